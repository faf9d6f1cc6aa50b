// Key messages through the message pump and the main window's procedure, as
// the host delivers them: the translation into characters where the pump
// allows it, the key events that result, and the activation rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/backend.h"
#include "host/keyboard.h"
#include "host/libraries.h"
#include "host/mouse.h"
#include "host/trace.h"
#include "host/window.h"
#include "platform/app_state.h"
#include "platform/entry/app_main.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/msg_pump.h"
#include "platform/services.h"
#include "support/run_program.h"

// The tests post messages to the host's queue, run the pump once and compare the key events left
// in the keyboard's queue, each a code with the modifiers of its moment. One headless window
// serves the whole suite, while modifiers, held keys and queued events are reset before each test.
// Failures print events in hex, as the expected values are written.
void PrintTo(const KeyEvent& e, std::ostream* os) {
    *os << std::hex << "{0x" << e.code << ", 0x" << e.modifiers << "}";
}

namespace {

using namespace host;

// The characters are those the press would type; releases and keys that type nothing leave them
// empty.
struct Posted {
    uint32_t message;
    uint32_t wparam;
    const char16_t* typed = u"";
};

void post(const std::vector<Posted>& messages) {
    for (const Posted& p : messages) {
        Message m;
        m.message = p.message;
        m.wparam = p.wparam;
        std::u16string typed(p.typed);
        // At most three characters are carried over; a longer text is cut without notice.
        for (size_t i = 0; i < typed.size() && i < 3; ++i) m.typed[i] = typed[i];
        postMessage(m);
    }
}

// Reading removes the events, so a second call returns only what was queued since.
std::vector<KeyEvent> drain() {
    std::vector<KeyEvent> out;
    while (const std::optional<KeyEvent> e = keyboardServices.keyNext()) out.push_back(*e);
    return out;
}

class KeyboardInput : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setBackend(Backend::headless);
        WindowClassDesc windowClass;
        windowClass.name = kWindowClassName;
        windowClass.procedure = appWindowProc;
        ASSERT_TRUE(registerWindowClass(windowClass));
        MainWindow = createWindow(kExStyleTopmost, kWindowClassName, kWindowTitle, kStylePopup, 0, 0, 640, 480, 1);
        ASSERT_NE(MainWindow, 0u);
    }
    static void TearDownTestSuite() {
        // The window holds the single-instance lock: later tests start copies.
        destroyWindow(MainWindow);
        MainWindow = 0;
        unregisterWindowClass(kWindowClassName);
    }
    // The flush comes last, so the queue is empty whatever the steps before it did.
    void SetUp() override {
        KeyModifiers = 0;
        keyReleaseAll();
        keyboardServices.keyFlush();
    }
    // A case that made the mouse device releases it: the next one starts
    // without one, as the program does before the mouse starts.
    void TearDown() override { mouseShutdown(); }
};

struct InputCase {
    const char* name;
    std::vector<Posted> messages;
    std::vector<KeyEvent> events;
    uint32_t modifiers;  // afterwards
};

TEST_F(KeyboardInput, KeyMessagesBecomeCodesAndCharacters) {
    // A letter's press gives two events: 0x30000 plus the lower-case letter, then the character.
    // Shift and A thus give 0x30061 and 0x41, both with modifiers 3. Ctrl+C carries the control
    // character 3 but is expected as 0x63. Releases add no event.
    const InputCase cases[] = {
        {"a", {{kMsgKeyDown, 'A', u"a"}, {kMsgKeyUp, 'A'}}, {{0x30061, 0}, {0x61, 0}}, 0},
        {"shift a",
         {{kMsgKeyDown, kVkShift}, {kMsgKeyDown, 'A', u"A"}, {kMsgKeyUp, 'A'}, {kMsgKeyUp, kVkShift}},
         {{0x30061, 3}, {0x41, 3}},
         0},
        {"space types no character", {{kMsgKeyDown, kVkSpace, u" "}, {kMsgKeyUp, kVkSpace}}, {{0x20, 0}}, 0},
        {"ctrl c",
         {{kMsgKeyDown, kVkControl}, {kMsgKeyDown, 'C', u"\x03"}, {kMsgKeyUp, 'C'}, {kMsgKeyUp, kVkControl}},
         {{0x30063, 0x0c}, {0x63, 0x0c}},
         0},
        {"pad 8 with num lock and up", {{kMsgKeyDown, kVkNumpad0 + 8, u"8"}, {kMsgKeyDown, kVkUp}},
         {{0x10011, 0}, {0x10011, 0}}, 0},
        {"pad multiply types no character", {{kMsgKeyDown, kVkMultiply, u"*"}}, {{0x2a, 0}}, 0},
        {"punctuation types its character only", {{kMsgKeyDown, kVkOemComma, u","}}, {{0x2c, 0}}, 0},
        {"alt a",
         {{kMsgSysKeyDown, kVkMenu}, {kMsgSysKeyDown, 'A', u"a"}, {kMsgSysKeyUp, 'A'}, {kMsgSysKeyUp, kVkMenu}},
         {{0x30061, 0x30}, {0x61, 0x30}},
         0},
        {"characters follow their press",
         {{kMsgKeyDown, 'A', u"ab"}, {kMsgKeyDown, 'B', u"c"}},
         {{0x30061, 0}, {0x61, 0}, {0x62, 0}, {0x30062, 0}, {0x63, 0}},
         0},
        {"caps lock held with auto-repeat",
         {{kMsgKeyDown, kVkCapital}, {kMsgKeyDown, kVkCapital}, {kMsgKeyDown, kVkCapital}, {kMsgKeyUp, kVkCapital},
          {kMsgKeyDown, 'A', u"A"}},
         {{0x30061, 0x40000}, {0x41, 0x40000}},
         0x40000},
    };
    for (const InputCase& c : cases) {
        // The framework runs SetUp once for the whole table, so each row calls it again: some rows
        // never release their key, and the last leaves caps lock on.
        SetUp();
        post(c.messages);
        msgPump();
        EXPECT_EQ(drain(), c.events) << c.name;
        EXPECT_EQ(KeyModifiers, c.modifiers) << c.name;
    }
}

TEST_F(KeyboardInput, AltCombinationsAreConsumed) {
    traceClear();
    // The key is F4, queued as 0x20004 with Alt's 0x30. Alt+F4 must neither raise the quit count
    // nor reach the default procedure.
    post({{kMsgSysKeyDown, kVkMenu}, {kMsgSysKeyDown, kVkF1 + 3}, {kMsgSysKeyUp, kVkF1 + 3},
          {kMsgSysKeyUp, kVkMenu}});
    msgPump();
    EXPECT_EQ(drain(), (std::vector<KeyEvent>{{0x20004, 0x30}}));
    EXPECT_EQ(QuitCount, 0u);
    EXPECT_TRUE(traceWith(traceLines(), "default-proc").empty());
}

// The mouse device as the mouse start would leave it.
void makeMouseDevice() {
    // A failed assertion in here returns only from this helper, and the calling test goes on. Once
    // stored in the mouse state, the device is released by the fixture's TearDown.
    const auto create = reinterpret_cast<host::DirectInputCreateProc>(
        host::getProcAddress(host::loadLibrary("DINPUT"), "DirectInputCreateA"));
    host::DirectInput* input = nullptr;
    ASSERT_EQ(create(host::moduleHandle(), 0x300, &input), host::InputResult::ok);
    host::MouseDevice* device = nullptr;
    ASSERT_EQ(input->createMouseDevice(&device), host::InputResult::ok);
    mouseState.input = input;
    mouseState.device = device;
}

TEST_F(KeyboardInput, ActivationWithoutTheMouseDeviceKeepsTheModifiersAndQueue) {
    setKeyToggled(kVkCapital, true);
    post({{kMsgKeyDown, 'Q', u"Q"}, {kMsgActivateApp, 1}});
    msgPump();
    EXPECT_EQ(drain().size(), 2u);  // the code and the character
    // SetUp does not reset the host's lock keys, so a test that turns one on must turn it off
    // again.
    setKeyToggled(kVkCapital, false);
}

TEST_F(KeyboardInput, ActivationRebuildsTheModifiersFromTheLockKeys) {
    makeMouseDevice();
    setKeyToggled(kVkCapital, true);
    setKeyToggled(kVkNumLock, true);
    setKeyToggled(kVkScroll, false);
    post({{kMsgKeyDown, kVkShift}, {kMsgKeyDown, kVkScroll}, {kMsgKeyDown, 'Q', u"Q"}, {kMsgActivateApp, 1}});
    msgPump();
    // Caps lock's 0x40000 and num lock's 0x10000 remain. Shift and scroll lock, pressed before the
    // activation, are dropped because the host reports scroll lock off, and the queued Q is gone
    // too.
    EXPECT_EQ(KeyModifiers, 0x50000u);
    EXPECT_TRUE(drain().empty());
    setKeyToggled(kVkCapital, false);
    setKeyToggled(kVkNumLock, false);
}

TEST_F(KeyboardInput, DeactivationReleasesHeldKeys) {
    // Caps lock is pressed and released, so it stays on, while shift and pad 2 are still down when
    // the window is deactivated. Pad 2 was queued with 0x40003, caps lock plus shift; afterwards
    // only caps lock's 0x40000 is left.
    post({{kMsgKeyDown, kVkCapital}, {kMsgKeyUp, kVkCapital}, {kMsgKeyDown, kVkShift},
          {kMsgKeyDown, kVkNumpad0 + 2}, {kMsgActivateApp, 0}});
    msgPump();
    EXPECT_FALSE(keyHeld(kKeyDown));
    EXPECT_EQ(KeyModifiers, 0x40000u);
    // What was queued before stays for the frame to read.
    EXPECT_EQ(drain(), (std::vector<KeyEvent>{{0x10019, 0x40003}}));
}

}  // namespace
