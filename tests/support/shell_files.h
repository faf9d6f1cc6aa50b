// The files of the game's data set that the game shell and the menus read:
// the button and menu sounds, the eight string tables, the pictures of the
// closing statistics, the menu and the credits, and the menu room with its
// textures, palette and scenery models. Made by our own writers from code.
#pragma once

#include <cstdint>
#include <vector>

#include "support/data_set.h"

namespace game_data {

// The room's stations and the objects that are their hotspots.
namespace room_station {
inline constexpr uint32_t kStart = 1;        // the menu opens here
inline constexpr uint32_t kChoice = 2;       // the level choice
inline constexpr uint32_t kParty = 3;        // the party set-up
inline constexpr uint32_t kBriefing = 4;     // the briefing
inline constexpr uint32_t kNextMission = 10;
inline constexpr uint32_t kAfterGame = 12;
}  // namespace room_station

// The start station's hotspots, by number: 0 the level choice (a flight to
// the choice station), 1 the options, 2 the credits, 3 the network (HOST
// and CLIENT=), 4 the quit question, 5 leave the game.
namespace room_hotspot {
inline constexpr uint32_t kChoice = 0;
inline constexpr uint32_t kOptions = 1;
inline constexpr uint32_t kCredits = 2;
inline constexpr uint32_t kNetwork = 3;
inline constexpr uint32_t kQuit = 4;
inline constexpr uint32_t kLeave = 5;
}  // namespace room_hotspot

// Everything above.
std::vector<DataFile> shellFiles();

}  // namespace game_data
