#include "gui/scroll_view.h"

#include <algorithm>
#include <limits>

#include "gui/text_list.h"
#include "gui/widget_pictures.h"
#include "gui/window_ops.h"
#include "platform/mouse.h"

namespace {

// Pictures of "engine\win.gfx".
constexpr uint32_t kLeftArrow = 0x5a;
constexpr uint32_t kRightArrow = 0x5b;
constexpr uint32_t kHKnobMiddle = 0x5c;
constexpr uint32_t kHTrack = 0x5d;
constexpr uint32_t kTopArrow = 0x5e;
constexpr uint32_t kBottomArrow = 0x5f;
constexpr uint32_t kVKnobMiddle = 0x60;
constexpr uint32_t kVTrack = 0x61;
constexpr uint32_t kLeftArrowHeld = 0x62;
constexpr uint32_t kRightArrowHeld = 0x63;
constexpr uint32_t kHKnobMiddleHeld = 0x64;
constexpr uint32_t kHTrackHeld = 0x65;
constexpr uint32_t kTopArrowHeld = 0x66;
constexpr uint32_t kBottomArrowHeld = 0x67;
constexpr uint32_t kVKnobMiddleHeld = 0x68;
constexpr uint32_t kVTrackHeld = 0x69;
constexpr uint32_t kHKnobLeftCap = 0xc0;  // then the right cap; held 0xc4, 0xc5
constexpr uint32_t kVKnobTopCap = 0xc2;   // then the bottom cap; held 0xc6, 0xc7
constexpr uint32_t kHKnobLeftCapHeld = 0xc4;
constexpr uint32_t kVKnobTopCapHeld = 0xc6;
constexpr uint32_t kOuterBorder = 0x6a;  // eight images each: corners top-left, top-right,
constexpr uint32_t kInnerBorder = 0x72;  // bottom-left, bottom-right; edges top, left, right, bottom
constexpr uint32_t kInsideFill = 0x7a;
constexpr uint32_t kPlainFill = 0;

constexpr uint32_t kShownBars = kScrollBarTop | kScrollBarBottom | kScrollBarLeft | kScrollBarRight;
constexpr uint32_t kHeldTracks =
    kScrollHeldLeftTrack | kScrollHeldRightTrack | kScrollHeldTopTrack | kScrollHeldBottomTrack;
constexpr uint32_t kHeldArrows =
    kScrollHeldLeftArrow | kScrollHeldRightArrow | kScrollHeldTopArrow | kScrollHeldBottomArrow;
constexpr uint32_t kHeldParts = kHeldTracks | kHeldArrows | kScrollHeldHKnob | kScrollHeldVKnob;

// The pointer shapes of a right-button drag (numbers of "engine\mouse.dat").
constexpr uint32_t kShapeBothBars = 1;
constexpr uint32_t kShapeVerticalBar = 4;
constexpr uint32_t kShapeHorizontalBar = 5;

ScrollView* asView(Window* w) { return static_cast<ScrollView*>(w); }

// Positions stay in 32 bits; sums of values from templates and the mouse are
// formed wide and brought back, so no overflow turns a position around.
int32_t narrow(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A screen coordinate by the layout rule, which wraps at 32 bits.
int32_t wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Where the bars lie, relative to the view.
struct Bars {
    int32_t hA, wA;  // horizontal bar: thickness, arrow length
    int32_t wV, hV;  // vertical bar: thickness, arrow length
    bool horizontal, vertical;
    bool top, left;            // the horizontal bar at the top, the vertical one at the left
    int32_t bx0, bx1, row;     // horizontal bar: from bx0 to bx1 in the row at y = row
    int32_t column, ty0, ty1;  // vertical bar: at x = column from ty0 to ty1
};

Bars barsOf(const ScrollView* v) {
    const ImageSize hArrow = winImageSize(kLeftArrow);
    const ImageSize vArrow = winImageSize(kTopArrow);
    Bars b{};
    b.hA = hArrow.height;
    b.wA = hArrow.width;
    b.wV = vArrow.width;
    b.hV = vArrow.height;
    b.horizontal = (v->state & (kScrollBarTop | kScrollBarBottom)) != 0;
    b.vertical = (v->state & (kScrollBarLeft | kScrollBarRight)) != 0;
    b.top = (v->state & kScrollBarTop) != 0;
    b.left = (v->state & kScrollBarLeft) != 0;
    b.bx0 = b.vertical && b.left ? b.wV : 0;
    b.bx1 = b.vertical && !b.left ? v->width - b.wV : v->width;
    b.row = b.top ? 0 : v->height - b.hA;
    b.column = b.left ? 0 : v->width - b.wV;
    b.ty0 = b.horizontal && b.top ? b.hA : 0;
    b.ty1 = b.horizontal && !b.top ? v->height - b.hA : v->height;
    return b;
}

// The part of a bar under a point relative to the view, as its held bit; 0
// off the bars. A track click needs a whole arrow length between the point
// and the bar's end, else it is the arrow.
uint32_t partAt(const ScrollView* v, const Bars& b, int64_t rx, int64_t ry) {
    if (b.horizontal && ry >= b.row && ry < int64_t{b.row} + b.hA && rx >= b.bx0 && rx < b.bx1) {
        if (rx >= v->knobX0 && rx < v->knobX1) return kScrollHeldHKnob;
        if (rx >= v->knobX1) return b.bx1 - rx > b.wA ? kScrollHeldRightTrack : kScrollHeldRightArrow;
        return rx - b.bx0 >= b.wA ? kScrollHeldLeftTrack : kScrollHeldLeftArrow;
    }
    if (b.vertical && rx >= b.column && rx < int64_t{b.column} + b.wV && ry >= b.ty0 && ry < b.ty1) {
        if (ry >= v->knobY0 && ry < v->knobY1) return kScrollHeldVKnob;
        if (ry >= v->knobY1) return b.ty1 - ry > b.hV ? kScrollHeldBottomTrack : kScrollHeldBottomArrow;
        return ry - b.ty0 >= b.hV ? kScrollHeldTopTrack : kScrollHeldTopArrow;
    }
    return 0;
}

// A held track part moves the content by half a visible area, towards the
// side of the knob it lies on.
void pageBy(ScrollView* v, uint32_t track) {
    const int32_t halfWidth = v->viewWidth >> 1, halfHeight = v->viewHeight >> 1;  // rounded down
    switch (track) {
        case kScrollHeldLeftTrack:
            v->contentX = narrow(int64_t{v->contentX} + halfWidth);
            break;
        case kScrollHeldRightTrack:
            v->contentX = narrow(int64_t{v->contentX} - halfWidth);
            break;
        case kScrollHeldTopTrack:
            v->contentY = narrow(int64_t{v->contentY} + halfHeight);
            break;
        case kScrollHeldBottomTrack:
            v->contentY = narrow(int64_t{v->contentY} - halfHeight);
            break;
        default:
            return;
    }
    scrollUpdateBars(v);
}

bool inVisibleArea(const ScrollView* v, int32_t x, int32_t y) {
    const int64_t rx = int64_t{x} - v->x0 - v->viewLeft, ry = int64_t{y} - v->y0 - v->viewTop;
    return rx >= 0 && rx < v->viewWidth && ry >= 0 && ry < v->viewHeight;
}

uint32_t dragShape(const ScrollView* v) {
    const bool horizontal = (v->state & (kScrollBarTop | kScrollBarBottom)) != 0;
    const bool vertical = (v->state & (kScrollBarLeft | kScrollBarRight)) != 0;
    if (horizontal && vertical) return kShapeBothBars;
    if (vertical) return kShapeVerticalBar;
    if (horizontal) return kShapeHorizontalBar;
    return 0;
}

// One knob: its length in proportion to the visible part, at least two
// caps long, and its position in proportion to the scrolled distance.
struct Knob {
    int64_t length, position;
};
Knob knobOf(int64_t view, int64_t track, int64_t content, int64_t scrolled, int64_t capLength) {
    Knob k{};
    // Content of no size has nothing to be in proportion to.
    k.length = content != 0 ? view * track / content : track;
    if (static_cast<uint32_t>(k.length) < static_cast<uint32_t>(2 * capLength)) k.length = 2 * capLength;
    // Content that shrank to the visible size (the bars are not decided
    // again here) leaves no distance to scroll: the knob stays at the start.
    const int64_t range = content - view;
    k.position = range > 0 ? -scrolled * (track - k.length) / range : 0;
    return k;
}

// A frame of eight images around (x0, y0)-(x1, y1) relative to the view,
// sized by its first image; the rectangle shrinks by that size.
void drawBorder(const ScrollView* v, uint32_t first, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1,
                ClipRect clip) {
    const ImageSize s = winImageSize(first);
    winBlitAt(v, first, x0, y0, clip);
    winBlitAt(v, first + 1, x1 - s.width, y0, clip);
    winBlitAt(v, first + 2, x0, y1 - s.height, clip);
    winBlitAt(v, first + 3, x1 - s.width, y1 - s.height, clip);
    winTileRow(v, x0 + s.width, y0, x1 - s.width, first + 4, clip);
    winTileColumn(v, x0, y0 + s.height, y1 - s.height, first + 5, clip);
    winTileColumn(v, x1 - s.width, y0 + s.height, y1 - s.height, first + 6, clip);
    winTileRow(v, x0 + s.width, y1 - s.height, x1 - s.width, first + 7, clip);
    x0 += s.width;
    y0 += s.height;
    x1 -= s.width;
    y1 -= s.height;
}

void drawHorizontalBar(const ScrollView* v, const Bars& b, ClipRect clip) {
    const uint32_t s = v->state;
    const bool overArrow = (s & kScrollOverArrow) != 0;
    const int32_t y = b.row;
    winBlitAt(v, overArrow && (s & kScrollHeldLeftArrow) != 0 ? kLeftArrowHeld : kLeftArrow, b.bx0, y, clip);
    winBlitAt(v, overArrow && (s & kScrollHeldRightArrow) != 0 ? kRightArrowHeld : kRightArrow, b.bx1 - b.wA, y, clip);
    winTileRow(v, b.bx0 + b.wA, y, v->knobX0, (s & kScrollHeldLeftTrack) != 0 ? kHTrackHeld : kHTrack, clip);
    // The track after the knob is tiled from the track's start, so that its
    // tiles line up with those before the knob.
    const ClipRect afterKnob{std::max(clip.left, wrapped(int64_t{v->x0} + v->knobX1)), clip.top, clip.right,
                             clip.bottom};
    winTileRow(v, b.bx0 + b.wA, y, b.bx1 - b.wA, (s & kScrollHeldRightTrack) != 0 ? kHTrackHeld : kHTrack, afterKnob);
    const bool held = (s & kScrollHeldHKnob) != 0;
    const uint32_t cap = held ? kHKnobLeftCapHeld : kHKnobLeftCap;
    const int32_t capWidth = winImageSize(kHKnobLeftCap).width;
    winBlitAt(v, cap, v->knobX0, y, clip);
    winBlitAt(v, cap + 1, v->knobX1 - capWidth, y, clip);
    winTileRow(v, v->knobX0 + capWidth, y, v->knobX1 - capWidth, held ? kHKnobMiddleHeld : kHKnobMiddle, clip);
}

void drawVerticalBar(const ScrollView* v, const Bars& b, int32_t x, int32_t ty0, int32_t ty1, ClipRect clip) {
    const uint32_t s = v->state;
    const bool overArrow = (s & kScrollOverArrow) != 0;
    winBlitAt(v, overArrow && (s & kScrollHeldTopArrow) != 0 ? kTopArrowHeld : kTopArrow, x, ty0, clip);
    winBlitAt(v, overArrow && (s & kScrollHeldBottomArrow) != 0 ? kBottomArrowHeld : kBottomArrow, x, ty1 - b.hV, clip);
    winTileColumn(v, x, ty0 + b.hV, v->knobY0, (s & kScrollHeldTopTrack) != 0 ? kVTrackHeld : kVTrack, clip);
    const ClipRect afterKnob{clip.left, std::max(clip.top, wrapped(int64_t{v->y0} + v->knobY1)), clip.right,
                             clip.bottom};
    winTileColumn(v, x, ty0 + b.hV, ty1 - b.hV, (s & kScrollHeldBottomTrack) != 0 ? kVTrackHeld : kVTrack, afterKnob);
    const bool held = (s & kScrollHeldVKnob) != 0;
    const uint32_t cap = held ? kVKnobTopCapHeld : kVKnobTopCap;
    const int32_t capHeight = winImageSize(kVKnobTopCap).height;
    winBlitAt(v, cap, x, v->knobY0, clip);
    winBlitAt(v, cap + 1, x, v->knobY1 - capHeight, clip);
    winTileColumn(v, x, v->knobY0 + capHeight, v->knobY1 - capHeight, held ? kVKnobMiddleHeld : kVKnobMiddle, clip);
}

}  // namespace

void scrollInit(Window* window, WindowTreeBase& tree) {
    ScrollView* v = asView(window);
    winBaseInit(v, tree);
    if (Window* content = v->child) {
        v->contentWidth = content->offset.x1;
        v->contentHeight = content->offset.y1;
        v->contentX = v->contentY = 0;
    }
}

void scrollLayout(Window* window) {
    ScrollView* v = asView(window);
    v->state &= ~kShownBars;
    v->width = wrapped(int64_t{v->x1} - v->x0);
    v->height = wrapped(int64_t{v->y1} - v->y0);
    Window* content = v->child;
    if (content == nullptr) return;
    v->contentWidth = content->offset.x1;
    v->contentHeight = content->offset.y1;

    int64_t w = v->width, h = v->height;
    v->viewLeft = v->viewTop = 0;
    struct Border {
        uint32_t flag, image;
    };
    for (const Border border : {Border{kScrollOuterBorder, kOuterBorder}, Border{kScrollInnerBorder, kInnerBorder}}) {
        if ((v->state & border.flag) == 0) continue;
        const ImageSize s = winImageSize(border.image);
        v->viewLeft += s.width;
        v->viewTop += s.height;
        w -= 2 * int64_t{s.width};
        h -= 2 * int64_t{s.height};
    }

    // A bar is shown where the content does not fit, at the sides allowed;
    // one bar's thickness may make the content overflow the other way too.
    const auto keepAllowed = [v] { v->state &= ~(kShownBars & ~(v->state >> 4)); };
    const ImageSize hArrow = winImageSize(kLeftArrow);
    const ImageSize vArrow = winImageSize(kTopArrow);
    const int64_t hA = hArrow.height, wV = vArrow.width;
    if (v->contentWidth > w) v->state |= kScrollBarTop | kScrollBarBottom;
    if (v->contentHeight > h) v->state |= kScrollBarLeft | kScrollBarRight;
    keepAllowed();
    if ((v->state & (kScrollBarLeft | kScrollBarRight)) != 0 && v->contentWidth > w - wV) {
        v->state |= kScrollBarTop | kScrollBarBottom;
    }
    if ((v->state & (kScrollBarTop | kScrollBarBottom)) != 0 && v->contentHeight > h - hA) {
        v->state |= kScrollBarLeft | kScrollBarRight;
    }
    keepAllowed();

    if ((v->state & (kScrollBarTop | kScrollBarBottom)) != 0) {
        h -= hA;
        if ((v->state & kScrollBarTop) != 0) v->viewTop = narrow(v->viewTop + hA);
    }
    if ((v->state & (kScrollBarLeft | kScrollBarRight)) != 0) {
        w -= wV;
        if ((v->state & kScrollBarLeft) != 0) v->viewLeft = narrow(v->viewLeft + wV);
    }
    v->viewWidth = narrow(w);
    v->viewHeight = narrow(h);
    scrollUpdateBars(v);
}

void scrollUpdateBars(ScrollView* v) {
    Window* content = v->child;
    if (content == nullptr) return;
    v->contentWidth = content->offset.x1;
    v->contentHeight = content->offset.y1;
    // The content's far edge never stops short of the visible area's, and
    // its near edge never comes inside it.
    if (int64_t{v->contentWidth} + v->contentX < v->viewWidth) {
        v->contentX = narrow(int64_t{v->viewWidth} - v->contentWidth);
    }
    if (v->contentX > 0) v->contentX = 0;
    if (int64_t{v->contentHeight} + v->contentY < v->viewHeight) {
        v->contentY = narrow(int64_t{v->viewHeight} - v->contentHeight);
    }
    if (v->contentY > 0) v->contentY = 0;

    const int64_t left = int64_t{v->x0} + v->viewLeft + v->contentX;
    const int64_t top = int64_t{v->y0} + v->viewTop + v->contentY;
    content->x0 = wrapped(left + content->offset.x0);
    content->x1 = wrapped(left + v->contentWidth);
    content->y0 = wrapped(top + content->offset.y0);
    content->y1 = wrapped(top + v->contentHeight);
    content->windowClass->layout(content);

    const Bars b = barsOf(v);
    v->knobX0 = v->knobX1 = v->knobY0 = v->knobY1 = 0;
    if (b.horizontal && b.top) v->knobY0 = v->knobY1 = b.hA;
    if (b.vertical && b.left) v->knobX0 = v->knobX1 = b.wV;
    if (b.horizontal) {
        const int64_t track = int64_t{v->width} - 2 * int64_t{b.wA} - (b.vertical ? b.wV : 0);
        const Knob k = knobOf(v->viewWidth, track, v->contentWidth, v->contentX, winImageSize(kHKnobLeftCap).width);
        v->knobX0 = narrow(int64_t{v->knobX0} + b.wA + k.position);
        v->knobX1 = narrow(int64_t{v->knobX1} + b.wA + k.length + k.position);
    }
    if (b.vertical) {
        const int64_t track = int64_t{v->height} - 2 * int64_t{b.hV} - (b.horizontal ? b.hA : 0);
        const Knob k = knobOf(v->viewHeight, track, v->contentHeight, v->contentY, winImageSize(kVKnobTopCap).height);
        v->knobY0 = narrow(int64_t{v->knobY0} + b.hV + k.position);
        v->knobY1 = narrow(int64_t{v->knobY1} + b.hV + k.length + k.position);
    }
}

void scrollDraw(Window* window, ClipRect clip) {
    ScrollView* v = asView(window);
    if (!displayServices.dispLockFrame()) return;
    const Bars b = barsOf(v);
    // The free area, relative to the view, loses the bars' bands and the
    // borders; what is left is the visible area.
    int32_t fx0 = 0, fy0 = 0, fx1 = v->width, fy1 = v->height;
    if (b.horizontal) {
        if (b.top) {
            fy0 += b.hA;
        } else {
            fy1 -= b.hA;
        }
        drawHorizontalBar(v, b, clip);
    }
    if (b.vertical) {
        const int32_t x = b.left ? fx0 : fx1 - b.wV;
        if (b.left) {
            fx0 += b.wV;
        } else {
            fx1 -= b.wV;
        }
        drawVerticalBar(v, b, x, fy0, fy1, clip);
    }
    // The corner square between two bars is left as it is.
    if ((v->state & kScrollOuterBorder) != 0) drawBorder(v, kOuterBorder, fx0, fy0, fx1, fy1, clip);
    if ((v->state & kScrollInnerBorder) != 0) drawBorder(v, kInnerBorder, fx0, fy0, fx1, fy1, clip);
    if ((v->state & kScrollFillInside) != 0) {
        winTileRect(v, fx0, fy0, fx1, fy1, kInsideFill, clip);
    } else if ((v->state & kScrollFillPlain) != 0) {
        winTileRect(v, fx0, fy0, fx1, fy1, kPlainFill, clip);
    }
    displayServices.dispUnlockFrame();
    winBaseDraw(v, winClipTo(v, clip, fx0, fy0, fx1, fy1));
}

void scrollPress(Window* window, int32_t x, int32_t y, int32_t) {
    ScrollView* v = asView(window);
    const Bars b = barsOf(v);
    const int64_t rx = int64_t{x} - v->x0, ry = int64_t{y} - v->y0;
    const uint32_t part = partAt(v, b, rx, ry);
    switch (part) {
        case 0:
            return;
        case kScrollHeldHKnob:
            v->grabX = narrow(rx - v->knobX0);
            break;
        case kScrollHeldVKnob:
            v->grabY = narrow(ry - v->knobY0);
            break;
        case kScrollHeldLeftTrack:
        case kScrollHeldRightTrack:
        case kScrollHeldTopTrack:
        case kScrollHeldBottomTrack:
            pageBy(v, part);
            break;
        default:
            // An arrow moves the content only from the next tick on.
            v->state |= kScrollOverArrow;
            break;
    }
    v->state |= part;
    winMarkDirty(v);
}

void scrollDrag(Window* window, int32_t x, int32_t y, int32_t) {
    ScrollView* v = asView(window);
    const uint32_t s = v->state;
    if ((s & kHeldTracks) != 0) return;
    const Bars b = barsOf(v);
    const int64_t rx = int64_t{x} - v->x0, ry = int64_t{y} - v->y0;
    if ((s & kScrollHeldHKnob) != 0) {
        const int64_t p = rx - v->grabX - b.wA - (b.vertical && b.left ? b.wV : 0);
        const int64_t free =
            int64_t{v->width} - 2 * int64_t{b.wA} - (b.vertical ? b.wV : 0) - (int64_t{v->knobX1} - v->knobX0);
        if (free <= 0) return;  // a track too short for its knob
        v->contentX = narrow(-(p * (int64_t{v->contentWidth} - v->viewWidth) / free));
    } else if ((s & kScrollHeldVKnob) != 0) {
        const int64_t p = ry - v->grabY - b.hV - (b.horizontal && b.top ? b.hA : 0);
        const int64_t free =
            int64_t{v->height} - 2 * int64_t{b.hV} - (b.horizontal ? b.hA : 0) - (int64_t{v->knobY1} - v->knobY0);
        if (free <= 0) return;
        v->contentY = narrow(-(p * (int64_t{v->contentHeight} - v->viewHeight) / free));
    } else if ((s & kHeldArrows) != 0) {
        const bool over = partAt(v, b, rx, ry) == (s & kHeldArrows);
        if (over == ((s & kScrollOverArrow) != 0)) return;
        v->state ^= kScrollOverArrow;
    } else {
        return;
    }
    scrollUpdateBars(v);
    winMarkDirty(v);
}

void scrollRelease(Window* window, int32_t, int32_t, int32_t) {
    ScrollView* v = asView(window);
    // A track click moves the content by half a visible area at the press
    // and again now: one whole visible area.
    if (const uint32_t track = v->state & kHeldTracks; track != 0) pageBy(v, track);
    v->state &= ~(kHeldParts | kScrollOverArrow);
    winMarkDirty(v);
}

void scrollTick(Window* window) {
    ScrollView* v = asView(window);
    if ((v->state & kScrollOverArrow) == 0) return;
    switch (v->state & kHeldArrows) {
        case kScrollHeldLeftArrow:
            v->contentX = narrow(int64_t{v->contentX} + v->arrowStepX);
            break;
        case kScrollHeldRightArrow:
            v->contentX = narrow(int64_t{v->contentX} - v->arrowStepX);
            break;
        case kScrollHeldTopArrow:
            v->contentY = narrow(int64_t{v->contentY} + v->arrowStepY);
            break;
        case kScrollHeldBottomArrow:
            v->contentY = narrow(int64_t{v->contentY} - v->arrowStepY);
            break;
        default:
            return;
    }
    scrollUpdateBars(v);
    winMarkDirty(v);
}

void scrollWheel(Window* window, int32_t, int32_t, int32_t steps) {
    ScrollView* v = asView(window);
    if ((v->state & (kScrollBarLeft | kScrollBarRight)) == 0 || (v->state & kScrollOverArrow) != 0 ||
        (v->flags & kWinDisabled) != 0 || steps == 0) {
        return;
    }
    const Window* content = v->child;
    const bool list =
        content != nullptr && (content->windowClass == &textListClass || content->windowClass == &columnListClass);
    // A step away from the user brings the upper part of the content into view.
    v->contentY = narrow(int64_t{v->contentY} + int64_t{steps} * (list ? guiStyle.listWheelStep : guiStyle.wheelStep));
    scrollUpdateBars(v);
    winMarkDirty(v);
}

void scrollPressRight(Window* window, int32_t x, int32_t y, int32_t) {
    ScrollView* v = asView(window);
    // The pointer is held where the drag began while the content moves.
    mouseState.holdAtEvent.fetch_add(1, std::memory_order_relaxed);
    v->grabX = x;
    v->grabY = y;
    v->state &= ~(kHeldParts | kScrollOverArrow);
    if (!inVisibleArea(v, x, y)) return;
    v->state |= kScrollRightDrag;
    if (const uint32_t shape = dragShape(v); shape != 0) (void)mouseServices.mouseSetShape(shape);
}

void scrollDragRight(Window* window, int32_t x, int32_t y, int32_t) {
    ScrollView* v = asView(window);
    const int64_t dx = int64_t{x} - v->grabX, dy = int64_t{y} - v->grabY;
    if ((v->state & (kScrollBarTop | kScrollBarBottom)) != 0) v->contentX = narrow(v->contentX - dx);
    if ((v->state & (kScrollBarLeft | kScrollBarRight)) != 0) v->contentY = narrow(v->contentY - dy);
    scrollUpdateBars(v);
    winMarkDirty(v);
    // The pointer stands still while the content moves against the mouse.
    mouseServices.mouseSetPosition(v->grabX, v->grabY);
}

void scrollReleaseRight(Window* window, int32_t, int32_t, int32_t) {
    ScrollView* v = asView(window);
    mouseState.holdAtEvent.store(0, std::memory_order_relaxed);
    v->state &= ~kScrollRightDrag;
    (void)mouseServices.mouseSetShape(0);
}

uint32_t scrollHover(Window* window, int32_t, int32_t) {
    const ScrollView* v = asView(window);
    return (v->state & kScrollRightDrag) != 0 ? dragShape(v) : 0;
}

Window* scrollHitTest(Window* window, int32_t x, int32_t y) {
    ScrollView* v = asView(window);
    if ((v->state & kScrollRightDrag) == 0 && inVisibleArea(v, x, y)) return winBaseHitTest(v, x, y);
    return v;  // the bars and borders, and everything during a right-button drag
}

ScrollViewSize scrollViewSize(const Window* window) {
    if (window == nullptr || window->windowClass != &scrollViewClass) return {0, 0};
    const auto* v = static_cast<const ScrollView*>(window);
    return {v->viewWidth, v->viewHeight};
}

void scrollIntoView(Window* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (window == nullptr || window->windowClass != &scrollViewClass) return;
    ScrollView* v = asView(window);
    bool moved = false;
    if ((v->state & (kScrollBarTop | kScrollBarBottom)) != 0) {
        if (x1 > -int64_t{v->contentX} + v->viewWidth) {
            v->contentX = narrow(int64_t{v->viewWidth} - x1);
            moved = true;
        }
        if (x0 < -int64_t{v->contentX}) {
            v->contentX = narrow(-int64_t{x0});
            moved = true;
        }
    }
    if ((v->state & (kScrollBarLeft | kScrollBarRight)) != 0) {
        if (y1 > -int64_t{v->contentY} + v->viewHeight) {
            v->contentY = narrow(int64_t{v->viewHeight} - y1);
            moved = true;
        }
        if (y0 < -int64_t{v->contentY}) {
            v->contentY = narrow(-int64_t{y0});
            moved = true;
        }
    }
    if (moved) scrollUpdateBars(v);
    winMarkDirty(v);
}
