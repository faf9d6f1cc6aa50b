// Method-1 unpacking of hostile data: the first four bytes give the unpacked
// size, the rest are the packed data.
#include <cstdint>
#include <vector>

#include "platform/le_bytes.h"
#include "platform/pack_methods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t unpackedSize = loadLe32(data) % (1u << 20);
    const std::vector<uint8_t> packed(data + 4, data + size);
    std::vector<uint8_t> out(unpackedSize);
    (void)packDecodeStored(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), unpackedSize);
    return 0;
}
