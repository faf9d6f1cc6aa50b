// The process: its module handle, priority, command line, the single-instance
// lock, the message box of the fatal path and the exit.
#pragma once

#include <cstdint>
#include <string>

namespace host {

using ModuleHandle = uint32_t;  // never 0

ModuleHandle moduleHandle();

// Priorities are recorded, never applied: a real-time process spinning on a
// desktop would starve the machine.
enum class PriorityClass { normal, realtime };
void setPriorityClass(PriorityClass priority);
PriorityClass priorityClass();
void setThreadPriorityNormal();

// The process's command line as one 8-bit text in the Windows manner, rebuilt
// from argv: arguments joined by blanks, an argument holding a blank quoted,
// and a switch "/NAME=value" (or "-NAME=value") whose value does not begin
// with a quote rebuilt as /NAME="value", since the shell took the quotes off.
void setCommandLine(int argc, const char* const* argv);
void setCommandLineText(std::string line);
const std::string& commandLine();

// Folder of the single-instance locks: VELMORA_RUNTIME_DIR, else
// XDG_RUNTIME_DIR, else the system's temporary folder.
std::string runtimeDir();

// True when another process holds the instance lock of the window class.
bool instanceRunning(const char* className);
// Takes the instance lock for this process; false when another holds it.
bool instanceLockAcquire(const char* className);
void instanceLockRelease();

// Exclamation icon, OK button, the system's default caption; waits until
// closed. Headless, the text is recorded in the trace and printed to stderr.
void messageBox(const char* text);

// Ends the process. The trace records the code.
[[noreturn]] void exitProcess(int code);

}  // namespace host
