// The user's locale, the local date and time, and the computer's name.
//
// The game asks for its locale fields the way it would ask the system: each
// as a short 8-bit text (Latin-1), the two numbers as decimal texts. They are
// taken from the C library's locale of the user: LC_ALL, else LC_TIME, else
// LANG for the date and time fields; LC_ALL, else LC_MESSAGES, else LANG for
// the language. A locale whose data is not installed reads as the "C" locale.
//
// Tests replace any of these with the set... routines; the fault
// "no-computer-name" makes the computer-name query fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class LocaleField {
    dateSeparator,  // e.g. "/" or "."
    timeSeparator,  // e.g. ":"
    morning,        // designator of hours 0 to 11 on a 12-hour clock, e.g. "AM"
    afternoon,      // designator of hours 12 to 23, e.g. "PM"
    dateOrder,      // "0" month-day-year, "1" day-month-year, "2" year-month-day
    timeFormat,     // "0" 12-hour clock, "1" 24-hour clock
};

std::string localeInfo(LocaleField field);

// The primary language of the user's locale.
enum class Language { other, english, german, french, italian, spanish, russian };
Language userLanguage();

struct LocalTime {
    uint32_t year;
    uint32_t month;  // 1 to 12
    uint32_t day;    // 1 to 31
    uint32_t hour;   // 0 to 23
    uint32_t minute;
    uint32_t second;
};
LocalTime localTime();

// The machine's name as 8-bit text, or nothing when the system cannot tell.
std::optional<std::string> computerName();

// The fields as they follow from a C library date format (D_FMT), time
// format (T_FMT) and the two designators (UTF-8 when utf8 is set).
struct LocaleFields {
    std::string dateSeparator;
    std::string timeSeparator;
    std::string morning;
    std::string afternoon;
    std::string dateOrder;
    std::string timeFormat;
};
LocaleFields localeFieldsFromFormats(std::string_view dateFormat, std::string_view timeFormat,
                                     std::string_view morning, std::string_view afternoon, bool utf8);

// The language named by a locale name such as "de_DE.UTF-8".
Language languageOfLocaleName(std::string_view name);

// ---- Test settings: each replaces what the system says until cleared ----

void setLocaleInfo(LocaleField field, std::string value);
void setUserLanguage(Language language);
void setLocalTime(const LocalTime& time);
void setComputerName(std::string name);
void clearLocaleSettings();

}  // namespace host
