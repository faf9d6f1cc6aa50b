// The game set-up exchange: the replicated menu commands between the
// machines of a network group, and bringing every client up to the host's
// state before the first game (the participant records, the shared random
// seed, the portraits).
//
// In the lobby (hosting and joined) the host relays: a client's menu slot
// runs on the host at once and goes on to every client in a menu turn. From
// the start of the set-up (sub-states 4 and 5) menu commands run in lockstep
// like game commands: the host collects one slot per participant, sends the
// set as a turn, and every machine executes it in slot order. A client
// fetches one participant record per executed turn (the first one carries
// the shared random state) and the host pulls each portrait one chunk per
// answer; once every portrait is in, the host packs the participant data
// block (one word of portrait bits per participant, then the portrait when
// bit 2 is set) and offers it through the file transfer.
//
// From the wire: only a participant's own machine id and address count on
// the host and only the host's on a client; records come strictly in order
// and within the announced count (itself bounded by the eight records);
// their texts are cleaned as the lobby's; portrait chunks only at the offset
// expected; the data block is read only within its unpacked size.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "menus/menu_command.h"
#include "net/lobby.h"

inline constexpr uint32_t kKindMenuSlot = 0x10011;
inline constexpr uint32_t kKindMenuPoll = 0x10012;
inline constexpr uint32_t kKindMenuPollAck = 0x10013;
inline constexpr uint32_t kKindRecordRequest = 0x10004;
inline constexpr uint32_t kKindParticipantRecord = 0x30005;
inline constexpr uint32_t kKindPortraitRequest = 0x10009;
inline constexpr uint32_t kKindPortraitChunk = 0x8000a;

inline constexpr uint32_t kRecordWireBytes = 0x60;
inline constexpr uint32_t kPortraitChunkBytes = 232;
inline constexpr uint32_t kPortraitLastOffset = 0x1220;
inline constexpr uint32_t kPortraitLastBytes = 224;
inline constexpr uint32_t kPortraitRepeatTurns = 4;
inline constexpr int32_t kSetupTimeOut = 0x100;

// Portrait and data bits of a record.
inline constexpr uint32_t kPortraitHas = 0x1;
inline constexpr uint32_t kPortraitComplete = 0x2;
inline constexpr uint32_t kPortraitDataComplete = 0x4;

// Executes a menu turn's slots in order (unknown numbers and 0 skipped).
void lobbyExecuteMenuTurn(std::span<const CommandSlot> slots);

// Relay mode.
void lobbyHostRelayStep();
void lobbyHostRelaySlot(const uint8_t* message, const NetAddress& sender);
void lobbyClientRelayTurn(const uint8_t* message, const NetAddress& sender);
// The client's next menu command to the host, when it has one.
void lobbyClientRelaySlot();

// Lockstep mode.
void lobbyHostHandleSetup(const uint8_t* message, const NetAddress& sender);
// False when the turn was not sent (some client had not delivered).
bool lobbyHostSetupTurn();
// True when it executed a new turn.
bool lobbyClientHandleSetup(const uint8_t* message, const NetAddress& sender);
void lobbyClientSendSetupSlot();
bool lobbyTakeExecutedFlag();
void lobbyHostSetupWatchdog();
// False while the host of a set-up has a client that did not yet confirm
// the last menu turn; true on every other machine and state.
bool lobbyHostGroupHasLastTurn();
// A client already in the game that sees the last menu turn again (its
// confirming slot was lost) sends that slot once more. True when the
// message was such a turn.
bool lobbyClientAnswerLateMenuTurn(std::span<const uint8_t> message);
void lobbyClientSetupWatchdog();

// The participant data block (the lobby's packed block): built on the host.
// Its bytes: the unpacked size, then the packed contents. False when it
// cannot be packed or allocated.
bool lobbyPackParticipantData();
// A client takes the block as received: each record's portrait bits |= its
// word, and a word with bit 2 brings the record's portrait. Nothing is read
// beyond the unpacked size; false (records unchanged) for a damaged block.
bool lobbyTakeParticipantData(const uint8_t* block, uint32_t size);
// Withdraws the offer and frees the packed block.
void lobbyDropParticipantData();
