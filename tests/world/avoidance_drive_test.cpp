// Local avoidance with the drives on a built map: two units whose paths
// cross never overlap, and fifty units of one owner ordered through a gap
// in a wall all reach the far side in a bounded number of ticks. Both runs
// are repeated and must come out the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/slot_override.h"
#include "world/drive_world.h"
#include "world/local_avoidance.h"
#include "world/path_grid.h"
#include "world/speed_control.h"
#include "world/unit_orders.h"
#include "world/world_digest.h"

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
    // drive steps and its unit's path retry counts down, and every eighth
    // tick the grid's footprints are marked anew.
    void tick(std::vector<Body*>& units, uint32_t t) {
        for (Body* b : units) {
            think(*b);
            if (b->unit.pathRetry > 0) --b->unit.pathRetry;
        }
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
    // lattice columns (about 9200 units; a unit's footprint is 600). All
    // fifty go through it: none ends in a block that lasts, neither two
    // units that came to overlap nor one sent to the map's border ring.
    // The second run, with every unit at another address, must come out
    // the same to the tick and to the world's digest.
    constexpr uint32_t kGapFirst = 10;
    constexpr uint32_t kGapLast = 13;
    constexpr uint32_t kTickLimit = 3600;  // three minutes of play
    const auto wall = [](uint32_t r, uint32_t c) { return (r == 11 || r == 12) && (c < kGapFirst || c > kGapLast); };
    std::vector<std::vector<uint64_t>> runs;
    for (int run = 0; run < 2; ++run) {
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
        uint32_t t = 0;
        for (; t < kTickLimit && across() < units.size(); ++t) {
            tick(units, t);
            ASSERT_FALSE(anyOverlap(units)) << "tick " << t;
        }
        EXPECT_EQ(across(), units.size()) << "after " << t << " ticks";
        std::vector<uint64_t> state{t, worldDigest(&view_)};
        for (const Body* b : units) {
            state.push_back(static_cast<uint32_t>(xOf(*b)));
            state.push_back(static_cast<uint32_t>(yOf(*b)));
        }
        runs.push_back(state);
        for (Body* u : units) {
            u->node.world.t[0] = 0x7000000;
            u->node.blockMaskX = u->node.blockMaskY = 0;
            u->unit.orderFlags = 0;
        }
        view_.activeHead = nullptr;
        pathFreeGrid();
    }
    EXPECT_EQ(runs[0], runs[1]);
    char digest[20];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(runs[0][1]));
    RecordProperty("ticks", static_cast<int>(runs[0][0]));
    RecordProperty("digest", digest);
}

}  // namespace
