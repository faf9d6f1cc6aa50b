// Texture sets built from any bytes, as a texture file gives them: a refused
// picture leaves nothing allocated; an accepted one gives one descriptor per
// image whose 2^width log2 by 2^height log2 texels, read through the
// descriptor's own directory entry, lie inside the picture.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/sprite_set.h"
#include "engine3d/device3d_services.h"
#include "engine3d/texture_set.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

[[maybe_unused]] bool started = [] {
    memInit();
    return true;
}();

uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

void readTexels(const TextureSet* set) {
    const SpriteSet* picture = set->picture;
    for (const TextureDescriptor& d : textureSetDescriptors(set)) {
        if (d.picture != picture || d.widthLog2 > 31 || d.heightLog2 > 31) __builtin_trap();
        SpriteImage image;
        std::memcpy(&image, d.image, sizeof image);
        const uint64_t texels = (uint64_t{1} << d.widthLog2) << d.heightLog2;
        const uint64_t end = image.pixelOffset + texels * spriteBytesPerPixel(image);
        if (end > picture->totalSize) __builtin_trap();
        const uint8_t* first = spriteBytes(picture) + image.pixelOffset;
        volatile uint8_t sink = first[0];
        sink = first[end - image.pixelOffset - 1];
        (void)sink;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    const uint32_t before = freeTotal();
    Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(size));
    if (!block) return 0;
    if (size != 0) std::memcpy(*block, data, size);
    if (spriteValidate(*block, static_cast<uint32_t>(size))) {
        const uint32_t held = freeTotal();
        Result<TextureSet*> set = device3DServices.dev3dCreateTextureSet(static_cast<SpriteSet*>(*block));
        if (set) {
            readTexels(*set);
            if (device3DServices.dev3dFreeTextureSet(*set) != *block) __builtin_trap();
        }
        if (freeTotal() != held) __builtin_trap();
    }
    (void)memoryServices.memFree(*block);
    if (freeTotal() != before) __builtin_trap();
    return 0;
}
