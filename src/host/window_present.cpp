/*
 * Copies or scales a frame into the window's surface and sends the server only what changed. Each
 * call compares the frame with a kept copy row by row, draws the rows that differ, joins the drawn
 * rows into rectangles and updates those. A new surface, a new frame shape or the passing of time
 * forces a full redraw. The scale of the last drawing is shared with presentedMotion, which turns
 * window motion into frame motion.
 */
#include "host/window_present.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace host {

namespace {

// Window pixels per frame pixel at the last drawing, 0 when there is none. Atomic, so motion can
// be read on a thread other than the presenting one.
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
    const uint64_t now = SDL_GetTicks64();
    // A fresh surface or a moved rectangle needs the bars painted black again; the further cases
    // of whole redraw just the frame and send the entire window.
    const bool fresh = s != surface_ || s->w != surfaceWidth_ || s->h != surfaceHeight_ || !(r == rect_);
    const bool whole = fresh || frame.width != lastWidth_ || frame.height != lastHeight_ ||
                       frame.format != lastFormat_ ||
                       now - wholeAt_ >= 250;
    // The source rows that differ from the frame shown last.
    const size_t rowBytes = static_cast<size_t>(frame.width) * (frame.format == FramePixels::xrgb8888 ? 4 : 2);
    // After a change of size or format the kept bytes no longer line up with the rows, but whole
    // is then true and they are overwritten without being compared.
    last_.resize(rowBytes * static_cast<size_t>(frame.height));
    changed_.resize(static_cast<size_t>(frame.height));
    bool any = whole;
    for (int32_t y = 0; y < frame.height; ++y) {
        // Rows are pitch bytes apart but only rowBytes are compared and kept, so padding between
        // them never counts as a change.
        const uint8_t* row = frame.pixels + static_cast<size_t>(y) * static_cast<size_t>(frame.pitch);
        uint8_t* kept = last_.data() + static_cast<size_t>(y) * rowBytes;
        const bool differs = whole || std::memcmp(row, kept, rowBytes) != 0;
        if (differs) std::memcpy(kept, row, rowBytes);
        changed_[static_cast<size_t>(y)] = differs ? 1 : 0;
        any = any || differs;
    }
    lastWidth_ = frame.width;
    lastHeight_ = frame.height;
    lastFormat_ = frame.format;
    if (!any) return true;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    if (fresh) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    uint8_t* at = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(r.y) * static_cast<size_t>(s->pitch) +
                  4 * static_cast<size_t>(r.x);
    if (r.width == frame.width && r.height == frame.height) {
        // Shown pixel for pixel: SDL's own conversion, as its blit does it.
        SDL_ConvertPixels(frame.width, frame.height, sdlFormatOf(frame.format), frame.pixels, frame.pitch,
                          SDL_PIXELFORMAT_RGB888, at, s->pitch);
        // This path converts the full frame, so every row counts as drawn, even if a single one
        // changed.
        drawn_.assign(static_cast<size_t>(r.height), 1);
    } else {
        drawn_.resize(static_cast<size_t>(r.height));
        scaler_.scaleChanged(frame, ScaledView{at, r.width, r.height, s->pitch}, changed_.data(), drawn_.data());
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    // The runs of drawn rows, those less than 32 rows apart joined.
    areas_.clear();
    if (whole) {
        areas_.push_back(SDL_Rect{0, 0, s->w, s->h});
        wholeAt_ = now;
    } else {
        for (int32_t y = 0; y < r.height; ++y) {
            if (drawn_[static_cast<size_t>(y)] == 0) continue;
            // With r.y 0 and rows 10 and 41 drawn, the gap is 41 - 11 = 30, so the area grows to
            // height 32; row 43 instead of 41 gives 32 and starts a new area.
            if (!areas_.empty() && r.y + y - (areas_.back().y + areas_.back().h) < 32) {
                areas_.back().h = r.y + y + 1 - areas_.back().y;
            } else {
                areas_.push_back(SDL_Rect{r.x, r.y + y, r.width, 1});
            }
        }
    }
    surface_ = s;
    surfaceWidth_ = s->w;
    surfaceHeight_ = s->h;
    rect_ = r;
    motionScale.store(r.scale, std::memory_order_relaxed);
    return areas_.empty() || SDL_UpdateWindowSurfaceRects(window, areas_.data(), static_cast<int>(areas_.size())) == 0;
}

// With these cleared the next present redraws everything, even if a new surface lands at the old
// address, and motion passes unscaled until then.
void WindowPresenter::forget() {
    surface_ = nullptr;
    surfaceWidth_ = surfaceHeight_ = 0;
    rect_ = FrameRect{};
    lastWidth_ = lastHeight_ = 0;
    motionScale.store(0, std::memory_order_relaxed);
}

int32_t presentedMotion(int32_t windowMotion, float& carry) {
    const float scale = motionScale.load(std::memory_order_relaxed);
    if (!(scale > 0)) return windowMotion;
    const float moved = carry + static_cast<float>(windowMotion) / scale;
    // Truncation goes toward zero and the carry keeps its sign. At scale 2, a motion of 3 gives
    // 1.5: 1 is returned and 0.5 carried; another 3 then gives 2 and carries 0.
    const float whole = std::trunc(moved);
    carry = moved - whole;
    return static_cast<int32_t>(whole);
}

}  // namespace host
