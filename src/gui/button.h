// The clickable buttons: the picture button ImageButton and the framed text
// button TextButton. Both post their eventCode with themselves as the value
// when they fire, may play a click, take part in the keyboard focus (Enter
// fires a default button, Escape a cancel button, the space bar a focused
// one) and are switched on and off in groups by their eventCode.
//
// A push button fires when it is released over itself; a latching button
// changes its on state (bit kButtonOn) and fires at the press.
#pragma once

#include <array>
#include <cstdint>

#include "display/font.h"
#include "gui/window.h"
#include "platform/services.h"

struct SpriteSet;

// State bits the button classes share.
inline constexpr uint32_t kButtonLatching = 0x1;    // else a push button
inline constexpr uint32_t kButtonOn = 0x2;          // pressed, or switched on
inline constexpr uint32_t kButtonDefault = 0x4;     // fired by Enter
inline constexpr uint32_t kButtonCancel = 0x8;      // fired by Escape
inline constexpr uint32_t kButtonToggles = 0x10;    // latching: toggles; else it only switches on
inline constexpr uint32_t kButtonNoSpace = 0x2000;  // the space bar does not fire it

// ImageButton's own state bits.
inline constexpr uint32_t kImageButtonHitRect = 0x20;  // hit by its whole rectangle
inline constexpr uint32_t kImageButtonOverlay = 0x40;  // the pressed look is drawn over the normal one
inline constexpr uint32_t kImageButtonAnimated = 0x80;
inline constexpr uint32_t kImageButtonDescribed = 0x100;  // `description` fills the record (init)
inline constexpr uint32_t kImageButtonClick = 0x200;
inline constexpr uint32_t kImageButtonOnlyOn = 0x400;      // drawn and hit only while pressed or on
inline constexpr uint32_t kImageButtonEventAtEnd = 0x800;  // animated: fires at the end of the pressed run;
                                                           // else the pressed look uses altImageSet
inline constexpr uint32_t kImageButtonEventPending = 0x1000;

// TextButton's own state bits (kWidgetOwnFont 0x100 and kWidgetOwnColour
// 0x200 as every text widget).
inline constexpr uint32_t kTextButtonClick = 0x80;
inline constexpr uint32_t kTextButtonHiddenWhenDisabled = 0x400;
inline constexpr uint32_t kTextButtonNoFrameWhenDisabled = 0x800;
inline constexpr uint32_t kWidgetNoFocusPlate = 0x1000;

// What an ImageButton with kImageButtonDescribed takes from its
// description when it is first initialised.
struct ImageButtonDescription {
    WindowEdges<int32_t> offset;
    uint32_t normalImage;
    uint32_t normalEnd;
    uint32_t pressedImage;
    uint32_t pressedEnd;
};

struct ImageButtonFields {
    // The button's pictures, given by the screen; without them nothing is
    // drawn and only a button with kImageButtonHitRect can be hit.
    const SpriteSet* imageSet = nullptr;
    // The first image of the normal look's animation run.
    uint32_t normalImage = 0;
    // Shadow x, y of the normal look, then of the pressed look.
    std::array<int8_t, 4> shadowOffsets{};
    // The first image of the pressed or switched-on look's run.
    uint32_t pressedImage = 0;
    // The ends (exclusive) of the two runs.
    uint32_t normalEnd = 0;
    uint32_t pressedEnd = 0;
    // The step within the run being shown.
    uint32_t animFrame = 0;
    SoundObject clickSound = 0;  // 0: silent
    // With kImageButtonEventAtEnd and no animation: the set of the pressed look.
    const SpriteSet* altImageSet = nullptr;
    // With kImageButtonDescribed: the offsets and images of the record.
    const ImageButtonDescription* description = nullptr;
};
struct ImageButton : Window, ImageButtonFields {};

// The text fields of TextButton and CheckBox.
struct TextButtonFields {
    TextId text = kTextIdEmpty;  // the caption
    // Its font byte is used with kWidgetOwnFont, its colour byte with
    // kWidgetOwnColour.
    TextStyle textStyle = 0;
    SoundObject clickSound = 0;  // played with kTextButtonClick
};
struct TextButton : Window, TextButtonFields {};

// ImageButton.
void imageButtonInit(Window* window, WindowTreeBase& tree);
void imageButtonDraw(Window* window, ClipRect clip);
void imageButtonPress(Window* window, int32_t x, int32_t y, int32_t wheel);
void imageButtonRelease(Window* window, int32_t x, int32_t y, int32_t wheel);
void imageButtonDrag(Window* window, int32_t x, int32_t y, int32_t wheel);
Window* imageButtonHitTest(Window* window, int32_t x, int32_t y);

// TextButton.
void textButtonInit(Window* window, WindowTreeBase& tree);
void textButtonDraw(Window* window, ClipRect clip);
void textButtonPress(Window* window, int32_t x, int32_t y, int32_t wheel);
void textButtonRelease(Window* window, int32_t x, int32_t y, int32_t wheel);
void textButtonDrag(Window* window, int32_t x, int32_t y, int32_t wheel);
Window* textButtonHitTest(Window* window, int32_t x, int32_t y);

// The keys of the buttons, shared with the other button classes built on
// them: the space bar (when focused), Enter (default button), Escape
// (cancel button). Only a TextButton plays its click when fired by a key.
bool buttonKeyPress(Window* window, uint32_t key, uint32_t modifiers);

// Group switching of a widget whose eventCode is the code: disabling lets
// the focus leave it, enabling lets it enter. The code is not passed on to
// the widget's children.
void widgetDisableByCode(Window* window, GuiEventCode code);
void widgetEnableByCode(Window* window, GuiEventCode code);

inline constexpr WindowClass imageButtonClass{
    .init = imageButtonInit,
    .draw = imageButtonDraw,
    .press = imageButtonPress,
    .release = imageButtonRelease,
    .drag = imageButtonDrag,
    .hitTest = imageButtonHitTest,
    .keyPress = buttonKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
};

inline constexpr WindowClass textButtonClass{
    .init = textButtonInit,
    .draw = textButtonDraw,
    .press = textButtonPress,
    .release = textButtonRelease,
    .drag = textButtonDrag,
    .hitTest = textButtonHitTest,
    .keyPress = buttonKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
};

// The per-tick animation step, run by the frame over the front window:
// every ImageButton below the root in tree order (pages not shown are not
// reached) steps its run.
void imageButtonAnimateTree(Window* root);
void imageButtonAnimate(Window* button);

// The frame sets of a TextButton: eight images each, the pressed look 8
// further on.
inline constexpr uint32_t kTextButtonFrame = 0x4a;
inline constexpr uint32_t kTextButtonDefaultFrame = 0x94;
inline constexpr uint32_t kTextButtonDisabledFrame = 0x8c;
inline constexpr uint32_t kTextButtonDefaultDisabledFrame = 0xa4;
inline constexpr uint32_t kTextButtonPressedStep = 8;
