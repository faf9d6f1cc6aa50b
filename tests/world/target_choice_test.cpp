// Automatic target choice: the score by range, relation, visibility and
// kind, towers against mobile units behind cover, repairers, the retarget
// timers, no choice without hostiles in range, and repeatability.
#include <gtest/gtest.h>

#include <deque>

#include "engine3d/map_lattice.h"
#include "support/slot_override.h"
#include "world/fx_fixture.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/target_choice.h"
#include "world/units.h"

namespace {

using namespace fx_test;
using world_test::writeModel;

std::array<int32_t, 2> healthFromHitPoints(const ObjectRecord* lead) { return {lead->hitPoints, 4096}; }

class Targets : public Fx {
protected:
    void SetUp() override {
        Fx::SetUp();
        saved_ = playerWorld;
        for (uint32_t p = 0; p < kPlayerCount; ++p) playerWorld.records[p].allianceMask = 1u << p;
        ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1}})).has_value());
        writeModel("hut", 71, {});
        types::ObjectTypeSpec hut{.id = 20, .nodes = {types::ModelNode{.name = "hut"}}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({hut})).has_value());
        ASSERT_TRUE(
            unitTypeLoad(types::buildArm({{.id = 50, .parts = {types::PartSpec{.variants = {20}}}}})).has_value());
        missile_.kind = kShotMissile;
    }
    void TearDown() override {
        playerWorld = saved_;
        Fx::TearDown();
    }
    // A unit of the player at (x, y), seen by everyone, full health, with
    // its own lead type (class, armour, moving or not) and attack values.
    UnitRecord* put(uint32_t player, int32_t x, int32_t y, std::array<int32_t, 8> attack = {}, uint32_t cls = 0,
                    uint32_t armour = 0, int32_t acceleration = 1) {
        UnitRecord* unit = *unitCreate(&view, 50, player, x, y, 0, 0);
        ObjectType& type = leadTypes_.emplace_back(*unit->lead->type);
        type.objectClass = cls;
        type.armourClass = armour;
        type.acceleration = acceleration;
        unit->lead->type = &type;
        unit->lead->hitPoints = 4096;
        unit->seenBy = 0xaaaaaaaau;
        unit->reach = 10000;
        for (uint32_t i = 0; i < 8; ++i) unit->attack[i] = attack[i];
        SceneNode* node = unit->node;
        node->world.t[0] = x;
        node->world.t[1] = y;
        node->blockMaskX = mapBlockMask(x, 100);
        node->blockMaskY = mapBlockMask(y, 100);
        return unit;
    }
    // A weapon child on the unit's lead whose line of fire is always clear
    // (a homing shot) or never (no shot at all).
    void arm(UnitRecord* unit, bool clear) {
        ObjectType& type = leadTypes_.emplace_back(*unit->lead->type);
        type.shot = clear ? &missile_ : nullptr;
        ObjectRecord& weapon = weapons_.emplace_back();
        weapon.type = &type;
        weapon.node = unit->node;
        weapon.unit = unit;
        unit->lead->slots[0].child = &weapon;
        unit->lead->attachmentCount = 1;
    }
    int32_t score(UnitRecord* unit, UnitRecord* candidate, int32_t best = 0) {
        return targetScore(&view, best, 1, ~0u, ~0u, candidate, unit);
    }

    PlayerWorld saved_;
    std::deque<ObjectType> leadTypes_;
    std::deque<ObjectRecord> weapons_;
    ShotType missile_{};
    SlotOverride<decltype(unitRoutines.objHealth)> health_{unitRoutines.objHealth, healthFromHitPoints};
};

constexpr std::array<int32_t, 8> kGun{100, 100, 100, 100, 100, 100, 100, 100};

TEST_F(Targets, ScoreFollowsRangeRelationAndKind) {
    UnitRecord* unit = put(1, 0, 0, kGun);
    // At distance 6000 of range 10000: closeness sqrt(18192^2 - 6000^2) * 0x600 / 10000.
    constexpr uint64_t r = 10000 + 0x2000;
    const int32_t closeness = static_cast<int32_t>(int64_t{fixSqrt64(r * r - 6000ull * 6000)} * 0x600 / 10000);
    struct Case {
        const char* what;
        int32_t x;
        uint32_t cls;
        int32_t threat;
        int32_t hp;
        bool allied;
        int32_t expected;
    };
    const int32_t effect = 0x12000 * 100 / 4096;
    const Case cases[] = {
        {"hostile, class 0", 6000, 0, 50, 4096, false, closeness + 0x20000 * 50 / 4096 + effect},
        {"class 18 weighs 0x1800", 6000, 18, 50, 4096, false, closeness + 0x1800 * 0x800 + 0x20000 * 50 / 4096 + effect},
        {"damaged", 6000, 0, 50, 1024, false,
         closeness + 0x20000 * 50 / 4096 + effect + 0x1100 * 3072 / 4096},
        {"harmless: a quarter", 6000, 0, 0, 4096, false, (closeness + effect) >> 2},
        {"at the edge of range + 0x2000", 18192, 0, 50, 4096, false, 0x20000 * 50 / 4096 + effect},
        {"beyond it", 18193, 0, 50, 4096, false, 0},
        {"a friend", 6000, 0, 50, 4096, true, 0},
    };
    for (const Case& c : cases) {
        std::array<int32_t, 8> threat{};
        threat.fill(c.threat);
        UnitRecord* candidate = put(2, c.x, 0, threat, c.cls);
        candidate->lead->hitPoints = c.hp;
        if (c.allied) playerWorld.records[2].allianceMask |= 1u << 1;
        EXPECT_EQ(score(unit, candidate), c.expected) << c.what;
        playerWorld.records[2].allianceMask = 1u << 2;
        unitDestroy(candidate, &view);
    }
    // Masks that do not meet rule a candidate out at once.
    UnitRecord* candidate = put(2, 6000, 0, kGun);
    EXPECT_EQ(targetScore(&view, 0, 1, 0, 0, candidate, unit), 0);
    // No effect on the candidate's armour class: no score.
    unit->attack[3] = 0;
    leadTypes_.back().armourClass = 3;
    EXPECT_EQ(score(unit, candidate), 0);
}

TEST_F(Targets, ChoiceTakesTheBestVisibleHostile) {
    UnitRecord* unit = put(1, 0, 0, kGun);
    (void)put(0, 1000, 0, kGun);                     // player 0: never
    (void)put(1, 1000, 0, kGun);                     // own unit
    UnitRecord* hidden = put(2, 1000, 0, kGun, 18);  // best, but not seen by player 1
    hidden->seenBy = ~(2u << 2);
    UnitRecord* wreck = put(3, 1000, 0, kGun, 18);
    wreck->lead->flags |= kObjDestroyed;
    UnitRecord* far = put(2, 9000, 0, kGun);
    UnitRecord* near = put(3, 2000, 0, kGun);
    const TargetChoice choice = targetChoose(&view, unit);
    EXPECT_EQ(choice.target, near);
    EXPECT_EQ(choice.summedAttack, 800);
    EXPECT_EQ(choice.flag, 0u);
    EXPECT_NE(far, near);
    // Repeatable: the same world gives the same choice.
    EXPECT_EQ(targetChoose(&view, unit).target, near);
}

TEST_F(Targets, EqualScoresKeepTheEarlierNode) {
    UnitRecord* unit = put(1, 0, 0, kGun);
    UnitRecord* a = put(2, 3000, 0, kGun);
    UnitRecord* b = put(3, 0, 3000, kGun);
    ASSERT_EQ(score(unit, a), score(unit, b));
    SceneNode* first = nullptr;
    for (SceneNode* node = view.activeHead; node != nullptr && first == nullptr; node = node->next) {
        if (node == a->node || node == b->node) first = node;
    }
    EXPECT_EQ(targetChoose(&view, unit).target->node, first);
}

TEST_F(Targets, NothingToChoose) {
    UnitRecord* unit = put(1, 0, 0, {});
    (void)put(2, 1000, 0, kGun);
    // No attack values: no choice at all.
    EXPECT_EQ(targetChoose(&view, unit).target, nullptr);
    EXPECT_EQ(targetChoose(&view, unit).summedAttack, 0);
    // Attack values but only a friend near and a hostile out of range.
    for (int32_t& v : unit->attack) v = 100;
    playerWorld.records[2].allianceMask |= 1u << 1;
    (void)put(3, 50000, 0, kGun);
    EXPECT_EQ(targetChoose(&view, unit).target, nullptr);
}

TEST_F(Targets, TowerIgnoresCoveredTargetsMobileUnitsQuarterThem) {
    UnitRecord* tower = put(1, 0, 0, kGun, 20, 0, 0);
    UnitRecord* tank = put(1, 0, 500, kGun);
    UnitRecord* enemy = put(2, 4000, 0, kGun);
    const int32_t open = score(tank, enemy);
    ASSERT_GT(open, 0);
    arm(tower, false);
    arm(tank, false);
    EXPECT_EQ(score(tower, enemy), 0);
    EXPECT_EQ(score(tank, enemy), open >> 2);
    // Not tested when it cannot beat the best so far.
    EXPECT_EQ(score(tank, enemy, open), open);
    UnitRecord* clearTower = put(1, 0, 0, kGun, 20, 0, 0);
    arm(clearTower, true);
    EXPECT_GT(score(clearTower, enemy), 0);
}

TEST_F(Targets, RepairersPickDamagedOwnUnits) {
    std::array<int32_t, 8> mend{};
    mend.fill(-50);
    UnitRecord* repairer = put(1, 0, 0, mend);
    (void)put(1, 1000, 0, kGun);  // at full health
    UnitRecord* noRepair = put(1, 1500, 0, kGun);
    noRepair->lead->hitPoints = 100;
    noRepair->lead->flags |= kObjNoRepair;
    UnitRecord* enemy = put(2, 1500, 0, kGun);
    enemy->lead->hitPoints = 100;
    UnitRecord* hurt = put(1, 2000, 0, kGun);
    hurt->lead->hitPoints = 2048;
    EXPECT_EQ(targetChoose(&view, repairer).target, hurt);
    repairer->retargetTimer = 0;
    targetUpdate(&view, repairer);
    EXPECT_EQ(repairer->targetUnit, hurt);
    EXPECT_EQ(repairer->attackMode, kAttackModeObject | kAttackModeAutomatic);
}

TEST_F(Targets, UpdateSetsTimersAndModes) {
    UnitRecord* unit = put(1, 0, 0, kGun);
    std::array<int32_t, 8> none{};
    UnitRecord* harmless = put(2, 2000, 0, none);
    targetUpdate(&view, unit);
    EXPECT_EQ(unit->targetUnit, harmless);
    EXPECT_EQ(unit->attackMode, kAttackModeObject | kAttackModeAutomatic);
    EXPECT_EQ(unit->retargetTimer, 8);
    // The timer still runs on a unit target: nothing changes.
    unit->retargetTimer = 5;
    targetUpdate(&view, unit);
    EXPECT_EQ(unit->retargetTimer, 5);
    // Run out: the same choice keeps it longer.
    unit->retargetTimer = 0;
    targetUpdate(&view, unit);
    EXPECT_EQ(unit->retargetTimer, 0x200);
    EXPECT_EQ(unit->targetUnit, harmless);
    // A held choice is never revised.
    unit->attackMode = kAttackModeChoiceHeld;
    unit->retargetTimer = 0;
    unit->targetUnit = nullptr;
    targetUpdate(&view, unit);
    EXPECT_EQ(unit->targetUnit, nullptr);
    // The target gone from sight: the opponent's target, and the choice held.
    unit->attackMode = kAttackModeObject;
    unit->targetUnit = harmless;
    harmless->seenBy = 0;
    targetUpdate(&view, unit);
    EXPECT_EQ(unit->targetUnit, nullptr);
    EXPECT_EQ(unit->attackMode, kAttackModeChoiceHeld);
    EXPECT_EQ(unit->retargetTimer, 0);
}

TEST_F(Targets, InstalledForTheBombs) {
    SlotOverride<decltype(shotRoutines.targetScore)> restore{shotRoutines.targetScore, shotRoutines.targetScore.get()};
    targetInstall();
    UnitRecord* unit = put(1, 0, 0, kGun);
    UnitRecord* enemy = put(2, 3000, 0, kGun);
    EXPECT_EQ(shotRoutines.targetScore(unit, enemy, -1, -1, 1, 0), score(unit, enemy));
    EXPECT_GT(score(unit, enemy), 0);
}

}  // namespace
