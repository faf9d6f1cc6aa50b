// The window manager: start and stop, the frame clock, the five phases of a
// frame under the registered lock, event delivery and the redraw.
#include "gui_fixture.h"

#include <cstring>

#include "display/sprite_set.h"
#include "platform/locks.h"
#include "platform/string_table.h"

namespace {

using Frame = GuiTest;

std::u16string textOf(TextId id) {
    const Result<char16_t*> text = textById(id);
    return text ? std::u16string(*text) : u"(none)";
}

TEST_F(Frame, StartLoadsTheWidgetResourcesAndRunsTheFrameClock) {
    ASSERT_NE(guiState.winGfx, nullptr);
    EXPECT_EQ(guiState.winGfx->imageCount, 0xc8u);
    ASSERT_NE(guiState.winClassGfx, nullptr);
    EXPECT_EQ(textOf(0x100), u"OK");
    EXPECT_FALSE(eventTableRegistry.tables[0].empty());
    EXPECT_EQ(guiState.topWindow, nullptr);

    host::timerAdvance(100);
    EXPECT_EQ(guiState.guiTicks.load(), 2u);

    winShutdown();
    EXPECT_EQ(guiState.startCount, 0u);
    EXPECT_EQ(guiState.eventQueue, nullptr);
    host::timerAdvance(100);
    EXPECT_EQ(guiState.guiTicks.load(), 2u);
    winShutdown();  // nothing to undo
    EXPECT_EQ(guiState.startCount, 0u);
    // The pictures and texts stay.
    EXPECT_NE(guiState.winGfx, nullptr);
    EXPECT_EQ(textOf(0x100), u"OK");
}

TEST_F(Frame, ARegisteredPacketTaskStartsLastAndStopsFirst) {
    winShutdown();  // the fixture's start, made without one
    winSetPacketTask(
        [] {
            // Everything else of the start is done: the queue and the error window.
            guiLog.push_back(std::string("packet start") + (guiState.eventQueue != nullptr ? " after queue" : "") +
                             (guiState.errorWindow != nullptr ? " after error window" : ""));
        },
        [] { guiLog.push_back(std::string("packet stop") + (guiState.eventQueue != nullptr ? " before queue" : "")); });
    guiLog.clear();
    winStartup();
    winShutdown();
    winShutdown();  // nothing started: no second stop
    EXPECT_EQ(guiLog, (std::vector<std::string>{"packet start after queue after error window",
                                                "packet stop before queue"}));
    winSetPacketTask(nullptr, nullptr);
    winStartup();  // for the tear-down
}

TEST_F(Frame, EveryMissedTickRunsThePerTickRoutinesOnce) {
    static int onTicks = 0;
    static constexpr WindowCallbacks kTicking{.onTick = [](Window*) { ++onTicks; }};
    onTicks = 0;
    auto dialog = kTestDialog;
    winOpen(dialog, &kTicking);
    mouseScript.assign({mouseAt(kMouseMove, 390, 220), mouseAt(kMouseLeftPress, 160, 130)});
    winDispatchMouse();
    ASSERT_EQ(guiState.captureWindow, &dialog.get<kOk>());
    ASSERT_EQ(guiState.focusWindow, &dialog.get<kOk>());
    winSetFocus(&dialog.get<kField>());
    guiLog.clear();

    host::timerAdvance(150);
    winTick();
    EXPECT_EQ(onTicks, 3);
    EXPECT_EQ(guiLog, (std::vector<std::string>{"tick:ok", "tick:field", "tick:ok", "tick:field", "tick:ok",
                                                "tick:field"}));
    EXPECT_EQ(pumpCalls, 1);
    EXPECT_EQ(guiState.guiTicks.load(), 0u);

    // The tooltip steps are counted too: three ticks off the countdown.
    mouseScript.assign({mouseAt(kMouseLeftRelease, 390, 220)});
    winDispatchMouse();
    ASSERT_EQ(guiState.tooltipCountdown, 12u);
    guiState.guiTicks = 3;
    winTick();
    EXPECT_EQ(guiState.tooltipCountdown, 9u);
    EXPECT_EQ(onTicks, 6);

    // No ticks: only the pump.
    winTick();
    EXPECT_EQ(onTicks, 6);
    EXPECT_EQ(pumpCalls, 3);
}

TEST_F(Frame, TheMouseDeviceIsRenewedInTheSixteenthFrameThenEveryFortyEighth) {
    const uint32_t expected[] = {15, 14};
    winTick();
    EXPECT_EQ(guiState.mouseRecreateCountdown, expected[0]);
    winTick();
    EXPECT_EQ(guiState.mouseRecreateCountdown, expected[1]);
    for (int frame = 3; frame <= 16; ++frame) winTick();
    EXPECT_EQ(guiState.mouseRecreateCountdown, kMouseRecreateEvery);
    for (int frame = 17; frame <= 63; ++frame) winTick();
    EXPECT_EQ(guiState.mouseRecreateCountdown, 1u);
    winTick();
    EXPECT_EQ(guiState.mouseRecreateCountdown, kMouseRecreateEvery);
}

std::vector<std::string> delivered;

TEST_F(Frame, EventsAreDeliveredInPostingOrderWithinTheirPhase) {
    static constexpr EventRoutine kEvents[] = {
        [](GuiEventValue v) {
            delivered.push_back("a" + std::to_string(v.number));
            // Posted during delivery: delivered before the phase ends.
            if (v.number == 1) winPostEvent(0x2001, 7u);
        },
        [](GuiEventValue v) { delivered.push_back("b" + std::to_string(v.number)); },
        nullptr,
    };
    delivered.clear();
    ASSERT_TRUE(winRegisterEvents(kEvents, 0x20));
    EXPECT_FALSE(winRegisterEvents(kEvents, 0x100));

    winPostEvent(0x2000, 1u);
    winPostEvent(kNoEvent, 2u);  // posts nothing
    winPostEvent(0x3000, 3u);    // a class without a table
    winPostEvent(0x2002, 4u);    // an empty entry
    winPostEvent(0x2005, 5u);    // beyond the table
    winPostEvent(0xFFFFFF00u, 6u);
    winDeliverEvents();
    EXPECT_EQ(delivered, (std::vector<std::string>{"a1", "b7"}));
    EXPECT_EQ(guiState.eventCount, 0u);

    // Sixteen fit; the seventeenth is lost.
    delivered.clear();
    for (uint32_t n = 0; n < 17; ++n) winPostEvent(0x2000, 100 + n);
    winDeliverEvents();
    ASSERT_EQ(delivered.size(), 16u);
    EXPECT_EQ(delivered.front(), "a100");
    EXPECT_EQ(delivered.back(), "a115");

    // Code 0 of class 0 closes the top-level window that holds its value.
    auto dialog = kTestDialog;
    winOpen(dialog, nullptr);
    winPostEvent(0x0000, &dialog.get<kOk>());
    winDeliverEvents();
    EXPECT_EQ(guiState.topWindow, nullptr);
}

// The lock word of the screen's owner and what its routine saw.
LockWord ownerLock = 0;
std::vector<std::string> hookCalls;
void ownerRoutine() { hookCalls.push_back(ownerLock == 0 ? "free" : "held"); }

TEST_F(Frame, TheRegisteredRoutineRunsAfterEachLockedPhase) {
    static constexpr WindowCallbacks kSeesTheLock{
        .onTick = [](Window*) { hookCalls.push_back(ownerLock != 0 ? "tick under lock" : "tick unlocked"); },
        .onKey = [](Window*, uint32_t, uint32_t) {
            hookCalls.push_back(ownerLock != 0 ? "key under lock" : "key unlocked");
        },
    };
    ownerLock = 0;
    hookCalls.clear();
    auto screen = kTestScreen;
    winOpen(screen, &kSeesTheLock);
    winSetFrameHook(&ownerLock, ownerRoutine);
    keyScript.push_back(KeyEvent{kKeyF1, 0});
    guiState.guiTicks = 1;
    winRunFrame();
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"key under lock", "free", "free", "tick under lock", "free",
                                                   "free"}));

    // A frame run from inside a locked phase leaves the lock as it found it.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        ownerLock = held ? 0xFFFFFFFFu : 0;
        hookCalls.clear();
        winRunFrameLocked();
        EXPECT_EQ(hookCalls.size(), 4u);
        EXPECT_EQ(ownerLock != 0, held);
    }
    ownerLock = 0;

    // Removed: the phases run unlocked and call nothing.
    winSetFrameHook(nullptr, nullptr);
    hookCalls.clear();
    winRunFrame();
    EXPECT_TRUE(hookCalls.empty());
}

// What the last present showed.
std::vector<uint32_t> presented;
int presents = 0;
void recordPresent(Surface* surface) {
    ++presents;
    const auto* p = static_cast<const uint32_t*>(surface->pixels);
    presented.assign(p, p + size_t(surface->width) * surface->height);
}

// The reference picture: rectangles filled in order, each clipped to the screen.
struct Fill {
    int32_t x0, y0, x1, y1;
    uint32_t colour;
};
std::vector<uint32_t> referencePicture(int32_t width, int32_t height, std::initializer_list<Fill> fills) {
    std::vector<uint32_t> picture(size_t(width) * height, 0);
    for (const Fill& f : fills) {
        for (int32_t y = std::max(f.y0, 0); y < std::min(f.y1, height); ++y) {
            for (int32_t x = std::max(f.x0, 0); x < std::min(f.x1, width); ++x) picture[size_t(y) * width + x] = f.colour;
        }
    }
    return picture;
}

size_t differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

TEST_F(Frame, TheRedrawPaintsEveryWindowBackToFrontClippedToTheScreen) {
    SlotOverride present(displayServices.dispPresent, recordPresent);
    presents = 0;

    // Nothing open: nothing drawn, the unchanged picture presented.
    pixels().assign(pixels().size(), 0x11223344u);
    winRunFrame();
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(presented, std::vector<uint32_t>(pixels().size(), 0x11223344u));

    auto screen = kTestScreen;
    auto dialog = kTestDialog;
    // A window that sticks out over the top-left corner of the screen.
    WindowTree corner{
        TestWindow{{.windowClass = &testWindowClass, .offset = {-40, -30, 60, 50}}, "corner", 0, false, 0xFF0000FFu},
    };
    screen.get<0>().colour = 0xFF202020u;
    screen.get<1>().colour = 0xFF808080u;
    dialog.get<kDialogRoot>().colour = 0xFF404060u;
    dialog.get<kPanel>().colour = 0xFF506070u;
    dialog.get<kOk>().colour = 0xFFA0A0A0u;
    dialog.get<kLower>().colour = 0xFF00FF00u;
    dialog.get<kUpper>().colour = 0xFFFF0000u;  // drawn after lower: on top of it
    winOpen(dialog, nullptr);
    winOpen(screen, nullptr);
    winOpen(corner, nullptr);
    winBringToFront(dialog.root());  // the dialog in front, the corner behind it

    winRunFrame();
    const std::vector<uint32_t> expected = referencePicture(kScreenWidth, kScreenHeight,
                                                            {
                                                                {0, 0, 640, 480, 0xFF202020u},
                                                                {10, 10, 100, 40, 0xFF808080u},
                                                                {-40, -30, 60, 50, 0xFF0000FFu},
                                                                {120, 90, 520, 390, 0xFF404060u},
                                                                {130, 100, 320, 290, 0xFF506070u},
                                                                {150, 120, 210, 150, 0xFFA0A0A0u},
                                                                {340, 190, 420, 250, 0xFF00FF00u},
                                                                {380, 210, 510, 290, 0xFFFF0000u},
                                                            });
    EXPECT_EQ(differences(presented, expected), 0u);
    EXPECT_EQ(presents, 2);
}

}  // namespace
