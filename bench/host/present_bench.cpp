// Presenting a 640 x 480 frame to a larger window through the host's present
// path: the frame scaled with its aspect kept into the window's own surface
// and handed to the display server (BM_PresentScaled), against the way
// before it, SDL's renderer with a streaming texture and linear scaling
// (BM_PresentRenderer); and the scaling alone, fast and plain. The window
// is SDL's on the video driver the environment names (an X server where
// DISPLAY names one: the server's cost of taking the pixels counts). Each
// program run first checks the window's pixels against the plain way's.
//
// Arguments: the window's width and height.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "host/frame_scaler.h"
#include "host/window_present.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

std::vector<uint16_t> frameOf(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint16_t> frame(size_t(kWidth) * kHeight);
    for (auto& p : frame) p = static_cast<uint16_t>(random());
    return frame;
}

host::FrameView viewOf(const std::vector<uint16_t>& frame) {
    return host::FrameView{reinterpret_cast<const uint8_t*>(frame.data()), kWidth, kHeight, kWidth * 2,
                           host::FramePixels::rgb565};
}

struct Window {
    SDL_Window* window = nullptr;
    explicit Window(int32_t w, int32_t h) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "no video: %s\n", SDL_GetError());
            std::abort();
        }
        window = SDL_CreateWindow("present", 0, 0, w, h, SDL_WINDOW_SHOWN);
        if (window == nullptr) {
            std::fprintf(stderr, "no window: %s\n", SDL_GetError());
            std::abort();
        }
        SDL_PumpEvents();
    }
    ~Window() {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

// The window's surface after a present, against the plain way's pixels in
// the frame's rectangle and black beside it.
void check(SDL_Window* window, const host::FrameView& frame) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    const host::FrameRect r = host::frameRectInWindow(frame.width, frame.height, s->w, s->h);
    std::vector<uint8_t> want(size_t(s->pitch) * size_t(s->h), 0);
    host::scaleFramePlain(frame, host::ScaledView{want.data() + size_t(r.y) * s->pitch + 4 * size_t(r.x), r.width,
                                                  r.height, s->pitch});
    for (int32_t y = 0; y < s->h; ++y) {
        const uint8_t* got = static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch;
        if (std::memcmp(got, want.data() + size_t(y) * s->pitch, 4 * size_t(s->w)) != 0) {
            std::fprintf(stderr, "the window's row %d is not the plain way's\n", y);
            std::abort();
        }
    }
}

void BM_PresentScaled(benchmark::State& state) {
    Window w(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const std::vector<uint16_t> frames[2] = {frameOf(1), frameOf(2)};
    host::WindowPresenter presenter;
    if (!host::windowPresenterSuits(w.window) || !presenter.present(w.window, viewOf(frames[0]))) {
        state.SkipWithError("the window's surface does not take the frame");
        return;
    }
    check(w.window, viewOf(frames[0]));
    size_t n = 0;
    for (auto _ : state) {
        // A new frame every time: nothing of the last one stays.
        presenter.present(w.window, viewOf(frames[++n & 1]));
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresentScaled)->Args({1920, 1080})->Args({1024, 768})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresentRenderer(benchmark::State& state) {
    Window w(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const std::vector<uint16_t> frames[2] = {frameOf(1), frameOf(2)};
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Renderer* renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (renderer == nullptr) {
        state.SkipWithError("no renderer");
        return;
    }
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    SDL_RenderSetLogicalSize(renderer, kWidth, kHeight);
    size_t n = 0;
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_UpdateTexture(texture, nullptr, frames[++n & 1].data(), kWidth * 2);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    state.SetLabel(info.name);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresentRenderer)->Args({1920, 1080})->Args({1024, 768})->Unit(benchmark::kMillisecond)->UseRealTime();

// The scaling alone, into memory.
void BM_FrameScale(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
    const bool plain = state.range(2) != 0;
    const std::vector<uint16_t> frame = frameOf(1);
    const host::FrameRect r = host::frameRectInWindow(kWidth, kHeight, width, height);
    std::vector<uint8_t> out(size_t(r.width) * r.height * 4), want(out.size());
    const host::ScaledView view{out.data(), r.width, r.height, r.width * 4};
    host::FrameScaler scaler;
    scaler.scale(viewOf(frame), view);
    host::scaleFramePlain(viewOf(frame), host::ScaledView{want.data(), r.width, r.height, r.width * 4});
    if (out != want) {
        std::fprintf(stderr, "the scaled frame is not the plain way's\n");
        std::abort();
    }
    for (auto _ : state) {
        if (plain) {
            host::scaleFramePlain(viewOf(frame), view);
        } else {
            scaler.scale(viewOf(frame), view);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * r.width * r.height);
}
BENCHMARK(BM_FrameScale)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({1024, 768, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
