// The Slider: a knob on a track for a signed value between a minimum and a
// maximum, moved by dragging, by the arrow keys (a step, or with Ctrl to an
// end) and by the wheel. Every move posts sliderCode with the slider as the
// value.
#pragma once

#include <cstdint>

#include "gui/window.h"
#include "platform/services.h"

// State bits.
inline constexpr uint32_t kSliderVertical = 0x1;
inline constexpr uint32_t kSliderDragging = 0x2;
inline constexpr uint32_t kSliderClick = 0x4;
inline constexpr uint32_t kSliderReversed = 0x8;

// The pictures: start end, middle, far end and knob of the horizontal
// track, then of the vertical one; a disabled slider uses the images four
// further on.
inline constexpr uint32_t kSliderHorizontalFirst = 0xac;
inline constexpr uint32_t kSliderVerticalFirst = 0xb4;
inline constexpr uint32_t kSliderDisabledStep = 4;

struct SliderFields {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t value = 0;
    int32_t step = 0;                    // of a key press and of one wheel step
    GuiEventCode sliderCode = kNoEvent;  // posted at every move; also its group code
    SoundObject clickSound = 0;          // played with kSliderClick
};
struct Slider : Window, SliderFields {};

void sliderDraw(Window* window, ClipRect clip);
void sliderPress(Window* window, int32_t x, int32_t y, int32_t wheel);
void sliderRelease(Window* window, int32_t x, int32_t y, int32_t wheel);
void sliderDrag(Window* window, int32_t x, int32_t y, int32_t wheel);
bool sliderKeyPress(Window* window, uint32_t key, uint32_t modifiers);
void sliderDisableByCode(Window* window, GuiEventCode code);
void sliderEnableByCode(Window* window, GuiEventCode code);
void sliderWheel(Window* window, int32_t x, int32_t y, int32_t steps);

inline constexpr WindowClass sliderClass{
    .draw = sliderDraw,
    .press = sliderPress,
    .release = sliderRelease,
    .drag = sliderDrag,
    .keyPress = sliderKeyPress,
    .disableByCode = sliderDisableByCode,
    .enableByCode = sliderEnableByCode,
    .wheel = sliderWheel,
};
