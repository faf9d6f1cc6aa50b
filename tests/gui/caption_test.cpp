// Captions alone and standing for a companion control, and text boxes.
#include "control_fixture.h"
#include "display/text_draw.h"

namespace {

// Key callback for the opened tree: Tab moves the focus on, and other keys pass without effect
// here.
void focusOnTab(Window*, uint32_t key, uint32_t) {
    if (key == kKeyTab) winFocusNext();
}
constexpr WindowCallbacks kTabMoves{.onKey = focusOnTab};

//   root                                  (100, 100)-(500, 400)
//     plain    "OK", no companion          (110, 110)-(210, 130)
//     volume   "OK" for its slider         (110, 150)-(310, 180)
//       slider 0 to 0x8000, step 0x800     (170, 155)-(276, 175)
//     other    tab stop                    (110, 200)-(210, 230)
constexpr WindowTree kCaptions{
    TestWindow{{.depth = 0, .windowClass = &testWindowClass, .offset = {100, 100, 500, 400}}, "root"},
    Caption{{.depth = 1, .windowClass = &captionClass, .offset = {10, 10, 110, 30}}, {.text = 0x100}},
    Caption{{.depth = 1, .windowClass = &captionClass, .offset = {10, 50, 210, 80}},
            {.companionIndex = 3, .text = 0x100}},
    Slider{{.depth = 2, .windowClass = &sliderClass, .offset = {60, 5, 166, 25}, .flags = kWinTabStop},
           {.minimum = 0, .maximum = 0x8000, .value = 0x4000, .step = 0x800, .sliderCode = kEventA}},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {10, 100, 110, 130}, .flags = kWinTabStop},
               "other"},
};
// Positions of the records in kCaptions, counted depth first. They must follow its order:
// tree_.get and tree_.record use them, and the companionIndex of 3 in the table is the same count
// as kSlider.
enum : std::size_t { kRoot, kPlain, kVolume, kSlider, kOther };

class Captions : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // The base set-up comes first, because it starts the window system and registers the event
        // routines the slider's code needs. Opening also turns the companion index into a pointer.
        winOpen(tree_, &kTabMoves);
    }
    Caption& plain() { return tree_.get<kPlain>(); }
    Caption& volume() { return tree_.get<kVolume>(); }
    Slider& slider() { return tree_.get<kSlider>(); }
    // A writable copy of the constexpr table. Opening a tree and the tests themselves change flags
    // and state, and googletest builds a new fixture for each test, so no change carries over.
    std::remove_const_t<decltype(kCaptions)> tree_ = kCaptions;
};

TEST_F(Captions, ACaptionStandingForACompanionTakesTheFocusInItsPlace) {
    // The table gives the tab stop to the slider and none to the caption. Opening the tree swaps
    // this, so that the pair is a single stop in the focus order.
    EXPECT_EQ(volume().companion, &slider());
    EXPECT_NE(volume().flags & kWinTabStop, 0u);
    EXPECT_EQ(slider().flags & kWinCanFocus, 0u);
    EXPECT_EQ(plain().companion, nullptr);
    EXPECT_EQ(plain().flags & kWinCanFocus, 0u);

    // A press on the slider goes to the caption, which passes it on with
    // the focus lent for the call.
    runMouse({mouseAt(kMouseLeftPress, 173 + 50, 160)});
    EXPECT_EQ(guiState.captureWindow, &volume());
    EXPECT_EQ(guiState.focusWindow, &volume());
    EXPECT_EQ(slider().flags & kWinFocused, 0u);
    // The press at 223 is the middle of the slider's 170 to 276, which stands for half of 0x8000.
    // The value therefore stays 0x4000, yet the event is still posted.
    EXPECT_EQ(slider().value, 0x4000);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventA, &slider()}}));
    // The pointer leaves both slider and caption, whose right edge is 310. The capture keeps the
    // drag going, and the value stops at the maximum.
    runMouse({mouseAt(kMouseMove, 500, 160), mouseAt(kMouseLeftRelease, 500, 160)});
    EXPECT_EQ(slider().value, 0x8000);
    EXPECT_EQ(slider().state & kSliderDragging, 0u);

    // Keys reach the companion; Tab moves the focus on instead.
    runKey(kKeyLeft);
    // One step down from the maximum: 0x8000 - 0x800 = 0x7800.
    EXPECT_EQ(slider().value, 0x7800);
    EXPECT_EQ(guiState.focusWindow, &volume());
    runKey(kKeyTab);
    EXPECT_EQ(slider().value, 0x7800);
    // The focus goes from the caption straight to the next tab stop; the slider between them
    // cannot take it.
    EXPECT_EQ(guiState.focusWindow, tree_.record(kOther));
}

TEST_F(Captions, ACaptionWithoutCompanionIgnoresPressesAndKeys) {
    runMouse({mouseAt(kMouseLeftPress, 120, 120), mouseAt(kMouseLeftRelease, 120, 120)});
    EXPECT_NE(guiState.focusWindow, &plain());
    EXPECT_TRUE(postedEvents.empty());
    // The handlers are called directly, since this caption cannot hold the focus that would bring
    // it keys. False and 0 mean that neither was acted on.
    EXPECT_FALSE(captionKeyPress(&plain(), kKeySpace, 0));
    EXPECT_EQ(captionHover(&plain(), 120, 120), 0u);
}

TEST_F(Captions, AWheelTurnOverTheCaptionMovesItsSliderOnce) {
    runMouse({mouseAt(kMouseMove, 120, 160, 0, 2)});  // over the caption's text
    // Two steps up: 0x4000 + 2 * 0x800 = 0x5000. A turn counted twice, by caption and slider,
    // would end at 0x6000.
    EXPECT_EQ(slider().value, 0x5000);
    runMouse({mouseAt(kMouseMove, 200, 160, 0, -1)});  // over the slider itself
    EXPECT_EQ(slider().value, 0x4800);
    // The mark set while a turn is being passed on must not outlast it.
    EXPECT_EQ(volume().state & kCaptionPassingWheel, 0u);
}

TEST_F(Captions, ATurnTheCompanionHandsBackGoesOnToTheCaptionsParent) {
    // The companion is a plain window, which hands every turn to its parent.
    WindowTree tree{
        TestWindow{{.depth = 0, .windowClass = &testWindowClass, .offset = {100, 100, 500, 400}}, "root"},
        Caption{{.depth = 1, .windowClass = &captionClass, .offset = {10, 10, 210, 40}}, {.companionIndex = 2}},
        Window{.depth = 2, .offset = {0, 0, 50, 20}},
    };
    winOpen(tree, nullptr);
    // Drops what was logged before the turn, so the comparison below sees the wheel alone.
    guiLog.clear();
    runMouse({mouseAt(kMouseMove, 120, 120, 0, 3)});
    // The point lies over the companion, inside the caption. The root gets the turn a single time
    // with all 3 steps, so it neither circles between caption and companion nor gets lost.
    EXPECT_EQ(guiLog, (std::vector<std::string>{"wheel:root", "steps:3"}));
}

TEST_F(Captions, ACaptionWhoseCompanionIsDisabledIsGreyedAndCannotBeHit) {
    slider().flags |= kWinDisabled;
    // Only the slider is disabled here, not the caption. Both the text side and the slider side
    // must still refuse the hit.
    EXPECT_EQ(captionHitTest(&volume(), 120, 160), nullptr);
    EXPECT_EQ(captionHitTest(&volume(), 200, 160), nullptr);
    runMouse({mouseAt(kMouseLeftPress, 200, 160), mouseAt(kMouseLeftRelease, 200, 160)});
    EXPECT_TRUE(postedEvents.empty());

    clearScreen();
    captionDraw(&volume(), kScreen);
    // The slider is drawn by its own routine in both pictures, so a difference points to the
    // caption's part.
    const std::vector<uint32_t> reference = drawReference([&] {
        // With a companion the text stands past the plate's left end.
        fontDrawText(110 + 3, 150 + 1, u"OK", guiStyle.disabledStyle, kScreen);
        sliderDraw(&slider(), kScreen);
    });
    EXPECT_EQ(pixels(), reference);

    // A caption that disappears while disabled takes its children with it.
    volume().state |= kCaptionHiddenWhenDisabled;
    // Now the caption itself is disabled as well; the hiding bit goes with its own flag. The empty
    // screen shows that the slider is not drawn either.
    volume().flags |= kWinDisabled;
    clearScreen();
    captionDraw(&volume(), kScreen);
    EXPECT_EQ(pixels(), std::vector<uint32_t>(pixels().size(), 0u));
}

TEST_F(Captions, AFocusedCaptionShowsThePlateAsWideAsItsTextAndEndsLessOne) {
    winSetFocus(&volume());
    clearScreen();
    captionDraw(&volume(), kScreen);
    // The text is 12 wide, with the two 3-pixel ends 18: the plate's right
    // end stands at 17 - 3.
    const std::vector<uint32_t> reference = drawReference([&] {
        const int32_t x = 110, y = 150;
        // The shadow is the same plate one pixel right and down, drawn first so that the plate
        // covers it.
        refTinted(0x86, x + 1, y + 1);
        refTinted(0x88, x + 15, y + 1);
        for (int32_t at = x + 4; at < x + 15; at += 4)
            refTinted(0x87, at, y + 1, ClipRect{0, 0, x + 15, kScreenHeight});
        refImage(0x86, x, y);
        refImage(0x88, x + 14, y);
        // Middle tiles start at 113, 117 and 121; the clip cuts the last one at 124, where the
        // right end begins.
        for (int32_t at = x + 3; at < x + 14; at += 4) refImage(0x87, at, y, ClipRect{0, 0, x + 14, kScreenHeight});
        fontDrawText(x + 3, y + 1, u"OK", guiStyle.generalStyle, kScreen);
        sliderDraw(&slider(), kScreen);
    });
    EXPECT_EQ(pixels(), reference);
    EXPECT_EQ(guiState.focusWindow, &volume());
    // Drawing must leave the focus with the caption and no focus flag on the slider.
    EXPECT_EQ(slider().flags & kWinFocused, 0u);
}

TEST_F(Captions, ACaptionIsPlacedByItsAlignmentBits) {
    // 100 by 20; the text is 12 wide, the plate's height 12 places it down.
    struct Case {
        uint32_t state;
        int32_t x, y;
    };
    // Centred across: 110 + (100 - 12) / 2 = 154; right: 210 - 12 = 198. Centred down: 110 + (20 -
    // 12) / 2 = 114; bottom: 130 - 12 = 118. Where both bits of an axis are set, centring wins.
    const Case cases[] = {
        {0, 110, 110},
        {kCaptionCentreX, 154, 110},
        {kCaptionRight, 198, 110},
        {kCaptionCentreX | kCaptionRight, 154, 110},
        {kCaptionCentreY, 110, 114},
        {kCaptionBottom, 110, 118},
        {kCaptionCentreY | kCaptionBottom | kCaptionRight, 198, 114},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Assigned whole, so no alignment bit of the case before remains.
        plain().state = c.state;
        clearScreen();
        captionDraw(&plain(), kScreen);
        const std::vector<uint32_t> reference =
            drawReference([&] { fontDrawText(c.x, c.y, u"OK", guiStyle.generalStyle, kScreen); });
        EXPECT_EQ(pixels(), reference);
    }
    // A text given as a pointer, in its own colour.
    plain().state = kTextIsPointer | kWidgetOwnColour;
    plain().textMarkup = u"Volume";
    plain().textStyle = 0x40000;
    clearScreen();
    captionDraw(&plain(), kScreen);
    EXPECT_EQ(pixels(), drawReference([&] { fontDrawText(110, 110, u"Volume", 0x40000, kScreen); }));
}

TEST_F(Captions, ATextBoxWrapsItsTextAtItsWidthUnlessTheWidthIsFixed) {
    // The box is never opened as a window, so its corners and size are filled in by hand and must
    // agree.
    TextBox box{};
    box.x0 = 100, box.y0 = 100, box.x1 = 150, box.y1 = 200;
    box.width = 50, box.height = 100;
    box.state = kTextIsPointer;
    box.textMarkup = u"AAA BBB CCC";
    textBoxDraw(&box, kScreen);
    // Drawing stores the box's width as the wrap width; it was 0 before.
    EXPECT_EQ(box.wrapWidth, 50);
    EXPECT_EQ(pixels(), drawReference([&] { fontDrawWrapped(100, 100, 50, u"AAA BBB CCC", 0, kScreen); }));
    box.state |= kTextBoxFixedWidth;
    box.wrapWidth = 200;
    clearScreen();
    textBoxDraw(&box, kScreen);
    // With the fixed bit the given 200 is kept and used, although the box is just 50 wide.
    EXPECT_EQ(box.wrapWidth, 200);
    EXPECT_EQ(pixels(), drawReference([&] { fontDrawWrapped(100, 100, 200, u"AAA BBB CCC", 0, kScreen); }));
    // A text id that names no text draws nothing.
    box.state = 0;
    // State 0 also drops the pointer bit, so the id is looked up and the markup still set in the
    // box is ignored.
    box.text = 0x1ff;
    clearScreen();
    textBoxDraw(&box, kScreen);
    EXPECT_EQ(pixels(), std::vector<uint32_t>(pixels().size(), 0u));
}

}  // namespace
