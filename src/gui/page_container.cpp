#include "gui/page_container.h"

#include <algorithm>

#include "gui/gui_state.h"
#include "gui/input_routing.h"
#include "gui/window_ops.h"

namespace {

PageContainer* asContainer(Window* w) { return static_cast<PageContainer*>(w); }

uint32_t pageCount(const PageContainer* c) { return std::min(c->state, kPageCapacity); }

bool isBelow(const Window* w, const Window* container) {
    for (; w != nullptr; w = w->parent) {
        if (w->parent == container) return true;
    }
    return false;
}

// Pre-order below the container: the window after w, or null at the end.
Window* nextBelow(Window* w, const Window* container) {
    if (w->child != nullptr) return w->child;
    for (; w != nullptr && w != container; w = w->parent) {
        if (w->next != nullptr) return w->next;
    }
    return nullptr;
}

// Runs a base routine once with every page as the container's only child;
// the page shown stays shown.
template <class Routine>
void forEachPage(PageContainer* c, Routine routine) {
    Window* shown = c->child;
    for (uint32_t i = 0; i < pageCount(c); ++i) {
        if (c->page[i] == nullptr) continue;
        c->child = c->page[i];
        routine();
    }
    c->child = shown;
}

}  // namespace

void pageInit(Window* window, WindowTreeBase& tree) {
    PageContainer* c = asContainer(window);
    const uint32_t count = pageCount(c);
    // A page must be one of the container's own children in the template;
    // any other reference is taken as an empty page.
    for (uint32_t i = 0; i < kPageCapacity; ++i) {
        Window* p = i < count ? tree.record(c->pageIndex[i]) : nullptr;
        if (p != nullptr && tree.record(p->templateParent) != c) p = nullptr;
        c->page[i] = p;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (c->page[i] != nullptr) winRelocateTree(c->page[i], tree);
    }
    // The pages are relocated as siblings; shown one at a time, each is the
    // container's only child.
    for (uint32_t i = 0; i < count; ++i) {
        if (c->page[i] != nullptr) c->page[i]->next = nullptr;
    }
    c->child = count > 0 ? c->page[0] : nullptr;
}

void pageLayout(Window* window) {
    PageContainer* c = asContainer(window);
    winBaseLayout(c);
    forEachPage(c, [c] { winBaseLayout(c); });
}

Window* pageHitTest(Window* window, int32_t x, int32_t y) {
    Window* hit = winBaseHitTest(window, x, y);
    return hit == window ? nullptr : hit;
}

void pageChangeFlags(Window* window, uint32_t andMask, uint32_t orMask) {
    PageContainer* c = asContainer(window);
    c->flags = (c->flags & andMask) | orMask;
    forEachPage(c, [c, andMask, orMask] { winBaseChangeFlags(c, andMask, orMask); });
}

void pageDisableByCode(Window* window, GuiEventCode code) {
    PageContainer* c = asContainer(window);
    forEachPage(c, [c, code] { winBaseDisableByCode(c, code); });
}

void pageEnableByCode(Window* window, GuiEventCode code) {
    PageContainer* c = asContainer(window);
    forEachPage(c, [c, code] { winBaseEnableByCode(c, code); });
}

void pageSelect(Window* container, uint32_t n) {
    PageContainer* c = asContainer(container);
    if (n >= pageCount(c) || c->page[n] == c->child) return;
    pageFocusLeave(c);
    c->child = c->page[n];
    pageFocusEnter(c);
    winMarkDirty(c);
}

std::optional<uint32_t> pageCurrent(const Window* container) {
    const PageContainer* c = static_cast<const PageContainer*>(container);
    for (uint32_t i = 0; i < pageCount(c); ++i) {
        if (c->page[i] == c->child) return i;
    }
    return std::nullopt;
}

void pageFocusLeave(Window* container) {
    if (!isBelow(guiState.focusWindow, container)) return;
    // The next focusable window may lie in the same page; the walk goes on
    // until it leaves the container. Once it has passed more windows than
    // the container holds, it is going round inside it: every focusable
    // window is in there, and nobody keeps the focus.
    uint32_t below = 0;
    for (Window* w = container->child; w != nullptr; w = nextBelow(w, container)) ++below;
    for (uint32_t moves = 0; moves <= below; ++moves) {
        Window* before = guiState.focusWindow;
        winFocusNext();
        if (!isBelow(guiState.focusWindow, container)) return;
        if (guiState.focusWindow == before) break;
    }
    winSetFocus(nullptr);
}

void pageFocusEnter(Window* container) {
    if (guiState.focusWindow != nullptr) return;
    for (Window* w = container->child; w != nullptr; w = nextBelow(w, container)) {
        if ((w->flags & kWinDisabled) == 0 && (w->flags & kWinCanFocus) != 0) {
            winSetFocus(w);
            return;
        }
    }
}
