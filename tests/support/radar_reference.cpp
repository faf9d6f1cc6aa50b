/*
 * Works out the colour the radar shows at a single screen pixel. colourAt has pointAt turn the
 * pixel into a lattice point, reads the four texels round it and blends them by the point's
 * fraction; pack then fits the result to the channel widths and shifts in displayState. Nothing is
 * carried from one pixel to the next.
 */
#include "support/radar_reference.h"

#include "display/display_state.h"
#include "engine3d/sine_table.h"

namespace plain {

namespace {

// Keeps the low 32 bits, so a value past the range comes round at the other end: 2^31 becomes
// -2^31.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

LatticePoint pointAt(const RadarWindow& r, int32_t x, int32_t y) {
    const int64_t dx = int64_t{x} - (r.x0 + (r.width >> 1));
    const int64_t dy = int64_t{r.y0 + (r.height >> 1)} - y;
    const int64_t c = angCos(r.angle), s = angSin(r.angle);
    const int64_t wx = (r.zoom * (dx * c - dy * s)) >> 28;
    const int64_t wy = (r.zoom * (dx * s + dy * c)) >> 28;
    // Multiplying by these and shifting down 32 bits stands in for a division. The reciprocals are
    // cut off, so a wy of -1999 gives a row of 4095, just short of the 4096 that make a whole
    // cell.
    constexpr auto perColumn = static_cast<int64_t>((uint64_t{1} << 32) / 2305);
    constexpr auto perRow = static_cast<int64_t>((uint64_t{1} << 32) / 1999);
    const int64_t row = (-wy * 4096 * perRow) >> 32;
    // The lattice is slanted: each whole row takes 1152/2305, almost half a column, off the
    // column, so the row must be known first.
    const int64_t column = ((wx * 4096 - 1152 * row) * perColumn) >> 32;
    return {wrap(int64_t{r.centreX} + wrap(column)), wrap(int64_t{r.centreY} + wrap(row))};
}

namespace {

uint32_t texel(const GfxImage& image, int64_t column, int64_t row) {
    const int64_t x = column - image.xOffset, y = row - image.yOffset;
    // Outside the stored rectangle the texel is black, so the picture's rim blends towards black.
    if (x < 0 || y < 0 || x >= image.storedWidth || y >= image.storedRows) return 0;
    return image.colours[size_t(y * image.storedWidth + x)];
}

uint32_t lerp(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0;
    for (uint32_t shift : {0u, 8u, 16u}) {
        const uint32_t ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
        out |= ((ca * (256 - w) + cb * w) >> 8) << shift;
    }
    return out;
}

}  // namespace

uint32_t colourAt(const RadarWindow& r, const GfxImage& image, int32_t x, int32_t y) {
    const LatticePoint p = pointAt(r, x, y);
    // The point counts 4096ths of a cell; the shift rounds down for negative values as well. The
    // weights are the top 8 of the 12 fraction bits: 6144 is cell 1 with weight 128.
    const int64_t column = p.column >> 12, row = p.row >> 12;
    const auto fx = static_cast<uint32_t>((p.column >> 4) & 0xff), fy = static_cast<uint32_t>((p.row >> 4) & 0xff);
    return lerp(lerp(texel(image, column, row), texel(image, column + 1, row), fx),
                lerp(texel(image, column, row + 1), texel(image, column + 1, row + 1), fx), fy);
}

uint32_t pack(uint32_t colour) {
    const DisplayState& d = displayState;
    const auto channel = [](uint32_t value, uint32_t bits, uint32_t shift) -> uint32_t {
        if (bits == 0) return 0;
        // Narrow channels drop their low bits: 0xff in 5 bits at shift 11 becomes 31 << 11, or
        // 0xf800.
        return bits >= 8 ? value << (shift + bits - 8) : (value >> (8 - bits)) << shift;
    };
    return channel((colour >> 16) & 0xff, d.redBits, d.redShift) | channel((colour >> 8) & 0xff, d.greenBits, d.greenShift) |
           channel(colour & 0xff, d.blueBits, d.blueShift);
}

}  // namespace plain
