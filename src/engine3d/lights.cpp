#include "engine3d/lights.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/lights_avx2.h"
#include "host/cpu.h"

std::array<LightSlot, kLightSlotCount> LightSlots{};
LightList LightViewList{};
LightList LightSelectList{};

namespace {

constexpr LightChannels weights(uint16_t colour, uint16_t alpha) { return {{colour, colour, colour, alpha}}; }

constexpr std::array<LightChannels, kLightFalloffEntries> buildFalloff() {
    std::array<LightChannels, kLightFalloffEntries> table{};
    for (uint32_t i = 0; i < kLightFalloffEntries; ++i) {
        table[i] = weights(static_cast<uint16_t>(std::min<uint32_t>((i * 257) >> 4, 4096)), 4096);
    }
    return table;
}

template <int32_t First, int32_t Last, class Weight>
constexpr std::array<LightChannels, Last - First + 1> buildRamp(Weight weight) {
    std::array<LightChannels, Last - First + 1> table{};
    for (int32_t i = First; i <= Last; ++i) {
        table[i - First] = weights(static_cast<uint16_t>(std::clamp(weight(i), 0, 16383)), 16384);
    }
    return table;
}

}  // namespace

constinit const std::array<LightChannels, kLightFalloffEntries> LightFalloffTable = buildFalloff();
constinit const std::array<LightChannels, kShadeRampLast - kShadeRampFirst + 1> ModelShadeRamp =
    buildRamp<kShadeRampFirst, kShadeRampLast>([](int32_t i) { return -128 * i - 1; });
constinit const std::array<LightChannels, kGradientRampLast - kGradientRampFirst + 1> ModelGradientRamp =
    buildRamp<kGradientRampFirst, kGradientRampLast>([](int32_t i) { return 8191 - 128 * i; });

namespace {

// ---- Channel arithmetic ----------------------------------------------------

// Each byte b of the colour as (b * 257) >> shift: 2 gives 0..16383, 3 gives
// 0..8191, 4 gives 0..4095.
LightChannels expand(uint32_t colour, int shift) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) out.c[i] = static_cast<uint16_t>((((colour >> (8 * i)) & 0xffu) * 257u) >> shift);
    return out;
}
LightChannels expand4(uint32_t colour) { return expand(colour, 2); }
LightChannels expand8(uint32_t colour) { return expand(colour, 3); }
LightChannels expand16(uint32_t colour) { return expand(colour, 4); }

int32_t lane(uint16_t v) { return static_cast<int16_t>(v); }

// The upper 16 bits of the signed 16-by-16 products.
LightChannels mulhi(const LightChannels& a, const LightChannels& w) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) out.c[i] = static_cast<uint16_t>((lane(a.c[i]) * lane(w.c[i])) >> 16);
    return out;
}

LightChannels addWrapping(const LightChannels& a, const LightChannels& b) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) out.c[i] = static_cast<uint16_t>(a.c[i] + b.c[i]);
    return out;
}

LightChannels addSaturatingSigned(const LightChannels& a, const LightChannels& b) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) {
        out.c[i] = static_cast<uint16_t>(std::clamp(lane(a.c[i]) + lane(b.c[i]), -32768, 32767));
    }
    return out;
}

LightChannels addSaturatingUnsigned(const LightChannels& a, const LightChannels& b) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) out.c[i] = static_cast<uint16_t>(std::min<uint32_t>(a.c[i] + b.c[i], 65535));
    return out;
}

// Each signed channel saturated to 0..255, back as 0xAARRGGBB.
uint32_t pack(const LightChannels& c) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) out |= static_cast<uint32_t>(std::clamp(lane(c.c[i]), 0, 255)) << (8 * i);
    return out;
}

// ---- Distances --------------------------------------------------------------

constexpr uint64_t kFar = UINT64_MAX;

// The squared distance of two points, exact up to a difference of 2^31 per
// axis; beyond, the points are farther apart than any light reaches, and the
// result saturates.
uint64_t squaredDistance(int32_t ax, int32_t ay, int32_t az, int32_t bx, int32_t by, int32_t bz) {
    uint64_t sum = 0;
    for (const int64_t d : {int64_t{ax} - bx, int64_t{ay} - by, int64_t{az} - bz}) {
        if (d > INT32_MAX || d < INT32_MIN) return kFar;
        sum += static_cast<uint64_t>(d * d);
    }
    return sum;
}

uint64_t squaredDistance(const Vec3& p, const LightSlot& light) {
    return squaredDistance(p.x, p.y, p.z, light.x, light.y, light.z);
}

// The falloff weight index of a table position worked out from outside
// values: kept inside the table.
uint32_t falloffIndex(int64_t index) { return static_cast<uint32_t>(std::clamp<int64_t>(index, 0, 511)); }

// What a light of squared radius s at squared distance d2 adds, by the
// fraction of its current sphere that lies beyond the point: index
// (1 - d^2 / S) * 128 into the falloff weights.
bool termAt(uint64_t d2, int64_t s, uint32_t colour, LightChannels& term) {
    if (s <= 0) return false;
    if (d2 > static_cast<uint64_t>(s)) return false;
    const int64_t remainder = s - static_cast<int64_t>(d2);
    const auto k = static_cast<uint32_t>(s >> 12);
    if (k == 0) return false;
    const uint32_t index = static_cast<uint32_t>(remainder >> 5) / k;
    term = mulhi(expand4(colour), LightFalloffTable[falloffIndex(index)]);
    return true;
}

bool lightTerm(const Vec3& p, const LightSlot& light, LightChannels& term) {
    if (light.squaredRadius <= 0) return false;
    return termAt(squaredDistance(p, light), light.squaredRadius, light.colour, term);
}

// Whether the band's light i can reach some point of the box: the squared
// distance of the centre to the box's nearest point is at most its squared
// radius. Inside the box every axis difference is at least the box's, so
// where this fails squaredDistance is larger than the squared radius (or
// saturated) at every point.
bool reachesBox(const LightBand& band, uint32_t i, const LightBox& box) {
    constexpr int64_t kExact = int64_t{1} << 31;  // the largest difference squaredDistance keeps
    const int32_t centre[3] = {band.x[i], band.y[i], band.z[i]};
    const int32_t low[3] = {box.low.x, box.low.y, box.low.z};
    const int32_t high[3] = {box.high.x, box.high.y, box.high.z};
    uint64_t sum = 0;
    for (int a = 0; a < 3; ++a) {
        const int64_t gap = std::max({int64_t{low[a]} - centre[a], int64_t{centre[a]} - high[a], int64_t{0}});
        if (gap > kExact) return false;
        sum += static_cast<uint64_t>(gap * gap);
    }
    return sum <= static_cast<uint64_t>(band.squaredRadius[i]);
}

// ---- Bands --------------------------------------------------------------------

void setBandEntry(LightBand& band, uint32_t i, int32_t x, int32_t y, int32_t z, uint32_t colour, int64_t s) {
    band.x[i] = x;
    band.y[i] = y;
    band.z[i] = z;
    band.colour[i] = colour;
    band.squaredRadius[i] = s;
    const auto k = static_cast<uint32_t>(s >> 12);
    band.divisor[i] = k == 0 ? 1.0 : static_cast<double>(k);
    const LightChannels e = expand4(colour);
    std::memcpy(&band.channels[i], e.c, sizeof band.channels[i]);
}

void copyBandEntry(const LightBand& from, uint32_t i, LightBand& to, uint32_t j) {
    to.x[j] = from.x[i];
    to.y[j] = from.y[i];
    to.z[j] = from.z[i];
    to.colour[j] = from.colour[i];
    to.squaredRadius[j] = from.squaredRadius[i];
    to.divisor[j] = from.divisor[i];
    to.channels[j] = from.channels[i];
}

// The band's count, and filler up to the next whole step.
void endBand(LightBand& band, uint32_t count) {
    band.count = count;
    for (uint32_t i = count; i % kLightBandStep != 0; ++i) setBandEntry(band, i, 0, 0, 0, 0, 0);
}

void bandSelectPlain(const LightBand& from, const LightBox& box, LightBand& to) {
    uint32_t count = 0;
    if (!box.empty()) {
        for (uint32_t i = 0; i < from.count; ++i) {
            if (reachesBox(from, i, box)) copyBandEntry(from, i, to, count++);
        }
    }
    endBand(to, count);
}

void accumulateBandPlain(const LightBand& band, const Vec3& p, LightChannels& accumulator) {
    for (uint32_t i = 0; i < band.count; ++i) {
        LightChannels term{};
        const uint64_t d2 = squaredDistance(p.x, p.y, p.z, band.x[i], band.y[i], band.z[i]);
        if (termAt(d2, band.squaredRadius[i], band.colour[i], term)) {
            accumulator = addSaturatingUnsigned(accumulator, term);
        }
    }
}

// ---- Bands, four lights at a time ------------------------------------------------
//
// Distances as in squaredDistance: the axis differences as unsigned 32-bit
// magnitudes (a difference of -2^31 kept, anything wider marked far), their
// squares and sums in 64 bits. The term's index (remainder >> 5) / (s >> 12),
// both below 2^32, is the quotient in doubles: exact at every integer
// quotient, and below the next integer by more than its rounding for every
// quotient under the table's last index, where it is cut. The terms are
// never negative, so however they are grouped their saturating sums give
// what each added in turn gives.

// a > b for unsigned 64-bit lanes, as whole-lane masks.
__m128i greaterU64(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    const __m128i g = _mm_cmpgt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
    const __m128i e = _mm_cmpeq_epi32(a, b);
    const __m128i high = _mm_or_si128(g, _mm_and_si128(e, _mm_slli_epi64(g, 32)));
    return _mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 1, 1));
}

// The unsigned magnitudes of p - l for four lights, and the lanes where the
// difference lies outside the 32-bit range.
struct AxisGaps {
    __m128i magnitude;
    __m128i far;
};

AxisGaps distanceGaps(__m128i p, __m128i l) {
    const __m128i above = _mm_cmpgt_epi32(p, l);
    const __m128i below = _mm_cmpgt_epi32(l, p);
    const __m128i difference = _mm_sub_epi32(p, l);
    const __m128i negated = _mm_sub_epi32(_mm_setzero_si128(), difference);
    const __m128i magnitude = _mm_or_si128(_mm_and_si128(above, difference), _mm_andnot_si128(above, negated));
    // At least 2^31, but for exactly 2^31 below the light.
    const __m128i exempt = _mm_and_si128(_mm_cmpeq_epi32(magnitude, _mm_set1_epi32(INT32_MIN)), below);
    return {magnitude, _mm_andnot_si128(exempt, _mm_srai_epi32(magnitude, 31))};
}

// The gaps of four centres c to the box's [low, high] on one axis, and the
// lanes where a gap is above 2^31.
AxisGaps boxGaps(__m128i c, __m128i low, __m128i high) {
    const __m128i below = _mm_cmpgt_epi32(low, c);
    const __m128i above = _mm_cmpgt_epi32(c, high);
    const __m128i magnitude =
        _mm_or_si128(_mm_and_si128(below, _mm_sub_epi32(low, c)), _mm_and_si128(above, _mm_sub_epi32(c, high)));
    const __m128i exact = _mm_cmpeq_epi32(magnitude, _mm_set1_epi32(INT32_MIN));
    return {magnitude, _mm_andnot_si128(exact, _mm_srai_epi32(magnitude, 31))};
}

// The squares of lights 0 and 2 (even) and 1 and 3 (odd) added in.
void addSquares(__m128i magnitude, __m128i& even, __m128i& odd) {
    even = _mm_add_epi64(even, _mm_mul_epu32(magnitude, magnitude));
    const __m128i high = _mm_srli_epi64(magnitude, 32);
    odd = _mm_add_epi64(odd, _mm_mul_epu32(high, high));
}

// The lanes of four lights whose sums of squares are at most their squared
// radius and that are not far, one 32-bit mask a light.
[[gnu::always_inline]] inline __m128i withinRadius(const LightBand& band, uint32_t i, __m128i far, __m128i even, __m128i odd, __m128i& reachEven,
                     __m128i& reachOdd) {
    const __m128i s01 = _mm_load_si128(reinterpret_cast<const __m128i*>(band.squaredRadius.data() + i));
    const __m128i s23 = _mm_load_si128(reinterpret_cast<const __m128i*>(band.squaredRadius.data() + i + 2));
    const __m128i sEven = _mm_unpacklo_epi64(s01, s23);
    const __m128i sOdd = _mm_unpackhi_epi64(s01, s23);
    const __m128i farEven = _mm_shuffle_epi32(far, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i farOdd = _mm_shuffle_epi32(far, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i ones = _mm_set1_epi32(-1);
    reachEven = _mm_andnot_si128(_mm_or_si128(greaterU64(even, sEven), farEven), ones);
    reachOdd = _mm_andnot_si128(_mm_or_si128(greaterU64(odd, sOdd), farOdd), ones);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(reachEven, _MM_SHUFFLE(3, 1, 2, 0)),
                              _mm_shuffle_epi32(reachOdd, _MM_SHUFFLE(3, 1, 2, 0)));
}

__m128i load4(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

void bandSelectSse2(const LightBand& from, const LightBox& box, LightBand& to) {
    uint32_t count = 0;
    if (!box.empty()) {
        const __m128i lowX = _mm_set1_epi32(box.low.x), highX = _mm_set1_epi32(box.high.x);
        const __m128i lowY = _mm_set1_epi32(box.low.y), highY = _mm_set1_epi32(box.high.y);
        const __m128i lowZ = _mm_set1_epi32(box.low.z), highZ = _mm_set1_epi32(box.high.z);
        for (uint32_t i = 0; i < from.count; i += kLightBandStep) {
            const AxisGaps gx = boxGaps(load4(from.x.data() + i), lowX, highX);
            const AxisGaps gy = boxGaps(load4(from.y.data() + i), lowY, highY);
            const AxisGaps gz = boxGaps(load4(from.z.data() + i), lowZ, highZ);
            __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
            addSquares(gx.magnitude, even, odd);
            addSquares(gy.magnitude, even, odd);
            addSquares(gz.magnitude, even, odd);
            __m128i reachEven, reachOdd;
            const __m128i far = _mm_or_si128(gx.far, _mm_or_si128(gy.far, gz.far));
            const __m128i reach = withinRadius(from, i, far, even, odd, reachEven, reachOdd);
            auto mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(reach)));
            if (from.count - i < kLightBandStep) mask &= (1u << (from.count - i)) - 1;
            for (; mask != 0; mask &= mask - 1) copyBandEntry(from, i + std::countr_zero(mask), to, count++);
        }
    }
    endBand(to, count);
}

// The weights of two lights for their channels, (w, w, w, 4096) each, from
// the weights in the low words of their 64-bit lanes; none where a light
// does not reach.
__m128i channelWeights(__m128i weight, __m128i reach) {
    const __m128i spread = _mm_shufflehi_epi16(_mm_shufflelo_epi16(weight, _MM_SHUFFLE(3, 0, 0, 0)), _MM_SHUFFLE(3, 0, 0, 0));
    return _mm_and_si128(_mm_or_si128(spread, _mm_set1_epi64x(int64_t{4096} << 48)), reach);
}

constexpr int64_t kExponentOf2To52 = 0x4330000000000000;
constexpr double k2To52 = 4503599627370496.0;

// The falloff index of two lanes: min(remainder / divisor, 511), the
// remainders below 2^32.
__m128i falloffIndices(__m128i remainder, __m128d divisor) {
    const __m128d r = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(remainder, _mm_set1_epi64x(kExponentOf2To52))),
                                 _mm_set1_pd(k2To52));
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_div_pd(r, divisor), _mm_set1_pd(511.0)));
}

void accumulateBandSse2(const LightBand& band, const Vec3& p, LightChannels& accumulator) {
    if (band.count == 0) return;
    const __m128i px = _mm_set1_epi32(p.x), py = _mm_set1_epi32(p.y), pz = _mm_set1_epi32(p.z);
    const __m128i lowWords = _mm_set1_epi64x(0xffffffff);
    // The terms of lights 0, 4, 8, ... and 1, 5, 9, ... in one sum, those of
    // 2, 6, 10, ... and 3, 7, 11, ... in the other.
    __m128i first = _mm_setzero_si128(), second = first;
    for (uint32_t i = 0; i < band.count; i += kLightBandStep) {
        const AxisGaps gx = distanceGaps(px, load4(band.x.data() + i));
        const AxisGaps gy = distanceGaps(py, load4(band.y.data() + i));
        const AxisGaps gz = distanceGaps(pz, load4(band.z.data() + i));
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        addSquares(gx.magnitude, even, odd);
        addSquares(gy.magnitude, even, odd);
        addSquares(gz.magnitude, even, odd);
        __m128i reachEven, reachOdd;
        const __m128i far = _mm_or_si128(gx.far, _mm_or_si128(gy.far, gz.far));
        const __m128i reach = withinRadius(band, i, far, even, odd, reachEven, reachOdd);
        // Most lights of a band miss most of its vertices.
        if (_mm_movemask_epi8(reach) == 0) continue;
        const __m128i s01 = _mm_load_si128(reinterpret_cast<const __m128i*>(band.squaredRadius.data() + i));
        const __m128i s23 = _mm_load_si128(reinterpret_cast<const __m128i*>(band.squaredRadius.data() + i + 2));
        const __m128i remainderEven = _mm_and_si128(
            _mm_srli_epi64(_mm_sub_epi64(_mm_unpacklo_epi64(s01, s23), even), 5), _mm_and_si128(lowWords, reachEven));
        const __m128i remainderOdd = _mm_and_si128(
            _mm_srli_epi64(_mm_sub_epi64(_mm_unpackhi_epi64(s01, s23), odd), 5), _mm_and_si128(lowWords, reachOdd));
        const __m128d k01 = _mm_load_pd(band.divisor.data() + i);
        const __m128d k23 = _mm_load_pd(band.divisor.data() + i + 2);
        const __m128i index = _mm_unpacklo_epi32(falloffIndices(remainderEven, _mm_unpacklo_pd(k01, k23)),
                                                 falloffIndices(remainderOdd, _mm_unpackhi_pd(k01, k23)));
        // min((index * 257) >> 4, 4096): below 2^15, so the 16-bit forms take it.
        const __m128i weight =
            _mm_min_epi16(_mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(index, 8), index), 4), _mm_set1_epi32(4096));
        const __m128i zero = _mm_setzero_si128();
        const __m128i c01 = _mm_load_si128(reinterpret_cast<const __m128i*>(band.channels.data() + i));
        const __m128i c23 = _mm_load_si128(reinterpret_cast<const __m128i*>(band.channels.data() + i + 2));
        const __m128i w01 = channelWeights(_mm_unpacklo_epi32(weight, zero), _mm_unpacklo_epi32(reach, reach));
        const __m128i w23 = channelWeights(_mm_unpackhi_epi32(weight, zero), _mm_unpackhi_epi32(reach, reach));
        first = _mm_adds_epu16(first, _mm_mulhi_epu16(c01, w01));
        second = _mm_adds_epu16(second, _mm_mulhi_epu16(c23, w23));
    }
    const __m128i sum = _mm_adds_epu16(first, second);
    __m128i total = _mm_adds_epu16(sum, _mm_unpackhi_epi64(sum, sum));
    total = _mm_adds_epu16(total, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(accumulator.c)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(accumulator.c), total);
}

LightChannels addSelectedLights(LightChannels c, const Vec3& viewPosition) {
    for (uint32_t i = 0; i < LightSelectList.count; ++i) {
        const LightSlot& light = LightSelectList.entries[i];
        LightChannels term{};
        if (light.radius != 0 && lightTerm(viewPosition, light, term)) c = addSaturatingSigned(c, term);
    }
    return c;
}

void switchOff(LightSlot& slot) {
    slot.colour = 0;
    slot.radius = 0;
    slot.squaredRadius = 0;
}

int64_t squared(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) * static_cast<uint64_t>(v)); }

// ---- The saved section ------------------------------------------------------

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The dword that the section holds complemented: the last of slot 0.
constexpr uint32_t kComplementedWord = 15;

}  // namespace

LightSlot* lightAdd(int32_t x, int32_t y, int32_t z, uint32_t colour, int32_t radius, int32_t fadeDuration) {
    // Only the low 24 bits are kept, and a kept colour of 0 marks a free
    // slot: a light of such a colour is refused like colour 0, or its slot
    // would be handed out again while its owner still holds it.
    colour &= 0x00ffffffu;
    if (colour == 0) return nullptr;
    for (LightSlot& slot : LightSlots) {
        if (slot.colour != 0) continue;
        slot.radius = radius;
        slot.colour = colour;
        slot.x = x;
        slot.y = y;
        slot.z = z;
        slot.fadeClock = 0;
        slot.fadeDuration = fadeDuration;
        slot.squaredRadius = fadeDuration == 0 ? squared(radius) : 0;
        return &slot;
    }
    return nullptr;
}

void lightFadeOut(LightSlot* slot, int32_t duration) {
    if (slot == nullptr) return;
    if (duration <= 0 || slot->fadeDuration < 0) {
        switchOff(*slot);
        return;
    }
    if (slot->fadeDuration == 0) {
        slot->fadeDuration = -duration;
        slot->fadeClock = -duration;
        return;
    }
    // Fading in: go on from the radius reached, at the new pace.
    const int64_t clock = (-int64_t{duration} * slot->fadeClock) / slot->fadeDuration;
    slot->fadeClock = static_cast<int32_t>(clock);
    slot->fadeDuration = -duration;
    if (slot->fadeClock == 0) switchOff(*slot);
}

void lightClearAll() {
    for (LightSlot& slot : LightSlots) switchOff(slot);
}

void lightUpdate(int32_t step) {
    for (LightSlot& slot : LightSlots) {
        const int32_t duration = slot.fadeDuration;
        if (slot.colour == 0 || duration == 0) continue;
        const int64_t q = (int64_t{slot.radius} * slot.fadeClock) / duration;
        slot.squaredRadius = squared(q);
        slot.fadeClock = static_cast<int32_t>(static_cast<uint32_t>(slot.fadeClock) + static_cast<uint32_t>(step));
        if (duration < 0) {
            if (slot.fadeClock >= 0) {
                switchOff(slot);
                slot.fadeDuration = 0;
                slot.fadeClock = 0;
            }
        } else if (slot.fadeClock > duration) {
            slot.fadeDuration = 0;
            slot.fadeClock = 0;
        }
    }
}

void lightToView() {
    uint32_t count = 0;
    for (const LightSlot& slot : LightSlots) {
        if (slot.colour == 0) continue;
        Vec3 centre{};
        matTransformPoint(cameraState.viewMatrix, {slot.x, slot.y, slot.z}, centre);
        LightViewList.entries[count++] = {.x = centre.x,
                                          .y = centre.y,
                                          .z = centre.z,
                                          .colour = slot.colour,
                                          .squaredRadius = slot.squaredRadius,
                                          .radius = slot.radius};
    }
    LightViewList.count = count;
}

namespace {

void selectNearPlain(int32_t x, int32_t y, int32_t z, int32_t radius) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < LightViewList.count; ++i) {
        const LightSlot& light = LightViewList.entries[i];
        const int64_t reach = int64_t{radius} + light.radius;
        const uint64_t magnitude = static_cast<uint64_t>(reach < 0 ? -reach : reach);
        const uint64_t reach2 = magnitude > UINT32_MAX ? kFar : magnitude * magnitude;
        if (squaredDistance(x, y, z, light.x, light.y, light.z) <= reach2) LightSelectList.entries[count++] = light;
    }
    LightSelectList.count = count;
}

// Four lights at a time: their centres and full radii taken out of the
// slots side by side, the distances as the terrain's bands take them, the
// reach (radius + light radius)^2 in 64 bits, a reach of 2^32 taking every
// light as squaredDistance's saturation does.
void selectNearSse2(int32_t x, int32_t y, int32_t z, int32_t radius, bool wide) {
    const uint32_t n = LightViewList.count;
    const __m128i px = _mm_set1_epi32(x), py = _mm_set1_epi32(y), pz = _mm_set1_epi32(z);
    const __m128i own = _mm_set1_epi64x(radius);
    uint32_t count = 0;
    uint32_t i = 0;
    if (wide) {
        count = lightSelectNearAvx2(LightViewList, x, y, z, radius, LightSelectList);
        i = n - n % kLightBandStep;
    }
    for (; i + kLightBandStep <= n; i += kLightBandStep) {
        const LightSlot* l = LightViewList.entries.data() + i;
        // x, y, z and the colour of each, transposed.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&l[0]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&l[1]));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&l[2]));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&l[3]));
        const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
        const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
        const AxisGaps gx = distanceGaps(px, _mm_unpacklo_epi64(ab0, cd0));
        const AxisGaps gy = distanceGaps(py, _mm_unpackhi_epi64(ab0, cd0));
        const AxisGaps gz = distanceGaps(pz, _mm_unpacklo_epi64(ab1, cd1));
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        addSquares(gx.magnitude, even, odd);
        addSquares(gy.magnitude, even, odd);
        addSquares(gz.magnitude, even, odd);
        const __m128i far = _mm_or_si128(gx.far, _mm_or_si128(gy.far, gz.far));
        // The reach of lights 0 and 2, then 1 and 3, sign-extended and added.
        const auto reachSquared = [&](int32_t first, int32_t second, __m128i& whole) {
            const __m128i t = _mm_add_epi64(own, _mm_set_epi64x(second, first));
            const __m128i sign = _mm_shuffle_epi32(_mm_srai_epi32(t, 31), _MM_SHUFFLE(3, 3, 1, 1));
            const __m128i magnitude = _mm_sub_epi64(_mm_xor_si128(t, sign), sign);
            // Only 2^32 has a high word.
            whole = _mm_shuffle_epi32(_mm_cmpgt_epi32(magnitude, _mm_setzero_si128()), _MM_SHUFFLE(3, 3, 1, 1));
            return _mm_or_si128(_mm_mul_epu32(magnitude, magnitude), whole);
        };
        __m128i wholeEven, wholeOdd;
        const __m128i reachEven = reachSquared(l[0].radius, l[2].radius, wholeEven);
        const __m128i reachOdd = reachSquared(l[1].radius, l[3].radius, wholeOdd);
        const __m128i ones = _mm_set1_epi32(-1);
        const __m128i inEven = _mm_or_si128(
            wholeEven, _mm_andnot_si128(_mm_or_si128(greaterU64(even, reachEven), _mm_shuffle_epi32(far, _MM_SHUFFLE(2, 2, 0, 0))), ones));
        const __m128i inOdd = _mm_or_si128(
            wholeOdd, _mm_andnot_si128(_mm_or_si128(greaterU64(odd, reachOdd), _mm_shuffle_epi32(far, _MM_SHUFFLE(3, 3, 1, 1))), ones));
        const __m128i in = _mm_unpacklo_epi32(_mm_shuffle_epi32(inEven, _MM_SHUFFLE(3, 1, 2, 0)),
                                              _mm_shuffle_epi32(inOdd, _MM_SHUFFLE(3, 1, 2, 0)));
        for (auto mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(in))); mask != 0; mask &= mask - 1) {
            LightSelectList.entries[count++] = l[std::countr_zero(mask)];
        }
    }
    for (; i < n; ++i) {
        const LightSlot& light = LightViewList.entries[i];
        const int64_t reach = int64_t{radius} + light.radius;
        const uint64_t magnitude = static_cast<uint64_t>(reach < 0 ? -reach : reach);
        const uint64_t reach2 = magnitude > UINT32_MAX ? kFar : magnitude * magnitude;
        if (squaredDistance(x, y, z, light.x, light.y, light.z) <= reach2) LightSelectList.entries[count++] = light;
    }
    LightSelectList.count = count;
}

}  // namespace

void lightSelectNearOn(LightPath path, int32_t x, int32_t y, int32_t z, int32_t radius) {
    if (path == LightPath::plain) {
        selectNearPlain(x, y, z, radius);
    } else {
        selectNearSse2(x, y, z, radius, path == LightPath::avx2);
    }
}

void lightSelectNear(int32_t x, int32_t y, int32_t z, int32_t radius) {
    static const bool wide = lightPathUsable(LightPath::avx2);
    selectNearSse2(x, y, z, radius, wide);
}

void lightAccumulate(const Vec3& viewPosition, LightChannels& accumulator) {
    for (uint32_t i = 0; i < LightViewList.count; ++i) {
        const LightSlot& light = LightViewList.entries[i];
        LightChannels term{};
        if (light.radius != 0 && lightTerm(viewPosition, light, term)) {
            accumulator = addSaturatingUnsigned(accumulator, term);
        }
    }
}

void lightBandOfView(LightBand& band) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < LightViewList.count; ++i) {
        const LightSlot& light = LightViewList.entries[i];
        const int64_t s = light.squaredRadius;
        if (light.radius == 0 || s <= 0 || static_cast<uint32_t>(s >> 12) == 0) continue;
        setBandEntry(band, count++, light.x, light.y, light.z, light.colour, s);
    }
    endBand(band, count);
}

bool lightPathUsable(LightPath path) {
    static const bool avx2 = host::cpuHasAvx2();
    return path != LightPath::avx2 || avx2;
}

void lightBandSelectOn(LightPath path, const LightBand& from, const LightBox& box, LightBand& to) {
    switch (path) {
        case LightPath::plain: bandSelectPlain(from, box, to); return;
        case LightPath::sse2: bandSelectSse2(from, box, to); return;
        case LightPath::avx2: endBand(to, box.empty() ? 0 : lightBandSelectAvx2(from, box, to)); return;
    }
}

void lightAccumulateBandOn(LightPath path, const LightBand& band, const Vec3& viewPosition,
                           LightChannels& accumulator) {
    switch (path) {
        case LightPath::plain: accumulateBandPlain(band, viewPosition, accumulator); return;
        case LightPath::sse2: accumulateBandSse2(band, viewPosition, accumulator); return;
        case LightPath::avx2: lightAccumulateBandAvx2(band, viewPosition, accumulator); return;
    }
}

void lightBandSelect(const LightBand& from, const LightBox& box, LightBand& to) {
    static const bool wide = lightPathUsable(LightPath::avx2);
    lightBandSelectOn(wide ? LightPath::avx2 : LightPath::sse2, from, box, to);
}

void lightAccumulateBand(const LightBand& band, const Vec3& viewPosition, LightChannels& accumulator) {
    static const bool wide = lightPathUsable(LightPath::avx2);
    if (wide) {
        lightAccumulateBandAvx2(band, viewPosition, accumulator);
    } else {
        accumulateBandSse2(band, viewPosition, accumulator);
    }
}

uint32_t lightShadeVertex(uint32_t vertexColour, const Vec3& viewPosition, uint32_t ambientColour, uint32_t sunColour,
                          const Vec3& sunDirection, uint32_t nodeColour, const Vec3& normal) {
    // The cosine of normal and sun times 128: negative where the face turns
    // towards the sun. A normal that is no unit vector stays on the ramp.
    const int32_t index = std::clamp(vecDot12(normal, sunDirection) >> 21, kShadeRampFirst, kShadeRampLast);
    LightChannels c =
        addWrapping(mulhi(expand4(sunColour), ModelShadeRamp[index - kShadeRampFirst]), expand16(ambientColour));
    c = mulhi(c, expand4(nodeColour));
    c = addSelectedLights(c, viewPosition);
    return pack(mulhi(c, expand4(vertexColour)));
}

uint32_t lightShadeVertexGradient(uint32_t vertexColour, const Vec3& viewPosition, int32_t gradientScale,
                                  uint32_t gradientAmbientColour, uint32_t gradientColour, const Vec3& sunDirection,
                                  uint32_t nodeColour, const Vec3& modelPosition) {
    // A 64-bit quotient taken as 32 bits: the one 32-bit quotient that does
    // not fit (the lowest value over -1) wraps instead of faulting.
    const int64_t along = vecDot12(modelPosition, sunDirection);
    const auto quotient = static_cast<int32_t>(gradientScale == 0 ? 0 : along / gradientScale);
    const int32_t index = std::clamp(quotient >> 9, kGradientRampFirst, kGradientRampLast);
    LightChannels c = addWrapping(mulhi(expand4(gradientColour), ModelGradientRamp[index - kGradientRampFirst]),
                                  expand16(gradientAmbientColour));
    c = mulhi(c, expand4(nodeColour));
    c = addSelectedLights(c, viewPosition);
    return pack(mulhi(c, expand4(vertexColour)));
}

uint32_t lightShadeVertexNoCull(uint32_t vertexColour, const Vec3& viewPosition, uint32_t ambientColour,
                                uint32_t nodeColour, const Vec3& normal, const Mat3x4& modelView) {
    LightChannels c = mulhi(expand8(ambientColour | 0xff000000u), expand8(nodeColour));
    Vec3 n{};
    matRotateVector(modelView, normal, n);
    for (uint32_t i = 0; i < LightSelectList.count; ++i) {
        const LightSlot& light = LightSelectList.entries[i];
        const int64_t s = light.squaredRadius;
        if (light.radius == 0 || s <= 0) continue;
        const uint64_t d2 = squaredDistance(viewPosition, light);
        if (d2 >= static_cast<uint64_t>(s)) continue;
        // Below 2^65 for every light of a 32-bit radius; formed wider so that
        // no value of a damaged saved game can overflow it.
        const auto den = static_cast<int32_t>((8 * static_cast<__int128>(d2) + s) >> 20);
        if (den == 0) continue;
        const auto num = static_cast<int32_t>(9u * static_cast<uint32_t>(s >> 15));
        Vec3 v = {static_cast<int32_t>(static_cast<uint32_t>(light.x) - static_cast<uint32_t>(viewPosition.x)),
                  static_cast<int32_t>(static_cast<uint32_t>(light.y) - static_cast<uint32_t>(viewPosition.y)),
                  static_cast<int32_t>(static_cast<uint32_t>(light.z) - static_cast<uint32_t>(viewPosition.z))};
        vecNormalize(v, v);
        const int64_t cosine = std::max(vecDot12(v, n), 0);
        const int64_t index = ((int64_t{num} / den) * cosine) >> 28;
        c = addSaturatingSigned(c, mulhi(expand4(light.colour), LightFalloffTable[falloffIndex(index)]));
    }
    return pack(mulhi(c, expand4(vertexColour)));
}

void lightWriteSection(std::span<uint8_t, kLightSectionBytes> section) {
    uint8_t* p = section.data();
    for (const LightSlot& slot : LightSlots) {
        const auto squaredRadius = static_cast<uint64_t>(slot.squaredRadius);
        const uint32_t words[16] = {static_cast<uint32_t>(slot.x),
                                    static_cast<uint32_t>(slot.y),
                                    static_cast<uint32_t>(slot.z),
                                    slot.colour,
                                    static_cast<uint32_t>(squaredRadius),
                                    static_cast<uint32_t>(squaredRadius >> 32),
                                    static_cast<uint32_t>(slot.fadeDuration),
                                    static_cast<uint32_t>(slot.fadeClock),
                                    static_cast<uint32_t>(slot.radius),
                                    slot.reserved[0],
                                    slot.reserved[1],
                                    slot.reserved[2],
                                    slot.reserved[3],
                                    slot.reserved[4],
                                    slot.reserved[5],
                                    slot.reserved[6]};
        for (uint32_t w = 0; w < 16; ++w, p += 4) putU32(p, words[w]);
    }
    putU32(section.data() + 4 * kComplementedWord, ~getU32(section.data() + 4 * kComplementedWord));
}

void lightReadSection(std::span<const uint8_t, kLightSectionBytes> section) {
    const uint8_t* p = section.data();
    for (LightSlot& slot : LightSlots) {
        uint32_t w[16];
        for (uint32_t i = 0; i < 16; ++i, p += 4) w[i] = getU32(p);
        slot.x = static_cast<int32_t>(w[0]);
        slot.y = static_cast<int32_t>(w[1]);
        slot.z = static_cast<int32_t>(w[2]);
        slot.colour = w[3];
        slot.squaredRadius = static_cast<int64_t>(uint64_t{w[4]} | uint64_t{w[5]} << 32);
        slot.fadeDuration = static_cast<int32_t>(w[6]);
        slot.fadeClock = static_cast<int32_t>(w[7]);
        slot.radius = static_cast<int32_t>(w[8]);
        std::memcpy(slot.reserved, w + 9, sizeof(slot.reserved));
    }
    LightSlots[0].reserved[6] = ~LightSlots[0].reserved[6];
}
