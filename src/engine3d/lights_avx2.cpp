// The terrain lights' sum over a band, four lights to a step in 64-bit
// lanes: the same distances, indices, terms and saturation as the
// packed-word build in lights.cpp, with the set's 64-bit compares, 32-bit
// products and four-wide quotients.
//
// Every header is read first, for the plain set; only what follows the
// target switch is compiled for AVX2.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "engine3d/lights.h"
#include "engine3d/lights_avx2.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

struct Gap {
    __m256i square;
    __m256i far;
};

// The square of p - l for four lights, and the lanes where the difference
// lies outside the 32-bit range (where squaredDistance saturates).
Gap axisGap(__m256i p, __m128i l);
Gap axisGap(__m256i p, const int32_t* l) { return axisGap(p, _mm_load_si128(reinterpret_cast<const __m128i*>(l))); }
Gap axisGap(__m256i p, __m128i l) {
    const __m256i light = _mm256_cvtepi32_epi64(l);
    const __m256i d = _mm256_sub_epi64(p, light);
    const __m256i far = _mm256_or_si256(_mm256_cmpgt_epi64(d, _mm256_set1_epi64x(INT32_MAX)),
                                        _mm256_cmpgt_epi64(_mm256_set1_epi64x(INT32_MIN), d));
    const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), d);
    const __m256i magnitude = _mm256_sub_epi64(_mm256_xor_si256(d, negative), negative);
    return {_mm256_mul_epu32(magnitude, magnitude), far};
}

// The gap of four centres to the box's [low, high] on one axis squared, and
// the lanes where it is above 2^31 (where no point of the box is in reach).
Gap boxGap(const int32_t* c, __m256i low, __m256i high) {
    const __m256i centre = _mm256_cvtepi32_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(c)));
    const __m256i zero = _mm256_setzero_si256();
    // At most one of the two is positive in a box that is not empty.
    const __m256i below = _mm256_sub_epi64(low, centre);
    const __m256i above = _mm256_sub_epi64(centre, high);
    const __m256i gap = _mm256_or_si256(_mm256_and_si256(below, _mm256_cmpgt_epi64(below, zero)),
                                        _mm256_and_si256(above, _mm256_cmpgt_epi64(above, zero)));
    return {_mm256_mul_epu32(gap, gap), _mm256_cmpgt_epi64(gap, _mm256_set1_epi64x(int64_t{1} << 31))};
}

// For each set of kept lanes (bit i for lane i), the lanes in order at the
// front: as 32-bit lanes of four, and as pairs of them for 64-bit lanes.
struct Compress {
    std::array<std::array<int32_t, 4>, 16> words;
    std::array<std::array<int32_t, 8>, 16> pairs;
};
constexpr Compress makeCompress() {
    Compress c{};
    for (uint32_t mask = 0; mask < 16; ++mask) {
        uint32_t n = 0;
        for (int32_t lane = 0; lane < 4; ++lane) {
            if ((mask >> lane & 1) == 0) continue;
            c.words[mask][n] = lane;
            c.pairs[mask][2 * n] = 2 * lane;
            c.pairs[mask][2 * n + 1] = 2 * lane + 1;
            ++n;
        }
    }
    return c;
}
constexpr Compress kCompress = makeCompress();

template <class T>
void compressWords(const std::array<T, LightBand::kCapacity>& from, uint32_t i, __m128i order,
                   std::array<T, LightBand::kCapacity>& to, uint32_t at) {
    static_assert(sizeof(T) == 4);
    const __m128 v = _mm_load_ps(reinterpret_cast<const float*>(from.data() + i));
    _mm_storeu_ps(reinterpret_cast<float*>(to.data() + at), _mm_permutevar_ps(v, order));
}

template <class T>
void compressPairs(const std::array<T, LightBand::kCapacity>& from, uint32_t i, __m256i order,
                   std::array<T, LightBand::kCapacity>& to, uint32_t at) {
    static_assert(sizeof(T) == 8);
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(from.data() + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to.data() + at), _mm256_permutevar8x32_epi32(v, order));
}

}  // namespace

uint32_t lightSelectNearAvx2(const LightList& view, int32_t x, int32_t y, int32_t z, int32_t radius, LightList& to) {
    const __m256i px = _mm256_set1_epi64x(x);
    const __m256i py = _mm256_set1_epi64x(y);
    const __m256i pz = _mm256_set1_epi64x(z);
    const __m256i own = _mm256_set1_epi64x(radius);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi64x(INT64_MIN);
    const __m256i lowWords = _mm256_set1_epi64x(0xffffffff);
    uint32_t count = 0;
    uint32_t i = 0;
    for (; i + 4 <= view.count; i += 4) {
        const LightSlot* l = view.entries.data() + i;
        // x, y, z and the colour of each, transposed.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&l[0]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&l[1]));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&l[2]));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&l[3]));
        const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
        const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
        const Gap gx = axisGap(px, _mm_unpacklo_epi64(ab0, cd0));
        const Gap gy = axisGap(py, _mm_unpackhi_epi64(ab0, cd0));
        const Gap gz = axisGap(pz, _mm_unpacklo_epi64(ab1, cd1));
        const __m256i d2 = _mm256_add_epi64(gx.square, _mm256_add_epi64(gy.square, gz.square));
        // The reach (radius + light radius)^2; a reach of 2^32 takes every
        // light, as the saturated distance is no farther than it.
        const __m256i reach = _mm256_add_epi64(own, _mm256_setr_epi64x(l[0].radius, l[1].radius, l[2].radius, l[3].radius));
        const __m256i negative = _mm256_cmpgt_epi64(zero, reach);
        const __m256i magnitude = _mm256_sub_epi64(_mm256_xor_si256(reach, negative), negative);
        const __m256i whole = _mm256_cmpgt_epi64(magnitude, lowWords);
        const __m256i reach2 = _mm256_mul_epu32(magnitude, magnitude);
        const __m256i beyond = _mm256_cmpgt_epi64(_mm256_xor_si256(d2, bias), _mm256_xor_si256(reach2, bias));
        const __m256i in = _mm256_or_si256(whole, _mm256_andnot_si256(
                                                      _mm256_or_si256(beyond, _mm256_or_si256(gx.far, _mm256_or_si256(gy.far, gz.far))),
                                                      _mm256_set1_epi64x(-1)));
        for (auto mask = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(in))); mask != 0;
             mask &= mask - 1) {
            to.entries[count++] = l[std::countr_zero(mask)];
        }
    }
    return count;
}

uint32_t lightBandSelectAvx2(const LightBand& from, const LightBox& box, LightBand& to) {
    const __m256i lowX = _mm256_set1_epi64x(box.low.x), highX = _mm256_set1_epi64x(box.high.x);
    const __m256i lowY = _mm256_set1_epi64x(box.low.y), highY = _mm256_set1_epi64x(box.high.y);
    const __m256i lowZ = _mm256_set1_epi64x(box.low.z), highZ = _mm256_set1_epi64x(box.high.z);
    const __m256i zero = _mm256_setzero_si256();
    uint32_t count = 0;
    for (uint32_t i = 0; i < from.count; i += kLightBandStep) {
        const Gap gx = boxGap(from.x.data() + i, lowX, highX);
        const Gap gy = boxGap(from.y.data() + i, lowY, highY);
        const Gap gz = boxGap(from.z.data() + i, lowZ, highZ);
        const __m256i d2 = _mm256_add_epi64(gx.square, _mm256_add_epi64(gy.square, gz.square));
        const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(from.squaredRadius.data() + i));
        const __m256i out = _mm256_or_si256(_mm256_or_si256(gx.far, _mm256_or_si256(gy.far, gz.far)),
                                            _mm256_or_si256(_mm256_cmpgt_epi64(d2, s), _mm256_cmpgt_epi64(zero, d2)));
        auto mask = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(out))) ^ 15u;
        if (from.count - i < kLightBandStep) mask &= (1u << (from.count - i)) - 1;
        if (mask == 0) continue;
        // Four entries written from `count`, the kept ones first: the rest
        // is overwritten by the next kept ones or is filler past the end.
        const __m128i words = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompress.words[mask].data()));
        const __m256i pairs = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCompress.pairs[mask].data()));
        compressWords(from.x, i, words, to.x, count);
        compressWords(from.y, i, words, to.y, count);
        compressWords(from.z, i, words, to.z, count);
        compressWords(from.colour, i, words, to.colour, count);
        compressPairs(from.channels, i, pairs, to.channels, count);
        compressPairs(from.squaredRadius, i, pairs, to.squaredRadius, count);
        compressPairs(from.divisor, i, pairs, to.divisor, count);
        count += static_cast<uint32_t>(std::popcount(mask));
    }
    return count;
}

void lightAccumulateBandAvx2(const LightBand& band, const Vec3& viewPosition, LightChannels& accumulator) {
    if (band.count == 0) return;
    const __m256i px = _mm256_set1_epi64x(viewPosition.x);
    const __m256i py = _mm256_set1_epi64x(viewPosition.y);
    const __m256i pz = _mm256_set1_epi64x(viewPosition.z);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowWords = _mm256_set1_epi64x(0xffffffff);
    const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000);  // 2^52 as a double
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    const __m256d lastIndex = _mm256_set1_pd(511.0);
    const __m256i alphaWeight = _mm256_set1_epi64x(int64_t{4096} << 48);
    __m256i sum = _mm256_setzero_si256();
    for (uint32_t i = 0; i < band.count; i += kLightBandStep) {
        const Gap gx = axisGap(px, band.x.data() + i);
        const Gap gy = axisGap(py, band.y.data() + i);
        const Gap gz = axisGap(pz, band.z.data() + i);
        // Each square at most 2^62: the sum fits 64 unsigned bits, and one of
        // 2^63 or more is beyond every squared radius.
        const __m256i d2 = _mm256_add_epi64(gx.square, _mm256_add_epi64(gy.square, gz.square));
        const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(band.squaredRadius.data() + i));
        const __m256i out = _mm256_or_si256(_mm256_or_si256(gx.far, _mm256_or_si256(gy.far, gz.far)),
                                            _mm256_or_si256(_mm256_cmpgt_epi64(d2, s), _mm256_cmpgt_epi64(zero, d2)));
        // Most lights of a band miss most of its vertices.
        if (_mm256_movemask_epi8(out) == -1) continue;
        const __m256i remainder =
            _mm256_andnot_si256(out, _mm256_and_si256(_mm256_srli_epi64(_mm256_sub_epi64(s, d2), 5), lowWords));
        const __m256d r = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(remainder, exponent)), twoTo52);
        const __m256d q = _mm256_div_pd(r, _mm256_load_pd(band.divisor.data() + i));
        const __m128i index = _mm256_cvttpd_epi32(_mm256_min_pd(q, lastIndex));
        const __m128i weight =
            _mm_min_epi32(_mm_srli_epi32(_mm_mullo_epi32(index, _mm_set1_epi32(257)), 4), _mm_set1_epi32(4096));
        // (w, w, w, 4096) for each light that reaches, none for the others.
        const __m256i spread = _mm256_shufflehi_epi16(
            _mm256_shufflelo_epi16(_mm256_cvtepu32_epi64(weight), _MM_SHUFFLE(3, 0, 0, 0)), _MM_SHUFFLE(3, 0, 0, 0));
        const __m256i weights = _mm256_andnot_si256(out, _mm256_or_si256(spread, alphaWeight));
        const __m256i channels = _mm256_load_si256(reinterpret_cast<const __m256i*>(band.channels.data() + i));
        sum = _mm256_adds_epu16(sum, _mm256_mulhi_epu16(channels, weights));
    }
    // Never negative, the terms' saturating sums in any grouping are what
    // each added in turn gives.
    __m128i total = _mm_adds_epu16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    total = _mm_adds_epu16(total, _mm_unpackhi_epi64(total, total));
    total = _mm_adds_epu16(total, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(accumulator.c)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(accumulator.c), total);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
