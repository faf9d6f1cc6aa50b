// The levels of the game's data set and everything they name: the type
// files of the units, parts, effects and shots with their models, the unit,
// shot and effect sheets, the maps with their terrain textures, and the
// level catalogue. Made by our own writers from code; tests write them into
// a folder of their own (writeDataFiles) to load a whole level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/data_set.h"

namespace game_data {

// The level files, as the game names them.
inline constexpr const char* kSmallLevel = "level\\level00.lev";  // two parties, water: the computer's outpost to destroy
inline constexpr const char* kLargeLevel = "level\\level01.lev";  // seven parties on a large map

// The type files every level of the set loads.
inline constexpr const char* kUnitTypeFile = "level\\velmora.arm";
inline constexpr const char* kObjectTypeFile = "level\\velmora.mdl";
inline constexpr const char* kEffectTypeFile = "level\\velmora.eff";
inline constexpr const char* kShotTypeFile = "level\\velmora.sht";
// The ground texture set every shot's crater floor is bared to (rock): a
// map on which the set's shots fly must hold it.
inline constexpr uint32_t kCraterFloorSet = 2;

// Unit type ids of the set (level objects name these). The computer
// opponent knows the buildings by these role ids: below 300 the units (50
// the builder), 300 the headquarters, 301 the factory, 302 to 305 the
// buildings chosen by the terrain, 310 the power plant, 321 to 323 the
// towers chosen by the enemy's armour, 330 to 333 the extractors and stores
// of resources A and B, from 340 the towers put up near an attack.
namespace unit_id {
inline constexpr uint32_t kJeep = 1;        // class 1 wheeled drive with a turret
inline constexpr uint32_t kTank = 2;        // class 2 tracked drive with a twin turret
inline constexpr uint32_t kWalker = 3;      // class 3 walker with a launcher
inline constexpr uint32_t kCopter = 4;      // class 17 craft with three rotors and a turret
inline constexpr uint32_t kBoat = 5;        // class 19 water drive with a turret
inline constexpr uint32_t kBomber = 240;    // class 21 aircraft, made by the airfield (the first type its routes send)
inline constexpr uint32_t kScout = 7;       // class 1 drive with the parts of classes 5 and 6
inline constexpr uint32_t kBuilder = 50;    // class 18 builder, becomes a headquarters
inline constexpr uint32_t kTree = 200;      // class 0 scenery
inline constexpr uint32_t kWreck = 201;     // class 12 debris
inline constexpr uint32_t kHeadquarters = 300;  // class 11 construction producer
inline constexpr uint32_t kFactory = 301;   // class 13 unit factory, grants technology 1
inline constexpr uint32_t kLab = 302;       // class 4 research building
inline constexpr uint32_t kWorkshop = 303;  // class 10 building with moving parts
inline constexpr uint32_t kAirfield = 304;  // class 22 airfield
inline constexpr uint32_t kDock = 305;      // class 23 dock
inline constexpr uint32_t kPowerPlant = 310;  // class 16 power plant
inline constexpr uint32_t kBeamTower = 321;   // class 20 defence against light armour
inline constexpr uint32_t kShellTower = 322;  // class 20 defence against middle armour
inline constexpr uint32_t kRocketTower = 323;  // class 20 defence against heavy armour
inline constexpr uint32_t kMineA = 330;     // class 14 extractor of resource A
inline constexpr uint32_t kStore = 331;     // class 15 store of resource A
inline constexpr uint32_t kMineB = 332;     // class 14 extractor of resource B
inline constexpr uint32_t kStoreB = 333;    // class 15 store of resource B
inline constexpr uint32_t kTower = 340;     // class 20 defence put up near an attack
}  // namespace unit_id

// The type files, their models and the unit, shot and effect sheets.
std::vector<DataFile> gameTypeFiles();
// The small level's countdown in mission checks (one every 20 ticks at game
// speed 1): holding out for half an hour of game time wins the mission.
inline constexpr uint32_t kSmallLevelCountdown = 1800;
// "level\level00.lev" with its map, terrain textures and technologies; with
// another countdown for a test that needs the level decided within its span.
std::vector<DataFile> smallLevelFiles(uint32_t countdownChecks = kSmallLevelCountdown);
// "level\level01.lev": seven parties on a large map, a base for each.
std::vector<DataFile> largeLevelFiles();
// "level\level.dat", the catalogue of the levels.
std::vector<DataFile> levelCatalogueFiles();
// "level\campagne.dat" and the campaign "level\kueste.cgn": two missions,
// "level00" and then, when it is won, "level01" with player 1's units.
std::vector<DataFile> campaignFiles();
// Everything a level of the set needs: all of the above.
std::vector<DataFile> levelDataFiles();

// Writes files loose under the folder ("level/level00.lev", ...).
void writeDataFiles(const std::string& folder, const std::vector<DataFile>& files);

// The colour of the sides of colour number c, in the unit sheets and the
// minimap's dots.
uint32_t sideColour(uint32_t c);

// The file of that name in the list, or null.
const DataFile* findDataFile(const std::vector<DataFile>& files, const std::string& name);

}  // namespace game_data
