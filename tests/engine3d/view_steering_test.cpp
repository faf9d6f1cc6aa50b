// Steering the view's camera: each move and its limits, the right-drag table
// of the three schemes with the modifiers and the left button, the wheel,
// keys, the 20 Hz tick with the distance easing, and the edge scrolling.
#include "engine3d/view_steering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine3d/camera_view_fixture.h"
#include "engine3d/view_camera.h"
#include "platform/file_services.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/settings.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"

namespace {

// The target that cameraView() starts with. Tests compare against it to show that a move left the
// target alone or shifted it by a known amount.
constexpr Vec3 kTarget{0x40000, -0x30000, 0x800};

Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Runs the steering on a plain view record. The modifiers, the mouse flags and the edge overshoots
// are globals that the steering reads, so a test sets them in place of real input.
class Steering : public testing::Test {
protected:
    // These globals outlive the fixture object. A modifier or an overshoot left by an earlier test
    // would choose another drag move or start an edge scroll.
    void SetUp() override {
        KeyModifiers = 0;
        mouseState.lastFlags = 0;
        mouseState.overshootLeft = mouseState.overshootRight = 0;
        mouseState.overshootTop = mouseState.overshootBottom = 0;
        pointerMoves.clear();
        steerCalls = 0;
    }
    void TearDown() override {
        KeyModifiers = 0;
        mouseState.lastFlags = 0;
    }

    // Static, because the mouse slot and the view's steerCallback take plain function pointers.
    // For the same reason the records they write to are static as well.
    static void recordPointer(int32_t x, int32_t y) { pointerMoves.push_back({x, y}); }
    static void countSteer(ViewRecord*) { ++steerCalls; }

    inline static std::vector<Vec2> pointerMoves;
    inline static int steerCalls = 0;
    // Catches the drag's request to put the pointer back, so that the tests can count the requests
    // and compare the position.
    SlotOverride<decltype(mouseServices.mouseSetPosition)> pointer_{mouseServices.mouseSetPosition, recordPointer};
    ViewRecord view = cameraView();
};

// ---- Camera moves ------------------------------------------------------------

TEST_F(Steering, ScrollSlidesEyeAndTargetOverTheGroundByTheDistance) {
    // The shift depends on the yaw and the distance but not on the pitch: the view looks down at
    // -0x2000 throughout and z still stays put.
    struct Case {
        Angle16 yaw;
        int32_t distance, a, b;
        Vec3 moved;  // of eye and target
    };
    // In the third row k is 0x10, so a = 3 gives x - 0x30 and b = -2 gives y + 0x20. With a yaw of
    // 0x4000 the heading is +y and its left is -x, so taking b away moves towards +x. The distance
    // 0x7ff is the largest with k = 0, since 0x20 * 0x7ff is 0xffe0.
    const Case cases[] = {
        // k = (0x20 * distance) >> 16; a along the heading, b to its left, both taken away.
        {0, 0x10000, 1, 0, {-0x20, 0, 0}},     {0, 0x10000, 0, 1, {0, -0x20, 0}},
        {0, 0x8000, 3, -2, {-0x30, 0x20, 0}},  {0x4000, 0x10000, 1, 0, {0, -0x20, 0}},
        {0x4000, 0x10000, 0, 1, {0x20, 0, 0}}, {0, 0x7ff, 5, 5, {0, 0, 0}},  // k = 0
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.yaw << " " << k.distance << " " << k.a << " " << k.b);
        view = cameraView();
        view.camera.yaw = k.yaw;
        view.camera.distance = k.distance;
        const Vec3 eye = eyeOf(view.camera);
        view.state |= kViewWholePainted;
        camScroll(&view, k.a, k.b);
        EXPECT_EQ(minus(eyeOf(view.camera), eye), k.moved);
        EXPECT_EQ(minus(targetOf(view.camera), kTarget), k.moved);
        // Holds for the row with k = 0 too: the flag is cleared even when nothing has moved.
        EXPECT_EQ(view.state & kViewWholePainted, 0u);
    }
}

// Forward moves along the pitch less a quarter turn, at right angles to the view. At the pitch
// -0x1000, 22.5 degrees down, this is 112.5 degrees down, which gives x = -0x20 * cos 67.5 and z =
// -0x20 * sin 67.5. The move along the view goes against the line of sight for a positive amount,
// so a view that looks down backs away and rises.
TEST_F(Steering, MovesShiftEyeAndTargetAlike) {
    const double c67 = 0x20 * std::cos(M_PI * 3 / 8), s67 = 0x20 * std::sin(M_PI * 3 / 8);
    const double c45 = 0x20 * std::sqrt(0.5);
    struct Case {
        const char* name;
        void (*move)(ViewRecord*, int32_t);
        int32_t pitch;
        double x, y, z;  // the shift for an amount of 1 at yaw 0
    };
    const Case cases[] = {
        {"sideways: to the right", camMoveSideways, -0x2000, 0, -0x20, 0},
        {"forward, level view: down", camMoveForward, 0, 0, 0, -0x20},
        {"forward, looking down: back", camMoveForward, -0x4000, -0x20, 0, 0},
        // Past straight down the direction is written from the other side.
        {"forward, slightly down", camMoveForward, -0x1000, -c67, 0, -s67},
        {"forward, slightly up", camMoveForward, 0x1000, c67, 0, -s67},
        {"along the view, level: back", camMoveAlongView, 0, -0x20, 0, 0},
        {"along the view, down: back and up", camMoveAlongView, -0x2000, -c45, 0, c45},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The second amount checks both sign and scale: -3 sideways has to give y + 0x60.
        for (const int32_t amount : {1, -3}) {
            view = cameraView(kViewSchemeFree);
            view.camera.yaw = 0;
            view.camera.pitch = k.pitch;
            const Vec3 eye = eyeOf(view.camera);
            view.state |= kViewWholePainted;
            k.move(&view, amount);
            const Vec3 moved = minus(eyeOf(view.camera), eye);
            // The expected shift is rounded from exact sines, so the larger amount is allowed one
            // unit more.
            expectNear(
                moved,
                Vec3{static_cast<int32_t>(std::lround(k.x * amount)), static_cast<int32_t>(std::lround(k.y * amount)),
                     static_cast<int32_t>(std::lround(k.z * amount))},
                amount == 1 ? 1 : 2);
            // Exact, without a tolerance: eye and target have to get the same integer shift, or
            // the distance between them would drift with repeated moves.
            EXPECT_EQ(minus(targetOf(view.camera), kTarget), moved);
            EXPECT_EQ(view.camera.pitch, k.pitch);
            EXPECT_EQ(view.state & kViewWholePainted, 0u);
        }
    }
}

TEST_F(Steering, TurnSwingsTheEyeAboutTheTargetAndTurnEyeTurnsInPlace) {
    // Close to the wrap: 2 steps of 0x10 lead to 0x10010, of which the mask leaves 0x10. The way
    // back goes below zero and wraps to 0xfff0.
    view.camera.yaw = 0xfff0;
    camTurn(&view, 2);
    EXPECT_EQ(view.camera.yaw, 0x10);  // masked
    EXPECT_EQ(targetOf(view.camera), kTarget);
    // camTurn works the eye out anew from the angles about the fixed target, so it has to match
    // the helper exactly.
    EXPECT_EQ(eyeOf(view.camera), eyeBehind(view.camera, 0x10000));

    const Vec3 eye = eyeOf(view.camera);
    camTurnEye(&view, 2);
    EXPECT_EQ(view.camera.yaw, 0xfff0);  // the other way, masked
    EXPECT_EQ(eyeOf(view.camera), eye);
    // After a turn in place the stored target is no longer straight ahead. The move leaves it as
    // it was and does not look for a new one.
    EXPECT_EQ(targetOf(view.camera), kTarget);
}

// One unit of the amount is worth 0x40 of distance and, with the opposite sign, 0x10 of focal
// factor. An amount of 0x70 with the limits off takes the distance from 0x10000 to 0x11c00, and
// the focal factor from 0x800 to 0x100, which is then raised to 0x400.
TEST_F(Steering, ZoomAndFocalKeepTheirLimits) {
    constexpr uint32_t kMap = kViewSchemeMap;
    constexpr uint32_t kOff = kViewFreeCamera;
    struct Case {
        uint32_t flags;
        int32_t amount;
        int32_t distance;  // from the wanted distance 0x10000 after camZoom
        int32_t focal;     // from the focal factor 0x800 after camFocal
    };
    // With limits of 0x8000 and more, a focal factor starting at 0x800 jumps to the lower one
    // whichever way it is moved. The row with -0x1000 gets past that: 0x800 + 0x10000 is 0x10800,
    // inside the map scheme's fixed range, while the distance stops at 0x8000.
    const Case cases[] = {
        // The record's limits (0x8000..0x13000) unless they are off; the
        // focal factor is held within the distance limits too.
        {kMap, -64, 0xf000, 0x8000},
        {kMap, -0x200, 0x8000, 0x8000},
        {kMap, 0x100, 0x13000, 0x8000},
        {kViewSchemeOrbit, -0x300, 0x8000, 0x8000},
        // Limits off in the map scheme: its fixed ones.
        {kMap | kOff, -0x200, 0x8000, 0x8000},
        {kMap | kOff, 0x1000, 0x20000, 0x8000},
        {kMap | kOff, -0x1000, 0x8000, 0x10800},
        // Limits off otherwise: only the least of 0x400.
        {kOff, 0x1000, 0x50000, 0x400},
        {kOff, -0x3f0, 0x400, 0x4700},
        {kOff, -0x1000, 0x400, 0x10800},
        {kOff, 0x70, 0x11c00, 0x400},
        {kOff, -0x4f0, 0x400, 0x5700},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.flags << " " << k.amount);
        view = cameraView(k.flags);
        view.camera.focalFactor = 0x800;
        view.state |= kViewWholePainted;
        camZoom(&view, k.amount);
        const ViewCamera& c = view.camera;
        EXPECT_EQ(c.distance, k.distance);
        // The wanted distance follows the zoom. If it stayed behind, the tick would ease the
        // camera back out of the zoom.
        EXPECT_EQ(c.wantedDistance, k.distance);
        EXPECT_EQ(eyeOf(c), eyeBehind(c, k.distance));
        EXPECT_EQ(targetOf(c), kTarget);
        camFocal(&view, k.amount);
        EXPECT_EQ(c.focalFactor, k.focal);
        // The focal move must not touch the distance that the zoom has just set.
        EXPECT_EQ(c.distance, k.distance);
    }
}

// One unit of the amount is worth 0x10 of pitch, so 0x10 leads from -0x2000 to -0x1f00. An amount
// of 0x100 would reach -0x1000: the record's limit stops it at -0x1800, while the fixed limits of
// the map scheme, up to -0xa00, let it through.
TEST_F(Steering, PitchKeepsItsLimitsAndNeverLeavesAQuarterTurn) {
    struct Case {
        uint32_t flags;
        int32_t pitchMin, pitchMax;
        int32_t amount;
        int32_t pitch;  // from -0x2000 after camPitchUp
    };
    const Case cases[] = {
        {kViewSchemeMap, kViewGamePitchMin, kViewGamePitchMax, 0x10, -0x1f00},
        {kViewSchemeMap, kViewGamePitchMin, kViewGamePitchMax, 0x100, -0x1800},
        {kViewSchemeMap, kViewGamePitchMin, kViewGamePitchMax, -0x300, -0x3c00},
        // Limits off in the map scheme: its fixed ones.
        {kViewSchemeMap | kViewFreeCamera, kViewGamePitchMin, kViewGamePitchMax, 0x100, -0x1000},
        {kViewSchemeMap | kViewFreeCamera, kViewGamePitchMin, kViewGamePitchMax, 0x200, -0xa00},
        {kViewSchemeMap | kViewFreeCamera, kViewGamePitchMin, kViewGamePitchMax, -0x300, -0x3c00},
        // Limits off otherwise: only the quarter turn.
        {kViewSchemeFree | kViewFreeCamera, kViewGamePitchMin, kViewGamePitchMax, 0x400, 0x2000},
        {kViewSchemeFree | kViewFreeCamera, kViewGamePitchMin, kViewGamePitchMax, 0x1000, 0x4000},
        {kViewSchemeFree | kViewFreeCamera, kViewGamePitchMin, kViewGamePitchMax, -0x1000, -0x4000},
        // Record limits wider than a quarter turn.
        {kViewSchemeOrbit, -0x8000, 0x8000, 0x1000, 0x4000},
        {kViewSchemeOrbit, -0x8000, 0x8000, -0x1000, -0x4000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.flags << " " << k.amount);
        view = cameraView(k.flags);
        // Set after cameraView(), which fills in the whole record. The last two rows open the
        // range to a half turn each way, so that the quarter turn is what stops the pitch.
        view.camera.pitchMin = k.pitchMin;
        view.camera.pitchMax = k.pitchMax;
        camPitchUp(&view, k.amount);
        EXPECT_EQ(view.camera.pitch, k.pitch);
        EXPECT_EQ(eyeOf(view.camera), eyeBehind(view.camera, 0x10000));  // swung about the target

        // Down by the same amount from the same start: the mirrored limits,
        // and the view tilts about the eye.
        view = cameraView(k.flags);
        view.camera.pitchMin = k.pitchMin;
        view.camera.pitchMax = k.pitchMax;
        const Vec3 eye = eyeOf(view.camera);
        // Down by the negated amount has to end at the same pitch as up by the amount. The two
        // moves differ in what stays fixed: camPitchUp moves the eye about the target,
        // camPitchDown leaves both where they are.
        camPitchDown(&view, -k.amount);
        EXPECT_EQ(view.camera.pitch, k.pitch);
        EXPECT_EQ(eyeOf(view.camera), eye);
        EXPECT_EQ(targetOf(view.camera), kTarget);
    }
}

// ---- The right-button drag ------------------------------------------------------

using Moves = void (*)(ViewRecord* view, int32_t dx, int32_t dy);

TEST_F(Steering, DragPicksTheMoveBySchemeModifiersAndLeftButton) {
    constexpr uint32_t kMap = kViewSchemeMap;
    constexpr uint32_t kSwap = kViewMapButtonsSwapped;
    constexpr uint32_t kZooms = kViewMapDragZooms;
    constexpr uint32_t kPitches = kViewMapDragPitches;
    // One drag and the result it must have. The moves are the camera functions themselves, run on
    // a copy of the view, so the table checks which moves are picked and in which order; their
    // arithmetic has its own tests above.
    struct Case {
        const char* name;
        uint32_t flags, modifiers;
        bool left;
        // The kViewSteerKinds bits expected afterwards: 1 for a move, 2 for a turn, 4 for a zoom
        // or focal change, 8 for a pitch. Several moves add up, so turning, zooming and pitching
        // give 0xe.
        uint32_t kind;
        Moves moves;
    };
    // Orbit is tested before free and free before map. Inside the map scheme Ctrl wins over Alt
    // and Alt over Shift, and any of them wins over the left button. Without a modifier, the zoom
    // and pitch flags widen the turning drag. With the buttons swapped, the left button gets what
    // the other drag lacks: it pitches if that one zooms, and zooms if that one pitches. The
    // scroll takes dy as its amount along the heading and dx as the one across.
    const Case cases[] = {
        {"orbit", kViewSchemeOrbit, 0, false, 0xa,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camTurn(v, dx), camPitchUp(v, dy); }},
        {"orbit, Ctrl makes no difference", kViewSchemeOrbit, kModCtrl, false, 0xa,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camTurn(v, dx), camPitchUp(v, dy); }},
        {"orbit, left", kViewSchemeOrbit, 0, true, 4, [](ViewRecord* v, int32_t, int32_t dy) { camZoom(v, dy); }},
        {"free", kViewSchemeFree, 0, false, 1,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camMoveSideways(v, dx), camMoveAlongView(v, dy); }},
        {"free, Ctrl", kViewSchemeFree, kModLeftCtrl, false, 0xa,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camTurnEye(v, dx), camPitchDown(v, dy); }},
        {"free, left", kViewSchemeFree, kModShift, true, 1,
         [](ViewRecord* v, int32_t, int32_t dy) { camMoveForward(v, dy); }},
        {"free, left, Ctrl", kViewSchemeFree, kModRightCtrl, true, 4,
         [](ViewRecord* v, int32_t, int32_t dy) { camFocal(v, dy); }},
        {"map, Ctrl", kMap, kModRightCtrl, true, 8, [](ViewRecord* v, int32_t, int32_t dy) { camPitchUp(v, dy); }},
        {"map, Ctrl before Alt", kMap, kModLeftCtrl | kModLeftAlt, false, 8,
         [](ViewRecord* v, int32_t, int32_t dy) { camPitchUp(v, dy); }},
        {"map, Alt", kMap, kModRightAlt, false, 4, [](ViewRecord* v, int32_t, int32_t dy) { camZoom(v, dy); }},
        {"map, Alt before Shift", kMap, kModLeftAlt | kModLeftShift, true, 4,
         [](ViewRecord* v, int32_t, int32_t dy) { camZoom(v, dy); }},
        {"map, Shift", kMap | kSwap, kModRightShift, false, 2,
         [](ViewRecord* v, int32_t dx, int32_t) { camTurn(v, dx); }},
        {"map, scroll", kMap | kZooms, kModCapsLock, false, 1,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camScroll(v, dy, dx), camRetarget(v); }},
        {"map, left turns", kMap, 0, true, 2, [](ViewRecord* v, int32_t dx, int32_t) { camTurn(v, dx); }},
        {"map, left turns and zooms", kMap | kZooms, 0, true, 6,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camTurn(v, dx), camZoom(v, dy); }},
        {"map, left turns and pitches", kMap | kPitches, 0, true, 0xa,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camTurn(v, dx), camPitchUp(v, dy); }},
        {"map, left turns, zooms and pitches", kMap | kZooms | kPitches, 0, true, 0xe,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camTurn(v, dx), camZoom(v, dy), camPitchUp(v, dy); }},
        {"map swapped: no button turns", kMap | kSwap, 0, false, 2,
         [](ViewRecord* v, int32_t dx, int32_t) { camTurn(v, dx); }},
        {"map swapped: no button turns and zooms", kMap | kSwap | kZooms, 0, false, 6,
         [](ViewRecord* v, int32_t dx, int32_t dy) { camTurn(v, dx), camZoom(v, dy); }},
        {"map swapped: left alone does nothing", kMap | kSwap, 0, true, 0, [](ViewRecord*, int32_t, int32_t) {}},
        {"map swapped: left pitches", kMap | kSwap | kZooms, 0, true, 8,
         [](ViewRecord* v, int32_t, int32_t dy) { camPitchUp(v, dy); }},
        {"map swapped: left zooms", kMap | kSwap | kPitches, 0, true, 4,
         [](ViewRecord* v, int32_t, int32_t dy) { camZoom(v, dy); }},
        {"orbit before free", kViewSchemeOrbit | kViewSchemeFree, 0, true, 4,
         [](ViewRecord* v, int32_t, int32_t dy) { camZoom(v, dy); }},
        {"free before map", kViewSchemeFree | kMap, 0, true, 1,
         [](ViewRecord* v, int32_t, int32_t dy) { camMoveForward(v, dy); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A slightly open pitch range, so that a pitch move shows.
        view = cameraView(k.flags | kViewRightHeld | kViewSteerKinds);
        view.camera.pitchMin = -0x3f00;
        view.camera.pitchMax = 0x3f00;
        view.anchorX = 100;
        view.anchorY = 200;
        view.steerCallback = countSteer;
        // Copied after the pitch range and the anchor are set, so both views start from the same
        // camera. From here on one goes through the drag handler and the other through the listed
        // moves.
        ViewRecord expected = view;
        // The drag is measured from the anchor: 107 - 100 is 7 and 195 - 200 is -5.
        k.moves(&expected, 7, -5);
        KeyModifiers = k.modifiers;
        mouseState.lastFlags = k.left ? kMouseHeldLeft | kMouseHeldRight : kMouseHeldRight;
        // SetUp runs once for the whole test, so the records have to be emptied for each row.
        pointerMoves.clear();
        steerCalls = 0;

        viewOnDragRight(&view, 107, 195, 0);
        EXPECT_EQ(view.camera, expected.camera);
        // All the kind bits were set before the drag, so this also shows that a drag replaces the
        // kinds of the previous one instead of adding to them.
        EXPECT_EQ(view.state & kViewSteerKinds, k.kind);
        // Outside the kind bits the state must stay as it was, with the right button still held
        // and the painted flag clear.
        EXPECT_EQ(view.state & ~kViewSteerKinds, (k.flags | kViewRightHeld) & ~kViewWholePainted);
        // The pointer goes back to the anchor, the camera is saved.
        ASSERT_EQ(pointerMoves.size(), 1u);
        EXPECT_EQ(pointerMoves[0], (Vec2{100, 200}));
        // The camera is saved and the callback called for each row, also for the one in which the
        // left button alone moves nothing.
        EXPECT_EQ(view.savedCamera, savedFrom(view.camera));
        EXPECT_EQ(steerCalls, 1);
    }
}

// The first two sets of flags have a scheme but steering is off; the third has no scheme. In all
// of them the drag has to return before its first effect: the old turn bit stays, the pointer is
// not put back, and nothing is saved or reported.
TEST_F(Steering, DragDoesNothingWithSteeringOffOrWithoutAScheme) {
    for (const uint32_t flags :
         {kViewSchemeMap | kViewSteeringOff, kViewSchemeOrbit | kViewSteeringOff, kViewTerrain | kViewShadows}) {
        SCOPED_TRACE(flags);
        view = cameraView(flags | kViewRightHeld | kViewSteerTurn);
        view.steerCallback = countSteer;
        const ViewRecord before = view;
        viewOnDragRight(&view, 150, 150, 0);
        EXPECT_EQ(view.camera, before.camera);
        EXPECT_EQ(view.state, before.state);
        EXPECT_EQ(view.savedCamera, before.savedCamera);
        EXPECT_TRUE(pointerMoves.empty());
        EXPECT_EQ(steerCalls, 0);
    }
}

TEST_F(Steering, MapDragWithTheRightButtonAloneScrollsAndWithTheLeftTurns) {
    // Anchor and drag share the same y, so dy is 0 and only the sideways part of the drag acts.
    view.anchorX = 300;
    view.anchorY = 200;
    view.camera.yaw = 0;
    const Vec3 eye = eyeOf(view.camera);
    mouseState.lastFlags = kMouseHeldRight;
    viewOnDragRight(&view, 310, 200, 0);
    // Right by 10: b = 10 times k = 0x20 (distance 0x10000) along -y, then
    // the target on the ground (height 0 here, no map).
    EXPECT_EQ(view.state & kViewSteerKinds, kViewSteerMove);
    EXPECT_EQ(eyeOf(view.camera), (Vec3{eye.x, eye.y - 10 * 0x20, eye.z}));
    EXPECT_EQ(view.camera.yaw, 0);
    EXPECT_EQ(view.camera.targetZ, 0);

    mouseState.lastFlags = kMouseHeldRight | kMouseHeldLeft;
    // The same pointer position gives dx = 10 again, because the distance is taken from the
    // anchor, which has not moved, and not from the last drag position.
    viewOnDragRight(&view, 310, 200, 0);
    EXPECT_EQ(view.state & kViewSteerKinds, kViewSteerTurn);
    // Each pixel turns by 0x10, so the yaw goes from 0 to 0xa0.
    EXPECT_EQ(view.camera.yaw, 10 * 0x10);
}

// ---- Wheel, keys and tick -----------------------------------------------------------

TEST_F(Steering, WheelZoomsByAStepOf0x1000OrPitchesWithCtrl) {
    // An old turn bit, to show that the wheel sets its own kind in place of the last one.
    view.state |= kViewSteerTurn;
    viewOnWheel(&view, 0, 0, 1);
    EXPECT_EQ(view.camera.distance, 0xf000);  // 64 * 0x40 nearer
    EXPECT_EQ(view.camera.wantedDistance, 0xf000);
    EXPECT_LE(std::abs(static_cast<int32_t>(distanceBetween(eyeOf(view.camera), kTarget)) - 0xf000), 2);
    EXPECT_EQ(view.state & kViewSteerKinds, kViewSteerZoom);
    EXPECT_EQ(view.savedCamera, savedFrom(view.camera));
    // Ten steps would lead from 0xf000 to 0x5000, below the limit of 0x8000.
    viewOnWheel(&view, 0, 0, 10);
    EXPECT_EQ(view.camera.distance, kViewGameDistanceMin);  // stops at the lower limit
    viewOnWheel(&view, 0, 0, -2);
    EXPECT_EQ(view.camera.distance, kViewGameDistanceMin + 0x2000);

    KeyModifiers = kModLeftCtrl;
    viewOnWheel(&view, 0, 0, -1);
    EXPECT_EQ(view.camera.pitch, -0x2000 + 0x400);
    EXPECT_EQ(view.state & kViewSteerKinds, kViewSteerPitch);
    EXPECT_EQ(view.savedCamera, savedFrom(view.camera));
    // The wheel has no anchor to go back to, so it leaves the pointer where it is.
    EXPECT_TRUE(pointerMoves.empty());

    // The same two conditions that stop a drag stop the wheel: steering switched off, or no
    // scheme.
    for (const uint32_t flags : {kViewSchemeMap | kViewSteeringOff, kViewTerrain}) {
        view = cameraView(flags);
        const ViewRecord before = view;
        viewOnWheel(&view, 0, 0, 1);
        EXPECT_EQ(view.camera, before.camera);
        EXPECT_EQ(view.state, before.state);
        EXPECT_EQ(view.savedCamera, before.savedCamera);
    }
}

// One call of the key callback, kept to check that view, key and modifiers arrive unchanged.
struct KeySeen {
    ViewRecord* view;
    uint32_t key, modifiers;
};
std::vector<KeySeen> keysSeen;
// Takes a single key and refuses the others, so that both results of the callback can be told
// apart.
bool takesSpace(ViewRecord* view, uint32_t key, uint32_t modifiers) {
    keysSeen.push_back({view, key, modifiers});
    return key == 0x20;
}

// The callback's true ends the search. Its false passes the key on to the base, which takes
// nothing, so the result is false as well.
TEST_F(Steering, KeysGoToTheOwnersCallbackThenToTheBase) {
    EXPECT_FALSE(viewOnKeyPress(&view, 0x20, 0));  // no callback: the base takes nothing
    view.viewCallbacks.key = takesSpace;
    keysSeen.clear();
    EXPECT_TRUE(viewOnKeyPress(&view, 0x20, kModShift));
    EXPECT_FALSE(viewOnKeyPress(&view, 0x10026, 0));
    // The refused key is recorded too: the callback is asked first for each key.
    ASSERT_EQ(keysSeen.size(), 2u);
    EXPECT_EQ(keysSeen[0].view, &view);
    EXPECT_EQ(keysSeen[0].key, 0x20u);
    EXPECT_EQ(keysSeen[0].modifiers, kModShift);
    EXPECT_EQ(keysSeen[1].key, 0x10026u);
    // Through the class.
    EXPECT_TRUE(viewClass.keyPress(&view, 0x20, 0));
}

// The count rises only on ticks with the right button held, so the first tick leaves it at 0.
// Switching the steering off does not stop it.
TEST_F(Steering, TickCountsTheRightButtonsHold) {
    viewOnTick(&view);
    EXPECT_EQ(view.rightHoldTicks, 0u);
    view.state |= kViewRightHeld | kViewSteeringOff;
    viewOnTick(&view);
    viewOnTick(&view);
    EXPECT_EQ(view.rightHoldTicks, 2u);
}

// A tick moves the distance by 0x200 while it lies outside the band of one sixteenth either side
// of the wanted distance. From 0xe000 to 0xf000 this takes 8 ticks; from 0xef00 a single step goes
// past the edge to 0xf100.
TEST_F(Steering, TickEasesTheDistanceIntoSixteenthsOfTheWantedOne) {
    struct Case {
        int32_t wanted, distance;
        int32_t settled;  // after enough ticks
        uint32_t ticks;   // that change it
    };
    // The band is built around the wanted distance after it is held within the limits. For 0x20000
    // this means 0x13000 with its lower edge at 0x11d00: six ticks from 0x11000 reach 0x11c00,
    // still outside, and the seventh reaches 0x11e00.
    const Case cases[] = {
        {0x10000, 0xe000, 0xf000, 8},    // grows to 15/16
        {0x10000, 0x12000, 0x11000, 8},  // shrinks to 17/16
        {0x10000, 0x10800, 0x10800, 0},  // inside the band
        {0x10000, 0xef00, 0xf100, 1},    // may step past the edge
        {0x20000, 0x11000, 0x11e00, 7},  // the wanted distance within the limits (0x13000)
        {0x1000, 0x8200, 0x8200, 0},     // and at least the lower one (band 0x7800..0x8800)
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.wanted << " " << k.distance);
        view = cameraView();
        view.camera.wantedDistance = k.wanted;
        view.camera.distance = k.distance;
        for (uint32_t t = 0; t < k.ticks; ++t) {
            view.state |= kViewWholePainted;
            viewOnTick(&view);
            EXPECT_EQ(view.state & kViewWholePainted, 0u);
            // The way from the target back to the eye is the view reversed: the pitch negated and
            // the yaw turned by half a turn, which flipping the bit 0x8000 does without leaving
            // the 16 bits.
            const Vec3 v = vecFromAngles(-view.camera.pitch, view.camera.yaw ^ 0x8000, view.camera.distance);
            EXPECT_EQ(eyeOf(view.camera), (Vec3{kTarget.x + v.x, kTarget.y + v.y, kTarget.z + v.z}));
        }
        EXPECT_EQ(view.camera.distance, k.settled);
        // Once settled, a further tick must change nothing and leave the flag set. Clearing it
        // would report a camera change on every tick of a resting view.
        view.state |= kViewWholePainted;
        const ViewCamera before = view.camera;
        viewOnTick(&view);
        EXPECT_EQ(view.camera, before);
        EXPECT_NE(view.state & kViewWholePainted, 0u);
        // The limits apply to the easing alone. The stored wanted distance keeps its value, for
        // example 0x20000, even beyond them.
        EXPECT_EQ(view.camera.wantedDistance, k.wanted);
    }
}

// The map scheme is set in each round, so it is the added flag that stops the easing. The count of
// the right button's hold goes on regardless.
TEST_F(Steering, TickDoesNotEaseASteeredOrFreeCamera) {
    for (const uint32_t flag : {kViewSteeringOff, kViewSchemeOrbit, kViewSchemeFree, kViewFreeCamera}) {
        SCOPED_TRACE(flag);
        view = cameraView(kViewSchemeMap | flag | kViewRightHeld);
        // Far below the band's edge of 0xf000, so a tick that eased would show at once.
        view.camera.distance = 0x9000;
        const ViewCamera before = view.camera;
        viewOnTick(&view);
        EXPECT_EQ(view.camera, before);
        EXPECT_EQ(view.rightHoldTicks, 1u);
    }
    // No scheme at all still eases.
    view = cameraView(kViewTerrain);
    view.camera.distance = 0x9000;
    viewOnTick(&view);
    // One step of 0x200.
    EXPECT_EQ(view.camera.distance, 0x9200);
}

// ---- Edge scrolling ---------------------------------------------------------------

TEST_F(Steering, EdgesScrollByTheSpeedAndGiveTheDirectionsShape) {
    struct Case {
        int32_t left, right, top, bottom;
        int32_t a, b;
        uint32_t shape;
    };
    const int32_t s = 32;  // the default speed
    // The size of the overshoot does not count: 3 to the right and 4 to the left scroll by the
    // same speed as 1. If opposite edges are both reported, right and bottom decide the scroll as
    // well as the shape.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 0, -s, 0, kEdgeShapeTop},
        {0, 3, 1, 0, -s, s, kEdgeShapeTopRight},
        {0, 1, 0, 0, 0, s, kEdgeShapeRight},
        {0, 1, 0, 2, s, s, kEdgeShapeBottomRight},
        {0, 0, 0, 1, s, 0, kEdgeShapeBottom},
        {1, 0, 0, 1, s, -s, kEdgeShapeBottomLeft},
        {4, 0, 0, 0, 0, -s, kEdgeShapeLeft},
        {1, 0, 1, 0, -s, -s, kEdgeShapeTopLeft},
        {1, 1, 1, 1, s, s, kEdgeShapeBottomRight},  // right and bottom first
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.left << k.right << k.top << k.bottom);
        view = cameraView();
        // The same scroll and retarget run on a copy taken before the edge scroll, also for the
        // first row, in which both amounts are 0.
        ViewRecord expected = view;
        camScroll(&expected, k.a, k.b);
        camRetarget(&expected);
        mouseState.overshootLeft = k.left;
        mouseState.overshootRight = k.right;
        mouseState.overshootTop = k.top;
        mouseState.overshootBottom = k.bottom;
        view.state |= kViewWholePainted;
        EXPECT_EQ(viewEdgeScroll(&view), k.shape);
        EXPECT_EQ(view.camera, expected.camera);
        // Retargeted every time, even without a scroll.
        EXPECT_EQ(view.camera.targetZ, 0);
        EXPECT_EQ(view.state & kViewWholePainted, 0u);
    }
}

// The scroll speed is read from one byte of the settings block. With a byte of 8 the top edge has
// to scroll by 8 in place of the default 32.
TEST_F(Steering, EdgeScrollSpeedComesFromTheSettings) {
    // The memory and file services have to stand before settingLoad() is called. The memory goes
    // down last, after the block has been dropped and the temporary directory left.
    memInit();
    fileInstallServices();
    {
        // The inner scope ends the stay in the temporary directory before memShutdown() runs.
        InTempDir here;
        std::string block(kSettingsBytes, '\0');
        block[kSettingEdgeScrollSpeed] = 8;
        // The stream is a temporary, so it is closed at the end of this statement and the whole
        // block is in the file before settingLoad() reads it.
        std::ofstream("velmora.dat", std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
        settingLoad();
        // Checks the load by itself first: a block that was not read would give the fallback 0
        // here, and the scroll below would go by the default speed.
        ASSERT_EQ(settingGet(kSettingEdgeScrollSpeed, 0), 8u);

        view.camera.yaw = 0;
        mouseState.overshootTop = 1;
        ViewRecord expected = view;
        camScroll(&expected, -8, 0);
        camRetarget(&expected);
        EXPECT_EQ(viewEdgeScroll(&view), kEdgeShapeTop);
        EXPECT_EQ(view.camera, expected.camera);
        // The file has to go before the second load, which then finds nothing and drops the block.
        // Otherwise the speed of 8 would stay in force for later tests.
        std::filesystem::remove("velmora.dat");
        settingLoad();  // no file: no block
    }
    memShutdown();
}

// ---- Every change marks the camera changed -----------------------------------------

TEST_F(Steering, EveryCameraChangeClearsTheWholePaint) {
    struct Case {
        const char* name;
        // The entries capture nothing, so each converts to this plain function pointer.
        void (*change)(ViewRecord* view);
    };
    const Case cases[] = {
        {"scroll", [](ViewRecord* v) { camScroll(v, 0, 0); }},
        {"sideways", [](ViewRecord* v) { camMoveSideways(v, 1); }},
        {"forward", [](ViewRecord* v) { camMoveForward(v, 1); }},
        {"along", [](ViewRecord* v) { camMoveAlongView(v, 1); }},
        {"turn", [](ViewRecord* v) { camTurn(v, 1); }},
        {"turn eye", [](ViewRecord* v) { camTurnEye(v, 1); }},
        {"zoom", [](ViewRecord* v) { camZoom(v, 1); }},
        {"focal", [](ViewRecord* v) { camFocal(v, 1); }},
        {"pitch up", [](ViewRecord* v) { camPitchUp(v, 1); }},
        {"pitch down", [](ViewRecord* v) { camPitchDown(v, 1); }},
        {"wheel", [](ViewRecord* v) { viewOnWheel(v, 0, 0, 1); }},
        {"drag", [](ViewRecord* v) { viewOnDragRight(v, v->anchorX + 1, v->anchorY, 0); }},
        {"edge", [](ViewRecord* v) { (void)viewEdgeScroll(v); }},
        {"eye", [](ViewRecord* v) { camSetEye(v, 0, 0, 0x9000); }},
        {"angles", [](ViewRecord* v) { camSetAngles(v, 0x800, 0, -0x2000, 0); }},
        {"orbit", [](ViewRecord* v) { camSetOrbit(v, 0, 0, 0, 0x9000, 0, -0x2000); }},
        {"restore", [](ViewRecord* v) { camRestore(v); }},
        {"retarget", [](ViewRecord* v) { camRetarget(v); }},
        {"keep distance", [](ViewRecord* v) { camKeepDistance(v); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        view = cameraView();
        // Gives the restore entry a valid camera to bring back. The flag is set after it, so that
        // the change under test is what clears it.
        camSave(&view);
        view.state |= kViewWholePainted;
        k.change(&view);
        EXPECT_EQ(view.state & kViewWholePainted, 0u);
    }
}

}  // namespace
