// The UDP back end of NetServices on the headless virtual network.
#include "net/udp_transport.h"

#include <gtest/gtest.h>

#include <string>

#include "net_fixture.h"

namespace {

// The first argument line of the last error, where the socket routines leave the system's error
// number as decimal text.
std::u16string line0() { return errorArgLines.line[0]; }

// True when the opening, sending, receiving and provider slots all hold the stub routines.
bool holdsNoNetwork() {
    return netServices.netOpen.holds(netStubOpen) && netServices.netSend.holds(netStubSend) &&
           netServices.netReceive.holds(netStubReceive) && netServices.netSelectProvider.holds(netStubSelectProvider);
}

// An entry whose handle is 0 does not count as loaded, even when its name is still in the table.
bool loadedByName(const char* name) {
    for (uint32_t i = 0; i < LoadedLibrary.count; ++i) {
        if (LoadedLibrary.entries[i].handle != 0 && std::string(LoadedLibrary.entries[i].name) == name) return true;
    }
    return false;
}

using UdpStart = NetTest;

TEST_F(UdpStart, InstallsTheUdpRoutinesAndOneProviderAndCleansUpAtShutdown) {
    ASSERT_TRUE(netUdpInit());
    EXPECT_TRUE(netServices.netOpen.holds(netUdpOpen));
    EXPECT_TRUE(netServices.netAddrToText.holds(netUdpAddrToText));
    EXPECT_EQ(netProviderState.count, 1u);
    EXPECT_EQ(std::u16string(netProviderState.providers[0].name), u"WinSock32 1.1 - UDP");
    EXPECT_EQ(host::socketsStartupCount(), 1u);
    EXPECT_TRUE(netServices.netSelectProvider(0));
    netUdpShutdown();
    // The count is back at 0, so the one startup made by the init is matched by one cleanup.
    EXPECT_EQ(host::socketsStartupCount(), 0u);
    EXPECT_FALSE(netUdpStarted());
    netUdpShutdown();  // a second stop does nothing
    EXPECT_EQ(host::socketsStartupCount(), 0u);
}

TEST_F(UdpStart, AnyMissingPieceLeavesTheNoNetworkRoutinesAndStillSucceeds) {
    // The faults strike at successive stages: the library itself, two of its exports, and the
    // startup call after everything was found.
    for (const char* fault : {"no-library:WSOCK32", "no-export:WSOCK32:sendto",
                              "no-export:WSOCK32:WSAUnhookBlockingHook", "wsastartup-fails"}) {
        SCOPED_TRACE(fault);
        host::setFault(fault, true);
        // A machine without a network is no reason to fail: init reports success, and the missing
        // device only shows when something tries to open a socket.
        EXPECT_TRUE(netUdpInit());
        EXPECT_FALSE(netUdpStarted());
        EXPECT_TRUE(holdsNoNetwork());
        EXPECT_EQ(netProviderState.count, 0u);
        const Result<> open = netServices.netOpen(929);
        // The error may only be read from a failed result, so the test stops here if the open
        // succeeded.
        ASSERT_FALSE(open);
        EXPECT_EQ(open.error(), kErrNoNetworkDevice);
        // A library that loaded stays in the table of loaded libraries.
        EXPECT_EQ(loadedByName("WSOCK32"), std::string(fault) != "no-library:WSOCK32");
        // The fault is lifted and the library table emptied after each pass, so that the next
        // fault meets a fresh start and loadedByName finds no entry left from an earlier pass.
        netUdpShutdown();
        host::setFault(fault, false);
        libFreeAll();
        LoadedLibrary = {};
    }
}

using UdpSocket = NetTest;

TEST_F(UdpSocket, BeforeOpeningSendSucceedsUnsentAndReceiveFindsNothing) {
    ASSERT_TRUE(netUdpInit());
    Peer peer("10.0.0.2", 929);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Success here means only that there was no error; the peer check below shows that no datagram
    // left.
    EXPECT_TRUE(netServices.netSend(bytes, 4, netAddress("10.0.0.2", 929)));
    EXPECT_TRUE(peer.receive().empty());
    uint8_t buffer[16];
    // The sender's address is optional, so a null pointer is accepted for it.
    EXPECT_FALSE(netServices.netReceive(buffer, 16, nullptr));
    netServices.netClose();
    netServices.netClose();  // closing twice is harmless
}

TEST_F(UdpSocket, ExchangesDatagramsWithAPeerAndReachesItByBroadcast) {
    openGameSocket();
    EXPECT_EQ(netProviderState.broadcast.address, 0xFFFFFFFFu);
    EXPECT_EQ(netProviderState.broadcast.port, htons(929));
    // 2 is AF_INET, the address family of IPv4.
    EXPECT_EQ(netProviderState.broadcast.family, 2);
    Peer peer("10.0.0.2", 929);
    ASSERT_TRUE(peer.bound());

    const std::vector<uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
    peer.send(hello, "10.0.0.1", 929);
    uint8_t buffer[256] = {};
    NetAddress sender{};
    const std::optional<uint32_t> n = netServices.netReceive(buffer, sizeof buffer, &sender);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 5u);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
    EXPECT_EQ(sender.address, ip("10.0.0.2"));
    EXPECT_EQ(sender.port, htons(929));
    EXPECT_FALSE(netServices.netReceive(buffer, sizeof buffer, &sender));  // nothing more waits

    const uint8_t reply[3] = {7, 8, 9};
    // The sender's address as the receive filled it in serves directly as a destination, with the
    // port already in network byte order.
    ASSERT_TRUE(netServices.netSend(reply, 3, sender));
    host::SocketAddress from{};
    EXPECT_EQ(peer.receive(&from), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(from.address, ip("10.0.0.1"));  // a socket on any address sends from the first

    // A broadcast reaches the peer and, as on a real network, the sender.
    ASSERT_TRUE(netServices.netSend(reply, 3, netProviderState.broadcast));
    EXPECT_EQ(peer.receive(), (std::vector<uint8_t>{7, 8, 9}));
    // The sender's own copy has to be taken out here, or it would be the first thing the receives
    // below find.
    EXPECT_EQ(netServices.netReceive(buffer, sizeof buffer, &sender), 3u);

    // A datagram larger than the buffer is lost, not cut.
    peer.send(std::vector<uint8_t>(300, 0xAB), "10.0.0.1", 929);
    EXPECT_FALSE(netServices.netReceive(buffer, sizeof buffer, &sender));
    // The first receive met the 300 bytes that do not fit into 256. This second one shows that no
    // remainder was left behind as a datagram of its own.
    EXPECT_FALSE(netServices.netReceive(buffer, sizeof buffer, &sender));

    netServices.netClose();
    peer.send(hello, "10.0.0.1", 929);
    // With the socket closed nobody takes the datagram in, and the receive finds nothing instead
    // of failing in some other way.
    EXPECT_FALSE(netServices.netReceive(buffer, sizeof buffer, &sender));
}

TEST_F(UdpSocket, TheIpSwitchBindsOnlyWithItsValueInQuotationMarks) {
    host::virtualNetworkSetHostName("beta", ip("10.0.0.3"));
    struct Case {
        const char* line;
        const char* seenFrom;
    };
    // Only the first two lines bind to the given address, once as numbers and once through a host
    // name. Missing quotation marks, an unclosed one, text after the closing one and an unknown
    // name are all treated as if the switch were absent, and the socket then sends from 10.0.0.1.
    const Case cases[] = {
        {R"(velmora.exe /IP="10.0.0.2")", "10.0.0.2"},
        {R"(velmora.exe /IP="beta")", "10.0.0.3"},
        {R"(velmora.exe /IP=10.0.0.2)", "10.0.0.1"},
        {R"(velmora.exe /IP="10.0.0.2)", "10.0.0.1"},
        {R"(velmora.exe /IP="10.0.0.2"x)", "10.0.0.1"},
        {R"(velmora.exe /IP="nowhere")", "10.0.0.1"},
        {"velmora.exe", "10.0.0.1"},
    };
    Peer peer("10.0.0.3", 930);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        openGameSocket(c.line);
        const uint8_t bytes[1] = {42};
        ASSERT_TRUE(netServices.netSend(bytes, 1, netAddress("10.0.0.3", 930)));
        host::SocketAddress from{};
        EXPECT_EQ(peer.receive(&from).size(), 1u);
        // The source address the peer sees is the evidence for which address the socket was bound
        // to.
        EXPECT_EQ(from.address, ip(c.seenFrom));
        // The port has to be free again before the next case opens its socket.
        netServices.netClose();
    }
}

TEST_F(UdpSocket, AFailedOpenReportsTheSystemErrorAndClosesItsSocket) {
    ASSERT_TRUE(netUdpInit());
    {
        // The peer holds the port only within this block. Its destruction at the closing brace
        // frees it for the second open.
        Peer squatter("10.0.0.1", 929);
        const Result<> open = netServices.netOpen(929);
        ASSERT_FALSE(open);
        EXPECT_EQ(open.error(), kErrSocketCall);
        EXPECT_EQ(line0(), u"10048");  // address in use
    }
    // Nothing of the failed attempt holds the port.
    EXPECT_TRUE(netServices.netOpen(929));
}

TEST_F(UdpSocket, AFailedSendReportsTheSystemError) {
    openGameSocket();
    // More than the 65507 bytes of payload a UDP datagram over IPv4 can carry, so the send is
    // bound to fail.
    const std::vector<uint8_t> huge(70000);
    const Result<> sent = netServices.netSend(huge.data(), 70000, netAddress("10.0.0.2", 929));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), kErrSocketCall);
    EXPECT_EQ(line0(), u"10040");  // message too long
}

TEST_F(UdpSocket, AddressTextsResolveWithTheOpenSocketsPort) {
    // Registered with a capital letter and looked up below in lower case: host names match
    // regardless of case.
    host::virtualNetworkSetHostName("Alpha", ip("10.0.0.2"));
    openGameSocket();
    NetAddress a{};
    ASSERT_TRUE(netServices.netAddrFromText(u"", &a));
    EXPECT_EQ(a.address, 0xFFFFFFFFu);
    EXPECT_EQ(a.port, htons(929));
    EXPECT_EQ(a.family, 2);
    ASSERT_TRUE(netServices.netAddrFromText(u"192.168.4.7", &a));
    EXPECT_EQ(a.address, ip("192.168.4.7"));
    ASSERT_TRUE(netServices.netAddrFromText(u"alpha", &a));
    EXPECT_EQ(a.address, ip("10.0.0.2"));
    // The text names no port, so the one the socket was opened with is filled in.
    EXPECT_EQ(a.port, htons(929));
    EXPECT_FALSE(netServices.netAddrFromText(u"unknown.host", &a));
    // An overlong name is refused outright, not cut to fit and looked up.
    const std::u16string tooLong(300, u'a');
    EXPECT_FALSE(netServices.netAddrFromText(tooLong.c_str(), &a));

    // The buffer starts with a letter in it, so a routine that wrote nothing would be noticed. The
    // text produced holds the address without the port.
    char16_t text[256] = {u'x'};
    netServices.netAddrToText(netAddress("192.168.4.7", 929), text);
    EXPECT_EQ(std::u16string(text), u"192.168.4.7");
}

}  // namespace
