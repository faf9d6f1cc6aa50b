// Method-0 unpacking against zlib's inflate on the same data: text-like and
// picture-like buffers, each packed by both. The counters give both speeds
// in MB/s and their ratio (above 1: method 0 is faster).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/huffman.h"
#include "../support/decode_check.h"

namespace {

enum Kind { kText, kPicture };
constexpr const char* kKindNames[] = {"text", "picture"};

// 1 MiB of either: words of a small vocabulary with spaces and line breaks
// (a string table, a level's texts), or an 8-bit picture of gradients,
// flat areas and noise (a sprite sheet, a texture).
std::vector<uint8_t> sample(Kind kind) {
    std::mt19937 random(7);
    std::vector<uint8_t> data;
    data.reserve(1 << 20);
    if (kind == kText) {
        std::vector<std::string> words;
        for (int i = 0; i < 400; ++i) {
            std::string word;
            const int length = 2 + static_cast<int>(random() % 9);
            for (int j = 0; j < length; ++j) word += static_cast<char>('a' + (random() % 26) * (random() % 26) / 25);
            words.push_back(word);
        }
        while (data.size() < (1u << 20)) {
            // Frequent words far more often than rare ones.
            const std::string& word = words[(random() % 400) * (random() % 400) / 400];
            data.insert(data.end(), word.begin(), word.end());
            data.push_back((random() % 12) == 0 ? '\n' : ' ');
        }
        data.resize(1u << 20);
    } else {
        constexpr int kWidth = 1024;
        data.resize(1u << 20);
        for (int y = 0; y < kWidth; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint8_t v;
                if ((x / 128 + y / 128) % 3 == 0) {
                    v = static_cast<uint8_t>(16 + (x / 64) % 8);  // flat areas
                } else {
                    v = static_cast<uint8_t>(((x + y) / 16) % 64 + (random() % 4));  // gradient with noise
                }
                data[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = v;
            }
        }
    }
    return data;
}

void BM_Method0AgainstInflate(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    state.SetLabel(kKindNames[kind]);
    const std::vector<uint8_t> data = sample(kind);

    std::vector<uint8_t> method0(data.size() * 3 + 512);
    const uint32_t method0Size = packEncodeHuffman(data.data(), static_cast<uint32_t>(data.size()), method0.data(),
                                                   static_cast<uint32_t>(method0.size()))
                                     .value();
    uLongf zlibSize = compressBound(data.size());
    std::vector<uint8_t> deflated(zlibSize);
    if (compress2(deflated.data(), &zlibSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
        state.SkipWithError("deflate failed");
        return;
    }

    // Each decoder into a buffer of its own, so each result is checked.
    std::vector<uint8_t> ours(data.size());
    std::vector<uint8_t> theirs(data.size());
    using Clock = std::chrono::steady_clock;
    Clock::duration oursSpent{};
    Clock::duration theirsSpent{};
    bool decoded = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool done = packDecodeHuffman(method0.data(), method0Size, ours.data(), static_cast<uint32_t>(ours.size()))
                              .has_value();
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        uLongf outSize = theirs.size();
        const int inflated = uncompress(theirs.data(), &outSize, deflated.data(), zlibSize);
        benchmark::DoNotOptimize(inflated);
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        oursSpent += middle - start;
        theirsSpent += end - middle;
        decoded = decoded && done && inflated == Z_OK && outSize == theirs.size();
    }
    if (!decoded) return state.SkipWithError("a decoder reported a failure");
    if (const char* wrong = decodeMismatch(data, ours, theirs)) return state.SkipWithError(wrong);
    const double megabytes = static_cast<double>(state.iterations()) * static_cast<double>(data.size()) / 1e6;
    const double oursSeconds = std::chrono::duration<double>(oursSpent).count();
    const double theirSeconds = std::chrono::duration<double>(theirsSpent).count();
    state.counters["method0_MBps"] = megabytes / oursSeconds;
    state.counters["inflate_MBps"] = megabytes / theirSeconds;
    state.counters["ratio"] = theirSeconds / oursSeconds;
    state.counters["method0_packed"] = static_cast<double>(method0Size) / static_cast<double>(data.size());
    state.counters["zlib_packed"] = static_cast<double>(zlibSize) / static_cast<double>(data.size());
}
BENCHMARK(BM_Method0AgainstInflate)->ArgName("kind")->Arg(kText)->Arg(kPicture)->Unit(benchmark::kMillisecond);

}  // namespace
