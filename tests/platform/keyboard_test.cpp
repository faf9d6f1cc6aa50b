// Key messages into key events, the modifier state and the key ring.
#include <gtest/gtest.h>

#include <vector>

#include "host/keyboard.h"
#include "platform/keyboard.h"
#include "platform/services.h"

// Stands outside the unnamed namespace because the test library finds it through the namespace of
// KeyEvent. Failed comparisons then show codes and modifiers in hexadecimal instead of raw bytes.
void PrintTo(const KeyEvent& e, std::ostream* os) {
    *os << std::hex << "{0x" << e.code << ", 0x" << e.modifiers << "}";
}

namespace {

using namespace host;

// One key message. Characters are steps of their own, because these tests call the handlers
// directly and nothing turns a key press into a character for them.
struct Step {
    enum Kind { down, up, character } kind;
    uint32_t value;
};
Step D(uint32_t vk) { return {Step::down, vk}; }
Step U(uint32_t vk) { return {Step::up, vk}; }
Step C(uint32_t c) { return {Step::character, c}; }

void run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::down: keyOnDown(s.value); break;
            case Step::up: keyOnUp(s.value); break;
            case Step::character: keyOnChar(s.value); break;
        }
    }
}

// Reads until the ring is empty, so a second call directly after it gives nothing.
std::vector<KeyEvent> drain() {
    std::vector<KeyEvent> out;
    while (const std::optional<KeyEvent> e = keyboardServices.keyNext()) out.push_back(*e);
    return out;
}

class Keyboard : public testing::Test {
protected:
    // Zeroing KeyModifiers is needed as well as keyReleaseAll, which keeps the lock bits. The
    // flush comes last so that the test starts with an empty ring.
    void SetUp() override {
        KeyModifiers = 0;
        keyReleaseAll();
        keyboardServices.keyFlush();
    }
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<KeyEvent> events;
    uint32_t modifiers;  // afterwards
};

TEST_F(Keyboard, KeySequencesGiveTheirCodesAndCharacters) {
    // A letter key queues its key code on the press and its character separately: A gives 0x30061,
    // then 0x61. With Ctrl held, control characters become letters again, 0x03 + 0x60 = 0x63, but
    // 0x1b stays as it is. The modifier bits are 0x01 left and 0x02 right Shift, 0x04 and 0x08
    // Ctrl, 0x10 and 0x20 Alt, 0x10000 Num Lock, 0x20000 Scroll Lock and 0x40000 Caps Lock. A
    // generic key sets both sides, so Shift gives 0x03. Each event carries the modifiers of its
    // own moment.
    const SequenceCase cases[] = {
        {"a", {D('A'), C('a'), U('A')}, {{0x30061, 0}, {0x61, 0}}, 0},
        {"shift a", {D(kVkShift), D('A'), C('A'), U('A'), U(kVkShift)}, {{0x30061, 0x03}, {0x41, 0x03}}, 0},
        {"left shift a", {D(kVkLeftShift), D('A'), C('A')}, {{0x30061, 0x01}, {0x41, 0x01}}, 0x01},
        {"digit", {D('7'), C('7')}, {{0x30037, 0}, {0x37, 0}}, 0},
        {"space", {D(kVkSpace), U(kVkSpace)}, {{0x20, 0}}, 0},
        {"ctrl c", {D(kVkControl), D('C'), C(0x03), U('C'), U(kVkControl)}, {{0x30063, 0x0c}, {0x63, 0x0c}}, 0},
        {"right ctrl z", {D(kVkRightControl), D('Z'), C(0x1a)}, {{0x3007a, 0x08}, {0x7a, 0x08}}, 0x08},
        {"escape character with ctrl", {D(kVkControl), C(0x1b)}, {{0x1b, 0x0c}}, 0x0c},
        {"control character without ctrl", {C(0x03)}, {{0x03, 0}}, 0},
        {"character cut to 16 bits", {C(0x10041)}, {{0x41, 0}}, 0},
        {"pad 8 and up", {D(kVkNumpad0 + 8), D(kVkUp)}, {{0x10011, 0}, {0x10011, 0}}, 0},
        {"pad grid",
         {D(kVkNumpad0 + 7), D(kVkNumpad0 + 9), D(kVkNumpad0 + 5), D(kVkNumpad0 + 1), D(kVkNumpad0 + 3)},
         {{0x10010, 0}, {0x10012, 0}, {0x10015, 0}, {0x10018, 0}, {0x1001a, 0}},
         0},
        {"pad 0 and point", {D(kVkNumpad0), D(kVkDecimal)}, {{0x10007, 0}, {0x10006, 0}}, 0},
        {"pad operators",
         {D(kVkMultiply), D(kVkDivide), D(kVkAdd), D(kVkSubtract)},
         {{0x2a, 0}, {0x2f, 0}, {0x2b, 0}, {0x2d, 0}},
         0},
        {"enter, separator, tab, backspace",
         {D(kVkReturn), D(kVkSeparator), D(kVkTab), D(kVkBack)},
         {{0x10001, 0}, {0x10001, 0}, {0x10002, 0}, {0x10003, 0}},
         0},
        {"esc, print, pause",
         {D(kVkEscape), D(kVkSnapshot), D(kVkPrint), D(kVkPause), D(kVkExecute)},
         {{0x10000, 0}, {0x10004, 0}, {0x10004, 0}, {0x10005, 0}, {0x10005, 0}},
         0},
        {"function keys", {D(kVkF1), D(kVkF12), D(kVkF13)}, {{0x20001, 0}, {0x2000c, 0}}, 0},
        {"keys outside the table", {D(kVkClear), D(kVkLeftWin), D(kVkOem1), D(0xff), D(0x1234)}, {}, 0},
        {"alt f4", {D(kVkMenu), D(kVkF1 + 3), U(kVkF1 + 3), U(kVkMenu)}, {{0x20004, 0x30}}, 0},
        {"left and right alt", {D(kVkLeftMenu), D(kVkRightMenu), U(kVkLeftMenu)}, {}, 0x20},
        {"auto-repeat queues each press", {D('X'), D('X'), D('X'), U('X')},
         {{0x30078, 0}, {0x30078, 0}, {0x30078, 0}}, 0},
        {"caps lock on and off",
         {D(kVkCapital), U(kVkCapital), D('A'), D(kVkCapital), U(kVkCapital), D('A')},
         {{0x30061, 0x40000}, {0x30061, 0}},
         0},
        {"caps lock held toggles once", {D(kVkCapital), D(kVkCapital), D(kVkCapital), U(kVkCapital)}, {}, 0x40000},
        {"num and scroll lock", {D(kVkNumLock), U(kVkNumLock), D(kVkScroll), D('B')}, {{0x30062, 0x30000}},
         0x30000},
        {"releasing shift ends caps lock", {D(kVkCapital), U(kVkCapital), D(kVkRightShift), U(kVkRightShift)},
         {}, 0},
        {"releasing generic shift ends caps lock", {D(kVkCapital), U(kVkCapital), U(kVkShift)}, {}, 0},
        {"releasing ctrl keeps caps lock", {D(kVkCapital), U(kVkCapital), D(kVkControl), U(kVkControl)}, {},
         0x40000},
    };
    for (const SequenceCase& c : cases) {
        // The fixture is set up once per test, not per row. Without this call, keys left down and
        // locks left on by one row would change the next.
        SetUp();
        run(c.steps);
        EXPECT_EQ(drain(), c.events) << c.name;
        EXPECT_EQ(KeyModifiers, c.modifiers) << c.name;
    }
}

TEST_F(Keyboard, SpecialKeysAreHeldWhileDown) {
    keyOnDown(kVkDelete);
    // Pad 4 and the left arrow share the code kKeyLeft, and so one held flag.
    keyOnDown(kVkNumpad0 + 4);
    EXPECT_TRUE(keyHeld(kKeyDelete));
    EXPECT_TRUE(keyHeld(kKeyLeft));
    EXPECT_FALSE(keyHeld(kKeyRight));
    keyOnUp(kVkLeft);  // the other key of the same code releases it
    EXPECT_FALSE(keyHeld(kKeyLeft));
    keyOnUp(kVkDelete);
    EXPECT_FALSE(keyHeld(kKeyDelete));

    // Only special codes have flags.
    keyOnDown('A');
    EXPECT_FALSE(keyHeld(kKeyLetterA));
    // This is one past 0x1001a, the highest code of the pad grid above. The letter and the star
    // are outside the special range, so asking for them gives false instead of failing.
    EXPECT_FALSE(keyHeld(0x1001b));
    EXPECT_FALSE(keyHeld(0x2a));
}

TEST_F(Keyboard, BackgroundReleasesHeldKeysButKeepsTheLocks) {
    keyOnDown(kVkCapital);  // still down when the game loses the foreground
    keyOnDown(kVkNumLock);
    keyOnUp(kVkNumLock);
    keyOnDown(kVkShift);
    keyOnDown(kVkControl);
    keyOnDown(kVkMenu);
    keyOnDown(kVkUp);
    // The sum of Caps Lock 0x40000, Num Lock 0x10000, Alt 0x30, Ctrl 0x0c and Shift 0x03.
    ASSERT_EQ(KeyModifiers, 0x5003fu);
    keyReleaseAll();
    EXPECT_EQ(KeyModifiers, 0x50000u);
    EXPECT_FALSE(keyHeld(kKeyUp));
    // Caps Lock was released in the background: the next press toggles it.
    keyOnDown(kVkCapital);
    // Caps Lock goes off and leaves Num Lock. Had keyReleaseAll not forgotten that the key was
    // down, this press would count as a repeat and change nothing.
    EXPECT_EQ(KeyModifiers, 0x10000u);
}

TEST_F(Keyboard, AFullRingKeepsItsOldestEvents) {
    // The codes count upwards, so the order and the place of a lost event can be seen. The last
    // five find the ring full and are dropped.
    for (uint32_t i = 0; i < kKeyRingSize + 5; ++i) keyOnChar(0x100 + i);
    const std::vector<KeyEvent> events = drain();
    ASSERT_EQ(events.size(), kKeyRingSize);
    for (uint32_t i = 0; i < kKeyRingSize; ++i) EXPECT_EQ(events[i].code, 0x100 + i);
    EXPECT_FALSE(keyboardServices.keyNext().has_value());

    // Room again once read, and the ring keeps its order across its end.
    for (uint32_t i = 0; i < 100; ++i) {
        // Two go in and two come out in each round, so the ring never fills while its positions
        // move on by 200 events in all.
        keyOnChar(i);
        keyOnChar(i + 1000);
        EXPECT_EQ(keyboardServices.keyNext()->code, i);
        EXPECT_EQ(keyboardServices.keyNext()->code, i + 1000);
    }
}

TEST_F(Keyboard, FlushDropsEverythingQueued) {
    keyOnChar('x');
    keyOnDown(kVkF1);
    keyboardServices.keyFlush();
    EXPECT_FALSE(keyboardServices.keyNext().has_value());
    // The ring must be usable straight after a flush, and the new event must come out first, not
    // one of those dropped.
    keyOnChar('y');
    EXPECT_EQ(keyboardServices.keyNext()->code, static_cast<uint32_t>('y'));
}

TEST(KeyTranslation, OnlyKeysWithoutCodesOfTheirOwnAreTranslated) {
    struct Case {
        uint32_t vk;
        bool translated;
    };
    // Keys marked false queue all they have to give on the press. Translating them would bring a
    // character message too, and a second event: Space would give 0x20 twice. Letters and digits
    // need the translation for their characters.
    const Case cases[] = {
        {kVkBack, false},  {kVkTab, false},      {kVkReturn, false},     {kVkPause, false},
        {kVkEscape, false}, {kVkSpace, false},   {kVkPrior, false},      {kVkSnapshot, false},
        {kVkDelete, false}, {kVkNumpad0, false}, {kVkNumpad0 + 8, false}, {kVkMultiply, false},
        {kVkDecimal, false}, {kVkF1, false},     {kVkF12, false},        {kVkHelp, true},
        {'0', true},        {'A', true},         {kVkOem1, true},        {kVkF13, true},
        {kVkShift, true},   {kVkCapital, true},  {kVkClear, true},       {kVkLeftWin, true},
    };
    for (const uint32_t kind : {kMsgKeyDown, kMsgKeyUp, kMsgSysKeyDown, kMsgSysKeyUp}) {
        for (const Case& c : cases) {
            Message m;
            m.message = kind;
            m.wparam = c.vk;
            EXPECT_EQ(keyNeedsTranslate(m), c.translated) << kind << " / 0x" << std::hex << c.vk;
        }
    }
    // Anything else is translated (which does nothing to it).
    for (const uint32_t kind : {kMsgChar, kMsgSysChar, kMsgActivateApp}) {
        Message m;
        m.message = kind;
        // Space is not translated as a key message, so a true result here comes from the kind of
        // message and not from the key.
        m.wparam = kVkSpace;
        EXPECT_TRUE(keyNeedsTranslate(m)) << kind;
    }
}

TEST(KeyCharacters, CaseAndOrderTreatOnlyAsciiLetters) {
    struct Case {
        uint32_t c, upper, lower;
    };
    // The characters just outside both letter ranges, '@', '[', '`' and '{', must stay as they
    // are. So must 0xe4, a letter beyond ASCII, and 0x30061, a key code whose low bits look like
    // 'a'.
    const Case cases[] = {
        {'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'A', 'A', 'a'}, {'Z', 'Z', 'z'}, {'@', '@', '@'},
        {'[', '[', '['}, {'`', '`', '`'}, {'{', '{', '{'}, {0xe4, 0xe4, 0xe4}, {0x30061, 0x30061, 0x30061},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyboardServices.keyToUpper(c.c), c.upper) << c.c;
        EXPECT_EQ(keyboardServices.keyToLower(c.c), c.lower) << c.c;
    }

    struct Compare {
        uint32_t a, b;
        Order order;
    };
    // The order is that of the upper-case forms: '_' is 0x5f and comes after 'a' because that
    // counts as 0x41. Only the low 16 bits take part, so 0x10061 equals 'A'. The pair 0xe4 and
    // 0xc4 is not folded and compares by number.
    const Compare compares[] = {
        {'a', 'A', Order::equal},   {'a', 'b', Order::less},     {'B', 'a', Order::greater},
        {'_', 'a', Order::greater}, {'_', 'A', Order::greater},  {0x10061, 'A', Order::equal},
        {0xe4, 0xc4, Order::greater}, {'1', '1', Order::equal},
    };
    for (const Compare& c : compares) {
        EXPECT_EQ(keyboardServices.keyCompare(c.a, c.b), c.order) << c.a << " " << c.b;
    }
}

}  // namespace
