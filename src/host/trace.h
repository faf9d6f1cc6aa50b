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
// A name the program asked the file services for ("file:" and the name),
// traced only while VELMORA_TRACE_FILES is set: the data set's tests list
// every file a run reads.
void traceFileName(std::string_view name);
// A network game writes the world's digest at every turn while
// VELMORA_TRACE_DIGESTS is set, so separate processes can be compared.
bool traceWantsDigests();
// With the value "parts", each part's digest too (world/world_digest.h).
bool traceWantsDigestParts();
// The string tables trace each text id the first time it is looked up, and
// each lookup that finds no text of its own, while VELMORA_TRACE_TEXTS is
// set (platform/string_table.h).
bool traceWantsTexts();
// While VELMORA_TRACE_COMMANDS is set, a network game traces every command
// of a turn that reached its handler ("handled:<number> <player>", the
// number in hex), so a run can count what each participant got through.
bool traceWantsCommands();
std::vector<std::string> traceLines();
void traceClear();

}  // namespace host
