/*
 * Holds the process-wide handles and quit count, and runs the registered shutdown at most once,
 * also on the way out through appEnd.
 */
#include "platform/app_state.h"

host::ModuleHandle AppInstance = 0;
host::WindowHandle MainWindow = 0;
uint32_t QuitCount = 0;

namespace {
void (*shutdownRoutine)() = nullptr;
bool shutdownStarted = false;
}  // namespace

// A later call replaces the earlier routine.
void appSetShutdownRoutine(void (*routine)()) { shutdownRoutine = routine; }

void appRunShutdown() {
    if (shutdownStarted) return;
    shutdownStarted = true;
    if (shutdownRoutine != nullptr) shutdownRoutine();
}

bool appShutdownStarted() { return shutdownStarted; }

void appEnd() {
    appRunShutdown();
    host::destroyWindow(MainWindow);
    MainWindow = 0;
    host::exitProcess(0);
}
