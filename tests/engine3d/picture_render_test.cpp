// Rendering model trees into a picture: the picture's exact "gfx" layout,
// the camera and lights set up for it, the shared queue emptied, the trees
// drawn with the picture's fillers into its own depth buffer, and the
// screen's depth buffer, its shape and stamp back in place afterwards, also
// when memory runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/fillers.h"
#include "engine3d/lights.h"
#include "engine3d/model_draw.h"
#include "engine3d/model_file.h"
#include "engine3d/rasteriser.h"
#include "engine3d/spr_builder.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_builder.h"
#include "engine3d/triangle_queue.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "support/gfx_builder.h"
#include "support/slot_override.h"

namespace {

// Success maps to 0, so comparing the result with an expected error code also fails when the call
// unexpectedly succeeds, and error() is not read from a result that holds a value.
template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

// Read before and after a call, the two totals differ if a block was left allocated. A query that
// fails counts as 0 bytes.
uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

constexpr uint32_t kTime = 0x00173B2A;  // 23:59:42
constexpr uint32_t kDate = 0x07CF0C1F;  // 31 December 1999
constexpr char16_t kName[] = u"PORTRAIT-PC";
uint32_t timeStamp() { return kTime; }
uint32_t dateStamp() { return kDate; }
// Clears 64 bytes first and then copies the name with its terminator, 12 characters or 24 bytes.
// The zero tail matters because the name fields of the picture are compared byte for byte, so
// leftovers behind the terminator would show up as a difference.
void computerName(char16_t* dest) {
    std::memset(dest, 0, 64);
    std::memcpy(dest, kName, sizeof kName);
}

// The bytes the picture must have, field by field as its layout gives them.
Bytes expectedPicture(int32_t width, int32_t height) {
    // The pixels start at 0x220, behind the one 32-byte entry at 0x200, and take 4 bytes each. A 3
    // x 7 picture therefore has 0x220 + 84 = 0x274 bytes, and one of width 0 is just the 0x220
    // bytes in front of the pixels.
    const uint32_t total = 0x220 + uint32_t(width) * uint32_t(height) * 4;
    Bytes b(total, 0);
    std::memcpy(b.data(), "gfx", 4);
    putU32(b, 0x004, total);
    putU32(b, 0x008, 1);
    for (size_t at : {0x010, 0x018, 0x020}) putU32(b, at, kTime);
    for (size_t at : {0x014, 0x01c, 0x024}) putU32(b, at, kDate);
    // The name stands in two fields 0x40 bytes apart, low byte of each character first. The loop
    // stops at the terminator, and the rest of each field keeps the zeros the vector was made
    // with.
    for (size_t at : {0x030, 0x070}) {
        for (size_t i = 0; kName[i] != 0; ++i) {
            b[at + 2 * i] = uint8_t(kName[i]);
            b[at + 2 * i + 1] = uint8_t(kName[i] >> 8);
        }
    }
    putU32(b, 0x0b0, 1);
    putU32(b, 0x0b4, 0);
    putU32(b, 0x0b8, 0x200);
    // Eight 32-bit values make up the entry. The fourth is the offset of the pixels, the same
    // 0x220 that pixel() adds, and the size appears both at the start and at the end.
    const uint32_t entry[8] = {uint32_t(width), uint32_t(height), 0xFFFFFFFF, 0x220, 0, 0, uint32_t(width),
                               uint32_t(height)};
    for (size_t f = 0; f < 8; ++f) putU32(b, 0x200 + 4 * f, entry[f]);
    return b;
}

constexpr PictureCamera kCamera{0, -3000, 800, 0x400, 0x4000, -0x800, 2};
constexpr PictureSun kSun{0x2000, 0x1800};
constexpr PictureLight kLight{0xFFC0B0A0, 0xFF202830};

class PictureRender : public testing::Test {
protected:
    // Stands in for a running screen: a small 8 x 4 depth buffer with a pitch of 32 bytes and a
    // stamp of its own. screenRaster_ is copied last, once all fields are set, because
    // expectScreenDepthInPlace() compares against it, while savedRaster_ holds what was there
    // before the test.
    void SetUp() override {
        memInit();
        ASSERT_TRUE(triQueueCreate(kTriQueueViewCapacity).has_value());
        queue_ = triQueueReset();
        savedRaster_ = rasterState;
        rasterState.depthBuffer = screenDepth_.data();
        rasterState.depthPitch = 8 * 4;
        rasterState.depthRows = 4;
        rasterState.depthStamp = 0x37000000;
        rasterState.imagePixels = nullptr;
        screenRaster_ = rasterState;
    }
    // The global state must stop pointing at screenDepth_ before the fixture and its vector are
    // destroyed. The queue is freed while the memory manager is still running.
    void TearDown() override {
        rasterState = savedRaster_;
        triQueueFree();
        memShutdown();
    }

    // Checks the contents as well as the five fields: all 32 words must still be 0x0BADF00D. A
    // render that drew through the screen's pointer and put the fields back afterwards would still
    // fail here.
    void expectScreenDepthInPlace() const {
        EXPECT_EQ(rasterState.depthBuffer, screenRaster_.depthBuffer);
        EXPECT_EQ(rasterState.depthPitch, screenRaster_.depthPitch);
        EXPECT_EQ(rasterState.depthRows, screenRaster_.depthRows);
        EXPECT_EQ(rasterState.depthStamp, screenRaster_.depthStamp);
        EXPECT_EQ(rasterState.imagePixels, screenRaster_.imagePixels);
        EXPECT_EQ(screenDepth_, std::vector<uint32_t>(32, 0x0BADF00D));
    }

    // Fixed time, date and computer name make the whole picture predictable, so that it can be
    // compared with expectedPicture() in one memcmp. As members, the overrides are in place before
    // SetUp() runs.
    SlotOverride<decltype(localeServices.clockTimeStamp)> time_{localeServices.clockTimeStamp, timeStamp};
    SlotOverride<decltype(localeServices.clockDateStamp)> date_{localeServices.clockDateStamp, dateStamp};
    SlotOverride<decltype(localeServices.appComputerName)> name_{localeServices.appComputerName, computerName};
    TriangleQueue* queue_ = nullptr;
    RasterState savedRaster_{};
    RasterState screenRaster_{};
    std::vector<uint32_t> screenDepth_ = std::vector<uint32_t>(32, 0x0BADF00D);
};

// An empty list, a list of null trees and a side of 0 are all valid requests. Each must give a
// full picture with zeroed pixels, not an error.
TEST_F(PictureRender, NothingToDrawGivesAnEmptyPictureWithTheExactLayout) {
    struct Case {
        int32_t width;
        int32_t height;
        std::vector<SceneNode*> nodes;
    };
    const Case cases[] = {
        {64, 48, {}},
        {3, 7, {nullptr, nullptr}},
        {1, 1, {nullptr}},
        {0, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const uint32_t free = freeTotal();
        Result<SpriteSet*> made = device3DServices.dev3dRenderToPicture(
            c.nodes.data(), uint32_t(c.nodes.size()), c.width, c.height, kCamera, kSun, kLight);
        ASSERT_TRUE(made.has_value()) << std::hex << made.error();
        SpriteSet* picture = *made;
        const Bytes expected = expectedPicture(c.width, c.height);
        // The sizes must agree before the memcmp, which would otherwise read past the end of a
        // shorter picture.
        ASSERT_EQ(picture->totalSize, expected.size());
        EXPECT_EQ(std::memcmp(picture, expected.data(), expected.size()), 0);
        EXPECT_TRUE(spriteValidate(picture, picture->totalSize).has_value());
        EXPECT_EQ(displayServices.spriteImageSize(picture, 0), (ImageSize{c.width, c.height}));
        expectScreenDepthInPlace();
        // The picture is a copy-owned block; its depth buffer is already gone.
        displayServices.spriteFreeCopy(picture);
        EXPECT_EQ(freeTotal(), free);
    }
}

TEST_F(PictureRender, TheCameraLightsAndQueueAreSetUpForThePicture) {
    // Dirties everything the render has to set up itself: three triangles in the queue, five
    // entries in the light list and no current queue. Without this the checks below could pass on
    // state that was right already.
    for (int i = 0; i < 3; ++i) ASSERT_NE(appendTriangle(queue_, {}), nullptr);
    LightViewList.count = 5;
    cameraState.triangleCounter = 0;
    triQueueSetCurrent(nullptr);
    Result<SpriteSet*> picture = device3DServices.dev3dRenderToPicture(nullptr, 0, 40, 30, kCamera, kSun, kLight);
    ASSERT_TRUE(picture.has_value());

    // The triangles an earlier pass left are gone, none was drawn.
    EXPECT_EQ(triQueueCount(queue_), 0u);
    EXPECT_EQ(cameraState.triangleCounter, 0u);
    EXPECT_EQ(cameraState.currentQueue, queue_);
    EXPECT_EQ(LightViewList.count, 0u);
    EXPECT_EQ(cameraState.clipRect.left, 0);
    EXPECT_EQ(cameraState.clipRect.top, 0);
    // The clip rectangle is in fixed point with 12 fraction bits, so 40 pixels are 40 * 4096 =
    // 163840. The centre below is half the size in the same units, 20 and 15 pixels.
    EXPECT_EQ(cameraState.clipRect.right, 40 * 4096);
    EXPECT_EQ(cameraState.clipRect.bottom, 30 * 4096);
    EXPECT_EQ(cameraState.eye, (Vec3{0, -3000, 800}));
    EXPECT_EQ(cameraState.focalFactor, 0x400);
    EXPECT_EQ(cameraState.yaw, 0x4000);
    EXPECT_EQ(cameraState.pitch, -0x800);
    EXPECT_EQ(cameraState.zoomShift, 2);
    EXPECT_EQ(cameraState.screenCentreX, 20 * 4096);
    EXPECT_EQ(cameraState.screenCentreY, 15 * 4096);
    // The first four values are zero, and the two colours of the picture's light then fill the
    // last four as a repeated pair.
    EXPECT_EQ(cameraState.modelLighting,
              (std::array<uint32_t, 8>{0, 0, 0, 0, 0xFFC0B0A0, 0xFF202830, 0xFFC0B0A0, 0xFF202830}));

    // The same camera set up the way the view does it gives the same state.
    const CameraState rendered = cameraState;
    camSetClipRect(0, 0, 40, 30);
    camSetView(kCamera.eyeX, kCamera.eyeY, kCamera.eyeZ, kCamera.focalFactor, kCamera.yaw, kCamera.pitch,
               kCamera.zoomShift);
    camSetViewport(0, 0, 40, 30);
    camSetSunDirection(kSun.heading, kSun.elevation);
    camUpdateFrustum();
    EXPECT_EQ(std::memcmp(&rendered.viewMatrix, &cameraState.viewMatrix, sizeof(Mat3x4)), 0);
    EXPECT_EQ(std::memcmp(&rendered.lightMatrix, &cameraState.lightMatrix, sizeof(Mat3x4)), 0);
    EXPECT_EQ(rendered.sunDirection, cameraState.sunDirection);
    EXPECT_EQ(std::memcmp(rendered.frustumPlanes, cameraState.frustumPlanes, sizeof rendered.frustumPlanes), 0);
    displayServices.spriteFreeCopy(*picture);
}

// Fails the allocation of the given number (1 = the picture, 2 = its depth
// buffer) and passes every other one to the heap.
uint32_t allocations = 0;
uint32_t failingAllocation = 0;
// Counts the refused request too, so the counter ends at n only if the render asks for nothing
// more after the refusal. Other requests go straight to memAlloc, since the overridden slot would
// lead back into this function.
Result<void*> failNth(uint32_t size) {
    if (++allocations == failingAllocation) return failWith(kErrHeapNoFit);
    return memAlloc(size);
}

TEST_F(PictureRender, NoMemoryLeavesNothingAllocatedAndTheScreenDepthInPlace) {
    SlotOverride alloc(memoryServices.memAlloc, failNth);
    // With n = 1 nothing has been allocated yet. With n = 2 the picture already exists and has to
    // be given back, which the comparison of the free totals checks.
    for (uint32_t n : {1u, 2u}) {
        SCOPED_TRACE(n);
        allocations = 0;
        failingAllocation = n;
        const uint32_t free = freeTotal();
        EXPECT_EQ(errorOf(device3DServices.dev3dRenderToPicture(nullptr, 0, 16, 16, kCamera, kSun, kLight)),
                  kErrHeapNoFit);
        EXPECT_EQ(allocations, n);
        EXPECT_EQ(freeTotal(), free);
        expectScreenDepthInPlace();
    }
}

TEST_F(PictureRender, SidesNoPictureCanHaveAreTheMemoryManagersRefusal) {
    struct Case {
        int32_t width;
        int32_t height;
    };
    // The size must not be worked out in 32 bits alone. There, 0x10000 x 0x10000 pixels would wrap
    // to 0 bytes, and -1 x 10 would give 0x220 - 40 = 0x1F8, both small enough to be allocated.
    // The last two do not wrap: they ask for 128 MB and 256 MB of pixels.
    const Case cases[] = {{-1, 10}, {10, -1}, {0x10000, 0x10000}, {1 << 25, 1}, {8192, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const uint32_t free = freeTotal();
        EXPECT_EQ(errorOf(device3DServices.dev3dRenderToPicture(nullptr, 0, c.width, c.height, kCamera, kSun, kLight)),
                  kErrHeapNoFit);
        EXPECT_EQ(freeTotal(), free);
        expectScreenDepthInPlace();
    }
}

// ---- Trees drawn into the picture ------------------------------------------

constexpr Mat3x4 kIdentity = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {0, 0, 0}};
// pixel() finds a row by kWidth, so a picture it reads must be rendered at this width.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
// From yaw 0 the camera looks along +x with +z up.
constexpr PictureCamera kAhead{0, 0, 0, 0x400, 0, 0, 0};
constexpr PictureLight kWhiteLight{0xFFFFFFFF, 0xFFFFFFFF};
constexpr uint32_t kTexel = 0xFF00FF00;

// What the picture's fillers saw of the rasteriser while they drew.
struct Seen {
    uint32_t* depthBuffer;
    uint32_t depthPitch;
    uint32_t depthRows;
    uint32_t depthStamp;
    uint32_t* imagePixels;
};
// Filled by probe() through the global table and emptied in SetUp(), so it holds the filler calls
// of one test.
std::vector<Seen> seen;
FillerTable realImageFillers{};

// A table entry is a plain function pointer and cannot carry its index, so each index gets its own
// instance. It notes the raster state first and then calls the real filler of the same index, so
// the picture is still drawn.
template <uint32_t Index>
void probe(TriangleRecord& triangle, const ClipRect& clip) {
    seen.push_back({rasterState.depthBuffer, rasterState.depthPitch, rasterState.depthRows, rasterState.depthStamp,
                    rasterState.imagePixels});
    realImageFillers[Index](triangle, clip);
}

// Reads realImageFillers, which must be filled beforehand. Entries without a routine stay null, so
// the driver still sees which of the 64 combinations have no filler.
FillerTable probingTable() {
    FillerTable table{};
    [&]<uint32_t... I>(std::integer_sequence<uint32_t, I...>) {
        ((table[I] = realImageFillers[I] != nullptr ? probe<I> : nullptr), ...);
    }(std::make_integer_sequence<uint32_t, 64>{});
    return table;
}

void refuseScreenFiller(TriangleRecord&, const ClipRect&) { ADD_FAILURE() << "a screen filler drew"; }

// The picture's fillers are watched, and a screen filler must not run.
class PictureModels : public PictureRender {
protected:
    void SetUp() override {
        PictureRender::SetUp();
        lightClearAll();
        saved16_ = triFillers16;
        saved32_ = triFillers32;
        savedImage_ = triFillersImage;
        // Must come before probingTable(), which builds its entries from this copy. probe() is a
        // free function and cannot reach savedImage_, hence the second copy.
        realImageFillers = triFillersImage;
        triFillersImage = probingTable();
        // Every entry is filled, also those that had no routine, so a screen driver is reported
        // whichever index it picks.
        triFillers16.fill(refuseScreenFiller);
        triFillers32.fill(refuseScreenFiller);
        seen.clear();
    }
    void TearDown() override {
        // Runs while images_ still holds the bytes the models were registered from. The fixture's
        // members are destroyed only after TearDown().
        modelForgetAll();
        triFillers16 = saved16_;
        triFillers32 = saved32_;
        triFillersImage = savedImage_;
        PictureRender::TearDown();
    }

    // A cube of side 2 * half straight ahead of the camera at the distance;
    // every face is textured with image 0 when a set is given.
    SceneNode& cube(int32_t distance, int32_t half, TextureSet* textures) {
        // A fresh id for each cube keeps several models in one test apart.
        spr::Model model = spr::cubeModel(nextId_++, half);
        if (textures != nullptr) {
            for (spr::Face& f : model.lods[0].meshes[0].faces) f.texture = 0;
        }
        images_.push_back(spr::build(model));
        const std::vector<uint8_t>& image = images_.back();
        const Result<ModelFile*> registered = modelRegister(image.data(), static_cast<uint32_t>(image.size()));
        // The function returns a reference, so ASSERT_TRUE, which returns void, cannot be used. A
        // failed registration is reported and the node gets a null model, which is why the radius
        // below is guarded.
        EXPECT_TRUE(registered.has_value());
        SceneNode& n = nodes_.emplace_back();
        n.model = registered.value_or(nullptr);
        n.partMask = 0xFFFFFFFF;
        n.colour = 0xFFFFFFFF;
        n.angles = {0, 0x4000, 0};
        n.world = kIdentity;
        n.world.t[0] = distance;
        n.radius = n.model != nullptr ? n.model->radius : 0;
        n.scale = 0x1000;
        n.textures = textures;
        return n;
    }

    // Copies the bytes instead of casting the pointer. The middle pixel (32, 24) is number 24 * 64
    // + 32 = 1568 and lies at 0x220 + 0x1880 = 0x1AA0.
    static uint32_t pixel(const SpriteSet* picture, int32_t x, int32_t y) {
        uint32_t value;
        std::memcpy(&value, spriteBytes(picture) + 0x220 + 4 * (size_t(y) * kWidth + size_t(x)), 4);
        return value;
    }

    FillerTable saved16_{}, saved32_{}, savedImage_{};
    uint32_t nextId_ = 500;
    // A deque does not move its elements when it grows at the end, so the node references cube()
    // returns stay valid when more cubes are added.
    std::deque<std::vector<uint8_t>> images_;
    std::deque<SceneNode> nodes_;
};

TEST_F(PictureModels, TreesAreDrawnIntoThePicturesOwnDepthBuffer) {
    // Null entries before and after the cube show that they are skipped and do not end the list.
    SceneNode* tree[] = {nullptr, &cube(2000, 300, nullptr), nullptr};
    // Taken after the cube is registered, so what registration allocates does not count against
    // the render.
    const uint32_t free = freeTotal();
    Result<SpriteSet*> made =
        device3DServices.dev3dRenderToPicture(tree, 3, kWidth, kHeight, kAhead, kSun, kWhiteLight);
    ASSERT_TRUE(made.has_value()) << std::hex << made.error();
    SpriteSet* picture = *made;

    // Without a recorded call the loop below would check nothing and still pass.
    ASSERT_FALSE(seen.empty());
    for (const Seen& s : seen) {
        EXPECT_NE(s.depthBuffer, screenRaster_.depthBuffer);
        EXPECT_EQ(s.depthPitch, uint32_t(kWidth) * 4);
        EXPECT_EQ(s.depthRows, uint32_t(kHeight));
        EXPECT_EQ(s.depthStamp, 0xFFFFFFFFu);
        // The fillers write directly into the picture's own block, with no separate image to copy
        // from.
        EXPECT_EQ(s.imagePixels, reinterpret_cast<uint32_t*>(spriteBytes(picture) + 0x220));
    }
    expectScreenDepthInPlace();
    EXPECT_TRUE(tree[1]->flags & kNodeDrawn);

    // The layout is the empty picture's; the cube covers the middle opaquely
    // and leaves the corners transparent black.
    const Bytes expected = expectedPicture(kWidth, kHeight);
    ASSERT_EQ(picture->totalSize, expected.size());
    // Only the part in front of the pixels can match the empty picture, as the cube has changed
    // the pixels themselves.
    EXPECT_EQ(std::memcmp(picture, expected.data(), 0x220), 0);
    EXPECT_EQ(pixel(picture, kWidth / 2, kHeight / 2) >> 24, 0xFFu);
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}}) {
        EXPECT_EQ(pixel(picture, x, y), 0u) << x << ", " << y;
    }
    displayServices.spriteFreeCopy(picture);
    EXPECT_EQ(freeTotal(), free);
}

TEST_F(PictureModels, TexturesOfADeviceSetReachThePicture) {
    Bytes bytes = GfxBuilder().image32(4, 4, std::vector<uint32_t>(16, kTexel)).build();
    Result<void*> block = memoryServices.memAlloc(uint32_t(bytes.size()));
    ASSERT_TRUE(block.has_value());
    std::memcpy(*block, bytes.data(), bytes.size());
    Result<TextureSet*> textures = device3DServices.dev3dCreateTextureSet(static_cast<SpriteSet*>(*block));
    ASSERT_TRUE(textures.has_value());

    SceneNode* tree[] = {&cube(2000, 300, *textures)};
    Result<SpriteSet*> picture =
        device3DServices.dev3dRenderToPicture(tree, 1, kWidth, kHeight, kAhead, kSun, kWhiteLight);
    ASSERT_TRUE(picture.has_value());
    const uint32_t middle = pixel(*picture, kWidth / 2, kHeight / 2);
    EXPECT_EQ(middle >> 24, 0xFFu);
    EXPECT_EQ(middle & 0x00FF00FF, 0u) << std::hex << middle;  // green texels: no red, no blue
    // Lighting may change the brightness of the texel, so green only has to be present, not to
    // equal 0xFF.
    EXPECT_NE(middle & 0x0000FF00, 0u) << std::hex << middle;
    expectScreenDepthInPlace();
    displayServices.spriteFreeCopy(*picture);
    // Freeing the set hands back the sprite block it was created from.
    EXPECT_EQ(device3DServices.dev3dFreeTextureSet(*textures), *block);
}

}  // namespace
