// The PageContainer: shows one of several page trees at a time. The page
// shown is the container's only child, so drawing, hit tests, tree walks
// and the focus reach only that page; layout, flag changes and group
// switching reach every page, so a hidden page is up to date when shown.
//
// In a template the pages are written as the container's children, one
// level deeper, and `pageIndex` names each by its index in the tree (-1 for
// an empty page, which shows nothing). The container's state holds the
// page count. Its init resolves them and unlinks them from one another.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gui/window.h"

inline constexpr uint32_t kPageCapacity = 16;

struct PageContainerFields {
    std::array<int32_t, kPageCapacity> pageIndex{};
    // The pages once the tree is open; null for an empty page.
    std::array<Window*, kPageCapacity> page{};
};
struct PageContainer : Window, PageContainerFields {};

void pageInit(Window* window, WindowTreeBase& tree);
void pageLayout(Window* window);
Window* pageHitTest(Window* window, int32_t x, int32_t y);
void pageChangeFlags(Window* window, uint32_t andMask, uint32_t orMask);
void pageDisableByCode(Window* window, GuiEventCode code);
void pageEnableByCode(Window* window, GuiEventCode code);

inline constexpr WindowClass pageContainerClass{
    .init = pageInit,
    .layout = pageLayout,
    .hitTest = pageHitTest,
    .changeFlags = pageChangeFlags,
    .disableByCode = pageDisableByCode,
    .enableByCode = pageEnableByCode,
};

// Shows page n; nothing when n is not one of its pages or is shown already.
// The focus leaves the page hidden and may enter the page shown.
void pageSelect(Window* container, uint32_t n);
// The number of the page shown; none when the shown tree is none of its pages.
std::optional<uint32_t> pageCurrent(const Window* container);

// The focus leaves the windows below the container: when one of them has
// it, it moves on in tree order to a window outside the container, or to
// nobody.
void pageFocusLeave(Window* container);
// When nobody has the focus, the first window below the container in tree
// order that can take it gets it (disabled ones are passed over).
void pageFocusEnter(Window* container);
