// String tables: the language choice, both id forms, placeholders in their
// loaded form, overrides and level texts, and damaged tables refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/locale.h"
#include "markup_builder.h"
#include "platform/clock.h"
#include "platform/file_services.h"
#include "platform/markup_text.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/string_table.h"
#include "support/string_table_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string narrowed(const char16_t* text) {
    char out[1024];
    (void)textNarrow(text, out, sizeof out);
    return out;
}

std::string textOf(TextId id) {
    const auto text = textById(id);
    return text ? narrowed(*text) : "<error " + std::to_string(text.error()) + ">";
}

// A table of the given languages whose texts say their language and index:
// "44:0", "44:1", ...
std::string languagesSource(std::initializer_list<unsigned> languages, unsigned texts = 2) {
    std::string source;
    for (unsigned language : languages) {
        char number[8];
        std::snprintf(number, sizeof number, "#%03u", language);
        source += number;
        for (unsigned i = 0; i < texts; ++i) source += "#<" + std::to_string(language) + ":" + std::to_string(i) + "#>";
    }
    return source + "#.";
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}
uint32_t get32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return v;
}

class StringTables : public testing::Test {
protected:
    static void SetUpTestSuite() {
        fileInstallServices();
        localeServices.clockCountryCode.set(clockCountryCode);
    }
    void SetUp() override {
        // A fresh heap for every case: no table and no override cache, as at
        // program start.
        memInit();
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        LanguageCode = 0;
        host::setUserLanguage(host::Language::other);
    }
    void TearDown() override {
        fs::current_path(old_);
        host::clearLocaleSettings();
        LanguageCode = 0;
    }
    // Writes a table and loads it into the slot.
    static Result<> load(const std::string& image, uint32_t slot, const char* name = "texte/test.str") {
        writeBytes(name, image);
        std::u16string wide(name, name + std::strlen(name));
        for (char16_t& c : wide) c = c == u'/' ? u'\\' : c;
        return textLoadTable(wide.c_str(), slot);
    }
    TempDir dir_;
    fs::path old_;
};

TEST_F(StringTables, TheLanguageIsTheUsersThenEnglishThenTheFirstBlock) {
    struct Case {
        std::initializer_list<unsigned> blocks;
        uint32_t languageCode;
        host::Language system;
        const char* expected;
    };
    const Case cases[] = {
        {{44, 49}, 49, host::Language::other, "49:1"},
        {{44, 49}, 39, host::Language::other, "44:1"},
        {{33, 49}, 39, host::Language::other, "33:1"},
        {{49, 44}, 0, host::Language::other, "44:1"},    // the system names no known language: 0
        {{44, 49}, 0, host::Language::german, "49:1"},   // 0 follows the system
        {{44, 49}, 44, host::Language::german, "44:1"},  // a stored language wins over the system's
        {{33, 7, 7}, 7, host::Language::other, "7:1"},   // the first block of the language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        LanguageCode = c.languageCode;
        host::setUserLanguage(c.system);
        ASSERT_TRUE(load(compileStringTable(languagesSource(c.blocks)), 1).has_value());
        EXPECT_EQ(textOf(0x0101), c.expected);
    }
}

TEST_F(StringTables, BothIdFormsReachTheirSlots) {
    ASSERT_TRUE(load(compileStringTable(languagesSource({44}, 6)), 0x01).has_value());
    ASSERT_TRUE(load(compileStringTable(languagesSource({44}, 0x26)), 0x23).has_value());
    ASSERT_TRUE(load(compileStringTable(languagesSource({44}, 6)), 0xff).has_value());
    const struct {
        TextId id;
        std::string expected;
    } cases[] = {
        {0x0105, "44:5"},
        {0x230025, "44:37"},  // 0x23 in bits 16 to 31, 0x25 in bits 0 to 15
        {0x2325, "44:37"},   // the same text in the short form
        {0x230026, "<error 51>"},
        {0xff05, "44:5"},
        {0x0106, "<error 51>"},       // the index equals the count
        {0x0205, "<error 51>"},       // an empty slot
        {0x01000105, "<error 51>"},   // bits 16 to 23 clear, a table above 255
        {0x01230025, "<error 51>"},   // the long form's table above 255
        {kTextIdEmpty, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf(c.id), c.expected) << std::hex << c.id;
}

TEST_F(StringTables, PlaceholdersShowADashUntilBoundAndPicturesHaveNoSpriteSet) {
    const std::string source = "#<file " + sourcePlaceholder(12) + " at #!Z0007#@ then " +
                               sourcePlaceholder(3) + "#>#.";
    ASSERT_TRUE(load(compileStringTable(source), 0x05).has_value());
    char16_t* text = *textById(0x0500);
    EXPECT_EQ(narrowed(text), "file - at  then -");
    char16_t name[] = u"map.fld";
    textBindParam(text, name, 12);
    EXPECT_EQ(narrowed(text), "file map.fld at  then -");
    // The picture item keeps its number and names no sprite set.
    const char16_t* picture = text;
    while (!markupIsItem(*picture) || markupCode(*picture) != kMarkupPicture) ++picture;
    EXPECT_EQ(markupRead32(picture + 1), 0u);
    EXPECT_EQ(markupRead32(picture + 3), 7u);
}

TEST_F(StringTables, OnlyTheChosenBlockIsTurnedIntoItsLoadedForm) {
    const std::string source = "#044#<a" + sourcePlaceholder(42) + "#>#049#<b" + sourcePlaceholder(42) + "#>#.";
    std::string image = compileStringTable(source);
    std::vector<uint8_t> bytes(image.begin(), image.end());
    const auto block = textPrepareTable(bytes.data(), static_cast<uint32_t>(bytes.size()), 49);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->language, 49u);
    EXPECT_EQ(block->count, 1u);
    // The 44 block still holds the digit characters "0042" behind its item.
    const size_t englishText = 0x200 + get32(image, 0x200 + 0x10);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(bytes[englishText + 4 + 2 * d] & 0xf, "0042"[d] - '0');
    }
    const auto* text = reinterpret_cast<const char16_t*>(block->start + get32(image, 0x200 + get32(image, 0x200) + 0x10));
    EXPECT_EQ(narrowed(text), "b-");
}

TEST_F(StringTables, AReplacedTableKeepsTheTextsHandedOut) {
    ASSERT_TRUE(load(compileStringTable("#<first#>#."), 0x30).has_value());
    const char16_t* before = *textById(0x3000);
    ASSERT_TRUE(load(compileStringTable("#<second#>#."), 0x30).has_value());
    EXPECT_EQ(narrowed(before), "first");
    EXPECT_EQ(textOf(0x3000), "second");
}

TEST_F(StringTables, OverridesTakeTheFirstRegistrationOnceTheCacheExists) {
    ASSERT_TRUE(load(compileStringTable(languagesSource({44}, 3)), 0x01).has_value());
    char16_t mine[] = u"mine";
    char16_t later[] = u"later";
    textSetOverride(mine, 0x0101);  // no cache yet: nothing
    EXPECT_EQ(textOf(0x0101), "44:1");

    textCreateOverrideCache();
    textSetOverride(mine, 0x0101);
    textSetOverride(later, 0x0101);
    EXPECT_EQ(textOf(0x0101), "mine");
    EXPECT_EQ(textOf(0x0102), "44:2");
    // Overrides need no table behind them.
    textSetOverride(later, 0x7777);
    EXPECT_EQ(textOf(0x7777), "later");

    // A full cache registers nothing more.
    for (uint32_t i = 2; i < kTextOverrideCells; ++i) textSetOverride(later, 0x100000 + i);
    textSetOverride(later, 0x0100);
    EXPECT_EQ(textOf(0x0100), "44:0");
    textCreateOverrideCache();
    EXPECT_EQ(textOf(0x0101), "44:1");
}

TEST_F(StringTables, LevelTextsBecomeTheLevelsEntriesInTheLevelAndContentsTables) {
    textCreateOverrideCache();
    ASSERT_TRUE(load(compileStringTable(languagesSource({44}, 0x60)), 0x22).has_value());
    ASSERT_TRUE(load(compileStringTable(languagesSource({44}, 0x80)), 0x23).has_value());
    writeBytes("level/pack3.str", compileStringTable(languagesSource({33}, 16)));
    ASSERT_TRUE(textLoadLevelTexts(u"level\\pack3.str", 3).has_value());
    EXPECT_EQ(textOf(0x2233), "33:0");
    EXPECT_EQ(textOf(0x230040), "33:1");
    for (uint32_t k = 0; k < 14; ++k) EXPECT_EQ(textOf(0x230041 + k), "33:" + std::to_string(2 + k)) << k;
    EXPECT_EQ(textOf(0x23004f), "44:79");  // index 79 is the contents table's own
    EXPECT_EQ(textOf(0x2232), "44:50");

    // The registration runs from text 15 down, so a file of eight texts
    // registers texts 0 and 1 only; the earlier pack's texts stay.
    writeBytes("level/pack5.str", compileStringTable(languagesSource({39}, 8)));
    EXPECT_EQ(textLoadLevelTexts(u"level\\pack5.str", 5).error(), kErrNotStringTable);
    EXPECT_EQ(textOf(0x2235), "39:0");
    EXPECT_EQ(textOf(0x230060), "39:1");
    EXPECT_EQ(textOf(0x230061), "44:97");
    EXPECT_EQ(textOf(0x2233), "33:0");
    EXPECT_EQ(textOf(0x3000), "39:0");
    EXPECT_EQ(textLoadLevelTexts(u"level\\none.str", 6).error(), 1u);
}

TEST_F(StringTables, DamagedTablesAreRefusedAndTheSlotKeepsItsTable) {
    const std::string good = compileStringTable("#044#<ab#>#<cde" + sourcePlaceholder(1) + "#>#049#<x#>#.");
    ASSERT_FALSE(good.empty());
    const size_t block = 0x200;
    const uint32_t blockSize = get32(good, block);
    const size_t text0 = block + get32(good, block + 0x10);
    const size_t text1 = block + get32(good, block + 0x14);
    struct Case {
        const char* what;
        std::string image;
    };
    const auto changed = [&](auto change) {
        std::string image = good;
        change(image);
        return image;
    };
    const Case cases[] = {
        {"shorter than its header", good.substr(0, 0x1ff)},
        {"wrong magic", changed([](std::string& s) { s[0] = 'S'; })},
        {"no blocks", changed([](std::string& s) { put32(s, 0xb0, 0); })},
        {"more blocks than the file holds", changed([](std::string& s) { put32(s, 0xb0, 3); })},
        {"block size below its header", changed([&](std::string& s) { put32(s, block, 8); })},
        {"block size beyond the file", changed([&](std::string& s) { put32(s, block, 0x7fffffff); })},
        {"text count beyond the block", changed([&](std::string& s) { put32(s, block + 4, blockSize / 4); })},
        {"text count that wraps", changed([&](std::string& s) { put32(s, block + 4, 0x40000001); })},
        {"offset into the offset table", changed([&](std::string& s) { put32(s, block + 0x10, 0x14); })},
        {"odd offset", changed([&](std::string& s) { put32(s, block + 0x14, get32(s, block + 0x14) + 1); })},
        {"offset beyond the block", changed([&](std::string& s) { put32(s, block + 0x14, blockSize); })},
        {"texts overlapping", changed([&](std::string& s) { put32(s, block + 0x14, get32(s, block + 0x10)); })},
        {"texts out of order", changed([&](std::string& s) {
             put32(s, block + 0x10, static_cast<uint32_t>(text1 - block));
             put32(s, block + 0x14, static_cast<uint32_t>(text0 - block));
         })},
        {"no terminator in the block", changed([&](std::string& s) {
             for (size_t at = text1; at < block + blockSize; at += 2) s[at] = 'z', s[at + 1] = 0;
         })},
        {"payload cut by the end of the block", changed([&](std::string& s) {
             // The placeholder item moved to the last unit of the block.
             s[block + blockSize - 2] = 0x18;
             s[block + blockSize - 1] = static_cast<char>(0x80);
             for (size_t at = text1 + 6; at < block + blockSize - 2; at += 2) s[at] = 'z', s[at + 1] = 0;
         })},
    };
    ASSERT_TRUE(load(good, 0x07).has_value());
    const uint32_t freeBefore = *memFreeTotal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.image, 0x07).error(), kErrNotStringTable);
        EXPECT_EQ(textOf(0x0700), "ab");
        EXPECT_EQ(*memFreeTotal(), freeBefore);  // the refused file is given back
    }
    EXPECT_EQ(textLoadTable(u"texte\\missing.str", 0x07).error(), 1u);
    EXPECT_EQ(textLoadTable(u"texte\\test.str", kStringTableSlots).error(), kErrNotStringTable);
    EXPECT_EQ(textOf(0x0701), "cde-");
}

TEST_F(StringTables, ALanguageBlockWithoutTextsLoadsButHasNone) {
    std::string image = compileStringTable("#044#<a#>#.");
    // Cut the only text away: a block of its header alone.
    put32(image, 0x200, 16);
    put32(image, 0x204, 0);
    image.resize(0x210);
    ASSERT_TRUE(load(image, 0x08).has_value());
    EXPECT_EQ(textById(0x0800).error(), kErrNotStringTable);
}

}  // namespace
