/*
 * Builds the lists of display drivers, Direct3D devices and modes at start-up, then puts the
 * DirectDraw routines into the display services; shutdown releases what they hold. The enumeration
 * callbacks append to tables in displayState, whose counts double as the next free row. The order
 * matters: drivers come first, then their devices, then modes, which refer to a driver entry by
 * index. The callbacks return 1 even when they drop an item, so one unusable item does not end an
 * enumeration. The texture format callback works apart from this sequence and keeps its two
 * choices in ddrawState.
 */
#include "display/ddraw_devices.h"

#include <bit>
#include <cstring>

#include "display/ddraw_frames.h"
#include "display/ddraw_pointer.h"
#include "display/glide_backend.h"
#include "platform/errors.h"
#include "platform/libraries.h"
#include "platform/markup_text.h"
#include "platform/options.h"
#include "platform/services.h"

namespace {

constexpr uint32_t kTextLimitBytes = 40;
constexpr uint32_t kDeviceDescBytes = sizeof(host::D3dDeviceDesc);

// No constructor runs, so T must be valid as all-zero bytes. The size is multiplied in 32 bits,
// which the count has to respect.
template <class T>
Result<T*> allocZeroed(uint32_t count) {
    const Result<void*> block = memoryServices.memAlloc(count * static_cast<uint32_t>(sizeof(T)));
    if (!block) return failWith(block.error());
    std::memset(*block, 0, count * sizeof(T));
    return static_cast<T*>(*block);
}

// The DirectDraw object of a driver entry: none is passed for the primary
// driver (first word 0).
host::DdResult createFor(const DisplayDriver& driver, host::DirectDraw** out) {
    host::DdGuid guid;
    std::memcpy(&guid, driver.ddrawGuid, sizeof guid);
    return DirectDrawCreate(firstWord(driver.ddrawGuid) == 0 ? nullptr : &guid, out, nullptr);
}

// True only when all the bits asked for are present; where one of several is enough, the callers
// test against 0 instead.
bool has(uint32_t value, uint32_t bits) { return (value & bits) == bits; }

// Bits from the lowest to the highest set bit of a mask.
uint32_t fieldWidth(uint32_t mask) {
    // Without this test an empty mask would count 32 zeros from both ends and wrap. Otherwise
    // 0xF000 gives 32 − 16 − 12 = 4, and gaps inside a mask count as part of the field.
    if (mask == 0) return 0;
    return 32u - static_cast<uint32_t>(std::countl_zero(mask)) - static_cast<uint32_t>(std::countr_zero(mask));
}

}  // namespace

// Decides whether a device's hardware description offers what is needed to draw with it. Every
// listed capability is required except in the last condition, where blended alpha shading,
// stippled alpha shading or raster stippling will each do.
bool ddrawDeviceAcceptable(const host::D3dDeviceDesc& hw) {
    using namespace host;
    const uint32_t needFlags = kD3dDdColourModel | kD3dDdZBufferBitDepth | kD3dDdDeviceCaps | kD3dDdTriangleCaps;
    const D3dPrimitiveCaps& tri = hw.triangleCaps;
    // The flags tell which fields of the description are filled in, so they are tested before the
    // fields themselves.
    return has(hw.flags, needFlags) && has(hw.zBufferBitDepths, kDdbd16) &&
           has(hw.deviceCaps, kD3dDevCapsTlVertexSystemMemory | kD3dDevCapsTextureVideoMemory) &&
           has(tri.zCompareCaps, kD3dCmpLessEqual) && has(tri.textureAddressCaps, kD3dAddressWrap) &&
           has(tri.textureBlendCaps, kD3dTextureBlendModulate) &&
           has(tri.sourceBlendCaps, kD3dBlendOne | kD3dBlendSourceAlpha) &&
           has(tri.destinationBlendCaps, kD3dBlendZero | kD3dBlendOne | kD3dBlendInverseSourceAlpha) &&
           has(tri.shadeCaps, kD3dShadeColourGouraudRgb) &&
           ((tri.shadeCaps & (kD3dShadeAlphaGouraudBlend | kD3dShadeAlphaGouraudStippled)) != 0 ||
            (tri.rasterCaps & kD3dRasterStipple) != 0);
}

// Appends one driver to the table. Drivers beyond the table's capacity are ignored, and
// enumeration still runs to its end.
int32_t ddrawEnumDriverCallback(const host::DdGuid* guid, const char* description, const char*, void*) {
    DisplayState& s = displayState;
    if (s.driverTable == nullptr || s.driverCount >= kMaxDisplayDrivers) return 1;
    DisplayDriver& entry = s.driverTable[s.driverCount];
    entry = DisplayDriver{};
    // The primary driver is reported without a GUID. Its entry keeps the zeros from the reset
    // above, which createFor turns back into a null GUID.
    if (guid != nullptr) std::memcpy(entry.ddrawGuid, guid, sizeof entry.ddrawGuid);
    (void)textWiden(description != nullptr ? description : "", entry.description, kTextLimitBytes);
    ++s.driverCount;
    return 1;
}

// Records one Direct3D device of the driver entry passed as context. The device goes into that
// entry itself while its kind is still software; otherwise, or whenever acceptAllDevices is set,
// it goes into a new entry. With acceptAllDevices, a driver with two devices thus ends up as three
// entries: its own, unchanged, and two copies.
int32_t ddrawEnumDeviceCallback(const host::DdGuid* guid, const char*, const char* name,
                                const host::D3dDeviceDesc* hardware, const host::D3dDeviceDesc* software,
                                void* context) {
    DisplayState& s = displayState;
    auto* owner = static_cast<DisplayDriver*>(context);
    if (s.driverTable == nullptr || owner == nullptr || guid == nullptr || hardware == nullptr ||
        software == nullptr || s.driverCount >= kMaxDisplayDrivers) {
        return 1;
    }
    if (!ddrawState.acceptAllDevices && !ddrawDeviceAcceptable(*hardware)) return 1;
    // One block holds both descriptions, the hardware one first, because the entry keeps pointers
    // to them after the callback has returned. The entry's two pointers therefore share one
    // allocation.
    const Result<void*> block = memoryServices.memAlloc(2 * kDeviceDescBytes);
    if (!block) return 1;  // this device only is dropped
    auto* copies = static_cast<host::D3dDeviceDesc*>(*block);
    copies[0] = *hardware;
    copies[1] = *software;
    DisplayDriver* entry = owner;
    if (ddrawState.acceptAllDevices || deviceKindOf(*owner) != DeviceKind::software) {
        // A further device gets its own entry, a copy of the driver's.
        entry = &s.driverTable[s.driverCount];
        *entry = *owner;
        ++s.driverCount;
    }
    std::memcpy(entry->deviceGuid, guid, sizeof entry->deviceGuid);
    // A copied entry may still carry the owner's device name, so it is cleared before the new one
    // is written.
    std::memset(entry->deviceName, 0, sizeof entry->deviceName);
    (void)textWiden(name != nullptr ? name : "", entry->deviceName, kTextLimitBytes);
    entry->hardwareDesc = &copies[0];
    entry->softwareDesc = &copies[1];
    return 1;
}

// Appends one mode for the driver entry whose index is the context. Only plain RGB modes of 16 or
// 32 bits and at least 640 × 480 are taken, and for a Direct3D entry only those in a depth the
// device can render to.
int32_t ddrawEnumModeCallback(const host::DdSurfaceDesc* mode, void* context) {
    using namespace host;
    DisplayState& s = displayState;
    // The context is a number, not an address: entry 0 arrives as a null pointer, so null must not
    // be rejected here.
    const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
    if (mode == nullptr || s.modeTable == nullptr || index >= s.driverCount) return 1;
    const DdPixelFormat& f = mode->pixelFormat;
    constexpr uint32_t kRefused = kDdpfPaletteIndexed1 | kDdpfPaletteIndexed4 | kDdpfPaletteIndexed8 |
                                  kDdpfPaletteIndexedTo8 | kDdpfAlphaPixels | kDdpfAlpha | kDdpfZBuffer |
                                  kDdpfZPixels | kDdpfYuv;
    // The RGB flag alone is not enough, since palette and alpha formats can set it as well.
    if ((f.flags & kDdpfRgb) == 0 || (f.flags & kRefused) != 0) return 1;
    if (s.modeCount >= kMaxDisplayModes || mode->width < 640 || mode->height < 480) return 1;
    if (f.rgbBitCount != 16 && f.rgbBitCount != 32) return 1;
    const DisplayDriver& driver = s.driverTable[index];
    if (deviceKindOf(driver) == DeviceKind::direct3D) {
        // The depths the device renders to: the hardware's when it tells
        // them, else the software emulation's, which then must.
        const auto* hw = static_cast<const D3dDeviceDesc*>(driver.hardwareDesc);
        const auto* sw = static_cast<const D3dDeviceDesc*>(driver.softwareDesc);
        const D3dDeviceDesc* desc = hw != nullptr && (hw->flags & kD3dDdRenderBitDepth) != 0 ? hw : sw;
        if (desc == nullptr || (desc->flags & kD3dDdRenderBitDepth) == 0) return 1;
        if ((desc->renderBitDepths & (f.rgbBitCount == 16 ? kDdbd16 : kDdbd32)) == 0) return 1;
    }
    // Each row belongs to one driver entry, so the same resolution appears again for every entry
    // that accepts it.
    s.modeTable[s.modeCount++] = {mode->width, mode->height, f.rgbBitCount, static_cast<int32_t>(index)};
    return 1;
}

// Keeps the best opaque and the best alpha texture format seen so far. A stored bit count of 0
// means none yet, so both formats must be cleared before an enumeration that is to choose afresh.
int32_t ddrawEnumTextureFormatCallback(const host::DdSurfaceDesc* format, void*) {
    using namespace host;
    if (format == nullptr) return 1;
    const DdPixelFormat& f = format->pixelFormat;
    if (f.rgbBitCount <= 8 || (f.rgbBitCount != 16 && f.rgbBitCount != 32) || (f.flags & kDdpfRgb) == 0) return 1;
    DDrawState& d = ddrawState;
    DdPixelFormat& opaque = d.OpaqueTextureFormat;
    const uint32_t colours = f.redMask | f.greenMask | f.blueMask;
    const uint32_t stored = opaque.redMask | opaque.greenMask | opaque.blueMask;
    // Fewer bits per pixel win. At equal depth a format replaces the stored one if it has colour
    // bits the other lacks: 5-6-5 (0xFFFF) replaces 5-5-5 (0x7FFF) through bit 0x8000, but not the
    // other way round.
    if (opaque.rgbBitCount == 0 || f.rgbBitCount < opaque.rgbBitCount ||
        (f.rgbBitCount == opaque.rgbBitCount && (colours & ~stored) != 0)) {
        opaque = f;
    }
    if ((f.flags & kDdpfAlphaPixels) != 0) {
        DdPixelFormat& alpha = d.AlphaTextureFormat;
        // The key 1 − width, unsigned: the narrowest alpha field wider than
        // one bit wins, and of equal widths the first stays.
        const uint32_t newKey = 1u - fieldWidth(f.alphaMask);
        const uint32_t storedKey = 1u - fieldWidth(alpha.alphaMask);
        // Widths 1, 4 and 8 give the keys 0, 0xFFFFFFFD and 0xFFFFFFF9. The larger key wins, so 4
        // bits beat 8 and 8 beat 1.
        if (alpha.rgbBitCount == 0 || storedKey < newKey) alpha = f;
    }
    return 1;
}

Result<> dispInit() {
    DDrawState& d = ddrawState;
    DisplayState& s = displayState;

    // 1. The textures of every mode set, and the upload's palette.
    const Result<DeviceTexture**> textures = allocZeroed<DeviceTexture*>(kLiveTextureSlots);
    if (!textures) return failWith(textures.error());
    d.LiveTextureList = *textures;
    const Result<uint32_t*> palette = allocZeroed<uint32_t>(kScratchPaletteEntries);
    if (!palette) return failWith(palette.error());
    d.scratchPalette = *palette;

    // 2.
    d.acceptAllDevices = optFind("D3DALL", 7) != nullptr;

    // 3. The tables, empty.
    const Result<DisplayDriver*> drivers = allocZeroed<DisplayDriver>(kMaxDisplayDrivers);
    if (!drivers) return failWith(drivers.error());
    const Result<DisplayMode*> modes = allocZeroed<DisplayMode>(kMaxDisplayModes);
    if (!modes) return failWith(modes.error());
    s.driverTable = *drivers;
    s.modeTable = *modes;
    // The callbacks write at these counts, so they are reset before the first enumeration.
    s.driverCount = 0;
    s.modeCount = 0;

    // 4. The 3dfx boards come first. Without the switch "GLIDE" a board
    // search that fails only leaves them out.
    if (const Result<> boards = glideEnumBoards(); !boards && optFind("GLIDE", 6) != nullptr) errCheck(boards);

    // 5. The library, which stays loaded until the libraries are freed.
    const Result<host::ModuleHandle> library = libLoad("DDRAW");
    if (!library) return failWith(library.error());
    // Both entry points are bound at run time; createFor must not be called before this has
    // succeeded.
    if (Result<> found = libGetProc(DirectDrawCreate, *library, "DirectDrawCreate"); !found) return found;
    if (Result<> found = libGetProc(DirectDrawEnumerateA, *library, "DirectDrawEnumerateA"); !found) return found;

    // 6. The drivers.
    if (DirectDrawEnumerateA(ddrawEnumDriverCallback, nullptr) != host::DdResult::ok || s.driverCount == 0) {
        return failWith(kErrNoDisplayDriver);
    }

    // 7. The Direct3D devices of the drivers listed so far.
    const uint32_t listed = s.driverCount;
    // The bound is fixed beforehand because the device callback appends entries. With the live
    // count, the copies would be enumerated as drivers in their turn.
    for (uint32_t i = 0; i < listed; ++i) {
        DisplayDriver& driver = s.driverTable[i];
        if (isGlideBoard(driver)) continue;
        host::DirectDraw* object = nullptr;
        // A driver that cannot be opened is skipped here but stays in the table.
        if (createFor(driver, &object) != host::DdResult::ok || object == nullptr) continue;
        host::Direct3D2* direct3D = nullptr;
        if (object->queryDirect3D2(&direct3D) == host::DdResult::ok && direct3D != nullptr) {
            (void)direct3D->enumDevices(ddrawEnumDeviceCallback, &driver);
            // The Direct3D interface was obtained from the DirectDraw object and is given back
            // before it.
            direct3D->release();
        }
        object->release();
    }

    // 8. The modes of every entry, device entries included.
    for (uint32_t i = 0; i < s.driverCount; ++i) {
        // Device entries hold a copy of their driver's GUID, so createFor opens the same display
        // again for each of them; the callback then filters the modes by that entry's own device.
        if (isGlideBoard(s.driverTable[i])) continue;
        host::DirectDraw* object = nullptr;
        if (createFor(s.driverTable[i], &object) != host::DdResult::ok || object == nullptr) continue;
        (void)object->enumDisplayModes(0, nullptr, reinterpret_cast<void*>(uintptr_t{i}), ddrawEnumModeCallback);
        object->release();
    }

    // 9.
    if (s.modeCount == 0) return failWith(kErrNoDisplayMode);

    // 10. These stay for the life of the process.
    // A second start must not make the routine its own end.
    if (!displayServices.dispSetMode.holds(ddrawSetMode)) {
        d.nextSetMode = displayServices.dispSetMode.hook(ddrawSetMode);
    }
    // These slots are replaced without keeping the previous routine, so a repeated start merely
    // sets them again.
    displayServices.dispLeaveMode.set(ddrawLeaveMode);
    displayServices.dispLockFrame.set(ddrawLockFrame);
    displayServices.dispUnlockFrame.set(ddrawUnlockFrame);
    ddrawPointerInstall();
    return {};
}

// Takes the display down in dependency order: pointer surfaces, the 3dfx side, textures, then the
// screen surfaces. The driver and mode tables are left in place.
void dispShutdown() {
    DDrawState& d = ddrawState;
    DisplayState& s = displayState;

    // 1. Nothing presents or draws the pointer from now on.
    displayBusy.store(-1, std::memory_order_release);

    // 2. The pointer's surfaces.
    for (Surface** surface : {&s.pointerSave, &s.pointerCompose, &s.pointerSaveBack}) {
        // The pointers are cleared after freeing, so a second shutdown finds nothing to free
        // twice.
        if (*surface != nullptr) displayServices.dispFreeSurface(*surface);
        *surface = nullptr;
    }
    ddrawPointerForget();

    // 3.
    glideShutdown();

    // 4. The device copies of the textures; the list keeps its entries.
    ddrawReleaseLiveTextures();

    // 5, 6.
    d.viewportRect = {};
    // Non-null pixels mean the frame is still locked. It is unlocked while the drawing surface
    // still exists, ahead of the release below.
    if (ScreenSurface.pixels != nullptr && d.drawing != nullptr) (void)d.drawing->unlock(ScreenSurface.pixels);
    ScreenSurface.pixels = nullptr;
    ddrawReleaseSurfaces();
}
