// Inside the host only: the SDL side of the keyboard module.
#pragma once

#include <SDL.h>

#include "host/keyboard.h"
#include "host/window.h"

namespace host {

// The key message of an SDL key event, with the characters the press types
// taken from text (SDL's UTF-8 text input that followed the press; null when
// none did). Ctrl with a letter (and no Alt) types the control character of
// the letter, 1 to 26, as the system's translation does; Ctrl with any other
// key types nothing. False when the key has no virtual key.
bool keyMessageFromSdl(const SDL_KeyboardEvent& key, const char* text, Message& out);

// The event hook: key events become key messages, text that arrives without
// a key press (an input method's result) becomes character messages, and
// every other event goes on to the hook that was installed before.
void keyboardSdlEvent(const SDL_Event& event, WindowHandle window);

// Installs keyboardSdlEvent into the window module's event hook, once, and
// turns SDL's text input on. The real window calls it when it opens.
void keyboardAttach();

}  // namespace host
