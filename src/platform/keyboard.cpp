/*
 * Turns key messages into queued events and keeps the state that goes with them: modifier bits,
 * lock toggles and a held flag per special key. A key-down is tried as a modifier, then as a lock
 * key, and only then looked up in a code table built at compile time; modifiers and locks change
 * KeyModifiers and queue nothing. Typed characters enter the same ring through keyOnChar, and
 * keyNext takes events out in order of arrival. Held flags are separate from the ring, so reading
 * or flushing events does not change what keyHeld reports.
 */
#include "platform/keyboard.h"

#include <array>

#include "host/keyboard.h"

// Starts with no lock bits, and the handlers here only flip those relative to their present state.
// keyLockModifiers gives the bits to start from.
uint32_t KeyModifiers = 0;

namespace {

struct KeyRow {
    uint32_t virtualKey;
    KeyEventCode code;
};

// The key codes of a key-down, by virtual key.
constexpr KeyRow kKeyTable[] = {
    {host::kVkSpace, kKeySpace},
    {host::kVkEscape, kKeyEsc},
    {host::kVkReturn, kKeyEnter},       {host::kVkSeparator, kKeyEnter},
    {host::kVkTab, kKeyTab},
    {host::kVkBack, kKeyBackspace},
    {host::kVkPrint, kKeyPrint},        {host::kVkSnapshot, kKeyPrint},
    {host::kVkExecute, kKeyPause},      {host::kVkPause, kKeyPause},
    {host::kVkDelete, kKeyDelete},      {host::kVkDecimal, kKeyDelete},
    {host::kVkInsert, kKeyInsert},      {host::kVkNumpad0 + 0, kKeyInsert},
    {host::kVkHome, kKeyHome},          {host::kVkNumpad0 + 7, kKeyHome},
    {host::kVkUp, kKeyUp},              {host::kVkNumpad0 + 8, kKeyUp},
    {host::kVkPrior, kKeyPageUp},       {host::kVkNumpad0 + 9, kKeyPageUp},
    {host::kVkLeft, kKeyLeft},          {host::kVkNumpad0 + 4, kKeyLeft},
    {host::kVkSelect, kKeyCentre},      {host::kVkNumpad0 + 5, kKeyCentre},
    {host::kVkRight, kKeyRight},        {host::kVkNumpad0 + 6, kKeyRight},
    {host::kVkEnd, kKeyEnd},            {host::kVkNumpad0 + 1, kKeyEnd},
    {host::kVkDown, kKeyDown},          {host::kVkNumpad0 + 2, kKeyDown},
    {host::kVkNext, kKeyPageDown},      {host::kVkNumpad0 + 3, kKeyPageDown},
    {host::kVkMultiply, '*'},           {host::kVkDivide, '/'},
    {host::kVkAdd, '+'},                {host::kVkSubtract, '-'},
};

// Entries that no row or range sets stay 0, which the lookups take as "no code". The three ranges
// work by offset: the letter at n = 25 gets 0x30061 + 25 = 0x3007a.
constexpr std::array<KeyEventCode, 256> buildKeyCodes() {
    std::array<KeyEventCode, 256> codes{};
    for (const KeyRow& row : kKeyTable) codes[row.virtualKey] = row.code;
    for (uint32_t n = 0; n < 12; ++n) codes[host::kVkF1 + n] = kKeyF1 + n;
    for (uint32_t n = 0; n < 10; ++n) codes[host::kVk0 + n] = kKeyDigit0 + n;
    for (uint32_t n = 0; n < 26; ++n) codes[host::kVkA + n] = kKeyLetterA + n;
    return codes;
}

// 0: the key has no code.
constexpr std::array<KeyEventCode, 256> kKeyCodes = buildKeyCodes();

// The modifier bits of a modifier key, 0 for any other key.
uint32_t modifierBits(uint32_t virtualKey) {
    switch (virtualKey) {
        case host::kVkLeftShift: return kModLeftShift;
        case host::kVkRightShift: return kModRightShift;
        case host::kVkShift: return kModShift;
        case host::kVkLeftControl: return kModLeftCtrl;
        case host::kVkRightControl: return kModRightCtrl;
        case host::kVkControl: return kModCtrl;
        case host::kVkLeftMenu: return kModLeftAlt;
        case host::kVkRightMenu: return kModRightAlt;
        case host::kVkMenu: return kModAlt;
        default: return 0;
    }
}

uint32_t lockBit(uint32_t virtualKey) {
    switch (virtualKey) {
        case host::kVkCapital: return kModCapsLock;
        case host::kVkNumLock: return kModNumLock;
        case host::kVkScroll: return kModScrollLock;
        default: return 0;
    }
}

KeyEventCode codeOf(uint32_t virtualKey) { return virtualKey < kKeyCodes.size() ? kKeyCodes[virtualKey] : 0; }

// Compares the high half alone: 0x1001a gives 1 and matches, F1's 0x20001 gives 2. Code 0 fails
// too, so a key without a code never reaches heldFlags.
bool isSpecial(KeyEventCode code) { return (code >> 16) == (kKeyKindSpecial >> 16); }

// Special codes run from Esc (0x10000) to Page Down (0x1001a).
constexpr uint32_t kHeldCount = (kKeyPageDown & 0xffff) + 1;
// Indexed by the low half of a special code. Keys that share a code, such as Home and numeric pad
// 7, share one flag, so releasing either clears it.
uint8_t heldFlags[kHeldCount] = {};

// Lock keys that are down, so that auto-repeat does not toggle them again.
uint32_t lockPressed = 0;

// The ring. The counters run freely and are reduced modulo 64 to index it,
// so all 64 records can hold events.
KeyEvent ring[kKeyRingSize] = {};
uint32_t readCount = 0;
// Unsigned subtraction keeps the number of waiting events right when the counters wrap: write 2
// and read 0xfffffffe give 4. The index stays continuous as well, because 64 divides 2^32.
uint32_t writeCount = 0;

void queue(uint32_t code) {
    // A full ring drops the new event: the ones waiting are older and the
    // frame will read them.
    if (writeCount - readCount >= kKeyRingSize) return;
    // The modifiers are copied now, so a Shift released before the frame reads the event still
    // counts for it.
    ring[writeCount % kKeyRingSize] = KeyEvent{code, KeyModifiers};
    ++writeCount;
}

}  // namespace

void keyOnDown(uint32_t virtualKey) {
    if (const uint32_t bits = modifierBits(virtualKey); bits != 0) {
        KeyModifiers |= bits;
        return;
    }
    if (const uint32_t bit = lockBit(virtualKey); bit != 0) {
        if ((lockPressed & bit) == 0) {
            lockPressed |= bit;
            KeyModifiers ^= bit;
        }
        return;
    }
    const KeyEventCode code = codeOf(virtualKey);
    if (code == 0) return;
    queue(code);
    // Set even when the ring was full and the event was dropped, so keyHeld stays right. The index
    // needs no range check because the table's special codes end at Page Down.
    if (isSpecial(code)) heldFlags[code & 0xffff] = 1;
}

void keyOnUp(uint32_t virtualKey) {
    if (const uint32_t bits = modifierBits(virtualKey); bits != 0) {
        // A message that does not tell left from right clears both bits of the pair.
        KeyModifiers &= ~bits;
        // Shift ends Caps Lock.
        if ((bits & kModShift) != 0) KeyModifiers &= ~kModCapsLock;
        return;
    }
    if (const uint32_t bit = lockBit(virtualKey); bit != 0) {
        lockPressed &= ~bit;
        return;
    }
    const KeyEventCode code = codeOf(virtualKey);
    if (isSpecial(code)) heldFlags[code & 0xffff] = 0;
}

void keyOnChar(uint32_t character) {
    uint32_t c = character & 0xffff;
    // Ctrl with a letter types its control character; the event carries the
    // small letter again, with the Ctrl bit in its modifiers.
    if ((KeyModifiers & kModCtrl) != 0 && c < 0x1b) c += 0x60;
    queue(c);
}

// Keys refused here already queue their code in keyOnDown; a translated character would make a
// second event of the same press. Numeric pad multiply, for example, has '*' from the table. With
// Ctrl held, keyOnChar would also turn Backspace's character 0x08 into 'h'.
bool keyNeedsTranslate(const host::Message& message) {
    switch (message.message) {
        case host::kMsgKeyDown:
        case host::kMsgKeyUp:
        case host::kMsgSysKeyDown:
        case host::kMsgSysKeyUp:
            break;
        default:
            return true;
    }
    const uint32_t vk = message.wparam;
    switch (vk) {
        case host::kVkBack:
        case host::kVkTab:
        case host::kVkReturn:
        case host::kVkPause:
        case host::kVkEscape:
            return false;
        default:
            break;
    }
    if (vk >= host::kVkSpace && vk <= host::kVkDelete) return false;
    if (vk >= host::kVkNumpad0 && vk <= host::kVkF12) return false;
    return true;
}

bool keyHeld(KeyEventCode code) {
    // Special codes past Page Down have no flag, so the bound keeps the index inside the array.
    if (!isSpecial(code) || (code & 0xffff) >= kHeldCount) return false;
    return heldFlags[code & 0xffff] != 0;
}

uint32_t keyLockModifiers() {
    uint32_t bits = 0;
    if (host::keyToggled(host::kVkNumLock)) bits |= kModNumLock;
    if (host::keyToggled(host::kVkScroll)) bits |= kModScrollLock;
    if (host::keyToggled(host::kVkCapital)) bits |= kModCapsLock;
    return bits;
}

void keyReleaseAll() {
    for (uint8_t& flag : heldFlags) flag = 0;
    // A lock key released elsewhere sends no key-up; were its bit left set, the next press would
    // be taken for auto-repeat and not toggle.
    lockPressed = 0;
    KeyModifiers &= kModLocks;
}

// Drops the unread events by moving the write counter back; modifiers and held flags stay.
void keyFlush() { writeCount = readCount; }

std::optional<KeyEvent> keyNext() {
    if (readCount == writeCount) return std::nullopt;
    const KeyEvent event = ring[readCount % kKeyRingSize];
    ++readCount;
    return event;
}

uint32_t keyToUpper(uint32_t c) { return c >= 0x61 && c <= 0x7a ? c - 0x20 : c; }

uint32_t keyToLower(uint32_t c) { return c >= 0x41 && c <= 0x5a ? c + 0x20 : c; }

// Ignores case and the kind in the high half, so the A key's 0x30061 equals a typed 'a' (0x61) or
// 'A': each becomes 0x41.
Order keyCompare(uint32_t first, uint32_t second) {
    const uint32_t a = keyToUpper(first & 0xffff);
    const uint32_t b = keyToUpper(second & 0xffff);
    if (a < b) return Order::less;
    return a > b ? Order::greater : Order::equal;
}
