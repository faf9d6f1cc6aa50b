// Lists of rows, shown as the content of a ScrollView that scrolls them:
// TextList shows an array of texts, one per row; ColumnList an array of the
// screen's row records in columns, each column a text at a fixed place in
// the record, and it can sort them.
//
// Both keep one selected row, moved by the mouse and the cursor keys, and
// post their listCode (value: the list) for a new selection: at once for a
// click, 8 ticks after the last cursor key, so that holding a key does not
// post for every row passed. A choice made by a double click, a middle click
// or Enter is marked confirmed.
//
// The arrays and the records behind them belong to the screen and must stay
// valid while the list shows them; after changing them the screen sets the
// entries again, or calls columnListRefresh.
#pragma once

#include <cstdint>

#include "gui/window.h"
#include "platform/services.h"

struct TextListFields {
    // count references to markup texts, owned by the screen.
    const char16_t* const* items = nullptr;
    uint32_t count = 0;
    uint32_t rowHeight = 0;  // pixels per row
    // The code the list posts, and its group code.
    GuiEventCode listCode = kNoEvent;
    uint32_t selection = 0;  // the index of the selected element of items
    SoundObject clickSound = 0;
};

struct TextList : Window, TextListFields {};

// A column of a ColumnList: its width in pixels (negative: the text is
// right-aligned in a column of the absolute width), and the byte offset of
// its 16-bit text inside the row record.
struct ListColumn {
    int32_t columnWidth = 0;
    uint32_t fieldOffset = 0;
};

struct ColumnListFields {
    // count references to the screen's row records; sorting exchanges them.
    const void** rows = nullptr;
    uint32_t count = 0;
    uint32_t rowHeight = 0;
    GuiEventCode listCode = kNoEvent;
    uint32_t selection = 0;  // the index of the selected element of rows
    uint32_t columnCount = 0;
    SoundObject clickSound = 0;
    const ListColumn* columns = nullptr;  // columnCount descriptors
};

struct ColumnList : Window, ColumnListFields {};

// State bits of both classes.
inline constexpr uint32_t kListFirstLetter = 0x1;   // TextList: typing a character selects by first letter
inline constexpr uint32_t kListEventPending = 0x2;  // the countdown is in bits 24 to 31
inline constexpr uint32_t kListConfirmed = 0x4;     // double click, middle click or Enter
inline constexpr uint32_t kListClicks = 0x8;
inline constexpr uint32_t kListCountdownShift = 24;

// Pictures of "engine\win.gfx": the selection bar of a list without the
// focus (tiled), and the left end, middle (tiled) and right end of a
// focused list's.
inline constexpr uint32_t kListBar = 0x82;
inline constexpr uint32_t kListFocusBarLeft = 0x83;
inline constexpr uint32_t kListFocusBarMiddle = 0x84;
inline constexpr uint32_t kListFocusBarRight = 0x85;

// The class routines.
void textListDraw(Window* list, ClipRect clip);
void textListPress(Window* list, int32_t x, int32_t y, int32_t wheel);
bool textListKeyPress(Window* list, uint32_t key, uint32_t modifiers);
void textListTick(Window* list);
void textListEnableByCode(Window* list, GuiEventCode code);
void textListDisableByCode(Window* list, GuiEventCode code);
void columnListDraw(Window* list, ClipRect clip);
void columnListPress(Window* list, int32_t x, int32_t y, int32_t wheel);
bool columnListKeyPress(Window* list, uint32_t key, uint32_t modifiers);
void columnListTick(Window* list);
void columnListEnableByCode(Window* list, GuiEventCode code);
void columnListDisableByCode(Window* list, GuiEventCode code);

inline constexpr WindowClass textListClass{
    .draw = textListDraw,
    .press = textListPress,
    .keyPress = textListKeyPress,
    .disableByCode = textListDisableByCode,
    .enableByCode = textListEnableByCode,
    .tick = textListTick,
};

inline constexpr WindowClass columnListClass{
    .draw = columnListDraw,
    .press = columnListPress,
    .keyPress = columnListKeyPress,
    .disableByCode = columnListDisableByCode,
    .enableByCode = columnListEnableByCode,
    .tick = columnListTick,
};

// The selected index, and whether the choice was confirmed.
struct ListSelection {
    uint32_t index;
    bool confirmed;
    bool operator==(const ListSelection&) const = default;
};

// Gives the list its entries: the row height from the list font, the first
// element selected, the content size, and the scroll view laid out again.
// The pending and confirmed states stay; nothing is posted.
void textListSetItems(TextList* list, const char16_t* const* items, uint32_t count);
void columnListSetItems(ColumnList* list, const void** rows, uint32_t count);
const char16_t* const* textListItems(const TextList* list);
const void** columnListItems(const ColumnList* list);
// Selects row n and scrolls it into view; nothing for n beyond the rows. No
// event.
void textListSelect(TextList* list, uint32_t n);
void columnListSelect(ColumnList* list, uint32_t n);
ListSelection textListSelection(const TextList* list);
ListSelection columnListSelection(const ColumnList* list);

// After the screen changed count or the rows: the content height again, the
// scroll view laid out, the current row selected again and scrolled into
// view, listCode posted. A selection the rows no longer reach moves to the
// last row.
void columnListRefresh(ColumnList* list);

// Sorts the rows by the key at the field offset of each row record: a text,
// ascending or descending; a stamp of two unsigned 32-bit words, the first
// deciding, descending (newest first); an unsigned 32-bit number,
// ascending. The selected record stays selected and is scrolled into view;
// no event. Rows with equal keys may change places.
void columnListSortText(ColumnList* list, uint32_t fieldOffset);
void columnListSortTextDown(ColumnList* list, uint32_t fieldOffset);
void columnListSortStampDown(ColumnList* list, uint32_t fieldOffset);
void columnListSortNumber(ColumnList* list, uint32_t fieldOffset);

// The order of two texts for the sorts: each copied with its placeholders
// resolved, at most 511 characters counting, then compared without regard
// to the case of ASCII letters.
Order columnListCompareText(const char16_t* first, const char16_t* second);
