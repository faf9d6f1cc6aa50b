// Menu commands: the pinned number table, menu slots and turns on the wire
// (and apart from the game's), the queue, the choice between posting and
// running at once, and the executor's refusals.
#include "menus/menu_command.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/le_bytes.h"
#include "session/machine_role.h"
#include "support/slot_override.h"

namespace {

// The expected list is a second, hand-written copy of the table, so renumbering, renaming or
// moving a row fails here. Number, name and the lookup from number back to row index are compared
// row by row.
TEST(MenuCommandTable, NumbersArePinnedInOrder) {
    const std::vector<std::pair<uint32_t, std::string_view>> expected = {
        {0x160, "menuCmdReady"},          {0x270, "menuCmdBriefingReady"},   {0x350, "menuCmdStartMission"},
        {0x390, "menuCmdSetStrength"},    {0x3b0, "menuCmdDropCampaign"},    {0x3f0, "menuCmdAckMission"},
        {0x440, "menuCmdToggleExtra"},    {0x4a0, "menuCmdAckLevelAndMap"},  {0x4f0, "menuCmdSendMap"},
        {0x6e0, "menuCmdCycleSlotChoice"}, {0x780, "menuCmdToggleSlot"},     {0x7e0, "menuCmdTakeSlot"},
        {0x8b0, "menuCmdSetReady"},       {0x960, "menuCmdAckLevel"},        {0x9b0, "menuCmdChooseLevel"},
        {0xc00, "menuCmdChooseCampaign"}, {0xe50, "menuCmdGoHotspot"},       {0xe90, "menuCmdOwnedLevels"},
        {0xf00, "menuCmdShowSaves"},      {0xfe0, "menuCmdShowLevels"},      {0x1160, "menuCmdShowCampaigns"},
        {0x1280, "menuCmdSelectSave"},    {0x1330, "menuCmdSelectLevel"},    {0x1380, "menuCmdSelectCampaign"},
        {0x13d0, "menuCmdSkipFlight"},    {0x13e0, "menuCmdActivateHotspot"}, {0x15d0, "menuCmdChatBegin"},
        {0x1640, "menuCmdChatPiece"},     {0x16d0, "menuCmdChatEnd"},        {0x1780, "menuCmdArmTransfer"},
        {0x17a0, "menuCmdDataComplete"},
    };
    // A size mismatch has to end the test, because the loop below indexes expected with the
    // table's own row count.
    ASSERT_EQ(kMenuCommandTable.size(), expected.size());
    for (uint32_t i = 0; i < kMenuCommandCount; ++i) {
        SCOPED_TRACE(expected[i].second);
        EXPECT_EQ(static_cast<uint32_t>(kMenuCommandTable[i].number), expected[i].first);
        EXPECT_EQ(kMenuCommandTable[i].name, expected[i].second);
        EXPECT_EQ(menuCommandRow(expected[i].first), i);
    }
    // Numbers that must find no row: zero, one below the first row, one just past the first, one
    // just past the last, and the largest that 24 bits can hold.
    for (uint32_t number : {0u, 0x150u, 0x161u, 0x17a1u, 0xffffffu}) EXPECT_FALSE(menuCommandRow(number)) << number;
}

// ---- The wire -------------------------------------------------------------------------------------

std::array<uint8_t, kCommandSlotSize> slotBytes(uint32_t kind, const MenuCommand& command) {
    std::array<uint8_t, kCommandSlotSize> bytes{};
    // The three words after the kind differ from one another, so the round trip would show it if
    // two of them were swapped.
    commandSlotWrite({{kind, 0x11, 0x22, 0x33}, command}, bytes);
    return bytes;
}

TEST(MenuCommandWire, AMenuSlotRoundTripsAndIsCheckedForItsSender) {
    // The number sits above an 8-bit player: 0x7e0 << 8 | 3 is 0x7e003, stored as the bytes 03 e0
    // 07.
    const MenuCommand take{gameCommandCode(0x7e0, 3), 4, 0, 0};
    const auto bytes = slotBytes(kMenuSlotKind, take);
    // The command sits at offset 0x10, little-endian.
    EXPECT_EQ(bytes[0x10], 0x03);
    EXPECT_EQ(bytes[0x11], 0xe0);
    EXPECT_EQ(bytes[0x12], 0x07);
    EXPECT_EQ(bytes[0x14], 0x04);

    CommandVerdict verdict{};
    const std::optional<CommandSlot> read = menuCmdReadClientSlot(bytes, 3, &verdict);
    ASSERT_TRUE(read);
    EXPECT_EQ(verdict, CommandVerdict::accepted);
    EXPECT_EQ(read->command, take);
    EXPECT_EQ(read->header, (CommandSlot::Header{kMenuSlotKind, 0x11, 0x22, 0x33}));
    std::array<uint8_t, kCommandSlotSize> again{};
    commandSlotWrite(*read, again);
    EXPECT_EQ(again, bytes);

    struct Case {
        const char* what;
        MenuCommand command;
        uint32_t sender;
        CommandVerdict verdict;
    };
    // In the second case the sender is 9 as well, so it is the range of the player and not a
    // mismatch with the sender that refuses it.
    const Case cases[] = {
        {"another player's command", {gameCommandCode(0x7e0, 2), 4, 0, 0}, 3, CommandVerdict::badPlayer},
        {"a player beyond 7", {gameCommandCode(0x7e0, 9), 4, 0, 0}, 9, CommandVerdict::badPlayer},
        {"a game command's number", {gameCommandCode(0xd40, 3), 0, 0, 0}, 3, CommandVerdict::unknownNumber},
        {"a number beyond the table", {0xffffff03u, 0, 0, 0}, 3, CommandVerdict::unknownNumber},
        {"an empty command", {gameCommandCode(0, 3), 1, 2, 3}, 3, CommandVerdict::empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<CommandSlot> slot = menuCmdReadClientSlot(slotBytes(kMenuSlotKind, c.command), c.sender, &verdict);
        ASSERT_TRUE(slot);  // delivered, but nothing of it runs
        EXPECT_EQ(verdict, c.verdict);
        // A refused command comes back with number 0, which the executor turns down, so the slot
        // can travel on without special treatment.
        EXPECT_EQ(gameCommandNumber(slot->command), 0u);
    }

    // A game slot is no menu slot, a menu slot no game slot, a cut one nothing.
    EXPECT_FALSE(menuCmdReadClientSlot(slotBytes(kGameSlotKind, take), 3));
    EXPECT_FALSE(cmdReadClientSlot(bytes, 3));
    EXPECT_FALSE(menuCmdReadClientSlot(std::span(bytes).first(31), 3));
}

TEST(MenuCommandWire, AMenuTurnIsReadSlotBySlotAndOnlyItsOwnType) {
    const MenuCommand commands[3] = {
        {gameCommandCode(0x4a0, 0), 0, 0, 0},
        {gameCommandCode(0x1234, 1), 0, 0, 0},  // not a menu command
        {gameCommandCode(0x8b0, 2), 2, 0, 0},
    };
    std::vector<uint8_t> turn(3 * kCommandSlotSize);
    for (uint32_t i = 0; i < 3; ++i) {
        // The first slot's kind word doubles as the turn's header: the slot count in the upper 16
        // bits, the turn type below. The later slots keep the plain menu kind.
        const uint32_t kind = i == 0 ? (3u << 16) + kMenuTurnType : kMenuSlotKind;
        commandSlotWrite({{kind, 0, 0, 0}, commands[i]}, std::span(turn).subspan(i * kCommandSlotSize).first<kCommandSlotSize>());
    }
    std::array<CommandSlot, kMaxTurnSlots> slots{};
    ASSERT_EQ(menuCmdReadTurnSlots(turn, kAllCommandPlayers, slots), 3u);
    EXPECT_EQ(slots[0].command, commands[0]);
    // The unknown command is emptied in its place, so the slot after it keeps its position.
    EXPECT_EQ(gameCommandNumber(slots[1].command), 0u);
    EXPECT_EQ(slots[2].command, commands[2]);

    EXPECT_FALSE(cmdReadTurnSlots(turn, kAllCommandPlayers, slots));  // not a game turn
    // The header still announces three slots while the bytes hold two: the whole turn is refused,
    // not cut down to what is there.
    EXPECT_FALSE(menuCmdReadTurnSlots(std::span(turn).first(2 * kCommandSlotSize), kAllCommandPlayers, slots));
    storeLe32(turn.data(), (9u << 16) + kMenuTurnType);
    EXPECT_FALSE(menuCmdReadTurnSlots(turn, kAllCommandPlayers, slots));
}

// ---- Queue, issue and executor --------------------------------------------------------------

struct Call {
    int32_t player;
    uint32_t a, b, c;
    bool operator==(const Call&) const = default;
};
// Global, because the handler is a plain function that gets nothing but the player and the
// arguments. SetUp empties it.
std::vector<Call> calls;
void recordCall(int32_t player, uint32_t a, uint32_t b, uint32_t c) { calls.push_back({player, a, b, c}); }

class MenuCommandQueueTest : public testing::Test {
protected:
    void SetUp() override {
        menuCmdQueueClear();
        calls.clear();
        netMode = kNetModeClient;
        // Posting takes the player from here, which is why the queued codes below carry player 3.
        localPlayerIndex = 3;
    }
    void TearDown() override {
        menuCmdQueueClear();
        netMode = 0;
        localPlayerIndex = 0;
    }
    // Puts recordCall into the row of 0x8b0, so that a command which runs leaves a trace in calls.
    SlotOverride<Slot<MenuCommandHandler>> handler_{menuCommandHandlers[*menuCommandRow(0x8b0)], recordCall};
};

TEST_F(MenuCommandQueueTest, TheSeventeenthIsLostAndTheRestLeaveOldestFirst) {
    // The queue holds 16. The post with i = 16 finds it full and is dropped; it does not push out
    // the oldest, which is still the one with arguments 0, 1, 2.
    for (uint32_t i = 0; i < 17; ++i) menuCmdPost(MenuCommandNumber::menuCmdSetReady, i, i + 1, i + 2);
    EXPECT_EQ(menuCommandQueue.count, kMenuCommandQueueLength);
    CommandSlot slot{};
    for (uint32_t i = 0; i < 16; ++i) {
        menuCmdPop(slot);
        EXPECT_EQ(slot.command, (MenuCommand{gameCommandCode(0x8b0, 3), i, i + 1, i + 2})) << i;
    }
    // The slot still holds the sixteenth command. Popping an empty queue zeroes the code and
    // leaves the arguments 15, 16, 17, so a caller must judge by the code.
    menuCmdPop(slot);
    EXPECT_EQ(slot.command, (MenuCommand{0, 15, 16, 17}));  // empty: only the code cleared
}

TEST_F(MenuCommandQueueTest, NetworkPlayPostsAndSinglePlayRunsAtOnce) {
    menuCmdIssue(MenuCommandNumber::menuCmdSetReady, 2, 0, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(menuCommandQueue.count, 1u);

    netMode = 0;
    localPlayerIndex = 0;
    // With netMode 0 the handler is called inside menuCmdIssue. The one entry still in the queue
    // is the command posted above in client mode.
    menuCmdIssue(MenuCommandNumber::menuCmdSetReady, 2, 5, 6);
    EXPECT_EQ(calls, (std::vector<Call>{{0, 2, 5, 6}}));
    EXPECT_EQ(menuCommandQueue.count, 1u);
    // The game's queue is another queue.
    EXPECT_EQ(gameCommandQueue.count, 0u);
}

TEST_F(MenuCommandQueueTest, ATurnRunsItsCommandsInSlotOrderAndSkipsTheRest) {
    const MenuCommand turn[] = {
        {gameCommandCode(0x8b0, 1), 2, 0, 0},
        {gameCommandCode(0x8b0, 4), 2, 0, 0},  // the same command of another player: runs again
        {gameCommandCode(0, 4), 2, 0, 0},
        {gameCommandCode(0x8b1, 4), 2, 0, 0},
        {0x8b0u << 8 | 0x08, 2, 0, 0},  // player 8
        {gameCommandCode(0x160, 0), 0, 0, 0},  // a row still without a handler
    };
    // Emptied by hand, so that the last case holds whatever handler the row had before.
    menuCommandHandlers[*menuCommandRow(0x160)].set(nullptr);
    std::vector<bool> ran;
    for (const MenuCommand& command : turn) ran.push_back(menuCmdExecute(command));
    EXPECT_EQ(ran, (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_EQ(calls, (std::vector<Call>{{1, 2, 0, 0}, {4, 2, 0, 0}}));
    // A number without a row cannot be given a handler; the call reports this by returning false.
    EXPECT_FALSE(menuCmdSetHandler(static_cast<MenuCommandNumber>(0x8b1), recordCall));
}

}  // namespace
