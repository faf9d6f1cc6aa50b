/*
 * Builds the menu window as one constant tree of records, put together at compile time by small
 * helpers, and looks after its live copy. menuAllocateWindow copies the tree into a memory block
 * and puts the kept options back, menuPrepareWindow gives the records their pictures and click
 * sounds, menuOpenWindow opens the tree with its tick and key callbacks, and menuFreeWindow closes
 * and releases it. Code finds a record by its position in the tree, so the index constants and the
 * template have to change together. The credits and the statistics texts work on the live window,
 * and menuKeepOptions saves the player's entries before it goes.
 */
#include "menus/menu_window.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "display/display_services.h"
#include "display/display_state.h"
#include "engine3d/camera.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/gui_state.h"
#include "gui/page_container.h"
#include "gui/panel.h"
#include "gui/picture.h"
#include "gui/scroll_view.h"
#include "gui/slider.h"
#include "gui/text_field.h"
#include "gui/text_list.h"
#include "gui/window_manager.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "menus/game_shell.h"
#include "menus/menu_catalogue.h"
#include "menus/menu_state.h"
#include "menus/room_interaction.h"
#include "platform/errors.h"
#include "platform/mouse.h"
#include "platform/number_format.h"
#include "platform/string_table.h"
#include "session/panel_gauges.h"
#include "session/panel_controls.h"
#include "session/panel_pictures.h"
#include "session/panel_window.h"

// Outlives the window: menuKeepOptions fills it from the live address field and menuAllocateWindow
// copies it into the next window, whose records otherwise start from the template.
MenuKeptOptions menuKeptOptions;

namespace {

// ---- Writing the template ------------------------------------------------------------

constexpr WindowEdges<uint32_t> kAnchorTopMiddle{kAnchorMiddle, kAnchorStart, kAnchorMiddle, kAnchorStart};
// Top and bottom both hang on the lower edge, so vertical offsets are negative: -36 to -12 is a
// strip 24 pixels high that ends 12 above the edge.
constexpr WindowEdges<uint32_t> kAnchorBottomMiddle{kAnchorMiddle, kAnchorEnd, kAnchorMiddle, kAnchorEnd};

using namespace win_template;

// The place of an index in the list is the page number that pageSelect takes, so the main
// container's list has to keep the order of MenuPage. An entry of -1 stands for a page without a
// record, as page 0 does for the room alone.
constexpr PageContainer pages(int32_t depth, std::initializer_list<int32_t> pageIndices,
                              WindowEdges<uint32_t> anchor = kAnchorFill, WindowEdges<int32_t> offset = {}) {
    PageContainer c = rec<PageContainer>(depth, &pageContainerClass, anchor, offset);
    // Counts the listed pages, -1 entries included: the main container gets 13, which equals
    // kMenuPageCount.
    c.state = static_cast<uint32_t>(pageIndices.size());
    // Filled before the copy, so that the slots behind the listed pages read -1 and not 0, which
    // would be the index of the root record.
    std::fill(c.pageIndex.begin(), c.pageIndex.end(), -1);
    std::copy(pageIndices.begin(), pageIndices.end(), c.pageIndex.begin());
    return c;
}

// The pages over the room sit in a panel in the middle of the screen, on a
// backing of their own: a screen wider than the page shows the room beside
// it, and the page's texts stay on their ground.
constexpr WindowEdges<int32_t> kPagePanel{-300, -200, 300, 200};
// The panel is 600 by 400 around the screen's centre. On a 640 by 480 screen that leaves 20 pixels
// at the sides and 40 above and below, which is where the 24-pixel bars fit.
constexpr FramedPanel page(int32_t depth) {
    FramedPanel p = rec<FramedPanel>(depth, &framedPanelClass, kAnchorCentre, kPagePanel);
    p.state = kPanelBackground | kPanelFrame;
    return p;
}

constexpr Caption caption(int32_t depth, TextId text, WindowEdges<uint32_t> anchor, WindowEdges<int32_t> offset) {
    Caption c = rec<Caption>(depth, &captionClass, anchor, offset);
    c.text = text;
    return c;
}

constexpr Caption heading(int32_t depth, TextId text) {
    return caption(depth, text, kAnchorTopMiddle, {-200, 8, 200, 28});
}

// Sets state and flags outright. A record that needs more, such as the default focus, has to OR
// its bits in afterwards, or it loses the click state or the tab stop set here.
constexpr TextButton textButton(int32_t depth, GuiEventCode code, TextId text, WindowEdges<uint32_t> anchor,
                                WindowEdges<int32_t> offset) {
    TextButton b = rec<TextButton>(depth, &textButtonClass, anchor, offset);
    b.eventCode = code;
    b.text = text;
    b.state = kTextButtonClick;
    b.flags = kWinTabStop;
    return b;
}

// A page's button in the row along its bottom: slot 0 at the left.
constexpr TextButton bottomButton(int32_t depth, GuiEventCode code, TextId text, int32_t slot) {
    // Slots are 190 apart and 170 wide: slot 0 covers -280 to -110, slot 1 -90 to 80, slot 2 100
    // to 270. A slot 3 would begin at 290 and run out of the panel, which ends at 300.
    const int32_t left = -280 + slot * 190;
    return textButton(depth, code, text, kAnchorBottomMiddle, {left, -36, left + 170, -12});
}

constexpr CheckBox checkBox(int32_t depth, GuiEventCode code, TextId text, WindowEdges<uint32_t> anchor,
                            WindowEdges<int32_t> offset) {
    CheckBox b = rec<CheckBox>(depth, &checkBoxClass, anchor, offset);
    b.eventCode = code;
    b.text = text;
    b.state = kTextButtonClick;
    b.flags = kWinTabStop;
    return b;
}

// The wrap width is the panel's 600 pixels less 20 at either side. A box with other side offsets
// has to set its own wrapWidth, as the briefing's does.
constexpr TextBox textBox(int32_t depth, WindowEdges<int32_t> offset) {
    TextBox t = rec<TextBox>(depth, &textBoxClass, kAnchorFill, offset);
    t.wrapWidth = 560;
    return t;
}

constexpr Slider slider(int32_t depth, GuiEventCode code, int32_t minimum, int32_t maximum, int32_t step,
                        WindowEdges<int32_t> offset) {
    Slider s = rec<Slider>(depth, &sliderClass, kAnchorTopMiddle, offset);
    s.minimum = minimum;
    s.maximum = maximum;
    // Starting at the minimum keeps the value within the range until the live window is given the
    // real setting.
    s.value = minimum;
    s.step = step;
    s.sliderCode = code;
    s.flags = kWinTabStop;
    return s;
}

// A box of the option pages in a column (left edge) and row (18 pixels).
constexpr CheckBox optionBox(GuiEventCode code, TextId text, int32_t left, int32_t row, int32_t width = 180) {
    // Rows are 22 pixels apart and the boxes 18 high, so row 4 covers 128 to 146 and leaves 4
    // pixels to row 5. The label over a group that starts there sits one row higher, at 106.
    const int32_t top = 40 + row * 22;
    return checkBox(5, code, text, kAnchorTopMiddle, {left, top, left + width, top + 18});
}

// An on/off box of the option pages: a press turns it on and the next off
// again (the other boxes there are radio groups, which only switch on).
constexpr CheckBox onOffBox(GuiEventCode code, TextId text, int32_t left, int32_t row, int32_t width = 180) {
    CheckBox b = optionBox(code, text, left, row, width);
    b.state |= kCheckLook;
    return b;
}

// The same as a PanelCheckBox: its caption's text may take two numbers.
constexpr PanelCheckBox panelBoxAt(GuiEventCode code, TextId text, int32_t left, int32_t top, int32_t width) {
    const CheckBox b = checkBox(5, code, text, kAnchorTopMiddle, {left, top, left + width, top + 18});
    PanelCheckBox p{};
    // Copies the CheckBox part whole, windowClass included. The class therefore has to be replaced
    // after this copy; set before it, the record would end up as a plain check box and its two
    // numbers would go unused.
    static_cast<CheckBox&>(p) = b;
    p.windowClass = &panelCheckBoxClass;
    return p;
}

constexpr PanelCheckBox panelBox(GuiEventCode code, TextId text, int32_t left, int32_t row, int32_t width = 180) {
    return panelBoxAt(code, text, left, 40 + row * 22, width);
}

// A detail box of the display page: text 0x2133 shows its two values.
constexpr PanelCheckBox detailBox(int32_t row, uint32_t a, uint32_t b) {
    // The detail boxes share the code 0x2015, so the code alone does not tell which one was
    // pressed; the pair in first and second differs from box to box.
    PanelCheckBox p = panelBox(0x2015, 0x2133, -280, row);
    p.first = a;
    p.second = b;
    return p;
}

// The label over a group of an option page's controls, at the given top.
constexpr Caption label(TextId text, int32_t left, int32_t top, int32_t width = 260) {
    return caption(5, text, kAnchorTopMiddle, {left, top, left + width, top + 18});
}

// A slider of the option pages with its label above and its end captions at
// its left and right, between left and left + 260.
constexpr int32_t kSliderEnd = 44;
// With left at 20 the slider covers 64 to 236, the low caption 20 to 60 and the high caption 240
// to 280, which leaves a gap of 4 pixels on both sides. optionSlider and sliderEnd have to be
// given the same left and top to line up.
constexpr Slider optionSlider(GuiEventCode code, int32_t minimum, int32_t maximum, int32_t step, int32_t left,
                              int32_t top) {
    return slider(5, code, minimum, maximum, step, {left + kSliderEnd, top, left + 260 - kSliderEnd, top + 16});
}
// Begins one pixel above the slider and ends one below it, 18 against 16 pixels. The high caption
// is aligned right, so its text ends where the label's 260 pixels end.
constexpr Caption sliderEnd(TextId text, int32_t left, int32_t top, bool high) {
    Caption c = caption(5, text, kAnchorTopMiddle,
                        high ? WindowEdges<int32_t>{left + 264 - kSliderEnd, top - 1, left + 260, top + 17}
                             : WindowEdges<int32_t>{left, top - 1, left + kSliderEnd - 4, top + 17});
    if (high) c.state = kCaptionRight;
    return c;
}

// The video page: the drivers across the page (their texts are long), below
// them the resolutions in three columns of four and the colour depths.
constexpr int32_t kVideoRow = 20;
constexpr int32_t kVideoDriverTop = 52;
// Five driver rows of 20 pixels follow the top at 52, and 22 more leave room for the label, which
// is set 20 above the modes: 52 + 100 + 22 = 174.
constexpr int32_t kVideoModeTop = kVideoDriverTop + 5 * kVideoRow + 22;
constexpr int32_t kVideoColumn = 140;
constexpr PanelCheckBox driverBox(GuiEventCode code, int32_t n) {
    return panelBoxAt(code, 0x212a, -280, kVideoDriverTop + n * kVideoRow, 560);
}
// Fills downwards first: n / 4 is the column and n % 4 the row. Box 9 falls in column 2, row 1,
// which is left 0 and top 194. The template uses ten of the twelve places.
constexpr PanelCheckBox resolutionBox(GuiEventCode code, int32_t n) {
    return panelBoxAt(code, 0x212b, -280 + (n / 4) * kVideoColumn, kVideoModeTop + (n % 4) * kVideoRow,
                      kVideoColumn - 4);
}
// The depths take the fourth column, left 140 to 280, beside the three of the resolutions. With
// four rows they end level with the longest resolution column.
constexpr PanelCheckBox depthBox(GuiEventCode code, int32_t n) {
    return panelBoxAt(code, 0x212c, -280 + 3 * kVideoColumn, kVideoModeTop + n * kVideoRow, kVideoColumn);
}

// A name field of the network pages: framed, posting every change.
constexpr TextField nameField(GuiEventCode code, WindowEdges<int32_t> offset) {
    // Differs from the address field in lacking kFieldPostOnEnter: here the code is posted while
    // the player types, not when Enter is pressed.
    TextField f = rec<TextField>(5, &textFieldClass, kAnchorTopMiddle, offset);
    f.capacity = kMenuNameFieldUnits;
    f.eventCode = code;
    f.state = kFieldFramed;
    f.flags = kWinTabStop;
    return f;
}

constexpr FillPicture bar(int32_t depth, bool top) {
    FillPicture f = rec<FillPicture>(depth, &fillPictureClass, top ? kAnchorAcrossTop : kAnchorAcrossBottom,
                                     top ? WindowEdges<int32_t>{0, 0, 0, 24} : WindowEdges<int32_t>{0, -24, 0, 0});
    f.colour = 0xff000000u;
    return f;
}

// The sound page's sliders, each under its label.
constexpr int32_t kSoundSliderTop = 62;
constexpr int32_t kSoundSliderStep = 44;
// A macro, because the template is one list of constructor arguments and a function could not
// supply four of them. The captions follow the four sliders at tops 62, 106, 150 and 194, so a
// further slider needs a further line here.
#define SOUND_SLIDER_ENDS(high, text)                                                                       \
    sliderEnd(text, 20, kSoundSliderTop, high), sliderEnd(text, 20, kSoundSliderTop + kSoundSliderStep, high), \
        sliderEnd(text, 20, kSoundSliderTop + 2 * kSoundSliderStep, high),                                   \
        sliderEnd(text, 20, kSoundSliderTop + 3 * kSoundSliderStep, high)

// The rows of the party set-up: 7 rows of 24 pixels.
constexpr int32_t kRowTop = 44;
// This is the pitch from row to row; a cell is 4 pixels lower, that is 22 high. Row 6 covers 200
// to 222 and so ends above the page's text box, which starts at 232.
constexpr int32_t kRowHeight = 26;
// Offsets count from the plain window around the rows, which is inset by 20 pixels in the page, so
// the usable width is 0 to 560.
constexpr WindowEdges<int32_t> rowCell(uint32_t row, int32_t left, int32_t right) {
    const int32_t top = kRowTop + static_cast<int32_t>(row) * kRowHeight;
    return {left, top, right, top + kRowHeight - 4};
}

// One row is five records in a fixed order. partyRowRecord finds a widget by row and place, so
// adding or moving one here also means changing kPartyRowWidgets and the row constants. The codes
// 0x2045, 0x2044 and 0x2046 are the same in every row; only the record tells which row was
// pressed.
#define MENU_PARTY_ROW(r)                                                                                   \
    caption(6, 0x2191 + (r), {}, rowCell(r, 0, 80)),                                                       \
        textButton(6, 0x2045, 0x219a, {}, rowCell(r, 84, 184)),                                            \
        textButton(6, 0x2044, 0x2174 + (r), {}, rowCell(r, 188, 308)),                                     \
        checkBox(6, 0x2046, 0x2186, {}, rowCell(r, 312, 392)), caption(6, kTextIdEmpty, {}, rowCell(r, 396, 560))

// A page of the choice page's lists: the column caption (its tooltip names
// the list), the list in its scroll view, the description below. The
// catalogue gives the list its columns.
constexpr Caption choiceCaption(uint32_t n) {
    Caption c = caption(7, 0x215a + n, kAnchorAcrossTop, {0, 0, 0, 16});
    c.flags |= kWinTooltip;
    // The tooltips do not follow the order of the lists: list 0 takes 0x21dd, list 1 0x21db and
    // list 2 0x21dc. That is why they come from a table, while the caption text is simply 0x215a +
    // n.
    c.tooltipText = std::array<TextId, 3>{0x21dd, 0x21db, 0x21dc}[n];
    return c;
}

constexpr ColumnList choiceList(uint32_t n) {
    ColumnList l = rec<ColumnList>(8, &columnListClass, {}, {0, 0, 540, 0});
    // The lists post 0x2039, 0x203a and 0x203b, so here the code does tell which list was used.
    l.listCode = 0x2039 + n;
    l.rowHeight = 16;
    l.flags = kWinTabStop;
    return l;
}

// Five records for a list page; choiceListRecord counts on this number and order. The container is
// 400 - 60 - 44 = 296 pixels high, so the scroll view, which stops 116 above its bottom, ends at
// 180, and the description begins 4 pixels below at 184. The list is one level deeper than the
// scroll view because it is the scroll view's child.
#define CHOICE_LIST_PAGE(n)                                                                                 \
    plain(6), choiceCaption(n),                                                                            \
        [] {                                                                                               \
            ScrollView s = rec<ScrollView>(7, &scrollViewClass, kAnchorFill, {0, 18, 0, -116});            \
            s.state = kScrollAllowRight;                                                                   \
            return s;                                                                                      \
        }(),                                                                                               \
        choiceList(n), textBox(7, {0, 184, 0, 0})

// A framed list on a page: the scroll view, then its list.
constexpr ScrollView listView(WindowEdges<int32_t> offset) {
    ScrollView s = rec<ScrollView>(5, &scrollViewClass, kAnchorTopMiddle, offset);
    s.state = kScrollAllowRight;
    return s;
}

// A list of the network pages: the lobby gives it its rows and columns.
constexpr ColumnList listOf(GuiEventCode code, int32_t width) {
    // kNoEvent as the code makes a list that is only looked at, as in the client's lobby.
    ColumnList l = rec<ColumnList>(6, &columnListClass, {}, {0, 0, width, 0});
    l.listCode = code;
    l.rowHeight = 16;
    l.flags = kWinTabStop;
    return l;
}

}  // namespace

namespace menu_template {

// The first number of a record is its depth: a record's children follow it directly, one level
// deeper. Its position in this list is the index by which the rest of the code finds it, so a
// record put in, taken out or moved shifts those behind it, and the index constants have to shift
// with them. A control without its own index constant still counts.
constexpr WindowTree kTree{
    rec<FramedPanel>(0, &framedPanelClass, kAnchorFill),
    pages(1, {kMenuRoomPage, kMenuCreditsPage}),
    // The room page: its background sheet shows only while the room is not painted.
    rec<FramedPanel>(2, &framedPanelClass, kAnchorFill),
    [] {
        // A lambda called on the spot lets a record set fields that its helper does not cover
        // while the whole tree stays a constant expression.
        ViewRecord v = rec<ViewRecord>(3, &viewClass, kAnchorFill);
        v.state = kViewNoCull | kViewFreeCamera | kViewSteeringOff;
        return v;
    }(),
    pages(3,
          {-1, kMenuProvidersPage, kMenuHostPage, kMenuLobbyPage, kMenuSessionsPage, kMenuOptionsPage,
           kMenuVideoPage, kMenuDisplayPage, kMenuSoundPage, kMenuQuitPage, kMenuChoicePage, kMenuPartyPage,
           kMenuBriefingPage}),
    // 1 the network page: the providers on the left, the sessions found on the right.
    page(4),
    heading(5, 0x2102),
    bottomButton(5, 0x2000, 0x2155, 0),
    nameField(0x2032, {-280, 40, -20, 60}),
    [] {
        TextField f = rec<TextField>(5, &textFieldClass, kAnchorTopMiddle, {20, 40, 280, 60});
        // The same length as the kept address, so menuAllocateWindow and menuKeepOptions can carry
        // the field over without cutting it.
        f.capacity = kMenuAddressUnits;
        f.eventCode = 0x200d;
        f.state = kFieldFramed | kFieldPostOnEnter;
        f.flags = kWinTabStop;
        return f;
    }(),
    listView({-280, 72, -120, 200}),
    [] {
        TextList l = rec<TextList>(6, &textListClass, {}, {0, 0, 160, 0});
        l.listCode = 0x200f;
        l.rowHeight = 16;
        l.flags = kWinTabStop;
        return l;
    }(),
    listView({-100, 72, 280, 320}),
    listOf(0x2009, 380),
    textButton(5, 0x2001, 0x210a, kAnchorTopMiddle, {-280, 212, -120, 236}),
    bottomButton(5, 0x2002, 0x210b, 2),
    bottomButton(5, 0x200a, 0x210c, 1),
    // 2 the host's set-up.
    page(4),
    heading(5, 0x210a),
    nameField(0x2008, {-150, 60, 150, 80}),
    slider(5, 0x2007, 2, 8, 1, {-150, 110, 150, 126}),
    caption(5, kTextIdEmpty, kAnchorTopMiddle, {160, 108, 290, 128}),
    slider(5, 0x204d, 1, 7, 1, {-150, 150, 150, 166}),
    caption(5, 0x210e, kAnchorTopMiddle, {160, 148, 290, 168}),
    // Not where the next page has its start button: a double press on
    // create must not start a game alone.
    bottomButton(5, 0x2004, 0x2115, 1),
    bottomButton(5, 0x2003, 0x2155, 0),
    // 3 the host's lobby.
    page(4),
    heading(5, 0x2116),
    listView({-280, 40, 280, 320}),
    listOf(0x200c, 560),
    caption(5, 0x211c, kAnchorTopMiddle, {-280, 324, 280, 342}),
    bottomButton(5, 0x200b, 0x2118, 1),
    [] {
        // Slot 2 is empty on the host's set-up page, whose create button is in slot 1. A second
        // press at that spot therefore meets 0x200b and not this button.
        TextButton b = bottomButton(5, 0x2006, 0x2117, 2);
        b.flags |= kWinDefaultFocus;
        return b;
    }(),
    bottomButton(5, 0x2005, 0x2155, 0),
    // 4 the client's lobby.
    page(4),
    heading(5, 0x2119),
    listView({-280, 40, 280, 320}),
    listOf(kNoEvent, 560),
    bottomButton(5, 0x200a, 0x2155, 0),
    // 5 options.
    page(4),
    heading(5, 0x2123),
    caption(5, 0x112, kAnchorTopMiddle, {-280, 300, 280, 340}),
    bottomButton(5, 0x2010, 0x211f, 0),
    textButton(5, 0x2011, 0x2120, kAnchorTopMiddle, {-280, 40, -110, 62}),
    textButton(5, 0x2012, 0x2121, kAnchorTopMiddle, {-85, 40, 85, 62}),
    textButton(5, 0x2013, 0x2122, kAnchorTopMiddle, {110, 40, 280, 62}),
    onOffBox(0x2049, 0x21c8, -280, 2, 260),
    optionSlider(0x204b, 8, 0x80, 1, 20, 84),
    onOffBox(0x203c, 0x2160, -280, 4, 260),
    onOffBox(0x203d, 0x2161, -280, 5, 260),
    onOffBox(0x203e, 0x2163, 20, 4, 260),
    onOffBox(0x203f, 0x2164, 20, 5, 260),
    onOffBox(0x2051, 0x2165, 20, 6, 260),
    label(0x215f, -280, 106),
    label(0x2162, 20, 106),
    label(0x21c9, 20, 64),
    sliderEnd(0x21ca, 20, 84, false),
    sliderEnd(0x21cb, 20, 84, true),
    // 6 video mode.
    page(4),
    heading(5, 0x2124),
    bottomButton(5, 0x2010, 0x2129, 0),
    [] {
        // Starts disabled in every new window. Code that offers a changed video mode has to clear
        // kWinDisabled in the live record before the button can be pressed.
        TextButton b = bottomButton(5, 0x2031, 0x2128, 2);
        b.flags |= kWinDisabled;
        return b;
    }(),
    driverBox(0x202c, 0), driverBox(0x202d, 1), driverBox(0x202e, 2), driverBox(0x202f, 3), driverBox(0x2030, 4),
    resolutionBox(0x2022, 0), resolutionBox(0x2023, 1), resolutionBox(0x2024, 2), resolutionBox(0x2025, 3),
    resolutionBox(0x2026, 4), resolutionBox(0x2027, 5), resolutionBox(0x2028, 6), resolutionBox(0x2029, 7),
    resolutionBox(0x202a, 8), resolutionBox(0x202b, 9),
    depthBox(0x201e, 0), depthBox(0x201f, 1), depthBox(0x2020, 2), depthBox(0x2021, 3),
    label(0x2125, -280, kVideoDriverTop - 20),
    label(0x2126, -280, kVideoModeTop - 20),
    label(0x2127, -280 + 3 * kVideoColumn, kVideoModeTop - 20, kVideoColumn),
    // 7 display options.
    page(4),
    heading(5, 0x212e),
    bottomButton(5, 0x2010, 0x211f, 0),
    onOffBox(0x2014, 0x212f, -280, 0),
    detailBox(2, 0x20, 0x20), detailBox(3, 0x20, 0x40), detailBox(4, 0x20, 0x80), detailBox(5, 0x40, 0x40),
    detailBox(6, 0x40, 0x80), detailBox(7, 0x80, 0x80),
    optionSlider(0x2016, 0x4000, 0x40000, 0x1000, 20, 62),
    optionBox(0x2017, 0x2136, 20, 4), optionBox(0x2017, 0x2137, 20, 5), optionBox(0x2017, 0x2138, 20, 6),
    label(0x2130, -280, 62),
    label(0x2131, 20, 40),
    sliderEnd(0x2134, 20, 62, false),
    sliderEnd(0x2135, 20, 62, true),
    label(0x2132, 20, 106),
    // 8 sound.
    page(4),
    heading(5, 0x213a),
    bottomButton(5, 0x2010, 0x211f, 0),
    onOffBox(0x2019, 0x213b, -280, 0),
    onOffBox(0x2018, 0x213c, -280, 1),
    onOffBox(0x201a, 0x213d, -280, 2),
    optionSlider(0x201b, 0, 0x8000, 0x800, 20, kSoundSliderTop),
    optionSlider(0x201c, 0, 0x8000, 0x800, 20, kSoundSliderTop + kSoundSliderStep),
    optionSlider(0x201d, 0, 0x8000, 0x800, 20, kSoundSliderTop + 2 * kSoundSliderStep),
    optionSlider(0x204e, 0, 0x8000, 0x800, 20, kSoundSliderTop + 3 * kSoundSliderStep),
    label(0x213e, 20, kSoundSliderTop - 20),
    label(0x213f, 20, kSoundSliderTop + kSoundSliderStep - 20),
    label(0x2140, 20, kSoundSliderTop + 2 * kSoundSliderStep - 20),
    label(0x2143, 20, kSoundSliderTop + 3 * kSoundSliderStep - 20),
    SOUND_SLIDER_ENDS(false, 0x2141),
    SOUND_SLIDER_ENDS(true, 0x2142),
    // 9 quit question.
    page(4),
    caption(5, 0x2145, kAnchorTopMiddle, {-200, 60, 200, 80}),
    [] {
        TextButton b = bottomButton(5, 0x0000, 0x2146, 0);
        b.flags |= kWinDefaultFocus;
        return b;
    }(),
    bottomButton(5, 0x2033, 0x2147, 2),
    // 10 the choice of a level.
    page(4),
    heading(5, 0x2154),
    bottomButton(5, 0x2034, 0x2155, 0),
    [] {
        TextButton b = bottomButton(5, 0x2038, 0x2159, 2);
        b.flags |= kWinDefaultFocus;
        return b;
    }(),
    [] {
        // From left to right the three switches post 0x2036, 0x2035 and 0x2037, and their texts
        // are out of order in the same way, so neither can be worked out from the position.
        CheckBox b = checkBox(5, 0x2036, 0x2157, kAnchorTopMiddle, {-280, 36, -120, 56});
        b.state |= kButtonLatching;
        return b;
    }(),
    [] {
        CheckBox b = checkBox(5, 0x2035, 0x2156, kAnchorTopMiddle, {-100, 36, 60, 56});
        b.state |= kButtonLatching;
        return b;
    }(),
    [] {
        CheckBox b = checkBox(5, 0x2037, 0x2158, kAnchorTopMiddle, {80, 36, 240, 56});
        b.state |= kButtonLatching;
        return b;
    }(),
    pages(5, {choiceListRecord(0, kChoiceListPage), choiceListRecord(1, kChoiceListPage),
              choiceListRecord(2, kChoiceListPage)},
          kAnchorFill, {20, 60, -20, -44}),
    CHOICE_LIST_PAGE(0),
    CHOICE_LIST_PAGE(1),
    CHOICE_LIST_PAGE(2),
    // 11 party set-up.
    page(4),
    heading(5, 0x218c),
    plain(5, kAnchorFill, {20, 0, -20, 0}),
    MENU_PARTY_ROW(0),
    MENU_PARTY_ROW(1),
    MENU_PARTY_ROW(2),
    MENU_PARTY_ROW(3),
    MENU_PARTY_ROW(4),
    MENU_PARTY_ROW(5),
    MENU_PARTY_ROW(6),
    [] {
        // Lies in the gap between the text box, which ends 72 pixels above the page's bottom, and
        // the button row, which begins 36 above it.
        CheckBox b = checkBox(5, 0x2042, 0x2187, kAnchorBottomMiddle, {-280, -68, -120, -46});
        b.state |= kCheckLook;
        return b;
    }(),
    [] {
        TextButton b = bottomButton(5, 0x2041, 0x2189, 2);
        b.flags |= kWinDefaultFocus;
        return b;
    }(),
    bottomButton(5, 0x2040, 0x2188, 0),
    caption(5, 0x218a, kAnchorTopMiddle, {116, 24, 280, 40}),
    textBox(5, {20, 232, -20, -72}),
    // 12 briefing.
    page(4),
    heading(5, 0x219b),
    [] {
        TextButton b = bottomButton(5, 0x2047, 0x219c, 2);
        b.flags |= kWinDefaultFocus;
        return b;
    }(),
    bottomButton(5, 0x2048, 0x2155, 0),
    [] {
        // Beside the film.
        TextBox t = textBox(5, {20, 40, -200, -80});
        // The offsets leave 600 - 20 - 200 = 380 pixels. With textBox's own 560 the lines would
        // run on under the film, whose left edge is 410 pixels into the page.
        t.wrapWidth = 380;
        return t;
    }(),
    slider(5, 0x204a, 80, 120, 1, {20, 330, 280, 346}),
    [] {
        // A fixed area of 160 by 120, stretched so that a film of another frame size still fills
        // it. menuPrepareWindow leaves its image set null.
        Picture p = rec<Picture>(5, &pictureClass, kAnchorTopMiddle, {110, 40, 270, 160});
        p.state = kPictureStretched;
        return p;
    }(),
    // The bars above and below the room.
    bar(3, true),
    bar(3, false),
    // Drawn only while a transfer runs; never hit, so the room takes the
    // clicks there.
    [] {
        NetStatusPanel g = rec<NetStatusPanel>(3, &netStatusPanelClass, kAnchorAcrossTop, {80, 28, -80, 40});
        g.flags = kWinDisabled;
        return g;
    }(),
    // The chat line of a network group, on the bar below the pages: the host's
    // and the clients' lobbies, the choice, the party set-up, the briefing.
    pages(3, {-1, kMenuLobbyChatField}, kAnchorAcrossBottom, {80, -22, -80, -2}),
    [] {
        // Page 0 of the container around it is -1, so the line is shown on page 1 alone. The field
        // itself is that page, without a panel in between.
        TextField f = rec<TextField>(4, &textFieldClass, kAnchorFill);
        f.capacity = 48;
        f.eventCode = 0x204c;
        f.state = kFieldPostOnEnter;
        f.flags = kWinTabStop;
        return f;
    }(),
    rec<Window>(3, &roomTooltipClass, kAnchorFill),
    // The credits: their picture in the middle on black, so that a screen
    // larger than the picture shows nothing of the room left around it.
    [] {
        // Page 1 of the outermost container. Selecting it replaces the room page with everything
        // inside it, the option pages and the chat line included.
        FillPicture f = rec<FillPicture>(2, &fillPictureClass, kAnchorFill);
        f.colour = 0xff000000u;
        return f;
    }(),
    [] {
        // The area is 640 by 432. On a screen 480 high it leaves 24 pixels above and below,
        // exactly the height of the two bars that follow.
        FadePicture f = rec<FadePicture>(3, &fadePictureClass, kAnchorCentre, {-320, -216, 320, 216});
        // The same code as the briefing's back button, so whatever handles 0x2048 has to cope with
        // both pages.
        f.event = 0x2048;
        return f;
    }(),
    bar(3, true),
    bar(3, false),
    // The message line, along the top of the screen: on the smallest
    // screen the pages leave no room below them, and a line over their
    // bottom buttons would take the press meant for them. At the top it
    // covers at most a page's heading, never a control.
    [] {
        // A child of the root beside the page container and not inside a page, so messages show
        // over the room, its pages and the credits alike.
        PanelHotspot h = rec<PanelHotspot>(1, &panelHotspotClass, kAnchorAcrossTop, {8, 4, -8, 64});
        h.state = kRootStatePressThrough;
        // A press empties the lines.
        h.event = 0x200e;
        return h;
    }(),
};

using Tree = std::remove_const_t<decltype(kTree)>;

}  // namespace menu_template

#undef MENU_PARTY_ROW
#undef CHOICE_LIST_PAGE

// Defined only here: other units hold the pointer and reach the records through menuRecord, so the
// template's long type stays out of the headers.
struct MenuWindow {
    menu_template::Tree tree;
};

namespace {

// Catches a record added or removed without its index constant. Two records that changed places
// leave the count as it is; the class checks below are there for those.
static_assert(menu_template::Tree::kSize == kMenuRecordCount, "the record indices follow the template");

// Reads the class from the constant tree at compile time, so a wrong index stops the build instead
// of casting a live record to the wrong type.
template <int32_t I>
constexpr const WindowClass* classAt() {
    return menu_template::kTree.get<I>().windowClass;
}
// The checks sample the tree, and for repeated groups they often take the last member, such as
// party row 6 or the fourth depth box, because a wrong group size shows there first. They cannot
// see a swap of two records of the same class, so a new index constant deserves a check of its
// own.
static_assert(classAt<kMenuRoomPage>() == &framedPanelClass);
static_assert(classAt<kMenuRoomView>() == &viewClass);
static_assert(classAt<kMenuPages>() == &pageContainerClass);
static_assert(classAt<kMenuOptionsStats>() == &captionClass);
static_assert(classAt<kMenuNetAddress>() == &textFieldClass);
static_assert(classAt<kMenuProvidersList>() == &textListClass);
static_assert(classAt<kMenuBrowserList>() == &columnListClass);
static_assert(classAt<kMenuProvidersRefresh>() == &textButtonClass);
static_assert(classAt<kMenuHostPlayers>() == &sliderClass);
static_assert(classAt<kMenuHostSpeedText>() == &captionClass);
static_assert(classAt<kMenuHostBack>() == &textButtonClass);
static_assert(classAt<kMenuLobbyList>() == &columnListClass);
static_assert(classAt<kMenuLobbyCount>() == &captionClass);
static_assert(classAt<kMenuLobbyBack>() == &textButtonClass);
static_assert(classAt<kMenuSessionsList>() == &columnListClass);
static_assert(classAt<kMenuSessionsBack>() == &textButtonClass);
static_assert(classAt<kMenuRoomTransfer>() == &netStatusPanelClass);
static_assert(classAt<kMenuProvidersPlayerName>() == &textFieldClass);
static_assert(classAt<kMenuHostGameName>() == &textFieldClass);
static_assert(classAt<kMenuLobbyChatField>() == &textFieldClass);
static_assert(classAt<kMenuQuitNo>() == &textButtonClass);
static_assert(classAt<kMenuChoiceLists>() == &pageContainerClass);
static_assert(classAt<choiceListRecord(0, kChoiceListCaption)>() == &captionClass);
static_assert(classAt<choiceListRecord(2, kChoiceList)>() == &columnListClass);
static_assert(classAt<choiceListRecord(2, kChoiceListText)>() == &textBoxClass);
static_assert(classAt<kMenuPartyPage>() == &framedPanelClass);
static_assert(classAt<partyRowRecord(6, kRowNames)>() == &captionClass);
static_assert(classAt<partyRowRecord(0, kRowTake)>() == &checkBoxClass);
static_assert(classAt<kMenuPartyReady>() == &checkBoxClass);
static_assert(classAt<kMenuPartyText>() == &textBoxClass);
static_assert(classAt<kMenuBriefingBack>() == &textButtonClass);
static_assert(classAt<kMenuBriefingStrength>() == &sliderClass);
static_assert(classAt<kMenuBriefingFilm>() == &pictureClass);
static_assert(classAt<kMenuOptionsSteerC>() == &checkBoxClass);
static_assert(classAt<kMenuVideoDriverFirst>() == &panelCheckBoxClass);
static_assert(classAt<kMenuVideoDepthFirst + 3>() == &panelCheckBoxClass);
static_assert(classAt<kMenuDisplayDetailFirst + 5>() == &panelCheckBoxClass);
static_assert(classAt<kMenuDisplayShadows>() == &checkBoxClass);
static_assert(classAt<kMenuDisplayTextureFirst + 2>() == &checkBoxClass);
static_assert(classAt<kMenuSoundFilm2Volume>() == &sliderClass);
static_assert(classAt<kMenuRoomBottomBar>() == &fillPictureClass);
static_assert(classAt<kMenuRoomTooltip>() == &roomTooltipClass);
static_assert(classAt<kMenuCreditsPage>() == &fillPictureClass);
static_assert(classAt<kMenuCredits>() == &fadePictureClass);
static_assert(classAt<kMenuMessageLine>() == &panelHotspotClass);

// Covers the 7 * kPartyRowWidgets records from the first row on, the end excluded. It relies on
// the rows standing together in the template with nothing in between.
bool inPartyRows(int32_t index) {
    return index >= kMenuPartyRowFirst && index < kMenuPartyRowFirst + 7 * kPartyRowWidgets;
}

// The menu window's dialog routines.
void menuKeyCallback(Window* root, uint32_t key, uint32_t modifiers);

// winOpen receives the address of this table, so it has to live as long as the window does; as a
// constant at namespace scope it does. menuFrame is the window's regular tick.
constexpr WindowCallbacks kMenuCallbacks{
    .onClose = nullptr,
    .onTick = menuFrame,
    .onPressOutside = nullptr,
    .onKey = menuKeyCallback,
    .onHoverOutside = nullptr,
};

// Fits menuKeyPress to the callback's signature. Whether the key was taken is dropped, since the
// callback has no result, and the view is looked up at every press because it exists only during a
// menu session.
void menuKeyCallback(Window* root, uint32_t key, uint32_t modifiers) {
    (void)root;
    (void)menuKeyPress(menuRoomView(), key, modifiers);
}

}  // namespace

// The caller owns the result and gives it back through menuFreeWindow. The window is neither open
// nor fitted with pictures and sounds yet. When the allocation fails, the memory manager's error
// is passed on and nothing else has happened.
Result<MenuWindow*> menuAllocateWindow() {
    const Result<void*> block = memoryServices.memAlloc(sizeof(MenuWindow));
    if (!block) return std::unexpected(block.error());
    static_assert(alignof(MenuWindow) <= 32, "the memory manager's blocks are aligned to 32");
    // The block is raw memory, so the copy is constructed in place, and menuFreeWindow has to run
    // the destructor by hand. Copying the constant tree also means that states left from an
    // earlier session do not come back; only the two options below do.
    auto* window = new (*block) MenuWindow{menu_template::kTree};
    // The remembered options of the last session.
    // Through the typed record, so the compiler sees the field's own bounds.
    TextField& address = window->tree.get<kMenuNetAddress>();
    std::copy(menuKeptOptions.address.begin(), menuKeptOptions.address.end(), std::begin(address.textBuffer));
    // Ends the text even if the kept array is filled to its last unit.
    address.textBuffer[kMenuAddressUnits - 1] = u'\0';
    menuAt<Caption>(window, kMenuOptionsStats)->text = panelKeptOptions.statsText;
    return window;
}

// Accepts null, so a caller may use it after a failed allocation.
void menuFreeWindow(MenuWindow* window) {
    if (window == nullptr) return;
    Window* root = window->tree.root();
    // Closed first, while the records still exist: the root lies inside the block that is released
    // below, and an open window must not lose its memory.
    if (winIsOpen(root)) (void)winClose(root);
    window->~MenuWindow();
    (void)memoryServices.memFree(window);
}

// Null in gives null out, but the index itself is not checked here. Use the index constants, which
// the assertions above tie to the template.
Window* menuRecord(MenuWindow* window, int32_t index) {
    return window == nullptr ? nullptr : window->tree.record(index);
}

void menuOpenWindow(MenuWindow* window) { winOpen(window->tree, &kMenuCallbacks); }

// Loads the sheet first, so a failure returns before a record or menuState has been changed. After
// that nothing can fail.
Result<> menuPrepareWindow(MenuWindow* window) {
    char16_t name[] = u"gfx\\panel\\menue.gfx";
    const Result<SpriteSet*> set = displayServices.spriteLoad(name);
    if (!set) return failWith(set.error());
    // menuState keeps the sheet from here on. The picture records only borrow the pointer, so the
    // sheet has to stay loaded while the window uses it.
    menuState.menuSprites = *set;
    const auto sound = [](uint32_t n) { return shellButtonSounds[n]; };
    // One walk over the whole tree in place of a list of indices: a new button or slider gets its
    // sound without a change here. The casts below rest on windowClass naming the record's real
    // type.
    for (int32_t i = 0; i < kMenuRecordCount; ++i) {
        Window* w = window->tree.record(i);
        const WindowClass* c = w->windowClass;
        if (c == &pictureClass) {
            // The briefing's film brings its own picture.
            static_cast<Picture*>(w)->imageSet = i == kMenuBriefingFilm ? nullptr : *set;
        } else if (c == &textButtonClass) {
            // The small buttons in the party rows share sound 4 with the check boxes; other text
            // buttons use 3.
            static_cast<TextButton*>(w)->clickSound = sound(inPartyRows(i) ? 4 : 3);
        } else if (c == &checkBoxClass || c == &panelCheckBoxClass) {
            // One cast serves both classes because PanelCheckBox derives from CheckBox.
            static_cast<CheckBox*>(w)->clickSound = sound(4);
        } else if (c == &sliderClass) {
            static_cast<Slider*>(w)->clickSound = sound(5);
        } else if (c == &columnListClass) {
            static_cast<ColumnList*>(w)->clickSound = sound(6);
        } else if (c == &textListClass) {
            static_cast<TextList*>(w)->clickSound = sound(6);
        } else if (c == &textFieldClass) {
            static_cast<TextField*>(w)->clickSound = sound(6);
        }
    }
    return {};
}

namespace {

// May be called with nothing loaded and may be called twice, since the pointers are cleared.
// Clearing sheet matters most: menuCreditsRunning and menuEndCredits take a sheet that is not null
// as the sign that the credits run.
void freeCreditPictures(FadePicture* canvas) {
    if (canvas->sheet != nullptr) displayServices.spriteFree(const_cast<SpriteSet*>(canvas->sheet));
    if (canvas->mask != nullptr) (void)memoryServices.memFree(canvas->mask);
    if (canvas->work != nullptr) (void)memoryServices.memFree(canvas->work);
    canvas->sheet = nullptr;
    canvas->mask = nullptr;
    canvas->work = nullptr;
    // Back to the beginning, so that the next credits do not start at the image and fade step
    // where these stopped.
    canvas->imageA = canvas->imageB = canvas->step = 0;
}

}  // namespace

// Loads and allocates everything into locals and touches the canvas, the page and the pointer
// count only when all of it succeeded. There is no result; a caller that needs to know can ask
// menuCreditsRunning.
void menuShowCredits(MenuWindow* window) {
    (void)mouseServices.mouseSetShape(6);
    auto* canvas = menuAt<FadePicture>(window, kMenuCredits);
    freeCreditPictures(canvas);
    char16_t name[] = u"gfx\\panel\\credits.gfx";
    const Result<SpriteSet*> set = displayServices.spriteLoad(name);
    std::optional<ImageSize> size;
    if (set) size = displayServices.spriteImageSize(*set, 0);
    // Only the failed state matters: it makes the test below hold when the allocations are never
    // tried, because the sheet or its size is lacking. The error number itself is not read.
    Result<void*> mask = failWith(kErrMenuEvents);
    Result<void*> work = failWith(kErrMenuEvents);
    // Tested before the casts: a zero side would ask for empty buffers, and a negative one would
    // turn into a huge unsigned number.
    if (size && size->width > 0 && size->height > 0) {
        // One byte for each pixel in both buffers, so an image of 640 by 432 needs 276480 bytes
        // twice. Image 0 sets the size for the whole run.
        const auto bytes = static_cast<uint32_t>(size->width) * static_cast<uint32_t>(size->height);
        mask = memoryServices.memAlloc(bytes);
        work = memoryServices.memAlloc(bytes);
    }
    // Releases just what was obtained: if mask succeeded and work did not, the sheet and mask go
    // back. The page has not been switched and the pointer not hidden yet, so only the pointer's
    // shape has to be restored.
    if (!set || !size || !mask || !work) {
        // The room stays, with the normal pointer.
        if (set) displayServices.spriteFree(*set);
        if (mask) (void)memoryServices.memFree(*mask);
        if (work) (void)memoryServices.memFree(*work);
        (void)mouseServices.mouseSetShape(0);
        host::trace("menu:credits-failed");
        return;
    }
    // The canvas owns the sheet and both buffers from here on, and freeCreditPictures is what
    // releases them.
    canvas->sheet = *set;
    canvas->mask = static_cast<uint8_t*>(*mask);
    canvas->work = static_cast<uint8_t*>(*work);
    const auto bytes = static_cast<uint32_t>(size->width) * static_cast<uint32_t>(size->height);
    winResetInput();
    // Cleared before the page is selected, so the canvas does not start from whatever the fresh
    // blocks happened to contain.
    panelCanvasClear(canvas->mask, bytes);
    panelCanvasClear(canvas->work, bytes);
    pageSelect(menuRecord(window, kMenuTopPages), 1);
    // Takes one from the pointer's show count for the length of the credits; menuEndCredits adds
    // it back.
    mouseState.showCount.fetch_sub(1);
    host::trace("menu:credits");
}

bool menuCreditsRunning(MenuWindow* window) {
    return window != nullptr && menuAt<FadePicture>(window, kMenuCredits)->sheet != nullptr;
}

// Can be called when no credits run, and with null. It then selects the room page as usual but
// leaves the pointer count alone.
void menuEndCredits(MenuWindow* window) {
    if (window == nullptr) return;
    auto* canvas = menuAt<FadePicture>(window, kMenuCredits);
    // Read before the pictures are freed, since freeing clears sheet.
    const bool running = canvas->sheet != nullptr;
    // The room page comes back before the pictures go, so the canvas is no longer the selected
    // page when its buffers are released.
    pageSelect(menuRecord(window, kMenuTopPages), 0);
    freeCreditPictures(canvas);
    if (running) {
        // Raised only for credits that really ran. An unconditional increment would push the count
        // up at every spare call, and a later decrement would no longer hide the pointer.
        mouseState.showCount.fetch_add(1);
        host::trace("menu:credits-ended");
    }
}

namespace {

// Counts calls of menuStatsTexts: the averages are worked out on every twentieth, over what the
// renderer counted since the one before.
uint32_t statsCountdown = 20;

void formatInto(uint32_t buffer, uint32_t value, uint32_t places, uint32_t flags) {
    char16_t* out = shellStatsBuffers[buffer].data();
    const uint32_t units = numFormat(out, value, 1, 12, places, flags);
    // The end mark goes behind the units that numFormat reports, but no further than the buffer's
    // last unit, so it cannot land in a neighbouring buffer.
    shellStatsBuffers[buffer][std::min<uint32_t>(units, kStatsBufferUnits - 1)] = u'\0';
}

}  // namespace

// Writes the numbers that the statistics texts show. Buffers 0 to 3 change only every twentieth
// call, because an average needs a period to count over; the camera, pointer and memory values are
// current at every call.
void menuStatsTexts() {
    if (--statsCountdown == 0) {
        statsCountdown = 20;
        // The renderer's own counters, as the game's statistics read them:
        // frames painted, triangles drawn, and the hardware paths' state
        // changes and texture uploads.
        CameraState& counters = cameraState;
        const uint32_t frames = counters.frameCounter;
        formatInto(0, frames, 0, 0);
        // With no frame painted in the period the divisor is 1, which avoids a division by zero.
        const uint32_t d = std::max<uint32_t>(frames, 1);
        // Two decimals: the averages in hundredths.
        const auto average = [d](uint32_t total) {
            // For example, 1234 triangles in 8 frames give 123400 / 8 = 15425, shown with two
            // places as 154.25. The product is formed in 64 bits because totals from 42949673 on
            // would overflow 32 bits when multiplied by 100, and the quotient is capped to fit
            // formatInto.
            return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{total} * 100 / d, 0xffffffffu));
        };
        formatInto(1, average(counters.triangleCounter), 2, 0x44);
        formatInto(2, average(counters.stateChangeCounter), 2, 0x44);
        formatInto(3, average(counters.uploadCounter), 2, 0x44);
        // Reset only after all four have been used, so the next period starts from zero. Another
        // reader of these counters would find its totals cut short here.
        counters.frameCounter = counters.triangleCounter = 0;
        counters.stateChangeCounter = counters.uploadCounter = 0;
    }
    // Without a room view, buffers 4 to 9 keep the text they had.
    if (const ViewRecord* view = menuRoomView(); view != nullptr) {
        const ViewCamera& c = view->camera;
        formatInto(4, static_cast<uint32_t>(c.eyeX), 0, 0xc1);
        formatInto(5, static_cast<uint32_t>(c.eyeY), 0, 0xc1);
        formatInto(6, static_cast<uint32_t>(c.eyeZ), 0, 0xc1);
        formatInto(7, static_cast<uint32_t>(c.focalFactor), 0, 0xc1);
        formatInto(8, static_cast<uint32_t>(c.yaw), 0, 0xc1);
        formatInto(9, static_cast<uint32_t>(c.pitch), 0, 0xc1);
    }
    formatInto(10, static_cast<uint32_t>(mouseState.x), 0, 0x41);
    formatInto(11, static_cast<uint32_t>(mouseState.y), 0, 0x41);
    const Result<uint32_t> free = memoryServices.memFreeTotal();
    // A failed query shows as 0; the statistics have no place for an error.
    formatInto(12, free ? *free : 0, 0, 0x42);
    // No value goes into this buffer here, so it is emptied and an earlier text in it cannot show.
    shellStatsBuffers[13][0] = u'\0';
}

// The counterpart of the restoring in menuAllocateWindow. It reads the live records, so it has to
// run before menuFreeWindow; null is accepted and keeps the earlier options.
void menuKeepOptions(MenuWindow* window) {
    if (window == nullptr) return;
    const auto* address = menuAt<TextField>(window, kMenuNetAddress);
    std::copy_n(std::begin(address->textBuffer), kMenuAddressUnits, menuKeptOptions.address.begin());
    menuKeptOptions.address[kMenuAddressUnits - 1] = u'\0';
    const TextId stats = menuAt<Caption>(window, kMenuOptionsStats)->text;
    // The caption's text id is itself the setting. An id outside the range of statistics texts is
    // not taken over, so the earlier choice stays and the next window gets a text that exists.
    if (stats >= kPanelStatsTextFirst && stats <= kPanelStatsTextLast) panelKeptOptions.statsText = stats;
}
