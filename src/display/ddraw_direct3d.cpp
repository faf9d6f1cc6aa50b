#include "display/ddraw_direct3d.h"

#include <cstring>
#include <utility>

#include "display/ddraw_devices.h"

ErrorNumber ddrawStartDirect3D(const DisplayDriver& entry, int32_t width, int32_t height, uint32_t& steps) {
    using namespace host;
    DDrawState& d = ddrawState;
    // The count carries on from the caller's. With a new DirectDraw object 12 steps precede this
    // function, with a kept one 8, so a refused depth surface is reported as 13 or 9.
    const auto ok = [&steps](DdResult r) {
        if (r != DdResult::ok) return false;
        ++steps;
        return true;
    };

    // 1.
    if (!ok(d.directDraw2->queryDirect3D2(&d.direct3D)) || d.direct3D == nullptr) return kErrDirect3D;

    // 2. The depth buffer, in video memory unless the device is a software
    // one (colour model 0).
    const auto* hardware = static_cast<const D3dDeviceDesc*>(entry.hardwareDesc);
    DdSurfaceDesc depth;
    depth.flags = kDdsdCaps | kDdsdWidth | kDdsdHeight | kDdsdZBufferBitDepth;
    depth.width = width;
    depth.height = height;
    depth.zBufferBitDepth = 16;
    depth.caps = kDdsCapsZBuffer | kDdsCaps3dDevice |
                 (hardware != nullptr && hardware->colourModel != 0 ? kDdsCapsVideoMemory : kDdsCapsSystemMemory);
    if (!ok(d.directDraw2->createSurface(depth, &d.zBuffer))) return kErrDepthBuffer;
    if (!ok(d.zBuffer->querySurface3(&d.zBuffer3))) return kErrDepthBuffer;
    // Attached before the device is made, because a device takes up the depth buffer its target
    // has at creation.
    if (!ok(d.drawing->addAttachedSurface(d.zBuffer3))) return kErrDepthBuffer;

    // 3.
    DdGuid guid;
    std::memcpy(&guid, entry.deviceGuid, sizeof guid);
    if (!ok(d.direct3D->createDevice(guid, d.drawing, &d.device))) return kErrDirect3DDevice;

    // 4.
    if (!ok(d.direct3D->createViewport(&d.viewport))) return kErrViewport;
    if (!ok(d.device->addViewport(d.viewport))) return kErrViewport;
    if (!ok(d.device->setCurrentViewport(d.viewport))) return kErrViewport;

    // 5.
    d.OpaqueTextureFormat = DdPixelFormat{};
    d.AlphaTextureFormat = DdPixelFormat{};
    if (!ok(d.device->enumTextureFormats(ddrawEnumTextureFormatCallback, nullptr))) return kErrTextureFormat;
    // A bit count still 0 means the enumeration stored no such format. Each format found counts as
    // a step, so a missing alpha format reports one more than a missing opaque one.
    if (d.OpaqueTextureFormat.rgbBitCount == 0) return kErrTextureFormat;
    ++steps;
    if (d.AlphaTextureFormat.rgbBitCount == 0) return kErrTextureFormat;
    ++steps;
    d.PaletteOpaqueTextureFormat = d.OpaqueTextureFormat;
    d.PaletteAlphaTextureFormat = d.AlphaTextureFormat;

    // 6. The render states the triangle path relies on.
    Direct3DDevice2& device = *d.device;
    (void)device.setRenderState(kD3dRsMonoEnable, 0);
    for (const auto& [s, value] : {std::pair{kD3dRsShadeMode, uint32_t{kD3dShadeGouraud}},
                                   std::pair{kD3dRsSpecularEnable, uint32_t{0}},
                                   std::pair{kD3dRsCullMode, uint32_t{kD3dCullNone}}}) {
        if (!ok(device.setRenderState(s, value))) return kErrDirect3D;
    }
    uint32_t cull = 0;
    // Read back because a device may accept the state and still cull. A failed read counts as
    // culling too.
    const bool culls = device.getRenderState(kD3dRsCullMode, &cull) != DdResult::ok || cull != kD3dCullNone;
    d.triangleVertexCount = culls ? 4 : 3;
    // A new device knows nothing of the cached states, so they are written to it here to make both
    // agree.
    const D3DRenderStateCache& c = d.renderStates;
    for (const auto& [s, value] : {std::pair{kD3dRsZEnable, uint32_t{1}},
                                   std::pair{kD3dRsZFunc, uint32_t{kD3dCmpLessEqualValue}},
                                   std::pair{kD3dRsFillMode, uint32_t{kD3dFillSolid}},
                                   std::pair{kD3dRsTextureMapBlend, uint32_t{kD3dTBlendModulateAlpha}},
                                   std::pair{kD3dRsAntialias, c.antialias},
                                   std::pair{kD3dRsTextureMag, c.textureFilter},
                                   std::pair{kD3dRsTextureMin, c.textureFilter},
                                   std::pair{kD3dRsTexturePerspective, c.perspective}}) {
        if (!ok(device.setRenderState(s, value))) return kErrDirect3D;
    }
    (void)device.setRenderState(kD3dRsZWriteEnable, c.zWrite);
    for (const auto& [s, value] : {std::pair{kD3dRsAlphaBlendEnable, c.alphaBlend},
                                   std::pair{kD3dRsSourceBlend, c.sourceBlend},
                                   std::pair{kD3dRsDestinationBlend, c.destinationBlend}}) {
        if (!ok(device.setRenderState(s, value))) return kErrDirect3D;
    }
    // Texture handles belong to the device that gave them, so cache and device both start without
    // one.
    d.renderStates.textureHandle = 0;
    if (!ok(device.setRenderState(kD3dRsTextureHandle, 0))) return kErrDirect3D;
    // A full run has added 26 steps: 11 up to the texture formats and 15 tested render states.
    return 0;
}
