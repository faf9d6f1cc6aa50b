/*
 * Sets up a fake host (locale strings, local time, language, computer name, faults) and checks
 * what the clock, locale and computer-name routines make of it. A test usually writes the host
 * values first, then runs clockInit, then calls a routine through its localeServices slot or by
 * name. The text-producing date and time routines go through one helper that checks the returned
 * byte count against the buffer. Host values outlive a single test, so the fixture clears locale
 * settings and faults after each one. The caseless text comparison at the end needs none of this
 * setup.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/faults.h"
#include "host/locale.h"
#include "platform/clock.h"
#include "platform/cpu_features.h"
#include "platform/services.h"

namespace {

using host::LocaleField;

// Each UTF-16 unit is narrowed to one char, which is exact for ASCII only. That is enough here
// because the result goes into failure messages and is never compared.
std::string show(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class Clock : public testing::Test {
protected:
    void TearDown() override {
        host::clearLocaleSettings();
        host::clearFaults();
    }

    // Writes all six locale values on every call, so a table row never inherits a designator or
    // separator from the row before it.
    static void useLocale(const char* order, const char* dateSep, const char* format, const char* timeSep,
                          const char* morning = "AM", const char* afternoon = "PM") {
        host::setLocaleInfo(LocaleField::dateOrder, order);
        host::setLocaleInfo(LocaleField::dateSeparator, dateSep);
        host::setLocaleInfo(LocaleField::timeFormat, format);
        host::setLocaleInfo(LocaleField::timeSeparator, timeSep);
        host::setLocaleInfo(LocaleField::morning, morning);
        host::setLocaleInfo(LocaleField::afternoon, afternoon);
        // Comes after the settings so that they are in place when clockInit runs.
        clockInit();
    }

    // Calls a text routine, checks that it terminated what it counted, and
    // gives the text.
    template <class Call>
    static std::u16string text(Call call) {
        // The routines return bytes, not characters, and leave the terminator out: "09:05" gives
        // 10, and out[5] must be zero. The '#' fill makes a missing terminator show up. The checks
        // are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        char16_t out[kClockTextUnits];
        std::fill(std::begin(out), std::end(out), u'#');
        const uint32_t bytes = call(out);
        EXPECT_EQ(bytes % 2, 0u);
        EXPECT_LT(bytes / 2, kClockTextUnits);
        EXPECT_EQ(out[bytes / 2], u'\0');
        return std::u16string(out, out + bytes / 2);
    }
};

TEST_F(Clock, InitFillsTheLocaleSlots) {
    // Both slots are checked before this test calls clockInit, so they are expected to be filled
    // without it.
    EXPECT_TRUE(localeServices.clockCountryLetters.holds(clockCountryLetters));
    EXPECT_TRUE(localeServices.textCompareNoCase.holds(textCompareNoCase));
    clockInit();
    EXPECT_TRUE(localeServices.clockFormatDate.holds(clockFormatDate));
    EXPECT_TRUE(localeServices.clockFormatToday.holds(clockFormatToday));
    EXPECT_TRUE(localeServices.clockDateStamp.holds(clockDateStamp));
    EXPECT_TRUE(localeServices.clockFormatTime.holds(clockFormatTime));
    EXPECT_TRUE(localeServices.clockFormatNow.holds(clockFormatNow));
    EXPECT_TRUE(localeServices.clockTimeStamp.holds(clockTimeStamp));
    EXPECT_TRUE(localeServices.clockCountryCode.holds(clockCountryCode));
    EXPECT_TRUE(localeServices.appComputerName.holds(appComputerName));
    EXPECT_TRUE(localeServices.appCpuFeatures.holds(appCpuFeatures));
}

TEST_F(Clock, InitRunsTheProcessorCheck) {
    // Cleared first, so that a set MMX bit can only come from the clockInit call below.
    CpuFeatures = 0;
    clockInit();
    EXPECT_EQ(CpuFeatures & kCpuHasMmx, kCpuHasMmx);  // every x86-64 processor has MMX

    CpuFeatures = 0;
    host::setFault("no-mmx", true);
    clockInit();
    // With the fault set, the whole feature word must stay 0, not just the MMX bit, and clockInit
    // still returns normally.
    EXPECT_EQ(CpuFeatures, 0u);
}

TEST_F(Clock, DatesFollowTheUsersOrderAndSeparator) {
    // Order "0" is month first, "1" day first, "2" year first. The odd rows fix the fallbacks: "7"
    // acts like "2", and an empty order acts like "0". A separator may be empty or longer than one
    // character, but is cut to seven, so "abcdefghij" appears as "abcdefg".
    const struct {
        const char* order;
        const char* separator;
        std::u16string expected;
    } cases[] = {
        {"0", "/", u"12/31/1999"},  {"1", ".", u"31.12.1999"}, {"2", "-", u"1999-12-31"},
        {"7", "-", u"1999-12-31"},  {"", "/", u"12/31/1999"},  {"1", ". ", u"31. 12. 1999"},
        {"0", "", u"12311999"},     {"1", "abcdefghij", u"31abcdefg12abcdefg1999"},
    };
    for (const auto& c : cases) {
        useLocale(c.order, c.separator, "1", ":");
        SCOPED_TRACE(show(c.expected));
        EXPECT_EQ(text([](char16_t* out) { return localeServices.clockFormatDate(out, 31, 12, 1999); }), c.expected);
    }
    // Numbers are plain decimal: no fill, nothing cut.
    useLocale("1", ".", "1", ":");
    EXPECT_EQ(text([](char16_t* out) { return clockFormatDate(out, 5, 1, 0xFFFFFFFFu); }), u"5.1.4294967295");
}

TEST_F(Clock, TimesFollowTheUsersClock) {
    // Format "0" is the twelve-hour clock and takes the hour modulo 12, so noon is 0:00PM and
    // 13:05 is 1:05PM; its hour has no leading zero, but the minute keeps two digits. "1" pads
    // both numbers, and "2" behaves like "1". Hour and minute are not range checked: 100 and 100
    // print as 100:100.
    const struct {
        const char* format;
        const char* separator;
        uint32_t hour, minute;
        std::u16string expected;
    } cases[] = {
        {"1", ":", 9, 5, u"09:05"},   {"1", ":", 0, 0, u"00:00"},    {"1", ".", 23, 59, u"23.59"},
        {"1", ":", 13, 5, u"13:05"},  {"0", ":", 13, 5, u"1:05PM"},  {"0", ":", 0, 30, u"0:30AM"},
        {"0", ":", 12, 0, u"0:00PM"}, {"0", ":", 11, 59, u"11:59AM"}, {"0", ":", 23, 9, u"11:09PM"},
        {"2", ":", 7, 7, u"07:07"},   {"1", ":", 100, 100, u"100:100"},
    };
    for (const auto& c : cases) {
        useLocale("0", "/", c.format, c.separator);
        SCOPED_TRACE(show(c.expected));
        // The minute is passed before the hour; swapping them would still compile, since both are
        // uint32_t.
        EXPECT_EQ(text([&](char16_t* out) { return localeServices.clockFormatTime(out, c.minute, c.hour); }),
                  c.expected);
    }
    useLocale("0", "/", "0", ":", "vorm.", "nachmittags");  // designators are cut to seven characters
    EXPECT_EQ(text([](char16_t* out) { return clockFormatTime(out, 15, 8); }), u"8:15vorm.");
    EXPECT_EQ(text([](char16_t* out) { return clockFormatTime(out, 15, 20); }), u"8:15nachmit");
    useLocale("0", "/", "0", ":", "", "");
    // Empty designators leave a bare 8:15 for hour 20, with no trailing blank.
    EXPECT_EQ(text([](char16_t* out) { return clockFormatTime(out, 15, 20); }), u"8:15");
}

TEST_F(Clock, TodayNowAndStampsComeFromTheLocalTime) {
    host::setLocalTime({2024, 2, 29, 13, 7, 9});
    useLocale("1", ".", "1", ":");
    EXPECT_EQ(text([](char16_t* out) { return localeServices.clockFormatToday(out); }), u"29.2.2024");
    EXPECT_EQ(text([](char16_t* out) { return localeServices.clockFormatNow(out); }), u"13:07");
    // Year, month and day sit in falling order of weight, giving 0x07E8021D here, so a later date
    // is also a larger number. The time stamp does the same with hour, minute and second:
    // 0x000D0709.
    EXPECT_EQ(localeServices.clockDateStamp(), (2024u << 16) | (2u << 8) | 29u);
    EXPECT_EQ(localeServices.clockTimeStamp(), (13u << 16) | (7u << 8) | 9u);
}

TEST_F(Clock, CountryCodeIsTheLanguagesDiallingCode) {
    clockInit();
    const struct {
        host::Language language;
        uint32_t code;
    } cases[] = {
        {host::Language::english, 44}, {host::Language::german, 49},  {host::Language::french, 33},
        {host::Language::italian, 39}, {host::Language::spanish, 34}, {host::Language::russian, 7},
        {host::Language::other, 0},
    };
    for (const auto& c : cases) {
        // The language changes after the only clockInit call, so the routine has to look it up on
        // each call instead of keeping a value from init.
        host::setUserLanguage(c.language);
        EXPECT_EQ(localeServices.clockCountryCode(), c.code);
    }
}

TEST_F(Clock, CountryLettersArePackedLowByteFirst) {
    const auto pack = [](const char* letters) {
        uint32_t packed = 0;
        // The first letter lands in the lowest byte: "USA" becomes 0x00415355. With at most three
        // letters the top byte stays zero, so on a little-endian machine the word reads in memory
        // as a terminated string.
        for (uint32_t k = 0; letters[k] != '\0'; ++k) packed |= static_cast<uint32_t>(letters[k]) << (8 * k);
        return packed;
    };
    // Codes without letters give "-". That includes 7, although clockCountryCode can return it.
    const struct {
        uint32_t code;
        const char* letters;
    } cases[] = {
        {0, "Gen"}, {1, "USA"}, {2, "CDN"}, {31, "NL"}, {32, "B"}, {33, "F"}, {34, "E"},
        {39, "I"},  {44, "GB"}, {45, "DK"}, {49, "D"},  {7, "-"},  {0xFFFFFFFFu, "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(localeServices.clockCountryLetters(c.code), pack(c.letters)) << c.code;
}

TEST_F(Clock, ComputerNameIsReadAtInitAndCopiedWhole) {
    const struct {
        std::string system;  // empty: the system cannot tell
        std::u16string expected;
    } cases[] = {
        {"builder", u"builder"},
        {"", u"Computer"},
        {std::string(40, 'n'), std::u16string(30, u'n')},  // cut to 30 characters
    };
    for (const auto& c : cases) {
        // Puts the default back, nine units with the terminator. Without it the failing row would
        // find "builder" left over from the row before.
        std::copy_n(u"Computer", 9, ComputerName);
        host::clearFaults();
        if (c.system.empty()) {
            host::setFault("no-computer-name", true);
        } else {
            host::setComputerName(c.system);
        }
        clockInit();
        char16_t out[33];
        // A guard unit just behind the 32 units the routine may write.
        out[32] = u'#';
        localeServices.appComputerName(out);
        EXPECT_EQ(std::u16string(out), c.expected);
        EXPECT_EQ(out[32], u'#');  // 64 bytes, no more
    }
}

TEST(TextCompareNoCase, OrdersAsciiLettersWithoutCase) {
    // A null first text compares like an empty one. The mixed rows follow from the code values:
    // "B" is 0x42, "_" is 0x5F and "b" is 0x62.
    const struct {
        const char16_t* first;
        const char16_t* second;
        Order order;
    } cases[] = {
        {u"abc", u"ABC", Order::equal},  {u"ab", u"abc", Order::less},   {u"abc", u"ab", Order::greater},
        {u"aBc", u"AbC", Order::equal},  {u"", u"", Order::equal},       {u"a", u"", Order::greater},
        {nullptr, u"", Order::equal},    {nullptr, u"a", Order::less},   {u"abd", u"ABC", Order::greater},
        // Only a capital facing a small letter is folded, so "B" sorts before
        // "_" while "b" sorts after it: no strict weak order.
        {u"B", u"_", Order::less},       {u"b", u"_", Order::greater},   {u"B", u"b", Order::equal},
        // Letters beyond ASCII keep their case.
        {u"\u00e9", u"\u00c9", Order::greater},
    };
    for (const auto& c : cases) {
        // The null test is needed because show would build a string from the pointer; only the
        // first column holds a null.
        EXPECT_EQ(localeServices.textCompareNoCase(c.first, c.second), c.order)
            << (c.first ? show(c.first) : "null") << " vs " << show(c.second);
    }
}

}  // namespace
