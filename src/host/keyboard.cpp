/*
 * Turns SDL key and text events into window messages and answers whether a lock key is on.
 * keyboardAttach puts keyboardSdlEvent in front of the event hook already set; a press then takes
 * along the text queued right behind it, keyMessageFromSdl picks the virtual key and the kind of
 * message, and the result is posted. Text without a usable key goes out as character messages
 * instead. The virtual key is found from both the layout's keycode and the key's place, in an
 * order that matters. Lock state comes from SDL, or from a bit mask when headless.
 */
#include "host/keyboard.h"

#include <atomic>
#include <cstddef>

#include "host/backend.h"
#include "host/sdl_keyboard.h"
#include "host/sdl_window.h"

namespace host {
namespace {

// Keys whose virtual key does not depend on the layout.
struct ScancodeKey {
    SDL_Scancode scancode;
    uint32_t virtualKey;
};

// Left and right modifiers share one number, as do Return and the pad's Enter, so the message does
// not tell them apart. The first matching row wins, so a scancode belongs in one row.
constexpr ScancodeKey kFixedKeys[] = {
    {SDL_SCANCODE_BACKSPACE, kVkBack},
    {SDL_SCANCODE_TAB, kVkTab},
    {SDL_SCANCODE_CLEAR, kVkClear},
    {SDL_SCANCODE_RETURN, kVkReturn},
    {SDL_SCANCODE_RETURN2, kVkReturn},
    {SDL_SCANCODE_KP_ENTER, kVkReturn},
    {SDL_SCANCODE_LSHIFT, kVkShift},
    {SDL_SCANCODE_RSHIFT, kVkShift},
    {SDL_SCANCODE_LCTRL, kVkControl},
    {SDL_SCANCODE_RCTRL, kVkControl},
    {SDL_SCANCODE_LALT, kVkMenu},
    {SDL_SCANCODE_RALT, kVkMenu},
    {SDL_SCANCODE_PAUSE, kVkPause},
    {SDL_SCANCODE_CAPSLOCK, kVkCapital},
    {SDL_SCANCODE_ESCAPE, kVkEscape},
    {SDL_SCANCODE_SPACE, kVkSpace},
    {SDL_SCANCODE_PAGEUP, kVkPrior},
    {SDL_SCANCODE_PAGEDOWN, kVkNext},
    {SDL_SCANCODE_END, kVkEnd},
    {SDL_SCANCODE_HOME, kVkHome},
    {SDL_SCANCODE_LEFT, kVkLeft},
    {SDL_SCANCODE_UP, kVkUp},
    {SDL_SCANCODE_RIGHT, kVkRight},
    {SDL_SCANCODE_DOWN, kVkDown},
    {SDL_SCANCODE_SELECT, kVkSelect},
    {SDL_SCANCODE_EXECUTE, kVkExecute},
    {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot},
    {SDL_SCANCODE_INSERT, kVkInsert},
    {SDL_SCANCODE_DELETE, kVkDelete},
    {SDL_SCANCODE_HELP, kVkHelp},
    {SDL_SCANCODE_LGUI, kVkLeftWin},
    {SDL_SCANCODE_RGUI, kVkRightWin},
    {SDL_SCANCODE_APPLICATION, kVkApps},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply},
    {SDL_SCANCODE_KP_PLUS, kVkAdd},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock},
    {SDL_SCANCODE_SCROLLLOCK, kVkScroll},
};

// The numeric pad gives its digits while Num Lock is on and the navigation
// keys otherwise.
struct NumpadKey {
    SDL_Scancode scancode;
    uint32_t withNumLock;
    uint32_t withoutNumLock;
};

// With Num Lock on, the pad's 7 gives 0x60 + 7 = 0x67; with it off, kVkHome (0x24).
constexpr NumpadKey kNumpadKeys[] = {
    {SDL_SCANCODE_KP_0, kVkNumpad0 + 0, kVkInsert}, {SDL_SCANCODE_KP_1, kVkNumpad0 + 1, kVkEnd},
    {SDL_SCANCODE_KP_2, kVkNumpad0 + 2, kVkDown},   {SDL_SCANCODE_KP_3, kVkNumpad0 + 3, kVkNext},
    {SDL_SCANCODE_KP_4, kVkNumpad0 + 4, kVkLeft},   {SDL_SCANCODE_KP_5, kVkNumpad0 + 5, kVkClear},
    {SDL_SCANCODE_KP_6, kVkNumpad0 + 6, kVkRight},  {SDL_SCANCODE_KP_7, kVkNumpad0 + 7, kVkHome},
    {SDL_SCANCODE_KP_8, kVkNumpad0 + 8, kVkUp},     {SDL_SCANCODE_KP_9, kVkNumpad0 + 9, kVkPrior},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal, kVkDelete},
};

// Punctuation keys by their place on the keyboard (the system's names follow
// the US layout).
constexpr ScancodeKey kPunctuationPlaces[] = {
    {SDL_SCANCODE_SEMICOLON, kVkOem1},     {SDL_SCANCODE_EQUALS, kVkOemPlus},
    {SDL_SCANCODE_COMMA, kVkOemComma},     {SDL_SCANCODE_MINUS, kVkOemMinus},
    {SDL_SCANCODE_PERIOD, kVkOemPeriod},   {SDL_SCANCODE_SLASH, kVkOem2},
    {SDL_SCANCODE_GRAVE, kVkOem3},         {SDL_SCANCODE_LEFTBRACKET, kVkOem4},
    {SDL_SCANCODE_BACKSLASH, kVkOem5},     {SDL_SCANCODE_NONUSHASH, kVkOem5},
    {SDL_SCANCODE_RIGHTBRACKET, kVkOem6},  {SDL_SCANCODE_APOSTROPHE, kVkOem7},
    {SDL_SCANCODE_NONUSBACKSLASH, kVkOem102},
};

// Punctuation keys by the character the layout puts on them.
struct CharacterKey {
    SDL_Keycode keycode;
    uint32_t virtualKey;
};

// SDL names a key by its unshifted character, so characters that need Shift have no row. A key
// typing ';' gives kVkOem1 wherever the layout puts it, which the place table could not tell.
constexpr CharacterKey kPunctuationCharacters[] = {
    {';', kVkOem1}, {'=', kVkOemPlus}, {',', kVkOemComma}, {'-', kVkOemMinus},
    {'.', kVkOemPeriod}, {'/', kVkOem2}, {'`', kVkOem3}, {'[', kVkOem4},
    {'\\', kVkOem5}, {']', kVkOem6}, {'\'', kVkOem7},
};

// The key codes SDL gives as ASCII characters although they type nothing the
// layout chooses: their place is fixed.
struct ControlKeycode {
    SDL_Keycode keycode;
    SDL_Scancode scancode;
};

// These keycodes lack the SDLK_SCANCODE_MASK bit, so keycodePlace cannot cut a scancode out of
// them and looks them up here.
constexpr ControlKeycode kControlKeycodes[] = {
    {SDLK_RETURN, SDL_SCANCODE_RETURN}, {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE}, {SDLK_TAB, SDL_SCANCODE_TAB},
    {SDLK_SPACE, SDL_SCANCODE_SPACE}, {SDLK_DELETE, SDL_SCANCODE_DELETE},
};

// Returns 0 for a key it does not know, which virtualKeyOf takes as the sign to try its next rule.
uint32_t fixedKey(SDL_Scancode scancode, bool numLock) {
    for (const ScancodeKey& row : kFixedKeys) {
        if (row.scancode == scancode) return row.virtualKey;
    }
    for (const NumpadKey& row : kNumpadKeys) {
        if (row.scancode == scancode) return numLock ? row.withNumLock : row.withoutNumLock;
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return kVkF1 + (scancode - SDL_SCANCODE_F1);
    // SDL numbers F13 to F24 apart from F1 to F12, so one offset cannot cover both runs. F14 gives
    // 0x7c + 1 = 0x7d.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        return kVkF13 + (scancode - SDL_SCANCODE_F13);
    }
    return 0;
}

// The top row gives the digits in every layout, whatever it types.
uint32_t digitRowKey(SDL_Scancode scancode) {
    // The scancodes run 1 to 9 and then 0, while the virtual keys start at 0, so zero needs its
    // own case. The 3 gives 0x30 + 1 + 2 = 0x33.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return kVk0 + 1 + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return kVk0;
    return 0;
}

uint32_t placeKey(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return kVkA + (scancode - SDL_SCANCODE_A);
    for (const ScancodeKey& row : kPunctuationPlaces) {
        if (row.scancode == scancode) return row.virtualKey;
    }
    return 0;
}

// The key the layout says was pressed, where SDL names one that does not type
// a character (a remapped Caps Lock that is Escape gives Escape).
SDL_Scancode keycodePlace(SDL_Keycode keycode) {
    if ((keycode & SDLK_SCANCODE_MASK) != 0) return static_cast<SDL_Scancode>(keycode & ~SDLK_SCANCODE_MASK);
    for (const ControlKeycode& row : kControlKeycodes) {
        if (row.keycode == keycode) return row.scancode;
    }
    return SDL_SCANCODE_UNKNOWN;
}

// The first rule with a nonzero answer wins. The layout's keycode is asked before the place, so
// remapped keys and moved Latin letters follow the layout; the place decides once the keycode has
// named nothing. Returns 0 when no rule fits, and the press then makes no key message.
uint32_t virtualKeyOf(const SDL_Keysym& keysym) {
    const bool numLock = (keysym.mod & KMOD_NUM) != 0;
    const SDL_Keycode keycode = keysym.sym;
    const SDL_Scancode byKeycode = keycodePlace(keycode);
    if (byKeycode != SDL_SCANCODE_UNKNOWN) {
        if (const uint32_t vk = fixedKey(byKeycode, numLock); vk != 0) return vk;
    }
    if (keycode >= 'a' && keycode <= 'z') return kVkA + static_cast<uint32_t>(keycode - 'a');
    // Must come before the punctuation characters: on a French layout the 6 key has '-' as its
    // keycode and would become kVkOemMinus instead of 0x36.
    if (const uint32_t vk = digitRowKey(keysym.scancode); vk != 0) return vk;
    for (const CharacterKey& row : kPunctuationCharacters) {
        if (row.keycode == keycode) return row.virtualKey;
    }
    if (const uint32_t vk = fixedKey(keysym.scancode, numLock); vk != 0) return vk;
    // Layouts with other letters (Cyrillic, Greek, ...) keep the Latin names
    // of the places.
    if (const uint32_t vk = placeKey(keysym.scancode); vk != 0) return vk;
    // A keycode with the mask bit stands for a place, not a character, so it must not end up as
    // kVkOem8.
    const bool typesCharacter = keycode > 0 && (keycode & SDLK_SCANCODE_MASK) == 0;
    return typesCharacter ? uint32_t{kVkOem8} : 0u;
}

// UTF-8 to UTF-16 into a zero-terminated buffer; malformed bytes are skipped
// and what does not fit is dropped.
template <size_t N>
void utf8ToUtf16(const char* text, char16_t (&out)[N]) {
    size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (p != nullptr && *p != 0) {
        uint32_t cp = 0;
        int follow = 0;
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xe0) == 0xc0) {
            cp = lead & 0x1fu;
            follow = 1;
        } else if ((lead & 0xf0) == 0xe0) {
            cp = lead & 0x0fu;
            follow = 2;
        } else if ((lead & 0xf8) == 0xf0) {
            cp = lead & 0x07u;
            follow = 3;
        } else {
            continue;
        }
        bool good = true;
        for (int i = 0; i < follow; ++i) {
            // The terminating zero is no continuation byte either, so a sequence cut short by the
            // end of the text stops here without reading past it. The byte that failed is not
            // consumed and is tried as the next lead byte.
            if ((*p & 0xc0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3fu);
        }
        if (!good || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) continue;
        if (cp < 0x10000) {
            // One unit stays free for the terminator. Stopping, rather than skipping on, keeps a
            // later character from appearing after a dropped one.
            if (n + 1 >= N) break;
            out[n++] = static_cast<char16_t>(cp);
        } else {
            // A surrogate pair goes in whole or not at all, so the buffer never ends in half of
            // one.
            if (n + 2 >= N) break;
            // U+1F600, for instance, leaves 0xf600: the upper bits give 0xd800 + 0x3d = 0xd83d and
            // the lower ten give 0xdc00 + 0x200 = 0xde00.
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xd800 + (cp >> 10));
            out[n++] = static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
        }
    }
    out[n] = u'\0';
}

// Posts one message for each UTF-16 unit, so a character above U+FFFF arrives as two messages,
// high surrogate first.
void postCharacters(const char* text, WindowHandle window, bool system) {
    char16_t units[64] = {};
    utf8ToUtf16(text, units);
    for (const char16_t* c = units; *c != u'\0'; ++c) {
        Message m;
        m.window = window;
        m.message = system ? kMsgSysChar : kMsgChar;
        m.wparam = *c;
        postMessage(m);
    }
}

bool altWithoutCtrl(uint16_t mod) { return (mod & KMOD_ALT) != 0 && (mod & KMOD_CTRL) == 0; }

// Holds the same KMOD bits that SDL_GetModState reports, so keyToggled can test either source with
// one mask.
std::atomic<uint32_t> headlessToggles{0};

uint32_t toggleBit(uint32_t virtualKey) {
    switch (virtualKey) {
        case kVkCapital: return KMOD_CAPS;
        case kVkNumLock: return KMOD_NUM;
        case kVkScroll: return KMOD_SCROLL;
        default: return 0;
    }
}

void (*previousHook)(const SDL_Event& event, WindowHandle window) = nullptr;
bool attached = false;

}  // namespace

// Returns false and leaves `out` untouched when the key has no virtual key. The window is not
// filled in here; the caller sets it before posting.
bool keyMessageFromSdl(const SDL_KeyboardEvent& key, const char* text, Message& out) {
    const uint32_t vk = virtualKeyOf(key.keysym);
    if (vk == 0) return false;
    const uint16_t mod = key.keysym.mod;
    const bool down = key.type == SDL_KEYDOWN;
    // Keys pressed with Alt (but not Ctrl: that is AltGr typing) are system
    // keys, as are the Alt key itself and F10.
    const bool system = altWithoutCtrl(mod) || (vk == kVkMenu && (mod & KMOD_CTRL) == 0) || vk == kVkF10;
    out = Message{};
    out.message = down ? (system ? kMsgSysKeyDown : kMsgKeyDown) : (system ? kMsgSysKeyUp : kMsgKeyUp);
    out.wparam = vk;
    // A release types nothing, so its `typed` stays empty.
    if (!down) return true;
    const bool ctrlOnly = (mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0;
    if (ctrlOnly) {
        // Ctrl with a letter types a control character: Ctrl+C gives 0x43 - 0x41 + 1 = 3. With
        // other keys `typed` stays empty, and `text` is ignored in both cases.
        if (vk >= kVkA && vk <= kVkA + 25) out.typed[0] = static_cast<char16_t>(vk - kVkA + 1);
    } else if (text != nullptr) {
        utf8ToUtf16(text, out.typed);
    }
    return true;
}

void keyboardSdlEvent(const SDL_Event& event, WindowHandle window) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // SDL queues the text a press types right behind the press.
            char text[sizeof(event.text.text)] = {};
            bool hasText = false;
            SDL_Event next;
            // The first look covers all event types, so text is taken only when it stands at the
            // very front of the queue; text behind another event may belong to a different press.
            // Taking it out of the queue keeps the same characters from being posted again by the
            // SDL_TEXTINPUT case.
            if (event.type == SDL_KEYDOWN &&
                SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                next.type == SDL_TEXTINPUT &&
                SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1) {
                SDL_memcpy(text, next.text.text, sizeof(text));
                text[sizeof(text) - 1] = '\0';
                hasText = true;
            }
            Message m;
            if (keyMessageFromSdl(event.key, hasText ? text : nullptr, m)) {
                m.window = window;
                postMessage(m);
            } else if (hasText) {
                // The text has already left the queue, so without this the characters of a key
                // that has no number would be lost.
                postCharacters(text, window, altWithoutCtrl(event.key.keysym.mod));
            }
            break;
        }
        case SDL_TEXTINPUT: {
            char text[sizeof(event.text.text)] = {};
            SDL_memcpy(text, event.text.text, sizeof(text));
            text[sizeof(text) - 1] = '\0';
            // A text event carries no modifiers of its own, so the current state is asked for.
            postCharacters(text, window, altWithoutCtrl(static_cast<uint16_t>(SDL_GetModState())));
            break;
        }
        default:
            // Key and text events end in the cases above; the earlier hook sees just the other
            // types.
            if (previousHook != nullptr) previousHook(event, window);
            break;
    }
}

void keyboardAttach() {
    // A second attach would save keyboardSdlEvent as its own previous hook, and the default case
    // would then call itself without end.
    if (attached) return;
    attached = true;
    previousHook = sdlEventHookRoutine;
    sdlEventHookRoutine = keyboardSdlEvent;
    SDL_StartTextInput();
}

bool keyToggled(uint32_t virtualKey) {
    // Other keys get a mask of 0, which makes both tests below false.
    const uint32_t bit = toggleBit(virtualKey);
    if (headless()) return (headlessToggles.load() & bit) != 0;
    return (static_cast<uint32_t>(SDL_GetModState()) & bit) != 0;
}

// Changes the headless mask alone; with a real back end keyToggled does not read it. For a key
// that is no lock key the mask is 0 and both operations leave the state as it was.
void setKeyToggled(uint32_t virtualKey, bool on) {
    const uint32_t bit = toggleBit(virtualKey);
    if (on) {
        headlessToggles.fetch_or(bit);
    } else {
        headlessToggles.fetch_and(~bit);
    }
}

}  // namespace host
