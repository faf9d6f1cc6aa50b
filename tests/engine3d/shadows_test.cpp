/*
 * Exercises the shadow pass from its texture atlas up to the triangles it queues. The first
 * fixture makes a default atlas for each test, and its tests drive the slot cursor, the fill and
 * the blur by hand between shadowBeginFrame and shadowEndFrame. The second fixture adds a camera,
 * a sun, a triangle queue and a cube, then lets shadowProject run the whole path: trace the
 * corners to the ground, fill the slot, queue the triangles, step the cursor. The world and device
 * routines are replaced by stubs, so the ground is a plane and uploads are only recorded. The
 * atlas, camera and queue are globals, which is why both fixtures set them up afresh.
 */
#include "engine3d/shadows.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/fixed_math.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "engine3d/spr_builder.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "support/slot_override.h"

namespace {

// Angles count 65536 units to a full turn, so -0x2000 is 45 degrees downwards.
constexpr double kTurn = 65536.0;
constexpr double kPi = 3.14159265358979323846;

// A flat map whose ground and water lie at groundLevel everywhere; the traces
// meet that plane.
int32_t groundLevel = 0;
// Only the address is used: it gives the stubs a non-null map, and none of them reads through it.
int mapToken = 0;
const MapRecord* flatMap(const ViewRecord*) { return reinterpret_cast<const MapRecord*>(&mapToken); }
const MapRecord* noMap(const ViewRecord*) { return nullptr; }
std::optional<int32_t> flatTop(const MapRecord*, int32_t, int32_t) { return groundLevel; }
// Gives the distance along the ray, not the height fallen. From z 120 over ground 0 at elevation
// -0x2000, down is 0.707 and the distance 169.7, returned as 169.
std::optional<int32_t> planeHit(const MapRecord*, int32_t, int32_t, int32_t z, int32_t length, Angle16,
                                Angle16 elevation) {
    const double down = -std::sin(elevation / kTurn * 2 * kPi);
    // A level or rising ray cannot meet the plane from above; leaving here also keeps the division
    // below from a zero divisor.
    if (down <= 0) return std::nullopt;
    const double distance = (z - groundLevel) / down;
    // A negative distance means the ray starts below the plane.
    if (distance < 0 || distance > length) return std::nullopt;
    return static_cast<int32_t>(distance);
}

std::vector<uint32_t> uploads;
void recordUpload(TextureSet*, uint32_t image) { uploads.push_back(image); }

// The pixels follow the directory and one header per image, texture after texture. Call it only
// while an atlas exists, and again after the atlas is remade.
uint8_t* atlasPixels() {
    return spriteBytes(shadowAtlas.picture) + kShadowAtlasDirectory + kSpriteImageBytes * shadowAtlas.textureCount;
}

// A limit of 1 counts every texel that was touched, 0xff only the fully covered ones.
uint32_t countTexels(const uint8_t* from, size_t n, uint8_t atLeast) {
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i) count += from[i] >= atLeast ? 1 : 0;
    return count;
}

class ShadowsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    void SetUp() override {
        uploads.clear();
        groundLevel = 0;
        // A fatal failure here makes the test framework skip the test body, so the tests may use
        // the atlas without checking it again.
        ASSERT_TRUE(shadowCreateAtlas(kShadowDefaultTextureCount, kShadowDefaultSlotSize, kShadowDefaultTextureSide));
    }
    void TearDown() override {
        // Also runs after tests that already freed the atlas or were refused one, so freeing must
        // accept an empty atlas. Likewise triQueueFree runs here in tests that never made a queue.
        shadowFreeAtlas();
        triQueueFree();
        modelForgetAll();
    }
    SlotOverride<decltype(device3DServices.dev3dUpdateAlphaTexture)> upload_{device3DServices.dev3dUpdateAlphaTexture,
                                                                            recordUpload};
};

TEST_F(ShadowsTest, AtlasIsAnAlphaPictureOfSquareTextures) {
    const ShadowAtlas& a = shadowAtlas;
    const SpriteSet* picture = a.picture;
    ASSERT_NE(picture, nullptr);
    // Four bytes are compared, so the terminating zero belongs to the magic.
    EXPECT_EQ(std::memcmp(picture->magic, "gfx", 4), 0);
    // Each texture takes 4096 pixel bytes and a 32-byte header: 16 * 4128 + 2560 = 68608.
    EXPECT_EQ(picture->totalSize, 16u * (64 * 64 + 32) + 0xa00);
    EXPECT_EQ(picture->imageCount, 16u);
    EXPECT_EQ(picture->paletteCount, 1u);
    // The palette is white throughout with the index as alpha, so a texel's value is directly its
    // opacity.
    EXPECT_EQ(spritePalette(picture, 0)[0].colour, 0x00ffffffu);
    EXPECT_EQ(spritePalette(picture, 0)[0x80].colour, 0x80ffffffu);
    EXPECT_EQ(spritePalette(picture, 0)[0xff].colour, 0xffffffffu);
    // The first and last image together show a wrong stride. Image 15 starts at 2560 + 512 + 61440
    // = 64512, and its 4096 bytes end exactly at the total size.
    for (uint32_t i : {0u, 15u}) {
        SpriteImage image;
        std::memcpy(&image, spriteBytes(picture) + 0xa00 + 32 * i, sizeof image);
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.storedRows, 64);
        EXPECT_EQ(image.palette, 0);
        EXPECT_EQ(image.pixelOffset, 0xa00 + 16 * 32 + i * 64 * 64);
    }
    ASSERT_NE(a.textures, nullptr);
    EXPECT_EQ(a.textures->imageCount, 16u);
    EXPECT_EQ(textureSetDescriptors(a.textures)[3].widthLog2, 6u);
    // A slot of 32 texels spans 0x80000, which makes 0x4000 texture units per texel.
    EXPECT_EQ(a.slotExtent, 0x80000);
    // The limits are texels from the slot's centre with 12 fraction bits. Around centre 16 they
    // reach from 1 to 31, which leaves a border of one texel free.
    EXPECT_EQ(a.clampHigh, 15 << 12);
    EXPECT_EQ(a.clampLow, -(15 << 12));
    EXPECT_EQ(a.workOrigin, a.work + 16 * 64 + 16);

    shadowFreeAtlas();
    EXPECT_EQ(shadowAtlas.picture, nullptr);
    EXPECT_EQ(shadowAtlas.work, nullptr);
    EXPECT_EQ(shadowAtlas.textures, nullptr);
    // Without an atlas the pass does nothing.
    shadowBeginFrame();
    shadowEndFrame();
    EXPECT_TRUE(uploads.empty());
}

TEST_F(ShadowsTest, SizesTheBlurCannotWorkOnAreRefused) {
    struct Case {
        uint32_t count, slot, side;
    };
    // In order: a slot of 48, refused although it divides 96; a slot that does not divide the
    // side; no textures; no side; a slot larger than its texture.
    for (const Case c : {Case{16, 48, 96}, Case{16, 64, 96}, Case{0, 32, 64}, Case{16, 32, 0}, Case{4, 64, 32}}) {
        const Result<> made = shadowCreateAtlas(c.count, c.slot, c.side);
        ASSERT_FALSE(made) << c.count << " " << c.slot << " " << c.side;
        EXPECT_EQ(made.error(), kErrShadowAtlasSize);
        // The atlas from SetUp is gone as well: a refused call does not leave the earlier one
        // standing.
        EXPECT_EQ(shadowAtlas.picture, nullptr);
    }
    // A texture side the devices cannot take is the device's error.
    const Result<> odd = shadowCreateAtlas(2, 32, 96);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), kErrTextureSideNotPowerOfTwo);
    EXPECT_EQ(shadowAtlas.work, nullptr);
}

// Fails whatever picture it gets, so sizes that are otherwise valid can be made to fail at the
// texture set.
Result<TextureSet*> refuseTextures(SpriteSet*) { return failWith(kErrTextureSideNotPowerOfTwo); }

// The atlas of the stored sizes (here no settings: the defaults); when it
// cannot be made the error says it was the atlas, of which sizes.
TEST_F(ShadowsTest, TheStoredAtlasIsMadeAndAFailureNamesIt) {
    ASSERT_TRUE(shadowCreateStoredAtlas());
    EXPECT_EQ(shadowAtlas.textureCount, kShadowDefaultTextureCount);
    EXPECT_EQ(shadowAtlas.slotSize, kShadowDefaultSlotSize);
    EXPECT_EQ(shadowAtlas.side, kShadowDefaultTextureSide);
    // Installed only now, because the creation above has to succeed first.
    SlotOverride<decltype(device3DServices.dev3dCreateTextureSet)> refuse{device3DServices.dev3dCreateTextureSet,
                                                                          refuseTextures};
    const Result<> made = shadowCreateStoredAtlas();
    ASSERT_FALSE(made);
    const char16_t* text = errReadyTextOf(made.error());
    ASSERT_NE(text, nullptr);
    const std::u16string message(text);
    // A search rather than a comparison, so the message may carry further text around this part.
    EXPECT_NE(message.find(u"the shadow atlas (16 textures of 64 x 64 texels, slots of 32) cannot be made"),
              std::u16string::npos);
    EXPECT_EQ(shadowAtlas.picture, nullptr);
}

TEST_F(ShadowsTest, SlotsRunThroughEveryTextureAndOnlyUsedOnesAreUploaded) {
    shadowBeginFrame();
    shadowEndFrame();
    EXPECT_TRUE(uploads.empty());

    shadowBeginFrame();
    const uint8_t* first = shadowAtlas.slotCentre;
    EXPECT_EQ(first, atlasPixels() + 16 * 64 + 16);
    // The cursor starts on slot 0, so five steps leave it on slot 5. With four slots to a texture
    // that is texture 1, slot 1, whose left edge is at x 32.
    for (int i = 0; i < 5; ++i) shadowNextSlot();
    // Four slots fill texture 0; the fifth is the first of texture 1.
    EXPECT_EQ(shadowAtlas.textureIndex, 1u);
    EXPECT_EQ(shadowAtlas.slotX, 32u);
    EXPECT_EQ(shadowAtlas.uOrigin, 0x80000);
    EXPECT_EQ(shadowAtlas.vOrigin, 0);
    // One whole texture further on and 32 texels to the right.
    EXPECT_EQ(shadowAtlas.slotCentre, first + 64 * 64 + 32);
    shadowEndFrame();
    EXPECT_EQ(uploads, (std::vector<uint32_t>{0, 1}));

    uploads.clear();
    shadowBeginFrame();
    // The atlas has 16 * 4 = 64 slots. After 63 steps the cursor stands on the last one, still
    // usable; the next step finds none left.
    for (int i = 0; i < 63; ++i) shadowNextSlot();
    EXPECT_EQ(shadowAtlas.full, 0u);
    shadowNextSlot();
    EXPECT_EQ(shadowAtlas.full, 1u);
    shadowEndFrame();
    EXPECT_EQ(uploads.size(), 16u);
    EXPECT_EQ(uploads.back(), 15u);
}

TEST_F(ShadowsTest, FillStaysInsideItsSlotAndTheBlurSoftensIt) {
    shadowBeginFrame();
    shadowNextSlot();  // slot (32, 0) of texture 0, beside slot (0, 0)
    // Far larger than the slot: bent into its clamp limits.
    const Vec3 a{-0x100000, -0x100000, 0}, b{0x100000, -0x100000, 0}, c{0x100000, 0x100000, 0}, d{-0x100000, 0x100000, 0};
    // The two triangles share the diagonal from a to c and together form a square reaching 256
    // texels each way, against a limit of 15.
    shadowFillTriangle(&a, &b, &c);
    shadowFillTriangle(&a, &c, &d);
    const uint8_t* pixels = atlasPixels();
    uint32_t outside = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const bool inSlot = x >= 32 + 1 && x < 64 - 1 && y >= 1 && y < 32 - 1;
            const uint8_t texel = pixels[y * 64 + x];
            if (!inSlot) outside += texel != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(pixels[16 * 64 + 48], 0xff);
    // The exact count also shows that the shared diagonal leaves no gap: texels 33 to 62 across
    // and 1 to 30 down.
    EXPECT_EQ(countTexels(pixels, 64 * 64, 0xff), 30u * 30u);

    shadowBlurSlot();
    EXPECT_EQ(pixels[16 * 64 + 48], 224);  // 7 of the eighth-steps times the weights' 32
    EXPECT_EQ(countTexels(pixels, 64 * 64, 225), 0u);
    EXPECT_LT(pixels[1 * 64 + 33], 224);  // the edge fades
    EXPECT_GT(pixels[1 * 64 + 33], 0);
    EXPECT_EQ(pixels[16 * 64 + 16], 0);  // the slot beside is left alone
}

// A cube casting its shadow on a flat plane, seen from above and behind.
class ShadowProjectTest : public ShadowsTest {
public:
    void SetUp() override {
        ShadowsTest::SetUp();
        const Result<TriangleQueue*> queue = triQueueCreate(1024);
        ASSERT_TRUE(queue);
        queue_ = *queue;
        triQueueSetCurrent(queue_);
        camSetClipRect(0, 0, 640, 480);
        // The eye is 6000 behind and 6000 above the origin and looks 45 degrees down, so the
        // view's axis meets the ground near the shadow.
        camSetView(-6000, 0, 6000, 1024, 0, -0x2000, 2);
        camSetViewport(0, 0, 640, 480);
        camSetSunDirection(0, -0x2000);  // along +x, 45 degrees down
        camUpdateFrustum();
        spr::Model model = spr::cubeModel(7, 100);
        // Makes the builder write the block's offset into the model's shadow field; without it the
        // cube casts nothing.
        model.shadowLod = 0;
        // Held in a member so the bytes outlive SetUp, since registration is handed a pointer to
        // them.
        image_ = spr::build(model);
        ModelFile* registered = *modelRegister(image_.data(), static_cast<uint32_t>(image_.size()));
        node_.model = registered;
        cube_ = registered;
        node_.radius = registered->radius;
        node_.colour = 0xff808080u;
        node_.flags = kNodeCastsShadow;
        // 0x10000000 is one, so the rotation is the identity. At height 120 the cube's underside
        // floats 20 above the ground.
        node_.world = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {0, 0, 120}};
        triQueueReset();
        shadowBeginFrame();
    }

    ViewRecord* view() { return reinterpret_cast<ViewRecord*>(&viewToken_); }

    SlotOverride<decltype(modelWorldRoutines.viewMap)> map_{modelWorldRoutines.viewMap, flatMap};
    SlotOverride<decltype(modelWorldRoutines.mapTopHeightAt)> top_{modelWorldRoutines.mapTopHeightAt, flatTop};
    SlotOverride<decltype(modelWorldRoutines.mapTraceRayShadow)> shadowRay_{modelWorldRoutines.mapTraceRayShadow,
                                                                            planeHit};
    SlotOverride<decltype(modelWorldRoutines.mapTraceRayGround)> groundRay_{modelWorldRoutines.mapTraceRayGround,
                                                                            planeHit};
    TriangleQueue* queue_ = nullptr;
    std::vector<uint8_t> image_;
    // Images built inside a case's change function must outlive that function. Growing the outer
    // vector moves the inner ones but leaves their bytes in place.
    std::vector<std::vector<uint8_t>> extra_;
    SceneNode node_{};
    ModelFile* cube_ = nullptr;
    int viewToken_ = 0;
};

TEST_F(ShadowProjectTest, ShadowLiesOnTheGroundDownTheSunsRays) {
    shadowProject(node_, view());
    ASSERT_EQ(triQueueCount(queue_), kShadowTriangles);

    // Every corner was traced onto the plane; the grid's middle is where the
    // ray through the object's centre meets it, 120 units further along +x.
    int64_t sumX = 0, sumY = 0;
    // Corners 8 to 11 surround the grid's middle, so their mean is compared with it.
    for (uint32_t i = 8; i < 12; ++i) {
        EXPECT_NEAR(shadowAtlas.corners[i].position.z, 0, 2) << i;
        sumX += shadowAtlas.corners[i].position.x;
        sumY += shadowAtlas.corners[i].position.y;
    }
    EXPECT_NEAR(sumX / 4, 120, 8);
    EXPECT_NEAR(sumY / 4, 0, 8);
    for (const ShadowCorner& corner : shadowAtlas.corners) EXPECT_NEAR(corner.position.z, 0, 2);

    // Triangle 0 is corners 8, 10, 9: projected, and a step nearer than the
    // ground so that it wins the depth test.
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t corner = std::array<uint32_t, 3>{8, 10, 9}[k];
        Vec3 inView;
        matTransformPoint(cameraState.viewMatrix, shadowAtlas.corners[corner].position, inView);
        const TriVertex& v = queue_->records[0].vertex[k];
        EXPECT_EQ(v.depth, static_cast<uint32_t>(inView.z - 0x1000));
        EXPECT_EQ(v.screenX, camProject(inView).x);
        EXPECT_EQ(v.screenY, camProject(inView).y);
    }

    const TextureDescriptor* slotTexture = &textureSetDescriptors(shadowAtlas.textures)[0];
    for (uint32_t t = 0; t < kShadowTriangles; ++t) {
        const TriangleRecord& record = queue_->records[t];
        EXPECT_EQ(record.texture, slotTexture);
        EXPECT_EQ(record.flags, kTriFlagTextured | triWithBlendMode(0, BlendMode::alpha));
        EXPECT_EQ(record.materialColour, 0u);
        for (const TriVertex& v : record.vertex) {
            // Opaque object, short travel: half opacity, black.
            EXPECT_EQ(v.colour, 0x7f000000u);
            EXPECT_GE(v.u, 0);
            EXPECT_LT(v.u, 0x80000);
            EXPECT_GE(v.v, 0);
            EXPECT_LT(v.v, 0x80000);
        }
    }
    // The silhouette of the cube's hard meshes, unblurred, in slot 0 only;
    // the cursor moved on.
    const uint8_t* pixels = atlasPixels();
    EXPECT_GT(countTexels(pixels, 64 * 64, 0xff), 200u);
    // Equal counts mean that every touched texel is fully covered; a blur would have left values
    // in between.
    EXPECT_EQ(countTexels(pixels, 64 * 64, 1), countTexels(pixels, 64 * 64, 0xff));
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 32; x < 64; ++x) ASSERT_EQ(pixels[y * 64 + x], 0) << x << "," << y;
    }
    EXPECT_EQ(shadowAtlas.slotX, 32u);

    shadowEndFrame();
    EXPECT_EQ(uploads, (std::vector<uint32_t>{0}));
}

TEST_F(ShadowProjectTest, HalfTransparentObjectCastsAFainterShadow) {
    // Alpha 0x80 halves to 0x40.
    node_.colour = 0x80ffffffu;
    shadowProject(node_, view());
    ASSERT_EQ(triQueueCount(queue_), kShadowTriangles);
    EXPECT_EQ(queue_->records[0].vertex[0].colour, 0x40000000u);
}

TEST_F(ShadowProjectTest, SoftMeshesAreBlurred) {
    spr::Model model = spr::cubeModel(8, 100);
    // Flag 1 on the mesh is what selects the blur here; the cube is otherwise the size of the
    // fixture's.
    model.lods[0].meshes[0].flags = 1;
    model.shadowLod = 0;
    std::vector<uint8_t> image = spr::build(model);
    node_.model = *modelRegister(image.data(), static_cast<uint32_t>(image.size()));
    shadowProject(node_, view());
    ASSERT_EQ(triQueueCount(queue_), kShadowTriangles);
    const uint8_t* pixels = atlasPixels();
    // A blurred texel reaches at most 7 * 32 = 224, so both checks together tell a blurred slot
    // from a hard one.
    EXPECT_EQ(countTexels(pixels, 64 * 64, 225), 0u);
    EXPECT_GT(countTexels(pixels, 64 * 64, 224), 0u);
}

TEST_F(ShadowProjectTest, ObjectsThatGetNoShadowLeaveQueueAndSlotAlone) {
    struct Case {
        const char* what;
        void (*change)(ShadowProjectTest&);
    };
    const Case cases[] = {
        {"no shadow block",
         [](ShadowProjectTest& t) {
             // Neither shadowLod nor shadowBlock is set, so the model's shadow field stays zero.
             spr::Model model = spr::cubeModel(9, 100);
             t.extra_.push_back(spr::build(model));
             t.node_.model = *modelRegister(t.extra_.back().data(), static_cast<uint32_t>(t.extra_.back().size()));
         }},
        {"behind the camera", [](ShadowProjectTest& t) { t.node_.world.t[0] = -9000; }},
        {"beside the view", [](ShadowProjectTest& t) { t.node_.world.t[1] = 30000; }},
        {"no terrain within reach", [](ShadowProjectTest& t) { t.node_.world.t[2] = 1000; }},
        {"no map",
         [](ShadowProjectTest&) { modelWorldRoutines.viewMap.set(noMap); }},
        {"no room in the queue",
         [](ShadowProjectTest& t) {
             // Leaves exactly kShadowTriangles places free, which is still refused: the queue has
             // to have more than that.
             t.queue_->count = t.queue_->capacity - kShadowTriangles;
         }},
        {"atlas full",
         [](ShadowProjectTest&) {
             for (int i = 0; i < 64; ++i) shadowNextSlot();
         }},
        {"no radius", [](ShadowProjectTest& t) { t.node_.radius = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything a case may change is put back before its change runs, so the cases do not
        // depend on their order.
        triQueueReset();
        shadowBeginFrame();
        modelWorldRoutines.viewMap.set(flatMap);
        node_.model = cube_;
        node_.world.t[0] = 0;
        node_.world.t[1] = 0;
        node_.world.t[2] = 120;
        node_.radius = node_.model->radius;
        c.change(*this);
        // Read after the change, because some cases move the count or the cursor themselves.
        const uint32_t before = triQueueCount(queue_);
        const uint32_t slotX = shadowAtlas.slotX, texture = shadowAtlas.textureIndex;
        shadowProject(node_, view());
        EXPECT_EQ(triQueueCount(queue_), before);
        EXPECT_EQ(shadowAtlas.slotX, slotX);
        EXPECT_EQ(shadowAtlas.textureIndex, texture);
        if (shadowAtlas.full == 0) {
            // Covers all 16 textures: a refused object must leave no texel behind, not merely
            // queue no triangles.
            EXPECT_EQ(countTexels(atlasPixels(), 64 * 64 * 16, 1), 0u);
        }
    }
}

}  // namespace
