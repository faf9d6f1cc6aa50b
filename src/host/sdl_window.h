// Inside the host only: the SDL side of the window module, for the host
// modules (display, input) that draw into the window or read its events.
#pragma once

#include <SDL.h>

#include "host/window.h"

namespace host {

SDL_Window* sdlMainWindow();

// A number of its own for every SDL window made in the process, 0 while
// there is none: a module holding what it made on an earlier window (a
// renderer) tells that window went even when the new one has its address.
uint32_t sdlMainWindowSerial();

// Events the window module does not turn into messages itself are handed to
// this routine (keyboard, mouse); null drops them.
extern void (*sdlEventHookRoutine)(const SDL_Event& event, WindowHandle window);
void sdlEventHook(const SDL_Event& event, WindowHandle window);

// Runs on the main thread each time the pump has read SDL's events (the
// display shows what other threads drew); null runs nothing. A module that
// installs itself keeps the routine it found and calls it.
extern void (*sdlPumpHookRoutine)();

}  // namespace host
