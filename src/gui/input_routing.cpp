/*
 * Turns queued keys and mouse events into calls on window class routines, keeping what must last
 * between events in guiState. A press searches the top-level list from the front and stores its
 * target as captureWindow; drags and the matching release then go there until the release clears
 * it. Focus changes pass through winSetFocus, which keeps focusWindow and the kWinFocused flag in
 * step. Pointer moves also feed the tooltip state, which ticks count down and winTooltipDraw
 * reads.
 */
#include "gui/input_routing.h"

#include "display/display_state.h"
#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "gui/window_ops.h"
#include "platform/mouse.h"
#include "platform/services.h"

#include <algorithm>

namespace {

// The state bits a pending shaped button loses when a press does not go to it.
constexpr uint32_t kShapedButtonPressBits = 0x1 | 0x2 | 0x200 | 0x400;

bool canTakeFocus(const Window* w) { return (w->flags & kWinCanFocus) != 0 && (w->flags & kWinDisabled) == 0; }

// Pre-order within the root's tree: the window after w, or null at the end.
Window* treeNext(Window* w, const Window* root) {
    // Children come before siblings: for a root with children A and B, where A has child A1, the
    // order is root, A, A1, B. The climb from B then arrives at the root and yields null.
    if (w->child != nullptr) return w->child;
    // A root's next is the top-level window in front, not a sibling.
    while (w != root && w != nullptr) {
        if (w->next != nullptr) return w->next;
        w = w->parent;
    }
    return nullptr;
}

// Tree order from a window on, wrapping once through its root: when the
// climb passes the root, the root itself comes next and the walk goes on
// with its first child; the second pass ends the walk.
class WrappingWalk {
public:
    explicit WrappingWalk(Window* start) : root_(winRoot(start)) {}

    Window* after(Window* w) {
        if (w->child != nullptr) return w->child;
        while (w != nullptr) {
            // From B in a root with children A, B, C the walk gives C, the root, A, then B, where
            // the callers stop. The limit of two passes ends the walk even if the start is no
            // longer reachable through child links, as for a window in a page that is not shown.
            if (w == root_) return ++rootPasses_ == 2 ? nullptr : root_;
            if (w->next != nullptr) return w->next;
            w = w->parent;
        }
        return nullptr;
    }

private:
    Window* root_;
    // Not reset, so each search needs a fresh walk object.
    int rootPasses_ = 0;
};

// Key step 4: the windows after the focus window that can take the focus
// are offered the key; the first that takes it gets the focus too.
bool offerToFocusables(Window* focus, uint32_t key, uint32_t modifiers) {
    WrappingWalk walk(focus);
    // dispatchKey has already offered the key to the focus window, so coming round to it ends the
    // search.
    for (Window* w = walk.after(focus); w != nullptr && w != focus; w = walk.after(w)) {
        if (!canTakeFocus(w)) continue;
        if (w->windowClass->keyPress(w, key, modifiers)) {
            winSetFocus(w);
            return true;
        }
    }
    return false;
}

void dispatchKey(const KeyEvent& key) {
    GuiState& g = guiState;
    // A key pressed while a button is held on a window is lost.
    if (g.captureWindow != nullptr) return;
    // With nobody in focus there is no start for the tree walk, and the key goes straight to the
    // front window's callback.
    if (Window* focus = g.focusWindow) {
        if (focus->windowClass->keyPress(focus, key.code, key.modifiers)) return;
        if (offerToFocusables(focus, key.code, key.modifiers)) return;
    }
    Window* top = g.topWindow;
    // Last stage: without an onKey callback the key is dropped.
    if (top != nullptr && top->callbacks != nullptr && top->callbacks->onKey != nullptr) {
        top->callbacks->onKey(top, key.code, key.modifiers);
    }
}

void pressButton(uint8_t button, int32_t x, int32_t y, int32_t wheel, uint32_t flags) {
    GuiState& g = guiState;
    // One button at a time. A second button pressed meanwhile is ignored here, and its release is
    // ignored too, because releaseButton compares the button number.
    if (g.pressedButton != kButtonNone) return;

    Window* target = nullptr;
    if (Window* shaped = g.pendingShapedButton) {
        if (button == kButtonRight) {
            shaped->state &= ~kShapedButtonPressBits;  // it stays pending
        } else {
            // Cleared before the hit test, so the button gets this offer once whether or not the
            // press hits it. After a miss the press goes through the normal search below.
            g.pendingShapedButton = nullptr;
            if (shaped->windowClass->hitTest(shaped, x, y) != nullptr) {
                target = shaped;
            } else {
                shaped->state &= ~kShapedButtonPressBits;
            }
        }
    }

    if (target == nullptr) {
        Window* hitTop = nullptr;
        for (Window* w = g.topWindow; w != nullptr; w = w->behind) {
            // A press-through root is not a target itself, but its onPressOutside is still
            // consulted.
            if ((w->state & kRootStatePressThrough) == 0 && winContains(w, x, y)) {
                hitTop = w;
                break;
            }
            const WindowCallbacks* c = w->callbacks;
            // A root whose callback returns false swallows the press; without a callback the
            // search goes on behind it.
            if (c != nullptr && c->onPressOutside != nullptr && !c->onPressOutside(w->behind)) return;
        }
        if (hitTop == nullptr) return;
        target = hitTop->windowClass->hitTest(hitTop, x, y);
        // A press on a window behind brings it forward even where it hit nothing.
        if (hitTop != g.topWindow) winBringToFront(hitTop);
        // Nothing was captured, so the moves that follow hover instead of dragging.
        if (target == nullptr) return;
    }

    // Button, double-click flag, capture and focus are set before the press routine runs, so that
    // it finds them already describing this press.
    g.pressedButton = button;
    // A middle press is presented to the widget as a double click. The flag is rewritten by each
    // press that lands on the window, so it describes the latest one.
    if (button == kButtonMiddle || (flags & kMouseDoubleClick) != 0) {
        target->flags |= kWinDoubleClick;
    } else {
        target->flags &= ~kWinDoubleClick;
    }
    g.captureWindow = target;
    if ((target->flags & kWinCanFocus) != 0) winSetFocus(target);

    if (button == kButtonRight) {
        target->windowClass->pressRight(target, x, y, wheel);
        // The capture is read again instead of reusing target: the press routine may have cleared
        // or replaced it, and this first drag belongs to whichever window holds it now.
        if (Window* c = g.captureWindow) c->windowClass->dragRight(c, x, y, wheel);
    } else {
        target->windowClass->press(target, x, y, wheel);
        if (Window* c = g.captureWindow) c->windowClass->drag(c, x, y, wheel);
    }
}

void releaseButton(uint8_t button, const MouseEvent& e) {
    GuiState& g = guiState;
    Window* capture = g.captureWindow;
    if (capture == nullptr || g.pressedButton != button) return;
    if (button == kButtonRight) {
        capture->windowClass->releaseRight(capture, e.x, e.y, e.wheel);
    } else {
        capture->windowClass->release(capture, e.x, e.y, e.wheel);
    }
    // The capture must be gone before winMouseMove runs, otherwise the move would be sent to the
    // old window as another drag. This way the window now under the pointer gets its hover at
    // once.
    g.captureWindow = nullptr;
    g.pressedButton = kButtonNone;
    winMouseMove(e.x, e.y, e.wheel);
}

void dispatchMouse(const MouseEvent& e) {
    switch (e.kind) {
        case kMouseMove:
            winMouseMove(e.x, e.y, e.wheel);
            break;
        case kMouseLeftPress:
            winPressPrimary(e.x, e.y, e.wheel, e.flags);
            break;
        case kMouseMiddlePress:
            winPressMiddle(e.x, e.y, e.wheel, e.flags);
            break;
        case kMouseRightPress:
            winPressRight(e.x, e.y, e.wheel, e.flags);
            break;
        case 4:  // kinds 4 and 5 both release the primary button
        case kMouseLeftRelease:
            releaseButton(kButtonPrimary, e);
            break;
        case kMouseMiddleRelease:
            releaseButton(kButtonMiddle, e);
            break;
        case kMouseRightRelease:
            releaseButton(kButtonRight, e);
            break;
        default:
            break;
    }
}

}  // namespace

void winDispatchKeys() {
    GuiState& g = guiState;
    // Held over the whole queue rather than per key, so another holder of this lock does not run
    // between two keys of one phase.
    lockServices.lockAcquire(g.frameHookLock);
    while (const std::optional<KeyEvent> key = keyboardServices.keyNext()) dispatchKey(*key);
    lockServices.lockReleaseThen(g.frameHookLock, g.frameHookRoutine);
}

void winDispatchMouse() {
    GuiState& g = guiState;
    lockServices.lockAcquire(g.frameHookLock);
    // The latest movements join the queue before it is read.
    if (mouseServices.mouseSync.holds(mouseSync)) mousePoll();
    while (const std::optional<MouseEvent> e = mouseServices.mouseNextEvent()) dispatchMouse(*e);
    lockServices.lockReleaseThen(g.frameHookLock, g.frameHookRoutine);
}

void winPressPrimary(int32_t x, int32_t y, int32_t wheel, uint32_t flags) {
    pressButton(kButtonPrimary, x, y, wheel, flags);
}

void winPressMiddle(int32_t x, int32_t y, int32_t wheel, uint32_t flags) {
    pressButton(kButtonMiddle, x, y, wheel, flags);
}

void winPressRight(int32_t x, int32_t y, int32_t wheel, uint32_t flags) {
    pressButton(kButtonRight, x, y, wheel, flags);
}

void winMouseMove(int32_t x, int32_t y, int32_t wheel) {
    GuiState& g = guiState;
    // Reset before the hover routines below run: an item still under the pointer sets the word
    // again, and one the pointer has left stays cleared.
    if (g.infoPanelHoverItem != nullptr && *g.infoPanelHoverItem != 0) {
        *g.infoPanelHoverItem = 0;
        if (g.panelRefreshInfo != nullptr) g.panelRefreshInfo();
    }
    winTooltipTrack(x, y);
    // While a button is held the capture window gets the moves even outside its rectangle, and no
    // window hovers or receives the wheel routine.
    if (Window* capture = g.captureWindow) {
        if (g.pressedButton == kButtonRight) {
            capture->windowClass->dragRight(capture, x, y, wheel);
        } else {
            capture->windowClass->drag(capture, x, y, wheel);
        }
        return;
    }
    for (Window* w = g.topWindow; w != nullptr; w = w->behind) {
        if (winContains(w, x, y)) {
            if (Window* target = w->windowClass->hitTest(w, x, y)) {
                (void)target->windowClass->hover(target, x, y);
                if (wheel != 0) target->windowClass->wheel(target, x, y, wheel);
            }
            // The first root containing the point ends the search even if nothing in it was hit,
            // so roots it covers do not hover.
            return;
        }
        const WindowCallbacks* c = w->callbacks;
        // The default is the reverse of a press: a root without the callback stops the search, and
        // only a negative result lets it continue behind.
        if (c == nullptr || c->onHoverOutside == nullptr || c->onHoverOutside(w) >= 0) return;
    }
}

void winBringToFront(Window* root) {
    GuiState& g = guiState;
    Window* old = g.topWindow;
    if (root == nullptr || root == old || !winIsOpen(root)) return;
    // Among roots, next leads towards the front and behind towards the back. Raising C in the
    // front-to-back order A, B, C first leaves A, B, then puts C before A, giving C, A, B.
    if (root->next != nullptr) root->next->behind = root->behind;
    if (root->behind != nullptr) root->behind->next = root->next;
    root->next = nullptr;
    root->behind = old;
    old->next = root;
    g.topWindow = root;
    winFocusFirst(root);
    // The first mask selects the flags kept, the second the flags added. The old window loses
    // kWinFront before the new one gains it, so the two do not carry it together.
    old->windowClass->changeFlags(old, ~kWinFront, 0);
    root->windowClass->changeFlags(root, ~0u, kWinFront);
}

void winSetFocus(Window* window) {
    GuiState& g = guiState;
    if (window == g.focusWindow) return;
    // Writes to the window losing the focus, so that window must still exist; one about to be
    // freed has to give up the focus first. Whether the new window may take the focus is left to
    // the callers.
    if (g.focusWindow != nullptr) g.focusWindow->flags &= ~kWinFocused;
    g.focusWindow = window;
    if (window != nullptr) window->flags |= kWinFocused;
}

void winFocusFirst(Window* root) {
    Window* winner = nullptr;
    for (Window* w = root; w != nullptr; w = treeNext(w, root)) {
        if ((w->flags & kWinDisabled) != 0) continue;  // its children are still visited
        if ((w->flags & kWinDefaultFocus) != 0) {
            winner = w;
            break;
        }
        // Later tab stops overwrite earlier ones: with tab stops A, B, C and no default-focus
        // window, C wins. A default-focus window ends the search at once.
        if ((w->flags & kWinTabStop) != 0) winner = w;
    }
    // Without a candidate the focus stays where it was, even in another tree.
    if (winner != nullptr) winSetFocus(winner);
}

void winFocusNext() {
    Window* focus = guiState.focusWindow;
    if (focus == nullptr) return;
    WrappingWalk walk(focus);
    for (Window* w = walk.after(focus); w != nullptr && w != focus; w = walk.after(w)) {
        if (canTakeFocus(w)) {
            winSetFocus(w);
            return;
        }
    }
}

void winFocusLeave(Window* window) {
    if (window == nullptr || window != guiState.focusWindow) return;
    winFocusNext();
    // winFocusNext leaves the focus in place when no other window in the tree can take it, so an
    // unchanged focus means nobody is left.
    if (guiState.focusWindow == window) winSetFocus(nullptr);
}

void winFocusEnter(Window* window) {
    // Claimed only when nobody has the focus, so showing or enabling a window does not take the
    // keys from the one in use.
    if (window != nullptr && guiState.focusWindow == nullptr && (window->flags & kWinCanFocus) != 0) {
        winSetFocus(window);
    }
}

void winTooltipTrack(int32_t x, int32_t y) {
    GuiState& g = guiState;
    g.pointerX = x;
    g.pointerY = y;
    Window* old = g.tooltipWindow;
    // Cleared first, so a capture, a miss or a window without a tooltip leaves none selected.
    g.tooltipWindow = nullptr;
    Window* top = g.topWindow;
    // Only the front window shows tooltips.
    if (g.captureWindow == nullptr && top != nullptr && winContains(top, x, y)) {
        Window* hit = top->windowClass->hitTest(top, x, y);
        if (hit != nullptr && (hit->flags & kWinTooltip) != 0) {
            g.tooltipWindow = hit;
            if (hit == old) return;  // the countdown goes on
        }
    }
    // Reloaded when the pointer enters another window or none. With the default of 12 ticks at 20
    // Hz, a tooltip appears about 0.6 seconds after the pointer enters its window.
    g.tooltipCountdown = guiStyle.tooltipDelay;
}

void winTooltipTick() {
    GuiState& g = guiState;
    // Evaluated again at the last known position, as the pointer may not have moved. During a
    // capture this drops the tooltip and keeps the countdown full.
    if (g.captureWindow != nullptr || (g.tooltipWindow != nullptr && (g.tooltipWindow->flags & kWinDisabled) != 0)) {
        winTooltipTrack(g.pointerX, g.pointerY);
    } else if (g.tooltipCountdown != 0) {
        --g.tooltipCountdown;
    }
}

void winTooltipDraw(ClipRect clip) {
    GuiState& g = guiState;
    Window* w = g.tooltipWindow;
    if (w == nullptr || g.tooltipCountdown != 0) return;
    const char16_t* text = w->tooltipMarkup;
    if ((w->flags & kWinTooltipMarkup) == 0) {
        const Result<char16_t*> found = textById(w->tooltipText);
        text = found ? *found : nullptr;
    }
    if (text == nullptr) return;  // a text id that names no text shows nothing

    const SpriteSet* set = g.winGfx;
    const std::optional<ImageSize> capSize = displayServices.spriteImageSize(set, kTooltipLeftImage);
    const std::optional<ImageSize> middleSize = displayServices.spriteImageSize(set, kTooltipMiddleImage);
    if (!capSize || !middleSize) return;
    const int32_t cap = capSize->width;
    const int32_t boxWidth = static_cast<int32_t>(fontTextWidth(text, guiStyle.tooltipStyle).width) + 2 * cap;
    const int32_t boxHeight = capSize->height;

    // Centred right above the window, kept inside the window's root; below
    // the window when there is no room above.
    int32_t left = (w->x0 + w->x1 - boxWidth) >> 1;
    int32_t top = w->y0 - boxHeight;
    const Window* root = winRoot(w);
    // For a root spanning 0 to 640, a window from 600 to 640 and a box 100 wide, left starts at
    // 570 and is pulled back to 540. The right edge is checked last, so a box wider than the root
    // sticks out on the left.
    if (left < root->x0) left = root->x0;
    if (left + boxWidth > root->x1) left = root->x1 - boxWidth;
    if (top < root->y0) top = w->y1;

    // The returns above come before the lock is taken, so none of them owes an unlock.
    if (!displayServices.dispLockFrame()) return;
    Surface* screen = displayState.screen;
    const int32_t middleEnd = left + boxWidth - cap;
    displayServices.blitSprite(screen, set, kTooltipLeftImage, left, top, clip);
    displayServices.blitSprite(screen, set, kTooltipRightImage, middleEnd, top, clip);
    // Cuts the last middle piece at the right cap, which is already drawn: 40 pixels filled with
    // pieces of 16 take three, the third cut to 8.
    const ClipRect middleClip{clip.left, clip.top, std::min(clip.right, middleEnd), clip.bottom};
    // At least one middle piece; an empty piece is drawn once.
    int32_t x = left + cap;
    do {
        displayServices.blitSprite(screen, set, kTooltipMiddleImage, x, top, middleClip);
        x += middleSize->width;
    } while (middleSize->width > 0 && x < middleEnd);
    fontDrawText(left + cap, top + 3, text, guiStyle.tooltipStyle, clip);
    displayServices.dispUnlockFrame();
}
