#include "host/d3d.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "host/faults.h"

namespace host {
namespace {

class DeviceObject;

struct State {
    std::mutex mutex;
    std::vector<D3dDeviceConfig> devices;
    uint32_t videoMemory = 4u << 20;
    uint32_t videoUsed = 0;
    std::vector<D3dCall> calls;
    std::vector<D3dPrimitive> primitives;
    uint32_t nextHandle = 1;
    DeviceObject* lastDevice = nullptr;
    uint32_t liveDevices = 0;
    uint32_t liveTextures = 0;
};

State& state() {
    static State s;
    return s;
}

void record(std::string name, std::vector<double> args = {}) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.calls.push_back({std::move(name), std::move(args)});
}

class ViewportObject final : public Direct3DViewport2 {
public:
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
        if (v.size != sizeof(D3dViewport2) || v.width == 0 || v.height == 0) return DdResult::invalidParams;
        set_ = true;
        return DdResult::ok;
    }
    DdResult clear(uint32_t count, const D3dRect* rects, uint32_t flags) override {
        std::vector<double> args{double(count), double(flags)};
        for (uint32_t i = 0; rects != nullptr && i < count; ++i) {
            const D3dRect& r = rects[i];
            args.insert(args.end(), {double(r.x1), double(r.y1), double(r.x2), double(r.y2)});
        }
        record("Clear", std::move(args));
        if (count == 0 || rects == nullptr) return DdResult::invalidParams;
        return DdResult::ok;
    }

private:
    std::atomic<uint32_t> refs_{1};
    bool set_ = false;
};

class DeviceObject final : public Direct3DDevice2 {
public:
    explicit DeviceObject(const D3dDeviceConfig& config) : config_(config) {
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
        for (ViewportObject* v : viewports_) v->release();
        delete this;
        return 0;
    }
    DdResult addViewport(Direct3DViewport2* viewport) override {
        record("AddViewport");
        if (viewport == nullptr) return DdResult::invalidParams;
        auto* v = static_cast<ViewportObject*>(viewport);
        v->addRef();
        viewports_.push_back(v);
        return DdResult::ok;
    }
    DdResult setCurrentViewport(Direct3DViewport2* viewport) override {
        record("SetCurrentViewport");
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
        if (fault("d3d-render-state:" + std::to_string(s))) return DdResult::generic;
        if (s == 0 || s >= kD3dRenderStates) return DdResult::invalidParams;
        std::lock_guard lock(state().mutex);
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
        if (fault("d3d-begin-scene") || inScene_) return DdResult::generic;
        inScene_ = true;
        return DdResult::ok;
    }
    DdResult endScene() override {
        record("EndScene");
        if (!inScene_) return DdResult::generic;
        inScene_ = false;
        return DdResult::ok;
    }
    DdResult drawPrimitive(uint32_t primitive, uint32_t vertexType, const void* vertices, uint32_t count,
                           uint32_t flags) override {
        record("DrawPrimitive", {double(primitive), double(vertexType), double(count), double(flags)});
        if (current_ == nullptr || !inScene_) return DdResult::generic;
        if (primitive != kD3dPtTriangleFan || vertexType != kD3dVtTlVertex || vertices == nullptr || count < 3) {
            return DdResult::invalidParams;
        }
        D3dPrimitive p{primitive, vertexType, flags, 0, std::vector<D3dTlVertex>(count)};
        std::memcpy(p.vertices.data(), vertices, count * sizeof(D3dTlVertex));
        State& g = state();
        std::lock_guard lock(g.mutex);
        p.textureHandle = states_[kD3dRsTextureHandle];
        g.primitives.push_back(std::move(p));
        return DdResult::ok;
    }
    uint32_t stateLocked(uint32_t s) const { return s < kD3dRenderStates ? states_[s] : 0; }

private:
    std::atomic<uint32_t> refs_{1};
    D3dDeviceConfig config_;
    uint32_t states_[kD3dRenderStates] = {};
    std::vector<ViewportObject*> viewports_;
    Direct3DViewport2* current_ = nullptr;
    bool inScene_ = false;
};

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
        }
        surface_->release();
        delete this;
        return 0;
    }
    DdResult load(Direct3DTexture2* source) override {
        record("Load");
        if (source == nullptr) return DdResult::invalidParams;
        if (fault("d3d-load")) return DdResult::generic;
        DirectDrawSurface* from = static_cast<TextureObject*>(source)->surface_;
        DdSurfaceDesc in;
        DdSurfaceDesc out;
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
        const size_t row = static_cast<size_t>(in.width) * ((in.pixelFormat.rgbBitCount + 7) / 8);
        for (int32_t y = 0; y < in.height; ++y) {
            std::memcpy(static_cast<uint8_t*>(out.surface) + static_cast<size_t>(y) * out.pitch,
                        static_cast<const uint8_t*>(in.surface) + static_cast<size_t>(y) * in.pitch, row);
        }
        (void)surface_->unlock(out.surface);
        (void)from->unlock(in.surface);
        return DdResult::ok;
    }
    DdResult getHandle(Direct3DDevice2* device, uint32_t* handle) override {
        record("GetHandle");
        if (device == nullptr || handle == nullptr) return DdResult::invalidParams;
        *handle = 0;
        if (fault("d3d-get-handle")) return DdResult::generic;
        State& g = state();
        std::lock_guard lock(g.mutex);
        if (handle_ == 0) handle_ = g.nextHandle++;
        *handle = handle_;
        return DdResult::ok;
    }

private:
    std::atomic<uint32_t> refs_{1};
    DirectDrawSurface* surface_;
    uint32_t handle_ = 0;
};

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
                auto* device = new DeviceObject(d);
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
    hw.lineCaps = tri;
    hw.renderBitDepths = kDdbd16 | kDdbd32;
    hw.zBufferBitDepths = kDdbd16;
    d.software = hw;
    d.software.colourModel = 1;
    d.textureFormats = {
        {kDdpfRgb, 0, 16, 0x7C00, 0x03E0, 0x001F, 0},
        {kDdpfRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
        {kDdpfRgb | kDdpfAlphaPixels, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
        {kDdpfRgb | kDdpfAlphaPixels, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    };
    return d;
}

void d3dSetDevices(std::vector<D3dDeviceConfig> devices) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.devices = std::move(devices);
    g.calls.clear();
    g.primitives.clear();
}

void d3dSetVideoMemory(uint32_t bytes) {
    State& g = state();
    std::lock_guard lock(g.mutex);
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

Direct3D2* d3dCreateInterface() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    if (g.devices.empty()) return nullptr;
    return new Direct3DObject(g.devices);
}

bool d3dTakeVideoMemory(uint32_t bytes) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    if (bytes > g.videoMemory || g.videoUsed > g.videoMemory - bytes) return false;
    g.videoUsed += bytes;
    return true;
}

void d3dGiveVideoMemory(uint32_t bytes) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.videoUsed -= std::min(bytes, g.videoUsed);
}

Direct3DTexture2* d3dCreateTexture(DirectDrawSurface* surface) { return new TextureObject(surface); }

}  // namespace host
