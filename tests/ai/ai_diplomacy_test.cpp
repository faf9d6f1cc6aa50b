// The opponent's diplomacy: which closer relations the level's options and
// the forecast allow, the chances of proposing, accepting and refusing (one
// random number per test whether it acts or not), grudges, and a forecast
// that leaves the mission records as they were.
#include "ai/ai_diplomacy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ai/ai_test_support.h"
#include "session/game_command.h"
#include "world/condition_eval.h"
#include "world/level_file.h"
#include "world/players.h"

namespace {

using ai_test::AiScratch;
using ai_test::draws;
using ai_test::script;

struct Call {
    uint32_t number;
    int32_t player;
    uint32_t a;
    uint32_t b;
};
std::vector<Call> calls;
void request(int32_t player, uint32_t a, uint32_t b, uint32_t) {
    calls.push_back({0x660, player, a, b});
}
void answer(int32_t player, uint32_t a, uint32_t b, uint32_t) { calls.push_back({0x7e0, player, a, b}); }

void setRelation(uint32_t p, uint32_t q, uint32_t r) {
    uint32_t& word = playerWorld.records[p].relations;
    word = (word & ~(0xfu << (4 * q))) | (r << (4 * q));
}

class AiDiplomacy : public testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        playerWorld.records = {};
        playerWorld.AttackMatrix = {};
        playerWorld.PlayerStates = {};
        playerWorld.gameOptionBits = 0;
        for (uint32_t p = 1; p <= 3; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        previousRequest_ = cmdHandler(0x660);
        previousAnswer_ = cmdHandler(0x7e0);
        cmdSetHandler(GameCommandNumber::cmdDiplomacyRequest, request);
        cmdSetHandler(GameCommandNumber::cmdDiplomacyAnswer, answer);
        levelState.headerCopy = std::make_unique<uint8_t[]>(lev::kMinHeaderBytes);
        std::memset(levelState.headerCopy.get(), 0, lev::kMinHeaderBytes);
        levelState.headerCopyBytes = lev::kMinHeaderBytes;
    }
    void TearDown() override {
        cmdSetHandler(GameCommandNumber::cmdDiplomacyRequest, previousRequest_);
        cmdSetHandler(GameCommandNumber::cmdDiplomacyAnswer, previousAnswer_);
        levelState.headerCopy.reset();
        levelState.headerCopyBytes = 0;
        playerWorld.PlayerStates = {};
    }
    uint8_t* header() { return levelState.headerCopy.get(); }
    void condition(uint32_t k, uint32_t type, uint32_t player, uint32_t value = 0) {
        uint8_t* c = header() + lev::kConditions + 16 * k;
        c[0] = static_cast<uint8_t>(type << 1);
        c[4] = static_cast<uint8_t>(player);
        c[8] = static_cast<uint8_t>(value);
    }
    void outcome(uint32_t i, uint32_t player, bool won, uint32_t cond) {
        uint8_t* o = header() + lev::kOutcomes + 8 * i;
        o[0] = 1;
        o[1] = won ? 1 : 0;
        o[2] = 2;
        o[4] = static_cast<uint8_t>(player);
        o[6] = static_cast<uint8_t>(cond);
    }
    // The usual level: a player loses when it has no objects left.
    void lastOneStanding() {
        for (uint32_t p = 1; p <= 3; ++p) {
            condition(p, 1, p);
            outcome(p - 1, p, false, p);
        }
    }
    AiScratch scratch_;
    GameCommandHandler* previousRequest_ = nullptr;
    GameCommandHandler* previousAnswer_ = nullptr;
};

TEST_F(AiDiplomacy, AFirstPactNeedsAForecastWinForBoth) {
    // Without armed outcomes nothing decides: every forecast is a loss.
    EXPECT_FALSE(aiAllianceAcceptable(2, 1));
    lastOneStanding();
    // 1 and 2 together: player 3 is out, its outcome (a loss for 3, hence a
    // win for everybody outside... inverted for the group) decides first.
    EXPECT_TRUE(aiAllianceAcceptable(2, 1));
    // A group of every playing player is never acceptable.
    setRelation(3, 1, kRelPact);
    EXPECT_FALSE(aiAllianceAcceptable(2, 1));
}

TEST_F(AiDiplomacy, TheForecastLeavesTheMissionRecordsAsTheyWere) {
    lastOneStanding();
    condition(10, 10, 0, 5);
    condition(11, 13, 0);
    header()[lev::kConditions + 16 * 11 + 1] = 10;
    header()[lev::kConditions + 16 * 11 + 2] = kExprEnd;
    header()[lev::kConditions] = 1;  // a fulfilled flag of the last check
    const std::vector<uint8_t> before(header(), header() + lev::kMinHeaderBytes);
    (void)aiWouldLose(1, 0b0110);
    EXPECT_EQ(std::vector<uint8_t>(header(), header() + lev::kMinHeaderBytes), before);
}

TEST_F(AiDiplomacy, GameOptionsAndPendingProposalsLimitWhatIsAcceptable) {
    struct Case {
        uint32_t options;
        uint32_t relation;
        bool acceptable;
    };
    const Case cases[] = {
        {0, kRelPact, true},         {0, kRelAlliance, true},       {kAiNoDiplomacy, kRelPact, false},
        {kAiNoPact, kRelPact, false}, {kAiNoAlliance, kRelPact, true}, {kAiNoAlliance, kRelAlliance, false},
        {0, kRelPactOffered, false},  {0, kRelAllianceOffered, false}, {0, kRelUnionOffered, false},
    };
    for (const Case& c : cases) {
        playerWorld.gameOptionBits = c.options;
        setRelation(1, 2, c.relation);
        EXPECT_EQ(aiAllianceAcceptable(2, 1), c.acceptable) << c.options << " " << c.relation;
    }
}

TEST_F(AiDiplomacy, ProposingAndAcceptingDrawOneNumberEachAndActOnTheirMasks) {
    struct Case {
        uint32_t grudge;
        uint32_t random;
        bool propose;
        bool accept;
    };
    const Case cases[] = {
        {0, 0x55, true, true},
        {0, 0x155, false, true},     // bit 8 is one of the proposing mask's eight bits
        {0, 0xd5, true, true},       // bit 7 is in neither mask
        {0, 0x255, true, true},      // bit 9 is in neither mask
        {0x10, 0x20000055, false, false},  // grudge not below the top four bits
        {0x01, 0x20000055, true, true},
        {0x01, 0x20000255, false, true},   // bit 9: in the proposing grudge mask only
        {0x20, 0xf0000055, false, false},  // a grudge of 0x20 blocks both
    };
    for (const Case& c : cases) {
        playerWorld.AttackMatrix[1][2] = c.grudge;
        script = {c.random};
        calls.clear();
        draws = 0;
        aiMaybePropose(2, 1);
        const bool proposed = !calls.empty();
        aiMaybeAccept(2, 1);
        const bool accepted = calls.size() > (proposed ? 1u : 0u);
        EXPECT_EQ(draws, 2u);
        EXPECT_EQ(proposed, c.propose) << std::hex << c.random;
        EXPECT_EQ(accepted, c.accept) << std::hex << c.random;
        for (const Call& call : calls) {
            EXPECT_EQ(call.player, -1);
            EXPECT_EQ(call.a, 1u);
            EXPECT_EQ(call.b, 2u);
        }
    }
}

TEST_F(AiDiplomacy, WithoutDiplomacyProposalsAreRefusedOneTimeInFour) {
    playerWorld.gameOptionBits = kAiNoDiplomacy;
    setRelation(1, 3, kRelPactReceived);
    setRelation(3, 1, kRelPactOffered);
    script = {0x80};
    aiDiplomacy(1, nullptr);
    // Players 3 and 2 are reviewed (7 down to 1, only the playing ones);
    // only 3 has a proposal to refuse, and no other test draws.
    EXPECT_EQ(draws, 1u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, 0x7e0u);
    EXPECT_EQ(calls[0].b, 3u);
    calls.clear();
    script = {0x100};
    aiDiplomacy(1, nullptr);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
