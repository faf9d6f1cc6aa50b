#include "session/radar_window.h"

#include <algorithm>
#include <cstring>

#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/sine_table.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"

namespace {

// 2^32 / 2305 and 2^32 / 1999: world units to cells in 0.32 fixed point.
constexpr uint64_t kPerColumn = (uint64_t{1} << 32) / 2305;
constexpr uint64_t kPerRow = (uint64_t{1} << 32) / 1999;
constexpr int64_t kRowShift = 1152;

int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Lattice offsets (4096 per cell) of a world offset.
LatticePoint latticeOffset(int64_t wx, int64_t wy) {
    const int64_t row = (-wy * 4096 * static_cast<int64_t>(kPerRow)) >> 32;
    // x = 2305 column + 1152 row: the row's shift comes off first.
    const int64_t column = ((wx * 4096 - kRowShift * row) * static_cast<int64_t>(kPerColumn)) >> 32;
    return {wrap32(column), wrap32(row)};
}

struct Texels {
    const uint8_t* pixels;
    SpriteImage image;
    // Texel at (column, row) of the full frame, 0 (black) outside what is stored.
    uint32_t at(int64_t column, int64_t row) const {
        const int64_t x = column - image.xOffset, y = row - image.yOffset;
        if (x < 0 || y < 0 || x >= image.storedWidth || y >= image.storedRows) return 0;
        uint32_t texel;
        std::memcpy(&texel, pixels + (y * image.storedWidth + x) * 4, 4);
        return texel;
    }
};

uint32_t lerpChannel(uint32_t a, uint32_t b, uint32_t weight, uint32_t shift) {
    const uint32_t ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
    return ((ca * (256 - weight) + cb * weight) >> 8) << shift;
}

uint32_t lerp(uint32_t a, uint32_t b, uint32_t weight) {
    return lerpChannel(a, b, weight, 0) | lerpChannel(a, b, weight, 8) | lerpChannel(a, b, weight, 16);
}

uint32_t pack16(uint32_t colour) {
    const DisplayState& d = displayState;
    const auto channel = [](uint32_t value, uint32_t bits, uint32_t shift) -> uint32_t {
        if (bits == 0) return 0;
        return bits >= 8 ? value << (shift + bits - 8) : (value >> (8 - bits)) << shift;
    };
    return channel((colour >> 16) & 0xff, d.redBits, d.redShift) | channel((colour >> 8) & 0xff, d.greenBits, d.greenShift) |
           channel(colour & 0xff, d.blueBits, d.blueShift);
}

}  // namespace

LatticePoint radarPointAt(const RadarWindow* r, int32_t x, int32_t y) {
    const int64_t dx = int64_t{x} - (r->x0 + halfDown(r->width));
    const int64_t dy = int64_t{r->y0 + halfDown(r->height)} - y;  // up the screen
    const int64_t c = angCos(r->angle), s = angSin(r->angle);
    const int64_t wx = (r->zoom * (dx * c - dy * s)) >> 28;
    const int64_t wy = (r->zoom * (dx * s + dy * c)) >> 28;
    const LatticePoint off = latticeOffset(wx, wy);
    return {wrap32(int64_t{r->centreX} + off.column), wrap32(int64_t{r->centreY} + off.row)};
}

void radarWindowDraw(Window* window, ClipRect clip) {
    RadarWindow* r = static_cast<RadarWindow*>(window);
    const SpriteSet* set = r->image;
    if (spriteHasMagic(set) && set->imageCount > 0) {
        const SpriteImage image = spriteImage(set, 0);
        const FrameLock lock;
        Surface* screen = displayState.screen;
        if (lock.held && image.palette == kDirectColourImage && screen != nullptr) {
            const Texels texels{spritePixels(set, image), image};
            ClipRect part = clipIntersect(clip, ClipRect{r->x0, r->y0, r->x1, r->y1});
            part = clipIntersect(part, ClipRect{0, 0, std::min(displayState.width, screen->width),
                                                std::min(displayState.height, screen->height)});
            for (int32_t y = part.top; y < part.bottom; ++y) {
                for (int32_t x = part.left; x < part.right; ++x) {
                    const LatticePoint p = radarPointAt(r, x, y);
                    const int64_t column = p.column >> 12, row = p.row >> 12;
                    const auto fx = static_cast<uint32_t>((p.column >> 4) & 0xff);
                    const auto fy = static_cast<uint32_t>((p.row >> 4) & 0xff);
                    const uint32_t top = lerp(texels.at(column, row), texels.at(column + 1, row), fx);
                    const uint32_t bottom = lerp(texels.at(column, row + 1), texels.at(column + 1, row + 1), fx);
                    const uint32_t colour = lerp(top, bottom, fy);
                    const size_t at = size_t(y) * size_t(screen->width) + size_t(x);
                    if (screen->bytesPerPixel == 2) {
                        static_cast<uint16_t*>(screen->pixels)[at] = static_cast<uint16_t>(pack16(colour));
                    } else {
                        static_cast<uint32_t*>(screen->pixels)[at] = colour;
                    }
                }
            }
        }
    }
    winBaseDraw(window, clip);
}

void radarWindowPress(Window* window, int32_t x, int32_t y, int32_t) {
    RadarWindow* r = static_cast<RadarWindow*>(window);
    const LatticePoint p = radarPointAt(r, x, y);
    r->clickedX = p.column;
    r->clickedY = p.row;
    winPostEvent(r->event, window);
}
