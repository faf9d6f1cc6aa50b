// The hardware paths' record of one texture image (one per image of a
// texture set, pointed to by its TextureDescriptor) and the choice of its
// texel format.
//
// On a Direct3D device a texture is kept twice: a system-memory copy
// converted to the device's texture format and reduced by the detail shift,
// and a device copy loaded from it when a triangle first needs it. On a 3dfx
// board its texels are kept converted in host memory and placed into a
// texture unit's memory when drawn.
//
// Every record lives in the display back end's LiveTextureList from its
// set's building to its freeing. Main thread only.
#pragma once

#include <cstdint>

#include "host/d3d.h"
#include "host/glide.h"

struct SpriteSet;

// The four texel formats of D3DTextureFormats (DDrawState's four pixel
// formats), by the source image.
enum class TextureFormat : uint32_t { directOpaque = 0, directAlpha = 1, paletteOpaque = 2, paletteAlpha = 3 };

struct DeviceTexture {
    // The device copy; handle 0 while there is none.
    host::DirectDrawSurface* deviceSurface;
    host::DirectDrawSurface3* deviceSurface3;
    host::Direct3DTexture2* deviceTexture2;
    // The system copy.
    host::DirectDrawSurface* systemSurface;
    host::DirectDrawSurface3* systemSurface3;
    host::Direct3DTexture2* systemTexture2;
    uint32_t handle;
    uint32_t useStamp;  // the use counter when last drawn
    SpriteSet* picture;
    uint32_t imageIndex;
    TextureFormat format;
    uint32_t detailShift;  // the size reduction of the texels: 0, 1 or 2
    // The Glide fields: texel layout and data (host memory; null: none),
    // the texture unit (-1: not resident), the start address in its memory
    // and the next resident texture.
    host::GrTexInfo glideInfo;
    int32_t tmu;
    uint32_t address;
    DeviceTexture* next;
};

// Palettised images: opaque when all 256 palette colours have alpha 0xff;
// 32-bit images: opaque when every stored pixel has alpha 0xff.
TextureFormat d3dChooseTextureFormat(const SpriteSet* picture, uint32_t image);

// A new zeroed record for one image of the picture (TMU -1, handle 0), or
// null without memory.
DeviceTexture* deviceTextureAllocate(SpriteSet* picture, uint32_t image, TextureFormat format, uint32_t detailShift);
void deviceTextureFree(DeviceTexture* texture);

// The first free entry of LiveTextureList takes the texture; false when the
// list is full (or does not exist).
bool liveTextureAdd(DeviceTexture* texture);
void liveTextureRemove(DeviceTexture* texture);
