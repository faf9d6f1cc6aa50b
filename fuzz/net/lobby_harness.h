// A machine of a network group for the lobby and set-up targets: three
// known machines (the host 10.0.0.1, clients 10.0.0.2 and 10.0.0.3) and a
// stranger. Datagrams made from the input go through the real packet layer
// (enciphered with the shared key, their check word made to match, so the
// kinds are reached) and are handled by the menu's lobby step of the
// sub-state under test, with the watchdog between them. What this machine
// sends is checked for its size only; nothing reaches a network.
//
// The input: [sub-state and role byte] then messages of
// [head][kind choice][bytes up to the kind's units]. The head's low 2 bits
// pick the sender's address (host, client 1, client 2, stranger), the next 2
// the machine id written (the host's, client 1's, client 2's, the input's
// own), bit 4 whether the watchdog runs after it, bit 5 whether the check
// word is left wrong. The kind choice picks one of `kinds` (or, past them,
// the input's own word).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "../fuzz_input.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "net/file_transfer.h"
#include "net/lobby.h"
#include "net/lockstep.h"
#include "net/packet_cipher.h"
#include "net/packet_layer.h"
#include "net/participants.h"
#include "net/setup_exchange.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "session/machine_role.h"

namespace lobby_fuzz {

inline constexpr uint32_t kHostId = kMachineIdMarker | 0x0101;
inline constexpr uint32_t kFirstClientId = kMachineIdMarker | 0x0202;
inline constexpr uint32_t kSecondClientId = kMachineIdMarker | 0x0303;
inline constexpr uint32_t kMachineIds[3] = {kHostId, kFirstClientId, kSecondClientId};

inline NetAddress addressOf(uint32_t machine) { return NetAddress{2, 0xA103, 0x0100000Au + (machine << 24), {}}; }

struct Datagram {
    std::vector<uint8_t> bytes;
    NetAddress sender;
};
inline std::deque<Datagram> datagrams;

inline std::optional<uint32_t> receive(void* buffer, uint32_t size, NetAddress* sender) {
    if (datagrams.empty()) return std::nullopt;
    Datagram d = std::move(datagrams.front());
    datagrams.pop_front();
    if (d.bytes.size() > size) return std::nullopt;
    std::memcpy(buffer, d.bytes.data(), d.bytes.size());
    *sender = d.sender;
    return static_cast<uint32_t>(d.bytes.size());
}

inline Result<> send(const void*, uint32_t size, const NetAddress&) {
    if (size == 0 || size > kPacketMaxBytes || size % kPacketUnitBytes != 0) std::abort();
    return {};
}

inline void noClose() {}
inline void noRelease() {}

alignas(8) inline uint8_t receiveRing[kPacketRingSlots * kPacketMaxBytes];
alignas(8) inline uint8_t senderRing[kPacketRingSlots * kSenderSlotBytes];
alignas(8) inline uint8_t sendRing[kPacketRingSlots * kPacketUnitBytes];
inline NetAddress destinationRing[kPacketRingSlots];

inline void startOnce() {
    static const bool started = [] {
        memInit();
        menuCmdInstallHandlers();
        packetTransferInstall();
        return true;
    }();
    (void)started;
}

// The machine in the sub-state: 1 browsing, 2 hosting, 3 joined, 4 the
// host's and 5 a client's set-up. The host's records are the three
// machines; a client knows the host and, in the set-up, is yet to fetch
// the three records.
inline void enter(uint32_t sub, uint32_t participantsKnown) {
    netServices.netReceive.set(receive);
    netServices.netSend.set(send);
    netServices.netClose.set(noClose);
    netServices.netReleaseProvider.set(noRelease);
    NetPacketState& p = netPacketState;
    p.receiveRing = receiveRing;
    p.senderRing = senderRing;
    p.sendRing = sendRing;
    p.destinationRing = destinationRing;
    p.readIndex = p.writeIndex = 0;
    p.lock = 0;
    const bool onHost = sub == 2 || sub == 4;
    p.machineId = onHost ? kHostId : kFirstClientId;
    datagrams.clear();
    menuCmdQueueClear();
    packetTransferReset();
    lobbyState = LobbyState{};
    participants = {};
    const uint32_t known = std::min<uint32_t>(participantsKnown, 3);
    for (uint32_t i = 0; i < known; ++i) {
        Participant& r = participants[i];
        r.machineId = onHost ? kMachineIds[i] : kHostId;
        r.address = addressOf(i);
        r.id = i;
        r.timeOut = i == 0 && onHost ? kTimeOutNever : kLobbyTimeOut;
        r.name[0] = static_cast<char16_t>(u'A' + i);
        r.portraitBits = i == 1 ? kPortraitHas : 0;
        r.delivered = 1;
    }
    // The host's set-up holds its records; a client's fetches them from 0.
    participantCount = sub == 4 ? known : 0;
    lobbyState.lobbyCount = sub == 2 || sub == 4 ? known : 0;
    lobbyState.expectedParticipants = 3;
    lobbyState.playerName[0] = u'B';
    hostAddress = addressOf(0);
    hostMachineId = kHostId;
    hostWatchdog = kLobbyTimeOut;
    lastTurnSequence = kNoTurnSequence;
    netMode = onHost ? kNetModeHost : sub == 1 ? 0 : kNetModeClient;
    localPlayerIndex = onHost ? 0 : 1;
    menuState.lobbySubState = sub;
    menuState.lobbyTicks = 0;
    syncResetForSession();
}

using Input = fuzz_input::Input;

// One datagram from the input, queued; returns its head byte.
inline uint8_t queueMessage(Input& in, std::span<const uint32_t> kinds) {
    const uint8_t head = in.byte();
    const uint8_t choice = in.byte();
    const uint32_t kind = choice < kinds.size() ? kinds[choice] : in.word();
    const uint32_t units = std::clamp<uint32_t>(kind >> 16, 1, kPacketMaxUnits);
    std::vector<uint8_t> m(size_t{units} * kPacketUnitBytes, 0);
    storeLe32(m.data() + kPacketKind, kind);
    const uint32_t idChoice = head >> 2 & 3;
    storeLe32(m.data() + kPacketMachineId, idChoice < 3 ? kMachineIds[idChoice] : in.word());
    storeLe32(m.data() + kPacketSequence, in.word());
    for (size_t i = kPacketPayload; i < m.size() && in.more(); ++i) m[i] = in.byte();
    storeLe32(m.data() + kPacketCheck, 0);
    storeLe32(m.data() + kPacketCheck, packetXor(m.data(), units) ^ ((head & 0x20) != 0 ? 1u : 0u));
    cipherEncrypt(m.data(), static_cast<uint32_t>(m.size()), m.data(), packetKeyBlock);
    datagrams.push_back({std::move(m), addressOf(head & 3)});
    return head;
}

// What must hold whatever arrived.
inline void checkState() {
    const LobbyState& l = lobbyState;
    if (participantCount.load() > kMaxParticipants || l.rowCount > kSessionRowsMax) std::abort();
    if (l.selectedRow >= 0 && static_cast<uint32_t>(l.selectedRow) >= l.rowCount) std::abort();
    if (l.menuTurnSlots > kMaxTurnSlots) std::abort();
    for (const Participant& p : participants) {
        if (std::find(std::begin(p.name), std::end(p.name), u'\0') == std::end(p.name)) std::abort();
        if (std::find(std::begin(p.pingText), std::end(p.pingText), u'\0') == std::end(p.pingText)) std::abort();
        if (p.portraitOffset > sizeof(PortraitBlock)) std::abort();
    }
    for (uint32_t r = 0; r < l.rowCount; ++r) {
        const auto& info = l.rows[r].info;
        for (const auto [offset, bytes] : {std::pair{kInfoVersion, 40u}, {kInfoGame, 88u}, {kInfoCount, 8u}}) {
            bool ended = false;
            for (uint32_t i = 0; i < bytes / 2 && !ended; ++i) ended = loadLe16(info.data() + offset + 2 * i) == 0;
            if (!ended) std::abort();
        }
    }
}

// Runs the messages of the input through the lobby step of the current
// sub-state.
inline void run(Input& in, std::span<const uint32_t> kinds) {
    while (in.more()) {
        const uint8_t head = queueMessage(in, kinds);
        packetReceiveTask();
        const uint32_t sub = menuState.lobbySubState;
        (void)lobbyStep(sub);
        if ((head & 0x10) != 0) lobbyWatchdog(menuState.lobbySubState);
        checkState();
        if (menuState.lobbySubState == 0) break;
    }
    packetTransferReset();
    lobbyDropParticipantData();
    packetOfferData(nullptr, 0);
    menuCmdQueueClear();
    netMode = 0;
    localPlayerIndex = 0;
}

}  // namespace lobby_fuzz
