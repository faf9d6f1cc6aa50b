#include "host/window_present.h"

#include <atomic>
#include <cmath>

namespace host {

namespace {

std::atomic<float> motionScale{0};

Uint32 sdlFormatOf(FramePixels format) {
    switch (format) {
        case FramePixels::rgb565:
            return SDL_PIXELFORMAT_RGB565;
        case FramePixels::rgb555:
            return SDL_PIXELFORMAT_RGB555;
        case FramePixels::xrgb8888:
            return SDL_PIXELFORMAT_RGB888;
    }
    return SDL_PIXELFORMAT_RGB888;
}

}  // namespace

bool windowPresenterSuits(SDL_Window* window) {
    return window != nullptr && SDL_GetWindowPixelFormat(window) == SDL_PIXELFORMAT_RGB888;
}

bool WindowPresenter::present(SDL_Window* window, const FrameView& frame) {
    if (window == nullptr || frame.width < 2 || frame.height < 2) return false;
    // The surface in memory the server reads, not a texture SDL draws
    // through a renderer of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr || s->format->format != SDL_PIXELFORMAT_RGB888 || s->w <= 0 || s->h <= 0) return false;
    const FrameRect r = frameRectInWindow(frame.width, frame.height, s->w, s->h);
    const bool whole = s != surface_ || s->w != surfaceWidth_ || s->h != surfaceHeight_ || !(r == rect_);
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    if (whole) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    uint8_t* at = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(r.y) * static_cast<size_t>(s->pitch) +
                  4 * static_cast<size_t>(r.x);
    if (r.width == frame.width && r.height == frame.height) {
        // Shown pixel for pixel: SDL's own conversion, as its blit does it.
        SDL_ConvertPixels(frame.width, frame.height, sdlFormatOf(frame.format), frame.pixels, frame.pitch,
                          SDL_PIXELFORMAT_RGB888, at, s->pitch);
    } else {
        scaler_.scale(frame, ScaledView{at, r.width, r.height, s->pitch});
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    const SDL_Rect area = whole ? SDL_Rect{0, 0, s->w, s->h} : SDL_Rect{r.x, r.y, r.width, r.height};
    surface_ = s;
    surfaceWidth_ = s->w;
    surfaceHeight_ = s->h;
    rect_ = r;
    motionScale.store(r.scale, std::memory_order_relaxed);
    return SDL_UpdateWindowSurfaceRects(window, &area, 1) == 0;
}

void WindowPresenter::forget() {
    surface_ = nullptr;
    surfaceWidth_ = surfaceHeight_ = 0;
    rect_ = FrameRect{};
    motionScale.store(0, std::memory_order_relaxed);
}

int32_t presentedMotion(int32_t windowMotion, float& carry) {
    const float scale = motionScale.load(std::memory_order_relaxed);
    if (!(scale > 0)) return windowMotion;
    const float moved = carry + static_cast<float>(windowMotion) / scale;
    const float whole = std::trunc(moved);
    carry = moved - whole;
    return static_cast<int32_t>(whole);
}

}  // namespace host
