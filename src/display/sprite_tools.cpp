/*
 * Cuts a sheet image into a set of many images, joins two sets into one, and edits or compacts the
 * palettes of a set in place. Splitting and joining leave their sources unchanged and return a new
 * memory-manager block. The palette routines shift data inside the given block and lower its
 * totalSize when a palette goes, without shrinking the block itself. Each public routine first
 * checks its sets with isSound, because the helpers index palettes, directory and pixels without
 * checks of their own. Palette compaction and merging share the file-wide optimiseTables, so calls
 * that use them must not overlap.
 */
#include "display/sprite_tools.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

// Writes back what spriteImage reads. It copies bytes because the directory may lie at an
// unaligned offset, and it finds the entry through directoryOffset, which must therefore be up to
// date.
void storeImage(SpriteSet* set, uint32_t n, const SpriteImage& image) {
    std::memcpy(spriteBytes(set) + set->directoryOffset + uint64_t{kSpriteImageBytes} * n, &image, sizeof image);
}

uint64_t storedPixels(const SpriteImage& image) {
    return uint64_t(uint32_t(image.storedWidth)) * uint32_t(image.storedRows);
}

uint64_t paletteEnd(const SpriteSet* set) { return kSetHeaderBytes + uint64_t{kPaletteBytes} * set->paletteCount; }

// Measures the set against its own totalSize, so the block must really be that long. A null set
// fails at the magic, before totalSize is read.
bool isSound(const SpriteSet* set) { return spriteHasMagic(set) && spriteValidate(set, set->totalSize).has_value(); }

// ---- Cutting a sheet -----------------------------------------------------

// The stored rectangle of the sheet image, or the copy of it in the work
// block: one byte or one 32-bit colour per pixel, rows without padding.
class PixelGrid {
public:
    // The grid only borrows the pixels; the block they lie in must outlive it.
    PixelGrid(uint8_t* pixels, uint32_t width, uint32_t rows, uint32_t bytesPerPixel)
        : pixels_(pixels), width_(width), rows_(rows), bpp_(bytesPerPixel) {}

    uint32_t at(uint32_t column, uint32_t row) const {
        const uint8_t* p = pixels_ + (uint64_t{row} * width_ + column) * bpp_;
        if (bpp_ == 1) return *p;
        return loadLe32(p);
    }
    // A one-byte grid keeps just the low byte of the value, which is enough for a palette index.
    void put(uint32_t column, uint32_t row, uint32_t value) {
        uint8_t* p = pixels_ + (uint64_t{row} * width_ + column) * bpp_;
        if (bpp_ == 1)
            *p = static_cast<uint8_t>(value);
        else
            storeLe32(p, value);
    }
    // Copies columns [left, right) of rows [top, bottom) to out, row by row.
    void copyOut(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint8_t* out) const {
        const uint64_t rowBytes = uint64_t{right - left} * bpp_;
        for (uint32_t row = top; row < bottom; ++row) {
            std::memcpy(out, pixels_ + (uint64_t{row} * width_ + left) * bpp_, rowBytes);
            out += rowBytes;
        }
    }
    uint32_t width() const { return width_; }
    uint32_t rows() const { return rows_; }

private:
    uint8_t* pixels_;
    uint32_t width_;
    uint32_t rows_;
    uint32_t bpp_;
};

struct Rect {
    uint32_t left, top, right, bottom;  // right and bottom exclusive
};

// An empty column range counts as matching, so callers keep at least one column in the rectangle.
bool rowIs(const PixelGrid& grid, uint32_t row, uint32_t left, uint32_t right, uint32_t colour) {
    for (uint32_t c = left; c < right; ++c)
        if (grid.at(c, row) != colour) return false;
    return true;
}

bool columnIs(const PixelGrid& grid, uint32_t column, uint32_t top, uint32_t bottom, uint32_t colour) {
    for (uint32_t r = top; r < bottom; ++r)
        if (grid.at(column, r) != colour) return false;
    return true;
}

// Cuts whole rows of the background from the top and the bottom, then whole
// columns from the left and the right; at least one row and one column stay.
Rect trimmed(const PixelGrid& grid, Rect r, uint32_t background) {
    while (r.bottom - r.top > 1 && rowIs(grid, r.top, r.left, r.right, background)) ++r.top;
    while (r.bottom - r.top > 1 && rowIs(grid, r.bottom - 1, r.left, r.right, background)) --r.bottom;
    while (r.right - r.left > 1 && columnIs(grid, r.left, r.top, r.bottom, background)) ++r.left;
    while (r.right - r.left > 1 && columnIs(grid, r.right - 1, r.top, r.bottom, background)) --r.right;
    return r;
}

// The result grows from the start of the work block (header, palette,
// directory), the images' pixel data grows down from the sheet's copy at the
// block's top; every step checks the gap between the two first.
class SheetCutter {
public:
    // The block stays the caller's until cut succeeds; from then on it is the returned set itself.
    SheetCutter(uint8_t* block, uint32_t size) : block_(block), size_(size) {}

    // Builds the header, palette and directory at the front of the block, scans a copy of the
    // sheet at its top, and stores each cell found. At the end the pixel data closes up behind the
    // directory and the block shrinks to the size used. A failure leaves a half-built block for
    // the caller to free.
    Result<SpriteSet*> cut(const SpriteSet* source, const SpriteImage& sheet) {
        const bool paletted = sheet.palette != kDirectColourImage;
        const uint32_t bpp = spriteBytesPerPixel(sheet);

        if (size_ < kSetHeaderBytes) return failWith(kErrSheetNoRoom);
        std::memcpy(block_, source, kSetHeaderBytes);
        const uint32_t time = localeServices.clockTimeStamp();
        const uint32_t date = localeServices.clockDateStamp();
        // Pairs 1 and 2 take the present time and date, at 8 and 16 bytes past kFileHeaderStamps;
        // pair 0 keeps the source's values.
        for (uint32_t pair = 1; pair < 3; ++pair) {
            storeLe32(block_ + kFileHeaderStamps + 8 * pair, time);
            storeLe32(block_ + kFileHeaderStamps + 8 * pair + 4, date);
        }
        char16_t name[kFileHeaderNameChars] = {};
        localeServices.appComputerName(name);
        storeLeChars(block_ + kFileHeaderName2, name, kFileHeaderNameChars);
        auto* set = reinterpret_cast<SpriteSet*>(block_);
        set->imageCount = 0;
        set->paletteCount = paletted ? 1 : 0;
        // The directory starts at 0xA00 behind one palette, or at 0x200 for a direct-colour sheet.
        set->directoryOffset = static_cast<uint32_t>(paletteEnd(set));
        // Must come before the palette is copied, as that copy fills the block up to
        // directoryOffset.
        if (set->directoryOffset > size_) return failWith(kErrSheetNoRoom);
        PaletteEntry* palette = nullptr;
        if (paletted) {
            palette = spritePalette(set, 0);
            std::memcpy(palette, spritePalette(source, static_cast<uint32_t>(sheet.palette)), kPaletteBytes);
        }

        const auto width = static_cast<uint32_t>(sheet.storedWidth);
        const auto rows = static_cast<uint32_t>(sheet.storedRows);
        const uint8_t* sourcePixels = spritePixels(source, sheet);
        const uint64_t pixelCount = uint64_t{width} * rows;
        const auto sourceAt = [&](uint64_t i) { return bpp == 1 ? uint32_t{sourcePixels[i]} : loadLe32(sourcePixels + 4 * i); };
        if (pixelCount == 0) return failWith(kErrSheetOneColour);
        // The top left pixel of the sheet defines the separator colour between the cells.
        const uint32_t separator = sourceAt(0);
        // The background is the first pixel, in row order, that differs from the separator. A
        // sheet without one has no cells to cut.
        std::optional<uint32_t> background;
        for (uint64_t i = 1; i < pixelCount && !background; ++i)
            if (sourceAt(i) != separator) background = sourceAt(i);
        if (!background) return failWith(kErrSheetOneColour);
        bool trim;
        if (paletted) {
            // Read before the next line clears the alpha, or every paletted sheet would be
            // trimmed. An opaque background such as 0xFF102030 becomes 0x00102030, so it turns
            // transparent, but its cells keep their full size.
            trim = (palette[*background].colour >> 24) == 0;
            palette[*background].colour &= 0x00FFFFFFu;
        } else {
            trim = (*background >> 24) == 0;
        }

        // The copy at the top of the block, which the scan paints over.
        const uint64_t sheetBytes = pixelCount * bpp;
        // The subtraction cannot wrap, since directoryOffset was found to be no larger than size_.
        if (sheetBytes > size_ - uint64_t{set->directoryOffset}) return failWith(kErrSheetNoRoom);
        // Rounded down to a multiple of 4, so the pixel data growing down from here stays aligned.
        // For example, size 0x10003 and a sheet of 0x100 bytes give 0xFF03, then 0xFF00. The
        // rounding can drop below the directory, hence the second test.
        const uint64_t copyAt = (size_ - sheetBytes) & ~uint64_t{3};
        if (copyAt < set->directoryOffset) return failWith(kErrSheetNoRoom);
        std::memcpy(block_ + copyAt, sourcePixels, sheetBytes);
        PixelGrid grid(block_ + copyAt, width, rows, bpp);
        // The data area starts empty. dataTop_ stays here for the whole scan while dataBottom_
        // sinks with each cell.
        dataTop_ = dataBottom_ = copyAt;

        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < width; ++c) {
                // In row order, the first pixel of a cell to be met is its top left corner. Cells
                // already cut have been painted in the separator colour and are passed over here
                // too.
                if (grid.at(c, r) == separator) continue;
                // An empty background switches trimming off for the cell.
                Result<> added = addCell(set, grid, c, r, separator, trim ? background : std::nullopt, paletted);
                if (!added) return failWith(added.error());
            }
        }

        // The pixel data moves right behind the directory; each image's data
        // lies as far from the end of the set as it lay from the copy.
        const uint64_t dirEnd = set->directoryOffset + uint64_t{kSpriteImageBytes} * set->imageCount;
        const uint64_t dataBytes = dataTop_ - dataBottom_;
        // The gap may be smaller than the data, so source and target can overlap and memmove is
        // needed.
        std::memmove(block_ + dirEnd, block_ + dataBottom_, dataBytes);
        const auto total = static_cast<uint32_t>(dirEnd + dataBytes);
        set->totalSize = total;
        for (uint32_t n = 0; n < set->imageCount; ++n) {
            SpriteImage image = spriteImage(set, n);
            // Turns the distance from the end into an offset. With cells of 16 and then 8 bytes
            // the distances are 16 and 24; the offsets become total - 16 and total - 24, so the
            // last cell cut lies first behind the directory.
            image.pixelOffset = total - image.pixelOffset;
            storeImage(set, n, image);
        }
        if (Result<> shrunk = memoryServices.memShrink(block_, total); !shrunk) return failWith(shrunk.error());
        return set;
    }

private:
    // Measures the cell at (left, top), stores its pixels and directory entry, and wipes it from
    // the grid. The room is checked before anything is written, so a refused cell leaves the set
    // as it was.
    Result<> addCell(SpriteSet* set, PixelGrid& grid, uint32_t left, uint32_t top, uint32_t separator,
                     std::optional<uint32_t> background, bool paletted) {
        // The cell grows along its top row and its left column alone; a separator pixel further
        // inside does not end it. The corner is no separator, so both sides come out at least 1.
        Rect cell{left, top, left, top};
        while (cell.right < grid.width() && grid.at(cell.right, top) != separator) ++cell.right;
        while (cell.bottom < grid.rows() && grid.at(left, cell.bottom) != separator) ++cell.bottom;
        const Rect kept = background ? trimmed(grid, cell, *background) : cell;

        const uint32_t keptWidth = kept.right - kept.left;
        const uint32_t keptRows = kept.bottom - kept.top;
        uint64_t bytes = uint64_t{keptWidth} * keptRows * (paletted ? 1 : 4);
        // A kept rectangle of 5 × 3 indices takes 16 bytes instead of 15. Direct-colour sizes are
        // multiples of 4 already.
        if (paletted) bytes = (bytes + 3) & ~uint64_t{3};
        // Counts one entry more than the directory has now, the one this cell is about to add.
        const uint64_t dirEnd = set->directoryOffset + uint64_t{kSpriteImageBytes} * (set->imageCount + 1);
        // The first comparison keeps the unsigned subtraction in the second from wrapping.
        if (dataBottom_ < dirEnd || dataBottom_ - dirEnd < bytes) return failWith(kErrSheetNoRoom);
        dataBottom_ -= bytes;
        // Clears the padding bytes too, which copyOut does not reach.
        std::memset(block_ + dataBottom_, 0, bytes);
        grid.copyOut(kept.left, kept.top, kept.right, kept.bottom, block_ + dataBottom_);

        SpriteImage image;
        // The frame keeps the size of the untrimmed cell. A cell 10 wide with 2 background columns
        // cut on the left and 3 on the right has width 10, xOffset 2 and storedWidth 5.
        image.width = static_cast<int32_t>(cell.right - cell.left);
        image.height = static_cast<int32_t>(cell.bottom - cell.top);
        image.palette = paletted ? 0 : kDirectColourImage;
        image.pixelOffset = static_cast<uint32_t>(dataTop_ - dataBottom_);  // from the end, until the data moves
        image.xOffset = static_cast<int32_t>(kept.left - cell.left);
        image.yOffset = static_cast<int32_t>(kept.top - cell.top);
        image.storedWidth = static_cast<int32_t>(keptWidth);
        image.storedRows = static_cast<int32_t>(keptRows);
        storeImage(set, set->imageCount, image);
        ++set->imageCount;

        // Done only after copyOut, since it destroys the cell's pixels. Without it the scan would
        // cut the same cell again from its next pixel.
        for (uint32_t r = cell.top; r < cell.bottom; ++r)
            for (uint32_t c = cell.left; c < cell.right; ++c) grid.put(c, r, separator);
        return {};
    }

    uint8_t* block_;
    uint32_t size_;
    uint64_t dataTop_ = 0;
    uint64_t dataBottom_ = 0;
};

// ---- Joining -------------------------------------------------------------

// A sound set whose directory lies right behind its palettes and whose pixel
// data lies behind the directory, as joining copies the three parts whole.
bool inWritersLayout(const SpriteSet* set) {
    if (!isSound(set) || set->directoryOffset != paletteEnd(set)) return false;
    const uint64_t dirEnd = set->directoryOffset + uint64_t{kSpriteImageBytes} * set->imageCount;
    for (uint32_t n = 0; n < set->imageCount; ++n) {
        const SpriteImage image = spriteImage(set, n);
        // Images without pixels may point anywhere, as joining moves no data for them.
        if (storedPixels(image) != 0 && image.pixelOffset < dirEnd) return false;
    }
    return true;
}

// ---- Palettes ------------------------------------------------------------

constexpr uint32_t kLowBits = 0x00070707u;
// Clears the low three bits of red, green and blue and leaves the alpha byte whole.
constexpr uint32_t kFiveBitChannels = 0xFFF8F8F8u;

// The low three bits of each channel serve as a mark: palOptimise sets them in unused entries and
// clears them in used ones. In a palette it has not treated, only colours with multiples of 8 in
// every channel pass, such as 0xFF102030.
bool isUsed(const PaletteEntry& entry) { return (entry.colour & kLowBits) == 0; }

// The work tables of palOptimise: the used entries of each palette, kept in
// step with the palettes as they are deleted, and the remap of a merge.
struct OptimiseTables {
    // Only the first `counted` values belong to palettes; the rest are left over.
    std::array<uint32_t, kPalOptimiseMaxPalettes> usedCounts{};
    uint32_t counted = 0;
    std::array<uint8_t, kPaletteEntries> remap{};
};
OptimiseTables optimiseTables;

// Hands each image over as a copy, so a callback that changes the entry must write it back with
// storeImage.
template <class Apply>
void forEachImageOf(SpriteSet* set, uint32_t palette, Apply apply) {
    for (uint32_t n = 0; n < set->imageCount; ++n) {
        const SpriteImage image = spriteImage(set, n);
        if (image.palette == static_cast<int32_t>(palette)) apply(n, image);
    }
}

// Every pixel of the images of a palette through a 256-entry table.
void remapPixels(SpriteSet* set, uint32_t palette, const std::array<uint8_t, kPaletteEntries>& remap) {
    forEachImageOf(set, palette, [&](uint32_t, const SpriteImage& image) {
        uint8_t* p = spriteBytes(set) + image.pixelOffset;
        for (uint64_t i = 0, count = storedPixels(image); i < count; ++i) p[i] = remap[p[i]];
    });
}

std::array<uint8_t, kPaletteEntries> identityRemap() {
    std::array<uint8_t, kPaletteEntries> remap;
    for (uint32_t i = 0; i < kPaletteEntries; ++i) remap[i] = static_cast<uint8_t>(i);
    return remap;
}

// Closes the gap of palette n by moving the rest of the set down 0x800 bytes. It refuses, changing
// nothing, while an image still names the palette.
bool deletePalette(SpriteSet* set, uint32_t n) {
    for (uint32_t k = 0; k < set->imageCount; ++k)
        if (spriteImage(set, k).palette == static_cast<int32_t>(n)) return false;
    const uint32_t behind = kSetHeaderBytes + kPaletteBytes * (n + 1);
    std::memmove(spriteBytes(set) + behind - kPaletteBytes, spriteBytes(set) + behind, set->totalSize - behind);
    set->totalSize -= kPaletteBytes;
    set->paletteCount -= 1;
    // Must change before the loop below, which reads and writes the directory at its new place.
    set->directoryOffset -= kPaletteBytes;
    for (uint32_t k = 0; k < set->imageCount; ++k) {
        SpriteImage image = spriteImage(set, k);
        // Only an image without pixels can lie in front of the palettes' end;
        // it keeps an offset inside the smaller set.
        image.pixelOffset = image.pixelOffset >= kPaletteBytes ? image.pixelOffset - kPaletteBytes : 0;
        // Palettes behind n have moved down one number; direct-colour images keep their -1.
        if (image.palette > static_cast<int32_t>(n)) image.palette -= 1;
        storeImage(set, k, image);
    }
    OptimiseTables& t = optimiseTables;
    if (n < t.counted) {
        // Closes the same gap in the counts, so that usedCounts[p] still describes palette p.
        std::copy(t.usedCounts.begin() + n + 1, t.usedCounts.begin() + t.counted, t.usedCounts.begin() + n);
        --t.counted;
    }
    return true;
}

// Counts the entries a merged palette would need: the used ones of b, plus those of a whose colour
// b lacks. With 200 used in a, 100 in b and 60 shared, that is 140 + 100 = 240, which fits.
uint32_t countMissing(const SpriteSet* set, uint32_t a, uint32_t b) {
    const PaletteEntry* pa = spritePalette(set, a);
    const PaletteEntry* pb = spritePalette(set, b);
    std::array<uint32_t, kPaletteEntries> inB;
    for (uint32_t i = 0; i < kPaletteEntries; ++i) inB[i] = pb[i].colour;
    std::sort(inB.begin(), inB.end());
    uint32_t count = 0;
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        if (isUsed(pa[i]) && !std::binary_search(inB.begin(), inB.end(), pa[i].colour)) ++count;
        if (isUsed(pb[i])) ++count;
    }
    return count;
}

// Moves the used colours of palette b into palette a, points the images of b at a, and deletes b.
// Each colour takes an equal entry of a if there is one, otherwise the first unused entry.
void merge(SpriteSet* set, uint32_t a, uint32_t b) {
    // The target is built in a copy, so a source that does not fit changes
    // nothing.
    std::array<PaletteEntry, kPaletteEntries> target;
    std::memcpy(target.data(), spritePalette(set, a), kPaletteBytes);
    const PaletteEntry* source = spritePalette(set, b);
    std::array<uint8_t, kPaletteEntries> remap = identityRemap();
    for (uint32_t k = 0; k < kPaletteEntries; ++k) {
        if (!isUsed(source[k])) continue;
        // The value 256 is no valid index and stands for "not found yet"; the second search runs
        // only while it still holds.
        uint32_t found = kPaletteEntries;
        for (uint32_t i = 0; i < kPaletteEntries && found == kPaletteEntries; ++i)
            if (target[i].colour == source[k].colour) found = i;
        for (uint32_t i = 0; i < kPaletteEntries && found == kPaletteEntries; ++i)
            if (!isUsed(target[i])) {
                found = i;
                target[i] = source[k];
            }
        // Palette a is full. Nothing has been written to the set so far, so it stays as it was.
        if (found == kPaletteEntries) return;
        remap[k] = static_cast<uint8_t>(found);
    }
    optimiseTables.remap = remap;
    std::memcpy(spritePalette(set, a), target.data(), kPaletteBytes);
    forEachImageOf(set, b, [&](uint32_t n, SpriteImage image) {
        uint8_t* p = spriteBytes(set) + image.pixelOffset;
        for (uint64_t i = 0, count = storedPixels(image); i < count; ++i) p[i] = optimiseTables.remap[p[i]];
        // Once these images name a, no image names b any more, and deletePalette can no longer
        // refuse.
        image.palette = static_cast<int32_t>(a);
        storeImage(set, n, image);
    });
    deletePalette(set, b);
}

}  // namespace

// The new set is a memory-manager block that the caller frees.
Result<SpriteSet*> spriteSplitSheet(const SpriteSet* set, uint32_t image) {
    if (!spriteHasMagic(set) || image >= set->imageCount || !isSound(set)) return failWith(kErrNotSpriteSet);
    const SpriteImage sheet = spriteImage(set, image);
    // The number and size of the cells are unknown beforehand, so the work takes the largest free
    // block; cut gives the excess back.
    Result<MemBlock> work = memoryServices.memAllocLargest();
    if (!work) return failWith(work.error());
    SheetCutter cutter(static_cast<uint8_t*>(work->block), work->size);
    Result<SpriteSet*> result = cutter.cut(set, sheet);
    if (!result) (void)memoryServices.memFree(work->block);
    return result;
}

Result<SpriteSet*> spriteJoin(const SpriteSet* first, const SpriteSet* second) {
    if (!inWritersLayout(first) || !inWritersLayout(second)) return failWith(kErrNotSpriteSet);
    // The joined set needs only one of the two headers.
    const uint64_t total = uint64_t{first->totalSize} + second->totalSize - kSetHeaderBytes;
    // No block of that size can exist: the heap is far smaller than 4 GiB.
    if (total > UINT32_MAX) return failWith(kErrHeapNoFit);
    Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(total));
    if (!block) return failWith(block.error());

    // These products fit 32 bits, because a sound set holds its palettes and directory within its
    // 32-bit total size.
    const uint32_t palettes1 = first->paletteCount * kPaletteBytes;
    const uint32_t palettes2 = second->paletteCount * kPaletteBytes;
    const uint32_t directory1 = first->imageCount * kSpriteImageBytes;
    const uint32_t directory2 = second->imageCount * kSpriteImageBytes;
    const uint32_t pixels1 = first->totalSize - (first->directoryOffset + directory1);
    const uint32_t pixels2 = second->totalSize - (second->directoryOffset + directory2);

    auto* out = static_cast<uint8_t*>(*block);
    // The first set's header serves the joined set, stamps and names included; only the counts,
    // size and directory offset change.
    std::memcpy(out, first, kSetHeaderBytes);
    auto* joined = static_cast<SpriteSet*>(*block);
    joined->imageCount = first->imageCount + second->imageCount;
    joined->paletteCount = first->paletteCount + second->paletteCount;
    joined->totalSize = static_cast<uint32_t>(total);
    joined->directoryOffset = first->directoryOffset + palettes2;
    uint8_t* at = out + kSetHeaderBytes;
    std::memcpy(at, spriteBytes(first) + kSetHeaderBytes, palettes1);
    at += palettes1;
    std::memcpy(at, spriteBytes(second) + kSetHeaderBytes, palettes2);
    at += palettes2;
    std::memcpy(at, spriteBytes(first) + first->directoryOffset, directory1);
    at += directory1;
    std::memcpy(at, spriteBytes(second) + second->directoryOffset, directory2);
    at += directory2;
    std::memcpy(at, spriteBytes(first) + first->directoryOffset + directory1, pixels1);
    at += pixels1;
    std::memcpy(at, spriteBytes(second) + second->directoryOffset + directory2, pixels2);

    for (uint32_t n = 0; n < first->imageCount; ++n) {
        SpriteImage image = spriteImage(joined, n);
        // The second set's palettes and directory now lie in front of the first set's pixels.
        image.pixelOffset += palettes2 + directory2;
        storeImage(joined, n, image);
    }
    for (uint32_t n = first->imageCount; n < joined->imageCount; ++n) {
        SpriteImage image = spriteImage(joined, n);
        // The second set's pixels gain everything of the first set but its header in front of
        // them: a first set of 0x1200 bytes moves them by 0x1000.
        image.pixelOffset += first->totalSize - kSetHeaderBytes;
        // The second set's palettes follow those of the first, so its palette 0 becomes number 3
        // after a first set with three.
        if (image.palette >= 0) image.palette += static_cast<int32_t>(first->paletteCount);
        storeImage(joined, n, image);
    }
    return joined;
}

// False means either that the set or number is not valid, or that an image still uses the palette.
bool palDelete(SpriteSet* set, uint32_t palette) {
    if (!isSound(set) || palette >= set->paletteCount) return false;
    return deletePalette(set, palette);
}

// Changes pixels only; the palette entries themselves stay as they are.
void palReplaceIndex(SpriteSet* set, uint32_t palette, uint8_t oldIndex, uint8_t newIndex) {
    if (oldIndex == newIndex || !isSound(set) || palette >= set->paletteCount) return;
    std::array<uint8_t, kPaletteEntries> remap = identityRemap();
    remap[oldIndex] = newIndex;
    remapPixels(set, palette, remap);
}

// A result of 0 can also mean that the set or a palette number was refused.
uint32_t palCountMissing(const SpriteSet* set, uint32_t a, uint32_t b) {
    if (!isSound(set) || a >= set->paletteCount || b >= set->paletteCount) return 0;
    return countMissing(set, a, b);
}

// Equal numbers are refused because merging ends by deleting the source, which would then be the
// target as well.
void palMerge(SpriteSet* set, uint32_t target, uint32_t source) {
    if (!isSound(set) || target == source || target >= set->paletteCount || source >= set->paletteCount) return;
    merge(set, target, source);
}

// Marks the used entries, drops unused palettes, folds equal colours, merges palettes that fit
// together and closes the gaps. The order matters, as the later steps rely on the marks of the
// first. Colours are rounded here but `prepared` is not recomputed, so it matches them again only
// after spritePrepare.
bool palOptimise(SpriteSet* set) {
    if (!isSound(set) || set->paletteCount == 0) return false;

    // Every entry starts unused; the entries pixels name become used and
    // keep 5 bits per channel. A used transparent entry is 0.
    for (uint32_t p = 0; p < set->paletteCount; ++p) {
        PaletteEntry* entries = spritePalette(set, p);
        for (uint32_t i = 0; i < kPaletteEntries; ++i)
            entries[i].colour = (entries[i].colour >> 24) != 0 ? entries[i].colour | kLowBits : kLowBits;
    }
    for (uint32_t n = 0; n < set->imageCount; ++n) {
        const SpriteImage image = spriteImage(set, n);
        if (image.palette == kDirectColourImage) continue;
        PaletteEntry* entries = spritePalette(set, static_cast<uint32_t>(image.palette));
        const uint8_t* p = spritePixels(set, image);
        // A colour 0xFF123456 was marked unused as 0xFF173757 above; the first pixel that names it
        // makes it 0xFF103050, and further pixels change nothing.
        for (uint64_t i = 0, count = storedPixels(image); i < count; ++i) entries[p[i]].colour &= kFiveBitChannels;
    }

    OptimiseTables& t = optimiseTables;
    t.counted = std::min(set->paletteCount, kPalOptimiseMaxPalettes);
    for (uint32_t p = 0; p < t.counted; ++p) {
        const PaletteEntry* entries = spritePalette(set, p);
        t.usedCounts[p] = static_cast<uint32_t>(std::count_if(entries, entries + kPaletteEntries, isUsed));
    }
    // p moves on only when the palette stays, since a deletion brings the next palette to the same
    // number. A palette named only by images without pixels has count 0 but is refused by
    // deletePalette.
    for (uint32_t p = 0; p < t.counted;) {
        if (t.usedCounts[p] != 0 || !deletePalette(set, p)) ++p;
    }

    // Equal used entries of one palette become its first such entry.
    for (uint32_t p = 0; p < set->paletteCount; ++p) {
        PaletteEntry* entries = spritePalette(set, p);
        std::array<uint8_t, kPaletteEntries> remap = identityRemap();
        bool changed = false;
        for (uint32_t i = 0; i + 1 < kPaletteEntries; ++i) {
            if (!isUsed(entries[i])) continue;
            for (uint32_t j = i + 1; j < kPaletteEntries; ++j) {
                if (entries[j].colour != entries[i].colour) continue;
                remap[j] = static_cast<uint8_t>(i);
                // Marked unused, entry j is skipped when its own turn comes, so the remap always
                // leads straight to the first equal entry.
                entries[j].colour |= kLowBits;
                changed = true;
            }
        }
        if (changed) remapPixels(set, p, remap);
    }

    for (uint32_t a = 0; a < set->paletteCount; ++a) {
        for (uint32_t b = a + 1; b < set->paletteCount;) {
            const uint32_t before = set->paletteCount;
            if (countMissing(set, a, b) <= kPaletteEntries) merge(set, a, b);
            // A merge removed palette b and filled up a, so the search starts again behind a. Each
            // restart costs one palette, so the loop ends.
            b = set->paletteCount < before ? a + 1 : b + 1;
        }
    }

    // The used entries move to the front of their palette in their order.
    for (uint32_t p = 0; p < set->paletteCount; ++p) {
        PaletteEntry* entries = spritePalette(set, p);
        std::array<uint8_t, kPaletteEntries> remap = identityRemap();
        uint32_t next = 0;
        for (uint32_t i = 0; i < kPaletteEntries; ++i) {
            if (!isUsed(entries[i])) continue;
            // next is never above i, so this overwrites no entry that is still to be read.
            entries[next] = entries[i];
            remap[i] = static_cast<uint8_t>(next++);
        }
        // Colour 0 passes isUsed as well, so the marks are lost from here on and this pass has to
        // be the last.
        for (uint32_t i = next; i < kPaletteEntries; ++i) entries[i].colour = 0;
        remapPixels(set, p, remap);
    }
    return true;
}
