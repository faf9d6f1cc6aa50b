/*
 * Drives the Direct3D drawing path against a simulated DirectDraw and Direct3D host, and judges it
 * by the calls, render states and primitives that a recorder kept. A test typically starts the
 * device, builds a texture set from a picture in memory, draws TestTriangles and compares what was
 * sent. Device descriptions, video memory sizes and faults are set before the step they are meant
 * to affect. The path sends a render state only when it changes, so what one draw leaves behind
 * decides what the next one sends, and the order of draws is part of each expectation.
 */
#include "engine3d/d3d_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine3d/rasteriser.h"
#include "hardware_fixture.h"

namespace {

using host::kD3dRsAlphaBlendEnable;
using host::kD3dRsDestinationBlend;
using host::kD3dRsSourceBlend;
using host::kD3dRsStippledAlpha;
using host::kD3dRsTextureHandle;
using host::kD3dRsZWriteEnable;
using States = std::vector<std::pair<uint32_t, uint32_t>>;

// Triangle flags that select the blend group. In the state table further down, kAlpha stops depth
// writes and blends with 5 and 6, kAdditive blends with 2 and 2, and a textured kMasked triangle
// blends with 5 and 6 but still writes depth.
constexpr uint32_t kAlpha = 0x1000;
constexpr uint32_t kAdditive = 0x2000;
constexpr uint32_t kMasked = 0x4000;

// The driver signature has no context argument, so the count has to live outside the function. It
// is zeroed before the draw it measures.
uint32_t softwareDraws = 0;
void countSoftwareDraw(TriangleQueue*, const ClipRect&) { ++softwareDraws; }

// EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
// void.
host::DdSurfaceDesc descOf(host::DirectDrawSurface* surface) {
    host::DdSurfaceDesc desc;
    EXPECT_EQ(surface->getSurfaceDesc(&desc), host::DdResult::ok);
    return desc;
}

// Reads one 16-bit texel through a lock. Rows are pitch bytes apart, which may be more than width
// * 2, so (1, 0) is at byte 2 and (0, 1) at byte pitch.
uint16_t texelAt(host::DirectDrawSurface* surface, int32_t x, int32_t y) {
    host::DdSurfaceDesc desc;
    EXPECT_EQ(surface->lock(&desc, host::kDdLockWait), host::DdResult::ok);
    uint16_t texel = 0;
    // The pointer from the lock is valid only until the unlock, so the texel is copied out first.
    std::memcpy(&texel, static_cast<uint8_t*>(desc.surface) + y * desc.pitch + x * 2, 2);
    (void)surface->unlock(desc.surface);
    return texel;
}

// Texture handles in the order they were sent, including the zeros that unbind a texture. A handle
// sent twice in a row would appear twice, which is how the tests notice a redundant change.
std::vector<uint32_t> handlesSent() {
    std::vector<uint32_t> out;
    for (const auto& [s, value] : HardwarePath::renderStates()) {
        if (s == kD3dRsTextureHandle) out.push_back(value);
    }
    return out;
}

class Direct3DPath : public HardwarePath {};

TEST_F(Direct3DPath, TheDeviceKindOfTheCurrentDriverPicksTheRoutine) {
    // The library and the boards must be in place before dispInit builds the driver table, or the
    // table would lack the entries this test counts.
    host::setFault("has-library:GLIDE3X", true);
    host::glideSetBoards({host::glideDefaultBoard()});
    optParseLine("velmora /d3dall");
    host::d3dSetDevices({host::d3dDefaultDevice()});
    ASSERT_TRUE(dispInit().has_value());
    // The board first, then the plain entry kept by "D3DALL", then the device.
    ASSERT_EQ(displayState.driverCount, 3u);
    const DeviceKind kinds[] = {DeviceKind::glide, DeviceKind::software, DeviceKind::direct3D};
    for (int32_t driver = 0; driver < 3; ++driver) {
        SCOPED_TRACE(driver);
        ASSERT_EQ(deviceKindOf(displayState.driverTable[driver]), kinds[driver]);
        ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, driver).has_value()) << argLine(0);
        displayBusy.store(0);
        // Installed after the mode set, so that a driver chosen by the mode set cannot replace the
        // counting one.
        rasterState.currentDriver = countSoftwareDraw;
        softwareDraws = 0;
        test_d3d::d3dRecorderClear();
        test_glide::glideRecorderClear();
        drawFrame({TestTriangle{}});
        // The same triangle must reach exactly one of the three back ends. The other two counts
        // are checked for zero, so a frame drawn twice by different devices fails as well.
        EXPECT_EQ(softwareDraws, kinds[driver] == DeviceKind::software ? 1u : 0u);
        EXPECT_EQ(test_glide::glideRecorderPrimitives().size(), kinds[driver] == DeviceKind::glide ? 1u : 0u);
        EXPECT_EQ(test_d3d::d3dRecorderPrimitives().size(), kinds[driver] == DeviceKind::direct3D ? 1u : 0u);
        EXPECT_EQ(glideCallCount("grBufferClear"), kinds[driver] == DeviceKind::glide ? 1u : 0u);
        EXPECT_EQ(callCount("BeginScene"), kinds[driver] == DeviceKind::direct3D ? 1u : 0u);
    }
    // The rasteriser state is global and outlives this test, so the counting driver must not stay
    // in it.
    rasterState.currentDriver = nullptr;
}

TEST_F(Direct3DPath, TheModeSetPreparesTheDeviceAndItsTextureFormats) {
    startDirect3D();
    // Green has six bits in 565 (mask 0x07E0) but five in 555 (0x03E0), so this mask alone tells
    // which format was chosen. In the same way alpha mask 0xF000 means 4444, where 1555 would give
    // 0x8000.
    EXPECT_EQ(ddrawState.OpaqueTextureFormat.greenMask, 0x07E0u);  // 565 over 555
    EXPECT_EQ(ddrawState.AlphaTextureFormat.alphaMask, 0xF000u);   // 4444 over 1555
    EXPECT_EQ(ddrawState.PaletteAlphaTextureFormat, ddrawState.AlphaTextureFormat);
    EXPECT_EQ(ddrawState.triangleVertexCount, 3u);
    EXPECT_EQ(host::d3dRenderState(host::kD3dRsCullMode), host::kD3dCullNone);
    EXPECT_EQ(host::d3dRenderState(host::kD3dRsZEnable), 1u);
    EXPECT_EQ(host::d3dRenderState(host::kD3dRsTextureMapBlend), 4u);
    EXPECT_EQ(host::d3dRenderState(kD3dRsSourceBlend), 2u);
    EXPECT_EQ(host::d3dRenderState(kD3dRsDestinationBlend), 1u);

    // Presenting flips the chain: the page drawn into is shown.
    drawFrame({TestTriangle{}});
    const uint64_t before = host::ddrawFrontBuffer().updates;
    displayServices.dispPresent(&ScreenSurface);
    EXPECT_EQ(host::ddrawFrontBuffer().updates, before + 1);

    // Each failing step gives its error and the count of the steps before
    // it; the object is kept, so the count starts with the mode (1), the
    // chain (3), the format (4) and Direct3D.
    struct Case {
        const char* fault;
        ErrorNumber error;
        // Kept as text because argLine gives the step count as a string.
        const char* steps;
    };
    const Case cases[] = {
        {"ddraw-create-surface:zbuffer", kErrDepthBuffer, "9"},
        {"d3d-create-device", kErrDirect3DDevice, "12"},
        {"d3d-create-viewport", kErrViewport, "13"},
        {"d3d-enum-texture-formats", kErrTextureFormat, "16"},
        {"d3d-render-state:9", kErrDirect3D, "19"},    // the shade mode
        {"d3d-render-state:20", kErrDirect3D, "32"},   // the destination blend, the last but the handle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        host::setFault(c.fault, true);
        EXPECT_EQ(failureOf(displayServices.dispSetMode(800, 600, 16, 0)), c.error);
        EXPECT_EQ(argLine(0), c.steps);
        // Each fault is lifted before the next case, so a mode set can only stop at its own case's
        // step.
        host::setFault(c.fault, false);
    }
    ASSERT_TRUE(displayServices.dispSetMode(800, 600, 16, 0).has_value());
    // Several of the failures above come after a device was created. One live device here shows
    // that the failed attempts left none behind.
    EXPECT_EQ(host::d3dLiveDevices(), 1u);
}

TEST_F(Direct3DPath, RenderStatesFollowTheBlendGroupAndAreSentOnlyOnChange) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool textured;
        // Only the differences from the case before, in sending order. The cases therefore depend
        // on their order: after the alpha case (depth writes 0, blending 1, blend 5 and 6) the
        // additive case sends just the two blend factors, because the other two values already
        // fit.
        States sent;
    };
    const Case cases[] = {
        {"opaque: the mode set's states", 0, false, {}},
        {"alpha: group 2", kAlpha, false, {{kD3dRsZWriteEnable, 0}, {kD3dRsAlphaBlendEnable, 1},
                                           {kD3dRsSourceBlend, 5}, {kD3dRsDestinationBlend, 6}}},
        {"additive: group 4", kAdditive, false, {{kD3dRsSourceBlend, 2}, {kD3dRsDestinationBlend, 2}}},
        {"remapped additive stays added", kAdditive | kTriFlagRemap, false, {}},
        {"textured masked: group 1", kMasked, true, {{kD3dRsZWriteEnable, 1}, {kD3dRsSourceBlend, 5},
                                                     {kD3dRsDestinationBlend, 6}}},
        {"remapped opaque is blended: group 2", kTriFlagRemap, false, {{kD3dRsZWriteEnable, 0}}},
        {"untextured opaque sends depth and blend only", 0, false,
         {{kD3dRsZWriteEnable, 1}, {kD3dRsAlphaBlendEnable, 0}}},
        {"textured opaque: group 0 whole", 0, true, {{kD3dRsSourceBlend, 2}, {kD3dRsDestinationBlend, 1}}},
    };
    startDirect3D();
    TextureSet* set = makeSet(stripedPicture(16, 16));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the recorded calls but not the states the path remembers, which is what carries
        // one case over into the next.
        test_d3d::d3dRecorderClear();
        TestTriangle t;
        t.flags = c.flags;
        if (c.textured) t.texture = descriptorOf(set, 0);
        drawEach({t});
        EXPECT_EQ(renderStates(false), c.sent);
    }
}

TEST_F(Direct3DPath, ADeviceWithoutAlphaGouraudBlendStipplesWhenBlendingStarts) {
    host::D3dDeviceConfig device = host::d3dDefaultDevice();
    device.hardware.triangleCaps.shadeCaps = host::kD3dShadeColourGouraudRgb | host::kD3dShadeAlphaGouraudStippled;
    // Both capability blocks get the same shading bits, so the outcome does not depend on which of
    // them the path reads.
    device.software.triangleCaps.shadeCaps = device.hardware.triangleCaps.shadeCaps;
    startDirect3D(device);
    TestTriangle alpha;
    alpha.flags = kAlpha;
    drawEach({alpha, alpha});
    // Two alpha triangles are drawn but each state appears once, since the second finds everything
    // already set. The stipple state goes out just before blending is enabled.
    const States expected = {{kD3dRsZWriteEnable, 0}, {kD3dRsStippledAlpha, 1}, {kD3dRsAlphaBlendEnable, 1},
                             {kD3dRsSourceBlend, 5}, {kD3dRsDestinationBlend, 6}};
    EXPECT_EQ(renderStates(false), expected);
}

TEST_F(Direct3DPath, TheSortedQueueIsDrawnAsOneFanPerTriangle) {
    startDirect3D();
    TextureSet* set = makeSet(stripedPicture(16, 4));  // log2 sides 4 and 2: v is shifted by 2
    TestTriangle farAlpha;
    farAlpha.flags = kAlpha;
    farAlpha.depth = {300, 300, 300};
    farAlpha.tag = 1;
    TestTriangle textured;
    textured.texture = descriptorOf(set, 0);
    textured.tag = 2;
    TestTriangle nearAlpha = farAlpha;
    nearAlpha.depth = {100, 100, 100};
    nearAlpha.tag = 3;
    TestTriangle plain;
    plain.depth = {0x100000, 200, 400};
    plain.tag = 4;
    // The material colour is put on every record, the textured one included, so the colour checks
    // below show that only untextured fans are multiplied by it.
    drawFrame({farAlpha, textured, nearAlpha, plain}, [](TriangleRecord& r, size_t) { r.materialColour = 0x80FF4000; });

    const std::vector<test_d3d::Primitive> fans = test_d3d::d3dRecorderPrimitives();
    ASSERT_EQ(fans.size(), 4u);
    EXPECT_EQ(cameraState.triangleCounter, 4u);
    for (const test_d3d::Primitive& p : fans) {
        EXPECT_EQ(p.primitive, host::kD3dPtTriangleFan);
        EXPECT_EQ(p.vertexType, host::kD3dVtTlVertex);
        EXPECT_EQ(p.flags, host::kD3dDpWait);
        EXPECT_EQ(p.vertices.size(), 3u);
    }
    // Opaque first, the textured group before the untextured; then far to near.
    const test_d3d::Primitive& t = fans[0];
    EXPECT_EQ(t.textureHandle, deviceOf(set, 0)->handle);
    EXPECT_NE(t.textureHandle, 0u);
    EXPECT_FLOAT_EQ(t.vertices[1].sx, 9.0f);  // 0x9000 / 4096
    EXPECT_FLOAT_EQ(t.vertices[1].sy, 2.0f);
    EXPECT_FLOAT_EQ(t.vertices[1].sz, 100.0f / 1048576.0f);
    // The textured fan has 2^18 over the depth here, the untextured one 2^20 over the depth. Depth
    // 100 and depth 400 thus both come to 2621.44.
    EXPECT_FLOAT_EQ(t.vertices[1].rhw, 262144.0f / 100.0f);
    EXPECT_FLOAT_EQ(t.vertices[1].tu, 0.25f);         // u 0x40000 of 2^20
    EXPECT_FLOAT_EQ(t.vertices[1].tv, 1.0f / 32.0f);  // v 0x20000 >> 2
    EXPECT_EQ(t.vertices[1].colour, 0xFF808080u);     // textured: the vertex colour as it is
    EXPECT_EQ(t.vertices[1].specular, 0u);

    const test_d3d::Primitive& u = fans[1];
    EXPECT_EQ(u.textureHandle, 0u);
    // Depth 0x100000 is 2^20, the full range, so both the scaled depth and its reciprocal are
    // exactly 1.
    EXPECT_FLOAT_EQ(u.vertices[0].sz, 1.0f);
    EXPECT_FLOAT_EQ(u.vertices[0].rhw, 1.0f);
    EXPECT_FLOAT_EQ(u.vertices[2].rhw, 1048576.0f / 400.0f);
    // Vertex colour 0xFF808080 times material 0x80FF4000, with FF counting as one: alpha FF by 80
    // gives 80, red 80 by FF gives 80, green 80 by 40 gives 20 and blue by 00 gives 00.
    EXPECT_EQ(u.vertices[0].colour, 0x80802000u);  // each channel times the material's
    EXPECT_EQ(u.vertices[0].tu, 0.0f);
    EXPECT_FLOAT_EQ(fans[2].vertices[0].sz, 300.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(fans[3].vertices[0].sz, 100.0f / 1048576.0f);
}

// The fourth vertex repeats the second. The fan then holds triangles 0-1-2 and 0-2-1, which wind
// opposite ways, so one of them survives whichever way the device culls.
TEST_F(Direct3DPath, ADeviceThatKeepsCullingDrawsFourVertexFans) {
    host::D3dDeviceConfig device = host::d3dDefaultDevice();
    device.keepsCulling = true;
    startDirect3D(device);
    EXPECT_EQ(ddrawState.triangleVertexCount, 4u);
    drawFrame({TestTriangle{}});
    const std::vector<test_d3d::Primitive> fans = test_d3d::d3dRecorderPrimitives();
    ASSERT_EQ(fans.size(), 1u);
    ASSERT_EQ(fans[0].vertices.size(), 4u);
    EXPECT_EQ(fans[0].vertices[3].sx, fans[0].vertices[1].sx);
    EXPECT_EQ(fans[0].vertices[3].sy, fans[0].vertices[1].sy);
}

TEST_F(Direct3DPath, TheSameTextureTwiceSendsOneHandleAndEachSentHandleCounts) {
    startDirect3D();
    TextureSet* set = makeSet(stripedPicture(16, 16, 2));
    TestTriangle a;
    a.texture = descriptorOf(set, 0);
    TestTriangle b;
    b.texture = descriptorOf(set, 1);
    drawEach({a, a, TestTriangle{}, b});
    // The second draw of the first image sends nothing, the untextured triangle sends 0, and the
    // other image sends its own handle. The zero counts as a change too, which makes three.
    const std::vector<uint32_t> expected = {deviceOf(set, 0)->handle, 0, deviceOf(set, 1)->handle};
    EXPECT_EQ(handlesSent(), expected);
    EXPECT_EQ(cameraState.stateChangeCounter, 3u);
    EXPECT_EQ(cameraState.uploadCounter, 0u);  // both device copies came with the set
}

TEST_F(Direct3DPath, TheSystemCopyIsSizedByTheDetailShiftWithASideOfAtLeast16) {
    struct Case {
        int32_t width, height;
        uint32_t shift;
        // Side of the square copy, taken from the longer side of the picture: 256 x 64 at shift 1
        // gives 256 >> 1 = 128 both ways.
        int32_t side;
        // The reduction actually applied. 16 x 16 at shift 2 would come to 4, below the limit of
        // 16, so the copy keeps its full size and 0 is stored.
        uint32_t storedShift;
    };
    const Case cases[] = {
        {256, 64, 1, 128, 1}, {256, 64, 2, 64, 2}, {8, 8, 1, 8, 0}, {16, 16, 2, 16, 0}, {64, 16, 0, 64, 0},
    };
    startDirect3D();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.shift);
        // The shift is read while the copy is made, so it has to be set before makeSet.
        TextureDetailShift = c.shift;
        TextureSet* set = makeSet(stripedPicture(c.width, c.height));
        DeviceTexture* t = deviceOf(set, 0);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->systemSurface, nullptr);
        const host::DdSurfaceDesc desc = descOf(t->systemSurface);
        EXPECT_EQ(desc.width, c.side);
        EXPECT_EQ(desc.height, c.side);
        EXPECT_EQ(desc.caps & (host::kDdsCapsTexture | host::kDdsCapsSystemMemory),
                  host::kDdsCapsTexture | host::kDdsCapsSystemMemory);
        EXPECT_EQ(t->detailShift, c.storedShift);
        EXPECT_EQ(t->format, TextureFormat::directOpaque);
        // Red stripes on odd columns: full size keeps them, a reduction
        // averages them to half red (0x7C).
        EXPECT_EQ(texelAt(t->systemSurface, 0, 0), c.storedShift == 0 ? 0x0004 : 0x7804);
        if (c.storedShift == 0) {
            EXPECT_EQ(texelAt(t->systemSurface, 1, 0), 0xF804);
        }
        // The device copy was loaded from it, in video memory.
        ASSERT_NE(t->handle, 0u);
        EXPECT_NE(descOf(t->deviceSurface).caps & host::kDdsCapsVideoMemory, 0u);
        EXPECT_EQ(texelAt(t->deviceSurface, 0, 0), texelAt(t->systemSurface, 0, 0));
        freeSet(set);
    }
    // Each set was freed inside the loop, so any texture or memory still counted here belongs to a
    // copy that freeSet missed.
    EXPECT_EQ(host::d3dLiveTextures(), 0u);
    EXPECT_EQ(host::d3dVideoMemoryUsed(), 0u);
}

TEST_F(Direct3DPath, FormatsFollowTheAlphaOfThePicture) {
    startDirect3D();
    std::vector<uint32_t> opaque(256, 0xFF000000), clear(256, 0xFF000000);
    // Both palette images use only index 1. Making entry 200 transparent shows that the format is
    // decided by the whole palette, not by the pixels.
    clear[200] = 0x00000000;
    const Bytes bytes = GfxBuilder()
                            .palette(opaque)
                            .palette(clear)
                            .image8(0, 16, 16, std::vector<uint8_t>(256, 1))
                            .image8(1, 16, 16, std::vector<uint8_t>(256, 1))
                            .image32(16, 16, std::vector<uint32_t>(256, 0xFF102030))
                            .image32(16, 16, std::vector<uint32_t>(256, 0xFE102030))
                            .build();
    TextureSet* set = makeSet(bytes);
    EXPECT_EQ(deviceOf(set, 0)->format, TextureFormat::paletteOpaque);
    EXPECT_EQ(deviceOf(set, 1)->format, TextureFormat::paletteAlpha);  // a colour unused by the image counts
    EXPECT_EQ(deviceOf(set, 2)->format, TextureFormat::directOpaque);
    EXPECT_EQ(deviceOf(set, 3)->format, TextureFormat::directAlpha);
    EXPECT_EQ(descOf(deviceOf(set, 3)->systemSurface).pixelFormat, ddrawState.AlphaTextureFormat);
}

TEST_F(Direct3DPath, RunningOutOfVideoMemoryEvictsTheLeastRecentlyDrawnCopy) {
    // Each copy takes 64 * 64 * 2 = 8192 bytes and the limit is 16384, so the third image already
    // forces an eviction while the set is being made.
    host::d3dSetVideoMemory(2 * 64 * 64 * 2);  // two 64 x 64 textures of 16 bits
    startDirect3D();
    TextureSet* set = makeSet(stripedPicture(64, 64, 3));
    DeviceTexture* t0 = deviceOf(set, 0);
    DeviceTexture* t1 = deviceOf(set, 1);
    DeviceTexture* t2 = deviceOf(set, 2);
    // Equal stamps at creation: the later of the list made room for the third.
    EXPECT_NE(t0->handle, 0u);
    EXPECT_EQ(t1->handle, 0u);
    EXPECT_NE(t2->handle, 0u);

    // Each call is a draw of its own, so the order of the calls is the order of last use that the
    // eviction goes by.
    const auto draw = [&](uint32_t image) {
        TestTriangle t;
        t.texture = descriptorOf(set, image);
        drawEach({t});
    };
    draw(0);
    draw(2);
    draw(1);  // t0 is the least recently drawn
    EXPECT_EQ(t0->handle, 0u);
    EXPECT_NE(t1->handle, 0u);
    EXPECT_NE(t2->handle, 0u);
    // Counts the reload that draw(1) needed. The loads made along with the set are not in it.
    EXPECT_EQ(cameraState.uploadCounter, 1u);
    draw(2);
    draw(0);  // now t1
    EXPECT_NE(t0->handle, 0u);
    EXPECT_EQ(t1->handle, 0u);
    EXPECT_NE(t2->handle, 0u);
    EXPECT_EQ(cameraState.uploadCounter, 2u);
    EXPECT_LE(host::d3dVideoMemoryUsed(), 2u * 64 * 64 * 2);
    const std::vector<test_d3d::Primitive> fans = test_d3d::d3dRecorderPrimitives();
    ASSERT_EQ(fans.size(), 5u);
    for (const test_d3d::Primitive& p : fans) EXPECT_NE(p.textureHandle, 0u);
}

TEST_F(Direct3DPath, EvictingTheCurrentTextureSendsHandle0AndNothingToEvictDrawsUntextured) {
    // Room for one copy only: making the second image pushes out the first, so the draw starts
    // with b resident and a absent.
    host::d3dSetVideoMemory(64 * 64 * 2);
    startDirect3D();
    TextureSet* set = makeSet(stripedPicture(64, 64, 2));
    TestTriangle a;
    a.texture = descriptorOf(set, 0);
    TestTriangle b;
    b.texture = descriptorOf(set, 1);
    drawEach({b, a});
    const std::vector<uint32_t> sent = handlesSent();
    // Drawing a needs b's memory while b is still bound. The path sends 0 to unbind it, then the
    // handle of a's new copy, which gives three handles for two triangles.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0], 0u);  // b's
    EXPECT_EQ(sent[1], 0u);  // b's copy went while it was current
    EXPECT_EQ(sent[2], deviceOf(set, 0)->handle);
    EXPECT_EQ(deviceOf(set, 1)->handle, 0u);

    // A texture larger than all of video memory has no copy (the others
    // went in the attempt), is drawn without texture and is tried again at
    // every use.
    TextureSet* big = makeSet(stripedPicture(128, 128));
    EXPECT_EQ(deviceOf(big, 0)->handle, 0u);
    EXPECT_EQ(deviceOf(set, 0)->handle, 0u);
    EXPECT_EQ(host::d3dVideoMemoryUsed(), 0u);
    test_d3d::d3dRecorderClear();
    TestTriangle c;
    c.texture = descriptorOf(big, 0);
    drawEach({c, c});
    ASSERT_EQ(test_d3d::d3dRecorderPrimitives().size(), 2u);
    EXPECT_EQ(test_d3d::d3dRecorderPrimitives()[1].textureHandle, 0u);
    // The recorder was cleared after the set was made, so this covers only the two draws.
    EXPECT_EQ(callCount("Load"), 0u);  // the device copy is never made
}

TEST_F(Direct3DPath, AModeSetReleasesEveryCopyAndMakesTheSystemCopiesAgain) {
    startDirect3D();
    TextureSet* set = makeSet(stripedPicture(32, 32, 2));
    // Two images with a system copy and a device copy each. The mode set below leaves only the two
    // system copies.
    EXPECT_EQ(host::d3dLiveTextures(), 4u);
    ASSERT_TRUE(displayServices.dispSetMode(800, 600, 16, 0).has_value()) << argLine(0);
    for (uint32_t n = 0; n < 2; ++n) {
        DeviceTexture* t = deviceOf(set, n);
        EXPECT_NE(t->systemTexture2, nullptr);
        EXPECT_EQ(t->deviceTexture2, nullptr);
        EXPECT_EQ(t->handle, 0u);
        // The picture's blue grows by 4 with each image, so the texel also proves that each copy
        // was refilled from its own image.
        EXPECT_EQ(texelAt(t->systemSurface, 1, 0), 0xF804u + 4 * n);  // converted again
    }
    EXPECT_EQ(host::d3dLiveTextures(), 2u);
    EXPECT_EQ(host::d3dVideoMemoryUsed(), 0u);
    // The remembered handle must go back to 0 along with the copies. Otherwise a later texture
    // that got the same handle would look already bound and would not be sent.
    EXPECT_EQ(ddrawState.renderStates.textureHandle, 0u);

    // The device copy comes back at its next use.
    TestTriangle t;
    t.texture = descriptorOf(set, 1);
    drawEach({t});
    EXPECT_NE(deviceOf(set, 1)->handle, 0u);
    EXPECT_EQ(cameraState.uploadCounter, 1u);

    // A new detail setting makes every system copy again, the device copies
    // at their next use.
    TextureDetailShift = 1;
    device3DServices.dev3dRebuildTextures();
    // The side of 32 at shift 1 gives 16, the smallest reduced side allowed.
    EXPECT_EQ(descOf(deviceOf(set, 0)->systemSurface).width, 16);
    EXPECT_EQ(deviceOf(set, 1)->handle, 0u);

    freeSet(set);
    EXPECT_EQ(host::d3dLiveTextures(), 0u);
    // The list holds pointers to live textures, so freeing the set must empty its slots or they
    // would dangle.
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) ASSERT_EQ(ddrawState.LiveTextureList[i], nullptr);
}

TEST_F(Direct3DPath, UpdatingATextureUploadsItAgainIntoBothCopies) {
    startDirect3D();
    // Each pixel is index 0x80, whose upper four bits become the 8 in the 4444 texel 0x8FFF.
    const Bytes bytes = GfxBuilder().palette({}).image8(0, 16, 16, std::vector<uint8_t>(256, 0x80)).build();
    TextureSet* set = makeSet(bytes);
    DeviceTexture* t = deviceOf(set, 0);
    ASSERT_EQ(t->format, TextureFormat::paletteAlpha);
    device3DServices.dev3dUpdateAlphaTexture(set, 0);
    EXPECT_EQ(texelAt(t->systemSurface, 0, 0), 0x8FFF);  // white with the index as alpha
    EXPECT_EQ(texelAt(t->deviceSurface, 0, 0), 0x8FFF);
    EXPECT_EQ(cameraState.uploadCounter, 1u);
    device3DServices.dev3dUpdateTexture(set, 0);
    EXPECT_EQ(texelAt(t->deviceSurface, 0, 0), 0x0000);  // palette colour 0x80: transparent black
    device3DServices.dev3dUpdateTexture(set, 7);          // no such image: nothing
    EXPECT_EQ(cameraState.uploadCounter, 2u);
    // A separate counter from the one in cameraState, which has reached 2 by now. Updates leave
    // this one alone.
    EXPECT_EQ(ddrawState.uploadCount, 0u);
}

TEST_F(Direct3DPath, TheViewportIsSetOnlyWhenTheRectangleChangesAndTheDepthIsClearedEachFrame) {
    startDirect3D();
    device3DServices.dev3dBeginFrame({0, 0, 640, 480});
    device3DServices.dev3dBeginFrame({0, 0, 640, 480});
    device3DServices.dev3dBeginFrame({10, 20, 300, 200});
    // The second frame repeats the first rectangle and sends no viewport, yet each of the three
    // frames clears the depth.
    EXPECT_EQ(callCount("SetViewport2"), 2u);
    EXPECT_EQ(callCount("Clear"), 3u);
    const std::vector<test_d3d::Call> calls = test_d3d::d3dRecorderCalls();
    const test_d3d::Call& last = calls.back();
    ASSERT_EQ(last.name, "Clear");
    EXPECT_EQ(last.args, (std::vector<double>{1, host::kD3dClearZBuffer, 10, 20, 300, 200}));
    // A viewport the device refuses is tried again next frame.
    host::setFault("d3d-set-viewport", true);
    device3DServices.dev3dBeginFrame({0, 0, 320, 240});
    host::setFault("d3d-set-viewport", false);
    device3DServices.dev3dBeginFrame({0, 0, 320, 240});
    // The refused call is recorded as well, so the count goes from 2 to 4: the refusal, then the
    // retry with the same rectangle. Had the rectangle been remembered despite the refusal, the
    // count would stop at 3.
    EXPECT_EQ(callCount("SetViewport2"), 4u);

    host::setFault("d3d-begin-scene", true);
    EXPECT_FALSE(device3DServices.dev3dBeginScene().has_value());
}

}  // namespace
