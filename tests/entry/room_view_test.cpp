// The whole program on the game's data set: the menu room's 3D view fills
// the screen between its two bars, at the start station, behind the party
// set-up page and turned toward a hotspot, so every part of it shows
// something of the room; the tooltip of a hotspot pointed at shows on its
// plate around the pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/data_set.h"
#include "support/run_program.h"
#include "menus/room_interaction.h"
#include "support/temp_dir.h"

namespace {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
    size_t at(int32_t x, int32_t y) const {
        return (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    }
    bool lit(int32_t x, int32_t y) const { return rgb[at(x, y)] != 0 || rgb[at(x, y) + 1] != 0 || rgb[at(x, y) + 2] != 0; }
    bool is(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) const {
        return rgb[at(x, y)] == r && rgb[at(x, y) + 1] == g && rgb[at(x, y) + 2] == b;
    }
};

// A binary PPM picture as the script's frame shot writes it.
Picture readShot(const std::string& path) {
    const std::string bytes = readFile(path);
    std::istringstream in(bytes);
    std::string magic;
    int32_t maximum = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maximum;
    in.get();
    if (magic != "P6" || p.width <= 0 || p.height <= 0) return {};
    const size_t size = static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3;
    const size_t start = static_cast<size_t>(in.tellg());
    if (bytes.size() < start + size) return {};
    p.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                 bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    return p;
}

TEST(RoomView, TheRoomFillsTheWholeViewAtEveryStationShown) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* waitFor;
        const char* then = "";  // steps before the frames run
        bool still = false;     // nothing moves once the frames have run
    };
    const Case cases[] = {
        {"the start station", {"/NOINTRO"}, "menu:entered"},
        {"behind the party set-up", {"/KARTE=\"level00\"", "/NOINTRO"}, "menu:party-setup"},
        // Pointing at the wall screen turns the camera a little off the
        // room's axis; the frames after the turn draw over the depths the
        // turning frames left.
        {"turned toward a hotspot", {"/NOINTRO"}, "menu:entered",
         "frames 3; corner; frames 3; move 320 165; wait room:turned; ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        writeGameDataSet(data.path());
        TempDir shots;
        const std::string script = std::string("wait ") + c.waitFor + "; " + c.then +
                                   "frames 40; shot view; frames 30; shot again; key alt+q";
        const ProgramRun run = runProgram(
            VELMORA_SCRIPT_EXE, {.arguments = c.arguments,
                                 .environment = {{"VELMORA_SCRIPT", script}, {"VELMORA_SHOTS", shots.path()}},
                                 .workingDir = data.path()});
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        const Picture shot = readShot(shots.file("view.ppm"));
        ASSERT_EQ(shot.width, 640);
        ASSERT_EQ(shot.height, 480);
        // Squares of 32 pixels over the view, clear of the bars above and
        // below it: the hall's floor, walls and ceiling stand around every
        // station, so none of them may stay black.
        constexpr int32_t kSide = 32;
        std::vector<std::string> dark;
        for (int32_t top = 32; top + kSide <= 448; top += kSide) {
            for (int32_t left = 0; left + kSide <= shot.width; left += kSide) {
                bool any = false;
                for (int32_t y = top; y < top + kSide && !any; ++y) {
                    for (int32_t x = left; x < left + kSide && !any; ++x) any = shot.lit(x, y);
                }
                if (!any) dark.push_back(std::to_string(left) + "," + std::to_string(top));
            }
        }
        std::string list;
        for (const std::string& d : dark) list += " " + d;
        EXPECT_TRUE(dark.empty()) << dark.size() << " dark squares:" << list;
        // A still room comes out the same frame after frame, though its
        // depth buffer is not cleared between them.
        if (c.still) {
            const Picture again = readShot(shots.file("again.ppm"));
            size_t changed = 0;
            for (size_t i = 0; i < shot.rgb.size() && i < again.rgb.size(); ++i) {
                changed += shot.rgb[i] != again.rgb[i];
            }
            EXPECT_EQ(again.rgb.size(), shot.rgb.size());
            EXPECT_EQ(changed, 0u);
        }
    }
}

TEST(RoomView, ATooltipPlateShowsAroundThePointerOverAHotspotOnly) {
    struct Case {
        const char* what;
        int32_t x, y;  // the pointer, from the top-left corner
        bool plate;
    };
    const Case cases[] = {
        {"over the wall screen (the credits, tooltip 3)", 320, 165, true},
        {"over the floor", 320, 420, false},
    };
    // The plate's fill as the 16-bit screen holds it and the shot writes it.
    const auto channel = [](uint32_t value, uint32_t bits) {
        const uint32_t top = (1u << bits) - 1;
        return static_cast<uint8_t>((value >> (8 - bits)) * 255 / top);
    };
    const uint8_t r = channel((kRoomTooltipFill >> 16) & 0xff, 5);
    const uint8_t g = channel((kRoomTooltipFill >> 8) & 0xff, 6);
    const uint8_t b = channel(kRoomTooltipFill & 0xff, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        writeGameDataSet(data.path());
        TempDir shots;
        const std::string script = "wait menu:entered; frames 20; corner; frames 3; move " + std::to_string(c.x) + " " +
                                   std::to_string(c.y) + (c.plate ? "; wait room:tooltip 3" : "") +
                                   "; frames 30; shot tip; key alt+q";
        const ProgramRun run = runProgram(
            VELMORA_SCRIPT_EXE, {.arguments = {"/NOINTRO"},
                                 .environment = {{"VELMORA_SCRIPT", script}, {"VELMORA_SHOTS", shots.path()}},
                                 .workingDir = data.path()});
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        const Picture shot = readShot(shots.file("tip.ppm"));
        ASSERT_EQ(shot.width, 640);
        // The plate's fill around the pointer, and nowhere else.
        int32_t near = 0, far = 0;
        for (int32_t y = 0; y < shot.height; ++y) {
            for (int32_t x = 0; x < shot.width; ++x) {
                if (!shot.is(x, y, r, g, b)) continue;
                const bool around = x >= c.x - 80 && x < c.x + 80 && y >= c.y - 20 && y < c.y + 20;
                ++(around ? near : far);
            }
        }
        EXPECT_EQ(far, 0);
        if (c.plate) {
            EXPECT_GT(near, 200);
        } else {
            EXPECT_EQ(near, 0);
        }
    }
}

}  // namespace
