// The blitter families: the checks and the clipping, done once per call,
// around the row kernels of blit_rows.h. Every family is built twice, on
// the SSE2 rows (the members the game uses) and on the reference rows.
//
// Coordinates from callers are any 32-bit values; every sum with an image's
// offsets and sizes is formed in 64 bits, so nothing wraps.
#include <algorithm>
#include <cstddef>
#include <optional>

#include "display/blit_rows.h"
#include "display/blitters.h"
#include "display/colour_table.h"
#include "display/display_state.h"
#include "display/sprite_set.h"

namespace {

// One set of row functions, which the drawing templates below take as their first argument so that
// a single copy of the checks and clipping serves SSE2, AVX2, AVX-512 and reference rows alike.
// The pointer types are taken from the SSE2 functions, so a row function with another signature
// does not compile here. The order of the fields matters: the constants below fill them by
// position.
struct RowKernels {
    decltype(&blit_sse2::spriteRows16) spriteRows16;
    decltype(&blit_sse2::spriteRows32) spriteRows32;
    decltype(&blit_sse2::fillBlendRows16) fillBlendRows16;
    decltype(&blit_sse2::fillBlendRows32) fillBlendRows32;
    decltype(&blit_sse2::stretchRow16) stretchRow16;
    decltype(&blit_sse2::stretchRow32) stretchRow32;
};

// The 2-byte rows in AVX-512 where the processor has it, else in AVX2,
// else in SSE2: the choice is made once, at the first call.
void fastSpriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                      const RowFormat& format) {
    // The widest set is asked first, so a processor with both AVX-512 and AVX2 gets AVX-512. No
    // row of a set may run before its usable() has said yes, because an instruction the processor
    // lacks ends the program. The static is initialised once even when several threads make the
    // first call together.
    static const auto rows = blit_avx512::usable() ? blit_avx512::spriteRows16
                             : blit_avx2::usable() ? blit_avx2::spriteRows16
                                                   : blit_sse2::spriteRows16;
    rows(target, source, count, block, op, format);
}

void fastFillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format) {
    static const auto rows = blit_avx512::usable() ? blit_avx512::fillBlendRows16
                             : blit_avx2::usable() ? blit_avx2::fillBlendRows16
                                                   : blit_sse2::fillBlendRows16;
    rows(target, count, block, colour, format);
}

// The 4-byte rows in AVX-512 where the processor has it, else in SSE2,
// chosen once at the first call.
void fastSpriteRows32(uint32_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                      const RowFormat& format) {
    // The 4-byte rows have their own test, separate from that of blit_avx512, so the choice made
    // here does not depend on the one made for the 2-byte rows.
    static const auto rows = blit_wide32::usable() ? blit_wide32::spriteRows32 : blit_sse2::spriteRows32;
    rows(target, source, count, block, op, format);
}

// No RowFormat is passed: the 4-byte blend works from the colour alone, while the 2-byte one also
// needs the colour table and the read distance.
void fastFillBlendRows32(uint32_t* target, int32_t count, RowBlock block, uint32_t colour) {
    static const auto rows = blit_wide32::usable() ? blit_wide32::fillBlendRows32 : blit_sse2::fillBlendRows32;
    rows(target, count, block, colour);
}

// The stretch rows have no run-time choice: each set except the reference one points straight at
// the SSE2 functions.
constexpr RowKernels kFastRows{fastSpriteRows16,    fastSpriteRows32,        fastFillBlendRows16,
                               fastFillBlendRows32, blit_sse2::stretchRow16, blit_sse2::stretchRow32};
constexpr RowKernels kReferenceRows{blit_scalar::spriteRows16,    blit_scalar::spriteRows32,
                                    blit_scalar::fillBlendRows16, blit_scalar::fillBlendRows32,
                                    blit_scalar::stretchRow16,    blit_scalar::stretchRow32};

// Each instruction set's rows on their own, so that the benchmarks can
// time every set (AVX2 has 2-byte rows only; its 4-byte rows are SSE2's).
constexpr RowKernels kSse2Rows{blit_sse2::spriteRows16,    blit_sse2::spriteRows32, blit_sse2::fillBlendRows16,
                               blit_sse2::fillBlendRows32, blit_sse2::stretchRow16, blit_sse2::stretchRow32};
constexpr RowKernels kAvx2Rows{blit_avx2::spriteRows16,    blit_sse2::spriteRows32, blit_avx2::fillBlendRows16,
                               blit_sse2::fillBlendRows32, blit_sse2::stretchRow16, blit_sse2::stretchRow32};
// Mixes rows from two namespaces with separate usable() tests, so both must hold before these rows
// run; blitKernelsUsable asks for both.
constexpr RowKernels kAvx512Rows{blit_avx512::spriteRows16,    blit_wide32::spriteRows32, blit_avx512::fillBlendRows16,
                                 blit_wide32::fillBlendRows32, blit_sse2::stretchRow16,  blit_sse2::stretchRow32};

// A rectangle of target pixels, right and bottom exclusive.
struct Area {
    int64_t left, top, right, bottom;
    // True for an inverted rectangle as well as for one without width or height, since clipping
    // can push left past right.
    bool empty() const { return right <= left || bottom <= top; }
};

// First to the surface, then to the clip rectangle.
Area clipped(Area a, const Surface& surface, const ClipRect& clip) {
    // Each left or top edge can only grow and each right or bottom edge only shrink. With columns
    // 10 to 50 and a clip of 60 to 100, left becomes 60 and right stays 50, which empty() reports.
    // Callers must test empty() before they form a count or an address from the result.
    a.left = std::max<int64_t>({a.left, 0, clip.left});
    a.top = std::max<int64_t>({a.top, 0, clip.top});
    a.right = std::min<int64_t>({a.right, surface.width, clip.right});
    a.bottom = std::min<int64_t>({a.bottom, surface.height, clip.bottom});
    return a;
}

// A surface a member may draw into, once a mode exists.
bool drawable(const Surface* surface, int32_t bytesPerPixel) {
    // Drawing depends on each of these: the matching pixel size makes the cast in targetAt valid,
    // and the colour table is dereferenced by the opaque fill, so this test comes first in each
    // drawing template.
    return surface != nullptr && surface->bytesPerPixel == bytesPerPixel && surface->pixels != nullptr &&
           displayState.colourTable != nullptr;
}

template <class T>
T* targetAt(const Surface& surface, int64_t x, int64_t y) {
    // The offset counts pixels of T, not bytes, and rows lie exactly width pixels apart: in a
    // surface 640 wide, (10, 2) is pixel 1290. Nothing is checked here, so x and y must already be
    // clipped to the surface.
    return static_cast<T*>(surface.pixels) + y * surface.width + x;
}

RowFormat rowFormat(uint32_t tint = 0, std::ptrdiff_t readDistance = 0) {
    // The colour table is looked up anew for each drawing call, so a replaced table takes effect
    // at the next call. The defaults suit an operation without a tint that reads the target at its
    // own address.
    return {displayState.colourTable, blendConstants, tint, readDistance};
}

// The image an operation draws, after the checks every member makes.
struct Source {
    SpriteImage image;
    const PaletteEntry* palette;  // null for direct colour
    uint32_t bytesPerPixel;       // of the stored pixels
};

// `palette`, when given, replaces an 8-bit image's own palette.
std::optional<Source> sourceOf(const SpriteSet* set, uint32_t image, std::optional<uint32_t> palette = {}) {
    // The index is tested before the image entry is looked up. An index equal to imageCount is
    // already out of range.
    if (!spriteHasMagic(set) || image >= set->imageCount) return std::nullopt;
    const SpriteImage entry = spriteImage(set, image);
    // Direct-colour pixels carry their own colour, so a palette given by the caller is ignored
    // here and its number is not checked.
    if (entry.palette == kDirectColourImage) return Source{entry, nullptr, 4};
    // The image's own palette number must be valid even when the caller replaces it: an image with
    // a bad number draws nothing, whatever palette was asked for.
    if (entry.palette < 0 || static_cast<uint32_t>(entry.palette) >= set->paletteCount) return std::nullopt;
    const uint32_t use = palette.value_or(static_cast<uint32_t>(entry.palette));
    // Checked again because the number may now be the caller's, which has not been compared with
    // the count yet.
    if (use >= set->paletteCount) return std::nullopt;
    return Source{entry, spritePalette(set, use), 1};
}

template <class T>
void spriteRows(const RowKernels& k, T* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                const RowFormat& f) {
    // The choice is made at compile time. An ordinary if would have to compile both calls, and a
    // pointer to 4-byte pixels does not convert to one to 2-byte pixels.
    if constexpr (sizeof(T) == 2) {
        k.spriteRows16(target, source, count, block, op, f);
    } else {
        k.spriteRows32(target, source, count, block, op, f);
    }
}

// The stored rectangle at (x + xOffset, y + yOffset), clipped, row by row.
template <class T>
void drawSprite(const RowKernels& k, Surface* surface, const SpriteSet* set, uint32_t image,
                std::optional<uint32_t> palette, int32_t x, int32_t y, ClipRect clip, RowOp op, uint32_t tint = 0,
                std::ptrdiff_t readDistance = 0) {
    // A failed check returns without drawing and without telling the caller; the same holds for
    // the other drawing templates.
    if (!drawable(surface, sizeof(T))) return;
    const std::optional<Source> src = sourceOf(set, image, palette);
    if (!src) return;
    const SpriteImage& img = src->image;
    // x and y are widened before the addition, so a coordinate near the 32-bit limit plus an
    // offset cannot wrap round into the visible area.
    const int64_t originX = int64_t{x} + img.xOffset, originY = int64_t{y} + img.yOffset;
    const Area a = clipped({originX, originY, originX + img.storedWidth, originY + img.storedRows}, *surface, clip);
    // Past this point the area lies inside the surface and has at least one pixel, so the
    // narrowing casts below lose nothing and the count is at least 1.
    if (a.empty()) return;
    const RowFormat format = rowFormat(tint, readDistance);
    const uint8_t* pixels = spritePixels(set, img);
    const auto count = static_cast<int32_t>(a.right - a.left);
    // Index of the first visible stored pixel, for skipping what was clipped off at the top and
    // left. With the origin at (-3, 5), a clip top of 7 and a stored width of 20, it is 2 × 20 + 3
    // = 43, which is byte 172 for a 4-byte image.
    const int64_t at = (a.top - originY) * img.storedWidth + (a.left - originX);
    // The two steps have different units: the target step is in pixels, the source step in bytes.
    // The source step is the full stored width, not the visible one, so clipped columns are passed
    // over on each row.
    const RowBlock block{static_cast<int32_t>(a.bottom - a.top), surface->width,
                         std::ptrdiff_t{img.storedWidth} * src->bytesPerPixel};
    spriteRows(k, targetAt<T>(*surface, a.left, a.top), SourceRow{pixels + at * src->bytesPerPixel, src->palette},
               count, block, op, format);
}

// Each stored pixel (c, r) covers the factor × factor block at
// origin + (c × factor, r × factor). A stored row is spread over the
// visible columns in pieces and drawn into every visible row of its block.
template <class T>
void drawZoomed(const RowKernels& k, Surface* surface, const SpriteSet* set, uint32_t image, int32_t factor,
                int32_t x, int32_t y, ClipRect clip, std::ptrdiff_t readDistance = 0) {
    // A factor of 0 would divide by zero further down, and a negative one would turn the rectangle
    // inside out.
    if (!drawable(surface, sizeof(T)) || factor < 1) return;
    const std::optional<Source> src = sourceOf(set, image);
    if (!src) return;
    const SpriteImage& img = src->image;
    const int64_t f = factor;
    // The offsets are scaled along with the pixels, so the image grows about the point (x, y): an
    // offset of -4 at factor 3 puts the left edge 12 pixels to the left of x.
    const int64_t originX = x + int64_t{img.xOffset} * f, originY = y + int64_t{img.yOffset} * f;
    const Area a = clipped({originX, originY, originX + img.storedWidth * f, originY + img.storedRows * f}, *surface,
                           clip);
    if (a.empty()) return;
    const RowFormat format = rowFormat(0, readDistance);
    const uint8_t* pixels = spritePixels(set, img);
    const uint32_t bpp = src->bytesPerPixel;
    // The buffer has a fixed size, 1024 bytes for 256 pixels of up to 4 bytes, so no allocation is
    // needed however wide the visible area is; wider rows take several pieces.
    constexpr int64_t kPiece = 256;
    alignas(16) uint8_t spread[kPiece * 4];
    // Only stored rows with a visible part are visited. With originY -5, factor 4 and visible rows
    // 0 to 9, r runs from 5 / 4 = 1 to 14 / 4 = 3. The -1 is there because bottom is exclusive.
    // Clipping keeps both dividends from being negative, so the division rounds down.
    for (int64_t r = (a.top - originY) / f; r <= (a.bottom - 1 - originY) / f; ++r) {
        // The first and last blocks may be cut by the clip: with the numbers above, stored row 1
        // covers rows -1 to 2 and is drawn from row 0.
        const int64_t rowTop = std::max(a.top, originY + r * f);
        const int64_t rowBottom = std::min(a.bottom, originY + (r + 1) * f);
        const uint8_t* stored = pixels + r * img.storedWidth * bpp;
        for (int64_t from = a.left; from < a.right; from += kPiece) {
            const int64_t n = std::min(kPiece, a.right - from);
            for (int64_t i = 0; i < n; ++i) {
                // The column is worked out from the absolute target position, not from the start
                // of the piece, so a block that straddles two pieces continues correctly. With
                // originX 10 and factor 3, targets 10, 11 and 12 take column 0 and target 13 takes
                // column 1.
                const int64_t c = (from + i - originX) / f;
                std::copy_n(stored + c * bpp, bpp, spread + i * bpp);
            }
            // A source step of 0 makes each target row of the block read the same spread pixels
            // again, so the spreading is done once per stored row and piece.
            const RowBlock block{static_cast<int32_t>(rowBottom - rowTop), surface->width, 0};
            spriteRows(k, targetAt<T>(*surface, from, rowTop), SourceRow{spread, src->palette},
                       static_cast<int32_t>(n), block, RowOp::StandardRaw, format);
        }
    }
}

template <class T>
void drawStretched(const RowKernels& k, Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                   int32_t width, int32_t height) {
    if (!drawable(surface, sizeof(T)) || width < 1 || height < 1) return;
    const std::optional<Source> src = sourceOf(set, image);
    // Only direct-colour images are stretched; an 8-bit image draws nothing. The 4 bytes per pixel
    // in rowBytes below depend on this.
    if (!src || src->palette != nullptr) return;
    const SpriteImage& img = src->image;
    // Without this test a stored size of 0 would make the size minus 1 negative, and the unsigned
    // conversion would turn it into a huge step.
    if (img.storedWidth < 1 || img.storedRows < 1) return;
    // Steps in 1/256 stored pixel, computed once. A side of 1 has no step:
    // it samples the first stored column or row.
    const uint64_t stepX = width > 1 ? uint64_t(img.storedWidth - 1) * 256 / uint64_t(width - 1) : 0;
    // Rounding down keeps the last sample inside the image. With 5 stored rows and a height of 9
    // the step is 4 × 256 / 8 = 128, half a stored row, and target row 8 lands on 1024 / 256 =
    // stored row 4, the last one.
    const uint64_t stepY = height > 1 ? uint64_t(img.storedRows - 1) * 256 / uint64_t(height - 1) : 0;
    // Columns come in pairs, so an odd last column is never drawn.
    const int64_t pairedWidth = width & ~int32_t{1};
    // first and end count columns from the unclipped left edge, so x = -10 gives first = 10. The
    // widening comes before the minus sign because the lowest 32-bit value has no positive
    // counterpart.
    const int64_t first = std::max<int64_t>(0, -int64_t{x});
    // At x = 630 on a surface 640 wide, a width of 21 pairs down to 20 and end is 10. A width of 1
    // pairs down to 0, so the test below returns with nothing drawn.
    const int64_t end = std::min<int64_t>(pairedWidth, int64_t{surface->width} - x);
    const int64_t firstRow = std::max<int64_t>(0, -int64_t{y});
    const int64_t endRow = std::min<int64_t>(height, int64_t{surface->height} - y);
    if (end <= first || endRow <= firstRow) return;
    const RowFormat format = rowFormat();
    const uint8_t* pixels = spritePixels(set, img);
    const uint64_t rowBytes = uint64_t(img.storedWidth) * 4;
    for (int64_t j = firstRow; j < endRow; ++j) {
        // Computed from the row number instead of being added up, so rows cut off at the top do
        // not shift the sampling. With a step of 128, row 3 gives 384: stored row 1 and a fraction
        // of 128, halfway to row 2.
        const uint64_t fy = uint64_t(j) * stepY;
        const uint64_t sy = fy >> 8;
        const uint8_t* upper = pixels + sy * rowBytes;
        // The row below is passed as null when upper is the last stored row, so no pointer past
        // the image is handed over. The columns stay relative to the unclipped left edge, because
        // the row function needs them to find its place in the stored row.
        const StretchRow row{upper,
                             sy + 1 < uint64_t(img.storedRows) ? upper + rowBytes : nullptr,
                             static_cast<uint32_t>(fy & 255),
                             img.storedWidth,
                             stepX,
                             static_cast<int32_t>(first),
                             static_cast<int32_t>(end)};
        // Points at the first visible column, whereas first and end in the row still count from x.
        T* target = targetAt<T>(*surface, x + first, y + j);
        if constexpr (sizeof(T) == 2) {
            k.stretchRow16(target, row, format);
        } else {
            k.stretchRow32(target, row);
        }
    }
}

template <class T>
void drawFill(const RowKernels& k, Surface* surface, uint32_t colour, int32_t left, int32_t top, int32_t right,
              int32_t bottom, ClipRect clip, std::ptrdiff_t readDistance = 0) {
    if (!drawable(surface, sizeof(T))) return;
    const uint32_t alpha = colour >> 24;
    // A fully transparent colour would change nothing, so it returns before any clipping.
    if (alpha == 0) return;
    const Area a = clipped({left, top, right, bottom}, *surface, clip);
    if (a.empty()) return;
    const auto count = static_cast<int32_t>(a.right - a.left);
    const RowFormat format = rowFormat(0, readDistance);
    // An opaque fill needs no blending, so it reads nothing back and ignores readDistance. It also
    // bypasses the row set: fast and reference members share this path.
    if (alpha == 255) {
        // Converted once for the whole rectangle; the rows then store the same value.
        const uint32_t screen = colourToScreen(*format.table, colour);
        for (int64_t py = a.top; py < a.bottom; ++py) {
            if constexpr (sizeof(T) == 2) {
                fillOpaqueRow16(targetAt<T>(*surface, a.left, py), count, static_cast<uint16_t>(screen));
            } else {
                // The top byte is set to 255 whatever the conversion left there, so the stored
                // 4-byte pixels are opaque.
                fillOpaqueRow32(targetAt<T>(*surface, a.left, py), count, screen | 0xFF000000u);
            }
        }
        return;
    }
    // The source step is 0 because a fill has no source image.
    const RowBlock block{static_cast<int32_t>(a.bottom - a.top), surface->width, 0};
    if constexpr (sizeof(T) == 2) {
        k.fillBlendRows16(targetAt<T>(*surface, a.left, a.top), count, block, colour, format);
    } else {
        k.fillBlendRows32(targetAt<T>(*surface, a.left, a.top), count, block, colour);
    }
}

// One family member per operation, for one row set and one pixel size.
template <const RowKernels& K, class T>
struct Members {
    // The row set is a template argument rather than a parameter, so each member is a plain
    // function without state whose address fits a BlitMembers field.
    static void sprite(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
        drawSprite<T>(K, s, set, image, std::nullopt, x, y, clip, RowOp::Standard);
    }
    static void dimmed(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
        drawSprite<T>(K, s, set, image, std::nullopt, x, y, clip, RowOp::Dimmed);
    }
    static void zoomed(Surface* s, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x, int32_t y,
                       ClipRect clip) {
        drawZoomed<T>(K, s, set, image, factor, x, y, clip);
    }
    static void stretched(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
        drawStretched<T>(K, s, set, image, x, y, width, height);
    }
    static void withPalette(Surface* s, const SpriteSet* set, uint32_t image, uint32_t palette, int32_t x, int32_t y,
                            ClipRect clip) {
        drawSprite<T>(K, s, set, image, palette, x, y, clip, RowOp::Standard);
    }
    static void tinted(Surface* s, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x, int32_t y,
                       ClipRect clip) {
        // The colour travels to the rows as the tint of the RowFormat.
        drawSprite<T>(K, s, set, image, std::nullopt, x, y, clip, RowOp::Tinted, colour);
    }
    static void additive(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
        drawSprite<T>(K, s, set, image, std::nullopt, x, y, clip, RowOp::Additive);
    }
    static void additiveHalf(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
        drawSprite<T>(K, s, set, image, std::nullopt, x, y, clip, RowOp::AdditiveHalf);
    }
    static void fill(Surface* s, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     ClipRect clip) {
        drawFill<T>(K, s, colour, left, top, right, bottom, clip);
    }

    // Filled by position. Several members share one signature, such as sprite, dimmed and
    // additive, so swapping two of them would compile and draw with the wrong operation.
    static constexpr BlitMembers table{sprite, dimmed,   zoomed,       stretched, withPalette,
                                       tinted, additive, additiveHalf, fill};
};

// The 2-byte members for a frame read back through another address.
template <const RowKernels& K>
struct FrameMembers {
    using D = std::ptrdiff_t;
    // The distance comes first in each member here, but last in drawSprite, which is why the tint
    // of 0 has to be written out before it.
    static void sprite(D d, Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
        drawSprite<uint16_t>(K, s, set, image, std::nullopt, x, y, clip, RowOp::Standard, 0, d);
    }
    static void dimmed(D d, Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
        drawSprite<uint16_t>(K, s, set, image, std::nullopt, x, y, clip, RowOp::Dimmed, 0, d);
    }
    static void zoomed(D d, Surface* s, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x, int32_t y,
                       ClipRect clip) {
        drawZoomed<uint16_t>(K, s, set, image, factor, x, y, clip, d);
    }
    // Written opaque: nothing is read back.
    static void stretched(D, Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
        drawStretched<uint16_t>(K, s, set, image, x, y, width, height);
    }
    static void withPalette(D d, Surface* s, const SpriteSet* set, uint32_t image, uint32_t palette, int32_t x,
                            int32_t y, ClipRect clip) {
        drawSprite<uint16_t>(K, s, set, image, palette, x, y, clip, RowOp::Standard, 0, d);
    }
    static void tinted(D d, Surface* s, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x, int32_t y,
                       ClipRect clip) {
        drawSprite<uint16_t>(K, s, set, image, std::nullopt, x, y, clip, RowOp::Tinted, colour, d);
    }
    static void additive(D d, Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
        drawSprite<uint16_t>(K, s, set, image, std::nullopt, x, y, clip, RowOp::Additive, 0, d);
    }
    static void additiveHalf(D d, Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                             ClipRect clip) {
        drawSprite<uint16_t>(K, s, set, image, std::nullopt, x, y, clip, RowOp::AdditiveHalf, 0, d);
    }
    static void fill(D d, Surface* s, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     ClipRect clip) {
        drawFill<uint16_t>(K, s, colour, left, top, right, bottom, clip, d);
    }

    // The order must follow the fields of FrameBlitMembers, for the same reason as in the table
    // above.
    static constexpr FrameBlitMembers table{sprite, dimmed,   zoomed,       stretched, withPalette,
                                            tinted, additive, additiveHalf, fill};
};

using Fast16 = Members<kFastRows, uint16_t>;
using Fast32 = Members<kFastRows, uint32_t>;
using Reference16 = Members<kReferenceRows, uint16_t>;
using Reference32 = Members<kReferenceRows, uint32_t>;

// The members the game draws with, under their own names.
constexpr BlitMembers kFast16{blitSprite16,          blitSpriteDimmed16,       blitSpriteZoomed16,
                              blitSpriteStretched16, blitSpriteWithPalette16,  blitSpriteTinted16,
                              blitSpriteAdditive16,  blitSpriteAdditiveHalf16, blitFillRect16};
// These named functions forward to Fast16 and Fast32 but have addresses of their own. install
// recognises members by address, so it must compare against these tables and not against
// Fast16::table or Fast32::table.
constexpr BlitMembers kFast32{blitSprite32,          blitSpriteDimmed32,       blitSpriteZoomed32,
                              blitSpriteStretched32, blitSpriteWithPalette32,  blitSpriteTinted32,
                              blitSpriteAdditive32,  blitSpriteAdditiveHalf32, blitFillRect32};

// Puts a member into each blitter slot of the shared displayServices. Without keepBackEnd every
// slot listed below is overwritten; with it, each slot is judged on its own, so a back end that
// supplies only some blitters keeps those and gets software members for the rest.
void install(const BlitMembers& m, bool keepBackEnd) {
    const auto one = [&](auto slot, auto field) {
        // Must be a reference: set() has to act on the shared slot and not on a copy.
        auto& target = displayServices.*slot;
        if (keepBackEnd) {
            // A back end's own blitter is anything but a software member.
            const auto current = target.get();
            // Both pixel sizes are compared, because after a change of mode the slot may still
            // hold a member for the previous size. An empty slot counts as software and is filled.
            const bool software = current == nullptr || current == kFast16.*field || current == kFast32.*field ||
                                  current == Reference16::table.*field || current == Reference32::table.*field;
            if (!software) return;
        }
        target.set(m.*field);
    };
    // Slot and field must name the same operation, since a mismatched pair with equal signatures
    // would still compile. An operation added to BlitMembers needs its own line here.
    one(&DisplayServices::blitSprite, &BlitMembers::blitSprite);
    one(&DisplayServices::blitSpriteDimmed, &BlitMembers::blitSpriteDimmed);
    one(&DisplayServices::blitSpriteZoomed, &BlitMembers::blitSpriteZoomed);
    one(&DisplayServices::blitSpriteStretched, &BlitMembers::blitSpriteStretched);
    one(&DisplayServices::blitSpriteWithPalette, &BlitMembers::blitSpriteWithPalette);
    one(&DisplayServices::blitSpriteTinted, &BlitMembers::blitSpriteTinted);
    one(&DisplayServices::blitSpriteAdditive, &BlitMembers::blitSpriteAdditive);
    one(&DisplayServices::blitSpriteAdditiveHalf, &BlitMembers::blitSpriteAdditiveHalf);
    one(&DisplayServices::blitFillRect, &BlitMembers::blitFillRect);
}

}  // namespace

// This and the functions after it add no checks of their own: they give the fast members the names
// and addresses that kFast16 and kFast32 list.
void blitSprite16(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    Fast16::sprite(s, set, image, x, y, clip);
}
void blitSprite32(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    Fast32::sprite(s, set, image, x, y, clip);
}
void blitSpriteDimmed16(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    Fast16::dimmed(s, set, image, x, y, clip);
}
void blitSpriteDimmed32(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    Fast32::dimmed(s, set, image, x, y, clip);
}
void blitSpriteZoomed16(Surface* s, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x, int32_t y,
                        ClipRect clip) {
    Fast16::zoomed(s, set, image, factor, x, y, clip);
}
void blitSpriteZoomed32(Surface* s, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x, int32_t y,
                        ClipRect clip) {
    Fast32::zoomed(s, set, image, factor, x, y, clip);
}
// Takes no clip rectangle: the stretched image is cut at the edges of the surface only.
void blitSpriteStretched16(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
    Fast16::stretched(s, set, image, x, y, width, height);
}
void blitSpriteStretched32(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
    Fast32::stretched(s, set, image, x, y, width, height);
}
// A palette number outside the set draws nothing; there is no fallback to the image's own palette.
void blitSpriteWithPalette16(Surface* s, const SpriteSet* set, uint32_t image, uint32_t palette, int32_t x,
                             int32_t y, ClipRect clip) {
    Fast16::withPalette(s, set, image, palette, x, y, clip);
}
void blitSpriteWithPalette32(Surface* s, const SpriteSet* set, uint32_t image, uint32_t palette, int32_t x,
                             int32_t y, ClipRect clip) {
    Fast32::withPalette(s, set, image, palette, x, y, clip);
}
void blitSpriteTinted16(Surface* s, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x, int32_t y,
                        ClipRect clip) {
    Fast16::tinted(s, set, image, colour, x, y, clip);
}
void blitSpriteTinted32(Surface* s, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x, int32_t y,
                        ClipRect clip) {
    Fast32::tinted(s, set, image, colour, x, y, clip);
}
void blitSpriteAdditive16(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    Fast16::additive(s, set, image, x, y, clip);
}
void blitSpriteAdditive32(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    Fast32::additive(s, set, image, x, y, clip);
}
void blitSpriteAdditiveHalf16(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                              ClipRect clip) {
    Fast16::additiveHalf(s, set, image, x, y, clip);
}
void blitSpriteAdditiveHalf32(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                              ClipRect clip) {
    Fast32::additiveHalf(s, set, image, x, y, clip);
}
// The top byte of colour is its alpha. right and bottom are exclusive, so equal left and right
// fill nothing.
void blitFillRect16(Surface* s, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    ClipRect clip) {
    Fast16::fill(s, colour, left, top, right, bottom, clip);
}
void blitFillRect32(Surface* s, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    ClipRect clip) {
    Fast32::fill(s, colour, left, top, right, bottom, clip);
}

// Tells whether a set may be asked for by name on this processor; blitMembers relies on it before
// it hands out a table.
bool blitKernelsUsable(BlitKernels kernels) {
    switch (kernels) {
        case BlitKernels::Avx2: return blit_avx2::usable();
        case BlitKernels::Avx512: return blit_avx512::usable() && blit_wide32::usable();
        // Fast needs no test, because its rows choose a usable set themselves at their first call.
        case BlitKernels::Fast:
        case BlitKernels::Reference:
        case BlitKernels::Sse2: return true;
    }
    // Reached only by a value outside the enumeration, which thereby counts as not usable.
    return false;
}

// The result refers to a constant table that lives as long as the program, so callers may keep the
// reference. Depths up to 16 bits get the 2-byte members and anything above gets the 4-byte ones,
// which draw only into surfaces of 4 bytes per pixel.
const BlitMembers& blitMembers(uint32_t bitsPerPixel, BlitKernels kernels) {
    const bool narrow = bitsPerPixel <= 16;
    // The row set cannot be deduced from an argument, so the calls below have to spell out
    // operator() with its template argument.
    const auto of = [&]<const RowKernels& K>() -> const BlitMembers& {
        return narrow ? Members<K, uint16_t>::table : Members<K, uint32_t>::table;
    };
    // An unusable set is replaced by SSE2 without notice; a caller that must know which rows it
    // gets, such as a timing run, has to ask blitKernelsUsable first.
    if (!blitKernelsUsable(kernels)) kernels = BlitKernels::Sse2;
    switch (kernels) {
        case BlitKernels::Fast: return narrow ? kFast16 : kFast32;
        case BlitKernels::Reference: return of.operator()<kReferenceRows>();
        case BlitKernels::Sse2: return of.operator()<kSse2Rows>();
        case BlitKernels::Avx2: return of.operator()<kAvx2Rows>();
        case BlitKernels::Avx512: return of.operator()<kAvx512Rows>();
    }
    // Values outside the enumeration have already become Sse2 above, so this return only closes
    // the function for the compiler.
    return narrow ? kFast16 : kFast32;
}

// Overwrites a back end's own blitters too; blitInstallMembersKeepingBackEnd is the one that
// spares them.
void blitInstallMembers(uint32_t bitsPerPixel, BlitKernels kernels) {
    install(blitMembers(bitsPerPixel, kernels), false);
}

void blitInstallMembersKeepingBackEnd(uint32_t bitsPerPixel) { install(blitMembers(bitsPerPixel), true); }

// Copies the current pointers, a back end's included, so that handing the result to blitInstall
// later restores this state. The order must match the fields of BlitMembers.
BlitMembers blitInstalledMembers() {
    const DisplayServices& d = displayServices;
    return {d.blitSprite.get(),         d.blitSpriteDimmed.get(),       d.blitSpriteZoomed.get(),
            d.blitSpriteStretched.get(), d.blitSpriteWithPalette.get(), d.blitSpriteTinted.get(),
            d.blitSpriteAdditive.get(),  d.blitSpriteAdditiveHalf.get(), d.blitFillRect.get()};
}

// Stores the pointers as given, without a test for null, and replaces whatever each slot holds.
void blitInstall(const BlitMembers& members) { install(members, false); }

// Only Reference is told apart: Sse2, Avx2 and Avx512 all give the fast table, whose 2-byte rows
// pick their instruction set at run time, so no usability test is needed here.
const FrameBlitMembers& blitFrameMembers16(BlitKernels kernels) {
    return kernels == BlitKernels::Reference ? FrameMembers<kReferenceRows>::table : FrameMembers<kFastRows>::table;
}
