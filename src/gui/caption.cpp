#include "gui/caption.h"

#include <cstdlib>

#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "gui/input_routing.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"

namespace {

Caption* asCaption(Window* w) { return static_cast<Caption*>(w); }

bool disabled(const Window* w) { return (w->flags & kWinDisabled) != 0; }

const char16_t* captionText(const Caption* c) {
    return widgetText(c->text, c->textMarkup, (c->state & kTextIsPointer) != 0);
}

// For the length of one call passed to the companion, the companion holds
// the focus when the caption has it; afterwards the caption has it back,
// unless the call moved the focus elsewhere (then neither shows it).
template <class Call>
void lendFocus(Caption* c, Call call) {
    GuiState& g = guiState;
    Window* companion = c->companion;
    const bool lent = g.focusWindow == c;
    if (lent) {
        g.focusWindow = companion;
        companion->flags |= kWinFocused;
    }
    call();
    if (g.focusWindow == companion) {
        g.focusWindow = c;
        companion->flags &= ~kWinFocused;
    } else if (lent && g.focusWindow != c) {
        c->flags &= ~kWinFocused;
    }
    winMarkDirty(c);
}

// Passes a pointer call on to the companion's routine of the same slot.
void passPointer(Window* window, WindowClass::PointerRoutine WindowClass::*slot, int32_t x, int32_t y, int32_t wheel) {
    Caption* c = asCaption(window);
    Window* companion = c->companion;
    if (companion == nullptr) return;
    lendFocus(c, [&] { (companion->windowClass->*slot)(companion, x, y, wheel); });
}

}  // namespace

// ---- Caption -------------------------------------------------------------

void captionInit(Window* window, WindowTreeBase& tree) {
    Caption* c = asCaption(window);
    Window* companion = tree.record(c->companionIndex);
    // A caption cannot stand for itself.
    if (companion == c) companion = nullptr;
    if (companion != nullptr && (c->flags & kWinCanFocus) == 0) c->flags |= kWinTabStop;
    winBaseInit(window, tree);
    c->companion = companion;
    // The caption takes the focus in its companion's place.
    if (companion != nullptr) companion->flags &= ~kWinCanFocus;
}

void captionDraw(Window* window, ClipRect clip) {
    Caption* c = asCaption(window);
    if (disabled(c) && (c->state & kCaptionHiddenWhenDisabled) != 0) return;
    Window* companion = c->companion;
    {
        const FrameLock lock;
        if (lock.held) {
            const char16_t* text = captionText(c);
            const int32_t plateEnd = winImageSize(kFocusPlateLeft).width;
            const TextStyle measureStyle = widgetOwnStyle(guiStyle.generalStyle, c->state, c->textStyle);
            int32_t tw = static_cast<int32_t>(fontTextWidth(text, measureStyle).width) +
                         std::abs(static_cast<int8_t>((guiStyle.generalStyle >> 8) & 0xff));
            if (companion != nullptr) tw += 2 * plateEnd;
            const int32_t ph = winImageSize(kFocusPlateLeft).height;
            int32_t x = 0, y = 0;
            if ((c->state & kCaptionCentreX) != 0) {
                x = halfDown(c->width - tw);
            } else if ((c->state & kCaptionRight) != 0) {
                x = c->width - tw;
            }
            if ((c->state & kCaptionCentreY) != 0) {
                y = halfDown(c->height - ph);
            } else if ((c->state & kCaptionBottom) != 0) {
                y = c->height - ph;
            }
            x += c->x0;
            y += c->y0;
            const int32_t pw = tw - 1;
            if ((c->flags & kWinFocused) != 0) {
                // The plate is as wide as the text and its two ends, less one
                // pixel, with its shadow one pixel right and below.
                winDrawPlatePieces(x + 1, y + 1, x + 1 + pw - plateEnd, true, clip);
                winDrawPlatePieces(x, y, x + pw - plateEnd, false, clip);
            }
            const TextStyle base =
                companion != nullptr && disabled(companion) ? guiStyle.disabledStyle : guiStyle.generalStyle;
            const TextStyle style = widgetOwnStyle(base, c->state, c->textStyle);
            if (companion != nullptr) {
                fontDrawText(x + plateEnd, y + 1, text, style, clip);
            } else {
                fontDrawText(x, y, text, style, clip);
            }
        }
    }
    // The companion draws as focused while the caption has the focus.
    if (companion != nullptr && (c->flags & kWinFocused) != 0) {
        lendFocus(c, [&] { winBaseDraw(c, clip); });
    } else {
        winBaseDraw(c, clip);
    }
}

void captionPress(Window* window, int32_t x, int32_t y, int32_t wheel) {
    passPointer(window, &WindowClass::press, x, y, wheel);
}

void captionRelease(Window* window, int32_t x, int32_t y, int32_t wheel) {
    passPointer(window, &WindowClass::release, x, y, wheel);
}

void captionPressRight(Window* window, int32_t x, int32_t y, int32_t wheel) {
    Caption* c = asCaption(window);
    Window* companion = c->companion;
    if (companion == nullptr) return;
    // A child would hand a right press straight back up to the caption.
    lendFocus(c, [&] {
        if (companion->parent != c) companion->windowClass->pressRight(companion, x, y, wheel);
    });
}

void captionReleaseRight(Window* window, int32_t x, int32_t y, int32_t wheel) {
    passPointer(window, &WindowClass::releaseRight, x, y, wheel);
}

void captionDrag(Window* window, int32_t x, int32_t y, int32_t wheel) {
    passPointer(window, &WindowClass::drag, x, y, wheel);
}

void captionDragRight(Window* window, int32_t x, int32_t y, int32_t wheel) {
    passPointer(window, &WindowClass::dragRight, x, y, wheel);
}

uint32_t captionHover(Window* window, int32_t x, int32_t y) {
    Caption* c = asCaption(window);
    Window* companion = c->companion;
    if (companion == nullptr) return 0;
    uint32_t shape = 0;
    lendFocus(c, [&] { shape = companion->windowClass->hover(companion, x, y); });
    return shape;
}

Window* captionHitTest(Window* window, int32_t x, int32_t y) {
    Caption* c = asCaption(window);
    Window* hit = winBaseHitTest(window, x, y);
    Window* companion = c->companion;
    if (companion == nullptr) return hit;
    // Presses on the companion go to the caption, which passes them on; a
    // caption whose companion is disabled cannot be hit at all.
    if (hit == companion || hit == c) return disabled(companion) ? nullptr : c;
    return hit;
}

bool captionKeyPress(Window* window, uint32_t key, uint32_t modifiers) {
    Caption* c = asCaption(window);
    // Tab moves the focus on instead of reaching the companion.
    if (key == kKeyTab || c->companion == nullptr) return false;
    Window* companion = c->companion;
    if (!companion->windowClass->keyPress(companion, key, modifiers)) return false;
    winMarkDirty(c);
    return true;
}

void captionTick(Window* window) {
    Caption* c = asCaption(window);
    Window* companion = c->companion;
    if (companion == nullptr) return;
    lendFocus(c, [&] { companion->windowClass->tick(companion); });
}

void captionWheel(Window* window, int32_t x, int32_t y, int32_t steps) {
    Caption* c = asCaption(window);
    // A turn the companion hands back up to its parent, the caption, goes
    // on to the caption's parent and does not come back to the companion.
    if ((c->state & kCaptionPassingWheel) != 0) {
        winBaseWheel(window, x, y, steps);
        return;
    }
    Window* companion = c->companion;
    if (companion == nullptr) return;
    c->state |= kCaptionPassingWheel;
    lendFocus(c, [&] { companion->windowClass->wheel(companion, x, y, steps); });
    c->state &= ~kCaptionPassingWheel;
}

// ---- TextBox -------------------------------------------------------------

void textBoxInit(Window* window, WindowTreeBase& tree) { winBaseInit(window, tree); }

void textBoxDraw(Window* window, ClipRect clip) {
    TextBox* box = static_cast<TextBox*>(window);
    {
        const FrameLock lock;
        if (lock.held) {
            if ((box->state & kTextBoxFixedWidth) == 0) box->wrapWidth = box->width;
            const char16_t* text = widgetText(box->text, box->textMarkup, (box->state & kTextIsPointer) != 0);
            const TextStyle style = widgetOwnStyle(guiStyle.generalStyle, box->state, box->textStyle);
            const auto wrap = static_cast<uint32_t>(box->wrapWidth > 0 ? box->wrapWidth : 0);
            fontDrawWrapped(box->x0, box->y0, wrap, text, style, clip);
        }
    }
    winBaseDraw(window, clip);
}
