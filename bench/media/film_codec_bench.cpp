// Decoding speed of film frames against the playing rate, and the encoder's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/film_codec.h"

namespace {

// Consecutive frames differ in every pixel: red moves by 3 and green by 1, both wrapping at 256,
// while blue stays. The pixel at 10, 4 has red 20, green 12, blue 14 in frame 0 and 23, 13, 14 in
// frame 1.
std::vector<uint32_t> picture(uint32_t width, uint32_t height, uint32_t frame) {
    std::vector<uint32_t> p(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t r = (x * 2 + frame * 3) & 0xff;
            const uint32_t g = (y * 3 + frame) & 0xff;
            const uint32_t b = (x ^ y) & 0xff;
            p[y * width + x] = 0xff000000u | r << 16 | g << 8 | b;
        }
    }
    return p;
}

// A key frame of 640 x 480: every block coded, the worst case of playing.
void BM_FilmDecodeKeyFrame(benchmark::State& state) {
    const uint32_t width = static_cast<uint32_t>(state.range(0));
    const uint32_t height = static_cast<uint32_t>(state.range(1));
    const std::vector<uint32_t> source = picture(width, height, 0);
    // The buffer is sized by filmFrameCapacity for this picture size and filled once before the
    // loop, so encoding is not part of the decoding time.
    std::vector<uint8_t> stream(filmFrameCapacity(width, height));
    (void)filmEncodeKeyFrame(source.data(), stream, width, height);
    std::vector<uint32_t> target(source.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(filmDecodeFrame(stream, target.data(), width, height));
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Counts the unpacked picture at 4 bytes a pixel, not the coded stream: a 640 x 480 frame adds
    // 1,228,800 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()) * 4);
}
BENCHMARK(BM_FilmDecodeKeyFrame)->Args({320, 240})->Args({640, 480});

void BM_FilmEncodeDeltaFrame(benchmark::State& state) {
    const uint32_t width = 320;
    const uint32_t height = 240;
    const std::vector<uint32_t> first = picture(width, height, 0);
    const std::vector<uint32_t> next = picture(width, height, 1);
    std::vector<uint8_t> stream(filmFrameCapacity(width, height));
    for (auto _ : state) {
        state.PauseTiming();
        // The encoder gets the reference through a writable pointer, so each pass takes a fresh
        // copy of the first frame. Every iteration then codes the same step from frame 0 to frame
        // 1, and the copying stays outside the timing.
        std::vector<uint32_t> reference = first;
        state.ResumeTiming();
        benchmark::DoNotOptimize(filmEncodeDeltaFrame(next.data(), reference.data(), stream, width, height));
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilmEncodeDeltaFrame);

}  // namespace
