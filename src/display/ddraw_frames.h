// The DirectDraw routines behind the display slots: the mode set (the
// DirectDraw link of the set-mode chain), leaving the mode, the frame's lock
// and unlock, presenting with the pointer laid over the picture, and
// capturing the frame into a 32-bit picture.
#pragma once

#include <cstdint>

#include "display/ddraw_state.h"
#include "platform/result.h"

struct SpriteSet;

// Sets a full-screen mode on a driver of the table and ends with the next
// link of the chain. Failures 0x19 to 0x21 (see ddraw_state.h) with the number
// of set-up steps that had succeeded in error line 0, or the next link's
// failure unchanged. A driver index outside the table, or a depth other than
// 16 or 32, is refused before anything is released (0x19 or 0x1a, line "0").
// A Direct3D device entry ends with 0x1d when the DirectDraw object gives no
// Direct3D (as on this machine unless the host offers a device).
Result<> ddrawSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver);

// On deactivation: a DirectDraw driver keeps everything (the system gives the
// desktop back by itself); the activation sets the mode again.
void ddrawLeaveMode();

// Shows the frame when the surface is ScreenSurface, with the pointer laid
// over it; dropped when the busy word is taken. A plain driver's drawing
// surface keeps the picture without the pointer; a Direct3D device flips its
// chain, the pointer drawn onto the page being shown.
void ddrawPresent(Surface* surface);

// The rectangle of the frame as a new one-image "gfx" set of 32-bit pixels
// (one memory-manager block the caller owns). 16-bit channels are widened by
// shifting, so their low bits are 0. A rectangle that is empty or not inside
// the mode, or a frame that cannot be read, fails with 0x1b and "100"
// (16-bit) or "101" (32-bit) in error line 0.
Result<SpriteSet*> ddrawCapture16(int32_t x, int32_t y, int32_t width, int32_t height);
Result<SpriteSet*> ddrawCapture32(int32_t x, int32_t y, int32_t width, int32_t height);

// Makes ScreenSurface drawable: its width becomes the locked row length in
// pixels and its pixels the frame's memory. False while a texture upload
// runs, while no completed mode is set, or when the frame cannot be locked.
bool ddrawLockFrame();
void ddrawUnlockFrame();
