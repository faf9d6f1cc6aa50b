// Menu commands: the replicated choices of the players in the menus.
//
// Every choice in the menus that must come out the same on every machine of
// a network group (moving to a room hotspot, choosing a level or campaign,
// taking a party slot, readiness, chat, the start barrier of a menu session)
// is a MenuCommand. It is built like a game command (session/game_command.h)
// and shares its record, wire form, slot, checks, queue and executor: code =
// menu command number << 8 | player index of the poster, three argument
// words. Only the table of numbers, the handler slots and the packet kinds
// are the menus' own.
//
// The numbers are wire values shared by every machine: they are written out
// below and never renumbered. Number 0 marks an empty command; an empty
// command and any number not in the table are skipped by every executor.
//
// In a network group a widget callback posts its command (menuCmdIssue does
// the choosing); the set-up exchange carries one command per turn in a menu
// slot and every machine runs the turn's slots in order. In single play the
// callback runs the handler at once with the local player index.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/slot.h"
#include "session/command_queue.h"
#include "session/game_command.h"

// The record of a menu command is the game command's.
using MenuCommand = GameCommand;
// A handler takes the player index of the poster (-1 for the watchdog's
// direct call of the start barrier) and the arguments a, b, c.
using MenuCommandHandler = GameCommandHandler;

enum class MenuCommandNumber : uint32_t {
    none = 0,
    menuCmdReady = 0x160,
    menuCmdBriefingReady = 0x270,
    menuCmdStartMission = 0x350,
    menuCmdSetStrength = 0x390,
    menuCmdDropCampaign = 0x3b0,
    menuCmdAckMission = 0x3f0,
    menuCmdToggleExtra = 0x440,
    menuCmdAckLevelAndMap = 0x4a0,
    menuCmdSendMap = 0x4f0,
    menuCmdCycleSlotChoice = 0x6e0,
    menuCmdToggleSlot = 0x780,
    menuCmdTakeSlot = 0x7e0,
    menuCmdSetReady = 0x8b0,
    menuCmdAckLevel = 0x960,
    menuCmdChooseLevel = 0x9b0,
    menuCmdChooseCampaign = 0xc00,
    menuCmdGoHotspot = 0xe50,
    menuCmdOwnedLevels = 0xe90,
    menuCmdShowSaves = 0xf00,
    menuCmdShowLevels = 0xfe0,
    menuCmdShowCampaigns = 0x1160,
    menuCmdSelectSave = 0x1280,
    menuCmdSelectLevel = 0x1330,
    menuCmdSelectCampaign = 0x1380,
    menuCmdSkipFlight = 0x13d0,
    menuCmdActivateHotspot = 0x13e0,
    menuCmdChatBegin = 0x15d0,
    menuCmdChatPiece = 0x1640,
    menuCmdChatEnd = 0x16d0,
    menuCmdArmTransfer = 0x1780,
    menuCmdDataComplete = 0x17a0,
};

struct MenuCommandInfo {
    MenuCommandNumber number;
    std::string_view name;
};

// Every menu command, by ascending number.
inline constexpr auto kMenuCommandTable = [] {
    using enum MenuCommandNumber;
    return std::array{
        MenuCommandInfo{menuCmdReady, "menuCmdReady"},
        MenuCommandInfo{menuCmdBriefingReady, "menuCmdBriefingReady"},
        MenuCommandInfo{menuCmdStartMission, "menuCmdStartMission"},
        MenuCommandInfo{menuCmdSetStrength, "menuCmdSetStrength"},
        MenuCommandInfo{menuCmdDropCampaign, "menuCmdDropCampaign"},
        MenuCommandInfo{menuCmdAckMission, "menuCmdAckMission"},
        MenuCommandInfo{menuCmdToggleExtra, "menuCmdToggleExtra"},
        MenuCommandInfo{menuCmdAckLevelAndMap, "menuCmdAckLevelAndMap"},
        MenuCommandInfo{menuCmdSendMap, "menuCmdSendMap"},
        MenuCommandInfo{menuCmdCycleSlotChoice, "menuCmdCycleSlotChoice"},
        MenuCommandInfo{menuCmdToggleSlot, "menuCmdToggleSlot"},
        MenuCommandInfo{menuCmdTakeSlot, "menuCmdTakeSlot"},
        MenuCommandInfo{menuCmdSetReady, "menuCmdSetReady"},
        MenuCommandInfo{menuCmdAckLevel, "menuCmdAckLevel"},
        MenuCommandInfo{menuCmdChooseLevel, "menuCmdChooseLevel"},
        MenuCommandInfo{menuCmdChooseCampaign, "menuCmdChooseCampaign"},
        MenuCommandInfo{menuCmdGoHotspot, "menuCmdGoHotspot"},
        MenuCommandInfo{menuCmdOwnedLevels, "menuCmdOwnedLevels"},
        MenuCommandInfo{menuCmdShowSaves, "menuCmdShowSaves"},
        MenuCommandInfo{menuCmdShowLevels, "menuCmdShowLevels"},
        MenuCommandInfo{menuCmdShowCampaigns, "menuCmdShowCampaigns"},
        MenuCommandInfo{menuCmdSelectSave, "menuCmdSelectSave"},
        MenuCommandInfo{menuCmdSelectLevel, "menuCmdSelectLevel"},
        MenuCommandInfo{menuCmdSelectCampaign, "menuCmdSelectCampaign"},
        MenuCommandInfo{menuCmdSkipFlight, "menuCmdSkipFlight"},
        MenuCommandInfo{menuCmdActivateHotspot, "menuCmdActivateHotspot"},
        MenuCommandInfo{menuCmdChatBegin, "menuCmdChatBegin"},
        MenuCommandInfo{menuCmdChatPiece, "menuCmdChatPiece"},
        MenuCommandInfo{menuCmdChatEnd, "menuCmdChatEnd"},
        MenuCommandInfo{menuCmdArmTransfer, "menuCmdArmTransfer"},
        MenuCommandInfo{menuCmdDataComplete, "menuCmdDataComplete"},
    };
}();
inline constexpr uint32_t kMenuCommandCount = kMenuCommandTable.size();
static_assert(commandTableAscending(kMenuCommandTable));

// Row of a menu command number; none for 0 and any number not in the table.
constexpr std::optional<uint32_t> menuCommandRow(uint32_t number) { return commandTableRow(kMenuCommandTable, number); }

// Kind word of a client's menu slot message: one unit, message type 0x11.
inline constexpr uint32_t kMenuSlotKind = 0x10011;
// Type of a menu turn: kind (n << 16) + 0x10 for n slots.
inline constexpr uint32_t kMenuTurnType = 0x10;

inline constexpr CommandScheme kMenuCommandScheme{kMenuSlotKind, kMenuTurnType, menuCommandRow};

// ---- Handlers and the executor ---------------------------------------------------------

// One slot per row of kMenuCommandTable, filled by menuCmdInstallHandlers.
extern constinit std::array<Slot<MenuCommandHandler>, kMenuCommandCount> menuCommandHandlers;

// Installs the handler of a number; false for a number not in the table.
bool menuCmdSetHandler(MenuCommandNumber number, MenuCommandHandler* handler);
// The installed handler; null for 0, an unknown number or an empty row.
MenuCommandHandler* menuCmdHandler(uint32_t number);

// Runs one command of a menu turn with (player, a, b, c). Skips, reporting
// false, an empty command, an unknown number, an empty row and a player index
// above 7.
bool menuCmdExecute(const MenuCommand& command);

// ---- The queue -------------------------------------------------------------------------

inline constexpr uint32_t kMenuCommandQueueLength = 16;
using MenuCommandQueue = CommandQueueOf<kMenuCommandQueueLength>;
extern MenuCommandQueue menuCommandQueue;

// Appends {(number << 8) | localPlayerIndex, a, b, c}; a full queue drops it.
void menuCmdPost(MenuCommandNumber number, uint32_t a, uint32_t b, uint32_t c);
// Moves the oldest command into the slot's command and the rest up; with an
// empty queue only the slot's code becomes 0.
void menuCmdPop(CommandSlot& slot);
// What every widget callback does: in network play (netMode & 3) post the
// command, otherwise run its handler at once with localPlayerIndex.
void menuCmdIssue(MenuCommandNumber number, uint32_t a, uint32_t b, uint32_t c);
// Forgets every queued command (a new menu session starts without them).
void menuCmdQueueClear();

// ---- From the wire ---------------------------------------------------------------------

// A client's menu slot as the host reads it from the participant with
// senderPlayer: none when cut or not a menu slot; a command that is empty, of
// an unknown number or of another player comes back with its code cleared.
std::optional<CommandSlot> menuCmdReadClientSlot(std::span<const uint8_t> message, uint32_t senderPlayer,
                                                 CommandVerdict* verdict = nullptr);
// A menu turn as a client reads it: the slot count, none when the message is
// not a menu turn or is shorter than its slots; every command that does not
// pass the check with allowedPlayers is emptied.
std::optional<uint32_t> menuCmdReadTurnSlots(std::span<const uint8_t> message, uint32_t allowedPlayers,
                                             std::span<CommandSlot, kMaxTurnSlots> slots);
