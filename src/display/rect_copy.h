// Rectangle copies between two surfaces of one depth: the saved background
// under the pointer, dialog backgrounds. They never fail: a depth mismatch,
// or a holding surface smaller than the rectangle, copies nothing.
#pragma once

#include <cstdint>

#include "display/display_services.h"

// The rectangle (x, y, width, height) of the source goes to the
// destination's top-left corner, clipped to the source.
void blitGrabRect(const Surface* source, Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height);

// The source's top-left width × height block goes to (x, y) of the
// destination, clipped to the destination.
void blitPutRect(Surface* destination, const Surface* source, int32_t x, int32_t y, int32_t width, int32_t height);
