// The whole program on the game's data set: the choice page's campaign
// list chosen with the pointer, the campaign's first mission briefed, and
// the campaign left again with Alt+Q before the program ends; a game saved
// in one run listed, chosen and played on in the next; the campaign's
// first mission won and its second played with the units it carried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/data_set.h"
#include "support/game_levels.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// On a 640 by 480 screen: the campaigns radio button of the choice page,
// then the choose button (each clicked again until its effect shows).
constexpr const char* kChooseCampaign =
    "wait menu:page 10; wait input:ready; goto 406 82; frames 5; click-until catalogue:list 2; "
    "frames 10; goto 505 416; frames 5; click-until catalogue:choose-campaign";

// The small level with a countdown of 15 checks (300 ticks at speed 1, three
// checks at speed 5) in place of its half hour: these games are decided by
// it within the test's span.
constexpr uint32_t kShortCountdown = 15;

void writeShortGameDataSet(const std::string& folder) {
    writeGameDataSet(folder);
    game_data::writeDataFiles(folder, game_data::smallLevelFiles(kShortCountdown));
}

std::vector<std::string> linesWith(const ProgramRun& run, std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : run.trace) {
        for (const char* p : prefixes) {
            if (line.rfind(p, 0) == 0) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

TEST(CatalogueRun, ACampaignChosenFromItsListOpensTheBriefingOfItsFirstMission) {
    TempDir data;
    writeGameDataSet(data.path());
    const std::string script = std::string(kChooseCampaign) +
                               "; wait briefing:level; frames 20; key alt+q; frames 40; key alt+q";
    const ProgramRun run = runProgram(VELMORA_SCRIPT_EXE, {.arguments = {"/KARTE=\"nosuch\"", "/NOINTRO"},
                                                          .environment = {{"VELMORA_SCRIPT", script}},
                                                          .workingDir = data.path()});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    const std::vector<std::string> lines = linesWith(run, {"catalogue:", "briefing:", "menu:station", "menu:page"});
    // The level list first (two levels), the campaign list of one, the
    // campaign chosen, the flight to the briefing table, the briefing of
    // level 0 with its strength slider (the computer's party is free).
    const std::vector<std::string> expected{"menu:page 10",    "catalogue:list 1 2", "catalogue:list 2 1",
                                            "catalogue:choose-campaign 0", "menu:page 0",  "menu:station 10",
                                            "menu:page 12",    "briefing:film 0",    "briefing:level 0 slider on"};
    const auto from = std::find(lines.begin(), lines.end(), "menu:page 10");
    ASSERT_GE(std::distance(from, lines.end()), static_cast<std::ptrdiff_t>(expected.size())) << run.stderrText;
    EXPECT_EQ(std::vector<std::string>(from, from + static_cast<std::ptrdiff_t>(expected.size())), expected);
    // The first Alt+Q drops the campaign and returns to the start station;
    // only the second ends the program.
    const std::vector<std::string> end = linesWith(run, {"menu:", "script:key"});
    std::vector<size_t> keys;
    for (size_t i = 0; i < end.size(); ++i) {
        if (end[i] == "script:key alt+q") keys.push_back(i);
    }
    ASSERT_EQ(keys.size(), 2u);
    const auto quit = std::find(end.begin(), end.end(), "menu:quit");
    EXPECT_GT(quit - end.begin(), static_cast<std::ptrdiff_t>(keys[1]));
    EXPECT_EQ(std::find(end.begin() + static_cast<std::ptrdiff_t>(keys[0]), end.begin() + static_cast<std::ptrdiff_t>(keys[1]), "menu:leave"),
              end.begin() + static_cast<std::ptrdiff_t>(keys[1]));
    EXPECT_EQ(run.trace.back(), "exit:0");
}

// The program's folder is where it keeps its saves ("save" beside the
// program file, as in an installed game): the runs start a link to the
// built program placed in the data folder, so that each test keeps its
// saves in a folder of its own.
std::string programIn(const TempDir& data) {
    const std::filesystem::path program = std::filesystem::path(data.path()) / "velmora";
    std::error_code failed;
    std::filesystem::create_hard_link(VELMORA_SCRIPT_EXE, program, failed);
    if (failed) std::filesystem::copy_file(VELMORA_SCRIPT_EXE, program);
    return program.string();
}

ProgramRun playIn(const TempDir& data, const std::string& program, const std::string& script,
                  std::vector<std::string> arguments) {
    return runProgram(program, {.arguments = std::move(arguments),
                                .environment = {{"VELMORA_SCRIPT", script}},
                                .workingDir = data.path()});
}

// A "script:roster tick <t> <owner>:<type>x<count> ..." line read back.
struct Roster {
    uint32_t tick = 0;
    std::map<std::string, uint32_t> units;  // "owner:type" -> count
};

std::vector<Roster> rosters(const ProgramRun& run) {
    std::vector<Roster> out;
    for (const std::string& line : traceWith(run.trace, "script:roster tick ")) {
        std::istringstream in(line.substr(std::string("script:roster tick ").size()));
        Roster r;
        in >> r.tick;
        for (std::string word; in >> word;) {
            const size_t x = word.rfind('x');
            r.units[word.substr(0, x)] = static_cast<uint32_t>(std::stoul(word.substr(x + 1)));
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The program's traces of its runs, for a failure's message.
std::string traceText(const ProgramRun& run) {
    std::string text;
    for (const std::string& line : run.trace) {
        if (line.rfind("file:", 0) != 0 && line.rfind("briefing:film-rewound", 0) != 0) text += line + "\n";
    }
    return text + run.stderrText;
}

// The first run starts the small level (KARTE=), plays it past tick 100
// and saves it on the game menu's save page; the units are noted before
// and after the save, which the game menu's pause holds still between.
constexpr const char* kPlayAndSave =
    "wait menu:party-setup; frames 10; goto 505 416; frames 5; click-until menu:page 0; "
    "wait briefing:level; frames 30; click-until menu:page 0; wait session:running; tick 100; "
    "key escape; wait panel:menu open; frames 5; goto menu-save; frames 3; "
    "click-until panel:save page; frames 5; goto save-write; frames 3; roster; "
    "click-until panel:saved; roster; close";
// The second run shows the saves list (its radio button left of the
// campaigns'), chooses its only row, and plays the loaded game to its end.
constexpr const char* kChooseSaveAndPlay =
    "wait menu:page 10; frames 40; goto 226 82; frames 5; click-until catalogue:list 0; "
    "frames 10; goto 505 416; frames 5; click-until catalogue:choose-save; wait session:running; roster; "
    "wait session:decided; roster; wait session:statistics; frames 10; key alt+q; wait menu:entered; frames 10; "
    "key alt+q";

TEST(CatalogueRun, AGameSavedInOneRunIsListedChosenAndPlayedOnInTheNext) {
    TempDir data;
    writeShortGameDataSet(data.path());
    const std::string program = programIn(data);
    const ProgramRun saving = playIn(data, program, kPlayAndSave, {"/KARTE=\"level00\"", "/NOINTRO"});
    ASSERT_EQ(saving.exitCode, 0) << traceText(saving);
    ASSERT_FALSE(hasLineStarting(saving, "script:timeout")) << traceText(saving);
    ASSERT_TRUE(inOrder(saving, {"menu:start-game", "session:running", "panel:menu open", "panel:save page 0",
                                 "panel:saved ", "exit:0"}));
    size_t saves = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data.file("save"))) {
        saves += entry.path().extension() == ".sve" ? 1 : 0;
    }
    EXPECT_EQ(saves, 1u);
    const std::vector<Roster> saved = rosters(saving);
    ASSERT_EQ(saved.size(), 2u);

    const ProgramRun loading = playIn(data, program, kChooseSaveAndPlay, {"/KARTE=\"nosuch\"", "/NOINTRO"});
    EXPECT_EQ(loading.exitCode, 0) << traceText(loading);
    EXPECT_FALSE(hasLineStarting(loading, "script:timeout")) << traceText(loading);
    // Listed (one save), chosen, loaded and played to the level's end, its
    // statistics left, back on the choice page, and the program quits.
    EXPECT_TRUE(inOrder(loading, {"catalogue:list 1 2", "catalogue:list 0 1", "catalogue:choose-save 0",
                                  "menu:action 6", "menu:load-game", "session:running", "script:roster",
                                  "session:decided result 3 won", "session:end-film", "session:statistics 2",
                                  "session:statistics-left", "menu:game-ended", "menu:page 10", "menu:quit",
                                  "shell:menu-done", "exit:0"}))
        << traceText(loading);
    EXPECT_FALSE(hasLineStarting(loading, "menu:start-game"));
    const std::vector<Roster> played = rosters(loading);
    ASSERT_EQ(played.size(), 2u) << traceText(loading);
    // The game goes on from the saved tick (a new game starts at 0), with
    // the saved units: player 1's, which stand at their base, and every
    // building (the computer's vehicles may meet them a few ticks on, and
    // the loaded game draws its own random numbers).
    EXPECT_GE(saved[0].tick, 100u);
    EXPECT_GE(played[0].tick, saved[0].tick);
    EXPECT_LE(played[0].tick, saved[1].tick + 40);
    const auto standing = [](const Roster& r) {
        std::map<std::string, uint32_t> out;
        for (const auto& [unit, n] : r.units) {
            if (unit.rfind("1:", 0) == 0 || std::stoul(unit.substr(unit.find(':') + 1)) >= 300) out[unit] = n;
        }
        return out;
    };
    EXPECT_EQ(standing(played[0]), standing(saved[0]));
    EXPECT_GT(standing(saved[0]).size(), 20u);
    // The level's countdown (15 checks of 20 ticks) went on from where it
    // was saved: it decides the game at tick 300 of the saved clock, not
    // 300 ticks after the load.
    EXPECT_EQ(played[1].tick, 300u);
}

// ---- Saves whose names lead out of "save" ---------------------------------------------

std::string fileBytes(const std::filesystem::path& path) { return readFile(path.string()); }

void writeBytesTo(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A copy of a saved game with the name its descriptor shows and a stamp
// that many seconds newer (the lists show the newest first).
std::string withDescriptor(std::string save, const std::u16string& shown, uint32_t newer) {
    for (uint32_t i = 0; i < 0x70; ++i) save[0x100 + i] = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        save[0x100 + 2 * i] = static_cast<char>(shown[i] & 0xff);
        save[0x100 + 2 * i + 1] = static_cast<char>(shown[i] >> 8);
    }
    uint32_t time = 0;
    for (int k = 0; k < 4; ++k) time |= static_cast<uint32_t>(static_cast<uint8_t>(save[0x1f4 + k])) << (8 * k);
    time += newer;
    for (int k = 0; k < 4; ++k) save[0x1f4 + k] = static_cast<char>(time >> (8 * k));
    return save;
}

// Every file under the folder but those in the skipped one: its bytes and
// its time of change.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> filesOutside(
    const std::filesystem::path& folder, const std::filesystem::path& skipped) {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file() || e.path().parent_path() == skipped) continue;
        out[e.path().lexically_relative(folder).string()] = {fileBytes(e.path()), e.last_write_time()};
    }
    return out;
}

// A name the program asked for, with its "." and ".." taken out as the
// system would (both kinds of slash split it).
std::vector<std::string> resolvedParts(const std::string& asked) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : asked + "\\") {
        if (c != '\\' && c != '/') {
            part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    return parts;
}

// The game is loaded from the catalogue (its newest save); the save page
// shows the saves of "save" and the new-save entry; its first row, the
// newest save, is clicked: overwritten, then deleted. Then a new save is named by keys
// alone: the name field emptied, "ab$" typed, the caret moved left, one
// character rubbed out, "c" typed, the caret to the end, "d", to the start,
// one deleted: "c$d".
std::string namingKeys() {
    std::string keys = "goto save-name; frames 3; click; frames 5; key end";
    for (int i = 0; i < 34; ++i) keys += "; key backspace";
    return keys + "; key a; key b; key $; key left; key backspace; key c; key end; key d; key home; key delete";
}

const std::string kHostileSaves =
    "wait menu:page 10; frames 40; goto 226 82; frames 5; click-until catalogue:list 0; "
    "frames 10; goto 505 416; frames 5; click-until catalogue:choose-save; wait session:running; frames 10; "
    "key escape; wait panel:menu open; frames 5; goto menu-save; frames 3; click-until panel:save page; frames 5; "
    "goto save-row-0; frames 3; click-until panel:save selected 0; frames 10; goto save-write; frames 3; click-until panel:saved; frames 20; "
    "key escape; wait panel:menu open; frames 5; goto menu-save; frames 3; click-until panel:save page; frames 5; "
    "goto save-row-0; frames 3; click-until panel:save selected 0; frames 10; goto save-delete; frames 3; click-until panel:save page; frames 10; " + namingKeys() +
    "; frames 5; goto save-write; frames 3; click-until panel:saved; frames 20; close";

// A save file whose own name is "..\..\x.sve" (a backslash is an ordinary
// character of a Linux file name, and the program's paths split on it), and
// one whose descriptor shows "..\..\y": the first is never listed, so it is
// neither loaded nor overwritten nor deleted; the second is listed, loaded,
// overwritten and deleted by its own file name. Nothing outside "save" is
// asked for, written or removed: the saves the escaped names would reach
// lie beside the data folder, and every file outside "save" stays as it was.
TEST(CatalogueRun, SaveNamesNeverLeadOutOfTheSaveFolder) {
    TempDir root;
    const std::filesystem::path data = std::filesystem::path(root.path()) / "data";
    const std::filesystem::path saveFolder = data / "save";
    std::filesystem::create_directories(data);
    writeGameDataSet(data.string());
    const std::filesystem::path program = data / "velmora";
    std::error_code failed;
    std::filesystem::create_hard_link(VELMORA_SCRIPT_EXE, program, failed);
    if (failed) std::filesystem::copy_file(VELMORA_SCRIPT_EXE, program);
    const auto play = [&](const std::string& script, std::vector<std::string> arguments, bool traceFiles) {
        std::map<std::string, std::string> environment{{"VELMORA_SCRIPT", script}};
        if (traceFiles) environment["VELMORA_TRACE_FILES"] = "1";
        return runProgram(program.string(), {.arguments = std::move(arguments),
                                             .environment = std::move(environment),
                                             .workingDir = data.string()});
    };
    const ProgramRun saving = play(kPlayAndSave, {"/KARTE=\"level00\"", "/NOINTRO"}, false);
    ASSERT_EQ(saving.exitCode, 0) << traceText(saving);
    std::vector<std::filesystem::path> saves;
    for (const auto& e : std::filesystem::directory_iterator(saveFolder)) saves.push_back(e.path());
    ASSERT_EQ(saves.size(), 1u);
    const std::filesystem::path good = saves[0];
    const std::string goodBytes = fileBytes(good);
    // The first save made older: the stored name's overwrite below, made
    // seconds after it, must be the newest even where the stamps' steps
    // would tie the two. A year back on its date (an hour back on its time
    // would wrap in the first hour of a day).
    {
        std::string older = goodBytes;
        uint32_t date = 0;
        for (int k = 0; k < 4; ++k) date |= static_cast<uint32_t>(static_cast<uint8_t>(older[0x1f0 + k])) << (8 * k);
        date -= 0x10000;
        for (int k = 0; k < 4; ++k) older[0x1f0 + k] = static_cast<char>(date >> (8 * k));
        writeBytesTo(good, older);
    }

    // The file named as a path is the newest, the stored name next.
    const std::string climbing = withDescriptor(goodBytes, u"climbing", 20);
    writeBytesTo(saveFolder / "..\\..\\x.sve", climbing);
    writeBytesTo(saveFolder / "stored.sve", withDescriptor(goodBytes, u"..\\..\\y", 10));
    writeBytesTo(std::filesystem::path(root.path()) / "x.sve", climbing);
    writeBytesTo(std::filesystem::path(root.path()) / "y.sve", goodBytes);
    const auto before = filesOutside(root.path(), saveFolder);
    const auto climbingTime = std::filesystem::last_write_time(saveFolder / "..\\..\\x.sve");

    const ProgramRun run = play(kHostileSaves, {"/KARTE=\"nosuch\"", "/NOINTRO"}, true);
    EXPECT_EQ(run.exitCode, 0) << traceText(run);
    EXPECT_FALSE(hasLineStarting(run, "script:timeout")) << traceText(run);
    // Two saves listed in the catalogue and on the save page: the stored
    // name's (newest of them, loaded) and the first; the stored name's
    // overwritten under its own file name, then deleted; the new one named.
    EXPECT_TRUE(inOrder(run, {"catalogue:list 0 2", "catalogue:choose-save 0", "menu:load-game", "session:running",
                              "panel:save page 2", "panel:saved stored", "panel:save page 2", "panel:save page 1",
                              "panel:saved c$d", "exit:0"}))
        << traceText(run);
    std::set<std::string> inSave;
    for (const auto& e : std::filesystem::directory_iterator(saveFolder)) inSave.insert(e.path().filename().string());
    EXPECT_EQ(inSave, (std::set<std::string>{good.filename().string(), "..\\..\\x.sve", "c$d.sve"}));
    EXPECT_EQ(fileBytes(saveFolder / "..\\..\\x.sve"), climbing);
    EXPECT_EQ(std::filesystem::last_write_time(saveFolder / "..\\..\\x.sve"), climbingTime);
    // Nothing outside "save" changed, came or went.
    const auto after = filesOutside(root.path(), saveFolder);
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, file] : before) {
        const auto found = after.find(name);
        ASSERT_NE(found, after.end()) << name << " is gone";
        EXPECT_TRUE(found->second == file) << name << " changed";
    }
    // Every saved game the program asked for lies in "save".
    size_t asked = 0;
    for (const std::string& line : traceWith(run.trace, "file:")) {
        const std::vector<std::string> parts = resolvedParts(line.substr(5));
        if (parts.empty() || !parts.back().ends_with(".sve")) continue;
        ++asked;
        EXPECT_TRUE(parts.size() >= 2 && parts[parts.size() - 2] == "save") << line;
    }
    EXPECT_GT(asked, 0u);
}

// The campaigns radio button and the choose button, the campaign's
// briefing started, the game's speed raised to 5 with the faster key (the
// first mission's countdown then decides it in three checks), the
// statistics left, the second mission's briefing started, its units
// noted, and the game and the program left with Alt+Q.
const std::string kPlayTheCampaign = std::string(kChooseCampaign) +
    "; wait briefing:level 0; frames 30; "
    "click-until menu:page 0; wait session:running; frames 10; key g; frames 4; key g; frames 4; key g; frames 4; "
    "key g; wait session:decided; wait session:statistics; frames 10; key alt+q; "
    "wait briefing:level 1; frames 30; click-until menu:page 0; wait session:running; roster; frames 10; "
    "key alt+q; wait menu:entered; frames 10; key alt+q";

TEST(CatalogueRun, TheCampaignsFirstMissionWonLeadsIntoTheSecondWithItsCarriedUnits) {
    TempDir data;
    writeShortGameDataSet(data.path());
    const ProgramRun run = playIn(data, programIn(data), kPlayTheCampaign, {"/KARTE=\"nosuch\"", "/NOINTRO"});
    EXPECT_EQ(run.exitCode, 0) << traceText(run);
    EXPECT_FALSE(hasLineStarting(run, "script:timeout")) << traceText(run);
    EXPECT_TRUE(inOrder(run, {"catalogue:choose-campaign 0", "briefing:level 0", "menu:start-game", "session:running",
                              "session:decided result 3 won", "session:end-film",
                              "session:statistics 2", "session:statistics-left", "session:carry-over ",
                              "menu:game-ended", "menu:enter 10", "briefing:level 1", "menu:start-game",
                              "session:carried ", "session:running", "script:roster", "menu:game-ended",
                              "menu:quit", "exit:0"}))
        << traceText(run);
    // What the first mission carried: player 1's armour out toward the
    // middle (tanks and walkers), every unit of it made again.
    const std::vector<std::string> carried = traceWith(run.trace, "session:carry-over ");
    ASSERT_EQ(carried.size(), 1u);
    std::istringstream in(carried[0].substr(std::string("session:carry-over ").size()));
    uint32_t count = 0;
    in >> count;
    std::map<std::string, uint32_t> kinds;
    for (std::string unit; in >> unit;) ++kinds[unit];
    EXPECT_GE(count, 3u);
    for (const auto& [unit, n] : kinds) EXPECT_TRUE(unit == "1:2" || unit == "1:3") << unit;
    EXPECT_EQ(traceWith(run.trace, "session:carried "),
              std::vector<std::string>{"session:carried " + std::to_string(count) + " of " + std::to_string(count)});
    // In the second mission player 1 has the level's own base and army (a
    // jeep, a tank, a walker, a craft, a boat, a scout, the builder and ten
    // buildings) and the carried units beside them.
    const std::vector<Roster> second = rosters(run);
    ASSERT_EQ(second.size(), 1u);
    std::map<std::string, uint32_t> own{{"1:1", 1},   {"1:2", 1},   {"1:3", 1},   {"1:4", 1},   {"1:5", 1},
                                        {"1:7", 1},   {"1:50", 1},  {"1:300", 1}, {"1:301", 1}, {"1:302", 1},
                                        {"1:303", 1}, {"1:304", 1}, {"1:305", 1}, {"1:310", 1}, {"1:321", 1},
                                        {"1:330", 1}, {"1:331", 1}};
    for (const auto& [unit, n] : kinds) own[unit] += n;
    std::map<std::string, uint32_t> player1;
    for (const auto& [unit, n] : second[0].units) {
        if (unit.rfind("1:", 0) == 0) player1[unit] = n;
    }
    EXPECT_EQ(player1, own);
}

}  // namespace
