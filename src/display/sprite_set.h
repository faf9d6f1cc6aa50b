// Sprite sets: the "gfx" block, identical on disk and in memory, that holds
// every picture, font, texture and pointer of the game.
//
// Layout (little-endian 32-bit numbers, offsets from the start of the set):
// a 0x200-byte file header (magic "gfx", total size, image count at 0xB0,
// palette count at 0xB4, directory offset at 0xB8), the palettes from 0x200
// (256 PaletteEntry each), the directory (one SpriteImage per image) and the
// pixel data each image's pixelOffset points to.
//
// A set from outside is checked whole before anything reads it
// (spriteValidate): every count, offset and size against the block, so that
// the readers here and in the blitters may index it without further checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "display/display_services.h"
#include "platform/result.h"

inline constexpr ErrorNumber kErrNotSpriteSet = 0x2c;

inline constexpr uint32_t kSetHeaderBytes = 0x200;
inline constexpr uint32_t kPaletteEntries = 256;
inline constexpr uint32_t kPaletteBytes = 0x800;
inline constexpr uint32_t kSpriteImageBytes = 32;
inline constexpr int32_t kDirectColourImage = -1;  // SpriteImage::palette of a 32-bit image

// Sizes and offsets of an image beyond this are refused: no picture comes
// near it, and it keeps every coordinate sum of the drawing code far from
// 32-bit overflow.
inline constexpr int32_t kSpriteMaxExtent = 1 << 24;

struct PaletteEntry {
    uint32_t colour;    // 0xAARRGGBB
    uint32_t prepared;  // the screen pixel, alpha in the top byte (spritePrepare)
};
static_assert(sizeof(PaletteEntry) == 8);

// One directory entry. The stored rectangle (xOffset, yOffset, storedWidth ×
// storedRows) is the part of the full width × height frame that is kept;
// everything else of the frame is transparent.
struct SpriteImage {
    int32_t width;
    int32_t height;
    int32_t palette;  // kDirectColourImage for 0xAARRGGBB pixels
    uint32_t pixelOffset;
    int32_t xOffset;
    int32_t yOffset;
    int32_t storedWidth;  // also the row length of the pixel data
    int32_t storedRows;
};
static_assert(sizeof(SpriteImage) == kSpriteImageBytes);

struct SpriteSet {
    char magic[4];  // "gfx" and a zero byte
    uint32_t totalSize;
    uint8_t fileHeaderRest[0xA8];  // stamps and names; the version is not read
    uint32_t imageCount;
    uint32_t paletteCount;
    uint32_t directoryOffset;
    uint8_t headerRest[0x144];
};
static_assert(sizeof(SpriteSet) == kSetHeaderBytes);
static_assert(offsetof(SpriteSet, imageCount) == 0xB0);
static_assert(offsetof(SpriteSet, paletteCount) == 0xB4);
static_assert(offsetof(SpriteSet, directoryOffset) == 0xB8);

inline bool spriteHasMagic(const SpriteSet* set) {
    return set != nullptr && std::memcmp(set->magic, "gfx", 4) == 0;
}

inline const uint8_t* spriteBytes(const SpriteSet* set) { return reinterpret_cast<const uint8_t*>(set); }
inline uint8_t* spriteBytes(SpriteSet* set) { return reinterpret_cast<uint8_t*>(set); }

// Palette n of a checked set (n below paletteCount). Palettes start at
// 0x200 and are 0x800 bytes long, so they keep the block's alignment.
inline const PaletteEntry* spritePalette(const SpriteSet* set, uint32_t n) {
    return reinterpret_cast<const PaletteEntry*>(spriteBytes(set) + kSetHeaderBytes + kPaletteBytes * n);
}
inline PaletteEntry* spritePalette(SpriteSet* set, uint32_t n) {
    return reinterpret_cast<PaletteEntry*>(spriteBytes(set) + kSetHeaderBytes + kPaletteBytes * n);
}

// Directory entry n of a checked set (n below imageCount). The directory may
// lie at any byte offset, so the entry is read as bytes.
inline SpriteImage spriteImage(const SpriteSet* set, uint32_t n) {
    SpriteImage image;
    std::memcpy(&image, spriteBytes(set) + set->directoryOffset + uint64_t{kSpriteImageBytes} * n, sizeof image);
    return image;
}

// The first stored pixel of an image of a checked set. Rows are storedWidth
// pixels of 1 byte (palette index) or 4 bytes (0xAARRGGBB, possibly
// unaligned) with no padding.
inline const uint8_t* spritePixels(const SpriteSet* set, const SpriteImage& image) {
    return spriteBytes(set) + image.pixelOffset;
}

inline uint32_t spriteBytesPerPixel(const SpriteImage& image) {
    return image.palette == kDirectColourImage ? 4 : 1;
}

// Checks a set that lies in `available` bytes: the magic; a total size of at
// least the header and at most `available`; the palettes inside it; the
// directory inside it and behind the palettes (preparing writes the
// palettes, so they must not overlap it); and for every image a palette
// number that exists (or -1), sizes and offsets within kSpriteMaxExtent
// (sizes not negative), and stored pixels inside the set and behind the
// palettes. Any fault is kErrNotSpriteSet.
Result<> spriteValidate(const void* block, uint32_t available);

// The slot routines of sprite sets.
Result<SpriteSet*> spriteLoad(char16_t* name);
void spriteFree(SpriteSet* set);
Result<SpriteSet*> spriteCopy(const SpriteSet* set);
void spriteFreeCopy(SpriteSet* set);
// Checks the set against its own total size (a null set or a wrong magic is
// kErrNotSpriteSet) and writes every palette entry's prepared screen pixel
// from the current colour table. Before the first mode set there is no
// colour table yet, and prepared becomes the colour itself: what a 4-byte
// screen with neutral levels would give.
Result<SpriteSet*> spritePrepare(SpriteSet* set);
SpriteSet* spriteUnprepare(SpriteSet* set);

std::optional<ImageSize> spriteImageSize(const SpriteSet* set, uint32_t image);
bool spriteHitTest(const SpriteSet* set, uint32_t image, int32_t drawX, int32_t drawY, int32_t pointX,
                   int32_t pointY);
