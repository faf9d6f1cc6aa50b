// The unit row of the node kinds: thinking, the fog a unit reveals for its
// player and those sharing its sight, its visibility state, the placement
// tests, the build area and the technology check of unit types.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "engine3d/view_window.h"
#include "platform/map_record.h"
#include "world/area_map.h"
#include "world/fog_of_war.h"
#include "world/game_clock.h"
#include "world/think_fixture.h"
#include "world/unit_orders.h"

namespace {

using namespace think_test;

// The middle cell is 12, 12, and BuildArea places units at cells 6 and 17, so a smaller side must
// still hold those cells.
constexpr uint32_t kMapSide = 24;

// Puts a real map under the tank fixture and gives the players a known starting relation. The
// tests then write visibility bytes or relation words directly, call one unit routine and read
// back the cells or flags.
class UnitThink : public Tank {
protected:
    void SetUp() override {
        map_ = area_test::makeMap(kMapSide, kMapSide, [](uint32_t, uint32_t) {
            return MapCellSpec{.surfaceOffset = -1, .flags = 0x1000};
        });
        // The map is attached before the base set-up runs, so anything created there already finds
        // it. The record refers to map_, which therefore has to stay in place for the whole test.
        view.map = area_test::recordOf(map_);
        Tank::SetUp();
        for (uint32_t p = 0; p < kPlayerCount; ++p) {
            // Each player's word holds one four-bit relation per player, with player 0 in the
            // lowest bits. The rotation moves the f onto the player's own entry and leaves 1
            // toward all others: player 3 gets 0x1111f111.
            playerWorld.records[p].relations = std::rotl(0x1111111fu, static_cast<int>(4 * p));
        }
    }
    void TearDown() override {
        Tank::TearDown();
        // Detached only after the base teardown, which still runs with the map in the view.
        view.map = nullptr;
    }
    // Changes one direction only; what the other player holds toward this one stays as it was. The
    // relation must fit four bits, or it spills into the next player's entry.
    static void setRelation(uint32_t from, uint32_t to, uint32_t relation) {
        uint32_t& word = playerWorld.records[from].relations;
        // Clears the old entry before setting the new one, since or-ing alone would mix the two
        // values. Setting 8 from player 3 toward 5 turns 0x1111f111 into 0x1181f111.
        word = (word & ~(0xfu << (4 * to))) | relation << (4 * to);
    }
    MapRecordView map() { return area_test::viewOf(map_); }
    // The unit at the middle of the map.
    UnitRecord* createAtMiddle(uint32_t player) {
        // The same cell that middle() reads, so a test can create a unit here and check the cell
        // beneath it.
        const area_test::Point at = area_test::at(kMapSide / 2, kMapSide / 2);
        return create(player, at.x, at.y);
    }
    MapCell middle() { return map().cell(kMapSide / 2, kMapSide / 2); }
    // Needed between cases that share one map: marks left by an earlier unit would otherwise count
    // as seen by the next one.
    void clearVisibility() {
        for (uint32_t i = 0; i < kMapSide * kMapSide; ++i) {
            for (uint32_t p = 0; p < kPlayerCount; ++p) map().cell(i).bytes()[kCellVisibility + p] = 0;
        }
    }

    Bytes map_;
};

// One relation set-up with the expected marks. The relation is what the owner holds toward player
// 5, not the reverse.
struct RevealCase {
    const char* name;
    uint32_t owner;
    uint32_t relationTowardFive;
    uint32_t localPlayer;
    bool fiveSees;
    bool seenWithoutSight;  // bit 1 in the owner's byte
};

TEST_F(UnitThink, AUnitMarksWhatItSeesForItsOwnerAndTheFullyAlliedButNeverForPlayerZero) {
    // Relations 8 and 11 share sight with player 5, 4 and 0 do not. The extra bit in the owner's
    // byte depends on who is watching: the same pact gives it when the local player is the owner,
    // 3, but not when it is 5.
    const RevealCase cases[] = {
        {"full alliance, five watching", 3, 8, 5, true, true},
        {"union", 3, 11, 5, true, true},
        {"pact only, five watching", 3, 4, 5, false, false},
        {"pact only, three watching", 3, 4, 3, false, true},
        {"hostile, nobody sharing", 3, 0, 1, false, false},
    };
    for (const RevealCase& c : cases) {
        // Starts each case from the default relations, so nothing set for the previous case
        // carries over.
        for (uint32_t p = 0; p < kPlayerCount; ++p) {
            playerWorld.records[p].relations = std::rotl(0x1111111fu, static_cast<int>(4 * p));
        }
        setRelation(c.owner, 5, c.relationTowardFive);
        view.localPlayerIndex = c.localPlayer;
        UnitRecord* unit = createAtMiddle(c.owner);
        ASSERT_NE(unit, nullptr);
        const uint8_t mark = static_cast<uint8_t>(unit->sightMark);
        // With a zero mark, a cell that was seen would look the same as one that was not, and the
        // comparisons below would prove nothing.
        ASSERT_NE(mark, 0);
        unitRevealFog(&view, unit->node);
        const MapCell cell = middle();
        // The extra bit is masked out here because it varies by case. It is looked for over the
        // whole map below, as it need not fall on the middle cell.
        EXPECT_EQ(cell.visibility(c.owner) & ~kSightSeenWithout, mark) << c.name;
        bool seenWithout = false;
        for (uint32_t i = 0; i < kMapSide * kMapSide; ++i) {
            seenWithout = seenWithout || (map().cell(i).visibility(c.owner) & kSightSeenWithout) != 0;
        }
        EXPECT_EQ(seenWithout, c.seenWithoutSight) << c.name;
        // Compared without a mask: player 5 gets the plain mark, without the extra bit the owner's
        // byte may carry.
        EXPECT_EQ(cell.visibility(5), c.fiveSees ? mark : 0) << c.name;
        EXPECT_EQ(cell.visibility(0), 0) << c.name;
        // Players 0 and 5 have their own checks above, and 3 owns the unit in each case listed.
        // The test against the owner matters once a case uses another one.
        for (uint32_t p : {1u, 2u, 4u, 6u, 7u}) {
            if (p != c.owner) {
                EXPECT_EQ(cell.visibility(p), 0) << c.name << " player " << p;
            }
        }
        unitDestroy(unit, &view);
        clearVisibility();
    }
}

TEST_F(UnitThink, AUnitOfPlayerZeroRevealsNothing) {
    // Makes the owner the local player as well, the set-up in which player 3's unit also leaves
    // the extra bit. Even then no byte of any cell may change.
    view.localPlayerIndex = 0;
    UnitRecord* unit = createAtMiddle(0);
    unitRevealFog(&view, unit->node);
    for (uint32_t i = 0; i < kMapSide * kMapSide; ++i) {
        for (uint32_t p = 0; p < kPlayerCount; ++p) ASSERT_EQ(map().cell(i).visibility(p), 0);
    }
}

TEST_F(UnitThink, AHeldUnitIsReleasedInTheFirstTickAfterItsDockLinkIsCleared) {
    // The drive would end the link itself once the two stand apart.
    using ThinkSlot = std::remove_reference_t<decltype(objectClassMethods.clsThink[1])>;
    SlotOverride<ThinkSlot> still{objectClassMethods.clsThink[1], clsNoAction};
    UnitRecord* unit = create(0);
    UnitRecord* producer = create(0, 9000, -9000);
    unit->orderFlags |= kOrderHeld;
    // The link alone keeps the unit held: the first think leaves the flag set while it points to
    // the producer's lead, and the second drops it once the link is null.
    unit->lead->dockLink = producer->lead;
    unitThink(&view, unit->node);
    EXPECT_NE(unit->orderFlags & kOrderHeld, 0u);
    unit->lead->dockLink = nullptr;
    unitThink(&view, unit->node);
    EXPECT_EQ(unit->orderFlags & kOrderHeld, 0u);
}

TEST_F(UnitThink, TheRetargetTimerEndsTheAutomaticChoiceAndThePathRetryCountsDown) {
    UnitRecord* unit = create(0);
    // The choice ends when the timer falls below zero, not when it reaches it. From 1, the first
    // think gives 0 and keeps the attack mode; the second gives -1 and strips both automatic bits,
    // leaving kAttackUnit.
    unit->retargetTimer = 1;
    unit->attackMode = kAttackUnit | kAttackAuto | kAttackAutoChosen;
    // Goes 2, 1, 0 and then stays at 0, which the third think confirms.
    unit->pathRetry = 2;
    unitThink(&view, unit->node);
    EXPECT_EQ(unit->retargetTimer, 0);
    EXPECT_EQ(unit->attackMode, kAttackUnit | kAttackAuto | kAttackAutoChosen);
    EXPECT_EQ(unit->pathRetry, 1);
    unitThink(&view, unit->node);
    EXPECT_EQ(unit->retargetTimer, -1);
    EXPECT_EQ(unit->attackMode, kAttackUnit);
    EXPECT_EQ(unit->pathRetry, 0);
    unitThink(&view, unit->node);
    EXPECT_EQ(unit->pathRetry, 0);
}

TEST_F(UnitThink, TheThinkRoutineRunsTheTreeWalk) {
    UnitRecord* unit = create(0);
    // Only the lead is marked destroyed. Finding the flag on the gun afterwards shows that the
    // routine reached through the kind table carried it down the part tree.
    unit->lead->flags |= kObjDestroyed;
    nodeDispatch(nodeKindMethods.think, &view, unit->node);
    EXPECT_NE(gunOf(unit)->flags & kObjDestroyed, 0u);
}

TEST_F(UnitThink, TheSimulationTickReachesEveryUnitsThinkRoutine) {
    UnitRecord* first = create(0);
    UnitRecord* second = create(0, 9000, -9000);
    // The path retry counter serves as a probe: it drops by one per think, so 5 to 4 and 3 to 2
    // show that each unit thought exactly once.
    first->pathRetry = 5;
    second->pathRetry = 3;
    LockWord lock = 0;
    // The session is put back after the run, because the temporary one points to a lock that lives
    // only in this test.
    const TickSession kept = tickSession;
    tickSession = TickSession{.gameLock = &lock, .view = &view};
    // With countdown and balance both at zero, the call to tickRun performs a single tick.
    simClock.tickCountdown = 0;
    simClock.tickFrameBalance = 0;
    tickRun();
    tickSession = kept;
    EXPECT_EQ(first->pathRetry, 4);
    EXPECT_EQ(second->pathRetry, 2);
}

TEST_F(UnitThink, TheVisibilityStateFollowsTheLocalPlayersCellsAndARecycledLeadFades) {
    view.localPlayerIndex = 2;
    UnitRecord* unit = createAtMiddle(1);
    MapCell cell = map().cell(kMapSide / 2, kMapSide / 2);
    // Written straight into player 2's byte, so the result depends on the cell alone and not on
    // any unit revealing it.
    cell.bytes()[kCellVisibility + 2] = kSightInSight;
    unitUpdateVisibility(&view, unit->node);
    EXPECT_EQ(unit->node->flags & (kNodeInSight | kNodeKnown | kNodeFading), kNodeInSight);
    // seenBy holds two bits per player, with the in-sight one at 2 * player + 1: bit 5 for player
    // 2, bit 3 for player 1.
    EXPECT_NE(unit->seenBy & (1u << 5), 0u) << "player 2 sees it";
    // Explored only: the player that saw it knows it (drawn grey).
    cell.bytes()[kCellVisibility + 2] = kSightExplored;
    // Set only after the unit has been in sight once, since the fade and the remembered knowledge
    // both build on that earlier sighting.
    unit->lead->flags |= kObjRecycled;
    unitUpdateCell(unit, &view);
    EXPECT_EQ(unit->node->flags & kNodeInSight, 0u);
    EXPECT_NE(unit->node->flags & kNodeFading, 0u);
    // The mask covers both of player 2's bits, 4 and 5, so either one is enough.
    EXPECT_NE(unit->knownBy & (3u << 4), 0u) << "player 2 keeps knowing what it saw";
}

TEST_F(UnitThink, WhatOnlyAnotherPlayerSeesIsNotShownToTheLocalPlayer) {
    view.localPlayerIndex = 4;
    UnitRecord* unit = createAtMiddle(1);
    MapCell cell = map().cell(kMapSide / 2, kMapSide / 2);
    // Only the owner's byte is set; player 4, who is watching, has nothing in this cell. seenBy
    // must still record player 1 while the node flags, which serve the local player, stay clear.
    cell.bytes()[kCellVisibility + 1] = kSightInSight;
    unitUpdateCell(unit, &view);
    EXPECT_EQ(unit->node->flags & (kNodeInSight | kNodeKnown), 0u);
    EXPECT_NE(unit->seenBy & (1u << 3), 0u);
}

// The placement tests ask the class; this one records the spots it is asked
// about and allows only one.
using PlacementSlot = std::remove_reference_t<decltype(objectClassMethods.clsCheckPlacement[1])>;

// The state is static because the method slot takes a plain function. It outlives a test, so each
// test clears the list and sets the allowed spot before asking.
struct PlacementProbe {
    static inline std::vector<std::pair<int32_t, int32_t>> tried;
    static inline std::pair<int32_t, int32_t> allowed{};
    static std::optional<int32_t> test(ViewRecord*, uint32_t, const ObjectType*, int32_t x, int32_t y, int32_t,
                                       Angle16, int32_t margin, uint32_t) {
        EXPECT_EQ(margin, 0);
        tried.emplace_back(x, y);
        // Zero counts as permission, and only an empty optional refuses. Callers must test for a
        // value, not for a non-zero number.
        if (std::pair{x, y} == allowed) return 0;
        return std::nullopt;
    }
};

TEST_F(UnitThink, FindPlacementTriesThePointThenTheRoundedSpotAndItsThreeNeighboursInOrder) {
    SlotOverride<PlacementSlot> probe{objectClassMethods.clsCheckPlacement[1],
                                                                           PlacementProbe::test};
    const int32_t x = 10100;
    const int32_t y = -10100;
    // The rounded spot is the low corner on both axes, and the others lie 576 further along x,
    // then along both, then along y. Together they enclose the point: 10100 lies between 9984 and
    // 10560, -10100 between -10240 and -9664.
    const std::vector<std::pair<int32_t, int32_t>> spots{
        {10100, -10100}, {9984, -10240}, {10560, -10240}, {10560, -9664}, {9984, -9664}};
    // The allowed spot: each of the five, or none.
    for (size_t allowed = 0; allowed <= spots.size(); ++allowed) {
        PlacementProbe::tried.clear();
        PlacementProbe::allowed = allowed < spots.size() ? spots[allowed] : std::pair{0, 0};
        const PlacementSpot spot = unitFindPlacement(&view, 1, kTank, x, y, 0, 0);
        // The search stops at the first permitted spot: index 2 means three spots asked, while 5
        // is capped at all five.
        const size_t triedCount = std::min(allowed + 1, spots.size());
        EXPECT_EQ(PlacementProbe::tried, std::vector(spots.begin(), spots.begin() + triedCount)) << allowed;
        EXPECT_EQ(spot.allowed, allowed < spots.size()) << allowed;
        // When all spots are refused, the original point comes back unrounded, with allowed false.
        const std::pair<int32_t, int32_t> result = allowed < spots.size() ? spots[allowed] : spots[0];
        EXPECT_EQ(std::pair(spot.x, spot.y), result) << allowed;
    }
}

TEST_F(UnitThink, APlacementOffTheMapOrOfAnUnknownTypeIsRefused) {
    SlotOverride<PlacementSlot> probe{objectClassMethods.clsCheckPlacement[1],
                                                                           PlacementProbe::test};
    PlacementProbe::tried.clear();
    // The probe would permit exactly this point, so the refusal has to come from the map check,
    // before the class is asked. The empty list confirms it.
    PlacementProbe::allowed = {-900000, 900000};
    const Result<std::optional<int32_t>> off = unitCheckPlacement(&view, 1, kTank, -900000, 900000, 0, 0, 0);
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(off->has_value());
    EXPECT_TRUE(PlacementProbe::tried.empty());
    // An unknown type is an error of the outer result, whereas a refused place is a successful
    // result holding an empty optional.
    const Result<std::optional<int32_t>> unknown = unitCheckPlacement(&view, 1, 999, 10000, -10000, 0, 0, 0);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), kErrUnitTypeUnknown);
}

// Adds object type 30 and unit type 60, whose single part names 30 as its only variant. That link
// leads from the unit type to the words set here.
class BuildArea : public UnitThink {
protected:
    void SetUp() override {
        hullWords = {{0x19c, 0x900}};
        ObjectTypeSpec mine{.id = 30, .objectClass = 14, .nodes = {ModelNode{.name = "gun"}}};
        mine.words = {{0xc0, 1}, {0x1a8, 0x480}};
        extraTypes = {mine};
        extraUnits = {UnitTypeSpec{.id = 60, .flags = 1, .parts = {PartSpec{.variants = {30}}}}};
        // Runs last, because the base set-up builds the types from the lists filled above.
        UnitThink::SetUp();
    }
};

TEST_F(BuildArea, TheLocalPlayersBuildRadiiAreTintedWithTheExtractorsResource) {
    view.localPlayerIndex = 1;
    const area_test::Point own = area_test::at(6, 6);
    const area_test::Point other = area_test::at(17, 17);
    ASSERT_NE(create(1, own.x, own.y), nullptr);
    ASSERT_NE(create(2, other.x, other.y), nullptr);
    const Result<UnitType*> mine = unitTypeById(60);
    ASSERT_TRUE(mine.has_value());
    unitShowBuildArea(&view, *mine);
    // The tint is 0x800 << 1 = 0x1000. The neighbouring cell carries it too, so the area reaches
    // past the unit's own cell.
    EXPECT_EQ(map().cell(6, 6).word(kCellTint), 0x1000u) << "0x800 shifted by resource kind 1";
    EXPECT_EQ(map().cell(7, 6).word(kCellTint), 0x1000u);
    EXPECT_EQ(map().cell(17, 17).word(kCellTint), 0u) << "another player's unit";
    unitShowBuildArea(&view, nullptr);
}

TEST_F(UnitThink, ATypeIsAvailableWhenEveryPartsFirstVariantIsKnown) {
    objTypeFind(kTurret)->requiredTech = 5;
    // Technologies are stored 32 to a word: 5 is bit 5 of the first word, and 40 = 32 + 8 is bit 8
    // of the second. Knowing 5 alone must still leave the type unavailable.
    objTypeFind(kGun)->requiredTech = 40;
    const Result<UnitType*> tank = unitTypeById(kTank);
    ASSERT_TRUE(tank.has_value());
    PlayerRecord& r = playerWorld.records[2];
    r.techs[0] = 1u;  // technology 0
    EXPECT_FALSE(unitTypeAvailableTo(*tank, 2));
    r.techs[0] |= 1u << 5;
    EXPECT_FALSE(unitTypeAvailableTo(*tank, 2));
    r.techs[1] |= 1u << 8;
    EXPECT_TRUE(unitTypeAvailableTo(*tank, 2));
    EXPECT_TRUE(unitTypeRoutines.unitTypeAvailableTo(*tank, 2)) << "installed for the registry";
    // A null type gives a plain false.
    EXPECT_FALSE(unitTypeAvailableTo(nullptr, 2));
}

}  // namespace
