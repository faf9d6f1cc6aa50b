// The path search on a large map (512 x 512 grid cells): a straight run over
// open ground, a search round walls that needs the whole wavefront and the
// descent, an unreachable goal (two wavefronts and the region walk), and a
// building's footprint disc. Before any search is timed, its way point is
// checked against a plain shortest-path search over the same grid.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <set>
#include <tuple>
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

// The plain reference: the cheapest cost from every cell to the goal cell
// over the cells player 1's size and terrain class 0 may enter, at the
// search's step costs (the cost of the cell stepped onto); kPathUnreached
// where the goal cannot be reached.
std::vector<uint32_t> referenceCosts(PathCellPos goal) {
    const auto rows = static_cast<int32_t>(pathGrid.height);
    const auto columns = static_cast<int32_t>(pathGrid.width);
    const auto index = [&](int32_t r, int32_t c) { return static_cast<size_t>(r) * pathGrid.width + c; };
    const auto enterable = [](uint32_t flags) {
        return (flags & (kPathImpassable | pathTerrainBit(0))) == 0 &&
               ((flags & kKnown) == 0 || (flags & kBlocked0) == 0);
    };
    const auto stepCost = [](uint32_t flags) {
        if ((flags & kKnown) == 0) return kPathUnknownStepCost;
        return (flags & kCostly0) != 0 ? kPathCostlyStepCost : kPathStepCost;
    };
    std::vector<uint32_t> cost(pathGrid.width * pathGrid.height, kPathUnreached);
    using Entry = std::pair<uint32_t, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    cost[index(goal.row, goal.column)] = 0;
    open.push({0, index(goal.row, goal.column)});
    constexpr int32_t kSteps[6][2] = {{-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}};
    while (!open.empty()) {
        const auto [c, at] = open.top();
        open.pop();
        if (c != cost[at]) continue;
        const auto r = static_cast<int32_t>(at / pathGrid.width);
        const auto col = static_cast<int32_t>(at % pathGrid.width);
        // The step from the neighbour onto this cell costs this cell's price.
        const uint32_t price = stepCost(pathGrid.at(r, col).flags);
        for (const auto& step : kSteps) {
            const int32_t nr = r + step[0];
            const int32_t nc = col + step[1];
            if (nr < 0 || nc < 0 || nr >= rows || nc >= columns || !enterable(pathGrid.at(nr, nc).flags)) continue;
            const size_t n = index(nr, nc);
            if (c + price < cost[n]) {
                cost[n] = c + price;
                open.push({cost[n], n});
            }
        }
    }
    return cost;
}

// How the goal the search ends with relates to the one asked for.
enum class Goal { kept, moved };

// One search, checked: the goal reachable in the reference when it is kept,
// unreachable when the search has to move it, except for a far goal, which
// the search takes for unreachable (`farGoal`) and which the reference
// reaches; the goal the search used reachable from the start; the way point
// in straight sight of the start and nearer that goal by the reference, or
// the moved goal itself.
const char* pathChecked(PathCellPos from, PathCellPos to, Goal expected, bool farGoal) {
    const PathMover mover = moverAt(from.row, from.column);
    const PathPoint target = pathCellCentre(to.row, to.column);
    int32_t y = target.y;
    int32_t x = target.x;
    const PathStep step = pathFind(y, x, mover, nullptr);
    if (step.failed) return "the search found no way";
    const bool moved = y != target.y || x != target.x;
    if (moved != (expected == Goal::moved)) return moved ? "the search moved the goal" : "the search kept the goal";
    const size_t startAt = static_cast<size_t>(from.row) * pathGrid.width + from.column;
    const bool reachable = referenceCosts(to)[startAt] != kPathUnreached;
    if (reachable != (expected == Goal::kept || farGoal)) {
        return reachable ? "the goal can be reached" : "the goal cannot be reached";
    }
    const PathCellPos used = pathCellOf(y, x);
    const std::vector<uint32_t> cost = referenceCosts(used);
    const PathCellPos next = pathCellOf(step.waypoint.y, step.waypoint.x);
    const size_t nextAt = static_cast<size_t>(next.row) * pathGrid.width + next.column;
    if (cost[startAt] == kPathUnreached) return "the goal used cannot be reached";
    // When the second wavefront, too, ends before it reaches the start, the
    // unit heads for the goal used itself.
    if (expected == Goal::moved && next == used) return nullptr;
    if (cost[nextAt] >= cost[startAt]) return "the way point is no nearer the goal used";
    if (!pathStraightFree(0, from.row, from.column, next.row, next.column)) return "the way point is out of sight";
    return nullptr;
}

// With `clearWhole` every search clears the whole grid first, as a search
// did before it learnt which cells the last one touched: the baseline.
void searchFrom(benchmark::State& state, PathCellPos from, PathCellPos to, bool clearWhole = false,
                Goal expected = Goal::kept, bool farGoal = false) {
    // Once per case: the reference walks the whole grid.
    static std::set<std::tuple<int32_t, int32_t, int32_t, int32_t, uint32_t, bool>> checked;
    const auto key = std::tuple(from.row, from.column, to.row, to.column, pathGrid.width, farGoal);
    if (!checked.contains(key)) {
        if (const char* wrong = pathChecked(from, to, expected, farGoal)) return state.SkipWithError(wrong);
        checked.insert(key);
    }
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
    searchFrom(state, {5, 250}, {400, 300}, false, Goal::moved);
    pathFreeGrid();
}
BENCHMARK(BM_PathFindUnreachable)->Unit(benchmark::kMillisecond);

// The largest grid. Typical: a building's footprint between start and goal,
// out of straight sight, so the wavefront and the descent run. Fenced: walls
// with alternating gaps and a goal fenced in, so the first wavefront stays
// inside the fence and dies out, then the region walk and a second
// wavefront run. FarReachable, the worst: the same walls and a far goal
// that can be reached, so the first wavefront uses up all its list entries
// without reaching the start, the goal is taken for unreachable, and the
// region walk and a second wavefront follow. Argument 1: the whole-grid
// clear of the baseline; compare the two times.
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
    searchFrom(state, {5, 512}, {990, 512}, state.range(0) != 0, Goal::moved);
    pathFreeGrid();
}
BENCHMARK(BM_PathLargestWorst)->ArgName("baseline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PathLargestFarReachable(benchmark::State& state) {
    if (!makeGround(12, kLargestWidth, kLargestHeight)) return state.SkipWithError("no grid");
    searchFrom(state, {5, 512}, {990, 512}, state.range(0) != 0, Goal::moved, true);
    pathFreeGrid();
}
BENCHMARK(BM_PathLargestFarReachable)->ArgName("baseline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
