// The DirectDraw back end's one state record: the DirectDraw object of the
// current driver and its surfaces, the scratch descriptions, the texture
// formats and render states a mode set chooses, the textures that every mode
// set releases and makes again, and the back end's error numbers.
#pragma once

#include <cstdint>
#include <cstring>

#include "display/display_services.h"
#include "display/display_state.h"
#include "host/d3d.h"
#include "host/ddraw.h"

// Start-up: no DirectDraw driver, or none with a usable mode.
inline constexpr ErrorNumber kErrNoDisplayDriver = 0x17;
inline constexpr ErrorNumber kErrNoDisplayMode = 0x18;
// Mode set, by the step that failed; error line 0 holds the number of steps
// that had succeeded.
inline constexpr ErrorNumber kErrDDrawObject = 0x19;      // the object, its levels, DirectDraw2
inline constexpr ErrorNumber kErrDisplayMode = 0x1a;      // the display mode
inline constexpr ErrorNumber kErrDDrawSurface = 0x1b;     // the primary or drawing surface (also capture)
inline constexpr ErrorNumber kErrPixelFormat = 0x1c;      // the pixel format or a zero colour mask
inline constexpr ErrorNumber kErrDirect3D = 0x1d;         // Direct3D and its render states
inline constexpr ErrorNumber kErrDepthBuffer = 0x1e;
inline constexpr ErrorNumber kErrDirect3DDevice = 0x1f;
inline constexpr ErrorNumber kErrViewport = 0x20;
inline constexpr ErrorNumber kErrTextureFormat = 0x21;

// The three kinds of driver entry, told by the first word of the device
// identifier.
enum class DeviceKind { software, glide, direct3D };

inline uint32_t firstWord(const uint8_t (&guid)[16]) {
    uint32_t word;
    std::memcpy(&word, guid, sizeof word);
    return word;
}
inline DeviceKind deviceKindOf(const DisplayDriver& driver) {
    const uint32_t word = firstWord(driver.deviceGuid);
    return word == 0 ? DeviceKind::software : word == 1 ? DeviceKind::glide : DeviceKind::direct3D;
}
// A 3dfx board's entry, which every DirectDraw routine skips.
inline bool isGlideBoard(const DisplayDriver& driver) { return firstWord(driver.ddrawGuid) == 1; }

// The render states every Direct3D mode set applies and the triangle path
// keeps current.
struct D3DRenderStateCache {
    uint32_t textureFilter = 2;  // linear, for magnification and minification
    uint32_t perspective = 1;
    uint32_t antialias = 0;
    uint32_t zWrite = 1;
    uint32_t alphaBlend = 0;
    uint32_t sourceBlend = 2;       // one
    uint32_t destinationBlend = 1;  // zero
    uint32_t textureHandle = 0;
};

// The 3D device's record of one texture image; the 3D engine owns it.
struct DeviceTexture;

inline constexpr uint32_t kLiveTextureSlots = 4096;
inline constexpr uint32_t kScratchPaletteEntries = 256;

// What the 3D engine does for its device textures around a mode set:
// release the device copies before it, make them again after it. Until the
// 3D engine registers them no device texture exists, and the walks over
// LiveTextureList find nothing to do.
struct DeviceTextureRoutines {
    void (*release)(DeviceTexture* texture);
    void (*create)(DeviceTexture* texture);
};
void ddrawSetDeviceTextureRoutines(const DeviceTextureRoutines& routines);
// Every texture of LiveTextureList, in slot order.
void ddrawReleaseLiveTextures();
void ddrawCreateLiveTextures();

using SetModeRoutine = decltype(displayServices.dispSetMode)::Routine;

struct DDrawState {
    // The DirectDraw object of the current driver.
    host::DirectDraw* directDraw = nullptr;
    host::DirectDraw2* directDraw2 = nullptr;
    // The visible page, the plain driver's system-memory back buffer, and
    // the surface every frame is drawn into.
    host::DirectDrawSurface* primary = nullptr;
    host::DirectDrawSurface3* primary3 = nullptr;
    host::DirectDrawSurface* backBuffer = nullptr;
    host::DirectDrawSurface3* drawing = nullptr;
    // A Direct3D device's interfaces: Direct3D, the device on the drawing
    // surface, its depth buffer and its viewport.
    host::Direct3D2* direct3D = nullptr;
    host::Direct3DDevice2* device = nullptr;
    host::DirectDrawSurface* zBuffer = nullptr;
    host::DirectDrawSurface3* zBuffer3 = nullptr;
    host::Direct3DViewport2* viewport = nullptr;
    // Scratch of mode set, present, lock and capture; the pointer's
    // rectangle copies have their own description.
    host::DdRect presentRect{};
    host::DdSurfaceDesc scratchDesc;
    host::DdPixelFormat scratchFormat;
    host::DdSurfaceDesc pointerDesc;
    // The texture formats of the device.
    host::DdPixelFormat OpaqueTextureFormat;
    host::DdPixelFormat AlphaTextureFormat;
    host::DdPixelFormat PaletteOpaqueTextureFormat;
    host::DdPixelFormat PaletteAlphaTextureFormat;
    D3DRenderStateCache renderStates;
    // The end of the set-mode chain behind the DirectDraw routine.
    SetModeRoutine nextSetMode = nullptr;
    // Owned by the triangle path: the viewport last set and the vertex count
    // of one drawn triangle.
    ClipRect viewportRect{};
    uint32_t triangleVertexCount = 3;
    // 4096 slots, zeroed at start-up.
    DeviceTexture** LiveTextureList = nullptr;
    uint32_t* scratchPalette = nullptr;
    // Non-zero while a texture upload runs; the frame lock refuses then.
    uint32_t uploadCount = 0;
    bool acceptAllDevices = false;
    // The last mode set ran to its end: the drawing surface exists and
    // matches ScreenSurface. A mode set that failed part-way leaves it
    // clear, so nothing locks, presents or captures half-made surfaces.
    bool frameReady = false;
};

extern DDrawState ddrawState;

// The two functions of "DDRAW", resolved by dispInit.
extern host::DirectDrawCreateProc DirectDrawCreate;
extern host::DirectDrawEnumerateProc DirectDrawEnumerateA;

// Releases each interface that is held and clears it: the Direct3D ones
// (viewport, depth buffer, device, Direct3D), then the surfaces, drawing
// surface first.
void ddrawReleaseSurfaces();
