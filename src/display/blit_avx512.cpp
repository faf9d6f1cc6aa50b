// The 2-byte row kernels in AVX-512: thirty-two pixels a step, each channel
// of the thirty-two side by side in the 16-bit lanes of one register, in the
// order of the target's pixels. The arithmetic is that of the AVX2 and SSE2
// steps (the same 14-bit operands, the same high halves of the products,
// the same saturation), so the pixels are those of the reference kernels.
//
// A channel of the thirty-two pixels comes out of the sources by one byte
// permute, each byte taken twice into its 16-bit lane: the byte × 257, the
// widened value the blends start from. Direct colours are permuted out of
// the step's two registers of source bytes. Palette sources are looked up
// in the registers: the palette's 256 entries are held as byte planes (the
// colour's blue, green, red and alpha bytes and the screen pixel's two
// bytes, 256 bytes each), and a plane is read for the step's indices by two
// 128-entry permutes and a pick on each index's top bit. The planes are
// made once for a palette and kept with a copy of it; a call whose palette
// is not that copy byte for byte makes them again. Blits too small to pay
// for that check (a glyph) hold the palette's first 32 entries, a channel
// to a register, looked up by one word permute; a step with a higher
// index gathers its entries. Their rows of up to 8 or 16 pixels go four or
// two to a step.
//
// Which pixels a step writes is a mask: the row's last one to thirty-one
// pixels are a step whose loads and stores leave out the lanes past the
// row's end, and a clear (or, adding, black) pixel is not written at all.
//
// Only these functions are compiled for AVX-512 (after every header), and
// they run only where usable() says the processor and the system have it.
//
// GCC 12's AVX-512 intrinsics fill the lanes they leave with undefined
// values, which its own uninitialised-value analysis then reports once they
// are inlined here (the widenings, extracts and gathers of the small
// palette rows).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>
#include <optional>

#include "display/blit_rows.h"
#include "display/colour_table.h"

namespace blit_avx512 {

bool usable() {
    // The processor's features and the system's saving of the wide
    // registers (the library's feature test checks both).
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
    }();
    return yes;
}

}  // namespace blit_avx512

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
#endif

namespace blit_avx512 {
namespace {

using V = __m512i;
using Mask = __mmask32;

constexpr Mask kAll = ~Mask{0};

V splat16(int32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }
V loadu(const void* p) { return _mm512_loadu_si512(p); }
void storeu(void* p, V v) { _mm512_storeu_si512(p, v); }

// The first `n` lanes of a step, 1 … 32.
Mask firstLanes(int32_t n) { return n >= 32 ? kAll : (Mask{1} << n) - 1; }

// mask ? x : y, bit by bit. With x as the first operand the result takes
// x's register (x, a value worked out for the pick, is not used again);
// with the mask first it would take a copy of the mask.
V pick(V mask, V x, V y) { return _mm512_ternarylogic_epi32(x, y, mask, 0xE4); }

// Byte permute controls: bytes 2p and 2p + 1 of the result both take
// byte 4p + C of the two source registers (channel C of pixel p), or byte
// p of one register (index p of a palette step).
struct alignas(64) ByteControl {
    uint8_t byte[64];
};

constexpr ByteControl pairsOf(int first, int stride) {
    ByteControl k{};
    for (int p = 0; p < 32; ++p) k.byte[2 * p] = k.byte[2 * p + 1] = static_cast<uint8_t>(first + stride * p);
    return k;
}

constexpr ByteControl kChannelControl[4] = {pairsOf(0, 4), pairsOf(1, 4), pairsOf(2, 4), pairsOf(3, 4)};
constexpr ByteControl kIndexControl = pairsOf(0, 1);
// Both bytes of each 16-bit lane take its high byte (a permute within
// 128-bit lanes).
constexpr ByteControl kHighTwice = [] {
    ByteControl k{};
    for (int j = 0; j < 64; ++j) k.byte[j] = static_cast<uint8_t>((j & 14) + 1);
    return k;
}();
// Word p of a two-register word permute takes word 2p of the pair.
constexpr ByteControl kEvenWords = [] {
    ByteControl k{};
    for (int p = 0; p < 32; ++p) {
        k.byte[2 * p] = static_cast<uint8_t>(2 * p);
        k.byte[2 * p + 1] = 0;
    }
    return k;
}();

V control(const ByteControl& k) { return _mm512_load_si512(k.byte); }

// A palette's byte planes: blue, green, red and alpha of the colour, then
// the screen pixel's low and high byte, each by index.
enum Plane { kBluePlane, kGreenPlane, kRedPlane, kAlphaPlane, kScreenLow, kScreenHigh, kPlanes };
struct Planes {
    alignas(64) uint8_t byte[kPlanes][256];
};

// Kept from call to call with the palette they were made of and where it
// was. Four are kept (a sprite and its shadow, a few parties' colours
// drawn by turns); a call looks only at those made of a palette at its
// address, and takes them when that palette still holds the copy.
struct KeptPlanes {
    alignas(64) PaletteEntry palette[256];
    Planes planes;
    const PaletteEntry* source = nullptr;
};

bool samePalette(const PaletteEntry* a, const PaletteEntry* b) {
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    // Four chains of "differ | (x ^ y)", one operation each: a call's rows
    // wait for the answer, and one chain of 64 operations took longer than
    // the loads.
    V differ[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (int n = 0; n < 256 * 8; n += 4 * 64) {
        for (int k = 0; k < 4; ++k) {
            differ[k] = _mm512_ternarylogic_epi64(differ[k], loadu(x + n + 64 * k), loadu(y + n + 64 * k), 0xF6);
        }
    }
    const V all = _mm512_ternarylogic_epi64(differ[0], differ[1], _mm512_or_si512(differ[2], differ[3]), 0xFE);
    return _mm512_test_epi64_mask(all, all) == 0;
}

void makePlanes(const PaletteEntry* palette, Planes& planes) {
    // Sixteen entries (128 bytes) at a time: one permute gathers their
    // blue, green, red and alpha bytes as four runs of sixteen, another
    // their screen pixels' two bytes.
    alignas(64) uint8_t colourPick[64], screenPick[64];
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 16; ++k) {
            colourPick[16 * c + k] = static_cast<uint8_t>(8 * k + c);
            screenPick[16 * c + k] = static_cast<uint8_t>(8 * k + 4 + (c & 1));
        }
    }
    const V colourControl = _mm512_load_si512(colourPick), screenControl = _mm512_load_si512(screenPick);
    const auto* bytes = reinterpret_cast<const uint8_t*>(palette);
    for (int q = 0; q < 16; ++q) {
        const V low = loadu(bytes + 128 * q), high = loadu(bytes + 128 * q + 64);
        const V colour = _mm512_permutex2var_epi8(low, colourControl, high);
        const V screen = _mm512_permutex2var_epi8(low, screenControl, high);
        alignas(64) uint8_t runs[2][64];
        _mm512_store_si512(runs[0], colour);
        _mm512_store_si512(runs[1], screen);
        for (int plane = 0; plane < kPlanes; ++plane) {
            std::memcpy(&planes.byte[plane][16 * q], &runs[plane / 4][16 * (plane % 4)], 16);
        }
    }
}

const Planes& planesOf(const PaletteEntry* palette) {
    constexpr int kKept = 4;
    thread_local KeptPlanes kept[kKept];
    thread_local int next = 0;
    for (KeptPlanes& k : kept) {
        if (k.source == palette) {
            if (!samePalette(k.palette, palette)) {
                std::memcpy(k.palette, palette, sizeof k.palette);
                makePlanes(palette, k.planes);
            }
            return k.planes;
        }
    }
    KeptPlanes& k = kept[next];
    next = (next + 1) % kKept;
    std::memcpy(k.palette, palette, sizeof k.palette);
    makePlanes(palette, k.planes);
    k.source = palette;
    return k.planes;
}

// One plane read for a step's indices, each index twice in its 16-bit lane
// (`top` their top bits, one to a lane): the byte × 257 per pixel.
V lookUp(const uint8_t* plane, V indices, Mask top) {
    const V low = _mm512_permutex2var_epi8(loadu(plane), indices, loadu(plane + 64));
    const V high = _mm512_permutex2var_epi8(loadu(plane + 128), indices, loadu(plane + 192));
    return _mm512_mask_blend_epi16(top, low, high);
}

// A palette's colour planes (blue, green, red, alpha) in registers, four
// to a plane, for the rows of a call that read only those. Read from
// memory they are loaded again at every step (a store to the target may
// have changed them, for all the compiler knows): sixteen wide loads a
// step, of which the core does two a cycle.
struct ColourPlaneLanes {
    V q[4][4];

    explicit ColourPlaneLanes(const Planes& planes) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) q[c][k] = _mm512_load_si512(&planes.byte[c][64 * k]);
        }
    }
    V lookUp(int c, V indices, Mask top) const {
        const V low = _mm512_permutex2var_epi8(q[c][0], indices, q[c][1]);
        const V high = _mm512_permutex2var_epi8(q[c][2], indices, q[c][3]);
        return _mm512_mask_blend_epi16(top, low, high);
    }
};

// A fixed 2-byte layout, its shifts known when compiled: channel C sits at
// Shift[C] and is Bits[C] wide (blue 5 bits at 0). target16 left-aligns a
// target channel, target14 gives that shifted right by 2, placeBiased and
// merge put the top bits of a 12-bit value in place (see blend), place16
// those of a 16-bit one.
template <int B0, int S0, int B1, int S1, int B2, int S2>
struct FixedLayout {
    static_assert(B0 == 5 && S0 == 0, "blue is the low five bits");
    static_assert(S1 == B0 && S2 == S1 + B1, "blue, green and red from the low bits up");
    static constexpr int kBits[3] = {B0, B1, B2};
    static constexpr int kShift[3] = {S0, S1, S2};

    template <int Left>
    static V shifted(V v) {
        if constexpr (Left > 0) return _mm512_slli_epi16(v, Left);
        if constexpr (Left < 0) return _mm512_srli_epi16(v, -Left);
        return v;
    }
    template <int C>
    static V masked(V px) {
        return _mm512_and_si512(px, splat16(((1 << kBits[C]) - 1) << kShift[C]));
    }
    template <int C>
    static V target16(V px) {
        if constexpr (kShift[C] == 0) return _mm512_slli_epi16(px, 16 - kBits[C]);
        return shifted<16 - kBits[C] - kShift[C]>(masked<C>(px));
    }
    template <int C>
    static V target14(V px) {
        if constexpr (kShift[C] == 0) return _mm512_srli_epi16(_mm512_slli_epi16(px, 16 - kBits[C]), 2);
        if constexpr (kShift[C] + kBits[C] == 16) {
            return _mm512_slli_epi16(_mm512_srli_epi16(px, kShift[C]), 14 - kBits[C]);
        }
        return shifted<14 - kBits[C] - kShift[C]>(masked<C>(px));
    }
    // The 12-bit value's top bits at the channel's place, from the value
    // plus 0xF000 saturated (so at most 0xFFFF: the value cut to 4095, its
    // bits 12 to 15 set), or from a sum never past 4095 as it is; the bits
    // beside the channel are not cleared.
    template <int C>
    static V placeBiased(V sum) {
        return shifted<kShift[C] + kBits[C] - 12>(sum);
    }
    // Blue's bits from b, red's from r, every other bit from g: green's,
    // and above red (the 5-5-5 layout's top bit) 0, as g is always a
    // value shifted right at least one place.
    static V merge(V b, V g, V r) {
        const V blue = splat16((1 << B0) - 1), red = splat16(((1 << B2) - 1) << S2);
        return pick(red, r, pick(blue, b, g));
    }
    // A 16-bit value's top bits at the channel's place, the bits beside
    // the channel not cleared (merge takes each channel's own).
    template <int C>
    static V place16(V sum) {
        return shifted<kShift[C] + kBits[C] - 16>(sum);
    }
    // The screen pixels of opaque colours under the plain colour table:
    // each widened channel's top bits (its byte's) in place.
    static V plainScreen(const V (&c)[4]) { return merge(place16<0>(c[0]), place16<1>(c[1]), place16<2>(c[2])); }
};

using Layout565 = FixedLayout<5, 0, 6, 5, 5, 11>;
using Layout555 = FixedLayout<5, 0, 5, 5, 5, 10>;

// The source side of a blend by the sources' alphas: per channel the
// 14-bit source times w(a), high half, and w̄(a) for the target.
struct Terms {
    V share[3];
    V wbar;
};

// The terms of the sources' widened channels c (shifted right by
// SourceShift for the 14-bit source). The lanes of `plain` get w̄ = 0: there
// an opaque pixel under the plain colour table blends to exactly its screen
// pixel. Its w is 0x3FFF, and its 14-bit source (c × 257) >> 2 times that,
// high half, is at most 4095 and has the top 5 and the top 6 of its 12 bits
// those of c, for every byte c. (A pick, not the masked form of the shift:
// that is slower here.)
//
// Without Cut the shares carry no bias: for sources whose sum never passes
// 4095 it is its own cut value, and blend's saturating sum never saturates.
// So it is for the dimmed rows (the source at half strength: at most 4038)
// and the tinted ones (a tinted byte is at most 254, as is its alpha: at
// most 4094), found over every alpha, byte and target channel; not for
// the standard rules (4110) or a fill. That is three additions a step less.
template <int SourceShift, bool Cut = true>
Terms terms(const V (&c)[4], Mask plain = 0) {
    // With the alpha widened to a × 257, w(a) is that shifted right by 2,
    // and w̄(a) = (256 − a) × 257 / 4 is (0x100 − a × 257) at 16 bits (the
    // 0x10100 − a × 257 wrapped) shifted right by 2: right for every alpha
    // but 0, whose pixels keep the target.
    // The shares carry the bias blend needs where it cuts.
    const V w = _mm512_srli_epi16(c[3], 2);
    Terms t;
    t.wbar = _mm512_mask_blend_epi16(plain, _mm512_srli_epi16(_mm512_sub_epi16(splat16(0x100), c[3]), 2),
                                     _mm512_setzero_si512());
    for (int n = 0; n < 3; ++n) {
        t.share[n] = _mm512_mulhi_epu16(_mm512_srli_epi16(c[n], SourceShift), w);
        if constexpr (Cut) t.share[n] = _mm512_add_epi16(t.share[n], splat16(0xF000));
    }
    return t;
}

// Per channel the share plus the target's weighted part: a 12-bit value
// of at most 4111, cut to 4095. Each share is biased by 0xF000, so the
// saturating sum is the cut value plus 0xF000, whose top bits are taken
// (or, for terms without Cut, the sum as it is, at most 4095).
template <class L>
V blend(V target, const Terms& t) {
    const auto mixed = [&](V share, V target14) { return _mm512_adds_epu16(share, _mm512_mulhi_epu16(target14, t.wbar)); };
    const V b = L::template placeBiased<0>(mixed(t.share[0], L::template target14<0>(target)));
    const V g = L::template placeBiased<1>(mixed(t.share[1], L::template target14<1>(target)));
    const V r = L::template placeBiased<2>(mixed(t.share[2], L::template target14<2>(target)));
    return L::merge(b, g, r);
}

// min(65535, d16 + s × 257) per channel, its top bits placed.
template <bool Half, class L>
V add(V target, const V (&c)[4]) {
    const auto sum = [&](V source, V target16) {
        return _mm512_adds_epu16(target16, Half ? _mm512_srli_epi16(source, 1) : source);
    };
    const V b = L::template place16<0>(sum(c[0], L::template target16<0>(target)));
    const V g = L::template place16<1>(sum(c[1], L::template target16<1>(target)));
    const V r = L::template place16<2>(sum(c[2], L::template target16<2>(target)));
    return L::merge(b, g, r);
}

// Direct colours' bytes tinted: a channel's byte c times the tint's t is
// p, and the tinted byte (c × t) >> 8 is p's high byte. Taken into both
// bytes of the lane it is the tinted byte × 257, what a tinted palette's
// planes give, so a tinted direct pixel then blends as a palette one does.
// (The byte permute, within 128-bit lanes, takes less time than the mask
// and the product's high half that gave the same terms from p & 0xFF00.)
V tinted(V bytes, V tint, V highTwice) { return _mm512_shuffle_epi8(_mm512_mullo_epi16(bytes, tint), highTwice); }

// A palette's colour planes tinted: each byte times the tint's, over 256,
// once per call. A tinted palette pixel then blends as a plain one does
// (the same w(a), w̄(a) and 14-bit source, from the tinted bytes).
void tintPlanes(const Planes& from, uint32_t tint, Planes& to) {
    const V zero = _mm512_setzero_si512();
    for (int c = kBluePlane; c <= kAlphaPlane; ++c) {
        const V t = splat16(static_cast<int32_t>((tint >> (8 * c)) & 0xFF));
        const auto times = [&](V words) { return _mm512_srli_epi16(_mm512_mullo_epi16(words, t), 8); };
        for (int q = 0; q < 256; q += 64) {
            const V v = _mm512_load_si512(&from.byte[c][q]);
            const V low = times(_mm512_unpacklo_epi8(v, zero)), high = times(_mm512_unpackhi_epi8(v, zero));
            _mm512_store_si512(&to.byte[c][q], _mm512_packus_epi16(low, high));
        }
    }
}

// What the rows of one call share.
struct Context {
    const ColourTable* table;
    const Planes* planes;  // palette sources
    V tint[4];             // the tint's blue, green, red and alpha in every lane
    bool plain;
    V channelControl[4] = {control(kChannelControl[0]), control(kChannelControl[1]), control(kChannelControl[2]),
                           control(kChannelControl[3])};
    V indexControl = control(kIndexControl);
    V evenWords = control(kEvenWords);
    V highTwice = control(kHighTwice);
};

// The screen pixels of the direct colours of the lanes in `opaque`,
// through the colour table (0 elsewhere).
V directScreen(const uint8_t* source, Mask opaque, const ColourTable& table) {
    alignas(64) uint16_t s[32] = {};
    for (uint32_t m = opaque; m != 0; m &= m - 1) {
        const int n = __builtin_ctz(m);
        uint32_t c;
        std::memcpy(&c, source + 4 * n, 4);
        s[n] = static_cast<uint16_t>(colourToScreen(table, c));
    }
    return _mm512_load_si512(s);
}

// A step's sources: the widened channels (blue, green, red, alpha) as they
// are asked for, and for palette sources the indices twice per lane.
template <bool Indexed>
struct Sources {
    V low, high;  // direct: the colours; palette: the indices and their top bits in `top`
    Mask top = 0;
    const Context* cx;
    const ColourPlaneLanes* held;  // palette: the colour planes in registers, or null

    Sources(const uint8_t* source, Mask live, const Context& context, const ColourPlaneLanes* lanes)
        : cx(&context), held(lanes) {
        if constexpr (Indexed) {
            // (The zeroing forms: GCC 12 warns of the plain ones' undefined
            // lanes.) A whole step's indices are a plain load, and their
            // top bits are taken from them as loaded, one to a pixel's
            // lane: neither waits for a mask or for the permute, and the
            // lookups that every later part of the step waits for start
            // and end sooner.
            const V raw = live == kAll
                              ? _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source)))
                              : _mm512_maskz_loadu_epi8(__mmask64{live}, source);
            low = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, context.indexControl, raw);
            high = low;
            top = static_cast<Mask>(_mm512_movepi8_mask(raw));
        } else if (live == kAll) {
            low = loadu(source);
            high = loadu(source + 64);
        } else {
            low = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(live), source);
            high = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(live >> 16), source + 64);
        }
    }
    V channel(int c) const {
        if constexpr (Indexed) {
            return held != nullptr ? held->lookUp(c, low, top) : lookUp(cx->planes->byte[c], low, top);
        }
        return _mm512_permutex2var_epi8(low, cx->channelControl[c], high);
    }
    // Direct only: the channel's bytes as they are, one to a 16-bit lane.
    V channelBytes(int c) const {
        return _mm512_maskz_permutex2var_epi8(0x5555555555555555ull, low, cx->channelControl[c], high);
    }
    // Indexed only: the prepared screen pixels.
    V screen() const {
        return _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, lookUp(cx->planes->byte[kScreenLow], low, top),
                                      lookUp(cx->planes->byte[kScreenHigh], low, top));
    }
};

// Stores `value` in the lanes of `lanes`: a masked store even when they
// are all the step's (a test of the mask for a plain store cost more than
// it saved: the mask goes to a general register to be compared).
void put(uint16_t* target, Mask lanes, V value) { _mm512_mask_storeu_epi16(target, lanes, value); }

// Up to thirty-two pixels of a 2-byte row (the lanes of `live`): source
// pixels at `source` (indices or 0xAARRGGBB), target pixels written at
// `target` and read at `read`.
// Where a contiguous step's pixels are: written at `target`, read at
// `read`.
struct RowPlace {
    uint16_t* target;
    const uint16_t* read;
    V load(Mask lanes) const { return _mm512_maskz_loadu_epi16(lanes, read); }
    void store(Mask lanes, V value) const { put(target, lanes, value); }
};

// One step of sources `s` (palette sources when Indexed: their channels
// and screen pixels looked up; direct colours at `source`) onto the lanes
// of `live` at `at`.
// (`cx` is a Context where the sources are direct colours.)
// The target is read in every live lane, not only in the drawn ones: the
// read then waits for its address alone, not for the test of the sources'
// alphas, which ends late in the step (the lanes left out are still not
// written).
template <bool Indexed, RowOp Op, class L, class S, class Place, class Cx>
void stepOf(const Place& at, const S& s, const uint8_t* source, Mask live, const Cx& cx) {
    V c[4];
    if constexpr (Op == RowOp::Additive || Op == RowOp::AdditiveHalf) {
        for (int n = 0; n < 3; ++n) c[n] = s.channel(n);
        const V any = _mm512_ternarylogic_epi32(c[0], c[1], c[2], 0xFE);
        const Mask draw = _mm512_mask_test_epi16_mask(live, any, any);
        if (draw == 0) return;
        const V t = at.load(live);
        at.store(draw, add<Op == RowOp::AdditiveHalf, L>(t, c));
    } else {
        // The pixels that are not clear.
        Mask draw;
        if constexpr (Op == RowOp::Tinted && !Indexed) {
            // A pixel whose tinted alpha is 0 keeps the target: one test,
            // of the tinted alpha alone (a test of the alpha before it is
            // tinted, to leave a clear step sooner, cost more than it saved).
            c[3] = tinted(s.channelBytes(3), cx.tint[3], cx.highTwice);
            draw = _mm512_mask_test_epi16_mask(live, c[3], c[3]);
        } else {
            c[3] = s.channel(3);
            draw = _mm512_mask_test_epi16_mask(live, c[3], c[3]);
        }
        // A tinted step goes on when all its pixels are clear (its masked
        // store then writes none): the branch on the test cost more than
        // it saved (for direct colours the test comes after the tint, too
        // late to save much). Other rows are faster with it.
        if constexpr (Op != RowOp::Tinted) {
            if (draw == 0) return;
        }
        // (255 × 255) >> 8 is 254: a tinted pixel is never opaque.
        if constexpr (Op == RowOp::Tinted && Indexed) {
            // The planes are the tinted palette's.
            for (int n = 0; n < 3; ++n) c[n] = s.channel(n);
            const V t = at.load(live);
            at.store(draw, blend<L>(t, terms<2, false>(c)));
        } else if constexpr (Op == RowOp::Tinted) {
            for (int n = 0; n < 3; ++n) c[n] = tinted(s.channelBytes(n), cx.tint[n], cx.highTwice);
            const V t = at.load(live);
            at.store(draw, blend<L>(t, terms<2, false>(c)));
        } else if constexpr (Op == RowOp::Dimmed) {
            for (int n = 0; n < 3; ++n) c[n] = s.channel(n);
            const V t = at.load(live);
            at.store(draw, blend<L>(t, terms<3, false>(c)));
        } else {
            const Mask opaque = _mm512_mask_cmpeq_epi16_mask(draw, c[3], splat16(-1));
            V screen;
            if constexpr (Indexed) {
                screen = s.screen();
            } else {
                for (int n = 0; n < 3; ++n) c[n] = s.channel(n);
                if (cx.plain) {
                    // (Every drawn lane opaque, tested on the mask
                    // registers.)
                    if (_ktestc_mask32_u8(opaque, draw) != 0) {
                        at.store(draw, L::plainScreen(c));
                        return;
                    }
                    // The opaque lanes blend to their screen pixels (see
                    // terms): no pick between the two.
                    const V t = at.load(live);
                    at.store(draw, blend<L>(t, terms<2>(c, opaque)));
                    return;
                }
                screen = directScreen(source, opaque, *cx.table);
            }
            if (opaque == draw) {
                at.store(draw, screen);
                return;
            }
            if constexpr (Indexed) {
                for (int n = 0; n < 3; ++n) c[n] = s.channel(n);
            }
            const V t = at.load(live);
            at.store(draw, _mm512_mask_blend_epi16(opaque, blend<L>(t, terms<2>(c)), screen));
        }
    }
}

template <bool Indexed, RowOp Op, class L>
void step(uint16_t* target, const uint16_t* read, const uint8_t* source, Mask live, const Context& cx,
          const ColourPlaneLanes* held) {
    stepOf<Indexed, Op, L>(RowPlace{target, read}, Sources<Indexed>(source, live, cx, held), source, live, cx);
}

const uint16_t* readAt(const uint16_t* target, std::ptrdiff_t readDistance) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<uintptr_t>(target) +
                                             static_cast<uintptr_t>(readDistance));
}

// Rows of a 2-byte block thirty-two pixels at a time, the last step of a
// row cut to its end by the mask. The rows' whole steps go first and then
// their last steps: with a last step's code between two rows' whole steps
// the compiler loaded its constants (and the held planes) again at every
// row. The rows never overlap (their stride is the surface's width), so
// which goes first changes no pixel. The standard palette rows, which hold
// no planes, were faster with each row's last step after its whole ones.
template <bool Indexed, RowOp Op, class L>
[[gnu::flatten]] void rows(uint16_t* firstTarget, const uint8_t* firstSource, int32_t count, RowBlock block,
                           std::ptrdiff_t readDistance, const Context& cx) {
    constexpr int32_t kSourceBytes = Indexed ? 1 : 4;
    const int32_t whole = count & ~31;
    const Mask last = firstLanes(count - whole);
    // The palette rows that read only the colour planes hold them in
    // registers (the standard ones read the screen pixels' planes too:
    // more than the registers hold).
    constexpr bool kHold = Indexed && Op != RowOp::Standard;
    const ColourPlaneLanes* held = nullptr;
    std::optional<ColourPlaneLanes> lanes;
    if constexpr (kHold) held = &lanes.emplace(*cx.planes);
    constexpr bool kLastStepsApart = !(Indexed && Op == RowOp::Standard);
    const auto lastStep = [&](int32_t r) {
        uint16_t* target = firstTarget + r * block.targetStride + whole;
        const uint8_t* source = firstSource + r * block.sourceStride + kSourceBytes * whole;
        step<Indexed, Op, L>(target, readAt(target, readDistance), source, last, cx, held);
    };
    for (int32_t r = 0; r < block.rows; ++r) {
        uint16_t* target = firstTarget + r * block.targetStride;
        const uint8_t* source = firstSource + r * block.sourceStride;
        for (int32_t i = 0; i < whole; i += 32) {
            step<Indexed, Op, L>(target + i, readAt(target + i, readDistance), source + kSourceBytes * i, kAll, cx,
                                 held);
        }
        if (!kLastStepsApart && whole < count) lastStep(r);
    }
    if (kLastStepsApart && whole < count) {
        for (int32_t r = 0; r < block.rows; ++r) lastStep(r);
    }
}

template <bool Indexed, class L>
void rowsFor(RowOp op, uint16_t* target, const uint8_t* source, int32_t count, RowBlock block,
             std::ptrdiff_t readDistance, const Context& cx) {
    switch (op) {
        case RowOp::Standard:
        case RowOp::StandardRaw:
            // On 2-byte targets the two standard rules are one.
            return rows<Indexed, RowOp::Standard, L>(target, source, count, block, readDistance, cx);
        case RowOp::Dimmed: return rows<Indexed, RowOp::Dimmed, L>(target, source, count, block, readDistance, cx);
        case RowOp::Tinted: return rows<Indexed, RowOp::Tinted, L>(target, source, count, block, readDistance, cx);
        case RowOp::Additive:
            return rows<Indexed, RowOp::Additive, L>(target, source, count, block, readDistance, cx);
        case RowOp::AdditiveHalf:
            return rows<Indexed, RowOp::AdditiveHalf, L>(target, source, count, block, readDistance, cx);
    }
}

// ---- small palette blits: the first 32 entries held in registers --------

// Thirty-two palette entries as a step takes them: each colour byte × 257
// (for the tinted rows the tinted byte, as tintPlanes makes it) in a 16-bit
// lane, and the screen pixel.
struct EntryLanes {
    V channel[4];
    V screen;
};

// What a small palette blit's steps share: made in the call, kept in
// registers.
struct HeldConstants {
    V channelControl[4] = {control(kChannelControl[0]), control(kChannelControl[1]), control(kChannelControl[2]),
                           control(kChannelControl[3])};
    V evenWords = control(kEvenWords);
    V highTwice = control(kHighTwice);
    V tint[4];

    explicit HeldConstants(uint32_t t)
        : tint{splat16(static_cast<int32_t>(t & 0xFF)), splat16(static_cast<int32_t>((t >> 8) & 0xFF)),
               splat16(static_cast<int32_t>((t >> 16) & 0xFF)), splat16(static_cast<int32_t>(t >> 24))} {}
};

// From the entries' colours and prepared words, sixteen to a register, in
// lane order.
template <bool Tint>
EntryLanes entryLanes(V colourLow, V colourHigh, V preparedLow, V preparedHigh, const HeldConstants& cx) {
    EntryLanes e;
    for (int c = 0; c < 4; ++c) {
        if constexpr (Tint) {
            const V bytes = _mm512_maskz_permutex2var_epi8(0x5555555555555555ull, colourLow, cx.channelControl[c],
                                                           colourHigh);
            e.channel[c] = tinted(bytes, cx.tint[c], cx.highTwice);
        } else {
            e.channel[c] = _mm512_permutex2var_epi8(colourLow, cx.channelControl[c], colourHigh);
        }
    }
    // Word p of the result is word 2p of the pair: each screen pixel's low half.
    e.screen = _mm512_permutex2var_epi16(preparedLow, cx.evenWords, preparedHigh);
    return e;
}

// A step's palette sources for a small blit: indices below 32 looked up in
// the held entries by one word permute per channel; a step with a higher
// index gathers its entries instead.
template <bool Tint>
struct HeldSources {
    EntryLanes e;

    HeldSources(V indices, Mask live, const EntryLanes& held, const PaletteEntry* palette, const HeldConstants& cx) {
        if (_mm512_mask_test_epi16_mask(live, indices, splat16(0xFFE0)) == 0) {
            for (int c = 0; c < 4; ++c) e.channel[c] = _mm512_permutexvar_epi16(indices, held.channel[c]);
            e.screen = _mm512_permutexvar_epi16(indices, held.screen);
        } else {
            // Lanes outside `live` hold index 0, a valid entry.
            const V low = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(indices));
            const V high = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(indices, 1));
            const void* colours = &palette->colour;
            const void* prepared = &palette->prepared;
            e = entryLanes<Tint>(_mm512_i32gather_epi32(low, colours, 8), _mm512_i32gather_epi32(high, colours, 8),
                                 _mm512_i32gather_epi32(low, prepared, 8), _mm512_i32gather_epi32(high, prepared, 8),
                                 cx);
        }
    }
    V channel(int c) const { return e.channel[c]; }
    V screen() const { return e.screen; }
};

// A packed row's share of a step.
template <int G>
struct PartOf;
template <>
struct PartOf<8> {
    using Type = __m128i;
};
template <>
struct PartOf<16> {
    using Type = __m256i;
};

// Rows of up to G pixels (8 or 16), 32 / G of them to a step: lanes
// G·k … G·k + G − 1 are row k's.
template <int G>
struct PackedPlace {
    static constexpr int kRows = 32 / G;
    using Part = typename PartOf<G>::Type;
    uint16_t* target[kRows];
    const uint16_t* read[kRows];

    static auto partMask(Mask lanes, int k) {
        if constexpr (G == 8) {
            return static_cast<__mmask8>(lanes >> (8 * k));
        } else {
            return static_cast<__mmask16>(lanes >> (16 * k));
        }
    }
    static V joined(const Part (&p)[kRows]) {
        if constexpr (G == 8) {
            const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(p[0]), p[1], 1);
            const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(p[2]), p[3], 1);
            return _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
        } else {
            return _mm512_inserti64x4(_mm512_castsi256_si512(p[0]), p[1], 1);
        }
    }
    V load(Mask lanes) const {
        Part p[kRows];
        for (int k = 0; k < kRows; ++k) {
            if constexpr (G == 8) {
                p[k] = _mm_maskz_loadu_epi16(partMask(lanes, k), read[k]);
            } else {
                p[k] = _mm256_maskz_loadu_epi16(partMask(lanes, k), read[k]);
            }
        }
        return joined(p);
    }
    void store(Mask lanes, V value) const {
        if constexpr (G == 8) {
            _mm_mask_storeu_epi16(target[0], partMask(lanes, 0), _mm512_castsi512_si128(value));
            _mm_mask_storeu_epi16(target[1], partMask(lanes, 1), _mm512_extracti32x4_epi32(value, 1));
            _mm_mask_storeu_epi16(target[2], partMask(lanes, 2), _mm512_extracti32x4_epi32(value, 2));
            _mm_mask_storeu_epi16(target[3], partMask(lanes, 3), _mm512_extracti32x4_epi32(value, 3));
        } else {
            _mm256_mask_storeu_epi16(target[0], partMask(lanes, 0), _mm512_castsi512_si256(value));
            _mm256_mask_storeu_epi16(target[1], partMask(lanes, 1), _mm512_extracti64x4_epi64(value, 1));
        }
    }
    // The rows' indices, each widened to its 16-bit lane (0 past a row).
    static V indices(const uint8_t* const (&source)[kRows], Mask lanes) {
        Part p[kRows];
        for (int k = 0; k < kRows; ++k) {
            if constexpr (G == 8) {
                p[k] = _mm_cvtepu8_epi16(_mm_maskz_loadu_epi8(static_cast<__mmask16>(partMask(lanes, k)), source[k]));
            } else {
                p[k] = _mm256_cvtepu8_epi16(_mm_maskz_loadu_epi8(partMask(lanes, k), source[k]));
            }
        }
        return joined(p);
    }
};

// A palette blit too small to pay for the planes (a glyph): the first 32
// entries made into lanes once per call, narrow rows packed 32 / G to a
// step.
template <RowOp Op, class L>
[[gnu::flatten]] void heldRows(uint16_t* firstTarget, const uint8_t* firstSource, const PaletteEntry* palette,
                               int32_t count, RowBlock block, std::ptrdiff_t readDistance, uint32_t tint) {
    const HeldConstants cx(tint);
    constexpr bool kTint = Op == RowOp::Tinted;
    const auto* entries = reinterpret_cast<const uint8_t*>(palette);
    const V odds = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const V evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    V colour[2], prepared[2];
    for (int h = 0; h < 2; ++h) {
        const V a = loadu(entries + 128 * h), b = loadu(entries + 128 * h + 64);
        colour[h] = _mm512_permutex2var_epi32(a, evens, b);
        prepared[h] = _mm512_permutex2var_epi32(a, odds, b);
    }
    const EntryLanes held = entryLanes<kTint>(colour[0], colour[1], prepared[0], prepared[1], cx);
    const auto packed = [&]<int G>() {
        using Place = PackedPlace<G>;
        constexpr int kRows = Place::kRows;
        const Mask row = firstLanes(count);
        for (int32_t r = 0; r < block.rows; r += kRows) {
            Place at;
            const uint8_t* source[kRows];
            Mask live = 0;
            for (int k = 0; k < kRows; ++k) {
                const bool here = r + k < block.rows;
                const int32_t n = here ? r + k : r;
                at.target[k] = firstTarget + n * block.targetStride;
                at.read[k] = readAt(at.target[k], readDistance);
                source[k] = firstSource + n * block.sourceStride;
                if (here) live |= row << (G * k);
            }
            const HeldSources<kTint> s(Place::indices(source, live), live, held, palette, cx);
            stepOf<true, Op, L>(at, s, nullptr, live, cx);
        }
    };
    if (count <= 8) return packed.template operator()<8>();
    if (count <= 16) return packed.template operator()<16>();
    for (int32_t r = 0; r < block.rows; ++r) {
        uint16_t* target = firstTarget + r * block.targetStride;
        const uint8_t* source = firstSource + r * block.sourceStride;
        for (int32_t i = 0; i < count; i += 32) {
            const Mask live = firstLanes(count - i);
            const V indices = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(live, source + i));
            const HeldSources<kTint> s(indices, live, held, palette, cx);
            stepOf<true, Op, L>(RowPlace{target + i, readAt(target + i, readDistance)}, s, nullptr, live, cx);
        }
    }
}

template <class L>
void heldRowsFor(RowOp op, uint16_t* target, const uint8_t* source, const PaletteEntry* palette, int32_t count,
                 RowBlock block, std::ptrdiff_t readDistance, uint32_t cx) {
    switch (op) {
        case RowOp::Standard:
        case RowOp::StandardRaw:
            return heldRows<RowOp::Standard, L>(target, source, palette, count, block, readDistance, cx);
        case RowOp::Dimmed: return heldRows<RowOp::Dimmed, L>(target, source, palette, count, block, readDistance, cx);
        case RowOp::Tinted: return heldRows<RowOp::Tinted, L>(target, source, palette, count, block, readDistance, cx);
        case RowOp::Additive:
            return heldRows<RowOp::Additive, L>(target, source, palette, count, block, readDistance, cx);
        case RowOp::AdditiveHalf:
            return heldRows<RowOp::AdditiveHalf, L>(target, source, palette, count, block, readDistance, cx);
    }
}

// Palette blits smaller than this hold their first entries instead of
// making the planes: below it the check of the kept planes costs more than
// it saves.
constexpr int64_t kPlanesWorth = 256;

template <class L>
void spriteRowsOf(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format, bool plain) {
    if (source.palette != nullptr && int64_t{count} * block.rows < kPlanesWorth) {
        return heldRowsFor<L>(op, target, source.pixels, source.palette, count, block, format.readDistance,
                              format.tint);
    }
    const auto tintByte = [&](int c) { return splat16(static_cast<int32_t>((format.tint >> (8 * c)) & 0xFF)); };
    Context cx{format.table, nullptr, {tintByte(0), tintByte(1), tintByte(2), tintByte(3)}, plain};
    if (source.palette != nullptr) {
        cx.planes = &planesOf(source.palette);
        Planes tinted;
        if (op == RowOp::Tinted) {
            tintPlanes(*cx.planes, format.tint, tinted);
            cx.planes = &tinted;
        }
        rowsFor<true, L>(op, target, source.pixels, count, block, format.readDistance, cx);
    } else {
        rowsFor<false, L>(op, target, source.pixels, count, block, format.readDistance, cx);
    }
}

// 2-byte rows blended with one colour: the colour's side of the blend
// formed once.
template <class L>
[[gnu::flatten]] void fillRows(uint16_t* firstTarget, int32_t count, RowBlock block, uint32_t colour,
                               std::ptrdiff_t readDistance) {
    V c[4];
    for (int n = 0; n < 4; ++n) c[n] = splat16(static_cast<int32_t>(((colour >> (8 * n)) & 0xFF) * 257));
    const Terms k = terms<2>(c);
    const int32_t whole = count & ~31;
    const Mask last = firstLanes(count - whole);
    for (int32_t r = 0; r < block.rows; ++r) {
        uint16_t* target = firstTarget + r * block.targetStride;
        for (int32_t i = 0; i < whole; i += 32) storeu(target + i, blend<L>(loadu(readAt(target + i, readDistance)), k));
        if (whole < count) {
            const V t = _mm512_maskz_loadu_epi16(last, readAt(target + whole, readDistance));
            _mm512_mask_storeu_epi16(target + whole, last, blend<L>(t, k));
        }
    }
}

}  // namespace

void spriteRows16(uint16_t* target, SourceRow source, int32_t count, RowBlock block, RowOp op,
                  const RowFormat& format) {
    if (count <= 0 || block.rows <= 0) return;
    const Layout16Facts facts = blit_sse2::layout16Facts(format);
    if (facts.kind == Layout16Kind::Any) {
        // (Rows narrower than an AVX2 step go straight to the SSE2 set, as
        // the AVX2 set would hand them.)
        if (count < 16) return blit_sse2::spriteRows16(target, source, count, block, op, format);
        blit_avx2::spriteRows16(target, source, count, block, op, format);
    } else if (facts.kind == Layout16Kind::Fixed565) {
        spriteRowsOf<Layout565>(target, source, count, block, op, format, facts.plain);
    } else {
        spriteRowsOf<Layout555>(target, source, count, block, op, format, facts.plain);
    }
}

void spriteRow16(uint16_t* target, SourceRow source, int32_t count, RowOp op, const RowFormat& format) {
    spriteRows16(target, source, count, RowBlock{1, 0, 0}, op, format);
}

void fillBlendRows16(uint16_t* target, int32_t count, RowBlock block, uint32_t colour, const RowFormat& format) {
    if (count <= 0 || block.rows <= 0) return;
    switch (blit_sse2::layout16Facts(format).kind) {
        case Layout16Kind::Fixed565: return fillRows<Layout565>(target, count, block, colour, format.readDistance);
        case Layout16Kind::Fixed555: return fillRows<Layout555>(target, count, block, colour, format.readDistance);
        case Layout16Kind::Any: return blit_avx2::fillBlendRows16(target, count, block, colour, format);
    }
}

void fillBlendRow16(uint16_t* target, int32_t count, uint32_t colour, const RowFormat& format) {
    fillBlendRows16(target, count, RowBlock{1, 0, 0}, colour, format);
}

}  // namespace blit_avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
