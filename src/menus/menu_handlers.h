// The handlers of the menu commands (menus/menu_command.h).
//
// Every handler runs on every machine of a network group in the same order,
// with the player index of the poster and the arguments a, b, c, and changes
// only replicated state, or the local display. Arguments come from the wire:
// a row, a value or a hotspot outside its range is refused and the handler
// does nothing. "The sender" is the participant whose id is the player
// index; a handler whose sender is not found does nothing unless said.
//
// Much of what the handlers change belongs to other units of the menus and
// of the network play: the menu state and its pages, the party set-up and
// briefing widgets, the catalogue, the chosen level and campaign, the
// participant records and the file transfer. Those units register their
// parts in menuCommandRoutines; each default stands for a menu without that
// unit (no participants, nothing shown, nothing loaded, no flight), so every
// handler runs harmlessly before the rest exists.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "menus/menu_command.h"
#include "platform/result.h"
#include "platform/slot.h"

struct RoomHotspot;
struct RoomObject;
struct ViewRecord;

// The menu fields of a participant record as the handlers see them: the
// lobby hands out a copy and takes the changed fields back (peerGet,
// peerSet), so its record keeps its own layout.
struct MenuPeer {
    uint32_t id = 0;           // player index; the low byte of every command it sends
    uint32_t reportCount = 0;  // start barriers and briefing readiness; the party set-up's join order
    uint32_t partySlot = 0;    // party taken, 1-based; 0 = none
    uint32_t readyFlag = 0;    // party set-up: 0 or 2
    uint32_t readiness = 0;    // kPeerOwnedLevelsReported ...
    uint32_t extraChoices = 0;  // bit 0: one more slot choice
    uint32_t dataBits = 0;      // 1 has a portrait, 2 portrait complete on the host, 4 shared data complete
    uint32_t bytesSent = 0;     // of the offered block; kPeerNeedsNothing = needs nothing
    std::array<uint32_t, 3> ownedLevels{};  // bit k of word w: catalogue level entry 32w + k
};

inline constexpr uint32_t kPeerOwnedLevelsReported = 0x1;
inline constexpr uint32_t kPeerHasLevel = 0x2;
inline constexpr uint32_t kPeerHasLevelAndMap = 0x4;
inline constexpr uint32_t kPeerHasMap = 0x8;
inline constexpr uint32_t kPeerOwnsLevel = 0x10;
inline constexpr uint32_t kPeerDataComplete = 0x4;
inline constexpr uint32_t kPeerNeedsNothing = 0x7fffffff;
inline constexpr uint32_t kOwnedLevelBits = 96;

// Rows of the party set-up: parties 1 to 7.
inline constexpr uint32_t kPartyRows = 7;
// Texts of a party slot's choice button: 0x2174 + choice.
inline constexpr uint32_t kSlotChoiceFirstText = 0x2174;
inline constexpr uint32_t kSlotChoices = 7;
// The opponent strength slider's range, and its scale to the opponents'
// strength (80, 100, 120 give 204, 255, 307).
inline constexpr int32_t kStrengthSliderMin = 80;
inline constexpr int32_t kStrengthSliderMax = 120;
inline constexpr uint32_t kStrengthScale = 0x28f5c;
// The chat text shown for a finished line: parameter 0 the sender's name,
// parameter 1 the line.
inline constexpr uint32_t kChatLineText = 0xff07;
// A closing menu window's event, posted to the room view.
inline constexpr uint32_t kMenuCloseEvent = 0x0000;

// The lists of the choice page.
enum class MenuList : uint32_t { saves = 0, levels = 1, campaigns = 2 };

// Room hotspot actions refused in network play (and negative ones), and the
// one that needs a network provider.
inline constexpr int32_t kActionNetwork = 2;

struct MenuCommandRoutines {
    // ---- Participants (the lobby) -------------------------------------------------
    // Records in use: participantCount; for the chat, lobbyCount while the
    // lobby lists sessions (its states 2 and 3), else participantCount.
    // Record 0 is the host. Default: none.
    Slot<uint32_t()> peerCount;
    Slot<uint32_t()> chatPeerCount;
    // The menu fields of record index (none beyond the records in use), and
    // writing them back into the record.
    Slot<std::optional<MenuPeer>(uint32_t index)> peerGet;
    Slot<void(uint32_t index, const MenuPeer& peer)> peerSet;
    Slot<const char16_t*(uint32_t index)> peerName;

    // ---- Menu state and pages ---------------------------------------------------------
    Slot<void()> clearStartBarrier;  // the menu state's barrier-pending flag
    Slot<void()> resetLobbyTicks;    // the lobby tick counter := 0
    Slot<void(int32_t action)> setMenuAction;
    Slot<RoomObject*()> currentStation;  // default: none, so no hotspot is active
    Slot<ViewRecord*()> roomView;        // default: none
    Slot<void(uint32_t page)> showPage;  // the menu pages' container
    // Plays menu sound n once at both levels when it is loaded.
    Slot<void(uint32_t sound, uint32_t level)> playMenuSound;
    Slot<void(const char16_t* text)> showMessage;  // the menu's message line

    // ---- Room flights -------------------------------------------------------------------
    Slot<void(uint32_t targetStation, const RoomHotspot& hotspot)> startFlight;
    // Prepares the room for the flight with the action pending; fails when
    // the target is unknown. Default: no flight unit, so it fails.
    Slot<Result<>(int32_t action, uint32_t targetStation)> prepareFlight;
    Slot<void()> cancelFlight;
    Slot<void()> skipFlight;

    // ---- Briefing and opponents --------------------------------------------------------
    Slot<void(bool enabled)> setBriefingStartEnabled;
    Slot<void()> closeBriefingFilm;
    Slot<int32_t()> strengthSliderValue;  // default: 100
    Slot<void(int32_t value)> setStrengthSlider;
    Slot<void()> markBriefingPicture;  // state bit 8 of the briefing picture
    Slot<void(uint32_t strength)> setOpponentStrength;

    // ---- Party set-up ---------------------------------------------------------------------
    Slot<void()> refreshPartySetup;
    Slot<uint32_t(uint32_t row)> slotChoiceText;  // default: the first choice's text
    Slot<void(uint32_t row, uint32_t text)> setSlotChoiceText;
    // Adds delta to the choice field of a party's record in the chosen level.
    Slot<void(uint32_t party, int32_t delta)> adjustPartyChoice;
    Slot<uint8_t(uint32_t party)> playerState;  // 0 closed, 1 open; default: closed
    Slot<void(uint32_t party, uint8_t state)> setPlayerState;
    Slot<bool(uint32_t row)> takeBoxHidden;  // default: hidden (a closed row)
    Slot<void(uint32_t row)> checkTakeBox;   // the row's box becomes the checked one of the seven
    Slot<uint32_t()> joinOrderNext;          // the join-order counter, then raised by one
    Slot<void(bool enabled)> setSendMapEnabled;

    // ---- Level, map and campaign --------------------------------------------------------
    // The map of the chosen level on this machine: loaded (and packed and
    // offered on the host), or on a client without the level a transfer
    // armed. Default: nothing chosen, nothing to do.
    Slot<void()> loadChosenMap;
    // The level of row a of the level list chosen on this machine (its name,
    // the previous level unloaded, loaded, offered or a transfer armed);
    // gives the entry's position in the catalogue's level list. Default: no
    // such row.
    Slot<std::optional<uint32_t>(uint32_t row)> chooseLevel;
    // The campaign of row a chosen on this machine, with its first mission's
    // level and map, offered on the host or a transfer armed on a client, and
    // the session carry-over cleared.
    Slot<void(uint32_t row)> chooseCampaign;
    Slot<void()> dropCampaign;  // the campaign unloaded, its step := 0
    Slot<void(MenuList list)> showList;
    Slot<void(MenuList list, uint32_t row)> selectListRow;

    // ---- Transfer ---------------------------------------------------------------------------
    Slot<void()> armTransfer;       // a client's transfer armed
    // The host packs the chosen level and offers it to the clients that do
    // not own it. Default: nothing to offer.
    Slot<void()> offerChosenLevel;
    // The host packs the chosen level, the campaign and the level's map into
    // one block and offers it (a campaign was chosen); the same without the
    // campaign for the next mission or the level played again. Default:
    // nothing to offer.
    Slot<void()> offerCampaign;
    Slot<void()> offerNextMission;
    Slot<void()> dropOfferedBlock;  // the host frees the offered block and offers nothing
};
extern MenuCommandRoutines menuCommandRoutines;

// A participant's chat line being received: the write position (4 = empty)
// and up to 96 bytes of 8-bit text.
struct ChatLine {
    uint32_t position = 4;
    std::array<uint8_t, 96> text{};
};
inline constexpr uint32_t kChatLineBytes = 96;
extern std::array<ChatLine, 8> menuChatLines;

// The host's readiness at the briefing. A client may report ready (0x270)
// before the host's own briefing page is up, and the page's set-up clears
// every report count, which also holds the party set-up's join order: the
// reports that came are kept here by player index so that set-up keeps
// them, and the start is enabled only once the host's page is up, so a
// stale join order never counts as a report. Cleared when a menu session
// begins and when the mission starts.
struct BriefingReports {
    std::array<bool, 256> reported{};
    bool pageShown = false;
};
extern BriefingReports briefingReports;
void briefingReportsClear();
// The host's page is up: every report count := 1 for a participant that
// reported, else 0; true when every participant but the host has reported.
bool briefingReportsApply();

// Set by the party set-up's commands (a slot taken, opened or closed, its
// choice stepped, readiness), cleared when the slots are assigned for a
// level: the page, shown after such a command ran, keeps its effect.
extern bool menuPartySetupChanged;

// Installs every handler below in menuCommandHandlers.
void menuCmdInstallHandlers();

// The handlers, by their command numbers (see menu_command.h).
void menuCmdReady(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdBriefingReady(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdStartMission(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdSetStrength(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdDropCampaign(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdAckMission(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdToggleExtra(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdAckLevelAndMap(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdSendMap(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdCycleSlotChoice(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdToggleSlot(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdTakeSlot(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdSetReady(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdAckLevel(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdChooseLevel(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdChooseCampaign(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdGoHotspot(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdOwnedLevels(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdShowSaves(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdShowLevels(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdShowCampaigns(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdSelectSave(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdSelectLevel(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdSelectCampaign(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdSkipFlight(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdActivateHotspot(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdChatBegin(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdChatPiece(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdChatEnd(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdArmTransfer(int32_t player, uint32_t a, uint32_t b, uint32_t c);
void menuCmdDataComplete(int32_t player, uint32_t a, uint32_t b, uint32_t c);
// On a client a data report may run before the reporter's record has come
// (records arrive one a set-up turn): it is kept, and this marks the data
// complete of every participant now on the list whose report was kept.
void menuTakeEarlyDataReports();
// Forgets the kept reports: a client calls it when a group's set-up starts.
void menuForgetEarlyDataReports();
