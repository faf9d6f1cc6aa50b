// Keyboard messages: the virtual-key numbers the key messages carry in their
// first parameter, and the toggle state of the lock keys.
//
// Real back end: SDL key events become kMsgKeyDown / kMsgKeyUp (kMsgSysKeyDown
// / kMsgSysKeyUp for the Alt key itself, for keys pressed while Alt is held
// without Ctrl, and for F10), with the characters the press types in
// Message::typed; translateMessage turns those into character messages.
// Shift, Ctrl and Alt arrive as the generic keys (kVkShift, kVkControl,
// kVkMenu), never as their left or right variants, as the system sends them.
// Headless: tests post the messages themselves.
#pragma once

#include <cstdint>

namespace host {

// Virtual-key numbers, in the system's numbering.
enum : uint32_t {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkClear = 0x0c,
    kVkReturn = 0x0d,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,  // Alt
    kVkPause = 0x13,
    kVkCapital = 0x14,  // Caps Lock
    kVkEscape = 0x1b,
    kVkSpace = 0x20,
    kVkPrior = 0x21,  // Page Up
    kVkNext = 0x22,   // Page Down
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkSelect = 0x29,
    kVkPrint = 0x2a,
    kVkExecute = 0x2b,
    kVkSnapshot = 0x2c,  // Print Screen
    kVkInsert = 0x2d,
    kVkDelete = 0x2e,
    kVkHelp = 0x2f,
    kVk0 = 0x30,  // '0' to '9': 0x30 to 0x39
    kVkA = 0x41,  // 'A' to 'Z': 0x41 to 0x5a
    kVkLeftWin = 0x5b,
    kVkRightWin = 0x5c,
    kVkApps = 0x5d,
    kVkNumpad0 = 0x60,  // numeric pad 0 to 9: 0x60 to 0x69
    kVkMultiply = 0x6a,
    kVkAdd = 0x6b,
    kVkSeparator = 0x6c,
    kVkSubtract = 0x6d,
    kVkDecimal = 0x6e,
    kVkDivide = 0x6f,
    kVkF1 = 0x70,  // F1 to F24: 0x70 to 0x87
    kVkF10 = 0x79,
    kVkF12 = 0x7b,
    kVkF13 = 0x7c,
    kVkNumLock = 0x90,
    kVkScroll = 0x91,
    kVkLeftShift = 0xa0,
    kVkRightShift = 0xa1,
    kVkLeftControl = 0xa2,
    kVkRightControl = 0xa3,
    kVkLeftMenu = 0xa4,
    kVkRightMenu = 0xa5,
    kVkOem1 = 0xba,       // ;:
    kVkOemPlus = 0xbb,    // =+
    kVkOemComma = 0xbc,   // ,<
    kVkOemMinus = 0xbd,   // -_
    kVkOemPeriod = 0xbe,  // .>
    kVkOem2 = 0xbf,       // /?
    kVkOem3 = 0xc0,       // `~
    kVkOem4 = 0xdb,       // [{
    kVkOem5 = 0xdc,       // \|
    kVkOem6 = 0xdd,       // ]}
    kVkOem7 = 0xde,       // '"
    kVkOem8 = 0xdf,       // any other key that types a character
    kVkOem102 = 0xe2,     // the extra key beside the left Shift
};

// The lock keys' toggle state as the system keeps it (on or off), for
// kVkCapital, kVkNumLock and kVkScroll; false for any other key.
bool keyToggled(uint32_t virtualKey);

// Headless: sets the toggle state a test wants the system to report.
void setKeyToggled(uint32_t virtualKey, bool on);

}  // namespace host
