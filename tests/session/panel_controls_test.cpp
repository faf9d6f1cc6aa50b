// The panel's controls: the click records of the panel, group and build
// buttons, their pointer and the popup's hover, the check boxes with two
// values in their caption, and the texts that follow the pause and speed.
#include "session/panel_controls.h"

#include "gui/input_routing.h"
#include "platform/keyboard.h"
#include "session/session_control.h"
#include "session_fixture.h"

namespace {

// The screen of the tests, the whole screen:
//
//   panel   (100, 100)-(140, 120)  panel button with a click, event A
//   group   (200, 100)-(240, 120)  group button, event B
//   build   (300, 100)-(340, 120)  build button, event C
//   check   (100, 200)-(300, 214)  check box with two numbers
//   checkB  (100, 230)-(300, 244)  check box with two texts
//   plain   (100, 260)-(300, 274)  check box with the filled-in text
//   pause   (100, 300)-(300, 340)  pause label over the recording window
//   speed   (350, 300)-(500, 320)  text by speed
//   under   (100, 300)-(500, 340)  a recording window beneath the two
constexpr WindowTree kPanel{
    Window{.depth = 0, .anchor = kAnchorFill},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {100, 300, 500, 340}}, "under"},
    PanelButton{{{.depth = 1,
                  .windowClass = &panelButtonClass,
                  .offset = {100, 100, 140, 120},
                  .state = kImageButtonHitRect | kImageButtonClick,
                  .eventCode = kEventA},
                 {.clickSound = kClick}}},
    GroupButton{{{.depth = 1,
                  .windowClass = &groupButtonClass,
                  .offset = {200, 100, 240, 120},
                  .state = kImageButtonHitRect,
                  .eventCode = kEventB},
                 {}}},
    BuildButton{{{{.depth = 1,
                   .windowClass = &buildButtonClass,
                   .offset = {300, 100, 340, 120},
                   .state = kImageButtonHitRect,
                   .eventCode = kEventC},
                  {}}},
                {.cost = 250}},
    PanelCheckBox{{{.depth = 1, .windowClass = &panelCheckBoxClass, .offset = {100, 200, 300, 214}, .state = kCheckLook},
                   {.text = kTextTwoValues}},
                  {.first = 12, .second = 34}},
    PanelCheckBoxB{{{.depth = 1, .windowClass = &panelCheckBoxBClass, .offset = {100, 230, 300, 244}, .state = kCheckLook},
                    {.text = kTextNamedValues}},
                   {.first = u"one", .second = u"two"}},
    CheckBox{{.depth = 1, .windowClass = &checkBoxClass, .offset = {100, 260, 300, 274}, .state = kCheckLook},
             {.text = kTextFilled}},
    PauseLabel{{.depth = 1, .windowClass = &pauseLabelClass, .offset = {100, 300, 300, 340}, .state = kShownWhilePaused},
               {.text = kTextFilled}},
    PanelTextView{{.depth = 1, .windowClass = &panelTextViewClass, .offset = {350, 300, 500, 320}, .state = kTextBySpeed},
                  {.text = kTextSpeed}},
};
// The values are the positions of the records in kPanel, with the root as 0. A control added to or
// moved in the tree needs the same change here, because at() turns the index into a typed
// reference without checking it.
enum : std::size_t { kRoot, kUnder, kPanelButton, kGroup, kBuild, kCheck, kCheckB, kPlain, kPause, kSpeed };

std::vector<Window*> popupHovers;
void recordPopupHover(Window* button) { popupHovers.push_back(button); }

// Runs a copy of the tree as the open screen. Keyboard modifiers, session flags and game speed are
// globals that the controls read, so they are put to known values before each test and put back
// after it.
class PanelControls : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        // The base fixture has to be set up before the tree is opened, and the globals are set
        // once the tree is open, so each test body starts with no modifier held, no session flag
        // set and speed 1.
        winOpen(panel_, nullptr);
        KeyModifiers = 0;
        sessionFlags = 0;
        gameSpeed = 1;
        popupHovers.clear();
    }
    void TearDown() override {
        // These globals outlive the fixture, so a modifier or the pause flag left by one test
        // would otherwise still be set for whatever test runs next in the program.
        KeyModifiers = 0;
        sessionFlags = 0;
        gameSpeed = 1;
        SessionWindowTest::TearDown();
    }
    template <class T>
    T& at(std::size_t index) {
        // The cast is unchecked: T has to be the type that kPanel holds at this index, or a base
        // of it.
        return static_cast<T&>(*panel_.record(int32_t(index)));
    }
    // kPanel is constexpr, so the tests work on a mutable copy. Each test gets a new one, which is
    // why changes to state, flags, text or position need no undoing.
    std::remove_const_t<decltype(kPanel)> panel_ = kPanel;
};

TEST_F(PanelControls, ButtonsRecordHowTheyWereClicked) {
    struct Case {
        const char* what;
        std::vector<MouseEvent> events;
        uint32_t modifiers;
        uint32_t record;
        bool fires;
    };
    // The expected record is the held modifier bits, unchanged, combined with a bit for the kind
    // of click. A plain left click adds nothing, the right button adds kClickRight, and the middle
    // button adds the same kClickDouble as a left press carrying 0x80000000.
    const Case cases[] = {
        {"plain click", {mouseAt(kMouseLeftPress, 110, 110), mouseAt(kMouseLeftRelease, 110, 110)}, 0, 0, true},
        {"with Shift and Ctrl",
         {mouseAt(kMouseLeftPress, 110, 110), mouseAt(kMouseLeftRelease, 110, 110)},
         kModLeftShift | kModLeftCtrl,
         kModLeftShift | kModLeftCtrl,
         true},
        {"double click",
         {mouseAt(kMouseLeftPress, 110, 110, 0x80000000u), mouseAt(kMouseLeftRelease, 110, 110)},
         kModLeftAlt,
         kClickDouble | kModLeftAlt,
         true},
        {"middle button", {mouseAt(kMouseMiddlePress, 110, 110), mouseAt(kMouseMiddleRelease, 110, 110)}, 0, kClickDouble, true},
        {"right button",
         {mouseAt(kMouseRightPress, 110, 110), mouseAt(kMouseRightRelease, 110, 110)},
         kModRightShift,
         kClickRight | kModRightShift,
         true},
        // The release still fires: the panel's buttons post on every release.
        {"released off the button",
         {mouseAt(kMouseLeftPress, 110, 110), mouseAt(kMouseMove, 160, 110), mouseAt(kMouseLeftRelease, 160, 110)},
         kModLeftCtrl,
         kModLeftCtrl,
         true},
    };
    PanelButton& b = at<PanelButton>(kPanelButton);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        postedEvents.clear();
        playedSounds.clear();
        // The old record is nonzero so that the plain click, which expects 0, proves that the
        // click overwrote the record and did not just leave it alone or add bits to it.
        b.clickRecord = 0x12345678;
        KeyModifiers = c.modifiers;
        mouseScript.assign(c.events.begin(), c.events.end());
        // The modifiers and the script have to be in place before this call, as the handlers read
        // both during dispatch. The events are delivered afterwards, and only then is postedEvents
        // compared.
        winDispatchMouse();
        winDeliverEvents();
        EXPECT_EQ(b.clickRecord, c.record);
        // The pressed look has to be gone even in the last case, where the release comes at x =
        // 160, beyond the button's right edge at 140.
        EXPECT_EQ(b.state & kButtonOn, 0u);
        if (c.fires) {
            EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventA, &b}}));
            // One sound is expected for the whole click, so press and release together must not
            // play it twice.
            EXPECT_EQ(playedSounds, (std::vector<PlayedSound>{{kClick, 0x8000, 0x8000}}));
        } else {
            EXPECT_TRUE(postedEvents.empty());
            EXPECT_TRUE(playedSounds.empty());
        }
    }
}

TEST_F(PanelControls, ButtonLooksPressedUntilReleasedAndIsSilentWithoutItsClickBit) {
    GroupButton& g = at<GroupButton>(kGroup);
    // Only the press is dispatched, which leaves the button held down so that its pressed state
    // can be seen before the release.
    mouseScript.assign({mouseAt(kMouseLeftPress, 210, 110)});
    winDispatchMouse();
    EXPECT_NE(g.state & kButtonOn, 0u);
    // Ctrl goes down between press and release. Finding it in the record shows that the modifiers
    // are taken at the release, not at the press.
    KeyModifiers = kModLeftCtrl;
    runMouse({mouseAt(kMouseLeftRelease, 210, 110)});
    EXPECT_EQ(g.state & kButtonOn, 0u);
    EXPECT_EQ(g.clickRecord, kModLeftCtrl);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventB, &g}}));
    // The group button's state in kPanel lacks kImageButtonClick and it names no click sound, yet
    // its event is still posted: sound and event do not depend on each other.
    EXPECT_TRUE(playedSounds.empty());

    // Disabled: neither pressed nor fired.
    postedEvents.clear();
    g.flags |= kWinDisabled;
    // The two handlers are called directly, without the mouse dispatch, so it is their own check
    // of kWinDisabled that is tested here and not the choice of the window under the pointer.
    panelButtonPress(&g, 210, 110, 0);
    panelButtonRelease(&g, 210, 110, 0);
    EXPECT_EQ(g.state & kButtonOn, 0u);
    winDeliverEvents();
    EXPECT_TRUE(postedEvents.empty());
}

TEST_F(PanelControls, HoverChoosesThePointerAndTellsThePopup) {
    // The hover routine reaches the popup through a slot in panelButtonRoutines. With the recorder
    // in that slot, each notification ends up in popupHovers.
    SlotOverride<decltype(panelButtonRoutines.popupHover)> popup{panelButtonRoutines.popupHover, recordPopupHover};
    PanelButton& b = at<PanelButton>(kPanelButton);
    EXPECT_EQ(b.windowClass->hover(&b, 110, 110), kPanelButtonPointer);
    KeyModifiers = kModRightCtrl;
    EXPECT_EQ(b.windowClass->hover(&b, 110, 110), kPanelButtonCtrlPointer);
    // Both hovers are reported, with Ctrl and without: the modifier changes the pointer that is
    // returned, not whether the popup hears of it.
    EXPECT_EQ(popupHovers, (std::vector<Window*>{&b, &b}));

    // A group button has no hover of its own.
    GroupButton& g = at<GroupButton>(kGroup);
    EXPECT_EQ(g.windowClass->hover(&g, 210, 110), 0u);
    // The count is still that of the two panel button hovers, so hovering the group button told
    // the popup nothing.
    EXPECT_EQ(popupHovers.size(), 2u);
}

// The number has no meaning beyond being easy to recognise: the test looks for it as the result of
// the build button's hover.
uint32_t buildHoverShape(Window*, int32_t, int32_t) { return 0x33; }
std::vector<Window*> buildDraws;
void recordBuildDraw(Window* w, ClipRect) { buildDraws.push_back(w); }

TEST_F(PanelControls, BuildButtonRecordsTheModifiersAndUsesThePopupsDrawing) {
    BuildButton& b = at<BuildButton>(kBuild);
    KeyModifiers = kModLeftShift;
    // The press carries the same 0x80000000 that gives a panel button kClickDouble. A build button
    // drops it, so the record holds Shift and nothing else.
    runMouse({mouseAt(kMouseLeftPress, 310, 110, 0x80000000u), mouseAt(kMouseLeftRelease, 310, 110)});
    EXPECT_EQ(b.clickRecord, kModLeftShift) << "the release sets the record to the modifiers alone";
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventC, &b}}));
    runMouse({mouseAt(kMouseRightPress, 310, 110), mouseAt(kMouseRightRelease, 310, 110)});
    // Shift is still held from the first click. Unlike the double click, the right button does
    // leave its bit in the record.
    EXPECT_EQ(b.clickRecord, kClickRight | kModLeftShift);
    EXPECT_EQ(b.cost, 250);

    buildDraws.clear();
    SlotOverride<decltype(panelButtonRoutines.buildButtonDraw)> draw{panelButtonRoutines.buildButtonDraw,
                                                                     recordBuildDraw};
    SlotOverride<decltype(panelButtonRoutines.buildButtonHover)> hover{panelButtonRoutines.buildButtonHover,
                                                                       buildHoverShape};
    // Drawing and hover are called through the window class, so the test covers both the entries
    // in the class and their way on to the two replaced slots.
    b.windowClass->draw(&b, kScreen);
    EXPECT_EQ(buildDraws, (std::vector<Window*>{&b}));
    EXPECT_EQ(b.windowClass->hover(&b, 310, 110), 0x33u);
}

TEST_F(PanelControls, CheckBoxesShowTheirTwoValuesInTheCaption) {
    PanelCheckBox& numbers = at<PanelCheckBox>(kCheck);
    CheckBox& plain = at<CheckBox>(kPlain);
    clearScreen();
    numbers.windowClass->draw(&numbers, kScreen);
    // The drawing itself puts the two numbers where the text finds them, so filled() gives the
    // current caption only after a draw.
    EXPECT_EQ(filled(kTextTwoValues), "A12/34");
    // A copy is kept because the screen is cleared and drawn again for the comparison.
    const std::vector<uint32_t> drawn = pixels();
    // The same box with the text written out, moved onto the first one.
    clearScreen();
    // Both boxes span x = 100 to 300 and share the same look, so matching the top and bottom edges
    // is enough to make the two drawings comparable pixel by pixel.
    plain.y0 = numbers.y0;
    plain.y1 = numbers.y1;
    checkDraw(&plain, kScreen);
    EXPECT_EQ(drawn, pixels());

    // Changing the field needs no further call: the next draw reads it and the caption follows.
    numbers.first = 7;
    numbers.windowClass->draw(&numbers, kScreen);
    EXPECT_EQ(filled(kTextTwoValues), "A7/34");

    PanelCheckBoxB& texts = at<PanelCheckBoxB>(kCheckB);
    texts.windowClass->draw(&texts, kScreen);
    EXPECT_EQ(filled(kTextNamedValues), "Bone-two");
    // A null text counts as empty, so the caption keeps its fixed parts and loses just the second
    // value.
    texts.second = nullptr;
    texts.windowClass->draw(&texts, kScreen);
    EXPECT_EQ(filled(kTextNamedValues), "Bone-");
}

TEST_F(PanelControls, CheckBoxesKeepTheCheckBoxInput) {
    PanelCheckBox& numbers = at<PanelCheckBox>(kCheck);
    // The click at (102, 205) lands close to the left end of the box, which covers (100, 200) to
    // (300, 214).
    runMouse({mouseAt(kMouseLeftPress, 102, 205), mouseAt(kMouseLeftRelease, 102, 205)});
    EXPECT_NE(numbers.state & kCheckChecked, 0u);
}

TEST_F(PanelControls, PauseLabelShowsOnlyWhilePaused) {
    PauseLabel& label = at<PauseLabel>(kPause);
    clearScreen();
    label.windowClass->draw(&label, kScreen);
    EXPECT_EQ(pixels(), drawReference([] {}));
    sessionFlags = kSessionPaused;
    // The screen is not cleared in between, because the first draw has just been shown to leave it
    // blank.
    label.windowClass->draw(&label, kScreen);
    EXPECT_EQ(pixels(), drawReference([&] { textBoxDraw(&label, kScreen); }));
    // Guards the comparison above: if textBoxDraw drew nothing, both pictures would be blank and
    // would match without proving anything.
    EXPECT_NE(pixels(), drawReference([] {}));
}

TEST_F(PanelControls, TextViewFollowsTheGameSpeed) {
    PanelTextView& view = at<PanelTextView>(kSpeed);
    struct Case {
        uint32_t speed;
        TextId shown;  // kTextIdEmpty: nothing
    };
    // Speed 1 shows nothing, and from 2 on the text is kTextSpeed + (speed - 2), so speed 4 shows
    // kTextSpeed + 2. The texts therefore have to keep consecutive ids.
    const Case cases[] = {{1, kTextIdEmpty}, {2, kTextSpeed}, {3, kTextSpeed + 1}, {4, kTextSpeed + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        gameSpeed = c.speed;
        clearScreen();
        view.windowClass->draw(&view, kScreen);
        const std::vector<uint32_t> expected = drawReference([&] {
            if (c.shown == kTextIdEmpty) return;
            // The reference borrows the view itself, drawing it as a plain caption with the
            // expected text. Its own id has to be put back afterwards, since it is the base from
            // which the next round counts.
            view.text = c.shown;
            captionDraw(&view, kScreen);
            view.text = kTextSpeed;
        });
        EXPECT_EQ(pixels(), expected);
        EXPECT_EQ(view.text, kTextSpeed);
    }
    // Without its speed bit it is a caption.
    view.state = 0;
    // Speed 1 drew nothing in the table above. That the caption appears now shows that the state
    // bit, not the speed, decides whether the view can be hidden.
    gameSpeed = 1;
    clearScreen();
    view.windowClass->draw(&view, kScreen);
    EXPECT_EQ(pixels(), drawReference([&] { captionDraw(&view, kScreen); }));
}

TEST_F(PanelControls, ThePointerPassesThroughTheTexts) {
    // Paused, so that the label is showing while it is clicked. A label that is hidden would make
    // a weaker case.
    sessionFlags = kSessionPaused;
    guiLog.clear();
    click(150, 320);  // the pause label
    click(400, 310);  // the text view
    std::vector<std::string> presses;
    for (const std::string& entry : guiLog) {
        // Other kinds of entry in guiLog are left out, as the test is about which window received
        // the presses.
        if (entry.starts_with("press")) presses.push_back(entry);
    }
    EXPECT_EQ(presses, (std::vector<std::string>{"press:under", "press:under"}));
}

}  // namespace
