// Damage through a unit's part tree, destruction counting and effects, and
// the owners' reaction to hits, on hand-built parts (no pools needed).
#include "world/damage.h"

#include <gtest/gtest.h>

#include <array>
#include <type_traits>
#include <vector>

#include "engine3d/model_file.h"
#include "engine3d/scene_node.h"
#include "support/slot_override.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/speed_control.h"
#include "world/units.h"

namespace {

// Both are nonzero and differ on purpose: losses of player 0 are not counted, and a hit by the
// owner on itself raises no alert.
constexpr uint32_t kOwner = 2;
constexpr uint32_t kEnemy = 3;

// A hull with a turret mounted on it, a gun on the turret.
struct Tank {
    // Two types serve three parts. The gun shares turretType with the turret, so a test that
    // raises turretType.maxHitPoints raises it for the gun as well.
    ObjectType hullType{};
    ObjectType turretType{};
    ObjectRecord hull{};
    ObjectRecord turret{};
    ObjectRecord gun{};
    SceneNode hullNode{};
    SceneNode turretNode{};
    SceneNode gunNode{};
    UnitRecord unit{};

    // The members point at each other (types, nodes, unit and child slots), so a Tank has to stay
    // where it was built; a copy would still point into the original.
    Tank() {
        hullType.maxHitPoints = 200;
        hullType.objectClass = 1;
        // Together with class 1 this keeps the hull from falling like a tree. The tree test sets
        // both fields to 0 to get the other behaviour.
        hullType.siteRule = 1;
        hullType.acceleration = 1;  // moves: its alerts are the second kind
        turretType.maxHitPoints = 30;
        turretType.objectClass = 7;
        part(hull, hullNode, hullType, 200);
        part(turret, turretNode, turretType, 30);
        part(gun, gunNode, turretType, 30);
        // The parts are linked both ways. Node parents lead from the gun down to the hull, the way
        // leftover damage travels; the child slots below lead upwards, the way spare repair
        // travels.
        turretNode.parent = &hullNode;
        gunNode.parent = &turretNode;
        hull.slots[0].child = &turret;
        turret.slots[0].child = &gun;
        unit.lead = &hull;
        unit.owner = kOwner;
    }
    // Sets the health by hand, so a part can start below its type's maximum.
    void part(ObjectRecord& object, SceneNode& node, ObjectType& type, int32_t hp) {
        object.type = &type;
        object.node = &node;
        object.unit = &unit;
        object.hitPoints = hp;
        // Kind and owner lead from a scene node back to its object. The installed shot routines
        // are given nodes instead of objects and depend on this.
        node.kind = kNodeKindUnitPart;
        node.owner = &object;
    }
};

// Each test gets a new fixture and so an undamaged tank, but the player records, the attack matrix
// and the clock are globals and have to be reset by hand.
class Damage : public testing::Test {
protected:
    void SetUp() override {
        for (PlayerRecord& r : playerWorld.records) r = PlayerRecord{};
        for (auto& row : playerWorld.AttackMatrix) row.fill(0);
        // Incident ages are measured back from this tick, so it must be larger than the largest
        // age used (200).
        simClock.TickCount = 1000;
    }
    // Clears the globals again for whatever test follows. SetUp is virtual, so in a derived
    // fixture this call runs the derived version too.
    void TearDown() override { SetUp(); }
    Tank tank;
    PlayerRecord& owner() { return playerWorld.records[kOwner]; }
    PlayerRecord& enemy() { return playerWorld.records[kEnemy]; }
};

TEST_F(Damage, HitLowersHealthAndRepairStopsAtMaximum) {
    combatDamage(&tank.turret, 10);
    EXPECT_EQ(tank.turret.hitPoints, 20);
    EXPECT_EQ(tank.turret.repairCountdown, kDamageRepairPause);
    EXPECT_EQ(tank.turret.cause, nullptr);
    // Negative damage repairs: 20 + 50 would be 70, but the part stops at its maximum of 30.
    combatDamage(&tank.turret, -50);
    EXPECT_EQ(tank.turret.hitPoints, 30);
    EXPECT_EQ(tank.hull.hitPoints, 200);
}

TEST_F(Damage, DestroyedPartPassesTheRestDown) {
    // The turret absorbs 30 of the 100 and the other 70 reach the hull, 200 - 70 = 130.
    combatDamage(&tank.turret, 100);
    EXPECT_EQ(tank.turret.hitPoints, 0);
    // A part destroyed by damage names itself as the cause; while it lives the cause is null.
    EXPECT_EQ(tank.turret.cause, &tank.turret);
    EXPECT_NE(tank.turret.flags & kObjDestroyed, 0u);
    EXPECT_EQ(tank.hull.hitPoints, 130);
    // Losing a mounted part is no loss of the unit; that takes the destruction of the lead.
    EXPECT_EQ(owner().unitsLost, 0);
    // A destroyed part takes no more; the damage stops there.
    combatDamage(&tank.turret, 500);
    EXPECT_EQ(tank.hull.hitPoints, 130);
}

TEST_F(Damage, DestroyedLeadCountsLossAndKill) {
    combatDamageBy(&tank.gun, 260, kEnemy);  // 30 gun, 30 turret, 200 hull
    EXPECT_EQ(tank.hull.hitPoints, 0);
    EXPECT_EQ(tank.hull.cause, &tank.hull);
    // Three parts were destroyed by this one call, yet one unit is counted, because the count
    // hangs on the lead alone.
    EXPECT_EQ(owner().unitsLost, 1);
    EXPECT_EQ(enemy().unitsDestroyed, 1);
    EXPECT_EQ(owner().buildingsLost, 0);
}

TEST_F(Damage, BuildingLossAndPlayerZeroCountNothingElse) {
    // Stays in force to the end of the test, so the neutral tank below counts as a building too.
    SlotOverride<decltype(damageRoutines.isBuilding)> building{damageRoutines.isBuilding,
                                                              [](const ObjectRecord*) { return true; }};
    combatDamageBy(&tank.hull, 300, kEnemy);
    EXPECT_EQ(owner().buildingsLost, 1);
    EXPECT_EQ(owner().unitsLost, 0);
    EXPECT_EQ(enemy().buildingsDestroyed, 1);

    Tank neutral;
    neutral.unit.owner = 0;
    combatDamageBy(&neutral.hull, 300, kEnemy);
    EXPECT_EQ(neutral.hull.hitPoints, 0);
    EXPECT_EQ(playerWorld.records[0].buildingsLost, 0);
    // Still 1 from the first tank: destroying something of player 0 earns no credit either.
    EXPECT_EQ(enemy().buildingsDestroyed, 1);
}

TEST_F(Damage, BuildingTestFollowsThePlacedRoutine) {
    EXPECT_FALSE(combatIsBuilding(&tank.hull));
    // Slot 1 matches the hull's objectClass. Giving that class a placed routine is enough to make
    // it a building, even though the routine does nothing.
    SlotOverride<std::remove_reference_t<decltype(objectClassMethods.clsOnPlaced[1])>> placed{objectClassMethods.clsOnPlaced[1],
                                                                     [](ObjectRecord*, ViewRecord*) {}};
    EXPECT_TRUE(combatIsBuilding(&tank.hull));
}

TEST_F(Damage, TreeFallsInTheDirection) {
    Tank tree;
    tree.hullType.objectClass = 0;
    tree.hullType.siteRule = 0;
    // 500 is well above the 200 hit points, so the tree is destroyed, and its roll takes the
    // direction passed in.
    combatDamageAt(&tree.hull, 500, 0x2000);
    EXPECT_EQ(tree.hullNode.angles.roll, 0x2000);
    EXPECT_EQ(playerWorld.records[kOwner].unitsLost, 1);
    // Other leads keep their angles.
    combatDamageAt(&tank.hull, 500, 0x2000);
    // This tank was destroyed by the same damage, so it is the kind of lead that decides about the
    // fall, not whether it survived.
    EXPECT_EQ(tank.hullNode.angles.roll, 0);
}

// The last two fields are the hit points expected afterwards, not the damage each part takes.
struct AreaCase {
    int32_t damage;
    bool onTurret;
    int32_t turret;
    int32_t hull;
};

// A hit on a mounted part is halved and the odd point goes to the mount: 21 takes 10 from the
// turret (60 to 50) and 11 from the hull (200 to 189). A hit on the hull is not split, so 101
// leaves 99. The repair of 7 finds both parts full and changes nothing.
TEST_F(Damage, ImpactSplitsBetweenPartAndMount) {
    // Turret 60 of 60 on a hull of 200 of 200.
    for (const AreaCase& c : {AreaCase{20, true, 50, 190}, AreaCase{21, true, 50, 189},
                              AreaCase{101, false, 60, 99}, AreaCase{-7, true, 60, 200}}) {
        // A new tank for each case, so that damage does not add up from one to the next.
        Tank t;
        t.turretType.maxHitPoints = 60;
        t.turret.hitPoints = 60;
        combatAreaDamage(c.onTurret ? &t.turret : &t.hull, c.damage, kEnemy, 0);
        EXPECT_EQ(t.turret.hitPoints, c.turret) << c.damage;
        EXPECT_EQ(t.hull.hitPoints, c.hull) << c.damage;
    }
}

TEST_F(Damage, TurretImpactOf101) {
    // With the usual 30 hit points the turret's half would destroy it and the excess would blur
    // the split. With 100 it survives: 50 for the turret, 51 for the hull.
    tank.turretType.maxHitPoints = 100;
    tank.turret.hitPoints = 100;
    combatAreaDamage(&tank.turret, 101, kEnemy, 0);
    EXPECT_EQ(tank.turret.hitPoints, 50);
    EXPECT_EQ(tank.hull.hitPoints, 149);
}

TEST_F(Damage, ImpactDestroyingLeadCountsTheKill) {
    // The lead is hit directly, so all 400 apply to it. Loss and kill are counted as they are for
    // plain damage.
    combatAreaDamage(&tank.hull, 400, kEnemy, 0);
    EXPECT_EQ(owner().unitsLost, 1);
    EXPECT_EQ(enemy().unitsDestroyed, 1);
}

TEST_F(Damage, RepairFillingTheLeadPassesExcessToFirstDamagedChild) {
    tank.hull.hitPoints = 190;
    tank.turret.hitPoints = 10;
    // Gives the hull a second damaged child. The gun is worse off than the turret (5 against 10),
    // so the result shows that slot order decides, not need.
    tank.hull.slots[1].child = &tank.gun;
    tank.gun.hitPoints = 5;
    // The hull takes 10 of the 25 to reach 200, and the remaining 15 raise the turret from 10 to
    // 25.
    combatDamageArea(&tank.turret, -25, kEnemy, 0);  // replaced by the lead
    EXPECT_EQ(tank.hull.hitPoints, 200);
    EXPECT_EQ(tank.turret.hitPoints, 25);  // the 15 the hull had no room for
    EXPECT_EQ(tank.gun.hitPoints, 5);       // one child at most
}

TEST_F(Damage, DestructionEffectsFireOnTheirStepAndMountedPartsShowNone) {
    // Static because the replacement routine below is a lambda without captures and can't reach
    // locals. It outlives the test, hence the clear.
    static std::vector<std::array<int32_t, 3>> spawned;
    spawned.clear();
    // The ids put the points in group 3. Entry 0 occurs twice and entry 1 once, so the first
    // destruction effect appears at two places and the second at one.
    const std::array<ModelNamedPoint, 3> points{ModelNamedPoint{3 * 16 + 0, 1, 2, 3},
                                                ModelNamedPoint{3 * 16 + 1, 4, 5, 6},
                                                ModelNamedPoint{3 * 16 + 0, 7, 8, 9}};
    ModelFile model{};
    model.namedPoints = points;
    ObjectModelNode root{};
    root.model = &model;
    // Just an address to pass along. Nothing may read an effect type through it, as there is a
    // single byte behind it.
    static uint8_t fxType[1];
    EffectType* const fx = reinterpret_cast<EffectType*>(&fxType[0]);
    tank.hullType.rootNode = &root;
    tank.hullType.destructionEffects[0] = {.effectId = 5, .effect = fx, .delay = 0};
    tank.hullType.destructionEffects[1] = {.effectId = 6, .effect = fx, .delay = 5};
    // 1 << 28 acts as one in the rotation, so the points keep their directions and are only
    // shifted by 1000 in x: 1 becomes 1001, 4 becomes 1004.
    tank.hullNode.world.r[0][0] = tank.hullNode.world.r[1][1] = tank.hullNode.world.r[2][2] = 1 << 28;
    tank.hullNode.world.t[0] = 1000;
    SlotOverride<decltype(damageRoutines.spawnEffect)> spawn{
        damageRoutines.spawnEffect,
        [](ViewRecord*, EffectType*, int32_t x, int32_t y, int32_t z, Angle16, Angle16, Angle16, void* owner,
           uint32_t kind) -> Result<EffectRecord*> {
            EXPECT_EQ(kind, kEffectOwnerObject);
            EXPECT_NE(owner, nullptr);
            spawned.push_back({x, y, z});
            return nullptr;
        }};
    combatDamage(&tank.hull, 1000);
    // Set after the destroying hit, so that these values are the ones the loop starts from
    // whatever the hit left here.
    tank.hull.destructionCountdowns[0] = 0;
    tank.hull.destructionCountdowns[1] = 5;
    std::vector<size_t> perStep;
    for (int step = 0; step < 8; ++step) {
        const size_t before = spawned.size();
        combatHitEffects(&tank.hull, nullptr);
        perStep.push_back(spawned.size() - before);
        // The test does the counting down itself. An effect fires on the step where its countdown
        // is exactly 0: the first on step 0, the second on step 5. Below zero it does not fire
        // again.
        for (int32_t& c : tank.hull.destructionCountdowns) --c;
    }
    EXPECT_EQ(perStep, (std::vector<size_t>{2, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(spawned[0], (std::array<int32_t, 3>{1001, 2, 3}));
    EXPECT_EQ(spawned[2], (std::array<int32_t, 3>{1004, 5, 6}));
    EXPECT_EQ(tank.turret.hitPoints, 0);
    // The turret is down together with its hull, but the null cause tells it from a part destroyed
    // by damage of its own.
    EXPECT_EQ(tank.turret.cause, nullptr);
}

// Shots of the enemy's unit at the tank.
class Hits : public Damage {
protected:
    void SetUp() override {
        Damage::SetUp();
        shooter.owner = kEnemy;
        shooter.node = &shooterNode;  // a unit in play
        shot.type = &shotType;
        shot.shooter = &shooter;
        shotType.damage[0] = 10;
    }
    void ally() { playerSetRelation(0, 0, kRelAlliance, kRelAlliance, kOwner, kEnemy, nullptr); }
    ShotType shotType{};
    ShotRecord shot{};
    SceneNode shooterNode{};
    UnitRecord shooter{};
};

TEST_F(Hits, EnemyHitFeedsMatrixAndAlertsTheOwner) {
    combatOnHit(nullptr, &shot, &tank.turret);
    // The row is the player who was hit, the column the one who shot.
    EXPECT_EQ(playerWorld.AttackMatrix[kOwner][kEnemy], kDamageAttackWeight);
    EXPECT_EQ(owner().incidentTick[kEnemy], 1000u);
    EXPECT_EQ(enemy().incidentTick[kOwner], 1000u);
    // The second kind of alert, because the hull's type can move, although it was the turret that
    // was hit.
    EXPECT_GT(owner().alert2Countdown, 0);
    // Without a shooting unit nothing happens.
    shot.shooter = nullptr;
    combatOnHit(nullptr, &shot, &tank.turret);
    EXPECT_EQ(playerWorld.AttackMatrix[kOwner][kEnemy], kDamageAttackWeight);
}

TEST_F(Hits, AShooterWhoseSlotWasEmptiedCreditsNothing) {
    // The record still names the enemy as owner, so the missing node alone has to stop the credit.
    shooter.node = nullptr;
    combatOnHit(nullptr, &shot, &tank.hull);
    EXPECT_EQ(playerWorld.AttackMatrix[kOwner][kEnemy], 0u);
    EXPECT_EQ(owner().incidentTick[kEnemy], 0u);
    EXPECT_EQ(owner().alert2Countdown, 0);
}

TEST_F(Hits, OwnHitsOnlyFeedTheMatrix) {
    shooter.owner = kOwner;
    combatOnHit(nullptr, &shot, &tank.turret);
    EXPECT_EQ(playerWorld.AttackMatrix[kOwner][kOwner], kDamageAttackWeight);
    EXPECT_EQ(owner().alert2Countdown, 0);
}

struct AllyCase {
    bool targetsUnit;
    uint32_t targetOwner;  // with targetsUnit
    // Ticks between the last incident and now; 200 puts it at tick 800.
    uint32_t lastIncidentAge;
    bool breaks;
};

TEST_F(Hits, AllianceBreaksOnlyOnDeliberateRepeatedHits) {
    for (const AllyCase& c : {AllyCase{false, 0, 200, true}, AllyCase{true, kOwner, 200, true},
                              AllyCase{true, 5, 200, false}, AllyCase{false, 0, 40, false},
                              AllyCase{false, 0, 50, true}}) {
        // Restores relations, alerts and the attack matrix, which the case before may have
        // changed.
        SetUp();
        ally();
        owner().incidentTick[kEnemy] = 1000 - c.lastIncidentAge;
        enemy().incidentTick[kOwner] = 1000 - c.lastIncidentAge;
        // Lives for one case only. The shooter's pointer to it is set anew before each hit.
        UnitRecord target{};
        target.owner = c.targetOwner;
        shooter.attackMode = c.targetsUnit ? kAttackUnit : 0;
        shooter.targetUnit = c.targetsUnit ? &target : nullptr;
        combatOnHit(nullptr, &shot, &tank.hull);
        EXPECT_EQ(playerIsAllied(kOwner, kEnemy), c.breaks) << c.targetOwner << " " << c.lastIncidentAge;
        EXPECT_EQ(owner().alert2Countdown, 0);
    }
}

TEST_F(Hits, RepairerStopsWhenTargetIsFull) {
    shotType.damage[0] = -5;
    shooter.attackMode = kAttackUnit;
    shooter.targetUnit = &tank.unit;
    // Reports current and full health as a pair, so the test decides when the target counts as
    // full: 4096 of 4096 at maximum hit points, 100 of 4096 below.
    SlotOverride<decltype(unitRoutines.objHealth)> health{
        unitRoutines.objHealth, [](const ObjectRecord* lead) -> std::array<int32_t, 2> {
            return {lead->hitPoints == lead->type->maxHitPoints ? 4096 : 100, 4096};
        }};
    tank.hull.hitPoints = 150;
    combatOnHit(nullptr, &shot, &tank.hull);
    EXPECT_EQ(shooter.targetUnit, &tank.unit);
    // Repair is no attack, so nothing is recorded even though the shooter belongs to another
    // player.
    EXPECT_EQ(playerWorld.AttackMatrix[kOwner][kEnemy], 0u);
    tank.hull.hitPoints = 200;
    combatOnHit(nullptr, &shot, &tank.hull);
    EXPECT_EQ(shooter.retargetTimer, 1);
    EXPECT_EQ(shooter.attackMode & kAttackUnit, 0u);
}

TEST_F(Hits, InstalledIntoShotsAndMotion) {
    // Each slot is overridden with the routine it already holds. That changes nothing now, but
    // puts the old routine back at the end, after damageInstall has replaced it.
    SlotOverride<decltype(shotRoutines.combatOnHit)> hit{shotRoutines.combatOnHit, shotRoutines.combatOnHit.get()};
    SlotOverride<decltype(shotRoutines.combatAreaDamage)> area{shotRoutines.combatAreaDamage,
                                                               shotRoutines.combatAreaDamage.get()};
    SlotOverride<decltype(motionRoutines.combatDamageAt)> at{motionRoutines.combatDamageAt,
                                                             motionRoutines.combatDamageAt.get()};
    damageInstall();
    EXPECT_TRUE(motionRoutines.combatDamageAt.holds(combatDamageAt));
    // The turret's node stands for the turret here: 20 is split into 10 for it (30 to 20) and 10
    // for the hull.
    shotRoutines.combatAreaDamage(nullptr, &tank.turretNode, 20, kEnemy, 0);
    EXPECT_EQ(tank.turret.hitPoints, 20);
    EXPECT_EQ(tank.hull.hitPoints, 190);
    shotRoutines.combatOnHit(nullptr, &shot, &tank.turretNode);
    EXPECT_EQ(playerWorld.AttackMatrix[kOwner][kEnemy], kDamageAttackWeight);
}

}  // namespace
