// The file transfer under hostile chunks and chunk requests: the input is a
// run of steps (arm, poll, reset, a new offer, or a datagram through the
// receive task) whose datagrams carry offsets, totals, machine ids and
// senders chosen by the input, enciphered with the shared key and a check
// word that matches. Whatever arrives: every chunk sent holds only bytes of
// the offered block with zeros behind them, the incoming state stays inside
// its block, a block given out is whole, and once the transfer is reset and
// the offer withdrawn the heap holds nothing more than before.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "../fuzz_input.h"
#include "net/file_transfer.h"
#include "net/participants.h"
#include "net/packet_cipher.h"
#include "net/packet_layer.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

constexpr uint32_t kHostId = kMachineIdMarker | 1;
constexpr uint32_t kPeerId = kMachineIdMarker | 2;
constexpr NetAddress kHostAt{2, 0xA103, 0x0100000A, {}};  // 10.0.0.1:929
constexpr NetAddress kPeerAt{2, 0xA103, 0x0200000A, {}};  // 10.0.0.2:929
constexpr NetAddress kOtherAt{2, 0xA203, 0x0300000A, {}};

struct Datagram {
    std::vector<uint8_t> bytes;
    NetAddress sender;
};
std::deque<Datagram> datagrams;

// Stands in for the network's receive, handing out queued datagrams in order. One larger than the
// buffer is taken off the queue and lost, with the same empty answer as an empty queue.
std::optional<uint32_t> fuzzReceive(void* buffer, uint32_t size, NetAddress* sender) {
    if (datagrams.empty()) return std::nullopt;
    Datagram d = std::move(datagrams.front());
    datagrams.pop_front();
    if (d.bytes.size() > size) return std::nullopt;
    std::memcpy(buffer, d.bytes.data(), d.bytes.size());
    *sender = d.sender;
    return static_cast<uint32_t>(d.bytes.size());
}

// Points into offeredBytes, so newOffer must set it again after each refill, which may move the
// vector's storage.
const uint8_t* offeredCopy = nullptr;  // what the offer should hold
uint32_t offeredCopySize = 0;

// Deciphers each outgoing message into a local copy and compares it with the offer or with the
// incoming state at the moment of sending.
Result<> fuzzSend(const void* buffer, uint32_t size, const NetAddress&) {
    if (size == 0 || size > kPacketMaxBytes || size % kPacketUnitBytes != 0) std::abort();
    uint8_t m[kPacketMaxBytes];
    cipherDecrypt(buffer, size, m, packetKeyBlock);
    const uint32_t kind = loadLe32(m);
    if (kind == kKindDataChunk) {
        const uint32_t offset = loadLe32(m + kChunkOffset);
        const uint32_t total = loadLe32(m + kChunkTotal);
        if (total != offeredCopySize || offset >= total) std::abort();
        // The range check above keeps this subtraction from wrapping. With a total of
        // kChunkDataBytes + 4 and an offset of kChunkDataBytes, 4 bytes are valid and the rest
        // must be zero.
        const uint32_t valid = std::min(kChunkDataBytes, total - offset);
        if (std::memcmp(m + kChunkData, offeredCopy + offset, valid) != 0) std::abort();
        for (uint32_t i = kChunkData + valid; i < kPacketMaxBytes; ++i) {
            if (m[i] != 0) std::abort();
        }
    } else if (kind == kKindChunkRequest) {
        const NetTransferState& t = netTransferState;
        // A request must ask for the first byte still missing: with size 400 and left 100, that is
        // offset 300.
        if (t.stage == TransferStage::None || loadLe32(m + kRequestOffset) != t.size - t.left) std::abort();
    } else {
        std::abort();  // the transfer sends nothing else
    }
    return {};
}

alignas(8) uint8_t receiveRing[kPacketRingSlots * kPacketMaxBytes];
alignas(8) uint8_t senderRing[kPacketRingSlots * kSenderSlotBytes];
alignas(8) uint8_t sendRing[kPacketRingSlots * kPacketUnitBytes];
NetAddress destinationRing[kPacketRingSlots];

// A buffer may exist only while the stage is Receiving, and must exist then, with a nonzero size
// in whole 4-byte words.
void checkIncoming() {
    const NetTransferState& t = netTransferState;
    if (t.left > t.size) std::abort();
    if (t.stage == TransferStage::Receiving) {
        if (t.buffer == nullptr || t.size == 0 || t.size % 4 != 0 || t.size > kTransferMaxBytes) std::abort();
    } else if (t.buffer != nullptr) {
        std::abort();
    }
}

using Input = fuzz_input::Input;

uint8_t* offered = nullptr;
std::vector<uint8_t> offeredBytes;

// Replaces the offer, withdrawing the old one before its block is freed so that the packet layer
// never keeps a pointer to freed memory. Size 0 leaves no offer and no block.
void newOffer(uint32_t size) {
    packetOfferData(nullptr, 0);
    if (offered != nullptr) (void)memoryServices.memFree(offered);
    offered = nullptr;
    offeredBytes.assign(size, 0);
    // The pattern runs 5, 18, 31 and repeats only after 256 bytes, so data sent from a wrong
    // offset shows up unless it is off by a multiple of 256.
    for (uint32_t i = 0; i < size; ++i) offeredBytes[i] = static_cast<uint8_t>(i * 13 + 5);
    if (size != 0) {
        offered = static_cast<uint8_t*>(*memoryServices.memAlloc(size));
        std::memcpy(offered, offeredBytes.data(), size);
    }
    offeredCopy = offeredBytes.data();
    offeredCopySize = size;
    packetOfferData(offered, size);
}

// Mixes the running transfer's own size, word multiples from 4 to 1024, small values of any
// alignment and unrestricted words, so that both plausible and absurd totals occur.
uint32_t pickTotal(Input& in) {
    switch (in.byte() % 4) {
    case 0: return netTransferState.size;
    case 1: return (in.byte() + 1u) * 4u;
    case 2: return in.word() % 4000;
    default: return in.word();
    }
}

uint32_t pickOffset(Input& in) {
    switch (in.byte() % 4) {
    // The offset the transfer expects next, which lets a run of chunks make progress.
    case 0: return netTransferState.size - netTransferState.left;
    case 1: return in.byte() * kChunkDataBytes;
    case 2: return in.word() % 4000;
    default: return in.word();
    }
}

// One shape byte picks kind, machine id and sender. 0x0B gives a chunk (bit 0 set), the input's
// own id (5 % 3 = 2) and the peer's address (1 % 3 = 1).
void queueMessage(Input& in) {
    const uint8_t shape = in.byte();
    const bool isChunk = (shape & 1) != 0;
    std::vector<uint8_t> m(isChunk ? kPacketMaxBytes : kPacketUnitBytes);
    storeLe32(m.data(), isChunk ? kKindDataChunk : kKindChunkRequest);
    const uint32_t ids[] = {kHostId, kPeerId, in.word()};
    storeLe32(m.data() + kPacketMachineId, ids[(shape >> 1) % 3]);
    if (isChunk) {
        storeLe32(m.data() + kChunkOffset, pickOffset(in));
        storeLe32(m.data() + kChunkTotal, pickTotal(in));
        const uint8_t fill = in.byte();
        std::fill(m.begin() + kChunkData, m.end(), fill);
    } else {
        storeLe32(m.data() + kRequestOffset, pickOffset(in));
    }
    // The check word must be zero while the XOR is taken; storing the result then makes the whole
    // message XOR to zero. This has to precede the enciphering, which covers the check word too.
    storeLe32(m.data() + kPacketCheck, 0);
    storeLe32(m.data() + kPacketCheck, packetXor(m.data(), static_cast<uint32_t>(m.size() / kPacketUnitBytes)));
    cipherEncrypt(m.data(), static_cast<uint32_t>(m.size()), m.data(), packetKeyBlock);
    const NetAddress senders[] = {kHostAt, kPeerAt, kOtherAt};
    datagrams.push_back({std::move(m), senders[(shape >> 3) % 3]});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Measured once per process, after the set-up calls, and used as the baseline for every later
    // input.
    static const uint32_t freeAtStart = [] {
        memInit();
        packetTransferInstall();
        return *memoryServices.memFreeTotal();
    }();
    netServices.netReceive.set(fuzzReceive);
    netServices.netSend.set(fuzzSend);
    NetPacketState& p = netPacketState;
    p.receiveRing = receiveRing;
    p.senderRing = senderRing;
    p.sendRing = sendRing;
    p.destinationRing = destinationRing;
    p.readIndex = p.writeIndex = 0;
    p.lock = 0;
    participants = {};
    participants[0].machineId = kHostId;
    participants[0].timeOut = kTimeOutNever;
    participants[1].machineId = kPeerId;
    participants[1].address = kPeerAt;
    participantCount = 2;
    hostMachineId = kHostId;
    hostAddress = kHostAt;
    hostWatchdog = 0;

    Input in{data, size};
    newOffer(in.word() % 2000);
    std::vector<uint8_t*> givenOut;
    while (in.more()) {
        switch (in.byte() % 8) {
        case 0: packetTransferArm(); break;
        case 1:
            if (const std::optional<TransferBlock> block = packetTransferDone()) {
                if (block->data == nullptr || netTransferState.left != 0) std::abort();
                // The same block may be reported more than once; keeping each pointer once
                // prevents a double free at the end.
                if (std::find(givenOut.begin(), givenOut.end(), block->data) == givenOut.end()) {
                    givenOut.push_back(block->data);
                }
            }
            break;
        case 2: packetTransferReset(); break;
        case 3: newOffer(in.word() % 2000); break;
        // Any count from 0 to 255, including ones beyond the participant table.
        case 4: participantCount = in.byte(); break;
        default:
            // Queues 0 to 3 messages; with 0 the receive task may find nothing waiting.
            for (uint32_t n = in.byte() % 4; n > 0; --n) queueMessage(in);
            packetReceiveTask();
            break;
        }
        checkIncoming();
        constexpr auto ceiling = static_cast<int32_t>(kAliveCeiling);
        // Whatever arrives may not push the peer's time-out or the host watchdog above the
        // ceiling. The host's own record is left out because it starts at kTimeOutNever.
        if (participants[1].timeOut > ceiling || hostWatchdog.load() > ceiling) std::abort();
    }
    // Blocks already given out belong to the caller, so they must still be freeable after the
    // reset.
    packetTransferReset();
    for (uint8_t* block : givenOut) {
        if (!memoryServices.memFree(block)) std::abort();
    }
    newOffer(0);
    // The queue is global, so datagrams left unread would otherwise reach the next input.
    datagrams.clear();
    if (*memoryServices.memFreeTotal() != freeAtStart) std::abort();
    return 0;
}
