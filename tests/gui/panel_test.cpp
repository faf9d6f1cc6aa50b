// Panels, titled frames, pictures, fill pictures and gauges, drawn against
// pictures the tests draw, and the hit tests of the pictures.
#include "control_fixture.h"

namespace {

// A full-screen root holding the test's widget, by default at
// (100, 100)-(200, 160).
template <class Record>
struct OneWidget {
    // The widget's record starts with nothing but its depth. Its class, offset and state are
    // filled in by oneWidget, which has to happen before the tree is opened.
    WindowTree<FramedPanel, Record> tree{
        FramedPanel{{.depth = 0, .windowClass = &framedPanelClass, .anchor = kAnchorFill}}, Record{{.depth = 1}}};
    // The type of tree depends on Record, so get needs the template keyword; without it the <
    // would be read as a comparison.
    Record& widget() { return tree.template get<1>(); }
};

// Gives the tree back unopened. Callers still set the widget's own fields, and opening links the
// records by their addresses, so winOpen has to wait until the tree is in its final place.
template <class Record>
OneWidget<Record> oneWidget(const WindowClass* windowClass, uint32_t state,
                            WindowEdges<int32_t> offset = {100, 100, 200, 160}) {
    OneWidget<Record> one;
    one.widget().windowClass = windowClass;
    one.widget().offset = offset;
    one.widget().state = state;
    return one;
}

using Panels = ControlTest;

// The panel under test is the tree's root, record 0; the widget is only a green child that shows
// the panel draws beneath its children.
TEST_F(Panels, AFramedPanelDrawsItsBackgroundAndFramesAsItsStateSays) {
    struct Case {
        const char* what;
        uint32_t state;
        // Image 0 is a real background, so "none" needs a value outside the image numbers.
        int32_t background;  // -1: none
        // The first image of each frame, in drawing order: the alternate look puts frame 0x24 over
        // frame 0x10 and does not replace it, while its background 0x2c does take the place of
        // image 0.
        std::vector<uint32_t> frames;
    };
    const Case cases[] = {
        {"nothing but its children", 0, -1, {}},
        {"background", kPanelBackground, 0, {}},
        {"frame", kPanelFrame, -1, {0x10}},
        {"both", kPanelBackground | kPanelFrame, 0, {0x10}},
        {"the alternate look over both", kPanelBackground | kPanelFrame | kPanelAlternate, 0x2c, {0x10, 0x24}},
        {"the alternate look alone draws nothing", kPanelAlternate, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto panel = oneWidget<TestWindow>(&testWindowClass, 0);
        panel.widget().colour = 0xFF00FF00u;
        panel.widget().offset = {150, 130, 160, 140};
        panel.tree.get<0>().state = c.state;
        // The anchor made the root fill the screen; it is cleared so that the offset below gives
        // the panel its rectangle.
        panel.tree.get<0>().anchor = {};
        panel.tree.get<0>().offset = {20, 30, 220, 190};
        winOpen(panel.tree, nullptr);
        clearScreen();
        winDrawAll();
        const std::vector<uint32_t> reference = drawReference([&] {
            if (c.background >= 0) {
                // The background covers the whole panel, the part under the frame too, so it has
                // to be drawn before the frames.
                displayServices.blitSpriteTiled(displayState.screen, guiState.winGfx, uint32_t(c.background), 20, 30,
                                                220, 190, ClipRect{20, 30, 220, 190});
            }
            for (uint32_t first : c.frames) refFrame(first, 20, 30, 220, 190, 6, 5, ClipRect{20, 30, 220, 190});
            // The child's offset (150, 130)-(160, 140) counts from the panel's corner (20, 30),
            // which puts it at (170, 160)-(180, 170).
            displayServices.blitFillRect(displayState.screen, 0xFF00FF00u, 170, 160, 180, 170, kScreen);
        });
        EXPECT_EQ(pixels(), reference);
        // The tree is a local of the loop body, so it is closed before it goes out of scope and
        // the next round opens another.
        ASSERT_TRUE(winClose(panel.tree.root()));
    }
}

TEST_F(Panels, ATitledFrameLaysItsChildrenOutInsideAndCarriesItsTitleInTheTopEdge) {
    auto frame = oneWidget<TitledFrame>(&titledFrameClass, 0);
    frame.widget().title = 0x100;  // "OK", 12 pixels wide, 10 high
    winOpen(frame.tree, nullptr);
    // The child is laid out in the frame less its left corner's width (5),
    // the title's height (10, more than the corner's 4) and the
    // bottom-right corner's size (5 by 4).
    TestWindow child{{.windowClass = &testWindowClass, .anchor = kAnchorFill}, "inside"};
    TitledFrame& f = frame.widget();
    // The tree has no record for this child, so it is linked by hand in both directions and laid
    // out by a direct call.
    f.child = &child;
    child.parent = &f;
    titledFrameLayout(&f);
    // From the frame (100, 100)-(200, 160): 100 + 5, 100 + 10, 200 - 5 and 160 - 4.
    EXPECT_EQ((WindowEdges<int32_t>{child.x0, child.y0, child.x1, child.y1}),
              (WindowEdges<int32_t>{105, 110, 195, 156}));
    // The smaller rectangle is for the children alone; the frame's own edges and size must come
    // out of the layout as they went in.
    EXPECT_EQ((WindowEdges<int32_t>{f.x0, f.y0, f.x1, f.y1}), (WindowEdges<int32_t>{100, 100, 200, 160}));
    EXPECT_EQ(f.width, 100);
    EXPECT_EQ(f.height, 60);
    // Unlinked again so that the drawing below shows the frame alone, and so that the frame does
    // not keep a pointer to a local.
    f.child = nullptr;

    struct Case {
        uint32_t state;
        int32_t capX;  // where the title's left cap goes
    };
    // The title with its two 3-pixel caps is 3 + 12 + 3 = 18 wide. Centred in the frame's 100
    // pixels it leaves 41 on each side, so the left cap goes to 141; otherwise it follows the
    // 5-pixel corner at 105.
    for (const Case c : {Case{0, 105}, Case{kTitledFrameCentred, 141}}) {
        SCOPED_TRACE(c.state);
        f.state = c.state;
        clearScreen();
        titledFrameDraw(&f, kScreen);
        const std::vector<uint32_t> reference = drawReference([&] {
            refImage(0x36, 100, 100);
            refImage(0x37, 195, 100);
            refImage(0x38, 100, 156);
            refImage(0x39, 195, 156);
            refColumn(0x3b, 100, 104, 156);
            refColumn(0x3c, 195, 104, 156);
            refRow(0x3d, 105, 156, 195);
            // At 105 the cap touches the corner and no top edge is left between them.
            if (c.capX != 105) refRow(0x3a, 105, 100, c.capX);
            refImage(0x3e, c.capX, 100);
            fontDrawText(c.capX + 3, 100, u"OK", guiStyle.labelStyle, kScreen);
            refImage(0x3f, c.capX + 3 + 12, 100);
            // The top edge goes on where the right cap ends, at 123 or, centred, at 159, and runs
            // to the right corner at 195.
            refRow(0x3a, c.capX + 3 + 12 + 3, 100, 195);
        });
        EXPECT_EQ(pixels(), reference);
    }
}

// ---- Pictures ------------------------------------------------------------

// Image 0: 30 by 16, opaque but for a transparent left column; image 1:
// 6 by 4; image 2: 10 by 10, a pattern that shows how it was stretched.
Bytes pictureSet() {
    std::vector<uint32_t> big(30 * 16, 0xFFC08040u);
    // The first pixel of each row gets alpha 0, which makes the column the hit test must see
    // through.
    for (int y = 0; y < 16; ++y) big[size_t(y * 30)] = 0;
    std::vector<uint32_t> pattern(100);
    // The largest product, 99 * 0x020305 = 0xC72AEF, fits in 24 bits, so the alpha stays FF and
    // each of the 100 pixels has a colour of its own.
    for (uint32_t i = 0; i < 100; ++i) pattern[i] = 0xFF000000u | (i * 0x020305u);
    return GfxBuilder()
        .image32(30, 16, big)
        .image32(6, 4, std::vector<uint32_t>(24, 0xFF4080C0u))
        .image32(10, 10, pattern)
        .build();
}

class Pictures : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        set_ = loadSet(pictureSet());
    }
    SpriteSet* set_ = nullptr;
};

TEST_F(Pictures, APictureIsPlacedByItsAlignmentAndClippedToItsWindow) {
    struct Case {
        const char* what;
        uint32_t image;
        uint32_t state;
        WindowEdges<int32_t> window;
        int32_t x, y;
    };
    // Image 1 is 6 by 4 and the window 20 by 10: right and bottom give 120 - 6 = 114 and 110 - 4 =
    // 106, centred gives 100 + 14 / 2 = 107 and 100 + 6 / 2 = 103. Image 0 is 30 wide, so in a
    // window of 21 the excess is -9, and half of it must round down to -5 for 95; plain integer
    // division would give -4 and 96.
    const Case cases[] = {
        {"top-left", 1, 0, {100, 100, 120, 110}, 100, 100},
        {"right and bottom", 1, kPictureRight | kPictureBottom, {100, 100, 120, 110}, 114, 106},
        {"centred", 1, kPictureCentreX | kPictureCentreY, {100, 100, 120, 110}, 107, 103},
        {"centred, larger than its window", 0, kPictureCentreX | kPictureCentreY, {100, 100, 120, 110}, 95, 97},
        {"centred, an odd excess rounded down", 0, kPictureCentreX | kPictureCentreY, {100, 100, 121, 111}, 95, 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto one = oneWidget<Picture>(&pictureClass, c.state, c.window);
        one.widget().imageSet = set_;
        one.widget().image = c.image;
        winOpen(one.tree, nullptr);
        clearScreen();
        // The clip passed in is the whole screen, so cutting the picture at its window's edges is
        // left to pictureDraw itself.
        pictureDraw(&one.widget(), kScreen);
        const std::vector<uint32_t> reference = drawReference([&] {
            displayServices.blitSprite(displayState.screen, set_, c.image, c.x, c.y,
                                       ClipRect{c.window.x0, c.window.y0, c.window.x1, c.window.y1});
        });
        EXPECT_EQ(pixels(), reference);
        ASSERT_TRUE(winClose(one.tree.root()));
    }
}

TEST_F(Pictures, AShadowGoesUnderThePictureAndADisabledPictureDrawsNothing) {
    auto one = oneWidget<Picture>(&pictureClass, kPictureShadow, {100, 100, 120, 120});
    one.widget().imageSet = set_;
    one.widget().image = 1;
    one.widget().shadowOffsets = {3, 2};
    winOpen(one.tree, nullptr);
    pictureDraw(&one.widget(), kScreen);
    const std::vector<uint32_t> reference = drawReference([&] {
        const ClipRect inside{100, 100, 120, 120};
        // The shadow is the same image, tinted and moved by shadowOffsets (3, 2). The two overlap,
        // as the image is 6 by 4, so the shadow has to come first.
        displayServices.blitSpriteTinted(displayState.screen, set_, 1, kWidgetShadowTint, 103, 102, inside);
        displayServices.blitSprite(displayState.screen, set_, 1, 100, 100, inside);
    });
    EXPECT_EQ(pixels(), reference);
    clearScreen();
    // The shadow bit is still set, so the empty screen shows that disabling drops the shadow along
    // with the picture.
    one.widget().flags |= kWinDisabled;
    pictureDraw(&one.widget(), kScreen);
    EXPECT_EQ(pixels(), std::vector<uint32_t>(pixels().size(), 0u));
}

// Cutting must not change the scaling: each visible pixel has to be the one the whole stretched
// picture has at that place. Fitting the image into the visible part alone would move the pattern.
TEST_F(Pictures, AStretchedPictureCoversItsWindowAndIsClippedWhereItIsNotSeen) {
    struct Case {
        const char* what;
        WindowEdges<int32_t> window;
        ClipRect clip;
    };
    const Case cases[] = {
        {"wholly on the screen", {100, 100, 200, 180}, kScreen},
        {"partly off the screen's right and bottom", {600, 440, 700, 520}, kScreen},
        {"partly off the screen's left and top", {-50, -30, 50, 50}, kScreen},
        {"sticking out of a smaller clip", {100, 100, 200, 180}, ClipRect{120, 90, 170, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto one = oneWidget<Picture>(&pictureClass, kPictureStretched, c.window);
        one.widget().imageSet = set_;
        one.widget().image = 2;
        winOpen(one.tree, nullptr);
        // The same grey as the reference surface, so pixels outside the picture compare equal only
        // if they were left untouched.
        std::fill(pixels().begin(), pixels().end(), 0xFF101010u);
        pictureDraw(&one.widget(), c.clip);

        // The reference: stretched whole onto a surface large enough for
        // it, then cut to what is seen.
        std::vector<uint32_t> big(size_t(1000) * 1000, 0xFF101010u);
        Surface bigSurface{1000, 1000, 4, big.data()};
        // The stretching call takes no clip, so the picture must lie wholly on the surface. Moved
        // by 200, the cases span from (150, 170) to (900, 720), inside 1000 by 1000.
        const int32_t shift = 200;
        displayServices.blitSpriteStretched(&bigSurface, set_, 2, c.window.x0 + shift, c.window.y0 + shift,
                                            c.window.x1 - c.window.x0, c.window.y1 - c.window.y0);
        // The window is left out of the intersection because the big surface already holds the
        // background grey around the picture.
        const ClipRect seen = clipIntersect(c.clip, kScreen);
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            for (int32_t x = 0; x < kScreenWidth; ++x) {
                const bool inside = x >= seen.left && x < seen.right && y >= seen.top && y < seen.bottom;
                const uint32_t expected = inside ? big[size_t(y + shift) * 1000 + size_t(x + shift)] : 0xFF101010u;
                // ASSERT ends the test at the first differing pixel, where EXPECT would report
                // each of them.
                ASSERT_EQ(pixel(x, y), expected) << x << ", " << y;
            }
        }
        ASSERT_TRUE(winClose(one.tree.root()));
    }
}

TEST_F(Pictures, APictureIsHitOnItsPixelsByItsRectangleOrNeverAndSoAreItsChildren) {
    // The picture (100, 100)-(130, 116), image 0 with its transparent left
    // column; a child at (120, 105)-(140, 125) sticks out of it.
    struct Case {
        const char* what;
        uint32_t state, flags;
        bool withSet;
        int32_t x, y;
        int expected;  // 0 none, 1 the picture, 2 the child
    };
    // kWinHitOutside widens only the search for children: (135, 120) then finds the child, but the
    // transparent column stays unhit. kPictureHitRect takes the place of the pixel test and so
    // works without a picture set, and kPictureNeverHit comes before the children as well.
    const Case cases[] = {
        {"an opaque pixel", 0, 0, true, 105, 105, 1},
        {"the transparent column", 0, 0, true, 100, 105, 0},
        {"the child over the picture", 0, 0, true, 125, 110, 2},
        {"the child outside the picture, not looked for", 0, 0, true, 135, 120, 0},
        {"the child outside the picture, with flag 0x40", 0, kWinHitOutside, true, 135, 120, 2},
        {"the transparent column, with flag 0x40", 0, kWinHitOutside, true, 100, 105, 0},
        {"the transparent column, by the rectangle", kPictureHitRect, 0, true, 100, 105, 1},
        {"never, not even the child", kPictureNeverHit, 0, true, 125, 110, 0},
        {"without pictures", 0, 0, false, 105, 105, 0},
        {"without pictures, by the rectangle", kPictureHitRect, 0, false, 105, 105, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The picture is never opened, so the edges, size, class and child link that opening would
        // fill in are set by hand.
        Picture picture{};
        picture.x0 = 100, picture.y0 = 100, picture.x1 = 130, picture.y1 = 116;
        picture.width = 30, picture.height = 16;
        picture.windowClass = &pictureClass;
        picture.state = c.state;
        picture.flags = c.flags;
        picture.imageSet = c.withSet ? set_ : nullptr;
        TestWindow child{
            {.parent = &picture, .windowClass = &testWindowClass, .x0 = 120, .y0 = 105, .x1 = 140, .y1 = 125}, "child"};
        picture.child = &child;
        // Picture* and TestWindow* have no common pointer type, so one branch has to be cast to
        // Window* for the conditional to compile.
        const Window* expected = c.expected == 1 ? static_cast<Window*>(&picture) : c.expected == 2 ? &child : nullptr;
        EXPECT_EQ(pictureHitTest(&picture, c.x, c.y), expected);
    }
}

TEST_F(Pictures, AFillPictureRepeatsItsImageInsideItsWindowOrFillsItWithAColour) {
    struct Case {
        const char* what;
        uint32_t state;
        bool withSet;
        std::vector<std::pair<int32_t, int32_t>> copies;
    };
    // The window is 15 by 9 and the image 6 by 4. Across, copies start at 100, 106 and 112, and
    // the next at 118 would be past 115; down, they start at 100, 104 and 108, with 112 past 109.
    // The last copy each way is cut at the window's edge.
    const Case cases[] = {
        {"once", 0, true, {{100, 100}}},
        {"across", kFillRepeatX, true, {{100, 100}, {106, 100}, {112, 100}}},
        {"down", kFillRepeatY, true, {{100, 100}, {100, 104}, {100, 108}}},
        {"both",
         kFillRepeatX | kFillRepeatY,
         true,
         {{100, 100}, {106, 100}, {112, 100}, {100, 104}, {106, 104}, {112, 104}, {100, 108}, {106, 108}, {112, 108}}},
        {"a colour", 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillPicture fill{};
        fill.x0 = 100, fill.y0 = 100, fill.x1 = 115, fill.y1 = 109;
        fill.width = 15, fill.height = 9;
        fill.state = c.state;
        fill.imageSet = c.withSet ? set_ : nullptr;
        fill.image = 1;
        fill.colour = 0xFF000000u;
        // A grey ground lets the black fill show, and it shows that an image drawn once leaves the
        // rest of the window as it was, although colour is set.
        std::fill(pixels().begin(), pixels().end(), 0xFF808080u);
        fillPictureDraw(&fill, kScreen);
        const std::vector<uint32_t> reference = drawReference(
            [&] {
                if (!c.withSet) {
                    displayServices.blitFillRect(displayState.screen, 0xFF000000u, 100, 100, 115, 109, kScreen);
                }
                for (const auto& [x, y] : c.copies) {
                    // Copies start at the window's own corner, so only the right and bottom edges
                    // of the clip cut anything.
                    displayServices.blitSprite(displayState.screen, set_, 1, x, y, ClipRect{0, 0, 115, 109});
                }
            },
            0xFF808080u);
        EXPECT_EQ(pixels(), reference);
    }

    // Only the children of a fill picture are hit.
    FillPicture fill{};
    fill.x0 = 100, fill.y0 = 100, fill.x1 = 115, fill.y1 = 109;
    TestWindow child{{.parent = &fill, .windowClass = &testWindowClass, .x0 = 100, .y0 = 100, .x1 = 105, .y1 = 105},
                     "child"};
    fill.child = &child;
    EXPECT_EQ(fillPictureHitTest(&fill, 102, 102), &child);
    // The point lies inside the fill picture but beside the child, which ends at 105.
    EXPECT_EQ(fillPictureHitTest(&fill, 110, 102), nullptr);
}

// ---- Gauges --------------------------------------------------------------

TEST_F(Panels, AGaugeFillsItsTrackInProportionAndWritesThePercentage) {
    // 100 pixels wide: the track's ends are 4 wide, the fill's caps 2.
    struct Case {
        const char* what;
        uint32_t value;
        int32_t rightCap;  // where the fill's right cap goes; 0: no fill
        const char16_t* text;
    };
    // Between its ends the track leaves 196 - 104 = 92 pixels. The value 150 is 100 of the range's
    // 200, so the fill is 46 long, ends at 150, and its 2-pixel right cap goes to 148. The value
    // 58 gives 8 * 92 / 200, which is 3 pixels and less than the two caps, so no fill is drawn
    // though the text says 4%. Values outside the range count as its nearer end.
    const Case cases[] = {
        {"at the minimum", 50, 0, u"0%"},      {"below the minimum", 10, 0, u"0%"},
        {"half way", 150, 148, u"50%"},        {"a fill shorter than its caps", 58, 0, u"4%"},
        {"at the maximum", 250, 194, u"100%"}, {"above the maximum", 900, 194, u"100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gauge gauge{};
        gauge.x0 = 100, gauge.y0 = 100, gauge.x1 = 200, gauge.y1 = 110;
        gauge.width = 100, gauge.height = 10;
        gauge.state = kGaugePercentage;
        gauge.minimum = 50;
        gauge.maximum = 250;
        gauge.value = c.value;
        clearScreen();
        gaugeDraw(&gauge, kScreen);
        const std::vector<uint32_t> reference = drawReference([&] {
            refImage(0x7c, 100, 100);
            refRow(0x7d, 104, 100, 196);
            refImage(0x7e, 196, 100);
            if (c.rightCap != 0) {
                // The middle runs between the caps, from 104 + 2 to the right cap.
                refRow(0x80, 106, 100, c.rightCap);
                refImage(0x7f, 104, 100);
                refImage(0x81, c.rightCap, 100);
            }
            // The text is placed at one point in all cases and is written even when there is no
            // fill.
            fontDrawText(150, 104, c.text, guiStyle.gaugeTextStyle, kScreen);
        });
        EXPECT_EQ(pixels(), reference);
    }
}

TEST_F(Panels, AGaugeOfAnEmptyRangeOrWithoutItsBitDrawsOnlyItsTrack) {
    Gauge gauge{};
    gauge.x0 = 100, gauge.y0 = 100, gauge.x1 = 200, gauge.y1 = 110;
    gauge.width = 100, gauge.height = 10;
    // Minimum and maximum are equal, so a proportion taken over the range would divide by zero.
    gauge.minimum = gauge.maximum = gauge.value = 7;
    // Made before the draw call so that it catches the pieces gaugeDraw puts out.
    PieceRecorder recorder;
    gaugeDraw(&gauge, kScreen);
    EXPECT_EQ(recorder.pieces().front(), (DrawnPiece{0x7c, 100, 100}));
    EXPECT_EQ(recorder.pieces().back(), (DrawnPiece{0x7e, 196, 100}));
    // The track uses images 0x7c to 0x7e and the fill 0x7f to 0x81, so a single piece of fill
    // would break the bound.
    for (uint32_t image : recorder.images()) EXPECT_LE(image, 0x7eu);
    char16_t text[8];
    const struct {
        uint32_t percent;
        std::u16string text;
    } texts[] = {{0, u"0%"}, {7, u"7%"}, {10, u"10%"}, {99, u"99%"}, {100, u"100%"}};
    for (const auto& t : texts) {
        gaugePercentText(t.percent, text);
        // The string is built up to the terminating zero, so gaugePercentText has to write one;
        // the longest text, "100%", takes 5 of the 8 places with it.
        EXPECT_EQ(std::u16string(text), t.text);
    }
}

}  // namespace
