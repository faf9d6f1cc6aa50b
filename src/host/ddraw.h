// DirectDraw as the game uses it ("DDRAW"): display adapters and their
// full-screen modes, one DirectDraw object per creation, and surfaces in
// memory with a pitch: the primary surface (the front buffer the screen
// shows), its flipping back buffer and plain off-screen surfaces.
//
// "DirectDrawEnumerateA" lists the adapters (the primary one with no
// identifier, as the system does); "DirectDrawCreate" makes an object for one
// of them. The object gives its second interface (DirectDraw2) by query; a
// query for Direct3D fails, as on a machine without Direct3D. Objects and
// surfaces are reference counted: each query and each attached-surface
// request adds a reference, each release drops one.
//
// Real back end: the main SDL window goes full screen on the desktop at the
// exclusive cooperative level and shows the front buffer, scaled to the
// desktop with its aspect kept (black bars fill the rest). It is drawn on the
// main thread only: a blit or flip onto the primary surface shows it at once
// when made on the main thread; a change made elsewhere (the pointer timer
// drawing on the primary) is shown at the main thread's next message pump.
// Headless: nothing is shown; a test reads the front buffer with
// ddrawFrontBuffer.
//
// A surface lock holds the surface until its unlock; a lock or blit from
// another thread waits for it (DDLOCK_WAIT, DDBLTFAST_WAIT) or fails busy. A
// second lock from the thread that holds it fails busy at once.
//
// Texture surfaces (kDdsCapsTexture with a pixel format of 16 or 32 bits) may
// lie in system or video memory; video-memory ones count against the budget
// of the Direct3D stand-in (host/d3d.h) and fail with outOfVideoMemory beyond
// it.
//
// Faults (host/faults.h), each failing every call of its operation:
// "ddraw-enumerate", "ddraw-create", "ddraw-query-ddraw2",
// "ddraw-cooperative-normal", "ddraw-cooperative-exclusive",
// "ddraw-set-display-mode", "ddraw-create-surface:KIND",
// "ddraw-query-surface3:KIND", "ddraw-attached-surface", "ddraw-pixel-format",
// "ddraw-lock:KIND", "ddraw-restore", "ddraw-bltfast", "ddraw-flip", where KIND
// is "primary", "backbuffer", "offscreen", "zbuffer" or "texture".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/window.h"

namespace host {

enum class DdResult : int32_t {
    ok = 0,
    generic,
    invalidParams,    // a bad argument or description
    invalidObject,    // no such adapter, or the object is of no use any more
    invalidMode,      // a display mode the adapter does not have
    invalidCaps,      // surface capabilities that cannot go together
    invalidRect,      // a rectangle outside a surface
    noInterface,      // the interface asked for does not exist here
    noCooperativeLevel,
    noExclusiveMode,  // the call needs the exclusive level
    primaryExists,    // an object may have one primary surface
    surfaceLost,      // the surface's memory went with a mode change; restore it
    surfaceBusy,      // locked by another holder
    notLocked,
    notFlippable,
    notFound,         // no attached surface of those capabilities
    incompatible,     // surfaces of different pixel formats
    outOfVideoMemory, // a video-memory texture beyond what is left (DDERR_OUTOFVIDEOMEMORY)
};

// 16 bytes, as the system hands an adapter's identity out.
struct DdGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const DdGuid&) const = default;
};
static_assert(sizeof(DdGuid) == 16);

// Pixel format flags.
enum : uint32_t {
    kDdpfAlphaPixels = 0x1,
    kDdpfAlpha = 0x2,
    kDdpfFourCc = 0x4,
    kDdpfPaletteIndexed4 = 0x8,
    kDdpfPaletteIndexedTo8 = 0x10,
    kDdpfPaletteIndexed8 = 0x20,
    kDdpfRgb = 0x40,
    kDdpfYuv = 0x200,
    kDdpfZBuffer = 0x400,
    kDdpfPaletteIndexed1 = 0x800,
    kDdpfZPixels = 0x2000,
};

struct DdPixelFormat {
    uint32_t flags = 0;
    uint32_t fourCc = 0;
    uint32_t rgbBitCount = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
    bool operator==(const DdPixelFormat&) const = default;
};

// Surface description flags: which fields of a description are meant.
enum : uint32_t {
    kDdsdCaps = 0x1,
    kDdsdHeight = 0x2,
    kDdsdWidth = 0x4,
    kDdsdPitch = 0x8,
    kDdsdBackBufferCount = 0x20,
    kDdsdZBufferBitDepth = 0x40,
    kDdsdLpSurface = 0x800,
    kDdsdPixelFormat = 0x1000,
    kDdsdRefreshRate = 0x40000,
};

// Surface capabilities.
enum : uint32_t {
    kDdsCapsBackBuffer = 0x4,
    kDdsCapsComplex = 0x8,
    kDdsCapsFlip = 0x10,
    kDdsCapsFrontBuffer = 0x20,
    kDdsCapsOffscreenPlain = 0x40,
    kDdsCapsPrimarySurface = 0x200,
    kDdsCapsSystemMemory = 0x800,
    kDdsCapsTexture = 0x1000,
    kDdsCaps3dDevice = 0x2000,
    kDdsCapsVideoMemory = 0x4000,
    kDdsCapsZBuffer = 0x20000,
    kDdsCapsAllocateOnLoad = 0x4000000,
};

struct DdSurfaceDesc {
    uint32_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // bytes from one row to the next, at least width × bytes per pixel
    uint32_t backBufferCount = 0;
    uint32_t zBufferBitDepth = 0;
    uint32_t refreshRate = 0;
    void* surface = nullptr;  // the first pixel, while locked
    DdPixelFormat pixelFormat;
    uint32_t caps = 0;
};

struct DdRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Cooperative levels.
enum : uint32_t {
    kDdsclFullscreen = 0x1,
    kDdsclNormal = 0x8,
    kDdsclExclusive = 0x10,
};

enum : uint32_t {
    kDdLockWait = 0x1,
    kDdLockReadOnly = 0x10,
    kDdLockWriteOnly = 0x20,
};
enum : uint32_t { kDdBltFastWait = 0x10 };
enum : uint32_t { kDdFlipWait = 0x1 };

class DirectDrawSurface3;
class Direct3DTexture2;  // host/d3d.h

class DirectDrawSurface {
public:
    virtual ~DirectDrawSurface() = default;
    virtual uint32_t addRef() = 0;
    // The count left; the surface goes at 0 (a primary surface takes its
    // back buffer's implicit reference with it).
    virtual uint32_t release() = 0;
    virtual DdResult querySurface3(DirectDrawSurface3** out) = 0;
    // The whole surface: width, height, pitch, pixel format and, in
    // desc->surface, the first pixel. Held until unlock.
    virtual DdResult lock(DdSurfaceDesc* desc, uint32_t flags) = 0;
    virtual DdResult unlock(void* pixels) = 0;
    // Copies the source rectangle to (x, y); both must lie inside their
    // surfaces and the two formats must agree.
    virtual DdResult bltFast(int32_t x, int32_t y, DirectDrawSurface* source, const DdRect* sourceRect,
                             uint32_t flags) = 0;
    // On a primary surface with a back buffer: the two exchange their memory,
    // so the back buffer's picture is shown. The target must be null.
    virtual DdResult flip(DirectDrawSurface* target, uint32_t flags) = 0;
    virtual DdResult isLost() = 0;  // ok or surfaceLost
    // Makes a lost surface usable again; its pixels are cleared.
    virtual DdResult restore() = 0;
    virtual DdResult getPixelFormat(DdPixelFormat* format) = 0;
    virtual DdResult getSurfaceDesc(DdSurfaceDesc* desc) = 0;
    // The back buffer of a flipping primary (caps kDdsCapsBackBuffer), with a
    // reference added.
    virtual DdResult getAttachedSurface(uint32_t caps, DirectDrawSurface3** out) = 0;
    // Attaches a depth buffer of the same size to this surface.
    virtual DdResult addAttachedSurface(DirectDrawSurface* surface) = 0;
    // The Direct3D texture interface of a texture surface (kDdsCapsTexture),
    // with a reference added to the surface; noInterface for any other.
    virtual DdResult queryTexture2(Direct3DTexture2** out) = 0;
};

// The third surface interface: the same surface, reached by query.
class DirectDrawSurface3 : public DirectDrawSurface {};

// What Direct3D's device enumeration reports of one device: the
// capabilities of its triangle drawing (204 bytes, as the system lays it out).
struct D3dPrimitiveCaps {
    uint32_t size;
    uint32_t miscCaps;
    uint32_t rasterCaps;
    uint32_t zCompareCaps;
    uint32_t sourceBlendCaps;
    uint32_t destinationBlendCaps;
    uint32_t alphaCompareCaps;
    uint32_t shadeCaps;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t textureBlendCaps;
    uint32_t textureAddressCaps;
    uint32_t stippleWidth;
    uint32_t stippleHeight;
};

struct D3dDeviceDesc {
    uint32_t size;
    uint32_t flags;  // which of the fields below are valid (kD3dDd...)
    uint32_t colourModel;
    uint32_t deviceCaps;
    uint32_t transformCaps[2];
    uint32_t clipping;
    uint32_t lightingCaps[4];
    D3dPrimitiveCaps lineCaps;
    D3dPrimitiveCaps triangleCaps;
    uint32_t renderBitDepths;  // kDdbd... bits
    uint32_t zBufferBitDepths;
    uint32_t maxBufferSize;
    uint32_t maxVertexCount;
    uint32_t textureLimits[4];
    uint32_t stippleLimits[4];
};
static_assert(sizeof(D3dDeviceDesc) == 204);

// Valid fields of a device description.
enum : uint32_t {
    kD3dDdColourModel = 0x1,
    kD3dDdDeviceCaps = 0x2,
    kD3dDdTriangleCaps = 0x40,
    kD3dDdRenderBitDepth = 0x80,
    kD3dDdZBufferBitDepth = 0x100,
};
// Bit depths.
enum : uint32_t { kDdbd16 = 0x400, kDdbd32 = 0x100 };
// Device capabilities.
enum : uint32_t { kD3dDevCapsTlVertexSystemMemory = 0x40, kD3dDevCapsTextureVideoMemory = 0x200 };
// Triangle capabilities.
enum : uint32_t {
    kD3dCmpLessEqual = 0x8,
    kD3dAddressWrap = 0x1,
    kD3dTextureBlendModulate = 0x2,
    kD3dBlendZero = 0x1,
    kD3dBlendOne = 0x2,
    kD3dBlendSourceAlpha = 0x10,
    kD3dBlendInverseSourceAlpha = 0x20,
    kD3dShadeColourGouraudRgb = 0x8,
    kD3dShadeAlphaGouraudBlend = 0x4000,
    kD3dShadeAlphaGouraudStippled = 0x8000,
    kD3dRasterStipple = 0x200,
};

using D3dEnumDevicesCallback = int32_t (*)(const DdGuid* guid, const char* description, const char* name,
                                           const D3dDeviceDesc* hardware, const D3dDeviceDesc* software,
                                           void* context);  // non-zero: go on

// Direct3D as a DirectDraw object offers it (host/d3d.h).
class Direct3D2;

class DirectDraw2;

using DdEnumModesCallback = int32_t (*)(const DdSurfaceDesc* mode, void* context);  // non-zero: go on

class DirectDraw {
public:
    virtual ~DirectDraw() = default;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    virtual DdResult queryDirectDraw2(DirectDraw2** out) = 0;
    // noInterface, and *out null, unless the host offers Direct3D devices
    // (d3dSetDevices in host/d3d.h).
    virtual DdResult queryDirect3D2(Direct3D2** out) = 0;
    // kDdsclNormal, or kDdsclExclusive | kDdsclFullscreen (the window then
    // owns the screen).
    virtual DdResult setCooperativeLevel(WindowHandle window, uint32_t flags) = 0;
    // Every mode of the adapter, in its order; flags and template are not
    // used (null template: all modes).
    virtual DdResult enumDisplayModes(uint32_t flags, const DdSurfaceDesc* filter, void* context,
                                      DdEnumModesCallback callback) = 0;
    // Needs the exclusive level; a mode the adapter lacks is invalidMode.
    // Every existing surface of the adapter is lost by a mode change.
    virtual DdResult setDisplayMode(int32_t width, int32_t height, uint32_t bitsPerPixel, uint32_t refreshRate,
                                    uint32_t flags) = 0;
    // A primary surface (with kDdsdBackBufferCount and kDdsCapsFlip |
    // kDdsCapsComplex: a flipping chain, exclusive level only), an
    // off-screen plain surface or a depth buffer.
    virtual DdResult createSurface(const DdSurfaceDesc& desc, DirectDrawSurface** out) = 0;
};

// The second interface: the same object.
class DirectDraw2 : public DirectDraw {};

// The exports of "DDRAW". A null or all-zero identity means the primary
// adapter; the outer argument must be null.
using DdEnumCallback = int32_t (*)(const DdGuid* guid, const char* description, const char* name, void* context);
using DirectDrawCreateProc = DdResult (*)(const DdGuid* guid, DirectDraw** out, void* outer);
using DirectDrawEnumerateProc = DdResult (*)(DdEnumCallback callback, void* context);
DdResult directDrawCreate(const DdGuid* guid, DirectDraw** out, void* outer);
DdResult directDrawEnumerate(DdEnumCallback callback, void* context);

// Registers "DDRAW"'s exports with the library table.
void registerDirectDrawExports();

// The pixel formats of the standard modes.
inline constexpr DdPixelFormat kDdFormat565{kDdpfRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
inline constexpr DdPixelFormat kDdFormat8888{kDdpfRgb, 0, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0};

struct DdModeInfo {
    int32_t width;
    int32_t height;
    DdPixelFormat format;
};

struct DdAdapterInfo {
    bool hasGuid = false;  // the primary adapter has none
    DdGuid guid{};
    std::string description;
    std::string name;
    std::vector<DdModeInfo> modes;
    // The adapter whose Direct3D is the device drawn on OpenGL.
    bool drawsOnGl = false;
};

// The adapters the machine reports. By default one primary adapter with
// 320 × 240, 640 × 480, 800 × 600, 1024 × 768 and 1280 × 1024, each at
// 16 bits (5-6-5) and 32 bits. Where a GL context can be made
// (host/gl_context.h) and no test set the adapters, a second adapter "OpenGL
// 3D adapter" with the same modes follows, whose Direct3D offers the device
// drawn on OpenGL (host/d3d.h), so that the primary adapter keeps the
// software path. Tests may offer others; an empty list is a machine without
// a display driver.
std::vector<DdAdapterInfo> ddrawDefaultAdapters();
void ddrawSetAdapters(std::vector<DdAdapterInfo> adapters);

// Tests: extra bytes at the end of every row of the surfaces made from now
// on (the pitch then exceeds the row; rows are always padded to 8 bytes).
void ddrawSetPitchPadding(uint32_t bytes);
// Tests: every existing surface is lost, as when another program takes the
// screen.
void ddrawLoseSurfaces();

// What the screen shows: a copy of the front buffer (rows `pitch` bytes
// apart) and how often it has been changed by a blit, a flip or an unlock.
// Empty (width 0) while no primary surface exists.
struct FrontBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> pixels;
    uint64_t updates = 0;
    DdPixelFormat format;
};
FrontBuffer ddrawFrontBuffer();

// A 3D board's frame (RGB565 rows `strideBytes` apart) shown in the window
// in place of the primary surface (and read by ddrawFrontBuffer), until
// ddrawEndBoardFrame; the window goes
// full screen the first time. Shown at once on the thread that draws the
// window (the first caller, when no exclusive DirectDraw object named one),
// from other threads at the next message pump. The real back end only.
void ddrawShowBoardFrame(const uint16_t* pixels, int32_t width, int32_t height, uint32_t strideBytes);
void ddrawEndBoardFrame();

// The mode last set on the screen (0 × 0 before any), and how many objects
// and surfaces exist now.
struct DdDisplayModeNow {
    int32_t width;
    int32_t height;
    uint32_t bitsPerPixel;
};
DdDisplayModeNow ddrawDisplayMode();
uint32_t ddrawLiveObjects();
uint32_t ddrawLiveSurfaces();

}  // namespace host
