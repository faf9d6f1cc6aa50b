// The files of the game's data set that the game shell and the menus read
// beside the room and the texts: the button and menu sounds, and the
// pictures of the closing statistics, the menu and the credits. Made by our
// own writers from code.
#pragma once

#include <cstdint>
#include <vector>

#include "support/data_set.h"

namespace game_data {

// Everything above.
std::vector<DataFile> shellFiles();

}  // namespace game_data
