// The row kernels the game draws with, in SSE2. 4-byte rows go four pixels
// a step, four 16-bit lanes (blue, green, red, fourth) per pixel and two
// pixels to a register; 2-byte rows go eight pixels a step, each channel of
// the eight side by side in one register. They give exactly the pixels of
// the reference kernels in blit_scalar.cpp: the same 14-bit operands, the
// same high halves of the products, the same saturation.
//
// What costs little is sorted out first: a step wholly clear is left, a
// step of one palette index reads one entry, a step wholly opaque is
// stored without blending. Everything a call's rows share (the layout's
// shifts and masks, the tint, whether the colour table is plain) is worked
// out once per call.
//
// The alpha weights are derived in the registers from the alpha lane
// instead of being gathered from AlphaWeights one pixel at a time:
// a × 257 / 4 is the widened alpha shifted right by 2, and (256 − a) × 257 / 4
// rounded down is 0x4040 minus that, minus 1 when a is not a multiple of 4.
// The tests hold both against the table for every alpha.
#include <emmintrin.h>

#include <cstring>

#include "display/blend_weights.h"
#include "display/blit_rows.h"

namespace blit_sse2 {
namespace {

__m128i splat16(int32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
__m128i splat32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }

// Lanes 0 to 2 of each pixel; the fourth cleared.
__m128i rgbLanes() { return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1); }

// mask ? a : b, bit by bit.
__m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Every byte of two pixels doubled into a 16-bit lane: the byte × 257.
__m128i wideLo(__m128i px) { return _mm_unpacklo_epi8(px, px); }
__m128i wideHi(__m128i px) { return _mm_unpackhi_epi8(px, px); }

// 32-bit lanes all ones or all zeros, as the same masks over 16-bit pixels
// in the low half.
__m128i narrowMask(__m128i mask) { return _mm_packs_epi32(mask, mask); }

// The low 16 bits of four 32-bit lanes, in the low half.
__m128i low16(__m128i v) {
    v = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    return _mm_packs_epi32(v, v);
}

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct Weights {
    __m128i w, wbar;
};

// w(a) and w̄(a) of two pixels from their widened lanes, alpha in lane 3.
Weights alphaWeights(__m128i wide) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i quarter = _mm_srli_epi16(a, 2);
    const __m128i roundUp = _mm_min_epi16(_mm_and_si128(a, splat16(3)), splat16(1));
    const __m128i rgb = rgbLanes();
    return {_mm_and_si128(quarter, rgb),
            _mm_and_si128(_mm_sub_epi16(_mm_sub_epi16(splat16(0x4040), quarter), roundUp), rgb)};
}

// ((s14 × w) >> 16) + ((d14 × w̄) >> 16): 12-bit channel lanes.
__m128i mix12(__m128i source14, __m128i target14, const Weights& k) {
    return _mm_add_epi16(_mm_mulhi_epu16(source14, k.w), _mm_mulhi_epu16(target14, k.wbar));
}

// ---- 4-byte pixels --------------------------------------------------------

// Four pixels blended by their alpha; SourceShift 2 for the full source, 3
// for the dimmed one. Saturating the packed bytes is the min(255, ·).
template <int SourceShift>
__m128i blend32(__m128i target, __m128i colour) {
    const __m128i sLo = wideLo(colour), sHi = wideHi(colour);
    const __m128i rLo =
        mix12(_mm_srli_epi16(sLo, SourceShift), _mm_srli_epi16(wideLo(target), 2), alphaWeights(sLo));
    const __m128i rHi =
        mix12(_mm_srli_epi16(sHi, SourceShift), _mm_srli_epi16(wideHi(target), 2), alphaWeights(sHi));
    return _mm_packus_epi16(_mm_srli_epi16(rLo, 4), _mm_srli_epi16(rHi, 4));
}

// Saturated byte sums, all four bytes.
template <bool Half>
__m128i add32(__m128i target, __m128i colour) {
    __m128i sLo = wideLo(colour), sHi = wideHi(colour);
    if constexpr (Half) {
        sLo = _mm_srli_epi16(sLo, 1);
        sHi = _mm_srli_epi16(sHi, 1);
    }
    const __m128i lo = _mm_srli_epi16(_mm_adds_epu16(wideLo(target), sLo), 8);
    const __m128i hi = _mm_srli_epi16(_mm_adds_epu16(wideHi(target), sHi), 8);
    return _mm_packus_epi16(lo, hi);
}

// ---- 2-byte pixels --------------------------------------------------------

// The blend constants, each pixel's four lanes twice.
struct Layout16 {
    __m128i screenMask, expand, mask12, placement;
};

__m128i lanesTwice(const uint16_t (&v)[4]) {
    const auto s = [&](int n) { return static_cast<short>(v[n]); };
    return _mm_set_epi16(s(3), s(2), s(1), s(0), s(3), s(2), s(1), s(0));
}

Layout16 layout16(const BlendConstants& k) {
    return {lanesTwice(k.screenMask), lanesTwice(k.expand), lanesTwice(k.mask12), lanesTwice(k.placement)};
}

struct Pair {
    __m128i lo, hi;  // pixels 0 and 1, pixels 2 and 3
};

// Four 2-byte pixels (low half) as left-aligned 16-bit channel lanes:
// masked by screenMask, multiplied by expand.
Pair unpack16(__m128i px, const Layout16& k) {
    const __m128i d = _mm_unpacklo_epi16(px, px);
    return {_mm_mullo_epi16(_mm_and_si128(_mm_unpacklo_epi32(d, d), k.screenMask), k.expand),
            _mm_mullo_epi16(_mm_and_si128(_mm_unpackhi_epi32(d, d), k.screenMask), k.expand)};
}

// Three 12-bit channel lanes per pixel back into four 2-byte pixels (low
// half): at most 4095, masked by mask12, each lane times placement, the
// lanes of a pixel summed and shifted down by 8.
__m128i pack16(Pair r, const Layout16& k) {
    const __m128i top = splat16(4095);
    __m128i lo = _mm_madd_epi16(_mm_and_si128(_mm_min_epi16(r.lo, top), k.mask12), k.placement);
    __m128i hi = _mm_madd_epi16(_mm_and_si128(_mm_min_epi16(r.hi, top), k.mask12), k.placement);
    lo = _mm_add_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_add_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    lo = _mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 1, 2, 0));
    hi = _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 1, 2, 0));
    return low16(_mm_srli_epi32(_mm_unpacklo_epi64(lo, hi), 8));
}

template <int SourceShift>
__m128i blend16(__m128i target, __m128i colour, const Layout16& k) {
    const Pair d = unpack16(target, k);
    const __m128i sLo = wideLo(colour), sHi = wideHi(colour);
    return pack16({mix12(_mm_srli_epi16(sLo, SourceShift), _mm_srli_epi16(d.lo, 2), alphaWeights(sLo)),
                   mix12(_mm_srli_epi16(sHi, SourceShift), _mm_srli_epi16(d.hi, 2), alphaWeights(sHi))},
                  k);
}

// min(65535, d16 + s × 257) as a 12-bit value: its top bits are what
// pack16 places.
template <bool Half>
__m128i add16(__m128i target, __m128i colour, const Layout16& k) {
    const Pair d = unpack16(target, k);
    __m128i sLo = wideLo(colour), sHi = wideHi(colour);
    if constexpr (Half) {
        sLo = _mm_srli_epi16(sLo, 1);
        sHi = _mm_srli_epi16(sHi, 1);
    }
    return pack16({_mm_srli_epi16(_mm_adds_epu16(d.lo, sLo), 4), _mm_srli_epi16(_mm_adds_epu16(d.hi, sHi), 4)}, k);
}

// ---- sources --------------------------------------------------------------

// Four source pixels: their colours (alpha in the top byte) and, for palette
// pixels, their prepared words.
struct Quad {
    __m128i colour;
    __m128i prepared;
};

// Four entries by the four indices in the low bytes of `indices` (read at
// once, so that only the entries are loads).
Quad quadOf(uint32_t indices, const PaletteEntry* palette) {
    const auto entry = [&](int n) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(palette + ((indices >> (8 * n)) & 0xFF)));
    };
    const __m128 a = _mm_castsi128_ps(_mm_unpacklo_epi64(entry(0), entry(1)));
    const __m128 b = _mm_castsi128_ps(_mm_unpacklo_epi64(entry(2), entry(3)));
    return {_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))};
}

Quad indexedQuad(const uint8_t* idx, const PaletteEntry* palette) { return quadOf(load32(idx), palette); }

// The prepared screen colour with the colour's alpha: what an 8-bit pixel
// blends or adds on a 4-byte target.
__m128i preparedWithAlpha(const Quad& q) {
    return select(splat32(0xFF000000u), q.colour, q.prepared);
}

template <bool Wide>
__m128i directScreen(__m128i colour, const ColourTable& table) {
    alignas(16) uint32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), colour);
    uint32_t s[4];
    for (int n = 0; n < 4; ++n) s[n] = colourToScreen(table, c[n]);
    if constexpr (Wide) {
        return _mm_or_si128(_mm_set_epi32(static_cast<int>(s[3]), static_cast<int>(s[2]), static_cast<int>(s[1]),
                                          static_cast<int>(s[0])),
                            splat32(0xFF000000u));
    } else {
        const auto h = [&](int n) { return static_cast<short>(s[n] & 0xFFFF); };
        return _mm_set_epi16(0, 0, 0, 0, h(3), h(2), h(1), h(0));
    }
}

// ---- one step of four pixels ----------------------------------------------

// The 2-byte layout channel by channel, for eight pixels in a register:
// each channel's mask, the shift that left-aligns it in 16 bits, the shifts
// that place a 12-bit or 16-bit value's top bits back, and whether the
// channel exists at all. A channel the constants cannot place (no mask, or
// wider than 12 bits) stays 0, as in the reference.
struct Planar16 {
    __m128i mask[3];
    __m128i keep[3];
    __m128i align[3];   // shift counts, in the low quadword
    __m128i down12[3];
    __m128i down16[3];
    __m128i up[3];
};

Planar16 planar16(const BlendConstants& k) {
    Planar16 p{};
    for (int c = 0; c < 3; ++c) {
        const uint32_t mask = k.screenMask[c];
        uint32_t shift = 0, bits = 0;
        if (mask != 0 && k.mask12[c] != 0 && k.placement[c] != 0 && k.expand[c] != 0) {
            shift = static_cast<uint32_t>(__builtin_ctz(mask));
            bits = 32u - static_cast<uint32_t>(__builtin_clz(mask)) - shift;
            if (bits > 12) shift = bits = 0;
        }
        const bool used = bits != 0;
        const auto count = [](uint32_t n) { return _mm_cvtsi32_si128(static_cast<int>(n)); };
        p.mask[c] = splat16(used ? static_cast<int32_t>(mask) : 0);
        p.keep[c] = splat16(used ? -1 : 0);
        p.align[c] = count(used ? 16 - bits - shift : 0);
        p.down12[c] = count(12 - bits);
        p.down16[c] = count(16 - bits);
        p.up[c] = count(shift);
    }
    return p;
}

using LayoutKind = Layout16Kind;

// What the blend constants tell of the 2-byte layout, worked out when they
// change (layoutInfo).
struct LayoutInfo {
    BlendConstants key;
    Layout16 layout;
    Planar16 planar;
    LayoutKind kind;
};

// What the rows of one call share, worked out once per call.
struct Context {
    const ColourTable* table;
    const LayoutInfo* info;
    __m128i tint16;                   // the tint's four bytes as 16-bit lanes, twice
    uint32_t tint;                    // RowFormat::tint
    std::ptrdiff_t readDistance = 0;  // RowFormat::readDistance
    // The colour table is the plain one of this layout (PlainColourTable):
    // a direct colour's screen pixel is its channels' top bits in place.
    bool plain16 = false;
    bool plain32 = false;
};

template <bool Wide>
__m128i loadTarget(const void* p) {
    if constexpr (Wide) return _mm_loadu_si128(static_cast<const __m128i*>(p));
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}

template <bool Wide>
void storeTarget(void* p, __m128i v) {
    if constexpr (Wide) {
        _mm_storeu_si128(static_cast<__m128i*>(p), v);
    } else {
        _mm_storel_epi64(static_cast<__m128i*>(p), v);
    }
}

template <bool Wide>
__m128i pixelMask(__m128i mask32) {
    if constexpr (Wide) return mask32;
    return narrowMask(mask32);
}

template <bool Wide, int SourceShift>
__m128i blend(__m128i target, __m128i colour, const Context& cx) {
    if constexpr (Wide) return blend32<SourceShift>(target, colour);
    return blend16<SourceShift>(target, colour, cx.info->layout);
}

template <bool Wide, bool Half>
__m128i add(__m128i target, __m128i colour, const Context& cx) {
    if constexpr (Wide) return add32<Half>(target, colour);
    return add16<Half>(target, colour, cx.info->layout);
}

// Four pixels of a row: source pixels at `source` (indices or 0xAARRGGBB),
// target pixels written at `target` and read at `read` (the same pixels,
// through another address where the target cannot be read back).
template <bool Wide, bool Indexed, RowOp Op>
void step(void* target, const void* read, const uint8_t* source, const PaletteEntry* palette, const Context& cx) {
    Quad q;
    if constexpr (Indexed) {
        const uint32_t indices = load32(source);
        if (indices == (indices & 0xFF) * 0x01010101u) {
            // One index for all four: one entry. Where alpha decides, a
            // clear one ends the step.
            const PaletteEntry& e = palette[indices & 0xFF];
            if (Op != RowOp::Additive && Op != RowOp::AdditiveHalf && (e.colour >> 24) == 0) return;
            q = {splat32(e.colour), splat32(e.prepared)};
        } else {
            q = quadOf(indices, palette);
        }
    } else {
        q.colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        q.prepared = q.colour;
    }
    // What blends or adds: an 8-bit pixel brings its prepared colour on a
    // 4-byte target, except in the operations that use the raw one.
    constexpr bool kPrepared = Wide && Indexed && Op != RowOp::StandardRaw && Op != RowOp::Tinted;
    __m128i colour = q.colour;
    if constexpr (kPrepared) colour = preparedWithAlpha(q);

    if constexpr (Op == RowOp::Additive || Op == RowOp::AdditiveHalf) {
        const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(colour, splat32(0x00FFFFFFu)), _mm_setzero_si128());
        if (_mm_movemask_ps(_mm_castsi128_ps(black)) == 0xF) return;
        const __m128i t = loadTarget<Wide>(read);
        const __m128i sum = add<Wide, Op == RowOp::AdditiveHalf>(t, colour, cx);
        storeTarget<Wide>(target, select(pixelMask<Wide>(black), t, sum));
    } else if constexpr (Op == RowOp::Tinted) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(colour, zero), cx.tint16), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(colour, zero), cx.tint16), 8);
        const __m128i tinted = _mm_packus_epi16(lo, hi);
        // (255 × 255) >> 8 is 254: a tinted pixel is never opaque.
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(tinted, splat32(0xFF000000u)), zero);
        if (_mm_movemask_ps(_mm_castsi128_ps(clear)) == 0xF) return;
        const __m128i t = loadTarget<Wide>(read);
        storeTarget<Wide>(target, select(pixelMask<Wide>(clear), t, blend<Wide, 2>(t, tinted, cx)));
    } else {
        const __m128i alpha = _mm_and_si128(q.colour, splat32(0xFF000000u));
        const __m128i clear = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
        const int clearBits = _mm_movemask_ps(_mm_castsi128_ps(clear));
        if (clearBits == 0xF) return;
        if constexpr (Op == RowOp::Dimmed) {
            const __m128i t = loadTarget<Wide>(read);
            storeTarget<Wide>(target, select(pixelMask<Wide>(clear), t, blend<Wide, 3>(t, colour, cx)));
        } else {
            const __m128i opaque = _mm_cmpeq_epi32(alpha, splat32(0xFF000000u));
            const int opaqueBits = _mm_movemask_ps(_mm_castsi128_ps(opaque));
            __m128i screen = _mm_setzero_si128();
            if (opaqueBits != 0) {
                if constexpr (Indexed) {
                    screen = Wide ? q.prepared : low16(q.prepared);
                } else if (Wide && cx.plain32) {
                    // An opaque colour's alpha is already 0xFF.
                    screen = q.colour;
                } else {
                    screen = directScreen<Wide>(q.colour, *cx.table);
                }
                if (opaqueBits == 0xF) {
                    storeTarget<Wide>(target, screen);
                    return;
                }
            }
            const __m128i t = loadTarget<Wide>(read);
            const __m128i mixed = blend<Wide, 2>(t, colour, cx);
            storeTarget<Wide>(target, select(pixelMask<Wide>(opaque), screen,
                                             select(pixelMask<Wide>(clear), t, mixed)));
        }
    }
}

// ---- one step of eight 2-byte pixels -------------------------------------

// Eight colours (two registers of four 0xAARRGGBB values) as four registers
// of eight 16-bit lanes, blue, green, red and alpha, each byte × 257.
struct Channels8 {
    __m128i c[4];
};

Channels8 channels8(__m128i a, __m128i b) {
    const __m128i x = _mm_unpacklo_epi8(a, b), y = _mm_unpackhi_epi8(a, b);
    const __m128i u = _mm_unpacklo_epi8(x, y), v = _mm_unpackhi_epi8(x, y);
    const __m128i bg = _mm_unpacklo_epi8(u, v), ra = _mm_unpackhi_epi8(u, v);
    return {{wideLo(bg), wideHi(bg), wideLo(ra), wideHi(ra)}};
}

// How the channels of a 2-byte pixel are taken apart and put back, for
// eight pixels in a register: `target16` left-aligns channel C in 16 bits,
// `target14` gives that shifted right by 2, `place12` puts the top bits of
// a 12-bit value (at most 4095 taken) at the channel's place, `place16` the
// top bits of a 16-bit one.
//
// Any layout: the shifts and masks of the constants, in registers. A
// channel the constants cannot place stays 0, as in the reference.
struct AnyLayout16 {
    const Planar16* p;
    template <int C>
    __m128i target16(__m128i px) const {
        return _mm_sll_epi16(_mm_and_si128(px, p->mask[C]), p->align[C]);
    }
    template <int C>
    __m128i target14(__m128i px) const {
        return _mm_srli_epi16(target16<C>(px), 2);
    }
    template <int C>
    __m128i place12(__m128i r) const {
        const __m128i top = _mm_srl_epi16(_mm_min_epi16(r, splat16(4095)), p->down12[C]);
        return _mm_and_si128(_mm_sll_epi16(top, p->up[C]), p->keep[C]);
    }
    template <int C>
    __m128i place16(__m128i sum) const {
        return _mm_and_si128(_mm_sll_epi16(_mm_srl_epi16(sum, p->down16[C]), p->up[C]), p->keep[C]);
    }
};

// The common layouts, their shifts known when compiled: each step is a
// mask and one shift by a constant. Channel C sits at Shift[C] and is
// Bits[C] wide; every channel exists.
template <int B0, int S0, int B1, int S1, int B2, int S2>
struct FixedLayout16 {
    static constexpr int kBits[3] = {B0, B1, B2};
    static constexpr int kShift[3] = {S0, S1, S2};

    template <int Left>
    static __m128i shifted(__m128i v) {
        if constexpr (Left > 0) return _mm_slli_epi16(v, Left);
        if constexpr (Left < 0) return _mm_srli_epi16(v, -Left);
        return v;
    }
    template <int C>
    static __m128i masked(__m128i px) {
        return _mm_and_si128(px, splat16(((1 << kBits[C]) - 1) << kShift[C]));
    }
    // (v << k) >> 2 with the channel left-aligned by k is one shift by k − 2.
    template <int C>
    __m128i target16(__m128i px) const {
        return shifted<16 - kBits[C] - kShift[C]>(masked<C>(px));
    }
    template <int C>
    __m128i target14(__m128i px) const {
        return shifted<14 - kBits[C] - kShift[C]>(masked<C>(px));
    }
    // (min(r, 4095) >> (12 − bits)) << shift, as the bits kept moved once.
    template <int C>
    __m128i place12(__m128i r) const {
        const __m128i top = _mm_and_si128(_mm_min_epi16(r, splat16(4095)),
                                          splat16(((1 << kBits[C]) - 1) << (12 - kBits[C])));
        return shifted<kShift[C] - (12 - kBits[C])>(top);
    }
    template <int C>
    __m128i place16(__m128i sum) const {
        const __m128i top = _mm_and_si128(sum, splat16((((1 << kBits[C]) - 1) << (16 - kBits[C])) & 0xFFFF));
        return shifted<kShift[C] - (16 - kBits[C])>(top);
    }
};

using Layout565 = FixedLayout16<5, 0, 6, 5, 5, 11>;
using Layout555 = FixedLayout16<5, 0, 5, 5, 5, 10>;

// The blend of eight pixels by their alphas: per channel the 14-bit source
// and target weighted, the high halves summed, at most 4095, its top bits
// placed.
template <int SourceShift, class L>
__m128i blend16x8(__m128i target, const Channels8& s, const L& lay) {
    const __m128i a = s.c[3];
    const __m128i w = _mm_srli_epi16(a, 2);
    const __m128i roundUp = _mm_min_epi16(_mm_and_si128(a, splat16(3)), splat16(1));
    const __m128i wbar = _mm_sub_epi16(_mm_sub_epi16(splat16(0x4040), w), roundUp);
    const auto mixed = [&](__m128i source, __m128i target14) {
        return _mm_add_epi16(_mm_mulhi_epu16(_mm_srli_epi16(source, SourceShift), w), _mm_mulhi_epu16(target14, wbar));
    };
    const __m128i b = lay.template place12<0>(mixed(s.c[0], lay.template target14<0>(target)));
    const __m128i g = lay.template place12<1>(mixed(s.c[1], lay.template target14<1>(target)));
    const __m128i r = lay.template place12<2>(mixed(s.c[2], lay.template target14<2>(target)));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

template <int SourceShift, class L>
__m128i blend16x8(__m128i target, __m128i colourA, __m128i colourB, const L& lay) {
    return blend16x8<SourceShift>(target, channels8(colourA, colourB), lay);
}

// The screen pixels of eight direct colours through the plain colour table
// of a fixed layout: each channel's top bits (of the byte × 257, the same
// bits) in place.
template <class L>
__m128i plainScreen16x8(const Channels8& s, const L& lay) {
    return _mm_or_si128(_mm_or_si128(lay.template place16<0>(s.c[0]), lay.template place16<1>(s.c[1])),
                        lay.template place16<2>(s.c[2]));
}

// min(65535, d16 + s × 257) per channel, its top bits placed.
template <bool Half, class L>
__m128i add16x8(__m128i target, __m128i colourA, __m128i colourB, const L& lay) {
    const Channels8 s = channels8(colourA, colourB);
    const auto sum = [&](__m128i source, __m128i target16) {
        return _mm_adds_epu16(target16, Half ? _mm_srli_epi16(source, 1) : source);
    };
    const __m128i b = lay.template place16<0>(sum(s.c[0], lay.template target16<0>(target)));
    const __m128i g = lay.template place16<1>(sum(s.c[1], lay.template target16<1>(target)));
    const __m128i r = lay.template place16<2>(sum(s.c[2], lay.template target16<2>(target)));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

Quad sourceQuad(const uint8_t* source, const PaletteEntry* palette, bool indexed) {
    if (indexed) return indexedQuad(source, palette);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    return {c, c};
}

// Four screen pixels of direct colours through the colour table, the low
// 16 bits of each, side by side in one 64-bit word.
uint64_t directScreen4(const uint8_t* source, const ColourTable& table) {
    const auto one = [&](int n) -> uint64_t { return colourToScreen(table, load32(source + 4 * n)) & 0xFFFFu; };
    return one(0) | one(1) << 16 | one(2) << 32 | one(3) << 48;
}

// The low 16 bits of eight 32-bit lanes.
__m128i low16x8(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// Whether eight palette indices are all the same.
bool uniform8(uint64_t indices) { return indices == (indices & 0xFF) * 0x0101010101010101u; }

// Eight palette pixels by the standard rule. A step wholly clear or wholly
// opaque is told by the colours' alpha bytes of all eight at once and needs
// no blending; its opaque pixels are the prepared words' low halves.
template <class L>
void standardIndexed8(uint16_t* target, const uint16_t* read, const uint8_t* idx, const PaletteEntry* palette,
                      const L& lay) {
    uint64_t indices;
    std::memcpy(&indices, idx, 8);
    if (uniform8(indices)) {
        // One index for all eight (a clear run, a flat colour): one entry.
        const PaletteEntry e = palette[indices & 0xFF];
        const uint32_t alpha = e.colour >> 24;
        if (alpha == 0) return;
        if (alpha == 255) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target), splat16(static_cast<int32_t>(e.prepared & 0xFFFF)));
            return;
        }
        const __m128i c = splat32(e.colour);
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), blend16x8<2>(t, c, c, lay));
        return;
    }
    const Quad qa = quadOf(static_cast<uint32_t>(indices), palette);
    const Quad qb = quadOf(static_cast<uint32_t>(indices >> 32), palette);
    const __m128i alphaMask = splat32(0xFF000000u), zero = _mm_setzero_si128();
    const __m128i any = _mm_and_si128(_mm_or_si128(qa.colour, qb.colour), alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) == 0xFFFF) return;
    const __m128i screen = low16x8(qa.prepared, qb.prepared);
    const __m128i all = _mm_and_si128(_mm_and_si128(qa.colour, qb.colour), alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(all, alphaMask)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), screen);
        return;
    }
    const __m128i alphaA = _mm_and_si128(qa.colour, alphaMask), alphaB = _mm_and_si128(qb.colour, alphaMask);
    const __m128i clear = _mm_packs_epi32(_mm_cmpeq_epi32(alphaA, zero), _mm_cmpeq_epi32(alphaB, zero));
    const __m128i opaque = _mm_packs_epi32(_mm_cmpeq_epi32(alphaA, alphaMask), _mm_cmpeq_epi32(alphaB, alphaMask));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read));
    const __m128i mixed = blend16x8<2>(t, qa.colour, qb.colour, lay);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), select(opaque, screen, select(clear, t, mixed)));
}

// Eight pixels of a 2-byte row, as step does four: the same operations on
// the same lanes, one load and one store of the target.
template <bool Indexed, RowOp Op, class L>
void step8(uint16_t* target, const uint16_t* read, const uint8_t* source, const PaletteEntry* palette,
           const Context& cx, const L& lay) {
    if constexpr (Indexed && (Op == RowOp::Standard || Op == RowOp::StandardRaw)) {
        // On 2-byte targets the two standard rules are one.
        standardIndexed8(target, read, source, palette, lay);
        return;
    }
    constexpr int kSourceBytes = Indexed ? 1 : 4;
    Quad qa, qb;
    if constexpr (Indexed) {
        uint64_t indices;
        std::memcpy(&indices, source, 8);
        if (uniform8(indices)) {
            // One index for all eight: one entry. Where alpha decides, a
            // clear one ends the step (the additive steps test it for black).
            const PaletteEntry& e = palette[indices & 0xFF];
            if (Op != RowOp::Additive && Op != RowOp::AdditiveHalf && (e.colour >> 24) == 0) return;
            qa = qb = Quad{splat32(e.colour), splat32(e.prepared)};
        } else {
            qa = quadOf(static_cast<uint32_t>(indices), palette);
            qb = quadOf(static_cast<uint32_t>(indices >> 32), palette);
        }
    } else {
        qa = sourceQuad(source, palette, false);
        qb = sourceQuad(source + 4 * kSourceBytes, palette, false);
    }
    const auto load = [&] { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(read)); };
    const auto store = [&](__m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(target), v); };
    const __m128i zero = _mm_setzero_si128();

    if constexpr (Op == RowOp::Additive || Op == RowOp::AdditiveHalf) {
        const __m128i rgb = splat32(0x00FFFFFFu);
        const __m128i black = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(qa.colour, rgb), zero),
                                              _mm_cmpeq_epi32(_mm_and_si128(qb.colour, rgb), zero));
        if (_mm_movemask_epi8(black) == 0xFFFF) return;
        const __m128i t = load();
        store(select(black, t, add16x8<Op == RowOp::AdditiveHalf>(t, qa.colour, qb.colour, lay)));
    } else if constexpr (Op == RowOp::Tinted) {
        // Only the alpha bytes decide whether anything is drawn: tinting
        // keeps a clear pixel clear, and a step of clear pixels costs no
        // multiplication.
        const __m128i alphaMask = splat32(0xFF000000u);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(qa.colour, qb.colour), alphaMask), zero)) ==
            0xFFFF) {
            return;
        }
        const auto tint = [&](__m128i colour) {
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(colour, zero), cx.tint16), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(colour, zero), cx.tint16), 8);
            return _mm_packus_epi16(lo, hi);
        };
        const __m128i ta = tint(qa.colour), tb = tint(qb.colour);
        // (255 × 255) >> 8 is 254: a tinted pixel is never opaque.
        const __m128i clear = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(ta, alphaMask), zero),
                                              _mm_cmpeq_epi32(_mm_and_si128(tb, alphaMask), zero));
        if (_mm_movemask_epi8(clear) == 0xFFFF) return;
        const __m128i t = load();
        store(select(clear, t, blend16x8<2>(t, ta, tb, lay)));
    } else {
        const __m128i alphaMask = splat32(0xFF000000u);
        const __m128i alphaA = _mm_and_si128(qa.colour, alphaMask), alphaB = _mm_and_si128(qb.colour, alphaMask);
        const __m128i clear = _mm_packs_epi32(_mm_cmpeq_epi32(alphaA, zero), _mm_cmpeq_epi32(alphaB, zero));
        if (_mm_movemask_epi8(clear) == 0xFFFF) return;
        if constexpr (Op == RowOp::Dimmed) {
            const __m128i t = load();
            store(select(clear, t, blend16x8<3>(t, qa.colour, qb.colour, lay)));
        } else {
            // Direct colours (palette pixels went above).
            const __m128i opaque =
                _mm_packs_epi32(_mm_cmpeq_epi32(alphaA, alphaMask), _mm_cmpeq_epi32(alphaB, alphaMask));
            const int opaqueBits = _mm_movemask_epi8(opaque);
            if (cx.plain16) {
                const Channels8 s = channels8(qa.colour, qb.colour);
                const __m128i screen = plainScreen16x8(s, lay);
                if (opaqueBits == 0xFFFF) {
                    store(screen);
                    return;
                }
                const __m128i t = load();
                store(select(opaque, screen, select(clear, t, blend16x8<2>(t, s, lay))));
                return;
            }
            __m128i screen = zero;
            if (opaqueBits != 0) {
                screen = _mm_set_epi64x(static_cast<long long>(directScreen4(source + 16, *cx.table)),
                                        static_cast<long long>(directScreen4(source, *cx.table)));
                if (opaqueBits == 0xFFFF) {
                    store(screen);
                    return;
                }
            }
            const __m128i t = load();
            const __m128i mixed = blend16x8<2>(t, qa.colour, qb.colour, lay);
            store(select(opaque, screen, select(clear, t, mixed)));
        }
    }
}

// Rows of a 2-byte block eight pixels at a time; the last one to seven of
// a row through the same step in copies, so nothing past the row is read or
// written. Padding indices are 0, a valid entry; padding colours are
// transparent black. Everything a step calls is inlined, so the constants
// stay in registers over all the rows.
template <bool Indexed, RowOp Op, class L>
[[gnu::flatten]] void rows16(uint16_t* firstTarget, const uint8_t* firstSource, const PaletteEntry* palette,
                             int32_t count, RowBlock block, const Context& cx, const L& lay) {
    constexpr int32_t kSourceBytes = Indexed ? 1 : 4;
    const std::ptrdiff_t readDistance = cx.readDistance;
    for (int32_t r = 0; r < block.rows; ++r) {
        uint16_t* target = firstTarget + r * block.targetStride;
        const uint8_t* source = firstSource + r * block.sourceStride;
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            step8<Indexed, Op>(target + i, readAddress(target + i, readDistance), source + kSourceBytes * i, palette,
                               cx, lay);
        }
        const int32_t rest = count - i;
        if (rest == 0) continue;
        alignas(16) uint16_t t[8] = {};
        alignas(16) uint8_t s[32] = {};
        const uint16_t* from = readAddress(target + i, readDistance);
        for (int32_t n = 0; n < rest; ++n) t[n] = from[n];
        for (int32_t n = 0; n < kSourceBytes * rest; ++n) s[n] = source[kSourceBytes * i + n];
        step8<Indexed, Op>(t, t, s, palette, cx, lay);
        for (int32_t n = 0; n < rest; ++n) target[i + n] = t[n];
    }
}

template <bool Wide, bool Indexed, RowOp Op, class T>
[[gnu::flatten]] void rows(T* firstTarget, const uint8_t* firstSource, const PaletteEntry* palette, int32_t count,
                           RowBlock block, const Context& cx) {
    constexpr int32_t kSourceBytes = Indexed ? 1 : 4;
    for (int32_t r = 0; r < block.rows; ++r) {
        T* target = firstTarget + r * block.targetStride;
        const uint8_t* source = firstSource + r * block.sourceStride;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            step<Wide, Indexed, Op>(target + i, readAddress(target + i, cx.readDistance), source + kSourceBytes * i,
                                    palette, cx);
        }
        const int32_t rest = count - i;
        if (rest == 0) continue;
        // The last one to three pixels go through the same step in copies, so
        // nothing past the row is read or written. Padding indices are 0, a
        // valid entry; padding colours are transparent black.
        alignas(16) T t[4] = {};
        alignas(16) uint8_t s[16] = {};
        std::memcpy(t, readAddress(target + i, cx.readDistance), sizeof(T) * rest);
        std::memcpy(s, source + kSourceBytes * i, kSourceBytes * rest);
        step<Wide, Indexed, Op>(t, t, s, palette, cx);
        std::memcpy(target + i, t, sizeof(T) * rest);
    }
}

// Which 2-byte layout the constants describe.
LayoutKind layoutKind(const BlendConstants& k) {
    const auto is = [&](const uint16_t (&mask)[3]) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t m = mask[c];
            const uint32_t shift = static_cast<uint32_t>(__builtin_ctz(m));
            const uint32_t bits = 32u - static_cast<uint32_t>(__builtin_clz(m)) - shift;
            // Exactly what the constants say of a channel of that place.
            if (k.screenMask[c] != m || k.expand[c] != (1u << (16 - shift - bits)) ||
                k.mask12[c] != (((1u << bits) - 1) << (12 - bits)) || k.placement[c] != (1u << (bits + shift - 4))) {
                return false;
            }
        }
        return true;
    };
    static constexpr uint16_t k565[3] = {0x001F, 0x07E0, 0xF800};
    static constexpr uint16_t k555[3] = {0x001F, 0x03E0, 0x7C00};
    if (is(k565)) return LayoutKind::Fixed565;
    if (is(k555)) return LayoutKind::Fixed555;
    return LayoutKind::Any;
}

template <bool Indexed, RowOp Op>
void rows16For(uint16_t* target, const uint8_t* source, const PaletteEntry* palette, int32_t count, RowBlock block,
               const Context& cx) {
    switch (cx.info->kind) {
        case LayoutKind::Fixed565: return rows16<Indexed, Op>(target, source, palette, count, block, cx, Layout565{});
        case LayoutKind::Fixed555: return rows16<Indexed, Op>(target, source, palette, count, block, cx, Layout555{});
        case LayoutKind::Any:
            return rows16<Indexed, Op>(target, source, palette, count, block, cx, AnyLayout16{&cx.info->planar});
    }
}

template <bool Wide, bool Indexed, class T>
void rowsFor(RowOp op, T* target, const uint8_t* source, const PaletteEntry* palette, int32_t count, RowBlock block,
             const Context& cx) {
    if constexpr (!Wide) {
        switch (op) {
            case RowOp::Standard:
            case RowOp::StandardRaw:
                return rows16For<Indexed, RowOp::Standard>(target, source, palette, count, block, cx);
            case RowOp::Dimmed: return rows16For<Indexed, RowOp::Dimmed>(target, source, palette, count, block, cx);
            case RowOp::Tinted: return rows16For<Indexed, RowOp::Tinted>(target, source, palette, count, block, cx);
            case RowOp::Additive:
                return rows16For<Indexed, RowOp::Additive>(target, source, palette, count, block, cx);
            case RowOp::AdditiveHalf:
                return rows16For<Indexed, RowOp::AdditiveHalf>(target, source, palette, count, block, cx);
        }
        return;
    } else {
        switch (op) {
            case RowOp::Standard:
                return rows<Wide, Indexed, RowOp::Standard>(target, source, palette, count, block, cx);
            case RowOp::StandardRaw:
                return rows<Wide, Indexed, RowOp::StandardRaw>(target, source, palette, count, block, cx);
            case RowOp::Dimmed: return rows<Wide, Indexed, RowOp::Dimmed>(target, source, palette, count, block, cx);
            case RowOp::Tinted: return rows<Wide, Indexed, RowOp::Tinted>(target, source, palette, count, block, cx);
            case RowOp::Additive:
                return rows<Wide, Indexed, RowOp::Additive>(target, source, palette, count, block, cx);
            case RowOp::AdditiveHalf:
                return rows<Wide, Indexed, RowOp::AdditiveHalf>(target, source, palette, count, block, cx);
        }
    }
}

// The layout of these constants: the last one worked out is kept, since
// the constants change only with the screen's mode (and a small image must
// not pay for it on every call).
const LayoutInfo& layoutInfo(const BlendConstants& k) {
    thread_local LayoutInfo last{};
    thread_local bool known = false;
    if (!known || std::memcmp(&last.key, &k, sizeof k) != 0) {
        last = LayoutInfo{k, layout16(k), planar16(k), layoutKind(k)};
        known = true;
    }
    return last;
}

Context contextOf(const RowFormat& format) {
    const __m128i tint = _mm_unpacklo_epi8(splat32(format.tint), _mm_setzero_si128());
    Context cx{format.table, &layoutInfo(format.constants), tint, format.tint, format.readDistance};
    const LayoutKind kind = cx.info->kind;
    const PlainColourTable& plain = plainColourTable;
    if (plain.table != nullptr && plain.table == format.table) {
        const auto masks = [&](uint32_t red, uint32_t green, uint32_t blue) {
            return plain.redMask == red && plain.greenMask == green && plain.blueMask == blue;
        };
        cx.plain16 = (kind == LayoutKind::Fixed565 && masks(0xF800, 0x07E0, 0x001F)) ||
                     (kind == LayoutKind::Fixed555 && masks(0x7C00, 0x03E0, 0x001F));
        cx.plain32 = masks(0xFF0000, 0x00FF00, 0x0000FF);
    }
    return cx;
}

template <bool Wide, class T>
void spriteRows(T* target, SourceRow source, int32_t count, RowBlock block, RowOp op, const RowFormat& format) {
    if (count <= 0 || block.rows <= 0) return;
    const Context cx = contextOf(format);
    if (source.palette != nullptr) {
        rowsFor<Wide, true>(op, target, source.pixels, source.palette, count, block, cx);
    } else {
        rowsFor<Wide, false>(op, target, source.pixels, nullptr, count, block, cx);
    }
}

// 2-byte rows blended with one colour, eight pixels at a time.
template <class L>
[[gnu::flatten]] void fillBlendRows16x8(uint16_t* firstTarget, int32_t count, RowBlock block, uint32_t colour,
                                        const Context& cx, const L& lay) {
    const __m128i c = splat32(colour);
    const auto run = [&](uint16_t* p, const uint16_t* read) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         blend16x8<2>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(read)), c, c, lay));
    };
    for (int32_t r = 0; r < block.rows; ++r) {
        uint16_t* target = firstTarget + r * block.targetStride;
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) run(target + i, readAddress(target + i, cx.readDistance));
        const int32_t rest = count - i;
        if (rest == 0) continue;
        alignas(16) uint16_t t[8] = {};
        const uint16_t* from = readAddress(target + i, cx.readDistance);
        for (int32_t n = 0; n < rest; ++n) t[n] = from[n];
        run(t, t);
        for (int32_t n = 0; n < rest; ++n) target[i + n] = t[n];
    }
}

void fillBlendRows16Any(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format) {
    if (count <= 0 || block.rows <= 0) return;
    const Context cx = contextOf(format);
    switch (cx.info->kind) {
        case LayoutKind::Fixed565: return fillBlendRows16x8(target, count, block, colour, cx, Layout565{});
        case LayoutKind::Fixed555: return fillBlendRows16x8(target, count, block, colour, cx, Layout555{});
        case LayoutKind::Any: return fillBlendRows16x8(target, count, block, colour, cx, AnyLayout16{&cx.info->planar});
    }
}

[[gnu::flatten]] void fillBlendRows32Any(uint32_t* firstTarget, int32_t count, RowBlock block, uint32_t colour) {
    const __m128i c = splat32(colour);
    const auto run = [&](uint32_t* p) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         blend32<2>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), c));
    };
    for (int32_t r = 0; r < block.rows; ++r) {
        uint32_t* target = firstTarget + r * block.targetStride;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) run(target + i);
        if (i >= count) continue;
        alignas(16) uint32_t t[4] = {};
        std::memcpy(t, target + i, sizeof(uint32_t) * (count - i));
        run(t);
        std::memcpy(target + i, t, sizeof(uint32_t) * (count - i));
    }
}

// ---- stretched rows -------------------------------------------------------

// A stored pixel and its right neighbour in the low half; where there is no
// right neighbour (its weight is then 0) the pixel itself stands in, so
// nothing beyond the row is read.
__m128i neighbours(const uint8_t* row, uint64_t sx, bool right) {
    if (right) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * sx));
    const __m128i p = _mm_cvtsi32_si128(static_cast<int>(load32(row + 4 * sx)));
    return _mm_unpacklo_epi32(p, p);
}

// Two target columns i and j: their four bytes as 16-bit lanes, at most
// 255 each (min(255, out >> 2) before packing).
__m128i stretchPair(const StretchRow& row, int32_t i, int32_t j, __m128i lv, __m128i lbv) {
    const uint64_t fi = uint64_t(uint32_t(i)) * row.stepX, fj = uint64_t(uint32_t(j)) * row.stepX;
    const uint64_t si = fi >> 8, sj = fj >> 8;
    const uint32_t ui = static_cast<uint32_t>(fi & 255), uj = static_cast<uint32_t>(fj & 255);
    const uint64_t width = uint32_t(row.storedWidth);
    const bool ri = si + 1 < width, rj = sj + 1 < width;
    // The row below has weight 0 where it lies outside: the upper stands in.
    const uint8_t* lower = row.lower != nullptr ? row.lower : row.upper;
    const auto load = [](const uint16_t (&entry)[4]) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry));
    };
    const __m128i lu = _mm_unpacklo_epi64(load(LerpWeights.weight[ui]), load(LerpWeights.weight[uj]));
    const __m128i lbu = _mm_unpacklo_epi64(load(LerpWeights.complement[ui]), load(LerpWeights.complement[uj]));
    // [p00 of i, p00 of j, p01 of i, p01 of j]
    const __m128i up = _mm_unpacklo_epi32(neighbours(row.upper, si, ri), neighbours(row.upper, sj, rj));
    const __m128i down = _mm_unpacklo_epi32(neighbours(lower, si, ri), neighbours(lower, sj, rj));
    const __m128i top = _mm_add_epi16(_mm_mulhi_epu16(_mm_srli_epi16(wideLo(up), 2), lbu),
                                      _mm_mulhi_epu16(_mm_srli_epi16(wideHi(up), 2), lu));
    const __m128i bottom = _mm_add_epi16(_mm_mulhi_epu16(_mm_srli_epi16(wideLo(down), 2), lbu),
                                         _mm_mulhi_epu16(_mm_srli_epi16(wideHi(down), 2), lu));
    const __m128i out = _mm_add_epi16(_mm_mulhi_epu16(top, lbv), _mm_mulhi_epu16(bottom, lv));
    return _mm_min_epi16(_mm_srli_epi16(out, 2), splat16(255));
}

// Runs `put` for the columns of the row two at a time; a last single column
// is computed as a pair with itself.
template <class Put>
void stretchColumns(const StretchRow& row, Put put) {
    const __m128i lv = splat16(LerpWeights.weight[row.v & 255][0]);
    const __m128i lbv = splat16(LerpWeights.complement[row.v & 255][0]);
    for (int32_t i = row.first; i < row.end; i += 2) {
        const bool both = i + 1 < row.end;
        put(i - row.first, stretchPair(row, i, both ? i + 1 : i, lv, lbv), both);
    }
}

}  // namespace

void spriteRow16(uint16_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format) {
    spriteRows<false>(target, source, count, RowBlock{1, 0, 0}, op, format);
}

void spriteRow32(uint32_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format) {
    spriteRows<true>(target, source, count, RowBlock{1, 0, 0}, op, format);
}

void spriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format) {
    spriteRows<false>(target, source, count, block, op, format);
}

void spriteRows32(uint32_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format) {
    spriteRows<true>(target, source, count, block, op, format);
}

void fillBlendRow16(uint16_t* target, int32_t count, uint32_t colour, const RowFormat& format) {
    fillBlendRows16Any(target, count, RowBlock{1, 0, 0}, colour, format);
}

void fillBlendRow32(uint32_t* target, int32_t count, uint32_t colour) {
    fillBlendRows32Any(target, count, RowBlock{1, 0, 0}, colour);
}

void fillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format) {
    fillBlendRows16Any(target, count, block, colour, format);
}

void fillBlendRows32(uint32_t* target, int32_t count, RowBlock block, uint32_t colour) {
    fillBlendRows32Any(target, count, block, colour);
}

Layout16Facts layout16Facts(const RowFormat& format) {
    const Context cx = contextOf(format);
    return {cx.info->kind, cx.plain16};
}

void stretchRow16(uint16_t* target, const StretchRow& row, const RowFormat& format) {
    const Layout16 k = layout16(format.constants);
    stretchColumns(row, [&](int32_t at, __m128i value, bool both) {
        // The byte as a 12-bit value: pack16 keeps its top bits.
        const uint32_t px = static_cast<uint32_t>(_mm_cvtsi128_si32(pack16({_mm_slli_epi16(value, 4), _mm_setzero_si128()}, k)));
        target[at] = static_cast<uint16_t>(px);
        if (both) target[at + 1] = static_cast<uint16_t>(px >> 16);
    });
}

void stretchRow32(uint32_t* target, const StretchRow& row) {
    stretchColumns(row, [&](int32_t at, __m128i value, bool both) {
        const __m128i px = _mm_packus_epi16(value, value);
        if (both) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target + at), px);
        } else {
            target[at] = static_cast<uint32_t>(_mm_cvtsi128_si32(px));
        }
    });
}

}  // namespace blit_sse2
