// The 3dfx blitters: the blend kernels' two forms, destination reads through
// the read lock, clipping on the wide frame buffer, memory targets and bad
// input.
#include "display/glide_blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/glide_backend.h"
#include "display/sprite_set.h"
#include "display_fixture.h"
#include "glide_scene.h"

namespace {

constexpr SceneBlitters kGlideBlitters{glideBlitSprite,        glideBlitSpriteDimmed,       glideBlitSpriteZoomed,
                                       glideBlitSpriteStretched, glideBlitSpriteWithPalette, glideBlitSpriteTinted,
                                       glideBlitSpriteAdditive, glideBlitSpriteAdditiveHalf, glideFillRect};

// A locked screen of `stride` pixels a row whose reads come from a second
// buffer: what is written is not what is read, as through a write aperture.
class GlideBlit : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(setMode(kFormat565));
        glideSetKernel(GlideKernel::sse2);
    }
    void TearDown() override {
        glideSetKernel(GlideKernel::sse2);
        ScreenSurface = Surface{};
        glideState = GlideState{};
        DisplayTest::TearDown();
    }

    void lockScreen(int32_t stride, int32_t height, uint16_t written, uint16_t readBack, bool separateReads) {
        writes_.assign(static_cast<size_t>(stride * height), written);
        reads_.assign(writes_.size(), readBack);
        ScreenSurface = {stride, height, 2, writes_.data()};
        glideState.lfbReadDistance =
            separateReads ? static_cast<std::ptrdiff_t>(reinterpret_cast<uintptr_t>(reads_.data()) -
                                                        reinterpret_cast<uintptr_t>(writes_.data()))
                          : 0;
    }

    SpriteSet* prepared(const Bytes& bytes) {
        auto* set = inHeap<SpriteSet>(bytes);
        EXPECT_TRUE(displayServices.spritePrepare(set).has_value());
        return set;
    }

    std::vector<uint16_t> writes_;
    std::vector<uint16_t> reads_;
};

TEST_F(GlideBlit, BothKernelFormsBlendEveryChannelValueAlike) {
    for (const bool dimmed : {false, true}) {
        for (uint32_t d6 = 0; d6 < 64; ++d6) {
            const auto destination = static_cast<uint16_t>((d6 >> 1) << 11 | d6 << 5 | (d6 >> 1));
            for (uint32_t s = 0; s < 256; ++s) {
                const uint32_t colour = s << 16 | (255 - s) << 8 | s;
                for (uint32_t a = 0; a < 256; ++a) {
                    const uint16_t scalar = glideBlendPixel(GlideKernel::scalar, colour, a, destination, dimmed);
                    const uint16_t sse2 = glideBlendPixel(GlideKernel::sse2, colour, a, destination, dimmed);
                    if (scalar != sse2) {
                        FAIL() << "colour " << colour << " alpha " << a << " over " << destination << " dimmed "
                               << dimmed << ": " << scalar << " against " << sse2;
                    }
                }
            }
        }
    }
    struct Case {
        uint32_t colour, alpha;
        uint16_t destination, expected;
        bool dimmed;
    };
    const Case cases[] = {
        {0xFFFFFF, 128, 0x0000, 0x8410, false},  // white half over black
        {0xFFFFFF, 254, 0xFFFF, 0xFFFF, false},  // nearly opaque white over white stays white
        {0x000000, 128, 0xFFFF, 0x7BEF, false},  // half-transparent black over white: mid grey
        {0xFFFFFF, 255, 0x0000, 0x7BEF, true},   // dimmed opaque white over black: half strength
    };
    for (const Case& c : cases) {
        for (const GlideKernel k : {GlideKernel::scalar, GlideKernel::sse2}) {
            EXPECT_EQ(glideBlendPixel(k, c.colour, c.alpha, c.destination, c.dimmed), c.expected)
                << std::hex << c.colour << " at " << c.alpha;
        }
    }
}

TEST_F(GlideBlit, DestinationPixelsAreReadThroughTheReadLock) {
    // Written pixels hold rubbish; reads see white. Every blended result must
    // come from white, every opaque one from the source alone.
    const Bytes bytes =
        GfxBuilder().image32(4, 1, {0x80000000, 0xFF0000FF, 0x00FF0000, 0x40202020}).build();
    SpriteSet* set = prepared(bytes);
    const ClipRect clip{0, 0, 16, 4};
    struct Case {
        const char* name;
        void (*draw)(SpriteSet*, ClipRect);
        std::vector<uint16_t> row;  // the first four pixels of row 0; 0x5555 untouched
    };
    const uint16_t blendBlack = glideBlendPixel(GlideKernel::scalar, 0x000000, 0x80, 0xFFFF, false);
    const uint16_t blendGrey = glideBlendPixel(GlideKernel::scalar, 0x202020, 0x40, 0xFFFF, false);
    const Case cases[] = {
        {"sprite", [](SpriteSet* s, ClipRect c) { glideBlitSprite(&ScreenSurface, s, 0, 0, 0, c); },
         {blendBlack, 0x001F, 0x5555, blendGrey}},
        {"dimmed", [](SpriteSet* s, ClipRect c) { glideBlitSpriteDimmed(&ScreenSurface, s, 0, 0, 0, c); },
         {glideBlendPixel(GlideKernel::scalar, 0x000000, 0x80, 0xFFFF, true),
          glideBlendPixel(GlideKernel::scalar, 0x0000FF, 0xFF, 0xFFFF, true), 0x5555,
          glideBlendPixel(GlideKernel::scalar, 0x202020, 0x40, 0xFFFF, true)}},
        {"additive", [](SpriteSet* s, ClipRect c) { glideBlitSpriteAdditive(&ScreenSurface, s, 0, 0, 0, c); },
         {0x5555, 0xFFFF, 0xFFFF, 0xFFFF}},
        {"fill", [](SpriteSet*, ClipRect c) { glideFillRect(&ScreenSurface, 0x80000000, 0, 0, 4, 1, c); },
         {blendBlack, blendBlack, blendBlack, blendBlack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const GlideKernel k : {GlideKernel::scalar, GlideKernel::sse2}) {
            glideSetKernel(k);
            lockScreen(16, 4, 0x5555, 0xFFFF, true);
            c.draw(set, clip);
            EXPECT_EQ(std::vector<uint16_t>(writes_.begin(), writes_.begin() + 4), c.row);
            EXPECT_EQ(writes_[16], 0x5555);  // row 1 untouched
        }
    }
}

TEST_F(GlideBlit, BothKernelFormsDrawTheSameScene) {
    SpriteSet* set = prepared(sceneSet());
    std::vector<uint16_t> drawn[2];
    for (const GlideKernel k : {GlideKernel::scalar, GlideKernel::sse2}) {
        glideSetKernel(k);
        lockScreen(256, 120, 0, 0, false);
        drawScene(&ScreenSurface, set, kGlideBlitters);
        drawn[k == GlideKernel::sse2] = writes_;
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    // The scene leaves the columns beyond its clip rectangles alone.
    EXPECT_EQ(drawn[1][200], 0);
    EXPECT_NE(drawn[1][199], 0);
}

TEST_F(GlideBlit, TheScreenIsClippedAtItsEdgesAndItsStride) {
    const Bytes bytes = GfxBuilder().image32(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF)).build();
    SpriteSet* set = prepared(bytes);
    // A frame buffer of 8 pixels a row for a mode 6 wide: the caller's clip
    // keeps the mode, the stride stops the blit.
    struct Case {
        int32_t x, y;
        ClipRect clip;
        std::vector<int32_t> drawn;  // indices of written pixels in the 8 × 4 buffer
    };
    const Case cases[] = {
        {-2, -3, {0, 0, 6, 4}, {0, 1}},
        {5, 2, {0, 0, 6, 4}, {21, 29}},
        {6, 0, {0, 0, 8, 4}, {6, 7, 14, 15, 22, 23, 30, 31}},
        {6, 0, {0, 0, 100, 100}, {6, 7, 14, 15, 22, 23, 30, 31}},
        {2, 1, {3, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        lockScreen(8, 4, 0, 0, false);
        glideBlitSprite(&ScreenSurface, set, 0, c.x, c.y, c.clip);
        std::vector<int32_t> drawn;
        for (int32_t i = 0; i < 32; ++i) {
            if (writes_[static_cast<size_t>(i)] != 0) drawn.push_back(i);
        }
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(GlideBlit, MemorySurfacesAreDrawnAsInA16BitMode) {
    const Bytes bytes = GfxBuilder()
                            .image32(1, 1, {0xFFFFFFFF})
                            .image32(2, 1, {0xFF0000FF, 0x80FFFFFF})
                            .build();
    SpriteSet* set = prepared(bytes);
    const ClipRect clip{0, 0, 8, 8};
    Surface* memory16 = *displayServices.dispCreateSurface(8, 8, 2);
    Surface* memory32 = *displayServices.dispCreateSurface(8, 8, 4);

    // A tinted glyph takes the tint's colour: opaque white × 0xFFE0E0E0
    // is (223, 223, 223) at alpha 254 over black.
    glideBlitSpriteTinted(memory16, set, 0, 0xFFE0E0E0, 1, 1, clip);
    const auto* p16 = static_cast<const uint16_t*>(memory16->pixels);
    EXPECT_EQ(p16[9], glideBlendPixel(GlideKernel::scalar, 0xDFDFDF, 254, 0, false));
    // A zoomed sprite is magnified by the factor.
    glideBlitSpriteZoomed(memory16, set, 1, 3, 2, 3, clip);
    for (int32_t x = 2; x < 8; ++x) {
        const uint16_t expected = x < 5 ? 0x001F : glideBlendPixel(GlideKernel::scalar, 0xFFFFFF, 0x80, 0, false);
        for (int32_t y = 3; y < 6; ++y) EXPECT_EQ(p16[y * 8 + x], expected) << x << "," << y;
    }
    EXPECT_EQ(p16[6 * 8 + 2], 0);
    // A surface of 4 bytes per pixel is left alone by every blitter.
    glideBlitSprite(memory32, set, 1, 0, 0, clip);
    glideFillRect(memory32, 0xFFFFFFFF, 0, 0, 8, 8, clip);
    glideBlitSpriteStretched(memory32, set, 1, 0, 0, 4, 4);
    const auto* p32 = static_cast<const uint8_t*>(memory32->pixels);
    EXPECT_TRUE(std::all_of(p32, p32 + 8 * 8 * 4, [](uint8_t b) { return b == 0; }));
    displayServices.dispFreeSurface(memory16);
    displayServices.dispFreeSurface(memory32);
}

TEST_F(GlideBlit, BadInputDrawsNothing) {
    Bytes bytes = GfxBuilder().palette({0xFFFFFFFF}).image8(0, 2, 2, {0, 0, 0, 0}).image32(2, 2, {
        0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}).build();
    SpriteSet* set = prepared(bytes);
    Bytes wrongMagic = bytes;
    wrongMagic[0] = 'x';
    auto* notASet = inHeap<SpriteSet>(wrongMagic);
    const ClipRect clip{0, 0, 8, 8};
    struct Case {
        const char* name;
        void (*draw)(SpriteSet* set, SpriteSet* notASet, ClipRect clip);
    };
    const Case cases[] = {
        {"wrong magic", [](SpriteSet*, SpriteSet* n, ClipRect c) { glideBlitSprite(&ScreenSurface, n, 0, 0, 0, c); }},
        {"image past the count",
         [](SpriteSet* s, SpriteSet*, ClipRect c) { glideBlitSprite(&ScreenSurface, s, 2, 0, 0, c); }},
        {"palette past the count",
         [](SpriteSet* s, SpriteSet*, ClipRect c) { glideBlitSpriteWithPalette(&ScreenSurface, s, 0, 1, 0, 0, c); }},
        {"empty clip", [](SpriteSet* s, SpriteSet*, ClipRect) { glideBlitSprite(&ScreenSurface, s, 0, 0, 0, {4, 0, 4, 8}); }},
        {"zoom factor 0",
         [](SpriteSet* s, SpriteSet*, ClipRect c) { glideBlitSpriteZoomed(&ScreenSurface, s, 0, 0, 0, 0, c); }},
        {"stretched 8-bit image",
         [](SpriteSet* s, SpriteSet*, ClipRect) { glideBlitSpriteStretched(&ScreenSurface, s, 0, 0, 0, 4, 4); }},
        {"stretched wholly outside",
         [](SpriteSet* s, SpriteSet*, ClipRect) { glideBlitSpriteStretched(&ScreenSurface, s, 1, 8, -100, 40, 40); }},
        {"fill of alpha 0",
         [](SpriteSet*, SpriteSet*, ClipRect c) { glideFillRect(&ScreenSurface, 0x00FFFFFF, 0, 0, 8, 8, c); }},
        {"fill right of its left",
         [](SpriteSet*, SpriteSet*, ClipRect c) { glideFillRect(&ScreenSurface, 0xFFFFFFFF, 5, 0, 5, 8, c); }},
        {"null surface", [](SpriteSet* s, SpriteSet*, ClipRect c) { glideBlitSprite(nullptr, s, 0, 0, 0, c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lockScreen(8, 8, 0, 0, false);
        c.draw(set, notASet, clip);
        EXPECT_TRUE(std::all_of(writes_.begin(), writes_.end(), [](uint16_t p) { return p == 0; }));
    }
    // An unlocked screen has no pixels and is not drawn into.
    ScreenSurface = {8, 8, 2, nullptr};
    glideBlitSprite(&ScreenSurface, set, 0, 0, 0, clip);
    glideFillRect(&ScreenSurface, 0xFFFFFFFF, 0, 0, 8, 8, clip);
}

}  // namespace
