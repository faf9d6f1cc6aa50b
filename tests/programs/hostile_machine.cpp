// A hostile machine on the network of a game it does not belong to: for as
// long as it is told it sends, to every address given and to everyone,
// - random bytes of every length up to 300 (foreign datagrams),
// - messages enciphered and checked as the game's own, of every kind and
//   unit count, with random payloads: out-of-range command numbers, players,
//   slot counts, offsets, record indices and sizes,
// - the same cut short (a kind of more units than the datagram holds),
// - game turns, menu turns, polls and leave notices forged with the host's
//   machine id (learnt from its answer to a session query) and sequence
//   numbers just ahead of the game's.
// It answers nothing. The game must neither crash nor fall out of step.
//
//   hostile_machine <own address> <seconds> <address>...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/packet_cipher.h"
#include "net/packet_layer.h"
#include "platform/le_bytes.h"

namespace {

constexpr uint16_t kPort = 929;
constexpr uint32_t kLobbyProtocol = 0x2906;
constexpr uint32_t kJoinRequestUnits = 2;

std::mt19937 random32(0x5eed);

uint32_t draw() { return static_cast<uint32_t>(random32()); }

void sendTo(int sock, const uint8_t* data, size_t size, uint32_t address) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = address;
    (void)sendto(sock, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The message enciphered as the game does; `units` 1..8.
std::vector<uint8_t> seal(std::vector<uint8_t> message) {
    const uint32_t units = static_cast<uint32_t>(message.size() / kPacketUnitBytes);
    storeLe32(message.data() + kPacketCheck, 0);
    storeLe32(message.data() + kPacketCheck, packetXor(message.data(), units));
    std::vector<uint8_t> out(message.size());
    cipherEncrypt(message.data(), static_cast<uint32_t>(message.size()), out.data(), kDefaultPacketKey);
    return out;
}

std::vector<uint8_t> message(uint32_t units, uint32_t type, uint32_t machineId, uint32_t sequence) {
    std::vector<uint8_t> m(size_t{units} * kPacketUnitBytes);
    for (uint8_t& b : m) b = static_cast<uint8_t>(draw());
    storeLe32(m.data() + kPacketKind, (units << 16) + type);
    storeLe32(m.data() + kPacketMachineId, machineId);
    storeLe32(m.data() + kPacketSequence, sequence);
    // Words that a reader takes as counts, indices or offsets: now small,
    // now at the edges.
    for (uint32_t at = kPacketPayload; at + 4 <= m.size(); at += 4) {
        switch (draw() % 4) {
            case 0: storeLe32(m.data() + at, draw() % 16); break;
            case 1: storeLe32(m.data() + at, 0xffffffffu - draw() % 4); break;
            case 2: storeLe32(m.data() + at, 0x7fffffffu + draw() % 4); break;
            default: break;
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: hostile_machine <own address> <seconds> <address>...\n");
        return 2;
    }
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    (void)setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(kPort);
    own.sin_addr.s_addr = inet_addr(argv[1]);
    if (bind(sock, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
        std::perror("bind");
        return 1;
    }
    timeval wait{0, 2000};
    (void)setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<uint32_t> targets{INADDR_BROADCAST};
    for (int i = 3; i < argc; ++i) targets.push_back(inet_addr(argv[i]));
    const uint32_t hostAddress = targets.size() > 1 ? targets[1] : INADDR_BROADCAST;

    const uint32_t ownId = kMachineIdMarker | (draw() & 0xffff);
    uint32_t hostId = kMachineIdMarker | 1;
    uint32_t sequence = 0;
    const NetMessageType types[] = {MsgSessionQuery, MsgSessionInfo,    MsgJoinRequest, MsgJoinAccepted,
                                    MsgRecordRequest, MsgParticipantRecord, MsgKeepAlive, MsgPeerLeft,
                                    MsgLobbyState,   MsgPortraitRequest, MsgPortraitChunk, MsgMenuTurn,
                                    MsgMenuSlot,     MsgMenuPoll,       MsgMenuPollAck, MsgGameTurn,
                                    MsgGameSlot,     MsgGamePoll,       MsgGamePollAck, MsgDataChunk,
                                    MsgChunkRequest, MsgPing,           MsgPingReply};
    std::printf("hostile: sending from %s\n", argv[1]);
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    uint64_t sent = 0;
    for (uint32_t round = 0; std::chrono::steady_clock::now() < end; ++round) {
        // Learn the host's machine id from its answer to a query.
        if (round % 64 == 0) {
            std::vector<uint8_t> query(kPacketUnitBytes);
            storeLe32(query.data() + kPacketKind, packetKind(1, MsgSessionQuery));
            storeLe32(query.data() + kPacketMachineId, ownId);
            storeLe32(query.data() + kPacketPayload, kLobbyProtocol);
            const std::vector<uint8_t> sealed = seal(query);
            sendTo(sock, sealed.data(), sealed.size(), hostAddress);
        }
        uint8_t in[512];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(sock, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got >= static_cast<ssize_t>(kPacketUnitBytes)) {
            uint8_t plain[kPacketMaxBytes] = {};
            cipherDecrypt(in, kPacketMaxBytes, plain, kDefaultPacketKey);
            const uint32_t id = loadLe32(plain + kPacketMachineId);
            if (from.sin_addr.s_addr == hostAddress && (id & 0xffff0000u) == kMachineIdMarker) {
                if (id != hostId) {
                    std::printf("hostile: host id %08x\n", id);
                    std::fflush(stdout);
                }
                hostId = id;
                const uint32_t seen = loadLe32(plain + kPacketSequence);
                if (seen > sequence) sequence = seen;
            }
        }
        for (const uint32_t to : targets) {
            // Foreign bytes.
            std::vector<uint8_t> junk(draw() % 300 + 1);
            for (uint8_t& b : junk) b = static_cast<uint8_t>(draw());
            sendTo(sock, junk.data(), junk.size(), to);
            // A well-formed message of any kind, as itself or as the host.
            uint32_t units = draw() % kPacketMaxUnits + 1;
            const uint32_t type = types[draw() % std::size(types)];
            // A join request of its own would make it a member like any
            // other (the lobby takes whoever asks while it has room, under
            // any machine id, the host's too: copies started alike draw
            // alike), and take the place of a player the host waits for:
            // its requests are never of the right size.
            if (type == MsgJoinRequest && units == kJoinRequestUnits) units = kPacketMaxUnits;
            const bool asHost = draw() % 2 == 0;
            const uint32_t seq = asHost ? sequence + draw() % 8 : draw();
            std::vector<uint8_t> sealed = seal(message(units, type, asHost ? hostId : ownId, seq));
            sendTo(sock, sealed.data(), sealed.size(), to);
            // The turn kinds forged from the host, whole.
            for (const NetMessageType forged : {MsgGameTurn, MsgMenuTurn, MsgGamePoll, MsgPeerLeft}) {
                const uint32_t n = forged == MsgGameTurn || forged == MsgMenuTurn ? draw() % kPacketMaxUnits + 1 : 1;
                sealed = seal(message(n, forged, hostId, sequence + 1 + draw() % 4));
                sendTo(sock, sealed.data(), sealed.size(), to);
            }
            // Cut short: the kind promises more units than arrive.
            sealed = seal(message(kPacketMaxUnits, types[draw() % std::size(types)], asHost ? hostId : ownId, seq));
            sendTo(sock, sealed.data(), draw() % (sealed.size() - 1) + 1, to);
            sent += 7;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("hostile: %llu datagrams sent, host id %08x\n", static_cast<unsigned long long>(sent), hostId);
    close(sock);
    return 0;
}
