#include <emmintrin.h>

#include "media/codec.h"

// Both transforms are 256 x 256 matrix products of 16-bit values with 32-bit
// sums that wrap, as the multiply-add instructions they were made for do;
// wrapping sums do not depend on the order of the additions, so the scalar
// and the SSE2 versions agree bit for bit.

namespace {

int16_t saturate16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The four sums of four accumulators of four lanes each, in lane order.
__m128i sumLanes(__m128i a0, __m128i a1, __m128i a2, __m128i a3) {
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
    return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

// Row products of four consecutive table rows with one vector of 256 values.
__m128i fourRowSums(const int16_t (*rows)[kCodecBlockSamples], const __m128i* values) {
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (uint32_t r = 0; r < 4; ++r) {
        const auto* row = reinterpret_cast<const __m128i*>(rows[r]);
        for (uint32_t c = 0; c < kCodecBlockSamples / 8; ++c) {
            acc[r] = _mm_add_epi32(acc[r], _mm_madd_epi16(values[c], _mm_loadu_si128(row + c)));
        }
    }
    return sumLanes(acc[0], acc[1], acc[2], acc[3]);
}

}  // namespace

void codecInverseStereoScalar(const CodecTables& tables, std::span<uint8_t, kCodecStereoBytes> output,
                              CodecConstCoefficients coefficients) {
    for (uint32_t j = 0; j < kCodecBlockSamples; ++j) {
        uint32_t sum = 0;
        for (uint32_t m = 0; m < kCodecBlockSamples; ++m) {
            sum += static_cast<uint32_t>(int32_t{coefficients[m]} * int32_t{tables.inverse[j][m]});
        }
        // Bits 11 to 26 of the sum, wrapping into 16 bits, then doubled with
        // saturation.
        const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(sum >> 11));
        const uint16_t sample = static_cast<uint16_t>(saturate16(2 * int32_t{v}));
        uint8_t* out = output.data() + 4 * j;
        out[0] = out[2] = static_cast<uint8_t>(sample);
        out[1] = out[3] = static_cast<uint8_t>(sample >> 8);
    }
}

void codecInverseStereoSse2(const CodecTables& tables, std::span<uint8_t, kCodecStereoBytes> output,
                            CodecConstCoefficients coefficients) {
    __m128i values[kCodecBlockSamples / 8];
    for (uint32_t c = 0; c < kCodecBlockSamples / 8; ++c) {
        values[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients.data() + 8 * c));
    }
    for (uint32_t j = 0; j < kCodecBlockSamples; j += 4) {
        const __m128i sums = fourRowSums(&tables.inverse[j], values);
        // Shifting left by 5 and back by 16 keeps bits 11 to 26, sign-extended,
        // so the pack below never saturates.
        const __m128i v = _mm_srai_epi32(_mm_slli_epi32(sums, 5), 16);
        const __m128i packed = _mm_packs_epi32(v, v);
        const __m128i doubled = _mm_adds_epi16(packed, packed);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output.data() + 4 * j), _mm_unpacklo_epi16(doubled, doubled));
    }
}

void codecInverseStereo(const CodecTables& tables, std::span<uint8_t, kCodecStereoBytes> output,
                        CodecConstCoefficients coefficients) {
    codecInverseStereoSse2(tables, output, coefficients);
}

void codecForwardScalar(const CodecTables& tables, CodecCoefficients coefficients,
                        std::span<const int16_t, kCodecBlockSamples> samples) {
    int16_t scaled[kCodecBlockSamples];
    for (uint32_t n = 0; n < kCodecBlockSamples; ++n) scaled[n] = static_cast<int16_t>(samples[n] >> 4);
    for (uint32_t k = 0; k < kCodecBlockSamples; ++k) {
        uint32_t sum = 0;
        for (uint32_t n = 0; n < kCodecBlockSamples; ++n) {
            sum += static_cast<uint32_t>(int32_t{scaled[n]} * int32_t{tables.forward[k][n]});
        }
        const int16_t high = static_cast<int16_t>(static_cast<uint16_t>(sum >> 16));
        coefficients[k] = static_cast<int16_t>(high >> 3);
    }
}

void codecForwardSse2(const CodecTables& tables, CodecCoefficients coefficients,
                      std::span<const int16_t, kCodecBlockSamples> samples) {
    __m128i values[kCodecBlockSamples / 8];
    for (uint32_t c = 0; c < kCodecBlockSamples / 8; ++c) {
        values[c] = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples.data() + 8 * c)), 4);
    }
    for (uint32_t k = 0; k < kCodecBlockSamples; k += 4) {
        const __m128i sums = fourRowSums(&tables.forward[k], values);
        const __m128i v = _mm_srai_epi32(_mm_srai_epi32(sums, 16), 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(coefficients.data() + k), _mm_packs_epi32(v, v));
    }
}

void codecForward(const CodecTables& tables, CodecCoefficients coefficients,
                  std::span<const int16_t, kCodecBlockSamples> samples) {
    codecForwardSse2(tables, coefficients, samples);
}
