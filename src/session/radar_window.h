// RadarWindow: a turned and zoomed view of a picture laid over the map's
// lattice (the minimap), and the lattice point under a press.
//
// A screen pixel at (dx, dy) from the window's centre shows the lattice
// point centre + M (dx, dy): M turns by the angle, scales by the zoom (world
// units per pixel) and turns world offsets into lattice offsets. At angle 0
// the screen's right is world +x and its top world +y; the lattice has
// columns 2305 world units apart and rows 1999, each row shifted by 1152
// (row r lies at y = -1999 r). Lattice coordinates are 4096 per cell; the
// picture's image 0 has one texel per cell, its column and row.
#pragma once

#include <cstdint>

#include "engine3d/fixed_types.h"
#include "engine3d/map_lattice.h"
#include "gui/window.h"

struct SpriteSet;

struct RadarWindowFields {
    int32_t centreX = 0;  // lattice column and row, 4096 per cell
    int32_t centreY = 0;
    int32_t zoom = 1;     // world units per screen pixel
    Angle16 angle = 0;
    const SpriteSet* image = nullptr;  // an in-memory sheet; image 0 of 32-bit texels is shown
    GuiEventCode event = kNoEvent;
    int32_t clickedX = 0;  // lattice column and row of the last press
    int32_t clickedY = 0;
};
struct RadarWindow : Window, RadarWindowFields {};


// The lattice point shown at the screen point (x, y).
LatticePoint radarPointAt(const RadarWindow* radar, int32_t x, int32_t y);

void radarWindowDraw(Window* window, ClipRect clip);
void radarWindowPress(Window* window, int32_t x, int32_t y, int32_t wheel);

inline constexpr WindowClass radarWindowClass{.draw = radarWindowDraw, .press = radarWindowPress};
