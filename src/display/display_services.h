// The display table: every picture the game shows passes through these 39
// routines. Callers never name a drawing routine; they call a slot, so the
// back end of the moment (software, DirectDraw, 3dfx) decides what runs.
//
// The table starts with the software driver's routines; slots marked "empty"
// hold nothing until a display mode has been set, and no caller reaches them
// before that. The member order is the slot order.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"
#include "platform/slot.h"

struct SpriteSet;    // sprite_set.h
struct PaletteFile;  // palette_file.h

// A drawing target: rows lie width × bytesPerPixel bytes apart.
// bytesPerPixel is 2 (the channels as the pixel-format fields of
// DisplayState say) or 4 (blue in the lowest byte, then green, red and a byte
// no screen shows).
struct Surface {
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    void* pixels;
};

// Clip rectangle: left, top, right, bottom; right and bottom exclusive.
struct ClipRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The full size of one image of a sprite set.
struct ImageSize {
    int32_t width;
    int32_t height;
    bool operator==(const ImageSize&) const = default;
};

// An end x or end y of the tiled blits that means "one tile".
inline constexpr int32_t kTileOnce = INT32_MIN;

struct DisplayServices {
    // 1. The head of the set-mode chain; bits per pixel 16 or 32.
    Slot<Result<>(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver)> dispSetMode;
    // 2.
    Slot<void()> dispLeaveMode;
    // 3. A new cleared surface in one memory-manager block.
    Slot<Result<Surface*>(int32_t width, int32_t height, int32_t bytesPerPixel)> dispCreateSurface;
    // 4.
    Slot<void(Surface* surface)> dispFreeSurface;
    // 5. Empty until a mode is set.
    Slot<void(Surface* surface)> dispPresent;
    // 6. Empty until a mode is set.
    Slot<Result<SpriteSet*>(int32_t x, int32_t y, int32_t width, int32_t height)> dispCapture;
    // 7. Contrast unsigned 16.16; brightness signed, 1/65536 of one 8-bit step.
    Slot<void(uint32_t contrast, int32_t brightness)> dispSetColourLevels;
    // 8. False when the frame cannot be locked now.
    Slot<bool()> dispLockFrame;
    // 9.
    Slot<void()> dispUnlockFrame;
    // 10. Nothing for a set that is not "gfx" or an image out of range.
    Slot<std::optional<ImageSize>(const SpriteSet* set, uint32_t image)> spriteImageSize;
    // 11. Every bad input is a miss.
    Slot<bool(const SpriteSet* set, uint32_t image, int32_t drawX, int32_t drawY, int32_t pointX,
              int32_t pointY)>
        spriteHitTest;
    // 12 to 23, 25: the blitters. They never fail; bad input draws nothing.
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip)>
        blitSprite;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
              int32_t endX, int32_t endY, ClipRect clip)>
        blitSpriteTiled;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip)>
        blitSpriteDimmed;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
              int32_t endX, int32_t endY, ClipRect clip)>
        blitSpriteDimmedTiled;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x, int32_t y,
              ClipRect clip)>
        blitSpriteZoomed;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, int32_t width,
              int32_t height)>
        blitSpriteStretched;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t palette, int32_t x, int32_t y,
              ClipRect clip)>
        blitSpriteWithPalette;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x, int32_t y,
              ClipRect clip)>
        blitSpriteTinted;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip)>
        blitSpriteAdditive;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
              int32_t endX, int32_t endY, ClipRect clip)>
        blitSpriteAdditiveTiled;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip)>
        blitSpriteAdditiveHalf;
    Slot<void(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
              int32_t endX, int32_t endY, ClipRect clip)>
        blitSpriteAdditiveHalfTiled;
    // 24. A new set cut from a sheet image.
    Slot<Result<SpriteSet*>(const SpriteSet* set, uint32_t image)> spriteSplitSheet;
    // 25.
    Slot<void(Surface* surface, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
              ClipRect clip)>
        blitFillRect;
    // 26, 27: rectangle copies between surfaces of one depth.
    Slot<void(const Surface* source, Surface* destination, int32_t x, int32_t y, int32_t width, int32_t height)>
        blitGrabRect;
    Slot<void(Surface* destination, const Surface* source, int32_t x, int32_t y, int32_t width, int32_t height)>
        blitPutRect;
    // 28 to 33: sprite sets. The loader's name is lower-cased in place by the
    // archive search, as the file loaders do.
    Slot<Result<SpriteSet*>(char16_t* name)> spriteLoad;
    Slot<void(SpriteSet* set)> spriteFree;
    Slot<Result<SpriteSet*>(const SpriteSet* set)> spriteCopy;
    Slot<void(SpriteSet* set)> spriteFreeCopy;
    Slot<Result<SpriteSet*>(SpriteSet* set)> spritePrepare;
    Slot<SpriteSet*(SpriteSet* set)> spriteUnprepare;
    // 34 to 39: palette files.
    Slot<Result<PaletteFile*>(char16_t* name)> palLoad;
    Slot<void(PaletteFile* file)> palFree;
    Slot<Result<PaletteFile*>(const PaletteFile* file)> palCopy;
    Slot<void(PaletteFile* file)> palFreeCopy;
    Slot<Result<PaletteFile*>(PaletteFile* file)> palPrepare;
    Slot<PaletteFile*(PaletteFile* file)> palUnprepare;
};

extern DisplayServices displayServices;

// Installers write slots by position: the table is exactly its 39 slots.
static_assert(sizeof(DisplayServices) == 39 * sizeof(void*));
