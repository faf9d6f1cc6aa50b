// The whole program on the game's data set, played by a script of keys and
// mouse moves: the shell's intro and display mode, the menu room, the
// switch KARTE= and the pages that lead from the party set-up to a game.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/data_set.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// The "go on" buttons of the choice, party set-up and briefing pages lie at
// the same place of a 640 by 480 screen; the pointer moves there from the
// top-left corner.
constexpr const char* kToGoOnButton = "corner; frames 5; move 505 416; frames 5";

ProgramRun play(const std::string& script, std::vector<std::string> arguments, const std::string& folder = "") {
    TempDir data;
    std::string workingDir = folder;
    if (workingDir.empty()) {
        writeGameDataSet(data.path());
        workingDir = data.path();
    }
    return runProgram(VELMORA_SCRIPT_EXE,
                      {.arguments = std::move(arguments), .environment = {{"VELMORA_SCRIPT", script}}, .workingDir = workingDir});
}

bool has(const ProgramRun& run, const std::string& line) {
    return std::find(run.trace.begin(), run.trace.end(), line) != run.trace.end();
}

// The lines of the trace that begin with "shell:" or "menu:", in order.
std::vector<std::string> menuLines(const ProgramRun& run) {
    std::vector<std::string> out;
    for (const std::string& line : run.trace) {
        if (line.rfind("shell:", 0) == 0 || line.rfind("menu:", 0) == 0) out.push_back(line);
    }
    return out;
}

TEST(MenuRun, TheIntroPlaysBeforeTheMenuUnlessSkipped) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool film;
    };
    const Case cases[] = {
        {"the intro film", {}, true},
        {"the switch NOINTRO", {"/NOINTRO"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = play("wait menu:entered; key alt+q", c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        std::vector<std::string> expected{"shell:view", "shell:data"};
        if (c.film) expected.push_back("shell:film 0");
        for (const char* line : {"shell:intro", "menu:enter 1", "menu:entered", "menu:leave", "menu:quit",
                                 "shell:menu-done"}) {
            expected.push_back(line);
        }
        EXPECT_EQ(menuLines(run), expected);
    }
}

TEST(MenuRun, AStoredDisplayModeIsSetAfterTheIntroOnAClampedDriver) {
    TempDir data;
    writeGameDataSet(data.path());
    // Driver 7 (there is no such driver), 640 by 480 at 32 bits.
    std::ofstream(data.file("velmora.dat"), std::ios::binary)
        .write("\x07\x00\x00\x00\x80\x02\x00\x00\xe0\x01\x00\x00\x20\x00\x00\x00", 16);
    const ProgramRun run = play("wait menu:entered; key alt+q", {"/NOINTRO"}, data.path());
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    const std::vector<std::string> lines = menuLines(run);
    const auto intro = std::find(lines.begin(), lines.end(), "shell:intro");
    ASSERT_NE(intro, lines.end());
    ASSERT_NE(intro + 1, lines.end());
    EXPECT_EQ(*(intro + 1), "shell:mode 640x480x32");
}

TEST(MenuRun, TheMapSwitchOpensThePartySetUpOfTheNamedLevel) {
    const ProgramRun run = play("wait menu:party-setup; key alt+q", {"/KARTE=\"level00\"", "/NOINTRO"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    // Hotspot 0 of the start station without its flight, the choice page,
    // the level chosen, and the party set-up of its two parties.
    const std::vector<std::string> expected{
        "menu:entered",        "menu:station 12",  "menu:action 5",
        "menu:page 10",        "menu:map-switch 0", "menu:page 0",
        "menu:choose-level 0", "menu:station 16",  "menu:action 7",
        "menu:page 11",        "menu:party-setup 2 parties, 2 open"};
    const std::vector<std::string> lines = menuLines(run);
    const auto from = std::find(lines.begin(), lines.end(), "menu:entered");
    ASSERT_GE(std::distance(from, lines.end()), static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(std::vector<std::string>(from, from + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST(MenuRun, AMapSwitchThatNamesNoLevelLeavesTheChoicePageOpen) {
    for (const char* name : {"/KARTE=\"nosuch\"", "/KARTE=\"level00\"x"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = play("wait menu:page 10; frames 40; key alt+q", {name, "/NOINTRO"});
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_TRUE(has(run, "menu:page 10"));
        EXPECT_FALSE(has(run, "menu:choose-level 0"));
        EXPECT_FALSE(has(run, "menu:page 11"));
    }
}

// The wall screen of the start station (its hotspot 2, the credits) lies
// there on a 640 by 480 screen.
constexpr const char* kToWallScreen = "corner; frames 3; move 320 165; frames 10";

TEST(MenuRun, TheCreditsReplaceTheRoomUntilAClickOrTheRoomStaysWithoutTheirPictures) {
    struct Case {
        const char* what;
        bool pictures;
        std::vector<std::string> lines;  // from the hotspot on
    };
    const Case cases[] = {
        {"with the pictures", true,
         {"menu:hover 2", "menu:hover -1", "menu:station 21", "menu:action 9", "menu:credits", "menu:credits-ended",
          "menu:page 0"}},
        {"without them", false,
         {"menu:hover 2", "menu:hover -1", "menu:station 21", "menu:action 9", "menu:credits-failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        writeGameDataSet(data.path());
        if (!c.pictures) std::filesystem::remove(data.file("gfx/panel/credits.gfx"));
        const std::string script = std::string("wait menu:entered; frames 20; ") + kToWallScreen + "; click; " +
                                   (c.pictures ? "wait menu:credits; frames 40; click; wait menu:credits-ended"
                                               : "wait menu:credits-failed") +
                                   "; frames 10; key alt+q";
        const ProgramRun run = play(script, {"/NOINTRO"}, data.path());
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        std::vector<std::string> lines = menuLines(run);
        const auto from = std::find(lines.begin(), lines.end(), "menu:hover 2");
        ASSERT_GE(std::distance(from, lines.end()), static_cast<std::ptrdiff_t>(c.lines.size()));
        EXPECT_EQ(std::vector<std::string>(from, from + static_cast<std::ptrdiff_t>(c.lines.size())), c.lines);
        // The room is still there: Alt+Q leaves it and the program.
        EXPECT_EQ(lines.back(), "shell:menu-done");
    }
}

TEST(MenuRun, ThePagesLeadFromThePartySetUpThroughTheBriefingToTheGame) {
    const std::string script = std::string("wait menu:party-setup; wait input:ready; ") + kToGoOnButton +
                               "; click; wait menu:page 12; wait input:ready; click; wait menu:start-game; frames 60; close";
    const ProgramRun run = play(script, {"/KARTE=\"level00\"", "/NOINTRO"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    const std::vector<std::string> lines = menuLines(run);
    const auto from = std::find(lines.begin(), lines.end(), "menu:page 11");
    const std::vector<std::string> expected{"menu:page 11",  "menu:party-setup 2 parties, 2 open",
                                            "menu:page 0",   "menu:station 10",
                                            "menu:action 8", "menu:page 12",
                                            "menu:page 0",   "menu:action 1",
                                            "menu:leave",    "menu:start-game"};
    ASSERT_GE(std::distance(from, lines.end()), static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(std::vector<std::string>(from, from + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(run.trace.back(), "exit:0");
}

// In the running game: Enter opens the chat line and Enter in it closes
// it, F1 opens and closes the help page, 'o' shows the player list. The
// pages before the game take clicks, which a loaded machine now and then
// loses: a run whose script timed out is played again (at most three runs).
TEST(MenuRun, TheGamesKeysOpenTheChatLineTheHelpAndThePlayerList) {
    const std::string script = std::string("wait menu:party-setup; frames 10; ") + kToGoOnButton +
                               "; click; wait menu:page 12; frames 10; click; wait session:running; frames 20; "
                               "key return; wait panel:chat-line open; frames 5; key return; "
                               "wait panel:chat-line closed; frames 5; key f1; wait panel:help open; frames 5; "
                               "key f1; wait panel:help closed; frames 5; key o; wait panel:player-list shown; "
                               "frames 5; close";
    const std::vector<std::string> arguments{"/KARTE=\"level00\"", "/NOINTRO"};
    ProgramRun run = play(script, arguments);
    for (int again = 0; again < 2 && hasLineStarting(run, "script:timeout") && !hasLineStarting(run, "session:running");
         ++again) {
        run = play(script, arguments);
    }
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_FALSE(hasLineStarting(run, "script:timeout"));
    EXPECT_TRUE(inOrder(run, {"session:running", "panel:chat-line open", "panel:chat-line closed", "panel:help open",
                              "panel:help closed", "panel:player-list shown", "exit:0"}));
}

// A whole game from the menu: the level list's first level (the small
// level) chosen and set up, briefed and started; a frame drawn over the
// view selects the side's units and a click on open ground moves them; the
// game menu's leave page gives the game up, the end film is clicked away,
// the closing statistics are left with Alt+Q, and the menu, back in the
// room, quits with Alt+Q. In the game the pointer goes straight from place
// to place: resting on the screen's edge would scroll the map for as long
// as it rests there, which a loaded machine makes long.
constexpr const char* kWholeGame =
    "wait menu:page 10; wait input:ready; corner; frames 5; move 505 416; frames 5; click; "
    "wait menu:party-setup; wait input:ready; click; wait briefing:level; wait input:ready; click; "
    "wait session:running; frames 20; "
    "point view-top-left; frames 3; press; frames 3; "
    "stride view-top-left view-bottom-right; frames 3; release; frames 5; "
    "point-open view-upper; frames 3; click; frames 20; "
    "key escape; wait panel:menu open; frames 5; point menu-leave; frames 3; click; "
    "wait panel:leave page; frames 5; point leave-give-up; frames 3; click; "
    "wait session:end-film; frames 10; click; wait session:statistics; frames 10; key alt+q; "
    "wait menu:entered; frames 10; key alt+q";

TEST(MenuRun, AGameIsPlayedFromTheMenuLeftThroughItsMenuAndTheMenuQuits) {
    const ProgramRun run = play(kWholeGame, {"/KARTE=\"nosuch\"", "/NOINTRO"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_FALSE(hasLineStarting(run, "script:timeout"));
    EXPECT_TRUE(inOrder(run, {
        "menu:entered", "menu:page 10", "catalogue:list 1 2", "menu:choose-level 0", "menu:page 11",
        "menu:party-setup 2 parties", "menu:page 12", "menu:start-game",
        // The game: a frame selection, then a move.
        "session:running", "session:load-steps ", "command:cmdSelectNone", "command:cmdSelectAdd", "command:cmdMoveUnits",
        // Left through the game menu's leave page: the side gives up.
        "panel:menu open", "panel:leave page", "panel:menu closed", "command:cmdLeaveGame",
        // The mission lost: the end film, the statistics of both sides.
        "session:end-film", "command:cmdSessionFlags", "session:statistics 2", "session:statistics-left",
        // Back in the menu, which quits.
        "menu:game-ended", "menu:entered", "menu:quit", "shell:menu-done", "exit:0"}));
    // The loading stages' steps: the map graphics report 7 and two more
    // per required ground set, the unit looks one per side and one for
    // player 0, the effect sheet its two files.
    const std::vector<std::string> loaded = traceWith(run.trace, "session:load-steps ");
    ASSERT_EQ(loaded.size(), 1u);
    std::istringstream in(loaded[0].substr(std::string("session:load-steps ").size()));
    std::vector<uint32_t> steps;
    for (uint32_t n = 0; in >> n;) steps.push_back(n);
    ASSERT_EQ(steps.size(), 7u) << loaded[0];
    EXPECT_GE(steps[1], 7u) << loaded[0];
    EXPECT_EQ(steps[1] % 2, 1u) << loaded[0];
    EXPECT_EQ(steps[2], 3u) << loaded[0];
    EXPECT_EQ(steps[4], 2u) << loaded[0];
    // Only the order and the leaving reached the game (and the report of
    // slow frames a loaded machine makes on its own).
    for (const std::string& line : run.trace) {
        if (line.rfind("command:", 0) != 0) continue;
        const std::string name = line.substr(0, line.find(' '));
        EXPECT_TRUE(name == "command:cmdSelectNone" || name == "command:cmdSelectAdd" || name == "command:cmdMoveUnits" ||
                    name == "command:cmdLeaveGame" || name == "command:cmdSessionFlags" ||
                    name == "command:cmdReportSlowFrames")
            << line;
    }
}

}  // namespace
