// Random valid levels made from a seed by the project's own writers: a map
// of any size the game can hold, one to seven parties with start kits of
// every kind, scenery, lettered ground sets, samples, a technology table,
// mission conditions and outcomes of every kind, and now and then the
// set's models as another writer leaves them (named points gone). The same
// seed always gives the same files.
//
// For a whole run of the program:
//
//     level_gen::writeGeneratedLevel(folder, seed);
//
// writes the game's whole data set into the folder with the generated level
// as the only level of the catalogue (the choice page's first row) and gives
// its description; its base name is level_gen::baseName(seed), so that
// /KARTE="<base name>" opens it too.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/data_set.h"

namespace level_gen {

// What a generated level holds, for the tests that count what the seeds
// cover.
struct LevelTraits {
    uint32_t seed = 0;
    uint32_t width = 0, height = 0;
    uint32_t parties = 0;
    std::set<uint32_t> unitTypes;      // placed unit type ids
    std::set<uint32_t> objectClasses;  // object classes of the placed types' parts
    std::set<char> groundLetters;      // ground sets the map requires
    uint32_t samples = 0;              // level samples written
    uint32_t technologies = 0;         // records in the technology table
    std::set<uint32_t> techKinds;
    std::set<std::string> kits;        // start kits given to parties
    std::set<uint32_t> conditionTypes;
    std::set<std::string> outcomeKinds;  // "ends won", "ends lost", "out won", "out lost"
    uint32_t modelsWithPoints = 0;       // model files with a named-point table
    uint32_t modelsWithoutPoints = 0;    // model files whose reserved words name none
    bool foreignModels = false;          // the set's models rewritten as another writer's
};

struct GeneratedLevel {
    std::string baseName;  // "g00017"
    std::vector<DataFile> files;  // the level, its map, graphics, samples, technologies, catalogue, models
    LevelTraits traits;
};

std::string baseName(uint32_t seed);

// The files of the level of that seed; the type files and models of the
// data set are among them only when the seed rewrites them.
GeneratedLevel generateLevel(uint32_t seed);

// The whole data set with the level of that seed as the catalogue's only
// level; gives what generateLevel gave.
GeneratedLevel writeGeneratedLevel(const std::string& folder, uint32_t seed);

}  // namespace level_gen
