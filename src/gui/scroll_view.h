// A window that shows its one child, the content, through a visible area
// that may be smaller than it. Scroll bars appear only where the content
// does not fit and only at the sides the screen allows; the content moves
// by the bars' arrows (held, they repeat), by clicks on a track (a visible
// area per click), by dragging a knob, by the wheel (vertically) and by
// dragging with the right button. Borders and a background are optional.
//
// The content's offset.x0 and offset.y0 are its position in the content
// plane (normally 0), its offset.x1 and offset.y1 its size; its anchors are
// not used: the view places it.
//
//   ScrollView{{.depth = 1, .windowClass = &scrollViewClass, .offset = {...}, .state = 0x4a0}, {}},
//   TextList  {{.depth = 2, .windowClass = &textListClass, .flags = kWinTabStop, .state = 0xa},
//              {.listCode = 0x2003}},
#pragma once

#include <cstdint>

#include "gui/window.h"

struct ScrollViewFields {
    // The visible area: its size inside borders and bars, and its position
    // inside the view.
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    // The content's size, read from its offset.x1 and offset.y1.
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    int32_t viewLeft = 0;
    int32_t viewTop = 0;
    // The content's top-left corner relative to the visible area's; never
    // above 0, never so low that the content ends before the visible area.
    int32_t contentX = 0;
    int32_t contentY = 0;
    // While a knob is dragged: the pointer's distance from the knob's start.
    // During a right-button drag: the screen position where it began.
    int32_t grabX = 0;
    int32_t grabY = 0;
    // The knobs relative to the view: horizontal knobX0 to knobX1, vertical
    // knobY0 to knobY1.
    int32_t knobX0 = 0;
    int32_t knobY0 = 0;
    int32_t knobX1 = 0;
    int32_t knobY1 = 0;
    // Pixels per tick while an arrow is held.
    int32_t arrowStepX = 15;
    int32_t arrowStepY = 15;
};

struct ScrollView : Window, ScrollViewFields {};

// State bits.
inline constexpr uint32_t kScrollBarTop = 0x1;  // bars shown (the layout decides)
inline constexpr uint32_t kScrollBarBottom = 0x2;
inline constexpr uint32_t kScrollBarLeft = 0x4;
inline constexpr uint32_t kScrollBarRight = 0x8;
inline constexpr uint32_t kScrollAllowTop = 0x10;  // bar positions the screen allows
inline constexpr uint32_t kScrollAllowBottom = 0x20;
inline constexpr uint32_t kScrollAllowLeft = 0x40;
inline constexpr uint32_t kScrollAllowRight = 0x80;
inline constexpr uint32_t kScrollFillInside = 0x100;  // background tiled with image 0x7a
inline constexpr uint32_t kScrollFillPlain = 0x200;   // background tiled with image 0
inline constexpr uint32_t kScrollOuterBorder = 0x400;
inline constexpr uint32_t kScrollInnerBorder = 0x800;
inline constexpr uint32_t kScrollOverArrow = 0x2000;  // the pointer is over the arrow being held
inline constexpr uint32_t kScrollRightDrag = 0x4000;
inline constexpr uint32_t kScrollHeldLeftArrow = 0x10000;  // held parts
inline constexpr uint32_t kScrollHeldLeftTrack = 0x20000;
inline constexpr uint32_t kScrollHeldHKnob = 0x40000;
inline constexpr uint32_t kScrollHeldRightTrack = 0x80000;
inline constexpr uint32_t kScrollHeldRightArrow = 0x100000;
inline constexpr uint32_t kScrollHeldTopArrow = 0x1000000;
inline constexpr uint32_t kScrollHeldTopTrack = 0x2000000;
inline constexpr uint32_t kScrollHeldVKnob = 0x4000000;
inline constexpr uint32_t kScrollHeldBottomTrack = 0x8000000;
inline constexpr uint32_t kScrollHeldBottomArrow = 0x10000000;

// The class routines.
void scrollInit(Window* view, WindowTreeBase& tree);
void scrollDraw(Window* view, ClipRect clip);
void scrollLayout(Window* view);
void scrollPress(Window* view, int32_t x, int32_t y, int32_t wheel);
void scrollRelease(Window* view, int32_t x, int32_t y, int32_t wheel);
void scrollPressRight(Window* view, int32_t x, int32_t y, int32_t wheel);
void scrollReleaseRight(Window* view, int32_t x, int32_t y, int32_t wheel);
void scrollDrag(Window* view, int32_t x, int32_t y, int32_t wheel);
void scrollDragRight(Window* view, int32_t x, int32_t y, int32_t wheel);
uint32_t scrollHover(Window* view, int32_t x, int32_t y);
Window* scrollHitTest(Window* view, int32_t x, int32_t y);
void scrollTick(Window* view);
void scrollWheel(Window* view, int32_t x, int32_t y, int32_t steps);

inline constexpr WindowClass scrollViewClass{
    .init = scrollInit,
    .draw = scrollDraw,
    .layout = scrollLayout,
    .press = scrollPress,
    .release = scrollRelease,
    .pressRight = scrollPressRight,
    .releaseRight = scrollReleaseRight,
    .drag = scrollDrag,
    .dragRight = scrollDragRight,
    .hover = scrollHover,
    .hitTest = scrollHitTest,
    .tick = scrollTick,
    .wheel = scrollWheel,
};

// Places the content and the knobs again after contentX, contentY or the
// content's size changed; the bars shown are not decided again.
void scrollUpdateBars(ScrollView* view);

// The visible area's size of a scroll view; (0, 0) for any other window.
struct ScrollViewSize {
    int32_t width;
    int32_t height;
    bool operator==(const ScrollViewSize&) const = default;
};
ScrollViewSize scrollViewSize(const Window* window);

// Scrolls so that the rectangle, in content coordinates (from the content's
// top-left corner), is visible; when it is wider or taller than the visible
// area its left or top edge wins. Nothing for a window of another class.
void scrollIntoView(Window* view, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
