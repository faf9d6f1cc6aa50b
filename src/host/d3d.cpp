/*
 * Implements host/d3d.h: COM-like objects that keep render states, check calls and record them
 * when headless, and that can also draw through a GL raster. A Direct3DObject makes devices and
 * viewports, and a texture object wraps a DirectDraw surface. On a GL device, beginScene copies
 * the target's pixels into a GL frame, drawPrimitive and the viewport's clear draw into that
 * frame, and endScene copies it back. The objects share one mutex-guarded State holding the device
 * list, handles, counters and video-memory budget. The mutex is not recursive, so code holding it
 * must not call record() or another function that locks it.
 */
#include "host/d3d.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "host/backend.h"
#include "host/faults.h"
#include "host/gl_context.h"
#include "host/gl_raster.h"
#include "host/glide.h"
#include "host/trace.h"

namespace host {
namespace {

class DeviceObject;
class TextureObject;

// One instance for the process, reached through state(). Its pointers to devices and textures hold
// no reference, so each object's release() has to take itself out before it is deleted.
struct State {
    std::mutex mutex;
    std::vector<D3dDeviceConfig> devices;
    // Stays true once d3dSetDevices has run, even with an empty list. This tells "a test wants no
    // Direct3D" from "nobody has chosen", and d3dGlAvailable offers the GL device only in the
    // second case.
    bool devicesSet = false;  // by a test
    uint32_t videoMemory = 4u << 20;
    uint32_t videoUsed = 0;
    std::vector<D3dCall> calls;
    std::vector<D3dPrimitive> primitives;
    // Starts at 1 because 0 in the texture-handle render state means that no texture is selected.
    uint32_t nextHandle = 1;
    // The device d3dRenderState reads. It becomes null when that device goes and does not fall
    // back to an older one that is still alive.
    DeviceObject* lastDevice = nullptr;
    uint32_t liveDevices = 0;
    uint32_t liveTextures = 0;
    std::vector<TextureObject*> textures;  // with a handle
};

// A function-local static, so it is built on first use and does not depend on the order in which
// other files' globals are initialised.
State& state() {
    static State s;
    return s;
}

// Calls and primitives are kept for tests only (the headless back end); a
// running game would pile them up without end.
void record(std::string name, std::vector<double> args = {}) {
    if (!headless()) return;
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.calls.push_back({std::move(name), std::move(args)});
}

// The drawing on GL of the device a viewport belongs to.
void glClearRects(DeviceObject* device, uint32_t count, const D3dRect* rects, uint32_t flags);

// Counted by hand: it starts with the creator's one reference, and each DeviceObject::addViewport
// adds another. It therefore lives on until both the game and the device have let go.
class ViewportObject final : public Direct3DViewport2 {
public:
    // Not a counted reference. The device sets it in addViewport and clears it in its release(),
    // so a viewport that outlives the device no longer forwards clears to it.
    DeviceObject* device = nullptr;  // the device drawing on GL that added it
    uint32_t release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    uint32_t addRef() { return ++refs_; }
    DdResult setViewport2(const D3dViewport2& v) override {
        record("SetViewport2", {double(v.x), double(v.y), double(v.width), double(v.height), v.clipX, v.clipY,
                                v.clipWidth, v.clipHeight, v.minZ, v.maxZ});
        if (fault("d3d-set-viewport")) return DdResult::generic;
        // The structure's size field must match exactly. The rectangle itself is recorded and
        // checked here but is not passed on to the GL drawing.
        if (v.size != sizeof(D3dViewport2) || v.width == 0 || v.height == 0) return DdResult::invalidParams;
        set_ = true;
        return DdResult::ok;
    }
    DdResult clear(uint32_t count, const D3dRect* rects, uint32_t flags) override {
        // Recorded as count and flags followed by four numbers for each rectangle; two rectangles
        // give 2 + 2 × 4 = 10 values. With null rectangles only the first two are recorded, and
        // the call is then refused.
        std::vector<double> args{double(count), double(flags)};
        for (uint32_t i = 0; rects != nullptr && i < count; ++i) {
            const D3dRect& r = rects[i];
            args.insert(args.end(), {double(r.x1), double(r.y1), double(r.x2), double(r.y2)});
        }
        record("Clear", std::move(args));
        if (count == 0 || rects == nullptr) return DdResult::invalidParams;
        if (device != nullptr) glClearRects(device, count, rects, flags);
        return DdResult::ok;
    }

private:
    std::atomic<uint32_t> refs_{1};
    bool set_ = false;
};

// Keeps the render states and scene flag for every kind of device. The GL part runs only where
// raster_ is set; otherwise the same calls are checked and recorded without drawing.
class DeviceObject final : public Direct3DDevice2 {
public:
    DeviceObject(const D3dDeviceConfig& config, DirectDrawSurface* target) : config_(config) {
        // Only a device that draws on GL takes the target and a reference to it, since it copies
        // pixels from and to that surface at each scene. Other devices leave both pointers null.
        if (config.drawsOnGl && target != nullptr) {
            target_ = target;
            target_->addRef();
            raster_ = glRasterCreate();
        }
        // States not set here start at 0. drawState has a fallback for such values: a depth
        // function of 0, for example, is drawn as less-or-equal.
        states_[kD3dRsCullMode] = 3;  // counter-clockwise, the system's default
        states_[kD3dRsZEnable] = 0;
        states_[kD3dRsZWriteEnable] = 1;
        states_[kD3dRsSourceBlend] = kD3dBlendValueOne;
        states_[kD3dRsDestinationBlend] = kD3dBlendValueZero;
    }
    uint32_t release() override {
        const uint32_t left = --refs_;
        if (left != 0) return left;
        {
            State& g = state();
            std::lock_guard lock(g.mutex);
            --g.liveDevices;
            if (g.lastDevice == this) g.lastDevice = nullptr;
        }
        for (ViewportObject* v : viewports_) {
            // The back pointer has to be cleared before release(), because that call may delete
            // the viewport. A viewport added twice has two entries and two references, so the
            // second pass still finds it alive.
            if (v->device == this) v->device = nullptr;
            v->release();
        }
        glRasterDestroy(raster_);
        if (target_ != nullptr) target_->release();
        delete this;
        return 0;
    }
    DdResult addViewport(Direct3DViewport2* viewport) override {
        record("AddViewport");
        if (viewport == nullptr) return DdResult::invalidParams;
        auto* v = static_cast<ViewportObject*>(viewport);
        v->addRef();
        // Only a device with a raster links itself to the viewport. For other devices the
        // viewport's clear() stays a recorded call.
        if (raster_ != nullptr) v->device = this;
        viewports_.push_back(v);
        return DdResult::ok;
    }
    DdResult setCurrentViewport(Direct3DViewport2* viewport) override {
        record("SetCurrentViewport");
        // A viewport must have been added to this device first. As viewports_ holds a reference
        // until the device goes, current_ can stay a plain pointer.
        if (viewport == nullptr ||
            std::find(viewports_.begin(), viewports_.end(), static_cast<ViewportObject*>(viewport)) ==
                viewports_.end()) {
            return DdResult::invalidParams;
        }
        current_ = viewport;
        return DdResult::ok;
    }
    DdResult enumTextureFormats(D3dEnumTextureFormatsCallback callback, void* context) override {
        record("EnumTextureFormats");
        if (callback == nullptr) return DdResult::invalidParams;
        if (fault("d3d-enum-texture-formats")) return DdResult::generic;
        // The same order as in the device's configuration. A callback returning 0 stops the
        // listing early, and the result is still ok.
        for (const DdPixelFormat& f : config_.textureFormats) {
            DdSurfaceDesc desc;
            desc.flags = kDdsdCaps | kDdsdPixelFormat;
            desc.caps = kDdsCapsTexture;
            desc.pixelFormat = f;
            if (callback(&desc, context) == 0) break;
        }
        return DdResult::ok;
    }
    DdResult setRenderState(uint32_t s, uint32_t value) override {
        record("SetRenderState", {double(s), double(value)});
        // The fault name carries the state number, so "d3d-render-state:22" makes only the setting
        // of the cull mode fail.
        if (fault("d3d-render-state:" + std::to_string(s))) return DdResult::generic;
        if (s == 0 || s >= kD3dRenderStates) return DdResult::invalidParams;
        // d3dRenderState reads these values through lastDevice with the same mutex held, possibly
        // from another thread.
        std::lock_guard lock(state().mutex);
        // A device with keepsCulling accepts the call but stores 3: setting cull mode 1 (none)
        // returns ok and reads back as 3. The other states take the value as given.
        states_[s] = s == kD3dRsCullMode && config_.keepsCulling ? 3 : value;
        return DdResult::ok;
    }
    DdResult getRenderState(uint32_t s, uint32_t* value) override {
        record("GetRenderState", {double(s)});
        if (value == nullptr || s == 0 || s >= kD3dRenderStates) return DdResult::invalidParams;
        std::lock_guard lock(state().mutex);
        *value = states_[s];
        return DdResult::ok;
    }
    DdResult beginScene() override {
        record("BeginScene");
        // Scenes do not nest: a second beginScene before endScene is refused and leaves the open
        // scene as it is.
        if (fault("d3d-begin-scene") || inScene_) return DdResult::generic;
        inScene_ = true;
        // The result does not depend on the copy. If the GL frame cannot be opened the scene is
        // still open, and drawFan and frameToTarget return early while the raster is not active.
        if (raster_ != nullptr) targetToFrame();
        return DdResult::ok;
    }
    DdResult endScene() override {
        record("EndScene");
        if (!inScene_) return DdResult::generic;
        inScene_ = false;
        if (raster_ != nullptr) frameToTarget();
        return DdResult::ok;
    }
    DdResult drawPrimitive(uint32_t primitive, uint32_t vertexType, const void* vertices, uint32_t count,
                           uint32_t flags) override {
        record("DrawPrimitive", {double(primitive), double(vertexType), double(count), double(flags)});
        // Viewport and scene are checked before the arguments, so a bad vertex type outside a
        // scene gives generic, not invalidParams.
        if (current_ == nullptr || !inScene_) return DdResult::generic;
        if (primitive != kD3dPtTriangleFan || vertexType != kD3dVtTlVertex || vertices == nullptr || count < 3) {
            return DdResult::invalidParams;
        }
        if (raster_ != nullptr) drawFan(static_cast<const D3dTlVertex*>(vertices), count);
        // Drawing is finished here for a normal run; the copy of the vertices below is made for
        // tests only, as with record().
        if (!headless()) return DdResult::ok;
        D3dPrimitive p{primitive, vertexType, flags, 0, std::vector<D3dTlVertex>(count)};
        // The caller owns the vertices and may reuse them after the call, so the recorded
        // primitive needs a copy of its own.
        std::memcpy(p.vertices.data(), vertices, count * sizeof(D3dTlVertex));
        State& g = state();
        std::lock_guard lock(g.mutex);
        p.textureHandle = states_[kD3dRsTextureHandle];
        g.primitives.push_back(std::move(p));
        return DdResult::ok;
    }
    // The caller must hold the state mutex; locking here would deadlock with d3dRenderState, which
    // already has it. Numbers from 64 on give 0.
    uint32_t stateLocked(uint32_t s) const { return s < kD3dRenderStates ? states_[s] : 0; }

    // ---- Drawing on GL ----
    void clearRects(uint32_t count, const D3dRect* rects, uint32_t flags);
    GlRaster* raster() const { return raster_; }

private:
    void targetToFrame();
    void frameToTarget();
    void drawFan(const D3dTlVertex* v, uint32_t count);
    GlDrawState drawState(const GlRasterTexture* texture) const;
    static bool texelsFor(TextureObject& t, GlRasterTexture& out, std::vector<uint8_t>& bytes);

    GlRaster* raster_ = nullptr;
    DirectDrawSurface* target_ = nullptr;
    GlPixelLayout layout_ = GlPixelLayout::rgb565;
    int32_t width_ = 0;
    int32_t height_ = 0;
    // Kept between draws so that its storage is reused. The GlRasterTexture built in drawFan
    // points into it, so it must not change until that fan's triangles have been drawn.
    std::vector<uint8_t> texelBytes_;

    std::atomic<uint32_t> refs_{1};
    D3dDeviceConfig config_;
    uint32_t states_[kD3dRenderStates] = {};
    std::vector<ViewportObject*> viewports_;
    Direct3DViewport2* current_ = nullptr;
    bool inScene_ = false;
};

// Wraps a DirectDraw surface and holds one reference to it. The surface keeps the pixels; this
// object adds the handle that render states name it by and a version that counts the loads.
class TextureObject final : public Direct3DTexture2 {
public:
    explicit TextureObject(DirectDrawSurface* surface) : surface_(surface) {
        surface_->addRef();
        State& g = state();
        std::lock_guard lock(g.mutex);
        ++g.liveTextures;
    }
    uint32_t release() override {
        const uint32_t left = --refs_;
        if (left != 0) return left;
        {
            State& g = state();
            std::lock_guard lock(g.mutex);
            --g.liveTextures;
            // drawFan looks textures up in this list, so the pointer must be gone before the
            // object is deleted. A texture that never got a handle is not in it, and the erase
            // then does nothing.
            std::erase(g.textures, this);
        }
        // Called after the mutex is free: a texture surface returns its video memory when it goes,
        // and d3dGiveVideoMemory locks the same mutex.
        surface_->release();
        delete this;
        return 0;
    }
    DdResult load(Direct3DTexture2* source) override {
        record("Load");
        if (source == nullptr) return DdResult::invalidParams;
        if (fault("d3d-load")) return DdResult::generic;
        // The cast needs the source to be a texture made by d3dCreateTexture, the one
        // implementation of the interface here.
        DirectDrawSurface* from = static_cast<TextureObject*>(source)->surface_;
        DdSurfaceDesc in;
        DdSurfaceDesc out;
        // Size and format are compared before anything is locked, so an unsuitable pair is refused
        // with nothing to undo. The lock calls then fill the same descriptions with the pixel
        // pointer and pitch.
        if (from->getSurfaceDesc(&in) != DdResult::ok || surface_->getSurfaceDesc(&out) != DdResult::ok) {
            return DdResult::generic;
        }
        if (in.width != out.width || in.height != out.height || !(in.pixelFormat == out.pixelFormat)) {
            return DdResult::incompatible;
        }
        if (const DdResult r = from->lock(&in, kDdLockWait | kDdLockReadOnly); r != DdResult::ok) return r;
        if (const DdResult r = surface_->lock(&out, kDdLockWait | kDdLockWriteOnly); r != DdResult::ok) {
            (void)from->unlock(in.surface);
            return r;
        }
        // Bytes of real pixels in a row, with the bit count rounded up to whole bytes: 64 pixels
        // of 16 bits are 64 × 2 = 128. The two surfaces may pad their rows differently, so each
        // row is copied by its own surface's pitch.
        const size_t row = static_cast<size_t>(in.width) * ((in.pixelFormat.rgbBitCount + 7) / 8);
        for (int32_t y = 0; y < in.height; ++y) {
            std::memcpy(static_cast<uint8_t*>(out.surface) + static_cast<size_t>(y) * out.pitch,
                        static_cast<const uint8_t*>(in.surface) + static_cast<size_t>(y) * in.pitch, row);
        }
        (void)surface_->unlock(out.surface);
        (void)from->unlock(in.surface);
        // Raised only after a complete copy. texels() passes it on beside the handle, so new
        // contents under an unchanged handle can be told from the old ones.
        ++version_;
        return DdResult::ok;
    }
    DdResult getHandle(Direct3DDevice2* device, uint32_t* handle) override {
        record("GetHandle");
        if (device == nullptr || handle == nullptr) return DdResult::invalidParams;
        *handle = 0;
        if (fault("d3d-get-handle")) return DdResult::generic;
        State& g = state();
        std::lock_guard lock(g.mutex);
        // The handle is given out on first request and kept for the texture's life, whichever
        // device asks. Joining g.textures at the same moment is what lets drawFan find the texture
        // by its handle.
        if (handle_ == 0) {
            handle_ = g.nextHandle++;
            g.textures.push_back(this);
        }
        *handle = handle_;
        return DdResult::ok;
    }

    // The texels of the surface as a GL texture takes them (the surface's
    // rows copied out); false for a format GL is not given.
    bool texels(GlRasterTexture& out, std::vector<uint8_t>& bytes) {
        DdSurfaceDesc desc;
        if (surface_->getSurfaceDesc(&desc) != DdResult::ok) return false;
        const DdPixelFormat& f = desc.pixelFormat;
        if (f.rgbBitCount != 16) return false;
        // The formats are told apart by their masks. 1555 and 555 share the red mask 0x7C00, so
        // the test with the alpha mask has to come first, or 1555 textures would lose their alpha.
        if (f.redMask == 0xF800) {
            out.format = GR_TEXFMT_RGB_565;
        } else if (f.redMask == 0x7C00 && f.alphaMask == 0x8000) {
            out.format = GR_TEXFMT_ARGB_1555;
        } else if (f.redMask == 0x7C00) {
            out.format = kGlTexRgb555;
        } else if (f.redMask == 0x0F00 && f.alphaMask == 0xF000) {
            out.format = GR_TEXFMT_ARGB_4444;
        } else {
            return false;
        }
        out.tmu = kD3dTextureUnit;
        // The handle serves as the texture's address. Direct3D textures all share one tmu value,
        // so the address is what tells them apart.
        out.address = handle_;
        out.width = desc.width;
        out.height = desc.height;
        out.version = version_;
        if (desc.width <= 0 || desc.height <= 0) return false;
        if (surface_->lock(&desc, kDdLockWait | kDdLockReadOnly) != DdResult::ok) return false;
        const size_t row = static_cast<size_t>(desc.width) * 2;
        bytes.resize(row * static_cast<size_t>(desc.height));
        // Packs the rows without padding: a 64 × 32 texture becomes 128 × 32 = 4096 bytes,
        // whatever the surface's pitch is.
        for (int32_t y = 0; y < desc.height; ++y) {
            std::memcpy(bytes.data() + row * static_cast<size_t>(y),
                        static_cast<const uint8_t*>(desc.surface) + static_cast<size_t>(y) * desc.pitch, row);
        }
        (void)surface_->unlock(desc.surface);
        // Points into the caller's buffer, not into the surface, so it stays good after the unlock
        // but only until that buffer is resized or destroyed.
        out.texels = bytes.data();
        out.bytes = bytes.size();
        return true;
    }
    uint32_t handle() const { return handle_; }
    uint64_t version() const { return version_; }
    static constexpr uint32_t kD3dTextureUnit = 0xd3d;

private:
    std::atomic<uint32_t> refs_{1};
    DirectDrawSurface* surface_;
    uint32_t handle_ = 0;
    uint64_t version_ = 1;
};

// ---- Drawing on GL ----

GlPixelLayout layoutOf(const DdPixelFormat& f) {
    if (f.rgbBitCount == 32) return GlPixelLayout::xrgb8888;
    return f.redMask == 0x7C00 ? GlPixelLayout::rgb555 : GlPixelLayout::rgb565;
}

// The target's pixels into the frame before a scene draws over them.
void DeviceObject::targetToFrame() {
    DdSurfaceDesc desc;
    if (target_->lock(&desc, kDdLockWait | kDdLockReadOnly) != DdResult::ok) return;
    layout_ = layoutOf(desc.pixelFormat);
    bool ready = glRasterActive(*raster_);
    // The frame is opened again when the target's size has changed, or when the raster is not
    // active, so a failed opening is retried at the next scene.
    if (!ready || width_ != desc.width || height_ != desc.height) {
        ready = glRasterOpen(*raster_, desc.width, desc.height);
        width_ = desc.width;
        height_ = desc.height;
    }
    if (ready) glRasterWrite(*raster_, desc.surface, static_cast<uint32_t>(desc.pitch), layout_);
    (void)target_->unlock(desc.surface);
}

// What the scene drew into the target at its end.
void DeviceObject::frameToTarget() {
    if (!glRasterActive(*raster_)) return;
    DdSurfaceDesc desc;
    if (target_->lock(&desc, kDdLockWait | kDdLockWriteOnly) != DdResult::ok) return;
    // If the target changed size during the scene, the frame no longer fits it and the target
    // keeps its own pixels.
    if (desc.width == width_ && desc.height == height_) {
        glRasterRead(*raster_, desc.surface, static_cast<uint32_t>(desc.pitch), layoutOf(desc.pixelFormat));
    }
    (void)target_->unlock(desc.surface);
}

void DeviceObject::clearRects(uint32_t count, const D3dRect* rects, uint32_t flags) {
    if (!glRasterActive(*raster_)) return;
    for (uint32_t i = 0; i < count; ++i) {
        const D3dRect& r = rects[i];
        // Negative coordinates are raised to 0 before the cast, since -5 as an unsigned number
        // would be 4294967291. A rectangle from (-5, 0) to (100, 50) is cleared from (0, 0) to
        // (100, 50).
        const uint32_t clip[4] = {static_cast<uint32_t>(std::max(0, r.x1)), static_cast<uint32_t>(std::max(0, r.y1)),
                                  static_cast<uint32_t>(std::max(0, r.x2)), static_cast<uint32_t>(std::max(0, r.y2))};
        // The viewport's background is black; depth is cleared to the far end.
        glRasterClear(*raster_, clip, (flags & kD3dClearTarget) != 0, 0, 0, (flags & kD3dClearZBuffer) != 0, 1.0);
    }
}

// Defined down here because TextureObject is still an incomplete type where DeviceObject is
// declared.
bool DeviceObject::texelsFor(TextureObject& t, GlRasterTexture& out, std::vector<uint8_t>& bytes) {
    return t.texels(out, bytes);
}

// A free function, so that ViewportObject can clear through a device whose class is not yet
// defined at that point.
void glClearRects(DeviceObject* device, uint32_t count, const D3dRect* rects, uint32_t flags) {
    device->clearRects(count, rects, flags);
}

// Turns a Direct3D blend factor into a Glide one. Glide uses one number for two meanings: 0x2 is
// the source colour as a destination factor but the destination colour as a source factor, hence
// the flag. Factors that cannot be expressed on their side become one, and unknown values give one
// for source and zero for destination, which is plain overwriting.
uint32_t blendCode(uint32_t d3d, bool source) {
    switch (d3d) {
        case kD3dBlendValueZero: return GR_BLEND_ZERO;
        case kD3dBlendValueOne: return GR_BLEND_ONE;
        case 3: return source ? GR_BLEND_ONE : 0x2;  // source colour
        case 4: return source ? GR_BLEND_ONE : 0x6;  // one minus source colour
        case kD3dBlendValueSourceAlpha: return GR_BLEND_SRC_ALPHA;
        case kD3dBlendValueInverseSourceAlpha: return GR_BLEND_ONE_MINUS_SRC_ALPHA;
        case 7: return 0x3;  // destination alpha
        case 8: return 0x7;  // one minus destination alpha
        case 9: return source ? 0x2 : GR_BLEND_ONE;  // destination colour
        case 10: return source ? 0x6 : GR_BLEND_ONE;  // one minus destination colour
        case 11: return source ? 0xf : GR_BLEND_ONE;  // source alpha saturated
        default: return source ? GR_BLEND_ONE : GR_BLEND_ZERO;
    }
}

// Translates the render states into the Glide-style state that the raster takes. A null texture
// means untextured drawing, with colour and alpha both from the vertices.
GlDrawState DeviceObject::drawState(const GlRasterTexture* texture) const {
    GlDrawState k;
    // Fields not set below must read as 0, such as the clip rectangle's left and top edges and,
    // for an untextured draw, the texture fields.
    std::memset(&k, 0, sizeof k);
    const uint32_t* rs = states_;
    // Texture blending: the texel, the texel times the diffuse colour, or
    // their sum; alpha from the texel where it has one.
    const uint32_t mapBlend = rs[kD3dRsTextureMapBlend];
    const uint32_t iterated[5] = {GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_LOCAL_ITERATED,
                                  GR_COMBINE_OTHER_CONSTANT, 0};
    const uint32_t modulate[5] = {GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                                  GR_COMBINE_OTHER_TEXTURE, 0};
    const uint32_t decal[5] = {GR_COMBINE_FUNCTION_SCALE_OTHER, 0x8, GR_COMBINE_LOCAL_ITERATED,
                               GR_COMBINE_OTHER_TEXTURE, 0};
    const uint32_t add[5] = {0x4, 0x8, GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_OTHER_TEXTURE, 0};
    const uint32_t* colour = iterated;
    const uint32_t* alpha = iterated;
    if (texture != nullptr) {
        const bool texelAlpha = texture->format == GR_TEXFMT_ARGB_4444 || texture->format == GR_TEXFMT_ARGB_1555;
        switch (mapBlend) {
            case 1:  // decal
            case 3:  // decal with alpha
                colour = decal;
                alpha = decal;
                break;
            case 8:  // add
                colour = add;
                alpha = iterated;
                break;
            case 2:  // modulate: alpha of the texel where it has one
                colour = modulate;
                alpha = texelAlpha ? decal : iterated;
                break;
            // Also reached by 0, the value of a state the game never set, and by
            // kD3dTBlendModulateAlpha (4).
            default:  // modulate with alpha
                colour = modulate;
                alpha = modulate;
                break;
        }
    }
    std::copy_n(colour, 5, k.colourCombine);
    std::copy_n(alpha, 5, k.alphaCombine);
    if (rs[kD3dRsAlphaBlendEnable] != 0) {
        k.blend[0] = blendCode(rs[kD3dRsSourceBlend], true);
        k.blend[1] = blendCode(rs[kD3dRsDestinationBlend], false);
    } else {
        k.blend[0] = GR_BLEND_ONE;
        k.blend[1] = GR_BLEND_ZERO;
    }
    k.blend[2] = GR_BLEND_ONE;
    k.blend[3] = GR_BLEND_ZERO;
    k.alphaTestFunction = GR_CMP_ALWAYS;
    // Direct3D numbers its comparisons from 1 and Glide from 0, so 4 (less or equal) becomes 3. A
    // function outside 1 to 8 leaves the alpha test passing everything.
    if (rs[kD3dRsAlphaTestEnable] != 0 && rs[kD3dRsAlphaFunc] >= 1 && rs[kD3dRsAlphaFunc] <= 8) {
        k.alphaTestFunction = rs[kD3dRsAlphaFunc] - 1;
        k.alphaTestReference = rs[kD3dRsAlphaRef] & 0xff;
    }
    k.depthTest = rs[kD3dRsZEnable] != 0 ? 1 : 0;
    k.depthFunction = rs[kD3dRsZFunc] >= 1 && rs[kD3dRsZFunc] <= 8 ? rs[kD3dRsZFunc] - 1 : GR_CMP_LEQUAL;
    // Depth is written only while the depth test is on, even though the write state starts at 1.
    k.depthMask = k.depthTest != 0 && rs[kD3dRsZWriteEnable] != 0 ? 1 : 0;
    k.colourMaskRgb = 1;
    k.colourMaskAlpha = 1;
    k.clip[2] = static_cast<uint32_t>(width_);
    k.clip[3] = static_cast<uint32_t>(height_);
    if (texture != nullptr) {
        k.textured = 1;
        k.normalisedCoordinates = 1;
        k.tmu = texture->tmu;
        k.address = texture->address;
        k.format = texture->format;
        // Only the value 1 selects point sampling; a filter state that was never set is 0 and
        // therefore draws bilinear.
        const bool linear = rs[kD3dRsTextureMag] != 1;
        k.magFilter = linear ? GR_TEXTUREFILTER_BILINEAR : GR_TEXTUREFILTER_POINT_SAMPLED;
        k.minFilter = rs[kD3dRsTextureMin] != 1 ? GR_TEXTUREFILTER_BILINEAR : GR_TEXTUREFILTER_POINT_SAMPLED;
        const uint32_t clamp = rs[kD3dRsTextureAddress] == 3 ? 1u : GR_TEXTURECLAMP_WRAP;
        k.clampS = k.clampT = clamp;
        k.texFunction = GR_COMBINE_FUNCTION_LOCAL;
        k.texAlphaFunction = GR_COMBINE_FUNCTION_LOCAL;
    }
    return k;
}

// Draws the fan as separate triangles that share one draw state. The texture is looked up and its
// texels are copied once for the whole fan.
void DeviceObject::drawFan(const D3dTlVertex* v, uint32_t count) {
    if (!glRasterActive(*raster_)) return;
    GlRasterTexture texture;
    std::vector<uint8_t>& bytes = texelBytes_;
    bool textured = false;
    const uint32_t handle = states_[kD3dRsTextureHandle];
    if (handle != 0) {
        State& g = state();
        TextureObject* t = nullptr;
        {
            std::lock_guard lock(g.mutex);
            for (TextureObject* candidate : g.textures) {
                if (candidate->handle() == handle) t = candidate;
            }
        }
        // When the handle belongs to no living texture, or texels() refuses its format, the fan is
        // still drawn, in the vertex colours alone.
        if (t != nullptr) textured = texelsFor(*t, texture, bytes);
    }
    const GlDrawState k = drawState(textured ? &texture : nullptr);
    const bool perspective = states_[kD3dRsTexturePerspective] != 0;
    const bool flat = states_[kD3dRsShadeMode] == 1;
    const uint32_t cull = states_[kD3dRsCullMode];
    // Position, depth and texture coordinates come from the first argument, the colour from the
    // second; flat shading passes the fan's first vertex as the second one for every corner.
    auto make = [&](const D3dTlVertex& in, const D3dTlVertex& shade) {
        GlVertex o;
        o.x = in.sx;
        o.y = in.sy;
        o.depth = std::clamp(in.sz, 0.0f, 1.0f);
        // With perspective on, s and t are multiplied by rhw and q carries it, so that dividing by
        // q after interpolation gives the corrected coordinates: tu 2 at rhw 0.5 becomes s 1 with
        // q 0.5. Otherwise, or when rhw is not positive, q is 1 and the mapping is affine.
        o.q = perspective && in.rhw > 0 ? in.rhw : 1.0f;
        o.s = in.tu * o.q;
        o.t = in.tv * o.q;
        // Unpacks 0xAARRGGBB to 0..1: 0x80FF0040 gives alpha 128/255, red 1, green 0 and blue
        // 64/255.
        const uint32_t c = shade.colour;
        o.r = static_cast<float>((c >> 16) & 0xff) / 255.0f;
        o.g = static_cast<float>((c >> 8) & 0xff) / 255.0f;
        o.b = static_cast<float>(c & 0xff) / 255.0f;
        o.a = static_cast<float>(c >> 24) / 255.0f;
        return o;
    };
    // Gives count - 2 triangles around vertex 0: five vertices make (0,1,2), (0,2,3) and (0,3,4).
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const D3dTlVertex& a = v[0];
        const D3dTlVertex& b = v[i];
        const D3dTlVertex& c = v[i + 1];
        // Culling by the winding on the screen (y growing downwards):
        // clockwise has a positive area.
        const float area = (b.sx - a.sx) * (c.sy - a.sy) - (c.sx - a.sx) * (b.sy - a.sy);
        if ((cull == 2 && area > 0) || (cull == 3 && area < 0)) continue;
        const GlVertex tri[3] = {make(a, flat ? a : a), make(b, flat ? a : b), make(c, flat ? a : c)};
        glRasterTriangle(*raster_, k, textured ? &texture : nullptr, tri);
    }
}

// Holds its own copy of the device list, so a later d3dSetDevices affects only interfaces created
// after it.
class Direct3DObject final : public Direct3D2 {
public:
    explicit Direct3DObject(std::vector<D3dDeviceConfig> devices) : devices_(std::move(devices)) {}
    uint32_t release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    DdResult enumDevices(D3dEnumDevicesCallback callback, void* context) override {
        record("EnumDevices");
        if (callback == nullptr) return DdResult::invalidParams;
        for (const D3dDeviceConfig& d : devices_) {
            // The pointers lead into devices_, so they are good only while this interface lives.
            // As with the texture formats, a callback returning 0 ends the listing and the result
            // is still ok.
            if (callback(&d.guid, d.description.c_str(), d.name.c_str(), &d.hardware, &d.software, context) == 0) {
                break;
            }
        }
        return DdResult::ok;
    }
    DdResult createDevice(const DdGuid& guid, DirectDrawSurface* target, Direct3DDevice2** out) override {
        record("CreateDevice");
        if (out == nullptr) return DdResult::invalidParams;
        *out = nullptr;
        if (target == nullptr) return DdResult::invalidParams;
        if (fault("d3d-create-device")) return DdResult::generic;
        DdSurfaceDesc desc;
        if (target->getSurfaceDesc(&desc) != DdResult::ok || (desc.caps & kDdsCaps3dDevice) == 0) {
            return DdResult::invalidCaps;
        }
        for (const D3dDeviceConfig& d : devices_) {
            if (d.guid == guid) {
                // Built and traced before the mutex is taken, which keeps the surface and GL calls
                // in its constructor outside the lock. If two entries share an identity, the first
                // is used.
                auto* device = new DeviceObject(d, target);
                if (d.drawsOnGl) trace("d3d-device:gl");
                State& g = state();
                std::lock_guard lock(g.mutex);
                ++g.liveDevices;
                g.lastDevice = device;
                *out = device;
                return DdResult::ok;
            }
        }
        return DdResult::invalidObject;
    }
    DdResult createViewport(Direct3DViewport2** out) override {
        record("CreateViewport");
        if (out == nullptr) return DdResult::invalidParams;
        *out = nullptr;
        if (fault("d3d-create-viewport")) return DdResult::generic;
        *out = new ViewportObject;
        return DdResult::ok;
    }

private:
    std::atomic<uint32_t> refs_{1};
    std::vector<D3dDeviceConfig> devices_;
};

}  // namespace

D3dDeviceConfig d3dDefaultDevice() {
    D3dDeviceConfig d;
    d.guid.data1 = 0x7d3d0001;
    D3dDeviceDesc& hw = d.hardware;
    hw.size = sizeof(D3dDeviceDesc);
    hw.flags = kD3dDdColourModel | kD3dDdDeviceCaps | kD3dDdTriangleCaps | kD3dDdRenderBitDepth | kD3dDdZBufferBitDepth;
    hw.colourModel = 2;  // RGB
    hw.deviceCaps = kD3dDevCapsTlVertexSystemMemory | kD3dDevCapsTextureVideoMemory;
    D3dPrimitiveCaps& tri = hw.triangleCaps;
    tri.size = sizeof(D3dPrimitiveCaps);
    tri.zCompareCaps = kD3dCmpLessEqual;
    tri.textureAddressCaps = kD3dAddressWrap;
    tri.textureBlendCaps = kD3dTextureBlendModulate;
    tri.sourceBlendCaps = kD3dBlendOne | kD3dBlendSourceAlpha;
    tri.destinationBlendCaps = kD3dBlendZero | kD3dBlendOne | kD3dBlendInverseSourceAlpha;
    tri.shadeCaps = kD3dShadeColourGouraudRgb | kD3dShadeAlphaGouraudBlend;
    // Copied once the triangle capabilities are complete; a value added to tri after this line
    // would be missing from the line capabilities. The same holds for d.software, which copies all
    // of hw below.
    hw.lineCaps = tri;
    hw.renderBitDepths = kDdbd16 | kDdbd32;
    hw.zBufferBitDepths = kDdbd16;
    d.software = hw;
    d.software.colourModel = 1;
    // TextureObject::texels has a branch for each of these four. A format added here needs one
    // there too, or a GL device draws its textures as untextured.
    d.textureFormats = {
        {kDdpfRgb, 0, 16, 0x7C00, 0x03E0, 0x001F, 0},
        {kDdpfRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
        {kDdpfRgb | kDdpfAlphaPixels, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
        {kDdpfRgb | kDdpfAlphaPixels, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    };
    return d;
}

D3dDeviceConfig d3dGlDevice() {
    D3dDeviceConfig d = d3dDefaultDevice();
    // The identity must differ from the default device's, as createDevice picks a device by it
    // alone.
    d.guid.data1 = 0x7d3d0002;
    d.description = "OpenGL 3D device";
    d.name = "OpenGL HAL";
    d.drawsOnGl = true;
    return d;
}

void d3dSetDevices(std::vector<D3dDeviceConfig> devices) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.devices = std::move(devices);
    g.devicesSet = true;
    // Only the records are dropped. Existing devices, textures, handles and the video memory in
    // use carry on unchanged.
    g.calls.clear();
    g.primitives.clear();
}

void d3dSetVideoMemory(uint32_t bytes) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    // Memory already taken is not touched. With a budget below what is in use, d3dTakeVideoMemory
    // refuses every request above zero bytes until enough has been given back.
    g.videoMemory = bytes;
}

uint32_t d3dVideoMemoryUsed() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return g.videoUsed;
}

std::vector<D3dCall> d3dCalls() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return g.calls;
}

void d3dClearCalls() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.calls.clear();
    g.primitives.clear();
}

std::vector<D3dPrimitive> d3dPrimitives() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return g.primitives;
}

uint32_t d3dRenderState(uint32_t s) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return g.lastDevice != nullptr ? g.lastDevice->stateLocked(s) : 0;
}

uint32_t d3dLiveDevices() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return g.liveDevices;
}

uint32_t d3dLiveTextures() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return g.liveTextures;
}

Direct3D2* d3dCreateInterface(bool glAdapter) {
    State& g = state();
    {
        std::lock_guard lock(g.mutex);
        // A list set by a test comes before the GL device, whatever adapter is asked for.
        if (!g.devices.empty()) return new Direct3DObject(g.devices);
    }
    // Has to run after the scope above has freed the mutex, because d3dGlAvailable locks it again.
    if (!glAdapter || !d3dGlAvailable()) return nullptr;
    return new Direct3DObject({d3dGlDevice()});
}

bool d3dGlAvailable() {
    {
        State& g = state();
        std::lock_guard lock(g.mutex);
        if (g.devicesSet) return false;
    }
    // Outside the lock: the first question makes the context.
    return glAvailable();
}

bool d3dTakeVideoMemory(uint32_t bytes) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    // Written without adding the two amounts, since the sum could wrap around in 32 bits; the
    // first test keeps the subtraction from going below 0. With a budget of 4194304 and 4000000 in
    // use, a request for 200000 leaves a limit of 3994304 and is refused.
    if (bytes > g.videoMemory || g.videoUsed > g.videoMemory - bytes) return false;
    g.videoUsed += bytes;
    return true;
}

void d3dGiveVideoMemory(uint32_t bytes) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    // Never goes below 0: giving back 300 bytes with 100 in use leaves 0 instead of wrapping to a
    // huge amount.
    g.videoUsed -= std::min(bytes, g.videoUsed);
}

// The caller gets the texture's first reference. The surface must not be null, as the constructor
// adds a reference to it at once.
Direct3DTexture2* d3dCreateTexture(DirectDrawSurface* surface) { return new TextureObject(surface); }

}  // namespace host
