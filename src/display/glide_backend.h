// The Glide back end: a 3dfx board as a display driver, through the Glide
// library "GLIDE3X" loaded by name.
//
// Each board is one DisplayDriver entry (ddrawGuid's first word 1, its
// second the board's index; deviceGuid's first word 1) with its own 16-bit
// modes. Setting such a mode opens the board full screen at RGB565,
// installs the Glide present, capture and blitters and prepares the 3D state
// the Glide triangle path relies on. The DirectDraw routines that stay
// installed (frame lock and unlock, leave mode, the pointer routines) hand
// over to the routines here while a board is the current driver.
//
// Frames are drawn into the board's back buffer through its linear frame
// buffer: glideLockFrame locks it for writing, and a second time for reading
// because the write lock's memory cannot be read back, and holds displayBusy
// until glideUnlockFrame, so the pointer timer, the present and the triangle
// path never touch the board during a drawing pass.
//
// The library is loaded for the board search and freed after it, and loaded
// again by the first Glide mode set; from then on it stays loaded until the
// display shutdown, while closing the board (a mode change, deactivation)
// only closes its window and shuts Glide down. Every load by name takes one
// of the 16 entries of the loaded-library table for good, so loading it
// again for every mode set would run the table out after a dozen
// reactivations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/display_services.h"
#include "host/glide.h"
#include "platform/result.h"

struct DeviceTexture;  // the 3D engine's device texture record

// Set-mode errors.
inline constexpr ErrorNumber kErrGlideNoRefresh = 0x19;   // no refresh rate for the resolution
inline constexpr ErrorNumber kErrGlideResolution = 0x1a;  // not one of the six resolutions
inline constexpr ErrorNumber kErrGlideWindow = 0x50;      // the board window cannot be opened
// A capture that cannot read the frame (line 0 "100", as the 16-bit capture).
inline constexpr ErrorNumber kErrGlideCapture = 0x1b;

inline constexpr uint32_t kGlideMaxTextureUnits = 16;

// The rate in Hz of each refresh code.
inline constexpr uint32_t kGlideRefreshRates[9] = {60, 70, 72, 75, 80, 90, 100, 85, 120};

struct GlideState {
    uint32_t open = 0;  // glideOpen: 1 while a board is open for a mode
    host::GrContext context = 0;
    // The texture units of the open board (1 to 16) and the lowest and
    // highest texture-memory address of each (grTexMinAddress,
    // grTexMaxAddress), read by the 3D engine's texture code.
    uint32_t textureUnits = 0;
    uint32_t textureMin[kGlideMaxTextureUnits] = {};
    uint32_t textureMax[kGlideMaxTextureUnits] = {};
    // The Glide triangle path's state cache.
    uint32_t combineKind = 0;  // 1: textured
    uint32_t blendKind = 0;    // 0: source alpha, 1: additive, 2: opaque
    uint32_t depthMask = 0;
    const DeviceTexture* textureSource = nullptr;  // none
    DeviceTexture* residentFirst = nullptr;         // the textures resident on the board
    DeviceTexture* residentLast = nullptr;
    // The write and the read lock of the back buffer.
    host::GrLfbInfo writeLock{host::kGrLfbInfoSize, nullptr, 0, 0, 0};
    host::GrLfbInfo readLock{host::kGrLfbInfoSize, nullptr, 0, 0, 0};
    // From a pixel's write address to its read address, in bytes; 0 while
    // no read lock is held.
    std::ptrdiff_t lfbReadDistance = 0;
    const void* readAddress = nullptr;  // null while no read lock is held
    // The query of a mode set: the resolution, any refresh, 2 colour
    // buffers, 1 auxiliary buffer.
    host::GrResolution query{host::GR_QUERY_ANY, host::GR_QUERY_ANY, 2, 1};
};
extern GlideState glideState;

// A board's entry in the driver table.
bool glideIsBoard(int32_t driver);

// The 3D engine's Glide path registers how a device texture is made ready
// for the board (its level of detail, format and texels); every Glide mode
// set runs it over LiveTextureList. Until then there is nothing to prepare.
void glideSetTexturePreparer(void (*prepare)(DeviceTexture* texture));
void glidePrepareLiveTextures();

// Appends the boards and their modes (called by the display start before
// DirectDraw). Fails with libLoad's or libGetProc's error when the library
// or one of its functions cannot be loaded; no board is listed then.
Result<> glideEnumBoards();

// The mode set for a board entry, after the previous driver was closed. The
// bits per pixel are not used: a board runs at 16. Errors 0x1a, 0x19, 0x50,
// the library's, the memory manager's, or that of the rest of the set-mode
// chain; no driver is current after a failure.
Result<> glideSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver);

// Closes an open board (window and Glide); glideShutdown also frees the
// library.
void glideClose();
void glideShutdown();

// False, without an error number, when the board cannot be locked now
// (busy, or the board refuses); the caller skips its drawing pass.
bool glideLockFrame();
void glideUnlockFrame();

// Draws the pointer into the back buffer and swaps; the Surface is not
// looked at. A busy display drops the frame.
void glidePresent(Surface* surface);

// A new one-image sprite set of 32-bit pixels holding the rectangle of the
// back buffer, or the memory manager's error, or 0x1b ("100" in line 0)
// when the rectangle lies outside the screen or the board cannot read it.
Result<SpriteSet*> glideCapture(int32_t x, int32_t y, int32_t width, int32_t height);

// Draws the pointer into the frame when `mode` is 1 (the present); the
// pointer timer's calls draw nothing, since every frame is drawn whole.
void glidePointerDraw(int32_t mode);
void glidePointerRestore(Surface* surface);

// The Glide side of the 3D device's scene begin and end: nothing to do.
void glideBeginScene();
void glideEndScene();
