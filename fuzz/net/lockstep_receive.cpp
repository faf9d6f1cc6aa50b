// Hostile game messages as the lockstep exchange receives them: a run of
// messages from the input, each from the host's, a client's or a stranger's
// address, handed to the host's or a client's receive, with the host's turn
// sends and executions and both watchdogs between them. Whatever arrives,
// nothing is read outside a message, the participant table stays within its
// eight records, and every command that reaches a handler is a known number
// of a player 0..7 (on the host: the player of the record it came from).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/lockstep.h"
#include "net/participants.h"
#include "platform/le_bytes.h"
#include "session/machine_role.h"

namespace {

bool onHost = false;
uint32_t allowedOnHost = 0;

void checkedHandler(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (player == -1) return;  // the barrier check after a removal
    if (player < 0 || player >= int32_t{kMaxCommandPlayers}) std::abort();
    if (onHost && (allowedOnHost & (1u << player)) == 0) std::abort();
}

NetAddress addressOf(uint32_t machine) { return NetAddress{2, 0xA103, 0x0100000A + (machine << 24), {}}; }

void setUpGame(bool host) {
    participantCount = 3;
    allowedOnHost = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        participants[i] = {};
        participants[i].id = i;
        participants[i].machineId = 0x564D0100 + i;
        participants[i].address = addressOf(i);
        allowedOnHost |= 1u << i;
    }
    netMode = host ? kNetModeHost : kNetModeClient;
    localPlayerIndex = host ? 0 : 1;
    hostAddress = addressOf(0);
    hostMachineId = 0x564D0100;
    lastTurnSequence = kNoTurnSequence;
    syncResetForSession();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        for (const GameCommandInfo& info : kGameCommandTable) cmdSetHandler(info.number, checkedHandler);
        return true;
    }();
    (void)installed;
    if (size == 0) return 0;
    onHost = (data[0] & 1) != 0;
    setUpGame(onHost);
    // Each message: one byte of sender (low 2 bits: machine 0, 1, 2 or a
    // stranger) and of length in units (bits 2..5), then its bytes, cut where
    // the input ends, in a buffer of its own size.
    size_t at = 1;
    while (at < size) {
        const uint8_t head = data[at++];
        const size_t wanted = static_cast<size_t>((head >> 2) & 0x0f) * kPacketUnitBytes + (head >> 6);
        const size_t length = std::min(wanted, size - at);
        const std::vector<uint8_t> message(data + at, data + at + length);
        at += length;
        const NetAddress sender = addressOf(head & 3);
        if (onHost) {
            syncHostReceive(message, sender);
            if (syncHostSendTurn((head & 0x40) != 0)) syncHostExecuteTurn();
            syncHostWatchdog();
        } else {
            (void)syncClientReceive(message, sender);
            (void)syncTakeExecutedFlag();
            syncClientWatchdog();
        }
        if (participantCount > kMaxParticipants) std::abort();
        if ((netMode & kNetModeNetwork) == 0) break;  // a client gave its host up
    }
    return 0;
}
