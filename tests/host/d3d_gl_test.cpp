// The Direct3D device drawn on OpenGL: texels of every offered surface
// format through a texture to the target, depth and blending, and the
// target's own pixels kept around what a scene draws. Needs a GL context
// (an X display such as Xvfb with Mesa); skipped without one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/d3d.h"
#include "host/faults.h"
#include "host/gl_context.h"
#include "host/window.h"

namespace {

using host::DdResult;

// Builds a fresh 640x480, 16-bit exclusive screen for each test, draws on its back buffer through
// the device and compares the pixels read back. Set-up runs from the window to the DirectDraw
// object, the flipping chain, the device on the back buffer and its viewport, each step using what
// came before. A test then sets render states, opens a scene, draws rectangles, ends the scene and
// only after that reads pixels. Surfaces and textures that a test makes go into shared lists, so
// the teardown releases them even when the test stops halfway.
class D3dGl : public testing::Test {
protected:
    void SetUp() override {
        host::glAllowHeadless(true);
        // A skip here keeps the test body from running, but googletest still calls TearDown, which
        // then finds the pointers null.
        if (!host::glAvailable()) GTEST_SKIP() << "no OpenGL context here";
        host::clearFaults();
        // The list must be filled before queryDirect3D2, which gives no interface while no device
        // is offered; createDevice below asks for this device by its guid.
        host::d3dSetDevices({host::d3dGlDevice()});
        host::WindowClassDesc desc;
        desc.name = "host-d3d-gl";
        desc.procedure = host::defWindowProc;
        ASSERT_TRUE(host::registerWindowClass(desc));
        window_ = host::createWindow(0, "host-d3d-gl", "t", 0, 0, 0, 640, 480, 0);
        ASSERT_EQ(host::directDrawCreate(nullptr, &dd_, nullptr), DdResult::ok);
        ASSERT_EQ(dd_->setCooperativeLevel(window_, host::kDdsclExclusive | host::kDdsclFullscreen), DdResult::ok);
        ASSERT_EQ(dd_->setDisplayMode(640, 480, 16, 0, 0), DdResult::ok);
        host::DdSurfaceDesc chain;
        chain.flags = host::kDdsdCaps | host::kDdsdBackBufferCount;
        chain.caps =
            host::kDdsCapsPrimarySurface | host::kDdsCapsFlip | host::kDdsCapsComplex | host::kDdsCaps3dDevice;
        chain.backBufferCount = 1;
        ASSERT_EQ(dd_->createSurface(chain, &primary_), DdResult::ok);
        ASSERT_EQ(primary_->getAttachedSurface(host::kDdsCapsBackBuffer, &back_), DdResult::ok);
        ASSERT_EQ(dd_->queryDirect3D2(&d3d_), DdResult::ok);
        ASSERT_EQ(d3d_->createDevice(host::d3dGlDevice().guid, back_, &device_), DdResult::ok);
        ASSERT_EQ(d3d_->createViewport(&viewport_), DdResult::ok);
        ASSERT_EQ(device_->addViewport(viewport_), DdResult::ok);
        ASSERT_EQ(device_->setCurrentViewport(viewport_), DdResult::ok);
        host::D3dViewport2 v{};
        v.size = sizeof v;
        v.width = 640;
        v.height = 480;
        ASSERT_EQ(viewport_->setViewport2(v), DdResult::ok);
        // With culling off, a rectangle shows whichever way its corners turn, so no test depends
        // on the winding order.
        state(host::kD3dRsCullMode, host::kD3dCullNone);
        state(host::kD3dRsTexturePerspective, 0);
        // The format test compares texels exactly, so magnifying must not mix neighbouring texels.
        state(host::kD3dRsTextureMag, 1);
        state(host::kD3dRsTextureMin, 1);
    }
    // The null checks cover a SetUp that was skipped or broke off. Textures go before the surfaces
    // they were queried from. The device list and the faults are global to the host, so they are
    // emptied for whichever test runs next.
    void TearDown() override {
        for (host::Direct3DTexture2* t : textures_) t->release();
        for (host::DirectDrawSurface* s : surfaces_) s->release();
        if (viewport_ != nullptr) viewport_->release();
        if (device_ != nullptr) device_->release();
        if (d3d_ != nullptr) d3d_->release();
        if (primary_ != nullptr) primary_->release();
        if (dd_ != nullptr) dd_->release();
        if (window_ != 0) host::destroyWindow(window_);
        host::unregisterWindowClass("host-d3d-gl");
        host::d3dSetDevices({});
        host::clearFaults();
    }

    // A failed ASSERT returns from this helper only: the test is marked as failed, yet its
    // remaining lines still run. The same holds for rect and begin.
    void state(uint32_t s, uint32_t value) { ASSERT_EQ(device_->setRenderState(s, value), DdResult::ok); }

    // A rectangle as a fan, texture coordinates over all of it.
    void rect(float x0, float y0, float x1, float y1, float z, uint32_t argb) {
        // The corners run round the rectangle, so the fan's two triangles share the diagonal from
        // (x0, y0) to (x1, y1). Positions are already in screen pixels, and the fourth value of 1
        // keeps perspective out of it.
        const host::D3dTlVertex fan[4] = {{x0, y0, z, 1, argb, 0, 0, 0},
                                          {x1, y0, z, 1, argb, 0, 1, 0},
                                          {x1, y1, z, 1, argb, 0, 1, 1},
                                          {x0, y1, z, 1, argb, 0, 0, 1}};
        ASSERT_EQ(device_->drawPrimitive(host::kD3dPtTriangleFan, host::kD3dVtTlVertex, fan, 4, host::kD3dDpWait),
                  DdResult::ok);
    }

    // Leaves the scene open, so the caller has to call endScene before reading pixels. The target
    // is cleared in any case, and the tests count on untouched pixels being 0 afterwards.
    void begin(bool clearDepth = true) {
        ASSERT_EQ(device_->beginScene(), DdResult::ok);
        const host::D3dRect all{0, 0, 640, 480};
        ASSERT_EQ(viewport_->clear(1, &all, host::kD3dClearTarget | (clearDepth ? uint32_t{host::kD3dClearZBuffer} : 0u)),
                  DdResult::ok);
    }

    // The back buffer's pixel after the scene.
    uint16_t pixel(int32_t x, int32_t y) {
        // Locks and unlocks the whole buffer for one pixel, so no lock is left over for the next
        // scene. The checks are EXPECTs because an ASSERT cannot be used in a function that
        // returns a value.
        host::DdSurfaceDesc d;
        EXPECT_EQ(back_->lock(&d, host::kDdLockWait | host::kDdLockReadOnly), DdResult::ok);
        uint16_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(d.surface) + static_cast<size_t>(y) * d.pitch + 2 * x, 2);
        EXPECT_EQ(back_->unlock(d.surface), DdResult::ok);
        return v;
    }

    host::WindowHandle window_ = 0;
    host::DirectDraw* dd_ = nullptr;
    host::DirectDrawSurface* primary_ = nullptr;
    host::DirectDrawSurface3* back_ = nullptr;
    host::Direct3D2* d3d_ = nullptr;
    host::Direct3DDevice2* device_ = nullptr;
    host::Direct3DViewport2* viewport_ = nullptr;
    std::vector<host::DirectDrawSurface*> surfaces_;
    std::vector<host::Direct3DTexture2*> textures_;
};

// Keeps the top 5, 6 and 5 bits of channels in the range 0 to 255; a larger value would run into
// the next field. For example (0x80, 0x40, 0x20) gives 16, 16 and 4, which is 0x8204.
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// Widens a channel to 8 bits by repeating its top bits below, so full stays full: with 5 bits, 31
// becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. One repeat fills the byte only from 4 bits
// upwards.
uint32_t expand(uint32_t v, uint32_t bits) {
    const uint32_t x = v << (8 - bits);
    return x | (x >> bits);
}

TEST_F(D3dGl, EveryOfferedTextureFormatComesBackFromTheTargetAsItsTexels) {
    const std::vector<host::DdPixelFormat> formats = host::d3dGlDevice().textureFormats;
    ASSERT_EQ(formats.size(), 4u);
    state(host::kD3dRsTextureMapBlend, 1);  // decal: the texel itself
    constexpr int32_t kWidth = 16, kHeight = 8;
    for (const host::DdPixelFormat& f : formats) {
        SCOPED_TRACE(testing::Message() << "red mask " << f.redMask << " alpha mask " << f.alphaMask);
        host::DdSurfaceDesc d;
        d.flags = host::kDdsdCaps | host::kDdsdWidth | host::kDdsdHeight | host::kDdsdPixelFormat;
        d.caps = host::kDdsCapsTexture | host::kDdsCapsSystemMemory;
        d.width = kWidth;
        d.height = kHeight;
        d.pixelFormat = f;
        host::DirectDrawSurface* surface = nullptr;
        ASSERT_EQ(dd_->createSurface(d, &surface), DdResult::ok);
        surfaces_.push_back(surface);
        std::vector<uint16_t> texels(kWidth * kHeight);
        // Seeding from the mask makes the texels the same on every run, so a failure can be
        // repeated. The multiplication wraps at 32 bits, which is well defined for unsigned
        // values.
        uint32_t seed = f.redMask;
        for (uint16_t& t : texels) {
            seed = seed * 1103515245u + 12345u;
            t = static_cast<uint16_t>(seed >> 12) | static_cast<uint16_t>(f.alphaMask);  // opaque
        }
        host::DdSurfaceDesc locked;
        ASSERT_EQ(surface->lock(&locked, host::kDdLockWait), DdResult::ok);
        // Copied row by row because the surface's pitch may be larger than the 32 bytes of a row.
        for (int32_t y = 0; y < kHeight; ++y) {
            std::memcpy(static_cast<uint8_t*>(locked.surface) + static_cast<size_t>(y) * locked.pitch,
                        texels.data() + y * kWidth, kWidth * 2);
        }
        ASSERT_EQ(surface->unlock(locked.surface), DdResult::ok);
        host::Direct3DTexture2* texture = nullptr;
        ASSERT_EQ(surface->queryTexture2(&texture), DdResult::ok);
        textures_.push_back(texture);
        uint32_t handle = 0;
        ASSERT_EQ(texture->getHandle(device_, &handle), DdResult::ok);
        state(host::kD3dRsTextureHandle, handle);
        begin();
        // Twice the texture's size, so each texel covers a block of 2x2 pixels. The white diffuse
        // colour leaves the texel unchanged.
        rect(0, 0, 2 * kWidth, 2 * kHeight, 0.5f, 0xffffffffu);
        ASSERT_EQ(device_->endScene(), DdResult::ok);
        int32_t wrong = 0;
        for (int32_t y = 0; y < 2 * kHeight; ++y) {
            for (int32_t x = 0; x < 2 * kWidth; ++x) {
                // Halving the coordinates finds the texel under a pixel: pixel (5, 3) belongs to
                // column 2 of row 1, index 18.
                const uint32_t v = texels[(y / 2) * kWidth + x / 2];
                uint16_t want = 0;
                if (f.redMask == 0xF800) {
                    want = static_cast<uint16_t>(v);
                } else if (f.redMask == 0x7C00) {
                    // Green has 5 bits here and 6 in the target, so it is widened first: 16
                    // becomes 132, which is stored as 33. The top bit is left out of the expected
                    // colour.
                    want = rgb565(expand((v >> 10) & 31, 5), expand((v >> 5) & 31, 5), expand(v & 31, 5));
                } else {
                    // Four bits widen to eight by multiplying by 17, since 15 * 17 = 255.
                    want = rgb565(((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
                }
                // Counting gives one failure per format instead of up to 512.
                if (pixel(x, y) != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
        // The first pixel right of the rectangle: its right edge is exclusive.
        EXPECT_EQ(pixel(2 * kWidth, 0), 0);
    }
}

TEST_F(D3dGl, DepthAndBlendingGiveTheExpectedPixels) {
    // Handle 0 selects no texture, so the vertex colours alone decide the pixels.
    state(host::kD3dRsTextureHandle, 0);
    state(host::kD3dRsZEnable, 1);
    state(host::kD3dRsZFunc, host::kD3dCmpLessEqualValue);
    state(host::kD3dRsZWriteEnable, 1);
    begin();
    rect(10, 10, 50, 50, 0.5f, 0xffff0000u);
    rect(10, 10, 50, 50, 0.7f, 0xff00ff00u);  // farther: hidden
    rect(30, 30, 70, 70, 0.3f, 0xff0000ffu);  // nearer: shown
    // Changed in the middle of the scene, so the device has to apply each state to the draws after
    // it and not to the earlier ones. Had the white rectangle stored 0.1, the green one at 0.2
    // would fail the depth test and (80, 80) would stay white.
    state(host::kD3dRsZWriteEnable, 0);
    rect(60, 60, 90, 90, 0.1f, 0xffffffffu);  // shown, but leaves the depth
    rect(60, 60, 90, 90, 0.2f, 0xff00ff00u);  // so this one shows over it
    state(host::kD3dRsZWriteEnable, 1);
    ASSERT_EQ(device_->endScene(), DdResult::ok);
    EXPECT_EQ(pixel(20, 20), rgb565(255, 0, 0));
    EXPECT_EQ(pixel(40, 40), rgb565(0, 0, 255));
    EXPECT_EQ(pixel(80, 80), rgb565(0, 255, 0));
    EXPECT_EQ(pixel(5, 5), 0);

    // Blending by the diffuse alpha over what the target held.
    state(host::kD3dRsZEnable, 0);
    state(host::kD3dRsAlphaBlendEnable, 1);
    state(host::kD3dRsSourceBlend, host::kD3dBlendValueSourceAlpha);
    state(host::kD3dRsDestinationBlend, host::kD3dBlendValueInverseSourceAlpha);
    begin();
    // Alpha 0x80 is about half, so white over the cleared black gives about 0x80 in each channel.
    // The checks below allow one step either way for rounding.
    rect(0, 0, 20, 20, 0.5f, 0x80ffffffu);
    state(host::kD3dRsSourceBlend, host::kD3dBlendValueOne);
    state(host::kD3dRsDestinationBlend, host::kD3dBlendValueOne);
    // One plus one adds the colours: two draws of (0x40, 0x20, 0x10) make (0x80, 0x40, 0x20). The
    // bits that 565 drops are 0 in these channels, so the check can be exact.
    rect(20, 0, 40, 20, 0.5f, 0xff402010u);
    rect(20, 0, 40, 20, 0.5f, 0xff402010u);
    ASSERT_EQ(device_->endScene(), DdResult::ok);
    const uint16_t half = pixel(10, 10);
    EXPECT_NEAR(half >> 11, 0x80 >> 3, 1);
    EXPECT_NEAR((half >> 5) & 63, 0x80 >> 2, 1);
    EXPECT_EQ(pixel(30, 10), rgb565(0x80, 0x40, 0x20));
}

TEST_F(D3dGl, AScenePaintsOverTheTargetAndKeepsTheRestOfItsPixels) {
    // The 2D picture under the scene, written into the target before it.
    host::DdSurfaceDesc d;
    ASSERT_EQ(back_->lock(&d, host::kDdLockWait), DdResult::ok);
    for (int32_t y = 0; y < 480; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.surface) + static_cast<size_t>(y) * d.pitch);
        // Gives neighbouring pixels different values, so a shifted or flipped picture is noticed.
        // The largest, at (639, 479), is 4473 + 6227 = 10700 and fits 16 bits.
        for (int32_t x = 0; x < 640; ++x) row[x] = static_cast<uint16_t>(x * 7 + y * 13);
    }
    ASSERT_EQ(back_->unlock(d.surface), DdResult::ok);
    state(host::kD3dRsTextureHandle, 0);
    ASSERT_EQ(device_->beginScene(), DdResult::ok);
    // The helper begin() is not used here because it clears the target, which would wipe the
    // picture this test wants to keep.
    const host::D3dRect depthOnly{0, 0, 640, 480};
    ASSERT_EQ(viewport_->clear(1, &depthOnly, host::kD3dClearZBuffer), DdResult::ok);
    rect(100, 100, 200, 200, 0.5f, 0xffffff00u);
    ASSERT_EQ(device_->endScene(), DdResult::ok);
    EXPECT_EQ(pixel(150, 150), rgb565(255, 255, 0));
    // The point (99, 150) lies just left of the rectangle, whose first column is 100; the others
    // are two far corners and a spot above it.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{99, 150}, std::pair{639, 479}, std::pair{300, 10}}) {
        EXPECT_EQ(pixel(x, y), static_cast<uint16_t>(x * 7 + y * 13)) << x << "," << y;
    }
}

}  // namespace
