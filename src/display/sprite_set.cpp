/*
 * Checks, prepares, copies and queries sprite sets. spriteValidate proves that the counts, offsets
 * and sizes of a block fit inside it, and spritePrepare runs it before writing into the palettes.
 * spriteCopy passes its duplicate through the prepare slot of the display table. The size query
 * and the hit test check only the magic and the image number, so they count on a set that was
 * validated before.
 */
#include "display/sprite_set.h"

#include "display/colour_table.h"
#include "display/display_state.h"
#include "platform/services.h"

namespace {

bool withinExtent(int32_t v) { return v >= -kSpriteMaxExtent && v <= kSpriteMaxExtent; }
bool sizeWithinExtent(int32_t v) { return v >= 0 && v <= kSpriteMaxExtent; }

// Where the directory lies: no image's pixels may cover it, since the tools
// that rewrite pixels in place would rewrite the entries.
struct DirectorySpan {
    uint64_t begin;
    uint64_t end;
};

bool imageIsSound(const SpriteImage& image, uint32_t paletteCount, uint64_t paletteEnd, uint64_t total,
                  DirectorySpan directory) {
    if (image.palette != kDirectColourImage &&
        (image.palette < 0 || static_cast<uint32_t>(image.palette) >= paletteCount))
        return false;
    if (!sizeWithinExtent(image.width) || !sizeWithinExtent(image.height) || !sizeWithinExtent(image.storedWidth) ||
        !sizeWithinExtent(image.storedRows) || !withinExtent(image.xOffset) || !withinExtent(image.yOffset))
        return false;
    // At most 2^24 × 2^24 × 4 = 2^50 bytes, so neither this product nor the end offset formed from
    // it can wrap.
    uint64_t bytes = uint64_t(uint32_t(image.storedWidth)) * uint32_t(image.storedRows) * spriteBytesPerPixel(image);
    // An image without pixels may point anywhere in the set, even at its very end, as it has no
    // bytes to read there.
    if (bytes == 0) return image.pixelOffset <= total;
    const uint64_t end = image.pixelOffset + bytes;
    // Both ranges exclude their end: pixels from 0xA00 to 0xB00 and a directory that begins at
    // 0xB00 touch but do not overlap.
    const bool overDirectory = image.pixelOffset < directory.end && end > directory.begin;
    return image.pixelOffset >= paletteEnd && end <= total && !overDirectory;
}

}  // namespace

Result<> spriteValidate(const void* block, uint32_t available) {
    if (block == nullptr || available < kSetHeaderBytes) return failWith(kErrNotSpriteSet);
    const auto* set = static_cast<const SpriteSet*>(block);
    if (!spriteHasMagic(set)) return failWith(kErrNotSpriteSet);
    const uint64_t total = set->totalSize;
    if (total < kSetHeaderBytes || total > available) return failWith(kErrNotSpriteSet);
    // Formed in 64 bits, a paletteCount near 2^32 gives a huge end that fails the next test
    // instead of a small wrapped one.
    const uint64_t paletteEnd = kSetHeaderBytes + uint64_t{kPaletteBytes} * set->paletteCount;
    if (paletteEnd > total) return failWith(kErrNotSpriteSet);
    const uint64_t directory = set->directoryOffset;
    const uint64_t directoryEnd = directory + uint64_t{kSpriteImageBytes} * set->imageCount;
    if (directory < paletteEnd || directoryEnd > total)
        return failWith(kErrNotSpriteSet);
    for (uint32_t n = 0; n < set->imageCount; ++n) {
        if (!imageIsSound(spriteImage(set, n), set->paletteCount, paletteEnd, total, {directory, directoryEnd}))
            return failWith(kErrNotSpriteSet);
    }
    return {};
}

Result<SpriteSet*> spritePrepare(SpriteSet* set) {
    if (!spriteHasMagic(set)) return failWith(kErrNotSpriteSet);
    // The set's own total size stands for the available bytes, so the caller must already know
    // that the block is that long.
    if (Result<> sound = spriteValidate(set, set->totalSize); !sound) return failWith(sound.error());
    const ColourTable* table = displayState.colourTable;
    for (uint32_t p = 0; p < set->paletteCount; ++p) {
        PaletteEntry* entry = spritePalette(set, p);
        for (uint32_t i = 0; i < kPaletteEntries; ++i) {
            const uint32_t colour = entry[i].colour;
            // The alpha of the colour stays in the top byte and the converted screen pixel is
            // added to it.
            entry[i].prepared = table ? (colour & 0xFF000000u) + colourToScreen(*table, colour) : colour;
        }
    }
    return set;
}

SpriteSet* spriteUnprepare(SpriteSet* set) { return set; }

Result<SpriteSet*> spriteCopy(const SpriteSet* set) {
    if (!spriteHasMagic(set) || set->totalSize < kSetHeaderBytes) return failWith(kErrNotSpriteSet);
    Result<void*> block = memoryServices.memAlloc(set->totalSize);
    if (!block) return failWith(block.error());
    std::memcpy(*block, set, set->totalSize);
    auto* copy = static_cast<SpriteSet*>(*block);
    Result<SpriteSet*> prepared = displayServices.spritePrepare(copy);
    if (!prepared) {
        (void)memoryServices.memFree(copy);
        return failWith(prepared.error());
    }
    return prepared;
}

void spriteFreeCopy(SpriteSet* set) {
    if (set == nullptr) return;
    displayServices.spriteUnprepare(set);
    (void)memoryServices.memFree(set);
}

std::optional<ImageSize> spriteImageSize(const SpriteSet* set, uint32_t image) {
    if (!spriteHasMagic(set) || image >= set->imageCount) return std::nullopt;
    SpriteImage entry = spriteImage(set, image);
    return ImageSize{entry.width, entry.height};
}

bool spriteHitTest(const SpriteSet* set, uint32_t image, int32_t drawX, int32_t drawY, int32_t pointX,
                   int32_t pointY) {
    // Differences of arbitrary coordinates are formed in 64 bits.
    int64_t dx = int64_t{pointX} - drawX;
    int64_t dy = int64_t{pointY} - drawY;
    // A point left of or above the frame misses, even if a negative offset puts stored pixels
    // there.
    if (dx < 0 || dy < 0) return false;
    if (!spriteHasMagic(set) || image >= set->imageCount) return false;
    const SpriteImage entry = spriteImage(set, image);
    // From frame to stored rectangle: drawX 100, pointX 110 and xOffset 4 give column 6 of the
    // stored row.
    dx -= entry.xOffset;
    dy -= entry.yOffset;
    if (dx < 0 || dy < 0 || dx >= entry.storedWidth || dy >= entry.storedRows) return false;
    const uint64_t index = uint64_t(dy) * uint32_t(entry.storedWidth) + uint64_t(dx);
    const uint8_t* pixels = spritePixels(set, entry);
    uint32_t colour;
    if (entry.palette == kDirectColourImage) {
        std::memcpy(&colour, pixels + 4 * index, 4);
    } else {
        // Checked again because the magic alone does not prove that the palette exists.
        if (entry.palette < 0 || static_cast<uint32_t>(entry.palette) >= set->paletteCount) return false;
        colour = spritePalette(set, static_cast<uint32_t>(entry.palette))[pixels[index]].colour;
    }
    // Any alpha above zero counts as a hit; only fully transparent pixels let the point through.
    return (colour >> 24) >= 1;
}
