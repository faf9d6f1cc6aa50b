#include "net/participants.h"

std::array<Participant, kMaxParticipants> participants{};
uint32_t participantCount = 0;
NetAddress hostAddress{};
uint32_t hostMachineId = 0;
uint32_t lastTurnSequence = kNoTurnSequence;
int32_t hostWatchdog = 0;

bool participantIs(const Participant& participant, uint32_t machineId, const NetAddress& sender) {
    return participant.machineId == machineId && participant.address.address == sender.address &&
           participant.address.port == sender.port;
}

void participantRemove(uint32_t index) {
    const uint32_t count = participantCount < kMaxParticipants ? participantCount : kMaxParticipants;
    if (index >= count) return;
    for (uint32_t i = index + 1; i < count; ++i) participants[i - 1] = participants[i];
    participants[count - 1] = {};
    participantCount = count - 1;
}

uint32_t participantFind(uint32_t id) {
    const uint32_t count = participantCount < kMaxParticipants ? participantCount : kMaxParticipants;
    for (uint32_t i = 0; i < count; ++i) {
        if (participants[i].id == id) return i;
    }
    return participantCount;
}
