// The hardware 3D paths on the headless host: the DirectDraw back end with a
// Direct3D device or a 3dfx board offered by the host, seen through the
// noting doubles (support/d3d_recorder.h, support/glide_recorder.h), the 3D
// device table's hardware routines installed, the shared triangle queue, and
// texture sets built from pictures in the heap.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "display/ddraw_fixture.h"
#include "display/glide_backend.h"
#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/d3d_path.h"
#include "engine3d/device3d_services.h"
#include "engine3d/glide_path.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "host/d3d.h"
#include "host/glide.h"
#include "platform/options.h"
#include "support/d3d_recorder.h"
#include "support/gfx_builder.h"
#include "support/glide_recorder.h"
#include "triangle_builder.h"

class HardwarePath : public DDrawTest {
public:
    void SetUp() override {
        DDrawTest::SetUp();
        host::d3dSetDevices({});
        host::d3dSetVideoMemory(4u << 20);
        host::glideResetBoards();
        test_glide::glideRecorderInstall();
        test_d3d::d3dRecorderInstall();
        glideState = GlideState{};
        optParseLine("velmora");
        d3dPathState = D3DPathState{};
        TextureDetailShift = 0;
        cameraState.triangleCounter = cameraState.stateChangeCounter = cameraState.uploadCounter = 0;
        Device3DServices& t = device3DServices;
        saved_ = {t.dev3dBeginFrame.get(),      t.dev3dDrawTriangles.get(),      t.dev3dBeginScene.get(),
                  t.dev3dEndScene.get(),        t.dev3dRebuildTextures.get(),    t.dev3dCreateTextureSet.get(),
                  t.dev3dFreeTextureSet.get(),  t.dev3dUpdateTexture.get(),      t.dev3dUpdateAlphaTexture.get()};
        dev3dInstallHardwarePaths();
        ASSERT_TRUE(triQueueCreate(64).has_value());
    }

    void TearDown() override {
        for (TextureSet* set : std::vector<TextureSet*>(sets_)) freeSet(set);
        triQueueFree();
        Device3DServices& t = device3DServices;
        t.dev3dBeginFrame.set(saved_.beginFrame);
        t.dev3dDrawTriangles.set(saved_.draw);
        t.dev3dBeginScene.set(saved_.beginScene);
        t.dev3dEndScene.set(saved_.endScene);
        t.dev3dRebuildTextures.set(saved_.rebuild);
        t.dev3dCreateTextureSet.set(saved_.create);
        t.dev3dFreeTextureSet.set(saved_.free);
        t.dev3dUpdateTexture.set(saved_.update);
        t.dev3dUpdateAlphaTexture.set(saved_.updateAlpha);
        DDrawTest::TearDown();
        LoadedLibrary = {};  // each load by name keeps an entry of the 16
        ddrawSetDeviceTextureRoutines({});
        glideSetTexturePreparer(nullptr);
        host::d3dSetDevices({});
        host::glideResetBoards();
        glideState = GlideState{};
        optParseLine("velmora");
        TextureDetailShift = 0;
    }

    // The display start with the host's device (driver 0: it replaces the
    // plain entry), a 640 by 480 mode on it, and no recorded calls.
    static void startDirect3D(const host::D3dDeviceConfig& device = host::d3dDefaultDevice()) {
        host::d3dSetDevices({device});
        ASSERT_TRUE(dispInit().has_value());
        ASSERT_EQ(deviceKindOf(displayState.driverTable[0]), DeviceKind::direct3D);
        ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value()) << argLine(0);
        displayBusy.store(0);
        test_d3d::d3dRecorderClear();
    }

    // The display start with a board (driver 0) and a 640 by 480 mode on it.
    static void startGlide(const host::GlideBoardConfig& board = host::glideDefaultBoard()) {
        host::setFault("has-library:GLIDE3X", true);
        host::glideSetBoards({board});
        ASSERT_TRUE(dispInit().has_value());
        ASSERT_TRUE(glideIsBoard(0));
        ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value());
        displayBusy.store(0);
        test_glide::glideRecorderClear();
    }

    // A texture set of the picture through the table; freed by TearDown
    // unless a test frees it first.
    TextureSet* makeSet(const Bytes& bytes) {
        void* block = *memoryServices.memAlloc(static_cast<uint32_t>(bytes.size()));
        std::memcpy(block, bytes.data(), bytes.size());
        const Result<TextureSet*> set = device3DServices.dev3dCreateTextureSet(static_cast<SpriteSet*>(block));
        EXPECT_TRUE(set.has_value());
        if (!set) return nullptr;
        sets_.push_back(*set);
        return *set;
    }
    void freeSet(TextureSet* set) {
        std::erase(sets_, set);
        SpriteSet* picture = device3DServices.dev3dFreeTextureSet(set);
        EXPECT_NE(picture, nullptr);
        (void)memoryServices.memFree(picture);
    }
    static DeviceTexture* deviceOf(TextureSet* set, uint32_t image) {
        return textureSetDescriptors(set)[image].deviceTexture;
    }
    static const TextureDescriptor* descriptorOf(TextureSet* set, uint32_t image) {
        return &textureSetDescriptors(set)[image];
    }

    // One frame: begin, the triangles queued, sorted and drawn, end. The
    // hook may change each record after it was appended.
    template <class Edit = void (*)(TriangleRecord&, size_t)>
    static void drawFrame(const std::vector<TestTriangle>& triangles, Edit edit = [](TriangleRecord&, size_t) {}) {
        const ClipRect screen{0, 0, 640, 480};
        device3DServices.dev3dBeginFrame(screen);
        ASSERT_TRUE(device3DServices.dev3dBeginScene().has_value());
        TriangleQueue* queue = triQueueReset();
        for (size_t i = 0; i < triangles.size(); ++i) {
            TriangleRecord* record = appendTriangle(queue, triangles[i]);
            ASSERT_NE(record, nullptr);
            edit(*record, i);
        }
        device3DServices.dev3dSortTriangles(queue, 0);
        device3DServices.dev3dDrawTriangles(queue, screen);
        device3DServices.dev3dEndScene();
    }
    // Each triangle in a frame of its own, so the order is the given one.
    static void drawEach(const std::vector<TestTriangle>& triangles) {
        for (const TestTriangle& t : triangles) drawFrame({t});
    }

    // The SetRenderState calls recorded, as (state, value).
    static std::vector<std::pair<uint32_t, uint32_t>> renderStates(bool withHandles = true) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const test_d3d::Call& c : test_d3d::d3dRecorderCalls()) {
            if (c.name != "SetRenderState") continue;
            const auto s = static_cast<uint32_t>(c.args[0]);
            if (!withHandles && s == host::kD3dRsTextureHandle) continue;
            out.emplace_back(s, static_cast<uint32_t>(c.args[1]));
        }
        return out;
    }
    static size_t callCount(const char* name) {
        size_t n = 0;
        for (const test_d3d::Call& c : test_d3d::d3dRecorderCalls()) n += c.name == name ? 1 : 0;
        return n;
    }
    static size_t glideCallCount(const char* name) {
        size_t n = 0;
        for (const test_glide::Call& c : test_glide::glideRecorderCalls()) n += c.name == name ? 1 : 0;
        return n;
    }

private:
    struct Saved {
        decltype(device3DServices.dev3dBeginFrame)::Routine beginFrame;
        decltype(device3DServices.dev3dDrawTriangles)::Routine draw;
        decltype(device3DServices.dev3dBeginScene)::Routine beginScene;
        decltype(device3DServices.dev3dEndScene)::Routine endScene;
        decltype(device3DServices.dev3dRebuildTextures)::Routine rebuild;
        decltype(device3DServices.dev3dCreateTextureSet)::Routine create;
        decltype(device3DServices.dev3dFreeTextureSet)::Routine free;
        decltype(device3DServices.dev3dUpdateTexture)::Routine update;
        decltype(device3DServices.dev3dUpdateAlphaTexture)::Routine updateAlpha;
    } saved_{};
    std::vector<TextureSet*> sets_;
};

// An opaque 32-bit picture of `count` images of width × height, image n
// filled with blue (n + 1) × 0x20 and red stripes on odd columns.
inline Bytes stripedPicture(int32_t width, int32_t height, uint32_t count = 1) {
    GfxBuilder b;
    for (uint32_t n = 0; n < count; ++n) {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t red = (x & 1) != 0 ? 0xF80000u : 0u;
                pixels.push_back(0xFF000000 | red | ((n + 1) * 0x20));
            }
        }
        b.image32(width, height, pixels);
    }
    return b.build();
}
