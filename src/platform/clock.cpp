/*
 * Reads the user's locale settings into one shared record at start and builds date and time texts
 * from it. The formatting routines write each part into the caller's buffer directly behind the
 * last one. The helpers count in characters while the public routines return bytes, hence the many
 * conversions by 2. clockInit has to run before any text is formatted; until then the separators
 * are empty and the order is month-day-year on a 12-hour clock.
 */
#include "platform/clock.h"

#include <string>

#include "host/locale.h"
#include "platform/cpu_features.h"
#include "platform/markup_text.h"
#include "platform/number_format.h"

char16_t ComputerName[32] = u"Computer";

namespace {

// A locale text of at most kLocaleTextChars characters and its terminator;
// widening it with a limit of its size plus 2 bytes cuts a longer one.
using LocaleText = char16_t[kLocaleTextChars + 2];
constexpr uint32_t kLocaleTextLimit = sizeof(LocaleText);

struct LocaleSettings {
    LocaleText dateSeparator;
    LocaleText timeSeparator;
    LocaleText morning;
    LocaleText afternoon;
    uint32_t dateOrder;   // 0 month-day-year, 1 day-month-year, other year-month-day
    uint32_t timeFormat;  // 0 12-hour, other 24-hour
};
LocaleSettings userLocale{};

void readLocaleText(host::LocaleField field, LocaleText& out) {
    // A longer text is cut by the widening itself; what remains is kept.
    (void)textWiden(host::localeInfo(field).c_str(), out, kLocaleTextLimit);
}

uint32_t readLocaleNumber(host::LocaleField field) { return numParseDecimal(host::localeInfo(field).c_str()); }

// The computer's name when the system tells it, widened to at most 30
// characters; otherwise "Computer" stays.
void readComputerName() {
    const std::optional<std::string> name = host::computerName();
    if (!name) return;
    // appComputerName copies all 32 units, so the whole array is cleared first; otherwise a short
    // name would be followed by the tail of "Computer".
    for (char16_t& unit : ComputerName) unit = u'\0';
    (void)textWiden(name->c_str(), ComputerName, sizeof ComputerName);
}

// Plain decimal, at most 10 digits, no fill; gives the characters written.
uint32_t putNumber(char16_t* dest, uint32_t value) { return numFormat(dest, value, 1, 10, 0, 0) / 2; }

// Hours and minutes below 10 take a leading "0".
uint32_t putTwoDigits(char16_t* dest, uint32_t value) {
    uint32_t n = 0;
    // 5 becomes "05", while 10 and above go through unchanged.
    if (value < 10) dest[n++] = u'0';
    return n + putNumber(dest + n, value);
}

struct CountryLetters {
    uint32_t diallingCode;
    char letters[4];
};
constexpr CountryLetters kCountryLetters[] = {
    {0, "Gen"}, {1, "USA"}, {2, "CDN"}, {31, "NL"}, {32, "B"}, {33, "F"},
    {34, "E"},  {39, "I"},  {44, "GB"}, {45, "DK"}, {49, "D"},
};

// "GB" gives 0x47 for G in the lowest byte and 0x42 for B above it, together 0x4247. At most three
// letters are taken, so the top byte stays 0.
constexpr uint32_t packLetters(const char* letters) {
    uint32_t packed = 0;
    for (uint32_t k = 0; k < 3 && letters[k] != '\0'; ++k) {
        packed |= static_cast<uint32_t>(static_cast<unsigned char>(letters[k])) << (8 * k);
    }
    return packed;
}

constexpr bool isCapital(char16_t c) { return c >= u'A' && c <= u'Z'; }
constexpr bool isSmall(char16_t c) { return c >= u'a' && c <= u'z'; }

}  // namespace

// The formatting routines use it to append a part; the terminator it writes is overwritten by
// whatever part follows.
uint32_t clockCopyText(char16_t* dest, const char16_t* source) {
    uint32_t n = 0;
    for (; source[n] != u'\0'; ++n) dest[n] = source[n];
    dest[n] = u'\0';
    return 2 * n;
}

uint32_t clockFormatDate(char16_t* dest, uint32_t day, uint32_t month, uint32_t year) {
    // This is the year-month-day order, which stays for any setting other than 0 and 1.
    uint32_t first = year, second = month, third = day;
    if (userLocale.dateOrder == 0) {
        first = month;
        second = day;
        third = year;
    } else if (userLocale.dateOrder == 1) {
        first = day;
        second = month;
        third = year;
    }
    // With order 1 and separator ".", day 5, month 3 and year 2024 give "5.3.2024": 8 characters,
    // so 16 is returned. At worst three numbers of 10 digits, two separators of 7 characters and
    // the terminator take 45 units, within kClockTextUnits.
    uint32_t n = putNumber(dest, first);
    n += clockCopyText(dest + n, userLocale.dateSeparator) / 2;
    n += putNumber(dest + n, second);
    n += clockCopyText(dest + n, userLocale.dateSeparator) / 2;
    n += putNumber(dest + n, third);
    dest[n] = u'\0';
    return 2 * n;
}

uint32_t clockFormatToday(char16_t* dest) {
    const host::LocalTime now = host::localTime();
    return clockFormatDate(dest, now.day, now.month, now.year);
}

uint32_t clockDateStamp() {
    const host::LocalTime now = host::localTime();
    // 5 March 2024 gives 0x07E80305. Day and month each fit their byte, so a later date is always
    // the larger number.
    return (now.year << 16) | (now.month << 8) | now.day;
}

// The minute comes before the hour in the parameters, though the text shows the hour first.
uint32_t clockFormatTime(char16_t* dest, uint32_t minute, uint32_t hour) {
    uint32_t n = 0;
    if (userLocale.timeFormat != 0) {
        n += putTwoDigits(dest, hour);
        n += clockCopyText(dest + n, userLocale.timeSeparator) / 2;
        n += putTwoDigits(dest + n, minute);
        dest[n] = u'\0';
        return 2 * n;
    }
    const char16_t* designator = userLocale.morning;
    // Hour 13 with minute 5 becomes 1 and takes the afternoon text, giving "1:05PM": 6 characters,
    // 12 bytes. Hour 12 becomes 0.
    if (hour >= 12) {
        hour -= 12;
        designator = userLocale.afternoon;
    }
    n += putNumber(dest, hour);
    n += clockCopyText(dest + n, userLocale.timeSeparator) / 2;
    n += putTwoDigits(dest + n, minute);
    // The designator comes last and brings the terminator with it, so none is written separately
    // here.
    n += clockCopyText(dest + n, designator) / 2;
    return 2 * n;
}

uint32_t clockFormatNow(char16_t* dest) {
    const host::LocalTime now = host::localTime();
    return clockFormatTime(dest, now.minute, now.hour);
}

uint32_t clockTimeStamp() {
    const host::LocalTime now = host::localTime();
    // 13:05:09 gives 0x000D0509.
    return (now.hour << 16) | (now.minute << 8) | now.second;
}

uint32_t clockCountryCode() {
    switch (host::userLanguage()) {
        case host::Language::english: return 44;
        case host::Language::german: return 49;
        case host::Language::french: return 33;
        case host::Language::italian: return 39;
        case host::Language::spanish: return 34;
        case host::Language::russian: return 7;
        case host::Language::other: break;
    }
    // Any other language gives 0, for which clockCountryLetters has an entry of its own, "Gen".
    return 0;
}

uint32_t clockCountryLetters(uint32_t diallingCode) {
    for (const CountryLetters& entry : kCountryLetters) {
        if (entry.diallingCode == diallingCode) return packLetters(entry.letters);
    }
    return packLetters("-");
}

void appComputerName(char16_t* dest) {
    for (uint32_t k = 0; k < 32; ++k) dest[k] = ComputerName[k];
}

Order textCompareNoCase(const char16_t* first, const char16_t* second) {
    // Null becomes an empty text here, so the loop can read both without a check.
    if (first == nullptr) first = u"";
    if (second == nullptr) second = u"";
    for (;; ++first, ++second) {
        char16_t a = *first, b = *second;
        if (a == b) {
            if (a == u'\0') return Order::equal;
            continue;
        }
        // Letters are changed only when their cases differ. For "a" against "B" the capital
        // becomes "b", so "a" comes first, although its plain code 0x61 is above 0x42. Two
        // capitals or two small letters are compared as they stand.
        if (isCapital(a) && isSmall(b)) {
            a = static_cast<char16_t>(a - u'A' + u'a');
        } else if (isSmall(a) && isCapital(b)) {
            b = static_cast<char16_t>(b - u'A' + u'a');
        }
        if (a == b) continue;
        // A text that ends first has 0 at this place and so sorts before the longer one: "ab"
        // comes before "abc".
        return a < b ? Order::less : Order::greater;
    }
}

void clockInit() {
    appCpuFeatures();

    // modLoad copies some of these slots into each module it loads, so they have to be set before
    // the first module is loaded.
    localeServices.clockFormatDate.set(clockFormatDate);
    localeServices.clockFormatToday.set(clockFormatToday);
    localeServices.clockDateStamp.set(clockDateStamp);
    localeServices.clockFormatTime.set(clockFormatTime);
    localeServices.clockFormatNow.set(clockFormatNow);
    localeServices.clockTimeStamp.set(clockTimeStamp);
    localeServices.clockCountryCode.set(clockCountryCode);
    localeServices.appComputerName.set(appComputerName);
    localeServices.appCpuFeatures.set(appCpuFeatures);

    readLocaleText(host::LocaleField::dateSeparator, userLocale.dateSeparator);
    readLocaleText(host::LocaleField::timeSeparator, userLocale.timeSeparator);
    readLocaleText(host::LocaleField::morning, userLocale.morning);
    readLocaleText(host::LocaleField::afternoon, userLocale.afternoon);
    userLocale.dateOrder = readLocaleNumber(host::LocaleField::dateOrder);
    userLocale.timeFormat = readLocaleNumber(host::LocaleField::timeFormat);

    readComputerName();
}
