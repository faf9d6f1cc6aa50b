// The economy and army wishes, the unit-type rating, the level tables and
// the research choice, on lists filled by the test: which routine wishes
// what, how many random numbers each draws, and the guarded divisions.
#include <gtest/gtest.h>

#include <vector>

#include "ai/ai_economy.h"
#include "ai/ai_level.h"
#include "ai/ai_research.h"
#include "ai/ai_test_support.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/world_fixture.h"

namespace {

using ai_test::AiScratch;
using ai_test::draws;
using ai_test::script;
using types::ModelNode;
using types::ObjectTypeSpec;
using types::PartSpec;
using types::UnitTypeSpec;

// Sets up a small world of three object types and a dozen unit types, and has aiInitLevel derive
// the level tables from them. Each test fills the lists, parameters and player record that a
// routine reads, calls it, then checks its result or the wishes it left.
class AiEconomy : public world_test::World {
protected:
    void SetUp() override {
        World::SetUp();
        playerWorld = PlayerWorld{};
        world_test::writeModel("box", 70, {});
        const ModelNode box{.name = "box"};
        ObjectTypeSpec hull{.id = 10, .objectClass = 1, .nodes = {box}};
        // The tests read these words back: 0x60 holds the hit points, 0x5c the index into
        // maxHitPoints and 0x0c the speed.
        hull.words = {{0x60, 400}, {0x18, 10}, {0x0c, 50}, {0x5c, 1}};
        ObjectTypeSpec fast{.id = 11, .objectClass = 1, .nodes = {box}};
        fast.words = {{0x60, 200}, {0x18, 10}, {0x0c, 100}, {0x5c, 1}};
        ObjectTypeSpec wall{.id = 12, .objectClass = 20, .nodes = {box}};
        wall.words = {{0x60, 900}, {0x5c, 3}, {0x0c, 500}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({hull, fast, wall})).has_value());
        UnitTypeSpec slow{.id = 20, .flags = 1, .parts = {PartSpec{.variants = {10}}}};
        UnitTypeSpec quick{.id = 21, .flags = 1, .parts = {PartSpec{.variants = {11}}}};
        UnitTypeSpec tower{.id = 341, .flags = 1, .parts = {PartSpec{.variants = {12}}}};
        UnitTypeSpec unbuildable{.id = 22, .flags = 0, .parts = {PartSpec{.variants = {12}}}};
        std::vector<UnitTypeSpec> units{slow, quick, tower, unbuildable};
        // The terrain and extra choices pick among these ids. They all lead with the wall object,
        // so only their ids tell them apart.
        for (const uint32_t id : {302u, 303u, 304u, 305u, 306u, 321u, 322u, 323u}) {
            units.push_back({.id = id, .flags = 1, .parts = {PartSpec{.variants = {12}}}});
        }
        ASSERT_TRUE(unitTypeLoad(types::buildArm(units)).has_value());
        // Must follow both loads, because the tables are computed from the types present at the
        // call.
        aiInitLevel();
    }
    void TearDown() override {
        unitTypeForgetAll();
        World::TearDown();
    }
    // The entry carries a null pointer, so this suits only routines that go by the type id.
    void own(uint32_t typeId) { scratch_.lists().ownBuildings.push({nullptr, typeId}); }
    std::vector<uint32_t> wishedIds() {
        std::vector<uint32_t> ids;
        for (const AiWish& w : aiWishes()) ids.push_back(w.id());
        return ids;
    }
    AiScratch scratch_;
};

TEST_F(AiEconomy, TheLevelTablesTakeTheBuildableLeadTypesOnly) {
    EXPECT_EQ(aiLevelTables.maxHitPoints[1], 400);
    EXPECT_EQ(aiLevelTables.maxHitPoints[3], 900);
    // No loaded type uses index 0. Its entry is 1 rather than 0, so it can still serve as a
    // divisor.
    EXPECT_EQ(aiLevelTables.maxHitPoints[0], 1);
    // The wall does not move: its speed does not count.
    EXPECT_EQ(aiLevelTables.maxSpeed, 100);
}

TEST_F(AiEconomy, EnergyRoomComparesDemandWithSupplyAndCapacity) {
    PlayerRecord& r = playerWorld.records[1];
    r.incomeB = 10;
    r.energyBase = 160;      // 10
    r.energyCapacity = 256;  // 16
    r.energyUsed = 160;      // 10 with nothing missing
    // The amounts are in sixteenths. A demand of 10 plus 6 just reaches the capacity of 16 and
    // gives false; 10 plus 7 passes it and gives true.
    EXPECT_FALSE(aiEnergyRoom(6, 1));
    EXPECT_TRUE(aiEnergyRoom(7, 1));
}

TEST_F(AiEconomy, TheRatingPrefersHitPointsOrSpeedByProfile) {
    const UnitType* slow = *unitTypeById(20);
    const UnitType* quick = *unitTypeById(21);
    // Guard profile: 8 x (-4096 + 4096 + 0 x hit points + 512 x speed share) x 12.
    EXPECT_EQ(aiRateType(kAiGuardProfile, 1, slow), 12 * 8 * (512 * 50 / 100));
    EXPECT_EQ(aiRateType(kAiGuardProfile, 1, quick), 12 * 8 * 512);
    // The second profile weighs hit points and dislikes speed.
    EXPECT_GT(aiRateType(kAiFactoryProfile, 1, slow), aiRateType(kAiFactoryProfile, 1, quick));
}

TEST_F(AiEconomy, ALevelWithoutMovingTypesRatesWithoutTheSpeedTerm) {
    // Zeroed by hand after aiInitLevel, since the speed share divides by it. With that term gone,
    // -4096 + 4096 leaves a rating of 0.
    aiLevelTables.maxSpeed = 0;
    const UnitType* quick = *unitTypeById(21);
    EXPECT_EQ(aiRateType(kAiGuardProfile, 1, quick), 0);
}

TEST_F(AiEconomy, ArmyWishesStopAtElevenUnitsButBuildingsStayWishable) {
    AiLists& l = scratch_.lists();
    playerWorld.records[1].techs[0] = 1u << 1;  // technology 1
    playerWorld.records[1].energyCapacity = 0x1000;
    playerWorld.records[1].incomeB = 100;
    scratch_.param(0x24, 400);
    script = {0};
    l.producibleTypes.push(*unitTypeById(20));
    for (int i = 0; i < 11; ++i) l.ownUnits.push({nullptr, 20});
    aiWishFactoryUnits(1, nullptr);
    EXPECT_TRUE(aiWishes().empty());
    EXPECT_EQ(draws, 0u) << "a routine that does not wish draws nothing";
    l.producibleTypes.clear();
    // The eleven units, the technology and the energy figures stay as they were, so only the
    // candidate's type can explain the different result.
    l.producibleTypes.push(*unitTypeById(341));
    aiWishFactoryUnits(1, nullptr);
    EXPECT_EQ(wishedIds(), (std::vector<uint32_t>{341}));
}

TEST_F(AiEconomy, TheTerrainChoiceDrawsOnceAndCountsOwnedTypes) {
    PathCell cells[4] = {{0, 0}, {0, 0}, {0x01000000, 0}, {0x70000000, 0}};
    // The global grid will point at the local cells, so it has to be put back before the test
    // returns. Keep the checks in between as EXPECTs: a failing ASSERT would return early and
    // leave a dangling pointer.
    const PathGrid keep = pathGrid;
    pathGrid.cells = cells;
    pathGrid.width = 2;
    pathGrid.height = 2;
    own(302);
    own(303);
    script = {0};
    const AiChoice c = aiChooseTerrainType(1);
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(c.owned, 2u);
    // s0 = 75, s13 = 100, s46 = 75: 304 scores 176 x 100 + 80 x 75, 305
    // 256 x 75; 306 never wins.
    EXPECT_EQ(c.type, 304u);
    for (uint32_t t = 304; t <= 306; ++t) own(t);
    const AiChoice none = aiChooseTerrainType(1);
    // Type 0 means that nothing is left to choose; the count of owned types is still reported.
    EXPECT_EQ(none.type, 0u);
    EXPECT_EQ(none.owned, 5u);
    pathGrid = keep;
}

TEST_F(AiEconomy, AFullStoreQuadruplesTheStoreWish) {
    own(330);
    PlayerRecord& r = playerWorld.records[1];
    r.capacityA = 4000;
    r.stockA = 4000;
    scratch_.param(0x50, 8000);
    scratch_.param(0x58, 100);
    script = {0};
    aiWishStores(10, 331, 1, nullptr);
    ASSERT_EQ(aiWishes().size(), 1u);
    // The weight of 10 passed in becomes 40 because the stock equals the capacity.
    EXPECT_EQ(aiWishes()[0].priority(), 5u * 40u);
}

TEST_F(AiEconomy, TheExtraChoiceDrawsEvenWhenAllAreOwned) {
    own(330);
    for (uint32_t t = 321; t <= 323; ++t) own(t);
    playerWorld.records[1].energyCapacity = 0x1000;
    playerWorld.records[1].incomeB = 100;
    aiWishExtras(1, nullptr);
    // The draw must not depend on whether a candidate is left: the generator is shared, so
    // skipping one would shift every later random number.
    EXPECT_EQ(draws, 1u);
    EXPECT_TRUE(aiWishes().empty());
}

TEST_F(AiEconomy, AZeroEnergyCapacityGivesNoEconomyWish) {
    own(330);
    // energyCapacity keeps the zero from SetUp's fresh PlayerWorld, which is the divisor this case
    // guards.
    playerWorld.records[1].incomeB = 50;
    scratch_.param(0x00, 10);
    scratch_.param(0x4c, 0);
    aiWishEconomy(1);
    EXPECT_EQ(draws, 0u);
    EXPECT_TRUE(aiWishes().empty());
}

// ---- Research ------------------------------------------------------------------------------

class AiResearch : public AiEconomy {
protected:
    void SetUp() override {
        AiEconomy::SetUp();
        for (TechRecord& t : techs_) t = TechRecord{};
        techs_[50].aiBaseValue = 300;
        techs_[51].aiBaseValue = 300;
        techs_[52].aiBaseValue = 500;
        techs_[52].kind = 2;
        techs_[60].kind = 2;
        techs_[216].aiBaseValue = 9000;
        techs_[210].aiBaseValue = 700;
        // A global pointer into this fixture's own array, so TearDown must clear it before the
        // fixture is destroyed.
        levelTechRecords = techs_.data();
        // Repeated because the base SetUp called it before the technology records were in place.
        aiInitLevel();
        own(330);
        scratch_.param(0x34, 100);
    }
    void TearDown() override {
        levelTechRecords = nullptr;
        AiEconomy::TearDown();
    }
    void candidate(uint32_t tech, uint32_t category) { scratch_.lists().research.push({tech, nullptr, category}); }
    std::array<TechRecord, kTechCount> techs_{};
};

TEST_F(AiResearch, TheBestValueWinsTheFirstOnTiesAndCategoryZeroNever) {
    candidate(216, 0);
    candidate(50, 2);
    candidate(51, 4);
    // By value alone 216 would win with 9000, but its category is 0. 50 and 51 tie at 300, so a
    // later candidate must be strictly better to replace an earlier one.
    aiChooseResearch(1, nullptr);
    EXPECT_EQ(wishedIds(), (std::vector<uint32_t>{50}));
    EXPECT_EQ(aiWishes()[0].kind(), kAiWishResearch);
}

TEST_F(AiResearch, EconomyResearchWaitsForStockAndKindTwoForAKnownKindTwo) {
    const AiResearchView none{0};
    playerWorld.records[1].stockA = 10;
    scratch_.param(0x60, 100);
    EXPECT_EQ(aiResearchEconomy(1, 210, nullptr, none), 0);
    // A stock equal to parameter 0x60 is already enough, and the result is then the base value of
    // 210.
    playerWorld.records[1].stockA = 100;
    EXPECT_EQ(aiResearchEconomy(1, 210, nullptr, none), 700);
    // Without any energy supply there is no ratio: worth nothing.
    EXPECT_EQ(aiResearchEconomy(1, 213, nullptr, none), 0);

    EXPECT_EQ(aiKnownKinds(1), 0u);
    EXPECT_EQ(aiResearchKindSet(1, 52, nullptr, {aiKnownKinds(1)}), 0);
    // Technology 60 is bit 28 of word 1 (60 / 32 = 1, remainder 28).
    playerWorld.records[1].techs[60 / 32] |= 1u << (60 % 32);
    EXPECT_EQ(aiKnownKinds(1), 2u);
    // No object type needs technology 52: still worth nothing.
    EXPECT_EQ(aiResearchKindSet(1, 52, nullptr, {aiKnownKinds(1)}), 0);
}

TEST_F(AiResearch, NothingIsChosenWithoutAProducerOfResourceA) {
    // Removes the 330 that SetUp added. Candidate 50 is otherwise a valid choice, so the missing
    // producer alone prevents the wish.
    scratch_.lists().ownBuildings.clear();
    candidate(50, 2);
    aiChooseResearch(1, nullptr);
    EXPECT_TRUE(aiWishes().empty());
}

}  // namespace
