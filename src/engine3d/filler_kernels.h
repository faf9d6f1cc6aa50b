// The span kernels of the fillers the game draws with, four pixels at once
// with the packed 16-bit arithmetic of the scalar reference (the same
// truncating high-half multiplies, the same saturation), so the pixels and
// depths come out identical. The unit of the SSE2 fillers includes this,
// and so does the unit of the AVX2 ones, which compiles the same kernels for
// the wider set (taking its few instructions where they save work), each in
// its own unit's anonymous namespace.
//
// Every span is drawn left to right from its leftmost pixel, whichever way
// the edges run: the walk hands it from there, with the values the scalar
// reference reaches there stepping pixel by pixel. A span's last group of
// fewer than four pixels is drawn as a whole group whose lanes past the span
// store back what they read (the same bytes, so nothing past the span
// changes), as long as the row holds the whole group; at a row's right-hand
// end it goes through a small copy, so no load or store reaches past the row.
//
// Include only after filler_walk.h, in a unit of its own.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "display/blend_weights.h"
#include "display/colour_table.h"
#include "engine3d/filler_walk.h"
#include "engine3d/fillers.h"


namespace {

// The four lanes gathered in a general register: the lanes were just
// written one by one, and a vector load of them would wait for the stores.
__m128i lanesOf(const FillLanes& lanes) {
    uint64_t packed = 0;
    for (size_t lane = 0; lane < 4; ++lane) packed |= uint64_t{static_cast<uint16_t>(lanes[lane])} << (16 * lane);
    return _mm_cvtsi64_si128(static_cast<long long>(packed));
}
__m128i lanesOf(const FillLanes& first, const FillLanes& second) {
    return _mm_unpacklo_epi64(lanesOf(first), lanesOf(second));
}
__m128i lanesOf(const uint16_t* lanes) {
    const FillLanes l{static_cast<int16_t>(lanes[0]), static_cast<int16_t>(lanes[1]), static_cast<int16_t>(lanes[2]),
                      static_cast<int16_t>(lanes[3])};
    return lanesOf(l, l);
}

// The four pixels' values: pixel k of the group holds start + k gradients.
struct GroupValues {
    __m128i depth;
    __m128i u;
    __m128i v;
    __m128i colour01;  // pixels 0 and 1, four lanes each
    __m128i colour23;
};

// What a triangle's gradients make of a group: the offsets of its four
// pixels from the first (0 to 3 gradients) and the step to the next group
// (4 gradients).
struct GroupSteps {
    GroupValues offset;
    GroupValues step;
};

// k gradients for k = 0 … 4, formed by wrapping products and sums: the same
// values as fillAdvance from zero, which wraps the same way.
inline __attribute__((always_inline)) GroupSteps groupSteps(const FillValues& g) {
    // 0, 1, 2 and 3 times a 32-bit value, wrapping, in four lanes.
    const auto times = [](uint32_t v) {
        return _mm_setr_epi32(0, static_cast<int32_t>(v), static_cast<int32_t>(v * 2u), static_cast<int32_t>(v * 3u));
    };
    const __m128i c1 = lanesOf(g.colour, g.colour);
    const __m128i c2 = _mm_add_epi16(c1, c1);
    const __m128i c3 = _mm_add_epi16(c2, c1);
    const __m128i c4 = _mm_add_epi16(c2, c2);
    const auto u = static_cast<uint32_t>(g.u), v = static_cast<uint32_t>(g.v);
    return {{times(g.depth), times(u), times(v), _mm_slli_si128(c1, 8), _mm_unpacklo_epi64(c2, c3)},
            {_mm_set1_epi32(static_cast<int32_t>(g.depth * 4u)), _mm_set1_epi32(static_cast<int32_t>(u * 4u)),
             _mm_set1_epi32(static_cast<int32_t>(v * 4u)), c4, c4}};
}

// A flat member's steps: its colour has no gradients, so its lanes' offsets
// and steps are 0, with no need to gather them.
inline __attribute__((always_inline)) GroupSteps flatGroupSteps(const FillValues& g) {
    FillValues plain = g;
    plain.colour = {};
    const __m128i zero = _mm_setzero_si128();
    const auto times = [](uint32_t v) {
        return _mm_setr_epi32(0, static_cast<int32_t>(v), static_cast<int32_t>(v * 2u), static_cast<int32_t>(v * 3u));
    };
    const auto u = static_cast<uint32_t>(plain.u), v = static_cast<uint32_t>(plain.v);
    return {{times(plain.depth), times(u), times(v), zero, zero},
            {_mm_set1_epi32(static_cast<int32_t>(plain.depth * 4u)), _mm_set1_epi32(static_cast<int32_t>(u * 4u)),
             _mm_set1_epi32(static_cast<int32_t>(v * 4u)), zero, zero}};
}

// A flat member's group at a span's start: its one colour's lanes, gathered
// once for the triangle.
inline __attribute__((always_inline)) GroupValues flatGroupStart(const FillValues& start, const GroupSteps& steps,
                                                                 __m128i colour) {
    return {_mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(start.depth)), steps.offset.depth),
            _mm_add_epi32(_mm_set1_epi32(start.u), steps.offset.u),
            _mm_add_epi32(_mm_set1_epi32(start.v), steps.offset.v), colour, colour};
}

inline __attribute__((always_inline)) GroupValues groupStart(const FillLeanSpan& span, const GroupSteps& steps) {
    const FillValues& start = span.start;
    const __m128i colour = span.colour;
    return {_mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(start.depth)), steps.offset.depth),
            _mm_add_epi32(_mm_set1_epi32(start.u), steps.offset.u),
            _mm_add_epi32(_mm_set1_epi32(start.v), steps.offset.v),
            _mm_add_epi16(colour, steps.offset.colour01), _mm_add_epi16(colour, steps.offset.colour23)};
}

// Per 32-bit lane: all ones where the pixel of that lane is in the group.
__m128i firstLanes(int32_t count) {
    return _mm_cmpgt_epi32(_mm_set1_epi32(count), _mm_setr_epi32(0, 1, 2, 3));
}

__m128i select(__m128i mask, __m128i chosen, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, otherwise));
}

// The four texels as bytes blue, green, red, alpha of each pixel. The
// indices leave the vector register as two 64-bit halves, and the texels
// come back as four 32-bit loads: through the palette (paletted, fixed for
// the whole span) or straight from the texels.
template <bool paletted>
inline __attribute__((always_inline)) __m128i texelsOf(const FillTexture& texture, __m128i uMask, __m128i vMask,
                                                       __m128i widthLog2, const GroupValues& at) {
    const __m128i column = _mm_srli_epi32(_mm_and_si128(at.u, uMask), 12);
    const __m128i row = _mm_srli_epi32(_mm_and_si128(at.v, vMask), 12);
    const __m128i index = _mm_add_epi32(_mm_sll_epi32(row, widthLog2), column);
    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
    const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
    const auto texel = [&](uint64_t i) {
        const auto number = static_cast<uint32_t>(i);
        uint32_t colour;
        if constexpr (paletted) {
            colour = texture.palette[texture.texels[number]].colour;
        } else {
            std::memcpy(&colour, texture.texels + size_t{number} * 4, 4);
        }
        return _mm_cvtsi32_si128(static_cast<int32_t>(colour));
    };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(texel(low), texel(low >> 32)),
                              _mm_unpacklo_epi32(texel(high), texel(high >> 32)));
}

// The 2-byte screen's layout as lanes, read once per triangle: the screen
// is locked and its format fixed while a triangle is drawn.
// The placement p of a lane is taken apart as p = 256 × high + low, so that
// (twelve × p) >> 8 at 16 bits is twelve × high + (twelve × (low << 8)) >> 16:
// one low and one high product, no shifts.
//
// Formats whose channels have at most 8 bits and whose placements are powers
// of two (every real one) take a shorter way: the twelve-bit value of a byte
// c cut to such a channel is (c & bits) << 4, so each channel's placed bits
// are its byte, masked, times a power of two 2^s. Where every channel moved
// down (s < 0) loses only bits its mask has cleared, the three placed values
// are exactly (c & bits) × 2^(s + lift) >> lift for one lift that makes every
// power whole, and so is their sum: the packed pixels' two pairs of bytes
// (blue and red, green and alpha) multiplied and summed pixel by pixel by two
// paired products, then moved down by the lift.
struct Screen16 {
    __m128i screenMask;
    __m128i expand;
    __m128i mask12;  // only blue, green and red are placed
    __m128i placeHigh;
    __m128i placeLow;
    bool direct = false;  // the shorter way
    // The shorter way, over the packed pixels' 16-bit lanes (even: green
    // above blue, odd: alpha above red): the low bytes' masks and powers
    // 2^(s + lift), the high bytes' likewise (taken down to the low byte
    // first; alpha's zero), and 16 - lift, which puts the sum's low 16 bits
    // at the top of its 32-bit lane.
    __m128i lowMask;
    __m128i lowTimes;
    __m128i highMask;
    __m128i highTimes;
    __m128i liftUp;
};

bool isPowerOfTwoOrZero(uint32_t v) { return (v & (v - 1)) == 0; }
int32_t log2Of(uint32_t v) { return v == 0 ? -1 : 31 - __builtin_clz(v); }

Screen16 makeScreen16(const BlendConstants& c) {
    const __m128i placement = lanesOf(c.placement);
    Screen16 k{lanesOf(c.screenMask),
               lanesOf(c.expand),
               _mm_and_si128(lanesOf(c.mask12), _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0)),
               _mm_srli_epi16(placement, 8),
               _mm_slli_epi16(placement, 8),
               false,
               {}, {}, {}, {}, {}};
    bool direct = true;
    for (size_t lane = 0; lane < 3; ++lane) {
        direct = direct && (c.mask12[lane] & 0xF) == 0 && isPowerOfTwoOrZero(c.placement[lane]);
    }
    if (!direct) return k;
    const auto byteMask = [&](size_t lane) { return static_cast<uint16_t>(c.mask12[lane] >> 4); };
    // Each channel's power s (a placement p moves the byte's masked bits by
    // log2(p) - 4), and the lift that makes the lowest of them 0.
    int32_t power[3] = {};
    int32_t lift = 0;
    for (size_t lane = 0; lane < 3; ++lane) {
        if (c.placement[lane] == 0 || byteMask(lane) == 0) continue;
        power[lane] = log2Of(c.placement[lane]) - 4;
        if (power[lane] < 0) {
            // Moved down: only bits the mask clears may fall off.
            if ((byteMask(lane) & ((1u << -power[lane]) - 1)) != 0) return k;
            lift = std::max(lift, -power[lane]);
        }
    }
    uint16_t times[3] = {};
    for (size_t lane = 0; lane < 3; ++lane) {
        if (c.placement[lane] == 0 || byteMask(lane) == 0) continue;
        // The paired products are signed: a power of at most 2^14.
        if (power[lane] + lift > 14) return k;
        times[lane] = static_cast<uint16_t>(1u << (power[lane] + lift));
    }
    const auto pairs = [](uint16_t even, uint16_t odd) {
        return _mm_set1_epi32(static_cast<int32_t>(uint32_t{even} | uint32_t{odd} << 16));
    };
    k.direct = true;
    k.lowMask = pairs(byteMask(0), byteMask(2));
    k.lowTimes = pairs(times[0], times[2]);
    k.highMask = pairs(byteMask(1), 0);
    k.highTimes = pairs(times[1], 0);
    k.liftUp = _mm_cvtsi32_si128(16 - lift);
    return k;
}

// The layout of the constants in force, made again only when they change
// (kept per thread, so no two drawing threads share it).
thread_local BlendConstants layoutMadeFrom{};
thread_local bool layoutMade = false;
thread_local Screen16 layoutInForce{};
thread_local uint32_t layoutsMade = 0;  // a new number for every layout made

const Screen16& screen16() {
    static_assert(sizeof layoutMadeFrom == 32);
    if (!layoutMade || !fillSame32(&layoutMadeFrom, &blendConstants)) {
        layoutMadeFrom = blendConstants;
        layoutInForce = makeScreen16(layoutMadeFrom);
        layoutMade = true;
        ++layoutsMade;
    }
    return layoutInForce;
}

// The destination's channels of four 2-byte pixels on the 12-bit scale.
// Each masked channel times its expand is the channel moved up to bit 15;
// down = 4 gives the 12-bit scale, down = 2 four times that, exactly where
// the format's channels have at most 12 bits (the low four bits then 0).
template <int down = 4>
inline __attribute__((always_inline)) void destination16(__m128i pixels, const Screen16& k, __m128i& d01,
                                                         __m128i& d23) {
    const __m128i pairs = _mm_unpacklo_epi16(pixels, pixels);
    d01 = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_unpacklo_epi32(pairs, pairs), k.screenMask), k.expand),
                         down);
    d23 = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_unpackhi_epi32(pairs, pairs), k.screenMask), k.expand),
                         down);
}

// The shorter way: four saturated 0xAARRGGBB pixels' 2-byte pixels, each
// sign-extended in its 32-bit lane (so that the signed pack keeps it).
inline __attribute__((always_inline)) __m128i directSums16(__m128i bytes, const Screen16& k) {
    const __m128i low = _mm_and_si128(bytes, k.lowMask);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 8), k.highMask);
    const __m128i sums = _mm_add_epi32(_mm_madd_epi16(low, k.lowTimes), _mm_madd_epi16(high, k.highTimes));
    return _mm_srai_epi32(_mm_sll_epi32(sums, k.liftUp), 16);
}

// Four saturated 0xAARRGGBB pixels to 2-byte pixels, in the low 64 bits.
// Each pixel is the sum of its three placed lanes; only its low 16 bits
// count, so the sums are formed at 16 bits.
template <bool direct>
inline __attribute__((always_inline)) __m128i screenPixels16(__m128i bytes, const Screen16& k) {
    if constexpr (direct) {
        const __m128i sums = directSums16(bytes, k);
        return _mm_packs_epi32(sums, sums);
    }
    __m128i sums[2];
    for (int half = 0; half < 2; ++half) {
        // A byte c beside itself is the 16-bit c × 257.
        const __m128i s = half == 0 ? _mm_unpacklo_epi8(bytes, bytes) : _mm_unpackhi_epi8(bytes, bytes);
        const __m128i twelve = _mm_and_si128(_mm_srli_epi16(s, 4), k.mask12);
        // (twelve * placement) >> 8, lane by lane.
        const __m128i placed =
            _mm_add_epi16(_mm_mullo_epi16(twelve, k.placeHigh), _mm_mulhi_epu16(twelve, k.placeLow));
        // Lanes 0 to 3 of each pixel summed into its lane 0 (lane 3 is 0).
        const __m128i two = _mm_add_epi16(placed, _mm_srli_epi64(placed, 32));
        sums[half] = _mm_add_epi16(two, _mm_srli_epi64(two, 16));
    }
    // Lanes 0 and 4 of both halves: pixels 0 to 3.
    const __m128i even = _mm_unpacklo_epi16(sums[0], sums[1]);
    const __m128i odd = _mm_unpackhi_epi16(sums[0], sums[1]);
    return _mm_unpacklo_epi16(even, odd);
}

// What a group needs of its triangle beyond the values, kept in registers
// across a span: the texture and the screen's layout.
struct GroupFrame {
    FillTexture texture;
    __m128i uMask;
    __m128i vMask;
    __m128i widthLog2;
    const Screen16* screen;
    // An opaque plain flat member writes one pixel value over the whole
    // span: worked out once per span, in the form the store takes.
    __m128i flatPixels;
    // An opaque textured flat member on the 2-byte screen: the screen pixel
    // of each of the palette's 256 entries under the triangle's colour, or
    // none (then every group works its pixels out).
    const uint16_t* texelPixels = nullptr;
};

// Opaque textured flat members on the 2-byte screen: every pixel is one of
// 256 values, the palette's entries under the one colour.
template <FillKind kind>
constexpr bool kTexelPixels =
    kind.textured && !kind.gouraud && kind.blend == FillBlend::opaque && kind.target == FillTarget::screen16;

// The 2-byte pixels of four texels (0xAARRGGBB) under a colour, as an opaque
// textured member draws them, in the low 64 bits.
template <bool direct>
inline __attribute__((always_inline)) __m128i opaqueTexelPixels16(__m128i texels, __m128i colour01, __m128i colour23,
                                                                  const Screen16& screen) {
    // Each byte c beside itself: c × 257 in its 16-bit lane.
    const __m128i t01 = _mm_srli_epi16(_mm_unpacklo_epi8(texels, texels), 2);
    const __m128i t23 = _mm_srli_epi16(_mm_unpackhi_epi8(texels, texels), 2);
    const __m128i p01 = _mm_mulhi_epi16(colour01, t01);
    const __m128i p23 = _mm_mulhi_epi16(colour23, t23);
    return screenPixels16<direct>(_mm_packus_epi16(_mm_srai_epi16(p01, 4), _mm_srai_epi16(p23, 4)), screen);
}

// The screen pixels of a palette under a colour, kept for the queue being
// drawn: the terrain's triangles share a few textures and colours, so one
// table serves thousands of them. A table is made for a palette and colour
// missed twice running (a one-off would cost more than it saves), and holds
// while the queue, the screen's layout, the palette and the colour stay.
struct TexelPixelTable {
    uint32_t queueDraw = 0;
    uint32_t layout = 0;
    bool direct = false;
    const PaletteEntry* palette = nullptr;
    uint64_t colour = 0;
    bool operator==(const TexelPixelTable&) const = default;
};
thread_local TexelPixelTable texelTableKey{};
thread_local TexelPixelTable texelTableLastAsked{};
alignas(16) thread_local uint16_t texelTable[256];

template <bool direct>
const uint16_t* texelPixelsFor(const FillContext& context, const Screen16& screen) {
    if (rasterState.queueDraw == 0 || context.texture.palette == nullptr) return nullptr;
    const uint64_t colour = context.flatColour;
    const TexelPixelTable key{rasterState.queueDraw, layoutsMade, direct, context.texture.palette, colour};
    if (key == texelTableKey) {
        texelTableLastAsked.queueDraw = 0;  // a miss after a hit is a first miss
        return texelTable;
    }
    if (!(key == texelTableLastAsked)) {
        texelTableLastAsked = key;
        return nullptr;
    }
    const __m128i colour01 = _mm_set1_epi64x(static_cast<long long>(colour));
    const PaletteEntry* palette = context.texture.palette;
    for (size_t i = 0; i < 256; i += 4) {
        const __m128i texels =
            _mm_setr_epi32(static_cast<int32_t>(palette[i].colour), static_cast<int32_t>(palette[i + 1].colour),
                           static_cast<int32_t>(palette[i + 2].colour), static_cast<int32_t>(palette[i + 3].colour));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(texelTable + i),
                         opaqueTexelPixels16<direct>(texels, colour01, colour01, screen));
    }
    texelTableKey = key;
    return texelTable;
}

// Opaque plain flat members: every pixel of a span the same.
template <FillKind kind>
constexpr bool kFlatPixels = !kind.textured && !kind.gouraud && kind.blend == FillBlend::opaque;

// An alpha or additive member only compares its depths, never stores them:
// it steps them with the sign bit flipped (adding 2^31 and stepping commute
// at 32 bits), as the signed comparison of unsigned depths takes them.
template <FillKind kind>
constexpr bool kBiasedDepths = kind.blend == FillBlend::alpha || kind.blend == FillBlend::additive;

// paletted: a textured member's texture has a palette (else ignored).
template <FillKind kind, bool direct, bool paletted>
inline __attribute__((always_inline)) void drawGroup(const GroupFrame& frame, const GroupValues& at, uint32_t* depth,
                                                     uint8_t* target, __m128i inGroup) {
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
    // A member that never stores its depths keeps them biased already
    // (kBiasedDepths).
    const __m128i farther = _mm_cmpgt_epi32(kBiasedDepths<kind> ? at.depth : _mm_xor_si128(at.depth, bias),
                                            _mm_xor_si128(stored, bias));
    const __m128i pass = _mm_andnot_si128(farther, inGroup);
    const int passing = _mm_movemask_epi8(pass);
    if (passing == 0) return;

    constexpr size_t bytes = kind.target == FillTarget::screen16 ? 2 : 4;
    if constexpr (kTexelPixels<kind>) {
        if (frame.texelPixels != nullptr) {
            // The four texels' numbers, each pixel then one look-up.
            const __m128i column = _mm_srli_epi32(_mm_and_si128(at.u, frame.uMask), 12);
            const __m128i row = _mm_srli_epi32(_mm_and_si128(at.v, frame.vMask), 12);
            const __m128i index = _mm_add_epi32(_mm_sll_epi32(row, frame.widthLog2), column);
            const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
            const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
            const uint8_t* texels = frame.texture.texels;
            const uint16_t* table = frame.texelPixels;
            const uint64_t pixels = uint64_t{table[texels[static_cast<uint32_t>(low)]]} |
                                    uint64_t{table[texels[low >> 32]]} << 16 |
                                    uint64_t{table[texels[static_cast<uint32_t>(high)]]} << 32 |
                                    uint64_t{table[texels[high >> 32]]} << 48;
            const __m128i drawn = _mm_cvtsi64_si128(static_cast<long long>(pixels));
            if (passing == 0xFFFF) {
                // Every pixel drawn (nearly always): stored as they stand,
                // with no read of the screen to wait on.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(target), drawn);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), at.depth);
                return;
            }
            const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(target));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target), select(_mm_packs_epi32(pass, pass), drawn, old));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), select(pass, at.depth, stored));
            return;
        }
    }
    if constexpr (kFlatPixels<kind>) {
        if constexpr (bytes == 2) {
            const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(target));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target), select(_mm_packs_epi32(pass, pass), frame.flatPixels, old));
        } else {
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target), select(pass, frame.flatPixels, old));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), select(pass, at.depth, stored));
        return;
    }

    __m128i p01;
    __m128i p23;
    if constexpr (kind.textured) {
        const __m128i texels = texelsOf<paletted>(frame.texture, frame.uMask, frame.vMask, frame.widthLog2, at);
        // (c × 257) >> 2 of each byte c: c beside itself is c × 257.
        const __m128i t01 = _mm_srli_epi16(_mm_unpacklo_epi8(texels, texels), 2);
        const __m128i t23 = _mm_srli_epi16(_mm_unpackhi_epi8(texels, texels), 2);
        p01 = _mm_mulhi_epi16(at.colour01, t01);
        p23 = _mm_mulhi_epi16(at.colour23, t23);
    } else {
        p01 = _mm_srai_epi16(at.colour01, 2);
        p23 = _mm_srai_epi16(at.colour23, 2);
    }
    // An opaque plain colour's bytes in one shift of the lanes.
    constexpr bool kPlainOpaque = !kind.textured && kind.blend == FillBlend::opaque;

    // What the target holds: an opaque member reads it only where some
    // pixel of the group is not drawn.
    const auto oldPixels = [target] {
        if constexpr (bytes == 2) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(target));
        } else {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
        }
    };
    __m128i old = kind.blend == FillBlend::opaque ? _mm_setzero_si128() : oldPixels();

    __m128i r01 = p01;
    __m128i r23 = p23;
    if constexpr (kind.target != FillTarget::image && kind.blend != FillBlend::opaque) {
        // The destination on the 12-bit scale; where only the alpha blend
        // reads it on a 2-byte screen of the shorter way (channels of at
        // most 8 bits), four times that, as the blend takes it.
        constexpr bool kTimesFour = bytes == 2 && direct && kind.blend != FillBlend::additive;
        __m128i d01;
        __m128i d23;
        if constexpr (bytes == 2) {
            destination16<kTimesFour ? 2 : 4>(old, *frame.screen, d01, d23);
        } else {
            d01 = _mm_srli_epi16(_mm_unpacklo_epi8(old, old), 4);
            d23 = _mm_srli_epi16(_mm_unpackhi_epi8(old, old), 4);
        }
        if constexpr (kind.blend == FillBlend::additive) {
            r01 = _mm_add_epi16(p01, d01);
            r23 = _mm_add_epi16(p23, d23);
        } else {
            // The weights of alpha a are a × 257 / 4 = 64a + a / 4 and
            // (256 - a) × 257 / 4 in blue, green and red, as the alpha
            // table holds them, worked out in the lanes. Each pixel's alpha
            // is its source byte (the lane cut to 0 … 255 as the pack cuts
            // it), set in both halves of its 32-bit lane: the weights are
            // formed once for the four pixels and then spread over each
            // pixel's four lanes. The fourth lane's weight is the table's 0
            // only where the fourth byte is kept; a 2-byte pixel has no
            // place for it.
            const __m128i source = _mm_packus_epi16(_mm_srai_epi16(p01, 4), _mm_srai_epi16(p23, 4));
            const __m128i alpha =
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_srli_epi16(source, 8), 0xF5), 0xF5);
            const auto weightOf = [](__m128i n) { return _mm_add_epi16(_mm_slli_epi16(n, 6), _mm_srli_epi16(n, 2)); };
            const __m128i w = weightOf(alpha);
            const __m128i v = weightOf(_mm_sub_epi16(_mm_set1_epi16(256), alpha));
            // Its fourth lane's weights: both halves, or only the low one
            // (and 0 above it) where the fourth byte is kept.
            __m128i wFourth = w;
            __m128i vFourth = v;
            if constexpr (bytes != 2) {
                const __m128i lowHalves = _mm_set1_epi32(0xFFFF);
                wFourth = _mm_and_si128(w, lowHalves);
                vFourth = _mm_and_si128(v, lowHalves);
            }
            const __m128i w01 = _mm_unpacklo_epi32(w, wFourth);
            const __m128i w23 = _mm_unpackhi_epi32(w, wFourth);
            const __m128i v01 = _mm_unpacklo_epi32(v, vFourth);
            const __m128i v23 = _mm_unpackhi_epi32(v, vFourth);
            const __m128i d4_01 = kTimesFour ? d01 : _mm_slli_epi16(d01, 2);
            const __m128i d4_23 = kTimesFour ? d23 : _mm_slli_epi16(d23, 2);
            r01 = _mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(p01, 2), w01), _mm_mulhi_epi16(d4_01, v01));
            r23 = _mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(p23, 2), w23), _mm_mulhi_epi16(d4_23, v23));
        }
    }

    const __m128i pixels = kPlainOpaque ? _mm_packus_epi16(_mm_srai_epi16(at.colour01, 6), _mm_srai_epi16(at.colour23, 6))
                                        : _mm_packus_epi16(_mm_srai_epi16(r01, 4), _mm_srai_epi16(r23, 4));
    const bool allPass = passing == 0xFFFF;
    if constexpr (kind.blend == FillBlend::opaque) {
        if (allPass) {
            // Every pixel of the group drawn (nearly always): the pixels and
            // depths stored as they stand.
            if constexpr (bytes == 2) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(target), screenPixels16<direct>(pixels, *frame.screen));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(target), pixels);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), at.depth);
            return;
        }
        old = oldPixels();
    }
    // A blend's pixels stored as they stand where every pixel of the group
    // passes (nearly always), else over what the target holds.
    if constexpr (bytes == 2) {
        const __m128i drawn = screenPixels16<direct>(pixels, *frame.screen);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target),
                         allPass ? drawn : select(_mm_packs_epi32(pass, pass), drawn, old));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), allPass ? pixels : select(pass, pixels, old));
    }

    if constexpr (kind.blend == FillBlend::opaque) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), select(pass, at.depth, stored));
    } else if constexpr (kind.blend == FillBlend::alphaDepth) {
        // Alpha at least one half: the alpha lane above 0x7FF, so its byte
        // (the lane >> 4, cut to 0 … 255) at least 128, the pixel's top bit.
        const __m128i source = _mm_packus_epi16(_mm_srai_epi16(p01, 4), _mm_srai_epi16(p23, 4));
        const __m128i write = _mm_and_si128(pass, _mm_srai_epi32(source, 31));
        // Nothing stored where no pixel writes its depth.
        if (_mm_movemask_epi8(write) != 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), select(write, at.depth, stored));
        }
    }
}

// Opaque plain gouraud members on 2-byte screens: their spans go eight
// pixels a step, two groups' depths and one 16-byte load and store of the
// screen, the 2-byte pixels of both groups packed together.
template <FillKind kind>
constexpr bool kEightPixels = kind.target == FillTarget::screen16 && !kind.textured && kind.gouraud &&
                              kind.blend == FillBlend::opaque;

// Eight saturated 0xAARRGGBB pixels (four in each) to 2-byte pixels.
template <bool direct>
inline __attribute__((always_inline)) __m128i screenPixels16x8(__m128i first, __m128i second, const Screen16& k) {
    if constexpr (direct) {
        return _mm_packs_epi32(directSums16(first, k), directSums16(second, k));
    }
    return _mm_unpacklo_epi64(screenPixels16<false>(first, k), screenPixels16<false>(second, k));
}

// Eight pixels of such a span: `at` the first group's values, `next` the
// second's. Exactly what two calls of drawGroup do.
template <bool direct>
inline __attribute__((always_inline)) void drawEight(const GroupFrame& frame, const GroupValues& at,
                                                     const GroupValues& next, uint32_t* depth, uint8_t* target) {
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
    const __m128i storedNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + 4));
    const __m128i farther = _mm_cmpgt_epi32(_mm_xor_si128(at.depth, bias), _mm_xor_si128(stored, bias));
    const __m128i fartherNext = _mm_cmpgt_epi32(_mm_xor_si128(next.depth, bias), _mm_xor_si128(storedNext, bias));
    const __m128i farther16 = _mm_packs_epi32(farther, fartherNext);
    const int failed = _mm_movemask_epi8(farther16);
    if (failed == 0xFFFF) return;
    const __m128i pixels = screenPixels16x8<direct>(
        _mm_packus_epi16(_mm_srai_epi16(at.colour01, 6), _mm_srai_epi16(at.colour23, 6)),
        _mm_packus_epi16(_mm_srai_epi16(next.colour01, 6), _mm_srai_epi16(next.colour23, 6)), *frame.screen);
    if (failed == 0) {
        // Every pixel passes (nearly always): the pixels and depths are
        // stored as they stand, with no read of the screen.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), pixels);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), at.depth);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + 4), next.depth);
        return;
    }
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), select(farther16, old, pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), select(farther, stored, at.depth));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + 4), select(fartherNext, storedNext, next.depth));
}

// The last one to three pixels of a span at the right-hand end of a row
// (or of a row narrower than a group) through copies, pixel by pixel, so
// nothing past the row is read or written. The group's values come as five
// vectors, in registers: taken by reference they would be stored to memory
// for every span whose end might come here.
template <FillKind kind, bool direct, bool paletted>
__attribute__((noinline)) void drawLastPixels(const GroupFrame& frame, __m128i atDepth, __m128i atU, __m128i atV,
                                              __m128i atColour01, __m128i atColour23, uint32_t* depth,
                                              uint8_t* target, int32_t left) {
    const GroupValues at{atDepth, atU, atV, atColour01, atColour23};
    constexpr size_t bytes = kind.target == FillTarget::screen16 ? 2 : 4;
    alignas(16) uint32_t depthCopy[4] = {};
    alignas(16) uint8_t targetCopy[16] = {};
    const auto n = static_cast<uint32_t>(left);
    std::memcpy(depthCopy, depth, n * 4);
    std::memcpy(targetCopy, target, n * bytes);
    drawGroup<kind, direct, paletted>(frame, at, depthCopy, targetCopy, firstLanes(left));
    std::memcpy(depth, depthCopy, n * 4);
    std::memcpy(target, targetCopy, n * bytes);
}

#if defined(FILL_KERNELS_AVX2)
// ---- eight pixels a group (the AVX2 build, textured members) ------------
//
// The same arithmetic on eight pixels: the 256-bit instructions work on two
// 128-bit halves, so a register of colour lanes holds pixels 0, 1 | 4, 5 or
// 2, 3 | 6, 7 (as the byte unpacks of eight texels in order give them), and
// the packs bring them back in order. Texels come by gathers.

struct WideValues {
    __m256i depth;
    __m256i u;
    __m256i v;
    __m256i colourA;  // pixels 0, 1 | 4, 5, four lanes each
    __m256i colourB;  // pixels 2, 3 | 6, 7
};
struct WideSteps {
    WideValues offset;  // 0 to 7 gradients
    WideValues step;    // 8 gradients
};

inline __attribute__((always_inline)) __m256i wideTimes(uint32_t g) {
    return _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(g)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

inline __attribute__((always_inline)) WideSteps wideSteps(const FillValues& g, bool gouraud) {
    const auto u = static_cast<uint32_t>(g.u), v = static_cast<uint32_t>(g.v);
    WideSteps s{{wideTimes(g.depth), wideTimes(u), wideTimes(v), _mm256_setzero_si256(), _mm256_setzero_si256()},
                {_mm256_set1_epi32(static_cast<int32_t>(g.depth * 8u)), _mm256_set1_epi32(static_cast<int32_t>(u * 8u)),
                 _mm256_set1_epi32(static_cast<int32_t>(v * 8u)), _mm256_setzero_si256(), _mm256_setzero_si256()}};
    if (gouraud) {
        uint64_t packed;
        std::memcpy(&packed, g.colour.data(), sizeof packed);
        const __m256i c1 = _mm256_set1_epi64x(static_cast<long long>(packed));
        // k gradients in the 64-bit lane of pixel k.
        s.offset.colourA = _mm256_mullo_epi16(c1, _mm256_setr_epi16(0, 0, 0, 0, 1, 1, 1, 1, 4, 4, 4, 4, 5, 5, 5, 5));
        s.offset.colourB = _mm256_mullo_epi16(c1, _mm256_setr_epi16(2, 2, 2, 2, 3, 3, 3, 3, 6, 6, 6, 6, 7, 7, 7, 7));
        s.step.colourA = _mm256_slli_epi16(c1, 3);
        s.step.colourB = s.step.colourA;
    }
    return s;
}

inline __attribute__((always_inline)) __m256i wideSelect(__m256i mask, __m256i chosen, __m256i otherwise) {
    return _mm256_blendv_epi8(otherwise, chosen, mask);
}
inline __attribute__((always_inline)) __m256i wideFirstLanes(int32_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
// The alpha table's weight of each lane's alpha n: n × 257 / 4.
inline __attribute__((always_inline)) __m256i wideWeightOf(__m256i n) {
    return _mm256_add_epi16(_mm256_slli_epi16(n, 6), _mm256_srli_epi16(n, 2));
}
inline __attribute__((always_inline)) __m256i wideOf(__m128i v) { return _mm256_broadcastsi128_si256(v); }
// The low 16 bits of eight 32-bit lanes, in order.
inline __attribute__((always_inline)) __m128i wideLow16(__m256i v) {
    const __m256i packed = _mm256_packs_epi32(v, v);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// The texel numbers of eight pixels.
inline __attribute__((always_inline)) __m256i wideTexelIndex(const GroupFrame& frame, const WideValues& at) {
    const __m256i column = _mm256_srli_epi32(_mm256_and_si256(at.u, wideOf(frame.uMask)), 12);
    const __m256i row = _mm256_srli_epi32(_mm256_and_si256(at.v, wideOf(frame.vMask)), 12);
    return _mm256_add_epi32(_mm256_sll_epi32(row, frame.widthLog2), column);
}
// The numbers of eight pixels' texels, for loads one by one (a gather
// waits for all of its loads, and a palette's texels take two in a row),
// two to a 64-bit word as they leave the vector register.
struct WideNumbers {
    uint64_t pair[4];
    uint32_t operator[](size_t i) const { return static_cast<uint32_t>(pair[i / 2] >> (32 * (i % 2))); }
};
inline __attribute__((always_inline)) WideNumbers wideNumbers(__m256i index) {
    const __m128i low = _mm256_castsi256_si128(index);
    const __m128i high = _mm256_extracti128_si256(index, 1);
    return {{static_cast<uint64_t>(_mm_cvtsi128_si64(low)), static_cast<uint64_t>(_mm_extract_epi64(low, 1)),
             static_cast<uint64_t>(_mm_cvtsi128_si64(high)), static_cast<uint64_t>(_mm_extract_epi64(high, 1))}};
}
// Eight texels as 0xAARRGGBB, in order: straight from the texels by one
// gather, or each through its palette entry.
template <bool paletted>
inline __attribute__((always_inline)) __m256i wideTexels(const GroupFrame& frame, const WideValues& at) {
    const __m256i index = wideTexelIndex(frame, at);
    if constexpr (paletted) {
        const WideNumbers k = wideNumbers(index);
        const uint8_t* t = frame.texture.texels;
        const PaletteEntry* p = frame.texture.palette;
        const auto texel = [&](size_t i) { return static_cast<int32_t>(p[t[k[i]]].colour); };
        return _mm256_setr_epi32(texel(0), texel(1), texel(2), texel(3), texel(4), texel(5), texel(6), texel(7));
    } else {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(frame.texture.texels), index, 4);
    }
}

// The destination's channels of eight 2-byte pixels on the 12-bit scale
// (down as destination16), in the two halves' layout.
template <int down>
inline __attribute__((always_inline)) void wideDestination16(__m128i pixels, const Screen16& k, __m256i& dA,
                                                             __m256i& dB) {
    const __m256i wide = _mm256_cvtepu16_epi32(pixels);
    const __m256i pairs = _mm256_or_si256(wide, _mm256_slli_epi32(wide, 16));
    const __m256i mask = wideOf(k.screenMask), expand = wideOf(k.expand);
    dA = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_unpacklo_epi32(pairs, pairs), mask), expand), down);
    dB = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_unpackhi_epi32(pairs, pairs), mask), expand), down);
}

// Eight saturated 0xAARRGGBB pixels (in order) to 2-byte pixels.
template <bool direct>
inline __attribute__((always_inline)) __m128i wideScreenPixels16(__m256i bytes, const Screen16& k) {
    if constexpr (direct) {
        const __m256i low = _mm256_and_si256(bytes, wideOf(k.lowMask));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 8), wideOf(k.highMask));
        const __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(low, wideOf(k.lowTimes)),
                                              _mm256_madd_epi16(high, wideOf(k.highTimes)));
        return wideLow16(_mm256_srai_epi32(_mm256_sll_epi32(sums, k.liftUp), 16));
    }
    return _mm_unpacklo_epi64(screenPixels16<false>(_mm256_castsi256_si128(bytes), k),
                              screenPixels16<false>(_mm256_extracti128_si256(bytes, 1), k));
}

// Eight pixels of a textured member: drawGroup's steps, eight at once.
template <FillKind kind, bool direct, bool paletted>
inline __attribute__((always_inline)) void drawWideGroup(const GroupFrame& frame, const WideValues& at, uint32_t* depth,
                                                         uint8_t* target, __m256i inGroup) {
    static_assert(kind.textured);
    constexpr size_t bytes = kind.target == FillTarget::screen16 ? 2 : 4;
    const __m256i bias = _mm256_set1_epi32(INT32_MIN);
    const __m256i stored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth));
    const __m256i farther = _mm256_cmpgt_epi32(kBiasedDepths<kind> ? at.depth : _mm256_xor_si256(at.depth, bias),
                                               _mm256_xor_si256(stored, bias));
    const __m256i pass = _mm256_andnot_si256(farther, inGroup);
    const int passing = _mm256_movemask_epi8(pass);
    if (passing == 0) return;
    const bool allPass = passing == -1;

    if constexpr (kTexelPixels<kind>) {
        if (frame.texelPixels != nullptr) {
            // Each pixel one look-up of its texel's screen pixel.
            const WideNumbers k = wideNumbers(wideTexelIndex(frame, at));
            const uint8_t* t = frame.texture.texels;
            const uint16_t* table = frame.texelPixels;
            // Four pixels to a 64-bit word.
            const auto pixel = [&](size_t i) { return uint64_t{table[t[k[i]]]}; };
            const uint64_t first = pixel(0) | pixel(1) << 16 | pixel(2) << 32 | pixel(3) << 48;
            const uint64_t second = pixel(4) | pixel(5) << 16 | pixel(6) << 32 | pixel(7) << 48;
            const __m128i drawn =
                _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
            auto* out = reinterpret_cast<__m128i*>(target);
            if (allPass) {
                _mm_storeu_si128(out, drawn);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth), at.depth);
            } else {
                const __m128i old = _mm_loadu_si128(out);
                _mm_storeu_si128(out, _mm_blendv_epi8(old, drawn, wideLow16(pass)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth), wideSelect(pass, at.depth, stored));
            }
            return;
        }
    }

    const __m256i texels = wideTexels<paletted>(frame, at);
    const __m256i tA = _mm256_srli_epi16(_mm256_unpacklo_epi8(texels, texels), 2);
    const __m256i tB = _mm256_srli_epi16(_mm256_unpackhi_epi8(texels, texels), 2);
    const __m256i pA = _mm256_mulhi_epi16(at.colourA, tA);
    const __m256i pB = _mm256_mulhi_epi16(at.colourB, tB);

    __m256i rA = pA;
    __m256i rB = pB;
    __m128i old16 = _mm_setzero_si128();
    __m256i old32 = _mm256_setzero_si256();
    if constexpr (kind.blend != FillBlend::opaque) {
        if constexpr (bytes == 2) {
            old16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
        } else {
            old32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target));
        }
    }
    if constexpr (kind.target != FillTarget::image && kind.blend != FillBlend::opaque) {
        constexpr bool kTimesFour = bytes == 2 && direct && kind.blend != FillBlend::additive;
        __m256i dA;
        __m256i dB;
        if constexpr (bytes == 2) {
            wideDestination16<kTimesFour ? 2 : 4>(old16, *frame.screen, dA, dB);
        } else {
            dA = _mm256_srli_epi16(_mm256_unpacklo_epi8(old32, old32), 4);
            dB = _mm256_srli_epi16(_mm256_unpackhi_epi8(old32, old32), 4);
        }
        if constexpr (kind.blend == FillBlend::additive) {
            rA = _mm256_add_epi16(pA, dA);
            rB = _mm256_add_epi16(pB, dB);
        } else {
            // As drawGroup: the weights of each pixel's alpha byte, formed
            // once and spread over its four lanes.
            const __m256i source = _mm256_packus_epi16(_mm256_srai_epi16(pA, 4), _mm256_srai_epi16(pB, 4));
            const __m256i alpha =
                _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(_mm256_srli_epi16(source, 8), 0xF5), 0xF5);
            const __m256i w = wideWeightOf(alpha);
            const __m256i v = wideWeightOf(_mm256_sub_epi16(_mm256_set1_epi16(256), alpha));
            __m256i wFourth = w;
            __m256i vFourth = v;
            if constexpr (bytes != 2) {
                const __m256i lowHalves = _mm256_set1_epi32(0xFFFF);
                wFourth = _mm256_and_si256(w, lowHalves);
                vFourth = _mm256_and_si256(v, lowHalves);
            }
            const __m256i wA = _mm256_unpacklo_epi32(w, wFourth);
            const __m256i wB = _mm256_unpackhi_epi32(w, wFourth);
            const __m256i vA = _mm256_unpacklo_epi32(v, vFourth);
            const __m256i vB = _mm256_unpackhi_epi32(v, vFourth);
            const __m256i d4A = kTimesFour ? dA : _mm256_slli_epi16(dA, 2);
            const __m256i d4B = kTimesFour ? dB : _mm256_slli_epi16(dB, 2);
            rA = _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(pA, 2), wA), _mm256_mulhi_epi16(d4A, vA));
            rB = _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(pB, 2), wB), _mm256_mulhi_epi16(d4B, vB));
        }
    }
    const __m256i pixels = _mm256_packus_epi16(_mm256_srai_epi16(rA, 4), _mm256_srai_epi16(rB, 4));

    if constexpr (kind.blend == FillBlend::opaque) {
        if (!allPass) {
            if constexpr (bytes == 2) {
                old16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
            } else {
                old32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target));
            }
        }
    }
    if constexpr (bytes == 2) {
        const __m128i drawn = wideScreenPixels16<direct>(pixels, *frame.screen);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target),
                         allPass ? drawn : _mm_blendv_epi8(old16, drawn, wideLow16(pass)));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), allPass ? pixels : wideSelect(pass, pixels, old32));
    }

    if constexpr (kind.blend == FillBlend::opaque) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth), allPass ? at.depth : wideSelect(pass, at.depth, stored));
    } else if constexpr (kind.blend == FillBlend::alphaDepth) {
        const __m256i source = _mm256_packus_epi16(_mm256_srai_epi16(pA, 4), _mm256_srai_epi16(pB, 4));
        const __m256i write = _mm256_and_si256(pass, _mm256_srai_epi32(source, 31));
        if (_mm256_movemask_epi8(write) != 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth), wideSelect(write, at.depth, stored));
        }
    }
}
#endif

// How far ahead a span asks for the lines under it: rows down, and bytes of
// each buffer at most.
constexpr size_t kPrefetchRows = 3;
constexpr size_t kPrefetchBytes = 1024;

// direct: the 2-byte screen's pixels packed the shorter way.
template <FillKind kind, bool direct>
class Sse2Span {
public:
    // Every span from its leftmost pixel, drawn left to right.
    static constexpr bool kFromTheLeft = true;

    explicit Sse2Span(const FillContext& context, const Screen16* screen)
        : targetPitch_(context.targetPitch),
          depthPitch_(context.depthPitch),
          rowPixels_(static_cast<int32_t>(std::min<size_t>(
              {context.targetPitch / (kind.target == FillTarget::screen16 ? 2 : 4), context.depthPitch,
               size_t{INT32_MAX}}))),
          frame_{context.texture,
                 _mm_set1_epi32(static_cast<int32_t>(context.texture.uMask)),
                 _mm_set1_epi32(static_cast<int32_t>(context.texture.vMask)),
                 _mm_cvtsi32_si128(static_cast<int32_t>(context.texture.widthLog2)),
                 screen,
                 _mm_setzero_si128()},
          // A flat member's gradients hold no colour (the set-up leaves it 0)
          // and every span starts with the triangle's one colour.
          steps_(kind.gouraud ? groupSteps(context.gradient) : flatGroupSteps(context.gradient)),
          flatColour_(_mm_set1_epi64x(static_cast<long long>(kind.gouraud ? 0 : context.flatColour))),
          depthGradient_(context.gradient.depth) {
        if constexpr (kTexelPixels<kind>) frame_.texelPixels = texelPixelsFor<direct>(context, *screen);
#if defined(FILL_KERNELS_AVX2)
        if constexpr (kind.textured) {
            // Not for a triangle drawn through a texel table, whose groups
            // are all of four pixels.
            if (!kTexelPixels<kind> || frame_.texelPixels == nullptr) {
                wideSteps_ = wideSteps(context.gradient, kind.gouraud);
            }
        }
#endif
        if constexpr (kFlatPixels<kind>) {
            // What drawGroup makes of the one colour, once for the triangle:
            // the same pixel in every lane.
            const __m128i bytes4 = _mm_packus_epi16(_mm_srai_epi16(_mm_srai_epi16(flatColour_, 2), 4),
                                                    _mm_srai_epi16(_mm_srai_epi16(flatColour_, 2), 4));
            if constexpr (kind.target == FillTarget::screen16) {
                const __m128i four = screenPixels16<direct>(bytes4, *screen);
                frame_.flatPixels = _mm_unpacklo_epi64(four, four);
            } else {
                frame_.flatPixels = bytes4;
            }
        }
    }

    void draw(const FillLeanSpan& span) const {
        uint32_t* depth = span.depth;
        uint8_t* target = span.pixel;

        // The next row's span starts near this one's: its first depth and
        // target lines are asked for now, while this span is drawn. A
        // textured member also asks for the lines under its whole span a few
        // rows down, so that a large screen's rows (far more than the caches
        // hold) are on their way when the walk gets there.
        // (Hints only: addresses below the last row are never read.)
        constexpr size_t kTargetBytes = kind.target == FillTarget::screen16 ? 2 : 4;
        const uintptr_t depthAt = reinterpret_cast<uintptr_t>(depth);
        const uintptr_t targetAt = reinterpret_cast<uintptr_t>(target);
        _mm_prefetch(reinterpret_cast<const char*>(depthAt + depthPitch_ * 4), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(targetAt + targetPitch_), _MM_HINT_T0);
        // Only where a pixel costs enough to hide the asking: a plain
        // member's pixels are drawn faster than the hints are given.
        // A line of each from the span's first pixel on, one more every 64
        // bytes: a span of up to 16 pixels (nearly every one) asks for one
        // line of each and no more.
        if constexpr (kind.textured) {
            const uintptr_t depthAhead = depthAt + depthPitch_ * 4 * kPrefetchRows;
            const uintptr_t targetAhead = targetAt + targetPitch_ * kPrefetchRows;
            _mm_prefetch(reinterpret_cast<const char*>(depthAhead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(targetAhead), _MM_HINT_T0);
            static_assert(16 * 4 <= 64 && 16 * kTargetBytes <= 64);
            if (span.count > 16) {
                const size_t depthBytes =
                    std::min<size_t>(size_t{static_cast<uint32_t>(span.count)} * 4, kPrefetchBytes);
                for (size_t offset = 64; offset < depthBytes; offset += 64) {
                    _mm_prefetch(reinterpret_cast<const char*>(depthAhead + offset), _MM_HINT_T0);
                }
                const size_t targetBytes =
                    std::min<size_t>(size_t{static_cast<uint32_t>(span.count)} * kTargetBytes, kPrefetchBytes);
                for (size_t offset = 64; offset < targetBytes; offset += 64) {
                    _mm_prefetch(reinterpret_cast<const char*>(targetAhead + offset), _MM_HINT_T0);
                }
            }
        }

#if defined(FILL_KERNELS_AVX2)
        // (Pixels through a texel table cost a look-up each: in groups of
        // four fewer are looked up past a short span's end.)
        if constexpr (kind.textured) {
            if (!kTexelPixels<kind> || frame_.texelPixels == nullptr) {
                if (frame_.texture.palette != nullptr) {
                    drawWideGroups<true>(frame_, span, depth, target);
                } else {
                    drawWideGroups<false>(frame_, span, depth, target);
                }
                return;
            }
        }
#endif
        GroupValues at = kind.gouraud ? groupStart(span, steps_) : flatGroupStart(span.start, steps_, flatColour_);
        if constexpr (kBiasedDepths<kind>) at.depth = _mm_xor_si128(at.depth, _mm_set1_epi32(INT32_MIN));
        if constexpr (kFlatPixels<kind>) {
            if (span.count >= 4) {
                drawFlatRun(span, at.depth, depth, target);
                return;
            }
        }
        // Whether the texels go through a palette is asked once a span.
        if constexpr (kind.textured) {
            if (frame_.texture.palette != nullptr) {
                drawGroups<true>(frame_, span, at, depth, target);
                return;
            }
        }
        drawGroups<false>(frame_, span, at, depth, target);
    }

private:
    // An opaque plain flat span of four pixels or more: eight pixels a step
    // (one 16-byte store of 2-byte pixels, two of 4-byte ones), and its last
    // pixels as one whole step that ends at the span's last pixel and so
    // overlaps the step before. Drawing a pixel twice leaves it as drawing
    // it once: a pixel that passed holds the colour and its own depth and
    // passes again with the same result, one that failed fails again. The
    // last step's depths are read before anything is stored, so its loads
    // never wait for the stores it overlaps.
    inline __attribute__((always_inline)) void drawFlatRun(const FillLeanSpan& span, __m128i at, uint32_t* depth,
                                                           uint8_t* target) const {
        constexpr size_t bytes = kind.target == FillTarget::screen16 ? 2 : 4;
        const int32_t count = span.count;
        const __m128i four = steps_.step.depth;
        if (count < 8) {
            // Two groups of four: the first pixels' and the last four's.
            const int32_t last = count - 4;
            const __m128i lastAt = _mm_add_epi32(
                _mm_set1_epi32(static_cast<int32_t>(span.start.depth + static_cast<uint32_t>(last) * depthGradient_)),
                steps_.offset.depth);
            uint32_t* lastDepth = depth + last;
            const __m128i lastStored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastDepth));
            flatFour(at, _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth)), depth, target);
            flatFour(lastAt, lastStored, lastDepth, target + size_t{static_cast<uint32_t>(last)} * bytes);
            return;
        }
        const int32_t last = count - 8;
        const __m128i lastAt = _mm_add_epi32(
            _mm_set1_epi32(static_cast<int32_t>(span.start.depth + static_cast<uint32_t>(last) * depthGradient_)),
            steps_.offset.depth);
        uint32_t* lastDepth = depth + last;
        const __m128i lastStored0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastDepth));
        const __m128i lastStored1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastDepth + 4));
        uint8_t* const lastTarget = target + size_t{static_cast<uint32_t>(last)} * bytes;
        if (count <= 16) {
            // Two steps at most (nearly every span of a small triangle): no
            // loop to set up.
            if (last > 0) {
                flatEight(at, _mm_add_epi32(at, four), _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + 4)), depth, target);
            }
            flatEight(lastAt, _mm_add_epi32(lastAt, four), lastStored0, lastStored1, lastDepth, lastTarget);
            return;
        }
        const __m128i eight = _mm_add_epi32(four, four);
        for (int32_t left = last; left > 0; left -= 8) {
            flatEight(at, _mm_add_epi32(at, four), _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + 4)), depth, target);
            at = _mm_add_epi32(at, eight);
            depth += 8;
            target += 8 * bytes;
        }
        flatEight(lastAt, _mm_add_epi32(lastAt, four), lastStored0, lastStored1, lastDepth, lastTarget);
    }

    // Eight pixels of an opaque plain flat span against their stored depths.
    // Where every pixel passes (nearly always) the colour and depths are
    // stored as they stand, with no read of the screen.
    inline __attribute__((always_inline)) void flatEight(__m128i at0, __m128i at1, __m128i stored0, __m128i stored1,
                                                         uint32_t* depth, uint8_t* target) const {
        const __m128i bias = _mm_set1_epi32(INT32_MIN);
        const __m128i farther0 = _mm_cmpgt_epi32(_mm_xor_si128(at0, bias), _mm_xor_si128(stored0, bias));
        const __m128i farther1 = _mm_cmpgt_epi32(_mm_xor_si128(at1, bias), _mm_xor_si128(stored1, bias));
        const __m128i farther = _mm_packs_epi32(farther0, farther1);
        const int failed = _mm_movemask_epi8(farther);
        const __m128i pixels = frame_.flatPixels;
        auto* const out = reinterpret_cast<__m128i*>(target);
        if (failed == 0) {
            _mm_storeu_si128(out, pixels);
            if constexpr (kind.target != FillTarget::screen16) _mm_storeu_si128(out + 1, pixels);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), at0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + 4), at1);
            return;
        }
        if (failed == 0xFFFF) return;
        if constexpr (kind.target == FillTarget::screen16) {
            _mm_storeu_si128(out, select(farther, _mm_loadu_si128(out), pixels));
        } else {
            _mm_storeu_si128(out, select(farther0, _mm_loadu_si128(out), pixels));
            _mm_storeu_si128(out + 1, select(farther1, _mm_loadu_si128(out + 1), pixels));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), select(farther0, stored0, at0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + 4), select(farther1, stored1, at1));
    }

    // Four pixels likewise.
    inline __attribute__((always_inline)) void flatFour(__m128i at, __m128i stored, uint32_t* depth,
                                                        uint8_t* target) const {
        const __m128i bias = _mm_set1_epi32(INT32_MIN);
        const __m128i farther = _mm_cmpgt_epi32(_mm_xor_si128(at, bias), _mm_xor_si128(stored, bias));
        const int failed = _mm_movemask_epi8(farther);
        const __m128i pixels = frame_.flatPixels;
        auto* const out = reinterpret_cast<__m128i*>(target);
        if (failed == 0) {
            if constexpr (kind.target == FillTarget::screen16) {
                _mm_storel_epi64(out, pixels);
            } else {
                _mm_storeu_si128(out, pixels);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), at);
            return;
        }
        if (failed == 0xFFFF) return;
        if constexpr (kind.target == FillTarget::screen16) {
            _mm_storel_epi64(out, select(_mm_packs_epi32(farther, farther), _mm_loadl_epi64(out), pixels));
        } else {
            _mm_storeu_si128(out, select(farther, _mm_loadu_si128(out), pixels));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), select(farther, stored, at));
    }

#if defined(FILL_KERNELS_AVX2)
    // A textured span eight pixels a group from its first pixel, its last
    // five to seven pixels as one group where the row has room for it; else
    // those go four at a time (drawGroups).
    template <bool paletted>
    inline __attribute__((always_inline)) void drawWideGroups(const GroupFrame& frame, const FillLeanSpan& span,
                                                              uint32_t* depth, uint8_t* target) const {
        constexpr size_t bytes = kind.target == FillTarget::screen16 ? 2 : 4;
        const FillValues& start = span.start;
        uint32_t firstDepth = start.depth;
        if constexpr (kBiasedDepths<kind>) firstDepth ^= 0x80000000u;
        const __m256i colour = kind.gouraud ? _mm256_broadcastq_epi64(span.colour) : _mm256_broadcastq_epi64(flatColour_);
        WideValues wide{_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(firstDepth)), wideSteps_.offset.depth),
                        _mm256_add_epi32(_mm256_set1_epi32(start.u), wideSteps_.offset.u),
                        _mm256_add_epi32(_mm256_set1_epi32(start.v), wideSteps_.offset.v), colour, colour};
        if constexpr (kind.gouraud) {
            wide.colourA = _mm256_add_epi16(wide.colourA, wideSteps_.offset.colourA);
            wide.colourB = _mm256_add_epi16(wide.colourB, wideSteps_.offset.colourB);
        }
        const __m256i every = _mm256_set1_epi32(-1);
        int32_t left = span.count;
        for (; left >= 8; left -= 8) {
            drawWideGroup<kind, direct, paletted>(frame, wide, depth, target, every);
            wide.depth = _mm256_add_epi32(wide.depth, wideSteps_.step.depth);
            wide.u = _mm256_add_epi32(wide.u, wideSteps_.step.u);
            wide.v = _mm256_add_epi32(wide.v, wideSteps_.step.v);
            if constexpr (kind.gouraud) {
                wide.colourA = _mm256_add_epi16(wide.colourA, wideSteps_.step.colourA);
                wide.colourB = _mm256_add_epi16(wide.colourB, wideSteps_.step.colourB);
            }
            depth += 8;
            target += 8 * bytes;
        }
        if (left == 0) return;
        if (left > 4 && span.first + span.count + (8 - left) <= rowPixels_) {
            drawWideGroup<kind, direct, paletted>(frame, wide, depth, target, wideFirstLanes(left));
            return;
        }
        // One to four pixels (a group of eight would fetch texels for
        // more lanes than it draws), or at the row's right-hand end: the
        // rest as the four-pixel kernels draw it, from where the
        // eight-pixel groups stopped.
        FillLeanSpan rest = span;
        rest.first = span.first + span.count - left;
        rest.count = left;
        const GroupValues at{_mm256_castsi256_si128(wide.depth), _mm256_castsi256_si128(wide.u),
                             _mm256_castsi256_si128(wide.v), _mm256_castsi256_si128(wide.colourA),
                             _mm256_castsi256_si128(wide.colourB)};
        drawGroups<paletted>(frame, rest, at, depth, target);
    }
#endif

    template <bool paletted>
    inline __attribute__((always_inline)) void drawGroups(const GroupFrame& frame, const FillLeanSpan& span,
                                                          GroupValues at, uint32_t* depth, uint8_t* target) const {
        constexpr size_t bytes = kind.target == FillTarget::screen16 ? 2 : 4;
        const int32_t x = span.first;
        const __m128i all = _mm_set1_epi32(-1);
        int32_t left = span.count;
        if constexpr (kEightPixels<kind>) {
            for (; left >= 8; left -= 8) {
                GroupValues next = at;
                advance(next);
                drawEight<direct>(frame, at, next, depth, target);
                at = next;
                advance(at);
                depth += 8;
                target += 8 * bytes;
            }
        }
        for (; left >= 4; left -= 4) {
            drawGroup<kind, direct, paletted>(frame, at, depth, target, all);
            advance(at);
            depth += 4;
            target += 4 * bytes;
        }
        if (left > 0) {
            // The last one to three pixels as a group of four whose other
            // lanes take back what they held, when the row has room for the
            // whole group; else through copies.
            if (x + span.count + (4 - left) <= rowPixels_) {
                drawGroup<kind, direct, paletted>(frame, at, depth, target, firstLanes(left));
            } else {
                drawLastPixels<kind, direct, paletted>(frame, at.depth, at.u, at.v, at.colour01, at.colour23, depth, target,
                                             left);
            }
        }
    }

    inline __attribute__((always_inline)) void advance(GroupValues& at) const {
        at.depth = _mm_add_epi32(at.depth, steps_.step.depth);
        if constexpr (kind.textured) {
            at.u = _mm_add_epi32(at.u, steps_.step.u);
            at.v = _mm_add_epi32(at.v, steps_.step.v);
        }
        if constexpr (kind.gouraud) {
            at.colour01 = _mm_add_epi16(at.colour01, steps_.step.colour01);
            at.colour23 = _mm_add_epi16(at.colour23, steps_.step.colour23);
        }
    }

    size_t targetPitch_;
    size_t depthPitch_;
    int32_t rowPixels_;  // pixels of a row both buffers hold
    GroupFrame frame_;
    GroupSteps steps_;
    __m128i flatColour_;  // a flat member's one colour, twice
    uint32_t depthGradient_;  // per pixel
#if defined(FILL_KERNELS_AVX2)
    // Textured members' eight-pixel groups (set only for those that draw
    // any).
    WideSteps wideSteps_;
#endif
};

template <FillKind kind>
void fill(TriangleRecord& triangle, const ClipRect& clip) {
    if constexpr (kind.target == FillTarget::screen16) {
        const Screen16* screen = &screen16();
        if (screen->direct) {
            fillTriangle<kind, Sse2Span<kind, true>>(triangle, clip, screen);
        } else {
            fillTriangle<kind, Sse2Span<kind, false>>(triangle, clip, screen);
        }
    } else {
        fillTriangle<kind, Sse2Span<kind, false>>(triangle, clip, static_cast<const Screen16*>(nullptr));
    }
}

constexpr FillBlend kOpaque = FillBlend::opaque;
constexpr FillBlend kAlpha = FillBlend::alpha;
constexpr FillBlend kAdditive = FillBlend::additive;
constexpr FillBlend kAlphaDepth = FillBlend::alphaDepth;  // and Masked
constexpr FillTarget k16 = FillTarget::screen16;
constexpr FillTarget k32 = FillTarget::screen32;
constexpr FillTarget kImg = FillTarget::image;


// The members of these kernels, for fillTableOf.
template <FillKind kind>
struct KernelFill {
    static constexpr TriFiller member = fill<kind>;
};
template <FillTarget target>
constexpr FillerTable kernelTable() {
    return fillTableOf<KernelFill, target>();
}

}  // namespace
