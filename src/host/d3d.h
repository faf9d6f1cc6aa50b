// Direct3D (DirectX 5) as the game uses it, reached from a DirectDraw object
// (DirectDraw::queryDirect3D2): device enumeration, a device drawing on a
// flipping chain's back buffer, its viewport, texture surfaces with their
// handles, render states, scenes and triangle fans of transformed and lit
// vertices.
//
// No machine here has a Direct3D device, so by default no DirectDraw object
// gives Direct3D and the game keeps its software and Glide paths. A test or
// a run offers devices with d3dSetDevices; they then do on the CPU what the
// game asks of them, without drawing: render states are kept and read back,
// texture loads copy the system copy's pixels into the device copy, handles
// are handed out, and every call and every drawn primitive (with its
// vertices) is recorded (d3dCalls, d3dPrimitives). Primitives are not
// rasterised.
//
// Video memory: texture surfaces created in video memory take their pixel
// bytes (width × height × bytes per pixel) from one budget for the whole
// machine (d3dSetVideoMemory) and give them back when they go; a creation
// beyond what is left fails with DdResult::outOfVideoMemory. Screen and depth
// surfaces are not counted.
//
// Faults (host/faults.h): "d3d-create-device", "d3d-create-viewport",
// "d3d-enum-texture-formats", "d3d-set-viewport", "d3d-begin-scene",
// "d3d-get-handle", "d3d-load", and "d3d-render-state:N" (SetRenderState of
// state number N fails).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ddraw.h"

namespace host {

// Render state numbers.
enum : uint32_t {
    kD3dRsTextureHandle = 1,
    kD3dRsAntialias = 2,
    kD3dRsTextureAddress = 3,
    kD3dRsTexturePerspective = 4,
    kD3dRsZEnable = 7,
    kD3dRsFillMode = 8,
    kD3dRsShadeMode = 9,
    kD3dRsMonoEnable = 11,
    kD3dRsZWriteEnable = 14,
    kD3dRsAlphaTestEnable = 15,
    kD3dRsTextureMag = 17,
    kD3dRsTextureMin = 18,
    kD3dRsSourceBlend = 19,
    kD3dRsDestinationBlend = 20,
    kD3dRsTextureMapBlend = 21,
    kD3dRsCullMode = 22,
    kD3dRsZFunc = 23,
    kD3dRsAlphaRef = 24,
    kD3dRsAlphaFunc = 25,
    kD3dRsAlphaBlendEnable = 27,
    kD3dRsSpecularEnable = 29,
    kD3dRsStippledAlpha = 33,
};
inline constexpr uint32_t kD3dRenderStates = 64;  // numbers 0 to 63 are kept

// Values.
enum : uint32_t {
    kD3dCullNone = 1,
    kD3dShadeGouraud = 2,
    kD3dFillSolid = 3,
    kD3dCmpLessEqualValue = 4,
    kD3dTBlendModulateAlpha = 4,
    kD3dFilterLinear = 2,
    kD3dBlendValueZero = 1,
    kD3dBlendValueOne = 2,
    kD3dBlendValueSourceAlpha = 5,
    kD3dBlendValueInverseSourceAlpha = 6,
};
// Primitive and vertex types, draw flags, clear flags.
enum : uint32_t {
    kD3dPtTriangleFan = 6,
    kD3dVtTlVertex = 3,
    kD3dDpWait = 8,
    kD3dClearTarget = 1,
    kD3dClearZBuffer = 2
};

// A transformed and lit vertex (32 bytes, as the system lays it out).
struct D3dTlVertex {
    float sx;
    float sy;
    float sz;
    float rhw;
    uint32_t colour;  // 0xAARRGGBB
    uint32_t specular;
    float tu;
    float tv;
};
static_assert(sizeof(D3dTlVertex) == 32);

struct D3dViewport2 {
    uint32_t size;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    float clipX;
    float clipY;
    float clipWidth;
    float clipHeight;
    float minZ;
    float maxZ;
};

struct D3dRect {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

class Direct3DDevice2;

class Direct3DTexture2 {
public:
    virtual ~Direct3DTexture2() = default;
    // The count left; the interface and its surface reference go at 0.
    virtual uint32_t release() = 0;
    // Copies the source texture's pixels into this one; both must have the
    // same size and format.
    virtual DdResult load(Direct3DTexture2* source) = 0;
    // The device's handle of the texture, never 0, the same for every call.
    virtual DdResult getHandle(Direct3DDevice2* device, uint32_t* handle) = 0;
};

class Direct3DViewport2 {
public:
    virtual ~Direct3DViewport2() = default;
    virtual uint32_t release() = 0;
    virtual DdResult setViewport2(const D3dViewport2& viewport) = 0;
    virtual DdResult clear(uint32_t count, const D3dRect* rects, uint32_t flags) = 0;
};

using D3dEnumTextureFormatsCallback = int32_t (*)(const DdSurfaceDesc* format, void* context);  // non-zero: go on

class Direct3DDevice2 {
public:
    virtual ~Direct3DDevice2() = default;
    virtual uint32_t release() = 0;
    virtual DdResult addViewport(Direct3DViewport2* viewport) = 0;
    virtual DdResult setCurrentViewport(Direct3DViewport2* viewport) = 0;
    virtual DdResult enumTextureFormats(D3dEnumTextureFormatsCallback callback, void* context) = 0;
    virtual DdResult setRenderState(uint32_t state, uint32_t value) = 0;
    virtual DdResult getRenderState(uint32_t state, uint32_t* value) = 0;
    virtual DdResult beginScene() = 0;
    virtual DdResult endScene() = 0;
    // Needs a current viewport and an open scene; only triangle fans of TL
    // vertices with at least three vertices are accepted.
    virtual DdResult drawPrimitive(uint32_t primitive, uint32_t vertexType, const void* vertices, uint32_t count,
                                   uint32_t flags) = 0;
};

using D3dEnumDevicesCallback = int32_t (*)(const DdGuid* guid, const char* description, const char* name,
                                           const D3dDeviceDesc* hardware, const D3dDeviceDesc* software,
                                           void* context);  // non-zero: go on

class Direct3D2 {
public:
    virtual ~Direct3D2() = default;
    virtual uint32_t release() = 0;
    virtual DdResult enumDevices(D3dEnumDevicesCallback callback, void* context) = 0;
    // A device of one of the offered identities drawing on a surface made
    // with kDdsCaps3dDevice.
    virtual DdResult createDevice(const DdGuid& guid, DirectDrawSurface* target, Direct3DDevice2** out) = 0;
    virtual DdResult createViewport(Direct3DViewport2** out) = 0;
};

// ---- The offered devices, for tests ----

struct D3dDeviceConfig {
    DdGuid guid{};
    std::string description = "Emulated 3D device";
    std::string name = "Emulated HAL";
    D3dDeviceDesc hardware{};
    D3dDeviceDesc software{};
    // What EnumTextureFormats lists, in this order.
    std::vector<DdPixelFormat> textureFormats;
    // The device keeps culling whatever CULLMODE is set to (reads back
    // counter-clockwise culling, 3).
    bool keepsCulling = false;
    // The device draws on OpenGL (host/gl_context.h): scenes are drawn into
    // a frame of the GL context that holds the target's pixels from the
    // scene's start and gives them back at its end.
    bool drawsOnGl = false;
};

// A hardware device that can run the game (identifier first word 0x7d3d0001)
// with the texture formats 555, 565, 4444 and 1555 and render depths 16 and
// 32 bits.
D3dDeviceConfig d3dDefaultDevice();
// The device drawn on OpenGL, offered when a GL context can be made: the
// default device's capabilities and texture formats, drawing for real.
D3dDeviceConfig d3dGlDevice();
// Replaces the offered devices (empty: no Direct3D) and forgets every
// recorded call. Until a test calls it, the adapter drawn on OpenGL
// (host/ddraw.h) offers the device drawn on OpenGL.
void d3dSetDevices(std::vector<D3dDeviceConfig> devices);
// The video-memory budget for textures in bytes (4 MiB at start-up).
void d3dSetVideoMemory(uint32_t bytes);
uint32_t d3dVideoMemoryUsed();

struct D3dCall {
    std::string name;          // "SetRenderState", "DrawPrimitive", ...
    std::vector<double> args;  // the numeric arguments; pointers are left out
};
std::vector<D3dCall> d3dCalls();
void d3dClearCalls();

struct D3dPrimitive {
    uint32_t primitive;
    uint32_t vertexType;
    uint32_t flags;
    uint32_t textureHandle;  // the TEXTUREHANDLE state at the time of drawing
    std::vector<D3dTlVertex> vertices;
};
std::vector<D3dPrimitive> d3dPrimitives();

// The render state of the device made last (0 when none exists).
uint32_t d3dRenderState(uint32_t state);
uint32_t d3dLiveDevices();
uint32_t d3dLiveTextures();  // texture interfaces

// Used by the DirectDraw stand-in.
// Null while no device is offered: the devices a test set, else on the
// adapter drawn on OpenGL the device drawn on OpenGL.
Direct3D2* d3dCreateInterface(bool glAdapter);
// Whether the device drawn on OpenGL can be offered: no test set devices
// and a GL context can be made.
bool d3dGlAvailable();
bool d3dTakeVideoMemory(uint32_t bytes);
void d3dGiveVideoMemory(uint32_t bytes);
// A texture interface over the surface (one reference added to it).
Direct3DTexture2* d3dCreateTexture(DirectDrawSurface* surface);

}  // namespace host
