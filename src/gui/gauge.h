// The bar gauge: a track with a filled part for a value between a minimum
// and a maximum, and optionally the percentage written over it. Other
// subsystems' windows draw one with gaugeDraw after filling in the three
// values of a record of this layout.
#pragma once

#include <cstdint>

#include "gui/window.h"

// State bit: the percentage is written over the bar.
inline constexpr uint32_t kGaugePercentage = 0x1;

// The track's left end, middle and right end, then the filled part's left
// cap, middle and right cap.
inline constexpr uint32_t kGaugeTrackLeft = 0x7c;
inline constexpr uint32_t kGaugeTrackMiddle = 0x7d;
inline constexpr uint32_t kGaugeTrackRight = 0x7e;
inline constexpr uint32_t kGaugeFillLeft = 0x7f;
inline constexpr uint32_t kGaugeFillMiddle = 0x80;
inline constexpr uint32_t kGaugeFillRight = 0x81;

// Values are non-negative, with minimum at most maximum; a value above the
// maximum shows as the maximum.
struct GaugeFields {
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t value = 0;
};
struct Gauge : Window, GaugeFields {};

void gaugeDraw(Window* window, ClipRect clip);

// A gauge placed as a window of its own.
inline constexpr WindowClass gaugeClass{.draw = gaugeDraw};

// The percentage's text: "0%" to "99%" and "100%"; percent is at most 100.
// The buffer holds at least 5 units.
void gaugePercentText(uint32_t percent, char16_t* out);
