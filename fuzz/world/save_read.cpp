// The saved-game reader on any file: the archive's header and directory,
// every section looked up by its name and checked by its size, the level
// header through the level check, the carry count, the campaign through the
// campaign check, the map last. A save that is read gives sections of their
// pools' sizes and a checked map; one that is refused leaves no memory
// behind.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../file_fuzz.h"
#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "menus/campaign_file.h"
#include "platform/le_bytes.h"
#include "world/effects.h"
#include "world/level_file.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/save_game.h"
#include "world/shots.h"
#include "world/units.h"

namespace {

// The node pool the saves of the seeds were made for.
constexpr uint32_t kNodes = 16;

bool campaignSound(std::span<const uint8_t> image) {
    std::vector<uint8_t> copy(image.begin(), image.end());
    return campaignCheck(copy.data(), static_cast<uint32_t>(copy.size())).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t freeAtStart = [] {
        file_fuzz::start();
        saveRoutines.campaignSound.set(campaignSound);
        return *memoryServices.memFreeTotal();
    }();
    if (size > (1u << 22)) return 0;
    file_fuzz::put("save/fuzz.sve", data, size);
    Result<SavedGame> game = saveRead(u"save\\fuzz.sve", kNodes);
    if (game) {
        if (game->map == nullptr || !levelFileCheck(game->level) || game->daten.size() != kPlayerSectionBytes ||
            game->stat.size() != kStatBufferBytes || game->nodes.size() != kNodes * kStoredNodeBytes ||
            game->units.size() != kUnitTableStoredBytes || game->objects.size() != kObjectPoolStoredBytes ||
            game->effects.size() != kEffectPoolStoredBytes || game->shots.size() != kShotPoolStoredBytes ||
            game->lights.size() != kLightSectionBytes) {
            std::abort();
        }
        if (game->oldunit && (game->oldunit->size() != kCarrySectionBytes ||
                              loadLe32(game->oldunit->data()) > kCarryUnitBytes / 0x20)) {
            std::abort();
        }
        mapRecordFree(game->map);
    }
    if (*memoryServices.memFreeTotal() != freeAtStart) std::abort();
    return 0;
}
