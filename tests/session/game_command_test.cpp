// Game commands: the number table, the wire form of commands and slots, the
// checks of commands from outside and the executor's dispatch.
#include "session/game_command.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/slot_override.h"

namespace {

// The wire values, written out independently of the enumeration: a change of
// either breaks the test.
TEST(GameCommandTable, NumbersArePinnedInOrder) {
    const std::vector<std::pair<uint32_t, std::string_view>> expected = {
        {0x150, "cmdLeaveGame"},         {0x310, "cmdSessionFlags"},      {0x340, "cmdReportSlowFrames"},
        {0x370, "cmdTogglePause"},       {0x3f0, "cmdChangeSpeed"},       {0x470, "cmdMarkReady"},
        {0x550, "cmdStartBarrier"},      {0x660, "cmdDiplomacyRequest"},  {0x7e0, "cmdDiplomacyAnswer"},
        {0x8f0, "cmdSelectFactories"},   {0x9a0, "cmdSelectUnit"},        {0xa00, "cmdSelectSameType"},
        {0xa60, "cmdSelectAdd"},         {0xb00, "cmdSelectRemove"},      {0xba0, "cmdSelectNone"},
        {0xbe0, "cmdGroupUnits"},        {0xd40, "cmdMoveUnits"},         {0xd70, "cmdAddWaypoint"},
        {0xda0, "cmdAttackUnit"},        {0xde0, "cmdAttackPosition"},    {0xe10, "cmdStopUnits"},
        {0xe30, "cmdHaltUnits"},         {0xe50, "cmdCeaseFire"},         {0xe70, "cmdSelfDestruct"},
        {0xe90, "cmdSetRoutes"},         {0xec0, "cmdSetRoutes"},         {0xef0, "cmdSetRoutes"},
        {0xf20, "cmdSetRoutes"},         {0xf50, "cmdSetRoutes"},         {0xf80, "cmdSetRoutes"},
        {0xfb0, "cmdSetRoutes"},         {0xfe0, "cmdOrderUnits"},        {0x1030, "cmdCancelUnitOrders"},
        {0x12d0, "cmdPickConstruction"}, {0x13a0, "cmdPlaceConstruction"}, {0x14f0, "cmdReturnConstruction"},
        {0x1570, "cmdScrapConstruction"}, {0x1620, "cmdOpenBuildingOptions"}, {0x16b0, "cmdOpenBuildingPanel"},
        {0x1700, "cmdResearchChoice"},   {0x1770, "cmdChatBegin"},        {0x17a0, "cmdChatPiece"},
        {0x1810, "cmdChatEnd"},
    };
    ASSERT_EQ(kGameCommandTable.size(), expected.size());
    uint32_t routeFlags = 0;
    for (uint32_t i = 0; i < kGameCommandCount; ++i) {
        SCOPED_TRACE(expected[i].second);
        EXPECT_EQ(static_cast<uint32_t>(kGameCommandTable[i].number), expected[i].first);
        EXPECT_EQ(kGameCommandTable[i].name, expected[i].second);
        EXPECT_EQ(gameCommandRow(expected[i].first), i);
        // The seven route numbers carry the flags 1 to 7 in order; no other row has any.
        if (expected[i].second == "cmdSetRoutes") {
            EXPECT_EQ(kGameCommandTable[i].routeFlags, ++routeFlags);
        } else {
            EXPECT_EQ(kGameCommandTable[i].routeFlags, 0u);
        }
    }
    EXPECT_EQ(routeFlags, 7u);
    EXPECT_EQ(static_cast<uint32_t>(GameCommandNumber::cmdStartBarrier), 0x550u);
    EXPECT_EQ(static_cast<uint32_t>(GameCommandNumber::cmdSetRoutes7), 0xfb0u);
}

TEST(GameCommandTable, EmptyAndUnknownNumbersHaveNoRow) {
    for (uint32_t number : {0u, 1u, 0x14fu, 0x151u, 0x800u, 0x1811u, 0xffffu, 0xffffffu}) {
        EXPECT_FALSE(gameCommandRow(number)) << std::hex << number;
    }
}

TEST(GameCommandWire, CommandIsFourLittleEndianWords) {
    const GameCommand command{gameCommandCode(0xde0, 5), 0x11223344, 0xfffffffe, 7};
    std::array<uint8_t, kGameCommandSize> bytes{};
    gameCommandWrite(command, bytes);
    const std::array<uint8_t, kGameCommandSize> expected = {0x05, 0xe0, 0x0d, 0x00, 0x44, 0x33, 0x22, 0x11,
                                                            0xfe, 0xff, 0xff, 0xff, 0x07, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes, expected);
    const GameCommand back = gameCommandRead(bytes);
    EXPECT_EQ(back, command);
    EXPECT_EQ(gameCommandNumber(back), 0xde0u);
    EXPECT_EQ(gameCommandPlayer(back), 5u);
}

TEST(GameCommandWire, CodeKeepsNumberAndPlayerApart) {
    // A player index cannot reach into the number, nor a number past 24 bits into the player.
    EXPECT_EQ(gameCommandCode(0x550, 0x103), 0x55003u);
    EXPECT_EQ(gameCommandCode(0x1000150, 2), 0x15002u);
}

TEST(CommandSlotWire, RoundTripKeepsHeaderAndCommand) {
    const CommandSlot slot{{kGameSlotKind, 0xa1b2c3d4, 0x80000001, 0x0badf00d},
                           {gameCommandCode(0x1770, 3), 0x0300, 0, 0xffffffff}};
    std::array<uint8_t, kCommandSlotSize> bytes{};
    commandSlotWrite(slot, bytes);
    // The kind word first, the command's code at 0x10.
    EXPECT_EQ(bytes[0], 0x21);
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[0x10], 0x03);
    EXPECT_EQ(bytes[0x11], 0x70);
    EXPECT_EQ(bytes[0x12], 0x17);
    const std::optional<CommandSlot> back = commandSlotRead(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, slot);

    // Longer input (a slot inside a turn packet) is read from its first 32 bytes.
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.resize(64, 0xee);
    EXPECT_EQ(commandSlotRead(longer), slot);
}

TEST(CommandSlotWire, CutSlotsAreRefused) {
    std::vector<uint8_t> bytes(kCommandSlotSize, 0);
    for (uint32_t size = 0; size < kCommandSlotSize; ++size) {
        // A buffer of exactly that size, so a read past it is caught.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
        EXPECT_FALSE(commandSlotRead(cut)) << size;
    }
}

TEST(CommandChecks, IncomingCommandsAreJudgedByNumberAndPlayer) {
    struct Case {
        uint32_t code;
        uint32_t allowed;
        CommandVerdict verdict;
    };
    const Case cases[] = {
        {gameCommandCode(0x9a0, 2), 1u << 2, CommandVerdict::accepted},
        {gameCommandCode(0x9a0, 2), 0xff, CommandVerdict::accepted},
        {gameCommandCode(0x9a0, 3), 1u << 2, CommandVerdict::badPlayer},    // another participant's index
        {gameCommandCode(0x9a0, 8), 0xffffffff, CommandVerdict::badPlayer},  // beyond 0..7 whatever is allowed
        {gameCommandCode(0x9a0, 0xff), 0xffffffff, CommandVerdict::badPlayer},
        {gameCommandCode(0x9a1, 2), 1u << 2, CommandVerdict::unknownNumber},
        {gameCommandCode(0xffffff, 2), 1u << 2, CommandVerdict::unknownNumber},
        {gameCommandCode(0, 0), 1u, CommandVerdict::empty},
        {gameCommandCode(0, 0xff), 0, CommandVerdict::empty},  // an empty command is never wrong
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cmdCheckIncoming({c.code, 1, 2, 3}, c.allowed), c.verdict) << std::hex << c.code;
    }
}

std::array<uint8_t, kCommandSlotSize> slotBytes(uint32_t kind, uint32_t code) {
    std::array<uint8_t, kCommandSlotSize> bytes{};
    commandSlotWrite({{kind, 9, 44, 0}, {code, 0x111, 0x222, 0x333}}, bytes);
    return bytes;
}

TEST(CommandChecks, HostileClientSlotsAreRefusedOrEmptied) {
    constexpr uint32_t kSender = 4;
    // A good slot passes unchanged.
    CommandVerdict verdict{};
    auto good = cmdReadClientSlot(slotBytes(kGameSlotKind, gameCommandCode(0xd40, kSender)), kSender, &verdict);
    ASSERT_TRUE(good);
    EXPECT_EQ(verdict, CommandVerdict::accepted);
    EXPECT_EQ(good->command, (GameCommand{gameCommandCode(0xd40, kSender), 0x111, 0x222, 0x333}));
    EXPECT_EQ(good->header.sequence, 44u);

    // Not a slot message at all, or cut: nothing is taken from it.
    EXPECT_FALSE(cmdReadClientSlot(slotBytes(0x10022, gameCommandCode(0xd40, kSender)), kSender));
    EXPECT_FALSE(cmdReadClientSlot(slotBytes(0x20021, gameCommandCode(0xd40, kSender)), kSender));
    const auto whole = slotBytes(kGameSlotKind, gameCommandCode(0xd40, kSender));
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 31);
    EXPECT_FALSE(cmdReadClientSlot(cut, kSender));

    // A slot message whose command may not run: the slot is kept (the turn
    // counts as delivered) but its command is emptied.
    struct Case {
        uint32_t code;
        uint32_t sender;
        CommandVerdict verdict;
    };
    const Case refused[] = {
        {gameCommandCode(0xd40, 1), kSender, CommandVerdict::badPlayer},   // speaks for another participant
        {gameCommandCode(0xd40, 9), kSender, CommandVerdict::badPlayer},   // beyond 0..7
        {gameCommandCode(0xd40, 9), 9, CommandVerdict::badPlayer},         // a sender beyond 0..7 speaks for none
        {gameCommandCode(0xd41, kSender), kSender, CommandVerdict::unknownNumber},
        {gameCommandCode(0, 0x7f), kSender, CommandVerdict::empty},
    };
    for (const Case& c : refused) {
        auto slot = cmdReadClientSlot(slotBytes(kGameSlotKind, c.code), c.sender, &verdict);
        ASSERT_TRUE(slot) << std::hex << c.code;
        EXPECT_EQ(verdict, c.verdict) << std::hex << c.code;
        EXPECT_EQ(slot->command.code, 0u);
        EXPECT_EQ(slot->header.sequence, 44u);
        EXPECT_FALSE(cmdExecute(slot->command));
    }
}

std::vector<uint8_t> turnPacket(uint32_t kind, const std::vector<uint32_t>& codes) {
    std::vector<uint8_t> bytes(codes.size() * kCommandSlotSize);
    for (size_t i = 0; i < codes.size(); ++i) {
        // Only the first slot's header is the packet's; the others carry junk.
        const CommandSlot slot{{i == 0 ? kind : 0xdeadbeef, 1, 2, 3}, {codes[i], uint32_t(i), 0, 0}};
        commandSlotWrite(slot, std::span<uint8_t, kCommandSlotSize>(bytes.data() + i * kCommandSlotSize, kCommandSlotSize));
    }
    return bytes;
}

TEST(CommandChecks, TurnPacketsAreReadSlotBySlot) {
    std::array<CommandSlot, kMaxTurnSlots> slots{};
    const std::vector<uint32_t> codes = {gameCommandCode(0xd40, 0), gameCommandCode(0xd40, 8),
                                         gameCommandCode(0x123, 1), gameCommandCode(0xe10, 5)};
    const auto packet = turnPacket(0x40020, codes);
    ASSERT_EQ(cmdReadTurnSlots(packet, kAllCommandPlayers, slots), 4u);
    EXPECT_EQ(slots[0].command.code, codes[0]);
    EXPECT_EQ(slots[1].command.code, 0u);  // player 8
    EXPECT_EQ(slots[2].command.code, 0u);  // unknown number
    EXPECT_EQ(slots[3].command.code, codes[3]);
    EXPECT_EQ(slots[3].command.first, 3u);
    // A narrower set of players empties the commands of the others.
    ASSERT_EQ(cmdReadTurnSlots(packet, 1u << 5, slots), 4u);
    EXPECT_EQ(slots[0].command.code, 0u);
    EXPECT_EQ(slots[3].command.code, codes[3]);

    // Not a turn, no slots, more than eight, or fewer bytes than the kind claims.
    EXPECT_FALSE(cmdReadTurnSlots(turnPacket(0x40021, codes), kAllCommandPlayers, slots));
    EXPECT_FALSE(cmdReadTurnSlots(turnPacket(0x00020, codes), kAllCommandPlayers, slots));
    EXPECT_FALSE(cmdReadTurnSlots(turnPacket(0x50020, codes), kAllCommandPlayers, slots));
    const std::vector<uint32_t> nine(9, gameCommandCode(0xd40, 0));
    EXPECT_FALSE(cmdReadTurnSlots(turnPacket(0x90020, nine), kAllCommandPlayers, slots));
    const std::vector<uint8_t> cut(packet.begin(), packet.end() - 1);
    EXPECT_FALSE(cmdReadTurnSlots(cut, kAllCommandPlayers, slots));
    // Eight slots fill the array exactly.
    const std::vector<uint32_t> eight(8, gameCommandCode(0xd40, 7));
    ASSERT_EQ(cmdReadTurnSlots(turnPacket(0x80020, eight), kAllCommandPlayers, slots), 8u);
    EXPECT_EQ(slots[7].command.code, eight[7]);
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

TEST(CommandExecutor, RunsOnlyKnownCommandsOfValidPlayers) {
    calls.clear();
    const uint32_t row = *gameCommandRow(0xde0);
    SlotOverride attack(gameCommandHandlers[row], recordCall);
    EXPECT_EQ(cmdHandler(0xde0), &recordCall);

    EXPECT_TRUE(cmdExecute({gameCommandCode(0xde0, 7), 10, 20, 30}));
    EXPECT_EQ(calls, (std::vector<Call>{{7, 10, 20, 30}}));

    calls.clear();
    EXPECT_FALSE(cmdExecute({gameCommandCode(0xde0, 8), 10, 20, 30}));   // player beyond 0..7
    EXPECT_FALSE(cmdExecute({gameCommandCode(0, 0), 10, 20, 30}));       // empty
    EXPECT_FALSE(cmdExecute({gameCommandCode(0xde1, 0), 10, 20, 30}));   // unknown
    EXPECT_FALSE(cmdExecute({gameCommandCode(0xe10, 0), 0, 0, 0}));      // known, no handler installed
    EXPECT_TRUE(calls.empty());
}

TEST(CommandExecutor, HandlersAreInstalledByNumber) {
    calls.clear();
    const uint32_t row = *gameCommandRow(0xf20);
    SlotOverride keep(gameCommandHandlers[row], nullptr);
    EXPECT_FALSE(cmdSetHandler(static_cast<GameCommandNumber>(0xf21), recordCall));
    EXPECT_TRUE(cmdSetHandler(GameCommandNumber::cmdSetRoutes4, recordCall));
    EXPECT_TRUE(gameCommandHandlers[row].holds(recordCall));
    EXPECT_EQ(kGameCommandTable[row].routeFlags, 4u);
    EXPECT_EQ(cmdHandler(0xf50), nullptr);  // its neighbour keeps its own slot
    EXPECT_EQ(cmdHandler(0), nullptr);
    EXPECT_TRUE(cmdExecute({gameCommandCode(0xf20, 0), 1, 2, 3}));
    EXPECT_EQ(calls, (std::vector<Call>{{0, 1, 2, 3}}));
}

}  // namespace
