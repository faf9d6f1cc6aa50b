// The texel converters of the hardware paths: the stored rectangle of one
// image of a picture, reduced to a half or a quarter by averaging 2 × 2 or
// 4 × 4 texels per channel, packed into a device's texel format.
//
// The source colour of a texel is its palette colour (8-bit images) or the
// pixel (32-bit images), 0xAARRGGBB. Sizes are checked by the caller: the
// picture is a validated set and the destination holds the reduced
// rectangle.
#pragma once

#include <cstdint>

#include "host/ddraw.h"

struct SpriteSet;

// Where a pixel format's channel lies: the shift of its lowest set bit and
// its width (lowest to highest set bit).
struct ChannelField {
    uint32_t shift;
    uint32_t width;
};
ChannelField channelField(uint32_t mask);

// An 8-bit channel value in a field: reduced to the field's width (shifted
// right by 8 - width; a field wider than 8 bits takes it shifted left) and
// moved to the field's place. A field of width 0 gives 0.
uint32_t packChannel(uint32_t value, ChannelField field);

// The average colour of the (1 << shift)-square block of stored texels at
// (x, y) << shift, per channel (sum shifted right by 2 × shift).
uint32_t averageTexel(const SpriteSet* picture, uint32_t image, uint32_t x, uint32_t y, uint32_t shift);

// Direct3D: the reduced rectangle into a locked surface of the format
// (16 or 32 bits per texel), rows `pitch` bytes apart from its start. A
// format without alpha mask gets no alpha. The alpha variant takes each
// (averaged) palette index as an alpha value and sets every colour bit.
void d3dConvertTexels(const SpriteSet* picture, uint32_t image, uint32_t shift, const host::DdPixelFormat& format,
                      uint8_t* destination, int32_t pitch, bool alphaOnly);

// Glide's two texel formats.
uint16_t glidePackRgb565(uint32_t colour);
uint16_t glidePackArgb4444(uint32_t colour);

// The reduced rectangle, rows without padding, in RGB565 (format 0xa) or
// ARGB4444 (any other).
void glideConvertFull(const SpriteSet* picture, uint32_t image, uint32_t format, uint16_t* destination);
void glideConvertHalf(const SpriteSet* picture, uint32_t image, uint32_t format, uint16_t* destination);
void glideConvertQuarter(const SpriteSet* picture, uint32_t image, uint32_t format, uint16_t* destination);
using GlideConverter = void (*)(const SpriteSet*, uint32_t, uint32_t, uint16_t*);
inline constexpr GlideConverter GlideConverterTable[3] = {glideConvertFull, glideConvertHalf, glideConvertQuarter};
