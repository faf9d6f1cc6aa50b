// Random valid levels from fixed seeds: across the seeds every size class,
// party count, object class, ground letter, kit, condition and outcome kind
// comes round; every level's files pass their readers; and (run as the
// CTest levels.GeneratedLevelsPlay) every level is started alone from the
// menu, played by the computer on every side, saved, loaded and left with
// the memory manager's blocks in use as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine3d/map_file.h"
#include "engine3d/model_file.h"
#include "platform/memory.h"
#include "support/level_generator.h"
#include "support/temp_dir.h"
#include "world/level_file.h"

extern char** environ;

namespace {

constexpr uint32_t kSeeds = 200;

uint32_t envNumber(const char* name, uint32_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

TEST(GeneratedLevels, EveryKindComesRoundInTheSeedsAndEveryFilePassesItsReader) {
    memInit();
    std::map<std::string, uint32_t> seen;
    auto note = [&](const std::string& what) { ++seen[what]; };
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const level_gen::GeneratedLevel level = level_gen::generateLevel(seed);
        const level_gen::LevelTraits& t = level.traits;
        if (t.width == 1 && t.height == 1) note("smallest map");
        if (t.width == 320 && t.height == 320) note("largest map");
        if (t.width != t.height) note("oblong map");
        note("parties " + std::to_string(t.parties));
        for (uint32_t c : t.objectClasses) note("class " + std::to_string(c));
        for (char letter : t.groundLetters) note(std::string("letter ") + letter);
        for (const std::string& kit : t.kits) note("kit " + kit);
        for (uint32_t type : t.conditionTypes) note("condition " + std::to_string(type));
        for (const std::string& kind : t.outcomeKinds) note("outcome " + kind);
        for (uint32_t kind : t.techKinds) note("technology kind " + std::to_string(kind));
        if (t.samples > 0) note("samples");
        if (t.samples == 0) note("no samples");
        if (t.technologies > 1) note("technologies");
        if (t.modelsWithPoints > 0) note("models with named points");
        if (t.foreignModels && t.modelsWithoutPoints > 0) note("models without named points");

        // Every file is read by its reader; the same seed gives the same files.
        for (const DataFile& file : level.files) {
            std::vector<uint8_t> bytes = file.bytes;
            const auto size = static_cast<uint32_t>(bytes.size());
            if (file.name.ends_with(".lev")) {
                EXPECT_TRUE(levelFileCheck(bytes).has_value()) << file.name;
            } else if (file.name.ends_with(".fld")) {
                EXPECT_TRUE(mapRecordCheck(bytes.data(), size).has_value()) << file.name;
            } else if (file.name.ends_with(".spr")) {
                const Result<ModelFile*> model = modelRegister(bytes.data(), size);
                EXPECT_TRUE(model.has_value()) << file.name;
                modelForgetAll();
            }
        }
        const level_gen::GeneratedLevel again = level_gen::generateLevel(seed);
        ASSERT_EQ(again.files.size(), level.files.size());
        for (size_t i = 0; i < level.files.size(); ++i) EXPECT_TRUE(again.files[i].bytes == level.files[i].bytes);
    }
    std::vector<std::string> wanted{"smallest map", "largest map", "oblong map", "samples", "no samples",
                                    "technologies", "models with named points", "models without named points"};
    for (uint32_t p = 1; p <= 7; ++p) wanted.push_back("parties " + std::to_string(p));
    for (uint32_t c = 0; c <= 23; ++c) wanted.push_back("class " + std::to_string(c));
    for (char letter = 'a'; letter <= 'z'; ++letter) wanted.push_back(std::string("letter ") + letter);
    for (const char* kit : {"lone vehicle", "builder", "army", "base", "whole base"}) wanted.push_back(std::string("kit ") + kit);
    for (uint32_t type = 1; type <= 13; ++type) wanted.push_back("condition " + std::to_string(type));
    for (const char* kind : {"ends won", "ends lost", "out won", "out lost"}) wanted.push_back(std::string("outcome ") + kind);
    for (uint32_t kind = 0; kind < 4; ++kind) wanted.push_back("technology kind " + std::to_string(kind));
    for (const std::string& what : wanted) EXPECT_GE(seen[what], 1u) << what;
}

// ---- The play of each level --------------------------------------------------------------

// On a 640 x 480 screen: the choice page's go-on button chooses the
// catalogue's first (only) level; the party set-up and the briefing go on
// by the same place. In the game the computer plays every side for 600
// ticks, the game menu saves, the side gives up, the end film and the
// statistics are left; the saves list chooses the save, which plays on a
// while and is left the same way. The memory in use is noted on the choice
// page before and after.
// Left through the game menu's leave page (the mission ended), the menu
// offers the level's briefing again: the memory in use there is noted.
const std::string kLeave =
    "key escape; wait panel:menu open; frames 5; goto menu-leave; frames 3; click-until panel:leave page; frames 5; "
    "goto leave-end-mission; frames 3; click-until menu:game-ended; wait briefing:level; frames 30; memory; ";
// The first run: the level chosen and set up; its briefing (memory in use
// noted) starts it; 600 ticks; saved; left.
const std::string kPlay =
    "wait menu:page 10; wait input:ready; corner; frames 5; move 505 416; frames 5; "
    "click-until menu:choose-level; wait menu:party-setup; frames 10; goto 505 416; frames 5; "
    "click-until menu:page 0; wait briefing:level; frames 30; memory; click-until menu:page 0; "
    "wait session:running; autoplay; ticks 600; "
    "key escape; wait panel:menu open; frames 5; goto menu-save; frames 3; click-until panel:save page; frames 5; "
    "goto save-write; frames 3; click-until panel:saved; frames 5; " +
    kLeave + "key alt+q; frames 20; key alt+q";
// The second run: the saves list chooses the save, which plays on and is
// left the same way.
const std::string kLoad =
    "wait menu:page 10; wait input:ready; frames 40; goto 226 82; frames 5; click-until catalogue:list 0; frames 10; "
    "goto 505 416; frames 5; click-until catalogue:choose-save; wait session:running; autoplay; ticks 60; " +
    kLeave + "key alt+q; frames 20; key alt+q";

struct Running {
    uint32_t seed;
    bool loading;
    pid_t pid;
    std::unique_ptr<TempDir> folder;
    std::vector<std::string> memory;
};

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The memory in use on the level's briefing page, before the game and after
// it: the first run's two, then the second run's.
std::string checkRun(uint32_t seed, bool loading, int status, const TempDir& folder, std::vector<std::string>& memory) {
    const std::vector<std::string> trace = readLines(folder.file("trace.txt"));
    std::string tail;
    std::vector<std::string> shown;
    for (const std::string& line : trace) {
        if (line.rfind("file:", 0) != 0 && line.rfind("briefing:film-rewound", 0) != 0 && line.rfind("start:", 0) != 0 &&
            line.rfind("stop:", 0) != 0) {
            shown.push_back(line);
        }
    }
    for (size_t i = shown.size() > 40 ? shown.size() - 40 : 0; i < shown.size(); ++i) tail += shown[i] + "\n";
    std::ifstream err(folder.file("stderr.txt"));
    const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    const std::string why = "seed " + std::to_string(seed) + " (level " + level_gen::baseName(seed) + "): ";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return why + "ended with status " + std::to_string(status) + "\n" + tail + errors;
    }
    bool timeout = false;
    for (const std::string& line : trace) {
        if (line.rfind("script:memory ", 0) == 0) memory.push_back(line.substr(14));
        if (line.rfind("script:timeout", 0) == 0) timeout = true;
    }
    if (timeout) return why + "a step was not met\n" + tail + errors;
    const std::vector<std::string> order =
        loading ? std::vector<std::string>{"menu:load-game", "session:running", "script:ticks 60", "menu:game-ended",
                                           "script:memory", "exit:0"}
                : std::vector<std::string>{"menu:start-game", "session:running", "script:ticks 600", "panel:saved",
                                           "menu:game-ended", "script:memory", "exit:0"};
    auto at = trace.begin();
    for (const std::string& line : order) {
        at = std::find_if(at, trace.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; });
        if (at == trace.end()) return why + "missing: " + line + "\n" + tail + errors;
        ++at;
    }
    if (memory.size() != (loading ? 3u : 2u) || memory[0] != memory[1] || memory[0] != memory.back()) {
        std::string totals;
        for (const std::string& m : memory) totals += " " + m;
        return why + "memory in use on the briefing page before the game, after it and after the loaded game:" + totals;
    }
    return {};
}

pid_t start(uint32_t seed, TempDir& folder, bool loading) {
    if (!loading) level_gen::writeGeneratedLevel(folder.path(), seed);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("VELMORA_SCRIPT=", 0) != 0 && entry.rfind("VELMORA_TRACE=", 0) != 0 &&
            entry.rfind("VELMORA_RUNTIME_DIR=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("VELMORA_SCRIPT=" + (loading ? kLoad : kPlay));
    env.push_back("VELMORA_TRACE=" + folder.file("trace.txt"));
    // One copy of the program runs per runtime folder: each its own.
    env.push_back("VELMORA_RUNTIME_DIR=" + folder.path());
    env.push_back("VELMORA_HEADLESS=1");
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("VELMORA_SCRIPT_CLOCK=" + std::to_string(envNumber("VELMORA_GENERATED_CLOCK", 8)));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The program keeps its saves beside its file: each run starts a link
    // to it in its own folder.
    std::string program = folder.file("velmora");
    if (!loading) {
        std::error_code failed;
        std::filesystem::create_hard_link(VELMORA_SCRIPT_EXE, program, failed);
        if (failed) std::filesystem::copy_file(VELMORA_SCRIPT_EXE, program);
    }
    std::string noIntro = "/NOINTRO", map = "/KARTE=\"nosuch\"";
    char* argv[] = {program.data(), map.data(), noIntro.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, folder.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Run by the CTest levels.GeneratedLevelsPlay (VELMORA_GENERATED_LEVELS
// levels from seed VELMORA_GENERATED_FIRST, VELMORA_GENERATED_JOBS at a
// time); skipped in the suite's own run of every case.
TEST(GeneratedLevelsPlay, EachLevelStartsPlaysIsSavedLoadedAndLeavesTheFreeTotalAsBefore) {
    const uint32_t count = envNumber("VELMORA_GENERATED_LEVELS", 0);
    if (count == 0) GTEST_SKIP() << "run by levels.GeneratedLevelsPlay";
    const uint32_t first = envNumber("VELMORA_GENERATED_FIRST", 0);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const uint32_t jobs = std::max(1u, envNumber("VELMORA_GENERATED_JOBS", static_cast<uint32_t>(std::clamp(cores - 1, 1L, 14L))));
    std::vector<Running> running;
    std::vector<std::string> failures;
    uint32_t next = first, done = 0;
    while (done < count) {
        while (running.size() < jobs && next < first + count) {
            auto folder = std::make_unique<TempDir>();
            const pid_t pid = start(next, *folder, false);
            if (pid < 0) {
                failures.push_back("seed " + std::to_string(next) + ": the program did not start");
                ++done;
            } else {
                running.push_back({next, false, pid, std::move(folder), {}});
            }
            ++next;
        }
        if (running.empty()) break;
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        const auto it = std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.pid == ended; });
        if (it == running.end()) continue;
        const std::string failure = checkRun(it->seed, it->loading, status, *it->folder, it->memory);
        if (!failure.empty()) {
            failures.push_back(failure);
            // VELMORA_GENERATED_KEEP=<folder> keeps a failed level's folder there.
            if (const char* keep = std::getenv("VELMORA_GENERATED_KEEP"); keep != nullptr && keep[0] != '\0') {
                const std::filesystem::path to = std::filesystem::path(keep) / level_gen::baseName(it->seed);
                std::error_code ignored;
                std::filesystem::remove_all(to, ignored);
                std::filesystem::copy(it->folder->path(), to, std::filesystem::copy_options::recursive, ignored);
            }
        }
        if (failure.empty() && !it->loading) {
            // The same folder again: the save is loaded in a run of its own.
            std::filesystem::remove(it->folder->file("trace.txt"));
            it->loading = true;
            it->pid = start(it->seed, *it->folder, true);
            if (it->pid > 0) continue;
            failures.push_back("seed " + std::to_string(it->seed) + ": the program did not start again");
        }
        running.erase(it);
        ++done;
    }
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count << " levels failed";
}

}  // namespace
