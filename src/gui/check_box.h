// The CheckBox: a check box (kCheckLook: toggles, may show a mixed look) or
// a radio button (without it: only switches on). It fires at the press on
// its box or at the space bar while focused. Radio behaviour across a group
// is the screen's: its event routine calls radioSelect.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gui/button.h"
#include "gui/window.h"

// State bits (kWidgetOwnFont 0x100 and kWidgetOwnColour 0x200 as every
// text widget, kWidgetNoFocusPlate 0x1000 and kButtonNoSpace 0x2000 as
// the buttons).
inline constexpr uint32_t kCheckChecked = 0x2;
inline constexpr uint32_t kCheckLook = 0x10;   // check-box look; without it the radio look
inline constexpr uint32_t kCheckMixed = 0x40;  // mixed look (check-box look only)
inline constexpr uint32_t kCheckClick = 0x80;
inline constexpr uint32_t kCheckHiddenWhenDisabled = 0x400;

// The box pictures: off, then on (checked); each followed by its disabled look.
inline constexpr uint32_t kCheckBoxImage = 0x40;
inline constexpr uint32_t kCheckBoxCheckedImage = 0x42;
inline constexpr uint32_t kCheckBoxMixedImage = 0x44;
inline constexpr uint32_t kRadioImage = 0x46;
inline constexpr uint32_t kRadioOnImage = 0x48;

// The caption stands this far right of the box.
inline constexpr int32_t kCheckCaptionGap = 6;

struct CheckBox : Window, TextButtonFields {};

void checkInit(Window* window, WindowTreeBase& tree);
// Also drawn directly by other windows that show a box of their own on a
// record of this layout.
void checkDraw(Window* window, ClipRect clip);
void checkPress(Window* window, int32_t x, int32_t y, int32_t wheel);
bool checkKeyPress(Window* window, uint32_t key, uint32_t modifiers);

inline constexpr WindowClass checkBoxClass{
    .init = checkInit,
    .draw = checkDraw,
    .press = checkPress,
    .keyPress = checkKeyPress,
    .disableByCode = widgetDisableByCode,
    .enableByCode = widgetEnableByCode,
};

// Whether the box is enabled and checked.
bool checkIsChecked(const Window* box);
// Sets or clears its checked state; no sound, no event.
void checkSetChecked(Window* box, bool on);

// The group operations, on any widgets whose kButtonOn means switched on
// (check boxes, latching buttons). The chosen one is switched on and every
// other one of the list off.
void radioSelect(std::span<Window* const> widgets, const Window* chosen);
// The position of the first box of the list that is enabled and checked.
std::optional<uint32_t> checkFirstChecked(std::span<Window* const> boxes);
// The same with disabled boxes counting too.
std::optional<uint32_t> checkFirstCheckedAny(std::span<Window* const> boxes);
