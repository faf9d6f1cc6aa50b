// The path search on a large map (512 x 512 grid cells): a straight run over
// open ground, a search round walls that needs the whole wavefront and the
// descent, an unreachable goal (two wavefronts and the region walk), and a
// building's footprint disc.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "platform/memory.h"
#include "world/path_grid.h"
#include "world/path_search.h"

namespace {

constexpr uint32_t kMapSide = 128;
// The largest map a level holds: 256 x 255 lattice cells, 1024 x 1020 grid cells.
constexpr uint32_t kLargestWidth = 256;
constexpr uint32_t kLargestHeight = 255;
constexpr uint32_t kKnown = 0x2;
constexpr uint32_t kBlocked0 = 0x100;
constexpr uint32_t kCostly0 = 0x10000;

// A grid for a map of 128 x 128 cells, all explored by player 1, with
// `walls` walls across it, each with one gap, alternating sides, and a
// scatter of costly cells.
bool makeGround(uint32_t walls, uint32_t mapWidth = kMapSide, uint32_t mapHeight = kMapSide) {
    static bool started = false;
    if (!started) {
        memInit();
        started = true;
    }
    std::vector<uint8_t> header(kMapFirstCell, 0);
    storeLe32(header.data() + kMapWidth, mapWidth);
    storeLe32(header.data() + kMapHeight, mapHeight);
    if (!pathAllocGrid(reinterpret_cast<const MapRecord*>(header.data()))) return false;
    const auto rows = static_cast<int32_t>(pathGrid.height);
    const auto columns = static_cast<int32_t>(pathGrid.width);
    uint32_t seed = 5;
    for (int32_t r = 1; r + 1 < rows; ++r) {
        for (int32_t c = 1; c + 1 < columns; ++c) {
            seed = seed * 1664525u + 1013904223u;
            pathGrid.at(r, c).flags = kKnown | ((seed >> 24) < 20 ? kCostly0 : 0);
        }
    }
    for (uint32_t w = 0; w < walls; ++w) {
        const int32_t r = static_cast<int32_t>((w + 1) * pathGrid.height / (walls + 1));
        const int32_t gap = w % 2 == 0 ? columns - 12 : 8;
        for (int32_t c = 1; c + 1 < columns; ++c)
            if (c < gap || c > gap + 3) pathGrid.at(r, c).flags |= kBlocked0;
    }
    return true;
}

PathMover moverAt(int32_t row, int32_t column) {
    const PathPoint p = pathCellCentre(row, column);
    PathMover mover;
    mover.x = p.x;
    mover.y = p.y;
    mover.owner = 1;
    return mover;
}

// With `clearWhole` every search clears the whole grid first, as a search
// did before it learnt which cells the last one touched: the baseline.
void searchFrom(benchmark::State& state, PathCellPos from, PathCellPos to, bool clearWhole = false) {
    const PathMover mover = moverAt(from.row, from.column);
    const PathPoint target = pathCellCentre(to.row, to.column);
    for (auto _ : state) {
        int32_t y = target.y;
        int32_t x = target.x;
        if (clearWhole) pathForgetScratch();
        benchmark::DoNotOptimize(pathFind(y, x, mover, nullptr));
    }
}

void BM_PathFindOpenGround(benchmark::State& state) {
    if (!makeGround(0)) return state.SkipWithError("no grid");
    for (int32_t r = 1; r + 1 < static_cast<int32_t>(pathGrid.height); ++r)
        for (int32_t c = 1; c + 1 < static_cast<int32_t>(pathGrid.width); ++c) pathGrid.at(r, c).flags = kKnown;
    searchFrom(state, {20, 20}, {480, 300});
    pathFreeGrid();
}
BENCHMARK(BM_PathFindOpenGround);

void BM_PathFindRoundWalls(benchmark::State& state) {
    if (!makeGround(static_cast<uint32_t>(state.range(0)))) return state.SkipWithError("no grid");
    searchFrom(state, {5, 250}, {505, 250});
    pathFreeGrid();
}
BENCHMARK(BM_PathFindRoundWalls)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_PathFindUnreachable(benchmark::State& state) {
    if (!makeGround(4)) return state.SkipWithError("no grid");
    for (int32_t r = 1; r + 1 < static_cast<int32_t>(pathGrid.height); ++r)
        for (int32_t c = 1; c + 1 < static_cast<int32_t>(pathGrid.width); ++c)
            if (pathHexDistance(r, c, 400, 300) == 6) pathGrid.at(r, c).flags |= kBlocked0;
    searchFrom(state, {5, 250}, {400, 300});
    pathFreeGrid();
}
BENCHMARK(BM_PathFindUnreachable)->Unit(benchmark::kMillisecond);

// The largest grid. Typical: a building's footprint between start and goal,
// out of straight sight, so the wavefront and the descent run. Worst: walls
// with alternating gaps and a goal fenced in, so two wavefronts and the
// region walk over most of the map run. Argument 1: the whole-grid clear
// of the baseline; compare the two times.
void BM_PathLargestTypical(benchmark::State& state) {
    if (!makeGround(0, kLargestWidth, kLargestHeight)) return state.SkipWithError("no grid");
    const PathPoint building = pathCellCentre(500, 500);
    pathMarkBlocked(4000, building.y, building.x);
    searchFrom(state, {470, 470}, {530, 530}, state.range(0) != 0);
    pathFreeGrid();
}
BENCHMARK(BM_PathLargestTypical)->ArgName("baseline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PathLargestWorst(benchmark::State& state) {
    if (!makeGround(12, kLargestWidth, kLargestHeight)) return state.SkipWithError("no grid");
    for (int32_t r = 1; r + 1 < static_cast<int32_t>(pathGrid.height); ++r)
        for (int32_t c = 1; c + 1 < static_cast<int32_t>(pathGrid.width); ++c)
            if (pathHexDistance(r, c, 990, 512) == 6) pathGrid.at(r, c).flags |= kBlocked0;
    searchFrom(state, {5, 512}, {990, 512}, state.range(0) != 0);
    pathFreeGrid();
}
BENCHMARK(BM_PathLargestWorst)->ArgName("baseline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PathFootprintDisc(benchmark::State& state) {
    if (!makeGround(0)) return state.SkipWithError("no grid");
    const PathPoint centre = pathCellCentre(256, 256);
    const auto radius = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        pathMarkBlocked(radius, centre.y, centre.x);
        pathUnmarkBlocked(radius, centre.y, centre.x);
    }
    pathFreeGrid();
}
BENCHMARK(BM_PathFootprintDisc)->Arg(0)->Arg(3000);

}  // namespace
