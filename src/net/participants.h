// The machines of a network session: one Participant record per machine,
// record 0 the host on every machine, and the words a client keeps about its
// host.
//
// The lobby fills the records when machines join and hands them to the game;
// in a game the lockstep exchange keeps the delivered flags and time-outs and
// removes records when a machine is lost. The record's first 0x60 bytes
// travel between machines; whoever sends or reads them does so field by
// field at the offsets noted below, never by copying the record.
//
// Main thread (menu frame hook, GUI tick) or inside the game lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/services.h"

inline constexpr uint32_t kMaxParticipants = 8;
inline constexpr uint32_t kParticipantNameUnits = 20;  // 19 characters and the terminator

struct PortraitBlock {
    uint8_t palette[0x300];  // 256 entries of three bytes
    uint8_t pixels[64 * 64];
};
static_assert(sizeof(PortraitBlock) == 0x1300);

struct Participant {
    uint32_t headerKind;      // 0x00: header of the message the record was made from
    uint32_t machineId;       // 0x04: the participant's machine id (on clients: the host's)
    uint32_t headerSequence;  // 0x08
    uint32_t headerCheck;     // 0x0C
    int32_t timeOut;          // 0x10: 20 Hz GUI ticks left; -1 never (the host's own record)
    uint32_t id;              // 0x14: player index, the low byte of its commands; 0 the host
    char16_t name[kParticipantNameUnits];  // 0x18
    NetAddress address;       // 0x40: as the host sees it (the host's own: the broadcast address)
    uint32_t delivered;       // 0x50: its command of the coming turn has arrived
    uint32_t reportCount;     // 0x54: start-barrier reports
    uint32_t partySlot;       // 0x58: 1-based, 0 none
    uint32_t partyReady;      // 0x5C: 0 or 2
    uint32_t readiness;       // 0x60: menu readiness bits
    uint32_t extraChoice;     // 0x64
    uint32_t portraitBits;    // 0x68
    uint32_t portraitOffset;  // 0x6C
    uint32_t bytesSent;       // 0x70: of the offered block, as it asked for it (kBytesSentNone: needs nothing)
    uint32_t reserved74[4];   // 0x74
    uint32_t ownedLevels[3];  // 0x84
    uint32_t ping;            // 0x90: in receive-task runs
    char16_t pingText[14];    // 0x94
    PortraitBlock portrait;   // 0xB0
};
static_assert(offsetof(Participant, timeOut) == 0x10 && offsetof(Participant, name) == 0x18 &&
              offsetof(Participant, address) == 0x40 && offsetof(Participant, delivered) == 0x50 &&
              offsetof(Participant, readiness) == 0x60 && offsetof(Participant, bytesSent) == 0x70 &&
              offsetof(Participant, ownedLevels) == 0x84 && offsetof(Participant, ping) == 0x90 &&
              offsetof(Participant, portrait) == 0xB0 && sizeof(Participant) == 0x13B0);

inline constexpr int32_t kTimeOutNever = -1;             // the host's own record
inline constexpr uint32_t kBytesSentNone = 0x7FFFFFFFu;  // the participant needs nothing offered

// Records 0..participantCount-1 are in use.
extern std::array<Participant, kMaxParticipants> participants;
extern std::atomic<uint32_t> participantCount;

// Client: the host's address and machine id, the sequence number of the
// last turn packet executed (0xFFFFFFFF when joining), and the 20 Hz GUI
// ticks left before the host counts as lost.
extern NetAddress hostAddress;
extern std::atomic<uint32_t> hostMachineId;
extern uint32_t lastTurnSequence;
extern std::atomic<int32_t> hostWatchdog;
inline constexpr uint32_t kNoTurnSequence = 0xFFFFFFFFu;

// Whether a message's sequence number comes after another's, across the
// wrap of the count.
constexpr bool sequenceAfter(uint32_t sequence, uint32_t than) { return static_cast<int32_t>(sequence - than) > 0; }

// Whether a message's header machine id and sender match the record: both
// the id and the sender's address (not its port, which a router may have
// rewritten).
bool participantIs(const Participant& participant, uint32_t machineId, const NetAddress& sender);

// Empties a record's name, id, readiness, extra choices and portrait bits.
void participantClear(Participant& p);

// The portrait block of the first participant who plays party slot `party`
// and whose portrait is complete (the unit sheets show it); none without.
const uint8_t* participantPortrait(uint32_t party);

// Removes record index (index < participantCount): the following records move
// down by one and the count falls by one. Takes the packet lock, as the
// receive task reads the records; never called with it held.
void participantRemove(uint32_t index);

// The index of the record with that id among the first participantCount;
// participantCount when none has it.
uint32_t participantFind(uint32_t id);
