#include "display/ddraw_pointer.h"

#include <algorithm>
#include <cstring>

#include "display/ddraw_state.h"
#include "display/glide_backend.h"
#include "display/mouse_pointer.h"
#include "platform/mouse.h"

PointerOverlay pointerOverlay;

namespace {

using host::DdResult;

// The rectangle of a copy, cut to the screen: screen position, the first
// column and row of the memory Surface, and the size.
struct Span {
    int32_t x, y, memoryX, memoryY, width, height;
};

bool cut(int32_t x, int32_t y, const Surface& memory, Span& out) {
    int64_t left = x, top = y, memoryX = 0, memoryY = 0;
    int64_t width = memory.width, height = memory.height;
    if (left < 0) {
        memoryX = -left;
        width += left;
        left = 0;
    }
    if (top < 0) {
        memoryY = -top;
        height += top;
        top = 0;
    }
    width = std::min<int64_t>(width, int64_t{displayState.width} - left);
    height = std::min<int64_t>(height, int64_t{displayState.height} - top);
    if (width <= 0 || height <= 0) return false;
    out = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(memoryX),
           static_cast<int32_t>(memoryY), static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return true;
}

// Locks the surface for one rectangle copy and runs `copy` with the screen
// row address of the rectangle's first row and the pitch.
template <class Copy>
void withRect(host::DirectDrawSurface* surface, int32_t x, int32_t y, const Surface* memory, uint32_t access,
              Copy copy) {
    if (surface == nullptr || memory == nullptr || memory->pixels == nullptr) return;
    Span span;
    if (!cut(x, y, *memory, span)) return;
    if (surface->isLost() != DdResult::ok && surface->restore() != DdResult::ok) return;
    host::DdSurfaceDesc& desc = ddrawState.pointerDesc;
    if (surface->lock(&desc, host::kDdLockWait | access) != DdResult::ok) return;
    const int32_t bytes = memory->bytesPerPixel;
    // The screen must hold the rectangle in pixels of the memory Surface's size.
    if (static_cast<uint32_t>(bytes) * 8 == desc.pixelFormat.rgbBitCount && span.x + span.width <= desc.width &&
        span.y + span.height <= desc.height) {
        auto* screen = static_cast<uint8_t*>(desc.surface);
        auto* pixels = static_cast<uint8_t*>(memory->pixels);
        const size_t rowBytes = static_cast<size_t>(span.width) * bytes;
        for (int32_t row = 0; row < span.height; ++row) {
            uint8_t* onScreen =
                screen + static_cast<size_t>(span.y + row) * desc.pitch + static_cast<size_t>(span.x) * bytes;
            uint8_t* inMemory =
                pixels + (static_cast<size_t>(span.memoryY + row) * memory->width + span.memoryX) * bytes;
            copy(onScreen, inMemory, rowBytes);
        }
    }
    (void)surface->unlock(desc.surface);
}

// While a board is the current driver the pointer routines are the Glide
// back end's.
bool boardIsCurrent() {
    const DisplayState& s = displayState;
    if (s.currentDriver < 0 || s.driverTable == nullptr || static_cast<uint32_t>(s.currentDriver) >= s.driverCount) {
        return false;
    }
    return isGlideBoard(s.driverTable[s.currentDriver]);
}

}  // namespace

void ddrawPointerForget() {
    pointerOverlay.current.drawn = -1;
    pointerOverlay.other.drawn = -1;
}

void ddrawReadRect(host::DirectDrawSurface* surface, int32_t x, int32_t y, Surface* memory) {
    withRect(surface, x, y, memory, host::kDdLockReadOnly,
             [](const uint8_t* screen, uint8_t* inMemory, size_t bytes) { std::memcpy(inMemory, screen, bytes); });
}

void ddrawWriteRect(host::DirectDrawSurface* surface, int32_t x, int32_t y, const Surface* memory) {
    withRect(surface, x, y, memory, host::kDdLockWriteOnly,
             [](uint8_t* screen, const uint8_t* inMemory, size_t bytes) { std::memcpy(screen, inMemory, bytes); });
}

void ddrawPointerDraw(host::DirectDrawSurface* surface) {
    if (boardIsCurrent()) return glidePointerDraw(0);  // the frames bring the pointer along
    PointerOverlaySet& set = pointerOverlay.current;
    // 1. The show count is the marker: a hidden pointer draws nothing.
    set.drawn = mouseState.showCount.load(std::memory_order_acquire);
    if (set.drawn < 0) return;
    const PointerPlacement place = pointerPlacement();
    Surface* compose = displayState.pointerCompose;
    Surface* save = displayState.pointerSave;
    if (surface == nullptr || place.set == nullptr || compose == nullptr || save == nullptr) {
        set.drawn = -1;  // nothing saved, so nothing to put back
        return;
    }

    // 2 to 5. Compose over a copy of the background, saving it too.
    set.x = place.x;
    set.y = place.y;
    ddrawReadRect(surface, set.x, set.y, compose);
    ddrawReadRect(surface, set.x, set.y, save);
    if (!displayServices.blitSprite.empty()) {
        displayServices.blitSprite(compose, place.set, place.image, 0, 0,
                                   ClipRect{0, 0, displayState.width, displayState.height});
    }
    ddrawWriteRect(surface, set.x, set.y, compose);
}

void ddrawPointerRestore(host::DirectDrawSurface* surface) {
    if (boardIsCurrent()) return glidePointerRestore(nullptr);
    const PointerOverlaySet& set = pointerOverlay.current;
    if (set.drawn >= 0) ddrawWriteRect(surface, set.x, set.y, displayState.pointerSave);
}

host::DirectDrawSurface* ddrawPointerTarget() { return ddrawState.frameReady ? ddrawState.primary3 : nullptr; }

void ddrawPointerInstall() {
    pointerSetBackEnd({[] { ddrawPointerRestore(ddrawPointerTarget()); },
                       [] { ddrawPointerDraw(ddrawPointerTarget()); }});
}
