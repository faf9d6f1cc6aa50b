// The outgoing command queue: order, the full and empty rules, the queued
// test, and the choice between posting and running at once.
#include "session/command_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/locks.h"
#include "session/machine_role.h"
#include "support/slot_override.h"

namespace {

class CommandQueue : public ::testing::Test {
protected:
    void SetUp() override {
        cmdQueueClear();
        netMode = kNetModeClient;
        localPlayerIndex = 3;
    }
    void TearDown() override {
        cmdQueueClear();
        netMode = 0;
        localPlayerIndex = 0;
    }
};

TEST_F(CommandQueue, SeventeenthCommandIsDroppedAndTheRestLeaveOldestFirst) {
    for (uint32_t i = 0; i < 17; ++i) cmdPost(GameCommandNumber::cmdMoveUnits, i, i * 2, i * 3);
    EXPECT_EQ(gameCommandQueue.count, 16u);

    CommandSlot slot{};
    for (uint32_t i = 0; i < 16; ++i) {
        cmdPop(slot);
        EXPECT_EQ(slot.command, (GameCommand{gameCommandCode(0xd40, 3), i, i * 2, i * 3})) << i;
        EXPECT_EQ(gameCommandQueue.count, 15 - i);
    }
    // The seventeenth never arrives: the queue is empty now.
    cmdPop(slot);
    EXPECT_EQ(gameCommandNumber(slot.command), 0u);
}

TEST_F(CommandQueue, EmptyPopClearsOnlyTheCodeAndTheHeaderStays) {
    CommandSlot slot{{kGameSlotKind, 1, 2, 3}, {gameCommandCode(0xde0, 3), 10, 20, 30}};
    cmdPop(slot);
    EXPECT_EQ(slot.command, (GameCommand{0, 10, 20, 30}));
    EXPECT_EQ(slot.header, (CommandSlot::Header{kGameSlotKind, 1, 2, 3}));
    EXPECT_FALSE(cmdExecute(slot.command));  // every machine skips it
}

TEST_F(CommandQueue, PostingAfterTakingKeepsOrder) {
    CommandSlot slot{};
    cmdPost(GameCommandNumber::cmdSelectUnit, 1, 0, 0);
    cmdPost(GameCommandNumber::cmdSelectAdd, 2, 0, 0);
    cmdPop(slot);
    EXPECT_EQ(gameCommandNumber(slot.command), 0x9a0u);
    cmdPost(GameCommandNumber::cmdSelectRemove, 3, 0, 0);
    cmdPop(slot);
    EXPECT_EQ(slot.command, (GameCommand{gameCommandCode(0xa60, 3), 2, 0, 0}));
    cmdPop(slot);
    EXPECT_EQ(slot.command, (GameCommand{gameCommandCode(0xb00, 3), 3, 0, 0}));
    EXPECT_EQ(gameCommandQueue.count, 0u);
}

TEST_F(CommandQueue, QueuedTestMatchesNumberPlayerAndAnyArgument) {
    cmdPost(GameCommandNumber::cmdSelectAdd, 0x100, 0x200, 0x300);
    cmdPost(GameCommandNumber::cmdSelectUnit, 0x400, 0, 0);
    for (uint32_t value : {0x100u, 0x200u, 0x300u, 0x400u}) {
        EXPECT_EQ(cmdIsQueued(GameCommandNumber::cmdSelectAdd, value), value != 0x400) << std::hex << value;
    }
    // An equal argument under a different number never matches.
    EXPECT_FALSE(cmdIsQueued(GameCommandNumber::cmdSelectRemove, 0x100));
    EXPECT_TRUE(cmdIsQueued(GameCommandNumber::cmdSelectUnit, 0x400));

    // Commands of another player index do not count as the local player's.
    localPlayerIndex = 4;
    EXPECT_FALSE(cmdIsQueued(GameCommandNumber::cmdSelectAdd, 0x100));
    localPlayerIndex = 3;

    // A single-player game never reports a match, whatever is queued.
    netMode = 0;
    EXPECT_FALSE(cmdIsQueued(GameCommandNumber::cmdSelectAdd, 0x100));
    netMode = kNetModeHost;
    EXPECT_TRUE(cmdIsQueued(GameCommandNumber::cmdSelectAdd, 0x100));
}

struct Call {
    int32_t player;
    uint32_t first, second, third;
    bool operator==(const Call&) const = default;
};
std::vector<Call> calls;
void recordCall(int32_t player, uint32_t first, uint32_t second, uint32_t third) {
    calls.push_back({player, first, second, third});
}

TEST_F(CommandQueue, IssuePostsInANetworkGameAndRunsAtOnceAlone) {
    calls.clear();
    SlotOverride pause(gameCommandHandlers[*gameCommandRow(0x370)], recordCall);

    for (uint32_t mode : {kNetModeClient, kNetModeHost}) {
        netMode = mode;
        cmdIssue(GameCommandNumber::cmdTogglePause, 5, 6, 7);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(gameCommandQueue.count, 2u);
    EXPECT_EQ(gameCommandQueue.entries[1], (GameCommand{gameCommandCode(0x370, 3), 5, 6, 7}));

    netMode = 0;
    cmdIssue(GameCommandNumber::cmdTogglePause, 8, 9, 10);
    EXPECT_EQ(calls, (std::vector<Call>{{3, 8, 9, 10}}));
    EXPECT_EQ(gameCommandQueue.count, 2u);
    // A command without a handler yet does nothing alone.
    cmdIssue(GameCommandNumber::cmdChatEnd, 0, 0, 0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CommandQueue, ClearForgetsAnEarlierGamesCommands) {
    cmdPost(GameCommandNumber::cmdLeaveGame, 0, 0, 0);
    cmdQueueClear();
    CommandSlot slot{};
    slot.command.code = gameCommandCode(0x150, 3);
    cmdPop(slot);
    EXPECT_EQ(slot.command.code, 0u);
}

// Posting on the main thread and taking on the timer thread, both under the
// game lock as their callers hold it: nothing is lost, doubled or reordered.
TEST_F(CommandQueue, PostAndPopUnderTheGameLockFromTwoThreads) {
    static LockWord lock = 0;
    constexpr uint32_t kCommands = 2000;
    std::vector<uint32_t> taken;
    std::thread timer([&] {
        while (taken.size() < kCommands) {
            lockAcquire(&lock);
            CommandSlot slot{};
            cmdPop(slot);
            lockRelease(&lock);
            if (gameCommandNumber(slot.command) != 0) taken.push_back(slot.command.first);
        }
    });
    for (uint32_t i = 0; i < kCommands;) {
        lockAcquire(&lock);
        // Post only into room, so a drop of a full queue does not hide a fault.
        if (gameCommandQueue.count < kGameCommandQueueLength) {
            cmdPost(GameCommandNumber::cmdMoveUnits, i, 0, 0);
            ++i;
        }
        lockRelease(&lock);
    }
    timer.join();
    ASSERT_EQ(taken.size(), kCommands);
    for (uint32_t i = 0; i < kCommands; ++i) ASSERT_EQ(taken[i], i);
}

}  // namespace
