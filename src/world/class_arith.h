// Wrapping 32-bit arithmetic and small geometry shared by the class
// behaviours (class_methods.cpp, drive_*.cpp). Sums and products of world
// coordinates wrap at 32 bits as the lockstep simulation requires; squared
// distances are exact 64-bit values.
#pragma once

#include <cstdint>

#include "engine3d/fixed_math.h"
#include "engine3d/scene_node.h"

namespace cls_arith {

constexpr int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wmul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t wneg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
constexpr uint32_t low16(int32_t a) { return static_cast<uint32_t>(a) & 0xffffu; }
// The low 16 bits as a signed value.
constexpr int32_t signed16(int32_t a) { return static_cast<int16_t>(static_cast<uint16_t>(a & 0xffff)); }

// 64-bit products that wrap instead of overflowing, for values read from
// type files and saved games that may be anything.
constexpr int64_t wmul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
constexpr int64_t wadd64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wsub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Squared distances exact for every pair of 32-bit points (up to 2^65).
using WideSquare = unsigned __int128;
inline WideSquare distSquared(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const uint64_t dx = static_cast<uint64_t>(ax > bx ? int64_t{ax} - bx : int64_t{bx} - ax);
    const uint64_t dy = static_cast<uint64_t>(ay > by ? int64_t{ay} - by : int64_t{by} - ay);
    return WideSquare{dx} * dx + WideSquare{dy} * dy;
}
inline WideSquare squareOf(int64_t radius) {
    const uint64_t r = radius < 0 ? 0 - static_cast<uint64_t>(radius) : static_cast<uint64_t>(radius);
    return WideSquare{r} * r;
}
// The squared distance is within the radius (touching counts).
inline bool withinRadius(int32_t ax, int32_t ay, int32_t bx, int32_t by, int64_t radius) {
    return distSquared(ax, ay, bx, by) <= squareOf(radius);
}
// The root of a squared distance, held to the 64-bit range.
inline uint32_t rootOf(WideSquare square) {
    return fixSqrt64(square > WideSquare{UINT64_MAX} ? UINT64_MAX : static_cast<uint64_t>(square));
}

inline int32_t nodeX(const SceneNode& node) { return node.world.t[0]; }
inline int32_t nodeY(const SceneNode& node) { return node.world.t[1]; }
inline int32_t nodeZ(const SceneNode& node) { return node.world.t[2]; }

// The direction a unit's node faces and drives in. The node's rotation
// turns its model about the up axis by the first of its three angles; the
// third is the heading of that up axis, which the ground fit tilts toward
// the slope and a composed tilt rewrites. So the facing is the first angle:
// it survives a tilted placement and the rocking after a shot, and the
// model turns with it. A turning drive writes the third angle too, so an
// upright node carries its heading in both.
inline int32_t& facingOf(SceneNode& node) { return node.angles.roll; }
inline int32_t facingOf(const SceneNode& node) { return node.angles.roll; }

// The point at the distance along the angle from (x, y), 4.28 sines.
inline Vec2 pointAt(int32_t x, int32_t y, Angle16 angle, int32_t distance) {
    const Vec2 v = angToVec2(angle, distance);
    return {wadd(x, v.x), wadd(y, v.y)};
}

}  // namespace cls_arith
