// Method-2 unpacking of hostile data. The first byte chooses the form:
// even, the rest is [unpacked size (4 bytes)][packed data]; odd, the rest
// describes a small map that is packed by our own packer and then damaged
// at the places the input names, so the checks behind a valid method-0
// stream are reached too.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "platform/pack_methods.h"

namespace {

void unpack(const std::vector<uint8_t>& packed, uint32_t unpackedSize) {
    std::vector<uint8_t> out(unpackedSize);
    (void)packDecodeMapCells(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), unpackedSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    if ((data[0] & 1) == 0) {
        unpack(std::vector<uint8_t>(data + 5, data + size), loadLe32(data + 1) % (1u << 20));
        return 0;
    }

    // [width][height][size change][damage count] then the cell bytes and the
    // damage places (offset low, offset high, xor).
    const uint32_t width = data[1] % 9;
    const uint32_t height = data[2] % 9;
    std::vector<uint8_t> map(mapRecordSize(width, height));
    for (size_t i = 0; i < map.size(); ++i) map[i] = data[5 + i % (size - 5)];
    storeLe32(map.data() + kMapWidth, width);
    storeLe32(map.data() + kMapHeight, height);
    std::vector<uint8_t> packed(3 * map.size() + 1024);
    const auto packedSize = packEncodeMapCells(map.data(), static_cast<uint32_t>(map.size()), packed.data(),
                                               static_cast<uint32_t>(packed.size()));
    if (!packedSize) std::abort();
    packed.resize(*packedSize);
    const size_t damages = data[4] % 4;
    for (size_t d = 0; d < damages && 5 + 3 * d + 2 < size; ++d) {
        const size_t at = (data[5 + 3 * d] | (data[6 + 3 * d] << 8)) % packed.size();
        packed[at] ^= data[7 + 3 * d];
    }
    const int32_t change = static_cast<int8_t>(data[3]);
    unpack(packed, static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(map.size()) + change)));
    return 0;
}
