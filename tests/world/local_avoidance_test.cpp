// Local avoidance on hand-made grids and units: the heap's order, who
// takes part and in which order, the reservation of a stretch, foreign
// units that only block, boxed-in units that make room, and the real grid
// left as it was.
#include "world/local_avoidance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "world/order_bodies.h"
#include "world/path_search.h"
#include "world/path_test_grid.h"
#include "world/unit_orders.h"

namespace {

using order_test::Bodies;
using order_test::Body;
using order_test::BodySpec;

constexpr uint32_t kExplored = kPathExploredMask;
constexpr uint32_t kBlocked0 = 0x100;

std::vector<int32_t> priorities(const std::vector<AvoidEntry>& list) {
    std::vector<int32_t> out;
    for (const AvoidEntry& e : list) out.push_back(e.priority);
    return out;
}

TEST(AvoidHeap, SortsAscendingLikeTheWrittenHeap) {
    const std::vector<std::vector<int32_t>> cases{
        {}, {7}, {2, 1}, {1, 2}, {5, 3, 9, 1, 1, 0, 258, 2}, {0, 0, 0}, {-4, 3, -4, 0x7fffffff, 2, 2, 1},
    };
    for (const std::vector<int32_t>& c : cases) {
        std::vector<AvoidEntry> list;
        for (int32_t p : c) list.push_back({nullptr, p});
        pathHeapSort(static_cast<uint32_t>(list.size()), list.data());
        std::vector<int32_t> expected = c;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(priorities(list), expected);
    }
}

TEST(AvoidHeap, EqualPrioritiesStopTheSifting) {
    ObjectRecord a{}, b{}, c{};
    // Up: an equal parent stays where it is.
    std::vector<AvoidEntry> up{{&a, 3}, {&b, 3}};
    pathHeapUp(2, up.data());
    EXPECT_EQ(up[0].object, &a);
    up[1].priority = 4;
    pathHeapUp(2, up.data());
    EXPECT_EQ(up[0].object, &b);
    // Down: of two equal children the left one is taken; an equal child
    // stops it.
    std::vector<AvoidEntry> down{{&a, 1}, {&b, 5}, {&c, 5}};
    pathHeapDown(3, down.data());
    EXPECT_EQ(down[0].object, &b);
    EXPECT_EQ(down[1].object, &a);
    std::vector<AvoidEntry> level{{&a, 5}, {&b, 5}, {&c, 5}};
    pathHeapDown(3, level.data());
    EXPECT_EQ(level[0].object, &a);
    // Only the first n entries take part.
    std::vector<AvoidEntry> part{{&a, 1}, {&b, 0}, {&c, 9}};
    pathHeapDown(2, part.data());
    EXPECT_EQ(part[0].object, &a);
}

class Avoidance : public PathGridTest {
protected:
    void SetUp() override {
        makeGrid(16, 16, kExplored);
        pathInstallAvoidance();
    }
    void TearDown() override {
        pathWorldRoutines.pathAvoid.set(saved_);
        PathGridTest::TearDown();
    }
    // A body on the centre of the cell.
    Body& at(int32_t row, int32_t column, BodySpec spec = {}) {
        const PathPoint p = pathCellCentre(row, column);
        spec.x = p.x;
        spec.y = p.y;
        return bodies_.add(spec);
    }
    static void heading(Body& b, PathPoint waypoint, bool moving) {
        b.unit.nextWaypoint = {waypoint.x, waypoint.y};
        b.unit.goal = b.unit.nextWaypoint;
        if (moving) b.unit.orderFlags |= kOrderMoving;
    }
    PathPoint avoid(Body& b, PathPoint waypoint) { return pathAvoid(waypoint.y, waypoint.x, &b.lead, &view_); }
    static std::vector<ObjectRecord*> planned() {
        std::vector<ObjectRecord*> out;
        for (uint32_t i = 0; i < avoidList.count; ++i) out.push_back(avoidList.entries[i].object);
        return out;
    }
    static PathPoint offCentre(int32_t row, int32_t column) {
        const PathPoint p = pathCellCentre(row, column);
        return {p.x + 37, p.y - 23};
    }

    ViewRecord view_{};
    Bodies bodies_{view_};
    decltype(pathWorldRoutines.pathAvoid)::Routine saved_ = pathWorldRoutines.pathAvoid.get();
};

TEST_F(Avoidance, AUnitAloneKeepsItsWayPoint) {
    Body& unit = at(32, 10);
    at(32, 60, {.acceleration = 0});  // a building far off: cannot move, not listed
    const std::vector<PathCell> before = snapshot();
    EXPECT_EQ(avoid(unit, offCentre(32, 20)), offCentre(32, 20));
    EXPECT_EQ(avoidList.count, 1u);
    EXPECT_TRUE(sameCells(snapshot(), before));
}

TEST_F(Avoidance, OnlyTheFirst32MovableNodesOfTheListTakePart) {
    std::vector<Body*> all;
    for (int32_t i = 0; i < 40; ++i) {
        all.push_back(&at(20 + i % 8, 20 + i / 8, {.owner = 2}));
        if (i % 10 == 0) at(30, 30, {.acceleration = 0});
    }
    Body& unit = at(24, 24);
    avoid(unit, pathCellCentre(24, 26));
    ASSERT_EQ(avoidList.count, 32u);
    // The node list is newest first: the unit, then the last 31 added.
    const std::vector<ObjectRecord*> took = planned();
    EXPECT_NE(std::find(took.begin(), took.end(), &unit.lead), took.end());
    for (int32_t i = 0; i < 40; ++i) {
        const bool listed = std::find(took.begin(), took.end(), &all[static_cast<size_t>(i)]->lead) != took.end();
        EXPECT_EQ(listed, i >= 9) << i;
    }
}

TEST_F(Avoidance, HeldUnitsGoFirstThenMovingOwnUnitsThenTheSlowerAtRest) {
    Body& unit = at(30, 20);
    heading(unit, pathCellCentre(30, 24), true);
    Body& fast = at(34, 20, {.topSpeed = 0x300});
    Body& foreign = at(26, 20, {.owner = 3});
    Body& slow = at(30, 16, {.topSpeed = 0x80});
    Body& held = at(34, 16, {.owner = 3});
    held.unit.orderFlags |= kOrderHeld;
    for (Body* b : {&fast, &foreign, &slow, &held}) b->unit.nextWaypoint = orderPosition(&b->unit);
    avoid(unit, pathCellCentre(30, 24));
    EXPECT_EQ(planned(), (std::vector<ObjectRecord*>{&held.lead, &foreign.lead, &unit.lead, &slow.lead, &fast.lead}));
    EXPECT_EQ(priorities({avoidList.entries.begin(), avoidList.entries.begin() + avoidList.count}),
              (std::vector<int32_t>{0, 1, 2, 2 + 0x80, 2 + 0x300}));
}

TEST_F(Avoidance, AReservedStretchTurnsACrossingUnitToItsGoalCell) {
    struct Case {
        const char* what;
        PathCellPos from;
        PathCellPos to;
        bool crosses;
    };
    const Case cases[] = {
        {"crossing the stretch", {12, 40}, {52, 20}, true},
        {"beside it", {12, 40}, {20, 36}, false},
    };
    for (const Case& c : cases) {
        Bodies bodies(view_);
        view_.activeHead = nullptr;
        Body& unit = bodies.add({.x = pathCellCentre(32, 10).x, .y = pathCellCentre(32, 10).y, .topSpeed = 0x400});
        heading(unit, pathCellCentre(32, 50), true);
        const PathPoint start = pathCellCentre(c.from.row, c.from.column);
        Body& other = bodies.add({.x = start.x, .y = start.y, .topSpeed = 0x10});
        heading(other, offCentre(c.to.row, c.to.column), false);
        // The unit and the other are both in the neighbourhood of the stretch.
        Bodies::place(other, start.x, start.y);
        other.node.blockMaskX = ~0u;
        other.node.blockMaskY = ~0u;
        const PathPoint way = avoid(unit, pathCellCentre(32, 50));
        EXPECT_EQ(way, pathCellCentre(32, 50)) << c.what;
        const PathPoint expected = c.crosses ? pathCellCentre(c.to.row, c.to.column) : offCentre(c.to.row, c.to.column);
        EXPECT_EQ(other.unit.nextWaypoint.x, expected.x) << c.what;
        EXPECT_EQ(other.unit.nextWaypoint.y, expected.y) << c.what;
    }
}

TEST_F(Avoidance, AForeignUnitOnlyBlocksAndABoxedInUnitMakesRoom) {
    // Without the foreign unit the way point stays as it is; with it in the
    // way, the unit heads for its goal cell's centre and the foreign unit's
    // way point is untouched.
    for (const bool foreignThere : {false, true}) {
        Bodies bodies(view_);
        view_.activeHead = nullptr;
        const PathPoint from = pathCellCentre(32, 10);
        Body& unit = bodies.add({.x = from.x, .y = from.y});
        heading(unit, offCentre(32, 40), true);
        Body& guard = bodies.add({.x = pathCellCentre(32, foreignThere ? 25 : 60).x,
                                  .y = pathCellCentre(32, foreignThere ? 25 : 60).y,
                                  .owner = 4});
        guard.node.blockMaskX = guard.node.blockMaskY = ~0u;
        const PathPoint guardWay = offCentre(50, 50);
        heading(guard, guardWay, true);
        const PathPoint way = avoid(unit, offCentre(32, 40));
        EXPECT_EQ(way, foreignThere ? pathCellCentre(32, 40) : offCentre(32, 40)) << foreignThere;
        EXPECT_EQ(guard.unit.nextWaypoint.x, guardWay.x);
        EXPECT_EQ(guard.unit.nextWaypoint.y, guardWay.y);
    }
    // An own unit at rest right on the stretch is boxed in by the
    // reservation and moves to the nearest free cell within 16 cells.
    Bodies bodies(view_);
    view_.activeHead = nullptr;
    Body& unit = bodies.add({.x = pathCellCentre(32, 10).x, .y = pathCellCentre(32, 10).y});
    heading(unit, pathCellCentre(32, 40), true);
    Body& idle = bodies.add({.x = pathCellCentre(32, 25).x, .y = pathCellCentre(32, 25).y, .topSpeed = 0x200});
    idle.unit.nextWaypoint = orderPosition(&idle.unit);
    const std::vector<PathCell> before = snapshot();
    avoid(unit, pathCellCentre(32, 40));
    const PathCellPos moved = pathCellOf(idle.unit.nextWaypoint.y, idle.unit.nextWaypoint.x);
    const PathCellPos start{32, 25};
    EXPECT_NE(moved, start);
    EXPECT_LE(pathHexDistance(moved.row, moved.column, start.row, start.column), 16u);
    EXPECT_GE(std::abs(moved.row - start.row), 4);
    EXPECT_TRUE(sameCells(snapshot(), before));
}

TEST_F(Avoidance, AStretchIsReservedAtItsGoalAndHalvingPointsInAtMost64Pieces) {
    // Discs so small (radius -1400: 99 units for size class 0) that each
    // mark blocks the one cell whose centre it is on; the stretches run
    // along a row from centre to centre, so every halving point is a centre.
    pathFreeGrid();
    makeGrid(64, 16, kExplored);
    struct Case {
        int32_t fromColumn;
        int32_t toColumn;
        uint32_t step;  // columns between two marks
    };
    const Case cases[] = {
        {10, 11, 1},    // one piece: its far end only
        {10, 14, 1},    // four pieces
        {20, 12, 1},    // backwards
        {1, 129, 2},    // 128 columns: 64 pieces of two columns
        {1, 254, 0},    // 253 columns: 64 pieces, halving points off the centres
    };
    for (const Case& c : cases) {
        for (int32_t col = 1; col < columns() - 1; ++col) flagsAt(32, col) = kExplored;
        pathReserveStretch(-1400, pathCellCentre(32, c.fromColumn), pathCellCentre(32, c.toColumn));
        uint32_t marked = 0;
        for (int32_t col = 1; col < columns() - 1; ++col) marked += (flagsAt(32, col) & kBlocked0) != 0 ? 1 : 0;
        EXPECT_EQ(flagsAt(32, c.fromColumn) & kBlocked0, 0u) << c.toColumn << ": the start is not marked";
        EXPECT_NE(flagsAt(32, c.toColumn) & kBlocked0, 0u) << c.toColumn << ": the goal is";
        if (c.step == 0) {
            EXPECT_LE(marked, 64u);
            continue;
        }
        const int32_t direction = c.toColumn > c.fromColumn ? 1 : -1;
        const auto pieces = static_cast<uint32_t>(std::abs(c.toColumn - c.fromColumn)) / c.step;
        EXPECT_EQ(marked, pieces) << c.toColumn;
        for (uint32_t k = 1; k <= pieces; ++k)
            EXPECT_NE(flagsAt(32, c.fromColumn + direction * static_cast<int32_t>(k * c.step)) & kBlocked0, 0u) << k;
    }
}

}  // namespace
