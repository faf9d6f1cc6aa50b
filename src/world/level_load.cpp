// The steps of building a world from a checked level that set the players,
// and the camera kept in the header copy for a saved game.
#include <algorithm>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "world/level_file.h"
#include "world/players.h"

namespace {

constexpr uint32_t kRelationAllied = kRelPact;
constexpr uint32_t kRelationFullAlliance = kRelAlliance;
constexpr uint32_t kRelationText = 0x20;

}  // namespace

void levelSetPlayerStarts(const LevelFile& file) {
    for (uint32_t k = 0; k < kLevelPlayerBlocks; ++k) {
        const LevelPlayerBlock block = file.playerBlock(k);
        // Block 0 belongs to player 1; the record of player 0 is left untouched.
        PlayerRecord& r = playerWorld.records[k + 1];
        r.stockA = block.stockA;
        r.stockB = block.stockB;
        // The unsigned sum also handles negative offsets by wrapping: player 3 with offset -2 gets
        // colour 1.
        r.colour = (k + 1) + static_cast<uint32_t>(block.colourOffset);
    }
    // The player numbers are 0 to 7; a larger word names them all.
    playerWorld.highestPlayer = std::min(file.word(lev::kHighestPlayer), kPlayerCount - 1);
}

void levelApplyStartAlliances(const LevelFile& file, ViewRecord* view) {
    playerWorld.gameOptionBits = file.word(lev::kGameOptions);
    const auto apply = [view](uint32_t field, uint32_t relation) {
        // A field of 0x0e names players 1, 2 and 3 and calls this for (1,2), (1,3) and (2,3). The
        // relation is passed twice, once for each direction.
        levelAlliancePairs(field, [&](uint32_t i, uint32_t j) {
            playerSetRelation(kRelationText, kRelationText, relation, relation, i, j, view);
        });
    };
    // The full alliances are applied second, so a pair named in both fields gets the full relation
    // last.
    apply(file.word(lev::kAlliances), kRelationAllied);
    apply(file.word(lev::kFullAlliances), kRelationFullAlliance);
}

void levelStoreCamera(const ViewRecord* view) {
    const uint32_t player = view->localPlayerIndex;
    // Tested before the subtraction below, where player 0 would wrap to a huge block index.
    if (player < 1 || player > kLevelPlayerBlocks) return;
    const uint32_t at = lev::kPlayerBlocks + (player - 1) * kLevelPlayerBlockBytes;
    // There is no copy before levelKeepHeader or after levelFreeFileState, and then nothing is
    // stored.
    if (levelState.headerCopy == nullptr || at + kLevelPlayerBlockBytes > levelState.headerCopyBytes) return;
    uint8_t* block = levelState.headerCopy.get() + at;
    const ViewCamera& c = view->camera;
    storeLe32(block, static_cast<uint32_t>(c.eyeX));
    storeLe32(block + 0x04, static_cast<uint32_t>(c.eyeY));
    storeLe32(block + 0x08, static_cast<uint32_t>(c.eyeZ));
    storeLe32(block + 0x0c, static_cast<uint32_t>(c.focalFactor));
    // The mask keeps a negative yaw's sign bits out of the pitch half: yaw -1 with pitch 2 packs
    // to 0x0002ffff.
    storeLe32(block + 0x10, (static_cast<uint32_t>(c.yaw) & 0xffffu) | static_cast<uint32_t>(c.pitch) << 16);
}
