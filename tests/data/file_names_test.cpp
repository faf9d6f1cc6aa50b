// The names the program asks the file services for while it runs, each
// found in the data set (loose or in its archive), apart from the probes
// the program is allowed to miss, which are listed here by name. Every run
// of the program that a later part of the game adds belongs in the table of
// runs below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/data_set.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Probes the program makes knowing they may fail: optional archives (the
// patch archives and add-on level packs 99 down to 00, the data archives),
// the network key file, the intro films after the last, the lettered
// terrain sets a map does not require, the menu sounds after the first gap,
// the next free screenshot name and the briefing's film.
const std::vector<std::regex>& allowedMisses() {
    static const std::vector<std::regex> patterns = {
        std::regex(R"(patch\d\d\.pck)"),
        std::regex(R"(level\d\d\.pck)"),
        std::regex(R"((daten|modelle|graphik|sound|filme|level)\.pck)"),
        std::regex(R"(netkey\.dat)"),
        std::regex(R"(flm\\intro\d+\.flm)"),
        std::regex(R"(gfx\\texturen\\level\d\d[d-z]\.gfx)"),  // the maps require a to c
        std::regex(R"(sound\\menue\d\d\.sam)"),
        std::regex(R"(screen\d\d\.pcx)"),
        std::regex(R"(flm\\lev\d{4}\.flm)"),
        std::regex(R"(level\\(level|campagne)\d\d\.dat)"),
        std::regex(R"(save\\.*)"),
    };
    return patterns;
}

// The names of a run's trace: "file:" lines, without the program's folder
// (the first place the loaders look), lower case.
std::set<std::string> askedNames(const ProgramRun& run) {
    std::string folder = std::filesystem::path(VELMORA_EXE).parent_path().string();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    folder = lower("c:" + folder + "\\");
    std::set<std::string> names;
    for (const std::string& line : traceWith(run.trace, "file:")) {
        std::string name = lower(line.substr(5));
        if (name.starts_with(folder)) name = name.substr(folder.size());
        names.insert(name);
    }
    return names;
}

struct ProgramCase {
    const char* what;
    std::vector<std::string> arguments;
};

TEST(FileNames, EveryNameTheProgramAsksForIsInTheSetOrAnAllowedProbe) {
    TempDir data;
    const std::string command = std::string(VELMORA_MAKE_DATA_SET) + " " + data.path();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::set<std::string> set = {"engine.pck", "velmora.dat"};
    for (const DataFile& file : gameDataFiles()) set.insert(lower(file.name));
    // What runs today: the program's start and stop.
    const ProgramCase runs[] = {
        {"start and stop", {}},
    };
    for (const ProgramCase& r : runs) {
        SCOPED_TRACE(r.what);
        const ProgramRun run = runProgram(
            VELMORA_EXE, {.arguments = r.arguments, .environment = {{"VELMORA_TRACE_FILES", "1"}}, .workingDir = data.path()});
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        const std::set<std::string> asked = askedNames(run);
        EXPECT_FALSE(asked.empty());
        for (const std::string& name : asked) {
            if (set.contains(name)) continue;
            const bool allowed = std::any_of(allowedMisses().begin(), allowedMisses().end(),
                                             [&](const std::regex& p) { return std::regex_match(name, p); });
            EXPECT_TRUE(allowed) << "the program asks for " << name << ", which the data set lacks";
        }
    }
}

// Each file of the set has a name of its own (as the game compares names,
// case ignored), so no writer's file hides another's.
TEST(FileNames, EveryFileOfTheSetHasANameOfItsOwn) {
    std::set<std::string> names;
    for (const DataFile& file : gameDataFiles()) {
        EXPECT_TRUE(names.insert(lower(file.name)).second) << file.name << " is made twice";
        EXPECT_FALSE(file.bytes.empty()) << file.name;
    }
}

// The allowed probes are only those: a name the set must hold is not
// taken for one.
TEST(FileNames, TheAllowedProbesDoNotCoverRequiredFiles) {
    for (const char* required : {"engine\\zentrale.rom", "engine\\ki.dat", "texte\\menue.str", "level\\level.dat",
                                 "gfx\\texturen\\level00a.gfx", "gfx\\texturen\\level01c.gfx", "sound\\button0.sam", "flm\\ende0000.flm"}) {
        const bool allowed = std::any_of(allowedMisses().begin(), allowedMisses().end(),
                                         [&](const std::regex& p) { return std::regex_match(std::string(required), p); });
        EXPECT_FALSE(allowed) << required;
    }
}

}  // namespace
