// The whole program, started headless as a user would start it.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include "host/process.h"
#include "platform/entry/app_main.h"
#include "support/data_set.h"
#include "support/run_program.h"
#include "support/string_table_files.h"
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
        "start:mouseInit",
        "start:sndInit",
        "start:settingLoad",
        "start:end",
        "stop:settingSave",
        "stop:mouseShutdown",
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
    const std::vector<std::string> tail(run.trace.end() - 13, run.trace.end());
    const std::vector<std::string> expected{
        "fatal:81",
        "stop:settingSave",
        "stop:mouseShutdown",
        "stop:sndShutdown",
        "stop:timerStopAll",
        "stop:libFreeAll",
        "stop:fileShutdown",
        "stop:memShutdown",
        "stop:priority",
        "priority:normal",
        "destroy-window",
        "msgbox:error: CPU: this processor has no MMX",
        "exit:0",
    };
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(traceWith(run.trace, "start:timerInstall").empty());
    EXPECT_NE(run.stderrText.find("no MMX"), std::string::npos);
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
            "stop:settingSave",
        "stop:mouseShutdown",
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
        {"no-library:KERNEL32", "fatal:15", "msgbox:error: LIB: cannot load KERNEL32: the library loader is missing"},
        {"no-library:WINMM", "fatal:17", "msgbox:error: LIB: cannot load WINMM"},
        {"no-library:ADVAPI32", "fatal:17", "msgbox:error: LIB: cannot load ADVAPI32"},
        {"no-export:WINMM:timeKillEvent", "fatal:16", "msgbox:error: LIB: function timeKillEvent missing in WINMM"},
        {"no-export:ADVAPI32:RegQueryValueExA", "fatal:16",
         "msgbox:error: LIB: function RegQueryValueExA missing in ADVAPI32"},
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
            "stop:settingSave",
        "stop:mouseShutdown",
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

namespace {

TEST(ProgramRun, ErrorTextsThatCannotBeLoadedEndWithTheBuiltInTextAfterTheShutdown) {
    const std::string table = compileStringTable(errorTextSource());
    struct Case {
        const char* what;
        std::string content;  // empty: no file
    };
    const Case cases[] = {
        {"missing", ""},
        {"not a string table", "this is not a string table at all"},
        {"cut short", table.substr(0, table.size() - 8)},
        {"block size beyond the file", [&] {
             std::string damaged = table;
             damaged[0x200 + 2] = 0x7f;
             return damaged;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        writeTestDataSet(folder.path());
        std::filesystem::remove(folder.file("texte/error.str"));
        if (!c.content.empty()) writeBytes(folder.file("texte/error.str"), c.content);
        const ProgramRun run = runProgram(VELMORA_EXE, {.workingDir = folder.path()});
        EXPECT_EQ(run.exitCode, 0);
        const auto at = std::find(run.trace.begin(), run.trace.end(), "start:errInit");
        ASSERT_NE(at, run.trace.end());
        EXPECT_EQ(*(at + 1), "fatal:256");
        EXPECT_EQ(run.trace.end()[-2], "msgbox:error: IO: initialization failed!");
        EXPECT_EQ(traceWith(run.trace, "stop:memShutdown").size(), 1u);
    }
}

TEST(ProgramRun, SettingsFileIsNeverCreatedAndLeftAsItIsWithoutAChange) {
    TempDir without;
    writeTestDataSet(without.path());
    EXPECT_EQ(runProgram(VELMORA_EXE, {.workingDir = without.path()}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(without.file("velmora.dat")));

    TempDir with;
    writeTestDataSet(with.path());
    const std::string twelve("\x01\x00\x00\x00\x20\x03\x00\x00\x58\x02\x00\x00", 12);
    writeBytes(with.file("velmora.dat"), twelve);
    const ProgramRun run = runProgram(VELMORA_EXE, {.workingDir = with.path()});
    EXPECT_EQ(traceWith(run.trace, "start:settingLoad").size(), 1u);
    EXPECT_EQ(readFile(with.file("velmora.dat")), twelve);
}

}  // namespace
