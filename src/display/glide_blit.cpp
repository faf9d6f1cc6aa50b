/*
 * Sends each sprite or fill call of the display either to the ordinary 16-bit blitter or to the
 * frame members that draw into a board's locked frame buffer. The target's address makes the
 * choice: anything but ScreenSurface leaves by the first line of a function, and the screen goes
 * on to the table returned by blitFrameMembers16. The functions keep no state of their own; what
 * they add to the caller's arguments is glideState.lfbReadDistance, which belongs to the locks
 * held at the moment of the call. Drawing on the screen therefore has to happen between
 * glideLockFrame and glideUnlockFrame.
 */
#include "display/glide_blit.h"

#include "display/blitters.h"
#include "display/display_state.h"
#include "display/glide_backend.h"

// The screen of a board has 2 bytes per pixel, so the 2-byte members'
// test of it always passes; they also leave an unlocked screen (no pixels)
// alone.

void glideBlitSprite(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    // The comparison is of addresses, so a copy of ScreenSurface, even one with the same pixel
    // pointer, counts as memory and is drawn without the read distance.
    if (surface != &ScreenSurface) return blitSprite16(surface, set, image, x, y, clip);
    // One distance serves the whole frame because it is added to a byte address: with the write
    // lock at 0x1000 and a distance of 0x4000, the pixel at byte offset 6 is written at 0x1006 and
    // read at 0x5006.
    blitFrameMembers16().blitSprite(glideState.lfbReadDistance, surface, set, image, x, y, clip);
}

// Same split as glideBlitSprite. The distance goes in as the first argument and the rest keep
// their order, so a change to the 16-bit signature must be made in the frame member as well.
void glideBlitSpriteDimmed(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                           ClipRect clip) {
    if (surface != &ScreenSurface) return blitSpriteDimmed16(surface, set, image, x, y, clip);
    blitFrameMembers16().blitSpriteDimmed(glideState.lfbReadDistance, surface, set, image, x, y, clip);
}

// The zoom factor is passed on untouched to both paths, so its scale and its limits are those of
// the 16-bit blitter.
void glideBlitSpriteZoomed(Surface* surface, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x,
                           int32_t y, ClipRect clip) {
    if (surface != &ScreenSurface) return blitSpriteZoomed16(surface, set, image, factor, x, y, clip);
    blitFrameMembers16().blitSpriteZoomed(glideState.lfbReadDistance, surface, set, image, factor, x, y, clip);
}

// There is no clip rectangle here, unlike in the other blitters, so a caller bounds the drawing
// only through the position and the target width and height.
void glideBlitSpriteStretched(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                              int32_t width, int32_t height) {
    if (surface != &ScreenSurface) return blitSpriteStretched16(surface, set, image, x, y, width, height);
    blitFrameMembers16().blitSpriteStretched(glideState.lfbReadDistance, surface, set, image, x, y, width, height);
}

// The palette number travels beside the image number, and neither is checked here before the frame
// member or the 16-bit blitter gets it.
void glideBlitSpriteWithPalette(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t palette,
                                int32_t x, int32_t y, ClipRect clip) {
    if (surface != &ScreenSurface) return blitSpriteWithPalette16(surface, set, image, palette, x, y, clip);
    blitFrameMembers16().blitSpriteWithPalette(glideState.lfbReadDistance, surface, set, image, palette, x, y, clip);
}

// The colour is handed on in the caller's form; no conversion to RGB565 takes place at this level
// for either target.
void glideBlitSpriteTinted(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x,
                           int32_t y, ClipRect clip) {
    if (surface != &ScreenSurface) return blitSpriteTinted16(surface, set, image, colour, x, y, clip);
    blitFrameMembers16().blitSpriteTinted(glideState.lfbReadDistance, surface, set, image, colour, x, y, clip);
}

// Additive drawing needs the pixel already in the frame, which is why the read distance must be
// that of the current lock and is fetched from glideState at each call instead of being kept.
void glideBlitSpriteAdditive(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                             ClipRect clip) {
    if (surface != &ScreenSurface) return blitSpriteAdditive16(surface, set, image, x, y, clip);
    blitFrameMembers16().blitSpriteAdditive(glideState.lfbReadDistance, surface, set, image, x, y, clip);
}

// A separate entry rather than a flag on the additive one, so it pairs with its own 16-bit blitter
// and its own frame member.
void glideBlitSpriteAdditiveHalf(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                                 ClipRect clip) {
    if (surface != &ScreenSurface) return blitSpriteAdditiveHalf16(surface, set, image, x, y, clip);
    blitFrameMembers16().blitSpriteAdditiveHalf(glideState.lfbReadDistance, surface, set, image, x, y, clip);
}

// The rectangle is given by its edges, not by a width and height, and is cut by the clip rectangle
// further down; both paths receive the edges unaltered.
void glideFillRect(Surface* surface, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   ClipRect clip) {
    if (surface != &ScreenSurface) return blitFillRect16(surface, colour, left, top, right, bottom, clip);
    blitFrameMembers16().blitFillRect(glideState.lfbReadDistance, surface, colour, left, top, right, bottom, clip);
}
