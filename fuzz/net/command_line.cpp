// The command line with any content: parsed into the switch list as the
// start parses it, every switch looked up by its whole name and by prefix,
// and the network transport opened on the address of the IP switch
// (a dotted address, a host name the virtual network knows, or anything
// else). The list must stay inside its 256 bytes and end with an empty
// entry; an open socket must be bound to an address of this machine or to
// any address, and close again.
#include <cstdint>
#include <cstring>
#include <string>

#include "host/libraries.h"
#include "host/sockets.h"
#include "net/udp_transport.h"
#include "platform/libraries.h"
#include "platform/memory.h"
#include "platform/options.h"
#include "platform/services.h"

namespace {

uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
           static_cast<uint32_t>(d) << 24;
}

bool start() {
    host::virtualNetworkReset();
    host::virtualNetworkSetAddresses({ip(10, 0, 0, 1), ip(10, 0, 0, 2)});
    host::virtualNetworkSetHostName("beta", ip(10, 0, 0, 2));
    memInit();
    return libInit().has_value();
}

// The list: entries ended by zero bytes, an empty one last, inside the list.
void checkList() {
    uint32_t at = 0;
    while (at < kOptionListSize && OptionList[at] != 0) {
        while (at < kOptionListSize && OptionList[at] != 0) ++at;
        ++at;
    }
    if (at >= kOptionListSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = start();
    if (!started) __builtin_trap();
    if (size > 4096) return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);  // cut at its first zero byte
    optParseLine(line.c_str());
    checkList();
    for (const char* name : {"SOUND", "GLIDE", "GLIDE-NOT", "NOINTRO", "NAME=", "IP="}) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(name));
        const bool prefix = name[length - 1] == '=';
        const char* found = optFind(name, prefix ? length : length + 1);
        if (found != nullptr && (found < OptionList || found >= OptionList + kOptionListSize)) __builtin_trap();
    }
    if (netUdpInit() && netUdpStarted()) {
        if (netServices.netOpen(929)) netServices.netClose();
    }
    netUdpShutdown();
    return 0;
}
