#include "engine3d/model_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "display/palette_file.h"
#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/lights.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/spr_builder.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_builder.h"
#include "platform/memory.h"

namespace {

constexpr double kOne28 = 268435456.0;
constexpr int32_t kNear = 1024;  // the focal factor, which is the near distance
constexpr Mat3x4 kIdentity = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {0, 0, 0}};
constexpr std::array<uint32_t, 8> kLighting = {0, 0, 0, 0, 0xffe0d0c0u, 0xff404040u, 0xffc0c0ffu, 0xff202020u};
constexpr uint32_t kWhite = 0xffffffffu;

// A texture set of three images in one block, laid out as every set is.
struct TestTextureSet {
    TextureSet header;
    std::array<TextureDescriptor, 3> descriptors;
};
static_assert(offsetof(TestTextureSet, descriptors) == sizeof(TextureSet));

TestTextureSet makeTextureSet() {
    TestTextureSet set{.header = {.picture = nullptr, .imageCount = 3}, .descriptors = {}};
    for (uint32_t i = 0; i < 3; ++i) set.descriptors[i] = makeTexture(5, 5, i);
    return set;
}

// A material palette of three entries.
struct TestPalette {
    PaletteFile header;
    std::array<PaletteEntry, 3> entries;
};
static_assert(offsetof(TestPalette, entries) == kSetHeaderBytes);

TestPalette makePalette() {
    TestPalette palette{};
    std::memcpy(palette.header.magic, "pal", 4);
    palette.header.totalSize = sizeof(TestPalette);
    palette.header.count = 3;
    palette.entries = {{{0xff102030u, 1}, {0xff405060u, 2}, {0x80708090u, 3}}};
    return palette;
}

// A face with a tag in its material index bits, so tests can follow it into
// the queue.
spr::Face face(uint32_t a, uint32_t b, uint32_t c, Vec3 normal, uint32_t flags, uint32_t tag) {
    return {.a = a, .b = b, .c = c, .normal = normal, .flags = flags | tag};
}

// A small upright triangle about the model origin, seen from -x, shared by
// every face of the mesh; only the faces' normals and flags differ.
spr::Mesh triangleMesh(const std::vector<spr::Face>& faces) {
    spr::Mesh mesh;
    mesh.vertices = {{{0, 50, -50}}, {{0, -50, -50}}, {{0, 0, 50}}};
    mesh.faces = faces;
    return mesh;
}

spr::Model modelOf(std::vector<spr::Lod> lods, int32_t radius) {
    spr::Model model;
    model.id = 0;  // set by add()
    model.min = {-100, -100, -100};
    model.max = {100, 100, 100};
    model.radius = radius;
    model.lods = std::move(lods);
    return model;
}

std::vector<uint32_t> tagsOf(const TriangleQueue* queue) {
    std::vector<uint32_t> tags;
    for (uint32_t i = 0; i < queue->count; ++i) tags.push_back(tagOf(queue->records[i]));
    return tags;
}

class ModelDrawTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }

    void SetUp() override {
        makeQueue(4096);
        lightClearAll();
        setCamera({0, 0, 0}, 0, 0);
    }
    void TearDown() override {
        modelForgetAll();
        lightClearAll();
        cameraState.lodDistance = kCameraInitialLodDistance;
        triQueueFree();
    }

    void makeQueue(uint32_t capacity) {
        const Result<TriangleQueue*> made = triQueueCreate(capacity);
        ASSERT_TRUE(made.has_value());
        queue_ = *made;
        triQueueSetCurrent(queue_);
    }

    // A 640 x 480 view from the eye along the yaw and pitch; its side planes
    // stand at 45 degrees to the view direction. From yaw 0, world +y is to
    // the left of the screen and +z up.
    static void setCamera(Vec3 eye, Angle16 yaw, Angle16 pitch) {
        camSetClipRect(0, 0, 640, 480);
        camSetView(eye.x, eye.y, eye.z, kNear, yaw, pitch, 2);
        camSetViewport(0, 0, 640, 480);
        camSetSunDirection(0x2000, -0x2000);
        camSetModelLighting(kLighting);
        camUpdateFrustum();
        lightToView();
    }

    ModelFile* add(spr::Model model) {
        model.id = nextId_++;
        images_.push_back(spr::build(model));
        const std::vector<uint8_t>& image = images_.back();
        const Result<ModelFile*> registered = modelRegister(image.data(), static_cast<uint32_t>(image.size()));
        EXPECT_TRUE(registered.has_value());
        return registered.value_or(nullptr);
    }

    // A node showing the model at the position, its world rotation the
    // identity unless turned later.
    SceneNode& node(ModelFile* model, Vec3 position) {
        SceneNode& n = nodes_.emplace_back();
        n.model = model;
        n.partMask = 0xffffffffu;
        n.colour = kWhite;
        n.angles = {0, 0x4000, 0};
        n.world = kIdentity;
        n.world.t[0] = position.x;
        n.world.t[1] = position.y;
        n.world.t[2] = position.z;
        n.radius = model != nullptr ? model->radius : 0;
        n.scale = 0x1000;
        return n;
    }

    static void hang(SceneNode& parent, SceneNode& child, uint32_t slot) {
        parent.children[slot] = &child;
        parent.childCount = std::max(parent.childCount, slot + 1);
        child.parent = &parent;
    }

    static int32_t viewDepth(Vec3 world) {
        Vec3 view{};
        matTransformPoint(cameraState.viewMatrix, world, view);
        return view.z;
    }

    TriangleQueue* queue_ = nullptr;
    uint32_t nextId_ = 100;
    std::deque<std::vector<uint8_t>> images_;
    std::deque<SceneNode> nodes_;
};

// ---- The queued triangles of a tree against a scalar model -------------------

struct DVec {
    double x, y, z;
};
DVec operator-(DVec a, DVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(DVec a, DVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DVec scaled(DVec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
DVec toD(Vec3 v) { return {double(v.x), double(v.y), double(v.z)}; }
Vec3 rounded(DVec v) {
    return {static_cast<int32_t>(std::lround(v.x)), static_cast<int32_t>(std::lround(v.y)),
            static_cast<int32_t>(std::lround(v.z))};
}

struct DMat {
    double r[3][3];
    double t[3];
};
DMat toD(const Mat3x4& m) {
    DMat d{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) d.r[i][j] = m.r[i][j] / kOne28;
        d.t[i] = m.t[i];
    }
    return d;
}
DVec apply(const DMat& m, DVec p) {
    return {m.r[0][0] * p.x + m.r[0][1] * p.y + m.r[0][2] * p.z + m.t[0],
            m.r[1][0] * p.x + m.r[1][1] * p.y + m.r[1][2] * p.z + m.t[1],
            m.r[2][0] * p.x + m.r[2][1] * p.y + m.r[2][2] * p.z + m.t[2]};
}
DVec rotateBack(const DMat& m, DVec v) {
    return {m.r[0][0] * v.x + m.r[1][0] * v.y + m.r[2][0] * v.z, m.r[0][1] * v.x + m.r[1][1] * v.y + m.r[2][1] * v.z,
            m.r[0][2] * v.x + m.r[1][2] * v.y + m.r[2][2] * v.z};
}

struct ExpectedVertex {
    DVec view;
    uint32_t colour;
    int32_t u, v;
};

struct ExpectedTriangle {
    std::array<ExpectedVertex, 3> vertex;
    uint32_t flags;
    const TextureDescriptor* texture;
    uint32_t material;
};

// What drawing one node whose sphere is wholly in view, at its first level of
// detail and without billboard turns, must queue: written from the rules in
// floating point, one face after the other, without the drawing's shared
// vertex work.
void scalarNode(const SceneNode& node, std::vector<ExpectedTriangle>& out) {
    const ModelFile& model = *node.model;
    const DMat world = toD(node.world);
    const DMat view = toD(cameraState.viewMatrix);
    const DVec toNode = DVec{world.t[0], world.t[1], world.t[2]} - toD(cameraState.eye);
    const double distance = std::sqrt(dot(toNode, toNode));
    ASSERT_GT(distance, model.radius);
    const double threshold = model.radius / distance;
    const DVec eyeDirection = rotateBack(world, scaled(toNode, 1 / distance));
    const Vec3 sun = rounded(scaled(rotateBack(world, toD(cameraState.sunDirection)), 1));
    const auto* set = node.textures;

    for (const ModelMesh& mesh : model.lods[0].meshes) {
        if ((mesh.partMask & node.partMask) == 0) continue;
        for (const ModelFace& f : mesh.faces) {
            if ((f.flags & kFaceTwoSided) == 0) {
                const double cosine = dot(scaled(toD(f.normal), 1.0 / 4096), eyeDirection);
                ASSERT_GT(std::abs(cosine - threshold), 0.01) << "a face too near the back-face threshold";
                if (cosine >= threshold) continue;
            }
            ExpectedTriangle t{};
            for (int k = 0; k < 3; ++k) {
                const ModelVertex& v = mesh.vertices[f.corner[k].vertex];
                DVec p = toD(v.position);
                const double half = static_cast<uint32_t>(node.stretch) >> 1;
                if (p.z > 0) p.z += 2 * half;
                if (p.z == 0) p.z += half;
                if ((node.flags & kNodeScaled) != 0) p = scaled(p, node.scale / 4096.0);
                const DVec at = apply(view, apply(world, p));
                const Vec3 atRounded = rounded(at);
                uint32_t colour = node.colour;
                if ((f.flags & kFaceUnlit) != 0) {
                    colour = node.colour;
                } else if ((f.flags & kFaceGradient) != 0) {
                    colour = lightShadeVertexGradient(v.colour, atRounded, model.gradientScale, kLighting[7],
                                                      kLighting[6], sun, node.colour, v.position);
                } else {
                    const Vec3 normal = (f.flags & kFaceFlat) != 0 ? f.normal : v.normal;
                    colour = lightShadeVertex(v.colour, atRounded, kLighting[5], kLighting[4], sun, node.colour,
                                              normal);
                }
                t.vertex[k] = {at, colour, f.corner[k].u, f.corner[k].v};
            }
            const bool opaque = ((t.vertex[0].colour & t.vertex[1].colour & t.vertex[2].colour) >> 24) == 0xff;
            t.flags = f.flags;
            const BlendMode mode = triBlendMode(f.flags);
            if (!opaque && (mode == BlendMode::opaque || mode == BlendMode::masked)) {
                t.flags = triWithBlendMode(t.flags, BlendMode::alphaDepth);
            }
            const int64_t moved = int64_t{f.textureIndex} + node.textureShift;
            const bool textured = set != nullptr && f.textureIndex >= 0 && f.textureIndex < int64_t{set->imageCount} &&
                                  moved >= 0 && moved < int64_t{set->imageCount};
            t.texture = textured ? &textureSetDescriptors(set)[static_cast<std::size_t>(moved)] : nullptr;
            t.flags = textured ? t.flags | kTriFlagTextured : t.flags & ~kTriFlagTextured;
            const uint32_t material = f.flags & kFaceMaterialMask;
            t.material = node.palette != nullptr && material < node.palette->count
                             ? palEntries(node.palette)[material].colour
                             : kWhite;
            for (const TextureScroll* scroll : {&node.textureAnim1, &node.textureAnim2}) {
                const bool on = (node.flags & kNodeScroll1) != 0 &&
                                (scroll == &node.textureAnim1 || (node.flags & kNodeScroll2) != 0);
                if (!on || f.textureIndex != scroll->textureIndex) continue;
                for (ExpectedVertex& v : t.vertex) {
                    v.u += scroll->u;
                    v.v += scroll->v;
                }
            }
            out.push_back(t);
        }
    }
}

void scalarTree(const SceneNode& node, std::vector<ExpectedTriangle>& out) {
    scalarNode(node, out);
    for (uint32_t i = 0; i < node.childCount; ++i) {
        if (node.children[i] != nullptr) scalarTree(*node.children[i], out);
    }
}

bool channelsNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xff);
        const int cb = static_cast<int>((b >> shift) & 0xff);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

TEST_F(ModelDrawTest, QueuesATreeAsTheScalarModelDrawsIt) {
    // A turned, textured cube with a material palette and two scrolling
    // textures, and below it a tilted, scaled and stretched cube whose faces
    // take every kind of shading, blend mode and two-sidedness.
    spr::Model rootModel = spr::cubeModel(0, 100);
    for (std::size_t i = 0; i < rootModel.lods[0].meshes[0].faces.size(); ++i) {
        spr::Face& f = rootModel.lods[0].meshes[0].faces[i];
        f.texture = static_cast<int32_t>(i % 4) - 1;  // -1, 0, 1, 2
        f.flags = static_cast<uint32_t>(i % 5);       // material index 3 and 4 lie beyond the palette
        f.uv[0] = static_cast<int32_t>(i) * 0x1000;
    }
    const uint32_t childFlags[12] = {0,
                                     kFaceGradient,
                                     kFaceFlat,
                                     kFaceUnlit,
                                     kFaceTwoSided,
                                     0x1000,  // Alpha
                                     kFaceGradient | kFaceFlat,
                                     0x4000,  // Masked
                                     kFaceUnlit | kFaceTwoSided,
                                     0x2000 | kFaceTwoSided,  // Additive
                                     kFaceFlat | kFaceTwoSided,
                                     0x30000000};  // priority 3
    spr::Model childModel = spr::cubeModel(0, 60);
    childModel.gradientScale = 48;
    spr::Mesh& childMesh = childModel.lods[0].meshes[0];
    for (std::size_t i = 0; i < childMesh.faces.size(); ++i) childMesh.faces[i].flags = childFlags[i] | 2;
    const uint32_t vertexColours[8] = {0xffffffffu, 0xffc0a080u, 0xff80ff80u, 0x80ffffffu,
                                       0xffffffffu, 0xff204060u, 0xffffff00u, 0xfff0f0f0u};
    for (std::size_t i = 0; i < 8; ++i) childMesh.vertices[i].colour = vertexColours[i];

    TestTextureSet textures = makeTextureSet();
    TestPalette palette = makePalette();
    SceneNode& root = node(add(rootModel), {5000, 300, -600});
    root.angles = {0x1000, 0x4000, 0};
    root.textures = &textures.header;
    root.textureShift = 1;
    root.palette = &palette.header;
    root.flags = kNodeScroll1 | kNodeScroll2;
    root.textureAnim1 = {0, 0x1000, -0x2000};
    root.textureAnim2 = {1, 0x300, 0x500};
    root.colour = 0xfff0e0d0u;

    SceneNode& child = node(add(childModel), {});
    child.parentOffset = {0, 0, 400};
    child.parentAngles = {0x0800, 0x3000, 0x0400};
    child.flags = kNodeScaled;
    child.scale = 0x1800;
    child.stretch = 40;
    hang(root, child, 0);
    modelUpdate(root);
    modelUpdateRadius(root);
    child.colour = 0xffd0e0f0u;

    // One light reaches both nodes.
    ASSERT_NE(lightAdd(5200, 300, 200, 0x00ff8040u, 1500, 0), nullptr);
    lightToView();

    modelDraw(&root);
    std::vector<ExpectedTriangle> expected;
    scalarTree(root, expected);

    EXPECT_TRUE((root.flags & kNodeDrawn) != 0 && (child.flags & kNodeDrawn) != 0);
    ASSERT_EQ(queue_->count, expected.size());
    ASSERT_GT(expected.size(), 12u);
    const int64_t f = cameraState.projectionNumerator;
    for (uint32_t i = 0; i < queue_->count; ++i) {
        const TriangleRecord& got = queue_->records[i];
        const ExpectedTriangle& want = expected[i];
        EXPECT_EQ(got.flags, want.flags) << i;
        EXPECT_EQ(got.texture, want.texture) << i;
        EXPECT_EQ(got.materialColour, want.material) << i;
        for (int k = 0; k < 3; ++k) {
            const TriVertex& v = got.vertex[k];
            const ExpectedVertex& w = want.vertex[k];
            EXPECT_NEAR(v.viewX, w.view.x, 3) << i << "/" << k;
            EXPECT_NEAR(v.viewY, w.view.y, 3) << i << "/" << k;
            EXPECT_NEAR(static_cast<int32_t>(v.depth), w.view.z, 3) << i << "/" << k;
            // The projection of the queued view position.
            const double z = static_cast<int32_t>(v.depth);
            EXPECT_NEAR(v.screenX, cameraState.screenCentreX + v.viewX * (f / z) / 4096, 8) << i << "/" << k;
            EXPECT_NEAR(v.screenY, cameraState.screenCentreY + v.viewY * (f / z) / 4096, 8) << i << "/" << k;
            EXPECT_EQ(v.u, w.u) << i << "/" << k;
            EXPECT_EQ(v.v, w.v) << i << "/" << k;
            EXPECT_TRUE(channelsNear(v.colour, w.colour, 2))
                << i << "/" << k << std::hex << " got " << v.colour << " want " << w.colour;
        }
    }
}

// ---- Culling -------------------------------------------------------------------

TEST_F(ModelDrawTest, SpheresBeyondASidePlaneOrTheNearDistanceSkipTheirNodeOrTheirSubtree) {
    // The parent's own sphere is 86 (a cube of side 100), its tree reaches
    // 1000; the child stands well inside the view. Distances beyond the
    // 45-degree side planes are d * sqrt(2) / 2 of the offsets below.
    struct Case {
        const char* name;
        Vec3 parent;
        int32_t stretch;
        bool parentDrawn;
        int parentTriangles;  // of those, the ones on the screen
        bool childTried;
    };
    const Case cases[] = {
        {"inside", {4000, 0, 0}, 0, true, 12, true},
        {"500 beyond the left plane", {4000, 4707, 0}, 0, false, 0, true},
        {"1500 beyond the left plane", {4000, 6121, 0}, 0, false, 0, false},
        {"500 beyond the right plane", {4000, -4707, 0}, 0, false, 0, true},
        {"1500 beyond the right plane", {4000, -6121, 0}, 0, false, 0, false},
        {"500 beyond the top plane", {4000, 0, 4707}, 0, false, 0, true},
        {"1500 beyond the bottom plane", {4000, 0, -6121}, 0, false, 0, false},
        {"500 beyond, stretched by 600", {4000, 4707, 0}, 600, true, 0, true},
        {"at the near distance", {kNear, 0, 0}, 0, false, 0, false},
        {"just beyond the near distance", {kNear + 1, 0, 0}, 0, false, 0, true},
        {"its sphere touching the near distance", {kNear + 86, 0, 0}, 0, false, 0, true},
        {"its sphere beyond the near distance", {kNear + 87, 0, 0}, 0, true, 12, true},
    };
    spr::Model parentModel = spr::cubeModel(0, 50);
    for (spr::Face& f : parentModel.lods[0].meshes[0].faces) f.flags = kFaceTwoSided | 1;
    spr::Model childModel = spr::cubeModel(0, 50);
    for (spr::Face& f : childModel.lods[0].meshes[0].faces) f.flags = kFaceTwoSided | 2;
    ModelFile* parentFile = add(parentModel);
    ModelFile* childFile = add(childModel);
    ASSERT_EQ(parentFile->radius, 86);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeQueue(4096);
        SceneNode& parent = node(parentFile, c.parent);
        parent.radius = 1000;
        parent.stretch = c.stretch;
        SceneNode& child = node(childFile, {6000, 0, 0});
        hang(parent, child, 3);
        if (c.parent.y == 0 && c.parent.z == 0) {
            ASSERT_EQ(viewDepth(c.parent), c.parent.x);
        }

        modelDraw(&parent);
        const std::vector<uint32_t> tags = tagsOf(queue_);
        EXPECT_EQ((parent.flags & kNodeDrawn) != 0, c.parentDrawn);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 1u), c.parentTriangles);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 2u), c.childTried ? 12 : 0);
        EXPECT_EQ((child.flags & kNodeDrawn) != 0, c.childTried);
    }
}

TEST_F(ModelDrawTest, BackFaceThresholdIsTheSineOfTheSpheresHalfAngle) {
    struct Case {
        uint32_t distance;
        uint32_t radius;
        uint32_t threshold;
    };
    const Case cases[] = {
        {0, 0, 0x10000000},          {0, 100, 0x10000000},        {99, 100, 0x10000000},
        {100, 100, 0x10000000},      {200, 100, 0x08000000},      {3, 1, 0x05555555},
        {100, 0, 0},                 {0xffffffffu, 0xffffffffu, 0x10000000},
        {0x7fffffffu, 0x80000000u, 0x10000000},  // a negative radius from a file reads as a huge one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modelBackFaceThreshold(c.distance, c.radius), c.threshold) << c.distance << " " << c.radius;
    }
}

TEST_F(ModelDrawTest, FacesTurnedAwayByAtLeastTheThresholdAreCulled) {
    // Seen from straight ahead (eye direction +x in the model's frame), so a
    // face's cosine is its normal's x / 0x1000.
    const std::vector<spr::Face> faces = {
        face(0, 1, 2, {-0x1000, 0, 0}, 0, 1),           // facing the eye
        face(0, 1, 2, {0, 0, 0x1000}, 0, 2),            // edge on: cosine 0
        face(0, 1, 2, {-41, 0, 4095}, 0, 3),            // cosine just below 0
        face(0, 1, 2, {1843, 0, 3658}, 0, 4),           // cosine 0.45
        face(0, 1, 2, {2048, 0, 3547}, 0, 5),           // cosine 0.5 exactly
        face(0, 1, 2, {2253, 0, 3420}, 0, 6),           // cosine 0.55
        face(0, 1, 2, {0x1000, 0, 0}, 0, 7),            // turned away
        face(0, 1, 2, {0x1000, 0, 0}, kFaceTwoSided, 8),  // turned away, two-sided
    };
    struct Case {
        const char* name;
        int32_t radius;  // of the model's header; the vertices stay small
        int32_t distance;
        std::vector<uint32_t> drawn;
    };
    const std::vector<Case> cases = {
        {"radius 0: every face not turned towards the eye is culled", 0, 3000, {1, 3, 8}},
        {"half the distance: threshold 0.5", 1500, 3000, {1, 2, 3, 4, 8}},
        {"a fifth of the distance: threshold 0.2", 600, 3000, {1, 2, 3, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeQueue(4096);
        SceneNode& n = node(add(modelOf({{.meshes = {triangleMesh(faces)}}}, c.radius)), {c.distance, 0, 0});
        modelDraw(&n);
        EXPECT_EQ(tagsOf(queue_), c.drawn);
    }
}

TEST_F(ModelDrawTest, AnEyeAtTheNodeOrAZeroRadiusDividesByNothing) {
    spr::Model model = modelOf({{.meshes = {triangleMesh({face(0, 1, 2, {-0x1000, 0, 0}, kFaceTwoSided, 1)})}}}, 0);
    ModelFile* file = add(model);
    for (const Vec3 at : {Vec3{0, 0, 0}, Vec3{3000, 0, 0}}) {
        makeQueue(4096);
        SceneNode& n = node(file, at);
        n.radius = 0;
        modelDraw(&n);
        EXPECT_EQ(queue_->count, at.x == 0 ? 0u : 1u);
    }
}

// ---- Levels of detail ----------------------------------------------------------

TEST_F(ModelDrawTest, LevelOfDetailFollowsTheDepthAgainstTheDetailDistance) {
    // Block n holds one face tagged n + 1.
    const auto block = [](uint32_t tag) {
        return spr::Lod{.meshes = {triangleMesh({face(0, 1, 2, {-0x1000, 0, 0}, kFaceTwoSided, tag)})}};
    };
    struct Case {
        uint32_t blocks;
        int32_t lodDistance;
        uint32_t tag;  // of the block drawn
    };
    constexpr int32_t kDepth = 4000;
    const Case cases[] = {
        {3, kDepth, 1},          // equal keeps the first
        {3, kDepth - 1, 2},      // above takes the second
        {3, kDepth / 2, 2},      // z / 2 equal to the distance: still the second
        {3, kDepth / 2 - 1, 3},  // z / 2 above it: the third
        {2, kDepth / 2 - 1, 2},  // a model of two blocks stays at its last
        {1, 1, 1},               // and one of one block at its only one
        {3, -1, 1},              // a distance of 0xffffffff is never passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blocks << " blocks, distance " << c.lodDistance);
        makeQueue(4096);
        std::vector<spr::Lod> lods;
        for (uint32_t i = 0; i < c.blocks; ++i) lods.push_back(block(i + 1));
        SceneNode& n = node(add(modelOf(lods, 100)), {kDepth, 0, 0});
        ASSERT_EQ(viewDepth({kDepth, 0, 0}), kDepth);
        cameraState.lodDistance = c.lodDistance;
        modelDraw(&n);
        EXPECT_EQ(tagsOf(queue_), std::vector<uint32_t>{c.tag});
    }
}

// ---- The clip rectangle --------------------------------------------------------

TEST_F(ModelDrawTest, OnlyTrianglesWhollyBeyondOneEdgeOfTheClipRectangleAreDropped) {
    // The model stands 4000 ahead: 12.5 model units to the pixel, y to the
    // left and z up from the screen centre (320, 240). The clip rectangle is
    // 40 pixels square about the centre.
    const auto at = [](double px, double py) {
        return spr::Vertex{{0, static_cast<int32_t>((320 - px) * 12.5), static_cast<int32_t>((240 - py) * 12.5)}};
    };
    spr::Mesh mesh;
    mesh.vertices = {at(320, 240), at(200, 240), at(320, 100),  // 0-2: inside, left, above
                     at(250, 230), at(260, 250), at(270, 240),  // 3-5: all left
                     at(350, 230), at(400, 250), at(380, 240),  // 6-8: all right
                     at(310, 200), at(330, 210), at(320, 215),  // 9-11: all above
                     at(310, 270), at(330, 280), at(320, 265),  // 12-14: all below
                     at(250, 240), at(400, 235), at(400, 245),  // 15-17: left and right
                     at(340, 230), at(340, 240), at(340, 250),  // 18-20: on the right edge
                     at(300, 230), at(300, 240), at(300, 250)};  // 21-23: on the left edge
    for (uint32_t i = 0; i < 8; ++i) {
        mesh.faces.push_back(face(3 * i, 3 * i + 1, 3 * i + 2, {-0x1000, 0, 0}, kFaceTwoSided, i + 1));
    }
    SceneNode& n = node(add(modelOf({{.meshes = {mesh}}}, 100)), {4000, 0, 0});
    camSetClipRect(300, 220, 340, 260);
    // The right edge where vertices 18-20 project, which is not a whole pixel.
    Vec3 view{};
    matTransformPoint(cameraState.viewMatrix, {4000, -250, 0}, view);
    cameraState.clipRect.right = camProject(view).x;
    modelDraw(&n);
    EXPECT_EQ(tagsOf(queue_), (std::vector<uint32_t>{1, 6, 8}));
    // The edges lie where the test means them to.
    ASSERT_EQ(queue_->count, 3u);
    EXPECT_EQ(queue_->records[2].vertex[1].screenX, 300 * 4096);
    EXPECT_EQ(queue_->records[0].vertex[0].screenX, 320 * 4096);
}

// ---- Vertex colours ------------------------------------------------------------

TEST_F(ModelDrawTest, AVertexSharedByFacesOfDifferentLightingGetsEachFacesColours) {
    spr::Mesh mesh;
    mesh.vertices = {{{0, 50, -50}, {-0x1000, 0, 0}, 0xffffffffu},
                     {{0, -50, -50}, {-2896, 2896, 0}, 0xffffffffu},
                     {{0, 0, 50}, {-2896, 0, 2896}, 0xffffffffu},
                     {{0, 0, -90}, {-2896, 0, -2896}, 0xffffffffu}};
    const Vec3 toEye = {-0x1000, 0, 0};
    mesh.faces = {face(0, 1, 2, toEye, 0, 1),           // lit
                  face(0, 2, 3, toEye, kFaceUnlit, 2),  // unlit: the node's colour
                  face(0, 1, 3, toEye, 0, 3),           // lit again
                  face(0, 1, 2, {-2896, -2896, 0}, kFaceFlat, 4),
                  face(0, 1, 2, {-2896, 2896, 0}, kFaceFlat, 5),
                  face(0, 1, 2, toEye, kFaceGradient, 6)};
    SceneNode& n = node(add(modelOf({{.meshes = {mesh}}}, 100)), {4000, 0, 0});
    n.colour = 0xff806040u;
    modelDraw(&n);
    ASSERT_EQ(queue_->count, 6u);
    const auto colours = [this](uint32_t i) {
        const TriangleRecord& r = queue_->records[i];
        return std::array<uint32_t, 3>{r.vertex[0].colour, r.vertex[1].colour, r.vertex[2].colour};
    };
    const auto lit = colours(0);
    EXPECT_NE(lit[0], n.colour);
    EXPECT_NE(lit[0], lit[1]);  // vertex normals differ
    EXPECT_EQ(colours(1), (std::array<uint32_t, 3>{n.colour, n.colour, n.colour}));
    EXPECT_EQ(colours(2)[0], lit[0]);
    EXPECT_EQ(colours(2)[1], lit[1]);
    // Flat faces: the face normal for all three, computed again for each face.
    const auto flat1 = colours(3);
    const auto flat2 = colours(4);
    EXPECT_TRUE(flat1[0] == flat1[1] && flat1[1] == flat1[2]);
    EXPECT_TRUE(flat2[0] == flat2[1] && flat2[1] == flat2[2]);
    EXPECT_NE(flat1[0], flat2[0]);
    EXPECT_NE(colours(5)[0], lit[0]);
}

// ---- Textures, material colours, scrolling -------------------------------------

TEST_F(ModelDrawTest, TextureIndexMovedByTheNodesOffsetMustNameAnImageOfTheSet) {
    // Faces with texture index -1, 0, 1, 2, 3 in a set of three images; the
    // expected image per face, or -1 for untextured.
    struct Case {
        int32_t shift;
        std::array<int32_t, 5> image;
    };
    const Case cases[] = {
        {0, {-1, 0, 1, 2, -1}},
        {1, {-1, 1, 2, -1, -1}},
        {-1, {-1, -1, 0, 1, -1}},
        {2, {-1, 2, -1, -1, -1}},
    };
    std::vector<spr::Face> faces;
    const uint32_t materials[5] = {0, 2, 3, 0x1ff, 1};
    for (int32_t i = 0; i < 5; ++i) {
        faces.push_back(face(0, 1, 2, {-0x1000, 0, 0}, materials[i], 0));
        faces.back().texture = i - 1;
    }
    ModelFile* file = add(modelOf({{.meshes = {triangleMesh(faces)}}}, 100));
    TestTextureSet textures = makeTextureSet();
    TestPalette palette = makePalette();
    const uint32_t material[5] = {palette.entries[0].colour, palette.entries[2].colour, kWhite, kWhite,
                                  palette.entries[1].colour};
    for (const Case& c : cases) {
        for (const bool culled : {true, false}) {
            SCOPED_TRACE(testing::Message() << "shift " << c.shift << (culled ? " culled" : " unculled"));
            makeQueue(4096);
            SceneNode& n = node(file, {4000, 0, 0});
            n.textures = &textures.header;
            n.textureShift = c.shift;
            n.palette = &palette.header;
            n.noCullLod = &file->lods[0];
            culled ? modelDraw(&n) : modelDrawNoCull(&n);
            ASSERT_EQ(queue_->count, 5u);
            for (uint32_t i = 0; i < 5; ++i) {
                const TriangleRecord& r = queue_->records[i];
                const TextureDescriptor* want = c.image[i] < 0 ? nullptr : &textures.descriptors[c.image[i]];
                EXPECT_EQ(r.texture, want) << i;
                EXPECT_EQ((r.flags & kTriFlagTextured) != 0, want != nullptr) << i;
                EXPECT_EQ(r.materialColour, material[i]) << i;
            }
        }
    }
    // Without a set or palette every face is untextured and white.
    makeQueue(4096);
    SceneNode& bare = node(file, {4000, 0, 0});
    modelDraw(&bare);
    for (uint32_t i = 0; i < queue_->count; ++i) {
        EXPECT_EQ(queue_->records[i].texture, nullptr);
        EXPECT_EQ(queue_->records[i].materialColour, kWhite);
    }
}

TEST_F(ModelDrawTest, ScrollingTexturesMoveTheCoordinatesOfMatchingFaces) {
    struct Offset {
        int32_t du, dv;
    };
    struct Case {
        uint32_t flags;
        int32_t first;                // texture index of the first scrolling texture
        int32_t second;               // and of the second
        std::array<Offset, 2> moved;  // of the faces with texture 1 and 2
    };
    constexpr Offset kNone = {0, 0};
    constexpr Offset kFirst = {0x100, -0x1000};
    constexpr Offset kSecond = {0x20, -0x200};
    constexpr Offset kBoth = {0x120, -0x1200};
    const Case cases[] = {
        {0, 1, 1, {kNone, kNone}},
        {kNodeScroll1, 1, 1, {kFirst, kNone}},
        {kNodeScroll2, 1, 1, {kNone, kNone}},  // the second only runs with the first
        {kNodeScroll1 | kNodeScroll2, 1, 1, {kBoth, kNone}},
        {kNodeScroll1 | kNodeScroll2, 1, 2, {kFirst, kSecond}},
        {kNodeScroll1 | kNodeScroll2, 3, 2, {kNone, kSecond}},
    };
    std::vector<spr::Face> faces = {face(0, 1, 2, {-0x1000, 0, 0}, 0, 1), face(0, 1, 2, {-0x1000, 0, 0}, 0, 2),
                                    face(0, 1, 2, {-0x1000, 0, 0}, 0, 3)};
    faces[0].texture = 1;
    faces[1].texture = 2;
    faces[2].texture = -1;
    ModelFile* file = add(modelOf({{.meshes = {triangleMesh(faces)}}}, 100));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.first << " " << c.second);
        makeQueue(4096);
        SceneNode& n = node(file, {4000, 0, 0});
        n.flags = c.flags;
        n.textureAnim1 = {c.first, kFirst.du, kFirst.dv};
        n.textureAnim2 = {c.second, kSecond.du, kSecond.dv};
        modelDraw(&n);
        ASSERT_EQ(queue_->count, 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            const Offset moved = i < 2 ? c.moved[i] : kNone;
            const TriangleRecord& r = queue_->records[i];
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(r.vertex[k].u, spr::Face{}.uv[2 * k] + moved.du) << i << "/" << k;
                EXPECT_EQ(r.vertex[k].v, spr::Face{}.uv[2 * k + 1] + moved.dv) << i << "/" << k;
            }
        }
    }
}

// ---- A full queue --------------------------------------------------------------

TEST_F(ModelDrawTest, AFullQueueDropsTheFacesThatDoNotFit) {
    makeQueue(4);  // holds three
    spr::Model model = spr::cubeModel(0, 50);
    uint32_t tag = 1;
    for (spr::Face& f : model.lods[0].meshes[0].faces) f.flags = kFaceTwoSided | tag++;
    SceneNode& first = node(add(model), {4000, 0, 0});
    SceneNode& second = node(first.model, {5000, 0, 0});
    hang(first, second, 0);
    modelDraw(&first);
    EXPECT_EQ(tagsOf(queue_), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_NE(second.flags & kNodeDrawn, 0u);  // tried, though nothing of it fitted
    triQueueSort(queue_, 0);
    uint32_t walked = 0;
    for (TriangleRecord* r = triQueueFirst(queue_); r != nullptr; r = triQueueNext(queue_)) ++walked;
    EXPECT_EQ(walked, 3u);
}

// ---- Billboards ------------------------------------------------------------------

TEST_F(ModelDrawTest, BillboardsTurnTowardsTheEyeForTheDrawingOnly) {
    // A one-sided face whose normal is the model's +y, for the turn about the
    // up axis, and one whose normal is +z, for the full turn.
    const auto billboard = [](uint32_t lodFlags, Vec3 normal) {
        return modelOf({{.flags = lodFlags, .meshes = {triangleMesh({face(0, 1, 2, normal, 0, 1)})}}}, 100);
    };
    ModelFile* yaw = add(billboard(kLodTurnYawToCamera, {0, 0x1000, 0}));
    ModelFile* full = add(billboard(kLodTurnToCamera, {0, 0, 0x1000}));
    ModelFile* plainYaw = add(billboard(0, {0, 0x1000, 0}));
    ModelFile* plainFull = add(billboard(0, {0, 0, 0x1000}));

    const Vec3 places[] = {{4000, 500, 300}, {3000, -1200, -400}, {6000, 2000, 1000}};
    for (const Vec3& at : places) {
        for (Angle16 heading = 0; heading < 0x10000; heading += 0x3000) {
            SCOPED_TRACE(testing::Message() << at.x << "," << at.y << "," << at.z << " heading " << heading);
            for (ModelFile* model : {yaw, full}) {
                makeQueue(4096);
                SceneNode& n = node(model, at);
                n.angles = {0x1234, model == yaw ? 0x4000 : 0x2345, heading};
                matFromAngles(n.angles.roll, n.angles.elevation, n.angles.heading, n.world);
                const Mat3x4 before = n.world;
                modelDraw(&n);
                EXPECT_EQ(queue_->count, 1u);
                EXPECT_EQ(n.world, before);
            }
        }
    }
    // Without the turn the same faces are culled where they look away from
    // the eye: the model's +y, and its +z, turned to world +x.
    const Mat3x4 yAway = {.r = {{0, 0x10000000, 0}, {-0x10000000, 0, 0}, {0, 0, 0x10000000}}, .t = {4000, 0, 0}};
    const Mat3x4 zAway = {.r = {{0, 0, 0x10000000}, {0, 0x10000000, 0}, {-0x10000000, 0, 0}}, .t = {4000, 0, 0}};
    for (ModelFile* model : {plainYaw, plainFull}) {
        makeQueue(4096);
        SceneNode& n = node(model, {4000, 0, 0});
        n.world = model == plainYaw ? yAway : zAway;
        modelDraw(&n);
        EXPECT_EQ(queue_->count, 0u);
    }
}

// ---- The unculled path -----------------------------------------------------------

TEST_F(ModelDrawTest, UnculledPathDrawsTheNamedBlockAndDropsFacesNearerThanTheNearDistance) {
    // Standing 1500 ahead with a header radius of 500, the culled path would
    // skip the node's own meshes. Vertex 3 is 600 nearer than the rest: 900
    // from the eye, nearer than the near distance.
    spr::Mesh mesh;
    mesh.vertices = {{{0, 50, -50}}, {{0, -50, -50}}, {{0, 0, 50}}, {{-600, 0, 0}}};
    mesh.faces = {face(0, 1, 2, {0x1000, 0, 0}, 0, 1),  // turned away, drawn all the same
                  face(0, 1, 3, {-0x1000, 0, 0}, 0, 2),
                  face(3, 2, 1, {-0x1000, 0, 0}, 0, 3),
                  face(1, 2, 3, {-0x1000, 0, 0}, 0, 4),
                  face(0, 1, 2, {-0x1000, 0, 0}, kFaceUnlit, 5)};
    const spr::Lod unused = {.meshes = {triangleMesh({face(0, 1, 2, {-0x1000, 0, 0}, 0, 9)})}};
    ModelFile* file = add(modelOf({unused, {.meshes = {mesh}}}, 500));
    SceneNode& n = node(file, {1500, 0, 0});
    n.colour = 0x80123456u;
    n.noCullLod = &file->lods[1];
    SceneNode& child = node(file, {4000, 0, 0});  // no block of its own: nothing, but its children are drawn
    hang(n, child, 1);
    SceneNode& grandchild = node(file, {1500, 0, 0});
    grandchild.noCullLod = &file->lods[0];
    hang(child, grandchild, 0);

    modelDrawNoCull(&n);
    EXPECT_EQ(tagsOf(queue_), (std::vector<uint32_t>{1, 5, 9}));
    EXPECT_TRUE((n.flags & child.flags & grandchild.flags & kNodeDrawn) != 0);
    ASSERT_EQ(queue_->count, 3u);
    const TriangleRecord& unlit = queue_->records[1];
    for (const TriVertex& v : unlit.vertex) EXPECT_EQ(v.colour, 0x80ffffffu);
    EXPECT_EQ(triBlendMode(unlit.flags), BlendMode::alphaDepth);  // the node's alpha makes it blended

    // The culled path skips the node's own meshes there, and draws its child
    // at the level that the child's depth calls for.
    makeQueue(4096);
    modelDraw(&n);
    EXPECT_EQ(tagsOf(queue_), std::vector<uint32_t>{9});
}

TEST_F(ModelDrawTest, UnculledBillboardsKeepTheirTurn) {
    ModelFile* file =
        add(modelOf({{.flags = kLodTurnToCamera, .meshes = {triangleMesh({face(0, 1, 2, {0, 0, 0x1000}, 0, 1)})}}},
                    100));
    SceneNode& n = node(file, {4000, 700, 0});
    n.noCullLod = &file->lods[0];
    modelDrawNoCull(&n);
    EXPECT_EQ(queue_->count, 1u);
    // The up axis now points back at the eye.
    EXPECT_LT(n.world.r[0][2], -0x0f000000);
    EXPECT_LT(n.world.r[1][2], -0x02000000);
}

// ---- Damaged trees ---------------------------------------------------------------

TEST_F(ModelDrawTest, TreesWithoutModelsBlocksOrEndsAreWalkedSafely) {
    modelDraw(nullptr);
    modelDrawNoCull(nullptr);
    EXPECT_EQ(queue_->count, 0u);

    spr::Model empty = modelOf({}, 100);
    ModelFile* noBlocks = add(empty);
    ModelFile* one =
        add(modelOf({{.meshes = {triangleMesh({face(0, 1, 2, {-0x1000, 0, 0}, kFaceTwoSided, 1)})}}}, 100));
    SceneNode& bare = node(nullptr, {4000, 0, 0});
    bare.radius = 2000;
    SceneNode& blockless = node(noBlocks, {4000, 0, 0});
    blockless.radius = 2000;
    SceneNode& leaf = node(one, {4000, 0, 0});
    hang(bare, blockless, 12);
    hang(blockless, leaf, 0);
    bare.childCount = 200;  // more than there are slots
    modelDraw(&bare);
    EXPECT_EQ(tagsOf(queue_), std::vector<uint32_t>{1});
    EXPECT_EQ(bare.flags & kNodeDrawn, 0u);
    EXPECT_NE(blockless.flags & kNodeDrawn, 0u);  // its own meshes were tried: it has none

    // A node that is its own child ends at the depth limit.
    makeQueue(4096);
    SceneNode& loop = node(one, {4000, 0, 0});
    loop.radius = 2000;
    hang(loop, loop, 0);
    loop.noCullLod = &one->lods[0];
    modelDraw(&loop);
    EXPECT_EQ(queue_->count, kSceneTreeMaxDepth);
    makeQueue(4096);
    modelDrawNoCull(&loop);
    EXPECT_EQ(queue_->count, kSceneTreeMaxDepth);
}

}  // namespace
