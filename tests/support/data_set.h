// The small data set the program needs to start, made by our own writers:
// every file a start step reads, with plain honest content. Tests write it
// loose into a folder; the game's own run gets it packed into "engine.pck"
// by the archive writer, with a settings file beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

struct DataFile {
    std::string name;  // as the game names it: "engine\mouse.dat"
    std::vector<uint8_t> bytes;
};

// The data set's "velmora.dat": the whole 200-byte block, each word the
// program reads holding its default, the language, names and unused words 0.
std::vector<uint8_t> dataSetSettings();

// The files the program's start reads (fonts, widget and pointer
// pictures, the first string tables).
std::vector<DataFile> testDataFiles();

// Every file of the set: the start files and everything a game reads
// (levels, types, models, pictures; see game_levels.h).
std::vector<DataFile> gameDataFiles();

// The start files loose under the folder ("engine/mouse.dat", ...).
void writeTestDataSet(const std::string& folder);

// The whole set (gameDataFiles) loose under the folder: what a run needs to
// reach the menu and play.
void writeGameDataSet(const std::string& folder);

// The whole set: the start files packed into folder/engine.pck, every other
// file loose beside it, and the "velmora.dat" of dataSetSettings.
// Runs the platform's memory, file and locale starts (call it from a
// program of its own, not from inside a test). Gives the number of files
// written, velmora.dat not counted.
Result<uint32_t> writeTestDataArchive(const std::string& folder);

// Sets the countdown of the small level written loose under the folder to
// that many mission checks of 20 ticks, for the runs that play it to the
// countdown's end. False when the folder has no small level of this set.
bool setSmallLevelCountdown(const std::string& folder, uint32_t checks);
