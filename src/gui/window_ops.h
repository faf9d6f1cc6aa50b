// The operations the screens use on windows: opening and closing top-level
// windows, events, switching groups of widgets, relocation and layout, and
// the tiled frame pieces of the widget pictures.
#pragma once

#include <cstdint>

#include "gui/gui_state.h"
#include "gui/window.h"

// Makes the tree the front top-level window with these dialog routines (null:
// none): places its root against the screen, relocates it on its first open,
// lays it out, marks it front and chooses its initial focus; the capture and
// the tooltip end. A tree that is already open only comes to the front, with
// the new routines.
void winOpen(WindowTreeBase& tree, const WindowCallbacks* callbacks);

// Closes the top-level window that holds the window, when its onClose agrees
// (false: refused, nothing changed). The window behind the front one becomes
// the front one with its initial focus chosen anew. The records keep their
// contents, so the tree can be opened again. A window of a tree that is not
// open closes nothing and reports true.
bool winClose(Window* window);
// Closes the front window until none is left; false at the first refusal.
bool winCloseAll();

// Registers the routines of an event class; false for a class of 256 or more.
bool winRegisterEvents(EventTable table, uint32_t eventClass);
template <std::size_t N>
bool winRegisterEvents(const EventRoutine (&routines)[N], uint32_t eventClass) {
    return winRegisterEvents(EventTable(routines), eventClass);
}
// Queues an event for the frame's event phase; lost when the code is
// kNoEvent or the queue already holds 16 events.
void winPostEvent(GuiEventCode code, GuiEventValue value);

// The class's enableByCode or disableByCode with the code, for the window
// and every sibling after it; the base routines pass the code on to the
// whole subtree. Given a root, only its own tree.
void winEnableByCode(Window* window, GuiEventCode code);
void winDisableByCode(Window* window, GuiEventCode code);

// Redraw requests. Every frame redraws every top-level window in full, so a
// request changes nothing; widgets issue one whenever their look changes.
void winMarkDirty(Window* window);
void winMarkAllDirty();

// For the window and each sibling after it, as long as it is not yet
// relocated (width -1): resolves its template links in the tree, sets width
// 0, clears kWinFocused and kWinDoubleClick, and runs its class's init.
void winRelocateTree(Window* window, WindowTreeBase& tree);

// The window without a parent above it; a root gives itself.
Window* winRoot(Window* window);

// Whether the window is the root of an open top-level window.
bool winIsOpen(const Window* root);

// Places every top-level window against the current screen size and lays it
// out again (after a mode change).
void winRelayoutAll();

// One image of "engine\win.gfx" repeated into the screen, clipped to the
// clip rectangle; positions are relative to the window's x0, y0. A row runs
// from (x0, y) to x1 exclusive, one tile high; a column from (x, y0) to y1,
// one tile wide; a rectangle fills (x0, y0)-(x1, y1).
void winTileRow(const Window* window, int32_t x0, int32_t y, int32_t x1, uint32_t image, ClipRect clip);
void winTileColumn(const Window* window, int32_t x, int32_t y0, int32_t y1, uint32_t image, ClipRect clip);
void winTileRect(const Window* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t image,
                 ClipRect clip);
