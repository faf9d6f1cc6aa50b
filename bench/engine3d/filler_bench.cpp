// Fill rate of the triangle fillers: a 640 x 480 target covered by a mesh of
// 40-pixel triangles (16-pixel ones for the small group), drawn by every member (target, texturing, shading,
// blend) with the SSE2 kernel, with the scalar reference and (where the
// processor has it) with the AVX2 build. per_pixel and
// per_byte are the time per pixel drawn and per byte written (Ratio/…: the
// two timed in turn in one loop, and their ratio); the memset runs of the
// same bytes per frame are the limit no filler can pass, and those of the
// frame and its depth buffer together the bytes an opaque member writes.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/colour_table.h"
#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/fillers.h"
#include "engine3d/rasteriser.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// A sprite set holding one 256 x 256 texture, direct colour or through a
// palette, laid out as the set's format has it.
struct BenchTexture {
    std::vector<uint64_t> storage;  // 8-byte aligned, as the memory manager gives
    TextureDescriptor descriptor{};

    explicit BenchTexture(bool paletted) {
        const uint32_t palettes = paletted ? 1 : 0;
        const uint32_t directory = kSetHeaderBytes + palettes * kPaletteBytes;
        const uint32_t pixelsAt = directory + kSpriteImageBytes;
        const uint32_t total = pixelsAt + 256 * 256 * (paletted ? 1 : 4);
        storage.assign((total + 7) / 8, 0);
        auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
        auto* set = reinterpret_cast<SpriteSet*>(bytes);
        std::memcpy(set->magic, "gfx", 4);
        set->totalSize = total;
        set->imageCount = 1;
        set->paletteCount = palettes;
        set->directoryOffset = directory;
        uint32_t seed = 1;
        const auto next = [&] { return seed = seed * 1664525 + 1013904223; };
        if (paletted) {
            PaletteEntry* palette = spritePalette(set, 0);
            for (uint32_t i = 0; i < kPaletteEntries; ++i) palette[i] = {next() | 0x80000000, 0};
        }
        const SpriteImage image{256, 256, paletted ? 0 : kDirectColourImage, pixelsAt, 0, 0, 256, 256};
        std::memcpy(bytes + directory, &image, sizeof image);
        for (uint32_t i = 0; i < 256 * 256; ++i) {
            if (paletted) {
                bytes[pixelsAt + i] = static_cast<uint8_t>(next() >> 24);
            } else {
                const uint32_t texel = next() | 0x80000000;
                std::memcpy(bytes + pixelsAt + 4 * i, &texel, 4);
            }
        }
        descriptor = {nullptr, 8, 8, set, bytes + directory, 0, 1};
    }
};

// The mesh: two triangles per cell, with colours that vary over the screen
// and half-transparent alpha, set up as the drivers set them up.
std::vector<TriangleRecord> mesh(uint32_t index, const TextureDescriptor* texture, int32_t cell) {
    std::vector<TriangleRecord> triangles;
    const auto vertex = [](int32_t x, int32_t y) {
        const auto shade = static_cast<uint32_t>((x * 255 / kWidth) << 16 | (y * 255 / kHeight) << 8 | 0x40);
        return TriVertex{x << 12, y << 12, 0, 0, static_cast<uint32_t>(0x1000 + x + y), x << 10, y << 10,
                         0x80000000 | shade};
    };
    for (int32_t y = 0; y < kHeight; y += cell) {
        for (int32_t x = 0; x < kWidth; x += cell) {
            for (int half = 0; half < 2; ++half) {
                TriangleRecord t{};
                if (half == 0) {
                    t.vertex = {vertex(x, y), vertex(x + cell, y), vertex(x, y + cell)};
                } else {
                    t.vertex = {vertex(x + cell, y), vertex(x + cell, y + cell), vertex(x, y + cell)};
                }
                const bool flat = (index & 8) != 0;
                if (flat) {
                    for (TriVertex& v : t.vertex) v.colour = 0x80C08040;
                }
                t.flags = index << 12;
                t.texture = texture;
                rasterSetupTriangle(t);
                triangles.push_back(t);
            }
        }
    }
    return triangles;
}

struct Scene {
    std::vector<uint32_t> depth = std::vector<uint32_t>(size_t{kWidth} * kHeight, 0xFFFFFFFF);
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t{kWidth} * kHeight, 0xFF204060);
    Surface screen{};

    explicit Scene(int32_t bytesPerPixel) {
        rasterState.depthBuffer = depth.data();
        rasterState.depthPitch = kWidth * 4;
        rasterState.depthRows = kHeight;
        rasterState.depthStamp = 0;
        rasterState.imagePixels = pixels.data();
        screen = {kWidth, kHeight, bytesPerPixel, pixels.data()};
        displayState.screen = &screen;
        dispSetPixelFormat(0xF800, 0x07E0, 0x001F);
        blendConstants = blendConstantsFor(displayState);
    }
    ~Scene() {
        displayState.screen = nullptr;
        rasterState.depthBuffer = nullptr;
        rasterState.imagePixels = nullptr;
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Pixels one frame of the mesh draws: those whose depth it writes.
    int64_t covered(TriFiller opaque, std::vector<TriangleRecord>& triangles) {
        for (TriangleRecord& t : triangles) opaque(t, {0, 0, kWidth, kHeight});
        int64_t count = 0;
        for (uint32_t& d : depth) {
            if (d != 0xFFFFFFFF) ++count;
            d = 0xFFFFFFFF;
        }
        return count;
    }
};

struct Member {
    const char* target;
    int32_t bytesPerPixel;
    const FillerTable* sse2;
    const FillerTable* scalar;
    const FillerTable* avx2;
};

// The time per pixel and per byte of a frame, as inverted rates: smaller is
// faster in every field, so the minimum over repetitions of each field
// belongs to the fastest repetition (a pixel rate's minimum would be the
// slowest one's).
void perUnit(benchmark::State& state, int64_t pixelsPerFrame, int64_t bytesPerFrame) {
    const auto frames = static_cast<double>(state.iterations());
    const auto kTimePerUnit = benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_pixel"] = benchmark::Counter(frames * static_cast<double>(pixelsPerFrame), kTimePerUnit);
    state.counters["per_byte"] = benchmark::Counter(frames * static_cast<double>(bytesPerFrame), kTimePerUnit);
}

void fillRate(benchmark::State& state, Member member, uint32_t index, const FillerTable* kernels, bool paletted,
              int32_t cell) {
    Scene scene(member.bytesPerPixel);
    const BenchTexture texture(paletted);
    std::vector<TriangleRecord> triangles = mesh(index, (index & 16) != 0 ? &texture.descriptor : nullptr, cell);
    const FillerTable& table = *kernels;
    const int64_t pixels = scene.covered(table[index & 24], triangles);
    const TriFiller filler = table[index];
    for (auto _ : state) {
        for (TriangleRecord& t : triangles) filler(t, {0, 0, kWidth, kHeight});
        benchmark::DoNotOptimize(scene.pixels.data());
        benchmark::ClobberMemory();
    }
    perUnit(state, pixels, pixels * member.bytesPerPixel);
}

int64_t threadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The SSE2 member against its scalar reference in one loop, a frame of each
// in turn, so that both are timed under the same load: ratio is the
// reference's time over the SSE2 member's, bestRatio that of their fastest
// frames. Both draw the same pixels and depths, so each frame starts from
// the state the other left.
void fillRatio(benchmark::State& state, Member member, uint32_t index, bool paletted, int32_t cell) {
    Scene scene(member.bytesPerPixel);
    const BenchTexture texture(paletted);
    std::vector<TriangleRecord> triangles = mesh(index, (index & 16) != 0 ? &texture.descriptor : nullptr, cell);
    const int64_t pixels = scene.covered((*member.sse2)[index & 24], triangles);
    const TriFiller members[2] = {(*member.sse2)[index], (*member.scalar)[index]};
    const auto frame = [&](TriFiller filler) {
        const int64_t start = threadNanoseconds();
        for (TriangleRecord& t : triangles) filler(t, {0, 0, kWidth, kHeight});
        benchmark::DoNotOptimize(scene.pixels.data());
        benchmark::ClobberMemory();
        return threadNanoseconds() - start;
    };
    int64_t total[2] = {0, 0}, best[2] = {INT64_MAX, INT64_MAX};
    for (auto _ : state) {
        for (int m = 0; m < 2; ++m) {
            const int64_t spent = frame(members[m]);
            total[m] += spent;
            best[m] = std::min(best[m], spent);
        }
    }
    state.counters["ratio"] = double(total[1]) / double(std::max<int64_t>(total[0], 1));
    state.counters["bestRatio"] = double(best[1]) / double(std::max<int64_t>(best[0], 1));
    state.counters["sse2Pixels"] = benchmark::Counter(double(pixels) * 1e9 / double(std::max<int64_t>(best[0], 1)));
}

// The same bytes as a whole frame of the target (and of its depth buffer,
// withDepth), written by memset.
void frameMemset(benchmark::State& state, int32_t bytesPerPixel, bool withDepth) {
    std::vector<uint8_t> frame(size_t{kWidth} * kHeight * static_cast<uint32_t>(bytesPerPixel));
    std::vector<uint32_t> depth(withDepth ? size_t{kWidth} * kHeight : 0);
    int value = 0;
    for (auto _ : state) {
        std::memset(frame.data(), ++value, frame.size());
        if (withDepth) std::memset(depth.data(), value, depth.size() * 4);
        benchmark::DoNotOptimize(frame.data());
        benchmark::DoNotOptimize(depth.data());
        benchmark::ClobberMemory();
    }
    perUnit(state, int64_t{kWidth} * kHeight, static_cast<int64_t>(frame.size() + depth.size() * 4));
}

// With --benchmark_repetitions, the fastest repetition beside the mean and
// median: on a machine shared with others the medians move by a third from
// run to run, the fastest repetition much less. Every field is a time
// (perUnit), so the smallest of each is the fastest repetition's.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

const bool registered = [] {
    const Member members[] = {{"16", 2, &triFillers16Sse2, &triFillers16Scalar, &triFillers16Avx2},
                              {"32", 4, &triFillers32Sse2, &triFillers32Scalar, &triFillers32Avx2},
                              {"Img", 4, &triFillersImageSse2, &triFillersImageScalar, &triFillersImageAvx2}};
    struct Group {
        const char* name;
        uint32_t bits;
        bool paletted;
        int32_t cell;  // the mesh's cells: pixels a side
    };
    // The small cells' triangles and spans are about as large as the
    // terrain's in the game (over a hundred pixels, spans of eight or nine).
    const Group groups[] = {{"PlainGouraud", 0, false, 40},      {"PlainFlat", 8, false, 40},
                            {"TexGouraud", 16, false, 40},       {"TexFlat", 24, false, 40},
                            {"TexGouraudPalette", 16, true, 40}, {"TexFlatPaletteSmall", 24, true, 16}};
    struct Mode {
        const char* name;
        uint32_t bits;
    };
    // Masked is drawn by the AlphaDepth body; a picture's Additive by its Alpha.
    const Mode modes[] = {{"Opaque", 0}, {"Alpha", 1}, {"Additive", 2}, {"AlphaDepth", 6}};
    for (const Member& member : members) {
        benchmark::RegisterBenchmark((std::string("Memset/") + member.target).c_str(), frameMemset,
                                     member.bytesPerPixel, false)
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark((std::string("Memset/") + member.target + "/AndDepth").c_str(), frameMemset,
                                     member.bytesPerPixel, true)
            ->ComputeStatistics("min", fastest);
        for (const Group& group : groups) {
            for (const Mode& mode : modes) {
                if (std::string(member.target) == "Img" && mode.bits == 2) continue;
                // The ratios are those of the 40-pixel mesh.
                if (group.cell == 40) {
                    benchmark::RegisterBenchmark((std::string("Ratio/") + member.target + "/" + group.name + "/" +
                                                  mode.name).c_str(),
                                                 fillRatio, member, group.bits | mode.bits, group.paletted,
                                                 group.cell);
                }
                struct Kernels {
                    const char* name;
                    const FillerTable* table;
                };
                // The AVX2 build only where the processor has it.
                const Kernels kernels[] = {{"sse2", member.sse2},
                                           {"scalar", member.scalar},
                                           {"avx2", fillersAvx2Usable() ? member.avx2 : nullptr}};
                for (const Kernels& k : kernels) {
                    if (k.table == nullptr) continue;
                    const std::string name =
                        std::string("Fill/") + member.target + "/" + group.name + "/" + mode.name + "/" + k.name;
                    benchmark::RegisterBenchmark(name.c_str(), fillRate, member, group.bits | mode.bits, k.table,
                                                 group.paletted, group.cell)
                        ->ComputeStatistics("min", fastest);
                }
            }
        }
    }
    return true;
}();

}  // namespace
