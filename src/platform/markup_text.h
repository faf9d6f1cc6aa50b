// Markup texts: the 16-bit texts every shown text is made of.
//
// A MarkupText is a run of char16_t units ended by a unit 0. A unit below
// 0x8000 is a character. A unit with bit 15 set is a control item: its low 5
// bits are its code, bits 5 to 14 travel with it uninterpreted, and some
// codes carry a payload of further units right behind them. 32-bit payload
// values are two units, low half first.
//
// The reference payloads (codes 24, 25 and 26) keep their 8 bytes: a 32-bit
// handle (0 = none) and a 32-bit number. A handle names a bound text or
// sprite set in a table of this unit, so texts keep their sizes and limits on
// a 64-bit build. A text is well formed when every item's payload is
// complete before the terminating 0; the string-table loader checks that for
// texts from files.
//
// Insertions (code 24) and continuations (code 25) followed by one walk are
// bounded together, so a text bound into itself or a ring of continuations
// ends the walk (as too long) instead of looping or exhausting the stack.
#pragma once

#include <cstdint>

#include "platform/result.h"

struct SpriteSet;

inline constexpr char16_t kMarkupItem = 0x8000;

// Item codes (the low 5 bits of a control unit).
enum : uint32_t {
    kMarkupColour0 = 0,       // 0 to 5: text colours
    kMarkupBlock16 = 6,       // an item with a 16-byte payload
    kMarkupFont0 = 8,         // 8 to 15: fonts 0 to 7
    kMarkupInline = 16,       // inline item (narrows to a blank)
    kMarkupLayout = 17,       // layout code
    kMarkupLineBreak = 18,    // line break
    kMarkupBlock4First = 20,  // 20, 21, 22: items with a 4-byte payload
    kMarkupBlock4Last = 22,
    kMarkupInsert = 24,       // insert a referenced text here: text handle, parameter number
    kMarkupContinue = 25,     // continue with a referenced text: text handle, parameter number
    kMarkupPicture = 26,      // inline picture: sprite set handle, image number
};

// Followed insertions and continuations of one walk, together.
inline constexpr uint32_t kMarkupMaxReferences = 256;

// The "text too long" error of the conversions.
inline constexpr ErrorNumber kErrTextTooLong = 0x14;

constexpr bool markupIsItem(char16_t unit) { return (unit & kMarkupItem) != 0; }
constexpr uint32_t markupCode(char16_t unit) { return unit & 0x1fu; }
constexpr char16_t markupItem(uint32_t code) { return static_cast<char16_t>(kMarkupItem | (code & 0x1fu)); }

// A level title's mark: a title begins with a colour item that a screen
// overwrites in place to colour it (its characters start at the second
// unit). A text that does not begin with a colour item is left as it is.
inline void markupSetTitleMark(char16_t* title, char16_t mark) {
    if (title != nullptr && markupIsItem(title[0]) && markupCode(title[0]) <= 5) title[0] = mark;
}

// Payload units behind a control item of this code.
constexpr uint32_t markupPayloadUnits(uint32_t code) {
    if (code == kMarkupBlock16) return 8;
    if (code >= kMarkupBlock4First && code <= kMarkupBlock4Last) return 2;
    if (code == kMarkupInsert || code == kMarkupContinue || code == kMarkupPicture) return 4;
    return 0;
}

constexpr uint32_t markupRead32(const char16_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 16);
}
constexpr void markupWrite32(char16_t* at, uint32_t value) {
    at[0] = static_cast<char16_t>(value & 0xffffu);
    at[1] = static_cast<char16_t>(value >> 16);
}

// Handles of the reference payloads. The same text or sprite set always gets
// the same handle; a null one gets 0. The table holds a little over a million
// of each; past that, new ones get 0 and show as empty texts and unbound
// pictures.
uint32_t markupTextHandle(const char16_t* text);
const char16_t* markupTextOf(uint32_t handle);  // null for 0 or a handle naming nothing
uint32_t markupSpriteHandle(const SpriteSet* set);
const SpriteSet* markupSpriteOf(uint32_t handle);

// Every code-24 and code-25 item of the text itself (referenced texts are
// not entered) with parameter number n gets the buffer as its text. Returns
// the text, so that calls can be chained. A null text is left alone.
char16_t* textBindParam(char16_t* text, const char16_t* buffer, uint32_t n);

// Every code-26 item of the text gets the sprite set; the image numbers stay.
void textBindPictures(char16_t* text, const SpriteSet* set);

// MarkupText to 8-bit text: characters 1 to 255 as bytes, higher ones
// dropped, code 16 as a blank, code 18 as CR LF, placeholders followed,
// every other item left out. Gives the bytes written with the terminator.
// When the text does not fit in limit bytes, the destination holds the cut
// text, terminated, and the call fails with kErrTextTooLong.
Result<uint32_t> textNarrow(const char16_t* source, char* dest, uint32_t limit);
// The same conversion, for the fatal error's message box.
Result<uint32_t> textNarrowForMessage(const char16_t* source, char* dest, uint32_t limit);

// 8-bit text to 16-bit text, each byte becoming the unit of the same value.
// Gives the bytes written with the terminator; a text of n characters needs
// a limit of 2 * (n + 1) + 2 bytes. Cut and failure as textNarrow.
Result<uint32_t> textWiden(const char* source, char16_t* dest, uint32_t limit);

// A copy with every placeholder resolved and every other item kept with its
// payload. Gives the bytes written without the terminator. Cut and failure
// as textNarrow.
Result<uint32_t> textCopy(const char16_t* source, char16_t* dest, uint32_t limit);
