// The whole program, started headless as a user would start it.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include "host/process.h"
#include "platform/entry/app_main.h"
#include "support/data_set.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

TEST(ProgramRun, StartsAndShutsDownInOrderAndExitsZero) {
    const ProgramRun run = runProgram(VELMORA_EXE, {});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.signalled);
    const std::vector<std::string> expected{
        "priority:realtime",
        "thread-priority:normal",
        "start:optParseCommandLine",
        "register-class:velmoraCLASS(RV)",
        "create-window: velmora  (RV)",
        "show-window",
        "paint-window",
        "start:memInit",
        "start:fileInit",
        "start:clockInit",
        "start:errInit",
        "start:mmxCheck",
        "start:libInit",
        "start:timerInstall",
        "start:dispInit",
        "start:mouseInit",
        "start:sndInit",
        "start:dispSetMode",
        "start:end",
        "stop:displayBusy",
        "stop:mouseShutdown",
        "stop:dispShutdown",
        "stop:sndShutdown",
        "stop:timerStopAll",
        "stop:libFreeAll",
        "stop:fileShutdown",
        "stop:memShutdown",
        "stop:priority",
        "priority:normal",
        "destroy-window",
        "exit:0",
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
    const std::vector<std::string> tail(run.trace.end() - 14, run.trace.end());
    const std::vector<std::string> expected{
        "fatal:81",
        "stop:displayBusy",
        "stop:mouseShutdown",
        "stop:dispShutdown",
        "stop:sndShutdown",
        "stop:timerStopAll",
        "stop:libFreeAll",
        "stop:fileShutdown",
        "stop:memShutdown",
        "stop:priority",
        "priority:normal",
        "destroy-window",
        "msgbox:error: number 0x51 (no text for it)",
        "exit:0",
    };
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(traceWith(run.trace, "start:timerInstall").empty());
    EXPECT_NE(run.stderrText.find("0x51"), std::string::npos);
}

TEST(ProgramRun, HeapThatCannotBeHadEndsWithTheBuiltInTextAfterTheShutdown) {
    // The system heap itself failing, and the one allocation from it failing.
    for (const char* fault : {"no-system-heap", "no-heap-memory"}) {
        SCOPED_TRACE(fault);
        const ProgramRun run = runProgram(VELMORA_EXE, {.environment = {{"VELMORA_FAULTS", fault}}});
        EXPECT_EQ(run.exitCode, 0);
        const auto memInit = std::find(run.trace.begin(), run.trace.end(), "start:memInit");
        ASSERT_NE(memInit, run.trace.end());
        const std::vector<std::string> after(memInit + 1, run.trace.end());
        const std::vector<std::string> expected{
            "fatal:257",
            "stop:displayBusy",
            "stop:mouseShutdown",
            "stop:dispShutdown",
            "stop:sndShutdown",
            "stop:timerStopAll",
            "stop:libFreeAll",
            "stop:fileShutdown",
            "stop:memShutdown",
            "stop:priority",
            "priority:normal",
            "destroy-window",
            "msgbox:error: HEAP: cannot allocate heap memory! Please check your swap-file.",
            "exit:0",
        };
        EXPECT_EQ(after, expected);
        EXPECT_NE(run.stderrText.find("HEAP: cannot allocate heap memory"), std::string::npos);
    }
}

TEST(ProgramRun, AMissingCoreLibraryOrFunctionIsFatalAfterTheShutdown) {
    struct Case {
        const char* fault;
        const char* fatal;
        const char* message;
    };
    const Case cases[] = {
        {"no-library:KERNEL32", "fatal:15", "msgbox:error: number 0x0F (no text for it)"},
        {"no-library:WINMM", "fatal:17", "msgbox:error: number 0x11 (no text for it)"},
        {"no-library:ADVAPI32", "fatal:17", "msgbox:error: number 0x11 (no text for it)"},
        {"no-export:WINMM:timeKillEvent", "fatal:16", "msgbox:error: number 0x10 (no text for it)"},
        {"no-export:ADVAPI32:RegQueryValueExA", "fatal:16", "msgbox:error: number 0x10 (no text for it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const ProgramRun run = runProgram(VELMORA_EXE, {.environment = {{"VELMORA_FAULTS", c.fault}}});
        EXPECT_EQ(run.exitCode, 0);
        const auto at = std::find(run.trace.begin(), run.trace.end(), "start:libInit");
        ASSERT_NE(at, run.trace.end());
        const std::vector<std::string> rest(at + 1, run.trace.end());
        const std::vector<std::string> expected{
            c.fatal,
            "stop:displayBusy",
            "stop:mouseShutdown",
            "stop:dispShutdown",
            "stop:sndShutdown",
            "stop:timerStopAll",
            "stop:libFreeAll",
            "stop:fileShutdown",
            "stop:memShutdown",
            "stop:priority",
            "priority:normal",
            "destroy-window",
            c.message,
            "exit:0",
        };
        EXPECT_EQ(rest, expected);
    }
}

}  // namespace

namespace {

TEST(ProgramRun, AMissingPointerFileIsFatalAfterTheShutdown) {
    TempDir data;
    writeTestDataSet(data.path());
    std::filesystem::remove(data.file("engine/mouse.dat"));
    const ProgramRun run = runProgram(VELMORA_EXE, {.workingDir = data.path()});
    EXPECT_EQ(run.exitCode, 0);
    const auto at = std::find(run.trace.begin(), run.trace.end(), "start:mouseInit");
    ASSERT_NE(at, run.trace.end());
    EXPECT_EQ(*(at + 1), "fatal:1");
    EXPECT_EQ(traceWith(run.trace, "stop:memShutdown").size(), 1u);
    EXPECT_EQ(run.trace.back(), "exit:0");
}

}  // namespace
