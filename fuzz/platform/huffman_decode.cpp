// Method-0 unpacking of hostile data: the first four bytes give the unpacked
// size, the rest are the packed data. Also: every input packs and unpacks
// back to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/huffman.h"
#include "platform/le_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4) {
        const uint32_t unpackedSize = loadLe32(data) % (1u << 20);
        const std::vector<uint8_t> packed(data + 4, data + size);
        std::vector<uint8_t> out(unpackedSize);
        (void)packDecodeHuffman(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), unpackedSize);
    }

    const auto length = static_cast<uint32_t>(size);
    std::vector<uint8_t> packed(3 * size + 512);  // no symbol takes more than 3 bytes
    const auto packedSize = packEncodeHuffman(data, length, packed.data(), static_cast<uint32_t>(packed.size()));
    if (!packedSize) std::abort();
    packed.resize(*packedSize);
    std::vector<uint8_t> back(size);
    if (!packDecodeHuffman(packed.data(), *packedSize, back.data(), length)) std::abort();
    if (!std::equal(back.begin(), back.end(), data)) std::abort();
    return 0;
}
