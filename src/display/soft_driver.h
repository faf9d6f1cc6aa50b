// The software driver: the routines of the display table that depend on no
// device. They are the table's defaults, and dispSetModeSoft is the last
// link of every set-mode chain.
#pragma once

#include <cstdint>

#include "display/display_services.h"

// The back end in front of it has already written the mode's size and pixel
// format into DisplayState. Makes the colour table on first use, rebuilds it
// through dispSetColourLevels with the stored levels, derives the blend
// constants, and puts the software blitters of the pixel size (bits per
// pixel 16 or fewer: 2 bytes) into the drawing slots that hold no back end's
// own blitter. Fails only with the memory manager's error, before changing
// any slot.
Result<> dispSetModeSoft(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver);

// Nothing to leave, lock or unlock without a device.
void dispLeaveModeSoft();
bool dispLockFrameSoft();
void dispUnlockFrameSoft();

// One memory-manager block: the record, then width × height × bytesPerPixel
// pixel bytes, all zero. A negative side, a depth other than 2 or 4, or a
// size beyond 32 bits is a request the memory manager refuses with its own
// error.
Result<Surface*> dispCreateSurface(int32_t width, int32_t height, int32_t bytesPerPixel);
// Null is ignored.
void dispFreeSurface(Surface* surface);

// Where the pixels start behind the record; keeps them 32-byte aligned.
inline constexpr uint32_t kSurfaceRecordBytes = 32;
static_assert(sizeof(Surface) <= kSurfaceRecordBytes);
