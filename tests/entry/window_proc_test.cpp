// The main window's procedure and the message pump, driven headless.
#include <gtest/gtest.h>

#include "host/process.h"
#include "host/trace.h"
#include "host/window.h"
#include "platform/app_state.h"
#include "platform/entry/app_main.h"
#include "platform/msg_pump.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Fields other than the kind and wparam keep the defaults of host::Message, so the message names
// no window of its own. msgPump still has to pick it up.
host::Message msg(uint32_t kind, uint32_t wparam = 0) {
    host::Message m;
    m.message = kind;
    m.wparam = wparam;
    return m;
}

// Registers the class and opens the window the way the entry routine does.
class MainWindowTest : public testing::Test {
protected:
    // The class must be registered before a window can be created under its name. The counter and
    // the trace are reset last, so nothing that opening the window sent through appWindowProc
    // counts in a test.
    void SetUp() override {
        host::WindowClassDesc desc;
        desc.name = kWindowClassName;
        desc.procedure = appWindowProc;
        ASSERT_TRUE(host::registerWindowClass(desc));
        MainWindow = host::createWindow(host::kExStyleTopmost, kWindowClassName, kWindowTitle, host::kStylePopup,
                                        0, 0, 640, 480, host::moduleHandle());
        ASSERT_NE(MainWindow, 0u);
        QuitCount = 0;
        host::traceClear();
    }
    // Undoes SetUp in reverse: the window goes before its class, and MainWindow returns to 0.
    // Whatever this adds to QuitCount is wiped by the next SetUp.
    void TearDown() override {
        host::destroyWindow(MainWindow);
        MainWindow = 0;
        host::unregisterWindowClass(kWindowClassName);
    }
};

TEST_F(MainWindowTest, CloseAndDestroyRaiseQuitCountAndAreNotPassedOn) {
    EXPECT_EQ(appWindowProc(MainWindow, host::kMsgClose, 0, 0), 0);
    EXPECT_EQ(appWindowProc(MainWindow, host::kMsgDestroy, 0, 0), 0);
    // SetUp left the counter at 0, so 2 means that each of the two messages raised it by exactly
    // one.
    EXPECT_EQ(QuitCount, 2u);
    EXPECT_TRUE(traceWith(host::traceLines(), "default-proc").empty());
}

TEST_F(MainWindowTest, KeyMessagesIncludingAltCombinationsAreConsumed) {
    for (uint32_t kind : {host::kMsgKeyDown, host::kMsgKeyUp, host::kMsgSysKeyDown, host::kMsgSysKeyUp,
                          host::kMsgChar, host::kMsgSysChar}) {
        EXPECT_EQ(appWindowProc(MainWindow, kind, 0x73, 0), 0);
    }
    EXPECT_TRUE(traceWith(host::traceLines(), "default-proc").empty());
    EXPECT_EQ(QuitCount, 0u);  // Alt+F4 closes nothing
}

TEST_F(MainWindowTest, OtherMessagesGoToTheDefaultProcedure) {
    appWindowProc(MainWindow, host::kMsgPaint, 0, 0);
    EXPECT_EQ(traceWith(host::traceLines(), "default-proc").size(), 1u);
}

TEST_F(MainWindowTest, SetCursorHidesTheSystemCursor) {
    appWindowProc(MainWindow, host::kMsgSetCursor, 0, 0);
    EXPECT_TRUE(host::systemCursorHidden());
}

TEST_F(MainWindowTest, ActivationSwitchesThePriorityClass) {
    // For this message wparam 0 means the program loses the foreground and 1 that it gains it.
    appWindowProc(MainWindow, host::kMsgActivateApp, 0, 0);
    EXPECT_EQ(host::priorityClass(), host::PriorityClass::normal);
    appWindowProc(MainWindow, host::kMsgActivateApp, 1, 0);
    EXPECT_EQ(host::priorityClass(), host::PriorityClass::realtime);
}

TEST_F(MainWindowTest, PumpDispatchesWaitingMessagesAndReturns) {
    host::postMessage(msg(host::kMsgActivateApp, 0));
    host::postMessage(msg(host::kMsgActivateApp, 1));
    // The messages ask for opposite classes, so ending at realtime shows that the second was
    // handled after the first. A pump that stopped after one message would leave normal, and the
    // peek below would still find a message.
    msgPump();
    EXPECT_EQ(host::priorityClass(), host::PriorityClass::realtime);
    host::Message left;
    EXPECT_FALSE(host::peekMessage(left, MainWindow));
}

void shutdownTrace() { host::trace("stop:test-shutdown"); }

using MainWindowDeathTest = MainWindowTest;

TEST_F(MainWindowDeathTest, CloseEndsTheProgramAtTheNextPumpEvenWithMessagesWaiting) {
    // The child records its trace in a file we read back: the close is
    // handled, then the orderly end runs, and the activation waiting behind
    // the close is never handled.
    TempDir dir;
    const std::string tracePath = dir.file("trace.txt");
    // Set before EXPECT_EXIT so that the child process inherits it. The parent sees nothing of the
    // child's memory, only its exit code and this file.
    setenv("VELMORA_TRACE", tracePath.c_str(), 1);
    EXPECT_EXIT(
        {
            appSetShutdownRoutine(shutdownTrace);
            host::postMessage(msg(host::kMsgClose));
            host::postMessage(msg(host::kMsgActivateApp, 0));
            msgPump();
            std::_Exit(3);  // the pump must not return
        },
        testing::ExitedWithCode(0), "");
    unsetenv("VELMORA_TRACE");
    const std::string trace = readFile(tracePath);
    // The three lines must stand directly after one another, which fixes the order: shutdown
    // routine, window, exit. The waiting activation with wparam 0 would have left a
    // priority:normal line.
    EXPECT_NE(trace.find("stop:test-shutdown\ndestroy-window\nexit:0\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("priority:normal"), std::string::npos) << trace;
}

}  // namespace
