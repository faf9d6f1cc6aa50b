/*
 * Supplies text lookup, style merging and picture drawing to the text widgets. The image helpers
 * draw from the shared widget picture set straight to the screen and take no frame lock, so the
 * caller must hold one. The focus plate is built from the same helpers: a shadow pass, the
 * caption, then the plate itself.
 */
#include "gui/widget_parts.h"

#include <algorithm>

#include "display/display_state.h"
#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "gui/window_ops.h"
#include "platform/string_table.h"

const char16_t* widgetText(TextId id) {
    // A failed lookup and a null text both end as the empty text, so callers never get null.
    const Result<char16_t*> text = textById(id);
    return text && *text != nullptr ? *text : u"";
}

const char16_t* widgetText(TextId id, const char16_t* markup, bool usePointer) {
    if (!usePointer) return widgetText(id);
    return markup != nullptr ? markup : u"";
}

TextStyle widgetOwnStyle(TextStyle base, uint32_t state, TextStyle own) {
    TextStyle style = base;
    // Only the top byte changes: base 0x02110000 with own 0x05330000 gives 0x05110000. The low 16
    // bits come from the base in either case.
    if ((state & kWidgetOwnFont) != 0) style = (style & ~0xFF000000u) | (own & 0xFF000000u);
    if ((state & kWidgetOwnColour) != 0) style = (style & ~0x00FF0000u) | (own & 0x00FF0000u);
    return style;
}

void winDrawImage(uint32_t image, int32_t x, int32_t y, ClipRect clip) {
    displayServices.blitSprite(displayState.screen, guiState.winGfx, image, x, y, clip);
}

void winDrawImageTinted(uint32_t image, uint32_t tint, int32_t x, int32_t y, ClipRect clip) {
    displayServices.blitSpriteTinted(displayState.screen, guiState.winGfx, image, tint, x, y, clip);
}

void winDrawFrame(const Window* window, uint32_t first, ImageSize corner, ClipRect clip) {
    const int32_t w = corner.width, h = corner.height;
    const int32_t width = window->width, height = window->height;
    const int32_t x0 = window->x0, y0 = window->y0;
    winDrawImage(first + 0, x0, y0, clip);
    winDrawImage(first + 1, x0 + width - w, y0, clip);
    winDrawImage(first + 2, x0, y0 + height - h, clip);
    winDrawImage(first + 3, x0 + width - w, y0 + height - h, clip);
    // The edges fill the gap between corners: width 200 with corners 16 wide runs from 16 to 184.
    winTileRow(window, w, 0, width - w, first + 4, clip);
    winTileColumn(window, 0, h, height - h, first + 5, clip);
    winTileColumn(window, width - w, h, height - h, first + 6, clip);
    winTileRow(window, w, height - h, width - w, first + 7, clip);
}

void winDrawPlatePieces(int32_t x, int32_t y, int32_t rightEnd, bool shadow, ClipRect clip) {
    auto piece = [&](uint32_t image, int32_t px, ClipRect c) {
        if (shadow) {
            winDrawImageTinted(image, kWidgetShadowTint, px, y, c);
        } else {
            winDrawImage(image, px, y, c);
        }
    };
    piece(kFocusPlateLeft, x, clip);
    piece(kFocusPlateRight, rightEnd, clip);
    // Cuts the last middle piece at the right end, so the two do not overlap.
    const ClipRect middleClip{clip.left, clip.top, std::min(clip.right, rightEnd), clip.bottom};
    const int32_t step = winImageSize(kFocusPlateMiddle).width;
    // At least one middle piece; a piece without width is drawn once. Pieces
    // wholly outside the clip rectangle are stepped over, not drawn, so a
    // very long caption costs no more than a short one.
    int64_t at = int64_t{x} + winImageSize(kFocusPlateLeft).width;
    // Skips whole steps only, which keeps the pattern in phase: from 10 with step 8 and a clip
    // edge at 100, it moves 88 to 98, the first piece that reaches past the edge.
    if (step > 0 && at + step <= middleClip.left) at += (middleClip.left - at) / step * step;
    do {
        piece(kFocusPlateMiddle, static_cast<int32_t>(at), middleClip);
        at += step;
    } while (step > 0 && at < rightEnd && at < middleClip.right);
}

void focusPlate(const char16_t* text, int32_t tx, int32_t ty, int32_t tw, TextStyle style, ClipRect clip) {
    const int32_t rightWidth = winImageSize(kFocusPlateRight).width;
    // The plate reaches 3 pixels left of the caption and 3 right of it, one
    // above; its shadow lies one pixel right and below.
    winDrawPlatePieces(tx - 2, ty, tx + tw + 4 - rightWidth, true, clip);
    fontDrawText(tx, ty, text, style, clip);
    // With tx = 100, tw = 50 and a right end 6 wide, the plate starts at 97, its right end at 147,
    // and it stops at 153.
    winDrawPlatePieces(tx - 3, ty - 1, tx + tw + 3 - rightWidth, false, clip);
}
