// Templates, relocation, layout and the window operations.
#include "gui_fixture.h"

namespace {

// The links a template gets from its depths are known to the compiler.
static_assert(kTestDialog.get<kDialogRoot>().templateChild == kPanel);
// The links skip over subtrees: the panel's next is the field, its following sibling, although the
// panel's own children belong to it and are reached through templateChild.
static_assert(kTestDialog.get<kPanel>().templateNext == kField);
static_assert(kTestDialog.get<kPanel>().templateChild == kOk);
static_assert(kTestDialog.get<kOk>().templateNext == kLabel);
// Template links are indices into the tree and not pointers, with -1 for no such window; winOpen
// turns them into the child, next and parent pointers.
static_assert(kTestDialog.get<kLabel>().templateNext == -1);
static_assert(kTestDialog.get<kLabel>().templateParent == kPanel);
static_assert(kTestDialog.get<kUpper>().templateParent == kDialogRoot);
static_assert(kTestDialog.get<kUpper>().templateNext == -1);
// The template carries no layout yet. The width stays -1 until winOpen places the window, which
// makes it 400 in the first test.
static_assert(kTestDialog.get<kDialogRoot>().width == -1);

using Windows = GuiTest;

// Relocation and the init calls happen once per copy of the tree, the layout at each opening. The
// dialog has seven windows, hence seven init calls.
TEST_F(Windows, FirstOpenRelocatesOnceAndLaysOutAgainstTheScreen) {
    auto dialog = kTestDialog;
    winOpen(dialog, nullptr);
    Window* root = dialog.root();
    EXPECT_EQ(initCalls, 7);
    EXPECT_EQ(root->child, &dialog.get<kPanel>());
    EXPECT_EQ(dialog.get<kPanel>().next, &dialog.get<kField>());
    EXPECT_EQ(dialog.get<kLabel>().parent, &dialog.get<kPanel>());
    EXPECT_EQ(dialog.get<kUpper>().next, nullptr);
    const WindowEdges<int32_t> ok{dialog.get<kOk>().x0, dialog.get<kOk>().y0, dialog.get<kOk>().x1,
                                  dialog.get<kOk>().y1};
    // The 400 by 300 dialog is centred on the 640 by 480 screen, so its corner is at (640 - 400) /
    // 2 = 120 and (480 - 300) / 2 = 90. The button starts 30 pixels in from both, at 150 and 120.
    EXPECT_EQ(ok, (WindowEdges<int32_t>{150, 120, 210, 150}));
    EXPECT_EQ(root->width, 400);
    EXPECT_EQ(dialog.get<kOk>().height, 30);
    EXPECT_EQ(guiState.topWindow, root);

    // Reopened: the same links, no init, laid out again for the new screen.
    ASSERT_TRUE(winClose(root));
    displayState.width = 800;
    displayState.height = 600;
    winOpen(dialog, nullptr);
    EXPECT_EQ(initCalls, 7);
    EXPECT_EQ(root->child, &dialog.get<kPanel>());
    // Centred anew: (800 - 400) / 2 = 200, and the button keeps its distance of 30.
    EXPECT_EQ(root->x0, 200);
    EXPECT_EQ(dialog.get<kOk>().x0, 230);

    // A fresh copy of the template is a tree of its own.
    auto fresh = kTestDialog;
    winOpen(fresh, nullptr);
    // Seven more init calls for the copy's own windows. The first dialog is still open, so it ends
    // up behind the copy.
    EXPECT_EQ(initCalls, 14);
    EXPECT_EQ(fresh.root()->child, &fresh.get<kPanel>());
    EXPECT_EQ(fresh.root()->behind, root);
}

// An edge is the parent's edge, plus the parent's size times the anchor divided by 2^31 and
// rounded down, plus the offset. The quarter gives 0 + 640 / 4 + 5 = 165; the largest anchor gives
// just under 960, so 959.
TEST_F(Windows, AnchorsPlaceEachEdgeFromTheParentsRectangle) {
    struct Case {
        int32_t parentEdge, parentSize;
        uint32_t anchor;
        int32_t offset;
        int32_t edge;
    };
    const Case cases[] = {
        {100, 400, kAnchorStart, 0, 100},
        {100, 400, kAnchorEnd, 0, 500},        // exactly on the far edge
        {100, 400, kAnchorMiddle, -20, 280},
        {0, 101, kAnchorMiddle, 0, 50},        // rounded down
        {0, 640, 0x20000000u, 5, 165},         // a quarter
        {-50, 100, kAnchorEnd, -10, 40},
        {0, 480, 0xFFFFFFFFu, 0, 959},         // the product keeps 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        // One anchor and one offset serve all four edges, so each case checks the same sum for
        // left, top, right and bottom.
        Window w{.anchor = {c.anchor, c.anchor, c.anchor, c.anchor}, .offset = {c.offset, c.offset, c.offset, c.offset}};
        winPlace(&w, c.parentEdge, c.parentEdge, c.parentSize, c.parentSize);
        EXPECT_EQ((WindowEdges<int32_t>{w.x0, w.y0, w.x1, w.y1}),
                  (WindowEdges<int32_t>{c.edge, c.edge, c.edge, c.edge}));
    }
}

// The frame lies around the screen's centre at 320, 240, which gives 220 to 420 across and 190 to
// 290 down. Both children are placed against the frame, so the second is not shifted by its
// sibling.
TEST_F(Windows, ChildrenAnchoredToTheFullParentCoverIt) {
    WindowTree screen{
        TestWindow{{.depth = 0, .windowClass = &testWindowClass, .anchor = kAnchorCentre, .offset = {-100, -50, 100, 50}},
                   "frame"},
        TestWindow{{.depth = 1, .windowClass = &testWindowClass, .anchor = kAnchorFill}, "a"},
        TestWindow{{.depth = 1, .windowClass = &testWindowClass, .anchor = kAnchorFill}, "b"},
    };
    winOpen(screen, nullptr);
    for (Window* w : {static_cast<Window*>(&screen.get<1>()), static_cast<Window*>(&screen.get<2>())}) {
        EXPECT_EQ((WindowEdges<int32_t>{w->x0, w->y0, w->x1, w->y1}), (WindowEdges<int32_t>{220, 190, 420, 290}));
        EXPECT_EQ(w->width, 200);
        EXPECT_EQ(w->height, 100);
    }
}

// Returning false keeps the window open and makes winCloseAll stop and return false.
bool refuseClose(Window*) {
    guiLog.push_back("refused");
    return false;
}
bool agreeClose(Window* root) {
    note("closed", root);
    return true;
}

// Windows are closed from front to back. When the middle one refuses, the front one is already
// gone and the back one is never asked, so two stay open.
TEST_F(Windows, CloseAllStopsAtTheFirstRefusal) {
    static constexpr WindowCallbacks kAgrees{.onClose = agreeClose};
    static constexpr WindowCallbacks kRefuses{.onClose = refuseClose};
    struct Case {
        const WindowCallbacks* middle;
        bool result;
        std::vector<std::string> log;
        int left;  // top-level windows still open
    };
    const Case cases[] = {
        {&kAgrees, true, {"closed:front", "closed:middle", "closed:back"}, 0},
        {&kRefuses, false, {"closed:front", "refused"}, 2},
    };
    for (const Case& c : cases) {
        guiLog.clear();
        WindowTree back{TestWindow{{.windowClass = &testWindowClass, .anchor = kAnchorFill}, "back"}};
        WindowTree middle{TestWindow{{.windowClass = &testWindowClass, .anchor = kAnchorFill}, "middle"}};
        WindowTree front{TestWindow{{.windowClass = &testWindowClass, .anchor = kAnchorFill}, "front"}};
        winOpen(back, &kAgrees);
        winOpen(middle, c.middle);
        winOpen(front, &kAgrees);
        EXPECT_EQ(winCloseAll(), c.result);
        EXPECT_EQ(guiLog, c.log);
        int open = 0;
        for (Window* w = guiState.topWindow; w != nullptr; w = w->behind) ++open;
        EXPECT_EQ(open, c.left);
        if (c.left != 0) {
            // The refusing window has become the front one: nothing is linked before it and it
            // carries the front flag.
            EXPECT_EQ(guiState.topWindow, middle.root());
            EXPECT_EQ(middle.root()->next, nullptr);
            EXPECT_NE(middle.root()->flags & kWinFront, 0u);
        }
        // The trees are locals of this loop pass, so they must be closed before they go out of
        // scope, or the window list would keep pointers to dead windows. The refusing callback has
        // to be replaced first.
        middle.root()->callbacks = &kAgrees;
        EXPECT_TRUE(winCloseAll());
    }
}

TEST_F(Windows, ClosingGivesTheFrontToTheWindowBehindWithItsFocus) {
    auto screen = kTestScreen;
    auto dialog = kTestDialog;
    winOpen(screen, nullptr);
    winOpen(dialog, nullptr);
    EXPECT_EQ(screen.root()->flags & kWinFront, 0u);
    EXPECT_EQ(guiState.focusWindow, &dialog.get<kField>());
    // Any window of the tree will do: closing by the label closes the whole dialog.
    ASSERT_TRUE(winClose(&dialog.get<kLabel>()));
    EXPECT_EQ(guiState.topWindow, screen.root());
    EXPECT_NE(screen.get<1>().flags & kWinFront, 0u);
    EXPECT_EQ(guiState.focusWindow, &screen.get<1>());
    EXPECT_EQ(dialog.get<kField>().flags & kWinFocused, 0u);  // no stale focus on reopening
    // A window of a closed tree closes nothing.
    EXPECT_TRUE(winClose(&dialog.get<kOk>()));
    EXPECT_EQ(guiState.topWindow, screen.root());
}

// The walk starts at the given window and covers its subtree and the siblings that follow it,
// never those before it. Only windows whose group code matches are changed.
TEST_F(Windows, GroupCodesReachTheSubtreeAndTheSiblingsAfterIt) {
    auto dialog = kTestDialog;
    dialog.get<kOk>().groupCode = 0x2005;
    dialog.get<kLabel>().groupCode = 0x2005;
    dialog.get<kField>().groupCode = 0x2005;
    dialog.get<kLower>().groupCode = 0x2006;
    winOpen(dialog, nullptr);
    // From the label on: itself and nothing after it in its list.
    winDisableByCode(&dialog.get<kLabel>(), 0x2005);
    EXPECT_EQ(dialog.get<kOk>().flags & kWinDisabled, 0u);
    EXPECT_NE(dialog.get<kLabel>().flags & kWinDisabled, 0u);
    EXPECT_EQ(dialog.get<kField>().flags & kWinDisabled, 0u);
    // From the panel on: its subtree and the field after it, not lower.
    winDisableByCode(&dialog.get<kPanel>(), 0x2005);
    EXPECT_NE(dialog.get<kOk>().flags & kWinDisabled, 0u);
    EXPECT_NE(dialog.get<kField>().flags & kWinDisabled, 0u);
    EXPECT_EQ(dialog.get<kLower>().flags & kWinDisabled, 0u);
    // Starting at the root reaches the whole dialog, so one call undoes both disabling calls.
    winEnableByCode(dialog.root(), 0x2005);
    for (Window* w : {static_cast<Window*>(&dialog.get<kOk>()), static_cast<Window*>(&dialog.get<kLabel>()),
                      static_cast<Window*>(&dialog.get<kField>())}) {
        EXPECT_EQ(w->flags & kWinDisabled, 0u);
    }
}

TEST_F(Windows, OpeningAnOpenTreeBringsItForward) {
    auto dialog = kTestDialog;
    auto screen = kTestScreen;
    winOpen(dialog, nullptr);
    winOpen(screen, nullptr);
    winOpen(dialog, nullptr);
    EXPECT_EQ(guiState.topWindow, dialog.root());
    EXPECT_EQ(dialog.root()->behind, screen.root());
    EXPECT_EQ(screen.root()->behind, nullptr);
    // The top-level list is linked both ways: behind leads away from the viewer, next towards the
    // front.
    EXPECT_EQ(screen.root()->next, dialog.root());
    // Seven windows of the dialog and two of the screen; the second opening of the dialog adds
    // none.
    EXPECT_EQ(initCalls, 9);
}

}  // namespace
