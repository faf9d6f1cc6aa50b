#include "gui/text_field.h"

#include <algorithm>
#include <utility>

#include "display/font.h"
#include "display/text_draw.h"
#include "gui/input_routing.h"
#include "gui/widget_pictures.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"

namespace {

constexpr char16_t kBlank = 0x20;

// Characters that arrive with Ctrl and Alt held, from the AltGr key of the
// keyboards the game was made for; they are typed whatever the modifiers.
constexpr uint32_t kAltGrCharacters[] = {0x40, 0x7c, 0x7e, 0xb2, 0xb3, 0x7b, 0x7d, 0x5b, 0x5d, 0x5c, 0xb5, 0x80};

TextField* asField(Window* w) { return static_cast<TextField*>(w); }

uint32_t textLength(const TextField* f) {
    uint32_t n = 0;
    while (n < f->capacity && f->textBuffer[n] != 0) ++n;
    return n;
}

// Brings the record into the shape every routine relies on: a capacity the
// buffer holds, the last place and everything behind the text 0, caret and
// selection inside the text. A screen that wrote a shorter text over a
// longer one, or left the caret behind the end of a new text, would
// otherwise have stale characters come back into view or text typed behind
// the terminator.
void normalise(TextField* f) {
    f->capacity = std::clamp<uint32_t>(f->capacity, 1, kTextFieldMaxCapacity);
    f->textBuffer[f->capacity - 1] = 0;
    const uint32_t length = textLength(f);
    std::fill(f->textBuffer + length, f->textBuffer + kTextFieldMaxCapacity, char16_t{0});
    f->caret = std::min(f->caret, length);
    f->selStart = std::min(f->selStart, length);
    f->selEnd = std::min(f->selEnd, length);
    if (f->selStart > f->selEnd) std::swap(f->selStart, f->selEnd);
}

uint32_t charWidth(char16_t c) { return fontCharWidthStyled(c, guiStyle.fieldStyle[0]).width; }

bool isAsciiLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isAltGrCharacter(uint32_t key) {
    return std::find(std::begin(kAltGrCharacters), std::end(kAltGrCharacters), key) != std::end(kAltGrCharacters);
}

void playClick(const TextField* f) {
    if ((f->state & kFieldClicks) != 0) winPlayClick(f->clickSound);
}

void collapseSelection(TextField* f) { f->selStart = f->selEnd = f->caret; }

// The end of the selection that lay at the old caret follows it to the new
// caret: selStart when the old caret was selStart (with preferStart), or
// selEnd when it was selEnd (without); the ends are then kept in order.
void moveSelectionEnd(TextField* f, uint32_t oldCaret, bool preferStart) {
    if (preferStart) {
        (oldCaret == f->selStart ? f->selStart : f->selEnd) = f->caret;
    } else {
        (oldCaret == f->selEnd ? f->selEnd : f->selStart) = f->caret;
    }
    if (f->selStart > f->selEnd) std::swap(f->selStart, f->selEnd);
}

// The characters from selEnd to the end of the buffer move down to
// selStart; the places freed at the end become 0.
void deleteSelection(TextField* f) {
    const uint32_t gap = f->selEnd - f->selStart;
    std::copy(f->textBuffer + f->selEnd, f->textBuffer + f->capacity, f->textBuffer + f->selStart);
    std::fill(f->textBuffer + f->capacity - gap, f->textBuffer + f->capacity, char16_t{0});
    f->caret = f->selEnd = f->selStart;
}

void insertCharacter(TextField* f, char16_t ch) {
    if (f->selStart != f->selEnd) deleteSelection(f);
    const uint32_t at = f->caret;
    if (at + 1 >= f->capacity) return;  // no room: the last place stays 0
    ++f->caret;
    ++f->selStart;
    ++f->selEnd;
    if ((f->state & kFieldOverwrite) == 0) {
        // The character at capacity - 2 is pushed out of a full text.
        std::copy_backward(f->textBuffer + at, f->textBuffer + f->capacity - 2, f->textBuffer + f->capacity - 1);
    }
    f->textBuffer[at] = ch;
}

// Backspace and Delete without a selection: the characters from `from` to
// the end of the buffer move one place down.
void closeUp(TextField* f, uint32_t from) {
    std::copy(f->textBuffer + from, f->textBuffer + f->capacity, f->textBuffer + from - 1);
    f->textBuffer[f->capacity - 1] = 0;
}

bool blankAt(const TextField* f, uint32_t i) { return f->textBuffer[i] == kBlank; }

uint32_t wordRight(const TextField* f, uint32_t k) {
    const uint32_t length = textLength(f);
    if (k < length && blankAt(f, k)) {
        while (k < length && blankAt(f, k)) ++k;
        return k;
    }
    bool passedBlank = false;
    while (k < length) {
        passedBlank = blankAt(f, k);
        ++k;
        if (passedBlank) break;
    }
    // Of a run of blanks the caret stops in front of the first one.
    if (passedBlank && k < length && blankAt(f, k)) --k;
    return k;
}

uint32_t wordLeft(const TextField* f, uint32_t k) {
    if (k == 0) return 0;
    if (blankAt(f, k - 1)) {
        while (k > 0 && blankAt(f, k - 1)) --k;
        return k;
    }
    while (k > 0 && !blankAt(f, k - 1)) --k;
    if (k >= 2 && !blankAt(f, k - 2)) --k;  // in front of the single blank before the word
    return k;
}

// What every taken editing key does at its end, even when nothing changed.
void finishEdit(TextField* f) {
    editLayout(f);
    editSyncFilled(f);
    if ((f->state & kFieldPostOnEnter) == 0) winPostEvent(f->eventCode, GuiEventValue(static_cast<Window*>(f)));
    winMarkDirty(f);
    playClick(f);
}

bool wordKey(TextField* f, uint32_t key, bool extend) {
    if (key != kKeyLeft && key != kKeyRight) return false;
    const uint32_t old = f->caret;
    f->caret = key == kKeyLeft ? wordLeft(f, old) : wordRight(f, old);
    if (extend) {
        moveSelectionEnd(f, old, true);
    } else {
        collapseSelection(f);
    }
    finishEdit(f);
    return true;
}

bool shiftKey(TextField* f, uint32_t key) {
    const uint32_t length = textLength(f);
    const uint32_t old = f->caret;
    switch (key) {
        case kKeyLeft:
            if (old == 0) break;
            --f->caret;
            moveSelectionEnd(f, old, true);
            break;
        case kKeyRight:
            if (old >= length) break;
            ++f->caret;
            moveSelectionEnd(f, old, false);
            break;
        case kKeyHome:
            if (old == 0) break;
            f->caret = 0;
            moveSelectionEnd(f, old, true);
            break;
        case kKeyEnd:
            if (old >= length) break;
            f->caret = length;
            moveSelectionEnd(f, old, false);
            break;
        default:
            return false;
    }
    finishEdit(f);
    return true;
}

bool plainKey(TextField* f, uint32_t key) {
    const uint32_t length = textLength(f);
    switch (key) {
        case kKeyBackspace:
        case kKeyDelete:
            if (f->selStart != f->selEnd) {
                deleteSelection(f);
            } else if (key == kKeyBackspace && f->caret > 0) {
                closeUp(f, f->caret);
                --f->caret;
            } else if (key == kKeyDelete && f->caret < length) {
                closeUp(f, f->caret + 1);
            }
            collapseSelection(f);
            break;
        case kKeyInsert:
            f->state ^= kFieldOverwrite;
            break;
        case kKeyHome:
            f->caret = 0;
            collapseSelection(f);
            break;
        case kKeyEnd:
            f->caret = length;
            collapseSelection(f);
            break;
        case kKeyLeft:
            if (f->caret > 0) --f->caret;
            collapseSelection(f);
            break;
        case kKeyRight:
            if (f->caret < length) ++f->caret;
            collapseSelection(f);
            break;
        case kKeyEnter:
            if ((f->state & kFieldPostOnEnter) == 0) return false;  // on to a default button
            winPostEvent(f->eventCode, GuiEventValue(static_cast<Window*>(f)));
            playClick(f);
            return true;
        case kKeyEsc:
            if ((f->state & kFieldEscapeClears) == 0) return false;  // on to a cancel button
            std::fill(f->textBuffer, f->textBuffer + kTextFieldMaxCapacity, char16_t{0});
            f->caret = f->selStart = f->selEnd = 0;
            editLayout(f);
            editSyncFilled(f);
            winPostEvent(f->eventCode, GuiEventValue(static_cast<Window*>(f)));
            winMarkDirty(f);
            playClick(f);
            return true;
        default:
            // A letter or digit key is taken; its character follows as an
            // event of its own.
            return (key & 0xFFFF0000u) == kKeyKindCharacter;
    }
    finishEdit(f);
    return true;
}

}  // namespace

void editSyncFilled(TextField* field) {
    if (field->textBuffer[0] != 0) {
        field->state |= kFieldFilled;
    } else {
        field->state &= ~kFieldFilled;
    }
}

uint32_t editTextWidth(const TextField* field, uint32_t n) {
    uint32_t width = 0;
    for (uint32_t i = 0; i < n && i < field->capacity && field->textBuffer[i] != 0; ++i) {
        width += charWidth(field->textBuffer[i]);
    }
    return width;
}

uint32_t editCaretFromX(const TextField* field, int32_t x) {
    int64_t p = int64_t{x} - field->x0 + field->scrollOffset;
    if ((field->state & kFieldFramed) != 0) p -= winImageSize(kFieldBoxTopLeft).width;
    int64_t right = 0;
    uint32_t i = 0;
    for (; i < field->capacity && field->textBuffer[i] != 0; ++i) {
        right += charWidth(field->textBuffer[i]);
        if (right >= p) return i;
    }
    return i;
}

void textFieldInit(Window* window, WindowTreeBase& tree) {
    TextField* f = asField(window);
    if ((f->flags & kWinDefaultFocus) == 0) f->flags |= kWinTabStop;  // every field is a tab stop
    f->state &= ~(kFieldCaretShown | (0xFFu << kFieldBlinkShift));
    normalise(f);
    editSyncFilled(f);
    // A field that starts with a text has all of it selected.
    f->caret = f->selStart = 0;
    f->selEnd = textLength(f);
    winBaseInit(f, tree);
}

void editLayout(Window* window) {
    TextField* f = asField(window);
    normalise(f);
    f->width = static_cast<int32_t>(static_cast<uint32_t>(f->x1) - static_cast<uint32_t>(f->x0));
    f->height = static_cast<int32_t>(static_cast<uint32_t>(f->y1) - static_cast<uint32_t>(f->y0));
    // The character in front of the caret and the one behind it, with room
    // for the caret, stay in view.
    const uint32_t k = f->caret;
    const int64_t caretRoom = winImageSize(kFieldOverwriteCaret).width;
    const int64_t box = (f->state & kFieldFramed) != 0 ? 2 * int64_t{winImageSize(kFieldBoxTopLeft).width} : 0;
    const int64_t before = editTextWidth(f, k);
    const int64_t left = before - (k > 0 ? int64_t{charWidth(f->textBuffer[k - 1])} : 0);
    const int64_t right =
        before - f->width + (f->textBuffer[k] != 0 ? int64_t{charWidth(f->textBuffer[k])} : 0) + caretRoom + box;
    const int64_t whole = int64_t{editTextWidth(f, f->capacity)} + caretRoom + box;
    if (whole <= f->width) {
        f->scrollOffset = 0;
    } else if (left < f->scrollOffset) {
        f->scrollOffset = static_cast<int32_t>(left);
    } else if (right > f->scrollOffset) {
        f->scrollOffset = static_cast<int32_t>(right);
    }
}

void editDraw(Window* window, ClipRect clip) {
    TextField* f = asField(window);
    normalise(f);
    if (!displayServices.dispLockFrame()) return;
    const int32_t w = f->width, h = f->height;
    ClipRect inner = clip;
    int32_t margin = 0;
    if ((f->state & kFieldFramed) != 0) {
        const ImageSize corner = winImageSize(kFieldBoxBottomRight);
        const int32_t fw = corner.width, fh = corner.height;
        if ((f->state & kFieldFillInside) != 0) winTileRect(f, fw, fh, w - fw, h - fh, kFieldInside, clip);
        winBlitAt(f, kFieldBoxTopLeft, 0, 0, clip);
        winBlitAt(f, kFieldBoxTopLeft + 1, w - fw, 0, clip);
        winBlitAt(f, kFieldBoxTopLeft + 2, 0, h - fh, clip);
        winBlitAt(f, kFieldBoxBottomRight, w - fw, h - fh, clip);
        winTileRow(f, fw, 0, w - fw, kFieldBoxTop, clip);
        winTileColumn(f, 0, fh, h - fh, kFieldBoxLeft, clip);
        winTileColumn(f, w - fw, fh, h - fh, kFieldBoxRight, clip);
        winTileRow(f, fw, h - fh, w - fw, kFieldBoxBottom, clip);
        inner = winClipTo(f, clip, fw, fh, w - fw, h - fh);
        margin = fw;
    } else {
        inner = winClipTo(f, clip, 0, 0, w, h);
    }

    const TextStyle measureStyle = guiStyle.fieldStyle[0];
    const int32_t lineHeight = static_cast<int32_t>(fontCharWidthStyled(0, measureStyle).height);
    const int32_t textTop = (h - lineHeight) >> 1;  // rounded down
    const int32_t textX = margin + 2 - f->scrollOffset;
    const bool readOnly = (f->state & kFieldReadOnly) != 0;

    if (!readOnly && f->selStart != f->selEnd) {
        const int32_t startWidth = static_cast<int32_t>(editTextWidth(f, f->selStart));
        const int32_t from = textX + startWidth - (startWidth == 0 ? 2 : 0);
        const int32_t to = textX + static_cast<int32_t>(editTextWidth(f, f->selEnd));
        winTileRow(f, from, textTop - 1, to, kFieldSelectionBar, inner);
    }

    if ((f->flags & kWinFocused) == 0 || readOnly) f->state &= ~kFieldCaretShown;

    TextStyle style = guiStyle.fieldStyle[0];
    if ((f->flags & kWinDisabled) != 0) {
        style = guiStyle.fieldStyle[2];
    } else if ((f->state & kFieldFilled) == 0) {
        style = guiStyle.fieldStyle[1];
    }

    if ((f->state & kFieldCaretShown) != 0) {
        const int32_t caretX = f->x0 + textX + static_cast<int32_t>(editTextWidth(f, f->caret)) - 2;
        const int32_t caretY = f->y0 + textTop - 1;
        const uint32_t caret = (f->state & kFieldOverwrite) != 0 ? kFieldOverwriteCaret : kFieldCaret;
        const int32_t shadow = static_cast<int8_t>((style >> 8) & 0xFFu);
        displayServices.blitSpriteTinted(displayState.screen, guiState.winGfx, caret, 0x7f000000u, caretX + shadow,
                                         caretY + shadow, inner);
        fontDrawText(f->x0 + textX, f->y0 + textTop, f->textBuffer, style, inner);
        winBlitImage(guiState.winGfx, caret, caretX, caretY, inner);
    } else {
        fontDrawText(f->x0 + textX, f->y0 + textTop, f->textBuffer, style, inner);
    }
    displayServices.dispUnlockFrame();
}

void editTick(Window* window) {
    TextField* f = asField(window);
    if (guiState.focusWindow != f) return;
    uint32_t countdown = (f->state >> kFieldBlinkShift) & 0xFFu;
    if (countdown == 0) {
        // The countdown wraps: the caret flips and the next flip is
        // caretBlink ticks away.
        f->state ^= kFieldCaretShown;
        countdown = (countdown - 1 + guiStyle.caretBlink) & 0xFFu;
    } else {
        --countdown;
    }
    f->state = (f->state & ~(0xFFu << kFieldBlinkShift)) | (countdown << kFieldBlinkShift);
    winMarkDirty(f);
}

void editPress(Window* window, int32_t x, int32_t, int32_t) {
    TextField* f = asField(window);
    normalise(f);
    if ((f->state & kFieldReadOnly) == 0) {
        f->state |= kFieldMouseSelect;
        f->caret = f->selStart = f->selEnd = editCaretFromX(f, x);
    }
    playClick(f);
}

void editDrag(Window* window, int32_t x, int32_t, int32_t) {
    TextField* f = asField(window);
    if ((f->state & kFieldMouseSelect) == 0) return;
    normalise(f);
    const uint32_t old = f->caret;
    f->caret = editCaretFromX(f, x);
    (old == f->selStart ? f->selStart : f->selEnd) = f->caret;
    if (f->selStart > f->selEnd) std::swap(f->selStart, f->selEnd);
    // The text scrolls while the pointer is dragged past an end.
    f->windowClass->layout(f);
    winMarkDirty(f);
}

void editRelease(Window* window, int32_t, int32_t, int32_t) {
    TextField* f = asField(window);
    f->state &= ~kFieldMouseSelect;
    playClick(f);
}

void editDisableByCode(Window* window, GuiEventCode code) {
    if (code != window->eventCode) return;
    window->flags |= kWinDisabled;
    winFocusLeave(window);
    winMarkDirty(window);
}

void editEnableByCode(Window* window, GuiEventCode code) {
    if (code != window->eventCode) return;
    window->flags &= ~kWinDisabled;
    winFocusEnter(window);
    winMarkDirty(window);
}

bool textFieldKeyPress(Window* window, uint32_t key, uint32_t modifiers) {
    TextField* f = asField(window);
    if ((f->state & kFieldReadOnly) != 0 || (f->flags & kWinDisabled) != 0) return false;
    normalise(f);
    if (isAltGrCharacter(key)) {
        insertCharacter(f, static_cast<char16_t>(key));
        finishEdit(f);
        return true;
    }
    if ((modifiers & kModAlt) != 0) return false;
    const bool ctrl = (modifiers & kModCtrl) != 0;
    const bool shift = (modifiers & kModShift) != 0;
    if (key < kKeyKindSpecial) {
        // Ctrl with a letter belongs to the screens' hotkeys. A character 0
        // would end the text in the middle and strand the rest behind it.
        if ((ctrl && isAsciiLetter(key)) || key == 0) return false;
        insertCharacter(f, static_cast<char16_t>(key));
        finishEdit(f);
        return true;
    }
    if (ctrl) return wordKey(f, key, shift);
    if (shift) return shiftKey(f, key);
    return plainKey(f, key);
}
