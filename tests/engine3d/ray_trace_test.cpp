// Rays against the terrain: the ground, the water surface and the shadows'
// cast beyond the map's edge, on small maps built cell by cell; and the
// shadow pass laying a shadow on a real map through the installed casts.
#include "engine3d/ray_trace.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/fixed_math.h"
#include "engine3d/map_lattice.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "engine3d/shadows.h"
#include "engine3d/spr_builder.h"
#include "engine3d/triangle_queue.h"
#include "platform/memory.h"
#include "support/map_builder.h"
#include "support/slot_override.h"

namespace {

constexpr Angle16 kDown = -0x4000;
constexpr double kPi = 3.14159265358979323846;

const MapRecord* recordOf(const Bytes& bytes) { return reinterpret_cast<const MapRecord*>(bytes.data()); }

// Every cell at one height, its ground texture index its own number mod 256.
Bytes flatMap(uint32_t width, uint32_t height, int32_t ground, int32_t surfaceOffset = 0) {
    return buildMap(width, height, 0, [=](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        cell.ground = ground;
        cell.surfaceOffset = surfaceOffset;
        cell.flags = (r * width + c) & 0xff;
        return cell;
    });
}

// Hills and hollows of up to 3000 units, different in every cell.
Bytes bumpyMap(uint32_t width, uint32_t height) {
    return buildMap(width, height, 0, [](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        cell.ground = static_cast<int32_t>((r * 7919 + c * 104729 + r * c * 31) % 3001);
        return cell;
    });
}

struct Point {
    int32_t x, y;
};
// A point at lattice fractions u, v (of 4096) inside the rhombus of (r, c).
Point inside(uint32_t r, uint32_t c, int32_t u, int32_t v) {
    return {mapCellWorldX(r, c) + (2305 * u + 1152 * v) / 4096, mapCellWorldY(r) - 1999 * v / 4096};
}

Angle16 angleOf(double radians) { return static_cast<Angle16>(std::lround(radians / (2 * kPi) * 65536)); }

TEST(RayTrace, RaysMeetFlatGroundWhereTheyReachIt) {
    const Bytes map = flatMap(8, 8, 500);
    const Point p = inside(3, 4, 1000, 1500);  // near triangle of rhombus (3, 4)
    struct Case {
        const char* what;
        int32_t z, length;
        Angle16 heading, elevation;
        std::optional<double> distance;
    };
    const Case cases[] = {
        {"straight down", 1500, 2000, 0, kDown, 1000.0},
        {"straight down, ending just above", 1500, 999, 0, kDown, std::nullopt},
        {"straight down, ending on it: touching is not passing", 1500, 1000, 0, kDown, std::nullopt},
        {"45 degrees down along +x", 1500, 3000, 0, -0x2000, 1000.0 * std::sqrt(2.0)},
        {"45 degrees down along -y", 1500, 3000, 0xc000, -0x2000, 1000.0 * std::sqrt(2.0)},
        {"steep, across rows and columns", 3500, 6000, 0x2345, -0x3000, 3000.0 / std::sin(kPi * 3 / 8)},
        {"level, above", 600, 5000, 0x1000, 0, std::nullopt},
        {"upward", 600, 5000, 0x1000, 0x1000, std::nullopt},
        {"starting under it, upward", 400, 1000, 0, 0x4000, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RayHit> hit =
            mapTraceRayGround(recordOf(map), p.x, p.y, c.z, c.length, c.heading, c.elevation);
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (!hit) continue;
        EXPECT_NEAR(hit->distance, *c.distance, 3.0);
    }
    // The texture is the first cell's of the rhombus holding the hit.
    const std::optional<RayHit> down = mapTraceRayGround(recordOf(map), p.x, p.y, 1500, 2000, 0, kDown);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->groundTexture, 3u * 8 + 4);
    const Point far = inside(3, 4, 3000, 3000);  // far triangle, same rhombus
    const std::optional<RayHit> farDown = mapTraceRayGround(recordOf(map), far.x, far.y, 1500, 2000, 0, kDown);
    ASSERT_TRUE(farDown);
    EXPECT_EQ(farDown->groundTexture, 3u * 8 + 4);
    EXPECT_FALSE(mapTraceRayGround(nullptr, p.x, p.y, 1500, 2000, 0, kDown));
}

TEST(RayTrace, BothTrianglesOfARhombusAreTheirOwnPlanes) {
    // Rhombus (2, 2) with only its far corner raised: the near triangle is
    // flat at 0, the far one rises to 4096 at (3, 3).
    const Bytes map = buildMap(6, 6, 0, [](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        cell.ground = (r == 3 && c == 3) ? 4096 : 0;
        return cell;
    });
    struct Case {
        int32_t u, v;
        double height;
    };
    for (const Case c : {Case{1000, 1000, 0}, Case{2000, 2000, 0}, Case{3000, 3000, 1904}, Case{4000, 1000, 904},
                         Case{2500, 3500, 1904}}) {
        SCOPED_TRACE(testing::Message() << c.u << "," << c.v);
        const Point p = inside(2, 2, c.u, c.v);
        const std::optional<RayHit> hit = mapTraceRayGround(recordOf(map), p.x, p.y, 8000, 9000, 0, kDown);
        ASSERT_TRUE(hit);
        // Near the height of those fractions; exactly the lattice query's
        // height at the point itself.
        EXPECT_NEAR(8000 - hit->distance, c.height, 12.0);
        const std::optional<int32_t> ground = mapGroundHeightAt(recordOf(map), p.x, p.y);
        ASSERT_TRUE(ground);
        EXPECT_NEAR(8000 - hit->distance, *ground, 1.0);
    }
}

TEST(RayTrace, WaterSurfaceCastAddsTheOffsetAndGroundCastIgnoresIt) {
    struct Case {
        int32_t offset;
        double surfaceDistance;
    };
    for (const Case c : {Case{300, 700}, Case{0, 1000}, Case{-200, 1200}}) {
        SCOPED_TRACE(c.offset);
        const Bytes map = flatMap(8, 8, 0, c.offset);
        const Point p = inside(4, 3, 2000, 500);
        const std::optional<RayHit> surface = mapTraceRaySurface(recordOf(map), p.x, p.y, 1000, 3000, 0, kDown);
        const std::optional<RayHit> ground = mapTraceRayGround(recordOf(map), p.x, p.y, 1000, 3000, 0, kDown);
        ASSERT_TRUE(surface);
        ASSERT_TRUE(ground);
        EXPECT_NEAR(surface->distance, c.surfaceDistance, 2.0);
        EXPECT_NEAR(ground->distance, 1000, 2.0);
    }
}

// The hit of every ray of a fan over hills is on the ground and no ray passes
// ground before it: checked against a march along the ray in 4-unit steps
// through the interpolating height query, which counts a sample as under the
// ground when it lies more than 3 units below it (the rays graze the hills
// for dozens of units, where the rounding of either side decides).
TEST(RayTrace, FanOfRaysOverHillsHitsTheFirstGroundOnItsWay) {
    const Bytes map = bumpyMap(16, 16);
    const MapRecord* record = recordOf(map);
    uint32_t hits = 0, misses = 0;
    for (int32_t start = 0; start < 6; ++start) {
        const Point p = inside(6 + start % 3, 6 + start / 3, 700 * start + 300, 2900 - 450 * start);
        const int32_t z = 3500 + 300 * start;
        for (Angle16 heading = 0; heading < 0x10000; heading += 0x0b00 + 0x10 * start) {
            for (const Angle16 elevation : {-0x3800, -0x2000, -0x1200, -0x0900}) {
                const int32_t length = 9000;
                const std::optional<RayHit> hit = mapTraceRayGround(record, p.x, p.y, z, length, heading, elevation);
                std::optional<int32_t> below;
                for (int32_t t = 0; t <= length; t += 4) {
                    const Vec3 d = vecFromAngles(elevation, heading, t);
                    const std::optional<int32_t> g = mapGroundHeightAt(record, p.x + d.x, p.y + d.y);
                    ASSERT_TRUE(g) << "the fan stays inside the map";
                    if (z + d.z < *g - 3) {
                        below = t;
                        break;
                    }
                }
                SCOPED_TRACE(testing::Message() << "start " << start << " heading " << heading << " elevation "
                                                << elevation);
                if (!hit) {
                    EXPECT_FALSE(below) << "ground at " << *below;
                    ++misses;
                    continue;
                }
                ++hits;
                if (below) {
                    EXPECT_LE(hit->distance, *below + 4);
                }
                const Vec3 d = vecFromAngles(elevation, heading, hit->distance);
                const std::optional<int32_t> g = mapGroundHeightAt(record, p.x + d.x, p.y + d.y);
                ASSERT_TRUE(g);
                EXPECT_NEAR(z + d.z, *g, 12.0);
            }
        }
    }
    EXPECT_GT(hits, 100u);
    EXPECT_GT(misses, 10u);
}

TEST(RayTrace, RaysTouchingButNotPassingTheGroundMissIt) {
    // A ridge of 1000 along row 3, 0 elsewhere.
    const Bytes map = buildMap(8, 8, 0, [](uint32_t r, uint32_t) {
        MapCellSpec cell;
        cell.ground = r == 3 ? 1000 : 0;
        return cell;
    });
    // Level rays across the ridge: at its top they touch it, just under it
    // they hit its near slope.
    const Point p = inside(1, 3, 2000, 2000);
    const Angle16 south = 0xc000;  // towards negative y: rows upward
    EXPECT_FALSE(mapTraceRayGround(recordOf(map), p.x, p.y, 1000, 12000, south, 0));
    const std::optional<RayHit> under = mapTraceRayGround(recordOf(map), p.x, p.y, 999, 12000, south, 0);
    ASSERT_TRUE(under);
    // Row 3 lies at y = -5997; the slope from row 2 rises 1000 over 1999.
    const double toRidge = p.y - mapCellWorldY(3);
    EXPECT_NEAR(under->distance, toRidge - 2, 3.0);
    // A ray straight down onto a vertex of the lattice.
    const std::optional<RayHit> vertex =
        mapTraceRayGround(recordOf(map), mapCellWorldX(3, 4), mapCellWorldY(3), 1500, 1000, 0, kDown);
    ASSERT_TRUE(vertex);
    EXPECT_NEAR(vertex->distance, 500, 2.0);
}

TEST(RayTrace, RaysFromOutsideAreWalkedInAndTheEdgeIsContinuedOnlyForShadows) {
    const Bytes map = flatMap(10, 10, 500);
    const MapRecord* record = recordOf(map);
    // Straight down, left of the map: only the shadow cast meets the border
    // continued.
    const int32_t y5 = mapCellWorldY(5) - 300;  // inside rhombus row 5
    EXPECT_FALSE(mapTraceRayGround(record, -20000, y5, 1500, 2000, 0, kDown));
    EXPECT_FALSE(mapTraceRaySurface(record, -20000, y5, 1500, 2000, 0, kDown));
    const std::optional<RayHit> shadow = mapTraceRayShadow(record, -20000, y5, 1500, 2000, 0, kDown);
    ASSERT_TRUE(shadow);
    EXPECT_NEAR(shadow->distance, 1000, 2.0);
    EXPECT_EQ(shadow->groundTexture, 5u * 10);  // the nearest cell: row 5, column 0
    // Beyond a corner: the corner cell.
    const std::optional<RayHit> corner = mapTraceRayShadow(record, -20000, 20000, 1500, 2000, 0, kDown);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->groundTexture, 0u);

    // From outside, descending into the map: the hit lies inside. (The
    // ray's climb is 1961 rounded down from 1960.3, which moves the hit by
    // some units over its 10000.)
    const Angle16 elevation = -0x400;
    const double expected = 1000 / std::sin(0x400 / 65536.0 * 2 * kPi);
    for (auto cast : {mapTraceRayGround, mapTraceRayShadow}) {
        const std::optional<RayHit> hit = cast(record, 0, y5, 1500, 20000, 0, elevation);
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->distance, expected, 8.0);
    }
    // Straight down just past the last column: the shadow cast hits the edge
    // continued, the ground cast nothing.
    const int32_t x9 = mapCellWorldX(5, 9);
    EXPECT_FALSE(mapTraceRayGround(record, x9 + 2000, y5, 1500, 2000, 0, kDown));
    EXPECT_TRUE(mapTraceRayShadow(record, x9 + 2000, y5, 1500, 2000, 0, kDown));
}

TEST(RayTrace, TinyMapsAndExtremeValuesAreSafe) {
    // A map of one cell has no rhombus of its own: only the shadow cast,
    // which continues that cell everywhere, meets it.
    const Bytes tiny = flatMap(1, 1, 300);
    EXPECT_FALSE(mapTraceRayGround(recordOf(tiny), 5000, -5000, 1300, 2000, 0, kDown));
    const std::optional<RayHit> hit = mapTraceRayShadow(recordOf(tiny), 5000, -5000, 1300, 2000, 0, kDown);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 1000, 2.0);
    // Heights and rays at the ends of the 32-bit range: whatever the result,
    // no overflow (the sanitizers watch) and no endless walk.
    const Bytes wild = buildMap(6, 6, 0, [](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        cell.ground = (r + c) % 2 == 0 ? INT32_MAX : INT32_MIN;
        cell.surfaceOffset = (r * c) % 3 == 0 ? INT32_MAX : INT32_MIN;
        return cell;
    });
    for (const int32_t v : {INT32_MIN, -1, 0, 9000, INT32_MAX}) {
        for (const Angle16 angle : {0, 0x4000, -0x4000, 0x7fff, 0x12345}) {
            for (auto cast : {mapTraceRayGround, mapTraceRaySurface, mapTraceRayShadow}) {
                const auto flipped = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
                (void)cast(recordOf(wild), v, flipped, v, INT32_MAX, angle, angle);
                (void)cast(recordOf(wild), 9000, -9000, v, v, angle, -angle);
            }
        }
    }
}

TEST(RayTrace, RaysAreWalkedThroughAtMost1023Rhombi) {
    const Bytes map = flatMap(8, 8, 0);
    const int32_t y = mapCellWorldY(4);
    const int32_t target = mapCellWorldX(4, 3);
    const int32_t z = 1000000;
    for (const int32_t columns : {900, 1100}) {
        SCOPED_TRACE(columns);
        const int32_t x = target - 2305 * columns;
        const double run = target - x;
        const Angle16 elevation = -angleOf(std::atan2(z, run));
        const std::optional<RayHit> hit = mapTraceRayGround(recordOf(map), x, y, z, 3000000, 0, elevation);
        EXPECT_EQ(hit.has_value(), columns == 900);
    }
}

TEST(RayTrace, ModelRoutinesHoldTheMapsCasts) {
    const Bytes map = bumpyMap(10, 10);
    const Point p = inside(4, 4, 1200, 800);
    for (const Angle16 heading : {0, 0x3000, 0x9000}) {
        const std::optional<RayHit> ground = mapTraceRayGround(recordOf(map), p.x, p.y, 4000, 9000, heading, -0x2000);
        const std::optional<RayHit> shadow = mapTraceRayShadow(recordOf(map), p.x, p.y, 4000, 9000, heading, -0x2000);
        ASSERT_TRUE(ground);
        ASSERT_TRUE(shadow);
        EXPECT_EQ(modelWorldRoutines.mapTraceRayGround(recordOf(map), p.x, p.y, 4000, 9000, heading, -0x2000),
                  ground->distance);
        EXPECT_EQ(modelWorldRoutines.mapTraceRayShadow(recordOf(map), p.x, p.y, 4000, 9000, heading, -0x2000),
                  shadow->distance);
    }
    EXPECT_EQ(modelWorldRoutines.mapTraceRayGround(recordOf(map), p.x, p.y, 4000, 100, 0, kDown), std::nullopt);
}

// ---- The shadow pass on a real map -------------------------------------------------

const Bytes* shownMap = nullptr;
const MapRecord* viewShowing(const ViewRecord*) { return shownMap != nullptr ? recordOf(*shownMap) : nullptr; }
void ignoreUpload(TextureSet*, uint32_t) {}

class RealMapShadowTest : public testing::Test {
protected:
    // A queue an earlier suite left behind would otherwise be freed by the
    // next triQueueCreate inside the heap memInit makes anew.
    static void SetUpTestSuite() {
        triQueueFree();
        memInit();
    }
    void SetUp() override {
        ASSERT_TRUE(shadowCreateAtlas(kShadowDefaultTextureCount, kShadowDefaultSlotSize, kShadowDefaultTextureSide));
        const Result<TriangleQueue*> queue = triQueueCreate(1024);
        ASSERT_TRUE(queue);
        queue_ = *queue;
        triQueueSetCurrent(queue_);
        spr::Model model = spr::cubeModel(31, 100);
        model.shadowLod = 0;
        image_ = spr::build(model);
        node_.model = *modelRegister(image_.data(), static_cast<uint32_t>(image_.size()));
        node_.radius = node_.model->radius;
        node_.colour = 0xff808080u;
        node_.flags = kNodeCastsShadow;
    }
    void TearDown() override {
        shownMap = nullptr;
        shadowFreeAtlas();
        triQueueFree();
        modelForgetAll();
    }

    // The cube at (x, y, z) seen from above and behind along +x, the sun
    // along +x 45 degrees down.
    void project(int32_t x, int32_t y, int32_t z) {
        camSetClipRect(0, 0, 640, 480);
        camSetView(x - 6000, y, z + 6000, 1024, 0, -0x2000, 2);
        camSetViewport(0, 0, 640, 480);
        camSetSunDirection(0, -0x2000);
        camUpdateFrustum();
        node_.world = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {x, y, z}};
        triQueueReset();
        shadowBeginFrame();
        shadowProject(node_, reinterpret_cast<ViewRecord*>(&viewToken_));
    }

    SlotOverride<decltype(modelWorldRoutines.viewMap)> view_{modelWorldRoutines.viewMap, viewShowing};
    SlotOverride<decltype(device3DServices.dev3dUpdateAlphaTexture)> upload_{device3DServices.dev3dUpdateAlphaTexture,
                                                                            ignoreUpload};
    TriangleQueue* queue_ = nullptr;
    std::vector<uint8_t> image_;
    SceneNode node_{};
    int viewToken_ = 0;
};

TEST_F(RealMapShadowTest, ShadowLiesOnTheMapsGroundDownTheSunsRays) {
    const Bytes map = flatMap(16, 16, 700);
    shownMap = &map;
    const int32_t x = mapCellWorldX(8, 8), y = mapCellWorldY(8);
    project(x, y, 820);
    ASSERT_EQ(triQueueCount(queue_), kShadowTriangles);
    int64_t sumX = 0;
    for (uint32_t i = 8; i < 12; ++i) sumX += shadowAtlas.corners[i].position.x;
    EXPECT_NEAR(static_cast<double>(sumX) / 4, x + 120, 8);
    for (const ShadowCorner& corner : shadowAtlas.corners) EXPECT_NEAR(corner.position.z, 700, 3);
}

TEST_F(RealMapShadowTest, ShadowFollowsASlope) {
    // Ground rising along +x by one unit in four.
    const Bytes map = buildMap(16, 16, 0, [](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        cell.ground = mapCellWorldX(r, c) / 4;
        return cell;
    });
    shownMap = &map;
    const int32_t x = mapCellWorldX(8, 6), y = mapCellWorldY(8);
    project(x, y, x / 4 + 150);
    ASSERT_EQ(triQueueCount(queue_), kShadowTriangles);
    for (const ShadowCorner& corner : shadowAtlas.corners) {
        const std::optional<int32_t> ground = mapGroundHeightAt(recordOf(map), corner.position.x, corner.position.y);
        ASSERT_TRUE(ground);
        EXPECT_NEAR(corner.position.z, *ground, 3);
    }
}

TEST_F(RealMapShadowTest, NoShadowOffTheMap) {
    const Bytes map = flatMap(16, 16, 0);
    shownMap = &map;
    project(-30000, 30000, 120);  // beyond the map: no ground under the object
    EXPECT_EQ(triQueueCount(queue_), 0u);
}

}  // namespace
