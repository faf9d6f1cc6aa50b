// Texture sets: the textures of one "gfx" picture, one TextureDescriptor per
// image, shared by every device. The software fillers read the texels
// straight from the picture through the descriptor; a hardware path adds a
// device texture per image beside it.
//
// Every texture side is a power of two, so that the set-up can turn the
// queue's texture coordinates (0x100000 spanning the texture) into texels
// with a shift. The sides are those of the stored rectangle of the image,
// whose width is also its row length.
//
// A set is one block from the memory manager; it refers to its picture and
// does not own it, so the picture must outlive the set. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "engine3d/texture_descriptor.h"
#include "platform/result.h"

inline constexpr ErrorNumber kErrTextureSideNotPowerOfTwo = 0x2f;

struct TextureSet {
    SpriteSet* picture;
    uint32_t imageCount;
    // imageCount descriptors follow in the same block, in the picture's
    // directory order.
};
static_assert(sizeof(TextureSet) % alignof(TextureDescriptor) == 0);

inline std::span<TextureDescriptor> textureSetDescriptors(TextureSet* set) {
    return {reinterpret_cast<TextureDescriptor*>(set + 1), set->imageCount};
}
inline std::span<const TextureDescriptor> textureSetDescriptors(const TextureSet* set) {
    return {reinterpret_cast<const TextureDescriptor*>(set + 1), set->imageCount};
}

// Prepares the picture (spritePrepare through the display table: a null
// picture, one that is not "gfx" or a damaged one is 0x2c) and builds its
// set: per image, in directory order, no device texture, the log2 of the
// stored width and of the stored row count, the picture, the image's
// directory entry, its position and a new serial number. A side that is not
// a power of two (0 included) fails with kErrTextureSideNotPowerOfTwo and
// nothing is kept. A picture without images gives an empty set. No memory:
// the memory manager's error.
Result<TextureSet*> dev3dSoftCreateTextureSet(SpriteSet* picture);

// Gives the set's block back and returns the picture it was built from; no
// set, no picture.
SpriteSet* dev3dSoftFreeTextureSet(TextureSet* set);
