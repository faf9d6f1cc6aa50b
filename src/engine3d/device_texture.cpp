/*
 * Picks a texel format by scanning an image's alpha, and creates, lists and frees the records that
 * describe device textures. Allocation and listing are separate steps: a new record is in no list
 * until liveTextureAdd takes it. Freeing does not unlist, so liveTextureRemove must come first or
 * the list keeps a dangling pointer.
 */
#include "engine3d/device_texture.h"

#include <cstring>

#include "display/ddraw_state.h"
#include "display/sprite_set.h"
#include "platform/services.h"

TextureFormat d3dChooseTextureFormat(const SpriteSet* picture, uint32_t n) {
    const SpriteImage image = spriteImage(picture, n);
    if (image.palette != kDirectColourImage) {
        const PaletteEntry* palette = spritePalette(picture, static_cast<uint32_t>(image.palette));
        for (uint32_t i = 0; i < kPaletteEntries; ++i) {
            // One translucent colour decides it, even if no pixel uses that entry.
            if ((palette[i].colour >> 24) != 0xFF) return TextureFormat::paletteAlpha;
        }
        return TextureFormat::paletteOpaque;
    }
    const uint8_t* pixels = spritePixels(picture, image);
    const size_t count = static_cast<size_t>(image.storedWidth) * static_cast<size_t>(image.storedRows);
    for (size_t i = 0; i < count; ++i) {
        // Alpha is the fourth byte of each pixel: for i = 2, byte 11. An image without pixels
        // falls through to opaque.
        if (pixels[i * 4 + 3] != 0xFF) return TextureFormat::directAlpha;
    }
    return TextureFormat::directOpaque;
}

DeviceTexture* deviceTextureAllocate(SpriteSet* picture, uint32_t image, TextureFormat format, uint32_t detailShift) {
    const Result<void*> block = memoryServices.memAlloc(sizeof(DeviceTexture));
    if (!block) return nullptr;
    auto* texture = static_cast<DeviceTexture*>(*block);
    std::memset(texture, 0, sizeof *texture);
    texture->picture = picture;
    texture->imageIndex = image;
    texture->format = format;
    texture->detailShift = detailShift;
    // The zero fill is not enough here, since 0 would count as resident.
    texture->tmu = -1;
    return texture;
}

void deviceTextureFree(DeviceTexture* texture) {
    if (texture != nullptr) (void)memoryServices.memFree(texture);
}

bool liveTextureAdd(DeviceTexture* texture) {
    DeviceTexture** list = ddrawState.LiveTextureList;
    if (list == nullptr) return false;
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) {
        if (list[i] == nullptr) {
            list[i] = texture;
            return true;
        }
    }
    return false;
}

void liveTextureRemove(DeviceTexture* texture) {
    DeviceTexture** list = ddrawState.LiveTextureList;
    if (list == nullptr) return;
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) {
        // No early exit, so duplicates go too; the holes left are reused by liveTextureAdd.
        if (list[i] == texture) list[i] = nullptr;
    }
}
