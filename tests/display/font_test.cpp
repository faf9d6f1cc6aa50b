// Fonts: starting them from their files, measuring characters and one-line
// texts, flattening texts and laying them out in lines.
#include "display/font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/string_table.h"
#include "support/temp_dir.h"
#include "text_fixture.h"

namespace {

namespace fs = std::filesystem;

using FontMeasuring = TextTest;
using TextFlattening = TextTest;
using TextLayout = TextTest;

// ---- Starting the fonts ------------------------------------------------------

class FontStart : public TextTest {
protected:
    // fontInit reads its fonts from disk, so the file services must be installed before a test
    // calls it.
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        // The base set-up runs first; the empty table and null buffer set after it are the state
        // fontInit has to start from.
        TextTest::SetUp();
        fontTable = FontTable{};
        TextLayoutBuffer = nullptr;
        old_ = fs::current_path();
        // Font files are named relative to the working folder ("engine/..."), so each test works
        // inside a temporary folder of its own.
        fs::current_path(dir_.path());
        fs::create_directories("engine");
        // The list is a function static that outlives the test object, so errors noted by an
        // earlier test have to be dropped here.
        checked().clear();
    }
    void TearDown() override {
        // Leaves the temporary folder while dir_ still exists: members are destroyed only after
        // TearDown has returned.
        fs::current_path(old_);
        TextTest::TearDown();
    }
    static std::vector<ErrorNumber>& checked() {
        static std::vector<ErrorNumber> list;
        return list;
    }
    // The fatal check, noted instead of ending the program.
    static void noteCheck(bool ok, ErrorNumber error) {
        // Returning here lets the caller run on after a failed check, so a test can read the error
        // once fontInit is back.
        if (!ok) checked().push_back(error);
    }
    // A member rather than a local of SetUp, so that the replacement covers the whole test, from
    // set-up to tear-down.
    SlotOverride<decltype(errorServices.errCheck)> check_{errorServices.errCheck, noteCheck};
    TempDir dir_;
    fs::path old_;
};

// The screen format is set before the start because the palettes are prepared for it. The second
// file is written in capitals here and in small letters in the next test, so the lookup must find
// either spelling.
TEST_F(FontStart, LoadsBothFontsPreparedAndMakesTheBuffers) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    writeFileBytes("engine/font.gfx", bytesOf(fonts_[0]));
    writeFileBytes("engine/FONTK.GFX", bytesOf(fonts_[1]));
    fontInit();
    EXPECT_TRUE(checked().empty());
    ASSERT_NE(fontTable.fonts[0], nullptr);
    ASSERT_NE(fontTable.fonts[1], nullptr);
    EXPECT_EQ(fontLineHeight(0), 8u);
    EXPECT_EQ(fontLineHeight(1), 16u);
    // Prepared for the 5-6-5 screen: white ink is 0xFFFF.
    EXPECT_EQ(spritePalette(fontTable.fonts[0], 0)[2].prepared, 0xFF00FFFFu);
    ASSERT_NE(TextLayoutBuffer, nullptr);
    // The override cache exists: an override now takes effect.
    static char16_t replacement[] = u"x";
    // The array is static because the override hands back this very pointer, not a copy: the last
    // check compares addresses, not letters.
    textSetOverride(replacement, 0x4242);
    Result<char16_t*> text = textById(0x4242);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, replacement);
}

// A failed load must report through errCheck exactly once per start. In the second case the first
// font is good, so the error can only come from the palette file standing in the second font's
// place.
TEST_F(FontStart, AMissingOrWrongFontFileIsFatalWithItsError) {
    ASSERT_TRUE(setMode(kFormat888).has_value());
    struct Case {
        const char* name;
        bool writeFont, writeFontK;
        Bytes fontK;
        // 0 means that the exact code is left open; the test then asks only for some error other
        // than 0.
        ErrorNumber error;
    } cases[] = {
        {"no files", false, false, {}, 0},
        {"a palette file as the second font", true, true, buildPal({{0, 0}}), kErrNotSpriteSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one temporary folder, so it is emptied to keep files of the case before
        // from being loaded.
        fs::remove_all("engine");
        fs::create_directories("engine");
        if (c.writeFont) writeFileBytes("engine/font.gfx", bytesOf(fonts_[0]));
        if (c.writeFontK) writeFileBytes("engine/fontk.gfx", c.fontK);
        checked().clear();
        fontInit();
        ASSERT_EQ(checked().size(), 1u);
        if (c.error != 0) {
            EXPECT_EQ(checked()[0], c.error);
        }
        EXPECT_NE(checked()[0], 0u);
    }
}

// ---- Measuring -----------------------------------------------------------

TEST_F(FontMeasuring, CharactersInTheCurrentOrTheStyledFont) {
    // The plain call measures in textDrawState.font, the styled one in the font its style names,
    // without changing the current font. A number with no set behind it, 2 or 7 here, gives a zero
    // extent, whereas a missing glyph in a present font still gives the line height.
    textDrawState.font = 0;
    EXPECT_EQ(fontCharWidth('a'), (TextExtent{5, 8}));
    EXPECT_EQ(fontCharWidth('m'), (TextExtent{7, 8}));
    EXPECT_EQ(fontCharWidth(300), (TextExtent{0, 8}));  // no glyph
    EXPECT_EQ(fontCharWidthStyled('a', textStyle(0, 1)), (TextExtent{6, 16}));
    EXPECT_EQ(textDrawState.font, 0u);
    EXPECT_EQ(fontCharWidthStyled('a', textStyle(0, 2)), (TextExtent{0, 0}));  // no font 2
    textDrawState.font = 7;
    EXPECT_EQ(fontCharWidth('a'), (TextExtent{0, 0}));
}

struct MeasureCase {
    const char* name;
    std::function<void(MarkupBuilder&)> build;
    TextStyle style;
    TextExtent extent;
};

// The expected widths are sums of glyph widths: in font 0 "a" is 5, "i" 3, "m" 7 and a blank 3,
// and in font 1 these letters are each one wider. So "aim" is 5 + 3 + 7 = 15, or 18 in font 1, and
// an "a" in each font makes 5 + 6 = 11 with the taller font's height of 16.
TEST_F(FontMeasuring, OneLineTexts) {
    SpriteSet* pictures = inHeap<SpriteSet>(pictureSet());
    static char16_t inserted[] = u"aa";
    static char16_t ring[8];
    MarkupBuilder self;
    self.chars(u"a").insert(ring, 0);
    // The reference has to point at ring itself, so the text is built first and copied in
    // afterwards. Each pass adds one "a" of width 5 and enters ring again, so only the reference
    // budget ends the walk, at 5 times kMarkupMaxReferences.
    std::copy(self.units().begin(), self.units().end(), ring);  // a text that inserts itself
    const MeasureCase cases[] = {
        {"empty", [](MarkupBuilder&) {}, 0, {0, 0}},
        {"letters", [](MarkupBuilder& b) { b.chars(u"aim"); }, 0, {15, 8}},
        {"in font 1", [](MarkupBuilder& b) { b.chars(u"aim"); }, textStyle(3, 1), {18, 16}},
        {"a hard blank counts as a blank", [](MarkupBuilder& b) { b.chars(u"a").item(16).chars(u"a"); }, 0, {13, 8}},
        {"a font switch raises the height",
         [](MarkupBuilder& b) { b.chars(u"a").item(kMarkupFont0 + 1).chars(u"a"); }, 0, {11, 16}},
        {"a switch to a font without a set measures nothing after it",
         [](MarkupBuilder& b) { b.chars(u"a").item(kMarkupFont0 + 2).chars(u"aaa"); }, 0, {5, 8}},
        {"a style font without a set", [](MarkupBuilder& b) { b.chars(u"aaa"); }, textStyle(0, 5), {0, 0}},
        {"a character without a glyph still has the line height", [](MarkupBuilder& b) { b.chars(u"\u0400"); }, 0,
         {0, 8}},
        {"a line break ends the text", [](MarkupBuilder& b) { b.chars(u"ab").item(18).chars(u"aaaa"); }, 0, {10, 8}},
        {"payloads are not characters",
         [](MarkupBuilder& b) {
             // Ten payload units hold the letter "a"; read as characters they would add 50 to the
             // width, which must stay at 10.
             b.chars(u"a").item(6, {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}).item(21, {'a', 'a'}).chars(u"a");
         },
         0, {10, 8}},
        {"colour, soft hyphen and unknown codes take no room",
         [](MarkupBuilder& b) { b.chars(u"a").item(2).item(17).item(4).item(7).item(31).chars(u"a"); }, 0, {10, 8}},
        {"a picture adds its width and height",
         [&](MarkupBuilder& b) { b.chars(u"a").picture(pictures, 0).chars(u"a"); }, 0, {13, 20}},
        {"an unbound picture is nothing", [](MarkupBuilder& b) { b.picture(nullptr, 0); }, 0, {0, 0}},
        {"a picture number out of range is nothing", [&](MarkupBuilder& b) { b.picture(pictures, 2); }, 0, {0, 0}},
        {"an inserted text", [](MarkupBuilder& b) { b.chars(u"m").insert(inserted, 0).chars(u"m"); }, 0, {24, 8}},
        {"a continued text replaces the rest", [](MarkupBuilder& b) { b.chars(u"m").cont(inserted, 0).chars(u"m"); },
         0, {17, 8}},
        {"an insertion ring ends at the reference budget", [](MarkupBuilder& b) { b.insert(ring, 0); }, 0,
         {5 * kMarkupMaxReferences, 8}},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        MarkupBuilder b;
        c.build(b);
        EXPECT_EQ(fontTextWidth(b.text(), c.style), c.extent);
    }
    EXPECT_EQ(fontTextWidth(nullptr, 0), (TextExtent{0, 0}));
    (void)memoryServices.memFree(pictures);
}

// ---- Flattening ------------------------------------------------------------

std::u16string flattened() { return std::u16string(TextLayoutBuffer); }

// Items 7, 19, 23, 27 and 20 vanish, the last together with its two payload units, while the kept
// item 6 carries its eight along. An insertion returns to the text behind it; a continuation does
// not, so "never" must not appear.
TEST_F(TextFlattening, ReferencesAreResolvedAndUnusedCodesLeftOut) {
    static char16_t inner[] = u"in";
    MarkupBuilder b;
    b.chars(u"a")
        .item(7)
        .item(19)
        .item(23)
        .item(27)
        .item(20, {'x', 'y'})
        .item(2)
        .item(6, {1, 2, 3, 4, 5, 6, 7, 8})
        .insert(inner, 3)
        .item(17)
        .item(16)
        .item(18)
        .item(kMarkupFont0 + 7)
        .cont(inner, 0)
        .chars(u"never");
    fontFlatten(b.text());
    // The payload runs from 1 to 8 without a zero, because flattened() reads the buffer only up to
    // its first zero unit.
    const std::u16string want = std::u16string(u"a") + markupItem(2) + markupItem(6) + u"\1\2\3\4\5\6\7\x08" + u"in" +
                                markupItem(17) + markupItem(16) + markupItem(18) + markupItem(kMarkupFont0 + 7) +
                                u"in";
    EXPECT_EQ(flattened(), want);
    // Flattening also rewinds the layout, so the next fontNextLine starts at the first unit of the
    // new text.
    EXPECT_EQ(layoutPosition, 0u);
}

TEST_F(TextFlattening, ALongTextIsCutWithWholeItems) {
    MarkupBuilder plain;
    plain.repeat(u'a', 9000);
    fontFlatten(plain.text());
    EXPECT_EQ(flattened(), std::u16string(8191, u'a'));

    // An item that no longer fits is dropped whole; a smaller one behind it
    // still goes in.
    MarkupBuilder items;
    // With 8188 of 8191 units used, three are left. Item 6 needs nine, its code and eight payload
    // units, so it is dropped, and "bcd" fills the rest exactly.
    items.repeat(u'a', 8188).item(6, {0, 0, 0, 0, 0, 0, 0, 0}).chars(u"bcd");
    fontFlatten(items.text());
    EXPECT_EQ(flattened(), std::u16string(8188, u'a') + u"bcd");
}

// ---- Laying out lines ------------------------------------------------------

struct LayoutCase {
    const char* name;
    std::function<void(MarkupBuilder&)> build;
    uint32_t width;
    std::vector<std::u16string> lines;  // the units of each line, its break included
    std::vector<uint32_t> heights;
};

// The single units these items leave in the flattened buffer: 17 is the soft hyphen, 16 the hard
// blank and 18 the line break.
const char16_t kSoft = markupItem(17);
const char16_t kHard = markupItem(16);
const char16_t kBreak = markupItem(18);

// With "a" 5 and a blank 3 wide, "aa aa" needs 23 and breaks at width 20, while "aaaa" fills 20
// exactly and its blank may hang over. The width is judged at break points, not at each letter: a
// word too wide for its line therefore runs on to its blank, and a walk may pass a font switch
// before it falls back to an earlier break.
TEST_F(TextLayout, LinesBreakAtBlanksSoftHyphensAndLineBreaks) {
    SpriteSet* pictures = inHeap<SpriteSet>(pictureSet());
    const std::u16string end(1, u'\0');
    const LayoutCase cases[] = {
        {"an empty text is one line of the font's height", [](MarkupBuilder&) {}, 50, {end}, {8}},
        {"words fill lines up to the width", [](MarkupBuilder& b) { b.chars(u"aa aa aa"); }, 20,
         {u"aa ", u"aa ", u"aa" + end}, {8, 8, 8}},
        {"the blank behind a full line does not count", [](MarkupBuilder& b) { b.chars(u"aaaa aaaa"); }, 20,
         {u"aaaa ", u"aaaa" + end}, {8, 8}},
        {"a word wider than the line runs on to its blank", [](MarkupBuilder& b) { b.chars(u"aaaaa aa"); }, 10,
         {u"aaaaa ", u"aa" + end}, {8, 8}},
        {"a soft hyphen is a break point when the hyphen fits",
         [](MarkupBuilder& b) { b.chars(u"aa").item(17).chars(u"aaa"); }, 13, {u"aa" + std::u16string(1, kSoft),
                                                                               u"aaa" + end},
         {8, 8}},
        {"a soft hyphen inside a line takes no room",
         [](MarkupBuilder& b) { b.chars(u"aa").item(17).chars(u"aa"); }, 20,
         {u"aa" + std::u16string(1, kSoft) + u"aa" + end}, {8}},
        {"a hard blank keeps two words together",
         [](MarkupBuilder& b) { b.chars(u"aa").item(16).chars(u"aa aa"); }, 15,
         {u"aa" + std::u16string(1, kHard) + u"aa ", u"aa" + end}, {8, 8}},
        {"a line break ends a line, a last break gives an empty line",
         [](MarkupBuilder& b) { b.chars(u"ab").item(18).chars(u"c").item(18); }, 50,
         {u"ab" + std::u16string(1, kBreak), u"c" + std::u16string(1, kBreak), end}, {8, 8, 8}},
        {"a larger font raises the line", [](MarkupBuilder& b) { b.chars(u"a").item(9).chars(u"a a").item(8); }, 100,
         {u"a" + std::u16string(1, markupItem(9)) + u"a a" + std::u16string(1, markupItem(8)) + end}, {16}},
        {"a picture raises the line",
         [&](MarkupBuilder& b) { b.chars(u"a ").picture(pictures, 0).chars(u" aaaaaa"); }, 20, {}, {20, 8}},
        {"the height counts what was walked behind the break",
         [](MarkupBuilder& b) { b.chars(u"aa aa").item(9).chars(u"a"); }, 15, {}, {16, 16}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        MarkupBuilder b;
        c.build(b);
        fontFlatten(b.text());
        // Layout leaves the font of the last switch it walked past as the current one, so each
        // case has to start again from font 0.
        textDrawState.font = 0;
        // Copied by length, not up to the zero, because the last line's units include the
        // terminator.
        const std::u16string buffer(TextLayoutBuffer, kTextLayoutChars);
        std::vector<std::u16string> lines;
        std::vector<uint32_t> heights;
        // The bound keeps a layout that never reports its last line from hanging the test.
        for (uint32_t guard = 0; guard < 100; ++guard) {
            const uint32_t start = layoutPosition;
            const TextLine line = fontNextLine(c.width);
            // fontNextLine returns no text; the line is whatever lies between the layout position
            // before and after the call.
            lines.push_back(buffer.substr(start, layoutPosition - start));
            heights.push_back(line.height);
            if (line.last) break;
        }
        // Cases that are only about heights leave their lines empty, and these are then not
        // compared.
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines);
        }
        EXPECT_EQ(heights, c.heights);
        // Once the text is used up, nothing more is laid out.
        EXPECT_EQ(fontNextLine(c.width), (TextLine{0, true}));
    }
    (void)memoryServices.memFree(pictures);
}

// The returned width is the width passed in, not that of the widest line; only the height is
// measured. A line break stops the walk, so a switch behind it does not raise the line before (8 +
// 16), but a blank does not stop it. At width 10 the first line walks on into font 1 and is 16
// high, the second is in font 1, and the third starts in it before switching back: 48 in all.
TEST_F(TextLayout, WrappedTextsMeasureTheSumOfTheirLines) {
    struct Case {
        const char* name;
        std::function<void(MarkupBuilder&)> build;
        TextStyle style;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {"empty", [](MarkupBuilder&) {}, 0, 40, 8},
        {"empty in font 1", [](MarkupBuilder&) {}, textStyle(0, 1), 40, 16},
        {"a last line break adds a line", [](MarkupBuilder& b) { b.chars(u"ab").item(18); }, 0, 40, 16},
        {"a line in font 1 after a line break",
         [](MarkupBuilder& b) { b.chars(u"aa").item(18).item(9).chars(u"aa"); }, 0, 40, 8 + 16},
        // The first line's walk sees the switch behind its break, and the
        // font it leaves starts the next lines.
        {"a font switch counts in every line that walks past it",
         [](MarkupBuilder& b) { b.chars(u"aa ").item(9).chars(u"aa ").item(8).chars(u"aa"); }, 0, 10, 16 + 16 + 16},
        {"a font without a set has no height", [](MarkupBuilder& b) { b.chars(u"aa"); }, textStyle(0, 3), 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkupBuilder b;
        c.build(b);
        // The starting font comes from the style here, so textDrawState.font is not reset between
        // cases as it is for fontNextLine.
        EXPECT_EQ(fontMeasureWrapped(c.width, b.text(), c.style), (TextExtent{c.width, c.height}));
    }
}

}  // namespace
