#include "gui/picture.h"

#include <algorithm>
#include <optional>

#include "display/display_state.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"

namespace {

bool disabled(const Window* w) { return (w->flags & kWinDisabled) != 0; }

ClipRect rectOf(const Window* w) { return ClipRect{w->x0, w->y0, w->x1, w->y1}; }

// Where a picture's image goes in its rectangle: aligned or centred in the
// space its image leaves free, which is negative for an image larger than
// the window (a centred one then sticks out on both sides).
std::optional<std::pair<int32_t, int32_t>> placeImage(const Picture* p) {
    const std::optional<ImageSize> size = displayServices.spriteImageSize(p->imageSet, p->image);
    if (!size) return std::nullopt;
    const int32_t freeX = p->width - size->width, freeY = p->height - size->height;
    int32_t x = p->x0, y = p->y0;
    if ((p->state & kPictureRight) != 0) x += freeX;
    if ((p->state & kPictureCentreX) != 0) x += halfDown(freeX);
    if ((p->state & kPictureBottom) != 0) y += freeY;
    if ((p->state & kPictureCentreY) != 0) y += halfDown(freeY);
    return std::pair{x, y};
}

bool onPicturePixel(const Picture* p, int32_t x, int32_t y) {
    const auto at = placeImage(p);
    return at && displayServices.spriteHitTest(p->imageSet, p->image, at->first, at->second, x, y);
}

}  // namespace

// The stretching blit draws a whole rectangle and knows no clip rectangle.
// Where the rectangle is not wholly inside the clip (a window partly off
// the screen, or sticking out of its top-level window), the picture is
// stretched into a surface the size of the visible part, over a copy of
// what lies there, and only that part goes back to the screen.
void pictureDrawStretched(const SpriteSet* set, uint32_t image, int32_t x, int32_t y, int32_t width, int32_t height,
                          ClipRect clip) {
    Surface* screen = displayState.screen;
    if (screen == nullptr || width <= 0 || height <= 0) return;
    const int64_t right = int64_t{x} + width, bottom = int64_t{y} + height;
    const int64_t left = std::max<int64_t>({x, clip.left, 0});
    const int64_t top = std::max<int64_t>({y, clip.top, 0});
    const int64_t visibleRight = std::min<int64_t>({right, clip.right, displayState.width, screen->width});
    const int64_t visibleBottom = std::min<int64_t>({bottom, clip.bottom, displayState.height, screen->height});
    if (left >= visibleRight || top >= visibleBottom) return;
    if (left == x && top == y && visibleRight == right && visibleBottom == bottom) {
        displayServices.blitSpriteStretched(screen, set, image, x, y, width, height);
        return;
    }
    const auto vx = static_cast<int32_t>(left), vy = static_cast<int32_t>(top);
    const auto vw = static_cast<int32_t>(visibleRight - left), vh = static_cast<int32_t>(visibleBottom - top);
    const Result<Surface*> part = displayServices.dispCreateSurface(vw, vh, screen->bytesPerPixel);
    if (!part) return;  // no room for the part: the picture is left out this frame
    displayServices.blitGrabRect(screen, *part, vx, vy, vw, vh);
    displayServices.blitSpriteStretched(*part, set, image, x - vx, y - vy, width, height);
    displayServices.blitPutRect(screen, *part, vx, vy, vw, vh);
    displayServices.dispFreeSurface(*part);
}

void pictureDraw(Window* window, ClipRect clip) {
    const Picture* p = static_cast<const Picture*>(window);
    if (disabled(p) || p->imageSet == nullptr) return;
    {
        const FrameLock lock;
        const auto at = placeImage(p);
        if (lock.held && at) {
            Surface* screen = displayState.screen;
            const ClipRect inside = clipIntersect(clip, rectOf(p));
            if ((p->state & kPictureShadow) != 0) {
                displayServices.blitSpriteTinted(screen, p->imageSet, p->image, kWidgetShadowTint,
                                                 at->first + p->shadowOffsets[0], at->second + p->shadowOffsets[1],
                                                 inside);
            }
            if ((p->state & kPictureStretched) != 0) {
                pictureDrawStretched(p->imageSet, p->image, p->x0, p->y0, p->width, p->height, inside);
            } else {
                displayServices.blitSprite(screen, p->imageSet, p->image, at->first, at->second, inside);
            }
        }
    }
    winBaseDraw(window, clip);
}

Window* pictureHitTest(Window* window, int32_t x, int32_t y) {
    const Picture* p = static_cast<const Picture*>(window);
    const uint32_t state = p->state;
    if ((state & kPictureNeverHit) != 0) return nullptr;
    if ((state & kPictureHitRect) != 0) return winBaseHitTest(window, x, y);
    if ((p->flags & kWinHitOutside) == 0) {
        return onPicturePixel(p, x, y) ? winBaseHitTest(window, x, y) : nullptr;
    }
    // Children sticking out of it are found anywhere; the picture itself
    // only on its pixels.
    Window* hit = winBaseHitTest(window, x, y);
    if (hit != window) return hit;
    return onPicturePixel(p, x, y) ? window : nullptr;
}

void fillPictureDraw(Window* window, ClipRect clip) {
    const FillPicture* f = static_cast<const FillPicture*>(window);
    {
        const FrameLock lock;
        Surface* screen = displayState.screen;
        if (lock.held && f->imageSet == nullptr) {
            displayServices.blitFillRect(screen, f->colour, f->x0, f->y0, f->x1, f->y1, clip);
        } else if (lock.held) {
            const std::optional<ImageSize> size = displayServices.spriteImageSize(f->imageSet, f->image);
            const ClipRect inside{clip.left, clip.top, std::min(clip.right, f->x1), std::min(clip.bottom, f->y1)};
            if (size && size->width > 0 && size->height > 0) {
                const int64_t w = size->width, h = size->height;
                const bool across = (f->state & kFillRepeatX) != 0, down = (f->state & kFillRepeatY) != 0;
                // Copies far left of or above the clip rectangle are stepped
                // over, not drawn; those whose shadow may still reach into
                // it are kept.
                auto firstCopy = [](int64_t start, int64_t step, int64_t bound) {
                    const int64_t skipped = (bound - start) / step - (128 / step + 1);
                    return skipped > 0 ? start + skipped * step : start;
                };
                const int64_t firstX = across ? firstCopy(f->x0, w, inside.left) : f->x0;
                const int64_t firstY = down ? firstCopy(f->y0, h, inside.top) : f->y0;
                for (int64_t y = firstY; y == firstY || (down && y < inside.bottom); y += h) {
                    for (int64_t x = firstX; x == firstX || (across && x < inside.right); x += w) {
                        const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
                        if ((f->state & kFillShadow) != 0) {
                            displayServices.blitSpriteTinted(screen, f->imageSet, f->image, kWidgetShadowTint,
                                                             px + f->shadowOffsets[0], py + f->shadowOffsets[1],
                                                             inside);
                        }
                        displayServices.blitSprite(screen, f->imageSet, f->image, px, py, inside);
                    }
                }
            }
        }
    }
    winBaseDraw(window, clip);
}

Window* fillPictureHitTest(Window* window, int32_t x, int32_t y) {
    Window* hit = winBaseHitTest(window, x, y);
    return hit == window ? nullptr : hit;
}
