// The weapon classes on real unit types: a turret that the automatic
// target choice points at an enemy destroys it and leaves allies alone; the
// defence tower's scan, reload and its wait for its own shot; the launcher's
// tubes; the aircraft's flight from its airfield's lift over the target and
// back into its slot.
#include "world/weapon_classes.h"

#include <gtest/gtest.h>

#include "engine3d/model_nodes.h"
#include "world/class_world.h"
#include "world/damage.h"
#include "world/node_pool.h"
#include "world/object_walks.h"
#include "world/speed_control.h"
#include "world/target_choice.h"
#include "world/unit_orders.h"

namespace {

using class_test::ClassWorld;
using class_test::GameSpeed;

// Object type ids.
constexpr uint32_t kHullPart = 40;
constexpr uint32_t kTurretPart = 41;
constexpr uint32_t kTowerPart = 42;
constexpr uint32_t kCargoPart = 43;  // class 10: what the tower shoots at
constexpr uint32_t kLauncherPart = 44;
constexpr uint32_t kAirfieldPart = 45;
constexpr uint32_t kPlanePart = 46;
constexpr uint32_t kBomberPart = 47;
constexpr uint32_t kTwinPart = 48;
// Unit type ids.
constexpr uint32_t kTank = 70;
constexpr uint32_t kTower = 71;
constexpr uint32_t kTruck = 72;  // a hull carrying a class-10 part
constexpr uint32_t kLauncherTank = 73;
constexpr uint32_t kAirfield = 74;
constexpr uint32_t kPlane = 75;
constexpr uint32_t kBomber = 76;
constexpr uint32_t kHullOnly = 77;
constexpr uint32_t kTwinTank = 78;

// The key is group 2, index 0, and the point lies 200 units ahead of the part's origin along x.
constexpr spr::NamedPoint kMuzzle{2 * 16 + 0, {200, 0, 0}};

// Fixture for the turret, tower and launcher tests. SetUp installs the real walk, damage and
// target routines and registers the types; a test then makes units at chosen places and calls
// think on a part by hand, so it decides which part acts and when. Shots move only when flyShots
// is called. A test that leaves it out keeps each fired shot in the pool, at its starting point,
// where it can be counted.
class Weapons : public ClassWorld {
protected:
    // The base comes first because it builds the world and its shot table, which shotTypeById
    // reads below. The Keep members are older still: they are constructed with the fixture, before
    // SetUp runs, so they capture the slots as they were before these installs.
    void SetUp() override {
        ClassWorld::SetUp();
        objInstallWalks();
        damageInstall();
        targetInstall();
        // Shot 1 (range 20000 by the world's shot table) does 100 to armour 0.
        ShotType* shot = *shotTypeById(1);
        // One hit of 100 equals the 100 hit points of a hull part, so a single full hit is enough
        // to destroy an unarmoured hull.
        shot->damage[0] = 100;
        // The pair at 0x60 is the part's hit points, which the tests check as 100 for the hull, 80
        // for the plane and 400 for the airfield. The pair at 0x30 is the reload of the twin
        // turret (3) and the tower (6), and the bomb interval of the aircraft, 0 for the plane and
        // 2 for the bomber. The pair at 0x184 is the amount that the recycling test expects back
        // in 32nds.
        objectTypes({
            {.id = kHullPart, .objectClass = 1, .words = {{0x18, 0x10}, {0x60, 100}}, .attachments = 1},
            {.id = kTurretPart,
             .objectClass = 7,
             .words = {{0x30, 10}, {0x10, 0x8000}, {0x1c, 0x8000}, {0x14, 0x8000}, {0x20, 0x8000},
                       {0x24, 0xffff0000}, {0x28, 0x10000}, {0x60, 50}},
             .points = {kMuzzle}},
            {.id = kTwinPart,
             .objectClass = 8,
             .words = {{0x30, 3}, {0x10, 0x8000}, {0x1c, 0x8000}, {0x24, 0xffff0000}, {0x28, 0x10000}, {0x60, 50}},
             .points = {{2 * 16 + 0, {200, 100, 0}}, {2 * 16 + 1, {200, -100, 0}}}},
            {.id = kTowerPart, .objectClass = 20, .words = {{0x30, 6}, {0x60, 100}}, .points = {kMuzzle}},
            {.id = kCargoPart, .objectClass = 10, .words = {{0x60, 50}}},
            {.id = kLauncherPart,
             .objectClass = 9,
             .words = {{0x30, 4}, {0x38, 2}, {0x60, 50}, {0x24, 0xffff0000}, {0x28, 0x10000}},
             .points = {{2 * 16 + 1, {200, 0, 0}}, {2 * 16 + 4, {200, 0, 0}}}},
            {.id = kAirfieldPart,
             .objectClass = 22,
             .words = {{0x0c, 0x40000}, {0xc4, 4}, {0xc8, 0x400}, {0xcc, 0x1000}, {0x60, 400}, {0x184, 320}},
             .points = {{1 * 16 + 0, {0, 0, 0}}}},
            {.id = kPlanePart,
             .objectClass = 21,
             .words = {{0x0c, 0x100}, {0x14, 0x10}, {0xc0, 3}, {0xc4, 5}, {0xc8, 20}, {0xcc, 0x10}, {0x60, 80},
                       {0x30, 0}, {0x184, 640}}},
            {.id = kBomberPart,
             .objectClass = 21,
             .words = {{0x0c, 0x100}, {0x14, 0x10}, {0xc0, 3}, {0xc4, 5}, {0xc8, 20}, {0xcc, 0x10}, {0x60, 80},
                       {0x30, 2}},
             .points = {{2 * 16 + 1, {0, 0, 0}}, {2 * 16 + 2, {0, 0, 0}}, {2 * 16 + 3, {0, 0, 0}},
                        {2 * 16 + 4, {0, 0, 0}}, {2 * 16 + 5, {0, 0, 0}}, {2 * 16 + 6, {0, 0, 0}},
                        {2 * 16 + 7, {0, 0, 0}}}},
        });
        // Parts are named by object type id, so those types are registered first. The first part
        // becomes the unit's lead, and a second one hangs in the lead's slot 0, where mounted()
        // finds it. Only the two aircraft carry a price and a build time, because they are the
        // units the airfield tests produce.
        unitTypes({
            {.id = kTank, .parts = {kHullPart, kTurretPart}},
            {.id = kTower, .parts = {kTowerPart}},
            {.id = kTruck, .parts = {kHullPart, kCargoPart}},
            {.id = kLauncherTank, .parts = {kHullPart, kLauncherPart}},
            {.id = kAirfield, .parts = {kAirfieldPart}},
            {.id = kPlane, .flags = 0x8, .price = 50, .buildTime = 2, .parts = {kPlanePart}},
            {.id = kBomber, .flags = 0x8, .price = 50, .buildTime = 2, .parts = {kBomberPart}},
            {.id = kHullOnly, .parts = {kHullPart}},
            {.id = kTwinTank, .parts = {kHullPart, kTwinPart}},
        });
    }
    // Sets the upper bit of every bit pair in seenBy and the lower bit of every pair in knownBy,
    // so that sight does not depend on any fog update. It returns its argument so that it can wrap
    // make().
    UnitRecord* seen(UnitRecord* unit) {
        unit->seenBy = 0xaaaaaaaau;
        unit->knownBy = 0x55555555u;
        return unit;
    }
    // Needs a unit type with two parts. The tower, the airfield and the aircraft consist of their
    // lead alone, so for them use unit->lead.
    static ObjectRecord* mounted(UnitRecord* unit) { return unit->lead->slots[0].child; }
    // One tick of the shots in flight.
    void flyShots() {
        for (SceneNode* node = view.activeHead; node != nullptr;) {
            // The next node is read before shotThink runs, since a shot that ends there may leave
            // the list and take its link with it.
            SceneNode* next = node->next;
            if (node->kind == kNodeKindShot) shotThink(&view, node);
            node = next;
        }
    }
    static bool lost(const UnitRecord* unit) {
        // The pointers are tested before the lead is read. A unit may be gone altogether or still
        // stand with its lead destroyed or out of hit points, and either way it counts as lost.
        return unit->node == nullptr || unit->lead == nullptr || (unit->lead->flags & kObjDestroyed) != 0 ||
               unit->lead->hitPoints <= 0;
    }

    // The routines the installs below replace are given back afterwards.
    template <class S>
    using Keep = SlotOverride<S>;
    // Each of these puts a slot's present value back into the slot. That changes nothing at once,
    // but when the member is destroyed after the test the slot returns to that value, whatever
    // SetUp installed in between.
    Keep<decltype(shotRoutines.combatOnHit)> onHit_{shotRoutines.combatOnHit, shotRoutines.combatOnHit.get()};
    Keep<decltype(shotRoutines.combatAreaDamage)> area_{shotRoutines.combatAreaDamage,
                                                        shotRoutines.combatAreaDamage.get()};
    Keep<decltype(shotRoutines.targetScore)> score_{shotRoutines.targetScore, shotRoutines.targetScore.get()};
    Keep<decltype(motionRoutines.combatDamageAt)> knock_{motionRoutines.combatDamageAt,
                                                         motionRoutines.combatDamageAt.get()};
    Keep<decltype(unitRoutines.unitSumAttributes)> sum_{unitRoutines.unitSumAttributes,
                                                        unitRoutines.unitSumAttributes.get()};
    Keep<decltype(unitRoutines.objEnergyDemand)> energy_{unitRoutines.objEnergyDemand,
                                                         unitRoutines.objEnergyDemand.get()};
    // Unlike the slots above, this one is given objHealth itself and not the value it already
    // held.
    Keep<decltype(unitRoutines.objHealth)> health_{unitRoutines.objHealth, objHealth};
};

TEST_F(Weapons, ATurretDestroysAnEnemyThatComesIntoRangeAndNeverAnAlly) {
    // The alliance is entered on both sides, bit 3 for player 1 and bit 1 for player 3, so neither
    // owner sees the other as hostile.
    player(1).allianceMask |= 1u << 3;
    player(3).allianceMask |= 1u << 1;
    UnitRecord* tank = seen(make(kTank, 1, 0, 0));
    UnitRecord* ally = seen(make(kHullOnly, 3, 0, 3000));
    // At 60000 the enemy is three times the shot range of 20000 away, while the ally at 3000 is
    // well inside it. A choice that ignored alliances would therefore show up at once.
    UnitRecord* enemy = seen(make(kHullOnly, 2, 60000, 0));
    ObjectRecord* turret = mounted(tank);
    ASSERT_EQ(turret->type->objectClass, 7u);
    EXPECT_GT(tank->attack[0], 0);

    // The order matters: the target is chosen first, the turret then aims and fires at that
    // choice, and a shot fired in this tick already moves in it.
    const auto tick = [&] {
        targetUpdate(&view, tank);
        think(turret);
        flyShots();
    };
    // Out of range: nothing to aim at, the ally is never a target.
    for (int i = 0; i < 40; ++i) tick();
    EXPECT_EQ(fx_test::usedShots(), 0u);
    EXPECT_NE(tank->targetUnit, ally);
    EXPECT_EQ(ally->lead->hitPoints, 100);

    // It comes into range.
    enemy->node->world.t[0] = 8000;
    // The position was written straight into the node, so the changed flag, the model update and
    // the block masks have to follow by hand to bring everything derived from the position into
    // step.
    enemy->node->flags |= kNodeChanged;
    modelUpdate(*enemy->node);
    modelUpdateBlockMasks(*enemy->node, 0);
    int ticks = 0;
    // The limit of 400 turns a turret that never hits into a failed expectation instead of an
    // endless loop.
    for (; ticks < 400 && !lost(enemy); ++ticks) {
        tick();
        // Having no target is allowed at any tick, but a target that is set must be the enemy.
        if (tank->targetUnit != nullptr) {
            EXPECT_EQ(tank->targetUnit, enemy);
        }
    }
    EXPECT_TRUE(lost(enemy)) << "after " << ticks << " ticks";
    EXPECT_EQ(ally->lead->hitPoints, 100);
}

TEST_F(Weapons, ATwinTurretFiresItsBarrelsInTurn) {
    UnitRecord* tank = seen(make(kTwinTank, 1, 0, 0));
    UnitRecord* enemy = seen(make(kHullOnly, 2, 12000, 0));
    ObjectRecord* twin = mounted(tank);
    // The attack is ordered directly, so this test does not run the automatic target choice.
    orderAttack(tank, enemy);
    std::vector<int32_t> starts;  // y of each new shot's start
    for (int t = 0; t < 12; ++t) {
        // A pool entry that was empty before the think and has a node after it is a new shot.
        // Since flyShots is not called, that node still stands at its muzzle and its y tells the
        // barrel.
        std::vector<bool> before(kShotPoolCount);
        for (uint32_t i = 0; i < kShotPoolCount; ++i) before[i] = shotPool.shots[i].node != nullptr;
        think(twin);
        for (uint32_t i = 0; i < kShotPoolCount; ++i)
            if (!before[i] && shotPool.shots[i].node != nullptr) starts.push_back(shotPool.shots[i].node->world.t[1]);
    }
    // Reload 3: a shot every third tick, the second barrel first (an even
    // count), then the first, and so on.
    ASSERT_EQ(starts.size(), 4u);
    // The barrels lie at y 100 (index 0) and y -100 (index 1), so a negative start means the
    // second barrel. The shot count begins at 0, which is even.
    EXPECT_LT(starts[0], 0);
    EXPECT_GT(starts[1], 0);
    EXPECT_EQ(starts[2], starts[0]);
    EXPECT_EQ(starts[3], starts[1]);
    EXPECT_EQ(word(twin, kTurretShotCount), 4);
}

TEST_F(Weapons, ATurretWhoseTargetVanishesTurnsBackToRestWhileItsUnitMoves) {
    UnitRecord* tank = seen(make(kTank, 1, 0, 0));
    UnitRecord* enemy = seen(make(kHullOnly, 2, 0, 8000));
    ObjectRecord* turret = mounted(tank);
    // A small rate and acceleration spread the turn over many ticks, so the turret is caught on
    // its way and its return can be watched. The values go into the type that all parts of this
    // kind share; SetUp registers the types anew for each test.
    turret->type->headingRate = 0x400;
    turret->type->headingAcceleration = 0x100;
    orderAttack(tank, enemy);
    // The enemy stands off to the side along y, so the turret has to turn before it can face it.
    for (int t = 0; t < 8; ++t) think(turret);
    const Angle16 turned = turret->node->parentAngles.heading;
    EXPECT_GT(turned, 0);
    unitDestroy(enemy, &view);
    // Its unit moving, the turret turns back to rest.
    tank->orderFlags |= kOrderMoving;
    int t = 0;
    // Both values must be zero at the same tick: a heading of 0 with classWork[1] still set does
    // not count as rest.
    for (; t < 200 && (turret->node->parentAngles.heading != 0 || turret->classWork[1] != 0); ++t) think(turret);
    EXPECT_LT(t, 200);
    EXPECT_EQ(turret->node->parentAngles.heading, 0);
    // At rest and no longer moving: nothing turns.
    tank->orderFlags &= ~kOrderMoving;
    for (int k = 0; k < 5; ++k) think(turret);
    EXPECT_EQ(turret->node->parentAngles.heading, 0);
    EXPECT_EQ(turret->classWork[1], 0u);
}

TEST_F(Weapons, TheTowerFiresAtHostileUnitsCarryingABuildingPartAndWaitsForItsShot) {
    // Only player 1's mask is set here, and that is enough: the tower goes by its own owner's
    // alliances.
    player(1).allianceMask |= 1u << 3;
    struct Case {
        const char* what;
        uint32_t owner;
        int32_t x;
        uint32_t type;
        bool cargoDestroyed;
        bool fires;
    };
    // Each case departs from the first in what it names. The range limit is inclusive: with the
    // tower at the origin, a truck at 20000 is shot at and one at 20001 is not.
    const Case cases[] = {
        {"a hostile truck in range", 2, 15000, kTruck, false, true},
        {"at the edge of the range", 2, 20000, kTruck, false, true},
        {"beyond it", 2, 20001, kTruck, false, false},
        {"its cargo destroyed", 2, 15000, kTruck, true, false},
        {"no building part", 2, 15000, kHullOnly, false, false},
        {"its own owner's", 1, 15000, kTruck, false, false},
        {"nobody's", 0, 15000, kTruck, false, false},
        {"an ally's", 3, 15000, kTruck, false, false},
    };
    for (const Case& c : cases) {
        // Every case gets a new tower, so neither a running reload nor a shot still in flight from
        // the case before can hold its fire.
        UnitRecord* tower = make(kTower, 1, 0, 0);
        UnitRecord* target = make(c.type, c.owner, c.x, 0);
        // Only the cargo part is marked, the hull under it still stands. The tower must therefore
        // look at the state of the building part and not just at the unit.
        if (c.cargoDestroyed) mounted(target)->flags |= kObjDestroyed;
        think(tower->lead);
        EXPECT_EQ(fx_test::usedShots(), c.fires ? 1u : 0u) << c.what;
        unitDestroy(target, &view);
        unitDestroy(tower, &view);
        // Nothing flies the shots here, so a fired one would stay in the pool and be counted in
        // the next case. Both the node and the pool's reference to it have to go, as usedShots
        // goes by the pool.
        for (uint32_t i = 0; i < kShotPoolCount; ++i) {
            if (shotPool.shots[i].node != nullptr) {
                nodeFree(shotPool.shots[i].node);
                shotPool.shots[i].node = nullptr;
            }
        }
    }
}

TEST_F(Weapons, TheTowerNeverShootsWhileItsOwnShotFlies) {
    UnitRecord* tower = make(kTower, 1, 0, 0);
    make(kTruck, 2, 12000, 0);
    think(tower->lead);
    ASSERT_EQ(fx_test::usedShots(), 1u);
    // The reload is loaded from the type's 6 in the same think that fires.
    EXPECT_EQ(word(tower->lead, kTowerReload), 6);
    // The reload runs out long before the shot (speed 100, 50 steps) ends.
    int fired = 0;
    // Sixty ticks outlast the 50 steps of the first shot, so there is time for it to end and for
    // the tower to fire again.
    for (int t = 0; t < 60; ++t) {
        const uint32_t before = fx_test::usedShots();
        think(tower->lead);
        // The count is compared before flyShots runs, so a shot that ends in the same tick cannot
        // hide a new one.
        if (fx_test::usedShots() > before) ++fired;
        if (fired == 0) {
            EXPECT_LE(fx_test::usedShots(), 1u) << t;
        }
        flyShots();
    }
    EXPECT_GE(fired, 1) << "fires again once its shot has ended";
    EXPECT_LE(fx_test::usedShots(), 1u);
}

TEST_F(Weapons, ALauncherWithTwoTubesFiresFromTheTubesItHas) {
    UnitRecord* tank = seen(make(kLauncherTank, 1, 0, 0));
    UnitRecord* enemy = seen(make(kHullOnly, 2, 5000, 0));
    ObjectRecord* launcher = mounted(tank);
    std::vector<int32_t> tubes;
    for (uint32_t i = 0; i < kLauncherTubeCount; ++i) tubes.push_back(word(launcher, kLauncherTubes + 4 * i));
    // A tube exists where the type has a point in group 2 with the tube's index. The launcher's
    // points are 1 and 4, so those two entries start at 0 and the other six hold -1, meaning no
    // tube.
    EXPECT_EQ(tubes, (std::vector<int32_t>{-1, 0, -1, -1, 0, -1, -1, -1}));
    orderAttack(tank, enemy);
    uint32_t shots = 0;
    for (int t = 0; t < 30; ++t) {
        const uint32_t before = fx_test::usedShots();
        think(launcher);
        // With no flyShots call the used count can only grow, so the difference is the number of
        // shots fired in this think.
        shots += fx_test::usedShots() - before;
        // The entries of absent tubes must stay at -1 throughout; if one were counted or reloaded
        // like a real tube, it would come to fire.
        for (uint32_t i : {0u, 2u, 3u, 5u, 6u, 7u}) EXPECT_EQ(word(launcher, kLauncherTubes + 4 * i), -1) << t;
    }
    EXPECT_GE(shots, 6u);
}

}  // namespace

namespace {

std::array<uint32_t, 3> planeRoutes() { return {kPlane, 0, 0}; }
std::array<uint32_t, 3> bomberRoutes() { return {kBomber, 0, 0}; }

// Adds the airfield's cycle to the weapon fixture. An aircraft at home is only a type id in one of
// the airfield's slots; it has a unit and a node of its own just while it is out. That is why
// aircraft() returning null means before the launch or after the landing.
class Airfields : public Weapons {
protected:
    // Returns the first active class 21 part, so it suits tests with one aircraft out at a time.
    ObjectRecord* aircraft() {
        for (SceneNode* n = view.activeHead; n != nullptr; n = n->next) {
            auto* lead = n->kind == kNodeKindUnitPart ? static_cast<ObjectRecord*>(n->owner) : nullptr;
            if (lead != nullptr && lead->type->objectClass == 21) return lead;
        }
        return nullptr;
    }
    // A state is added only when it differs from the last one, so staying in a state leaves one
    // entry, while coming back to it later adds another.
    struct Flight {
        std::vector<uint32_t> states;  // the aircraft's flight states as they changed
        uint32_t bombs = 0;
        int32_t hitPoints = 0;         // when it was launched
    };
    // Builds one aircraft of the type, sends it on its mission and runs
    // the airfield and the aircraft until it is back (at most 400 ticks).
    Flight fly(uint32_t typeId, int32_t damageInFlight = 0) {
        UnitRecord* field = make(kAirfield, 1, 0, 0);
        airfield_ = field->lead;
        // The price of 50 is taken from this stock, which leaves 950.
        player(1).stockA = 1000;
        EXPECT_TRUE(playerQueueProduction(1, *unitTypeById(typeId)).has_value());
        // Three thinks are enough for the queued aircraft, with its build time of 2, to be
        // finished and put into a slot.
        for (int i = 0; i < 3; ++i) think(airfield_);
        EXPECT_EQ(word(airfield_, kAirfieldSlots + 4 * 12), static_cast<int32_t>(typeId)) << "the last empty slot";
        EXPECT_EQ(word(airfield_, kAirfieldCount), 1);
        EXPECT_EQ(word(airfield_, kAirfieldAtHome), 1);
        EXPECT_EQ(player(1).stockA, 1000 - (*unitTypeById(typeId))->price);
        // The braces set all places to null, and only the first then names a unit.
        std::array<UnitRecord*, kOrderListCount> list{};
        list[0] = field;
        orderSetRoutesList(list, 30000, 0, 0, 1);
        EXPECT_EQ(word(airfield_, kAirfieldMissions) & 0xff, 1);

        Flight flight;
        bool launched = false;
        for (int t = 0; t < 400; ++t) {
            const uint32_t shotsBefore = fx_test::usedShots();
            // The airfield thinks before the aircraft, so one that it launches is found and thinks
            // in the same tick. The aircraft is looked up again every tick because its record is
            // no longer its own after the landing.
            think(airfield_);
            ObjectRecord* plane = aircraft();
            if (plane == nullptr) {
                if (launched) break;
                continue;
            }
            if (!launched) {
                launched = true;
                flight.hitPoints = plane->hitPoints;
                // The mask has one bit per slot: slot 12 gives 1 << 12. The slot keeps its type id
                // while the aircraft is out.
                EXPECT_EQ(word(airfield_, kAirfieldOut), 1 << 12);
                EXPECT_EQ(word(airfield_, kAirfieldAtHome), 0);
            }
            const auto state = static_cast<uint32_t>(word(plane, kAircraftState));
            if (flight.states.empty() || flight.states.back() != state) flight.states.push_back(state);
            // The damage is dealt once, in the first tick of the run, and then cleared so that
            // later ticks of the run leave the aircraft alone.
            if (state == kFlightRun && damageInFlight != 0) {
                plane->hitPoints -= damageInFlight;
                damageInFlight = 0;
            }
            think(plane);
            // The bombs are not flown, so they stay in the pool and the rises of the used count
            // add up to the number dropped.
            flight.bombs += fx_test::usedShots() - shotsBefore;
        }
        return flight;
    }

    // Set by fly(), and null before it; the tests read the airfield's state through it after the
    // flight.
    ObjectRecord* airfield_ = nullptr;
};

TEST_F(Airfields, AnAircraftFliesItsRunAndComesBackIntoItsSlot) {
    // Has to be in place before fly() gives the route order, and it lasts until the end of the
    // test.
    SlotOverride<decltype(orderRoutines.routeTypeIds)> routes{orderRoutines.routeTypeIds, planeRoutes};
    const Flight flight = fly(kPlane);
    // At full health the sum is 400 x 80 / 400 = 80.
    EXPECT_EQ(flight.hitPoints, 80) << "the airfield's health, carried over";
    EXPECT_EQ(flight.states, (std::vector<uint32_t>{kFlightOnLift, kFlightTakeOff, kFlightWaiting, kFlightRun,
                                                    kFlightReturn, kFlightLanding, kFlightOnLift}));
    EXPECT_EQ(flight.bombs, 0u) << "a bomb interval of 0 drops nothing";
    EXPECT_EQ(aircraft(), nullptr);
    EXPECT_EQ(word(airfield_, kAirfieldOut), 0);
    EXPECT_EQ(word(airfield_, kAirfieldAtHome), 1);
    EXPECT_EQ(word(airfield_, kAirfieldCount), 1);
    EXPECT_EQ(word(airfield_, kAirfieldSlots + 4 * 12), static_cast<int32_t>(kPlane));
    EXPECT_EQ(airfield_->hitPoints, 400);
    // The airfield's launch cycle has come round to idle again.
    for (int i = 0; i < 4; ++i) think(airfield_);
    EXPECT_EQ(word(airfield_, kAirfieldLaunch), static_cast<int32_t>(kLaunchIdle));
}

TEST_F(Airfields, ABomberDropsSevenBombsAndADamagedAircraftHurtsItsAirfield) {
    SlotOverride<decltype(orderRoutines.routeTypeIds)> routes{orderRoutines.routeTypeIds, bomberRoutes};
    // The 40 points are lost during the run, so they are still missing when the aircraft lands.
    const Flight flight = fly(kBomber, 40);
    EXPECT_EQ(flight.bombs, 7u);
    // 400 x 80 / 400 - 40 = 40, of which the airfield takes half.
    EXPECT_EQ(airfield_->hitPoints, 380);
}

TEST_F(Airfields, WithEverySlotTakenANewAircraftGoesIntoSlotZero) {
    ObjectRecord* af = make(kAirfield, 1, 0, 0)->lead;
    // Only the slots are filled, the aircraft count stays at 0. The airfield therefore still
    // accepts an aircraft although it has no empty slot for it.
    for (uint32_t s = 0; s < kAirfieldSlotCount; ++s) set(af, kAirfieldSlots + 4 * s, static_cast<int32_t>(kBomber));
    player(1).stockA = 1000;
    ASSERT_TRUE(playerQueueProduction(1, *unitTypeById(kPlane)).has_value());
    for (int i = 0; i < 3; ++i) think(af);
    EXPECT_EQ(word(af, kAirfieldSlots), static_cast<int32_t>(kPlane));
    EXPECT_EQ(word(af, kAirfieldSlots + 4), static_cast<int32_t>(kBomber));
    EXPECT_EQ(clsFactorySlotMask(af), 0u) << "no route types chosen";
    // With its 4 aircraft it takes nothing more from the queue.
    set(af, kAirfieldCount, 4);
    ASSERT_TRUE(playerQueueProduction(1, *unitTypeById(kPlane)).has_value());
    think(af);
    // The order is still waiting in the queue, which shows that the full airfield did not take it.
    EXPECT_EQ(player(1).queueCount, 1u);
    EXPECT_EQ(objFillLevel(af), (std::array<int32_t, 2>{4, 4}));
}

TEST_F(Airfields, ARecycledAirfieldRefundsItsPriceAndTheAircraftAtHome) {
    ObjectRecord* af = make(kAirfield, 1, 0, 0)->lead;
    player(1).stockA = 1000;
    ASSERT_TRUE(playerQueueProduction(1, *unitTypeById(kPlane)).has_value());
    for (int i = 0; i < 3; ++i) think(af);
    const int32_t left = player(1).stockA;
    // 640 / 32 = 20 for the one aircraft at home; the airfield's own share is not part of this
    // figure.
    EXPECT_EQ(cls22RecycleRefund(af), 640 / 32);
    af->flags |= kObjRecycling;
    // Every 12 time units: 320 >> 5 for itself and 640 / 32 for the plane.
    objThinkTree(af, &view);
    // The stock was 1000 - 50 = 950 after the purchase, so it now stands at 980.
    EXPECT_EQ(player(1).stockA, left + 10 + 20);
    // Each step also takes a sixteenth of the hit points: 400 >> 4 = 25, which leaves 375.
    EXPECT_EQ(af->hitPoints, 400 - (400 >> 4));
    // An aircraft out on its mission is not at home: nothing for it.
    set(af, kAirfieldOut, 1 << 12);
    EXPECT_EQ(cls22RecycleRefund(af), 0);
}

TEST_F(Airfields, AnAircraftWhoseAirfieldIsGoneForgetsItAndDestroysItself) {
    SlotOverride<decltype(orderRoutines.routeTypeIds)> routes{orderRoutines.routeTypeIds, planeRoutes};
    UnitRecord* field = make(kAirfield, 1, 0, 0);
    ObjectRecord* af = field->lead;
    player(1).stockA = 1000;
    ASSERT_TRUE(playerQueueProduction(1, *unitTypeById(kPlane)).has_value());
    for (int i = 0; i < 3; ++i) think(af);
    // Launches straight from the airfield's slot, without a route order.
    ASSERT_TRUE(cls22ProduceUnit(af, &view, kPlane, 30000, 0, 0));
    ObjectRecord* plane = aircraft();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(cls21Airfield(plane), af);
    EXPECT_FALSE(cls22ProduceUnit(af, &view, kPlane, 30000, 0, 0)) << "its one slot is out";
    EXPECT_FALSE(cls22ProduceUnit(af, &view, kBomber, 30000, 0, 0)) << "no slot holds the type";
    // A destroyed airfield is forgotten at once; the aircraft on its lift
    // takes off on its own.
    af->flags |= kObjDestroyed;
    // This call does more than look up: on finding the airfield destroyed it also clears the
    // aircraft's own reference, which the next line checks.
    EXPECT_EQ(cls21Airfield(plane), nullptr);
    EXPECT_EQ(word(plane, kAircraftAirfield), 0);
    // The flag is taken back so that the same airfield can serve for the second way of losing it,
    // removal from the world.
    af->flags &= ~kObjDestroyed;
    think(plane);
    EXPECT_EQ(word(plane, kAircraftState), static_cast<int32_t>(kFlightTakeOff));
    // Removed while the aircraft is out: the aircraft forgets it.
    set(plane, kAircraftAirfield, static_cast<int32_t>(objOffset(af)));
    unitDestroy(field, &view);
    EXPECT_EQ(word(plane, kAircraftAirfield), 0);
    UnitRecord* unit = plane->unit;
    // Runs the flight on without an airfield until the return begins, the point at which the
    // aircraft needs one.
    for (int t = 0; t < 200 && word(plane, kAircraftState) != static_cast<int32_t>(kFlightReturn); ++t) think(plane);
    ASSERT_EQ(word(plane, kAircraftState), static_cast<int32_t>(kFlightReturn));
    think(plane);
    // On its first return tick with nowhere to land, the aircraft marks its own lead for
    // recycling.
    EXPECT_NE(unit->lead->flags & kObjRecycling, 0u) << "marked for dismantling";
}

}  // namespace
