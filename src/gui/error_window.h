// The error window: once the window system runs, errors the program can
// survive (options, network, saving and loading) are shown in a small modal
// window instead of ending the program. The error check that shows
// non-fatal errors (errCheckShow) opens it, runs frames until the user
// presses OK, and returns to the failing code, which goes on with its own
// failure path.
//
// The window is a fresh copy of its template for every message, 320 pixels
// wide, growing upwards by the height of its text; its OK button is a
// default and cancel button, so a click, Enter, Escape or the space bar
// closes it. Presses and hovers outside it go nowhere.
//
// A message reported while one is shown (by a routine that the frames run
// meanwhile) waits: it is shown once the first is closed, and the code that
// reported it goes on at once. While one waits, further ones are dropped.
// Before the window system starts and after it stops, errors shown through
// the check are fatal, as the check is without a window.
#pragma once

#include "gui/gui_state.h"
#include "gui/window.h"
#include "platform/result.h"

// Allocates the window's block once and puts errWinShow into the error
// check's show slot; without the block nothing is installed and errors stay
// fatal.
void errWinInstall();

// The show slot's routine: nothing for success; a failure is shown, and
// returns once the window is closed.
void errWinShow(bool ok, ErrorNumber error);

// Event 0x0001 of class 0, posted by the OK button with itself as value.
void errWinOk(GuiEventValue value);

// The window's dialog routines: no press reaches a window behind it, and
// the pointer search stops at it.
bool errWinRefusePress(Window* behind);
int32_t errWinHoverOutside(Window* root);

inline constexpr GuiEventCode kEventErrorWindowOk = 0x0001;
// The OK button's caption, text 0 of the window system's texts.
inline constexpr TextId kTextErrorWindowOk = 0x100;
// A message is kept as a copy of at most this many units, so the argument
// lines may change while it is shown.
inline constexpr uint32_t kErrorMessageUnits = 2048;
