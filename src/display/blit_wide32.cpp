// The 4-byte row kernels in AVX-512: one pixel to a 32-bit lane, sixteen
// pixels a step. Within each 128-bit quarter the blend takes the pixels
// exactly as the SSE2 kernels of blit_sse2.cpp do (every byte doubled into
// a 16-bit lane, the same 14-bit operands, the same high halves of the
// products, the same saturation on packing), so the pixels are those of the
// reference kernels.
//
// Which pixels are clear, opaque or blended are k-masks. A whole step
// loads and stores its sixteen pixels, writing back what it read where a
// pixel stays (the tinted direct rows and the dimmed and tinted rows through
// the planes store only their seen pixels, masked); the last one to fifteen pixels of a row are a step whose
// loads and stores are masked to the pixels it changes, so nothing past the
// row is read or written. Rows of up to eight pixels go two to a step.
//
// Palette pixels: a large call spreads its palette's 256 entries into byte
// planes (each of an entry's eight bytes, for all 256 entries, in four
// registers' worth) and looks sixty-four indices up at once, a plane at a
// time, by byte permutes across two registers; a small one (a glyph) does
// not pay for that: it holds the first 32 entries in registers and gathers
// only a step with a higher index. The tinted rows tint the palette's
// colours once, where they are spread or held.
//
// Only these functions are compiled for AVX-512 (after every header), and
// they run only where usable() says the processor and the system have it.
//
// GCC 12's AVX-512 intrinsics fill the lanes they leave with
// _mm512_undefined_epi32(), which its own uninitialised-value analysis then
// reports once they are inlined here; the vector helpers of this file are
// internal, so their argument passing is no one's interface.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include <immintrin.h>

#include <cstring>

#include "display/blit_rows.h"
#include "display/colour_table.h"

namespace blit_wide32 {

bool usable() {
    // The 2-byte rows' features (and the system's saving of the wide
    // registers), and DQ besides.
    static const bool yes = blit_avx512::usable() && __builtin_cpu_supports("avx512dq") != 0;
    return yes;
}

}  // namespace blit_wide32

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")
#endif

namespace blit_wide32 {
namespace {

using V = __m512i;
using K = __mmask16;

V splat16(int32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }
V splat32(uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
V wideLo(V px) { return _mm512_unpacklo_epi8(px, px); }
V wideHi(V px) { return _mm512_unpackhi_epi8(px, px); }

// The first n of sixteen lanes.
K firstLanes(int32_t n) { return n >= 16 ? K(0xFFFF) : K((1u << n) - 1); }

constexpr uint32_t kAlpha = 0xFF000000u, kRgb = 0x00FFFFFFu;

// The alpha bytes of pixels 0 and 1 of each quarter in all four 16-bit
// lanes of the pixel as wideLo places it: a × 257.
V alphaLo(V px) {
    return _mm512_shuffle_epi8(px, _mm512_broadcast_i32x4(_mm_set_epi8(7, 7, 7, 7, 7, 7, 7, 7, 3, 3, 3, 3, 3, 3, 3, 3)));
}

// w(a) = a × 257 / 4 rounded down is the widened alpha shifted right by 2;
// w̄(a) = (256 − a) × 257 / 4 rounded down is (0x100 − a × 257) at 16 bits
// (0x10100 − a × 257 wrapped) shifted right by 2, right for every alpha but
// 0, whose pixels are never blended.
V weight(V a257) { return _mm512_srli_epi16(a257, 2); }
V complement(V a257) { return _mm512_srli_epi16(_mm512_sub_epi16(splat16(0x100), a257), 2); }

// Sixteen pixels blended by their alphas, the source given widened (each
// byte × 257 in a 16-bit lane, pixels as wideLo and wideHi place them);
// SourceShift 2 for the full source, 3 for the dimmed one.
// ((s14 × w) >> 16) + ((d14 × w̄) >> 16) per channel, >> 4 and saturated to
// a byte on packing (the min(255, ·)); the fourth byte of a blended pixel
// comes out 0.
template <int SourceShift>
V blendWide(V target, V sourceLo, V sourceHi) {
    // Each pixel's widened alpha (its fourth lane) in its first three lanes,
    // 0 in the fourth: there w is 0 and w̄ 0x40, so the fourth lane's sum
    // is at most (0x3FFF × 0x40) >> 16 = 15, and the fourth byte 0.
    const V fourth = _mm512_broadcast_i32x4(
        _mm_set_epi8(-128, -128, 15, 14, 15, 14, 15, 14, -128, -128, 7, 6, 7, 6, 7, 6));
    const auto mix = [&](V source, V target16) {
        const V a257 = _mm512_shuffle_epi8(source, fourth);
        const V share = _mm512_mulhi_epu16(_mm512_srli_epi16(source, SourceShift), weight(a257));
        const V kept = _mm512_mulhi_epu16(_mm512_srli_epi16(target16, 2), complement(a257));
        return _mm512_srli_epi16(_mm512_add_epi16(share, kept), 4);
    };
    return _mm512_packus_epi16(mix(sourceLo, wideLo(target)), mix(sourceHi, wideHi(target)));
}

template <int SourceShift>
V blend(V target, V colour) {
    return blendWide<SourceShift>(target, wideLo(colour), wideHi(colour));
}

// Saturated byte sums, all four bytes; the half sum adds (s × 257) >> 1.
template <bool Half>
V add(V target, V colour) {
    V sLo = wideLo(colour), sHi = wideHi(colour);
    if constexpr (Half) {
        sLo = _mm512_srli_epi16(sLo, 1);
        sHi = _mm512_srli_epi16(sHi, 1);
    }
    const V lo = _mm512_srli_epi16(_mm512_adds_epu16(wideLo(target), sLo), 8);
    const V hi = _mm512_srli_epi16(_mm512_adds_epu16(wideHi(target), sHi), 8);
    return _mm512_packus_epi16(lo, hi);
}

// Sixteen pixels tinted and blended: every byte, alpha included, times the
// tint's byte, over 256, then blended by the tinted alpha. A product p's
// high byte is the tinted byte, so p & 0xFF00 is that byte × 256, and its
// × 257 / 4 (the 14-bit source, and for the alpha w(a)) is the high half of
// that times 0x4040; w̄(a) comes the same way from (256 − a) × 256, which
// is 0 − (p & 0xFF00) at 16 bits for every tinted alpha but 0 (whose pixels
// are never blended). Only multiplies, no shifts, make the source's side.
V tintedBlend(V target, V colour, V tint16) {
    const V zero = _mm512_setzero_si512(), high = splat16(0xFF00), quarter = splat16(0x4040);
    const V fourth = _mm512_broadcast_i32x4(
        _mm_set_epi8(-128, -128, 15, 14, 15, 14, 15, 14, -128, -128, 7, 6, 7, 6, 7, 6));
    const auto mix = [&](V bytes, V target16) {
        const V tinted = _mm512_and_si512(_mm512_mullo_epi16(bytes, tint16), high);
        const V source14 = _mm512_mulhi_epu16(tinted, quarter);
        const V w = _mm512_shuffle_epi8(source14, fourth);
        const V wbar = _mm512_shuffle_epi8(_mm512_mulhi_epu16(_mm512_sub_epi16(zero, tinted), quarter), fourth);
        const V share = _mm512_mulhi_epu16(source14, w);
        const V kept = _mm512_mulhi_epu16(_mm512_srli_epi16(target16, 2), wbar);
        return _mm512_srli_epi16(_mm512_add_epi16(share, kept), 4);
    };
    return _mm512_packus_epi16(mix(_mm512_unpacklo_epi8(colour, zero), wideLo(target)),
                               mix(_mm512_unpackhi_epi8(colour, zero), wideHi(target)));
}

// Every byte, alpha included, times the tint's byte, over 256.
V tinted(V colour, V tint16) {
    const V zero = _mm512_setzero_si512();
    const V lo = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(colour, zero), tint16), 8);
    const V hi = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(colour, zero), tint16), 8);
    return _mm512_packus_epi16(lo, hi);
}

// ---- thirty-two pixels blended channel by channel -------------------------
//
// The palette blends that take every seen pixel alike (dimmed, tinted) go
// thirty-two pixels a step with each channel in one register: pixel j's
// value in 16-bit lane j. The palette's planes give each channel's bytes
// for sixty-four pixels already apart, so nothing is interleaved into
// pixels and out again before the blend, and a lane does work for one
// channel of one pixel, where the sixteen-pixel step spends a quarter of its
// lanes on the fourth byte. The target's channels are taken out of its two
// registers by one byte permute each, and the results put back into pixels
// by two. The arithmetic per channel is the sixteen-pixel step's, so the
// pixels are the same.

struct PlanarTables {
    // Word j of channel c of thirty-two target pixels (two registers): byte
    // 4j + c in both bytes (the byte × 257).
    alignas(64) uint8_t channel[3][64];
    // Pixels 16h … 16h + 15 back from packus(blue, green) and
    // packus(red, 0): byte 4k + c of pixel j = 16h + k, the fourth byte a
    // zero of the second (a plain permute: its zero-masked form costs more).
    alignas(64) uint8_t pixels[2][64];
    // Index 8q + k at 16q + k and 32 + 8q + k at 16q + 8 + k (k 0 to 7,
    // quarter q): the unpacks of a plane's bytes with themselves then give
    // pixels 0 … 31 and 32 … 63 in order.
    alignas(64) uint8_t halves[64];
};

constexpr PlanarTables makePlanarTables() {
    PlanarTables t{};
    for (int j = 0; j < 32; ++j) {
        for (int c = 0; c < 3; ++c) {
            t.channel[c][2 * j] = t.channel[c][2 * j + 1] = static_cast<uint8_t>(4 * j + c);
        }
    }
    for (int q = 0; q < 4; ++q) {
        for (int k = 0; k < 8; ++k) {
            t.halves[16 * q + k] = static_cast<uint8_t>(8 * q + k);
            t.halves[16 * q + 8 + k] = static_cast<uint8_t>(32 + 8 * q + k);
        }
    }
    for (int h = 0; h < 2; ++h) {
        for (int k = 0; k < 16; ++k) {
            const int j = 16 * h + k, at = 16 * (j / 8) + j % 8;
            t.pixels[h][4 * k] = static_cast<uint8_t>(at);
            t.pixels[h][4 * k + 1] = static_cast<uint8_t>(at + 8);
            t.pixels[h][4 * k + 2] = static_cast<uint8_t>(64 + at);
            t.pixels[h][4 * k + 3] = 64 + 8;
        }
    }
    return t;
}

constexpr PlanarTables kPlanar = makePlanarTables();

V tableOf(const uint8_t (&t)[64]) { return _mm512_load_si512(t); }

// Thirty-two pixels at `target` (read at `read`), the `seen` ones blended:
// channel c's 14-bit source operand is source14(c), w and w̄ the weights
// of each pixel (lane j pixel j). A whole step (every lane valid) loads all
// thirty-two; otherwise only the seen pixels are read. Either writes only the
// seen pixels, of a half that has any: a masked store, where the whole half
// blended back over what it read costs one blend more on the step's chain.
template <class Source14>
void blendPlanar(uint32_t* target, const uint32_t* read, __mmask32 seen, bool whole, const Source14& source14, V w,
                 V wbar) {
    const K first = static_cast<K>(seen), second = static_cast<K>(seen >> 16);
    V t0, t1;
    if (whole) {
        t0 = _mm512_loadu_si512(read);
        t1 = _mm512_loadu_si512(read + 16);
    } else {
        t0 = _mm512_maskz_loadu_epi32(first, read);
        t1 = _mm512_maskz_loadu_epi32(second, read + 16);
    }
    V out[3];
    for (int c = 0; c < 3; ++c) {
        const V d = _mm512_permutex2var_epi8(t0, tableOf(kPlanar.channel[c]), t1);
        const V share = _mm512_mulhi_epu16(source14(c), w);
        const V kept = _mm512_mulhi_epu16(_mm512_srli_epi16(d, 2), wbar);
        out[c] = _mm512_srli_epi16(_mm512_add_epi16(share, kept), 4);
    }
    // Saturated to bytes (the min(255, ·)), then put back into pixels.
    const V blueGreen = _mm512_packus_epi16(out[0], out[1]);
    const V red = _mm512_packus_epi16(out[2], _mm512_setzero_si512());
    const V p0 = _mm512_permutex2var_epi8(blueGreen, tableOf(kPlanar.pixels[0]), red);
    const V p1 = _mm512_permutex2var_epi8(blueGreen, tableOf(kPlanar.pixels[1]), red);
    // A whole step skips a half with nothing seen; a row's last step stores
    // straight (an empty mask writes nothing), which takes less on its chain.
    if (whole) {
        if (first != 0) _mm512_mask_storeu_epi32(target, first, p0);
        if (second != 0) _mm512_mask_storeu_epi32(target + 16, second, p1);
    } else {
        _mm512_mask_storeu_epi32(target, first, p0);
        _mm512_mask_storeu_epi32(target + 16, second, p1);
    }
}

// What the rows of one call share.
struct Context {
    const ColourTable* table;
    V tint16;  // the tint's four bytes as 16-bit lanes, in every pixel
    // The least colour whose tinted alpha is not 0: the alpha a with
    // a × tint alpha ≥ 256, in the top byte (0 when no alpha is enough).
    uint32_t tintSeen;
    uint32_t tint;  // RowFormat::tint
    std::ptrdiff_t readDistance;
    // The colour table is the plain one of 8-8-8: an opaque direct colour
    // is its own screen pixel.
    bool plain;
};

// Sixteen source pixels as a step takes them: what blends or adds (for a
// palette pixel already the operation's colour, see sourceColour) and what
// an opaque pixel writes.
struct Sixteen {
    V colour;
    V screen;
};

// An 8-bit pixel blends or adds its prepared screen colour with the
// colour's alpha, except in the operations that use the raw colour.
constexpr bool usesPrepared(RowOp op) { return op != RowOp::StandardRaw && op != RowOp::Tinted; }

// Opaque direct colours through the colour table: the three channels'
// entries summed, the fourth byte 0xFF.
V directScreen(V colour, K opaque, const ColourTable& table) {
    const V byte = splat32(0xFF), zero = _mm512_setzero_si512();
    const V red = _mm512_mask_i32gather_epi32(zero, opaque, _mm512_and_si512(_mm512_srli_epi32(colour, 16), byte),
                                              table.red, 4);
    const V green = _mm512_mask_i32gather_epi32(zero, opaque, _mm512_and_si512(_mm512_srli_epi32(colour, 8), byte),
                                                table.green, 4);
    const V blue = _mm512_mask_i32gather_epi32(zero, opaque, _mm512_and_si512(colour, byte), table.blue, 4);
    return _mm512_or_si512(_mm512_add_epi32(_mm512_add_epi32(red, green), blue), splat32(kAlpha));
}

const uint32_t* readAt(const uint32_t* target, std::ptrdiff_t readDistance) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(target) +
                                             static_cast<uintptr_t>(readDistance));
}

// Where a step's sixteen pixels are: written at `target` and read at `read`
// (the same pixels, through another address where the target cannot be
// read back). A whole step (every lane valid) loads and stores all sixteen,
// writing back what it read where a pixel stays (the tinted direct step
// stores only its seen pixels); the step at a row's end
// loads and stores only the pixels that change, so nothing past the row is
// touched.
struct WholeStep {
    static constexpr bool kWhole = true;
    uint32_t* target;
    const uint32_t* read;
    V load(K) const { return _mm512_loadu_si512(read); }
    void put(K lanes, V kept, V changed) const {
        _mm512_storeu_si512(target, _mm512_mask_blend_epi32(lanes, kept, changed));
    }
    void store(V v) const { _mm512_storeu_si512(target, v); }
};

struct TailStep {
    static constexpr bool kWhole = false;
    uint32_t* target;
    const uint32_t* read;
    V load(K lanes) const { return _mm512_maskz_loadu_epi32(lanes, read); }
    void put(K lanes, V, V changed) const { _mm512_mask_storeu_epi32(target, lanes, changed); }
};

// Two rows of at most eight pixels in one step: lanes 0 to 7 the first
// row's, 8 to 15 the second's.
struct PairStep {
    static constexpr bool kWhole = false;
    uint32_t* first;
    uint32_t* second;
    const uint32_t* readFirst;
    const uint32_t* readSecond;
    V load(K lanes) const {
        const __m256i a = _mm256_maskz_loadu_epi32(static_cast<__mmask8>(lanes), readFirst);
        const __m256i b = _mm256_maskz_loadu_epi32(static_cast<__mmask8>(lanes >> 8), readSecond);
        return _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
    }
    void put(K lanes, V, V changed) const {
        _mm256_mask_storeu_epi32(first, static_cast<__mmask8>(lanes), _mm512_castsi512_si256(changed));
        _mm256_mask_storeu_epi32(second, static_cast<__mmask8>(lanes >> 8), _mm512_extracti64x4_epi64(changed, 1));
    }
};

// One step: the `valid` lanes of sixteen pixels at `at`. Only the pixels
// that change are written (a whole step writes back the others).
template <bool Indexed, RowOp Op, class Place>
void step(const Place& at, const Sixteen& s, K valid, const Context& cx) {
    if constexpr (Place::kWhole) valid = K(0xFFFF);
    const V alpha = splat32(kAlpha);
    if constexpr (Op == RowOp::Additive || Op == RowOp::AdditiveHalf) {
        const K lit = _mm512_mask_test_epi32_mask(valid, s.colour, splat32(kRgb));
        if (lit == 0) return;
        const V t = at.load(lit);
        at.put(lit, t, add<Op == RowOp::AdditiveHalf>(t, s.colour));
    } else if constexpr (Op == RowOp::Tinted && Indexed) {
        // Palette colours come tinted (their entries were tinted once).
        const K seen = _mm512_mask_test_epi32_mask(valid, s.colour, alpha);
        if (seen == 0) return;
        const V t = at.load(seen);
        at.put(seen, t, blend<2>(t, s.colour));
    } else if constexpr (Op == RowOp::Tinted) {
        // (255 × 255) >> 8 is 254: a tinted pixel is never opaque.
        const K seen = _mm512_mask_cmpge_epu32_mask(valid, s.colour, splat32(cx.tintSeen));
        if (seen == 0) return;
        const V t = at.load(seen);
        // A whole step writes only the seen pixels, by a masked store: on
        // this core it takes less than blending what was read back in and
        // storing the whole step (see blendPlanar).
        if constexpr (Place::kWhole) {
            _mm512_mask_storeu_epi32(at.target, seen, tintedBlend(t, s.colour, cx.tint16));
        } else {
            at.put(seen, t, tintedBlend(t, s.colour, cx.tint16));
        }
    } else if constexpr (Op == RowOp::Dimmed) {
        const K seen = _mm512_mask_test_epi32_mask(valid, s.colour, alpha);
        if (seen == 0) return;
        const V t = at.load(seen);
        at.put(seen, t, blend<3>(t, s.colour));
    } else {
        const K seen = _mm512_mask_test_epi32_mask(valid, s.colour, alpha);
        if (seen == 0) return;
        // Alpha 255 is every colour from 0xFF000000 up.
        const K opaque = _mm512_mask_cmpge_epu32_mask(seen, s.colour, alpha);
        V screen = s.screen;
        if constexpr (!Indexed) {
            if (!cx.plain && opaque != 0) screen = directScreen(s.colour, opaque, *cx.table);
        }
        const K mixed = seen & static_cast<K>(~opaque);
        if (mixed == 0) {
            if constexpr (Place::kWhole) {
                if (opaque == K(0xFFFF)) {
                    at.store(screen);
                } else {
                    at.put(opaque, at.load(opaque), screen);
                }
            } else {
                at.put(opaque, screen, screen);
            }
            return;
        }
        const V t = at.load(mixed);
        at.put(seen, t, _mm512_mask_blend_epi32(opaque, blend<2>(t, s.colour), screen));
    }
}

// ---- direct colour --------------------------------------------------------

template <RowOp Op>
[[gnu::flatten]] void directRows(uint32_t* firstTarget, const uint8_t* firstSource, int32_t count, RowBlock block,
                                 const Context& context) {
    // A copy of its own: the rows' vector stores may alias anything, so the
    // call's values would be read again after every one of them.
    const Context cx = context;
    // A plain table's screen pixel of an opaque colour is the colour.
    if (count <= 8) {
        // Rows of up to eight pixels two to a step.
        const auto half = static_cast<__mmask8>(firstLanes(count));
        for (int32_t r = 0; r < block.rows; r += 2) {
            const bool two = r + 1 < block.rows;
            uint32_t* first = firstTarget + r * block.targetStride;
            uint32_t* second = two ? first + block.targetStride : first;
            const uint8_t* from = firstSource + r * block.sourceStride;
            const uint8_t* next = two ? from + block.sourceStride : from;
            const V c = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_maskz_loadu_epi32(half, from)),
                                           _mm256_maskz_loadu_epi32(half, next), 1);
            step<false, Op>(PairStep{first, second, readAt(first, cx.readDistance), readAt(second, cx.readDistance)},
                            Sixteen{c, c}, two ? K(half | half << 8) : K(half), cx);
        }
        return;
    }
    for (int32_t r = 0; r < block.rows; ++r) {
        uint32_t* target = firstTarget + r * block.targetStride;
        const uint8_t* source = firstSource + r * block.sourceStride;
        int32_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const V c = _mm512_loadu_si512(source + 4 * i);
            step<false, Op>(WholeStep{target + i, readAt(target + i, cx.readDistance)}, Sixteen{c, c}, K(0xFFFF), cx);
        }
        if (i < count) {
            const K valid = firstLanes(count - i);
            const V c = _mm512_maskz_loadu_epi32(valid, source + 4 * i);
            step<false, Op>(TailStep{target + i, readAt(target + i, cx.readDistance)}, Sixteen{c, c}, valid, cx);
        }
    }
}

// ---- palette pixels, gathered ---------------------------------------------

// The colour an 8-bit pixel blends or adds (see usesPrepared).
template <RowOp Op>
V sourceColour(V colour, V prepared) {
    if constexpr (usesPrepared(Op)) {
        // alpha lanes ? colour : prepared, bit by bit.
        return _mm512_ternarylogic_epi32(splat32(kAlpha), colour, prepared, 0xCA);
    }
    return colour;
}

template <RowOp Op>
constexpr bool clearEndsStep() {
    return Op != RowOp::Additive && Op != RowOp::AdditiveHalf;
}

// A small call's entries: the first 32 entries' colours and prepared words
// are held in two registers each, and a step whose indices are all below 32
// (a font's glyphs) picks its entries by a permute; any other step gathers
// them.
template <RowOp Op>
[[gnu::flatten]] void gatheredRows(uint32_t* firstTarget, const uint8_t* firstSource, const PaletteEntry* palette,
                                   int32_t count, RowBlock block, const Context& context) {
    // A copy of its own: the rows' vector stores may alias anything, so the
    // call's values would be read again after every one of them.
    const Context cx = context;
    const V evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const V odds = _mm512_add_epi32(evens, splat32(1));
    const auto* entries = reinterpret_cast<const long long*>(palette);
    const __m128i top = _mm_set1_epi8(31);
    V colours[2], prepareds[2];
    for (int h = 0; h < 2; ++h) {
        const V a = _mm512_loadu_si512(entries + 16 * h), b = _mm512_loadu_si512(entries + 16 * h + 8);
        colours[h] = _mm512_permutex2var_epi32(a, evens, b);
        prepareds[h] = _mm512_permutex2var_epi32(a, odds, b);
        if constexpr (Op == RowOp::Tinted) colours[h] = tinted(colours[h], cx.tint16);
    }
    const auto tint = [&](V colour) {
        if constexpr (Op == RowOp::Tinted) return tinted(colour, cx.tint16);
        return colour;
    };
    // The `valid` lanes' entries by their indices (lanes past a row read
    // index 0, a valid entry); false where the step has nothing to do.
    const auto sixteenOf = [&](__m128i indices, K valid, uint8_t firstIndex, Sixteen& out) {
        V colour, prepared;
        if (_mm_mask_cmpneq_epi8_mask(valid, indices, _mm_broadcastb_epi8(indices)) == 0) {
            // One index for the whole step: one entry, and where alpha
            // decides, a clear one ends the step.
            const PaletteEntry& e = palette[firstIndex];
            if (clearEndsStep<Op>() && (e.colour >> 24) == 0) return false;
            colour = tint(splat32(e.colour));
            prepared = splat32(e.prepared);
        } else if (_mm_mask_cmpgt_epu8_mask(valid, indices, top) == 0) {
            const V wide = _mm512_cvtepu8_epi32(indices);
            colour = _mm512_permutex2var_epi32(colours[0], wide, colours[1]);
            prepared = _mm512_permutex2var_epi32(prepareds[0], wide, prepareds[1]);
        } else {
            const V wide = _mm512_cvtepu8_epi32(indices);
            const V a = _mm512_i32gather_epi64(_mm512_castsi512_si256(wide), entries, 8);
            const V b = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(wide, 1), entries, 8);
            colour = tint(_mm512_permutex2var_epi32(a, evens, b));
            prepared = _mm512_permutex2var_epi32(a, odds, b);
        }
        out = Sixteen{sourceColour<Op>(colour, prepared), prepared};
        return true;
    };
    if (count <= 8) {
        // Rows of up to eight pixels (a glyph's) two to a step.
        const K half = firstLanes(count);
        for (int32_t r = 0; r < block.rows; r += 2) {
            const bool two = r + 1 < block.rows;
            uint32_t* first = firstTarget + r * block.targetStride;
            uint32_t* second = two ? first + block.targetStride : first;
            const uint8_t* from = firstSource + r * block.sourceStride;
            const uint8_t* next = two ? from + block.sourceStride : from;
            const K valid = two ? K(half | half << 8) : half;
            const __m128i indices = _mm_unpacklo_epi64(_mm_maskz_loadu_epi8(half, from), _mm_maskz_loadu_epi8(half, next));
            Sixteen sixteen;
            if (!sixteenOf(indices, valid, from[0], sixteen)) continue;
            step<true, Op>(PairStep{first, second, readAt(first, cx.readDistance), readAt(second, cx.readDistance)},
                           sixteen, valid, cx);
        }
        return;
    }
    for (int32_t r = 0; r < block.rows; ++r) {
        uint32_t* target = firstTarget + r * block.targetStride;
        const uint8_t* source = firstSource + r * block.sourceStride;
        for (int32_t i = 0; i < count; i += 16) {
            const K valid = firstLanes(count - i);
            Sixteen sixteen;
            if (!sixteenOf(_mm_maskz_loadu_epi8(valid, source + i), valid, source[i], sixteen)) continue;
            if (valid == K(0xFFFF)) {
                step<true, Op>(WholeStep{target + i, readAt(target + i, cx.readDistance)}, sixteen, valid, cx);
            } else {
                step<true, Op>(TailStep{target + i, readAt(target + i, cx.readDistance)}, sixteen, valid, cx);
            }
        }
    }
}

// ---- palette pixels through byte planes -----------------------------------

// Byte p of every entry, p 0 to 3 the colour's (blue, green, red, alpha),
// 4 to 7 the prepared word's.
struct Planes {
    alignas(64) uint8_t plane[8][256];
};

// The 256 entries, 64 at a time: each register of eight entries permuted so
// that its eight-byte group p holds byte p of the eight, then the eight
// registers' groups transposed so that each plane's 64 bytes are together.
void spread(const PaletteEntry* palette, Planes& out) {
    alignas(64) static constexpr uint8_t kByPlane[64] = {
        0, 8,  16, 24, 32, 40, 48, 56, 1, 9,  17, 25, 33, 41, 49, 57, 2, 10, 18, 26, 34, 42,
        50, 58, 3, 11, 19, 27, 35, 43, 51, 59, 4, 12, 20, 28, 36, 44, 52, 60, 5, 13, 21, 29,
        37, 45, 53, 61, 6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63};
    const V byPlane = _mm512_load_si512(kByPlane);
    const V pairEven = _mm512_set_epi64(14, 6, 12, 4, 10, 2, 8, 0), pairOdd = _mm512_set_epi64(15, 7, 13, 5, 11, 3, 9, 1);
    const V quadLow = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0), quadHigh = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    const V halfLow = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0), halfHigh = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(palette);
    for (int block = 0; block < 4; ++block) {
        V r[8], a[8], b[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm512_permutexvar_epi8(byPlane, _mm512_loadu_si512(bytes + 512 * block + 64 * k));
        for (int m = 0; m < 4; ++m) {
            a[2 * m] = _mm512_permutex2var_epi64(r[2 * m], pairEven, r[2 * m + 1]);
            a[2 * m + 1] = _mm512_permutex2var_epi64(r[2 * m], pairOdd, r[2 * m + 1]);
        }
        for (int k = 0; k < 2; ++k) {
            for (int h = 0; h < 2; ++h) {
                b[4 * k + h] = _mm512_permutex2var_epi64(a[4 * k + h], quadLow, a[4 * k + h + 2]);
                b[4 * k + h + 2] = _mm512_permutex2var_epi64(a[4 * k + h], quadHigh, a[4 * k + h + 2]);
            }
        }
        for (int h = 0; h < 4; ++h) {
            _mm512_store_si512(out.plane[h] + 64 * block, _mm512_permutex2var_epi64(b[h], halfLow, b[h + 4]));
            _mm512_store_si512(out.plane[h + 4] + 64 * block, _mm512_permutex2var_epi64(b[h], halfHigh, b[h + 4]));
        }
    }
}

// Sixty-four bytes of plane p by the indices: bits 0 to 6 pick among 128
// entries, bit 7 (the mask `upper`) which half.
V lookUp(const Planes& planes, int p, V indices, __mmask64 upper) {
    const uint8_t* t = planes.plane[p];
    const V low = _mm512_permutex2var_epi8(_mm512_load_si512(t), indices, _mm512_load_si512(t + 64));
    const V high = _mm512_permutex2var_epi8(_mm512_load_si512(t + 128), indices, _mm512_load_si512(t + 192));
    return _mm512_mask_blend_epi8(upper, low, high);
}

// Four planes' bytes (blue, green, red, fourth) as four registers of sixteen
// pixels. The unpacks work within 128-bit quarters, so register j quarter q
// holds the pixels at 16q + 4j …; the indices were put in that order
// (kInterleaved) for the registers to come out in the row's order.
void interleave(V b, V g, V r, V a, V (&out)[4]) {
    const V bgLo = _mm512_unpacklo_epi8(b, g), bgHi = _mm512_unpackhi_epi8(b, g);
    const V raLo = _mm512_unpacklo_epi8(r, a), raHi = _mm512_unpackhi_epi8(r, a);
    out[0] = _mm512_unpacklo_epi16(bgLo, raLo);
    out[1] = _mm512_unpackhi_epi16(bgLo, raLo);
    out[2] = _mm512_unpacklo_epi16(bgHi, raHi);
    out[3] = _mm512_unpackhi_epi16(bgHi, raHi);
}

// Position 16q + 4j + k takes index 16j + 4q + k (its own inverse).
alignas(64) constexpr uint8_t kInterleaved[64] = {
    0,  1,  2,  3,  16, 17, 18, 19, 32, 33, 34, 35, 48, 49, 50, 51, 4,  5,  6,  7,  20, 21,
    22, 23, 36, 37, 38, 39, 52, 53, 54, 55, 8,  9,  10, 11, 24, 25, 26, 27, 40, 41, 42, 43,
    56, 57, 58, 59, 12, 13, 14, 15, 28, 29, 30, 31, 44, 45, 46, 47, 60, 61, 62, 63};

// The lanes of a 64-index step holding the row's next n indices (bytes
// past the row are loaded as index 0, a valid entry).
__mmask64 indexLanes(int32_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

// Whether the step's indices are all one index, and that one clear: the
// step then leaves its pixels as they are.
bool oneClearIndex(const PaletteEntry* palette, uint8_t first, V indices, __mmask64 in) {
    return (palette[first].colour >> 24) == 0 &&
           _mm512_mask_cmpneq_epi8_mask(in, indices, _mm512_broadcastb_epi8(_mm512_castsi512_si128(indices))) == 0;
}

// Dimmed and tinted palette rows, channel by channel: sixty-four indices
// are looked up once per plane, and each plane's bytes widened into two
// registers of thirty-two pixels (the byte twice in a lane, its × 257: an
// unpack with itself, within 128-bit quarters, so the indices are put in the
// order that brings pixels 0 … 31 into the low unpack and 32 … 63 into the
// high one). Every seen pixel blends, the dimmed ones' prepared colour by
// its colour's alpha (source >> 3), the tinted ones' tinted colour (>> 2).
//
// A step of sixty-four pixels all in the row is compiled apart from a
// row's last, shorter one, and runs in a loop of its own: its loads and
// tests take no lane masks and its halves no test for being whole. Each
// step's work hangs on one chain from its indices to its stores, longer
// than the core covers by starting on the next step, so what sits at the
// head of that chain (the masks built from the row's length, a loop's exit)
// costs the step its full latency: about a quarter of its time.
template <RowOp Op>
void planarPlaneRows(uint32_t* firstTarget, const uint8_t* firstSource, const PaletteEntry* palette,
                     const Planes& planes, int32_t count, RowBlock block, const Context& cx) {
    constexpr int kFirst = Op == RowOp::Dimmed ? 4 : 0, kShift = Op == RowOp::Dimmed ? 3 : 2;
    const V order = tableOf(kPlanar.halves);
    // Sixty-four pixels from `at` (indices from `from`); Whole when they are
    // all in the row, else the first n.
    const auto sixtyFour = [&]<bool Whole>(uint32_t* at, const uint8_t* from, int32_t n) {
        const __mmask64 in = Whole ? ~__mmask64{0} : indexLanes(n);
        const V indices = Whole ? _mm512_loadu_si512(from) : _mm512_maskz_loadu_epi8(in, from);
        if (oneClearIndex(palette, from[0], indices, in)) return;
        const V ordered = _mm512_permutexvar_epi8(order, indices);
        const __mmask64 upper = _mm512_movepi8_mask(ordered);
        const V alpha = lookUp(planes, 3, ordered, upper);
        const V a257[2] = {_mm512_unpacklo_epi8(alpha, alpha), _mm512_unpackhi_epi8(alpha, alpha)};
        __mmask32 seen[2];
        bool whole[2];
        for (int h = 0; h < 2; ++h) {
            if constexpr (Whole) {
                seen[h] = _mm512_test_epi16_mask(a257[h], a257[h]);
                whole[h] = true;
            } else {
                const auto valid = static_cast<__mmask32>(in >> (32 * h));
                seen[h] = _mm512_mask_test_epi16_mask(valid, a257[h], a257[h]);
                whole[h] = valid == ~__mmask32{0};
            }
        }
        if ((seen[0] | seen[1]) == 0) return;
        V colour[2][3];
        for (int c = 0; c < 3; ++c) {
            const V bytes = lookUp(planes, kFirst + c, ordered, upper);
            colour[0][c] = _mm512_srli_epi16(_mm512_unpacklo_epi8(bytes, bytes), kShift);
            colour[1][c] = _mm512_srli_epi16(_mm512_unpackhi_epi8(bytes, bytes), kShift);
        }
        for (int h = 0; h < 2; ++h) {
            if (seen[h] == 0) continue;
            uint32_t* half = at + 32 * h;
            blendPlanar(
                half, readAt(half, cx.readDistance), seen[h], whole[h], [&](int c) { return colour[h][c]; },
                weight(a257[h]), complement(a257[h]));
        }
    };
    // Every row's whole steps, then every row's last one: each step's
    // pixels are its own, so the order changes none of them. Rows of one
    // whole step (64 to 127 pixels) go without the inner loop and its exit
    // at every row.
    const int32_t wholeSteps = count / 64, last = count % 64;
    const auto wholeStep = [&](int32_t r, int32_t k) {
        sixtyFour.template operator()<true>(firstTarget + r * block.targetStride + 64 * k,
                                            firstSource + r * block.sourceStride + 64 * k, 64);
    };
    if (wholeSteps == 1) {
        for (int32_t r = 0; r < block.rows; ++r) wholeStep(r, 0);
    } else {
        for (int32_t r = 0; r < block.rows; ++r) {
            for (int32_t k = 0; k < wholeSteps; ++k) wholeStep(r, k);
        }
    }
    if (last == 0) return;
    for (int32_t r = 0; r < block.rows; ++r) {
        sixtyFour.template operator()<false>(firstTarget + r * block.targetStride + 64 * wholeSteps,
                                             firstSource + r * block.sourceStride + 64 * wholeSteps, last);
    }
}

template <RowOp Op>
[[gnu::flatten]] void planeRows(uint32_t* firstTarget, const uint8_t* firstSource, const PaletteEntry* palette,
                                int32_t count, RowBlock block, const Context& context) {
    // A copy of its own: the rows' vector stores may alias anything, so the
    // call's values would be read again after every one of them.
    const Context cx = context;
    Planes planes;
    spread(palette, planes);
    if constexpr (Op == RowOp::Tinted) {
        // The colours' bytes tinted once, here, instead of at every pixel.
        const V zero = _mm512_setzero_si512();
        for (int p = 0; p < 4; ++p) {
            const V by = splat16(static_cast<int32_t>((cx.tint >> (8 * p)) & 0xFF));
            for (int k = 0; k < 4; ++k) {
                uint8_t* at = planes.plane[p] + 64 * k;
                const V bytes = _mm512_load_si512(at);
                const V lo = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(bytes, zero), by), 8);
                const V hi = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(bytes, zero), by), 8);
                _mm512_store_si512(at, _mm512_packus_epi16(lo, hi));
            }
        }
    }
    if constexpr (Op == RowOp::Dimmed || Op == RowOp::Tinted) {
        return planarPlaneRows<Op>(firstTarget, firstSource, palette, planes, count, block, cx);
    }
    const V order = _mm512_load_si512(kInterleaved);
    // The planes of the colour that blends or adds, and of the screen pixel.
    constexpr int kColour[4] = {usesPrepared(Op) ? 4 : 0, usesPrepared(Op) ? 5 : 1, usesPrepared(Op) ? 6 : 2, 3};
    constexpr bool kScreen = Op == RowOp::Standard || Op == RowOp::StandardRaw;
    for (int32_t r = 0; r < block.rows; ++r) {
        uint32_t* target = firstTarget + r * block.targetStride;
        const uint8_t* source = firstSource + r * block.sourceStride;
        for (int32_t i = 0; i < count; i += 64) {
            const int32_t n = count - i;
            const __mmask64 in = indexLanes(n);
            const V indices = _mm512_maskz_loadu_epi8(in, source + i);
            if (clearEndsStep<Op>() && oneClearIndex(palette, source[i], indices, in)) continue;
            const V ordered = _mm512_permutexvar_epi8(order, indices);
            const __mmask64 upper = _mm512_movepi8_mask(ordered);
            V colour[4], screen[4] = {};
            const V blue = lookUp(planes, kColour[0], ordered, upper);
            const V green = lookUp(planes, kColour[1], ordered, upper);
            const V red = lookUp(planes, kColour[2], ordered, upper);
            interleave(blue, green, red, lookUp(planes, 3, ordered, upper), colour);
            if constexpr (kScreen) {
                const V fourth = lookUp(planes, 7, ordered, upper);
                if constexpr (usesPrepared(Op)) {
                    interleave(blue, green, red, fourth, screen);
                } else {
                    interleave(lookUp(planes, 4, ordered, upper), lookUp(planes, 5, ordered, upper),
                               lookUp(planes, 6, ordered, upper), fourth, screen);
                }
            }
            for (int j = 0; j < 4 && 16 * j < n; ++j) {
                uint32_t* at = target + i + 16 * j;
                const Sixteen sixteen{colour[j], screen[j]};
                if (n - 16 * j >= 16) {
                    step<true, Op>(WholeStep{at, readAt(at, cx.readDistance)}, sixteen, K(0xFFFF), cx);
                } else {
                    step<true, Op>(TailStep{at, readAt(at, cx.readDistance)}, sixteen, firstLanes(n - 16 * j), cx);
                }
            }
        }
    }
}

// Below this many pixels a call gathers its entries: spreading the palette
// costs about as much as gathering for this many.
constexpr int64_t kSpreadFrom = 512;

template <RowOp Op>
void rowsOf(uint32_t* target, SourceRow source, int32_t count, RowBlock block, const Context& cx) {
    if (source.palette == nullptr) return directRows<Op>(target, source.pixels, count, block, cx);
    if (count > 8 && int64_t{count} * block.rows >= kSpreadFrom) {
        return planeRows<Op>(target, source.pixels, source.palette, count, block, cx);
    }
    gatheredRows<Op>(target, source.pixels, source.palette, count, block, cx);
}

// Rows blended with one colour.
[[gnu::flatten]] void fillRows(uint32_t* firstTarget, int32_t count, RowBlock block, uint32_t colour) {
    // The colour's side of the blend, formed once; its fourth lane's weights
    // are 0, so the blended pixels' fourth byte comes out 0.
    const V c = splat32(colour);
    const V a257 = alphaLo(c);
    const V rgb = _mm512_set1_epi64(0x0000FFFFFFFFFFFFll);
    const V w = _mm512_and_si512(weight(a257), rgb), wbar = _mm512_and_si512(complement(a257), rgb);
    const V share = _mm512_mulhi_epu16(_mm512_srli_epi16(wideLo(c), 2), w);
    const auto mix = [&](V target16) {
        return _mm512_srli_epi16(_mm512_add_epi16(share, _mm512_mulhi_epu16(_mm512_srli_epi16(target16, 2), wbar)), 4);
    };
    for (int32_t r = 0; r < block.rows; ++r) {
        uint32_t* target = firstTarget + r * block.targetStride;
        int32_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const V t = _mm512_loadu_si512(target + i);
            _mm512_storeu_si512(target + i, _mm512_packus_epi16(mix(wideLo(t)), mix(wideHi(t))));
        }
        if (i < count) {
            const K valid = firstLanes(count - i);
            const V t = _mm512_maskz_loadu_epi32(valid, target + i);
            _mm512_mask_storeu_epi32(target + i, valid, _mm512_packus_epi16(mix(wideLo(t)), mix(wideHi(t))));
        }
    }
}

}  // namespace

void spriteRows32(uint32_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format) {
    if (count <= 0 || block.rows <= 0) return;
    const PlainColourTable& plain = plainColourTable;
    uint32_t seenFrom = 0;
    if (op == RowOp::Tinted) {
        const uint32_t tintAlpha = format.tint >> 24;
        seenFrom = tintAlpha == 0 ? 256 : (255 + tintAlpha) / tintAlpha;
        // No tinted pixel is seen: the rows keep every pixel.
        if (seenFrom > 255) return;
    }
    const Context cx{format.table, _mm512_unpacklo_epi8(splat32(format.tint), _mm512_setzero_si512()),
                     seenFrom << 24, format.tint, format.readDistance,
                     plain.table != nullptr && plain.table == format.table && plain.redMask == 0xFF0000 &&
                         plain.greenMask == 0x00FF00 && plain.blueMask == 0x0000FF};
    switch (op) {
        case RowOp::Standard: return rowsOf<RowOp::Standard>(target, source, count, block, cx);
        case RowOp::StandardRaw: return rowsOf<RowOp::StandardRaw>(target, source, count, block, cx);
        case RowOp::Dimmed: return rowsOf<RowOp::Dimmed>(target, source, count, block, cx);
        case RowOp::Tinted: return rowsOf<RowOp::Tinted>(target, source, count, block, cx);
        case RowOp::Additive: return rowsOf<RowOp::Additive>(target, source, count, block, cx);
        case RowOp::AdditiveHalf: return rowsOf<RowOp::AdditiveHalf>(target, source, count, block, cx);
    }
}

void spriteRow32(uint32_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format) {
    spriteRows32(target, source, count, RowBlock{1, 0, 0}, op, format);
}

void fillBlendRows32(uint32_t* target, int32_t count, RowBlock block, uint32_t colour) {
    if (count <= 0 || block.rows <= 0) return;
    fillRows(target, count, block, colour);
}

void fillBlendRow32(uint32_t* target, int32_t count, uint32_t colour) {
    fillBlendRows32(target, count, RowBlock{1, 0, 0}, colour);
}

}  // namespace blit_wide32

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
