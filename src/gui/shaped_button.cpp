#include "gui/shaped_button.h"

#include "gui/input_routing.h"
#include "gui/widget_pictures.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace {

constexpr uint32_t kCloseBits = kShapedOpen | kShapedHighlighted | kShapedPressOpened | kShapedPending;
constexpr uint32_t kOpenBits = kShapedOpen | kShapedHighlighted | kShapedPressOpened | kShapedPressed;

// The shaped button's click bit beside the shared button bits (gui/button.h).
constexpr uint32_t kButtonClickSound = 0x80;

ShapedButton* asButton(Window* w) { return static_cast<ShapedButton*>(w); }

bool disabled(const Window* w) { return (w->flags & kWinDisabled) != 0; }

// A shaped button is pending from the release that left it open until the
// next press elsewhere. Its own pending bit counts as well as the window
// system's word: the press routing clears the word before it asks the
// pending button's hit test, and that test must still see the button as
// pending, so that a press beside its picture and its children misses it
// and closes it.
bool anyPending(const ShapedButton* b) {
    return guiState.pendingShapedButton != nullptr || (b->state & kShapedPending) != 0;
}

void click(const ShapedButton* b) {
    if ((b->state & kShapedClicks) != 0) winPlayClick(b->clickSound);
}

// Whether the point is on an opaque pixel of the picture that counts.
bool onPicture(const ShapedButton* b, int32_t x, int32_t y) {
    const uint32_t image = (b->state & kShapedOnlyHighlighted) != 0 ? b->highlightImage : b->normalImage;
    return displayServices.spriteHitTest(b->imageSet, image, b->x0, b->y0, x, y);
}

// A handed-over press ends far from every window: the child drops it
// without acting.
void cancelPress(Window* child) {
    child->windowClass->drag(child, kShapedFarPoint, kShapedFarPoint, 0);
    child->windowClass->release(child, kShapedFarPoint, kShapedFarPoint, 0);
}

void becomePending(ShapedButton* b) {
    b->state = (b->state | kShapedPending) & ~kShapedPressOpened;
    guiState.pendingShapedButton = b;
}

void close(ShapedButton* b) {
    guiState.pendingShapedButton = nullptr;
    b->state &= ~kCloseBits;
    click(b);
}

}  // namespace

void shapedButtonLayout(Window* window) {
    // The children (the pop-up) are laid out against the parent's rectangle.
    const int32_t x0 = window->x0, y0 = window->y0, x1 = window->x1, y1 = window->y1;
    if (const Window* parent = window->parent) {
        window->x0 = parent->x0;
        window->y0 = parent->y0;
        window->x1 = parent->x1;
        window->y1 = parent->y1;
    }
    winBaseLayout(window);
    window->x0 = x0;
    window->y0 = y0;
    window->x1 = x1;
    window->y1 = y1;
    window->width = static_cast<int32_t>(static_cast<uint32_t>(x1) - static_cast<uint32_t>(x0));
    window->height = static_cast<int32_t>(static_cast<uint32_t>(y1) - static_cast<uint32_t>(y0));
}

void shapedButtonDraw(Window* window, ClipRect clip) {
    ShapedButton* b = asButton(window);
    if (disabled(b)) return;
    if ((b->state & kShapedOpen) != 0) winBaseDraw(b, clip);
    const bool highlighted = (b->state & kShapedHighlighted) != 0;
    if (!highlighted && (b->state & kShapedOnlyHighlighted) != 0) return;
    if (!displayServices.dispLockFrame()) return;
    // The picture lies over the children.
    winBlitImage(b->imageSet, highlighted ? b->highlightImage : b->normalImage, b->x0, b->y0, clip);
    displayServices.dispUnlockFrame();
}

Window* shapedButtonHitTest(Window* window, int32_t x, int32_t y) {
    ShapedButton* b = asButton(window);
    if (disabled(b)) return nullptr;
    if (onPicture(b, x, y)) return b;
    b->state &= ~kShapedPressOpened;
    if ((b->state & kShapedOpen) == 0) return nullptr;
    Window* hit = winBaseHitTest(b, x, y);
    if (hit == b && anyPending(b)) return nullptr;
    return hit;
}

void shapedButtonPress(Window* window, int32_t x, int32_t y, int32_t) {
    ShapedButton* b = asButton(window);
    if (disabled(b)) return;
    // A pending button's click comes with the release that closes it.
    if ((b->state & kShapedPending) == 0) click(b);
    if ((b->state & kShapedHighlighted) != 0 && onPicture(b, x, y)) {
        b->state &= ~kOpenBits;
    } else {
        b->state |= kOpenBits;  // it opens, or stays open
    }
    b->pressHolder = nullptr;
    guiState.pendingShapedButton = nullptr;
    winMarkDirty(b);
}

void shapedButtonDrag(Window* window, int32_t x, int32_t y, int32_t wheel) {
    ShapedButton* b = asButton(window);
    if ((b->state & kShapedOpen) == 0) return;
    Window* hit = shapedButtonHitTest(b, x, y);
    if (hit != b) b->state &= ~kShapedPressOpened;
    Window* holder = b->pressHolder;
    if (hit == b || hit == nullptr) {
        // Back on the button or off everything: the child drops the press,
        // and is still the one a release would be sent to.
        if (holder != nullptr) cancelPress(holder);
    } else if (hit == holder) {
        holder->windowClass->drag(holder, x, y, wheel);
    } else {
        // The press goes over to the child under the pointer.
        hit->windowClass->press(hit, kShapedFarPoint, kShapedFarPoint, 0);
        hit->windowClass->drag(hit, x, y, wheel);
        b->pressHolder = hit;
        if (holder != nullptr) cancelPress(holder);
    }
    winMarkAllDirty();
}

void shapedButtonRelease(Window* window, int32_t x, int32_t y, int32_t wheel) {
    ShapedButton* b = asButton(window);
    if (disabled(b)) {
        winMarkDirty(b);
        return;
    }
    if ((b->state & kShapedPressOpened) != 0) {
        becomePending(b);
    } else if (Window* holder = b->pressHolder) {
        b->pressHolder = nullptr;
        holder->windowClass->release(holder, x, y, wheel);
        if ((b->state & kShapedPending) != 0 && (b->state & kShapedPressed) == 0) {
            becomePending(b);
        } else {
            close(b);
        }
    } else {
        close(b);
    }
    winMarkDirty(b);
}

void shapedButtonTick(Window* window) {
    ShapedButton* b = asButton(window);
    if (disabled(b)) return;
    const bool rightHeld = (mouseState.lastFlags & kMouseHeldRight) != 0;
    if ((b->state & kShapedRightSeen) == 0) {
        if (!rightHeld) return;
        b->state |= kShapedRightSeen;
        // The right button fires the child under the left one and presses it
        // again; the pending button then stays open after the final release.
        const int32_t x = mouseState.x, y = mouseState.y, wheel = mouseState.wheel;
        Window* hit = shapedButtonHitTest(b, x, y);
        if (hit == nullptr || hit == b) return;
        b->state &= ~kShapedPressed;
        hit->windowClass->release(hit, x, y, wheel);
        hit->windowClass->press(hit, x, y, wheel);
        hit->windowClass->drag(hit, x, y, wheel);
    } else if (!rightHeld) {
        b->state &= ~kShapedRightSeen;
    }
}

uint32_t shapedButtonHover(Window* window, int32_t x, int32_t y) {
    ShapedButton* b = asButton(window);
    if (disabled(b) || onPicture(b, x, y) || (b->state & kShapedOpen) == 0) return 0;
    Window* hit = winBaseHitTest(b, x, y);
    if (hit != b) return hit->windowClass->hover(hit, x, y);
    constexpr uint32_t kShapeOutsidePopup = 8;
    return anyPending(b) ? 0 : kShapeOutsidePopup;
}

// The key rules every button follows, on the shaped button's own state and
// click sound: the space bar fires a focused button (unless state 0x2000),
// Enter a default one (0x4), Escape a cancel one (0x8). A push button posts;
// a latching one that toggles flips 0x2 and posts; one that only switches on
// refuses the key when it is already on.
bool shapedButtonKeyPress(Window* window, uint32_t key, uint32_t) {
    ShapedButton* b = asButton(window);
    if (disabled(b)) return false;
    const uint32_t s = b->state;
    const bool fires = (key == kKeySpace && (b->flags & kWinFocused) != 0 && (s & kButtonNoSpace) == 0) ||
                       (key == kKeyEnter && (s & kButtonDefault) != 0) || (key == kKeyEsc && (s & kButtonCancel) != 0);
    if (!fires) return false;
    if ((s & kButtonLatching) != 0) {
        if ((s & kButtonToggles) != 0) {
            b->state ^= kButtonOn;
        } else if ((s & kButtonOn) != 0) {
            return false;
        } else {
            b->state |= kButtonOn;
        }
    }
    if ((s & kButtonClickSound) != 0) winPlayClick(b->clickSound);
    winPostEvent(b->eventCode, GuiEventValue(static_cast<Window*>(b)));
    winMarkDirty(b);
    return true;
}

