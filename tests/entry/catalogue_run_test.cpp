// The whole program on the game's data set: the choice page's campaign
// list chosen with the pointer, the campaign's first mission briefed, and
// the campaign left again with Alt+Q before the program ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/data_set.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// On a 640 by 480 screen: the campaigns radio button of the choice page,
// then the choose button, moving from the top-left corner.
constexpr const char* kChooseCampaign =
    "wait menu:page 10; wait input:ready; corner; frames 5; move 406 82; frames 5; click; wait catalogue:list 2; "
    "frames 10; move 99 334; frames 5; click";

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

}  // namespace
