// State of the process that lives for the whole run, and the link from the
// platform to the program's orderly shutdown.
#pragma once

#include <cstdint>

#include "host/process.h"
#include "host/window.h"

extern host::ModuleHandle AppInstance;
extern host::WindowHandle MainWindow;
// Raised by one for every close or destroy message; non-zero: the program ends.
extern uint32_t QuitCount;

// The entry routine registers its shutdown here, so the message pump and the
// fatal path of the platform can run it without depending on the subsystems
// it stops.
void appSetShutdownRoutine(void (*routine)());

// Runs the registered shutdown once. A call while it is already running (a
// fatal error raised inside a stop routine) returns at once, so the shutdown
// is never re-entered.
void appRunShutdown();
bool appShutdownStarted();

// The end every orderly exit takes: shutdown, destroy the main window, exit 0.
[[noreturn]] void appEnd();
