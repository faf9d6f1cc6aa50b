// Every level the game can be given, by every way a player can start it,
// reaches the running game and plays 600 ticks: the data set's levels and a
// level of our own writers that the data set does not hold, from the
// choice page, by the switch KARTE=, as a campaign's mission, from a saved
// game, as the second game of one run, and as a network host with a client;
// and the same levels from the choice page on settings files of 0, 16 and
// 200 bytes (zeros, and values no reader can use; every way above runs on
// the data set's 200 bytes of defaults). The runs go on
// in parallel, a few at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "menus/campaign_builder.h"
#include "platform/le_bytes.h"
#include "platform/settings.h"
#include "support/data_set.h"
#include "support/game_levels.h"
#include "support/level_generator.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "world/level_builder.h"
#include "world/level_file.h"

namespace {

constexpr uint32_t kTicks = 600;

// ---- The levels ---------------------------------------------------------------------------------

// A generated level beside the data set's (tests/support/level_generator.h):
// a seed of five parties whose models are rewritten as another writer's,
// without named points. Its files join the set's (its models in place of
// the set's), but for its own catalogue: catalogueWith adds its entry.
constexpr uint32_t kGeneratedSeed = 4;
const std::string kOtherLevel = level_gen::baseName(kGeneratedSeed);

void addGeneratedLevel(std::vector<DataFile>& data) {
    for (DataFile& f : level_gen::generateLevel(kGeneratedSeed).files) {
        if (f.name == "level\\level.dat") continue;
        const auto same = std::find_if(data.begin(), data.end(), [&](const DataFile& d) { return d.name == f.name; });
        if (same != data.end()) {
            same->bytes = std::move(f.bytes);
        } else {
            data.push_back(std::move(f));
        }
    }
}

// The catalogue of the data set with one more entry, for the level of that
// base name (its texts those of the entry it copies).
void catalogueWith(std::vector<DataFile>& data, const std::string& base, size_t copied) {
    for (DataFile& f : data) {
        if (f.name != "level\\level.dat" || f.bytes.size() < 256 * (copied + 1)) continue;
        std::vector<uint8_t> entry(f.bytes.begin() + static_cast<std::ptrdiff_t>(256 * copied),
                                   f.bytes.begin() + static_cast<std::ptrdiff_t>(256 * (copied + 1)));
        std::fill(entry.begin(), entry.begin() + 0x40, 0);
        const std::string name = base + ".";
        for (size_t i = 0; i < name.size(); ++i) entry[2 * i] = static_cast<uint8_t>(name[i]);
        f.bytes.insert(f.bytes.end(), entry.begin(), entry.end());
    }
}

// One more campaign for each level: a single mission on it. The campaign
// catalogue keeps the data set's campaigns first.
void campaignsFor(std::vector<DataFile>& data, const std::vector<std::string>& levelNames) {
    DataFile* catalogue = nullptr;
    for (DataFile& f : data) {
        if (f.name == "level\\campagne.dat") catalogue = &f;
    }
    if (catalogue == nullptr) return;
    std::vector<DataFile> added;
    for (size_t n = 0; n < levelNames.size(); ++n) {
        MissionSpec mission;
        mission.id = 1;
        mission.level = std::u16string(levelNames[n].begin(), levelNames[n].end());
        mission.wonFilm = {0, 0, 0, 0, 0, 0, 0, 0};
        mission.lostFilm = {1, 1, 1, 1, 1, 1, 1, 1};
        CampaignSpec campaign;
        campaign.first = 1;
        campaign.current = 1;
        campaign.missions = {mission};
        const std::string base = "wayin" + std::to_string(n);
        added.push_back({"level\\" + base + ".cgn", buildCampaign(campaign)});
        std::vector<uint8_t> entry(256, 0);
        for (size_t i = 0; i < base.size(); ++i) entry[2 * i] = static_cast<uint8_t>(base[i]);
        entry[0x40] = '1';
        entry[0x48] = 'M';
        catalogue->bytes.insert(catalogue->bytes.end(), entry.begin(), entry.end());
    }
    for (DataFile& f : added) data.push_back(std::move(f));
}

struct Level {
    std::string name;
    uint32_t row;          // on the choice page's level list
    uint32_t campaignRow;  // on its campaign list
};

struct Data {
    std::vector<DataFile> files;
    std::vector<Level> levels;
};

const Data& wayInData() {
    static const Data data = [] {
        Data d;
        d.files = gameDataFiles();
        const size_t listed = [&] {
            const DataFile* f = game_data::findDataFile(d.files, "level\\level.dat");
            return f == nullptr ? size_t{0} : f->bytes.size() / 256;
        }();
        const size_t campaigns = [&] {
            const DataFile* f = game_data::findDataFile(d.files, "level\\campagne.dat");
            return f == nullptr ? size_t{0} : f->bytes.size() / 256;
        }();
        addGeneratedLevel(d.files);
        catalogueWith(d.files, kOtherLevel, 1);
        const std::vector<std::string> names{"level00", "level01", kOtherLevel};
        campaignsFor(d.files, names);
        for (uint32_t i = 0; i < names.size(); ++i) {
            const uint32_t row = i < 2 ? i : static_cast<uint32_t>(listed);
            d.levels.push_back({names[i], row, static_cast<uint32_t>(campaigns) + i});
        }
        return d;
    }();
    return data;
}

// ---- The settings files -------------------------------------------------------------------------

std::vector<uint8_t> sixteenBytes() {
    std::vector<uint8_t> out(16, 0);
    storeLe32(out.data() + 4, 640);
    storeLe32(out.data() + 8, 480);
    storeLe32(out.data() + 12, 16);
    return out;
}

// Every word the program reads holding a value its readers cannot use (the
// language has none: any code falls back to a table's first language), the
// names without their end, the unused words all ones.
std::vector<uint8_t> beyondEveryRange() {
    std::vector<uint8_t> out(kSettingsBytes, 0xff);
    for (const SettingWord& word : kSettingWords) {
        if (word.highest != UINT32_MAX) storeLe32(out.data() + word.offset, word.highest + 1);
    }
    for (uint32_t at = kSettingPlayerName; at < kSettingHostedGameName + kSettingNameBytes; ++at) out[at] = 'A';
    return out;
}

struct Settings {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Settings> settingsFiles() {
    return {
        {"0 bytes", {}},
        {"16 bytes", sixteenBytes()},
        {"200 bytes of zeros", std::vector<uint8_t>(kSettingsBytes, 0)},
        {"200 bytes beyond every range", beyondEveryRange()},
    };
}

// ---- The ways in --------------------------------------------------------------------------------

// The middle of a row of the choice page's lists (on a 640 by 480 screen:
// rows of 10 pixels from y 120).
std::string rowY(uint32_t row) { return std::to_string(125 + 10 * row); }

// From the party set-up: the go-on button, then the briefing's.
constexpr const char* kFromPartySetUp =
    "wait menu:party-setup; frames 10; goto 505 416; frames 5; click-until menu:page 0; "
    "wait briefing:level; frames 30; click-until menu:page 0; ";
// The game's ticks (20 a second whatever the game speed), the end.
const std::string kPlay = "wait session:running; frames 10; ticks " + std::to_string(kTicks) + "; close";

// The page shown first waits for the input to be ready; shown again after a
// game, for some frames.
std::string fromChoicePage(uint32_t row, bool first = true) {
    return std::string("wait menu:page 10; ") + (first ? "wait input:ready" : "frames 40") + "; goto 300 " + rowY(row) +
           "; frames 5; click; frames 10; goto 505 416; frames 5; click-until menu:choose-level; " + kFromPartySetUp;
}

std::string asCampaign(uint32_t row) {
    return "wait menu:page 10; wait input:ready; goto 406 82; frames 5; click-until catalogue:list 2; frames 10; "
           "goto 300 " + rowY(row) + "; frames 5; click; frames 10; goto 505 416; frames 5; "
           "click-until catalogue:choose-campaign; wait briefing:level; frames 30; click-until menu:page 0; ";
}

// A game of the small level given up through the game menu; back on the
// choice page.
constexpr const char* kFirstGame =
    "wait menu:page 10; wait input:ready; goto 300 125; frames 5; click; frames 10; goto 505 416; frames 5; "
    "click-until menu:choose-level; wait menu:party-setup; frames 10; goto 505 416; frames 5; "
    "click-until menu:page 0; wait briefing:level; frames 30; click-until menu:page 0; wait session:running; "
    "frames 20; key escape; wait panel:menu open; frames 5; goto menu-leave; frames 3; click-until panel:leave page; "
    "frames 5; goto leave-give-up; frames 3; click-until command:cmdLeaveGame; wait session:end-film; frames 10; click; "
    "wait session:statistics; frames 10; key alt+q; wait menu:game-ended; ";

// The game started by KARTE=, played past tick 100 and saved on the game
// menu's save page.
constexpr const char* kSave =
    "wait session:running; tick 100; key escape; wait panel:menu open; frames 5; goto menu-save; frames 3; "
    "click-until panel:save page; frames 5; goto save-write; frames 3; click-until panel:saved; close";
// The saves list's only row chosen.
constexpr const char* kChooseSave =
    "wait menu:page 10; wait input:ready; goto 226 82; frames 5; click-until catalogue:list 0; frames 10; "
    "goto 505 416; frames 5; click-until catalogue:choose-save; ";

// ---- Running the cases --------------------------------------------------------------------------

struct Outcome {
    std::string name;
    bool skipped = false;
    std::string failure;  // empty: it played
};

std::string traceText(const ProgramRun& run) {
    std::string text;
    for (const std::string& line : run.trace) {
        if (line.rfind("file:", 0) != 0 && line.rfind("briefing:film-rewound", 0) != 0) text += line + "\n";
    }
    return text + run.stderrText;
}

// The program's folder holds its saves: each case runs a link to the built
// program placed in its own data folder.
std::string programIn(const TempDir& data) {
    const std::filesystem::path program = std::filesystem::path(data.path()) / "velmora";
    if (std::filesystem::exists(program)) return program.string();
    std::error_code failed;
    std::filesystem::create_hard_link(VELMORA_SCRIPT_EXE, program, failed);
    if (failed) std::filesystem::copy_file(VELMORA_SCRIPT_EXE, program);
    return program.string();
}

void writeSettings(const TempDir& data, const std::vector<uint8_t>* settings) {
    if (settings == nullptr) return;
    std::ofstream(data.file("velmora.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(settings->data()), static_cast<std::streamsize>(settings->size()));
}

ProgramRun play(const TempDir& data, const std::string& script, std::vector<std::string> arguments) {
    arguments.push_back("/NOINTRO");
    return runProgram(programIn(data), {.arguments = std::move(arguments),
                                        .environment = {{"VELMORA_SCRIPT", script}, {"VELMORA_RUNTIME_DIR", data.path()}},
                                        .workingDir = data.path()});
}

// What is wrong with a run that should have played the level: empty when it
// reached the running game, played the ticks and ended in order.
std::string playedFault(const ProgramRun& run, const std::string& chosen = {}) {
    if (hasLineStarting(run, "script:timeout")) return "a wait timed out\n" + traceText(run);
    if (!chosen.empty() && std::find(run.trace.begin(), run.trace.end(), chosen) == run.trace.end()) {
        return "no line " + chosen + "\n" + traceText(run);
    }
    if (!inOrder(run, {"session:running", "script:ticks " + std::to_string(kTicks), "exit:0"})) {
        return "did not run and play its ticks\n" + traceText(run);
    }
    if (run.exitCode != 0) return "exit " + std::to_string(run.exitCode) + "\n" + traceText(run);
    return {};
}

struct Case {
    std::string name;
    std::function<Outcome()> run;
};

// chosen: a line the run must trace, that names the level it chose.
Case oneRun(std::string name, std::string script, std::vector<std::string> arguments, std::string chosen,
            std::vector<uint8_t> settings = dataSetSettings()) {
    return {name, [=] {
        TempDir data;
        game_data::writeDataFiles(data.path(), wayInData().files);
        writeSettings(data, &settings);
        return Outcome{name, false, playedFault(play(data, script, arguments), chosen)};
    }};
}

Case fromSave(const Level& level) {
    const std::string name = level.name + " from a saved game";
    return {name, [level, name] {
        TempDir data;
        game_data::writeDataFiles(data.path(), wayInData().files);
        const std::vector<uint8_t> settings = dataSetSettings();
        writeSettings(data, &settings);
        const ProgramRun saving = play(data, std::string(kFromPartySetUp) + kSave, {"/KARTE=\"" + level.name + "\""});
        if (!inOrder(saving, {"session:running", "panel:saved ", "exit:0"})) {
            return Outcome{name, false, "the game was not saved\n" + traceText(saving)};
        }
        const ProgramRun loading = play(data, std::string(kChooseSave) + kPlay, {"/KARTE=\"nosuch\""});
        std::string fault = playedFault(loading);
        if (fault.empty() && !inOrder(loading, {"menu:load-game", "session:running"})) fault = "no saved game loaded";
        return Outcome{name, false, fault};
    }};
}

Case overTheNetwork(const Level& level) {
    const std::string name = level.name + " as a network host with a client";
    return {name, [level, name] {
        TempDir data;
        game_data::writeDataFiles(data.path(), wayInData().files);
        const std::vector<uint8_t> settings = dataSetSettings();
        writeSettings(data, &settings);
        TempDir scratch;
        const std::string log = scratch.file("out.txt");
        const std::string command = std::string(VELMORA_TESTS_DIR) + "/ways_in/host_and_client.sh '" + VELMORA_SCRIPT_EXE +
                                    "' '" + data.path() + "' " + level.name + " " + std::to_string(kTicks) + " >'" + log +
                                    "' 2>&1";
        // A machine so loaded that the host's watchdog removes its client
        // before the start: played again once.
        int code = -1;
        for (int attempt = 0; attempt < 2 && code != 0 && code != 77; ++attempt) {
            const int status = std::system(command.c_str());
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (code == 77) return Outcome{name, true, {}};
        return Outcome{name, false, code == 0 ? std::string() : "exit " + std::to_string(code) + "\n" + readFile(log)};
    }};
}

std::mutex printing;

std::vector<Outcome> runAll(const std::vector<Case>& cases, unsigned parallel) {
    std::vector<Outcome> outcomes(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < cases.size(); i = next++) {
                const auto from = std::chrono::steady_clock::now();
                outcomes[i] = cases[i].run();
                const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - from);
                std::lock_guard lock(printing);
                std::cout << (outcomes[i].failure.empty() ? "played: " : "FAILED: ") << outcomes[i].name << " ("
                          << took.count() << " s)" << std::endl;
            }
        });
    }
    for (std::thread& t : workers) t.join();
    return outcomes;
}

TEST(levels, EveryWayIn) {
    const Data& data = wayInData();
    ASSERT_EQ(data.levels.size(), 3u);
    ASSERT_NE(game_data::findDataFile(data.files, "level\\" + kOtherLevel + ".lev"), nullptr);
    std::vector<Case> cases;
    for (const Level& level : data.levels) {
        const std::string karte = "/KARTE=\"" + level.name + "\"";
        cases.push_back(overTheNetwork(level));
        cases.push_back(fromSave(level));
        const std::string listed = "menu:choose-level " + std::to_string(level.row);
        cases.push_back(oneRun(level.name + " as the second game of a run",
                               std::string(kFirstGame) + fromChoicePage(level.row, false) + kPlay, {"/KARTE=\"nosuch\""},
                               listed));
        cases.push_back(oneRun(level.name + " from the choice page", fromChoicePage(level.row) + kPlay,
                               {"/KARTE=\"nosuch\""}, listed));
        cases.push_back(oneRun(level.name + " by KARTE=", std::string(kFromPartySetUp) + kPlay, {karte}, {}));
        cases.push_back(oneRun(level.name + " as a campaign's mission", asCampaign(level.campaignRow) + kPlay,
                               {"/KARTE=\"nosuch\""}, "catalogue:choose-campaign " + std::to_string(level.campaignRow)));
        for (const Settings& s : settingsFiles()) {
            cases.push_back(oneRun(level.name + " from the choice page on a settings file of " + s.name,
                                   fromChoicePage(level.row) + kPlay, {"/KARTE=\"nosuch\""}, listed, s.bytes));
        }
    }
    // VELMORA_WAYS_ONLY=text runs only the cases whose name holds the text.
    if (const char* only = std::getenv("VELMORA_WAYS_ONLY"); only != nullptr) {
        std::erase_if(cases, [&](const Case& c) { return c.name.find(only) == std::string::npos; });
    }
    const unsigned parallel = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
    const std::vector<Outcome> outcomes = runAll(cases, parallel);
    size_t skipped = 0;
    for (const Outcome& o : outcomes) {
        EXPECT_TRUE(o.failure.empty()) << o.name << ": " << o.failure;
        if (o.skipped) {
            ++skipped;
            std::cout << "skipped (no network namespaces here): " << o.name << "\n";
        }
    }
    if (skipped == outcomes.size()) GTEST_SKIP();
}

}  // namespace
