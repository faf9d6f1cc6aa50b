// The one formatter of every number the game shows or writes into an error
// line. Its separators are fixed ("," before decimals, "." for thousands),
// whatever the user's locale says: only date and time texts follow the
// locale (clock.h).
#pragma once

#include <cstdint>

// Flags of numFormat.
enum : uint32_t {
    kNumSigned = 0x01,        // the value is signed
    kNumHex = 0x02,           // "0x" and 2, 4, 6 or 8 hex digits; every other flag but kNumTerminate ignored
    kNumShowFraction = 0x04,  // always show the fraction, its places filled with "0"
    kNumZeroFill = 0x08,      // fill the integer part with "0" up to the maximum digits
    kNumBlankFill = 0x10,     // fill it with blanks (when kNumZeroFill is not set)
    kNumPlus = 0x20,          // with kNumSigned: "+" before a value that is not negative
    kNumTerminate = 0x40,     // end the text with a zero character
    kNumThousands = 0x80,     // one thousands separator before the last three digits
};

// The fill comes from 16-character sources, so a maximum above 16 digits
// counts as 16, and so do more than 16 places; the longest text, its
// terminator included, is this many characters.
inline constexpr uint32_t kNumFormatMaxUnits = 36;

// Writes value / divisor as 16-bit text (see the flags) and returns the bytes
// written, the terminator not counted. At most maxDigits leading digits of
// the integer part are written and at most places fractional digits. A
// divisor of 0 counts as 1. Cannot fail.
uint32_t numFormat(char16_t* dest, uint32_t value, uint32_t divisor, uint32_t maxDigits, uint32_t places,
                   uint32_t flags);

// Copies count 16-bit characters.
void numPutChars(char16_t* dest, const char16_t* source, uint32_t count);

// The value of the decimal digits at the start of an 8-bit text; no digits
// give 0; the value wraps modulo 2^32. A null text is empty.
uint32_t numParseDecimal(const char* text);
