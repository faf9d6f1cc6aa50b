// A lit, textured tree of models rendered into a picture through the device
// table, against the same scene drawn by the scalar pipeline: the camera set
// up for the picture, the model drawing into the queue, the sort and the
// scalar reference fillers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "display/display_services.h"
#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/fillers.h"
#include "engine3d/fixed_math.h"
#include "engine3d/lights.h"
#include "engine3d/model_draw.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/rasteriser.h"
#include "engine3d/spr_builder.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "platform/memory.h"
#include "support/gfx_builder.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kPicturePixels = 0x220;
constexpr Mat3x4 kIdentity = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {0, 0, 0}};

// Two textures: an 8-bit checker of two palette colours and a 32-bit
// gradient whose lower half is translucent.
Bytes texturePicture() {
    std::vector<uint8_t> checker(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) checker[y * 32 + x] = static_cast<uint8_t>(((x / 4) ^ (y / 4)) & 1);
    }
    std::vector<uint32_t> gradient(16 * 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t alpha = y < 8 ? 0xff : 0x90;
            gradient[y * 16 + x] =
                alpha << 24 | static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8 | 0x40;
        }
    }
    return GfxBuilder()
        .palette({0xffd04020u, 0xff20c0e0u})
        .image8(0, 32, 32, checker)
        .image32(16, 16, gradient)
        .build();
}

// The faces of a cube with the given flags and textures in turn, corners
// spanning the whole texture.
spr::Model cube(int32_t half, const std::vector<uint32_t>& flags, const std::vector<int32_t>& textures) {
    spr::Model model = spr::cubeModel(0, half);
    std::vector<spr::Face>& faces = model.lods[0].meshes[0].faces;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        faces[i].flags = flags[i % flags.size()];
        faces[i].texture = textures[i % textures.size()];
        const bool second = i % 2 != 0;  // the second triangle of a side
        const std::array<int32_t, 6> uv = second ? std::array<int32_t, 6>{0, 0, 0x100000, 0x100000, 0, 0x100000}
                                                 : std::array<int32_t, 6>{0, 0, 0x100000, 0, 0x100000, 0x100000};
        std::copy(uv.begin(), uv.end(), faces[i].uv);
    }
    return model;
}

// A square facing along its +z, for the billboard that turns it at the eye.
spr::Model card(int32_t half) {
    spr::Mesh mesh;
    mesh.vertices = {{{-half, -half, 0}, {0, 0, 0x1000}, 0x80ffffffu},
                     {{half, -half, 0}, {0, 0, 0x1000}, 0xffffffffu},
                     {{half, half, 0}, {0, 0, 0x1000}, 0xffffffffu},
                     {{-half, half, 0}, {0, 0, 0x1000}, 0x80ffffffu}};
    mesh.faces = {{.a = 0, .b = 1, .c = 2, .uv = {0, 0, 0x100000, 0, 0x100000, 0x100000}, .texture = 1},
                  {.a = 0, .b = 2, .c = 3, .uv = {0, 0, 0x100000, 0x100000, 0, 0x100000}, .texture = 1}};
    spr::Model model;
    model.min = {-half, -half, -1};
    model.max = {half, half, 1};
    model.radius = half * 1415 / 1000;
    model.lods.push_back({.flags = kLodTurnToCamera, .meshes = {mesh}});
    return model;
}

class ModelPictureTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }

    void SetUp() override {
        ASSERT_TRUE(triQueueCreate(kTriQueueViewCapacity).has_value());
        picture_ = texturePicture();
        const Result<TextureSet*> set =
            device3DServices.dev3dCreateTextureSet(reinterpret_cast<SpriteSet*>(picture_.data()));
        ASSERT_TRUE(set.has_value());
        textures_ = *set;
    }
    void TearDown() override {
        lightClearAll();
        device3DServices.dev3dFreeTextureSet(textures_);
        modelForgetAll();
        triQueueFree();
    }

    ModelFile* add(spr::Model model) {
        model.id = nextId_++;
        images_.push_back(spr::build(model));
        const std::vector<uint8_t>& image = images_.back();
        const Result<ModelFile*> registered = modelRegister(image.data(), static_cast<uint32_t>(image.size()));
        EXPECT_TRUE(registered.has_value());
        return registered.value_or(nullptr);
    }

    SceneNode& node(ModelFile* model) {
        SceneNode& n = nodes_.emplace_back();
        n.model = model;
        n.partMask = 0xffffffffu;
        n.colour = 0xffffffffu;
        n.world = kIdentity;
        n.scale = 0x1000;
        return n;
    }

    Bytes picture_;
    TextureSet* textures_ = nullptr;
    uint32_t nextId_ = 300;
    std::deque<std::vector<uint8_t>> images_;
    std::deque<SceneNode> nodes_;
};

// The camera of a picture: its whole rectangle, the sun and ambient colours
// serving as the gradient pair as well.
void setUpCamera(const PictureCamera& camera, const PictureSun& sun, const PictureLight& light) {
    camSetClipRect(0, 0, kWidth, kHeight);
    camSetView(camera.eyeX, camera.eyeY, camera.eyeZ, camera.focalFactor, camera.yaw, camera.pitch, camera.zoomShift);
    camSetViewport(0, 0, kWidth, kHeight);
    camSetSunDirection(sun.heading, sun.elevation);
    camSetModelLighting({0, 0, 0, 0, light.sunColour, light.ambientColour, light.sunColour, light.ambientColour});
    camUpdateFrustum();
}

// The same steps as the render into a picture, drawn with the scalar
// reference fillers into memory of the test's own.
std::vector<uint32_t> scalarPicture(SceneNode* const* nodes, uint32_t count, const PictureCamera& camera,
                                    const PictureSun& sun, const PictureLight& light) {
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    std::vector<uint32_t> depth(kWidth * kHeight, 0xffffffffu);
    const RasterState screen = rasterState;
    rasterState.depthBuffer = depth.data();
    rasterState.depthPitch = kWidth * 4;
    rasterState.depthRows = kHeight;
    rasterState.depthStamp = 0xffffffffu;
    rasterState.imagePixels = pixels.data();

    setUpCamera(camera, sun, light);
    LightViewList.count = 0;
    TriangleQueue* queue = triQueueSetCurrent(triQueueReset());
    for (uint32_t i = 0; i < count; ++i) {
        if (nodes[i] != nullptr) modelDraw(nodes[i]);
    }
    triQueueSort(queue, 0);
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) {
        rasterSetupTriangle(*t);
        if (const TriFiller filler = triFillersImageScalar[fillerIndex(t->flags)]; filler != nullptr) {
            filler(*t, {0, 0, kWidth, kHeight});
        }
    }
    rasterState = screen;
    return pixels;
}

TEST_F(ModelPictureTest, ALitTexturedTreeRendersAsTheScalarPipelineDrawsIt) {
    // A textured, sun-lit cube; above it a smaller cube with gradient-shaded,
    // flat and translucent faces; beside it a billboard card with a
    // translucent texture and vertex alphas. A second tree stands behind.
    SceneNode& base = node(add(cube(150, {0, kFaceFlat, 0, 0x4000}, {0, 1, 0})));
    base.angles = {0x0c00, 0x4000, 0};
    base.textures = textures_;
    SceneNode& top = node(add(cube(80, {kFaceGradient, 0x1000, kFaceFlat, 0, kFaceUnlit, 0x6000}, {-1})));
    top.parentOffset = {0, 0, 260};
    top.parentAngles = {0x1800, 0x3800, 0x0800};
    base.children[0] = &top;
    SceneNode& sign = node(add(card(90)));
    sign.parentOffset = {0, 260, 120};
    sign.parentAngles = {0, 0x4000, 0};
    sign.textures = textures_;
    base.children[1] = &sign;
    base.childCount = 2;
    modelUpdate(base);
    modelUpdateRadius(base);
    top.colour = 0xffe0f0ffu;

    SceneNode& far = node(add(cube(200, {0}, {0})));
    far.angles = {0x2000, 0x4000, 0};
    far.world.t[0] = 900;
    far.world.t[1] = -500;
    far.textures = textures_;
    modelUpdate(far);
    modelUpdateRadius(far);

    const Vec3 eye = {-2600, -900, 1100};
    const HeadingElevation look = vecAngles(0 - eye.x, 0 - eye.y, 150 - eye.z);
    const PictureCamera camera = {eye.x, eye.y, eye.z, 0x400, look.heading, look.elevation, 4};
    const PictureSun sun = {0x3000, -0x2800};
    const PictureLight light = {0xfff0e8d0u, 0xff383848u};
    SceneNode* const trees[] = {&base, nullptr, &far};

    // A light of the 3D view's last frame, which must not reach the picture.
    setUpCamera(camera, sun, light);
    ASSERT_NE(lightAdd(0, 0, 300, 0x00ff0000u, 2000, 0), nullptr);
    lightToView();

    const Result<SpriteSet*> rendered =
        device3DServices.dev3dRenderToPicture(trees, 3, kWidth, kHeight, camera, sun, light);
    ASSERT_TRUE(rendered.has_value());
    std::vector<uint32_t> got(kWidth * kHeight);
    std::memcpy(got.data(), reinterpret_cast<const uint8_t*>(*rendered) + kPicturePixels, got.size() * 4);
    displayServices.spriteFreeCopy(*rendered);

    const std::vector<uint32_t> want = scalarPicture(trees, 3, camera, sun, light);
    uint32_t differing = 0;
    uint32_t covered = 0;
    uint32_t translucent = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i] && differing++ < 8) {
            ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << std::hex << ": " << got[i] << " against "
                          << want[i];
        }
        covered += want[i] >> 24 != 0;
        translucent += (want[i] >> 24) != 0 && (want[i] >> 24) != 0xff;
    }
    EXPECT_EQ(differing, 0u);
    // The scene is there: most of the trees in the picture, some of it
    // translucent, and every model seen.
    EXPECT_GT(covered, static_cast<uint32_t>(kWidth * kHeight / 8));
    EXPECT_GT(translucent, 50u);
    for (const SceneNode* n : {&base, &top, &sign, &far}) EXPECT_NE(n->flags & kNodeDrawn, 0u);
}

}  // namespace
