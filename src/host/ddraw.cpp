#include "host/ddraw.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "host/backend.h"
#include "host/d3d.h"
#include "host/faults.h"
#include "host/libraries.h"
#include "host/sdl_window.h"
#include "host/window_present.h"

namespace host {
namespace {

enum class Kind { primary, backbuffer, offscreen, zbuffer, texture };

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::primary:
            return "primary";
        case Kind::backbuffer:
            return "backbuffer";
        case Kind::offscreen:
            return "offscreen";
        case Kind::zbuffer:
            return "zbuffer";
        case Kind::texture:
            return "texture";
    }
    return "";
}

bool kindFault(const char* operation, Kind kind) {
    return fault(operation) || fault(std::string(operation) + ":" + kindName(kind));
}

class SurfaceObject;
class DirectDrawObject;

struct State {
    std::mutex mutex;
    std::condition_variable unlocked;  // a surface lock ended
    std::vector<DdAdapterInfo> adapters = ddrawDefaultAdapters();
    bool adaptersSet = false;  // by a test
    bool glAdapterAsked = false;
    std::set<DirectDrawObject*> objects;
    std::set<SurfaceObject*> surfaces;
    DirectDrawObject* exclusiveOwner = nullptr;
    DdDisplayModeNow mode{0, 0, 0};
    DdPixelFormat modeFormat;
    uint32_t pitchPadding = 0;
    SurfaceObject* front = nullptr;  // the primary surface the screen shows
    uint64_t updates = 0;
    // The real back end's picture.
    std::thread::id windowThread;
    bool windowThreadKnown = false;
    std::atomic<bool> dirty{false};
    bool pumpHookInstalled = false;
    void (*previousPumpHook)() = nullptr;
    uint32_t sdlWindowSerial = 0;  // the window the renderer was made on
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    Uint32 textureFormat = 0;
    bool rendererFailed = false;
    // The window's own surface takes the frames where it suits; else the
    // renderer draws them.
    WindowPresenter presenter;
    bool presenterChosen = false;
    bool presenterUsed = false;
    // A 3D board's frame shown instead of the primary surface.
    std::vector<uint16_t> boardFrame;
    int32_t boardWidth = 0;
    int32_t boardHeight = 0;
};

State& state() {
    static State s;
    return s;
}

uint32_t bytesOf(const DdPixelFormat& format) { return (format.rgbBitCount + 7) / 8; }

// The front buffer onto the window, scaled with its aspect kept. Main
// thread only; the caller holds the mutex.
void showLocked(State& g);

class SurfaceObject final : public DirectDrawSurface3 {
public:
    SurfaceObject(DirectDrawObject* owner, Kind kind, int32_t width, int32_t height, const DdPixelFormat& format,
                  uint32_t caps, uint32_t padding)
        : owner_(owner), kind_(kind), width_(width), height_(height), format_(format), caps_(caps) {
        const uint32_t row = static_cast<uint32_t>(width) * bytesOf(format);
        pitch_ = static_cast<int32_t>(((row + 7) & ~7u) + padding);
        pixels_.assign(static_cast<size_t>(pitch_) * static_cast<size_t>(height), 0);
    }

    uint32_t addRef() override { return ++refs_; }

    uint32_t release() override {
        SurfaceObject* back = nullptr;
        SurfaceObject* depth = nullptr;
        {
            State& g = state();
            std::lock_guard lock(g.mutex);
            const uint32_t left = --refs_;
            if (left != 0) return left;
            g.surfaces.erase(this);
            if (g.front == this) g.front = nullptr;
            detachOwnerLocked();
            back = backBuffer_;
            depth = depth_;
            if (back != nullptr) back->frontOf_ = nullptr;
            if (frontOf_ != nullptr) frontOf_->backBuffer_ = nullptr;
        }
        if (back != nullptr) back->release();
        if (depth != nullptr) depth->release();
        if (videoBytes_ != 0) d3dGiveVideoMemory(videoBytes_);
        delete this;
        return 0;
    }

    DdResult queryTexture2(Direct3DTexture2** out) override {
        if (out == nullptr) return DdResult::invalidParams;
        *out = nullptr;
        if (kind_ != Kind::texture) return DdResult::noInterface;
        *out = d3dCreateTexture(this);
        return DdResult::ok;
    }

    // Video memory this texture holds from the Direct3D budget.
    void holdVideoMemory(uint32_t bytes) { videoBytes_ = bytes; }

    DdResult querySurface3(DirectDrawSurface3** out) override {
        if (out == nullptr) return DdResult::invalidParams;
        *out = nullptr;
        if (kindFault("ddraw-query-surface3", kind_)) return DdResult::noInterface;
        addRef();
        *out = this;
        return DdResult::ok;
    }

    DdResult lock(DdSurfaceDesc* desc, uint32_t flags) override {
        if (desc == nullptr) return DdResult::invalidParams;
        State& g = state();
        std::unique_lock lock(g.mutex);
        if (lost_) return DdResult::surfaceLost;
        if (kindFault("ddraw-lock", kind_)) return DdResult::generic;
        if (!acquireLocked(lock, (flags & kDdLockWait) != 0)) return DdResult::surfaceBusy;
        written_ = (flags & kDdLockReadOnly) == 0;
        describeLocked(*desc);
        desc->flags |= kDdsdLpSurface;
        desc->surface = pixels_.data();
        return DdResult::ok;
    }

    DdResult unlock(void* pixels) override {
        State& g = state();
        std::lock_guard lock(g.mutex);
        if (!locked_ || holder_ != std::this_thread::get_id()) return DdResult::notLocked;
        if (pixels != nullptr && pixels != pixels_.data()) return DdResult::invalidParams;
        locked_ = false;
        g.unlocked.notify_all();
        if (written_ && this == g.front) frontChangedLocked(g);
        return DdResult::ok;
    }

    DdResult bltFast(int32_t x, int32_t y, DirectDrawSurface* sourceSurface, const DdRect* sourceRect,
                     uint32_t flags) override {
        auto* source = dynamic_cast<SurfaceObject*>(sourceSurface);
        if (source == nullptr || source == this) return DdResult::invalidParams;
        State& g = state();
        std::unique_lock lock(g.mutex);
        if (lost_ || source->lost_) return DdResult::surfaceLost;
        if (fault("ddraw-bltfast")) return DdResult::generic;
        if (!(format_ == source->format_)) return DdResult::incompatible;
        const DdRect r = sourceRect != nullptr ? *sourceRect : DdRect{0, 0, source->width_, source->height_};
        const int64_t w = int64_t{r.right} - r.left;
        const int64_t h = int64_t{r.bottom} - r.top;
        if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > source->width_ || r.bottom > source->height_ ||
            x < 0 || y < 0 || x + w > width_ || y + h > height_) {
            return DdResult::invalidRect;
        }
        const bool wait = (flags & kDdBltFastWait) != 0;
        if (!acquireLocked(lock, wait)) return DdResult::surfaceBusy;
        if (!source->acquireLocked(lock, wait)) {
            releaseLocked(g);
            return DdResult::surfaceBusy;
        }
        const size_t bytes = bytesOf(format_);
        const size_t rowBytes = static_cast<size_t>(w) * bytes;
        for (int64_t row = 0; row < h; ++row) {
            const uint8_t* from = source->pixels_.data() + static_cast<size_t>(r.top + row) * source->pitch_ +
                                  static_cast<size_t>(r.left) * bytes;
            uint8_t* to = pixels_.data() + static_cast<size_t>(y + row) * pitch_ + static_cast<size_t>(x) * bytes;
            std::memmove(to, from, rowBytes);
        }
        source->releaseLocked(g);
        releaseLocked(g);
        if (this == g.front) frontChangedLocked(g);
        return DdResult::ok;
    }

    DdResult flip(DirectDrawSurface* target, uint32_t flags) override {
        if (target != nullptr) return DdResult::invalidParams;
        State& g = state();
        std::unique_lock lock(g.mutex);
        if (kind_ != Kind::primary || backBuffer_ == nullptr) return DdResult::notFlippable;
        if (lost_ || backBuffer_->lost_) return DdResult::surfaceLost;
        if (fault("ddraw-flip")) return DdResult::generic;
        const bool wait = (flags & kDdFlipWait) != 0;
        if (!acquireLocked(lock, wait)) return DdResult::surfaceBusy;
        if (!backBuffer_->acquireLocked(lock, wait)) {
            releaseLocked(g);
            return DdResult::surfaceBusy;
        }
        pixels_.swap(backBuffer_->pixels_);
        backBuffer_->releaseLocked(g);
        releaseLocked(g);
        if (this == g.front) frontChangedLocked(g);
        return DdResult::ok;
    }

    DdResult isLost() override {
        std::lock_guard lock(state().mutex);
        return lost_ ? DdResult::surfaceLost : DdResult::ok;
    }

    DdResult restore() override {
        State& g = state();
        std::unique_lock lock(g.mutex);
        if (!lost_) return DdResult::ok;
        if (fault("ddraw-restore")) return DdResult::generic;
        // A primary surface comes back only in the mode it was made for.
        if (kind_ == Kind::primary && g.mode.bitsPerPixel != 0 &&
            !(format_ == g.modeFormat && width_ == g.mode.width && height_ == g.mode.height)) {
            return DdResult::generic;
        }
        std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
        lost_ = false;
        if (backBuffer_ != nullptr) {
            std::fill(backBuffer_->pixels_.begin(), backBuffer_->pixels_.end(), uint8_t{0});
            backBuffer_->lost_ = false;
        }
        return DdResult::ok;
    }

    DdResult getPixelFormat(DdPixelFormat* format) override {
        if (format == nullptr) return DdResult::invalidParams;
        if (fault("ddraw-pixel-format")) return DdResult::generic;
        std::lock_guard lock(state().mutex);
        *format = format_;
        return DdResult::ok;
    }

    DdResult getSurfaceDesc(DdSurfaceDesc* desc) override {
        if (desc == nullptr) return DdResult::invalidParams;
        std::lock_guard lock(state().mutex);
        describeLocked(*desc);
        return DdResult::ok;
    }

    DdResult getAttachedSurface(uint32_t caps, DirectDrawSurface3** out) override {
        if (out == nullptr) return DdResult::invalidParams;
        *out = nullptr;
        if (fault("ddraw-attached-surface")) return DdResult::generic;
        SurfaceObject* found = nullptr;
        {
            std::lock_guard lock(state().mutex);
            if ((caps & kDdsCapsBackBuffer) != 0) found = backBuffer_;
            if ((caps & kDdsCapsZBuffer) != 0) found = depth_;
        }
        if (found == nullptr) return DdResult::notFound;
        found->addRef();
        *out = found;
        return DdResult::ok;
    }

    DdResult addAttachedSurface(DirectDrawSurface* surface) override {
        auto* depth = dynamic_cast<SurfaceObject*>(surface);
        if (depth == nullptr || depth == this) return DdResult::invalidParams;
        std::lock_guard lock(state().mutex);
        if (depth->kind_ != Kind::zbuffer || kind_ == Kind::zbuffer || depth_ != nullptr) return DdResult::invalidCaps;
        if (depth->width_ != width_ || depth->height_ != height_) return DdResult::invalidParams;
        ++depth->refs_;
        depth_ = depth;
        return DdResult::ok;
    }

    // Under the mutex.
    void loseLocked() { lost_ = true; }
    void detachOwnerLocked();
    void forgetOwnerLocked(const DirectDrawObject* owner) {
        if (owner_ == owner) owner_ = nullptr;
    }
    void attachBackLocked(SurfaceObject* back) {
        backBuffer_ = back;
        back->frontOf_ = this;
    }
    Kind kind() const { return kind_; }
    bool lost() const { return lost_; }
    // A copy of the pixels for a reader outside the game (the window, a
    // test); waits for a holder on another thread.
    bool snapshotLocked(std::unique_lock<std::mutex>& lock, FrontBuffer& out) {
        if (!acquireLocked(lock, true)) {
            out.pixels = pixels_;  // held by the calling thread itself
        } else {
            out.pixels = pixels_;
            releaseLocked(state());
        }
        out.width = width_;
        out.height = height_;
        out.bytesPerPixel = static_cast<int32_t>(bytesOf(format_));
        out.pitch = pitch_;
        out.format = format_;
        return true;
    }
    template <class Use>
    void withPixelsLocked(std::unique_lock<std::mutex>& lock, Use use) {
        const bool held = acquireLocked(lock, true);
        use(pixels_.data(), width_, height_, pitch_, format_);
        if (held) releaseLocked(state());
    }

private:
    // Takes the surface for the calling thread. False when another thread
    // holds it and the caller does not wait, or when this thread holds it.
    bool acquireLocked(std::unique_lock<std::mutex>& lock, bool wait) {
        const std::thread::id me = std::this_thread::get_id();
        if (locked_ && holder_ == me) return false;
        if (locked_ && !wait) return false;
        state().unlocked.wait(lock, [this] { return !locked_; });
        locked_ = true;
        holder_ = me;
        return true;
    }
    void releaseLocked(State& g) {
        locked_ = false;
        g.unlocked.notify_all();
    }
    void describeLocked(DdSurfaceDesc& desc) const {
        desc = DdSurfaceDesc{};
        desc.flags = kDdsdCaps | kDdsdWidth | kDdsdHeight | kDdsdPitch | kDdsdPixelFormat;
        desc.width = width_;
        desc.height = height_;
        desc.pitch = pitch_;
        desc.pixelFormat = format_;
        desc.caps = caps_;
        if (backBuffer_ != nullptr) {
            desc.flags |= kDdsdBackBufferCount;
            desc.backBufferCount = 1;
        }
    }
    void frontChangedLocked(State& g) {
        ++g.updates;
        if (headless()) return;
        if (g.windowThreadKnown && std::this_thread::get_id() == g.windowThread) {
            showLocked(g);
        } else {
            g.dirty.store(true, std::memory_order_release);
        }
    }

    std::atomic<uint32_t> refs_{1};
    DirectDrawObject* owner_;
    Kind kind_;
    int32_t width_;
    int32_t height_;
    int32_t pitch_ = 0;
    DdPixelFormat format_;
    uint32_t caps_;
    std::vector<uint8_t> pixels_;
    bool lost_ = false;
    bool locked_ = false;
    bool written_ = false;
    std::thread::id holder_;
    SurfaceObject* backBuffer_ = nullptr;  // a primary's flipping partner; one reference held
    SurfaceObject* frontOf_ = nullptr;     // a back buffer's primary; no reference
    SurfaceObject* depth_ = nullptr;       // an attached depth buffer; one reference held
    uint32_t videoBytes_ = 0;
};

void installPumpHookLocked(State& g);

class DirectDrawObject final : public DirectDraw2 {
public:
    explicit DirectDrawObject(size_t adapter) : adapter_(adapter) {}

    uint32_t addRef() override { return ++refs_; }

    uint32_t release() override {
        {
            State& g = state();
            std::lock_guard lock(g.mutex);
            const uint32_t left = --refs_;
            if (left != 0) return left;
            g.objects.erase(this);
            if (g.exclusiveOwner == this) g.exclusiveOwner = nullptr;
            // Surfaces that outlive their object stay readable memory.
            for (SurfaceObject* s : g.surfaces) s->forgetOwnerLocked(this);
        }
        delete this;
        return 0;
    }

    DdResult queryDirectDraw2(DirectDraw2** out) override {
        if (out == nullptr) return DdResult::invalidParams;
        *out = nullptr;
        if (fault("ddraw-query-ddraw2")) return DdResult::noInterface;
        addRef();
        *out = this;
        return DdResult::ok;
    }

    DdResult queryDirect3D2(Direct3D2** out) override {
        if (out == nullptr) return DdResult::invalidParams;
        bool gl = false;
        {
            State& g = state();
            std::lock_guard lock(g.mutex);
            gl = adapter_ < g.adapters.size() && g.adapters[adapter_].drawsOnGl;
        }
        *out = d3dCreateInterface(gl);
        return *out != nullptr ? DdResult::ok : DdResult::noInterface;
    }

    DdResult setCooperativeLevel(WindowHandle window, uint32_t flags) override {
        const bool normal = flags == kDdsclNormal;
        const bool exclusive = flags == (kDdsclExclusive | kDdsclFullscreen);
        if (window == 0 || window != mainWindowHandle() || (!normal && !exclusive)) return DdResult::invalidParams;
        if (fault(normal ? "ddraw-cooperative-normal" : "ddraw-cooperative-exclusive")) return DdResult::generic;
        State& g = state();
        std::lock_guard lock(g.mutex);
        if (exclusive && g.exclusiveOwner != nullptr && g.exclusiveOwner != this) return DdResult::noExclusiveMode;
        level_ = flags;
        if (exclusive) {
            g.exclusiveOwner = this;
            if (!headless()) {
                // The thread that owns the screen is the one that draws the window.
                g.windowThread = std::this_thread::get_id();
                g.windowThreadKnown = true;
                if (SDL_Window* w = sdlMainWindow()) SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
                installPumpHookLocked(g);
            }
        } else if (g.exclusiveOwner == this) {
            g.exclusiveOwner = nullptr;
        }
        return DdResult::ok;
    }

    DdResult enumDisplayModes(uint32_t, const DdSurfaceDesc*, void* context, DdEnumModesCallback callback) override {
        if (callback == nullptr) return DdResult::invalidParams;
        std::vector<DdModeInfo> modes;
        {
            State& g = state();
            std::lock_guard lock(g.mutex);
            if (adapter_ >= g.adapters.size()) return DdResult::invalidObject;
            modes = g.adapters[adapter_].modes;
        }
        for (const DdModeInfo& m : modes) {
            DdSurfaceDesc desc;
            desc.flags = kDdsdWidth | kDdsdHeight | kDdsdPitch | kDdsdPixelFormat | kDdsdRefreshRate;
            desc.width = m.width;
            desc.height = m.height;
            desc.pitch = static_cast<int32_t>(static_cast<uint32_t>(m.width) * bytesOf(m.format));
            desc.refreshRate = 60;
            desc.pixelFormat = m.format;
            if (callback(&desc, context) == 0) break;
        }
        return DdResult::ok;
    }

    DdResult setDisplayMode(int32_t width, int32_t height, uint32_t bitsPerPixel, uint32_t, uint32_t) override {
        State& g = state();
        std::lock_guard lock(g.mutex);
        if (g.exclusiveOwner != this) return DdResult::noExclusiveMode;
        if (fault("ddraw-set-display-mode")) return DdResult::generic;
        if (adapter_ >= g.adapters.size()) return DdResult::invalidObject;
        for (const DdModeInfo& m : g.adapters[adapter_].modes) {
            if (m.width == width && m.height == height && m.format.rgbBitCount == bitsPerPixel) {
                g.mode = {width, height, bitsPerPixel};
                g.modeFormat = m.format;
                for (SurfaceObject* s : g.surfaces) s->loseLocked();
                return DdResult::ok;
            }
        }
        return DdResult::invalidMode;
    }

    DdResult createSurface(const DdSurfaceDesc& desc, DirectDrawSurface** out) override {
        if (out == nullptr) return DdResult::invalidParams;
        *out = nullptr;
        if ((desc.flags & kDdsdCaps) == 0) return DdResult::invalidParams;
        State& g = state();
        std::lock_guard lock(g.mutex);
        if (level_ == 0) return DdResult::noCooperativeLevel;
        const uint32_t caps = desc.caps;
        if ((caps & kDdsCapsPrimarySurface) != 0) return createPrimaryLocked(g, desc, out);
        if ((desc.flags & (kDdsdWidth | kDdsdHeight)) != (kDdsdWidth | kDdsdHeight) || desc.width <= 0 ||
            desc.height <= 0 || desc.width > 16384 || desc.height > 16384) {
            return DdResult::invalidParams;
        }
        if ((caps & kDdsCapsZBuffer) != 0) {
            if ((desc.flags & kDdsdZBufferBitDepth) == 0 || desc.zBufferBitDepth != 16) return DdResult::invalidParams;
            if (kindFault("ddraw-create-surface", Kind::zbuffer)) return DdResult::generic;
            const DdPixelFormat depth{kDdpfZBuffer, 0, 16, 0, 0, 0, 0};
            *out = addLocked(g, new SurfaceObject(this, Kind::zbuffer, desc.width, desc.height, depth, caps,
                                                  g.pitchPadding));
            return DdResult::ok;
        }
        if ((caps & kDdsCapsTexture) != 0) return createTextureLocked(g, desc, out);
        if ((caps & kDdsCapsOffscreenPlain) == 0) return DdResult::invalidCaps;
        if (kindFault("ddraw-create-surface", Kind::offscreen)) return DdResult::generic;
        *out = addLocked(g, new SurfaceObject(this, Kind::offscreen, desc.width, desc.height, screenFormatLocked(g),
                                              caps, g.pitchPadding));
        return DdResult::ok;
    }

    void forgetPrimaryLocked(SurfaceObject* s) {
        if (primary_ == s) primary_ = nullptr;
    }

private:
    static SurfaceObject* addLocked(State& g, SurfaceObject* s) {
        g.surfaces.insert(s);
        return s;
    }

    // The screen's format: the mode's, or the desktop's (32 bits) before
    // any mode is set.
    static DdPixelFormat screenFormatLocked(const State& g) {
        return g.mode.bitsPerPixel != 0 ? g.modeFormat : kDdFormat8888;
    }

    DdResult createTextureLocked(State& g, const DdSurfaceDesc& desc, DirectDrawSurface** out) {
        const DdPixelFormat& f = desc.pixelFormat;
        if ((desc.flags & kDdsdPixelFormat) == 0 || (f.rgbBitCount != 16 && f.rgbBitCount != 32)) {
            return DdResult::invalidParams;
        }
        const bool video = (desc.caps & kDdsCapsVideoMemory) != 0;
        if (video == ((desc.caps & kDdsCapsSystemMemory) != 0)) return DdResult::invalidCaps;
        if (kindFault("ddraw-create-surface", Kind::texture)) return DdResult::generic;
        const uint32_t bytes = static_cast<uint32_t>(desc.width) * static_cast<uint32_t>(desc.height) * bytesOf(f);
        if (video && !d3dTakeVideoMemory(bytes)) return DdResult::outOfVideoMemory;
        auto* texture = new SurfaceObject(this, Kind::texture, desc.width, desc.height, f, desc.caps, 0);
        if (video) texture->holdVideoMemory(bytes);
        *out = addLocked(g, texture);
        return DdResult::ok;
    }

    DdResult createPrimaryLocked(State& g, const DdSurfaceDesc& desc, DirectDrawSurface** out) {
        if (primary_ != nullptr) return DdResult::primaryExists;
        const bool chain = (desc.flags & kDdsdBackBufferCount) != 0;
        if (chain) {
            const uint32_t need = kDdsCapsFlip | kDdsCapsComplex;
            if ((desc.caps & need) != need || desc.backBufferCount != 1) return DdResult::invalidCaps;
            if (level_ != (kDdsclExclusive | kDdsclFullscreen)) return DdResult::noExclusiveMode;
        }
        if (kindFault("ddraw-create-surface", Kind::primary)) return DdResult::generic;
        int32_t width = g.mode.width;
        int32_t height = g.mode.height;
        if (g.mode.bitsPerPixel == 0) {
            const ScreenSize desktop = screenSize();
            width = desktop.width;
            height = desktop.height;
        }
        const DdPixelFormat format = screenFormatLocked(g);
        auto* primary = new SurfaceObject(this, Kind::primary, width, height, format, desc.caps | kDdsCapsFrontBuffer,
                                          g.pitchPadding);
        addLocked(g, primary);
        if (chain) {
            auto* back = new SurfaceObject(this, Kind::backbuffer, width, height, format,
                                           kDdsCapsBackBuffer | (desc.caps & kDdsCaps3dDevice), g.pitchPadding);
            addLocked(g, back);
            primary->attachBackLocked(back);
        }
        primary_ = primary;
        g.front = primary;
        *out = primary;
        return DdResult::ok;
    }

    std::atomic<uint32_t> refs_{1};
    size_t adapter_;
    uint32_t level_ = 0;
    SurfaceObject* primary_ = nullptr;
};

void SurfaceObject::detachOwnerLocked() {
    if (owner_ != nullptr) owner_->forgetPrimaryLocked(this);
    owner_ = nullptr;
}

void showTextureLocked(State& g, const void* pixels, int32_t width, int32_t height, int32_t pitch, Uint32 sdlFormat) {
    if (g.texture == nullptr || g.textureWidth != width || g.textureHeight != height ||
        g.textureFormat != sdlFormat) {
        if (g.texture != nullptr) SDL_DestroyTexture(g.texture);
        g.texture = SDL_CreateTexture(g.renderer, sdlFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
        g.textureWidth = width;
        g.textureHeight = height;
        g.textureFormat = sdlFormat;
        SDL_RenderSetLogicalSize(g.renderer, width, height);
    }
    if (g.texture == nullptr) return;
    SDL_UpdateTexture(g.texture, nullptr, pixels, pitch);
    SDL_RenderCopy(g.renderer, g.texture, nullptr, nullptr);
}

void showLocked(State& g) {
    g.dirty.store(false, std::memory_order_relaxed);
    SDL_Window* window = sdlMainWindow();
    if (sdlMainWindowSerial() != g.sdlWindowSerial) {
        // A window that went took its renderer with it.
        g.sdlWindowSerial = sdlMainWindowSerial();
        g.renderer = nullptr;
        g.texture = nullptr;
        g.rendererFailed = false;
        g.presenter.forget();
        g.presenterChosen = false;
    }
    if (window == nullptr || g.rendererFailed) return;
    if (!g.presenterChosen) {
        g.presenterChosen = true;
        g.presenterUsed = windowPresenterSuits(window);
    }
    if (g.presenterUsed) {
        SurfaceObject* front = g.front;
        if (!g.boardFrame.empty()) {
            g.presenter.present(window, FrameView{reinterpret_cast<const uint8_t*>(g.boardFrame.data()), g.boardWidth,
                                                  g.boardHeight, g.boardWidth * 2, FramePixels::rgb565});
        } else if (front != nullptr && !front->lost()) {
            std::unique_lock lock(g.mutex, std::adopt_lock);
            front->withPixelsLocked(lock, [&](const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                                              const DdPixelFormat& format) {
                FramePixels kind = FramePixels::xrgb8888;
                if (format.rgbBitCount == 16) {
                    kind = format.redMask == 0x7C00 ? FramePixels::rgb555 : FramePixels::rgb565;
                } else if (format.rgbBitCount != 32) {
                    return;  // no other depth is ever shown
                }
                g.presenter.present(window, FrameView{pixels, width, height, pitch, kind});
            });
            lock.release();
        }
        return;
    }
    if (g.renderer == nullptr) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        g.renderer = SDL_CreateRenderer(window, -1, 0);
        if (g.renderer == nullptr) g.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (g.renderer == nullptr) {
            std::fprintf(stderr, "velmora: cannot draw into the window: %s\n", SDL_GetError());
            g.rendererFailed = true;
            return;
        }
    }
    SurfaceObject* front = g.front;
    SDL_SetRenderDrawColor(g.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g.renderer);
    if (!g.boardFrame.empty()) {
        showTextureLocked(g, g.boardFrame.data(), g.boardWidth, g.boardHeight, g.boardWidth * 2,
                          SDL_PIXELFORMAT_RGB565);
    } else if (front != nullptr && !front->lost()) {
        std::unique_lock lock(g.mutex, std::adopt_lock);
        front->withPixelsLocked(lock, [&](const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                                          const DdPixelFormat& format) {
            Uint32 sdlFormat = SDL_PIXELFORMAT_RGB888;
            if (format.rgbBitCount == 16) {
                sdlFormat = format.redMask == 0x7C00 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
            } else if (format.rgbBitCount != 32) {
                return;  // no other depth is ever shown
            }
            showTextureLocked(g, pixels, width, height, pitch, sdlFormat);
        });
        lock.release();
    }
    SDL_RenderPresent(g.renderer);
}

// The main thread's message pump shows what other threads drew.
void pumpHook() {
    State& g = state();
    if (g.previousPumpHook != nullptr) g.previousPumpHook();
    if (!g.dirty.load(std::memory_order_acquire)) return;
    if (!g.windowThreadKnown || std::this_thread::get_id() != g.windowThread) return;
    std::lock_guard lock(g.mutex);
    showLocked(g);
}

void installPumpHookLocked(State& g) {
    if (g.pumpHookInstalled) return;
    g.pumpHookInstalled = true;
    g.previousPumpHook = sdlPumpHookRoutine;
    sdlPumpHookRoutine = pumpHook;
}

bool zeroGuid(const DdGuid& guid) { return guid == DdGuid{}; }

}  // namespace

std::vector<DdAdapterInfo> ddrawDefaultAdapters() {
    DdAdapterInfo primary;
    primary.description = "Primary display";  // whole in the driver table's 18 characters
    primary.name = "display";
    const std::pair<int32_t, int32_t> sizes[] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    for (const auto& [w, h] : sizes) {
        primary.modes.push_back({w, h, kDdFormat565});
        primary.modes.push_back({w, h, kDdFormat8888});
    }
    return {primary};
}

void ddrawSetAdapters(std::vector<DdAdapterInfo> adapters) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.adapters = std::move(adapters);
    g.adaptersSet = true;
}

void ddrawSetPitchPadding(uint32_t bytes) {
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.pitchPadding = bytes;
}

void ddrawLoseSurfaces() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    for (SurfaceObject* s : g.surfaces) s->loseLocked();
}

void ddrawShowBoardFrame(const uint16_t* pixels, int32_t width, int32_t height, uint32_t strideBytes) {
    if (headless() || pixels == nullptr || width <= 0 || height <= 0) return;
    State& g = state();
    std::lock_guard lock(g.mutex);
    if (!g.windowThreadKnown) {
        g.windowThread = std::this_thread::get_id();
        g.windowThreadKnown = true;
    }
    if (g.boardFrame.empty()) {
        if (SDL_Window* w = sdlMainWindow()) {
            SDL_ShowWindow(w);
            SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        installPumpHookLocked(g);
    }
    g.boardWidth = width;
    g.boardHeight = height;
    g.boardFrame.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(g.boardFrame.data() + static_cast<size_t>(width) * static_cast<size_t>(y),
                    reinterpret_cast<const uint8_t*>(pixels) + size_t{strideBytes} * static_cast<size_t>(y),
                    static_cast<size_t>(width) * 2);
    }
    if (std::this_thread::get_id() == g.windowThread) {
        showLocked(g);
    } else {
        g.dirty.store(true, std::memory_order_release);
    }
}

void ddrawEndBoardFrame() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    g.boardFrame.clear();
    g.boardFrame.shrink_to_fit();
}

FrontBuffer ddrawFrontBuffer() {
    State& g = state();
    std::unique_lock lock(g.mutex);
    FrontBuffer out;
    out.updates = g.updates;
    if (!g.boardFrame.empty()) {
        // What the window shows: the board's frame.
        out.width = g.boardWidth;
        out.height = g.boardHeight;
        out.bytesPerPixel = 2;
        out.pitch = g.boardWidth * 2;
        out.pixels.resize(g.boardFrame.size() * 2);
        std::memcpy(out.pixels.data(), g.boardFrame.data(), out.pixels.size());
        out.format = kDdFormat565;
        return out;
    }
    if (g.front != nullptr) g.front->snapshotLocked(lock, out);
    return out;
}

DdDisplayModeNow ddrawDisplayMode() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return g.mode;
}

uint32_t ddrawLiveObjects() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return static_cast<uint32_t>(g.objects.size());
}

uint32_t ddrawLiveSurfaces() {
    State& g = state();
    std::lock_guard lock(g.mutex);
    return static_cast<uint32_t>(g.surfaces.size());
}

namespace {

// The adapter of the device drawn on OpenGL, added once where a context can
// be made (asked outside the lock: it makes the context).
void addGlAdapter() {
    State& g = state();
    {
        std::lock_guard lock(g.mutex);
        if (g.adaptersSet || g.glAdapterAsked) return;
        g.glAdapterAsked = true;
    }
    if (!d3dGlAvailable()) return;
    std::lock_guard lock(g.mutex);
    if (g.adaptersSet || g.adapters.empty()) return;
    DdAdapterInfo gl;
    gl.hasGuid = true;
    gl.guid.data1 = 0x7d3d0100;
    gl.description = "OpenGL 3D adapter";
    gl.name = "gl";
    gl.modes = g.adapters.front().modes;
    gl.drawsOnGl = true;
    g.adapters.push_back(std::move(gl));
}

}  // namespace

DdResult directDrawCreate(const DdGuid* guid, DirectDraw** out, void* outer) {
    if (out == nullptr || outer != nullptr) return DdResult::invalidParams;
    *out = nullptr;
    if (fault("ddraw-create")) return DdResult::generic;
    addGlAdapter();
    State& g = state();
    std::lock_guard lock(g.mutex);
    const bool wantPrimary = guid == nullptr || zeroGuid(*guid);
    for (size_t i = 0; i < g.adapters.size(); ++i) {
        const DdAdapterInfo& a = g.adapters[i];
        if (wantPrimary ? !a.hasGuid : (a.hasGuid && a.guid == *guid)) {
            auto* object = new DirectDrawObject(i);
            g.objects.insert(object);
            *out = object;
            return DdResult::ok;
        }
    }
    return DdResult::invalidObject;
}

DdResult directDrawEnumerate(DdEnumCallback callback, void* context) {
    if (callback == nullptr) return DdResult::invalidParams;
    if (fault("ddraw-enumerate")) return DdResult::generic;
    addGlAdapter();
    std::vector<DdAdapterInfo> adapters;
    {
        State& g = state();
        std::lock_guard lock(g.mutex);
        adapters = g.adapters;
    }
    for (const DdAdapterInfo& a : adapters) {
        if (callback(a.hasGuid ? &a.guid : nullptr, a.description.c_str(), a.name.c_str(), context) == 0) break;
    }
    return DdResult::ok;
}

void registerDirectDrawExports() {
    const LibraryExport exports[] = {
        {"DirectDrawCreate", reinterpret_cast<ProcAddress>(&directDrawCreate)},
        {"DirectDrawEnumerateA", reinterpret_cast<ProcAddress>(&directDrawEnumerate)},
    };
    registerLibraryExports("DDRAW", exports);
}

}  // namespace host
