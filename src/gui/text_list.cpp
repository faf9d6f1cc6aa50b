/*
 * Runs two kinds of list window, one of plain texts and one of records shown in columns, through
 * shared templates whose overloads supply what differs. Handing over an array measures it, resets
 * the selection and makes the parent lay itself out again; drawing and mouse presses then turn
 * screen heights into row numbers by the row height stored at that time. A mouse press or Enter
 * posts the list's event at once, while a cursor key moves the selection immediately and leaves
 * the event to a countdown kept in the state bits, which the tick runs down. The event carries the
 * list itself, so the selection and the confirmed bit have to be right before it is posted. The
 * sorts reorder the caller's row array in place and let the selection follow its row.
 */
#include "gui/text_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "display/font.h"
#include "display/text_draw.h"
#include "gui/scroll_view.h"
#include "gui/widget_pictures.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"
#include "platform/markup_text.h"

namespace {

// The scratch buffer of the text comparison: 1024 bytes, so at most 511
// characters of each text count.
constexpr uint32_t kCompareScratchBytes = 1024;
// The bar and the text stand this far into a row.
constexpr int32_t kTextInset = 3;
// A text list's bar is this much longer than the text, 3 pixels on either side of it. In a column
// list it is also the gap after right-aligned text.
constexpr int32_t kBarExtra = 6;

// Lets press and keyPress choose at compile time between the two lists where their behaviour
// differs.
template <class List>
constexpr bool kTextListType = std::is_same_v<List, TextList>;

// Positions are summed in 64 bits and cut to their low 32 bits here, so a huge list cannot cause
// signed overflow: 0x80000000 becomes -2147483648.
int32_t wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

uint32_t textWidth(const char16_t* text) { return fontTextWidth(text, guiStyle.listStyle).width; }

// Rows the list can show: none without an array.
uint32_t rowsOf(const TextList* l) { return l->items != nullptr ? l->count : 0; }
uint32_t rowsOf(const ColumnList* l) { return l->rows != nullptr ? l->count : 0; }

// The text of an entry; a missing one reads as empty.
const char16_t* entryText(const TextList* l, uint32_t r) {
    // The range test comes first, so a row past the end is not read from the array; a null entry
    // inside the array is caught by the next line.
    const char16_t* text = r < rowsOf(l) ? l->items[r] : nullptr;
    return text != nullptr ? text : u"";
}

// Gives null for a row past the end, which fieldText and fieldWord turn into an empty text or 0.
const uint8_t* rowRecord(const ColumnList* l, uint32_t r) {
    return r < rowsOf(l) ? static_cast<const uint8_t*>(l->rows[r]) : nullptr;
}

// The offset counts bytes from the start of the record. The result points into the record itself,
// so the text must be stored there in place and end with a 0 character.
const char16_t* fieldText(const void* row, uint32_t offset) {
    return row != nullptr ? reinterpret_cast<const char16_t*>(static_cast<const uint8_t*>(row) + offset) : u"";
}

// Copies the bytes instead of reading through a cast pointer, so the offset need not be aligned.
uint32_t fieldWord(const void* row, uint32_t offset) {
    uint32_t value = 0;
    if (row != nullptr) std::memcpy(&value, static_cast<const uint8_t*>(row) + offset, sizeof value);
    return value;
}

// The content width the list asks of its scroll view, 6 pixels more than
// its widest entry or the sum of its columns.
int64_t contentWidthOf(const TextList* l) {
    uint32_t widest = 0;
    // Measures every entry, and runs just when items are set; a text changed in place later does
    // not widen the list.
    for (uint32_t r = 0; r < rowsOf(l); ++r) widest = std::max(widest, textWidth(entryText(l, r)));
    return int64_t{kBarExtra} + widest;
}
int64_t contentWidthOf(const ColumnList* l) {
    int64_t sum = kBarExtra;
    // The sign of a width chooses the alignment and its size counts either way: columns of 100 and
    // -50 give 6 + 100 + 50 = 156. Widening before abs keeps the most negative width from
    // overflowing.
    for (uint32_t c = 0; l->columns != nullptr && c < l->columnCount; ++c)
        sum += std::abs(int64_t{l->columns[c].columnWidth});
    return sum;
}

template <class List>
void bringIntoView(List* l, uint32_t r) {
    if (l->parent == nullptr) return;
    const int64_t top = int64_t{r} * l->rowHeight;
    // The rectangle is relative to the list's own top left. With rows 13 high, row 4 spans 52 to
    // 66; the extra pixel matches the one setContentHeight adds, so the last row ends exactly at
    // the content's bottom.
    scrollIntoView(l->parent, 0, wrapped(top), l->offset.x1, wrapped(top + l->rowHeight + 1));
}

template <class List>
void playClick(const List* l) {
    if ((l->state & kListClicks) != 0) winPlayClick(l->clickSound);
}

template <class List>
void post(List* l) {
    // The receiver gets the list as the value and can ask it for the selected row and the
    // confirmed bit.
    winPostEvent(l->listCode, GuiEventValue(static_cast<Window*>(l)));
}

template <class List>
void setContentHeight(List* l) {
    // Ten rows of 13 pixels give 131.
    l->offset.y1 = wrapped(int64_t{l->rowHeight} * l->count + 1);
}

template <class List>
void layOutParent(List* l) {
    if (Window* parent = l->parent) parent->windowClass->layout(parent);
}

template <class List>
void setItems(List* l) {
    // Must be set before the content height, which is computed from it. One pixel is added to the
    // font's height as spacing.
    l->rowHeight = fontCharWidthStyled(0, guiStyle.listStyle).height + 1;
    // Also 0 for an empty list, so the index has to be checked against the count before a row is
    // read with it.
    l->selection = 0;
    setContentHeight(l);
    l->offset.x1 = wrapped(contentWidthOf(l));
    l->offset.x0 = l->offset.y0 = 0;
    // Comes last, so that the parent sees the finished size. No event is posted for the new
    // selection.
    layOutParent(l);
}

template <class List>
void select(List* l, uint32_t n) {
    // A row past the end leaves the selection as it was. A valid one is taken without a click or
    // an event.
    if (n >= l->count) return;
    l->selection = n;
    bringIntoView(l, n);
}

// The selection bar of row r, bw pixels long, its top at screen y.
template <class List>
void drawBar(const List* l, int32_t y, int32_t barWidth, ClipRect clip) {
    const SpriteSet* set = guiState.winGfx;
    Surface* screen = displayState.screen;
    if ((l->flags & kWinFocused) != 0) {
        // The left picture's width serves for both ends. With x0 = 100, a bar of 60 and ends of 4,
        // the left end stands at 100, the right one at 156, and the middle is tiled from 104 to
        // 156.
        const int32_t end = winImageSize(kListFocusBarLeft).width;
        winBlitImage(set, kListFocusBarLeft, l->x0, y, clip);
        winBlitImage(set, kListFocusBarRight, wrapped(int64_t{l->x0} + barWidth - end), y, clip);
        displayServices.blitSpriteTiled(screen, set, kListFocusBarMiddle, wrapped(int64_t{l->x0} + end), y,
                                        wrapped(int64_t{l->x0} + barWidth - end), kTileOnce, clip);
    } else {
        displayServices.blitSpriteTiled(screen, set, kListBar, l->x0, y, wrapped(int64_t{l->x0} + barWidth), kTileOnce,
                                        clip);
    }
}

void drawRow(const TextList* l, uint32_t r, int32_t y, ClipRect clip) {
    const char16_t* text = entryText(l, r);
    // The bar is drawn before the text, which would otherwise be covered.
    if (r == l->selection) drawBar(l, y, static_cast<int32_t>(textWidth(text)) + kBarExtra, clip);
    fontDrawText(l->x0 + kTextInset, y + 1, text, guiStyle.listStyle, clip);
}

void drawRow(const ColumnList* l, uint32_t r, int32_t y, ClipRect clip) {
    // Here the bar spans the whole list, whatever the length of the texts.
    if (r == l->selection) drawBar(l, y, l->width, clip);
    const uint8_t* row = rowRecord(l, r);
    int64_t x = kTextInset;
    for (uint32_t c = 0; l->columns != nullptr && c < l->columnCount; ++c) {
        const ListColumn& column = l->columns[c];
        const char16_t* text = fieldText(row, column.fieldOffset);
        if (column.columnWidth >= 0) {
            fontDrawText(wrapped(l->x0 + x), y + 1, text, guiStyle.listStyle, clip);
            x += column.columnWidth;
        } else {
            // Right-aligned, ending 6 pixels before the column's end.
            x -= int64_t{column.columnWidth};
            // x has already moved to the column's end. A column of -50 starting at 103 ends at
            // 153, so a text 20 wide starts at 153 - 20 - 6 = 127.
            fontDrawText(wrapped(l->x0 + x - textWidth(text) - kBarExtra), y + 1, text, guiStyle.listStyle, clip);
        }
    }
}

// Only the rows that meet the clip rectangle are drawn.
template <class List>
void draw(List* l, ClipRect clip) {
    const uint32_t rows = rowsOf(l);
    if (rows == 0 || l->rowHeight == 0) return;
    // A failed lock leaves without the unlock, which belongs to a successful one.
    if (!displayServices.dispLockFrame()) return;
    const int64_t rh = l->rowHeight;
    const int64_t first = std::max<int64_t>((int64_t{clip.top} - l->y0) / rh, 0);
    // Rounds up generously and may take in one row below the clip, which the clip then cuts off.
    // With y0 = 50, rows of 13 and a clip from 80 to 120, rows 2 to 6 are drawn, though row 6
    // starts at 128.
    const int64_t last = std::min<int64_t>((int64_t{clip.bottom} - l->y0 + rh) / rh, int64_t{rows} - 1);
    for (int64_t r = first; r <= last; ++r) {
        drawRow(l, static_cast<uint32_t>(r), wrapped(l->y0 + r * rh), clip);
    }
    displayServices.dispUnlockFrame();
}

template <class List>
void press(List* l, int32_t x, int32_t y) {
    const uint32_t rows = rowsOf(l);
    if (rows == 0 || l->rowHeight == 0) return;
    const int64_t dy = int64_t{y} - l->y0;
    uint32_t r = 0;
    if constexpr (kTextListType<List>) {
        // Points above the list must go before the division, which rounds towards zero: -5 / 13
        // would give row 0.
        if (dy < 0 || x < l->x0) return;
        if (dy / l->rowHeight >= rows) return;
        r = static_cast<uint32_t>(dy / l->rowHeight);
        // Only the entry's text and 6 pixels after it count.
        if (int64_t{x} - l->x0 >= int64_t{textWidth(entryText(l, r))} + kBarExtra) return;
    } else {
        if (!winContains(l, x, y) || dy / l->rowHeight >= rows) return;
        r = static_cast<uint32_t>(dy / l->rowHeight);
    }
    // The bit ends up set for a double click and cleared for a single one, even when that click
    // changes nothing else. A double click on the selected row therefore still posts.
    l->state |= kListConfirmed;
    if ((l->flags & kWinDoubleClick) == 0) {
        l->state &= ~kListConfirmed;
        if (r == l->selection) return;  // a single click on the selected row
    }
    l->selection = r;
    bringIntoView(l, r);
    post(l);
    playClick(l);
}

// The rows a page key moves: one visible area's worth less one.
template <class List>
uint32_t pageRows(const List* l) {
    if (l->rowHeight == 0) return 0;
    // A view 130 high with rows of 13 moves 9 rows, so one row stays visible as a guide. A view
    // lower than two rows gives 0, and the page keys then move nothing.
    const int64_t p = int64_t{scrollViewSize(l->parent).height} / l->rowHeight - 1;
    return static_cast<uint32_t>(std::clamp<int64_t>(p, 0, UINT32_MAX));
}

// Returns true for a key the list takes, even if the selection cannot move. The switch works out a
// target in 64 bits, which is brought into range afterwards.
template <class List>
bool keyPress(List* l, uint32_t key, uint32_t modifiers) {
    // Posts without the countdown and before the row count is looked at, so an empty list posts
    // too.
    if (key == kKeyEnter) {
        l->state |= kListConfirmed;
        post(l);
        return true;
    }
    const uint32_t rows = rowsOf(l);
    const uint64_t i = l->selection;
    std::optional<uint64_t> target;
    switch (key) {
        case kKeyHome:
            target = 0;
            break;
        case kKeyEnd:
            // Wraps to a huge number when there are no rows, but the test for no rows after the
            // switch returns before it is used.
            target = rows - uint64_t{1};
            break;
        case kKeyPageUp:
            target = i - std::min<uint64_t>(i, pageRows(l));
            break;
        case kKeyPageDown:
            // May run past the end and is cut below: from row 7 with a page of 9 in a list of 12,
            // the target 16 becomes row 11.
            target = i + pageRows(l);
            break;
        case kKeyUp:
            if (i > 0) target = i - 1;
            break;
        case kKeyDown:
            if (i + 1 < rows) target = i + 1;
            break;
        default:
            if constexpr (kTextListType<List>) {
                // Goes to the first entry whose first character does not come before the key, so
                // the entries must be in keyCompare's order. With Adam, Bert and Carl, B gives row
                // 1 and Z stops at the last row. Ctrl and Alt combinations are left alone.
                if (key < kKeyKindSpecial && (l->state & kListFirstLetter) != 0 &&
                    (modifiers & (kModCtrl | kModAlt)) == 0) {
                    uint32_t r = 0;
                    while (r + 1 < rows && keyboardServices.keyCompare(entryText(l, r)[0], key) == Order::less) ++r;
                    target = r;
                    break;
                }
            }
            return false;
    }
    if (rows == 0 || !target) return true;
    const uint32_t next = static_cast<uint32_t>(std::min<uint64_t>(*target, rows - 1));
    // At either end, or on the same letter again, there is no click and no new countdown.
    if (next == l->selection) return true;
    // The selection moves at once, but each further move restarts the countdown, so running
    // through many rows ends in a single event.
    l->selection = next;
    playClick(l);
    bringIntoView(l, next);
    // The event follows once the keys have rested for listRepeatDelay ticks.
    l->state = (l->state & ~(0xFFu << kListCountdownShift)) | kListEventPending |
               ((guiStyle.listRepeatDelay & 0xFFu) << kListCountdownShift);
    return true;
}

template <class List>
void tick(List* l) {
    if ((l->state & kListEventPending) == 0) return;
    // Counts in eight bits: a start value of 5 posts on the fifth tick, while 0 wraps to 255 and
    // posts on the 256th.
    const uint32_t countdown = (((l->state >> kListCountdownShift) & 0xFFu) - 1) & 0xFFu;
    l->state = (l->state & ~(0xFFu << kListCountdownShift)) | (countdown << kListCountdownShift);
    if (countdown != 0) return;
    // Cleared before posting, so the event is sent once and reads as a mere selection even if an
    // earlier Enter had set the confirmed bit.
    l->state &= ~(kListEventPending | kListConfirmed);
    post(l);
}

// The lists' exchange sort: row i and row j change places unless
// row i's key comes strictly before row j's, so equal keys change places
// too. Its pairs are compared in a fixed order, which a comparison that is
// no strict order (the text comparison) needs.
template <class Before>
void exchangeSort(ColumnList* l, Before before) {
    if (l->rows == nullptr || l->count < 2) return;
    // Remembers the row's pointer, not its index, because the index will mean another row after
    // the sort.
    const void* remembered = l->selection < l->count ? l->rows[l->selection] : nullptr;
    for (uint32_t i = 0; i + 1 < l->count; ++i) {
        for (uint32_t j = i + 1; j < l->count; ++j) {
            // Two rows with equal keys trade places on each sort, so sorting them twice restores
            // their order. The work grows with the square of the count: 100 rows take 4950
            // comparisons.
            if (!before(l->rows[i], l->rows[j])) std::swap(l->rows[i], l->rows[j]);
        }
    }
    if (remembered == nullptr) return;
    for (uint32_t k = 0; k < l->count; ++k) {
        // If the same pointer stands in the array twice, the first place wins. The index may
        // change here without an event.
        if (l->rows[k] == remembered) {
            l->selection = k;
            bringIntoView(l, k);
            return;
        }
    }
}

// The cast is unchecked: a window class must pair these handlers with the matching list type.
TextList* asTextList(Window* w) { return static_cast<TextList*>(w); }
ColumnList* asColumnList(Window* w) { return static_cast<ColumnList*>(w); }

}  // namespace

void textListDraw(Window* list, ClipRect clip) { draw(asTextList(list), clip); }
void columnListDraw(Window* list, ClipRect clip) { draw(asColumnList(list), clip); }

void textListPress(Window* list, int32_t x, int32_t y, int32_t) { press(asTextList(list), x, y); }
void columnListPress(Window* list, int32_t x, int32_t y, int32_t) { press(asColumnList(list), x, y); }

bool textListKeyPress(Window* list, uint32_t key, uint32_t modifiers) {
    return keyPress(asTextList(list), key, modifiers);
}
bool columnListKeyPress(Window* list, uint32_t key, uint32_t modifiers) {
    return keyPress(asColumnList(list), key, modifiers);
}

void textListTick(Window* list) { tick(asTextList(list)); }
void columnListTick(Window* list) { tick(asColumnList(list)); }

// The focus stays where it is: a list switched off by its group keeps it.
void textListEnableByCode(Window* list, GuiEventCode code) {
    // Just the list's own code changes its flag; the base handler is called for any code.
    if (code == asTextList(list)->listCode) list->flags &= ~kWinDisabled;
    winBaseEnableByCode(list, code);
}
void textListDisableByCode(Window* list, GuiEventCode code) {
    if (code == asTextList(list)->listCode) list->flags |= kWinDisabled;
    winBaseDisableByCode(list, code);
}
void columnListEnableByCode(Window* list, GuiEventCode code) {
    if (code == asColumnList(list)->listCode) list->flags &= ~kWinDisabled;
    winBaseEnableByCode(list, code);
}
void columnListDisableByCode(Window* list, GuiEventCode code) {
    if (code == asColumnList(list)->listCode) list->flags |= kWinDisabled;
    winBaseDisableByCode(list, code);
}

// The list keeps the pointer and makes no copy, so the array and its texts must stay alive while
// the list shows them.
void textListSetItems(TextList* list, const char16_t* const* items, uint32_t count) {
    list->items = items;
    list->count = count;
    setItems(list);
}

void columnListSetItems(ColumnList* list, const void** rows, uint32_t count) {
    list->rows = rows;
    list->count = count;
    setItems(list);
}

const char16_t* const* textListItems(const TextList* list) { return list->items; }
// After a sort this array is in the shown order, so the selected index fits it directly.
const void** columnListItems(const ColumnList* list) { return list->rows; }

void textListSelect(TextList* list, uint32_t n) { select(list, n); }
void columnListSelect(ColumnList* list, uint32_t n) { select(list, n); }

// Confirmed stays set after a double click or Enter until a single click on a row or a delayed key
// event clears it.
ListSelection textListSelection(const TextList* list) { return {list->selection, (list->state & kListConfirmed) != 0}; }
ListSelection columnListSelection(const ColumnList* list) {
    return {list->selection, (list->state & kListConfirmed) != 0};
}

// For rows or a count changed by the caller. The selection is kept where possible, but row height
// and content width are not measured again.
void columnListRefresh(ColumnList* list) {
    setContentHeight(list);
    layOutParent(list);
    // Rows taken away from the end must not leave the selection behind them,
    // where the screen would read a row that is no longer there.
    uint32_t index = columnListSelection(list).index;
    if (index >= list->count) {
        // A selection of 7 in a list cut to 5 rows becomes 4. It is written directly because
        // columnListSelect ignores index 0 of an empty list.
        index = list->count > 0 ? list->count - 1 : 0;
        list->selection = index;
    }
    columnListSelect(list, index);
    // Posted even when the index is unchanged, since another row may now stand at it.
    post(list);
}

void columnListSortText(ColumnList* list, uint32_t fieldOffset) {
    exchangeSort(list, [fieldOffset](const void* a, const void* b) {
        return columnListCompareText(fieldText(a, fieldOffset), fieldText(b, fieldOffset)) == Order::less;
    });
}

void columnListSortTextDown(ColumnList* list, uint32_t fieldOffset) {
    // Tests for greater rather than reversing the result, so equal texts are exchanged here as in
    // the ascending sort.
    exchangeSort(list, [fieldOffset](const void* a, const void* b) {
        return columnListCompareText(fieldText(a, fieldOffset), fieldText(b, fieldOffset)) == Order::greater;
    });
}

void columnListSortStampDown(ColumnList* list, uint32_t fieldOffset) {
    exchangeSort(list, [fieldOffset](const void* a, const void* b) {
        // The first word decides and the second, 4 bytes on, breaks ties: (5, 3) comes before (5,
        // 1), and both before (4, 9).
        const std::pair<uint32_t, uint32_t> first{fieldWord(a, fieldOffset), fieldWord(a, fieldOffset + 4)};
        const std::pair<uint32_t, uint32_t> second{fieldWord(b, fieldOffset), fieldWord(b, fieldOffset + 4)};
        return first > second;
    });
}

void columnListSortNumber(ColumnList* list, uint32_t fieldOffset) {
    exchangeSort(list, [fieldOffset](const void* a, const void* b) {
        // Compares unsigned, so a stored -1 counts as 4294967295 and goes to the end.
        return fieldWord(a, fieldOffset) < fieldWord(b, fieldOffset);
    });
}

Order columnListCompareText(const char16_t* first, const char16_t* second) {
    // The size is halved because the array counts two-byte characters, while textCopy is given
    // bytes.
    char16_t a[kCompareScratchBytes / 2];
    char16_t b[kCompareScratchBytes / 2];
    // A text too long for the scratch buffer is compared by its first part.
    (void)textCopy(first != nullptr ? first : u"", a, kCompareScratchBytes);
    (void)textCopy(second != nullptr ? second : u"", b, kCompareScratchBytes);
    return localeServices.textCompareNoCase(a, b);
}
