// Drawing texts: where every glyph, shadow and picture goes and in which
// colour, as the recording blitters see it.
#include "display/text_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "text_fixture.h"

namespace {

using TextDrawing = TextTest;

// The number after "shadow" in the notes below is the distance in pixels, right and down, from a
// glyph to its shadow. The shadow itself is drawn in this one colour, whatever the colour of the
// glyph.
constexpr uint32_t kShadow = 0x7F000000;
constexpr uint32_t kGrey = 0xFF707070;   // colour 2, shadow 1
constexpr uint32_t kSilver = 0xFFB0B0B0;  // colour 0, shadow 2
constexpr uint32_t kGreen = 0xFF209020;   // colour 4, no shadow

// One text and the blits it must produce. Both the text and the expected blits are functions, so
// they are only evaluated inside run(), where the builder exists and the fixture's sets are
// loaded.
struct DrawCase {
    const char* name;
    std::function<void(MarkupBuilder&)> build;
    TextStyle style;
    // One-line cases pass 0 here, because run() does not hand the width to fontDrawText.
    uint32_t width;  // wrapped texts only
    // Blits expected, from the fonts and the picture set the test holds.
    std::function<std::vector<Blit>()> blits;
};

// Draws through the recording blitters, so a case compares calls and not pixels. Glyph and picture
// positions may therefore lie far outside the tiny screen that record() makes.
class TextDrawCases : public TextDrawing {
protected:
    // The base class must run first: it builds the fonts and the heap that the picture set is put
    // into. record() then supplies a screen, without which the text routines would draw nothing.
    void SetUp() override {
        TextDrawing::SetUp();
        pictures_ = inHeap<SpriteSet>(pictureSet());
        record();
    }
    Blit glyph(uint32_t font, uint32_t ch, uint32_t colour, int32_t x, int32_t y) const {
        return {fonts_[font], ch, colour, x, y};
    }
    // A glyph drawn with its shadow `offset` pixels right and down.
    std::vector<Blit> shadowed(uint32_t font, uint32_t ch, uint32_t colour, int32_t offset, int32_t x,
                               int32_t y) const {
        // The shadow comes first because the glyph has to be painted over it. The order counts in
        // the comparison too, as the recorded list is compared element by element.
        return {glyph(font, ch, kShadow, x + offset, y + offset), glyph(font, ch, colour, x, y)};
    }
    // The colour is 0 because the recorder stores 0 for untinted blits; a picture that went
    // through the tinted blitter would show up as a mismatch.
    Blit picture(uint32_t image, int32_t x, int32_t y) const { return {pictures_, image, 0, x, y}; }

    // Every case is drawn from the origin 10, 20, so all expected positions in the tables are
    // relative to that point. The recorded list is shared by all cases and has to be emptied
    // before each one.
    void run(const DrawCase& c, bool wrapped) {
        SCOPED_TRACE(c.name);
        MarkupBuilder b;
        c.build(b);
        blits().clear();
        if (wrapped)
            fontDrawWrapped(10, 20, c.width, b.text(), c.style, kNoClip);
        else
            fontDrawText(10, 20, b.text(), c.style, kNoClip);
        EXPECT_EQ(blits(), c.blits());
    }

    SpriteSet* pictures_ = nullptr;
};

// Joins expected blits in drawing order, so that shadowed pairs and single glyphs can be mixed in
// one expression.
std::vector<Blit> operator+(std::vector<Blit> a, const std::vector<Blit>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TextDrawCases, OneLineTexts) {
    // Green has no shadow, so each glyph gives one blit and the tables stay short. The expected
    // positions rest on the advances of font 0: 5 for 'a' and 'b', 3 for 'i' and the blank.
    const TextStyle green = textStyle(4, 0);
    // The line box's top is at y = 20; a font-0 glyph is 8 high.
    const DrawCase cases[] = {
        {"glyphs follow their shadows", [](MarkupBuilder& b) { b.chars(u"ab"); }, textStyle(0, 0), 0,
         [&] { return shadowed(0, 'a', kSilver, 2, 10, 20) + shadowed(0, 'b', kSilver, 2, 15, 20); }},
        {"colour code 2 is grey with a 1-pixel shadow", [](MarkupBuilder& b) { b.chars(u"a").item(2).chars(u"a"); },
         green, 0, [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20)} + shadowed(0, 'a', kGrey, 1, 15, 20); }},
        {"save, change, restore",
         [](MarkupBuilder& b) { b.item(4).item(0).chars(u"a").item(5).chars(u"a"); }, green, 0,
         [&] { return shadowed(0, 'a', kSilver, 2, 10, 20) + std::vector<Blit>{glyph(0, 'a', kGreen, 15, 20)}; }},
        {"a payload colour keeps the shadow",
         [](MarkupBuilder& b) { b.item(6, {'0', '0', '8', '0', 'F', 'F', 'F', 'F'}).chars(u"a"); }, textStyle(2, 0), 0,
         [&] { return shadowed(0, 'a', 0x66668000, 1, 10, 20); }},
        {"right alignment ends the line at x", [](MarkupBuilder& b) { b.chars(u"ab"); }, green | kTextAlignRight, 0,
         [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 0, 20), glyph(0, 'b', kGreen, 5, 20)}; }},
        {"right alignment wins over centring", [](MarkupBuilder& b) { b.chars(u"ab"); },
         green | kTextAlignRight | kTextAlignCentre, 0,
         [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 0, 20), glyph(0, 'b', kGreen, 5, 20)}; }},
        {"a width of 101 centred starts 50 to the left",
         [](MarkupBuilder& b) { b.chars(u"ii").repeat(u'a', 19); }, green | kTextAlignCentre, 0,
         [&] {
             // The width is 2 * 3 + 19 * 5 = 101, and half of it rounded down is 50, so the line
             // starts at 10 - 50 = -40. The two 'i' take 3 pixels each, which puts the first 'a'
             // at -34.
             std::vector<Blit> all{glyph(0, 'i', kGreen, -40, 20), glyph(0, 'i', kGreen, -37, 20)};
             for (int32_t k = 0; k < 19; ++k) all.push_back(glyph(0, 'a', kGreen, -34 + 5 * k, 20));
             return all;
         }},
        {"a picture stands on the baseline and is not tinted",
         [&](MarkupBuilder& b) { b.chars(u"a").picture(pictures_, 0).chars(u"a"); }, green, 0,
         [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 32), picture(0, 15, 20), glyph(0, 'a', kGreen, 18, 32)}; }},
        {"glyphs of both fonts stand on the line's bottom",
         [](MarkupBuilder& b) { b.chars(u"a").item(kMarkupFont0 + 1).chars(u"x"); }, green, 0,
         [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 28), glyph(1, 'x', kGreen, 15, 26)}; }},
        {"a hard blank is drawn as a blank", [](MarkupBuilder& b) { b.chars(u"a").item(16).chars(u"a"); }, green, 0,
         [&] {
             // The hard blank uses the ordinary blank's glyph and its advance of 3, so the second
             // 'a' moves from 15 to 18.
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, ' ', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 18, 20)};
         }},
        {"a soft hyphen is ignored", [](MarkupBuilder& b) { b.chars(u"a").item(17).chars(u"a"); }, green, 0,
         [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, 'a', kGreen, 15, 20)}; }},
        {"a line break ends the text", [](MarkupBuilder& b) { b.chars(u"a").item(18).chars(u"a"); }, green, 0,
         [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20)}; }},
        {"a character without a glyph draws nothing", [](MarkupBuilder& b) { b.chars(u"\u0400a"); }, green, 0,
         [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20)}; }},
        {"a colour index beyond the table is no colour and no shadow", [](MarkupBuilder& b) { b.chars(u"a"); },
         textStyle(6, 0), 0, [&] { return std::vector<Blit>{glyph(0, 'a', 0, 10, 20)}; }},
        {"a font beyond the table draws nothing", [](MarkupBuilder& b) { b.chars(u"ab"); }, textStyle(0, 2), 0,
         [&] { return std::vector<Blit>{}; }},
    };
    for (const DrawCase& c : cases) run(c, false);
}

TEST_F(TextDrawCases, WrappedTexts) {
    const TextStyle green = textStyle(4, 0);
    const DrawCase cases[] = {
        {"lines go down by their heights, the blank at a break is not drawn",
         [](MarkupBuilder& b) { b.chars(u"aa aa"); }, green, 10,
         [&] {
             // "aa" is 10 wide and just fits the width of 10. The second word goes to the next
             // line, 8 pixels lower, and starts at x = 10 again since the blank at the break takes
             // no room there.
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, 'a', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 10, 28), glyph(0, 'a', kGreen, 15, 28)};
         }},
        {"blanks inside a line are drawn", [](MarkupBuilder& b) { b.chars(u"a a"); }, green, 40,
         [&] {
             // The text is 5 + 3 + 5 = 13 wide, well inside 40, so the blank stays and is blitted
             // like any other glyph.
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, ' ', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 18, 20)};
         }},
        {"a glyph 10 high in a line 16 high is 3 below its top", [](MarkupBuilder& b) { b.chars(u"x"); },
         textStyle(4, 1), 40, [&] { return std::vector<Blit>{glyph(1, 'x', kGreen, 10, 23)}; }},
        {"a soft hyphen where the line breaks shows a hyphen",
         [](MarkupBuilder& b) { b.chars(u"aa").item(17).chars(u"aaa"); }, green, 13,
         [&] {
             // All five letters would need 25 pixels and the width is 13, so the line breaks at
             // the soft hyphen. "aaa" is 15 wide and still stays whole on its line: a word without
             // a break point runs past the width.
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, 'a', kGreen, 15, 20),
                                      glyph(0, '-', kGreen, 20, 20), glyph(0, 'a', kGreen, 10, 28),
                                      glyph(0, 'a', kGreen, 15, 28), glyph(0, 'a', kGreen, 20, 28)};
         }},
        {"a soft hyphen inside a line shows nothing", [](MarkupBuilder& b) { b.chars(u"aa").item(17).chars(u"aa"); },
         green, 40,
         [&] {
             // With room for all 20 pixels, the soft hyphen adds neither a blit nor an advance:
             // the third 'a' follows directly at 10 + 2 * 5 = 20.
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, 'a', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 20, 20), glyph(0, 'a', kGreen, 25, 20)};
         }},
        {"a hard blank is drawn and keeps the words on one line",
         [](MarkupBuilder& b) { b.chars(u"a").item(16).chars(u"a"); }, green, 8,
         [&] {
             // The text is 13 wide and the width only 8, yet it is not split, because a hard blank
             // offers no place to break.
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, ' ', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 18, 20)};
         }},
        {"a picture stands on the line's baseline",
         [&](MarkupBuilder& b) { b.chars(u"a").picture(pictures_, 1).chars(u"a"); }, green, 40,
         [&] {
             // The line is 8 high, so its bottom is at 28 and a picture 4 high starts at 24. The
             // picture is 2 wide, which moves the next glyph from 15 to 17.
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), picture(1, 15, 24),
                                      glyph(0, 'a', kGreen, 17, 20)};
         }},
        {"the colour carries into the next line", [](MarkupBuilder& b) { b.chars(u"a").item(2).chars(u" a"); },
         green, 5, [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20)} + shadowed(0, 'a', kGrey, 1, 10, 28); }},
        {"a line break starts a new line", [](MarkupBuilder& b) { b.chars(u"a").item(18).chars(u"a"); }, green, 40,
         [&] { return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, 'a', kGreen, 10, 28)}; }},
    };
    for (const DrawCase& c : cases) run(c, true);
}

TEST_F(TextDrawCases, SingleGlyphs) {
    // These routines take no style argument; font and colours come from this state, so it has to
    // be set before the calls.
    textDrawState = TextDrawState{0, kGreen, 0, kGreen, 0};
    // The result is the advance, 7 for 'm', and 0 when there is no glyph. The y passed in is the
    // glyph's bottom edge: with 8 rows and y = 30 it is blitted at 22.
    EXPECT_EQ(fontDrawGlyph(5, 30, 'm', kNoClip), 7u);
    EXPECT_EQ(fontDrawGlyph(5, 30, 500, kNoClip), 0u);  // no glyph
    textDrawState.font = 1;
    // A glyph taller than its line rises above the line's top by half the
    // difference, rounded towards minus infinity.
    EXPECT_EQ(fontDrawGlyphCentred(5, 30, 7, 'x', kNoClip), 6u);
    // The line is 7 high and ends at 30, so its top is at 23. The glyph is 10 high: (7 - 10) / 2
    // is -1.5, rounded down to -2, which gives 21. Rounding towards zero would give 22. The
    // character without a glyph left no blit.
    EXPECT_EQ(blits(), (std::vector<Blit>{glyph(0, 'm', kGreen, 5, 22), glyph(1, 'x', kGreen, 5, 21)}));

    // Without a screen texts lay out but draw nothing.
    blits().clear();
    // The recorders are still installed, so an empty list shows that the routines stop before
    // calling a blitter at all.
    displayState.screen = nullptr;
    fontDrawText(0, 0, u"ab", 0, kNoClip);
    fontDrawWrapped(0, 0, 4, u"ab ab", 0, kNoClip);
    EXPECT_TRUE(blits().empty());
}

// ---- Pictures on the screen -------------------------------------------------

using TextPictures = TextTest;

// Returns a surface filled with one background colour, or null if it cannot be created. The caller
// owns it and must release it with dispFreeSurface.
Surface* backgroundSurface(int32_t width, int32_t height, int32_t bytesPerPixel) {
    Result<Surface*> surface = displayServices.dispCreateSurface(width, height, bytesPerPixel);
    if (!surface) return nullptr;
    displayServices.blitFillRect(*surface, 0xFF203040, 0, 0, width, height, ClipRect{0, 0, width, height});
    return *surface;
}

// Returns the raw screen value of a pixel at either depth. Rows are taken to follow each other
// without padding, and x and y must lie inside the surface, as nothing here checks them.
uint32_t pixelAt(const Surface* s, int32_t x, int32_t y) {
    const auto* row = static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->width) * size_t(s->bytesPerPixel);
    uint32_t value = 0;
    // Copies only the bytes of one pixel into a zeroed value, so a 16-bit pixel leaves the other
    // bytes at 0 and values can be compared directly.
    std::memcpy(&value, row + size_t(x) * size_t(s->bytesPerPixel), size_t(s->bytesPerPixel));
    return value;
}

// record() is not called here, so the real blitters run. The reference is drawn with the same
// blitters, which makes this a test of placement, colour, order and clipping, and not of the
// blending itself.
TEST_F(TextPictures, AWrappedTextMatchesItsReferenceOnBothDepths) {
    SpriteSet* pictures = inHeap<SpriteSet>(pictureSet());
    MarkupBuilder b;
    b.chars(u"aa").item(2).chars(u" m").item(16).chars(u"a").picture(pictures, 1).chars(u" aa").item(17).chars(
        u"aaaaa");
    // The second line covers rows 11 to 18, so a clip ending at 17 removes its last two rows.
    const ClipRect clip{0, 0, 64, 17};  // cuts the bottom of the second line
    for (const PixelFormat* format : {&kFormat565, &kFormat888}) {
        SCOPED_TRACE(format->name);
        ASSERT_TRUE(setMode(*format).has_value());
        // The sets are prepared again on each pass, after the mode has changed and before anything
        // is drawn from them.
        for (SpriteSet* set : {fonts_[0], fonts_[1], pictures}) ASSERT_TRUE(displayServices.spritePrepare(set));
        const auto bytesPerPixel = int32_t(format->bitsPerPixel / 8);
        Surface* drawn = backgroundSurface(64, 24, bytesPerPixel);
        Surface* reference = backgroundSurface(64, 24, bytesPerPixel);
        ASSERT_TRUE(drawn && reference);
        // A copy of the untouched background, taken before drawing. Two surfaces on which nothing
        // was drawn would also be equal, so the result is later checked against this copy as well.
        const std::vector<uint8_t> empty(static_cast<uint8_t*>(drawn->pixels),
                                         static_cast<uint8_t*>(drawn->pixels) + 64 * 24 * bytesPerPixel);

        displayState.screen = drawn;
        // Lines may reach x = 2 + 46 = 48. The first one is at 45 after the second "aa", and the
        // five letters behind the soft hyphen would need 25 more, so it breaks there.
        fontDrawWrapped(2, 3, 46, b.text(), textStyle(0, 0), clip);

        // The reference, glyph by glyph: "aa" in colour 0, the rest in
        // colour 2; every glyph 8 high centred in lines 8 high at y 3 and
        // 11; the picture (2 × 4) on the first baseline; the hyphen where
        // the first line breaks.
        const auto glyph = [&](uint32_t ch, uint32_t colour, int32_t shadow, int32_t x, int32_t y) {
            // The order matters where neighbours overlap: the shadow of the 'a' at 2 covers
            // columns 4 to 8, and the next glyph, starting at 7, has to lie on top of it.
            displayServices.blitSpriteTinted(reference, fonts_[0], ch, kShadow, x + shadow, y + shadow, clip);
            displayServices.blitSpriteTinted(reference, fonts_[0], ch, colour, x, y, clip);
        };
        glyph('a', kSilver, 2, 2, 3);
        glyph('a', kSilver, 2, 7, 3);
        glyph(' ', kGrey, 1, 12, 3);
        glyph('m', kGrey, 1, 15, 3);
        glyph(' ', kGrey, 1, 22, 3);
        glyph('a', kGrey, 1, 25, 3);
        // The first line's bottom is 3 + 8 = 11, so the picture, 4 high, starts at 7. It is
        // blitted untinted although colour 2 is in force.
        displayServices.blitSprite(reference, pictures, 1, 30, 7, clip);
        glyph(' ', kGrey, 1, 32, 3);
        glyph('a', kGrey, 1, 35, 3);
        glyph('a', kGrey, 1, 40, 3);
        glyph('-', kGrey, 1, 45, 3);
        for (int32_t k = 0; k < 5; ++k) glyph('a', kGrey, 1, 2 + 5 * k, 11);

        EXPECT_EQ(0, std::memcmp(drawn->pixels, reference->pixels, empty.size()));
        EXPECT_NE(0, std::memcmp(drawn->pixels, empty.data(), empty.size()));
        // The picture is opaque: its own screen colour. The hyphen's ink
        // shows; the blank at the break and the rows below the clip do not.
        const uint32_t opaque = colourToScreen(*displayState.colourTable, 0xFFC06030);
        // At 32 bits the stored pixel is expected with its top byte set, so that byte is added to
        // the converted colour before comparing.
        EXPECT_EQ(pixelAt(drawn, 30, 7), bytesPerPixel == 4 ? opaque | 0xFF000000 : opaque);
        // The text starts at 2, 3, so this corner keeps the background, already converted to the
        // format under test.
        const uint32_t back = pixelAt(drawn, 0, 0);
        // This pixel belongs to the hyphen at 45, 3 alone: the shadow of the 'a' before it ends at
        // column 45.
        EXPECT_NE(pixelAt(drawn, 46, 4), back);
        // Row 17 is the first one outside the clip, and the second line would reach it if clipping
        // failed.
        for (int32_t x = 0; x < 64; ++x) EXPECT_EQ(pixelAt(drawn, x, 17), back) << x;
        // The screen pointer is cleared before its surface is freed, so it does not dangle. The
        // picture set is used by both passes and is freed only after the loop.
        displayState.screen = nullptr;
        displayServices.dispFreeSurface(drawn);
        displayServices.dispFreeSurface(reference);
    }
    (void)memoryServices.memFree(pictures);
}

}  // namespace
