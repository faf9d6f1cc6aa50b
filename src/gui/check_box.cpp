/*
 * Draws a box with its caption and switches it from the mouse or the space bar. Both input routes
 * go through toggle, which changes the state bits and plays the click; the routine that called it
 * then posts the box's event code with the box as value and marks it dirty. Nothing here switches
 * off the other radio buttons of a group by itself: that takes a call to radioSelect. The setters
 * and queries at the end work on the same state bits without posting events.
 */
#include "gui/check_box.h"

#include "display/display_state.h"
#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"

namespace {

CheckBox* asCheckBox(Window* w) { return static_cast<CheckBox*>(w); }

bool disabled(const Window* w) { return (w->flags & kWinDisabled) != 0; }
bool checkLook(const Window* w) { return (w->state & kCheckLook) != 0; }
bool checked(const Window* w) { return (w->state & kCheckChecked) != 0; }

// The box's picture for its look and state; a disabled box shows the next
// image.
uint32_t boxImage(const Window* w) {
    // The mixed look wins over checked, and the disabled step comes last: a radio button that is
    // on gives 0x48, or 0x49 when disabled.
    uint32_t image = checked(w) ? kRadioOnImage : kRadioImage;
    if (checkLook(w)) {
        if ((w->state & kCheckMixed) != 0) {
            image = kCheckBoxMixedImage;
        } else {
            image = checked(w) ? kCheckBoxCheckedImage : kCheckBoxImage;
        }
    }
    return disabled(w) ? image + 1 : image;
}

// A check box toggles and loses its mixed look; a radio button only
// switches on. False when nothing changed (a radio button already on).
bool toggle(CheckBox* box) {
    if (checkLook(box)) {
        if ((box->state & kCheckClick) != 0) winPlayClick(box->clickSound);
        // The checked bit flips even under the mixed look, so a mixed box with the bit clear
        // becomes checked and one with it set becomes unchecked.
        box->state ^= kCheckChecked;
        box->state &= ~kCheckMixed;
        return true;
    }
    if (checked(box)) return false;
    if ((box->state & kCheckClick) != 0) winPlayClick(box->clickSound);
    box->state |= kCheckChecked;
    return true;
}

// Null entries are skipped but still counted, so the result indexes the caller's own list: null,
// off, on gives 2.
template <bool kEnabledOnly>
std::optional<uint32_t> firstChecked(std::span<Window* const> boxes) {
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        const Window* box = boxes[i];
        if (box == nullptr || !checked(box)) continue;
        if (kEnabledOnly && disabled(box)) continue;
        return i;
    }
    return std::nullopt;
}

}  // namespace

void checkInit(Window* window, WindowTreeBase& tree) { winBaseInit(window, tree); }

void checkDraw(Window* window, ClipRect clip) {
    CheckBox* box = asCheckBox(window);
    if (disabled(box) && (box->state & kCheckHiddenWhenDisabled) != 0) return;
    // The lock is held until the routine returns, so it covers the picture and the caption alike;
    // when it is not obtained, nothing is drawn.
    const FrameLock lock;
    if (!lock.held) return;
    const uint32_t image = boxImage(box);
    const ImageSize size = winImageSize(image);
    winDrawImage(image, box->x0, box->y0, clip);

    const char16_t* text = widgetText(box->text);
    const TextExtent extent = fontTextWidth(text, box->textStyle);
    const int32_t tx = box->x0 + size.width + kCheckCaptionGap;
    // Centres the caption on the picture's height: a picture 16 high with text 12 high puts the
    // text 2 pixels below y0.
    const int32_t ty = box->y0 + halfDown(size.height - static_cast<int32_t>(extent.height));
    TextStyle base = guiStyle.generalStyle;
    if (disabled(box)) {
        base = guiStyle.disabledStyle;
    } else if ((box->state & kCheckMixed) != 0) {
        base = guiStyle.checkMixedStyle;
    }
    const TextStyle style = widgetOwnStyle(base, box->state, box->textStyle);
    if ((box->flags & kWinFocused) != 0 && (box->state & kWidgetNoFocusPlate) == 0) {
        focusPlate(text, tx, ty, static_cast<int32_t>(extent.width), style, clip);
    } else {
        fontDrawText(tx, ty, text, style, clip);
    }
}

void checkPress(Window* window, int32_t x, int32_t y, int32_t) {
    CheckBox* box = asCheckBox(window);
    if (disabled(box)) return;
    // Only a press on the box itself counts, not one on its caption.
    const uint32_t shape = checkLook(box) ? kCheckBoxImage : kRadioImage;
    // The hit test takes the unchecked picture whatever the state, so the sensitive area does not
    // change as the box is switched.
    if (!displayServices.spriteHitTest(guiState.winGfx, shape, box->x0, box->y0, x, y)) return;
    if (checkLook(box) || !checked(box)) {
        (void)toggle(box);
        winPostEvent(box->eventCode, box);
    } else if ((box->state & kCheckClick) != 0) {
        // A radio button already on clicks again but tells nobody.
        winPlayClick(box->clickSound);
    }
    winMarkDirty(box);
}

bool checkKeyPress(Window* window, uint32_t key, uint32_t) {
    CheckBox* box = asCheckBox(window);
    if (key != kKeySpace || disabled(box) || (box->flags & kWinFocused) == 0 || (box->state & kButtonNoSpace) != 0) {
        return false;
    }
    // A radio button already on leaves the key unhandled and stays silent, unlike a press, which
    // still clicks.
    if (!toggle(box)) return false;
    winPostEvent(box->eventCode, box);
    winMarkDirty(box);
    return true;
}

bool checkIsChecked(const Window* box) { return box != nullptr && !disabled(box) && checked(box); }

// Leaves kCheckMixed alone, so a box showing the mixed look keeps that picture until toggle clears
// the bit.
void checkSetChecked(Window* box, bool on) {
    if (box == nullptr) return;
    if (on) {
        box->state |= kCheckChecked;
    } else {
        box->state &= ~kCheckChecked;
    }
    winMarkDirty(box);
}

// With a null choice, or one that is not in the list, every listed widget ends up off.
void radioSelect(std::span<Window* const> widgets, const Window* chosen) {
    for (Window* w : widgets) {
        if (w == nullptr) continue;
        if (w == chosen) {
            w->state |= kButtonOn;
        } else {
            w->state &= ~kButtonOn;
        }
        winMarkDirty(w);
    }
}

std::optional<uint32_t> checkFirstChecked(std::span<Window* const> boxes) { return firstChecked<true>(boxes); }

std::optional<uint32_t> checkFirstCheckedAny(std::span<Window* const> boxes) { return firstChecked<false>(boxes); }
