// Inside the host only: a frame shown in an SDL window through the window's
// own surface (in memory shared with the display server where it offers
// that), scaled there with its aspect kept and black beside it, the same
// pixels SDL's software renderer draws. Only the frame's rectangle goes to
// the server each time; the bars go when the window's size changes.
#pragma once

#include <SDL.h>

#include <vector>

#include "host/frame_scaler.h"

namespace host {

class WindowPresenter {
public:
    // False when the window's surface can not be had or is not x8r8g8b8
    // (the caller then draws another way); call it again after a false and
    // it tries again.
    bool present(SDL_Window* window, const FrameView& frame);
    // The window that was drawn last went.
    void forget();

private:
    FrameScaler scaler_;
    SDL_Surface* surface_ = nullptr;
    int32_t surfaceWidth_ = 0, surfaceHeight_ = 0;
    FrameRect rect_;
    // The frame shown last, row by row, to tell the rows that changed.
    std::vector<uint8_t> last_;
    int32_t lastWidth_ = 0, lastHeight_ = 0;
    FramePixels lastFormat_ = FramePixels::rgb565;
    std::vector<uint8_t> changed_, drawn_;
    std::vector<SDL_Rect> areas_;
    uint64_t wholeAt_ = 0;  // SDL's milliseconds when the whole window went last
};

// Whether a window's pixels suit the presenter: asked before its surface is
// first made, so that a window that does not is left to a renderer.
bool windowPresenterSuits(SDL_Window* window);

// The pointer's relative motion in frame pixels, as SDL's renderer turns it
// with its logical size: the window's motion over the scale of the frame
// presented last, the fraction carried to the next motion. Unchanged while
// nothing was presented this way.
int32_t presentedMotion(int32_t windowMotion, float& carry);

}  // namespace host
