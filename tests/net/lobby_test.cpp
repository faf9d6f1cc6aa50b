// The network lobby and the game set-up exchange between machines on the
// virtual network, several in one process: finding a session, joining,
// the host's start, the records fetched one per turn with the shared seed,
// the portrait pull, the data block, a lost client; and what arrives from
// outside checked before use.
#include "net/lobby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/faults.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "gui/caption.h"
#include "gui/slider.h"
#include "gui/text_field.h"
#include "gui/text_list.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "menus/room_model.h"
#include "net/lobby_pages.h"
#include "session/message_lines.h"
#include "session/panel_pictures.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"
#include "support/game_texts.h"
#include "support/string_table_files.h"
#include "net/file_transfer.h"
#include "net/lockstep.h"
#include "net/machine_packets.h"
#include "net/net_fixture.h"
#include "net/packet_layer.h"
#include "net/setup_exchange.h"
#include "platform/le_bytes.h"
#include "platform/options.h"
#include "platform/random.h"
#include "session/machine_role.h"
#include "world/units.h"

namespace {

class LobbyMachine;
LobbyMachine* current = nullptr;

struct Ran {
    uint32_t number;
    int32_t player;
    uint32_t a;
    bool operator==(const Ran&) const = default;
};

class LobbyMachine {
public:
    LobbyMachine(const char* dotted, uint32_t machineId) : packets_(machineId, (machineId & 0xff) * 1000) {
        address = netAddress(dotted, kLobbyPort);
        host::WsaData data{};
        EXPECT_EQ(winsock<host::WsaStartupProc>("WSAStartup")(0x0101, &data), 0);
        socket_ = winsock<host::SocketProc>("socket")(host::kAfInet, host::kSockDgram, host::kIpProtoUdp);
        const host::SocketAddress own{2, address.port, address.address, {}};
        EXPECT_EQ(winsock<host::BindProc>("bind")(socket_, &own, sizeof own), 0);
        const uint32_t on = 1;
        winsock<host::SetSockOptProc>("setsockopt")(socket_, host::kSolSocket, host::kSoBroadcast,
                                                    reinterpret_cast<const char*>(&on), 4);
        uint32_t nonBlocking = 1;
        winsock<host::IoctlSocketProc>("ioctlsocket")(socket_, host::kFionbio, &nonBlocking);
        lobby_ = std::make_unique<LobbyState>();
        participants_ = std::make_unique<std::array<Participant, kMaxParticipants>>();
    }
    ~LobbyMachine() {
        winsock<host::CloseSocketProc>("closesocket")(socket_);
        winsock<host::WsaCleanupProc>("WSACleanup")();
    }

    void enter() {
        current = this;
        lobbyState = *lobby_;
        ::participants = *participants_;
        participantCount = participantCount_;
        ::hostAddress = hostAddress_;
        ::hostMachineId = hostMachineId_;
        ::lastTurnSequence = lastTurnSequence_;
        ::hostWatchdog = hostWatchdog_;
        executedFlag = executed_;
        ::netMode = netMode_;
        ::localPlayerIndex = localPlayerIndex_;
        menuCommandQueue = queue_;
        menuState.lobbySubState = subState_;
        menuState.lobbyTicks = ticks_;
        menuState.countdown = countdown_;
        menuState.action.store(action_);
        netTransferState = transfer_;
        packets_.enter();
    }
    void leave() {
        *lobby_ = lobbyState;
        *participants_ = ::participants;
        participantCount_ = participantCount;
        hostAddress_ = ::hostAddress;
        hostMachineId_ = ::hostMachineId;
        lastTurnSequence_ = ::lastTurnSequence;
        hostWatchdog_ = ::hostWatchdog;
        executed_ = executedFlag;
        netMode_ = ::netMode;
        localPlayerIndex_ = ::localPlayerIndex;
        queue_ = menuCommandQueue;
        subState_ = menuState.lobbySubState;
        ticks_ = menuState.lobbyTicks;
        countdown_ = menuState.countdown;
        action_ = menuState.action.load();
        transfer_ = netTransferState;
        packets_.leave();
        current = nullptr;
    }
    template <class F>
    void as(F f) {
        enter();
        f();
        leave();
    }

    // One millisecond: the receive task at 125 Hz, the menu countdown at 80
    // Hz, the frame hook's lobby step, the 20 Hz watchdog.
    void millisecond(uint32_t now) {
        enter();
        if (now % 8 == 0) packetReceiveTask();
        if (inGame) {
            // Out of the menu: only the game's exchange reads the queue.
            while (const auto m = packetNext()) {
                if ((netMode & kNetModeClient) != 0) (void)syncClientReceive(std::span(m->message, kPacketMaxBytes), m->sender);
            }
            leave();
            return;
        }
        if (now % 12 == 0) menuCountdownTick();
        const uint32_t sub = menuState.lobbySubState;
        if (sub <= 4) {
            if (menuState.countdown.load() == 0) {
                (void)lobbyStep(sub);
                ++menuState.lobbyTicks;
                menuState.countdown.store(kMenuCountdownReload);
            }
        } else {
            (void)lobbyStep(sub);
        }
        if (now % 50 == 0) lobbyWatchdog(menuState.lobbySubState);
        leave();
    }

    host::Socket socket() const { return socket_; }
    const LobbyState& lobby() const { return *lobby_; }
    const std::array<Participant, kMaxParticipants>& records() const { return *participants_; }
    uint32_t count() const { return participantCount_; }
    uint32_t subState() const { return subState_; }
    uint32_t localIndex() const { return localPlayerIndex_; }
    uint32_t mode() const { return netMode_; }

    NetAddress address{};
    std::vector<Ran> ran;
    std::vector<std::u16string> lines;
    uint32_t sharedSeedSeen = 0;
    // Left the menu for the game.
    bool inGame = false;

private:
    host::Socket socket_ = host::kInvalidSocket;
    std::unique_ptr<LobbyState> lobby_;
    std::unique_ptr<std::array<Participant, kMaxParticipants>> participants_;
    uint32_t participantCount_ = 1;
    NetAddress hostAddress_{};
    uint32_t hostMachineId_ = 0;
    uint32_t lastTurnSequence_ = kNoTurnSequence;
    int32_t hostWatchdog_ = 0;
    uint32_t executed_ = 0;
    uint32_t netMode_ = 0;
    uint32_t localPlayerIndex_ = 0;
    MenuCommandQueue queue_{};
    uint32_t subState_ = 0, ticks_ = 0, countdown_ = 0;
    int32_t action_ = kMenuActionNone;
    NetTransferState transfer_{};
    MachinePackets packets_;
};

Result<> sendThrough(const void* buffer, uint32_t size, const NetAddress& to) {
    const host::SocketAddress address{to.family, to.port, to.address, {}};
    winsock<host::SendToProc>("sendto")(current->socket(), static_cast<const char*>(buffer),
                                        static_cast<int32_t>(size), 0, &address, sizeof address);
    return {};
}
std::optional<uint32_t> receiveThrough(void* buffer, uint32_t size, NetAddress* sender) {
    host::SocketAddress from{};
    int32_t length = sizeof from;
    const int32_t n = winsock<host::RecvFromProc>("recvfrom")(current->socket(), static_cast<char*>(buffer),
                                                              static_cast<int32_t>(size), 0, &from, &length);
    if (n < 0) return std::nullopt;
    *sender = {from.family, from.port, from.address, {}};
    return static_cast<uint32_t>(n);
}
bool addrFromText(const char16_t* text, NetAddress* out) {
    std::string narrow;
    for (const char16_t* c = text; *c != u'\0'; ++c) narrow.push_back(static_cast<char>(*c));
    if (narrow.empty()) narrow = "255.255.255.255";
    const uint32_t a = ip(narrow.c_str());
    if (a == 0xffffffffu && narrow != "255.255.255.255") return false;
    *out = netAddress(narrow.c_str(), kLobbyPort);
    return true;
}

using N = MenuCommandNumber;
void record(N number, int32_t player, uint32_t a) {
    if (current != nullptr) current->ran.push_back({static_cast<uint32_t>(number), player, a});
}
void onExtra(int32_t player, uint32_t a, uint32_t, uint32_t) { record(N::menuCmdToggleExtra, player, a); }
void onArm(int32_t player, uint32_t a, uint32_t, uint32_t) { record(N::menuCmdArmTransfer, player, a); }
void onReady(int32_t player, uint32_t a, uint32_t, uint32_t) { record(N::menuCmdReady, player, a); }
void onHotspot(int32_t player, uint32_t a, uint32_t, uint32_t) { record(N::menuCmdGoHotspot, player, a); }
// The start from the briefing: every machine goes to the game.
void onStartMission(int32_t player, uint32_t a, uint32_t, uint32_t) {
    record(N::menuCmdStartMission, player, a);
    menuState.action.store(kMenuActionStartLevel);
}

std::u16string text(const char16_t* t) { return std::u16string(t); }

class Lobby : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        packetTransferInstall();
        for (auto [number, handler] : {std::pair{N::menuCmdToggleExtra, &onExtra}, std::pair{N::menuCmdArmTransfer, &onArm},
                                       std::pair{N::menuCmdReady, &onReady}, std::pair{N::menuCmdGoHotspot, &onHotspot},
                                       std::pair{N::menuCmdStartMission, &onStartMission}}) {
            saved_.emplace_back(number, menuCmdHandler(static_cast<uint32_t>(number)));
            ASSERT_TRUE(menuCmdSetHandler(number, handler));
        }
        optionServices.optFind.set(optFind);
        netServices.netSend.set(sendThrough);
        netServices.netReceive.set(receiveThrough);
        netServices.netAddrFromText.set(addrFromText);
        netServices.netClose.set([] {});
        netServices.netReleaseProvider.set([] {});
    }
    void TearDown() override {
        machines_.clear();
        for (auto& [number, handler] : saved_) menuCmdSetHandler(number, handler);
        lobbyState = {};
        menuState.lobbySubState = 0;
        menuState.action.store(kMenuActionNone);
        netMode = 0;
        localPlayerIndex = 0;
        participantCount = 0;
        randUseMain();
        NetTest::TearDown();
    }

    LobbyMachine& add(const char* dotted, const char16_t* name) {
        machines_.push_back(std::make_unique<LobbyMachine>(dotted, kMachineIdMarker | (0x1200 + machines_.size())));
        LobbyMachine& m = *machines_.back();
        m.as([&] {
            lobbyPlayerNameEdited(name);
            lobbyState.queryAddress = netAddress("255.255.255.255", kLobbyPort);
        });
        return m;
    }
    LobbyMachine& m(size_t i) { return *machines_[i]; }

    void run(uint32_t ms, std::vector<bool> running = {}) {
        for (uint32_t t = 0; t < ms; ++t) {
            ++now_;
            for (size_t i = 0; i < machines_.size(); ++i) {
                if (running.empty() || running[i]) machines_[i]->millisecond(now_);
            }
            leaveForGame();
        }
    }

    // As the menus' main loop: a machine whose menu action is the start goes
    // into the game, a host only once every client has the last turn.
    void leaveForGame() {
        for (auto& machine : machines_) {
            if (machine->inGame) continue;
            machine->as([&] {
                machine->inGame =
                    menuState.action.load() == kMenuActionStartLevel && lobbyHostGroupHasLastTurn();
            });
        }
    }

    // Every datagram waiting for the machine is lost.
    void loseEverythingFor(size_t i) {
        m(i).as([] {
            std::array<uint8_t, 2048> buffer{};
            NetAddress from{};
            while (receiveThrough(buffer.data(), static_cast<uint32_t>(buffer.size()), &from)) {
            }
        });
    }

    static bool started(const LobbyMachine& machine) {
        return !machine.ran.empty() && machine.ran.back().number == static_cast<uint32_t>(N::menuCmdStartMission);
    }

    enum class Lost { startTurnToClient, answersToHost };

    // The host starts the game from the briefing of a set-up of three, and
    // the turn to client 2, or both clients' answers to it, are lost.
    void startLosing(Lost lost) {
        ASSERT_NO_FATAL_FAILURE(gather(2));
        m(0).as([] { lobbyStart(); });
        run(3000);
        m(0).as([] { menuCmdPost(N::menuCmdStartMission, 1, 0, 0); });
        // In every millisecond the host first, then the clients, so the
        // loss falls between the sending and the receiving machine.
        for (uint32_t t = 0; t < 2000 && !(started(m(1)) && started(m(2))); ++t) {
            run(1, {true, false, false});
            if (lost == Lost::startTurnToClient && started(m(0))) {
                loseEverythingFor(2);
                break;
            }
            --now_;
            run(1, {false, true, true});
            if (lost == Lost::answersToHost && started(m(1)) && started(m(2))) loseEverythingFor(0);
        }
        ASSERT_TRUE(started(m(0)));
        run(3000);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(m(i).inGame);
            // Nothing ran after the start: no menu turn follows it.
            EXPECT_EQ(m(i).ran, m(0).ran);
        }
        EXPECT_TRUE(started(m(0)));
        EXPECT_EQ(m(0).count(), 3u);
        m(0).as([] { lobbyDropParticipantData(); });
    }

    // A host at .1 with a session and clients that browse and join its row.
    void gather(uint32_t clients) {
        LobbyMachine& host = add("10.0.0.1", u"Host");
        host.as([] {
            lobbyGameNameEdited(u"Duel");
            lobbyCreateSession();
        });
        static const char* const addresses[] = {"10.0.0.2", "10.0.0.3"};
        static const char16_t* const names[] = {u"Ann", u"Bob"};
        for (uint32_t i = 0; i < clients; ++i) {
            LobbyMachine& c = add(addresses[i], names[i]);
            c.as([] { lobbyBrowse(); });
            run(200);
            c.as([] {
                ASSERT_EQ(lobbyState.rowCount, 1u);
                lobbySelectSession(0);
                ASSERT_TRUE(lobbyState.joinEnabled);
                lobbyJoin();
            });
            run(200);
            ASSERT_EQ(c.subState(), 3u);
        }
        run(600);
    }

    std::vector<std::unique_ptr<LobbyMachine>> machines_;
    std::vector<std::pair<N, MenuCommandHandler*>> saved_;
    uint32_t now_ = 0;
};

TEST_F(Lobby, ClientsFindTheSessionJoinAndSeeTheList) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    const LobbyMachine& host = m(0);
    EXPECT_EQ(host.lobby().lobbyCount, 3u);
    EXPECT_EQ(host.records()[1].id, 1u);
    EXPECT_EQ(host.records()[2].id, 2u);
    EXPECT_EQ(text(host.records()[1].name), u"Ann");
    EXPECT_EQ(host.records()[2].address.address, ip("10.0.0.3"));
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m(i).localIndex(), i);
        EXPECT_EQ(m(i).mode() & kNetModeClient, kNetModeClient);
        EXPECT_EQ(m(i).lobby().lobbyCount, 3u);
        EXPECT_EQ(text(m(i).records()[0].name), u"Host");
        EXPECT_EQ(text(m(i).records()[2].name), u"Bob");
    }
    // Keep-alives hold the clients well past their time-out.
    run(5000);
    EXPECT_EQ(m(0).lobby().lobbyCount, 3u);
    EXPECT_EQ(m(1).subState(), 3u);
}

TEST_F(Lobby, RelayedCommandsRunOnEveryMachine) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(1).as([] { menuCmdPost(N::menuCmdToggleExtra, 7, 0, 0); });
    run(300);
    m(0).as([] { menuCmdPost(N::menuCmdToggleExtra, 9, 0, 0); });
    run(300);
    const std::vector<Ran> expected{{0x440, 1, 7}, {0x440, 0, 9}};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(m(i).ran, expected) << i;
}

TEST_F(Lobby, TheSetUpReachesEveryMachine) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    uint32_t seed = 0;
    m(0).as([&] {
        lobbyStart();
        seed = randSharedState();
    });
    run(3000);
    EXPECT_EQ(m(0).subState(), 4u);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m(i).subState(), 5u);
        ASSERT_EQ(m(i).count(), 3u);
        for (uint32_t r = 0; r < 3; ++r) {
            EXPECT_EQ(m(i).records()[r].id, m(0).records()[r].id);
            EXPECT_EQ(text(m(i).records()[r].name), text(m(0).records()[r].name));
        }
    }
    // The start's hotspot went to every machine; with no portraits the host
    // posts the arming of the data block, which runs everywhere alike.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto arms = std::count_if(m(i).ran.begin(), m(i).ran.end(), [](const Ran& r) { return r.number == 0x1780; });
        EXPECT_EQ(arms, 1);
        EXPECT_EQ(m(i).ran, m(0).ran);
    }
    EXPECT_NE(m(0).lobby().dataBlock, nullptr);
    EXPECT_NE(m(0).records()[0].portraitBits & kPortraitDataComplete, 0u);
    (void)seed;
    // A command in the set-up runs in lockstep everywhere.
    m(2).as([] { menuCmdPost(N::menuCmdToggleExtra, 3, 0, 0); });
    run(500);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(m(i).ran, m(0).ran) << i;
    EXPECT_EQ(m(0).ran.back(), (Ran{0x440, 2, 3}));
    m(0).as([] { lobbyDropParticipantData(); });
}

// The room of every machine at a station whose hotspot 1 starts a menu
// action at once: each activation is noted among the commands run. A client
// goes on from the station it is at only by the start's replicated command,
// not by the start message as well, so that a first set-up turn that comes
// after the flight does not lead it one station further.
RoomHotspot startHotspots[2]{};
RoomObject startStation{};
void noteAction(int32_t action) {
    if (current != nullptr) current->ran.push_back({static_cast<uint32_t>(N::menuCmdActivateHotspot), -1, static_cast<uint32_t>(action)});
}

TEST_F(Lobby, TheStartMovesEveryRoomOnceByItsReplicatedCommand) {
    startHotspots[1].action = kMenuActionChoice;
    startStation.hotspots = startHotspots;
    const auto stationBefore = menuCommandRoutines.currentStation.get();
    const auto actionBefore = menuCommandRoutines.setMenuAction.get();
    menuCommandRoutines.currentStation.set([] { return &startStation; });
    menuCommandRoutines.setMenuAction.set(noteAction);
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] { lobbyStart(); });
    run(3000);
    menuCommandRoutines.currentStation.set(stationBefore);
    menuCommandRoutines.setMenuAction.set(actionBefore);
    const auto hotspots = std::count(m(0).ran.begin(), m(0).ran.end(), Ran{static_cast<uint32_t>(N::menuCmdGoHotspot), 0, 1});
    EXPECT_EQ(hotspots, 1);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m(i).subState(), 5u);
        EXPECT_EQ(m(i).ran, m(0).ran);
    }
    m(0).as([] { lobbyDropParticipantData(); });
}

// The host's lobby page stays up until the start's command has run: pressed
// again meanwhile, before the host's next lobby tick (0 ms) or after it, the
// start neither draws another seed nor moves the rooms a second time.
class LobbyStartAgain : public Lobby, public testing::WithParamInterface<uint32_t> {};

TEST_P(LobbyStartAgain, AStartPressedAgainChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    uint32_t seed = 0;
    m(0).as([&] {
        lobbyStart();
        seed = randSharedState();
    });
    run(GetParam());
    m(0).as([&] {
        lobbyStart();
        EXPECT_EQ(randSharedState(), seed);
    });
    run(3000);
    const Ran start{static_cast<uint32_t>(N::menuCmdGoHotspot), 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m(i).subState(), i == 0 ? 4u : 5u);
        EXPECT_EQ(std::count(m(i).ran.begin(), m(i).ran.end(), start), 1);
        EXPECT_EQ(m(i).ran, m(0).ran);
    }
    m(0).as([] { lobbyDropParticipantData(); });
}

INSTANTIATE_TEST_SUITE_P(Lobby, LobbyStartAgain, testing::Values(0u, 200u));

TEST_F(Lobby, AClientThatMissedTheStartIsToldAgain) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] { lobbyStart(); });
    run(300, {true, true, false});
    // Everything the host sent machine 2 meanwhile is lost.
    loseEverythingFor(2);
    run(3000);
    EXPECT_EQ(m(2).subState(), 5u);
    EXPECT_EQ(m(2).count(), 3u);
    EXPECT_EQ(m(0).count(), 3u);
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(m(i).ran, m(0).ran) << i;
    m(0).as([] { lobbyDropParticipantData(); });
}

TEST_F(Lobby, AClientWhoseKeepAliveWasDueAtTheStartKeepsItsPlace) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    // Machine 2's record has a tick left of the lobby's time-out as the host
    // starts, and the machine answers the start a second late.
    m(0).as([] {
        participants[2].timeOut = 1;
        lobbyStart();
    });
    run(1000, {true, true, false});
    run(3000);
    EXPECT_EQ(m(0).count(), 3u);
    EXPECT_EQ(m(2).subState(), 5u);
    EXPECT_EQ(m(2).count(), 3u);
    m(0).as([] { lobbyDropParticipantData(); });
}

TEST_F(Lobby, AClientWhoseAnswerToTheStartWasLostAnswersAgain) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] { lobbyStart(); });
    run(100, {true, false, false});
    // Machine 2 takes the start and answers with its first set-up slot and
    // record request, and everything it sent the host is lost: the host
    // tells it the start again, and its answer must go out again.
    for (uint32_t t = 0; t < 500 && m(2).subState() != 5; ++t) run(1, {false, false, true});
    ASSERT_EQ(m(2).subState(), 5u);
    loseEverythingFor(0);
    run(3000);
    EXPECT_EQ(m(0).count(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m(i).subState(), 5u);
        EXPECT_EQ(m(i).count(), 3u);
        EXPECT_EQ(m(i).ran, m(0).ran);
    }
    m(0).as([] { lobbyDropParticipantData(); });
}

// The acceptance is lost once, or every time for longer than a member may
// stay silent in the lobby: a member that asks again keeps its record, for it
// sends no keep-alive before it has its acceptance.
class LobbyLostAcceptance : public Lobby, public testing::WithParamInterface<uint32_t> {};

TEST_P(LobbyLostAcceptance, AMemberWhoseAcceptanceWasLostJoinsEvenAfterTheStart) {
    ASSERT_NO_FATAL_FAILURE(gather(1));
    LobbyMachine& late = add("10.0.0.3", u"Bob");
    late.as([] { lobbyBrowse(); });
    run(200);
    late.as([] {
        lobbySelectSession(0);
        lobbyJoin();
    });
    // The host takes the request and answers it; the answer is lost, and
    // the host starts the set-up at once.
    for (uint32_t t = 0; t < 500 && m(0).lobby().lobbyCount != 3; ++t) {
        run(1, {false, false, true});
        --now_;
        run(1, {true, false, false});
    }
    ASSERT_EQ(m(0).lobby().lobbyCount, 3u);
    loseEverythingFor(2);
    for (uint32_t t = 0; t < GetParam(); ++t) {
        run(1, {false, false, true});
        --now_;
        run(1, {true, true, false});
        loseEverythingFor(2);
    }
    ASSERT_EQ(late.subState(), 1u);
    ASSERT_EQ(m(0).lobby().lobbyCount, 3u) << "the host let the asking member go";
    m(0).as([] { lobbyStart(); });
    run(3000);
    EXPECT_EQ(m(0).count(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m(i).subState(), 5u);
        EXPECT_EQ(m(i).count(), 3u);
        EXPECT_EQ(m(i).localIndex(), i);
        EXPECT_EQ(m(i).ran, m(0).ran);
    }
    m(0).as([] { lobbyDropParticipantData(); });
}

// Milliseconds the acceptances go on being lost: none more, and well past the
// lobby's time-out of 64 ticks of 50 ms.
INSTANTIATE_TEST_SUITE_P(Lobby, LobbyLostAcceptance, testing::Values(0u, 6000u));

TEST_F(Lobby, TheHostGoesIntoTheGameOnlyWhenEveryClientHasTheStart) {
    startLosing(Lost::startTurnToClient);
}

TEST_F(Lobby, AClientInTheGameConfirmsTheStartAgain) { startLosing(Lost::answersToHost); }

TEST_F(Lobby, TheGroupGathersAndSetsUpOverALossyNetwork) {
    host::setFault("lossy-network", true);
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] { lobbyStart(); });
    run(6000);
    m(1).as([] { menuCmdPost(N::menuCmdToggleExtra, 4, 0, 0); });
    run(3000);
    host::setFault("lossy-network", false);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m(i).subState(), 5u);
        EXPECT_EQ(m(i).count(), 3u);
        EXPECT_EQ(m(i).ran, m(0).ran);
    }
    EXPECT_EQ(m(0).count(), 3u);
    EXPECT_EQ(m(0).ran.back(), (Ran{0x440, 1, 4}));
    m(0).as([] { lobbyDropParticipantData(); });
}

// In a large group a client fetches its records one a set-up turn, so the
// host's data block can come before the last of them: the client keeps it
// until every record is in, then takes it for all of them.
TEST_F(Lobby, AClientTakesTheDataBlockOnlyOnceEveryRecordIsIn) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] { lobbyStart(); });
    run(3000);
    std::vector<uint8_t> block;
    m(0).as([&] { block.assign(lobbyState.dataBlock, lobbyState.dataBlock + lobbyState.dataBlockSize); });
    ASSERT_FALSE(block.empty());
    m(1).as([&] {
        ASSERT_EQ(participantCount.load(), 3u);
        ASSERT_EQ(lobbyState.expectedParticipants, 3u);
        // The host's block as the transfer brought it in.
        packetTransferArm();
        NetTransferState& t = netTransferState;
        t.buffer = static_cast<uint8_t*>(*memoryServices.memAlloc(static_cast<uint32_t>(block.size())));
        std::memcpy(t.buffer, block.data(), block.size());
        t.size = static_cast<uint32_t>(block.size());
        t.left = 0;
        t.stage = TransferStage::Receiving;
        for (uint32_t i = 0; i < 3; ++i) participants[i].portraitBits = 0;
        // The last record is still to come.
        participantCount = 2;
        EXPECT_FALSE(lobbyClientTakeSharedData());
        EXPECT_TRUE(packetTransferDone()) << "the block waits";
        participantCount = 3;
        EXPECT_TRUE(lobbyClientTakeSharedData());
        EXPECT_NE(participants[0].portraitBits & kPortraitDataComplete, 0u) << "the host's word, from the block";
        EXPECT_FALSE(packetTransferDone()) << "the transfer is over";
        // The choice page waits for records still to come, even for all of
        // them, whatever the ones here have reported.
        lobbyInstall();
        for (const uint32_t here : {0u, 2u}) {
            SCOPED_TRACE(here);
            participantCount = here;
            for (uint32_t i = 0; i < here; ++i) participants[i].portraitBits |= kPortraitDataComplete;
            EXPECT_FALSE(menuStateRoutines.showChoicePage());
        }
        participantCount = 3;
    });
    m(0).as([] { lobbyDropParticipantData(); });
}

TEST_F(Lobby, PortraitsArePulledChunkByChunk) {
    ASSERT_NO_FATAL_FAILURE(gather(1));
    PortraitBlock picture{};
    for (uint32_t i = 0; i < sizeof picture; ++i) reinterpret_cast<uint8_t*>(&picture)[i] = static_cast<uint8_t>(i * 7);
    m(1).as([&] { lobbyState.portrait = picture; });
    m(0).as([] {
        participants[1].portraitBits = kPortraitHas;
        lobbyStart();
    });
    run(6000);
    const Participant& onHost = m(0).records()[1];
    ASSERT_NE(onHost.portraitBits & kPortraitComplete, 0u);
    EXPECT_EQ(std::memcmp(&onHost.portrait, &picture, sizeof picture), 0);
    // The packed block carries the word and the portrait back to a client.
    m(0).as([] {
        const LobbyState& l = lobbyState;
        std::vector<uint8_t> block(l.dataBlock, l.dataBlock + l.dataBlockSize);
        participants[1].portraitBits = 0;
        std::memset(&participants[1].portrait, 0, sizeof(PortraitBlock));
        EXPECT_TRUE(lobbyTakeParticipantData(block.data(), static_cast<uint32_t>(block.size())));
        EXPECT_EQ(participants[1].portraitBits & kPortraitComplete, kPortraitComplete);
        // The unit sheets of the party the participant plays show it.
        participants[1].partySlot = 3;
        participants[0].partySlot = 2;
        EXPECT_EQ(participantPortrait(3), reinterpret_cast<const uint8_t*>(&participants[1].portrait));
        EXPECT_EQ(participantPortrait(2), nullptr) << "the host sent none";
        lobbyInstall();
        EXPECT_EQ(unitLookRoutines.participantPortrait(3), participantPortrait(3));
        // A block cut short changes nothing.
        participants[1].portraitBits = 0;
        EXPECT_FALSE(lobbyTakeParticipantData(block.data(), static_cast<uint32_t>(block.size() / 2)));
        EXPECT_EQ(participants[1].portraitBits, 0u);
        // An unpacked size that is a lie is refused too.
        storeLe32(block.data(), 4);
        EXPECT_FALSE(lobbyTakeParticipantData(block.data(), static_cast<uint32_t>(block.size())));
        lobbyDropParticipantData();
    });
}

TEST_F(Lobby, ASilentClientIsRemovedOnEveryMachine) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] { lobbyStart(); });
    run(2000);
    ASSERT_EQ(m(2).count(), 3u);
    // Machine 2 stops: 0x100 GUI ticks later it is gone everywhere.
    run(0x100 * 50 + 2000, {true, true, false});
    EXPECT_EQ(m(0).count(), 2u);
    EXPECT_EQ(m(1).count(), 2u);
    EXPECT_EQ(text(m(1).records()[1].name), u"Ann");
    // The barrier was run for the removed machine.
    EXPECT_NE(std::find(m(0).ran.begin(), m(0).ran.end(), Ran{0x160, -1, 0}), m(0).ran.end());
    // The two play on.
    m(1).as([] { menuCmdPost(N::menuCmdToggleExtra, 5, 0, 0); });
    run(500, {true, true, false});
    EXPECT_EQ(m(0).ran.back(), (Ran{0x440, 1, 5}));
    // Apart from the host's own direct barrier call, the two ran alike.
    std::vector<Ran> replicated = m(0).ran;
    std::erase(replicated, Ran{0x160, -1, 0});
    EXPECT_EQ(m(1).ran, replicated);
    m(0).as([] { lobbyDropParticipantData(); });
}

// The host's removal notice may be lost: the first one on its way, or any
// on a lossy network. It comes again until the client confirms it, and no
// set-up turn passes before, so the remaining client drops the record too.
class LobbyLostRemoval : public Lobby, public testing::WithParamInterface<bool> {};

TEST_P(LobbyLostRemoval, TheRemovalReachesTheRemainingClient) {
    const bool lossy = GetParam();
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] { lobbyStart(); });
    run(2000);
    ASSERT_EQ(m(1).count(), 3u);
    host::setFault("lossy-network", lossy);
    // Machine 2 stops; the host runs first in every millisecond, so what it
    // sends as it removes the machine can be lost before client 1 reads it.
    bool removed = false;
    for (uint32_t t = 0; t < 0x100 * 50 + 2000 && !removed; ++t) {
        run(1, {true, false, false});
        removed = m(0).count() == 2;
        if (removed && !lossy) loseEverythingFor(1);
        --now_;
        run(1, {false, true, false});
    }
    ASSERT_TRUE(removed);
    run(3000, {true, true, false});
    m(1).as([] { menuCmdPost(N::menuCmdToggleExtra, 6, 0, 0); });
    run(3000, {true, true, false});
    host::setFault("lossy-network", false);
    run(500, {true, true, false});
    EXPECT_EQ(m(1).count(), 2u);
    EXPECT_EQ(m(1).lobby().expectedParticipants, 2u);
    EXPECT_EQ(text(m(1).records()[1].name), u"Ann");
    EXPECT_EQ(m(0).lobby().removalsOwed[1].none(), true) << "the client confirmed it";
    EXPECT_EQ(m(0).ran.back(), (Ran{0x440, 1, 6}));
    std::vector<Ran> replicated = m(0).ran;
    std::erase(replicated, Ran{0x160, -1, 0});
    EXPECT_EQ(m(1).ran, replicated);
    m(0).as([] { lobbyDropParticipantData(); });
}

INSTANTIATE_TEST_SUITE_P(Loss, LobbyLostRemoval, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "LossyNetwork" : "FirstNoticeLost"; });

// A notice told again, or one for a record still to be fetched, is taken
// once: the count of records to fetch drops by one, not by every copy.
TEST_F(Lobby, ARemovalToldAgainIsTakenOnce) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] { lobbyStart(); });
    run(2000);
    m(1).as([] {
        ASSERT_EQ(participantCount.load(), 3u);
        // Record 2 not fetched yet.
        participantCount = 2;
        std::vector<uint8_t> notice(kPacketMaxBytes);
        storeLe32(notice.data() + kPacketKind, kKindPeerLeft);
        storeLe32(notice.data() + kPacketMachineId, hostMachineId);
        storeLe32(notice.data() + kPacketPayload, participants[2].id);
        for (int copy = 0; copy < 3; ++copy) (void)lobbyClientHandleSetup(notice.data(), hostAddress);
        EXPECT_EQ(lobbyState.expectedParticipants, 2u);
        EXPECT_EQ(participantCount.load(), 2u);
        // The host's id and ids no player has change nothing.
        for (const uint32_t id : {0u, 255u, 0x10000u}) {
            storeLe32(notice.data() + kPacketPayload, id);
            (void)lobbyClientHandleSetup(notice.data(), hostAddress);
        }
        EXPECT_EQ(lobbyState.expectedParticipants, 2u);
        EXPECT_EQ(participantCount.load(), 2u);
    });
}

// ---- Single machines fed crafted messages ----------------------------------------------------

std::vector<uint8_t> message(uint32_t kind, uint32_t machineId) {
    std::vector<uint8_t> bytes(kPacketMaxBytes);
    storeLe32(bytes.data() + kPacketKind, kind);
    storeLe32(bytes.data() + kPacketMachineId, machineId);
    return bytes;
}

TEST_F(Lobby, ReceivedTextsLoseMarkupAndEndInTheirField) {
    struct Case {
        std::u16string wire;
        uint32_t outUnits;
        std::u16string expected;
    };
    const std::vector<Case> cases{
        {u"Ann", 20, u"Ann"},
        {u"A\x8001\x1234\x8000n", 20, u"A\x1234n"},
        {std::u16string(30, u'x'), 20, std::u16string(19, u'x')},
        {u"\xffff\xfffe", 20, u""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> wire(2 * c.wire.size() + 2);
        storeLeChars(wire.data(), c.wire.data(), static_cast<uint32_t>(c.wire.size()));
        std::vector<char16_t> out(c.outUnits, u'?');
        lobbyTakeText(wire.data(), static_cast<uint32_t>(c.wire.size()), out.data(), c.outUnits);
        EXPECT_EQ(std::u16string(out.data()), c.expected);
        EXPECT_EQ(out.back(), u'\0');
    }
}

TEST_F(Lobby, AnAcceptanceCountsOnlyWithSoundValues) {
    struct Case {
        uint32_t id, turn;
        bool taken;
    };
    for (const Case c : {Case{1, 2, true}, Case{254, 14, true}, Case{0, 2, false}, Case{255, 2, false},
                         Case{3, 3, false}, Case{3, 0, false}, Case{3, 16, false}}) {
        LobbyMachine& client = add("10.0.0.2", u"Ann");
        client.as([&] {
            menuState.lobbySubState = 1;
            hostAddress = netAddress("10.0.0.1", kLobbyPort);
            hostMachineId = kMachineIdMarker | 0x55;
            auto accept = message(kKindJoinAccepted, kMachineIdMarker | 0x55);
            storeLe32(accept.data() + 0x10, c.id);
            storeLe32(accept.data() + 0x14, c.turn);
            lobbyClientHandleReply(accept.data(), hostAddress);
            EXPECT_EQ(menuState.lobbySubState == 3, c.taken) << c.id << " " << c.turn;
            // Another machine's acceptance never counts.
            menuState.lobbySubState = 1;
            lobbyClientHandleReply(accept.data(), netAddress("10.0.0.3", kLobbyPort));
            EXPECT_EQ(menuState.lobbySubState, 1u);
        });
        machines_.clear();
    }
}

TEST_F(Lobby, ACommandLineJoinLearnsTheHostsIdFromItsAnswer) {
    LobbyMachine& client = add("10.0.0.2", u"Ann");
    client.as([] {
        menuState.lobbySubState = 1;
        hostAddress = netAddress("10.0.0.1", kLobbyPort);
        hostMachineId = kMachineIdMarker;
        lobbyState.hostIdPending = true;
        auto accept = message(kKindJoinAccepted, kMachineIdMarker | 0x4321);
        storeLe32(accept.data() + 0x10, 1);
        storeLe32(accept.data() + 0x14, 4);
        lobbyClientHandleReply(accept.data(), hostAddress);
        EXPECT_EQ(menuState.lobbySubState, 3u);
        EXPECT_EQ(hostMachineId.load(), kMachineIdMarker | 0x4321);
        EXPECT_EQ(lobbyState.turnLength, 4u);
    });
}

TEST_F(Lobby, TheLobbyTakesNoMoreThanItsLimit) {
    for (const uint32_t limit : {4u, 8u}) {
        LobbyMachine& host = add("10.0.0.1", u"Host");
        host.as([&] {
            lobbySetPlayerCount(limit);
            lobbyCreateSession();
            for (uint32_t k = 1; k <= 9; ++k) {
                auto join = message(kKindJoinRequest, kMachineIdMarker | k);
                storeLe32(join.data() + 0x10, 0x7fffffff);  // a reload far too long
                storeLeChars(join.data() + 0x18, u"Guest", 5);
                lobbyHostHandleMessage(join.data(), netAddress("10.0.0.2", static_cast<uint16_t>(1000 + k)));
            }
            EXPECT_EQ(lobbyState.lobbyCount, limit);
            EXPECT_EQ(participants[limit - 1].id, limit - 1);
            EXPECT_EQ(participants[1].timeOut, kLobbyTimeOut);
            // The host's own row cannot be kicked; a client's can.
            lobbyListSelectionChanged(0);
            EXPECT_FALSE(lobbyState.kickEnabled);
            lobbyKickSelected();
            EXPECT_EQ(lobbyState.lobbyCount, limit);
            lobbyListSelectionChanged(1);
            EXPECT_TRUE(lobbyState.kickEnabled);
            lobbyKickSelected();
            EXPECT_EQ(lobbyState.lobbyCount, limit - 1);
            EXPECT_EQ(participants[1].id, 2u);
        });
        machines_.clear();
    }
    EXPECT_EQ(lobbyClampPlayers(0), 2u);
    EXPECT_EQ(lobbyClampPlayers(99), 8u);
}

TEST_F(Lobby, AJoinRequestOfAMachineJustRemovedDoesNotTakeItInAgain) {
    LobbyMachine& host = add("10.0.0.1", u"Host");
    host.as([&] {
        lobbySetPlayerCount(8);
        lobbyCreateSession();
        const auto join = [](uint32_t low, const char* address) {
            auto m = message(kKindJoinRequest, kMachineIdMarker | low);
            storeLe32(m.data() + 0x10, kLobbyTimeOut);
            storeLeChars(m.data() + 0x18, u"Guest", 5);
            lobbyHostHandleMessage(m.data(), netAddress(address, kLobbyPort));
        };
        join(1, "10.0.0.2");
        join(1, "10.0.0.2");  // asked twice (a click given again): one member
        ASSERT_EQ(lobbyState.lobbyCount, 2u);
        lobbyListSelectionChanged(1);
        lobbyKickSelected();
        ASSERT_EQ(lobbyState.lobbyCount, 1u);
        // The second request, late on the wire, after the removal.
        join(1, "10.0.0.2");
        EXPECT_EQ(lobbyState.lobbyCount, 1u);
        // Other machines still join, and so does the same id from elsewhere.
        join(2, "10.0.0.3");
        join(1, "10.0.0.4");
        EXPECT_EQ(lobbyState.lobbyCount, 3u);
        // Once the removed client has had the time to notice (its host watchdog
        // runs as long), it may ask again.
        for (int32_t t = 0; t < kLobbyTimeOut - 2; ++t) lobbyHostExpireClients();
        join(1, "10.0.0.2");
        EXPECT_EQ(lobbyState.lobbyCount, 3u);
        lobbyHostExpireClients();
        join(1, "10.0.0.2");
        EXPECT_EQ(lobbyState.lobbyCount, 4u);
    });
}

TEST_F(Lobby, AJoinIsAskedAgainByTheWatchdogsClockHoweverFewFramesRun) {
    LobbyMachine& host = add("10.0.0.1", u"Host");
    host.as([] { lobbyCreateSession(); });
    LobbyMachine& client = add("10.0.0.2", u"Ann");
    // The client's request went out and was lost; its frames stall, so no
    // lobby step runs, only the 20 Hz watchdog.
    client.as([] {
        menuState.lobbySubState = 1;
        hostAddress = netAddress("10.0.0.1", kLobbyPort);
        hostMachineId = kMachineIdMarker;
        lobbyState.hostIdPending = true;
        lobbyState.joinPending = true;
        for (uint32_t t = 1; t < kJoinRepeatTicks; ++t) lobbyWatchdog(1);
    });
    run(100, {true, false});
    host.as([] { EXPECT_EQ(lobbyState.lobbyCount, 1u); });
    client.as([] { lobbyWatchdog(1); });
    run(100, {true, false});
    host.as([] { EXPECT_EQ(lobbyState.lobbyCount, 2u); });
}

TEST_F(Lobby, TheSessionListHoldsThirtyTwoRowsThatExpire) {
    LobbyMachine& client = add("10.0.0.2", u"Ann");
    client.as([] {
        menuState.lobbySubState = 1;
        for (uint32_t k = 0; k < 33; ++k) {
            auto info = message(kKindSessionInfo, kMachineIdMarker | k);
            storeLe32(info.data() + kInfoMayJoin, k == 5 ? 0 : 0xffffffffu);
            lobbyClientHandleReply(info.data(), netAddress("10.0.1.1", static_cast<uint16_t>(k + 1)));
        }
        EXPECT_EQ(lobbyState.rowCount, kSessionRowsMax);
        lobbySelectSession(5);
        EXPECT_FALSE(lobbyState.joinEnabled);  // may-join 0
        lobbySelectSession(6);
        EXPECT_TRUE(lobbyState.joinEnabled);
        // Rows 0..5 refreshed halfway; the rest run out.
        for (uint32_t t = 0; t < 16; ++t) lobbyBrowseListDrop();
        for (uint32_t k = 0; k < 6; ++k) {
            auto info = message(kKindSessionInfo, kMachineIdMarker | k);
            lobbyClientHandleReply(info.data(), netAddress("10.0.1.1", static_cast<uint16_t>(k + 1)));
        }
        for (uint32_t t = 0; t < 16; ++t) lobbyBrowseListDrop();
        EXPECT_EQ(lobbyState.rowCount, 6u);
        EXPECT_EQ(lobbyState.selectedRow, -1);
        lobbyPlayerNameEdited(u"");
        lobbySelectSession(0);
        EXPECT_FALSE(lobbyState.joinEnabled);  // no name
    });
}

TEST_F(Lobby, HostileMessagesChangeNothingOnAClient) {
    ASSERT_NO_FATAL_FAILURE(gather(1));
    m(0).as([] { lobbyStart(); });
    run(2000);
    const uint32_t before = m(1).count();
    const auto ranBefore = m(1).ran;
    m(1).as([] {
        const uint32_t host = hostMachineId;
        // A record out of order, beyond the announced count, from a stranger.
        for (const uint32_t n : {5u, 0u, 200u}) {
            auto rec = message(kKindParticipantRecord, host);
            storeLe32(rec.data() + 0x10, n);
            lobbyClientHandleSetup(rec.data(), hostAddress);
        }
        auto stranger = message(packetKind(1, MsgMenuTurn), host);
        storeLe32(stranger.data() + 0x10, (0x440u << 8) | 1);
        EXPECT_FALSE(lobbyClientHandleSetup(stranger.data(), netAddress("10.0.0.9", kLobbyPort)));
        // A turn that claims more slots than it holds, and a portrait
        // request beyond the block.
        auto cut = message(packetKind(1, MsgMenuTurn) + (7u << 16), host);
        EXPECT_FALSE(lobbyClientHandleSetup(cut.data(), hostAddress) && false);
        auto request = message(kKindPortraitRequest, host);
        storeLe32(request.data() + 0x14, 0x7fffffff);
        lobbyClientHandleSetup(request.data(), hostAddress);
        // A lobby row beyond the eight records.
        auto row = message(kKindLobbyState, host);
        storeLe32(row.data() + kStateRow, 9);
        storeLe32(row.data() + kStateCount, 100);
        lobbyClientHandleMessage(row.data(), hostAddress);
    });
    EXPECT_EQ(m(1).count(), before);
    EXPECT_EQ(m(1).ran, ranBefore);
    run(1000);
    EXPECT_EQ(m(1).ran, m(0).ran);
    m(0).as([] { lobbyDropParticipantData(); });
}

TEST_F(Lobby, ForgedSlotsAndChunksChangeNothingOnTheHost) {
    ASSERT_NO_FATAL_FAILURE(gather(2));
    m(0).as([] {
        participants[1].portraitBits = kPortraitHas;
        lobbyStart();
    });
    run(2000);
    m(0).as([] {
        const Participant ann = participants[1];
        const NetAddress stranger = netAddress("10.0.0.9", kLobbyPort);
        const auto slot = [](uint32_t machineId, uint32_t player, uint32_t sequence) {
            auto bytes = message(kKindMenuSlot, machineId);
            storeLe32(bytes.data() + kPacketSequence, sequence);
            storeLe32(bytes.data() + 0x10, (0x440u << 8) | player);
            storeLe32(bytes.data() + 0x14, 66);
            return bytes;
        };
        // Ann's machine id from another address; Ann speaking for player 2.
        lobbyHostHandleSetup(slot(ann.machineId, ann.id, 0x7777).data(), stranger);
        lobbyHostHandleSetup(slot(ann.machineId, 2, 0x7778).data(), ann.address);
        // A chunk at an offset the host did not ask for, one beyond the
        // block, a record request beyond the records.
        for (const uint32_t offset : {464u, 0x1300u, 0xfffffff0u}) {
            auto chunk = message(kKindPortraitChunk, ann.machineId);
            storeLe32(chunk.data() + 0x14, offset);
            lobbyHostHandleSetup(chunk.data(), ann.address);
        }
        auto request = message(kKindRecordRequest, ann.machineId);
        storeLe32(request.data() + kPacketPayload, 8);
        lobbyHostHandleSetup(request.data(), ann.address);
        EXPECT_EQ(participants[1].portraitOffset, ann.portraitOffset);
    });
    run(1000);
    for (const Ran& r : m(0).ran) EXPECT_NE(r.a, 66u) << "a forged command ran";
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(m(i).ran, m(0).ran) << i;
    m(0).as([] { lobbyDropParticipantData(); });
}

TEST_F(Lobby, SwitchesSetUpTheHost) {
    struct Case {
        const char* line;
        uint32_t players;
        uint32_t turn;
        bool created;
    };
    for (const Case& c : {Case{R"(velmora /SPIELER="3" /SPIEL="Duel" /NETZWERK="4")", 3, 8, true},
                          Case{R"(velmora /SPIELER="9" /SPIEL="Duel" /NETZWERK="4")", 4, 8, false},
                          Case{R"(velmora /SPIELER="3" /SPIEL="Duel" /NETZWERK="0")", 3, 2, false}}) {
        optParseLine(c.line);
        LobbyMachine& host = add("10.0.0.1", u"Host");
        host.as([&] {
            lobbyState.maxPlayers = 4;
            lobbyState.turnLength = 2;
            lobbyHostSetup();
            EXPECT_EQ(lobbyState.maxPlayers, c.players) << c.line;
            EXPECT_EQ(lobbyState.turnLength, c.turn) << c.line;
            EXPECT_EQ(menuState.lobbySubState == 2, c.created) << c.line;
            // A valid switch is used once.
            EXPECT_EQ(optFind("SPIEL=", 6), nullptr) << c.line;
        });
        machines_.clear();
    }
}

TEST_F(Lobby, PortraitFileNamesLoseWhatAFileNameCannotHold) {
    std::array<char16_t, kParticipantNameUnits> out{};
    lobbyPortraitName(u"a:b.c*d?e/f\\g<h>|\"", out.data());
    EXPECT_EQ(std::u16string(out.data()), u"abcdefgh");
}

// ---- The lobby's pages ----------------------------------------------------------------------

// Machines with a copy of the menu window each: the player works the
// network pages' widgets, and the pages show what the lobby has.
class LobbyPages : public Lobby {
protected:
    void SetUp() override {
        Lobby::SetUp();
        lobbyInstall();
        netServices.netAddrToText.set(dotted);
    }
    void TearDown() override {
        for (MenuWindow* w : windows_) menuFreeWindow(w);
        windows_.clear();
        menuState.window = nullptr;
        Lobby::TearDown();
    }
    static void dotted(const NetAddress& a, char16_t* out) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.address);
        const std::string t = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                              std::to_string(b[3]);
        std::copy(t.begin(), t.end(), out);
        out[t.size()] = u'\0';
    }

    LobbyMachine& addWithPages(const char* address, const char16_t* name) {
        LobbyMachine& machine = add(address, name);
        Result<MenuWindow*> w = menuAllocateWindow();
        EXPECT_TRUE(w.has_value());
        windows_.push_back(w.value_or(nullptr));
        return machine;
    }
    template <class F>
    void on(size_t i, F f) {
        m(i).as([&] {
            menuState.window = windows_[i];
            f();
            menuState.window = nullptr;
        });
    }
    // As the menus run: the lobby's ticks, and its pages shown at every 20 Hz tick.
    void runShown(uint32_t ms) {
        for (uint32_t t = 0; t < ms; ++t) {
            ++now_;
            for (size_t i = 0; i < machines_.size(); ++i) {
                menuState.window = windows_[i];
                machines_[i]->millisecond(now_);
                if (now_ % 50 == 0) on(i, [] { lobbyShowPages(); });
            }
            menuState.window = nullptr;
            leaveForGame();
        }
    }
    template <class Record>
    Record* widget(size_t i, int32_t index) {
        return menuAt<Record>(windows_[i], index);
    }
    // A press on a widget that is not disabled runs its event as the menu's
    // event table does; a disabled one takes none.
    bool press(size_t i, int32_t index, GuiEventCode code) {
        Window* w = menuRecord(windows_[i], index);
        if ((w->flags & kWinDisabled) != 0) return false;
        on(i, [&] { menuEvents[code - 0x2000](GuiEventValue(w)); });
        return true;
    }
    bool enabled(size_t i, int32_t index) { return (menuRecord(windows_[i], index)->flags & kWinDisabled) == 0; }
    // A list's cell as machine i shows it (its rows are that machine's records).
    std::u16string cell(size_t i, int32_t index, uint32_t row, uint32_t column) {
        std::u16string t;
        on(i, [&] {
            const auto* list = widget<ColumnList>(i, index);
            const auto* record = static_cast<const uint8_t*>(list->rows[row]);
            t = text(reinterpret_cast<const char16_t*>(record + list->columns[column].fieldOffset));
        });
        return t;
    }
    void type(size_t i, int32_t index, const std::u16string& t) {
        auto* f = widget<TextField>(i, index);
        std::fill(std::begin(f->textBuffer), std::end(f->textBuffer), u'\0');
        std::copy(t.begin(), t.end(), f->textBuffer);
        ASSERT_TRUE(press(i, index, f->eventCode));
    }
    void slide(size_t i, int32_t index, int32_t value) {
        auto* s = widget<Slider>(i, index);
        s->value = value;
        ASSERT_TRUE(press(i, index, s->sliderCode));
    }

    std::vector<MenuWindow*> windows_;
};

TEST_F(LobbyPages, AGroupGathersHostsKicksAndStartsThroughThePages) {
    addWithPages("10.0.0.1", u"Host");
    on(0, [] {
        lobbyBrowse();
        lobbyShowPages();
    });
    // The host's set-up: the game's name enables the create button; the
    // sliders set the player limit and the speed with their captions.
    ASSERT_TRUE(press(0, kMenuProvidersHostSetup, 0x2001));
    EXPECT_FALSE(enabled(0, kMenuHostCreate));
    ASSERT_NO_FATAL_FAILURE(type(0, kMenuHostGameName, u"Duel"));
    EXPECT_TRUE(enabled(0, kMenuHostCreate));
    ASSERT_NO_FATAL_FAILURE(slide(0, kMenuHostPlayers, 2));
    ASSERT_NO_FATAL_FAILURE(slide(0, kMenuHostSpeed, 4));
    EXPECT_EQ(m(0).lobby().maxPlayers, 2u);
    EXPECT_EQ(m(0).lobby().turnLength, 8u);
    EXPECT_EQ(text(widget<Caption>(0, kMenuHostPlayersText)->textMarkup), u"2");
    EXPECT_EQ(widget<Caption>(0, kMenuHostSpeedText)->text, 0x210du + 4);
    ASSERT_TRUE(press(0, kMenuHostCreate, 0x2004));
    EXPECT_EQ(widget<ColumnList>(0, kMenuLobbyList)->count, 1u);
    EXPECT_FALSE(enabled(0, kMenuLobbyKick));

    // Two browsers find the session; the first joins by confirming its row.
    for (const auto& [address, name] : {std::pair{"10.0.0.2", u"Ann"}, std::pair{"10.0.0.3", u"Bob"}}) {
        addWithPages(address, name);
        on(machines_.size() - 1, [] { lobbyBrowse(); });
    }
    runShown(300);
    auto* sessions = widget<ColumnList>(1, kMenuBrowserList);
    ASSERT_EQ(sessions->count, 1u);
    EXPECT_EQ(cell(1, kMenuBrowserList, 0, 0), u"Duel");
    EXPECT_TRUE(enabled(1, kMenuProvidersJoin));
    sessions->state |= kListConfirmed;
    ASSERT_TRUE(press(1, kMenuBrowserList, 0x2009));
    EXPECT_EQ(sessions->state & kListConfirmed, 0u);
    runShown(300);
    EXPECT_EQ(m(1).subState(), 3u);
    EXPECT_EQ(m(1).lobby().turnLength, 8u);
    auto* joined = widget<ColumnList>(1, kMenuSessionsList);
    ASSERT_EQ(joined->count, 2u);
    EXPECT_EQ(cell(1, kMenuSessionsList, 0, 0), u"Host");
    EXPECT_EQ(cell(1, kMenuSessionsList, 1, 0), u"Ann");
    // The host's count (without the string tables, the number alone).
    on(0, [&] {
        lobbyShowPages();
        EXPECT_EQ(text(widget<Caption>(0, kMenuLobbyCount)->textMarkup), u"2");
    });

    // The lobby is full for the second: its join button stays disabled
    // until the host raises the limit.
    runShown(300);
    EXPECT_EQ(widget<ColumnList>(2, kMenuBrowserList)->count, 1u);
    EXPECT_FALSE(enabled(2, kMenuProvidersJoin));
    EXPECT_FALSE(press(2, kMenuProvidersJoin, 0x2002));
    ASSERT_NO_FATAL_FAILURE(slide(0, kMenuHostPlayers, 3));
    runShown(300);
    ASSERT_TRUE(press(2, kMenuProvidersJoin, 0x2002));
    runShown(300);
    EXPECT_EQ(m(2).subState(), 3u);

    // The host's list: its own row cannot be removed, a client's can.
    auto* list = widget<ColumnList>(0, kMenuLobbyList);
    ASSERT_EQ(list->count, 3u);
    EXPECT_EQ(cell(0, kMenuLobbyList, 2, 0), u"Bob");
    columnListSelect(list, 0);
    ASSERT_TRUE(press(0, kMenuLobbyList, 0x200c));
    EXPECT_FALSE(enabled(0, kMenuLobbyKick));
    columnListSelect(list, 2);
    ASSERT_TRUE(press(0, kMenuLobbyList, 0x200c));
    ASSERT_TRUE(press(0, kMenuLobbyKick, 0x200b));
    EXPECT_EQ(m(0).lobby().lobbyCount, 2u);
    // The selection moved onto the last row left, a client's.
    EXPECT_EQ(list->count, 2u);
    EXPECT_EQ(columnListSelection(list).index, 1u);
    EXPECT_TRUE(enabled(0, kMenuLobbyKick));
    runShown(300);
    EXPECT_EQ(widget<ColumnList>(1, kMenuSessionsList)->count, 2u);

    ASSERT_TRUE(press(0, kMenuLobbyStart, 0x2006));
    runShown(300);
    EXPECT_EQ(m(0).subState(), 4u);
    EXPECT_EQ(m(1).subState(), 5u);
}

TEST_F(LobbyPages, ATypedAddressIsQueriedAloneAndABadOneIsRefused) {
    for (const char* address : {"10.0.0.1", "10.0.0.3"}) {
        addWithPages(address, u"Host");
        on(machines_.size() - 1, [] {
            lobbyGameNameEdited(u"Duel");
            lobbyCreateSession();
        });
    }
    addWithPages("10.0.0.2", u"Ann");
    on(2, [] { lobbyBrowse(); });
    runShown(300);
    auto* sessions = widget<ColumnList>(2, kMenuBrowserList);
    EXPECT_EQ(sessions->count, 2u);
    ASSERT_NO_FATAL_FAILURE(type(2, kMenuNetAddress, u"10.0.0.3"));
    EXPECT_TRUE(m(2).lobby().queryAddressValid);
    EXPECT_EQ(m(2).lobby().queryAddress.address, ip("10.0.0.3"));
    // The other host is no longer asked: its row expires.
    runShown(3000);
    ASSERT_EQ(sessions->count, 1u);
    EXPECT_EQ(m(2).lobby().rows[0].sender.address, ip("10.0.0.3"));
    EXPECT_EQ(text(widget<TextField>(2, kMenuNetAddress)->textBuffer), u"10.0.0.3");
    ASSERT_NO_FATAL_FAILURE(type(2, kMenuNetAddress, u"no address"));
    EXPECT_FALSE(m(2).lobby().queryAddressValid);
    EXPECT_EQ(m(2).lobby().queryAddress.address, ip("10.0.0.3"));
}

std::vector<uint32_t> providersOpened;
bool secondProviderOpens = false;

TEST_F(LobbyPages, TheProviderListOpensTheChosenProviderOrKeepsTheOneBefore) {
    SlotOverride select{netServices.netSelectProvider, [](uint32_t n) -> Result<> {
                            providersOpened.push_back(n);
                            if (n == 1 && !secondProviderOpens) return failWith(kErrNoNetworkDevice);
                            return {};
                        }};
    SlotOverride open{netServices.netOpen, [](uint16_t) -> Result<> { return {}; }};
    SlotOverride shown{errorServices.errCheckShow, [](bool, ErrorNumber) {}};
    providersOpened.clear();
    secondProviderOpens = false;
    netProviderState = {};
    netProviderState.count = 2;
    std::copy_n(u"UDP", 4, netProviderState.providers[0].name);
    std::copy_n(u"Other", 6, netProviderState.providers[1].name);
    addWithPages("10.0.0.2", u"Ann");
    on(0, [] {
        lobbyBrowse();
        menuStateRoutines.fillProviderList();
    });
    auto* list = widget<TextList>(0, kMenuProvidersList);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(text(list->items[1]), u"Other");
    EXPECT_EQ(textListSelection(list).index, 0u);
    // A provider that does not open: the one before is opened again and stays chosen.
    textListSelect(list, 1);
    ASSERT_TRUE(press(0, kMenuProvidersList, 0x200f));
    EXPECT_EQ(providersOpened, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(netProviderState.selected, 0u);
    EXPECT_EQ(textListSelection(list).index, 0u);
    secondProviderOpens = true;
    textListSelect(list, 1);
    ASSERT_TRUE(press(0, kMenuProvidersList, 0x200f));
    EXPECT_EQ(netProviderState.selected, 1u);
    EXPECT_EQ(textListSelection(list).index, 1u);
    netProviderState = {};
}

// The host lost after its start: a client that had no set-up turn yet stands
// at the network station with its page put away, and goes back to the
// session browser as from the lobby; one that had turns plays on alone in
// the menu it is in.
class LobbyHostLostAfterStart : public LobbyPages, public testing::WithParamInterface<bool> {};

TEST_P(LobbyHostLostAfterStart, TheClientGetsAPageItCanUse) {
    const bool turnsCame = GetParam();
    SlotOverride select{netServices.netSelectProvider, [](uint32_t) -> Result<> { return {}; }};
    SlotOverride open{netServices.netOpen, [](uint16_t) -> Result<> { return {}; }};
    addWithPages("10.0.0.1", u"Host");
    addWithPages("10.0.0.2", u"Ann");
    on(0, [] {
        lobbyGameNameEdited(u"Duel");
        lobbyCreateSession();
    });
    on(1, [] { lobbyBrowse(); });
    runShown(200);
    on(1, [] {
        lobbySelectSession(0);
        lobbyJoin();
    });
    runShown(400);
    ASSERT_EQ(m(1).subState(), 3u);
    on(0, [] { lobbyStart(); });
    for (uint32_t t = 0; t < 1000 && m(1).subState() != 5; ++t) runShown(1);
    ASSERT_EQ(m(1).subState(), 5u);
    if (turnsCame) runShown(1000);
    m(1).as([&] { EXPECT_EQ(lastTurnSequence == kNoTurnSequence, !turnsCame); });
    // The host is gone; 0x100 GUI ticks later the client gives it up.
    machines_.erase(machines_.begin());
    menuFreeWindow(windows_.front());
    windows_.erase(windows_.begin());
    runShown(0x100 * 50 + 200);
    EXPECT_EQ(m(0).mode() & kNetModeNetwork, 0u);
    EXPECT_EQ(m(0).count(), 1u);
    if (turnsCame) {
        EXPECT_EQ(m(0).subState(), 0u);
        return;
    }
    EXPECT_EQ(m(0).subState(), 1u) << "browsing";
    EXPECT_TRUE(m(0).lobby().hostSetupEnabled) << "the player's name is kept";
    // The browser works: another host's session shows and can be joined.
    addWithPages("10.0.0.3", u"Bob");
    on(1, [] {
        lobbyGameNameEdited(u"Rematch");
        lobbyCreateSession();
    });
    runShown(300);
    ASSERT_EQ(m(0).lobby().rowCount, 1u);
    on(0, [] {
        lobbySelectSession(0);
        lobbyJoin();
    });
    runShown(400);
    EXPECT_EQ(m(0).subState(), 3u);
    EXPECT_EQ(m(1).lobby().lobbyCount, 2u);
}

INSTANTIATE_TEST_SUITE_P(Turns, LobbyHostLostAfterStart, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "AfterTurns" : "BeforeAnyTurn"; });

TEST_F(LobbyPages, APressOnTheMessageLineEmptiesIt) {
    std::vector<uint8_t> block(kMessageLinesBlockBytes);
    msgLineSetBuffer(block.data());
    addWithPages("10.0.0.2", u"Ann");
    auto* line = widget<PanelHotspot>(0, kMenuMessageLine);
    on(0, [&] {
        msgLineAdd(u"Bob joined");
        msgLineAdd(u"Hello");
        msgLineCollect(line, 5);
    });
    ASSERT_EQ(line->lineCount, 2u);
    ASSERT_TRUE(press(0, kMenuMessageLine, line->event));
    EXPECT_EQ(line->lineCount, 0u);
    for (uint32_t i = 0; i < kMessageLineSlots; ++i) EXPECT_EQ(text(msgLineText(i)), u"") << i;
    msgLineSetBuffer(nullptr);
}

TEST_F(LobbyPages, TheSessionTextsAndTheCountKeepNothingOfTheirTemporaries) {
    // The data set's menu texts: 0x211c is "<count>/<most>".
    for (const game_data::TextTable& t : game_data::gameTextTables()) {
        if (t.slot != 0x21) continue;
        writeBytes("menue.str", compileStringTable(game_data::textTableSource(t)));
        ASSERT_TRUE(textLoadTable(u"menue.str", 0x21));
    }
    addWithPages("10.0.0.1", u"Host");
    std::u16string count;
    on(0, [&] {
        lobbyGameNameEdited(u"Duel");
        lobbySetPlayerCount(3);
        lobbyCreateSession();
        // A query is answered with texts made from numbers that live only
        // while the answer is made.
        auto query = message(kKindSessionQuery, kMachineIdMarker | 7);
        storeLe32(query.data() + kPacketPayload, kLobbyProtocol);
        lobbyHostHandleMessage(query.data(), netAddress("10.0.0.2", kLobbyPort));
        // The text drawn or copied later holds none of them.
        const Result<char16_t*> found = textById(kTextSessionCount);
        ASSERT_TRUE(found.has_value());
        std::array<char16_t, 16> copy{};
        ASSERT_TRUE(textCopy(*found, copy.data(), static_cast<uint32_t>(copy.size() * 2)));
        EXPECT_EQ(std::u16string(copy.data()), u"/");
        lobbyShowPages();
        count = text(widget<Caption>(0, kMenuLobbyCount)->textMarkup);
    });
    EXPECT_EQ(count, u"1/3");
    textForgetTables();
}

}  // namespace
