// A texture set: the textures built from one "gfx" picture, one descriptor
// per image in the picture's directory order, all in one memory block: the
// header below and imageCount descriptors right after it.
//
// The set refers to its picture and does not own it; the picture must
// outlive the set. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "engine3d/texture_descriptor.h"

struct TextureSet {
    SpriteSet* picture;  // what the set was built from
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
