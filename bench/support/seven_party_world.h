// The seven-party level's world as a game's start builds it, every party
// playing and none commanded by a person: the economy, the choice of
// targets, the damage, the units' thinking and the command handlers
// installed; the level and its map loaded; the view's map for the ground
// fits of the model code (without it no drive leaves its spot), the
// movement grid that the path search, the placement tests and the
// opponents' site scan read, and the opponents' level start. An empty text
// when it stands, else what failed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "ai/ai_level.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/file_loaders.h"
#include "session/command_handlers.h"
#include "support/game_levels.h"
#include "world/damage.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/node_pool.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/target_choice.h"
#include "world/unit_think.h"
#include "world/units.h"

inline std::string sevenPartyWorldStart(ViewRecord& view, MapRecord*& map) {
    playerInstallRoutines();
    targetInstall();
    damageInstall();
    unitInstallRoutines();
    cmdInstallHandlers();
    if (!nodePoolCreate(&view)) return "no node pool";
    playerWorld = PlayerWorld{};
    if (!playerInitAll()) return "no players";
    const std::string levelName = game_data::kLargeLevel;
    std::u16string name(levelName.begin(), levelName.end());
    Result<LoadedFile> image = fileLoadSized(name.data());
    if (!image) return "no level file";
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(image->data),
                                     static_cast<const uint8_t*>(image->data) + image->size);
    fileUnload(image->data);
    Result<LevelFile> file = levelFileCheck(bytes);
    if (!file) return "the level file is refused";
    const uint32_t parties = std::min(file->word(lev::kPartyCount), kPlayerCount - 1);
    if (parties != 7) return "the level has not seven parties";
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    view.localPlayerIndex = 1;
    view.playerNumber = 1;
    tickResetForSession();
    std::u16string mapName = file->name(lev::kMapName);
    Result<MapRecord*> loaded = mapRecordLoad(mapName.data());
    if (!loaded) return "no map";
    map = *loaded;
    if (!levelLoad(bytes, map, &view)) return "the level load failed";
    modelWorldRoutines.viewMap.set(+[](const ViewRecord* v) -> const MapRecord* { return v != nullptr ? v->map : nullptr; });
    if (!pathAllocGrid(map)) return "no movement grid";
    pathBuildTerrain(&view);
    pathRemarkObjects(view.activeHead);
    aiInitLevel();
    return {};
}

// The busiest place of the world: the node of the unit with the most
// others within the radius. None without units.
inline std::optional<std::array<int32_t, 3>> busiestPlace(int64_t radius) {
    std::vector<const SceneNode*> nodes;
    for (uint32_t i = 0; i < kUnitTableCount && unitTable.units != nullptr; ++i) {
        if (unitTable.units[i].node != nullptr) nodes.push_back(unitTable.units[i].node);
    }
    if (nodes.empty()) return std::nullopt;
    size_t best = 0, bestCount = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        size_t near = 0;
        for (const SceneNode* other : nodes) {
            const int64_t dx = int64_t{other->world.t[0]} - nodes[i]->world.t[0];
            const int64_t dy = int64_t{other->world.t[1]} - nodes[i]->world.t[1];
            near += dx * dx + dy * dy <= radius * radius ? 1 : 0;
        }
        if (near > bestCount) {
            bestCount = near;
            best = i;
        }
    }
    return std::array<int32_t, 3>{nodes[best]->world.t[0], nodes[best]->world.t[1], nodes[best]->world.t[2]};
}
