// The in-game panel: the template built for the screens the game runs on
// (the view, the side bar, the popups and the dialogs placed from the
// sheets' picture sizes), the sheets and their failures, the controls'
// sounds and texts, the panel found from a control, the message line on the
// panel, and the event tables' defaults.
#include "session/panel_window.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "display/sprite_set.h"
#include "engine3d/view_window.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/page_container.h"
#include "gui/picture.h"
#include "gui/scroll_view.h"
#include "gui/shaped_button.h"
#include "gui/text_field.h"
#include "session/message_lines.h"
#include "session/panel_controls.h"
#include "session/panel_gauges.h"
#include "session/panel_pictures.h"
#include "session/panel_popups.h"
#include "session/video_messages.h"
#include "session_fixture.h"
#include "support/fresh_process.h"
#include "world/units.h"

namespace {

// A laid out window's edges in screen pixels. x1 and y1 lie just outside, so neighbours share an
// edge value and the width is x1 - x0. The defaulted comparison and the stream operator below let
// a failed EXPECT_EQ print both rectangles.
struct Rect {
    int32_t x0, y0, x1, y1;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.x0 << ", " << r.y0 << ")-(" << r.x1 << ", " << r.y1 << ")";
}

// The panel sheet of a set: image n is width × height of sizeOf(n, set).
// Column width W(2) grows with the set so that the sets differ.
ImageSize sizeOf(uint32_t n, uint32_t set, int32_t screenHeight) {
    switch (n) {
        case 0: return {8, screenHeight};
        case 1: return {6, screenHeight};
        case 2: return {96 + 12 * int32_t(set), 20};
        case 3: return {4, 30};
        case 4: return {4, 60};
        case 5: return {4, 10};
        case 6: return {150, 50};
        case 7: return {200, 260};
        case 19: return {4, 4};
        case 20: return {3, 3};
        case 23: return {4, 9};
        case 28: return {5, 4};
        case 31: return {4, 7};
        case 32: return {4, 12};
        case 33: return {20, 4};
        case 34: return {40, 30};
        case 36: return {4, 96};
        case 37: return {4, 80};
        default: return {4, 4};
    }
}

// The position in the list becomes the image number in the sheet. Every pixel is opaque and not
// zero, so a test that looks for drawn pixels can tell the picture from a cleared screen.
Bytes solidSet(const std::vector<ImageSize>& sizes) {
    GfxBuilder builder;
    for (const ImageSize s : sizes) {
        builder.image32(s.width, s.height, std::vector<uint32_t>(size_t(s.width) * size_t(s.height), 0xff204060u));
    }
    return builder.build();
}

// The string is built from a range, not from a pointer, because sheet bytes may hold zeros that
// would otherwise end it early.
void writeSet(const std::string& path, const Bytes& bytes) {
    writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

// The building page grows by these sizes: 7 * 24 / 2 = 84 pixels on the left and right and 20 / 2
// = 10 at the top and bottom.
constexpr int32_t kTechWidth = 24;
constexpr int32_t kTechHeight = 20;

// Writes the sheets into the test's files, builds the panel from them and opens it. The usual
// order is writeSheets, setScreen if the size differs, then openPanel, because the build measures
// the sheets and places the records for the current screen. The panel, its sheets, texts, sounds
// and event tables are globals, so TearDown resets them for the next test.
class PanelWindowTest : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        panelEventsBefore_ = panelEvents;
        panelMenuEventsBefore_ = panelMenuEvents;
        // Building the panel puts its own routine into this slot, as the layout test checks, so
        // the one found here is kept for TearDown.
        portraitSizesBefore_ = unitLookRoutines.portraitSizes.get();
    }
    void TearDown() override {
        unitLookRoutines.portraitSizes.set(portraitSizesBefore_);
        // Some tests never make a panel, so the root record is looked up only when there is one.
        // The window is closed before its memory is freed, and the sheets go after the panel whose
        // controls point at them.
        if (panelWindow != nullptr) winClose(panelRecord(panelWindow, kPanelRoot));
        panelFree(panelWindow);
        panelFreeSheets();
        panelTexts = PanelTexts{};
        panelClickSounds.fill(0);
        // The message line buffer can belong to the test object, as in PanelMessageLineTest, so
        // the pointer is dropped before that object is gone.
        msgLineSetBuffer(nullptr);
        messageLines = MessageLines{};
        panelEvents = panelEventsBefore_;
        panelMenuEvents = panelMenuEventsBefore_;
        displayState.screen = &ScreenSurface;
        SessionWindowTest::TearDown();
    }
    decltype(unitLookRoutines.portraitSizes)::Routine portraitSizesBefore_ = nullptr;

    // The four sheets of every set for a screen of the given height.
    void writeSheets(int32_t screenHeight, bool withTech = true) {
        for (uint32_t set = 0; set < 3; ++set) {
            std::vector<ImageSize> sizes;
            for (uint32_t n = 0; n < kPanelMeasuredImages; ++n) sizes.push_back(sizeOf(n, set, screenHeight));
            writeSet("gfx/panel/panel" + std::to_string(set) + ".gfx", solidSet(sizes));
            writeSet("gfx/panel/diagram" + std::to_string(set) + ".gfx", solidSet({{4, 4}, {4, 4}, {4, 4}}));
        }
        // Image 1 with 456 by 200 is the chat dialog's size and the 448 by 332 ones are that of
        // the menu, leave and help dialogs. The dialog rectangles expected further down follow
        // from these.
        writeSet("gfx/panel/window.gfx", solidSet({{448, 332}, {456, 200}, {448, 332}, {448, 332}}));
        if (withTech) {
            writeSet("gfx/panel/tech.gfx", solidSet({{kTechWidth, kTechHeight}, {kTechWidth, kTechHeight}}));
        } else {
            // An earlier call may have left the file behind, so leaving out the write would not be
            // enough to make the sheet missing.
            std::filesystem::remove("gfx/panel/tech.gfx");
        }
    }

    // A screen of that size for the layout (nothing is drawn into it).
    static void setScreen(int32_t width, int32_t height) {
        displayState.width = width;
        displayState.height = height;
    }

    // A built and opened panel for the current screen.
    PanelWindow* openPanel() {
        const Result<PanelWindow*> panel = panelAllocate();
        EXPECT_TRUE(panel.has_value());
        if (!panel) return nullptr;
        // Set before the build, so that TearDown frees the copy even when the build fails.
        panelWindow = *panel;
        const Result<> built = hudBuildPanel(panelWindow);
        EXPECT_TRUE(built.has_value());
        winOpen(panelTree(panelWindow), nullptr);
        return panelWindow;
    }

    // Reads the edges the layout wrote, so the panel must be open. A later change to anchor or
    // offset shows here only after another layout.
    static Rect rectOf(int32_t index) {
        const Window* w = panelRecord(panelWindow, index);
        return {w->x0, w->y0, w->x1, w->y1};
    }

private:
    // The tables as they were before the test. They are put back whole because registered routines
    // would otherwise stay in for later tests.
    std::array<EventRoutine, kPanelEventCount> panelEventsBefore_{};
    std::array<EventRoutine, kPanelMenuEventCount> panelMenuEventsBefore_{};
};

// Both sides of the screen must reach a set's size: 800 x 599 and 799 x 600 stay in set 0, and
// 1024 x 767 stays in set 1. Anything larger than 1024 x 768 keeps set 2.
TEST_F(PanelWindowTest, PanelSetFollowsTheScreenSize) {
    struct Case {
        int32_t width, height;
        uint32_t set;
    };
    for (const Case c : {Case{640, 480, 0}, Case{800, 599, 0}, Case{799, 600, 0}, Case{800, 600, 1},
                         Case{1023, 768, 1}, Case{1024, 767, 1}, Case{1024, 768, 2}, Case{1600, 1200, 2}}) {
        EXPECT_EQ(panelSetFor(c.width, c.height), c.set) << c.width << " x " << c.height;
    }
}

// Expected edges are worked out from the screen size and the picture sizes of writeSheets. At 800
// x 600 the column is 108 wide and the bar 122, so the map view ends at 678 and the column runs
// from 686 to 794. A fresh panel is opened and freed for each size.
TEST_F(PanelWindowTest, PanelIsLaidOutForEachScreenSize) {
    struct Case {
        int32_t width, height;
        uint32_t set;
    };
    for (const Case c : {Case{640, 480, 0}, Case{800, 600, 1}, Case{1024, 768, 2}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        writeSheets(c.height);
        setScreen(c.width, c.height);
        ASSERT_NE(openPanel(), nullptr);
        const int32_t w = c.width, h = c.height;
        const int32_t column = 96 + 12 * int32_t(c.set);
        // The right frame is 6 wide and the left one 8, the widths of images 1 and 0. With the
        // column this gives 110, 122 and 134 pixels for the three sets.
        const int32_t bar = 6 + column + 8;
        const int32_t left = w - 6 - column, right = w - 6;
        EXPECT_EQ(panelImageSizes[2].width, column);
        // The level load renders the unit portraits at the sizes measured.
        EXPECT_EQ(unitLookRoutines.portraitSizes(),
                  (std::array<int32_t, 3>{panelImageSizes[34].width, panelImageSizes[34].height, column}));
        // Without this the comparison before it would also hold if nothing had been measured and
        // both sides were zero.
        EXPECT_GT(panelImageSizes[34].width, 0);

        // The map view and its strips fill the game area left of the bar.
        EXPECT_EQ(rectOf(kPanelView), (Rect{0, 0, w - bar, h}));
        EXPECT_EQ(rectOf(kPanelViewBottomText), (Rect{0, h - 16, w - bar, h}));
        EXPECT_EQ(rectOf(kPanelViewTopLeftText), (Rect{0, 0, w - bar - 96, 16}));
        EXPECT_EQ(rectOf(kPanelViewTopRightText), (Rect{96, 0, w - bar, 16}));
        EXPECT_EQ(rectOf(kPanelMessageLine), (Rect{16, 0, 432, 58}));
        EXPECT_EQ(rectOf(kPanelChatLine), (Rect{0, h - 24, w - bar, h}));

        // The side bar from the right edge.
        EXPECT_EQ(rectOf(kPanelSideFrameFirst + 1), (Rect{w - 6, 0, w, h}));
        EXPECT_EQ(rectOf(kPanelSideFrameFirst + 0), (Rect{w - bar, 0, w - bar + 8, h}));
        EXPECT_EQ(rectOf(kPanelSideFrameFirst + 2), (Rect{left, 0, right, 20}));
        // The radar keeps its height of 96 in every set, although its width follows the column.
        EXPECT_EQ(rectOf(kPanelRadar), (Rect{left, 20, right, 116}));
        EXPECT_EQ(rectOf(kPanelSideFrameFirst + 3), (Rect{left, 116, right, 146}));
        // Both buttons get the strip's whole rectangle across the full bar, including the frames.
        // Their rectangles are equal, so the rectangle alone cannot tell which one the pointer is
        // on.
        EXPECT_EQ(rectOf(kPanelGameMenuButton), (Rect{w - bar, 116, w, 146}));
        EXPECT_EQ(rectOf(kPanelHelpButton), (Rect{w - bar, 116, w, 146}));
        EXPECT_EQ(rectOf(kPanelInfoPages), (Rect{left, 146, right, 226}));
        EXPECT_EQ(rectOf(kPanelVideoPicture), (Rect{left, 146, right, 226}));
        EXPECT_EQ(rectOf(kPanelSideFrameFirst + 4), (Rect{left, 226, right, 286}));
        // A group button's rectangle starts at its own corner but runs on to the strip's bottom
        // right, so the rectangles overlap. Button 0 starts 5 and 17 pixels into the strip, button
        // 5 at 36 and 40, button 7 at 97 and 40.
        EXPECT_EQ(rectOf(kPanelGroupButtonFirst + 0), (Rect{w - bar + 5, 243, w, 286}));
        EXPECT_EQ(rectOf(kPanelGroupButtonFirst + 5), (Rect{w - bar + 36, 266, w, 286}));
        EXPECT_EQ(rectOf(kPanelGroupButtonFirst + 7), (Rect{w - bar + 97, 266, w, 286}));
        EXPECT_EQ(rectOf(kPanelUnitInfoPages), (Rect{left, 286, right, h - 10}));
        EXPECT_EQ(rectOf(kPanelSideFrameFirst + 5), (Rect{left, h - 10, right, h}));

        // The unit information: the portrait, the texts below it, the grid.
        EXPECT_EQ(rectOf(kPanelOneUnitBars), (Rect{left + 2, 288, left + 42, 318}));
        EXPECT_EQ(rectOf(kPanelItemPicture), (Rect{left + 2, 288, left + 42, 318}));
        EXPECT_EQ(rectOf(kPanelOneUnitText), (Rect{left + 2, 320, right - 2, h - 10}));
        EXPECT_EQ(panelAt<TextBox>(panelWindow, kPanelItemText)->wrapWidth, column - 4);
        // Squares of a third of the column, three to a row: at column 96 the side is 32. Bar 4 is
        // the middle one of the second row, and bar 11 the last of the fourth.
        const int32_t side = column / 3;
        EXPECT_EQ(rectOf(kPanelSeveralBarsFirst + 4), (Rect{left + side, 286 + side, left + 2 * side, 286 + 2 * side}));
        EXPECT_EQ(rectOf(kPanelSeveralBarsFirst + 11),
                  (Rect{left + 2 * side, 286 + 3 * side, left + 3 * side, 286 + 4 * side}));

        // The resource display at the game area's top right, its gauges by set.
        const int32_t rx = w - bar - 150;
        EXPECT_EQ(rectOf(kPanelResourcePicture), (Rect{rx, 0, w - bar, 50}));
        if (c.set == 0) {
            EXPECT_EQ(rectOf(kPanelGaugeFirst + 0), (Rect{rx + 36, 6, rx + 94, 13}));
            EXPECT_EQ(rectOf(kPanelGaugeFirst + 2), (Rect{rx + 36, 28, rx + 94, 35}));
            EXPECT_EQ(rectOf(kPanelResourceCaption), (Rect{rx + 4, 5, rx + 31, 13}));
        } else {
            EXPECT_EQ(rectOf(kPanelGaugeFirst + 0), (Rect{rx + 44, 9, rx + 110, 16}));
            EXPECT_EQ(rectOf(kPanelGaugeFirst + 2), (Rect{rx + 44, 37, rx + 110, 44}));
            EXPECT_EQ(rectOf(kPanelResourceCaption), (Rect{rx + 4, 7, rx + 39, 15}));
        }

        // The popups at the bottom right: the grids from that corner.
        const int32_t px1 = w - bar, py1 = h;
        EXPECT_EQ(rectOf(kPanelPopupPicture), (Rect{px1 - 200, py1 - 260, px1, py1}));
        // Cells count leftwards and upwards from the popup's bottom right, 5 and 7 pixels off the
        // corner. Each is 40 by 30, the size of image 34. At 640 x 480 cell(3, 1) is (365,
        // 413)-(405, 443).
        const auto cell = [&](int32_t col, int32_t row) {
            return Rect{px1 - 5 - (col + 1) * 40, py1 - 7 - (row + 1) * 30, px1 - 5 - col * 40, py1 - 7 - row * 30};
        };
        EXPECT_EQ(rectOf(kPanelProductionButtonFirst + 0), cell(0, 0));
        // The first 24 production buttons fill four columns row by row, so 7 is column 3 of row 1.
        // From 24 on each further column holds six from bottom to top: 24 is (4, 0), 29 is (4, 5)
        // and 30 is (5, 0). Growing past four columns thus moves no earlier button.
        EXPECT_EQ(rectOf(kPanelProductionButtonFirst + 7), cell(3, 1));
        EXPECT_EQ(rectOf(kPanelProductionButtonFirst + 23), cell(3, 5));
        EXPECT_EQ(rectOf(kPanelProductionButtonFirst + 24), cell(4, 0));
        EXPECT_EQ(rectOf(kPanelProductionButtonFirst + 29), cell(4, 5));
        EXPECT_EQ(rectOf(kPanelProductionButtonFirst + 30), cell(5, 0));
        EXPECT_EQ(rectOf(kPanelProductionButtonFirst + 47), cell(7, 5));
        // The factory list has seven rows, so its four-column block ends at 27 and the next column
        // starts at 28.
        EXPECT_EQ(rectOf(kPanelFactoryButtonFirst + 27), cell(3, 6));
        EXPECT_EQ(rectOf(kPanelFactoryButtonFirst + 28), cell(4, 0));
        EXPECT_EQ(rectOf(kPanelFactoryButtonFirst + 41), cell(5, 6));
        EXPECT_EQ(rectOf(kPanelConstructionButtonFirst + 23), cell(3, 5));
        const int32_t row2 = kPanelDiplomacyRowFirst + 2 * int32_t(kDiplomacyRowRecords);
        // Diplomacy rows are 12 pixels high and count upwards from 9 above the bottom, so row 2
        // spans 45 to 33. The name ends where the 20 pixel wide control at the right begins.
        EXPECT_EQ(rectOf(row2), (Rect{px1 - 200 + 4, py1 - 9 - 36, px1 - 3, py1 - 9 - 24}));
        EXPECT_EQ(rectOf(row2 + 1), (Rect{px1 - 200 + 4, py1 - 45, px1 - 23, py1 - 33}));
        EXPECT_EQ(rectOf(row2 + 5), (Rect{px1 - 23, py1 - 45, px1 - 3, py1 - 33}));

        // The building page widened to the option slots, centred on the game area.
        const int32_t cx = (w - bar) / 2, cy = h / 2;
        const int32_t growX = 7 * kTechWidth / 2, growY = kTechHeight / 2;
        // At 640 x 480 the centre is (265, 240) and the page grows from 64 by 264 to 232 by 284:
        // (149, 98)-(381, 382). The controls below are placed from these widened edges.
        const Rect page{cx - 32 - growX, cy - 132 - growY, cx + 32 + growX, cy + 132 + growY};
        EXPECT_EQ(rectOf(kPanelBuildingDialog), page);
        EXPECT_EQ(rectOf(kPanelBuildingTypePicture), (Rect{page.x0 + 20, page.y0 + 36, page.x0 + 60, page.y1 - 132}));
        EXPECT_EQ(rectOf(kPanelBuildingTextArea),
                  (Rect{page.x0 + 76, page.y0 + 36, page.x1 - 12, page.y1 - 52 - kTechHeight}));
        // The text wraps 24 pixels short of its area: 144 - 24 = 120 on a page 232 wide.
        EXPECT_EQ(panelAt<TextBox>(panelWindow, kPanelBuildingText)->wrapWidth, (page.x1 - 12 - page.x0 - 76) - 24);
        const int32_t pageWidth = page.x1 - page.x0;
        EXPECT_EQ(rectOf(kPanelOptionSlotFirst + 0),
                  (Rect{page.x0, page.y1 - 44 - kTechHeight, page.x0 + pageWidth / 7, page.y1 - 44}));
        // There are two records to an option slot, so 12 is the seventh slot's button. 232 / 7 is
        // 33 with one left over, and the last slot must still end exactly at the page's edge.
        EXPECT_EQ(rectOf(kPanelOptionSlotFirst + 12).x1, page.x1);
        // The menu's picture is 448 wide and stands 12 pixels left of the centre, while the chat
        // dialog is centred exactly.
        EXPECT_EQ(rectOf(kPanelMenuDialog), (Rect{cx - 236, cy - 166, cx + 212, cy + 166}));
        EXPECT_EQ(rectOf(kPanelChatDialog), (Rect{cx - 228, cy - 100, cx + 228, cy + 100}));

        // The start and end screens.
        EXPECT_EQ(rectOf(kPanelStartText), (Rect{w / 2 - 192, h / 2 - 32, w / 2 + 192, h / 2 + 32}));
        // The film takes the middle six eighths of the height, 60 to 420 on a 480 line screen, and
        // the fill above it ends exactly where it starts.
        EXPECT_EQ(rectOf(kPanelEndFilm), (Rect{0, h / 8, w, h * 7 / 8}));
        EXPECT_EQ(rectOf(kPanelEndTopFill), (Rect{0, 0, w, h / 8}));

        // Closed and freed here because the next round puts another panel into panelWindow.
        winClose(panelRecord(panelWindow, kPanelRoot));
        panelFree(panelWindow);
    }
}

// Buffers, click sounds and the statistics sheet are set before the panel is opened, because the
// controls take them over while it is built. The sounds differ from each other so that a control
// wired to the wrong one is noticed.
TEST_F(PanelWindowTest, ControlsGetTheirSheetsSoundsAndTexts) {
    writeSheets(kScreenHeight);
    std::array<char16_t, 7 * 0x100> blocks{};
    std::array<char16_t*, kPanelWorkBlocks> starts{};
    // The seven blocks of 0x100 characters lie in one array, so a control's text pointer can be
    // checked as a block's start plus an offset.
    for (uint32_t i = 0; i < kPanelWorkBlocks; ++i) starts[i] = blocks.data() + i * 0x100;
    panelSetWorkBuffers(starts);
    panelClickSounds = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76};
    const SpriteSet statistics{};
    panelStatisticsSheet = &statistics;
    ASSERT_NE(openPanel(), nullptr);
    panelStatisticsSheet = nullptr;

    EXPECT_EQ(panelAt<Picture>(panelWindow, kPanelSideFrameFirst + 3)->imageSet, panelSheets.panel);
    EXPECT_EQ(panelAt<Picture>(panelWindow, kPanelSideFrameFirst + 3)->image, 3u);
    EXPECT_EQ(panelAt<BuildButton>(panelWindow, kPanelFactoryButtonFirst + 3)->imageSet, panelSheets.panel);
    EXPECT_EQ(panelAt<ShapedButton>(panelWindow, kPanelConstructionPopup)->normalImage, 0xfu);
    EXPECT_EQ(panelAt<PanelPicture>(panelWindow, kPanelVideoPicture)->sheet, panelSheets.panel);
    EXPECT_EQ(panelAt<PanelGauge>(panelWindow, kPanelGaugeFirst + 1)->sheet, panelSheets.diagram);
    EXPECT_EQ(panelAt<Picture>(panelWindow, kPanelSoundDialog)->imageSet, panelSheets.window);
    EXPECT_EQ(panelAt<Picture>(panelWindow, kPanelHelpDialog)->image, 3u);
    EXPECT_EQ(panelAt<Picture>(panelWindow, kPanelOptionSlotFirst + 13)->imageSet, panelSheets.tech);
    // The statistics' own background covers the end film's last frame.
    EXPECT_EQ(panelAt<PanelPicture>(panelWindow, kPanelStatsPicture)->sheet, &statistics);

    // Entry 0 goes to the popup tabs, 1 to the help button, 2 to group and build buttons, 3 to a
    // dialog's close button, 4 to the option slots and 6 to the chat line.
    EXPECT_EQ(panelAt<ShapedButton>(panelWindow, kPanelDiplomacyPopup)->clickSound, 0x70u);
    EXPECT_EQ(panelAt<ImageButton>(panelWindow, kPanelHelpButton)->clickSound, 0x71u);
    EXPECT_EQ(panelAt<GroupButton>(panelWindow, kPanelGroupButtonFirst + 6)->clickSound, 0x72u);
    // The group buttons show frames of their own, none of the side bar's
    // frames 0 to 5 that run the screen's height.
    for (uint32_t i = 0; i < kGroupButtons; ++i) {
        const auto* group = panelAt<GroupButton>(panelWindow, kPanelGroupButtonFirst + int32_t(i));
        EXPECT_GT(group->normalImage, 5u) << i;
        EXPECT_GT(group->pressedImage, 5u) << i;
        // Two neighbours with the same image would look like the same group. The modulo compares
        // the last button with the first.
        EXPECT_NE(group->normalImage, panelAt<GroupButton>(panelWindow, kPanelGroupButtonFirst + int32_t((i + 1) % 8))->normalImage);
    }
    EXPECT_EQ(panelAt<BuildButton>(panelWindow, kPanelProductionButtonFirst + 40)->clickSound, 0x72u);
    EXPECT_EQ(panelAt<TextButton>(panelWindow, kPanelBuildingClose)->clickSound, 0x73u);
    EXPECT_EQ(panelAt<TextButton>(panelWindow, kPanelOptionSlotFirst + 2)->clickSound, 0x74u);
    EXPECT_EQ(panelAt<TextField>(panelWindow, kPanelChatLine)->clickSound, 0x76u);

    const PanelHotspot* start = panelAt<PanelHotspot>(panelWindow, kPanelStartText);
    EXPECT_EQ(start->lines[0], starts[0]);
    EXPECT_EQ(start->lines[5], starts[1] + 64);
    EXPECT_EQ(panelTexts.infoParams[9], starts[4] + 64);
    EXPECT_EQ(panelAt<Caption>(panelWindow, kPanelResourceCaption)->textMarkup, starts[5]);
    EXPECT_EQ(panelTexts.costLine, starts[6]);
}

// The texts hold placeholders for the parameters, and the parameters are written after the panel
// is open. So the text has to read the buffers when it is filled in, not when the table is loaded.
TEST_F(PanelWindowTest, InfoTextsShowTheTenParameterBuffers) {
    std::string source = "info texts for tests\r\n#044\r\n";
    // A text's id is its position in the table, so every position up to 0x4e needs an entry, even
    // though only 0x2c and 0x4e are looked at.
    for (uint32_t n = 0; n <= 0x4e; ++n) {
        if (n == 0x2c) {
            source += "#<" + sourcePlaceholder(0) + "/" + sourcePlaceholder(9) + "#>\r\n";
        } else if (n == 0x4e) {
            source += "#<" + sourcePlaceholder(4) + "#>\r\n";
        } else {
            source += "#<x#>\r\n";
        }
    }
    writeBytes("info.str", compileStringTable(source + "#."));
    // The table number 0x18 is the upper part of the ids, which makes entry 0x2c the text
    // 0x18002c.
    ASSERT_TRUE(textLoadTable(u"info.str", 0x18));
    std::array<char16_t, 7 * 0x100> blocks{};
    std::array<char16_t*, kPanelWorkBlocks> starts{};
    for (uint32_t i = 0; i < kPanelWorkBlocks; ++i) starts[i] = blocks.data() + i * 0x100;
    panelSetWorkBuffers(starts);
    writeSheets(kScreenHeight);
    ASSERT_NE(openPanel(), nullptr);
    // The count includes the terminator: six units for a word of five letters, five for one of
    // four.
    std::copy_n(u"first", 6, panelTexts.infoParams[0]);
    std::copy_n(u"fifth", 6, panelTexts.infoParams[4]);
    std::copy_n(u"last", 5, panelTexts.infoParams[9]);
    EXPECT_EQ(filled(0x18002c), "first/last");
    EXPECT_EQ(filled(0x18004e), "fifth");
    // The blocks go with this test: the panel keeps no pointer into them.
    panelSetWorkBuffers({});
}

// The failed build leaves the three sheets it could load in panelSheets and the missing one null.
// The same copy must then build again without being placed twice.
TEST_F(PanelWindowTest, AMissingSheetFailsTheBuildAfterTheOthersWereLoaded) {
    writeSheets(kScreenHeight, false);
    const Result<PanelWindow*> panel = panelAllocate();
    ASSERT_TRUE(panel.has_value());
    panelWindow = *panel;
    EXPECT_FALSE(hudBuildPanel(panelWindow).has_value());
    EXPECT_NE(panelSheets.panel, nullptr);
    EXPECT_NE(panelSheets.diagram, nullptr);
    EXPECT_NE(panelSheets.window, nullptr);
    EXPECT_EQ(panelSheets.tech, nullptr);

    // The next build replaces them, and lays the copy out as a fresh one.
    writeSheets(kScreenHeight);
    EXPECT_TRUE(hudBuildPanel(panelWindow).has_value());
    EXPECT_NE(panelSheets.tech, nullptr);
    EXPECT_NE(panelSheets.panel, nullptr);
    // A second copy, built once, is the measure for the rebuilt one. An offset shifted by both
    // builds would differ in at least one record.
    const Result<PanelWindow*> fresh = panelAllocate();
    ASSERT_TRUE(fresh.has_value());
    ASSERT_TRUE(hudBuildPanel(*fresh).has_value());
    for (int32_t i = 0; i < kPanelRecordCount; ++i) {
        EXPECT_EQ(panelRecord(panelWindow, i)->offset, panelRecord(*fresh, i)->offset) << i;
    }
    // TearDown frees only the copy in panelWindow, so this one is freed here.
    panelFree(*fresh);
}

// A change to the open panel must not reach the template, or the next game would start with the
// old lines. The second copy has no lines and still has the root's unset width of -1, because it
// was allocated but not built.
TEST_F(PanelWindowTest, ACopyStartsFromTheTemplate) {
    writeSheets(kScreenHeight);
    ASSERT_NE(openPanel(), nullptr);
    panelAt<PanelHotspot>(panelWindow, kPanelMessageLine)->lineCount = 3;
    const Result<PanelWindow*> second = panelAllocate();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(panelRecord(*second, kPanelRoot)->width, -1);  // not yet relocated
    EXPECT_EQ(panelAt<PanelHotspot>(*second, kPanelMessageLine)->lineCount, 0u);
    EXPECT_EQ(panelAt<PanelHotspot>(*second, kPanelMessageLine)->offset, (WindowEdges<int32_t>{16, 0, 432, 58}));
    panelFree(*second);
}

// Event routines get just a control, so the panel has to be found from any record, from the root
// to the last option slot's picture. A window outside the panel and a null pointer give null,
// which routines must expect.
TEST_F(PanelWindowTest, EventRoutinesFindThePanelFromTheirControl) {
    writeSheets(kScreenHeight);
    ASSERT_NE(openPanel(), nullptr);
    const std::initializer_list<int32_t> controls{kPanelRoot,          kPanelMessageLine, kPanelProductionButtonFirst + 40,
                                                  kPanelOptionSlotFirst + 13, kPanelStatsDiagram1, kPanelChatLine,
                                                  kPanelGroupButtonFirst};
    for (const int32_t index : controls) {
        EXPECT_EQ(panelFromControl(panelRecord(panelWindow, index)), panelWindow) << index;
    }
    Window stranger{};
    EXPECT_EQ(panelFromControl(&stranger), nullptr);
    EXPECT_EQ(panelFromControl(nullptr), nullptr);
}

// The tables as the program starts with them, so the case runs in a fresh
// copy of the test program: earlier cases of this process have installed the
// parts' routines.
TEST_F(PanelWindowTest, EventTablesIgnoreEveryEventNoPartHasClaimed) {
    const auto unclaimedEventsAreIgnored = [this] {
        for (uint32_t i = 0; i < kPanelEventCount; ++i) {
            // Three entries belong to the message line from the start. The others must hold the
            // ignoring routine and not null, since delivery calls whatever the table holds.
            const EventRoutine owned = i == 0x0d   ? &panelJumpToMessage
                                       : i == 0x0e ? &panelJumpBack
                                       : i == 0x0f ? &panelRefreshMessages
                                                   : &panelIgnoreEvent;
            EXPECT_EQ(panelEvents[i], owned) << i;
        }
        for (const EventRoutine routine : panelMenuEvents) EXPECT_EQ(routine, &panelIgnoreEvent);
        ASSERT_TRUE(panelRegisterEvents());
        EXPECT_EQ(eventTableRegistry.tables[kPanelEventClass].size(), kPanelEventCount);
        EXPECT_EQ(eventTableRegistry.tables[kPanelMenuEventClass].size(), kPanelMenuEventCount);

        // Every code posted, with a stranger's control or a number, changes nothing.
        writeSheets(kScreenHeight);
        ASSERT_NE(openPanel(), nullptr);
        Window stranger{};
        for (uint32_t code = 0x1000; code < 0x1000 + kPanelEventCount; ++code) {
            // Each code is delivered once with a pointer to a window outside the panel and once
            // with a plain number. A routine that took the value for a panel control without
            // asking would go wrong on one of them.
            winPostEvent(code, &stranger);
            winDeliverEvents();
            winPostEvent(code, GuiEventValue(uint32_t{7}));
            winDeliverEvents();
        }
        for (uint32_t code = 0x1200; code < 0x1200 + kPanelMenuEventCount; ++code) {
            winPostEvent(code, panelRecord(panelWindow, kPanelMenuDialog));
            winDeliverEvents();
        }
        EXPECT_TRUE(winIsOpen(panelRecord(panelWindow, kPanelRoot)));
    };
    EXPECT_IN_FRESH_PROCESS(unclaimedEventsAreIgnored());
}

// Selects each page in turn, draws the whole tree from the root and asks for at least one drawn
// pixel. The main pages are 0 for the start screen, 1 for the end screen and 2 for the game.
TEST_F(PanelWindowTest, EveryScreenOfThePanelDraws) {
    writeSheets(kScreenHeight);
    panelStatisticsSheet = solidSheet({{448, 300, 0xff336699u}, {448, 300, 0xff996633u}});
    ASSERT_NE(openPanel(), nullptr);
    // The sheet is needed only while the panel is built, since the picture control keeps its own
    // pointer to it.
    panelStatisticsSheet = nullptr;
    // Keeps the map view from painting, so that the pixels counted come from the panel's own
    // controls.
    panelAt<ViewRecord>(panelWindow, kPanelView)->state |= kViewNoPaint;
    Window* root = panelRecord(panelWindow, kPanelRoot);
    Window* main = panelRecord(panelWindow, kPanelMainPages);
    Window* dialogs = panelRecord(panelWindow, kPanelDialogPages);
    // Clears the screen first, so the count holds nothing of the page drawn before.
    const auto drawn = [&] {
        clearScreen();
        root->windowClass->draw(root, kScreen);
        return std::count_if(pixels().begin(), pixels().end(), [](uint32_t p) { return p != 0; });
    };
    // The game: the side bar's frames at least.
    pageSelect(main, 2);
    EXPECT_GT(drawn(), 0);
    for (uint32_t page = 1; page < 9; ++page) {
        pageSelect(dialogs, page);
        EXPECT_EQ(pageCurrent(dialogs), page);
        EXPECT_GT(drawn(), 0) << page;
    }
    // The end screen with the statistics, and the start screen.
    pageSelect(main, 1);
    pageSelect(panelRecord(panelWindow, kPanelEndPages), 1);
    (void)drawn();
    // Their own background, beside the heading, where the film's last
    // frame would show through.
    const uint32_t ground = screenAt(20, 70);
    for (const uint32_t shift : {0u, 8u, 16u}) {
        EXPECT_NEAR(double((ground >> shift) & 0xff), double((0x336699u >> shift) & 0xff), 2) << shift;
    }
    pageSelect(main, 0);
    (void)drawn();
}

// The info panel's text is drawn anew every frame over a frame that still
// holds the last one: the side bar's ground must be painted under it, so
// that a shorter or another text leaves nothing of the one before.
TEST_F(PanelWindowTest, TheInfoTextLeavesNothingOfTheTextBefore) {
    writeSheets(kScreenHeight);
    ASSERT_NE(openPanel(), nullptr);
    panelAt<ViewRecord>(panelWindow, kPanelView)->state |= kViewNoPaint;
    pageSelect(panelRecord(panelWindow, kPanelMainPages), 2);
    pageSelect(panelRecord(panelWindow, kPanelUnitInfoKinds), 1);
    auto* text = panelAt<TextBox>(panelWindow, kPanelOneUnitText);
    // With this bit the text box takes textMarkup as a pointer to characters, which lets the frame
    // lambda swap the text between two draws.
    text->state |= kTextIsPointer;
    Window* root = panelRecord(panelWindow, kPanelRoot);
    // Draws without clearing, as the running game does, and returns the first 24 rows of the
    // text's area. The two clearScreen calls stand outside, so the last frame really is drawn over
    // another text.
    const auto frame = [&](const char16_t* shown) {
        text->textMarkup = shown;
        root->windowClass->draw(root, kScreen);
        std::vector<uint32_t> area;
        for (int32_t y = text->y0; y < text->y0 + 24; ++y) {
            for (int32_t x = text->x0; x < text->x1; ++x) area.push_back(pixel(x, y));
        }
        return area;
    };
    clearScreen();
    const std::vector<uint32_t> alone = frame(u"Tank under construction");
    clearScreen();
    (void)frame(u"Headquarters: ready");
    EXPECT_EQ(frame(u"Tank under construction"), alone);
    // A pixel at the right end, clear of the short text, must have the ground's colour. This rules
    // out that both frames match merely because neither painted a ground.
    EXPECT_EQ(pixel(text->x1 - 1, text->y0 + 20), kPanelSideBarGround);
}

// An open popup reaches far beyond the corner picture its tab sits on: the
// pointer finds its buttons there (their hover shows the entry on the info
// panel), and once it is closed the map view under it again.
TEST_F(PanelWindowTest, ThePointerFindsAnOpenPopupsButtonsBeyondItsCornerPicture) {
    writeSheets(kScreenHeight);
    ASSERT_NE(openPanel(), nullptr);
    pageSelect(panelRecord(panelWindow, kPanelMainPages), 2);
    auto* tab = panelAt<ShapedButton>(panelWindow, kPanelProductionPopup);
    Window* frame = panelRecord(panelWindow, kPanelProductionFrame);
    // All four edges hang on the parent's far corner, so the frame is 300 wide and 200 high and
    // ends 300 pixels left of that corner. That is beyond the corner picture, which is only 200
    // wide.
    frame->anchor = {kAnchorEnd, kAnchorEnd, kAnchorEnd, kAnchorEnd};
    frame->offset = {-600, -200, -300, 0};
    tab->flags &= ~kWinDisabled;
    // Anchor and offset take effect only through a layout, and the frame is placed through its
    // tab.
    tab->windowClass->layout(tab);
    auto* button = panelAt<BuildButton>(panelWindow, kPanelProductionButtonFirst);
    button->flags &= ~kWinDisabled;
    button->imageSet = panelSheets.panel;
    // Image 34 is 40 by 30 in the test's sheet, the size of a grid cell.
    button->normalImage = button->pressedImage = 34;
    const Window* corner = panelRecord(panelWindow, kPanelPopupPicture);
    const int32_t x = button->x0 + 2, y = button->y0 + 2;
    // If the button lay over the corner picture, the hit test below would prove nothing about the
    // space beyond it.
    ASSERT_LT(x, corner->x0);
    Window* root = panelRecord(panelWindow, kPanelRoot);
    // Just the open bit changes between the two hit tests, so it alone decides whether the pointer
    // finds the button or the map view.
    tab->state |= kShapedOpen;
    EXPECT_EQ(root->windowClass->hitTest(root, x, y), button);
    tab->state &= ~kShapedOpen;
    EXPECT_EQ(root->windowClass->hitTest(root, x, y), panelRecord(panelWindow, kPanelView));
}

// The speed strip counts up from its text id by the game speed (2 to 5):
// that is the strip of 0x21d5, whose next ids nothing else uses, not the
// one of 0x21d1, whose next ids are the player list's (0x21d2 to 0x21d4).
// The 0x21d1 strip heads that list while the game is paused.
TEST_F(PanelWindowTest, TheSpeedStripCountsFromIdsNoOtherTextUses) {
    writeSheets(kScreenHeight);
    ASSERT_NE(openPanel(), nullptr);
    for (int32_t i = 0; i < kPanelRecordCount; ++i) {
        const Window* w = panelRecord(panelWindow, i);
        // The class is compared first, because the speed bit and the cast below have their meaning
        // only for this class of record.
        if (w->windowClass != &panelTextViewClass || (w->state & kTextBySpeed) == 0) continue;
        const TextId first = static_cast<const PanelTextView*>(w)->text;
        EXPECT_EQ(first, 0x21d5u) << i;
        // Speeds 2 to 5 show the ids first to first + 3, here 0x21d5 to 0x21d8. Starting from
        // 0x21d1 instead, speeds 3 to 5 would show the player list's texts.
        for (TextId id = first; id <= first + 3; ++id) EXPECT_FALSE(id >= 0x21d2 && id <= 0x21d4) << i;
    }
    const auto* heading = panelAt<PanelTextView>(panelWindow, kPanelViewTopLeftText);
    EXPECT_EQ(heading->text, 0x21d1u);
    // Masking with both bits checks two things at once: the heading is shown while paused, and it
    // does not count by the speed.
    EXPECT_EQ(heading->state & (kShownWhilePaused | kTextBySpeed), kShownWhilePaused);
    EXPECT_NE(panelAt<PanelTextView>(panelWindow, kPanelViewTopRightText)->state & kTextBySpeed, 0u);
}

// Adds a message buffer, the registered event tables and an open panel on its game page, so that a
// posted message reaches the panel's line without further steps. line_ points into the open panel
// and is valid until TearDown frees it.
class PanelMessageLineTest : public PanelWindowTest {
protected:
    void SetUp() override {
        PanelWindowTest::SetUp();
        // Posted lines are kept in this block, so it has to be set before the first post.
        msgLineSetBuffer(block_.data());
        ASSERT_TRUE(panelRegisterEvents());
        writeSheets(kScreenHeight);
        ASSERT_NE(openPanel(), nullptr);
        Window* main = panelRecord(panelWindow, kPanelMainPages);
        pageSelect(main, 2);
        line_ = panelAt<PanelHotspot>(panelWindow, kPanelMessageLine);
    }
    // Posts the first n texts in order, so texts_[n - 1] is the newest. There are seven texts, and
    // n must not be larger.
    void postLines(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) msgLinePost(texts_[i]);
    }
    // Copies the strings, so that a comparison does not depend on the line buffers staying as they
    // are.
    std::vector<std::u16string> shown() const {
        std::vector<std::u16string> lines;
        for (uint32_t i = 0; i < line_->lineCount; ++i) lines.emplace_back(line_->lines[i]);
        return lines;
    }

    static constexpr const char16_t* texts_[] = {u"one", u"two", u"three", u"four", u"five", u"six", u"seven"};
    std::array<char16_t, kMessageLinesBlockBytes / 2> block_{};
    PanelHotspot* line_ = nullptr;
};

TEST_F(PanelMessageLineTest, PostsShowOnThePanelNewestFirst) {
    EXPECT_EQ(line_->lineCount, 0u);
    postLines(3);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"three", u"two", u"one"}));
}

// What remains is one less than the lines shown, and four are shown at most: 6, 5 and 4 live lines
// all leave 3, 2 leave 1, and 1 leaves none.
TEST_F(PanelMessageLineTest, APressDropsTheOldestShownLineAndEverythingBeyondFour) {
    struct Case {
        uint32_t live;
        uint32_t left;
    };
    for (const Case c : {Case{6, 3}, Case{5, 3}, Case{4, 3}, Case{2, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.live);
        // Collecting ages the lines, and 300 rounds are enough to drop all of them, so each case
        // starts from an empty panel.
        for (int i = 0; i < 300; ++i) msgLineCollect(line_, kHotspotMaxLines);  // all aged out
        ASSERT_EQ(line_->lineCount, 0u);
        postLines(c.live);
        // The point lies inside the message line's rectangle, which runs from (16, 0) to (432,
        // 58).
        click(100, 20);
        EXPECT_EQ(line_->lineCount, c.left);
        if (c.left > 0) {
            EXPECT_EQ(std::u16string(line_->lines[0]), texts_[c.live - 1]);  // the newest stays
        }
    }
    // An empty panel is hidden and not hit.
    EXPECT_EQ(panelHotspotHitTest(line_, 100, 20), nullptr);
}

// Of six lines the texts 2 to 5 are drawn, with the newest at the bottom, although the panel's
// list holds the newest first. The reference is made from the same tiled picture and font calls,
// and the whole screen is compared, so a stray pixel outside the line fails too.
TEST_F(PanelMessageLineTest, TheFourNewestAreDrawnWithTheNewestLowest) {
    panelAt<ViewRecord>(panelWindow, kPanelView)->state |= kViewNoPaint;
    postLines(6);
    clearScreen();
    panelHotspotDraw(line_, kScreen);
    const int32_t lineHeight = int32_t(fontLineHeight(textStyleFont(guiStyle.generalStyle)));
    const ClipRect area{16, 0, 432, 58};
    const std::vector<uint32_t> expected = drawReference([&] {
        displayServices.blitSpriteTiled(displayState.screen, guiState.winGfx, kMessageLineImage, 16, 0, 432, 58, area);
        // Text starts 3 pixels inside the line's left edge. Row i shows texts_[2 + i], so "three"
        // is at the top and "six" in row 3.
        for (int i = 0; i < 4; ++i) fontDrawText(19, i * lineHeight, texts_[2 + i], guiStyle.generalStyle, area);
    });
    EXPECT_EQ(pixels(), expected);
}

// The dialog pages in colours of their own, so that a probe tells them apart.
constexpr uint32_t kNoProbe = 1;
// Indexed by the image number in the window sheet: 1 is the chat dialog, 2 the leave dialog and 3
// the help dialog. All have full alpha, so none can equal 0 or kNoProbe.
constexpr uint32_t kDialogColours[4] = {0xff300000u, 0xff003100u, 0xff000032u, 0xff333300u};
// Writes the same file as writeSheets and must therefore be called after it. The sizes are kept
// equal so that the layout does not change with the colours.
void writeColouredWindowSheet() {
    GfxBuilder builder;
    const ImageSize sizes[4] = {{448, 332}, {456, 200}, {448, 332}, {448, 332}};
    for (uint32_t i = 0; i < 4; ++i) {
        builder.image32(sizes[i].width, sizes[i].height,
                        std::vector<uint32_t>(size_t(sizes[i].width) * size_t(sizes[i].height), kDialogColours[i]));
    }
    writeSet("gfx/panel/window.gfx", builder.build());
}

// Places are checked from the rectangles and pictures from drawn pixels. At 640 x 480 the game
// area is 530 wide and its centre (265, 240), so the chat dialog is (37, 140)-(493, 340) and the
// leave dialog (29, 74)-(477, 406).
TEST_F(PanelWindowTest, TheChatLeaveAndHelpControlsStandWhereTheyBelongAtBothScreenSizes) {
    struct Screen {
        int32_t width, height;
    };
    for (const Screen screen : {Screen{640, 480}, Screen{800, 600}}) {
        SCOPED_TRACE(screen.width);
        std::vector<uint32_t> pixels(size_t(screen.width) * size_t(screen.height), 0);
        const Surface kept = ScreenSurface;
        // The screen surface is swapped for one of the size under test, with four bytes a pixel in
        // the local vector.
        ScreenSurface = Surface{screen.width, screen.height, 4, pixels.data()};
        setScreen(screen.width, screen.height);
        writeSheets(screen.height);
        writeColouredWindowSheet();
        ASSERT_NE(openPanel(), nullptr);
        panelAt<ViewRecord>(panelWindow, kPanelView)->state |= kViewNoPaint;
        pageSelect(panelRecord(panelWindow, kPanelMainPages), 2);
        const Rect area = rectOf(kPanelGameArea);
        const int32_t set = screen.width < 800 ? 0 : 1;
        EXPECT_EQ(area.x1, screen.width - (8 + 6 + 96 + 12 * set));
        const int32_t cx = (area.x0 + area.x1) / 2, cy = (area.y0 + area.y1) / 2;
        // Each row: the control, its page, the rectangle it must have, the
        // colour of the sheet picture a probe finds inside it (0: any drawn
        // pixel, the window system's own pictures).
        struct Row {
            int32_t control;
            uint32_t page;
            Rect rect;
            uint32_t colour;
        };
        const Rect chat{cx - 228, cy - 100, cx + 228, cy + 100};
        const Rect leave{cx - 236, cy - 166, cx + 212, cy + 166};
        // The leave and help controls are placed from their dialog's own centre, 12 pixels left of
        // the game area's. At 640 x 480 lc is 253, so the buttons in the right column run from 349
        // to 461.
        const int32_t lc = (leave.x0 + leave.x1) / 2, lm = (leave.y0 + leave.y1) / 2;
        const Row rows[] = {
            {kPanelChatDialog, 1, chat, kDialogColours[1]},
            {kPanelChatClose, 1, {chat.x1 - 132, chat.y1 - 36, chat.x1 - 20, chat.y1 - 12}, 0},
            {kPanelChatSendClose, 1, {chat.x1 - 132, chat.y1 - 68, chat.x1 - 20, chat.y1 - 44}, 0},
            {kPanelChatSend, 1, {chat.x1 - 132, chat.y1 - 100, chat.x1 - 20, chat.y1 - 76}, 0},
            {kPanelChatChooseSides, 1, {chat.x0 + 20, chat.y0 + 60, chat.x0 + 132, chat.y0 + 84}, 0},
            {kPanelChatChooseParticipants, 1, {chat.x0 + 20, chat.y0 + 84, chat.x0 + 132, chat.y0 + 108}, 0},
            {kPanelChatChooseAll, 1, {chat.x0 + 20, chat.y0 + 108, chat.x0 + 132, chat.y0 + 132}, 0},
            {kPanelChatField, 1, {chat.x0 + 12, chat.y0 + 28, chat.x1 - 12, chat.y0 + 45}, 0},
            {kPanelLeaveDialog, 4, leave, kDialogColours[2]},
            {kPanelLeaveBack, 4, {lc - 208, lm + 128, lc - 96, lm + 152}, 0},
            {kPanelLeaveQuit, 4, {lc + 96, lm + 128, lc + 208, lm + 152}, 0},
            {kPanelLeaveGiveUp, 4, {lc + 96, lm + 96, lc + 208, lm + 120}, 0},
            {kPanelLeaveEndMission, 4, {lc + 96, lm + 64, lc + 208, lm + 88}, 0},
            {kPanelHelpDialog, 8, leave, kDialogColours[3]},
            {kPanelHelpClose, 8, {lc + 96, lm + 128, lc + 208, lm + 152}, 0},
            {kPanelHelpTabFirst, 8, {lc + 96, lm, lc + 208, lm + 24}, 0},
            {kPanelHelpTabFirst + 2, 8, {lc + 96, lm + 64, lc + 208, lm + 88}, 0},
            // A container of text pages: placed, no picture of its own.
            {kPanelHelpPages, 8, {lc - 208, lm - 118, lc + 80, lm + 152}, kNoProbe},
        };
        // The field draws something of its own only if it has a text, and the pixel search below
        // needs a pixel that is not the page's.
        std::copy_n(u"typed", 6, panelAt<TextField>(panelWindow, kPanelChatField)->textBuffer);
        Window* root = panelRecord(panelWindow, kPanelRoot);
        for (const Row& row : rows) {
            pageSelect(panelRecord(panelWindow, kPanelDialogPages), row.page);
            EXPECT_EQ(rectOf(row.control), row.rect) << row.control;
            // Cleared for every row, so a pixel left by the page before cannot pass for this
            // control's.
            std::fill(pixels.begin(), pixels.end(), 0u);
            root->windowClass->draw(root, ClipRect{0, 0, screen.width, screen.height});
            // Two pixels inside the corner, so the probe does not depend on the outermost edge.
            const int32_t px = row.rect.x0 + 2, py = row.rect.y0 + 2;
            const uint32_t found = pixels[size_t(py) * size_t(screen.width) + size_t(px)];
            if (row.colour == kNoProbe) continue;
            if (row.colour != 0) {
                EXPECT_EQ(found, row.colour) << row.control;
            } else {
                // The control covers the page's own picture with its own.
                const uint32_t page = kDialogColours[row.page == 1 ? 1 : row.page == 4 ? 2 : 3];
                bool own = false;
                for (int32_t y = row.rect.y0; y < row.rect.y1 && !own; ++y) {
                    for (int32_t x = row.rect.x0; x < row.rect.x1 && !own; ++x) {
                        const uint32_t p = pixels[size_t(y) * size_t(screen.width) + size_t(x)];
                        // A pixel counts as the control's own if it is neither the dialog's flat
                        // colour nor the cleared screen. One is enough.
                        own = p != page && p != 0;
                    }
                }
                EXPECT_TRUE(own) << row.control;
            }
        }
        // The four popups' frames stand off the game area's bottom right
        // corner by the offsets of the screen's width.
        popupRebuildAll();
        const bool narrow = screen.width < 800;
        struct Frame {
            int32_t frame, right, bottom;
        };
        for (const Frame f : {Frame{kPanelDiplomacyFrame, narrow ? 31 : 39, narrow ? 100 : 126},
                              Frame{kPanelProductionFrame, narrow ? 31 : 39, narrow ? 71 : 89},
                              Frame{kPanelFactoryFrame, narrow ? 31 : 39, narrow ? 42 : 55},
                              Frame{kPanelConstructionFrame, narrow ? 31 : 39, narrow ? 13 : 18}}) {
            const Rect r = rectOf(f.frame);
            EXPECT_EQ(r.x1, area.x1 - f.right) << f.frame;
            EXPECT_EQ(r.y1, area.y1 - f.bottom) << f.frame;
        }
        winClose(root);
        panelFree(panelWindow);
        panelFreeSheets();
        // Restored before the vector ends with this round, as the surface would otherwise keep
        // pointing at freed pixels.
        ScreenSurface = kept;
    }
}

}  // namespace

namespace {

// Each popup's frame is drawn from the panel sheet's frame set of its kind:
// the diplomacy list's from the small set (edges from 0x10, middle 0x20),
// the build lists' from the large one (edges from 0x18, middle 0x22), each
// image of the sheet in a colour of its own.
constexpr uint32_t sheetColour(uint32_t n) { return 0xff000000u | (n * 0x030507u + 0x102030u); }

// The sheet's images differ in colour, so a single pixel tells which image was drawn. Image 0x13,
// the diplomacy frame's left edge, comes out as 0xff497fb5. The left and top edges and the middle
// are probed for each popup.
TEST_F(PanelWindowTest, EachPopupFrameIsDrawnFromItsOwnFrameSet) {
    std::vector<uint32_t> pixels(size_t(640) * 480, 0);
    const Surface kept = ScreenSurface;
    ScreenSurface = Surface{640, 480, 4, pixels.data()};
    setScreen(640, 480);
    writeSheets(480);
    // Overwrites the three panel sheets that writeSheets has just made and keeps their sizes. The
    // diagram, window and tech sheets stay as they were, since the build needs them too.
    for (uint32_t set = 0; set < 3; ++set) {
        GfxBuilder builder;
        for (uint32_t n = 0; n < kPanelMeasuredImages; ++n) {
            const ImageSize s = sizeOf(n, set, 480);
            builder.image32(s.width, s.height, std::vector<uint32_t>(size_t(s.width) * size_t(s.height), sheetColour(n)));
        }
        writeSet("gfx/panel/panel" + std::to_string(set) + ".gfx", builder.build());
    }
    ASSERT_NE(openPanel(), nullptr);
    panelAt<ViewRecord>(panelWindow, kPanelView)->state |= kViewNoPaint;
    pageSelect(panelRecord(panelWindow, kPanelMainPages), 2);
    struct Popup {
        int32_t tab, frame;
        uint32_t left, top, middle;
    };
    for (const Popup p : {Popup{kPanelDiplomacyPopup, kPanelDiplomacyFrame, 0x13, 0x12, 0x20},
                          Popup{kPanelProductionPopup, kPanelProductionFrame, 0x1b, 0x1a, 0x22},
                          Popup{kPanelFactoryPopup, kPanelFactoryFrame, 0x1b, 0x1a, 0x22},
                          Popup{kPanelConstructionPopup, kPanelConstructionFrame, 0x1b, 0x1a, 0x22}}) {
        SCOPED_TRACE(p.frame);
        auto* tab = panelAt<ShapedButton>(panelWindow, p.tab);
        Window* frame = panelRecord(panelWindow, p.frame);
        frame->anchor = {kAnchorEnd, kAnchorEnd, kAnchorEnd, kAnchorEnd};
        // Gives the frame a fixed size of 260 by 180, so that the middle of each edge is far from
        // the corners, which have images of their own.
        frame->offset = {-300, -200, -40, -20};
        tab->flags &= ~kWinDisabled;
        tab->windowClass->layout(tab);
        tab->state |= kShapedOpen;
        // No entries: the frame alone.
        for (Window* w = frame->child; w != nullptr; w = w->next) w->flags |= kWinDisabled;
        std::fill(pixels.begin(), pixels.end(), 0u);
        Window* root = panelRecord(panelWindow, kPanelRoot);
        root->windowClass->draw(root, ClipRect{0, 0, 640, 480});
        const Rect r = rectOf(p.frame);
        const auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * 640 + size_t(x)]; };
        const int32_t my = (r.y0 + r.y1) / 2, mx = (r.x0 + r.x1) / 2;
        EXPECT_EQ(at(r.x0, my), sheetColour(p.left));
        EXPECT_EQ(at(mx, r.y0), sheetColour(p.top));
        EXPECT_EQ(at(mx, my), sheetColour(p.middle));
        // Closed again before the next round, as the four frames are given the same place and an
        // open one could hide the next.
        tab->state &= ~kShapedOpen;
    }
    ScreenSurface = kept;
}

}  // namespace
