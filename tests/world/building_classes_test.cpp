// The producers, stores, extractors, power plants and the airfield on real
// unit types: what they take from the stocks, what they hand out and when,
// what the economy step then shows, and the divisions they guard.
#include "world/building_classes.h"

#include <gtest/gtest.h>

#include "engine3d/model_nodes.h"
#include "platform/map_record.h"
#include "support/map_builder.h"
#include "world/class_world.h"
#include "world/object_walks.h"
#include "world/speed_control.h"
#include "world/unit_orders.h"

namespace {

using class_test::ClassWorld;
using class_test::GameSpeed;

// Object type ids.
constexpr uint32_t kFactoryPart = 30;
constexpr uint32_t kTankPart = 31;
constexpr uint32_t kYardPart = 32;
constexpr uint32_t kExtractorPart = 33;
constexpr uint32_t kStorePart = 34;
constexpr uint32_t kPlantPart = 35;
constexpr uint32_t kConsumerPart = 36;
// Unit type ids.
constexpr uint32_t kFactory = 60;
constexpr uint32_t kTank = 61;
constexpr uint32_t kCheapTank = 62;
constexpr uint32_t kYard = 63;
constexpr uint32_t kBigHouse = 64;
constexpr uint32_t kSmallHouse = 65;
constexpr uint32_t kExtractor = 66;
constexpr uint32_t kStore = 67;
constexpr uint32_t kPlant = 68;
constexpr uint32_t kConsumer = 69;

constexpr uint32_t kDockPart = 37;
constexpr uint32_t kBoatPart = 38;
constexpr uint32_t kDebrisPart = 39;
constexpr uint32_t kMillPart = 49;
constexpr uint32_t kMill = 83;
constexpr uint32_t kDock = 80;
constexpr uint32_t kBoat = 81;
constexpr uint32_t kDebris = 82;

// A tank type's flags and the mask in word 0xc4 of the factory's object type share this bit. The
// cheap tank carries 0x40 instead, so it has no bit in common with the factory and cannot be taken
// by it.
constexpr uint32_t kFactoryMask = 0x20;

// Sets up a factory with two tank types and a construction yard with two house types. The houses
// reuse the yard's object part because no house is ever placed here: a finished one just appears
// in the player's pending list.
class Producers : public ClassWorld {
protected:
    void SetUp() override {
        ClassWorld::SetUp();
        // Point ids are group times 16 plus index, so 5 * 16 + 0 and 5 * 16 + 1 are what the
        // factory test looks up as group 5, index 0 (inner) and index 1 (outer, 30 further along
        // y).
        objectTypes({
            {.id = kFactoryPart,
             .objectClass = 13,
             .words = {{0x0c, 0x40000}, {0xc4, kFactoryMask}},
             .points = {{5 * 16 + 0, {0, 0, 0}}, {5 * 16 + 1, {0, 30, 0}}}},
            {.id = kTankPart, .objectClass = 1, .words = {{0x18, 0x10}, {0x60, 100}}},
            {.id = kYardPart, .objectClass = 11},
        });
        unitTypes({
            {.id = kFactory, .parts = {kFactoryPart}},
            {.id = kTank, .flags = kFactoryMask, .price = 300, .buildTime = 3, .energy = 16, .parts = {kTankPart}},
            {.id = kCheapTank, .flags = 0x40, .price = 10, .buildTime = 3, .parts = {kTankPart}},
            {.id = kYard, .parts = {kYardPart}},
            {.id = kBigHouse, .flags = kUnitTypeConstruction, .price = 900, .buildTime = 2, .parts = {kYardPart}},
            {.id = kSmallHouse, .flags = kUnitTypeConstruction, .price = 100, .buildTime = 2, .parts = {kYardPart}},
        });
    }
    // ASSERT_TRUE returns from this helper alone. If one id is refused, the ids after it are not
    // queued and the calling test still goes on, so a later mismatch in the queue may start here.
    static void queue(uint32_t p, std::initializer_list<uint32_t> ids) {
        for (uint32_t id : ids) ASSERT_TRUE(playerQueueProduction(p, *unitTypeById(id)).has_value());
    }
    // Reads just the first queueCount entries, in queue order, so a test can compare what is left
    // without looking at stale pointers behind the end.
    static std::vector<uint32_t> queued(uint32_t p) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < player(p).queueCount; ++i) out.push_back(player(p).productionQueue[i]->id);
        return out;
    }
};

TEST_F(Producers, AFactoryBuildsFromStockAndSendsTheUnitOutThroughItsExit) {
    UnitRecord* factory = make(kFactory, 1, 10000, 20000);
    ObjectRecord* f = factory->lead;
    player(1).stockA = 1000;
    // The first queued type is not one this factory builds.
    queue(1, {kCheapTank, kTank});
    // The baseline for the energy checks: the tank's energy of 16 is added while it is being built
    // and is gone again once the unit exists.
    const int32_t demand = f->energyDemand;

    think(f);  // works out the exit, takes the tank from the queue
    // The whole price is taken at the start, 1000 - 300 = 700. The cheap tank stands first in the
    // queue, but being the wrong kind it is passed over and does not hold up the tank behind it.
    EXPECT_EQ(player(1).stockA, 700);
    EXPECT_EQ(queued(1), std::vector<uint32_t>{kCheapTank});
    EXPECT_EQ(word(f, kProduceState), static_cast<int32_t>(kFactoryBuilding));
    EXPECT_NE(f->flags & kObjProducing, 0u);
    EXPECT_EQ(f->energyDemand, demand + 16);
    const Vec3 outer = modelPointToWorld(*f->node, *modelPointFind(*f->node, 5, 1));
    const Vec3 inner = modelPointToWorld(*f->node, *modelPointFind(*f->node, 5, 0));
    EXPECT_EQ(word(f, kFactoryExitX), outer.x);
    EXPECT_EQ(word(f, kFactoryExitY), outer.y);

    // The think that took the order added no progress. These two bring it to 2 of the tank's build
    // time of 3.
    think(f);
    think(f);
    EXPECT_EQ(word(f, kFactoryUnit), 0) << "not yet: 2 of 3 time units";
    // The unit table is full for a tick: the factory keeps its product.
    UnitRecord* const table = unitTable.units;
    // Without a table no unit can be created, so the think that reaches 3 of 3 has to stay in the
    // building state and try again. The pointer is put back straight after that think, because the
    // lookup of the product below needs it.
    unitTable.units = nullptr;
    think(f);
    unitTable.units = table;
    EXPECT_EQ(word(f, kFactoryUnit), 0);
    EXPECT_EQ(word(f, kProduceState), static_cast<int32_t>(kFactoryBuilding));
    think(f);
    // The word holds an offset into the unit table, not a pointer, and 0 stands for no unit.
    UnitRecord* made = unitFromOffset(static_cast<uint32_t>(word(f, kFactoryUnit)));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeId, kTank);
    EXPECT_EQ(made->owner, 1u);
    EXPECT_EQ(made->node->world.t[0], inner.x);
    EXPECT_EQ(made->node->world.t[1], inner.y);
    EXPECT_NE(made->orderFlags & kOrderHeld, 0u);
    // This link is what the leaving state watches: as long as it points at the factory, the
    // factory waits with its door open.
    EXPECT_EQ(made->lead->dockLink, f);
    EXPECT_EQ(f->energyDemand, demand);
    EXPECT_EQ(player(1).unitsProduced, 1);
    EXPECT_EQ(player(1).stockA, 700) << "paid once";

    // The door opens (0x40000 per time unit up to 0x80000), then the unit
    // is sent out through the exit to the rally point.
    think(f);
    EXPECT_EQ(word(f, kProduceState), static_cast<int32_t>(kFactoryOpening));
    // The second step reaches 0x80000, and the same think already gives the move order.
    think(f);
    EXPECT_EQ(word(f, kProduceState), static_cast<int32_t>(kFactoryLeaving));
    EXPECT_NE(made->orderFlags & kOrderMoving, 0u);
    EXPECT_EQ(made->waypoints[0], (WorldPoint{outer.x, outer.y}));
    think(f);
    EXPECT_EQ(word(f, kProduceState), static_cast<int32_t>(kFactoryLeaving)) << "still on its way out";
    made->lead->dockLink = nullptr;  // what the drive does once clear of the factory
    think(f);
    EXPECT_EQ(word(f, kProduceState), static_cast<int32_t>(kFactoryClosing));
    EXPECT_EQ(word(f, kFactoryUnit), 0);
    // Closing takes as many steps as opening, from 0x80000 down to 0 in two thinks. After that the
    // factory is idle with its producing flag clear and can look at the queue again.
    think(f);
    think(f);
    EXPECT_EQ(word(f, kProduceState), static_cast<int32_t>(kFactoryIdle));
    EXPECT_EQ(f->flags & kObjProducing, 0u);
    // The type it does not build stays queued.
    think(f);
    EXPECT_EQ(queued(1), std::vector<uint32_t>{kCheapTank});
}

// Follows a yard through three reasons to wait: too little stock, no power and a full pending
// list. In each case the order concerned is kept, either in the queue or in the yard.
TEST_F(Producers, AConstructionProducerSkipsWhatItCannotAffordAndStandsStillUnpowered) {
    ObjectRecord* yard = make(kYard, 2, 0, 0)->lead;
    player(2).stockA = 500;
    queue(2, {kBigHouse, kSmallHouse});
    think(yard);
    // The big house costs 900 and stays queued, while the small one behind it is affordable: 500 -
    // 100 = 400.
    EXPECT_EQ(player(2).stockA, 400);
    EXPECT_EQ(queued(2), std::vector<uint32_t>{kBigHouse});
    // Unpowered it makes no progress.
    yard->flags |= kObjUnpowered;
    // Five thinks would be more than enough for a build time of 2, so progress still at 0 comes
    // from the missing power.
    for (int i = 0; i < 5; ++i) think(yard);
    EXPECT_EQ(word(yard, kProduceProgress), 0);
    yard->flags &= ~kObjUnpowered;
    {
        // At speed 2 one think counts as two time units, which is the whole build time. The inner
        // block ends the changed speed before the thinks that follow, which count single units
        // again.
        GameSpeed fast(2);
        think(yard);
    }
    EXPECT_EQ(player(2).pendingCount, 1u);
    EXPECT_EQ(player(2).pending[0]->id, kSmallHouse);
    EXPECT_EQ(yard->flags & kObjProducing, 0u);
    // A full list of pending constructions keeps the next one waiting.
    player(2).stockA = 1000;
    // Starts at 1 because the small house finished above already holds entry 0.
    for (uint32_t i = 1; i < kPlayerListEntries; ++i) ASSERT_TRUE(playerAddPending(2, *unitTypeById(kSmallHouse)));
    think(yard);  // takes the big house
    // Twice the build time of 2, so the house is finished by now and the producing flag stays set
    // just because there is no free entry for it.
    for (int i = 0; i < 4; ++i) think(yard);
    EXPECT_NE(yard->flags & kObjProducing, 0u);
    EXPECT_EQ(player(2).pendingCount, kPlayerListEntries);
    // Lowering the count frees the last entry. One think is then enough to hand over the waiting
    // house, with no new build time.
    player(2).pendingCount = kPlayerListEntries - 1;
    think(yard);
    EXPECT_EQ(player(2).pending[kPlayerListEntries - 1]->id, kBigHouse);
    EXPECT_EQ(yard->flags & kObjProducing, 0u);
}

TEST_F(Producers, AResearchOrderedDuringAProductionWaitsForItAndHoldsBackOnlyTheNext) {
    ObjectRecord* yard = make(kYard, 2, 0, 0)->lead;
    // The stock covers both houses, so when the second one stays queued later on, its price is not
    // the reason.
    player(2).stockA = 1000;
    queue(2, {kSmallHouse, kSmallHouse});
    think(yard);
    ASSERT_NE(yard->flags & kObjProducing, 0u);
    // The research is paid only when no production runs (the object walk's
    // research step): the house under way must still be finished.
    yard->flags |= kObjResearchWaiting;
    // The two thinks complete the build time of 2 although the research flag is set.
    think(yard);
    think(yard);
    EXPECT_EQ(player(2).pendingCount, 1u);
    EXPECT_EQ(yard->flags & kObjProducing, 0u);
    // While it waits, the second house stays in the queue.
    think(yard);
    EXPECT_EQ(queued(2), std::vector<uint32_t>{kSmallHouse});
    EXPECT_EQ(yard->flags & kObjProducing, 0u);
}

// ---- Economy ---------------------------------------------------------------------

class Economy : public ClassWorld {
protected:
    void SetUp() override {
        ClassWorld::SetUp();
        // The resource field covers rows and columns 6 to 9. Cell (7, 7) used below lies inside it
        // and cell (3, 12) outside.
        map_ = buildMap(16, 16, 0, [](uint32_t r, uint32_t c) {
            MapCellSpec spec;
            if (r >= 6 && r < 10 && c >= 6 && c < 10) spec.flags = kCellResourceA;
            // Players 3, 5 and 6 see every cell now, 4 does not.
            spec.visibility = {0, 0, 0, 0x10, 0x80, 0x10, 0x10, 0};
            return spec;
        });
        // The view points into the buffer of map_, so that buffer must not be resized or replaced
        // while a test runs.
        view.map = reinterpret_cast<MapRecord*>(map_.data());
        // Negative values are written as their 32-bit patterns: 0xfffffd00 is the dock's lowest
        // lift, -0x300, 0xffffffc0 is the debris step of -0x40 and 0xfffff000 is a turn of -0x1000
        // for the mill's second part.
        objectTypes({
            {.id = kExtractorPart, .objectClass = 14, .words = {{0xc0, 0}, {0xc4, 0x4000}, {0xc8, 0xff}, {0x60, 100}}},
            {.id = kStorePart, .objectClass = 15, .words = {{0xc0, 1}, {0xc4, 800}, {0x60, 10}}},
            {.id = kPlantPart, .objectClass = 16, .words = {{0xc0, 0x100}}},
            {.id = kConsumerPart, .objectClass = 4, .words = {{0x18c, 0x80}}},
            {.id = kDockPart, .objectClass = 23, .words = {{0x0c, 0x100}, {0x24, 0xfffffd00}, {0xdc, 1000}}},
            {.id = kBoatPart, .objectClass = 19, .words = {{0xdc, 500}, {0x18, 0x10}}},
            {.id = kDebrisPart, .objectClass = 12, .words = {{0x0c, 0xffffffc0}}},
            {.id = kMillPart,
             .objectClass = 10,
             .words = {{0x10, 0x100}, {0x1c, 0xfffff000}, {0x14, 0x30}, {0x24, 0}, {0x28, 0x50}}},
        });
        unitTypes({
            {.id = kExtractor, .parts = {kExtractorPart}},
            {.id = kStore, .parts = {kStorePart}},
            {.id = kPlant, .parts = {kPlantPart}},
            {.id = kConsumer, .parts = {kConsumerPart}},
            {.id = kDock, .parts = {kDockPart}},
            {.id = kBoat, .parts = {kBoatPart}},
            {.id = kDebris, .parts = {kDebrisPart}},
            {.id = kMill, .parts = {kMillPart}},
        });
    }
    // The map pointer is dropped before the base class tears its world down, since the bytes
    // belong to this fixture.
    void TearDown() override {
        view.map = nullptr;
        ClassWorld::TearDown();
    }
    // The returned cell refers to the live map bytes, so one fetched before a think shows what
    // that think wrote. The const_cast is needed because the view takes a mutable record.
    MapCell cell(uint32_t r, uint32_t c) const {
        return MapRecordView::of(reinterpret_cast<MapRecord*>(const_cast<uint8_t*>(map_.data()))).cell(r, c);
    }
    Bytes map_;
};

TEST_F(Economy, AnExtractorsGatheringAndAPowerPlantsSupplyShowAfterTheEconomyStep) {
    const MapCell field = cell(7, 7);
    ObjectRecord* extractor = make(kExtractor, 3, field.worldX(), field.worldY())->lead;
    EXPECT_EQ(player(3).capacityA, 0x4000);
    ObjectRecord* consumer = make(kConsumer, 3, cell(2, 2).worldX(), cell(2, 2).worldY())->lead;
    // A base alone does not power anything: the consumer is still switched off by the first
    // economy step below.
    player(3).energyBase = 0x1000;

    playerTick(&view);
    EXPECT_EQ(player(3).stockA, 0) << "the extractor has not claimed its field yet";
    EXPECT_NE(consumer->flags & kObjUnpowered, 0u) << "no power plant: no capacity";

    think(extractor);
    // The claim word combines the owner (3, from bit 13 up), the resource flag of the cell and the
    // 0xff from the extractor type's word 0xc8 in the top byte.
    EXPECT_EQ(field.word(kCellExtractorClaim), (3u << 13) | kCellResourceA | (0xffu << 24));
    EXPECT_EQ(field.word(kCellClaimingExtractor), objOffset(extractor));
    // The plant's 0x100 counts as soon as it is placed, but the consumer's flag changes in the
    // next economy step, when its 0x80 is found to fit.
    ObjectRecord* plant = make(kPlant, 3, cell(12, 12).worldX(), cell(12, 12).worldY())->lead;
    EXPECT_EQ(player(3).energyCapacity, 0x100);
    playerTick(&view);
    EXPECT_GT(player(3).stockA, 0);
    EXPECT_EQ(player(3).gatheredA, player(3).stockA);
    EXPECT_EQ(word(extractor, kExtractorYield), player(3).stockA);
    EXPECT_EQ(consumer->flags & kObjUnpowered, 0u);
    EXPECT_EQ(player(3).energyUsed, 0x80);

    // Off the field it claims nothing that pays.
    const MapCell bare = cell(3, 12);
    ObjectRecord* idle = make(kExtractor, 4, bare.worldX(), bare.worldY())->lead;
    think(idle);
    EXPECT_EQ(bare.word(kCellClaimingExtractor), 0u);
    playerTick(&view);
    EXPECT_EQ(player(4).stockA, 0);

    // Removal takes the capacity back at once, without an economy step.
    objRemoveTree(plant, &view);
    EXPECT_EQ(player(3).energyCapacity, 0);
}

TEST_F(Economy, ADestroyedStoreTakesItsShareOfTheStock) {
    struct Case {
        const char* what;
        int32_t stock;
        int32_t extraCapacity;
        bool destroyed;
        int32_t stockAfter;
    };
    // The loss is the stock times the store's 800 over the total capacity. In the second case that
    // is 400 * 800 / 1600 = 200, which leaves 200.
    const Case cases[] = {
        {"full, its whole share", 800, 0, true, 0},
        {"half of two stores", 400, 800, true, 200},
        {"dismantled, nothing lost", 800, 0, false, 800},
    };
    for (const Case& c : cases) {
        // A fresh record removes what the previous case left. The extra capacity, which plays the
        // part of other stores, has to be set before make, because placing the store adds its 800
        // on top.
        player(5) = PlayerRecord{};
        player(5).capacityB = c.extraCapacity;
        ObjectRecord* store = make(kStore, 5, 0, 0)->lead;
        EXPECT_EQ(player(5).capacityB, 800 + c.extraCapacity) << c.what;
        player(5).stockB = c.stock;
        // Zero hit points at removal is what tells a destroyed store from a dismantled one.
        if (c.destroyed) store->hitPoints = 0;
        objRemoveTree(store, &view);
        EXPECT_EQ(player(5).stockB, c.stockAfter) << c.what;
        EXPECT_EQ(player(5).capacityB, c.extraCapacity) << c.what;
    }
    // A capacity already gone (0) takes no share and divides by nothing.
    ObjectRecord* store = make(kStore, 5, 0, 0)->lead;
    player(5).capacityB = 0;
    player(5).stockB = 77;
    store->hitPoints = 0;
    objRemoveTree(store, &view);
    EXPECT_EQ(player(5).stockB, 77);
}

TEST_F(Economy, TheStoreGaugeFollowsTheStock) {
    ObjectRecord* store = make(kStore, 6, 0, 0)->lead;
    ObjectType& type = *store->type;
    type.limits[0] = 100;
    type.limits[1] = 500;
    SceneNode gauge{};
    // The gauge is a local node hung into the store's model. It has to be unhooked at the end of
    // the test, or the model would keep a pointer to a dead stack object.
    store->node->children[0] = &gauge;
    store->node->childCount = std::max(store->node->childCount, 1u);
    // The height runs linearly between the two limits: a stock of 400 out of 800 gives 100 + 400 *
    // 400 / 800 = 300.
    for (const auto& [stock, z] : std::vector<std::pair<int32_t, int32_t>>{{0, 100}, {400, 300}, {800, 500}}) {
        player(6).stockB = stock;
        think(store);
        EXPECT_EQ(gauge.parentOffset.z, z) << stock;
    }
    // With no capacity there is no ratio to form, and the gauge rests at its lower limit.
    player(6).capacityB = 0;
    think(store);
    EXPECT_EQ(gauge.parentOffset.z, 100);
    store->node->children[0] = nullptr;
    store->node->childCount = 0;
}

TEST_F(Economy, TheEnemyAlarmWarnsEveryHostilePlayerWhoSeesThePointAlike) {
    // Player 5 counts player 2 a friend; player 6 had its last alarm 5
    // economy steps ago. The local player (0) sees nothing: the counts
    // change the same way on every machine.
    player(5).allianceMask |= 1u << 2;
    const std::array<int32_t, kPlayerCount> before{20, 20, 20, 20, 20, 20, 5, 20};
    for (uint32_t p = 0; p < kPlayerCount; ++p) player(p).alarmSteps = before[p];
    const MapCell at = cell(7, 7);
    clsEnemyAlarm(2, at.worldX(), at.worldY(), 0, &view);
    // Player 3 alone is set back to 0. Player 4 does not see the cell, 5 is allied to the source,
    // and 6 was warned too recently, so its count stays at 5.
    const std::array<int32_t, kPlayerCount> after{20, 20, 20, 0, 20, 20, 5, 20};
    for (uint32_t p = 0; p < kPlayerCount; ++p) EXPECT_EQ(player(p).alarmSteps, after[p]) << p;
    // Off the map nobody is warned.
    player(3).alarmSteps = 20;
    clsEnemyAlarm(2, -0x100000, 0x100000, 0, &view);
    EXPECT_EQ(player(3).alarmSteps, 20);
}

TEST_F(Economy, ADockLowersItsLiftUnderADockedDriveAndRaisesItWhenItLeaves) {
    const MapCell at = cell(4, 4);
    ObjectRecord* dock = make(kDock, 3, at.worldX(), at.worldY())->lead;
    ObjectRecord* boat = make(kBoat, 3, at.worldX(), at.worldY())->lead;
    think(dock);
    EXPECT_EQ(word(dock, kDockLift), 0) << "at rest without a drive";
    // The first contact just marks the dock as occupied. The link between dock and boat has to
    // wait until the lift is down.
    motionCollide(boat, at.worldY(), at.worldX(), dock, &view);
    ASSERT_NE(word(dock, kDockWord) & kDockOccupied, 0);
    std::vector<int32_t> lift;
    for (int t = 0; t < 4; ++t) {
        think(dock);
        lift.push_back(word(dock, kDockLift));
    }
    // The lift moves 0x100 a think and is held at the type's limit of -0x300, so the fourth value
    // repeats the third.
    EXPECT_EQ(lift, (std::vector<int32_t>{-0x100, -0x200, -0x300, -0x300}));
    EXPECT_NE(word(dock, kDockWord) & kDockLiftLowered, 0);
    // Once lowered, a new contact links the two.
    motionCollide(boat, at.worldY(), at.worldX(), dock, &view);
    EXPECT_EQ(dock->dockLink, boat);
    // The drive leaves: at the next re-check the link goes and the lift
    // comes up again.
    boat->node->world.t[0] += 20000;
    // The bound allows for the wait until the next re-check plus the three steps up, with a few
    // thinks to spare. The loop ends early once the lift is back at 0.
    for (int t = 0; t < kMotionDockRecheck + 8 && word(dock, kDockLift) != 0; ++t) think(dock);
    EXPECT_EQ(dock->dockLink, nullptr);
    EXPECT_EQ(boat->dockLink, nullptr);
    EXPECT_EQ(word(dock, kDockWord) & kDockOccupied, 0);
    EXPECT_EQ(word(dock, kDockLift), 0);
}

TEST_F(Economy, ThePartsTurnAndSlideOnlyWhilePowered) {
    ObjectRecord* mill = make(kMill, 3, 0, 0)->lead;
    std::array<SceneNode, 3> parts{};
    // Local nodes stand in for the model's parts, so they are taken out again at the end of the
    // test.
    for (uint32_t i = 0; i < 3; ++i) mill->node->children[i] = &parts[i];
    mill->node->childCount = 3;
    std::vector<int32_t> slide;
    for (int t = 0; t < 6; ++t) {
        think(mill);
        slide.push_back(parts[2].parentOffset.z);
    }
    EXPECT_EQ(parts[0].parentAngles.heading, 0x600);
    // Headings wrap at 16 bits: six turns of -0x1000 make -0x6000, which is stored as 0xa000.
    EXPECT_EQ(parts[1].parentAngles.heading, (6 * -0x1000) & 0xffff);
    // Up by 0x30 to 0x50, then back down.
    EXPECT_EQ(slide, (std::vector<int32_t>{0x30, 0x50, 0x20, 0, 0x30, 0x50}));
    // Unpowered: still, and the attributes are taken once as unpowered.
    mill->flags |= kObjUnpowered;
    think(mill);
    think(mill);
    EXPECT_EQ(parts[0].parentAngles.heading, 0x600);
    EXPECT_NE(mill->flags & kObjAttributesUnpowered, 0u);
    mill->flags &= ~kObjUnpowered;
    think(mill);
    EXPECT_EQ(mill->flags & kObjAttributesUnpowered, 0u);
    EXPECT_EQ(parts[0].parentAngles.heading, 0x700);
    for (uint32_t i = 0; i < 3; ++i) mill->node->children[i] = nullptr;
    mill->node->childCount = 0;
}

TEST_F(Economy, DebrisSinksAndIsRemovedBelowItsHeight) {
    UnitRecord* unit = make(kDebris, 0, 0, 0);
    ObjectRecord* debris = unit->lead;
    const int32_t z = debris->node->world.t[2];
    const uint32_t objects = world_test::usedObjects();
    // 0x40 a time unit; the model is 200 high (-100 to 100).
    for (int t = 1; t <= 3; ++t) {
        think(debris);
        EXPECT_EQ(debris->node->world.t[2], z - 0x40 * t);
        EXPECT_EQ(word(debris, kDebrisDepth), 0x40 * t);
    }
    // After three steps the depth is 0xc0, or 192, still less than the height of 200. The fourth
    // makes it 256 and the object is removed.
    EXPECT_EQ(world_test::usedObjects(), objects);
    think(debris);
    EXPECT_EQ(world_test::usedObjects(), objects - 1);
    // From here on the object may not be read through the old pointer, so the check goes through
    // the unit, whose node has been cleared.
    EXPECT_EQ(unit->node, nullptr);
}

}  // namespace
