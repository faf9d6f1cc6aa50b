// The blitters through the display table: the values of the blending
// rules, the fourth byte of 4-byte pixels, clipping, zoom, stretch, fill,
// tiling, bad input, and which members a mode set installs.
#include "display/blitters.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "display/blend_weights.h"
#include "display/soft_driver.h"
#include "display/sprite_set.h"
#include "display_fixture.h"
#include "support/slot_override.h"

namespace {

// The widest clip there is: with it only the surface's own edges limit a drawing.
constexpr ClipRect kAll{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// A surface over pixels the test owns.
template <class T>
struct Canvas {
    // The surface points into pixels, so pixels has to be declared, and thereby built, before
    // surface. A copied Canvas would have a surface that still points at the first one's pixels.
    Canvas(int32_t width, int32_t height, T fill)
        : pixels(size_t(width) * height, fill), surface{width, height, int32_t{sizeof(T)}, pixels.data()} {}
    // Rows follow each other without padding, width pixels apart. Nothing checks the range, so
    // callers keep x and y inside the surface.
    T at(int32_t x, int32_t y) const { return pixels[size_t(y) * surface.width + x]; }
    std::vector<T> pixels;
    Surface surface;
};

// The operations that fit one parameter list of image, position, clip and at most one extra value.
// Stretching, filling and tiling take other parameters and are called directly.
enum class Op { Sprite, Dimmed, Tinted, Additive, AdditiveHalf, Zoomed, WithPalette };

// One operation through its slot; `arg` is the tint, the factor or the palette.
void draw(Op op, Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip,
          uint32_t arg = 0) {
    // Going through the table means that the last mode set decides whether 2-byte or 4-byte
    // members run, so one case table can serve both depths.
    DisplayServices& d = displayServices;
    switch (op) {
        case Op::Sprite: return d.blitSprite(s, set, image, x, y, clip);
        case Op::Dimmed: return d.blitSpriteDimmed(s, set, image, x, y, clip);
        case Op::Tinted: return d.blitSpriteTinted(s, set, image, arg, x, y, clip);
        case Op::Additive: return d.blitSpriteAdditive(s, set, image, x, y, clip);
        case Op::AdditiveHalf: return d.blitSpriteAdditiveHalf(s, set, image, x, y, clip);
        case Op::Zoomed: return d.blitSpriteZoomed(s, set, image, static_cast<int32_t>(arg), x, y, clip);
        case Op::WithPalette: return d.blitSpriteWithPalette(s, set, image, arg, x, y, clip);
    }
}

class Blitters : public DisplayTest {
protected:
    // A set in the heap, prepared for the current mode.
    static SpriteSet* prepared(const GfxBuilder& builder) {
        // Call this after the mode and the colour levels are set, since preparation uses both. The
        // check is an EXPECT because gtest's ASSERT macros return without a value, which a
        // function returning a pointer can't do.
        auto* set = inHeap<SpriteSet>(builder.build());
        EXPECT_TRUE(displayServices.spritePrepare(set).has_value());
        return set;
    }
};

// Each case draws one pixel, so that its expected value is the blending rule itself, with no
// clipping or position involved.
TEST_F(Blitters, BlendingRulesOnBothDepths) {
    struct Case {
        const char* what;
        const PixelFormat* format;
        Op op;
        uint32_t colour;  // of a 1 × 1 direct-colour image
        uint32_t arg;     // tint, factor or palette
        // On 2-byte formats only the low 16 bits of these two count.
        uint32_t target, expected;
    };
    // Some values by hand. Additive adds each byte and stops at 0xFF: 0xF0 + 0x40 gives 0xFF, and
    // in the fourth byte 0x80 + 0x90 does too. Additive half adds half the source: 0x80 / 2 + 0x10
    // = 0x50. On 565 the target 0x8410 is (16, 32, 16), half the source is (8, 16, 8), and the sum
    // (24, 48, 24) is 0xC618. A tint multiplies and drops eight bits: 255 * 224 >> 8 = 223 and 255
    // * 255 >> 8 = 254, hence the plain 0xFEDFDFDF after it; 1 * 128 >> 8 = 0 draws nothing.
    const Case cases[] = {
        {"white at 128 over black", &kFormat888, Op::Sprite, 0x80FFFFFF, 0, 0x00000000, 0x00808080},
        {"white at 128 over black", &kFormat565, Op::Sprite, 0x80FFFFFF, 0, 0x0000, 0x8410},
        {"white at 254 over white", &kFormat888, Op::Sprite, 0xFEFFFFFF, 0, 0xFFFFFFFF, 0x00FFFFFF},
        {"white at 254 over white", &kFormat565, Op::Sprite, 0xFEFFFFFF, 0, 0xFFFF, 0xFFFF},
        {"alpha 0 leaves the target", &kFormat888, Op::Sprite, 0x00FFFFFF, 0, 0x12345678, 0x12345678},
        {"alpha 0 leaves the target", &kFormat565, Op::Sprite, 0x00FFFFFF, 0, 0x1234, 0x1234},
        {"opaque writes the screen pixel, fourth byte 0xFF", &kFormat888, Op::Sprite, 0xFF123456, 0, 0, 0xFF123456},
        {"opaque red", &kFormat565, Op::Sprite, 0xFFFF0000, 0, 0, 0xF800},
        {"opaque blue", &kFormat555, Op::Sprite, 0xFF0000FF, 0, 0x7FFF, 0x001F},
        {"dimmed opaque white over black", &kFormat888, Op::Dimmed, 0xFFFFFFFF, 0, 0, 0x007F7F7F},
        {"dimmed opaque white over black", &kFormat565, Op::Dimmed, 0xFFFFFFFF, 0, 0, 0x7BEF},
        {"dimmed alpha 0 leaves the target", &kFormat888, Op::Dimmed, 0x00FFFFFF, 0, 0x12345678, 0x12345678},
        {"additive saturates, alpha into the fourth byte", &kFormat888, Op::Additive, 0xFF404040, 0, 0x00F0F0F0,
         0xFFFFFFFF},
        {"additive fourth byte saturates", &kFormat888, Op::Additive, 0x80102030, 0, 0x90000000, 0xFF102030},
        {"additive half", &kFormat888, Op::AdditiveHalf, 0x00808080, 0, 0x00101010, 0x00505050},
        {"additive half on all four bytes", &kFormat888, Op::AdditiveHalf, 0x80808080, 0, 0x10101010, 0x50505050},
        {"additive half", &kFormat565, Op::AdditiveHalf, 0x00808080, 0, 0x8410, 0xC618},
        {"additive of black changes nothing", &kFormat888, Op::Additive, 0xFF000000, 0, 0x12345678, 0x12345678},
        {"additive of black changes nothing", &kFormat565, Op::Additive, 0xFF000000, 0, 0x1234, 0x1234},
        {"tinted white is (223, 223, 223) at 254", &kFormat888, Op::Tinted, 0xFFFFFFFF, 0xFFE0E0E0, 0, 0x00DEDEDE},
        {"the same colour drawn plainly", &kFormat888, Op::Sprite, 0xFEDFDFDF, 0, 0, 0x00DEDEDE},
        {"a glyph's shadow tint", &kFormat888, Op::Tinted, 0xFFFFFFFF, 0x7F000000, 0x00FFFFFF, 0x00828282},
        {"tinted to alpha 0 leaves the target", &kFormat565, Op::Tinted, 0x01FFFFFF, 0x80FFFFFF, 0x1234, 0x1234},
        {"zoomed by 1", &kFormat888, Op::Zoomed, 0x80FFFFFF, 1, 0, 0x00808080},
        {"a direct image ignores the palette number", &kFormat565, Op::WithPalette, 0xFFFF0000, 7, 0, 0xF800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " on " << c.format->name);
        ASSERT_TRUE(setMode(*c.format).has_value());
        SpriteSet* set = prepared(GfxBuilder().image32(1, 1, {c.colour}));
        if (c.format->bitsPerPixel == 32) {
            // The pixel under test lies between two filler pixels, so a write one pixel too far to
            // either side fails the comparison of the whole row.
            Canvas<uint32_t> canvas(3, 1, 0x5A5A5A5A);
            canvas.pixels[1] = c.target;
            draw(c.op, &canvas.surface, set, 0, 1, 0, kAll, c.arg);
            EXPECT_EQ(canvas.pixels, (std::vector<uint32_t>{0x5A5A5A5A, c.expected, 0x5A5A5A5A}));
        } else {
            Canvas<uint16_t> canvas(3, 1, 0x5A5A);
            canvas.pixels[1] = static_cast<uint16_t>(c.target);
            draw(c.op, &canvas.surface, set, 0, 1, 0, kAll, c.arg);
            EXPECT_EQ(canvas.pixels, (std::vector<uint16_t>{0x5A5A, static_cast<uint16_t>(c.expected), 0x5A5A}));
        }
    }
}

TEST_F(Blitters, EightBitPixelsUseTheirPreparedValue) {
    // Levels that make every prepared colour differ from the raw one.
    for (const PixelFormat* f : {&kFormat565, &kFormat888}) {
        SCOPED_TRACE(f->name);
        ASSERT_TRUE(setMode(*f).has_value());
        // Set before the set is prepared, as preparation works the levels into each entry. With
        // neutral levels raw and prepared colours would agree, and the test could not tell which
        // one a blit used.
        displayServices.dispSetColourLevels(0x10000, 0x200000);
        // One pixel for each kind of entry: opaque, blended, clear and opaque black. The second
        // palette has a single entry, so only pixel 0 is compared after drawing with it.
        SpriteSet* set = prepared(GfxBuilder()
                                      .palette({0xFF204060, 0x80204060, 0x00FFFFFF, 0xFF000000})
                                      .palette({0xFF0000FF})
                                      .image8(0, 4, 1, {0, 1, 2, 3}));
        // Read after preparation: each entry holds the raw colour beside the prepared pixel value.
        const PaletteEntry* entry = spritePalette(set, 0);
        // The blended entry as a direct colour: on 4-byte surfaces its
        // prepared colour (lifted 32 steps), on 2-byte ones the raw colour;
        // the zoomed blit always blends the raw one.
        const uint32_t lifted = (entry[1].prepared & 0x00FFFFFF) | 0x80000000;
        if (f->bitsPerPixel == 32) {
            // Each channel is 32 higher: 0x20, 0x40, 0x60 become 0x40, 0x60, 0x80. On 565 the
            // prepared word holds a 2-byte pixel instead, so this value means nothing there and
            // its image is not drawn.
            EXPECT_EQ(lifted, 0x80406080u);
        }
        // Image 0 has the prepared colour, image 1 the raw one. Drawing them over the same
        // background gives the two possible results to compare the palette blit with.
        SpriteSet* direct = prepared(GfxBuilder().image32(1, 1, {lifted}).image32(1, 1, {0x80204060}));
        if (f->bitsPerPixel == 32) {
            Canvas<uint32_t> canvas(4, 1, 0x11111111), plain(2, 1, 0x11111111), zoomed(2, 1, 0x11111111);
            displayServices.blitSprite(&canvas.surface, set, 0, 0, 0, kAll);
            displayServices.blitSprite(&plain.surface, direct, 0, 0, 0, kAll);
            displayServices.blitSprite(&plain.surface, direct, 1, 1, 0, kAll);
            // At x -1 the opaque pixel falls off the left edge and the blended one lands in column
            // 0.
            displayServices.blitSpriteZoomed(&zoomed.surface, set, 0, 1, -1, 0, kAll);
            EXPECT_EQ(canvas.at(0, 0), entry[0].prepared);
            EXPECT_EQ(canvas.at(1, 0), plain.at(0, 0));
            EXPECT_EQ(zoomed.at(0, 0), plain.at(1, 0));
            // Without this the two checks above would prove nothing: they could both pass if raw
            // and prepared colours blended to the same pixel.
            EXPECT_NE(plain.at(0, 0), plain.at(1, 0));
            EXPECT_EQ(canvas.at(2, 0), 0x11111111u);
            EXPECT_EQ(canvas.at(3, 0), entry[3].prepared);
            // With another palette of the set.
            displayServices.blitSpriteWithPalette(&canvas.surface, set, 0, 1, 0, 0, kAll);
            EXPECT_EQ(canvas.at(0, 0), spritePalette(set, 1)[0].prepared);
        } else {
            Canvas<uint16_t> canvas(4, 1, 0x1111), plain(1, 1, 0x1111);
            displayServices.blitSprite(&canvas.surface, set, 0, 0, 0, kAll);
            displayServices.blitSprite(&plain.surface, direct, 1, 0, 0, kAll);
            // The mask keeps the low 16 bits of the prepared word, which is where a 2-byte pixel
            // lies.
            EXPECT_EQ(canvas.at(0, 0), entry[0].prepared & 0xFFFF);
            EXPECT_EQ(canvas.at(1, 0), plain.at(0, 0));
            EXPECT_EQ(canvas.at(2, 0), 0x1111);
            EXPECT_EQ(canvas.at(3, 0), entry[3].prepared & 0xFFFF);
            displayServices.blitSpriteWithPalette(&canvas.surface, set, 0, 1, 0, 0, kAll);
            EXPECT_EQ(canvas.at(0, 0), spritePalette(set, 1)[0].prepared & 0xFFFF);
        }
    }
}

TEST_F(Blitters, ClippedToTheSurfaceAndTheClipRectangle) {
    // A 3 × 2 stored rectangle at offset (1, 2) of a 5 × 5 frame, every pixel
    // opaque and different.
    GfxImage img;
    img.width = img.height = 5;
    img.xOffset = 1;
    img.yOffset = 2;
    img.storedWidth = 3;
    img.storedRows = 2;
    // Stored row by row, numbered 1 to 6, so a wrong column or row shows up as a wrong number and
    // not just as a missing pixel.
    img.colours = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006};
    struct Case {
        int32_t x, y;
        ClipRect clip;
    };
    // In the case with clip {2, 3, 3, 4} only surface pixel (2, 3) is left. It is stored column 2
    // - 1 = 1 of row 3 - 2 = 1, so its value is 0xFF000001 + 3 + 1 = 0xFF000005.
    const Case cases[] = {
        {0, 0, kAll},
        {-2, -3, kAll},                  // cut by the surface's top-left
        {5, 5, kAll},                    // cut by the surface's bottom-right
        {0, 0, {2, 3, 3, 4}},            // one pixel of the clip
        {1, 0, {0, 0, 8, 8}},
        {0, 0, {4, 0, 4, 8}},            // right = left
        {0, 0, {0, 3, 8, 2}},            // bottom above top
        {-100, 0, kAll},                 // wholly outside
        {INT32_MAX, INT32_MAX, kAll},    // sums that would wrap 32 bits
        {INT32_MIN, INT32_MIN, kAll},
        {0, 0, {INT32_MAX, 0, INT32_MIN, 8}},
    };
    ASSERT_TRUE(setMode(kFormat888).has_value());
    SpriteSet* set = prepared(GfxBuilder().image(img));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y << " clip " << c.clip.left << " "
                                        << c.clip.top << " " << c.clip.right << " " << c.clip.bottom);
        // A fresh canvas for each case, as pixels left from an earlier one would fail the check
        // for untouched zeros.
        Canvas<uint32_t> canvas(7, 6, 0);
        displayServices.blitSprite(&canvas.surface, set, 0, c.x, c.y, c.clip);
        for (int32_t py = 0; py < 6; ++py) {
            for (int32_t px = 0; px < 7; ++px) {
                // Works backwards from the surface pixel to the stored one, independently of how
                // the blitter clips. 64 bits are needed: with x at INT32_MIN, px - x is beyond the
                // range of int32_t.
                const int64_t col = int64_t{px} - c.x - 1, row = int64_t{py} - c.y - 2;
                const bool inside = col >= 0 && col < 3 && row >= 0 && row < 2 && px >= c.clip.left &&
                                    px < c.clip.right && py >= c.clip.top && py < c.clip.bottom;
                const uint32_t expected = inside ? static_cast<uint32_t>(0xFF000001 + row * 3 + col) : 0;
                EXPECT_EQ(canvas.at(px, py), expected) << px << ", " << py;
            }
        }
    }
}

TEST_F(Blitters, BadInputDrawsNothing) {
    ASSERT_TRUE(setMode(kFormat888).has_value());
    // Image 0 is 8-bit, image 1 is direct colour, and there is just one palette: image number 2
    // and palette number 1 are therefore the first that don't exist. All pixels are opaque white,
    // so a stray drawing would show on the zeroed canvases.
    SpriteSet* set = prepared(GfxBuilder()
                                  .palette({0xFFFFFFFF})
                                  .image8(0, 2, 2, {0, 0, 0, 0})
                                  .image32(2, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    Canvas<uint32_t> wide(4, 4, 0);
    Canvas<uint16_t> narrow(4, 4, 0);
    Surface noPixels{4, 4, 4, nullptr};
    SpriteSet* wrongMagic = prepared(GfxBuilder().image32(1, 1, {0xFFFFFFFF}));
    // Changed only after preparation has succeeded, so the magic is the one thing wrong with this
    // set.
    wrongMagic->magic[0] = 'p';
    struct Case {
        const char* what;
        // The calls capture the canvases and sets by reference, so those must outlive the table.
        std::function<void()> call;
    };
    // Most cases name a member directly instead of using the table, because the table holds only
    // members for the current pixel size and could not hand a 2-byte member a 4-byte surface.
    // Width 1 draws nothing because stretching leaves out the last column of an odd width.
    const Case cases[] = {
        {"a set that is not gfx", [&] { blitSprite32(&wide.surface, wrongMagic, 0, 0, 0, kAll); }},
        {"a null set", [&] { blitSprite32(&wide.surface, nullptr, 0, 0, 0, kAll); }},
        {"the image count as image", [&] { blitSprite32(&wide.surface, set, 2, 0, 0, kAll); }},
        {"a 2-byte member on a 4-byte surface", [&] { blitSprite16(&wide.surface, set, 0, 0, 0, kAll); }},
        {"a 4-byte member on a 2-byte surface", [&] { blitSpriteAdditive32(&narrow.surface, set, 1, 0, 0, kAll); }},
        {"a null surface", [&] { blitSpriteDimmed32(nullptr, set, 0, 0, 0, kAll); }},
        {"an unlocked frame", [&] { blitSprite32(&noPixels, set, 0, 0, 0, kAll); }},
        {"a palette that does not exist", [&] { blitSpriteWithPalette32(&wide.surface, set, 0, 1, 0, 0, kAll); }},
        {"a palette number far out", [&] { blitSpriteWithPalette32(&wide.surface, set, 0, UINT32_MAX, 0, 0, kAll); }},
        {"zoom factor 0", [&] { blitSpriteZoomed32(&wide.surface, set, 0, 0, 0, 0, kAll); }},
        {"negative zoom factor", [&] { blitSpriteZoomed32(&wide.surface, set, 1, -2, 0, 0, kAll); }},
        {"zoomed outside the clip", [&] { blitSpriteZoomed32(&wide.surface, set, 1, 3, 0, 0, {2, 2, 2, 4}); }},
        {"stretching an 8-bit image", [&] { blitSpriteStretched32(&wide.surface, set, 0, 0, 0, 4, 4); }},
        {"stretching to width 0", [&] { blitSpriteStretched32(&wide.surface, set, 1, 0, 0, 0, 4); }},
        {"stretching to width 1, the odd last column", [&] { blitSpriteStretched32(&wide.surface, set, 1, 0, 0, 1, 4); }},
        {"stretching to negative height", [&] { blitSpriteStretched32(&wide.surface, set, 1, 0, 0, 4, -1); }},
        {"stretching wholly outside", [&] { blitSpriteStretched32(&wide.surface, set, 1, 4, 0, 4, 4); }},
        {"stretching far outside", [&] { blitSpriteStretched32(&wide.surface, set, 1, INT32_MAX, INT32_MIN, 4, 4); }},
        {"a fill with right = left", [&] { blitFillRect32(&wide.surface, 0xFFFFFFFF, 2, 0, 2, 4, kAll); }},
        {"a fill of alpha 0", [&] { blitFillRect32(&wide.surface, 0x00FFFFFF, 0, 0, 4, 4, kAll); }},
        {"a fill outside the clip", [&] { blitFillRect32(&wide.surface, 0xFFFFFFFF, 0, 0, 4, 4, {4, 0, 8, 4}); }},
        {"a 2-byte fill on a 4-byte surface", [&] { blitFillRect16(&wide.surface, 0xFFFFFFFF, 0, 0, 4, 4, kAll); }},
        {"a tiled blit of a missing image", [&] { blitSpriteTiled(&wide.surface, set, 9, 0, 0, 4, 4, kAll); }},
        {"a tiled blit into no surface", [&] { blitSpriteTiled(nullptr, set, 0, 0, 0, 4, 4, kAll); }},
        {"a tiled blit ending before its start", [&] { blitSpriteTiled(&wide.surface, set, 0, 2, 2, 1, 1, kAll); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        // Both canvases are compared after each call and never cleared, so once a case draws
        // something, the cases after it fail as well; the first one reported is the cause.
        EXPECT_EQ(wide.pixels, std::vector<uint32_t>(16, 0));
        EXPECT_EQ(narrow.pixels, std::vector<uint16_t>(16, 0));
    }
}

TEST_F(Blitters, NothingIsDrawnBeforeTheFirstModeSet) {
    // No colour table and no blend constants yet: the members draw nothing,
    // and the tiled blits find no single operation in the table.
    Bytes bytes = GfxBuilder().image32(1, 1, {0xFFFFFFFF}).build();
    // Used in place, neither in the heap nor prepared, since no mode is set. The set lives inside
    // bytes, which must stay alive and unchanged while set is used.
    auto* set = reinterpret_cast<SpriteSet*>(bytes.data());
    Canvas<uint32_t> canvas(2, 2, 0);
    // Called by name because the single operations' slots are still empty before a mode set; the
    // tiled operations further down go through the table.
    blitSprite32(&canvas.surface, set, 0, 0, 0, kAll);
    blitFillRect32(&canvas.surface, 0xFFFFFFFF, 0, 0, 2, 2, kAll);
    blitSpriteStretched32(&canvas.surface, set, 0, 0, 0, 2, 2);
    displayServices.blitSpriteTiled(&canvas.surface, set, 0, 0, 0, 2, 2, kAll);
    displayServices.blitSpriteAdditiveHalfTiled(&canvas.surface, set, 0, 0, 0, 2, 2, kAll);
    EXPECT_EQ(canvas.pixels, std::vector<uint32_t>(4, 0));
}

TEST_F(Blitters, ZoomedBlocksFollowTheScaledOffsets) {
    // 2 × 1 stored at offset (1, 0): pixel 0 opaque, pixel 1 at alpha 128.
    GfxImage img;
    // The frame is 3 wide but only columns 1 and 2 are stored, so the zoom has an offset to scale
    // as well as the pixels.
    img.width = 3;
    img.height = 1;
    img.xOffset = 1;
    img.storedWidth = 2;
    img.storedRows = 1;
    img.colours = {0xFF0000FF, 0x80FFFFFF};
    ASSERT_TRUE(setMode(kFormat888).has_value());
    SpriteSet* set = prepared(GfxBuilder().image(img));
    Canvas<uint32_t> canvas(12, 5, 0);
    // Factor 3 turns offset 1 into 3: pixel 0 covers columns 4 to 6, pixel 1 columns 7 to 9, both
    // rows 1 to 3. The clip takes away column 9 and row 3.
    displayServices.blitSpriteZoomed(&canvas.surface, set, 0, 3, 1, 1, {0, 0, 9, 3});
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            // The image lands at x 1 + 3; the clip stops at x 9 and y 3.
            uint32_t expected = 0;
            if (y >= 1 && y < 3 && x >= 4 && x < 7) expected = 0xFF0000FF;
            if (y >= 1 && y < 3 && x >= 7 && x < 9) expected = 0x00808080;
            EXPECT_EQ(canvas.at(x, y), expected) << x << ", " << y;
        }
    }
    // A factor far beyond the surface: one block covers all of it, no sum wraps.
    Canvas<uint32_t> whole(5, 4, 0);
    // The scaled offset is 1 * INT32_MAX, and adding x = -INT32_MAX puts pixel 0 at column 0. Its
    // block reaches past the surface on the right and below, and pixel 1 starts far outside.
    displayServices.blitSpriteZoomed(&whole.surface, set, 0, INT32_MAX, -INT32_MAX, 0, kAll);
    EXPECT_EQ(whole.pixels, std::vector<uint32_t>(20, 0xFF0000FF));
}

// Holds on 2-byte surfaces, where the plain blit blends the raw colour as the zoomed one does. On
// 4-byte surfaces the plain blit blends the prepared colour, so with changed levels the two would
// differ.
TEST_F(Blitters, ZoomedByOneOnTwoBytesIsThePlainBlit) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    // Levels away from neutral make raw and prepared colours differ, so using the wrong one of
    // them in either blit shows.
    displayServices.dispSetColourLevels(0x12000, -0x100000);
    std::vector<uint32_t> colours;
    std::vector<uint8_t> indices;
    for (uint32_t i = 0; i < 64; ++i) {
        colours.push_back((i * 4 + 3) << 24 | (i * 0x3F1D27));
        indices.push_back(static_cast<uint8_t>(i));
    }
    // Alphas start at 3, so no entry would be clear without the second of these lines; the first
    // adds an opaque entry among the blended ones.
    colours[5] |= 0xFF000000;
    colours[6] &= 0x00FFFFFF;
    GfxImage img;
    img.width = img.height = 10;
    img.palette = 0;
    img.xOffset = 2;
    img.yOffset = 1;
    img.storedWidth = 8;
    img.storedRows = 8;
    img.indices = indices;
    SpriteSet* set = prepared(GfxBuilder().palette(colours).image(img));
    Canvas<uint16_t> plain(11, 9, 0x39E7), zoomed(11, 9, 0x39E7);
    const ClipRect clip{1, 0, 10, 8};
    // Offset (2, 1) at position (-1, 2) puts the 8 × 8 pixels at columns 1 to 8 and rows 3 to 10.
    // The clip and the surface cut the rows: only 3 to 7 are drawn.
    displayServices.blitSprite(&plain.surface, set, 0, -1, 2, clip);
    displayServices.blitSpriteZoomed(&zoomed.surface, set, 0, 1, -1, 2, clip);
    EXPECT_EQ(zoomed.pixels, plain.pixels);
}

// One byte of a bilinear sample of two stored columns, straight from the
// formula, for the sample positions below.
uint32_t lerpedByte(uint32_t left, uint32_t right, uint32_t u) {
    // Weights of the right and the left column, scaled so that the full 256 becomes 256 * 257 / 4
    // = 16448, which is 0x4040.
    const uint32_t l = u * 257 / 4, lb = (256 - u) * 257 / 4;
    // Both divisions and shifts round down on their own, so the terms can't be merged or reordered
    // without changing the last bit.
    const uint32_t top = ((left * 257 / 4) * lb >> 16) + ((right * 257 / 4) * l >> 16);
    const uint32_t out = (top * 0x4040) >> 16;  // v = 0: the row below has weight 0
    // The limit is needed: 255 at full weight gives 4111 in top, then 1031 in out, and 1031 >> 2 =
    // 257. A value of 0x37 comes back as 0x37.
    return std::min(255u, out >> 2);
}

TEST_F(Blitters, StretchedSamplePositionsAndOddWidths) {
    ASSERT_TRUE(setMode(kFormat888).has_value());
    // Two rows alike, so that only the columns vary: blue 0 → 255, alpha 0x37.
    SpriteSet* set = prepared(GfxBuilder().image32(2, 2, {0x37000000, 0x370000FF, 0x37000000, 0x370000FF}));
    // Room for one untouched column on each side of the 4 × 4 target at (1, 1).
    Canvas<uint32_t> canvas(6, 5, 0x11111111);
    displayServices.blitSpriteStretched(&canvas.surface, set, 0, 1, 1, 4, 4);
    // 2 columns to 4: positions 0, 85, 170 and 255 in 1/256 of a pixel.
    const uint32_t u[] = {0, 85, 170, 255};
    const uint32_t alpha = lerpedByte(0x37, 0x37, 0);
    for (int32_t i = 0; i < 4; ++i) {
        // Only the first target row is compared, because lerpedByte leaves out the lower stored
        // row. The source alpha arrives in the fourth byte: stretching replaces the target and
        // does not blend with it.
        EXPECT_EQ(canvas.at(1 + i, 1), alpha << 24 | lerpedByte(0, 255, u[i])) << "column " << i;
    }
    // Guards the helper too: a constant channel must come through the rounding unchanged.
    EXPECT_EQ(alpha, 0x37u);
    EXPECT_EQ(canvas.at(0, 1), 0x11111111u);
    EXPECT_EQ(canvas.at(5, 1), 0x11111111u);

    // An odd width leaves its last column untouched.
    Canvas<uint32_t> odd(6, 2, 0x11111111);
    displayServices.blitSpriteStretched(&odd.surface, set, 0, 0, 0, 5, 2);
    // Column 3 is the last one drawn for width 5. Checking it shows that just one column is left
    // out, not a whole group.
    EXPECT_NE(odd.at(3, 0), 0x11111111u);
    EXPECT_EQ(odd.at(4, 0), 0x11111111u);
    EXPECT_EQ(odd.at(4, 1), 0x11111111u);

    // Height 1 samples the first stored row, as the first row of any height does.
    Canvas<uint32_t> flat(4, 1, 0), tall(4, 3, 0);
    displayServices.blitSpriteStretched(&flat.surface, set, 0, 0, 0, 4, 1);
    displayServices.blitSpriteStretched(&tall.surface, set, 0, 0, 0, 4, 3);
    // The first four pixels of tall are its top row.
    EXPECT_EQ(flat.pixels, std::vector<uint32_t>(tall.pixels.begin(), tall.pixels.begin() + 4));
}

TEST_F(Blitters, StretchedTargetPartlyOutsideIsClipped) {
    std::vector<uint32_t> colours;
    // The product wraps modulo 2^32, which unsigned arithmetic allows, and varies all four bytes
    // from pixel to pixel. 35 values fill the 7 × 5 image.
    for (uint32_t i = 0; i < 35; ++i) colours.push_back(0x9E3779B9u * (i + 1));
    for (const PixelFormat* f : {&kFormat565, &kFormat888}) {
        SCOPED_TRACE(f->name);
        ASSERT_TRUE(setMode(*f).has_value());
        SpriteSet* set = prepared(GfxBuilder().image32(7, 5, colours));
        // The same rectangle drawn whole on a large surface and cut on a small one.
        const auto check = [&](auto fill) {
            using T = decltype(fill);
            // The large canvas contains the whole 13 × 11 target, so its picture is made without
            // any cutting and serves as the reference.
            Canvas<T> large(40, 40, fill), small(9, 8, fill);
            displayServices.blitSpriteStretched(&large.surface, set, 0, 10, 12, 13, 11);
            displayServices.blitSpriteStretched(&small.surface, set, 0, -3, -4, 13, 11);
            for (int32_t y = 0; y < 8; ++y) {
                // The small target starts at (-3, -4) and the large one at (10, 12), so the same
                // sample lies 13 columns and 16 rows further on. A blitter that restarted its
                // sample positions at the surface's edge would fail here.
                for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(small.at(x, y), large.at(x + 13, y + 16)) << x << ", " << y;
            }
            // Cut by the surface on the right.
            Canvas<T> right(16, 12, fill);
            // Here the target starts at (8, 1), which makes the distance to the large picture 2
            // columns and 11 rows. Columns 8 to 15 are drawn and the rest is cut.
            displayServices.blitSpriteStretched(&right.surface, set, 0, 8, 1, 13, 11);
            for (int32_t y = 0; y < 12; ++y) {
                for (int32_t x = 0; x < 16; ++x) {
                    // Left of and above the target the background must remain.
                    EXPECT_EQ(right.at(x, y), x >= 8 && y >= 1 ? large.at(x + 2, y + 11) : fill) << x << ", " << y;
                }
            }
        };
        if (f->bitsPerPixel == 32) {
            // The type of the argument chooses the pixel type of the canvases, so it has to match
            // the format's pixel size.
            check(uint32_t{0x01020304});
        } else {
            check(uint16_t{0x0102});
        }
    }
}

TEST_F(Blitters, FillsOpaqueBlendedAndClipped) {
    for (const PixelFormat* f : {&kFormat565, &kFormat888}) {
        SCOPED_TRACE(f->name);
        ASSERT_TRUE(setMode(*f).has_value());
        const bool wide = f->bitsPerPixel == 32;
        const uint32_t background = wide ? 0x44444444 : 0x4444;
        Canvas<uint32_t> c32(5, 4, background);
        Canvas<uint16_t> c16(5, 4, static_cast<uint16_t>(background));
        // Both canvases have the same Surface type whatever their pixel type, so the calls below
        // need no second version; only at() has to know which one was drawn on.
        Surface* s = wide ? &c32.surface : &c16.surface;
        const auto at = [&](int32_t x, int32_t y) { return wide ? c32.at(x, y) : uint32_t{c16.at(x, y)}; };
        // Opaque, cut by the clip on the left and by the surface on the right.
        displayServices.blitFillRect(s, 0xFFFF0000, -5, 1, 9, 2, {1, 0, 100, 4});
        // Right and bottom are exclusive: columns -5 to 8 of row 1 are asked for, and clip and
        // surface leave 1 to 4. An opaque fill writes 0xFF into the fourth byte.
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(at(x, 1), x == 0 ? background : wide ? 0xFFFF0000u : 0xF800u) << x;
        EXPECT_EQ(at(1, 0), background);
        EXPECT_EQ(at(1, 2), background);
        // Blended white at 128 over black.
        displayServices.blitFillRect(s, 0xFF000000, 0, 2, 5, 4, kAll);
        // Columns 2 and 3 of row 3 are all that is left, since the bottom of 100 is cut at the
        // surface's height of 4. The blended fill clears the fourth byte that the black fill had
        // set.
        displayServices.blitFillRect(s, 0x80FFFFFF, 2, 3, 4, 100, kAll);
        EXPECT_EQ(at(2, 3), wide ? 0x00808080u : 0x8410u);
        EXPECT_EQ(at(3, 3), at(2, 3));
        EXPECT_EQ(at(1, 3), wide ? 0xFF000000u : 0u);
        EXPECT_EQ(at(4, 3), at(1, 3));
    }
}

// ---- tiling ----------------------------------------------------------------

struct TileCall {
    int32_t x, y;
    ClipRect clip;
    // Lets EXPECT_EQ compare whole vectors of calls, and so also their number and order.
    bool operator==(const TileCall& o) const {
        return x == o.x && y == o.y && clip.left == o.clip.left && clip.top == o.clip.top &&
               clip.right == o.clip.right && clip.bottom == o.clip.bottom;
    }
};
// Global because recordTile goes into a slot as a plain function and has nowhere else to keep its
// calls. Clear it before each tiled blit.
std::vector<TileCall> tileCalls;
// Has the parameters of blitSprite, whose place it takes. It draws nothing and leaves out surface,
// set and image.
void recordTile(Surface*, const SpriteSet*, uint32_t, int32_t x, int32_t y, ClipRect clip) {
    tileCalls.push_back({x, y, clip});
}

TEST_F(Blitters, TilesStartWhereTheyBecomeVisible) {
    ASSERT_TRUE(setMode(kFormat888).has_value());
    SpriteSet* set = prepared(GfxBuilder().image32(32, 20, std::vector<uint32_t>(640, 0xFFFFFFFF)));
    Canvas<uint32_t> canvas(100, 50, 0);
    struct Case {
        const char* what;
        // The ends are exclusive, or kTileOnce for a single tile in that direction.
        int32_t startX, startY, endX, endY;
        ClipRect clip;
        // In drawing order, x running fastest: a row of tiles is finished before the next begins.
        std::vector<TileCall> calls;
    };
    const ClipRect screen{0, 0, 100, 50};
    // Tiles are 32 × 20. From -100, three whole tiles (96) lie left of column 0, so the first call
    // is at -4, the next at 28, and 60 is the end. The clip passed on is narrowed to the end:
    // right 60, and bottom 0 + 20 for a single row. With clip left 40 the tile at 0 ends before
    // it, so the calls start at 32. INT32_MIN is a multiple of 32, so skipping arrives at exactly
    // 0; going there tile by tile would take 2^26 steps.
    const Case cases[] = {
        {"start -100 with clip left 0 begins at -4", -100, 0, 60, kTileOnce, screen,
         {{-4, 0, {0, 0, 60, 20}}, {28, 0, {0, 0, 60, 20}}}},
        {"one column", -10, -30, kTileOnce, 50, screen,
         {{-10, -10, {0, 0, 22, 50}}, {-10, 10, {0, 0, 22, 50}}, {-10, 30, {0, 0, 22, 50}}}},
        {"clip left beyond 0 and clip bottom", 0, 0, 200, 200, {40, 15, 70, 25},
         {{32, 0, {40, 15, 70, 25}}, {64, 0, {40, 15, 70, 25}}, {32, 20, {40, 15, 70, 25}},
          {64, 20, {40, 15, 70, 25}}}},
        {"a negative clip left is as 0", -40, 0, 10, kTileOnce, {-50, 0, 100, 50}, {{-8, 0, {-50, 0, 10, 20}}}},
        {"ending at the surface", 90, 40, 500, 500, {0, 0, 1000, 1000}, {{90, 40, {0, 0, 100, 50}}}},
        {"a start at the far left skips by division", INT32_MIN, 45, 1, kTileOnce, screen,
         {{0, 45, {0, 0, 1, 50}}}},
        {"an end before the first visible tile", -100, 0, -4, kTileOnce, screen, {}},
    };
    // Takes the single blit's slot, which the tiled blit calls for each tile, so the loop below
    // sees positions and clips instead of pixels.
    SlotOverride recorder(displayServices.blitSprite, recordTile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tileCalls.clear();
        displayServices.blitSpriteTiled(&canvas.surface, set, 0, c.startX, c.startY, c.endX, c.endY, c.clip);
        EXPECT_EQ(tileCalls, c.calls);
    }
}

TEST_F(Blitters, EachTiledOperationRepeatsItsOwnSlot) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    SpriteSet* set = prepared(GfxBuilder().image32(3, 2, std::vector<uint32_t>(6, 0xFF808080)));
    using Tiled = void (*)(Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, int32_t, int32_t, ClipRect);
    // Points at the live slots of the table, so the loop can check, replace and call them.
    struct Case {
        decltype(displayServices.blitSprite)* single;
        decltype(displayServices.blitSpriteTiled)* tiled;
        Tiled routine;
    };
    const Case cases[] = {
        {&displayServices.blitSprite, &displayServices.blitSpriteTiled, blitSpriteTiled},
        {&displayServices.blitSpriteDimmed, &displayServices.blitSpriteDimmedTiled, blitSpriteDimmedTiled},
        {&displayServices.blitSpriteAdditive, &displayServices.blitSpriteAdditiveTiled, blitSpriteAdditiveTiled},
        {&displayServices.blitSpriteAdditiveHalf, &displayServices.blitSpriteAdditiveHalfTiled,
         blitSpriteAdditiveHalfTiled},
    };
    Canvas<uint16_t> canvas(7, 5, 0);
    for (const Case& c : cases) {
        EXPECT_TRUE(c.tiled->holds(c.routine));
        // Replaces only this operation's single slot. A tiled blit that repeated another operation
        // would reach a real member and leave the record empty.
        SlotOverride recorder(*c.single, recordTile);
        tileCalls.clear();
        (*c.tiled)(&canvas.surface, set, 0, 1, 0, kTileOnce, 4, kAll);
        // One column of the 3 × 2 image from x 1 ends at 4, and rows start at 0 and 2 before the
        // end at 4. The clip's open left and top are passed on unchanged.
        EXPECT_EQ(tileCalls, (std::vector<TileCall>{{1, 0, {INT32_MIN, INT32_MIN, 4, 4}},
                                                    {1, 2, {INT32_MIN, INT32_MIN, 4, 4}}}));
    }
    // Through the real members the tiles cover exactly the area.
    displayServices.blitSpriteTiled(&canvas.surface, set, 0, -1, -1, 6, 4, kAll);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(canvas.at(x, y), x < 6 && y < 4 ? 0x8410 : 0) << x << ", " << y;
    }
}

// ---- the members a mode set installs ---------------------------------------

void foreignBlit(Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect) {}

TEST_F(Blitters, ModeSetsInstallTheMembersOfTheirPixelSize) {
    // Compares all nine slots that depend on the pixel size, so a mode set that forgot one of them
    // fails.
    const auto holds = [](const BlitMembers& m) {
        const DisplayServices& d = displayServices;
        return d.blitSprite.holds(m.blitSprite) && d.blitSpriteDimmed.holds(m.blitSpriteDimmed) &&
               d.blitSpriteZoomed.holds(m.blitSpriteZoomed) && d.blitSpriteStretched.holds(m.blitSpriteStretched) &&
               d.blitSpriteWithPalette.holds(m.blitSpriteWithPalette) &&
               d.blitSpriteTinted.holds(m.blitSpriteTinted) && d.blitSpriteAdditive.holds(m.blitSpriteAdditive) &&
               d.blitSpriteAdditiveHalf.holds(m.blitSpriteAdditiveHalf) && d.blitFillRect.holds(m.blitFillRect);
    };
    ASSERT_TRUE(setMode(kFormat565).has_value());
    EXPECT_TRUE(holds(blitMembers(16)));
    // Names the functions outright: the comparison with blitMembers alone would also pass if that
    // table listed the wrong ones.
    EXPECT_TRUE(displayServices.blitSprite.holds(blitSprite16));
    EXPECT_TRUE(displayServices.blitFillRect.holds(blitFillRect16));
    ASSERT_TRUE(setMode(kFormat888).has_value());
    EXPECT_TRUE(holds(blitMembers(32)));
    EXPECT_TRUE(displayServices.blitSpriteStretched.holds(blitSpriteStretched32));
    // Compares addresses: 15 and 16 bits share one table of members, and so do 24 and 32.
    EXPECT_EQ(&blitMembers(15), &blitMembers(16));
    EXPECT_EQ(&blitMembers(24), &blitMembers(32));

    // A back end's own blitter stays through the software end of the chain;
    // a back end that draws in software puts the members back itself.
    displayServices.blitSprite.set(foreignBlit);
    ASSERT_TRUE(setMode(kFormat565).has_value());
    // The slot keeps the foreign blitter while its neighbours change from 4-byte to 2-byte
    // members, so the decision is made for each slot by itself.
    EXPECT_TRUE(displayServices.blitSprite.holds(foreignBlit));
    EXPECT_TRUE(displayServices.blitSpriteDimmed.holds(blitSpriteDimmed16));
    // Unlike a mode set, this overwrites the foreign blitter too.
    blitInstallMembers(16);
    EXPECT_TRUE(holds(blitMembers(16)));

    // The reference members are software members too.
    blitInstallMembers(32, BlitKernels::Reference);
    EXPECT_TRUE(holds(blitMembers(32, BlitKernels::Reference)));
    // Shows that the reference table really has another function here; otherwise the next mode set
    // would have nothing to replace.
    EXPECT_FALSE(displayServices.blitSprite.holds(blitSprite32));
    // Reference members must not be taken for a back end's own blitters, or they would stay in the
    // table after this mode set.
    ASSERT_TRUE(setMode(kFormat565).has_value());
    EXPECT_TRUE(holds(blitMembers(16)));
}

TEST_F(Blitters, AFailedModeSetInstallsNothing) {
    // Takes the largest block there is, so that the mode set below fails for lack of memory.
    Result<MemBlock> all = memoryServices.memAllocLargest();
    ASSERT_TRUE(all.has_value());
    EXPECT_FALSE(setMode(kFormat565).has_value());
    // No mode set has succeeded in this test, so the slots must still be empty. A member left here
    // would be used without the colour table that belongs to it.
    EXPECT_TRUE(displayServices.blitSprite.empty());
    EXPECT_TRUE(displayServices.blitFillRect.empty());
    ASSERT_TRUE(memoryServices.memFree(all->block).has_value());
}

}  // namespace
