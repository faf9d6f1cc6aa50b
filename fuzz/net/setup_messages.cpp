// Hostile set-up messages on the host and on a client of a group of three:
// menu slots, poll answers, record requests, portrait chunks at any offset,
// participant records and menu turns, from the group's machines and from a
// stranger, with the host's turns and both watchdogs between them; then the
// participant data block as a client takes it (its packed contents from the
// input, packed by our own packer or as they come). Whatever arrives, the
// records stay within eight with their texts ended and their portraits
// within the block, and nothing is read outside a message or the block.
#include <array>
#include <cstdint>
#include <vector>

#include "lobby_harness.h"
#include "platform/huffman.h"

namespace {

constexpr std::array<uint32_t, 11> kKinds = {
    kKindMenuSlot,   kKindMenuPoll,      kKindMenuPollAck, kKindRecordRequest, kKindParticipantRecord,
    kKindPortraitChunk, kKindPortraitRequest, packetKind(3, static_cast<NetMessageType>(kMenuTurnType)),
    packetKind(8, static_cast<NetMessageType>(kMenuTurnType)), kKindJoinRequest, kKindLobbyState};

// The block from the input's bytes: the plain size, then the packed bytes.
void takeBlock(const uint8_t* data, size_t size, bool pack) {
    std::vector<uint8_t> block(4);
    if (pack) {
        storeLe32(block.data(), static_cast<uint32_t>(size));
        block.resize(4 + 3 * size + 512);
        const Result<uint32_t> packed = packEncodeHuffman(data, static_cast<uint32_t>(size), block.data() + 4,
                                                          static_cast<uint32_t>(block.size() - 4));
        if (!packed) std::abort();
        block.resize(4 + *packed);
    } else {
        block.assign(data, data + size);
    }
    std::array<uint32_t, kMaxParticipants> before{};
    for (uint32_t i = 0; i < kMaxParticipants; ++i) before[i] = participants[i].portraitBits;
    if (!lobbyTakeParticipantData(block.data(), static_cast<uint32_t>(block.size()))) {
        for (uint32_t i = 0; i < kMaxParticipants; ++i) {
            if (participants[i].portraitBits != before[i]) std::abort();  // a refused block changes nothing
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lobby_fuzz::startOnce();
    if (size == 0) return 0;
    // The first byte: host (4) or client (5) set-up, how many records are
    // known (1 to 3), and whether the rest is a data block (packed by our
    // packer or as it comes) instead of messages.
    const uint8_t choice = data[0];
    lobby_fuzz::enter(4 + choice % 2, 1 + (choice >> 1) % 3);
    if ((choice & 0x40) != 0) {
        participantCount = 3;
        takeBlock(data + 1, size - 1, (choice & 0x80) != 0);
        (void)lobbyClientAnswerLateMenuTurn(std::span<const uint8_t>(data + 1, size - 1));
        lobby_fuzz::checkState();
        return 0;
    }
    lobby_fuzz::Input in{data + 1, size - 1};
    lobby_fuzz::run(in, kKinds);
    return 0;
}
