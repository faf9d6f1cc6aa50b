/*
 * Checks that marked-up UTF-16 texts are narrowed to bytes, copied with their items and bound to
 * parameters, and that byte strings are widened, down to the exact cut when the output is too
 * small. The table tests run each source into a buffer filled with '#', then compare the text, the
 * returned count and the '#' cells past the limit. References hold 32-bit handles of other texts,
 * so a referenced text is either finished before its handle is taken or bound in afterwards with
 * textBindParam. Output limits are in bytes, for 16-bit output too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "markup_builder.h"
#include "platform/markup_text.h"

namespace {

// What a freshly loaded string table binds every placeholder to.
char16_t dash[] = u"-";

// Gives four distinct addresses, for which from 0 to 3. The storage holds no real SpriteSet, so
// the result may be turned into a handle and compared, but not read through.
const SpriteSet* fakeSpriteSet(uint32_t which) {
    static unsigned char storage[4][8];
    return reinterpret_cast<const SpriteSet*>(storage[which]);
}

// Success with the count, or failure with "text too long".
void expectOutcome(const Result<uint32_t>& result, bool ok, size_t count) {
    // A failed ASSERT leaves only this helper, so the caller's loop goes on; it also keeps the
    // value and the error from being read on the wrong kind of outcome.
    ASSERT_EQ(result.has_value(), ok);
    if (ok) {
        EXPECT_EQ(*result, count);
    } else {
        EXPECT_EQ(result.error(), kErrTextTooLong);
    }
}

// ---- Narrowing -------------------------------------------------------------

struct NarrowCase {
    const char* name;
    std::function<void(MarkupBuilder&)> build;
    uint32_t limit;
    bool ok;
    std::string expected;  // the bytes before the terminator
};

TEST(TextNarrow, CutVectorsWithBoundAndUnboundPlaceholders) {
    // Static, since the case lambdas use these texts without capturing them.
    static char16_t fileName[] = u"a.str";
    static char16_t inner[] = u"in";
    static char16_t cyrillic[] = u"\u0414\u0430 \u00e9";
    // A text that does not fit loses one character more than the room requires: in 3 bytes "abc"
    // could keep two characters and the terminator but ends as "a", and 300 characters in 256
    // bytes end as 254. A line break needs both its bytes, so at a limit of 3 it is dropped and
    // the cut takes the a before it too. The cut works the same inside an inserted text.
    const NarrowCase cases[] = {
        {"bound placeholder", [](MarkupBuilder& b) { b.chars(u"error").insert(fileName, 0); }, 256, true,
         "errora.str"},
        {"unbound placeholder", [](MarkupBuilder& b) { b.chars(u"error").insert(dash, 0); }, 256, true, "error-"},
        {"line break", [](MarkupBuilder& b) { b.chars(u"ab").item(kMarkupLineBreak).chars(u"c"); }, 256, true,
         "ab\r\nc"},
        {"inline item as blank", [](MarkupBuilder& b) { b.chars(u"a").item(kMarkupInline).chars(u"b"); }, 256, true,
         "a b"},
        {"other items left out with their payloads",
         [](MarkupBuilder& b) {
             // The x here and the y below sit in payloads and would show in the output if a
             // payload were read as text; the zero units before them would end the text early.
             b.item(2).chars(u"a").item(kMarkupBlock16, {0, 0, 'x', 0, 0, 0, 0, 0}).chars(u"b");
             b.item(21, {0, 'y'}).item(9, {}, 0x3ff).picture(fakeSpriteSet(0), 0).item(31).item(17).chars(u"c");
         },
         256, true, "abc"},
        {"characters above 255 vanish", [](MarkupBuilder& b) { b.chars(cyrillic); }, 256, true, " \xe9"},
        {"continuation ends the text",
         [](MarkupBuilder& b) { b.chars(u"ab").cont(inner, 1).chars(u"never"); }, 256, true, "abin"},
        {"exact fit", [](MarkupBuilder& b) { b.chars(u"abc"); }, 4, true, "abc"},
        {"one short", [](MarkupBuilder& b) { b.chars(u"abc"); }, 3, false, "a"},
        {"300 characters in 256", [](MarkupBuilder& b) { b.repeat(u'x', 300); }, 256, false, std::string(254, 'x')},
        {"line break that does not fit", [](MarkupBuilder& b) { b.chars(u"a").item(kMarkupLineBreak); }, 3, false,
         ""},
        {"cut inside an inserted text", [](MarkupBuilder& b) { b.chars(u"er").insert(fileName, 0); }, 6, false,
         "era."},
        {"nothing fits", [](MarkupBuilder& b) { b.chars(u"x"); }, 1, false, ""},
        {"empty text", [](MarkupBuilder&) {}, 1, true, ""},
        {"unknown handle reads as empty",
         [](MarkupBuilder& b) { b.chars(u"a").item(kMarkupInsert, {0xfff0, 0xffff, 0, 0}).chars(u"b"); }, 256, true,
         "ab"},
    };
    for (const NarrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        MarkupBuilder builder;
        c.build(builder);
        std::vector<char> out(c.limit + 8, '#');
        const Result<uint32_t> result = textNarrow(builder.text(), out.data(), c.limit);
        const std::string text(out.data());
        EXPECT_EQ(text, c.expected);
        // The count includes the terminator, so "abc" gives 4.
        expectOutcome(result, c.ok, c.expected.size() + 1);
        EXPECT_TRUE(std::all_of(out.begin() + c.limit, out.end(), [](char b) { return b == '#'; }));
    }
}

TEST(TextNarrow, InsertionsNestAndContinuationsReturnToTheirInserter) {
    char16_t deep[] = u"deep";
    // Texts are built from the innermost outwards, because insert and cont take the target's
    // handle at once and its address must be final by then.
    MarkupBuilder inner;
    inner.chars(u"i").insert(deep, 4).chars(u"j");
    MarkupBuilder continued;
    continued.chars(u"c");
    MarkupBuilder middle;
    // When the continued text ends, reading resumes behind the insertion in outer, not behind this
    // cont, so '>' follows the c.
    middle.chars(u"b").cont(continued.text(), 0).chars(u"never");
    MarkupBuilder outer;
    outer.chars(u"<").insert(inner.text(), 0).chars(u"|").insert(middle.text(), 1).chars(u">");
    char out[64];
    EXPECT_EQ(textNarrow(outer.text(), out, sizeof out), Result<uint32_t>(12));
    EXPECT_EQ(std::string(out), "<ideepj|bc>");
    // The message form converts the same way.
    char message[64];
    EXPECT_EQ(textNarrowForMessage(outer.text(), message, sizeof message), Result<uint32_t>(12));
    EXPECT_EQ(std::string(message), "<ideepj|bc>");
}

// ---- Endless references end ------------------------------------------------

TEST(MarkupReferences, SelfInsertionEnds) {
    MarkupBuilder builder;
    builder.chars(u"x").insert(nullptr, 0);
    char16_t* text = builder.text();
    // Bound only now, because the text's own address is final only once text() has added the
    // terminator.
    textBindParam(text, text, 0);

    std::vector<char> narrow(4096, '#');
    const Result<uint32_t> narrowed = textNarrow(text, narrow.data(), 4096);
    ASSERT_FALSE(narrowed);
    EXPECT_EQ(narrowed.error(), kErrTextTooLong);
    const std::string shown(narrow.data());
    // The length is left open, but the copy below, given room for as many units as there are bytes
    // here, must stop at the same one.
    EXPECT_EQ(shown, std::string(shown.size(), 'x'));
    EXPECT_GT(shown.size(), 0u);

    std::vector<char16_t> copy(4096, u'#');
    const Result<uint32_t> copied = textCopy(text, copy.data(), 2 * 4096);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), kErrTextTooLong);
    EXPECT_EQ(std::u16string(copy.data()), std::u16string(shown.size(), u'x'));
}

TEST(MarkupReferences, RingsOfContinuationsEnd) {
    // Without characters the ring produces no output, so a full buffer can never stop it; the
    // limit on references has to.
    for (const bool withCharacters : {true, false}) {
        MarkupBuilder first, second;
        if (withCharacters) first.chars(u"a");
        first.cont(nullptr, 1);
        if (withCharacters) second.chars(u"b");
        second.cont(nullptr, 2);
        textBindParam(first.text(), second.text(), 1);
        textBindParam(second.text(), first.text(), 2);

        char narrow[2048];
        const Result<uint32_t> narrowed = textNarrow(first.text(), narrow, sizeof narrow);
        ASSERT_FALSE(narrowed);
        EXPECT_EQ(narrowed.error(), kErrTextTooLong);
        char16_t copy[2048];
        EXPECT_FALSE(textCopy(first.text(), copy, sizeof copy));
        if (!withCharacters) {
            EXPECT_EQ(std::string(narrow), "");
            EXPECT_EQ(copy[0], u'\0');
        }
    }
}

TEST(MarkupReferences, InsertionsAndContinuationsShareOneBudget) {
    char16_t x[] = u"x";
    // One insertion over the budget fails even though its output would still fit in the buffer.
    for (const uint32_t count : {kMarkupMaxReferences, kMarkupMaxReferences + 1}) {
        MarkupBuilder builder;
        for (uint32_t k = 0; k < count; ++k) builder.insert(x, k);
        char out[1024];
        const Result<uint32_t> result = textNarrow(builder.text(), out, sizeof out);
        EXPECT_EQ(result.has_value(), count <= kMarkupMaxReferences) << count;
    }
    // A chain of continuations counts like insertions.
    std::vector<MarkupBuilder> chain(kMarkupMaxReferences + 2);
    // Runs from the last text to the first, so that chain[k + 1] is finished when chain[k] refers
    // to it. The decrement follows the comparison, so the body sees size - 1 down to 0 without a
    // wrap.
    for (uint32_t k = chain.size(); k-- > 0;) {
        chain[k].chars(u"c");
        if (k + 1 < chain.size()) chain[k].cont(chain[k + 1].text(), 0);
    }
    char out[1024];
    // From chain[1], kMarkupMaxReferences continuations lead through one text more than that, each
    // with one c; the terminator makes the count kMarkupMaxReferences + 2. Starting at chain[0]
    // adds the one reference too many.
    EXPECT_EQ(textNarrow(chain[1].text(), out, sizeof out), Result<uint32_t>(kMarkupMaxReferences + 2));
    EXPECT_FALSE(textNarrow(chain[0].text(), out, sizeof out));
}

// ---- Widening ----------------------------------------------------------------

TEST(TextWiden, CutVectors) {
    // Success takes two bytes for each character, two for the terminator and two spare: 31
    // characters need 66 bytes, and 64 or 65 leave 30. Bytes above 127 must become units of the
    // same value, not sign-extended ones.
    const struct {
        std::string source;
        uint32_t limit;
        bool ok;
        std::u16string expected;
    } cases[] = {
        {std::string(31, 'w'), 64, false, std::u16string(30, u'w')},
        {std::string(31, 'w'), 66, true, std::u16string(31, u'w')},
        {std::string(31, 'w'), 65, false, std::u16string(30, u'w')},
        {"", 4, true, u""},
        {"", 3, false, u""},
        {"a", 6, true, u"a"},
        {"ab", 6, false, u"a"},
        {"\xe9\xff\x01", 64, true, u"\u00e9\u00ff\u0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.size());
        std::vector<char16_t> out(c.limit / 2 + 8, u'#');
        const Result<uint32_t> result = textWiden(c.source.c_str(), out.data(), c.limit);
        EXPECT_EQ(std::u16string(out.data()), c.expected);
        expectOutcome(result, c.ok, 2 * (c.expected.size() + 1));
        // The last two bytes of the limit are never written, except that
        // an empty result is always terminated.
        const uint32_t untouched = std::max<uint32_t>((c.limit - 2) / 2, 1);
        // A limit of 64 allows 31 units, 30 characters and the terminator. A limit of 3 divides to
        // 0, and the max then exempts the single terminator.
        EXPECT_TRUE(std::all_of(out.begin() + untouched, out.end(), [](char16_t u) { return u == u'#'; }));
    }
}

// ---- Copying ---------------------------------------------------------------

struct CopyCase {
    const char* name;
    std::function<void(MarkupBuilder&)> build;
    uint32_t limit;
    bool ok;
    std::function<void(MarkupBuilder&)> expected;
};

TEST(TextCopy, CutVectorsWithBoundAndUnboundPlaceholders) {
    static MarkupBuilder coloured;
    static char16_t* colouredText = coloured.chars(u"n").item(3).chars(u"m").text();
    static char16_t rest[] = u"rest";
    // A cut removes the last thing that did fit, and an item goes whole with its payload. Item 20
    // with two payload units is 6 bytes: a, the item and the terminator fill 10 exactly, so when b
    // finds no room the item goes and a stays. A picture is 10 bytes, so x, picture and terminator
    // need 14; at 13 the x goes as well.
    const CopyCase cases[] = {
        {"characters and items kept",
         [](MarkupBuilder& b) { b.chars(u"ab").item(4).item(21, {7, 8}, 0x155).chars(u"c"); }, 256, true,
         [](MarkupBuilder& b) { b.chars(u"ab").item(4).item(21, {7, 8}, 0x155).chars(u"c"); }},
        {"bound placeholder brings its colour item", [](MarkupBuilder& b) { b.chars(u"a").insert(colouredText, 0); },
         256, true, [](MarkupBuilder& b) { b.chars(u"a").chars(u"n").item(3).chars(u"m"); }},
        {"unbound placeholder", [](MarkupBuilder& b) { b.chars(u"a").insert(dash, 5).chars(u"b"); }, 256, true,
         [](MarkupBuilder& b) { b.chars(u"a-b"); }},
        {"continuation", [](MarkupBuilder& b) { b.chars(u"a").cont(rest, 0).chars(u"z"); }, 256, true,
         [](MarkupBuilder& b) { b.chars(u"arest"); }},
        {"picture kept whole", [](MarkupBuilder& b) { b.chars(u"x").picture(fakeSpriteSet(1), 9); }, 14, true,
         [](MarkupBuilder& b) { b.chars(u"x").picture(fakeSpriteSet(1), 9); }},
        {"picture that does not fit takes the character before it",
         [](MarkupBuilder& b) { b.chars(u"x").picture(fakeSpriteSet(1), 9); }, 13, false, [](MarkupBuilder&) {}},
        {"cut on a character", [](MarkupBuilder& b) { b.chars(u"abcd"); }, 8, false,
         [](MarkupBuilder& b) { b.chars(u"ab"); }},
        {"cut after an item with a payload removes the item",
         [](MarkupBuilder& b) { b.chars(u"a").item(20, {1, 2}).chars(u"b"); }, 10, false,
         [](MarkupBuilder& b) { b.chars(u"a"); }},
        {"16-byte item is 18 bytes",
         [](MarkupBuilder& b) { b.item(kMarkupBlock16, {1, 2, 3, 4, 5, 6, 7, 8}); }, 20, true,
         [](MarkupBuilder& b) { b.item(kMarkupBlock16, {1, 2, 3, 4, 5, 6, 7, 8}); }},
        {"16-byte item one byte short", [](MarkupBuilder& b) { b.item(kMarkupBlock16, {1, 2, 3, 4, 5, 6, 7, 8}); },
         19, false, [](MarkupBuilder&) {}},
        {"empty text in 2 bytes", [](MarkupBuilder&) {}, 2, true, [](MarkupBuilder&) {}},
        {"character in 2 bytes", [](MarkupBuilder& b) { b.chars(u"a"); }, 2, false, [](MarkupBuilder&) {}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        MarkupBuilder source, expected;
        c.build(source);
        c.expected(expected);
        std::vector<char16_t> out(c.limit / 2 + 8, u'#');
        const Result<uint32_t> result = textCopy(source.text(), out.data(), c.limit);
        const std::vector<char16_t>& want = expected.units();
        // Compared unit by unit, since payloads can hold zeros, as half of the image number 9
        // does, and a string comparison would stop there.
        EXPECT_EQ(std::vector<char16_t>(out.begin(), out.begin() + want.size()), want);
        EXPECT_EQ(out[want.size()], u'\0');
        // Unlike in narrowing and widening, the count leaves the terminator out: "a-b" gives 6.
        expectOutcome(result, c.ok, 2 * want.size());
        EXPECT_TRUE(std::all_of(out.begin() + c.limit / 2, out.end(), [](char16_t u) { return u == u'#'; }));
    }
    // One byte cannot hold a 16-bit terminator, so the call fails without writing.
    char16_t untouched[2] = {u'#', u'#'};
    EXPECT_FALSE(textCopy(u"", untouched, 1));
    EXPECT_EQ(untouched[0], u'#');
}

// ---- Binding ---------------------------------------------------------------

TEST(TextBind, ParametersAreBoundByNumberInTheTextItself) {
    char16_t zero[] = u"0", one[] = u"1", two[] = u"2", three[] = u"3", again[] = u"again", deep[] = u"deep";
    MarkupBuilder inner;
    inner.insert(deep, 3);
    MarkupBuilder builder;
    builder.insert(zero, 0).cont(nullptr, 3).insert(one, 1).insert(two, 2).insert(inner.text(), 9).insert(nullptr, 3);
    char16_t* text = builder.text();
    // Each item in this text is a reference of 5 units: the item, two for the handle, two for the
    // number. Item 2 thus has its handle at unit 11 and its number at 13.
    const auto handleAt = [&](uint32_t item) { return markupRead32(text + 5 * item + 1); };

    EXPECT_EQ(textBindParam(text, three, 3), text);
    EXPECT_EQ(handleAt(0), markupTextHandle(zero));
    EXPECT_EQ(handleAt(1), markupTextHandle(three));  // a continuation is bound too
    EXPECT_EQ(handleAt(2), markupTextHandle(one));
    EXPECT_EQ(handleAt(3), markupTextHandle(two));
    EXPECT_EQ(handleAt(5), markupTextHandle(three));
    EXPECT_EQ(markupRead32(inner.text() + 1), markupTextHandle(deep));  // referenced texts are not entered

    // Placeholders are found by number, not by an empty handle, so a bound one can be bound anew.
    textBindParam(text, again, 3);
    EXPECT_EQ(handleAt(1), markupTextHandle(again));
    EXPECT_EQ(handleAt(5), markupTextHandle(again));
    EXPECT_EQ(markupRead32(text + 5 * 5 + 3), 3u);  // parameter numbers stay

    EXPECT_EQ(textBindParam(nullptr, again, 0), nullptr);
}

TEST(TextBind, PicturesGetTheSpriteSetAndKeepTheirImages) {
    char16_t other[] = u"o";
    MarkupBuilder builder;
    // The first picture takes units 0 to 4, the insertion 5 to 9, the a unit 10 and the second
    // picture 11 to 15. Handles therefore lie at 1, 6 and 12, image numbers at 3 and 14.
    builder.picture(nullptr, 4).insert(other, 26).chars(u"a").picture(fakeSpriteSet(2), 7);
    char16_t* text = builder.text();
    // Replaces the set in both pictures, the empty and the already bound one, while the insertion
    // between them keeps its text.
    textBindPictures(text, fakeSpriteSet(3));
    EXPECT_EQ(markupSpriteOf(markupRead32(text + 1)), fakeSpriteSet(3));
    EXPECT_EQ(markupRead32(text + 3), 4u);
    EXPECT_EQ(markupTextOf(markupRead32(text + 6)), other);
    EXPECT_EQ(markupSpriteOf(markupRead32(text + 12)), fakeSpriteSet(3));
    EXPECT_EQ(markupRead32(text + 14), 7u);
}

// Handle 0 means null in both directions, and the unknown handle 0xFFFFFFFF also reads as null,
// which is why a text with such a reference narrows as if nothing were inserted.
TEST(MarkupHandles, OneHandleForEachObjectAndNoneForNull) {
    char16_t a[] = u"a", b[] = u"b";
    EXPECT_EQ(markupTextHandle(a), markupTextHandle(a));
    EXPECT_NE(markupTextHandle(a), markupTextHandle(b));
    EXPECT_EQ(markupTextHandle(nullptr), 0u);
    EXPECT_EQ(markupTextOf(0), nullptr);
    EXPECT_EQ(markupTextOf(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(markupTextOf(markupTextHandle(b)), b);
    EXPECT_EQ(markupSpriteHandle(nullptr), 0u);
    EXPECT_EQ(markupSpriteOf(markupSpriteHandle(fakeSpriteSet(0))), fakeSpriteSet(0));
}

}  // namespace
