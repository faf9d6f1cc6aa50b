// A record of what the program did, one event a line, for tests and for
// diagnosing a run: start and stop steps, priority changes, message boxes,
// the exit. Lines are kept in memory and, when VELMORA_TRACE names a file,
// appended to it as they happen (so a process that exits keeps its record).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

void trace(std::string_view event);
std::vector<std::string> traceLines();
void traceClear();

}  // namespace host
