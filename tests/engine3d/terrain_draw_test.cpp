// The terrain pass: spans of the rows in view, lighting and projection of the
// cells, ground and water triangles in the queue, the ground point under the
// pointer, and what a frame with an unchanged camera reuses.
#include "engine3d/terrain_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/palette_file.h"
#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/fog_fade.h"
#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/map_waves.h"
#include "engine3d/terrain_light.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_window.h"
#include "platform/memory.h"
#include "support/map_builder.h"
#include "support/slot_override.h"

namespace {

constexpr uint32_t kTextures = 3;
constexpr uint32_t kSlotsPerBlock = kGroundTemplateBlock / kTerrainTemplateSize;
constexpr Fix12 kNowhere = -0x1000000;

// Every ground template names itself in u[0]: texture index * 1000 + offset.
int32_t groundId(uint32_t texture, uint32_t offset) { return static_cast<int32_t>(texture * 1000 + offset); }
constexpr int32_t kSurfaceId = 9000;

struct FakeTextureSet {
    TextureSet set;
    TextureDescriptor descriptors[2];
};

uint32_t priorityOf(const TriangleRecord& r) { return (r.flags & kTriPriorityMask) >> kTriPriorityShift; }

class TerrainDraw : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }

    void SetUp() override {
        std::vector<TemplateSpec> ground;
        for (uint32_t t = 0; t < kTextures; ++t) {
            for (uint32_t slot = 0; slot < kSlotsPerBlock; ++slot) {
                ground.push_back({.u = {groundId(t, slot * 32), 1, 2}, .v = {3, 4, 5}, .texture = t, .palette = 1});
            }
        }
        groundTemplates_ = buildTemplates(0, ground);
        surfaceTemplates_ = buildTemplates(1, {{.u = {kSurfaceId, 0, 0}, .texture = 0, .palette = 2},
                                               {.u = {kSurfaceId + 1, 0, 0}, .texture = 7, .palette = 2}});
        groundPalette_ = buildPal({{0, 0}, {0xff112233, 0}});
        surfacePalette_ = buildPal({{0, 0}, {0, 0}, {0x80445566, 0}});
        letterA_.set.imageCount = 2;
        water_.set.imageCount = 1;
        TerrainGraphics& g = terrainGraphics;
        g = TerrainGraphics{};
        g.groundTemplates = groundTemplates_.data() + kTemplateFileHead;
        g.groundTemplateBytes = static_cast<uint32_t>(groundTemplates_.size() - kTemplateFileHead);
        g.surfaceTemplates = surfaceTemplates_.data() + kTemplateFileHead;
        g.surfaceTemplateBytes = static_cast<uint32_t>(surfaceTemplates_.size() - kTemplateFileHead);
        g.surfaceTemplateBits = 1;
        g.groundTextureSets[0] = &letterA_.set;
        g.surfaceTextureSet = &water_.set;
        g.groundPalette = reinterpret_cast<PaletteFile*>(groundPalette_.data());
        g.surfacePalette = reinterpret_cast<PaletteFile*>(surfacePalette_.data());

        WaveTable.fill({});
        lightClearAll();
        makeQueue(4096);
        view.state = kViewTerrain;
        resetPick(kNowhere, kNowhere);
    }
    void TearDown() override {
        terrainGraphics = TerrainGraphics{};
        lightClearAll();
        triQueueFree();
    }

    void makeQueue(uint32_t capacity) {
        const Result<TriangleQueue*> made = triQueueCreate(capacity);
        ASSERT_TRUE(made.has_value());
        view.queue = triQueueSetCurrent(*made);
    }

    void resetPick(Fix12 x, Fix12 y) {
        view.pick = PickResult{.node = nullptr,
                               .nodeDepth = kViewNoDepth,
                               .groundX = kViewNoDepth,
                               .groundY = kViewNoDepth,
                               .terrainDepth = kViewNoDepth,
                               .mouseX = x,
                               .mouseY = y};
    }

    // A 640 x 480 view whose side planes stand at 45 degrees to the view
    // direction.
    static void setCamera(int32_t x, int32_t y, int32_t z, Angle16 yaw, Angle16 pitch) {
        camSetClipRect(0, 0, 640, 480);
        camSetView(x, y, z, 0x400, yaw, pitch, 2);
        camSetViewport(0, 0, 640, 480);
        camUpdateFrustum();
        lightToView();
    }

    // The map, its cells lit white, fully bright; straight down at it from
    // high enough to see all of it.
    void useMap(uint32_t width, uint32_t height, const MapCellRule& rule = {}) {
        width_ = width;
        map_ = buildMap(width, height, 0, [&rule](uint32_t r, uint32_t c) {
            MapCellSpec spec = rule ? rule(r, c) : MapCellSpec{};
            spec.tint = 0xffffffff;
            return spec;
        });
        for (uint32_t r = 0; r < height; ++r) {
            for (uint32_t c = 0; c < width; ++c) {
                putU32(map_, mapCellOffset(width, r, c) + 0x58, 0xffffffff);
                putU32(map_, mapCellOffset(width, r, c) + 0x5c, 0xc0ffffff);
                map_[mapCellOffset(width, r, c) + 0x68] = 0xff;
            }
        }
        view.map = reinterpret_cast<MapRecord*>(map_.data());
        const int32_t centreX = (2305 * static_cast<int32_t>(width - 1) + 1152 * static_cast<int32_t>(height - 1)) / 2;
        const int32_t centreY = -1999 * static_cast<int32_t>(height - 1) / 2;
        setCamera(centreX, centreY, 60000 + 4000 * static_cast<int32_t>(std::max(width, height)), 0, -0x4000);
    }

    void draw() { terrainDraw(view.map, &view); }

    uint32_t count() const { return view.queue->count; }
    const TriangleRecord& record(uint32_t i) const { return view.queue->records[i]; }
    uint32_t word(uint32_t r, uint32_t c, uint32_t field) const {
        return getU32(map_, mapCellOffset(width_, r, c) + field);
    }
    void setWord(uint32_t r, uint32_t c, uint32_t field, uint32_t value) {
        putU32(map_, mapCellOffset(width_, r, c) + field, value);
    }
    MapCell cell(uint32_t r, uint32_t c) { return MapCell(map_.data() + mapCellOffset(width_, r, c)); }

    // The triangles of the lattice that reach the screen, by projecting every
    // vertex afresh: all three in front of the near limit and for every side
    // of the clip rectangle one of them inside it.
    uint32_t visibleLatticeTriangles(uint32_t height) const {
        const auto inside = [&](uint32_t r, uint32_t c, uint32_t& bits) {
            Vec3 v{};
            matTransformPoint(cameraState.viewMatrix,
                              {static_cast<int32_t>(word(r, c, 0x40)), static_cast<int32_t>(word(r, c, 0x44)),
                               static_cast<int32_t>(word(r, c, 0x48))},
                              v);
            if (v.z <= cameraState.focalFactor) return false;
            const Vec2 s = camProject(v);
            const ClipRect& clip = cameraState.clipRect;
            bits |= (s.x >= clip.left ? 1 : 0) | (s.y >= clip.top ? 2 : 0) | (s.x < clip.right ? 4 : 0) |
                    (s.y < clip.bottom ? 8 : 0);
            return true;
        };
        uint32_t n = 0;
        for (uint32_t r = 0; r + 1 < height; ++r) {
            for (uint32_t c = 0; c + 1 < width_; ++c) {
                const uint32_t tri[2][3][2] = {{{r, c}, {r + 1, c}, {r, c + 1}},
                                               {{r + 1, c}, {r + 1, c + 1}, {r, c + 1}}};
                for (const auto& t : tri) {
                    uint32_t bits = 0;
                    bool front = true;
                    for (const auto& v : t) front = inside(v[0], v[1], bits) && front;
                    if (front && bits == 15) ++n;
                }
            }
        }
        return n;
    }

    ViewRecord view{};
    Bytes map_;
    uint32_t width_ = 0;
    Bytes groundTemplates_;
    Bytes surfaceTemplates_;
    Bytes groundPalette_;
    Bytes surfacePalette_;
    FakeTextureSet letterA_{};
    FakeTextureSet water_{};
};

// ---- Ground triangles --------------------------------------------------------------

TEST_F(TerrainDraw, AWholeMapInViewGivesTwoGroundTrianglesPerRhombus) {
    useMap(8, 6);
    draw();
    ASSERT_EQ(count(), 2u * 7 * 5);
    const TriangleRecord& first = record(0);
    EXPECT_EQ(first.flags, kTriFlagTextured) << "textured, opaque, priority 0";
    EXPECT_EQ(first.texture, &textureSetDescriptors(&letterA_.set)[0]);
    EXPECT_EQ(first.materialColour, 0xff112233u);
    EXPECT_EQ(first.vertex[0].u, groundId(0, 0));
    EXPECT_EQ(first.vertex[2].v, 5);
    // Rhombus (0, 0): its first triangle is (0, 0), (1, 0), (0, 1).
    const uint32_t cells[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
        const auto [r, c] = cells[k];
        EXPECT_EQ(static_cast<uint32_t>(first.vertex[k].screenX), word(r, c, 0x0c));
        EXPECT_EQ(static_cast<uint32_t>(first.vertex[k].screenY), word(r, c, 0x10));
        EXPECT_EQ(first.vertex[k].depth, word(r, c, 0x1c));
        EXPECT_EQ(first.vertex[k].colour, 0xffffffffu);
    }
    // Every cell in view was projected inside the screen.
    EXPECT_EQ(word(3, 3, 0x50) & 0x3e0000, 0x1e0000u);
    EXPECT_EQ(view.pick.terrainDepth, kViewNoDepth) << "the pointer is not over the view";
}

TEST_F(TerrainDraw, ALetterSetThatIsNotLoadedDrawsUntextured) {
    useMap(3, 3, [](uint32_t, uint32_t) { return MapCellSpec{.flags = 1}; });  // letter b
    draw();
    ASSERT_EQ(count(), 8u);
    EXPECT_EQ(record(0).texture, nullptr);
    EXPECT_EQ(record(0).flags & kTriFlagTextured, 0u);
    EXPECT_EQ(record(0).vertex[0].u, groundId(1, 0));
}

struct LayerCase {
    uint32_t tp, tq, tr;
    // (template texture, offset, priority) of each triangle of the first
    // lattice triangle, base first.
    std::vector<std::array<uint32_t, 3>> layers;
};

TEST_F(TerrainDraw, WhereTexturesMeetOverlaysFollowTheBase) {
    const LayerCase kCases[] = {
        {0, 0, 0, {{0, 0x00, 0}}},
        {0, 0, 1, {{0, 0x00, 0}, {1, 0x20, 1}}},
        {0, 1, 0, {{0, 0x00, 0}, {1, 0x40, 1}}},
        {1, 2, 2, {{1, 0x00, 0}, {2, 0x60, 1}}},
        {0, 1, 2, {{0, 0x00, 0}, {1, 0x80, 1}, {2, 0xa0, 2}}},
    };
    for (const LayerCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.tp << c.tq << c.tr);
        // One rhombus: the first triangle is P (0, 0), Q (1, 0), R (0, 1).
        useMap(2, 2, [&c](uint32_t r, uint32_t col) {
            const uint32_t t = r == 1 ? c.tq : col == 1 ? c.tr : c.tp;
            return MapCellSpec{.flags = t | 0x100 * (r + col)};  // variants differ; only 0 has templates
        });
        // Variant 0 everywhere the templates are looked up.
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t col = 0; col < 2; ++col) setWord(r, col, 0x50, word(r, col, 0x50) & 0xff);
        }
        triQueueReset();
        draw();
        ASSERT_GE(count(), c.layers.size());
        for (size_t i = 0; i < c.layers.size(); ++i) {
            const auto [texture, offset, priority] = c.layers[i];
            EXPECT_EQ(record(i).vertex[0].u, groundId(texture, offset));
            EXPECT_EQ(priorityOf(record(i)), priority);
            EXPECT_EQ((record(i).flags & kTriFlagRemap) != 0, priority != 0);
        }
    }
}

TEST_F(TerrainDraw, ACellWithoutGroundTakesItsTrianglesAway) {
    // Everything under water, the centre without ground: of the eight
    // triangles the six around the centre go, ground and water alike.
    useMap(3, 3, [](uint32_t r, uint32_t c) {
        return MapCellSpec{.surfaceOffset = 50, .flags = r == 1 && c == 1 ? kCellNoGround : 0};
    });
    draw();
    uint32_t water = 0;
    for (uint32_t i = 0; i < count(); ++i) water += record(i).vertex[0].u == kSurfaceId ? 1 : 0;
    EXPECT_EQ(count() - water, 2u);
    EXPECT_EQ(water, 2u);
}

// ---- Water --------------------------------------------------------------------------

TEST_F(TerrainDraw, WaterIsDrawnOverTrianglesWithAWetCornerOnly) {
    useMap(3, 3, [](uint32_t r, uint32_t c) {
        return MapCellSpec{.ground = 10, .surfaceOffset = r == 0 && c == 0 ? 100 : r == 2 ? 0 : -5};
    });
    draw();
    ASSERT_EQ(count(), 9u) << "eight ground triangles and one of water";
    const TriangleRecord& water = record(1);  // right after the ground of the first lattice triangle
    EXPECT_EQ(water.vertex[0].u, kSurfaceId);
    EXPECT_EQ(water.flags, 0x6000u | kTriFlagTextured);
    EXPECT_EQ(water.texture, &textureSetDescriptors(&water_.set)[0]);
    EXPECT_EQ(water.materialColour, 0x80445566u);
    EXPECT_EQ(water.vertex[0].colour, 0xc0ffffffu);
    EXPECT_EQ(water.vertex[1].colour, 0x00ffffffu) << "a dry corner: the surface colour mask";
    EXPECT_EQ(static_cast<uint32_t>(water.vertex[0].screenX), word(0, 0, 0x2c));
    EXPECT_EQ(water.vertex[0].depth, word(0, 0, 0x3c));
    EXPECT_NE(water.vertex[0].depth, record(0).vertex[0].depth) << "the surface lies above the ground";
    // The cells of that triangle know water was drawn there.
    EXPECT_NE(word(0, 0, 0x50) & kCellWaterDrawn, 0u);
    EXPECT_NE(word(1, 0, 0x50) & kCellWaterDrawn, 0u);
    EXPECT_NE(word(0, 1, 0x50) & kCellWaterDrawn, 0u);
    EXPECT_EQ(word(1, 1, 0x50) & kCellWaterDrawn, 0u);
}

TEST_F(TerrainDraw, AVertexUnderWaterDarkensByHalfItsDepth) {
    useMap(3, 3, [](uint32_t r, uint32_t c) { return MapCellSpec{.surfaceOffset = r == 0 && c == 0 ? 100 : 0}; });
    draw();
    EXPECT_EQ(record(0).vertex[0].colour, terrainFogColour(0xffffffff, 0xff - 50));
    EXPECT_EQ(record(0).vertex[0].colour, 0xffcdcdcdu);
    EXPECT_EQ(record(0).vertex[1].colour, 0xffffffffu);
}

struct FogColourCase {
    uint32_t colour;
    int32_t brightness;
    uint32_t expected;
};

TEST(TerrainFogColour, ChannelsByTheBrightnessAlphaKept) {
    static constexpr FogColourCase kCases[] = {
        {0xffffffff, 255, 0xffffffff}, {0xffffffff, 0, 0xff000000}, {0x80ff8040, 128, 0x80804020},
        {0xffffffff, -20, 0xff000000}, {0x12345678, 0x87, 0x121b2d3f},
    };
    for (const FogColourCase& c : kCases) {
        SCOPED_TRACE(c.brightness);
        EXPECT_EQ(terrainFogColour(c.colour, c.brightness), c.expected);
    }
}

TEST_F(TerrainDraw, PointLightsReachOnlyFullyLitGround) {
    useMap(3, 3);
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) setWord(r, c, 0x58, 0xff404040);
    }
    map_[mapCellOffset(3, 0, 1) + 0x68] = 0xfe;
    ASSERT_NE(lightAdd(1152, 0, 0, 0x00ffffff, 4000, 0), nullptr);
    lightToView();
    draw();
    EXPECT_EQ(word(2, 2, 0x60), 0xff404040u) << "out of the light's reach";
    EXPECT_GT(word(0, 0, 0x60) & 0xff, 0x40u) << "in reach and fully lit";
    EXPECT_EQ(word(0, 1, 0x60), 0xff404040u) << "in reach but dimmed by the fog";
}

// Many lights over a map wider than the groups of cells that pick their
// lights together, some cells dimmed, some under water, seen from above and
// across: every colour the pass works out is the one each cell gets lit on
// its own with every light of the view, also when the pass reuses the
// ground of the frame before.
TEST_F(TerrainDraw, ColoursFromPickedLightsAreThoseOfAllLights) {
    constexpr uint32_t kWidth = 45;
    constexpr uint32_t kHeight = 24;
    useMap(kWidth, kHeight, [](uint32_t r, uint32_t c) {
        return MapCellSpec{.ground = static_cast<int32_t>((r * 7 + c * 13) % 11) * 60,
                           .surfaceOffset = (r + c) % 5 == 0 ? 4000 : 0};
    });
    for (uint32_t r = 0; r < kHeight; ++r) {
        for (uint32_t c = 0; c < kWidth; ++c) {
            setWord(r, c, 0x58, 0xff202020 + (r << 16) + c);
            setWord(r, c, 0x5c, 0xc0302010 + c);
            if ((r * 3 + c) % 7 == 0) map_[mapCellOffset(kWidth, r, c) + 0x68] = 0xfe;
        }
    }
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 240; ++i) {
        const auto x = static_cast<int32_t>(next(2305 * kWidth + 1152 * kHeight));
        const auto y = -static_cast<int32_t>(next(1999 * kHeight));
        const auto z = static_cast<int32_t>(next(9000)) - 1000;
        LightSlot* const light = lightAdd(x, y, z, 0x010101u + next(0xfefefe), 500 + static_cast<int32_t>(next(9000)),
                                          i % 4 == 0 ? 100 : 0);
        ASSERT_NE(light, nullptr);
    }
    lightUpdate(37);  // the fading ones part way

    // Each cell of the spans lit on its own from the map as it was before the
    // pass, against what the pass gave it.
    const auto drawAndCompare = [&](bool reduced) {
        triQueueReset();
        const Bytes before = map_;
        draw();
        ASSERT_GT(count(), 0u);
        const Bytes drawn = map_;
        map_ = before;
        view.map = reinterpret_cast<MapRecord*>(map_.data());
        uint32_t lights = 0;
        for (uint32_t r = 0; r < kHeight; ++r) {
            const TerrainRowSpan span = TerrainRowSpans[r];
            for (int32_t c = std::max(span.first, 0); c < std::min(span.end, static_cast<int32_t>(kWidth)); ++c) {
                const auto column = static_cast<uint32_t>(c);
                if (reduced) {
                    terrainLightVerticesReduced(cell(r, column));
                } else {
                    terrainLightVertices(cell(r, column));
                }
                if ((word(r, column, 0x60) & 0xffff) != ((0x20 << 8) | (0x20 + column))) ++lights;
                for (const uint32_t field : {0x60u, 0x64u}) {
                    ASSERT_EQ(getU32(drawn, mapCellOffset(kWidth, r, column) + field), word(r, column, field))
                        << "row " << r << " column " << c << " field " << field;
                }
            }
        }
        EXPECT_GT(lights, 50u) << "lights reach many vertices";
        map_ = drawn;
        view.map = reinterpret_cast<MapRecord*>(map_.data());
    };
    for (const bool fromAbove : {true, false}) {
        SCOPED_TRACE(fromAbove);
        if (!fromAbove) setCamera(20000, -15000, 3000, 0x1000, -0x1000);
        view.state &= ~kViewWholePainted;
        drawAndCompare(false);
        // The next frame keeps the ground; the waves and a light move.
        view.state |= kViewWholePainted;
        for (WaveEntry& w : WaveTable) w.dz = 150;
        LightSlots[3].x += 700;
        lightToView();
        drawAndCompare(true);
        WaveTable.fill({});
    }
}

// ---- The view ---------------------------------------------------------------------------

// The cameras of the view's tests: inside the map looking across it; at a
// corner looking out; beyond an edge looking back in.
struct Camera {
    int32_t x, y, z;
    Angle16 yaw, pitch;
};
constexpr Camera kCameras[] = {
    {20000, -15000, 3000, 0x1000, -0x1000},
    {0, 0, 5000, 0x6000, -0x1800},
    {30000, -8000, 4000, 0xa000, -0x2000},
    {-8000, -20000, 2500, 0x0, -0x800},
};

TEST_F(TerrainDraw, SidesOfTheViewAndTheMapsEdgesCullWhatCannotBeSeen) {
    useMap(20, 16);
    for (const Camera& c : kCameras) {
        SCOPED_TRACE(c.yaw);
        setCamera(c.x, c.y, c.z, c.yaw, c.pitch);
        triQueueReset();
        view.state &= ~kViewWholePainted;
        draw();
        EXPECT_EQ(count(), visibleLatticeTriangles(16));
        EXPECT_LT(count(), 2u * 19 * 15);
        for (uint32_t i = 0; i < count(); ++i) {
            const auto& v = record(i).vertex;
            const ClipRect& clip = cameraState.clipRect;
            EXPECT_TRUE(v[0].screenX >= clip.left || v[1].screenX >= clip.left || v[2].screenX >= clip.left);
            EXPECT_TRUE(v[0].screenY < clip.bottom || v[1].screenY < clip.bottom || v[2].screenY < clip.bottom);
        }
    }
}

// A moved camera sets the behind bits again only on the cells the last
// frame lit; the map must come out byte for byte as when every cell is set.
TEST_F(TerrainDraw, AMovedCameraLeavesTheMapAsSettingEveryCellWould) {
    useMap(20, 16);
    // A map record as every map from outside becomes one.
    ASSERT_TRUE(mapRecordCheck(map_.data(), static_cast<uint32_t>(map_.size())).has_value());
    const auto drawFrom = [&](const Camera& c) {
        setCamera(c.x, c.y, c.z, c.yaw, c.pitch);
        triQueueReset();
        view.state &= ~kViewWholePainted;
        draw();
    };
    for (const Camera& from : kCameras) {
        for (const Camera& to : kCameras) {
            SCOPED_TRACE(testing::Message() << from.yaw << " then " << to.yaw);
            drawFrom(from);
            Bytes fresh = map_;  // a second map: the whole of it is set
            drawFrom(to);
            const uint32_t triangles = count();
            MapRecord* const kept = view.map;
            const Result<MapRecord*> second = mapRecordCheck(fresh.data(), static_cast<uint32_t>(fresh.size()));
            ASSERT_TRUE(second.has_value());
            view.map = *second;
            drawFrom(to);
            EXPECT_EQ(count(), triangles);
            EXPECT_TRUE(fresh == map_);
            view.map = kept;
        }
    }
}

TEST_F(TerrainDraw, RowsBeyondTheSpanTableAreNotDrawn) {
    useMap(2, 300);
    draw();
    EXPECT_EQ(count(), 2u * (kTerrainMaxRows - 1));
}

TEST_F(TerrainDraw, TheGroundPointUnderThePointer) {
    useMap(6, 6);
    draw();
    // The centre of the first triangle of rhombus (2, 3).
    const auto centre = [&](uint32_t offset) {
        return static_cast<int32_t>(
            (int64_t{static_cast<int32_t>(word(2, 3, offset))} + static_cast<int32_t>(word(3, 3, offset)) +
             static_cast<int32_t>(word(2, 4, offset))) /
            3);
    };
    resetPick(centre(0x0c), centre(0x10));
    triQueueReset();
    draw();
    EXPECT_NEAR(view.pick.groundX, centre(0x40), 8);
    EXPECT_NEAR(view.pick.groundY, centre(0x44), 8);
    EXPECT_EQ(view.pick.terrainDepth, static_cast<int32_t>(word(2, 3, 0x1c)));

    // With a surface colour mask of non-zero alpha the water is picked, where
    // there is water.
    terrainGraphics.surfaceColourMask = 0xff00ffff;
    resetPick(centre(0x0c), centre(0x10));
    triQueueReset();
    draw();
    EXPECT_EQ(view.pick.terrainDepth, kViewNoDepth) << "no water here";
    for (uint32_t r = 0; r < 6; ++r) {
        for (uint32_t c = 0; c < 6; ++c) setWord(r, c, 0x4c, 400);
    }
    view.state &= ~kViewWholePainted;
    triQueueReset();
    draw();
    resetPick(centre(0x2c), centre(0x30));  // the centre of the projected water
    triQueueReset();
    draw();
    EXPECT_NEAR(view.pick.groundX, centre(0x40), 8);
    EXPECT_EQ(view.pick.terrainDepth, static_cast<int32_t>(word(2, 3, 0x3c)));
    EXPECT_LT(view.pick.terrainDepth, static_cast<int32_t>(word(2, 3, 0x1c))) << "the water is nearer";
}

TEST_F(TerrainDraw, AnUnchangedCameraReusesTheGroundAndMovesOnlyTheWater) {
    useMap(4, 4, [](uint32_t, uint32_t) { return MapCellSpec{.surfaceOffset = 200}; });
    draw();
    const uint32_t triangles = count();
    const uint32_t groundX = word(1, 1, 0x0c);
    const uint32_t surfaceX = word(1, 1, 0x2c);
    EXPECT_EQ(getU32(map_, 0xb4) & kMapCellsRelight, 0u) << "lit";

    // The view painted it whole; the camera moves without camChanged (it
    // always calls it; here it shows what is kept), and the waves move.
    view.state |= kViewWholePainted;
    setCamera(cameraState.eye.x + 3000, cameraState.eye.y + 3000, cameraState.eye.z, 0, -0x4000);
    for (WaveEntry& w : WaveTable) w.dx = w.dy = 500;
    triQueueReset();
    draw();
    EXPECT_EQ(count(), triangles);
    EXPECT_EQ(word(1, 1, 0x0c), groundX) << "the ground vertex of the last frame";
    EXPECT_NE(word(1, 1, 0x2c), surfaceX) << "the water again";
    EXPECT_NE(view.state & kViewWholePainted, 0u);

    // Changed cells: everything again, and the view's reuse ends.
    putU32(map_, 0xb4, kMapCellsChanged | kMapCellsRelight);
    triQueueReset();
    draw();
    EXPECT_NE(word(1, 1, 0x0c), groundX);
    EXPECT_EQ(view.state & kViewWholePainted, 0u);
    // The renderer clears its own bit; the world's drives keep theirs.
    EXPECT_EQ(getU32(map_, 0xb4), kMapCellsChanged);
}

TEST_F(TerrainDraw, AFullQueueEndsTheTrianglesCleanly) {
    makeQueue(10);
    useMap(5, 5, [](uint32_t r, uint32_t c) { return MapCellSpec{.flags = (r + c) % 3}; });
    draw();
    EXPECT_EQ(count(), 9u);
}

// ---- Spans along the lattice -------------------------------------------------------------

struct SpanCase {
    Vec3 plane;
    Vec3 eye;
    // The span of rows 0, 2 and 5 after the plane.
    TerrainRowSpan rows[3];
};

TEST(TerrainClipSpans, PlanesCutColumnsOrWholeRows) {
    const Bytes map = buildMap(10, 8);
    const auto* record = reinterpret_cast<const MapRecord*>(map.data());
    constexpr int32_t kOne = kFix28One;
    const SpanCase kCases[] = {
        // Across the rows: outside beyond world x 6915 (cell 3 of row 0,
        // cell 2 of row 2), or before it, with a cell to spare.
        {{kOne, 0, 0}, {6915, -1000, 500}, {{0, 4}, {0, 3}, {0, 2}}},
        {{-kOne, 0, 0}, {6915, -1000, 500}, {{1, 10}, {0, 10}, {0, 10}}},
        // Along the rows: whole rows go.
        {{0, -kOne, 0}, {0, -1999 * 2, 500}, {{0, 10}, {0, 10}, {0, 0}}},
        {{0, kOne, 0}, {0, -1999 * 2, 500}, {{0, 0}, {0, 10}, {0, 10}}},
        {{0, 0, kOne}, {0, 0, 500}, {{0, 10}, {0, 10}, {0, 10}}},
    };
    for (const SpanCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.plane.x << " " << c.plane.y);
        TerrainRowSpans.fill({0, 10});
        cameraState.eye = c.eye;
        terrainClipSpans(record, c.plane);
        const uint32_t rows[3] = {0, 2, 5};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(TerrainRowSpans[rows[i]].first, c.rows[i].first) << rows[i];
            EXPECT_EQ(TerrainRowSpans[rows[i]].end, c.rows[i].end) << rows[i];
        }
    }
}

// ---- Registration -----------------------------------------------------------------------

TEST(TerrainRoutines, TheViewCallsTheTerrain) {
    SlotOverride<decltype(viewWorldRoutines.terrainDraw)> draw{viewWorldRoutines.terrainDraw, nullptr};
    SlotOverride<decltype(viewWorldRoutines.terrainAllNormals)> normals{viewWorldRoutines.terrainAllNormals,
                                                                        nullptr};
    SlotOverride<decltype(viewWorldRoutines.fogInitFadeTable)> fog{viewWorldRoutines.fogInitFadeTable, nullptr};
    terrainInstallViewRoutines();
    EXPECT_TRUE(viewWorldRoutines.terrainDraw.holds(terrainDraw));
    EXPECT_TRUE(viewWorldRoutines.terrainAllNormals.holds(terrainAllNormals));
    EXPECT_TRUE(viewWorldRoutines.fogInitFadeTable.holds(fogInitFadeTable));
}

}  // namespace
