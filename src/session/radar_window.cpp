#include "session/radar_window.h"

// GCC 12's AVX-512 intrinsics fill the lanes they leave with undefined
// values, which its own uninitialised-value analysis then reports once they
// are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

namespace {

// Eight texels of the picture at once, 0 where a point lies outside what
// is stored.
__attribute__((target("avx2"))) __m256i texelsAt(const Texels& t, __m256i x, __m256i y) {
    const __m256i width = _mm256_set1_epi32(t.image.storedWidth);
    const __m256i rows = _mm256_set1_epi32(t.image.storedRows);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(x, minusOne), _mm256_cmpgt_epi32(width, x)),
        _mm256_and_si256(_mm256_cmpgt_epi32(y, minusOne), _mm256_cmpgt_epi32(rows, y)));
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(y, width), x);
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(t.pixels), index,
                                       inside, 4);
}

// lerp for eight pairs of colours.
__attribute__((target("avx2"))) __m256i lerpEight(__m256i a, __m256i b, __m256i weight) {
    const __m256i keep = _mm256_sub_epi32(_mm256_set1_epi32(256), weight);
    const __m256i redBlueMask = _mm256_set1_epi32(0xff00ff);
    const __m256i greenMask = _mm256_set1_epi32(0xff00);
    const __m256i redBlue = _mm256_and_si256(
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(a, redBlueMask), keep),
                                           _mm256_mullo_epi32(_mm256_and_si256(b, redBlueMask), weight)),
                          8),
        redBlueMask);
    const __m256i green = _mm256_and_si256(
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(a, greenMask), keep),
                                           _mm256_mullo_epi32(_mm256_and_si256(b, greenMask), weight)),
                          8),
        greenMask);
    return _mm256_or_si256(redBlue, green);
}

// A row walk's colours eight pixels at a time: the lattice arithmetic of
// latticeOffset in 64-bit lanes, the sampling of sample in 32-bit ones.
// Returns how many it made (a multiple of eight).
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"))) int32_t walkEight(RowWalk walk, const Texels& t,
                                                                             int32_t count, uint32_t* out) {
    const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    __m512i numX =
        _mm512_add_epi64(_mm512_set1_epi64(walk.numX), _mm512_mullo_epi64(lanes, _mm512_set1_epi64(walk.stepX)));
    __m512i numY =
        _mm512_add_epi64(_mm512_set1_epi64(walk.numY), _mm512_mullo_epi64(lanes, _mm512_set1_epi64(walk.stepY)));
    const __m512i advanceX = _mm512_set1_epi64(walk.stepX * 8);
    const __m512i advanceY = _mm512_set1_epi64(walk.stepY * 8);
    const __m512i perRow = _mm512_set1_epi64(-4096 * static_cast<int64_t>(kPerRow));
    const __m512i perColumn = _mm512_set1_epi64(static_cast<int64_t>(kPerColumn));
    const __m512i rowShift = _mm512_set1_epi64(kRowShift);
    const __m512i centreX = _mm512_set1_epi64(walk.centreX);
    const __m512i centreY = _mm512_set1_epi64(walk.centreY);
    const __m256i xOffset = _mm256_set1_epi32(t.image.xOffset);
    const __m256i yOffset = _mm256_set1_epi32(t.image.yOffset);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i byte = _mm256_set1_epi32(0xff);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512i wx = _mm512_srai_epi64(numX, 28);
        const __m512i wy = _mm512_srai_epi64(numY, 28);
        numX = _mm512_add_epi64(numX, advanceX);
        numY = _mm512_add_epi64(numY, advanceY);
        // row = (-wy 4096 perRow) >> 32; column = ((wx 4096 - 1152 row) perColumn) >> 32.
        const __m512i row = _mm512_srai_epi64(_mm512_mullo_epi64(wy, perRow), 32);
        const __m512i column = _mm512_srai_epi64(
            _mm512_mullo_epi64(_mm512_sub_epi64(_mm512_slli_epi64(wx, 12), _mm512_mullo_epi64(rowShift, row)),
                               perColumn),
            32);
        const __m256i pc = _mm512_cvtepi64_epi32(_mm512_add_epi64(centreX, column));
        const __m256i pr = _mm512_cvtepi64_epi32(_mm512_add_epi64(centreY, row));
        const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(pc, 4), byte);
        const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(pr, 4), byte);
        const __m256i x = _mm256_sub_epi32(_mm256_srai_epi32(pc, 12), xOffset);
        const __m256i y = _mm256_sub_epi32(_mm256_srai_epi32(pr, 12), yOffset);
        const __m256i x1 = _mm256_add_epi32(x, one), y1 = _mm256_add_epi32(y, one);
        const __m256i top = lerpEight(texelsAt(t, x, y), texelsAt(t, x1, y), fx);
        const __m256i bottom = lerpEight(texelsAt(t, x, y1), texelsAt(t, x1, y1), fx);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lerpEight(top, bottom, fy));
    }
    return i;
}

bool haveWideLanes() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    return have;
}

// The radar's pixels over a rectangle of the screen, rows `pitch` bytes
// apart from the rectangle's top-left pixel.
void drawRadarRows(const RadarWindow* r, const Texels& texels, ClipRect area, uint32_t bytes, uint8_t* out,
                   size_t pitch) {
    const Pack16 pack;
    const int32_t count = area.right - area.left;
    // The eight lanes work the texel's column, row and index in 32 bits:
    // pictures whose size or offsets could take them past that take the
    // single way.
    const auto small = [](int32_t v) { return v > -0x100000 && v < 0x100000; };
    const bool wide = haveWideLanes() && texels.image.storedWidth < 0x8000 && texels.image.storedRows < 0x8000 &&
                      small(texels.image.xOffset) && small(texels.image.yOffset);
    std::vector<uint32_t> colours(static_cast<size_t>(count));
    for (int32_t y = area.top; y < area.bottom; ++y, out += pitch) {
        RowWalk walk = rowWalk(r, area.left, y);
        int32_t i = 0;
        if (wide) {
            i = walkEight(walk, texels, count, colours.data());
            walk.numX += walk.stepX * i;
            walk.numY += walk.stepY * i;
        }
        for (; i < count; ++i) colours[size_t(i)] = sample(texels, walk.next());
        if (bytes == 2) {
            auto* row = reinterpret_cast<uint16_t*>(out);
            for (int32_t k = 0; k < count; ++k) row[k] = pack(colours[size_t(k)]);
        } else {
            std::memcpy(out, colours.data(), size_t(count) * 4);
        }
    }
}

// The last drawing of the whole radar with everything it was drawn from:
// the window's place, turn, zoom and centre, the picture's texels, the
// screen's pixel size and format. Drawn again from the same it would be the
// same pixels, so those are copied instead (the camera and the picture
// stand still for most frames).
struct RadarDrawing {
    bool valid = false;
    int32_t x0 = 0, y0 = 0, width = 0, height = 0, centreX = 0, centreY = 0, zoom = 0;
    Angle16 angle = 0;
    ClipRect area{};
    uint32_t bytes = 0;
    uint32_t format[6] = {};
    SpriteImage image{};
    std::vector<uint8_t> texels;
    std::vector<uint8_t> pixels;

    static void formatOf(uint32_t (&f)[6]) {
        f[0] = displayState.redBits;
        f[1] = displayState.redShift;
        f[2] = displayState.greenBits;
        f[3] = displayState.greenShift;
        f[4] = displayState.blueBits;
        f[5] = displayState.blueShift;
    }

    // Whether the drawing is of these; else it becomes theirs, redrawn.
    void take(const RadarWindow* r, const Texels& t, ClipRect whole, uint32_t screenBytes) {
        uint32_t f[6];
        formatOf(f);
        const size_t texelBytes = size_t(t.image.storedWidth) * size_t(t.image.storedRows) * 4;
        const bool same = valid && x0 == r->x0 && y0 == r->y0 && width == r->width && height == r->height &&
                          centreX == r->centreX && centreY == r->centreY && zoom == r->zoom && angle == r->angle &&
                          area.left == whole.left && area.top == whole.top && area.right == whole.right &&
                          area.bottom == whole.bottom && bytes == screenBytes &&
                          std::memcmp(format, f, sizeof f) == 0 &&
                          std::memcmp(&image, &t.image, sizeof image) == 0 && texels.size() == texelBytes &&
                          std::memcmp(texels.data(), t.pixels, texelBytes) == 0;
        if (same) return;
        valid = true;
        x0 = r->x0;
        y0 = r->y0;
        width = r->width;
        height = r->height;
        centreX = r->centreX;
        centreY = r->centreY;
        zoom = r->zoom;
        angle = r->angle;
        area = whole;
        bytes = screenBytes;
        std::memcpy(format, f, sizeof f);
        image = t.image;
        texels.assign(t.pixels, t.pixels + texelBytes);
        const size_t pitch = size_t(whole.right - whole.left) * bytes;
        pixels.resize(pitch * size_t(whole.bottom - whole.top));
        drawRadarRows(r, t, whole, bytes, pixels.data(), pitch);
    }
};

RadarDrawing lastDrawing;

}  // namespace

void radarWindowDraw(Window* window, ClipRect clip) {
    RadarWindow* r = static_cast<RadarWindow*>(window);
    const SpriteSet* set = r->image;
    if (spriteHasMagic(set) && set->imageCount > 0) {
        const SpriteImage image = spriteImage(set, 0);
        const FrameLock lock;
        Surface* screen = displayState.screen;
        if (lock.held && image.palette == kDirectColourImage && screen != nullptr) {
            const Texels texels{spritePixels(set, image), image};
            const ClipRect whole = clipIntersect(ClipRect{r->x0, r->y0, r->x1, r->y1},
                                                 ClipRect{0, 0, std::min(displayState.width, screen->width),
                                                          std::min(displayState.height, screen->height)});
            const ClipRect part = clipIntersect(clip, whole);
            if (part.left < part.right && part.top < part.bottom) {
                const uint32_t bytes = screen->bytesPerPixel == 2 ? 2 : 4;
                lastDrawing.take(r, texels, whole, bytes);
                const size_t pitch = size_t(whole.right - whole.left) * bytes;
                const size_t rowBytes = size_t(part.right - part.left) * bytes;
                for (int32_t y = part.top; y < part.bottom; ++y) {
                    const uint8_t* from = lastDrawing.pixels.data() + size_t(y - whole.top) * pitch +
                                          size_t(part.left - whole.left) * bytes;
                    uint8_t* to = static_cast<uint8_t*>(screen->pixels) +
                                  (size_t(y) * size_t(screen->width) + size_t(part.left)) * bytes;
                    std::memcpy(to, from, rowBytes);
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
