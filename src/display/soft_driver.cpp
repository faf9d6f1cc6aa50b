/*
 * Sets up the drawing state without a device and makes surfaces in memory-manager blocks. A mode
 * set first ensures a colour table, then refreshes what depends on the levels and the pixel
 * format, and installs the blitters last; the leave, lock and unlock routines have nothing to do.
 */
#include "display/soft_driver.h"

#include <cstring>
#include <new>

#include "display/blitters.h"
#include "display/colour_table.h"
#include "display/display_state.h"
#include "platform/memory.h"
#include "platform/services.h"

Result<> dispSetModeSoft(int32_t, int32_t, uint32_t bitsPerPixel, int32_t) {
    // The table stays when a mode is left, so a later mode set finds it and skips the allocation.
    if (displayState.colourTable == nullptr) {
        Result<void*> block = memoryServices.memAlloc(sizeof(ColourTable));
        if (!block) return failWith(block.error());
        displayState.colourTable = new (*block) ColourTable{};
    }
    displayServices.dispSetColourLevels(displayState.contrast, displayState.brightness);
    blendConstants = blendConstantsFor(displayState);
    blitInstallMembersKeepingBackEnd(bitsPerPixel);
    return {};
}

void dispLeaveModeSoft() {}

bool dispLockFrameSoft() { return true; }

void dispUnlockFrameSoft() {}

Result<Surface*> dispCreateSurface(int32_t width, int32_t height, int32_t bytesPerPixel) {
    // The memory manager fits nothing of this size, and says so in its error.
    constexpr uint32_t kUnfittable = UINT32_MAX;
    uint64_t pixelBytes = 0;
    bool valid = width >= 0 && height >= 0 && (bytesPerPixel == 2 || bytesPerPixel == 4);
    if (valid) {
        // This cannot wrap: two sides of 2^31 - 1 at 4 bytes give (2^32 - 2)^2, just below 2^64.
        pixelBytes = uint64_t(uint32_t(width)) * uint32_t(height) * uint32_t(bytesPerPixel);
        valid = pixelBytes <= kUnfittable - kSurfaceRecordBytes;
    }
    if (!valid) {
        // Asked of the memory manager so that its error carries its own
        // argument line (the largest free block).
        Result<void*> refused = memoryServices.memAlloc(kUnfittable);
        if (!refused) return failWith(refused.error());
        (void)memoryServices.memFree(*refused);
        return failWith(kErrHeapNoFit);
    }
    Result<void*> block = memoryServices.memAlloc(kSurfaceRecordBytes + static_cast<uint32_t>(pixelBytes));
    if (!block) return failWith(block.error());
    auto* base = static_cast<unsigned char*>(*block);
    std::memset(base + kSurfaceRecordBytes, 0, pixelBytes);
    return new (base) Surface{width, height, bytesPerPixel, base + kSurfaceRecordBytes};
}

void dispFreeSurface(Surface* surface) {
    // The record lies at the start of the block that also holds its pixels, so one free releases
    // both.
    if (surface != nullptr) (void)memoryServices.memFree(surface);
}
