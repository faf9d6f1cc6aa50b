// Whole-program runs on a machine with a 3dfx board, and on one without it
// when the switch "GLIDE" asks for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/run_program.h"

namespace {

// The lines of the trace that begin with one of `kinds`, in order.
std::vector<std::string> linesOf(const ProgramRun& run, const std::vector<std::string>& kinds) {
    std::vector<std::string> out;
    for (const std::string& line : run.trace) {
        const bool wanted = std::any_of(kinds.begin(), kinds.end(),
                                        [&](const std::string& kind) { return line.rfind(kind, 0) == 0; });
        if (wanted) out.push_back(line);
    }
    return out;
}

TEST(GlideRun, TheGameRunsOnTheBoardOrEndsWithTheBoardsError) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* faults;
        std::vector<std::string> lines;  // the board's, the display's and the fatal steps
        const char* message;             // on stderr; null: none
    };
    const std::vector<std::string> kinds{"glide-", "start:dispInit", "start:dispSetMode", "stop:dispShutdown",
                                         "fatal:", "exit:"};
    const Case cases[] = {
        {"a board: it is driver 0 and takes the first mode",
         {},
         "has-library:GLIDE3X",
         {"start:dispInit", "start:dispSetMode", "glide-open:640x480", "stop:dispShutdown", "glide-close", "exit:0"},
         nullptr},
        {"no board and no switch: DirectDraw alone",
         {"/GLIDE-NOT"},
         "",
         {"start:dispInit", "start:dispSetMode", "stop:dispShutdown", "exit:0"},
         nullptr},
        {"no board but the switch",
         {"/glide"},
         "",
         {"start:dispInit", "fatal:17", "stop:dispShutdown", "exit:1"},
         "error: LIB: cannot load GLIDE3X"},
        {"a board whose window does not open",
         {},
         "has-library:GLIDE3X,glide-win-open",
         {"start:dispInit", "start:dispSetMode", "fatal:80", "stop:dispShutdown", "exit:1"},
         "error: GLIDE: the 3dfx board's window cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run =
            runProgram(VELMORA_EXE, {.arguments = c.arguments, .environment = {{"VELMORA_FAULTS", c.faults}}});
        // A fatal end says so in the exit code.
        EXPECT_EQ(run.exitCode, c.message != nullptr ? kFatalExitCode : 0);
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(linesOf(run, kinds), c.lines);
        if (c.message != nullptr) {
            EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << run.stderrText;
        } else {
            EXPECT_EQ(run.stderrText, "");
        }
    }
}

}  // namespace
