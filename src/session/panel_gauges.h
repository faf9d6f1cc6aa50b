// The gauges of the in-game panel: PanelGauge (a stock's bar against its
// capacity, on a sheet of its own) and NetStatusPanel (the progress of the
// network file transfer).
#pragma once

#include <array>
#include <cstdint>

#include "gui/gauge.h"
#include "gui/window.h"

struct SpriteSet;

// ---- PanelGauge ------------------------------------------------------------------

inline constexpr uint32_t kGaugeReverse = 0x1;      // full is good: the colours run the other way (energy)
inline constexpr uint32_t kGaugeSecondValue = 0x2;  // a second value with its own mark
inline constexpr uint32_t kGaugeBufferUnits = 12;   // 24 bytes
// Frames from the first: caps and middle 0 to 2, the bar groups 3 to 20 in
// threes, the mark 21.
inline constexpr uint32_t kGaugeMarkFrame = 21;

struct PanelGaugeFields {
    uint32_t value = 0;
    uint32_t capacity = 0;
    const SpriteSet* sheet = nullptr;
    uint32_t firstFrame = 0;
    // The tooltip's parameters 0 to 2: value, capacity, second value.
    std::array<char16_t, kGaugeBufferUnits> valueText{};
    std::array<char16_t, kGaugeBufferUnits> capacityText{};
    std::array<char16_t, kGaugeBufferUnits> secondText{};
    // The scale grows from it by fours until everything fits.
    uint32_t scaleUnit = 1;
    uint32_t secondValue = 0;
};
struct PanelGauge : Window, PanelGaugeFields {};

void panelGaugeInit(Window* window, WindowTreeBase& tree);
void panelGaugeDraw(Window* window, ClipRect clip);

// The frame group (3 to 18) of a bar at p percent.
uint32_t panelGaugeGroup(uint32_t percent, bool reverse);

inline constexpr WindowClass panelGaugeClass{.init = panelGaugeInit, .draw = panelGaugeDraw};

// ---- NetStatusPanel ----------------------------------------------------------------

// The transfer's figures as the network layer has them.
struct NetTransferFigures {
    bool client = false;
    // A client: the bytes of the file and those still to come.
    uint32_t total = 0;
    uint32_t remaining = 0;
    // The host: the size offered, the smallest count any other participant
    // has received, and the participants present (the host among them).
    uint32_t offered = 0;
    uint32_t leastReceived = 0;
    uint32_t participants = 0;
};

// Registered by the network layer; until then there is no transfer.
struct NetStatusRoutines {
    Slot<NetTransferFigures()> transferFigures;
};
extern NetStatusRoutines netStatusRoutines;

using NetStatusPanel = Gauge;

void netStatusPanelDraw(Window* window, ClipRect clip);

inline constexpr WindowClass netStatusPanelClass{.draw = netStatusPanelDraw};
