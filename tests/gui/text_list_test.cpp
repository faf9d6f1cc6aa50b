// Text lists and column lists in their scroll views: the entries, clicks
// and confirmation, cursor keys with the delayed event, first-letter
// search, sorting that keeps the selection, refresh and the drawing.
#include "gui/text_list.h"

#include <cstddef>

#include "gui/scroll_view.h"
#include "platform/keyboard.h"
#include "widget_fixture.h"

namespace {

constexpr GuiEventCode kTextListEvent = 0x2003;
constexpr GuiEventCode kColumnListEvent = 0x2004;
constexpr SoundObject kClick = 9;

// A row record of the screen's own.
struct Row {
    // The texts lie in the record itself because a column names just an offset into it. With the
    // closing 0, name takes 15 characters and size 7.
    char16_t name[16];
    char16_t size[8];
    uint32_t number;
    uint32_t stamp[2];
};

// The sign gives the alignment: -60 is a right-aligned column 60 pixels wide, and it adds 60 to
// the content width.
constexpr ListColumn kColumns[] = {{120, offsetof(Row, name)}, {-60, offsetof(Row, size)}};

// Two views with a border and a right bar, 10 rows of 11 pixels visible.
constexpr WindowTree kListScreen{
    Window{.depth = 0, .anchor = kAnchorFill},
    ScrollView{{.depth = 1, .windowClass = &scrollViewClass, .offset = {100, 100, 250, 216}, .state = 0x480}, {}},
    TextList{{.depth = 2, .windowClass = &textListClass, .flags = kWinTabStop, .state = 0xa},
             {.listCode = kTextListEvent, .clickSound = kClick}},
    ScrollView{{.depth = 1, .windowClass = &scrollViewClass, .offset = {300, 100, 600, 216}, .state = 0x480}, {}},
    ColumnList{{.depth = 2, .windowClass = &columnListClass, .flags = kWinTabStop, .state = 0xa},
               {.listCode = kColumnListEvent, .columnCount = 2, .columns = kColumns}},
};
enum : std::size_t { kRoot, kTextView, kText, kColumnView, kColumns_ };

Row row(std::u16string_view name, std::u16string_view size, uint32_t number, uint32_t stampHigh = 0,
        uint32_t stampLow = 0) {
    // Zeroed first: the views bring no closing 0, so the untouched rest of the arrays ends the
    // texts.
    Row r{};
    std::copy(name.begin(), name.end(), r.name);
    std::copy(size.begin(), size.end(), r.size);
    r.number = number;
    r.stamp[0] = stampHigh;
    r.stamp[1] = stampLow;
    return r;
}

// Fills both lists before a test. The lists do not copy the arrays they are given: textListItems
// hands back items_.data() itself. So texts_, items_, records_ and rows_ have to stay in place
// while the lists use them, and a test that replaces records_ has to rebuild rows_ and set it
// again.
class ListTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        winOpen(screen_, nullptr);
        for (int i = 0; i < 25; ++i) {
            const std::string n = "Row " + std::to_string(i);
            texts_.emplace_back(n.begin(), n.end());
        }
        // Pointers are taken after texts_ has its 25 strings. emplace_back may move the strings to
        // new storage, and a short string can hold its characters inside the object, so pointers
        // taken earlier could dangle.
        for (const std::u16string& t : texts_) items_.push_back(t.c_str());
        textListSetItems(&list(), items_.data(), static_cast<uint32_t>(items_.size()));
        records_ = {row(u"delta", u"4", 40, 1, 5),    row(u"Alpha", u"12", 7, 3, 1),   row(u"charlie", u"3", 12, 1, 9),
                    row(u"bravo", u"100", 2, 2, 2),   row(u"echo", u"5", 90, 0, 0),    row(u"foxtrot", u"6", 33, 2, 8),
                    row(u"golf", u"7", 1, 0, 4),      row(u"hotel", u"8", 5, 4, 0),    row(u"india", u"9", 66, 1, 1),
                    row(u"juliet", u"10", 8, 0, 7),   row(u"kilo", u"11", 3, 3, 3),    row(u"Lima", u"2", 21, 2, 5)};
        for (const Row& r : records_) rows_.push_back(&r);
        columnListSetItems(&columns(), rows_.data(), static_cast<uint32_t>(rows_.size()));
        (void)takeEvents();
        widgetLog.clear();
    }
    TextList& list() { return screen_.get<kText>(); }
    ColumnList& columns() { return screen_.get<kColumns_>(); }
    ScrollView& textView() { return screen_.get<kTextView>(); }
    ScrollView& columnView() { return screen_.get<kColumnView>(); }
    // The names of the column list's rows, in their order now.
    std::vector<std::u16string> names() {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < columns().count; ++i) {
            out.emplace_back(static_cast<const Row*>(columns().rows[i])->name);
        }
        return out;
    }
    // The middle of row r on the screen: 100 plus the 3-pixel border, 11 pixels a row and 5 into
    // it, so row 2 is at 130. This holds while the list is not scrolled.
    static int32_t rowY(uint32_t r) { return 103 + 11 * int32_t(r) + 5; }

    std::remove_const_t<decltype(kListScreen)> screen_ = kListScreen;
    std::vector<std::u16string> texts_;
    std::vector<const char16_t*> items_;
    std::vector<Row> records_;
    std::vector<const void*> rows_;
};

TEST_F(ListTest, SettingTheEntriesSizesTheContentAndSelectsTheFirst) {
    EXPECT_EQ(list().rowHeight, kFontLineHeight + 1);
    // 25 rows of 11 pixels and one pixel below them make 276. The column list needs 12 * 11 + 1 =
    // 133, also more than the 110 visible, so both views get a bar.
    EXPECT_EQ(list().offset.y1, 11 * 25 + 1);
    EXPECT_EQ(list().offset.x1, int32_t(6 + textPixels(u"Row 22"))) << "the widest entry";
    EXPECT_EQ(columns().offset.x1, 6 + 120 + 60);
    EXPECT_EQ(textListSelection(&list()), (ListSelection{0, false}));
    EXPECT_EQ(textView().state & 0xf, kScrollBarRight) << "276 rows of pixels in 110";
    EXPECT_EQ(columnView().state & 0xf, kScrollBarRight);
    EXPECT_EQ(textListItems(&list()), items_.data());
    EXPECT_EQ(columnListItems(&columns()), rows_.data());

    // Fewer entries fit: the bar goes, the position starts again.
    textView().contentY = -50;
    // Three rows take 34 of the 110 pixels. The old position -50 would leave them scrolled out of
    // view, so it has to go back to 0.
    textListSetItems(&list(), items_.data(), 3);
    EXPECT_EQ(textView().state & 0xf, 0u);
    EXPECT_EQ(textView().contentY, 0);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ListTest, AClickSelectsAndPostsADoubleClickConfirms) {
    struct Step {
        const char* what;
        MouseEvent press;
        uint32_t selection;
        bool confirmed;
        size_t posts;
    };
    const uint32_t kDouble = kMouseDoubleClick;
    // The steps build on one another: a second click on row 2 posts nothing since nothing changes,
    // and the ignored click leaves selection 3 and its mark as they were. The area that takes a
    // click on "Row 5" is 6 pixels wider than the text: 103 + width + 5 is the last x inside, one
    // more is outside.
    const Step steps[] = {
        {"a click on another row", mouseAt(kMouseLeftPress, 110, rowY(2)), 2, false, 1},
        {"a single click on the selected row", mouseAt(kMouseLeftPress, 110, rowY(2)), 2, false, 0},
        {"a double click on it", mouseAt(kMouseLeftPress, 110, rowY(2), kDouble), 2, true, 1},
        {"a single click on another row clears the mark", mouseAt(kMouseLeftPress, 110, rowY(3)), 3, false, 1},
        {"a middle click confirms", mouseAt(kMouseMiddlePress, 110, rowY(3)), 3, true, 1},
        {"right of the text and 6 pixels: ignored",
         mouseAt(kMouseLeftPress, 103 + int32_t(textPixels(u"Row 5")) + 6, rowY(5)), 3, true, 0},
        {"just inside them", mouseAt(kMouseLeftPress, 103 + int32_t(textPixels(u"Row 5")) + 5, rowY(5)), 5, false, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        widgetLog.clear();
        const uint32_t release = s.press.kind == kMouseMiddlePress ? kMouseMiddleRelease : kMouseLeftRelease;
        mouse({s.press, mouseAt(release, s.press.x, s.press.y)});
        EXPECT_EQ(textListSelection(&list()), (ListSelection{s.selection, s.confirmed}));
        const std::vector<GuiEvent> events = takeEvents();
        EXPECT_EQ(postsBy(&list(), events), s.posts);
        for (const GuiEvent& e : events) EXPECT_EQ(e.code, kTextListEvent);
        EXPECT_EQ(widgetLog.size(), s.posts) << "a click sound with every post";
    }
    EXPECT_EQ(guiState.focusWindow, &list());

    // A column list takes a click anywhere in its row.
    mouse({mouseAt(kMouseLeftPress, 303 + 180, rowY(4)), mouseAt(kMouseLeftRelease, 303 + 180, rowY(4))});
    EXPECT_EQ(columnListSelection(&columns()).index, 4u);
    EXPECT_EQ(postsBy(&columns(), takeEvents()), 1u);
}

TEST_F(ListTest, CursorKeysMoveAtOnceAndPostOnceTheKeysHaveRested) {
    winSetFocus(&list());
    struct Step {
        uint32_t key;  // 0: only ticks
        uint32_t ticks;
        uint32_t selection;
        size_t posts;
    };
    // Down five times in quick succession: one event, 8 ticks after the last.
    const Step steps[] = {
        {kKeyDown, 3, 1, 0}, {kKeyDown, 3, 2, 0}, {kKeyDown, 0, 3, 0}, {kKeyDown, 0, 4, 0},
        {kKeyDown, 7, 5, 0}, {0, 1, 5, 1},        {0, 20, 5, 0},
    };
    // A key restarts the countdown of 8. Three ticks after the first and second Down are not
    // enough, nor are seven after the fifth; the eighth posts once for the five moves, and twenty
    // more ticks add nothing. The selection itself has moved with the key.
    for (const Step& s : steps) {
        if (s.key != 0) {
            EXPECT_TRUE(textListKeyPress(&list(), s.key, 0));
        }
        ticks(s.ticks);
        EXPECT_EQ(list().selection, s.selection);
        EXPECT_EQ(postsBy(&list(), takeEvents()), s.posts);
    }
    EXPECT_EQ(widgetLog.size(), 5u) << "each move clicks";

    // Enter right after them posts at once, confirmed; the pending event
    // follows 8 ticks later with the mark cleared.
    EXPECT_TRUE(textListKeyPress(&list(), kKeyDown, 0));
    // Enter does not cancel the event that Down armed, so two posts follow for one row. A handler
    // that wants the confirmation has to read it at the first.
    EXPECT_TRUE(textListKeyPress(&list(), kKeyEnter, 0));
    EXPECT_EQ(postsBy(&list(), takeEvents()), 1u);
    EXPECT_EQ(textListSelection(&list()), (ListSelection{6, true}));
    ticks(8);
    EXPECT_EQ(postsBy(&list(), takeEvents()), 1u);
    EXPECT_EQ(textListSelection(&list()), (ListSelection{6, false}));

    // A pending event waits while another window has the focus.
    EXPECT_TRUE(textListKeyPress(&list(), kKeyUp, 0));
    winSetFocus(nullptr);
    // More than twice the 8 ticks: without the focus the countdown does not run, but the event is
    // not dropped either.
    ticks(20);
    EXPECT_TRUE(takeEvents().empty());
    winSetFocus(&list());
    ticks(8);
    EXPECT_EQ(postsBy(&list(), takeEvents()), 1u);
}

TEST_F(ListTest, NavigationKeysPageByTheVisibleRowsLessOne) {
    struct Step {
        uint32_t key;
        uint32_t selection;
        int32_t contentY;
    };
    // Ten rows show: a page is nine. Rows brought into view keep a pixel
    // below them.
    const Step steps[] = {
        {kKeyPageDown, 9, -1},   {kKeyPageDown, 18, -100}, {kKeyPageDown, 24, -166}, {kKeyPageUp, 15, -165},
        {kKeyHome, 0, 0},        {kKeyUp, 0, 0},           {kKeyEnd, 24, -166},      {kKeyDown, 24, -166},
        {kKeyUp, 23, -166},
    };
    // Row r is brought in at the bottom with 110 - (11r + 12), where 12 is the row and the pixel
    // below it: row 9 gives -1, row 18 gives -100, row 24 gives -166. At the top it is -11r, so
    // Page Up to row 15 gives -165. A page past the end stops at the last row, 18 + 9 becoming 24.
    // The last Up goes to row 23, which is in view already, so the position stays.
    for (const Step& s : steps) {
        EXPECT_TRUE(textListKeyPress(&list(), s.key, 0)) << std::hex << s.key;
        EXPECT_EQ(list().selection, s.selection) << std::hex << s.key;
        EXPECT_EQ(textView().contentY, s.contentY) << std::hex << s.key;
    }
    // Other keys are not the list's; a column list takes no character.
    for (const uint32_t key : {kKeyTab, kKeyLeft, kKeyF1, kKeyLetterA}) EXPECT_FALSE(textListKeyPress(&list(), key, 0));
    EXPECT_FALSE(columnListKeyPress(&columns(), 'b', 0));
    EXPECT_TRUE(columnListKeyPress(&columns(), kKeyPageDown, 0));
    EXPECT_EQ(columns().selection, 9u);

    // Without entries the keys are taken and change nothing, Enter still posts.
    textListSetItems(&list(), nullptr, 0);
    (void)takeEvents();
    const uint32_t state = list().state;
    for (const uint32_t key : {kKeyDown, kKeyEnd, kKeyPageDown}) EXPECT_TRUE(textListKeyPress(&list(), key, 0));
    EXPECT_EQ(list().state, state) << "nothing armed";
    // So an event does not prove that there is a row behind the selection.
    EXPECT_TRUE(textListKeyPress(&list(), kKeyEnter, 0));
    EXPECT_EQ(postsBy(&list(), takeEvents()), 1u);
}

TEST_F(ListTest, TypingALetterSelectsTheFirstEntryNotBelowIt) {
    const char16_t* fruit[] = {u"Apple", u"Berry", u"Cherry"};
    textListSetItems(&list(), fruit, 3);
    list().state |= kListFirstLetter;
    struct Step {
        uint32_t key, modifiers;
        bool taken;
        uint32_t selection;
    };
    const Step steps[] = {
        {'b', 0, true, 1},  {'d', 0, true, 2},      {'B', 0, true, 1},          {'a', 0, true, 0},
        {'c', kModShift, true, 2}, {'a', kModLeftCtrl, false, 2}, {'a', kModLeftAlt, false, 2},
    };
    // The search takes the first entry not below the letter, upper and lower case alike, and falls
    // back to the last: 'b' finds "Berry", while 'd' is above "Cherry" and gives 2. This relies on
    // entries in alphabetical order. Shift is allowed; with Ctrl or Alt the key is left to others.
    for (const Step& s : steps) {
        EXPECT_EQ(textListKeyPress(&list(), s.key, s.modifiers), s.taken) << char(s.key);
        EXPECT_EQ(list().selection, s.selection) << char(s.key);
    }
    list().state &= ~kListFirstLetter;
    EXPECT_FALSE(textListKeyPress(&list(), 'a', 0));
}

TEST_F(ListTest, ATemplatesPendingEventWithCountdownZeroFiresAfter256TicksOfFocus) {
    winSetFocus(&list());
    // The template's state 0xa already has the pending flag, with the countdown at 0. The 256
    // ticks fit a byte that is lowered before it is tested: 0 goes to 255 and comes back to 0 at
    // the 256th tick.
    ticks(255);
    EXPECT_TRUE(takeEvents().empty());
    ticks(1);
    EXPECT_EQ(postsBy(&list(), takeEvents()), 1u);
    EXPECT_EQ(list().state & kListEventPending, 0u);

    // A key re-arms the countdown first.
    list().state |= kListEventPending;
    // 100 of the 256 ticks have gone; Down sets the countdown to 8 instead of leaving the other
    // 156.
    ticks(100);
    EXPECT_TRUE(textListKeyPress(&list(), kKeyDown, 0));
    ticks(8);
    EXPECT_EQ(postsBy(&list(), takeEvents()), 1u);
}

TEST_F(ListTest, TheWheelOverAListScrollsByTheListStep) {
    // Two notches move the content by -30, so a notch is 15 pixels; one notch of the other sign
    // goes back by half.
    mouse({mouseAt(kMouseMove, 120, 150, 0, -2)});
    EXPECT_EQ(textView().contentY, -30);
    mouse({mouseAt(kMouseMove, 120, 150, 0, 1)});
    EXPECT_EQ(textView().contentY, -15);
}

TEST_F(ListTest, SortingKeepsTheSelectedRecordSelectedAndInView) {
    columnListSelect(&columns(), 11);  // "Lima", at the bottom
    // Row 11 ends at 11 * 11 + 12 = 133 with its extra pixel, 23 more than the 110 visible.
    EXPECT_EQ(columnView().contentY, 110 - (11 * 11 + 12));
    (void)takeEvents();
    struct Case {
        const char* what;
        void (*sort)(ColumnList*, uint32_t);
        uint32_t offset;
        std::vector<std::u16string> order;
        uint32_t selection;
        int32_t contentY;
    };
    // A case sorts the order that the case before left. The view follows "Lima": at row 11 the
    // position is -23, at row 0 it is 0, and row 7 ends at 89, inside the 110 pixels, so 0 is
    // enough. Stamps compare by stamp[0] first: 3,3 comes before 3,1, and both come after 4,0.
    const Case cases[] = {
        {"by name", columnListSortText, offsetof(Row, name),
         {u"Alpha", u"bravo", u"charlie", u"delta", u"echo", u"foxtrot", u"golf", u"hotel", u"india", u"juliet",
          u"kilo", u"Lima"},
         11, -23},
        {"by name, descending", columnListSortTextDown, offsetof(Row, name),
         {u"Lima", u"kilo", u"juliet", u"india", u"hotel", u"golf", u"foxtrot", u"echo", u"delta", u"charlie",
          u"bravo", u"Alpha"},
         0, 0},
        {"by number", columnListSortNumber, offsetof(Row, number),
         {u"golf", u"bravo", u"kilo", u"hotel", u"Alpha", u"juliet", u"charlie", u"Lima", u"foxtrot", u"delta",
          u"india", u"echo"},
         7, 0},
        {"by stamp, newest first", columnListSortStampDown, offsetof(Row, stamp),
         {u"hotel", u"kilo", u"Alpha", u"foxtrot", u"Lima", u"bravo", u"charlie", u"delta", u"india", u"juliet",
          u"golf", u"echo"},
         4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.sort(&columns(), c.offset);
        EXPECT_EQ(names(), c.order);
        EXPECT_EQ(columnListSelection(&columns()).index, c.selection);
        EXPECT_EQ(names()[columns().selection], u"Lima");
        EXPECT_EQ(columnView().contentY, c.contentY);
    }
    EXPECT_TRUE(takeEvents().empty()) << "sorting posts nothing";
}

TEST_F(ListTest, TheTextSortIsTheExchangeSortPairByPair) {
    // "B" and "b" compare equal, yet "B" < "_" < "b": no strict order, so
    // the result is the one the exchange sort's fixed pairs give.
    records_ = {row(u"b", u"", 0), row(u"_", u"", 0), row(u"B", u"", 0)};
    rows_ = {&records_[0], &records_[1], &records_[2]};
    columnListSetItems(&columns(), rows_.data(), 3);
    // Taken as the pairs 0-1, 0-2 and 1-2: "b" and "_" change places, giving _ b B, then "_" and
    // "B", giving B b _, then "b" and "_", giving B _ b. Another algorithm may end in another
    // order here.
    columnListSortText(&columns(), offsetof(Row, name));
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"B", u"_", u"b"}));
    // Equal keys change places too.
    records_ = {row(u"same", u"1", 0), row(u"SAME", u"2", 0)};
    rows_ = {&records_[0], &records_[1]};
    columnListSetItems(&columns(), rows_.data(), 2);
    columnListSortText(&columns(), offsetof(Row, name));
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"SAME", u"same"}));
    EXPECT_EQ(columns().selection, 1u) << "the selected record followed";
}

TEST_F(ListTest, TheTextComparisonCountsTheFirst511Characters) {
    const std::u16string prefix(511, u'x');
    const std::u16string a = prefix + u"a", b = prefix + u"b";
    // The difference is at character 512, just behind the limit. Cutting 500 from the front leaves
    // 11 x's, and then the same letters decide.
    EXPECT_EQ(columnListCompareText(a.c_str(), b.c_str()), Order::equal);
    EXPECT_EQ(columnListCompareText(a.substr(500).c_str(), b.substr(500).c_str()), Order::less);
    EXPECT_EQ(columnListCompareText(u"abc", u"ABD"), Order::less);
    EXPECT_EQ(columnListCompareText(u"ABC", u"abc"), Order::equal);
    EXPECT_EQ(columnListCompareText(nullptr, u"a"), Order::less);
}

TEST_F(ListTest, ARefreshAfterRowsWentAwayKeepsTheSelectionOnARow) {
    columnListSelect(&columns(), 11);
    // count is changed directly, and columnListRefresh brings the rest into line: the selection
    // goes from 11 to the last row, 4, the height becomes 56, the bar goes and the position
    // returns to 0. The changed selection is posted.
    columns().count = 5;
    columnListRefresh(&columns());
    EXPECT_EQ(columnListSelection(&columns()).index, 4u);
    EXPECT_EQ(columns().offset.y1, 5 * 11 + 1);
    EXPECT_EQ(columnView().state & 0xf, 0u);
    EXPECT_EQ(columnView().contentY, 0);
    EXPECT_EQ(postsBy(&columns(), takeEvents()), 1u);

    // Rows added: the selection stays where it was.
    columns().count = 12;
    // rows_ still has its twelve pointers, so the higher count is covered. At 133 pixels the bar
    // comes back.
    columnListRefresh(&columns());
    EXPECT_EQ(columnListSelection(&columns()).index, 4u);
    EXPECT_EQ(columnView().state & 0xf, kScrollBarRight);
}

TEST_F(ListTest, GroupCodesSwitchTheListWithoutMovingTheFocus) {
    winSetFocus(&list());
    // The code fits the text list alone. Unlike a text field, a disabled list keeps the focus.
    winDisableByCode(screen_.root(), kTextListEvent);
    EXPECT_NE(list().flags & kWinDisabled, 0u);
    EXPECT_EQ(columns().flags & kWinDisabled, 0u);
    EXPECT_EQ(guiState.focusWindow, &list());
    winEnableByCode(screen_.root(), kTextListEvent);
    EXPECT_EQ(list().flags & kWinDisabled, 0u);
}

TEST_F(ListTest, DrawsTheVisibleRowsWithTheSelectionBar) {
    winSetFocus(&list());
    textListSelect(&list(), 1);
    columnListSelect(&columns(), 2);
    textView().state &= ~kScrollOuterBorder;  // nothing but the rows in the visible area
    columnView().state &= ~kScrollOuterBorder;
    // The border flag changes the visible area, so the layout is done again before drawing.
    scrollLayout(&textView());
    scrollLayout(&columnView());
    clearScreen();
    winDrawAll();

    Reference ref;
    // The text list: 138 visible beside its bar, from (100, 100); its
    // focused bar has ends of 3 pixels.
    const ClipRect textArea{100, 100, 238, 216};
    // 116 pixels show ten rows and 6 pixels of the eleventh, which the clipping cuts.
    for (uint32_t r = 0; r < 11; ++r) {
        const int32_t top = 100 + 11 * int32_t(r);
        if (r == 1) {
            const int32_t bar = int32_t(textPixels(u"Row 1")) + 6;
            ref.blit(0x83, 100, top, textArea);
            ref.blit(0x85, 100 + bar - 3, top, textArea);
            ref.row(0x84, 103, top, 100 + bar - 3, textArea);
        }
        ref.text(103, top + 1, items_[r], 0, textArea);
    }
    EXPECT_NE(pixel(101, 112), 0u);
    EXPECT_EQ(firstDifference(ref, textArea), std::nullopt);

    // The column list: the bar over its whole width without the focus, the
    // second column right-aligned 6 pixels before its end.
    const ClipRect columnArea{300, 100, 588, 216};
    for (uint32_t r = 0; r < 11; ++r) {
        const int32_t top = 100 + 11 * int32_t(r);
        if (r == 2) ref.row(0x82, 300, top, 300 + 186, columnArea);
        ref.text(303, top + 1, records_[r].name, 0, columnArea);
        // The second column ends at 3 + 120 + 60 = 183, and its text ends 6 pixels before that.
        ref.text(300 + 183 - int32_t(textPixels(records_[r].size)) - 6, top + 1, records_[r].size, 0, columnArea);
    }
    EXPECT_EQ(firstDifference(ref, columnArea), std::nullopt);
}

}  // namespace
