// The shaped button's pop-up: when it opens and closes, how a press is
// handed from child to child, the right-button re-press, its hit test and
// hover shapes, keys and groups, the layout and the drawing.
#include "gui/shaped_button.h"

#include "gui/tiled_picture.h"
#include "platform/keyboard.h"
#include "widget_fixture.h"

namespace {

constexpr SoundObject kClick = 5;

// A push button of the tests: pressed by a press, kept pressed while the
// pointer stays on it, fired by a release on it.
struct PushButton : Window {
    // Written after the colon in the log, so "fire:first" tells which child was reached.
    const char* name = "";
    bool pressed = false;
};
// The cast is unchecked, so kPushClass may be attached to a PushButton entry and to no other kind
// of window.
PushButton* asPush(Window* w) { return static_cast<PushButton*>(w); }
void logPush(const char* what, Window* w) { guiLog.push_back(std::string(what) + ":" + asPush(w)->name); }

// A bare record of callbacks. Its hover callback returns 3, a value the hover test looks for to
// see that the child's shape was passed on.
constexpr WindowClass kPushClass{
    .press =
        [](Window* w, int32_t, int32_t, int32_t) {
            asPush(w)->pressed = true;
            logPush("press", w);
        },
    .release =
        [](Window* w, int32_t x, int32_t y, int32_t) {
            // Needs both the flag and a release inside the rectangle to log "fire". The flag is
            // read here before the next line clears it, so a second release without a press or a
            // drag in between logs "cancel".
            logPush(asPush(w)->pressed && winContains(w, x, y) ? "fire" : "cancel", w);
            asPush(w)->pressed = false;
        },
    .drag = [](Window* w, int32_t x, int32_t y, int32_t) { asPush(w)->pressed = winContains(w, x, y); },
    .hover = [](Window*, int32_t, int32_t) -> uint32_t { return 3; },
};

// The button fills a panel at (100, 100)-(300, 300); its picture is opaque
// on its left 30 columns (normal look) or all 40 (open look), 20 rows high.
// The pop-up below it holds two push buttons, "first" at (110, 150) and
// "second" at (170, 150), 50 by 30.
constexpr WindowTree kPopupScreen{
    Window{.depth = 0, .anchor = kAnchorFill},
    Window{.depth = 1, .offset = {100, 100, 300, 300}},
    ShapedButton{{.depth = 2, .windowClass = &shapedButtonClass, .anchor = kAnchorFill, .state = 0x20},
                 {.normalImage = 0, .highlightImage = 1, .clickSound = kClick}},
    TiledPicture{{.depth = 3, .windowClass = &tiledPictureClass, .offset = {0, 40, 200, 120}}, {}},
    PushButton{{.depth = 4, .windowClass = &kPushClass, .offset = {10, 10, 60, 40}}, "first"},
    PushButton{{.depth = 4, .windowClass = &kPushClass, .offset = {70, 10, 120, 40}}, "second"},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {400, 100, 500, 200}}, "elsewhere"},
};
// Indexes into kPopupScreen in the order of its entries. Adding or moving an entry there means
// changing this list too, or get<>() returns another window.
enum : std::size_t { kRoot, kPanel, kButton, kPopup, kFirst, kSecond, kElsewhere };

// Builds the two pictures. Pixels left at 0 are transparent, so columns 30 to 39 of the normal one
// let a press through. With the button at x = 100 these are screen columns 130 to 139, which is
// why the tests probe (135, 110).
Bytes buttonPictures() {
    std::vector<uint32_t> normal(40 * 20, 0), open(40 * 20, 0xFF4080C0u);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 30; ++x) normal[size_t(y * 40 + x)] = 0xFFC08040u;
    }
    // The order of the two calls gives the image numbers: the normal picture becomes 0 and the
    // open one 1, as normalImage and highlightImage expect.
    return GfxBuilder().image32(40, 20, normal).image32(40, 20, open).build();
}

constexpr uint32_t kOpenLook = kShapedOpen | kShapedHighlighted;

class ShapedButtonTest : public WidgetTest {
protected:
    // The picture set must be in the button before the screen opens, and the log is emptied last
    // so that nothing logged while opening counts in a test. A null set ends the setup, and the
    // test body is then skipped.
    void SetUp() override {
        WidgetTest::SetUp();
        set_ = preparedSet(buttonPictures());
        ASSERT_NE(set_, nullptr);
        button().imageSet = set_;
        winOpen(screen_, nullptr);
        guiLog.clear();
    }
    ShapedButton& button() { return screen_.get<kButton>(); }
    // Asks for both bits, while closed() asks for neither. A button with one of the two set is
    // neither open nor closed, and fails a check for either.
    bool open() { return (button().state & kOpenLook) == kOpenLook; }
    bool closed() { return (button().state & kOpenLook) == 0; }
    // Being pending is kept in two places, the global pointer and a bit in the button's state, and
    // both must agree here. Tests that expect one half alone read the pointer directly.
    bool pending() { return guiState.pendingShapedButton == &button() && (button().state & kShapedPending) != 0; }
    // Presses and releases on the opaque part of the picture, then empties both logs, so the
    // "click:5" of the opening is not counted by the caller. It returns void because ASSERT_TRUE
    // needs that.
    void openByClick() {
        click(110, 110);
        ASSERT_TRUE(open() && pending());
        guiLog.clear();
        widgetLog.clear();
    }

    SpriteSet* set_ = nullptr;
    // A writable copy of the constant tree. Each test gets a new fixture object, so states, flags
    // and offsets changed by one test don't reach the next.
    std::remove_const_t<decltype(kPopupScreen)> screen_ = kPopupScreen;
};

TEST_F(ShapedButtonTest, AClickOpensItWithItsClickAndLeavesItPending) {
    // The press and the release are sent apart to show what each does: the press opens the button
    // and sounds the click, the release makes it pending without a second click.
    mouse({mouseAt(kMouseLeftPress, 110, 110)});
    EXPECT_TRUE(open());
    EXPECT_EQ(widgetLog, (std::vector<std::string>{"click:5"})) << "the click comes with the press";
    EXPECT_EQ(guiState.pendingShapedButton, nullptr);
    mouse({mouseAt(kMouseLeftRelease, 110, 110)});
    EXPECT_TRUE(open());
    EXPECT_TRUE(pending());
    EXPECT_EQ(widgetLog.size(), 1u);
    EXPECT_TRUE(guiLog.empty());

    // Pending, it is missed beside its picture and its children, so such a
    // press closes it; a closed button is missed there as well, and hides
    // its children.
    EXPECT_EQ(shapedButtonHitTest(&button(), 135, 110), nullptr);
    // (120, 160) lies in "first", which covers x from 110 to 160 and y from 150 to 180. The hit
    // goes to the child itself, not to the button around it.
    EXPECT_EQ(shapedButtonHitTest(&button(), 120, 160), &screen_.get<kFirst>());
    // Closes the button by hand, without a gesture. The state bits and the global pointer are
    // cleared together, since leaving one would describe a button that is half pending.
    button().state &= ~(kOpenLook | kShapedPending);
    guiState.pendingShapedButton = nullptr;
    EXPECT_EQ(shapedButtonHitTest(&button(), 135, 110), nullptr);
    EXPECT_EQ(shapedButtonHitTest(&button(), 120, 160), nullptr);
    EXPECT_EQ(shapedButtonHitTest(&button(), 110, 110), &button());
}

// The capture stays with the button during the press, so the child gets its press and release
// through it. That lets the release both fire the child and close the pop-up.
TEST_F(ShapedButtonTest, AClickOnAChildOfThePendingButtonFiresItAndClosesTheButton) {
    openByClick();
    mouse({mouseAt(kMouseLeftPress, 120, 160)});
    EXPECT_EQ(guiState.captureWindow, &button()) << "the pending button takes the press and hands it over";
    EXPECT_TRUE(widgetLog.empty());
    mouse({mouseAt(kMouseLeftRelease, 120, 160)});
    EXPECT_EQ(guiLog, (std::vector<std::string>{"press:first", "fire:first"}));
    EXPECT_TRUE(closed());
    EXPECT_EQ(guiState.pendingShapedButton, nullptr);
    EXPECT_EQ(widgetLog, (std::vector<std::string>{"click:5"})) << "closing clicks";
}

TEST_F(ShapedButtonTest, APressDraggedAcrossTheChildrenActsInOneGesture) {
    struct Case {
        const char* what;
        std::vector<MouseEvent> moves;
        std::vector<std::string> log;
    };
    // Each log is in the order of the calls. In the first case "press:second" comes before
    // "cancel:first", so the new child is pressed before the old one is let go. In the last one
    // "fire:first" follows a cancel with no new press: the cancel cleared the flag, and the drag
    // callback set it again when the pointer came back.
    const Case cases[] = {
        {"across two children: the first is cancelled, the second fires",
         {mouseAt(kMouseMove, 120, 160), mouseAt(kMouseMove, 180, 160), mouseAt(kMouseLeftRelease, 180, 160)},
         {"press:first", "press:second", "cancel:first", "fire:second"}},
        {"back onto the picture: the child is cancelled and nothing fires",
         {mouseAt(kMouseMove, 120, 160), mouseAt(kMouseMove, 110, 110), mouseAt(kMouseLeftRelease, 110, 110)},
         {"press:first", "cancel:first", "cancel:first"}},
        {"off into the pop-up's empty part and back onto the child",
         {mouseAt(kMouseMove, 120, 160), mouseAt(kMouseMove, 250, 250), mouseAt(kMouseMove, 125, 165),
          mouseAt(kMouseLeftRelease, 125, 165)},
         {"press:first", "cancel:first", "fire:first"}},
    };
    // The cases share one button, so each must end with it closed, or the next opening press would
    // close it instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guiLog.clear();
        widgetLog.clear();
        mouse({mouseAt(kMouseLeftPress, 110, 110)});
        // The lists of moves differ in length, so they are put into the script directly and
        // dispatched here, after the press was handled on its own.
        mouseScript.assign(c.moves.begin(), c.moves.end());
        winDispatchMouse();
        EXPECT_EQ(guiLog, c.log);
        EXPECT_TRUE(closed());
        EXPECT_EQ(guiState.pendingShapedButton, nullptr);
        EXPECT_EQ(widgetLog, (std::vector<std::string>{"click:5", "click:5"})) << "opening and closing";
    }
}

// The sound comes at different moments: opening clicks at the press, closing at the release. The
// press already closes the button here, so the log must still be empty between the two events.
TEST_F(ShapedButtonTest, ClosingByAClickOnThePictureClicksOnlyAtTheRelease) {
    openByClick();
    mouse({mouseAt(kMouseLeftPress, 110, 110)});
    EXPECT_TRUE(closed());
    EXPECT_TRUE(widgetLog.empty());
    mouse({mouseAt(kMouseLeftRelease, 110, 110)});
    EXPECT_EQ(widgetLog, (std::vector<std::string>{"click:5"}));
    EXPECT_EQ(guiState.pendingShapedButton, nullptr);
    EXPECT_TRUE(guiLog.empty());
}

TEST_F(ShapedButtonTest, APressAnywhereElseClosesThePendingButtonAndGoesOn) {
    openByClick();
    // One press does two things: it closes the pending button and still reaches the window under
    // the pointer. Looking at the front of the log leaves room for what that window logs
    // afterwards.
    mouse({mouseAt(kMouseLeftPress, 450, 150), mouseAt(kMouseLeftRelease, 450, 150)});
    EXPECT_TRUE(closed());
    EXPECT_EQ(guiState.pendingShapedButton, nullptr);
    EXPECT_EQ(guiLog.front(), "press:elsewhere");

    // Inside the panel, beside the pop-up: closed too, nothing else hit.
    openByClick();
    // (250, 270) is inside the button's rectangle but below the pop-up, which ends at y = 220, and
    // away from the picture.
    click(250, 270);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(guiLog.empty());

    // A right press closes it but leaves it the pending button, which the
    // next press then misses.
    openByClick();
    mouse({mouseAt(kMouseRightPress, 450, 150), mouseAt(kMouseRightRelease, 450, 150)});
    EXPECT_TRUE(closed());
    // The pointer is compared by itself because pending() would also ask for the state bit. The
    // left click below then clears the pointer although the button is already closed.
    EXPECT_EQ(guiState.pendingShapedButton, &button());
    click(450, 150);
    EXPECT_EQ(guiState.pendingShapedButton, nullptr);
    EXPECT_TRUE(closed());
}

// The right button acts on ticks rather than on mouse events, so the test writes the position and
// the held flags into mouseState before it lets a tick pass. The left press before that gives the
// button a child to hold.
TEST_F(ShapedButtonTest, TheRightButtonFiresTheHeldChildAndPressesItAgain) {
    openByClick();
    mouse({mouseAt(kMouseLeftPress, 120, 160)});
    mouseState.x = 120;
    mouseState.y = 160;
    mouseState.lastFlags = kMouseHeldLeft | kMouseHeldRight;
    ticks(1);
    // A single tick logs both the fire and the new press, so the child is held again at once and
    // can fire a second time when the left button is let go.
    EXPECT_EQ(guiLog, (std::vector<std::string>{"press:first", "fire:first", "press:first"}));
    ticks(3);  // still held: once only
    EXPECT_EQ(guiLog.size(), 3u);
    // Letting go of the right button clears kShapedRightSeen at the next tick. While that bit is
    // set, further ticks with the button held add nothing to the log.
    mouseState.lastFlags = kMouseHeldLeft;
    ticks(1);
    EXPECT_EQ(button().state & kShapedRightSeen, 0u);
    mouse({mouseAt(kMouseLeftRelease, 120, 160)});
    EXPECT_EQ(guiLog.back(), "fire:first");
    EXPECT_TRUE(open()) << "after the re-press the pending button stays open";
    EXPECT_TRUE(pending());
}

TEST_F(ShapedButtonTest, AClosedButtonDrawnOnlyWhenOpenIsHitByItsOpenLook) {
    // Replaces the whole state. Compared with the tree's 0x20 it adds 0x40, with which the closed
    // button is not drawn and is hit by the open picture.
    button().state = 0x60;
    clearScreen();
    winDrawAll();
    Reference nothing;
    EXPECT_EQ(firstDifference(nothing), std::nullopt) << "closed: not drawn";
    // (135, 110) is transparent in the normal look, opaque in the open one.
    click(135, 110);
    EXPECT_TRUE(open());

    clearScreen();
    winDrawAll();
    Reference ref;
    // The reference holds image 1 alone, so the pop-up and its children must add no pixels of
    // their own.
    ref.blit(set_, 1, 100, 100, kWholeScreen);
    EXPECT_EQ(firstDifference(ref), std::nullopt);

    // Disabled, nothing is drawn or hit.
    button().flags |= kWinDisabled;
    // The button is still open from the click above, so the disabled flag alone keeps it off the
    // screen. Without clearing, the picture drawn before would remain and the comparison would
    // fail.
    clearScreen();
    winDrawAll();
    EXPECT_EQ(firstDifference(nothing), std::nullopt);
    EXPECT_EQ(shapedButtonHitTest(&button(), 110, 110), nullptr);
}

TEST_F(ShapedButtonTest, HoverShapesOfAnOpenButton) {
    struct Case {
        const char* what;
        uint32_t state;
        int32_t x, y;
        uint32_t shape;
    };
    // All points lie in the button's rectangle. The second and last rows differ by the bit 0x400
    // alone, and it turns the shape from 8 to 0 beside the children, where a press would close the
    // pending button.
    const Case cases[] = {
        {"closed", 0x20, 250, 250, 0},
        {"open, beside its children", 0x23, 250, 250, 8},
        {"open, on a child: the child's shape", 0x23, 120, 160, 3},
        {"open, on its picture", 0x23, 110, 110, 0},
        {"pending, beside its children", 0x423, 250, 250, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes the state without a gesture, so guiState.pendingShapedButton stays null and the
        // hover result has to come from the state bits.
        button().state = c.state;
        EXPECT_EQ(shapedButtonHover(&button(), c.x, c.y), c.shape);
    }
}

TEST_F(ShapedButtonTest, ThePopUpIsLaidOutAgainstTheParent) {
    // With kAnchorFill the button would take the panel's size, so the anchor is cleared before the
    // 40 by 20 offset is set. The coordinates follow at the relayout.
    button().anchor = {};
    button().offset = {0, 0, 40, 20};
    winRelayoutAll();
    EXPECT_EQ((std::array{button().x0, button().y0, button().x1, button().y1, button().width}),
              (std::array{100, 100, 140, 120, 40}));
    const Window& popup = screen_.get<kPopup>();
    // The pop-up's offset {0, 40, 200, 120} is added to the panel's corner (100, 100). It is not
    // cut to the small button and reaches well beyond it.
    EXPECT_EQ((std::array{popup.x0, popup.y0, popup.x1, popup.y1}), (std::array{100, 140, 300, 220}));
}

TEST_F(ShapedButtonTest, KeysAndGroupsFollowTheButtonRules) {
    // The tree gives the button no code. It needs one here so that winDisableByCode and
    // winEnableByCode can find it from the root.
    button().eventCode = 0x2020;
    EXPECT_FALSE(shapedButtonKeyPress(&button(), kKeySpace, 0)) << "the space bar needs the focus";
    button().flags |= kWinFocused;
    EXPECT_TRUE(shapedButtonKeyPress(&button(), kKeySpace, 0));
    EXPECT_FALSE(shapedButtonKeyPress(&button(), kKeyEnter, 0));
    button().state |= 0x4;  // a default button
    EXPECT_TRUE(shapedButtonKeyPress(&button(), kKeyEnter, 0));
    // Two keys were accepted, the focused space bar and Enter on the default button, and each
    // posted one event. The two refused keys posted none.
    EXPECT_EQ(postsBy(&button(), takeEvents()), 2u);

    winDisableByCode(screen_.root(), 0x2020);
    EXPECT_NE(button().flags & kWinDisabled, 0u);
    // The same key was accepted above, so the disabled flag is what refuses it now.
    EXPECT_FALSE(shapedButtonKeyPress(&button(), kKeySpace, 0));
    winEnableByCode(screen_.root(), 0x2020);
    EXPECT_EQ(button().flags & kWinDisabled, 0u);
}

}  // namespace
