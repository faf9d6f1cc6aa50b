// The Glide routines of the 3D device table (a 3dfx board, device kind 1;
// the Direct3D routines dispatch to them): the sorted triangle queue drawn
// triangle by triangle with the board's combine units, every texture kept
// converted to a 16-bit Glide texel format in host memory, and placed into
// the texture units' memory when first drawn. Once the memory is full, new
// textures replace the ones placed after the last placement, round the list
// of resident textures (GlideState's residentFirst is its head,
// residentLast the insertion point, the texture placed last).
//
// Main thread only; drawing takes displayBusy so that no frame is presented
// meanwhile.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "engine3d/device_texture.h"

struct TextureSet;
struct TriangleQueue;

// The 32-byte vertex the Glide mode set declares.
struct GlideVertex {
    float x;
    float y;
    float ooz;  // 2^30 / z
    float q;    // 4096 / (z + 4096)
    float unused;
    float s;
    float t;
    uint32_t colour;  // 0xAARRGGBB
};
static_assert(sizeof(GlideVertex) == 32);

void glideBeginFrame(ClipRect rect);
// Nothing is drawn when displayBusy is taken.
void glideDrawTriangles(TriangleQueue* queue, ClipRect clip);
// After the software set is built: a record per image, its texels prepared.
void glideCreateTextureSet(TextureSet* set);
SpriteSet* glideFreeTextureSet(TextureSet* set);
void glideUpdateTexture(TextureSet* set, uint32_t image);
void glideUpdateAlphaTexture(TextureSet* set, uint32_t image);
void glideRebuildTextures();

// The texel layout and texels at the current TextureDetailShift (lowered so
// that no side becomes 0); not resident. Without memory it keeps no texels
// and is never made resident.
void glidePrepareTexture(DeviceTexture* texture);
// Unlinks a resident texture, TMU -1, and frees its texels.
void glideEvictTexture(DeviceTexture* texture);
// Places the texture into texture memory and downloads it; it stays not
// resident when nothing can make room.
void glideMakeResident(DeviceTexture* texture);
// A Glide mode set's step for every live texture: the list of resident
// textures was emptied, so the texture is only marked not resident, and
// prepared again.
void glideReprepareTexture(DeviceTexture* texture);

// The texel bytes of a prepared texture.
uint32_t glideTextureBytes(const DeviceTexture* texture);
