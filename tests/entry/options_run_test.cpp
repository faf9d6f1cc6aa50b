// The whole program on the game's data set, run twice: a display mode
// chosen on the video page is in "velmora.dat" once the first run has
// ended and is the mode the second run sets after its intro. On a 640 by
// 480 screen a page change leaves nothing of the page before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/data_set.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

uint32_t wordAt(const std::string& bytes, size_t offset) {
    if (bytes.size() < offset + 4) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    return v;
}

// A binary PPM picture as the script's frame shot writes it (empty when it
// is not there or damaged).
struct Shot {
    int32_t width = 0;
    int32_t height = 0;
    std::string rgb;
    std::string pixel(int32_t x, int32_t y) const {
        return rgb.substr((static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3, 3);
    }
};

Shot readShot(const std::string& path) {
    const std::string bytes = readFile(path);
    std::istringstream in(bytes);
    std::string magic;
    int32_t maximum = 0;
    Shot s;
    in >> magic >> s.width >> s.height >> maximum;
    in.get();
    if (magic != "P6" || s.width <= 0 || s.height <= 0 || !in) return {};
    const size_t start = static_cast<size_t>(in.tellg());
    const size_t size = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 3;
    if (bytes.size() < start + size) return {};
    s.rgb = bytes.substr(start, size);
    return s;
}

ProgramRun run(const TempDir& data, const std::string& script) {
    return runProgram(VELMORA_SCRIPT_EXE,
                      {.arguments = {"/NOINTRO"}, .environment = {{"VELMORA_SCRIPT", script}}, .workingDir = data.path()});
}

TEST(OptionsRun, AModeAppliedOnTheVideoPageIsStoredAndSetAtTheNextStart) {
    TempDir data;
    writeGameDataSet(data.path());
    // The settings file exists (only then are the settings written back):
    // driver 0, 640 by 480 at 16 bits.
    std::ofstream(data.file("velmora.dat"), std::ios::binary)
        .write("\x00\x00\x00\x00\x80\x02\x00\x00\xe0\x01\x00\x00\x10\x00\x00\x00", 16);

    // The console of the start station opens the options; on a 640 by 480
    // screen the video page's button, its second resolution (800 by 600)
    // and its apply button lie at these places (a box takes a click on its
    // square only).
    const std::string first =
        "wait menu:entered; frames 20; corner; frames 3; move 590 380; frames 20; click; wait menu:page 5; "
        "wait input:ready; corner; frames 5; move 120 90; frames 10; click; wait menu:page 6; "
        "frames 40; corner; frames 5; move 44 238; frames 10; click; frames 20; "
        "corner; frames 5; move 505 416; frames 10; click; wait options:video-mode; frames 20; key alt+q";
    const ProgramRun one = run(data, first);
    EXPECT_EQ(one.exitCode, 0) << one.stderrText;
    EXPECT_NE(std::find(one.trace.begin(), one.trace.end(), "options:video-mode 800x600"), one.trace.end());

    const std::string stored = readFile(data.file("velmora.dat"));
    EXPECT_EQ(wordAt(stored, 0x00), 0u);
    EXPECT_EQ(wordAt(stored, 0x04), 800u);
    EXPECT_EQ(wordAt(stored, 0x08), 600u);
    EXPECT_EQ(wordAt(stored, 0x0c), 16u);

    const ProgramRun two = run(data, "wait menu:entered; frames 10; key alt+q");
    EXPECT_EQ(two.exitCode, 0) << two.stderrText;
    const std::vector<std::string> modes = traceWith(two.trace, "shell:mode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0], "shell:mode 800x600x16");
}

// A stored mode the machine does not list (1000 by 700) is not set: the
// menu runs in the first mode.
TEST(OptionsRun, AStoredModeTheMachineDoesNotListLeavesTheFirstMode) {
    TempDir data;
    writeGameDataSet(data.path());
    std::ofstream(data.file("velmora.dat"), std::ios::binary)
        .write("\x00\x00\x00\x00\xe8\x03\x00\x00\xbc\x02\x00\x00\x10\x00\x00\x00", 16);
    const ProgramRun one = run(data, "wait menu:entered; frames 10; key alt+q");
    EXPECT_EQ(one.exitCode, 0) << one.stderrText;
    EXPECT_EQ(traceWith(one.trace, "shell:mode"), std::vector<std::string>{"shell:mode-unlisted 1000x700x16"});
    EXPECT_TRUE(hasLineStarting(one, "menu:entered"));
}

TEST(OptionsRun, APageChangeOnA640By480ScreenLeavesNothingOfThePageBefore) {
    TempDir data;
    writeGameDataSet(data.path());
    TempDir shots;
    // The options page, then the video page from its button; a shot of each.
    const std::string script =
        "wait menu:entered; frames 20; corner; frames 3; move 590 380; frames 20; click; wait menu:page 5; "
        "wait input:ready; frames 40; shot options; corner; frames 5; move 120 90; frames 10; click; wait menu:page 6; "
        "frames 40; shot video; key alt+q";
    const ProgramRun one = runProgram(VELMORA_SCRIPT_EXE, {.arguments = {"/NOINTRO"},
                                                           .environment = {{"VELMORA_SCRIPT", script},
                                                                           {"VELMORA_SHOTS", shots.path()}},
                                                           .workingDir = data.path()});
    EXPECT_EQ(one.exitCode, 0) << one.stderrText;
    const Shot options = readShot(shots.file("options.ppm"));
    const Shot video = readShot(shots.file("video.ppm"));
    ASSERT_EQ(options.width, 640);
    ASSERT_EQ(options.height, 480);
    ASSERT_EQ(video.width, 640);
    ASSERT_EQ(video.height, 480);

    // The options page's statistics line stands at 40..600 across and
    // 340..380 down; the band 40 pixels above it is bare on both pages. The
    // background's tiles are 8 pixels high, so without a widget a pixel
    // looks like the one 40 pixels above it.
    const auto differing = [](const Shot& shot) {
        int32_t count = 0;
        for (int32_t y = 340; y < 380; ++y) {
            for (int32_t x = 40; x < 600; ++x) count += shot.pixel(x, y) != shot.pixel(x, y - 40) ? 1 : 0;
        }
        return count;
    };
    EXPECT_GT(differing(options), 0) << "the statistics line is not where the probes look";
    EXPECT_EQ(differing(video), 0) << "the options page still shows under the video page";
}

}  // namespace
