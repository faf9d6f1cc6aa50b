// Faults the headless host can be told to show, so tests reach the game's
// failure paths: "no-mmx", "no-sound-device", a missing library, a file that
// cannot be written, ... Each module documents the names it reads.
//
// Set from the environment (VELMORA_FAULTS, names separated by commas) or by
// a test in its own process.
#pragma once

#include <string_view>

namespace host {

bool fault(std::string_view name);
void setFault(std::string_view name, bool on);
void clearFaults();

}  // namespace host
