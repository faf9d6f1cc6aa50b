// The sockets library ("WSOCK32"): its rules on the virtual network, and the
// real back end on the loopback network.
#include "host/sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/faults.h"
#include "host/libraries.h"
#include "support/scoped_state.h"

namespace {

using namespace host;

// Looks the routine up afresh on each call and casts it to the type the caller names. Nothing
// compares that type with the export, so the template argument and the string must be kept
// matching by hand. The module handle is released first, so callers rely on the routine outliving
// it.
template <class Routine>
Routine ws(const char* name) {
    const ModuleHandle module = loadLibrary("WSOCK32");
    const ProcAddress routine = getProcAddress(module, name);
    freeLibrary(module);
    return reinterpret_cast<Routine>(routine);
}

// The leading 2 is the internet address family. The port is given in host order and stored in
// network order, so 929 (0x03a1) lies in memory as 03 a1.
SocketAddress addressOf(const char* dotted, uint16_t port) { return {2, htons(port), inetAddress(dotted), {}}; }

int32_t lastError() { return ws<WsaGetLastErrorProc>("WSAGetLastError")(); }

// Uses EXPECT throughout because gtest's ASSERT macros need a function that returns void. A failed
// step is therefore reported and the socket is still returned. Port 0 leaves the choice of port to
// the bind, and the caller then has to ask getsockname for it.
Socket openSocket(const char* dotted, uint16_t port, bool broadcast = true) {
    const Socket s = ws<SocketProc>("socket")(kAfInet, kSockDgram, kIpProtoUdp);
    EXPECT_NE(s, kInvalidSocket);
    const SocketAddress own = addressOf(dotted, port);
    EXPECT_EQ(ws<BindProc>("bind")(s, &own, sizeof own), 0) << lastError();
    const uint32_t on = broadcast ? 1 : 0;
    EXPECT_EQ(ws<SetSockOptProc>("setsockopt")(s, kSolSocket, kSoBroadcast, reinterpret_cast<const char*>(&on), 4), 0);
    // Without this a receive on an empty queue would wait. The tests depend on getting
    // kWsaWouldBlock at once instead.
    uint32_t nonBlocking = 1;
    EXPECT_EQ(ws<IoctlSocketProc>("ioctlsocket")(s, kFionbio, &nonBlocking), 0);
    return s;
}

int32_t sendTo(Socket s, const std::string& text, const SocketAddress& to) {
    return ws<SendToProc>("sendto")(s, text.data(), static_cast<int32_t>(text.size()), 0, &to, sizeof to);
}

// The datagram's text, or "error <n>".
std::string receive(Socket s, int32_t capacity = 512, SocketAddress* from = nullptr) {
    std::vector<char> buffer(static_cast<size_t>(capacity));
    SocketAddress sender{};
    int32_t length = sizeof sender;
    const int32_t n = ws<RecvFromProc>("recvfrom")(s, buffer.data(), capacity, 0, &sender, &length);
    // The error is read straight after the failing call, before another sockets call can replace
    // it. An empty datagram gives an empty string, not an error, and the sender is passed on only
    // when the receive succeeded.
    if (n < 0) return "error " + std::to_string(lastError());
    if (from != nullptr) *from = sender;
    return {buffer.data(), static_cast<size_t>(n)};
}

class Sockets : public testing::Test {
protected:
    // Each test starts without faults, on a fresh virtual network and with exactly one successful
    // startup, for version 1.1. The first test counts on that single startup.
    void SetUp() override {
        clearFaults();
        virtualNetworkReset();
        WsaData data{};
        ASSERT_EQ(ws<WsaStartupProc>("WSAStartup")(0x0101, &data), 0);
        EXPECT_EQ(data.version, 0x0101);
    }
    void TearDown() override { virtualNetworkReset(); }
};

TEST_F(Sockets, EveryExportIsThereAndTheStartFollowsTheLibrarysRules) {
    for (const char* name : {"accept", "getpeername", "select", "WSAAsyncSelect", "WSAUnhookBlockingHook",
                             "getservbyport", "gethostname", "WSACancelBlockingCall"}) {
        EXPECT_NE(ws<ProcAddress>(name), nullptr) << name;
    }
    WsaData data{};
    // The low byte is the major version, so 0x0001 asks for 1.0 and is refused, while the
    // fixture's 0x0101 asks for 1.1.
    EXPECT_EQ(ws<WsaStartupProc>("WSAStartup")(0x0001, &data), kWsaVersionNotSupported);
    setFault("wsastartup-fails", true);
    EXPECT_EQ(ws<WsaStartupProc>("WSAStartup")(0x0101, &data), kWsaSysNotReady);
    setFault("wsastartup-fails", false);
    // Neither refused start was counted. The fixture's startup is the only one, so a single
    // cleanup ends the use of the library: sockets are refused after it, and so is a second
    // cleanup.
    EXPECT_EQ(socketsStartupCount(), 1u);
    EXPECT_EQ(ws<WsaCleanupProc>("WSACleanup")(), 0);
    EXPECT_EQ(ws<SocketProc>("socket")(kAfInet, kSockDgram, 0), kInvalidSocket);
    EXPECT_EQ(lastError(), kWsaNotInitialised);
    EXPECT_EQ(ws<WsaCleanupProc>("WSACleanup")(), kSocketError);
}

TEST_F(Sockets, OnlyDatagramSocketsAndTheirCallsAreOffered) {
    // Protocol 6 is TCP. The stream type is refused when the socket is created, whereas listen is
    // refused later, on a datagram socket that exists.
    EXPECT_EQ(ws<SocketProc>("socket")(kAfInet, kSockStream, 6), kInvalidSocket);
    EXPECT_EQ(lastError(), kWsaSocketNotSupported);
    const Socket s = openSocket("10.0.0.1", 929);
    EXPECT_EQ(ws<ListenProc>("listen")(s, 1), kSocketError);
    EXPECT_EQ(lastError(), kWsaOpNotSupported);
    EXPECT_EQ(ws<GetProtoByNameProc>("getprotobyname")("udp"), nullptr);
    EXPECT_EQ(lastError(), kWsaNoData);
    EXPECT_EQ(ws<WsaIsBlockingProc>("WSAIsBlocking")(), 0);
    EXPECT_EQ(ws<WsaCancelBlockingCallProc>("WSACancelBlockingCall")(), kSocketError);
    EXPECT_EQ(lastError(), kWsaInvalid);
    EXPECT_EQ(ws<CloseSocketProc>("closesocket")(s), 0);
    // The first close ended the handle, so closing it again reports something that is not a
    // socket.
    EXPECT_EQ(ws<CloseSocketProc>("closesocket")(s), kSocketError);
    EXPECT_EQ(lastError(), kWsaNotSocket);
}

TEST_F(Sockets, VirtualMachinesExchangeUnicastAndBroadcastDatagrams) {
    // One process plays three machines, and the address a socket is bound to decides which machine
    // it belongs to. That is why all three sockets can hold port 929 at the same time.
    virtualNetworkSetAddresses({inetAddress("10.0.0.1"), inetAddress("10.0.0.2"), inetAddress("10.0.0.3")});
    const Socket a = openSocket("0.0.0.0", 929);  // the first machine
    const Socket b = openSocket("10.0.0.2", 929);
    const Socket c = openSocket("10.0.0.3", 929, false);
    // Ports are taken per machine.
    const Socket again = ws<SocketProc>("socket")(kAfInet, kSockDgram, 0);
    const SocketAddress taken = addressOf("10.0.0.1", 929);
    EXPECT_EQ(ws<BindProc>("bind")(again, &taken, sizeof taken), kSocketError);
    EXPECT_EQ(lastError(), kWsaAddressInUse);
    const SocketAddress foreign = addressOf("192.168.9.9", 929);
    EXPECT_EQ(ws<BindProc>("bind")(again, &foreign, sizeof foreign), kSocketError);
    EXPECT_EQ(lastError(), kWsaAddressNotAvailable);

    EXPECT_EQ(sendTo(a, "to b", addressOf("10.0.0.2", 929)), 4);
    SocketAddress from{};
    EXPECT_EQ(receive(b, 512, &from), "to b");
    // The sender bound to the wildcard is still reported under its machine's own address.
    EXPECT_EQ(from.address, inetAddress("10.0.0.1"));
    // A unicast datagram reaches its target alone: neither the third machine nor the sender has
    // anything waiting.
    EXPECT_EQ(receive(c), "error " + std::to_string(kWsaWouldBlock));
    EXPECT_EQ(receive(a), "error " + std::to_string(kWsaWouldBlock));

    EXPECT_EQ(sendTo(b, "all", addressOf("255.255.255.255", 929)), 3);
    EXPECT_EQ(receive(a), "all");
    // The sender receives its own broadcast too. It has to be read here, or it would stay queued
    // on this socket.
    EXPECT_EQ(receive(b), "all");
    EXPECT_EQ(receive(c), "all");
    // Broadcasting needs the option.
    EXPECT_EQ(sendTo(c, "all", addressOf("255.255.255.255", 929)), kSocketError);
    EXPECT_EQ(lastError(), kWsaAccess);

    // A datagram larger than the buffer is lost with its error.
    EXPECT_EQ(sendTo(a, std::string(100, 'x'), addressOf("10.0.0.3", 929)), 100);
    // The send reported all 100 bytes, so only the receiver learns of the loss. The next receive
    // finds an empty queue, which shows that the rest of the datagram is not kept for a second
    // read.
    EXPECT_EQ(receive(c, 64), "error " + std::to_string(kWsaMsgSize));
    EXPECT_EQ(receive(c), "error " + std::to_string(kWsaWouldBlock));

    virtualNetworkSetHostName("Gamma", inetAddress("10.0.0.3"));
    // The name was set as "Gamma" and is found as "gamma", so case does not matter.
    const HostEntry* gamma = ws<GetHostByNameProc>("gethostbyname")("gamma");
    ASSERT_NE(gamma, nullptr);
    uint32_t address = 0;
    std::memcpy(&address, gamma->addressList[0], 4);
    EXPECT_EQ(address, inetAddress("10.0.0.3"));
    EXPECT_EQ(ws<GetHostByNameProc>("gethostbyname")("nowhere"), nullptr);
    EXPECT_EQ(lastError(), kWsaHostNotFound);
    EXPECT_EQ(std::string(ws<InetNtoaProc>("inet_ntoa")(inetAddress("192.168.1.20"))), "192.168.1.20");
    // In the three-part form the last number fills the low 16 bits, so 3 becomes 0.3 and the whole
    // 1.2.0.3.
    EXPECT_EQ(ws<InetAddrProc>("inet_addr")("1.2.3"), inetAddress("1.2.0.3"));
    EXPECT_EQ(ws<InetAddrProc>("inet_addr")("not an address"), kInaddrNone);
}

TEST(SocketsReal, LoopbackSocketsExchangeDatagramsWithoutWaiting) {
    const BackendOverride real(Backend::real);
    WsaData data{};
    ASSERT_EQ(ws<WsaStartupProc>("WSAStartup")(0x0101, &data), 0);
    const Socket a = openSocket("127.0.0.1", 0);
    const Socket b = openSocket("127.0.0.1", 0);
    SocketAddress bAddress{};
    int32_t length = sizeof bAddress;
    // Both sockets were bound to port 0, so the port actually given must be asked for. It comes
    // back in network order and goes into sendTo unchanged.
    ASSERT_EQ(ws<GetSockNameProc>("getsockname")(b, &bAddress, &length), 0);
    ASSERT_NE(bAddress.port, 0);
    EXPECT_EQ(receive(b), "error " + std::to_string(kWsaWouldBlock));
    ASSERT_EQ(sendTo(a, "over the wire", bAddress), 13);
    SocketAddress from{};
    std::string got;
    // The sockets do not block, so a datagram that has not arrived yet shows as an error string.
    // The loop retries on such strings and gives up after 1000 tries.
    for (int tries = 0; tries < 1000 && (got.empty() || got.starts_with("error")); ++tries) {
        got = receive(b, 512, &from);
    }
    EXPECT_EQ(got, "over the wire");
    EXPECT_EQ(from.address, inetAddress("127.0.0.1"));
    ASSERT_EQ(sendTo(a, std::string(100, 'y'), bAddress), 100);
    // Without clearing, the text of the first datagram would end the next loop before its first
    // receive.
    got.clear();
    // Only 10035, the would-block error, is retried here. The error for a datagram too large is
    // the expected answer and has to end the loop.
    for (int tries = 0; tries < 1000 && (got.empty() || got == "error 10035"); ++tries) got = receive(b, 64);
    EXPECT_EQ(got, "error " + std::to_string(kWsaMsgSize));
    EXPECT_EQ(ws<WsaCleanupProc>("WSACleanup")(), 0);
}

}  // namespace
