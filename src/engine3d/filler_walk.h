// What every triangle filler shares: the kind that fixes a member of the
// family, the per-triangle set-up (edges, steps and per-pixel gradients),
// the choice of target and texture, and the walk over the rows that hands
// each row's span to a span kernel. The scalar reference and the SSE2
// kernels differ only in how they draw a span, so both see exactly the same
// spans and start values.
//
// All arithmetic is integer. Differences of 32-bit values wrap at 32 bits,
// products are formed in 64 bits (wrapping, never undefined) and reduced by
// arithmetic shifts; colour lanes are 16-bit and wrap. Stepping a value n
// times and adding n times its step are therefore the same, which lets a
// walk jump straight to the first visible row and a kernel start a span from
// either end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/rasteriser.h"
#include "engine3d/triangle_queue.h"

// Everything below has its own namespace in each instruction set it is
// compiled for (a unit that builds the fillers for a wider set names it
// before including this), so that no routine compiled for the wider set is
// ever taken for the plain one's where the processor lacks it.
#ifndef FILL_WALK_NAMESPACE
#define FILL_WALK_NAMESPACE fill_plain
#endif
inline namespace FILL_WALK_NAMESPACE {

enum class FillTarget : uint8_t {
    screen16,  // the locked 2-byte screen, pixels through BlendConstants
    screen32,  // the locked 4-byte screen, 0xAARRGGBB
    image,     // the 32-bit picture of rasterDrawQueueImage; never combined
};

// Masked triangles are drawn by the alphaDepth body: the two modes differ
// only on the hardware paths.
enum class FillBlend : uint8_t { opaque, alpha, additive, alphaDepth };

struct FillKind {
    FillTarget target;
    bool textured;
    bool gouraud;
    FillBlend blend;
};

// Four 16-bit colour lanes: blue, green, red, alpha. Interpolated lanes hold
// channel * 64.
using FillLanes = std::array<int16_t, 4>;

// As gradients and steps the same fields hold slopes. A depth slope is kept
// unsigned for its wrapping steps but is signed: before a product that is
// shifted down it is taken as int32_t, or a falling one would enter as 2^32
// less its size and bring high bits down into the depth.
struct FillValues {
    uint32_t depth;
    int32_t u;  // Fix12 texels
    int32_t v;
    FillLanes colour;
};

struct FillTexture {
    const uint8_t* texels = nullptr;
    const PaletteEntry* palette = nullptr;  // none: 32-bit 0xAARRGGBB texels
    uint32_t uMask = 0;                     // (width - 1) << 12
    uint32_t vMask = 0;                     // (height - 1) << 12
    uint32_t widthLog2 = 0;
};

// The target and depth buffer of one triangle, and its per-pixel gradients.
// Made for every triangle, so only the texture starts out cleared: the
// target's and depth buffer's fields are set by fillTargetOf and the
// gradients by fillSetUp before anything reads them.
struct FillContext {
    uint8_t* target;     // pixel (0, 0)
    size_t targetPitch;  // bytes between target rows
    uint32_t* depth;     // value (0, 0)
    size_t depthPitch;   // values between depth rows
    FillTexture texture;
    FillValues gradient;
    // A flat member's one colour, its four lanes packed (lane 0 lowest), set
    // by the walk after the set-up.
    uint64_t flatColour;
};

// One row's run of pixels, all inside the clip rectangle.
struct FillSpan {
    int32_t row;
    int32_t first;  // the pixel drawn first
    int32_t count;  // at least 1
    bool leftToRight;
    FillValues start;  // the values of the first pixel
};

// A span as a lean kernel (kFromTheLeft) is handed it: from its leftmost
// pixel, its first depth value and pixel already found, with only the values
// its member reads (start.colour is not stepped: `colour` holds the colour).
struct FillLeanSpan {
    uint32_t* depth;  // the first pixel's depth value
    uint8_t* pixel;   // the first pixel
    int32_t first;    // its column
    int32_t count;    // at least 1
    FillValues start;
    // A gouraud member's colour at the first pixel: its four lanes, twice.
    __m128i colour;
};

// ---- wrapping integer helpers -------------------------------------------

constexpr int32_t fillWrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
constexpr int16_t fillWrap16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }
// a - b at 32 bits.
constexpr int32_t fillDiff(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t fillDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
constexpr int64_t fillMul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
constexpr int64_t fillSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// value + count * step in every field, with the fields' own wrap-around.
constexpr FillValues fillAdvance(const FillValues& value, const FillValues& step, int64_t count) {
    FillValues out = value;
    out.depth = value.depth + static_cast<uint32_t>(fillMul(step.depth, count));
    out.u = fillWrap32(int64_t{value.u} + fillMul(step.u, count));
    out.v = fillWrap32(int64_t{value.v} + fillMul(step.v, count));
    for (size_t lane = 0; lane < 4; ++lane) {
        out.colour[lane] = fillWrap16(int64_t{value.colour[lane]} + fillMul(step.colour[lane], count));
    }
    return out;
}

// ---- set-up -----------------------------------------------------------------

// The edges of a set-up triangle: the long edge A→C and the two short edges,
// with the rows each short edge serves.
struct FillEdges {
    int32_t rowA;        // first visited row
    int32_t rowsUpper;   // rows served by A→B
    int32_t rowsLower;   // rows served by B→C
    int32_t longX;       // Fix12 at row rowA
    int32_t longStepX;   // per row
    FillValues longStart;
    FillValues longStep;
    int32_t upperX;
    int32_t upperStepX;
    int32_t lowerX;      // restarts at B
    int32_t lowerStepX;
};

// Quotients the set-up takes of whole-pixel sizes, looked up instead of
// divided for the small sizes nearly every triangle has: 4096 / n for a
// height of n rows (0x1000000 / (n << 12)) and 2^24 / n for an area of n
// (2^36 / (n << 12)), the same truncated values the divisions give. An area
// is twice the triangle's pixels: the table serves triangles of up to some
// 1000 pixels.
inline constexpr int64_t kFillQuotientSizes = 2048;
struct FillQuotients {
    std::array<int32_t, kFillQuotientSizes> perRows{};
    std::array<int32_t, kFillQuotientSizes> perArea{};
};
inline constexpr FillQuotients kFillQuotients = [] {
    FillQuotients q;
    for (int64_t n = 1; n < kFillQuotientSizes; ++n) {
        q.perRows[static_cast<size_t>(n)] = static_cast<int32_t>(4096 / n);
        q.perArea[static_cast<size_t>(n)] = static_cast<int32_t>((int64_t{1} << 24) / n);
    }
    return q;
}();
// 0x1000000 / height, height > 0.
inline int64_t fillPerRow(int64_t height) {
    if ((height & 0xFFF) == 0 && height < (kFillQuotientSizes << 12)) {
        return kFillQuotients.perRows[static_cast<size_t>(height >> 12)];
    }
    return 0x1000000 / height;
}
// 2^36 / area, area != 0.
inline int64_t fillPerArea(int64_t area) {
    const int64_t size = area < 0 ? -area : area;
    if ((size & 0xFFF) == 0 && size < (kFillQuotientSizes << 12)) {
        const int64_t q = kFillQuotients.perArea[static_cast<size_t>(size >> 12)];
        return area < 0 ? -q : q;
    }
    return (int64_t{1} << 36) / area;
}

inline uint32_t fillChannel(uint32_t colour, size_t lane) { return (colour >> (8 * lane)) & 0xFF; }

// False when the triangle covers no row or has no area. Vertex A is the
// topmost, C the lowest, all positions whole pixels (the set-up's work).
// Inlined into each member, where gouraud is fixed.
inline __attribute__((always_inline)) bool fillSetUp(const TriangleRecord& t, bool gouraud, FillEdges& e,
                                                     FillValues& gradient) {
    const TriVertex& a = t.vertex[0];
    const TriVertex& b = t.vertex[1];
    const TriVertex& c = t.vertex[2];
    const int32_t height = fillDiff(c.screenY, a.screenY);
    if (height <= 0) return false;
    const int64_t dyB = fillDiff(b.screenY, a.screenY);
    const int64_t dyC = height;
    const int64_t dxB = fillDiff(b.screenX, a.screenX);
    const int64_t dxC = fillDiff(c.screenX, a.screenX);

    // Kept whole in 64 bits: for a triangle of 2^18 pixels and more (one
    // half of a 724-pixel square) the value no longer fits 32 bits, and cut
    // to them it would give wrong gradients or even 0.
    const int64_t area = fillSub(fillMul(dxC, dyB), fillMul(dxB, dyC)) >> 12;
    if (area == 0) return false;
    const int64_t perArea = fillPerArea(area);
    const int64_t perRow = fillPerRow(height);

    // Per row along A→C, and per pixel across the triangle, of a value that
    // is qA, qB and qC at the three vertices.
    const auto rowStep = [&](int64_t dqC) { return fillWrap32(fillMul(dqC, perRow) >> 12); };
    const auto pixelStep = [&](int64_t dqB, int64_t dqC) {
        return fillWrap32(fillMul(fillSub(fillMul(dqC, dyB), fillMul(dqB, dyC)) >> 12, perArea) >> 24);
    };

    e.rowA = a.screenY >> 12;
    e.rowsUpper = static_cast<int32_t>(dyB >> 12);
    e.rowsLower = fillDiff(c.screenY, b.screenY) >> 12;
    e.longX = a.screenX;
    e.longStepX = rowStep(dxC);

    e.longStart = {a.depth, a.u, a.v, {}};
    e.longStep = {static_cast<uint32_t>(rowStep(fillDiff(c.depth, a.depth))), rowStep(fillDiff(c.u, a.u)),
                  rowStep(fillDiff(c.v, a.v)), {}};
    gradient = {static_cast<uint32_t>(pixelStep(fillDiff(b.depth, a.depth), fillDiff(c.depth, a.depth))),
                pixelStep(fillDiff(b.u, a.u), fillDiff(c.u, a.u)), pixelStep(fillDiff(b.v, a.v), fillDiff(c.v, a.v)),
                {}};
    if (!gouraud) {
        // One colour for the whole triangle, each byte spread to 14 bits,
        // (c * 257) >> 2, in all four lanes at once: a lane's product stays
        // below 2^16, and the shift's bits from the lane above are masked off.
        const uint64_t bytes = a.colour;
        uint64_t lanes = (bytes & 0xFF) | (bytes & 0xFF00) << 8 | (bytes & 0xFF0000) << 16 | (bytes & 0xFF000000) << 24;
        lanes = ((lanes * 257) >> 2) & 0x3FFF3FFF3FFF3FFF;
        std::memcpy(e.longStart.colour.data(), &lanes, sizeof lanes);
    }
    for (size_t lane = 0; lane < 4 && gouraud; ++lane) {
        const int64_t ca = fillChannel(a.colour, lane);
        const int64_t dcB = int64_t{fillChannel(b.colour, lane)} - ca;
        const int64_t dcC = int64_t{fillChannel(c.colour, lane)} - ca;
        e.longStart.colour[lane] = static_cast<int16_t>(ca * 64);
        e.longStep.colour[lane] = fillWrap16(fillMul(dcC, perRow) >> 6);
        gradient.colour[lane] = fillWrap16(fillMul(fillSub(dcC * dyB, dcB * dyC), perArea) >> 30);
    }

    e.upperX = a.screenX;
    // The edges' heights are 32-bit differences: the quotients are formed
    // at 32 bits, the same values as at 64 for a dividend of 2^24.
    // Both are 0x1000000 / n at 32 bits, n the 32-bit height: looked up as
    // above where n is positive.
    const auto perEdgeRow = [](int64_t dy) -> int64_t {
        return dy > 0 ? fillPerRow(dy) : 0x1000000 / static_cast<int32_t>(dy);
    };
    e.upperStepX = dyB == 0 ? 0 : fillWrap32(fillMul(dxB, perEdgeRow(dyB)) >> 12);
    const int64_t dyBC = fillDiff(c.screenY, b.screenY);
    e.lowerX = b.screenX;
    e.lowerStepX = dyBC == 0 ? 0
                             : fillWrap32(fillMul(fillDiff(c.screenX, b.screenX), perEdgeRow(dyBC)) >> 12);
    return true;
}

// ---- target and texture -----------------------------------------------------

// The target of a member and the clip rectangle narrowed to it and to the
// depth buffer, so that a filler never writes outside either, whatever it
// is handed. False when there is nothing to draw into.
template <FillTarget target>
inline __attribute__((always_inline)) bool fillTargetOf(const ClipRect& given, FillContext& context, ClipRect& clip) {
    if (rasterState.depthBuffer == nullptr) return false;
    clip = given;
    if constexpr (target == FillTarget::image) {
        // The picture's rows are as long as the rectangle is wide: the image
        // driver passes (0, 0, width, height).
        if (rasterState.imagePixels == nullptr || given.right <= 0) return false;
        context.target = reinterpret_cast<uint8_t*>(rasterState.imagePixels);
        context.targetPitch = size_t{static_cast<uint32_t>(given.right)} * 4;
    } else {
        const Surface* screen = displayState.screen;
        const int32_t bytes = target == FillTarget::screen16 ? 2 : 4;
        if (screen == nullptr || screen->pixels == nullptr || screen->bytesPerPixel != bytes || screen->width <= 0) {
            return false;
        }
        // The locked screen's width is its pitch in pixels.
        context.target = static_cast<uint8_t*>(screen->pixels);
        context.targetPitch = size_t{static_cast<uint32_t>(screen->width)} * static_cast<uint32_t>(bytes);
        clip.right = std::min(clip.right, screen->width);
        clip.bottom = std::min(clip.bottom, screen->height);
    }
    const uint32_t depthWidth = rasterState.depthPitch / 4;
    context.depth = rasterState.depthBuffer;
    context.depthPitch = depthWidth;
    clip.left = std::max(clip.left, 0);
    clip.top = std::max(clip.top, 0);
    clip.right = static_cast<int32_t>(std::min<int64_t>(clip.right, depthWidth));
    clip.bottom = static_cast<int32_t>(std::min<int64_t>(clip.bottom, rasterState.depthRows));
    return clip.left < clip.right && clip.top < clip.bottom;
}

// Whether two 32-byte records hold the same bytes: the per-triangle checks of
// what a filler last worked out, two vector compares where a library memcmp
// call would cost more than the check saves.
inline bool fillSame32(const void* a, const void* b) {
    const auto* x = static_cast<const __m128i*>(a);
    const auto* y = static_cast<const __m128i*>(b);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(x), _mm_loadu_si128(y)),
                                       _mm_cmpeq_epi8(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1)));
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// Largest texture side taken: the masks must stay inside 32 bits.
inline constexpr uint32_t kFillMaxTextureLog2 = 16;

// The last texture found sound, with everything its check read: the queue
// draws its triangles grouped by texture, so nearly every triangle has the
// texture of the one before, taken again without the check while none of
// what the check read has changed. Per thread, as the screen's layout is.
struct FillTextureChecked {
    const TextureDescriptor* descriptor = nullptr;
    const SpriteSet* picture = nullptr;
    const uint8_t* image = nullptr;
    uint32_t widthLog2 = 0;
    uint32_t heightLog2 = 0;
    SpriteImage entry{};
    uint32_t magic = 0;
    uint32_t totalSize = 0;
    uint32_t paletteCount = 0;
    FillTexture texture;
};
inline thread_local FillTextureChecked fillTextureChecked{};

// The texels of a triangle's texture. A texture that does not hold the
// width × height texels its descriptor promises, inside its picture, is
// not drawn from: false, and the triangle is left out.
inline bool fillTextureOf(const TriangleRecord& t, FillTexture& texture) {
    static_assert(sizeof(SpriteImage) == 32);
    const TextureDescriptor* d = t.texture;
    if (d == nullptr || d->image == nullptr || d->picture == nullptr) return false;
    const SpriteSet* picture = d->picture;
    SpriteImage image;
    std::memcpy(&image, d->image, sizeof image);
    uint32_t magic;
    std::memcpy(&magic, picture->magic, sizeof magic);
    FillTextureChecked& last = fillTextureChecked;
    if (last.descriptor == d && last.picture == picture && last.image == d->image && last.widthLog2 == d->widthLog2 &&
        last.heightLog2 == d->heightLog2 && fillSame32(&last.entry, &image) &&
        last.magic == magic && last.totalSize == picture->totalSize && last.paletteCount == picture->paletteCount) {
        texture = last.texture;
        return true;
    }
    if (!spriteHasMagic(picture)) return false;
    if (d->widthLog2 > kFillMaxTextureLog2 || d->heightLog2 > kFillMaxTextureLog2) return false;
    const uint64_t texels = uint64_t{1} << (d->widthLog2 + d->heightLog2);
    if (image.storedWidth < 0 || image.storedRows < 0 ||
        texels > uint64_t{static_cast<uint32_t>(image.storedWidth)} * static_cast<uint32_t>(image.storedRows)) {
        return false;
    }
    const bool direct = image.palette == kDirectColourImage;
    if (!direct && (image.palette < 0 || static_cast<uint32_t>(image.palette) >= picture->paletteCount)) return false;
    const uint64_t end = uint64_t{image.pixelOffset} + texels * (direct ? 4 : 1);
    if (end > picture->totalSize) return false;
    if (!direct && kSetHeaderBytes + uint64_t{kPaletteBytes} * (static_cast<uint32_t>(image.palette) + 1) >
                       picture->totalSize) {
        return false;
    }
    texture.texels = spriteBytes(picture) + image.pixelOffset;
    texture.palette = direct ? nullptr : spritePalette(picture, static_cast<uint32_t>(image.palette));
    texture.uMask = ((uint32_t{1} << d->widthLog2) - 1) << 12;
    texture.vMask = ((uint32_t{1} << d->heightLog2) - 1) << 12;
    texture.widthLog2 = d->widthLog2;
    last = {d, picture, d->image, d->widthLog2, d->heightLog2, image, magic, picture->totalSize, picture->paletteCount,
            texture};
    return true;
}

// Texel number index of the texture, as 0xAARRGGBB: a palette entry's
// colour (not its prepared screen pixel) for an 8-bit texture.
inline uint32_t fillTexel(const FillTexture& texture, uint32_t index) {
    if (texture.palette != nullptr) return texture.palette[texture.texels[index]].colour;
    uint32_t texel;
    std::memcpy(&texel, texture.texels + size_t{index} * 4, 4);
    return texel;
}
// The texel number at Fix12 texel coordinates u, v; the texture repeats
// both ways.
inline uint32_t fillTexelIndex(const FillTexture& texture, int32_t u, int32_t v) {
    const uint32_t column = (static_cast<uint32_t>(u) & texture.uMask) >> 12;
    const uint32_t row = (static_cast<uint32_t>(v) & texture.vMask) >> 12;
    return (row << texture.widthLog2) + column;
}

// ---- the walk -----------------------------------------------------------------

// Four colour lanes packed into a register twice.
inline __m128i fillLanesTwice(const FillLanes& lanes) {
    uint64_t packed;
    std::memcpy(&packed, lanes.data(), sizeof packed);
    return _mm_set1_epi64x(static_cast<long long>(packed));
}

// Rows from..to of one short edge for a lean kernel: each span handed from
// its leftmost pixel, whichever side the long edge is on. Every value below
// is linear in the offset o, so the leftmost pixel's values are exactly the
// rightmost's less count - 1 gradients, as stepping pixel by pixel gives
// them. No branch on the side, which changes from triangle to triangle; a
// row where the edges meet comes out with no pixels. The rows' first depth
// values and pixels are stepped a row at a time, and a gouraud member's
// colour lanes side by side in one register.
template <FillKind kind, class Kernel>
inline __attribute__((always_inline)) void fillLeanRows(const Kernel& kernel, const FillContext& context,
                                                        const ClipRect& clip, int64_t from, int64_t to, int32_t longX,
                                                        int32_t longStepX, int32_t shortX, int32_t shortStepX,
                                                        const FillValues& alongStart, const FillValues& longStep) {
    constexpr size_t bytes = kind.target == FillTarget::screen16 ? 2 : 4;
    uint32_t* depthRow = context.depth + static_cast<size_t>(from) * context.depthPitch;
    uint8_t* pixelRow = context.target + static_cast<size_t>(from) * context.targetPitch;
    FillValues along = alongStart;
    __m128i colour = _mm_setzero_si128();
    __m128i colourStep = colour;
    __m128i colourGradient = colour;
    if constexpr (kind.gouraud) {
        colour = fillLanesTwice(along.colour);
        colourStep = fillLanesTwice(longStep.colour);
        colourGradient = fillLanesTwice(context.gradient.colour);
    }
    for (int64_t row = from; row < to; ++row) {
        const int32_t a = longX >> 12;
        const int32_t b = shortX >> 12;
        const int32_t first = std::max(std::min(a, b), clip.left);
        const int32_t count = std::min(std::max(a, b), clip.right) - first;
        if (count > 0) {
            // Each pixel is sampled at its right-hand edge, at the top of its
            // row; all values come from the long edge by one offset. Texel
            // coordinates are worked out only in textured members.
            const int64_t o = (int64_t{first} + 1) * 4096 - longX;
            FillLeanSpan span{depthRow + first, pixelRow + size_t{static_cast<uint32_t>(first)} * bytes, first, count,
                              along, colour};
            span.start.depth += static_cast<uint32_t>(fillMul(o, static_cast<int32_t>(context.gradient.depth)) >> 12);
            if constexpr (kind.textured) {
                span.start.u = fillWrap32(int64_t{along.u} + (fillMul(o, context.gradient.u) >> 12));
                span.start.v = fillWrap32(int64_t{along.v} + (fillMul(o, context.gradient.v) >> 12));
            }
            if constexpr (kind.gouraud) {
                // Lane by lane the reference adds (g × (o >> 8)) >> 4 at 16
                // bits. With m = o >> 8 = 16q + r (0 <= r < 16) that is
                // g × q + (g × r) >> 4, and (g × r) >> 4 is the high half of
                // g × (r << 12), less g where r << 12 taken as 16 bits is
                // negative (r >= 8): g × (q + r / 8) plus that high half.
                const int64_t m = o >> 8;
                const auto q = static_cast<int16_t>(static_cast<uint16_t>((m >> 4) + ((m >> 3) & 1)));
                const auto r = static_cast<int16_t>(static_cast<uint16_t>((m & 15) << 12));
                span.colour = _mm_add_epi16(colour, _mm_add_epi16(_mm_mullo_epi16(colourGradient, _mm_set1_epi16(q)),
                                                                  _mm_mulhi_epi16(colourGradient, _mm_set1_epi16(r))));
            }
            kernel.draw(span);
        }
        longX = fillWrap32(int64_t{longX} + longStepX);
        shortX = fillWrap32(int64_t{shortX} + shortStepX);
        depthRow += context.depthPitch;
        pixelRow += context.targetPitch;
        along.depth += longStep.depth;
        if constexpr (kind.textured) {
            along.u = fillWrap32(int64_t{along.u} + longStep.u);
            along.v = fillWrap32(int64_t{along.v} + longStep.v);
        }
        if constexpr (kind.gouraud) colour = _mm_add_epi16(colour, colourStep);
    }
}

// Draws one triangle: set-up, then every visible row's span through a
// Kernel made once for the triangle from its context and any further
// arguments given (kernel.draw(span)).
// A Kernel whose kFromTheLeft is true is handed every span from its leftmost
// pixel as a FillLeanSpan, with only the values its member reads (see
// fillLeanRows); otherwise a FillSpan that starts at the long edge's end and
// runs the way the edges go, with every value.
// Rows above the clip are stepped over in one jump; the walk stops at the
// clip's bottom.
template <FillKind kind, class Kernel, class... KernelArgs>
void fillTriangle(const TriangleRecord& t, const ClipRect& given, const KernelArgs&... kernelArgs) {
    FillContext context;
    ClipRect clip;
    if (!fillTargetOf<kind.target>(given, context, clip)) return;
    if constexpr (kind.textured) {
        if (!fillTextureOf(t, context.texture)) return;
    }
    FillEdges e;
    if (!fillSetUp(t, kind.gouraud, e, context.gradient)) return;
    static_assert(sizeof context.flatColour == sizeof e.longStart.colour);
    std::memcpy(&context.flatColour, e.longStart.colour.data(), sizeof context.flatColour);
    const Kernel kernel(context, kernelArgs...);

    struct Part {
        int64_t firstRow;
        int64_t rows;
        int32_t x;
        int32_t stepX;
    };
    const Part parts[2] = {{e.rowA, e.rowsUpper, e.upperX, e.upperStepX},
                           {int64_t{e.rowA} + e.rowsUpper, e.rowsLower, e.lowerX, e.lowerStepX}};
    for (const Part& part : parts) {
        const int64_t from = std::max<int64_t>(part.firstRow, clip.top);
        const int64_t to = std::min<int64_t>(part.firstRow + part.rows, clip.bottom);
        if (from >= to) continue;
        const int64_t intoLong = from - e.rowA;
        int32_t longX = fillWrap32(int64_t{e.longX} + fillMul(e.longStepX, intoLong));
        int32_t shortX = fillWrap32(int64_t{part.x} + fillMul(part.stepX, from - part.firstRow));
        FillValues along = fillAdvance(e.longStart, e.longStep, intoLong);
        if constexpr (Kernel::kFromTheLeft) {
            fillLeanRows<kind>(kernel, context, clip, from, to, longX, e.longStepX, shortX, part.stepX, along,
                               e.longStep);
        } else {
            for (int64_t row = from; row < to; ++row) {
                const int32_t a = longX >> 12;
                const int32_t b = shortX >> 12;
                FillSpan span{static_cast<int32_t>(row), 0, 0, b > a, {}};
                if (b > a) {
                    span.first = std::max(a, clip.left);
                    span.count = std::min(b, clip.right) - span.first;
                } else if (b < a) {
                    span.first = std::min(a, clip.right) - 1;
                    span.count = span.first - std::max(b, clip.left) + 1;
                }
                if (span.count > 0) {
                    // Each pixel is sampled at its right-hand edge, at the top
                    // of its row; all values come from the long edge by one
                    // offset.
                    const int64_t o = (int64_t{span.first} + 1) * 4096 - longX;
                    span.start = along;
                    span.start.depth +=
                        static_cast<uint32_t>(fillMul(o, static_cast<int32_t>(context.gradient.depth)) >> 12);
                    span.start.u = fillWrap32(int64_t{along.u} + (fillMul(o, context.gradient.u) >> 12));
                    span.start.v = fillWrap32(int64_t{along.v} + (fillMul(o, context.gradient.v) >> 12));
                    for (size_t lane = 0; lane < 4; ++lane) {
                        span.start.colour[lane] = fillWrap16(
                            int64_t{along.colour[lane]} + (fillMul(context.gradient.colour[lane], o >> 8) >> 4));
                    }
                    kernel.draw(span);
                }
                longX = fillWrap32(int64_t{longX} + e.longStepX);
                shortX = fillWrap32(int64_t{shortX} + part.stepX);
                along = fillAdvance(along, e.longStep, 1);
            }
        }
    }
}

// ---- the tables -----------------------------------------------------------------

// The table of one target whose members are Fill<kind>::member, one per kind:
// each group in the order the tables take them (Opaque, Alpha, Additive,
// Masked, AlphaDepth). Masked is drawn by the AlphaDepth body, and a picture
// takes no additive combination: its Additive is its Alpha.
template <template <FillKind> class Fill, FillTarget target, bool textured, bool gouraud>
constexpr FillerGroup fillGroupOf() {
    constexpr FillBlend additive = target == FillTarget::image ? FillBlend::alpha : FillBlend::additive;
    return {Fill<FillKind{target, textured, gouraud, FillBlend::opaque}>::member,
            Fill<FillKind{target, textured, gouraud, FillBlend::alpha}>::member,
            Fill<FillKind{target, textured, gouraud, additive}>::member,
            Fill<FillKind{target, textured, gouraud, FillBlend::alphaDepth}>::member,
            Fill<FillKind{target, textured, gouraud, FillBlend::alphaDepth}>::member};
}
template <template <FillKind> class Fill, FillTarget target>
constexpr FillerTable fillTableOf() {
    return fillerTableFrom({fillGroupOf<Fill, target, false, true>(), fillGroupOf<Fill, target, false, false>(),
                            fillGroupOf<Fill, target, true, true>(), fillGroupOf<Fill, target, true, false>()});
}

}  // namespace FILL_WALK_NAMESPACE
