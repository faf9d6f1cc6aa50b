// A 3D view standing on its own for the camera tests: a record with a camera
// on its orbit around a target, and comparisons of cameras that print them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "engine3d/fixed_math.h"
#include "engine3d/view_window.h"

inline bool operator==(const ViewCamera& a, const ViewCamera& b) {
    return a.eyeX == b.eyeX && a.eyeY == b.eyeY && a.eyeZ == b.eyeZ && a.focalFactor == b.focalFactor &&
           a.yaw == b.yaw && a.pitch == b.pitch && a.zoomShift == b.zoomShift && a.wantedDistance == b.wantedDistance &&
           a.targetX == b.targetX && a.targetY == b.targetY && a.targetZ == b.targetZ && a.distance == b.distance &&
           a.pitchMin == b.pitchMin && a.pitchMax == b.pitchMax && a.distanceMin == b.distanceMin &&
           a.distanceMax == b.distanceMax;
}

inline void PrintTo(const ViewCamera& c, std::ostream* out) {
    *out << std::hex << "{eye " << c.eyeX << "," << c.eyeY << "," << c.eyeZ << " focal " << c.focalFactor << " yaw "
         << c.yaw << " pitch " << c.pitch << " zoom " << c.zoomShift << " wanted " << c.wantedDistance << " target "
         << c.targetX << "," << c.targetY << "," << c.targetZ << " distance " << c.distance << "}";
}

inline bool operator==(const ViewSavedCamera& a, const ViewSavedCamera& b) {
    return a.eyeX == b.eyeX && a.eyeY == b.eyeY && a.eyeZ == b.eyeZ && a.focalFactor == b.focalFactor &&
           a.yaw == b.yaw && a.pitch == b.pitch && a.wantedDistance == b.wantedDistance;
}

inline ViewSavedCamera savedFrom(const ViewCamera& c) {
    return {c.eyeX, c.eyeY, c.eyeZ, c.focalFactor, c.yaw, c.pitch, c.wantedDistance};
}

// Eye = target - vecFromAngles(pitch, yaw, distance).
inline Vec3 eyeBehind(const ViewCamera& c, int32_t distance) {
    const Vec3 v = vecFromAngles(c.pitch, c.yaw, distance);
    return {c.targetX - v.x, c.targetY - v.y, c.targetZ - v.z};
}
inline Vec3 eyeOf(const ViewCamera& c) { return {c.eyeX, c.eyeY, c.eyeZ}; }
inline Vec3 targetOf(const ViewCamera& c) { return {c.targetX, c.targetY, c.targetZ}; }

// A map view of a game looking down at 45 degrees from 0x10000 away, with
// the game's limits.
inline ViewRecord cameraView(uint32_t flags = kViewGameFlags) {
    ViewRecord view{};
    view.windowClass = &viewClass;
    view.state = flags;
    ViewCamera& c = view.camera;
    c.focalFactor = 0x800;
    c.yaw = 0x1000;
    c.pitch = -0x2000;
    c.zoomShift = 1;
    c.wantedDistance = c.distance = 0x10000;
    c.targetX = 0x40000;
    c.targetY = -0x30000;
    c.targetZ = 0x800;
    c.pitchMin = kViewGamePitchMin;
    c.pitchMax = kViewGamePitchMax;
    c.distanceMin = kViewGameDistanceMin;
    c.distanceMax = kViewGameDistanceMax;
    const Vec3 eye = eyeBehind(c, c.distance);
    c.eyeX = eye.x;
    c.eyeY = eye.y;
    c.eyeZ = eye.z;
    return view;
}

inline uint32_t distanceBetween(const Vec3& a, const Vec3& b) { return vecLength3(a.x - b.x, a.y - b.y, a.z - b.z); }

// Within a few units, for values that go through rounded sines.
inline void expectNear(const Vec3& actual, const Vec3& expected, int32_t slack) {
    EXPECT_LE(std::abs(actual.x - expected.x), slack) << actual.x << " " << expected.x;
    EXPECT_LE(std::abs(actual.y - expected.y), slack) << actual.y << " " << expected.y;
    EXPECT_LE(std::abs(actual.z - expected.z), slack) << actual.z << " " << expected.z;
}
