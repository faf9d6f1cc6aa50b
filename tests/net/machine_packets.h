// One simulated machine's packet rings and counters: the tests that run
// several machines in one process swap them into the packet layer's state
// when a machine takes its turn and out again after.
#pragma once

#include <cstdint>
#include <vector>

#include "net/packet_layer.h"

class MachinePackets {
public:
    MachinePackets(uint32_t machineId, uint32_t firstSequence)
        : receiveRing_(kPacketRingSlots * kPacketMaxBytes),
          senderRing_(kPacketRingSlots * kSenderSlotBytes),
          sendRing_(kPacketRingSlots * kPacketUnitBytes),
          destinationRing_(kPacketRingSlots),
          machineId_(machineId),
          sequence_(firstSequence) {}

    [[nodiscard]] uint32_t machineId() const { return machineId_; }

    void enter() {
        NetPacketState& p = netPacketState;
        p.receiveRing = receiveRing_.data();
        p.senderRing = senderRing_.data();
        p.sendRing = sendRing_.data();
        p.destinationRing = destinationRing_.data();
        p.readIndex = readIndex_;
        p.writeIndex = writeIndex_;
        p.sendPosition = sendPosition_;
        p.machineId = machineId_;
        p.sequence = sequence_;
        p.receiveRuns = receiveRuns_;
        p.lock = 0;
    }

    void leave() {
        NetPacketState& p = netPacketState;
        readIndex_ = p.readIndex;
        writeIndex_ = p.writeIndex;
        sendPosition_ = p.sendPosition;
        machineId_ = p.machineId;
        sequence_ = p.sequence;
        receiveRuns_ = p.receiveRuns;
        p.receiveRing = nullptr;
        p.senderRing = nullptr;
        p.sendRing = nullptr;
        p.destinationRing = nullptr;
    }

private:
    std::vector<uint8_t> receiveRing_, senderRing_, sendRing_;
    std::vector<NetAddress> destinationRing_;
    uint32_t readIndex_ = 0, writeIndex_ = 0, sendPosition_ = 0, machineId_ = 0, sequence_ = 0, receiveRuns_ = 0;
};
