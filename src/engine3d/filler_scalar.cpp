// The scalar reference of every filler: one pixel at a time, one lane at a
// time, written the way the arithmetic reads. The SSE2 kernels must give
// exactly these pixels and depths; the tests compare the two.
#include <algorithm>
#include <cstring>

#include "display/blend_weights.h"
#include "display/colour_table.h"
#include "engine3d/filler_walk.h"
#include "engine3d/fillers.h"

namespace {

// The packed instructions' lane operations.
int16_t mulHigh(int32_t a, int32_t b) { return static_cast<int16_t>((a * b) >> 16); }
// The uint16_t cast keeps the sign out of the shift and the wrap drops what leaves 16 bits: 0x0FFF
// becomes 0x3FFC, while 0x2000 would come out negative.
int16_t shiftLeft2(int16_t a) { return fillWrap16(static_cast<uint16_t>(a) << 2); }

// A lane on the 12-bit scale back to a byte: >> 4, saturated to 0..255.
uint32_t toByte(int16_t lane) { return static_cast<uint32_t>(std::clamp(lane >> 4, 0, 255)); }

template <FillKind kind>
FillLanes sourceOf(const FillContext& context, const FillValues& at) {
    FillLanes p;
    if constexpr (kind.textured) {
        const uint32_t texel = fillTexel(context.texture, fillTexelIndex(context.texture, at.u, at.v));
        for (size_t lane = 0; lane < 4; ++lane) {
            // Times 257 repeats the byte in both halves, so 255 spreads to 65535 >> 2 = 16383. The
            // high half of two 14-bit factors is a 12-bit lane: a flat 255 (16383) gives 4095,
            // byte 255, but a Gouraud 255 (255 * 64 = 16320) gives 4079, byte 254.
            const auto spread = static_cast<int32_t>((fillChannel(texel, lane) * 257) >> 2);
            p[lane] = mulHigh(at.colour[lane], spread);
        }
    } else {
        // Without a texel the 14-bit lane only drops two bits to reach the same 12-bit scale:
        // 16320 becomes 4080.
        for (size_t lane = 0; lane < 4; ++lane) p[lane] = static_cast<int16_t>(at.colour[lane] >> 2);
    }
    return p;
}

// The destination's channels on the 12-bit scale.
FillLanes destination16(uint16_t pixel) {
    FillLanes d{};
    for (size_t lane = 0; lane < 4; ++lane) {
        // The mask isolates one channel and the multiplier moves it up within 16 bits. After the
        // shift by 4 a lane is at most 0x0FFF, so it is never negative.
        const uint32_t aligned = ((pixel & blendConstants.screenMask[lane]) * blendConstants.expand[lane]) & 0xFFFF;
        d[lane] = static_cast<int16_t>(aligned >> 4);
    }
    return d;
}
FillLanes destination32(uint32_t pixel) {
    FillLanes d;
    for (size_t lane = 0; lane < 4; ++lane) d[lane] = static_cast<int16_t>((fillChannel(pixel, lane) * 257) >> 4);
    return d;
}

// The blue, green and red bytes each cut to the format's bits and placed.
uint16_t screenPixel16(const FillLanes& r) {
    uint32_t pixel = 0;
    for (size_t lane = 0; lane < 3; ++lane) {
        // Saturating comes before masking: a lane past the top must become 255, whereas the mask
        // alone would wrap it to a dark value.
        const uint32_t twelve = (toByte(r[lane]) * 257) >> 4;
        pixel += ((twelve & blendConstants.mask12[lane]) * blendConstants.placement[lane]) >> 8;
    }
    return static_cast<uint16_t>(pixel);
}
uint32_t screenPixel32(const FillLanes& r) {
    // Each byte is clamped before it is placed, so an overflowing lane cannot spill into its
    // neighbour.
    return toByte(r[0]) | toByte(r[1]) << 8 | toByte(r[2]) << 16 | toByte(r[3]) << 24;
}

template <FillKind kind>
void drawPixel(const FillContext& context, uint32_t& stored, uint8_t* target, const FillValues& at) {
    // Smaller depths win, and an equal depth passes, so of two coplanar triangles the later one is
    // drawn.
    if (at.depth > stored) return;
    const FillLanes p = sourceOf<kind>(context, at);
    FillLanes r = p;
    // An image pixel takes the source as it is, alpha included; its blend mode then matters only
    // for the depth write below.
    if constexpr (kind.target != FillTarget::image && kind.blend != FillBlend::opaque) {
        FillLanes d;
        if constexpr (kind.target == FillTarget::screen16) {
            uint16_t pixel;
            std::memcpy(&pixel, target, 2);
            d = destination16(pixel);
        } else {
            uint32_t pixel;
            std::memcpy(&pixel, target, 4);
            d = destination32(pixel);
        }
        if constexpr (kind.blend == FillBlend::additive) {
            // Two full lanes add up to 8190, which fits 16 bits; toByte saturates the sum later.
            for (size_t lane = 0; lane < 4; ++lane) r[lane] = fillWrap16(int32_t{p[lane]} + d[lane]);
        } else {
            // The clamp keeps the table index within 0..255 even where interpolation overshoots a
            // vertex's alpha.
            const auto a = static_cast<uint32_t>(std::clamp(p[3] >> 4, 0, 255));
            const uint16_t* w = AlphaWeights.weight[a];
            const uint16_t* inverse = AlphaWeights.complement[a];
            for (size_t lane = 0; lane < 4; ++lane) {
                // The two added bits offset part of the 16 that mulHigh drops: with a weight of
                // 0x4000 a lane of 4095 comes back as 4095.
                r[lane] = fillWrap16(int32_t{mulHigh(shiftLeft2(p[lane]), w[lane])} +
                                     mulHigh(shiftLeft2(d[lane]), inverse[lane]));
            }
        }
    }
    if constexpr (kind.target == FillTarget::screen16) {
        const uint16_t pixel = screenPixel16(r);
        std::memcpy(target, &pixel, 2);
    } else {
        const uint32_t pixel = screenPixel32(r);
        std::memcpy(target, &pixel, 4);
    }
    if constexpr (kind.blend == FillBlend::opaque) {
        stored = at.depth;
    } else if constexpr (kind.blend == FillBlend::alphaDepth) {
        // This tests the source's alpha, not the blended one: 0x800 is byte 128. Fainter pixels
        // are drawn but do not hide what comes later; alpha and additive kinds never store depth.
        if (p[3] >= 0x800) stored = at.depth;
    }
}

template <FillKind kind>
class ScalarSpan {
public:
    // Each span as the edges give it, from the long edge's end.
    static constexpr bool kFromTheLeft = false;

    explicit ScalarSpan(const FillContext& context) : context_(context) {}

    void draw(const FillSpan& span) const {
        const FillContext& context = context_;
        constexpr size_t bytes = kind.target == FillTarget::screen16 ? 2 : 4;
        // Rows and columns are already clipped, so the casts never see a negative. The depth pitch
        // counts values, the target pitch bytes.
        uint32_t* depthRow = context.depth + size_t{static_cast<uint32_t>(span.row)} * context.depthPitch;
        uint8_t* targetRow = context.target + size_t{static_cast<uint32_t>(span.row)} * context.targetPitch;
        const int64_t direction = span.leftToRight ? 1 : -1;
        FillValues at = span.start;
        int32_t x = span.first;
        for (int32_t n = 0; n < span.count; ++n) {
            drawPixel<kind>(context, depthRow[x], targetRow + size_t{static_cast<uint32_t>(x)} * bytes, at);
            // Going leftwards subtracts the gradient; since the steps wrap, each pixel gets the
            // same values as from the other end.
            at = fillAdvance(at, context.gradient, direction);
            x += span.leftToRight ? 1 : -1;
        }
    }

private:
    // Only a reference: the context must outlive the kernel, as it does inside fillTriangle.
    const FillContext& context_;
};

template <FillKind kind>
void scalarFill(TriangleRecord& triangle, const ClipRect& clip) {
    fillTriangle<kind, ScalarSpan<kind>>(triangle, clip);
}

// fillTableOf takes a class template with a static member, so this wraps the function template's
// address.
template <FillKind kind>
struct ScalarFill {
    static constexpr TriFiller member = scalarFill<kind>;
};

}  // namespace

constinit const FillerTable triFillers16Scalar = fillTableOf<ScalarFill, FillTarget::screen16>();
constinit const FillerTable triFillers32Scalar = fillTableOf<ScalarFill, FillTarget::screen32>();
constinit const FillerTable triFillersImageScalar = fillTableOf<ScalarFill, FillTarget::image>();
