// The panel's pictures: the plain, scaled and limited PanelPicture and its
// input, the text panel and the message line, the unit status frame, and
// the fading picture with its slideshow.
#include "session/panel_pictures.h"

#include <algorithm>
#include <vector>

#include "session_fixture.h"

namespace {

// The screen of the tests, the whole screen:
//
//   picture  (100, 100)-(300, 200)  press A, right press B, shape 7
//   other    (400, 100)-(450, 150)  a second picture, tab stop
//   hotspot  (100, 250)-(516, 308)  the message line's size
//   status   (400, 300)-(460, 340)  unit status bars
//   fade     (20, 20)-(60, 60)      fading picture, event C
constexpr WindowTree kPanel{
    Window{.depth = 0, .anchor = kAnchorFill},
    PanelPicture{{.depth = 1, .windowClass = &panelPictureClass, .offset = {100, 100, 300, 200}, .flags = kWinTabStop},
                 {.pointerShape = 7, .pressEvent = kEventA, .rightPressEvent = kEventB}},
    PanelPicture{{.depth = 1, .windowClass = &panelPictureClass, .offset = {400, 100, 450, 150}, .flags = kWinTabStop},
                 {.pressEvent = kEventD}},
    PanelHotspot{{.depth = 1, .windowClass = &panelHotspotClass, .offset = {100, 250, 516, 308}},
                 {.pointerShape = 9, .event = kEventC}},
    UnitStatusBars{{{.depth = 1, .windowClass = &unitStatusBarsClass, .offset = {400, 300, 460, 340}}}},
    FadePicture{{.depth = 1, .windowClass = &fadePictureClass, .offset = {20, 20, 60, 60}, .flags = kWinTabStop},
                {.event = kEventC}},
};
// Positions of the records in kPanel, the root being 0. They have to follow the order of the tree,
// because at() casts by index without a check.
enum : std::size_t { kRoot, kPicture, kOther, kHotspot, kStatus, kFade };

class PanelPictures : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        winOpen(panel_, nullptr);
        // No window holds the focus when a test begins, so the tests that send keys choose the
        // focus themselves.
        winSetFocus(nullptr);
    }
    template <class T>
    T& at(std::size_t index) {
        return static_cast<T&>(*panel_.record(int32_t(index)));
    }
    // A mutable copy of the constexpr tree, new for each test, so moved windows and changed flags
    // do not carry over.
    std::remove_const_t<decltype(kPanel)> panel_ = kPanel;
};

TEST_F(PanelPictures, PictureIsDrawnPlainStretchedOrLimitedWithBlackBands) {
    PanelPicture& p = at<PanelPicture>(kPicture);
    GfxBuilder builder;
    std::vector<uint32_t> texels(16 * 8);
    // Every texel gets its own colour, so a shifted or wrongly stretched picture cannot match by
    // chance. The largest, 127 * 0x020301, still fits in 24 bits and leaves the alpha byte alone.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xff000000u | uint32_t(i * 0x020301u);
    builder.image32(16, 8, texels);
    p.sheet = loadSet(builder.build());
    ASSERT_NE(p.sheet, nullptr);

    clearScreen();
    panelPictureDraw(&p, kScreen);
    EXPECT_EQ(pixels(), drawReference([&] { displayServices.blitSprite(displayState.screen, p.sheet, 0, 100, 100, kScreen); }));

    p.state = kPanelPictureScaled;
    clearScreen();
    panelPictureDraw(&p, kScreen);
    EXPECT_EQ(pixels(), drawReference([&] {
                  // The target size is that of the window, 200 by 100, whatever the picture's own
                  // size of 16 by 8.
                  displayServices.blitSpriteStretched(displayState.screen, p.sheet, 0, 100, 100, 200, 100);
              }));

    // 200 by 100 limited to 120: 120 by 60 in the middle.
    p.state = kPanelPictureScaled | kPanelPictureWidthLimit;
    p.widthLimit = 120;
    // The screen starts white instead of cleared, and the reference below starts with the same
    // colour. That way the black bands have to be painted by the draw and cannot be mistaken for
    // untouched background.
    std::fill(pixels().begin(), pixels().end(), 0x00ffffffu);
    panelPictureDraw(&p, kScreen);
    std::vector<uint32_t> expected = drawReference(
        [&] {
            displayServices.blitFillRect(displayState.screen, 0xff000000u, 100, 100, 300, 200, kScreen);
            // The height follows the limited width: 100 * 120 / 200 = 60. Centring gives x = 100 +
            // (200 - 120) / 2 = 140 and y = 100 + (100 - 60) / 2 = 120. The black goes down first,
            // since it covers the whole window.
            displayServices.blitSpriteStretched(displayState.screen, p.sheet, 0, 140, 120, 120, 60);
        },
        0x00ffffffu);
    EXPECT_EQ(pixels(), expected);

    // A window no wider than the limit is stretched whole.
    p.widthLimit = 200;
    // The limit equals the window's width here, the edge case: it must not count as exceeded, and
    // no bands are expected.
    clearScreen();
    panelPictureDraw(&p, kScreen);
    EXPECT_EQ(pixels(), drawReference([&] {
                  displayServices.blitSpriteStretched(displayState.screen, p.sheet, 0, 100, 100, 200, 100);
              }));

    // Disabled, or without a sheet: nothing.
    p.flags |= kWinDisabled;
    clearScreen();
    panelPictureDraw(&p, kScreen);
    EXPECT_EQ(pixels(), drawReference([] {}));
    // The window is enabled again before the sheet is taken away, so that the second blank result
    // is due to the missing sheet alone.
    p.flags &= ~kWinDisabled;
    p.sheet = nullptr;
    panelPictureDraw(&p, kScreen);
    EXPECT_EQ(pixels(), drawReference([] {}));
}

TEST_F(PanelPictures, PicturePostsItsEventsAndTakesKeysOnlyWhenAsked) {
    PanelPicture& p = at<PanelPicture>(kPicture);
    PanelPicture& other = at<PanelPicture>(kOther);
    at<FadePicture>(kFade).flags |= kWinDisabled;  // it would take every key
    click(150, 150);
    runMouse({mouseAt(kMouseRightPress, 150, 150), mouseAt(kMouseRightRelease, 150, 150)});
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventA, &p}, {kEventB, &p}}));
    EXPECT_EQ(panelPictureHover(&p, 150, 150), 7u);

    postedEvents.clear();
    winSetFocus(&p);
    runKey('x');
    EXPECT_TRUE(postedEvents.empty()) << "a key is not taken without its state bit";
    // With the bit set, a key posts pressEvent, the same event as a left press. The focus stays
    // where it was set, so the bit is the one thing that differs from the attempt above.
    p.state |= kPanelPictureKeyPress;
    runKey('x');
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventA, &p}}));

    postedEvents.clear();
    // The picture still takes key presses at this point, yet Tab is kept for moving the focus: it
    // goes to the next tab stop and posts no event.
    runKey(kKeyTab);
    EXPECT_TRUE(postedEvents.empty()) << "the focus key only moves the focus";
    EXPECT_EQ(guiState.focusWindow, &other);
}

TEST_F(PanelPictures, MessageLineShowsTheFourNewestLinesNewestLowestOnItsBackground) {
    PanelHotspot& h = at<PanelHotspot>(kHotspot);
    const char16_t* lines[] = {u"one", u"two", u"three", u"four", u"five", u"six"};
    for (size_t i = 0; i < std::size(lines); ++i) h.lines[i] = lines[i];
    // The count is set apart from the texts: it, not the contents of lines, tells the drawing how
    // many entries are in use.
    h.lineCount = 6;
    clearScreen();
    panelHotspotDraw(&h, kScreen);
    const int32_t lineHeight = int32_t(fontLineHeight(textStyleFont(guiStyle.generalStyle)));
    const std::vector<uint32_t> expected = drawReference([&] {
        // The message line's background covers the whole window of 416 by 58, without a frame, so
        // the text area is the window itself.
        displayServices.blitSpriteTiled(displayState.screen, guiState.winGfx, kMessageLineImage, 100, 250, 516, 308,
                                        ClipRect{100, 250, 516, 308});
        for (int i = 0; i < 4; ++i) {
            // Index 0 is the newest line. The rows from the top are therefore lines[3], "four",
            // down to lines[0], "one", and the older "five" and "six" are not drawn.
            fontDrawText(103, 250 + i * lineHeight, lines[3 - i], guiStyle.generalStyle, ClipRect{100, 250, 516, 308});
        }
    });
    EXPECT_EQ(pixels(), expected);
}

TEST_F(PanelPictures, OtherTextPanelsGetABorderAndShowEveryLine) {
    PanelHotspot& h = at<PanelHotspot>(kHotspot);
    // At 300 by 150 the window no longer has the message line's size, and that size is what
    // selects the other way of drawing.
    h.offset = {100, 250, 400, 400};
    // Changing offset alone does not move the window. The layout has to run again to derive the
    // size and edges that the drawing uses, which the next check confirms.
    winBaseLayout(panel_.root());
    ASSERT_EQ(h.width, 300);
    const char16_t* lines[] = {u"one", u"two", u"three", u"four", u"five"};
    std::copy(std::begin(lines), std::end(lines), h.lines.begin());
    h.lineCount = 5;
    clearScreen();
    panelHotspotDraw(&h, kScreen);
    const ImageSize corner = winImageSize(kHotspotFrameFirst + 3);
    ASSERT_GT(corner.width, 0);
    const int32_t lineHeight = int32_t(fontLineHeight(textStyleFont(guiStyle.generalStyle)));
    // The frame's corner image sets the border's thickness on all four sides. Background and text
    // are both kept inside what remains.
    const ClipRect inner{100 + corner.width, 250 + corner.height, 400 - corner.width, 400 - corner.height};
    const std::vector<uint32_t> expected = drawReference([&] {
        displayServices.blitSpriteTiled(displayState.screen, guiState.winGfx, kHotspotFillImage, inner.left,
                                        inner.top, inner.right, inner.bottom, inner);
        winDrawFrame(&h, kHotspotFrameFirst, corner, kScreen);
        for (int i = 0; i < 5; ++i) {
            // The order is the reverse of the message line's: lines[0] is at the top and the rest
            // follow downwards, with no limit of four.
            fontDrawText(inner.left + 3, inner.top + i * lineHeight, lines[i], guiStyle.generalStyle, inner);
        }
    });
    EXPECT_EQ(pixels(), expected);
}

TEST_F(PanelPictures, TextPanelWithoutLinesIsHiddenAndNotHit) {
    PanelHotspot& h = at<PanelHotspot>(kHotspot);
    // A text is present but lineCount is still 0, so it is the count that hides the panel.
    h.lines[0] = u"line";
    clearScreen();
    panelHotspotDraw(&h, kScreen);
    EXPECT_EQ(pixels(), drawReference([] {}));
    EXPECT_EQ(panelHotspotHitTest(&h, 200, 260), nullptr);
    // With the panel refusing the hit, the click passes to what lies beneath it, and no event is
    // posted.
    click(200, 260);
    EXPECT_TRUE(postedEvents.empty());

    // Setting the count is enough: drawing, hit test and click all go by it, with no call needed
    // to show the panel again.
    h.lineCount = 1;
    EXPECT_EQ(panelHotspotHitTest(&h, 200, 260), &h);
    click(200, 260);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventC, &h}}));
    EXPECT_EQ(panelHotspotHover(&h, 200, 260), 9u);
}

struct MarkerCall {
    UnitRecord* unit;
    ClipRect area;
};
std::vector<MarkerCall> markerCalls;
// Keeps the unit and the area for the checks and drops the third argument, the clip rectangle,
// which the test does not look at.
void recordMarker(UnitRecord* unit, ClipRect area, ClipRect) { markerCalls.push_back({unit, area}); }

TEST_F(PanelPictures, StatusBarsAlignTheirFrameAndDrawTheUnitsMarker) {
    UnitStatusBars& s = at<UnitStatusBars>(kStatus);
    s.imageSet = solidSheet({{20, 10, 0xff10a020u}});
    s.state = kPictureCentreX | kPictureBottom;
    SlotOverride<decltype(unitStatusRoutines.drawInfoMarker)> marker{unitStatusRoutines.drawInfoMarker, recordMarker};
    markerCalls.clear();

    clearScreen();
    unitStatusBarsDraw(&s, kScreen);
    // The 20 by 10 image is placed in the window of 60 by 40: centred at x = 400 + (60 - 20) / 2 =
    // 420, and on the bottom edge at y = 340 - 10 = 330.
    EXPECT_EQ(pixels(), drawReference([&] { displayServices.blitSprite(displayState.screen, s.imageSet, 0, 420, 330, kScreen); }));
    EXPECT_TRUE(markerCalls.empty()) << "no unit, no marker";

    alignas(8) static char unitRecord[16];
    // The bytes serve as an address and nothing more. The recorder stores the pointer without
    // looking behind it, so the test needs no real unit.
    s.unit = reinterpret_cast<UnitRecord*>(unitRecord);
    unitStatusBarsDraw(&s, kScreen);
    ASSERT_EQ(markerCalls.size(), 1u);
    EXPECT_EQ(markerCalls[0].unit, s.unit);
    EXPECT_EQ(markerCalls[0].area.left, 400);
    // The marker is given the window's own edges, 400 and 340, not those of the aligned image,
    // which starts at 420.
    EXPECT_EQ(markerCalls[0].area.bottom, 340);

    s.flags |= kWinDisabled;
    unitStatusBarsDraw(&s, kScreen);
    // The count has not moved on from the draw before, so a disabled window skips the marker even
    // though its unit is still set.
    EXPECT_EQ(markerCalls.size(), 1u);
    // Hit on its opaque pixels only.
    s.flags &= ~kWinDisabled;
    EXPECT_EQ(s.windowClass->hitTest(&s, 425, 335), &s);
    // The point is inside the window but outside the image, which covers (420, 330) to (440, 340).
    // The hit test has to use the same alignment as the drawing.
    EXPECT_EQ(s.windowClass->hitTest(&s, 405, 305), nullptr);
}

// A fading picture's sheet: 8-bit images of 4 by 2 with values 0 to 252.
class FadePictures : public PanelPictures {
protected:
    void SetUp() override {
        PanelPictures::SetUp();
        GfxBuilder builder;
        std::vector<uint32_t> palette(256);
        // The palette colours are not greys, while the tests expect greys. A draw that went
        // through the palette would therefore fail: the pixel indices themselves are the levels.
        for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xff000000u | i;
        builder.palette(palette);
        for (uint8_t base : {0, 100, 200}) {
            std::vector<uint8_t> values(8);
            // Neighbours differ by 7 and rows by 28, so image 0 runs from 0 to 49, image 1 from
            // 100 to 149 and image 2 from 200 to 249. The expected numbers in the tests below come
            // from this.
            for (uint8_t i = 0; i < 8; ++i) values[i] = uint8_t(base + i * 7);
            builder.image8(0, 4, 2, values);
        }
        // Images 3 and 4 are there for the refused cases: one is 32-bit, the other has a different
        // size.
        builder.image32(4, 2, std::vector<uint32_t>(8, 0xffffffffu));
        builder.image8(0, 2, 2, std::vector<uint8_t>(4, 9));
        f().sheet = loadSet(builder.build());
        ASSERT_NE(f().sheet, nullptr);
        // The picture uses buffers that it is handed. Mask and work need one byte for each pixel
        // of the image, 4 * 2 = 8 here, and they have to live as long as the window draws.
        f().mask = mask_.data();
        f().work = work_.data();
    }
    FadePicture& f() { return at<FadePicture>(kFade); }
    // The scale is inverted: level 0 is white and 255 black. All three channels get the same
    // value, so 200 gives 0x373737.
    uint32_t grey(uint32_t v) const { return (255 - v) * 0x010101u; }
    std::vector<uint8_t> mask_ = std::vector<uint8_t>(8, 0);
    std::vector<uint8_t> work_ = std::vector<uint8_t>(8, 0);
};

TEST_F(FadePictures, BlendsTheTwoImagesThroughTheMaskAsGreyLevels) {
    f().imageA = 0;
    f().imageB = 1;
    // 0 takes image A, 255 takes image B, and values between mix them. 51 is a fifth of 255, so
    // the fifth pixel is (28 * 204 + 128 * 51) / 255 = 48.
    mask_ = {0, 255, 0, 255, 51, 51, 0, 0};
    f().mask = mask_.data();
    // A window of the picture's own size shows every value as it is.
    f().offset = {20, 20, 24, 22};
    winBaseLayout(panel_.root());
    clearScreen();
    fadePictureDraw(&f(), kScreen);
    const uint8_t expected[8] = {0, 107, 14, 121, uint8_t((28 * 204 + 128 * 51) / 255), uint8_t((35 * 204 + 135 * 51) / 255), 42, 49};
    for (int i = 0; i < 8; ++i) {
        // The blend goes into the work buffer first, as plain levels, and the screen is drawn from
        // there. Checking both tells a wrong blend from a wrong conversion to grey.
        EXPECT_EQ(work_[size_t(i)], expected[i]) << i;
        EXPECT_EQ(screenAt(20 + i % 4, 20 + i / 4), grey(expected[i])) << i;
    }
    EXPECT_EQ(screenAt(24, 20), 0u) << "nothing outside the window";
}

TEST_F(FadePictures, ScalesBilinearlyToTheWindow) {
    // With the same image on both sides the mask has no influence, so the result shows the scaling
    // alone.
    f().imageA = 2;
    f().imageB = 2;
    f().offset = {20, 20, 28, 24};  // twice the picture's size
    winBaseLayout(panel_.root());
    clearScreen();
    fadePictureDraw(&f(), kScreen);
    // Row 0: 200, 207, 214, 221; halfway between two values their mean.
    EXPECT_EQ(screenAt(20, 20), grey(200));
    // The mean of 200 and 207 is 203.5, which is rounded down.
    EXPECT_EQ(screenAt(21, 20), grey(203));
    EXPECT_EQ(screenAt(22, 20), grey(207));
    // Column 7 falls at 3.5 in the picture, but there is no column 4 to mix with, so the value of
    // column 3 is used unchanged.
    EXPECT_EQ(screenAt(27, 20), grey(221)) << "the last column takes the edge";
    EXPECT_EQ(screenAt(20, 21), grey(214));  // halfway down to row 1 (228)
}

TEST_F(FadePictures, DrawsNothingForImagesThatCannotBeBlended) {
    struct Case {
        const char* what;
        uint32_t a, b;
    };
    // Each case spoils one condition: both indices must exist, both images must be 8-bit, and
    // their sizes must be equal, as the blend walks them pixel by pixel.
    const Case cases[] = {{"image out of range", 0, 9}, {"32-bit image", 3, 0}, {"sizes differ", 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f().imageA = c.a;
        f().imageB = c.b;
        clearScreen();
        fadePictureDraw(&f(), kScreen);
        EXPECT_EQ(pixels(), drawReference([] {}));
    }
    // The pair is a valid one again, which leaves the missing work buffer as the sole reason for
    // drawing nothing.
    f().imageA = 0;
    f().imageB = 1;
    f().work = nullptr;
    fadePictureDraw(&f(), kScreen);
    EXPECT_EQ(pixels(), drawReference([] {}));
}

TEST_F(FadePictures, PressesAndKeysPostItsEventButTheFocusKeyMovesTheFocus) {
    click(30, 30);
    // The right button posts the same event as the left: unlike PanelPicture, this window has one
    // event for everything.
    runMouse({mouseAt(kMouseRightPress, 30, 30), mouseAt(kMouseRightRelease, 30, 30)});
    // The key needs the focus set first; the mouse presses before it did not.
    winSetFocus(&f());
    runKey(kKeyEnter);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventC, &f()}, {kEventC, &f()}, {kEventC, &f()}}));
    postedEvents.clear();
    runKey(kKeyTab);
    EXPECT_TRUE(postedEvents.empty());
    EXPECT_NE(guiState.focusWindow, &f());
}

TEST_F(FadePictures, SlideshowAdvancesTheImagesEveryHundredSteps) {
    FadePicture& p = f();
    p.imageA = 0;
    p.imageB = 0;
    p.step = 79;
    // The call adds 1 to step before using it, so 79 becomes 80 and 80 + 20 = 100 is a multiple of
    // 100, where the images change.
    fadeSlideshowStep(&p);  // s + 20 = 100
    EXPECT_EQ(p.imageA, 0u) << "A stays while B was 0";
    EXPECT_EQ(p.imageB, 1u);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 0));
    p.step = 179;
    fadeSlideshowStep(&p);
    // A takes over what B was and B moves on by one, so each image is first faded in and then
    // serves as the ground for the next.
    EXPECT_EQ(p.imageA, 1u);
    EXPECT_EQ(p.imageB, 2u);
    p.imageA = 12;
    p.imageB = 13;
    p.step = 279;
    fadeSlideshowStep(&p);
    // B stops at 13 while A still catches up. Both are then the same image, and the picture no
    // longer changes whatever the mask holds.
    EXPECT_EQ(p.imageA, 13u);
    EXPECT_EQ(p.imageB, 13u) << "capped at 13";
}

TEST_F(FadePictures, SlideshowMarksTheShapeOfThePhaseAndBrightensTheMask) {
    FadePicture& p = f();
    // Phase 12 at step 1 marks every pixel.
    p.step = 1200 - 20;
    // The step goes from 1180 to 1181, and with the 20 added that makes 1201: the hundreds give
    // phase 12, the rest step 1.
    fadeSlideshowStep(&p);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 1));
    fadeSlideshowStep(&p);
    // Brightening comes before marking: 1 + 31 = 32, and the new mark adds 1. In the first call
    // the mask was 0, which is not brightened, so just the mark remained.
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 33)) << "31 brighter, then marked again";
    mask_.assign(8, 250);
    // Neither the 31 nor the mark may carry a byte past 255. Wrapping around to a small value
    // would make image A reappear in a finished pixel.
    fadeSlideshowStep(&p);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 255)) << "saturated";

    // Phase 3 at step 1: x + y < 40, every pixel of the small picture.
    mask_.assign(8, 0);
    p.step = 300 - 20;
    // The largest x + y in a picture of 4 by 2 is 3 + 1 = 4, well under the limit.
    fadeSlideshowStep(&p);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 1));
    // Phase 5 at step 0 marks nothing; at step 1 rows 0 to 14.
    mask_.assign(8, 0);
    p.step = 500 - 21;
    // 479 becomes 480, and with 20 added it is exactly 500, the change of images. The next call
    // gives 501, which is step 1.
    fadeSlideshowStep(&p);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 0));  // that was the advance step
    fadeSlideshowStep(&p);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 1));
    // Phase 4 at step 1: rows 345 to 359, none of the picture's.
    mask_.assign(8, 0);
    p.step = 400 - 20;
    fadeSlideshowStep(&p);
    // The shapes are laid out for a much taller picture. On this one, with its two rows, marking
    // outside the picture has to be left out and must not write past the mask's 8 bytes.
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 0));
    // Phase 2 at step 1: x + y > 4 + 2 - 40, everything.
    p.step = 200 - 20;
    // The limit is negative, -34, so even the pixel (0, 0) lies beyond it. The mask is still all
    // zeros from the phase before.
    fadeSlideshowStep(&p);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 1));
    // Phase 1: a circle around (160, 80) that reaches the picture's corner
    // (0, 0), 178.9 away, at step 7 (radius 196) and not at step 6 (168).
    mask_.assign(8, 0);
    p.step = 106 - 21;
    // 85 becomes 86, and 86 + 20 = 106 is step 6. The radius grows by 28 a step, to 168 here,
    // while even the nearest pixel, (3, 1), is about 175.8 from the centre.
    fadeSlideshowStep(&p);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 0));
    // Step 7 brings the radius to 196, past the farthest pixel, so the whole picture is marked in
    // one go.
    fadeSlideshowStep(&p);
    EXPECT_EQ(mask_, std::vector<uint8_t>(8, 1));
}

TEST(FadeMask, ClearAndBrightenLeaveZerosAlone) {
    std::vector<uint8_t> mask{0, 1, 224, 225, 255};
    // Zero means not yet marked and has to stay so, or the fade would spread outside the shape.
    // 224 + 31 reaches 255 exactly, and 225 is the first value that has to be capped.
    fadeMaskBrighten(mask.data(), uint32_t(mask.size()));
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, 32, 255, 255, 255}));
    panelCanvasClear(mask.data(), uint32_t(mask.size()));
    EXPECT_EQ(mask, std::vector<uint8_t>(5, 0));
}

}  // namespace
