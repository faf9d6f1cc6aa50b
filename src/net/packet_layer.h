// The packet layer: checked, enciphered messages of 1 to 8 units of 32 bytes
// over the datagrams of NetServices.
//
// Every message starts with a 16-byte header (all fields little-endian):
// 0x00 kind = (units << 16) + NetMessageType, 0x04 the sender's machine id,
// 0x08 its sequence number, 0x0C the check word that makes the XOR of all the
// message's 32-bit words zero. packetSend fills 0x04 to 0x0F and enciphers
// the message whole; the receive task, 125 times a second on the timer
// thread, deciphers each datagram in its ring slot, drops what fails the
// checks, answers pings and hands file-transfer messages on, and queues every
// other message for the main thread (packetNext).
//
// Received datagrams are untrusted: a message is kept only when its unit
// count is 1 to 8, the datagram holds all of its units, and its words XOR
// to zero after deciphering. Nothing outside the 256-byte slot is ever read.
//
// The four rings exist from the window system's start to its stop:
// packetInstall registers packetStartTask and packetStopTask with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/services.h"

inline constexpr uint32_t kPacketUnitBytes = 32;
inline constexpr uint32_t kPacketMaxUnits = 8;
inline constexpr uint32_t kPacketMaxBytes = kPacketUnitBytes * kPacketMaxUnits;  // 256
inline constexpr uint32_t kPacketHeaderBytes = 16;
inline constexpr uint32_t kPacketRingSlots = 256;
inline constexpr uint32_t kSenderSlotBytes = 128;
inline constexpr uint32_t kPacketTaskRate = 125;  // Hz: a run every 8 ms

// Byte offsets of the header fields and of the payload.
inline constexpr uint32_t kPacketKind = 0x00;
inline constexpr uint32_t kPacketMachineId = 0x04;
inline constexpr uint32_t kPacketSequence = 0x08;
inline constexpr uint32_t kPacketCheck = 0x0C;
inline constexpr uint32_t kPacketPayload = 0x10;

// The header as values (the wire form is always read and written through
// the byte offsets above).
struct PacketHeader {
    uint32_t kind;
    uint32_t machineId;
    uint32_t sequence;
    uint32_t check;
};

// The low 16 bits of the kind.
enum NetMessageType : uint16_t {
    MsgSessionQuery = 0x00,
    MsgSessionInfo = 0x01,
    MsgJoinRequest = 0x02,
    MsgJoinAccepted = 0x03,
    MsgRecordRequest = 0x04,
    MsgParticipantRecord = 0x05,
    MsgKeepAlive = 0x06,
    MsgPeerLeft = 0x07,
    MsgLobbyState = 0x08,
    MsgPortraitRequest = 0x09,
    MsgPortraitChunk = 0x0A,
    MsgMenuTurn = 0x10,
    MsgMenuSlot = 0x11,
    MsgMenuPoll = 0x12,
    MsgMenuPollAck = 0x13,
    MsgGameTurn = 0x20,
    MsgGameSlot = 0x21,
    MsgGamePoll = 0x22,
    MsgGamePollAck = 0x23,
    MsgDataChunk = 0x30,
    MsgChunkRequest = 0x31,
    MsgPing = 0x32,
    MsgPingReply = 0x33,
};

// The full kind of a message of that many units.
constexpr uint32_t packetKind(uint32_t units, NetMessageType type) { return (units << 16) + type; }
constexpr uint32_t kKindDataChunk = packetKind(8, MsgDataChunk);
constexpr uint32_t kKindChunkRequest = packetKind(1, MsgChunkRequest);
constexpr uint32_t kKindPing = packetKind(1, MsgPing);
constexpr uint32_t kKindPingReply = packetKind(1, MsgPingReply);

// The high 16 bits of every machine id of this game.
inline constexpr uint32_t kMachineIdMarker = 0x564D0000u;

struct NetPacketState {
    uint8_t* receiveRing;         // 256 slots of 256 bytes
    uint8_t* senderRing;          // 256 slots of 128 bytes; each starts with the sender's NetAddress
    uint8_t* sendRing;            // 256 units of 32 bytes, enciphered
    NetAddress* destinationRing;  // one per send unit
    uint32_t readIndex;           // the queue is empty when both indices are equal
    uint32_t writeIndex;
    std::atomic<uint32_t> sendPosition;  // in units
    std::atomic<uint32_t> machineId;
    std::atomic<uint32_t> sequence;
    std::atomic<uint32_t> receiveRuns;
    LockWord lock;  // guards the receive ring and its indices
    uint8_t chunkBuffer[kPacketMaxBytes];
    uint8_t pingBuffer[kPacketUnitBytes];
};

extern NetPacketState netPacketState;

// What the later network code serves from inside the receive task. The
// defaults stand for a machine with no lobby list (a ping reply finds
// nobody) and no transfer under way (chunks and requests are not queued).
struct PacketRoutines {
    // A checked data chunk or chunk request, in its ring slot.
    Slot<void(const uint8_t* message, const NetAddress& sender)> transferServe;
    // The re-request step at the end of each run that got the packet lock.
    Slot<void()> transferStep;
    // A ping reply: the header's machine id, the sender, the ping in runs
    // and its text (ping x 4 followed by "ms").
    Slot<void(uint32_t machineId, const NetAddress& sender, uint32_t ping, const char16_t* text)> pingReply;
};

extern PacketRoutines packetRoutines;

// A queued message and its sender; the message stays valid until the next
// packetNext.
struct PacketReceived {
    const uint8_t* message;
    NetAddress sender;
};

// Registers the rings and the receive task with the window system's start
// and stop, and installs the file transfer into packetRoutines.
void packetInstall();
// Allocates the four rings (fatal when the heap has no room), sets the
// indices and the send position to 0, reads the key setting and starts the
// receive task.
void packetStartTask();
// Stops the receive task, then frees the rings.
void packetStopTask();

// Fills the header of the message (kind and payload set by the caller; the
// buffer keeps the header) and sends it enciphered. Nothing is reported; a
// kind of no or more than 8 units is not sent.
void packetSend(uint8_t* message, const NetAddress& destination);
// The oldest queued message (waits for a running receive task). The ring
// keeps its slot until the next packetNext: it holds kPacketRingSlots - 2
// messages at the most.
std::optional<PacketReceived> packetNext();
// Whether a queued message carries that machine id; false also when the
// packet lock is busy at that moment.
bool packetPendingFromMachine(uint32_t machineId);
// The same for a reader that waits for that machine alone (a client at a
// turn boundary waits for its host): when no queued message carries that
// machine id, every queued message is dropped, so messages of other
// machines never fill the ring while the reader waits.
bool packetPendingFromMachineOnly(uint32_t machineId);
// Drops every queued message.
void packetFlushReceived();
// Draws new low 16 bits for the machine id from the main generator.
void packetNewMachineId();
// The 125 Hz timer routine.
void packetReceiveTask();

// The XOR of the 32-bit words of units * 32 bytes.
uint32_t packetXor(const uint8_t* message, uint32_t units);
