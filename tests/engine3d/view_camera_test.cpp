// The view's camera settings: the eye, the angles and the orbit, the saved
// camera, and the ground point the camera looks at.
#include "engine3d/view_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "engine3d/camera_view_fixture.h"
#include "engine3d/model_nodes.h"
#include "engine3d/sine_table.h"
#include "support/slot_override.h"

namespace {

// ---- Stand-ins for the terrain casts ------------------------------------------

struct Cast {
    int32_t x, y, z, length;
    Angle16 heading, elevation;
};
std::vector<Cast> groundCasts;
std::vector<Cast> waterCasts;
// The length along the ray at which the cast hits, in the same units as the camera distance. An
// empty value is a miss.
std::optional<int32_t> groundHit;
std::optional<int32_t> waterHit;

std::optional<int32_t> ground(const MapRecord*, int32_t x, int32_t y, int32_t z, int32_t length, Angle16 heading,
                              Angle16 elevation) {
    groundCasts.push_back({x, y, z, length, heading, elevation});
    return groundHit;
}
std::optional<int32_t> water(const MapRecord*, int32_t x, int32_t y, int32_t z, int32_t length, Angle16 heading,
                             Angle16 elevation) {
    waterCasts.push_back({x, y, z, length, heading, elevation});
    return waterHit;
}

class CameraSettings : public testing::Test {
protected:
    // The fixture object is new for each test, but the globals outlive it, so the casts and
    // answers of the previous test have to be dropped here. With both answers empty, a test that
    // plans nothing sees two misses.
    void SetUp() override {
        groundCasts.clear();
        waterCasts.clear();
        groundHit.reset();
        waterHit.reset();
        // The camera only passes the map on to the casts.
        view.map = reinterpret_cast<MapRecord*>(&mapStandIn);
    }
    SlotOverride<decltype(modelWorldRoutines.mapTraceRayGround)> ground_{modelWorldRoutines.mapTraceRayGround, ground};
    SlotOverride<decltype(viewCameraRoutines.mapTraceRaySurface)> water_{viewCameraRoutines.mapTraceRaySurface, water};
    uint32_t mapStandIn = 0;
    ViewRecord view = cameraView();
};

// The new eye is (0x3000, -0x4000, 0) away from the target, which gives the distance 0x5000. It
// stands level with the target, yet the pitch stays -0x2000: the angles are not worked out again
// from the new position.
TEST_F(CameraSettings, SetEyeMeasuresTheDistanceToTheTargetAndKeepsTheAngles) {
    // Set beforehand so that the check at the end can fail. A camera change has to clear this
    // flag, and the same pattern returns in the other tests.
    view.state |= kViewWholePainted;
    camSetEye(&view, 0x40000 + 0x3000, -0x30000 - 0x4000, 0x800);
    const ViewCamera& c = view.camera;
    EXPECT_EQ(c.eyeX, 0x43000);
    EXPECT_EQ(c.eyeY, -0x34000);
    EXPECT_EQ(c.eyeZ, 0x800);
    EXPECT_EQ(c.distance, 0x5000);  // 3-4-5
    EXPECT_EQ(c.wantedDistance, 0x5000);
    EXPECT_EQ(c.yaw, 0x1000);
    EXPECT_EQ(c.pitch, -0x2000);
    EXPECT_EQ(targetOf(c), (Vec3{0x40000, -0x30000, 0x800}));
    EXPECT_EQ(view.state & kViewWholePainted, 0u);
    EXPECT_EQ(camGetEye(&view).x, 0x43000);
    EXPECT_EQ(camGetEye(&view).y, -0x34000);
    EXPECT_EQ(camGetEye(&view).z, 0x800);
}

TEST_F(CameraSettings, SetAnglesHoldsTheFocalFactorYawAndPitchInRange) {
    struct Case {
        uint32_t flags;
        int32_t focal, yaw, pitch;
        int32_t wantFocal, wantYaw, wantPitch;
    };
    // The yaw keeps its low 16 bits, so 0x31234 becomes 0x1234 and -0x1000 becomes 0xf000, while
    // the pitch is clamped. The last row shows that the map scheme adds no limit of its own here:
    // -0x5000 stops at the quarter turn, -0x4000, whereas camPitchUp with the same flags stops at
    // -0x3c00.
    const Case cases[] = {
        {kViewGameFlags, 0x100, 0x1234, -0x2000, 0x400, 0x1234, -0x2000},   // focal at least 0x400
        {kViewGameFlags, 0x900, 0x31234, -0x2000, 0x900, 0x1234, -0x2000},  // yaw masked
        {kViewGameFlags, 0x900, -0x1000, -0x2000, 0x900, 0xf000, -0x2000},  // a negative yaw too
        {kViewGameFlags, 0x900, 0, -0x3f00, 0x900, 0, kViewGamePitchMin},   // record limits
        {kViewGameFlags, 0x900, 0, 0x1000, 0x900, 0, kViewGamePitchMax},    //
        {kViewFreeCamera, 0x900, 0, -0x3f00, 0x900, 0, -0x3f00},            // limits off
        {kViewFreeCamera, 0x900, 0, 0x7000, 0x900, 0, 0x4000},              // never beyond straight up
        {kViewFreeCamera | kViewSchemeMap, 0x900, 0, -0x5000, 0x900, 0, -0x4000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.flags << " " << k.focal << " " << k.yaw << " " << k.pitch);
        view = cameraView(k.flags);
        const Vec3 eye = eyeOf(view.camera);
        view.state |= kViewWholePainted;
        camSetAngles(&view, k.focal, k.yaw, k.pitch, -2);
        EXPECT_EQ(camGetAngles(&view).focalFactor, k.wantFocal);
        EXPECT_EQ(camGetAngles(&view).yaw, k.wantYaw);
        EXPECT_EQ(camGetAngles(&view).pitch, k.wantPitch);
        EXPECT_EQ(view.camera.zoomShift, -2);
        // Neither end of the view moves when the angles change, so afterwards the target need not
        // lie on the line of sight. It takes a camRetarget to bring the two together again.
        EXPECT_EQ(eyeOf(view.camera), eye);
        EXPECT_EQ(targetOf(view.camera), (Vec3{0x40000, -0x30000, 0x800}));
        EXPECT_EQ(view.state & kViewWholePainted, 0u);
    }
}

TEST_F(CameraSettings, OrbitLooksDownAtTheTargetFromItsDistance) {
    camSetOrbit(&view, 0x1000, 0x2000, 0x300, 0x10000, 0, -0x2000);
    // A reference into the view, so the checks after the second camSetOrbit below read the new
    // values through it.
    const ViewCamera& c = view.camera;
    EXPECT_EQ(c.distance, 0x10000);
    EXPECT_EQ(c.wantedDistance, 0x10000);
    // 45 degrees down: the eye stands above the target by distance * sin 45
    // and as far behind it along the heading.
    const int32_t leg = static_cast<int32_t>(std::lround(0x10000 * std::sqrt(0.5)));
    // The leg is 0xb505, which puts the eye near (-0xa505, 0x2000, 0xb805). The tolerance allows
    // for the rounding of the camera's integer arithmetic against the exact root.
    expectNear(eyeOf(c), Vec3{0x1000 - leg, 0x2000, 0x300 + leg}, 2);
    EXPECT_EQ(targetOf(c), (Vec3{0x1000, 0x2000, 0x300}));

    // The yaw and pitch are stored as given.
    camSetOrbit(&view, 0, 0, 0, 0x8000, 0x14000, -0x4400);
    // camSetAngles would turn these into 0x4000 and at least -0x4000. The orbit neither masks nor
    // clamps, and the eye still ends up 0x8000 from the target.
    EXPECT_EQ(c.yaw, 0x14000);
    EXPECT_EQ(c.pitch, -0x4400);
    EXPECT_LE(std::abs(static_cast<int32_t>(distanceBetween(eyeOf(c), targetOf(c))) - 0x8000), 2);
}

TEST_F(CameraSettings, RestoreBringsTheSavedCameraBackAndLooksAtTheGround) {
    camSave(&view);
    const ViewSavedCamera saved = view.savedCamera;
    EXPECT_EQ(saved, savedFrom(view.camera));

    // Moves the camera well away from the saved one. This also sets the wanted distance to about
    // 0x50000, so the 0x10000 expected after the restore has to come from the saved camera.
    camSetEye(&view, 1, 2, 3);
    camSetAngles(&view, 0x1000, 0x7000, -0x3000, 1);
    EXPECT_EQ(view.savedCamera, saved);  // only camSave changes it

    groundHit = 0x9000;
    view.state |= kViewWholePainted;
    camRestore(&view);
    const ViewCamera& c = view.camera;
    EXPECT_EQ(savedFrom(c), saved);
    EXPECT_EQ(c.distance, 0x9000);  // the ground hit
    EXPECT_EQ(c.wantedDistance, 0x10000);
    // The target is not saved but found anew: the restored eye plus the ground hit's length along
    // the restored angles.
    const Vec3 along = vecFromAngles(saved.pitch, saved.yaw, 0x9000);
    EXPECT_EQ(targetOf(c), (Vec3{saved.eyeX + along.x, saved.eyeY + along.y, saved.eyeZ + along.z}));
    ASSERT_EQ(groundCasts.size(), 1u);
    EXPECT_EQ(groundCasts[0].x, saved.eyeX);
    EXPECT_EQ(groundCasts[0].y, saved.eyeY);
    EXPECT_EQ(groundCasts[0].z, saved.eyeZ);
    // The ray reaches four times as far as the distance that a level view without a hit falls back
    // to.
    EXPECT_EQ(groundCasts[0].length, 4 * kViewGameDistanceMax);
    EXPECT_EQ(groundCasts[0].heading, saved.yaw);
    EXPECT_EQ(groundCasts[0].elevation, saved.pitch);
    EXPECT_EQ(view.state & kViewWholePainted, 0u);
}

// A retarget sets the target and the distance but leaves the wanted distance alone, so the tick
// can later ease the camera back towards it.
TEST_F(CameraSettings, RetargetTakesTheWaterOnlyWhenItIsNearerThanTheGround) {
    struct Case {
        std::optional<int32_t> ground, water;
        int32_t distance;  // of the target; 0: the point at height 0
        size_t waterCasts;
    };
    const Case cases[] = {
        {0x9000, 0x7000, 0x7000, 1},
        {0x9000, 0xa000, 0x9000, 1},
        {0x9000, std::nullopt, 0x9000, 1},
        // Without a ground hit the water is not asked.
        {std::nullopt, 0x7000, 0, 0},
    };
    for (const Case& k : cases) {
        // A miss is printed as ffffffff, the hex form of -1.
        SCOPED_TRACE(testing::Message() << std::hex << k.ground.value_or(-1) << " " << k.water.value_or(-1));
        view = cameraView();
        // Assigning a fresh view replaces the whole record, the map pointer from SetUp included.
        view.map = reinterpret_cast<MapRecord*>(&mapStandIn);
        // Unlike any distance in the table, so a retarget that wrote the wanted distance would
        // show.
        view.camera.wantedDistance = 0x12345;
        waterCasts.clear();
        groundHit = k.ground;
        waterHit = k.water;
        camRetarget(&view);
        const ViewCamera& c = view.camera;
        EXPECT_EQ(waterCasts.size(), k.waterCasts);
        EXPECT_EQ(c.wantedDistance, 0x12345);
        if (k.distance != 0) {
            EXPECT_EQ(c.distance, k.distance);
            const Vec3 along = vecFromAngles(c.pitch, c.yaw, k.distance);
            EXPECT_EQ(targetOf(c), (Vec3{c.eyeX + along.x, c.eyeY + along.y, c.eyeZ + along.z}));
        } else {
            EXPECT_EQ(c.targetZ, 0);
        }
    }
}

TEST_F(CameraSettings, WithoutAHitTheTargetIsWhereTheViewMeetsHeightZero) {
    view.map = nullptr;  // no map: nothing is cast
    // The eye comes to a height of about 0xad41. Going that far along +y leads from the eye back
    // past the orbit's target to y = 0x6000, and the sight line is about 0xf505 long.
    camSetOrbit(&view, 0x5000, -0x2000, 0x8000, 0x4000, 0x4000, -0x2000);
    camRetarget(&view);
    const ViewCamera& c = view.camera;
    EXPECT_TRUE(groundCasts.empty());
    // Looking along +y, 45 degrees down from a height of 0x8000 + 0x4000 sin 45:
    // height 0 lies as far ahead as the eye is high.
    const int32_t eyeZ = c.eyeZ;
    EXPECT_EQ(c.targetX, c.eyeX);
    EXPECT_LE(std::abs(c.targetY - (c.eyeY + eyeZ)), 2);
    EXPECT_EQ(c.targetZ, 0);
    // Exact, unlike its neighbours: the distance is measured to the rounded target, not taken from
    // the ideal geometry.
    EXPECT_EQ(static_cast<uint32_t>(c.distance), distanceBetween(eyeOf(c), targetOf(c)));
    EXPECT_LE(std::abs(c.distance - static_cast<int32_t>(std::lround(eyeZ * std::sqrt(2.0)))), 3);
}

// The eye is above height 0 in both rounds, at 0x1000 and at about 0x384, so a view that does not
// sink has no point at height 0 ahead of it. The map is set here, but the cast finds nothing.
TEST_F(CameraSettings, ALevelOrRisingViewWithoutAHitLooksAsFarAsTheCameraMayStand) {
    for (const int32_t pitch : {0, 0x800}) {
        SCOPED_TRACE(pitch);
        camSetOrbit(&view, 0, 0, 0x1000, 0x4000, 0, pitch);
        camRetarget(&view);
        const ViewCamera& c = view.camera;
        EXPECT_EQ(c.distance, kViewGameDistanceMax);
        const Vec3 along = vecFromAngles(pitch, 0, kViewGameDistanceMax);
        EXPECT_EQ(targetOf(c), (Vec3{c.eyeX + along.x, c.eyeY + along.y, c.eyeZ + along.z}));
    }
}

TEST_F(CameraSettings, KeepDistanceMakesTheDistanceTheWantedOne) {
    // Written directly, so the wanted distance still differs. The tick would ease such a distance
    // back if it lay outside the band around the wanted one; after camKeepDistance it is the
    // wanted one.
    view.camera.distance = 0x9876;
    view.state |= kViewWholePainted;
    camKeepDistance(&view);
    EXPECT_EQ(view.camera.wantedDistance, 0x9876);
    EXPECT_EQ(view.state & kViewWholePainted, 0u);
}

}  // namespace
