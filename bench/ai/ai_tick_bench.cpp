// The computer opponent's cost per simulation tick with seven computer
// players on a level-sized map: each has a store, a few units and the whole
// map in view, with deposits to scan and hostiles to weigh. The schedule
// runs the step in two of every four ticks; each player acts twice in its
// window of eight ticks. Reported: the mean cost per tick and, as a
// counter, the worst single step of one player.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/engine3d/spr_builder.h"
#include "../../tests/world/type_files.h"
#include "ai/ai_level.h"
#include "ai/ai_lists.h"
#include "ai/ai_schedule.h"
#include "engine3d/view_window.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "world/shots.h"
#include "platform/memory.h"
#include "world/game_clock.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {

// The shot the type files name (id 1); the opponent only reads its damage.
ShotType shotStandIn{};
ShotType* knownShot(uint32_t id) { return id == 1 ? &shotStandIn : nullptr; }

constexpr uint32_t kSide = 96;
constexpr uint32_t kPlayers = 7;
constexpr uint32_t kUnitsEach = 10;

std::vector<uint8_t> makeMap() {
    std::vector<uint8_t> block(mapRecordSize(kSide, kSide), 0);
    storeLe32(block.data(), kMapMagic);
    storeLe32(block.data() + kMapWidth, kSide);
    storeLe32(block.data() + kMapHeight, kSide);
    const auto view = MapRecordView::over(block.data(), static_cast<uint32_t>(block.size())).value();
    for (uint32_t r = 0; r < kSide; ++r) {
        for (uint32_t c = 0; c < kSide; ++c) {
            const MapCell cell = view.cell(r, c);
            cell.setSignedWord(kCellWorldX, mapCellWorldX(r, c));
            cell.setSignedWord(kCellWorldY, mapCellWorldY(r));
            cell.setWord(kCellGroundNormal, 0x40000000);
            CellFlags flags = 0;
            if (r == 0) flags |= kCellFirstRow;
            if (c == 0) flags |= kCellFirstColumn;
            if (c == kSide - 1) flags |= kCellLastColumn;
            if (r == kSide - 1) flags |= kCellLastRow;
            if ((r * 7 + c * 3) % 53 == 0) flags |= kCellResourceA;
            if ((r * 5 + c * 11) % 61 == 0) flags |= kCellResourceB;
            cell.setFlags(flags);
            // Explored by everybody except near the far edge.
            for (uint32_t p = 1; p < 8; ++p) cell.bytes()[kCellVisibility + p] = r < kSide - 10 ? 0x81 : 0;
        }
    }
    return block;
}

struct World {
    ViewRecord view{};
    std::vector<uint8_t> map;
    std::string folder;
    uint8_t params[kAiParamsMinBytes] = {};

    bool build() {
        memInit();
        fileInstallServices();
        char pattern[] = "/tmp/ai_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return false;
        folder = pattern;
        spr::Model model;
        model.id = 70;
        model.radius = 87;
        model.lods = {spr::Lod{.meshes = {spr::cube(50)}}};
        const std::vector<uint8_t> bytes = spr::build(model);
        std::ofstream("box.spr", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!nodePoolCreate(&view) || !objPoolAlloc() || !unitTableAllocBlock(&view)) return false;

        objectTypeLinks.shotTypeById.set(knownShot);
        const types::ModelNode box{.name = "box"};
        types::ObjectTypeSpec hull{.id = 10, .objectClass = 1, .nodes = {box}};
        hull.words = {{0x60, 500}, {0x18, 10}, {0x0c, 100}, {0x260, 1}, {0x264, 0}};
        types::ObjectTypeSpec store{.id = 20, .objectClass = 15, .nodes = {box}};
        store.words = {{0x60, 800}, {0x19c, 0x9000}};
        if (!objTypeLoad(types::buildMdl({hull, store}))) return false;
        types::UnitTypeSpec tank{.id = 10, .flags = 0x03, .parts = {types::PartSpec{.variants = {10}}}};
        tank.aiRatings[0] = 2;
        tank.aiRatings[1] = 2;
        tank.aiRatings[2] = 3;
        const std::vector<types::UnitTypeSpec> units = {
            tank,
            {.id = 331, .flags = 1, .parts = {types::PartSpec{.variants = {20}}}},
            {.id = 333, .flags = 1, .parts = {types::PartSpec{.variants = {20}}}},
        };
        if (!unitTypeLoad(types::buildArm(units))) return false;

        map = makeMap();
        view.map = reinterpret_cast<MapRecord*>(map.data());
        if (!pathAllocGrid(view.map)) return false;
        pathBuildTerrain(view.map);

        std::vector<int32_t> values(kAiParamsMinBytes / 4, 100);
        values[0x80 / 4] = 0x3000;
        values[0x140 / 4] = 0x4000;
        values[0x144 / 4] = 0x20000;
        values[0x70 / 4] = 0x3000;
        values[0x8c / 4] = 0x40000;
        values[0x10c / 4] = 0x40000;
        values[0x11c / 4] = 0x1000;
        aiParamsEncode(values, params);
        aiParams = {.bytes = params, .size = sizeof params};
        if (!aiAllocLists()) return false;
        static uint8_t wishes[kAiWishListBytes];
        static uint8_t group[kAiAttackGroupBytes];
        aiBuffers.wishList = wishes;
        aiBuffers.attackGroup = group;

        playerWorld = PlayerWorld{};
        for (uint32_t p = 1; p <= kPlayers; ++p) {
            playerWorld.PlayerStates[p] = kPlayerPlaying;
            PlayerRecord& r = playerWorld.records[p];
            r.stockA = 20000;
            r.capacityA = 4000;
            r.energyCapacity = 0x2000;
            r.incomeB = 50;
            const uint32_t row = 10 + (p - 1) * 11;
            const uint32_t column = 10 + ((p * 29) % 70);
            if (!unitCreate(&view, 331, p, mapCellWorldX(row, column), mapCellWorldY(row), 0, 0)) return false;
            for (uint32_t u = 0; u < kUnitsEach; ++u) {
                const uint32_t ur = row + 1 + u % 3;
                const uint32_t uc = column + 1 + u / 3;
                Result<UnitRecord*> made = unitCreate(&view, 10, p, mapCellWorldX(ur, uc), mapCellWorldY(ur), 0, 0);
                if (!made) return false;
                (*made)->seenBy = 0xaaaa;
            }
        }
        aiInitLevel();
        return true;
    }
};

void BM_AiTicksSevenPlayers(benchmark::State& state) {
    static World world;
    static const bool built = world.build();
    if (!built) {
        state.SkipWithError("the world could not be built");
        return;
    }
    uint32_t tick = 0;
    double worst = 0;
    for (auto _ : state) {
        simClock.TickCount = tick;
        if ((tick & 3) == 2) {
            for (uint32_t p = 1; p <= kPlayers; ++p) {
                const auto start = std::chrono::steady_clock::now();
                aiTick(p, &world.view);
                const double spent =
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
                worst = std::max(worst, spent);
            }
        }
        ++tick;
    }
    state.counters["worst_step_us"] = worst;
    state.counters["ticks"] = tick;
}
BENCHMARK(BM_AiTicksSevenPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
