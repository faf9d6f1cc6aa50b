// Method-0 unpacking and packing speed, in bytes of unpacked data per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/huffman.h"

namespace {

// The values serve as benchmark arguments and as indexes into kKindNames, so both lists must keep
// the same order.
enum Kind { kSkewed, kRandom, kRuns };
constexpr const char* kKindNames[] = {"skewed", "random", "runs"};

// 1 MiB of data like an archive holds: skewed bytes (a text or a type
// table), every byte value alike, or long runs (a saved-game pool).
std::vector<uint8_t> sample(Kind kind) {
    // The fixed seed gives the same bytes on every call, so packing and unpacking are measured on
    // equal data.
    std::mt19937 random(1);
    std::vector<uint8_t> data(1 << 20);
    // The loop header does not advance i; each case must do so itself, because a run fills several
    // bytes at once.
    for (size_t i = 0; i < data.size();) {
        switch (kind) {
            case kSkewed: {
                // Geometric: small values far more often than large ones.
                uint32_t v = 0;
                while (v < 60 && (random() & 3) != 0) ++v;
                // Each further step has a chance of 3 in 4, so v is 0 for about 25% of the bytes
                // and 1 for about 19%. The cap of 60 keeps the bytes between 32 and 92.
                data[i++] = static_cast<uint8_t>(' ' + v);
                break;
            }
            case kRandom:
                data[i++] = static_cast<uint8_t>(random());
                break;
            case kRuns: {
                // A run is 1 to 64 bytes long but is cut to the space left: with 10 bytes to go, a
                // draw of 40 fills 10. Without the cut the fill would run past the end of data.
                const size_t n = std::min<size_t>(1 + random() % 64, data.size() - i);
                std::fill_n(data.begin() + static_cast<ptrdiff_t>(i), n, static_cast<uint8_t>(random() % 8));
                i += n;
                break;
            }
        }
    }
    return data;
}

void BM_HuffmanDecode(benchmark::State& state) {
    const std::vector<uint8_t> data = sample(static_cast<Kind>(state.range(0)));
    state.SetLabel(kKindNames[state.range(0)]);
    // Leaves room for packed data larger than its source; for 1 MiB this is 3,146,240 bytes.
    std::vector<uint8_t> packed(data.size() * 3 + 512);
    const uint32_t packedSize = packEncodeHuffman(data.data(), static_cast<uint32_t>(data.size()), packed.data(),
                                                  static_cast<uint32_t>(packed.size()))
                                    .value();
    // The output buffer has exactly the unpacked size, and that size is what the decoder is told.
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            packDecodeHuffman(packed.data(), packedSize, out.data(), static_cast<uint32_t>(out.size())));
        benchmark::ClobberMemory();
    }
    // Speed is counted in unpacked bytes, so the kinds stay comparable although they pack to
    // different sizes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    // Packed size over unpacked size: 0.25 means a quarter of the original, and above 1 the data
    // grew.
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(data.size());
}
BENCHMARK(BM_HuffmanDecode)->ArgName("kind")->Arg(kSkewed)->Arg(kRandom)->Arg(kRuns);

void BM_HuffmanEncode(benchmark::State& state) {
    const std::vector<uint8_t> data = sample(static_cast<Kind>(state.range(0)));
    state.SetLabel(kKindNames[state.range(0)]);
    std::vector<uint8_t> packed(data.size() * 3 + 512);
    for (auto _ : state) {
        // Each pass packs the same data over the previous output, so no allocation by this loop is
        // timed.
        benchmark::DoNotOptimize(packEncodeHuffman(data.data(), static_cast<uint32_t>(data.size()), packed.data(),
                                                   static_cast<uint32_t>(packed.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_HuffmanEncode)->ArgName("kind")->Arg(kSkewed)->Arg(kRandom)->Arg(kRuns);

}  // namespace
