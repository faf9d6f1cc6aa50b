/*
 * Writes 32-bit values as 16-bit text and reads decimal digits back from 8-bit text. numFormat
 * either hands the whole job to formatHex or builds sign, fill, integer part and fraction strictly
 * left to right through one advancing pointer, so the order of its steps is the order of the text.
 * The distance that pointer has moved, doubled, is the byte count returned. The destination's size
 * is not checked, so the caller must provide enough room.
 */
#include "platform/number_format.h"

namespace {

// The fixed texts of the formatter.
struct NumberFormatTexts {
    char16_t decimalSeparator[1];
    char16_t thousandsSeparator[1];
    char16_t plus[1];
    char16_t minus[1];
    char16_t hexPrefix[2];
    char16_t blanks[16];
    char16_t zeros[16];
    char16_t digits[16];
};

constexpr NumberFormatTexts kTexts{
    {u','},
    {u'.'},
    {u'+'},
    {u'-'},
    {u'0', u'x'},
    {u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' '},
    {u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0', u'0'},
    {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'},
};
constexpr uint32_t kFillLength = 16;

uint32_t formatHex(char16_t* dest, uint32_t value, uint32_t flags) {
    char16_t* at = dest;
    numPutChars(at, kTexts.hexPrefix, 2);
    at += 2;
    // Leading zero bytes are dropped in pairs of digits, but the last byte stays: 0x1234 goes from
    // 8 to 4 digits and gives "0x1234", while 0 gives "0x00".
    uint32_t digits = 8;
    while (digits > 2 && ((value >> (4 * digits - 8)) & 0xffu) == 0) digits -= 2;
    for (uint32_t k = digits; k > 0; --k) *at++ = kTexts.digits[(value >> (4 * (k - 1))) & 0xfu];
    if ((flags & kNumTerminate) != 0) *at = u'\0';
    return static_cast<uint32_t>(at - dest) * 2;
}

}  // namespace

void numPutChars(char16_t* dest, const char16_t* source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) dest[i] = source[i];
}

uint32_t numFormat(char16_t* dest, uint32_t value, uint32_t divisor, uint32_t maxDigits, uint32_t places,
                   uint32_t flags) {
    if ((flags & kNumHex) != 0) return formatHex(dest, value, flags);
    if (divisor == 0) divisor = 1;
    if (maxDigits > kFillLength) maxDigits = kFillLength;
    if (places > kFillLength) places = kFillLength;

    char16_t* at = dest;
    if ((flags & kNumSigned) != 0) {
        if (static_cast<int32_t>(value) < 0) {
            *at++ = kTexts.minus[0];
            // Negating as unsigned also holds for the lowest value: 0x80000000 becomes 2147483648
            // without signed overflow.
            value = 0u - value;
        } else if ((flags & kNumPlus) != 0) {
            *at++ = kTexts.plus[0];
        }
    }

    const uint32_t integer = value / divisor;
    uint32_t remainder = value % divisor;

    // Digits from the least significant; then only the leading maxDigits count.
    char16_t digits[10];
    uint32_t count = 0;
    uint32_t rest = integer;
    // The body runs at least once, so 0 yields one digit; the largest value, 4294967295, just
    // fills the ten places.
    do {
        digits[count++] = kTexts.digits[rest % 10];
        rest /= 10;
    } while (rest != 0);
    const uint32_t written = count < maxDigits ? count : maxDigits;

    // Signs and separators do not count towards the width being filled.
    if (written < maxDigits) {
        if ((flags & kNumZeroFill) != 0) {
            numPutChars(at, kTexts.zeros, maxDigits - written);
            at += maxDigits - written;
        } else if ((flags & kNumBlankFill) != 0) {
            numPutChars(at, kTexts.blanks, maxDigits - written);
            at += maxDigits - written;
        }
    }

    for (uint32_t k = 0; k < written; ++k) {
        // The position is counted from the digits written, after the cut: 12345 with maxDigits 4
        // gives "1.234". Exactly three digits get no separator in front.
        if ((flags & kNumThousands) != 0 && written > 3 && k == written - 3) *at++ = kTexts.thousandsSeparator[0];
        *at++ = digits[count - 1 - k];
    }

    if ((flags & kNumShowFraction) != 0 || divisor != 1) {
        *at++ = kTexts.decimalSeparator[0];
        if (places != 0) {
            // 64-bit, so that remainder * 10 never wraps for large divisors.
            do {
                // The remainder is below the divisor, so each quotient is one digit. Later places
                // are cut off, not rounded: 2 / 3 with two places gives "0,66".
                const uint64_t scaled = static_cast<uint64_t>(remainder) * 10u;
                *at++ = kTexts.digits[scaled / divisor];
                remainder = static_cast<uint32_t>(scaled % divisor);
                --places;
            } while (places != 0 && remainder != 0);
            // The division stops early once nothing remains: 5 / 4 with three places gives "1,25",
            // or "1,250" with this flag.
            if ((flags & kNumShowFraction) != 0 && places != 0) {
                numPutChars(at, kTexts.zeros, places);
                at += places;
            }
        }
    }

    if ((flags & kNumTerminate) != 0) *at = u'\0';
    return static_cast<uint32_t>(at - dest) * 2;
}

uint32_t numParseDecimal(const char* text) {
    uint32_t value = 0;
    // Parsing stops at the first character that is not a digit, so "12ab" gives 12 and a leading
    // sign gives 0.
    for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    return value;
}
