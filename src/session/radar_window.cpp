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

// The picture's texels: image 0 of the sheet, 0xAARRGGBB, stored from
// (xOffset, yOffset) of the full frame.
struct Texels {
    const uint8_t* pixels;
    SpriteImage image;
    // Texel at (column, row) of the full frame, 0 (black) outside what is stored.
    uint32_t at(int64_t column, int64_t row) const {
        const int64_t x = column - image.xOffset, y = row - image.yOffset;
        if (x < 0 || y < 0 || x >= image.storedWidth || y >= image.storedRows) return 0;
        return load(x, y);
    }
    uint32_t load(int64_t x, int64_t y) const {
        uint32_t texel;
        std::memcpy(&texel, pixels + (y * image.storedWidth + x) * 4, 4);
        return texel;
    }
};

// Each of the three colour channels blended by weight / 256, truncated; red
// and blue side by side in the halves of one word (no channel's sum passes
// 16 bits), green on its own. The top byte goes.
uint32_t lerp(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t redBlue = ((a & 0xff00ffu) * keep + (b & 0xff00ffu) * weight) >> 8 & 0xff00ffu;
    const uint32_t green = ((a & 0xff00u) * keep + (b & 0xff00u) * weight) >> 8 & 0xff00u;
    return redBlue | green;
}

// The screen's 2-byte format, read once a draw: each 8-bit channel cut to
// its width and moved to its place.
struct Pack16 {
    struct Channel {
        uint32_t bits, shift;
        uint32_t place(uint32_t value) const {
            if (bits == 0) return 0;
            return bits >= 8 ? value << (shift + bits - 8) : (value >> (8 - bits)) << shift;
        }
    };
    Channel red, green, blue;
    Pack16()
        : red{displayState.redBits, displayState.redShift},
          green{displayState.greenBits, displayState.greenShift},
          blue{displayState.blueBits, displayState.blueShift} {}
    uint16_t operator()(uint32_t colour) const {
        return static_cast<uint16_t>(red.place((colour >> 16) & 0xff) | green.place((colour >> 8) & 0xff) |
                                     blue.place(colour & 0xff));
    }
};

// The four texels around a lattice point, blended by its position in the cell.
uint32_t sample(const Texels& texels, LatticePoint p) {
    const int64_t column = p.column >> 12, row = p.row >> 12;
    const auto fx = static_cast<uint32_t>((p.column >> 4) & 0xff);
    const auto fy = static_cast<uint32_t>((p.row >> 4) & 0xff);
    const int64_t x = column - texels.image.xOffset, y = row - texels.image.yOffset;
    uint32_t a, b, c, d;
    if (x >= 0 && y >= 0 && x + 1 < texels.image.storedWidth && y + 1 < texels.image.storedRows) {
        const uint8_t* at = texels.pixels + (y * texels.image.storedWidth + x) * 4;
        const size_t down = size_t(texels.image.storedWidth) * 4;
        std::memcpy(&a, at, 4);
        std::memcpy(&b, at + 4, 4);
        std::memcpy(&c, at + down, 4);
        std::memcpy(&d, at + down + 4, 4);
    } else {
        a = texels.at(column, row);
        b = texels.at(column + 1, row);
        c = texels.at(column, row + 1);
        d = texels.at(column + 1, row + 1);
    }
    return lerp(lerp(a, b, fx), lerp(c, d, fx), fy);
}

// A row's screen pixels to lattice points: the turned and zoomed offset
// (zoom (dx cos - dy sin), zoom (dx sin + dy cos)) is linear in dx, so each
// pixel adds the same two steps to it; the shift to world units and the
// lattice's truncations are made per pixel, as for a single point.
struct RowWalk {
    int64_t numX, numY, stepX, stepY;
    int64_t centreX, centreY;
    LatticePoint next() {
        const LatticePoint off = latticeOffset(numX >> 28, numY >> 28);
        numX += stepX;
        numY += stepY;
        return {wrap32(centreX + off.column), wrap32(centreY + off.row)};
    }
};

RowWalk rowWalk(const RadarWindow* r, int32_t x, int32_t y) {
    const int64_t dx = int64_t{x} - (r->x0 + halfDown(r->width));
    const int64_t dy = int64_t{r->y0 + halfDown(r->height)} - y;  // up the screen
    const int64_t c = angCos(r->angle), s = angSin(r->angle);
    const int64_t zoom = r->zoom;
    return {zoom * (dx * c - dy * s), zoom * (dx * s + dy * c), zoom * c, zoom * s, r->centreX, r->centreY};
}

}  // namespace

LatticePoint radarPointAt(const RadarWindow* r, int32_t x, int32_t y) { return rowWalk(r, x, y).next(); }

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
            const Pack16 pack;
            for (int32_t y = part.top; y < part.bottom; ++y) {
                RowWalk walk = rowWalk(r, part.left, y);
                const size_t start = size_t(y) * size_t(screen->width);
                if (screen->bytesPerPixel == 2) {
                    uint16_t* row = static_cast<uint16_t*>(screen->pixels) + start;
                    for (int32_t x = part.left; x < part.right; ++x) row[x] = pack(sample(texels, walk.next()));
                } else {
                    uint32_t* row = static_cast<uint32_t*>(screen->pixels) + start;
                    for (int32_t x = part.left; x < part.right; ++x) row[x] = sample(texels, walk.next());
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
