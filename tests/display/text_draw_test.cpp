// Drawing texts: where every glyph, shadow and picture goes and in which
// colour, as the recording blitters see it.
#include "display/text_draw.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "text_fixture.h"

namespace {

using TextDrawing = TextTest;

constexpr uint32_t kShadow = 0x7F000000;
constexpr uint32_t kGrey = 0xFF707070;   // colour 2, shadow 1
constexpr uint32_t kSilver = 0xFFB0B0B0;  // colour 0, shadow 2
constexpr uint32_t kGreen = 0xFF209020;   // colour 4, no shadow

struct DrawCase {
    const char* name;
    std::function<void(MarkupBuilder&)> build;
    TextStyle style;
    uint32_t width;  // wrapped texts only
    // Blits expected, from the fonts and the picture set the test holds.
    std::function<std::vector<Blit>()> blits;
};

class TextDrawCases : public TextDrawing {
protected:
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
        return {glyph(font, ch, kShadow, x + offset, y + offset), glyph(font, ch, colour, x, y)};
    }
    Blit picture(uint32_t image, int32_t x, int32_t y) const { return {pictures_, image, 0, x, y}; }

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

std::vector<Blit> operator+(std::vector<Blit> a, const std::vector<Blit>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TextDrawCases, OneLineTexts) {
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
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, 'a', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 10, 28), glyph(0, 'a', kGreen, 15, 28)};
         }},
        {"blanks inside a line are drawn", [](MarkupBuilder& b) { b.chars(u"a a"); }, green, 40,
         [&] {
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, ' ', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 18, 20)};
         }},
        {"a glyph 10 high in a line 16 high is 3 below its top", [](MarkupBuilder& b) { b.chars(u"x"); },
         textStyle(4, 1), 40, [&] { return std::vector<Blit>{glyph(1, 'x', kGreen, 10, 23)}; }},
        {"a soft hyphen where the line breaks shows a hyphen",
         [](MarkupBuilder& b) { b.chars(u"aa").item(17).chars(u"aaa"); }, green, 13,
         [&] {
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, 'a', kGreen, 15, 20),
                                      glyph(0, '-', kGreen, 20, 20), glyph(0, 'a', kGreen, 10, 28),
                                      glyph(0, 'a', kGreen, 15, 28), glyph(0, 'a', kGreen, 20, 28)};
         }},
        {"a soft hyphen inside a line shows nothing", [](MarkupBuilder& b) { b.chars(u"aa").item(17).chars(u"aa"); },
         green, 40,
         [&] {
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, 'a', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 20, 20), glyph(0, 'a', kGreen, 25, 20)};
         }},
        {"a hard blank is drawn and keeps the words on one line",
         [](MarkupBuilder& b) { b.chars(u"a").item(16).chars(u"a"); }, green, 8,
         [&] {
             return std::vector<Blit>{glyph(0, 'a', kGreen, 10, 20), glyph(0, ' ', kGreen, 15, 20),
                                      glyph(0, 'a', kGreen, 18, 20)};
         }},
        {"a picture stands on the line's baseline",
         [&](MarkupBuilder& b) { b.chars(u"a").picture(pictures_, 1).chars(u"a"); }, green, 40,
         [&] {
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
    textDrawState = TextDrawState{0, kGreen, 0, kGreen, 0};
    EXPECT_EQ(fontDrawGlyph(5, 30, 'm', kNoClip), 7u);
    EXPECT_EQ(fontDrawGlyph(5, 30, 500, kNoClip), 0u);  // no glyph
    textDrawState.font = 1;
    // A glyph taller than its line rises above the line's top by half the
    // difference, rounded towards minus infinity.
    EXPECT_EQ(fontDrawGlyphCentred(5, 30, 7, 'x', kNoClip), 6u);
    EXPECT_EQ(blits(), (std::vector<Blit>{glyph(0, 'm', kGreen, 5, 22), glyph(1, 'x', kGreen, 5, 21)}));

    // Without a screen texts lay out but draw nothing.
    blits().clear();
    displayState.screen = nullptr;
    fontDrawText(0, 0, u"ab", 0, kNoClip);
    fontDrawWrapped(0, 0, 4, u"ab ab", 0, kNoClip);
    EXPECT_TRUE(blits().empty());
}

}  // namespace
