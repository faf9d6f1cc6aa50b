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

// Exact squared distance of two points.
inline int64_t distSquared(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int64_t dx = static_cast<int64_t>(ax) - bx;
    const int64_t dy = static_cast<int64_t>(ay) - by;
    return dx * dx + dy * dy;
}
// The squared distance is within the radius (touching counts).
inline bool withinRadius(int32_t ax, int32_t ay, int32_t bx, int32_t by, int64_t radius) {
    return static_cast<uint64_t>(distSquared(ax, ay, bx, by)) <= static_cast<uint64_t>(radius * radius);
}

inline int32_t nodeX(const SceneNode& node) { return node.world.t[0]; }
inline int32_t nodeY(const SceneNode& node) { return node.world.t[1]; }
inline int32_t nodeZ(const SceneNode& node) { return node.world.t[2]; }

// The point at the distance along the angle from (x, y), 4.28 sines.
inline Vec2 pointAt(int32_t x, int32_t y, Angle16 angle, int32_t distance) {
    const Vec2 v = angToVec2(angle, distance);
    return {wadd(x, v.x), wadd(y, v.y)};
}

}  // namespace cls_arith
