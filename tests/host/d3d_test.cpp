// The headless Direct3D: offered devices, texture surfaces in system and
// video memory with the video-memory budget, texture loads and handles,
// render states, scenes and the triangle fans a device accepts (seen through
// the noting double).
#include "host/d3d.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/faults.h"
#include "host/window.h"
#include "support/d3d_recorder.h"

namespace {

using host::DdResult;

// Runs the default device against a deliberately small video memory, with the recorder installed
// to note what is drawn. Each test starts from a window, a DirectDraw object and a 640x480, 16-bit
// exclusive mode, and makes its textures through one helper that remembers them. The teardown
// releases those surfaces and the object, then requires the counts of surfaces, textures and used
// video memory to be back at 0. A test must therefore release every other interface it obtained
// itself, or the teardown fails it.
class HostD3D : public testing::Test {
protected:
    void SetUp() override {
        host::clearFaults();
        host::d3dSetDevices({host::d3dDefaultDevice()});
        test_d3d::d3dRecorderInstall();
        // Room for exactly two 32x32 textures of 16 bits, at 32 * 32 * 2 = 2048 bytes each.
        host::d3dSetVideoMemory(4096);
        host::WindowClassDesc desc;
        desc.name = "host-d3d";
        desc.procedure = host::defWindowProc;
        ASSERT_TRUE(host::registerWindowClass(desc));
        window_ = host::createWindow(0, "host-d3d", "t", 0, 0, 0, 640, 480, 0);
        ASSERT_EQ(host::directDrawCreate(nullptr, &dd_, nullptr), DdResult::ok);
        ASSERT_EQ(dd_->setCooperativeLevel(window_, host::kDdsclExclusive | host::kDdsclFullscreen), DdResult::ok);
        ASSERT_EQ(dd_->setDisplayMode(640, 480, 16, 0, 0), DdResult::ok);
    }
    void TearDown() override {
        for (host::DirectDrawSurface* s : surfaces_) s->release();
        dd_->release();
        EXPECT_EQ(host::ddrawLiveSurfaces(), 0u);
        EXPECT_EQ(host::d3dVideoMemoryUsed(), 0u);
        EXPECT_EQ(host::d3dLiveTextures(), 0u);
        host::destroyWindow(window_);
        host::unregisterWindowClass("host-d3d");
        host::d3dSetDevices({});
        // The wrap, the device list and the memory budget are global to the host, so they are
        // reset here to keep them from reaching later tests.
        host::d3dSetInterfaceWrap({});
        host::d3dSetVideoMemory(4u << 20);
        host::clearFaults();
    }
    // Returns the result instead of asserting it, as one test wants a refusal. Only a surface that
    // was really made is remembered for release.
    DdResult texture(int32_t side, uint32_t memory, host::DirectDrawSurface** out) {
        host::DdSurfaceDesc d;
        d.flags = host::kDdsdCaps | host::kDdsdWidth | host::kDdsdHeight | host::kDdsdPixelFormat;
        d.caps = host::kDdsCapsTexture | memory;
        d.width = d.height = side;
        d.pixelFormat = host::kDdFormat565;
        const DdResult r = dd_->createSurface(d, out);
        if (r == DdResult::ok) surfaces_.push_back(*out);
        return r;
    }

    host::WindowHandle window_ = 0;
    host::DirectDraw* dd_ = nullptr;
    std::vector<host::DirectDrawSurface*> surfaces_;
};

TEST_F(HostD3D, WithoutOfferedDevicesThereIsNoDirect3D) {
    host::d3dSetDevices({});
    // A pointer that is not null and is never followed: it shows that the failing call itself sets
    // the result to null.
    host::Direct3D2* d3d = reinterpret_cast<host::Direct3D2*>(1);
    EXPECT_EQ(dd_->queryDirect3D2(&d3d), DdResult::noInterface);
    EXPECT_EQ(d3d, nullptr);
}

TEST_F(HostD3D, VideoMemoryTexturesCountAgainstTheBudgetAndLoadFromSystemCopies) {
    host::DirectDrawSurface* system = nullptr;
    host::DirectDrawSurface* video = nullptr;
    host::DirectDrawSurface* second = nullptr;
    ASSERT_EQ(texture(32, host::kDdsCapsSystemMemory, &system), DdResult::ok);
    // The memory is counted on creation, before anything is loaded, even with the allocate-on-load
    // flag.
    ASSERT_EQ(texture(32, host::kDdsCapsVideoMemory | host::kDdsCapsAllocateOnLoad, &video), DdResult::ok);
    EXPECT_EQ(host::d3dVideoMemoryUsed(), 2048u);  // system memory is not counted
    ASSERT_EQ(texture(32, host::kDdsCapsVideoMemory, &second), DdResult::ok);
    host::DirectDrawSurface* third = nullptr;
    // Both 2048-byte textures fill the 4096 bytes, so even the 128 bytes of an 8x8 texture are
    // refused.
    EXPECT_EQ(texture(8, host::kDdsCapsVideoMemory, &third), DdResult::outOfVideoMemory);
    second->release();
    // Taken off the list because it has been released already; TearDown would otherwise release it
    // a second time.
    std::erase(surfaces_, second);
    EXPECT_EQ(host::d3dVideoMemoryUsed(), 2048u);

    host::DdSurfaceDesc desc;
    ASSERT_EQ(system->lock(&desc, host::kDdLockWait), DdResult::ok);
    std::memset(desc.surface, 0x5A, static_cast<size_t>(desc.pitch) * 32);
    ASSERT_EQ(system->unlock(desc.surface), DdResult::ok);

    host::Direct3D2* d3d = nullptr;
    ASSERT_EQ(dd_->queryDirect3D2(&d3d), DdResult::ok);
    host::Direct3DTexture2* from = nullptr;
    host::Direct3DTexture2* to = nullptr;
    ASSERT_EQ(system->queryTexture2(&from), DdResult::ok);
    ASSERT_EQ(video->queryTexture2(&to), DdResult::ok);
    // The texture called is the destination and the argument is the source.
    EXPECT_EQ(to->load(from), DdResult::ok);
    ASSERT_EQ(video->lock(&desc, host::kDdLockWait), DdResult::ok);
    // The last byte of the picture: row 31, byte 63 of the 64 that 32 texels take. It shows that
    // the copy reached the end.
    EXPECT_EQ(static_cast<uint8_t*>(desc.surface)[31 * desc.pitch + 63], 0x5A);
    ASSERT_EQ(video->unlock(desc.surface), DdResult::ok);

    // Handles are per texture, never 0, and stay.
    host::DirectDrawSurface* target = nullptr;
    host::DdSurfaceDesc chain;
    chain.flags = host::kDdsdCaps | host::kDdsdBackBufferCount;
    chain.caps = host::kDdsCapsPrimarySurface | host::kDdsCapsFlip | host::kDdsCapsComplex | host::kDdsCaps3dDevice;
    chain.backBufferCount = 1;
    ASSERT_EQ(dd_->createSurface(chain, &target), DdResult::ok);
    surfaces_.push_back(target);
    host::DirectDrawSurface3* back = nullptr;
    ASSERT_EQ(target->getAttachedSurface(host::kDdsCapsBackBuffer, &back), DdResult::ok);
    host::Direct3DDevice2* device = nullptr;
    ASSERT_EQ(d3d->createDevice(host::d3dDefaultDevice().guid, back, &device), DdResult::ok);
    uint32_t a = 0, b = 0, again = 0;
    EXPECT_EQ(from->getHandle(device, &a), DdResult::ok);
    EXPECT_EQ(to->getHandle(device, &b), DdResult::ok);
    EXPECT_EQ(to->getHandle(device, &again), DdResult::ok);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(b, again);
    // The same load worked above, so the error comes from the fault alone. It may stay on, since
    // no load follows and TearDown clears it.
    host::setFault("d3d-load", true);
    EXPECT_EQ(to->load(from), DdResult::generic);

    // A fan is recorded only inside a scene with a current viewport.
    const host::D3dTlVertex fan[3] = {{1, 2, 0.5f, 2, 0xFF00FF00, 0, 0, 0}, {}, {}};
    EXPECT_EQ(device->beginScene(), DdResult::ok);
    // The scene is open but no viewport is current yet, so the draw is refused. The single
    // primitive found below shows that this call left no record.
    EXPECT_NE(device->drawPrimitive(host::kD3dPtTriangleFan, host::kD3dVtTlVertex, fan, 3, 8), DdResult::ok);
    host::Direct3DViewport2* viewport = nullptr;
    ASSERT_EQ(d3d->createViewport(&viewport), DdResult::ok);
    ASSERT_EQ(device->addViewport(viewport), DdResult::ok);
    ASSERT_EQ(device->setCurrentViewport(viewport), DdResult::ok);
    ASSERT_EQ(device->setRenderState(host::kD3dRsTextureHandle, b), DdResult::ok);
    EXPECT_EQ(device->drawPrimitive(host::kD3dPtTriangleFan, host::kD3dVtTlVertex, fan, 3, 8), DdResult::ok);
    EXPECT_EQ(device->endScene(), DdResult::ok);
    const std::vector<test_d3d::Primitive> drawn = test_d3d::d3dRecorderPrimitives();
    ASSERT_EQ(drawn.size(), 1u);
    // The recorded fan carries the handle that was set as render state before the draw.
    EXPECT_EQ(drawn[0].textureHandle, b);
    EXPECT_EQ(drawn[0].vertices[0].colour, 0xFF00FF00u);
    EXPECT_EQ(host::d3dRenderState(host::kD3dRsTextureHandle), b);

    host::setFault("d3d-render-state:22", true);
    EXPECT_EQ(device->setRenderState(host::kD3dRsCullMode, host::kD3dCullNone), DdResult::generic);

    // These references were handed to the test and are not in surfaces_, so they are given back
    // here. TearDown expects no live texture or surface.
    viewport->release();
    device->release();
    EXPECT_EQ(host::d3dLiveDevices(), 0u);
    back->release();
    from->release();
    to->release();
    d3d->release();
}

}  // namespace
