/*
 * Checks texel conversion for two kinds of target: Direct3D surfaces described by channel masks,
 * and the 16-bit Glide formats. Pictures are assembled in memory by GfxBuilder, viewed as a
 * SpriteSet and passed to a converter, which writes into a buffer prefilled with 0xEE bytes. The
 * tests then compare the packed texels with values worked out by hand, and check that a byte or
 * texel just past the result still holds the fill. Most picture cases share the same four colours,
 * so the full-size and averaged results can be compared across formats.
 */
#include "engine3d/texel_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/sprite_set.h"
#include "host/glide.h"
#include "support/gfx_builder.h"

namespace {

// The result points into the vector's storage, so the Bytes object must outlive each use of the
// SpriteSet.
const SpriteSet* asSet(const Bytes& bytes) { return reinterpret_cast<const SpriteSet*>(bytes.data()); }

// Four texels whose channels differ, one of them translucent, one clear.
const std::vector<uint32_t> kSquare = {0xFF102030, 0xFF304050, 0x80506070, 0x00708090};

// The last four numbers are the red, green, blue and alpha masks. A zero alpha mask means the
// format stores no alpha.
constexpr host::DdPixelFormat k565{host::kDdpfRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
constexpr host::DdPixelFormat k4444{host::kDdpfRgb | host::kDdpfAlphaPixels, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
constexpr host::DdPixelFormat k1555{host::kDdpfRgb | host::kDdpfAlphaPixels, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000};
constexpr host::DdPixelFormat k8888{host::kDdpfRgb | host::kDdpfAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF,
                                    0xFF000000};
constexpr host::DdPixelFormat kX888{host::kDdpfRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};

// Packing truncates and does not round: 0xFF123456 gives red 0x12 >> 3 = 2, green 0x34 >> 2 = 13
// and blue 0x56 >> 3 = 10, which pack to 0x11AA.
TEST(TexelConvert, GlidePackingKeepsTheTopBitsOfEachChannel) {
    EXPECT_EQ(glidePackRgb565(0xFF123456), 0x11AA);
    EXPECT_EQ(glidePackRgb565(0xFFFFFFFF), 0xFFFF);
    EXPECT_EQ(glidePackRgb565(0x00070301), 0x0000);  // bits below the field are dropped
    EXPECT_EQ(glidePackArgb4444(0x80FF7F01), 0x8F70);
    EXPECT_EQ(glidePackArgb4444(0x0F0F0F0F), 0x0000);
}

// A shift of 1 halves both sides and averages four texels. Their alpha sum is 0xFF + 0xFF + 0x80 =
// 638, and 638 / 4 rounds down to 0x9F. With alphaOnly the palette index itself becomes alpha and
// the colour is white: (0x00 + 0x40 + 0x80 + 0xFF) / 4 is 0x6F, whose top four bits give 0x6FFF.
TEST(TexelConvert, Direct3DTexelsFollowTheTargetMasks) {
    const Bytes direct = GfxBuilder().image32(2, 2, kSquare).build();
    const Bytes alpha = GfxBuilder().palette({}).image8(0, 2, 2, {0x00, 0x40, 0x80, 0xFF}).build();
    struct Case {
        const char* what;
        const Bytes* picture;
        host::DdPixelFormat format;
        uint32_t shift;
        bool alphaOnly;
        uint32_t texel;  // which texel of the row-major result
        uint32_t expected;
    };
    const Case cases[] = {
        // The 2 x 2 average is 0x9F405060.
        {"565 half: no alpha", &direct, k565, 1, false, 0, 0x428C},
        {"4444 half", &direct, k4444, 1, false, 0, 0x9456},
        {"1555 full, first texel", &direct, k1555, 0, false, 0, 0x8886},
        {"1555 full, clear texel", &direct, k1555, 0, false, 3, 0x3A12},
        {"8888 full keeps the pixel", &direct, k8888, 0, false, 2, 0x80506070},
        {"x888 full drops alpha", &direct, kX888, 0, false, 2, 0x00506070},
        {"alpha-only half: white with the mean index", &alpha, k4444, 1, true, 0, 0x6FFF},
        {"alpha-only full into 8888", &alpha, k8888, 0, true, 1, 0x40FFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out(64, 0xEE);
        const int32_t pitch = 16;
        d3dConvertTexels(asSet(*c.picture), 0, c.shift, c.format, out.data(), pitch, c.alphaOnly);
        const uint32_t bytes = c.format.rgbBitCount / 8;
        const uint32_t width = 2u >> c.shift;
        uint32_t texel = 0;
        // Rows are pitch bytes apart, not width * bytes: texel 3 of a full 16-bit result is row 1,
        // column 1, at byte 16 + 2 = 18. The texel starts as zero because only two bytes are
        // copied for 16-bit formats.
        std::memcpy(&texel, out.data() + (c.texel / width) * pitch + (c.texel % width) * bytes, bytes);
        EXPECT_EQ(texel, c.expected) << std::hex << texel;
        // Nothing beyond the reduced rectangle's row is written.
        EXPECT_EQ(out[width * bytes], 0xEE);
    }
}

TEST(TexelConvert, GlideConvertersAverageBeforePacking) {
    const Bytes direct = GfxBuilder().image32(2, 2, kSquare).build();
    std::vector<uint32_t> ramp;
    // Blue climbs from 0x00 to 0xF0 in steps of 0x10. The mean of the sixteen is 120 (0x78), and
    // 0x78 >> 3 gives the expected 0x000F.
    for (uint32_t i = 0; i < 16; ++i) ramp.push_back(0xFF000000 | i * 16);
    const Bytes quarter = GfxBuilder().image32(4, 4, ramp).build();
    const Bytes palettised = GfxBuilder().palette({0xFF000000, 0x80FF0000, 0xFF00FF00}).image8(0, 2, 1, {2, 1}).build();
    struct Case {
        const char* what;
        GlideConverter convert;
        const Bytes* picture;
        uint32_t format;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {"full 565", glideConvertFull, &direct, host::GR_TEXFMT_RGB_565, {0x1106, 0x320A, 0x530E, 0x7412}},
        {"full 4444", glideConvertFull, &direct, host::GR_TEXFMT_ARGB_4444, {0xF123, 0xF345, 0x8567, 0x0789}},
        {"half 565", glideConvertHalf, &direct, host::GR_TEXFMT_RGB_565, {0x428C}},
        {"half 4444", glideConvertHalf, &direct, host::GR_TEXFMT_ARGB_4444, {0x9456}},
        {"quarter of a 4 x 4 ramp", glideConvertQuarter, &quarter, host::GR_TEXFMT_RGB_565, {0x000F}},
        {"palette colours", glideConvertFull, &palettised, host::GR_TEXFMT_ARGB_4444, {0xF0F0, 0x8F00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One texel more than expected, so a converter that writes too many overwrites the last
        // 0xEEEE.
        std::vector<uint16_t> out(c.expected.size() + 1, 0xEEEE);
        c.convert(asSet(*c.picture), 0, c.format, out.data());
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end() - 1), c.expected);
        EXPECT_EQ(out.back(), 0xEEEE);
    }
}

TEST(TexelConvert, ChannelFieldsAndPacking) {
    EXPECT_EQ(channelField(0x07E0).shift, 5u);
    EXPECT_EQ(channelField(0x07E0).width, 6u);
    EXPECT_EQ(channelField(0).width, 0u);
    EXPECT_EQ(packChannel(0xFF, channelField(0x07E0)), 0x07E0u);
    // A one-bit field keeps just the top bit of the channel, so the step from 0 to 1 lies between
    // 0x7F and 0x80.
    EXPECT_EQ(packChannel(0x80, channelField(0x8000)), 0x8000u);
    EXPECT_EQ(packChannel(0x7F, channelField(0x8000)), 0u);
    EXPECT_EQ(packChannel(0xFF, channelField(0)), 0u);
}

}  // namespace
