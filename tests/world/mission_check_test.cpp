// The mission check over units made by the unit loaders: the condition
// types, expressions, countdowns and the outcomes that put players out and
// decide the game.
#include <gtest/gtest.h>

#include <memory>

#include "platform/le_bytes.h"
#include "world/class_methods.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/mission_check.h"
#include "world/think_fixture.h"

namespace {

// Writes condition and outcome records straight into a level header buffer, runs missionCheck()
// over them and reads the results back from the same bytes. A condition keeps its fulfilled bit
// and its countdown value in its own record, and an outcome names a condition by index, so a pass
// settles the conditions before armed outcomes act on them. What an outcome did shows in
// PlayerStates, the session flags word and missionState. The fixture lends pointers to its own
// members to global tables, so set-up and tear-down have to mirror each other.
constexpr uint32_t kDepot = 41;  // a building: its lead object is a power plant
constexpr uint32_t kPlant = 13;

class MissionCheck : public think_test::Tank {
protected:
    void SetUp() override {
        // Object class 16 gets building behaviour from the building_ override below, so a unit led
        // by this plant counts as a building. The extra types and the model are in place before
        // Tank::SetUp() runs.
        think_test::ObjectTypeSpec plant{.id = kPlant, .objectClass = 16, .nodes = {think_test::ModelNode{.name = "plant"}}};
        plant.words = {{0x60, 500}};
        extraTypes = {plant};
        extraUnits = {think_test::UnitTypeSpec{.id = kDepot, .flags = 1,
                                               .parts = {think_test::PartSpec{.variants = {kPlant}}}}};
        world_test::writeModel("plant", 74, {});
        Tank::SetUp();
        // make_unique zeroes the array, so an untouched condition has type 0 and an untouched
        // outcome state 0. header only borrows this memory and is dead once TearDown() resets
        // headerCopy.
        levelState.headerCopy = std::make_unique<uint8_t[]>(lev::kMinHeaderBytes);
        levelState.headerCopyBytes = lev::kMinHeaderBytes;
        header = levelState.headerCopy.get();
        for (uint32_t p = 1; p <= 7; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        view.playerNumber = 1;
        // From here the globals point at fixture members: speed drives the countdowns, and
        // missionCheck() reports through flags.
        tickSession.view = &view;
        tickSession.gameSpeed = &speed;
        missionRoutines.sessionFlags = &flags;
        missionReset();
    }
    // Takes the borrowed pointers out of the globals before the fixture's members are destroyed;
    // left in place they would dangle into the next test.
    void TearDown() override {
        tickSession.view = nullptr;
        tickSession.gameSpeed = nullptr;
        missionRoutines.sessionFlags = nullptr;
        levelState.headerCopy.reset();
        levelState.headerCopyBytes = 0;
        Tank::TearDown();
    }

    // Fills one 16-byte record. Byte 0 holds the type in its upper seven bits and the fulfilled
    // bit in bit 0, so type 5 is stored as 10 and rewriting a record also clears its last result.
    void condition(uint32_t k, uint32_t type, uint32_t player, uint32_t value, uint32_t typeId = 0) {
        uint8_t* r = header + lev::kConditions + k * 16;
        r[0] = static_cast<uint8_t>(type << 1);
        storeLe32(r + 4, player);
        storeLe32(r + 8, value);
        storeLe32(r + 12, typeId);
    }
    // Type 13 keeps its program in bytes 1 to 15 in place of the player, value and type words. At
    // most 15 code bytes fit; a longer list would run into the next record.
    void expression(uint32_t k, std::initializer_list<uint8_t> code) {
        uint8_t* r = header + lev::kConditions + k * 16;
        std::fill(r, r + 16, uint8_t{0});
        r[0] = 13 << 1;
        uint32_t i = 1;
        for (uint8_t b : code) r[i++] = b;
    }
    // Changes bit 0 alone, so the type beside it survives.
    void setFulfilled(uint32_t k, bool on) {
        uint8_t* r = header + lev::kConditions + k * 16;
        r[0] = static_cast<uint8_t>((r[0] & 0xfe) | (on ? 1 : 0));
    }
    bool fulfilled(uint32_t k) const { return (header[lev::kConditions + k * 16] & 1) != 0; }
    // A countdown is kept in the record itself, so this reads what is left of it after a pass.
    uint32_t value(uint32_t k) const { return loadLe32(header + lev::kConditions + k * 16 + 8); }
    // Fills one 8-byte outcome record; bytes 3 and 7 keep what they held. won tells whether the
    // struck player wins, and cond is the index of the condition that sets the outcome off.
    void outcome(uint32_t i, uint8_t state, uint8_t won, uint8_t kind, uint8_t player, uint8_t result,
                 uint8_t cond) {
        uint8_t* o = header + lev::kOutcomes + i * 8;
        o[0] = state;
        o[1] = won;
        o[2] = kind;
        o[4] = player;
        o[5] = result;
        o[6] = cond;
    }
    uint8_t outcomeState(uint32_t i) const { return header[lev::kOutcomes + i * 8]; }
    // Relations are packed four bits per player and run one way, from p toward q. For q = 2 the
    // mask clears bits 8 to 11, so r = 8 becomes 0x800. r must fit in four bits or it would spill
    // into the next player's field.
    static void setRelation(uint32_t p, uint32_t q, uint32_t r) {
        uint32_t& w = playerWorld.records[p].relations;
        w = (w & ~(0xfu << (4 * q))) | (r << (4 * q));
    }

    // Class 16 is a building class for this test alone.
    SlotOverride<std::remove_reference_t<decltype(objectClassMethods.clsOnPlaced[16])>> building_{
        objectClassMethods.clsOnPlaced[16], clsBuildingOnPlaced};
    uint8_t* header = nullptr;
    uint32_t speed = 1;
    uint32_t flags = 0;
};

// Record 0 is rewritten for each case, which clears its fulfilled bit, so no case can pass on the
// result of the one before.
TEST_F(MissionCheck, ConditionTypesAgainstTheWorld) {
    create(1, 5000, -7000);
    create(1, 9000, -7000);
    create(2, 5000, -9000, kDepot);
    // Values on either side of a limit: 500 meets a demand of 500 while 499 misses it, and a
    // capacity of 4000 still counts as the base where 4001 does not. The income of -3 would look
    // huge if compared unsigned.
    playerWorld.records[3].stockA = 500;
    playerWorld.records[3].stockB = 499;
    playerWorld.records[3].incomeB = -3;
    playerWorld.records[3].capacityA = 4000;
    playerWorld.records[4].capacityA = 4001;
    struct Case {
        const char* name;
        uint32_t type, player, value, typeId;
        bool expected;
    };
    // The out-of-range player words matter because a plain count for player 9 would find no units
    // and wrongly fulfil type 1. Likewise player 3 has 0 tanks, yet a demand for 0 stays
    // unfulfilled.
    const Case cases[] = {
        {"player 1 owns units", 1, 1, 0, 0, false},
        {"player 3 owns none", 1, 3, 0, 0, true},
        {"player 1 has no building", 2, 1, 0, 0, true},
        {"player 2 has its depot", 2, 2, 0, 0, false},
        {"no depot of player 1", 3, 1, 0, kDepot, true},
        {"tanks of player 1", 3, 1, 0, think_test::kTank, false},
        {"stock A reached", 5, 3, 500, 0, true},
        {"stock B short by one", 6, 3, 500, 0, false},
        {"income B signed", 7, 3, static_cast<uint32_t>(-3), 0, true},
        {"two tanks of player 1", 8, 1, 2, think_test::kTank, true},
        {"three tanks of player 1", 8, 1, 3, think_test::kTank, false},
        {"a count of 0 never holds", 8, 3, 0, think_test::kTank, false},
        {"base capacity", 11, 3, 0, 0, true},
        {"a store beyond it", 11, 4, 0, 0, false},
        {"player 2 has only buildings", 12, 2, 0, 0, true},
        {"player 1 has tanks", 12, 1, 0, 0, false},
        {"a type beyond 13", 14, 1, 0, 0, false},
        {"player word 9: no unit, yet not fulfilled", 1, 9, 0, 0, false},
        {"player word -1 for stocks", 5, 0xffffffffu, 0, 0, false},
        {"no map: nothing explored, no division", 9, 1, 0, 0, true},
        {"no map: not one percent", 9, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        condition(0, c.type, c.player, c.value, c.typeId);
        missionCheck();
        EXPECT_EQ(fulfilled(0), c.expected);
    }
}

// Type 4 uses the value word as a second player number: the relation looked up is that of the
// player in value toward the one in player.
TEST_F(MissionCheck, AllianceConditionAndPlayersOut) {
    condition(0, 4, 2, 3);  // player 3 toward player 2
    missionCheck();
    EXPECT_FALSE(fulfilled(0));
    setRelation(3, 2, 8);
    missionCheck();
    EXPECT_TRUE(fulfilled(0));
    // Relation 4 is weaker than the 8 above, and the condition holds here with player 2 already
    // out.
    setRelation(3, 2, 4);
    playerWorld.PlayerStates[2] = kPlayerDefeated;
    missionCheck();
    EXPECT_TRUE(fulfilled(0));
    // Player 12 lies outside the players 1 to 7, so the condition must come out unfulfilled.
    condition(0, 4, 2, 12);
    missionCheck();
    EXPECT_FALSE(fulfilled(0));
}

TEST_F(MissionCheck, CountdownRunsWithTheGameSpeedAndStays) {
    speed = 2;
    condition(5, 10, 0, 100);
    // Each pass takes the speed away: after 49 passes 100 - 49 * 2 = 2 is left, and the 50th
    // reaches 0 and fulfils the condition.
    for (uint32_t pass = 1; pass < 50; ++pass) {
        missionCheck();
        ASSERT_FALSE(fulfilled(5)) << pass;
    }
    missionCheck();
    EXPECT_TRUE(fulfilled(5));
    EXPECT_EQ(value(5), 0u);
    // A further pass must neither count below 0 nor drop the fulfilled bit.
    missionCheck();
    EXPECT_TRUE(fulfilled(5));
    EXPECT_EQ(value(5), 0u);
}

TEST_F(MissionCheck, ACountdownNearTheLowestValueHoldsAtOnce) {
    speed = 2;
    // Values at or below 0 hold and become 0, those next to the lowest
    // value too: taking the speed away must not wrap them round.
    const uint32_t values[] = {0x80000000u, 0x80000001u, 0x80000002u, 0xffffffffu, 0, 1, 2};
    // With speed 2, 0x80000001 - 2 would give 0x7fffffff, a huge positive count that would not run
    // out for ages. The values 1 and 2 reach or pass 0 within the one pass.
    for (uint32_t k = 0; k < std::size(values); ++k) condition(k, 10, 0, values[k]);
    missionCheck();
    for (uint32_t k = 0; k < std::size(values); ++k) {
        EXPECT_TRUE(fulfilled(k)) << std::hex << values[k];
        EXPECT_EQ(value(k), 0u) << std::hex << values[k];
    }
}

TEST_F(MissionCheck, Expressions) {
    // Conditions 5 and 6 are stock tests of player 3, set per case.
    condition(5, 5, 3, 1);
    // Both thresholds are 1, so a stock of 1 or 0 switches the condition on or off. Their indices
    // lie below the expression's 7, so it sees their results from the same pass.
    condition(6, 6, 3, 1);
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;
        bool five, six, expected;
    };
    // The code runs on a stack of bits: a condition index pushes its fulfilled bit, 0xfd inverts
    // the top, 0xfe and 0xff join two by and and or, 0xfc ends with the top as result. With five
    // true and six false, the first program goes 1, 0, then and gives 0, invert gives 1. Malformed
    // programs yield false, even where a later push would have left a true bit, as in {0xfd, 5,
    // 0xfc}.
    const Case cases[] = {
        {"not both, neither", {5, 6, 0xfe, 0xfd, 0xfc}, false, false, true},
        {"not both, one", {5, 6, 0xfe, 0xfd, 0xfc}, true, false, true},
        {"not both, both", {5, 6, 0xfe, 0xfd, 0xfc}, true, true, false},
        {"or", {5, 6, 0xff, 0xfc}, false, true, true},
        {"end on an empty stack", {0xfc}, true, true, false},
        {"invert on an empty stack", {0xfd, 5, 0xfc}, true, true, false},
        {"and of one bit", {5, 0xfe, 0xfc}, true, true, false},
        {"no end byte", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, true, true, false},
        {"a condition beyond the table", {64, 0xfc}, true, true, false},
        {"the last byte value pushing", {0xfb, 0xfc}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        playerWorld.records[3].stockA = c.five ? 1 : 0;
        playerWorld.records[3].stockB = c.six ? 1 : 0;
        expression(7, c.code);
        missionCheck();
        EXPECT_EQ(fulfilled(7), c.expected);
    }
}

// Conditions are settled in rising index order, so a reference to a higher index lags one pass
// behind.
TEST_F(MissionCheck, ExpressionsSeeThisPassBelowAndTheLastAbove) {
    expression(3, {9, 0xfc});   // above it: the last pass
    condition(9, 5, 3, 1);
    expression(10, {9, 0xfc});  // below it: this pass
    playerWorld.records[3].stockA = 1;
    setFulfilled(9, false);
    missionCheck();
    EXPECT_FALSE(fulfilled(3));
    EXPECT_TRUE(fulfilled(10));
    missionCheck();
    EXPECT_TRUE(fulfilled(3));
}

TEST_F(MissionCheck, KindOneEndsTheGameForTheLocalPlayer) {
    struct Case {
        const char* name;
        uint8_t struck, won;
        uint32_t localRelation;  // of player 1 toward the struck player
        uint8_t localState;
        uint32_t expectedWon;
        const char16_t* film;
    };
    // The struck player's win or loss is carried over to local player 1 by relation: 4 shares the
    // fate, 3 and 0 get the opposite. A local player already out loses whatever the relation says.
    const Case cases[] = {
        {"the local player wins", 1, 1, 0, kPlayerPlaying, 1, u"flm\\ende0000.flm"},
        {"the local player loses", 1, 0, 0, kPlayerPlaying, 0, u"flm\\ende0001.flm"},
        {"allied with the winner", 2, 1, 4, kPlayerPlaying, 1, u"flm\\ende0000.flm"},
        {"unallied with the winner", 2, 1, 3, kPlayerPlaying, 0, u"flm\\ende0001.flm"},
        {"unallied with the loser", 2, 0, 0, kPlayerPlaying, 1, u"flm\\ende0000.flm"},
        {"the local player is out", 2, 0, 0, kPlayerDefeated, 0, u"flm\\ende0001.flm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its struck player defeated, which would keep this one from
        // firing.
        for (uint32_t p = 1; p <= 7; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        playerWorld.PlayerStates[1] = c.localState;
        setRelation(1, 2, c.localRelation);
        flags = 0;
        missionReset();
        // A countdown of 1 at speed 1 reaches 0 in the first pass, so the outcome fires at once.
        condition(0, 10, 0, 1);
        outcome(0, kOutcomeArmed, c.won, 1, c.struck, 5, 0);
        missionCheck();
        EXPECT_EQ(outcomeState(0), kOutcomeFired);
        EXPECT_EQ(playerWorld.PlayerStates[c.struck], kPlayerJustDefeated);
        EXPECT_EQ(flags & kMissionFlagGameOver, kMissionFlagGameOver);
        EXPECT_EQ(missionState.won, c.expectedWon);
        EXPECT_EQ(missionState.result, 5);
        EXPECT_EQ(missionState.endFilm, c.film);
        // The struck player is marked just defeated for one pass, whether it won or lost, and the
        // next pass makes that final.
        missionCheck();
        EXPECT_EQ(playerWorld.PlayerStates[c.struck], kPlayerDefeated);
    }
}

TEST_F(MissionCheck, PlayerPutOutWhileOthersFightOn) {
    UnitRecord* a = create(3);
    create(2);
    playerWorld.records[3].queueCount = 4;
    playerWorld.records[3].pendingCount = 2;
    playerWorld.highestPlayer = 3;
    // Leaves players 1, 2 and 3 in the game, so who remains after each strike is easy to follow.
    for (uint32_t p = 4; p <= 7; ++p) playerWorld.PlayerStates[p] = kPlayerAbsent;
    condition(0, 5, 3, 0);  // holds at once
    // Both outcomes hang on condition 0, which holds from the first pass, yet they fire in
    // separate passes.
    outcome(0, kOutcomeArmed, 0, 2, 3, 1, 0);
    outcome(1, kOutcomeArmed, 0, 2, 2, 1, 0);
    missionCheck();
    EXPECT_EQ(outcomeState(0), kOutcomeFired);
    EXPECT_EQ(outcomeState(1), kOutcomeArmed) << "the first outcome ended the pass";
    EXPECT_EQ(playerWorld.PlayerStates[3], kPlayerJustDefeated);
    EXPECT_EQ(playerWorld.records[3].queueCount, 0u);
    EXPECT_EQ(playerWorld.records[3].pendingCount, 0u);
    EXPECT_NE(a->lead->flags & kObjRecycling, 0u);
    EXPECT_EQ(flags, 0u) << "players 1 and 2 are unallied: the game goes on";
    // The second: players 1 and 2 remain, 2 is struck, 1 alone is left.
    missionCheck();
    EXPECT_EQ(outcomeState(1), kOutcomeFired);
    EXPECT_EQ(flags & kMissionFlagGameOver, kMissionFlagGameOver);
    EXPECT_EQ(missionState.won, 1u) << "the local player is unallied with the struck loser";
}

TEST_F(MissionCheck, FullAllianceOfTheRestEndsTheGame) {
    for (uint32_t p = 4; p <= 7; ++p) playerWorld.PlayerStates[p] = kPlayerAbsent;
    setRelation(1, 2, 8);
    // A relation is stored per direction, so a mutual alliance takes two calls.
    setRelation(2, 1, 8);
    condition(0, 5, 3, 0);
    outcome(0, kOutcomeArmed, 0, 2, 3, 2, 0);
    missionCheck();
    EXPECT_EQ(flags & kMissionFlagGameOver, kMissionFlagGameOver);
    EXPECT_EQ(missionState.result, 2);
}

// With player 1 struck, players 2 and 3 remain with relation 0 between them, so the game goes on.
// Comparing the whole flags word also proves that the game-over bit stays clear.
TEST_F(MissionCheck, LocalPlayerOutRevealsTheMap) {
    for (uint32_t p = 4; p <= 7; ++p) playerWorld.PlayerStates[p] = kPlayerAbsent;
    condition(0, 5, 1, 0);
    outcome(0, kOutcomeArmed, 0, 2, 1, 0, 0);
    missionCheck();
    EXPECT_EQ(flags, kMissionFlagMapRevealed | kMissionFlagSideOut);
}

// The outcomes are of kind 1, which would end the game if it struck a player, so flags staying 0
// shows that nothing took effect. An outcome aimed at an unusable player is still spent.
TEST_F(MissionCheck, OutcomesThatDoNotFire) {
    struct Case {
        const char* name;
        uint8_t state, player, cond;
        uint8_t expectedState;
    };
    const Case cases[] = {
        {"already out: marked fired only", kOutcomeArmed, 4, 0, kOutcomeFired},
        {"a player beyond 7: marked fired only", kOutcomeArmed, 9, 0, kOutcomeFired},
        {"a condition beyond the table", kOutcomeArmed, 2, 64, kOutcomeArmed},
        {"a condition not fulfilled", kOutcomeArmed, 2, 1, kOutcomeArmed},
        {"not armed", 2, 2, 0, 2},
    };
    playerWorld.PlayerStates[4] = kPlayerDefeated;
    // Condition 0 holds because a stock of 0 meets a demand of 0. Condition 1 is left as zero
    // bytes and stays unfulfilled.
    condition(0, 5, 3, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcome(0, c.state, 1, 1, c.player, 0, c.cond);
        missionCheck();
        EXPECT_EQ(outcomeState(0), c.expectedState);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(playerWorld.PlayerStates[2], kPlayerPlaying);
    }
}

}  // namespace
