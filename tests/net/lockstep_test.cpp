// The lockstep exchange between machines of a network game on the virtual
// network: every machine executes the same commands at the same tick, with
// turns of any length, through a lost client and a lost host; and what
// arrives from outside is checked before anything of it runs.
#include "net/lockstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "net/lockstep_machines.h"
#include "platform/le_bytes.h"
#include "world/node_pool.h"

namespace {

void onMove(int32_t player, uint32_t first, uint32_t second, uint32_t third) {
    Machine* m = Machine::current;
    m->executed.push_back({simClock.TickCount, simClock.turnTickCounter,
                           {gameCommandCode(static_cast<uint32_t>(GameCommandNumber::cmdMoveUnits), static_cast<uint32_t>(player)),
                            first, second, third}});
    m->velocity = static_cast<int32_t>(first);
}
void onSpeed(int32_t player, uint32_t first, uint32_t, uint32_t) {
    Machine* m = Machine::current;
    m->executed.push_back({simClock.TickCount, simClock.turnTickCounter,
                           {gameCommandCode(static_cast<uint32_t>(GameCommandNumber::cmdChangeSpeed), static_cast<uint32_t>(player)),
                            first, 0, 0}});
    if (first >= 1 && first <= 5) m->speed = first;
}
void onBarrier(int32_t player, uint32_t, uint32_t, uint32_t) { Machine::current->barrierCalls.push_back(player); }

void think(ViewRecord*, SceneNode* node) {
    const Machine* m = Machine::current;
    node->world.t[0] += m->velocity * static_cast<int32_t>(m->speed);
}

Result<> sendThroughMachine(const void* buffer, uint32_t size, const NetAddress& to) {
    const host::SocketAddress address{to.family, to.port, to.address, {}};
    winsock<host::SendToProc>("sendto")(Machine::current->socket(), static_cast<const char*>(buffer),
                                        static_cast<int32_t>(size), 0, &address, sizeof address);
    return {};
}
std::optional<uint32_t> receiveThroughMachine(void* buffer, uint32_t size, NetAddress* sender) {
    host::SocketAddress from{};
    int32_t length = sizeof from;
    const int32_t n = winsock<host::RecvFromProc>("recvfrom")(Machine::current->socket(), static_cast<char*>(buffer),
                                                              static_cast<int32_t>(size), 0, &from, &length);
    if (n < 0) return std::nullopt;
    *sender = {from.family, from.port, from.address, {}};
    return static_cast<uint32_t>(n);
}

class Lockstep : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_TRUE(cmdSetHandler(GameCommandNumber::cmdMoveUnits, onMove));
        ASSERT_TRUE(cmdSetHandler(GameCommandNumber::cmdChangeSpeed, onSpeed));
        ASSERT_TRUE(cmdSetHandler(GameCommandNumber::cmdStartBarrier, onBarrier));
        syncInstall();
        // The fixture's set-up has put the no-network routines in place; the
        // machines' sockets take over (its tear-down puts them back).
        netServices.netSend.set(sendThroughMachine);
        netServices.netReceive.set(receiveThroughMachine);
        netServices.netClose.set([] { Machine::current->closed = true; });
    }
    void TearDown() override {
        machines_.clear();
        cmdSetHandler(GameCommandNumber::cmdMoveUnits, nullptr);
        cmdSetHandler(GameCommandNumber::cmdChangeSpeed, nullptr);
        cmdSetHandler(GameCommandNumber::cmdStartBarrier, nullptr);
        tickSession = {};
        netMode = 0;
        localPlayerIndex = 0;
        participantCount = 0;
        NetTest::TearDown();
    }

    // count machines at 10.0.0.1 (the host), .2 and .3, in one game.
    void makeGame(uint32_t count, uint32_t turnLength) {
        static const char* const addresses[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
        std::vector<Machine*> all;
        for (uint32_t i = 0; i < count; ++i) {
            machines_.push_back(std::make_unique<Machine>(addresses[i], kMachineIdMarker | (0x100 + i)));
            all.push_back(machines_.back().get());
        }
        for (uint32_t i = 0; i < count; ++i) all[i]->join(all, i, turnLength);
    }
    Machine& m(uint32_t i) { return *machines_[i]; }

    // Runs every machine still in `running` for ms milliseconds.
    void run(uint32_t ms, std::vector<bool> running = {}) {
        for (uint32_t t = 0; t < ms; ++t) {
            ++now_;
            for (uint32_t i = 0; i < machines_.size(); ++i) {
                if (running.empty() || running[i]) machines_[i]->millisecond(now_);
            }
        }
    }

    // What every machine must agree on: the commands with their ticks, and
    // the world after every tick both reached.
    void expectSameGame(uint32_t count) {
        for (uint32_t i = 1; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(m(i).executed, m(0).executed);
            const size_t common = std::min(m(i).states.size(), m(0).states.size());
            ASSERT_GT(common, 0u);
            for (size_t k = 0; k < common; ++k) {
                if (m(0).states[k] == m(i).states[k]) continue;
                ADD_FAILURE() << "tick state " << k << " differs: " << m(0).states[k].tick << "/" << m(0).states[k].x
                              << " against " << m(i).states[k].tick << "/" << m(i).states[k].x;
                break;
            }
        }
    }

    std::vector<std::unique_ptr<Machine>> machines_;
    uint32_t now_ = 0;

    SlotOverride<NodeMethod> think_{nodeKindMethods.think[0], think};
    SlotOverride<decltype(syncSessionRoutines.msgLinePost)> line_{
        syncSessionRoutines.msgLinePost, [](uint32_t text, const char16_t* name) {
            Machine::current->messageLines.emplace_back(text, std::u16string(name));
        }};
    SlotOverride<decltype(syncSessionRoutines.adoptControlBlock)> adopt_{
        syncSessionRoutines.adoptControlBlock, [](uint32_t player) { Machine::current->adoptedBlocks.push_back(player); }};
};

using enum GameCommandNumber;

// A message of `units` units of 32 bytes with that kind, machine id and sequence.
std::vector<uint8_t> message(uint32_t kind, uint32_t machineId, uint32_t sequence, uint32_t units = 1) {
    std::vector<uint8_t> bytes(units * 32);
    storeLe32(bytes.data() + kPacketKind, kind);
    storeLe32(bytes.data() + kPacketMachineId, machineId);
    storeLe32(bytes.data() + kPacketSequence, sequence);
    return bytes;
}
void putCommand(std::vector<uint8_t>& bytes, uint32_t slot, uint32_t number, uint32_t player, uint32_t first) {
    storeLe32(bytes.data() + slot * 32 + 0x10, gameCommandCode(number, player));
    storeLe32(bytes.data() + slot * 32 + 0x14, first);
}


TEST_F(Lockstep, WithNoCommandsEveryMachineStillAdvancesOneSlotTurnAtATime) {
    makeGame(3, 2);
    run(2000);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Two seconds of 166 clock calls: 41 ticks on the host, less the
        // waits for the turns; a client's boundary tick runs as soon as its
        // turn is there, so it may be up to a turn ahead of its own clock.
        EXPECT_GE(m(i).tickCount(), 30u);
        EXPECT_LE(m(i).tickCount(), i == 0 ? 42u : 44u);
        EXPECT_TRUE(m(i).executed.empty());
    }
    EXPECT_EQ(m(0).sync().turnSlotCount, 1u);
    EXPECT_EQ(loadLe32(m(0).sync().turnPacket.data()), 0x10020u);
    expectSameGame(3);
}

TEST_F(Lockstep, EveryMachineRunsTheSameCommandsAtTheSameTickWhateverTheTurnLength) {
    for (const uint32_t length : {2u, 3u, 6u, 14u}) {
        SCOPED_TRACE(length);
        machines_.clear();
        now_ = 0;
        makeGame(3, length);
        run(300);
        m(1).post(cmdMoveUnits, 3);
        m(0).post(cmdChangeSpeed, 2);
        m(2).post(cmdMoveUnits, 5);
        m(2).post(cmdChangeSpeed, 4);  // the next turn: one command per machine and turn
        run(700);
        m(0).post(cmdMoveUnits, 7);
        run(2000);
        ASSERT_EQ(m(0).executed.size(), 5u);
        expectSameGame(3);
        // Every command runs at a turn boundary, and a machine's second
        // command one turn after its first.
        for (const Executed& e : m(0).executed) EXPECT_EQ((e.turnCounter) % length, 0u);
        const auto at = [&](uint32_t code) {
            for (const Executed& e : m(0).executed) {
                if (e.command.code == code) return e.turnCounter;
            }
            return 0u;
        };
        EXPECT_EQ(at(gameCommandCode(0x3f0, 2)), at(gameCommandCode(0xd40, 2)) + length);
        EXPECT_EQ(m(0).speed, 4u);
        // Within a turn the slots run in participant order.
        EXPECT_EQ(gameCommandPlayer(m(0).executed[0].command), 0u);
        EXPECT_EQ(gameCommandPlayer(m(0).executed[1].command), 1u);
        EXPECT_EQ(gameCommandPlayer(m(0).executed[2].command), 2u);
        // Three seconds of 250 clock calls: at most 62 ticks on the host; the
        // clients follow it within a turn.
        EXPECT_LE(m(0).tickCount(), 63u);
        for (uint32_t i = 1; i < 3; ++i) EXPECT_LE(m(i).tickCount(), m(0).tickCount() + length);
    }
}

TEST_F(Lockstep, ALostClientHoldsTheGameUntilTheHostRemovesIt) {
    makeGame(3, 4);
    run(500);
    // The third machine goes silent.
    run(1000, {true, true, false});
    const uint32_t held = m(0).tickCount();
    run(2000, {true, true, false});
    EXPECT_LE(m(0).tickCount(), held + 4);
    EXPECT_LE(m(1).tickCount(), held + 4);
    EXPECT_EQ(m(0).participantsLeft(), 3u);
    // 0x100 GUI ticks after its last slot the host gives it up, tells the
    // other client and lets a barrier waiting for it fall.
    run(11000, {true, true, false});
    EXPECT_EQ(m(0).participantsLeft(), 2u);
    EXPECT_EQ(m(1).participantsLeft(), 2u);
    const std::vector<std::pair<uint32_t, std::u16string>> removed{{kTextParticipantRemoved, u"player2"}};
    EXPECT_EQ(m(0).messageLines, removed);
    EXPECT_EQ(m(1).messageLines, removed);
    EXPECT_EQ(m(0).barrierCalls, std::vector<int32_t>{-1});
    // The others play on together, and commands still run alike on both.
    const uint32_t resumed = m(0).tickCount();
    m(1).post(cmdMoveUnits, 9);
    run(1000, {true, true, false});
    EXPECT_GE(m(0).tickCount(), resumed + 15);
    ASSERT_EQ(m(0).executed.size(), 1u);
    EXPECT_EQ(m(1).executed, m(0).executed);
    EXPECT_EQ(m(1).netModeWord(), kNetModeClient);
}

TEST_F(Lockstep, AClientFloodedByAnotherMachineStillFollowsTheHost) {
    makeGame(2, 2);
    run(300);
    // A machine outside the game fills the client's ring with messages that
    // pass every check of the packet layer; the client's lockstep refuses
    // them all, and the host's turns must still get through.
    Machine stranger("10.0.0.3", kMachineIdMarker | 0x777);
    stranger.enter();
    std::array<uint8_t, kPacketUnitBytes> poll{};
    for (uint32_t i = 0; i < 2 * kPacketRingSlots; ++i) {
        storeLe32(poll.data() + kPacketKind, kKindGamePoll);
        packetSend(poll.data(), m(1).address);
    }
    stranger.leave();
    const uint32_t before = m(1).tickCount();
    m(1).post(cmdMoveUnits, 3);
    run(1000);
    EXPECT_GE(m(1).tickCount(), before + 15);
    EXPECT_EQ(m(0).participantsLeft(), 2u);
    ASSERT_EQ(m(0).executed.size(), 1u);
    expectSameGame(2);
}

TEST_F(Lockstep, ClientsThatLoseTheHostPlayOnAloneAsPlayerZero) {
    makeGame(3, 2);
    m(2).post(cmdMoveUnits, 2);
    run(500);
    ASSERT_EQ(m(2).executed.size(), 1u);
    // The third machine still waits for the second's start-barrier report.
    m(2).enter();
    participants[1].reportCount = 0;
    m(2).leave();
    run(13500, {false, true, true});
    for (const uint32_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m(i).netModeWord() & kNetModeNetwork, 0u);
        EXPECT_TRUE(m(i).closed);
        EXPECT_EQ(m(i).messageLines, (std::vector<std::pair<uint32_t, std::u16string>>{{kTextHostLost, u"player0"}}));
        EXPECT_EQ(m(i).adoptedBlocks, std::vector<uint32_t>{i});
        EXPECT_EQ(m(i).localPlayer(), 0u);
        EXPECT_EQ(m(i).viewLocalParticipant(), 0u);
        EXPECT_EQ(m(i).participantsLeft(), 1u);
        EXPECT_EQ(m(i).records()[0].name[0], u'\0');
        // A barrier still up falls at once: the local player reports for itself.
        EXPECT_EQ(m(i).barrierCalls, i == 2 ? std::vector<int32_t>{2} : std::vector<int32_t>{});
    }
    // Alone, each ticks at its own pace again.
    const uint32_t before = m(1).tickCount();
    run(1000, {false, true, true});
    EXPECT_GE(m(1).tickCount(), before + 19);
    EXPECT_GE(m(2).tickCount(), before + 19);
}

TEST_F(Lockstep, TheSameInputsReplayToTheSameTicks) {
    std::vector<TickState> first;
    std::vector<Executed> firstCommands;
    for (int replay = 0; replay < 2; ++replay) {
        machines_.clear();
        now_ = 0;
        makeGame(2, 4);
        run(200);
        m(1).post(cmdMoveUnits, 11);
        run(400);
        m(0).post(cmdChangeSpeed, 3);
        m(1).post(cmdMoveUnits, 0xfffffffe);  // -2
        run(1400);
        expectSameGame(2);
        if (replay == 0) {
            first = m(1).states;
            firstCommands = m(1).executed;
        } else {
            EXPECT_EQ(m(1).states, first);
            EXPECT_EQ(m(1).executed, firstCommands);
        }
    }
    EXPECT_EQ(firstCommands.size(), 3u);
    EXPECT_GT(first.size(), 30u);
}

TEST_F(Lockstep, ForgedMessagesFromAnotherMachineRunNowhere) {
    makeGame(2, 2);
    run(300);
    // A stranger that knows both machine ids and the key.
    Machine stranger("10.0.0.3", 0);
    const uint32_t hostId = kMachineIdMarker | 0x100;
    const uint32_t clientId = kMachineIdMarker | 0x101;
    stranger.enter();
    for (uint32_t k = 0; k < 20; ++k) {
        std::vector<uint8_t> turn = message(packetKind(1, MsgGameTurn), 0, 0);
        putCommand(turn, 0, 0xd40, 0, 99);
        netPacketState.machineId = hostId;
        netPacketState.sequence = 5000 + k;
        packetSend(turn.data(), m(1).address);
        std::vector<uint8_t> slot = message(kKindGameSlot, 0, 0);
        putCommand(slot, 0, 0xd40, 1, 98);
        netPacketState.machineId = clientId;
        packetSend(slot.data(), m(0).address);
    }
    stranger.leave();
    run(1000);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(m(i).executed.empty());
        EXPECT_GE(m(i).tickCount(), 20u);
    }
    expectSameGame(2);
    // The game goes on as before.
    m(1).post(cmdMoveUnits, 1);
    run(500);
    ASSERT_EQ(m(0).executed.size(), 1u);
    EXPECT_EQ(m(0).executed[0].command.first, 1u);
    expectSameGame(2);
}

// ---- One machine and the messages it is handed ----------------------------------------

TEST_F(Lockstep, ARestoredGameGivesTheFirstParticipantTheLocalPlayersParty) {
    participants[0].partySlot = 1;
    nodeSaveRoutines.setFirstParticipantParty(4);
    EXPECT_EQ(participants[0].partySlot, 4u);
}

TEST_F(Lockstep, TheHostTakesOnlyAParticipantsOwnSlotsAndOnlyItsOwnCommands) {
    makeGame(3, 2);
    Machine& host = m(0);
    host.enter();
    const uint32_t id1 = participants[1].machineId;
    const NetAddress at1 = participants[1].address;
    for (uint32_t i = 1; i < 3; ++i) participants[i].delivered = 0;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        NetAddress sender;
        uint32_t storedSequence;  // of the slot the host holds; 0 for none
        bool heard;               // the time-out is reloaded
        bool delivered;
        uint32_t code;
    };
    std::vector<uint8_t> own = message(kKindGameSlot, id1, 7);
    putCommand(own, 0, 0xd40, 1, 5);
    std::vector<uint8_t> foreignPlayer = message(kKindGameSlot, id1, 8);
    putCommand(foreignPlayer, 0, 0xd40, 2, 5);
    std::vector<uint8_t> unknown = message(kKindGameSlot, id1, 9);
    putCommand(unknown, 0, 0xd41, 1, 5);
    NetAddress otherPort = at1;
    otherPort.port = htons(930);
    NetAddress otherAddress = at1;
    otherAddress.address ^= 0x01000000u;
    const uint32_t moved = gameCommandCode(0xd40, 1);
    const Case cases[] = {
        {"another machine id", message(kKindGameSlot, id1 ^ 1, 7), at1, 0, false, false, 0},
        {"another address", own, otherAddress, 0, false, false, 0},
        {"from the host's own record", message(kKindGameSlot, participants[0].machineId, 7), participants[0].address, 0,
         false, false, 0},
        {"a cut header", std::vector<uint8_t>(own.begin(), own.begin() + 20), at1, 0, false, false, 0},
        {"a poll answer", message(kKindGamePollAck, id1, 7), at1, 0, true, false, 0},
        {"a two-unit slot kind", message(packetKind(2, MsgGameSlot), id1, 7, 2), at1, 0, false, false, 0},
        {"its own command", own, at1, 0, true, true, moved},
        // A router rewrote the source port: still the same machine.
        {"from another port", own, otherPort, 0, true, true, moved},
        {"the next one", own, at1, 6, true, true, moved},
        {"the next one across the wrap", own, at1, 0xfffffff0u, true, true, moved},
        // A repeat, or an older slot the network held back behind a newer
        // one: neither stands in for the next.
        {"the same again", own, at1, 7, true, false, 0},
        {"an older one", own, at1, 8, true, false, 0},
        {"another player's command", foreignPlayer, at1, 0, true, true, 0},
        {"an unknown number", unknown, at1, 0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        participants[1].delivered = 0;
        participants[1].timeOut = 5;
        syncState.hostSlots[1] = {};
        if (c.storedSequence != 0) {
            syncState.hostSlots[1].header = {kKindGameSlot, id1, c.storedSequence, 0};
        }
        syncHostReceive(c.bytes, c.sender);
        EXPECT_EQ(participants[1].delivered != 0, c.delivered);
        EXPECT_EQ(syncState.hostSlots[1].command.code, c.code);
        if (!c.delivered && c.storedSequence != 0) {
            EXPECT_EQ(syncState.hostSlots[1].header.sequence, c.storedSequence);
        }
        EXPECT_EQ(participants[1].timeOut, c.heard ? kSyncTimeOut : 5);
        EXPECT_EQ(participants[2].delivered, 0u);
    }
    host.leave();
}

TEST_F(Lockstep, AClientRunsOnlyTheHostsTurnsAndEachOnlyOnce) {
    makeGame(2, 2);
    Machine& client = m(1);
    client.enter();
    const uint32_t hostId = hostMachineId;
    const NetAddress from = hostAddress;
    std::vector<uint8_t> turn = message(packetKind(2, MsgGameTurn), hostId, 40, 2);
    putCommand(turn, 0, 0xd40, 0, 4);
    putCommand(turn, 1, 0xd40, 9, 6);  // player 9 does not exist: runs nowhere
    NetAddress stranger = netAddress("10.0.0.3", kGamePort);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        NetAddress sender;
    };
    std::vector<uint8_t> tooMany = turn;
    storeLe32(tooMany.data(), packetKind(9, MsgGameTurn));
    std::vector<uint8_t> cut = turn;
    cut.resize(48);
    const Case refused[] = {
        {"another address", turn, stranger},
        {"another machine id", message(packetKind(1, MsgGameTurn), hostId + 1, 41), from},
        {"nine slots", tooMany, from},
        {"fewer bytes than its slots", cut, from},
        {"a slot message", message(kKindGameSlot, hostId, 42), from},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(syncClientReceive(c.bytes, c.sender));
        EXPECT_TRUE(client.executed.empty());
        EXPECT_FALSE(syncTakeExecutedFlag());
    }
    EXPECT_TRUE(syncClientReceive(turn, from));
    ASSERT_EQ(client.executed.size(), 1u);
    EXPECT_EQ(client.executed[0].command, (GameCommand{gameCommandCode(0xd40, 0), 4, 0, 0}));
    EXPECT_EQ(lastTurnSequence, 40u);
    EXPECT_TRUE(syncTakeExecutedFlag());
    EXPECT_FALSE(syncTakeExecutedFlag());
    // The same packet again: not run again, the slot goes out once more.
    const std::array<uint8_t, 32> sent = syncState.clientSlotMessage;
    EXPECT_FALSE(syncClientReceive(turn, from));
    EXPECT_EQ(client.executed.size(), 1u);
    EXPECT_EQ(syncState.clientSlotMessage, sent);
    EXPECT_EQ(loadLe32(sent.data()), kKindGameSlot);
    // An older turn is not run either; the next one is, across the wrap of
    // the sequence numbers too.
    storeLe32(turn.data() + kPacketSequence, 39);
    EXPECT_FALSE(syncClientReceive(turn, from));
    EXPECT_EQ(client.executed.size(), 1u);
    EXPECT_EQ(lastTurnSequence, 40u);
    lastTurnSequence = 0xfffffffeu;
    storeLe32(turn.data() + kPacketSequence, 1);
    EXPECT_TRUE(syncClientReceive(turn, from));
    EXPECT_EQ(client.executed.size(), 2u);
    EXPECT_EQ(lastTurnSequence, 1u);
    client.leave();
}

TEST_F(Lockstep, RemovingTheSecondOfThreeClientsMovesTheThirdDown) {
    makeGame(3, 2);
    // A fourth record stands for a third client.
    Machine& host = m(0);
    host.enter();
    participants[3] = participants[2];
    participants[3].id = 3;
    participants[3].machineId ^= 0x40;
    participantCount = 4;
    for (uint32_t i = 1; i < 4; ++i) {
        participants[i].timeOut = i == 2 ? 1 : 50;
        participants[i].delivered = 1;
        syncState.hostSlots[i].command = {gameCommandCode(0xd40, i), 10 + i, 0, 0};
    }
    syncHostWatchdog();
    EXPECT_EQ(participantCount, 3u);
    EXPECT_EQ(participants[2].id, 3u);
    EXPECT_EQ(syncState.hostSlots[2].command.first, 13u);
    EXPECT_EQ(syncState.hostSlots[3].command.code, 0u);
    EXPECT_EQ(host.barrierCalls, std::vector<int32_t>{-1});
    EXPECT_EQ(host.messageLines.size(), 1u);
    // The next turn is built from the two clients left.
    ASSERT_TRUE(syncHostSendTurn(false));
    EXPECT_EQ(syncState.turnSlotCount, 2u);
    EXPECT_EQ(loadLe32(syncState.turnPacket.data()), packetKind(2, MsgGameTurn));
    EXPECT_EQ(loadLe32(syncState.turnPacket.data() + 0x14), 11u);
    EXPECT_EQ(loadLe32(syncState.turnPacket.data() + 0x34), 13u);
    // A time-out already at 0 (the leave command) removes without a message.
    participants[1].timeOut = 0;
    syncHostWatchdog();
    EXPECT_EQ(participantCount, 2u);
    EXPECT_EQ(host.messageLines.size(), 1u);
    host.leave();
}

}  // namespace
