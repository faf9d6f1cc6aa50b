// The window manager: its start and stop, and the frame that is the
// program's main loop. Whichever loop owns the screen calls winRunFrame once
// per picture: keys, mouse, the 20 Hz ticks with the message pump, the posted
// events, then the redraw of every top-level window back to front with the
// tooltip, and the present.
//
// The four input and event phases hold the lock word that the owner of the
// screen registers (winSetFrameHook) and end by releasing it and calling the
// routine registered with it: in a game the simulation tick, in the menus
// the menu's frame routine. Without a registered lock they run unlocked and
// call nothing.
#pragma once

#include <cstdint>

#include "platform/services.h"

// Starts the window system: the 20 Hz frame clock, the fonts, the widget
// pictures and texts, the event queue, and the error window, which shows
// the errors checked with errCheckShow from then on, and last the network's
// packet task when one is registered. Every failure is fatal through the
// error check.
void winStartup();
// Undoes a start; nothing when none ran. The pictures and texts stay loaded.
void winShutdown();
// "engine\win.gfx", "engine\winclass.gfx", "texte\winclass.str" (text slot 1),
// the event table of class 0; no top-level window.
void winLoadResources();

// Registers the GuiLock; (null, null) removes it.
void winSetFrameHook(LockWord* lock, void (*routine)());
// Registers the game session's info panel: every pointer move that finds the
// hover word set clears it and calls the refresh. (null, null) removes it.
void winSetInfoPanel(uint32_t* hoverItem, void (*refresh)());
// Registers the network's start and stop of its packet rings and receive
// task: winStartup calls the start as its last step, winShutdown the stop as
// its first. (null, null) removes them.
void winSetPacketTask(void (*start)(), void (*stop)());

// The 20 Hz periodic routine (timer thread): one more tick for the frame.
void winTimerTick();
// Drops all pending input: the key queue, the queued mouse events (the
// position is published) and the ticks not yet consumed.
void winResetInput();

// One frame.
void winRunFrame();
// One frame for a caller that may be inside a locked frame phase: a held
// frame lock is released for the frame and taken again afterwards.
void winRunFrameLocked();

// Frame phases 3 to 5.
void winTick();
void winDeliverEvents();
void winDrawAll();
