// The world digest: equal for equal worlds, moved by every change of the
// simulation, and blind to what only the local machine keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine3d/lights.h"
#include "host/trace.h"
#include "platform/map_record.h"
#include "platform/random.h"
#include "world/area_map.h"
#include "world/fog_of_war.h"
#include "world/game_clock.h"
#include "world/think_fixture.h"
#include "world/world_digest.h"

namespace {

using namespace think_test;

// Builds a small world with one unit, changes one thing in it and compares worldDigest before and
// after. The unit stands in the middle cell of a 12 by 12 map, so a change to that cell and a
// change to the unit concern the same place. The view refers to the map held in map_, so whenever
// map_ is replaced, view.map has to be taken from it again. The remaining tests cover the trace
// line and a digest without a view.
class WorldDigest : public Tank {
protected:
    void SetUp() override {
        // The map is in the view before the base sets up and before the unit is created, so the
        // unit is placed on a map from the start.
        map_ = area_test::makeMap(12, 12);
        view.map = area_test::recordOf(map_);
        Tank::SetUp();
        const area_test::Point at = area_test::at(6, 6);
        unit_ = create(1, at.x, at.y);
        ASSERT_NE(unit_, nullptr);
    }
    void TearDown() override {
        // The base takes its world down while the map is still there; only then does the view let
        // go of it.
        Tank::TearDown();
        view.map = nullptr;
    }
    MapCell middle() { return area_test::viewOf(map_).cell(6, 6); }

    Bytes map_;
    UnitRecord* unit_ = nullptr;
};

struct DigestCase {
    const char* name;
    // True means that the digest must change, false that it must stay exactly the same.
    bool moves;  // a change of the simulation
    std::function<void(ViewRecord&, UnitRecord*, MapCell)> apply;
};

TEST_F(WorldDigest, SimulationChangesMoveItAndWhatTheMachineKeepsDoesNot) {
    const DigestCase cases[] = {
        {"hit points", true, [](ViewRecord&, UnitRecord* u, MapCell) { u->lead->hitPoints -= 1; }},
        {"position", true, [](ViewRecord&, UnitRecord* u, MapCell) { u->node->world.t[0] += 1; }},
        {"retarget timer", true, [](ViewRecord&, UnitRecord* u, MapCell) { u->retargetTimer = 7; }},
        {"stock", true, [](ViewRecord&, UnitRecord*, MapCell) { playerWorld.records[2].stockB += 16; }},
        {"in sight", true, [](ViewRecord&, UnitRecord*, MapCell c) { c.bytes()[kCellVisibility + 3] |= 1; }},
        {"ground", true, [](ViewRecord&, UnitRecord*, MapCell c) { c.setGroundHeight(c.groundHeight() - 50); }},
        {"tick", true, [](ViewRecord&, UnitRecord*, MapCell) { ++simClock.TickCount; }},
        {"shared random draw", true, [](ViewRecord&, UnitRecord*, MapCell) { (void)randNextShared(); }},
        {"main random draw", false, [](ViewRecord&, UnitRecord*, MapCell) { (void)randNextMain(); }},
        {"node colour", false, [](ViewRecord&, UnitRecord* u, MapCell) { u->node->colour ^= 0x00ff00ffu; }},
        {"node sight flags", false,
         [](ViewRecord&, UnitRecord* u, MapCell) { u->node->flags ^= kNodeInSight | kNodeKnown | kNodeFading; }},
        {"drawn and changed", false,
         [](ViewRecord&, UnitRecord* u, MapCell) { u->node->flags ^= kNodeDrawn | kNodeChanged; }},
        {"seen without sight", false,
         [](ViewRecord&, UnitRecord*, MapCell c) { c.bytes()[kCellVisibility + 1] |= kSightSeenWithout; }},
        {"build area tint", false, [](ViewRecord&, UnitRecord*, MapCell c) { c.setWord(kCellTint, 0x800); }},
        {"player colour", false, [](ViewRecord&, UnitRecord*, MapCell) { playerWorld.records[7].colour += 5; }},
        {"light slot the node holds", false,
         [](ViewRecord&, UnitRecord* u, MapCell) {
             // Another machine's interface tick has not yet freed the slot
             // of an earlier light: the node takes the next one.
             (void)lightAdd(1, 2, 3, 0xffffff, 256, 0);
             // The first light takes the slot the node would otherwise get, so the node ends up
             // with a different slot number. That number must not count.
             u->node->light = lightAdd(1, 2, 3, 0xffffff, 256, 0);
         }},
        {"game clock", false, [](ViewRecord&, UnitRecord*, MapCell) { simClock.gameClock += 80; }},
        {"local player's view of the unit", false,
         [](ViewRecord& v, UnitRecord* u, MapCell) {
             v.localPlayerIndex = 4;
             unitUpdateCell(u, &v);
         }},
    };
    for (const DigestCase& c : cases) {
        // The same world again, from scratch: the digest is a function of
        // the world alone.
        unitDestroy(unit_, &view);
        // The old unit is destroyed before its map is replaced. Clock, random seed, players and
        // lights are then reset too, as a change left over from one case would be part of the next
        // one's starting world.
        map_ = area_test::makeMap(12, 12);
        view.map = area_test::recordOf(map_);
        view.localPlayerIndex = 0;
        playerWorld = PlayerWorld{};
        lightClearAll();
        simClock.TickCount = 1;
        randSeed(77);
        const area_test::Point at = area_test::at(6, 6);
        unit_ = create(1, at.x, at.y);
        ASSERT_NE(unit_, nullptr);
        const uint64_t before = worldDigest(&view);
        // A second call must give the same value, so computing the digest may not alter anything
        // it covers, such as the shared random state.
        EXPECT_EQ(worldDigest(&view), before) << c.name;
        c.apply(view, unit_, middle());
        // One comparison serves both kinds of case: it fails when a simulation change goes
        // unnoticed and when a local change is noticed.
        EXPECT_EQ(worldDigest(&view) != before, c.moves) << c.name;
    }
}

TEST_F(WorldDigest, TheTraceLineNamesTheTickAndTheDigest) {
    // The tick is written in decimal and the digest as 16 hex digits with leading zeros, so 5
    // becomes fifteen zeros and a 5.
    EXPECT_EQ(worldDigestLine(42, 0x0123456789abcdefull), "digest:42:0123456789abcdef");
    EXPECT_EQ(worldDigestLine(0, 5), "digest:0:0000000000000005");
    host::traceClear();
    simClock.TickCount = 9;
    const uint64_t digest = worldTraceDigest(&view);
    const std::vector<std::string> lines = host::traceLines();
    ASSERT_FALSE(lines.empty());
    // The tick comes from simClock, set to 9 above, and the returned digest is the one in the
    // line. Only the last line is compared, so other lines may precede it.
    EXPECT_EQ(lines.back(), worldDigestLine(9, digest));
}

TEST_F(WorldDigest, AWorldWithoutPoolsOrViewStillHasADigest) {
    const uint64_t withView = worldDigest(&view);
    // A null view is accepted and gives a repeatable value of its own, different from that of a
    // world with a view.
    EXPECT_NE(worldDigest(nullptr), withView);
    EXPECT_EQ(worldDigest(nullptr), worldDigest(nullptr));
}

}  // namespace
