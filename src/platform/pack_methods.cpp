#include "platform/pack_methods.h"

#include <cstring>

#include "platform/le_bytes.h"
#include "platform/map_record.h"

namespace {

// The four cell words the map-cell method keeps, in their packed order.
constexpr uint8_t kKeptCellWords[4] = {kCellWaveLink, kCellGroundHeight, kCellSurfaceOffset, kCellFlags};
constexpr uint32_t kReducedCellSize = 16;
constexpr uint32_t kMapPackedPrefix = 16;

// The reduced map (header, then the four kept words of each cell) read
// straight out of the whole map, so it never has to be built in memory.
struct ReducedMapSource {
    const uint8_t* map;
    uint8_t operator[](uint32_t i) const {
        if (i < kMapFirstCell) return map[i];
        const uint32_t j = i - kMapFirstCell;
        const uint32_t k = j % kReducedCellSize;
        return map[kMapFirstCell + static_cast<size_t>(j / kReducedCellSize) * kMapCellSize + kKeptCellWords[k / 4] +
                   k % 4];
    }
};

}  // namespace

const PackEncoder packEncoders[kPackMethodCount] = {packEncodeHuffman, nullptr, packEncodeMapCells};
const PackDecoder packDecoders[kPackMethodCount] = {packDecodeHuffman, packDecodeStored, packDecodeMapCells};

Result<> packDecodeStored(const void* packed, uint32_t packedSize, void* dest, uint32_t unpackedSize) {
    if (packedSize < unpackedSize) return failWith(kErrPackDamaged);
    if (unpackedSize != 0) std::memcpy(dest, packed, unpackedSize);
    return {};
}

Result<uint32_t> packEncodeMapCells(const void* source, uint32_t length, void* dest, uint32_t capacity) {
    if (!mapRecordFits(source, length)) return failWith(kErrPackTooLarge);
    if (capacity < kMapPackedPrefix) return failWith(kErrPackFull);
    const auto* map = static_cast<const uint8_t*>(source);
    // Fits 32 bits: the whole map, eight times larger, fits `length`.
    const uint32_t reducedSize =
        kMapFirstCell + loadLe32(map + kMapWidth) * loadLe32(map + kMapHeight) * kReducedCellSize;
    auto* out = static_cast<uint8_t*>(dest);
    const auto packedSize = huffman::encode(ReducedMapSource{map}, reducedSize,
                                            out + kMapPackedPrefix, capacity - kMapPackedPrefix);
    if (!packedSize) return failWith(packedSize.error());
    storeLe32(out, reducedSize);
    std::memset(out + 4, 0, kMapPackedPrefix - 4);
    return *packedSize + kMapPackedPrefix;
}

Result<> packDecodeMapCells(const void* packed, uint32_t packedSize, void* dest, uint32_t unpackedSize) {
    if (packedSize < kMapPackedPrefix) return failWith(kErrPackDamaged);
    const auto* in = static_cast<const uint8_t*>(packed);
    const uint32_t reducedSize = loadLe32(in);
    if (reducedSize < kMapFirstCell || (reducedSize - kMapFirstCell) % kReducedCellSize != 0) {
        return failWith(kErrPackDamaged);
    }
    const uint32_t cells = (reducedSize - kMapFirstCell) / kReducedCellSize;
    if (kMapFirstCell + uint64_t{cells} * kMapCellSize > unpackedSize) return failWith(kErrPackTooLarge);

    // The reduced map is unpacked into the end of the destination and spread
    // out from the front: cell i's 128 bytes end at 512 + 128(i + 1), and the
    // reduced cells still to be read start at or after that, because the
    // reduced map begins at least 112 bytes per cell behind the front.
    auto* out = static_cast<uint8_t*>(dest);
    const uint32_t reducedAt = unpackedSize - reducedSize;
    if (auto unpacked = packDecodeHuffman(in + kMapPackedPrefix, packedSize - kMapPackedPrefix, out + reducedAt,
                                          reducedSize);
        !unpacked) {
        return unpacked;
    }
    const uint32_t width = loadLe32(out + reducedAt + kMapWidth);
    const uint32_t height = loadLe32(out + reducedAt + kMapHeight);
    if (mapRecordSize(width, height) > unpackedSize) return failWith(kErrPackTooLarge);
    if (uint64_t{width} * height != cells) return failWith(kErrPackDamaged);

    std::memmove(out, out + reducedAt, kMapFirstCell);
    const uint8_t* reduced = out + reducedAt + kMapFirstCell;
    uint8_t* cell = out + kMapFirstCell;
    // With no cells, a width or height of any size means nothing; with
    // cells, both are at most the cell count.
    for (uint32_t row = 0; cells != 0 && row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            uint32_t kept[4];
            for (uint32_t k = 0; k < 4; ++k) kept[k] = loadLe32(reduced + 4 * k);
            reduced += kReducedCellSize;
            std::memset(cell, 0, kMapCellSize);
            MapCell view(cell);
            for (uint32_t k = 0; k < 4; ++k) view.setWord(kKeptCellWords[k], kept[k]);
            view.setSignedWord(kCellWorldX, mapCellWorldX(row, column));
            view.setSignedWord(kCellWorldY, mapCellWorldY(row));
            cell += kMapCellSize;
        }
    }
    std::memset(cell, 0, unpackedSize - static_cast<uint32_t>(cell - out));
    return {};
}
