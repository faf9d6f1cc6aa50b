/*
 * Keeps the open top-level windows in a doubly linked list and supplies the default routines of a
 * widget class. The list runs from guiState.topWindow towards the back through behind, and towards
 * the front through next; inside a tree, next links siblings instead. A tree passes through
 * relocation once, then placement and layout, before it can be drawn or hit. The base routines
 * reach children through each child's own class, so an override governs its whole subtree. Opening
 * and closing also keep focus, capture and tooltip in guiState from pointing into a closed tree.
 */
#include "gui/window_ops.h"

#include "display/display_state.h"
#include "gui/input_routing.h"

namespace {

// Resolves one record's template links and marks it relocated.
void relocateRecord(Window* window, WindowTreeBase& tree) {
    // Any value but -1 marks the record as done, so winRelocateTree passes it over on a later
    // open. The real width comes from the layout.
    window->width = 0;
    window->next = tree.record(window->templateNext);
    window->child = tree.record(window->templateChild);
    window->parent = tree.record(window->templateParent);
    window->flags &= ~(kWinFocused | kWinDoubleClick);
}

// Places a root against the screen.
void placeOnScreen(Window* root) { winPlace(root, 0, 0, displayState.width, displayState.height); }

// The children from the last to the first: the one drawn last is on top.
Window* hitChildrenFromLast(Window* child, int32_t x, int32_t y) {
    if (child == nullptr) return nullptr;
    // Recursing before testing this child tries the siblings from the end of the list, the reverse
    // of the drawing order.
    if (Window* later = hitChildrenFromLast(child->next, x, y)) return later;
    // A disabled child hides its whole subtree from the pointer, but the siblings before it are
    // still tried as the recursion unwinds.
    if ((child->flags & kWinDisabled) != 0) return nullptr;
    // With kWinHitOutside the child's class is asked even for a point beyond its rectangle and
    // decides for itself.
    if (!winContains(child, x, y) && (child->flags & kWinHitOutside) == 0) return nullptr;
    return child->windowClass->hitTest(child, x, y);
}

// Climbs the parent links, so the root counts as part of its own tree. A null window is in no
// tree.
bool inTree(const Window* window, const Window* root) {
    for (const Window* w = window; w != nullptr; w = w->parent) {
        if (w == root) return true;
    }
    return false;
}

// Takes a top-level window that is not the front one out of the list; the
// capture, focus and tooltip leave it with it.
void closeBehind(Window* root) {
    // Both neighbours are joined before the root's own links are cleared, since each step needs
    // the other link.
    if (root->next != nullptr) root->next->behind = root->behind;
    if (root->behind != nullptr) root->behind->next = root->next;
    root->next = nullptr;
    root->behind = nullptr;
    GuiState& g = guiState;
    if (inTree(g.focusWindow, root)) winSetFocus(nullptr);
    // A capture held by another tree stays, so a drag going on in the front window continues.
    if (inTree(g.captureWindow, root)) {
        g.captureWindow = nullptr;
        g.pressedButton = kButtonNone;
    }
    if (inTree(g.tooltipWindow, root)) g.tooltipWindow = nullptr;
    if (inTree(g.pendingShapedButton, root)) g.pendingShapedButton = nullptr;
}

void tile(uint32_t image, int32_t startX, int32_t startY, int32_t endX, int32_t endY, ClipRect clip) {
    displayServices.blitSpriteTiled(displayState.screen, guiState.winGfx, image, startX, startY, endX, endY, clip);
}

}  // namespace

void winPlace(Window* window, int32_t parentX, int32_t parentY, int32_t parentWidth, int32_t parentHeight) {
    // The arithmetic wraps at 32 bits, as the layout rule defines it.
    auto edge = [](int32_t parentEdge, int32_t parentSize, uint32_t anchor, int32_t offset) {
        // Anchors are fractions of the parent's size in units of 1/2^31. With a size of 640 and an
        // anchor of 0x40000000 the shifted product is 320; a parent edge at 100 and an offset of
        // -10 then give 410. The product needs 64 bits.
        const uint64_t product = uint64_t(static_cast<uint32_t>(parentSize)) * anchor;
        const uint32_t placed =
            static_cast<uint32_t>(parentEdge) + static_cast<uint32_t>(product >> 31) + static_cast<uint32_t>(offset);
        return static_cast<int32_t>(placed);
    };
    window->x0 = edge(parentX, parentWidth, window->anchor.x0, window->offset.x0);
    window->y0 = edge(parentY, parentHeight, window->anchor.y0, window->offset.y0);
    window->x1 = edge(parentX, parentWidth, window->anchor.x1, window->offset.x1);
    window->y1 = edge(parentY, parentHeight, window->anchor.y1, window->offset.y1);
}

// ---- Base class ----------------------------------------------------------

void winBaseInit(Window* window, WindowTreeBase& tree) { winRelocateTree(window->child, tree); }

void winBaseSpare(Window*) {}

// Draws in list order, so a later sibling covers an earlier one. A child outside the clip is
// skipped with its subtree; the clip is passed on without being narrowed to the child.
void winBaseDraw(Window* window, ClipRect clip) {
    for (Window* c = window->child; c != nullptr; c = c->next) {
        if (c->x0 <= clip.right && c->y0 <= clip.bottom && clip.left < c->x1 && clip.top < c->y1) {
            c->windowClass->draw(c, clip);
        }
    }
}

// Needs the window's own edges set by winPlace first. Sizes go from parent to child, because each
// child is placed against the size just computed here. The unsigned subtraction wraps where a
// signed one could overflow.
void winBaseLayout(Window* window) {
    window->width = static_cast<int32_t>(static_cast<uint32_t>(window->x1) - static_cast<uint32_t>(window->x0));
    window->height = static_cast<int32_t>(static_cast<uint32_t>(window->y1) - static_cast<uint32_t>(window->y0));
    for (Window* c = window->child; c != nullptr; c = c->next) {
        winPlace(c, window->x0, window->y0, window->width, window->height);
        c->width = static_cast<int32_t>(static_cast<uint32_t>(c->x1) - static_cast<uint32_t>(c->x0));
        c->height = static_cast<int32_t>(static_cast<uint32_t>(c->y1) - static_cast<uint32_t>(c->y0));
        c->windowClass->layout(c);
    }
}

// These six empty routines end the matter at this widget: unlike winBasePressRight and
// winBaseWheel, they pass nothing to the parent.
void winBasePress(Window*, int32_t, int32_t, int32_t) {}
void winBaseRelease(Window*, int32_t, int32_t, int32_t) {}
void winBaseReleaseRight(Window*, int32_t, int32_t, int32_t) {}
void winBaseDrag(Window*, int32_t, int32_t, int32_t) {}
void winBaseDragRight(Window*, int32_t, int32_t, int32_t) {}
void winBaseTick(Window*) {}

void winBasePressRight(Window* window, int32_t x, int32_t y, int32_t wheel) {
    // The press rises to the nearest ancestor whose class handles it; that
    // one then holds the capture and gets the drags and the release.
    Window* parent = window->parent;
    // The press has climbed past the root and no class took it, so the capture ends.
    if (parent == nullptr) {
        guiState.captureWindow = nullptr;
        guiState.pressedButton = kButtonNone;
        return;
    }
    // Set before the call, so the parent's routine may still change it; a parent that also uses
    // this base routine moves the capture one level further up.
    guiState.captureWindow = parent;
    parent->windowClass->pressRight(parent, x, y, wheel);
}

uint32_t winBaseHover(Window*, int32_t, int32_t) { return 0; }

// Falls back to the window itself without testing the point; hitChildrenFromLast has done that
// before asking a child.
Window* winBaseHitTest(Window* window, int32_t x, int32_t y) {
    if (Window* hit = hitChildrenFromLast(window->child, x, y)) return hit;
    return window;
}

bool winBaseKeyPress(Window*, uint32_t, uint32_t) { return false; }

// Bits outside andMask are cleared first, then orMask is set, throughout the subtree. winOpen
// passes (~kWinFront, 0) to take the front mark away and (~0u, kWinFront) to give it.
void winBaseChangeFlags(Window* window, uint32_t andMask, uint32_t orMask) {
    window->flags = (window->flags & andMask) | orMask;
    for (Window* c = window->child; c != nullptr; c = c->next) c->windowClass->changeFlags(c, andMask, orMask);
}

// The base class compares no code of its own; it only hands the code down.
void winBaseDisableByCode(Window* window, GuiEventCode code) {
    for (Window* c = window->child; c != nullptr; c = c->next) c->windowClass->disableByCode(c, code);
}

void winBaseEnableByCode(Window* window, GuiEventCode code) {
    for (Window* c = window->child; c != nullptr; c = c->next) c->windowClass->enableByCode(c, code);
}

// A wheel step that no ancestor's class handles is lost at the root.
void winBaseWheel(Window* window, int32_t x, int32_t y, int32_t steps) {
    if (Window* parent = window->parent) parent->windowClass->wheel(parent, x, y, steps);
}

// ---- Operations ----------------------------------------------------------

bool winIsOpen(const Window* root) {
    for (const Window* w = guiState.topWindow; w != nullptr; w = w->behind) {
        if (w == root) return true;
    }
    return false;
}

void winOpen(WindowTreeBase& tree, const WindowCallbacks* callbacks) {
    Window* root = tree.root();
    GuiState& g = guiState;
    // Opened twice, the tree would stand in the list twice and the list would
    // run in a circle: it comes to the front instead.
    if (winIsOpen(root)) {
        root->callbacks = callbacks;
        winBringToFront(root);
        return;
    }
    placeOnScreen(root);
    root->callbacks = callbacks;
    root->next = nullptr;
    // Must precede the layout and the flag change, which both follow the child links resolved
    // here.
    if (root->width == -1) winRelocateTree(root, tree);

    Window* old = g.topWindow;
    root->behind = old;
    g.topWindow = root;
    if (old != nullptr) {
        old->next = root;
        // Strips the front mark from the old window's whole tree before the new one receives it.
        old->windowClass->changeFlags(old, ~kWinFront, 0);
    }
    root->windowClass->layout(root);
    root->windowClass->changeFlags(root, ~0u, kWinFront);
    winFocusFirst(root);
    // A drag begun in the window now behind must not go on receiving the pointer.
    g.captureWindow = nullptr;
    g.pressedButton = kButtonNone;
    g.tooltipWindow = nullptr;
}

bool winClose(Window* window) {
    if (window == nullptr) return true;
    Window* root = winRoot(window);
    if (!winIsOpen(root)) return true;
    // Asked before anything is changed, so a refusal leaves list, focus and capture as they were.
    if (root->callbacks != nullptr && root->callbacks->onClose != nullptr && !root->callbacks->onClose(root)) {
        return false;
    }
    GuiState& g = guiState;
    // Compared after onClose has run: a window opened by that routine is now in front, and this
    // root then leaves through closeBehind.
    if (root != g.topWindow) {
        // Only the front window is meant to be closed; a window behind is
        // taken out of the list without disturbing the front one.
        closeBehind(root);
        return true;
    }
    g.topWindow = root->behind;
    // The flag goes with the focus, so a reopened tree shows no stale focus.
    winSetFocus(nullptr);
    root->behind = nullptr;
    if (Window* top = g.topWindow) {
        // Its next still points at the closed root, and winDrawAll would follow it and draw that
        // window again.
        top->next = nullptr;
        top->windowClass->changeFlags(top, ~0u, kWinFront);
        winFocusFirst(top);
    }
    g.captureWindow = nullptr;
    g.pressedButton = kButtonNone;
    g.pendingShapedButton = nullptr;
    if (inTree(g.tooltipWindow, root)) g.tooltipWindow = nullptr;
    return true;
}

bool winCloseAll() {
    while (guiState.topWindow != nullptr) {
        // Windows closed before a refusal stay closed.
        if (!winClose(guiState.topWindow)) return false;
    }
    return true;
}

bool winRegisterEvents(EventTable table, uint32_t eventClass) {
    if (eventClass >= kEventClassCount) return false;
    // A later registration for the same class replaces the earlier table.
    eventTableRegistry.tables[eventClass] = table;
    return true;
}

void winPostEvent(GuiEventCode code, GuiEventValue value) {
    GuiState& g = guiState;
    // The queue is null before winStartup allocates it and after winShutdown, so events posted
    // then are dropped without a report.
    if (code == kNoEvent || g.eventQueue == nullptr || g.eventCount >= kEventQueueCapacity) return;
    g.eventQueue[g.eventCount++] = GuiEvent{code, value};
}

void winEnableByCode(Window* window, GuiEventCode code) {
    // A root's next is the top-level window in front, not a sibling.
    for (Window* w = window; w != nullptr; w = w->parent != nullptr ? w->next : nullptr) {
        w->windowClass->enableByCode(w, code);
    }
}

void winDisableByCode(Window* window, GuiEventCode code) {
    for (Window* w = window; w != nullptr; w = w->parent != nullptr ? w->next : nullptr) {
        w->windowClass->disableByCode(w, code);
    }
}

void winMarkDirty(Window*) {}
void winMarkAllDirty() {}

void winRelocateTree(Window* window, WindowTreeBase& tree) {
    // The step to w->next comes after relocateRecord has resolved that link. The first sibling
    // already relocated ends the walk.
    for (Window* w = window; w != nullptr && w->width == -1; w = w->next) {
        relocateRecord(w, tree);
        // Runs after the links are resolved, because winBaseInit descends into window->child from
        // here.
        w->windowClass->init(w, tree);
    }
}

Window* winRoot(Window* window) {
    while (window != nullptr && window->parent != nullptr) window = window->parent;
    return window;
}

void winRelayoutAll() {
    for (Window* w = guiState.topWindow; w != nullptr; w = w->behind) {
        // The root's edges must follow the new screen size first; the layout derives all sizes
        // below from them.
        placeOnScreen(w);
        w->windowClass->layout(w);
    }
}

void winTileRow(const Window* window, int32_t x0, int32_t y, int32_t x1, uint32_t image, ClipRect clip) {
    // kTileOnce stands in for the end position of the direction that does not repeat, here the
    // vertical one.
    tile(image, window->x0 + x0, window->y0 + y, window->x0 + x1, kTileOnce, clip);
}

void winTileColumn(const Window* window, int32_t x, int32_t y0, int32_t y1, uint32_t image, ClipRect clip) {
    tile(image, window->x0 + x, window->y0 + y0, kTileOnce, window->y0 + y1, clip);
}

void winTileRect(const Window* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t image,
                 ClipRect clip) {
    tile(image, window->x0 + x0, window->y0 + y0, window->x0 + x1, window->y0 + y1, clip);
}
