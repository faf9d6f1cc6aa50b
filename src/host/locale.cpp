/*
 * Each query answers from a stored override when one is set and otherwise asks the system, keeping
 * no result between calls. For the locale fields it opens a C library locale chosen from the
 * environment, reads its date and time formats, writes their short forms out, finds the
 * conversions and takes order and separators from what stands where. The overrides are the only
 * state kept here, and clearing them brings the system's answers back.
 */
#include "host/locale.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/faults.h"

namespace host {
namespace {

// An empty optional means the system is asked; a set one wins even when its text is empty. The
// array is indexed by the numeric value of LocaleField, so its size must follow the number of
// enumerators.
struct Settings {
    std::array<std::optional<std::string>, 6> fields;
    std::optional<Language> language;
    std::optional<LocalTime> time;
    std::optional<std::string> computerName;
};

Settings& settings() {
    static Settings s;
    return s;
}

// The first of the environment variables that is set and not empty.
std::string localeNameFor(const char* category) {
    // The order is the C library's own precedence: LC_ALL overrides the category, and LANG is only
    // the fallback.
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

// Latin-1 from UTF-8: characters beyond Latin-1 and broken sequences are left out.
std::string latin1FromUtf8(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the length: 110 two bytes, 1110 three, 11110 four. A
        // continuation byte in lead position gives 0.
        uint32_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        // Only one byte is skipped, so a valid character right after a broken one is still found.
        if (length == 0 || i + length > text.size()) {
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits. For the bytes C3 A9 the length is 2 and the
        // mask 0x1f, which leaves 3; then (3 << 6) | 0x29 gives 0xe9.
        uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
        bool good = true;
        for (uint32_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) good = false;
            code = (code << 6) | (next & 0x3f);
        }
        if (!good) {
            ++i;
            continue;
        }
        // A well-formed character above 0xff, such as U+20AC, adds nothing but is still passed
        // over by its whole length. A zero character is dropped too.
        if (code != 0 && code <= 0xff) out += static_cast<char>(code);
        i += length;
    }
    return out;
}

// Writes the short forms %D, %F, %T, %R and %r out in full.
std::string expandFormat(std::string_view format) {
    struct ShortForm {
        char letter;
        std::string_view full;
    };
    static constexpr ShortForm kShortForms[] = {
        {'D', "%m/%d/%y"}, {'F', "%Y-%m-%d"}, {'T', "%H:%M:%S"}, {'R', "%H:%M"}, {'r', "%I:%M:%S %p"},
    };
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        std::string_view piece = format.substr(i, 1);
        // A '%' is consumed together with the letter after it, so in "%%D" the D stays plain text.
        // A '%' at the very end is copied as it is.
        if (format[i] == '%' && i + 1 < format.size()) {
            piece = format.substr(i++, 2);
            for (const ShortForm& form : kShortForms) {
                // The search goes on with the replaced piece, which cannot match again because no
                // full form has a short-form letter in second place.
                if (form.letter == piece[1]) piece = form.full;
            }
        }
        out.append(piece);
    }
    return out;
}

// Both positions index the expanded format, and end is exclusive: in "%-d.%m" the first field is
// 'd' from 0 to 3 and the second 'm' from 4 to 6.
struct FormatField {
    char conversion;   // the conversion letter
    size_t start;      // where its '%' stands
    size_t end;        // just after it
};

// The conversions of a format in order, flags and the E and O modifiers skipped.
std::vector<FormatField> fieldsOf(const std::string& format) {
    std::vector<FormatField> fields;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        const size_t start = i++;
        while (i < format.size() && std::strchr("-_0^#EO", format[i]) != nullptr) ++i;
        // Flags with no letter after them at the end of the format make no field.
        if (i >= format.size()) break;
        // "%%" stands for a literal percent sign, so it counts as text and not as a conversion.
        if (format[i] != '%') fields.push_back({format[i], start, i + 1});
    }
    return fields;
}

// The second field must stand after the first, or the unsigned length would wrap; callers pass
// neighbours from fieldsOf, which are in order.
std::string between(const std::string& format, const FormatField& first, const FormatField& second) {
    return format.substr(first.end, second.start - first.end);
}

}  // namespace

// With "%d.%m.%Y" the day is field 0, the month 1 and the year 2, so the order is "1" and the
// separator "."; with "%Y-%m-%d" they are "2" and "-".
LocaleFields localeFieldsFromFormats(std::string_view dateFormat, std::string_view timeFormat,
                                     std::string_view morning, std::string_view afternoon, bool utf8) {
    // These values remain for whatever the formats do not tell: month-day-year and a 24-hour
    // clock.
    LocaleFields out{"/", ":", "", "", "0", "1"};

    const std::string date = expandFormat(dateFormat);
    const std::vector<FormatField> dateFields = fieldsOf(date);
    int dayAt = -1, monthAt = -1, yearAt = -1;
    for (size_t k = 0; k < dateFields.size(); ++k) {
        const char c = dateFields[k].conversion;
        const int at = static_cast<int>(k);
        // The first occurrence of each part counts; 'e' is the day padded with a blank.
        if ((c == 'd' || c == 'e') && dayAt < 0) dayAt = at;
        if (c == 'm' && monthAt < 0) monthAt = at;
        if ((c == 'y' || c == 'Y') && yearAt < 0) yearAt = at;
    }
    // A format that lacks one of the numeric parts, for example one that names the month with %b,
    // keeps the default order and separator. When all three are found there are at least three
    // fields, so the first two exist.
    if (dayAt >= 0 && monthAt >= 0 && yearAt >= 0) {
        const char order = (yearAt < dayAt && yearAt < monthAt) ? '2' : dayAt < monthAt ? '1' : '0';
        out.dateOrder = std::string(1, order);
        out.dateSeparator = between(date, dateFields[0], dateFields[1]);
    }

    const std::string time = expandFormat(timeFormat);
    const std::vector<FormatField> timeFields = fieldsOf(time);
    for (size_t k = 0; k < timeFields.size(); ++k) {
        const char c = timeFields[k].conversion;
        if (c == 'I' || c == 'l') out.timeFormat = std::string(1, '0');
        // The separator is taken only where the minute directly follows the hour, as in "%I:%M:%S
        // %p", which gives ":".
        if ((c == 'H' || c == 'k' || c == 'I' || c == 'l') && k + 1 < timeFields.size() &&
            timeFields[k + 1].conversion == 'M') {
            out.timeSeparator = between(time, timeFields[k], timeFields[k + 1]);
        }
    }

    out.morning = std::string(morning);
    out.afternoon = std::string(afternoon);
    // The conversion comes after the cutting because the field positions refer to the bytes of the
    // original format.
    if (utf8) {
        for (std::string* text : {&out.dateSeparator, &out.timeSeparator, &out.morning, &out.afternoon}) {
            *text = latin1FromUtf8(*text);
        }
    }
    return out;
}

// "de_DE.UTF-8" is cut at the underscore and gives "de"; "C" and an empty name match no code and
// give other. Letters are lowered by hand, so the result does not depend on the process's own
// locale.
Language languageOfLocaleName(std::string_view name) {
    std::string code;
    for (char c : name) {
        if (c == '_' || c == '.' || c == '@' || c == '-') break;
        code += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (code == "en") return Language::english;
    if (code == "de") return Language::german;
    if (code == "fr") return Language::french;
    if (code == "it") return Language::italian;
    if (code == "es") return Language::spanish;
    if (code == "ru") return Language::russian;
    return Language::other;
}

std::string localeInfo(LocaleField field) {
    const auto index = static_cast<size_t>(field);
    if (settings().fields[index]) return *settings().fields[index];

    // The "C" locale's own formats, for a system that cannot even make that one.
    LocaleFields fields = localeFieldsFromFormats("%m/%d/%y", "%H:%M:%S", "AM", "PM", false);
    const std::string name = localeNameFor("LC_TIME");
    // A separate locale object leaves the process's global locale alone. LC_TIME supplies the
    // formats and designators, LC_CTYPE the character set asked for with CODESET.
    locale_t locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name.c_str(), locale_t{});
    if (locale == locale_t{}) locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", locale_t{});
    if (locale != locale_t{}) {
        const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
        // The texts read here belong to the locale object, so they must be copied into fields
        // before freelocale.
        fields = localeFieldsFromFormats(nl_langinfo_l(D_FMT, locale), nl_langinfo_l(T_FMT, locale),
                                         nl_langinfo_l(AM_STR, locale), nl_langinfo_l(PM_STR, locale), utf8);
        freelocale(locale);
    }
    switch (field) {
        case LocaleField::dateSeparator: return fields.dateSeparator;
        case LocaleField::timeSeparator: return fields.timeSeparator;
        case LocaleField::morning: return fields.morning;
        case LocaleField::afternoon: return fields.afternoon;
        case LocaleField::dateOrder: return fields.dateOrder;
        case LocaleField::timeFormat: return fields.timeFormat;
    }
    return {};
}

Language userLanguage() {
    if (settings().language) return *settings().language;
    return languageOfLocaleName(localeNameFor("LC_MESSAGES"));
}

LocalTime localTime() {
    if (settings().time) return *settings().time;
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // The fallback is a valid calendar date, so callers get a month and a day within their ranges
    // even on failure.
    if (localtime_r(&now, &parts) == nullptr) return {1970, 1, 1, 0, 0, 0};
    // tm_year counts from 1900 and tm_mon from 0, so 99 and 11 become 1999 and 12.
    return {static_cast<uint32_t>(parts.tm_year + 1900), static_cast<uint32_t>(parts.tm_mon + 1),
            static_cast<uint32_t>(parts.tm_mday),        static_cast<uint32_t>(parts.tm_hour),
            static_cast<uint32_t>(parts.tm_min),         static_cast<uint32_t>(parts.tm_sec)};
}

std::optional<std::string> computerName() {
    // The fault is tested before the override, so the query can be made to fail even while a name
    // is set.
    if (fault("no-computer-name")) return std::nullopt;
    if (settings().computerName) return settings().computerName;
    char name[256];
    if (::gethostname(name, sizeof name) != 0) return std::nullopt;
    // A name that fills the buffer may come back without its terminator.
    name[sizeof name - 1] = '\0';
    return std::string(name);
}

void setLocaleInfo(LocaleField field, std::string value) {
    settings().fields[static_cast<size_t>(field)] = std::move(value);
}
void setUserLanguage(Language language) { settings().language = language; }
void setLocalTime(const LocalTime& time) { settings().time = time; }
void setComputerName(std::string name) { settings().computerName = std::move(name); }
void clearLocaleSettings() { settings() = Settings{}; }

}  // namespace host
