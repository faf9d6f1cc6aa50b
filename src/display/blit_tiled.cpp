// The tiled blits: one routine each for every mode, repeating the single
// operation through its slot so that they follow the mode's members.
#include <algorithm>
#include <optional>

#include "display/blitters.h"

namespace {

// The smallest start + k × size (k ≥ 0) whose tile ends right of `bound`;
// found by division, so far-away starts cost nothing.
int64_t firstTile(int64_t start, int64_t size, int64_t bound) {
    if (start + size > bound) return start;
    return start + ((bound - start - size) / size + 1) * size;
}

template <auto Single>
void tiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY, int32_t endX,
           int32_t endY, ClipRect clip) {
    const auto& single = displayServices.*Single;
    // Before the first mode set the single operation is not there yet.
    if (surface == nullptr || single.empty()) return;
    const std::optional<ImageSize> size = displayServices.spriteImageSize(set, image);
    if (!size || size->width <= 0 || size->height <= 0) return;
    const int64_t w = size->width, h = size->height;
    int64_t lastX = endX == kTileOnce ? startX + w : endX;
    int64_t lastY = endY == kTileOnce ? startY + h : endY;
    const int64_t x0 = firstTile(startX, w, std::max<int64_t>(0, clip.left));
    const int64_t y0 = firstTile(startY, h, std::max<int64_t>(0, clip.top));
    lastX = std::min<int64_t>({lastX, clip.right, surface->width});
    lastY = std::min<int64_t>({lastY, clip.bottom, surface->height});
    if (x0 >= lastX || y0 >= lastY) return;
    // Both ends now lie between a tile start and the surface's size.
    const ClipRect inner{clip.left, clip.top, static_cast<int32_t>(lastX), static_cast<int32_t>(lastY)};
    for (int64_t y = y0; y < lastY; y += h) {
        for (int64_t x = x0; x < lastX; x += w) {
            single(surface, set, image, static_cast<int32_t>(x), static_cast<int32_t>(y), inner);
        }
    }
}

}  // namespace

void blitSpriteTiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
                     int32_t endX, int32_t endY, ClipRect clip) {
    tiled<&DisplayServices::blitSprite>(surface, set, image, startX, startY, endX, endY, clip);
}

void blitSpriteDimmedTiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
                           int32_t endX, int32_t endY, ClipRect clip) {
    tiled<&DisplayServices::blitSpriteDimmed>(surface, set, image, startX, startY, endX, endY, clip);
}

void blitSpriteAdditiveTiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
                             int32_t endX, int32_t endY, ClipRect clip) {
    tiled<&DisplayServices::blitSpriteAdditive>(surface, set, image, startX, startY, endX, endY, clip);
}

void blitSpriteAdditiveHalfTiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX,
                                 int32_t startY, int32_t endX, int32_t endY, ClipRect clip) {
    tiled<&DisplayServices::blitSpriteAdditiveHalf>(surface, set, image, startX, startY, endX, endY, clip);
}
