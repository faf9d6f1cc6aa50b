// The program's entry routine, its orderly shutdown and the window procedure
// of the main window. This unit is the top of the program: it is the one
// place that starts and stops every subsystem, so it builds into its own
// library above all of them.
#pragma once

#include <cstdint>

#include "host/window.h"

inline constexpr char kWindowClassName[] = "velmoraCLASS(RV)";
inline constexpr char kWindowTitle[] = " velmora  (RV)";

// Process entry; never returns; the exit code is always 0.
[[noreturn]] void velmoraMain();

// Stops every service in the fixed order; each stop tolerates a service that
// never started. Keeps the argument lines of a failing caller intact.
void appShutdown();

int32_t appWindowProc(host::WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam);
