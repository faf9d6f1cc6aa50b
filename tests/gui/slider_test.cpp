// Sliders: the arrow keys by steps and with Ctrl to the ends, the wheel,
// dragging the knob, and where the knob is drawn.
#include "control_fixture.h"

namespace {

// A horizontal slider at (100, 100)-(206, 120) and a vertical one at
// (300, 100)-(312, 206); both knobs leave 100 pixels of travel.
constexpr WindowTree kSliders{
    FramedPanel{{.depth = 0, .windowClass = &framedPanelClass, .anchor = kAnchorFill}},
    Slider{
        {.depth = 1,
         .windowClass = &sliderClass,
         .offset = {100, 100, 206, 120},
         .flags = kWinTabStop,
         .state = kSliderClick},
        {.minimum = 0, .maximum = 0x8000, .value = 0x4000, .step = 0x800, .sliderCode = kEventA, .clickSound = kClick}},
    Slider{{.depth = 1,
            .windowClass = &sliderClass,
            .offset = {300, 100, 312, 206},
            .flags = kWinTabStop,
            .state = kSliderVertical},
           {.minimum = -50, .maximum = 50, .value = 0, .step = 10, .sliderCode = kEventB}},
};
// Positions in kSliders, in the order of its entries. The case tables also use them to choose a
// slider.
enum : std::size_t { kRoot, kAcross, kDown };

class Sliders : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Opening gives the sliders their screen coordinates, which the mouse and drawing tests
        // depend on.
        winOpen(tree_, nullptr);
    }
    Slider& across() { return tree_.get<kAcross>(); }
    Slider& down() { return tree_.get<kDown>(); }
    // A writable copy for each test, so a test may leave a slider disabled or reversed at its end.
    std::remove_const_t<decltype(kSliders)> tree_ = kSliders;
};

TEST_F(Sliders, ArrowKeysMoveByTheStepOrWithCtrlToTheEnd) {
    struct Case {
        const char* what;
        std::size_t slider;
        uint32_t state;  // or-ed in
        int32_t from;
        uint32_t key, modifiers;
        bool taken;
        int32_t to;
    };
    // One step is 0x800, so 0x4000 becomes 0x4800. From 0x7c00 it would reach 0x8400 and is held
    // at 0x8000, and from 0x400 it would fall below zero and is held at 0. A key across the
    // slider's direction is not taken and changes nothing.
    const Case cases[] = {
        {"Right raises by a step", kAcross, 0, 0x4000, kKeyRight, 0, true, 0x4800},
        {"Right stops at the maximum", kAcross, 0, 0x7c00, kKeyRight, 0, true, 0x8000},
        {"Right at the maximum stays", kAcross, 0, 0x8000, kKeyRight, 0, true, 0x8000},
        {"Left lowers by a step", kAcross, 0, 0x4000, kKeyLeft, 0, true, 0x3800},
        {"Left stops at the minimum", kAcross, 0, 0x400, kKeyLeft, 0, true, 0},
        {"Ctrl+Left goes to the minimum at once", kAcross, 0, 0x4000, kKeyLeft, kModLeftCtrl, true, 0},
        {"Ctrl+Right goes to the maximum at once", kAcross, 0, 0x4000, kKeyRight, kModRightCtrl, true, 0x8000},
        {"the direction is the keys', reversed or not", kAcross, kSliderReversed, 0x4000, kKeyRight, 0, true, 0x4800},
        {"Up is not a horizontal key", kAcross, 0, 0x4000, kKeyUp, 0, false, 0x4000},
        {"Up raises a vertical slider", kDown, 0, 0, kKeyUp, 0, true, 10},
        {"Down lowers it", kDown, 0, 0, kKeyDown, 0, true, -10},
        {"Ctrl+Down to its minimum", kDown, 0, 20, kKeyDown, kModCtrl, true, -50},
        {"Right is not a vertical key", kDown, 0, 0, kKeyRight, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        postedEvents.clear();
        playedSounds.clear();
        Slider& s = c.slider == kAcross ? across() : down();
        s.value = c.from;
        s.state |= c.state;
        EXPECT_EQ(sliderKeyPress(&s, c.key, c.modifiers), c.taken);
        // Takes back the bits this case added. That works because no case names a bit the tree
        // already sets; such a bit would be lost for the later cases.
        s.state &= ~c.state;
        winDeliverEvents();
        EXPECT_EQ(s.value, c.to);
        // A taken key posts one event even if the value cannot move, as in the case that starts at
        // the maximum. Events are delivered first, so that they can be counted here.
        EXPECT_EQ(postedEvents.size(), c.taken ? 1u : 0u);
        // The horizontal slider has kSliderClick and a sound, the vertical one has neither and
        // stays silent.
        EXPECT_EQ(playedSounds.size(), c.taken && c.slider == kAcross ? 1u : 0u);
    }
    across().flags |= kWinDisabled;
    EXPECT_FALSE(sliderKeyPress(&across(), kKeyRight, 0));
}

TEST_F(Sliders, TheWheelMovesByStepsWithinTheRangeButNotWhileDragging) {
    struct Case {
        const char* what;
        int32_t from, steps;
        uint32_t state, flags;
        int32_t to;
        bool posts;
    };
    // Three steps of 0x800 take 0x1000 to 0x2800, and five from 0x7000 would give 0x9800, held at
    // 0x8000. INT32_MAX steps times 0x800 does not fit in 32 bits, so that case fails if the
    // product wraps before it is limited.
    const Case cases[] = {
        {"three steps up", 0x1000, 3, 0, 0, 0x2800, true},
        {"two steps down", 0x1000, -2, 0, 0, 0, true},
        {"past the maximum", 0x7000, 5, 0, 0, 0x8000, true},
        {"a turn of billions of steps", 0x7000, INT32_MAX, 0, 0, 0x8000, true},
        {"while dragging", 0x1000, 3, kSliderDragging, 0, 0x1000, false},
        {"disabled", 0x1000, 3, 0, kWinDisabled, 0x1000, false},
        {"no steps", 0x1000, 0, 0, 0, 0x1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        postedEvents.clear();
        playedSounds.clear();
        across().value = c.from;
        across().state |= c.state;
        across().flags |= c.flags;
        sliderWheel(&across(), 150, 110, c.steps);
        across().state &= ~c.state;
        across().flags &= ~c.flags;
        winDeliverEvents();
        EXPECT_EQ(across().value, c.to);
        EXPECT_EQ(postedEvents.size(), c.posts ? 1u : 0u);
        // The wheel makes no sound, although this slider clicks for its keys.
        EXPECT_TRUE(playedSounds.empty());
    }
    // Through the frame: the wheel over the slider.
    across().value = 0x1000;
    // Repeats the first case as a real mouse event, so the wheel must find the slider from the
    // pointer's position instead of being handed it.
    runMouse({mouseAt(kMouseMove, 150, 110, 0, 3)});
    EXPECT_EQ(across().value, 0x2800);
}

TEST_F(Sliders, DraggingPutsTheKnobsMiddleUnderThePointer) {
    // 0 to 0x8000 over 100 pixels: 0x148 a pixel. The knob is 6 wide, so a
    // press at x posts the value for x - 103.
    runMouse({mouseAt(kMouseLeftPress, 153, 105)});
    // 153 - 103 is 50 pixels, half of the travel, which gives 0x4000. The slider already had that
    // value, yet the press posts an event.
    EXPECT_NE(across().state & kSliderDragging, 0u);
    EXPECT_EQ(across().value, 0x4000);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventA, &across()}}));
    // 397 pixels are limited to the 100 of the travel. The second move also leaves the slider
    // downwards, and the drag goes on.
    runMouse({mouseAt(kMouseMove, 500, 105), mouseAt(kMouseMove, 500, 300)});
    EXPECT_EQ(across().value, 0x8000);
    // 20 - 103 is negative and is held at the minimum.
    runMouse({mouseAt(kMouseMove, 20, 105)});
    EXPECT_EQ(across().value, 0);
    // Rounded to the nearest value: 1 pixel is 327.68.
    runMouse({mouseAt(kMouseMove, 104, 105)});
    // The pointer is 1 pixel into the travel, and 327.68 becomes 328. Cutting off the fraction
    // would give 327.
    EXPECT_EQ(across().value, 328);
    EXPECT_EQ(postedEvents.size(), 5u);  // every drag posts, changed or not
    runMouse({mouseAt(kMouseLeftRelease, 104, 105)});
    EXPECT_EQ(across().state & kSliderDragging, 0u);
    EXPECT_EQ(playedSounds.size(), 2u);  // at the press and at the release

    // A press below the knob's band does not start a drag.
    postedEvents.clear();
    // y = 112 is still inside the slider, which ends at 120, so being within its rectangle is not
    // enough to start a drag.
    runMouse({mouseAt(kMouseLeftPress, 153, 112), mouseAt(kMouseLeftRelease, 153, 112)});
    EXPECT_EQ(across().value, 328);
    EXPECT_TRUE(postedEvents.empty());

    // A vertical one has its maximum at the top; reversed, at the bottom.
    runMouse({mouseAt(kMouseLeftPress, 305, 103), mouseAt(kMouseLeftRelease, 305, 103)});
    EXPECT_EQ(down().value, 50);
    down().state |= kSliderReversed;
    runMouse({mouseAt(kMouseLeftPress, 305, 103), mouseAt(kMouseLeftRelease, 305, 103)});
    EXPECT_EQ(down().value, -50);
    // At the middle of the travel, 50 of 100 pixels, the value is 0 whichever end holds the
    // maximum.
    runMouse({mouseAt(kMouseLeftPress, 305, 153), mouseAt(kMouseLeftRelease, 305, 153)});
    EXPECT_EQ(down().value, 0);
}

TEST_F(Sliders, TheKnobStandsAtTheValuesShareOfTheTravelRoundedHalfDown) {
    struct Case {
        const char* what;
        std::size_t slider;
        int32_t minimum, maximum, value;
        uint32_t state, flags;
        DrawnPiece knob;
    };
    // The share is reversed before it is rounded: 1 of 8 leaves 87.5 pixels, drawn at 187, while
    // reversing the rounded 12 would give 188. A value of 99 is drawn as the maximum, and an empty
    // range puts the knob at the start, where a plain division would be by zero.
    const Case cases[] = {
        {"at the minimum", kAcross, 0, 8, 0, 0, 0, {0xaf, 100, 100}},
        {"12.5 pixels in, rounded down", kAcross, 0, 8, 1, 0, 0, {0xaf, 112, 100}},
        {"37.5 pixels in, rounded down", kAcross, 0, 8, 3, 0, 0, {0xaf, 137, 100}},
        {"two thirds, rounded up", kAcross, 0, 3, 2, 0, 0, {0xaf, 167, 100}},
        {"above the maximum", kAcross, 0, 8, 99, 0, 0, {0xaf, 200, 100}},
        {"reversed", kAcross, 0, 8, 1, kSliderReversed, 0, {0xaf, 187, 100}},
        {"disabled", kAcross, 0, 8, 0, 0, kWinDisabled, {0xb3, 100, 100}},
        {"vertical, at the maximum: the top", kDown, 0, 8, 8, 0, 0, {0xb7, 300, 100}},
        {"vertical, at the minimum: the bottom", kDown, 0, 8, 0, 0, 0, {0xb7, 300, 200}},
        {"vertical, reversed", kDown, 0, 8, 8, kSliderReversed, 0, {0xb7, 300, 200}},
        {"an empty range", kAcross, 5, 5, 5, 0, 0, {0xaf, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slider& s = c.slider == kAcross ? across() : down();
        s.minimum = c.minimum;
        s.maximum = c.maximum;
        s.value = c.value;
        s.state |= c.state;
        s.flags |= c.flags;
        // A new recorder for each case, made before the drawing, so the pieces belong to this one
        // call.
        PieceRecorder recorder;
        sliderDraw(&s, kScreen);
        s.state &= ~c.state;
        s.flags &= ~c.flags;
        // Stops the test here because front() and back() of an empty list are undefined.
        ASSERT_FALSE(recorder.pieces().empty());
        EXPECT_EQ(recorder.pieces().back(), c.knob);
        // The track: its ends and middle pieces of the same look.
        const uint32_t first = c.knob.image - 3;
        // The track comes first and the knob last, so the knob lies on top. For the normal
        // horizontal look the first piece is 0xaf - 3 = 0xac, at the slider's own corner.
        EXPECT_EQ(recorder.pieces().front(), (DrawnPiece{first, s.x0, s.y0}));
    }
}

TEST_F(Sliders, DisablingByItsCodeReachesASliderWhoseMinimumTakesTheCodesPlace) {
    // The focus is put on the slider about to be disabled, to show that it moves on to the other
    // tab stop.
    winSetFocus(&across());
    winDisableByCode(tree_.root(), kEventA);
    EXPECT_NE(across().flags & kWinDisabled, 0u);
    // This slider carries kEventB, so disabling by kEventA must leave it alone.
    EXPECT_EQ(down().flags & kWinDisabled, 0u);
    EXPECT_EQ(guiState.focusWindow, &down());
    winEnableByCode(tree_.root(), kEventA);
    EXPECT_EQ(across().flags & kWinDisabled, 0u);
}

}  // namespace
