// The packet layer over the virtual network: sending, the receive task's
// checks and its answers, the queue and the rings.
#include "net/packet_layer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/gui_state.h"
#include "gui/window_manager.h"
#include "net/packet_cipher.h"
#include "net_fixture.h"
#include "platform/le_bytes.h"

namespace {

// The marker fills the upper sixteen bits of a machine id, and the lower sixteen tell the machines
// apart.
constexpr uint32_t kPeerMachine = kMachineIdMarker | 0x0BEEu;

// The upper half of the kind word counts units of 32 bytes, so a kind of two units makes a message
// of 64 bytes. The kind must have at least one unit, because its word is written without a check.
// All other header fields stay zero.
std::vector<uint8_t> message(uint32_t kind, uint32_t payloadWord = 0) {
    std::vector<uint8_t> m(size_t{kind >> 16} * 32);
    storeLe32(m.data(), kind);
    if (m.size() >= 20) storeLe32(m.data() + kPacketPayload, payloadWord);
    return m;
}

// What another machine of the game sends: header filled, check word set,
// enciphered whole.
std::vector<uint8_t> sealed(std::vector<uint8_t> m, uint32_t machineId = kPeerMachine) {
    storeLe32(m.data() + kPacketMachineId, machineId);
    // The check word takes part in the XOR, so it must be zero while the sum is formed. If the
    // other words give 0x1234, storing 0x1234 brings the XOR of the whole message to 0, which is
    // what a valid message shows after deciphering. Enciphering comes last, since the check covers
    // the plain words.
    storeLe32(m.data() + kPacketCheck, 0);
    storeLe32(m.data() + kPacketCheck, packetXor(m.data(), static_cast<uint32_t>(m.size() / 32)));
    cipherEncrypt(m.data(), static_cast<uint32_t>(m.size()), m.data(), packetKeyBlock);
    return m;
}

// Works on its own copy of the datagram and with the key in force, the same one that sealed uses.
std::vector<uint8_t> opened(std::vector<uint8_t> datagram) {
    cipherDecrypt(datagram.data(), static_cast<uint32_t>(datagram.size()), datagram.data(), packetKeyBlock);
    return datagram;
}

// Counting empties the queue: every message counted has been taken out.
uint32_t queued() {
    uint32_t n = 0;
    while (packetNext()) ++n;
    return n;
}

class PacketLayer : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // The socket has to be open before the tests exchange anything with the peer. The id,
        // sequence and lock are set after the task has started, so that the tests begin from known
        // values whatever the start left there.
        openGameSocket();
        peer_.emplace("10.0.0.2", 929);
        packetStartTask();
        netPacketState.machineId = kMachineIdMarker | 0x0042u;
        netPacketState.sequence = 0;
        netPacketState.lock = 0;
    }
    void TearDown() override {
        // The task stops before the peer and the base fixture's network go away, and the routines
        // a test replaced are put back for the next one.
        packetStopTask();
        peer_.reset();
        packetRoutines.transferServe.set(saved_.transferServe);
        packetRoutines.transferStep.set(saved_.transferStep);
        packetRoutines.pingReply.set(saved_.pingReply);
        NetTest::TearDown();
    }

    // The game's socket is reached at the virtual machine's first address, 10.0.0.1.
    void send(const std::vector<uint8_t>& datagram) { peer_->send(datagram, "10.0.0.1", 929); }

    // The initialisers run when the fixture is constructed, before SetUp and the test body, so
    // they hold the routines from before any replacement.
    struct Saved {
        decltype(packetRoutines.transferServe.get()) transferServe = packetRoutines.transferServe.get();
        decltype(packetRoutines.transferStep.get()) transferStep = packetRoutines.transferStep.get();
        decltype(packetRoutines.pingReply.get()) pingReply = packetRoutines.pingReply.get();
    } saved_;
    // Optional because the peer can only be built once the base SetUp has run, and must be gone
    // before the base TearDown.
    std::optional<Peer> peer_;
};

TEST_F(PacketLayer, SendFillsTheHeaderAndEnciphersTheMessageWhole) {
    netPacketState.sequence = 77;
    std::vector<uint8_t> m = message(packetKind(2, MsgJoinRequest), 0xCAFE);
    packetSend(m.data(), netAddress("10.0.0.2", 929));
    // The caller's buffer keeps the header.
    EXPECT_EQ(loadLe32(m.data() + kPacketMachineId), kMachineIdMarker | 0x0042u);
    EXPECT_EQ(loadLe32(m.data() + kPacketSequence), 77u);
    // An XOR of zero over both units proves that the check word was set after the other header
    // fields.
    EXPECT_EQ(packetXor(m.data(), 2), 0u);
    const std::vector<uint8_t> datagram = peer_->receive();
    ASSERT_EQ(datagram.size(), 64u);
    // The datagram differs from the buffer, yet deciphers to exactly it: enciphering happens on a
    // copy, and the caller keeps the plain message.
    EXPECT_NE(datagram, m);
    EXPECT_EQ(opened(datagram), m);
}

TEST_F(PacketLayer, SendsClaimUnitsOfTheSendRingAndWrapBeforeCrossingItsEnd) {
    std::vector<uint8_t> big = message(packetKind(8, MsgDataChunk));
    packetSend(big.data(), netAddress("10.0.0.2", 929));
    packetSend(big.data(), netAddress("10.0.0.3", 929));
    // Two messages of eight units claim 0 to 7 and 8 to 15. The destination is stored at the index
    // of a message's first unit, hence entries 0 and 8.
    EXPECT_EQ(netPacketState.sendPosition.load(), 16u);
    EXPECT_EQ(netPacketState.destinationRing[0].address, ip("10.0.0.2"));
    EXPECT_EQ(netPacketState.destinationRing[8].address, ip("10.0.0.3"));

    // Eight units from 250 would run on to 257. A position of 8 afterwards shows that the message
    // was placed at unit 0 instead.
    netPacketState.sendPosition = 250;
    packetSend(big.data(), netAddress("10.0.0.2", 929));
    EXPECT_EQ(netPacketState.sendPosition.load(), 8u);
    netPacketState.sendPosition = 255;
    std::vector<uint8_t> small = message(packetKind(1, MsgKeepAlive));
    packetSend(small.data(), netAddress("10.0.0.2", 929));
    // The single unit also went to unit 0 and not to 255, otherwise the position would not be 1.
    EXPECT_EQ(netPacketState.sendPosition.load(), 1u);
    EXPECT_EQ(peer_->receive().size(), 256u);  // the first and third; the second went to 10.0.0.3
    EXPECT_EQ(peer_->receive().size(), 256u);
    EXPECT_EQ(peer_->receive().size(), 32u);

    // A kind of no units or of more than eight is never sent.
    for (const uint32_t kind : {0x00007u, 0x90020u}) {
        // Nine units of 32 bytes, so the buffer really is as long as the larger of the two kinds
        // claims.
        std::vector<uint8_t> bad(288);
        storeLe32(bad.data(), kind);
        packetSend(bad.data(), netAddress("10.0.0.2", 929));
    }
    EXPECT_TRUE(peer_->receive().empty());
    // The position has not moved, so a refused kind is turned away before it claims any units.
    EXPECT_EQ(netPacketState.sendPosition.load(), 1u);
}

TEST_F(PacketLayer, ReceiveQueuesCheckedMessagesAndDropsEveryBadDatagram) {
    std::vector<uint8_t> badCheck = message(packetKind(1, MsgKeepAlive));
    storeLe32(badCheck.data() + kPacketMachineId, kPeerMachine);
    storeLe32(badCheck.data() + kPacketCheck, 0x1234);  // not the XOR of the words
    // Enciphered with the right key, so the check word is the only thing wrong with this datagram.
    cipherEncrypt(badCheck.data(), 32, badCheck.data(), packetKeyBlock);
    PacketKeyBlock otherKey = packetKeyBlock;
    otherKey.roundKey[0] ^= 0x10;
    std::vector<uint8_t> foreign = message(packetKind(1, MsgKeepAlive));
    // The message comes with a zero check word, so the XOR can be stored directly. Under its own
    // key this datagram is valid, and only the key differs.
    storeLe32(foreign.data() + kPacketCheck, packetXor(foreign.data(), 1));
    cipherEncrypt(foreign.data(), 32, foreign.data(), otherKey);
    std::vector<uint8_t> shortened = sealed(message(packetKind(2, MsgJoinRequest)));
    // Half of the message is cut off after sealing, while its kind still claims two units.
    shortened.resize(32);
    std::vector<uint8_t> fullLength = sealed(message(packetKind(2, MsgJoinRequest)));
    // A kind whose unit count is impossible, with a check word over its bytes.
    auto impossible = [](uint32_t kind, size_t bytes) {
        // The length is given apart from the kind, because the two are meant to disagree: nine
        // units are claimed in a datagram of 256 bytes, which holds eight.
        std::vector<uint8_t> m(bytes);
        storeLe32(m.data(), kind);
        storeLe32(m.data() + kPacketCheck, packetXor(m.data(), static_cast<uint32_t>(bytes / 32)));
        cipherEncrypt(m.data(), static_cast<uint32_t>(bytes), m.data(), packetKeyBlock);
        return m;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
    };
    const Case bad[] = {
        {"check word", badCheck},
        {"other key", foreign},
        {"no units", impossible(0x00006u, 32)},
        {"nine units", impossible(0x90020u, 256)},
        {"shorter than its kind", shortened},
        {"larger than a slot", std::vector<uint8_t>(300, 0x11)},
        {"empty", {}},
        {"odd length", std::vector<uint8_t>(45, 0x22)},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        send(c.datagram);
        // The task runs once per datagram, so the trace names the one that was wrongly accepted,
        // and a write index still at 0 shows that no slot was used up.
        packetReceiveTask();
        EXPECT_EQ(netPacketState.writeIndex, 0u);
    }
    // The slot the bad ones used takes the next good one; turn messages of
    // any length are queued like all the others.
    send(fullLength);
    send(sealed(message(packetKind(3, MsgGameTurn), 99)));
    packetReceiveTask();
    const std::optional<PacketReceived> first = packetNext();
    ASSERT_TRUE(first);
    // The first good message lies at the very start of the ring, in the slot the dropped datagrams
    // had passed through.
    EXPECT_EQ(first->message, netPacketState.receiveRing);
    EXPECT_EQ(loadLe32(first->message), packetKind(2, MsgJoinRequest));
    EXPECT_EQ(loadLe32(first->message + kPacketMachineId), kPeerMachine);
    EXPECT_EQ(first->sender.address, ip("10.0.0.2"));
    EXPECT_EQ(first->sender.port, htons(929));
    const std::optional<PacketReceived> second = packetNext();
    ASSERT_TRUE(second);
    EXPECT_EQ(loadLe32(second->message), packetKind(3, MsgGameTurn));
    EXPECT_EQ(loadLe32(second->message + kPacketPayload), 99u);
    EXPECT_FALSE(packetNext());
}

TEST_F(PacketLayer, PingsAreAnsweredAndRepliesMeasuredWithoutQueueing) {
    send(sealed(message(kKindPing, 1234)));
    packetReceiveTask();
    const std::vector<uint8_t> reply = opened(peer_->receive());
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(loadLe32(reply.data()), kKindPingReply);
    EXPECT_EQ(loadLe32(reply.data() + kPacketPayload), 1234u);
    // The reply carries the answering machine's id, not that of the machine that sent the ping,
    // and its check word is formed anew.
    EXPECT_EQ(loadLe32(reply.data() + kPacketMachineId), kMachineIdMarker | 0x0042u);
    EXPECT_EQ(packetXor(reply.data(), 1), 0u);

    // Without a lobby list a reply finds nobody; with one the ping is the
    // runs since the ping left, shown as four milliseconds a run.
    send(sealed(message(kKindPingReply, 0)));
    packetReceiveTask();
    // The callback captures nothing, so what it is given has to be left in statics for the checks
    // below.
    static uint32_t seenMachine, seenPing, seenAddress;
    static std::u16string seenText;
    packetRoutines.pingReply.set([](uint32_t machine, const NetAddress& from, uint32_t ping, const char16_t* text) {
        seenMachine = machine;
        seenAddress = from.address;
        seenPing = ping;
        seenText = text;
    });
    const uint32_t runs = netPacketState.receiveRuns.load();
    // The run that takes this reply raises the count to runs + 1, and (runs + 1) - (runs - 9) =
    // 10. The subtraction is unsigned, so this holds even when runs is below 9 and the payload
    // wraps: with runs at 2 the payload is 0xFFFFFFF9, and 3 minus that is again 10.
    send(sealed(message(kKindPingReply, runs - 9)));  // the next run is the tenth since
    packetReceiveTask();
    EXPECT_EQ(seenMachine, kPeerMachine);
    EXPECT_EQ(seenAddress, ip("10.0.0.2"));
    EXPECT_EQ(seenPing, 10u);
    EXPECT_EQ(seenText, u"40ms");
    EXPECT_EQ(queued(), 0u);
}

TEST_F(PacketLayer, FileTransferMessagesGoToTheTransferAndAreNotQueued) {
    static int served, steps;
    // Statics outlive the test, so they are cleared in case it is run again in the same process.
    served = steps = 0;
    packetRoutines.transferServe.set([](const uint8_t* m, const NetAddress&) {
        if (loadLe32(m) == kKindDataChunk || loadLe32(m) == kKindChunkRequest) ++served;
    });
    packetRoutines.transferStep.set([] { ++steps; });
    send(sealed(message(kKindDataChunk)));
    send(sealed(message(kKindChunkRequest)));
    packetReceiveTask();
    EXPECT_EQ(served, 2);
    // Two messages were served but the transfer was stepped once: the step belongs to the run of
    // the task, not to each message.
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(PacketLayer, AFullQueueDropsTheNewestMessageAndNeverTheOneHandedOut) {
    // The payloads number the messages 0 to 255. Only 0 to 253 find room, and the last two are
    // dropped.
    for (uint32_t i = 0; i < 256; ++i) send(sealed(message(packetKind(1, MsgKeepAlive), i)));
    packetReceiveTask();
    // The message handed out last stays as it is while the main thread reads
    // it, however many datagrams come in meanwhile.
    const std::optional<PacketReceived> first = packetNext();
    ASSERT_TRUE(first);
    for (uint32_t i = 0; i < 4; ++i) send(sealed(message(packetKind(1, MsgKeepAlive), 0x1000 + i)));
    // Taking message 0 made room for a single one, so 0x1000 is queued and 0x1001 to 0x1003 are
    // dropped.
    packetReceiveTask();
    EXPECT_EQ(loadLe32(first->message + kPacketKind), packetKind(1, MsgKeepAlive));
    EXPECT_EQ(loadLe32(first->message + kPacketPayload), 0u);
    uint32_t n = 1;
    while (const std::optional<PacketReceived> next = packetNext()) {
        // Messages 1..253, then the one that found room after the first went.
        EXPECT_EQ(loadLe32(next->message + kPacketPayload), n < 254 ? n : 0x1000u) << n;
        ++n;
    }
    // One message taken first, 253 more of the old ones and the single late one make 255.
    EXPECT_EQ(n, 255u);
}

TEST_F(PacketLayer, AReaderThatWaitsForOneMachineDropsWhatOthersQueued) {
    constexpr uint32_t kOther = kPeerMachine + 1;
    // Only others' messages: all of them go, however many there are.
    for (uint32_t i = 0; i < 300; ++i) send(sealed(message(packetKind(1, MsgKeepAlive), i), kOther));
    packetReceiveTask();
    // A false result has a side effect here: the messages from other machines are gone afterwards.
    EXPECT_FALSE(packetPendingFromMachineOnly(kPeerMachine));
    EXPECT_FALSE(packetNext());
    // With one of that machine among them, nothing goes.
    send(sealed(message(packetKind(1, MsgKeepAlive), 1), kOther));
    send(sealed(message(packetKind(1, MsgKeepAlive), 2)));
    packetReceiveTask();
    EXPECT_TRUE(packetPendingFromMachineOnly(kPeerMachine));
    // The other machine's message was kept as well, since the search found one from the machine
    // waited for.
    EXPECT_EQ(queued(), 2u);
    // A busy lock sees nothing and drops nothing.
    send(sealed(message(packetKind(1, MsgKeepAlive), 3), kOther));
    packetReceiveTask();
    netPacketState.lock = 0xFFFFFFFFu;
    // False can also mean that the queue could not be looked at. The one message counted below
    // proves that nothing was dropped in that case.
    EXPECT_FALSE(packetPendingFromMachineOnly(kPeerMachine));
    netPacketState.lock = 0;
    EXPECT_EQ(queued(), 1u);
}

TEST_F(PacketLayer, ABusyLockSkipsARunAndThePendingCheckSeesNothing) {
    send(sealed(message(packetKind(1, MsgKeepAlive))));
    netPacketState.lock = 0xFFFFFFFFu;  // the main thread holds it
    const uint32_t runs = netPacketState.receiveRuns.load();
    packetReceiveTask();
    // The run is counted although it did no work, so pings, which are measured in runs, keep their
    // time while the lock is held.
    EXPECT_EQ(netPacketState.receiveRuns.load(), runs + 1);
    EXPECT_EQ(netPacketState.writeIndex, 0u);
    netPacketState.lock = 0;
    // The datagram waited in the socket during the skipped run and is picked up by this one.
    packetReceiveTask();
    EXPECT_TRUE(packetPendingFromMachine(kPeerMachine));
    EXPECT_FALSE(packetPendingFromMachine(kPeerMachine + 1));
    netPacketState.lock = 0xFFFFFFFFu;
    EXPECT_FALSE(packetPendingFromMachine(kPeerMachine));
    netPacketState.lock = 0;
    packetFlushReceived();
    EXPECT_FALSE(packetPendingFromMachine(kPeerMachine));
    EXPECT_FALSE(packetNext());
}

TEST_F(PacketLayer, ANewMachineIdKeepsTheMarker) {
    for (int i = 0; i < 4; ++i) {
        packetNewMachineId();
        // Only the upper half is checked; the lower half may be any value.
        EXPECT_EQ(netPacketState.machineId.load() & 0xFFFF0000u, kMachineIdMarker);
    }
}

TEST_F(PacketLayer, TheTaskRunsAtAHundredAndTwentyFiveHertzFromStartToStop) {
    send(sealed(message(packetKind(1, MsgKeepAlive))));
    const uint32_t runs = netPacketState.receiveRuns.load();
    // At 125 runs a second one run takes 8 ms, so 80 ms make ten runs. The clock is the test's own
    // and moves only by this call, which makes the count exact.
    host::timerAdvance(80);
    EXPECT_EQ(netPacketState.receiveRuns.load(), runs + 10);
    EXPECT_TRUE(packetNext());
    packetStopTask();
    // Stopping gives the rings up, and the null pointers are what later calls have to cope with.
    EXPECT_EQ(netPacketState.receiveRing, nullptr);
    EXPECT_EQ(netPacketState.sendRing, nullptr);
    host::timerAdvance(80);
    EXPECT_EQ(netPacketState.receiveRuns.load(), runs + 10);
    // Without rings nothing is sent or taken.
    std::vector<uint8_t> m = message(packetKind(1, MsgKeepAlive));
    packetSend(m.data(), netAddress("10.0.0.2", 929));
    EXPECT_TRUE(peer_->receive().empty());
    EXPECT_FALSE(packetNext());
    packetStartTask();  // for the tear-down
}

TEST_F(PacketLayer, InstallRegistersTheRingsAndTaskWithTheWindowSystem) {
    packetInstall();
    EXPECT_EQ(guiState.packetTaskStart, &packetStartTask);
    EXPECT_EQ(guiState.packetTaskStop, &packetStopTask);
    // Takes the two routines out of the window system again, so that they do not stay registered
    // for later tests.
    winSetPacketTask(nullptr, nullptr);
}

}  // namespace
