// The wish list: one random number per wish whatever it adds, merging of
// equal wishes, the order of the sort, the purchase that stops at the first
// wish it cannot afford and holds money back for wishes without a producer,
// one order per producer kind, and the parked wishes.
#include "ai/ai_wishes.h"

#include <gtest/gtest.h>

#include <vector>

#include "ai/ai_test_support.h"
#include "session/game_command.h"
#include "world/players.h"

namespace {

using ai_test::AiScratch;
using ai_test::draws;
using ai_test::script;

struct Order {
    int32_t player;
    uint32_t side;
    uint32_t type;
    uint32_t count;
};
std::vector<Order> orders;
void recordOrder(int32_t player, uint32_t side, uint32_t type, uint32_t count) {
    orders.push_back({player, side, type, count});
}

class AiWishes : public testing::Test {
protected:
    void SetUp() override {
        orders.clear();
        playerWorld.records = {};
        previousOrder_ = cmdHandler(static_cast<uint32_t>(GameCommandNumber::cmdOrderUnits));
        cmdSetHandler(GameCommandNumber::cmdOrderUnits, recordOrder);
    }
    void TearDown() override { cmdSetHandler(GameCommandNumber::cmdOrderUnits, previousOrder_); }
    AiScratch scratch_;
    GameCommandHandler* previousOrder_ = nullptr;
};

TEST_F(AiWishes, EveryWishDrawsOneNumberAndSmallRangesAddNothing) {
    script = {7};
    for (const int32_t range : {0, 1, -1, 10}) aiAddWish(50, range, 1);
    EXPECT_EQ(draws, 4u);
    // -1 is a huge range when read unsigned: it is added like 10.
    ASSERT_EQ(aiWishes().size(), 1u);
    EXPECT_EQ(aiWishes()[0].count(), 2u);
}

TEST_F(AiWishes, EqualWishesMergeAndKindsStayApart) {
    script = {3, 18};
    aiAddWish(331, 10, 1);
    aiAddWish(331, 10, 1);
    aiAddWish(331, 10, 2);
    ASSERT_EQ(aiWishes().size(), 2u);
    const AiWish merged = aiWishes()[0];
    EXPECT_EQ(merged.id(), 331u);
    EXPECT_EQ(merged.count(), 2u);
    EXPECT_EQ(merged.priority(), (3u + 50u) + (8u + 50u));  // 18 mod 10 = 8
    EXPECT_GE(merged.priority(), 100u);
    EXPECT_LE(merged.priority(), 118u);
    EXPECT_EQ(aiWishes()[1].kind(), 2u);
}

TEST_F(AiWishes, AFullListDropsNewWishesButStillMerges) {
    script = {0};
    for (uint32_t id = 1; id <= kAiWishCapacity + 1; ++id) aiAddWish(id, 2, 0);
    EXPECT_EQ(aiWishes().size(), kAiWishCapacity);
    aiAddWish(1, 2, 0);
    EXPECT_EQ(aiWishes()[0].count(), 2u);
}

TEST_F(AiWishes, TheSortPutsTheHighestFirstAndHigherKindsFirstOnEqualPriority) {
    script = {0};
    aiAddWish(1, 2, 0);   // priority 10
    aiAddWish(2, 4, 0);   // 20
    aiAddWish(3, 2, 1);   // 10, kind 1
    aiAddWish(4, 4, 2);   // 20, kind 2
    aiSortWishes();
    std::vector<uint32_t> ids;
    for (const AiWish& w : aiWishes()) ids.push_back(w.id());
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 2, 3, 1}));
}

TEST_F(AiWishes, AWishTooDearStopsThePurchaseAndTheBestThreeAreParked) {
    script = {0};
    // Unknown types cost 0x7fffffff: the first wish alone exhausts any stock.
    playerWorld.records[2].stockA = 5000;
    for (uint32_t id = 900; id < 905; ++id) aiAddWish(id, 10 + static_cast<int32_t>(id), 1);
    EXPECT_TRUE(aiBuyWishes(2));
    EXPECT_TRUE(orders.empty());
    aiParkWishes(2);
    const PlayerRecord& r = playerWorld.records[2];
    EXPECT_EQ(r.aiParkedCount, 3u);
    EXPECT_EQ(r.aiParkedWishes[1] & 0xffffu, 904u);
    EXPECT_EQ(r.aiParkedWishes[3] & 0xffffu, 903u);
    EXPECT_EQ(r.aiParkedWishes[5] & 0xffffu, 902u);

    aiClearWishes();
    aiRestoreWishes(2);
    ASSERT_EQ(aiWishes().size(), 3u);
    EXPECT_EQ(aiWishes()[0].id(), 904u);
}

TEST_F(AiWishes, AnEmptyListOrdersNothingAndReportsNoFailure) { EXPECT_FALSE(aiBuyWishes(1)); }

TEST_F(AiWishes, ARestoredCountFromASavedGameIsHeldToThree) {
    playerWorld.records[4].aiParkedCount = 200;
    aiRestoreWishes(4);
    EXPECT_EQ(aiWishes().size(), 3u);
}

}  // namespace
