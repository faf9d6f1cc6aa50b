// Caption: a one-line text placed by alignment bits inside its rectangle.
// A caption may stand for a control, its companion (typically a slider that
// is the caption's own child): the caption then takes the keyboard focus in
// the control's place, shows it with the focus plate and passes presses,
// drags, keys, ticks and wheel turns on to the companion, lending it the
// focus for each call, so that the labelled group behaves as one control.
//
// TextBox: a longer text wrapped into its rectangle.
//
// Both take their text as a TextId, or with kTextIsPointer as a markup text.
#pragma once

#include <cstdint>

#include "display/font.h"
#include "gui/window.h"

// State bits of both classes (kWidgetOwnFont 0x100 and kWidgetOwnColour
// 0x200 as every text widget).
inline constexpr uint32_t kTextIsPointer = 0x10;

// Caption state bits. Without alignment bits the text sits at the top-left.
inline constexpr uint32_t kCaptionCentreX = 0x1;  // wins over kCaptionRight
inline constexpr uint32_t kCaptionRight = 0x2;
inline constexpr uint32_t kCaptionCentreY = 0x4;  // wins over kCaptionBottom
inline constexpr uint32_t kCaptionBottom = 0x8;
inline constexpr uint32_t kCaptionHiddenWhenDisabled = 0x40;  // the children too
inline constexpr uint32_t kCaptionPassingWheel = 0x400;       // internal

struct CaptionFields {
    // The companion by its index in the tree (-1: none); the first open
    // resolves it into `companion`.
    int32_t companionIndex = -1;
    Window* companion = nullptr;
    TextId text = kTextIdEmpty;
    const char16_t* textMarkup = nullptr;  // with kTextIsPointer
    TextStyle textStyle = 0;
};
struct Caption : Window, CaptionFields {};

void captionInit(Window* window, WindowTreeBase& tree);
void captionDraw(Window* window, ClipRect clip);
void captionPress(Window* window, int32_t x, int32_t y, int32_t wheel);
void captionRelease(Window* window, int32_t x, int32_t y, int32_t wheel);
void captionPressRight(Window* window, int32_t x, int32_t y, int32_t wheel);
void captionReleaseRight(Window* window, int32_t x, int32_t y, int32_t wheel);
void captionDrag(Window* window, int32_t x, int32_t y, int32_t wheel);
void captionDragRight(Window* window, int32_t x, int32_t y, int32_t wheel);
uint32_t captionHover(Window* window, int32_t x, int32_t y);
Window* captionHitTest(Window* window, int32_t x, int32_t y);
bool captionKeyPress(Window* window, uint32_t key, uint32_t modifiers);
void captionTick(Window* window);
void captionWheel(Window* window, int32_t x, int32_t y, int32_t steps);

inline constexpr WindowClass captionClass{
    .init = captionInit,
    .draw = captionDraw,
    .press = captionPress,
    .release = captionRelease,
    .pressRight = captionPressRight,
    .releaseRight = captionReleaseRight,
    .drag = captionDrag,
    .dragRight = captionDragRight,
    .hover = captionHover,
    .hitTest = captionHitTest,
    .keyPress = captionKeyPress,
    .tick = captionTick,
    .wheel = captionWheel,
};

// TextBox state bits.
inline constexpr uint32_t kTextBoxFixedWidth = 0x40;  // wrapWidth is the template's, not the box's width

struct TextBoxFields {
    int32_t wrapWidth = 0;  // the width the text is wrapped at
    TextId text = kTextIdEmpty;
    const char16_t* textMarkup = nullptr;  // with kTextIsPointer
    TextStyle textStyle = 0;
};
struct TextBox : Window, TextBoxFields {};

void textBoxInit(Window* window, WindowTreeBase& tree);
void textBoxDraw(Window* window, ClipRect clip);

inline constexpr WindowClass textBoxClass{.init = textBoxInit, .draw = textBoxDraw};
