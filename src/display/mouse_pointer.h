// The mouse pointer's pictures: the pointer sprite set "engine\mouse.gfx",
// the pointer's place in every display mode, and its drawing between frames.
//
// The input side (src/platform/mouse.h) owns the shapes and the position;
// this unit joins it to the display through the mouse's pointer hooks.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "platform/mouse.h"
#include "platform/result.h"

struct SpriteSet;

struct PointerPictures {
    SpriteSet* set = nullptr;  // prepared for the screen's pixel format
    int32_t maxWidth = 0;      // of all images: the size of the pointer surfaces
    int32_t maxHeight = 0;
};
extern PointerPictures pointerPictures;

// This unit's part of the mouse start and of the pointer timer.
MousePointerHooks mousePointerHooks();
// Registers them with the mouse (call before mouseInit).
void mousePointerInstall();

// The mouse's link in the display's set-mode chain: the pointer surfaces
// follow every mode, and the pointer starts in the middle of the screen.
Result<> mouseOnSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver);

// What the back ends draw: the image of the current shape (the pressed
// animation while a button is held) with its top-left on the screen, at the
// live position, or at the published one while a drag holds it there.
struct PointerPlacement {
    const SpriteSet* set;
    uint32_t image;
    int32_t x;
    int32_t y;
};
PointerPlacement pointerPlacement();

// The display back end's pointer routines for the timer's drawing between
// frames: put back what lies under the pointer, then lay it at its new place.
struct PointerBackEnd {
    void (*restore)();
    void (*draw)();
};
void pointerSetBackEnd(const PointerBackEnd& backEnd);
