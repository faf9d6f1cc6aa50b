// The error window: its size and place, how it closes, what it shows,
// modality, a message reported while one is shown, the check without a
// running window system, and the whole window against a reference picture.
#include <deque>
#include <functional>

#include "control_fixture.h"
#include "display/text_draw.h"
#include "platform/errors.h"
#include "platform/markup_builder.h"

namespace {

// What the frames of a shown message do: one step at each message pump
// (once per frame, in its tick phase), so input given there is dispatched
// in the next frame. A window that is still open long after the last step
// is a test failure, and is closed so the test ends.
std::vector<std::function<void()>> pumpSteps;
std::size_t pumpStep = 0;
int idlePumps = 0;

void scriptedPump() {
    if (pumpStep < pumpSteps.size()) {
        pumpSteps[pumpStep++]();
        return;
    }
    if (++idlePumps == 50) {
        ADD_FAILURE() << "the error window did not close";
        if (Window* top = guiState.topWindow) winPostEvent(kEventErrorWindowOk, top->child->next);
    }
}

std::u16string shownText() {
    const Window* top = guiState.topWindow;
    if (top == nullptr || top->child == nullptr) return u"(no window)";
    return static_cast<const TextBox*>(top->child)->textMarkup;
}

WindowEdges<int32_t> edgesOf(const Window* w) { return {w->x0, w->y0, w->x1, w->y1}; }

void pressKey(uint32_t code) { keyScript.push_back(KeyEvent{code, 0}); }
void clickAt(int32_t x, int32_t y) {
    mouseScript.push_back(mouseAt(kMouseLeftPress, x, y));
    mouseScript.push_back(mouseAt(kMouseLeftRelease, x, y));
}

class ErrorWindow : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        pumpSteps.clear();
        pumpStep = 0;
        idlePumps = 0;
        timerServices.msgPump.set(scriptedPump);
        // The error texts, as the program has them from the error start on.
        ASSERT_TRUE(textLoadTable(kErrorTextFile, kTextSlotErrors).has_value());
    }
    // Shows an error as a failing operation's check does.
    bool show(ErrorNumber error) { return errCheckShow(Result<>(failWith(error))); }
    static ErrorNumber readyText(const char16_t* text) {
        static std::deque<std::u16string> texts;
        texts.emplace_back(text);
        return errReadyText(texts.back().data());
    }

private:
    // Dropping pending input drops the scripted input too.
    SlotOverride<decltype(keyboardServices.keyFlush)> keyFlush_{keyboardServices.keyFlush, [] { keyScript.clear(); }};
    SlotOverride<decltype(mouseServices.mouseSync)> mouseSync_{mouseServices.mouseSync, [] { mouseScript.clear(); }};
};

TEST_F(ErrorWindow, AOneLineMessageGivesAWindow320By44PlusOneLineWithOkAtTheBottomRight) {
    ASSERT_TRUE(errorServices.errCheckShow.holds(errWinShow));
    const ErrorNumber error = readyText(u"Saving failed");
    WindowEdges<int32_t> root{}, message{}, button{};
    const Window* focus = nullptr;
    pumpSteps = {[&] {
        const Window* top = guiState.topWindow;
        root = edgesOf(top);
        message = edgesOf(top->child);
        button = edgesOf(top->child->next);
        focus = guiState.focusWindow;
        pressKey(kKeyEnter);
    }};
    EXPECT_FALSE(show(error));
    // Centred at five eighths of 640, its top at five eighths of 480 less
    // the line's 10 pixels.
    EXPECT_EQ(root, (WindowEdges<int32_t>{240, 290, 560, 344}));
    EXPECT_EQ(message, (WindowEdges<int32_t>{246, 296, 554, 306}));
    EXPECT_EQ(button, (WindowEdges<int32_t>{450, 310, 550, 340}));
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(edgesOf(focus), button);
    EXPECT_EQ(guiState.topWindow, nullptr);
    EXPECT_EQ(pumpStep, 1u);
}

TEST_F(ErrorWindow, EnterEscapeTheSpaceBarOrAClickOnOkCloseItAClickOutsideDoesNot) {
    const ErrorNumber error = readyText(u"Loading failed");
    struct Case {
        const char* what;
        std::function<void()> input;
        bool closes;
    };
    const Case cases[] = {
        {"Enter", [] { pressKey(kKeyEnter); }, true},
        {"Escape", [] { pressKey(kKeyEsc); }, true},
        {"the space bar", [] { pressKey(kKeySpace); }, true},
        {"a click on OK", [] { clickAt(500, 325); }, true},
        {"a click in the button's outer margin", [] { clickAt(451, 325); }, false},
        {"a click outside", [] { clickAt(100, 100); }, false},
        {"a letter", [] { pressKey(kKeyLetterA); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pumpStep = 0;
        // The input is dispatched in the second frame, whose event phase
        // closes the window; a third frame runs only when it stayed open.
        pumpSteps = {c.input, [] {}, [] { pressKey(kKeyEnter); }};
        EXPECT_FALSE(show(error));
        EXPECT_EQ(pumpStep, c.closes ? 2u : 3u);
        EXPECT_EQ(guiState.topWindow, nullptr);
    }
}

TEST_F(ErrorWindow, ItIsModalAndAfterItTheWindowInFrontBeforeGetsTheFrontAndItsFocusBack) {
    auto dialog = kTestDialog;
    winOpen(dialog, nullptr);
    winSetFocus(&dialog.get<kLower>());
    guiLog.clear();
    const ErrorNumber error = readyText(u"Network gone");
    pumpSteps = {[] {
                     // A press on the dialog's button, a move over it, a key.
                     clickAt(160, 130);
                     mouseScript.push_back(mouseAt(kMouseMove, 400, 110));
                     pressKey(kKeyX);
                 },
                 [] { pressKey(kKeyEnter); }};
    EXPECT_FALSE(show(error));
    EXPECT_TRUE(guiLog.empty()) << guiLog.front();
    EXPECT_EQ(guiState.topWindow, dialog.root());
    EXPECT_NE(dialog.root()->flags & kWinFront, 0u);
    EXPECT_EQ(guiState.focusWindow, &dialog.get<kField>());
}

TEST_F(ErrorWindow, TheMessageShowsTheArgumentLinesAsTheFailingCodeFilledThem) {
    MarkupBuilder four;
    four.chars(u"a ").insert(nullptr, 0).chars(u" b ").insert(nullptr, 1).chars(u" c ").insert(nullptr, 2);
    four.chars(u" d ").insert(nullptr, 3);
    struct Case {
        const char* what;
        ErrorNumber error;
        std::u16string shown;
    };
    const Case cases[] = {
        {"an error text with one placeholder", 0x01, u"error: IO: cannot open one"},
        {"a ready text with four", errReadyText(four.text()), u"a one b two c three d four"},
        {"a number without a text", 0xfe, u"error: number 0xFE (no text for it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errSetArgLine(0, "one");
        errSetArgLine(1, "two");
        errSetArgLine(2, "three");
        errSetArgLine(3, "four");
        std::u16string shown, shownLater;
        pumpStep = 0;
        pumpSteps = {[&] {
                         shown = shownText();
                         // The window shows its own copy of the message.
                         errSetArgLine(0, "changed");
                     },
                     [&] {
                         shownLater = shownText();
                         pressKey(kKeyEnter);
                     }};
        EXPECT_FALSE(show(c.error));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shownLater, c.shown);
    }
}

TEST_F(ErrorWindow, AnErrorReportedWhileOneIsShownWaitsForItToClose) {
    const ErrorNumber first = readyText(u"First"), second = readyText(u"Second"), third = readyText(u"Third");
    std::vector<std::u16string> shown;
    const Window* firstRoot = nullptr;
    pumpSteps = {[&] {
                     shown.push_back(shownText());
                     firstRoot = guiState.topWindow;
                     // Reported from inside the frames: the reporter goes on at once.
                     EXPECT_FALSE(show(second));
                     EXPECT_FALSE(show(third));  // one waits already: dropped
                     EXPECT_EQ(guiState.topWindow, firstRoot);
                     EXPECT_EQ(shownText(), u"First");
                     pressKey(kKeyEnter);
                 },
                 [] {},  // the first closes in this frame, the second opens
                 [&] {
                     shown.push_back(shownText());
                     EXPECT_NE(guiState.topWindow, nullptr);
                     pressKey(kKeyEsc);
                 }};
    EXPECT_FALSE(show(first));
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"First", u"Second"}));
    EXPECT_EQ(guiState.topWindow, nullptr);
    EXPECT_EQ(pumpStep, 3u);
    // The next one has the window to itself again.
    pumpStep = 0;
    pumpSteps = {[&] {
        shown.push_back(shownText());
        pressKey(kKeyEnter);
    }};
    EXPECT_FALSE(show(third));
    EXPECT_EQ(shown.back(), u"Third");
}

TEST_F(ErrorWindow, SomethingElseClosingTheWindowEndsItsFramesToo) {
    pumpSteps = {[] { (void)winCloseAll(); }};
    EXPECT_FALSE(show(readyText(u"Gone")));
    EXPECT_EQ(pumpStep, 1u);
    EXPECT_EQ(guiState.topWindow, nullptr);
    // An OK event that names no window of it closes nothing.
    errWinOk(GuiEventValue(7u));
    EXPECT_EQ(guiState.topWindow, nullptr);
}

TEST_F(ErrorWindow, WithoutARunningWindowSystemTheCheckStaysFatal) {
    static std::vector<ErrorNumber> fatal;
    fatal.clear();
    SlotOverride check(errorServices.errCheck, [](bool ok, ErrorNumber error) {
        if (!ok) fatal.push_back(error);
    });
    EXPECT_TRUE(errCheckShow(Result<>{}));
    EXPECT_TRUE(fatal.empty());
    winShutdown();
    EXPECT_FALSE(show(0x13));
    EXPECT_EQ(fatal, (std::vector<ErrorNumber>{0x13}));
    EXPECT_EQ(pumpStep, 0u);

    // Without memory for its block the window is not installed.
    guiState.errorWindow = nullptr;
    errorServices.errCheckShow.set(errCheckFatal);
    SlotOverride noMemory(memoryServices.memAlloc, [](uint32_t) -> Result<void*> { return failWith(0x12); });
    errWinInstall();
    EXPECT_TRUE(errorServices.errCheckShow.holds(errCheckFatal));
}

TEST_F(ErrorWindow, TheComposedWindowLooksLikeItsPiecesDrawnOneByOne) {
    static std::vector<uint32_t> presented;
    static std::vector<uint32_t>* screen = nullptr;
    presented.clear();
    screen = &pixels();
    SlotOverride present(displayServices.dispPresent, [](Surface*) {
        if (presented.empty()) presented = *screen;
    });
    pumpSteps = {[] { pressKey(kKeyEnter); }};
    EXPECT_FALSE(show(readyText(u"Saving failed")));

    const ClipRect window{240, 290, 560, 344};
    const std::vector<uint32_t> reference = drawReference([&] {
        displayServices.blitSpriteTiled(displayState.screen, guiState.winGfx, 0, 240, 290, 560, 344, window);
        refFrame(0x10, 240, 290, 560, 344, 6, 5, window);
        fontDrawWrapped(246, 296, 308, u"Saving failed", guiStyle.generalStyle, window);
        refFrame(0x94, 450, 310, 550, 340, 5, 4, window);
        // "OK" at (494, 320) on its focus plate.
        refTinted(0x86, 492, 320, window);
        refTinted(0x88, 507, 320, window);
        for (int32_t x = 495; x < 507; x += 4) refTinted(0x87, x, 320, ClipRect{240, 290, 507, 344});
        fontDrawText(494, 320, u"OK", guiStyle.generalStyle, window);
        refImage(0x86, 491, 319, window);
        refImage(0x88, 506, 319, window);
        for (int32_t x = 494; x < 506; x += 4) refImage(0x87, x, 319, ClipRect{240, 290, 506, 344});
    });
    ASSERT_FALSE(presented.empty());
    EXPECT_EQ(presented, reference);
}

}  // namespace
