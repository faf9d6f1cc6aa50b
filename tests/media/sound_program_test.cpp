// The sound start inside the whole program: when it may end the program.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/errors.h"
#include "support/run_program.h"

namespace {

bool reachedTheEnd(const ProgramRun& run) {
    return std::find(run.trace.begin(), run.trace.end(), "start:end") != run.trace.end();
}

// Each case runs the program with one fault planted through its environment and judges it by exit
// code and trace. The trace writes error numbers in decimal, so 41 is the 0x29 that a failed
// device step gives.
TEST(SoundInProgram, AFailingStartIsFatalOnlyWithTheSwitchSound) {
    struct Case {
        const char* fault;
        bool withSwitch;
        const char* fatal;  // null: the program runs on silently
    };
    const Case cases[] = {
        {"no-sound-device", false, nullptr},
        {"no-sound-device", true, nullptr},  // no device at all is silent even with the switch
        {"dsound-set-format", false, nullptr},
        {"dsound-set-format", true, "fatal:41"},
        {"no-library:DSOUND", false, nullptr},
        {"no-library:DSOUND", true, "fatal:17"},
        {"no-export:DSOUND:DirectSoundCaptureCreate", true, "fatal:16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.withSwitch ? " with /SOUND" : ""));
        ProgramOptions options{.environment = {{"VELMORA_FAULTS", c.fault}}};
        if (c.withSwitch) options.arguments = {"/SOUND"};
        const ProgramRun run = runProgram(VELMORA_EXE, options);
        EXPECT_EQ(run.exitCode, c.fatal != nullptr ? kFatalExitCode : 0);
        const auto start = std::find(run.trace.begin(), run.trace.end(), "start:sndInit");
        // An assertion and not an expectation, because start + 1 below needs a position inside the
        // trace.
        ASSERT_NE(start, run.trace.end());
        if (c.fatal == nullptr) {
            EXPECT_TRUE(reachedTheEnd(run));
            EXPECT_TRUE(traceWith(run.trace, "fatal").empty());
        } else {
            ASSERT_NE(start + 1, run.trace.end());
            // The fatal entry has to follow the start of sound directly, which shows that the
            // failure ended the program before a further step was traced.
            EXPECT_EQ(*(start + 1), c.fatal);
            EXPECT_FALSE(reachedTheEnd(run));
            // The shutdown still stops sound, releasing what the start made.
            EXPECT_EQ(traceWith(run.trace, "stop:sndShutdown").size(), 1u);
        }
    }
}

// The fault is the one that ends the program under /SOUND, so reaching the end proves that /SOUNDS
// was not taken for that switch.
TEST(SoundInProgram, ASwitchThatOnlyBeginsWithSoundDoesNotCount) {
    const ProgramRun run = runProgram(VELMORA_EXE, {.arguments = {"/SOUNDS"},
                                                     .environment = {{"VELMORA_FAULTS", "dsound-set-format"}}});
    EXPECT_TRUE(reachedTheEnd(run));
}

}  // namespace
