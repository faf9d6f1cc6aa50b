#include "engine3d/texture_set.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "display/display_services.h"
#include "display/sprite_set.h"
#include "engine3d/terrain_frame_cache.h"
#include "platform/services.h"

namespace {

// The index of the highest set bit, and whether the side is exactly two to
// that power. A side of 0 has no set bit and is no power of two.
struct SideLog2 {
    uint32_t log2;
    bool exact;
};

SideLog2 sideLog2(int32_t side) {
    const auto value = static_cast<uint32_t>(side);
    if (value == 0) return {0, false};
    const auto log2 = static_cast<uint32_t>(std::bit_width(value) - 1);
    return {log2, value == (uint32_t{1} << log2)};
}

}  // namespace

Result<TextureSet*> dev3dSoftCreateTextureSet(SpriteSet* picture) {
    const Result<SpriteSet*> prepared = displayServices.spritePrepare(picture);
    if (!prepared) return failWith(prepared.error());

    const uint32_t count = picture->imageCount;
    const uint64_t bytes = sizeof(TextureSet) + uint64_t{sizeof(TextureDescriptor)} * count;
    // A size beyond 32 bits is a request the memory manager refuses with its
    // own error.
    const Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)));
    if (!block) return failWith(block.error());

    auto* set = std::construct_at(static_cast<TextureSet*>(*block), TextureSet{picture, count});
    auto* descriptors = reinterpret_cast<TextureDescriptor*>(set + 1);
    for (uint32_t n = 0; n < count; ++n) {
        // The directory may lie at any byte offset: the entry is read as
        // bytes, and the descriptor keeps its address for readers that copy
        // it out the same way.
        const SpriteImage image = spriteImage(picture, n);
        const uint8_t* entry = spriteBytes(picture) + picture->directoryOffset + uint64_t{kSpriteImageBytes} * n;
        const SideLog2 width = sideLog2(image.storedWidth);
        const SideLog2 height = sideLog2(image.storedRows);
        if (!width.exact || !height.exact) {
            (void)memoryServices.memFree(set);
            return failWith(kErrTextureSideNotPowerOfTwo);
        }
        std::construct_at(descriptors + n, TextureDescriptor{
                                               .deviceTexture = nullptr,
                                               .widthLog2 = width.log2,
                                               .heightLog2 = height.log2,
                                               .picture = picture,
                                               .image = entry,
                                               .imageIndex = n,
                                               .serial = textureSerialNext(),
                                           });
    }
    return set;
}

SpriteSet* dev3dSoftFreeTextureSet(TextureSet* set) {
    if (set == nullptr) return nullptr;
    // Its descriptors may be named by the terrain's kept picture.
    terrainFrameForget();
    SpriteSet* picture = set->picture;
    (void)memoryServices.memFree(set);
    return picture;
}
