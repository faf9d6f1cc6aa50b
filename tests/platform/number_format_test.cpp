/*
 * Checks number formatting and decimal parsing through tables of inputs and expected results. Each
 * formatting case is written into a buffer prefilled with a marker, then the returned byte count
 * is halved to get the UTF-16 text, and the unit behind it shows whether a terminator was written.
 * A separate case asks for extreme widths to check the size bound that callers rely on for their
 * buffers.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/number_format.h"
#include "platform/services.h"

namespace {

// The value is divided by the divisor, and places limits the digits after the comma.
struct FormatCase {
    uint32_t value;
    uint32_t divisor;
    uint32_t maxDigits;
    uint32_t places;
    uint32_t flags;
    std::u16string expected;
};

// Narrows each unit to a char for the failure trace, which is enough because the expected texts
// are plain ASCII.
std::string show(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(NumFormat, WritesTheTableOfCases) {
    // 1050 over 100 is 10 with 50 left, giving "10,5"; the trailing zero appears only with
    // kNumShowFraction. Fractions are cut, not rounded, so 1,9999... gives "1,999". A limit of 3
    // digits keeps the leading ones of 12345, widths and places stop at 16, and a zero divisor
    // leaves the value undivided.
    const FormatCase cases[] = {
        // grouping
        {1234567, 1, 10, 0, kNumThousands | kNumTerminate, u"1234.567"},
        {1234567890, 1, 10, 0, kNumThousands, u"1234567.890"},
        {999, 1, 10, 0, kNumThousands, u"999"},
        {1000, 1, 10, 0, kNumThousands, u"1.000"},
        {12345, 1, 8, 0, kNumZeroFill | kNumThousands, u"00012.345"},
        // signs and fill
        {static_cast<uint32_t>(-5), 1, 3, 0, kNumSigned | kNumZeroFill, u"-005"},
        {0x80000000u, 1, 10, 0, kNumSigned, u"-2147483648"},
        {7, 1, 10, 0, kNumSigned | kNumPlus, u"+7"},
        {0, 1, 10, 0, kNumSigned | kNumPlus, u"+0"},
        {7, 1, 10, 0, kNumPlus, u"7"},
        {0xFFFFFFFFu, 1, 10, 0, 0, u"4294967295"},
        {42, 1, 5, 0, kNumBlankFill, u"   42"},
        {42, 1, 5, 0, kNumBlankFill | kNumZeroFill, u"00042"},
        {7, 1, 40, 0, kNumZeroFill, u"0000000000000007"},
        // digit limits
        {12345, 1, 3, 0, 0, u"123"},
        {0, 1, 10, 0, 0, u"0"},
        // divisors and places
        {1050, 100, 10, 2, 0, u"10,5"},
        {1050, 100, 10, 2, kNumShowFraction, u"10,50"},
        {1050, 100, 10, 0, 0, u"10,"},
        {1000, 100, 10, 2, 0, u"10,0"},
        {5, 1, 10, 2, kNumShowFraction, u"5,00"},
        {1, 3, 10, 5, 0, u"0,33333"},
        {1, 3, 10, 40, 0, u"0,3333333333333333"},
        {0xFFFFFFFFu, 0x80000000u, 10, 3, 0, u"1,999"},
        {static_cast<uint32_t>(-1050), 100, 10, 2, kNumSigned, u"-10,5"},
        {17, 0, 10, 0, 0, u"17"},
        // hexadecimal: two digits a byte, the other flags ignored
        {0x1234, 1, 10, 0, kNumHex, u"0x1234"},
        {0, 1, 10, 0, kNumHex, u"0x00"},
        {0x12345, 1, 10, 0, kNumHex, u"0x012345"},
        {0xFFFFFFFFu, 1, 10, 0, kNumHex | kNumTerminate, u"0xFFFFFFFF"},
        {0xAB, 100, 10, 2, kNumHex | kNumSigned | kNumZeroFill | kNumThousands | kNumShowFraction, u"0xAB"},
        {0x00010000, 1, 10, 0, kNumHex, u"0x010000"},
    };
    for (const FormatCase& c : cases) {
        char16_t out[kNumFormatMaxUnits + 8];
        std::fill(std::begin(out), std::end(out), u'#');
        const uint32_t bytes = numFormat(out, c.value, c.divisor, c.maxDigits, c.places, c.flags);
        const std::u16string written(out, out + bytes / 2);
        SCOPED_TRACE(show(c.expected));
        EXPECT_EQ(written, c.expected);
        EXPECT_EQ(bytes, 2 * c.expected.size());
        // The terminator is written only when asked for, and never counted.
        EXPECT_EQ(out[bytes / 2], (c.flags & kNumTerminate) != 0 ? u'\0' : u'#');
    }
}

TEST(NumFormat, LongestTextFitsItsBound) {
    char16_t out[kNumFormatMaxUnits + 1];
    // A marker just past the bound, which must survive the call.
    out[kNumFormatMaxUnits] = u'#';
    const uint32_t bytes = numFormat(out, 0x80000001u, 7, 99, 99,
                                     kNumSigned | kNumZeroFill | kNumThousands | kNumShowFraction | kNumTerminate);
    // The added 1 is the terminator, which the returned size leaves out.
    EXPECT_LE(bytes / 2 + 1, kNumFormatMaxUnits);
    EXPECT_EQ(out[kNumFormatMaxUnits], u'#');
}

TEST(NumFormat, StandsInItsSlotFromTheStart) { EXPECT_TRUE(numberServices.numFormat.holds(numFormat)); }

// Reading stops at the first character that isn't a digit, so "-3" gives 0, as do null and empty
// text. Values wrap at 32 bits: 4294967296 becomes 0.
TEST(NumParseDecimal, ReadsLeadingDigits) {
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"0407", 407}, {"12A", 12}, {"", 0}, {nullptr, 0}, {"-3", 0}, {"4294967295", 0xFFFFFFFFu}, {"4294967296", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(numParseDecimal(c.text), c.value) << (c.text ? c.text : "null");
}

}  // namespace
