// The network tests' set-up: the heap, the file and timer services, the
// library table and the headless virtual network with three addresses of
// this machine; a Peer is another machine's socket on it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/faults.h"
#include "host/libraries.h"
#include "host/sockets.h"
#include "host/timers.h"
#include "net/udp_transport.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/libraries.h"
#include "platform/memory.h"
#include "platform/msg_pump.h"
#include "platform/no_device.h"
#include "platform/options.h"
#include "platform/services.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"

// Gives each network test a fresh set of services on an in-process virtual network, and lets it
// play the other machines as well. NetTest::SetUp() clears the host's state, puts in the stub
// transport and then starts memory, files, libraries and timers; a test that needs the real
// transport calls openGameSocket() afterwards. A Peer reaches the same virtual network through the
// WSOCK32 exports, so its datagrams and the game's can meet there. TearDown() closes the transport
// first and shuts memory down last.
inline uint32_t ip(const char* dotted) { return host::inetAddress(dotted); }

inline NetAddress netAddress(const char* dotted, uint16_t port) {
    NetAddress a{};
    // Family 2 is AF_INET. The port is kept in network byte order: 929 is 0x03A1 and lies in
    // memory as 03 A1.
    a.family = 2;
    a.port = htons(port);
    a.address = ip(dotted);
    return a;
}

// An export of "WSOCK32" in its own type, as another program would call it
// (the library is not kept loaded, so the game's own loading sees no
// difference).
template <class Routine>
Routine winsock(const char* name) {
    // The returned pointer is called after freeLibrary(), so this relies on the host's exports
    // staying callable once the library is released. The cast is unchecked: Routine must match the
    // export's real signature.
    const host::ModuleHandle module = host::loadLibrary("WSOCK32");
    const host::ProcAddress routine = host::getProcAddress(module, name);
    host::freeLibrary(module);
    return reinterpret_cast<Routine>(routine);
}

// Another machine's non-blocking broadcast socket on the virtual network.
class Peer {
public:
    Peer(const char* address, uint16_t port) {
        host::WsaData data{};
        // Winsock has to be started before the first socket call; 0x0101 asks for version 1.1.
        EXPECT_EQ(winsock<host::WsaStartupProc>("WSAStartup")(0x0101, &data), 0);
        socket_ = winsock<host::SocketProc>("socket")(host::kAfInet, host::kSockDgram, host::kIpProtoUdp);
        host::SocketAddress own{2, htons(port), ip(address), {}};
        // A failed bind is remembered rather than reported as a test failure, so a test can ask
        // bound() itself.
        bound_ = winsock<host::BindProc>("bind")(socket_, &own, sizeof own) == 0;
        // Without this option a datagram socket may not send to a broadcast address.
        const uint32_t on = 1;
        winsock<host::SetSockOptProc>("setsockopt")(socket_, host::kSolSocket, host::kSoBroadcast,
                                                    reinterpret_cast<const char*>(&on), 4);
        // Non-blocking mode lets receive() return at once when nothing waits; otherwise it would
        // hang the test.
        uint32_t nonBlocking = 1;
        winsock<host::IoctlSocketProc>("ioctlsocket")(socket_, host::kFionbio, &nonBlocking);
    }
    ~Peer() {
        // The socket is closed before WSACleanup(), which balances the constructor's WSAStartup().
        winsock<host::CloseSocketProc>("closesocket")(socket_);
        winsock<host::WsaCleanupProc>("WSACleanup")();
    }
    // A copy would close the same socket and call WSACleanup() a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool bound() const { return bound_; }

    void send(const std::vector<uint8_t>& bytes, const char* address, uint16_t port) const {
        sendTo(bytes, host::SocketAddress{2, htons(port), ip(address), {}});
    }

    void sendTo(const std::vector<uint8_t>& bytes, const host::SocketAddress& to) const {
        EXPECT_EQ(winsock<host::SendToProc>("sendto")(socket_, reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<int32_t>(bytes.size()), 0, &to, sizeof to),
                  static_cast<int32_t>(bytes.size()));
    }

    // The next datagram, with its sender; empty when none waits.
    std::vector<uint8_t> receive(host::SocketAddress* from = nullptr) const {
        std::vector<uint8_t> buffer(2048);
        host::SocketAddress sender{};
        int32_t length = sizeof sender;
        const int32_t n = winsock<host::RecvFromProc>("recvfrom")(socket_, reinterpret_cast<char*>(buffer.data()),
                                                                  2048, 0, &sender, &length);
        // An empty datagram also gives an empty vector, but it gets past this line and fills in
        // the sender, while a failed receive leaves from untouched.
        if (n < 0) return {};
        buffer.resize(static_cast<size_t>(n));
        if (from != nullptr) *from = sender;
        return buffer;
    }

private:
    host::Socket socket_ = host::kInvalidSocket;
    bool bound_ = false;
};

// Runs in both SetUp() and TearDown(), so a transport installed by one test does not reach the
// next.
inline void installNoNetwork() {
    netServices.netSelectProvider.set(netStubSelectProvider);
    netServices.netReleaseProvider.set(netStubReleaseProvider);
    netServices.netOpen.set(netStubOpen);
    netServices.netClose.set(netStubClose);
    netServices.netReceive.set(netStubReceive);
    netServices.netSend.set(netStubSend);
    netServices.netAddrFromText.set(netStubAddrFromText);
    netServices.netAddrToText.set(netStubAddrToText);
    netProviderState = {};
}

class NetTest : public testing::Test {
protected:
    void SetUp() override {
        host::clearFaults();
        host::resetLibraryHooks();
        host::virtualNetworkReset();
        host::virtualNetworkSetAddresses({ip("10.0.0.1"), ip("10.0.0.2"), ip("10.0.0.3")});
        installNoNetwork();
        optParseLine("");
        memInit();
        fileInstallServices();
        // If an ASSERT fails in SetUp(), googletest skips the test body but still runs TearDown().
        ASSERT_TRUE(libInit());
        // The manual clock is switched on before timerInstall(), so the timer services start on
        // it.
        ASSERT_TRUE(host::timerUseManualClock(true));
        timerInstall();
    }
    void TearDown() override {
        // The socket is closed before the transport is shut down, and both come before the
        // libraries are freed.
        netUdpClose();
        netUdpShutdown();
        timerStopAll();
        libFreeAll();
        LoadedLibrary = {};
        installNoNetwork();
        host::virtualNetworkReset();
        host::clearFaults();
        memShutdown();
    }

    // Starts the transport and opens the game's socket on port 929.
    void openGameSocket(const char* commandLine = "") {
        // Replaces the empty command line from SetUp(), and must come before netUdpInit() for the
        // transport to start with these options.
        optParseLine(commandLine);
        // A failed ASSERT leaves only this helper; the calling test carries on unless it checks
        // for the failure.
        ASSERT_TRUE(netUdpInit());
        ASSERT_TRUE(netUdpStarted());
        ASSERT_TRUE(netServices.netOpen(929));
    }

    // As members, the folder and the override below exist before SetUp() and last until after
    // TearDown(), so both run under them.
    InTempDir folder_;
    // A fatal error is a test failure here, not an exit.
    SlotOverride<decltype(errorServices.errCheck)> errCheck_{errorServices.errCheck, [](bool ok, ErrorNumber e) {
                                                                 if (!ok) ADD_FAILURE() << "fatal error " << e;
                                                             }};
};
