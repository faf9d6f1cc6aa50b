// The string-table compiler: its source syntax, the blocks it groups and the
// header it writes, and the faults it reports with their offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/markup_text.h"
#include "platform/memory.h"
#include "platform/string_compiler.h"
#include "platform/string_table.h"
#include "support/string_table_files.h"

namespace {

uint32_t get32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return v;
}

// The units of text i of the block at `block`, up to and with the padding.
std::vector<char16_t> unitsOf(const std::string& image, size_t block, uint32_t i) {
    const uint32_t count = get32(image, block + 4);
    const size_t start = block + get32(image, block + 0x10 + 4 * i);
    const size_t end = i + 1 < count ? block + get32(image, block + 0x10 + 4 * (i + 1)) : block + get32(image, block);
    std::vector<char16_t> units;
    for (size_t at = start; at < end; at += 2) {
        units.push_back(static_cast<char16_t>(static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8));
    }
    return units;
}

class StringCompiler : public testing::Test {
protected:
    static void SetUpTestSuite() {
        memInit();
        clockInit();
    }
};

TEST_F(StringCompiler, TwoLanguagesGiveTwoBlocksBehindTheHeader) {
    const std::string image = compileStringTable("#044#<Hello#>#049#<Hallo#>#.");
    ASSERT_EQ(image.size(), 0x200u + 2 * 32);
    EXPECT_EQ(image.substr(0, 4), std::string("str\0", 4));
    EXPECT_EQ(get32(image, 0x004), image.size());
    EXPECT_EQ(get32(image, 0x008), 1u);
    EXPECT_EQ(get32(image, 0x00c), 0u);
    for (uint32_t pair = 1; pair < 3; ++pair) {
        EXPECT_EQ(get32(image, 0x010 + 8 * pair), get32(image, 0x010));
        EXPECT_EQ(get32(image, 0x014 + 8 * pair), get32(image, 0x014));
    }
    EXPECT_EQ(get32(image, 0x014) >> 16, clockDateStamp() >> 16);  // this year
    char16_t name[32];
    appComputerName(name);
    for (const size_t field : {0x030u, 0x070u}) {
        EXPECT_EQ(image.substr(field, 64), std::string(reinterpret_cast<const char*>(name), 64));
    }
    EXPECT_EQ(get32(image, 0x0b0), 2u);

    const struct {
        size_t block;
        uint32_t language;
        std::u16string text;
    } blocks[] = {{0x200, 44, u"Hello"}, {0x220, 49, u"Hallo"}};
    for (const auto& b : blocks) {
        EXPECT_EQ(get32(image, b.block), 32u);
        EXPECT_EQ(get32(image, b.block + 4), 1u);
        EXPECT_EQ(get32(image, b.block + 8), b.language);
        EXPECT_EQ(get32(image, b.block + 0x10), 0x14u);
        std::u16string expected = b.text;
        expected.push_back(0);  // five characters: the terminator fills the word
        const std::vector<char16_t> units = unitsOf(image, b.block, 0);
        EXPECT_EQ(std::u16string(units.begin(), units.end()), expected);
    }
}

TEST_F(StringCompiler, TextsOfALanguageGatherInItsBlockInSourceOrder) {
    const std::string image = compileStringTable("#044#<one#>#049#<zwei#>#044#<three#>#<plain#>#.");
    ASSERT_EQ(get32(image, 0x0b0), 2u);
    EXPECT_EQ(get32(image, 0x208), 44u);
    EXPECT_EQ(get32(image, 0x204), 3u);
    const size_t german = 0x200 + get32(image, 0x200);
    EXPECT_EQ(get32(image, german + 8), 49u);
    EXPECT_EQ(get32(image, german + 4), 1u);
    const std::vector<char16_t> third = unitsOf(image, 0x200, 1);
    EXPECT_EQ(std::u16string(third.begin(), third.end()), std::u16string(u"three\0", 6));
    // An even length gets a second zero, so every text fills whole words.
    const std::vector<char16_t> zwei = unitsOf(image, german, 0);
    EXPECT_EQ(std::u16string(zwei.begin(), zwei.end()), std::u16string(u"zwei\0\0", 6));

    // Without a language number the texts are language 0.
    EXPECT_EQ(get32(compileStringTable("#<x#>#."), 0x208), 0u);
}

TEST_F(StringCompiler, CharactersBasesAndItems) {
    constexpr char16_t kBreak = 0x8012, kLayout = 0x8011;
    const struct {
        std::string source;
        std::u16string units;  // without the terminator
    } cases[] = {
        {"#<ab\r\ncd#>#.", std::u16string{u'a', u'b', kBreak, u'c', u'd'}},
        {"#<ab#\r\n\r\ncd#>#.", u"abcd"},  // a continued line has no break
        {"#<a\tb\nc#>#.", u"abc"},
        {"#<a##b#-c#>#.", std::u16string{u'a', u'#', u'b', kLayout, u'c'}},
        {"#<#A\x41\xff#@A#>#.", std::u16string{0xc1, 0x17f, u'A'}},
        {"#<#!X0012#@!#>#.", std::u16string{0x8018, 0x7ff0, 0x7ff0, 0x7ff1, 0x7ff2, u'!'}},
        {"#<#!R#>#.", std::u16string{kBreak}},  // a code letter in control mode
        {"#<\xe4\xdf#>#.", std::u16string{0xe4, 0xdf}},  // Latin-1 as it stands
        {"comment 12 #<x#> more comment ## #- #.", u"x"},
        {"#<#>#.", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string image = compileStringTable(c.source);
        ASSERT_FALSE(image.empty());
        std::vector<char16_t> units = unitsOf(image, 0x200, 0);
        while (!units.empty() && units.back() == 0) units.pop_back();
        EXPECT_EQ(std::u16string(units.begin(), units.end()), c.units);
    }
}

TEST_F(StringCompiler, FaultsNameTheOffsetBehindTheLastByteRead) {
    const struct {
        std::string source;
        uint32_t offset;
    } cases[] = {
        {"#<abc#>", 8},               // no "#.": fails at the 0 byte
        {"#<a#\r\n\tb#>#.", 7},       // a tab behind a continued line
        {"#<a#<b#>#.", 5},            // a text inside a text
        {"#<a#.", 5},                 // a text still open at the end
        {"#.", 2},                    // no text at all
        {"#<a#>#>#.", 7},             // closing what is not open
        {"#04x#<a#>#.", 4},           // a language needs three digits
        {"#<a#?#>#.", 5},             // '#' and a character with no meaning
        {"#<a\x7f#>#.", 4},
        {"x\x01#<a#>#.", 2},          // control bytes are faults outside texts too
        {"#<a#", 5},                  // '#' and the 0 byte
        {"#<#!F1234#>#.", 11},        // an item without its whole payload
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const uint32_t before = *memFreeTotal();
        const auto image = textCompile(c.source.c_str());
        ASSERT_FALSE(image.has_value());
        ASSERT_GE(image.error(), kFirstReadyText);
        char message[128];
        ASSERT_TRUE(textNarrow(errReadyTextOf(image.error()), message, sizeof message).has_value());
        EXPECT_EQ(std::string(message), "error: TXT2STR: unknown character at: " + std::to_string(c.offset));
        EXPECT_EQ(*memFreeTotal(), before);  // everything it took is given back
    }
}

TEST_F(StringCompiler, RunningOutOfMemoryIsReportedAndGivesAllBack) {
    // Leave a small free block only: the work area cannot hold the text.
    const MemBlock all = *memAllocLargest();
    ASSERT_TRUE(memShrink(all.block, all.size - 1024).has_value());
    const uint32_t before = *memFreeTotal();
    const std::string longText = "#<" + std::string(2000, 'x') + "#>#.";
    EXPECT_EQ(textCompile(longText.c_str()).error(), 0x14u);
    EXPECT_EQ(*memFreeTotal(), before);
    // A small source still fits.
    const auto image = textCompile("#<ok#>#.");
    ASSERT_TRUE(image.has_value());
    (void)memFree(image->block);
    (void)memFree(all.block);
}

TEST_F(StringCompiler, ACompiledTableLoadsAndShowsItsTexts) {
    std::string image = compileStringTable("#044#<see " + sourcePlaceholder(2) + "\r\nthere#>#.");
    std::vector<uint8_t> bytes(image.begin(), image.end());
    const auto block = textPrepareTable(bytes.data(), static_cast<uint32_t>(bytes.size()), 44);
    ASSERT_TRUE(block.has_value());
    char16_t* text = reinterpret_cast<char16_t*>(block->start + 0x14);
    char16_t value[] = u"here";
    textBindParam(text, value, 2);
    char out[64];
    ASSERT_TRUE(textNarrow(text, out, sizeof out).has_value());
    EXPECT_EQ(std::string(out), "see here\r\nthere");
}

}  // namespace
