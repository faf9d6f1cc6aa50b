// Buttons and check boxes: push and latching buttons under the pointer,
// default and cancel keys, the space bar, group switching, picture buttons
// and their animation, check boxes, radio groups and their drawing.
#include "control_fixture.h"

namespace {

// The panel of the tests, centred at (120, 90)-(520, 390):
//
//   push    (140, 110)-(220, 134)  push button with a click, tab stop
//   ok      (258, 108)-(342, 136)  default button (grown by 2 on every side)
//   cancel  (360, 110)-(440, 134)  cancel button
//   toggle  (140, 150)-(220, 174)  latching, toggles
//   on      (240, 150)-(320, 174)  latching, switches on only
//   check   (140, 200)-(300, 214)  check box, default focus
//   radio   (140, 220)-(300, 234)  radio button
constexpr WindowTree kButtonPanel{
    FramedPanel{
        {.depth = 0, .windowClass = &framedPanelClass, .anchor = kAnchorCentre, .offset = {-200, -150, 200, 150}}},
    TextButton{{.depth = 1,
                .windowClass = &textButtonClass,
                .offset = {20, 20, 100, 44},
                .flags = kWinTabStop,
                .state = kTextButtonClick,
                .eventCode = kEventA},
               {.text = 0x100, .clickSound = kClick}},
    TextButton{{.depth = 1,
                .windowClass = &textButtonClass,
                .offset = {140, 20, 220, 44},
                .flags = kWinTabStop,
                .state = kButtonDefault,
                .eventCode = kEventB},
               {.text = 0x100}},
    TextButton{{.depth = 1,
                .windowClass = &textButtonClass,
                .offset = {240, 20, 320, 44},
                .flags = kWinTabStop,
                .state = kButtonCancel | kTextButtonClick,
                .eventCode = kEventC},
               {.text = 0x100, .clickSound = kClick}},
    TextButton{{.depth = 1,
                .windowClass = &textButtonClass,
                .offset = {20, 60, 100, 84},
                .flags = kWinTabStop,
                .state = kButtonLatching | kButtonToggles | kTextButtonClick,
                .eventCode = kEventD},
               {.text = 0x100, .clickSound = kClick}},
    TextButton{{.depth = 1,
                .windowClass = &textButtonClass,
                .offset = {120, 60, 200, 84},
                .flags = kWinTabStop,
                .state = kButtonLatching | kTextButtonClick,
                .eventCode = kEventD},
               {.text = 0x100, .clickSound = kClick}},
    CheckBox{{.depth = 1,
              .windowClass = &checkBoxClass,
              .offset = {20, 110, 180, 124},
              .flags = kWinDefaultFocus,
              .state = kCheckLook | kCheckClick,
              .eventCode = kEventA},
             {.text = 0x100, .clickSound = kClick}},
    CheckBox{{.depth = 1,
              .windowClass = &checkBoxClass,
              .offset = {20, 130, 180, 144},
              .flags = kWinTabStop,
              .state = kCheckClick,
              .eventCode = kEventB},
             {.text = 0x100, .clickSound = kClick}},
};
// Positions of the records in kButtonPanel, counted from the panel itself at 0. They must follow
// the order of the initialisers above, because a control inserted there without a name here shifts
// all the later ones.
enum : std::size_t { kPanel, kPush, kOk, kCancel, kToggle, kOn, kCheck, kRadio };

// Opens a fresh copy of the panel for each test, so bits a test leaves in a window's state or
// flags do not reach the next test. Within one test the cases share the panel and have to reset
// what they change.
class Buttons : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        winOpen(panel_, nullptr);
    }
    Window& at(std::size_t index) { return *panel_.record(int32_t(index)); }
    // The constant tree serves as a template. The windows are written to while open (place, state,
    // flags, focus), so the fixture holds a copy without the const.
    std::remove_const_t<decltype(kButtonPanel)> panel_ = kButtonPanel;
};

TEST_F(Buttons, APushButtonFiresOnlyWhenReleasedOverIt) {
    struct Case {
        const char* what;
        std::vector<MouseEvent> events;
        bool fires;
    };
    // The button covers x 140 to 219 and y 110 to 133. So (219, 133) is its last pixel, and a
    // release there still fires, while (139, 120) lies one pixel to its left. In that last case
    // the release is over the button, but without a press on it nothing fires.
    const Case cases[] = {
        {"press and release on it", {mouseAt(kMouseLeftPress, 150, 120), mouseAt(kMouseLeftRelease, 150, 120)}, true},
        {"moved off, released off",
         {mouseAt(kMouseLeftPress, 150, 120), mouseAt(kMouseMove, 300, 300), mouseAt(kMouseLeftRelease, 300, 300)},
         false},
        {"moved off, released over another button",
         {mouseAt(kMouseLeftPress, 150, 120), mouseAt(kMouseMove, 380, 120), mouseAt(kMouseLeftRelease, 380, 120)},
         false},
        {"moved off and back on",
         {mouseAt(kMouseLeftPress, 150, 120), mouseAt(kMouseMove, 300, 300), mouseAt(kMouseMove, 219, 133),
          mouseAt(kMouseLeftRelease, 219, 133)},
         true},
        {"pressed beside it", {mouseAt(kMouseLeftPress, 139, 120), mouseAt(kMouseLeftRelease, 150, 120)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The logs are shared by all cases, so they are emptied before each one. Otherwise the
        // event of the first case would count against the second.
        postedEvents.clear();
        playedSounds.clear();
        mouseScript.assign(c.events.begin(), c.events.end());
        winDispatchMouse();
        winDeliverEvents();
        // An event is compared by its code and its sender. The check box posts kEventA too, so the
        // code alone would not prove that the push button fired.
        const std::vector<PostedEvent> fired{{kEventA, &at(kPush)}};
        const std::vector<PlayedSound> clicked{{kClick, 0x8000, 0x8000}};
        EXPECT_EQ(postedEvents, c.fires ? fired : std::vector<PostedEvent>{});
        EXPECT_EQ(playedSounds, c.fires ? clicked : std::vector<PlayedSound>{});
        // However the gesture ended, the pressed look must be gone, also when the pointer was
        // released elsewhere.
        EXPECT_EQ(at(kPush).state & kButtonOn, 0u);
    }
}

TEST_F(Buttons, APushButtonLooksPressedWhileThePointerIsOnIt) {
    // The script ends without a release, so the button is still held between the two dispatches
    // and its look can be read in the middle of the gesture.
    mouseScript.assign({mouseAt(kMouseLeftPress, 150, 120)});
    winDispatchMouse();
    EXPECT_NE(at(kPush).state & kButtonOn, 0u);
    mouseScript.assign({mouseAt(kMouseMove, 220, 120)});  // the right edge is exclusive
    winDispatchMouse();
    EXPECT_EQ(at(kPush).state & kButtonOn, 0u);
    EXPECT_TRUE(postedEvents.empty());
}

TEST_F(Buttons, ADefaultButtonIsLargerButIgnoresPressesInItsOuterMargin) {
    const Window& ok = at(kOk);
    // The offset 140 to 220 in a panel whose left edge is at 120 gives 260 to 340, and two more
    // pixels on each side give 258 to 342. Likewise 110 to 134 becomes 108 to 136.
    EXPECT_EQ((WindowEdges<int32_t>{ok.x0, ok.y0, ok.x1, ok.y1}), (WindowEdges<int32_t>{258, 108, 342, 136}));
    // Reopened, it does not grow again.
    ASSERT_TRUE(winClose(panel_.root()));
    // ok is a reference into the fixture's tree, so it still names the same record after the close
    // and shows the place worked out by the second opening.
    winOpen(panel_, nullptr);
    EXPECT_EQ(ok.x0, 258);

    // The points step over each edge of the rectangle before it grew, (260, 110)-(340, 134): 259
    // misses and 260 hits, 339 hits and 340 misses, and the same for the top and bottom. The left
    // and top edges are inclusive, the right and bottom ones exclusive.
    const struct {
        int32_t x, y;
        bool hit;
    } cases[] = {{259, 120, false}, {260, 120, true},  {300, 109, false}, {300, 110, true},
                 {339, 120, true},  {340, 120, false}, {300, 133, true},  {300, 134, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        postedEvents.clear();
        click(c.x, c.y);
        EXPECT_EQ(postedEvents.size(), c.hit ? 1u : 0u);
    }
}

TEST_F(Buttons, EnterAndEscapeReachTheDefaultAndCancelButtonsTheSpaceBarNeedsTheFocus) {
    std::vector<std::string> screenKeys;
    // The key callback is a lambda without captures, so it cannot reach a local vector directly.
    // This static pointer leads it to screenKeys, and it has to be set before a key is run.
    static std::vector<std::string>* keysSeen = nullptr;
    keysSeen = &screenKeys;
    static const WindowCallbacks callbacks{
        .onKey = [](Window*, uint32_t key, uint32_t) { keysSeen->push_back(std::to_string(key)); }};
    // SetUp opened the panel without callbacks, so it is closed and opened again with them. The
    // screen's callback then logs the keys that no control took.
    ASSERT_TRUE(winClose(panel_.root()));
    winOpen(panel_, &callbacks);

    struct Case {
        const char* what;
        std::size_t focus;
        uint32_t state;  // or-ed into the focused window's state
        uint32_t key;
        std::vector<PostedEvent> events;
        std::size_t focusAfter;
        bool clicks;
        bool reachesScreen;
    };
    // Enter and Escape fire their button from wherever the focus is and bring the focus along.
    // Only the cancel and push buttons carry a click sound, so firing ok stays silent. A key that
    // a control took must not reach the screen, and a refused one must.
    const Case cases[] = {
        {"Enter from the check box", kCheck, 0, kKeyEnter, {{kEventB, &at(kOk)}}, kOk, false, false},
        {"Escape from the check box", kCheck, 0, kKeyEsc, {{kEventC, &at(kCancel)}}, kCancel, true, false},
        {"Enter on the default button", kOk, 0, kKeyEnter, {{kEventB, &at(kOk)}}, kOk, false, false},
        {"the space bar on the push button", kPush, 0, kKeySpace, {{kEventA, &at(kPush)}}, kPush, true, false},
        {"the space bar, refused by the push button", kPush, kButtonNoSpace, kKeySpace, {}, kPush, false, true},
        {"a letter nobody takes", kPush, 0, kKeyLetterA, {}, kPush, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        postedEvents.clear();
        playedSounds.clear();
        screenKeys.clear();
        // The focus is set first, because the space bar goes to the focused window. The extra
        // state bits are on just while the key runs and are then removed, so a case may name only
        // bits that its window does not already have.
        winSetFocus(&at(c.focus));
        at(c.focus).state |= c.state;
        runKey(c.key);
        at(c.focus).state &= ~c.state;
        EXPECT_EQ(postedEvents, c.events);
        EXPECT_EQ(guiState.focusWindow, &at(c.focusAfter));
        EXPECT_EQ(playedSounds.size(), c.clicks ? 1u : 0u);
        EXPECT_EQ(screenKeys.size(), c.reachesScreen ? 1u : 0u);
        // A push button fired by a key does not stay pressed.
        EXPECT_EQ(at(kPush).state & kButtonOn, 0u);
    }
}

TEST_F(Buttons, LatchingButtonsToggleOrSwitchOnAtThePress) {
    Window& toggle = at(kToggle);
    Window& on = at(kOn);
    // A point in the toggling button at (140, 150)-(220, 174); the later (250, 160) lies in the
    // one that only switches on. The same click given twice must bring the first button on and
    // then off again.
    click(150, 160);
    EXPECT_NE(toggle.state & kButtonOn, 0u);
    click(150, 160);
    EXPECT_EQ(toggle.state & kButtonOn, 0u);
    click(250, 160);
    EXPECT_NE(on.state & kButtonOn, 0u);
    // Switching off posts an event just as switching on does. Both buttons share kEventD, so only
    // the sender tells them apart.
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventD, &toggle}, {kEventD, &toggle}, {kEventD, &on}}));
    EXPECT_EQ(playedSounds.size(), 3u);

    // A switch-on button that is on does nothing at all, by mouse or key.
    postedEvents.clear();
    playedSounds.clear();
    click(250, 160);
    // The focus is needed for the key to get to this button at all; without it the test would pass
    // for the wrong reason.
    winSetFocus(&on);
    runKey(kKeySpace);
    EXPECT_TRUE(postedEvents.empty());
    EXPECT_TRUE(playedSounds.empty());
    EXPECT_NE(on.state & kButtonOn, 0u);

    // The space bar toggles the toggling one.
    winSetFocus(&toggle);
    runKey(kKeySpace);
    EXPECT_NE(toggle.state & kButtonOn, 0u);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventD, &toggle}}));
}

TEST_F(Buttons, DisablingAGroupByCodeMovesTheFocusOnAndKeepsItsMembersFromFiring) {
    // kEventA is the push button's and the check box's code.
    winSetFocus(&at(kCheck));
    // Works on every window below the root that has the code, here the push button and the focused
    // check box. The default button has kEventB and must stay enabled.
    winDisableByCode(panel_.root(), kEventA);
    EXPECT_NE(at(kPush).flags & kWinDisabled, 0u);
    EXPECT_NE(at(kCheck).flags & kWinDisabled, 0u);
    EXPECT_EQ(at(kOk).flags & kWinDisabled, 0u);
    // The focus moves forward to the radio button, the tab stop after the check box, and not back
    // to the default button, which is also enabled and comes earlier in the tree.
    EXPECT_EQ(guiState.focusWindow, &at(kRadio));
    click(150, 120);
    // Tries both ways to fire a disabled button, by the mouse above and here by the key, whether
    // or not the focus call has any effect.
    winSetFocus(&at(kPush));
    runKey(kKeySpace);
    EXPECT_TRUE(postedEvents.empty());
    EXPECT_TRUE(playedSounds.empty());

    // Leaves no window with the focus. Enabling hands out the focus only when it is free, and the
    // last check depends on that.
    winSetFocus(nullptr);
    winEnableByCode(panel_.root(), kEventA);
    EXPECT_EQ(at(kPush).flags & kWinDisabled, 0u);
    EXPECT_EQ(guiState.focusWindow, &at(kPush));  // the first one enabled takes the free focus
}

// ---- Drawing -------------------------------------------------------------

// The push button's caption "OK" (12 by 10) in its 80 by 24 rectangle.
constexpr int32_t kCaptionX = 140 + (80 - 12) / 2, kCaptionY = 110 + (24 - 10) / 2;

TEST_F(Buttons, ATextButtonDrawsItsFrameAndCentredCaptionInEachLook) {
    Window& push = at(kPush);
    // A focused caption gets a plate and another style, which the next test covers. Here the focus
    // bit has to be off for the plain looks.
    push.flags &= ~kWinFocused;
    struct Case {
        const char* what;
        uint32_t state, flags;
        uint32_t frame;
        TextStyle style;
        bool framed;
    };
    const Case cases[] = {
        {"normal", 0, 0, 0x4a, guiStyle.generalStyle, true},
        {"pressed", kButtonOn, 0, 0x52, guiStyle.buttonPressedStyle, true},
        {"disabled", 0, kWinDisabled, 0x8c, guiStyle.disabledStyle, true},
        {"disabled without a frame", kTextButtonNoFrameWhenDisabled, kWinDisabled, 0, guiStyle.disabledStyle, false},
        {"own colour", kWidgetOwnColour, 0, 0x4a, 0x50000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases or their bits into the same window, so the old values are kept and put back
        // after each one.
        const uint32_t state = push.state, flags = push.flags;
        push.state |= c.state;
        push.flags |= c.flags;
        // Set in every case, not just the last, so the first four also show that the button
        // ignores this style until kWidgetOwnColour is on.
        static_cast<TextButton&>(push).textStyle = 0x50000;
        clearScreen();
        textButtonDraw(&push, kScreen);
        // The expected picture is built from the reference helpers and compared over the whole
        // screen, so a stray pixel outside the button fails as well.
        const std::vector<uint32_t> reference = drawReference([&] {
            if (c.framed) refFrame(c.frame, 140, 110, 220, 134, 5, 4);
            // The caption is 12 by 10 in a rectangle of 80 by 24, so it starts at 140 + 34 = 174
            // and 110 + 7 = 117.
            fontDrawText(kCaptionX, kCaptionY, u"OK", c.style, kScreen);
        });
        EXPECT_EQ(pixels(), reference);
        push.state = state;
        push.flags = flags;
    }
}

TEST_F(Buttons, AFocusedCaptionSitsOnTheFocusPlate) {
    Window& push = at(kPush);
    winSetFocus(&push);
    clearScreen();
    textButtonDraw(&push, kScreen);
    // Steps in the order the button must paint them: frame, shadow, caption, plate. Where they
    // overlap the later one covers the earlier, so changing the order changes the expected pixels.
    const std::vector<uint32_t> reference = drawReference([&] {
        refFrame(0x4a, 140, 110, 220, 134, 5, 4);
        // The shadow one pixel right and below, cut where its right end begins.
        refTinted(0x86, kCaptionX - 2, kCaptionY);
        refTinted(0x88, kCaptionX + 12 + 4 - 3, kCaptionY);
        // With the caption at 174, the middle pieces of the shadow start at 175, 179 and 183. The
        // clip at 187 keeps them from running under the right end, which begins there.
        for (int32_t x = kCaptionX + 1; x < kCaptionX + 13; x += 4) {
            refTinted(0x87, x, kCaptionY, ClipRect{0, 0, kCaptionX + 13, kScreenHeight});
        }
        fontDrawText(kCaptionX, kCaptionY, u"OK", 0, kScreen);
        refImage(0x86, kCaptionX - 3, kCaptionY - 1);
        refImage(0x88, kCaptionX + 12, kCaptionY - 1);
        // The plate itself lies one pixel further left and up than its shadow: middle pieces at
        // 174, 178 and 182, clipped at 186, where the right end starts.
        for (int32_t x = kCaptionX; x < kCaptionX + 12; x += 4) {
            refImage(0x87, x, kCaptionY - 1, ClipRect{0, 0, kCaptionX + 12, kScreenHeight});
        }
    });
    EXPECT_EQ(pixels(), reference);

    // Without a plate, the caption alone.
    push.state |= kWidgetNoFocusPlate;
    // Notes the numbers of the images drawn, so the check can rule out all three plate pieces,
    // 0x86 to 0x88, without comparing pixels.
    PieceRecorder recorder;
    textButtonDraw(&push, kScreen);
    for (uint32_t image : recorder.images()) EXPECT_TRUE(image < 0x86 || image > 0x88) << image;
}

TEST_F(Buttons, ADisabledButtonDrawsNoChildrenAndWithItsHidingBitNothing) {
    TestWindow child{{.windowClass = &testWindowClass}, "child"};
    child.colour = 0xFFFF00FFu;
    Window& push = at(kPush);
    // The child is a local that is linked by hand in both directions. The tree outlives it, so the
    // link must be cut again before the test ends.
    push.child = &child;
    child.parent = &push;
    winPlace(&child, push.x0, push.y0, push.width, push.height);
    // Placing the child gave it the button's whole rectangle. Cut down to 10 by 10, it still
    // covers both pixels probed below, (2, 5) and (0, 1) from the button's corner.
    child.x1 = child.x0 + 10;
    child.y1 = child.y0 + 10;

    textButtonDraw(&push, kScreen);
    EXPECT_EQ(pixel(push.x0 + 2, push.y0 + 5), 0xFFFF00FFu);  // enabled: drawn over the frame
    clearScreen();
    push.flags |= kWinDisabled;
    textButtonDraw(&push, kScreen);
    // This pixel lies within the child's area. A value other than 0 here, and a colour other than
    // the child's at the next one, show that the frame was drawn and the child was not.
    EXPECT_NE(pixel(push.x0, push.y0 + 1), 0u);               // the disabled frame
    EXPECT_NE(pixel(push.x0 + 2, push.y0 + 5), 0xFFFF00FFu);  // no child
    clearScreen();
    push.state |= kTextButtonHiddenWhenDisabled;
    textButtonDraw(&push, kScreen);
    // The screen was cleared just before, so all zeros means that not a single pixel was written,
    // the frame included.
    EXPECT_EQ(pixels(), std::vector<uint32_t>(pixels().size(), 0u));
    push.child = nullptr;
}

// ---- Check boxes ---------------------------------------------------------

TEST_F(Buttons, ACheckBoxCountsOnlyPressesOnItsBox) {
    Window& check = at(kCheck);  // (140, 200), its box 10 by 10 with cut corners
    struct Case {
        const char* what;
        int32_t x, y;
        bool toggles;
    };
    // The first row of the box starts one pixel in: (140, 200) is cut away and (141, 200) belongs
    // to it. The caption lies inside the window's rectangle but does not count as a press.
    const Case cases[] = {
        {"the middle of the box", 145, 205, true},
        {"a cut corner", 140, 200, false},
        {"the box's edge", 141, 200, true},
        {"the caption", 170, 205, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        postedEvents.clear();
        // The box toggles, so a check mark left by the case before would turn the expected result
        // round.
        check.state &= ~kCheckChecked;
        click(c.x, c.y);
        EXPECT_EQ((check.state & kCheckChecked) != 0, c.toggles);
        EXPECT_EQ(postedEvents.size(), c.toggles ? 1u : 0u);
    }
}

TEST_F(Buttons, CheckLookTogglesAndClearsMixedRadioLookOnlySwitchesOn) {
    Window& check = at(kCheck);
    Window& radio = at(kRadio);
    // The mixed bit is set on an unchecked box. One click must leave it checked with the mixed bit
    // gone, and the next click must uncheck it.
    check.state |= kCheckMixed;
    click(145, 205);
    EXPECT_EQ(check.state & (kCheckChecked | kCheckMixed), kCheckChecked);
    click(145, 205);
    EXPECT_EQ(check.state & kCheckChecked, 0u);

    postedEvents.clear();
    playedSounds.clear();
    click(145, 225);
    click(145, 225);  // already on: the click again, no event
    EXPECT_NE(radio.state & kCheckChecked, 0u);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventB, &radio}}));
    EXPECT_EQ(playedSounds.size(), 2u);

    // The space bar: a radio button that is on does not take it.
    winSetFocus(&radio);
    // Called directly for its result, which tells whether the box took the key. A radio button
    // that is on has nothing left to switch, so it refuses the space bar, while the check box
    // takes it in either state.
    EXPECT_FALSE(checkKeyPress(&radio, kKeySpace, 0));
    winSetFocus(&check);
    EXPECT_TRUE(checkKeyPress(&check, kKeySpace, 0));
    EXPECT_FALSE(checkKeyPress(&check, kKeyEnter, 0));
    // The bit that makes a button refuse the space bar works for check boxes too.
    check.state |= kButtonNoSpace;
    EXPECT_FALSE(checkKeyPress(&check, kKeySpace, 0));
}

TEST_F(Buttons, ARadioGroupHasOneChosenAndTheFirstCheckedIsFound) {
    // These boxes are never opened or placed. The group functions need only the list and the bits
    // in each window, and zeroed boxes start out unchecked and enabled.
    CheckBox boxes[3] = {};
    Window* list[3] = {&boxes[0], &boxes[1], &boxes[2]};
    radioSelect(list, &boxes[1]);
    EXPECT_EQ(checkFirstChecked(list), 1u);
    // Choosing another member clears the one chosen before, so a caller never has to uncheck it.
    // The position found counts from 0.
    radioSelect(list, &boxes[2]);
    EXPECT_EQ(boxes[1].state & kCheckChecked, 0u);
    EXPECT_EQ(checkFirstChecked(list), 2u);
    EXPECT_TRUE(checkIsChecked(&boxes[2]));

    // Only a disabled box is checked.
    boxes[2].flags |= kWinDisabled;
    // checkIsChecked and checkFirstChecked pass over a disabled box although its check bit is
    // still set, and report nothing when no other is checked. checkFirstCheckedAny looks at the
    // bit alone and still finds it at 2.
    EXPECT_FALSE(checkIsChecked(&boxes[2]));
    EXPECT_EQ(checkFirstChecked(list), std::nullopt);
    EXPECT_EQ(checkFirstCheckedAny(list), 2u);
    checkSetChecked(&boxes[2], false);
    EXPECT_EQ(checkFirstCheckedAny(list), std::nullopt);

    // Latching buttons are switched the same way.
    Window* buttons[2] = {&at(kToggle), &at(kOn)};
    radioSelect(buttons, &at(kOn));
    EXPECT_EQ(at(kToggle).state & kButtonOn, 0u);
    EXPECT_NE(at(kOn).state & kButtonOn, 0u);
}

TEST_F(Buttons, ACheckBoxShowsTheBoxOfItsLookAndStateWithTheCaptionBesideIt) {
    // The radio button's window serves for both looks, because the look depends only on
    // kCheckLook. The cases therefore replace state and flags whole instead of adding bits.
    Window& box = at(kRadio);
    box.flags &= ~kWinFocused;
    struct Case {
        uint32_t state, flags;
        uint32_t image;
    };
    // In the pairs shown, the disabled image follows the enabled one directly: 0x48 and 0x49, 0x40
    // and 0x41, 0x44 and 0x45. Mixed goes before checked, as the case with both bits gives 0x45,
    // the disabled partner of the mixed 0x44.
    const Case cases[] = {
        {0, 0, 0x46},
        {kCheckChecked, 0, 0x48},
        {kCheckChecked, kWinDisabled, 0x49},
        {kCheckLook, 0, 0x40},
        {kCheckLook | kCheckChecked, 0, 0x42},
        {kCheckLook | kCheckMixed, 0, 0x44},
        {kCheckLook | kCheckMixed | kCheckChecked, kWinDisabled, 0x45},
        {kCheckLook, kWinDisabled, 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        box.state = c.state;
        box.flags = c.flags;
        clearScreen();
        checkDraw(&box, kScreen);
        const TextStyle style = (c.flags & kWinDisabled) != 0 ? guiStyle.disabledStyle : guiStyle.generalStyle;
        const std::vector<uint32_t> reference = drawReference([&] {
            refImage(c.image, 140, 220);
            // The caption begins 6 pixels right of the box, which is 10 wide: 140 + 10 + 6 = 156.
            fontDrawText(140 + 10 + 6, 220, u"OK", style, kScreen);
        });
        EXPECT_EQ(pixels(), reference);
    }
    box.state = kCheckHiddenWhenDisabled;
    box.flags = kWinDisabled;
    clearScreen();
    checkDraw(&box, kScreen);
    EXPECT_EQ(pixels(), std::vector<uint32_t>(pixels().size(), 0u));
}

// ---- Picture buttons -----------------------------------------------------

// A picture set: images 0 to 6, 10 by 10, opaque only on their right half.
Bytes halfPictures() {
    GfxBuilder set;
    for (int n = 0; n < 7; ++n) {
        std::vector<uint32_t> colours(100, 0);
        for (int y = 0; y < 10; ++y) {
            // Columns 0 to 4 stay 0 and so transparent. Each image gets its own colour; the
            // largest, 0x203040 * 7 = 0xE151C0, still fits below the alpha byte, so the right half
            // is opaque in all of them.
            for (int x = 5; x < 10; ++x) colours[size_t(y * 10 + x)] = 0xFF000000u | uint32_t(0x203040 * (n + 1));
        }
        set.image32(10, 10, colours);
    }
    return set.build();
}

class PictureButtons : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // The set is loaded at run time, so the initialisers of the tree leave it out. It goes
        // into both buttons before the tree opens, so that they open with their pictures.
        set_ = loadSet(halfPictures());
        tree_.get<1>().imageSet = set_;
        tree_.get<2>().imageSet = set_;
        winOpen(tree_, nullptr);
    }
    // Two buttons at (100, 100) and (200, 100): a push button and an
    // animated latching one that fires at the end of its pressed run.
    WindowTree<FramedPanel, ImageButton, ImageButton> tree_{
        FramedPanel{{.depth = 0, .windowClass = &framedPanelClass, .anchor = kAnchorFill}},
        ImageButton{{.depth = 1,
                     .windowClass = &imageButtonClass,
                     .offset = {100, 100, 110, 110},
                     .flags = kWinTabStop,
                     .state = kImageButtonClick | kButtonDefault,
                     .eventCode = kEventA},
                    {.normalImage = 0, .pressedImage = 1, .clickSound = kClick}},
        ImageButton{{.depth = 1,
                     .windowClass = &imageButtonClass,
                     .offset = {200, 100, 210, 110},
                     .state = kButtonLatching | kButtonToggles | kImageButtonAnimated | kImageButtonEventAtEnd,
                     .eventCode = kEventB},
                    {.normalImage = 0, .pressedImage = 3, .normalEnd = 3, .pressedEnd = 6}},
    };
    // Kept beside the tree so that a test can take the pictures away from a button and give them
    // back, or lend them to a tree of its own.
    SpriteSet* set_ = nullptr;
};

TEST_F(PictureButtons, APictureButtonIsHitOnItsPixelsOrWithItsBitByItsRectangle) {
    ImageButton& push = tree_.get<1>();
    struct Case {
        const char* what;
        uint32_t state;
        bool withSet;
        int32_t x;
        bool hit;
    };
    // The buttons' pictures are opaque from column 5 on, so on the button at x 100 the pixel 105
    // hits and 104 misses. With no pictures there is no pixel to test, and only the rectangle bit
    // makes the button hittable.
    const Case cases[] = {
        {"an opaque pixel", 0, true, 105, true},
        {"a transparent pixel", 0, true, 104, false},
        {"the rectangle, with its bit", kImageButtonHitRect, true, 100, true},
        {"without pictures", 0, false, 105, false},
        {"without pictures, with the bit", kImageButtonHitRect, false, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces just the rectangle bit. The other state bits must survive from case to case.
        push.state = (push.state & ~kImageButtonHitRect) | c.state;
        push.imageSet = c.withSet ? set_ : nullptr;
        // The hit test returns the window itself when hit. The click below then checks that the
        // mouse dispatch comes to the same answer.
        EXPECT_EQ(imageButtonHitTest(&push, c.x, 105) == &push, c.hit);
        postedEvents.clear();
        click(c.x, 105);
        EXPECT_EQ(postedEvents.size(), c.hit ? 1u : 0u);
    }
}

TEST_F(PictureButtons, APictureButtonFiredByAKeyPlaysNoClick) {
    // Enter gets to this button through kButtonDefault, without the focus being set. Unlike a text
    // button with its click bit, which sounds for a key as well, a picture button clicks for the
    // mouse alone.
    runKey(kKeyEnter);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventA, &tree_.get<1>()}}));
    EXPECT_TRUE(playedSounds.empty());
    click(105, 105);
    EXPECT_EQ(playedSounds.size(), 1u);  // by the mouse it clicks
}

TEST_F(PictureButtons, AnAnimatedButtonFiresWhenItsPressedRunReachesItsLastImage) {
    ImageButton& animated = tree_.get<2>();
    // Its first step was drawn at random within the normal run.
    EXPECT_LT(animated.animFrame, 3u);
    click(205, 105);
    EXPECT_NE(animated.state & kButtonOn, 0u);
    // The press switches the button on at once and starts the pressed run at its first step. The
    // event is held back by kImageButtonEventAtEnd.
    EXPECT_EQ(animated.animFrame, 0u);
    EXPECT_TRUE(postedEvents.empty());
    // The ticks step the run of the front window's buttons: 3, 4, 5.
    guiState.guiTicks = 1;
    winTick();
    winDeliverEvents();
    EXPECT_EQ(animated.animFrame, 1u);
    EXPECT_TRUE(postedEvents.empty());
    guiState.guiTicks = 1;
    winTick();
    winDeliverEvents();
    EXPECT_EQ(animated.animFrame, 2u);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventB, &animated}}));
    // The run cycles; the event came once.
    guiState.guiTicks = 3;
    winTick();
    winDeliverEvents();
    EXPECT_EQ(animated.animFrame, 2u);
    EXPECT_EQ(postedEvents.size(), 1u);

    // Drawn: the shadow, then the step's image of the pressed run.
    SlotOverride blit(displayServices.blitSprite, [](Surface*, const SpriteSet*, uint32_t image, int32_t, int32_t,
                                                     ClipRect) { guiLog.push_back(std::to_string(image)); });
    guiLog.clear();
    imageButtonDraw(&animated, kScreen);
    // The overridden slot logs the image number instead of drawing. Step 2 of a run that starts at
    // image 3 is image 5.
    EXPECT_EQ(guiLog, (std::vector<std::string>{"5"}));
}

TEST_F(PictureButtons, ADescribedButtonTakesItsPlaceAndPicturesFromItsDescriptionOnce) {
    // Static because the window holds a pointer to it. After the rectangle come the first image
    // and the exclusive end of the normal run, then the same two for the pressed run, as the
    // checks below read them back.
    static constexpr ImageButtonDescription kDescribed{{300, 200, 310, 210}, 1, 3, 4, 6};
    WindowTree<FramedPanel, ImageButton> tree{
        FramedPanel{{.depth = 0, .windowClass = &framedPanelClass, .anchor = kAnchorFill}},
        ImageButton{{.depth = 1, .windowClass = &imageButtonClass, .state = kImageButtonDescribed},
                    {.description = &kDescribed}},
    };
    ImageButton& b = tree.get<1>();
    // The description carries no image set, so the button still has to be given one before it
    // opens.
    b.imageSet = set_;
    winOpen(tree, nullptr);
    EXPECT_EQ((WindowEdges<int32_t>{b.x0, b.y0, b.x1, b.y1}), (WindowEdges<int32_t>{300, 200, 310, 210}));
    EXPECT_EQ((std::array<uint32_t, 4>{b.normalImage, b.normalEnd, b.pressedImage, b.pressedEnd}),
              (std::array<uint32_t, 4>{1, 3, 4, 6}));
    // Opening clears the bit once the values are copied, so later changes to the button are not
    // overwritten from the description.
    EXPECT_EQ(b.state & kImageButtonDescribed, 0u);
    // Column 6 of the picture at its new place, an opaque one, so the hit proves that place and
    // pictures work together.
    EXPECT_EQ(imageButtonHitTest(&b, 306, 205), &b);
}

TEST_F(PictureButtons, AButtonOnlyShownWhileOnIsNeitherDrawnNorHitWhileOff) {
    ImageButton& push = tree_.get<1>();
    push.state |= kImageButtonOnlyOn;
    // Differs from the normal image 0, so the log shows which of the two pictures was drawn.
    push.pressedImage = 2;
    SlotOverride blit(displayServices.blitSprite, [](Surface*, const SpriteSet*, uint32_t image, int32_t, int32_t,
                                                     ClipRect) { guiLog.push_back(std::to_string(image)); });
    guiLog.clear();
    imageButtonDraw(&push, kScreen);
    EXPECT_TRUE(guiLog.empty());
    // On, the button is drawn again. The overlay bit adds the normal picture first, and the log
    // was still empty, so the two entries come from this one call in drawing order.
    push.state |= kButtonOn | kImageButtonOverlay;
    imageButtonDraw(&push, kScreen);
    EXPECT_EQ(guiLog, (std::vector<std::string>{"0", "2"}));  // the normal picture under the pressed one
}

}  // namespace
