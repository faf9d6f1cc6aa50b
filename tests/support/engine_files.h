// The engine's files of the game's data set beyond what the start reads:
// the computer opponent's tuning values ("engine\ki.dat") and the menu
// room ("engine\zentrale.rom") with its models and textures.
#pragma once

#include <cstdint>
#include <vector>

#include "support/data_set.h"

namespace game_data {

// The opponent's tuning values, value i at byte offset 4 i (0x7f values,
// the last read at 0x1f8).
std::vector<int32_t> opponentTuningValues();

// "engine\zentrale.rom": the menu room. Stations 1 (the hall, where the
// menu starts), 10 (the briefing table, for the next mission) and 12 (the
// map table, after a game); a hotspot for every menu action.
std::vector<uint8_t> roomFile();

// "engine\ki.dat", the menu room with its models ("spr\zentrale\...")
// and its textures ("gfx\texturen\zentrale.gfx" and ".pal").
std::vector<DataFile> engineFiles();

}  // namespace game_data
