/*
 * Loads the sockets library at run time and drives one shared datagram socket through it.
 * netUdpInit has to come first, because it fills the call table the other routines go through and
 * puts them into the service slots. netUdpOpen then sets the socket up and publishes its handle as
 * the last step; sends and receives load that handle afresh on each call. Closing and shutting
 * down withdraw the handle before the socket ends, so later sends and receives find none and do no
 * socket work.
 */
#include "net/udp_transport.h"

#include <atomic>
#include <charconv>
#include <cstring>

#include "host/sockets.h"
#include "platform/errors.h"
#include "platform/libraries.h"
#include "platform/markup_text.h"
#include "platform/options.h"

namespace {

// The low byte asks for the major version and the high byte for the minor one, here 1 and 1.
constexpr uint16_t kWinSockVersion = 0x0101;

// The functions the transport calls, in their own types.
struct WinSockCalls {
    host::BindProc bind;
    host::CloseSocketProc closesocket;
    host::HtonsProc htons;
    host::InetAddrProc inet_addr;
    host::InetNtoaProc inet_ntoa;
    host::IoctlSocketProc ioctlsocket;
    host::RecvFromProc recvfrom;
    host::SendToProc sendto;
    host::SetSockOptProc setsockopt;
    host::SocketProc socket;
    host::GetHostByNameProc gethostbyname;
    host::WsaCleanupProc WSACleanup;
    host::WsaGetLastErrorProc WSAGetLastError;
    host::WsaStartupProc WSAStartup;
};

// Every function of the library, in the order it is resolved. The start
// fails when any one is missing, as on a machine with a broken library.
constexpr const char* kWinSockFunctions[] = {
    "accept", "bind", "closesocket", "connect", "getpeername", "getsockname", "getsockopt", "htonl", "htons",
    "inet_addr", "inet_ntoa", "ioctlsocket", "listen", "ntohl", "ntohs", "recv", "recvfrom", "select", "send",
    "sendto", "setsockopt", "shutdown", "socket", "gethostbyaddr", "gethostbyname", "gethostname",
    "getprotobyname", "getprotobynumber", "getservbyname", "getservbyport", "WSAAsyncGetHostByAddr",
    "WSAAsyncGetHostByName", "WSAAsyncGetProtoByName", "WSAAsyncGetProtoByNumber", "WSAAsyncGetServByName",
    "WSAAsyncGetServByPort", "WSAAsyncSelect", "WSACancelAsyncRequest", "WSACancelBlockingCall", "WSACleanup",
    "WSAGetLastError", "WSAIsBlocking", "WSASetBlockingHook", "WSAStartup", "WSAUnhookBlockingHook",
};
constexpr uint32_t kWinSockFunctionCount = sizeof kWinSockFunctions / sizeof kWinSockFunctions[0];
// Keeps the table at the full set the start insists on; take would store null for a name dropped
// from it.
static_assert(kWinSockFunctionCount == 45);

struct UdpState {
    host::ProcAddress imports[kWinSockFunctionCount];
    // Null until netUdpInit fills it. The routines call through it unchecked, which holds because
    // they are installed only after it is filled.
    WinSockCalls calls;
    uint32_t libraryState;  // 0 not started, 1 started
    std::atomic<host::Socket> socket{host::kInvalidSocket};
    NetAddress ownAddress;  // the socket's own bound address
    // Shared by localAddress and netUdpAddrFromText, so these two must not run at the same time.
    // Receiving and sending leave it alone.
    char nameScratch[256];
};

constinit UdpState udp{};

// Relies on imports having the order of kWinSockFunctions, so that one index means the same
// function in both.
host::ProcAddress importOf(const char* name) {
    for (uint32_t i = 0; i < kWinSockFunctionCount; ++i) {
        if (std::strcmp(kWinSockFunctions[i], name) == 0) return udp.imports[i];
    }
    return nullptr;
}

// Goes by name, so reordering the table cannot mix up the calls. The cast is unchecked: the type
// of the cell must be that of the named function.
template <class Routine>
void take(Routine& cell, const char* name) {
    cell = reinterpret_cast<Routine>(importOf(name));
}

// The fields pass unchanged in network byte order; neither this nor toHost swaps bytes.
NetAddress toNet(const host::SocketAddress& a) {
    NetAddress out{};
    out.family = a.family;
    out.port = a.port;
    out.address = a.address;
    return out;
}

host::SocketAddress toHost(const NetAddress& a) {
    host::SocketAddress out{};
    out.family = a.family;
    out.port = a.port;
    out.address = a.address;
    return out;
}

// The system's last error as decimal text in error line 0.
void setSocketErrorLine() {
    // The largest number, 4294967295, takes 10 digits. to_chars writes no terminator, so the
    // eleventh byte is kept for it.
    char digits[11] = {};
    const auto number = static_cast<uint32_t>(udp.calls.WSAGetLastError());
    const auto end = std::to_chars(digits, digits + 10, number).ptr;
    *end = '\0';
    errSetArgLine(0, digits);
}

// The first address of a host name, or none.
std::optional<uint32_t> resolve(const char* name) {
    const host::HostEntry* entry = udp.calls.gethostbyname(name);
    // The length test admits IPv4 addresses only, which is what the 4-byte copy below depends on.
    if (entry == nullptr || entry->addressList == nullptr || entry->addressList[0] == nullptr ||
        entry->addressLength != 4) {
        return std::nullopt;
    }
    uint32_t address = 0;
    std::memcpy(&address, entry->addressList[0], 4);
    return address;
}

// The address of the switch IP="...": only a value in quotation marks that
// end the switch counts; a dotted address or a host name, else any address.
uint32_t localAddress() {
    const char* option = optFind("IP=", 3);
    if (option == nullptr || option[3] != '"') return host::kInaddrAny;
    const char* value = option + 4;
    const size_t length = std::strlen(value);
    if (length == 0 || value[length - 1] != '"') return host::kInaddrAny;
    const size_t textLength = length - 1;
    if (std::memchr(value, '"', textLength) != nullptr) return host::kInaddrAny;
    // A text of 256 characters is refused too, since the terminator needs a byte: at most 255 fit.
    if (textLength >= sizeof udp.nameScratch) return host::kInaddrAny;
    std::memcpy(udp.nameScratch, value, textLength);
    udp.nameScratch[textLength] = '\0';
    // Tried first so that a dotted address needs no name lookup, which can take a while.
    const uint32_t dotted = udp.calls.inet_addr(udp.nameScratch);
    if (dotted != host::kInaddrNone) return dotted;
    // A name that cannot be resolved does not fail the open; the socket is then bound to any
    // address.
    return resolve(udp.nameScratch).value_or(host::kInaddrAny);
}

void installRoutines() {
    netServices.netSelectProvider.set(netUdpSelectProvider);
    netServices.netReleaseProvider.set(netUdpReleaseProvider);
    netServices.netOpen.set(netUdpOpen);
    netServices.netClose.set(netUdpClose);
    netServices.netReceive.set(netUdpReceive);
    netServices.netSend.set(netUdpSend);
    netServices.netAddrFromText.set(netUdpAddrFromText);
    netServices.netAddrToText.set(netUdpAddrToText);
}

}  // namespace

Result<> netUdpInit() {
    const Result<host::ModuleHandle> module = libLoad("WSOCK32");
    if (!module) return {};
    // Nothing the rest of the game can see has changed yet, so leaving here with some functions
    // resolved has no effect outside this state.
    for (uint32_t i = 0; i < kWinSockFunctionCount; ++i) {
        if (!libGetProc(&udp.imports[i], *module, kWinSockFunctions[i])) return {};
    }
    WinSockCalls& c = udp.calls;
    take(c.bind, "bind");
    take(c.closesocket, "closesocket");
    take(c.htons, "htons");
    take(c.inet_addr, "inet_addr");
    take(c.inet_ntoa, "inet_ntoa");
    take(c.ioctlsocket, "ioctlsocket");
    take(c.recvfrom, "recvfrom");
    take(c.sendto, "sendto");
    take(c.setsockopt, "setsockopt");
    take(c.socket, "socket");
    take(c.gethostbyname, "gethostbyname");
    take(c.WSACleanup, "WSACleanup");
    take(c.WSAGetLastError, "WSAGetLastError");
    take(c.WSAStartup, "WSAStartup");
    host::WsaData data{};
    // The last step that can fail. The service slots and the provider list are changed only behind
    // it, and libraryState records that a WSACleanup is now owed.
    if (c.WSAStartup(kWinSockVersion, &data) != 0) return {};
    udp.libraryState = 1;
    installRoutines();
    NetProviderState& p = netProviderState;
    p.providers[0] = {};
    // sizeof counts the terminator, so it is copied along with the name.
    std::memcpy(p.providers[0].name, kUdpProviderName, sizeof kUdpProviderName);
    p.count = 1;
    return {};
}

void netUdpShutdown() {
    if (udp.libraryState != 1) return;
    // The clean-up closes the socket; the handle must not name it afterwards.
    udp.socket.store(host::kInvalidSocket);
    (void)udp.calls.WSACleanup();
    // A second shutdown then does nothing, and each successful start is matched by one clean-up.
    udp.libraryState = 0;
}

bool netUdpStarted() { return udp.libraryState == 1; }

Result<> netUdpSelectProvider(uint32_t provider) {
    netProviderState.selected = provider;
    return {};
}

// Nothing is held per provider: the socket ends in netUdpClose and the library in netUdpShutdown.
void netUdpReleaseProvider() {}

Result<> netUdpOpen(uint16_t port) {
    const WinSockCalls& c = udp.calls;
    const host::Socket s = c.socket(host::kAfInet, host::kSockDgram, host::kIpProtoUdp);
    // Every failed step leaves through here. The error number is read first, because closesocket
    // may replace it; the handle is closed here because it was never published and netUdpClose
    // could not find it.
    auto fail = [&]() -> Result<> {
        setSocketErrorLine();
        if (s != host::kInvalidSocket) (void)c.closesocket(s);
        return failWith(kErrSocketCall);
    };
    if (s == host::kInvalidSocket) return fail();
    host::SocketAddress own{};
    own.family = static_cast<uint16_t>(host::kAfInet);
    own.port = c.htons(port);
    own.address = localAddress();
    if (c.bind(s, &own, sizeof own) != 0) return fail();
    // Without this option the system refuses to send to the broadcast address set below.
    const uint32_t on = 1;
    if (c.setsockopt(s, host::kSolSocket, host::kSoBroadcast, reinterpret_cast<const char*>(&on), 4) != 0) {
        return fail();
    }
    // Makes recvfrom and sendto return at once instead of holding up the calling thread.
    uint32_t nonBlocking = 1;
    if (c.ioctlsocket(s, host::kFionbio, &nonBlocking) != 0) return fail();
    udp.ownAddress = toNet(own);
    NetAddress broadcast{};
    broadcast.family = own.family;
    // Already in network byte order. Broadcasts go to the port this socket is bound to, so they
    // reach machines that opened the same one.
    broadcast.port = own.port;
    broadcast.address = host::kInaddrBroadcast;
    netProviderState.broadcast = broadcast;
    // Published last, so a thread that sees the handle gets a fully configured socket, with both
    // addresses above already written.
    udp.socket.store(s);
    return {};
}

void netUdpClose() {
    // The exchange gives the old handle to one caller only, so two closes cannot both close it.
    const host::Socket old = udp.socket.exchange(host::kInvalidSocket);
    if (old != host::kInvalidSocket) (void)udp.calls.closesocket(old);
}

std::optional<uint32_t> netUdpReceive(void* buffer, uint32_t size, NetAddress* sender) {
    const host::Socket s = udp.socket.load();
    if (s == host::kInvalidSocket || buffer == nullptr) return std::nullopt;
    host::SocketAddress from{};
    int32_t fromLength = sizeof from;
    // recvfrom takes a signed length; a larger size is capped at 2147483647 instead of turning
    // negative.
    const int32_t capacity = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(size);
    const int32_t n = udp.calls.recvfrom(s, static_cast<char*>(buffer), capacity, 0, &from, &fromLength);
    // Nothing waiting, a datagram too long for the buffer and a real error all end here alike,
    // with sender untouched. An empty datagram is no failure and gives 0.
    if (n == host::kSocketError || n < 0) return std::nullopt;
    if (sender != nullptr) *sender = toNet(from);
    return static_cast<uint32_t>(n);
}

Result<> netUdpSend(const void* buffer, uint32_t size, const NetAddress& destination) {
    const host::Socket s = udp.socket.load();
    // With no socket open the packet is dropped and the call still reports success.
    if (s == host::kInvalidSocket) return {};
    const host::SocketAddress to = toHost(destination);
    const int32_t length = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(size);
    // Since the socket does not wait, a send the system cannot take at once also counts as failed.
    if (udp.calls.sendto(s, static_cast<const char*>(buffer), length, 0, &to, sizeof to) == host::kSocketError) {
        setSocketErrorLine();
        return failWith(kErrSocketCall);
    }
    return {};
}

bool netUdpAddrFromText(const char16_t* host, NetAddress* out) {
    if (host == nullptr || out == nullptr) return false;
    if (!textNarrow(host, udp.nameScratch, 255)) return false;
    // Stays in force for an empty text; netUdpOpen has set it.
    uint32_t address = netProviderState.broadcast.address;
    if (udp.nameScratch[0] != '\0') {
        address = udp.calls.inet_addr(udp.nameScratch);
        // Not a dotted address, so it is tried as a host name, which may block the caller during
        // the lookup.
        if (address == host::kInaddrNone) {
            const std::optional<uint32_t> resolved = resolve(udp.nameScratch);
            if (!resolved) return false;
            address = *resolved;
        }
    }
    *out = {};
    // Family and port come from the last netUdpOpen and are zero before the first. Since out is
    // written only once the address is known, a failed call leaves it as it was.
    out->family = udp.ownAddress.family;
    out->port = udp.ownAddress.port;
    out->address = address;
    return true;
}

void netUdpAddrToText(const NetAddress& address, char16_t* out) {
    if (out == nullptr) return;
    // A failed conversion thus leaves an empty text.
    out[0] = u'\0';
    // The text lies in a buffer of the library that its later calls overwrite, so it is copied out
    // at once.
    const char* text = udp.calls.inet_ntoa(address.address);
    if (text == nullptr) return;
    (void)textWiden(text, out, 0x200);
}
