// Speed of a drawing pass over a whole 640 × 480 frame on a 3dfx board,
// whose blitters read every blended pixel through the frame buffer's read
// lock, against the same pass into a 16-bit Surface in memory. "pixels" is
// drawn pixels per second.
//
// Argument: 0 the memory Surface, 1 the board's locked frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/blitters.h"
#include "display/display_state.h"
#include "display/glide_backend.h"
#include "display/glide_blit.h"
#include "display/soft_driver.h"
#include "display/sprite_set.h"
#include "host/glide.h"
#include "platform/memory.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kTileWidth = 128, kTileHeight = 96;
constexpr ClipRect kScreen{0, 0, kWidth, kHeight};

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// One direct-colour tile with alpha as pictures have it: opaque, clear and
// soft edges in bands.
std::vector<uint8_t> tileSet() {
    const uint32_t data = 0x220;
    const uint32_t total = data + 4 * kTileWidth * kTileHeight;
    std::vector<uint8_t> b(total, 0);
    std::memcpy(b.data(), "gfx", 4);
    put32(b, 0x04, total);
    put32(b, 0xB0, 1);
    put32(b, 0xB8, 0x200);
    const uint32_t entry[8] = {kTileWidth, kTileHeight, 0xFFFFFFFFu, data, 0, 0, kTileWidth, kTileHeight};
    std::memcpy(b.data() + 0x200, entry, sizeof entry);
    uint32_t s = 1;
    for (uint32_t i = 0; i < kTileWidth * kTileHeight; ++i) {
        s = s * 1664525u + 1013904223u;
        const uint32_t band = (i % kTileWidth + i / kTileWidth) % 64;
        const uint32_t alpha = band < 24 ? 255 : band < 48 ? 0 : s >> 24;
        put32(b, data + 4 * i, alpha << 24 | (s & 0xFFFFFF));
    }
    return b;
}

struct Pass {
    std::vector<uint8_t> set = tileSet();
    Surface* memory = nullptr;
    host::GrContext context = 0;

    Pass() {
        memInit();
        dispSetPixelFormat(0xf800, 0x07e0, 0x001f);
        (void)dispSetModeSoft(kWidth, kHeight, 16, 0);
        (void)spritePrepare(reinterpret_cast<SpriteSet*>(set.data()));
        memory = *dispCreateSurface(kWidth, kHeight, 2);
    }
    ~Pass() {
        unlockBoard();
        dispFreeSurface(memory);
        displayState = DisplayState{};  // its colour table lived in this heap
        memShutdown();
    }

    // The board's back buffer locked for writing and reading, as a drawing
    // pass has it.
    bool lockBoard() {
        host::grGlideInit();
        context = host::grSstWinOpen(0, host::GR_RESOLUTION_640x480, host::GR_REFRESH_60Hz,
                                     host::GR_COLORFORMAT_ARGB, host::GR_ORIGIN_UPPER_LEFT, 2, 1);
        host::GrLfbInfo write{host::kGrLfbInfoSize, nullptr, 0, 0, 0}, read = write;
        if (context == 0 ||
            !host::grLfbLock(host::GR_LFB_WRITE_ONLY, host::GR_BUFFER_BACKBUFFER, host::GR_LFBWRITEMODE_565,
                             host::GR_ORIGIN_UPPER_LEFT, false, &write) ||
            !host::grLfbLock(host::GR_LFB_READ_ONLY, host::GR_BUFFER_BACKBUFFER, host::GR_LFBWRITEMODE_565,
                             host::GR_ORIGIN_UPPER_LEFT, false, &read)) {
            return false;
        }
        ScreenSurface = {static_cast<int32_t>(write.strideInBytes / 2), kHeight, 2, write.lfbPtr};
        glideState.lfbReadDistance = static_cast<std::ptrdiff_t>(reinterpret_cast<uintptr_t>(read.lfbPtr) -
                                                                 reinterpret_cast<uintptr_t>(write.lfbPtr));
        return true;
    }
    void unlockBoard() {
        if (context == 0) return;
        host::grSstWinClose(context);
        host::grGlideShutdown();
        ScreenSurface = Surface{};
        glideState = GlideState{};
        context = 0;
    }

    // Tiles over the whole frame, then a translucent veil over all of it.
    template <class Sprite, class Fill>
    void draw(Surface* target, Sprite sprite, Fill fill) const {
        const auto* tiles = reinterpret_cast<const SpriteSet*>(set.data());
        for (int32_t y = 0; y < kHeight; y += kTileHeight) {
            for (int32_t x = 0; x < kWidth; x += kTileWidth) sprite(target, tiles, 0, x, y, kScreen);
        }
        fill(target, 0x80204060, 0, 0, kWidth, kHeight, kScreen);
    }
};

void BM_FramePass(benchmark::State& state) {
    Pass pass;
    const bool board = state.range(0) == 1;
    if (board && !pass.lockBoard()) {
        state.SkipWithError("the emulated board did not open");
        return;
    }
    for (auto _ : state) {
        if (board) {
            pass.draw(&ScreenSurface, glideBlitSprite, glideFillRect);
        } else {
            pass.draw(pass.memory, blitSprite16, blitFillRect16);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight * 2);
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramePass)->Arg(0)->Arg(1);

}  // namespace
