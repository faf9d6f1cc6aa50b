// Tools that make new sprite sets from sets in memory: cutting a sheet of
// pictures into single trimmed images (how fonts and icon sets are made),
// appending one set to another, and shrinking the palettes of a set.
//
// Their results are ordinary sets in the layout the game's writers use
// (header, palettes, directory right behind them, pixel data up to the total
// size). None of them prepares its result for the screen: the caller runs
// spritePrepare before drawing it.
#pragma once

#include <cstdint>

#include "display/sprite_set.h"
#include "platform/result.h"

// The sheet has a single colour: no separator and no cell can be told apart.
inline constexpr ErrorNumber kErrSheetOneColour = 0x2d;
// The work block has no room for the next step of cutting a sheet.
inline constexpr ErrorNumber kErrSheetNoRoom = 0x14;

// Palettes whose used entries palOptimise counts; palettes beyond these are
// kept as they are by its deleting step.
inline constexpr uint32_t kPalOptimiseMaxPalettes = 512;

// Cuts the stored rectangle of one image into a new set (slot 24).
//
// The sheet's top-left pixel is the separator S; the first pixel in reading
// order that differs from it is the background C. Every rectangle of non-S
// pixels, found by scanning rows from the top and each row from the left,
// becomes one image: its width runs from its top-left corner to the next S of
// that row, its height down to the next S of its first column. When C was
// transparent already, rows and columns of C are trimmed from the stored
// rectangle (top, bottom, left, right; one row and one column always stay).
// An 8-bit sheet gives a set with one palette, a copy of the image's, with
// the alpha of entry C cleared; a direct-colour sheet gives a set without
// palettes. The header is the source's with the second and third stamps set
// to now and the second name field to the computer's name.
//
// The work is done in the memory manager's largest free block, shrunk to the
// result at the end. Errors: kErrNotSpriteSet for a damaged set or an image
// number out of range, kErrSheetOneColour, kErrSheetNoRoom when the work
// block runs out, the memory manager's errors. The source is never changed.
Result<SpriteSet*> spriteSplitSheet(const SpriteSet* set, uint32_t image);

// A new set holding the palettes and images of both: the first set's
// palettes, the second's, the first set's images, the second's (their
// palette numbers moved behind the first set's palettes). Both must be sound
// sets in the writers' layout, else kErrNotSpriteSet; otherwise only the
// memory manager's error can stop it. The result is a memory-manager block.
Result<SpriteSet*> spriteJoin(const SpriteSet* first, const SpriteSet* second);

// Reduces every palette of the set to 5 bits per channel, drops the entries
// and palettes no pixel uses, folds equal entries of a palette into one,
// merges palettes that fit into one another and packs each palette's used
// entries at its front (the rest get colour 0). Changes the set in place and
// lowers its total size by 0x800 for every palette removed. False, with
// nothing changed, for a set with no palette or one that is not sound.
bool palOptimise(SpriteSet* set);

// The palette operations palOptimise is made of. Each checks the set and its
// numbers first and does nothing with bad ones.
//
// The used marker: an entry is used when the low three bits of its red, green
// and blue bytes are all 0, and unused otherwise.

// Removes palette n, moving everything behind it down by 0x800 bytes; the
// images' palette numbers above n go down by one. A palette that an image
// still names is not removed (false): the image would name another palette.
bool palDelete(SpriteSet* set, uint32_t palette);
// In every image of palette n, every pixel old becomes new.
void palReplaceIndex(SpriteSet* set, uint32_t palette, uint8_t oldIndex, uint8_t newIndex);
// The used entries of a whose colour is in no entry of b, plus the used
// entries of b: the size b would have if a were merged into it.
uint32_t palCountMissing(const SpriteSet* set, uint32_t a, uint32_t b);
// Moves the used entries of source into target (an equal colour of target is
// shared, else the first unused entry of target takes both words), moves the
// images of source to target with their pixels translated, and removes
// source. Nothing changes when the entries do not all fit or a = b.
void palMerge(SpriteSet* set, uint32_t target, uint32_t source);
