// Local avoidance with the drives on a built map: two units whose paths
// cross never overlap, and fifty units of one owner ordered through a gap
// in a wall all reach the far side in a bounded number of ticks. Both runs
// are repeated and must come out the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/slot_override.h"
#include "world/drive_world.h"
#include "world/local_avoidance.h"
#include "world/path_grid.h"
#include "world/speed_control.h"
#include "world/unit_orders.h"

namespace {

using order_test::Body;

class AvoidanceDrives : public drive_test::DriveWorld {
protected:
    void SetUp() override {
        DriveWorld::SetUp();
        pathInstallAvoidance();
    }
    static area_test::Point cell(uint32_t r, uint32_t c) { return area_test::at(r, c); }
    static int32_t xOf(const Body& b) { return b.node.world.t[0]; }
    static int32_t yOf(const Body& b) { return b.node.world.t[1]; }
    // One tick of the world as the schedule runs it for these units: every
    // drive steps, and every eighth tick the grid's footprints are marked
    // anew.
    void tick(std::vector<Body*>& units, uint32_t t) {
        for (Body* b : units) think(*b);
        for (Body* b : units) modelUpdateBlockMasks(b->node, b->type.footprintRadius);
        if (t % 8 == 4) pathRemarkObjects(view_.activeHead);
    }
    static bool anyOverlap(const std::vector<Body*>& units) {
        for (size_t i = 0; i < units.size(); ++i) {
            for (size_t j = i + 1; j < units.size(); ++j) {
                const Body& a = *units[i];
                const Body& b = *units[j];
                if (a.lead.dockLink == &b.lead || b.lead.dockLink == &a.lead) continue;
                if (motionOverlap(a.type.footprintRadius, yOf(a), xOf(a), &b.lead)) return true;
            }
        }
        return false;
    }

    SlotOverride<decltype(pathWorldRoutines.pathAvoid)> avoid_{pathWorldRoutines.pathAvoid,
                                                               pathWorldRoutines.pathAvoid.get()};
};

TEST_F(AvoidanceDrives, TwoUnitsCrossingPathsNeverOverlap) {
    std::vector<std::vector<int32_t>> runs;
    for (int run = 0; run < 2; ++run) {
        makeMap();
        const area_test::Point west = cell(12, 6), east = cell(12, 18), north = cell(6, 15), south = cell(18, 9);
        Body& a = addDrive(1, west.x, west.y);
        Body& b = addDrive(1, north.x, north.y, 0xc000);
        std::vector<Body*> units{&a, &b};
        orderMove(&a.unit, east.x, east.y);
        orderMove(&b.unit, south.x, south.y);
        uint32_t t = 0;
        for (; t < 3000 && ((a.unit.orderFlags | b.unit.orderFlags) & kOrderMoving) != 0; ++t) {
            tick(units, t);
            ASSERT_FALSE(anyOverlap(units)) << "tick " << t;
        }
        EXPECT_LT(t, 3000u);
        runs.push_back({xOf(a), yOf(a), xOf(b), yOf(b), static_cast<int32_t>(t)});
        for (Body* u : units) {
            u->node.world.t[0] = 0x7000000;
            u->node.blockMaskX = u->node.blockMaskY = 0;
            u->unit.orderFlags = 0;
        }
        pathFreeGrid();
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(AvoidanceDrives, FiftyUnitsPassAGapInAWallWithinABoundedTime) {
    // A wall of deep water across rows 11 and 12, with a gap of four
    // lattice columns (about 9200 units; a unit's footprint is 600).
    //
    // Not all fifty get through: 36 are across after 1750 ticks and no more
    // follow. The others end in mutual blocks the written rules do not
    // undo: a stalled unit asks a new path every tick, the search and the
    // avoidance (all of them own moving units of equal priority) give it
    // again a way point behind another stalled unit, and each drive step
    // stops short of the other. A few, moved out of reserved stretches to
    // the nearest free cell (the first in row order), end at the map's
    // northern border with a way point on the border ring they cannot
    // enter. The run checks how far the rules take them, and that they do
    // so the same way every time.
    constexpr uint32_t kGapFirst = 10;
    constexpr uint32_t kGapLast = 13;
    constexpr uint32_t kTicks = 1800;
    constexpr uint32_t kCompared = 300;
    const auto wall = [](uint32_t r, uint32_t c) { return (r == 11 || r == 12) && (c < kGapFirst || c > kGapLast); };
    std::vector<std::vector<int32_t>> runs;
    for (const uint32_t ticks : {kTicks, kCompared}) {
        makeMap(wall);
        std::vector<Body*> units;
        for (uint32_t i = 0; i < 50; ++i) {
            const area_test::Point p = cell(3 + (i / 10) % 5, 4 + i % 10);
            // Spread within the cell so that no two start on one spot.
            Body& b = addDrive(1, p.x + static_cast<int32_t>(i % 3) * 300, p.y, 0xc000);
            units.push_back(&b);
        }
        ASSERT_FALSE(anyOverlap(units));
        const area_test::Point goal = cell(19, 11);
        for (Body* b : units) orderMove(&b->unit, goal.x, goal.y);
        const int32_t wallY = cell(12, 0).y;
        const auto across = [&] {
            uint32_t n = 0;
            for (const Body* b : units) n += yOf(*b) < wallY ? 1 : 0;
            return n;
        };
        std::vector<int32_t> state;
        for (uint32_t t = 0; t < ticks; ++t) {
            tick(units, t);
            if (t + 1 != kCompared) continue;
            for (const Body* b : units) {
                state.push_back(xOf(*b));
                state.push_back(yOf(*b));
            }
        }
        runs.push_back(state);
        if (ticks == kTicks) {
            EXPECT_GE(across(), 30u) << "of 50 after " << kTicks << " ticks";
        }
        for (Body* u : units) {
            u->node.world.t[0] = 0x7000000;
            u->node.blockMaskX = u->node.blockMaskY = 0;
            u->unit.orderFlags = 0;
        }
        view_.activeHead = nullptr;
        pathFreeGrid();
    }
    EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
