// Page containers: one page shown at a time, page changes moving the
// focus, and hidden pages following layout, flags and group switching.
#include "control_fixture.h"

namespace {

//   root                          (100, 100)-(500, 400)
//     before   tab stop           (110, 110)-(150, 130)
//     pages    3 pages            (110, 150)-(410, 350)
//       page0                     the container's rectangle
//         a0   tab stop           (120, 160)-(160, 180)
//         b0   tab stop           (120, 190)-(160, 210)
//       page1
//         a1   tab stop, group A  (120, 160)-(160, 180)
//         anim an animated picture button
//       (page 2 is empty)
//     after    tab stop           (420, 110)-(460, 130)
constexpr WindowTree kPages{
    TestWindow{{.depth = 0, .windowClass = &testWindowClass, .offset = {100, 100, 500, 400}}, "root"},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {10, 10, 50, 30}, .flags = kWinTabStop},
               "before"},
    PageContainer{{.depth = 1, .windowClass = &pageContainerClass, .offset = {10, 50, 310, 250}, .state = 3},
                  {.pageIndex = {3, 6, -1}}},
    TestWindow{{.depth = 2, .windowClass = &testWindowClass, .anchor = kAnchorFill}, "page0"},
    TestWindow{{.depth = 3, .windowClass = &testWindowClass, .offset = {10, 10, 50, 30}, .flags = kWinTabStop}, "a0"},
    TestWindow{{.depth = 3, .windowClass = &testWindowClass, .offset = {10, 40, 50, 60}, .flags = kWinTabStop}, "b0"},
    TestWindow{{.depth = 2, .windowClass = &testWindowClass, .anchor = kAnchorFill}, "page1"},
    TestWindow{{.depth = 3, .windowClass = &testWindowClass, .offset = {10, 10, 50, 30}, .flags = kWinTabStop},
               "a1",
               0,
               false,
               0,
               kEventA},
    ImageButton{{.depth = 3, .windowClass = &imageButtonClass, .state = kImageButtonAnimated},
                {.normalImage = 0, .normalEnd = 100}},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {320, 10, 360, 30}, .flags = kWinTabStop},
               "after"},
};
// Positions of the records in kPages, counted in the order they are written, from the root at 0.
// The container's pageIndex uses the same numbers, 3 for page0 and 6 for page1, so a record put in
// before them shifts both this enum and pageIndex.
enum : std::size_t { kRoot, kBefore, kContainer, kPage0, kA0, kB0, kPage1, kA1, kAnim, kAfter };

// Each test opens its own copy of kPages, so the flags, links and page changes one test makes in
// the records do not reach the next.
class Pages : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        winOpen(tree_, nullptr);
    }
    Window* at(std::size_t index) { return tree_.record(int32_t(index)); }
    PageContainer& container() { return tree_.get<kContainer>(); }
    // kPages is constexpr, so its type is const; the copy drops that because opening the tree
    // writes links, edges and flags into the records.
    std::remove_const_t<decltype(kPages)> tree_ = kPages;
};

// Opening takes the pages out of the sibling chain: page0 becomes the container's only child, and
// page1 hangs on no child or next link, though both records stand at depth 2. page1 still keeps
// its parent, and the container's next passes over the page records to after.
TEST_F(Pages, TheFirstOpenShowsPageZeroAndLaysOutEveryPage) {
    EXPECT_EQ(container().child, at(kPage0));
    EXPECT_EQ(at(kPage0)->next, nullptr);
    EXPECT_EQ(at(kPage1)->next, nullptr);
    EXPECT_EQ(at(kPage1)->parent, &container());
    EXPECT_EQ(container().next, at(kAfter));
    EXPECT_EQ(pageCurrent(&container()), 0u);
    // The hidden page is laid out and marked front like the shown one.
    EXPECT_EQ((WindowEdges<int32_t>{at(kA1)->x0, at(kA1)->y0, at(kA1)->x1, at(kA1)->y1}),
              (WindowEdges<int32_t>{120, 160, 160, 180}));
    EXPECT_NE(at(kA1)->flags & kWinFront, 0u);
    EXPECT_EQ(at(kPage1)->width, 300);
}

// a0 and a1 have the same rectangle, so the point (130, 170) tells which page answers. (300, 300)
// lies in no control and gives the page itself; with the empty page 2 shown the result is null,
// not the container.
TEST_F(Pages, OnlyTheShownPageIsHitAndNeverTheContainerItself) {
    EXPECT_EQ(pageHitTest(&container(), 130, 170), at(kA0));
    EXPECT_EQ(pageHitTest(&container(), 300, 300), at(kPage0));
    pageSelect(&container(), 2);
    EXPECT_EQ(pageHitTest(&container(), 130, 170), nullptr);
    pageSelect(&container(), 1);
    EXPECT_EQ(pageHitTest(&container(), 130, 170), at(kA1));
}

TEST_F(Pages, APageChangeMovesTheFocusOutOfTheHiddenPage) {
    struct Case {
        const char* what;
        std::size_t focus;
        bool othersFocusable;  // before and after can take the focus
        uint32_t page;
        std::size_t focusAfter;  // -1: nobody
    };
    // The search goes on from the container, not from the window that loses the focus, so b0 is
    // passed over from a0. The new page comes last: a1 is reached only when before and after are
    // no tab stops.
    const Case cases[] = {
        {"on to the next window after the container", kB0, true, 1, kAfter},
        {"on from the page's first window, past its second", kA0, true, 1, kAfter},
        {"into the new page when nothing else can take it", kA0, false, 1, kA1},
        {"to nobody on an empty page", kA0, false, 2, std::size_t(-1)},
        {"not moved when it is outside", kBefore, true, 1, kBefore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left another page shown, and a0 and b0 lie on page 0, so it has to be
        // back before the focus is set.
        pageSelect(&container(), 0);
        for (std::size_t other : {kBefore, kAfter}) {
            // Set or cleared in each round, because the third and fourth cases take the tab stops
            // away and the last one has them again.
            at(other)->flags = c.othersFocusable ? at(other)->flags | kWinTabStop : at(other)->flags & ~kWinTabStop;
        }
        winSetFocus(at(c.focus));
        pageSelect(&container(), c.page);
        EXPECT_EQ(pageCurrent(&container()), c.page);
        EXPECT_EQ(guiState.focusWindow, c.focusAfter == std::size_t(-1) ? nullptr : at(c.focusAfter));
        // Losing the focus must also clear the window's own flag, which is kept apart from
        // guiState.focusWindow.
        for (std::size_t hidden : {kA0, kB0}) EXPECT_EQ(at(hidden)->flags & kWinFocused, 0u);
    }
}

TEST_F(Pages, SelectingTheShownPageOrOneBeyondTheCountChangesNothing) {
    winSetFocus(at(kA0));
    // 0 is the page already shown and 3 the first number past the container's count of 3.
    // 0xFFFFFFFF would be -1 if it were taken as signed, so the bound has to hold for the unsigned
    // value.
    for (uint32_t n : {0u, 3u, 16u, 0xFFFFFFFFu}) {
        pageSelect(&container(), n);
        EXPECT_EQ(container().child, at(kPage0));
        EXPECT_EQ(guiState.focusWindow, at(kA0));
    }
    // The shown tree is none of its pages.
    Window stranger{};
    container().child = &stranger;
    // This differs from an empty page, where the child is null and a page number is still given.
    EXPECT_EQ(pageCurrent(&container()), std::nullopt);
    // stranger is a local of this test while tree_ lives as long as the fixture, so the link is
    // put back.
    container().child = at(kPage0);
}

TEST_F(Pages, GroupSwitchingReachesHiddenPagesButTheTicksDoNot) {
    // a1 carries kEventA and sits on page1, which no child or next link reaches while page 0 is
    // shown; following only those links from the root would miss it.
    winDisableByCode(tree_.root(), kEventA);
    EXPECT_NE(at(kA1)->flags & kWinDisabled, 0u);
    // Shown later, the disabled window is passed over by the focus.
    for (std::size_t other : {kBefore, kAfter}) at(other)->flags &= ~kWinTabStop;
    winSetFocus(at(kA0));
    pageSelect(&container(), 1);
    // With before and after out and page 0 hidden, a1 is the only tab stop left, and being
    // disabled it leaves the focus with nobody.
    EXPECT_EQ(guiState.focusWindow, nullptr);
    winEnableByCode(tree_.root(), kEventA);
    EXPECT_EQ(at(kA1)->flags & kWinDisabled, 0u);

    // The animation steps only buttons of the page shown.
    pageSelect(&container(), 0);
    ImageButton& anim = tree_.get<kAnim>();
    const uint32_t frame = anim.animFrame;
    guiState.guiTicks = 2;
    winTick();
    EXPECT_EQ(anim.animFrame, frame);
    pageSelect(&container(), 1);
    guiState.guiTicks = 2;
    winTick();
    // Two ticks step the button two frames, wrapping at the 100 images between normalImage 0 and
    // normalEnd 100. The same two ticks left it still while page 0 was shown.
    EXPECT_EQ(anim.animFrame, (frame + 2) % 100);
}

TEST_F(Pages, APageThatIsNotTheContainersOwnChildIsAnEmptyPage) {
    // The records are numbered 0 to 2, and each pageIndex entry tries one kind: 2 is a real child
    // of the container, 0 is its parent, and 9 is past the end.
    WindowTree pages{
        TestWindow{{.depth = 0, .windowClass = &testWindowClass, .offset = {100, 100, 500, 400}}, "root"},
        PageContainer{{.depth = 1, .windowClass = &pageContainerClass, .state = 3}, {.pageIndex = {2, 0, 9}}},
        TestWindow{{.depth = 2, .windowClass = &testWindowClass, .anchor = kAnchorFill}, "page0"},
    };
    winOpen(pages, nullptr);
    PageContainer& c = pages.get<1>();
    EXPECT_EQ(c.page[0], pages.record(2));
    EXPECT_EQ(c.page[1], nullptr);  // the root
    EXPECT_EQ(c.page[2], nullptr);  // beyond the tree
    pageSelect(&c, 1);
    EXPECT_EQ(c.child, nullptr);
    // Pages 1 and 2 are both null here, so the null child fits either of them; the number given is
    // the one selected.
    EXPECT_EQ(pageCurrent(&c), 1u);
}

}  // namespace
