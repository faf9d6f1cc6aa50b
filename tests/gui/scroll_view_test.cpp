// The scroll view: which bars it shows, its knobs, track clicks, held
// arrows, knob and right-button drags, the wheel, bringing a rectangle into
// view, the hit test and the drawing.
//
// The widget pictures give the horizontal bar a thickness of 10 and arrows
// 13 long, the vertical bar a thickness of 12 and arrows 14 long, knob caps
// 4 long, and the outer border 3 pixels.
#include "gui/scroll_view.h"

#include "widget_fixture.h"

namespace {

constexpr WindowClass kContentClass{.draw = testDraw};

// A view at (100, 100)-(300, 250) with its border and the bottom and right
// bars allowed; inside the border 194 by 144.
constexpr WindowTree kScrollScreen{
    Window{.depth = 0, .anchor = kAnchorFill},
    ScrollView{{.depth = 1, .windowClass = &scrollViewClass, .offset = {100, 100, 300, 250}, .state = 0x4a0}, {}},
    TestWindow{{.depth = 2, .windowClass = &kContentClass, .offset = {0, 0, 100, 1440}}, "content", 0, false,
               0xFF20A040u},
};
enum : std::size_t { kRoot, kView, kContent };

class ScrollViewTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        winOpen(screen_, nullptr);
    }
    ScrollView& view() { return screen_.get<kView>(); }
    TestWindow& content() { return screen_.get<kContent>(); }
    void setContent(int32_t width, int32_t height, uint32_t state = 0x4a0) {
        view().state = state;
        content().offset.x1 = width;
        content().offset.y1 = height;
        scrollLayout(&view());
    }
    void scrollTo(int32_t x, int32_t y) {
        view().contentX = x;
        view().contentY = y;
        scrollUpdateBars(&view());
    }
    uint32_t bars() { return view().state & 0xf; }

    std::remove_const_t<decltype(kScrollScreen)> screen_ = kScrollScreen;
};

TEST_F(ScrollViewTest, BarsAppearOnlyWhereTheContentDoesNotFitAndWhereTheScreenAllows) {
    struct Case {
        const char* what;
        uint32_t state;
        int32_t width, height;
        uint32_t bars;
        int32_t viewWidth, viewHeight, viewLeft, viewTop;
    };
    const Case cases[] = {
        {"content that fits exactly", 0x4a0, 194, 144, 0, 194, 144, 3, 3},
        {"one pixel wider: the bottom bar, whose thickness then needs the right one", 0x4a0, 195, 144, 0xa, 182, 134,
         3, 3},
        {"one pixel taller: the right bar, which then needs the bottom one", 0x4a0, 194, 145, 0xa, 182, 134, 3, 3},
        {"taller only", 0x4a0, 100, 145, 0x8, 182, 144, 3, 3},
        {"wider only", 0x4a0, 195, 100, 0x2, 194, 134, 3, 3},
        {"fits, though it would not fit beside a bar", 0x4a0, 190, 140, 0, 194, 144, 3, 3},
        {"a bar the screen does not allow is never shown", 0x480, 400, 100, 0, 194, 144, 3, 3},
        {"bars at the top and the left move the visible area", 0x450, 400, 400, 0x5, 182, 134, 15, 13},
        {"without a border the visible area starts at the edge", 0x0a0, 400, 100, 0x2, 200, 140, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setContent(c.width, c.height, c.state);
        EXPECT_EQ(bars(), c.bars);
        EXPECT_EQ((std::array{view().viewWidth, view().viewHeight, view().viewLeft, view().viewTop}),
                  (std::array{c.viewWidth, c.viewHeight, c.viewLeft, c.viewTop}));
        EXPECT_EQ((std::array{content().x0, content().y0, content().x1, content().y1}),
                  (std::array{100 + c.viewLeft, 100 + c.viewTop, 100 + c.viewLeft + c.width,
                              100 + c.viewTop + c.height}));
        EXPECT_EQ(content().width, c.width);
    }
}

TEST_F(ScrollViewTest, ContentThatFitsIsHeldAtTheStartWhateverWasScrolledBefore) {
    setContent(400, 1440);
    scrollTo(-150, -700);
    EXPECT_EQ((std::array{view().contentX, view().contentY}), (std::array{-150, -700}));
    scrollTo(-1000, -5000);  // kept in range
    EXPECT_EQ((std::array{view().contentX, view().contentY}), (std::array{-(400 - 182), -(1440 - 134)}));
    setContent(100, 100);
    EXPECT_EQ(bars(), 0u);
    EXPECT_EQ((std::array{view().contentX, view().contentY}), (std::array{0, 0}));
}

TEST_F(ScrollViewTest, KnobsShowTheVisiblePartAndNeverShrinkBelowTwoCaps) {
    // Only the vertical bar: its track is 150 - 2 * 14 = 122 long.
    struct Case {
        int32_t height, contentY;
        int32_t knobY0, knobY1;
    };
    const Case cases[] = {
        {1440, 0, 14, 26},           // 144 * 122 / 1440
        {1440, -648, 69, 81},        // half way along the 110 pixels the knob can move
        {1440, -1296, 124, 136},     // at the end
        {100000, 0, 14, 22},         // two caps of 4
        {100000, -99856, 128, 136},
        {145, -1, 15, 136},          // 121 long, one pixel to move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        setContent(100, c.height);
        scrollTo(0, c.contentY);
        EXPECT_EQ(view().contentY, c.contentY);
        EXPECT_EQ((std::array{view().knobY0, view().knobY1}), (std::array{c.knobY0, c.knobY1}));
    }
}

TEST_F(ScrollViewTest, ContentShrinkingToTheViewsSizeNeverDividesByZero) {
    setContent(100, 1440);
    scrollTo(0, -500);
    // The owner shrinks the content without a new layout: the bar stays.
    for (const int32_t height : {144, 0, -20}) {
        SCOPED_TRACE(height);
        content().offset.y1 = height;
        scrollUpdateBars(&view());
        EXPECT_EQ(bars(), 0x8u);
        EXPECT_EQ(view().contentY, 0);
        EXPECT_EQ(view().knobY0, 14) << "the knob stays at the start";
    }
    // A view smaller than its own border and bars.
    view().offset = {100, 100, 104, 104};
    content().offset.y1 = 1440;
    winRelayoutAll();
    scrollTo(0, -50);
    clearScreen();
    winDrawAll();
    mouse({mouseAt(kMouseLeftPress, 102, 102), mouseAt(kMouseMove, 103, 103), mouseAt(kMouseLeftRelease, 103, 103)});
    ticks(3);
}

TEST_F(ScrollViewTest, ATrackClickMovesHalfAVisibleAreaAtThePressAndAgainAtTheRelease) {
    struct Case {
        const char* what;
        int32_t width, height;
        int32_t start;  // the position scrolled to first
        int32_t x, y;   // the press, relative to the view
        int32_t afterPress, afterRelease;
    };
    // Vertical: 144 visible, knob 12 long; horizontal: 194 visible, knob 84 long.
    const Case cases[] = {
        {"below the knob", 100, 1440, 0, 194, 100, -72, -144},
        {"above the knob", 100, 1440, -200, 194, 20, -128, -56},
        {"within an arrow's length of the bottom: the arrow, which waits for the ticks", 100, 1440, -200, 194, 140,
         -200, -200},
        {"right of the knob", 400, 100, 0, 150, 145, -97, -194},
        {"within an arrow's length of the right end: the arrow", 400, 100, 0, 190, 145, 0, 0},
        {"left of the knob", 400, 100, -203, 20, 145, -106, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setContent(c.width, c.height);
        const bool vertical = c.height > c.width;
        scrollTo(vertical ? 0 : c.start, vertical ? c.start : 0);
        const auto position = [&] { return vertical ? view().contentY : view().contentX; };
        mouse({mouseAt(kMouseLeftPress, 100 + c.x, 100 + c.y)});
        EXPECT_EQ(position(), c.afterPress);
        mouse({mouseAt(kMouseLeftRelease, 100 + c.x, 100 + c.y)});
        EXPECT_EQ(position(), c.afterRelease);
        EXPECT_EQ(view().state & 0x1f1f2000u, 0u) << "nothing held after the release";
    }
}

TEST_F(ScrollViewTest, AHeldArrowRepeatsOnlyWhileThePointerIsOverIt) {
    setContent(100, 1440);
    // The bottom arrow lies at 288 to 299 by 236 to 249.
    mouse({mouseAt(kMouseLeftPress, 294, 245)});
    EXPECT_EQ(view().contentY, 0) << "the press itself does not move";
    struct Step {
        int32_t x, y;  // the pointer moves there first (0: it stays)
        uint32_t ticks;
        int32_t contentY;
    };
    const Step steps[] = {
        {0, 0, 3, -45},      // 15 pixels a tick
        {294, 200, 2, -45},  // off the arrow, onto the track
        {294, 245, 1, -60},  // back
        {274, 245, 4, -60},  // beside the bar
        {294, 240, 2, -90},
    };
    for (const Step& s : steps) {
        if (s.x != 0) mouse({mouseAt(kMouseMove, s.x, s.y)});
        ticks(s.ticks);
        EXPECT_EQ(view().contentY, s.contentY) << s.x << "," << s.y;
    }
    mouse({mouseAt(kMouseLeftRelease, 294, 245)});
    ticks(3);
    EXPECT_EQ(view().contentY, -90);

    // The top arrow the other way, with its own step.
    view().arrowStepY = 7;
    mouse({mouseAt(kMouseLeftPress, 294, 105)});
    ticks(2);
    EXPECT_EQ(view().contentY, -76);
    mouse({mouseAt(kMouseLeftRelease, 294, 105)});
}

TEST_F(ScrollViewTest, DraggingAKnobScrollsInProportion) {
    setContent(100, 1440);
    // Grabbed 5 pixels into the knob (at 14 to 26); 110 pixels of travel for
    // 1296 of content.
    mouse({mouseAt(kMouseLeftPress, 294, 119)});
    EXPECT_EQ(view().contentY, 0);
    mouse({mouseAt(kMouseMove, 280, 174)});
    EXPECT_EQ(view().contentY, -648);
    EXPECT_EQ(view().knobY0, 14 + 55);
    mouse({mouseAt(kMouseMove, 294, 400)});
    EXPECT_EQ(view().contentY, -1296) << "kept in range";
    mouse({mouseAt(kMouseMove, 294, 0)});
    EXPECT_EQ(view().contentY, 0);
    mouse({mouseAt(kMouseLeftRelease, 294, 0)});

    // While a track part is held, moving does nothing.
    mouse({mouseAt(kMouseLeftPress, 294, 200), mouseAt(kMouseMove, 294, 120)});
    EXPECT_EQ(view().contentY, -72);
    mouse({mouseAt(kMouseLeftRelease, 294, 120)});
}

TEST_F(ScrollViewTest, TheWheelScrollsVerticallyOnly) {
    setContent(100, 1440);
    struct Step {
        int32_t steps, contentY;
    };
    for (const Step s : {Step{-2, -28}, Step{-10, -168}, Step{1, -154}, Step{50, 0}}) {
        mouse({mouseAt(kMouseMove, 150, 150, 0, s.steps)});
        EXPECT_EQ(view().contentY, s.contentY) << s.steps;
    }
    // With only a horizontal bar, or disabled, the wheel does nothing.
    setContent(400, 100);
    mouse({mouseAt(kMouseMove, 150, 150, 0, -3)});
    EXPECT_EQ((std::array{view().contentX, view().contentY}), (std::array{0, 0}));
    setContent(100, 1440);
    view().flags |= kWinDisabled;
    scrollWheel(&view(), 150, 150, -3);
    EXPECT_EQ(view().contentY, 0);
}

TEST_F(ScrollViewTest, TheRightButtonDragsTheContentAgainstTheMouseWithThePointerHeld) {
    setContent(400, 1440);
    scrollTo(-100, -100);
    widgetLog.clear();
    mouse({mouseAt(kMouseRightPress, 150, 150)});
    EXPECT_EQ(guiState.captureWindow, &view()) << "the content's right press rose to the view";
    EXPECT_EQ(mouseState.holdAtEvent.load(), 1u);
    EXPECT_EQ(scrollHitTest(&view(), 150, 150), &view());
    EXPECT_EQ(scrollHover(&view(), 150, 150), 1u);
    mouse({mouseAt(kMouseMove, 140, 120)});
    EXPECT_EQ((std::array{view().contentX, view().contentY}), (std::array{-90, -70}));
    mouse({mouseAt(kMouseRightRelease, 150, 150)});
    EXPECT_EQ(mouseState.holdAtEvent.load(), 0u);
    EXPECT_EQ(view().state & kScrollRightDrag, 0u);
    EXPECT_EQ(widgetLog, (std::vector<std::string>{"shape:1", "pointer:150,150", "pointer:150,150", "shape:0"}));

    // Only a vertical bar: shape 4, and only the vertical position follows.
    setContent(100, 1440);
    scrollTo(0, -100);
    widgetLog.clear();
    mouse({mouseAt(kMouseRightPress, 150, 150), mouseAt(kMouseMove, 170, 160), mouseAt(kMouseRightRelease, 170, 160)});
    EXPECT_EQ(view().contentY, -110);
    EXPECT_EQ(widgetLog.front(), "shape:4");
}

TEST_F(ScrollViewTest, BringingARectangleIntoViewScrollsOnlyAsFarAsNeeded) {
    setContent(400, 1440);  // both bars: 182 by 134 visible
    struct Case {
        const char* what;
        int32_t x0, y0, x1, y1;
        int32_t contentX, contentY;
    };
    const Case cases[] = {
        {"already visible", 0, 310, 100, 320, 0, -300},
        {"below", 0, 500, 100, 520, 0, -386},
        {"above", 0, 100, 100, 120, 0, -100},
        {"taller than the view: its top wins", 0, 600, 100, 800, 0, -600},
        {"wider than the view: its left edge wins", 100, 310, 300, 320, -100, -300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scrollTo(0, -300);
        scrollIntoView(&view(), c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ((std::array{view().contentX, view().contentY}), (std::array{c.contentX, c.contentY}));
        EXPECT_EQ(content().y0, 103 + c.contentY);
    }
    // A window of another class is left alone.
    scrollIntoView(&content(), 0, 500, 10, 510);
    EXPECT_EQ(scrollViewSize(&content()), (ScrollViewSize{0, 0}));
    EXPECT_EQ(scrollViewSize(&view()), (ScrollViewSize{182, 134}));
}

TEST_F(ScrollViewTest, PointsInTheVisibleAreaBelongToTheContentTheRestToTheView) {
    setContent(400, 1440);
    struct Case {
        int32_t x, y;
        Window* hit;
    };
    for (const Case c : {Case{150, 150, &content()}, Case{103, 103, &content()}, Case{102, 150, &view()},
                         Case{294, 150, &view()}, Case{150, 245, &view()}, Case{285, 150, &view()}}) {
        EXPECT_EQ(scrollHitTest(&view(), c.x, c.y), c.hit) << c.x << "," << c.y;
    }
}

TEST_F(ScrollViewTest, DrawsBarsBorderAndBackgroundThenTheContentInsideThem) {
    view().state = 0x4a0 | kScrollFillInside;
    content().offset.x1 = 400;
    content().offset.y1 = 400;
    scrollLayout(&view());
    scrollTo(0, -133);
    // Both bars: the horizontal knob 73 long at 13, the vertical one 37 long
    // at 14 + 37.
    ASSERT_EQ((std::array{view().knobX0, view().knobX1, view().knobY0, view().knobY1}),
              (std::array{13, 86, 51, 88}));

    for (const bool knobHeld : {false, true}) {
        SCOPED_TRACE(knobHeld);
        if (knobHeld) scrollPress(&view(), 294, 160, 0);
        clearScreen();
        winDrawAll();

        Reference ref;
        // The horizontal bar along the bottom, from 100 to 288.
        ref.blit(0x5a, 100, 240);
        ref.blit(0x5b, 275, 240);
        ref.row(0x5d, 113, 240, 113);
        ref.row(0x5d, 113, 240, 275, ClipRect{186, 0, kScreenWidth, kScreenHeight});
        ref.blit(0xc0, 113, 240);
        ref.blit(0xc1, 182, 240);
        ref.row(0x5c, 117, 240, 182);
        // The vertical bar down the right, above the horizontal one.
        const uint32_t held = knobHeld ? 4 : 0;
        ref.blit(0x5e, 288, 100);
        ref.blit(0x5f, 288, 226);
        ref.column(0x61, 288, 114, 151);
        ref.column(0x61, 288, 114, 226, ClipRect{0, 188, kScreenWidth, kScreenHeight});
        ref.blit(0xc2 + held, 288, 151);
        ref.blit(0xc3 + held, 288, 184);
        ref.column(knobHeld ? 0x68 : 0x60, 288, 155, 184);
        // The border around what is left, the background inside it.
        ref.blit(0x6a, 100, 100);
        ref.blit(0x6b, 285, 100);
        ref.blit(0x6c, 100, 237);
        ref.blit(0x6d, 285, 237);
        ref.row(0x6e, 103, 100, 285);
        ref.column(0x6f, 100, 103, 237);
        ref.column(0x70, 285, 103, 237);
        ref.row(0x71, 103, 237, 285);
        ref.rect(0x7a, 103, 103, 285, 237);
        // The content, cut at the visible area.
        ref.fill(content().colour, ClipRect{103, 103, 285, 237});
        EXPECT_EQ(firstDifference(ref), std::nullopt);
    }
}

}  // namespace
