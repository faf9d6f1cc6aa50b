// A 3D pipeline on OpenGL for the host's boards and devices (Glide in
// host/glide.cpp, Direct3D in host/d3d.cpp).
//
// A GlRaster is one frame: a colour buffer and a depth buffer in a
// frame-buffer object of the host's GL context (host/gl_context.h).
// Triangles in window coordinates (y downwards, the top row first) are
// gathered while the state they are drawn with stays the same and drawn in
// one go. Colours and texture coordinates are interpolated straight across
// the screen; a texel is looked up at (s/q, t/q), so perspective is
// corrected when the caller gives s*q, t*q and q.
//
// The callers keep their buffers in memory as well and move pixels between
// the two when one side reads what the other wrote: glRasterRead and
// glRasterWrite. Textures are made from the caller's texel bytes the first
// time they are drawn with and again after glRasterForgetTextures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The state a triangle is drawn with; compared as bytes, so a caller sets
// it whole (zero-initialised first). Codes are the Glide library's own
// (host/glide.h); Direct3D's are turned into them.
struct GlDrawState {
    uint32_t colourCombine[5];  // function, factor, local, other, invert
    uint32_t alphaCombine[5];
    uint32_t blend[4];  // source and destination of colour, then of alpha
    uint32_t alphaTestFunction;
    uint32_t alphaTestReference;  // 0 to 255
    uint32_t depthTest;           // 0: off
    uint32_t depthFunction;       // GR_CMP_...
    uint32_t depthMask;
    uint32_t colourMaskRgb;
    uint32_t colourMaskAlpha;
    uint32_t clip[4];  // min x, min y, max x, max y (exclusive)
    uint32_t constantColour;  // ARGB
    uint32_t textured;
    // Texture coordinates: 0 as the Glide board (256 along the longer side),
    // 1 from 0 to 1 across the texture.
    uint32_t normalisedCoordinates;
    uint32_t tmu, address, format;
    int32_t lod, aspect;
    uint32_t minFilter, magFilter, clampS, clampT;  // GR_TEXTUREFILTER_..., GR_TEXTURECLAMP_...
    uint32_t texFunction;
    uint32_t texAlphaFunction;
    uint32_t texInvert;
};

// One vertex: window position and depth (0 to 1), texture coordinates
// times q and q, colour from 0 to 1.
struct GlVertex {
    float x, y, depth;
    float s, t, q;
    float r, g, b, a;
};

// Texel formats beyond the Glide library's codes.
inline constexpr uint32_t kGlTexRgb555 = 0x100;

// A texture: its identity (a unit and an address, with its size and
// format) and its texel bytes, rows `rowPixels` texels apart (0: the width).
struct GlRasterTexture {
    uint32_t tmu = 0;
    uint32_t address = 0;
    int32_t lod = 0;     // log2 of the longer side
    int32_t aspect = 0;  // log2(width / height)
    uint32_t format = 0;
    const uint8_t* texels = nullptr;
    size_t bytes = 0;
    uint32_t rowPixels = 0;
    const uint32_t* palette = nullptr;  // 256 ARGB entries, for the palette formats
    // Sides that are no powers of two (0: from lod and aspect).
    int32_t width = 0;
    int32_t height = 0;
    // A texture of the same identity and another version is made again.
    uint64_t version = 0;
};

enum class GlPixelLayout { rgb565, rgb555, xrgb8888 };

struct GlRaster;
GlRaster* glRasterCreate();
void glRasterDestroy(GlRaster* r);

// Makes the frame of this size; false without a GL context on this thread.
bool glRasterOpen(GlRaster& r, int32_t width, int32_t height);
void glRasterClose(GlRaster& r);
bool glRasterActive(const GlRaster& r);

// Clears the clip rectangle: colour (ARGB and alpha) and depth (0 to 1) as
// asked.
void glRasterClear(GlRaster& r, const uint32_t (&clip)[4], bool colour, uint32_t argb, uint8_t alpha, bool depth,
                   double depthValue);

// Adds a triangle; `texture` is null for a draw that reads no texel.
void glRasterTriangle(GlRaster& r, const GlDrawState& state, const GlRasterTexture* texture, const GlVertex (&v)[3]);

// Draws the gathered triangles.
void glRasterFlush(GlRaster& r);

// The frame's colour into rows `strideBytes` apart, top row first; and back.
void glRasterRead(GlRaster& r, void* pixels, uint32_t strideBytes, GlPixelLayout layout);
void glRasterWrite(GlRaster& r, const void* pixels, uint32_t strideBytes, GlPixelLayout layout);

// Forgets the textures made from [address, address + bytes) of a unit.
void glRasterForgetTextures(GlRaster& r, uint32_t tmu, uint32_t address, uint32_t bytes);

struct GlRasterCounts {
    uint64_t batches = 0;
    uint64_t stateChanges = 0;
    uint64_t textureUploads = 0;
    uint64_t triangles = 0;
};
GlRasterCounts glRasterCounts(const GlRaster& r);

}  // namespace host
