// Game commands: the replicated actions of the players.
//
// Every change a player makes to the shared world is a 16-byte GameCommand:
// a code word holding the command number shifted left by 8 with the giving
// participant's player index in the low byte, and three argument words whose
// meaning depends on the command. Units and objects travel as pool offsets,
// never addresses, so a command means the same on every machine.
//
// The command numbers are wire values shared by every machine of a network
// game: they are written out below and never renumbered. Number 0 marks an
// empty command; an empty command and any number not in the table have no
// effect anywhere.
//
// On the wire a command travels in a 32-byte CommandSlot: the 16-byte packet
// header of the packet layer, then the command, every word little-endian and
// read and written field by field.
//
// The routines that carry the commands out belong to the command handlers'
// unit, which sits beside this one. They reach the executor through
// `gameCommandHandlers`, one slot per row of the command table; a row whose
// slot is still empty is skipped like an unknown number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/slot.h"

// The command numbers, as they travel in the code word.
enum class GameCommandNumber : uint32_t {
    none = 0,
    cmdLeaveGame = 0x150,
    cmdSessionFlags = 0x310,
    cmdReportSlowFrames = 0x340,
    cmdTogglePause = 0x370,
    cmdChangeSpeed = 0x3f0,
    cmdMarkReady = 0x470,
    cmdStartBarrier = 0x550,
    cmdDiplomacyRequest = 0x660,
    cmdDiplomacyAnswer = 0x7e0,
    cmdSelectFactories = 0x8f0,
    cmdSelectUnit = 0x9a0,
    cmdSelectSameType = 0xa00,
    cmdSelectAdd = 0xa60,
    cmdSelectRemove = 0xb00,
    cmdSelectNone = 0xba0,
    cmdGroupUnits = 0xbe0,
    cmdMoveUnits = 0xd40,
    cmdAddWaypoint = 0xd70,
    cmdAttackUnit = 0xda0,
    cmdAttackPosition = 0xde0,
    cmdStopUnits = 0xe10,
    cmdHaltUnits = 0xe30,
    cmdCeaseFire = 0xe50,
    cmdSelfDestruct = 0xe70,
    // One command, seven numbers: the route flags 1 to 7 in this order.
    cmdSetRoutes1 = 0xe90,
    cmdSetRoutes2 = 0xec0,
    cmdSetRoutes3 = 0xef0,
    cmdSetRoutes4 = 0xf20,
    cmdSetRoutes5 = 0xf50,
    cmdSetRoutes6 = 0xf80,
    cmdSetRoutes7 = 0xfb0,
    cmdOrderUnits = 0xfe0,
    cmdCancelUnitOrders = 0x1030,
    cmdPickConstruction = 0x12d0,
    cmdPlaceConstruction = 0x13a0,
    cmdReturnConstruction = 0x14f0,
    cmdScrapConstruction = 0x1570,
    cmdOpenBuildingOptions = 0x1620,
    cmdOpenBuildingPanel = 0x16b0,
    cmdResearchChoice = 0x1700,
    cmdChatBegin = 0x1770,
    cmdChatPiece = 0x17a0,
    cmdChatEnd = 0x1810,
};

// One row of the command table.
struct GameCommandInfo {
    GameCommandNumber number;
    std::string_view name;
    uint32_t routeFlags;  // 1..7 for the seven route numbers, else 0
};

// Every command, by ascending number.
inline constexpr auto kGameCommandTable = [] {
    using enum GameCommandNumber;
    return std::array{
        GameCommandInfo{cmdLeaveGame, "cmdLeaveGame", 0},
        GameCommandInfo{cmdSessionFlags, "cmdSessionFlags", 0},
        GameCommandInfo{cmdReportSlowFrames, "cmdReportSlowFrames", 0},
        GameCommandInfo{cmdTogglePause, "cmdTogglePause", 0},
        GameCommandInfo{cmdChangeSpeed, "cmdChangeSpeed", 0},
        GameCommandInfo{cmdMarkReady, "cmdMarkReady", 0},
        GameCommandInfo{cmdStartBarrier, "cmdStartBarrier", 0},
        GameCommandInfo{cmdDiplomacyRequest, "cmdDiplomacyRequest", 0},
        GameCommandInfo{cmdDiplomacyAnswer, "cmdDiplomacyAnswer", 0},
        GameCommandInfo{cmdSelectFactories, "cmdSelectFactories", 0},
        GameCommandInfo{cmdSelectUnit, "cmdSelectUnit", 0},
        GameCommandInfo{cmdSelectSameType, "cmdSelectSameType", 0},
        GameCommandInfo{cmdSelectAdd, "cmdSelectAdd", 0},
        GameCommandInfo{cmdSelectRemove, "cmdSelectRemove", 0},
        GameCommandInfo{cmdSelectNone, "cmdSelectNone", 0},
        GameCommandInfo{cmdGroupUnits, "cmdGroupUnits", 0},
        GameCommandInfo{cmdMoveUnits, "cmdMoveUnits", 0},
        GameCommandInfo{cmdAddWaypoint, "cmdAddWaypoint", 0},
        GameCommandInfo{cmdAttackUnit, "cmdAttackUnit", 0},
        GameCommandInfo{cmdAttackPosition, "cmdAttackPosition", 0},
        GameCommandInfo{cmdStopUnits, "cmdStopUnits", 0},
        GameCommandInfo{cmdHaltUnits, "cmdHaltUnits", 0},
        GameCommandInfo{cmdCeaseFire, "cmdCeaseFire", 0},
        GameCommandInfo{cmdSelfDestruct, "cmdSelfDestruct", 0},
        GameCommandInfo{cmdSetRoutes1, "cmdSetRoutes", 1},
        GameCommandInfo{cmdSetRoutes2, "cmdSetRoutes", 2},
        GameCommandInfo{cmdSetRoutes3, "cmdSetRoutes", 3},
        GameCommandInfo{cmdSetRoutes4, "cmdSetRoutes", 4},
        GameCommandInfo{cmdSetRoutes5, "cmdSetRoutes", 5},
        GameCommandInfo{cmdSetRoutes6, "cmdSetRoutes", 6},
        GameCommandInfo{cmdSetRoutes7, "cmdSetRoutes", 7},
        GameCommandInfo{cmdOrderUnits, "cmdOrderUnits", 0},
        GameCommandInfo{cmdCancelUnitOrders, "cmdCancelUnitOrders", 0},
        GameCommandInfo{cmdPickConstruction, "cmdPickConstruction", 0},
        GameCommandInfo{cmdPlaceConstruction, "cmdPlaceConstruction", 0},
        GameCommandInfo{cmdReturnConstruction, "cmdReturnConstruction", 0},
        GameCommandInfo{cmdScrapConstruction, "cmdScrapConstruction", 0},
        GameCommandInfo{cmdOpenBuildingOptions, "cmdOpenBuildingOptions", 0},
        GameCommandInfo{cmdOpenBuildingPanel, "cmdOpenBuildingPanel", 0},
        GameCommandInfo{cmdResearchChoice, "cmdResearchChoice", 0},
        GameCommandInfo{cmdChatBegin, "cmdChatBegin", 0},
        GameCommandInfo{cmdChatPiece, "cmdChatPiece", 0},
        GameCommandInfo{cmdChatEnd, "cmdChatEnd", 0},
    };
}();
inline constexpr uint32_t kGameCommandCount = kGameCommandTable.size();

// Row of a number in a command table sorted ascending by number, found by
// halves; none for 0 and for any number not in it. The game's and the menus'
// tables share it.
template <class Row, std::size_t N>
constexpr std::optional<uint32_t> commandTableRow(const std::array<Row, N>& table, uint32_t number) {
    uint32_t low = 0;
    auto high = static_cast<uint32_t>(N);
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        const auto at = static_cast<uint32_t>(table[middle].number);
        if (at == number) return middle;
        if (at < number) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::nullopt;
}

// True when the table's numbers ascend strictly, as the lookup needs.
template <class Row, std::size_t N>
constexpr bool commandTableAscending(const std::array<Row, N>& table) {
    for (std::size_t i = 1; i < N; ++i) {
        if (table[i - 1].number >= table[i].number) return false;
    }
    return true;
}

// Row of a command number in the table; none for 0 and for any number not in
// it (such a command is skipped on every machine).
constexpr std::optional<uint32_t> gameCommandRow(uint32_t number) { return commandTableRow(kGameCommandTable, number); }
static_assert(commandTableAscending(kGameCommandTable));

// The command record. The code's low byte is the giving participant's player
// index; the bits above it the command number.
struct GameCommand {
    uint32_t code = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;

    bool operator==(const GameCommand&) const = default;
};

inline constexpr uint32_t kGameCommandPlayerBits = 8;
inline constexpr uint32_t kGameCommandMaxNumber = 0x00ffffff;  // what fits above the player byte
inline constexpr uint32_t kMaxCommandPlayers = 8;              // player indices 0..7

constexpr uint32_t gameCommandCode(uint32_t number, uint32_t player) {
    return ((number & kGameCommandMaxNumber) << kGameCommandPlayerBits) | (player & 0xff);
}
constexpr uint32_t gameCommandNumber(const GameCommand& command) { return command.code >> kGameCommandPlayerBits; }
constexpr uint32_t gameCommandPlayer(const GameCommand& command) { return command.code & 0xff; }

// Wire form of a command: four little-endian words.
inline constexpr uint32_t kGameCommandSize = 16;
void gameCommandWrite(const GameCommand& command, std::span<uint8_t, kGameCommandSize> out);
GameCommand gameCommandRead(std::span<const uint8_t, kGameCommandSize> in);

// A command in the packet layer's unit of 32 bytes. `header` holds the packet
// header's four words as they travelled (kind, sender's machine id, sender's
// sequence number, check word); the packet layer fills and checks them, this
// unit only carries them.
struct CommandSlot {
    struct Header {
        uint32_t kind = 0;
        uint32_t machineId = 0;
        uint32_t sequence = 0;
        uint32_t check = 0;

        bool operator==(const Header&) const = default;
    };
    Header header;
    GameCommand command;

    bool operator==(const CommandSlot&) const = default;
};

inline constexpr uint32_t kCommandSlotSize = 32;
inline constexpr uint32_t kCommandSlotHeaderSize = 16;
static_assert(kCommandSlotHeaderSize + kGameCommandSize == kCommandSlotSize);

// Kind word of a client's slot message: one unit, message type 0x21.
inline constexpr uint32_t kGameSlotKind = 0x10021;

void commandSlotWrite(const CommandSlot& slot, std::span<uint8_t, kCommandSlotSize> out);

// Reads the slot at the start of bytes from outside. Fewer than 32 bytes (a
// cut slot) give none; longer input is read up to its first 32 bytes.
std::optional<CommandSlot> commandSlotRead(std::span<const uint8_t> bytes);

// What the check of a command from outside found.
enum class CommandVerdict : uint8_t {
    accepted,       // a known number from an allowed player
    empty,          // number 0: nothing to do, nothing wrong
    unknownNumber,  // not in the table
    badPlayer,      // player index outside 0..7 or not one the caller allows
};

// What tells one command scheme from another on the wire: the game's and the
// menus' commands travel in the same slots and turns, told apart by the
// packet kinds and checked against their own tables.
struct CommandScheme {
    uint32_t slotKind;                             // kind word of a client's slot message
    uint32_t turnType;                             // low half of a turn packet's kind word
    std::optional<uint32_t> (*row)(uint32_t number);  // row of a number in the scheme's table
};

// Turn packets: n slots (1..8) of 32 bytes, the first slot's header being the
// packet's own with kind (n << 16) + the scheme's turn type; the headers of
// the other slots are copies of the clients' slot messages and mean nothing.
inline constexpr uint32_t kGameTurnType = 0x20;
inline constexpr uint32_t kMaxTurnSlots = 8;
inline constexpr uint32_t kAllCommandPlayers = 0xff;

inline constexpr CommandScheme kGameCommandScheme{kGameSlotKind, kGameTurnType, gameCommandRow};

// Checks a command that came from outside against a scheme's table.
// allowedPlayers has bit p set for every player index p the sender may speak
// for: a client only for its own index; the host, relaying everybody's
// commands in its turn packets, for any of the eight (kAllCommandPlayers).
CommandVerdict commandCheckIncoming(const CommandScheme& scheme, const GameCommand& command, uint32_t allowedPlayers);

// Reads a client's slot message of the scheme as the host receives it from
// the participant whose player index is senderPlayer. None when the message
// is cut or is not a slot message (its kind word is not the scheme's). A slot
// whose command does not pass the check for the sender is kept with its code
// cleared to an empty command, so the turn still counts as delivered but
// nothing of it runs anywhere; verdict, when given, receives the finding.
std::optional<CommandSlot> commandReadClientSlot(const CommandScheme& scheme, std::span<const uint8_t> message,
                                                 uint32_t senderPlayer, CommandVerdict* verdict = nullptr);

// Reads a turn packet of the scheme from outside into slots, in packet order,
// and gives the number of slots; none when the type is not the scheme's turn,
// the slot count is not 1..8 or the message is shorter than its slots. Every
// command that does not pass the check with allowedPlayers is emptied, so
// executing the slots runs only known commands of valid players. A client
// passes kAllCommandPlayers: the host has already checked each client's slot,
// and a client refusing what the host runs would leave the machines out of
// step.
std::optional<uint32_t> commandReadTurnSlots(const CommandScheme& scheme, std::span<const uint8_t> message,
                                             uint32_t allowedPlayers, std::span<CommandSlot, kMaxTurnSlots> slots);

// The game's forms of the three.
CommandVerdict cmdCheckIncoming(const GameCommand& command, uint32_t allowedPlayers);
std::optional<CommandSlot> cmdReadClientSlot(std::span<const uint8_t> message, uint32_t senderPlayer,
                                             CommandVerdict* verdict = nullptr);
std::optional<uint32_t> cmdReadTurnSlots(std::span<const uint8_t> message, uint32_t allowedPlayers,
                                         std::span<CommandSlot, kMaxTurnSlots> slots);

// The command handlers. A handler takes the player index of the participant
// that gave the command (-1 for a direct call of the computer opponent) and
// the three argument words, and returns nothing.
using GameCommandHandler = void(int32_t player, uint32_t first, uint32_t second, uint32_t third);

// One slot per row of kGameCommandTable, empty until the handlers' unit
// installs its routines at start; the seven route numbers each get a routine
// of their own for their route flags (GameCommandInfo::routeFlags). Slots are
// atomic, so installing one while the timer thread executes a turn is safe.
extern constinit std::array<Slot<GameCommandHandler>, kGameCommandCount> gameCommandHandlers;

// Installs the handler of a command number; false (nothing installed) for a
// number that is not in the table.
bool cmdSetHandler(GameCommandNumber number, GameCommandHandler* handler);

// The installed handler of a number; null for 0, an unknown number or a row
// without a handler yet.
GameCommandHandler* cmdHandler(uint32_t number);

// Runs a command through a scheme's handler slots (one per table row): calls
// the handler of its row with (player from the code's low byte, first,
// second, third). Skips, reporting false, an empty command, an unknown
// number, a row without a handler and a player index above 7.
bool commandRun(std::span<const Slot<GameCommandHandler>> handlers, std::optional<uint32_t> (*row)(uint32_t number),
                const GameCommand& command);

// Runs one command of a turn: calls its handler with (player from the code's
// low byte, first, second, third). Skips, reporting false, an empty command,
// an unknown number, a row without a handler and a player index above 7, so
// a turn packet of any content runs without harm. Runs wherever the turn is
// executed, the timer thread included, always under the game lock.
bool cmdExecute(const GameCommand& command);
