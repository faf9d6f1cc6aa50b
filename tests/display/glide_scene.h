// A composed scene that uses every blitter family once or more: an opaque
// background, sprites of both kinds with every kind of alpha, partly off
// the screen and cut by the clip, dimmed, zoomed, stretched, through another
// palette, tinted, added at full and half strength, and translucent fills.
// It is drawn through a table of routines, so the same scene can go through
// the 3dfx blitters and through the 16-bit members.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display_services.h"
#include "support/gfx_builder.h"

struct SceneBlitters {
    void (*sprite)(Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect);
    void (*dimmed)(Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect);
    void (*zoomed)(Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, int32_t, ClipRect);
    void (*stretched)(Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, int32_t, int32_t);
    void (*withPalette)(Surface*, const SpriteSet*, uint32_t, uint32_t, int32_t, int32_t, ClipRect);
    void (*tinted)(Surface*, const SpriteSet*, uint32_t, uint32_t, int32_t, int32_t, ClipRect);
    void (*additive)(Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect);
    void (*additiveHalf)(Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect);
    void (*fill)(Surface*, uint32_t, int32_t, int32_t, int32_t, int32_t, ClipRect);
};

// The scene's set: image 0 an 8-bit image on palette 0 (palette 1 is
// another), image 1 a direct-colour image, image 2 a small opaque one to
// stretch, image 3 an 8-bit image with a stored rectangle inside its frame.
inline Bytes sceneSet() {
    std::vector<uint32_t> palette0, palette1;
    const uint32_t alphas[] = {0, 1, 64, 127, 128, 200, 254, 255};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t a = alphas[i % 8];
        palette0.push_back(a << 24 | ((i * 37) & 0xFF) << 16 | ((i * 91) & 0xFF) << 8 | ((i * 13) & 0xFF));
        palette1.push_back(alphas[(i + 3) % 8] << 24 | ((255 - i) & 0xFF) << 16 | (i & 0xFF) << 8 | 0x40);
    }
    std::vector<uint8_t> indices;
    for (uint32_t i = 0; i < 24 * 20; ++i) indices.push_back(static_cast<uint8_t>(i * 7 + i / 24));
    std::vector<uint32_t> colours;
    for (uint32_t y = 0; y < 18; ++y) {
        for (uint32_t x = 0; x < 30; ++x) {
            colours.push_back(alphas[(x + y) % 8] << 24 | (x * 8) << 16 | (y * 14) << 8 | (((x ^ y) * 9) & 0xFF));
        }
    }
    const std::vector<uint32_t> small = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000,
                                         0xFF808080, 0xFF123456, 0xFFFEDCBA, 0xFF7F7F7F};
    GfxImage framed;
    framed.width = 16;
    framed.height = 12;
    framed.palette = 0;
    framed.xOffset = 3;
    framed.yOffset = 2;
    framed.storedWidth = 9;
    framed.storedRows = 7;
    for (uint32_t i = 0; i < 9 * 7; ++i) framed.indices.push_back(static_cast<uint8_t>(i * 11));
    return GfxBuilder()
        .palette(palette0)
        .palette(palette1)
        .image8(0, 24, 20, indices)
        .image32(30, 18, colours)
        .image32(3, 3, small)
        .image(framed)
        .build();
}

// Draws the scene into a surface of at least 200 by 120 pixels.
inline void drawScene(Surface* s, const SpriteSet* set, const SceneBlitters& b) {
    const ClipRect screen{0, 0, 200, 120};
    const ClipRect cut{10, 8, 150, 100};
    b.fill(s, 0xFF3060A0, 0, 0, 200, 120, screen);
    b.fill(s, 0x80FFFFFF, 20, 10, 90, 60, screen);
    b.fill(s, 0x40000000, 60, 40, 180, 110, cut);
    b.sprite(s, set, 0, -7, -5, screen);
    b.sprite(s, set, 1, 140, 100, cut);
    b.sprite(s, set, 3, 190, 115, screen);
    b.dimmed(s, set, 1, 30, 20, screen);
    b.dimmed(s, set, 0, 5, 70, cut);
    b.zoomed(s, set, 1, 3, 100, 4, cut);
    b.zoomed(s, set, 3, 2, -10, 90, screen);
    b.stretched(s, set, 2, 120, 60, 31, 17);
    b.stretched(s, set, 1, -20, 100, 64, 40);
    b.withPalette(s, set, 0, 1, 50, 50, screen);
    b.withPalette(s, set, 1, 1, 70, 5, screen);
    b.tinted(s, set, 0, 0xFFE0E0E0, 80, 70, screen);
    b.tinted(s, set, 1, 0x7F000000, 82, 72, cut);
    b.additive(s, set, 1, 150, 30, screen);
    b.additiveHalf(s, set, 0, 160, 60, cut);
    b.additiveHalf(s, set, 1, 0, 0, screen);
}
