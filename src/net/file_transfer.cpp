/*
 * Moves one block of bytes between machines at the pace of the one that receives it.
 * packetTransferArm sets a countdown, packetTransferStep turns it into a request for offset 0,
 * serveRequest answers it on the offering machine, and takeChunk copies the data and at once asks
 * for the next offset. Both directions keep their state in netTransferState. The calls that offer,
 * arm, poll, reset and read figures take the packet lock themselves; packetTransferServe and
 * packetTransferStep take none and count on their caller to hold it.
 */
#include "net/file_transfer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "net/participants.h"
#include "net/packet_layer.h"
#include "platform/le_bytes.h"
#include "session/machine_role.h"

namespace {

// Adds kAliveRaise, but never past kAliveCeiling, and never lowers a value
// already above it (kTimeOutNever stays).
int32_t raisedAlive(int32_t ticks) {
    constexpr auto ceiling = static_cast<int32_t>(kAliveCeiling);
    // The early return also keeps the sum below small enough never to overflow. 0x20 becomes 0x60,
    // while 0x130 would become 0x170 and is cut to 0x140.
    if (ticks < 0 || ticks >= ceiling) return ticks;
    return std::min(ticks + static_cast<int32_t>(kAliveRaise), ceiling);
}

// A record's time-out (through std::atomic_ref) or the host watchdog.
template <class Ticks>
void raiseAlive(Ticks&& ticks) {
    int32_t seen = ticks.load();
    // A failed exchange loads the current value into seen, so the raise is worked out again from
    // it and a change made by another thread in between is not lost.
    while (!ticks.compare_exchange_weak(seen, raisedAlive(seen))) {
    }
}



// The participant among the first participantCount whose machine id and
// address are the sender's; null when none is.
Participant* findParticipant(uint32_t machineId, const NetAddress& sender) {
    const uint32_t count = std::min(participantCount.load(), kMaxParticipants);
    for (uint32_t i = 0; i < count; ++i) {
        Participant& p = participants[i];
        if (participantIs(p, machineId, sender)) return &p;
    }
    return nullptr;
}

// Composes in the task's chunk buffer and sends; only the receive task calls
// these, under the packet lock.
void sendRequest(uint32_t offset, const NetAddress& to) {
    uint8_t* m = netPacketState.chunkBuffer;
    std::memset(m, 0, kPacketUnitBytes);
    storeLe32(m + kPacketKind, kKindChunkRequest);
    storeLe32(m + kRequestOffset, offset);
    packetSend(m, to);
}

void serveRequest(const uint8_t* request, const NetAddress& sender) {
    const NetTransferState& t = netTransferState;
    if (t.offered == nullptr || t.offeredSize == 0) return;
    Participant* asking = findParticipant(loadLe32(request + kPacketMachineId), sender);
    const uint32_t offset = loadLe32(request + kRequestOffset);
    // An offset below offeredSize is what keeps the subtraction in the next lines from wrapping.
    if (asking == nullptr || offset >= t.offeredSize) return;
    raiseAlive(std::atomic_ref<int32_t>(asking->timeOut));
    // The last chunk is usually short: with 500 bytes offered, offset 464 leaves min(232, 36) = 36
    // valid bytes.
    const uint32_t valid = std::min(kChunkDataBytes, t.offeredSize - offset);
    // Stores where the requested chunk ends instead of adding to a sum, so a repeated request does
    // not count twice. It takes the full chunk size even for a short last chunk, and the inner min
    // stops the sum at UINT32_MAX.
    std::atomic_ref<uint32_t>(asking->bytesSent).store(offset + std::min(kChunkDataBytes, UINT32_MAX - offset));

    uint8_t* m = netPacketState.chunkBuffer;
    std::memset(m, 0, kPacketMaxBytes);  // the data past the valid bytes stays zero
    storeLe32(m + kPacketKind, kKindDataChunk);
    storeLe32(m + kChunkOffset, offset);
    storeLe32(m + kChunkTotal, t.offeredSize);
    std::memcpy(m + kChunkData, t.offered + offset, valid);
    packetSend(m, sender);
}

// A total of 0 must be refused: left would start at 0 and packetTransferDone would take the
// transfer for complete.
bool acceptableTotal(uint32_t total) { return total != 0 && total % 4 == 0 && total <= kTransferMaxBytes; }

void takeChunk(const uint8_t* chunk, const NetAddress& sender) {
    NetTransferState& t = netTransferState;
    if (loadLe32(chunk + kPacketMachineId) != hostMachineId.load() || sender.address != hostAddress.address) return;
    // Raised before the stage is looked at, because even a late or repeated chunk shows that the
    // host is alive.
    raiseAlive(hostWatchdog);
    if (t.stage == TransferStage::None) return;
    const uint32_t offset = loadLe32(chunk + kChunkOffset);
    const uint32_t total = loadLe32(chunk + kChunkTotal);
    if (t.stage == TransferStage::Armed) {
        // Only the answer to the request for offset 0 starts a block: a late
        // chunk of an earlier transfer would otherwise land at the start.
        if (offset != 0 || !acceptableTotal(total)) return;
        const Result<void*> block = memoryServices.memAlloc(total);
        if (!block) return;  // no room yet: the repeated request asks again
        t.buffer = static_cast<uint8_t*>(*block);
        t.size = total;
        t.left = total;
        t.handedOut = false;
        // Reached only with the block allocated. Until then size and left keep their armed values,
        // so the repeated request still asks for offset 0.
        t.stage = TransferStage::Receiving;
    } else if (t.left == 0 || total != t.size || offset != t.size - t.left) {
        return;  // a duplicate, a chunk of another block, or one out of order
    }
    // Here offset equals size - left and left is not 0, so the copy starts inside the block and
    // ends at its last byte at the latest.
    const uint32_t valid = std::min(kChunkDataBytes, t.size - offset);
    std::memcpy(t.buffer + offset, chunk + kChunkData, valid);
    t.left -= valid;
    if (t.left != 0) {
        // Starts the wait afresh, so a repeat goes out only if the answer to this very request
        // stays away.
        t.countdown = kTransferRepeatRuns;
        sendRequest(t.size - t.left, sender);
    }
}

// Frees a block that never reached the receiver. Under the packet lock.
void dropUnclaimedBlock() {
    // Leaves stage, size and left alone; both callers set them right after.
    NetTransferState& t = netTransferState;
    if (t.stage == TransferStage::Receiving && !t.handedOut && t.buffer != nullptr) {
        (void)memoryServices.memFree(t.buffer);
    }
    // With the pointer gone, a reset followed by an arm cannot free the same block twice.
    t.buffer = nullptr;
    t.handedOut = false;
}

// Ties the packet lock to a scope, so early returns release it too. It cannot be copied, since a
// copy would release the lock a second time.
class PacketLockHeld {
public:
    PacketLockHeld() { lockServices.lockAcquire(&netPacketState.lock); }
    ~PacketLockHeld() { lockServices.lockRelease(&netPacketState.lock); }
    PacketLockHeld(const PacketLockHeld&) = delete;
    PacketLockHeld& operator=(const PacketLockHeld&) = delete;
};

}  // namespace

constinit NetTransferState netTransferState{};

void packetOfferData(const uint8_t* data, uint32_t size) {
    const PacketLockHeld held;
    // Either a null pointer or a size of 0 withdraws the offer, and both fields are cleared
    // together.
    netTransferState.offered = size == 0 ? nullptr : data;
    netTransferState.offeredSize = data == nullptr ? 0 : size;
}

void packetTransferArm() {
    const PacketLockHeld held;
    NetTransferState& t = netTransferState;
    dropUnclaimedBlock();
    t.stage = TransferStage::Armed;
    // With size and left both 1 the next offset, size - left, is 0, and a left other than 0 keeps
    // packetTransferStep from taking the transfer for finished.
    t.size = 1;
    t.left = 1;
    t.countdown = 1;
}

std::optional<TransferBlock> packetTransferDone() {
    const PacketLockHeld held;
    NetTransferState& t = netTransferState;
    if (t.stage != TransferStage::Receiving || t.left != 0) return std::nullopt;
    t.handedOut = true;
    return TransferBlock{t.buffer, t.size};
}

void packetTransferReset() {
    const PacketLockHeld held;
    NetTransferState& t = netTransferState;
    dropUnclaimedBlock();
    t.stage = TransferStage::None;
    t.size = 0;
    t.left = 0;
    t.countdown = 0;
}

void packetTransferServe(const uint8_t* message, const NetAddress& sender) {
    switch (loadLe32(message + kPacketKind)) {
    case kKindChunkRequest: serveRequest(message, sender); break;
    case kKindDataChunk: takeChunk(message, sender); break;
    default: break;
    }
}

void packetTransferStep() {
    NetTransferState& t = netTransferState;
    if (t.countdown == 0) return;
    // When the countdown runs out with nothing to ask for, it stays at 0 and the step does nothing
    // until a transfer is armed again.
    if (--t.countdown != 0 || t.stage == TransferStage::None || t.left == 0) return;
    t.countdown = kTransferRepeatRuns;
    sendRequest(t.size - t.left, hostAddress);
}

NetTransferFigures packetTransferFigures() {
    const PacketLockHeld held;
    const NetTransferState& t = netTransferState;
    NetTransferFigures f;
    f.client = (netMode & kNetModeClient) != 0;
    if (f.client) {
        f.total = t.size;
        f.remaining = t.left;
        return f;
    }
    f.offered = t.offeredSize;
    f.participants = std::min(participantCount.load(), kMaxParticipants);
    f.leastReceived = UINT32_MAX;
    // Starts at 1 because record 0 is the host itself, which asks for nothing.
    for (uint32_t i = 1; i < f.participants; ++i) {
        f.leastReceived = std::min(f.leastReceived, std::atomic_ref<uint32_t>(participants[i].bytesSent).load());
    }
    // Without a client the loop leaves the starting UINT32_MAX, which is no byte count.
    if (f.participants < 2) f.leastReceived = 0;
    return f;
}

void packetTransferInstall() {
    packetRoutines.transferServe.set(packetTransferServe);
    packetRoutines.transferStep.set(packetTransferStep);
    netStatusRoutines.transferFigures.set(packetTransferFigures);
}
