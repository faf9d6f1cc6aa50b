// The command line's switches and their lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/process.h"
#include "platform/options.h"
#include "platform/services.h"

namespace {

// The stored entries up to the end of the list.
std::vector<std::string> storedEntries() {
    std::vector<std::string> out;
    uint32_t pos = 0;
    while (pos < kOptionListSize && OptionList[pos] != '\0') {
        out.emplace_back(OptionList + pos);
        pos += static_cast<uint32_t>(out.back().size()) + 1;
    }
    return out;
}

struct Lookup {
    const char* text;
    uint32_t count;
    const char* found;  // the entry, or null when absent
};

struct ParseCase {
    const char* line;
    std::vector<std::string> entries;
    std::vector<Lookup> lookups;
};

TEST(Options, SwitchesAreStoredAndFoundAsTyped) {
    const ParseCase cases[] = {
        {"velmora /sound", {"SOUND"}, {{"SOUND", 6, "SOUND"}}},
        {"velmora -SOUND -noIntro", {"SOUND", "NOINTRO"}, {{"SOUND", 6, "SOUND"}, {"NOINTRO", 8, "NOINTRO"}}},
        // A whole-switch lookup does not take a longer switch.
        {"velmora /SOUNDX", {"SOUNDX"}, {{"SOUND", 6, nullptr}}},
        // A switch that is a prefix of another: the first that matches.
        {"velmora /SOUNDX /sound", {"SOUNDX", "SOUND"}, {{"SOUND", 6, "SOUND"}, {"SOUND", 5, "SOUNDX"}}},
        {"velmora /spieler=\"4\" /spiel=\"Abend\"",
         {"SPIELER=\"4\"", "SPIEL=\"Abend\""},
         {{"SPIEL=\"", 7, "SPIEL=\"Abend\""}, {"SPIELER=\"", 9, "SPIELER=\"4\""}}},
        // Quoted values keep their quotes, their blanks and their case.
        {"velmora /ip=\"192.168.0.7\" -name=\"Ann Lee\"",
         {"IP=\"192.168.0.7\"", "NAME=\"Ann Lee\""},
         {{"IP=", 3, "IP=\"192.168.0.7\""}, {"NAME=\"", 6, "NAME=\"Ann Lee\""}}},
        {"velmora /x\"a b\"y", {"X\"a b\"Y"}, {}},
        {"velmora /name=\"open to the end", {"NAME=\"open to the end"}, {}},
        // A quoted path, and a quoted word with a blank, hide nothing.
        {"\"C:\\My Games\\velmora.exe\" \"a b\" /NOINTRO", {"NOINTRO"}, {{"NOINTRO", 8, "NOINTRO"}}},
        // Words that are not switches are skipped, with what they hold.
        {"velmora word/SOUND x-HOST /HOST", {"HOST"}, {{"SOUND", 6, nullptr}, {"HOST", 5, "HOST"}}},
        // A lone "/" is an empty entry, which ends the list.
        {"velmora /HOST / /SOUND", {"HOST"}, {{"HOST", 5, "HOST"}, {"SOUND", 6, nullptr}}},
        // An unclosed quote around the path: it is all path.
        {"\"C:\\velmora.exe /SOUND", {}, {{"SOUND", 6, nullptr}}},
        {"\"a b\"/SOUND", {"SOUND"}, {}},
        {"", {}, {{"SOUND", 6, nullptr}}},
        {"velmora", {}, {}},
        {"velmora \t /glide\t-d3dall", {"GLIDE", "D3DALL"}, {{"D3DALL", 7, "D3DALL"}}},
    };
    for (const ParseCase& c : cases) {
        optParseLine(c.line);
        EXPECT_EQ(storedEntries(), c.entries) << c.line;
        for (const Lookup& l : c.lookups) {
            const char* found = optFind(l.text, l.count);
            if (l.found == nullptr) {
                EXPECT_EQ(found, nullptr) << c.line << " / " << l.text;
            } else {
                ASSERT_NE(found, nullptr) << c.line << " / " << l.text;
                EXPECT_STREQ(found, l.found) << c.line << " / " << l.text;
            }
        }
    }
}

TEST(Options, ParsesTheProcessCommandLineAndFillsTheTable) {
    const char* argv[] = {"/usr/games/velmora", "/karte=Dark Hills", "-sound"};
    host::setCommandLine(3, argv);
    optParseCommandLine();
    ASSERT_TRUE(optionServices.optFind.holds(optFind));
    const char* karte = optionServices.optFind("KARTE=\"", 7);
    ASSERT_NE(karte, nullptr);
    EXPECT_STREQ(karte, "KARTE=\"Dark Hills\"");
    EXPECT_NE(optionServices.optFind("SOUND", 6), nullptr);
}

TEST(Options, AnOverwrittenSwitchNoLongerMatches) {
    optParseLine("velmora /HOST /HOST");
    char* first = optFind("HOST", 5);
    ASSERT_NE(first, nullptr);
    first[0] = '*';
    EXPECT_EQ(optFind("HOST", 5), first + 5);
}

TEST(Options, ALineLongerThanTheListIsCutAtItsEnd) {
    // 30 switches of 10 bytes each with their zero: 300 bytes.
    std::string line = "velmora";
    for (int i = 0; i < 30; ++i) line += " /SWITCH" + std::to_string(100 + i);
    line += " /SOUND";
    optParseLine(line.c_str());

    const std::vector<std::string> entries = storedEntries();
    ASSERT_EQ(entries.size(), 25u);  // 250 bytes; the next would reach the list's last byte
    EXPECT_EQ(entries.back(), "SWITCH124");
    EXPECT_EQ(OptionList[kOptionListSize - 1], '\0');
    EXPECT_EQ(optFind("SWITCH125", 10), nullptr);
    EXPECT_EQ(optFind("SOUND", 6), nullptr);

    // A long quoted value that does not fit whole is not kept cut short.
    optParseLine(("velmora /HOST /NAME=\"" + std::string(300, 'x') + "\"").c_str());
    EXPECT_EQ(storedEntries(), std::vector<std::string>{"HOST"});
    for (uint32_t i = 5; i < kOptionListSize; ++i) ASSERT_EQ(OptionList[i], '\0') << i;

    // Exactly at the limit: an entry of 253 bytes ends at the second last.
    optParseLine(("velmora /" + std::string(253, 'A')).c_str());
    ASSERT_EQ(storedEntries().size(), 1u);
    EXPECT_EQ(storedEntries()[0].size(), 253u);
    EXPECT_NE(optFind(std::string(253, 'A').c_str(), 254), nullptr);
}

TEST(Options, LookupsNeverReadPastTheirText) {
    optParseLine("velmora /AB");
    // A count longer than the text: the comparison ends at the shared zero.
    EXPECT_NE(optFind("AB", 200), nullptr);
    EXPECT_EQ(optFind("A", 200), nullptr);
    EXPECT_EQ(optFind(nullptr, 3), nullptr);
}

}  // namespace
