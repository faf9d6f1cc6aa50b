// The 3dfx blitters: destination reads through the frame buffer's read lock
// (in the row kernels of both forms and in every blitter), clipping on the
// wide frame buffer, memory targets and bad input.
#include "display/glide_blit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/blit_rows.h"
#include "display/blitters.h"
#include "display/glide_backend.h"
#include "display/sprite_set.h"
#include "display_fixture.h"

namespace {

// Fills the write buffer before a draw. A pixel that still holds it was left alone, and a blend
// that took it as the background gives a wrong colour, which shows that the target was read from
// the wrong buffer.
constexpr uint16_t kRubbish = 0x5555;

// Gives a distance in bytes, negative if the second address is lower. It goes through integers
// because subtracting pointers into two separate arrays is undefined.
std::ptrdiff_t distance(const void* from, const void* to) {
    return static_cast<std::ptrdiff_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
}

// A background that differs from pixel to pixel.
std::vector<uint16_t> background(size_t pixels) {
    std::vector<uint16_t> b(pixels);
    // The product is shifted before it is cut to 16 bits: pixel 0 is 0, and pixel 1 is 0x9E3779B1
    // >> 7, whose low half is 0x6EF3. Neighbours differ, so a read at a wrong offset shows.
    for (size_t i = 0; i < pixels; ++i) b[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    return b;
}

// Runs the board's blitters on plain memory in a 5-6-5 format. lockScreen sets the two globals
// they go by, ScreenSurface and the read distance, without opening a board.
class GlideBlit : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(setMode(kFormat565));
    }
    // Both globals point into buffers owned by the fixture, so they are cleared before those
    // buffers go away.
    void TearDown() override {
        ScreenSurface = Surface{};
        glideState = GlideState{};
        DisplayTest::TearDown();
    }

    // A locked screen of `stride` pixels a row whose writes land in one
    // buffer and whose reads come from another, as through a write aperture
    // that cannot be read back.
    void lockScreen(int32_t stride, int32_t height, const std::vector<uint16_t>& readBack) {
        // Both buffers are members, so the addresses stored below hold until the next lockScreen,
        // which may move them. Each call also wipes what the last blit wrote.
        writes_.assign(static_cast<size_t>(stride * height), kRubbish);
        reads_ = readBack;
        // The surface's width is the stride and not the width of the mode, as under a real frame
        // lock.
        ScreenSurface = {stride, height, 2, writes_.data()};
        glideState.lfbReadDistance = distance(writes_.data(), reads_.data());
    }

    // The set lies in the fixture's heap and is prepared in place, so one set can serve all cases
    // of a test.
    SpriteSet* prepared(const Bytes& bytes) {
        auto* set = inHeap<SpriteSet>(bytes);
        EXPECT_TRUE(displayServices.spritePrepare(set).has_value());
        return set;
    }

    std::vector<uint16_t> writes_;
    std::vector<uint16_t> reads_;
};

TEST_F(GlideBlit, RowKernelsOfBothFormsReadTheTargetThroughTheDistance) {
    // Rows drawn with their reads elsewhere equal rows drawn in place over
    // what is read, for every operation, both kinds of source and every
    // tail length of the four-pixel steps.
    std::vector<uint32_t> palette(256), colours(9);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = ((i * 53) & 0xFF) << 24 | i * 0x010305;
    // Picks entries 1, 30, 59 and so on to 233. Their alphas run from 53 to 61, since 29 × 53 is 1
    // modulo 256, so all nine colours are translucent.
    for (uint32_t i = 0; i < 9; ++i) colours[i] = palette[i * 29 + 1];
    std::vector<PaletteEntry> entries;
    // Each entry pairs the full colour with the same alpha over the colour converted to the
    // screen's format.
    for (uint32_t c : palette) entries.push_back({c, (c & 0xFF000000u) | colourToScreen(*displayState.colourTable, c)});
    std::vector<uint8_t> indices;
    // The same nine entries as in colours, so the indexed and the direct source describe the same
    // pixels.
    for (uint32_t i = 0; i < 9; ++i) indices.push_back(static_cast<uint8_t>(i * 29 + 1));
    const RowOp ops[] = {RowOp::Standard, RowOp::StandardRaw, RowOp::Dimmed,
                         RowOp::Tinted,   RowOp::Additive,    RowOp::AdditiveHalf};
    using Row = void (*)(uint16_t*, SourceRow, int32_t, RowOp, const RowFormat&);
    using Fill = void (*)(uint16_t*, int32_t, uint32_t, const RowFormat&);
    const struct {
        Row row;
        Fill fill;
    } kernels[] = {{blit_scalar::spriteRow16, blit_scalar::fillBlendRow16},
                   {blit_sse2::spriteRow16, blit_sse2::fillBlendRow16}};
    const std::vector<uint16_t> under = background(9);
    for (const auto& k : kernels) {
        // For a kernel that works in steps of four, 1 to 3 are all tail, 4 and 8 have none, and 9
        // is two steps and one pixel.
        for (int32_t count = 1; count <= 9; ++count) {
            for (const bool indexed : {false, true}) {
                const SourceRow source{indexed ? indices.data() : reinterpret_cast<const uint8_t*>(colours.data()),
                                       indexed ? entries.data() : nullptr};
                for (const RowOp op : ops) {
                    // The first run leaves the read distance at its default, so reading and
                    // writing both happen in this copy. Its result is the reference for the second
                    // run.
                    std::vector<uint16_t> inPlace = under;
                    RowFormat format{displayState.colourTable, blendConstants, 0xC0F08040};
                    k.row(inPlace.data(), source, count, op, format);
                    std::vector<uint16_t> written(9, kRubbish);
                    // Adding this distance to the address of written[i] gives that of under[i], so
                    // each pixel is blended with its own background although the target holds
                    // rubbish.
                    format.readDistance = distance(written.data(), under.data());
                    k.row(written.data(), source, count, op, format);
                    for (int32_t i = 0; i < count; ++i) {
                        ASSERT_EQ(written[i], inPlace[i]) << "op " << int(op) << " count " << count << " pixel " << i;
                    }
                    // The buffer has nine pixels, so at a count of 9 there is none behind the row
                    // to look at.
                    if (count < 9) {
                        EXPECT_EQ(written[count], kRubbish);  // nothing past the row
                    }
                }
            }
            // The fill takes no source, so it runs once per count, outside the loops over sources
            // and operations. Alpha 0x80 makes it depend on the target.
            std::vector<uint16_t> inPlace = under;
            RowFormat format{displayState.colourTable, blendConstants, 0};
            k.fill(inPlace.data(), count, 0x80204060, format);
            std::vector<uint16_t> written(9, kRubbish);
            format.readDistance = distance(written.data(), under.data());
            k.fill(written.data(), count, 0x80204060, format);
            EXPECT_TRUE(std::equal(written.begin(), written.begin() + count, inPlace.begin())) << count;
        }
    }
}

TEST_F(GlideBlit, EveryBlitterReadsTheScreenThroughTheReadLock) {
    const Bytes bytes = GfxBuilder()
                            .palette({0x00000000, 0x80FF0000, 0xFF00FF00, 0x40FFFFFF, 0xC0000080})
                            .image8(0, 6, 3, {0, 1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3})
                            .image32(5, 2, {0x80000000, 0xFF0000FF, 0x00FF0000, 0x40202020, 0xFFFFFFFF, 0x10FFFFFF,
                                            0x00000000, 0x7F808080, 0xFE102030, 0x01FFFFFF})
                            .build();
    SpriteSet* sprites = prepared(bytes);
    const ClipRect clip{0, 0, 12, 6};
    // Both functions of a case must pass the same image, position and colour; they differ in the
    // routine called, so any difference in the pixels comes from there.
    struct Case {
        const char* name;
        void (*glide)(Surface*, SpriteSet*, ClipRect);
        void (*direct)(Surface*, SpriteSet*, ClipRect);
    };
    const Case cases[] = {
        {"sprite", [](Surface* s, SpriteSet* set, ClipRect c) { glideBlitSprite(s, set, 0, 1, 1, c); },
         [](Surface* s, SpriteSet* set, ClipRect c) { blitSprite16(s, set, 0, 1, 1, c); }},
        {"direct sprite", [](Surface* s, SpriteSet* set, ClipRect c) { glideBlitSprite(s, set, 1, 3, 2, c); },
         [](Surface* s, SpriteSet* set, ClipRect c) { blitSprite16(s, set, 1, 3, 2, c); }},
        {"dimmed", [](Surface* s, SpriteSet* set, ClipRect c) { glideBlitSpriteDimmed(s, set, 1, 0, 0, c); },
         [](Surface* s, SpriteSet* set, ClipRect c) { blitSpriteDimmed16(s, set, 1, 0, 0, c); }},
        {"zoomed", [](Surface* s, SpriteSet* set, ClipRect c) { glideBlitSpriteZoomed(s, set, 1, 2, 1, 1, c); },
         [](Surface* s, SpriteSet* set, ClipRect c) { blitSpriteZoomed16(s, set, 1, 2, 1, 1, c); }},
        {"with palette",
         [](Surface* s, SpriteSet* set, ClipRect c) { glideBlitSpriteWithPalette(s, set, 0, 0, 2, 0, c); },
         [](Surface* s, SpriteSet* set, ClipRect c) { blitSpriteWithPalette16(s, set, 0, 0, 2, 0, c); }},
        {"tinted",
         [](Surface* s, SpriteSet* set, ClipRect c) { glideBlitSpriteTinted(s, set, 0, 0xFFE0E0E0, 0, 2, c); },
         [](Surface* s, SpriteSet* set, ClipRect c) { blitSpriteTinted16(s, set, 0, 0xFFE0E0E0, 0, 2, c); }},
        {"additive", [](Surface* s, SpriteSet* set, ClipRect c) { glideBlitSpriteAdditive(s, set, 1, 4, 3, c); },
         [](Surface* s, SpriteSet* set, ClipRect c) { blitSpriteAdditive16(s, set, 1, 4, 3, c); }},
        {"additive half",
         [](Surface* s, SpriteSet* set, ClipRect c) { glideBlitSpriteAdditiveHalf(s, set, 0, 5, 1, c); },
         [](Surface* s, SpriteSet* set, ClipRect c) { blitSpriteAdditiveHalf16(s, set, 0, 5, 1, c); }},
        {"translucent fill",
         [](Surface* s, SpriteSet*, ClipRect c) { glideFillRect(s, 0x80000000, 1, 1, 11, 5, c); },
         [](Surface* s, SpriteSet*, ClipRect c) { blitFillRect16(s, 0x80000000, 1, 1, 11, 5, c); }},
    };
    const std::vector<uint16_t> under = background(12 * 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* memory = *displayServices.dispCreateSurface(12, 6, 2);
        // The memory surface starts with the background in place, while the locked screen offers
        // it through the read buffer alone.
        std::memcpy(memory->pixels, under.data(), under.size() * 2);
        c.direct(memory, sprites, clip);
        const auto* expected = static_cast<const uint16_t*>(memory->pixels);
        lockScreen(12, 6, under);
        c.glide(&ScreenSurface, sprites, clip);
        // A pixel the blit left alone may keep the rubbish of the write
        // aperture; every other one is what the 16-bit member drew.
        bool changed = false;
        for (size_t i = 0; i < under.size(); ++i) {
            // A blit may skip a pixel that it would not change, so rubbish is accepted where the
            // expected value equals the background, and nowhere else.
            if (writes_[i] == kRubbish && expected[i] == under[i]) continue;
            EXPECT_EQ(writes_[i], expected[i]) << "pixel " << i;
            changed = changed || expected[i] != under[i];
        }
        // Without this a blitter that drew nothing could pass, if the expected picture were equal
        // to the background.
        EXPECT_TRUE(changed);
        displayServices.dispFreeSurface(memory);
    }
}

TEST_F(GlideBlit, TheScreenIsClippedAtItsEdgesAndItsStride) {
    const Bytes bytes = GfxBuilder().image32(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF)).build();
    SpriteSet* set = prepared(bytes);
    // A frame buffer of 8 pixels a row for a mode 6 wide: the caller's clip
    // keeps to the mode, the stride stops the blit.
    struct Case {
        int32_t x, y;
        ClipRect clip;
        std::vector<int32_t> drawn;  // indices of written pixels in the 8 × 4 buffer
    };
    // Pixel index is y × 8 + x. At (-2, -3) just the last row and the two right columns are
    // inside, giving 0 and 1. At (5, 2) column 5 remains in rows 2 and 3: 21 and 29. The next two
    // stop at the stride, and the last clip has no width.
    const Case cases[] = {
        {-2, -3, {0, 0, 6, 4}, {0, 1}},
        {5, 2, {0, 0, 6, 4}, {21, 29}},
        {6, 0, {0, 0, 8, 4}, {6, 7, 14, 15, 22, 23, 30, 31}},
        {6, 0, {0, 0, 100, 100}, {6, 7, 14, 15, 22, 23, 30, 31}},
        {2, 1, {3, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        lockScreen(8, 4, std::vector<uint16_t>(32, 0));
        glideBlitSprite(&ScreenSurface, set, 0, c.x, c.y, c.clip);
        std::vector<int32_t> drawn;
        for (int32_t i = 0; i < 32; ++i) {
            // The sprite is opaque white, 0xFFFF on this screen, which differs from the rubbish,
            // so this finds exactly the pixels it wrote.
            if (writes_[static_cast<size_t>(i)] == 0xFFFF) drawn.push_back(i);
        }
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(GlideBlit, MemorySurfacesAreDrawnAsInA16BitMode) {
    const Bytes bytes = GfxBuilder().image32(1, 1, {0xFFFFFFFF}).image32(2, 1, {0xFF0000FF, 0x80FFFFFF}).build();
    SpriteSet* set = prepared(bytes);
    const ClipRect clip{0, 0, 8, 8};
    Surface* glide16 = *displayServices.dispCreateSurface(8, 8, 2);
    Surface* direct16 = *displayServices.dispCreateSurface(8, 8, 2);
    Surface* glide32 = *displayServices.dispCreateSurface(8, 8, 4);
    const auto* g = static_cast<const uint16_t*>(glide16->pixels);

    // A tinted glyph takes the tint: opaque white × 0xFFE0E0E0 is
    // (223, 223, 223) at alpha 254.
    glideBlitSpriteTinted(glide16, set, 0, 0xFFE0E0E0, 1, 1, clip);
    blitSpriteTinted16(direct16, set, 0, 0xFFE0E0E0, 1, 1, clip);
    // Index 9 is the pixel at (1, 1) in rows of eight, where the one-pixel glyph was drawn.
    EXPECT_NE(g[9], 0);
    // A zoomed sprite is magnified by the factor: 3 × 3 blocks.
    glideBlitSpriteZoomed(glide16, set, 1, 3, 2, 3, clip);
    blitSpriteZoomed16(direct16, set, 1, 3, 2, 3, clip);
    for (int32_t y = 3; y < 6; ++y) {
        // The 2 × 1 image at (2, 3) covers columns 2 to 7 and rows 3 to 5. Columns 2 to 4 repeat
        // the first source pixel and 5 to 7 the second, so each is compared with the corner of its
        // block.
        for (int32_t x = 2; x < 8; ++x) EXPECT_EQ(g[y * 8 + x], g[3 * 8 + (x < 5 ? 2 : 5)]) << x << "," << y;
    }
    EXPECT_EQ(g[3 * 8 + 2], 0x001F);
    // Compares all 128 bytes, so a pixel drawn outside the two sprites would be noticed as well.
    EXPECT_EQ(std::memcmp(glide16->pixels, direct16->pixels, 8 * 8 * 2), 0);

    // A surface of 4 bytes per pixel is left alone.
    glideBlitSprite(glide32, set, 1, 0, 0, clip);
    glideFillRect(glide32, 0xFFFFFFFF, 0, 0, 8, 8, clip);
    glideBlitSpriteStretched(glide32, set, 1, 0, 0, 4, 4);
    const auto* p32 = static_cast<const uint8_t*>(glide32->pixels);
    // Relies on a new surface starting out as zeros; none of the three calls draws black alone, so
    // a write would show.
    EXPECT_TRUE(std::all_of(p32, p32 + 8 * 8 * 4, [](uint8_t b) { return b == 0; }));
    for (Surface* s : {glide16, direct16, glide32}) displayServices.dispFreeSurface(s);
}

TEST_F(GlideBlit, BadInputDrawsNothing) {
    const Bytes bytes = GfxBuilder()
                            .palette({0xFFFFFFFF})
                            .image8(0, 2, 2, {0, 0, 0, 0})
                            .image32(2, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF})
                            .build();
    SpriteSet* set = prepared(bytes);
    Bytes wrongMagic = bytes;
    // The damaged copy goes straight to the heap without spritePrepare, because prepared() expects
    // that call to succeed.
    wrongMagic[0] = 'x';
    auto* notASet = inHeap<SpriteSet>(wrongMagic);
    const ClipRect clip{0, 0, 8, 8};
    struct Case {
        const char* name;
        void (*draw)(SpriteSet* set, SpriteSet* notASet, ClipRect clip);
    };
    // The set has images 0 and 1 and palette 0, so image 2 and palette 1 are the first numbers
    // past the end. The empty clip and the empty fill have their right edge equal to the left,
    // which counts as no width.
    const Case cases[] = {
        {"wrong magic", [](SpriteSet*, SpriteSet* n, ClipRect c) { glideBlitSprite(&ScreenSurface, n, 0, 0, 0, c); }},
        {"image past the count",
         [](SpriteSet* s, SpriteSet*, ClipRect c) { glideBlitSprite(&ScreenSurface, s, 2, 0, 0, c); }},
        {"palette past the count",
         [](SpriteSet* s, SpriteSet*, ClipRect c) { glideBlitSpriteWithPalette(&ScreenSurface, s, 0, 1, 0, 0, c); }},
        {"empty clip",
         [](SpriteSet* s, SpriteSet*, ClipRect) { glideBlitSprite(&ScreenSurface, s, 0, 0, 0, {4, 0, 4, 8}); }},
        {"zoom factor 0",
         [](SpriteSet* s, SpriteSet*, ClipRect c) { glideBlitSpriteZoomed(&ScreenSurface, s, 0, 0, 0, 0, c); }},
        {"stretched 8-bit image",
         [](SpriteSet* s, SpriteSet*, ClipRect) { glideBlitSpriteStretched(&ScreenSurface, s, 0, 0, 0, 4, 4); }},
        {"stretched wholly outside",
         [](SpriteSet* s, SpriteSet*, ClipRect) { glideBlitSpriteStretched(&ScreenSurface, s, 1, 8, -100, 40, 40); }},
        {"fill of alpha 0",
         [](SpriteSet*, SpriteSet*, ClipRect c) { glideFillRect(&ScreenSurface, 0x00FFFFFF, 0, 0, 8, 8, c); }},
        {"fill right at its left",
         [](SpriteSet*, SpriteSet*, ClipRect c) { glideFillRect(&ScreenSurface, 0xFFFFFFFF, 5, 0, 5, 8, c); }},
        {"null surface", [](SpriteSet* s, SpriteSet*, ClipRect c) { glideBlitSprite(nullptr, s, 0, 0, 0, c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh rubbish for each case, so one stray write is charged to the case that made it.
        lockScreen(8, 8, std::vector<uint16_t>(64, 0));
        c.draw(set, notASet, clip);
        EXPECT_TRUE(std::all_of(writes_.begin(), writes_.end(), [](uint16_t p) { return p == kRubbish; }));
    }
    // An unlocked screen has no pixels and is not drawn into.
    ScreenSurface = {8, 8, 2, nullptr};
    glideBlitSprite(&ScreenSurface, set, 0, 0, 0, clip);
    glideFillRect(&ScreenSurface, 0xFFFFFFFF, 0, 0, 8, 8, clip);
}

}  // namespace
