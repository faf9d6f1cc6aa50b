// The datagram back end of NetServices: UDP over IPv4 through the WinSock 1.1
// library "WSOCK32", loaded by name with every one of its 45 functions.
//
// netUdpInit installs the eight routines below into netServices and makes
// the provider list hold the one provider "WinSock32 1.1 - UDP". When the
// library, any function of it or its start is missing, nothing is installed:
// the no-network routines stay and the rest of the game sees no network.
// Both start and stop are called by the entry routine.
//
// netReceive and netSend run on the timer thread (the packet receive task)
// as well as on the main thread; the socket handle is exchanged atomically
// by netUdpClose, so a racing receive or send sees the old handle or none.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"
#include "platform/services.h"

// A socket call failed; error line 0 holds the system's error number.
inline constexpr ErrorNumber kErrSocketCall = 0x2a;

inline constexpr char16_t kUdpProviderName[] = u"WinSock32 1.1 - UDP";

// Always succeeds.
Result<> netUdpInit();
// Cleans the library up when netUdpInit started it.
void netUdpShutdown();
// Whether netUdpInit started the library.
bool netUdpStarted();

Result<> netUdpSelectProvider(uint32_t provider);
void netUdpReleaseProvider();
// Opens the non-blocking broadcast socket on the port, bound to the address
// of the switch IP="..." or to any address.
Result<> netUdpOpen(uint16_t port);
void netUdpClose();
std::optional<uint32_t> netUdpReceive(void* buffer, uint32_t size, NetAddress* sender);
Result<> netUdpSend(const void* buffer, uint32_t size, const NetAddress& destination);
// An empty text gives the broadcast address; the port is the open socket's.
bool netUdpAddrFromText(const char16_t* host, NetAddress* out);
// The dotted address into out, which holds 256 units (0x200 bytes).
void netUdpAddrToText(const NetAddress& address, char16_t* out);
