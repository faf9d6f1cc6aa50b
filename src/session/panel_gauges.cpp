/*
 * Draws two kinds of bar: a stock gauge with capacity marks, and a progress bar for a network
 * transfer. The stock gauge is built from three-piece runs of one sprite sheet, with the bar's
 * colour group picked from the fill percentage and its length from a scale that grows with the
 * values. Its init routine ties the number buffers to the tooltip text, and each draw with a sheet
 * rewrites those buffers. The transfer bar asks a replaceable routine for its figures and hides
 * itself when nothing is outstanding.
 */
#include "session/panel_gauges.h"

#include <algorithm>
#include <optional>

#include "display/display_state.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"
#include "platform/markup_text.h"
#include "platform/services.h"
#include "platform/string_table.h"

namespace {

NetTransferFigures noTransfer() { return NetTransferFigures{}; }

}  // namespace

// Starts with a working default, so the draw routine calls through it without a null check; a
// replacement must not be null either.
constinit NetStatusRoutines netStatusRoutines{
    .transferFigures = noTransfer,
};

namespace {

constexpr uint32_t kPlainNumber = 0x40;  // decimal, ended with 0

// An image without a size counts as 0 wide, so the layout closes up instead of failing.
int32_t imageWidth(const SpriteSet* set, uint32_t image) {
    const std::optional<ImageSize> size = displayServices.spriteImageSize(set, image);
    return size ? size->width : 0;
}

// Pieces of one sheet in a row: first at x, middle repeated up to end, last
// at end.
void drawRun(const SpriteSet* set, uint32_t first, int32_t x, int32_t end, int32_t y, ClipRect clip) {
    Surface* screen = displayState.screen;
    const int32_t firstWidth = imageWidth(set, first);
    displayServices.blitSprite(screen, set, first, x, y, clip);
    // The clip ends at the last piece's start, so a middle tile that overshoots cannot show beyond
    // it.
    const ClipRect middle{clip.left, clip.top, std::min(clip.right, end), clip.bottom};
    if (x + firstWidth < end) displayServices.blitSpriteTiled(screen, set, first + 1, x + firstWidth, y, end, kTileOnce, middle);
    displayServices.blitSprite(screen, set, first + 2, end, y, clip);
}

}  // namespace

// Returns an offset from the gauge's first frame to a group of three frames: left, middle, right.
// The first bound above percent wins, so the tables must stay ascending. For 85, normal gives 9
// (below 88) and reverse gives 3 (below 86); from 96 or 94 upwards both give 18.
uint32_t panelGaugeGroup(uint32_t percent, bool reverse) {
    struct Step {
        uint32_t below;
        uint32_t group;
    };
    static constexpr Step kNormal[]{{80, 3}, {84, 6}, {88, 9}, {92, 12}, {96, 15}};
    static constexpr Step kReverse[]{{8, 18},  {16, 15}, {24, 12}, {32, 9},  {40, 6},
                                     {86, 3},  {88, 6},  {90, 9},  {92, 12}, {94, 15}};
    const auto pick = [percent](const auto& steps) {
        for (const Step& s : steps) {
            if (percent < s.below) return s.group;
        }
        return 18u;
    };
    return reverse ? pick(kReverse) : pick(kNormal);
}

// The second value is bound only if its flag is already set here; setting the flag later leaves
// the tooltip's parameter 2 unbound.
void panelGaugeInit(Window* window, WindowTreeBase& tree) {
    PanelGauge* g = static_cast<PanelGauge*>(window);
    if ((g->flags & kWinTooltip) != 0 && (g->flags & kWinTooltipMarkup) == 0) {
        if (const Result<char16_t*> text = textById(g->tooltipText)) {
            textBindParam(*text, g->valueText.data(), 0);
            textBindParam(*text, g->capacityText.data(), 1);
            if ((g->state & kGaugeSecondValue) != 0) textBindParam(*text, g->secondText.data(), 2);
        }
    }
    g->valueText[0] = g->capacityText[0] = g->secondText[0] = 0;
    winBaseInit(window, tree);
}

void panelGaugeDraw(Window* window, ClipRect clip) {
    PanelGauge* g = static_cast<PanelGauge*>(window);
    const SpriteSet* set = g->sheet;
    if (set != nullptr) {
        const FrameLock lock;
        if (lock.held) {
            const bool second = (g->state & kGaugeSecondValue) != 0;
            const uint32_t f = g->firstFrame;
            const ClipRect inside = clipIntersect(clip, ClipRect{g->x0, g->y0, g->x1, g->y1});
            const int32_t leftCap = imageWidth(set, f), rightCap = imageWidth(set, f + 2);
            const int32_t innerLeft = g->x0 + leftCap, innerRight = g->x1 - rightCap;
            const int64_t inner = std::max(innerRight - innerLeft, 0);
            drawRun(set, f, g->x0, innerRight, g->y0, inside);

            // A unit of 0 would never grow: it counts as 1.
            uint64_t scale = std::max<uint32_t>(g->scaleUnit, 1);
            // The scale covers the marks as well as the stock, so none lands beyond the inner
            // width. With unit 100, value 500 and capacity 300 it goes 100, 400, 1600; on 160
            // pixels the bar is then 50 long.
            const uint64_t needed = std::max({g->value, g->capacity, second ? g->secondValue : 0u});
            while (scale < needed) scale *= 4;
            const auto along = [&](uint32_t v) { return static_cast<int32_t>(int64_t{v} * inner / int64_t(scale)); };

            // The tighter of the two limits decides the colour: value 90 with capacity 100 and
            // second value 50 gives 180 percent, hence group 18.
            const uint32_t limit = second ? std::min(g->capacity, g->secondValue) : g->capacity;
            // Without a capacity any stock fills the gauge.
            const uint32_t percent =
                limit == 0 ? (g->value == 0 ? 0 : 100) : static_cast<uint32_t>(uint64_t{g->value} * 100 / limit);
            if (g->value != 0) {
                const uint32_t bar = f + panelGaugeGroup(percent, (g->state & kGaugeReverse) != 0);
                const int32_t end = innerLeft + along(g->value);
                Surface* screen = displayState.screen;
                // The bar's left piece lies left of the inner area, over the frame's cap, so the
                // length counts from innerLeft alone.
                displayServices.blitSprite(screen, set, bar, innerLeft - imageWidth(set, bar), g->y0, inside);
                const ClipRect middle{inside.left, inside.top, std::min(inside.right, end), inside.bottom};
                if (innerLeft < end) {
                    displayServices.blitSpriteTiled(screen, set, bar + 1, innerLeft, g->y0, end, kTileOnce, middle);
                }
                displayServices.blitSprite(screen, set, bar + 2, end, g->y0, inside);
            }
            const int32_t markHalf = halfDown(imageWidth(set, f + kGaugeMarkFrame));
            const auto mark = [&](uint32_t v) {
                displayServices.blitSprite(displayState.screen, set, f + kGaugeMarkFrame, innerLeft + along(v) - markHalf,
                                           g->y0, inside);
            };
            mark(g->capacity);
            if (second) mark(g->secondValue);
        }
        // Outside the lock check, so the tooltip numbers stay current even when the frame could
        // not be drawn.
        numberServices.numFormat(g->valueText.data(), g->value, 1, 10, 0, kPlainNumber);
        numberServices.numFormat(g->capacityText.data(), g->capacity, 1, 10, 0, kPlainNumber);
        if ((g->state & kGaugeSecondValue) != 0) {
            numberServices.numFormat(g->secondText.data(), g->secondValue, 1, 10, 0, kPlainNumber);
        }
    }
    winBaseDraw(window, clip);
}

// A client sees what it has received of the total: total 1000 with 250 remaining shows 750.
// Otherwise, with more than one participant, the bar compares the least received with the amount
// offered. Equal value and maximum hide it, which also covers a total of 0.
void netStatusPanelDraw(Window* window, ClipRect clip) {
    Gauge* g = static_cast<Gauge*>(window);
    const NetTransferFigures n = netStatusRoutines.transferFigures();
    bool shown = false;
    if (n.client) {
        if (n.total != 0 || n.remaining != 0) {
            g->minimum = 0;
            g->maximum = n.total;
            // A count beyond the total shows an empty bar, never a wrapped one.
            g->value = n.total - std::min(n.remaining, n.total);
            shown = g->value < g->maximum;
        }
    } else if (n.participants > 1) {
        g->minimum = 0;
        g->maximum = n.offered;
        g->value = n.leastReceived;
        shown = g->value < g->maximum;
    }
    if (shown) gaugeDraw(window, clip);
    winBaseDraw(window, clip);
}
