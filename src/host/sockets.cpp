/*
 * Implements the datagram part of WSOCK32 over one mutex-guarded table of sockets. headlessNetwork
 * picks the back end: POSIX sockets, or a virtual network inside the process, where a send copies
 * the datagram into the queues of the matching sockets and a receive takes it out again. wsStartup
 * has to succeed before sockets can be made or used, and the last wsCleanup closes them. Socket
 * calls report failure through failSocket, which leaves the code in a per-thread lastError for
 * wsGetLastError. registerSocketExports publishes the routines under their library names.
 */
#include "host/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/faults.h"
#include "host/libraries.h"

namespace host {

namespace {
// Unset, empty and "0" mean no; other values, even "no", mean yes.
bool realSocketsChosen() {
    const char* env = std::getenv("VELMORA_REAL_SOCKETS");
    return env != nullptr && env[0] != '\0' && std::strcmp(env, "0") != 0;
}

// The virtual network serves a headless run unless real sockets were asked
// for (VELMORA_REAL_SOCKETS): several copies of the program on one host,
// each in a network of its own, then talk over the system's sockets with
// no window.
bool headlessNetwork() {
    // The environment is read once, on the first call, so changing the variable later has no
    // effect; headless() is asked on each call.
    static const bool real = realSocketsChosen();
    return headless() && !real;
}
}  // namespace
namespace {

constexpr uint32_t kLoopbackNet = 0x7F;          // 127.x.x.x, first byte
constexpr size_t kQueueLimit = 512;              // datagrams waiting per socket
constexpr int32_t kMaxDatagram = 65507;          // the largest UDP payload on IPv4
constexpr uint16_t kFirstEphemeralPort = 49152;  // ports given to a bind to port 0

// from is the address a receiver sees and replies to, fixed when the datagram is sent.
struct Datagram {
    std::vector<uint8_t> bytes;
    SocketAddress from;
};

// address and port mean nothing until bound is true. fd stays -1 on the virtual network, and queue
// stays empty on the real back end.
struct SocketRecord {
    int fd = -1;  // real back end
    bool broadcast = false;
    bool nonBlocking = false;
    bool bound = false;
    uint32_t address = 0;  // bound address, network byte order
    uint16_t port = 0;     // bound port, network byte order
    std::deque<Datagram> queue;  // headless
};

struct State {
    std::mutex mutex;
    // Shared by all sockets and notified when datagrams are sent and when sockets go away, since a
    // waiting wsRecvFrom has to notice both.
    std::condition_variable arrived;
    uint32_t startups = 0;
    std::map<Socket, SocketRecord> sockets;
    // Neither wsCleanup nor virtualNetworkReset sets this back, so a stale handle does not match a
    // socket made afterwards.
    Socket nextHandle = 0x100;
    uint16_t nextEphemeral = kFirstEphemeralPort;
    // The virtual machine's own addresses in network byte order; the first one stands in for "any
    // address".
    std::vector<uint32_t> addresses;
    // Host names in lower case, each with its address in network byte order.
    std::map<std::string, uint32_t> names;
    WsaBlockingHook hook = nullptr;
    // The fault "lossy-network": its draws and the datagram held back.
    uint32_t lossState = 0x2906;
    // Empty while nothing is held back; heldTo counts only when this has content.
    std::vector<char> heldDatagram;
    SocketAddress heldTo{};
};

State& state() {
    static State s;
    return s;
}

// One per thread, so a failure on one thread cannot replace the code another is about to read.
// Success does not clear it.
thread_local int32_t lastError = 0;

// Touches only thread-local data, so it may be called with or without the lock.
int32_t failSocket(int32_t error) {
    lastError = error;
    return kSocketError;
}

uint32_t defaultAddress() { return htonl(0x0A000001u); }  // 10.0.0.1

// Puts the default in when the list is empty, so callers can take front() without a check. It may
// write to the state, so the caller holds the lock.
const std::vector<uint32_t>& ownAddresses(State& s) {
    if (s.addresses.empty()) s.addresses.push_back(defaultAddress());
    return s.addresses;
}

bool isLoopback(uint32_t address) { return (ntohl(address) >> 24) == kLoopbackNet; }

bool isOwn(State& s, uint32_t address) {
    if (isLoopback(address)) return true;
    for (uint32_t own : ownAddresses(s)) {
        if (own == address) return true;
    }
    return false;
}

// Errors without a case of their own come out as kWsaInvalid.
int32_t errnoToWsa(int error) {
    switch (error) {
    case EWOULDBLOCK: return kWsaWouldBlock;
    case EACCES: return kWsaAccess;
    case EADDRINUSE: return kWsaAddressInUse;
    case EADDRNOTAVAIL: return kWsaAddressNotAvailable;
    case ENETDOWN: return kWsaNetDown;
    case ENETUNREACH: return kWsaNetUnreachable;
    case EHOSTUNREACH: return kWsaHostUnreachable;
    case EMSGSIZE: return kWsaMsgSize;
    case ENOBUFS:
    case ENOMEM: return kWsaNoBuffers;
    case EMFILE:
    case ENFILE: return kWsaTooManySockets;
    case EFAULT: return kWsaFault;
    default: return kWsaInvalid;
    }
}

// Both structures hold port and address in network byte order, so they are copied without
// swapping.
sockaddr_in toPosix(const SocketAddress& a) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = a.port;
    out.sin_addr.s_addr = a.address;
    return out;
}

SocketAddress fromParts(uint32_t address, uint16_t port) {
    SocketAddress out{};
    out.family = static_cast<uint16_t>(kAfInet);
    out.port = port;
    out.address = address;
    return out;
}

// The record of a socket, or null with the error set; the caller holds the lock.
SocketRecord* findLocked(State& s, Socket handle) {
    // Comes before the look-up so that, after the last clean-up, an old handle reports "not
    // initialised" and not "not a socket".
    if (s.startups == 0) {
        lastError = kWsaNotInitialised;
        return nullptr;
    }
    const auto it = s.sockets.find(handle);
    if (it == s.sockets.end()) {
        lastError = kWsaNotSocket;
        return nullptr;
    }
    // Map nodes do not move, so the pointer survives other sockets being added, but only while the
    // lock is held: afterwards another thread may erase the record.
    return &it->second;
}

// Setting fd to -1 makes a second call harmless; without it a descriptor number the system has
// since reused could be closed. A virtual socket has nothing to close.
void closeRecord(SocketRecord& record) {
    if (record.fd >= 0) ::close(record.fd);
    record.fd = -1;
}

// The machine a socket belongs to: its bound address, the first address
// for one bound to any address.
uint32_t machineOf(State& s, uint32_t address) { return address == kInaddrAny ? ownAddresses(s).front() : address; }

bool portTaken(State& s, uint32_t address, uint16_t port) {
    const uint32_t machine = machineOf(s, address);
    for (const auto& [handle, other] : s.sockets) {
        if (other.bound && other.port == port && machineOf(s, other.address) == machine) return true;
    }
    return false;
}

// ---- The exports ---------------------------------------------------------

int32_t wsStartup(uint16_t version, WsaData* data) {
    // Failures here are the return value itself and leave lastError untouched, unlike in the
    // socket calls.
    if (data == nullptr) return kWsaFault;
    if (fault("wsastartup-fails")) return kWsaSysNotReady;
    // 1.1 and later are served as 1.1; 1.0 and below are not.
    const uint8_t major = static_cast<uint8_t>(version & 0xFF);
    const uint8_t minor = static_cast<uint8_t>(version >> 8);
    // The low byte is the major number: 0x0101 is 1.1 and passes, 0x0002 is 2.0 and passes, 0x0001
    // is 1.0 and is refused.
    if (major < 1 || (major == 1 && minor < 1)) return kWsaVersionNotSupported;
    std::memset(data, 0, sizeof(WsaData));
    data->version = 0x0101;
    data->highVersion = 0x0101;
    std::snprintf(data->description, sizeof data->description, "Velmora sockets (%s)",
                  headlessNetwork() ? "virtual network" : "POSIX");
    std::snprintf(data->systemStatus, sizeof data->systemStatus, "Running");
    data->maxSockets = 256;
    data->maxUdpDatagram = static_cast<uint16_t>(kMaxDatagram);
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Counted only after every check has passed, so a failed start-up needs no clean-up, while
    // each successful one needs its own.
    ++s.startups;
    return 0;
}

int32_t wsCleanup() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.startups == 0) return failSocket(kWsaNotInitialised);
    // The last clean-up closes every socket still open, as the library does.
    if (--s.startups == 0) {
        // The records do not close their descriptors when destroyed, so this has to happen before
        // the table is cleared.
        for (auto& [handle, record] : s.sockets) closeRecord(record);
        s.sockets.clear();
        // Wakes receivers blocked on the virtual network, whose sockets have just gone.
        s.arrived.notify_all();
    }
    return 0;
}

int32_t wsGetLastError() { return lastError; }

Socket wsSocket(int32_t family, int32_t type, int32_t protocol) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.startups == 0) return static_cast<Socket>(failSocket(kWsaNotInitialised));
    // Family, type and protocol are checked in that order, so the first one that is not supported
    // decides the error. Protocol 0 is taken as UDP, the only one offered.
    if (family != kAfInet) return static_cast<Socket>(failSocket(kWsaFamilyNotSupported));
    if (type != kSockDgram) return static_cast<Socket>(failSocket(kWsaSocketNotSupported));
    if (protocol != 0 && protocol != kIpProtoUdp) return static_cast<Socket>(failSocket(kWsaProtocolNotSupported));
    SocketRecord record;
    if (!headlessNetwork()) {
        // SOCK_CLOEXEC keeps the descriptor from passing to a program this process executes.
        record.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (record.fd < 0) return static_cast<Socket>(failSocket(errnoToWsa(errno)));
    }
    const Socket handle = s.nextHandle++;
    s.sockets.emplace(handle, std::move(record));
    return handle;
}

int32_t wsCloseSocket(Socket handle) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    SocketRecord* record = findLocked(s, handle);
    if (record == nullptr) return kSocketError;
    closeRecord(*record);
    s.sockets.erase(handle);
    // A receiver on another thread may be waiting for this very handle and has to wake to find it
    // gone.
    s.arrived.notify_all();
    return 0;
}

// A socket can be bound once; a second call fails with kWsaInvalid. The port stays in network byte
// order throughout.
int32_t wsBind(Socket handle, const SocketAddress* address, int32_t length) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    SocketRecord* record = findLocked(s, handle);
    if (record == nullptr) return kSocketError;
    if (address == nullptr || length < static_cast<int32_t>(sizeof(SocketAddress))) return failSocket(kWsaFault);
    if (address->family != kAfInet) return failSocket(kWsaFamilyNotSupported);
    if (record->bound) return failSocket(kWsaInvalid);
    uint16_t port = address->port;
    if (headlessNetwork()) {
        // Only the machine's own addresses, loopback and "any" can be bound, since no other
        // machine exists to own the rest.
        if (address->address != kInaddrAny && !isOwn(s, address->address)) {
            return failSocket(kWsaAddressNotAvailable);
        }
        if (port == 0) {
            // The counter runs from 49152 to 65535 and then starts over, skipping ports already
            // bound on this machine. It moves on after each use, so a port just closed is not
            // handed out again at once.
            do {
                port = htons(s.nextEphemeral);
                s.nextEphemeral = s.nextEphemeral == 0xFFFF ? kFirstEphemeralPort : s.nextEphemeral + 1;
            } while (portTaken(s, address->address, port));
        } else if (portTaken(s, address->address, port)) {
            return failSocket(kWsaAddressInUse);
        }
    } else {
        const sockaddr_in posix = toPosix(*address);
        if (::bind(record->fd, reinterpret_cast<const sockaddr*>(&posix), sizeof posix) != 0) {
            return failSocket(errnoToWsa(errno));
        }
        sockaddr_in actual{};
        socklen_t actualLength = sizeof actual;
        // After a bind to port 0 only the system knows the port it picked; reading it back lets
        // wsGetSockName report it. If the query fails, the requested port is kept.
        if (::getsockname(record->fd, reinterpret_cast<sockaddr*>(&actual), &actualLength) == 0) {
            port = actual.sin_port;
        }
    }
    // Written only once the back end has accepted the address, so a failed bind leaves the socket
    // unbound and the caller can try another port.
    record->bound = true;
    record->address = address->address;
    record->port = port;
    return 0;
}

int32_t wsSetSockOpt(Socket handle, int32_t level, int32_t name, const char* value, int32_t length) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    SocketRecord* record = findLocked(s, handle);
    if (record == nullptr) return kSocketError;
    if (level != kSolSocket || name != kSoBroadcast) return failSocket(kWsaNoProtocolOption);
    if (value == nullptr || length < 1) return failSocket(kWsaFault);
    // A boolean option: any non-zero byte of the value turns it on.
    bool on = false;
    // Looking at up to four bytes accepts both a one-byte and a four-byte boolean: the bytes 0, 1,
    // 0, 0 turn the option on.
    for (int32_t i = 0; i < length && i < 4; ++i) on = on || value[i] != 0;
    if (!headlessNetwork()) {
        // The system expects an int of 0 or 1 here, whatever width the caller passed.
        const int posixValue = on ? 1 : 0;
        if (::setsockopt(record->fd, SOL_SOCKET, SO_BROADCAST, &posixValue, sizeof posixValue) != 0) {
            return failSocket(errnoToWsa(errno));
        }
    }
    // Recorded for both back ends: wsGetSockOpt answers from it, and virtualSend refuses a
    // broadcast without it.
    record->broadcast = on;
    return 0;
}

int32_t wsGetSockOpt(Socket handle, int32_t level, int32_t name, char* value, int32_t* length) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    SocketRecord* record = findLocked(s, handle);
    if (record == nullptr) return kSocketError;
    if (level != kSolSocket || name != kSoBroadcast) return failSocket(kWsaNoProtocolOption);
    if (value == nullptr || length == nullptr || *length < 4) return failSocket(kWsaFault);
    const uint32_t on = record->broadcast ? 1 : 0;
    // Copied bytewise because value is a char pointer and need not be aligned for a 32-bit store.
    std::memcpy(value, &on, 4);
    *length = 4;
    return 0;
}

int32_t wsIoctlSocket(Socket handle, uint32_t command, uint32_t* argument) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    SocketRecord* record = findLocked(s, handle);
    if (record == nullptr) return kSocketError;
    if (argument == nullptr) return failSocket(kWsaFault);
    if (command == kFionbio) {
        const bool on = *argument != 0;
        if (!headlessNetwork()) {
            // The current flags are read first so that only O_NONBLOCK changes and the others
            // survive.
            const int flags = ::fcntl(record->fd, F_GETFL);
            if (flags < 0 || ::fcntl(record->fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
                return failSocket(errnoToWsa(errno));
            }
        }
        // Decides whether a virtual wsRecvFrom waits; on the real back end the descriptor's own
        // flag does that.
        record->nonBlocking = on;
        return 0;
    }
    // Gives the size of the next datagram, not the total waiting: with 20 and 30 bytes queued the
    // answer is 20. An empty datagram and an empty queue both give 0.
    if (command == kFionread) {
        if (headlessNetwork()) {
            *argument = record->queue.empty() ? 0 : static_cast<uint32_t>(record->queue.front().bytes.size());
        } else {
            // MSG_PEEK leaves the datagram in place, MSG_TRUNC returns its full length despite the
            // empty buffer, and MSG_DONTWAIT stops the call from blocking while the lock is held.
            const ssize_t n = ::recv(record->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
            *argument = n > 0 ? static_cast<uint32_t>(n) : 0;
        }
        return 0;
    }
    return failSocket(kWsaInvalid);
}

int32_t wsGetSockName(Socket handle, SocketAddress* address, int32_t* length) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    SocketRecord* record = findLocked(s, handle);
    if (record == nullptr) return kSocketError;
    if (address == nullptr || length == nullptr || *length < static_cast<int32_t>(sizeof(SocketAddress))) {
        return failSocket(kWsaFault);
    }
    // A socket bound to any address reports kInaddrAny, not one of the machine's own addresses.
    if (!record->bound) return failSocket(kWsaInvalid);
    *address = fromParts(record->address, record->port);
    *length = sizeof(SocketAddress);
    return 0;
}

// Sends one datagram on the virtual network; the caller holds the lock.
int32_t virtualSend(State& s, SocketRecord& sender, const char* buffer, int32_t length, const SocketAddress& to) {
    if (!sender.bound) {
        // An unbound socket is bound to any address and a port of its own
        // by its first send, as the library does.
        uint16_t port = 0;
        // The ports are tested against "any address" because that is what the socket is about to
        // be bound to.
        do {
            port = htons(s.nextEphemeral);
            s.nextEphemeral = s.nextEphemeral == 0xFFFF ? kFirstEphemeralPort : s.nextEphemeral + 1;
        } while (portTaken(s, kInaddrAny, port));
        sender.bound = true;
        sender.address = kInaddrAny;
        sender.port = port;
    }
    const bool toAll = to.address == kInaddrBroadcast;
    // The implicit bind above has already happened, so a refused broadcast still leaves the socket
    // bound.
    if (toAll && !sender.broadcast) return failSocket(kWsaAccess);
    // A receiver needs an address it can answer, so "any" is replaced by the machine's first
    // address.
    const uint32_t from = sender.address != kInaddrAny ? sender.address : ownAddresses(s).front();
    // Holds its own copy of the bytes, so the caller may reuse the buffer as soon as the call
    // returns.
    Datagram datagram{{reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(buffer) + length},
                      fromParts(from, sender.port)};
    // The sender is not left out: a broadcast to its own port lands in its own queue too. Each
    // socket reached gets a separate copy.
    for (auto& [handle, record] : s.sockets) {
        if (!record.bound || record.port != to.port) continue;
        // A broadcast reaches each bound socket with this port. Otherwise the machine has to
        // match: a socket bound to any address takes datagrams for the first own address, and for
        // loopback as well.
        const bool reaches = toAll || machineOf(s, record.address) == to.address ||
                             (record.address == kInaddrAny && isLoopback(to.address));
        // A full queue drops the new datagram, not the oldest, and the sender is not told, as with
        // UDP.
        if (!reaches || record.queue.size() >= kQueueLimit) continue;
        record.queue.push_back(datagram);
    }
    // Wakes all waiters, since they share one condition and a single wake-up could go to a thread
    // waiting on another socket.
    s.arrived.notify_all();
    return length;
}

int32_t wsSendTo(Socket handle, const char* buffer, int32_t length, int32_t flags, const SocketAddress* to,
                 int32_t toLength) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    SocketRecord* record = findLocked(s, handle);
    if (record == nullptr) return kSocketError;
    if (to == nullptr || toLength < static_cast<int32_t>(sizeof(SocketAddress)) || length < 0 ||
        (buffer == nullptr && length > 0)) {
        return failSocket(kWsaFault);
    }
    if (to->family != kAfInet) return failSocket(kWsaFamilyNotSupported);
    if (flags != 0) return failSocket(kWsaOpNotSupported);
    // Checked ahead of the fault, so an oversized datagram is refused even when it would have been
    // drawn as lost.
    if (length > kMaxDatagram) return failSocket(kWsaMsgSize);
    // The fault "lossy-network": one datagram in ten is lost on the way and
    // one in ten is held back and goes out behind the next one, as a busy
    // network loses and reorders them (the sender sees them all sent).
    std::vector<char> held;
    SocketAddress heldTo{};
    if (fault("lossy-network")) {
        // A linear congruential step whose 32-bit wrap-around is intended. The fixed starting
        // value makes the sequence of losses repeat from run to run.
        s.lossState = s.lossState * 1103515245u + 12345u;
        // Taken from the upper bits, because the low bits of such a generator repeat quickly. The
        // first draw is 19765 % 10 = 5, so the first datagram passes.
        const uint32_t draw = (s.lossState >> 16) % 10;
        if (draw == 0) return length;
        // Only one datagram is held at a time; if the slot is full, a draw of 1 sends normally and
        // releases the held one.
        if (draw == 1 && s.heldDatagram.empty()) {
            s.heldDatagram.assign(buffer, buffer + length);
            s.heldTo = *to;
            return length;
        }
        // Takes the held datagram out of the shared slot while the lock is held, so no other
        // thread can send it as well.
        held.swap(s.heldDatagram);
        heldTo = s.heldTo;
    }
    if (headlessNetwork()) {
        const int32_t sent = virtualSend(s, *record, buffer, length, *to);
        // Sent second, which is what makes the reordering. Its result is dropped because its
        // sender was already told it had gone.
        if (!held.empty()) (void)virtualSend(s, *record, held.data(), static_cast<int32_t>(held.size()), heldTo);
        return sent;
    }
    // Copied while the lock is held, because the record may be erased once it is released.
    const int fd = record->fd;
    lock.unlock();  // the system call may wait; other sockets go on meanwhile
    const sockaddr_in posix = toPosix(*to);
    const ssize_t sent = ::sendto(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&posix), sizeof posix);
    if (!held.empty()) {
        const sockaddr_in later = toPosix(heldTo);
        (void)::sendto(fd, held.data(), held.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&later),
                       sizeof later);
    }
    if (sent < 0) return failSocket(errnoToWsa(errno));
    return static_cast<int32_t>(sent);
}

int32_t wsRecvFrom(Socket handle, char* buffer, int32_t length, int32_t flags, SocketAddress* from,
                   int32_t* fromLength) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    SocketRecord* record = findLocked(s, handle);
    if (record == nullptr) return kSocketError;
    if (length < 0 || (buffer == nullptr && length > 0)) return failSocket(kWsaFault);
    if (from != nullptr && (fromLength == nullptr || *fromLength < static_cast<int32_t>(sizeof(SocketAddress)))) {
        return failSocket(kWsaFault);
    }
    if (flags != 0) return failSocket(kWsaOpNotSupported);
    // Until it is bound, a socket has no port at which anything could arrive.
    if (!record->bound) return failSocket(kWsaInvalid);
    if (headlessNetwork()) {
        if (!record->nonBlocking) {
            // Waiting releases the lock, so the socket may be closed meanwhile; the test therefore
            // looks the handle up afresh and does not touch record.
            s.arrived.wait(lock, [&] {
                const auto it = s.sockets.find(handle);
                return it == s.sockets.end() || !it->second.queue.empty() || s.startups == 0;
            });
            record = findLocked(s, handle);
            // Replaces the code findLocked set, so the waiting call ends with kWsaNotSocket
            // whether the socket was closed or the last clean-up ran.
            if (record == nullptr) return failSocket(kWsaNotSocket);
        }
        // Only a non-blocking socket gets here with an empty queue; a blocking one has waited
        // until something arrived.
        if (record->queue.empty()) return failSocket(kWsaWouldBlock);
        Datagram datagram = std::move(record->queue.front());
        record->queue.pop_front();
        if (from != nullptr) {
            *from = datagram.from;
            *fromLength = sizeof(SocketAddress);
        }
        const auto size = static_cast<int32_t>(datagram.bytes.size());
        // With either size at zero there is nothing to copy, and the pointers may be null.
        if (size > 0 && length > 0) {
            std::memcpy(buffer, datagram.bytes.data(), static_cast<size_t>(std::min(size, length)));
        }
        // A datagram larger than the buffer is cut and lost, and the call fails.
        if (size > length) return failSocket(kWsaMsgSize);
        return size;
    }
    const int fd = record->fd;
    // The receive may block for a long time, and holding the lock would stop every other socket
    // call in the process.
    lock.unlock();
    sockaddr_in posix{};
    socklen_t posixLength = sizeof posix;
    // MSG_TRUNC makes the system return the datagram's full length even if it was cut. A 100-byte
    // datagram read into 64 bytes gives n = 100, which the test below turns into kWsaMsgSize with
    // the first 64 bytes delivered.
    const ssize_t n = ::recvfrom(fd, buffer, static_cast<size_t>(length), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&posix), &posixLength);
    if (n < 0) return failSocket(errnoToWsa(errno));
    if (from != nullptr) {
        *from = fromParts(posix.sin_addr.s_addr, posix.sin_port);
        *fromLength = sizeof(SocketAddress);
    }
    if (n > length) return failSocket(kWsaMsgSize);
    return static_cast<int32_t>(n);
}

uint16_t wsHtons(uint16_t value) { return htons(value); }
uint32_t wsHtonl(uint32_t value) { return htonl(value); }
uint16_t wsNtohs(uint16_t value) { return ntohs(value); }
uint32_t wsNtohl(uint32_t value) { return ntohl(value); }

uint32_t wsInetAddr(const char* text) { return inetAddress(text); }

char* wsInetNtoa(uint32_t address) {
    thread_local char text[16];
    const uint32_t a = ntohl(address);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return text;
}

// The calling thread's host record.
struct HostRecord {
    // entry and list point into this same record, so it must stay where it is once filled.
    std::string name;
    uint32_t addresses[8];
    // Eight addresses and the null that ends the list.
    char* list[9];
    char* noAliases[1];
    HostEntry entry;
};

// The result stays valid only until the same thread's next look-up, and callers must not free it.
// Addresses beyond the eighth are dropped.
HostEntry* fillHost(const char* name, const std::vector<uint32_t>& addresses) {
    thread_local HostRecord r;
    r.name = name;
    size_t n = 0;
    for (; n < addresses.size() && n < 8; ++n) {
        r.addresses[n] = addresses[n];
        r.list[n] = reinterpret_cast<char*>(&r.addresses[n]);
    }
    r.list[n] = nullptr;
    r.noAliases[0] = nullptr;
    // Taken after the name was assigned, since the assignment may move the string's storage.
    r.entry = {r.name.data(), r.noAliases, static_cast<int16_t>(kAfInet), 4, r.list};
    return &r.entry;
}

HostEntry* wsGetHostByName(const char* name) {
    if (name == nullptr) {
        lastError = kWsaFault;
        return nullptr;
    }
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (s.startups == 0) {
        lastError = kWsaNotInitialised;
        return nullptr;
    }
    // A dotted address is its own host.
    if (in_addr dotted{}; ::inet_aton(name, &dotted) != 0) return fillHost(name, {dotted.s_addr});
    if (headlessNetwork()) {
        std::string lower(name);
        // Matches the folding in virtualNetworkSetHostName; the entry returned keeps the caller's
        // spelling.
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // Asked before the built-in "localhost", so a registered name can override it.
        if (const auto it = s.names.find(lower); it != s.names.end()) return fillHost(name, {it->second});
        if (lower == "localhost") return fillHost(name, {htonl(0x7F000001u)});
        lastError = kWsaHostNotFound;
        return nullptr;
    }
    // A name look-up may take seconds, and nothing below uses the shared state.
    lock.unlock();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        lastError = kWsaHostNotFound;
        return nullptr;
    }
    std::vector<uint32_t> addresses;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        if (at->ai_family == AF_INET && at->ai_addrlen >= sizeof(sockaddr_in)) {
            // Copied out because the list is freed before the host record is filled.
            addresses.push_back(reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr.s_addr);
        }
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) {
        lastError = kWsaNoData;
        return nullptr;
    }
    return fillHost(name, addresses);
}

int32_t wsGetHostName(char* name, int32_t length) {
    if (name == nullptr || length <= 0) return failSocket(kWsaFault);
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        // The lock covers only this check; the name itself does not come from the shared state.
        if (s.startups == 0) return failSocket(kWsaNotInitialised);
    }
    char own[256] = "velmora";
    if (!headlessNetwork() && ::gethostname(own, sizeof own - 1) != 0) return failSocket(kWsaNetDown);
    // A name cut to fit may come back without its terminator, so one is set in the last byte.
    own[sizeof own - 1] = '\0';
    // length has to include the terminator: "velmora" needs 8. A shorter buffer is left untouched,
    // not given a cut name.
    if (std::strlen(own) + 1 > static_cast<size_t>(length)) return failSocket(kWsaFault);
    std::memcpy(name, own, std::strlen(own) + 1);
    return 0;
}

// The calls this library does not offer: connections, select, the service
// and protocol data base and the asynchronous look-ups.
int32_t notSupported() { return failSocket(kWsaOpNotSupported); }
Socket wsAccept(Socket, SocketAddress*, int32_t*) { return static_cast<Socket>(notSupported()); }
int32_t wsConnect(Socket, const SocketAddress*, int32_t) { return notSupported(); }
int32_t wsGetPeerName(Socket, SocketAddress*, int32_t*) { return notSupported(); }
int32_t wsListen(Socket, int32_t) { return notSupported(); }
int32_t wsRecv(Socket, char*, int32_t, int32_t) { return notSupported(); }
int32_t wsSend(Socket, const char*, int32_t, int32_t) { return notSupported(); }
int32_t wsShutdown(Socket, int32_t) { return notSupported(); }
int32_t wsSelect(int32_t, FdSet*, FdSet*, FdSet*, const TimeVal*) { return notSupported(); }
// The data base look-ups answer "no data", as for an entry that does not exist, where the calls
// above answer "not supported".
HostEntry* wsGetHostByAddr(const char*, int32_t, int32_t) {
    lastError = kWsaNoData;
    return nullptr;
}
void* wsGetProtoByName(const char*) {
    lastError = kWsaNoData;
    return nullptr;
}
void* wsGetProtoByNumber(int32_t) {
    lastError = kWsaNoData;
    return nullptr;
}
void* wsGetServByName(const char*, const char*) {
    lastError = kWsaNoData;
    return nullptr;
}
void* wsGetServByPort(int32_t, const char*) {
    lastError = kWsaNoData;
    return nullptr;
}
// Returns 0 in place of a request handle, so the caller has nothing to wait for or cancel.
uint32_t asyncNotSupported() {
    lastError = kWsaOpNotSupported;
    return 0;
}
uint32_t wsAsyncGetHostByAddr(uint32_t, uint32_t, const char*, int32_t, int32_t, char*, int32_t) {
    return asyncNotSupported();
}
uint32_t wsAsyncGetHostByName(uint32_t, uint32_t, const char*, char*, int32_t) { return asyncNotSupported(); }
uint32_t wsAsyncGetProtoByName(uint32_t, uint32_t, const char*, char*, int32_t) { return asyncNotSupported(); }
uint32_t wsAsyncGetProtoByNumber(uint32_t, uint32_t, int32_t, char*, int32_t) { return asyncNotSupported(); }
uint32_t wsAsyncGetServByName(uint32_t, uint32_t, const char*, const char*, char*, int32_t) {
    return asyncNotSupported();
}
uint32_t wsAsyncGetServByPort(uint32_t, uint32_t, int32_t, const char*, char*, int32_t) {
    return asyncNotSupported();
}
int32_t wsAsyncSelect(Socket, uint32_t, uint32_t, int32_t) { return notSupported(); }
// No asynchronous request ever exists, and no call ever blocks in a hook.
int32_t wsCancelAsyncRequest(uint32_t) { return failSocket(kWsaInvalid); }
int32_t wsCancelBlockingCall() { return failSocket(kWsaInvalid); }
int32_t wsIsBlocking() { return 0; }
// The hook is stored only so that the next call can return it as the previous one; the first call
// returns null.
WsaBlockingHook wsSetBlockingHook(WsaBlockingHook hook) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.startups == 0) {
        lastError = kWsaNotInitialised;
        return nullptr;
    }
    WsaBlockingHook previous = s.hook;
    s.hook = hook;
    return previous;
}
int32_t wsUnhookBlockingHook() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.startups == 0) return failSocket(kWsaNotInitialised);
    // Goes back to no hook at all, not to the one installed before.
    s.hook = nullptr;
    return 0;
}

// Naming the procedure type at the call makes the compiler check the routine against the signature
// callers will use, before the cast to ProcAddress erases it.
template <class Routine>
ProcAddress proc(Routine routine) {
    return reinterpret_cast<ProcAddress>(routine);
}

}  // namespace

// The result is in network byte order, ready for SocketAddress; null and unreadable text both give
// kInaddrNone.
uint32_t inetAddress(const char* text) {
    if (text == nullptr) return kInaddrNone;
    in_addr parsed{};
    // inet_aton reads the same forms as the library: a.b.c.d, a.b.c, a.b, a,
    // each part decimal, octal or hexadecimal.
    if (::inet_aton(text, &parsed) == 0) return kInaddrNone;
    return parsed.s_addr;
}

// Sockets bound to any address follow the change, since their machine is worked out at each use.
// An empty list brings back the default 10.0.0.1.
void virtualNetworkSetAddresses(const std::vector<uint32_t>& addresses) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.addresses = addresses;
}

// Setting a name again replaces its address. The name is stored in lower case because
// wsGetHostByName looks it up that way.
void virtualNetworkSetHostName(std::string_view name, uint32_t address) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.names[lower] = address;
}

// Also drops the start-up count, so wsStartup has to be called again before sockets can be used.
// The loss sequence starts over, which makes a test under that fault repeatable.
void virtualNetworkReset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (auto& [handle, record] : s.sockets) closeRecord(record);
    s.sockets.clear();
    s.addresses.clear();
    s.names.clear();
    s.startups = 0;
    s.hook = nullptr;
    s.nextEphemeral = kFirstEphemeralPort;
    s.lossState = 0x2906;
    s.heldDatagram.clear();
    // Receivers still waiting wake up and fail, since their sockets are gone.
    s.arrived.notify_all();
}

uint32_t socketsStartupCount() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.startups;
}

void registerSocketExports() {
    // The unsupported calls are listed too, so each has an entry point and fails only when it is
    // called.
    const LibraryExport exports[] = {
        {"accept", proc<AcceptProc>(wsAccept)},
        {"bind", proc<BindProc>(wsBind)},
        {"closesocket", proc<CloseSocketProc>(wsCloseSocket)},
        {"connect", proc<ConnectProc>(wsConnect)},
        {"getpeername", proc<GetPeerNameProc>(wsGetPeerName)},
        {"getsockname", proc<GetSockNameProc>(wsGetSockName)},
        {"getsockopt", proc<GetSockOptProc>(wsGetSockOpt)},
        {"htonl", proc<HtonlProc>(wsHtonl)},
        {"htons", proc<HtonsProc>(wsHtons)},
        {"inet_addr", proc<InetAddrProc>(wsInetAddr)},
        {"inet_ntoa", proc<InetNtoaProc>(wsInetNtoa)},
        {"ioctlsocket", proc<IoctlSocketProc>(wsIoctlSocket)},
        {"listen", proc<ListenProc>(wsListen)},
        {"ntohl", proc<NtohlProc>(wsNtohl)},
        {"ntohs", proc<NtohsProc>(wsNtohs)},
        {"recv", proc<RecvProc>(wsRecv)},
        {"recvfrom", proc<RecvFromProc>(wsRecvFrom)},
        {"select", proc<SelectProc>(wsSelect)},
        {"send", proc<SendProc>(wsSend)},
        {"sendto", proc<SendToProc>(wsSendTo)},
        {"setsockopt", proc<SetSockOptProc>(wsSetSockOpt)},
        {"shutdown", proc<ShutdownProc>(wsShutdown)},
        {"socket", proc<SocketProc>(wsSocket)},
        {"gethostbyaddr", proc<GetHostByAddrProc>(wsGetHostByAddr)},
        {"gethostbyname", proc<GetHostByNameProc>(wsGetHostByName)},
        {"gethostname", proc<GetHostNameProc>(wsGetHostName)},
        {"getprotobyname", proc<GetProtoByNameProc>(wsGetProtoByName)},
        {"getprotobynumber", proc<GetProtoByNumberProc>(wsGetProtoByNumber)},
        {"getservbyname", proc<GetServByNameProc>(wsGetServByName)},
        {"getservbyport", proc<GetServByPortProc>(wsGetServByPort)},
        {"WSAAsyncGetHostByAddr", proc<WsaAsyncGetHostByAddrProc>(wsAsyncGetHostByAddr)},
        {"WSAAsyncGetHostByName", proc<WsaAsyncGetHostByNameProc>(wsAsyncGetHostByName)},
        {"WSAAsyncGetProtoByName", proc<WsaAsyncGetProtoByNameProc>(wsAsyncGetProtoByName)},
        {"WSAAsyncGetProtoByNumber", proc<WsaAsyncGetProtoByNumberProc>(wsAsyncGetProtoByNumber)},
        {"WSAAsyncGetServByName", proc<WsaAsyncGetServByNameProc>(wsAsyncGetServByName)},
        {"WSAAsyncGetServByPort", proc<WsaAsyncGetServByPortProc>(wsAsyncGetServByPort)},
        {"WSAAsyncSelect", proc<WsaAsyncSelectProc>(wsAsyncSelect)},
        {"WSACancelAsyncRequest", proc<WsaCancelAsyncRequestProc>(wsCancelAsyncRequest)},
        {"WSACancelBlockingCall", proc<WsaCancelBlockingCallProc>(wsCancelBlockingCall)},
        {"WSACleanup", proc<WsaCleanupProc>(wsCleanup)},
        {"WSAGetLastError", proc<WsaGetLastErrorProc>(wsGetLastError)},
        {"WSAIsBlocking", proc<WsaIsBlockingProc>(wsIsBlocking)},
        {"WSASetBlockingHook", proc<WsaSetBlockingHookProc>(wsSetBlockingHook)},
        {"WSAStartup", proc<WsaStartupProc>(wsStartup)},
        {"WSAUnhookBlockingHook", proc<WsaUnhookBlockingHookProc>(wsUnhookBlockingHook)},
    };
    registerLibraryExports("WSOCK32", exports);
}

}  // namespace host
