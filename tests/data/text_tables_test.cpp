// The string tables of the data set: each loads into its slot through the
// game's own loader, every error number and text id the program's code
// names has its text, and so has every id the program computes from the
// set's data (object names, technologies, level texts, colours, sides).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "menus/briefing.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/string_table.h"
#include "platform/markup_text.h"
#include "session/panel_update.h"
#include "session/player_gauges.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "support/game_texts.h"
#include "support/string_table_files.h"
#include "support/temp_dir.h"
#include "world/effects.h"
#include "world/level_file.h"
#include "world/object_types.h"
#include "world/shots.h"

#ifndef VELMORA_SOURCE_DIR
#error "the test reads the program's sources"
#endif

namespace {

std::string narrowText(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// Every value of a constant matching the pattern in the program's sources.
std::set<uint32_t> constantsInSources(const std::regex& pattern) {
    std::set<uint32_t> values;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELMORA_SOURCE_DIR)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it) {
            values.insert(static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 0)));
        }
    }
    return values;
}

class TextTables : public testing::Test {
protected:
    void SetUp() override {
        memInit();
        fileInstallServices();
        game_data::writeDataFiles(".", game_data::gameTextFiles());
        ASSERT_TRUE(textLoadTable(u"texte\\error.str", kTextSlotErrors).has_value());
        for (const game_data::TextTable& table : game_data::gameTextTables()) {
            const std::u16string name(table.file.begin(), table.file.end());
            ASSERT_TRUE(textLoadTable(name.c_str(), table.slot).has_value()) << table.file;
        }
    }
    void TearDown() override { memShutdown(); }

    // The id has a text; with `meant`, one written for it, not a table's
    // filler.
    static void expectText(uint32_t id, bool meant = true) {
        const Result<char16_t*> text = textById(id);
        ASSERT_TRUE(text.has_value()) << std::hex << "text 0x" << id;
        if (!meant) return;
        const std::string got = narrowText(*text);
        EXPECT_FALSE(got.empty()) << std::hex << "text 0x" << id;
        for (const game_data::TextTable& table : game_data::gameTextTables()) {
            if ((id >> 8 == table.slot && id < 0x10000) || id >> 16 == table.slot) {
                EXPECT_NE(got, table.filler) << std::hex << "text 0x" << id << " is a filler";
            }
        }
    }

    InTempDir dir_;
};

TEST_F(TextTables, EveryErrorNumberOfTheProgramHasItsOwnMessage) {
    const std::set<uint32_t> numbers =
        constantsInSources(std::regex(R"(ErrorNumber\s+k\w+\s*=\s*(0x[0-9a-fA-F]+|[0-9]+)\s*;)"));
    ASSERT_GT(numbers.size(), 40u);
    const std::map<unsigned, std::string> texts = errorTexts();
    for (uint32_t n : numbers) {
        if (n >= 0x100) continue;  // ready texts of the program itself
        EXPECT_TRUE(texts.contains(n)) << std::hex << "error 0x" << n;
        const Result<char16_t*> text = textById(n);
        ASSERT_TRUE(text.has_value()) << std::hex << "error 0x" << n;
        EXPECT_NE(narrowText(*text), "error: unexpected failure") << std::hex << "error 0x" << n;
    }
}

TEST_F(TextTables, EveryTextIdTheProgramNamesHasItsText) {
    const std::set<uint32_t> ids = constantsInSources(std::regex(
        R"((?:TextId\s+k\w+|kText\w+)\s*=\s*(0x[0-9a-fA-F]{3,6})\b)"));
    std::set<uint32_t> loaded{kTextSlotErrors};
    for (const game_data::TextTable& table : game_data::gameTextTables()) loaded.insert(table.slot);
    uint32_t checked = 0;
    for (uint32_t id : ids) {
        const uint32_t slot = (id & 0xff0000u) == 0 ? id >> 8 : id >> 16;
        if (!loaded.contains(slot) || slot == kTextSlotErrors) continue;
        expectText(id, false);
        ++checked;
    }
    EXPECT_GT(checked, 10u);
}

// The ids the program computes: the window system's, the panel's and the
// menus' texts, the renderer statistics, the colour, side and relation
// names, the keyboard help and the network messages.
TEST_F(TextTables, EveryFixedAndComputedIdHasAWrittenText) {
    std::vector<uint32_t> ids = {0x100, 0x2104, 0x2400, 0x2401, 0x2402, 0x21c0, 0x21d1, 0x21d2,
                                 0x21d3, 0x21d4, 0x21d5, 0x219b, 0x219c, 0x2186, 0x2187, 0x2188, 0x2189, 0x218a, 0x218c, 0x217c, 0x217d, 0x217e, 0x217f, 0x2180, 0x2181,
                                 0x18004e};
    for (uint32_t id = 0x112; id <= 0x117; ++id) ids.push_back(id);
    for (uint32_t id = 0x211f; id <= 0x2138; ++id) ids.push_back(id);
    for (uint32_t id = 0x213a; id <= 0x2173; ++id) ids.push_back(id);
    for (uint32_t c = 1; c <= 14; ++c) ids.push_back(0x2173 + c);
    for (uint32_t s = 0; s <= 7; ++s) ids.push_back(0x2190 + s);
    for (uint32_t id = 0x2198; id <= 0x219a; ++id) ids.push_back(id);
    for (uint32_t r = 0; r <= 8; ++r) ids.push_back(0x21a3 + r);
    for (uint32_t id = 0x21ae; id <= 0x21dd; ++id) {
        if (id < 0x21d9 || id > 0x21da) ids.push_back(id);
    }
    for (uint32_t id = 0x180000; id < 0x18002c; ++id) ids.push_back(id);
    for (uint32_t k = 0; k <= 8; ++k) {
        ids.push_back(0x18002c + k);
        ids.push_back(0x18003c + k);
        ids.push_back(0x180045 + k);
    }
    for (uint32_t id = 0xff00; id <= 0xff08; ++id) ids.push_back(id);
    for (uint32_t id : ids) expectText(id);
    // The room's hotspot tooltips, 0x2000 + n.
    const std::vector<uint8_t> room = game_data::roomFile();
    const uint32_t objects = room[0xb0];
    uint32_t at = 0x200;
    for (uint32_t o = 0; o < objects; ++o) {
        const auto word = [&](uint32_t w) {
            return uint32_t{room[w]} | uint32_t{room[w + 1]} << 8 | uint32_t{room[w + 2]} << 16 | uint32_t{room[w + 3]} << 24;
        };
        const uint32_t hotspots = word(at + 0x3c);
        for (uint32_t h = 0; h < hotspots; ++h) {
            const uint32_t tooltip = word(at + 0x200 + 0x200 * h + 0x18);
            if (tooltip != 0) expectText(0x2000 + tooltip);
        }
        at += word(at);
    }
}

// The map view's speed strip shows 0x21d5 + speed - 2 from speed 2 to 5:
// each of these names its speed, and none is one of the player list's
// texts (0x21d2 to 0x21d4), which carry the list's parameters.
TEST_F(TextTables, EachGameSpeedHasAStripTextOfItsOwn) {
    for (uint32_t speed = 2; speed <= 5; ++speed) {
        const Result<char16_t*> text = textById(0x21d5 + speed - 2);
        ASSERT_TRUE(text.has_value()) << speed;
        EXPECT_NE(narrowText(*text).find(std::to_string(speed)), std::string::npos) << narrowText(*text);
    }
}

// The info panel picks its text by a type's name number from 0x18002c
// (a unit), 0x18003c (researching) or 0x180045 (a popup's item) and fills
// ten parameters into it: every one of these texts shows the title and the
// hit points, and its group's own figure.
TEST_F(TextTables, EveryInfoTextShowsTheInfoPanelsFigures) {
    const std::array<std::u16string, 10> params = {u"TITLE", u"HP1", u"PA2", u"PB3", u"PC4",
                                                   u"PROD5", u"COST6", u"TIME7", u"EN8", u"RES9"};
    for (uint32_t id = 0x18002c; id < 0x18004e; ++id) {
        const Result<char16_t*> text = textById(id);
        ASSERT_TRUE(text.has_value()) << std::hex << id;
        for (uint32_t n = 0; n < params.size(); ++n) textBindParam(*text, params[n].c_str(), n);
        char out[512];
        ASSERT_TRUE(textNarrow(*text, out, sizeof out).has_value()) << std::hex << id;
        const std::string shown = out;
        const char* own = id < 0x18003c ? "PROD5" : id < 0x180045 ? "RES9" : "COST6";
        for (const char* want : {"TITLE", "HP1", "EN8", "PA2", own}) {
            EXPECT_NE(shown.find(want), std::string::npos) << std::hex << id << ": " << shown;
        }
    }
}

// Every object type of the set (any may lead a unit or be a construction)
// gets its status, research and description caption from its own group,
// each a written text: the buildings' name numbers lie past the groups' ends.
TEST_F(TextTables, EveryTypesInfoCaptionsComeFromTheirOwnGroups) {
    const std::vector<DataFile> files = game_data::levelDataFiles();
    const DataFile* mdl = game_data::findDataFile(files, game_data::kObjectTypeFile);
    ASSERT_NE(mdl, nullptr);
    const uint32_t count = mdl->bytes[0xb0] | mdl->bytes[0xb1] << 8;
    uint32_t at = 0x200;
    bool pastAGroup = false;
    for (uint32_t i = 0; i < count; ++i) {
        const auto word = [&](uint32_t o) {
            return uint32_t{mdl->bytes[at + o]} | uint32_t{mdl->bytes[at + o + 1]} << 8 |
                   uint32_t{mdl->bytes[at + o + 2]} << 16 | uint32_t{mdl->bytes[at + o + 3]} << 24;
        };
        const uint32_t n = word(0x04);
        pastAGroup = pastAGroup || n >= 9;
        const struct {
            uint32_t id, first, end;
        } captions[] = {{infoStatusText(n), 0x18002c, 0x18003c},
                        {infoResearchText(n), 0x18003c, 0x180045},
                        {infoDescriptionText(n), 0x180045, 0x18004e}};
        for (const auto& c : captions) {
            EXPECT_TRUE(c.id >= c.first && c.id < c.end) << std::hex << "name number 0x" << n << ": 0x" << c.id;
            expectText(c.id);
        }
        at += word(0x00);
    }
    EXPECT_TRUE(pastAGroup);
    // Within its group a number keeps its own text.
    EXPECT_EQ(infoStatusText(15), 0x18003bu);
    EXPECT_EQ(infoResearchText(8), 0x180044u);
    EXPECT_EQ(infoDescriptionText(8), 0x18004du);
}

// The pause label's player list joins one 0x21d2 line per side: each
// begins a line of its own.
TEST_F(TextTables, ThePlayerListPutsEachSideOnALineOfItsOwn) {
    const Result<char16_t*> line = textById(0x21d2);
    const Result<char16_t*> keys = textById(0x2401);  // lines apart by line breaks
    ASSERT_TRUE(line.has_value() && keys.has_value());
    const std::u16string list = *keys;
    const size_t lineBreak = list.find(u"Help") + 4;
    ASSERT_LT(lineBreak, list.size());
    EXPECT_EQ((*line)[0], list[lineBreak]);
}

// The keyboard help names the keys the game's key tables have.
TEST_F(TextTables, TheKeyHelpNamesTheGamesKeys) {
    const Result<char16_t*> text = textById(0x2401);
    ASSERT_TRUE(text.has_value());
    const std::string keys = narrowText(*text);
    for (const char* entry : {"F1 Help", "F2 Save", "Enter Chat", "P Pause", "G Faster", "Alt+G Slower",
                              "O Player list", "Esc Game menu"}) {
        EXPECT_NE(keys.find(entry), std::string::npos) << entry << " in " << keys;
    }
    EXPECT_EQ(keys.find("F3"), std::string::npos) << keys;
}

// Each side's colour name gives the statistics' diagrams a colour of its
// own to draw the side in, and shows only the name.
TEST_F(TextTables, EachColourNameCarriesItsOwnColour) {
    std::set<uint32_t> seen;
    for (uint32_t c = 0; c < 9; ++c) {  // 0x217c on are other texts
        const Result<char16_t*> text = textById(0x2173 + c);
        ASSERT_TRUE(text.has_value());
        const uint32_t colour = playerGaugeColourPixel(*text);
        EXPECT_EQ(colour >> 24, 0xffu) << "colour " << c;
        EXPECT_TRUE(seen.insert(colour).second) << "colour " << c << " repeats another";
        // The digits are the payload of the item they follow, never drawn.
        EXPECT_TRUE(markupIsItem((*text)[0]) && markupPayloadUnits(markupCode((*text)[0])) == 8) << "colour " << c;
    }
}

// The texts the set's own data name: the object types' names, every
// technology of a level, the catalogue's column, title and description
// texts and the mission help of every side.
TEST_F(TextTables, TheSetsDataFindTheirTexts) {
    const std::vector<DataFile> files = game_data::levelDataFiles();
    const DataFile* mdl = game_data::findDataFile(files, game_data::kObjectTypeFile);
    ASSERT_NE(mdl, nullptr);
    // The names: text 0x4f + n of table 0x18, n from each object type record.
    const uint32_t count = mdl->bytes[0xb0] | mdl->bytes[0xb1] << 8;
    uint32_t at = 0x200;
    for (uint32_t i = 0; i < count; ++i) {
        const auto word = [&](uint32_t o) {
            return uint32_t{mdl->bytes[at + o]} | uint32_t{mdl->bytes[at + o + 1]} << 8 |
                   uint32_t{mdl->bytes[at + o + 2]} << 16 | uint32_t{mdl->bytes[at + o + 3]} << 24;
        };
        expectText(0x18004f + word(0x04));
        at += word(0x00);
    }
    for (const char* levelName : {game_data::kSmallLevel, game_data::kLargeLevel}) {
        const DataFile* lev = game_data::findDataFile(files, levelName);
        ASSERT_NE(lev, nullptr);
        const Result<LevelFile> level = levelFileCheck(lev->bytes);
        ASSERT_TRUE(level.has_value());
        std::u16string techName = level->name(lev::kTechName);
        const DataFile* tec = game_data::findDataFile(files, std::string(techName.begin(), techName.end()));
        ASSERT_NE(tec, nullptr);
        const auto table = techFileRead(tec->bytes);
        ASSERT_TRUE(table.has_value());
        for (uint32_t t = 0; t < kTechCount; ++t) {
            if ((**table)[t].cost != 0 || (**table)[t].time != 0) expectText(0x300000 + 2 * t);
        }
        const uint32_t n = level->word(lev::kLevelNumber);
        expectText(0x2230 + n);
        expectText(0x230010 + 16 * n);
        for (uint32_t k = 0; k < 14; ++k) expectText(0x230011 + 16 * n + k);
        // The briefing's mission text of each party's player names that
        // party's own side.
        for (uint32_t slot = 1; slot <= 7; ++slot) {
            const Result<char16_t*> text = textById(briefingMissionText(slot, n));
            ASSERT_TRUE(text.has_value());
            const std::string said = narrowText(*text);
            const std::string side = "Side " + std::to_string(slot) + ":";
            EXPECT_EQ(said.substr(0, side.size()), side) << "level " << n << " party " << slot << ": " << said;
        }
    }
    const DataFile* catalogue = game_data::findDataFile(files, "level\\level.dat");
    ASSERT_NE(catalogue, nullptr);
    for (size_t e = 0; e + 256 <= catalogue->bytes.size(); e += 256) {
        const auto word = [&](size_t o) { return uint32_t{catalogue->bytes[e + o]} | uint32_t{catalogue->bytes[e + o + 1]} << 8; };
        expectText(0x220a + word(0x50));
        expectText(0x2200 + word(0x60));
        expectText(0x2230 + word(0x70));
        expectText(0x230010 + 16 * word(0x70));
        expectText(0x2205 + word(0x80));
    }
}

}  // namespace

// The panel's tooltips name the controls that show them: the game menu
// (0x180000), the popup tabs from the top (0x180001 to 0x180004), the
// minimap's layer toggle, the info options, help, the clock, the eight
// unit groups (0x180009 on) and the gauges of resource A, resource B and
// energy (0x180011 to 0x180013); no two say the same.
TEST_F(TextTables, ThePanelsTooltipsNameTheirControls) {
    const struct {
        uint32_t id;
        const char* text;
    } tips[] = {{0x180000, "Game menu"},   {0x180001, "Diplomacy"},  {0x180002, "Produce units"},
                {0x180003, "Build"},       {0x180004, "Buildings to place"},
                {0x180007, "Help"},        {0x180009, "Unit group 1"}, {0x180010, "Unit group 8"},
                {0x180011, "Resource A"},  {0x180012, "Resource B"}, {0x180013, "Energy"}};
    for (const auto& tip : tips) {
        const Result<char16_t*> text = textById(tip.id);
        ASSERT_TRUE(text.has_value()) << std::hex << tip.id;
        EXPECT_EQ(narrowText(*text), tip.text) << std::hex << tip.id;
    }
    std::set<std::string> seen;
    for (uint32_t id = 0x180000; id <= 0x180013; ++id) {
        const Result<char16_t*> text = textById(id);
        ASSERT_TRUE(text.has_value()) << std::hex << id;
        EXPECT_TRUE(seen.insert(narrowText(*text)).second) << std::hex << id << ": " << narrowText(*text);
    }
}
