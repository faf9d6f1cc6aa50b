// The radar's picture drawn the plain way, pixel by pixel: each point turned
// and zoomed on its own, four bounds-checked texels, every channel blended
// alone, the colour packed by the display's format. The radar's tests hold
// its draw to it pixel for pixel, and its benchmark measures against it.
#pragma once

#include <cstdint>

#include "engine3d/map_lattice.h"
#include "session/radar_window.h"
#include "support/gfx_builder.h"

namespace plain {

// The lattice point the radar shows at the screen point (x, y).
LatticePoint pointAt(const RadarWindow& r, int32_t x, int32_t y);
// The blended colour (0x00RRGGBB) shown there from the picture's image.
uint32_t colourAt(const RadarWindow& r, const GfxImage& image, int32_t x, int32_t y);
// The colour in the display's 2-byte format.
uint32_t pack(uint32_t colour);

}  // namespace plain
