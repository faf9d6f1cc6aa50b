#include "engine3d/camera.h"

#include <algorithm>

constinit CameraState cameraState = {.lodDistance = kCameraInitialLodDistance};

namespace {

constexpr Angle16 kQuarterTurn = 0x4000;
// With this last angle of matFromAngles and a = 0x4000 - heading, the third
// row of the rotation is the direction of the heading and elevation, the
// first points to its right and the second down: view x right, y down, z
// ahead, as the screen has them.
constexpr Angle16 kViewTurn = 0xC000;

constexpr int32_t wrap32(int64_t v) { return static_cast<int32_t>(v); }
constexpr int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t neg32(int32_t a) { return static_cast<int32_t>(0 - static_cast<uint32_t>(a)); }
constexpr Angle16 angMask(int64_t a) { return static_cast<Angle16>(static_cast<uint64_t>(a) & 0xFFFFu); }

Vec3 add(const Vec3& a, const Vec3& b) { return {add32(a.x, b.x), add32(a.y, b.y), add32(a.z, b.z)}; }

// The rotation that looks along the heading and elevation, with zero
// translation.
void buildLookRotation(Angle16 heading, Angle16 elevation, Mat3x4& out) {
    matFromAngles(angMask(int64_t{kQuarterTurn} - heading), elevation, kViewTurn, out);
    out.t[0] = out.t[1] = out.t[2] = 0;
}

}  // namespace

void camSetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    cameraState.clipRect = {wrap32(int64_t{left} * 4096), wrap32(int64_t{top} * 4096), wrap32(int64_t{right} * 4096),
                            wrap32(int64_t{bottom} * 4096)};
}

void camSetView(int32_t eyeX, int32_t eyeY, int32_t eyeZ, int32_t focalFactor, Angle16 yaw, Angle16 pitch,
                int32_t zoomShift) {
    CameraState& cam = cameraState;
    cam.eye = {eyeX, eyeY, eyeZ};
    cam.focalFactor = focalFactor;
    cam.yaw = yaw;
    cam.pitch = pitch;
    cam.zoomShift = zoomShift;

    buildLookRotation(yaw, pitch, cam.cameraRotation);
    cam.cameraTranslation = {.r = {{kFix28One, 0, 0}, {0, kFix28One, 0}, {0, 0, kFix28One}},
                             .t = {neg32(eyeX), neg32(eyeY), neg32(eyeZ)}};
    // The translation applies first: a world point p goes to R * (p - eye).
    matMultiply(cam.cameraRotation, cam.cameraTranslation, cam.viewMatrix);
}

void camSetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    CameraState& cam = cameraState;
    cam.screenCentreX = wrap32((int64_t{left} + right) * 2048);
    cam.screenCentreY = wrap32((int64_t{top} + bottom) * 2048);

    const int64_t product = (int64_t{right} - left) * cam.focalFactor;
    const int64_t shift = int64_t{cam.zoomShift} - 1;
    if (shift > 0) {
        // The 32-bit product shifted left; every bit leaves it from 32 on.
        cam.focalLength = shift >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(product) << shift);
    } else {
        // All 64 bits take part in the arithmetic shift right.
        cam.focalLength = wrap32(product >> std::min<int64_t>(-shift, 63));
    }
    cam.projectionNumerator = int64_t{cam.focalLength} * 4096;
}

void camSetSunDirection(Angle16 heading, Angle16 elevation) {
    vecUnitFromAnglesTo(elevation, heading, cameraState.sunDirection);
    buildLookRotation(heading, elevation, cameraState.lightMatrix);
    cameraState.sunHeading = heading;
    cameraState.sunElevation = elevation;
}

void camSetModelLighting(const std::array<uint32_t, 8>& values) { cameraState.modelLighting = values; }

void camUpdateFrustum() {
    CameraState& cam = cameraState;
    // L is half the side of the view square at the focal distance: tan of the
    // half angle is L / focal factor, the same across and up. A zoom shift
    // beyond 12 makes L vanish, and the planes then cull nothing.
    const int64_t exponent = 12 - int64_t{cam.zoomShift};
    int64_t side = exponent < 0 ? 0 : int64_t{1} << std::min<int64_t>(exponent, 62);
    int64_t focal = cam.focalFactor;
    // Only the directions of the planes matter. Where the edge vectors' cross
    // products would grow beyond about 2^20 (a very negative zoom shift, a
    // huge focal factor) the normalisation loses precision, and further on
    // they would pass 32 bits; both lengths are then halved together until
    // they fit. No camera the view holds comes near this.
    constexpr int64_t kCrossLimit = int64_t{1} << 32;
    while (side > 0 && ((focal < 0 ? -focal : focal) + side) > kCrossLimit / side) {
        side >>= 1;
        focal >>= 1;
    }
    const auto l = static_cast<int32_t>(side);
    const Angle16 yaw = cam.yaw;
    const Angle16 pitch = cam.pitch;

    const Vec3 forward = vecFromAngles(pitch, yaw, static_cast<int32_t>(focal));
    const Vec3 left = vecFromAngles(0, angMask(int64_t{yaw} + kQuarterTurn), l);
    const Vec3 right = vecFromAngles(0, angMask(int64_t{yaw} - kQuarterTurn), l);
    const Vec3 up = vecFromAngles(angMask(int64_t{pitch} + kQuarterTurn), yaw, l);
    const Vec3 down = vecFromAngles(angMask(int64_t{pitch} - kQuarterTurn), yaw, l);
    cam.frustumWork[0] = left;
    cam.frustumWork[1] = right;
    cam.frustumWork[2] = up;
    cam.frustumWork[3] = down;

    // Each normal is the cross product of two edges of the view pyramid,
    // taken in the order that points it away from the inside, so that the
    // users' test "distance > radius means outside" holds for every plane.
    vecCross12(up, add(forward, left), cam.frustumPlanes[0]);     // left side
    vecCross12(add(forward, right), up, cam.frustumPlanes[1]);    // right side
    vecCross12(right, add(forward, up), cam.frustumPlanes[2]);    // top
    vecCross12(add(forward, down), right, cam.frustumPlanes[3]);  // bottom
    for (Vec3& plane : cam.frustumPlanes) vecNormalize(plane, plane);
}

Vec2 camProject(const Vec3& point) {
    const CameraState& cam = cameraState;
    const int64_t f = cam.projectionNumerator;
    // The near guard keeps the quotient below 2^32 for a sane viewport; the
    // quotient and products are 64-bit because it can pass 2^31 right beyond
    // the guard. A mirrored viewport or a focal length that wrapped negative
    // makes F negative, where the guard alone would let z = 0 through.
    if (point.z <= (f >> 32) || point.z <= 0) return {0, 0};
    const int64_t k = f / point.z;
    const auto offset = [k](int32_t v) {
        return static_cast<int32_t>((static_cast<__int128>(v) * k) >> 12);
    };
    return {add32(cam.screenCentreX, offset(point.x)), add32(cam.screenCentreY, offset(point.y))};
}

TriangleQueue* triQueueSetCurrent(TriangleQueue* queue) {
    cameraState.currentQueue = queue;
    return queue;
}

namespace {

// xA (yC - yB) + xB (yA - yC) + xC (yB - yA), wrapping in 64 bits for
// coordinates far beyond any screen.
int64_t doubleArea(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy) {
    const auto term = [](int32_t x, int32_t y1, int32_t y0) {
        return static_cast<uint64_t>(int64_t{x}) * static_cast<uint64_t>(int64_t{y1} - y0);
    };
    return static_cast<int64_t>(term(ax, cy, by) + term(bx, ay, cy) + term(cx, by, ay));
}

// A sub-area must not lie beyond the whole area, judged on the upper halves.
bool beyondWhole(int64_t part, int64_t whole) {
    return whole >= 0 ? (part >> 32) > (whole >> 32) : (part >> 32) < (whole >> 32);
}

// A 64-bit quotient: a small divisor would overflow a 32-bit one.
int64_t divide(int64_t n, int32_t d) {
    return d == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(n)) : n / d;
}

}  // namespace

std::optional<PickWeights> pickPointInTriangle(Fix12 pointX, Fix12 pointY, Fix12 ax, Fix12 ay, Fix12 bx, Fix12 by,
                                               Fix12 cx, Fix12 cy) {
    if (pointX > std::max({ax, bx, cx}) || pointX < std::min({ax, bx, cx})) return std::nullopt;
    if (pointY > std::max({ay, by, cy}) || pointY < std::min({ay, by, cy})) return std::nullopt;

    const int64_t whole = doubleArea(ax, ay, bx, by, cx, cy);
    const auto d = static_cast<int32_t>(whole >> 16);
    if (d == 0) return std::nullopt;

    const int64_t areaC = doubleArea(ax, ay, bx, by, pointX, pointY);
    if (beyondWhole(areaC, whole)) return std::nullopt;
    const int64_t weightC = divide(areaC, d);
    if (weightC < 0 || weightC > 0x10000) return std::nullopt;

    const int64_t areaB = doubleArea(ax, ay, pointX, pointY, cx, cy);
    if (beyondWhole(areaB, whole)) return std::nullopt;
    const int64_t weightB = divide(areaB, d);
    if (weightB < 0 || weightB + weightC > 0x10000) return std::nullopt;

    return PickWeights{static_cast<Fix12>(weightB >> 4), static_cast<Fix12>(weightC >> 4)};
}
