// Hostile datagrams through the packet layer's receive task: every byte of
// each datagram comes from the input, raw or enciphered with the shared key
// after its check word was made to match (so the kinds, pings, replies and
// the queue are reached). Whatever arrives, nothing is read outside a ring
// slot, and every queued message has 1 to 8 units whose words XOR to zero.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "net/packet_cipher.h"
#include "net/packet_layer.h"
#include "platform/le_bytes.h"
#include "platform/services.h"

namespace {

std::deque<std::vector<uint8_t>> datagrams;

std::optional<uint32_t> fuzzReceive(void* buffer, uint32_t size, NetAddress* sender) {
    if (datagrams.empty()) return std::nullopt;
    std::vector<uint8_t> d = std::move(datagrams.front());
    datagrams.pop_front();
    if (d.size() > size) return std::nullopt;  // the transport drops what does not fit
    if (!d.empty()) std::memcpy(buffer, d.data(), d.size());
    if (sender != nullptr) *sender = NetAddress{2, 0xA103, 0x0100000A, {}};
    return static_cast<uint32_t>(d.size());
}

uint32_t sent = 0;
Result<> fuzzSend(const void*, uint32_t size, const NetAddress&) {
    if (size == 0 || size > kPacketMaxBytes || size % kPacketUnitBytes != 0) std::abort();
    ++sent;
    return {};
}

alignas(8) uint8_t receiveRing[kPacketRingSlots * kPacketMaxBytes];
alignas(8) uint8_t senderRing[kPacketRingSlots * kSenderSlotBytes];
alignas(8) uint8_t sendRing[kPacketRingSlots * kPacketUnitBytes];
NetAddress destinationRing[kPacketRingSlots];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    netServices.netReceive.set(fuzzReceive);
    netServices.netSend.set(fuzzSend);
    NetPacketState& p = netPacketState;
    p.receiveRing = receiveRing;
    p.senderRing = senderRing;
    p.sendRing = sendRing;
    p.destinationRing = destinationRing;
    p.readIndex = p.writeIndex = 0;
    p.lock = 0;

    // Datagrams: a length byte pair (mod 300) and a mode byte, then the bytes.
    size_t at = 0;
    while (at + 3 <= size) {
        const size_t length = (size_t{data[at]} | size_t{data[at + 1]} << 8) % 300;
        const bool seal = (data[at + 2] & 1) != 0;
        at += 3;
        const size_t take = length < size - at ? length : size - at;
        std::vector<uint8_t> d(data + at, data + at + take);
        at += take;
        if (seal && d.size() >= 16 && d.size() <= kPacketMaxBytes) {
            // A well-formed check word over the units the kind claims, when
            // they lie within the datagram.
            const uint32_t units = loadLe32(d.data()) >> 16;
            if (units >= 1 && units <= kPacketMaxUnits && units * kPacketUnitBytes <= d.size()) {
                storeLe32(d.data() + kPacketCheck, 0);
                storeLe32(d.data() + kPacketCheck, packetXor(d.data(), units));
            }
            cipherEncrypt(d.data(), static_cast<uint32_t>(d.size()), d.data(), packetKeyBlock);
        }
        datagrams.push_back(std::move(d));
    }
    while (!datagrams.empty()) packetReceiveTask();

    while (const std::optional<PacketReceived> next = packetNext()) {
        const uint32_t units = loadLe32(next->message) >> 16;
        if (units < 1 || units > kPacketMaxUnits || packetXor(next->message, units) != 0) std::abort();
    }
    return 0;
}
