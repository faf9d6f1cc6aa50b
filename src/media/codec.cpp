#include "media/codec.h"

namespace {

// Bytes past the end of the stream read as zero, so a damaged or cut block
// still decodes to 256 coefficients without leaving the data.
uint32_t byteAt(std::span<const uint8_t> stream, size_t at) { return at < stream.size() ? stream[at] : 0u; }

int16_t signExtend(uint32_t value, uint32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int16_t>(static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign));
}

}  // namespace

void codecFillTables(CodecTables& tables, std::span<const int32_t, kCodecSineEntries> sineTable) {
    auto cosine = [&](uint32_t angle) { return sineTable[(angle & 0xFFFF) + 32768]; };
    for (uint32_t k = 0; k < kCodecBlockSamples; ++k) {
        for (uint32_t n = 0; n < kCodecBlockSamples; ++n) {
            tables.forward[k][n] =
                k == 0 ? int16_t{0x0b50} : static_cast<int16_t>(cosine(64 * k * (2 * n + 1)) >> 16);
        }
    }
    for (uint32_t j = 0; j < kCodecBlockSamples; ++j) {
        for (uint32_t m = 0; m < kCodecBlockSamples; ++m) {
            tables.inverse[j][m] =
                m == 0 ? int16_t{0x2d41} : static_cast<int16_t>(cosine(64 * m * (2 * j + 1)) >> 14);
        }
    }
}

uint32_t codecUnpack(std::span<const uint8_t> stream, CodecCoefficients coefficients) {
    // A 32-bit buffer refilled by whole bytes after each code, so that 25 to
    // 32 bits are ready before the next one (the longest code has 15).
    uint32_t bits = byteAt(stream, 0) | byteAt(stream, 1) << 8 | byteAt(stream, 2) << 16 | byteAt(stream, 3) << 24;
    uint32_t available = 32;
    size_t next = 4;
    uint32_t consumed = 0;
    for (int16_t& coefficient : coefficients) {
        uint32_t used;
        if ((bits & 1) == 0) {
            coefficient = 0;
            used = 1;
        } else if ((bits & 2) == 0) {
            coefficient = signExtend((bits >> 2) & 0x7, 3);
            used = 5;
        } else if ((bits & 4) == 0) {
            coefficient = signExtend((bits >> 3) & 0x3F, 6);
            used = 9;
        } else {
            coefficient = signExtend((bits >> 3) & 0xFFF, 12);
            used = 15;
        }
        bits >>= used;
        available -= used;
        consumed += used;
        const uint32_t refill = available <= 8 ? 3 : available <= 16 ? 2 : available <= 24 ? 1 : 0;
        for (uint32_t i = 0; i < refill; ++i) {
            bits |= byteAt(stream, next++) << available;
            available += 8;
        }
    }
    return 4 * ((consumed + 31) / 32);
}

uint32_t codecPack(std::span<uint8_t, kCodecMaxBlockBytes> output, CodecConstCoefficients coefficients) {
    uint64_t pending = 0;  // codes not yet written, least significant bit first
    uint32_t pendingBits = 0;
    uint32_t written = 0;
    for (const int16_t v : coefficients) {
        uint32_t code;
        uint32_t length;
        if (v >= -1 && v <= 1) {
            // -1 and 1 are given up for the one-bit code: the commonest
            // coefficients cost a bit instead of five.
            code = 0;
            length = 1;
        } else if (v >= -4 && v <= 3) {
            code = 0x1 | (static_cast<uint32_t>(v) & 0x7) << 2;
            length = 5;
        } else if (v >= -32 && v <= 31) {
            code = 0x3 | (static_cast<uint32_t>(v) & 0x3F) << 3;
            length = 9;
        } else {
            const int32_t clamped = v < -2048 ? -2048 : v > 2047 ? 2047 : v;
            code = 0x7 | (static_cast<uint32_t>(clamped) & 0xFFF) << 3;
            length = 15;
        }
        pending |= uint64_t{code} << pendingBits;
        pendingBits += length;
        while (pendingBits >= 8) {
            output[written++] = static_cast<uint8_t>(pending);
            pending >>= 8;
            pendingBits -= 8;
        }
    }
    if (pendingBits != 0) output[written++] = static_cast<uint8_t>(pending);
    // The padding up to the whole word is written too, as zero, so a block
    // never carries whatever the output held before.
    const uint32_t length = (written + 3) & ~3u;
    while (written < length) output[written++] = 0;
    return length;
}
