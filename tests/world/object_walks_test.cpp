// The walks over a unit's object tree: turret turning, repair and decay,
// recycling, the destroyed flag passed down, research, upgrades, health,
// energy demand and the unit attributes.
#include <gtest/gtest.h>

#include <vector>

#include "world/game_clock.h"
#include "world/level_builder.h"
#include "world/level_file.h"
#include "world/shots.h"
#include "world/think_fixture.h"

namespace {

using namespace think_test;

// The unit under test is a chain of three objects: the hull is the lead, the turret its child and
// the gun the turret's child.
class ObjectWalks : public Tank {};

TEST_F(ObjectWalks, ATurretAtRestStartsSlowlyAcceleratesAndSnapsOntoItsHeading) {
    UnitRecord* unit = create();
    ObjectRecord* turret = turretOf(unit);
    SceneNode* node = turret->node;
    node->parentAngles.heading = 0;
    // classWork[1] is the current turning speed, kept from one call to the next; 0 means at rest.
    turret->classWork[1] = 0;
    // Rate 0x100, acceleration 0x40: no move in the first tick, then steps
    // of 0x40, 0x80, 0xc0 and 0x100 until the rest is within one step.
    std::vector<int32_t> headings;
    std::vector<bool> aimed;
    for (int i = 0; i < 18; ++i) {
        // The answer is judged after the step: the call that turns from 0xb80 to 0xc80 is the
        // first to return true.
        aimed.push_back(objTurnTurret(0x1000, turret, node));
        headings.push_back(node->parentAngles.heading);
    }
    const std::vector<int32_t> expected{0,     0x40,  0xc0,  0x180, 0x280, 0x380, 0x480, 0x580, 0x680,
                                        0x780, 0x880, 0x980, 0xa80, 0xb80, 0xc80, 0xd80, 0xe80, 0xf80};
    EXPECT_EQ(headings, expected);
    // Aimed from within 0x400 of the wanted heading.
    for (size_t i = 0; i < headings.size(); ++i) EXPECT_EQ(aimed[i], headings[i] >= 0xc00) << i;
    // The remaining 0x80 is less than the step of 0x100, so the heading lands on 0x1000 instead of
    // overshooting to 0x1080.
    EXPECT_TRUE(objTurnTurret(0x1000, turret, node));
    EXPECT_EQ(node->parentAngles.heading, 0x1000);
    EXPECT_EQ(turret->classWork[1], 0u) << "a snap stops the turret";
}

TEST_F(ObjectWalks, ATurretTurnsBackwardTheShortWayAndStopsBeforeReversing) {
    UnitRecord* unit = create();
    ObjectRecord* turret = turretOf(unit);
    SceneNode* node = turret->node;
    node->parentAngles.heading = 0x100;
    turret->classWork[1] = 0;
    // From 0x100 to 0xf000 is 0x1100 backward but 0xef00 forward, so it turns backward. The first
    // call sets the speed without moving.
    EXPECT_FALSE(objTurnTurret(0xf000, turret, node));
    EXPECT_EQ(node->parentAngles.heading, 0x100);
    // The speed is signed but stored in an unsigned word, so it has to be cast before it is
    // compared.
    EXPECT_EQ(static_cast<int32_t>(turret->classWork[1]), -0x40);
    (void)objTurnTurret(0xf000, turret, node);
    EXPECT_EQ(node->parentAngles.heading, 0xc0);
    (void)objTurnTurret(0xf000, turret, node);
    EXPECT_EQ(node->parentAngles.heading, 0x40);
    (void)objTurnTurret(0xf000, turret, node);
    // The third step is 0xc0: 0x40 - 0xc0 is -0x80, which wraps to 0xff80.
    EXPECT_EQ(node->parentAngles.heading, 0xff80) << "kept in 0..0xffff";
    // Told to go the other way while turning backward: it stops first.
    EXPECT_LT(static_cast<int32_t>(turret->classWork[1]), 0);
    // Cleared so that the check below can tell whether the stopping call marks the node as
    // changed.
    node->flags &= ~kNodeChanged;
    (void)objTurnTurret(0x2000, turret, node);
    EXPECT_EQ(node->parentAngles.heading, 0xff80);
    EXPECT_EQ(turret->classWork[1], 0u);
    EXPECT_EQ(node->flags & kNodeChanged, 0u) << "nothing moved";
}

TEST_F(ObjectWalks, ThePitchIsHeldToTheTypesRange) {
    UnitRecord* unit = create();
    ObjectRecord* turret = turretOf(unit);
    SceneNode* node = turret->node;
    node->parentAngles.elevation = 0x1f00;
    // classWork[2] holds the pitch speed, separate from the heading speed in classWork[1].
    turret->classWork[2] = 0;
    // The highest pitch is 0x2000: wanting 0x3000 aims at 0x2000.
    (void)objTurnTurretPitch(0x3000, turret, node);
    // As with the heading, the first call builds up speed and the next one moves.
    EXPECT_EQ(static_cast<int32_t>(turret->classWork[2]), 0x80);
    EXPECT_TRUE(objTurnTurretPitch(0x3000, turret, node));
    EXPECT_EQ(node->parentAngles.elevation, 0x1f80);
    // The first of these calls snaps over the last 0x80; the others must leave the pitch at the
    // limit.
    for (int i = 0; i < 4; ++i) (void)objTurnTurretPitch(0x3000, turret, node);
    EXPECT_EQ(node->parentAngles.elevation, 0x2000);
    // Below the lowest (-0x1000) likewise, without any wrap.
    node->parentAngles.elevation = -0xf80;
    // A speed already at -0x200 is more than the 0x80 left to -0x1000, so a single call reaches
    // the limit and stops there.
    turret->classWork[2] = static_cast<uint32_t>(-0x200);
    EXPECT_TRUE(objTurnTurretPitch(-0x8000, turret, node));
    EXPECT_EQ(node->parentAngles.elevation, -0x1000);
}

// One tick of thinking on the hull: the hit points and flags it starts with and the hit points it
// must end with.
struct RepairCase {
    const char* name;
    int32_t hitPoints;
    uint32_t flags;
    int32_t expected;
};

TEST_F(ObjectWalks, RepairRaisesAPoweredPartToThreeQuartersAndAnUnpoweredOneDecaysToThem) {
    // The turret: 200 maximum, so three quarters are 150; the hull's repair
    // step is 5, the turret's own is 0, so the hull is the part tested.
    const RepairCase cases[] = {
        {"powered below", 120, 0, 125},
        {"powered near three quarters", 372, 0, 375},
        {"powered at three quarters", 375, 0, 375},
        {"powered above three quarters", 400, 0, 400},
        {"unpowered full", 500, kObjUnpowered, 495},
        {"unpowered near three quarters", 378, kObjUnpowered, 375},
        {"unpowered below three quarters", 300, kObjUnpowered, 300},
        {"repair not allowed", 120, kObjNoRepair, 120},
        {"being recycled", 120, kObjRecycling, 120},
        {"no hit points", 0, 0, 0},
    };
    // The hull has 500 hit points at most, so its three quarters are 375. A step of 5 stops there
    // from both sides: 372 rises to 375, not 377, and 378 falls to 375, not 373. A part at 0 is
    // not brought back.
    for (const RepairCase& c : cases) {
        UnitRecord* unit = create();
        ObjectRecord* hull = unit->lead;
        hull->hitPoints = c.hitPoints;
        hull->flags = c.flags;
        // At 0 the repair is due in this very tick; any other count would only delay it and leave
        // the points unchanged.
        hull->repairCountdown = 0;
        objThinkTree(hull, &view);
        EXPECT_EQ(hull->hitPoints, c.expected) << c.name;
        // Each case takes a new unit, so no flag or countdown carries over.
        unitDestroy(unit, &view);
    }
}

TEST_F(ObjectWalks, RepairComesEveryFifthTickAndAHitPostponesIt) {
    UnitRecord* unit = create();
    ObjectRecord* hull = unit->lead;
    hull->hitPoints = 100;
    hull->repairCountdown = 0;
    std::vector<int32_t> points;
    // Repairs fall on ticks 1, 6 and 11, so eleven ticks show three of them.
    for (int i = 0; i < 11; ++i) {
        objThinkTree(hull, &view);
        points.push_back(hull->hitPoints);
    }
    EXPECT_EQ(points, (std::vector<int32_t>{105, 105, 105, 105, 105, 110, 110, 110, 110, 110, 115}));
    hull->repairCountdown = 0x200;  // as a hit leaves it
    // 0x200 ticks use up the countdown without a repair, and the tick after them repairs. The
    // count is thus tested for 0 before it is lowered.
    for (int i = 0; i < 0x200; ++i) objThinkTree(hull, &view);
    EXPECT_EQ(hull->hitPoints, 115);
    objThinkTree(hull, &view);
    EXPECT_EQ(hull->hitPoints, 120);
}

TEST_F(ObjectWalks, ADestroyedLeadDisablesEveryMountedPartInTheSameTick) {
    UnitRecord* unit = create();
    // Set on the lead alone. The gun is two levels down, so one walk has to mark the turret before
    // it reaches the gun.
    unit->lead->flags |= kObjDestroyed;
    objThinkTree(unit->lead, &view);
    EXPECT_NE(turretOf(unit)->flags & kObjDestroyed, 0u);
    EXPECT_NE(gunOf(unit)->flags & kObjDestroyed, 0u);
}

class Recycling : public ObjectWalks {
protected:
    void SetUp() override {
        // Set before the base SetUp, which builds the hull type from these words: price 320 at
        // 0x184 and 160 hit points at 0x60.
        hullWords = {{0x184, 320}, {0x60, 160}};
        ObjectWalks::SetUp();
    }
};

TEST_F(Recycling, SixteenRefundsGiveBackHalfThePriceAndLeaveTheLeadGone) {
    UnitRecord* unit = create();
    ObjectRecord* hull = unit->lead;
    ASSERT_EQ(hull->hitPoints, 160);
    hull->flags |= kObjRecycling;
    // At 0 the first refund does not have to wait out a countdown.
    hull->recycleCountdown = 0;
    playerWorld.records[1].stockA = 1000;
    std::vector<int32_t> stocks;
    // The tick limit leaves room for sixteen refunds twelve ticks apart and ends the loop if the
    // hull never goes.
    for (int tick = 0; tick < 16 * 12 + 5 && (hull->flags & kObjGone) == 0; ++tick) {
        const int32_t before = playerWorld.records[1].stockA;
        objThinkTree(hull, &view);
        // Only ticks that change the stock are recorded, so the length of the list is the number
        // of refunds. Each is worth 10, a sixteenth of half of 320.
        if (playerWorld.records[1].stockA != before) stocks.push_back(playerWorld.records[1].stockA);
    }
    ASSERT_EQ(stocks.size(), 16u);
    EXPECT_EQ(stocks.front(), 1010);
    EXPECT_EQ(stocks.back(), 1160) << "half of the price of 320";
    EXPECT_EQ(hull->hitPoints, 0);
    // The recycling flag has to be cleared when the other two are set, so the mask covers all
    // three.
    EXPECT_EQ(hull->flags & (kObjRecycling | kObjRecycled | kObjGone), kObjRecycled | kObjGone);
    // Gone: no destruction effects and no more refunds.
    for (int tick = 0; tick < 30; ++tick) objThinkTree(hull, &view);
    EXPECT_EQ(playerWorld.records[1].stockA, 1160);
}

class Research : public ObjectWalks {
protected:
    void SetUp() override {
        ObjectWalks::SetUp();
        Result<std::unique_ptr<std::array<TechRecord, kTechCount>>> table = techFileRead(levels::buildTech());
        ASSERT_TRUE(table.has_value());
        // The level takes over the table, so nothing is left here to free.
        levelSetTechFile(std::move(*table));
    }
    void TearDown() override {
        levelSetTechFile(nullptr);
        // A case points this at a local variable, which is gone once its body ends; the pointer
        // must not outlive it.
        tickSession.sessionFlags = nullptr;
        ObjectWalks::TearDown();
    }
};

TEST_F(Research, ResearchWaitsForPaymentAndProgressesOnlyWhilePowered) {
    UnitRecord* unit = create();
    ObjectRecord* lab = unit->lead;
    // Kept to show that the energy of the research is added while it runs and taken off again at
    // the end.
    const int32_t demand = lab->energyDemand;
    // Technology 3: cost 30, energy 4, time 3.
    objStartResearch(lab, 3);
    // Starting only queues the technology; the price is taken later, in a tick of thinking.
    EXPECT_EQ(lab->flags & (kObjResearchWaiting | kObjResearching), kObjResearchWaiting);
    playerWorld.records[1].stockA = 20;
    for (int i = 0; i < 5; ++i) objThinkTree(lab, &view);
    EXPECT_EQ(lab->flags & kObjResearchWaiting, kObjResearchWaiting) << "cannot pay";
    // research[0] is the technology, research[1] the time it takes and research[2] the progress so
    // far.
    EXPECT_EQ(lab->research[2], 0u);
    EXPECT_EQ(playerWorld.records[1].stockA, 20);

    playerWorld.records[1].stockA = 35;
    // 35 covers the cost of 30 and leaves 5. Payment, the change of flags and the added energy
    // happen in the same tick.
    objThinkTree(lab, &view);
    EXPECT_EQ(playerWorld.records[1].stockA, 5);
    EXPECT_EQ(lab->flags & (kObjResearchWaiting | kObjResearching), kObjResearching);
    EXPECT_EQ(lab->energyDemand, demand + 4);
    // Starting again while it runs changes nothing.
    objStartResearch(lab, 7);
    EXPECT_EQ(lab->research[0], 3u);

    lab->flags |= kObjUnpowered;
    for (int i = 0; i < 5; ++i) objThinkTree(lab, &view);
    // The progress is still 0, so the tick that paid did not count towards the time either.
    EXPECT_EQ(lab->research[2], 0u) << "no progress without power";
    lab->flags &= ~kObjUnpowered;
    objThinkTree(lab, &view);
    objThinkTree(lab, &view);
    EXPECT_FALSE(playerKnowsTech(1, 3));
    // With a time of 3, the third powered tick finishes: the technology becomes known, both flags
    // go and the added demand is taken off.
    objThinkTree(lab, &view);
    EXPECT_TRUE(playerKnowsTech(1, 3));
    EXPECT_EQ(lab->flags & (kObjResearchWaiting | kObjResearching), 0u);
    EXPECT_EQ(lab->energyDemand, demand);
}

TEST_F(Research, FastBuildTakesASixteenthOfTheTimeAndAnUnknownTechnologyNothing) {
    UnitRecord* unit = create();
    ObjectRecord* lab = unit->lead;
    const uint32_t fast = kSessionFlagFastBuild;
    tickSession.sessionFlags = &fast;
    objStartResearch(lab, 200);
    // Integer division gives 12 for 200 / 16; the added 1 keeps a short time from becoming 0.
    EXPECT_EQ(lab->research[1], 200u / 16 + 1);
    // Cleared by hand, because research already under way would make the next start do nothing for
    // a different reason.
    lab->flags = 0;
    // 256 is one past the last technology, 255, and must be turned away before the table is read.
    objStartResearch(lab, 256);
    EXPECT_EQ(lab->flags, 0u);
    levelSetTechFile(nullptr);
    objStartResearch(lab, 3);
    EXPECT_EQ(lab->flags, 0u) << "a level without technologies";
}

class Upgrades : public ObjectWalks {
protected:
    void SetUp() override {
        // The gun upgrades to type 13 (150 hit points) with technology 7,
        // or to type 14 with technology 9, whichever comes first.
        ObjectTypeSpec better{.id = 13, .objectClass = 5, .nodes = {ModelNode{.name = "gun"}}};
        // 0x60 holds the hit points, 0x1c0 the technology the type needs and 0x48 its sight
        // radius.
        better.words = {{0x60, 150}, {0x1c0, 7}, {0x48, 9000}};
        ObjectTypeSpec other{.id = 14, .objectClass = 5, .nodes = {ModelNode{.name = "gun"}}};
        other.words = {{0x60, 75}, {0x1c0, 9}};
        // Handed over before the base SetUp, which loads the types. The gun is looked up after it,
        // since it does not exist earlier.
        extraTypes = {better, other};
        ObjectWalks::SetUp();
        ObjectType* gun = objTypeFind(kGun);
        gun->maxHitPoints = 100;
        // Type 14 stands in an earlier slot than 13. With technology 7 alone the search has to
        // pass over it and go on to slot 3.
        gun->upgradeIds[1] = 14;
        gun->upgradeIds[3] = 13;
    }
};

TEST_F(Upgrades, TheFirstKnownUpgradeReplacesTheTypeAndScalesTheHitPoints) {
    UnitRecord* unit = create();
    ObjectRecord* gun = gunOf(unit);
    gun->hitPoints = 60;
    objApplyUpgrades(unit->lead, 1);
    EXPECT_EQ(gun->type->id, kGun) << "no technology yet";
    // Technologies are bits in 32-bit words, so number 7 is bit 7 of the first word.
    playerWorld.records[1].techs[0] |= 1u << 7;
    objApplyUpgrades(unit->lead, 1);
    EXPECT_EQ(gun->type->id, 13u);
    // The share of hit points is kept across the change: 60 of 100 becomes 90 of 150.
    EXPECT_EQ(gun->hitPoints, 90);
    EXPECT_EQ(unit->sightRadius, 9000u) << "the attributes are made again";
}

TEST_F(ObjectWalks, HealthWeighsEachPartWithTheMeanOfItsChildren) {
    UnitRecord* unit = create();
    unit->lead->hitPoints = 250;
    // 4096 stands for whole, and a part without children counts by its own share alone.
    EXPECT_EQ(objHealth(gunOf(unit)), (std::array<int32_t, 2>{4096, 4096}));
    // Turret: 200 of 200 with a whole gun; hull: 250 of 500 with a whole turret.
    EXPECT_EQ(objHealth(turretOf(unit))[0], 4096);
    EXPECT_EQ(objHealth(unit->lead)[0], 2048);
    gunOf(unit)->hitPoints = 0;
    // The result is the part's own share times the mean of 4096 and its children's mean. Here that
    // is 4096 halved by a gun at 0; for the hull above, 2048 times a full factor stays 2048.
    EXPECT_EQ(objHealth(turretOf(unit))[0], 2048);
    // A type without a maximum: its own share counts whole, no division.
    gunOf(unit)->type->maxHitPoints = 0;
    EXPECT_EQ(objHealth(gunOf(unit))[0], 4096);
}

TEST_F(ObjectWalks, EnergyDemandCountsTheDirectChildrenWhenTheTypeSaysSo) {
    UnitRecord* unit = create();
    // Hull 20 with children demand, turret 3, gun 1 (not a direct child).
    EXPECT_EQ(objEnergyDemand(unit->lead), (std::array<int32_t, 2>{23, 23}));
    turretOf(unit)->flags |= kObjUnpowered;
    // The first value leaves out parts without power, the second is the full demand regardless of
    // power. Without the turret's 3 that gives 20 and 23.
    EXPECT_EQ(objEnergyDemand(unit->lead), (std::array<int32_t, 2>{20, 23}));
    unit->lead->flags |= kObjUnpowered;
    EXPECT_EQ(objEnergyDemand(unit->lead), (std::array<int32_t, 2>{0, 23}));
    // The turret's type does not count its children, so the gun's 1 is missing from the 3.
    EXPECT_EQ(objEnergyDemand(turretOf(unit)), (std::array<int32_t, 2>{0, 3}));
}

TEST_F(ObjectWalks, TheAttributesAreTheLargestSightsAndTheSumOfTheWeapons) {
    ShotType shell{};
    shell.kind = kShotMissile;
    shell.reach = 7000;
    // Every armour class gets a different damage, so a mixed-up index would show in the sums.
    for (uint32_t k = 0; k < kArmourClasses; ++k) shell.damage[k] = static_cast<int32_t>(10 * k + 1);
    ObjectType* gun = objTypeFind(kGun);
    gun->shot = &shell;
    gun->reloadTicks = 5;
    objTypeFind(kTurret)->shot = &shell;
    objTypeFind(kTurret)->reloadTicks = 9;
    // Created after the types are changed, because the attributes are worked out when the unit is
    // made.
    UnitRecord* unit = create();
    EXPECT_EQ(unit->sightRadius, 5000u);
    EXPECT_EQ(unit->detectRadius, 400u);
    EXPECT_EQ(unit->reach, 7000);
    // Turret and gun fire the same shell, so each class counts twice: class 3 gives 2 * 31 = 62.
    // The reload times 5 and 9 do not enter the sum.
    for (uint32_t k = 0; k < kArmourClasses; ++k) EXPECT_EQ(unit->attack[k], 2 * static_cast<int32_t>(10 * k + 1));
    EXPECT_TRUE(unitHasWeapon(unit));
    EXPECT_FALSE(unitIsRepairer(unit));
    // The turret sits 40 above the hull's origin and is 10 high.
    const int32_t turretHeight = turretOf(unit)->node->world.t[2] - unit->node->world.t[2] + 10;
    EXPECT_EQ(unit->topHeight, std::max(30, turretHeight));
    // Unpowered parts see only their unpowered radius.
    turretOf(unit)->flags |= kObjUnpowered;
    // The attributes are stored in the unit, so a changed flag has no effect on them until they
    // are computed again.
    unitComputeAttributes(unit);
    EXPECT_EQ(unit->sightRadius, 3000u);
    unit->lead->flags |= kObjUnpowered;
    unitComputeAttributes(unit);
    EXPECT_EQ(unit->sightRadius, 1000u);
}

TEST_F(ObjectWalks, TheWeaponPredicatesReadArmourClassZero) {
    UnitRecord* unit = create();
    // A negative value in class 0 repairs instead of harming. It makes the unit a repairer and
    // still counts as a weapon.
    const struct {
        int32_t attack;
        bool weapon;
        bool repairer;
    } cases[] = {{0, false, false}, {12, true, false}, {-3, true, true}};
    for (const auto& c : cases) {
        unit->attack[0] = c.attack;
        // A non-zero value in class 1 would turn the first case into a weapon if the predicates
        // looked beyond class 0.
        unit->attack[1] = 99;
        EXPECT_EQ(unitHasWeapon(unit), c.weapon) << c.attack;
        EXPECT_EQ(unitIsRepairer(unit), c.repairer) << c.attack;
    }
}

TEST_F(ObjectWalks, TechnologiesOfTypesArePointsAtAngles) {
    uint32_t techs[kTechCount / 32]{};
    objTypeFind(kGun)->requiredTech = 40;
    EXPECT_FALSE(objTypeTechKnown(kGun, techs));
    // Technology 40 is bit 8 of the second word, as 40 = 32 + 8.
    techs[1] = 1u << 8;
    EXPECT_TRUE(objTypeTechKnown(kGun, techs));
    EXPECT_FALSE(objTypeTechKnown(999, techs)) << "no such type";
    objTypeFind(kGun)->grantedTech = 33;
    objGrantTypeTech(kGun, 2);
    EXPECT_TRUE(playerKnowsTech(2, 33));
    // An unknown type grants nothing; the call just has to return.
    objGrantTypeTech(999, 2);

    // Angle 0 points along x and a full turn is 0x10000, so 0x4000 is a quarter turn and points
    // along y.
    const WorldOffsetPoint east = objPointAt(100, 200, 0, 1000);
    EXPECT_EQ(east.x, 1100);
    EXPECT_EQ(east.y, 200);
    const WorldOffsetPoint north = objPointAt(100, 200, 0x4000, 1000);
    // At a quarter turn the x part may be off by one from rounding, so only y is compared exactly.
    EXPECT_NEAR(north.x, 100, 1);
    EXPECT_EQ(north.y, 1200);
}

}  // namespace
