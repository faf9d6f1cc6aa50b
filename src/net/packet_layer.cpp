/*
 * Moves messages between the network services and the program through ring buffers. packetSend
 * stamps, checks and enciphers a message into the send ring and sends it from there.
 * packetReceiveTask drains arriving datagrams into the receive ring, where takeDatagram deciphers
 * each one and either serves it at once, drops it or queues it for packetNext. The receive ring
 * and its indices are shared under one lock, while senders claim their space with an atomic
 * position. packetStartTask must have built the rings before anything can be sent or received.
 */
#include "net/packet_layer.h"

#include <charconv>
#include <cstring>

#include "gui/window_manager.h"
#include "net/file_transfer.h"
#include "net/packet_cipher.h"
#include "platform/errors.h"
#include "platform/le_bytes.h"
#include "platform/random.h"

namespace {

constexpr uint32_t kReceiveRingBytes = kPacketRingSlots * kPacketMaxBytes;    // 0x10000
constexpr uint32_t kSenderRingBytes = kPacketRingSlots * kSenderSlotBytes;    // 0x8000
constexpr uint32_t kSendRingBytes = kPacketRingSlots * kPacketUnitBytes;      // 0x2000
constexpr uint32_t kDestinationRingBytes = kPacketRingSlots * sizeof(NetAddress);  // 0x1000
// The last term also fixes sizeof(NetAddress) at 16, since 256 x 16 is 0x1000; an address
// therefore fits in a 128-byte sender slot.
static_assert(kReceiveRingBytes == 0x10000 && kSenderRingBytes == 0x8000 && kSendRingBytes == 0x2000 &&
              kDestinationRingBytes == 0x1000);

void noTransferServe(const uint8_t*, const NetAddress&) {}
void noTransferStep() {}
void noPingReply(uint32_t, const NetAddress&, uint32_t, const char16_t*) {}

void* allocRing(uint32_t bytes) {
    const Result<void*> block = memoryServices.memAlloc(bytes);
    errCheck(block);  // fatal without room
    return block ? *block : nullptr;
}

void freeRing(void* block) {
    if (block != nullptr) (void)memoryServices.memFree(block);
}

NetAddress senderOf(uint32_t slot) {
    NetAddress sender{};
    std::memcpy(&sender, netPacketState.senderRing + slot * kSenderSlotBytes, sizeof sender);
    return sender;
}

// The first payload word goes back unchanged, since takePingReply on the other machine subtracts
// it from its own run count. Clearing the unit first keeps an older reply's bytes out of this one.
void answerPing(const uint8_t* ping, const NetAddress& sender) {
    uint8_t* reply = netPacketState.pingBuffer;
    std::memset(reply, 0, kPacketUnitBytes);
    storeLe32(reply + kPacketKind, kKindPingReply);
    storeLe32(reply + kPacketPayload, loadLe32(ping + kPacketPayload));
    packetSend(reply, sender);
}

void takePingReply(const uint8_t* reply, const NetAddress& sender) {
    // Unsigned subtraction stays right when the run counter wraps. A run is 8 ms and the round
    // trip is halved, hence the factor 4 below: sent at run 990 and answered at run 1000 gives 10
    // runs and the text "40ms".
    const uint32_t ping = netPacketState.receiveRuns.load() - loadLe32(reply + kPacketPayload);
    char digits[24] = {};
    // Widened to 64 bits so the product cannot overflow; even the largest count gives 11 digits,
    // which leaves room for "ms" and the terminator.
    const auto end = std::to_chars(digits, digits + 20, uint64_t{ping} * 4).ptr;
    char16_t text[24] = {};
    uint32_t n = 0;
    for (const char* c = digits; c < end; ++c) text[n++] = static_cast<char16_t>(*c);
    text[n++] = u'm';
    text[n++] = u's';
    text[n] = u'\0';
    packetRoutines.pingReply(loadLe32(reply + kPacketMachineId), sender, ping, text);
}

// Checks and serves the datagram of `received` bytes in the slot at the write
// index; true when it was queued.
bool takeDatagram(uint8_t* slot, uint32_t received, const NetAddress& sender) {
    NetPacketState& p = netPacketState;
    // The whole slot is deciphered before the length is known. Each block depends only on itself
    // and the block before it, so stale bytes after a short datagram do not disturb the ones in
    // front.
    cipherDecrypt(slot, kPacketMaxBytes, slot, packetKeyBlock);
    const uint32_t kind = loadLe32(slot + kPacketKind);
    const uint32_t units = kind >> 16;
    if (units < 1 || units > kPacketMaxUnits) return false;
    // A datagram shorter than its kind would be checked over what an earlier
    // one left in the slot: it is dropped at once instead.
    if (received < units * kPacketUnitBytes) return false;
    if (packetXor(slot, units) != 0) return false;
    // The full kind is compared, units included: 0x00010032 is a ping, while 0x00020032 is queued
    // like any other message. Returning false leaves the write index alone, so the next datagram
    // reuses this slot.
    switch (kind) {
    case kKindDataChunk:
    case kKindChunkRequest: packetRoutines.transferServe(slot, sender); return false;
    case kKindPing: answerPing(slot, sender); return false;
    case kKindPingReply: takePingReply(slot, sender); return false;
    default: break;
    }
    // With readIndex 10 and writeIndex 8, next is 9 and the message is refused: slots 10 round to
    // 7 already hold 254 messages, and slot 9 stays untouched.
    const uint32_t next = (p.writeIndex + 1) % kPacketRingSlots;
    // Full: the newest message is dropped. The slot before the read index
    // holds the message packetNext handed out last, which the main thread
    // may still be reading: the write index never moves onto it, so no
    // datagram is ever received into it.
    if (next == p.readIndex || (next + 1) % kPacketRingSlots == p.readIndex) return false;
    p.writeIndex = next;
    return true;
}

}  // namespace

// Everything but the machine id starts at zero, so the ring pointers are null and packetSend
// returns without sending until packetStartTask has run.
constinit NetPacketState netPacketState{.machineId = kMachineIdMarker};
constinit PacketRoutines packetRoutines{noTransferServe, noTransferStep, noPingReply};

// Reads units x 8 words and checks no bound itself; callers limit units to 1 to 8 first.
uint32_t packetXor(const uint8_t* message, uint32_t units) {
    uint32_t x = 0;
    for (uint32_t i = 0; i < units * kPacketUnitBytes / 4; ++i) x ^= loadLe32(message + 4 * i);
    return x;
}

void packetInstall() {
    winSetPacketTask(packetStartTask, packetStopTask);
    packetTransferInstall();
}

void packetStartTask() {
    NetPacketState& p = netPacketState;
    p.receiveRing = static_cast<uint8_t*>(allocRing(kReceiveRingBytes));
    p.senderRing = static_cast<uint8_t*>(allocRing(kSenderRingBytes));
    p.sendRing = static_cast<uint8_t*>(allocRing(kSendRingBytes));
    p.destinationRing = static_cast<NetAddress*>(allocRing(kDestinationRingBytes));
    p.readIndex = 0;
    p.writeIndex = 0;
    p.sendPosition.store(0);
    (void)packetLoadKey();
    // Started last, because a run on the timer thread needs the rings, the indices and the key.
    timerServices.timerStart(packetReceiveTask, kPacketTaskRate);
}

void packetStopTask() {
    NetPacketState& p = netPacketState;
    // Stopped before the rings are freed, since a run writes into them.
    timerServices.timerStop(packetReceiveTask);
    freeRing(p.receiveRing);
    freeRing(p.senderRing);
    freeRing(p.sendRing);
    freeRing(p.destinationRing);
    // The null pointers are what packetSend, packetNext and pendingFrom test before touching a
    // ring.
    p.receiveRing = nullptr;
    p.senderRing = nullptr;
    p.sendRing = nullptr;
    p.destinationRing = nullptr;
}

void packetSend(uint8_t* message, const NetAddress& destination) {
    NetPacketState& p = netPacketState;
    if (message == nullptr || p.sendRing == nullptr || p.destinationRing == nullptr) return;
    const uint32_t units = loadLe32(message + kPacketKind) >> 16;
    if (units < 1 || units > kPacketMaxUnits) return;
    // Claim the units in one exchange, so two threads never share them.
    uint32_t start = p.sendPosition.load();
    // A message needs adjoining units, so one that would reach the end starts again at 0: from
    // position 250, 8 units are claimed at 0 and the position becomes 8. When another thread moved
    // the position meanwhile, the exchange fails, reloads start and the claim is worked out anew.
    uint32_t claimed = 0;
    do {
        claimed = start + units >= kPacketRingSlots ? 0 : start;
    } while (!p.sendPosition.compare_exchange_weak(start, claimed + units));
    // The check word is zero while the XOR is taken, so storing the result there makes the XOR of
    // the whole message zero, as takeDatagram expects.
    storeLe32(message + kPacketCheck, 0);
    storeLe32(message + kPacketMachineId, p.machineId.load());
    storeLe32(message + kPacketSequence, p.sequence.load());
    storeLe32(message + kPacketCheck, packetXor(message, units));
    uint8_t* unit = p.sendRing + claimed * kPacketUnitBytes;
    // Enciphering into the ring leaves the caller's buffer readable, with its header filled in.
    cipherEncrypt(message, units * kPacketUnitBytes, unit, packetKeyBlock);
    p.destinationRing[claimed] = destination;
    (void)netServices.netSend(unit, units * kPacketUnitBytes, p.destinationRing[claimed]);
}

std::optional<PacketReceived> packetNext() {
    NetPacketState& p = netPacketState;
    lockServices.lockAcquire(&p.lock);
    std::optional<PacketReceived> out;
    if (p.receiveRing != nullptr && p.readIndex != p.writeIndex) {
        const uint32_t slot = p.readIndex;
        out = PacketReceived{p.receiveRing + slot * kPacketMaxBytes, senderOf(slot)};
        // Moving the read index on makes this slot the one just before it, which takeDatagram
        // keeps clear until the next call.
        p.readIndex = (slot + 1) % kPacketRingSlots;
    }
    lockServices.lockRelease(&p.lock);
    return out;
}

namespace {

// Whether a queued message is of that machine; with dropOthers, a ring that
// holds none of its messages is emptied: a reader that waits for that
// machine alone has no use for the rest, which would fill the ring and shut
// its messages out.
bool pendingFrom(uint32_t machineId, bool dropOthers) {
    NetPacketState& p = netPacketState;
    // A busy lock gives false without looking, and with dropOthers nothing is dropped either;
    // false therefore does not prove that no message is waiting.
    if (!lockServices.lockTry(&p.lock)) return false;
    bool found = false;
    if (p.receiveRing != nullptr) {
        for (uint32_t slot = p.readIndex; slot != p.writeIndex && !found; slot = (slot + 1) % kPacketRingSlots) {
            found = loadLe32(p.receiveRing + slot * kPacketMaxBytes + kPacketMachineId) == machineId;
        }
        // Reached without a match only after the whole queue was searched. When a match exists,
        // the messages queued ahead of it stay and must still be taken in order.
        if (!found && dropOthers) p.readIndex = p.writeIndex;
    }
    lockServices.lockRelease(&p.lock);
    return found;
}

}  // namespace

bool packetPendingFromMachine(uint32_t machineId) { return pendingFrom(machineId, false); }

bool packetPendingFromMachineOnly(uint32_t machineId) { return pendingFrom(machineId, true); }

void packetFlushReceived() {
    NetPacketState& p = netPacketState;
    lockServices.lockAcquire(&p.lock);
    p.readIndex = p.writeIndex;
    lockServices.lockRelease(&p.lock);
}

// Only the low 16 bits are changed by the XOR, so the marker in the high half survives.
void packetNewMachineId() { netPacketState.machineId.fetch_xor(randNextMain() & 0xFFFFu); }

void packetReceiveTask() {
    NetPacketState& p = netPacketState;
    // Counted before the lock is tried, so runs that find it busy still count and pings measured
    // in runs keep their time.
    p.receiveRuns.fetch_add(1);
    // The timer thread does not wait for the main thread: a busy lock skips this run and leaves
    // the datagrams to a later one.
    if (!lockServices.lockTry(&p.lock)) return;
    // Drains until nothing more is waiting. With the ring full this still goes on, each new
    // datagram overwriting the slot at the write index, so pings and transfer messages are served
    // even then.
    while (p.receiveRing != nullptr) {
        uint8_t* slot = p.receiveRing + p.writeIndex * kPacketMaxBytes;
        NetAddress sender{};
        const std::optional<uint32_t> received = netServices.netReceive(slot, kPacketMaxBytes, &sender);
        if (!received) break;
        // Stored before takeDatagram may queue the slot, because packetNext later reads the sender
        // from the same index.
        std::memcpy(p.senderRing + p.writeIndex * kSenderSlotBytes, &sender, sizeof sender);
        (void)takeDatagram(slot, *received, sender);
    }
    packetRoutines.transferStep();
    lockServices.lockRelease(&p.lock);
}
