// PlayerGauges: the sides of a game compared, as a table of rows (colours,
// scores, players, statistics counters) or as a graph of the statistics
// history, each pixel column one record stacked side over side.
//
// The figures come from the world's players and statistics and from the
// network's participants through PlayerGaugeRoutines, which those register;
// until then no side is present and the history is empty.
#pragma once

#include <array>
#include <cstdint>

#include "display/display_services.h"
#include "gui/window.h"

inline constexpr uint32_t kPlayerGaugesGraph = 0x1;  // state: the history graph, else the table
inline constexpr uint32_t kPlayerGaugesMaxRows = 8;
inline constexpr uint32_t kGaugeSides = 7;            // sides 1 to 7
inline constexpr uint32_t kGaugeSideNames = 3;
inline constexpr uint32_t kGaugeCounters = 10;

// Row kinds of the table.
enum PlayerGaugeRow : uint8_t {
    kRowNone = 0,
    kRowNothing = 1,
    kRowColour = 2,
    kRowScoreA = 3,
    kRowScoreB = 4,
    kRowScoreTotal = 5,
    kRowPlayers = 6,
    kRowSide = 7,
    kRowCounterFirst = 8,  // counters 0 to 9: kinds 8 to 17
    kRowCounterLast = 17,
};

// What the table shows of one side.
struct PlayerGaugeSide {
    int32_t state = 0;  // the side's PlayerStates entry: present from 1 on
    uint32_t colour = 0;  // its colour number
    int32_t scoreA = 0;  // the scores and counters are signed: a score falls below 0
    int32_t scoreB = 0;
    std::array<int32_t, kGaugeCounters> counters{};
    // Up to three participants playing the side; null ends the list.
    std::array<const char16_t*, kGaugeSideNames> names{};
};

// One record of the statistics history: two values of each side.
struct HistoryPair {
    int32_t first = 0;
    int32_t second = 0;
};

struct PlayerGaugeRoutines {
    Slot<PlayerGaugeSide(uint32_t side)> side;
    Slot<uint32_t()> historyLength;
    Slot<HistoryPair(uint32_t record, uint32_t side)> historyPair;
};
extern PlayerGaugeRoutines playerGaugeRoutines;

struct PlayerGauges;
// Draws the stack of one history record into the pixel column x.
using GraphColumnRoutine = void (*)(const PlayerGauges* gauges, int32_t x, uint32_t record, ClipRect clip);

struct PlayerGaugesFields {
    GraphColumnRoutine graphColumn = nullptr;
    uint32_t rowCount = 0;
    uint32_t presentSides = 0;  // written by the statistics screen
    int32_t labelWidth = 98;
    int32_t columnStep = 85;
    std::array<uint8_t, kPlayerGaugesMaxRows> rows{};
};
struct PlayerGauges : Window, PlayerGaugesFields {};

// The three diagrams of the panel: each side's first + second value, its
// first, its second.
void graphColumnTotal(const PlayerGauges* gauges, int32_t x, uint32_t record, ClipRect clip);
void graphColumnFirst(const PlayerGauges* gauges, int32_t x, uint32_t record, ClipRect clip);
void graphColumnSecond(const PlayerGauges* gauges, int32_t x, uint32_t record, ClipRect clip);

// The row kinds of the panel's three table pages.
inline constexpr std::array<uint8_t, 6> kGaugePage0Rows{7, 2, 6, 3, 4, 5};
inline constexpr std::array<uint8_t, 6> kGaugePage1Rows{2, 8, 9, 10, 11, 3};
inline constexpr std::array<uint8_t, 8> kGaugePage2Rows{2, 12, 13, 14, 15, 16, 17, 4};

// The height of a table row.
int32_t playerGaugeRowHeight(uint32_t kind);
// The screen pixel of a colour name text: eight hexadecimal digits from its
// second character on; 0 for a text without them.
uint32_t playerGaugeColourPixel(const char16_t* colourName);

void playerGaugesDraw(Window* window, ClipRect clip);

inline constexpr WindowClass playerGaugesClass{.draw = playerGaugesDraw};
