// The blitters of the display table while a 3dfx board is the current
// driver. The frame then lies in the board's linear frame buffer, locked for
// writing; a write lock gives memory that cannot be read back, so every
// pixel a blitter blends with is read through the read lock of the same back
// buffer, lfbReadDistance bytes from the pixel's write address (0 without a
// read lock). Otherwise each draws exactly as its 16-bit counterpart: the
// same arguments, clipping, per-pixel rules and row kernels (the frame
// members of blitters.h), with the screen's pixels always RGB565.
//
// A target other than ScreenSurface (compared by identity) is an ordinary
// memory Surface and goes to the 16-bit counterpart unchanged, which draws
// nothing into a Surface of 4 bytes per pixel. On the screen the blitters
// skip the counterpart's test of the bytes per pixel (a board's screen has
// 2); ScreenSurface's width is the frame buffer's stride in pixels, the row
// length and the right edge of clipping, and callers clip to the mode with
// their clip rectangles. An unlocked screen (no pixels) is not drawn into.
#pragma once

#include <cstdint>

#include "display/display_services.h"

void glideBlitSprite(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip);
void glideBlitSpriteDimmed(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                           ClipRect clip);
void glideBlitSpriteZoomed(Surface* surface, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x,
                           int32_t y, ClipRect clip);
void glideBlitSpriteStretched(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                              int32_t width, int32_t height);
void glideBlitSpriteWithPalette(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t palette,
                                int32_t x, int32_t y, ClipRect clip);
void glideBlitSpriteTinted(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x,
                           int32_t y, ClipRect clip);
void glideBlitSpriteAdditive(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                             ClipRect clip);
void glideBlitSpriteAdditiveHalf(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                                 ClipRect clip);
void glideFillRect(Surface* surface, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   ClipRect clip);
