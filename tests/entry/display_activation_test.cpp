// The display's part in the main window's activation and deactivation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_services.h"
#include "display/display_state.h"
#include "host/window.h"
#include "platform/app_state.h"
#include "platform/entry/app_main.h"
#include "support/slot_override.h"

namespace {

// The tests call the main window's procedure directly with the activation message and compare what
// the display was then asked to do. Two slots of the display services hold recorders that append
// to this list, so no real mode is set or left. The list is shared by both tests: the fixture
// empties it, and the table test empties it again before each case.
std::vector<std::string> calls;

void leaveMode() { calls.push_back("leave"); }
Result<> setMode(int32_t width, int32_t height, uint32_t bits, int32_t driver) {
    calls.push_back("set " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits) + "@" +
                    std::to_string(driver));
    return {};
}

class DisplayActivation : public testing::Test {
protected:
    void SetUp() override {
        host::WindowClassDesc desc;
        desc.name = kWindowClassName;
        desc.procedure = appWindowProc;
        ASSERT_TRUE(host::registerWindowClass(desc));
        MainWindow = host::createWindow(0, kWindowClassName, kWindowTitle, 0, 0, 0, 640, 480, 0);
        QuitCount = 0;
        calls.clear();
        displayState = DisplayState{};
    }
    void TearDown() override {
        host::destroyWindow(MainWindow);
        MainWindow = 0;
        host::unregisterWindowClass(kWindowClassName);
        QuitCount = 0;
        displayState = DisplayState{};
    }
    // As members, the overrides stand before SetUp creates the window and last until after
    // TearDown has destroyed it.
    SlotOverride<decltype(displayServices.dispLeaveMode)> leave_{displayServices.dispLeaveMode, leaveMode};
    SlotOverride<decltype(displayServices.dispSetMode)> set_{displayServices.dispSetMode, setMode};
};

TEST_F(DisplayActivation, DeactivationLeavesTheModeUnlessTheProgramIsEnding) {
    appWindowProc(MainWindow, host::kMsgActivateApp, 0, 0);
    // A count other than zero means the program is ending, so the single "leave" expected comes
    // from the first message.
    QuitCount = 1;
    appWindowProc(MainWindow, host::kMsgActivateApp, 0, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"leave"});
}

TEST_F(DisplayActivation, ActivationSetsTheCurrentModeAgainAtTheDepthOfItsPixelFormat) {
    struct Case {
        int32_t driver;
        uint32_t red, green, blue;
        std::vector<std::string> expected;
    };
    // The depth follows from the masks: 0x7C00, 0x03E0 and 0x001F cover 15 bits yet are set as 16,
    // and three full bytes are set as 32, not 24.
    const Case cases[] = {
        {-1, 0xF800, 0x07E0, 0x001F, {}},  // no mode set yet
        {0, 0xF800, 0x07E0, 0x001F, {"set 800x600x16@0"}},
        {2, 0x7C00, 0x03E0, 0x001F, {"set 800x600x16@2"}},
        {1, 0xFF0000, 0x00FF00, 0x0000FF, {"set 800x600x32@1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        calls.clear();
        displayState.currentDriver = c.driver;
        displayState.width = 800;
        displayState.height = 600;
        dispSetPixelFormat(c.red, c.green, c.blue);
        appWindowProc(MainWindow, host::kMsgActivateApp, 1, 0);
        EXPECT_EQ(calls, c.expected);
    }
}

}  // namespace
