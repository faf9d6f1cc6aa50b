// The program's entry routine, its orderly shutdown and the window procedure
// of the main window. This unit is the top of the program: it is the one
// place that starts and stops every subsystem, so it builds into its own
// library above all of them.
#pragma once

#include <cstdint>

#include "host/window.h"

inline constexpr char kWindowClassName[] = "velmoraCLASS(RV)";
inline constexpr char kWindowTitle[] = " velmora  (RV)";

// Takes the process's arguments as the command line, the program's own path
// first in its absolute Windows form (the data folder is found from it).
void appTakeCommandLine(int argc, char** argv);

// Process entry; never returns. The exit code is 0 for an orderly end and
// for a second copy, which leaves the first one the screen; a start that
// cannot make its window, and every fatal error, exit with kFatalExitCode.
[[noreturn]] void velmoraMain();

// Stops every service in the fixed order; each stop tolerates a service that
// never started. Keeps the argument lines of a failing caller intact.
void appShutdown();

// The shell that start-up step 22 runs once every service is up; it returns
// when the player has quit. The executable names it before calling
// velmoraMain; without one the program ends after the window system's start.
using ShellRoutine = void (*)();
void appSetShellRoutine(ShellRoutine shell);

int32_t appWindowProc(host::WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam);
