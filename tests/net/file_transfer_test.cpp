// The file transfer between two machines on the virtual network: the host
// runs on the game's own UDP transport at 10.0.0.1, the client on a socket
// of its own at 10.0.0.2 whose datagrams the test can lose; each machine has
// its own packet state, swapped in while it runs. A third socket at 10.0.0.3
// sends what a hostile machine would.
#include "net/file_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "gui/window_manager.h"
#include "menus/campaign_file.h"
#include "menus/game_catalogue.h"
#include "menus/game_shell.h"
#include "menus/menu_catalogue.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "net/menu_files.h"
#include "net/menu_peers.h"
#include "net/participants.h"
#include "net/packet_cipher.h"
#include "net/packet_layer.h"
#include "net_fixture.h"
#include "platform/le_bytes.h"
#include "session/command_handlers.h"
#include "session/machine_role.h"
#include "session/session_control.h"
#include "support/game_levels.h"

namespace {

// The three ids share the marker bits and differ only in the low number, so a message refused for
// its sender's id is refused for which machine it names, not for a malformed id.
constexpr uint32_t kHostId = kMachineIdMarker | 0x0001u;
constexpr uint32_t kClientId = kMachineIdMarker | 0x0002u;
constexpr uint32_t kStrangerId = kMachineIdMarker | 0x0003u;

// The datagram is taken by value, so deciphering in place changes only this copy and the caller
// keeps the bytes as they crossed the network.
std::vector<uint8_t> opened(std::vector<uint8_t> datagram) {
    cipherDecrypt(datagram.data(), static_cast<uint32_t>(datagram.size()), datagram.data(), packetKeyBlock);
    return datagram;
}

// A message as another machine of the game sends it.
std::vector<uint8_t> sealed(std::vector<uint8_t> m, uint32_t machineId) {
    // The order matters. The check word is cleared first because the XOR runs over the whole
    // message, the word itself included, and enciphering comes last because the check is taken
    // over the plain bytes. The length goes to packetXor in units of 32 bytes, so a message has to
    // be a whole number of them.
    storeLe32(m.data() + kPacketMachineId, machineId);
    storeLe32(m.data() + kPacketCheck, 0);
    storeLe32(m.data() + kPacketCheck, packetXor(m.data(), static_cast<uint32_t>(m.size() / 32)));
    cipherEncrypt(m.data(), static_cast<uint32_t>(m.size()), m.data(), packetKeyBlock);
    return m;
}

// The vector starts zeroed, so every field not stored here is 0. The message is not ready to send
// until sealed() has given it a machine id, a check word and the cipher.
std::vector<uint8_t> request(uint32_t offset) {
    std::vector<uint8_t> m(kPacketUnitBytes);
    storeLe32(m.data(), kKindChunkRequest);
    storeLe32(m.data() + kRequestOffset, offset);
    return m;
}

// The fill runs from the first data byte to the end of the message whatever total says, so bytes
// past the end of the block are not zero as they are in the host's own chunks. Neither offset nor
// total is checked, which lets the tests build impossible chunks.
std::vector<uint8_t> chunk(uint32_t offset, uint32_t total, uint8_t fill) {
    std::vector<uint8_t> m(kPacketMaxBytes);
    storeLe32(m.data(), kKindDataChunk);
    storeLe32(m.data() + kChunkOffset, offset);
    storeLe32(m.data() + kChunkTotal, total);
    std::fill(m.begin() + kChunkData, m.end(), fill);
    return m;
}

// Everything one machine keeps of the packet layer, the transfer and the
// lobby, and the transport it sends and receives through.
struct Machine {
    // The ring pointers are borrowed: the host's rings come from the heap through the packet task
    // and the client's are vectors of the fixture. Copying a Machine therefore copies pointers,
    // not ring contents.
    uint8_t* receiveRing = nullptr;
    uint8_t* senderRing = nullptr;
    uint8_t* sendRing = nullptr;
    NetAddress* destinationRing = nullptr;
    uint32_t readIndex = 0, writeIndex = 0, sendPosition = 0, machineId = 0, sequence = 0, receiveRuns = 0;
    NetTransferState transfer{};
    std::array<Participant, kMaxParticipants> records{};
    uint32_t count = 0;
    NetAddress host{};
    uint32_t hostId = 0, watchdog = 0, mode = 0;
    decltype(netServices.netReceive.get()) receive = nullptr;
    decltype(netServices.netSend.get()) send = nullptr;

    // Copies the globals into this object. It must run before another machine is loaded, or
    // everything the running machine changed since its own load is lost.
    void save() {
        NetPacketState& p = netPacketState;
        receiveRing = p.receiveRing;
        senderRing = p.senderRing;
        sendRing = p.sendRing;
        destinationRing = p.destinationRing;
        readIndex = p.readIndex;
        writeIndex = p.writeIndex;
        sendPosition = p.sendPosition.load();
        machineId = p.machineId.load();
        sequence = p.sequence.load();
        receiveRuns = p.receiveRuns.load();
        transfer = netTransferState;
        records = participants;
        count = participantCount.load();
        host = hostAddress;
        hostId = hostMachineId.load();
        watchdog = hostWatchdog.load();
        mode = netMode;
        receive = netServices.netReceive.get();
        send = netServices.netSend.get();
    }
    // Puts this machine's copy back into the globals the game code works on. The lock is not kept
    // per machine but cleared, so a machine starts its turn with the ring lock free.
    void load() const {
        NetPacketState& p = netPacketState;
        p.receiveRing = receiveRing;
        p.senderRing = senderRing;
        p.sendRing = sendRing;
        p.destinationRing = destinationRing;
        p.readIndex = readIndex;
        p.writeIndex = writeIndex;
        p.sendPosition = sendPosition;
        p.machineId = machineId;
        p.sequence = sequence;
        p.receiveRuns = receiveRuns;
        p.lock = 0;
        netTransferState = transfer;
        participants = records;
        participantCount = count;
        hostAddress = host;
        hostMachineId = hostId;
        hostWatchdog = watchdog;
        netMode = mode;
        netServices.netReceive.set(receive);
        netServices.netSend.set(send);
    }
};

// The client's socket, and what the test does with its traffic: every
// deciphered message it sends or receives is logged, and a filter may lose it.
struct ClientLine {
    // Points at the fixture's client socket and does not own it. It must be set before the
    // client's receive or send routine runs, since both use it without a check.
    Peer* socket = nullptr;
    std::vector<std::vector<uint8_t>> sent, received;
    std::function<bool(const std::vector<uint8_t>&)> loseSent, loseReceived;
};
// The receive and send routines are plain functions with no object passed to them, so what they
// share with the tests has to be global. It outlives each test and is therefore cleared in both
// SetUp and TearDown.
ClientLine line;

// A lost or oversized datagram is skipped and the next one tried, because returning nothing would
// tell the receive task that the socket is empty. Only messages that get through are logged. The
// log holds plain text, but the buffer gets the datagram still enciphered, as it would come from a
// real socket.
std::optional<uint32_t> clientReceive(void* buffer, uint32_t size, NetAddress* sender) {
    for (;;) {
        host::SocketAddress from{};
        const std::vector<uint8_t> d = line.socket->receive(&from);
        if (d.empty()) return std::nullopt;
        const std::vector<uint8_t> plain = opened(d);
        if (d.size() > size || (line.loseReceived && line.loseReceived(plain))) continue;
        line.received.push_back(plain);
        std::memcpy(buffer, d.data(), d.size());
        *sender = NetAddress{from.family, from.port, from.address, {}};
        return static_cast<uint32_t>(d.size());
    }
}

// The message is logged before the filter sees it, so a lost request still counts as sent. A loss
// also returns success: the sender learns of it only because no answer comes.
Result<> clientSend(const void* buffer, uint32_t size, const NetAddress& to) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const std::vector<uint8_t> d(bytes, bytes + size);
    const std::vector<uint8_t> plain = opened(d);
    line.sent.push_back(plain);
    if (!(line.loseSent && line.loseSent(plain))) line.socket->sendTo(d, {to.family, to.port, to.address, {}});
    return {};
}

uint32_t kindOf(const std::vector<uint8_t>& m) { return loadLe32(m.data()); }
// Reads the request's offset field whatever the kind of message, so the result has a meaning only
// for a chunk request.
uint32_t offsetOf(const std::vector<uint8_t>& m) { return loadLe32(m.data() + kRequestOffset); }

// The offsets of the client's requests in the order they were sent, repeats and lost ones
// included. The tests read the whole course of a transfer from this list.
std::vector<uint32_t> requestedOffsets() {
    std::vector<uint32_t> offsets;
    for (const auto& m : line.sent) {
        if (kindOf(m) == kKindChunkRequest) offsets.push_back(offsetOf(m));
    }
    return offsets;
}

class FileTransfer : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        line = {};
        packetTransferInstall();

        // The host: the game's own socket on 10.0.0.1 and rings from the heap.
        openGameSocket("IP=\"10.0.0.1\"");
        // With the clock standing still, the receive task runs only when a test calls it, so the
        // tests can count its runs exactly.
        packetStartTask();  // the task's timer runs on the manual clock, which the tests never advance
        netPacketState.machineId = kHostId;
        netTransferState = {};
        participants = {};
        participants[0].machineId = kHostId;
        // The host's own record never times out. The client's starts at 0x10 below, a low value
        // from which the raise for each request can be measured.
        participants[0].timeOut = kTimeOutNever;
        participants[0].address = netAddress("255.255.255.255", 929);
        participants[1].machineId = kClientId;
        participants[1].id = 1;
        participants[1].timeOut = 0x10;
        participants[1].address = netAddress("10.0.0.2", 929);
        participantCount = 2;
        netMode = kNetModeHost;
        // Saved only now, when the socket, rings and records are complete, because the client's
        // state is made as a copy of this one and then changed where the two differ.
        host_.save();

        // The client: its own socket on 10.0.0.2 and rings of its own.
        clientSocket_.emplace("10.0.0.2", 929);
        ASSERT_TRUE(clientSocket_->bound());
        line.socket = &*clientSocket_;
        client_ = host_;
        client_.receiveRing = clientReceiveRing_.data();
        client_.senderRing = clientSenderRing_.data();
        client_.sendRing = clientSendRing_.data();
        client_.destinationRing = clientDestinations_.data();
        // The copy brought the host's ring positions along. The client's rings are empty, so its
        // positions must start at 0 again.
        client_.readIndex = client_.writeIndex = client_.sendPosition = 0;
        client_.machineId = kClientId;
        client_.transfer = {};
        client_.count = 2;
        client_.host = netAddress("10.0.0.1", 929);
        client_.hostId = kHostId;
        client_.watchdog = 0x10;
        client_.mode = kNetModeClient;
        client_.receive = clientReceive;
        client_.send = clientSend;
        // The globals still hold the host's state, so the host counts as loaded without a call to
        // load().
        current_ = &host_;

        stranger_.emplace("10.0.0.3", 929);
        // Measured last, after the set-up has taken its own memory, so a later difference comes
        // from an offered or received block.
        heapAtStart_ = *memoryServices.memFreeTotal();
    }
    void TearDown() override {
        // Each machine is loaded before its reset, because the reset works on the global transfer
        // state and frees a half received block there. The host comes last so that the offer is
        // withdrawn before its bytes are freed, and so that the packet task stops with the heap
        // rings it started with in place instead of the client's vectors.
        use(client_);
        packetTransferReset();
        use(host_);
        packetTransferReset();
        packetOfferData(nullptr, 0);
        if (offered_ != nullptr) (void)memoryServices.memFree(offered_);
        packetStopTask();
        stranger_.reset();
        clientSocket_.reset();
        line = {};
        participants = {};
        participantCount = 0;
        netMode = 0;
        packetRoutines.transferServe.set(saved_.transferServe);
        packetRoutines.transferStep.set(saved_.transferStep);
        netStatusRoutines.transferFigures.set(saved_.figures);
        NetTest::TearDown();
    }

    // Switches the globals to another machine. Loading the machine that already runs must do
    // nothing, as its saved copy is out of date and would undo its latest changes. For the same
    // reason a test changes the running machine through the globals, not through host_ or client_.
    void use(Machine& m) {
        if (current_ == &m) return;
        current_->save();
        m.load();
        current_ = &m;
    }

    // One run of the receive task on each machine, the host first.
    void runBoth(uint32_t runs = 1) {
        // With the host first, a request sent in one run is answered and its chunk taken in the
        // next. Run 1 sends the request for 0, run 2 brings chunk 0 and asks for 232, run 3 brings
        // 232 and asks for 464. The client is left loaded.
        for (uint32_t i = 0; i < runs; ++i) {
            use(host_);
            packetReceiveTask();
            use(client_);
            packetReceiveTask();
        }
    }

    // The host offers size bytes of a pattern, from the heap so that a read
    // past them is caught.
    std::vector<uint8_t> offer(uint32_t size) {
        use(host_);
        offered_ = static_cast<uint8_t*>(*memoryServices.memAlloc(size));
        std::vector<uint8_t> bytes(size);
        // The term i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte
        // 256 is 1792 + 1, which is 1 in a byte. A chunk copied from the wrong place then shows up
        // in the comparison.
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
        std::memcpy(offered_, bytes.data(), size);
        // The host is left loaded, so a test has to switch to the client before it arms the
        // transfer. The fixture remembers one block only: one offered earlier must be withdrawn
        // and freed before the next call.
        packetOfferData(offered_, size);
        return bytes;
    }

    // Runs both machines until the client's block is complete, at most
    // `limit` runs; the block's bytes, empty when it never completed.
    std::vector<uint8_t> receiveBlock(uint32_t limit) {
        for (uint32_t i = 0; i < limit; ++i) {
            runBoth();
            use(client_);
            if (const std::optional<TransferBlock> block = packetTransferDone()) {
                std::vector<uint8_t> bytes(block->data, block->data + block->size);
                // Once packetTransferDone has given the block out, it belongs to the caller. It is
                // freed here, and the reset after it only closes the transfer.
                EXPECT_TRUE(memoryServices.memFree(block->data));
                packetTransferReset();
                return bytes;
            }
        }
        return {};
    }

    void sendFromStranger(const std::vector<uint8_t>& datagram, const char* to) { stranger_->send(datagram, to, 929); }

    // The initialisers run while the fixture is constructed, before SetUp installs the transfer's
    // routines, so they hold what the slots had before the test.
    struct Saved {
        decltype(packetRoutines.transferServe.get()) transferServe = packetRoutines.transferServe.get();
        decltype(packetRoutines.transferStep.get()) transferStep = packetRoutines.transferStep.get();
        decltype(netStatusRoutines.transferFigures.get()) figures = netStatusRoutines.transferFigures.get();
    } saved_;
    Machine host_, client_;
    Machine* current_ = nullptr;
    // The sizes are given in parentheses because braces would make a vector of one element holding
    // the size. The vectors must not be resized once SetUp has handed out their data pointers.
    std::vector<uint8_t> clientReceiveRing_ = std::vector<uint8_t>(kPacketRingSlots * kPacketMaxBytes);
    std::vector<uint8_t> clientSenderRing_ = std::vector<uint8_t>(kPacketRingSlots * kSenderSlotBytes);
    std::vector<uint8_t> clientSendRing_ = std::vector<uint8_t>(kPacketRingSlots * kPacketUnitBytes);
    std::vector<NetAddress> clientDestinations_ = std::vector<NetAddress>(kPacketRingSlots);
    std::optional<Peer> clientSocket_, stranger_;
    uint8_t* offered_ = nullptr;
    uint32_t heapAtStart_ = 0;
};

TEST_F(FileTransfer, ABlockArrivesWholeOneChunkPerRequest) {
    struct Case {
        uint32_t size;
        uint32_t chunks;
        uint32_t lastValid;  // bytes of the last chunk
    };
    // A chunk carries 232 bytes. The sizes cover less than one chunk, exactly one, one word more,
    // and many: 0x1300 is 4864, that is 20 full chunks (4640 bytes) and 224 bytes in the 21st.
    const Case cases[] = {{4, 1, 4}, {232, 1, 232}, {236, 2, 4}, {0x1300, 21, 224}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        line.sent.clear();
        line.received.clear();
        const std::vector<uint8_t> expected = offer(c.size);
        use(client_);
        packetTransferArm();
        EXPECT_EQ(receiveBlock(100), expected);
        // Nothing lost: each chunk answers the request before it, once.
        const std::vector<uint32_t> offsets = requestedOffsets();
        const uint32_t chunks = c.chunks;
        ASSERT_EQ(offsets.size(), chunks);
        for (uint32_t i = 0; i < chunks; ++i) EXPECT_EQ(offsets[i], i * kChunkDataBytes);
        ASSERT_EQ(line.received.size(), chunks);
        const std::vector<uint8_t>& last = line.received.back();
        EXPECT_EQ(kindOf(last), kKindDataChunk);
        EXPECT_EQ(loadLe32(last.data() + kChunkTotal), c.size);
        EXPECT_EQ(loadLe32(last.data() + kChunkOffset), c.size - c.lastValid);
        const uint32_t valid = c.lastValid;
        // A chunk always has the full message length, so the bytes after the block's end must be
        // zero and not whatever lies behind the block in the host's memory.
        EXPECT_TRUE(std::all_of(last.begin() + kChunkData + valid, last.end(), [](uint8_t b) { return b == 0; }));

        // The host saw the participant ask, the client saw the host alive.
        use(host_);
        // The figure is the last offset served plus a full chunk, not cut to the block's size: for
        // 236 bytes it ends at 232 + 232 = 464.
        EXPECT_EQ(participants[1].bytesSent, (chunks - 1) * kChunkDataBytes + kChunkDataBytes);
        // Each request raises the participant's time-out until the ceiling stops it. Below, the
        // client's watchdog for the host rises by the same rule with each chunk received.
        EXPECT_EQ(participants[1].timeOut, std::min(0x10u + chunks * kAliveRaise, kAliveCeiling));
        EXPECT_EQ(participants[0].timeOut, kTimeOutNever);
        use(client_);
        EXPECT_EQ(hostWatchdog.load(), std::min(0x10u + chunks * kAliveRaise, kAliveCeiling));
        EXPECT_EQ(netTransferState.stage, TransferStage::None);

        use(host_);
        packetOfferData(nullptr, 0);
        ASSERT_TRUE(memoryServices.memFree(offered_));
        offered_ = nullptr;
        // Both counters go back to 0x10 because the expected values above are worked out from that
        // start in every case.
        participants[1].timeOut = 0x10;
        use(client_);
        hostWatchdog = 0x10;
    }
    EXPECT_EQ(*memoryServices.memFreeTotal(), heapAtStart_);
}

TEST_F(FileTransfer, TheFirstRequestWaitsForTheNextRunAndLostOnesRepeatEveryFourRuns) {
    offer(1000);
    use(client_);
    // Lose the answer to the first request and the request for offset 464
    // once each, and the chunk at 696 twice.
    uint32_t lostFirst = 0, lost464 = 0, lost696 = 0;
    // Each counter moves only when its offset matches, because && stops before the increment
    // otherwise. Chunk 0 is lost the first time, chunk 696 the first two times.
    line.loseReceived = [&](const std::vector<uint8_t>& m) {
        const uint32_t offset = loadLe32(m.data() + kChunkOffset);
        return (offset == 0 && lostFirst++ == 0) || (offset == 696 && lost696++ < 2);
    };
    line.loseSent = [&](const std::vector<uint8_t>& m) { return offsetOf(m) == 464 && lost464++ == 0; };
    packetTransferArm();
    // Arming sends nothing by itself. The first request goes out from the receive task.
    EXPECT_TRUE(line.sent.empty());
    runBoth();
    ASSERT_EQ(line.sent.size(), 1u);  // at the end of the client's first run
    // Chunk 0 is lost in the second run, and the client waits through runs 2, 3 and 4 without
    // asking again. The repeat comes in run 5, four runs after the first request.
    for (uint32_t run = 1; run < 4; ++run) {
        runBoth();
        EXPECT_EQ(line.sent.size(), 1u) << run;
    }
    runBoth();
    EXPECT_EQ(requestedOffsets(), (std::vector<uint32_t>{0, 0}));

    const std::vector<uint8_t> block = receiveBlock(100);
    ASSERT_EQ(block.size(), 1000u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), offered_));
    // Two requests for 0 (chunk lost once), two for 464 (request lost once) and three for 696
    // (chunk lost twice); 232 and 928 need one each. The last chunk brings the remaining 72 bytes.
    EXPECT_EQ(requestedOffsets(), (std::vector<uint32_t>{0, 0, 232, 464, 464, 696, 696, 696, 928}));
}

TEST_F(FileTransfer, ADuplicateChunkIsIgnored) {
    const std::vector<uint8_t> expected = offer(1000);
    use(client_);
    packetTransferArm();
    runBoth(3);  // the chunks at 0 and 232 are in, the one at 464 is asked for
    ASSERT_EQ(netTransferState.left, 1000u - 2 * 232);
    ASSERT_EQ(line.received.size(), 2u);
    // A late answer to a repeated request: the chunk at 232 once more, from
    // the host's address, before the host has answered for 464.
    std::vector<uint8_t> again = line.received[1];
    // The logged message is plain but otherwise as the host sent it, with the host's id and a
    // valid check word, so it needs only the cipher again and not sealed().
    cipherEncrypt(again.data(), static_cast<uint32_t>(again.size()), again.data(), packetKeyBlock);
    // The game's own socket already holds port 929 at this address, so the copy leaves from
    // another port.
    const Peer replayer("10.0.0.1", 930);
    replayer.send(again, "10.0.0.2", 929);
    // Only the client runs here. The host has not yet seen the request for 464, so the repeated
    // chunk is the one message waiting.
    packetReceiveTask();
    EXPECT_EQ(line.received.size(), 3u);
    EXPECT_EQ(netTransferState.left, 1000u - 2 * 232);
    // The finished block must still match: a duplicate written at the position of the missing
    // chunk would show up here even if the count of bytes left were right.
    EXPECT_EQ(receiveBlock(100), expected);
}

TEST_F(FileTransfer, ArmedWithNothingOfferedRequestsRepeatAndTheTransferStaysArmed) {
    use(client_);
    packetTransferArm();
    runBoth(40);
    // Requests go out in runs 1, 5, 9 and so on to 37, which makes ten in 40 runs. All ask for
    // offset 0, and the client does not give up.
    EXPECT_EQ(requestedOffsets(), std::vector<uint32_t>(10, 0));
    EXPECT_TRUE(line.received.empty());
    EXPECT_EQ(netTransferState.stage, TransferStage::Armed);
    EXPECT_FALSE(packetTransferDone());
    // Arming takes no memory: the block's size is known only from the first chunk, so the buffer
    // is allocated when that arrives.
    EXPECT_EQ(*memoryServices.memFreeTotal(), heapAtStart_);
}

TEST_F(FileTransfer, ReArmingAbandonsAHalfBlockAndFreesIt) {
    const std::vector<uint8_t> expected = offer(2000);
    // Measured after the offer, which takes heap memory itself. Both machines share one heap, so
    // the host's block must already be counted.
    const uint32_t freeWithoutBlock = *memoryServices.memFreeTotal();
    use(client_);
    packetTransferArm();
    runBoth(3);  // the request for 464 is under way
    ASSERT_EQ(netTransferState.stage, TransferStage::Receiving);
    ASSERT_EQ(netTransferState.left, 2000u - 464);
    ASSERT_LT(*memoryServices.memFreeTotal(), freeWithoutBlock);
    packetTransferArm();
    EXPECT_EQ(netTransferState.stage, TransferStage::Armed);
    EXPECT_EQ(netTransferState.buffer, nullptr);
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeWithoutBlock);
    // The answer for 464 arrives first; it must not start the new block.
    const size_t before = line.received.size();
    // The host still answers the old request for 464 in the next run. An armed client takes only
    // the chunk at 0, so it lets this one pass, asks from the start and ends with the whole block.
    EXPECT_EQ(receiveBlock(100), expected);
    ASSERT_GT(line.received.size(), before);
    EXPECT_EQ(loadLe32(line.received[before].data() + kChunkOffset), 464u);
}

TEST_F(FileTransfer, ACutTransferNeverGivesOutItsBlockAndResetFreesIt) {
    offer(3000);
    const uint32_t freeWithoutBlock = *memoryServices.memFreeTotal();
    use(client_);
    packetTransferArm();
    // After four runs the chunks at 0, 232 and 464 are in and the request for 696 is on its way,
    // so 3000 - 696 = 2304 bytes are left.
    runBoth(4);
    // The host withdraws its offer: requests go unanswered from now on.
    use(host_);
    packetOfferData(nullptr, 0);
    use(client_);
    const uint32_t left = netTransferState.left;
    ASSERT_NE(left, 0u);
    const size_t answered = line.received.size();
    runBoth(20);
    EXPECT_EQ(line.received.size(), answered);
    EXPECT_EQ(netTransferState.left, left);
    EXPECT_FALSE(packetTransferDone());
    // The client keeps asking for the first byte it lacks, which is the block's size less what is
    // left: 3000 - 2304 = 696.
    EXPECT_EQ(requestedOffsets().back(), 3000 - left);
    ASSERT_LT(*memoryServices.memFreeTotal(), freeWithoutBlock);
    packetTransferReset();
    EXPECT_EQ(netTransferState.stage, TransferStage::None);
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeWithoutBlock);
    EXPECT_FALSE(packetTransferDone());
    const size_t asked = line.sent.size();
    runBoth(8);
    EXPECT_EQ(line.sent.size(), asked);  // nothing is asked for after the reset
}

TEST_F(FileTransfer, AResetAfterTheBlockWasGivenOutLeavesItToTheReceiver) {
    offer(400);
    use(client_);
    packetTransferArm();
    // 400 bytes need two chunks, which are in after the third run. The fourth shows that a
    // finished transfer stays finished.
    runBoth(4);
    const std::optional<TransferBlock> block = packetTransferDone();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size, 400u);
    // Polling again gives the same block and changes nothing.
    const std::optional<TransferBlock> again = packetTransferDone();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, block->data);
    packetTransferReset();
    // The free must succeed, which is how the test tells that the reset did not release the block
    // already.
    EXPECT_TRUE(memoryServices.memFree(block->data));  // still the receiver's to free
}

TEST_F(FileTransfer, HostileRequestsGetNoAnswerAndNoByteOutsideTheBlock) {
    offer(500);
    const std::vector<uint8_t> offered(offered_, offered_ + 500);
    Peer& liar = *stranger_;
    struct Case {
        const char* what;
        uint32_t machineId;
        uint32_t offset;
        bool answered;
    };
    // From 10.0.0.3: only a participant at that address is served.
    use(host_);
    participants[2].machineId = kStrangerId;
    participants[2].address = netAddress("10.0.0.3", 929);
    // An offset of 500 leaves no byte to send. 0xFFFFFF20 plus 232 wraps round to 8, so a bounds
    // check on the end of the chunk alone would let it through. Offset 496 has 4 valid bytes and
    // 301 has 199, so an answer needs no alignment.
    const Case cases[] = {
        {"not a participant", kStrangerId, 0, false},
        {"a participant's id from another address", kClientId, 0, false},
        {"offset at the end", kStrangerId, 500, false},
        {"offset far out", kStrangerId, 0xFFFFFFFFu, false},
        {"offset wrapping", kStrangerId, 0xFFFFFF20u, false},
        {"the last word", kStrangerId, 496, true},
        {"an odd offset", kStrangerId, 301, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stranger's record is filled in for every case, but with a count of 2 it lies past
        // the end of the list and must not be found.
        participantCount = std::string_view(c.what) == "not a participant" ? 2 : 3;
        liar.send(sealed(request(c.offset), c.machineId), "10.0.0.1", 929);
        packetReceiveTask();
        const std::vector<uint8_t> reply = liar.receive();
        EXPECT_EQ(!reply.empty(), c.answered);
        if (reply.empty()) continue;
        const std::vector<uint8_t> m = opened(reply);
        ASSERT_EQ(m.size(), kPacketMaxBytes);
        EXPECT_EQ(loadLe32(m.data() + kChunkOffset), c.offset);
        EXPECT_EQ(loadLe32(m.data() + kChunkTotal), 500u);
        const uint32_t valid = 500 - c.offset;
        EXPECT_TRUE(std::equal(m.begin() + kChunkData, m.begin() + kChunkData + valid, offered.begin() + c.offset));
        EXPECT_TRUE(std::all_of(m.begin() + kChunkData + valid, m.end(), [](uint8_t b) { return b == 0; }));
        // The figure is set by each answer and not kept at its highest: 496 gives 728, and 301
        // after it gives 533.
        EXPECT_EQ(participants[2].bytesSent, c.offset + kChunkDataBytes);
    }
    // The request that used the client's id from another address must not count as progress of the
    // real client.
    EXPECT_EQ(participants[1].bytesSent, 0u);
    // A count beyond the eight records is never followed.
    participantCount = 200;
    liar.send(sealed(request(0), kStrangerId), "10.0.0.1", 929);
    packetReceiveTask();
    // The count of 200 does not disturb the service: the stranger's record lies within the table
    // and is still found.
    EXPECT_FALSE(liar.receive().empty());

    // Nothing offered: nobody is answered.
    packetOfferData(nullptr, 0);
    liar.send(sealed(request(0), kStrangerId), "10.0.0.1", 929);
    packetReceiveTask();
    EXPECT_TRUE(liar.receive().empty());
}

TEST_F(FileTransfer, HostileChunksAreRefusedAndNothingIsAllocatedForThem) {
    use(client_);
    packetTransferArm();
    // The stranger pretends to be the host; the client takes chunks only
    // from the host's machine id at the host's address.
    hostAddress = netAddress("10.0.0.3", 929);
    struct Case {
        const char* what;
        uint32_t machineId;
        uint32_t offset, total;
    };
    // 464 is two full chunks, a size the client would accept. Each case spoils one thing: 466 is
    // no multiple of 4, while 0xFFFFFFFC is one and so is stopped by the size limit alone. In
    // every case the client stays armed and the heap is untouched.
    const Case armed[] = {
        {"another machine id", kStrangerId, 0, 464},
        {"not the first chunk", kHostId, 232, 464},
        {"an empty block", kHostId, 0, 0},
        {"a size not in words", kHostId, 0, 466},
        {"a block beyond the limit", kHostId, 0, kTransferMaxBytes + 4},
        {"a block of all the address space", kHostId, 0, 0xFFFFFFFCu},
    };
    for (const Case& c : armed) {
        SCOPED_TRACE(c.what);
        sendFromStranger(sealed(chunk(c.offset, c.total, 0xEE), c.machineId), "10.0.0.2");
        packetReceiveTask();
        EXPECT_EQ(netTransferState.stage, TransferStage::Armed);
        EXPECT_EQ(*memoryServices.memFreeTotal(), heapAtStart_);
    }
    // A failed allocation only delays the transfer.
    {
        // The override lasts only to the end of this block, so the same chunk sent again below
        // finds the real allocator and starts the transfer.
        SlotOverride<decltype(memoryServices.memAlloc)> full{memoryServices.memAlloc,
                                                             [](uint32_t) -> Result<void*> { return failWith(0x12); }};
        sendFromStranger(sealed(chunk(0, 464, 0x11), kHostId), "10.0.0.2");
        packetReceiveTask();
        EXPECT_EQ(netTransferState.stage, TransferStage::Armed);
    }
    sendFromStranger(sealed(chunk(0, 464, 0x11), kHostId), "10.0.0.2");
    packetReceiveTask();
    ASSERT_EQ(netTransferState.stage, TransferStage::Receiving);
    EXPECT_EQ(netTransferState.left, 232u);

    // The total is fixed by the first chunk. The case with 300 matters most: a chunk at 232 is
    // possible in a block of 300 bytes, so only the comparison with the first total of 464 refuses
    // it. The fill 0xEE would show in the finished block if one of these had been written.
    const Case receiving[] = {
        {"the chunk again", kHostId, 0, 464},
        {"ahead of the missing one", kHostId, 464, 464},
        {"another total", kHostId, 232, 468},
        {"another total that fits", kHostId, 232, 300},
        {"another machine id", kStrangerId, 232, 464},
    };
    for (const Case& c : receiving) {
        SCOPED_TRACE(c.what);
        sendFromStranger(sealed(chunk(c.offset, c.total, 0xEE), c.machineId), "10.0.0.2");
        packetReceiveTask();
        EXPECT_EQ(netTransferState.left, 232u);
        EXPECT_EQ(netTransferState.size, 464u);
    }
    // From the host's id but another address.
    hostAddress = netAddress("10.0.0.1", 929);
    sendFromStranger(sealed(chunk(232, 464, 0xEE), kHostId), "10.0.0.2");
    packetReceiveTask();
    EXPECT_EQ(netTransferState.left, 232u);
    hostAddress = netAddress("10.0.0.3", 929);
    sendFromStranger(sealed(chunk(232, 464, 0x22), kHostId), "10.0.0.2");
    packetReceiveTask();
    const std::optional<TransferBlock> block = packetTransferDone();
    ASSERT_TRUE(block);
    std::vector<uint8_t> expected(464, 0x11);
    std::fill(expected.begin() + 232, expected.end(), 0x22);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block->data));
    // A complete block takes nothing more.
    sendFromStranger(sealed(chunk(464, 464, 0xEE), kHostId), "10.0.0.2");
    packetReceiveTask();
    // The count of bytes left stays at 0. It is unsigned, so taking off another chunk would wrap
    // it to a huge number and the transfer would look unfinished.
    EXPECT_EQ(netTransferState.left, 0u);
    EXPECT_TRUE(memoryServices.memFree(block->data));
    packetTransferReset();
    // Without an armed transfer a chunk is ignored, but still shows the host alive.
    hostWatchdog = 3;
    sendFromStranger(sealed(chunk(0, 464, 0xEE), kHostId), "10.0.0.2");
    packetReceiveTask();
    EXPECT_EQ(netTransferState.stage, TransferStage::None);
    // The watchdog is raised before or apart from the question whether a transfer wants the chunk:
    // it starts at 3 and gains one raise although the data is dropped.
    EXPECT_EQ(hostWatchdog.load(), 3 + kAliveRaise);
    EXPECT_EQ(*memoryServices.memFreeTotal(), heapAtStart_);
}

TEST_F(FileTransfer, TheStatusPanelSeesBothSides) {
    offer(1000);
    use(host_);
    participants[1].bytesSent = 0;
    NetTransferFigures f = packetTransferFigures();
    EXPECT_FALSE(f.client);
    EXPECT_EQ(f.offered, 1000u);
    // The count includes the host's own record.
    EXPECT_EQ(f.participants, 2u);
    EXPECT_EQ(f.leastReceived, 0u);
    use(client_);
    packetTransferArm();
    runBoth(2);
    use(host_);
    // Run 2 served the chunk at 0, so the client stands at 232. The host's own record has no bytes
    // sent, yet the least is not 0, so that record is left out of the figure.
    EXPECT_EQ(packetTransferFigures().leastReceived, 232u);
    use(client_);
    f = packetTransferFigures();
    EXPECT_TRUE(f.client);
    EXPECT_EQ(f.total, 1000u);
    EXPECT_EQ(f.remaining, 1000u - 232);
}

TEST_F(FileTransfer, InstallFillsTheReceiveTaskSlots) {
    // SetUp has already installed the transfer, so this slot is first put back to its earlier
    // routine. Otherwise the check below would hold without packetInstall doing anything.
    packetRoutines.transferServe.set(saved_.transferServe);
    packetInstall();
    EXPECT_TRUE(packetRoutines.transferServe.holds(packetTransferServe));
    EXPECT_TRUE(packetRoutines.transferStep.holds(packetTransferStep));
    EXPECT_TRUE(netStatusRoutines.transferFigures.holds(packetTransferFigures));
    // Leaves the window manager without a packet task for the tests that follow.
    winSetPacketTask(nullptr, nullptr);
}


// ---- A campaign over the network ------------------------------------------------------

// What a machine's menus keep of the chosen mission, swapped in with its
// packet state (both machines run in this one process).
struct MenuSide {
    ChosenLevel level{};
    CampaignFile* campaign = nullptr;
    std::array<char16_t, kMenuFileNameUnits> fileName{};
    uint32_t request = 0, step = 0, player = 0;
    MenuCommandQueue queue{};

    // The level's data and the campaign are kept as pointers, so each side's blocks may be freed
    // only while that side is loaded. Freed otherwise, the saved copy would still point at them.
    void save() {
        level = menuState.chosenLevel;
        campaign = menuState.campaign;
        std::copy(std::begin(menuState.chosenFileName), std::end(menuState.chosenFileName), fileName.begin());
        request = menuState.transferRequest;
        step = menuState.campaignStep;
        player = localPlayerIndex;
        queue = menuCommandQueue;
    }
    void load() const {
        menuState.chosenLevel = level;
        menuState.campaign = campaign;
        std::copy(fileName.begin(), fileName.end(), std::begin(menuState.chosenFileName));
        menuState.transferRequest = request;
        menuState.campaignStep = step;
        localPlayerIndex = player;
        menuCommandQueue = queue;
    }
};

// A slot given back its routine at the end of the test.
template <class S>
struct KeptSlot {
    // The routine is read when the object is made, so it has to exist before anything is installed
    // in the slot. Copying is ruled out below because each copy would write the slot again when it
    // ends.
    explicit KeptSlot(S& s) : slot(s), before(s.get()) {}
    ~KeptSlot() { slot.set(before); }
    KeptSlot(const KeptSlot&) = delete;
    KeptSlot& operator=(const KeptSlot&) = delete;
    S& slot;
    typename S::Routine before;
};

// The host has the data set's campaign and both its levels; the client has
// none of their files and takes what the host sends it through the menus'
// own routines.
class CampaignTransfer : public FileTransfer {
protected:
    void SetUp() override {
        FileTransfer::SetUp();
        for (const std::vector<DataFile>& files :
             {game_data::smallLevelFiles(), game_data::largeLevelFiles(), game_data::levelCatalogueFiles(),
              game_data::campaignFiles()}) {
            // The files are written before gameListBuild runs further down, so that the list is
            // built with them in place.
            game_data::writeDataFiles(".", files);
        }
        menuPeersInstall();
        menuCatalogueInstallRoutines();
        menuFilesInstall();
        menuCommandRoutines.armTransfer.set(packetTransferArm);
        menuCmdQueueClear();
        gameListBuild();
        host_.mode = kNetModeHost;
        client_.mode = kNetModeClient;
        // Matches the client's place in the participants table, where record 1 holds its machine
        // id and record 0 the host's.
        clientSide_.player = 1;
        menuSide_ = &hostSide_;
    }
    void TearDown() override {
        // Each side is loaded in turn so that its own level and campaign are freed. The host comes
        // last because the offered block dropped below is the host's, and the base class then goes
        // on from there.
        for (MenuSide* side : {&clientSide_, &hostSide_}) {
            on(*side);
            menuUnloadChosenLevel();
            campaignFreeChosen();
            menuState.transferRequest = 0;
            menuState.campaignStep = 0;
            menuCmdQueueClear();
        }
        localPlayerIndex = 0;
        menuState.chosenFileName[0] = u'\0';
        menuCommandRoutines.dropOfferedBlock();
        gameCatalogue = {};
        FileTransfer::TearDown();
    }

    void on(MenuSide& side) {
        // The packet state is switched before the early return, because use() is also called
        // alone: the menus may already be this side's while the other machine's packet state is
        // loaded.
        use(&side == &hostSide_ ? host_ : client_);
        if (menuSide_ == &side) return;
        menuSide_->save();
        side.load();
        menuSide_ = &side;
    }
    void onHost() { on(hostSide_); }
    void onClient() { on(clientSide_); }

    // Runs both machines until the client has taken the block it waits
    // for, at most `limit` runs; false when it never did.
    bool fetch(uint32_t limit) {
        for (uint32_t i = 0; i < limit; ++i) {
            // Only the packet state changes to the host's. Serving a chunk does not need its
            // menus, so the client's stay loaded throughout the loop.
            use(host_);
            packetReceiveTask();
            onClient();
            packetReceiveTask();
            menuStateRoutines.receiveFiles();
            // The client's routine clears the request once it has taken the block. A caller must
            // therefore have a request pending, since with none this returns true after one run.
            if (menuState.transferRequest == 0) return true;
        }
        return false;
    }

    static std::vector<uint8_t> chosenLevel() {
        const auto* bytes = static_cast<const uint8_t*>(menuState.chosenLevel.data);
        return bytes == nullptr ? std::vector<uint8_t>{}
                                : std::vector<uint8_t>(bytes, bytes + menuState.chosenLevel.size);
    }
    static std::vector<uint8_t> campaign() {
        if (menuState.campaign == nullptr) return {};
        const uint8_t* bytes = campaignBytes(menuState.campaign);
        return {bytes, bytes + campaignSize(menuState.campaign)};
    }
    // The map this machine's session plays the chosen level on.
    static std::vector<uint8_t> sessionMap(const char16_t* name) {
        std::array<char16_t, kMenuFileNameUnits> path{};
        // The path array starts zeroed and the name is copied without its terminator, so the name
        // must be shorter than the array to leave a zero after it.
        std::copy_n(name, std::char_traits<char16_t>::length(name), path.begin());
        const Result<MapRecord*> map = sessionRoutines.loadMap(path.data());
        EXPECT_TRUE(map);
        if (!map) return {};
        const auto* bytes = reinterpret_cast<const uint8_t*>(*map);
        // The map's length is read from the word at its byte 4. The bytes are copied out because
        // the loaded map belongs to the caller and is freed at once.
        std::vector<uint8_t> copy(bytes, bytes + loadLe32(bytes + 4));
        (void)memoryServices.memFree(*map);
        return copy;
    }
    // Peer 0 as the machine now loaded sees it, or 0 when there is no such peer.
    static uint32_t hostReadiness() {
        const std::optional<MenuPeer> host = menuCommandRoutines.peerGet(0);
        return host ? host->readiness : 0;
    }

    MenuSide hostSide_, clientSide_;
    MenuSide* menuSide_ = nullptr;
    // These members are made before SetUp and destroyed after TearDown. They therefore keep the
    // routines from before the installs, while TearDown can still call the installed ones. A slot
    // filled in SetUp without an entry here would keep its routine for later tests.
    KeptSlot<decltype(menuCommandRoutines.peerCount)> k1_{menuCommandRoutines.peerCount};
    KeptSlot<decltype(menuCommandRoutines.chatPeerCount)> k2_{menuCommandRoutines.chatPeerCount};
    KeptSlot<decltype(menuCommandRoutines.peerGet)> k3_{menuCommandRoutines.peerGet};
    KeptSlot<decltype(menuCommandRoutines.peerSet)> k4_{menuCommandRoutines.peerSet};
    KeptSlot<decltype(menuCommandRoutines.peerName)> k5_{menuCommandRoutines.peerName};
    KeptSlot<decltype(shellRoutines.resetParticipants)> k6_{shellRoutines.resetParticipants};
    KeptSlot<decltype(menuStateRoutines.leaveGroup)> k7_{menuStateRoutines.leaveGroup};
    KeptSlot<decltype(sessionPeerRoutines.leaveNetwork)> k8_{sessionPeerRoutines.leaveNetwork};
    KeptSlot<decltype(menuCommandRoutines.chooseLevel)> k9_{menuCommandRoutines.chooseLevel};
    KeptSlot<decltype(menuCommandRoutines.chooseCampaign)> k10_{menuCommandRoutines.chooseCampaign};
    KeptSlot<decltype(menuCommandRoutines.showList)> k11_{menuCommandRoutines.showList};
    KeptSlot<decltype(menuCommandRoutines.selectListRow)> k12_{menuCommandRoutines.selectListRow};
    KeptSlot<decltype(menuStateRoutines.receiveFiles)> k13_{menuStateRoutines.receiveFiles};
    KeptSlot<decltype(menuCommandRoutines.offerChosenLevel)> k14_{menuCommandRoutines.offerChosenLevel};
    KeptSlot<decltype(menuCommandRoutines.offerCampaign)> k15_{menuCommandRoutines.offerCampaign};
    KeptSlot<decltype(menuCommandRoutines.offerNextMission)> k16_{menuCommandRoutines.offerNextMission};
    KeptSlot<decltype(menuCommandRoutines.loadChosenMap)> k17_{menuCommandRoutines.loadChosenMap};
    KeptSlot<decltype(menuCommandRoutines.dropOfferedBlock)> k18_{menuCommandRoutines.dropOfferedBlock};
    KeptSlot<decltype(menuCommandRoutines.armTransfer)> k19_{menuCommandRoutines.armTransfer};
    KeptSlot<decltype(sessionRoutines.loadMap)> k20_{sessionRoutines.loadMap};
};

// The host chooses the campaign and, once its first mission is won, goes on
// to the second: each time the client, which has none of the files, gets
// the mission's level (and first the campaign) with its map in one block,
// and then chooses, names and plays on what the host does.
TEST_F(CampaignTransfer, AClientWithoutTheFilesGetsEveryMissionOfTheHostsCampaignAndPlaysItsMap) {
    onHost();
    menuCmdChooseCampaign(0, 0, 0, 0);
    ASSERT_NE(menuState.campaign, nullptr);
    ASSERT_NE(netTransferState.offered, nullptr);
    EXPECT_NE(hostReadiness() & kPeerHasLevelAndMap, 0u);
    onClient();
    menuCmdChooseCampaign(0, 0, 0, 0);
    EXPECT_EQ(menuState.transferRequest, 4u);
    // With nothing lost, each run brings one chunk of 232 bytes, so 20000 runs are enough for
    // about 4.6 million bytes. The limit only ends a transfer that has stalled.
    ASSERT_TRUE(fetch(20000));

    struct Step {
        const char* what;
        const char16_t* fileName;
        const char16_t* mapName;
    };
    const Step steps[] = {{"the first mission", u"level\\level00.lev", u"level\\level00.fld"},
                          {"the second mission", u"level\\level01.lev", u"level\\level01.fld"}};
    for (uint32_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(steps[n].what);
        if (n == 1) {
            // The first mission won (result 2) on both: the second follows.
            for (MenuSide* side : {&hostSide_, &clientSide_}) {
                on(*side);
                // Each machine holds its own campaign and moves it on for itself, which also
                // writes the next level's name into the menu state. The host goes first, so its
                // new block is prepared before the client asks.
                ASSERT_EQ(campaignNextMission(menuState.campaign, 2, menuState.chosenFileName), CampaignNext::next);
                menuPrepareNextMission();
            }
            // The loop ended on the client, so this is the client's request.
            EXPECT_EQ(menuState.transferRequest, 5u);
            ASSERT_TRUE(fetch(40000));
        }
        onHost();
        // The host's data is copied before the switch, because the same globals show the client's
        // level and campaign afterwards.
        const std::vector<uint8_t> level = chosenLevel(), image = campaign(), map = sessionMap(steps[n].mapName);
        const uint32_t step = menuState.campaignStep;
        EXPECT_EQ(std::u16string(menuState.chosenFileName), steps[n].fileName);
        onClient();
        // Without this, a level missing on both machines would compare as equal.
        ASSERT_FALSE(level.empty());
        EXPECT_EQ(chosenLevel(), level);
        EXPECT_EQ(campaign(), image);
        EXPECT_EQ(campaignCurrentMissionId(menuState.campaign), n + 1);
        EXPECT_EQ(std::u16string(menuState.chosenFileName), steps[n].fileName);
        EXPECT_EQ(menuState.campaignStep, step);
        EXPECT_EQ(netTransferState.stage, TransferStage::None);
        // It told the host it has level and map.
        ASSERT_EQ(menuCommandQueue.count, 1u);
        EXPECT_EQ(menuCommandQueue.entries[0].code,
                  static_cast<uint32_t>(MenuCommandNumber::menuCmdAckLevelAndMap) << 8 | 1u);
        // Emptied so that the second mission again finds exactly one command in the queue.
        menuCmdQueueClear();
        // The session plays on the map the host plays on, though the
        // client's own folder would give it (the two share it here).
        EXPECT_EQ(sessionMap(steps[n].mapName), map);
    }
    EXPECT_NE(hostReadiness() & kPeerHasLevelAndMap, 0u);
}

}  // namespace
