/*
 * Copies a rectangle of pixels out of a surface or back into one. blitGrabRect and blitPutRect
 * mirror each other: both refuse unequal depths and a holding surface smaller than the whole
 * rectangle, clip against the other surface, and hand the resulting Span to copyRows, which moves
 * the bytes. Since the unclipped rectangle fits the holding surface, the clipped part needs no
 * second check there.
 */
#include "display/rect_copy.h"

#include <cstring>

namespace {

// The clipped rectangle, formed in 64 bits so that no sum of outside
// coordinates can wrap.
struct Span {
    int64_t fromX, fromY, toX, toY, width, height;
};

void copyRows(const Surface& from, Surface& to, const Span& s) {
    const int64_t bpp = from.bytesPerPixel;
    const int64_t rowBytes = s.width * bpp;
    // A rectangle wholly outside the surface arrives here with a width or height of zero or less,
    // so this test is what ends such a copy.
    if (s.height <= 0 || rowBytes <= 0 || from.pixels == nullptr || to.pixels == nullptr) return;
    const auto* src = static_cast<const unsigned char*>(from.pixels);
    auto* dst = static_cast<unsigned char*>(to.pixels);
    const int64_t fromPitch = int64_t{from.width} * bpp;
    const int64_t toPitch = int64_t{to.width} * bpp;
    for (int64_t row = 0; row < s.height; ++row) {
        // Rows of one surface may overlap when a surface is copied onto itself.
        std::memmove(dst + (s.toY + row) * toPitch + s.toX * bpp, src + (s.fromY + row) * fromPitch + s.fromX * bpp,
                     static_cast<size_t>(rowBytes));
    }
}

}  // namespace

void blitGrabRect(const Surface* source, Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (source == nullptr || destination == nullptr) return;
    if (source->bytesPerPixel != destination->bytesPerPixel || destination->width < width ||
        destination->height < height)
        return;
    Span s{x, y, 0, 0, width, height};
    if (s.fromY < 0) {
        // Rows cut off above the source leave a gap of the same height in the destination: y = -3
        // with height 10 gives fromY 0, toY 3 and height 7.
        s.toY = -s.fromY;
        s.height += s.fromY;
        s.fromY = 0;
    }
    if (s.fromX < 0) {
        s.toX = -s.fromX;
        s.width += s.fromX;
        s.fromX = 0;
    }
    if (s.fromX + s.width > source->width) s.width = source->width - s.fromX;
    if (s.fromY + s.height > source->height) s.height = source->height - s.fromY;
    copyRows(*source, *destination, s);
}

void blitPutRect(Surface* destination, const Surface* source, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (source == nullptr || destination == nullptr) return;
    if (source->bytesPerPixel != destination->bytesPerPixel || source->width < width || source->height < height)
        return;
    Span s{0, 0, x, y, width, height};
    if (s.toY < 0) {
        s.fromY = -s.toY;
        s.height += s.toY;
        s.toY = 0;
    }
    if (s.toX < 0) {
        s.fromX = -s.toX;
        s.width += s.toX;
        s.toX = 0;
    }
    if (s.toX + s.width > destination->width) s.width = destination->width - s.toX;
    if (s.toY + s.height > destination->height) s.height = destination->height - s.toY;
    copyRows(*source, *destination, s);
}
