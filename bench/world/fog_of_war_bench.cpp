// The fog of war's per-tick walks: every eighth tick the seen bits of the
// whole map are cleared, each unit reveals the cells around it, and each
// object gathers the visibility of the cells under it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/le_bytes.h"
#include "world/fog_of_war.h"

namespace {

constexpr uint32_t kUnits = 256;

// A level-sized map with its border ring, rolling hills and some water.
std::vector<uint8_t> makeMap(uint32_t side) {
    std::vector<uint8_t> block(mapRecordSize(side, side), 0);
    storeLe32(block.data(), kMapMagic);
    storeLe32(block.data() + kMapWidth, side);
    storeLe32(block.data() + kMapHeight, side);
    std::mt19937 random(5);
    const auto view = MapRecordView::over(block.data(), static_cast<uint32_t>(block.size())).value();
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            const MapCell cell = view.cell(r, c);
            cell.setSignedWord(kCellWorldX, mapCellWorldX(r, c));
            cell.setSignedWord(kCellWorldY, mapCellWorldY(r));
            const auto hill = static_cast<int32_t>(((r * 37 + c * 11) % 64) * 40 + random() % 300);
            cell.setGroundHeight(hill);
            cell.setSurfaceOffset(hill < 600 ? 600 - hill : -1);
            CellFlags flags = 0;
            if (r == 0) flags |= kCellFirstRow;
            if (c == 0) flags |= kCellFirstColumn;
            if (c == side - 1) flags |= kCellLastColumn;
            if (r == side - 1) flags |= kCellLastRow;
            cell.setFlags(flags);
        }
    }
    return block;
}

// Unit positions spread over the inner part of the map.
std::vector<std::pair<int32_t, int32_t>> makeUnits(uint32_t side) {
    std::mt19937 random(6);
    std::vector<std::pair<int32_t, int32_t>> units(kUnits);
    for (auto& u : units) {
        const uint32_t r = 2 + random() % (side - 4);
        const uint32_t c = 2 + random() % (side - 4);
        u = {mapCellWorldX(r, c) + static_cast<int32_t>(random() % 2305), mapCellWorldY(r)};
    }
    return units;
}

void BM_areaClearSeen(benchmark::State& state) {
    const auto side = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> block = makeMap(side);
    auto* map = reinterpret_cast<MapRecord*>(block.data());
    for (auto _ : state) {
        areaClearSeen(map);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_areaClearSeen)->Arg(128)->Arg(256);

// One reveal per unit at a sight radius of range(0) lattice steps.
void BM_areaRevealSight(benchmark::State& state) {
    const auto radius = static_cast<int32_t>(state.range(0) * 2305);
    std::vector<uint8_t> block = makeMap(128);
    auto* map = reinterpret_cast<MapRecord*>(block.data());
    const auto units = makeUnits(128);
    const SightMask mask = {0x81, 0, 0, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        for (const auto& [x, y] : units) areaRevealSight(map, x, y, radius, 900, mask);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_areaRevealSight)->Arg(4)->Arg(8)->Arg(16)->Arg(32);

void BM_areaMarkSeen(benchmark::State& state) {
    const auto radius = static_cast<int32_t>(state.range(0) * 2305);
    std::vector<uint8_t> block = makeMap(128);
    auto* map = reinterpret_cast<MapRecord*>(block.data());
    const auto units = makeUnits(128);
    for (auto _ : state) {
        for (const auto& [x, y] : units) areaMarkSeen(map, x, y, radius, 3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_areaMarkSeen)->Arg(8);

// One gathering per object of a footprint of range(0) world units.
void BM_areaVisibilityMask(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> block = makeMap(128);
    const auto* map = reinterpret_cast<const MapRecord*>(block.data());
    const auto units = makeUnits(128);
    for (auto _ : state) {
        uint32_t all = 0;
        for (const auto& [x, y] : units) all |= areaVisibilityMask(map, x, y, size);
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_areaVisibilityMask)->Arg(0)->Arg(0x2000);

}  // namespace
