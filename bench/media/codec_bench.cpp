// Decode speed of the sample codec: a block unpacked and turned into 1024
// bytes of stereo, with the scalar and the SSE2 inverse transform. The
// counter "realtime" is how many times faster than 22050 Hz playback the
// decoder runs (1 = just fast enough).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "engine3d/sine_table.h"
#include "media/codec.h"

namespace {

// The tables are filled on the first call and kept until the program ends; later calls only hand
// out the same reference.
const CodecTables& tables() {
    static const std::unique_ptr<CodecTables> t = [] {
        auto made = std::make_unique<CodecTables>();
        codecFillTables(*made, SineTable);
        return made;
    }();
    return *t;
}

// One second of a chord, coded block by block.
std::vector<uint8_t> codedSecond() {
    std::vector<uint8_t> stream;
    for (uint32_t block = 0; block < 86; ++block) {
        int16_t samples[kCodecBlockSamples];
        for (uint32_t i = 0; i < kCodecBlockSamples; ++i) {
            // Time runs on across the blocks instead of starting at zero in each, so the waves
            // have no jumps at block edges.
            const double t = (block * kCodecBlockSamples + i) / 22050.0;
            const double v = 6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                             4000 * std::sin(2 * std::numbers::pi * 330 * t) +
                             3000 * std::sin(2 * std::numbers::pi * 1760 * t);
            // The three amplitudes add up to 13000 at most, so the rounded sum fits 16 bits
            // without clipping.
            samples[i] = static_cast<int16_t>(std::lround(v));
        }
        int16_t coefficients[kCodecBlockSamples];
        codecForward(tables(), coefficients, samples);
        uint8_t packed[kCodecMaxBlockBytes];
        const uint32_t length = codecPack(packed, coefficients);
        // Packed blocks differ in length and are stored back to back with no index. A reader finds
        // the next block only by adding up the lengths that codecUnpack returns.
        stream.insert(stream.end(), packed, packed + length);
    }
    return stream;
}

// The inverse transform is a template argument, so both versions run through the same loop and
// differ only in that call.
template <void (*Inverse)(const CodecTables&, std::span<uint8_t, kCodecStereoBytes>, CodecConstCoefficients)>
void BM_DecodeBlock(benchmark::State& state) {
    // Coding the stream here also fills the tables, so neither cost falls into the timed loop.
    const std::vector<uint8_t> stream = codedSecond();
    std::array<uint8_t, kCodecStereoBytes> out;
    std::array<int16_t, kCodecBlockSamples> coefficients;
    size_t at = 0;
    for (auto _ : state) {
        // The stream ends exactly at the end of a block, so after the last one the position equals
        // the size and decoding starts over from the first. The blocks thus take turns, however
        // many iterations run.
        if (at >= stream.size()) at = 0;
        at += codecUnpack(std::span(stream).subspan(at), coefficients);
        Inverse(tables(), out, CodecConstCoefficients(coefficients));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * kCodecBlockSamples;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // Samples divided by 22050 are seconds of sound, and kIsRate divides them by the seconds
    // spent. 22,050,000 samples decoded in 2 seconds are 1000 seconds of sound, so the counter
    // shows 500.
    state.counters["realtime"] = benchmark::Counter(samples / 22050.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecodeBlock<codecInverseStereoScalar>)->Name("DecodeBlock/scalar");
BENCHMARK(BM_DecodeBlock<codecInverseStereoSse2>)->Name("DecodeBlock/sse2");

void BM_EncodeBlock(benchmark::State& state) {
    int16_t samples[kCodecBlockSamples];
    for (uint32_t i = 0; i < kCodecBlockSamples; ++i) {
        // A single sine of amplitude 8000 with a period of about 63 samples; this one block is
        // coded again in every iteration.
        samples[i] = static_cast<int16_t>(std::lround(8000 * std::sin(i * 0.1)));
    }
    int16_t coefficients[kCodecBlockSamples];
    uint8_t packed[kCodecMaxBlockBytes];
    for (auto _ : state) {
        codecForward(tables(), coefficients, samples);
        benchmark::DoNotOptimize(codecPack(packed, coefficients));
    }
    // Counts samples, as the decoding benchmarks do, so the items per second of both can be
    // compared.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCodecBlockSamples);
}
BENCHMARK(BM_EncodeBlock);

}  // namespace
