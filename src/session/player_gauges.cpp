/*
 * Draws a window that compares the sides, either as a table of labelled rows or as a graph of
 * stacked columns, depending on a bit of its state. Both modes fetch their figures through
 * playerGaugeRoutines while drawing: the table reads the sides once per draw, the graph reads them
 * again for each pixel column. The three graph routines share drawColumn and differ only in the
 * value they take from a HistoryPair. Sides with a state below 1 are left out of both.
 */
#include "session/player_gauges.h"

#include <algorithm>

#include "display/colour_table.h"
#include "display/display_state.h"
#include "display/font.h"
#include "display/text_draw.h"
#include "gui/widget_parts.h"
#include "platform/markup_text.h"
#include "platform/number_format.h"
#include "platform/services.h"
#include "platform/string_table.h"

namespace {

// These defaults fill the slots until real routines are registered, so drawing can call them
// without a check: the table then shows labels only and the graph stays blank.
PlayerGaugeSide noSide(uint32_t) { return PlayerGaugeSide{}; }
uint32_t noHistory() { return 0; }
HistoryPair noPair(uint32_t, uint32_t) { return HistoryPair{}; }

// Texts of the table.
constexpr TextId kLabelColour = 0x21b2;
constexpr TextId kLabelScoreA = 0x21b0;
constexpr TextId kLabelScoreB = 0x21b1;
constexpr TextId kLabelScoreTotal = 0x21b3;
constexpr TextId kLabelPlayers = 0x21b4;
constexpr TextId kLabelSide = 0x21b5;
constexpr TextId kLabelCounterFirst = 0x21b6;
constexpr TextId kColourNames = 0x2173;
constexpr TextId kSideNames = 0x2190;
constexpr TextId kScoreText = 0x21c4;
constexpr TextId kCounter0Text = 0x21c1;
constexpr TextId kCounterText = 0x21c2;
constexpr TextId kCounter23Text = 0x21c3;

constexpr int32_t kRowHeight = 26;
constexpr int32_t kLabelGap = 4;
constexpr int32_t kLabelDrop = 6;
constexpr TextStyle kLabelStyle = textStyle(1, 0) | 0x1;   // right-aligned
constexpr TextStyle kValueStyle = textStyle(2, 0) | 0x2;   // centred

// A failed lookup gives an empty text, so a missing string leaves a gap in the table and the rest
// is still drawn.
const char16_t* textOf(TextId id) {
    const Result<char16_t*> text = textById(id);
    return text ? *text : u"";
}

bool present(const PlayerGaugeSide& side) { return side.state >= 1; }

// A number drawn through a format text: the number is bound as the text's
// parameter 0. The buffer lives as long as the program, as the text keeps
// pointing at it.
void drawNumber(TextId format, int32_t value, int32_t x, int32_t y, ClipRect clip) {
    // One buffer serves all numbers, so each text has to be drawn before the next number is
    // formatted. Ten digits, a sign and the terminator need 12 of the 16 places.
    static char16_t buffer[16];
    numberServices.numFormat(buffer, static_cast<uint32_t>(value), 1, 10, 0, kNumSigned | kNumTerminate);
    const Result<char16_t*> text = textById(format);
    if (!text) return;
    textBindParam(*text, buffer, 0);
    fontDrawText(x, y, *text, kValueStyle, clip);
}

// Follows the order in which sessionPlayerSide fills the counters: 0 is the explored percentage, 2
// and 3 are the gathered amounts. A reordering there has to be matched here.
TextId counterText(uint32_t counter) {
    if (counter == 0) return kCounter0Text;
    if (counter == 2 || counter == 3) return kCounter23Text;
    return kCounterText;
}

void drawTable(const PlayerGauges* g, ClipRect clip) {
    // Indexed by side number, so entry 0 stays unused. Reading the sides before the loop gives
    // every row the same figures.
    std::array<PlayerGaugeSide, kGaugeSides + 1> sides{};
    for (uint32_t s = 1; s <= kGaugeSides; ++s) sides[s] = playerGaugeRoutines.side(s);
    const uint32_t rows = std::min<uint32_t>(g->rowCount, kPlayerGaugesMaxRows);
    int32_t top = g->y0;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t kind = g->rows[r];
        const int32_t height = playerGaugeRowHeight(kind);
        // Kinds 0, 1 and those above 17 take no space. Skipping them also keeps kind -
        // kRowCounterFirst within 0 to 9 in the default cases below, where it indexes the
        // counters.
        if (height == 0) continue;
        TextId label = kTextIdEmpty;
        switch (kind) {
            case kRowColour: label = kLabelColour; break;
            case kRowScoreA: label = kLabelScoreA; break;
            case kRowScoreB: label = kLabelScoreB; break;
            case kRowScoreTotal: label = kLabelScoreTotal; break;
            case kRowPlayers: label = kLabelPlayers; break;
            case kRowSide: label = kLabelSide; break;
            default: label = kLabelCounterFirst + (kind - kRowCounterFirst); break;
        }
        const int32_t y = top + kLabelDrop;
        fontDrawText(g->x0 + g->labelWidth - kLabelGap, y, textOf(label), kLabelStyle, clip);
        int32_t column = 0;
        for (uint32_t s = 1; s <= kGaugeSides; ++s) {
            const PlayerGaugeSide& side = sides[s];
            // Absent sides leave no gap, because column advances for present ones only. With sides
            // 1 and 3 present and the default widths, side 3 takes column 1 and starts at x0 + 98
            // + 85 = x0 + 183.
            if (!present(side)) continue;
            const int32_t left = g->x0 + g->labelWidth + column * g->columnStep;
            const int32_t centre = left + halfDown(g->columnStep);
            ++column;
            switch (kind) {
                case kRowColour:
                    fontDrawText(centre, y, textOf(kColourNames + side.colour), kValueStyle, clip);
                    break;
                case kRowScoreA: drawNumber(kScoreText, side.scoreA, centre, y, clip); break;
                case kRowScoreB: drawNumber(kScoreText, side.scoreB, centre, y, clip); break;
                case kRowScoreTotal:
                    // Added as unsigned, since a signed overflow would be undefined; a sum out of
                    // range wraps.
                    drawNumber(kScoreText, static_cast<int32_t>(static_cast<uint32_t>(side.scoreA) + static_cast<uint32_t>(side.scoreB)), centre, y, clip);
                    break;
                case kRowPlayers: {
                    // Names can be wider than a column, so they are clipped to their own cell and
                    // cannot run into the neighbouring side.
                    const ClipRect inColumn = clipIntersect(clip, ClipRect{left, top, left + g->columnStep, top + height});
                    for (uint32_t n = 0; n < kGaugeSideNames && side.names[n] != nullptr; ++n) {
                        fontDrawText(centre, y + int32_t(n) * kRowHeight, side.names[n], kValueStyle, inColumn);
                    }
                    break;
                }
                case kRowSide: fontDrawText(centre, y, textOf(kSideNames + s), kValueStyle, clip); break;
                default: {
                    const uint32_t counter = kind - kRowCounterFirst;
                    drawNumber(counterText(counter), side.counters[counter], centre, y, clip);
                    break;
                }
            }
        }
        top += height;
    }
}

// A record's value of a side; a value below 0 has no share of the stack.
using ValueOf = int64_t (*)(const HistoryPair& pair);

// Stacks the sides downwards from y0 in side order, each with a part of the window's height
// proportional to its value. It writes straight into the screen's pixels, so the caller must hold
// the frame lock.
void drawColumn(const PlayerGauges* g, int32_t x, uint32_t record, ClipRect clip, ValueOf valueOf) {
    Surface* screen = displayState.screen;
    if (screen == nullptr || x < clip.left || x >= clip.right || x < 0 || x >= screen->width) return;
    uint64_t values[kGaugeSides + 1]{};
    uint32_t pixels[kGaugeSides + 1]{};
    bool shown[kGaugeSides + 1]{};
    uint64_t total = 0;
    uint32_t count = 0;
    for (uint32_t s = 1; s <= kGaugeSides; ++s) {
        const PlayerGaugeSide side = playerGaugeRoutines.side(s);
        if (!present(side)) continue;
        shown[s] = true;
        ++count;
        // Negative values count as 0; otherwise they would wrap to huge unsigned shares.
        values[s] = static_cast<uint64_t>(std::max<int64_t>(valueOf(playerGaugeRoutines.historyPair(record, s)), 0));
        total += values[s];
        pixels[s] = displayState.colourTable != nullptr
                        ? colourToScreen(*displayState.colourTable,
                                         playerGaugeColourPixel(textOf(kColourNames + side.colour)))
                        : playerGaugeColourPixel(textOf(kColourNames + side.colour));
    }
    if (count == 0) return;
    // When all present sides are at 0 they get equal parts, which also avoids dividing by zero:
    // four sides take a quarter each.
    if (total == 0) {
        for (uint32_t s = 1; s <= kGaugeSides; ++s) values[s] = shown[s] ? 1 : 0;
        total = count;
    }
    // Shares come from the full window height and only the writes are limited to top and bottom,
    // so a partly clipped redraw puts the same colours on the same rows.
    const int64_t height = g->height;
    const int32_t top = std::max({g->y0, clip.top, 0});
    const int32_t bottom = std::min({g->y1, clip.bottom, screen->height});
    uint64_t running = 0;
    int64_t drawn = 0;
    for (uint32_t s = 1; s <= kGaugeSides; ++s) {
        if (!shown[s]) continue;
        running += values[s];
        // Rounding the running sum rather than each value leaves no gap at the bottom. Three equal
        // values over 100 rows end at 33, 66 and 100, giving shares of 33, 33 and 34.
        const int64_t share = static_cast<int64_t>(running * uint64_t(height) / total) - drawn;
        for (int64_t y = g->y0 + drawn; y < g->y0 + drawn + share; ++y) {
            if (y < top || y >= bottom) continue;
            const size_t at = size_t(y) * size_t(screen->width) + size_t(x);
            if (screen->bytesPerPixel == 2) {
                static_cast<uint16_t*>(screen->pixels)[at] = static_cast<uint16_t>(pixels[s]);
            } else {
                static_cast<uint32_t*>(screen->pixels)[at] = pixels[s];
            }
        }
        drawn += share;
    }
}

}  // namespace

// constinit has the slots filled before any dynamic initialiser runs, so early registration is not
// overwritten.
constinit PlayerGaugeRoutines playerGaugeRoutines{
    .side = noSide,
    .historyLength = noHistory,
    .historyPair = noPair,
};

int32_t playerGaugeRowHeight(uint32_t kind) {
    if (kind == kRowPlayers) return 3 * kRowHeight;
    if (kind >= kRowColour && kind <= kRowCounterLast) return kRowHeight;
    return 0;
}

uint32_t playerGaugeColourPixel(const char16_t* colourName) {
    // The loop starts at index 1, which in an empty text is already past the terminator.
    if (colourName == nullptr || colourName[0] == 0) return 0;
    uint32_t colour = 0;
    for (uint32_t i = 1; i <= 8; ++i) {
        const char16_t c = colourName[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            // This also catches the terminator of a short text, so nothing behind it is read. A
            // text such as "#00ff8000" gives 0x00ff8000; its first character is not checked.
            return 0;
        }
        colour = colour << 4 | digit;
    }
    return colour;
}

void graphColumnTotal(const PlayerGauges* g, int32_t x, uint32_t record, ClipRect clip) {
    // Widened before adding, so two large 32-bit values cannot overflow.
    drawColumn(g, x, record, clip, [](const HistoryPair& p) { return int64_t{p.first} + p.second; });
}
void graphColumnFirst(const PlayerGauges* g, int32_t x, uint32_t record, ClipRect clip) {
    drawColumn(g, x, record, clip, [](const HistoryPair& p) { return int64_t{p.first}; });
}
void graphColumnSecond(const PlayerGauges* g, int32_t x, uint32_t record, ClipRect clip) {
    drawColumn(g, x, record, clip, [](const HistoryPair& p) { return int64_t{p.second}; });
}

void playerGaugesDraw(Window* window, ClipRect clip) {
    const PlayerGauges* g = static_cast<const PlayerGauges*>(window);
    {
        // The inner block ends the lock's scope before winBaseDraw, which runs with the unreduced
        // clip whether or not the lock was held.
        const FrameLock lock;
        if (lock.held) {
            const ClipRect inside = clipIntersect(clip, ClipRect{g->x0, g->y0, g->x1, g->y1});
            if ((g->state & kPlayerGaugesGraph) == 0) {
                drawTable(g, inside);
            } else if (g->graphColumn != nullptr && g->width > 0) {
                // The length is in ticks and a record covers 128, so this is the number of full
                // records, spread over the window's width. 6400 ticks give 50 records; at width
                // 200 each fills four columns, and x = 199 reads record 49. Below 128 ticks all
                // columns read record 0.
                const uint64_t perColumn = playerGaugeRoutines.historyLength() / 128;
                for (int32_t x = 0; x < g->width; ++x) {
                    const auto record = static_cast<uint32_t>(uint64_t(x) * perColumn / uint64_t(g->width));
                    g->graphColumn(g, g->x0 + x, record, inside);
                }
            }
        }
    }
    winBaseDraw(window, clip);
}
