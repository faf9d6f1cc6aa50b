// Restoring the players from a hostile saved-game section ("daten.hex"),
// then running the economy step, the opponents' schedule and the score over
// what was restored. The input is laid over a zeroed section from its
// start. An accepted section must leave every list within 64 entries naming
// registered types, every group entry inside the unit table, and storing
// and restoring again must give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "section_worlds.h"

namespace {

section_worlds::PartyWorld world;
ViewRecord& view = world.view;
const UnitType& knownType = world.knownType;

void start() { section_worlds::buildPartyWorld(world); }

bool inUnits(const UnitRecord* u) {
    return u == nullptr || (u >= unitTable.units && u < unitTable.units + kUnitTableCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (start(), true);
    (void)started;
    std::vector<uint8_t> section(kPlayerSectionBytes, 0);
    std::memcpy(section.data(), data, std::min<size_t>(size, kPlayerSectionBytes));
    // A few used units, so group offsets can name something.
    for (uint32_t i = 0; i < 4; ++i) unitTable.units[i].node = reinterpret_cast<SceneNode*>(&view);
    std::vector<uint8_t> stat(kStatBufferBytes, 0);
    if (!playerLoadState(section, stat, std::nullopt).has_value()) __builtin_trap();
    if (!playerFromOffsets(section).has_value()) __builtin_trap();
    for (const PlayerRecord& r : playerWorld.records) {
        if (r.queueCount > kPlayerListEntries || r.pendingCount > kPlayerListEntries) __builtin_trap();
        for (uint32_t i = 0; i < r.queueCount; ++i) {
            if (r.productionQueue[i] != &knownType) __builtin_trap();
        }
        for (const auto& group : r.groups) {
            for (const UnitRecord* u : group) {
                if (!inUnits(u)) __builtin_trap();
            }
        }
    }
    std::vector<uint8_t> first(kPlayerSectionBytes);
    std::vector<uint8_t> second(kPlayerSectionBytes);
    if (!playerToOffsets(first).has_value()) __builtin_trap();
    if (!playerFromOffsets(first).has_value()) __builtin_trap();
    if (!playerToOffsets(second).has_value()) __builtin_trap();
    if (first != second) __builtin_trap();
    playerTick(&view);
    aiSchedule(&view);
    playerShowStocks(&view);
    playerShareTechs();
    for (uint32_t p = 0; p < kPlayerCount; ++p) playerComputeScore(p, &view);
    return 0;
}
