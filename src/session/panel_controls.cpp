/*
 * Gives the panel's picture buttons, check boxes and pause-dependent texts their behaviour as
 * window-class routines. A press starts the button's click record, the matching release completes
 * it with the key modifiers, and only then is the button's event posted, so that the receiver can
 * read from the record how it was clicked. The check boxes bind their two values into the caption
 * text just before the ordinary check-box draw. The text controls look at the session's pause flag
 * and the game speed at each draw and keep no copy of either.
 */
#include "session/panel_controls.h"

#include "gui/gui_state.h"
#include "gui/widget_pictures.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"
#include "platform/markup_text.h"
#include "platform/services.h"
#include "platform/string_table.h"
#include "session/session_control.h"

namespace {

void noPopupHover(Window*) {}

}  // namespace

// Constant initialisation puts these defaults in place before any start-up code runs, so a routine
// registered early is not overwritten by them.
constinit PanelButtonRoutines panelButtonRoutines{
    .popupHover = noPopupHover,
    .buildButtonDraw = imageButtonDraw,
    .buildButtonHover = panelButtonHover,
};

namespace {

PanelButton* asPanelButton(Window* w) { return static_cast<PanelButton*>(w); }
bool disabled(const Window* w) { return (w->flags & kWinDisabled) != 0; }

// Press of either button: the record starts afresh and the button shows
// pressed.
void pressDown(PanelButton* b) {
    b->clickRecord = (b->flags & kWinDoubleClick) != 0 ? kClickDouble : 0;
    b->state |= kButtonOn;
    winMarkDirty(b);
}

// The end of a click whose record is complete: the button comes up, clicks
// and fires. Every release fires, also one after the pointer slid off: the
// panel's buttons have no cancelling drag.
void releaseUp(PanelButton* b) {
    b->state &= ~kButtonOn;
    if ((b->state & kImageButtonClick) != 0) winPlayClick(b->clickSound);
    // The event carries the button itself and its receiver reads clickRecord from it, so the
    // callers must finish the record before they come here.
    winPostEvent(b->eventCode, b);
    winMarkDirty(b);
}

}  // namespace

void panelButtonPress(Window* window, int32_t, int32_t, int32_t) {
    if (!disabled(window)) pressDown(asPanelButton(window));
}

void panelButtonRelease(Window* window, int32_t, int32_t, int32_t) {
    PanelButton* b = asPanelButton(window);
    if (disabled(b)) return;
    // The press left either 0 or kClickDouble. With both mark bits masked out of the modifiers the
    // sum acts as a bitwise or, and a double click keeps its mark.
    b->clickRecord += KeyModifiers & ~(kClickRight | kClickDouble);
    releaseUp(b);
}

void panelButtonPressRight(Window* window, int32_t, int32_t, int32_t) {
    // Kept, not handed to the parent, so the release comes back here.
    if (!disabled(window)) pressDown(asPanelButton(window));
}

void panelButtonReleaseRight(Window* window, int32_t, int32_t, int32_t) {
    PanelButton* b = asPanelButton(window);
    if (disabled(b)) return;
    // Assigned, not added: the double mark set by the press is dropped and a right click reports
    // only modifiers and kClickRight.
    b->clickRecord = (KeyModifiers & ~kClickDouble) + kClickRight;
    releaseUp(b);
}

uint32_t panelButtonHover(Window* window, int32_t, int32_t) {
    panelButtonRoutines.popupHover(window);
    return (KeyModifiers & kModCtrl) != 0 ? kPanelButtonCtrlPointer : kPanelButtonPointer;
}

void buildButtonDraw(Window* window, ClipRect clip) { panelButtonRoutines.buildButtonDraw(window, clip); }

void buildButtonRelease(Window* window, int32_t, int32_t, int32_t) {
    PanelButton* b = asPanelButton(window);
    if (disabled(b)) return;
    // Only the modifiers are recorded here, so a double click on a build button counts as a plain
    // one.
    b->clickRecord = KeyModifiers;
    releaseUp(b);
}

uint32_t buildButtonHover(Window* window, int32_t x, int32_t y) {
    return panelButtonRoutines.buildButtonHover(window, x, y);
}

// ---- PanelCheckBox, PanelCheckBoxB ----------------------------------------------

void panelCheckBoxDraw(Window* window, ClipRect clip) {
    PanelCheckBox* box = static_cast<PanelCheckBox*>(window);
    constexpr uint32_t kPlainNumber = 0x40;  // decimal, ended with 0
    numberServices.numFormat(box->firstText.data(), box->first, 1, 10, 0, kPlainNumber);
    numberServices.numFormat(box->secondText.data(), box->second, 1, 10, 0, kPlainNumber);
    if (const Result<char16_t*> text = textById(box->text)) {
        textBindParam(textBindParam(*text, box->firstText.data(), 0), box->secondText.data(), 1);
    }
    checkDraw(window, clip);
}

void panelCheckBoxBDraw(Window* window, ClipRect clip) {
    PanelCheckBoxB* box = static_cast<PanelCheckBoxB*>(window);
    if (const Result<char16_t*> text = textById(box->text)) {
        // A caption value that was not set is bound as an empty text, so the parameter never
        // receives a null pointer.
        const char16_t* first = box->first != nullptr ? box->first : u"";
        const char16_t* second = box->second != nullptr ? box->second : u"";
        textBindParam(textBindParam(*text, first, 0), second, 1);
    }
    checkDraw(window, clip);
}

// ---- PauseLabel, PanelTextView ------------------------------------------------------

namespace {

bool hiddenWhileRunning(const Window* w) {
    return (w->state & kShownWhilePaused) != 0 && (sessionFlags & kSessionPaused) == 0;
}

}  // namespace

// Disabled ('o' in the map view) it is hidden even while paused.
void pauseLabelDraw(Window* window, ClipRect clip) {
    if ((window->flags & kWinDisabled) != 0) return;
    if (!hiddenWhileRunning(window)) textBoxDraw(window, clip);
}

void panelTextViewDraw(Window* window, ClipRect clip) {
    if (hiddenWhileRunning(window)) return;
    PanelTextView* view = static_cast<PanelTextView*>(window);
    if ((view->state & kTextBySpeed) == 0) {
        captionDraw(window, clip);
        return;
    }
    if (gameSpeed < 2) return;
    const TextId text = view->text;
    // The id is shifted only for this one draw and put back afterwards, otherwise each repaint
    // would move it further. At speed 4 the text drawn is text + 2.
    view->text = text + (gameSpeed - 2);
    captionDraw(window, clip);
    view->text = text;
}

Window* panelTextHitTest(Window*, int32_t, int32_t) { return nullptr; }
