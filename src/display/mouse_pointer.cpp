#include "display/mouse_pointer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "display/display_state.h"
#include "display/sprite_set.h"
#include "platform/file_loaders.h"
#include "platform/mouse.h"

PointerPictures pointerPictures;

namespace {

Slot<Result<>(int32_t, int32_t, uint32_t, int32_t)>::Routine previousSetMode = nullptr;
PointerBackEnd backEnd{};

void freeSurface(Surface*& surface) {
    if (surface != nullptr) displayServices.dispFreeSurface(surface);
    surface = nullptr;
}

void hookSetMode() { previousSetMode = displayServices.dispSetMode.hook(mouseOnSetMode); }

Result<uint32_t> loadPointerSet() {
    char16_t name[] = u"engine\\mouse.gfx";
    const Result<LoadedFile> file = fileLoadSized(name);
    if (!file) return failWith(file.error());
    // The set comes from a file: checked whole before anything reads it.
    if (const Result<> valid = spriteValidate(file->data, file->size); !valid) {
        fileUnload(file->data);
        return failWith(valid.error());
    }
    auto* set = static_cast<SpriteSet*>(file->data);
    const uint32_t images = set->imageCount;
    int32_t width = 0;
    int32_t height = 0;
    for (uint32_t i = 0; i < images; ++i) {
        if (const auto size = displayServices.spriteImageSize(set, i)) {
            width = std::max(width, size->width);
            height = std::max(height, size->height);
        }
    }
    pointerPictures = {set, width, height};
    return images;
}

bool drawPointer() {
    if (pointerPictures.set == nullptr || !displayBusyTake()) return false;
    if (backEnd.restore != nullptr) backEnd.restore();
    if (backEnd.draw != nullptr) backEnd.draw();
    displayBusyRelease();
    return true;
}

}  // namespace

MousePointerHooks mousePointerHooks() { return {hookSetMode, loadPointerSet, drawPointer}; }

void mousePointerInstall() { mouseSetPointerHooks(mousePointerHooks()); }

void pointerSetBackEnd(const PointerBackEnd& routines) { backEnd = routines; }

Result<> mouseOnSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver) {
    // Nothing draws the pointer until its surfaces exist again.
    displayBusy.store(-1, std::memory_order_release);
    freeSurface(displayState.pointerSave);
    freeSurface(displayState.pointerCompose);
    freeSurface(displayState.pointerSaveBack);

    if (previousSetMode != nullptr) {
        if (const Result<> set = previousSetMode(width, height, bitsPerPixel, driver); !set) return set;
    }
    // The screen has its new size now, whatever becomes of the pointer's
    // surfaces: the position is clamped to it from here on.
    mouseSetScreenSize(width, height);
    // The surfaces take the screen's pixel size, which a 3dfx board keeps at
    // 2 bytes whatever depth was asked for.
    const Surface* screen = displayState.screen;
    const int32_t bytes = screen != nullptr && (screen->bytesPerPixel == 2 || screen->bytesPerPixel == 4)
                              ? screen->bytesPerPixel
                              : static_cast<int32_t>(bitsPerPixel / 8);
    const int32_t w = std::max(pointerPictures.maxWidth, 1);
    const int32_t h = std::max(pointerPictures.maxHeight, 1);
    for (Surface** surface : {&displayState.pointerSave, &displayState.pointerCompose, &displayState.pointerSaveBack}) {
        const Result<Surface*> made = displayServices.dispCreateSurface(w, h, bytes);
        if (!made) return failWith(made.error());
        *surface = *made;
    }
    if (pointerPictures.set != nullptr) {
        if (const Result<SpriteSet*> prepared = displayServices.spritePrepare(pointerPictures.set); !prepared) {
            return failWith(prepared.error());
        }
    }
    mouseCentre();
    mouseAcquire();
    displayBusy.store(0, std::memory_order_release);
    return {};
}

PointerPlacement pointerPlacement() {
    const MouseState& m = mouseState;
    const bool held = m.holdAtEvent.load(std::memory_order_relaxed) != 0;
    const int32_t x = held ? m.x : m.pollX;
    const int32_t y = held ? m.y : m.pollY;
    const uint32_t shape = m.currentShape.load(std::memory_order_relaxed);
    if (shape >= m.shapeCount || m.shapes == nullptr) return {pointerPictures.set, 0, x, y};
    const CursorRecord& c = m.shapes[shape];
    const bool pressed = (m.lastFlags & (kMouseHeldLeft | kMouseHeldMiddle | kMouseHeldRight)) != 0;
    // A hot spot from the file and an unclamped position may be anything:
    // the corner is worked out wide and kept within 32 bits (the blitters
    // clip what lies off the screen).
    const auto corner = [](int32_t at, int32_t hot) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} - hot, INT32_MIN / 2, INT32_MAX / 2));
    };
    return {pointerPictures.set, pressed ? c.currentPressed : c.currentNormal, corner(x, c.hotX), corner(y, c.hotY)};
}
