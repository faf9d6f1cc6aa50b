// The path search on small hand-made grids: open ground, a wall with a gap,
// unreachable and blocked goals, unexplored ground, the search's limits,
// its tie-breaking and its determinism.
#include "world/path_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <queue>
#include <vector>

#include "support/level_generator.h"
#include "support/path_reference.h"
#include "support/slot_override.h"
#include "world/path_test_grid.h"
#include "world/site_connectivity.h"

namespace {

constexpr uint32_t kOwner = 1;
constexpr uint32_t kKnown = 0x2;  // explored by player 1
constexpr uint32_t kBlocked0 = 0x100;
constexpr uint32_t kCostly0 = 0x10000;

PathMover moverAt(int32_t row, int32_t column) {
    const PathPoint p = pathCellCentre(row, column);
    PathMover mover;
    mover.x = p.x;
    mover.y = p.y;
    mover.owner = kOwner;
    return mover;
}

struct Found {
    PathStep step;
    PathPoint goal;
};

Found search(const PathMover& mover, PathPoint target) {
    int32_t y = target.y;
    int32_t x = target.x;
    const PathStep step = pathFind(y, x, mover, nullptr);
    return {step, {x, y}};
}

PathCellPos cellOf(PathPoint p) { return pathCellOf(p.y, p.x); }

// Shortest wave distances from the target by the search's own step costs,
// with a priority queue: what the wavefront must reach when it runs to the end.
std::vector<uint32_t> referenceDistances(PathCellPos target, const PathSearchMasks& masks) {
    const PathGrid& grid = pathGrid;
    std::vector<uint32_t> distance(grid.cellCount(), kPathUnreached);
    using Entry = std::pair<uint32_t, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const uint32_t first = grid.index(target.row, target.column);
    distance[first] = 0;
    open.push({0, first});
    while (!open.empty()) {
        const auto [d, cell] = open.top();
        open.pop();
        if (d != distance[cell]) continue;
        const auto r = static_cast<int32_t>(cell / grid.width);
        const auto c = static_cast<int32_t>(cell % grid.width);
        for (const PathCellPos step : {PathCellPos{-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}}) {
            if (!grid.holds(r + step.row, c + step.column)) continue;
            const uint32_t next = grid.index(r + step.row, c + step.column);
            const uint32_t flags = grid.cells[next].flags;
            if ((flags & kPathImpassable) != 0) continue;
            uint32_t cost = 4;
            if ((flags & masks.known) != 0) {
                if ((flags & masks.block) != 0) continue;
                cost = (flags & masks.costly) != 0 ? 12 : 3;
            }
            if (d + cost < distance[next]) {
                distance[next] = d + cost;
                open.push({d + cost, next});
            }
        }
    }
    return distance;
}

uint32_t reachedCount() {
    uint32_t count = 0;
    for (uint32_t i = 0; i < pathGrid.cellCount(); ++i) count += pathGrid.cells[i].distance != kPathUnreached ? 1 : 0;
    return count;
}

// A small deterministic generator for the ground of the larger tests.
uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
}

class PathSearchTest : public PathGridTest {
protected:
    void SetUp() override { pathSetSearchMasks(kOwner, 0, 0); }

    // A closed ring of explored blocked cells around (row, column) at hex
    // distance `radius`.
    static void ringAround(int32_t row, int32_t column, uint32_t radius) {
        for (int32_t r = 1; r + 1 < rows(); ++r)
            for (int32_t c = 1; c + 1 < columns(); ++c)
                if (pathHexDistance(r, c, row, column) == radius) flagsAt(r, c) = kKnown | kBlocked0;
    }
    // Scattered walls, costly patches and unexplored ground.
    static void roughGround(uint32_t seed) {
        for (int32_t r = 1; r + 1 < rows(); ++r) {
            for (int32_t c = 1; c + 1 < columns(); ++c) {
                const uint32_t roll = nextRandom(seed) % 100;
                uint32_t& flags = flagsAt(r, c);
                if (roll < 12) flags |= kBlocked0;
                else if (roll < 20) flags |= kCostly0;
                else if (roll < 26) flags &= ~kKnown;
                else if (roll < 28) flags |= kPathImpassable;
            }
        }
    }
};

// ---- Whole searches ---------------------------------------------------------------------

TEST_F(PathSearchTest, OpenGroundGoesStraightToTheTarget) {
    makeGrid(16, 16, kKnown);
    const PathMover mover = moverAt(10, 10);
    for (const PathPoint target : {PathPoint{pathCellCentre(50, 40).x + 77, pathCellCentre(50, 40).y - 33},
                                   PathPoint{mover.x + 100, mover.y - 50}}) {
        const Found found = search(mover, target);
        EXPECT_FALSE(found.step.failed);
        EXPECT_EQ(found.step.waypoint, target);
        EXPECT_EQ(found.goal, target);
    }
}

TEST_F(PathSearchTest, AWallWithAGapIsPassedThroughTheGap) {
    makeGrid(16, 16, kKnown);
    for (int32_t r = 1; r + 1 < rows(); ++r)
        if (r < 10 || r > 12) flagsAt(r, 32) |= kBlocked0;
    const PathPoint target = pathCellCentre(50, 54);
    PathMover mover = moverAt(50, 10);

    // The wave distances are the shortest: 3 per step around the wall's end.
    pathResetDistances();
    pathWavefront(kPathSearchPasses, grid().index(50, 10), 50, 54);
    const std::vector<uint32_t> shortest = referenceDistances({50, 54}, pathSearchMasks);
    EXPECT_EQ(distanceAt(50, 10), shortest[grid().index(50, 10)]);

    // Each way point can be driven to in a straight line, and a few of them
    // lead through the gap to the target.
    bool arrived = false;
    for (int hop = 0; hop < 8 && !arrived; ++hop) {
        const PathCellPos from = cellOf({mover.x, mover.y});
        const Found found = search(mover, target);
        ASSERT_FALSE(found.step.failed);
        EXPECT_EQ(found.goal, target);
        const PathCellPos to = cellOf(found.step.waypoint);
        EXPECT_TRUE(pathStraightFree(0, from.row, from.column, to.row, to.column)) << "hop " << hop;
        EXPECT_NE(to, from);
        arrived = found.step.waypoint == target;
        mover.x = found.step.waypoint.x;
        mover.y = found.step.waypoint.y;
    }
    EXPECT_TRUE(arrived);
}

TEST_F(PathSearchTest, WaveDistancesAreShortestOverRoughGround) {
    makeGrid(32, 32, kKnown);
    roughGround(7);
    // The start sits in a closed box, so the wavefront runs to its end.
    ringAround(100, 100, 2);
    flagsAt(60, 60) = kKnown;
    pathResetDistances();
    pathWavefront(kPathSearchPasses, grid().index(100, 100), 60, 60);
    const std::vector<uint32_t> shortest = referenceDistances({60, 60}, pathSearchMasks);
    for (uint32_t i = 0; i < grid().cellCount(); ++i)
        ASSERT_EQ(grid().cells[i].distance, shortest[i]) << "cell " << i / grid().width << "," << i % grid().width;
}

TEST_F(PathSearchTest, AnUnreachableGoalMovesToTheNearestPointOfTheStartsRegion) {
    makeGrid(16, 16, kKnown);
    ringAround(30, 40, 3);
    const PathMover mover = moverAt(30, 10);
    const Found found = search(mover, pathCellCentre(30, 40));

    // The expected cell: outside the ring (the region of the start), nearest
    // the target by hex distance, first in row order.
    PathCellPos expected{-1, -1};
    uint32_t best = UINT32_MAX;
    for (int32_t r = 1; r + 1 < rows(); ++r) {
        for (int32_t c = 1; c + 1 < columns(); ++c) {
            const uint32_t d = pathHexDistance(r, c, 30, 40);
            if (d > 3 && d < best) {
                best = d;
                expected = {r, c};
            }
        }
    }
    EXPECT_EQ(best, 4u);
    EXPECT_EQ(found.goal, pathCellCentre(expected.row, expected.column));
    EXPECT_EQ(found.step.waypoint, found.goal);
    EXPECT_FALSE(found.step.failed);
}

TEST_F(PathSearchTest, AGoalOnABlockedCellMovesToTheNearestFreeCell) {
    makeGrid(16, 16, kKnown);
    for (int32_t r = 1; r + 1 < rows(); ++r)
        for (int32_t c = 1; c + 1 < columns(); ++c)
            if (pathHexDistance(r, c, 40, 40) <= 5) flagsAt(r, c) |= kBlocked0;
    const PathMover mover = moverAt(10, 10);
    const Found found = search(mover, pathCellCentre(40, 40));
    // Hex distance 6, and the first such cell in row order: (34, 40).
    EXPECT_EQ(found.goal, pathCellCentre(34, 40));
    EXPECT_EQ(found.step.waypoint, found.goal);

    // The cell stays when any neighbour is free.
    const PathTargetFix edge = pathNearestFree(35, 40);
    EXPECT_TRUE(edge.found);
    EXPECT_EQ(edge.cell, (PathCellPos{35, 40}));
}

TEST_F(PathSearchTest, WithNoFreeCellNearTheGoalTheUnitHeadsForItOrStays) {
    makeGrid(16, 16, kKnown | kBlocked0);
    for (int32_t r = 1; r < 8; ++r)
        for (int32_t c = 1; c < 8; ++c) flagsAt(r, c) = kKnown;
    const PathPoint target = pathCellCentre(40, 40);
    const PathTargetFix none = pathNearestFree(40, 40);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.cell, (PathCellPos{40, 40}));

    const Found heading = search(moverAt(4, 4), target);
    EXPECT_FALSE(heading.step.failed);
    EXPECT_EQ(heading.step.waypoint, target);
    EXPECT_EQ(heading.goal, target);

    PathMover inside = moverAt(40, 40);
    inside.x += 40;
    const Found stays = search(inside, target);
    EXPECT_TRUE(stays.step.failed);
    EXPECT_EQ(stays.step.waypoint, (PathPoint{inside.x, inside.y}));
    EXPECT_EQ(stays.goal, (PathPoint{inside.x, inside.y}));
}

TEST_F(PathSearchTest, UnexploredGroundCostsFourAndNeverAllowsAStraightLine) {
    makeGrid(16, 16, 0);
    const PathMover mover = moverAt(30, 10);
    const PathPoint target = pathCellCentre(30, 30);
    const Found found = search(mover, target);
    EXPECT_EQ(found.goal, target);
    // Not the target: the first step of the descent, a neighbour of the start.
    EXPECT_EQ(found.step.waypoint, pathCellCentre(30, 11));
    EXPECT_EQ(distanceAt(30, 10), 20u * 4);
    // Unexplored ground hides its walls: a blocked cell there is crossed.
    flagsAt(30, 20) |= kBlocked0;
    pathResetDistances();
    pathWavefront(kPathSearchPasses, grid().index(30, 10), 30, 30);
    EXPECT_EQ(distanceAt(30, 10), 20u * 4);
    // Player 0 has explored nothing.
    makeGrid(16, 16, 0xfe);
    pathSetSearchMasks(0, 0, 0);
    EXPECT_FALSE(pathStraightFree(0, 30, 10, 30, 12));
    EXPECT_TRUE(pathStraightFree(0, 30, 10, 30, 10));
}

TEST_F(PathSearchTest, TheSearchStopsAtItsPassLimitAndWhenTheStartIsReached) {
    makeGrid(96, 96, kKnown);  // 147456 cells
    ringAround(350, 350, 2);
    const uint32_t boxed = grid().index(350, 350);
    pathResetDistances();
    pathWavefront(1, boxed, 10, 10);
    const uint32_t onePass = reachedCount();
    EXPECT_LE(onePass, 1u + 6 * kPathPassEntries);
    EXPECT_EQ(distanceAt(300, 300), kPathUnreached);
    pathResetDistances();
    pathWavefront(kPathSearchPasses, boxed, 10, 10);
    const uint32_t sixPasses = reachedCount();
    EXPECT_GT(sixPasses, onePass);
    EXPECT_LT(sixPasses, grid().cellCount());

    // A start reached in the first pass ends the search there.
    pathResetDistances();
    pathWavefront(kPathSearchPasses, grid().index(12, 12), 10, 10);
    EXPECT_EQ(reachedCount(), onePass);
}

TEST_F(PathSearchTest, FootprintsAreLiftedForTheSearchAndPutBack) {
    makeGrid(16, 16, kKnown);
    static std::vector<std::pair<char, void*>> calls;
    static int unit = 0, dock = 0;
    calls.clear();
    // The unit's own footprint blocks its cell and all around it.
    const auto mark = [](void* object) {
        calls.push_back({'m', object});
        if (object == &unit) pathMarkBlocked(1500, pathCellCentre(30, 10).y, pathCellCentre(30, 10).x);
    };
    const auto unmark = [](void* object) {
        calls.push_back({'u', object});
        if (object == &unit) pathUnmarkBlocked(1500, pathCellCentre(30, 10).y, pathCellCentre(30, 10).x);
    };
    const auto avoid = [](int32_t y, int32_t x, void* object, ViewRecord*) {
        calls.push_back({'a', object});
        return PathPoint{x + 1, y - 1};
    };
    const SlotOverride markSlot(pathWorldRoutines.clsMarkFootprint, +mark);
    const SlotOverride unmarkSlot(pathWorldRoutines.clsUnmarkFootprint, +unmark);
    const SlotOverride avoidSlot(pathWorldRoutines.pathAvoid, +avoid);
    mark(&unit);
    calls.clear();
    std::vector<PathCell> before = snapshot();

    PathMover mover = moverAt(30, 10);
    mover.object = &unit;
    mover.docked = &dock;
    const PathPoint target = pathCellCentre(30, 40);
    const Found found = search(mover, target);
    EXPECT_EQ(found.step.waypoint, (PathPoint{target.x + 1, target.y - 1}));
    EXPECT_EQ(found.goal, target);
    const std::vector<std::pair<char, void*>> expected{
        {'u', &unit}, {'u', &dock}, {'a', &unit}, {'m', &unit}, {'m', &dock}};
    EXPECT_EQ(calls, expected);
    // Only the search's scratch changed.
    std::vector<PathCell> after = snapshot();
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].flags, before[i].flags);
}

TEST_F(PathSearchTest, EqualInputsGiveEqualResults) {
    struct Run {
        std::vector<PathStep> steps;
        std::vector<PathPoint> goals;
        std::vector<PathCell> cells;
    };
    const auto run = [this] {
        makeGrid(32, 32, kKnown);
        roughGround(99);
        Run result;
        for (const auto& [from, to] : {std::pair{PathCellPos{10, 10}, PathCellPos{110, 100}},
                                      std::pair{PathCellPos{120, 5}, PathCellPos{3, 120}},
                                      std::pair{PathCellPos{64, 64}, PathCellPos{64, 66}}}) {
            PathMover mover = moverAt(from.row, from.column);
            mover.sizeClass = 0;
            const Found found = search(mover, pathCellCentre(to.row, to.column));
            result.steps.push_back(found.step);
            result.goals.push_back(found.goal);
        }
        result.cells = snapshot();
        return result;
    };
    const Run first = run();
    const Run second = run();
    ASSERT_EQ(first.steps.size(), second.steps.size());
    for (size_t i = 0; i < first.steps.size(); ++i) {
        EXPECT_EQ(first.steps[i].waypoint, second.steps[i].waypoint);
        EXPECT_EQ(first.steps[i].failed, second.steps[i].failed);
        EXPECT_EQ(first.goals[i], second.goals[i]);
    }
    EXPECT_TRUE(sameCells(first.cells, second.cells));
}

// ---- The pieces -------------------------------------------------------------------------

TEST_F(PathSearchTest, StraightLinesTakeTheFirstNeighbourOnATie) {
    makeGrid(16, 16, kKnown);
    // From (30, 30) to (28, 31), the line of constant x: (29, 30) and
    // (29, 31) lie equally near it; up comes before up-right.
    flagsAt(29, 31) |= kBlocked0;
    EXPECT_TRUE(pathStraightFree(0, 30, 30, 28, 31));
    flagsAt(29, 30) |= kBlocked0;
    EXPECT_FALSE(pathStraightFree(0, 30, 30, 28, 31));
    // The start is not tested, the end is.
    flagsAt(29, 31) = kKnown;
    EXPECT_TRUE(pathStraightFree(0, 29, 30, 29, 35));
    EXPECT_FALSE(pathStraightFree(0, 29, 35, 29, 30));
    // Along a row every cell in between counts; one row off does not.
    flagsAt(40, 20) |= kCostly0;
    EXPECT_TRUE(pathStraightFree(0, 40, 10, 40, 30));
    EXPECT_FALSE(pathStraightFree(kCostly0, 40, 10, 40, 30));
    EXPECT_TRUE(pathStraightFree(kCostly0, 41, 10, 41, 30));
    flagsAt(40, 21) |= kPathImpassable;
    EXPECT_FALSE(pathStraightFree(0, 40, 10, 40, 30));
}

TEST_F(PathSearchTest, TheDescentTakesTheFirstLowestNeighbourAndTheLastVisibleCell) {
    makeGrid(16, 16, kKnown);
    const auto setDistance = [](int32_t r, int32_t c, uint32_t d) { pathGrid.at(r, c).distance = d; };
    // No lower neighbour: failure.
    pathResetDistances();
    setDistance(30, 30, 10);
    EXPECT_FALSE(pathTraceDescent(0, 30, 30).found);
    // Left and right equally low: left comes first.
    setDistance(30, 29, 5);
    setDistance(30, 31, 5);
    PathDescent d = pathTraceDescent(0, 30, 30);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.cell, (PathCellPos{30, 29}));
    // Up ties with left and wins.
    setDistance(29, 30, 5);
    EXPECT_EQ(pathTraceDescent(0, 30, 30).cell, (PathCellPos{29, 30}));

    // A row of falling distances: the walk goes as far as the start sees.
    pathResetDistances();
    for (int32_t c = 10; c <= 30; ++c) setDistance(40, c, static_cast<uint32_t>(3 * (30 - c)));
    EXPECT_EQ(pathTraceDescent(0, 40, 10).cell, (PathCellPos{40, 30}));
    // Costly ground on the way clears the extra mask once the walk is on it,
    // so the line past it stays free.
    flagsAt(40, 20) |= kCostly0;
    EXPECT_FALSE(pathStraightFree(kCostly0, 40, 10, 40, 30));
    EXPECT_EQ(pathTraceDescent(kCostly0, 40, 10).cell, (PathCellPos{40, 30}));
    flagsAt(40, 20) &= ~kCostly0;
    flagsAt(40, 25) &= ~kKnown;
    EXPECT_EQ(pathTraceDescent(0, 40, 10).cell, (PathCellPos{40, 24}));
    // Not even the first step is visible: it is taken anyway.
    flagsAt(40, 11) &= ~kKnown;
    EXPECT_EQ(pathTraceDescent(0, 40, 10).cell, (PathCellPos{40, 11}));
}

TEST_F(PathSearchTest, TheNearestReachedCellIsTheFirstInRowOrderOnATie) {
    makeGrid(16, 16, kKnown);
    pathResetDistances();
    // The start's region: a box of rows 20..24, columns 20..24 walled off.
    for (int32_t r = 19; r <= 25; ++r)
        for (int32_t c = 19; c <= 25; ++c)
            if (r == 19 || r == 25 || c == 19 || c == 25) flagsAt(r, c) |= kBlocked0;
    // Target below the box: (24, 22), (24, 23) and (24, 24) all lie at hex
    // distance 6 from it; the first in row order wins.
    const PathCellPos best = pathNearestReached(30, 22, 22, 22);
    uint32_t bestDistance = UINT32_MAX;
    PathCellPos expected{};
    for (int32_t r = 20; r <= 24; ++r)
        for (int32_t c = 20; c <= 24; ++c)
            if (pathHexDistance(r, c, 30, 22) < bestDistance) {
                bestDistance = pathHexDistance(r, c, 30, 22);
                expected = {r, c};
            }
    EXPECT_EQ(best, expected);
    // The region was marked, nothing else.
    EXPECT_NE(flagsAt(20, 20) & kPathMark, 0u);
    EXPECT_EQ(flagsAt(10, 10) & kPathMark, 0u);
    EXPECT_EQ(flagsAt(19, 19) & kPathMark, 0u);
}

// A region cell whose only way in is from the row above, just after a long
// stretch of its own row that the walk has already seen: the walk passes
// over seen stretches in long steps and must stop at the pocket. Only row
// 10 and the start's row 11 are open; row 11 up to column 72, then a wall,
// the pocket at column 74 and walls again. The start's row is walked
// first, then row 10 from it, and from row 10 the pocket. The target lies
// under the pocket, which is thus the nearest cell.
TEST_F(PathSearchTest, TheRegionWalkFindsAPocketRightAfterALongSeenStretch) {
    makeGrid(24, 4, kKnown);
    for (int32_t r = 1; r + 1 < rows(); ++r)
        for (int32_t c = 1; c + 1 < columns(); ++c)
            if (r < 10 || r > 11 || (r == 11 && (c == 73 || c > 74))) flagsAt(r, c) = kKnown | kBlocked0;
    pathResetDistances();
    const path_ref::Region reference = path_ref::plainRegionWalk({11, 5}, {14, 74});
    ASSERT_EQ(reference.nearest, (PathCellPos{11, 74}));
    EXPECT_EQ(pathNearestReached(14, 74, 11, 5), reference.nearest);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < grid().cellCount(); ++i)
        wrong += ((grid().cells[i].flags & kPathMark) != 0) != reference.cells[i] ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

// The region walk against a plain flood fill of the same region: the same
// cells marked and the same nearest cell, on rough ground and on wide open
// ground with a few fences and a wall (runs far longer than a row's stretch
// beside the span they are found from, on both sides), with the start and
// the target anywhere.
TEST_F(PathSearchTest, TheRegionWalkMarksExactlyTheRegionAndFindsItsNearestCell) {
    struct Ground {
        uint32_t mapWidth, mapHeight, seed;
        bool rough;
    };
    for (const Ground ground : {Ground{12, 10, 3, true}, Ground{12, 10, 4, true}, Ground{12, 10, 5, true},
                                Ground{12, 10, 6, true}, Ground{48, 12, 7, false}, Ground{40, 16, 8, false}}) {
        const uint32_t seed = ground.seed;
        SCOPED_TRACE(seed);
        makeGrid(ground.mapWidth, ground.mapHeight, kKnown);
        if (ground.rough) {
            roughGround(seed);
        } else {
            uint32_t place = seed;
            for (int k = 0; k < 4; ++k)
                ringAround(static_cast<int32_t>(nextRandom(place) % static_cast<uint32_t>(rows())),
                           static_cast<int32_t>(nextRandom(place) % static_cast<uint32_t>(columns())),
                           1 + nextRandom(place) % 6);
            for (int32_t c = 1; c + 1 < columns(); ++c)
                if (c % 50 != 7) flagsAt(rows() / 2, c) = kKnown | kBlocked0;
        }
        pathResetDistances();
        // Some cells reached by an earlier wavefront stay out of the region.
        for (int32_t r = 5; r < 9; ++r)
            for (int32_t c = 5; c < 30; ++c) grid().at(r, c).distance = 7;
        pathForgetScratch();
        uint32_t roll = seed;
        for (int trial = 0; trial < 6; ++trial) {
            const int32_t startRow = static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(rows()));
            const int32_t startColumn = static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(columns()));
            const int32_t targetRow = static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(rows()));
            const int32_t targetColumn = static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(columns()));
            for (uint32_t i = 0; i < grid().cellCount(); ++i) grid().cells[i].flags &= ~kPathMark;

            // The reference: a plain stack fill.
            const path_ref::Region reference = path_ref::plainRegionWalk({startRow, startColumn}, {targetRow, targetColumn});
            const std::vector<bool>& expected = reference.cells;
            const PathCellPos nearest = reference.nearest;

            EXPECT_EQ(pathNearestReached(targetRow, targetColumn, startRow, startColumn), nearest)
                << startRow << "," << startColumn << " to " << targetRow << "," << targetColumn;
            uint32_t wrong = 0;
            for (uint32_t i = 0; i < grid().cellCount(); ++i)
                wrong += ((grid().cells[i].flags & kPathMark) != 0) != expected[i] ? 1 : 0;
            EXPECT_EQ(wrong, 0u);
        }
        pathFreeGrid();
    }
}

// A search clears only what the searches before it touched: a run of
// searches gives, step by step, what it gives when every search clears the
// whole grid first; and so after the site test and the region marking,
// which write marks and distances all over the grid.
TEST_F(PathSearchTest, SearchesAfterSearchesAndSiteTestsFindWhatAFreshGridFinds) {
    makeGrid(12, 10, kKnown);
    roughGround(11);
    // A fenced goal in the middle: out of reach, so the search walks the
    // start's region, far beyond what its first wavefront touched.
    ringAround(20, 24, 3);
    const auto runAll = [&](bool clearWhole) {
        std::vector<PathStep> steps;
        std::vector<PathCell> states;
        uint32_t roll = 21;
        for (int trial = 0; trial < 24; ++trial) {
            const int32_t fromRow = 1 + static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(rows() - 2));
            const int32_t fromColumn = 1 + static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(columns() - 2));
            PathPoint to = pathCellCentre(1 + static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(rows() - 2)),
                                          1 + static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(columns() - 2)));
            if (trial % 4 == 1) to = pathCellCentre(20, 24);
            if (trial % 6 == 3) (void)pathCheckSite(800, to.y, to.x);
            if (trial % 6 == 5) pathMarkReachable(to.y, to.x, 0, 0);
            if (clearWhole) pathForgetScratch();
            steps.push_back(search(moverAt(fromRow, fromColumn), to).step);
            const std::vector<PathCell> cells = snapshot();
            states.insert(states.end(), cells.begin(), cells.end());
        }
        return std::pair{steps, states};
    };
    const auto [tracked, trackedStates] = runAll(false);
    const auto [whole, wholeStates] = runAll(true);
    ASSERT_EQ(tracked.size(), whole.size());
    for (size_t i = 0; i < tracked.size(); ++i) {
        EXPECT_EQ(tracked[i].waypoint, whole[i].waypoint) << i;
        EXPECT_EQ(tracked[i].failed, whole[i].failed) << i;
    }
    ASSERT_EQ(trackedStates.size(), wholeStates.size());
    uint32_t differing = 0;
    for (size_t i = 0; i < trackedStates.size(); ++i)
        differing += trackedStates[i].flags != wholeStates[i].flags || trackedStates[i].distance != wholeStates[i].distance;
    EXPECT_EQ(differing, 0u);
}

// The spare grid: a search on a copy made current and swapped back leaves
// both grids clear for the next search where the range covered them.
TEST_F(PathSearchTest, SearchesOnTheSpareGridAreClearedToo) {
    makeGrid(12, 10, kKnown);
    roughGround(12);
    const PathMover mover = moverAt(10, 10);
    const PathPoint far = pathCellCentre(30, 35);
    const PathStep fresh = search(mover, far).step;
    const std::vector<PathCell> afterFresh = snapshot();
    pathCopyGrid();
    pathSwapGrids();
    (void)search(moverAt(30, 8), pathCellCentre(8, 30));
    pathSwapGrids();
    const PathStep again = search(mover, far).step;
    EXPECT_EQ(again.waypoint, fresh.waypoint);
    EXPECT_TRUE(sameCells(snapshot(), afterFresh));
    pathSwapGrids();
    (void)search(mover, far);
    pathSwapGrids();
    EXPECT_EQ(search(mover, far).step.waypoint, fresh.waypoint);
    EXPECT_TRUE(sameCells(snapshot(), afterFresh));
}

// The whole search against a plain transcription of it on rough ground with
// fenced, blocked and unexplored goals: the same way points, goals and
// failures, and the grid left exactly as the plain one leaves it (every
// mark clear, the last wavefront's distances). The plain one resets every
// cell for each wavefront, runs the first-in-first-out wavefront entry by
// entry and finds the nearest cell of the start's region with a stack fill;
// the target fix-up, the straight line and the descent are the search's own.
using PathSearchReferenceTest = PathSearchTest;

// One search from fresh distances against the plain one from the same grid:
// the same way point, failure and goal, and the same grid left behind.
std::vector<PathCell> cellsNow() { return {pathGrid.cells, pathGrid.cells + pathGrid.cellCount()}; }

void expectAsThePlainSearch(const PathMover& mover, PathPoint target, uint32_t trial) {
    pathResetDistances();
    const std::vector<PathCell> before = cellsNow();
    const Found found = search(mover, target);
    const std::vector<PathCell> after = cellsNow();
    std::copy(before.begin(), before.end(), pathGrid.cells);
    const path_ref::Found plain = path_ref::plainSearch(mover, target);
    EXPECT_EQ(found.step.waypoint, plain.step.waypoint) << trial;
    EXPECT_EQ(found.step.failed, plain.step.failed) << trial;
    EXPECT_EQ(found.goal, plain.goal) << trial;
    EXPECT_TRUE(sameCells(after, cellsNow())) << trial;
    pathForgetScratch();
}

TEST_F(PathSearchReferenceTest, SearchesFindWhatThePlainSearchFinds) {
    struct Ground {
        uint32_t mapWidth, mapHeight, seed, trials;
        int32_t wallRow;  // a row blocked all across, or none (0)
    };
    // A wall across the map parts goals from starts above and below it; the
    // last ground is large enough for the wavefront to stop at its pass
    // limit before it reaches the start.
    for (const Ground ground : {Ground{12, 10, 31, 40, 0}, Ground{20, 16, 32, 30, 0}, Ground{9, 24, 33, 30, 0},
                                Ground{16, 16, 35, 40, 30}, Ground{80, 72, 34, 4, 0}}) {
        SCOPED_TRACE(ground.seed);
        makeGrid(ground.mapWidth, ground.mapHeight, kKnown);
        roughGround(ground.seed);
        uint32_t roll = ground.seed;
        const auto anyCell = [&] {
            return PathCellPos{1 + static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(rows() - 2)),
                               1 + static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(columns() - 2))};
        };
        // A few fenced pockets: goals out of reach, starts shut in.
        for (int k = 0; k < 3; ++k) {
            const PathCellPos centre = anyCell();
            ringAround(centre.row, centre.column, 2 + nextRandom(roll) % 4);
        }
        if (ground.wallRow != 0)
            for (int32_t c = 1; c + 1 < columns(); ++c) flagsAt(ground.wallRow, c) = kKnown | kBlocked0;
        for (uint32_t trial = 0; trial < ground.trials; ++trial) {
            const PathCellPos from = anyCell();
            const PathCellPos to = anyCell();
            PathMover mover = moverAt(from.row, from.column);
            mover.heldByProducer = trial % 5 == 2;
            mover.owner = trial % 7 == 3 ? 0 : kOwner;
            const PathPoint target{pathCellCentre(to.row, to.column).x + 31, pathCellCentre(to.row, to.column).y - 17};
            expectAsThePlainSearch(mover, target, trial);
        }
        pathFreeGrid();
    }
}

// The wavefront alone against the plain one, cell for cell. Its first pass
// reads the flags, any further pass step costs it makes band by band: tall
// grids whose walls send the wave up or down over hundreds of rows in
// several passes, grids cut at their first and last rows, marked cells
// (reached, never spread from), owners who explored patches or nothing,
// other size and terrain classes, a small grid the first pass covers, and
// a grid large enough to fill the open list, where an entry repeated right
// after itself is common.
TEST_F(PathSearchReferenceTest, WavefrontsSpreadAsThePlainWavefront) {
    struct Case {
        uint32_t mapWidth, mapHeight, seed;
        PathCellPos start, target;
        uint32_t owner, sizeClass, terrainClass;
        bool rough;
        bool severalPasses;
    };
    const uint32_t terrainBit1 = pathTerrainBit(1);
    for (const Case k : {Case{32, 240, 41, {3, 10}, {950, 12}, kOwner, 0, 0, true, true},
                         Case{32, 240, 42, {950, 10}, {2, 12}, kOwner, 1, 1, true, true},
                         Case{32, 160, 43, {1, 1}, {320, 64}, 0, 0, 0, true, true},
                         Case{40, 120, 44, {470, 150}, {1, 1}, kOwner, 2, 0, true, true},
                         Case{8, 24, 46, {90, 3}, {3, 30}, kOwner, 0, 1, true, false},
                         Case{176, 160, 45, {2, 350}, {630, 350}, kOwner, 0, 0, false, true}}) {
        SCOPED_TRACE(k.seed);
        makeGrid(k.mapWidth, k.mapHeight, kKnown);
        uint32_t roll = k.seed;
        if (k.rough) {
            roughGround(k.seed);
            // Walls across with a gap at alternating ends, every 20 rows.
            for (int32_t r = 20; r + 1 < rows(); r += 20)
                for (int32_t c = 1; c + 1 < columns(); ++c)
                    flagsAt(r, c) = ((r / 20) % 2 == 0 ? c < columns() - 11 : c > 10) ? kKnown | kPathBlockedMask : kKnown;
            // Ground the terrain class cannot enter, and marked cells.
            for (int32_t r = 1; r + 1 < rows(); ++r) {
                for (int32_t c = 1; c + 1 < columns(); ++c) {
                    const uint32_t pick = nextRandom(roll) % 100;
                    if (pick < 4) flagsAt(r, c) |= terrainBit1;
                    else if (pick < 7) flagsAt(r, c) |= kPathMark;
                }
            }
        } else {
            for (int32_t r = 1; r + 1 < rows(); ++r)
                for (int32_t c = 1; c + 1 < columns(); ++c)
                    if (nextRandom(roll) % 100 < 8) flagsAt(r, c) |= kCostly0;
        }
        pathForgetScratch();
        pathSetSearchMasks(k.owner, k.sizeClass, k.terrainClass);
        // Distances only: the wavefront leaves every flag as it was.
        for (uint32_t i = 0; i < grid().cellCount(); ++i) grid().cells[i].distance = kPathUnreached;
        const std::vector<PathCell> ground = cellsNow();
        pathWavefront(kPathSearchPasses, grid().index(k.start.row, k.start.column), k.target.row, k.target.column);
        const std::vector<PathCell> spread = cellsNow();
        std::copy(ground.begin(), ground.end(), pathGrid.cells);
        path_ref::plainWavefront(k.start, k.target);
        EXPECT_TRUE(sameCells(spread, cellsNow()));
        uint32_t reached = 0;
        for (const PathCell& cell : spread) reached += cell.distance != kPathUnreached ? 1 : 0;
        // All but the small one go on beyond their first pass: one pass alone
        // leaves other distances.
        if (k.severalPasses) {
            std::copy(ground.begin(), ground.end(), pathGrid.cells);
            pathWavefront(1, grid().index(k.start.row, k.start.column), k.target.row, k.target.column);
            EXPECT_FALSE(sameCells(spread, cellsNow()));
        }
        // What the wave notes for the next search to clear covers every
        // distance it wrote.
        std::copy(ground.begin(), ground.end(), pathGrid.cells);
        grid().scratchFirst = UINT32_MAX;
        grid().scratchLast = 0;
        grid().scratchWhole = false;
        pathWavefront(kPathSearchPasses, grid().index(k.start.row, k.start.column), k.target.row, k.target.column);
        pathClearScratch();
        uint32_t left = 0;
        for (uint32_t i = 0; i < grid().cellCount(); ++i) left += grid().cells[i].distance != kPathUnreached ? 1 : 0;
        EXPECT_EQ(left, 0u);
        // The large open grid fills the list before the wave reaches the start.
        if (!k.rough) {
            EXPECT_LT(reached, 1u + kPathOpenListEntries);
        }
        pathFreeGrid();
    }
}

}  // namespace

// The same on the terrain of generated levels (hills, lakes, the map's
// border), with the owner's explored ground in patches, building and
// soft footprints, fenced goals, goals beyond the map's edges and starts on
// its outer cells.
TEST_F(PathSearchReferenceTest, SearchesOnGeneratedLevelsFindWhatThePlainSearchFinds) {
    uint32_t levels = 0;
    for (uint32_t seed = 1; levels < 3 && seed < 40; ++seed) {
        const level_gen::GeneratedLevel level = level_gen::generateLevel(seed);
        if (level.traits.width * level.traits.height > 48 * 48) continue;
        const auto map = std::find_if(level.files.begin(), level.files.end(),
                                      [](const DataFile& f) { return f.name.ends_with(".fld"); });
        ASSERT_NE(map, level.files.end());
        ++levels;
        SCOPED_TRACE(seed);
        const auto* record = reinterpret_cast<const MapRecord*>(map->bytes.data());
        ASSERT_TRUE(pathAllocGrid(record).has_value());
        pathBuildTerrain(record);
        uint32_t roll = seed * 7919;
        // Explored ground but for a few unexplored patches.
        for (int32_t r = 0; r < rows(); ++r)
            for (int32_t c = 0; c < columns(); ++c)
                if ((r / 9 + c / 13 + seed) % 4 != 0) flagsAt(r, c) |= kKnown;
        const auto anyCell = [&] {
            return PathCellPos{static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(rows())),
                               static_cast<int32_t>(nextRandom(roll) % static_cast<uint32_t>(columns()))};
        };
        for (int k = 0; k < 40; ++k) {
            const PathCellPos at = anyCell();
            const PathPoint p = pathCellCentre(at.row, at.column);
            if (k % 3 != 0) pathMarkBlocked(static_cast<int32_t>(nextRandom(roll) % 3000), p.y, p.x);
            else pathMarkCostly(static_cast<int32_t>(nextRandom(roll) % 3000), p.y, p.x);
        }
        for (int k = 0; k < 3; ++k) {
            const PathCellPos centre = anyCell();
            ringAround(centre.row, centre.column, 2 + nextRandom(roll) % 5);
        }
        for (uint32_t trial = 0; trial < 30; ++trial) {
            PathCellPos from = anyCell();
            PathCellPos to = anyCell();
            // Edges: a start on the outer ring, a goal off the grid.
            if (trial % 6 == 1) from.row = 0;
            if (trial % 6 == 4) from.column = columns() - 1;
            PathPoint target = pathCellCentre(to.row, to.column);
            if (trial % 5 == 2) target = pathCellCentre(-3, to.column);
            if (trial % 5 == 3) target = pathCellCentre(to.row, columns() + 5);
            PathMover mover = moverAt(from.row, from.column);
            mover.sizeClass = trial % 3;
            mover.terrainClass = trial % 4 == 3 ? 1 : 0;
            mover.heldByProducer = trial % 7 == 2;
            expectAsThePlainSearch(mover, target, trial);
        }
        pathFreeGrid();
    }
    EXPECT_EQ(levels, 3u);
}
