// Speed of the main sprite blitters in megapixels per second ("pixels" is
// drawn pixels per second, "perCycle" drawn pixels per clock cycle), the
// SSE2 members against the reference ones, on
// 2-byte (5-6-5) and 4-byte screens, and memcpy of the same bytes as the
// bound that memory bandwidth sets.
//
// Arguments: bits per pixel of the screen, and 1 for the reference kernels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/blitters.h"
#include "display/display_state.h"
#include "display/soft_driver.h"
#include "display/sprite_set.h"
#include "platform/memory.h"

namespace {

constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;
constexpr int32_t kImageWidth = 256, kImageHeight = 128;
constexpr ClipRect kScreen{0, 0, kScreenWidth, kScreenHeight};

uint32_t nextRandom(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8 | s << 24;
}

// Alpha as pictures have it: mostly clear or opaque, soft edges between.
uint32_t pictureAlpha(uint32_t x, uint32_t y, uint32_t& s) {
    const uint32_t d = (x * 7 + y * 3) % 64;
    if (d < 24) return 255;
    if (d < 48) return 0;
    return nextRandom(s) & 0xFF;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A set of four images of kImageWidth × kImageHeight: 8-bit with mixed
// alpha, 8-bit opaque, direct colour with mixed alpha, and a small direct
// image to stretch. Built in the program's own layout.
std::vector<uint8_t> benchSet() {
    uint32_t s = 1;
    const uint32_t pixels8 = kImageWidth * kImageHeight;
    const uint32_t small = 128 * 96;
    const uint32_t directory = 0x200 + 0x800 * 2;
    const uint32_t data = directory + 32 * 4;
    const uint32_t total = data + 2 * pixels8 + 4 * pixels8 + 4 * small;
    std::vector<uint8_t> b(total, 0);
    std::memcpy(b.data(), "gfx", 4);
    put32(b, 0x04, total);
    put32(b, 0xB0, 4);
    put32(b, 0xB4, 2);
    put32(b, 0xB8, directory);
    for (uint32_t i = 0; i < 256; ++i) {
        // Palette 0: the alpha follows the index; palette 1: all opaque.
        const uint32_t alpha = i < 96 ? 255 : i < 192 ? 0 : (i - 192) * 4;
        put32(b, 0x200 + 8 * i, alpha << 24 | (nextRandom(s) & 0xFFFFFF));
        put32(b, 0xA00 + 8 * i, 0xFF000000 | (nextRandom(s) & 0xFFFFFF));
    }
    uint32_t at = data;
    const auto entry = [&](uint32_t n, int32_t w, int32_t h, int32_t palette) {
        const uint32_t e = directory + 32 * n;
        put32(b, e + 0, uint32_t(w));
        put32(b, e + 4, uint32_t(h));
        put32(b, e + 8, uint32_t(palette));
        put32(b, e + 12, at);
        put32(b, e + 24, uint32_t(w));
        put32(b, e + 28, uint32_t(h));
    };
    entry(0, kImageWidth, kImageHeight, 0);
    for (uint32_t y = 0; y < kImageHeight; ++y) {
        for (uint32_t x = 0; x < kImageWidth; ++x) {
            const uint32_t a = pictureAlpha(x, y, s);
            b[at++] = static_cast<uint8_t>(a == 255 ? nextRandom(s) % 96 : a == 0 ? 96 + nextRandom(s) % 96
                                                                                  : 192 + a / 4);
        }
    }
    entry(1, kImageWidth, kImageHeight, 1);
    for (uint32_t i = 0; i < pixels8; ++i) b[at++] = static_cast<uint8_t>(nextRandom(s));
    entry(2, kImageWidth, kImageHeight, -1);
    for (uint32_t y = 0; y < kImageHeight; ++y) {
        for (uint32_t x = 0; x < kImageWidth; ++x, at += 4) {
            put32(b, at, pictureAlpha(x, y, s) << 24 | (nextRandom(s) & 0xFFFFFF));
        }
    }
    entry(3, 128, 96, -1);
    for (uint32_t i = 0; i < small; ++i, at += 4) put32(b, at, nextRandom(s));
    return b;
}

struct Bench {
    std::vector<uint8_t> setBytes = benchSet();
    SpriteSet* set = reinterpret_cast<SpriteSet*>(setBytes.data());
    std::vector<uint32_t> screen = std::vector<uint32_t>(kScreenWidth * kScreenHeight, 0x00404040);
    Surface surface{kScreenWidth, kScreenHeight, 4, screen.data()};

    // The screen of the benchmark's first argument, with the members of its
    // second.
    explicit Bench(const benchmark::State& state) {
        static const bool heap = [] {
            memInit();
            return true;
        }();
        benchmark::DoNotOptimize(heap);
        const auto bits = static_cast<uint32_t>(state.range(0));
        if (bits == 16) {
            dispSetPixelFormat(0xF800, 0x07E0, 0x001F);
        } else {
            dispSetPixelFormat(0xFF0000, 0x00FF00, 0x0000FF);
        }
        (void)dispSetModeSoft(kScreenWidth, kScreenHeight, bits, 0);
        (void)spritePrepare(set);
        blitInstallMembers(bits, state.range(1) != 0 ? BlitKernels::Reference : BlitKernels::Fast);
        surface.bytesPerPixel = bits == 16 ? 2 : 4;
    }
};

// Drawn pixels per second, and per cycle of the core's clock as the
// benchmark library reads it (the nominal clock: a core that boosts above
// it shows a little more than it does per real cycle).
void report(benchmark::State& state, int64_t pixelsPerIteration) {
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(pixelsPerIteration), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["perCycle"] =
        benchmark::Counter(static_cast<double>(pixelsPerIteration) / benchmark::CPUInfo::Get().cycles_per_second,
                           benchmark::Counter::kIsIterationInvariantRate);
}

// One image drawn at four places of the screen per iteration.
template <class Draw>
void images(benchmark::State& state, Draw draw) {
    Bench b(state);
    for (auto _ : state) {
        for (int32_t n = 0; n < 4; ++n) draw(b, 17 + 150 * n, 31 + 90 * n);
        benchmark::ClobberMemory();
    }
    report(state, 4LL * kImageWidth * kImageHeight);
}

void BM_Sprite8(benchmark::State& state) {
    images(state, [](Bench& b, int32_t x, int32_t y) { displayServices.blitSprite(&b.surface, b.set, 0, x, y, kScreen); });
}
void BM_Sprite8Opaque(benchmark::State& state) {
    images(state, [](Bench& b, int32_t x, int32_t y) { displayServices.blitSprite(&b.surface, b.set, 1, x, y, kScreen); });
}
void BM_SpriteDirect(benchmark::State& state) {
    images(state, [](Bench& b, int32_t x, int32_t y) { displayServices.blitSprite(&b.surface, b.set, 2, x, y, kScreen); });
}
void BM_Dimmed8(benchmark::State& state) {
    images(state, [](Bench& b, int32_t x, int32_t y) {
        displayServices.blitSpriteDimmed(&b.surface, b.set, 0, x, y, kScreen);
    });
}
void BM_Tinted8(benchmark::State& state) {
    images(state, [](Bench& b, int32_t x, int32_t y) {
        displayServices.blitSpriteTinted(&b.surface, b.set, 0, 0xFFE0C0A0, x, y, kScreen);
    });
}
void BM_Additive8(benchmark::State& state) {
    images(state, [](Bench& b, int32_t x, int32_t y) {
        displayServices.blitSpriteAdditive(&b.surface, b.set, 0, x, y, kScreen);
    });
}
void BM_FillBlended(benchmark::State& state) {
    images(state, [](Bench& b, int32_t x, int32_t y) {
        displayServices.blitFillRect(&b.surface, 0x80204080, x, y, x + kImageWidth, y + kImageHeight, kScreen);
    });
}
void BM_FillOpaque(benchmark::State& state) {
    images(state, [](Bench& b, int32_t x, int32_t y) {
        displayServices.blitFillRect(&b.surface, 0xFF204080, x, y, x + kImageWidth, y + kImageHeight, kScreen);
    });
}

// The small direct image stretched over the whole screen.
void BM_Stretched(benchmark::State& state) {
    Bench b(state);
    for (auto _ : state) {
        displayServices.blitSpriteStretched(&b.surface, b.set, 3, 0, 0, kScreenWidth, kScreenHeight);
        benchmark::ClobberMemory();
    }
    report(state, int64_t{kScreenWidth} * kScreenHeight);
}

// The bandwidth bound: the bytes of the blits above moved by memcpy, row by
// row between two screens (argument: bytes per pixel).
void BM_Memcpy(benchmark::State& state) {
    const auto bpp = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> from(kScreenWidth * kScreenHeight * bpp, 1), to(from.size(), 0);
    const size_t pitch = kScreenWidth * bpp, row = kImageWidth * bpp;
    for (auto _ : state) {
        for (int32_t n = 0; n < 4; ++n) {
            const size_t x = 17 + 150 * n, y = 31 + 90 * n;
            for (size_t r = 0; r < kImageHeight; ++r) {
                std::memcpy(to.data() + (y + r) * pitch + x * bpp, from.data() + (y + r) * pitch + x * bpp, row);
            }
        }
        benchmark::ClobberMemory();
    }
    report(state, 4LL * kImageWidth * kImageHeight);
}

#define VELMORA_BLIT_BENCH(name) \
    BENCHMARK(name)->ArgNames({"bits", "reference"})->Args({16, 0})->Args({16, 1})->Args({32, 0})->Args({32, 1})
VELMORA_BLIT_BENCH(BM_Sprite8);
VELMORA_BLIT_BENCH(BM_Sprite8Opaque);
VELMORA_BLIT_BENCH(BM_SpriteDirect);
VELMORA_BLIT_BENCH(BM_Dimmed8);
VELMORA_BLIT_BENCH(BM_Tinted8);
VELMORA_BLIT_BENCH(BM_Additive8);
VELMORA_BLIT_BENCH(BM_FillBlended);
VELMORA_BLIT_BENCH(BM_FillOpaque);
VELMORA_BLIT_BENCH(BM_Stretched);
BENCHMARK(BM_Memcpy)->ArgName("bytes")->Arg(2)->Arg(4);

}  // namespace
