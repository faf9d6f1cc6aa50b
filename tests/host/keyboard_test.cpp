// SDL key events as key messages with virtual keys and typed characters.
#include <gtest/gtest.h>

#include <string>

#include "host/backend.h"
#include "host/keyboard.h"
#include "host/sdl_keyboard.h"
#include "host/sdl_window.h"
#include "host/window.h"

namespace {

using namespace host;

// Starts from a zeroed event, so the fields not set here, such as repeat and windowID, are 0. The
// state follows from the type: SDL_KEYDOWN gives pressed and any other type gives released.
SDL_KeyboardEvent keyEvent(uint32_t type, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod) {
    SDL_KeyboardEvent key{};
    key.type = type;
    key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    key.keysym.scancode = scancode;
    key.keysym.sym = sym;
    key.keysym.mod = mod;
    return key;
}

// Building a u16string lets EXPECT_EQ compare the characters themselves.
std::u16string typedOf(const Message& m) { return std::u16string(m.typed); }

struct KeyCase {
    const char* name;
    uint32_t type;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    uint16_t mod;
    // Null stands for a press that no text input followed. A release may carry text too, which
    // must then be ignored: "a released" passes "a" and types nothing.
    const char* text;  // SDL's text input after the press
    // Alt held without Ctrl selects the Sys variants, and so do F10 alone and the Alt key itself.
    // Releasing Alt arrives with mod 0 and must still give kMsgSysKeyUp, so the modifiers alone
    // cannot decide it.
    uint32_t message;
    // Letters and digits are offsets from kVkA and kVk0, so Z is kVkA + 25. Left and right
    // modifier keys share one value.
    uint32_t virtualKey;
    // Ctrl with a letter types the letter's place in the alphabet whatever the text says: C is the
    // third letter and gives 0x03, Z the 26th and gives 0x1a. With Alt held as well, the layout's
    // own text is typed instead, as "@" on Q.
    std::u16string typed;
};

TEST(HostKeyboard, KeyEventsBecomeKeyMessages) {
    constexpr uint32_t down = SDL_KEYDOWN, up = SDL_KEYUP;
    // The layout's symbol decides the virtual key where it names a Latin letter or a known
    // punctuation mark: scancode Q with symbol 'a' gives kVkA. Otherwise the place on the keyboard
    // decides, so symbol 0x444 on scancode A is still kVkA, and the top row stays digits even
    // where the layout puts '&' there. On the number pad KMOD_NUM chooses between digit and
    // navigation key: pad 8 is kVkNumpad0 + 8 with it and kVkUp without. The last rows fill the
    // three units of typed text: a surrogate pair takes two, so a second pair is dropped whole,
    // not cut in half.
    const KeyCase cases[] = {
        {"a", down, SDL_SCANCODE_A, 'a', 0, "a", kMsgKeyDown, kVkA, u"a"},
        {"shift a", down, SDL_SCANCODE_A, 'a', KMOD_LSHIFT, "A", kMsgKeyDown, kVkA, u"A"},
        {"a released", up, SDL_SCANCODE_A, 'a', 0, "a", kMsgKeyUp, kVkA, u""},
        {"letter from the layout", down, SDL_SCANCODE_Q, 'a', 0, "a", kMsgKeyDown, kVkA, u"a"},
        {"other alphabet keeps the place", down, SDL_SCANCODE_A, 0x444, 0, "\xd1\x84", kMsgKeyDown, kVkA,
         u"\u0444"},
        {"top row is digits", down, SDL_SCANCODE_1, '&', 0, "&", kMsgKeyDown, kVk0 + 1, u"&"},
        {"punctuation from the layout", down, SDL_SCANCODE_M, ',', 0, ",", kMsgKeyDown, kVkOemComma, u","},
        {"punctuation by place", down, SDL_SCANCODE_LEFTBRACKET, 0xfc, 0, "\xc3\xbc", kMsgKeyDown, kVkOem4,
         u"\u00fc"},
        {"other character key", down, SDL_SCANCODE_INTERNATIONAL3, 0xb4, 0, nullptr, kMsgKeyDown, kVkOem8,
         u""},
        {"space", down, SDL_SCANCODE_SPACE, SDLK_SPACE, 0, " ", kMsgKeyDown, kVkSpace, u" "},
        {"ctrl c", down, SDL_SCANCODE_C, 'c', KMOD_LCTRL, nullptr, kMsgKeyDown, kVkA + 2, u"\x03"},
        {"ctrl shift z", down, SDL_SCANCODE_Z, 'z', KMOD_RCTRL | KMOD_LSHIFT, "Z", kMsgKeyDown, kVkA + 25,
         u"\x1a"},
        {"ctrl digit types nothing", down, SDL_SCANCODE_1, '1', KMOD_LCTRL, "1", kMsgKeyDown, kVk0 + 1, u""},
        {"ctrl alt types the layout's character", down, SDL_SCANCODE_Q, 'q', KMOD_LCTRL | KMOD_RALT, "@",
         kMsgKeyDown, kVkA + 16, u"@"},
        {"alt f4", down, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, nullptr, kMsgSysKeyDown, kVkF1 + 3, u""},
        {"alt a", down, SDL_SCANCODE_A, 'a', KMOD_RALT, "a", kMsgSysKeyDown, kVkA, u"a"},
        {"alt a released", up, SDL_SCANCODE_A, 'a', KMOD_RALT, nullptr, kMsgSysKeyUp, kVkA, u""},
        {"alt itself", down, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, nullptr, kMsgSysKeyDown, kVkMenu, u""},
        {"alt itself released", up, SDL_SCANCODE_RALT, SDLK_RALT, 0, nullptr, kMsgSysKeyUp, kVkMenu, u""},
        {"f10", down, SDL_SCANCODE_F10, SDLK_F10, 0, nullptr, kMsgSysKeyDown, kVkF10, u""},
        {"f13", down, SDL_SCANCODE_F13, SDLK_F13, 0, nullptr, kMsgKeyDown, kVkF13, u""},
        {"left shift is shift", down, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, nullptr, kMsgKeyDown,
         kVkShift, u""},
        {"right ctrl is ctrl", down, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, nullptr, kMsgKeyDown,
         kVkControl, u""},
        {"caps lock", down, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_CAPS, nullptr, kMsgKeyDown, kVkCapital,
         u""},
        {"caps lock made escape", down, SDL_SCANCODE_CAPSLOCK, SDLK_ESCAPE, 0, nullptr, kMsgKeyDown, kVkEscape,
         u""},
        {"pad 8 with num lock", down, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, "8", kMsgKeyDown, kVkNumpad0 + 8,
         u"8"},
        {"pad 8 without num lock", down, SDL_SCANCODE_KP_8, SDLK_KP_8, 0, nullptr, kMsgKeyDown, kVkUp, u""},
        {"pad point with num lock", down, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, ".", kMsgKeyDown,
         kVkDecimal, u"."},
        {"pad point without num lock", down, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, nullptr, kMsgKeyDown,
         kVkDelete, u""},
        {"pad enter", down, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, nullptr, kMsgKeyDown, kVkReturn, u""},
        {"pad multiply", down, SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, KMOD_NUM, "*", kMsgKeyDown,
         kVkMultiply, u"*"},
        {"print screen", down, SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, nullptr, kMsgKeyDown,
         kVkSnapshot, u""},
        {"text beyond room is dropped", down, SDL_SCANCODE_A, 'a', 0, "abcd", kMsgKeyDown, kVkA, u"abc"},
        {"pair does not split", down, SDL_SCANCODE_A, 'a', 0, "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", kMsgKeyDown,
         kVkA, u"\U0001F600"},
        {"malformed text is skipped", down, SDL_SCANCODE_A, 'a', 0, "\xff\xc3x", kMsgKeyDown, kVkA, u"x"},
    };
    for (const KeyCase& c : cases) {
        // A new message for each row keeps the typed text of one row from passing for the result
        // of the next.
        Message m;
        // ASSERT ends the whole case at the first row that yields no message, as the checks below
        // would then have nothing to look at.
        ASSERT_TRUE(keyMessageFromSdl(keyEvent(c.type, c.scancode, c.sym, c.mod), c.text, m)) << c.name;
        EXPECT_EQ(m.message, c.message) << c.name;
        EXPECT_EQ(m.wparam, c.virtualKey) << c.name;
        EXPECT_EQ(typedOf(m), c.typed) << c.name;
    }

    Message m;
    // A key with no virtual key is refused through the return value, so the caller can tell that
    // there is no message to post.
    EXPECT_FALSE(keyMessageFromSdl(keyEvent(down, SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP, 0), nullptr, m));
}

// The hook is a plain function pointer and can carry no state, so the count lives here. It is not
// reset between runs; compare it with an earlier reading.
int forwarded = 0;
void recordForwarded(const SDL_Event&, WindowHandle) { ++forwarded; }

// Drains the message queue, so each call returns just what arrived since the last one. The loop
// ends only because peekMessage takes out the message it returns.
std::vector<Message> takeMessages() {
    std::vector<Message> out;
    for (Message m; peekMessage(m, 0);) out.push_back(m);
    return out;
}

// SDL_strlcpy cuts text that is too long for the event's fixed buffer and still terminates it.
// SDL_PushEvent returns 1 when the event was queued and 0 when a filter dropped it. A failed
// ASSERT leaves just this helper, not the calling test.
void pushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

TEST(HostKeyboard, TextThatFollowsAPressIsTypedByIt) {
    // Only the event queue is needed, which pushText and SDL_PeepEvents work on; no window is
    // opened.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // The keyboard joins the hook chain once per process, in front of what
    // the hook held then: the first time this case runs it puts the recorder
    // there; a repeat puts the keyboard's hook back in front of it.
    static void (*keyboardHook)(const SDL_Event&, WindowHandle) = nullptr;
    if (keyboardHook == nullptr) {
        sdlEventHookRoutine = recordForwarded;
        keyboardAttach();
        // Attaching leaves the keyboard's routine in the hook variable, and reading it back is how
        // a repeated run gets hold of it.
        keyboardHook = sdlEventHookRoutine;
    } else {
        sdlEventHookRoutine = keyboardHook;
    }

    // The press takes the text queued right behind it.
    pushText("a");
    SDL_Event press{};
    press.key = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0);
    // The press goes straight to the hook and not through the queue, so the text is the only event
    // waiting there.
    sdlEventHook(press, 1);
    std::vector<Message> got = takeMessages();
    // Exactly one message: the text became part of the key message and did not arrive as a
    // kMsgChar as well.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, kMsgKeyDown);
    EXPECT_EQ(typedOf(got[0]), u"a");
    SDL_Event left;
    // Peeking for any event and finding none shows that the hook removed the text. Left in the
    // queue, it would be typed a second time when its turn came.
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);

    // Text that no press typed (an input method's result) arrives as characters.
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // Five bytes of UTF-8 but three characters, and so three messages: 0xe9, 't' and 0xe9 again.
    SDL_strlcpy(text.text.text, "\xc3\xa9t\xc3\xa9", sizeof(text.text.text));
    sdlEventHook(text, 1);
    got = takeMessages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, kMsgChar);
    EXPECT_EQ(got[0].wparam, 0xe9u);
    EXPECT_EQ(got[1].wparam, static_cast<uint32_t>('t'));

    // Other events go on to the hook installed before.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // Events of the steps above may have been counted already, so only the difference made by this
    // one event is checked.
    const int forwardedBefore = forwarded;
    sdlEventHook(motion, 1);
    EXPECT_EQ(forwarded, forwardedBefore + 1);
    EXPECT_TRUE(takeMessages().empty());

    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(HostKeyboard, LockTogglesAreReported) {
    setBackend(Backend::headless);
    setKeyToggled(kVkCapital, true);
    setKeyToggled(kVkScroll, true);
    // Scroll Lock goes on and off again, so its false below shows that clearing works. Num Lock
    // and Shift are not set here and must not pick up the state of Caps Lock.
    setKeyToggled(kVkScroll, false);
    EXPECT_TRUE(keyToggled(kVkCapital));
    EXPECT_FALSE(keyToggled(kVkScroll));
    EXPECT_FALSE(keyToggled(kVkNumLock));
    EXPECT_FALSE(keyToggled(kVkShift));
}

}  // namespace
