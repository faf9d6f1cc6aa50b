// The 2-byte row kernels in AVX2: sixteen pixels a step, each channel of
// the sixteen side by side in one register, as the SSE2 eight-pixel steps
// of blit_sse2.cpp take them: the same 14-bit operands, the same high
// halves of the products, the same saturation (a few of those values
// reached another way, each said where), so the pixels are those of the
// reference kernels.
//
// The sixteen source colours of a step are held as two registers in the
// order [0-3 | 8-11] and [4-7 | 12-15]: the in-lane unpacking and packing
// of AVX2 then yields the channels and the masks of pixels 0 to 7 in the
// low lane and 8 to 15 in the high one, the order of the target's pixels.
//
// The source side of a blend (each channel's weighted share and the
// target's weight) is formed once per step, once per call for a fill.
// An opaque direct colour's screen pixel under the plain colour table is
// formed in its 32-bit lane by two multiply-adds: the channels' top bits,
// moved to their places and summed.
//
// Only these functions are compiled for AVX2 (after every header), and
// they run only where usable() says the processor and the system have it.
#include <immintrin.h>

#include <cstring>

#include "display/blit_rows.h"
#include "display/colour_table.h"

namespace blit_avx2 {

bool usable() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

}  // namespace blit_avx2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace blit_avx2 {
namespace {

using V = __m256i;

V splat16(int32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
V splat32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
// mask ? a : b, byte by byte (the masks are whole lanes).
V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
V wideLo(V px) { return _mm256_unpacklo_epi8(px, px); }
V wideHi(V px) { return _mm256_unpackhi_epi8(px, px); }
bool allSet(V mask) { return _mm256_movemask_epi8(mask) == -1; }
V loadu(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
void storeu(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
__m128i loadu128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
// a in the low lane, b in the high one.
V halves(__m128i a, __m128i b) { return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1); }

// 32-bit lane masks of the two colour registers as 16-bit masks of the
// sixteen pixels in target order.
V pixelMask(V maskA, V maskB) { return _mm256_packs_epi32(maskA, maskB); }

// The sixteen colours of a step (see the file's comment for their order)
// and, for palette pixels, their prepared words in the same order.
struct Colours {
    V a, b;
    V preparedA, preparedB;
};

// Four palette entries.
struct Quad {
    __m128i colour, prepared;
};

// Four entries by the indices at `idx`, each index read on its own (a
// load costs less here than taking the bytes out of a register).
Quad quadAt(const uint8_t* idx, const PaletteEntry* palette) {
    // Two entries to a register: the first loaded into its low half, the
    // second into its high half.
    const auto pair = [&](int n) {
        const __m128d low = _mm_load_sd(reinterpret_cast<const double*>(palette + idx[n]));
        return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(palette + idx[n + 1])));
    };
    const __m128 a = pair(0);
    const __m128 b = pair(2);
    return {_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))};
}

Colours indexedColours(const uint8_t* idx, const PaletteEntry* palette) {
    const Quad q0 = quadAt(idx, palette), q1 = quadAt(idx + 4, palette);
    const Quad q2 = quadAt(idx + 8, palette), q3 = quadAt(idx + 12, palette);
    return {halves(q0.colour, q2.colour), halves(q1.colour, q3.colour), halves(q0.prepared, q2.prepared),
            halves(q1.prepared, q3.prepared)};
}

Colours directColours(const uint8_t* source) {
    const V a = halves(loadu128(source), loadu128(source + 32));
    const V b = halves(loadu128(source + 16), loadu128(source + 48));
    return {a, b, a, b};
}

Colours splatColours(const PaletteEntry& e) {
    const V c = splat32(e.colour), p = splat32(e.prepared);
    return {c, c, p, p};
}

// The low 16 bits of the prepared words, in target order.
V preparedScreen(const Colours& s) {
    const V low = splat32(0xFFFF);
    return _mm256_packus_epi32(_mm256_and_si256(s.preparedA, low), _mm256_and_si256(s.preparedB, low));
}

// The sixteen colours as four registers of sixteen 16-bit lanes, blue,
// green, red and alpha, each byte × 257.
struct Channels {
    V c[4];
};

Channels channels(V a, V b) {
    const V x = _mm256_unpacklo_epi8(a, b), y = _mm256_unpackhi_epi8(a, b);
    const V u = _mm256_unpacklo_epi8(x, y), v = _mm256_unpackhi_epi8(x, y);
    const V bg = _mm256_unpacklo_epi8(u, v), ra = _mm256_unpackhi_epi8(u, v);
    return {{wideLo(bg), wideHi(bg), wideLo(ra), wideHi(ra)}};
}

// The same with each byte as it is (not × 257).
Channels channelBytes(V a, V b) {
    const V zero = _mm256_setzero_si256();
    const V x = _mm256_unpacklo_epi8(a, b), y = _mm256_unpackhi_epi8(a, b);
    const V u = _mm256_unpacklo_epi8(x, y), v = _mm256_unpackhi_epi8(x, y);
    const V bg = _mm256_unpacklo_epi8(u, v), ra = _mm256_unpackhi_epi8(u, v);
    return {{_mm256_unpacklo_epi8(bg, zero), _mm256_unpackhi_epi8(bg, zero), _mm256_unpacklo_epi8(ra, zero),
             _mm256_unpackhi_epi8(ra, zero)}};
}

// A fixed 2-byte layout, its shifts known when compiled: channel C sits at
// Shift[C] and is Bits[C] wide (blue 5 bits at 0). target16 left-aligns a
// target channel, target14 gives that shifted right by 2, place12 puts the
// top bits of a 12-bit value (at most 4095 taken) in place, place16 those
// of a 16-bit one.
template <int B0, int S0, int B1, int S1, int B2, int S2>
struct FixedLayout {
    static_assert(B0 == 5 && S0 == 0, "blue is the low five bits");
    static constexpr int kBits[3] = {B0, B1, B2};
    static constexpr int kShift[3] = {S0, S1, S2};

    template <int Left>
    static V shifted(V v) {
        if constexpr (Left > 0) return _mm256_slli_epi16(v, Left);
        if constexpr (Left < 0) return _mm256_srli_epi16(v, -Left);
        return v;
    }
    // The bottom channel by shifts alone, the top one too when it reaches
    // the top bit; a channel with others on both sides is masked.
    template <int C>
    static V masked(V px) {
        return _mm256_and_si256(px, splat16(((1 << kBits[C]) - 1) << kShift[C]));
    }
    template <int C>
    static V target16(V px) {
        if constexpr (kShift[C] == 0) return _mm256_slli_epi16(px, 16 - kBits[C]);
        return shifted<16 - kBits[C] - kShift[C]>(masked<C>(px));
    }
    template <int C>
    static V target14(V px) {
        if constexpr (kShift[C] == 0) return _mm256_srli_epi16(_mm256_slli_epi16(px, 16 - kBits[C]), 2);
        if constexpr (kShift[C] + kBits[C] == 16) {
            return _mm256_slli_epi16(_mm256_srli_epi16(px, kShift[C]), 14 - kBits[C]);
        }
        return shifted<14 - kBits[C] - kShift[C]>(masked<C>(px));
    }
    // (min(r, 4095) >> (12 − bits)) << shift.
    template <int C>
    static V place12(V r) {
        return shifted<kShift[C]>(_mm256_srli_epi16(_mm256_min_epi16(r, splat16(4095)), 12 - kBits[C]));
    }
    template <int C>
    static V place16(V sum) {
        return shifted<kShift[C]>(_mm256_srli_epi16(sum, 16 - kBits[C]));
    }

    // The screen pixels of opaque colours under the plain colour table:
    // each channel's top bits kept, then in each 32-bit lane blue + green ×
    // 2^g and red × 2^5 (the byte multiply-add), then red's part × 2^r (the
    // word multiply-add): the pixel shifted left by 3, shifted back.
    static constexpr int kGreenUp = S1 + 3 - 8 + B1;
    static constexpr int kRedUp = S2 + 3 - 8 + B2 - 5;
    static V plainScreen32(V colour) {
        const uint32_t keep = uint32_t(((1 << B2) - 1) << (8 - B2)) << 16 | uint32_t(((1 << B1) - 1) << (8 - B1)) << 8 |
                              uint32_t(((1 << B0) - 1) << (8 - B0));
        const V bytes = _mm256_set1_epi32(static_cast<int>(1u | (1u << kGreenUp) << 8 | 32u << 16));
        const V words = _mm256_set1_epi32(static_cast<int>(1u | (1u << kRedUp) << 16));
        const V sum = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_and_si256(colour, splat32(keep)), bytes), words);
        return _mm256_srli_epi32(sum, 3);
    }
    static V plainScreen(V a, V b) { return _mm256_packus_epi32(plainScreen32(a), plainScreen32(b)); }
};

using Layout565 = FixedLayout<5, 0, 6, 5, 5, 11>;
using Layout555 = FixedLayout<5, 0, 5, 5, 5, 10>;

// The source side of a blend by the sources' alphas: per channel the
// 14-bit source times w(a), high half, and w̄(a) for the target.
struct Terms {
    V share[3];
    V wbar;
};

template <int SourceShift>
Terms terms(const Channels& s) {
    // With the alpha widened to a × 257, w(a) is that shifted right by 2,
    // and w̄(a) = (256 − a) × 257 / 4 is (0x100 − a × 257) at 16 bits (the
    // 0x10100 − a × 257 wrapped) shifted right by 2: right for every alpha
    // but 0, whose pixels keep the target.
    const V a = s.c[3];
    const V w = _mm256_srli_epi16(a, 2);
    Terms t;
    t.wbar = _mm256_srli_epi16(_mm256_sub_epi16(splat16(0x100), a), 2);
    for (int c = 0; c < 3; ++c) t.share[c] = _mm256_mulhi_epu16(_mm256_srli_epi16(s.c[c], SourceShift), w);
    return t;
}

template <class L>
V blend(V target, const Terms& t) {
    const auto mixed = [&](V share, V target14) { return _mm256_add_epi16(share, _mm256_mulhi_epu16(target14, t.wbar)); };
    const V b = L::template place12<0>(mixed(t.share[0], L::template target14<0>(target)));
    const V g = L::template place12<1>(mixed(t.share[1], L::template target14<1>(target)));
    const V r = L::template place12<2>(mixed(t.share[2], L::template target14<2>(target)));
    return _mm256_or_si256(_mm256_or_si256(b, g), r);
}

// min(65535, d16 + s × 257) per channel, its top bits placed.
template <bool Half, class L>
V add(V target, const Channels& s) {
    const auto sum = [&](V source, V target16) {
        return _mm256_adds_epu16(target16, Half ? _mm256_srli_epi16(source, 1) : source);
    };
    const V b = L::template place16<0>(sum(s.c[0], L::template target16<0>(target)));
    const V g = L::template place16<1>(sum(s.c[1], L::template target16<1>(target)));
    const V r = L::template place16<2>(sum(s.c[2], L::template target16<2>(target)));
    return _mm256_or_si256(_mm256_or_si256(b, g), r);
}

// A tinted blend's source side. A channel's byte c times the tint's t is
// p; (c × t) >> 8 is its high byte, so p & 0xFF00 is that tinted byte
// × 256, and its × 257 / 4 is the high half of that times 0x4040. The
// tinted alpha's w(a) comes the same way, w̄(a) from (256 − a) × 256, which
// is 0 − (p & 0xFF00) at 16 bits for every tinted alpha but 0 (whose
// pixels keep the target). The tinted alpha is 0 where p & 0xFF00 is.
struct TintedTerms {
    Terms terms;
    V clear;
};

TintedTerms tintedTerms(const Channels& bytes, const V (&tint)[4]) {
    const V high = splat16(0xFF00), quarter = splat16(0x4040), zero = _mm256_setzero_si256();
    V tinted[4];
    for (int c = 0; c < 4; ++c) tinted[c] = _mm256_and_si256(_mm256_mullo_epi16(bytes.c[c], tint[c]), high);
    const V w = _mm256_mulhi_epu16(tinted[3], quarter);
    TintedTerms t;
    t.clear = _mm256_cmpeq_epi16(tinted[3], zero);
    t.terms.wbar = _mm256_mulhi_epu16(_mm256_sub_epi16(zero, tinted[3]), quarter);
    for (int c = 0; c < 3; ++c) t.terms.share[c] = _mm256_mulhi_epu16(_mm256_mulhi_epu16(tinted[c], quarter), w);
    return t;
}

// What the rows of one call share.
struct Context {
    const ColourTable* table;
    V tint[4];  // the tint's blue, green, red and alpha in every lane
    bool plain;
};

// Sixteen screen pixels of direct colours through the colour table.
V directScreen(const uint8_t* source, const ColourTable& table) {
    alignas(32) uint16_t s[16];
    for (int n = 0; n < 16; ++n) {
        uint32_t c;
        std::memcpy(&c, source + 4 * n, 4);
        s[n] = static_cast<uint16_t>(colourToScreen(table, c));
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(s));
}

bool uniform8(uint64_t indices) { return indices == (indices & 0xFF) * 0x0101010101010101u; }

// Sixteen pixels of a 2-byte row: source pixels at `source` (indices or
// 0xAARRGGBB), target pixels written at `target` and read at `read`.
template <bool Indexed, RowOp Op, class L>
void step(uint16_t* target, const uint16_t* read, const uint8_t* source, const PaletteEntry* palette,
          const Context& cx) {
    constexpr bool kAdds = Op == RowOp::Additive || Op == RowOp::AdditiveHalf;
    const V zero = _mm256_setzero_si256(), alphaMask = splat32(0xFF000000u);
    Colours s;
    if constexpr (Indexed) {
        uint64_t low, high;
        std::memcpy(&low, source, 8);
        std::memcpy(&high, source + 8, 8);
        if (low == high && uniform8(low)) {
            // One index for all sixteen (a clear run, a flat colour): one
            // entry. Where alpha decides, a clear one ends the step.
            const PaletteEntry& e = palette[low & 0xFF];
            const uint32_t alpha = e.colour >> 24;
            if (!kAdds && alpha == 0) return;
            if (Op == RowOp::Standard && alpha == 255) {
                storeu(target, splat16(static_cast<int32_t>(e.prepared & 0xFFFF)));
                return;
            }
            s = splatColours(e);
        } else {
            s = indexedColours(source, palette);
        }
    } else {
        s = directColours(source);
    }

    if constexpr (kAdds) {
        const V rgb = splat32(0x00FFFFFFu);
        const V black = pixelMask(_mm256_cmpeq_epi32(_mm256_and_si256(s.a, rgb), zero),
                                  _mm256_cmpeq_epi32(_mm256_and_si256(s.b, rgb), zero));
        if (allSet(black)) return;
        const V t = loadu(read);
        storeu(target, select(black, t, add<Op == RowOp::AdditiveHalf, L>(t, channels(s.a, s.b))));
    } else if constexpr (Op == RowOp::Tinted) {
        // Tinting keeps a clear pixel clear: a step of clear pixels costs
        // no multiplication.
        if (allSet(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_or_si256(s.a, s.b), alphaMask), zero))) return;
        // (255 × 255) >> 8 is 254: a tinted pixel is never opaque.
        const TintedTerms k = tintedTerms(channelBytes(s.a, s.b), cx.tint);
        if (allSet(k.clear)) return;
        const V t = loadu(read);
        storeu(target, select(k.clear, t, blend<L>(t, k.terms)));
    } else {
        const V alphaA = _mm256_and_si256(s.a, alphaMask), alphaB = _mm256_and_si256(s.b, alphaMask);
        if (allSet(_mm256_cmpeq_epi32(_mm256_or_si256(alphaA, alphaB), zero))) return;
        const V clear = pixelMask(_mm256_cmpeq_epi32(alphaA, zero), _mm256_cmpeq_epi32(alphaB, zero));
        if constexpr (Op == RowOp::Dimmed) {
            const V t = loadu(read);
            storeu(target, select(clear, t, blend<L>(t, terms<3>(channels(s.a, s.b)))));
        } else {
            const bool allOpaque = allSet(_mm256_cmpeq_epi32(_mm256_and_si256(alphaA, alphaB), alphaMask));
            const V opaque = pixelMask(_mm256_cmpeq_epi32(alphaA, alphaMask), _mm256_cmpeq_epi32(alphaB, alphaMask));
            V screen;
            if constexpr (Indexed) {
                screen = preparedScreen(s);
            } else if (cx.plain) {
                screen = L::plainScreen(s.a, s.b);
            } else {
                screen = _mm256_testz_si256(opaque, opaque) ? zero : directScreen(source, *cx.table);
            }
            if (allOpaque) {
                storeu(target, screen);
                return;
            }
            const V t = loadu(read);
            storeu(target, select(opaque, screen, select(clear, t, blend<L>(t, terms<2>(channels(s.a, s.b))))));
        }
    }
}

const uint16_t* readAt(const uint16_t* target, std::ptrdiff_t readDistance) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<uintptr_t>(target) +
                                             static_cast<uintptr_t>(readDistance));
}

// Rows of a 2-byte block sixteen pixels at a time, `count` a multiple of
// sixteen (the rest of each row goes to the SSE2 set).
template <bool Indexed, RowOp Op, class L>
[[gnu::flatten]] void rows(uint16_t* firstTarget, const uint8_t* firstSource, const PaletteEntry* palette,
                           int32_t count, RowBlock block, std::ptrdiff_t readDistance, const Context& cx) {
    constexpr int32_t kSourceBytes = Indexed ? 1 : 4;
    for (int32_t r = 0; r < block.rows; ++r) {
        uint16_t* target = firstTarget + r * block.targetStride;
        const uint8_t* source = firstSource + r * block.sourceStride;
        for (int32_t i = 0; i < count; i += 16) {
            step<Indexed, Op, L>(target + i, readAt(target + i, readDistance), source + kSourceBytes * i, palette,
                                 cx);
        }
    }
}

template <bool Indexed, class L>
void rowsFor(RowOp op, uint16_t* target, const uint8_t* source, const PaletteEntry* palette, int32_t count,
             RowBlock block, std::ptrdiff_t readDistance, const Context& cx) {
    switch (op) {
        case RowOp::Standard:
        case RowOp::StandardRaw:
            // On 2-byte targets the two standard rules are one.
            return rows<Indexed, RowOp::Standard, L>(target, source, palette, count, block, readDistance, cx);
        case RowOp::Dimmed:
            return rows<Indexed, RowOp::Dimmed, L>(target, source, palette, count, block, readDistance, cx);
        case RowOp::Tinted:
            return rows<Indexed, RowOp::Tinted, L>(target, source, palette, count, block, readDistance, cx);
        case RowOp::Additive:
            return rows<Indexed, RowOp::Additive, L>(target, source, palette, count, block, readDistance, cx);
        case RowOp::AdditiveHalf:
            return rows<Indexed, RowOp::AdditiveHalf, L>(target, source, palette, count, block, readDistance, cx);
    }
}

template <class L>
void spriteRowsOf(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format, bool plain) {
    const auto tintByte = [&](int c) { return splat16(static_cast<int32_t>((format.tint >> (8 * c)) & 0xFF)); };
    const Context cx{format.table, {tintByte(0), tintByte(1), tintByte(2), tintByte(3)}, plain};
    if (source.palette != nullptr) {
        rowsFor<true, L>(op, target, source.pixels, source.palette, count, block, format.readDistance, cx);
    } else {
        rowsFor<false, L>(op, target, source.pixels, nullptr, count, block, format.readDistance, cx);
    }
}

// 2-byte rows blended with one colour, `count` a multiple of sixteen: the
// colour's side of the blend formed once.
template <class L>
[[gnu::flatten]] void fillRows(uint16_t* firstTarget, int32_t count, RowBlock block, uint32_t colour,
                               std::ptrdiff_t readDistance) {
    const V c = splat32(colour);
    const Terms k = terms<2>(channels(c, c));
    for (int32_t r = 0; r < block.rows; ++r) {
        uint16_t* target = firstTarget + r * block.targetStride;
        for (int32_t i = 0; i < count; i += 16) storeu(target + i, blend<L>(loadu(readAt(target + i, readDistance)), k));
    }
}

}  // namespace

// The columns of whole steps here, the last one to fifteen of every row
// (and rows narrower than a step) in one call to the SSE2 set: each pixel
// comes out the same whichever step holds it.
void spriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format) {
    if (count <= 0 || block.rows <= 0) return;
    const Layout16Facts facts = blit_sse2::layout16Facts(format);
    const int32_t whole = facts.kind == Layout16Kind::Any ? 0 : count & ~15;
    if (whole > 0) {
        if (facts.kind == Layout16Kind::Fixed565) {
            spriteRowsOf<Layout565>(target, source, whole, block, op, format, facts.plain);
        } else {
            spriteRowsOf<Layout555>(target, source, whole, block, op, format, facts.plain);
        }
    }
    if (whole < count) {
        const std::ptrdiff_t sourceBytes = source.palette != nullptr ? 1 : 4;
        blit_sse2::spriteRows16(target + whole, {source.pixels + sourceBytes * whole, source.palette}, count - whole,
                                block, op, format);
    }
}

void spriteRow16(uint16_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format) {
    spriteRows16(target, source, count, RowBlock{1, 0, 0}, op, format);
}

void fillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format) {
    if (count <= 0 || block.rows <= 0) return;
    const Layout16Kind kind = blit_sse2::layout16Facts(format).kind;
    const int32_t whole = kind == Layout16Kind::Any ? 0 : count & ~15;
    if (whole > 0) {
        if (kind == Layout16Kind::Fixed565) {
            fillRows<Layout565>(target, whole, block, colour, format.readDistance);
        } else {
            fillRows<Layout555>(target, whole, block, colour, format.readDistance);
        }
    }
    if (whole < count) blit_sse2::fillBlendRows16(target + whole, count - whole, block, colour, format);
}

void fillBlendRow16(uint16_t* target, int32_t count, uint32_t colour, const RowFormat& format) {
    fillBlendRows16(target, count, RowBlock{1, 0, 0}, colour, format);
}

}  // namespace blit_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
