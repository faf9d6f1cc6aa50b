// The network lobby: machines on a local network find each other's
// sessions, join one and gather with their names and portraits until the
// host starts the game set-up (net/setup_exchange.h).
//
// It runs inside the menus: lobbySubState of the menu state selects the
// work of the frame hook at every lobby tick (lobbyStep) and of the menu
// window's 20 Hz tick (lobbyWatchdog):
//   0 idle, 1 browsing, 2 hosting, 3 joined, 4 host and 5 client in the set-up.
// Browsing sends session queries to port 929 (broadcast or a typed address)
// and lists the answers; hosting answers queries, takes join requests,
// sends every client one row of the participant list per tick and expires
// clients whose keep-alives stop; a joined client sends keep-alives and
// takes the rows until the host announces the start.
//
// Everything from the wire is untrusted: texts have every markup unit at or
// above 0x8000 (such codes carry references) removed and are terminated
// within their field; counts and row indices are checked against the eight
// records; reload values are clamped to 1..0x40; an acceptance is taken
// only from the host's address with an id of 1..254 and an even turn length
// of 2..14.
//
// Main thread only (the menu frame hook under the flight lock, the menu
// window's tick).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "net/participants.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "world/game_clock.h"
#include "session/game_command.h"

inline constexpr uint16_t kLobbyPort = 929;
inline constexpr uint32_t kLobbyProtocol = 0x2906;
inline constexpr uint32_t kSessionRowsMax = 32;
inline constexpr uint32_t kSessionRowLifetime = 0x20;
inline constexpr int32_t kLobbyTimeOut = 0x40;  // keep-alive reload and host watchdog, in GUI ticks
inline constexpr uint32_t kLobbyPlayersMin = 2;
inline constexpr uint32_t kLobbyPlayersMax = 8;
inline constexpr uint32_t kLobbyPlayersDefault = 4;

// Settings of the lobby.
inline constexpr uint32_t kSettingMaxPlayers = 0x3c;
inline constexpr uint32_t kSettingGameName = 0x88;

// Message kinds.
inline constexpr uint32_t kKindSessionQuery = 0x10000;
inline constexpr uint32_t kKindSessionInfo = 0x50001;
inline constexpr uint32_t kKindJoinRequest = 0x20002;
inline constexpr uint32_t kKindJoinAccepted = 0x10003;
inline constexpr uint32_t kKindKeepAlive = 0x10006;
inline constexpr uint32_t kKindLobbyState = 0x40008;

inline constexpr uint32_t kSessionInfoBytes = 160;
inline constexpr uint32_t kLobbyStateBytes = 128;

// MsgSessionInfo fields.
inline constexpr uint32_t kInfoLifetime = 0x10;
inline constexpr uint32_t kInfoMayJoin = 0x14;
inline constexpr uint32_t kInfoVersion = 0x18;  // 40 bytes
inline constexpr uint32_t kInfoGame = 0x40;     // 88 bytes
inline constexpr uint32_t kInfoCount = 0x98;    // 8 bytes
// MsgLobbyState fields.
inline constexpr uint32_t kStateStart = 0x10;
inline constexpr uint32_t kStateRow = 0x20;
inline constexpr uint32_t kStateCount = 0x24;
inline constexpr uint32_t kStateId = 0x28;
inline constexpr uint32_t kStateName = 0x38;  // 40 bytes
inline constexpr uint32_t kStatePing = 0x60;  // 32 bytes

// Texts of the lobby.
inline constexpr uint32_t kTextVersion = 0x211a;
inline constexpr uint32_t kTextSessionGame = 0x211b;
inline constexpr uint32_t kTextSessionCount = 0x211c;
inline constexpr uint32_t kTextSpeedLabel = 0x210d;
inline constexpr uint32_t kTextRecordArrived = 0xff03;

// A session as the client's browser lists it.
struct SessionRow {
    std::array<uint8_t, kSessionInfoBytes> info{};  // 0x10: the row's lifetime
    NetAddress sender{};
};

inline constexpr uint32_t kJoinRepeatTicks = 4;

struct LobbyState {
    uint32_t lobbyCount = 0;
    uint32_t maxPlayers = kLobbyPlayersDefault;
    uint32_t turnLength = kTurnLengthMin;
    std::array<char16_t, kParticipantNameUnits> playerName{};
    std::array<char16_t, kParticipantNameUnits> gameName{};
    NetAddress queryAddress{};
    uint32_t startRequest = 0;
    uint32_t stateRow = 0;  // the host's rotating row counter
    PortraitBlock portrait{};
    // Browser.
    std::array<SessionRow, kSessionRowsMax> rows{};
    uint32_t rowCount = 0;
    int32_t selectedRow = -1;
    // Client lobby list: the rows as the host sent them.
    std::array<std::array<uint8_t, kLobbyStateBytes>, kMaxParticipants> clientRows{};
    // A command-line join: the host's machine id is learnt from its first
    // answer from hostAddress.
    bool hostIdPending = false;
    // A join request is out and not yet answered; it is asked again every
    // kJoinRepeatTicks of the 20 Hz watchdog, the clock the host expires
    // its records by, however few frames this machine draws.
    bool joinPending = false;
    uint32_t joinRepeatTicks = 0;
    // The pages' controls the lobby enables.
    bool hostSetupEnabled = false;
    bool joinEnabled = false;
    bool createEnabled = false;
    bool kickEnabled = false;
    int32_t hostListSelection = -1;
    bool queryAddressValid = true;
    std::array<char16_t, 64> addressText{};
    // Set-up exchange (net/setup_exchange.h).
    std::array<CommandSlot, kMaxParticipants> menuSlots{};
    std::array<uint8_t, kMaxTurnSlots * kCommandSlotSize> menuTurn{};
    uint32_t menuTurnSlots = 0;
    CommandSlot clientSlot{};
    std::array<uint8_t, kCommandSlotSize> clientSlotMessage{};
    uint32_t expectedParticipants = 0;
    // Host: the participant count its start announced; told again as it was
    // to a client that missed it (removals since reach it as notices).
    uint32_t startCount = 0;
    // Host: which records sent a set-up slot since the start (the others are
    // sent the start again instead of turns they could not yet take).
    std::array<bool, kMaxParticipants> inSetup{};
    // Host: the removals each record is still to confirm (bit by player id);
    // they go out again until it does, and no set-up turn passes before.
    std::array<std::bitset<256>, kMaxParticipants> removalsOwed{};
    // Client: the ids whose removal this machine has taken since the start.
    std::bitset<256> removalsTaken{};
    // Host: machines removed from the lobby lately. A join request of theirs
    // sent before they learnt of it may still be on its way, and would take
    // them in again: theirs are ignored for as long as a removed client
    // takes to notice its removal.
    struct RemovedMachine {
        uint32_t machineId = 0;
        NetAddress address{};
        int32_t ticksLeft = 0;
    };
    std::array<RemovedMachine, kMaxParticipants> removedLately{};
    uint32_t portraitCountdown = 0;
    uint8_t* dataBlock = nullptr;  // the packed ParticipantDataBlock offered (memAlloc)
    uint32_t dataBlockSize = 0;
};

extern LobbyState lobbyState;

// Clamps the setting's player limit to 2..8.
uint32_t lobbyClampPlayers(uint32_t value);

// Texts from another machine: units units at from (little-endian) into out
// (outUnits, at least 1), every unit at or above 0x8000 dropped, cut at the
// first zero and terminated within out.
void lobbyTakeText(const uint8_t* from, uint32_t units, char16_t* out, uint32_t outUnits);

// Removes from a player name every character a file name cannot hold
// (* . ? / \ < > " : |), into out (20 units).
void lobbyPortraitName(const char16_t* name, char16_t* out);
// Loads "<name>.pcx" from the program folder: only a 64 x 64 picture of 8
// bits fills the block; false (the block unchanged) otherwise.
bool lobbyLoadPortrait(const char16_t* name, PortraitBlock* block);

// ---- The menu's entry points --------------------------------------------------------
void lobbyOpenNetworkPage();
bool lobbyStep(uint32_t subState);
void lobbyWatchdog(uint32_t subState);
// A client waiting at the choice page: once the host's participant data
// block is in and so is every record the start announced, takes the block
// (its portraits and bits), reports the data complete and ends the
// transfer; true when the block was taken. Before the last record it
// leaves the block where it is.
bool lobbyClientTakeSharedData();

// ---- Events of the pages (event class 0x20) -------------------------------------------
void lobbyLeave();
void lobbyHostSetup();
void lobbyJoin();
void lobbyBrowse();
void lobbyCreateSession();
void lobbyOpenHostPage();
void lobbyStart();
void lobbySetPlayerCount(uint32_t value);
void lobbyGameNameEdited(const char16_t* name);
void lobbyJoinClicked(bool confirmed);
void lobbyRefresh();
void lobbyKickSelected();
void lobbyListSelectionChanged(int32_t row);
void lobbyQueryAddress(const char16_t* text);
void lobbyOpenProvider(uint32_t index);
void lobbyPlayerNameEdited(const char16_t* name);
void lobbySetNetSpeed(uint32_t value);
void lobbySelectSession(int32_t row);
// Empties every message line; the menu's line shows none.
void lobbyRefreshMessages();

// ---- Per lobby tick -------------------------------------------------------------------
void lobbyBroadcastQuery();
void lobbyClientHandleReply(const uint8_t* message, const NetAddress& sender);
void lobbyHostSendState();
void lobbyHostHandleMessage(const uint8_t* message, const NetAddress& sender);
void lobbyClientSendKeepAlive();
void lobbyClientHandleMessage(const uint8_t* message, const NetAddress& sender);
void lobbySendJoinRequest();
// ---- Per GUI tick ---------------------------------------------------------------------
void lobbyBrowseListDrop();
// Browsing: a pending join request asked again every kJoinRepeatTicks
// watchdog ticks.
void lobbyClientRepeatJoin();
void lobbyHostExpireClients();
void lobbyClientWatchdog();

// The player limit, the player name and the game name from the settings.
void lobbyTakeSettings();

// The one participant of single play: count 1, index 0, record 0's name, id
// and bits cleared.
void lobbyAlone();
// Shows network text id with the name as parameter 0 on the menu's message line.
void lobbyShowNetText(uint32_t textId, const char16_t* name);

// Fills menuStateRoutines' network page, lobby step and watchdog, and the
// lobby's events of the menu event table.
void lobbyInstall();
