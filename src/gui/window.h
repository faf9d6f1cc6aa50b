// Windows and widgets: the Window record, the 18-routine class table, the
// five dialog routines of a top-level window, and the templates that every
// screen is written in.
//
// A screen is a tree of Window records written as data: a WindowTree lists
// the records root first, in tree order, each with its depth in the tree
// (the root 0, its children 1, ...), so the list reads like the indented
// tree of the screen's design:
//
//   constinit WindowTree confirmDialog{
//       FramedPanel{{.depth = 0, .windowClass = &framedPanelClass, .anchor = kAnchorCentre,
//                    .offset = {-150, -60, 150, 60}}},
//       Caption    {{.depth = 1, ...}, {.text = 0x2041}},
//       TextButton {{.depth = 1, ..., .eventCode = 0x0000}, {.text = 0x100}},
//   };
//
// The tree's constructor runs at compile time: it checks the depths (one
// root, no level skipped) and derives each record's template links (next
// sibling, first child, parent) as indices into the list. The first open
// turns them into pointers (winRelocateTree) and runs every record's init
// once; the records are then reused by every later open. A screen that must
// start fresh each time opens a copy of its template.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "display/display_services.h"
#include "platform/string_table.h"

struct Window;
struct WindowCallbacks;
class WindowTreeBase;

// An event code: event class × 256 + the index of the routine in the class's
// EventTable. kNoEvent posts nothing.
using GuiEventCode = uint32_t;
inline constexpr GuiEventCode kNoEvent = 0xFFFFFFFFu;

// WindowFlags.
inline constexpr uint32_t kWinFront = 0x1;           // belongs to the front top-level window
inline constexpr uint32_t kWinDefaultFocus = 0x2;    // takes the focus when its tree comes to the front
inline constexpr uint32_t kWinFocused = 0x4;         // has the keyboard focus
inline constexpr uint32_t kWinDisabled = 0x8;        // passed over by hit tests, keys and focus moves
inline constexpr uint32_t kWinTabStop = 0x20;        // can take the keyboard focus
inline constexpr uint32_t kWinHitOutside = 0x40;     // the base hit test looks into it outside its rectangle
inline constexpr uint32_t kWinDoubleClick = 0x80;    // last press: double click or middle button
inline constexpr uint32_t kWinTooltip = 0x100;       // has a tooltip
inline constexpr uint32_t kWinTooltipMarkup = 0x200; // the tooltip is tooltipMarkup, not tooltipText
inline constexpr uint32_t kWinCanFocus = kWinDefaultFocus | kWinTabStop;

// A root whose state has this bit is passed over by the search for the
// top-level window under a press.
inline constexpr uint32_t kRootStatePressThrough = 0x100;

// Anchor fractions of the parent's size: 0 its left or top edge, the middle,
// 0x80000000 its right or bottom edge.
inline constexpr uint32_t kAnchorStart = 0;
inline constexpr uint32_t kAnchorMiddle = 0x40000000u;
inline constexpr uint32_t kAnchorEnd = 0x80000000u;

// One value for each edge of a window.
template <class T>
struct WindowEdges {
    T x0 = 0;
    T y0 = 0;
    T x1 = 0;
    T y1 = 0;
    constexpr bool operator==(const WindowEdges&) const = default;
};

// The anchors most templates use.
inline constexpr WindowEdges<uint32_t> kAnchorFill{kAnchorStart, kAnchorStart, kAnchorEnd, kAnchorEnd};
inline constexpr WindowEdges<uint32_t> kAnchorCentre{kAnchorMiddle, kAnchorMiddle, kAnchorMiddle, kAnchorMiddle};

// The base class: what makes a plain window a container (window_ops.cpp).
// Class routines of other classes call them to do the base work.
void winBaseInit(Window* window, WindowTreeBase& tree);
void winBaseSpare(Window* window);
void winBaseDraw(Window* window, ClipRect clip);
void winBaseLayout(Window* window);
void winBasePress(Window* window, int32_t x, int32_t y, int32_t wheel);
void winBaseRelease(Window* window, int32_t x, int32_t y, int32_t wheel);
void winBasePressRight(Window* window, int32_t x, int32_t y, int32_t wheel);
void winBaseReleaseRight(Window* window, int32_t x, int32_t y, int32_t wheel);
void winBaseDrag(Window* window, int32_t x, int32_t y, int32_t wheel);
void winBaseDragRight(Window* window, int32_t x, int32_t y, int32_t wheel);
uint32_t winBaseHover(Window* window, int32_t x, int32_t y);
Window* winBaseHitTest(Window* window, int32_t x, int32_t y);
bool winBaseKeyPress(Window* window, uint32_t key, uint32_t modifiers);
void winBaseChangeFlags(Window* window, uint32_t andMask, uint32_t orMask);
void winBaseDisableByCode(Window* window, GuiEventCode code);
void winBaseEnableByCode(Window* window, GuiEventCode code);
void winBaseTick(Window* window);
void winBaseWheel(Window* window, int32_t x, int32_t y, int32_t steps);

// The 18 routines of a window class, in slot order. Every routine takes the
// window first; coordinates are screen pixels; wheel is the wheel steps of
// the mouse event behind the call. A class names the routines it overrides
// and keeps the base routine in every other slot:
//
//   constexpr WindowClass textButtonClass{.init = textButtonInit, .draw = textButtonDraw, ...};
struct WindowClass {
    using InitRoutine = void (*)(Window* window, WindowTreeBase& tree);
    using PlainRoutine = void (*)(Window* window);
    using DrawRoutine = void (*)(Window* window, ClipRect clip);
    using PointerRoutine = void (*)(Window* window, int32_t x, int32_t y, int32_t wheel);
    using HoverRoutine = uint32_t (*)(Window* window, int32_t x, int32_t y);
    using HitTestRoutine = Window* (*)(Window* window, int32_t x, int32_t y);
    using KeyRoutine = bool (*)(Window* window, uint32_t key, uint32_t modifiers);
    using FlagsRoutine = void (*)(Window* window, uint32_t andMask, uint32_t orMask);
    using CodeRoutine = void (*)(Window* window, GuiEventCode code);
    using WheelRoutine = void (*)(Window* window, int32_t x, int32_t y, int32_t steps);

    // 0: once, when the record is relocated; relocates and initialises the children.
    InitRoutine init = winBaseInit;
    // 1: never called.
    PlainRoutine spare = winBaseSpare;
    // 2: the window, normally followed by its children, inside the clip rectangle.
    DrawRoutine draw = winBaseDraw;
    // 3: sets width and height and lays out the children.
    PlainRoutine layout = winBaseLayout;
    // 4 to 9: the primary or middle button, the right button, and the pointer
    // moving while the window holds their capture (also once right after a press).
    PointerRoutine press = winBasePress;
    PointerRoutine release = winBaseRelease;
    PointerRoutine pressRight = winBasePressRight;
    PointerRoutine releaseRight = winBaseReleaseRight;
    PointerRoutine drag = winBaseDrag;
    PointerRoutine dragRight = winBaseDragRight;
    // 10: the pointer over the window without a capture; the pointer shape wanted there.
    HoverRoutine hover = winBaseHover;
    // 11: the window a point inside this one belongs to (itself or a descendant), or null.
    HitTestRoutine hitTest = winBaseHitTest;
    // 12: a key offered to the window; true when it took it.
    KeyRoutine keyPress = winBaseKeyPress;
    // 13: flags = (flags AND andMask) OR orMask on the window and its subtree.
    FlagsRoutine changeFlags = winBaseChangeFlags;
    // 14, 15: the widgets of the subtree whose group code is the code.
    CodeRoutine disableByCode = winBaseDisableByCode;
    CodeRoutine enableByCode = winBaseEnableByCode;
    // 16: once per 20 Hz tick while the window holds the capture or the focus.
    PlainRoutine tick = winBaseTick;
    // 17: the wheel turned with the pointer over the window.
    WheelRoutine wheel = winBaseWheel;
};

// The plain container: every slot the base routine.
inline constexpr WindowClass winBaseClass{};

// The five dialog routines of a top-level window; each may be null.
struct WindowCallbacks {
    // False refuses the close.
    bool (*onClose)(Window* root) = nullptr;
    // Once per 20 Hz tick while this window is the front one.
    void (*onTick)(Window* root) = nullptr;
    // A press missed this window; `behind` is the top-level window behind it
    // (null after the last). False swallows the press: no window behind gets it.
    bool (*onPressOutside)(Window* behind) = nullptr;
    // Every key that no widget took.
    void (*onKey)(Window* root, uint32_t key, uint32_t modifiers) = nullptr;
    // The pointer is outside this window: 0 or more ends the search for the
    // window under it, a negative value lets the windows behind be searched.
    int32_t (*onHoverOutside)(Window* root) = nullptr;
};

// The record that begins every window and widget. A widget class adds its
// own fields by deriving from it. A reference that names no window is null.
struct Window {
    // The record's depth in its template (the root 0) and the template links
    // that follow from it: indices into the tree, -1 for none. WindowTree
    // derives the links; the first open resolves them into the pointers below.
    int32_t depth = 0;
    int32_t templateNext = -1;
    int32_t templateChild = -1;
    int32_t templateParent = -1;

    // Next sibling in the parent's child list (children are kept in drawing
    // order, first drawn first); for a top-level window's root: the top-level
    // window in front of it.
    Window* next = nullptr;
    // First child.
    Window* child = nullptr;
    Window* parent = nullptr;
    const WindowClass* windowClass = &winBaseClass;

    // The screen rectangle; x1 and y1 exclusive. Layout fills it.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    // Each edge = the parent's edge + (parent size × anchor) >> 31 + offset.
    WindowEdges<uint32_t> anchor{};
    WindowEdges<int32_t> offset{};
    // The size after layout; -1 in a template marks a record not yet relocated.
    int32_t width = -1;
    int32_t height = -1;
    uint32_t flags = 0;
    // Class state bits, defined by each class.
    uint32_t state = 0;
    // The event a widget posts (with itself as the value).
    GuiEventCode eventCode = kNoEvent;
    // Root of a top-level window: its dialog routines, and the top-level
    // window behind it.
    const WindowCallbacks* callbacks = nullptr;
    Window* behind = nullptr;
    // The tooltip of a window with kWinTooltip: the text of tooltipText, or
    // with kWinTooltipMarkup the markup text tooltipMarkup.
    TextId tooltipText = kTextIdEmpty;
    const char16_t* tooltipMarkup = nullptr;
};

// Whether the point lies in the window's rectangle.
inline bool winContains(const Window* window, int32_t x, int32_t y) {
    return x >= window->x0 && x < window->x1 && y >= window->y0 && y < window->y1;
}

// Template records: a record of a window class at a depth of the tree, with
// its anchors and offsets; every other field as the record's type starts it.
inline constexpr WindowEdges<uint32_t> kAnchorAcrossTop{kAnchorStart, kAnchorStart, kAnchorEnd, kAnchorStart};
inline constexpr WindowEdges<uint32_t> kAnchorAcrossBottom{kAnchorStart, kAnchorEnd, kAnchorEnd, kAnchorEnd};

// A template's file takes them in with "using namespace win_template;".
namespace win_template {

template <class Record>
constexpr Record rec(int32_t depth, const WindowClass* windowClass, WindowEdges<uint32_t> anchor = {},
                     WindowEdges<int32_t> offset = {}) {
    Record r{};
    r.depth = depth;
    r.windowClass = windowClass;
    r.anchor = anchor;
    r.offset = offset;
    return r;
}

// A plain container record.
constexpr Window plain(int32_t depth, WindowEdges<uint32_t> anchor = kAnchorFill, WindowEdges<int32_t> offset = {}) {
    return rec<Window>(depth, &winBaseClass, anchor, offset);
}

}  // namespace win_template

// Places the four edges of a window by its anchors and offsets inside the
// rectangle of a parent at (parentX, parentY) of the given size: each edge is
// the parent's edge + ((size × anchor) >> 31) + offset, the product unsigned
// 64-bit, its low 32 bits kept. Width and height are left as they are.
void winPlace(Window* window, int32_t parentX, int32_t parentY, int32_t parentWidth, int32_t parentHeight);

// A tree's records, reached by their index in the template.
class WindowTreeBase {
public:
    [[nodiscard]] uint32_t size() const { return count_; }
    // The record at the index; null for -1 or an index beyond the tree.
    [[nodiscard]] Window* record(int32_t index) {
        return index >= 0 && static_cast<uint32_t>(index) < count_ ? at_(*this, static_cast<uint32_t>(index)) : nullptr;
    }
    [[nodiscard]] Window* root() { return record(0); }

protected:
    using RecordAt = Window* (*)(WindowTreeBase& tree, uint32_t index);
    constexpr WindowTreeBase(uint32_t count, RecordAt at) : count_(count), at_(at) {}

private:
    uint32_t count_;
    RecordAt at_;
};

namespace window_tree_detail {

// Checks the depths of a template and derives its links: the parent is the
// nearest record before with a smaller depth, the first child the record
// right behind when it is one level deeper, the next sibling the first
// record behind at the same depth before any shallower one.
consteval void linkByDepth(Window* const* records, uint32_t count) {
    if (count == 0) throw "a window tree holds at least its root";
    if (count > 0x7FFFFFFF) throw "a window tree is too large";
    if (records[0]->depth != 0) throw "the first record of a window tree is its root, at depth 0";
    for (uint32_t i = 1; i < count; ++i) {
        if (records[i]->depth <= 0) throw "a window tree has one root: every other record is deeper";
        if (records[i]->depth > records[i - 1]->depth + 1) throw "a window tree record skips a level";
    }
    for (uint32_t i = 0; i < count; ++i) {
        Window* r = records[i];
        r->templateNext = r->templateChild = r->templateParent = -1;
        for (uint32_t j = i; j-- > 0;) {
            if (records[j]->depth < r->depth) {
                r->templateParent = static_cast<int32_t>(j);
                break;
            }
        }
        for (uint32_t j = i + 1; j < count; ++j) {
            if (records[j]->depth <= r->depth) {
                if (records[j]->depth == r->depth) r->templateNext = static_cast<int32_t>(j);
                break;
            }
        }
        if (i + 1 < count && records[i + 1]->depth > r->depth) r->templateChild = static_cast<int32_t>(i + 1);
    }
}

// One record of a tree, told apart from the others by its index. The tree
// holds its records as bases of one flat struct: the compiler works linearly
// in the number of records, which a nested tuple does not.
template <std::size_t I, class Record>
struct TreeRecord {
    Record record;
};

template <std::size_t I, class Record>
constexpr Record& recordOf(TreeRecord<I, Record>& entry) {
    return entry.record;
}
template <std::size_t I, class Record>
constexpr const Record& recordOf(const TreeRecord<I, Record>& entry) {
    return entry.record;
}

template <class Indices, class... Records>
struct TreeRecords;  // the records of a tree, each its own base

template <std::size_t... I, class... R>
struct TreeRecords<std::index_sequence<I...>, R...> : TreeRecord<I, R>... {
    constexpr explicit TreeRecords(R... records) : TreeRecord<I, R>{records}... {}
};

}  // namespace window_tree_detail

// A template: the records of one screen, root first, in tree order. Its
// records are reached by index (`tree.get<3>()`) or through the base.
template <class... Records>
class WindowTree : public WindowTreeBase {
    static_assert(sizeof...(Records) > 0, "a window tree holds at least its root");
    static_assert(std::ranges::all_of(std::array<bool, sizeof...(Records)>{std::is_base_of_v<Window, Records>...},
                                      [](bool isWindow) { return isWindow; }),
                  "every record of a window tree is a Window");

public:
    static constexpr uint32_t kSize = sizeof...(Records);

    consteval WindowTree(Records... records)  // NOLINT: templates read as lists
        : WindowTreeBase(kSize, &recordAt), records_(records...) {
        const auto all = [this]<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<Window*, kSize>{static_cast<Window*>(&window_tree_detail::recordOf<I>(records_))...};
        }(std::index_sequence_for<Records...>{});
        window_tree_detail::linkByDepth(all.data(), kSize);
    }

    template <std::size_t I>
    constexpr auto& get() {
        return window_tree_detail::recordOf<I>(records_);
    }
    template <std::size_t I>
    constexpr const auto& get() const {
        return window_tree_detail::recordOf<I>(records_);
    }

private:
    template <std::size_t I>
    static Window* recordAtIndex(WindowTreeBase& tree) {
        return &window_tree_detail::recordOf<I>(static_cast<WindowTree&>(tree).records_);
    }
    static Window* recordAt(WindowTreeBase& tree, uint32_t index) {
        static constexpr auto kTable = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<Window* (*)(WindowTreeBase&), kSize>{&recordAtIndex<I>...};
        }(std::index_sequence_for<Records...>{});
        return kTable[index](tree);
    }

    window_tree_detail::TreeRecords<std::index_sequence_for<Records...>, Records...> records_;
};

template <class... Records>
WindowTree(Records...) -> WindowTree<Records...>;
