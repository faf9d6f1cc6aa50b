// Inside the host only: the SDL side of the window module, for the host
// modules (display, input) that draw into the window or read its events.
#pragma once

#include <SDL.h>

#include "host/window.h"

namespace host {

SDL_Window* sdlMainWindow();

// Events the window module does not turn into messages itself are handed to
// this routine (keyboard, mouse); null drops them.
extern void (*sdlEventHookRoutine)(const SDL_Event& event, WindowHandle window);
void sdlEventHook(const SDL_Event& event, WindowHandle window);

}  // namespace host
