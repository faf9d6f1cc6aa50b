// Two or three machines of a network game in one test process.
//
// Each Machine keeps everything a machine of the game holds in process-wide
// words (the clock, the session words, the command queue, the participants,
// the exchange, the packet layer's rings and counters) and its own socket on
// the headless virtual network; enter() puts its words in place and leave()
// takes them back, so the game's own routines run for one machine at a time.
// netSend and netReceive go through the socket of the machine entered.
//
// Each machine's world is a map view with one unit node; its think routine
// moves the node by the machine's velocity times its speed, which the test's
// command handlers set, so the per-tick state shows which commands ran when.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/view_window.h"
#include "net/lockstep.h"
#include "net/machine_packets.h"
#include "net/net_fixture.h"
#include "net/packet_layer.h"
#include "net/participants.h"
#include "session/command_queue.h"
#include "session/machine_role.h"
#include "world/game_clock.h"
#include "world/node_pool.h"

inline constexpr uint16_t kGamePort = 929;

// A command as one machine executed it, with the tick it ran before.
struct Executed {
    uint32_t tick;
    uint32_t turnCounter;
    GameCommand command;
    bool operator==(const Executed&) const = default;
};

// The world state after a tick.
struct TickState {
    uint32_t tick;
    int32_t x;
    int32_t velocity;
    uint32_t speed;
    bool operator==(const TickState&) const = default;
};

class Machine {
public:
    Machine(const char* dotted, uint32_t machineId)
        : dotted_(dotted), packets_(machineId, machineId * 1000) {  // every machine's count starts elsewhere
        address = netAddress(dotted, kGamePort);
        host::WsaData data{};
        EXPECT_EQ(winsock<host::WsaStartupProc>("WSAStartup")(0x0101, &data), 0);
        socket_ = winsock<host::SocketProc>("socket")(host::kAfInet, host::kSockDgram, host::kIpProtoUdp);
        const host::SocketAddress own{2, address.port, address.address, {}};
        EXPECT_EQ(winsock<host::BindProc>("bind")(socket_, &own, sizeof own), 0);
        uint32_t nonBlocking = 1;
        winsock<host::IoctlSocketProc>("ioctlsocket")(socket_, host::kFionbio, &nonBlocking);
        view_.map = nullptr;
        node_.kind = kNodeKindUnitPart;
        node_.view = &view_;
        node_.flags = kNodeAllocated;
        nodeLink(&node_);
    }
    ~Machine() {
        winsock<host::CloseSocketProc>("closesocket")(socket_);
        winsock<host::WsaCleanupProc>("WSACleanup")();
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static Machine* current;

    void enter() {
        current = this;
        simClock.gameClock = clock_.gameClock;
        simClock.TickCount = clock_.TickCount;
        simClock.tickCountdown = clock_.tickCountdown;
        simClock.tickFrameBalance = clock_.tickFrameBalance;
        simClock.turnTickCounter = clock_.turnTickCounter;
        simClock.turnLength = clock_.turnLength;
        simClock.turnSentFlag = clock_.turnSentFlag;
        tickSession = {.gameLock = &gameLock_, .view = &view_, .sessionFlags = &sessionFlags, .netMode = &::netMode};
        gameCommandQueue = queue_;
        ::netMode = netMode_;
        ::localPlayerIndex = localPlayerIndex_;
        ::participants = participants_;
        ::participantCount = participantCount_;
        ::hostAddress = hostAddress_;
        ::hostMachineId = hostMachineId_;
        ::lastTurnSequence = lastTurnSequence_;
        ::hostWatchdog = hostWatchdog_;
        syncState = sync_;
        executedFlag = executed_;
        packets_.enter();
    }

    void leave() {
        clock_.gameClock = simClock.gameClock;
        clock_.TickCount = simClock.TickCount;
        clock_.tickCountdown = simClock.tickCountdown;
        clock_.tickFrameBalance = simClock.tickFrameBalance;
        clock_.turnTickCounter = simClock.turnTickCounter;
        clock_.turnLength = simClock.turnLength;
        clock_.turnSentFlag = simClock.turnSentFlag;
        queue_ = gameCommandQueue;
        netMode_ = ::netMode;
        localPlayerIndex_ = ::localPlayerIndex;
        participants_ = ::participants;
        participantCount_ = ::participantCount;
        hostAddress_ = ::hostAddress;
        hostMachineId_ = ::hostMachineId;
        lastTurnSequence_ = ::lastTurnSequence;
        hostWatchdog_ = ::hostWatchdog;
        sync_ = syncState;
        executed_ = executedFlag;
        packets_.leave();
        tickSession = {};
        current = nullptr;
    }

    // One millisecond of this machine: the 80 Hz clock on its own schedule,
    // the 125 Hz receive task, a frame of two passes, the 20 Hz watchdogs.
    void millisecond(uint32_t now) {
        enter();
        if (now % 12 == 0) tickClock();
        if (now % 8 == 0) packetReceiveTask();
        tickFrameStarting();
        for (int pass = 0; pass < 2; ++pass) {
            tickRun();
            if (simClock.TickCount != lastTick_) {
                lastTick_ = simClock.TickCount;
                states.push_back({lastTick_, node_.world.t[0], velocity, speed});
            }
        }
        if (now % 50 == 0) {
            syncHostWatchdog();
            syncClientWatchdog();
        }
        leave();
    }

    // The machine's role in a game of these machines (index 0 the host).
    void join(const std::vector<Machine*>& all, uint32_t index, uint32_t turnLength) {
        enter();
        participantCount = static_cast<uint32_t>(all.size());
        for (uint32_t i = 0; i < all.size(); ++i) {
            Participant& p = participants[i];
            p = {};
            p.id = i;
            p.machineId = i == 0 ? all[0]->packets_.machineId() : all[i]->packets_.machineId();
            p.address = i == 0 ? netAddress("255.255.255.255", kGamePort) : all[i]->address;
            p.timeOut = i == 0 ? -1 : 0;
            const std::string name = "player" + std::to_string(i);
            for (size_t k = 0; k < name.size(); ++k) p.name[k] = static_cast<char16_t>(name[k]);
            p.reportCount = 1;
        }
        ::netMode = index == 0 ? kNetModeHost : kNetModeClient;
        localPlayerIndex = index;
        hostAddress = all[0]->address;
        hostMachineId = all[0]->packets_.machineId();
        lastTurnSequence = kNoTurnSequence;
        cmdQueueClear();
        sessionFlags = 0;
        simClock.turnLength = turnLength;
        tickResetForSession();
        simClock.tickFrameBalance = 0;
        syncResetForSession();
        // A live record's reports stay: the barrier is down in these games.
        for (uint32_t i = 0; i < participantCount; ++i) participants[i].reportCount = 1;
        leave();
    }

    void post(GameCommandNumber number, uint32_t first, uint32_t second = 0, uint32_t third = 0) {
        enter();
        cmdPost(number, first, second, third);
        leave();
    }

    NetAddress address{};
    uint32_t sessionFlags = 0;
    int32_t velocity = 0;
    uint32_t speed = 1;
    std::vector<Executed> executed;
    std::vector<TickState> states;
    std::vector<std::pair<uint32_t, std::u16string>> messageLines;
    std::vector<uint32_t> adoptedBlocks;
    std::vector<int32_t> barrierCalls;
    bool closed = false;

    // Reading this machine's words from outside.
    uint32_t tickCount() const { return clock_.TickCount; }
    uint32_t turnCounter() const { return clock_.turnTickCounter; }
    uint32_t netModeWord() const { return netMode_; }
    uint32_t localPlayer() const { return localPlayerIndex_; }
    uint32_t participantsLeft() const { return participantCount_; }
    const std::array<Participant, kMaxParticipants>& records() const { return participants_; }
    const SyncState& sync() const { return sync_; }
    uint32_t viewLocalParticipant() const { return view_.localPlayerIndex; }
    host::Socket socket() const { return socket_; }

private:
    struct Clock {
        uint32_t gameClock = 0;
        uint32_t TickCount = 1;
        int32_t tickCountdown = 4;
        int32_t tickFrameBalance = 0;
        uint32_t turnTickCounter = 1;
        uint32_t turnLength = 2;
        uint32_t turnSentFlag = 0;
    } clock_;
    std::string dotted_;
    host::Socket socket_ = host::kInvalidSocket;
    LockWord gameLock_ = 0;
    ViewRecord view_{};
    SceneNode node_{};
    uint32_t lastTick_ = 1;
    GameCommandQueue queue_{};
    uint32_t netMode_ = 0;
    uint32_t localPlayerIndex_ = 0;
    std::array<Participant, kMaxParticipants> participants_{};
    uint32_t participantCount_ = 0;
    NetAddress hostAddress_{};
    uint32_t hostMachineId_ = 0;
    uint32_t lastTurnSequence_ = kNoTurnSequence;
    int32_t hostWatchdog_ = 0;
    SyncState sync_{};
    uint32_t executed_ = 0;
    MachinePackets packets_;
};

inline Machine* Machine::current = nullptr;
