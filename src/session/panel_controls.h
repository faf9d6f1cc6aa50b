// The controls of the in-game panel: PanelButton, GroupButton and
// BuildButton (picture buttons that tell the panel how they were clicked),
// PanelCheckBox and PanelCheckBoxB (check boxes whose caption shows two
// values), PauseLabel and PanelTextView (texts that follow the pause and
// the game speed, and that the pointer passes through).
#pragma once

#include <array>
#include <cstdint>

#include "gui/button.h"
#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/window.h"

// ---- PanelButton, GroupButton, BuildButton -----------------------------------

// Bits of the click record besides the KeyModifiers at the release.
inline constexpr uint32_t kClickDouble = 0x40000;       // a double click or a middle-button press
inline constexpr uint32_t kClickRight = 0x80000000u;    // released with the right button

// The pointer shapes over a panel button.
inline constexpr uint32_t kPanelButtonPointer = 0xa;
inline constexpr uint32_t kPanelButtonCtrlPointer = 0xc;

struct PanelButtonFields {
    uint32_t clickRecord = 0;
};
struct PanelButton : ImageButton, PanelButtonFields {};
// A group button is laid out as a panel button.
using GroupButton = PanelButton;

struct BuildButtonFields {
    int32_t cost = 0;  // of the entry it stands for, set by the popup list
};
struct BuildButton : PanelButton, BuildButtonFields {};

// What the construction popup adds: the hover of a panel button (its
// entry becomes the info panel's hovered item), and the draw and hover of
// its build buttons. Registered by the popup lists; until then a hover
// only chooses the pointer and a build button draws as a picture button.
struct PanelButtonRoutines {
    Slot<void(Window* button)> popupHover;
    Slot<void(Window* button, ClipRect clip)> buildButtonDraw;
    Slot<uint32_t(Window* button, int32_t x, int32_t y)> buildButtonHover;
};
extern PanelButtonRoutines panelButtonRoutines;

void panelButtonPress(Window* window, int32_t x, int32_t y, int32_t wheel);
void panelButtonRelease(Window* window, int32_t x, int32_t y, int32_t wheel);
void panelButtonPressRight(Window* window, int32_t x, int32_t y, int32_t wheel);
void panelButtonReleaseRight(Window* window, int32_t x, int32_t y, int32_t wheel);
uint32_t panelButtonHover(Window* window, int32_t x, int32_t y);
void buildButtonDraw(Window* window, ClipRect clip);
void buildButtonRelease(Window* window, int32_t x, int32_t y, int32_t wheel);
uint32_t buildButtonHover(Window* window, int32_t x, int32_t y);

inline constexpr WindowClass panelButtonClass{
    .init = imageButtonInit,
    .draw = imageButtonDraw,
    .press = panelButtonPress,
    .release = panelButtonRelease,
    .pressRight = panelButtonPressRight,
    .releaseRight = panelButtonReleaseRight,
    .drag = imageButtonDrag,
    .hover = panelButtonHover,
    .hitTest = imageButtonHitTest,
    .keyPress = buttonKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
};

inline constexpr WindowClass groupButtonClass{
    .init = imageButtonInit,
    .draw = imageButtonDraw,
    .press = panelButtonPress,
    .release = panelButtonRelease,
    .pressRight = panelButtonPressRight,
    .releaseRight = panelButtonReleaseRight,
    .drag = imageButtonDrag,
    .hitTest = imageButtonHitTest,
    .keyPress = buttonKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
};

inline constexpr WindowClass buildButtonClass{
    .init = imageButtonInit,
    .draw = buildButtonDraw,
    .press = panelButtonPress,
    .release = buildButtonRelease,
    .pressRight = panelButtonPressRight,
    .releaseRight = panelButtonReleaseRight,
    .drag = imageButtonDrag,
    .hover = buildButtonHover,
    .hitTest = imageButtonHitTest,
    .keyPress = buttonKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
};

// ---- PanelCheckBox, PanelCheckBoxB ----------------------------------------------

inline constexpr uint32_t kPanelCheckNumberUnits = 32;

// The caption's text gets parameters 0 and 1: two numbers (PanelCheckBox)
// or two texts (PanelCheckBoxB).
struct PanelCheckBoxFields {
    uint32_t first = 0;
    uint32_t second = 0;
    std::array<char16_t, kPanelCheckNumberUnits> firstText{};
    std::array<char16_t, kPanelCheckNumberUnits> secondText{};
};
struct PanelCheckBox : CheckBox, PanelCheckBoxFields {};

struct PanelCheckBoxBFields {
    const char16_t* first = nullptr;
    const char16_t* second = nullptr;
};
struct PanelCheckBoxB : CheckBox, PanelCheckBoxBFields {};

void panelCheckBoxDraw(Window* window, ClipRect clip);
void panelCheckBoxBDraw(Window* window, ClipRect clip);

inline constexpr WindowClass panelCheckBoxClass{
    .init = checkInit,
    .draw = panelCheckBoxDraw,
    .press = checkPress,
    .keyPress = checkKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
};
inline constexpr WindowClass panelCheckBoxBClass{
    .init = checkInit,
    .draw = panelCheckBoxBDraw,
    .press = checkPress,
    .keyPress = checkKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
};

// ---- PauseLabel, PanelTextView ------------------------------------------------------

inline constexpr uint32_t kShownWhilePaused = 0x800;    // drawn only while the game is paused
inline constexpr uint32_t kTextBySpeed = 0x1000;        // PanelTextView: drawn from speed 2, text id + speed - 2

using PauseLabel = TextBox;
using PanelTextView = Caption;

void pauseLabelDraw(Window* window, ClipRect clip);
void panelTextViewDraw(Window* window, ClipRect clip);
// The pointer passes through.
Window* panelTextHitTest(Window* window, int32_t x, int32_t y);

inline constexpr WindowClass pauseLabelClass{.init = textBoxInit, .draw = pauseLabelDraw, .hitTest = panelTextHitTest};
inline constexpr WindowClass panelTextViewClass{
    .init = captionInit,
    .draw = panelTextViewDraw,
    .press = captionPress,
    .release = captionRelease,
    .pressRight = captionPressRight,
    .releaseRight = captionReleaseRight,
    .drag = captionDrag,
    .dragRight = captionDragRight,
    .hover = captionHover,
    .hitTest = panelTextHitTest,
    .keyPress = captionKeyPress,
    .tick = captionTick,
    .wheel = captionWheel,
};
