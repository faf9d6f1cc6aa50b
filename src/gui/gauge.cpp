/*
 * Draws a bar in layers: the track first, then the fill over it between the track's two ends, then
 * the optional percentage on top. Fill length and percentage come from the same clamped value and
 * range, so they agree. The record is only read, never changed.
 */
#include "gui/gauge.h"

#include <algorithm>

#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"

void gaugePercentText(uint32_t percent, char16_t* out) {
    uint32_t n = 0;
    if (percent >= 100) {
        out[n++] = u'1';
        out[n++] = u'0';
        out[n++] = u'0';
    } else {
        // Two digits with a leading zero dropped.
        if (percent >= 10) out[n++] = static_cast<char16_t>(u'0' + percent / 10);
        out[n++] = static_cast<char16_t>(u'0' + percent % 10);
    }
    out[n++] = u'%';
    out[n] = u'\0';
}

void gaugeDraw(Window* window, ClipRect clip) {
    const Gauge* g = static_cast<const Gauge*>(window);
    const FrameLock lock;
    if (!lock.held) return;
    const int32_t width = g->width;
    const int32_t w = winImageSize(kGaugeTrackLeft).width;
    winDrawImage(kGaugeTrackLeft, g->x0, g->y0, clip);
    // The left end's width w also serves for the right end, so the middle runs from w to width -
    // w.
    winTileRow(g, w, 0, width - w, kGaugeTrackMiddle, clip);
    winDrawImage(kGaugeTrackRight, g->x0 + width - w, g->y0, clip);

    const uint32_t v = std::min(g->value, g->maximum);
    // A value below the minimum counts as empty instead of wrapping round.
    const int64_t filled = v > g->minimum ? int64_t{v} - g->minimum : 0;
    // A gauge whose range is empty divides by 1.
    const int64_t range = std::max<int64_t>(int64_t{g->maximum} - g->minimum, 1);
    if (filled > 0) {
        // Rounded down, also for a gauge narrower than its two ends.
        const int64_t product = filled * (int64_t{width} - 2 * w);
        // Plain division would round a negative product towards zero: -7 over 2 must give -4, not
        // -3.
        const int64_t f = product >= 0 ? product / range : -((-product + range - 1) / range);
        const int64_t c = winImageSize(kGaugeFillLeft).width;
        // A fill shorter than its two caps is not drawn at all.
        if (f + w - c >= w + c) {
            // With width 100, w 4, c 3 and a half-full gauge, f is 46 and the right cap spans 47
            // to 50.
            const auto rightCap = static_cast<int32_t>(f + w - c);
            winTileRow(g, static_cast<int32_t>(w + c), 0, rightCap, kGaugeFillMiddle, clip);
            winDrawImage(kGaugeFillLeft, g->x0 + w, g->y0, clip);
            winDrawImage(kGaugeFillRight, g->x0 + rightCap, g->y0, clip);
        }
    }
    if ((g->state & kGaugePercentage) != 0) {
        char16_t text[8];
        // Rounds down, so 199 of 200 shows 99%.
        gaugePercentText(static_cast<uint32_t>(filled * 100 / range), text);
        fontDrawText(g->x0 + halfDown(width), g->y0 + guiStyle.gaugeTextOffset, text, guiStyle.gaugeTextStyle, clip);
    }
}
