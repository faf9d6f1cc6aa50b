// ShapedButton: a button whose area is the opaque pixels of its picture,
// and which opens: pressed, it highlights and shows its children, typically
// a pop-up panel drawn by a TiledPicture with buttons on it. A click opens
// it and leaves it pending (guiState.pendingShapedButton), so that it gets
// the next press before any other window; a press dragged from the button
// onto its children hands the press from child to child, so a choice takes
// one gesture; choosing a child or clicking the button again closes it.
#pragma once

#include <cstdint>

#include "gui/button.h"
#include "gui/window.h"
#include "platform/services.h"

struct SpriteSet;

struct ShapedButtonFields {
    const SpriteSet* imageSet = nullptr;  // filled in by the owning screen
    uint32_t normalImage = 0;
    uint32_t highlightImage = 0;    // the open look
    Window* pressHolder = nullptr;  // the child holding the press the button handed over
    SoundObject clickSound = 0;
};

// Its eventCode is its group code (the game's hold kNoEvent).
struct ShapedButton : Window, ShapedButtonFields {};

// State bits.
inline constexpr uint32_t kShapedOpen = 0x1;         // children drawn and hit-tested
inline constexpr uint32_t kShapedHighlighted = 0x2;  // drawn with highlightImage
inline constexpr uint32_t kShapedClicks = 0x20;
inline constexpr uint32_t kShapedOnlyHighlighted = 0x40;  // drawn only while highlighted; hit by highlightImage
inline constexpr uint32_t kShapedRightSeen = 0x100;       // the tick saw the right button held
inline constexpr uint32_t kShapedPressOpened = 0x200;     // the press opened it and has not gone to a child
inline constexpr uint32_t kShapedPending = 0x400;         // stays open after the release
inline constexpr uint32_t kShapedPressed = 0x800;         // set by every press; cleared by a right re-press

// The point far outside every window at which a handed-over press is
// started and cancelled.
inline constexpr int32_t kShapedFarPoint = 0x70000000;

void shapedButtonDraw(Window* button, ClipRect clip);
void shapedButtonLayout(Window* button);
void shapedButtonPress(Window* button, int32_t x, int32_t y, int32_t wheel);
void shapedButtonRelease(Window* button, int32_t x, int32_t y, int32_t wheel);
void shapedButtonDrag(Window* button, int32_t x, int32_t y, int32_t wheel);
uint32_t shapedButtonHover(Window* button, int32_t x, int32_t y);
Window* shapedButtonHitTest(Window* button, int32_t x, int32_t y);
void shapedButtonTick(Window* button);
// The keys and the group switching of the buttons: the space bar with the
// focus, Enter with state 0x4, Escape with state 0x8 fire it.
bool shapedButtonKeyPress(Window* button, uint32_t key, uint32_t modifiers);

inline constexpr WindowClass shapedButtonClass{
    .draw = shapedButtonDraw,
    .layout = shapedButtonLayout,
    .press = shapedButtonPress,
    .release = shapedButtonRelease,
    .drag = shapedButtonDrag,
    .hover = shapedButtonHover,
    .hitTest = shapedButtonHitTest,
    .keyPress = shapedButtonKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
    .tick = shapedButtonTick,
};
