// A nine-part picture over the window's rectangle: four corners, four edges
// repeated between them and a repeated middle, under the window's children.
// The game's pop-up panels of shaped buttons are drawn with it.
#pragma once

#include <cstdint>

#include "gui/window.h"

struct SpriteSet;

struct TiledPictureFields {
    const SpriteSet* imageSet = nullptr;  // filled in by the owning screen
    // The first of the eight frame images n: n top-left corner, n+1
    // top-right corner, n+2 top edge, n+3 left edge, n+4 right edge, n+5
    // bottom-left corner, n+6 bottom-right corner, n+7 bottom edge.
    uint32_t firstImage = 0;
    uint32_t middleImage = 0;
};

struct TiledPicture : Window, TiledPictureFields {};

void tiledPictureDraw(Window* picture, ClipRect clip);

inline constexpr WindowClass tiledPictureClass{.draw = tiledPictureDraw};
