// The make-up of a screen pixel from 8-bit channels after brightness and
// contrast, and the per-format constants of the software blending on 2-byte
// screens.
#pragma once

#include <cstdint>

#include "display/display_state.h"

// Entry i of a channel's table is that channel's bits in a screen pixel for
// the channel value i. The screen pixel of an opaque (R, G, B) is
// blue[B] + green[G] + red[R]; the three never overlap.
struct ColourTable {
    uint32_t blue[256];
    uint32_t green[256];
    uint32_t red[256];
};
static_assert(sizeof(ColourTable) == 3 * 256 * 4);

// Four vectors of four 16-bit lanes: blue, green, red and a fourth lane that
// is always 0. Meaningful only for 2-byte pixel formats.
struct BlendConstants {
    uint16_t placement[4];   // 1 << (bits + shift − 4)
    uint16_t mask12[4];      // ((1 << bits) − 1) << (12 − bits)
    uint16_t expand[4];      // 1 << (16 − shift − bits)
    uint16_t screenMask[4];  // low 16 bits of the channel mask
};

extern BlendConstants blendConstants;

// The constants of the pixel format in DisplayState. A lane whose formula
// has no meaning for the format (a 4-byte screen's shifts) is 0.
BlendConstants blendConstantsFor(const DisplayState& state);

// Rebuilds the colour table (when there is one yet) for the pixel format in
// DisplayState and stores both values there. v = (i − 64) × contrast +
// 0x400000 + brightness is an 8.16 channel value clamped to 0 … 0xFF0000;
// it is formed in 64 bits, so extreme levels saturate instead of wrapping.
void dispSetColourLevels(uint32_t contrast, int32_t brightness);

// Set by dispSetColourLevels: the table it built when every entry of it is
// just the channel value's top bits at the channel's place (levels that
// change nothing), with the channel masks it was built for; table null
// otherwise. The blitters then form direct colours' screen pixels from the
// colour's own bits, without the three look-ups.
struct PlainColourTable {
    const ColourTable* table = nullptr;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
};
extern PlainColourTable plainColourTable;

// The screen pixel of an opaque 0x..RRGGBB through a colour table.
inline uint32_t colourToScreen(const ColourTable& table, uint32_t colour) {
    return table.red[(colour >> 16) & 0xFF] + table.green[(colour >> 8) & 0xFF] + table.blue[colour & 0xFF];
}
