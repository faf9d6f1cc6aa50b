// The software rasteriser: the drivers that draw a sorted triangle queue on
// the screen or into a 32-bit picture, the three filler tables they dispatch
// through, the per-triangle set-up, and the depth buffer with its stamp.
//
// The depth buffer is never cleared between frames. Each frame's depths are
// offset by a stamp that drops by 0x1000000 per frame, so everything a new
// frame draws is nearer than anything left from earlier ones; the buffer is
// cleared only when the stamp runs out, once in 255 frames. View-space depths
// must stay below 0x1000000 for this to hold.
//
// Main thread only; the screen drivers run inside a frame lock of the
// display. Fillers keep their per-triangle work in static space, so
// triangles are drawn strictly one after the other.
#pragma once

#include <array>
#include <cstdint>

#include "display/display_services.h"
#include "engine3d/triangle_queue.h"
#include "platform/result.h"

// Draws one whole set-up triangle, clipped to the rectangle (pixels).
using TriFiller = void (*)(TriangleRecord& triangle, const ClipRect& clip);

// 64 fillers, indexed by bits 12-17 of the flags (fillerIndex): the blend
// mode, the flat bit, the textured bit and the remap bit. An empty entry (the
// blend modes without a routine) draws nothing.
using FillerTable = std::array<TriFiller, 64>;

constexpr uint32_t fillerIndex(uint32_t flags) { return (flags & 0x3F000) >> 12; }

// The five fillers of one shading and texturing group.
struct FillerGroup {
    TriFiller opaque;
    TriFiller alpha;
    TriFiller additive;
    TriFiller masked;
    TriFiller alphaDepth;
};

// The twenty fillers of one target.
struct FillerMembers {
    FillerGroup plainGouraud;
    FillerGroup plainFlat;
    FillerGroup texGouraud;
    FillerGroup texFlat;
};

// The table of one target: each group at its place, and in the remap half
// the same groups with every mode drawn by Alpha except Additive, which stays
// Additive.
constexpr FillerTable fillerTableFrom(const FillerMembers& members) {
    FillerTable table{};
    const FillerGroup* groups[4] = {&members.plainGouraud, &members.plainFlat, &members.texGouraud,
                                    &members.texFlat};
    for (uint32_t g = 0; g < 4; ++g) {
        const FillerGroup& group = *groups[g];
        const uint32_t base = g * 8;
        table[base + 0] = group.opaque;
        table[base + 1] = group.alpha;
        table[base + 2] = group.additive;
        table[base + 4] = group.masked;
        table[base + 6] = group.alphaDepth;
        table[32 + base + 0] = group.alpha;
        table[32 + base + 1] = group.alpha;
        table[32 + base + 2] = group.additive;
        table[32 + base + 4] = group.alpha;
        table[32 + base + 6] = group.alpha;
    }
    return table;
}

// The fillers' targets: the locked 16-bit screen, the locked 32-bit screen,
// and the 32-bit picture of rasterDrawQueueImage. Each is filled with
// fillerTableFrom by the fillers' unit.
extern FillerTable triFillers16;
extern FillerTable triFillers32;
extern FillerTable triFillersImage;

using RasterQueueDriver = void (*)(TriangleQueue* queue, const ClipRect& clip);
using RasterSetModeRoutine = decltype(DisplayServices::dispSetMode)::Routine;

// The depth buffer's pitch and rows always describe the buffer in place, so a
// render into a picture that swaps in a buffer of its own swaps all three.
struct RasterState {
    uint32_t depthPitch;     // bytes per depth row: the buffer's width * 4
    uint32_t* depthBuffer;   // rows from the top; greater = farther
    uint32_t depthRows;      // rows of the depth buffer
    uint32_t* imagePixels;   // the picture rasterDrawQueueImage draws into
    uint32_t depthStamp;     // added to every vertex depth by the set-up
    RasterSetModeRoutine previousSetMode;  // the set-mode chain below the rasteriser's hook
    RasterQueueDriver currentDriver;       // rasterDrawQueue16 or rasterDrawQueue32
    // Non-zero while a screen driver draws a queue, a new number for every
    // queue drawn: nothing but the fillers runs then, so what a filler works
    // out of a texture's palette holds until the number changes.
    uint32_t queueDraw;
};

extern RasterState rasterState;

// The screen drivers: walk the sorted queue, set up each triangle, draw it
// with the filler of its flags from triFillers16 or triFillers32 and count it
// in cameraState. Drawing is kept inside the depth buffer and the screen.
void rasterDrawQueue16(TriangleQueue* queue, const ClipRect& clip);
void rasterDrawQueue32(TriangleQueue* queue, const ClipRect& clip);

// Draws the queue into a 32-bit picture of width * height pixels, rows
// width * 4 bytes apart, with triFillersImage; the caller has put a depth
// buffer of the same shape in place. Textured triangles of image 99 or 113
// are left out (not set up, not drawn, not counted).
void rasterDrawQueueImage(TriangleQueue* queue, uint32_t* pixels, int32_t width, int32_t height);

// The stamp of the next frame: 0x1000000 lower; when it would reach zero or
// wrap, the depth buffer is filled with 0xFFFFFFFF and the stamp starts again
// at 0xFF000000.
void rasterNextDepthFrame();

// Brings a record into the form the fillers expect: vertices ordered by
// screen y (equal ones keep their order), screen x and y cut to whole pixels,
// the depth stamp added to every depth, the flat bit set exactly when the
// three colours are equal, and for a textured triangle u and v scaled to
// Fix12 texels of its texture.
void rasterSetupTriangle(TriangleRecord& triangle);

// The 3D view's start: puts rasterOnSetMode at the head of the display's
// set-mode chain (once, however often it runs), allocates the depth buffer
// for the current mode, chooses the screen driver by the screen's pixel size
// and sets the stamp to 0. Failure: the memory manager's error.
Result<> rasterInit();

// The rasteriser's link of the set-mode chain. Runs the rest of the chain
// first and returns its failure unchanged; then chooses the screen driver for
// the new screen, replaces the depth buffer by one of the new size, sets the
// stamp to 0 and derives the display's blend constants again. When the new
// buffer cannot be had, the memory manager's error is returned and the old
// buffer stays, drawing kept inside it.
Result<> rasterOnSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver);
