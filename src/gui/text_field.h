// The one-line text input: player names, chat lines, save names. The text
// lives inside the record; a caret, a selection made with the mouse or with
// Shift and the cursor keys, word jumps with Ctrl, overwrite mode,
// horizontal scrolling and a blinking caret. A change is told to the screen
// by posting the field's eventCode with the field as the value.
//
// The edit routines draw, measure, scroll and take the mouse for any one-line
// field; TextField is the class built on them with its own init and keys.
//
//   TextField{{.depth = 2, .windowClass = &textFieldClass, .offset = {...}, .state = 0x408,
//              .eventCode = 0x2010},
//             {.capacity = 20, .textBuffer = u"Player"}},
#pragma once

#include <cstdint>

#include "gui/window.h"
#include "platform/services.h"

// The largest text buffer a field holds, terminator included; the game's
// fields hold 20, 32, 48 and 64 characters.
inline constexpr uint32_t kTextFieldMaxCapacity = 64;

struct TextFieldFields {
    // Pixels by which the text is shifted to the left inside the field.
    int32_t scrollOffset = 0;
    // Characters of textBuffer in use, the terminator included (1 to
    // kTextFieldMaxCapacity; init brings any other value into that range).
    uint32_t capacity = kTextFieldMaxCapacity;
    // The number of characters in front of the caret.
    uint32_t caret = 0;
    // The selection: selStart up to, not including, selEnd; the caret is at
    // one of its ends.
    uint32_t selStart = 0;
    uint32_t selEnd = 0;
    SoundObject clickSound = 0;  // 0: silent
    // The text, ended by a 0 character; everything after it stays 0, and so
    // does the last place of the buffer.
    char16_t textBuffer[kTextFieldMaxCapacity] = {};
};

struct TextField : Window, TextFieldFields {};

// State bits.
inline constexpr uint32_t kFieldFilled = 0x1;         // the text is not empty (editSyncFilled)
inline constexpr uint32_t kFieldFramed = 0x8;         // draws its box; the text lies inside it
inline constexpr uint32_t kFieldCaretShown = 0x10;    // the caret is on in this blink phase
inline constexpr uint32_t kFieldOverwrite = 0x20;     // toggled by Insert
inline constexpr uint32_t kFieldMouseSelect = 0x40;   // a mouse selection is in progress
inline constexpr uint32_t kFieldReadOnly = 0x80;      // no caret, no selection, no keys
inline constexpr uint32_t kFieldFillInside = 0x100;   // the box's inside is tiled with image 0x7a
inline constexpr uint32_t kFieldPostOnEnter = 0x200;  // posts only on Enter (and on Escape with 0x800)
inline constexpr uint32_t kFieldClicks = 0x400;       // click on press, release and every taken key
inline constexpr uint32_t kFieldEscapeClears = 0x800;
inline constexpr uint32_t kFieldBlinkShift = 24;  // bits 24 to 31: the blink countdown

// Pictures of "engine\win.gfx".
inline constexpr uint32_t kFieldBoxTopLeft = 0x6a;      // 0x6a to 0x6d the corners: top-left, top-right,
inline constexpr uint32_t kFieldBoxBottomRight = 0x6d;  // bottom-left, bottom-right
inline constexpr uint32_t kFieldBoxTop = 0x6e;
inline constexpr uint32_t kFieldBoxLeft = 0x6f;
inline constexpr uint32_t kFieldBoxRight = 0x70;
inline constexpr uint32_t kFieldBoxBottom = 0x71;
inline constexpr uint32_t kFieldInside = 0x7a;
inline constexpr uint32_t kFieldCaret = 0x89;
inline constexpr uint32_t kFieldOverwriteCaret = 0x8a;
inline constexpr uint32_t kFieldSelectionBar = 0x8b;

// The edit routines.
void editDraw(Window* field, ClipRect clip);
void editLayout(Window* field);
void editPress(Window* field, int32_t x, int32_t y, int32_t wheel);
void editRelease(Window* field, int32_t x, int32_t y, int32_t wheel);
void editDrag(Window* field, int32_t x, int32_t y, int32_t wheel);
void editTick(Window* field);
void editDisableByCode(Window* field, GuiEventCode code);
void editEnableByCode(Window* field, GuiEventCode code);

// The field's own init and keys.
void textFieldInit(Window* field, WindowTreeBase& tree);
bool textFieldKeyPress(Window* field, uint32_t key, uint32_t modifiers);

// State kFieldFilled := the text is not empty. A screen that puts a new text
// into textBuffer (at most capacity characters, terminator included) calls
// it afterwards; the caret, the selection and the scroll offset stay.
void editSyncFilled(TextField* field);

// The width in pixels of the first n characters (fewer when the text is
// shorter), in the first field style.
uint32_t editTextWidth(const TextField* field, uint32_t n);

// The caret position for a screen x: in front of the character under it,
// the length of the text beyond its end.
uint32_t editCaretFromX(const TextField* field, int32_t x);

inline constexpr WindowClass textFieldClass{
    .init = textFieldInit,
    .draw = editDraw,
    .layout = editLayout,
    .press = editPress,
    .release = editRelease,
    .drag = editDrag,
    .keyPress = textFieldKeyPress,
    .disableByCode = editDisableByCode,
    .enableByCode = editEnableByCode,
    .tick = editTick,
};
