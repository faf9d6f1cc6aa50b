// The whole program, started headless as a user would start it.
#include <gtest/gtest.h>

#include "host/process.h"
#include "platform/entry/app_main.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

TEST(ProgramRun, StartsAndShutsDownInOrderAndExitsZero) {
    const ProgramRun run = runProgram(VELMORA_EXE, {});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.signalled);
    const std::vector<std::string> expected{
        "priority:realtime",  "thread-priority:normal", "start:optParseCommandLine",
        "register-class:velmoraCLASS(RV)",
        "create-window: velmora  (RV)", "show-window", "paint-window",
        "start:clockInit",    "start:errInit",          "start:mmxCheck",
        "start:timerInstall", "start:end",              "stop:priority",
        "priority:normal",    "destroy-window",         "exit:0",
    };
    EXPECT_EQ(run.trace, expected);
    EXPECT_EQ(run.stderrText, "");
}

TEST(ProgramRun, SecondCopyExitsAtOnceWithoutWindowOrMessage) {
    TempDir runtime;
    setenv("VELMORA_RUNTIME_DIR", runtime.path().c_str(), 1);
    ASSERT_TRUE(host::instanceLockAcquire(kWindowClassName));  // this test is the first copy
    const ProgramRun run = runProgram(VELMORA_EXE, {.environment = {{"VELMORA_RUNTIME_DIR", runtime.path()}}});
    host::instanceLockRelease();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(traceWith(run.trace, "create-window").empty());
    EXPECT_TRUE(traceWith(run.trace, "msgbox").empty());
    EXPECT_EQ(run.trace.back(), "exit:0");
}

TEST(ProgramRun, CopiesWithOwnRuntimeFoldersDoNotSeeEachOther) {
    TempDir mine, theirs;
    setenv("VELMORA_RUNTIME_DIR", mine.path().c_str(), 1);
    ASSERT_TRUE(host::instanceLockAcquire(kWindowClassName));
    const ProgramRun run = runProgram(VELMORA_EXE, {.environment = {{"VELMORA_RUNTIME_DIR", theirs.path()}}});
    host::instanceLockRelease();
    EXPECT_EQ(traceWith(run.trace, "create-window").size(), 1u);
}

TEST(ProgramRun, MissingMmxEndsWithItsFatalMessageAfterTheShutdown) {
    const ProgramRun run = runProgram(VELMORA_EXE, {.environment = {{"VELMORA_FAULTS", "no-mmx"}}});
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> tail(run.trace.end() - 6, run.trace.end());
    const std::vector<std::string> expected{
        "fatal:81", "stop:priority", "priority:normal", "destroy-window",
        "msgbox:error: number 0x51 (no text for it)", "exit:0",
    };
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(traceWith(run.trace, "start:timerInstall").empty());
    EXPECT_NE(run.stderrText.find("0x51"), std::string::npos);
}

}  // namespace
