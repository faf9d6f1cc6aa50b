// The window system started as the program starts it, on the test data set,
// with the frame clock on the hand-driven timer clock, a 640 by 480 screen
// of 4-byte pixels, and scripted key and mouse queues.
//
// The recording class: every routine of TestWindow notes its call in a log
// ("press:ok"), and its fields say what it takes (a key, right presses).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "display/font.h"
#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "platform/string_table.h"
#include "gui/input_routing.h"
#include "gui/window.h"
#include "gui/window_manager.h"
#include "gui/window_ops.h"
#include "host/faults.h"
#include "host/libraries.h"
#include "host/timers.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/keyboard.h"
#include "platform/libraries.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/msg_pump.h"
#include "platform/services.h"
#include "support/data_set.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"

// What the recording windows and callbacks did, in order.
inline std::vector<std::string> guiLog;

struct TestWindow : Window {
    const char* name = "";
    uint32_t takesKey = 0;         // the one key its keyPress takes (0: none)
    bool handlesRight = false;     // its pressRight keeps the press
    uint32_t colour = 0;           // drawn as a plain rectangle when not 0
    GuiEventCode groupCode = kNoEvent;  // disabled and enabled by this code
};

inline TestWindow* asTest(Window* w) { return static_cast<TestWindow*>(w); }
inline void note(const char* what, Window* w) { guiLog.push_back(std::string(what) + ":" + asTest(w)->name); }

// The drawing of a recording window: its rectangle in its colour, clipped,
// straight into the screen; then its children.
inline void testDraw(Window* w, ClipRect clip) {
    const TestWindow* t = asTest(w);
    if (t->colour != 0) {
        Surface* s = displayState.screen;
        const int32_t left = std::max(w->x0, clip.left), right = std::min(w->x1, clip.right);
        const int32_t top = std::max(w->y0, clip.top), bottom = std::min(w->y1, clip.bottom);
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = left; x < right; ++x) static_cast<uint32_t*>(s->pixels)[y * s->width + x] = t->colour;
        }
    }
    winBaseDraw(w, clip);
}

inline int initCalls = 0;

inline constexpr WindowClass testWindowClass{
    .init = [](Window* w, WindowTreeBase& tree) {
        ++initCalls;
        winBaseInit(w, tree);
    },
    .draw = testDraw,
    .press = [](Window* w, int32_t, int32_t, int32_t) { note("press", w); },
    .release = [](Window* w, int32_t, int32_t, int32_t) { note("release", w); },
    .pressRight =
        [](Window* w, int32_t x, int32_t y, int32_t wheel) {
            if (asTest(w)->handlesRight) {
                note("pressRight", w);
            } else {
                winBasePressRight(w, x, y, wheel);
            }
        },
    .releaseRight = [](Window* w, int32_t, int32_t, int32_t) { note("releaseRight", w); },
    .drag = [](Window* w, int32_t, int32_t, int32_t wheel) {
        note("drag", w);
        if (wheel != 0) guiLog.push_back("dragWheel:" + std::to_string(wheel));
    },
    .dragRight = [](Window* w, int32_t, int32_t, int32_t) { note("dragRight", w); },
    .hover =
        [](Window* w, int32_t, int32_t) -> uint32_t {
        note("hover", w);
        return 0;
    },
    .keyPress =
        [](Window* w, uint32_t key, uint32_t) {
            note("key", w);
            return key == asTest(w)->takesKey;
        },
    .disableByCode =
        [](Window* w, GuiEventCode code) {
            if (asTest(w)->groupCode == code) w->flags |= kWinDisabled;
            winBaseDisableByCode(w, code);
        },
    .enableByCode =
        [](Window* w, GuiEventCode code) {
            if (asTest(w)->groupCode == code) w->flags &= ~kWinDisabled;
            winBaseEnableByCode(w, code);
        },
    .tick = [](Window* w) { note("tick", w); },
    .wheel = [](Window* w, int32_t, int32_t, int32_t steps) {
        note("wheel", w);
        guiLog.push_back("steps:" + std::to_string(steps));
    },
};

// The scripted queues the frame reads.
inline std::deque<KeyEvent> keyScript;
inline std::deque<MouseEvent> mouseScript;

inline std::optional<KeyEvent> scriptedKey() {
    if (keyScript.empty()) return std::nullopt;
    const KeyEvent e = keyScript.front();
    keyScript.pop_front();
    return e;
}

inline std::optional<MouseEvent> scriptedMouse() {
    if (mouseScript.empty()) return std::nullopt;
    const MouseEvent e = mouseScript.front();
    mouseScript.pop_front();
    return e;
}

inline MouseEvent mouseAt(uint32_t kind, int32_t x, int32_t y, uint32_t flags = 0, int32_t wheel = 0) {
    return MouseEvent{kind, flags, x, y, wheel, 0};
}

inline int pumpCalls = 0;

class GuiTest : public testing::Test {
protected:
    static constexpr int32_t kScreenWidth = 640;
    static constexpr int32_t kScreenHeight = 480;

    void SetUp() override {
        guiLog.clear();
        keyScript.clear();
        mouseScript.clear();
        initCalls = 0;
        pumpCalls = 0;
        resetGuiState();
        host::resetLibraryHooks();
        host::clearFaults();
        memInit();
        fileInstallServices();
        ASSERT_TRUE(libInit());
        ASSERT_TRUE(host::timerUseManualClock(true));
        timerInstall();
        timerServices.msgPump.set([] { ++pumpCalls; });
        writeTestDataSet(data_.path());
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(data_.path());

        pixels_.assign(size_t(kScreenWidth) * kScreenHeight, 0);
        ScreenSurface = Surface{kScreenWidth, kScreenHeight, 4, pixels_.data()};
        displayState.screen = &ScreenSurface;
        displayState.width = kScreenWidth;
        displayState.height = kScreenHeight;
        // The software mode of 4-byte pixels: the pictures are prepared for
        // it and the blitters installed.
        dispSetPixelFormat(0xFF0000u, 0x00FF00u, 0x0000FFu);
        ASSERT_TRUE(displayServices.dispSetMode(kScreenWidth, kScreenHeight, 32, 0).has_value());

        winStartup();
        ASSERT_EQ(guiState.startCount, 1u);
    }

    void TearDown() override {
        winShutdown();
        timerStopAll();
        libFreeAll();
        LoadedLibrary = {};
        std::filesystem::current_path(previousFolder_);
        resetGuiState();
        eventTableRegistry = EventTableRegistry{};
        displayState = DisplayState{};
        ScreenSurface = Surface{};
        // The text tables and the fonts' layout buffer live in the memory
        // that goes now; the next test's start makes them afresh.
        textForgetTables();
        TextLayoutBuffer = nullptr;
        memShutdown();
    }

    static void resetGuiState() {
        guiState.~GuiState();
        new (&guiState) GuiState{};
    }

    uint32_t pixel(int32_t x, int32_t y) const { return pixels_[size_t(y) * kScreenWidth + size_t(x)]; }
    std::vector<uint32_t>& pixels() { return pixels_; }

    // Every failure of a start step is a test failure here, not an exit.
    SlotOverride<decltype(errorServices.errCheck)> errCheck_{errorServices.errCheck, [](bool ok, ErrorNumber e) {
                                                                 if (!ok) ADD_FAILURE() << "fatal error " << e;
                                                             }};
    SlotOverride<decltype(keyboardServices.keyNext)> keys_{keyboardServices.keyNext, scriptedKey};
    SlotOverride<decltype(mouseServices.mouseNextEvent)> mouse_{mouseServices.mouseNextEvent, scriptedMouse};

private:
    TempDir data_;
    std::filesystem::path previousFolder_;
    std::vector<uint32_t> pixels_;
};

// The dialog of the tests, centred on the screen at (120, 90)-(520, 390):
//
//   dialog
//     panel    (130, 100)-(320, 290)  keeps right presses
//       ok     (150, 120)-(210, 150)  tab stop, takes Enter
//       label  (150, 160)-(310, 180)
//     field    (340, 100)-(510, 130)  default focus, takes 'x'
//     lower    (340, 190)-(420, 250)  tab stop
//     upper    (380, 210)-(510, 290)  tooltip, over part of lower
inline constexpr uint32_t kKeyX = 'x';
inline constexpr WindowTree kTestDialog{
    TestWindow{{.depth = 0, .windowClass = &testWindowClass, .anchor = kAnchorCentre, .offset = {-200, -150, 200, 150}},
               "dialog"},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {10, 10, 200, 200}},
               "panel", 0, true},
    TestWindow{{.depth = 2, .windowClass = &testWindowClass, .offset = {20, 20, 80, 50}, .flags = kWinTabStop},
               "ok", kKeyEnter},
    TestWindow{{.depth = 2, .windowClass = &testWindowClass, .offset = {20, 60, 180, 80}}, "label"},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {220, 10, 390, 40}, .flags = kWinDefaultFocus},
               "field", kKeyX},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {220, 100, 300, 160}, .flags = kWinTabStop},
               "lower"},
    TestWindow{{.depth = 1,
                .windowClass = &testWindowClass,
                .offset = {260, 120, 390, 200},
                .flags = kWinTooltip,
                .tooltipText = 0x100},
               "upper"},
};
enum : std::size_t { kDialogRoot, kPanel, kOk, kLabel, kField, kLower, kUpper };

// A whole-screen window with one button, to stand behind the dialog.
inline constexpr WindowTree kTestScreen{
    TestWindow{{.depth = 0, .windowClass = &testWindowClass, .anchor = kAnchorFill}, "screen"},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {10, 10, 100, 40}, .flags = kWinTabStop},
               "screenButton"},
};

using TestDialog = std::remove_const_t<decltype(kTestDialog)>;
using TestScreen = std::remove_const_t<decltype(kTestScreen)>;
