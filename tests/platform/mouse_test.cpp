// Mouse input: the poll, the event ring, the double-click rule, edges, the
// wheel, the shapes and their animation, and the start.
#include "platform/mouse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/faults.h"
#include "host/mouse.h"
#include "host/timers.h"
#include "platform/app_state.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/libraries.h"
#include "platform/memory.h"
#include "platform/msg_pump.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// "engine\mouse.dat": one 32-byte record a shape.
std::vector<uint8_t> shapeFile(const std::vector<std::array<int32_t, 6>>& shapes) {
    // Builds the file byte by byte, low byte first, so the result doesn't depend on the host's
    // byte order. A shape gives six numbers, and the last two of its eight are written as zero.
    // The cast to unsigned comes before the shift so a negative number shifts by well-defined
    // rules: 4 becomes the bytes 4, 0, 0, 0.
    std::vector<uint8_t> out;
    for (const auto& s : shapes) {
        for (int i = 0; i < 8; ++i) {
            const int32_t v = i < 6 ? s[i] : 0;
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
        }
    }
    return out;
}

// Counts finished drawings only: a refused call to countingDrawer leaves it alone, so a test can
// tell a waiting drawing from a done one.
int drawCalls = 0;
bool drawerFree = true;
// Stands in for the pointer drawer. Its false answer means the display was busy, and the caller is
// expected to come back at a later tick.
bool countingDrawer() {
    if (!drawerFree) return false;
    ++drawCalls;
    return true;
}

// Starts the real mouse code on the host's simulated device for each test. The mouse state, the
// hooks and the counters above are globals shared by the whole process, so SetUp puts the pointer
// at 100, 100 with an empty ring and TearDown undoes the start.
class Mouse : public testing::Test {
protected:
    void SetUp() override {
        memInit();
        errorServices.errCheck.set(errCheckFatal);
        fileInstallServices();
        ASSERT_TRUE(libInit());
        ASSERT_TRUE(host::timerUseManualClock(true));
        timerInstall();
        old_ = fs::current_path();
        // The shape file is named relative to the working directory, so the directory change and
        // the file must both come before mouseInit.
        fs::current_path(dir_.path());
        fs::create_directory("engine");
        // Shape 0 runs over images 0 to 1 and shape 1 stays on image 3, which gives the tests one
        // animated and one still shape. The image numbers must stay below the 4 that the hook
        // reports further down.
        writeShapes(shapeFile({{3, 4, 0, 1, 2, 2}, {0, 0, 3, 3, 3, 3}}));
        MainWindow = 1;
        AppInstance = host::moduleHandle();
        mouseSetPointerHooks({nullptr, [] { return Result<uint32_t>(4u); }, countingDrawer});
        ASSERT_TRUE(mouseInit());
        mouseSetScreenSize(640, 480);
        mouseSetPosition(100, 100);
        mouseSync();
        // Cleared last, so drawings made during the start don't count in a test.
        drawCalls = 0;
    }
    void TearDown() override {
        mouseShutdown();
        libFreeAll();
        memShutdown();
        MainWindow = 0;
        // Leaves the temporary directory before dir_ is destroyed, since some systems can't remove
        // a directory that is still the current one.
        fs::current_path(old_);
        host::clearFaults();
    }
    static void writeShapes(const std::vector<uint8_t>& bytes) {
        std::ofstream("engine/mouse.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Advances the pointer tick (the animation runs only while shown).
    static void ticks(uint32_t n) {
        // Zero counts as shown and -1 as hidden. The pointer stays shown after the call.
        mouseState.showCount = 0;
        for (uint32_t i = 0; i < n; ++i) mouseAnimateCursor();
    }
    // Takes the oldest event. On an empty ring the test is marked failed but goes on with a
    // default event, so callers may read the fields without a check.
    static MouseEvent next() {
        const auto e = mouseNextEvent();
        EXPECT_TRUE(e.has_value());
        return e.value_or(MouseEvent{});
    }
    TempDir dir_;
    fs::path old_;
};

TEST_F(Mouse, StartFillsItsSlotsAndTheDeviceIsAcquired) {
    EXPECT_TRUE(mouseServices.mouseSync.holds(mouseSync));
    EXPECT_TRUE(mouseServices.mouseSetPosition.holds(mouseSetPosition));
    EXPECT_TRUE(mouseServices.mouseNextEvent.holds(mouseNextEvent));
    EXPECT_TRUE(host::mouseAcquired());
    EXPECT_EQ(mouseState.shapeCount, 2u);
    EXPECT_TRUE(host::systemCursorHidden());
}

// Each injected change becomes one event, in order, carrying the position and the held buttons as
// they stand after that change. Starting from 100, 100, the x change gives 105, 100 and the y
// change then gives 105, 97.
TEST_F(Mouse, MovesPressesAndWheelBecomeEvents) {
    host::mouseInject(host::MouseObject::x, 5);
    host::mouseInject(host::MouseObject::y, -3);
    host::mouseInject(host::MouseObject::button0, 0x80);
    host::mouseInject(host::MouseObject::wheel, 120);
    host::mouseInject(host::MouseObject::wheel, 60);
    host::mouseInject(host::MouseObject::button1, 0x80);
    host::mouseInject(host::MouseObject::button2, 0x80);
    host::mouseInject(host::MouseObject::button0, 0);
    mousePoll();
    const MouseEvent expected[] = {
        {kMouseMove, 0, 105, 100, 0, 0},
        {kMouseMove, 0, 105, 97, 0, 0},
        {kMouseLeftPress, kMouseHeldLeft, 105, 97, 0, 0},
        {kMouseMove, kMouseHeldLeft, 105, 97, 1, 0},
        {kMouseMove, kMouseHeldLeft, 105, 97, 0, 0},  // half a notch is no step
        {kMouseRightPress, kMouseHeldLeft | kMouseHeldRight, 105, 97, 0, 0},
        {kMouseMiddlePress, kMouseHeldLeft | kMouseHeldRight | kMouseHeldMiddle, 105, 97, 0, 0},
        {kMouseLeftRelease, kMouseHeldRight | kMouseHeldMiddle, 105, 97, 0, 0},
    };
    for (const MouseEvent& want : expected) {
        const MouseEvent got = next();
        EXPECT_EQ(got.kind, want.kind);
        // The double-click bit is masked out because the next test covers that rule.
        EXPECT_EQ(got.flags & ~kMouseDoubleClick, want.flags);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.wheel, want.wheel);
    }
    EXPECT_FALSE(mouseNextEvent().has_value());
    EXPECT_EQ(mouseState.x, 105);
    EXPECT_EQ(mouseState.y, 97);
}

TEST_F(Mouse, DoubleClickNeedsTheSameButtonSoonAndClose) {
    struct Case {
        uint32_t ticksAfterRelease;
        int32_t dx;
        bool sameButton;
        bool doubleClick;
    };
    // The cases sit on both sides of the limits: 15 ticks and 4 pixels still make a double click,
    // while 16 ticks or 5 pixels don't. In the last case time and distance fit, but the second
    // press is the other button.
    const Case cases[] = {
        {10, 3, true, true}, {15, 4, true, true},  {16, 0, true, false},
        {10, 5, true, false}, {2, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticksAfterRelease << " ticks, " << c.dx << " px");
        host::mouseInject(host::MouseObject::button0, 0x80);
        host::mouseInject(host::MouseObject::button0, 0);
        mousePoll();
        EXPECT_EQ(next().kind, kMouseLeftPress);
        EXPECT_EQ(next().kind, kMouseLeftRelease);
        ticks(c.ticksAfterRelease);
        // A change of 0 is injected too and still yields a move event, so the count of next()
        // calls is the same for every case.
        host::mouseInject(host::MouseObject::x, c.dx);
        const host::MouseObject button = c.sameButton ? host::MouseObject::button0 : host::MouseObject::button1;
        host::mouseInject(button, 0x80);
        host::mouseInject(button, 0);
        mousePoll();
        next();  // the move
        const MouseEvent press = next();
        EXPECT_EQ((press.flags & kMouseDoubleClick) != 0, c.doubleClick);
        next();  // its release
        ticks(40);  // the next case starts fresh
        // Moves the pointer back to its starting column and takes that event, so the ring is empty
        // again for the next case.
        host::mouseInject(host::MouseObject::x, -c.dx);
        mousePoll();
        next();
    }
}

TEST_F(Mouse, ThePointerTickStandsStillWhileHidden) {
    mouseState.showCount = -1;
    const uint32_t before = mouseState.tick;
    mouseAnimateCursor();
    EXPECT_EQ(mouseState.tick, before);
    ticks(3);
    EXPECT_EQ(mouseState.tick, before + 3);
}

// Overshoot counts from 1 on the edge pixel itself. From x = 2 a push of -7 leads to -5, which is
// clamped to 0 and measured as 1 + 5 = 6. From y = 10 a push of -20 leads to -10, giving 11.
TEST_F(Mouse, EdgesClampAndMeasureTheOvershoot) {
    mouseSetPosition(2, 479);
    host::mouseInject(host::MouseObject::x, -7);
    mousePoll();
    MouseEvent e = next();
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(mouseState.overshootLeft, 6);  // 1 plus the 5 pushed past
    EXPECT_EQ(mouseState.overshootBottom, 1);  // resting on the last row
    mouseSetPosition(639, 10);
    host::mouseInject(host::MouseObject::y, 0 - 20);
    mousePoll();
    e = next();
    EXPECT_EQ(e.y, 0);
    EXPECT_EQ(mouseState.overshootRight, 1);
    EXPECT_EQ(mouseState.overshootTop, 11);
}

// 300 moves are made but 256 events remain. The first one read is x = 101, the very first move, so
// it is the 44 newest that were dropped.
TEST_F(Mouse, AFullRingKeepsItsOldestEvents) {
    for (int32_t i = 1; i <= 300; ++i) {
        host::mouseInject(host::MouseObject::x, 1);
        if (i % 50 == 0) mousePoll();  // the device's buffer holds 256
    }
    mousePoll();
    uint32_t count = 0;
    int32_t firstX = -1;
    while (const auto e = mouseNextEvent()) {
        if (count == 0) firstX = e->x;
        ++count;
    }
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(firstX, 101);
}

// The queued event goes, but the movement behind it isn't lost: x still ends at 110.
TEST_F(Mouse, SyncDropsQueuedEventsAndPublishesThePosition) {
    host::mouseInject(host::MouseObject::x, 10);
    mousePoll();
    mouseSync();
    EXPECT_FALSE(mouseNextEvent().has_value());
    EXPECT_EQ(mouseState.x, 110);
}

// The poll that finds the device lost takes it back, and the poll after it delivers input again.
TEST_F(Mouse, LostInputIsAcquiredAgain) {
    host::mouseLoseInput();
    EXPECT_FALSE(host::mouseAcquired());
    mousePoll();
    EXPECT_TRUE(host::mouseAcquired());
    host::mouseInject(host::MouseObject::x, 1);
    mousePoll();
    EXPECT_TRUE(mouseNextEvent().has_value());
}

// The device is renewed every so many frames, often in the very frame a
// click arrived in: what the old device still buffered reaches the ring, and
// a press among it holds the renewal off like any held button. (The renewal
// is made to fail here, so whether it ran shows as a missing device.)
TEST_F(Mouse, ARenewalKeepsWhatTheOldDeviceBuffered) {
    using host::MouseObject;
    struct Case {
        const char* what;
        std::vector<std::pair<MouseObject, int32_t>> changes;
        std::vector<uint32_t> kinds;
        bool renewed;
    };
    const Case cases[] = {
        {"a click", {{MouseObject::button0, 0x80}, {MouseObject::button0, 0}}, {kMouseLeftPress, kMouseLeftRelease}, true},
        {"a move", {{MouseObject::x, 7}, {MouseObject::y, 5}}, {kMouseMove, kMouseMove}, true},
        {"a press", {{MouseObject::x, 7}, {MouseObject::button1, 0x80}}, {kMouseMove, kMouseRightPress}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mouseSetPosition(100, 100);
        for (const auto& [object, value] : c.changes) host::mouseInject(object, value);
        // With this step failing, a renewal that goes ahead leaves no device, while one held off
        // by a pressed button leaves the old device in place.
        host::setFault("dinput-step:1", true);
        mouseRecreate();
        host::setFault("dinput-step:1", false);
        std::vector<uint32_t> kinds;
        MouseEvent last{};
        while (const auto e = mouseNextEvent()) {
            kinds.push_back(e->kind);
            last = *e;
        }
        EXPECT_EQ(kinds, c.kinds);
        // The click has no movement and stays at 100; both other cases move by 7, so their last
        // event carries 107.
        EXPECT_EQ(last.x, c.kinds.back() == kMouseLeftRelease ? 100 : 107);
        EXPECT_EQ(mouseDeviceExists(), !c.renewed);
        // A device again, no button held, for the next case.
        mouseRecreate();
        // The release must be polled before the second mouseRecreate, because the right button of
        // the last case would hold that renewal off as well. mouseSync then drops the release
        // event.
        host::mouseInject(MouseObject::button1, 0);
        mousePoll();
        mouseRecreate();
        mouseSync();
        ASSERT_TRUE(mouseDeviceExists());
    }
}

// The image advances on every second tick, so four ticks take shape 0 from image 0 to 1 and back,
// with one drawing for each change. With two shapes loaded, 2 is the first number out of range and
// is refused.
TEST_F(Mouse, ShapesAreChosenAndAnimatedAtHalfRate) {
    EXPECT_EQ(mouseSetShape(2).error(), 0x2du);
    ASSERT_TRUE(mouseSetShape(0));
    // A reference to the live record, so the checks below see what each tick changed.
    const CursorRecord& c = mouseState.shapes[0];
    ticks(1);
    EXPECT_EQ(c.currentNormal, 0u);
    ticks(1);
    EXPECT_EQ(c.currentNormal, 1u);
    ticks(2);
    EXPECT_EQ(c.currentNormal, 0u);  // back to the first after the last
    EXPECT_EQ(drawCalls, 2);
    // A single-image shape never changes and draws only on request.
    ASSERT_TRUE(mouseSetShape(1));
    drawCalls = 0;
    ticks(4);
    EXPECT_EQ(drawCalls, 0);
    // The move asks for a drawing. The busy drawer refuses it at the first tick, the request stays
    // open, and the second tick carries it out once.
    host::mouseInject(host::MouseObject::x, 1);
    mousePoll();
    drawerFree = false;  // the display is busy: the drawing waits
    ticks(1);
    EXPECT_EQ(drawCalls, 0);
    drawerFree = true;
    ticks(1);
    EXPECT_EQ(drawCalls, 1);
}

// The image count passed in is 4, so image numbers run from 0 to 3. In the last case the first
// record is good and the second names image 9 in its other image pair: one bad record refuses the
// whole file.
TEST(MouseShapes, DamagedShapeFilesAreRefused) {
    memInit();
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const Case cases[] = {
        {{}, false},                                      // no shape
        {std::vector<uint8_t>(31, 0), false},             // less than one record
        {shapeFile({{0, 0, 0, 3, 0, 0}}), true},          // images 0 to 3 of 4
        {shapeFile({{0, 0, 0, 4, 0, 0}}), false},         // image 4 of 4
        {shapeFile({{0, 0, 2, 1, 0, 0}}), false},         // last before first
        {shapeFile({{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 9, 9}}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mouseLoadShapes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 4).has_value(), c.ok);
    }
}

// Fails each of the steps 0 to 4 in turn. The step number must reach the first error argument line
// as a single digit, such as "3" for step 3, and a device made before the failing step must be
// released again.
TEST(MouseStart, AFailingDeviceStepNamesItsNumber) {
    memInit();
    errorServices.errCheck.set(errCheckFatal);
    ASSERT_TRUE(libInit());
    timerInstall();
    MainWindow = 1;
    AppInstance = host::moduleHandle();
    for (uint32_t step = 0; step <= 4; ++step) {
        host::setFault("dinput-step:" + std::to_string(step), true);
        const Result<> started = mouseInit();
        EXPECT_EQ(started.error(), kErrInputStep);
        EXPECT_EQ(std::u16string(errorArgLines.line[0]), std::u16string(1, static_cast<char16_t>(u'0' + step)));
        EXPECT_EQ(host::mouseDeviceCount(), 0u);  // nothing left behind
        // Cleared within the loop so that just one step fails in each pass.
        host::setFault("dinput-step:" + std::to_string(step), false);
    }
    libFreeAll();
    memShutdown();
}

}  // namespace
