#include "display/ddraw_frames.h"

#include <cstring>
#include <utility>

#include "display/blitters.h"
#include "display/ddraw_direct3d.h"
#include "display/ddraw_pointer.h"
#include "display/glide_backend.h"
#include "display/sprite_set.h"
#include "platform/app_state.h"
#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/services.h"

namespace {

using host::DdResult;

constexpr uint32_t kCaptureImageAt = 0x200;
constexpr uint32_t kCapturePixelsAt = 0x220;

void setLine(uint32_t value) {
    char16_t text[16];
    numberServices.numFormat(text, value, 1, 10, 0, 0x40);
    errSetArgLine(0, text);
}

// Releases the current driver's DirectDraw interfaces.
void releaseDirectDraw() {
    DDrawState& d = ddrawState;
    if (d.directDraw2 != nullptr) d.directDraw2->release();
    if (d.directDraw != nullptr) d.directDraw->release();
    d.directDraw2 = nullptr;
    d.directDraw = nullptr;
}

bool restoredIfLost(host::DirectDrawSurface* surface) {
    return surface->isLost() == DdResult::ok || surface->restore() == DdResult::ok;
}

const DisplayDriver* currentDriverEntry() {
    const DisplayState& s = displayState;
    if (s.currentDriver < 0 || s.driverTable == nullptr || static_cast<uint32_t>(s.currentDriver) >= s.driverCount) {
        return nullptr;
    }
    return &s.driverTable[s.currentDriver];
}

// One channel of a 2-byte pixel as an 8-bit value whose low bits are 0.
uint32_t widen(uint32_t pixel, uint32_t mask, uint32_t shift, uint32_t bits) {
    if (bits == 0 || bits > 8) return ((pixel & mask) >> shift) & 0xFF;
    return (((pixel & mask) >> shift) << (8 - bits)) & 0xFF;
}

Result<SpriteSet*> capture(int32_t x, int32_t y, int32_t width, int32_t height, int32_t bytesPerPixel,
                           uint32_t failLine) {
    DDrawState& d = ddrawState;
    const DisplayState& s = displayState;
    auto refuse = [&]() -> Result<SpriteSet*> {
        setLine(failLine);
        return failWith(kErrDDrawSurface);
    };
    // Only the frame itself can be read.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t{x} + width > s.width ||
        int64_t{y} + height > s.height) {
        return refuse();
    }
    const uint32_t total = kCapturePixelsAt + static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;

    // 1, 2. The block and its header.
    const Result<void*> block = memoryServices.memAlloc(total);
    if (!block) return failWith(block.error());
    auto* bytes = static_cast<uint8_t*>(*block);
    std::memset(bytes, 0, total);
    FileHeader header = fileHeaderNew(fileMagic("gfx"), 0);
    header.totalSize = total;
    header.recordCount = 1;  // images
    header.setFormatWord(0x0b4, 0);  // palettes
    header.setFormatWord(0x0b8, kCaptureImageAt);
    fileHeaderWrite(header, bytes);
    const SpriteImage image{width, height, kDirectColourImage, kCapturePixelsAt, 0, 0, width, height};
    std::memcpy(bytes + kCaptureImageAt, &image, sizeof image);

    // 3. The frame, read only.
    host::DirectDrawSurface3* drawing = d.drawing;
    if (!d.frameReady || drawing == nullptr || !restoredIfLost(drawing) ||
        drawing->lock(&d.scratchDesc, host::kDdLockWait | host::kDdLockReadOnly) != DdResult::ok) {
        (void)memoryServices.memFree(bytes);
        return refuse();
    }
    const host::DdSurfaceDesc& desc = d.scratchDesc;
    const auto* frame = static_cast<const uint8_t*>(desc.surface);

    // 4. Row after row into the picture.
    uint8_t* out = bytes + kCapturePixelsAt;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = frame + static_cast<size_t>(y + row) * static_cast<size_t>(desc.pitch) +
                            static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
        for (int32_t column = 0; column < width; ++column, out += 4) {
            uint32_t bgra;
            if (bytesPerPixel == 2) {
                uint16_t p;
                std::memcpy(&p, in + 2 * column, 2);
                bgra = widen(p, s.blueMask, s.blueShift, s.blueBits) |
                       widen(p, s.greenMask, s.greenShift, s.greenBits) << 8 |
                       widen(p, s.redMask, s.redShift, s.redBits) << 16 | 0xFF000000u;
            } else {
                std::memcpy(&bgra, in + 4 * column, 4);
                bgra |= 0xFF000000u;
            }
            std::memcpy(out, &bgra, 4);
        }
    }

    // 5.
    (void)drawing->unlock(desc.surface);
    return reinterpret_cast<SpriteSet*>(bytes);
}

// A Direct3D device's flipping chain: the pointer is drawn onto the page
// about to be shown, whose saved background is the other set.
void presentFlip() {
    DDrawState& d = ddrawState;
    DisplayState& s = displayState;
    const auto exchange = [&s] {
        std::swap(pointerOverlay.current, pointerOverlay.other);
        std::swap(s.pointerSave, s.pointerSaveBack);
    };
    exchange();
    ddrawPointerDraw(d.drawing);
    if (!restoredIfLost(d.primary3)) return;
    if (d.primary3->flip(nullptr, host::kDdFlipWait) != DdResult::ok) exchange();
}

}  // namespace

Result<> ddrawSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver) {
    DDrawState& d = ddrawState;
    DisplayState& s = displayState;
    uint32_t steps = 0;
    auto fail = [&steps](ErrorNumber error) -> Result<> {
        setLine(steps);
        return failWith(error);
    };

    // A driver the table does not hold, or a depth no screen surface has,
    // is refused while the current mode still stands.
    if (driver < 0 || s.driverTable == nullptr || static_cast<uint32_t>(driver) >= s.driverCount) {
        return fail(kErrDDrawObject);
    }
    if (bitsPerPixel != 16 && bitsPerPixel != 32) return fail(kErrDisplayMode);
    const DisplayDriver& entry = s.driverTable[driver];
    const bool direct3D = deviceKindOf(entry) == DeviceKind::direct3D;

    // 1. Give up what the current driver holds. (The blitters keep no MMX
    // state between calls, so there is none to clear here.)
    bool keepObject = false;
    if (const DisplayDriver* current = currentDriverEntry(); current != nullptr && isGlideBoard(*current)) {
        glideClose();
        s.currentDriver = -1;
    } else if (current != nullptr) {
        ddrawReleaseLiveTextures();
        d.viewportRect = {};
        d.triangleVertexCount = 3;
        ddrawPointerForget();
        if (ScreenSurface.pixels != nullptr && d.drawing != nullptr) (void)d.drawing->unlock(ScreenSurface.pixels);
        ScreenSurface.pixels = nullptr;
        ddrawReleaseSurfaces();
        keepObject = d.directDraw2 != nullptr && std::memcmp(current->ddrawGuid, entry.ddrawGuid, 16) == 0;
        if (!keepObject) {
            s.currentDriver = -1;
            releaseDirectDraw();
        }
    }
    d.frameReady = false;

    // 2. A board is set by the Glide back end, which ends the chain itself.
    if (isGlideBoard(entry)) return glideSetMode(width, height, bitsPerPixel, driver);

    // 3. A new DirectDraw object, owning the screen.
    if (!keepObject) {
        s.currentDriver = -1;
        // What a failed earlier mode set left behind.
        ddrawReleaseSurfaces();
        releaseDirectDraw();
        if (DirectDrawCreate == nullptr) return fail(kErrDDrawObject);
        host::DdGuid guid;
        std::memcpy(&guid, entry.ddrawGuid, sizeof guid);
        if (DirectDrawCreate(firstWord(entry.ddrawGuid) == 0 ? nullptr : &guid, &d.directDraw, nullptr) !=
            DdResult::ok) {
            return fail(kErrDDrawObject);
        }
        ++steps;
        if (d.directDraw->setCooperativeLevel(MainWindow, host::kDdsclNormal) != DdResult::ok) {
            return fail(kErrDDrawObject);
        }
        ++steps;
        if (d.directDraw->queryDirectDraw2(&d.directDraw2) != DdResult::ok) return fail(kErrDDrawObject);
        ++steps;
        if (d.directDraw2->setCooperativeLevel(MainWindow, host::kDdsclExclusive | host::kDdsclFullscreen) !=
            DdResult::ok) {
            return fail(kErrDDrawObject);
        }
        ++steps;
        s.currentDriver = driver;
    }

    // 4.
    if (d.directDraw2->setDisplayMode(width, height, bitsPerPixel, 0, 0) != DdResult::ok) {
        return fail(kErrDisplayMode);
    }
    ++steps;

    // 5. The visible page and the surface frames are drawn into: a
    // system-memory copy for a plain driver, the flipping back buffer for a
    // Direct3D device.
    host::DdSurfaceDesc primary;
    primary.flags = host::kDdsdCaps;
    primary.caps = host::kDdsCapsPrimarySurface;
    if (direct3D) {
        primary.flags |= host::kDdsdBackBufferCount;
        primary.backBufferCount = 1;
        primary.caps |= host::kDdsCapsFlip | host::kDdsCapsComplex | host::kDdsCaps3dDevice;
    }
    if (d.directDraw2->createSurface(primary, &d.primary) != DdResult::ok) return fail(kErrDDrawSurface);
    ++steps;
    if (d.primary->querySurface3(&d.primary3) != DdResult::ok) return fail(kErrDDrawSurface);
    ++steps;
    if (direct3D) {
        if (d.primary3->getAttachedSurface(host::kDdsCapsBackBuffer, &d.drawing) != DdResult::ok) {
            return fail(kErrDDrawSurface);
        }
        ++steps;
    } else {
        host::DdSurfaceDesc back;
        back.flags = host::kDdsdCaps | host::kDdsdWidth | host::kDdsdHeight;
        back.caps = host::kDdsCapsOffscreenPlain | host::kDdsCapsSystemMemory;
        back.width = width;
        back.height = height;
        if (d.directDraw2->createSurface(back, &d.backBuffer) != DdResult::ok) return fail(kErrDDrawSurface);
        ++steps;
        if (d.backBuffer->querySurface3(&d.drawing) != DdResult::ok) return fail(kErrDDrawSurface);
        ++steps;
    }

    // 6. The screen's pixel format, each mask a step of its own.
    if (d.primary3->getPixelFormat(&d.scratchFormat) != DdResult::ok) return fail(kErrPixelFormat);
    ++steps;
    for (uint32_t mask : {d.scratchFormat.redMask, d.scratchFormat.greenMask, d.scratchFormat.blueMask}) {
        if (mask == 0) return fail(kErrPixelFormat);
        ++steps;
    }
    dispSetPixelFormat(d.scratchFormat.redMask, d.scratchFormat.greenMask, d.scratchFormat.blueMask);

    // 7. The device, its depth buffer, viewport, texture formats and render
    // states.
    if (direct3D) {
        if (const ErrorNumber error = ddrawStartDirect3D(entry, width, height, steps); error != 0) return fail(error);
    }

    // 8. The frame and the routines of this pixel size.
    s.width = width;
    s.height = height;
    s.currentDriver = driver;
    s.screen = &ScreenSurface;
    const int32_t bytesPerPixel = bitsPerPixel <= 16 ? 2 : 4;
    ScreenSurface = Surface{width, height, bytesPerPixel, nullptr};
    d.presentRect = {0, 0, width, height};
    displayServices.dispPresent.set(ddrawPresent);
    displayServices.dispCapture.set(bytesPerPixel == 2 ? ddrawCapture16 : ddrawCapture32);
    blitInstallMembers(bitsPerPixel);
    d.frameReady = true;

    // 9. The colour tables of the new format.
    if (d.nextSetMode != nullptr) {
        if (Result<> next = d.nextSetMode(width, height, bitsPerPixel, driver); !next) return next;
    }

    // 10.
    ddrawCreateLiveTextures();
    return {};
}

// A board is closed (the system does not give it back by itself); the
// current driver stays, so the activation opens it again.
void ddrawLeaveMode() {
    const DisplayDriver* driver = currentDriverEntry();
    if (glideState.open != 0 && driver != nullptr && isGlideBoard(*driver)) glideClose();
}

void ddrawPresent(Surface* surface) {
    const DisplayDriver* driver = currentDriverEntry();
    // The Glide present locks the board and takes the busy word itself, so
    // it is handed over before the word is taken here.
    if (driver != nullptr && isGlideBoard(*driver)) {
        if (surface == &ScreenSurface) glidePresent(surface);
        return;
    }
    if (!displayBusyTake()) return;  // the pointer timer draws: this frame is dropped
    DDrawState& d = ddrawState;
    if (surface == &ScreenSurface && d.frameReady && driver != nullptr &&
        deviceKindOf(*driver) == DeviceKind::direct3D) {
        presentFlip();
        displayBusyRelease();
        return;
    }
    if (surface == &ScreenSurface && d.frameReady && driver != nullptr &&
        deviceKindOf(*driver) == DeviceKind::software) {
        ddrawPointerDraw(d.drawing);
        if (restoredIfLost(d.primary3)) {
            (void)d.primary3->bltFast(0, 0, d.drawing, &d.presentRect, host::kDdBltFastWait);
        }
        // The drawing surface holds the picture without the pointer again.
        ddrawPointerRestore(d.drawing);
    }
    displayBusyRelease();
}

Result<SpriteSet*> ddrawCapture16(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (const DisplayDriver* driver = currentDriverEntry(); driver != nullptr && isGlideBoard(*driver)) {
        return glideCapture(x, y, width, height);
    }
    return capture(x, y, width, height, 2, 100);
}

Result<SpriteSet*> ddrawCapture32(int32_t x, int32_t y, int32_t width, int32_t height) {
    return capture(x, y, width, height, 4, 101);
}

bool ddrawLockFrame() {
    if (const DisplayDriver* driver = currentDriverEntry(); driver != nullptr && isGlideBoard(*driver)) {
        return glideLockFrame();
    }
    DDrawState& d = ddrawState;
    if (d.uploadCount != 0 || !d.frameReady || d.drawing == nullptr) return false;
    if (ScreenSurface.pixels != nullptr) return false;  // locked already
    if (!restoredIfLost(d.drawing)) return false;
    if (d.drawing->lock(&d.scratchDesc, host::kDdLockWait) != DdResult::ok) return false;
    displayState.framePitch = static_cast<uint32_t>(d.scratchDesc.pitch);
    ScreenSurface.width = d.scratchDesc.pitch / ScreenSurface.bytesPerPixel;
    ScreenSurface.pixels = d.scratchDesc.surface;
    return true;
}

void ddrawUnlockFrame() {
    if (const DisplayDriver* driver = currentDriverEntry(); driver != nullptr && isGlideBoard(*driver)) {
        glideUnlockFrame();
        return;
    }
    DDrawState& d = ddrawState;
    if (ScreenSurface.pixels != nullptr && d.drawing != nullptr) (void)d.drawing->unlock(ScreenSurface.pixels);
    ScreenSurface.pixels = nullptr;
}
