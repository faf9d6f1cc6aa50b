/*
 * Keeps the session's participant records packed at the front of one array, the first
 * participantCount of them in use, beside what a client remembers of its host. Searches run from
 * the front and clamp the count to the array size. An index holds only until participantRemove
 * shifts the later records down under the packet lock.
 */
#include "net/participants.h"

#include <algorithm>

#include "net/packet_layer.h"
#include "net/setup_exchange.h"
#include "platform/locks.h"

std::array<Participant, kMaxParticipants> participants{};
std::atomic<uint32_t> participantCount{0};
NetAddress hostAddress{};
std::atomic<uint32_t> hostMachineId{0};
uint32_t lastTurnSequence = kNoTurnSequence;
std::atomic<int32_t> hostWatchdog{0};

bool participantIs(const Participant& participant, uint32_t machineId, const NetAddress& sender) {
    // Peers are told apart by address alone: a router may rewrite the
    // source port of a machine's packets.
    return participant.machineId == machineId && participant.address.address == sender.address;
}

void participantClear(Participant& p) {
    std::fill(std::begin(p.name), std::end(p.name), u'\0');
    p.id = 0;
    p.readiness = 0;
    p.extraChoice = 0;
    p.portraitBits = 0;
}

// The pointer leads into the record itself: once participantRemove has moved records, it may show
// another participant's portrait.
const uint8_t* participantPortrait(uint32_t party) {
    const uint32_t count = std::min(participantCount.load(), kMaxParticipants);
    for (uint32_t i = 0; i < count; ++i) {
        const Participant& p = participants[i];
        if (p.partySlot == party && (p.portraitBits & kPortraitComplete) != 0) {
            return reinterpret_cast<const uint8_t*>(&p.portrait);
        }
    }
    return nullptr;
}

void participantRemove(uint32_t index) {
    lockAcquire(&netPacketState.lock);
    const uint32_t count = std::min(participantCount.load(), kMaxParticipants);
    if (index < count) {
        for (uint32_t i = index + 1; i < count; ++i) participants[i - 1] = participants[i];
        // The last used record now also stands one place lower, or was itself the removed one, so
        // it is emptied before the count drops.
        participants[count - 1] = {};
        participantCount = count - 1;
    }
    lockRelease(&netPacketState.lock);
}

uint32_t participantFind(uint32_t id) {
    const uint32_t count = std::min(participantCount.load(), kMaxParticipants);
    for (uint32_t i = 0; i < count; ++i) {
        if (participants[i].id == id) return i;
    }
    return participantCount;
}
