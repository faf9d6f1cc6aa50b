/*
 * Draws a slider and turns presses, pointer drags, arrow keys and wheel turns into a new value.
 * Drawing maps the value to a knob offset in pixels and dragging maps the pointer back to a value,
 * both with the same rounded division. A press only sets the dragging bit; the drags that follow
 * do nothing without it, and the release clears it. Changes by drag, key or wheel are clamped in
 * one place and then posted with the slider itself, so the new value has to be stored before the
 * event goes out.
 */
#include "gui/slider.h"

#include <algorithm>
#include <cstdint>

#include "gui/gui_state.h"
#include "gui/input_routing.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"

namespace {

Slider* asSlider(Window* w) { return static_cast<Slider*>(w); }

bool disabled(const Window* w) { return (w->flags & kWinDisabled) != 0; }
bool vertical(const Window* w) { return (w->state & kSliderVertical) != 0; }

// No rectangle on a screen comes near this; limiting the pixel counts to it
// keeps every product below 64 bits.
constexpr int64_t kPixelLimit = int64_t{1} << 30;

// n / d rounded to the nearest whole number, an exact half downwards; d > 0.
int64_t divideRounded(int64_t n, int64_t d) {
    // Floor division of (2n + d - 1) by 2d. For 5 / 2 that is 11 / 4 = 2, and for -5 / 2 it is -9
    // / 4 rounded down to -3. C++ division truncates towards zero, so a negative numerator, which
    // a knob longer than its track gives, needs the second branch.
    const int64_t a = 2 * n + d - 1, b = 2 * d;
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A disabled vertical slider starts at 0xb4 + 4 = 0xb8, which puts its knob at 0xbb.
uint32_t firstImage(const Window* w) {
    return (vertical(w) ? kSliderVerticalFirst : kSliderHorizontalFirst) + (disabled(w) ? kSliderDisabledStep : 0);
}

// Measures the enabled knob whatever the disabled flag says.
ImageSize knobSize(const Window* w) {
    return winImageSize((vertical(w) ? kSliderVerticalFirst : kSliderHorizontalFirst) + 3);
}

// At least 1, because it is used as a divisor and minimum may equal or exceed maximum. The
// subtraction is done in 64 bits since the full int32_t span does not fit in 32.
int64_t rangeOf(const Slider* s) { return std::max<int64_t>(int64_t{s->maximum} - s->minimum, 1); }

// std::clamp needs its lower bound not above its upper one, so with maximum below minimum the
// value becomes minimum.
void setValue(Slider* s, int64_t value) {
    s->value = static_cast<int32_t>(std::clamp<int64_t>(value, s->minimum, std::max(s->minimum, s->maximum)));
}

// Posts even when clamping left the value as it was, for example for another key press at an end.
void moved(Slider* s) {
    winPostEvent(s->sliderCode, s);
    winMarkDirty(s);
}

}  // namespace

void sliderDraw(Window* window, ClipRect clip) {
    const Slider* s = static_cast<const Slider*>(window);
    const FrameLock lock;
    if (!lock.held) return;
    const uint32_t first = firstImage(s);
    const ImageSize end = winImageSize(first);
    const ImageSize knob = winImageSize(first + 3);
    // A value outside the limits is drawn at the nearer end but stays stored as it is.
    const int64_t v = std::min(s->value, s->maximum);
    const int64_t range = rangeOf(s);
    const int64_t d = std::max<int64_t>(v - s->minimum, 0);
    const bool reversed = (s->state & kSliderReversed) != 0;
    if (!vertical(s)) {
        winDrawImage(first, s->x0, s->y0, clip);
        winTileRow(s, end.width, 0, s->width - end.width, first + 1, clip);
        winDrawImage(first + 2, s->x0 + s->width - end.width, s->y0, clip);
        const int64_t travel = std::clamp<int64_t>(int64_t{s->width} - knob.width, -kPixelLimit, kPixelLimit);
        // With width 110, knob 10 and limits 0 to 10, value 3 puts the knob at 3 * 100 / 10 = 30,
        // or at 70 when reversed.
        const int64_t p = divideRounded((reversed ? range - d : d) * travel, range);
        winDrawImage(first + 3, s->x0 + static_cast<int32_t>(p), s->y0, clip);
    } else {
        // Unreversed, the maximum is at the top.
        winDrawImage(first, s->x0, s->y0, clip);
        winTileColumn(s, 0, end.height, s->height - end.height, first + 1, clip);
        winDrawImage(first + 2, s->x0, s->y0 + s->height - end.height, clip);
        const int64_t travel = std::clamp<int64_t>(int64_t{s->height} - knob.height, -kPixelLimit, kPixelLimit);
        const int64_t p = divideRounded((reversed ? d : range - d) * travel, range);
        winDrawImage(first + 3, s->x0, s->y0 + static_cast<int32_t>(p), clip);
    }
}

void sliderPress(Window* window, int32_t x, int32_t y, int32_t) {
    Slider* s = asSlider(window);
    if (disabled(s) || !winContains(s, x, y)) return;
    // Only a press on the track's band counts, as high (or wide) as the knob.
    const ImageSize knob = knobSize(s);
    if (vertical(s) ? x - s->x0 >= knob.width : y - s->y0 >= knob.height) return;
    s->state |= kSliderDragging;
    if ((s->state & kSliderClick) != 0) winPlayClick(s->clickSound);
    winMarkDirty(s);
}

void sliderDrag(Window* window, int32_t x, int32_t y, int32_t) {
    Slider* s = asSlider(window);
    if ((s->state & kSliderDragging) == 0) return;
    const ImageSize knob = knobSize(s);
    // The knob's middle follows the pointer.
    int64_t t = 0, travel = 0;
    if (vertical(s)) {
        // Measured up from the bottom edge, so that moving the pointer up raises the value,
        // matching the drawing.
        t = int64_t{s->y1} - y - knob.height / 2;
        travel = int64_t{s->height} - knob.height;
    } else {
        t = int64_t{x} - s->x0 - knob.width / 2;
        travel = int64_t{s->width} - knob.width;
    }
    // A slider no longer than its knob has a travel of one pixel.
    travel = std::clamp<int64_t>(travel, 1, kPixelLimit);
    // A pointer beyond either end holds the knob at that end.
    t = std::clamp<int64_t>(t, 0, travel);
    const int64_t range = rangeOf(s);
    // With travel 100 and limits 0 to 10, t = 33 gives 330 / 100, rounded to 3.
    int64_t value = std::min<int64_t>(int64_t{s->minimum} + divideRounded(t * range, travel), s->maximum);
    // Mirrors the value between the limits: 3 of 0 to 10 becomes 7.
    if ((s->state & kSliderReversed) != 0) value = int64_t{s->maximum} - (value - s->minimum);
    setValue(s, value);
    moved(s);
}

void sliderRelease(Window* window, int32_t, int32_t, int32_t) {
    Slider* s = asSlider(window);
    // Cleared even on a disabled slider, so a drag cannot outlast its press.
    s->state &= ~kSliderDragging;
    if (!disabled(s) && (s->state & kSliderClick) != 0) winPlayClick(s->clickSound);
    winMarkDirty(s);
}

bool sliderKeyPress(Window* window, uint32_t key, uint32_t modifiers) {
    Slider* s = asSlider(window);
    if (disabled(s)) return false;
    bool raise = false;
    if (vertical(s) ? key == kKeyUp : key == kKeyRight) {
        raise = true;
    } else if (!(vertical(s) ? key == kKeyDown : key == kKeyLeft)) {
        // Arrows of the other axis are left untaken.
        return false;
    }
    // The direction is that of the keys, whatever way the slider is turned.
    const bool toEnd = (modifiers & kModCtrl) != 0;
    if (raise) {
        // The 64-bit sum cannot wrap near the int32_t limits before setValue clamps it.
        setValue(s, toEnd ? int64_t{s->maximum} : int64_t{s->value} + s->step);
    } else {
        setValue(s, toEnd ? int64_t{s->minimum} : int64_t{s->value} - s->step);
    }
    if ((s->state & kSliderClick) != 0) winPlayClick(s->clickSound);
    moved(s);
    return true;
}

void sliderWheel(Window* window, int32_t, int32_t, int32_t steps) {
    Slider* s = asSlider(window);
    // During a drag the pointer alone decides the value, and zero steps must not post a move.
    if ((s->state & kSliderDragging) != 0 || disabled(s) || steps == 0) return;
    // However far the wheel turned, the value cannot pass an end, so the
    // turn is limited before it is multiplied.
    const int64_t turn = std::clamp<int64_t>(int64_t{steps} * guiStyle.sliderWheelFactor, INT32_MIN, INT32_MAX);
    setValue(s, int64_t{s->value} + turn * s->step);
    moved(s);
}

void sliderDisableByCode(Window* window, GuiEventCode code) {
    Slider* s = asSlider(window);
    if (code != s->sliderCode) return;
    // Set before the focus call, so that the slider already counts as disabled there.
    s->flags |= kWinDisabled;
    winFocusLeave(s);
    winMarkDirty(s);
}

void sliderEnableByCode(Window* window, GuiEventCode code) {
    Slider* s = asSlider(window);
    if (code != s->sliderCode) return;
    s->flags &= ~kWinDisabled;
    winFocusEnter(s);
    winMarkDirty(s);
}
