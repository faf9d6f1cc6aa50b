#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <utility>

#include "engine3d/camera.h"
#include "support/fresh_process.h"

namespace {

constexpr double kOne28 = 268435456.0;

double radians(int64_t angle) { return static_cast<double>(angle) * std::numbers::pi / 32768.0; }

struct Camera {
    Vec3 eye;
    int32_t focalFactor;
    Angle16 yaw;
    Angle16 pitch;
    int32_t zoomShift;
    int32_t left, top, right, bottom;
};

// Cameras the way the game holds them: looking level, down at the map from
// high up, up steeply, turned to every quarter; zoomed in and out.
const Camera kCameras[] = {
    {{0, 0, 0}, 2048, 0, 0, 4, 0, 0, 640, 480},
    {{100000, -50000, 40000}, 0x400, 0x2000, -0x2000, 2, 0, 0, 640, 480},
    {{-7000, 3000, 9000}, 0x1000, 0x9000, -0x3800, 3, 16, 8, 816, 608},
    {{123456, 654321, 2000}, 0x600, 0xC000, 0x1800, 1, 0, 0, 1024, 768},
    {{0, 0, 50000}, 0x800, 0x4000, -0x4000, 2, 100, 50, 500, 350},
    {{-300000, -300000, 1000}, 0x400, 0xF123, 0x3F00, 0, 0, 0, 320, 200},
};

void load(const Camera& c) {
    camSetClipRect(c.left, c.top, c.right, c.bottom);
    camSetView(c.eye.x, c.eye.y, c.eye.z, c.focalFactor, c.yaw, c.pitch, c.zoomShift);
    camSetViewport(c.left, c.top, c.right, c.bottom);
    camUpdateFrustum();
}

// The camera in double precision: view x points right, y down, z ahead.
struct Basis {
    double right[3];
    double down[3];
    double ahead[3];
};

Basis basisOf(const Camera& c) {
    const double cy = std::cos(radians(c.yaw));
    const double sy = std::sin(radians(c.yaw));
    const double cp = std::cos(radians(c.pitch));
    const double sp = std::sin(radians(c.pitch));
    return {{sy, -cy, 0.0}, {sp * cy, sp * sy, -cp}, {cp * cy, cp * sy, sp}};
}

// The world point with the given view-space coordinates.
Vec3 worldPoint(const Camera& c, double x, double y, double z) {
    const Basis b = basisOf(c);
    const auto at = [&](int i, int32_t e) {
        return static_cast<int32_t>(std::lround(e + x * b.right[i] + y * b.down[i] + z * b.ahead[i]));
    };
    return {at(0, c.eye.x), at(1, c.eye.y), at(2, c.eye.z)};
}

// tan of the half angle of view, the same across and up.
double tanHalfAngle(const Camera& c) { return std::ldexp(1.0, 12 - c.zoomShift) / c.focalFactor; }

// The largest plane distance of a world point: positive means outside.
int32_t outsideBy(const Vec3& world) {
    const Vec3 offset = {world.x - cameraState.eye.x, world.y - cameraState.eye.y, world.z - cameraState.eye.z};
    int32_t worst = std::numeric_limits<int32_t>::min();
    for (const Vec3& plane : cameraState.frustumPlanes) worst = std::max(worst, vecDot28(plane, offset));
    return worst;
}

TEST(Camera, InitialState) {
    EXPECT_IN_FRESH_PROCESS({
        EXPECT_EQ(cameraState.lodDistance, 0x10000);
        EXPECT_EQ(cameraState.frameCounter, 0u);
        EXPECT_EQ(cameraState.triangleCounter, 0u);
        EXPECT_EQ(cameraState.stateChangeCounter, 0u);
        EXPECT_EQ(cameraState.uploadCounter, 0u);
    });
}

TEST(Camera, ClipRectIsFix12) {
    camSetClipRect(0, 0, 640, 480);
    EXPECT_EQ(cameraState.clipRect.left, 0);
    EXPECT_EQ(cameraState.clipRect.top, 0);
    EXPECT_EQ(cameraState.clipRect.right, 640 * 4096);
    EXPECT_EQ(cameraState.clipRect.bottom, 480 * 4096);
    camSetClipRect(-10, 5, 20, -3);
    EXPECT_EQ(cameraState.clipRect.left, -40960);
    EXPECT_EQ(cameraState.clipRect.top, 20480);
    EXPECT_EQ(cameraState.clipRect.right, 81920);
    EXPECT_EQ(cameraState.clipRect.bottom, -12288);
}

TEST(Camera, ViewportFocalLength) {
    struct Case {
        int32_t left, right, focalFactor, zoomShift;
        int32_t focalLength;
    };
    const Case cases[] = {
        {0, 640, 2048, 1, 640 * 2048},
        {0, 640, 2048, 4, 10485760},
        {0, 640, 2048, 0, 640 * 1024},
        {0, 641, 0x401, 0, 328512},    // 657025 / 2 rounded down
        {640, 0, 2048, 0, -655360},    // a mirrored viewport stays mirrored
        {0, 641, -0x401, -1, -164257},  // arithmetic shift of the 64-bit product
        {0, 640, 2048, 13, static_cast<int32_t>(static_cast<uint32_t>(640 * 2048) << 12)},  // low 32 bits
        {0, 640, 2048, 40, 0},
        {0, 640, 2048, -100, 0},
        {0, 640, -2048, -100, -1},
    };
    for (const Case& c : cases) {
        camSetView(0, 0, 0, c.focalFactor, 0, 0, c.zoomShift);
        camSetViewport(c.left, 10, c.right, 31);
        EXPECT_EQ(cameraState.focalLength, c.focalLength) << c.right << " " << c.focalFactor << " " << c.zoomShift;
        EXPECT_EQ(cameraState.projectionNumerator, int64_t{c.focalLength} * 4096);
        EXPECT_EQ(cameraState.screenCentreX, (c.left + c.right) * 2048);
        EXPECT_EQ(cameraState.screenCentreY, 41 * 2048);
    }
}

TEST(Camera, ProjectionAtTheNearGuard) {
    camSetView(0, 0, 0, 2048, 0, 0, 4);
    camSetViewport(0, 0, 640, 480);
    ASSERT_EQ(cameraState.projectionNumerator >> 32, 10);

    struct Case {
        Vec3 point;
        Vec2 screen;
    };
    const Case cases[] = {
        {{256, 0, 4096}, {480 * 4096, 240 * 4096}},
        {{-256, 128, 4096}, {160 * 4096, 320 * 4096}},
        {{5, 5, 10}, {0, 0}},  // z equal to F's high half
        {{5, 5, 0}, {0, 0}},
        {{5, 5, -4096}, {0, 0}},
        // One unit further the quotient 3904515723 passes 2^31.
        {{1, -1, 11}, {320 * 4096 + 953250, 240 * 4096 - 953251}},
    };
    for (const Case& c : cases) EXPECT_EQ(camProject(c.point), c.screen) << c.point.x << " " << c.point.z;

    // A mirrored viewport has a negative F; points at or behind the eye are
    // still not projected (no division by zero).
    camSetViewport(640, 0, 0, 480);
    EXPECT_EQ(camProject({5, 5, 0}), (Vec2{0, 0}));
    EXPECT_EQ(camProject({5, 5, -1}), (Vec2{0, 0}));
    EXPECT_EQ(camProject({256, 0, 4096}), (Vec2{160 * 4096, 240 * 4096}));
    (void)camProject({std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 1});
}

TEST(Camera, ViewMatrixAndProjectionForSeveralCameras) {
    std::mt19937 random(23);
    for (const Camera& c : kCameras) {
        load(c);
        EXPECT_EQ(cameraState.eye, c.eye);
        EXPECT_EQ(cameraState.yaw, c.yaw);
        EXPECT_EQ(cameraState.pitch, c.pitch);
        const Basis b = basisOf(c);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(cameraState.viewMatrix.r[0][i], b.right[i] * kOne28, 4.0);
            EXPECT_NEAR(cameraState.viewMatrix.r[1][i], b.down[i] * kOne28, 4.0);
            EXPECT_NEAR(cameraState.viewMatrix.r[2][i], b.ahead[i] * kOne28, 4.0);
        }

        const double tanHalf = tanHalfAngle(c);
        const double centreX = (c.left + c.right) / 2.0;
        const double centreY = (c.top + c.bottom) / 2.0;
        const double halfWidth = (c.right - c.left) / 2.0;
        for (int i = 0; i < 500; ++i) {
            const double z = 2000.0 + random() % 200000;
            const double x = z * tanHalf * ((random() % 2001) / 1000.0 - 1.0);
            const double y = z * tanHalf * ((random() % 2001) / 1000.0 - 1.0);
            const Vec3 world = worldPoint(c, x, y, z);
            Vec3 view{};
            matTransformPoint(cameraState.viewMatrix, world, view);
            // World positions are whole (half a unit on each axis), the two
            // shifts of point and eye round down, the entries carry 2^-28.
            const double reach = std::fabs(x) + std::fabs(y) + z + std::abs(c.eye.x) + std::abs(c.eye.y) + std::abs(c.eye.z);
            const double slack = 3.0 + reach * 2e-8;
            ASSERT_NEAR(view.x, x, slack);
            ASSERT_NEAR(view.y, y, slack);
            ASSERT_NEAR(view.z, z, slack);

            // In pixels the offset is (x / z) * W * f * 2^(zoom - 1) / 4096, and
            // the viewport edges are where x / z is the tangent of the half angle.
            const Vec2 screen = camProject(view);
            // The quotient F / z is whole, which costs z / F of the offset.
            const double pixelsPerTan = halfWidth / tanHalf;
            const double offsetX = view.x / static_cast<double>(view.z) * pixelsPerTan;
            const double offsetY = view.y / static_cast<double>(view.z) * pixelsPerTan;
            const double lost = view.z / static_cast<double>(cameraState.projectionNumerator);
            ASSERT_NEAR(screen.x / 4096.0, centreX + offsetX, 0.001 + std::fabs(offsetX) * lost);
            ASSERT_NEAR(screen.y / 4096.0, centreY + offsetY, 0.001 + std::fabs(offsetY) * lost);
        }
    }
}

TEST(Camera, FrustumPlanesPointOutOfTheView) {
    std::mt19937 random(29);
    for (const Camera& c : kCameras) {
        load(c);
        // The cross products are short (a few hundred units), so their
        // normalised lengths are only good to a few in a thousand.
        for (const Vec3& plane : cameraState.frustumPlanes) {
            EXPECT_NEAR(static_cast<double>(vecLengthOf(plane)), kOne28, kOne28 * 0.01);
        }
        const double tanHalf = tanHalfAngle(c);

        // A sphere in the middle of the view is inside by nearly its distance
        // times the sine of the half angle.
        const double distance = 50000.0;
        const int32_t radius = 1000;
        const int32_t middle = outsideBy(worldPoint(c, 0, 0, distance));
        EXPECT_LT(middle, -radius) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(middle, -distance * std::sin(std::atan(tanHalf)), distance * 0.01);

        for (int i = 0; i < 2000; ++i) {
            const double z = 1000.0 + random() % 100000;
            const double u = (random() % 2001) / 1000.0 - 1.0;  // -1..1 across
            const double v = (random() % 2001) / 1000.0 - 1.0;  // -1..1 up
            // Well inside the square of the view: within every plane.
            const Vec3 inside = worldPoint(c, 0.8 * u * z * tanHalf, 0.8 * v * z * tanHalf, z);
            ASSERT_LE(outsideBy(inside), 0) << c.yaw << " " << c.pitch << " " << u << " " << v;
            // Beyond one side: outside at least one plane.
            const double far = 1.25 + (random() % 1000) / 100.0;
            const bool across = random() % 2 == 0;
            const Vec3 outside = worldPoint(c, (across ? far : u) * z * tanHalf * (random() % 2 ? 1 : -1),
                                            (across ? v : far) * z * tanHalf * (random() % 2 ? 1 : -1), z);
            ASSERT_GT(outsideBy(outside), 0) << c.yaw << " " << c.pitch << " " << u << " " << v;
        }
        // Behind the eye is outside too.
        EXPECT_GT(outsideBy(worldPoint(c, 0, 0, -distance)), 0);
    }
}

TEST(Camera, FrustumEdgesMeetTheViewportEdges) {
    // zoom 4, focal factor 2048: tan of the half angle is 256 / 2048.
    const Camera c = kCameras[0];
    load(c);
    EXPECT_EQ(camProject({512, 0, 4096}), (Vec2{640 * 4096, 240 * 4096}));
    EXPECT_EQ(camProject({-512, 0, 4096}), (Vec2{0, 240 * 4096}));
    EXPECT_EQ(camProject({0, 512, 4096}), (Vec2{320 * 4096, 560 * 4096}));  // the square spans past the bottom
    // The same point sits on the side plane, within the planes' rounding.
    EXPECT_NEAR(outsideBy(worldPoint(c, 8192, 0, 65536)), 0, 65536 / 100);
    EXPECT_NEAR(outsideBy(worldPoint(c, 0, -8192, 65536)), 0, 65536 / 100);
}

TEST(Camera, ExtremeZoomShiftsAndFocalFactors) {
    // Narrower than a unit square at the focal distance: the planes vanish and
    // cull nothing.
    camSetView(0, 0, 0, 0x400, 0, 0, 20);
    camUpdateFrustum();
    for (const Vec3& plane : cameraState.frustumPlanes) EXPECT_EQ(plane, (Vec3{0, 0, 0}));

    // Very wide views and huge focal factors, whose edge products would pass
    // 32 bits, keep planes of the right directions.
    struct Case {
        int32_t focalFactor;
        int32_t zoomShift;
    };
    const Case cases[] = {{0x400, -10}, {0x400, -40}, {0x7FFFFFFF, 0}, {0x7FFFFFFF, -3}, {0x40000000, 4}};
    for (const Case& c : cases) {
        const Camera camera = {{1000, 2000, 3000}, c.focalFactor, 0x1234, -0x1000, c.zoomShift, 0, 0, 640, 480};
        load(camera);
        const double halfAngle = std::atan(tanHalfAngle(camera));
        const double distance = 1 << 20;
        EXPECT_NEAR(outsideBy(worldPoint(camera, 0, 0, distance)), -distance * std::sin(halfAngle), distance * 0.01)
            << c.focalFactor << " " << c.zoomShift;
        for (const Vec3& plane : cameraState.frustumPlanes)
            EXPECT_NEAR(static_cast<double>(vecLengthOf(plane)), kOne28, kOne28 * 0.01);
    }
}

TEST(Camera, SunDirectionAndLightMatrix) {
    struct Case {
        Angle16 heading;
        Angle16 elevation;
    };
    const Case cases[] = {{0, 0x4000}, {0x2000, 0x2000}, {0xC000, 0x1000}, {0x8123, -0x0800}};
    for (const Case& c : cases) {
        cameraState.lightMatrix.t[0] = 99;
        camSetSunDirection(c.heading, c.elevation);
        EXPECT_EQ(cameraState.sunDirection, vecUnitFromAngles(c.elevation, c.heading));
        // The light matrix looks along the sun.
        EXPECT_NEAR(cameraState.lightMatrix.r[2][0], cameraState.sunDirection.x, 2);
        EXPECT_NEAR(cameraState.lightMatrix.r[2][1], cameraState.sunDirection.y, 2);
        EXPECT_EQ(cameraState.lightMatrix.r[2][2], cameraState.sunDirection.z);
        EXPECT_EQ(cameraState.lightMatrix.t[0], 0);
        EXPECT_EQ(cameraState.lightMatrix.t[1], 0);
        EXPECT_EQ(cameraState.lightMatrix.t[2], 0);
        Mat3x4 expected{};
        matFromAngles((0x4000 - c.heading) & 0xFFFF, c.elevation, 0xC000, expected);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(cameraState.lightMatrix.r[i][j], expected.r[i][j]);
    }
}

TEST(Camera, LightingValuesAndCurrentQueue) {
    const std::array<uint32_t, 8> values = {1, 2, 3, 4, 0xFF102030, 0xFF404040, 0x80FFFFFF, 0};
    camSetModelLighting(values);
    EXPECT_EQ(cameraState.modelLighting, values);

    auto* queue = reinterpret_cast<TriangleQueue*>(&cameraState);  // any address will do
    EXPECT_EQ(triQueueSetCurrent(queue), queue);
    EXPECT_EQ(cameraState.currentQueue, queue);
    EXPECT_EQ(triQueueSetCurrent(nullptr), nullptr);
    EXPECT_EQ(cameraState.currentQueue, nullptr);
}

// ---- Picking -------------------------------------------------------------------

constexpr Fix12 px(int32_t pixels) { return pixels * 4096; }

TEST(PickPointInTriangle, WeightsAndRejects) {
    struct Case {
        Fix12 x, y;
        Fix12 ax, ay, bx, by, cx, cy;
        std::optional<std::pair<Fix12, Fix12>> weights;
    };
    const int32_t lo = std::numeric_limits<int32_t>::min();
    const int32_t hi = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        // Each vertex, an edge midpoint and an inner point of A B C.
        {px(100), px(100), px(100), px(100), px(200), px(100), px(100), px(200), std::pair{0, 0}},
        {px(200), px(100), px(100), px(100), px(200), px(100), px(100), px(200), std::pair{0x1000, 0}},
        {px(100), px(200), px(100), px(100), px(200), px(100), px(100), px(200), std::pair{0, 0x1000}},
        {px(150), px(150), px(100), px(100), px(200), px(100), px(100), px(200), std::pair{0x800, 0x800}},
        {px(125), px(150), px(100), px(100), px(200), px(100), px(100), px(200), std::pair{0x400, 0x800}},
        // The other winding takes the negative determinant's path.
        {px(125), px(150), px(100), px(100), px(100), px(200), px(200), px(100), std::pair{0x800, 0x400}},
        // Beyond the bounding box, and inside it but beyond the long edge.
        {px(250), px(150), px(100), px(100), px(200), px(100), px(100), px(200), std::nullopt},
        {px(150), px(99), px(100), px(100), px(200), px(100), px(100), px(200), std::nullopt},
        {px(190), px(190), px(100), px(100), px(200), px(100), px(100), px(200), std::nullopt},
        // Collinear vertices.
        {px(150), px(150), px(100), px(100), px(200), px(200), px(300), px(300), std::nullopt},
        // A sliver across the whole range: the whole area is 2^16 (divisor 1)
        // while the point's sub-area is 2^32 - 1, a quotient beyond 32 bits.
        {hi, 0, lo, 0, hi, 1, lo + 65536, 0, std::nullopt},
        // Coordinates at the limits wrap the 64-bit areas without fault.
        {0, 0, lo, lo, hi, lo, lo, hi, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<PickWeights> w = pickPointInTriangle(c.x, c.y, c.ax, c.ay, c.bx, c.by, c.cx, c.cy);
        ASSERT_EQ(w.has_value(), c.weights.has_value()) << c.x / 4096.0 << ", " << c.y / 4096.0;
        if (!w) continue;
        EXPECT_EQ(w->weightB, c.weights->first);
        EXPECT_EQ(w->weightC, c.weights->second);
    }
}

TEST(PickPointInTriangle, WeightsRebuildThePoint) {
    std::mt19937 random(31);
    int inside = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto coord = [&] { return static_cast<Fix12>(random() % (640 * 4096)); };
        const Fix12 ax = coord(), ay = coord(), bx = coord(), by = coord(), cx = coord(), cy = coord();
        const Fix12 x = coord(), y = coord();
        const std::optional<PickWeights> w = pickPointInTriangle(x, y, ax, ay, bx, by, cx, cy);
        const double area = (static_cast<double>(bx) - ax) * (static_cast<double>(cy) - ay) -
                            (static_cast<double>(cx) - ax) * (static_cast<double>(by) - ay);
        const double b = ((static_cast<double>(x) - ax) * (static_cast<double>(cy) - ay) -
                          (static_cast<double>(cx) - ax) * (static_cast<double>(y) - ay)) /
                         area;
        const double cw = ((static_cast<double>(bx) - ax) * (static_cast<double>(y) - ay) -
                           (static_cast<double>(x) - ax) * (static_cast<double>(by) - ay)) /
                          area;
        const bool clearlyInside = b > 0.001 && cw > 0.001 && b + cw < 0.999 && std::fabs(area) > 1e12;
        const bool clearlyOutside = b < -0.001 || cw < -0.001 || b + cw > 1.001;
        if (clearlyInside) {
            ASSERT_TRUE(w.has_value()) << i;
            ++inside;
        }
        if (clearlyOutside) {
            ASSERT_FALSE(w.has_value()) << i;
        }
        if (w) {
            ASSERT_NEAR(w->weightB / 4096.0, b, 0.002) << i;
            ASSERT_NEAR(w->weightC / 4096.0, cw, 0.002) << i;
        }
    }
    EXPECT_GT(inside, 1000);
}

}  // namespace
