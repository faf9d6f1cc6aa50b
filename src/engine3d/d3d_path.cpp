/*
 * Draws the triangle queue through Direct3D and keeps its textures, or passes the call to the
 * software or Glide routine when the current driver is of another kind. Texels go from the picture
 * through upload into the system copy, then by load into the device copy, whose handle
 * drawTriangle binds. ddrawState ties the steps together: it caches the render states, texture
 * handle and viewport last sent, so code that changes one of these on the device must keep the
 * cache in step. It also holds the live texture list, which eviction and rebuilding walk, so a
 * texture has to be on that list while a descriptor names it.
 */
#include "engine3d/d3d_path.h"

#include <algorithm>
#include <cstring>

#include "display/display_state.h"
#include "display/glide_backend.h"
#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/glide_path.h"
#include "engine3d/terrain_frame_cache.h"
#include "engine3d/texel_convert.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"

D3DPathState d3dPathState;

namespace {

using host::DdResult;

// A lower bound for the reduction only: surfaceSide takes back detail shift to reach it but does
// not enlarge an image that is smaller at full size.
constexpr uint32_t kMinimumSide = 16;

// Null when there is no driver table or the index is outside it. The sign is tested before the
// cast, since a negative index would turn into a large unsigned one.
const DisplayDriver* currentEntry() {
    const DisplayState& s = displayState;
    if (s.driverTable == nullptr || s.currentDriver < 0 || static_cast<uint32_t>(s.currentDriver) >= s.driverCount) {
        return nullptr;
    }
    return &s.driverTable[s.currentDriver];
}

const host::D3dDeviceDesc* hardwareDescription() {
    const DisplayDriver* entry = currentEntry();
    return entry != nullptr ? static_cast<const host::D3dDeviceDesc*>(entry->hardwareDesc) : nullptr;
}

// The description whose capabilities count: the hardware one when it tells
// a colour model other than 2, else the emulation's.
const host::D3dDeviceDesc* capabilityDescription() {
    const DisplayDriver* entry = currentEntry();
    if (entry == nullptr) return nullptr;
    const auto* hw = static_cast<const host::D3dDeviceDesc*>(entry->hardwareDesc);
    // Bit 0 of flags must be set as well before the colour model counts. The fallback below may be
    // null, so callers test the result.
    if (hw != nullptr && (hw->flags & 1) != 0 && hw->colourModel != 2) return hw;
    return static_cast<const host::D3dDeviceDesc*>(entry->softwareDesc);
}

// The reference points into ddrawState, so it shows whatever formats are stored there at the time
// of use. paletteAlpha leaves the switch and takes the return at the end.
const host::DdPixelFormat& pixelFormatOf(TextureFormat format) {
    const DDrawState& d = ddrawState;
    switch (format) {
        case TextureFormat::directOpaque:
            return d.OpaqueTextureFormat;
        case TextureFormat::directAlpha:
            return d.AlphaTextureFormat;
        case TextureFormat::paletteOpaque:
            return d.PaletteOpaqueTextureFormat;
        case TextureFormat::paletteAlpha:
            break;
    }
    return d.PaletteAlphaTextureFormat;
}

// Takes the pointer by reference so that the holder's own field becomes null; releasing the same
// field again then does nothing.
template <class Interface>
void releaseAndClear(Interface*& held) {
    if (held != nullptr) held->release();
    held = nullptr;
}

// Interfaces go in the reverse of the order in which they were obtained. Handle 0 is the mark for
// "no device copy": drawTriangle makes a new one on seeing it, and d3dEvictTexture passes the
// texture over.
void releaseDeviceCopy(DeviceTexture* t) {
    releaseAndClear(t->deviceTexture2);
    releaseAndClear(t->deviceSurface3);
    releaseAndClear(t->deviceSurface);
    t->handle = 0;
}

// Leaves the device copy and its handle alone, so a texture can still be drawn from video memory
// after this.
void releaseSystemCopy(DeviceTexture* t) {
    releaseAndClear(t->systemTexture2);
    releaseAndClear(t->systemSurface3);
    releaseAndClear(t->systemSurface);
}

// The side of the square surfaces, and the detail shift stored with it.
uint32_t surfaceSide(DeviceTexture* t) {
    const SpriteImage image = spriteImage(t->picture, t->imageIndex);
    const auto longer = static_cast<uint32_t>(std::max(image.storedWidth, image.storedRows));
    uint32_t shift = std::min<uint32_t>(t->detailShift, 2);
    uint32_t side = longer >> shift;
    // Gives back one step of reduction at a time. A longer side of 32 at shift 2 starts at 8 and
    // ends at 16 with shift 1; a longer side of 8 goes 2, 4, 8 and stops at shift 0, still under
    // 16.
    while (side < kMinimumSide && shift > 0) {
        side <<= 1;
        --shift;
    }
    // The shift really used is stored because upload converts by it; a different value would not
    // fit the surface made with this side.
    t->detailShift = shift;
    return side;
}

// Both copies are described here, so they share the square shape and the pixel format that load
// needs to copy one into the other.
host::DdSurfaceDesc surfaceDescription(const DeviceTexture* t, uint32_t side, uint32_t caps) {
    host::DdSurfaceDesc desc;
    desc.flags = host::kDdsdCaps | host::kDdsdHeight | host::kDdsdWidth | host::kDdsdPixelFormat;
    desc.caps = caps;
    desc.width = desc.height = static_cast<int32_t>(side);
    desc.pixelFormat = pixelFormatOf(t->format);
    return desc;
}

// The upload into the system copy by the texture's shift (full, half or
// quarter; the alpha variant for alpha-only images).
void upload(DeviceTexture* t, bool alphaOnly) {
    // The system copy is all or nothing, so a null here means that d3dCreateTexture failed or has
    // not run.
    if (t->systemSurface3 == nullptr) return;
    DDrawState& d = ddrawState;
    ++d.uploadCount;
    host::DirectDrawSurface3* surface = t->systemSurface3;
    // A lost surface is restored first; if that fails, the texels are not converted and the count
    // is still lowered below.
    bool usable = surface->isLost() == DdResult::ok || surface->restore() == DdResult::ok;
    host::DdSurfaceDesc desc;
    // The lock fills in the address and pitch, so desc is read only after it succeeds.
    if (usable && surface->lock(&desc, host::kDdLockWait) == DdResult::ok) {
        d3dConvertTexels(t->picture, t->imageIndex, t->detailShift, pixelFormatOf(t->format),
                         static_cast<uint8_t*>(desc.surface), desc.pitch, alphaOnly);
        (void)surface->unlock(desc.surface);
    }
    --d.uploadCount;
}

// The mode sets' walks.
void recreateSystemCopy(DeviceTexture* t) {
    // Only the system copy is made here. The handle is 0 after d3dReleaseTexture, so the device
    // copy follows when a triangle next uses the texture. The kind is tested because the driver
    // may have changed with the mode.
    if (currentDeviceKind() == DeviceKind::direct3D) d3dCreateTexture(t);
}

void sendTextureHandle(uint32_t handle) {
    DDrawState& d = ddrawState;
    if (d.device == nullptr) return;
    ++cameraState.stateChangeCounter;
    // The cache takes the handle only on success; after a failure it still differs, so the next
    // triangle with this handle sends it again.
    if (d.device->setRenderState(host::kD3dRsTextureHandle, handle) == DdResult::ok) {
        d.renderStates.textureHandle = handle;
    }
}

// `cached` is the field of ddrawState.renderStates that belongs to `state`. The device must not be
// null; d3dDrawTriangles tests it once before its loop.
void setState(uint32_t state, uint32_t value, uint32_t& cached) {
    if (cached == value) return;
    (void)ddrawState.device->setRenderState(state, value);
    cached = value;
}

// The entry's group must be 0 to 4, as it indexes the presets; drawTriangle turns away group -1
// first.
void applyRenderStates(const D3DModeEntry& entry) {
    D3DRenderStateCache& c = ddrawState.renderStates;
    const D3DBlendPreset& preset = D3DBlendPresets[entry.group];
    setState(host::kD3dRsZWriteEnable, preset.zWrite, c.zWrite);
    // Stippling stands in for blending where the driver lacks alpha blending with Gouraud shading.
    // This must come before the setState for alpha blending, which updates c.alphaBlend and would
    // hide the change from 0 to 1.
    if (preset.alphaBlend != c.alphaBlend && preset.alphaBlend != 0) {
        const host::D3dDeviceDesc* caps = capabilityDescription();
        if (caps == nullptr || (caps->triangleCaps.shadeCaps & host::kD3dShadeAlphaGouraudBlend) == 0) {
            (void)ddrawState.device->setRenderState(host::kD3dRsStippledAlpha, 1);
        }
    }
    setState(host::kD3dRsAlphaBlendEnable, preset.alphaBlend, c.alphaBlend);
    // The blend factors and their cache both stay as they were, so the next full mode still
    // compares against what the device holds.
    if (entry.depthAndBlendOnly) return;
    setState(host::kD3dRsSourceBlend, preset.sourceBlend, c.sourceBlend);
    setState(host::kD3dRsDestinationBlend, preset.destinationBlend, c.destinationBlend);
}

// Each channel of the vertex colour times the material's, about c × m / 255.
uint32_t modulate(uint32_t colour, uint32_t material) {
    uint32_t out = 0;
    for (uint32_t k = 0; k < 32; k += 8) {
        // Widens 8 bits to 12: 255 becomes 4095 and 128 becomes 2056. Then 255 with 255 gives 4095
        // × 4095 >> 16 = 255, and 128 with 255 gives 2056 × 4095 >> 16 = 128, so a full material
        // channel leaves the colour unchanged. Alpha is treated like the other channels.
        const uint32_t c = (((colour >> k) & 0xFF) * 257) >> 4;
        const uint32_t m = (((material >> k) & 0xFF) * 257) >> 4;
        out |= std::min<uint32_t>((c * m) >> 16, 0xFF) << k;
    }
    return out;
}

void drawTriangle(TriangleRecord& t) {
    DDrawState& d = ddrawState;
    // Six bits give 0 to 63, so the index always fits the table. Flags of 0x11000 give 17, the
    // second entry of the third row: textured blend, group 2, which blends and does not write
    // depth.
    const D3DModeEntry& entry = D3DModeTable[(t.flags & 0x3F000) >> 12];
    if (entry.group < 0) return;  // no routine for modes 3, 5 and 7
    applyRenderStates(entry);

    host::D3dTlVertex vertices[4];
    uint32_t sideLog2 = 0;
    uint32_t widthShift = 0;
    uint32_t heightShift = 0;
    if (entry.textured && t.texture != nullptr) {
        // The surface is a square of the longer side, so coordinates along the shorter side
        // shrink. For 64 × 32 the logs are 6 and 5, heightShift is 1, and a v of 1048576 becomes
        // 524288, which is 0.5 of the square.
        sideLog2 = std::max(t.texture->widthLog2, t.texture->heightLog2);
        widthShift = sideLog2 - t.texture->widthLog2;
        heightShift = sideLog2 - t.texture->heightLog2;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        TriVertex& v = t.vertex[i];
        host::D3dTlVertex& out = vertices[i];
        // Depth 0 is raised to 1 because rhw divides by it.
        const float z = static_cast<float>(std::max<uint32_t>(v.depth, 1));
        // Screen positions carry 12 fraction bits: 8192 is pixel 2.0.
        out.sx = static_cast<float>(v.screenX) / 4096.0f;
        out.sy = static_cast<float>(v.screenY) / 4096.0f;
        // Depth is scaled by 2^20 into the viewport's range of 0 to 1: 524288 gives 0.5.
        out.sz = z / 1048576.0f;
        out.specular = 0;
        if (entry.textured) {
            out.rhw = 262144.0f / z;
            out.colour = v.colour;
            // The reduced coordinates are written back into the queue's record, so a record should
            // pass through here once each time it is filled.
            v.u >>= widthShift;
            v.v >>= heightShift;
            out.tu = static_cast<float>(v.u) / 1048576.0f;
            out.tv = static_cast<float>(v.v) / 1048576.0f;
        } else {
            out.rhw = 1048576.0f / z;
            // The material colour is applied on the untextured path only; textured triangles take
            // the vertex colour as it is.
            out.colour = modulate(v.colour, t.materialColour);
            out.tu = out.tv = 0;
        }
    }
    // The fan 0, 1, 2, 1 adds the triangle 0, 2, 1: the same area with the opposite winding.
    if (d.triangleVertexCount == 4) vertices[3] = vertices[1];

    uint32_t handle = 0;
    if (entry.textured && t.texture != nullptr && t.texture->deviceTexture != nullptr) {
        DeviceTexture* texture = t.texture->deviceTexture;
        // The stamp orders textures by last use for d3dEvictTexture: the lower it is, the sooner
        // the device copy goes.
        texture->useStamp = d3dPathState.useCounter++;
        // If no device copy can be made, the handle stays 0 and the triangle is drawn without a
        // texture.
        if (texture->handle == 0 && d3dCreateDeviceTexture(texture)) ++cameraState.uploadCounter;
        handle = texture->handle;
    }
    // Compared only after the device copy is made, because an eviction on the way may have set the
    // cached handle to 0.
    if (handle != d.renderStates.textureHandle) sendTextureHandle(handle);

    (void)d.device->drawPrimitive(host::kD3dPtTriangleFan, host::kD3dVtTlVertex, vertices, d.triangleVertexCount,
                                  host::kD3dDpWait);
    ++cameraState.triangleCounter;
}

bool sameRect(const ClipRect& a, const ClipRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void freeDeviceTextures(TextureSet* set) {
    for (TextureDescriptor& descriptor : textureSetDescriptors(set)) {
        DeviceTexture* texture = descriptor.deviceTexture;
        if (texture == nullptr) continue;
        // The record leaves the live list before it is freed, so that no later walk of the list
        // meets a dead pointer.
        liveTextureRemove(texture);
        d3dReleaseTexture(texture);
        glideEvictTexture(texture);
        deviceTextureFree(texture);
        descriptor.deviceTexture = nullptr;
    }
}

}  // namespace

DeviceKind currentDeviceKind() {
    const DisplayDriver* entry = currentEntry();
    return entry != nullptr ? deviceKindOf(*entry) : DeviceKind::software;
}

void d3dBeginFrame(ClipRect rect) {
    switch (currentDeviceKind()) {
        case DeviceKind::software:
            dev3dSoftBeginFrame(rect);
            return;
        case DeviceKind::glide:
            glideBeginFrame(rect);
            return;
        case DeviceKind::direct3D:
            break;
    }
    // The software routine also fills the rectangle with black on the screen, which is why the
    // viewport clear below covers only the depth buffer.
    dev3dSoftBeginFrame(rect);
    DDrawState& d = ddrawState;
    d3dPathState.clearRect = rect;
    if (d.viewport == nullptr) return;
    if (!sameRect(rect, d.viewportRect)) {
        host::D3dViewport2 viewport{};
        viewport.size = sizeof viewport;
        viewport.x = static_cast<uint32_t>(rect.left);
        viewport.y = static_cast<uint32_t>(rect.top);
        // Right and bottom are exclusive: left 10 and right 650 give a width of 640.
        viewport.width = static_cast<uint32_t>(rect.right - rect.left);
        viewport.height = static_cast<uint32_t>(rect.bottom - rect.top);
        viewport.clipX = static_cast<float>(rect.left);
        viewport.clipY = static_cast<float>(rect.top);
        viewport.clipWidth = static_cast<float>(rect.right - rect.left);
        viewport.clipHeight = static_cast<float>(rect.bottom - rect.top);
        viewport.minZ = 0;
        viewport.maxZ = 1;
        // Remembered only on success, so a refused viewport is tried again at the next frame.
        if (d.viewport->setViewport2(viewport) == DdResult::ok) d.viewportRect = rect;
    }
    const host::D3dRect clear{rect.left, rect.top, rect.right, rect.bottom};
    (void)d.viewport->clear(1, &clear, host::kD3dClearZBuffer);
}

void d3dDrawTriangles(TriangleQueue* queue, ClipRect clip) {
    switch (currentDeviceKind()) {
        case DeviceKind::software:
            dev3dSoftDrawTriangles(queue, clip);
            return;
        case DeviceKind::glide:
            glideDrawTriangles(queue, clip);
            return;
        case DeviceKind::direct3D:
            break;
    }
    // The clip rectangle is not used on this path; the viewport set by d3dBeginFrame gives the
    // area.
    if (ddrawState.device == nullptr || queue == nullptr) return;
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) drawTriangle(*t);
}

Result<> d3dBeginScene() {
    switch (currentDeviceKind()) {
        case DeviceKind::software:
            return dev3dSoftBeginScene();
        case DeviceKind::glide:
            glideBeginScene();
            return {};
        case DeviceKind::direct3D:
            break;
    }
    DDrawState& d = ddrawState;
    if (d.device == nullptr || d.primary3 == nullptr) return failWith(kErrDirect3D);
    // A lost primary surface is not yet a failure: the scene fails only if the surface cannot be
    // restored either.
    if (d.primary3->isLost() != DdResult::ok && d.primary3->restore() != DdResult::ok) return failWith(kErrDirect3D);
    if (d.device->beginScene() != DdResult::ok) return failWith(kErrDirect3D);
    return {};
}

void d3dEndScene() {
    switch (currentDeviceKind()) {
        case DeviceKind::software:
            dev3dSoftEndScene();
            return;
        case DeviceKind::glide:
            glideEndScene();
            return;
        case DeviceKind::direct3D:
            break;
    }
    if (ddrawState.device != nullptr) (void)ddrawState.device->endScene();
}

void d3dRebuildTextures() {
    switch (currentDeviceKind()) {
        case DeviceKind::software:
            dev3dSoftRebuildTextures();
            return;
        case DeviceKind::glide:
            glideRebuildTextures();
            return;
        case DeviceKind::direct3D:
            break;
    }
    DeviceTexture** list = ddrawState.LiveTextureList;
    if (list == nullptr) return;
    // The list may have gaps, so the whole range is walked instead of stopping at the first null.
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) {
        if (DeviceTexture* texture = list[i]) {
            d3dReleaseTexture(texture);
            // Taken afresh from the global setting, since surfaceSide may have lowered the stored
            // shift for a small image. It must be set before d3dCreateTexture, which reads it.
            texture->detailShift = TextureDetailShift;
            d3dCreateTexture(texture);
        }
    }
}

Result<TextureSet*> d3dCreateTextureSet(SpriteSet* picture) {
    // The software set comes first on every driver, because it supplies the descriptors that the
    // device textures hang on.
    const Result<TextureSet*> made = dev3dSoftCreateTextureSet(picture);
    if (!made) return made;
    TextureSet* set = *made;
    const DeviceKind kind = currentDeviceKind();
    if (kind == DeviceKind::software) return set;
    if (kind == DeviceKind::glide) {
        glideCreateTextureSet(set);
        return set;
    }
    for (TextureDescriptor& descriptor : textureSetDescriptors(set)) {
        const uint32_t n = descriptor.imageIndex;
        DeviceTexture* texture =
            deviceTextureAllocate(picture, n, d3dChooseTextureFormat(picture, n), TextureDetailShift);
        // One image without a device texture does not fail the set; its triangles are drawn with
        // handle 0.
        if (texture == nullptr) continue;
        d3dCreateTexture(texture);
        // A texture that the list does not take is given up, as eviction, rebuilding and the mode
        // sets would not find it.
        if (!liveTextureAdd(texture)) {
            d3dReleaseTexture(texture);
            deviceTextureFree(texture);
            continue;
        }
        // The device copy is tried at once, and its result can be ignored: drawTriangle tries
        // again while the handle is 0.
        descriptor.deviceTexture = texture;
        (void)d3dCreateDeviceTexture(texture);
    }
    return set;
}

SpriteSet* d3dFreeTextureSet(TextureSet* set) {
    if (set == nullptr) return nullptr;
    // Its descriptors may be named by the terrain's kept picture.
    terrainFrameForget();
    if (currentDeviceKind() == DeviceKind::glide) return glideFreeTextureSet(set);
    // A set made on another driver still holds its records: they go too.
    freeDeviceTextures(set);
    // Comes last, because the device textures are reached through the set's descriptors.
    return dev3dSoftFreeTextureSet(set);
}

namespace {

void updateTexture(TextureSet* set, uint32_t image, bool alphaOnly) {
    if (set == nullptr || image >= set->imageCount) return;
    DeviceTexture* texture = textureSetDescriptors(set)[image].deviceTexture;
    if (texture == nullptr) return;
    upload(texture, alphaOnly);
    // Without a device copy the new texels wait in the system copy, and d3dCreateDeviceTexture
    // loads them later. With one, load writes into the same texture, so its handle stays as it is.
    if (texture->deviceTexture2 != nullptr && texture->systemTexture2 != nullptr &&
        texture->deviceTexture2->load(texture->systemTexture2) == DdResult::ok) {
        ++cameraState.uploadCounter;
    }
}

}  // namespace

void d3dUpdateTexture(TextureSet* set, uint32_t image) {
    switch (currentDeviceKind()) {
        case DeviceKind::software:
            dev3dSoftUpdateTexture(set, image);
            return;
        case DeviceKind::glide:
            glideUpdateTexture(set, image);
            return;
        case DeviceKind::direct3D:
            updateTexture(set, image, false);
            return;
    }
}

void d3dUpdateAlphaTexture(TextureSet* set, uint32_t image) {
    switch (currentDeviceKind()) {
        case DeviceKind::software:
            dev3dSoftUpdateTexture(set, image);
            return;
        case DeviceKind::glide:
            glideUpdateAlphaTexture(set, image);
            return;
        case DeviceKind::direct3D:
            updateTexture(set, image, true);
            return;
    }
}

void d3dCreateTexture(DeviceTexture* texture) {
    releaseSystemCopy(texture);
    // Has to run before upload, since it may change the detail shift by which the texels are
    // converted.
    const uint32_t side = surfaceSide(texture);
    DDrawState& d = ddrawState;
    if (d.directDraw2 == nullptr) return;
    const host::DdSurfaceDesc desc =
        surfaceDescription(texture, side, host::kDdsCapsTexture | host::kDdsCapsSystemMemory);
    // Each step needs the interface from the one before, and the first failure ends the chain.
    // What was obtained so far is then released, so the three system pointers are either all set
    // or all null.
    if (d.directDraw2->createSurface(desc, &texture->systemSurface) != DdResult::ok ||
        texture->systemSurface->querySurface3(&texture->systemSurface3) != DdResult::ok ||
        texture->systemSurface3->queryTexture2(&texture->systemTexture2) != DdResult::ok) {
        releaseSystemCopy(texture);
        return;
    }
    upload(texture, false);
}

bool d3dCreateDeviceTexture(DeviceTexture* texture) {
    DDrawState& d = ddrawState;
    releaseDeviceCopy(texture);
    // A system texture implies a system surface, as d3dCreateTexture keeps all three or none; the
    // surface is therefore used below without a test.
    if (d.directDraw2 == nullptr || d.device == nullptr || texture->systemTexture2 == nullptr) return false;
    const host::D3dDeviceDesc* hw = hardwareDescription();
    const uint32_t memory =
        hw != nullptr && hw->colourModel != 0 ? host::kDdsCapsVideoMemory : host::kDdsCapsSystemMemory;
    host::DdSurfaceDesc system;
    // The side is read from the surface that exists, so the two copies agree in size. Width is
    // enough because the surface is square.
    if (texture->systemSurface->getSurfaceDesc(&system) != DdResult::ok) return false;
    const host::DdSurfaceDesc desc = surfaceDescription(
        texture, static_cast<uint32_t>(system.width), host::kDdsCapsTexture | host::kDdsCapsAllocateOnLoad | memory);
    // Each further pass follows an eviction that took the device copy of one live texture, so the
    // loop ends at the latest when there is none left to take.
    for (;;) {
        DdResult r = d.directDraw2->createSurface(desc, &texture->deviceSurface);
        if (r == DdResult::ok) r = texture->deviceSurface->querySurface3(&texture->deviceSurface3);
        if (r == DdResult::ok) r = texture->deviceSurface3->queryTexture2(&texture->deviceTexture2);
        if (r == DdResult::ok) r = texture->deviceTexture2->load(texture->systemTexture2);
        uint32_t handle = 0;
        if (r == DdResult::ok) r = texture->deviceTexture2->getHandle(d.device, &handle);
        if (r == DdResult::ok && handle != 0) {
            texture->handle = handle;
            return true;
        }
        // Partly made interfaces are released before another pass, which would otherwise overwrite
        // pointers still held. Success with handle 0 also lands here and returns false, since r is
        // not outOfVideoMemory.
        releaseDeviceCopy(texture);
        if (r != DdResult::outOfVideoMemory || !d3dEvictTexture(texture)) return false;
    }
}

bool d3dEvictTexture(const DeviceTexture* keep) {
    DeviceTexture** list = ddrawState.LiveTextureList;
    if (list == nullptr) return false;
    DeviceTexture* oldest = nullptr;
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) {
        DeviceTexture* t = list[i];
        if (t == nullptr || t == keep || t->handle == 0) continue;
        // On equal stamps the later slot wins: stamps 5, 3, 3 in slots 0 to 2 pick slot 2.
        if (oldest == nullptr || t->useStamp <= oldest->useStamp) oldest = t;
    }
    if (oldest == nullptr) return false;
    // Saved first, because releaseDeviceCopy sets the field to 0.
    const uint32_t handle = oldest->handle;
    releaseDeviceCopy(oldest);
    // Unbinds the texture if it was the current one. A stale cached handle could match one given
    // out later, and drawTriangle would then not send it.
    if (handle == ddrawState.renderStates.textureHandle && ddrawState.device != nullptr) {
        (void)ddrawState.device->setRenderState(host::kD3dRsTextureHandle, 0);
        ddrawState.renderStates.textureHandle = 0;
    }
    return true;
}

void d3dReleaseTexture(DeviceTexture* texture) {
    releaseDeviceCopy(texture);
    releaseSystemCopy(texture);
}

void dev3dInstallHardwarePaths() {
    Device3DServices& t = device3DServices;
    t.dev3dBeginFrame.set(d3dBeginFrame);
    t.dev3dDrawTriangles.set(d3dDrawTriangles);
    t.dev3dBeginScene.set(d3dBeginScene);
    t.dev3dEndScene.set(d3dEndScene);
    t.dev3dRebuildTextures.set(d3dRebuildTextures);
    t.dev3dCreateTextureSet.set(d3dCreateTextureSet);
    t.dev3dFreeTextureSet.set(d3dFreeTextureSet);
    t.dev3dUpdateTexture.set(d3dUpdateTexture);
    t.dev3dUpdateAlphaTexture.set(d3dUpdateAlphaTexture);
    // The order matters: first the routine that releases a texture, then the one that makes its
    // system copy again.
    ddrawSetDeviceTextureRoutines({d3dReleaseTexture, recreateSystemCopy});
    glideSetTexturePreparer(glideReprepareTexture);
}
