// The pictures of the game's data set beyond the start's: the in-game
// panel's sheets for each of the three panel sizes, the dialog backgrounds,
// the technology, statistics, credits and menu pictures, and the selection
// markers with their layouts. Simple drawings: framed plates of flat
// colours whose stripes tell the images apart, in the counts and sizes the
// program indexes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/data_set.h"

namespace game_data {

// The marker layouts' piece numbers and the first image of each in the
// marker and info sheets.
inline constexpr uint32_t kMarkerPieces = 0x1a;

std::vector<DataFile> pictureFiles();

}  // namespace game_data
