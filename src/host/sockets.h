// Windows Sockets 1.1 ("WSOCK32"): UDP over IPv4, the 45 functions of the
// library, exported under their own names ("socket", "sendto", ...).
//
// Real back end: POSIX datagram sockets (non-blocking, broadcast) on the
// machine's own network; names resolve through the system's resolver.
// Headless back end: an in-process virtual network. Each address a test
// gives (virtualNetworkSetAddresses; one, 10.0.0.1, by default) is one
// machine, and every socket of the process is on it: a socket bound to an
// address belongs to that machine, one bound to any address to the machine
// of the first address. A test thus plays several machines by binding
// sockets to several addresses. Ports are taken per machine. A datagram to
// an address and port reaches the sockets of that machine bound to the port
// (127.x.x.x reaches those of the first machine bound to any address); a
// datagram to 255.255.255.255 reaches every socket bound to the port, the
// sender's own included, as a broadcast does on a real network. Names
// resolve through the table of // virtualNetworkSetHostName.
// VELMORA_REAL_SOCKETS (set and not "0") keeps the real back end's sockets
// in a headless run: copies of the program, each in a network namespace of
// its own, then find each other with no window. The fault "lossy-network"
// (host/faults.h) loses one datagram in ten and sends one in ten behind the
// next, on either back end.
//
// Both back ends keep the library's rules: every call but the byte-order and
// address-text ones fails with kWsaNotInitialised before WSAStartup, a
// datagram larger than the receiving buffer is dropped with kWsaMsgSize, a
// broadcast from a socket without the broadcast option fails with
// kWsaAccess, and the error of the last failing call is kept per thread
// (WSAGetLastError).
//
// Only datagram sockets exist: a stream socket fails with
// kWsaSocketNotSupported, and the connection calls (accept, connect, listen,
// recv, send, getpeername, shutdown), select, the WSAAsync... calls and the
// service and protocol data base fail with kWsaOpNotSupported or
// kWsaNoData. The blocking-hook calls are honest for a library that never
// blocks in a hook: WSAIsBlocking is 0, WSACancelBlockingCall finds no call
// (kWsaInvalid), WSASetBlockingHook keeps the hook and hands back the old one.
//
// Fault (host/faults.h): "wsastartup-fails" makes WSAStartup report
// kWsaSysNotReady. The library-table faults "no-library:WSOCK32" and
// "no-export:WSOCK32:<name>" hide the library or one function.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace host {

using Socket = uint32_t;
inline constexpr Socket kInvalidSocket = 0xFFFFFFFFu;
inline constexpr int32_t kSocketError = -1;

inline constexpr int32_t kAfInet = 2;
inline constexpr int32_t kSockStream = 1;
inline constexpr int32_t kSockDgram = 2;
inline constexpr int32_t kIpProtoUdp = 17;
inline constexpr int32_t kSolSocket = 0xffff;
inline constexpr int32_t kSoBroadcast = 0x20;
inline constexpr uint32_t kFionbio = 0x8004667eu;
inline constexpr uint32_t kFionread = 0x4004667fu;
inline constexpr uint32_t kInaddrAny = 0;
inline constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;
inline constexpr uint32_t kInaddrBroadcast = 0xFFFFFFFFu;

// The error numbers of the library.
inline constexpr int32_t kWsaBadHandle = 10009;
inline constexpr int32_t kWsaAccess = 10013;
inline constexpr int32_t kWsaFault = 10014;
inline constexpr int32_t kWsaInvalid = 10022;
inline constexpr int32_t kWsaTooManySockets = 10024;
inline constexpr int32_t kWsaWouldBlock = 10035;
inline constexpr int32_t kWsaNotSocket = 10038;
inline constexpr int32_t kWsaMsgSize = 10040;
inline constexpr int32_t kWsaNoProtocolOption = 10042;
inline constexpr int32_t kWsaProtocolNotSupported = 10043;
inline constexpr int32_t kWsaSocketNotSupported = 10044;
inline constexpr int32_t kWsaOpNotSupported = 10045;
inline constexpr int32_t kWsaFamilyNotSupported = 10047;
inline constexpr int32_t kWsaAddressInUse = 10048;
inline constexpr int32_t kWsaAddressNotAvailable = 10049;
inline constexpr int32_t kWsaNetDown = 10050;
inline constexpr int32_t kWsaNetUnreachable = 10051;
inline constexpr int32_t kWsaNoBuffers = 10055;
inline constexpr int32_t kWsaHostUnreachable = 10065;
inline constexpr int32_t kWsaSysNotReady = 10091;
inline constexpr int32_t kWsaVersionNotSupported = 10092;
inline constexpr int32_t kWsaNotInitialised = 10093;
inline constexpr int32_t kWsaHostNotFound = 11001;
inline constexpr int32_t kWsaNoData = 11004;

// The IPv4 socket address: family, port and address in network byte order,
// eight zero bytes.
struct SocketAddress {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    uint8_t zero[8];
};
static_assert(sizeof(SocketAddress) == 16);

struct WsaData {
    uint16_t version;
    uint16_t highVersion;
    char description[257];
    char systemStatus[129];
    uint16_t maxSockets;
    uint16_t maxUdpDatagram;
    char* vendorInfo;
};

// A resolved host: its name, no aliases, and up to eight IPv4 addresses
// (network byte order, 4 bytes each) in a list ended by null. The record
// belongs to the calling thread and is overwritten by its next look-up.
struct HostEntry {
    char* name;
    char** aliases;
    int16_t addressType;
    int16_t addressLength;
    char** addressList;
};

struct FdSet {
    uint32_t count;
    Socket sockets[64];
};

struct TimeVal {
    int32_t seconds;
    int32_t microseconds;
};

// ---- The exports, in the routine types a caller casts them to ------------

using AcceptProc = Socket (*)(Socket s, SocketAddress* address, int32_t* length);
using BindProc = int32_t (*)(Socket s, const SocketAddress* address, int32_t length);
using CloseSocketProc = int32_t (*)(Socket s);
using ConnectProc = int32_t (*)(Socket s, const SocketAddress* address, int32_t length);
using GetPeerNameProc = int32_t (*)(Socket s, SocketAddress* address, int32_t* length);
using GetSockNameProc = int32_t (*)(Socket s, SocketAddress* address, int32_t* length);
using GetSockOptProc = int32_t (*)(Socket s, int32_t level, int32_t name, char* value, int32_t* length);
using HtonlProc = uint32_t (*)(uint32_t value);
using HtonsProc = uint16_t (*)(uint16_t value);
using InetAddrProc = uint32_t (*)(const char* text);
using InetNtoaProc = char* (*)(uint32_t address);
using IoctlSocketProc = int32_t (*)(Socket s, uint32_t command, uint32_t* argument);
using ListenProc = int32_t (*)(Socket s, int32_t backlog);
using NtohlProc = uint32_t (*)(uint32_t value);
using NtohsProc = uint16_t (*)(uint16_t value);
using RecvProc = int32_t (*)(Socket s, char* buffer, int32_t length, int32_t flags);
using RecvFromProc = int32_t (*)(Socket s, char* buffer, int32_t length, int32_t flags, SocketAddress* from,
                                 int32_t* fromLength);
using SelectProc = int32_t (*)(int32_t count, FdSet* read, FdSet* write, FdSet* except, const TimeVal* timeout);
using SendProc = int32_t (*)(Socket s, const char* buffer, int32_t length, int32_t flags);
using SendToProc = int32_t (*)(Socket s, const char* buffer, int32_t length, int32_t flags, const SocketAddress* to,
                               int32_t toLength);
using SetSockOptProc = int32_t (*)(Socket s, int32_t level, int32_t name, const char* value, int32_t length);
using ShutdownProc = int32_t (*)(Socket s, int32_t how);
using SocketProc = Socket (*)(int32_t family, int32_t type, int32_t protocol);
using GetHostByAddrProc = HostEntry* (*)(const char* address, int32_t length, int32_t type);
using GetHostByNameProc = HostEntry* (*)(const char* name);
using GetHostNameProc = int32_t (*)(char* name, int32_t length);
using GetProtoByNameProc = void* (*)(const char* name);
using GetProtoByNumberProc = void* (*)(int32_t number);
using GetServByNameProc = void* (*)(const char* name, const char* protocol);
using GetServByPortProc = void* (*)(int32_t port, const char* protocol);
using WsaAsyncGetHostByAddrProc = uint32_t (*)(uint32_t window, uint32_t message, const char* address,
                                               int32_t length, int32_t type, char* buffer, int32_t bufferLength);
using WsaAsyncGetHostByNameProc = uint32_t (*)(uint32_t window, uint32_t message, const char* name, char* buffer,
                                               int32_t bufferLength);
using WsaAsyncGetProtoByNameProc = uint32_t (*)(uint32_t window, uint32_t message, const char* name, char* buffer,
                                                int32_t bufferLength);
using WsaAsyncGetProtoByNumberProc = uint32_t (*)(uint32_t window, uint32_t message, int32_t number, char* buffer,
                                                  int32_t bufferLength);
using WsaAsyncGetServByNameProc = uint32_t (*)(uint32_t window, uint32_t message, const char* name,
                                               const char* protocol, char* buffer, int32_t bufferLength);
using WsaAsyncGetServByPortProc = uint32_t (*)(uint32_t window, uint32_t message, int32_t port,
                                               const char* protocol, char* buffer, int32_t bufferLength);
using WsaAsyncSelectProc = int32_t (*)(Socket s, uint32_t window, uint32_t message, int32_t events);
using WsaCancelAsyncRequestProc = int32_t (*)(uint32_t request);
using WsaCancelBlockingCallProc = int32_t (*)();
using WsaCleanupProc = int32_t (*)();
using WsaGetLastErrorProc = int32_t (*)();
using WsaIsBlockingProc = int32_t (*)();
using WsaBlockingHook = int32_t (*)();
using WsaSetBlockingHookProc = WsaBlockingHook (*)(WsaBlockingHook hook);
using WsaStartupProc = int32_t (*)(uint16_t version, WsaData* data);
using WsaUnhookBlockingHookProc = int32_t (*)();

// ---- The virtual network (headless) -------------------------------------

// The machine's own addresses (network byte order); the first is the
// address of a socket bound to any address. An empty list restores the
// default.
void virtualNetworkSetAddresses(const std::vector<uint32_t>& addresses);
// A name that gethostbyname resolves to the address (network byte order).
void virtualNetworkSetHostName(std::string_view name, uint32_t address);
// Closes every socket, forgets the names and the addresses and ends every
// WSAStartup (tests).
void virtualNetworkReset();
// How often WSAStartup is in effect now (tests check the clean-up).
uint32_t socketsStartupCount();

// An address text to network byte order ("a.b.c.d" and the shorter forms
// of the library), kInaddrNone for anything else.
uint32_t inetAddress(const char* text);

// Registers the "WSOCK32" exports with the library table.
void registerSocketExports();

}  // namespace host
