/*
 * Reads an image's stored texels, averages them in square blocks and packs each result into a
 * device's texel format. The Direct3D and Glide converters share one loop, which hands every
 * reduced texel to a small store function; only that function knows the destination's layout and
 * format. Palette and 32-bit images are brought to the same four-byte form first, so averaging and
 * packing need not tell them apart.
 */
#include "engine3d/texel_convert.h"

#include <bit>
#include <cstring>

#include "display/sprite_set.h"
#include "host/glide.h"

namespace {

// The source value of one stored texel: its colour, or for the alpha
// variant the palette index (the alpha byte of a 32-bit pixel) in every
// channel.
uint32_t sourceTexel(const SpriteSet* picture, const SpriteImage& image, const uint8_t* pixels, uint32_t x,
                     uint32_t y, bool index) {
    const size_t at = static_cast<size_t>(y) * static_cast<uint32_t>(image.storedWidth) + x;
    if (image.palette == kDirectColourImage) {
        uint32_t pixel;
        std::memcpy(&pixel, pixels + at * 4, 4);
        if (!index) return pixel;
        // Repeating the value in all four bytes lets the averaging treat it like a colour: 0x80
        // becomes 0x80808080.
        return (pixel >> 24) * 0x01010101u;
    }
    const uint8_t value = pixels[at];
    if (index) return value * 0x01010101u;
    return spritePalette(picture, static_cast<uint32_t>(image.palette))[value].colour;
}

uint32_t average(const SpriteSet* picture, const SpriteImage& image, const uint8_t* pixels, uint32_t x, uint32_t y,
                 uint32_t shift, bool index) {
    // The loop would give the same for a single texel; this only spares the work.
    if (shift == 0) return sourceTexel(picture, image, pixels, x, y, index);
    const uint32_t side = 1u << shift;
    uint32_t sum[4] = {};
    for (uint32_t dy = 0; dy < side; ++dy) {
        for (uint32_t dx = 0; dx < side; ++dx) {
            const uint32_t c = sourceTexel(picture, image, pixels, (x << shift) + dx, (y << shift) + dy, index);
            for (uint32_t k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
        }
    }
    uint32_t out = 0;
    // Divides by the number of texels in the block, rounding down: 10, 11, 11 and 11 sum to 43,
    // and 43 >> 2 is 10.
    for (uint32_t k = 0; k < 4; ++k) out |= (sum[k] >> (2 * shift)) << (8 * k);
    return out;
}

template <class Store>
void convertRect(const SpriteSet* picture, uint32_t n, uint32_t shift, bool index, Store store) {
    const SpriteImage image = spriteImage(picture, n);
    const uint8_t* pixels = spritePixels(picture, image);
    // Sizes round down, so texels that do not fill a block are left out: a stored width of 5 at
    // shift 1 gives 2 columns, and the fifth is not read. A side shorter than one block stores
    // nothing.
    const uint32_t width = static_cast<uint32_t>(image.storedWidth) >> shift;
    const uint32_t rows = static_cast<uint32_t>(image.storedRows) >> shift;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < width; ++x) store(x, y, average(picture, image, pixels, x, y, shift, index));
    }
}

void glideConvert(const SpriteSet* picture, uint32_t n, uint32_t format, uint16_t* destination, uint32_t shift) {
    // Must be the same reduced width that convertRect uses, since it is the row step in the
    // destination.
    const uint32_t width = static_cast<uint32_t>(spriteImage(picture, n).storedWidth) >> shift;
    const bool rgb565 = format == host::GR_TEXFMT_RGB_565;
    convertRect(picture, n, shift, false, [&](uint32_t x, uint32_t y, uint32_t colour) {
        destination[static_cast<size_t>(y) * width + x] = rgb565 ? glidePackRgb565(colour) : glidePackArgb4444(colour);
    });
}

}  // namespace

ChannelField channelField(uint32_t mask) {
    // Without a set bit, both counts below would be 32 and the high position would wrap.
    if (mask == 0) return {0, 0};
    const auto low = static_cast<uint32_t>(std::countr_zero(mask));
    // For the mask 0x07e0 the lowest bit is 5 and the highest 10, giving shift 5 and width 6.
    const auto high = 31u - static_cast<uint32_t>(std::countl_zero(mask));
    return {low, high - low + 1};
}

uint32_t packChannel(uint32_t value, ChannelField field) {
    if (field.width == 0) return 0;
    // Low bits are cut, not rounded: 0xff in a field of width 6 at shift 5 gives 0x3f, then 0x7e0.
    // In a field of width 10 it becomes 0x3fc.
    const uint32_t reduced = field.width <= 8 ? value >> (8 - field.width) : value << (field.width - 8);
    return reduced << field.shift;
}

// x and y count reduced texels, and the whole block must lie in the stored rectangle, as nothing
// is checked here. The image is looked up on every call, which convertRect does once per picture.
uint32_t averageTexel(const SpriteSet* picture, uint32_t n, uint32_t x, uint32_t y, uint32_t shift) {
    const SpriteImage image = spriteImage(picture, n);
    return average(picture, image, spritePixels(picture, image), x, y, shift, false);
}

void d3dConvertTexels(const SpriteSet* picture, uint32_t n, uint32_t shift, const host::DdPixelFormat& format,
                      uint8_t* destination, int32_t pitch, bool alphaOnly) {
    const ChannelField blue = channelField(format.blueMask);
    const ChannelField green = channelField(format.greenMask);
    const ChannelField red = channelField(format.redMask);
    const ChannelField alpha = channelField(format.alphaMask);
    const uint32_t white = format.redMask | format.greenMask | format.blueMask;
    const bool wide = format.rgbBitCount > 16;
    convertRect(picture, n, shift, alphaOnly, [&](uint32_t x, uint32_t y, uint32_t c) {
        uint32_t texel;
        if (alphaOnly) {
            // In this variant all four bytes of c are equal, so the lowest one serves as the
            // alpha.
            texel = white | packChannel(c & 0xFF, alpha);
        } else {
            texel = packChannel(c & 0xFF, blue) | packChannel((c >> 8) & 0xFF, green) |
                    packChannel((c >> 16) & 0xFF, red) | packChannel(c >> 24, alpha);
        }
        // The offset is computed signed, so a negative pitch steps backwards through memory.
        uint8_t* at = destination + static_cast<ptrdiff_t>(y) * pitch;
        if (wide) {
            std::memcpy(at + x * 4, &texel, 4);
        } else {
            const auto narrow = static_cast<uint16_t>(texel);
            std::memcpy(at + x * 2, &narrow, 2);
        }
    });
}

// Drops the alpha and cuts the low bits: 0xffff8040 gives 0xf800 | 0x0400 | 0x0008 = 0xfc08.
uint16_t glidePackRgb565(uint32_t c) {
    return static_cast<uint16_t>((((c >> 16) & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | (c & 0xFF) >> 3);
}

// Keeps the top four bits of each channel: 0x80ff4020 gives 0x8f42.
uint16_t glidePackArgb4444(uint32_t c) {
    return static_cast<uint16_t>((c >> 28) << 12 | (((c >> 16) & 0xFF) >> 4) << 8 | (((c >> 8) & 0xFF) >> 4) << 4 |
                                 (c & 0xFF) >> 4);
}

// The three sizes share one signature so that they fit GlideConverterTable, where the index equals
// the shift passed here.
void glideConvertFull(const SpriteSet* picture, uint32_t n, uint32_t format, uint16_t* destination) {
    glideConvert(picture, n, format, destination, 0);
}
void glideConvertHalf(const SpriteSet* picture, uint32_t n, uint32_t format, uint16_t* destination) {
    glideConvert(picture, n, format, destination, 1);
}
void glideConvertQuarter(const SpriteSet* picture, uint32_t n, uint32_t format, uint16_t* destination) {
    glideConvert(picture, n, format, destination, 2);
}
