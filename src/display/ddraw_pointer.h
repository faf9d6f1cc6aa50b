// The software pointer laid over the picture: its saved background, kept once
// for each page of a flipping chain, and the routines that draw it onto a
// DirectDraw surface and put back what was under it.
//
// Present draws the pointer onto the drawing surface before the copy to the
// screen and restores it right after; between frames the 20 Hz pointer timer
// restores and redraws it on the visible page (ddrawPointerTarget) while it
// holds displayBusy, through the routines ddrawPointerInstall registers.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "host/ddraw.h"

struct SpriteSet;

// One saved background: the pointer show count when it was drawn (negative:
// nothing was drawn, nothing is restored) and the screen position of its
// top-left corner. The Surfaces are DisplayState's pointerSave (current set)
// and pointerSaveBack (other set); pointerCompose is shared.
struct PointerOverlaySet {
    int32_t drawn = -1;
    int32_t x = 0;
    int32_t y = 0;
};

struct PointerOverlay {
    PointerOverlaySet current;
    PointerOverlaySet other;
};

extern PointerOverlay pointerOverlay;

// Both drawn markers -1: the saved backgrounds belong to surfaces that are
// gone.
void ddrawPointerForget();

// Lays the pointer (its picture and place as pointerPlacement gives them)
// over the surface, after saving what lies under it. Does nothing while the
// pointer is hidden or has no pictures.
void ddrawPointerDraw(host::DirectDrawSurface* surface);
// Puts back the background saved by the last draw, when one was drawn.
void ddrawPointerRestore(host::DirectDrawSurface* surface);

// Copies between the screen rectangle at (x, y) of the memory Surface's size
// and that Surface. A negative x or y cuts columns or rows off the start of
// the memory Surface; the part beyond the mode is cut off. A lost surface is
// restored first (nothing is copied when that fails). Surfaces of another
// pixel size than the screen's are not copied.
void ddrawReadRect(host::DirectDrawSurface* surface, int32_t x, int32_t y, Surface* memory);
void ddrawWriteRect(host::DirectDrawSurface* surface, int32_t x, int32_t y, const Surface* memory);

// The visible page the pointer timer draws on; null while no DirectDraw mode
// is set.
host::DirectDrawSurface* ddrawPointerTarget();

// Hands the pointer timer's restore and draw on the visible page to the
// pointer's pictures (the display start does this).
void ddrawPointerInstall();
