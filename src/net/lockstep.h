// The lockstep exchange of game commands in a network game.
//
// Time is cut into turns of turnLength ticks (2 to 14). Each client sends
// the host one command a turn (MsgGameSlot, empty when its queue is); the
// host keeps one slot per participant, adds its own command and sends every
// client the set as one turn packet (MsgGameTurn, the non-empty slots in
// participant order, at least the host's own); every machine executes the
// packet's commands in slot order at the next turn boundary. A client does
// not pass a boundary before the host's packet for it has arrived and been
// executed; the host does not send a packet before every client's command for
// it has arrived. The simulation tick drives all of this (syncInstall
// registers the drive routines with it).
//
// Lost messages: a host stuck at a boundary repeats its last packet to the
// clients that did not deliver and polls the others; a client that sees a
// packet again answers with its last slot again. A client silent for 0x100
// GUI ticks is removed from the game by the host, which tells the others; a
// host silent as long is given up by each client, which plays on alone.
//
// Everything from the wire is untrusted: only a slot from a participant's
// own machine id and address counts, and only its commands for its own
// player index run (anything else runs as an empty command); only the host's
// turn packets, polls and leave notices count on a client, and a turn packet
// runs only known commands of players 0..7.
//
// Threads: everything runs while the game lock is held, inside the
// simulation tick on the main thread or inside the closing statistics' tick
// (main or timer thread); executedFlag is taken with an atomic exchange.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "net/packet_layer.h"
#include "platform/slot.h"
#include "session/game_command.h"

inline constexpr uint32_t kKindGameSlot = packetKind(1, MsgGameSlot);  // 0x10021
inline constexpr uint32_t kKindGamePoll = packetKind(1, MsgGamePoll);
inline constexpr uint32_t kKindGamePollAck = packetKind(1, MsgGamePollAck);
inline constexpr uint32_t kKindPeerLeft = packetKind(1, MsgPeerLeft);
static_assert(kKindGameSlot == kGameSlotKind);

// Time-outs in 20 Hz GUI ticks.
inline constexpr int32_t kSyncSessionTimeOut = 0x400;  // at a session start
inline constexpr int32_t kSyncTimeOut = 0x100;         // reloaded by every sign of life

// Network texts posted on the message line, with the name as parameter 0.
inline constexpr uint32_t kTextParticipantRemoved = 0xFF00;
inline constexpr uint32_t kTextHostLost = 0xFF01;

struct SyncState {
    // Host: one slot per participant in participant order; slot 0 the
    // host's own.
    std::array<CommandSlot, kMaxTurnSlots> hostSlots{};
    // Host: the last turn packet built, in wire form, and its slot count.
    std::array<uint8_t, kMaxTurnSlots * kCommandSlotSize> turnPacket{};
    uint32_t turnSlotCount = 0;
    std::array<uint8_t, kPacketUnitBytes> pollMessage{};
    std::array<uint8_t, kPacketUnitBytes> peerLeftMessage{};
    // Client: its last slot message as sent, and the poll answer.
    std::array<uint8_t, kCommandSlotSize> clientSlotMessage{};
    CommandSlot clientSlot{};
    std::array<uint8_t, kPacketUnitBytes> pollAckMessage{};
};

extern SyncState syncState;
// Client: a new turn was executed and not yet taken.
extern std::atomic<uint32_t> executedFlag;

// What the exchange asks of the session above it. The defaults stand for a
// session without a message line and without control blocks to move.
struct SyncSessionRoutines {
    // Posts a network text on the message line with the name as parameter 0.
    Slot<void(uint32_t textId, const char16_t* name)> msgLinePost;
    // The control block of that player index becomes the block of player 0.
    Slot<void(uint32_t playerIndex)> adoptControlBlock;
};
extern SyncSessionRoutines syncSessionRoutines;

// Registers the drive routines and netMode with the simulation tick, and
// the node pool's setFirstParticipantParty (a restored game gives the first
// participant the local player's party slot).
void syncInstall();
// Gives the session the participants: their ids, start reports, names and
// time-outs for the command handlers, the control blocks of a network
// game's start, leaving the network, and the exchange's message line and
// control-block move. Called at start beside syncInstall.
void syncInstallSessionRoutines();

// A session start: every slot and buffer of the exchange empty, every
// participant with time-out 0x400, delivered 1 and no barrier report,
// hostWatchdog 0x400; so the first turn needs no client slot.
void syncResetForSession();

// Host, one received message: a participant's slot or poll answer; anything
// else is consumed without effect.
void syncHostReceive(std::span<const uint8_t> message, const NetAddress& sender);
// Host: true when it sent a new turn packet (every client had delivered).
bool syncHostSendTurn(bool force);
// Host: executes the last turn packet built.
void syncHostExecuteTurn();
// Client, one received message; true when it executed a new turn.
bool syncClientReceive(std::span<const uint8_t> message, const NetAddress& sender);
// Client: sends its next command to the host.
void syncClientSendSlot();
// True when a new turn was executed since the last call; takes the mark.
bool syncTakeExecutedFlag();

// Once per 20 Hz GUI tick: the host removes clients that fell silent, a
// client gives up a host that fell silent. Each does nothing on a machine
// without that role.
void syncHostWatchdog();
void syncClientWatchdog();

// The drive routines of the tick.
void syncHostReceiveAll();
void syncClientReceiveAll();
bool syncHostMessageQueued();
