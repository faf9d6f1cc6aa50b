/*
 * Draws a panel of any size from nine images of one sprite set, then runs the base drawing for the
 * window's children. The frame image sizes are read first, because they decide where each repeated
 * part starts and ends. A disabled window, or a frame that cannot be locked, skips the picture but
 * not the base drawing.
 */
#include "gui/tiled_picture.h"

#include "gui/widget_pictures.h"

namespace {

// The frame images, counted from firstImage.
enum : uint32_t {
    kTopLeft = 0,
    kTopRight = 1,
    kTop = 2,
    kLeft = 3,
    kRight = 4,
    kBottomLeft = 5,
    kBottomRight = 6,
    kBottom = 7,
};

}  // namespace

void tiledPictureDraw(Window* window, ClipRect clip) {
    const TiledPicture* p = static_cast<TiledPicture*>(window);
    if ((p->flags & kWinDisabled) == 0 && displayServices.dispLockFrame()) {
        const SpriteSet* set = p->imageSet;
        Surface* screen = displayState.screen;
        ImageSize s[8];
        for (uint32_t i = 0; i < 8; ++i) {
            // A missing image counts as 0 by 0, so the runs beside it reach to where it would have
            // ended.
            s[i] = displayServices.spriteImageSize(set, p->firstImage + i).value_or(ImageSize{0, 0});
        }
        // Takes an index counted from firstImage, while row and column take the full image number.
        const auto single = [&](uint32_t n, int32_t x, int32_t y) {
            displayServices.blitSprite(screen, set, p->firstImage + n, x, y, clip);
        };
        // A repeat runs from its start and is cut at its end (exclusive) and
        // at the clip rectangle; across it, it is one image wide.
        const auto row = [&](uint32_t image, int32_t x0, int32_t y, int32_t x1) {
            displayServices.blitSpriteTiled(screen, set, image, x0, y, x1, kTileOnce, clip);
        };
        const auto column = [&](uint32_t image, int32_t x, int32_t y0, int32_t y1) {
            displayServices.blitSpriteTiled(screen, set, image, x, y0, kTileOnce, y1, clip);
        };
        const int32_t x0 = p->x0, y0 = p->y0, x1 = p->x1, y1 = p->y1;
        const uint32_t n = p->firstImage;
        single(kTopLeft, x0, y0);
        single(kTopRight, x1 - s[kTopRight].width, y0);
        // With x0 = 100, x1 = 300 and corners 16 wide, the run covers 116 up to 284.
        row(n + kTop, x0 + s[kTopLeft].width, y0, x1 - s[kTopRight].width);
        column(n + kLeft, x0, y0 + s[kTopLeft].height, y1 - s[kBottomLeft].height);
        single(kBottomLeft, x0, y1 - s[kBottomLeft].height);
        column(n + kRight, x1 - s[kRight].width, y0 + s[kTopRight].height, y1 - s[kBottomRight].height);
        single(kBottomRight, x1 - s[kBottomRight].width, y1 - s[kBottomRight].height);
        row(n + kBottom, x0 + s[kBottomLeft].width, y1 - s[kBottom].height, x1 - s[kBottomRight].width);
        // Inset by the edges' thickness, not the corners' size.
        displayServices.blitSpriteTiled(screen, set, p->middleImage, x0 + s[kLeft].width, y0 + s[kTop].height,
                                        x1 - s[kRight].width, y1 - s[kBottom].height, clip);
        displayServices.dispUnlockFrame();
    }
    winBaseDraw(window, clip);
}
