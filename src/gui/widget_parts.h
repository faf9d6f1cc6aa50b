// What the buttons, check boxes, panels, pictures, sliders and captions
// share beside gui/widget_pictures.h: their texts and text styles, the
// frame lock around their own drawing, the pictures of "engine\win.gfx"
// drawn at screen positions, the eight-piece frames and the focus plate
// around a focused caption.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "display/font.h"
#include "gui/widget_pictures.h"
#include "gui/window.h"
#include "platform/services.h"

// State bits that the text widgets (buttons, check boxes, captions, text
// boxes) give the same meaning: the font byte (bits 24 to 31) or the colour
// byte (bits 16 to 23) of the widget's own text style replaces that of the
// style it would use.
inline constexpr uint32_t kWidgetOwnFont = 0x100;
inline constexpr uint32_t kWidgetOwnColour = 0x200;

// The tint of every drop shadow of a widget picture.
inline constexpr uint32_t kWidgetShadowTint = 0x7f000000u;

// The pieces of the focus plate: left end, middle, right end.
inline constexpr uint32_t kFocusPlateLeft = 0x86;
inline constexpr uint32_t kFocusPlateMiddle = 0x87;
inline constexpr uint32_t kFocusPlateRight = 0x88;

// Halving that rounds down, also for negative values (a text wider than
// its window).
constexpr int32_t halfDown(int32_t value) { return value >> 1; }

constexpr ClipRect clipIntersect(ClipRect a, ClipRect b) {
    return ClipRect{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                    a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

// Holds the frame locked for a widget's own drawing; `held` is false when
// it cannot be locked now, and then nothing is drawn.
class FrameLock {
public:
    FrameLock() : held(displayServices.dispLockFrame()) {}
    ~FrameLock() {
        if (held) displayServices.dispUnlockFrame();
    }
    FrameLock(const FrameLock&) = delete;
    FrameLock& operator=(const FrameLock&) = delete;
    const bool held;
};

// The text of an id; a text id that names no text gives the empty text.
const char16_t* widgetText(TextId id);
// The text of a widget that holds either a text id or, with its pointer
// bit, a markup text; a null pointer gives the empty text.
const char16_t* widgetText(TextId id, const char16_t* markup, bool usePointer);

// The style a widget draws its text in: the base style with the font and
// colour bytes of its own style where its state says so (kWidgetOwnFont,
// kWidgetOwnColour).
TextStyle widgetOwnStyle(TextStyle base, uint32_t state, TextStyle own);

// One image of "engine\win.gfx" into the screen, plain or tinted.
void winDrawImage(uint32_t image, int32_t x, int32_t y, ClipRect clip);
void winDrawImageTinted(uint32_t image, uint32_t tint, int32_t x, int32_t y, ClipRect clip);

// An eight-piece frame around the window, from `first` on: the four corners
// (top-left, top-right, bottom-left, bottom-right), then the top, left,
// right and bottom edges repeated between them. The corners are `corner`
// in size. Positions are relative to the window's corner.
void winDrawFrame(const Window* window, uint32_t first, ImageSize corner, ClipRect clip);

// One run of the focus plate's pieces from x: the left end there, the right
// end at rightEnd and the middle repeated from the left end's width on in
// steps of its own width, at least once, each piece cut where the right end
// begins. Tinted as a shadow when `shadow` is set.
void winDrawPlatePieces(int32_t x, int32_t y, int32_t rightEnd, bool shadow, ClipRect clip);

// A caption at (tx, ty), tw wide, on its focus plate: the plate's shadow one
// pixel right of and below the plate, the caption, then the plate over it.
void focusPlate(const char16_t* text, int32_t tx, int32_t ty, int32_t tw, TextStyle style, ClipRect clip);
