// The innermost loops of the sprite blitters: one clipped row at a time.
//
// Every row kernel exists twice with identical results: a plain per-pixel
// reference written channel by channel (blit_scalar.cpp) and the SSE2
// version the game draws with (blit_sse2.cpp), which works in four 16-bit
// lanes per pixel, two pixels to a register. The blitters of blitters.h do
// the checks and the clipping once per call and hand the rows to one of the
// two sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/colour_table.h"
#include "display/sprite_set.h"

// One clipped stored row: palette indices through a palette, or direct
// 0xAARRGGBB values (4 bytes each, possibly unaligned).
struct SourceRow {
    const uint8_t* pixels;
    const PaletteEntry* palette;  // null for direct colour
};

// What a row does with each source pixel.
enum class RowOp : uint8_t {
    Standard,      // alpha 0 leaves, 255 writes the screen pixel, between blends
    StandardRaw,   // the same, but an 8-bit pixel blends its raw colour on 4-byte targets too
    Dimmed,        // the source at half strength, blended even where opaque
    Tinted,        // the raw colour times the tint, alpha included, then blended
    Additive,      // the colour added with saturation; black sources leave the target
    AdditiveHalf,  // the same at half strength
};

// What the rows need of the screen format.
struct RowFormat {
    const ColourTable* table;  // the screen pixels of direct colours
    BlendConstants constants;  // the 2-byte pixel layout
    uint32_t tint;             // RowOp::Tinted: 0xAARRGGBB
    // Where a target pixel is read back: this many bytes from where it is
    // written. 0 for memory; a frame buffer whose write lock cannot be read
    // back is read through its read lock (the 3dfx board's).
    std::ptrdiff_t readDistance = 0;
};

// The address a target pixel is read from.
template <class T>
const T* readAddress(const T* target, std::ptrdiff_t readDistance) {
    return reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(target) + static_cast<uintptr_t>(readDistance));
}

// One target row of a stretched blit. Column i of the target rectangle
// samples at i × stepX (1/256 stored pixel) in the upper stored row and the
// one below it, mixed by the row fraction v.
struct StretchRow {
    const uint8_t* upper;  // 0xAARRGGBB values
    const uint8_t* lower;  // null where the row below lies outside the image (its weight is then 0)
    uint32_t v;            // 0 … 255
    int32_t storedWidth;
    uint64_t stepX;
    int32_t first;  // the columns drawn, first … end − 1, counted from the rectangle's left
    int32_t end;
};

// Several rows of the same length at once: each next target row starts
// targetStride pixels after the one before, each next source row
// sourceStride bytes after (0 draws one source row into every target row).
// The screen format's constants are then worked out once for all of them.
struct RowBlock {
    int32_t rows;
    std::ptrdiff_t targetStride;  // pixels
    std::ptrdiff_t sourceStride;  // bytes
};

// The same interface in both sets. A target is `count` (or end − first)
// pixels of one surface row; a source row has `count` pixels. The …Rows
// forms do exactly what their row forms do, row after row.
namespace blit_scalar {
void spriteRow16(uint16_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format);
void spriteRow32(uint32_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format);
void spriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format);
void spriteRows32(uint32_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format);
// Alpha 1 … 254: the colour blended into every pixel.
void fillBlendRow16(uint16_t* target, int32_t count, uint32_t colour, const RowFormat& format);
void fillBlendRow32(uint32_t* target, int32_t count, uint32_t colour);
void fillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format);
void fillBlendRows32(uint32_t* target, int32_t count, RowBlock block, uint32_t colour);
void stretchRow16(uint16_t* target, const StretchRow& row, const RowFormat& format);
void stretchRow32(uint32_t* target, const StretchRow& row);
}  // namespace blit_scalar

namespace blit_sse2 {
void spriteRow16(uint16_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format);
void spriteRow32(uint32_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format);
void spriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format);
void spriteRows32(uint32_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format);
// Alpha 1 … 254: the colour blended into every pixel.
void fillBlendRow16(uint16_t* target, int32_t count, uint32_t colour, const RowFormat& format);
void fillBlendRow32(uint32_t* target, int32_t count, uint32_t colour);
void fillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format);
void fillBlendRows32(uint32_t* target, int32_t count, RowBlock block, uint32_t colour);
void stretchRow16(uint16_t* target, const StretchRow& row, const RowFormat& format);
void stretchRow32(uint32_t* target, const StretchRow& row);
}  // namespace blit_sse2

// The same 2-byte rows sixteen pixels a step in AVX2, on processors that
// have it (usable), with exactly the pixels of the sets above. The common
// layouts (5-6-5, 5-5-5) are drawn here; any other goes to the SSE2 set.
namespace blit_avx2 {
bool usable();
void spriteRow16(uint16_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format);
void spriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format);
void fillBlendRow16(uint16_t* target, int32_t count, uint32_t colour, const RowFormat& format);
void fillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format);
}  // namespace blit_avx2

// The same 2-byte rows thirty-two pixels a step in AVX-512 (with the byte
// permutes), on processors that have it (usable), with exactly the pixels
// of the sets above. The common layouts are drawn here, each row's last
// pixels by masked loads and stores; any other layout, and palette blits
// of few pixels, go to the AVX2 set. A palette source is read whole (its
// 256 entries).
namespace blit_avx512 {
bool usable();
void spriteRow16(uint16_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format);
void spriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format);
void fillBlendRow16(uint16_t* target, int32_t count, uint32_t colour, const RowFormat& format);
void fillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format);
}  // namespace blit_avx512

// What the SSE2 set finds in a row format's 2-byte constants (kept from
// one call to the next): which layout they describe, and whether the colour
// table is the plain one of that layout, so that a direct colour's screen
// pixel is its channels' top bits in place.
enum class Layout16Kind : uint8_t { Any, Fixed565, Fixed555 };
struct Layout16Facts {
    Layout16Kind kind;
    bool plain;
};
namespace blit_sse2 {
Layout16Facts layout16Facts(const RowFormat& format);
}  // namespace blit_sse2

// The same 4-byte rows sixteen pixels a step in AVX-512 (F, BW, DQ, VL and
// VBMI), on processors that have it (usable), with exactly the pixels of
// the sets above; every row's last pixels included (masked steps). A
// palette source is read whole (its 256 entries).
namespace blit_wide32 {
bool usable();
void spriteRow32(uint32_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format);
void spriteRows32(uint32_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format);
void fillBlendRow32(uint32_t* target, int32_t count, uint32_t colour);
void fillBlendRows32(uint32_t* target, int32_t count, RowBlock block, uint32_t colour);
}  // namespace blit_wide32

// An opaque fill needs no blending: one store of the same pixel per
// position, shared by both sets.
void fillOpaqueRow16(uint16_t* target, int32_t count, uint16_t pixel);
void fillOpaqueRow32(uint32_t* target, int32_t count, uint32_t pixel);
