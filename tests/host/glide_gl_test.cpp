// The Glide board drawn on OpenGL: texels of every format through texture
// memory to the screen, the depth and blend states, the alpha test, culling,
// the clip window, and the frame-buffer lock over what GL drew. Needs a GL
// context (an X display such as Xvfb with Mesa); skipped without one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/faults.h"
#include "host/gl_context.h"
#include "host/glide.h"
#include "host/libraries.h"

namespace {

using namespace host;

// The vertex the test draws with (the game's layout).
struct Vertex {
    // The offsets are x 0, y 4, ooz 8, q 12, s 20, t 24 and argb 28. SetUp gives the same numbers
    // to grVertexLayout, so a field moved here has to be moved there too.
    float x, y, ooz, q;
    float unused;
    float s, t;
    uint32_t argb;
};

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// Each test starts with an open 640 by 480 window that draws plain vertex colours, with no depth
// test, no blending and point sampling. Tests switch on what they need from there, and the static
// helpers act on the board's global state.
class GlideGl : public testing::Test {
protected:
    void SetUp() override {
        glAllowHeadless(true);
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so its calls
        // must also work when no window was opened.
        if (!glAvailable()) GTEST_SKIP() << "no OpenGL context here";
        clearFaults();
        glideResetBoards();
        grGlideInit();
        grSstSelect(0);
        ASSERT_NE(grSstWinOpen(1, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT,
                               2, 1),
                  0u);
        // Vertex x and y are pixels from here on, which lets rect and the checks use the same
        // screen coordinates.
        grCoordinateSpace(GR_WINDOW_COORDS);
        grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
        grVertexLayout(GR_PARAM_Z, 8, GR_PARAM_ENABLE);
        grVertexLayout(GR_PARAM_Q, 12, GR_PARAM_ENABLE);
        grVertexLayout(GR_PARAM_ST0, 20, GR_PARAM_ENABLE);
        grVertexLayout(GR_PARAM_PARGB, 28, GR_PARAM_ENABLE);
        untextured();
        // Source times one plus destination times zero: what is drawn replaces what was there.
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
        grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
        // Point sampling gives a pixel the value of one texel. With a filter that mixes neighbours
        // the exact comparisons with decoded texels would fail.
        grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
        grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
        // The texture unit hands on its own texel unchanged, and the colour and alpha combines
        // then decide what becomes of it.
        grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_FUNCTION_LOCAL,
                     GR_COMBINE_FACTOR_LOCAL, false, false);
    }
    void TearDown() override {
        glideResetBoards();
        clearFaults();
        resetLibraryHooks();
    }

    static void untextured() {
        // The local input alone is put out, here the colour interpolated from the vertices, so a
        // texture left over from earlier has no effect.
        grColorCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_LOCAL_ITERATED,
                       GR_COMBINE_OTHER_CONSTANT, false);
        grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_LOCAL_ITERATED,
                       GR_COMBINE_OTHER_CONSTANT, false);
    }
    // The texel scaled by the iterated colour, as the game draws textures.
    static void textured() {
        // The result is texel times vertex colour. Drawn with 0xffffffff, the texel comes through
        // unchanged, which the texture format test relies on.
        grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                       GR_COMBINE_OTHER_TEXTURE, false);
        grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                       GR_COMBINE_OTHER_TEXTURE, false);
    }

    // A rectangle as two triangles, texture coordinates spanning sRange by
    // tRange over it.
    static void rect(float x0, float y0, float x1, float y1, float ooz, uint32_t argb, float sRange = 0,
                     float tRange = 0) {
        // With q at 1 in all corners s and t run evenly over the rectangle. Both triangles share
        // the edge from a to c and go clockwise on the screen, so a culling mode treats them
        // alike.
        const Vertex a{x0, y0, ooz, 1, 0, 0, 0, argb};
        const Vertex b{x1, y0, ooz, 1, 0, sRange, 0, argb};
        const Vertex c{x1, y1, ooz, 1, 0, sRange, tRange, argb};
        const Vertex d{x0, y1, ooz, 1, 0, 0, tRange, argb};
        grDrawTriangle(&a, &b, &c);
        grDrawTriangle(&a, &c, &d);
    }

    // The back buffer through the read lock.
    static std::vector<uint16_t> readBack() {
        GrLfbInfo info{};
        // The caller states the size of the record before the lock; a record that gives another
        // size is refused.
        info.size = kGrLfbInfoSize;
        std::vector<uint16_t> out;
        if (!grLfbLock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false,
                       &info)) {
            // A refused lock gives an empty vector, so a caller has to have a frame before it
            // indexes it with at.
            return out;
        }
        out.resize(static_cast<size_t>(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            // The locked rows are strideInBytes apart, while the result is packed at 640 pixels a
            // row, so rows are copied one by one.
            std::memcpy(out.data() + static_cast<size_t>(y) * kWidth,
                        static_cast<const uint8_t*>(info.lfbPtr) + size_t{info.strideInBytes} * y, kWidth * 2);
        }
        grLfbUnlock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER);
        return out;
    }

    static uint16_t at(const std::vector<uint16_t>& frame, int32_t x, int32_t y) {
        // The index is not checked: x has to be below 640, y below 480, and the frame one that
        // readBack filled.
        return frame[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
    }
};

// The low bits are cut off, not rounded: 0x80 in all three channels gives 16, 32 and 16, which is
// 0x8410. Channels must be at most 255, or they would run into their neighbour's bits.
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// The colour a texel of a format shows: 8-bit channels and alpha.
struct Texel {
    uint32_t r, g, b, a;
};

// The top bits are repeated in the gap below, so full stays full and zero stays zero: for five
// bits 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. This fills eight bits for widths of four
// and more.
uint32_t expand(uint32_t v, uint32_t bits) {
    const uint32_t x = v << (8 - bits);
    return x | (x >> bits);
}

// The raw value must have its unused upper bits clear, since several formats take their top field
// with a bare shift. The palette is read for GR_TEXFMT_P_8 alone, and the alpha of its entries is
// not used.
Texel decode(uint32_t format, uint32_t v, const uint32_t* palette) {
    switch (format) {
        case GR_TEXFMT_RGB_565:
            return {expand(v >> 11, 5), expand((v >> 5) & 63, 6), expand(v & 31, 5), 255};
        case GR_TEXFMT_ARGB_4444:
            // Multiplying by 17 writes the four bits twice, so 15 becomes 255 and 8 becomes 136.
            return {((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, (v >> 12) * 17};
        case GR_TEXFMT_ARGB_1555:
            return {expand((v >> 10) & 31, 5), expand((v >> 5) & 31, 5), expand(v & 31, 5), (v >> 15) * 255};
        case GR_TEXFMT_ARGB_8888:
            return {(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24};
        case GR_TEXFMT_P_8: {
            const uint32_t p = palette[v & 255];
            return {(p >> 16) & 255, (p >> 8) & 255, p & 255, 255};
        }
        case 0xd:  // alpha and intensity 88
            return {v & 255, v & 255, v & 255, v >> 8};
        case 0x3:  // intensity 8
            return {v, v, v, 255};
        default:
            return {0, 0, 0, 0};
    }
}

uint32_t bytesOf(uint32_t format) {
    // The 32-bit format is picked out first because the split below knows only one and two bytes.
    if (format == GR_TEXFMT_ARGB_8888) return 4;
    return format < GR_TEXFMT_16BIT ? 1 : 2;
}

TEST_F(GlideGl, EveryTextureFormatAndSizeComesBackFromTheScreenAsItsTexels) {
    struct Case {
        uint32_t format;
        int32_t lod;
        int32_t aspect;
    };
    // A level allows an aspect only up to its own number, which gives 1 + 3 + 5 + 6 * 7 = 51 sizes
    // for each of the two formats. With the five single cases that makes 107 textures.
    std::vector<Case> cases;
    // The sizes the texel converters make: up to 256 on the longer side,
    // every aspect of the board, for both formats the game downloads.
    for (uint32_t format : {GR_TEXFMT_RGB_565, GR_TEXFMT_ARGB_4444}) {
        for (int32_t lod = 0; lod <= 8; ++lod) {
            for (int32_t aspect = -3; aspect <= 3; ++aspect) {
                // A shorter side would otherwise vanish: level 2 with aspect 3 would be 4 >> 3 = 0
                // texels high.
                if (lod < (aspect < 0 ? -aspect : aspect)) continue;
                cases.push_back({format, lod, aspect});
            }
        }
    }
    for (uint32_t format : {GR_TEXFMT_ARGB_1555, GR_TEXFMT_ARGB_8888, GR_TEXFMT_P_8, 0xdu, 0x3u}) {
        // Level 4 with aspect 1 is 16 by 8 texels.
        cases.push_back({format, 4, 1});
    }
    uint32_t palette[256];
    // The factor is odd, so all 256 entries stay different after the cut to 24 bits. The cut keeps
    // the carry out of the top byte: entry 255 would be 0x010203f9 and becomes 0x0203f9.
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xff000000u | (i * 0x010307u & 0xffffffu);
    grTexDownloadTable(GR_TEXTABLE_PALETTE, palette);
    textured();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " lod " << c.lod << " aspect " << c.aspect);
        const int32_t side = 1 << c.lod;
        // The level gives the longer side and the sign of the aspect says which side is shorter.
        // Level 8 is 256 by 32 at aspect 3 and 32 by 256 at aspect -3.
        const int32_t width = c.aspect >= 0 ? side : side >> -c.aspect;
        const int32_t height = c.aspect >= 0 ? side >> c.aspect : side;
        const uint32_t bytes = bytesOf(c.format);
        std::vector<uint8_t> texels(static_cast<size_t>(width) * height * bytes);
        // Level times 16 plus aspect differs for each size, so two sizes of one format do not
        // start from the same seed.
        uint32_t seed = 12345u + static_cast<uint32_t>(c.lod * 16 + c.aspect);
        for (uint8_t& b : texels) {
            seed = seed * 1103515245u + 12345u;
            // The byte is taken from bits 16 to 23 because the lowest bits of such a generator
            // repeat after a few steps.
            b = static_cast<uint8_t>(seed >> 16);
        }
        // Smallest and largest level are the same, so the texture has a single level and no other
        // can be sampled.
        const GrTexInfo info{c.lod, c.lod, c.aspect, c.format, texels.data()};
        // All cases use the same address, so a texture kept from the case before would show up as
        // wrong texels.
        const uint32_t address = 4096;
        grTexDownloadMipMap(GR_TMU0, address, GR_MIPMAPLEVELMASK_BOTH, &info);
        grTexSource(GR_TMU0, address, GR_MIPMAPLEVELMASK_BOTH, &info);
        // Each texel covers k by k pixels; s and t span 256 on the longer side.
        const int32_t k = side <= 128 ? 2 : 1;
        // A texture of 8 by 4 gets 256 for s and 128 for t, which covers it once without wrapping.
        // Sides up to 128 are drawn at two pixels a texel; 256 is drawn at one, since 512 rows
        // would not fit in 480.
        const float sRange = 256.0f * static_cast<float>(width) / static_cast<float>(side);
        const float tRange = 256.0f * static_cast<float>(height) / static_cast<float>(side);
        grBufferClear(0, 0, 0);
        // Pixel centres fall a quarter and three quarters into a texel at double size and in its
        // middle at single size. None lies on a texel's edge, where rounding could pick the
        // neighbour.
        rect(0, 0, static_cast<float>(k * width), static_cast<float>(k * height), 0, 0xffffffffu, sRange, tRange);
        const std::vector<uint16_t> frame = readBack();
        ASSERT_FALSE(frame.empty());
        int32_t wrong = 0;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Formats of one or two bytes fill just the low part of v on a little-endian
                // machine, so the rest has to be zero for decode.
                uint32_t v = 0;
                std::memcpy(&v, texels.data() + (static_cast<size_t>(y) * width + x) * bytes, bytes);
                const Texel t = decode(c.format, v, palette);
                const uint16_t want = rgb565(t.r, t.g, t.b);
                for (int32_t dy = 0; dy < k; ++dy) {
                    for (int32_t dx = 0; dx < k; ++dx) {
                        if (at(frame, k * x + dx, k * y + dy) != want) ++wrong;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        // Nothing beyond the rectangle.
        if (k * width < kWidth) {
            EXPECT_EQ(at(frame, k * width, 0), 0);
        }
    }
}

TEST_F(GlideGl, TexelAlphaReachesTheAlphaCombine) {
    // The texel's alpha as grey: the constant white scaled by texture alpha.
    std::vector<uint16_t> texels(16 * 16);
    // The column number goes into the alpha bits and the colour bits are all set, so column 5
    // holds 0x5fff. If colour were used in place of alpha, every column would be white.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint16_t>((i & 15) << 12 | 0x0fff);
    const GrTexInfo info{4, 4, 0, GR_TEXFMT_ARGB_4444, texels.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grConstantColorValue(0xffffffffu);
    // Constant white times the texel's alpha: column 5 shows 5 * 17 = 85 in each channel. At 16
    // pixels for 16 texels, column and alpha are the same number.
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, 0x4 /* texture alpha */, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_CONSTANT, false);
    grBufferClear(0, 0, 0);
    rect(0, 0, 16, 16, 0, 0xffffffffu, 256, 256);
    const std::vector<uint16_t> frame = readBack();
    for (uint32_t a = 0; a < 16; ++a) {
        EXPECT_EQ(at(frame, static_cast<int32_t>(a), 3), rgb565(a * 17, a * 17, a * 17)) << a;
    }
}

TEST_F(GlideGl, DepthTestAndDepthWritesDecideWhatShows) {
    grDepthBufferMode(GR_DEPTHBUFFER_ZBUFFER);
    // Greater or equal counts as nearer, so a depth cleared to 0 lets the first rectangle through
    // at the depths used here.
    grDepthBufferFunction(GR_CMP_GEQUAL);
    struct Step {
        float ooz;
        bool depthWrite;
        uint32_t argb;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        uint16_t shown;
    };
    const Case cases[] = {
        {"the nearer (greater) one drawn later wins",
         {{1000, true, 0xffff0000u}, {2000, true, 0xff00ff00u}},
         rgb565(0, 255, 0)},
        {"a farther one drawn later is hidden", {{2000, true, 0xffff0000u}, {1000, true, 0xff00ff00u}}, rgb565(255, 0, 0)},
        {"equal depth passes", {{1500, true, 0xffff0000u}, {1500, true, 0xff0000ffu}}, rgb565(0, 0, 255)},
        {"without depth writes a farther one still shows over it",
         {{3000, false, 0xffff0000u}, {1000, true, 0xff00ff00u}},
         rgb565(0, 255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Depth writes are on before the clear so that it resets the depth buffer too. Otherwise
        // depths left by the case before would decide what shows.
        grDepthMask(true);
        grBufferClear(0, 0, 0);
        for (const Step& s : c.steps) {
            // In the last case the rectangle at 3000 leaves the depth at 0, so the one at 1000
            // still passes the test and covers it.
            grDepthMask(s.depthWrite);
            rect(10, 10, 50, 50, s.ooz, s.argb);
        }
        const std::vector<uint16_t> frame = readBack();
        EXPECT_EQ(at(frame, 30, 30), c.shown);
        EXPECT_EQ(at(frame, 5, 5), 0);
    }
    // The depth comparison is switched off with the depth buffer.
    grDepthMask(true);
    grBufferClear(0, 0, 0);
    // With the test on, the second rectangle would be hidden, as 1000 is less than 2000. Green on
    // the screen therefore shows that the comparison is off.
    rect(10, 10, 50, 50, 2000, 0xffff0000u);
    grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
    rect(10, 10, 50, 50, 1000, 0xff00ff00u);
    EXPECT_EQ(at(readBack(), 30, 30), rgb565(0, 255, 0));
}

TEST_F(GlideGl, BlendingAlphaTestCullingAndClipGiveTheExpectedPixels) {
    struct Case {
        const char* what;
        // Source and destination factor for colour; the factors for alpha stay at one and zero in
        // all cases.
        uint32_t blend[2];
        uint32_t background;  // ARGB clear colour
        uint32_t drawn;       // ARGB of the rectangle
        uint32_t want[3];     // 8-bit channels expected
    };
    // Half alpha over black gives 255 * 128 / 255 = 0x80. The sum 0xc0 + 0x80 passes 0xff and
    // stays there, while 0x20 + 0x10 simply gives 0x30.
    const Case cases[] = {
        {"opaque", {GR_BLEND_ONE, GR_BLEND_ZERO}, 0x00204080u, 0xff808080u, {0x80, 0x80, 0x80}},
        {"half by source alpha",
         {GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA},
         0x00000000u,
         0x80ffffffu,
         {0x80, 0x80, 0x80}},
        {"additive saturates", {GR_BLEND_ONE, GR_BLEND_ONE}, 0x00c0c0c0u, 0xff808080u, {0xff, 0xff, 0xff}},
        {"additive adds", {GR_BLEND_ONE, GR_BLEND_ONE}, 0x00102030u, 0xff101010u, {0x20, 0x30, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grAlphaBlendFunction(c.blend[0], c.blend[1], GR_BLEND_ONE, GR_BLEND_ZERO);
        grBufferClear(c.background, 0, 0);
        rect(0, 0, 32, 32, 0, c.drawn);
        const uint16_t got = at(readBack(), 16, 16);
        const int32_t channels[3] = {got >> 11, (got >> 5) & 63, got & 31};
        const int32_t want[3] = {static_cast<int32_t>(c.want[0] >> 3), static_cast<int32_t>(c.want[1] >> 2),
                                 static_cast<int32_t>(c.want[2] >> 3)};
        // Blending may round where the expected value is cut off, so each channel may be one step
        // of its five or six bits away.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(channels[i], want[i], 1) << "channel " << i;
    }
    // The last case leaves additive blending set, which would mix the background into the checks
    // that follow.
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);

    // The alpha test drops what fails it.
    grBufferClear(0, 0, 0);
    grAlphaTestFunction(4);  // greater
    // The alpha must be greater than 0x80, so the rectangle at 0x40 leaves the black clear colour
    // and the one at 0xc0 is drawn.
    grAlphaTestReferenceValue(0x80);
    rect(0, 0, 16, 16, 0, 0x40ff0000u);
    rect(16, 0, 32, 16, 0, 0xc0ff0000u);
    grAlphaTestFunction(GR_CMP_ALWAYS);
    std::vector<uint16_t> frame = readBack();
    EXPECT_EQ(at(frame, 8, 8), 0);
    EXPECT_EQ(at(frame, 24, 8), rgb565(255, 0, 0));

    // Culling by winding on the screen.
    grBufferClear(0, 0, 0);
    const Vertex a{100, 100, 0, 1, 0, 0, 0, 0xffffffffu};
    const Vertex b{140, 100, 0, 1, 0, 0, 0, 0xffffffffu};
    const Vertex c{100, 140, 0, 1, 0, 0, 0, 0xffffffffu};
    grCullMode(1);
    // From a the edges go 40 right and 40 down, which makes the cross product +1600 with y
    // pointing down. Swapping two corners turns the sign.
    grDrawTriangle(&a, &b, &c);  // clockwise on the screen: positive area
    grDrawTriangle(&a, &c, &b);  // its mirror: culled
    grCullMode(2);
    const Vertex d{300, 100, 0, 1, 0, 0, 0, 0xffffffffu};
    const Vertex e{340, 100, 0, 1, 0, 0, 0, 0xffffffffu};
    const Vertex f{300, 140, 0, 1, 0, 0, 0, 0xffffffffu};
    grDrawTriangle(&d, &e, &f);  // culled
    // The triangles of rect have positive area, which mode 2 drops, so the clip check below would
    // draw nothing without this.
    grCullMode(GR_CULL_DISABLE);
    frame = readBack();
    EXPECT_EQ(at(frame, 105, 105), 0xffff);
    EXPECT_EQ(at(frame, 305, 105), 0);

    // The clip window bounds drawing and clearing.
    grBufferClear(0, 0, 0);
    grClipWindow(10, 10, 20, 20);
    rect(0, 0, 40, 40, 0, 0xffffffffu);
    // The clear comes after the white rectangle and paints over it within the clip window. Black
    // at 25,25 then shows that both kept inside, since either one would have coloured that pixel.
    grBufferClear(0x00ff0000u, 0, 0);
    // The full window is set again so that later clears reach the whole screen.
    grClipWindow(0, 0, kWidth, kHeight);
    frame = readBack();
    EXPECT_EQ(at(frame, 15, 15), rgb565(255, 0, 0));
    EXPECT_EQ(at(frame, 25, 25), 0);
    EXPECT_EQ(at(frame, 9, 15), 0);
}

TEST_F(GlideGl, TheFrameBufferLockSeesWhatGlDrewAndGlDrawsOverWhatWasWritten) {
    grBufferClear(0x000000ffu, 0, 0);
    rect(0, 0, 10, 10, 0, 0xff00ff00u);
    // The write and read apertures are different addresses over the same
    // pixels, and both hold what GL drew.
    GrLfbInfo writeLock{};
    writeLock.size = kGrLfbInfoSize;
    GrLfbInfo readLock{};
    readLock.size = kGrLfbInfoSize;
    ASSERT_TRUE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false,
                          &writeLock));
    ASSERT_TRUE(grLfbLock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false,
                          &readLock));
    EXPECT_NE(writeLock.lfbPtr, readLock.lfbPtr);
    auto* write = static_cast<uint16_t*>(writeLock.lfbPtr);
    const auto* read = static_cast<const uint16_t*>(readLock.lfbPtr);
    // The stride is in bytes and the pixels have two, so it is halved to step the uint16_t
    // pointers. The write lock's stride serves both pointers.
    const uint32_t pitch = writeLock.strideInBytes / 2;
    // Pixel 5,5 lies in the green rectangle and 50,5 on the blue clear, so both earlier GL
    // operations must already be in the locked memory.
    EXPECT_EQ(read[5 * pitch + 5], rgb565(0, 255, 0));
    EXPECT_EQ(read[5 * pitch + 50], rgb565(0, 0, 255));
    // A 2D row written through the lock.
    for (uint32_t x = 100; x < 200; ++x) write[20 * pitch + x] = static_cast<uint16_t>(x * 331);
    // The value is read while both locks are still held, so a write has to be visible in the other
    // aperture without an unlock. 150 * 331 is 49650; from x = 198 on the product passes 65535 and
    // wraps.
    EXPECT_EQ(read[20 * pitch + 150], static_cast<uint16_t>(150 * 331));
    grLfbUnlock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER);
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    // GL draws over the written pixels and keeps the rest of them.
    rect(150, 0, 160, 40, 0, 0xffff0000u);
    // The rectangle covers columns 150 to 159 of the written row. Column 120 must keep 39720 from
    // the lock, and column 155 must be red.
    const std::vector<uint16_t> frame = readBack();
    EXPECT_EQ(at(frame, 120, 20), static_cast<uint16_t>(120 * 331));
    EXPECT_EQ(at(frame, 155, 20), rgb565(255, 0, 0));
    EXPECT_EQ(at(frame, 5, 5), rgb565(0, 255, 0));
    // The swap shows it: the front buffer holds the frame.
    grBufferSwap(1);
    // The frame read before the swap is compared whole, so the swap has to carry over the written
    // row as well as what GL drew.
    EXPECT_EQ(glideBufferPixels(GR_BUFFER_FRONTBUFFER), frame);
    // The next frame is drawn from a clear.
    grBufferClear(0, 0, 0);
    EXPECT_EQ(at(readBack(), 120, 20), 0);
}

}  // namespace
