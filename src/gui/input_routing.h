// Input routing: how a key finds the window that takes it, how a mouse event
// finds its window through the top-level list, the mouse capture, the
// keyboard focus and the tooltips. The first two phases of a frame; input is
// read once per frame from the key and mouse queues, on the main thread.
//
// Tree order is pre-order: a window, its children's trees in list order,
// then its next sibling; at the end of a child list the walk climbs to the
// parent and goes on with the parent's next sibling.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "gui/window.h"

// Frame phase 1: every queued key goes to the focus window, else to the next
// window in tree order that takes it (which then gets the focus), else to
// the front window's onKey. Keys are dropped while a button is held on a
// window.
void winDispatchKeys();
// Frame phase 2: every queued mouse event by its kind (move, press, release).
void winDispatchMouse();

// A button went down (flags: the mouse event's, bit 31 the double click).
void winPressPrimary(int32_t x, int32_t y, int32_t wheel, uint32_t flags);
void winPressMiddle(int32_t x, int32_t y, int32_t wheel, uint32_t flags);
void winPressRight(int32_t x, int32_t y, int32_t wheel, uint32_t flags);
// The pointer moved (also after every release).
void winMouseMove(int32_t x, int32_t y, int32_t wheel);

// Makes an open top-level window the front one.
void winBringToFront(Window* root);

// The focus rules. A window can take the focus when it has kWinDefaultFocus
// or kWinTabStop.
void winSetFocus(Window* window);  // null: nobody
void winFocusNext();
void winFocusFirst(Window* root);
void winFocusLeave(Window* window);  // a window is disabled or hidden
void winFocusEnter(Window* window);  // a window is enabled or shown

// Tooltips: tracking the pointer, the countdown once per 20 Hz tick, and the
// box over everything after the windows are drawn.
void winTooltipTrack(int32_t x, int32_t y);
void winTooltipTick();
void winTooltipDraw(ClipRect clip);

// The images of "engine\win.gfx" that make the tooltip box.
inline constexpr uint32_t kTooltipLeftImage = 0xbc;
inline constexpr uint32_t kTooltipMiddleImage = 0xbd;
inline constexpr uint32_t kTooltipRightImage = 0xbe;
