// The engine's files of the game's data set beyond what the start reads:
// the computer opponent's tuning values ("engine\ki.dat"), ...
#pragma once

#include <cstdint>
#include <vector>

#include "support/data_set.h"

namespace game_data {

// The opponent's tuning values, value i at byte offset 4 i (0x7f values,
// the last read at 0x1f8).
std::vector<int32_t> opponentTuningValues();

// "engine\ki.dat" and the other engine files.
std::vector<DataFile> engineFiles();

}  // namespace game_data
