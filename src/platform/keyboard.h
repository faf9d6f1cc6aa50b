// Keyboard input: the modifier state and the ring of key events.
//
// The main window's key messages reach keyOnDown, keyOnUp and keyOnChar.
// A key press queues a KeyEventCode from a fixed table (hotkey tables use
// those); for letters, digits and punctuation the message pump's translation
// adds a character message, which queues the typed character (text fields use
// those). The window system's frame reads the ring through KeyboardServices.
#pragma once

#include <cstdint>
#include <optional>

#include "host/window.h"
#include "platform/services.h"

// A key event's code: the high half gives the kind. Space and the numeric
// pad's operator keys give their characters (high half 0).
using KeyEventCode = uint32_t;

inline constexpr KeyEventCode kKeyKindSpecial = 0x10000;
inline constexpr KeyEventCode kKeyKindFunction = 0x20000;
inline constexpr KeyEventCode kKeyKindCharacter = 0x30000;  // letter or digit key

inline constexpr KeyEventCode kKeySpace = 0x20;
inline constexpr KeyEventCode kKeyEsc = 0x10000;
inline constexpr KeyEventCode kKeyEnter = 0x10001;
inline constexpr KeyEventCode kKeyTab = 0x10002;
inline constexpr KeyEventCode kKeyBackspace = 0x10003;
inline constexpr KeyEventCode kKeyPrint = 0x10004;
inline constexpr KeyEventCode kKeyPause = 0x10005;
inline constexpr KeyEventCode kKeyDelete = 0x10006;
inline constexpr KeyEventCode kKeyInsert = 0x10007;
// The navigation keys form a 3 by 3 grid: kKeyHome + 4 * row + column.
inline constexpr KeyEventCode kKeyHome = 0x10010;
inline constexpr KeyEventCode kKeyUp = 0x10011;
inline constexpr KeyEventCode kKeyPageUp = 0x10012;
inline constexpr KeyEventCode kKeyLeft = 0x10014;
inline constexpr KeyEventCode kKeyCentre = 0x10015;  // Select, numeric-pad 5
inline constexpr KeyEventCode kKeyRight = 0x10016;
inline constexpr KeyEventCode kKeyEnd = 0x10018;
inline constexpr KeyEventCode kKeyDown = 0x10019;
inline constexpr KeyEventCode kKeyPageDown = 0x1001a;
inline constexpr KeyEventCode kKeyF1 = 0x20001;      // F1 to F12: 0x20001 to 0x2000c
inline constexpr KeyEventCode kKeyDigit0 = 0x30030;  // 0 to 9: 0x30030 to 0x30039
inline constexpr KeyEventCode kKeyLetterA = 0x30061; // A to Z: 0x30061 to 0x3007a

// KeyModifiers bits. A key message that does not tell left from right sets
// both bits of its pair.
inline constexpr uint32_t kModLeftShift = 0x01;
inline constexpr uint32_t kModRightShift = 0x02;
inline constexpr uint32_t kModLeftCtrl = 0x04;
inline constexpr uint32_t kModRightCtrl = 0x08;
inline constexpr uint32_t kModLeftAlt = 0x10;
inline constexpr uint32_t kModRightAlt = 0x20;
inline constexpr uint32_t kModShift = kModLeftShift | kModRightShift;
inline constexpr uint32_t kModCtrl = kModLeftCtrl | kModRightCtrl;
inline constexpr uint32_t kModAlt = kModLeftAlt | kModRightAlt;
inline constexpr uint32_t kModNumLock = 0x10000;
inline constexpr uint32_t kModScrollLock = 0x20000;
inline constexpr uint32_t kModCapsLock = 0x40000;
inline constexpr uint32_t kModLocks = kModNumLock | kModScrollLock | kModCapsLock;

// The modifier state; every queued event carries its value at the time.
extern uint32_t KeyModifiers;

inline constexpr uint32_t kKeyRingSize = 64;

// Window message handlers (main thread).
void keyOnDown(uint32_t virtualKey);
void keyOnUp(uint32_t virtualKey);
void keyOnChar(uint32_t character);

// Whether the message pump may translate the message into character
// messages: not for the keys that have codes of their own (Backspace, Tab,
// Enter, Pause, Esc, Space to Delete, numeric pad 0 to F12).
bool keyNeedsTranslate(const host::Message& message);

// True while the special key (Esc to Page Down) is held down; the map view
// scrolls and zooms by these.
bool keyHeld(KeyEventCode code);

// The lock bits of KeyModifiers as the system's lock keys stand now.
uint32_t keyLockModifiers();

// The game went to the background: keys released there send it nothing, so
// every held flag, the Shift, Ctrl and Alt bits and the lock keys' pressed
// state are cleared. The lock bits stay.
void keyReleaseAll();

// The KeyboardServices routines (static defaults, never replaced).
void keyFlush();
std::optional<KeyEvent> keyNext();
Order keyCompare(uint32_t first, uint32_t second);
uint32_t keyToUpper(uint32_t c);
uint32_t keyToLower(uint32_t c);
