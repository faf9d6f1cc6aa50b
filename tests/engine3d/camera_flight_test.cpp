// Camera flights: the key's stored form, the splines through the keys, the
// short way round for the yaw, the end of a flight, a flight replaced in
// mid-air, and the 256 Hz clock counting on the timer thread.
#include "engine3d/camera_flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine3d/camera_view_fixture.h"
#include "host/faults.h"
#include "host/libraries.h"
#include "host/timers.h"
#include "platform/libraries.h"
#include "platform/memory.h"
#include "platform/msg_pump.h"
#include "support/slot_override.h"

namespace {

// The yaw is stored just as given, so a test can pass one outside 0 to 0xffff, such as 0x18000.
// The eighth field, the unused one, is 0.
FlightKey key(int32_t x, int32_t y, int32_t z, int32_t focal, int32_t yaw, int32_t pitch, uint32_t time) {
    return {x, y, z, focal, yaw, pitch, time, 0};
}

// The six channels of the camera in key order.
std::vector<int32_t> channelsOf(const ViewRecord& view) {
    const ViewCamera& c = view.camera;
    return {c.eyeX, c.eyeY, c.eyeZ, c.focalFactor, c.yaw, c.pitch};
}
// Unlike the view's yaw, a key's yaw may lie outside one turn once flightPrepare has unwrapped it.
// Masking brings it back to the camera's range: 0x11000 becomes 0x1000, and -0x1000 becomes
// 0xf000.
std::vector<int32_t> channelsOf(const FlightKey& k) {
    return {k.eyeX, k.eyeY, k.eyeZ, k.focalFactor, k.yaw & 0xffff, k.pitch};
}

// The slack is in the units of each channel. Points on the spline need a little for rounding; the
// end of a flight is checked with 0, because there the key itself must be reached.
void expectOnKey(const ViewRecord& view, const FlightKey& k, int32_t slack) {
    const std::vector<int32_t> got = channelsOf(view);
    const std::vector<int32_t> want = channelsOf(k);
    for (size_t i = 0; i < got.size(); ++i) {
        int32_t d = std::abs(got[i] - want[i]);
        // Index 4 is the yaw. A camera at 0xffff and a key at 0 differ by 0xffff as numbers but by
        // 1 on the circle, and 1 is what counts.
        if (i == 4) d = std::min(d, 0x10000 - d);  // yaw, round the circle
        EXPECT_LE(d, slack) << "channel " << i << ": " << std::hex << got[i] << " " << want[i];
    }
}

class Flights : public testing::Test {
protected:
    // flightInit takes its storage from memAlloc, so the memory must be up first, and the teardown
    // runs in the opposite order. The storage is shared by the whole suite; a test that shuts it
    // down has to set it up again.
    static void SetUpTestSuite() {
        memInit();
        ASSERT_TRUE(flightInit().has_value());
    }
    static void TearDownTestSuite() {
        flightShutdown();
        memShutdown();
    }
    void SetUp() override {
        // The slopes of the last flight outlive it, and the next flightPrepare starts from them.
        // Without this stop a test would inherit the velocity left by the one before.
        flightStop();
        // The menu room's camera has no limits; its target lies ahead.
        view = cameraView(kViewFreeCamera);
    }
    ViewRecord view;
};

TEST_F(Flights, KeysAreStoredFieldByFieldLittleEndian) {
    // The values make each byte order mistake visible: 0x01020304 has four different bytes, and -2
    // must come out as fe ff ff ff. The time lies at offset 24 and the unused word at 28.
    const FlightKey k = {0x01020304, -2, 0x7fffffff, 0x400, -0x8000, -0x2000, 0xc0, 0xdeadbeef};
    uint8_t bytes[kFlightKeyBytes] = {};
    flightKeyWrite(k, bytes);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[4], 0xfe);
    EXPECT_EQ(bytes[7], 0xff);
    EXPECT_EQ(bytes[24], 0xc0);
    EXPECT_EQ(bytes[28], 0xef);
    EXPECT_EQ(bytes[31], 0xde);
    const FlightKey back = flightKeyRead(bytes);
    EXPECT_EQ(channelsOf(back), channelsOf(k));
    // channelsOf masks the yaw, so 0x8000 and -0x8000 look alike in the comparison above. This
    // checks that the sign survives the round trip.
    EXPECT_EQ(back.yaw, -0x8000);
    EXPECT_EQ(back.time, 0xc0u);
    EXPECT_EQ(back.unused, 0xdeadbeefu);
}

TEST_F(Flights, TwoKeysFromRestPassTheMidpointHalfWayAndEndAtRest) {
    FlightKey keys[] = {key(0, 0, 0x1000, 0x800, 0x1000, -0x2000, 0),
                        key(0x10000, -0x8000, 0x3000, 0xc00, 0x3000, -0x1000, 256)};
    ASSERT_TRUE(flightPrepare(keys, 2));

    EXPECT_TRUE(flightPlay(&view, 0, keys, 2));
    expectOnKey(view, keys[0], 1);
    for (uint32_t ch = 0; ch < kFlightChannels; ++ch) EXPECT_NEAR(flightSlope(ch), 0.0f, 0.05f) << ch;

    EXPECT_TRUE(flightPlay(&view, 128, keys, 2));
    expectOnKey(view, key(0x8000, -0x4000, 0x2000, 0xa00, 0x2000, -0x1800, 128), 1);
    // The fastest point: 1.5 times the mean speed.
    EXPECT_NEAR(flightSlope(0), 1.5f * 0x10000 / 256, 1.0f);

    // Symmetric about the middle, and slow at both ends.
    EXPECT_TRUE(flightPlay(&view, 64, keys, 2));
    const std::vector<int32_t> quarter = channelsOf(view);
    EXPECT_TRUE(flightPlay(&view, 192, keys, 2));
    const std::vector<int32_t> threeQuarters = channelsOf(view);
    for (size_t i = 0; i < quarter.size(); ++i) {
        // At a quarter of the time 5/32 of the way is done, at three quarters 27/32, so the two
        // positions add up to the sum of the two keys. For eyeX that is 10240 + 55296 = 65536. The
        // slack of 2 allows one unit of rounding for each.
        EXPECT_LE(std::abs(quarter[i] + threeQuarters[i] - channelsOf(keys[0])[i] - channelsOf(keys[1])[i]), 2) << i;
    }
    EXPECT_TRUE(flightPlay(&view, 255, keys, 2));
    // One tick before the end about 3 · (1/256)² of 0x10000 is left, which is 3 units, and the
    // slope has fallen to about 6 units a tick.
    EXPECT_LE(std::abs(view.camera.eyeX - 0x10000), 4);
    EXPECT_NEAR(flightSlope(0), 0.0f, 8.0f);

    // The camera is set through the settings: the distance follows the eye.
    EXPECT_EQ(static_cast<uint32_t>(view.camera.distance), distanceBetween(eyeOf(view.camera), targetOf(view.camera)));
}

TEST_F(Flights, TheLastKeysTimeEndsTheFlightExactlyOnIt) {
    FlightKey keys[] = {key(0, 0, 0, 0x800, 0xf000, -0x2000, 0), key(0x777, 0x888, 0x999, 0x555, 0x1000, -0x1234, 300)};
    ASSERT_TRUE(flightPrepare(keys, 2));
    ASSERT_TRUE(flightPlay(&view, 150, keys, 2));
    // The camera is moving here, so the zero slopes below come from the end of the flight and not
    // from a start at rest.
    EXPECT_NE(flightSlope(0), 0.0f);
    for (const uint32_t t : {300u, 301u, 0x10000000u}) {
        SCOPED_TRACE(t);
        // The flag is set anew in each round, so every late call must clear it, even when the
        // camera already stands on the last key.
        view.state |= kViewWholePainted;
        EXPECT_FALSE(flightPlay(&view, t, keys, 2));
        expectOnKey(view, keys[1], 0);
        EXPECT_EQ(view.camera.yaw, 0x1000);  // unwrapped to 0x11000, masked again
        EXPECT_EQ(view.state & kViewWholePainted, 0u);
        for (uint32_t ch = 0; ch < kFlightChannels; ++ch) EXPECT_EQ(flightSlope(ch), 0.0f);
    }
}

TEST_F(Flights, YawsTurnTheShortWayRound) {
    struct Case {
        std::vector<int32_t> yaws;
        std::vector<int32_t> unwrapped;
    };
    // Each yaw is moved by whole turns until it lies within half a turn of the unwrapped yaw
    // before it. From 0x18000 to 0x7000 the step is -0x11000, so a turn is added: 0x17000, a step
    // of -0x1000. In the last row the steps of exactly half a turn stay as they are, but 0xc000 to
    // 0x3fff is -0x8001, one too far, and becomes 0x13fff.
    const Case cases[] = {
        {{0xf000, 0x1000}, {0xf000, 0x11000}},
        {{0x1000, 0xf000}, {0x1000, -0x1000}},
        {{0, 0x8000}, {0, 0x8000}},  // half a turn exactly: forwards
        {{0x8000, 0}, {0x8000, 0}},  // and backwards
        {{0x18000, 0x7000}, {0x18000, 0x17000}},
        {{0xc000, 0x4000, 0xc000, 0x3fff}, {0xc000, 0x4000, 0xc000, 0x13fff}},
    };
    for (const Case& c : cases) {
        std::vector<FlightKey> keys;
        // The times must rise from key to key or flightPrepare refuses the whole set, hence 100
        // ticks between them.
        for (size_t i = 0; i < c.yaws.size(); ++i) keys.push_back(key(0, 0, 0, 0x800, c.yaws[i], 0, 100 * i));
        ASSERT_TRUE(flightPrepare(keys.data(), static_cast<uint32_t>(keys.size())));
        // flightPrepare writes the unwrapped yaws back into the caller's keys.
        for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].yaw, c.unwrapped[i]) << i;
    }

    // 0xf000 to 0x1000 flies through 0.
    FlightKey keys[] = {key(0, 0, 0, 0x800, 0xf000, 0, 0), key(0, 0, 0, 0x800, 0x1000, 0, 256)};
    ASSERT_TRUE(flightPrepare(keys, 2));
    flightPlay(&view, 64, keys, 2);
    EXPECT_NEAR(view.camera.yaw, 0xf500, 2);  // 5/32 of the way
    flightPlay(&view, 128, keys, 2);
    // Halfway lies at 0x10000, which is masked to 0. Rounding may leave it a unit to either side,
    // so 0xffff is as good as 1.
    EXPECT_TRUE(view.camera.yaw <= 1 || view.camera.yaw >= 0xffff) << view.camera.yaw;
    flightPlay(&view, 192, keys, 2);
    // 27/32 of the 0x2000 turn is 0x1b00, and 0xf000 + 0x1b00 = 0x10b00, masked to 0xb00.
    EXPECT_NEAR(view.camera.yaw, 0xb00, 2);
}

TEST_F(Flights, ManyKeysPassThroughEveryKeyWithoutAJerk) {
    // The gaps differ (100, 150, 150 and 112 ticks) and several channels turn back on the way, so
    // a spline that assumed even spacing would not run smoothly through the inner keys.
    FlightKey keys[] = {
        key(0, 0, 0x2000, 0x800, 0, -0x2000, 0),
        key(0x4000, 0x1000, 0x2800, 0x900, 0x2000, -0x1800, 100),
        key(-0x2000, 0x3000, 0x1800, 0x700, 0x6000, -0x2800, 250),
        key(0x6000, -0x1000, 0x3000, 0xa00, 0x5000, -0x1000, 400),
        key(0x6800, 0, 0x3000, 0xa00, 0x4000, -0x1000, 512),
    };
    ASSERT_TRUE(flightPrepare(keys, 5));
    // The last key is left out because flightPlay returns false from its time on; it is checked at
    // the end of the test.
    for (uint32_t k = 0; k + 1 < 5; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(flightPlay(&view, keys[k].time, keys, 5));
        expectOnKey(view, keys[k], 2);
    }
    // Slope and curvature run on smoothly through an inner key: the slopes
    // of the ticks around it lie on a line.
    for (const uint32_t t : {100u, 250u, 400u}) {
        SCOPED_TRACE(t);
        for (uint32_t ch = 0; ch < kFlightChannels; ++ch) {
            float s[3];
            for (uint32_t i = 0; i < 3; ++i) {
                // The spline is fixed by flightPrepare and evaluated at the time passed in, so the
                // loop may go back from t + 1 to t - 1 for the next channel.
                ASSERT_TRUE(flightPlay(&view, t - 1 + i, keys, 5));
                s[i] = flightSlope(ch);
            }
            // The two differences are the acceleration just after and just before the key. A jump
            // in curvature at the key would set them apart.
            EXPECT_NEAR(s[2] - s[1], s[1] - s[0], 0.5f) << ch;
        }
    }
    EXPECT_FALSE(flightPlay(&view, 512, keys, 5));
    expectOnKey(view, keys[4], 0);
}

TEST_F(Flights, ANewFlightMidwayContinuesWithTheVelocityOfTheOld) {
    FlightKey first[] = {key(0, 0, 0x1000, 0x800, 0, -0x2000, 0),
                         key(0x10000, 0x8000, 0x1000, 0x800, 0x2000, -0x2000, 256)};
    ASSERT_TRUE(flightPrepare(first, 2));
    // This call leaves the slopes that the next flightPrepare takes over, so nothing may play or
    // stop between the two.
    ASSERT_TRUE(flightPlay(&view, 128, first, 2));
    std::vector<float> slopes;
    for (uint32_t ch = 0; ch < kFlightChannels; ++ch) slopes.push_back(flightSlope(ch));
    EXPECT_GT(slopes[0], 300.0f);

    // The new flight starts where the camera is, bound elsewhere.
    const ViewCamera& c = view.camera;
    // c refers to the live camera, so the first key is a copy of where it stands now. A first key
    // elsewhere would make the picture jump.
    FlightKey second[] = {key(c.eyeX, c.eyeY, c.eyeZ, c.focalFactor, c.yaw, c.pitch, 0),
                          key(-0x8000, 0x8000, 0x1000, 0x800, 0xc000, -0x2000, 256)};
    ASSERT_TRUE(flightPrepare(second, 2));
    ASSERT_TRUE(flightPlay(&view, 0, second, 2));
    for (uint32_t ch = 0; ch < kFlightChannels; ++ch) {
        EXPECT_NEAR(flightSlope(ch), slopes[ch], 0.01f * std::abs(slopes[ch]) + 0.5f) << ch;
    }
    // The next tick goes on the old way.
    const int32_t x0 = c.eyeX;
    // x0 had to be saved before this call, because c.eyeX changes with it. One tick at the old 384
    // units a tick is expected.
    ASSERT_TRUE(flightPlay(&view, 1, second, 2));
    EXPECT_NEAR(c.eyeX - x0, slopes[0], 10.0f);

    // After a stop the same flight starts at rest.
    flightStop();
    second[0] = key(x0, c.eyeY, c.eyeZ, c.focalFactor, c.yaw, c.pitch, 0);
    // The slopes enter the spline when it is prepared, so the stop takes effect only through a new
    // flightPrepare.
    ASSERT_TRUE(flightPrepare(second, 2));
    ASSERT_TRUE(flightPlay(&view, 1, second, 2));
    // From rest the first tick covers about 3 · (1/256)² of the 0x10000 units, which is 3, against
    // 384 with the old velocity.
    EXPECT_LE(std::abs(c.eyeX - x0), 4);
}

TEST_F(Flights, KeysOutsideTheRulesPrepareNothingAndJumpToTheEnd) {
    struct Case {
        const char* name;
        std::vector<FlightKey> keys;
    };
    std::vector<FlightKey> ten;
    // The times rise properly, so the number of keys is the only thing wrong with this set.
    for (uint32_t i = 0; i < 10; ++i) ten.push_back(key(i, i, i, 0x800, 0, 0, 10 * i));
    const Case cases[] = {
        {"one key", {key(5, 6, 7, 0x800, 0, 0, 0)}},
        {"one key still ahead", {key(5, 6, 7, 0x800, 0, 0, 10)}},
        {"ten keys", ten},
        {"a time standing still", {key(0, 0, 0, 0x800, 0, 0, 0), key(9, 9, 9, 0x900, 0, 0, 0)}},
        {"a time going back",
         {key(0, 0, 0, 0x800, 0, 0, 0), key(1, 1, 1, 0x800, 0, 0, 50), key(9, 9, 9, 0x900, 0, 0, 40)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<FlightKey> keys = k.keys;
        const uint32_t count = static_cast<uint32_t>(keys.size());
        EXPECT_FALSE(flightPrepare(keys.data(), count));
        // With nothing prepared, flightPlay goes straight to the last key and reports the end,
        // even at time 0 and for a single key whose time is still ahead.
        EXPECT_FALSE(flightPlay(&view, 0, keys.data(), count));
        expectOnKey(view, keys.back(), 0);
    }
    // With no keys there is no last one to jump to; the call must report the end without reading
    // through the null pointer.
    EXPECT_FALSE(flightPlay(&view, 0, nullptr, 0));

    // A time before the first key follows the first segment.
    FlightKey late[] = {key(0, 0, 0, 0x800, 0, 0, 100), key(0x1000, 0, 0, 0x800, 0, 0, 356)};
    ASSERT_TRUE(flightPrepare(late, 2));
    EXPECT_TRUE(flightPlay(&view, 50, late, 2));
    // At time 50 the first cubic is extended backwards to u = -50/256, where 3u² - 2u³ is about
    // 0.13, some 530 of the 0x1000 units. The limit of 0x400 leaves room for that but not for a
    // runaway.
    EXPECT_LE(std::abs(view.camera.eyeX), 0x400);
}

TEST_F(Flights, WithoutItsMatricesNoFlightIsPrepared) {
    flightShutdown();
    FlightKey keys[] = {key(0, 0, 0, 0x800, 0, 0, 0), key(0x100, 0, 0, 0x800, 0, 0, 100)};
    EXPECT_FALSE(flightPrepare(keys, 2));
    EXPECT_FALSE(flightPlay(&view, 10, keys, 2));
    expectOnKey(view, keys[1], 0);
    {
        // The block ends the override, so the flightInit after it gets the real allocator again.
        SlotOverride<decltype(memoryServices.memAlloc)> full{memoryServices.memAlloc,
                                                             [](uint32_t) -> Result<void*> { return failWith(0x12); }};
        const Result<> r = flightInit();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), 0x12u);
    }
    // The tests that follow and the suite's teardown count on the shared storage, so it has to be
    // back before this test ends.
    ASSERT_TRUE(flightInit().has_value());
    EXPECT_TRUE(flightPrepare(keys, 2));
}

// ---- The flight clock -----------------------------------------------------------

TEST_F(Flights, TheClockCountsOnlyWhileAFlightHasATarget) {
    FlightClock clock;
    flightClockTick(clock);
    EXPECT_EQ(clock.time.load(), 0u);

    FlightKey keys[] = {key(0, 0, 0x1000, 0x800, 0, -0x2000, 0), key(0x4000, 0, 0x1000, 0x800, 0, -0x2000, 192)};
    // A leftover count, to show that the start sets the clock back to 0.
    clock.time = 77;
    EXPECT_TRUE(flightClockStart(clock, 12, keys, 2));
    EXPECT_EQ(clock.time.load(), 0u);
    EXPECT_EQ(clock.target.load(), 12);
    for (int i = 0; i < 3; ++i) flightClockTick(clock);
    EXPECT_EQ(clock.time.load(), 3u);

    // The step returns 0 both while a flight goes on and when there is none; the target comes back
    // once, from the step that ends the flight.
    EXPECT_EQ(flightClockStep(clock, &view), 0);  // going on
    ViewRecord expected = cameraView(kViewFreeCamera);
    // No flightPrepare is needed here: flightClockStart has prepared these keys, and both views
    // play the same spline.
    flightPlay(&expected, 3, keys, 2);
    EXPECT_EQ(view.camera, expected.camera);
    EXPECT_EQ(clock.lock, 0u);

    // Skipped: the next step ends it on the last key and gives the target.
    flightClockSkip(clock);
    // The skip only moves the time past the last key. The ending itself is left to the next step,
    // which takes the ordinary path of a flight that has run out.
    EXPECT_EQ(clock.time.load(), kFlightSkipTime);
    EXPECT_EQ(flightClockStep(clock, &view), 12);
    expectOnKey(view, keys[1], 0);
    // The step has cleared the target, which is why the tick below no longer changes the time.
    EXPECT_EQ(clock.target.load(), 0);
    flightClockTick(clock);
    EXPECT_EQ(clock.time.load(), kFlightSkipTime);
    EXPECT_EQ(flightClockStep(clock, &view), 0);
    flightClockSkip(clock);  // no flight: nothing to skip
    EXPECT_EQ(clock.time.load(), kFlightSkipTime);

    // A look-at turn (target -1) runs the same way; a cancel ends it at rest
    // where it stands.
    EXPECT_TRUE(flightClockStart(clock, -1, keys, 2));
    for (int i = 0; i < 90; ++i) flightClockTick(clock);
    EXPECT_EQ(flightClockStep(clock, &view), 0);
    EXPECT_NE(flightSlope(0), 0.0f);
    // A copy, not a reference, so that it can show the camera unmoved after the cancel.
    const ViewCamera halfWay = view.camera;
    flightClockCancel(clock);
    EXPECT_EQ(clock.target.load(), 0);
    EXPECT_EQ(flightSlope(0), 0.0f);
    // A cancelled flight does not hand out its target: the step gives 0, not -1.
    EXPECT_EQ(flightClockStep(clock, &view), 0);
    EXPECT_EQ(view.camera, halfWay);
}

// The timer calls a plain function without arguments, so the clock and the record of the lock have
// to be globals.
FlightClock timedClock;
std::vector<LockWord> lockSeenByTick;
void flightClockRoutine() {
    // The lock word is only read, never taken; the record later proves that each tick ran while
    // the lock was held.
    lockSeenByTick.push_back(timedClock.lock);
    flightClockTick(timedClock);
}

TEST_F(Flights, TheTimerThreadCountsWhileTheMainThreadHoldsTheFlightLock) {
    host::resetLibraryHooks();
    host::clearFaults();
    ASSERT_TRUE(libInit());
    // With the manual clock time passes only through timerAdvance, which makes the tick counts
    // below exact.
    ASSERT_TRUE(host::timerUseManualClock(true));
    timerInstall();
    lockSeenByTick.clear();
    timerServices.timerStart(flightClockRoutine, kFlightClockRate);  // every 3 ms

    FlightKey keys[] = {key(0, 0, 0x1000, 0x800, 0, -0x2000, 0),
                        key(0x4000, 0x2000, 0x1000, 0x900, 0x800, -0x2000, 64)};
    // A menu command starts the flight inside a frame phase, which holds the
    // lock; the clock counts on regardless and never takes the lock.
    lockServices.lockAcquire(&timedClock.lock);
    // The start must succeed although this thread already holds the flight's lock.
    ASSERT_TRUE(flightClockStart(timedClock, 3, keys, 2));
    host::timerAdvance(30);
    // 30 ms at one tick every 3 ms.
    EXPECT_EQ(timedClock.time.load(), 10u);
    ASSERT_EQ(lockSeenByTick.size(), 10u);
    for (const LockWord seen : lockSeenByTick) EXPECT_NE(seen, 0u);
    lockServices.lockRelease(&timedClock.lock);

    // The frame's step plays at the counted time under the lock.
    EXPECT_EQ(flightClockStep(timedClock, &view), 0);
    ViewRecord expected = cameraView(kViewFreeCamera);
    flightPlay(&expected, 10, keys, 2);
    EXPECT_EQ(view.camera, expected.camera);

    host::timerAdvance(300);
    // 100 more ticks on top of the 10. The last key lies at 64, so the next step ends the flight
    // and returns its target, 3.
    EXPECT_EQ(timedClock.time.load(), 110u);
    EXPECT_EQ(flightClockStep(timedClock, &view), 3);
    expectOnKey(view, keys[1], 0);
    host::timerAdvance(30);
    EXPECT_EQ(timedClock.time.load(), 110u);  // no target, no count

    // The routine is stopped before the real clock comes back, so it cannot go on counting during
    // later tests.
    timerStopAll();
    EXPECT_TRUE(host::timerUseManualClock(false));
    libFreeAll();
    LoadedLibrary = {};
}

}  // namespace
