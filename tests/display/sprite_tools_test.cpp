// The sprite-set tools: cutting sheets into trimmed images, joining sets and
// optimising palettes.
#include "display/sprite_tools.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/file_header.h"
#include "sheet_builder.h"
#include "tools_fixture.h"

namespace {

using SheetCutting = ToolsTest;
using SetJoining = ToolsTest;
using PaletteOptimising = ToolsTest;

// One expected directory entry: the full size of the cell, then where the trimmed rectangle lies
// in it and how large it is. The pixel string covers the trimmed rectangle only.
struct CutImage {
    int32_t width, height, xOffset, yOffset, storedWidth, storedRows;
    std::string pixels;  // as drawn, rows split by '/'
};

// One sheet and the images expected from it, in directory order. With direct set, the same drawing
// is stored as 32-bit colours, and the result has to do without a palette.
struct CutCase {
    const char* name;
    bool direct;
    std::vector<uint32_t> palette;  // '#', '.', 'a', 'b', ...
    std::vector<std::string> rows;
    std::vector<CutImage> images;
};

// kClear has alpha 0 but non-zero colour bits, so a background counts as transparent by its alpha
// and not by being 0.
constexpr uint32_t kOpaqueS = 0xFF0000FF, kOpaqueC = 0xFF00FF00, kClear = 0x00102030;

TEST_F(SheetCutting, CutsCellsInReadingOrderAndTrimsTransparentBackgrounds) {
    // The '#' pixels separate the cells and '.' is the background. In the third sheet the 5 × 4
    // cell loses its empty first and last rows, then its empty first and last columns, which
    // leaves 3 × 2 at offset (1, 1). A cell without ink cannot shrink to nothing: the clear 4 × 1
    // cell keeps its lower right pixel, at offset (3, 0).
    const CutCase cases[] = {
        {"opaque background: nothing is trimmed",
         false,
         {kOpaqueS, kOpaqueC, 0xFFFFFFFF},
         {"####",  //
          "#.a#",  //
          "#a.#",  //
          "####"},
         {{2, 2, 0, 0, 2, 2, ".a/a."}}},
        {"transparent background: borders are cut, an empty cell keeps one pixel",
         false,
         {kOpaqueS, kClear, 0xFFFFFFFF, 0x80FF0000},
         {"#########",  //
          "#...#..##",  //
          "#.a.#.b##",  //
          "#...#..##",  //
          "#########",  //
          "#....####",  //
          "#########"},
         {{3, 3, 1, 1, 1, 1, "a"}, {2, 3, 1, 1, 1, 1, "b"}, {4, 1, 3, 0, 1, 1, "."}}},
        {"trimming takes rows first, then columns, and stops at the ink",
         false,
         {kOpaqueS, kClear, 0xFFFFFFFF, 0x80FF0000},
         {"#######",  //
          "#.....#",  //
          "#..a..#",  //
          "#.b.a.#",  //
          "#.....#",  //
          "#######"},
         {{5, 4, 1, 1, 3, 2, ".a./b.a"}}},
        {"a direct-colour sheet",
         true,
         {kOpaqueS, kClear, 0xFFFFFFFF, 0x80FF0000},
         {"#########",  //
          "#...#..##",  //
          "#.a.#.b##",  //
          "#...#..##",  //
          "#########"},
         {{3, 3, 1, 1, 1, 1, "a"}, {2, 3, 1, 1, 1, 1, "b"}}},
        {"cells are numbered by their top-left corners, row by row",
         false,
         {kOpaqueS, kOpaqueC, 0xFFFFFFFF, 0xFF808080, 0xFF404040},
         {"#######",  //
          "#.a#b.#",  //
          "#..####",  //
          "#.a#.c#",  //
          "#######"},
         {{2, 3, 0, 0, 2, 3, ".a/../.a"}, {2, 1, 0, 0, 2, 1, "b."}, {2, 1, 0, 0, 2, 1, ".c"}}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sheet = c.direct ? drawnSheet32(c.rows, c.palette) : drawnSheet8(c.rows, c.palette);
        SpriteSet* source = inHeap<SpriteSet>(sheet);
        // Taken with the source already in the heap, so the result and any forgotten work memory
        // are all that can change it.
        const uint32_t freeBefore = freeTotal();
        Result<SpriteSet*> cut = displayServices.spriteSplitSheet(source, 0);
        ASSERT_TRUE(cut.has_value()) << std::hex << cut.error();
        const SpriteSet* set = *cut;
        // Checked before any entry is read, since the loop below follows the set's own offsets.
        ASSERT_TRUE(spriteValidate(set, set->totalSize).has_value());
        EXPECT_EQ(set->paletteCount, c.direct ? 0u : 1u);
        // The directory follows the palettes directly: at 0x200, right after the header, without
        // one, and at 0x200 + 0x800 = 0xA00 with one.
        EXPECT_EQ(set->directoryOffset, c.direct ? 0x200u : 0xA00u);
        ASSERT_EQ(set->imageCount, c.images.size());
        // The data lies in the reverse order of the directory, the first
        // image's data last, up to the end of the set.
        uint32_t end = set->totalSize;
        // Walks backwards through the pixel data: each image has to end exactly where the one
        // before it in the directory begins, starting from the end of the set.
        for (uint32_t n = 0; n < set->imageCount; ++n) {
            SCOPED_TRACE(n);
            const SpriteImage image = spriteImage(set, n);
            const CutImage& want = c.images[n];
            EXPECT_EQ(image.width, want.width);
            EXPECT_EQ(image.height, want.height);
            EXPECT_EQ(image.xOffset, want.xOffset);
            EXPECT_EQ(image.yOffset, want.yOffset);
            EXPECT_EQ(image.storedWidth, want.storedWidth);
            EXPECT_EQ(image.storedRows, want.storedRows);
            EXPECT_EQ(image.palette, c.direct ? kDirectColourImage : 0);
            // Translates the stored pixels back into the characters of the drawing, so a failure
            // can be read against the sheet above.
            EXPECT_EQ(storedAsDrawn(set, image, c.palette), want.pixels);
            uint32_t bytes = uint32_t(want.storedWidth * want.storedRows) * (c.direct ? 4 : 1);
            // 8-bit data is padded to a multiple of 4: the 3 × 2 image has 6 bytes and takes (6 +
            // 3) & ~3 = 8. Direct pixels are 4 bytes each and need no padding.
            if (!c.direct) bytes = (bytes + 3) & ~3u;
            EXPECT_EQ(image.pixelOffset, end - bytes);
            end = image.pixelOffset;
        }
        // The last image's data has to meet the end of the directory, so there is no gap: three
        // images after one palette give 0xA00 + 3 × 32 = 0xA60.
        EXPECT_EQ(end, set->directoryOffset + 32 * set->imageCount);
        // Trimming therefore goes by the alpha the sheet had: in the first case the background was
        // opaque and the cell stayed 2 × 2, though the result stores that entry as 0x0000FF00.
        if (!c.direct) {
            // The palette is the sheet's, with the background's alpha cleared.
            for (uint32_t i = 0; i < c.palette.size(); ++i)
                EXPECT_EQ(spritePalette(set, 0)[i].colour, i == 1 ? c.palette[i] & 0x00FFFFFF : c.palette[i]);
        }
        // Only the result is left allocated: the work block was shrunk to it.
        ASSERT_TRUE(memoryServices.memFree(*cut).has_value());
        EXPECT_EQ(freeTotal(), freeBefore);
        // Cutting only reads its source; not one byte of it may change.
        EXPECT_EQ(0, std::memcmp(source, sheet.data(), sheet.size()));
        (void)memoryServices.memFree(source);
    }
}

TEST_F(SheetCutting, HeaderIsTheSourcesWithNewStampsAndTheComputersName) {
    Bytes sheet = drawnSheet8({"###", "#.#", "###"}, {kOpaqueS, kOpaqueC});
    // The version, the first stamp and the first name get recognisable values, so that what is
    // carried over can be told from what is written new.
    putU32(sheet, kFileHeaderVersion, 7);
    putU32(sheet, kFileHeaderStamps, 0x00010203);
    putU32(sheet, kFileHeaderStamps + 4, 0x07C00101);
    // Sets only the low byte of the first UTF-16 unit; the high byte stays 0, so it reads back as
    // u'Q'.
    sheet[kFileHeaderName1] = 'Q';
    Result<SpriteSet*> cut = split(sheet);
    ASSERT_TRUE(cut.has_value());
    const FileHeader header = fileHeaderRead(*cut);
    EXPECT_EQ(header.magic, fileMagic("gfx"));
    EXPECT_EQ(header.version, 7u);
    EXPECT_EQ(header.stamps[0].time, 0x00010203u);
    EXPECT_EQ(header.stamps[0].date, 0x07C00101u);
    // Stamp 0 comes from the source, while stamps 1 and 2 have to carry the time and date of the
    // cut.
    for (uint32_t k = 1; k < 3; ++k) {
        EXPECT_EQ(header.stamps[k].time, kToolTime);
        EXPECT_EQ(header.stamps[k].date, kToolDate);
    }
    EXPECT_EQ(header.name1[0], u'Q');
    EXPECT_EQ(std::u16string(header.name2), kToolComputer);
    EXPECT_EQ(header.recordCount, 1u);
    (void)memoryServices.memFree(*cut);
}

TEST_F(SheetCutting, FailuresLeaveTheSourceAndTheHeapAsTheyWere) {
    const std::vector<uint32_t> palette{kOpaqueS, kClear};
    // The sheet under the damage has a proper cell, so the refusal can only come from the magic.
    Bytes wrongMagic = drawnSheet8({"###", "#.#"}, palette);
    wrongMagic[0] = 'p';
    Bytes pixelsOutside = drawnSheet8({"###", "#.#"}, palette);
    // Offset 12 of the entry is the pixel offset; set to the size of the set, it puts the first
    // pixel just past the end.
    putU32(pixelsOutside, GfxBuilder().palette({}).entryField(0, 12), uint32_t(pixelsOutside.size()));
    struct Case {
        const char* name;
        Bytes set;
        uint32_t image;
        ErrorNumber error;
    } cases[] = {
        {"a sheet of one colour", drawnSheet8({"####", "####"}, palette), 0, kErrSheetOneColour},
        {"a direct-colour sheet of one colour", drawnSheet32({"##", "##"}, palette), 0, kErrSheetOneColour},
        {"an image number equal to the image count", drawnSheet8({"###", "#.#"}, palette), 1, kErrNotSpriteSet},
        {"not a sprite set", wrongMagic, 0, kErrNotSpriteSet},
        {"a damaged set", pixelsOutside, 0, kErrNotSpriteSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteSet* source = inHeap<SpriteSet>(c.set);
        // Measured after the source is placed, so a work block that was not given back would show.
        const uint32_t freeBefore = freeTotal();
        Result<SpriteSet*> cut = displayServices.spriteSplitSheet(source, c.image);
        EXPECT_EQ(errorOf(cut), c.error);
        EXPECT_EQ(freeTotal(), freeBefore);
        // The source has to stay as it was on failure too, which for the damaged sets means with
        // the damage in place.
        EXPECT_EQ(0, std::memcmp(source, c.set.data(), c.set.size()));
        (void)memoryServices.memFree(source);
    }
    EXPECT_EQ(errorOf(displayServices.spriteSplitSheet(nullptr, 0)), kErrNotSpriteSet);
}

TEST_F(SheetCutting, AWorkBlockWithoutRoomFailsAndIsGivenBack) {
    // Sheets of 64 × 64 cells of 1 × 1 pixel: 4096 images, far more
    // directory and data than the work block holds, and a sheet that does
    // not fit a smaller block at all.
    std::vector<std::string> rows(129, std::string(129, '#'));
    // Odd rows and columns hold the cells, even ones the separators: 64 cells with a line on
    // either side of each take 2 × 64 + 1 = 129 pixels.
    for (size_t r = 1; r < 129; r += 2)
        for (size_t c = 1; c < 129; c += 2) rows[r][c] = '.';
    const Bytes sheet = drawnSheet8(rows, {kOpaqueS, kClear});
    SpriteSet* source = inHeap<SpriteSet>(sheet);
    // 0x100 bytes do not hold the header, and 0x900 not the 0xA00 of header and palette. Even
    // 0x8000 is far below the directory alone, which needs 4096 × 32 = 0x20000 bytes.
    for (uint32_t room : {0x100u, 0x900u, 0x2000u, 0x8000u}) {
        SCOPED_TRACE(room);
        // Leave a largest free block of about `room` bytes.
        Result<MemBlock> largest = memoryServices.memAllocLargest();
        ASSERT_TRUE(largest.has_value());
        // Taking the largest block whole and shrinking it gives its tail back, which becomes the
        // room the cutter finds.
        ASSERT_TRUE(memoryServices.memShrink(largest->block, largest->size - room).has_value());
        const uint32_t freeBefore = freeTotal();
        // Too little room has its own error here, whichever step runs out of it, and not the
        // memory manager's kErrHeapNoFit.
        EXPECT_EQ(errorOf(displayServices.spriteSplitSheet(source, 0)), kErrSheetNoRoom);
        EXPECT_EQ(freeTotal(), freeBefore);
        // Given back in every round, so the next one again starts from the whole free block.
        ASSERT_TRUE(memoryServices.memFree(largest->block).has_value());
    }
    (void)memoryServices.memFree(source);
}

TEST_F(SheetCutting, AFontSheetBecomesAFontWithTrimmedGlyphs) {
    Result<SpriteSet*> font = split(fontSheet(font0Cells()));
    ASSERT_TRUE(font.has_value());
    // An image's number is its character code, so a single cell split in two or skipped would
    // shift all the glyphs after it.
    ASSERT_EQ((*font)->imageCount, 128u);
    // The 5 × 8 cell of 'a' loses its one-pixel clear border on every side and keeps 3 × 6 at
    // offset (1, 1). Cells without ink, such as code 0, keep only the lower right pixel: offset
    // (0, 7) in a cell of 1 × 8.
    struct Glyph {
        uint32_t code;
        CutImage want;
    } glyphs[] = {
        {0, {1, 8, 0, 7, 1, 1, "."}},         // the line height's image, no ink
        {'a', {5, 8, 1, 1, 3, 6, "aaa/aaa/aaa/aaa/aaa/aaa"}},
        {'i', {3, 8, 1, 1, 1, 6, "a/a/a/a/a/a"}},
        {' ', {3, 8, 2, 7, 1, 1, "."}},       // blank: nothing but its lower right pixel
        {127, {4, 8, 1, 1, 2, 6, "aa/aa/aa/aa/aa/aa"}},
    };
    for (const Glyph& g : glyphs) {
        SCOPED_TRACE(g.code);
        const SpriteImage image = spriteImage(*font, g.code);
        EXPECT_EQ(image.width, g.want.width);
        EXPECT_EQ(image.height, g.want.height);
        EXPECT_EQ(image.xOffset, g.want.xOffset);
        EXPECT_EQ(image.yOffset, g.want.yOffset);
        EXPECT_EQ(image.storedWidth, g.want.storedWidth);
        EXPECT_EQ(image.storedRows, g.want.storedRows);
        EXPECT_EQ(storedAsDrawn(*font, image), g.want.pixels);
    }
    // The cut set is an ordinary set: it prepares, and its glyphs hit where
    // they are inked.
    ASSERT_TRUE(displayServices.spritePrepare(*font).has_value());
    // (11, 21) minus the drawing point (10, 20) and the offset (1, 1) is the first stored pixel,
    // which is ink. The drawing point itself lies in the border that was trimmed away.
    EXPECT_TRUE(displayServices.spriteHitTest(*font, 'a', 10, 20, 11, 21));
    EXPECT_FALSE(displayServices.spriteHitTest(*font, 'a', 10, 20, 10, 20));
    (void)memoryServices.memFree(*font);
}

// ---- Joining -------------------------------------------------------------

TEST_F(SetJoining, PalettesAndImagesOfBothFollowOneAnother) {
    // Both sets number their palette 0, so joining has to renumber the second set's images, while
    // direct images keep -1.
    GfxBuilder first;
    first.palette({0xFF000001, 0xFF000002}).image8(0, 2, 1, {0, 1}).image32(1, 2, {0xFF0000AA, 0x800000BB});
    GfxBuilder second;
    second.palette({0xFF000003, 0xFF000004})
        .image8(0, 1, 1, {1})
        .image32(2, 1, {0xFF0000CC, 0xFF0000DD})
        .image8(0, 3, 1, {1, 0, 1});
    SpriteSet* a = inHeap<SpriteSet>(first.build());
    SpriteSet* b = inHeap<SpriteSet>(second.build());
    Result<SpriteSet*> joined = spriteJoin(a, b);
    ASSERT_TRUE(joined.has_value()) << std::hex << joined.error();
    const SpriteSet* set = *joined;
    ASSERT_TRUE(spriteValidate(set, set->totalSize).has_value());
    // The result has a single header, so one of the two 0x200-byte headers drops out of the sum.
    EXPECT_EQ(set->totalSize, a->totalSize + b->totalSize - 0x200);
    EXPECT_EQ(set->paletteCount, 2u);
    EXPECT_EQ(set->directoryOffset, 0x200u + 2 * 0x800);
    ASSERT_EQ(set->imageCount, 5u);
    EXPECT_EQ(spritePalette(set, 0)[1].colour, 0xFF000002u);
    EXPECT_EQ(spritePalette(set, 1)[0].colour, 0xFF000003u);
    // Pixels are compared by the colour they show, not by index. Had the second set's first image
    // kept palette 0, its index 1 would show 0xFF000002 instead of 0xFF000004.
    struct Want {
        int32_t palette;
        std::vector<uint32_t> colours;  // the colour of every stored pixel
    } wants[] = {
        {0, {0xFF000001, 0xFF000002}}, {-1, {0xFF0000AA, 0x800000BB}},
        {1, {0xFF000004}},             {-1, {0xFF0000CC, 0xFF0000DD}},
        {1, {0xFF000004, 0xFF000003, 0xFF000004}},
    };
    for (uint32_t n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        const SpriteImage image = spriteImage(set, n);
        EXPECT_EQ(image.palette, wants[n].palette);
        std::vector<uint32_t> colours;
        for (int32_t i = 0; i < image.storedWidth * image.storedRows; ++i) {
            const uint8_t* p = spritePixels(set, image);
            // A direct image stores its colours as little-endian words; an 8-bit one gives an
            // index into the palette its entry names.
            colours.push_back(image.palette < 0 ? loadLe32(p + 4 * i)
                                                : spritePalette(set, uint32_t(image.palette))[p[i]].colour);
        }
        EXPECT_EQ(colours, wants[n].colours);
    }
    (void)memoryServices.memFree(*joined);

    // Sets the writers would not make, and no memory for the result.
    // A gap between the palettes and the directory.
    Bytes spread = first.build();
    // The 4 bytes go in just before the directory, so everything from there on moves by 4. The
    // directory offset, the total size and each image's pixel offset are raised to match, which
    // leaves the gap as the only oddity.
    const size_t directory = first.directoryOffset();
    spread.insert(spread.begin() + long(directory), 4, 0);
    putU32(spread, GfxBuilder::kDirectoryOffset, uint32_t(directory + 4));
    putU32(spread, GfxBuilder::kTotalSize, uint32_t(spread.size()));
    // The entries themselves have moved too, hence the + 4 on the field's position as well as on
    // its value.
    for (size_t n = 0; n < 2; ++n)
        putU32(spread, first.entryField(n, 12) + 4, getU32(spread, first.entryField(n, 12) + 4) + 4);
    SpriteSet* odd = inHeap<SpriteSet>(spread);
    EXPECT_EQ(errorOf(spriteJoin(odd, b)), kErrNotSpriteSet);
    EXPECT_EQ(errorOf(spriteJoin(a, nullptr)), kErrNotSpriteSet);
    // Taken last, when all the sets are in place, so that nothing but the missing memory can make
    // the join of two good sets fail.
    Result<MemBlock> everything = memoryServices.memAllocLargest();
    ASSERT_TRUE(everything.has_value());
    EXPECT_EQ(errorOf(spriteJoin(a, b)), kErrHeapNoFit);
    for (void* block : {everything->block, static_cast<void*>(odd), static_cast<void*>(a), static_cast<void*>(b)})
        (void)memoryServices.memFree(block);
}

// ---- Palette optimising ---------------------------------------------------

// The colour every stored pixel of every image shows; with `reduce`, as
// optimising should leave it: 8-bit images' colours at 5 bits per channel
// and every transparent one the same 0, direct colours as they are.
std::vector<std::vector<uint32_t>> shownColours(const SpriteSet* set, bool reduce = false) {
    // Compares images by what they show, because optimising renumbers palettes and indices alike
    // and only the colours can stay the same.
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t n = 0; n < set->imageCount; ++n) {
        const SpriteImage image = spriteImage(set, n);
        std::vector<uint32_t> colours;
        const uint8_t* p = spritePixels(set, image);
        for (int32_t i = 0; i < image.storedWidth * image.storedRows; ++i) {
            // Direct pixels have no palette, so they are taken as they are even with `reduce`.
            if (image.palette < 0) {
                colours.push_back(loadLe32(p + 4 * i));
                continue;
            }
            const uint32_t colour = spritePalette(set, uint32_t(image.palette))[p[i]].colour;
            // Clearing the low three bits makes near colours equal: 0xFF00FF00 and 0xFF00FF07 both
            // become 0xFF00F800. The alpha keeps all its bits, and at alpha 0 the colour is
            // dropped altogether.
            colours.push_back(!reduce ? colour : (colour >> 24) == 0 ? 0 : colour & 0xFFF8F8F8);
        }
        out.push_back(colours);
    }
    return out;
}

// A palette of the given entries, the rest unused by the used marker.
std::vector<uint32_t> marked(std::vector<uint32_t> used) {
    // Fills up behind the given entries, so these keep their indices from 0 on; there may be at
    // most 256 of them, or the rest would be cut off.
    used.resize(256, 0x00070707);
    return used;
}

TEST_F(PaletteOptimising, PalettesMergeAndEveryPixelKeepsItsReducedColour) {
    struct Case {
        const char* name;
        GfxBuilder set;
        uint32_t palettesAfter;
        std::vector<uint32_t> firstPalette;  // the used entries of palette 0 afterwards, in order
    };
    // Two ramps of 200 different colours, one blue and green, the other red and green. They agree
    // only where i & 31 is 0, which is 7 values, so together they need 200 + 200 - 7 = 393
    // entries, more than the 256 of one palette. Their low three bits are clear already, so
    // reduction merges none of them.
    std::vector<uint32_t> many(200), others(200);
    std::vector<uint8_t> all(200);
    for (uint32_t i = 0; i < 200; ++i) {
        many[i] = 0xFF000000 | ((i & 31) << 3) | ((i >> 5) << 11);
        others[i] = 0xFF000000 | ((i & 31) << 19) | ((i >> 5) << 11);
        all[i] = uint8_t(i);
    }
    // In the first set no pixel uses entry 3 of palette 0, so it is dropped. Of palette 1, the
    // clear white becomes the 0 already there and 0xFF00FF07 meets the reduced green; only the
    // blue is new and goes in as the fourth entry.
    Case cases[] = {
        {"two palettes that fit into one",
         GfxBuilder()
             .palette({0xFFFF0001, 0x00123456, 0xFF00FF00, 0x80808080})
             .palette({0x00FFFFFF, 0xFF00FF07, 0xFF0000FF})
             .image8(0, 4, 1, {0, 1, 2, 1})
             .image8(1, 3, 1, {2, 0, 1})
             .image32(1, 1, {0x12345678}),
         1,
         {0xFFF80000, 0x00000000, 0xFF00F800, 0xFF0000F8}},
        {"equal entries of one palette fold into the first",
         GfxBuilder().palette({0xFF101010, 0xFF202020, 0xFF101017, 0xFF202021}).image8(0, 4, 1, {3, 2, 1, 0}),
         1,
         {0xFF101010, 0xFF202020}},
        {"a palette no pixel uses is removed",
         GfxBuilder().palette({0xFFFFFFFF}).palette({0xFF445566}).image8(1, 1, 1, {0}),
         1,
         {0xFF405060}},
        {"palettes too full to share stay apart",
         GfxBuilder().palette(many).palette(others).image8(0, 200, 1, all).image8(1, 200, 1, all),
         2,
         {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.set.build();
        SpriteSet* set = inHeap<SpriteSet>(bytes);
        // Worked out before the call because optimising changes the set in place.
        const auto before = shownColours(set, true);
        const uint32_t palettesBefore = set->paletteCount;
        ASSERT_TRUE(palOptimise(set));
        ASSERT_TRUE(spriteValidate(set, set->totalSize).has_value());
        EXPECT_EQ(set->paletteCount, c.palettesAfter);
        // The set itself gets smaller, by 0x800 bytes for each palette removed.
        EXPECT_EQ(set->totalSize, bytes.size() - 0x800 * (palettesBefore - c.palettesAfter));
        // Read without `reduce` this time: the palettes have to hold the reduced colours already.
        EXPECT_EQ(shownColours(set), before);
        // The case whose palettes stay apart gives no entries and skips this. In the others, the
        // entries after the used ones have to be 0.
        if (!c.firstPalette.empty()) {
            const PaletteEntry* entries = spritePalette(set, 0);
            for (uint32_t i = 0; i < 256; ++i)
                EXPECT_EQ(entries[i].colour, i < c.firstPalette.size() ? c.firstPalette[i] : 0u) << i;
        }
        (void)memoryServices.memFree(set);
    }
    SpriteSet* bare = inHeap<SpriteSet>(GfxBuilder().image32(1, 1, {0xFF000000}).build());
    // With no palette there is nothing to do, and the result says so, as it does for a null set.
    EXPECT_FALSE(palOptimise(bare));
    EXPECT_FALSE(palOptimise(nullptr));
    (void)memoryServices.memFree(bare);
}

TEST_F(PaletteOptimising, PaletteOperationsRefuseWhatWouldDamageTheSet) {
    // Palette 0 uses entries 0 and 1, palette 1 entry 0.
    SpriteSet* set = inHeap<SpriteSet>(GfxBuilder()
                                           .palette(marked({0xFF000000, 0xFF080808}))
                                           .palette(marked({0xFF080808}))
                                           .image8(0, 2, 1, {0, 1})
                                           .image8(1, 1, 1, {0})
                                           .build());
    EXPECT_EQ(palCountMissing(set, 0, 1), 2u);  // entry 0 of palette 0 is missing from 1, which has 1 used
    // There is no palette 5, and a number out of range counts as 0 rather than being read.
    EXPECT_EQ(palCountMissing(set, 0, 5), 0u);
    EXPECT_FALSE(palDelete(set, 1));  // image 1 still uses it
    // The palettes are 0 and 1, so 2 is the first number that does not exist.
    EXPECT_FALSE(palDelete(set, 2));
    // Moves the pixels of palette 0's images from index 1 to index 2; the palette's entries are
    // not part of it.
    palReplaceIndex(set, 0, 1, 2);
    EXPECT_EQ(spritePixels(set, spriteImage(set, 0))[1], 2);
    // Undone before merging, because entry 2 holds only the unused marker, while entry 1 holds the
    // colour the pixel should show.
    palReplaceIndex(set, 0, 2, 1);
    // Palette 1's only colour, 0xFF080808, is already entry 1 of palette 0. Image 1 has to move
    // over to palette 0 with its pixel pointing at that colour, after which palette 1 can go.
    palMerge(set, 0, 1);
    EXPECT_EQ(set->paletteCount, 1u);
    EXPECT_EQ(spriteImage(set, 1).palette, 0);
    // Follows the pixel through its new index to the colour, so the check holds wherever merging
    // put the entry.
    EXPECT_EQ(spritePalette(set, 0)[spritePixels(set, spriteImage(set, 1))[0]].colour, 0xFF080808u);
    ASSERT_TRUE(spriteValidate(set, set->totalSize).has_value());
    (void)memoryServices.memFree(set);
}

}  // namespace
