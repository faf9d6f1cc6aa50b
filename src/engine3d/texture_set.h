// A texture set: the textures built from one "gfx" picture, one descriptor
// per image in the picture's directory order, all in one memory block: the
// header below and imageCount descriptors right after it.
//
// The set refers to its picture and does not own it; the picture must
// outlive the set. Drawing code reaches an image's descriptor only through
// textureSetDescriptor, which checks the index against the set.
#pragma once

#include <cstdint>

#include "engine3d/texture_descriptor.h"

struct SpriteSet;

struct TextureSet {
    const SpriteSet* picture;  // what the set was built from
    uint32_t imageCount;       // descriptors following the header
};

// The descriptors start on the first boundary a descriptor needs after the
// header; every builder of a set lays it out with this.
inline constexpr uint32_t kTextureSetDescriptorsOffset =
    (sizeof(TextureSet) + alignof(TextureDescriptor) - 1) / alignof(TextureDescriptor) * alignof(TextureDescriptor);

inline TextureDescriptor* textureSetDescriptors(TextureSet* set) {
    return reinterpret_cast<TextureDescriptor*>(reinterpret_cast<unsigned char*>(set) +
                                                kTextureSetDescriptorsOffset);
}
inline const TextureDescriptor* textureSetDescriptors(const TextureSet* set) {
    return reinterpret_cast<const TextureDescriptor*>(reinterpret_cast<const unsigned char*>(set) +
                                                      kTextureSetDescriptorsOffset);
}

// The descriptor of an image, or none for no set or an index outside it.
inline const TextureDescriptor* textureSetDescriptor(const TextureSet* set, int64_t index) {
    if (set == nullptr || index < 0 || index >= set->imageCount) return nullptr;
    return &textureSetDescriptors(set)[index];
}

// Bytes of the block of a set of count images.
constexpr uint64_t textureSetBytes(uint32_t count) {
    return kTextureSetDescriptorsOffset + uint64_t{count} * sizeof(TextureDescriptor);
}
