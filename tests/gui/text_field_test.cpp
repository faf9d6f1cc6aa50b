// The text field: keystroke scripts, keys that go on to other windows, the
// mouse, keeping the caret in view, the blink and the drawing.
#include "gui/text_field.h"

#include "platform/keyboard.h"
#include "widget_fixture.h"

namespace {

constexpr GuiEventCode kFieldEvent = 0x2010;
constexpr SoundObject kClick = 7;

// A screen with a cancel button that takes Escape and one field at
// (100, 100)-(200, 124), the last tab stop, which takes the focus.
constexpr WindowTree kFieldScreen{
    Window{.depth = 0, .anchor = kAnchorFill},
    TestWindow{{.depth = 1, .windowClass = &testWindowClass, .offset = {300, 100, 360, 124}, .flags = kWinTabStop},
               "cancel",
               kKeyEsc},
    TextField{{.depth = 1,
               .windowClass = &textFieldClass,
               .offset = {100, 100, 200, 124},
               .state = 0x408,
               .eventCode = kFieldEvent},
              {.capacity = 20, .clickSound = kClick, .textBuffer = u"Player"}},
};
enum : std::size_t { kRoot, kCancel, kField };

struct Key {
    uint32_t code;
    uint32_t modifiers = 0;
};
constexpr uint32_t kCtrl = kModLeftCtrl;
constexpr uint32_t kShift = kModLeftShift;
// AltGr arrives as left Ctrl together with right Alt. The field has to tell this pair from Ctrl
// alone: '@' with both is typed, 'a' with Ctrl is refused.
constexpr uint32_t kAltGr = kModLeftCtrl | kModRightAlt;

// Opens a fresh copy of the screen before a test and leaves two ways in: keys put into keyScript
// go through winDispatchKeys to the focused window, while a direct textFieldKeyPress shows whether
// the field itself takes the key.
class TextFieldTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Opening may post events and write to the log; both are emptied after it, so that the
        // counts in the tests start at zero.
        winOpen(screen_, nullptr);
        (void)takeEvents();
        widgetLog.clear();
    }
    TextField& field() { return screen_.get<kField>(); }
    // Puts the field into an exact state without going through its editing. The buffer is zeroed
    // first because the view brings no closing 0, and a longer old text would otherwise show
    // behind a shorter new one. The text therefore has to be shorter than textBuffer.
    void setText(std::u16string_view text, uint32_t caret, uint32_t selStart, uint32_t selEnd) {
        std::fill(std::begin(field().textBuffer), std::end(field().textBuffer), char16_t{0});
        std::copy(text.begin(), text.end(), field().textBuffer);
        // The buffer was written directly, so the filled flag is brought into line by hand, after
        // the copy.
        editSyncFilled(&field());
        field().caret = caret;
        field().selStart = selStart;
        field().selEnd = selEnd;
    }
    std::u16string text() { return field().textBuffer; }

    std::remove_const_t<decltype(kFieldScreen)> screen_ = kFieldScreen;
};

// The key goes through the dispatcher, so the field must have the focus. Typing over the selection
// 0 to 6 removes "Player" and inserts one character, which together make a single post.
TEST_F(TextFieldTest, AFieldOpenedWithATextHasItAllSelectedAndTheFirstCharacterReplacesIt) {
    EXPECT_NE(field().flags & kWinTabStop, 0u) << "every field is a tab stop";
    EXPECT_EQ(guiState.focusWindow, &field());
    EXPECT_EQ(field().state & kFieldFilled, kFieldFilled);
    EXPECT_EQ((std::array{field().caret, field().selStart, field().selEnd}), (std::array{0u, 0u, 6u}));
    keyScript.push_back(KeyEvent{'x', 0});
    winDispatchKeys();
    EXPECT_EQ(text(), u"x");
    EXPECT_EQ((std::array{field().caret, field().selStart, field().selEnd}), (std::array{1u, 1u, 1u}));
    EXPECT_EQ(postsBy(&field(), takeEvents()), 1u);
}

// The cases share one field, so state, capacity, text, caret and selection are set anew for each.
// Within a case a step starts from what the step before it left.
TEST_F(TextFieldTest, KeystrokeScripts) {
    struct Step {
        Key key;
        bool taken;
        uint32_t caretAfter;
    };
    struct Case {
        const char* what;
        std::u16string text;
        uint32_t caret, selStart, selEnd;
        std::vector<Step> steps;
        std::u16string finalText;
        uint32_t finalSelStart, finalSelEnd;
        // Posts of the whole script together. Moving the caret counts too: in the case at the ends
        // of "ab" four keys give four posts though the text stays the same.
        size_t posts;
        // The default is the template's state. Rows that need other behaviour give their own:
        // 0x608 adds 0x200, with which Enter posts and typing is silent, and 0x488 adds 0x80 for
        // read-only.
        uint32_t state = 0x408;
        uint32_t capacity = 20;
    };
    // Capacity counts the closing 0, so these 19 characters fill a field of 20. 'X' typed at 5
    // moves "f" to "r" up by one and drops "s"; 'Y' at 19 finds no place, yet is taken and posts.
    const std::u16string nineteen = u"abcdefghijklmnopqrs";
    const Case cases[] = {
        {"word right over one blank", u"abc def", 0, 0, 0,
         {{{kKeyRight, kCtrl}, true, 4}, {{kKeyRight, kCtrl}, true, 7}}, u"abc def", 7, 7, 2},
        {"word left stops in front of the blank, then at the start", u"abc def", 7, 7, 7,
         {{{kKeyLeft, kCtrl}, true, 3}, {{kKeyLeft, kCtrl}, true, 0}}, u"abc def", 0, 0, 2},
        {"word right with two blanks stops at the first, then behind them", u"abc  def", 0, 0, 0,
         {{{kKeyRight, kCtrl}, true, 3}, {{kKeyRight, kCtrl}, true, 5}}, u"abc  def", 5, 5, 2},
        {"Ctrl with Shift takes the selection along by words", u"abc def", 0, 0, 0,
         {{{kKeyRight, kCtrl | kShift}, true, 4}, {{kKeyRight, kCtrl | kShift}, true, 7}}, u"abc def", 0, 7, 2},
        {"moves at the ends change nothing but still post", u"ab", 0, 0, 0,
         {{{kKeyLeft}, true, 0}, {{kKeyBackspace}, true, 0}, {{kKeyEnd}, true, 2}, {{kKeyDelete}, true, 2}}, u"ab",
         2, 2, 4},
        {"a character typed into a full field pushes the last one out; at the end nothing fits", nineteen, 5, 5, 5,
         {{{'X'}, true, 6}, {{kKeyEnd}, true, 19}, {{'Y'}, true, 19}}, u"abcdeXfghijklmnopqr", 19, 19, 3},
        {"Ctrl with a letter is a hotkey, AltGr characters are typed, Alt alone is not", u"", 0, 0, 0,
         {{{'a', kCtrl}, false, 0}, {{'@', kAltGr}, true, 1}, {{'q', kModLeftAlt}, false, 1},
          {{0x80, kAltGr}, true, 2}, {{'}', kAltGr}, true, 3}},
         u"@\x80}", 3, 3, 3},
        {"numeric-pad digits arrive as navigation keys; digit keys are taken silently", u"12", 2, 2, 2,
         {{{kKeyHome}, true, 0}, {{kKeyDigit0 + 1}, true, 0}, {{kKeyF1}, false, 0}}, u"12", 0, 0, 1},
        {"Shift+End from the middle, then Shift+Home", u"abcdef", 2, 2, 2,
         {{{kKeyEnd, kShift}, true, 6}, {{kKeyHome, kShift}, true, 0}}, u"abcdef", 0, 2, 2},
        {"Shift+Left and Shift+Right move the end at the caret", u"abcdef", 3, 3, 3,
         {{{kKeyLeft, kShift}, true, 2}, {{kKeyLeft, kShift}, true, 1}, {{kKeyRight, kShift}, true, 2}}, u"abcdef",
         2, 3, 3},
        {"Backspace deletes the selection", u"abcdef", 4, 1, 4, {{{kKeyBackspace}, true, 1}}, u"aef", 1, 1, 1},
        {"Delete takes the character behind the caret", u"abc", 1, 1, 1, {{{kKeyDelete}, true, 1}}, u"ac", 1, 1, 1},
        {"overwrite mode replaces, at the end it appends", u"abc", 1, 1, 1,
         {{{kKeyInsert}, true, 1}, {{'X'}, true, 2}, {{'Y'}, true, 3}, {{'Z'}, true, 4}}, u"aXYZ", 4, 4, 4},
        {"space is typed like a character", u"ab", 1, 1, 1, {{{' '}, true, 2}}, u"a b", 2, 2, 1},
        {"a character 0 is refused", u"ab", 1, 1, 1, {{{0}, false, 1}}, u"ab", 1, 1, 0},
        {"a field that posts on Enter only: typing is silent, Enter posts", u"", 0, 0, 0,
         {{{'x'}, true, 1}, {{kKeyEnter}, true, 1}}, u"x", 1, 1, 1, 0x608},
        {"Enter goes on to a default button", u"ab", 2, 2, 2, {{{kKeyEnter}, false, 2}}, u"ab", 2, 2, 0},
        {"Escape empties a field that allows it and posts", u"abc", 3, 3, 3, {{{kKeyEsc}, true, 0}}, u"", 0, 0, 1,
         0xe00},
        {"Escape goes on to a cancel button", u"abc", 3, 3, 3, {{{kKeyEsc}, false, 3}}, u"abc", 3, 3, 0},
        {"a read-only field takes no key", u"abc", 1, 1, 1, {{{'x'}, false, 1}, {{kKeyEnd}, false, 1}}, u"abc", 1, 1,
         0, 0x488},
        {"Up and Down are not the field's", u"abc", 1, 1, 1, {{{kKeyUp}, false, 1}, {{kKeyDown}, false, 1}}, u"abc",
         1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole word is assigned, so flags left by the case before are gone. setText has to
        // follow, since its editSyncFilled works on this word.
        field().state = c.state;
        field().capacity = c.capacity;
        setText(c.text, c.caret, c.selStart, c.selEnd);
        for (const Step& s : c.steps) {
            EXPECT_EQ(textFieldKeyPress(&field(), s.key.code, s.key.modifiers), s.taken) << std::hex << s.key.code;
            EXPECT_EQ(field().caret, s.caretAfter) << std::hex << s.key.code;
        }
        EXPECT_EQ(text(), c.finalText);
        EXPECT_EQ(field().selStart, c.finalSelStart);
        EXPECT_EQ(field().selEnd, c.finalSelEnd);
        EXPECT_EQ(field().state & kFieldFilled, c.finalText.empty() ? 0u : kFieldFilled);
        EXPECT_EQ(postsBy(&field(), takeEvents()), c.posts);
        EXPECT_EQ(field().textBuffer[c.capacity - 1], 0) << "the last place stays 0";
    }
}

TEST_F(TextFieldTest, EveryTakenKeyClicksWithClickSounds) {
    setText(u"ab", 2, 2, 2);
    for (uint32_t key : {uint32_t{'c'}, kKeyLeft, kKeyBackspace}) EXPECT_TRUE(textFieldKeyPress(&field(), key, 0));
    EXPECT_FALSE(textFieldKeyPress(&field(), kKeyEnter, 0));
    EXPECT_EQ(widgetLog, (std::vector<std::string>(3, "click:7")));
    widgetLog.clear();
    // 0x200 makes the field take Enter, and the missing 0x400 keeps it silent.
    field().state = 0x208;  // no click sounds
    EXPECT_TRUE(textFieldKeyPress(&field(), kKeyEnter, 0));
    EXPECT_TRUE(widgetLog.empty());
}

TEST_F(TextFieldTest, KeysTheFieldRefusesGoOnToTheNextWindowThatTakesThem) {
    setText(u"abc", 3, 3, 3);
    // Without the Escape flag the field returns false, and the dispatcher offers the key to the
    // cancel button, which is set up for kKeyEsc.
    keyScript.push_back(KeyEvent{kKeyEsc, 0});
    winDispatchKeys();
    EXPECT_EQ(text(), u"abc");
    EXPECT_EQ(guiState.focusWindow, &screen_.get<kCancel>()) << "the cancel button took Escape and the focus";

    // With state 0x800 the field keeps Escape for itself.
    winSetFocus(&field());
    // The focus had to come back to the field first; otherwise the cancel button, which got it
    // above, would see the key before the field.
    field().state |= kFieldEscapeClears;
    keyScript.push_back(KeyEvent{kKeyEsc, 0});
    winDispatchKeys();
    EXPECT_EQ(text(), u"");
    EXPECT_EQ(guiState.focusWindow, &field());
}

TEST_F(TextFieldTest, TheMousePutsTheCaretInFrontOfTheCharacterUnderItAndDragsASelection) {
    setText(u"abcdef", 0, 0, 0);
    // Framed: the text starts behind the box's corner (3 pixels); "a" is 6
    // wide and "b" 7, so x = 100 + 3 + 6 + 6 is the right half of "b".
    field().state |= kFieldFramed;
    const int32_t b = 100 + 3 + 6;
    struct Case {
        int32_t x;
        uint32_t caret;
    };
    // The edge pixel still counts for the character in front: b is 109 and gives 0, 110 to 116
    // belong to "b" and give 1, and 117 gives 2. Left of the field the caret goes to 0, behind the
    // text to its length, 6.
    for (const Case c : {Case{b + 6, 1}, Case{b + 1, 1}, Case{b, 0}, Case{b + 7, 1}, Case{b + 8, 2}, Case{90, 0},
                         Case{199, 6}}) {
        EXPECT_EQ(editCaretFromX(&field(), c.x), c.caret) << c.x;
    }

    // Press on "d", drag back over "b": the selection runs from "b" to "d"
    // with the caret at its start.
    const int32_t d = 100 + 3 + 6 + 7 + 5 + 1;
    // d is 122, one pixel into "d", so the press puts the caret at 3 and anchors the selection
    // there. The move to 110 takes the caret to 1 and leaves the anchor, which gives 1 to 3.
    mouse({mouseAt(kMouseLeftPress, d, 110), mouseAt(kMouseMove, b + 1, 110)});
    EXPECT_EQ((std::array{field().caret, field().selStart, field().selEnd}), (std::array{1u, 1u, 3u}));
    // 129 lies in "e", so the caret crosses the anchor at 3 and becomes the end of the selection
    // instead of its start.
    mouse({mouseAt(kMouseMove, d + 7, 110), mouseAt(kMouseLeftRelease, d + 7, 110)});
    EXPECT_EQ((std::array{field().caret, field().selStart, field().selEnd}), (std::array{4u, 3u, 4u}));
    EXPECT_EQ(field().state & kFieldMouseSelect, 0u);
    EXPECT_TRUE(takeEvents().empty()) << "no mouse action posts";
    EXPECT_EQ(widgetLog, (std::vector<std::string>{"click:7", "click:7"})) << "press and release click";

    // A read-only field keeps its caret.
    field().state |= kFieldReadOnly;
    click(b, 110);
    EXPECT_EQ(field().caret, 4u);
}

TEST_F(TextFieldTest, TheLayoutKeepsTheCaretInView) {
    // 60 pixels, not framed; the text is 72 pixels wide, the overwrite
    // caret 6.
    field().offset = {100, 100, 160, 124};
    field().state = 0x400;  // not framed
    winRelayoutAll();
    setText(u"abcdefghijkl", 0, 0, 0);
    // The steps go on from one another. After End, Left keeps 18 because the caret is still within
    // the 60 visible pixels.
    struct Step {
        uint32_t key;
        int32_t scroll;
    };
    // At the end: 72 - 60 + 6; back at the start everything in front is in
    // view again; one to the right the character behind stays in view.
    for (const Step s : {Step{kKeyEnd, 18}, Step{kKeyLeft, 18}, Step{kKeyHome, 0}, Step{kKeyRight, 0}}) {
        ASSERT_TRUE(textFieldKeyPress(&field(), s.key, 0));
        EXPECT_EQ(field().scrollOffset, s.scroll) << std::hex << s.key;
    }
    // Going back from the end: the character in front of the caret comes
    // into view at the left edge.
    field().scrollOffset = 60;
    // The caret stands behind "h", which begins at 42, the widths of "a" to "g" added up. Scrolled
    // by 60 the view starts right of that, so the layout has to go back to 42.
    field().caret = 8;
    editLayout(&field());
    EXPECT_EQ(field().scrollOffset, 6 + 7 + 5 + 6 + 7 + 5 + 6);

    // A text that fits is not scrolled.
    setText(u"ab", 2, 2, 2);
    editLayout(&field());
    EXPECT_EQ(field().scrollOffset, 0);
}

TEST_F(TextFieldTest, TheCaretBlinksEveryEightTicksWhileTheFieldHasTheFocus) {
    std::string phases;
    for (int i = 0; i < 18; ++i) {
        ticks(1);
        phases += (field().state & kFieldCaretShown) != 0 ? '+' : '-';
    }
    EXPECT_EQ(phases, "++++++++--------++");
    winSetFocus(&screen_.get<kCancel>());
    // Read after the focus has gone, so that a change made by losing it is not taken for blinking.
    const uint32_t state = field().state;
    ticks(20);
    EXPECT_EQ(field().state, state);
}

TEST_F(TextFieldTest, DisablingByCodeTakesTheFocusAway) {
    // The search runs from the root by event code, without a pointer to the field. Cancel is the
    // other tab stop and gets the focus.
    winDisableByCode(screen_.root(), kFieldEvent);
    EXPECT_NE(field().flags & kWinDisabled, 0u);
    EXPECT_EQ(guiState.focusWindow, &screen_.get<kCancel>());
    EXPECT_FALSE(textFieldKeyPress(&field(), 'x', 0));
    winEnableByCode(screen_.root(), kFieldEvent);
    EXPECT_EQ(field().flags & kWinDisabled, 0u);
}

TEST_F(TextFieldTest, DrawsItsBoxTheSelectionTheTextAndTheCaret) {
    field().state = kFieldFramed | kFieldFillInside;
    setText(u"abc", 3, 1, 3);
    // The caret flag comes from a tick with the focus, not from setText; the assertion ends the
    // test if there is no caret to compare.
    ticks(1);  // the caret shows
    ASSERT_NE(field().state & kFieldCaretShown, 0u);
    clearScreen();
    winDrawAll();

    // The box: 3-pixel corners, edges between them, the inside tiled.
    Reference ref;
    const ClipRect inner{103, 103, 197, 121};
    // The calls follow the painting order, since later pieces cover earlier ones: the bar and the
    // caret's shadow lie under the text, the caret itself over it.
    ref.rect(0x7a, 103, 103, 197, 121);
    ref.blit(0x6a, 100, 100);
    ref.blit(0x6b, 197, 100);
    ref.blit(0x6c, 100, 121);
    ref.blit(0x6d, 197, 121);
    ref.row(0x6e, 103, 100, 197);
    ref.column(0x6f, 100, 103, 121);
    ref.column(0x70, 197, 103, 121);
    ref.row(0x71, 103, 121, 197);
    // The text starts 2 pixels into the box, centred in the height; the
    // selection bar one pixel above it from "b" to the end; the caret 2
    // pixels in front of its place, with its shadow first.
    const int32_t textX = 105, textY = 107;
    // "a" is 6 wide and "abc" 18, so the bar runs from 111 to 123 at height 106.
    ref.row(0x8b, textX + 6, textY - 1, textX + 18, inner);
    ref.tinted(guiState.winGfx, 0x89, 0x7f000000u, textX + 18 - 2, textY - 1, inner);
    ref.text(textX, textY, u"abc", 0, inner);
    ref.blit(0x89, textX + 18 - 2, textY - 1, inner);
    // Two empty pictures would be equal too; this pixel shows that something was drawn.
    EXPECT_NE(pixel(100, 100), 0u);
    EXPECT_EQ(firstDifference(ref), std::nullopt);
}

}  // namespace
