// The identity of one texture: what a queued triangle points at, what the
// triangle sort groups opaque triangles by, and what the software set-up and
// the fillers read the texel size and texels from.
//
// A descriptor lives inside its texture set from the set's building to its
// freeing. The sort never looks at its address: it groups by the serial number
// the set's builder gives every descriptor, so the draw order of a frame does
// not depend on where the heap happened to put the set.
#pragma once

#include <cstdint>

struct DeviceTexture;
struct SpriteSet;
struct SpriteImage;

struct TextureDescriptor {
    DeviceTexture* deviceTexture;  // the hardware path's record; none on the software device
    uint32_t widthLog2;            // of the image's stored width (its row length)
    uint32_t heightLog2;           // of the image's stored row count
    const SpriteSet* picture;
    // The bytes of its directory entry (a SpriteImage: palette number and
    // pixel offset) inside the picture. A directory may lie at any byte
    // offset, so this is a byte address, and the entry is copied out whole.
    const uint8_t* image;
    uint32_t imageIndex;       // position of the image in the picture, 0 for the first
    // 1..kTextureSerialMask, from textureSerialNext; never 0, which stands
    // for "untextured" in the sort key.
    uint32_t serial;
};

inline constexpr uint32_t kTextureSerialMask = 0x0FFFFFFF;

// The next serial number for a descriptor being built. Serials run from 1 to
// kTextureSerialMask and then start again at 1; two live descriptors share
// one only after 2^28 - 1 others were built in between. Main thread only.
uint32_t textureSerialNext();
