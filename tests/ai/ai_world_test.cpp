// The opponent's steps on small hand-built worlds: what the classification
// lists and the map scan find, capitulation, the unit loop's wait counter,
// the attack group and its strength, and the store-chain probe, which must
// leave the world byte for byte as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "ai/ai_level.h"
#include "ai/ai_lists.h"
#include "ai/ai_military.h"
#include "ai/ai_placement.h"
#include "ai/ai_schedule.h"
#include "ai/ai_wishes.h"
#include "ai/ai_test_support.h"
#include "platform/map_record.h"
#include "platform/random.h"
#include "session/command_handlers.h"
#include "session/game_command.h"
#include "world/game_clock.h"
#include "world/world_digest.h"
#include "support/map_builder.h"
#include "world/building_classes.h"
#include "world/class_methods.h"
#include "world/object_pool.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_fixture.h"

namespace {

using ai_test::AiScratch;
using types::ModelNode;
using types::ObjectTypeSpec;
using types::PartSpec;
using types::UnitTypeSpec;

// Cells are numbered row * kMapSide + column, so row 5, column 6 is cell 86. Tests below name
// cells by this number when they check sites.
constexpr uint32_t kMapSide = 16;
constexpr uint32_t kKnownRows = 9;  // rows 0..8 known to player 1
// Unit types and object types are numbered apart: the tank is unit type 10 and its one part is
// object type 10, and neither number depends on the other.
constexpr uint32_t kTankType = 10;
constexpr uint32_t kHullObject = 10;
constexpr uint32_t kStoreObject = 20;
constexpr uint32_t kTowerObject = 21;
constexpr uint32_t kBuilderObject = 22;
constexpr uint32_t kBuilderType = 50;
constexpr uint32_t kAirfieldObject = 23;
constexpr uint32_t kAirfieldType = 304;
constexpr uint32_t kAircraftType = 240;
// SetUp writes this number into word 0xc4 of the airfield's object type, and the airfield test
// compares the held count with it, so both must use the same constant.
constexpr int32_t kAirfieldSlotsHeld = 2;

// Every object reports this pair as its health while the fixture lives. It is a global that
// outlives the fixture, so a test that lowers it has to put 4096 back for the tests after it.
std::array<int32_t, 2> health = {4096, 4096};
std::array<int32_t, 2> fixedHealth(const ObjectRecord*) { return health; }
// The returned optional holds the number 0, which is still a value: has_value() is true, and the
// placement counts as allowed. A refusal would be an empty optional.
std::optional<int32_t> allowAll(ViewRecord*, uint32_t, const ObjectType*, int32_t, int32_t, int32_t, Angle16, int32_t,
                                uint32_t) {
    return 0;
}

// The fixture builds one world for each test: three playing players, a handful of types and a
// half-known map. Tests place units with make, run aiClassify to fill the lists in scratch_, and
// only then call the step they examine, since the steps work from those lists and not from the
// units directly.
class AiWorld : public world_test::World {
protected:
    // The order matters: object types are loaded before the unit types whose parts name them, and
    // the map is in view before the path grid is allocated and its terrain built from it. One test
    // also calls this a second time by hand, so it has to work again after TearDown.
    void SetUp() override {
        World::SetUp();
        playerWorld = PlayerWorld{};
        for (uint32_t p = 1; p <= 3; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        world_test::writeModel("box", 70, {});
        const ModelNode box{.name = "box"};
        ObjectTypeSpec hull{.id = kHullObject, .objectClass = 1, .nodes = {box}};
        // Each pair is a byte offset into the object type's record and the word stored there.
        hull.words = {{0x60, 500}, {0x18, 10}, {0x0c, 100}, {0x260, 1}, {0x264, 4}};
        ObjectTypeSpec store{.id = kStoreObject, .objectClass = 15, .nodes = {box}};
        store.words = {{0x60, 800}, {0x19c, 0x6000}};
        ObjectTypeSpec tower{.id = kTowerObject, .objectClass = 20, .nodes = {box}};
        tower.words = {{0x60, 300}};
        ObjectTypeSpec builder{.id = kBuilderObject, .objectClass = 18, .nodes = {box}};
        builder.words = {{0x60, 300}, {0x18, 10}, {0x0c, 100}, {0x260, 1}, {0x264, 4}};
        ObjectTypeSpec airfield{.id = kAirfieldObject, .objectClass = 22, .nodes = {box}};
        airfield.words = {{0x60, 900}, {0xc4, kAirfieldSlotsHeld}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({hull, store, tower, builder, airfield})).has_value());
        UnitTypeSpec tank{.id = kTankType, .flags = 1, .parts = {PartSpec{.variants = {kHullObject}}}};
        tank.aiRatings[0] = 2;
        tank.aiRatings[2] = 3;
        // 330, 331 and 333 share one store object, so they differ only by unit type id. Their
        // object class is 15 in each case, and one override of that class's placement check covers
        // all three.
        const std::vector<UnitTypeSpec> units = {
            tank,
            {.id = 331, .flags = 1, .parts = {PartSpec{.variants = {kStoreObject}}}},
            {.id = 333, .flags = 1, .parts = {PartSpec{.variants = {kStoreObject}}}},
            {.id = 340, .flags = 1, .parts = {PartSpec{.variants = {kTowerObject}}}},
            {.id = kBuilderType, .flags = 1, .parts = {PartSpec{.variants = {kBuilderObject}}}},
            {.id = 330, .flags = 1, .parts = {PartSpec{.variants = {kStoreObject}}}},
            {.id = kAirfieldType, .flags = 0x11, .parts = {PartSpec{.variants = {kAirfieldObject}}}},
            {.id = kAircraftType, .flags = 0x09, .parts = {PartSpec{.variants = {kHullObject}}}},
        };
        ASSERT_TRUE(unitTypeLoad(types::buildArm(units)).has_value());

        // Rows 0 to 8 are known to player 1 alone; no other player gets a visibility value. The
        // two resource cells touch, (5,5) and (5,6), so that the scan has something to join into a
        // single deposit.
        map_ = buildMap(kMapSide, kMapSide, 0, [](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            if (r < kKnownRows) cell.visibility[1] = 0x81;
            if (r == 5 && (c == 5 || c == 6)) cell.flags |= kCellResourceA;
            return cell;
        });
        // The view points into the bytes of map_ and does not own them. map_ must therefore not be
        // resized or replaced while the view uses it.
        view.map = reinterpret_cast<MapRecord*>(map_.data());
        ASSERT_TRUE(pathAllocGrid(view.map).has_value());
        pathBuildTerrain(view.map);
        scratch_.param(0x80, 0x3000);   // guard-site spacing
        scratch_.param(0x140, 0x4000);  // deposit spacing
        scratch_.param(0x144, 0x20000);
    }
    // The grid and the map pointer go before the base class takes down the rest of the world.
    // scratch_ and the health override are members, so they last until the fixture itself is
    // destroyed, after this has run.
    void TearDown() override {
        pathFreeGrid();
        view.map = nullptr;
        unitTypeForgetAll();
        World::TearDown();
    }
    // Takes the row before the column; the world x needs both, the world y only the row. A failed
    // creation is recorded as a test failure and gives null, which the callers do not test for
    // except where they say so.
    UnitRecord* make(uint32_t type, uint32_t player, uint32_t row, uint32_t column) {
        Result<UnitRecord*> u =
            unitCreate(&view, type, player, mapCellWorldX(row, column), mapCellWorldY(row), 0, 0);
        EXPECT_TRUE(u.has_value());
        return u ? *u : nullptr;
    }
    Bytes map_;
    AiScratch scratch_;
    SlotOverride<decltype(unitRoutines.objHealth)> health_{unitRoutines.objHealth, fixedHealth};
};

TEST_F(AiWorld, ClassificationSortsOwnHostileAndIgnoredObjects) {
    UnitRecord* own = make(kTankType, 1, 4, 4);
    UnitRecord* store = make(331, 1, 4, 8);
    UnitRecord* seen = make(kTankType, 2, 6, 6);
    UnitRecord* known = make(kTankType, 2, 6, 7);
    UnitRecord* knownBuilding = make(331, 2, 6, 9);
    make(kTankType, 0, 6, 8);
    UnitRecord* friendUnit = make(kTankType, 3, 6, 10);
    // Player 1's two bits start at bit 2: 0b10 << 2 = 8 means seen now, and 0b01 << 2 = 4 means
    // known only.
    seen->seenBy = 0b10 << 2;
    known->seenBy = 0b01 << 2;
    knownBuilding->seenBy = 0b01 << 2;
    friendUnit->seenBy = 0b11 << 2;
    // Only class 15 counts as a building here, which makes the stores buildings and leaves the
    // tanks, of class 1, as units.
    SlotOverride<decltype(aiWorldRoutines.classIsBuilding)> buildings{aiWorldRoutines.classIsBuilding,
                                                                     [](uint32_t cls) { return cls == 15; }};
    // Bit 3 stands for player 3. The allied tank has both sight bits set, yet it must turn up in
    // none of the hostile lists checked below.
    playerWorld.records[1].allianceMask = 1u << 3;
    playerWorld.records[1].pending[0] = *unitTypeById(340);
    playerWorld.records[1].pendingCount = 1;
    playerWorld.records[1].productionQueue[0] = *unitTypeById(kTankType);
    playerWorld.records[1].queueCount = 1;

    aiClassify(1, &view);
    const AiLists& l = scratch_.lists();
    ASSERT_EQ(l.ownUnits.count, 2u);
    EXPECT_EQ(l.ownUnits.items[0].object, own->lead);
    // The second entry is the tank still in the production queue. It has a type but no object, so
    // code that walks ownUnits must expect null here.
    EXPECT_EQ(l.ownUnits.items[1].object, nullptr);
    ASSERT_EQ(l.ownBuildings.count, 2u);
    EXPECT_EQ(l.ownBuildings.items[0].object, store->lead);
    EXPECT_EQ(l.ownBuildings.items[1].typeId, 340u);
    EXPECT_EQ(l.pending.count, 1u);
    // Planned means pending, owned means standing. The pending 340 is planned but counts 0 as
    // built, while the standing 331 counts 1 and is not planned.
    EXPECT_TRUE(aiTypePlanned(340));
    EXPECT_FALSE(aiTypePlanned(331));
    EXPECT_TRUE(aiTypeOwnedOrPlanned(331));
    EXPECT_EQ(aiCountBuilt(331), 1u);
    EXPECT_EQ(aiCountBuilt(340), 0u);
    EXPECT_TRUE(aiUnitOwnedOrPlanned(kTankType));
    // Seen now: visible whatever it is; known only: a building stays
    // visible, a unit is one of the others. The lists follow the active
    // list, newest unit first.
    ASSERT_EQ(l.visibleHostiles.count, 2u);
    EXPECT_EQ(l.visibleHostiles.items[0].object, knownBuilding->lead);
    EXPECT_EQ(l.visibleHostiles.items[1].object, seen->lead);
    ASSERT_EQ(l.otherHostiles.count, 1u);
    EXPECT_EQ(l.otherHostiles.items[0].object, known->lead);
    EXPECT_EQ(l.attackTargets.count, 2u);
    // The mobile unit gives the only movement mask.
    EXPECT_EQ(l.moveMasks[0], 0x80000000u | 0x200u | 0x10000000u);
    EXPECT_EQ(l.moveMasks[1], kAiNoMoveMask);
    EXPECT_EQ(l.headquarters, nullptr);
}

TEST_F(AiWorld, APlayerWithoutMobileUnitsScansWithTheDefaultMask) {
    // A store cannot move, so it offers no mask of its own, and the first entry has to fall back
    // to the default.
    make(331, 1, 4, 8);
    aiClassify(1, &view);
    EXPECT_EQ(scratch_.lists().moveMasks[0], kAiDefaultMoveMask);
}

TEST_F(AiWorld, TheMapScanFindsGuardDepositAndBuildingSites) {
    make(331, 1, 4, 7);
    aiClassify(1, &view);
    const AiLists& l = scratch_.lists();
    // Guard sites lie on the edge of the explored rows, apart by the
    // spacing in at least one axis.
    ASSERT_GT(l.guardSites.count, 1u);
    // All sites share the y of row 8, so the spacing can only come from x. That is why each pair,
    // taken once with j < i, is tested on dx alone.
    for (uint32_t i = 0; i < l.guardSites.count; ++i) {
        EXPECT_EQ(l.guardSites.items[i].y, mapCellWorldY(kKnownRows - 1));
        for (uint32_t j = 0; j < i; ++j) {
            const int32_t dx = std::abs(l.guardSites.items[i].x - l.guardSites.items[j].x);
            EXPECT_GE(dx, 0x3000);
        }
    }
    // The two deposit cells are one deposit, on the cell nearer the store.
    ASSERT_EQ(l.depositSites.count, 1u);
    EXPECT_EQ(l.depositSites.items[0].producerType, 330u);
    // Cell 5 * 16 + 6 = 86 is one column from the store's column 7, while cell 85 is two away.
    EXPECT_EQ(l.depositSites.items[0].cell, 5u * kMapSide + 6u);
    // Sites next to a deposit are neither compact nor building sites; none
    // lies in an unexplored row.
    EXPECT_GT(l.buildingSites.count, 0u);
    // The three forbidden cells, 85, 87 and 70, lie left of, right of and above the deposit cell
    // 86.
    for (const uint32_t cell : l.compactSites.all()) {
        EXPECT_LT(cell / kMapSide, kKnownRows);
        EXPECT_NE(cell, 5u * kMapSide + 5u);
        EXPECT_NE(cell, 5u * kMapSide + 7u);
        EXPECT_NE(cell, 4u * kMapSide + 6u);
    }
}

TEST_F(AiWorld, CapitulationNeedsABaseOnceHad) {
    UnitRecord* tower = make(340, 1, 4, 4);
    UnitRecord* a = make(kTankType, 1, 4, 6);
    UnitRecord* b = make(kTankType, 1, 4, 8);
    // Arms a unit by hanging a part in slot 0, or disarms it when part is null. Count and slot
    // change together so that they never disagree. Both tanks below borrow the tower's lead object
    // as that part.
    auto arm = [](UnitRecord* u, ObjectRecord* part) {
        u->lead->attachmentCount = part != nullptr ? 1 : 0;
        u->lead->slots[0].child = part;
    };
    arm(a, tower->lead);
    aiClassify(1, &view);
    EXPECT_FALSE(aiHasBase());  // one tower and one armed unit
    aiCheckCapitulation(1);
    EXPECT_EQ(tower->lead->flags & kObjDestroyed, 0u) << "never had a base: left alone";

    // A second armed unit tips the balance: one tower with one armed unit was no base, one tower
    // with two is. The lists are filled again first, because aiHasBase is given no player and no
    // units to look at.
    arm(b, tower->lead);
    aiClassify(1, &view);
    EXPECT_TRUE(aiHasBase());
    aiCheckCapitulation(1);
    // The flag stays with the player record. It is what separates the first check, which spared
    // everything, from the last one below.
    EXPECT_EQ(playerWorld.records[1].aiBaseFlags & kAiHadBase, kAiHadBase);

    // The base is gone but the flag is set, so this check gives up the whole side, including the
    // tower, which was never changed.
    arm(a, nullptr);
    arm(b, nullptr);
    aiClassify(1, &view);
    aiCheckCapitulation(1);
    for (UnitRecord* u : {tower, a, b}) EXPECT_NE(u->lead->flags & kObjDestroyed, 0u);
}

TEST_F(AiWorld, BusyUnitsWaitTheirCounterAndIdleUnitsJoinTheGroup) {
    UnitRecord* busy = make(kTankType, 1, 4, 4);
    UnitRecord* idle = make(kTankType, 1, 4, 6);
    UnitRecord* held = make(kTankType, 1, 4, 8);
    make(kTankType, 2, 7, 7);  // another hostile, to attack
    scratch_.param(0x10c, 0x40000);
    scratch_.param(0x11c, 0x1000);
    busy->orderFlags = kOrderMoving;
    // The counter goes 3, 2, 1, 0 over the three steps, and the unit acts in the step that brings
    // it to 0. Hence the group counts 1, 1, 2: the idle tank from the start, the busy one in the
    // third step, the held one not at all.
    busy->aiCounter = 3;
    held->orderFlags = kOrderHeld;
    std::vector<uint32_t> joined;
    for (int step = 0; step < 3; ++step) {
        aiClassify(1, &view);
        aiControlUnits(1, &view);
        joined.push_back(aiAttackGroupCount());
    }
    EXPECT_EQ(joined, (std::vector<uint32_t>{1, 1, 2}));
    // The idle tank comes first since it was made later and the lists run from the newest unit. It
    // is still counted once after three steps.
    EXPECT_EQ(aiAttackGroupUnit(0), idle);
    EXPECT_EQ(aiAttackGroupUnit(1), busy);
    EXPECT_EQ(busy->aiCounter, 0);
}

TEST_F(AiWorld, TheGroupIsSentOnlyWhenStrongEnoughAndThenMarked) {
    std::vector<UnitRecord*> members;
    for (uint32_t c = 2; c < 5; ++c) members.push_back(make(kTankType, 1, 4, c));
    UnitRecord* victim = make(kTankType, 2, 7, 7);
    scratch_.param(0x10c, 0x40000);
    scratch_.param(0x11c, 0x1000);
    health = {1024, 4096};  // three quarters missing: 64 each, 192 together
    aiClassify(1, &view);
    aiControlUnits(1, &view);
    ASSERT_EQ(aiAttackGroupCount(), 3u);
    // The group is too weak, so nothing is marked and the members stay gathered for another try.
    aiSendAttackGroup();
    for (UnitRecord* u : members) EXPECT_EQ(u->aiGroupFlags & kAiSentWithGroup, 0u);

    health = {4096, 4096};
    // No classification or unit step runs in between, so the same three members are used and their
    // health must be read at the moment of sending, not when they joined.
    aiSendAttackGroup();
    for (UnitRecord* u : members) {
        EXPECT_EQ(u->aiTarget, victim);
        EXPECT_NE(u->aiGroupFlags & kAiSentWithGroup, 0u);
        EXPECT_NE(u->attackMode & kAttackAuto, 0u);
        EXPECT_EQ(u->aiCounter, kAiTaskSteps);
        EXPECT_EQ(u->retargetTimer, 0x20);
    }
    // Sent units stay out of the next group while on their way or in sight
    // of their target.
    constexpr uint32_t kSeenByPlayer1 = 2u << 2;
    victim->seenBy = kSeenByPlayer1;
    members[0]->orderFlags = kOrderMoving;
    members[0]->aiCounter = 0;  // acts in every step though busy
    members[1]->orderFlags = 0;
    members[2]->orderFlags = 0;
    aiClassify(1, &view);
    aiControlUnits(1, &view);
    EXPECT_EQ(aiAttackGroupCount(), 0u);
    // Stopped out of its sight, or with the target gone, a unit is through
    // with its group and joins the next one; the one still driving does not.
    victim->seenBy = 0;
    aiClassify(1, &view);
    aiControlUnits(1, &view);
    ASSERT_EQ(aiAttackGroupCount(), 2u);
    // Compared as sets, because the order in which the two join is not part of the rule.
    EXPECT_EQ((std::set<UnitRecord*>{aiAttackGroupUnit(0), aiAttackGroupUnit(1)}),
              (std::set<UnitRecord*>{members[1], members[2]}));
    EXPECT_NE(members[0]->aiGroupFlags & kAiSentWithGroup, 0u);
    // The test has not cleared this unit's moving order itself; losing the target is the change
    // that lets it join with the other two.
    members[0]->aiTarget = nullptr;  // forgotten when the target was destroyed
    aiClassify(1, &view);
    aiControlUnits(1, &view);
    EXPECT_EQ(aiAttackGroupCount(), 3u);
}

TEST_F(AiWorld, TheStoreChainProbeLeavesTheWorldAsItWas) {
    SlotOverride<Slot<std::optional<int32_t>(ViewRecord*, uint32_t, const ObjectType*, int32_t, int32_t, int32_t,
                                             Angle16, int32_t, uint32_t)>>
        allow{objectClassMethods.clsCheckPlacement[15], allowAll};
    make(331, 1, 4, 7);
    make(kTankType, 2, 7, 7);
    aiClassify(1, &view);
    ASSERT_GT(scratch_.lists().compactSites.count, 0u);
    // Copies whole tables, free entries included, so that a slot used for a moment and not fully
    // restored shows up too. Pointers are compared as plain addresses, which works because the
    // tables stay where they are between two snapshots.
    auto snapshot = [&] {
        std::vector<uint8_t> bytes;
        auto add = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        add(unitTable.units, sizeof(UnitRecord) * kUnitTableCount);
        add(objectPool.objects, sizeof(ObjectRecord) * kObjectPoolCount);
        add(view.nodeArray, sizeof(SceneNode) * view.nodeCount);
        add(&playerWorld.records, sizeof playerWorld.records);
        add(pathGrid.cells, sizeof(PathCell) * pathGrid.cellCount());
        add(map_.data(), map_.size());
        add(&view.activeHead, sizeof view.activeHead);
        return bytes;
    };
    // Row 14, column 14, which is cell 238: well outside the known rows and far from the store at
    // row 4, column 7.
    const uint32_t far = (kMapSide - 2) * kMapSide + 14;
    for (const int32_t reach : {1, 0x100000}) {  // never reached, reached at once
        scratch_.param(0x70, reach);
        const std::vector<uint8_t> before = snapshot();
        // With reach 1 the answer is no, with 0x100000 it is yes. Even a yes must leave nothing
        // built, as the snapshot after it shows.
        EXPECT_EQ(aiBuildAtSite(330, far, 1, &view), reach != 1);
        EXPECT_TRUE(snapshot() == before) << reach;
    }
}

TEST_F(AiWorld, TheSameSeedGivesTheSameWorldEverySixtyFourTicks) {
    scratch_.param(0x10c, 0x40000);
    scratch_.param(0x11c, 0x1000);
    scratch_.param(0x8c, 0x40000);
    scratch_.param(0x9c, 0x100);
    // Plays 1024 ticks from a fixed start and returns the digests taken on the way. It places its
    // units afresh and removes them at the end, so two calls can be compared.
    auto run = [&] {
        playerWorld = PlayerWorld{};
        for (uint32_t p = 1; p <= 3; ++p) {
            playerWorld.PlayerStates[p] = kPlayerPlaying;
            playerWorld.records[p].stockA = 5000;
        }
        for (uint32_t p = 1; p <= 3; ++p) {
            // The players' rows are 6, 10 and 14, with the store in column 4 and tanks in columns
            // 6 to 8. The value 0xaaaa is the pair 10 repeated eight times, so each tank is seen
            // now by all three players.
            make(331, p, 2 + 4 * p, 4);
            for (uint32_t c = 6; c < 9; ++c) make(kTankType, p, 2 + 4 * p, c)->seenBy = 0xaaaa;
        }
        randSeed(0x5eed);
        std::vector<uint64_t> digests;
        for (uint32_t tick = 0; tick < 1024; ++tick) {
            simClock.TickCount = tick;
            // Ticks 2, 6, 10 and so on give each player 256 steps, always in the order 1, 2, 3. A
            // digest follows at ticks 63, 127 up to 1023, 16 in all.
            if ((tick & 3) == 2) {
                for (uint32_t p = 1; p <= 3; ++p) aiTick(p, &view);
            }
            if ((tick & 63) == 63) digests.push_back(worldDigest(&view));
        }
        // The whole table is walked, as the steps may have added or removed units since the start.
        // An entry without a node is free and is skipped.
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            if (unitTable.units[i].node != nullptr) unitDestroy(&unitTable.units[i], &view);
        }
        // The clock is global, and units of the next run are made before its loop sets the tick,
        // so it has to start from 0 again.
        simClock.TickCount = 0;
        return digests;
    };
    const std::vector<uint64_t> first = run();
    // Types, map and path grid are rebuilt by hand for the second run. scratch_ is not, so the
    // parameters set at the top of the test still hold.
    TearDown();
    SetUp();
    EXPECT_EQ(run(), first);
    // The steps changed the world as they went.
    EXPECT_NE(first.front(), first.back());
}

TEST_F(AiWorld, TheSessionHandlersTakeTheOpponentsDirectCalls) {
    // cmdInstallHandlers may replace any entry of the global table, so all of them are kept and
    // put back at the end of the test.
    std::array<Slot<GameCommandHandler>::Routine, kGameCommandCount> kept{};
    for (uint32_t i = 0; i < kGameCommandCount; ++i) kept[i] = gameCommandHandlers[i].get();
    cmdInstallHandlers();
    make(331, 2, 4, 4);
    aiClassify(2, &view);
    // The second word is 0x1000a, with the tank's type id 10 in its low 16 bits.
    aiOrderWish({1u << 4, kTankType | 0x10000u}, 2);
    EXPECT_EQ(playerWorld.records[2].queueCount, 1u);
    EXPECT_NE(aiServedProducers() & 1u, 0u);
    cmdHandler(static_cast<uint32_t>(GameCommandNumber::cmdDiplomacyRequest))(-1, 2, 3, 0);
    // A relation has a direction: one request from 2 to 3 leaves the offer on 2's side and its
    // receipt on 3's.
    EXPECT_EQ(playerRelation(2, 3), kRelPactOffered);
    EXPECT_EQ(playerRelation(3, 2), kRelPactReceived);
    for (uint32_t i = 0; i < kGameCommandCount; ++i) gameCommandHandlers[i].set(kept[i]);
}

// An airfield makes aircraft only into free slots: while it has one it is a
// producer of the opponent's aircraft wish, with all held it is none (the
// order would wait in the queue for ever).
TEST_F(AiWorld, AnAirfieldWithEverySlotHeldIsNoProducerOfAircraft) {
    UnitRecord* airfield = make(kAirfieldType, 1, 4, 8);
    ASSERT_NE(airfield, nullptr);
    GameCommandHandler* kept = cmdHandler(static_cast<uint32_t>(GameCommandNumber::cmdOrderUnits));
    // Static, because the handler is a plain function pointer and the lambda therefore cannot
    // capture a local variable.
    static uint32_t ordered = 0;
    cmdSetHandler(GameCommandNumber::cmdOrderUnits, [](int32_t, uint32_t, uint32_t type, uint32_t) {
        ordered += type == kAircraftType ? 1 : 0;
    });
    // Plenty of stock, so that the price cannot be what stops the purchase.
    playerWorld.records[1].stockA = 100000;
    // Tries 0, 1 and 2 held slots. With 0 or 1 one order goes out and aiBuyWishes returns false;
    // with 2 there is no order and it returns true, its report of a wish left unfulfilled.
    for (const int32_t held : {0, kAirfieldSlotsHeld - 1, kAirfieldSlotsHeld}) {
        SCOPED_TRACE(held);
        ordered = 0;
        // Set before aiClassify, so that the lists and the purchase both see the new count.
        objClassWord(*airfield->lead, kAirfieldCount) = static_cast<uint32_t>(held);
        aiClassify(1, &view);
        aiClearWishes();
        aiAddWish(kAircraftType, 10, 1);
        EXPECT_EQ(aiBuyWishes(1), held >= kAirfieldSlotsHeld);
        EXPECT_EQ(ordered, held < kAirfieldSlotsHeld ? 1u : 0u);
    }
    cmdSetHandler(GameCommandNumber::cmdOrderUnits, kept);
}

using PlacementSlot = Slot<std::optional<int32_t>(ViewRecord*, uint32_t, const ObjectType*, int32_t, int32_t, int32_t,
                                                   Angle16, int32_t, uint32_t)>;

TEST_F(AiWorld, ThePendingBuildingsArePlacedOneAStepByTheirRules) {
    // Classes 15 and 20 are those of the stores and the tower. With both checks open, only the
    // rules for timing and choice of site decide what is placed.
    SlotOverride<PlacementSlot> stores{objectClassMethods.clsCheckPlacement[15], allowAll};
    SlotOverride<PlacementSlot> towers{objectClassMethods.clsCheckPlacement[20], allowAll};
    make(331, 1, 4, 7);
    PlayerRecord& r = playerWorld.records[1];
    r.pending[0] = *unitTypeById(340);
    r.pending[1] = *unitTypeById(331);
    r.pending[2] = *unitTypeById(331);
    r.pendingCount = 3;
    aiClassify(1, &view);
    // Kept now because the lists are filled again later, and compared with the number of draws.
    // The draw counter is set to 0 after classification so that only the placement step is
    // counted.
    const uint32_t sites = scratch_.lists().buildingSites.count;
    ASSERT_GT(sites, 0u);
    ai_test::draws = 0;
    // No attack alert: the tower waits; the first store is placed and the
    // step ends there.
    EXPECT_TRUE(aiPlaceBuildings(1, &view));
    EXPECT_EQ(ai_test::draws, sites) << "one number per building site";
    EXPECT_EQ(r.pendingCount, 2u);
    // The pending list goes from 340, 331, 331 to 340, 331: the placed store is taken out and the
    // rest close up, keeping their order.
    EXPECT_EQ(r.pending[0]->id, 340u);
    EXPECT_EQ(r.pending[1]->id, 331u);
    EXPECT_EQ(r.buildingsBuilt, 1);

    // With an alert the tower goes up on a compact site near it.
    make(kTankType, 2, 6, 7);
    r.alert1Countdown = 100;
    // The alert lies on the cell of the hostile tank just made, row 6, column 7.
    r.alert1Pos = {mapCellWorldX(6, 7), mapCellWorldY(6)};
    aiClassify(1, &view);
    EXPECT_TRUE(aiPlaceBuildings(1, &view));
    EXPECT_EQ(r.pendingCount, 1u);
    EXPECT_EQ(r.pending[0]->id, 331u);
    // While the alert runs ordinary buildings wait.
    aiClassify(1, &view);
    EXPECT_FALSE(aiPlaceBuildings(1, &view));
}

TEST_F(AiWorld, TheHeadquartersWaitsWhileAnExtractorIsPlanned) {
    SlotOverride<PlacementSlot> stores{objectClassMethods.clsCheckPlacement[15], allowAll};
    ObjectTypeSpec hq{.id = 30, .objectClass = 15, .nodes = {ModelNode{.name = "box"}}};
    // Loaded in addition to the types of SetUp. The object comes first, since the unit type's part
    // refers to object 30; its class 15 puts it under the open placement check above.
    ASSERT_TRUE(objTypeLoad(types::buildMdl({hq})).has_value());
    ASSERT_TRUE(
        unitTypeLoad(types::buildArm({{.id = 300, .flags = 1, .parts = {PartSpec{.variants = {30}}}}})).has_value());
    make(331, 1, 4, 7);
    PlayerRecord& r = playerWorld.records[1];
    // The headquarters stands first in the list on purpose: a step that simply took the first
    // entry would place it and fail the check on what remains.
    r.pending[0] = *unitTypeById(300);
    r.pending[1] = *unitTypeById(330);
    r.pendingCount = 2;
    aiClassify(1, &view);
    // The headquarters waits while the extractor is planned; the extractor
    // goes onto the deposit.
    EXPECT_TRUE(aiPlaceBuildings(1, &view));
    ASSERT_EQ(r.pendingCount, 1u);
    EXPECT_EQ(r.pending[0]->id, 300u);
    // The extractor has just been placed, but the count comes from the lists of the last
    // aiClassify and stays 0 until they are filled again.
    EXPECT_EQ(aiCountBuilt(330), 0u);
    aiClassify(1, &view);
    EXPECT_EQ(aiCountBuilt(330), 1u);
    EXPECT_TRUE(aiPlaceBuildings(1, &view));
    EXPECT_EQ(r.pendingCount, 0u);
}
TEST_F(AiWorld, AGuardSiteTakenInAStepLosesItsWeightForTheNextUnit) {
    scratch_.param(0x84, 0x100000);  // every guard site weighs by its distance to the store
    scratch_.param(0x94, 1);
    make(331, 1, 4, 7);
    UnitRecord* first = make(kTankType, 1, 3, 6);
    UnitRecord* second = make(kTankType, 1, 3, 8);
    aiClassify(1, &view);
    const AiLists& l = scratch_.lists();
    ASSERT_GE(l.guardSites.count, 2u);
    // A weight of 0 is how a taken site is recognised below, so none may start out with it.
    for (const AiGuardSite& g : l.guardSites.all()) ASSERT_GT(g.weight, 0);
    aiControlUnits(1, &view);
    uint32_t taken = 0;
    for (const AiGuardSite& g : l.guardSites.all()) taken += g.weight == 0 ? 1 : 0;
    // Two sites for two tanks in a single step: the second tank chose after the first site had
    // dropped to 0 and so went elsewhere.
    EXPECT_EQ(taken, 2u);
    // Units sent to guard are not available for the attack group.
    EXPECT_EQ(aiAttackGroupCount(), 0u);
    for (UnitRecord* u : {first, second}) {
        EXPECT_EQ(u->aiCounter, kAiTaskSteps);
        EXPECT_EQ(u->aiGroupFlags & kAiSentWithGroup, 0u);
    }
}
TEST_F(AiWorld, ABuilderWandersWithoutBuildingsAndStopsLookingAtABuildableDeposit) {
    SlotOverride<PlacementSlot> stores{objectClassMethods.clsCheckPlacement[15], allowAll};
    UnitRecord* builder = make(kBuilderType, 1, 4, 4);
    // Nothing but pending constructions: the builder wanders off.
    aiClassify(1, &view);
    aiControlUnits(1, &view);
    EXPECT_EQ(builder->aiCounter, kAiTaskSteps);
    EXPECT_NE(builder->orderFlags & kOrderMoving, 0u);
    EXPECT_EQ(builder->orderFlags & 0x100u, 0u);

    // With a building, the first deposit may be built on already: no order.
    // Back home and at rest.
    builder->orderFlags = 0;
    builder->aiCounter = 0;
    // Undoes what the wandering left behind. With home, goal and position equal and the counter at
    // 0, any order or counter found afterwards must come from the next step.
    builder->homePoint = orderPosition(builder);
    builder->goal = builder->homePoint;
    make(331, 1, 4, 7);
    aiClassify(1, &view);
    // Makes sure there is a deposit to look at; without one, the absence of an order would prove
    // nothing.
    ASSERT_EQ(scratch_.lists().depositSites.count, 1u);
    aiControlUnits(1, &view);
    EXPECT_EQ(builder->aiCounter, 0);
    EXPECT_EQ(builder->orderFlags, 0u);
}
TEST_F(AiWorld, TheChainProbeWithTheBuildingClassesOwnTestsLeavesTheWorldAsItWas) {
    // Puts the classes' own placement checks in the table in place of an override, so the probe
    // runs through their code as well.
    clsInstallMethods();
    make(331, 1, 4, 7);
    aiClassify(1, &view);
    auto snapshot = [&] {
        std::vector<uint8_t> bytes;
        auto add = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        add(unitTable.units, sizeof(UnitRecord) * kUnitTableCount);
        add(objectPool.objects, sizeof(ObjectRecord) * kObjectPoolCount);
        add(view.nodeArray, sizeof(SceneNode) * view.nodeCount);
        add(&playerWorld.records, sizeof playerWorld.records);
        add(pathGrid.cells, sizeof(PathCell) * pathGrid.cellCount());
        add(map_.data(), map_.size());
        return bytes;
    };
    scratch_.param(0x70, 1);  // never near enough: the chain grows to its four stores
    const uint32_t far = (kMapSide - 2) * kMapSide + 14;
    const AiCellPlace at = aiCellPlace(&view, far);
    // The far cell itself admits a store of type 333, so a refusal of that type there cannot be
    // the reason for the false below. Note that y is passed before x.
    ASSERT_TRUE(aiSiteAllowedFor(at.y, at.x, 333, 1, &view).has_value());
    const std::vector<uint8_t> before = snapshot();
    EXPECT_FALSE(aiBuildAtSite(330, far, 1, &view));
    EXPECT_TRUE(snapshot() == before);
}
}  // namespace
