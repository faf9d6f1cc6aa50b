/*
 * Converts between two descriptions of a view's camera: the eye with its angles, and the target
 * with its distance. Placing the eye re-measures the distance, orbiting derives the eye from the
 * target, and retargeting looks along the view from the eye for a new target. Retargeting changes
 * distance but not wantedDistance, so the two can differ until camKeepDistance. camPlaceEyeOnOrbit
 * leaves camChanged to its caller.
 */
#include "engine3d/view_camera.h"

#include <algorithm>
#include <limits>

#include "engine3d/fixed_math.h"
#include "engine3d/model_nodes.h"
#include "engine3d/ray_trace.h"
#include "engine3d/sine_table.h"
#include "platform/wrapping.h"

namespace {

// World positions wrap at 32 bits like the rest of the geometry.

int32_t clampTo(int32_t value, int32_t low, int32_t high) {
    // The low bound is tested first, so crossed limits still give a defined result, which
    // std::clamp does not promise.
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

void setTargetAlongView(ViewCamera& c, int32_t length) {
    const Vec3 v = vecFromAngles(c.pitch, c.yaw, length);
    c.targetX = wrapAdd(c.eyeX, v.x);
    c.targetY = wrapAdd(c.eyeY, v.y);
    c.targetZ = wrapAdd(c.eyeZ, v.z);
    c.distance = length;
}

// The differences wrap too, so an eye at 0x7FFFFFFF and a target at -0x80000000 count as 1 apart
// on that axis.
uint32_t eyeToTarget(const ViewCamera& c) {
    return vecLength3(wrapSub(c.eyeX, c.targetX), wrapSub(c.eyeY, c.targetY), wrapSub(c.eyeZ, c.targetZ));
}

// Capped before the cast, as a length above the int32_t range would turn negative.
int32_t asDistance(uint32_t length) {
    return static_cast<int32_t>(std::min<uint32_t>(length, std::numeric_limits<int32_t>::max()));
}

// The point where the view line meets height 0, when it lies ahead of the
// eye within 32-bit reach.
std::optional<Vec3> pointAtHeightZero(const ViewCamera& c) {
    const int64_t sine = angSin(-c.pitch);
    const int64_t cosine = angCos(-c.pitch);
    if (sine == 0) return std::nullopt;
    // Horizontal distance to the crossing: at pitch -0x2000, 45 degrees down, it about equals
    // eyeZ. The product needs 64 bits, and a negative quotient means the crossing lies behind the
    // eye.
    const int64_t reach = int64_t{c.eyeZ} * cosine / sine;
    if (reach < 0 || reach > std::numeric_limits<int32_t>::max()) return std::nullopt;
    const Vec2 h = angToVec2(c.yaw, static_cast<int32_t>(reach));
    return Vec3{wrapAdd(c.eyeX, h.x), wrapAdd(c.eyeY, h.y), 0};
}

}  // namespace

constinit ViewCameraRoutines viewCameraRoutines{.mapTraceRaySurface = mapTraceRaySurfaceDistance};

void camSetEye(ViewRecord* view, int32_t x, int32_t y, int32_t z) {
    ViewCamera& c = view->camera;
    c.eyeX = x;
    c.eyeY = y;
    c.eyeZ = z;
    c.distance = c.wantedDistance = asDistance(eyeToTarget(c));
    camChanged(view);
}

void camSetAngles(ViewRecord* view, int32_t focalFactor, Angle16 yaw, int32_t pitch, int32_t zoomShift) {
    ViewCamera& c = view->camera;
    c.focalFactor = std::max(kCamFocalMin, focalFactor);
    c.yaw = yaw & 0xffff;
    if ((view->state & kViewFreeCamera) == 0) pitch = clampTo(pitch, c.pitchMin, c.pitchMax);
    // Applied after the view's own limits, so this range wins: with pitchMax 0x5000, a pitch of
    // 0x4800 ends as 0x4000.
    c.pitch = clampTo(pitch, kCamPitchLowest, kCamPitchHighest);
    c.zoomShift = zoomShift;
    camChanged(view);
}

void camPlaceEyeOnOrbit(ViewRecord* view) {
    ViewCamera& c = view->camera;
    const Vec3 v = vecFromAngles(-c.pitch, c.yaw ^ 0x8000, c.distance);
    c.eyeX = wrapAdd(c.targetX, v.x);
    c.eyeY = wrapAdd(c.targetY, v.y);
    c.eyeZ = wrapAdd(c.targetZ, v.z);
}

void camSetOrbit(ViewRecord* view, int32_t targetX, int32_t targetY, int32_t targetZ, int32_t distance, Angle16 yaw,
                 int32_t pitch) {
    ViewCamera& c = view->camera;
    c.targetX = targetX;
    c.targetY = targetY;
    c.targetZ = targetZ;
    c.yaw = yaw;
    c.pitch = pitch;
    c.distance = c.wantedDistance = distance;
    // Reads the target, angles and distance, so they must be stored first.
    camPlaceEyeOnOrbit(view);
    camChanged(view);
}

void camSave(ViewRecord* view) {
    const ViewCamera& c = view->camera;
    view->savedCamera = {c.eyeX, c.eyeY, c.eyeZ, c.focalFactor, c.yaw, c.pitch, c.wantedDistance};
}

void camRestore(ViewRecord* view) {
    ViewCamera& c = view->camera;
    const ViewSavedCamera& s = view->savedCamera;
    c.eyeX = s.eyeX;
    c.eyeY = s.eyeY;
    c.eyeZ = s.eyeZ;
    c.focalFactor = s.focalFactor;
    c.yaw = s.yaw;
    c.pitch = s.pitch;
    // camRetarget then overwrites distance on each of its paths; only wantedDistance keeps the
    // saved value.
    c.distance = c.wantedDistance = s.wantedDistance;
    camRetarget(view);
}

void camRetarget(ViewRecord* view) {
    ViewCamera& c = view->camera;
    const int32_t length =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{c.distanceMax} * 4, 0, std::numeric_limits<int32_t>::max()));
    std::optional<int32_t> hit;
    if (view->map != nullptr) {
        hit = modelWorldRoutines.mapTraceRayGround(view->map, c.eyeX, c.eyeY, c.eyeZ, length, c.yaw, c.pitch);
        // Water is looked for only after a ground hit, and replaces it only when strictly nearer.
        if (hit) {
            const std::optional<int32_t> water =
                viewCameraRoutines.mapTraceRaySurface(view->map, c.eyeX, c.eyeY, c.eyeZ, length, c.yaw, c.pitch);
            if (water && *water < *hit) hit = water;
        }
    }
    if (hit) {
        setTargetAlongView(c, *hit);
    } else if (const std::optional<Vec3> ground = pointAtHeightZero(c)) {
        c.targetX = ground->x;
        c.targetY = ground->y;
        c.targetZ = ground->z;
        // Measured anew because the reach was only horizontal: an eye 3000 high with reach 4000 is
        // 5000 away.
        c.distance = asDistance(eyeToTarget(c));
    } else {
        // A level or rising view line meets height 0 nowhere ahead: the
        // target is the farthest point the camera may stand from.
        setTargetAlongView(c, c.distanceMax);
    }
    camChanged(view);
}

void camKeepDistance(ViewRecord* view) {
    view->camera.wantedDistance = view->camera.distance;
    camChanged(view);
}

CamEye camGetEye(const ViewRecord* view) { return {view->camera.eyeX, view->camera.eyeY, view->camera.eyeZ}; }

CamAngles camGetAngles(const ViewRecord* view) {
    return {view->camera.focalFactor, view->camera.yaw, view->camera.pitch};
}
