// What the window system draws itself: the tooltip box over everything and
// the tiled pieces of the widget pictures, against pictures the test draws.
#include "gui_fixture.h"

#include "display/sprite_set.h"

namespace {

// One blitSprite call.
struct Piece {
    uint32_t image;
    int32_t x, y;
    bool operator==(const Piece&) const = default;
};
std::vector<Piece> pieces;
// The routine behind the slot, which recordBlit forwards to so that the picture is still drawn.
decltype(displayServices.blitSprite)::Routine realBlit = nullptr;
// Notes calls for any sprite set, not just the window pictures, so entries after the tooltip's own
// pieces may belong to something else.
void recordBlit(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    pieces.push_back({image, x, y});
    realBlit(surface, set, image, x, y, clip);
}

class Drawing : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        dialog_ = kTestDialog;
        pieces.clear();
        // Taken before a test puts recordBlit into the slot; taken later, recordBlit would call
        // itself without end.
        realBlit = displayServices.blitSprite.get();
    }
    // Shows the tooltip of the window at the point after its delay.
    void showTooltipAt(int32_t x, int32_t y) {
        mouseScript.assign({mouseAt(kMouseMove, x, y)});
        winDispatchMouse();
        // The move has to come first, so that the window under the pointer is known. The whole
        // delay then passes in one tick.
        guiState.guiTicks = guiStyle.tooltipDelay;
        winTick();
    }
    TestDialog dialog_ = kTestDialog;
};

TEST_F(Drawing, TheTooltipSitsCentredAboveItsWindowInsideTheRoot) {
    static const char16_t kLong19[] = u"ABCDEFGHIJKLMNOPQRS";                       // 114 pixels
    static const char16_t kLong40[] = u"ABCDEFGHIJKLMNOPQRSTABCDEFGHIJKLMNOPQRST";  // 240 pixels
    struct Case {
        const char* what;
        std::size_t window;
        const char16_t* markup;  // null: the window's text id 0x100, "OK"
        TextId id;
        int32_t x, y;           // the point
        int32_t left, top;      // where the left end goes
        int32_t rightEnd;       // where the right end goes
    };
    // The caps are 4 pixels wide, the box 14 high; a glyph is 6 wide.
    const Case cases[] = {
        {"centred above", kUpper, nullptr, 0x100, 390, 220, 435, 196, 451},
        {"moved right to the root's left edge", kOk, kLong19, 0, 160, 130, 120, 106, 238},
        {"moved left to the root's right edge", kUpper, kLong40, 0, 390, 220, 272, 196, 516},
        {"below its window when above the root", kField, nullptr, 0x100, 400, 110, 415, 130, 431},
        {"an empty text: only the ends", kUpper, nullptr, kTextIdEmpty, 390, 220, 441, 196, 445},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the untouched table, since the last one left tooltip flags and
        // text in its records.
        dialog_ = kTestDialog;
        winOpen(dialog_, nullptr);
        Window& w = *dialog_.record(int32_t(c.window));
        w.flags |= kWinTooltip;
        if (c.markup != nullptr) {
            // This flag makes the tooltip use the markup pointer in place of the text id.
            w.flags |= kWinTooltipMarkup;
            w.tooltipMarkup = c.markup;
        } else {
            w.tooltipText = c.id;
        }
        showTooltipAt(c.x, c.y);
        ASSERT_EQ(guiState.tooltipWindow, &w);
        pieces.clear();
        {
            // The block limits the recording to this one drawing.
            SlotOverride blit(displayServices.blitSprite, recordBlit);
            winDrawAll();
        }
        ASSERT_GE(pieces.size(), 3u);
        EXPECT_EQ(pieces[0], (Piece{kTooltipLeftImage, c.left, c.top}));
        EXPECT_EQ(pieces[1], (Piece{kTooltipRightImage, c.rightEnd, c.top}));
        // The ends are drawn before the middle. With an empty text the middle is still asked for,
        // at 441 + 4 = 445, the very place of the right end.
        EXPECT_EQ(pieces[2], (Piece{kTooltipMiddleImage, c.left + 4, c.top}));
        // The tree must be closed before the next round overwrites dialog_ and opens it again.
        ASSERT_TRUE(winClose(dialog_.root()));
    }
}

TEST_F(Drawing, AFrameDrawsTheTooltipOverTheWindowsOnceItsDelayIsOver) {
    // The frame is compared in memory, so presenting it is replaced by a routine that does
    // nothing.
    SlotOverride present(displayServices.dispPresent, [](Surface*) {});
    dialog_.get<kDialogRoot>().colour = 0xFF404060u;
    dialog_.get<kUpper>().colour = 0xFFFF0000u;
    winOpen(dialog_, nullptr);
    mouseScript.assign({mouseAt(kMouseMove, 390, 220)});
    // One tick short of the delay, so this first frame must show the windows without the box.
    guiState.guiTicks = guiStyle.tooltipDelay - 1;
    winRunFrame();
    const std::vector<uint32_t> windowsOnly = pixels();

    // The reference: the windows, then the box and "OK" drawn where the
    // tooltip belongs (435, 196), its middle cut at the right end.
    std::vector<uint32_t> reference(pixels().size(), 0);
    for (int32_t y = 90; y < 390; ++y) {
        for (int32_t x = 120; x < 520; ++x) {
            // The upper window's rectangle, right and bottom edges excluded, inside the root's 120
            // to 520 by 90 to 390.
            const bool upper = x >= 380 && x < 510 && y >= 210 && y < 290;
            reference[size_t(y) * kScreenWidth + x] = upper ? 0xFFFF0000u : 0xFF404060u;
        }
    }
    EXPECT_EQ(windowsOnly, reference);
    Surface referenceScreen{kScreenWidth, kScreenHeight, 4, reference.data()};
    const ClipRect screen{0, 0, kScreenWidth, kScreenHeight};
    // fontDrawText takes no surface and draws to the current screen, so that is redirected while
    // the reference is made. It must be put back before the next frame, which would otherwise draw
    // into the reference.
    displayState.screen = &referenceScreen;
    displayServices.blitSprite(&referenceScreen, guiState.winGfx, kTooltipLeftImage, 435, 196, screen);
    displayServices.blitSprite(&referenceScreen, guiState.winGfx, kTooltipRightImage, 451, 196, screen);
    displayServices.blitSprite(&referenceScreen, guiState.winGfx, kTooltipMiddleImage, 439, 196, screen);
    // The middle image is 8 wide and the text 12, so a second tile at 447 is cut at 451.
    displayServices.blitSprite(&referenceScreen, guiState.winGfx, kTooltipMiddleImage, 447, 196,
                               ClipRect{0, 0, 451, kScreenHeight});
    fontDrawText(439, 199, u"OK", 0, screen);
    displayState.screen = &ScreenSurface;

    // The ticks of the frames add up: delay - 1 and now 1 complete the delay.
    guiState.guiTicks = 1;
    winRunFrame();
    EXPECT_NE(pixels(), windowsOnly);
    EXPECT_EQ(pixels(), reference);
}

TEST_F(Drawing, TiledPiecesRepeatAnImageFromTheWindowsCorner) {
    // The window is not opened; its corner alone is set, to turn the tiling coordinates into
    // screen ones.
    Window w{};
    w.x0 = 100;
    w.y0 = 50;
    const ClipRect screen{0, 0, kScreenWidth, kScreenHeight};
    // Image 5 is 8 by 8: a row from 2 to 30 is four tiles, the last cut at 130.
    winTileRow(&w, 2, 3, 30, 5, screen);
    // Rows 50, 58 and 66 at x 300; the last tile is cut at 70.
    winTileColumn(&w, 200, 0, 20, 5, screen);
    // Two by two tiles from (400, 150). The clip ends at 160, so the lower pair, starting at 158,
    // shows 2 rows of pixels.
    winTileRect(&w, 300, 100, 316, 116, 5, ClipRect{0, 0, kScreenWidth, 160});

    std::vector<uint32_t> reference(pixels().size(), 0);
    Surface referenceScreen{kScreenWidth, kScreenHeight, 4, reference.data()};
    auto tileAt = [&](int32_t x, int32_t y, ClipRect clip) {
        displayServices.blitSprite(&referenceScreen, guiState.winGfx, 5, x, y, clip);
    };
    for (int32_t x = 102; x < 130; x += 8) tileAt(x, 53, ClipRect{0, 0, 130, kScreenHeight});
    for (int32_t y = 50; y < 70; y += 8) tileAt(300, y, ClipRect{0, 0, kScreenWidth, 70});
    for (int32_t y = 150; y < 166; y += 8) {
        for (int32_t x = 400; x < 416; x += 8) tileAt(x, y, ClipRect{0, 0, kScreenWidth, 160});
    }
    EXPECT_EQ(pixels(), reference);
}

}  // namespace
