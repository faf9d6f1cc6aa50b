// The whole program, started headless as a user would start it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "host/process.h"
#include "platform/entry/app_main.h"
#include "platform/errors.h"
#include "support/data_set.h"
#include "support/run_program.h"
#include "support/string_table_files.h"
#include "support/temp_dir.h"

namespace {

// The start steps in order, as a run that ends normally traces them.
const std::vector<std::string> kStartSteps{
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
    "start:netUdpInit",
    "start:settingLoad",
    "start:dispSetMode",
    "start:winStartup",
};

// The orderly shutdown as every end traces it, whatever had started.
const std::vector<std::string> kStopSteps{
    "stop:settingSave",
    "stop:displayBusy",
    "stop:winShutdown",
    "stop:mouseShutdown",
    "stop:dispShutdown",
    "stop:netUdpShutdown",
    "stop:sndShutdown",
    "stop:timerStopAll",
    "stop:libFreeAll",
    "stop:fileShutdown",
    "stop:memShutdown",
    "stop:priority",
    "priority:normal",
    "destroy-window",
};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// What the shell traces from its start to the menu and back when the player
// leaves the room at once (the script's own lines left out; the runs skip
// the intro with /NOINTRO).
const std::vector<std::string> kShellSteps{
    "start:shellRun", "shell:view", "shell:data", "shell:intro", "menu:enter 1", "menu:entered",
    "menu:leave",     "menu:quit",  "shell:menu-done",
};

// The keys of a player who leaves the room at once (Alt+Q).
constexpr const char* kQuitScript = "wait menu:entered; key alt+q";

// The program played by a script on the whole data set, or in the folder.
ProgramRun runScripted(const std::string& script, ProgramOptions options = {}) {
    TempDir data;
    if (options.workingDir.empty()) {
        writeGameDataSet(data.path());
        options.workingDir = data.path();
    }
    options.environment["VELMORA_SCRIPT"] = script;
    options.arguments.push_back("/NOINTRO");
    return runProgram(VELMORA_SCRIPT_EXE, options);
}

// A trace without the script's own lines.
std::vector<std::string> withoutScript(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const std::string& line : trace) {
        if (line.rfind("script:", 0) != 0) out.push_back(line);
    }
    return out;
}

// A fatal end: the error's number, the shutdown, the message box, the exit.
std::vector<std::string> fatalEnd(const std::string& fatal, const std::string& message) {
    return joined({{fatal}, kStopSteps, {"msgbox:" + message, "exit:1"}});
}

// The trace after the first line equal to `line` (empty when it is missing).
std::vector<std::string> traceAfter(const ProgramRun& run, const std::string& line) {
    const auto at = std::find(run.trace.begin(), run.trace.end(), line);
    if (at == run.trace.end()) return {};
    return {at + 1, run.trace.end()};
}

TEST(ProgramRun, StartsAndShutsDownInOrderAndExitsZero) {
    const ProgramRun run = runScripted(kQuitScript);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(withoutScript(run.trace), joined({kStartSteps, kShellSteps, {"start:end"}, kStopSteps, {"exit:0"}}));
    EXPECT_EQ(run.stderrText, "");
}

TEST(ProgramRun, WithOnlyTheStartFilesTheShellEndsWithTheFirstMissingFile) {
    const ProgramRun run = runProgram(VELMORA_EXE, {});
    EXPECT_EQ(run.exitCode, kFatalExitCode);
    EXPECT_EQ(traceAfter(run, "shell:view"), fatalEnd("fatal:1", "error: IO: cannot open sound\\button0.sam"));
}

TEST(ProgramRun, WithoutAWorkingSocketsLibraryTheGameRunsWithoutNetwork) {
    for (const char* fault : {"no-library:WSOCK32", "no-export:WSOCK32:recvfrom", "wsastartup-fails"}) {
        SCOPED_TRACE(fault);
        const ProgramRun run = runScripted(kQuitScript, {.environment = {{"VELMORA_FAULTS", fault}}});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(withoutScript(run.trace), joined({kStartSteps, kShellSteps, {"start:end"}, kStopSteps, {"exit:0"}}));
    }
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

TEST(ProgramRun, FailingStartStepsEndWithTheirMessageAfterTheShutdown) {
    struct Case {
        const char* fault;
        const char* step;  // the start step that fails
        const char* fatal;
        const char* message;
    };
    const Case cases[] = {
        {"no-mmx", "start:mmxCheck", "fatal:81", "error: CPU: this processor has no MMX"},
        // The system heap itself failing, and the one allocation from it failing.
        {"no-system-heap", "start:memInit", "fatal:257",
         "error: HEAP: cannot allocate heap memory! Please check your swap-file."},
        {"no-heap-memory", "start:memInit", "fatal:257",
         "error: HEAP: cannot allocate heap memory! Please check your swap-file."},
        {"no-library:KERNEL32", "start:libInit", "fatal:15",
         "error: LIB: cannot load KERNEL32: the library loader is missing"},
        {"no-library:WINMM", "start:libInit", "fatal:17", "error: LIB: cannot load WINMM"},
        {"no-library:ADVAPI32", "start:libInit", "fatal:17", "error: LIB: cannot load ADVAPI32"},
        {"no-export:WINMM:timeKillEvent", "start:libInit", "fatal:16",
         "error: LIB: function timeKillEvent missing in WINMM"},
        {"no-export:ADVAPI32:RegQueryValueExA", "start:libInit", "fatal:16",
         "error: LIB: function RegQueryValueExA missing in ADVAPI32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const ProgramRun run = runProgram(VELMORA_EXE, {.environment = {{"VELMORA_FAULTS", c.fault}}});
        EXPECT_EQ(run.exitCode, kFatalExitCode);
        EXPECT_EQ(traceAfter(run, c.step), fatalEnd(c.fatal, c.message));
        EXPECT_NE(run.stderrText.find(c.message), std::string::npos);
    }
}

TEST(ProgramRun, AMissingPointerFileIsFatalAfterTheShutdown) {
    TempDir data;
    writeTestDataSet(data.path());
    std::filesystem::remove(data.file("engine/mouse.dat"));
    const ProgramRun run = runProgram(VELMORA_EXE, {.workingDir = data.path()});
    EXPECT_EQ(run.exitCode, kFatalExitCode);
    EXPECT_EQ(traceAfter(run, "start:mouseInit"), fatalEnd("fatal:1", "error: IO: cannot open engine\\mouse.dat"));
}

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
        EXPECT_EQ(run.exitCode, kFatalExitCode);
        EXPECT_EQ(traceAfter(run, "start:errInit"), fatalEnd("fatal:256", "error: IO: initialization failed!"));
    }
}

TEST(ProgramRun, SettingsFileIsNeverCreatedAndLeftAsItIsWithoutAChange) {
    TempDir without;
    writeTestDataSet(without.path());
    // With the start files alone the shell ends at its first missing file.
    EXPECT_EQ(runProgram(VELMORA_EXE, {.workingDir = without.path()}).exitCode, kFatalExitCode);
    EXPECT_FALSE(std::filesystem::exists(without.file("velmora.dat")));

    TempDir with;
    writeTestDataSet(with.path());
    const std::string twelve("\x01\x00\x00\x00\x20\x03\x00\x00\x58\x02\x00\x00", 12);
    writeBytes(with.file("velmora.dat"), twelve);
    const ProgramRun run = runProgram(VELMORA_EXE, {.workingDir = with.path()});
    EXPECT_EQ(traceWith(run.trace, "start:settingLoad").size(), 1u);
    EXPECT_EQ(readFile(with.file("velmora.dat")), twelve);
}

TEST(ProgramRun, AStoredModeTheMachineCannotShowNamesTheSettingsFileAndTheMode) {
    TempDir folder;
    writeTestDataSet(folder.path());
    // Driver 0, 640 x 480, 32 bits, on a machine that refuses every mode.
    const std::string sixteen("\x00\x00\x00\x00\x80\x02\x00\x00\xe0\x01\x00\x00\x20\x00\x00\x00", 16);
    writeBytes(folder.file("velmora.dat"), sixteen);
    const ProgramRun run = runProgram(
        VELMORA_EXE, {.environment = {{"VELMORA_FAULTS", "ddraw-set-display-mode"}}, .workingDir = folder.path()});
    EXPECT_EQ(run.exitCode, kFatalExitCode);
    const std::vector<std::string> boxes = traceWith(run.trace, "msgbox:");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("velmora.dat"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("640 x 480 at 32 bits, driver 0"), std::string::npos) << boxes[0];
    EXPECT_EQ(readFile(folder.file("velmora.dat")), sixteen);

    // A depth no display has (8 bits) is not taken: the first mode is the
    // default one, and the start goes on to the window system.
    TempDir other;
    writeTestDataSet(other.path());
    const std::string eight("\x00\x00\x00\x00\x80\x02\x00\x00\xe0\x01\x00\x00\x08\x00\x00\x00", 16);
    writeBytes(other.file("velmora.dat"), eight);
    const ProgramRun started = runProgram(VELMORA_EXE, {.workingDir = other.path()});
    EXPECT_TRUE(hasLineStarting(started, "start:winStartup"));
    for (const std::string& box : traceWith(started.trace, "msgbox:")) {
        EXPECT_EQ(box.find("velmora.dat"), std::string::npos) << box;
    }
}

TEST(ProgramRun, AWindowSystemFileMissingOrDamagedIsFatalAfterTheShutdown) {
    struct Case {
        const char* file;
        const char* content;  // null: no file
        const char* fatal;
    };
    const Case cases[] = {
        {"engine/win.gfx", nullptr, "fatal:1"},
        {"engine/winclass.gfx", nullptr, "fatal:1"},
        {"texte/winclass.str", nullptr, "fatal:1"},
        {"engine/win.gfx", "not a sprite set", "fatal:44"},
        {"texte/winclass.str", "not a string table", "fatal:51"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.content != nullptr ? " damaged" : " missing"));
        TempDir folder;
        writeTestDataSet(folder.path());
        std::filesystem::remove(folder.file(c.file));
        if (c.content != nullptr) writeBytes(folder.file(c.file), c.content);
        const ProgramRun run = runProgram(VELMORA_EXE, {.workingDir = folder.path()});
        EXPECT_EQ(run.exitCode, kFatalExitCode);
        const std::vector<std::string> after = traceAfter(run, "start:winStartup");
        ASSERT_GT(after.size(), kStopSteps.size());
        EXPECT_EQ(after.front(), c.fatal);
        EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.begin() + 1 + kStopSteps.size()), kStopSteps);
    }
}

TEST(ProgramRun, RunsOnTheDataSetPackedIntoTheEngineArchive) {
    TempDir data;
    const std::string command = std::string(VELMORA_MAKE_DATA_SET) + " " + data.path();
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(data.file("engine.pck")));
    // The start's files are not loose: the start reads them from the archive.
    for (const DataFile& file : testDataFiles()) {
        std::string loose = file.name;
        std::replace(loose.begin(), loose.end(), '\\', '/');
        EXPECT_FALSE(std::filesystem::exists(data.file(loose))) << loose;
    }
    const ProgramRun run = runScripted(kQuitScript, {.workingDir = data.path()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(withoutScript(run.trace), joined({kStartSteps, kShellSteps, {"start:end"}, kStopSteps, {"exit:0"}}));
}

TEST(ProgramRun, AnEngineArchiveCutShortGivesTheEntriesBeforeTheCut) {
    // The last entry ("engine\\mouse.gfx") is cut; the start takes the ones
    // before it from the archive and the cut one from a loose file.
    TempDir data;
    const std::string command = std::string(VELMORA_MAKE_DATA_SET) + " " + data.path();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string archive = data.file("engine.pck");
    std::filesystem::resize_file(archive, std::filesystem::file_size(archive) - 10);
    for (const DataFile& file : testDataFiles()) {
        if (file.name == "engine\\mouse.gfx") {
            writeBytes(data.file("engine/mouse.gfx"), std::string(file.bytes.begin(), file.bytes.end()));
        }
    }
    const ProgramRun run = runScripted(kQuitScript, {.workingDir = data.path()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(withoutScript(run.trace), joined({kStartSteps, kShellSteps, {"start:end"}, kStopSteps, {"exit:0"}}));
    // Without the loose file the cut entry is missing, and only that one.
    std::filesystem::remove(data.file("engine/mouse.gfx"));
    const ProgramRun without = runProgram(VELMORA_EXE, {.workingDir = data.path()});
    EXPECT_EQ(traceAfter(without, "start:mouseInit"), fatalEnd("fatal:1", "error: IO: cannot open engine\\mouse.gfx"));
}

}  // namespace

// The program with a shell that reports a file it cannot open: the error
// window shows the message while frames run, Enter closes it, and the close
// message a user's click sends ends the program in order with exit code 0.
TEST(ProgramRun, ErrorWindowShowsAnErrorAndTheCloseMessageEndsInOrder) {
    const ProgramRun run = runProgram(VELMORA_FRAME_SHELL_EXE, {});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.trace, joined({kStartSteps,
                                 {"start:shellRun", "error-window:error: IO: cannot open missing.dat",
                                  "shell:press-enter", "error-window-closed", "shell:error-check-returned"},
                                 kStopSteps,
                                 {"exit:0"}}));
}
