// The state a network group shares between its lobby, its set-up exchange
// and the receive task: the Participant records and what a client knows of
// its host.
//
// The receive task (timer thread, under the packet lock) reads the machine id
// and address of the first participantCount records, raises their timeOut
// and sets their bytesSent through std::atomic_ref, and raises hostWatchdog.
// The main thread adds, removes and moves records only while it holds the
// packet lock, and counts timeOut down through std::atomic_ref, so the task
// never sees a record half moved.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net/packet_layer.h"
#include "platform/services.h"

inline constexpr uint32_t kMaxParticipants = 8;
inline constexpr uint32_t kPortraitBlockBytes = 0x1300;  // 0x300 of palette, then 64 x 64 pixels
inline constexpr uint32_t kParticipantNameUnits = 20;     // 19 characters and a terminator
inline constexpr uint32_t kTimeOutNever = 0xFFFFFFFFu;    // the host's own record
inline constexpr uint32_t kBytesSentNone = 0x7FFFFFFFu;   // the participant needs nothing offered

// One machine of the session. Record 0 is the host on every machine. The
// first 0x60 bytes travel on the wire, so the fields keep the order and
// offsets of that form (pinned below); messages are still read and written
// field by field.
struct Participant {
    PacketHeader header;  // of the message the record was made from; header.machineId is the machine id
    uint32_t timeOut;     // 20 Hz GUI ticks (kTimeOutNever on the host's own record); on clients the index
    uint32_t id;          // player index, 0 = host
    char16_t name[kParticipantNameUnits];
    NetAddress address;  // as the host sees it; the host's own record holds the broadcast address
    uint32_t delivered;
    uint32_t reportCount;
    uint32_t partySlot;  // 1-based, 0 = none
    uint32_t partyReady;
    uint32_t readiness;     // menu readiness bits
    uint32_t extraChoices;  // bit 0: one more choice
    uint32_t portraitBits;  // 1 has a portrait, 2 complete on the host, 4 shared data complete
    uint32_t portraitOffset;
    uint32_t bytesSent;  // of the offered block, as this participant asked for it
    uint32_t reserved[4];
    uint32_t ownedLevels[3];
    uint32_t ping;  // in receive-task runs
    char16_t pingText[14];
    uint8_t portrait[kPortraitBlockBytes];
};
static_assert(offsetof(Participant, timeOut) == 0x10 && offsetof(Participant, name) == 0x18 &&
              offsetof(Participant, address) == 0x40 && offsetof(Participant, delivered) == 0x50 &&
              offsetof(Participant, readiness) == 0x60 && offsetof(Participant, bytesSent) == 0x70 &&
              offsetof(Participant, ownedLevels) == 0x84 && offsetof(Participant, ping) == 0x90 &&
              offsetof(Participant, portrait) == 0xB0 && sizeof(Participant) == 0x13B0);

extern std::array<Participant, kMaxParticipants> participants;
// Records in use (in a game: the players of the session).
extern std::atomic<uint32_t> participantCount;
// A client's host: where it answers, its machine id, and the GUI ticks left
// before it counts as lost.
extern NetAddress hostAddress;
extern std::atomic<uint32_t> hostMachineId;
extern std::atomic<uint32_t> hostWatchdog;
