// What the widgets share for drawing: the sizes of the widget pictures of
// "engine\win.gfx", single pictures placed relative to a window, clip
// rectangles narrowed to a part of a window, and the click sound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "display/display_services.h"
#include "display/display_state.h"
#include "gui/gui_state.h"
#include "gui/window.h"
#include "platform/services.h"

// The full size of an image of the widget pictures; 0 by 0 for an image the
// set does not hold, so a missing picture takes no room and draws nothing.
inline ImageSize winImageSize(uint32_t image) {
    const std::optional<ImageSize> size = displayServices.spriteImageSize(guiState.winGfx, image);
    return size.value_or(ImageSize{0, 0});
}

// One image of a set at (x, y) on the screen, clipped.
inline void winBlitImage(const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    displayServices.blitSprite(displayState.screen, set, image, x, y, clip);
}

// One widget picture at (x, y) relative to the window's top-left corner.
inline void winBlitAt(const Window* window, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    winBlitImage(guiState.winGfx, image, window->x0 + x, window->y0 + y, clip);
}

// The clip rectangle narrowed to (x0, y0)-(x1, y1) relative to the window.
inline ClipRect winClipTo(const Window* window, ClipRect clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return ClipRect{std::max(clip.left, window->x0 + x0), std::max(clip.top, window->y0 + y0),
                    std::min(clip.right, window->x0 + x1), std::min(clip.bottom, window->y0 + y1)};
}

// A widget's click at the style's volume on both channels; a widget without
// a sound is silent.
inline void winPlayClick(SoundObject sound) {
    if (sound != 0) (void)soundServices.sndPlay(sound, guiStyle.clickVolume, guiStyle.clickVolume);
}
