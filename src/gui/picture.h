// Passive pictures: Picture places one image of its own sprite set in its
// rectangle (aligned, centred or stretched over it), FillPicture repeats an
// image across and down its rectangle or fills it with a colour.
#pragma once

#include <array>
#include <cstdint>

#include "gui/window.h"

struct SpriteSet;

// Picture state bits.
inline constexpr uint32_t kPictureCentreX = 0x1;
inline constexpr uint32_t kPictureRight = 0x2;
inline constexpr uint32_t kPictureCentreY = 0x4;
inline constexpr uint32_t kPictureBottom = 0x8;
inline constexpr uint32_t kPictureShadow = 0x10;
inline constexpr uint32_t kPictureNeverHit = 0x20;  // neither the picture nor anything inside it
inline constexpr uint32_t kPictureHitRect = 0x40;   // hit by its rectangle, not only its pixels
inline constexpr uint32_t kPictureStretched = 0x80;

struct PictureFields {
    std::array<int8_t, 2> shadowOffsets{};  // shadow x, y
    const SpriteSet* imageSet = nullptr;    // given by the screen
    uint32_t image = 0;
};
struct Picture : Window, PictureFields {};

void pictureDraw(Window* window, ClipRect clip);
Window* pictureHitTest(Window* window, int32_t x, int32_t y);

// A 32-bit image stretched over the rectangle at (x, y), only its part
// inside the clip rectangle drawn. Widgets of other subsystems that show a
// scaled picture draw it this way too.
void pictureDrawStretched(const SpriteSet* set, uint32_t image, int32_t x, int32_t y, int32_t width, int32_t height,
                          ClipRect clip);

inline constexpr WindowClass pictureClass{.draw = pictureDraw, .hitTest = pictureHitTest};

// FillPicture state bits.
inline constexpr uint32_t kFillRepeatX = 0x1;
inline constexpr uint32_t kFillRepeatY = 0x2;
inline constexpr uint32_t kFillShadow = 0x10;

struct FillPictureFields {
    std::array<int8_t, 2> shadowOffsets{};
    const SpriteSet* imageSet = nullptr;  // null: the rectangle is filled with `colour`
    uint32_t image = 0;
    uint32_t colour = 0;  // 0xAARRGGBB
};
struct FillPicture : Window, FillPictureFields {};

void fillPictureDraw(Window* window, ClipRect clip);
// Only the children can be hit, never the fill picture itself.
Window* fillPictureHitTest(Window* window, int32_t x, int32_t y);

inline constexpr WindowClass fillPictureClass{.draw = fillPictureDraw, .hitTest = fillPictureHitTest};
