/*
 * Turns brightness and contrast into three per-channel look-up tables of screen bits, and derives
 * the lane constants for blending on 2-byte formats. Both take the pixel format from DisplayState,
 * so it must be filled in before either is called. Levels set while no table exists are only
 * stored.
 */
#include "display/colour_table.h"

constinit BlendConstants blendConstants{};
constinit PlainColourTable plainColourTable{};

namespace {

// 1 << n, or 0 where n leaves the 16-bit lane (or is negative).
uint16_t lanePower(int32_t n) { return n >= 0 && n < 16 ? static_cast<uint16_t>(1u << n) : 0; }

// The mask sits at the top of a 12-bit field: 5 bits give 0x1F << 7 = 0xF80, 6 bits give 0x3F << 6
// = 0xFC0. More than 12 bits would make the shift count wrap.
uint16_t laneMask12(uint32_t bits) {
    if (bits == 0 || bits > 12) return 0;
    return static_cast<uint16_t>(((1u << bits) - 1) << (12 - bits));
}

// One channel's entry for the clamped 8.16 value v (below 2^24).
uint32_t channelBits(uint32_t v, uint32_t bits, uint32_t shift) {
    // A 32-bit value must not be shifted by 32 or more, so such a channel contributes nothing.
    if (bits == 0 || shift >= 32) return 0;
    uint32_t top = bits >= 24 ? v << (bits - 24) : v >> (24 - bits);
    return top << shift;
}

}  // namespace

BlendConstants blendConstantsFor(const DisplayState& s) {
    const uint32_t bits[3] = {s.blueBits, s.greenBits, s.redBits};
    const uint32_t shift[3] = {s.blueShift, s.greenShift, s.redShift};
    const uint32_t mask[3] = {s.blueMask, s.greenMask, s.redMask};
    BlendConstants c{};
    for (int lane = 0; lane < 3; ++lane) {
        // Bit counts and shifts of real formats are small; the casts cannot wrap.
        const int32_t b = static_cast<int32_t>(bits[lane] & 0xFF);
        const int32_t sh = static_cast<int32_t>(shift[lane] & 0xFF);
        // Red of 5-6-5 (5 bits at shift 11) gets placement 1 << 12 and expand 1 << 0. Red with 8
        // bits at shift 16 has the exponents 20 and −8, and both become 0.
        c.placement[lane] = lanePower(b + sh - 4);
        c.mask12[lane] = laneMask12(bits[lane]);
        c.expand[lane] = lanePower(16 - sh - b);
        c.screenMask[lane] = static_cast<uint16_t>(mask[lane] & 0xFFFF);
    }
    return c;
}

void dispSetColourLevels(uint32_t contrast, int32_t brightness) {
    if (ColourTable* table = displayState.colourTable) {
        const DisplayState& s = displayState;
        for (int32_t i = 0; i < 256; ++i) {
            // Channel value 64 is the pivot that contrast leaves alone. Contrast 0x10000 with
            // brightness 0 gives v = i << 16; contrast 0x20000 takes 32 to 0 and clamps 200 to
            // 0xFF0000.
            int64_t wide = int64_t{i - 64} * contrast + 0x400000 + brightness;
            uint32_t v = wide < 0 ? 0 : wide >= 0x1000000 ? 0xFF0000u : static_cast<uint32_t>(wide);
            table->blue[i] = channelBits(v, s.blueBits, s.blueShift);
            table->green[i] = channelBits(v, s.greenBits, s.greenShift);
            table->red[i] = channelBits(v, s.redBits, s.redShift);
        }
        // Whether each entry is the value's top bits in place: (i >> (8 − bits)) << shift.
        const auto plain = [](const uint32_t (&entries)[256], uint32_t bits, uint32_t shift) {
            if (bits == 0 || bits > 8 || shift > 24) return false;
            for (uint32_t i = 0; i < 256; ++i) {
                if (entries[i] != (i >> (8 - bits)) << shift) return false;
            }
            return true;
        };
        const bool isPlain = plain(table->blue, s.blueBits, s.blueShift) &&
                             plain(table->green, s.greenBits, s.greenShift) &&
                             plain(table->red, s.redBits, s.redShift);
        // A table that is not plain clears the record, so a pointer and masks from earlier levels
        // cannot linger.
        plainColourTable = isPlain ? PlainColourTable{table, s.redMask, s.greenMask, s.blueMask} : PlainColourTable{};
    }
    displayState.contrast = contrast;
    displayState.brightness = brightness;
}
