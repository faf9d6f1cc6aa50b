/*
 * Checks how date and time patterns, locale names and environment variables become the locale
 * fields and the language that the host reports. The first cases hand literal patterns and names
 * to the parsing functions, so they do not depend on the machine. The later ones read the process
 * environment and run inside a ScopedEnvironment, which empties the locale variables and restores
 * them afterwards. The last case lays test settings over the system's answers and has to clear
 * them again, as they belong to the process and would reach later cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "host/faults.h"
#include "host/locale.h"

namespace {

using host::Language;
using host::LocaleField;

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Removes all four variables before setting any, so a value from the developer's shell cannot
    // decide a result. Pass only names from this list: others would be set but not put back.
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            // The text is copied before unsetenv, after which the pointer from getenv may no
            // longer hold. An empty optional records "not set", which differs from set to an empty
            // string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            unsetenv(name);
        }
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            // A variable that did not exist is removed again and not left behind empty.
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Each field is read off the pattern. The separator is what stands between the first two parts, so
// "%Y. %m. %d." gives ". " and its last dot does not count.
TEST(HostLocale, FieldsFollowFromTheLibraryFormats) {
    const struct {
        const char* dateFormat;
        const char* timeFormat;
        // "0" is month first, "1" day first and "2" year first.
        const char* order;
        const char* dateSeparator;
        // "0" is the 12-hour clock, from %I, %l or %r, and "1" the 24-hour clock.
        const char* clock;
        const char* timeSeparator;
    } cases[] = {
        {"%m/%d/%y", "%r", "0", "/", "0", ":"},          // en_US
        {"%d.%m.%Y", "%T", "1", ".", "1", ":"},          // de_DE
        {"%d/%m/%Y", "%H:%M:%S", "1", "/", "1", ":"},    // en_GB, fr_FR
        {"%F", "%R", "2", "-", "1", ":"},                // ISO
        {"%D", "%I:%M:%S %p", "0", "/", "0", ":"},
        {"%Y. %m. %d.", "%H.%M", "2", ". ", "1", "."},
        {"%e-%m-%Y", "%l:%M %p", "1", "-", "0", ":"},
        {"%-d.%-m.%Y", "%-H:%M", "1", ".", "1", ":"},
        {"", "", "0", "/", "1", ":"},                    // nothing usable: the "C" defaults
        {"%d %m", "%H", "0", "/", "1", ":"},             // no year, no minute
    };
    for (const auto& c : cases) {
        // Shorthands count as what they stand for: %D is %m/%d/%y, and %T is %H:%M:%S. A flag as
        // in "%-d" changes nothing. An incomplete pattern falls back as a whole: "%d %m" has no
        // year, so it gives "0" and "/", not day first with a blank.
        const host::LocaleFields fields = host::localeFieldsFromFormats(c.dateFormat, c.timeFormat, "AM", "PM", false);
        SCOPED_TRACE(std::string(c.dateFormat) + " " + c.timeFormat);
        EXPECT_EQ(fields.dateOrder, c.order);
        EXPECT_EQ(fields.dateSeparator, c.dateSeparator);
        EXPECT_EQ(fields.timeFormat, c.clock);
        EXPECT_EQ(fields.timeSeparator, c.timeSeparator);
    }
}

TEST(HostLocale, Utf8TextsBecomeLatin1) {
    // The last argument says that the texts are UTF-8. Characters above U+00FF are dropped singly
    // and the rest is kept, so two three-byte characters vanish and "\xc3\xa9" becomes the one
    // byte 0xe9.
    const host::LocaleFields fields =
        host::localeFieldsFromFormats("%d\xe2\x80\x8f.%m.%Y", "%H:%M", "a. m.", "\xe5\x8d\x88\xe5\xbe\x8c\xc3\xa9", true);
    EXPECT_EQ(fields.dateSeparator, ".");        // a right-to-left mark has no Latin-1 form
    EXPECT_EQ(fields.morning, "a. m.");
    EXPECT_EQ(fields.afternoon, "\xe9");         // only the e with acute is left
    // Malformed bytes are dropped as well: a lead byte with nothing after it leaves an empty text,
    // and 0xff between x and y leaves "xy".
    const host::LocaleFields broken = host::localeFieldsFromFormats("%d.%m.%Y", "%H:%M", "\xc3", "x\xff" "y", true);
    EXPECT_EQ(broken.morning, "");
    EXPECT_EQ(broken.afternoon, "xy");
}

// Only the part before the territory, encoding or modifier counts, in either case: "EN_us.utf8" is
// English. Languages not in the enumeration, "C" and the empty name are all Language::other.
TEST(HostLocale, LanguageComesFromTheLocaleName) {
    const struct {
        const char* name;
        Language language;
    } cases[] = {
        {"de_DE.UTF-8", Language::german}, {"en_GB", Language::english},      {"EN_us.utf8", Language::english},
        {"fr", Language::french},          {"it_IT@euro", Language::italian}, {"es_ES.ISO-8859-1", Language::spanish},
        {"ru_RU.UTF-8", Language::russian}, {"nl_NL.UTF-8", Language::other}, {"C.UTF-8", Language::other},
        {"POSIX", Language::other},        {"", Language::other},
    };
    for (const auto& c : cases) EXPECT_EQ(host::languageOfLocaleName(c.name), c.language) << c.name;
}

// LC_ALL goes before LC_MESSAGES, and that before LANG.
TEST(HostLocale, LanguageVariablesTakeTurns) {
    const struct {
        std::map<std::string, std::string> environment;
        Language language;
    } cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, Language::german},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, Language::french},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "it_IT.UTF-8"}}, Language::italian},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, Language::german},  // empty counts as unset
        {{{"LC_TIME", "ru_RU.UTF-8"}}, Language::other},                 // the clock is not the language
        {{}, Language::other},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each row starts from cleared variables.
        ScopedEnvironment environment(c.environment);
        EXPECT_EQ(host::userLanguage(), c.language);
    }
}

// A locale that is not installed must give the same fields as "C", and not empty ones.
TEST(HostLocale, SystemFieldsOfTheCLocaleAndOfAMissingOne) {
    for (const char* name : {"C", "xx_YY.UTF-8"}) {
        ScopedEnvironment environment(std::map<std::string, std::string>{{"LC_ALL", name}});
        SCOPED_TRACE(name);
        EXPECT_EQ(host::localeInfo(LocaleField::dateOrder), "0");
        EXPECT_EQ(host::localeInfo(LocaleField::dateSeparator), "/");
        EXPECT_EQ(host::localeInfo(LocaleField::timeFormat), "1");
        EXPECT_EQ(host::localeInfo(LocaleField::timeSeparator), ":");
        EXPECT_EQ(host::localeInfo(LocaleField::morning), "AM");
        EXPECT_EQ(host::localeInfo(LocaleField::afternoon), "PM");
    }
}

TEST(HostLocale, TestSettingsReplaceTheSystemUntilCleared) {
    // Pins the system's own answers, so that the fields left unset here and those read after
    // clearing are known.
    ScopedEnvironment environment(std::map<std::string, std::string>{{"LC_ALL", "C"}});
    host::setLocaleInfo(LocaleField::dateSeparator, "~");
    host::setUserLanguage(Language::spanish);
    host::setLocalTime({1999, 12, 31, 23, 59, 58});
    host::setComputerName("tester");
    EXPECT_EQ(host::localeInfo(LocaleField::dateSeparator), "~");
    EXPECT_EQ(host::localeInfo(LocaleField::timeSeparator), ":");  // not set: the system's
    EXPECT_EQ(host::userLanguage(), Language::spanish);
    EXPECT_EQ(host::localTime().second, 58u);
    EXPECT_EQ(host::computerName(), std::optional<std::string>("tester"));
    // The fault wins over the name set above, which lets a test see how a missing name is handled.
    host::setFault("no-computer-name", true);
    EXPECT_EQ(host::computerName(), std::nullopt);
    host::clearFaults();

    host::clearLocaleSettings();
    EXPECT_EQ(host::localeInfo(LocaleField::dateSeparator), "/");
    EXPECT_EQ(host::userLanguage(), Language::other);
    const host::LocalTime now = host::localTime();
    // With the setting gone the real clock answers, so only its range can be checked. The computer
    // name below is likewise only required to exist.
    EXPECT_GE(now.year, 2024u);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
    const std::optional<std::string> name = host::computerName();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

}  // namespace
