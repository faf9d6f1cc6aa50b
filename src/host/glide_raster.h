// The board's pixel pipeline on OpenGL, for host/glide.cpp.
//
// The colour buffer being drawn (the back buffer) and the depth buffer live
// in a frame-buffer object of the host's GL context (host/gl_context.h);
// triangles are gathered while the state they are drawn with stays the same
// and drawn in one go. The library keeps its buffers in memory as well (the
// frame-buffer lock hands those out) and moves pixels between the two when
// one side reads what the other wrote: glideRasterRead and glideRasterWrite.
//
// Texels come from the library's texture memory: a texture is turned into a
// GL texture the first time it is drawn with and again after a download
// over its bytes (glideRasterForgetTextures).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/glide.h"

namespace host {

// What a texture unit draws with: the source the library selected and the
// bytes of its largest level in texture memory.
struct GlideRasterTexture {
    uint32_t tmu = 0;
    uint32_t address = 0;
    int32_t lod = 0;     // log2 of the longer side
    int32_t aspect = 0;  // log2(width / height)
    uint32_t format = 0;
    const uint8_t* texels = nullptr;
    size_t bytes = 0;               // of the largest level
    const uint32_t* palette = nullptr;  // 256 entries, for GR_TEXFMT_P_8 and AP_88
};

// Makes the frame of a window of this size; false without a GL context on
// this thread (the library then draws nothing, as before a board is found).
bool glideRasterOpen(int32_t width, int32_t height);
void glideRasterClose();
bool glideRasterActive();

// Clears the clip window of the frame: colour (ARGB, alpha) and depth
// (0 to 0xffff) as the masks allow.
void glideRasterClear(const GlideRenderState& r, uint32_t argb, uint8_t alpha, uint32_t depth, bool writeDepth);

// Adds a triangle (three vertices laid out as the state says); `texture` is
// null for a draw that reads no texel.
void glideRasterTriangle(const GlideRenderState& r, const GlideRasterTexture* texture, const uint8_t* const v[3]);

// Draws the gathered triangles.
void glideRasterFlush();

// The frame's colour into RGB565 rows `strideBytes` apart, top row first;
// and back.
void glideRasterRead(uint16_t* pixels, uint32_t strideBytes);
void glideRasterWrite(const uint16_t* pixels, uint32_t strideBytes);

// Forgets the GL textures made from bytes of [address, address + bytes) of a
// unit's memory; every texture with tmu == kGlideMaxTmus.
void glideRasterForgetTextures(uint32_t tmu, uint32_t address, uint32_t bytes);

// Counts of the pipeline since the frame was made: state changes (a batch
// drawn because the state changed) and texture uploads.
struct GlideRasterCounts {
    uint64_t batches = 0;
    uint64_t stateChanges = 0;
    uint64_t textureUploads = 0;
    uint64_t triangles = 0;
};
GlideRasterCounts glideRasterCounts();

}  // namespace host
