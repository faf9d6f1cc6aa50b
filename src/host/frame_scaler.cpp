#include "host/frame_scaler.h"

// GCC 12's AVX-512 shifts fill the lanes they leave with undefined values,
// which its own uninitialised-value analysis then reports once they are
// inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace host {

namespace {

ScalerKernels widestAllowed = ScalerKernels::widest;

bool allowed(ScalerKernels k) { return static_cast<uint8_t>(widestAllowed) <= static_cast<uint8_t>(k); }

constexpr int32_t kFractionBits = 7;
constexpr int32_t kOne = 1 << kFractionBits;  // a whole source pixel's weight

// The 16.16 start, step and edge counts of one axis: output pixel i samples
// source position start + i * step; the first `before` outputs lie left of
// the first source pixel's middle, the last `after` right of the last but
// one.
struct Axis {
    int32_t start = 0, step = 0, before = 0, after = 0;
};

Axis axisOf(int32_t source, int32_t output) {
    Axis a;
    a.step = static_cast<int32_t>((static_cast<uint32_t>(source) << 16) / static_cast<uint32_t>(output));
    // Half a step, rounded, less half a source pixel: the first output's
    // middle in source pixels.
    a.start = static_cast<int32_t>((int64_t{a.step} * 0x8000 + 0x8000) >> 16) - 0x8000;
    int32_t at = a.start;
    for (int32_t i = 0; i < output; ++i) {
        if (at < 0) {
            ++a.before;
        } else if ((at >> 16) > source - 2) {
            ++a.after;
        }
        at += a.step;
    }
    return a;
}

int32_t fractionOf(int32_t at) { return (at >> (16 - kFractionBits)) & (kOne - 1); }

// Output pixel i of an axis: the first source pixel of its pair, and the
// second's weight (the first's is kOne less it).
void sampleOf(const Axis& a, int32_t source, int32_t output, int32_t i, int32_t& index, int32_t& fraction) {
    if (i < a.before) {
        index = 0;
        fraction = 0;
    } else if (i > output - 1 - a.after) {
        index = source - 2;
        fraction = kOne;
    } else {
        const int32_t at = a.start + i * a.step;
        index = at >> 16;
        fraction = fractionOf(at);
    }
}

// A row's sampling: the upper source row, whether the lower one is the next
// (else the same: the edges), and the lower's weight.
void rowSampleOf(const Axis& a, int32_t source, int32_t output, int32_t i, int32_t& index, int32_t& next,
                 int32_t& fraction) {
    const bool inside = !(i < a.before || i > output - 1 - a.after);
    if (inside) {
        const int32_t at = a.start + i * a.step;
        index = at >> 16;
        fraction = fractionOf(at);
        next = 1;
    } else {
        index = i < a.before ? 0 : source - 1;
        fraction = 0;
        next = 0;
    }
}

// A 2-byte pixel as x8r8g8b8: each channel c * 255 / max rounded down,
// the top byte 0.
uint32_t widen(uint32_t v, FramePixels format) {
    uint32_t r, g, b;
    if (format == FramePixels::rgb565) {
        r = (v >> 11) * 255 / 31;
        g = ((v >> 5) & 63) * 255 / 63;
        b = (v & 31) * 255 / 31;
    } else {
        r = ((v >> 10) & 31) * 255 / 31;
        g = ((v >> 5) & 31) * 255 / 31;
        b = (v & 31) * 255 / 31;
    }
    return (r << 16) | (g << 8) | b;
}

uint32_t pixelAt(const FrameView& f, int32_t x, int32_t y) {
    const uint8_t* row = f.pixels + static_cast<size_t>(y) * static_cast<size_t>(f.pitch);
    if (f.format == FramePixels::xrgb8888) {
        uint32_t v;
        std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, row + 2 * static_cast<size_t>(x), 2);
    return widen(v, f.format);
}

uint8_t* outRow(const ScaledView& out, int32_t y) {
    return out.pixels + static_cast<size_t>(y) * static_cast<size_t>(out.pitch);
}

// The 565 and 555 widening, eight pixels at a time: r * 255 / 31 is
// r * 1053 >> 7 for every 5-bit r, g * 255 / 63 is (g * 259 + 3) >> 6.
void widenRowSse2(const uint16_t* from, int32_t count, FramePixels format, uint32_t* to) {
    const __m128i five = _mm_set1_epi16(31);
    const __m128i six = _mm_set1_epi16(63);
    const __m128i m5 = _mm_set1_epi16(1053);
    const __m128i m6 = _mm_set1_epi16(259);
    const __m128i three = _mm_set1_epi16(3);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        __m128i r, g;
        if (format == FramePixels::rgb565) {
            r = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(v, 11), m5), 7);
            g = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 5), six), m6), three), 6);
        } else {
            r = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 10), five), m5), 7);
            g = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 5), five), m5), 7);
        }
        const __m128i b = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(v, five), m5), 7);
        const __m128i low = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_unpacklo_epi16(low, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x + 4), _mm_unpackhi_epi16(low, r));
    }
    for (; x < count; ++x) to[x] = widen(from[x], format);
}

__attribute__((target("ssse3"))) void weighBlocksSsse3(const uint32_t* row, const void* blocks, size_t stride,
                                                       size_t count, int16_t* to) {
    const auto* at = static_cast<const uint8_t*>(blocks);
    for (size_t k = 0; k < count; ++k, at += stride, to += 16) {
        int32_t first;
        std::memcpy(&first, at, 4);
        const uint8_t* shuffle = at + 16;
        const uint8_t* weights = at + 48;
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first));
        const __m128i low = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle)));
        const __m128i high = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_maddubs_epi16(low, _mm_load_si128(reinterpret_cast<const __m128i*>(weights))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8),
                         _mm_maddubs_epi16(high, _mm_load_si128(reinterpret_cast<const __m128i*>(weights + 16))));
    }
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void weighWideBlocks(const uint32_t* row, const void* blocks,
                                                                           size_t stride, size_t count, int16_t* to) {
    const auto* at = static_cast<const uint8_t*>(blocks);
    for (size_t k = 0; k < count; ++k, at += stride, to += 64) {
        int32_t first;
        std::memcpy(&first, at, 4);
        const uint8_t* permute = at + 64;
        const uint8_t* weights = at + 192;
        const __m512i window = _mm512_loadu_si512(row + first);
        const __m512i low = _mm512_permutexvar_epi8(_mm512_load_si512(permute), window);
        const __m512i high = _mm512_permutexvar_epi8(_mm512_load_si512(permute + 64), window);
        _mm512_storeu_si512(to, _mm512_maddubs_epi16(low, _mm512_load_si512(weights)));
        _mm512_storeu_si512(to + 32, _mm512_maddubs_epi16(high, _mm512_load_si512(weights + 64)));
    }
}

// One output pixel's channels from two weighed rows (negated sums, so the
// negated row weights make the products positive).
inline uint32_t blendScalar(const int16_t* upper, const int16_t* lower, int32_t upperWeight, int32_t lowerWeight) {
    uint32_t v = 0;
    for (int c = 0; c < 4; ++c) {
        const int32_t sum = upperWeight * upper[c] + lowerWeight * lower[c];
        v |= static_cast<uint32_t>(sum >> (2 * kFractionBits)) << (8 * c);
    }
    return v;
}

// Four output pixels from the two rows' sixteen channels.
inline __m128i blendFour(const int16_t* upper, const int16_t* lower, __m128i weights) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 8));
    const int shift = 2 * kFractionBits;
    const __m128i p0 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), weights), shift);
    const __m128i p1 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), weights), shift);
    const __m128i q0 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), weights), shift);
    const __m128i q1 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), weights), shift);
    return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(q0, q1));
}

int32_t blendRowSse2(const int16_t* upper, const int16_t* lower, int32_t width, __m128i weights, uint8_t* to) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x), blendFour(upper + 4 * x, lower + 4 * x, weights));
    }
    return x;
}

__attribute__((target("avx2"))) int32_t blendRowAvx2(const int16_t* upper, const int16_t* lower, int32_t width,
                                                     uint32_t pair, uint8_t* to) {
    const __m256i weights = _mm256_set1_epi32(static_cast<int32_t>(pair));
    const int shift = 2 * kFractionBits;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + 4 * x));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + 4 * x + 16));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 4 * x));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 4 * x + 16));
        const __m256i p0 = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a0, b0), weights), shift);
        const __m256i p1 = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a0, b0), weights), shift);
        const __m256i q0 = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), weights), shift);
        const __m256i q1 = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), weights), shift);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(q0, q1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * x), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    return x;
}

__attribute__((target("avx512f,avx512bw"))) int32_t blendRowAvx512(const int16_t* upper, const int16_t* lower,
                                                                  int32_t width, uint32_t pair, uint8_t* to) {
    const __m512i weights = _mm512_set1_epi32(static_cast<int32_t>(pair));
    // packus leaves each 128-bit lane two pixels of each half: put them in
    // order.
    const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    const int shift = 2 * kFractionBits;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m512i a0 = _mm512_loadu_si512(upper + 4 * x);
        const __m512i a1 = _mm512_loadu_si512(upper + 4 * x + 32);
        const __m512i b0 = _mm512_loadu_si512(lower + 4 * x);
        const __m512i b1 = _mm512_loadu_si512(lower + 4 * x + 32);
        const __m512i p0 = _mm512_srli_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(a0, b0), weights), shift);
        const __m512i p1 = _mm512_srli_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(a0, b0), weights), shift);
        const __m512i q0 = _mm512_srli_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(a1, b1), weights), shift);
        const __m512i q1 = _mm512_srli_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(a1, b1), weights), shift);
        const __m512i packed = _mm512_packus_epi16(_mm512_packs_epi32(p0, p1), _mm512_packs_epi32(q0, q1));
        _mm512_storeu_si512(to + 4 * x, _mm512_permutexvar_epi64(order, packed));
    }
    return x;
}

bool haveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have && allowed(ScalerKernels::widest);
}

bool haveVbmi() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return have && allowed(ScalerKernels::widest);
}

bool haveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have && allowed(ScalerKernels::sse);
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have && allowed(ScalerKernels::avx2);
}

}  // namespace

void frameScalerUseAtMost(ScalerKernels kernels) { widestAllowed = kernels; }

FrameRect frameRectInWindow(int32_t frameWidth, int32_t frameHeight, int32_t windowWidth, int32_t windowHeight) {
    FrameRect r{0, 0, windowWidth, windowHeight};
    if (frameWidth <= 0 || frameHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return r;
    // In single precision, as the renderer's logical size works it out.
    const float want = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    const float real = static_cast<float>(windowWidth) / static_cast<float>(windowHeight);
    if (std::fabs(static_cast<double>(want - real)) < 0.0001) {
        r.scale = static_cast<float>(windowWidth) / static_cast<float>(frameWidth);
    } else if (want > real) {
        r.scale = static_cast<float>(windowWidth) / static_cast<float>(frameWidth);
        r.height = static_cast<int32_t>(std::floor(static_cast<float>(frameHeight) * r.scale));
        r.y = (windowHeight - r.height) / 2;
    } else {
        r.scale = static_cast<float>(windowHeight) / static_cast<float>(frameHeight);
        r.width = static_cast<int32_t>(std::floor(static_cast<float>(frameWidth) * r.scale));
        r.x = (windowWidth - r.width) / 2;
    }
    return r;
}

void scaleFramePlain(const FrameView& frame, const ScaledView& out) {
    const Axis across = axisOf(frame.width, out.width);
    const Axis down = axisOf(frame.height, out.height);
    for (int32_t y = 0; y < out.height; ++y) {
        int32_t row, next, rowFraction;
        rowSampleOf(down, frame.height, out.height, y, row, next, rowFraction);
        uint8_t* to = outRow(out, y);
        for (int32_t x = 0; x < out.width; ++x) {
            int32_t column, fraction;
            sampleOf(across, frame.width, out.width, x, column, fraction);
            const uint32_t p00 = pixelAt(frame, column, row), p01 = pixelAt(frame, column + 1, row);
            const uint32_t p10 = pixelAt(frame, column, row + next), p11 = pixelAt(frame, column + 1, row + next);
            uint32_t v = 0;
            for (int c = 0; c < 32; c += 8) {
                // Down first, then across, rounded down once.
                const uint32_t left = (kOne - rowFraction) * ((p00 >> c) & 255) + rowFraction * ((p10 >> c) & 255);
                const uint32_t right = (kOne - rowFraction) * ((p01 >> c) & 255) + rowFraction * ((p11 >> c) & 255);
                v |= (((kOne - fraction) * left + fraction * right) >> (2 * kFractionBits)) << c;
            }
            std::memcpy(to + 4 * static_cast<size_t>(x), &v, 4);
        }
    }
}

void FrameScaler::prepare(int32_t frameWidth, int32_t frameHeight, int32_t width, int32_t height) {
    if (frameWidth == frameWidth_ && frameHeight == frameHeight_ && width == width_ && height == height_) return;
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    width_ = width;
    height_ = height;
    const Axis across = axisOf(frameWidth, width);
    const Axis down = axisOf(frameHeight, height);
    columnIndex_.resize(static_cast<size_t>(width));
    columnFraction_.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) sampleOf(across, frameWidth, width, x, columnIndex_[x], columnFraction_[x]);
    rowIndex_.resize(static_cast<size_t>(height));
    rowNext_.resize(static_cast<size_t>(height));
    rowFraction_.resize(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        rowSampleOf(down, frameHeight, height, y, rowIndex_[y], rowNext_[y], rowFraction_[y]);
    }

    const size_t blockCount = (static_cast<size_t>(width) + 3) / 4;
    blocks_.assign(blockCount, Block{});
    blocksFit_ = true;
    for (size_t k = 0; k < blockCount; ++k) {
        Block& b = blocks_[k];
        b.first = columnIndex_[4 * k];
        for (int j = 0; j < 4; ++j) {
            // Past the last column the block repeats it.
            const size_t x = std::min(4 * k + static_cast<size_t>(j), static_cast<size_t>(width) - 1);
            const int32_t left = columnIndex_[x] - b.first;
            const int32_t f = columnFraction_[x];
            if (left < 0 || left + 1 > 3) blocksFit_ = false;
            for (int c = 0; c < 4; ++c) {
                const int at = 8 * j + 2 * c;
                b.shuffle[at] = static_cast<uint8_t>(std::clamp(left, 0, 3) * 4 + c);
                b.shuffle[at + 1] = static_cast<uint8_t>(std::clamp(left + 1, 0, 3) * 4 + c);
                b.weights[at] = static_cast<int8_t>(-(kOne - f));
                b.weights[at + 1] = static_cast<int8_t>(-f);
            }
        }
    }
    const size_t wideCount = (static_cast<size_t>(width) + 15) / 16;
    wideBlocks_.assign(wideCount, WideBlock{});
    wideBlocksFit_ = true;
    for (size_t k = 0; k < wideCount; ++k) {
        WideBlock& b = wideBlocks_[k];
        b.first = columnIndex_[16 * k];
        for (int j = 0; j < 16; ++j) {
            const size_t x = std::min(16 * k + static_cast<size_t>(j), static_cast<size_t>(width) - 1);
            const int32_t left = columnIndex_[x] - b.first;
            const int32_t f = columnFraction_[x];
            if (left < 0 || left + 1 > 15) wideBlocksFit_ = false;
            for (int c = 0; c < 4; ++c) {
                const int at = 8 * j + 2 * c;
                b.permute[at] = static_cast<uint8_t>(std::clamp(left, 0, 15) * 4 + c);
                b.permute[at + 1] = static_cast<uint8_t>(std::clamp(left + 1, 0, 15) * 4 + c);
                b.weights[at] = static_cast<int8_t>(-(kOne - f));
                b.weights[at + 1] = static_cast<int8_t>(-f);
            }
        }
    }
    // Room past the row's end for the last window and for the blends over
    // the padded width.
    widened_.assign(static_cast<size_t>(frameWidth) + 16, 0);
    const size_t weighedSize = (wideCount + 1) * 64;
    for (auto& w : weighed_) w.assign(weighedSize, 0);
}

void FrameScaler::widenRow(const FrameView& frame, int32_t row, uint32_t* to) const {
    const uint8_t* from = frame.pixels + static_cast<size_t>(row) * static_cast<size_t>(frame.pitch);
    if (frame.format == FramePixels::xrgb8888) {
        std::memcpy(to, from, 4 * static_cast<size_t>(frame.width));
    } else {
        widenRowSse2(reinterpret_cast<const uint16_t*>(from), frame.width, frame.format, to);
    }
}

void FrameScaler::weighRow(const uint32_t* row, int16_t* to) const {
    if (wideBlocksFit_ && haveVbmi()) {
        static_assert(offsetof(WideBlock, permute) == 64 && offsetof(WideBlock, weights) == 192);
        weighWideBlocks(row, wideBlocks_.data(), sizeof(WideBlock), wideBlocks_.size(), to);
        return;
    }
    if (blocksFit_ && haveSsse3()) {
        static_assert(offsetof(Block, shuffle) == 16 && offsetof(Block, weights) == 48);
        weighBlocksSsse3(row, blocks_.data(), sizeof(Block), blocks_.size(), to);
        return;
    }
    const size_t padded = blocks_.size() * 4;
    for (size_t x = 0; x < padded; ++x) {
        const size_t from = std::min(x, static_cast<size_t>(width_) - 1);
        const int32_t i = columnIndex_[from], f = columnFraction_[from];
        const uint32_t a = row[i], b = row[i + 1];
        for (int c = 0; c < 4; ++c) {
            const int32_t sum = (kOne - f) * static_cast<int32_t>((a >> (8 * c)) & 255) +
                                f * static_cast<int32_t>((b >> (8 * c)) & 255);
            to[4 * x + static_cast<size_t>(c)] = static_cast<int16_t>(-sum);
        }
    }
}

void FrameScaler::scale(const FrameView& frame, const ScaledView& out) { scaleChanged(frame, out, nullptr, nullptr); }

void FrameScaler::scaleChanged(const FrameView& frame, const ScaledView& out, const uint8_t* changed, uint8_t* drawn) {
    if (frame.width < 2 || frame.height < 2 || out.width <= 0 || out.height <= 0) return;
    prepare(frame.width, frame.height, out.width, out.height);
    weighedRow_[0] = weighedRow_[1] = -1;
    // A source row weighed across, kept in one of two slots (the other
    // holds the row it pairs with).
    auto fetch = [&](int32_t row, int32_t keep) -> const int16_t* {
        for (int s = 0; s < 2; ++s) {
            if (weighedRow_[s] == row) return weighed_[s].data();
        }
        const int s = weighedRow_[0] == keep ? 1 : 0;
        widenRow(frame, row, widened_.data());
        weighRow(widened_.data(), weighed_[s].data());
        weighedRow_[s] = row;
        return weighed_[s].data();
    };
    const bool avx512 = haveAvx512();
    const bool avx2 = haveAvx2();
    for (int32_t y = 0; y < out.height; ++y) {
        const int32_t row = rowIndex_[y];
        const int32_t lowerRow = row + rowNext_[y];
        if (changed != nullptr && changed[row] == 0 && changed[lowerRow] == 0) {
            if (drawn != nullptr) drawn[y] = 0;
            continue;
        }
        if (drawn != nullptr) drawn[y] = 1;
        const int16_t* upper = fetch(row, lowerRow);
        const int16_t* lower = fetch(lowerRow, row);
        const int32_t lowerWeight = -rowFraction_[y];
        const int32_t upperWeight = -(kOne - rowFraction_[y]);
        const uint32_t pair = (static_cast<uint32_t>(static_cast<uint16_t>(lowerWeight)) << 16) |
                              static_cast<uint16_t>(upperWeight);
        uint8_t* to = outRow(out, y);
        int32_t x = avx512 ? blendRowAvx512(upper, lower, out.width, pair, to) : 0;
        if (avx2) x += blendRowAvx2(upper + 4 * x, lower + 4 * x, out.width - x, pair, to + 4 * x);
        if (allowed(ScalerKernels::sse)) {
            x += blendRowSse2(upper + 4 * x, lower + 4 * x, out.width - x,
                              _mm_set1_epi32(static_cast<int32_t>(pair)), to + 4 * x);
        }
        for (; x < out.width; ++x) {
            const uint32_t v = blendScalar(upper + 4 * x, lower + 4 * x, upperWeight, lowerWeight);
            std::memcpy(to + 4 * static_cast<size_t>(x), &v, 4);
        }
    }
}

}  // namespace host
