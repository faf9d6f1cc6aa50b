/*
 * Keeps the whole in-game panel as one constant tree of window records and turns copies of it into
 * a working panel. The helpers at the top write records with their event codes, text ids and
 * anchors. The tree stores image numbers but no sheets, and many of its offsets are placeholders.
 * panelAllocate copies the tree, panelSetWorkBuffers hands out the text buffers, and hudBuildPanel
 * then loads the sheets, measures their images and writes sheets, sounds and positions into the
 * copy. The buffers, the click sounds and the statistics sheet must be in their globals before
 * hudBuildPanel, because it copies them into the records. Code here reaches records by tree index,
 * so the order of the template is part of its contract.
 */
#include "session/panel_window.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>

#include "display/display_state.h"
#include "engine3d/view_window.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/page_container.h"
#include "gui/panel.h"
#include "gui/picture.h"
#include "gui/scroll_view.h"
#include "gui/shaped_button.h"
#include "gui/slider.h"
#include "gui/text_list.h"
#include "gui/text_field.h"
#include "gui/tiled_picture.h"
#include "gui/window_ops.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"
#include "session/message_lines.h"
#include "session/panel_controls.h"
#include "session/panel_gauges.h"
#include "session/panel_pictures.h"
#include "session/player_gauges.h"
#include "session/radar_window.h"
#include "session/video_messages.h"
#include "world/units.h"

namespace {

// ---- Writing the template ------------------------------------------------------------

// A fraction of the parent's size as an anchor.
constexpr uint32_t anchorFraction(uint32_t numerator, uint32_t denominator) {
    // The product is formed in 64 bits so that it cannot overflow before the division. The result
    // is rounded down, except that equal numerator and denominator give kAnchorEnd exactly; the
    // last option slot relies on that to end at the page's right edge.
    return static_cast<uint32_t>((uint64_t{kAnchorEnd} * numerator) / denominator);
}

// The edges are written in the order x0, y0, x1, y1. Where both edges of an axis sit on the same
// anchor, the window's size on that axis comes from its offsets alone: {-132, -36, -20, -12} at
// the bottom right is 112 wide and 24 high, whatever the parent's size.
constexpr WindowEdges<uint32_t> kAnchorTopLeft{};
constexpr WindowEdges<uint32_t> kAnchorTopRight{kAnchorEnd, kAnchorStart, kAnchorEnd, kAnchorStart};
constexpr WindowEdges<uint32_t> kAnchorBottomLeft{kAnchorStart, kAnchorEnd, kAnchorStart, kAnchorEnd};
constexpr WindowEdges<uint32_t> kAnchorBottomRight{kAnchorEnd, kAnchorEnd, kAnchorEnd, kAnchorEnd};
// Right of the side bar, the whole height.
constexpr WindowEdges<uint32_t> kAnchorRightColumn{kAnchorEnd, kAnchorStart, kAnchorEnd, kAnchorEnd};

using namespace win_template;

// Takes the record by value and returns the changed copy, so that it can wrap another helper's
// result inside the constant tree. The flag and the text are set together here.
template <class Record>
constexpr Record withTooltip(Record r, TextId tooltip) {
    r.flags |= kWinTooltip;
    r.tooltipText = tooltip;
    return r;
}

// The page numbers are record indices in the tree, and state holds how many were given, the -1
// entries included. So pages(5, {-1, kPanelChatLine}) has two pages, the first naming no record.
// The rest of the array is filled with -1. A list longer than the array would fail to compile,
// since the tree is a constant expression.
constexpr PageContainer pages(int32_t depth, std::initializer_list<int32_t> pageIndices,
                              WindowEdges<uint32_t> anchor = kAnchorFill, WindowEdges<int32_t> offset = {}) {
    PageContainer c = rec<PageContainer>(depth, &pageContainerClass, anchor, offset);
    c.state = static_cast<uint32_t>(pageIndices.size());
    std::fill(c.pageIndex.begin(), c.pageIndex.end(), -1);
    std::copy(pageIndices.begin(), pageIndices.end(), c.pageIndex.begin());
    return c;
}

// A container of eight pages of which only the first is ever shown in a game.
constexpr PageContainer firstOfEight(int32_t depth, int32_t firstPage) {
    // All eight entries are passed explicitly so that state becomes 8. The right column anchor
    // reaches down to the parent's bottom; layOutSideBar replaces it for the two containers made
    // here.
    return pages(depth, {firstPage, -1, -1, -1, -1, -1, -1, -1}, kAnchorRightColumn);
}

// Only the image number is fixed here. The sheet pointer is written by giveSheet once
// hudBuildPanel has loaded the sheets, so a picture that no step there names keeps the default
// one.
constexpr Picture picture(int32_t depth, uint32_t image, WindowEdges<uint32_t> anchor = kAnchorTopLeft,
                          WindowEdges<int32_t> offset = {}) {
    Picture p = rec<Picture>(depth, &pictureClass, anchor, offset);
    p.image = image;
    return p;
}

constexpr PanelPicture panelPicture(int32_t depth, uint32_t frame, WindowEdges<uint32_t> anchor,
                                    WindowEdges<int32_t> offset = {}) {
    PanelPicture p = rec<PanelPicture>(depth, &panelPictureClass, anchor, offset);
    p.frame = frame;
    return p;
}

// Each look is a range of frames whose end is the first frame plus one, so a button made here has
// one normal and one pressed frame. Callers that need a longer state, as the layer toggle does,
// overwrite state afterwards.
constexpr ImageButton imageButton(int32_t depth, uint32_t normal, uint32_t pressed, GuiEventCode code,
                                  WindowEdges<uint32_t> anchor = kAnchorFill) {
    ImageButton b = rec<ImageButton>(depth, &imageButtonClass, anchor);
    b.eventCode = code;
    b.normalImage = normal;
    b.normalEnd = normal + 1;
    b.pressedImage = pressed;
    b.pressedEnd = pressed + 1;
    b.state = kImageButtonClick;
    return b;
}

// A button that is checked by a press and unchecked by the next.
constexpr ImageButton latching(ImageButton b) {
    b.state |= kButtonLatching | kButtonToggles;
    return b;
}

constexpr TextButton textButton(int32_t depth, GuiEventCode code, TextId text, WindowEdges<uint32_t> anchor,
                                WindowEdges<int32_t> offset) {
    TextButton b = rec<TextButton>(depth, &textButtonClass, anchor, offset);
    b.eventCode = code;
    b.text = text;
    b.state = kTextButtonClick;
    return b;
}

constexpr Caption caption(int32_t depth, TextId text, WindowEdges<uint32_t> anchor, WindowEdges<int32_t> offset,
                          uint32_t state = 0) {
    Caption c = rec<Caption>(depth, &captionClass, anchor, offset);
    c.text = text;
    c.state = state;
    return c;
}

// The class can be replaced while the record stays a text box: the pause label is made this way
// with pauseLabelClass.
constexpr TextBox textBox(int32_t depth, TextId text, WindowEdges<uint32_t> anchor, WindowEdges<int32_t> offset,
                          const WindowClass* windowClass = &textBoxClass) {
    TextBox t = rec<TextBox>(depth, windowClass, anchor, offset);
    t.text = text;
    return t;
}

// A picture whose children stick out of it: the pointer finds them anywhere.
template <class Record>
constexpr Record hitOutside(Record r) {
    r.flags |= kWinHitOutside;
    return r;
}

constexpr ShapedButton popupButton(int32_t depth, uint32_t frame) {
    ShapedButton b = rec<ShapedButton>(depth, &shapedButtonClass, kAnchorFill);
    // Its open popup reaches far beyond the picture it sits on.
    b.flags |= kWinHitOutside;
    // Both looks take the same frame, so the highlight does not change the picture.
    b.normalImage = frame;
    b.highlightImage = frame;
    b.state = kShapedClicks;
    return b;
}

// The panel sheet's two frame sets: the small one (edges 0x10 to 0x17,
// middle 0x20, the diplomacy list's and the resource display's) and the
// large one (0x18 to 0x1f, middle 0x22, the build lists').
inline constexpr uint32_t kSmallFrameFirst = 0x10, kSmallFrameMiddle = 0x20;
inline constexpr uint32_t kLargeFrameFirst = 0x18, kLargeFrameMiddle = 0x22;

constexpr TiledPicture popupFrame(int32_t depth, uint32_t first, uint32_t middle) {
    TiledPicture t = rec<TiledPicture>(depth, &tiledPictureClass, kAnchorFill);
    t.firstImage = first;
    t.middleImage = middle;
    return t;
}

// Makes the button without a frame or a size: both corners sit on the parent's bottom right with
// zero offsets. layOutPopups gives it its cell, and for the button of a diplomacy row a new anchor
// as well.
template <class Button>
constexpr Button gridButton(int32_t depth, const WindowClass* windowClass, GuiEventCode code) {
    Button b = rec<Button>(depth, windowClass, kAnchorBottomRight);
    b.eventCode = code;
    b.state = kImageButtonClick;
    return b;
}

// The anchors reach from the container's top left to its bottom right. layOutSideBar sets only the
// left and top offsets, so each button's rectangle runs on to the container's right and bottom
// edges and overlaps those of its neighbours.
constexpr GroupButton groupButton(uint32_t index) {
    GroupButton b = rec<GroupButton>(7, &groupButtonClass, {kAnchorStart, kAnchorStart, kAnchorEnd, kAnchorEnd});
    b.eventCode = 0x100a;
    // Frames of their own in the panel sheet: frame 0 is the side bar's
    // left strip, as high as the screen.
    b.normalImage = kGroupButtonFrames + index;
    b.normalEnd = b.normalImage + 1;
    b.pressedImage = kGroupButtonPressedFrames + index;
    b.pressedEnd = b.pressedImage + 1;
    b.state = kImageButtonClick;
    // The eight buttons use the tooltip texts 0x180009 to 0x180010. The next id, 0x180011, belongs
    // to the first gauge, so a ninth button would show a gauge's text.
    return withTooltip(b, 0x180009 + index);
}

// The building page before hudBuildPanel widens it.
constexpr WindowEdges<int32_t> kBuildingPage{-32, -132, 32, 132};
// The type picture starts with no width and the text area 16 pixels to its right. layOutPopups
// adds the portrait's width W(34) to the picture's right edge and to the text's left edge, so the
// gap of 16 stays the same in every panel set.
constexpr int32_t kBuildingTypeLeft = 20;
constexpr int32_t kBuildingTextLeft = 36;
constexpr int32_t kBuildingTextBottom = -52;
// Eight pixels below the text's bottom. widenBuildingPage lifts the text's bottom and the slots'
// tops by the same picture height, so those eight pixels remain between them.
constexpr int32_t kOptionSlotBottom = -44;

// An option slot of the building page: a seventh of its width.
constexpr TextButton optionSlot(uint32_t index) {
    // Slot n posts event 0x1014 + n, so seven slots take 0x1014 to 0x101a and 0x101b is already a
    // statistics button's. A slot's right anchor is computed exactly as the next slot's left one,
    // so rounding leaves no gap or overlap. Top and bottom offsets are equal, which makes the slot
    // flat until widenBuildingPage raises its top.
    return textButton(7, 0x1014 + index, kTextIdEmpty,
                      {anchorFraction(index, kOptionSlots), kAnchorEnd, anchorFraction(index + 1, kOptionSlots),
                       kAnchorEnd},
                      {0, kOptionSlotBottom, 0, kOptionSlotBottom});
}

// The rows are copied into the gauge's own array and rowCount tells how many are used. A row table
// larger than that array would stop the build, as this runs in a constant expression.
constexpr PlayerGauges diagram(GraphColumnRoutine graph, const auto& rows) {
    PlayerGauges g = rec<PlayerGauges>(7, &playerGaugesClass, kAnchorFill);
    g.graphColumn = graph;
    g.rowCount = static_cast<uint32_t>(rows.size());
    std::copy(rows.begin(), rows.end(), g.rows.begin());
    return g;
}

// The gauge has no position yet: hudBuildPanel sets it from its table by panel set. Its frames
// come from the diagram sheet, not from the panel sheet.
constexpr PanelGauge gauge(TextId tooltip) {
    PanelGauge g = rec<PanelGauge>(7, &panelGaugeClass);
    return withTooltip(g, tooltip);
}

// Depth 6 is more than tree structure: hudBuildPanel finds the dialog grounds by looking for
// pictures of exactly this depth and gives them the window sheet. The default offsets make a
// ground of 448 by 332 pixels whose middle lies 12 pixels left of the parent's.
constexpr Picture dialog(uint32_t frame, WindowEdges<int32_t> offset = {-236, -166, 212, 166}) {
    return picture(6, frame, kAnchorCentre, offset);
}

// A recipient choice of the chat page: one of three radio boxes.
constexpr CheckBox recipientChoice(GuiEventCode code, TextId text, int32_t top, bool checked) {
    // The three choices post 0x1006, 0x1007 and 0x1008. They leave out kCheckLook, and the
    // template checks just the last of them, so a new panel starts with one choice made.
    CheckBox b = rec<CheckBox>(7, &checkBoxClass, kAnchorTopLeft, {20, top, 132, top + 24});
    b.eventCode = code;
    b.text = text;
    b.state = kCheckClick | (checked ? kCheckChecked : 0);
    return b;
}

// A box of the chat page's list of sides or participants.
constexpr CheckBox recipientBox(uint32_t index) {
    // Boxes stack without gaps: box n runs from n to n + 1 times the spacing, and their parent in
    // the tree is exactly kChatRecipientBoxes spacings high. The boxes carry no event code of
    // their own.
    const auto top = static_cast<int32_t>(index * kChatBoxSpacing);
    CheckBox b = rec<CheckBox>(10, &checkBoxClass, kAnchorTopLeft, {0, top, 136, top + int32_t(kChatBoxSpacing)});
    // A placeholder text per box, 0x216d for the first and 0x2173 for the seventh.
    b.text = 0x216d + index;
    b.state = kCheckLook | kCheckClick;
    return b;
}

// Takes kButtonLatching without the kButtonToggles that latching() adds for the press that
// unchecks a button.
constexpr TextButton helpTab(GuiEventCode code, TextId text, int32_t top) {
    TextButton b = textButton(7, code, text, kAnchorCentre, {96, top, 208, top + 24});
    b.state |= kButtonLatching;
    return b;
}

// The help texts: each a text box in a scroll view of one page, measured
// when the page opens.
constexpr int32_t kHelpKeyListLeft = 97;
// The view fills its page, and the text inside decides how far there is to scroll. The keys page
// puts two texts side by side in one view, at x 0 and x 97, which is why a plain window stands
// between that view and its texts.
constexpr ScrollView helpView() {
    ScrollView v = rec<ScrollView>(8, &scrollViewClass, kAnchorFill);
    v.state = kScrollAllowRight;
    return v;
}
// Left equals right and top equals bottom, so the box has no size of its own before it is
// measured. Depth 9 puts it directly into a view; the two texts of the keys page pass 10 because
// of the plain window above them.
constexpr TextBox helpText(TextId text, int32_t left, int32_t depth = 9) {
    TextBox t = textBox(depth, text, kAnchorTopLeft, {left, 0, left, 0});
    t.state = kTextBoxFixedWidth;
    return t;
}

// ---- The game menu and its option pages ----

constexpr TextButton menuButton(GuiEventCode code, TextId text, WindowEdges<int32_t> offset) {
    return textButton(7, code, text, kAnchorCentre, offset);
}

// The pages' back button, where the leave page has its own.
constexpr WindowEdges<int32_t> kBackButton{-208, 128, -96, 152};

constexpr Caption pageTitle(TextId text) { return caption(7, text, kAnchorAcrossTop, {0, 12, 0, 28}, kCaptionCentreX); }

// A framed group of controls: its caption at the top, the controls below.
constexpr Caption group(TextId text, WindowEdges<int32_t> offset) { return caption(7, text, kAnchorCentre, offset); }

// An option box: a check box that toggles (look) or a radio box of a group.
constexpr CheckBox optionBox(int32_t depth, GuiEventCode code, TextId text, WindowEdges<uint32_t> anchor,
                             WindowEdges<int32_t> offset, bool toggles = true) {
    CheckBox b = rec<CheckBox>(depth, &checkBoxClass, anchor, offset);
    b.eventCode = code;
    b.text = text;
    b.state = kCheckClick | (toggles ? kCheckLook : 0);
    return b;
}

// The n-th box of a group, 24 pixels apart below the group's caption.
constexpr int32_t kGroupRow = 24;
// Box n starts at 20 + 24n within its group: box 0 covers 20 to 44 and box 1 covers 44 to 68.
constexpr int32_t kGroupTop = 20;
constexpr CheckBox groupBox(GuiEventCode code, TextId text, int32_t n, bool toggles = true) {
    const int32_t top = kGroupTop + n * kGroupRow;
    return optionBox(8, code, text, kAnchorAcrossTop, {8, top, -8, top + kGroupRow}, toggles);
}

// A detail box of the display page: text 0x2133 with its two values.
constexpr PanelCheckBox detailBox(int32_t n, uint32_t a, uint32_t b) {
    // All six boxes post 0x1205 and share one text, so the pair in first and second is what tells
    // them apart, both on the screen and for the code that answers the event.
    const int32_t top = kGroupTop + n * kGroupRow;
    PanelCheckBox box = rec<PanelCheckBox>(8, &panelCheckBoxClass, kAnchorAcrossTop, {8, top, -8, top + kGroupRow});
    box.eventCode = 0x1205;
    box.text = 0x2133;
    box.state = kCheckClick;
    box.first = a;
    box.second = b;
    return box;
}

// The value starts at the minimum, whatever the real setting is. The step divides the ranges used
// in the template evenly: 0 to 0x8000 by 0x800 gives 16 steps, and 0x4000 to 0x40000 by 0x1000
// gives 60, so the maximum can be reached exactly.
constexpr Slider groupSlider(GuiEventCode code, int32_t minimum, int32_t maximum, int32_t step) {
    Slider s = rec<Slider>(8, &sliderClass, kAnchorAcrossTop, {8, 24, -8, 40});
    s.minimum = minimum;
    s.maximum = maximum;
    s.value = minimum;
    s.step = step;
    s.sliderCode = code;
    return s;
}

// The captions of both ends take the same rectangle, four pixels below the slider, and differ in
// alignment: the left one starts at its left edge, the other ends at its right.
constexpr Caption sliderEnd(TextId text, bool right) {
    return caption(8, text, kAnchorAcrossTop, {8, 44, -8, 60}, right ? kCaptionRight : 0);
}

// One column as wide as the save list itself, 400 pixels. The list record keeps a pointer to this
// array, and every copy of the template shares it, so it has to be a constant with static storage.
constexpr ListColumn kSaveColumns[] = {{400, 0}};

}  // namespace

namespace panel_template {

// The template: its records in tree order, each with its depth.
constexpr WindowTree kTree{

    rec<FramedPanel>(0, &framedPanelClass, kAnchorFill),
    pages(1, {kPanelStartPicture, kPanelEndPage, kPanelGamePage}),
    // The start screen.
    [] {
        // Records that need more fields than the helpers set are made by lambdas called on the
        // spot, which keeps the tree one constant expression. The sheet of this picture is not
        // given by hudBuildPanel's steps.
        PanelPicture p = panelPicture(2, 0, kAnchorFill);
        p.state = kPanelPictureScaled;
        return p;
    }(),
    [] {
        // The hotspot's lines are pointers into the work buffers. hudBuildPanel copies them from
        // panelTexts.startLines.
        PanelHotspot h = rec<PanelHotspot>(3, &panelHotspotClass, kAnchorCentre, {-192, -32, 192, 32});
        return h;
    }(),
    // The end screen.
    plain(2),
    [] {
        // The end screen is cut at one eighth and seven eighths of the height. The two black bars
        // and the picture between them use the same fractions, so they meet without a gap at any
        // screen height.
        FillPicture f = rec<FillPicture>(3, &fillPictureClass,
                                         {kAnchorStart, kAnchorStart, kAnchorEnd, anchorFraction(1, 8)});
        f.colour = 0xff000000u;
        return f;
    }(),
    [] {
        FillPicture f = rec<FillPicture>(3, &fillPictureClass,
                                         {kAnchorStart, anchorFraction(7, 8), kAnchorEnd, kAnchorEnd});
        f.colour = 0xff000000u;
        return f;
    }(),
    [] {
        PanelPicture p = panelPicture(3, 0, {kAnchorStart, anchorFraction(1, 8), kAnchorEnd, anchorFraction(7, 8)});
        p.state = kPanelPictureScaled | kPanelPictureWidthLimit;
        // Takes effect together with kPanelPictureWidthLimit in state. Both mouse buttons post the
        // same event, 0x1009.
        p.widthLimit = 800;
        p.pressEvent = 0x1009;
        p.rightPressEvent = 0x1009;
        return p;
    }(),
    pages(4, {-1, kPanelStatsPicture}),
    [] {
        // This picture draws from panelStatisticsSheet, which hudBuildPanel hands over separately
        // from the sheets it loads itself.
        PanelPicture p = panelPicture(5, 0, kAnchorFill);
        p.state = kPanelPictureScaled;
        return p;
    }(),
    pages(6, {kPanelStatsDiagram0, kPanelStatsDiagram1, kPanelStatsDiagram2}, kAnchorCentre,
          {-306, -118, 305, 90}),
    diagram(graphColumnTotal, kGaugePage0Rows),
    diagram(graphColumnFirst, kGaugePage1Rows),
    diagram(graphColumnSecond, kGaugePage2Rows),
    textButton(6, 0x101c, 0x21b1, kAnchorCentre, {-304, 136, -192, 160}),
    textButton(6, 0x101c, 0x21b0, kAnchorCentre, {-160, 136, -48, 160}),
    textButton(6, 0x101c, 0x21af, kAnchorCentre, {-16, 136, 96, 160}),
    textButton(6, 0x101b, 0x21ae, kAnchorCentre, {192, 136, 304, 160}),
    textButton(6, 0x1025, 0x21c5, kAnchorCentre, {192, 104, 304, 128}),
    textButton(6, 0x1026, 0x21c6, kAnchorCentre, {-304, 104, -192, 128}),
    textButton(6, 0x1026, 0x21c7, kAnchorCentre, {-160, 104, -48, 128}),
    textBox(6, 0x21c0, kAnchorCentre, {-256, -160, 256, -144}),
    // The game.
    plain(2),
    pages(3, {kPanelSideBar, -1}, kAnchorRightColumn),
    // The side bar's ground: every frame paints it anew before its pictures
    // and texts, so a text drawn over a shorter or another one never keeps
    // the pixels of the one before.
    [] {
        FillPicture f = rec<FillPicture>(4, &fillPictureClass, kAnchorFill);
        f.colour = kPanelSideBarGround;
        return f;
    }(),
    picture(5, 0, kAnchorRightColumn),
    picture(5, 1, kAnchorRightColumn),
    picture(5, 2, kAnchorTopRight),
    picture(5, 3, kAnchorTopRight),
    picture(5, 4, kAnchorTopRight),
    picture(5, 5, kAnchorTopRight),
    pages(5, {kPanelSideButtonPage}, kAnchorTopRight),
    plain(6),
    withTooltip(latching(imageButton(7, 0, 0, 0x1003)), 0x180000),
    withTooltip(latching(imageButton(7, 0, 0, 0x101f)), 0x180007),
    withTooltip(picture(7, 9, kAnchorFill), 0x180008),
    caption(8, kTextIdEmpty, kAnchorFill, {}, kCaptionCentreX | kCaptionCentreY),
    [] {
        RadarWindow r = rec<RadarWindow>(5, &radarWindowClass, kAnchorTopRight);
        r.event = 0x1000;
        return r;
    }(),
    firstOfEight(5, kPanelVideoPicture),
    [] {
        // The two presses have different answers: 0x100d goes to panelJumpToMessage and 0x100e to
        // panelJumpBack in the event table at the end.
        PanelPicture p = panelPicture(6, 0x25, kAnchorFill);
        p.pressEvent = 0x100d;
        p.rightPressEvent = 0x100e;
        return p;
    }(),
    firstOfEight(5, kPanelUnitInfoKinds),
    pages(6, {-1, kPanelOneUnitPage, kPanelSeveralPage, kPanelItemPage}),
    plain(7),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    [] {
        // Anchor and offset are placeholders here: layOutUnitInfo lets the box fill its page below
        // the portrait and sets the wrap width that kTextBoxFixedWidth goes with.
        TextBox t = textBox(8, kTextIdEmpty, kAnchorAcrossTop, {});
        t.state = kTextBoxFixedWidth;
        return t;
    }(),
    withTooltip(imageButton(8, 0xa7, 0xa8, 0x1010, kAnchorTopLeft), 0x180006),
    plain(7),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    rec<UnitStatusBars>(8, &unitStatusBarsClass),
    plain(7),
    picture(8, 0),
    [] {
        TextBox t = textBox(8, kTextIdEmpty, kAnchorAcrossTop, {});
        t.state = kTextBoxFixedWidth;
        return t;
    }(),
    pages(5, {kPanelGroupPage, -1, -1, -1, -1, -1, -1, -1}, kAnchorTopRight),
    plain(6),
    groupButton(0),
    groupButton(1),
    groupButton(2),
    groupButton(3),
    groupButton(4),
    groupButton(5),
    groupButton(6),
    groupButton(7),
    pages(3, {kPanelGameAreaPage}),
    plain(4),
    [] {
        // The camera's limits are part of the template, so each new copy of the panel starts with
        // them. The text views and the pause label that follow at depth 6 are children of this
        // view and are placed relative to it.
        ViewRecord v = rec<ViewRecord>(5, &viewClass, kAnchorFill);
        v.state = kViewGameFlags;
        v.camera.pitchMin = kViewGamePitchMin;
        v.camera.pitchMax = kViewGamePitchMax;
        v.camera.distanceMin = kViewGameDistanceMin;
        v.camera.distanceMax = kViewGameDistanceMax;
        return v;
    }(),
    [] {
        PanelTextView t = rec<PanelTextView>(6, &panelTextViewClass, kAnchorAcrossBottom, {0, -16, 0, 0});
        // Only the default: panelAllocate overwrites it with the statistics text kept in
        // panelKeptOptions, so that a choice made earlier carries over to a new panel.
        t.text = 0x112;
        return t;
    }(),
    [] {
        PanelTextView t = rec<PanelTextView>(6, &panelTextViewClass, kAnchorAcrossTop, {0, 0, -96, 16});
        // The heading of the player list that the pause label shows: the
        // texts after it are the list's own.
        t.text = 0x21d1;
        t.state = kShownWhilePaused;
        return t;
    }(),
    [] {
        // The game speed from 2 on: 0x21d5 and the three free ids after it,
        // one for each speed.
        PanelTextView t = rec<PanelTextView>(6, &panelTextViewClass, kAnchorAcrossTop, {96, 0, 0, 16});
        t.text = 0x21d5;
        t.state = kTextBySpeed;
        return t;
    }(),
    [] {
        PauseLabel p = textBox(6, kTextIdEmpty, kAnchorFill, {}, &pauseLabelClass);
        p.state = kShownWhilePaused;
        return p;
    }(),
    pages(5, {-1, kPanelChatDialog, kPanelBuildingDialog, kPanelMenuDialog, kPanelLeaveDialog,
              kPanelSaveDialog, kPanelDisplayDialog, kPanelSoundDialog, kPanelHelpDialog}),
    dialog(1, {-228, -100, 228, 100}),
    caption(7, 0x2166, kAnchorAcrossTop, {20, 12, -20, 28}),
    [] {
        // This field has no event code, because the chat page acts through its buttons. The chat
        // line at the end of the tree has the same capacity of 49 but posts 0x1024 when Enter is
        // pressed; change the two capacities together.
        TextField f = rec<TextField>(7, &textFieldClass, kAnchorAcrossTop, {12, 28, -12, 45});
        f.capacity = 49;
        f.state = kFieldClicks;
        f.flags = kWinTabStop;
        return f;
    }(),
    textButton(7, 0x1002, 0x2168, kAnchorBottomRight, {-132, -36, -20, -12}),
    textButton(7, 0x1005, 0x2169, kAnchorBottomRight, {-132, -68, -20, -44}),
    textButton(7, 0x1004, 0x2167, kAnchorBottomRight, {-132, -100, -20, -76}),
    recipientChoice(0x1006, 0x216b, 60, false),
    recipientChoice(0x1007, 0x216c, 84, false),
    recipientChoice(0x1008, 0x216a, 108, true),
    pages(7, {kPanelChatListView, -1}, {kAnchorMiddle, kAnchorStart, kAnchorMiddle, kAnchorEnd}, {-80, 56, 80, -12}),
    [] {
        ScrollView v = rec<ScrollView>(8, &scrollViewClass, kAnchorFill);
        v.state = kScrollAllowRight;
        return v;
    }(),
    plain(9, kAnchorTopLeft, {0, 0, 136, int32_t(kChatRecipientBoxes * kChatBoxSpacing)}),
    recipientBox(0),
    recipientBox(1),
    recipientBox(2),
    recipientBox(3),
    recipientBox(4),
    recipientBox(5),
    recipientBox(6),
    dialog(0, kBuildingPage),
    caption(7, 0x217c, kAnchorAcrossTop, {0, 12, 0, 28}, kCaptionCentreX),
    textButton(7, 0x1011, 0x217d, kAnchorBottomLeft, {20, -36, 132, -12}),
    textButton(7, 0x1013, 0x217e, kAnchorBottomRight, {-132, -36, -20, -12}),
    optionSlot(0),
    picture(8, 0, kAnchorFill),
    optionSlot(1),
    picture(8, 0, kAnchorFill),
    optionSlot(2),
    picture(8, 0, kAnchorFill),
    optionSlot(3),
    picture(8, 0, kAnchorFill),
    optionSlot(4),
    picture(8, 0, kAnchorFill),
    optionSlot(5),
    picture(8, 0, kAnchorFill),
    optionSlot(6),
    picture(8, 0, kAnchorFill),
    picture(7, 0, {kAnchorStart, kAnchorStart, kAnchorStart, kAnchorEnd},
            {kBuildingTypeLeft, 36, kBuildingTypeLeft, -132}),
    [] {
        // Two later steps move this area: layOutPopups shifts its left edge by the portrait's
        // width, and widenBuildingPage raises its bottom by the height of an option picture.
        ScrollView s = rec<ScrollView>(7, &scrollViewClass, kAnchorFill,
                                       {kBuildingTextLeft, 36, -12, kBuildingTextBottom});
        s.state = kScrollAllowRight;
        return s;
    }(),
    [] {
        // The wrap width is missing here because it depends on the page's final width;
        // widenBuildingPage computes it last.
        TextBox t = textBox(8, 0x217f, kAnchorTopLeft, {});
        t.state = kTextBoxFixedWidth;
        return t;
    }(),
    // 3: the game menu.
    dialog(2),
    caption(7, 0x2123, kAnchorCentre, {-224, -148, 224, -124}, kCaptionCentreX),
    menuButton(0x120e, 0x214d, {-208, -80, -96, -56}),
    menuButton(0x1200, 0x2148, {-208, -48, -96, -24}),
    menuButton(0x1202, 0x2121, {-208, -16, -96, 8}),
    menuButton(0x1203, 0x2122, {-208, 16, -96, 40}),
    menuButton(0x1201, 0x211f, {-208, 128, -96, 152}),
    optionBox(7, 0x1216, 0x21c8, kAnchorCentre, {-19, 60, 208, 84}),
    group(0x215f, {-24, -120, 208, -58}),
    groupBox(0x1212, 0x2160, 0),
    groupBox(0x1213, 0x2161, 1),
    group(0x2162, {-24, -42, 208, 44}),
    groupBox(0x1214, 0x2163, 0),
    groupBox(0x1215, 0x2164, 1),
    groupBox(0x121b, 0x2165, 2),
    group(0x21c9, {-24, 88, 208, 160}),
    groupSlider(0x1217, 8, 0x80, 1),
    sliderEnd(0x21ca, false),
    sliderEnd(0x21cb, true),
    // 4: leaving.
    dialog(2),
    caption(7, 0x2144, kAnchorAcrossTop, {0, 12, 0, 28}, kCaptionCentreX),
    textButton(7, 0x1218, 0x2149, kAnchorCentre, {-208, 128, -96, 152}),
    textButton(7, 0x101d, 0x214a, kAnchorCentre, {96, 128, 208, 152}),
    textButton(7, 0x101e, 0x214b, kAnchorCentre, {96, 96, 208, 120}),
    textButton(7, 0x1027, 0x214c, kAnchorCentre, {96, 64, 208, 88}),
    // 5: saving.
    dialog(2),
    pageTitle(0x214e),
    caption(7, 0x2150, kAnchorCentre, {-200, -132, 200, -116}),
    [] {
        ScrollView v = rec<ScrollView>(7, &scrollViewClass, kAnchorCentre, {-208, -116, 208, 48});
        v.state = kScrollAllowRight;
        return v;
    }(),
    [] {
        // The list starts with no height, as it has no rows yet. It is 400 pixels wide in a view
        // of 416, which leaves 16 pixels beside it.
        ColumnList l = rec<ColumnList>(8, &columnListClass, kAnchorTopLeft, {0, 0, 400, 0});
        l.listCode = 0x120f;
        l.rowHeight = 16;
        l.columnCount = 1;
        l.columns = kSaveColumns;
        l.state = kListClicks;
        l.flags = kWinTabStop;
        return l;
    }(),
    textBox(7, 0x215d, kAnchorCentre, {-204, 56, 204, 71}),
    // The name's container covers only the name, so that the list above it
    // takes the clicks on its rows; the caption and the field keep their
    // places on the page (both centred on the container's middle, 95 below
    // the page's).
    pages(7, {-1, kPanelSaveNamePage}, kAnchorCentre, {-208, 79, 208, 112}),
    plain(8),
    caption(9, 0x2152, kAnchorCentre, {-200, -16, 200, 0}),
    [] {
        // Offsets count from the container's middle, 95 below the page's. The field therefore
        // covers 95 to 112 on the page and its caption 79 to 95, which together is exactly the
        // container's 79 to 112.
        TextField f = rec<TextField>(9, &textFieldClass, kAnchorCentre, {-208, 0, 208, 17});
        f.capacity = kSaveNameCapacity;
        f.eventCode = 0x1211;
        f.state = kFieldClicks;
        f.flags = kWinTabStop;
        return f;
    }(),
    menuButton(0x1218, 0x214f, kBackButton),
    menuButton(0x1219, 0x2153, {-32, 128, 80, 152}),
    menuButton(0x1210, 0x214d, {96, 128, 208, 152}),
    // 6: the display options.
    dialog(2),
    pageTitle(0x212e),
    optionBox(7, 0x1204, 0x212f, kAnchorCentre, {-204, -112, -12, -88}),
    group(0x2130, {-208, -80, -8, 78}),
    detailBox(0, 0x20, 0x20),
    detailBox(1, 0x20, 0x40),
    detailBox(2, 0x20, 0x80),
    detailBox(3, 0x40, 0x40),
    detailBox(4, 0x40, 0x80),
    detailBox(5, 0x80, 0x80),
    group(0x2131, {8, -112, 208, -40}),
    groupSlider(0x1206, 0x4000, 0x40000, 0x1000),
    sliderEnd(0x2134, false),
    sliderEnd(0x2135, true),
    group(0x2132, {8, -8, 208, 78}),
    groupBox(0x1207, 0x2136, 0, false),
    groupBox(0x1207, 0x2137, 1, false),
    groupBox(0x1207, 0x2138, 2, false),
    menuButton(0x1218, 0x211f, kBackButton),
    // 7: the sound options.
    dialog(2),
    pageTitle(0x213a),
    optionBox(7, 0x1209, 0x213b, kAnchorCentre, {-204, -112, -12, -88}),
    optionBox(7, 0x1208, 0x213c, kAnchorCentre, {-204, -80, -12, -56}),
    optionBox(7, 0x120a, 0x213d, kAnchorCentre, {-204, -16, -12, 8}),
    group(0x213e, {8, -120, 208, -52}),
    groupSlider(0x120b, 0, 0x8000, 0x800),
    sliderEnd(0x2141, false),
    sliderEnd(0x2142, true),
    group(0x213f, {8, -52, 208, 16}),
    groupSlider(0x120c, 0, 0x8000, 0x800),
    sliderEnd(0x2141, false),
    sliderEnd(0x2142, true),
    group(0x2143, {8, 16, 208, 84}),
    groupSlider(0x121a, 0, 0x8000, 0x800),
    sliderEnd(0x2141, false),
    sliderEnd(0x2142, true),
    group(0x2140, {8, 84, 208, 152}),
    groupSlider(0x120d, 0, 0x8000, 0x800),
    sliderEnd(0x2141, false),
    sliderEnd(0x2142, true),
    menuButton(0x1218, 0x211f, kBackButton),
    // 8: help.
    dialog(3),
    caption(7, 0x21cc, kAnchorCentre, {-208, -148, 208, -124}, kCaptionCentreX),
    textButton(7, 0x1020, 0x21cd, kAnchorCentre, {96, 128, 208, 152}),
    helpTab(0x1021, 0x21ce, 0),
    helpTab(0x1022, 0x21cf, 32),
    helpTab(0x1023, 0x21d0, 64),
    pages(7, {kPanelHelpMissionView, kPanelHelpKeysView, kPanelHelpMoreView}, kAnchorCentre, {-208, -118, 80, 152}),
    helpView(),
    helpText(kTextIdEmpty, 0),
    helpView(),
    plain(9, kAnchorTopLeft),
    helpText(0x2400, 0, 10),
    helpText(0x2401, kHelpKeyListLeft, 10),
    helpView(),
    helpText(0x2402, 0),
    [] {
        // The strip over the top left of the game area. Its event 0x100f is answered by
        // panelRefreshMessages.
        PanelHotspot h = rec<PanelHotspot>(5, &panelHotspotClass, kAnchorTopLeft, {16, 0, 432, 58});
        h.event = 0x100f;
        return h;
    }(),
    pages(5, {kPanelResourcePicture, -1, -1}),
    hitOutside(picture(6, 6, kAnchorTopRight)),
    popupButton(7, 8),
    popupFrame(8, kSmallFrameFirst, kSmallFrameMiddle),
    popupButton(7, 9),
    popupFrame(8, kSmallFrameFirst, kSmallFrameMiddle),
    [] {
        // With kNoEvent no entry of the event tables answers this button; a press changes just its
        // own latched state. Both looks use frame 0xa.
        ImageButton b = imageButton(7, 0xa, 0xa, kNoEvent);
        b.state = kButtonLatching | kButtonToggles | kImageButtonClick;
        return withTooltip(b, 0x180005);
    }(),
    gauge(0x180011),
    gauge(0x180012),
    [] {
        // The energy: full is good, and the supply has a mark of its own.
        PanelGauge g = gauge(0x180013);
        // Both bits are set on this gauge alone; the two gauges before it keep the default state.
        // The position is still missing, as for them.
        g.state = kGaugeReverse | kGaugeSecondValue;
        return g;
    }(),
    caption(7, kTextIdEmpty, kAnchorTopLeft, {}, kTextIsPointer),
    pages(5, {kPanelPopupPicture, -1, -1}),
    hitOutside(picture(6, 7, kAnchorBottomRight)),
    withTooltip(popupButton(7, 0xc), 0x180001),
    popupFrame(8, kSmallFrameFirst, kSmallFrameMiddle),
    plain(9, kAnchorAcrossBottom),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    gridButton<PanelButton>(10, &panelButtonClass, 0x1012),
    plain(9, kAnchorAcrossBottom),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    gridButton<PanelButton>(10, &panelButtonClass, 0x1012),
    plain(9, kAnchorAcrossBottom),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    gridButton<PanelButton>(10, &panelButtonClass, 0x1012),
    plain(9, kAnchorAcrossBottom),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    gridButton<PanelButton>(10, &panelButtonClass, 0x1012),
    plain(9, kAnchorAcrossBottom),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    gridButton<PanelButton>(10, &panelButtonClass, 0x1012),
    plain(9, kAnchorAcrossBottom),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    gridButton<PanelButton>(10, &panelButtonClass, 0x1012),
    plain(9, kAnchorAcrossBottom),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    caption(10, kTextIdEmpty, kAnchorFill, {}, kTextIsPointer),
    gridButton<PanelButton>(10, &panelButtonClass, 0x1012),
    withTooltip(popupButton(7, 0xd), 0x180002),
    popupFrame(8, kLargeFrameFirst, kLargeFrameMiddle),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100b),
    withTooltip(popupButton(7, 0xe), 0x180003),
    popupFrame(8, kLargeFrameFirst, kLargeFrameMiddle),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    gridButton<BuildButton>(9, &buildButtonClass, 0x100c),
    withTooltip(popupButton(7, 0xf), 0x180004),
    popupFrame(8, kLargeFrameFirst, kLargeFrameMiddle),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    gridButton<PanelButton>(9, &panelButtonClass, 0x1001),
    pages(5, {-1, kPanelChatLine}),
    [] {
        // The one-line chat over the game, apart from the chat dialog. kFieldPostOnEnter makes
        // Enter post 0x1024. Its container starts with an empty page, so the record exists while
        // nothing of it shows.
        TextField f = rec<TextField>(6, &textFieldClass, kAnchorAcrossBottom, {0, -24, 0, 0});
        f.capacity = 49;
        f.eventCode = 0x1024;
        f.state = kFieldPostOnEnter | kFieldClicks;
        f.flags = kWinTabStop;
        return f;
    }()
};

using Tree = std::remove_const_t<decltype(kTree)>;

}  // namespace panel_template

// A named struct around the tree's long template type, so that headers can declare PanelWindow
// without knowing the template. Each instance is a full copy of the records and can be changed
// without touching kTree.
struct PanelWindow {
    panel_template::Tree tree;
};

namespace {

// The index constants are written by hand beside the template. A record added or removed shifts
// every index after it, so both must change together; this check catches a wrong total and the
// class checks below catch most shifts within it.
static_assert(panel_template::Tree::kSize == kPanelRecordCount, "the record indices follow the template");

// The classes behind the indices the code below relies on.
template <int32_t I>
constexpr const WindowClass* classAt() {
    // Reads the class from the constant template, so the checks cost nothing when the program
    // runs.
    return panel_template::kTree.get<I>().windowClass;
}
// The checks sit mainly at the first or last record of a run, where a shift by one usually lands
// on another class. A swap of two records of the same class passes unnoticed, so compare such
// changes by eye.
static_assert(classAt<kPanelMainPages>() == &pageContainerClass);
static_assert(classAt<kPanelStartText>() == &panelHotspotClass);
static_assert(classAt<kPanelEndFilm>() == &panelPictureClass);
static_assert(classAt<kPanelStatsDiagram2>() == &playerGaugesClass);
static_assert(classAt<kPanelStatsTitle>() == &textBoxClass);
static_assert(classAt<kPanelSideBarPages>() == &pageContainerClass);
static_assert(classAt<kPanelSideBar>() == &fillPictureClass);
static_assert(classAt<kPanelSideFrameFirst + 5>() == &pictureClass);
static_assert(classAt<kPanelGameMenuButton>() == &imageButtonClass);
static_assert(classAt<kPanelSideCaption>() == &captionClass);
static_assert(classAt<kPanelRadar>() == &radarWindowClass);
static_assert(classAt<kPanelVideoPicture>() == &panelPictureClass);
static_assert(classAt<kPanelInfoOptionsButton>() == &imageButtonClass);
static_assert(classAt<kPanelSeveralBarsFirst + 11>() == &unitStatusBarsClass);
static_assert(classAt<kPanelItemText>() == &textBoxClass);
static_assert(classAt<kPanelGroupButtonFirst + 7>() == &groupButtonClass);
static_assert(classAt<kPanelView>() == &viewClass);
static_assert(classAt<kPanelPauseLabel>() == &pauseLabelClass);
static_assert(classAt<kPanelBuildingResearch>() == &textButtonClass);
// Slots and their pictures alternate, two records per slot: slot 6 is the button at +12 and its
// picture is at +13. The loops below depend on it when they use 2 * i for the button and 2 * i + 1
// for the picture.
static_assert(classAt<kPanelOptionSlotFirst + 12>() == &textButtonClass);
static_assert(classAt<kPanelOptionSlotFirst + 13>() == &pictureClass);
static_assert(classAt<kPanelBuildingText>() == &textBoxClass);
static_assert(classAt<kPanelHelpDialog>() == &pictureClass);
static_assert(classAt<kPanelChatField>() == &textFieldClass);
static_assert(classAt<kPanelChatBoxFirst + 6>() == &checkBoxClass);
static_assert(classAt<kPanelBuildingDialog>() == &pictureClass);
static_assert(classAt<kPanelLeaveEndMission>() == &textButtonClass);
static_assert(classAt<kPanelMenuClose>() == &textButtonClass);
static_assert(classAt<kPanelMenuSteerBoxFirst + 2>() == &checkBoxClass);
static_assert(classAt<kPanelMenuScrollSlider>() == &sliderClass);
static_assert(classAt<kPanelMenuScrollFast>() == &captionClass);
static_assert(classAt<kPanelSaveList>() == &columnListClass);
static_assert(classAt<kPanelSaveNameField>() == &textFieldClass);
static_assert(classAt<kPanelSaveWrite>() == &textButtonClass);
static_assert(classAt<kPanelDisplayDetailFirst + 5>() == &panelCheckBoxClass);
static_assert(classAt<kPanelDisplayDistance>() == &sliderClass);
static_assert(classAt<kPanelDisplayTextureFirst + 2>() == &checkBoxClass);
static_assert(classAt<kPanelDisplayBack>() == &textButtonClass);
// Each sound group takes four records: its caption, the slider and the two end captions. Group 3
// therefore starts at 4 * 3 and its slider is one further.
static_assert(classAt<kPanelSoundSliderFirst + 4 * 3 + 1>() == &sliderClass);
static_assert(classAt<kPanelSoundBack>() == &textButtonClass);
static_assert(classAt<kPanelHelpPages>() == &pageContainerClass);
static_assert(classAt<kPanelHelpMoreText>() == &textBoxClass);
static_assert(classAt<kPanelMessageLine>() == &panelHotspotClass);
static_assert(classAt<kPanelLayerToggle>() == &imageButtonClass);
static_assert(classAt<kPanelResourceCaption>() == &captionClass);
// A diplomacy row is a plain window, four captions and the button, so the button is record 5 of
// its row and the last record of the last row.
static_assert(classAt<kPanelDiplomacyRowFirst + kDiplomacyRows * kDiplomacyRowRecords - 1>() == &panelButtonClass);
static_assert(classAt<kPanelProductionPopup>() == &shapedButtonClass);
// The popups follow one another in the tree, so the record before the factory popup must be the
// last production button. A wrong number of buttons in the template shows up here.
static_assert(classAt<kPanelFactoryPopup - 1>() == &buildButtonClass);
static_assert(classAt<kPanelConstructionPopup - 1>() == &buildButtonClass);
static_assert(classAt<kPanelConstructionButtonFirst + kConstructionButtons - 1>() == &panelButtonClass);
static_assert(classAt<kPanelChatLine>() == &textFieldClass);

}  // namespace

// ---- The copies ------------------------------------------------------------------------

PanelWindow* panelWindow = nullptr;
// The four sheets loaded by hudBuildPanel and released by panelFreeSheets. The records hold plain
// copies of these pointers, so once a sheet is freed or replaced, no panel built with the old one
// may be drawn any more.
PanelSheets panelSheets;
// Sizes of the panel sheet's images by image number. An entry is zero when the image is absent or
// is not in measurePanelSheet's list.
std::array<ImageSize, kPanelMeasuredImages> panelImageSizes{};
// Copied into the records by giveClickSounds, so sounds put here after hudBuildPanel do not reach
// a panel that is already built.
std::array<SoundObject, kPanelClickSounds> panelClickSounds{};
// Not one of the sheets that panelFreeSheets releases: whoever sets this pointer keeps the sheet.
const SpriteSet* panelStatisticsSheet = nullptr;
// Pointers into the caller's work blocks, null where a block was missing. They are replaced as a
// whole by panelSetWorkBuffers.
PanelTexts panelTexts;

Window* panelRecord(PanelWindow* panel, int32_t index) { return panel->tree.record(index); }

WindowTreeBase& panelTree(PanelWindow* panel) { return panel->tree; }

// Tells whether a control belongs to the current panel by climbing to its root window and
// comparing it with the panel's. Gives null for a null control, when no panel is current, and for
// a control in another window tree, so callers must be ready for null.
PanelWindow* panelFromControl(Window* control) {
    if (control == nullptr || panelWindow == nullptr) return nullptr;
    return winRoot(control) == panelWindow->tree.root() ? panelWindow : nullptr;
}

PanelKeptOptions panelKeptOptions;

// Takes a block from the memory manager and builds a copy of the template in it. The result is
// neither laid out nor made current: panelWindow stays as it was, and hudBuildPanel has to run
// before the records have sheets and positions.
Result<PanelWindow*> panelAllocate() {
    const Result<void*> block = memoryServices.memAlloc(sizeof(PanelWindow));
    if (!block) return std::unexpected(block.error());
    // Placement new does not align anything itself, so a record type with a stricter alignment
    // must stop the build here.
    static_assert(alignof(PanelWindow) <= 32, "the memory manager's blocks are aligned to 32");
    auto* panel = new (*block) PanelWindow{panel_template::kTree};
    static_cast<PanelTextView*>(panel->tree.record(kPanelViewBottomText))->text = panelKeptOptions.statsText;
    return panel;
}

void panelFree(PanelWindow* panel) {
    if (panel == nullptr) return;
    // The session closes the panel before its teardown; a copy still open
    // would leave the window list pointing into the freed block.
    Window* root = panel->tree.root();
    // When closing fails the function gives up and keeps the block, since the window list still
    // points into it. The caller is not told; panelWindow then also stays as it was.
    if (winIsOpen(root) && !winClose(root)) return;
    // Cleared before the records are destroyed, so that panelFromControl does not look into the
    // freed block. Another panel that is current by then is left alone.
    if (panelWindow == panel) panelWindow = nullptr;
    // The object was made with placement new, so its destructor is called by hand and the raw
    // block goes back to the memory manager separately.
    panel->~PanelWindow();
    (void)memoryServices.memFree(panel);
}

// Shares the work blocks out: the start screen's lines from block 0, the info parameters from
// block 2, the resource caption in block 5 and the cost line in block 6. Must run before
// hudBuildPanel, which copies these pointers into records and texts. The blocks stay the caller's
// and have to outlive the panel.
void panelSetWorkBuffers(const std::array<char16_t*, kPanelWorkBlocks>& blocks) {
    // Characters per block: the size is in bytes and a character takes two. Clearing the blocks
    // makes every line an empty string until something is written.
    constexpr uint32_t kUnits = kPanelWorkBlockBytes / 2;
    for (char16_t* block : blocks) {
        if (block != nullptr) std::fill_n(block, kUnits, char16_t{0});
    }
    // Filled aside and assigned at the end, so no pointer to an earlier set of blocks survives.
    PanelTexts texts;
    constexpr uint32_t kLinesPerBlock = kUnits / kPanelLineUnits;
    for (uint32_t i = 0; i < kPanelStartLines; ++i) {
        char16_t* block = blocks[i / kLinesPerBlock];
        texts.startLines[i] = block != nullptr ? block + (i % kLinesPerBlock) * kPanelLineUnits : nullptr;
    }
    for (uint32_t i = 0; i < kPanelInfoParams; ++i) {
        // The info parameters may use blocks 2 to 4; one line more than fits there would land in
        // the resource caption's block.
        char16_t* block = blocks[2 + i / kLinesPerBlock];
        texts.infoParams[i] = block != nullptr ? block + (i % kLinesPerBlock) * kPanelLineUnits : nullptr;
    }
    texts.resourceCaption = blocks[5];
    texts.costLine = blocks[6];
    panelTexts = texts;
}

// ---- Building --------------------------------------------------------------------------

uint32_t panelSetFor(int32_t width, int32_t height) {
    // A set is chosen only when both width and height reach its size. 1280 by 720 passes the width
    // for set 2 but not the height of 768, so it gets set 1; 1024 by 768 gets set 2 exactly.
    if (width < 800 || height < 600) return 0;
    if (width < 1024 || height < 768) return 1;
    return 2;
}

// Sets each pointer to null after freeing, so a second call does nothing and the next loadSheet
// does not free the same sheet again. The records of a panel still hold the old pointers, so the
// panel has to be out of use first.
void panelFreeSheets() {
    for (SpriteSet** sheet : {&panelSheets.panel, &panelSheets.diagram, &panelSheets.window, &panelSheets.tech}) {
        if (*sheet != nullptr) displayServices.spriteFree(*sheet);
        *sheet = nullptr;
    }
}

namespace {

// Loads a sheet into its global, freeing the one it held first.
Result<> loadSheet(SpriteSet*& sheet, const char16_t* name) {
    // The old sheet goes before the new one is loaded, and the global is null in between. If
    // loading fails it stays null and the old sheet is gone, which callers must take as a panel
    // that cannot be drawn.
    if (sheet != nullptr) displayServices.spriteFree(sheet);
    sheet = nullptr;
    // The buffer is zeroed, so the copy ends with a terminator as long as the name has at most 63
    // characters; nothing checks this. The longest name used here has 22.
    char16_t path[64]{};
    std::copy_n(name, std::char_traits<char16_t>::length(name), path);
    const Result<SpriteSet*> loaded = displayServices.spriteLoad(path);
    if (!loaded) return std::unexpected(loaded.error());
    sheet = *loaded;
    return {};
}

// A name with its set digit, the one '0' in it.
std::u16string withSetDigit(std::u16string name, uint32_t set) {
    // Replaces every '0' in the whole path, so a folder or file name with a second zero would be
    // changed too. With set 2, panel0.gfx becomes panel2.gfx. The set must stay below 10 to remain
    // one digit.
    std::replace(name.begin(), name.end(), u'0', static_cast<char16_t>(u'0' + set));
    return name;
}

// Width and height of a measured image, used throughout the layout. Before measurePanelSheet has
// run they return zero or the sizes of the previous sheet.
int32_t W(uint32_t n) { return panelImageSizes[n].width; }
int32_t H(uint32_t n) { return panelImageSizes[n].height; }

// The unit portraits made at level load: large ones of image 34's size,
// small squares of a third of image 2's width.
std::array<int32_t, 3> portraitSizesOfPanel() { return {W(34), H(34), W(2)}; }

void measurePanelSheet() {
    // Cleared first, because another set's sheet may lack an image and would otherwise keep the
    // size from the set before.
    panelImageSizes.fill(ImageSize{0, 0});
    // Only the listed images are measured. A number newly used with W or H must be added here, or
    // it silently reads as zero and the windows sized by it collapse.
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 18u, 19u, 20u, 23u, 26u, 27u, 28u, 31u, 32u, 33u, 34u, 36u,
                       37u}) {
        if (const std::optional<ImageSize> size = displayServices.spriteImageSize(panelSheets.panel, n)) {
            panelImageSizes[n] = *size;
        }
    }
}

template <class Record>
Record* at(PanelWindow* p, int32_t index) {
    return panelAt<Record>(p, index);
}

// Writes the offsets alone. The anchor from the template stays in force, so the same numbers mean
// another place when the anchor is different; steps that need a new anchor set it themselves.
void place(PanelWindow* p, int32_t index, WindowEdges<int32_t> offset) { panelRecord(p, index)->offset = offset; }

// The grid cell (c, r) counted from the bottom right corner of a popup.
WindowEdges<int32_t> gridCell(uint32_t c, uint32_t r) {
    // Images 28 and 31 give the margins at the right and the bottom, and image 34 the size of a
    // cell. All values are negative because the buttons hang on the bottom right corner. With a
    // margin of 6 and cells 40 wide, column 1 runs from -86 to -46, and column 0 from -46 to -6.
    const auto col = static_cast<int32_t>(c), row = static_cast<int32_t>(r);
    return {-W(28) - (col + 1) * W(34), -H(31) - (row + 1) * H(34), -W(28) - col * W(34), -H(31) - row * H(34)};
}

// Columns count from the right to the left and rows from the bottom up, as gridCell expects.
struct Cell {
    uint32_t column, row;
};

// The production buttons: 0-23 row by row in columns 0-3 of rows 0-5, then
// 24-47 column by column from the bottom in columns 4-7.
Cell productionCell(uint32_t i) {
    // Button 23 is column 3, row 5, the last of the first block. Button 24 starts the second block
    // at column 4, row 0, button 30 opens column 5, and button 47 ends at column 7, row 5. The
    // first four columns thus keep their places when buttons beyond 24 are needed.
    return i < 24 ? Cell{i % 4, i / 4} : Cell{4 + (i - 24) / 6, (i - 24) % 6};
}
// The factory buttons: 0-27 in columns 0-3 of rows 0-6, then 28-41 in
// columns 4 and 5.
Cell factoryCell(uint32_t i) { return i < 28 ? Cell{i % 4, i / 4} : Cell{4 + (i - 28) / 7, (i - 28) % 7}; }
// Row by row in four columns, with no second block: button 5 is column 1, row 1.
Cell constructionCell(uint32_t i) { return Cell{i % 4, i / 4}; }

// Chooses the field by the record's exact class, as each record type keeps its sheet pointer in a
// field of its own. A class not listed is skipped without a word, so a new kind of window that
// draws from a sheet has to be added here.
void giveSheet(PanelWindow* p, int32_t index, const SpriteSet* sheet) {
    Window* w = panelRecord(p, index);
    const WindowClass* c = w->windowClass;
    if (c == &pictureClass) {
        static_cast<Picture*>(w)->imageSet = sheet;
    } else if (c == &unitStatusBarsClass) {
        static_cast<UnitStatusBars*>(w)->imageSet = sheet;
    } else if (c == &panelPictureClass) {
        static_cast<PanelPicture*>(w)->sheet = sheet;
    } else if (c == &shapedButtonClass) {
        static_cast<ShapedButton*>(w)->imageSet = sheet;
    } else if (c == &tiledPictureClass) {
        static_cast<TiledPicture*>(w)->imageSet = sheet;
    } else if (c == &imageButtonClass || c == &panelButtonClass || c == &groupButtonClass || c == &buildButtonClass) {
        // The four button classes share the ImageButton part, so one cast serves them all. Both
        // sheet pointers get the same sheet.
        ImageButton* b = static_cast<ImageButton*>(w);
        b->imageSet = sheet;
        b->altImageSet = sheet;
    } else if (c == &panelGaugeClass) {
        static_cast<PanelGauge*>(w)->sheet = sheet;
    }
}

// Works like giveSheet, by exact class. Records without a click sound, such as captions, sliders
// and check boxes, are passed over, which lets giveClickSounds run over a whole range of dialog
// records without picking out the buttons.
void giveSound(PanelWindow* p, int32_t index, uint32_t sound) {
    Window* w = panelRecord(p, index);
    const WindowClass* c = w->windowClass;
    const SoundObject s = panelClickSounds[sound];
    if (c == &shapedButtonClass) {
        static_cast<ShapedButton*>(w)->clickSound = s;
    } else if (c == &imageButtonClass || c == &panelButtonClass || c == &groupButtonClass || c == &buildButtonClass) {
        static_cast<ImageButton*>(w)->clickSound = s;
    } else if (c == &textButtonClass) {
        static_cast<TextButton*>(w)->clickSound = s;
    } else if (c == &textFieldClass) {
        static_cast<TextField*>(w)->clickSound = s;
    }
}

// Step 3: the panel sheet to every picture and button drawn from it.
void givePanelSheet(PanelWindow* p) {
    // Needs the sheet loaded already, as the pointer is copied. The gauges, the dialog grounds,
    // the option pictures and the statistics picture are left out because they draw from other
    // sheets.
    const SpriteSet* sheet = panelSheets.panel;
    for (int32_t i = 0; i < 6; ++i) giveSheet(p, kPanelSideFrameFirst + i, sheet);
    for (int32_t i : {kPanelGameMenuButton, kPanelHelpButton, kPanelSidePicture, kPanelVideoPicture,
                      kPanelOneUnitBars, kPanelInfoOptionsButton, kPanelItemPicture, kPanelResourcePicture,
                      kPanelResourceButtonA, kPanelResourceFrameA, kPanelResourceButtonB, kPanelResourceFrameB,
                      kPanelLayerToggle, kPanelPopupPicture, kPanelDiplomacyPopup, kPanelDiplomacyFrame,
                      kPanelProductionPopup, kPanelProductionFrame, kPanelFactoryPopup, kPanelFactoryFrame,
                      kPanelConstructionPopup, kPanelConstructionFrame}) {
        giveSheet(p, i, sheet);
    }
    for (uint32_t i = 0; i < kSeveralUnitBars; ++i) giveSheet(p, kPanelSeveralBarsFirst + int32_t(i), sheet);
    for (uint32_t i = 0; i < kGroupButtons; ++i) giveSheet(p, kPanelGroupButtonFirst + int32_t(i), sheet);
    for (uint32_t r = 0; r < kDiplomacyRows; ++r) {
        // Record 5 of a row is its button; the row window and its captions draw nothing from the
        // sheet.
        giveSheet(p, kPanelDiplomacyRowFirst + int32_t(r * kDiplomacyRowRecords + 5), sheet);
    }
    for (uint32_t i = 0; i < kProductionButtons; ++i) giveSheet(p, kPanelProductionButtonFirst + int32_t(i), sheet);
    for (uint32_t i = 0; i < kFactoryButtons; ++i) giveSheet(p, kPanelFactoryButtonFirst + int32_t(i), sheet);
    for (uint32_t i = 0; i < kConstructionButtons; ++i) {
        giveSheet(p, kPanelConstructionButtonFirst + int32_t(i), sheet);
    }
}

// Step 4: the side bar, x from the right screen edge, y from the top.
void layOutSideBar(PanelWindow* p) {
    // The bar is made of image 0 as its left strip, the column of image 2, and image 1 as the
    // right strip. With widths of 20, 140 and 10 the bar is 170 wide, and its middle column runs
    // from -150 to -10.
    const int32_t bar = W(1) + W(2) + W(0);
    const int32_t left = -W(1) - W(2), right = -W(1);
    place(p, kPanelSideFrameFirst + 1, {-W(1), 0, 0, 0});
    place(p, kPanelSideFrameFirst + 0, {-bar, 0, left, 0});
    // y is the running top of the column: each block is placed and then its height added. Moving
    // one of these pairs, or dropping an addition, shifts everything below it.
    int32_t y = 0;
    place(p, kPanelSideFrameFirst + 2, {left, y, right, y + H(2)});
    y += H(2);
    place(p, kPanelRadar, {left, y, right, y + H(36)});
    y += H(36);
    place(p, kPanelSideFrameFirst + 3, {left, y, right, y + H(3)});
    // The buttons' container spans the whole bar and not just the middle column, so positions
    // inside it count from the left edge of the left strip. The group buttons' container below
    // does the same.
    place(p, kPanelSideButtonPages, {-bar, y, 0, y + H(3)});
    y += H(3);
    // The eight-page containers run to their own bottom, not the screen's.
    Window* info = panelRecord(p, kPanelInfoPages);
    info->anchor = kAnchorTopRight;
    place(p, kPanelInfoPages, {left, y, right, y + H(37)});
    y += H(37);
    place(p, kPanelSideFrameFirst + 4, {left, y, right, y + H(4)});
    place(p, kPanelGroupPages, {-bar, y, 0, y + H(4)});
    y += H(4);
    Window* unitInfo = panelRecord(p, kPanelUnitInfoPages);
    unitInfo->anchor = kAnchorTopRight;
    // Takes whatever height is left between the running y and image 5, which is set against the
    // bottom of image 0. If the images above grow, this page shrinks.
    place(p, kPanelUnitInfoPages, {left, y, right, H(0) - H(5)});
    place(p, kPanelSideFrameFirst + 5, {left, H(0) - H(5), right, H(0)});

    // Fixed pixel columns and two rows, the same in every panel set. Button 6 goes to the third
    // column, x 66, in the second row at y 40.
    static constexpr int32_t kGroupColumns[] = {5, 36, 66, 97};
    for (uint32_t i = 0; i < kGroupButtons; ++i) {
        place(p, kPanelGroupButtonFirst + int32_t(i), {kGroupColumns[i % 4], i < 4 ? 17 : 40, 0, 0});
    }
    place(p, kPanelSideBarPages, {-bar, 0, 0, 0});
    // Ends exactly where the side bar's container begins, so the two share the screen without gap
    // or overlap.
    place(p, kPanelGameArea, {0, 0, -bar, 0});
}

// Step 5: the popup grids and the diplomacy rows.
void layOutPopups(PanelWindow* p) {
    for (uint32_t i = 0; i < kProductionButtons; ++i) {
        const Cell cell = productionCell(i);
        place(p, kPanelProductionButtonFirst + int32_t(i), gridCell(cell.column, cell.row));
    }
    for (uint32_t i = 0; i < kFactoryButtons; ++i) {
        // The first 28 buttons fill four columns of seven rows, and the rest continue column by
        // column. Button 41 gets column 4 + 13 / 7 = 5 and row 13 % 7 = 6, the top left corner of
        // the grid.
        const Cell cell = factoryCell(i);
        place(p, kPanelFactoryButtonFirst + int32_t(i), gridCell(cell.column, cell.row));
    }
    for (uint32_t i = 0; i < kConstructionButtons; ++i) {
        const Cell cell = constructionCell(i);
        place(p, kPanelConstructionButtonFirst + int32_t(i), gridCell(cell.column, cell.row));
    }
    for (uint32_t r = 0; r < kDiplomacyRows; ++r) {
        const int32_t row = kPanelDiplomacyRowFirst + int32_t(r * kDiplomacyRowRecords);
        // Rows stack upwards: row 0 sits H(23) above the popup's bottom, and each further row is
        // one image 32 higher. The margins left and right come from images 19 and 20.
        const int32_t bottom = -H(23) - int32_t(r) * H(32);
        place(p, row, {W(19), bottom - H(32), -W(20), bottom});
        // The four captions share one rectangle, the row without the W(33) pixels at its right
        // that the button takes.
        for (int32_t c = 1; c <= 4; ++c) place(p, row + c, {0, 0, -W(33), 0});
        Window* button = panelRecord(p, row + 5);
        // gridButton hung the button on the bottom right corner. Here its top goes to the row's
        // top, so with zero vertical offsets it is as high as the row.
        button->anchor = {kAnchorEnd, kAnchorStart, kAnchorEnd, kAnchorEnd};
        place(p, row + 5, {-W(33), 0, 0, 0});
    }
    // The resource display and the popups in the game area's top and bottom right corners.
    place(p, kPanelResourcePicture, {-W(6), 0, 0, H(6)});
    place(p, kPanelPopupPicture, {-W(7), -H(7), 0, 0});
    // The building page's type picture and text area make room for a portrait.
    panelRecord(p, kPanelBuildingTypePicture)->offset.x1 = kBuildingTypeLeft + W(34);
    // widenBuildingPage later reads this left edge to work out the wrap width, so this has to
    // happen before it.
    panelRecord(p, kPanelBuildingTextArea)->offset.x0 = kBuildingTextLeft + W(34);
}

// Step 6: the unit information pages.
void layOutUnitInfo(PanelWindow* p) {
    // A portrait the size of image 34, two pixels in from the page's corner. The single unit and
    // the hovered item use the same place, so the picture does not jump when the page changes.
    const WindowEdges<int32_t> portrait{2, 2, W(34) + 2, H(34) + 2};
    place(p, kPanelOneUnitBars, portrait);
    place(p, kPanelItemPicture, portrait);
    for (int32_t i : {kPanelOneUnitText, kPanelItemText}) {
        Window* w = panelRecord(p, i);
        w->anchor = kAnchorFill;
        w->offset = {2, H(34) + 4, -2, 0};
        // The column is W(2) wide and the text keeps two pixels free at each side, so the wrap
        // width is four less. It must follow the offsets just set.
        static_cast<TextBox*>(w)->wrapWidth = W(2) - 4;
    }
    // Three squares to a row; the division drops a remainder of one or two pixels at the right.
    // With a column of 140 the side is 46, and bar 7 goes to x 46, y 92.
    const int32_t side = W(2) / 3;
    for (uint32_t i = 0; i < kSeveralUnitBars; ++i) {
        const auto x = int32_t(i % 3) * side, y = int32_t(i / 3) * side;
        place(p, kPanelSeveralBarsFirst + int32_t(i), {x, y, x + side, y + side});
    }
}

// Step 7: the ten parameter buffers into every info text.
void bindInfoTexts() {
    // Every info text is bound to the same buffers, so a parameter is written once and shows in
    // whichever text is on view. Ids without a text are skipped, and so are parameters whose
    // buffer is missing. The string table must be loaded by this point.
    for (TextId id = kPanelInfoTextFirst; id <= kPanelInfoTextLast; ++id) {
        const Result<char16_t*> text = textById(id);
        if (!text) continue;
        for (uint32_t n = 0; n < kPanelInfoParams; ++n) {
            if (panelTexts.infoParams[n] != nullptr) textBindParam(*text, panelTexts.infoParams[n], n);
        }
    }
}

// Step 9: the building page widened to the option slots.
void widenBuildingPage(PanelWindow* p) {
    // All option pictures are taken to be as large as the first. If that image is missing the size
    // counts as zero, and the page keeps its narrow template size.
    const std::optional<ImageSize> tech = displayServices.spriteImageSize(panelSheets.tech, 0);
    const int32_t w = tech ? tech->width : 0, h = tech ? tech->height : 0;
    // Each slot grows upwards from 44 pixels above the bottom to hold its picture.
    for (uint32_t i = 0; i < kOptionSlots; ++i) {
        panelRecord(p, kPanelOptionSlotFirst + int32_t(2 * i))->offset.y0 = kOptionSlotBottom - h;
    }
    Window* area = panelRecord(p, kPanelBuildingTextArea);
    area->offset.y1 = kBuildingTextBottom - h;
    Window* page = panelRecord(p, kPanelBuildingDialog);
    // The page grows equally to both sides by half of seven pictures. With pictures of 64 by 64 it
    // becomes -256 to 256 wide and -164 to 164 high; a slot is then 512 / 7, about 73 pixels, and
    // holds its picture with some room.
    page->offset = {kBuildingPage.x0 - 7 * w / 2, kBuildingPage.y0 - h / 2, kBuildingPage.x1 + 7 * w / 2,
                    kBuildingPage.y1 + h / 2};
    // The page's width less the text area's margins. With the page 512 wide, a portrait of 40 and
    // so a left edge of 76, it is 512 - 76 - 12 = 424, and the text wraps at 400. This uses the
    // left edge that layOutPopups moved.
    const int32_t areaWidth = (page->offset.x1 - page->offset.x0) - area->offset.x0 + area->offset.x1;
    static_cast<TextBox*>(panelRecord(p, kPanelBuildingText))->wrapWidth = areaWidth - 24;
}

// Step 10: the click sounds.
void giveClickSounds(PanelWindow* p) {
    // The numbers passed to giveSound are indices into panelClickSounds: 0 for the popups, 1 for
    // the side bar's two buttons, 2 for the small picture buttons, 3 for text buttons, 4 for the
    // option slots and 6 for the chat fields.
    for (int32_t i : {kPanelResourceButtonA, kPanelResourceButtonB, kPanelDiplomacyPopup, kPanelProductionPopup,
                      kPanelFactoryPopup, kPanelConstructionPopup}) {
        giveSound(p, i, 0);
    }
    giveSound(p, kPanelGameMenuButton, 1);
    giveSound(p, kPanelHelpButton, 1);
    giveSound(p, kPanelInfoOptionsButton, 2);
    for (uint32_t i = 0; i < kGroupButtons; ++i) giveSound(p, kPanelGroupButtonFirst + int32_t(i), 2);
    for (uint32_t r = 0; r < kDiplomacyRows; ++r) {
        giveSound(p, kPanelDiplomacyRowFirst + int32_t(r * kDiplomacyRowRecords + 5), 2);
    }
    for (uint32_t i = 0; i < kProductionButtons; ++i) giveSound(p, kPanelProductionButtonFirst + int32_t(i), 2);
    for (uint32_t i = 0; i < kFactoryButtons; ++i) giveSound(p, kPanelFactoryButtonFirst + int32_t(i), 2);
    for (uint32_t i = 0; i < kConstructionButtons; ++i) {
        giveSound(p, kPanelConstructionButtonFirst + int32_t(i), 2);
    }
    for (int32_t i = kPanelStatsButtonFirst; i < kPanelStatsButtonFirst + 7; ++i) giveSound(p, i, 3);
    giveSound(p, kPanelBuildingClose, 3);
    giveSound(p, kPanelBuildingResearch, 3);
    for (uint32_t i = 0; i < kOptionSlots; ++i) giveSound(p, kPanelOptionSlotFirst + int32_t(2 * i), 4);
    giveSound(p, kPanelChatLine, 6);
    giveSound(p, kPanelChatField, 6);
    // Runs over every record from the game menu to the end of the sound page. A button added to
    // these pages gets its sound without a change here; the save name's field is in the range too
    // and gets the same one.
    for (int32_t i = kPanelMenuDialog; i <= kPanelSoundBack; ++i) giveSound(p, i, 3);
    for (int32_t i : std::initializer_list<int32_t>{kPanelChatClose, kPanelChatSendClose, kPanelChatSend, kPanelLeaveBack, kPanelLeaveQuit,
                      kPanelLeaveGiveUp, kPanelLeaveEndMission, kPanelHelpClose, kPanelHelpTabFirst,
                      kPanelHelpTabFirst + 1, kPanelHelpTabFirst + 2}) {
        giveSound(p, i, 3);
    }
}

}  // namespace

// Fills a fresh copy of the template for the present screen size. The order matters: sheets before
// the records that point to them, measuring before any layout, and layOutPopups before
// widenBuildingPage. A sheet that fails to load ends the work with its error; the sheets loaded
// until then stay in panelSheets and the panel is only partly built, so the caller must not open
// it.
Result<> hudBuildPanel(PanelWindow* p) {
    // Step 1: the set and the resource display's gauges.
    const uint32_t set = panelSetFor(displayState.width, displayState.height);
    static constexpr WindowEdges<int32_t> kGauges[2][3] = {
        {{36, 6, 94, 13}, {36, 17, 94, 24}, {36, 28, 94, 35}},
        {{44, 9, 110, 16}, {44, 23, 110, 30}, {44, 37, 110, 44}},
    };
    static constexpr WindowEdges<int32_t> kCaptions[2] = {{4, 5, 31, 13}, {4, 7, 39, 15}};
    // Sets 1 and 2 share the second row of both tables; only the smallest set has positions of its
    // own.
    const uint32_t row = set == 0 ? 0 : 1;
    for (int32_t i = 0; i < 3; ++i) place(p, kPanelGaugeFirst + i, kGauges[row][i]);
    place(p, kPanelResourceCaption, kCaptions[row]);

    // Step 2.
    if (Result<> r = loadSheet(panelSheets.panel, withSetDigit(u"gfx\\panel\\panel0.gfx", set).c_str()); !r) return r;
    // Everything placed below is computed from these sizes, so no layout step may move above this
    // line.
    measurePanelSheet();
    // Hands over the function and not the sizes, so a caller reads the sizes that are current when
    // it asks.
    unitLookRoutines.portraitSizes.set(portraitSizesOfPanel);

    givePanelSheet(p);
    layOutSideBar(p);
    layOutPopups(p);
    layOutUnitInfo(p);
    bindInfoTexts();

    // The texts kept with the panel.
    PanelHotspot* start = at<PanelHotspot>(p, kPanelStartText);
    // Copies the pointers, not the characters: text written into the buffers later appears on the
    // start screen without another call.
    std::copy(panelTexts.startLines.begin(), panelTexts.startLines.end(), start->lines.begin());
    // This caption was made with kTextIsPointer, so it shows the buffer itself and not a text from
    // the string table.
    at<Caption>(p, kPanelResourceCaption)->textMarkup = panelTexts.resourceCaption;

    // Step 8.
    if (Result<> r = loadSheet(panelSheets.diagram, withSetDigit(u"gfx\\panel\\diagram0.gfx", set).c_str()); !r) {
        return r;
    }
    for (int32_t i = 0; i < 3; ++i) giveSheet(p, kPanelGaugeFirst + i, panelSheets.diagram);
    // This sheet and the next have no set digit: the dialogs and the option pictures are the same
    // at every screen size.
    if (Result<> r = loadSheet(panelSheets.window, u"gfx\\panel\\window.gfx"); !r) return r;
    for (int32_t i = kPanelChatDialog; i <= kPanelHelpDialog; ++i) {
        // The range holds other pictures too, the option slots' at depth 8 and the building's type
        // picture at depth 7. The test for depth 6 picks out just the dialog grounds.
        if (panelRecord(p, i)->windowClass == &pictureClass && panelRecord(p, i)->depth == 6) {
            giveSheet(p, i, panelSheets.window);
        }
    }
    if (Result<> r = loadSheet(panelSheets.tech, u"gfx\\panel\\tech.gfx"); !r) return r;
    for (uint32_t i = 0; i < kOptionSlots; ++i) {
        giveSheet(p, kPanelOptionSlotFirst + int32_t(2 * i + 1), panelSheets.tech);
    }

    // Takes the pointer as it is now, null included. If the statistics sheet changes later, the
    // record has to be given the new one.
    giveSheet(p, kPanelStatsPicture, panelStatisticsSheet);

    widenBuildingPage(p);
    giveClickSounds(p);
    return {};
}

// ---- Events ----------------------------------------------------------------------------

void panelIgnoreEvent(GuiEventValue) {}

// Every entry starts with a routine that does nothing, so an event without an answer is ignored
// and no entry is empty. The three message routines are set here; other entries can be filled in
// later.
std::array<EventRoutine, kPanelEventCount> panelEvents = [] {
    std::array<EventRoutine, kPanelEventCount> table{};
    table.fill(panelIgnoreEvent);
    // The index is the low byte of the event code: 0x100d and 0x100e come from the video picture's
    // two presses, 0x100f from the message line.
    table[0x0d] = panelJumpToMessage;
    table[0x0e] = panelJumpBack;
    table[0x0f] = panelRefreshMessages;
    return table;
}();

// The same for the codes from 0x1200 on, which the menu and its option pages post. Until entries
// are set, these controls have no effect.
std::array<EventRoutine, kPanelMenuEventCount> panelMenuEvents = [] {
    std::array<EventRoutine, kPanelMenuEventCount> table{};
    table.fill(panelIgnoreEvent);
    return table;
}();

// True only when both tables were registered. If the first is refused the second is not tried, and
// if the second is refused the first stays registered.
bool panelRegisterEvents() {
    return winRegisterEvents(EventTable(panelEvents), kPanelEventClass) &&
           winRegisterEvents(EventTable(panelMenuEvents), kPanelMenuEventClass);
}
