/*
 * Draws panels and titled frames from image pieces, and lays out the titled frame's children
 * inside its border. Each draw routine paints its own pieces while holding a FrameLock, lets the
 * lock go, and then hands over to winBaseDraw.
 */
#include "gui/panel.h"

#include <algorithm>

#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"

void framedPanelDraw(Window* window, ClipRect clip) {
    const uint32_t state = window->state;
    // kPanelAlternate alone draws nothing here; it only varies a panel that has a background or a
    // frame.
    if ((state & (kPanelBackground | kPanelFrame)) != 0) {
        const FrameLock lock;
        if (lock.held) {
            const bool alternate = (state & kPanelAlternate) != 0;
            if ((state & kPanelBackground) != 0) {
                winTileRect(window, 0, 0, window->width, window->height,
                            alternate ? kPanelAlternateBackgroundImage : kPanelBackgroundImage, clip);
            }
            // Each frame's corners are as large as its bottom-right corner.
            if ((state & kPanelFrame) != 0) {
                winDrawFrame(window, kPanelFrameFirst, winImageSize(kPanelFrameFirst + 3), clip);
            }
            if (alternate) {
                // Drawn last, so it lies over the background and over the normal frame if there is
                // one.
                winDrawFrame(window, kPanelAlternateFrameFirst, winImageSize(kPanelAlternateFrameFirst + 3), clip);
            }
        }
    }
    // Runs even when the frame lock was not obtained, and after the lock's scope has ended.
    winBaseDraw(window, clip);
}

void titledFrameLayout(Window* window) {
    const TitledFrame* frame = static_cast<const TitledFrame*>(window);
    // Saved because the window's own rectangle is narrowed for the base layout and put back
    // afterwards.
    const int32_t x0 = window->x0, y0 = window->y0, x1 = window->x1, y1 = window->y1;
    const ImageSize topLeft = winImageSize(kTitledFrameFirst);
    const ImageSize bottomRight = winImageSize(kTitledFrameFirst + 3);
    const int32_t titleHeight =
        static_cast<int32_t>(fontTextWidth(widgetText(frame->title), guiStyle.labelStyle).height);
    // The children are placed inside the frame's pieces and the title ...
    window->x0 = x0 + topLeft.width;
    // The taller of corner and title decides: with a corner 8 high and a title 14 high, the
    // children start 14 pixels down.
    window->y0 = y0 + std::max(topLeft.height, titleHeight);
    window->x1 = x1 - bottomRight.width;
    window->y1 = y1 - bottomRight.height;
    winBaseLayout(window);
    // ... while the frame itself keeps its full rectangle.
    window->x0 = x0;
    window->y0 = y0;
    window->x1 = x1;
    window->y1 = y1;
    // Recomputed from the full rectangle, so the size matches it whatever the base layout left.
    // The unsigned subtraction wraps instead of overflowing a signed value.
    window->width = static_cast<int32_t>(static_cast<uint32_t>(x1) - static_cast<uint32_t>(x0));
    window->height = static_cast<int32_t>(static_cast<uint32_t>(y1) - static_cast<uint32_t>(y0));
}

void titledFrameDraw(Window* window, ClipRect clip) {
    const TitledFrame* frame = static_cast<const TitledFrame*>(window);
    {
        const FrameLock lock;
        if (lock.held) {
            const int32_t width = window->width, height = window->height;
            const int32_t x0 = window->x0, y0 = window->y0;
            const ImageSize corner = winImageSize(kTitledFrameFirst + 3);
            const int32_t w = corner.width, h = corner.height;
            const int32_t topHeight = winImageSize(kTitledFrameFirst).height;
            winDrawImage(kTitledFrameFirst + 0, x0, y0, clip);
            winDrawImage(kTitledFrameFirst + 1, x0 + width - w, y0, clip);
            winDrawImage(kTitledFrameFirst + 2, x0, y0 + height - h, clip);
            winDrawImage(kTitledFrameFirst + 3, x0 + width - w, y0 + height - h, clip);
            // The side edges fill only the gap between the upper and lower corners.
            winTileColumn(window, 0, topHeight, height - h, kTitledFrameLeftEdge, clip);
            winTileColumn(window, width - w, topHeight, height - h, kTitledFrameRightEdge, clip);
            winTileRow(window, w, height - h, width - w, kTitledFrameBottomEdge, clip);

            // The top edge carries the title between its two caps.
            const char16_t* title = widgetText(frame->title);
            const int32_t tw = static_cast<int32_t>(fontTextWidth(title, guiStyle.labelStyle).width);
            const int32_t leftCap = winImageSize(kTitledFrameTitleLeft).width;
            const int32_t rightCap = winImageSize(kTitledFrameTitleRight).width;
            // By default the title's left cap directly follows the corner, so no top edge is
            // needed before it.
            int32_t x = w;
            if ((window->state & kTitledFrameCentred) != 0) {
                // Centres the text itself, not the text with its caps. With width 200, text 60 and
                // caps of 10, the left cap starts at 60, the text at 70 and the right cap at 130;
                // the edge resumes at 140.
                x = halfDown(width - tw) - leftCap;
                winTileRow(window, w, 0, x, kTitledFrameTopEdge, clip);
            }
            winDrawImage(kTitledFrameTitleLeft, x0 + x, y0, clip);
            fontDrawText(x0 + x + leftCap, y0, title, guiStyle.labelStyle, clip);
            winDrawImage(kTitledFrameTitleRight, x0 + x + leftCap + tw, y0, clip);
            winTileRow(window, x + leftCap + tw + rightCap, 0, width - w, kTitledFrameTopEdge, clip);
        }
    }
    winBaseDraw(window, clip);
}
