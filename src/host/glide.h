// Glide 3, the library "GLIDE3X" of a 3dfx board, and the board it drives.
//
// No machine here has a 3dfx board, so "GLIDE3X" is absent unless a test or
// a run asks for it ("has-library:GLIDE3X", host/libraries.h). Then the
// library drives emulated boards that do on the CPU what the game asks:
//
// - a board list (glideSetBoards; by default one board with two texture
//   units offering 640 by 480, 800 by 600 and 1024 by 768, each at 60, 72
//   and 85 Hz), queried through grGet, grGetString and grQueryResolutions;
// - one full-screen window at a time on the selected board with its colour
//   buffers (RGB565) and its 16-bit depth buffer. Rows of a buffer lie
//   kGlideStride bytes apart (4096 beyond 1024 pixels), wider than the mode,
//   as on the board;
// - the linear frame buffer: a write lock and a read lock of a colour
//   buffer hand out two different addresses over the same pixels (the board's
//   write and read apertures), with the same stride;
// - buffer swap, buffer clear, region reads and writes;
// - the render state that the state calls set (readable whole through
//   grGlideGetState and by tests through glideRenderState), texture memory
//   per texture unit that downloads write into, and a record of every drawn
//   primitive with the bytes of its vertices. Primitives are not rasterised.
//
// Every call is recorded (glideCalls) so tests can check what the game sent
// and in which order; opening and closing the window are also traced
// ("glide-open:640x480", "glide-close", host/trace.h).
//
// The exports carry the decorated names of the 32-bit library: an
// underscore, the name, an at sign and the byte count of the arguments
// ("_grBufferSwap@4").
//
// Faults (host/faults.h): "glide-no-board" (grGet(GR_NUM_BOARDS) reports 0),
// "glide-win-open" (grSstWinOpen gives no context), "glide-lfb-write-lock" and
// "glide-lfb-read-lock" (those locks fail), "glide-lfb-read-stride" (a read
// lock reports a stride other than the write lock's), "glide-read-region"
// (grLfbReadRegion fails).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/window.h"

namespace host {

using GrContext = uint32_t;  // 0: none
using GrProc = void (*)();
using GrErrorCallback = void (*)(const char* message, bool fatal);

struct GrResolution {
    uint32_t resolution;
    uint32_t refresh;
    int32_t numColorBuffers;
    int32_t numAuxBuffers;
};
static_assert(sizeof(GrResolution) == 16);

// The record of a frame-buffer lock. The library checks `size`, the
// record's size in its 32-bit form, as the record's version.
struct GrLfbInfo {
    int32_t size;
    void* lfbPtr;
    uint32_t strideInBytes;
    uint32_t writeMode;
    uint32_t origin;
};
inline constexpr int32_t kGrLfbInfoSize = 20;

struct GrTexInfo {
    int32_t smallLodLog2;
    int32_t largeLodLog2;
    int32_t aspectRatioLog2;  // log2(width / height)
    uint32_t format;
    void* data;
};

// A texture file's description (gu3dfGetInfo) and its data (gu3dfLoad, into
// `data`, which the caller points at memRequired bytes).
struct Gu3dfInfo {
    uint32_t width;
    uint32_t height;
    int32_t smallLod;
    int32_t largeLod;
    int32_t aspectRatio;
    uint32_t format;
    uint32_t palette[256];  // of the palette formats
    void* data;
    uint32_t memRequired;
};

inline constexpr uint32_t FXFALSE = 0;
inline constexpr uint32_t GR_QUERY_ANY = 0xffffffffu;

// grGet
inline constexpr uint32_t GR_BITS_DEPTH = 0x01;
inline constexpr uint32_t GR_BITS_RGBA = 0x02;
inline constexpr uint32_t GR_FOG_TABLE_ENTRIES = 0x04;
inline constexpr uint32_t GR_GAMMA_TABLE_ENTRIES = 0x05;
inline constexpr uint32_t GR_GLIDE_STATE_SIZE = 0x06;
inline constexpr uint32_t GR_GLIDE_VERTEXLAYOUT_SIZE = 0x07;
inline constexpr uint32_t GR_MAX_TEXTURE_SIZE = 0x0a;
inline constexpr uint32_t GR_MAX_TEXTURE_ASPECT_RATIO = 0x0b;
inline constexpr uint32_t GR_MEMORY_FB = 0x0c;
inline constexpr uint32_t GR_MEMORY_TMU = 0x0d;
inline constexpr uint32_t GR_NUM_BOARDS = 0x0f;
inline constexpr uint32_t GR_NUM_FB = 0x11;
inline constexpr uint32_t GR_NUM_TMU = 0x13;

// grGetString
inline constexpr uint32_t GR_EXTENSION = 0xa0;
inline constexpr uint32_t GR_HARDWARE = 0xa1;
inline constexpr uint32_t GR_RENDERER = 0xa2;
inline constexpr uint32_t GR_VENDOR = 0xa3;
inline constexpr uint32_t GR_VERSION = 0xa4;

// Screen resolutions and refresh rates.
inline constexpr uint32_t GR_RESOLUTION_320x240 = 0x1;
inline constexpr uint32_t GR_RESOLUTION_512x384 = 0x3;
inline constexpr uint32_t GR_RESOLUTION_640x400 = 0x6;
inline constexpr uint32_t GR_RESOLUTION_640x480 = 0x7;
inline constexpr uint32_t GR_RESOLUTION_800x600 = 0x8;
inline constexpr uint32_t GR_RESOLUTION_960x720 = 0x9;
inline constexpr uint32_t GR_RESOLUTION_1024x768 = 0xc;
inline constexpr uint32_t GR_RESOLUTION_1280x1024 = 0xd;
inline constexpr uint32_t GR_RESOLUTION_1600x1200 = 0xe;
inline constexpr uint32_t GR_RESOLUTION_1152x864 = 0x10;
inline constexpr uint32_t GR_REFRESH_60Hz = 0x0;
inline constexpr uint32_t GR_REFRESH_70Hz = 0x1;
inline constexpr uint32_t GR_REFRESH_72Hz = 0x2;
inline constexpr uint32_t GR_REFRESH_75Hz = 0x3;
inline constexpr uint32_t GR_REFRESH_80Hz = 0x4;
inline constexpr uint32_t GR_REFRESH_90Hz = 0x5;
inline constexpr uint32_t GR_REFRESH_100Hz = 0x6;
inline constexpr uint32_t GR_REFRESH_85Hz = 0x7;
inline constexpr uint32_t GR_REFRESH_120Hz = 0x8;

// The size of a resolution code in pixels; false for a code the library
// does not know.
bool glideResolutionSize(uint32_t resolution, int32_t& width, int32_t& height);

inline constexpr uint32_t GR_COLORFORMAT_ARGB = 0x0;
inline constexpr uint32_t GR_ORIGIN_UPPER_LEFT = 0x0;
inline constexpr uint32_t GR_ORIGIN_LOWER_LEFT = 0x1;
inline constexpr uint32_t GR_WINDOW_COORDS = 0x00;
inline constexpr uint32_t GR_CLIP_COORDS = 0x01;

// Vertex layout.
inline constexpr uint32_t GR_PARAM_XY = 0x01;
inline constexpr uint32_t GR_PARAM_Z = 0x02;
inline constexpr uint32_t GR_PARAM_W = 0x03;
inline constexpr uint32_t GR_PARAM_Q = 0x04;
inline constexpr uint32_t GR_PARAM_FOG_EXT = 0x05;
inline constexpr uint32_t GR_PARAM_A = 0x10;
inline constexpr uint32_t GR_PARAM_RGB = 0x20;
inline constexpr uint32_t GR_PARAM_PARGB = 0x30;
inline constexpr uint32_t GR_PARAM_ST0 = 0x40;
inline constexpr uint32_t GR_PARAM_ST1 = 0x41;
inline constexpr uint32_t GR_PARAM_ST2 = 0x42;
inline constexpr uint32_t GR_PARAM_Q0 = 0x50;
inline constexpr uint32_t GR_PARAM_Q1 = 0x51;
inline constexpr uint32_t GR_PARAM_Q2 = 0x52;
inline constexpr uint32_t GR_PARAM_DISABLE = 0x00;
inline constexpr uint32_t GR_PARAM_ENABLE = 0x01;
inline constexpr uint32_t GR_VERTEX_PARAMETER = 0x41;  // grReset: the vertex layout

// Primitives of the vertex arrays.
inline constexpr uint32_t GR_POINTS = 0;
inline constexpr uint32_t GR_LINE_STRIP = 1;
inline constexpr uint32_t GR_LINES = 2;
inline constexpr uint32_t GR_POLYGON = 3;
inline constexpr uint32_t GR_TRIANGLE_STRIP = 4;
inline constexpr uint32_t GR_TRIANGLE_FAN = 5;
inline constexpr uint32_t GR_TRIANGLES = 6;

inline constexpr uint32_t GR_CULL_DISABLE = 0x0;
inline constexpr uint32_t GR_DEPTHBUFFER_DISABLE = 0x0;
inline constexpr uint32_t GR_DEPTHBUFFER_ZBUFFER = 0x1;
inline constexpr uint32_t GR_CMP_LEQUAL = 0x3;
inline constexpr uint32_t GR_CMP_GEQUAL = 0x6;
inline constexpr uint32_t GR_CMP_ALWAYS = 0x7;

// Texture units, modes and formats.
inline constexpr uint32_t GR_TMU0 = 0x0;
inline constexpr uint32_t GR_MIPMAP_DISABLE = 0x0;
inline constexpr uint32_t GR_TEXTURECLAMP_WRAP = 0x0;
inline constexpr uint32_t GR_TEXTUREFILTER_POINT_SAMPLED = 0x0;
inline constexpr uint32_t GR_TEXTUREFILTER_BILINEAR = 0x1;
inline constexpr uint32_t GR_MIPMAPLEVELMASK_EVEN = 0x1;
inline constexpr uint32_t GR_MIPMAPLEVELMASK_ODD = 0x2;
inline constexpr uint32_t GR_MIPMAPLEVELMASK_BOTH = 0x3;
inline constexpr uint32_t GR_TEXFMT_8BIT = 0x0;  // formats below 0x8 have one byte a texel
inline constexpr uint32_t GR_TEXFMT_P_8 = 0x5;
inline constexpr uint32_t GR_TEXFMT_16BIT = 0x8;
inline constexpr uint32_t GR_TEXFMT_AP_88 = 0xe;
inline constexpr uint32_t GR_TEXFMT_RGB_565 = 0xa;
inline constexpr uint32_t GR_TEXFMT_ARGB_1555 = 0xb;
inline constexpr uint32_t GR_TEXFMT_ARGB_4444 = 0xc;
inline constexpr uint32_t GR_TEXFMT_ARGB_8888 = 0x12;
inline constexpr uint32_t GR_TEXTABLE_PALETTE = 0x2;
inline constexpr int32_t GR_LOD_LOG2_256 = 8;
inline constexpr int32_t GR_LOD_LOG2_1 = 0;

// Combine units and blending.
inline constexpr uint32_t GR_COMBINE_FUNCTION_ZERO = 0x0;
inline constexpr uint32_t GR_COMBINE_FUNCTION_LOCAL = 0x1;
inline constexpr uint32_t GR_COMBINE_FUNCTION_SCALE_OTHER = 0x3;
inline constexpr uint32_t GR_COMBINE_FACTOR_ZERO = 0x0;
inline constexpr uint32_t GR_COMBINE_FACTOR_LOCAL = 0x1;
inline constexpr uint32_t GR_COMBINE_LOCAL_ITERATED = 0x0;
inline constexpr uint32_t GR_COMBINE_OTHER_TEXTURE = 0x1;
inline constexpr uint32_t GR_COMBINE_OTHER_CONSTANT = 0x2;
inline constexpr uint32_t GR_BLEND_ZERO = 0x0;
inline constexpr uint32_t GR_BLEND_SRC_ALPHA = 0x1;
inline constexpr uint32_t GR_BLEND_ONE = 0x4;
inline constexpr uint32_t GR_BLEND_ONE_MINUS_SRC_ALPHA = 0x5;

// Buffers and the linear frame buffer.
inline constexpr uint32_t GR_BUFFER_FRONTBUFFER = 0x0;
inline constexpr uint32_t GR_BUFFER_BACKBUFFER = 0x1;
inline constexpr uint32_t GR_BUFFER_AUXBUFFER = 0x2;
inline constexpr uint32_t GR_LFB_READ_ONLY = 0x00;
inline constexpr uint32_t GR_LFB_WRITE_ONLY = 0x01;
inline constexpr uint32_t GR_LFB_NOIDLE = 0x10;
inline constexpr uint32_t GR_LFBWRITEMODE_565 = 0x0;
inline constexpr uint32_t GR_LFBWRITEMODE_ANY = 0xff;
inline constexpr uint32_t GR_LFB_SRC_FMT_565 = 0x0;
inline constexpr uint32_t GR_LFB_SRC_FMT_ZA16 = 0xf;

// Bytes between rows of a colour or depth buffer up to 1024 pixels wide.
inline constexpr uint32_t kGlideStride = 2048;

// The 88 exports, in the library's order.
void grAADrawTriangle(const void* a, const void* b, const void* c, bool abAntialias, bool bcAntialias,
                      bool caAntialias);
void grAlphaBlendFunction(uint32_t rgbSource, uint32_t rgbDestination, uint32_t alphaSource,
                          uint32_t alphaDestination);
void grAlphaCombine(uint32_t function, uint32_t factor, uint32_t local, uint32_t other, bool invert);
void grAlphaControlsITRGBLighting(bool enable);
void grAlphaTestFunction(uint32_t function);
void grAlphaTestReferenceValue(uint8_t value);
void grBufferClear(uint32_t colour, uint8_t alpha, uint32_t depth);
void grBufferSwap(uint32_t swapInterval);
void grChromakeyMode(uint32_t mode);
void grChromakeyValue(uint32_t value);
void grClipWindow(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY);
void grColorCombine(uint32_t function, uint32_t factor, uint32_t local, uint32_t other, bool invert);
void grColorMask(bool rgb, bool alpha);
void grConstantColorValue(uint32_t value);
void grCoordinateSpace(uint32_t mode);
void grCullMode(uint32_t mode);
void grDepthBiasLevel(int32_t level);
void grDepthBufferFunction(uint32_t function);
void grDepthBufferMode(uint32_t mode);
void grDepthMask(bool mask);
void grDepthRange(float nearDepth, float farDepth);
void grDisable(uint32_t mode);
void grDisableAllEffects();
void grDitherMode(uint32_t mode);
void grDrawLine(const void* v1, const void* v2);
void grDrawPoint(const void* point);
void grDrawTriangle(const void* a, const void* b, const void* c);
void grDrawVertexArray(uint32_t mode, uint32_t count, void* pointers);
void grDrawVertexArrayContiguous(uint32_t mode, uint32_t count, void* vertices, uint32_t stride);
void grEnable(uint32_t mode);
void grErrorSetCallback(GrErrorCallback callback);
void grFinish();
void grFlush();
void grFogColorValue(uint32_t colour);
void grFogMode(uint32_t mode);
void grFogTable(const uint8_t* table);
uint32_t grGet(uint32_t pname, uint32_t plength, int32_t* params);
GrProc grGetProcAddress(const char* name);
const char* grGetString(uint32_t pname);
void grGlideGetState(void* state);
void grGlideGetVertexLayout(void* layout);
void grGlideInit();
void grGlideSetState(const void* state);
void grGlideSetVertexLayout(const void* layout);
void grGlideShutdown();
void grLfbConstantAlpha(uint8_t alpha);
void grLfbConstantDepth(uint32_t depth);
bool grLfbLock(uint32_t type, uint32_t buffer, uint32_t writeMode, uint32_t origin, bool pixelPipeline,
               GrLfbInfo* info);
bool grLfbReadRegion(uint32_t sourceBuffer, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     uint32_t destinationStride, void* destination);
bool grLfbUnlock(uint32_t type, uint32_t buffer);
bool grLfbWriteRegion(uint32_t destinationBuffer, uint32_t x, uint32_t y, uint32_t sourceFormat, uint32_t width,
                      uint32_t height, bool pixelPipeline, int32_t sourceStride, const void* source);
void grLoadGammaTable(uint32_t entries, const uint32_t* red, const uint32_t* green, const uint32_t* blue);
int32_t grQueryResolutions(const GrResolution* resolutionTemplate, GrResolution* output);
void grRenderBuffer(uint32_t buffer);
bool grReset(uint32_t what);
bool grSelectContext(GrContext context);
void grSstOrigin(uint32_t origin);
void grSstSelect(int32_t board);
bool grSstWinClose(GrContext context);
GrContext grSstWinOpen(WindowHandle window, uint32_t resolution, uint32_t refresh, uint32_t colourFormat,
                       uint32_t origin, int32_t colourBuffers, int32_t auxBuffers);
uint32_t grTexCalcMemRequired(int32_t smallLod, int32_t largeLod, int32_t aspect, uint32_t format);
void grTexClampMode(uint32_t tmu, uint32_t sMode, uint32_t tMode);
void grTexCombine(uint32_t tmu, uint32_t rgbFunction, uint32_t rgbFactor, uint32_t alphaFunction,
                  uint32_t alphaFactor, bool rgbInvert, bool alphaInvert);
void grTexDetailControl(uint32_t tmu, int32_t lodBias, uint8_t detailScale, float detailMax);
void grTexDownloadMipMap(uint32_t tmu, uint32_t startAddress, uint32_t evenOdd, const GrTexInfo* info);
void grTexDownloadMipMapLevel(uint32_t tmu, uint32_t startAddress, int32_t thisLod, int32_t largeLod,
                              int32_t aspect, uint32_t format, uint32_t evenOdd, const void* data);
bool grTexDownloadMipMapLevelPartial(uint32_t tmu, uint32_t startAddress, int32_t thisLod, int32_t largeLod,
                                     int32_t aspect, uint32_t format, uint32_t evenOdd, const void* data,
                                     int32_t firstRow, int32_t lastRow);
void grTexDownloadTable(uint32_t type, const void* data);
void grTexDownloadTablePartial(uint32_t type, const void* data, int32_t first, int32_t last);
void grTexFilterMode(uint32_t tmu, uint32_t minFilter, uint32_t magFilter);
void grTexLodBiasValue(uint32_t tmu, float bias);
uint32_t grTexMaxAddress(uint32_t tmu);
uint32_t grTexMinAddress(uint32_t tmu);
void grTexMipMapMode(uint32_t tmu, uint32_t mode, bool lodBlend);
void grTexMultibase(uint32_t tmu, bool enable);
void grTexMultibaseAddress(uint32_t tmu, uint32_t range, uint32_t startAddress, uint32_t evenOdd,
                           const GrTexInfo* info);
void grTexNCCTable(uint32_t table);
void grTexSource(uint32_t tmu, uint32_t startAddress, uint32_t evenOdd, const GrTexInfo* info);
uint32_t grTexTextureMemRequired(uint32_t evenOdd, const GrTexInfo* info);
void grVertexLayout(uint32_t param, int32_t offset, uint32_t mode);
void grViewport(int32_t x, int32_t y, int32_t width, int32_t height);
bool gu3dfGetInfo(const char* fileName, Gu3dfInfo* info);
bool gu3dfLoad(const char* fileName, Gu3dfInfo* info);
void guFogGenerateExp(uint8_t* table, float density);
void guFogGenerateExp2(uint8_t* table, float density);
void guFogGenerateLinear(uint8_t* table, float nearW, float farW);
float guFogTableIndexToW(int32_t index);
void guGammaCorrectionRGB(float red, float green, float blue);

// Registers the "GLIDE3X" exports with the library table.
void registerGlideExports();

// ---- The emulated boards, for tests ----

struct GlideBoardConfig {
    std::string hardware = "Emulated 3D board";  // grGetString(GR_HARDWARE)
    uint32_t textureUnits = 2;
    uint32_t textureMemory = 2u << 20;  // bytes per texture unit
    // What grQueryResolutions offers: resolution and refresh codes.
    std::vector<GrResolution> modes;
};
// The default: one board, two texture units, 640 by 480, 800 by 600 and
// 1024 by 768 at 60, 72 and 85 Hz.
GlideBoardConfig glideDefaultBoard();
// The board drawn on OpenGL (host/gl_context.h), offered when a context can
// be made: two texture units of 4 MB, the resolutions of 640 by 480 up to
// 1600 by 1200 that fit the desktop, each at 60, 72 and 85 Hz.
GlideBoardConfig glideGlBoard();
// Replaces the boards; an open window is closed first.
void glideSetBoards(const std::vector<GlideBoardConfig>& boards);
// The default board again, Glide shut down, no recorded calls.
void glideResetBoards();

struct GlideCall {
    std::string name;          // undecorated ("grBufferSwap")
    std::vector<double> args;  // the numeric arguments; pointers are left out
};
std::vector<GlideCall> glideCalls();
void glideClearCalls();

struct GlideWindowInfo {
    bool open = false;
    int32_t board = -1;
    uint32_t resolution = 0;
    uint32_t refresh = 0;
    uint32_t colourFormat = 0;
    uint32_t origin = 0;
    int32_t colourBuffers = 0;
    int32_t auxBuffers = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t stride = 0;  // bytes between rows
    uint32_t swaps = 0;   // buffer swaps since the window opened
    uint32_t locks = 0;   // frame-buffer locks held now
};
GlideWindowInfo glideWindow();

// The pixels of a colour buffer of the open window (front or back), width ×
// height, rows without padding; empty without a window.
std::vector<uint16_t> glideBufferPixels(uint32_t buffer);
// Writes pixels into a colour buffer the same way (tests prepare a screen).
void glideSetBufferPixels(uint32_t buffer, const std::vector<uint16_t>& pixels);

// The state the state calls set.
struct GlideVertexParam {
    uint32_t param;
    int32_t offset;
};
struct GlideTmuState {
    uint32_t mipMapMode = 0;
    bool lodBlend = false;
    uint32_t clampS = 0, clampT = 0;
    uint32_t minFilter = 0, magFilter = 0;
    uint32_t rgbFunction = 0, rgbFactor = 0, alphaFunction = 0, alphaFactor = 0;
    bool rgbInvert = false, alphaInvert = false;
    uint32_t sourceAddress = 0, sourceEvenOdd = 0;
    int32_t sourceSmallLod = 0, sourceLargeLod = 0, sourceAspect = 0;
    uint32_t sourceFormat = 0;
    bool sourceSet = false;
    float lodBias = 0;
    int32_t detailLodBias = 0;
    uint8_t detailScale = 0;
    float detailMax = 0;
    bool multibase = false;
    uint32_t multibaseAddress[4] = {};  // by range: 32 to 1, 64, 128, 256 texels
};
inline constexpr uint32_t kGlideMaxTmus = 3;
inline constexpr uint32_t kGlideMaxVertexParams = 16;
struct GlideRenderState {
    uint32_t coordinateSpace = GR_WINDOW_COORDS;
    uint32_t cullMode = 0;
    uint32_t depthBufferMode = 0;
    uint32_t depthFunction = GR_CMP_LEQUAL;
    bool depthMask = false;
    int32_t depthBias = 0;
    float depthNear = 0, depthFar = 1;
    uint32_t colourCombine[5] = {};  // function, factor, local, other, invert
    uint32_t alphaCombine[5] = {};
    uint32_t blend[4] = {GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO};
    uint32_t alphaTestFunction = GR_CMP_ALWAYS;
    uint8_t alphaTestReference = 0;
    bool alphaControlsLighting = false;
    uint32_t chromakeyMode = 0, chromakeyValue = 0;
    uint32_t constantColour = 0;
    bool colourMaskRgb = true, colourMaskAlpha = false;
    uint32_t clip[4] = {};  // min x, min y, max x, max y (exclusive)
    int32_t viewport[4] = {};
    uint32_t fogMode = 0, fogColour = 0;
    uint8_t fogTable[64] = {};
    uint32_t ditherMode = 0;
    uint32_t enabled = 0;  // one bit per grEnable mode below 32
    uint32_t renderBuffer = GR_BUFFER_BACKBUFFER;
    uint32_t origin = GR_ORIGIN_UPPER_LEFT;
    uint8_t lfbConstantAlpha = 0xff;
    uint32_t lfbConstantDepth = 0;
    uint32_t nccTable = 0;
    float gamma[3] = {1, 1, 1};  // from guGammaCorrectionRGB
    uint32_t gammaEntries = 0;   // from grLoadGammaTable, which replaces the curve
    uint32_t gammaTable[3][32] = {};
    uint32_t vertexParams = 0;
    GlideVertexParam vertexLayout[kGlideMaxVertexParams] = {};
    GlideTmuState tmu[kGlideMaxTmus] = {};
};
GlideRenderState glideRenderState();

// A drawn primitive: grDrawPoint, grDrawLine and grDrawTriangle give the
// kinds GR_POINTS, GR_LINES and GR_TRIANGLES; the arrays give their mode.
// Each vertex's bytes run up to the end of the last parameter of the layout.
struct GlidePrimitive {
    uint32_t mode;
    bool antialiased;
    std::vector<std::vector<uint8_t>> vertices;
};
std::vector<GlidePrimitive> glidePrimitives();

// A copy of texture memory of a unit of the selected board.
std::vector<uint8_t> glideTextureMemory(uint32_t tmu, uint32_t address, uint32_t bytes);

}  // namespace host
