// The reference row kernels: one pixel and one channel at a time, written
// straight from the blending rules, with the weights read from their
// tables. The SSE2 kernels must give exactly these pixels.
#include <algorithm>
#include <bit>
#include <cstring>

#include "display/blend_weights.h"
#include "display/blit_rows.h"

namespace blit_scalar {
namespace {

// Channel numbers of the three colour channels: blue 0, green 1, red 2.
constexpr int kBlue = 0, kRed = 2;

// A 2-byte pixel's channel, from the blend constants: its mask, the position
// of its lowest bit and its width. A channel the constants cannot place (no
// mask, or a width beyond 12 bits) is 0 bits wide and stays 0.
struct Channel16 {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t bits = 0;
};

struct Format16 {
    Channel16 channel[3];
};

Format16 format16(const BlendConstants& k) {
    Format16 f;
    for (int c = kBlue; c <= kRed; ++c) {
        const uint32_t mask = k.screenMask[c];
        if (mask == 0 || k.mask12[c] == 0 || k.placement[c] == 0 || k.expand[c] == 0) continue;
        const uint32_t shift = static_cast<uint32_t>(std::countr_zero(mask));
        const uint32_t bits = 32u - static_cast<uint32_t>(std::countl_zero(mask)) - shift;
        if (bits > 12) continue;
        f.channel[c] = Channel16{mask, shift, bits};
    }
    return f;
}

uint32_t byteOf(uint32_t value, int n) { return (value >> (8 * n)) & 0xFF; }

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One channel of the blend by alpha a: the source and the target as 14-bit
// values, each weighted, the high halves of the products summed: a 12-bit
// result (up to 4111).
uint32_t mix12(uint32_t source14, uint32_t target14, uint32_t a) {
    return ((source14 * AlphaWeights.weight[a][0]) >> 16) + ((target14 * AlphaWeights.complement[a][0]) >> 16);
}

// sourceShift is 2 for the full source, 3 for the dimmed one. The fourth
// byte of a blended pixel is 0.
uint32_t blend32(uint32_t target, uint32_t colour, uint32_t a, uint32_t sourceShift) {
    uint32_t out = 0;
    for (int c = kBlue; c <= kRed; ++c) {
        const uint32_t s = (byteOf(colour, c) * 257) >> sourceShift;
        const uint32_t d = (byteOf(target, c) * 257) >> 2;
        out |= std::min(255u, mix12(s, d, a) >> 4) << (8 * c);
    }
    return out;
}

// A target channel left-aligned in 16 bits.
uint32_t target16(uint16_t target, const Channel16& ch) {
    return ch.bits == 0 ? 0 : ((target & ch.mask) >> ch.shift) << (16 - ch.bits);
}

uint16_t blend16(uint16_t target, uint32_t colour, uint32_t a, uint32_t sourceShift, const Format16& f) {
    uint32_t out = 0;
    for (int c = kBlue; c <= kRed; ++c) {
        const Channel16& ch = f.channel[c];
        if (ch.bits == 0) continue;
        const uint32_t s = (byteOf(colour, c) * 257) >> sourceShift;
        const uint32_t d = target16(target, ch) >> 2;
        out |= (std::min(mix12(s, d, a), 4095u) >> (12 - ch.bits)) << ch.shift;
    }
    return static_cast<uint16_t>(out);
}

// The saturated sum per byte, all four bytes; half adds (s × 257) >> 1.
uint32_t add32(uint32_t target, uint32_t colour, bool half) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t s = byteOf(colour, c) * 257;
        const uint32_t sum = byteOf(target, c) * 257 + (half ? s >> 1 : s);
        out |= (std::min(65535u, sum) >> 8) << (8 * c);
    }
    return out;
}

uint16_t add16(uint16_t target, uint32_t colour, bool half, const Format16& f) {
    uint32_t out = 0;
    for (int c = kBlue; c <= kRed; ++c) {
        const Channel16& ch = f.channel[c];
        if (ch.bits == 0) continue;
        const uint32_t s = byteOf(colour, c) * 257;
        const uint32_t sum = target16(target, ch) + (half ? s >> 1 : s);
        out |= (std::min(65535u, sum) >> (16 - ch.bits)) << ch.shift;
    }
    return static_cast<uint16_t>(out);
}

// Every channel, alpha included, times the tint's channel, over 256.
uint32_t tinted(uint32_t colour, uint32_t tint) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) out |= ((byteOf(colour, c) * byteOf(tint, c)) >> 8) << (8 * c);
    return out;
}

// One source pixel as the rules see it.
struct Pixel {
    uint32_t alpha;
    uint32_t colour;  // what blends or adds
    uint32_t screen;  // what an opaque pixel writes
};

// An 8-bit pixel blends its raw colour, except on 4-byte targets where it
// brings its prepared screen colour (with the colour's alpha), unless the
// operation asks for the raw one. It writes its prepared value when opaque.
template <bool Wide>
Pixel indexedPixel(const PaletteEntry& entry, RowOp op) {
    const bool prepared = Wide && op != RowOp::StandardRaw && op != RowOp::Tinted;
    const uint32_t alpha = entry.colour >> 24;
    const uint32_t colour = prepared ? (entry.prepared & 0x00FFFFFFu) | (alpha << 24) : entry.colour;
    return {alpha, colour, Wide ? entry.prepared : entry.prepared & 0xFFFFu};
}

// A direct colour writes its screen pixel through the colour table when
// opaque; a 4-byte one gets the fourth byte 0xFF.
template <bool Wide>
Pixel directPixel(uint32_t colour, const ColourTable& table) {
    const uint32_t screen = colourToScreen(table, colour);
    return {colour >> 24, colour, Wide ? screen | 0xFF000000u : screen & 0xFFFFu};
}

template <bool Wide>
uint32_t applyOp(uint32_t target, const Pixel& p, RowOp op, const RowFormat& format, const Format16& f) {
    switch (op) {
        case RowOp::Standard:
        case RowOp::StandardRaw:
            if (p.alpha == 0) return target;
            if (p.alpha == 255) return p.screen;
            return Wide ? blend32(target, p.colour, p.alpha, 2)
                        : blend16(static_cast<uint16_t>(target), p.colour, p.alpha, 2, f);
        case RowOp::Dimmed:
            if (p.alpha == 0) return target;
            return Wide ? blend32(target, p.colour, p.alpha, 3)
                        : blend16(static_cast<uint16_t>(target), p.colour, p.alpha, 3, f);
        case RowOp::Tinted: {
            // (255 × 255) >> 8 is 254: a tinted pixel is never opaque.
            const uint32_t c = tinted(p.colour, format.tint);
            const uint32_t a = c >> 24;
            if (a == 0) return target;
            return Wide ? blend32(target, c, a, 2) : blend16(static_cast<uint16_t>(target), c, a, 2, f);
        }
        case RowOp::Additive:
        case RowOp::AdditiveHalf: {
            if ((p.colour & 0x00FFFFFFu) == 0) return target;
            const bool half = op == RowOp::AdditiveHalf;
            return Wide ? add32(target, p.colour, half) : add16(static_cast<uint16_t>(target), p.colour, half, f);
        }
    }
    return target;
}

template <bool Wide, class T>
void spriteRow(T* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format) {
    const Format16 f = format16(format.constants);
    for (int32_t i = 0; i < count; ++i) {
        const Pixel p = source.palette != nullptr
                            ? indexedPixel<Wide>(source.palette[source.pixels[i]], op)
                            : directPixel<Wide>(load32(source.pixels + 4 * i), *format.table);
        const T current = *readAddress(target + i, format.readDistance);
        target[i] = static_cast<T>(applyOp<Wide>(current, p, op, format, f));
    }
}

// One byte of a bilinear sample: the four neighbours as 14-bit values,
// mixed along the row by u and down by v.
uint32_t lerpByte(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t u, uint32_t v) {
    const auto wide = [](uint32_t c) { return (c * 257) >> 2; };
    const uint32_t lu = LerpWeights.weight[u][0], lbu = LerpWeights.complement[u][0];
    const uint32_t lv = LerpWeights.weight[v][0], lbv = LerpWeights.complement[v][0];
    const uint32_t top = ((wide(p00) * lbu) >> 16) + ((wide(p01) * lu) >> 16);
    const uint32_t bottom = ((wide(p10) * lbu) >> 16) + ((wide(p11) * lu) >> 16);
    const uint32_t out = ((top * lbv) >> 16) + ((bottom * lv) >> 16);
    return std::min(255u, out >> 2);
}

// The four bytes (blue, green, red, alpha) of target column i. A neighbour
// outside the stored rectangle has weight 0 and is not read.
uint32_t stretchSample(const StretchRow& row, int32_t i) {
    const uint64_t fx = uint64_t(uint32_t(i)) * row.stepX;
    const uint64_t sx = fx >> 8;
    const uint32_t u = static_cast<uint32_t>(fx & 255);
    const bool right = sx + 1 < uint64_t(uint32_t(row.storedWidth));
    const uint32_t p00 = load32(row.upper + 4 * sx);
    const uint32_t p01 = right ? load32(row.upper + 4 * (sx + 1)) : 0;
    const uint32_t p10 = row.lower != nullptr ? load32(row.lower + 4 * sx) : 0;
    const uint32_t p11 = row.lower != nullptr && right ? load32(row.lower + 4 * (sx + 1)) : 0;
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        out |= lerpByte(byteOf(p00, c), byteOf(p01, c), byteOf(p10, c), byteOf(p11, c), u, row.v) << (8 * c);
    }
    return out;
}

}  // namespace

void spriteRow16(uint16_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format) {
    spriteRow<false>(target, source, count, op, format);
}

void spriteRow32(uint32_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format) {
    spriteRow<true>(target, source, count, op, format);
}

void spriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format) {
    for (int32_t r = 0; r < block.rows; ++r) {
        spriteRow16(target + r * block.targetStride, {source.pixels + r * block.sourceStride, source.palette}, count,
                    op, format);
    }
}

void spriteRows32(uint32_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format) {
    for (int32_t r = 0; r < block.rows; ++r) {
        spriteRow32(target + r * block.targetStride, {source.pixels + r * block.sourceStride, source.palette}, count,
                    op, format);
    }
}

void fillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format) {
    for (int32_t r = 0; r < block.rows; ++r) fillBlendRow16(target + r * block.targetStride, count, colour, format);
}

void fillBlendRows32(uint32_t* target, int32_t count, RowBlock block, uint32_t colour) {
    for (int32_t r = 0; r < block.rows; ++r) fillBlendRow32(target + r * block.targetStride, count, colour);
}

void fillBlendRow16(uint16_t* target, int32_t count, uint32_t colour, const RowFormat& format) {
    const Format16 f = format16(format.constants);
    for (int32_t i = 0; i < count; ++i) {
        target[i] = blend16(*readAddress(target + i, format.readDistance), colour, colour >> 24, 2, f);
    }
}

void fillBlendRow32(uint32_t* target, int32_t count, uint32_t colour) {
    for (int32_t i = 0; i < count; ++i) target[i] = blend32(target[i], colour, colour >> 24, 2);
}

void stretchRow16(uint16_t* target, const StretchRow& row, const RowFormat& format) {
    // Each channel's top bits, placed; no colour table. (value << 4) >>
    // (12 − bits) is value >> (8 − bits) for the channel widths of 2-byte
    // screens.
    const Format16 f = format16(format.constants);
    for (int32_t i = row.first; i < row.end; ++i) {
        const uint32_t sample = stretchSample(row, i);
        uint32_t out = 0;
        for (int c = kBlue; c <= kRed; ++c) {
            const Channel16& ch = f.channel[c];
            if (ch.bits != 0) out |= ((byteOf(sample, c) << 4) >> (12 - ch.bits)) << ch.shift;
        }
        target[i - row.first] = static_cast<uint16_t>(out);
    }
}

void stretchRow32(uint32_t* target, const StretchRow& row) {
    for (int32_t i = row.first; i < row.end; ++i) target[i - row.first] = stretchSample(row, i);
}

}  // namespace blit_scalar

void fillOpaqueRow16(uint16_t* target, int32_t count, uint16_t pixel) { std::fill_n(target, count, pixel); }

void fillOpaqueRow32(uint32_t* target, int32_t count, uint32_t pixel) { std::fill_n(target, count, pixel); }
