// Input routing through scripted key and mouse queues: hit order, the
// capture, right presses rising, the focus walk and the key fallback,
// presses outside, bringing to front, hovers, the wheel and tooltips.
#include "gui_fixture.h"

namespace {

// Logs the root's name and the key number, so a test sees both that the fallback ran and which
// screen received it. With the dialog in front, 'x' would give "onKey:dialog:120".
void logKey(Window* root, uint32_t key, uint32_t) {
    guiLog.push_back("onKey:" + std::string(asTest(root)->name) + ":" + std::to_string(key));
}
// Returning false ends the search at this window: the press is used up and the windows behind are
// not asked. The log entry proves the callback was consulted.
bool swallowPress(Window*) {
    guiLog.push_back("pressOutside");
    return false;
}
// A negative result lets the hover search continue with the window behind.
int32_t searchBehind(Window*) { return -1; }

// Opens writable copies of the two constexpr trees, because the tests change flags, offsets and
// classes in place. As members, the copies are still alive when TearDown shuts the window system
// down with them open.
class Input : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        dialog_ = kTestDialog;
        screen_ = kTestScreen;
    }
    // The screen is opened first so that the dialog ends up in front of it and holds the focus.
    // Whatever opening logged is dropped, so expected logs start with the first scripted input.
    // Callbacks are handed over by pointer; the callers pass static objects, which outlast the
    // open window.
    void openBoth(const WindowCallbacks* dialogCallbacks = nullptr) {
        winOpen(screen_, nullptr);
        winOpen(dialog_, dialogCallbacks);
        guiLog.clear();
    }
    // Replaces whatever is left in the queue, then dispatches; one dispatch call works through all
    // the events given.
    void runMouse(std::initializer_list<MouseEvent> events) {
        mouseScript.assign(events);
        winDispatchMouse();
    }
    // Appends to the queue, unlike runMouse, and handles all the codes in one dispatch.
    void runKeys(std::initializer_list<uint32_t> codes) {
        for (uint32_t code : codes) keyScript.push_back(KeyEvent{code, 0});
        winDispatchKeys();
    }
    // The index is the position in the tree's flat, depth-first order, as named by kDialogRoot to
    // kUpper. The cast holds because each record of kTestDialog is a TestWindow.
    TestWindow& in(std::size_t index) { return static_cast<TestWindow&>(*dialog_.record(int32_t(index))); }

    TestDialog dialog_ = kTestDialog;
    TestScreen screen_ = kTestScreen;
};

TEST_F(Input, PressesFindTheirWindowAndHoldTheCaptureUntilTheirRelease) {
    openBoth();
    struct Case {
        const char* what;
        std::vector<MouseEvent> events;
        std::vector<std::string> log;
    };
    // A release first sends a drag to the capture window, then the release, then a hover to
    // whatever lies under the pointer. The point (390, 220) is in both lower and upper, and upper
    // comes later in the tree. At (600, 10) the pointer has left the dialog, so no hover follows.
    // In the right-press case the left release adds nothing: the two drags come from the move and
    // the right release.
    const Case cases[] = {
        {"the later of two overlapping children is on top",
         {mouseAt(kMouseLeftPress, 390, 220), mouseAt(kMouseLeftRelease, 390, 220)},
         {"press:upper", "drag:upper", "release:upper", "hover:upper"}},
        {"a drag goes to the capture window wherever the pointer is",
         {mouseAt(kMouseLeftPress, 160, 130), mouseAt(kMouseMove, 600, 10), mouseAt(kMouseLeftRelease, 600, 10)},
         {"press:ok", "drag:ok", "drag:ok", "release:ok"}},
        {"a right press on a label rises to the panel, which gets the release",
         {mouseAt(kMouseRightPress, 160, 170), mouseAt(kMouseMove, 165, 170), mouseAt(kMouseLeftRelease, 165, 170),
          mouseAt(kMouseRightRelease, 165, 170)},
         {"pressRight:panel", "dragRight:panel", "dragRight:panel", "releaseRight:panel", "hover:label"}},
        {"a second press while one is held is ignored",
         {mouseAt(kMouseLeftPress, 160, 130), mouseAt(kMouseRightPress, 390, 220), mouseAt(kMouseLeftRelease, 160, 130)},
         {"press:ok", "drag:ok", "release:ok", "hover:ok"}},
        {"a release without its press does nothing",
         {mouseAt(kMouseLeftRelease, 160, 130), mouseAt(kMouseMiddleRelease, 160, 130)},
         {}},
        {"the middle button uses press and release",
         {mouseAt(kMouseMiddlePress, 350, 200), mouseAt(kMouseMiddleRelease, 350, 200)},
         {"press:lower", "drag:lower", "release:lower", "hover:lower"}},
    };
    // The cases share one pair of open windows, so each has to end with no capture and no button
    // held, or the next press would be ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guiLog.clear();
        mouseScript.assign(c.events.begin(), c.events.end());
        winDispatchMouse();
        EXPECT_EQ(guiLog, c.log);
        EXPECT_EQ(guiState.captureWindow, nullptr);
        EXPECT_EQ(guiState.pressedButton, kButtonNone);
    }
}

TEST_F(Input, DisabledChildrenAreNeverHitAndOutsideChildrenAreAsked) {
    openBoth();
    // The point (160, 130) is on ok, inside the panel. A disabled panel takes its whole subtree
    // out of the hit test, so the enabled ok is not found either and the root answers.
    in(kPanel).flags |= kWinDisabled;
    EXPECT_EQ(winBaseHitTest(dialog_.root(), 160, 130), dialog_.root());  // nor anything inside it
    in(kPanel).flags &= ~kWinDisabled;
    EXPECT_EQ(winBaseHitTest(dialog_.root(), 160, 130), &in(kOk));
    // A child sticking out of its parent is found there only when the
    // parent has kWinHitOutside.
    in(kOk).offset = {20, -30, 80, 50};
    // Layout turns the new offset into screen coordinates. With the panel at (130, 100), ok
    // becomes (150, 70)-(210, 150), so a point at y 95 is in ok but above the panel's top edge.
    winBaseLayout(&in(kPanel));
    EXPECT_EQ(winBaseHitTest(dialog_.root(), 160, 95), dialog_.root());
    in(kPanel).flags |= kWinHitOutside;
    EXPECT_EQ(winBaseHitTest(dialog_.root(), 160, 95), &in(kOk));
}

TEST_F(Input, APressOnAWindowBehindBringsItToTheFront) {
    openBoth();
    // The point (600, 400) is beyond the dialog's corner (520, 390) and off the screen's button,
    // so the screen's root itself takes the press.
    runMouse({mouseAt(kMouseLeftPress, 600, 400), mouseAt(kMouseLeftRelease, 600, 400)});
    EXPECT_EQ(guiLog, (std::vector<std::string>{"press:screen", "drag:screen", "release:screen", "hover:screen"}));
    // Both directions of the stacking list must agree: behind leads from the front window to the
    // back, and a root's next leads towards the front. The front flag is kept on the children as
    // well, and the focus moves to the new front window's tab stop.
    EXPECT_EQ(guiState.topWindow, screen_.root());
    EXPECT_EQ(screen_.root()->behind, dialog_.root());
    EXPECT_EQ(dialog_.root()->next, screen_.root());
    EXPECT_EQ(in(kOk).flags & kWinFront, 0u);
    EXPECT_NE(screen_.get<1>().flags & kWinFront, 0u);
    EXPECT_EQ(guiState.focusWindow, &screen_.get<1>());

    // Even where its hit test finds nothing.
    screen_.root()->x1 = 100;
    // The screen now ends at x 100, so the press at (200, 300) lies only within the dialog's
    // rectangle. The dialog is raised for that alone, but with no window hit there is no capture
    // and no routine is called. The class is static because the root still points to it in
    // TearDown.
    static constexpr WindowClass kHitsNothing{.hitTest = [](Window*, int32_t, int32_t) -> Window* { return nullptr; }};
    dialog_.root()->windowClass = &kHitsNothing;
    guiLog.clear();
    runMouse({mouseAt(kMouseLeftPress, 200, 300)});
    EXPECT_EQ(guiState.topWindow, dialog_.root());
    EXPECT_EQ(guiState.captureWindow, nullptr);
    EXPECT_TRUE(guiLog.empty());
}

TEST_F(Input, APressOutsideASwallowingWindowReachesNoWindowBehind) {
    static constexpr WindowCallbacks kModal{.onPressOutside = swallowPress};
    openBoth(&kModal);
    // The single log entry covers both events: the swallowed press set no capture, so its release
    // has no window to go to.
    runMouse({mouseAt(kMouseLeftPress, 600, 400), mouseAt(kMouseLeftRelease, 600, 400)});
    EXPECT_EQ(guiLog, (std::vector<std::string>{"pressOutside"}));
    EXPECT_EQ(guiState.topWindow, dialog_.root());
}

TEST_F(Input, DoubleClicksAndMiddlePressesMarkThePressedWindow) {
    openBoth();
    struct Case {
        uint32_t press, release, flags;
        bool marked;
    };
    // The order matters, since all cases press the same window: each unmarked case follows a
    // marked one and so shows that a plain press clears the old mark. Lower does not keep right
    // presses, yet the mark is still set on it.
    const Case cases[] = {
        {kMouseLeftPress, kMouseLeftRelease, kMouseDoubleClick, true},
        {kMouseLeftPress, kMouseLeftRelease, 0, false},
        {kMouseMiddlePress, kMouseMiddleRelease, 0, true},
        {kMouseRightPress, kMouseRightRelease, kMouseDoubleClick, true},
        {kMouseRightPress, kMouseRightRelease, 0, false},
    };
    for (const Case& c : cases) {
        // At x 350 the pointer is on lower but left of upper, which starts at x 380.
        runMouse({mouseAt(c.press, 350, 200, c.flags), mouseAt(c.release, 350, 200)});
        EXPECT_EQ((in(kLower).flags & kWinDoubleClick) != 0, c.marked) << c.press << " " << c.flags;
    }
}

TEST_F(Input, KeysGoToTheFocusThenToTheNextWindowThatTakesThemThenToTheScreen) {
    static constexpr WindowCallbacks kKeys{.onKey = logKey};
    openBoth(&kKeys);
    ASSERT_EQ(guiState.focusWindow, &in(kField));

    // The field takes 'x', so the walk does not start and onKey stays silent.
    runKeys({kKeyX});
    EXPECT_EQ(guiLog, (std::vector<std::string>{"key:field"}));

    // Refused by the field: lower (after it) refuses, the walk wraps through
    // the root to ok, which takes Enter and the focus.
    guiLog.clear();
    runKeys({kKeyEnter});
    EXPECT_EQ(guiLog, (std::vector<std::string>{"key:field", "key:lower", "key:ok"}));
    EXPECT_EQ(guiState.focusWindow, &in(kOk));
    EXPECT_NE(in(kOk).flags & kWinFocused, 0u);
    EXPECT_EQ(in(kField).flags & kWinFocused, 0u);

    // Nobody takes it: the screen's onKey, once; a disabled candidate is passed over.
    guiLog.clear();
    in(kLower).flags |= kWinDisabled;
    runKeys({kKeyF1});
    // The walk starts at ok, which got the focus from Enter. The field is a candidate through
    // kWinDefaultFocus although it is no tab stop; label and upper have neither flag and are not
    // asked.
    EXPECT_EQ(guiLog,
              (std::vector<std::string>{"key:ok", "key:field", "onKey:dialog:" + std::to_string(kKeyF1)}));

    // Without a focus window too.
    guiLog.clear();
    winSetFocus(nullptr);
    runKeys({kKeyF1});
    EXPECT_EQ(guiLog, (std::vector<std::string>{"onKey:dialog:" + std::to_string(kKeyF1)}));
}

TEST_F(Input, AKeyWhileAButtonIsHeldIsLost) {
    static constexpr WindowCallbacks kKeys{.onKey = logKey};
    openBoth(&kKeys);
    runMouse({mouseAt(kMouseLeftPress, 160, 130)});
    guiLog.clear();
    runKeys({kKeyX});
    runMouse({mouseAt(kMouseLeftRelease, 160, 130)});
    // The key was taken from the queue and dropped while the button was down. Had it merely been
    // held back, this dispatch would log "key:field".
    winDispatchKeys();
    EXPECT_EQ(guiLog, (std::vector<std::string>{"release:ok", "hover:ok"}));
}

TEST_F(Input, TheFocusRules) {
    openBoth();
    // The first default-focus window wins; else the last tab stop.
    EXPECT_EQ(guiState.focusWindow, &in(kField));
    in(kField).flags &= ~kWinDefaultFocus;
    // Without a default focus the tab stops are ok and lower, and the later one, lower, gets the
    // focus.
    winFocusFirst(dialog_.root());
    EXPECT_EQ(guiState.focusWindow, &in(kLower));
    // A disabled window is passed over, its children are still visited.
    in(kLower).flags &= ~kWinTabStop;
    in(kPanel).flags |= kWinDisabled;
    winFocusFirst(dialog_.root());
    // This differs from the hit test, where a disabled panel hides ok as well.
    EXPECT_EQ(guiState.focusWindow, &in(kOk));
    in(kPanel).flags &= ~kWinDisabled;

    // The next one in tree order, wrapping through the root; with only one
    // focusable window the focus stays.
    in(kField).flags |= kWinTabStop;
    // The candidates are now ok and field, in that tree order, so two steps from ok lead to the
    // field and back.
    winFocusNext();
    EXPECT_EQ(guiState.focusWindow, &in(kField));
    winFocusNext();
    EXPECT_EQ(guiState.focusWindow, &in(kOk));
    in(kField).flags &= ~kWinTabStop;
    winFocusNext();
    EXPECT_EQ(guiState.focusWindow, &in(kOk));

    // Leaving with nowhere to go leaves nobody with the focus; entering
    // takes it only when nobody has it.
    winFocusLeave(&in(kOk));
    EXPECT_EQ(guiState.focusWindow, nullptr);
    EXPECT_EQ(in(kOk).flags & kWinFocused, 0u);
    // The label is no tab stop, so it is refused even though the focus is free.
    winFocusEnter(&in(kLabel));
    EXPECT_EQ(guiState.focusWindow, nullptr);
    winFocusEnter(&in(kOk));
    EXPECT_EQ(guiState.focusWindow, &in(kOk));
    in(kLower).flags |= kWinTabStop;
    winFocusEnter(&in(kLower));
    EXPECT_EQ(guiState.focusWindow, &in(kOk));
    // Lower is a candidate again, so this time leaving hands the focus on instead of clearing it.
    winFocusLeave(&in(kOk));
    EXPECT_EQ(guiState.focusWindow, &in(kLower));
}

TEST_F(Input, HoversAndWheelTurnsFindTheWindowUnderThePointer) {
    openBoth();
    struct Case {
        const char* what;
        int32_t (*hoverOutside)(Window*);
        std::vector<MouseEvent> events;
        std::vector<std::string> log;
    };
    // The last case must stay last, because it ends with the button held and a following case
    // would get drags instead of hovers. Its one move produces two drags: the first for the
    // position with no wheel, the second carrying the 3 steps.
    const Case cases[] = {
        {"over the dialog", nullptr, {mouseAt(kMouseMove, 160, 170)}, {"hover:label"}},
        {"the wheel goes to the window under the pointer",
         nullptr,
         {mouseAt(kMouseMove, 350, 200, 0, -2)},
         {"hover:lower", "wheel:lower", "steps:-2"}},
        {"windows behind see nothing without onHoverOutside", nullptr, {mouseAt(kMouseMove, 600, 400)}, {}},
        {"a negative onHoverOutside lets the search go on",
         searchBehind,
         {mouseAt(kMouseMove, 600, 400)},
         {"hover:screen"}},
        {"a wheel turn while a button is held goes to the drag",
         nullptr,
         {mouseAt(kMouseLeftPress, 160, 130), mouseAt(kMouseMove, 600, 400, 0, 3)},
         {"press:ok", "drag:ok", "drag:ok", "dragWheel:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The callbacks live for one pass of the loop, so the root's pointer to them is cleared
        // before the pass ends.
        const WindowCallbacks callbacks{.onHoverOutside = c.hoverOutside};
        dialog_.root()->callbacks = &callbacks;
        guiLog.clear();
        mouseScript.assign(c.events.begin(), c.events.end());
        winDispatchMouse();
        EXPECT_EQ(guiLog, c.log);
        dialog_.root()->callbacks = nullptr;
    }
}

uint32_t hoverItem = 0;
int refreshes = 0;

TEST_F(Input, APointerMoveRefreshesTheInfoPanelWhileItsHoverWordIsSet) {
    openBoth();
    winSetInfoPanel(&hoverItem, [] { ++refreshes; });
    refreshes = 0;
    hoverItem = 0x37;
    runMouse({mouseAt(kMouseMove, 160, 170), mouseAt(kMouseMove, 161, 170)});
    // The first move calls the refresh and sets the word to 0, so the second move finds nothing to
    // refresh. The callback here leaves the word alone; the clearing is done by the dispatch.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(hoverItem, 0u);
    // Takes the registration back, so that later pointer moves no longer use this word or
    // callback.
    winSetInfoPanel(nullptr, nullptr);
}

TEST_F(Input, ATooltipCountsDownFromThePointersArrival) {
    openBoth();
    runMouse({mouseAt(kMouseMove, 390, 220)});
    EXPECT_EQ(guiState.tooltipWindow, &in(kUpper));
    EXPECT_EQ(guiState.tooltipCountdown, 12u);
    // Eleven ticks take the count from 12 to 1, one short of running out.
    for (int i = 0; i < 11; ++i) winTooltipTick();
    // Moving within the same window keeps the count.
    runMouse({mouseAt(kMouseMove, 400, 230)});
    EXPECT_EQ(guiState.tooltipCountdown, 1u);
    winTooltipTick();
    EXPECT_EQ(guiState.tooltipCountdown, 0u);
    // A tick at 0 must leave it there; the count is unsigned and would otherwise wrap to a huge
    // value.
    winTooltipTick();
    EXPECT_EQ(guiState.tooltipCountdown, 0u);

    // Leaving the window, holding a button or disabling it starts over.
    runMouse({mouseAt(kMouseMove, 350, 200)});
    EXPECT_EQ(guiState.tooltipWindow, nullptr);
    EXPECT_EQ(guiState.tooltipCountdown, 12u);
    runMouse({mouseAt(kMouseMove, 390, 220)});
    in(kUpper).flags |= kWinDisabled;
    // No pointer event follows the disabling, so the tick itself has to notice it.
    winTooltipTick();
    EXPECT_EQ(guiState.tooltipWindow, nullptr);
    in(kUpper).flags &= ~kWinDisabled;
    runMouse({mouseAt(kMouseMove, 390, 220), mouseAt(kMouseLeftPress, 390, 220)});
    winTooltipTick();
    EXPECT_EQ(guiState.tooltipWindow, nullptr);
    EXPECT_EQ(guiState.tooltipCountdown, 12u);

    // Only the front window shows tooltips.
    runMouse({mouseAt(kMouseLeftRelease, 390, 220)});
    // The point (20, 20) is on the screen's button, which now has a tooltip, but the dialog is
    // still in front. The button was released beforehand so that a held button cannot be the
    // reason for the empty result.
    screen_.get<1>().flags |= kWinTooltip;
    winTooltipTrack(20, 20);
    EXPECT_EQ(guiState.tooltipWindow, nullptr);
}

}  // namespace
