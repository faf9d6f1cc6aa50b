#include "support/engine_files.h"

#include <utility>

#include "ai/ai_schedule.h"

namespace game_data {
namespace {

// (offset, value) of every tuning value the opponent reads. Distances are
// world units (a map step is 2305 across, 1999 between rows); ranges set
// the random priority of a wish; weights of the scores count in 1/4096.
constexpr std::pair<uint32_t, int32_t> kTuning[] = {
    // Wishes of the economy.
    {0x000, 400},    // numerator of the power plant's wish range
    {0x04c, 4},      // and its divisor
    {0x004, 600},    // base of the resource-A extractor wish and deposit value
    {0x008, 400},    // the same for resource B
    {0x00c, 200},    // range of the resource-A store wish
    {0x010, 150},    // range of the resource-B store wish
    {0x014, 300},    // base of a store reaching out to a resource-A deposit
    {0x018, 200},    // the same toward a resource-B deposit
    {0x01c, 800},    // range of the factory wish
    {0x020, 300},    // range of the building chosen by the terrain
    {0x024, 500},    // range of the best type of the second profile
    {0x028, 400},    // weight of the guard-unit wish
    {0x02c, 350},    // range of the attack-unit wish
    {0x030, 250},    // range of the tower chosen by the enemy's armour
    {0x034, 300},    // range of the research wish
    {0x040, 8},      // energy allowance before the factory or a tower
    {0x044, 12},     // energy allowance before a terrain-chosen building
    {0x050, 20000},  // resource-A capacity below which a store is wished
    {0x054, 12000},  // resource-B capacity below which a store is wished
    {0x058, 1500},   // resource-A free room below which a store is wished
    {0x05c, 1000},   // resource-B free room below which a store is wished
    {0x060, 1500},   // resource-A stock before economy research is valued
    {0x070, 6000},   // store reach
    // Guard sites and scores.
    {0x080, 8000},   // spacing of guard sites
    {0x084, 40000},  // base of the own-building distance
    {0x088, 30000},  // cap of the distance to the own units' goals
    {0x08c, 60000},  // guard score offset (distance)
    {0x090, 40000},  // cap of the distance to the visible hostiles
    {0x094, 3},      // weight of the own-building term
    {0x098, 1},      // weight of the own-unit term
    {0x09c, 4096},   // guard score weight
    {0x0a0, 1},      // weight of the visible-hostile term
    {0x0cc, 40000},  // defend score offset (distance)
    {0x0dc, 8192},   // defend score weight
    {0x10c, 150000},  // attack score offset (distance)
    {0x11c, 4096},   // attack score weight
    // Deposit sites and the builder.
    {0x140, 6000},   // spacing of deposit sites
    {0x144, 2000},   // deposit value base and build-area margin
    {0x148, 20000},  // builder: near own units below this
    {0x14c, 5000},   // builder: travel offset
    {0x150, 20000},  // builder: hostiles nearer than this count
    {0x154, 4},      // builder: weight of the site value
    {0x158, 2},      // builder: weight of the own-unit term
    {0x15c, 1},      // builder: weight of the travel term
    {0x160, 3},      // builder: weight of the hostile term
    {0x164, 15000},  // least distance of a deposit from the hostiles
    // The three towers against the enemy's armour classes 2, 3 and 4.
    {0x1d0, 60}, {0x1d4, 20}, {0x1d8, 10},
    {0x1e0, 20}, {0x1e4, 60}, {0x1e8, 20},
    {0x1f0, 10}, {0x1f4, 20}, {0x1f8, 60},
};

}  // namespace

std::vector<int32_t> opponentTuningValues() {
    std::vector<int32_t> values(kAiParamsMinBytes / 4, 0);
    for (const auto& [offset, value] : kTuning) values[offset / 4] = value;
    return values;
}

std::vector<DataFile> engineFiles() {
    const std::vector<int32_t> values = opponentTuningValues();
    std::vector<uint8_t> tuning(values.size() * 4, 0);
    aiParamsEncode(values, tuning);
    return {{"engine\\ki.dat", tuning}};
}

}  // namespace game_data
