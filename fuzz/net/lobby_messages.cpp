// Hostile lobby messages on a browsing machine, a host and a joined client:
// session answers, acceptances, join requests, keep-alives, lobby rows and
// the start, menu slots and turns, from the group's machines and from a
// stranger, with the per-tick sends and the watchdogs between them. Whatever
// arrives, the browser keeps at most 32 rows, every text shown ends within
// its field, the records stay within eight and nothing is read outside a
// message's ring slot.
#include <array>
#include <cstdint>

#include "lobby_harness.h"

namespace {

constexpr std::array<uint32_t, 10> kKinds = {
    kKindSessionQuery, kKindSessionInfo, kKindJoinRequest, kKindJoinAccepted, kKindKeepAlive,
    kKindLobbyState,   kKindMenuSlot,    packetKind(3, static_cast<NetMessageType>(kMenuTurnType)),
    packetKind(8, static_cast<NetMessageType>(kMenuTurnType)), kKindPing};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lobby_fuzz::startOnce();
    if (size == 0) return 0;
    // The first byte: the sub-state (browsing, hosting, joined) and how many
    // records the host has (1 to 3).
    const uint32_t sub = 1 + data[0] % 3;
    lobby_fuzz::enter(sub, 1 + (data[0] >> 2) % 3);
    lobbyState.hostIdPending = (data[0] & 0x10) != 0;
    lobby_fuzz::Input in{data + 1, size - 1};
    lobby_fuzz::run(in, kKinds);
    return 0;
}
