#include "display/glide_blit.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "display/colour_table.h"
#include "display/display_state.h"
#include "display/glide_backend.h"
#include "display/sprite_set.h"

namespace {

// ---- Weights: 2.14 fixed point in four 16-bit lanes ----

struct alignas(8) Lanes {
    uint16_t v[4];
};
using WeightTable = std::array<Lanes, 256>;

constexpr uint16_t weight(uint32_t n) { return static_cast<uint16_t>(n * 257 / 4); }

// w(a) and w̄(a) in the three colour lanes, 0 in the fourth.
constexpr WeightTable kAlpha = [] {
    WeightTable t{};
    for (uint32_t a = 0; a < 256; ++a) t[a] = {{weight(a), weight(a), weight(a), 0}};
    return t;
}();
constexpr WeightTable kAlphaInverse = [] {
    WeightTable t{};
    for (uint32_t a = 0; a < 256; ++a) t[a] = {{weight(256 - a), weight(256 - a), weight(256 - a), 0}};
    return t;
}();
// l(f) and l̄(f) in all four lanes.
constexpr WeightTable kLerp = [] {
    WeightTable t{};
    for (uint32_t f = 0; f < 256; ++f) t[f] = {{weight(f), weight(f), weight(f), weight(f)}};
    return t;
}();
constexpr WeightTable kLerpInverse = [] {
    WeightTable t{};
    for (uint32_t f = 0; f < 256; ++f) {
        t[f] = {{weight(256 - f), weight(256 - f), weight(256 - f), weight(256 - f)}};
    }
    return t;
}();
static_assert(kAlpha[255].v[0] == 0x3FFF && kAlphaInverse[255].v[0] == 0x40 && kAlphaInverse[0].v[0] == 0x4040);

uint32_t byteOf(uint32_t colour, int lane) { return (colour >> (8 * lane)) & 0xFF; }

// ---- The scalar reference, lane by lane as the formulas say ----

struct ScalarKernel {
    BlendConstants c;

    explicit ScalarKernel(const BlendConstants& constants) : c(constants) {}

    // Three 12-bit channel values (blue, green, red) into one 2-byte pixel.
    [[nodiscard]] uint16_t pack12(const uint32_t r12[3]) const {
        uint32_t sum = 0;
        for (int lane = 0; lane < 3; ++lane) sum += (std::min(r12[lane], 4095u) & c.mask12[lane]) * c.placement[lane];
        return static_cast<uint16_t>(sum >> 8);
    }
    // A channel of a 2-byte pixel, left-aligned in 16 bits.
    [[nodiscard]] uint32_t expand(uint16_t pixel, int lane) const {
        return ((pixel & c.screenMask[lane]) * uint32_t{c.expand[lane]}) & 0xFFFF;
    }

    [[nodiscard]] uint16_t blend(uint32_t colour, uint32_t alpha, uint16_t destination, bool dimmed) const {
        uint32_t r[3];
        for (int lane = 0; lane < 3; ++lane) {
            const uint32_t s = (byteOf(colour, lane) * 257) >> (dimmed ? 3 : 2);
            const uint32_t d = expand(destination, lane) >> 2;
            r[lane] = ((s * kAlpha[alpha].v[lane]) >> 16) + ((d * kAlphaInverse[alpha].v[lane]) >> 16);
        }
        return pack12(r);
    }

    [[nodiscard]] uint16_t add(uint32_t colour, uint16_t destination, bool half) const {
        uint32_t r[3];
        for (int lane = 0; lane < 3; ++lane) {
            const uint32_t s = byteOf(colour, lane) * 257;
            r[lane] = std::min(65535u, expand(destination, lane) + (half ? s >> 1 : s)) >> 4;
        }
        return pack12(r);
    }

    // The bilinear mix of four 0xAARRGGBB neighbours (blue, green, red);
    // each channel's value is written opaque at its top bits.
    [[nodiscard]] uint16_t bilinear(const uint32_t p[4], uint32_t u, uint32_t v) const {
        uint32_t r[3];
        for (int lane = 0; lane < 3; ++lane) {
            auto c14 = [&](uint32_t colour) { return (byteOf(colour, lane) * 257) >> 2; };
            const uint32_t top = ((c14(p[0]) * kLerpInverse[u].v[lane]) >> 16) + ((c14(p[1]) * kLerp[u].v[lane]) >> 16);
            const uint32_t bottom =
                ((c14(p[2]) * kLerpInverse[u].v[lane]) >> 16) + ((c14(p[3]) * kLerp[u].v[lane]) >> 16);
            const uint32_t out = ((top * kLerpInverse[v].v[lane]) >> 16) + ((bottom * kLerp[v].v[lane]) >> 16);
            r[lane] = std::min(255u, out >> 2) << 4;
        }
        return pack12(r);
    }
};

// ---- The SSE2 form: one pixel in four 16-bit lanes, as the MMX loops ----

struct Sse2Kernel {
    __m128i placement, mask12, expandBy, screenMask;
    __m128i max12 = _mm_set1_epi16(4095);
    __m128i zero = _mm_setzero_si128();

    explicit Sse2Kernel(const BlendConstants& c)
        : placement(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.placement))),
          mask12(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.mask12))),
          expandBy(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.expand))),
          screenMask(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.screenMask))) {}

    static __m128i load(const Lanes& lanes) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes.v)); }

    // The colour's four bytes as 16-bit lanes, each byte b as b × 257.
    [[nodiscard]] __m128i doubled(uint32_t colour) const {
        const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(colour)), zero);
        return _mm_or_si128(bytes, _mm_slli_epi16(bytes, 8));
    }
    [[nodiscard]] __m128i expand(uint16_t pixel) const {
        const __m128i p = _mm_set1_epi16(static_cast<int16_t>(pixel));
        return _mm_mullo_epi16(_mm_and_si128(p, screenMask), expandBy);
    }
    // Lanes of 12-bit values, already at most 4095, into one 2-byte pixel.
    [[nodiscard]] uint16_t pack12(__m128i r) const {
        const __m128i placed = _mm_madd_epi16(_mm_and_si128(r, mask12), placement);
        const __m128i sum = _mm_add_epi32(placed, _mm_srli_si128(placed, 4));
        return static_cast<uint16_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) >> 8);
    }

    [[nodiscard]] uint16_t blend(uint32_t colour, uint32_t alpha, uint16_t destination, bool dimmed) const {
        const __m128i s = dimmed ? _mm_srli_epi16(doubled(colour), 3) : _mm_srli_epi16(doubled(colour), 2);
        const __m128i d = _mm_srli_epi16(expand(destination), 2);
        const __m128i r =
            _mm_add_epi16(_mm_mulhi_epu16(s, load(kAlpha[alpha])), _mm_mulhi_epu16(d, load(kAlphaInverse[alpha])));
        return pack12(_mm_min_epi16(r, max12));
    }

    [[nodiscard]] uint16_t add(uint32_t colour, uint16_t destination, bool half) const {
        const __m128i s = half ? _mm_srli_epi16(doubled(colour), 1) : doubled(colour);
        return pack12(_mm_srli_epi16(_mm_adds_epu16(expand(destination), s), 4));
    }

    [[nodiscard]] uint16_t bilinear(const uint32_t p[4], uint32_t u, uint32_t v) const {
        auto c14 = [&](uint32_t colour) { return _mm_srli_epi16(doubled(colour), 2); };
        const __m128i lu = load(kLerp[u]), lbu = load(kLerpInverse[u]);
        const __m128i top = _mm_add_epi16(_mm_mulhi_epu16(c14(p[0]), lbu), _mm_mulhi_epu16(c14(p[1]), lu));
        const __m128i bottom = _mm_add_epi16(_mm_mulhi_epu16(c14(p[2]), lbu), _mm_mulhi_epu16(c14(p[3]), lu));
        const __m128i out = _mm_add_epi16(_mm_mulhi_epu16(top, load(kLerpInverse[v])),
                                          _mm_mulhi_epu16(bottom, load(kLerp[v])));
        const __m128i value = _mm_min_epi16(_mm_srli_epi16(out, 2), _mm_set1_epi16(255));
        return pack12(_mm_slli_epi16(value, 4));
    }
};

GlideKernel currentKernel = GlideKernel::sse2;

// ---- Targets ----

// Where a blitter draws: rows of `width` 2-byte pixels; every destination
// read takes the pixel `readDistance` bytes from its write address.
struct Target {
    uint16_t* pixels;
    int32_t width;
    int32_t height;
    std::ptrdiff_t readDistance;

    [[nodiscard]] uint16_t* at(int32_t x, int32_t y) const {
        return pixels + static_cast<std::ptrdiff_t>(y) * width + x;
    }
    [[nodiscard]] uint16_t read(const uint16_t* p) const {
        return *reinterpret_cast<const uint16_t*>(reinterpret_cast<uintptr_t>(p) +
                                                  static_cast<uintptr_t>(readDistance));
    }
};

// A memory Surface is drawn as by the 16-bit members, with their test of
// the bytes per pixel and no read adjustment.
bool memoryTarget(const Surface* surface, Target& target) {
    if (surface == nullptr || surface->bytesPerPixel != 2 || surface->pixels == nullptr || surface->width <= 0 ||
        surface->height <= 0) {
        return false;
    }
    target = {static_cast<uint16_t*>(surface->pixels), surface->width, surface->height, 0};
    return true;
}

bool screenTarget(Target& target) {
    const Surface& s = ScreenSurface;
    if (s.pixels == nullptr || s.width <= 0 || s.height <= 0) return false;
    target = {static_cast<uint16_t*>(s.pixels), s.width, s.height, glideState.lfbReadDistance};
    return true;
}

bool targetOf(const Surface* surface, Target& target) {
    return surface == &ScreenSurface ? screenTarget(target) : memoryTarget(surface, target);
}

// ---- Sources ----

// The image of a set fit for drawing: the magic, the image number and, for
// an 8-bit image, its palette (or the one given) below the palette count.
struct Source {
    SpriteImage image;
    const uint8_t* pixels;
    const PaletteEntry* palette;  // null for a direct-colour image
};

bool sourceOf(const SpriteSet* set, uint32_t imageNumber, Source& source, const uint32_t* paletteOverride = nullptr) {
    if (!spriteHasMagic(set) || imageNumber >= set->imageCount) return false;
    source.image = spriteImage(set, imageNumber);
    source.pixels = spritePixels(set, source.image);
    source.palette = nullptr;
    if (source.image.palette != kDirectColourImage) {
        const uint32_t palette = paletteOverride != nullptr ? *paletteOverride
                                                            : static_cast<uint32_t>(source.image.palette);
        if (palette >= set->paletteCount) return false;
        source.palette = spritePalette(set, palette);
    }
    return true;
}

uint32_t directPixel(const uint8_t* pixels, int64_t index) {
    uint32_t colour;
    std::memcpy(&colour, pixels + index * 4, 4);
    return colour;
}

// ---- Clipping ----

struct Span {
    int32_t left, top, right, bottom;  // on the target
    int64_t originX, originY;          // where the stored rectangle's corner lands
};

bool clipStored(const Target& t, const SpriteImage& image, int32_t x, int32_t y, ClipRect clip, Span& span) {
    const int64_t left = int64_t{x} + image.xOffset;
    const int64_t top = int64_t{y} + image.yOffset;
    const int64_t right = std::min<int64_t>({left + image.storedWidth, t.width, clip.right});
    const int64_t bottom = std::min<int64_t>({top + image.storedRows, t.height, clip.bottom});
    const int64_t l = std::max<int64_t>({left, 0, clip.left});
    const int64_t tp = std::max<int64_t>({top, 0, clip.top});
    if (right <= l || bottom <= tp) return false;
    span = {static_cast<int32_t>(l), static_cast<int32_t>(tp), static_cast<int32_t>(right),
            static_cast<int32_t>(bottom), left, top};
    return true;
}

// ---- The drawing loops ----

enum class Op { standard, dimmed, tinted, additive, additiveHalf };

template <class K, Op op>
void drawStored(const K& k, const Target& t, const Source& src, int32_t x, int32_t y, ClipRect clip,
                uint32_t tint) {
    const ColourTable* table = displayState.colourTable;
    if (table == nullptr) return;
    Span span;
    if (!clipStored(t, src.image, x, y, clip, span)) return;
    const int64_t rowLength = src.image.storedWidth;
    for (int32_t py = span.top; py < span.bottom; ++py) {
        const int64_t row = (py - span.originY) * rowLength;
        uint16_t* out = t.at(span.left, py);
        for (int32_t px = span.left; px < span.right; ++px, ++out) {
            const int64_t index = row + (px - span.originX);
            uint32_t colour;
            uint32_t opaque = 0;  // the screen pixel of an opaque 8-bit entry
            if (src.palette != nullptr) {
                const PaletteEntry& entry = src.palette[src.pixels[index]];
                colour = entry.colour;
                opaque = entry.prepared;
            } else {
                colour = directPixel(src.pixels, index);
            }
            if constexpr (op == Op::additive || op == Op::additiveHalf) {
                if ((colour & 0xFFFFFF) == 0) continue;
                *out = k.add(colour, t.read(out), op == Op::additiveHalf);
                continue;
            } else {
                if constexpr (op == Op::tinted) {
                    uint32_t tinted = 0;
                    for (int lane = 0; lane < 4; ++lane) {
                        tinted |= ((byteOf(colour, lane) * byteOf(tint, lane)) >> 8) << (8 * lane);
                    }
                    colour = tinted;
                }
                const uint32_t alpha = colour >> 24;
                if (alpha == 0) continue;
                if constexpr (op == Op::dimmed) {
                    *out = k.blend(colour, alpha, t.read(out), true);
                } else if (alpha == 255) {
                    *out = static_cast<uint16_t>(src.palette != nullptr && op != Op::tinted
                                                     ? opaque
                                                     : colourToScreen(*table, colour));
                } else {
                    *out = k.blend(colour, alpha, t.read(out), false);
                }
            }
        }
    }
}

template <class K>
void drawZoomed(const K& k, const Target& t, const Source& src, int32_t factor, int32_t x, int32_t y, ClipRect clip) {
    const ColourTable* table = displayState.colourTable;
    if (table == nullptr || factor < 1) return;
    const int64_t f = factor;
    const int64_t originX = int64_t{x} + src.image.xOffset * f;
    const int64_t originY = int64_t{y} + src.image.yOffset * f;
    const int64_t left = std::max<int64_t>({clip.left, 0, originX});
    const int64_t top = std::max<int64_t>({clip.top, 0, originY});
    const int64_t right = std::min<int64_t>({clip.right, t.width, originX + src.image.storedWidth * f});
    const int64_t bottom = std::min<int64_t>({clip.bottom, t.height, originY + src.image.storedRows * f});
    for (int64_t py = top; py < bottom; ++py) {
        const int64_t row = (py - originY) / f * src.image.storedWidth;
        uint16_t* out = t.at(static_cast<int32_t>(left), static_cast<int32_t>(py));
        for (int64_t px = left; px < right; ++px, ++out) {
            const int64_t index = row + (px - originX) / f;
            uint32_t colour;
            uint32_t opaque = 0;
            if (src.palette != nullptr) {
                const PaletteEntry& entry = src.palette[src.pixels[index]];
                colour = entry.colour;
                opaque = entry.prepared;
            } else {
                colour = directPixel(src.pixels, index);
            }
            const uint32_t alpha = colour >> 24;
            if (alpha == 0) continue;
            if (alpha == 255) {
                *out = static_cast<uint16_t>(src.palette != nullptr ? opaque : colourToScreen(*table, colour));
            } else {
                *out = k.blend(colour, alpha, t.read(out), false);
            }
        }
    }
}

template <class K>
void drawStretched(const K& k, const Target& t, const Source& src, int32_t x, int32_t y, int32_t width,
                   int32_t height) {
    const SpriteImage& image = src.image;
    if (src.palette != nullptr || width <= 0 || height <= 0 || image.storedWidth <= 0 || image.storedRows <= 0) {
        return;
    }
    // Stored sizes stay below 2^24, so the 1/256-pixel positions fit 32 bits.
    const uint32_t stepX = width > 1 ? static_cast<uint32_t>(image.storedWidth - 1) * 256u /
                                           static_cast<uint32_t>(width - 1)
                                     : 0;
    const uint32_t stepY = height > 1 ? static_cast<uint32_t>(image.storedRows - 1) * 256u /
                                            static_cast<uint32_t>(height - 1)
                                      : 0;
    // Columns come in pairs, so an odd width leaves its last column alone;
    // what falls outside the target is not drawn.
    const int64_t columns = width & ~int64_t{1};
    const int64_t firstI = std::max<int64_t>(0, -int64_t{x});
    const int64_t endI = std::min<int64_t>(columns, int64_t{t.width} - x);
    const int64_t firstJ = std::max<int64_t>(0, -int64_t{y});
    const int64_t endJ = std::min<int64_t>(height, int64_t{t.height} - y);
    if (endI <= firstI || endJ <= firstJ) return;
    const int64_t sw = image.storedWidth;
    for (int64_t j = firstJ; j < endJ; ++j) {
        const uint32_t fy = static_cast<uint32_t>(j) * stepY;
        const int64_t sy = fy >> 8;
        const uint32_t v = fy & 255;
        const bool below = sy + 1 < image.storedRows;
        uint16_t* out = t.at(static_cast<int32_t>(x + firstI), static_cast<int32_t>(y + j));
        for (int64_t i = firstI; i < endI; ++i, ++out) {
            const uint32_t fx = static_cast<uint32_t>(i) * stepX;
            const int64_t sx = fx >> 8;
            const uint32_t u = fx & 255;
            const bool right = sx + 1 < sw;
            // A neighbour outside the stored rectangle has weight 0 and is not read.
            const uint32_t p[4] = {
                directPixel(src.pixels, sy * sw + sx),
                right ? directPixel(src.pixels, sy * sw + sx + 1) : 0,
                below ? directPixel(src.pixels, (sy + 1) * sw + sx) : 0,
                right && below ? directPixel(src.pixels, (sy + 1) * sw + sx + 1) : 0,
            };
            *out = k.bilinear(p, u, v);
        }
    }
}

template <class K>
void drawFill(const K& k, const Target& t, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
              ClipRect clip) {
    const ColourTable* table = displayState.colourTable;
    const uint32_t alpha = colour >> 24;
    if (table == nullptr || alpha == 0) return;
    const int32_t l = std::max({left, 0, clip.left});
    const int32_t tp = std::max({top, 0, clip.top});
    const int32_t r = std::min({right, t.width, clip.right});
    const int32_t b = std::min({bottom, t.height, clip.bottom});
    if (r <= l || b <= tp) return;
    if (alpha == 255) {
        const auto pixel = static_cast<uint16_t>(colourToScreen(*table, colour));
        for (int32_t y = tp; y < b; ++y) std::fill(t.at(l, y), t.at(r, y), pixel);
        return;
    }
    for (int32_t y = tp; y < b; ++y) {
        for (uint16_t* out = t.at(l, y); out != t.at(r, y); ++out) *out = k.blend(colour, alpha, t.read(out), false);
    }
}

// Runs a drawing loop with the kernel in use.
template <class Draw>
void withKernel(Draw&& draw) {
    if (currentKernel == GlideKernel::scalar) {
        draw(ScalarKernel(blendConstants));
    } else {
        draw(Sse2Kernel(blendConstants));
    }
}

template <Op op>
void blitStored(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip,
                uint32_t tint = 0, const uint32_t* palette = nullptr) {
    Target target;
    Source source;
    if (!targetOf(surface, target) || !sourceOf(set, image, source, palette)) return;
    withKernel([&](const auto& k) { drawStored<std::decay_t<decltype(k)>, op>(k, target, source, x, y, clip, tint); });
}

}  // namespace

void glideBlitSprite(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    blitStored<Op::standard>(surface, set, image, x, y, clip);
}

void glideBlitSpriteDimmed(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                           ClipRect clip) {
    blitStored<Op::dimmed>(surface, set, image, x, y, clip);
}

void glideBlitSpriteZoomed(Surface* surface, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x,
                           int32_t y, ClipRect clip) {
    Target target;
    Source source;
    if (!targetOf(surface, target) || !sourceOf(set, image, source)) return;
    withKernel([&](const auto& k) { drawZoomed(k, target, source, factor, x, y, clip); });
}

void glideBlitSpriteStretched(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                              int32_t width, int32_t height) {
    Target target;
    Source source;
    if (!targetOf(surface, target) || !sourceOf(set, image, source)) return;
    withKernel([&](const auto& k) { drawStretched(k, target, source, x, y, width, height); });
}

void glideBlitSpriteWithPalette(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t palette,
                                int32_t x, int32_t y, ClipRect clip) {
    blitStored<Op::standard>(surface, set, image, x, y, clip, 0, &palette);
}

void glideBlitSpriteTinted(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x,
                           int32_t y, ClipRect clip) {
    blitStored<Op::tinted>(surface, set, image, x, y, clip, colour);
}

void glideBlitSpriteAdditive(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                             ClipRect clip) {
    blitStored<Op::additive>(surface, set, image, x, y, clip);
}

void glideBlitSpriteAdditiveHalf(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                                 ClipRect clip) {
    blitStored<Op::additiveHalf>(surface, set, image, x, y, clip);
}

void glideFillRect(Surface* surface, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   ClipRect clip) {
    Target target;
    if (!targetOf(surface, target)) return;
    withKernel([&](const auto& k) { drawFill(k, target, colour, left, top, right, bottom, clip); });
}

void glideSetKernel(GlideKernel kernel) { currentKernel = kernel; }
GlideKernel glideKernel() { return currentKernel; }

uint16_t glideBlendPixel(GlideKernel kernel, uint32_t colour, uint32_t alpha, uint16_t destination, bool dimmed) {
    alpha &= 0xFF;
    if (kernel == GlideKernel::scalar) return ScalarKernel(blendConstants).blend(colour, alpha, destination, dimmed);
    return Sse2Kernel(blendConstants).blend(colour, alpha, destination, dimmed);
}
