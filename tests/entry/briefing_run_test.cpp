// The whole program on the game's data set: the briefing page shows the
// chosen level's film beside its mission text, and the menu's tick plays
// the film on, from its first frame again after its last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/data_set.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

struct Rgb {
    int r, g, b;
};

// The pixel at (x, y) of a binary PPM picture as the script's frame shot
// writes it; black when the picture is not there or too small.
Rgb pixelOf(const std::string& bytes, int32_t x, int32_t y) {
    std::istringstream in(bytes);
    std::string magic;
    int32_t width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (magic != "P6" || x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0};
    const size_t at = static_cast<size_t>(in.tellg()) + (static_cast<size_t>(y) * width + x) * 3;
    if (at + 3 > bytes.size()) return {0, 0, 0};
    return {static_cast<uint8_t>(bytes[at]), static_cast<uint8_t>(bytes[at + 1]), static_cast<uint8_t>(bytes[at + 2])};
}

// The data set's level films are green squares with a white one moving
// across them; the bottom row of the film's place on a 640 by 480 screen
// (430..590 across, 80..200 down) shows only the green.
bool filmShown(const std::string& shot) {
    for (int32_t x = 440; x < 590; x += 30) {
        const Rgb p = pixelOf(shot, x, 195);
        if (!(p.g > 60 && p.g > p.r + 20 && p.g > p.b + 20)) return false;
    }
    return true;
}

TEST(BriefingRun, TheLevelsFilmPlaysOnTheBriefingPageAndStartsAgainAtItsEnd) {
    struct Case {
        const char* what;
        bool film;
    };
    const Case cases[] = {{"with the level's film", true}, {"without it", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        writeGameDataSet(data.path());
        if (!c.film) std::filesystem::remove(data.file("flm/lev0000.flm"));
        TempDir shots;
        // The party set-up's "go on" button leads to the briefing.
        std::string script =
            "wait menu:party-setup; wait input:ready; corner; frames 5; move 505 416; frames 5; click; "
            "wait menu:page 12; wait input:ready; frames 10; shot briefing; ";
        script += c.film ? "wait briefing:film-rewound; wait briefing:film-rewound; " : "frames 60; ";
        script += "key alt+q; frames 10; key alt+q";
        const ProgramRun run = runProgram(
            VELMORA_SCRIPT_EXE, {.arguments = {"/KARTE=\"level00\"", "/NOINTRO"},
                                 .environment = {{"VELMORA_SCRIPT", script}, {"VELMORA_SHOTS", shots.path()}},
                                 .workingDir = data.path()});
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        const auto count = [&](const std::string& line) { return std::count(run.trace.begin(), run.trace.end(), line); };
        EXPECT_EQ(count("briefing:film 0"), c.film ? 1 : 0);
        EXPECT_EQ(count("briefing:film-rewound") >= 2, c.film);
        EXPECT_EQ(count("script:timeout briefing:film-rewound"), 0);
        EXPECT_EQ(filmShown(readFile(shots.file("briefing.ppm"))), c.film);
    }
}

}  // namespace
