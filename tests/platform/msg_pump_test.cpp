// The message pump: hands waiting messages to the window procedure and ends
// the program in order once the window was closed.
#include "platform/msg_pump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/window.h"
#include "platform/app_state.h"

namespace {

std::vector<uint32_t> dispatched;

int32_t testWindowProc(host::WindowHandle, uint32_t message, uint32_t, int32_t) {
    dispatched.push_back(message);
    if (message == host::kMsgClose || message == host::kMsgDestroy) ++QuitCount;
    return 0;
}

void reportingShutdown() { std::fprintf(stderr, "shutdown after %zu dispatched\n", dispatched.size()); }

// The window is made once per process and kept; MainWindow names it while a
// test pumps (other tests of the process leave MainWindow as they found it).
host::WindowHandle pumpWindow = 0;

void openTestWindow() {
    host::setBackend(host::Backend::headless);
    dispatched.clear();
    appSetShutdownRoutine(reportingShutdown);
    if (pumpWindow == 0) {
        host::WindowClassDesc desc;
        desc.name = "pumpTestClass";
        desc.procedure = testWindowProc;
        ASSERT_TRUE(host::registerWindowClass(desc));
        pumpWindow = host::createWindow(0, "pumpTestClass", "pump test", 0, 0, 0, 640, 480, 1);
        ASSERT_NE(pumpWindow, 0u);
    }
    MainWindow = pumpWindow;
}

void post(uint32_t message) {
    host::Message m;
    m.window = MainWindow;
    m.message = message;
    host::postMessage(m);
}

TEST(MsgPump, HandlesEveryWaitingMessageAndReturns) {
    openTestWindow();
    post(host::kMsgKeyDown);
    post(host::kMsgChar);
    post(host::kMsgActivateApp);
    msgPump();
    const std::vector<uint32_t> expected{host::kMsgKeyDown, host::kMsgChar, host::kMsgActivateApp};
    EXPECT_EQ(dispatched, expected);
    msgPump();  // nothing waiting: returns at once
    EXPECT_EQ(dispatched.size(), expected.size());
    EXPECT_FALSE(appShutdownStarted());
    MainWindow = 0;
    appSetShutdownRoutine(nullptr);
}

TEST(MsgPumpDeathTest, ACloseEndsTheProgramInOrderAtTheNextPump) {
    struct Case {
        const char* what;
        std::vector<uint32_t> messages;
        bool closedBefore;  // a close handled by an earlier pump call
        const char* stderrText;
    };
    const Case cases[] = {
        {"close with more waiting", {host::kMsgClose, host::kMsgKeyDown, host::kMsgChar}, false,
         "shutdown after 1 dispatched"},
        {"close alone", {host::kMsgClose}, false, "shutdown after 1 dispatched"},
        {"destroy after a key", {host::kMsgKeyDown, host::kMsgDestroy}, false, "shutdown after 2 dispatched"},
        {"quit message", {host::kMsgQuit, host::kMsgKeyDown}, false, "shutdown after 0 dispatched"},
        {"closed earlier, messages waiting", {host::kMsgKeyDown}, true, "shutdown after 0 dispatched"},
        {"closed earlier, nothing waiting", {}, true, "shutdown after 0 dispatched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                openTestWindow();
                for (uint32_t m : c.messages) post(m);
                if (c.closedBefore) QuitCount = 1;
                msgPump();
                std::fprintf(stderr, "the pump returned\n");
                std::_Exit(3);
            },
            testing::ExitedWithCode(0), c.stderrText);
    }
}

}  // namespace
