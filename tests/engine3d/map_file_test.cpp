// Map records and their graphics: the checks a map from outside passes,
// loading a level's map with its texture sets, palettes and templates,
// preparing new and saved cells, the failures of each file, and releasing
// everything again.
#include "engine3d/map_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/map_waves.h"
#include "engine3d/texture_set.h"
#include "display/palette_file.h"
#include "display/sprite_set.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/pack_methods.h"
#include "platform/random.h"
#include "support/map_builder.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Success maps to 0, so a single comparison covers both outcomes: a table case that expects no
// error simply lists 0.
template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

// Tests take this figure before and after an operation; equal values show that each block taken in
// between was given back.
uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

// Wrapping the line in a string makes the checks compare its text rather than a pointer.
std::u16string errorLine0() { return std::u16string(errorArgLines.line[0]); }

// Every pixel is palette index 1. The side is a parameter because one failure case needs a side of
// 12, which is not a power of two.
Bytes picture(int32_t side = 4) {
    GfxBuilder builder;
    builder.palette({0xFF000000, 0xFFFFFFFF});
    builder.image8(0, side, side, std::vector<uint8_t>(size_t(side) * size_t(side), 1));
    return builder.build();
}

// Surface templates: n = 2, four of them.
Bytes surfaceTemplates(uint32_t bits = 2, uint32_t count = 4) {
    std::vector<TemplateSpec> t(count);
    // Record i carries texture i and palette 10 + i, so a lookup shows which record it read: index
    // 3 gives texture 3 and palette 13. The bit count is passed apart from the number of records,
    // so a file can promise more than it holds.
    for (uint32_t i = 0; i < count; ++i) t[i] = {{1, 2, 3}, {4, 5, 6}, i, 10 + i};
    return buildTemplates(bits, t);
}

// Ground templates: one block of 2048 bytes (texture index 0).
Bytes groundTemplates() {
    std::vector<TemplateSpec> t(64);
    // 64 records of 32 bytes make the 2048 bytes. The first u and the palette both hold i, which
    // identifies the record; i % 26 keeps the texture within the letters a to z.
    for (uint32_t i = 0; i < 64; ++i) t[i] = {{int32_t(i), 0, -1}, {7, 8, 9}, i % 26, i};
    return buildTemplates(0, t);
}

// Stands in for the loader's progress display. The members are static because the slots are filled
// with plain functions that have no object to write to, so the counts outlive a test and SetUp
// must reset them.
struct Progress {
    static inline std::vector<uint32_t> totals;
    static inline uint32_t steps = 0;
    static void total(uint32_t n) { totals.push_back(n); }
    static void step() { ++steps; }
};

// The members at the end are constructed before SetUp and destroyed after TearDown, so the
// temporary directory and the progress slots are in place while the files are written and while
// the graphics are released.
class MapFiles : public testing::Test {
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        // Memory comes first, since the loads and the free totals in the tests rely on it.
        memInit();
        Progress::totals.clear();
        Progress::steps = 0;
        writeGraphicsFiles();
    }
    // Ground sets a, b and c, the ground's palette and templates, and the
    // water's templates, picture and palette.
    static void writeGraphicsFiles() {
        fs::create_directories("terrain");
        for (char letter : std::string("abc")) {
            writeFileBytes(std::string("terrain/ground") + letter + ".gfx", picture());
        }
        writeFileBytes("terrain/ground.pal", buildPal({{0xFF808080, 0}, {0xFF102030, 0}}));
        writeFileBytes("terrain/ground.dat", groundTemplates());
        writeFileBytes("terrain/water.dat", surfaceTemplates());
        writeFileBytes("terrain/water.gfx", picture(8));
        writeFileBytes("terrain/water.pal", buildPal({{0xFF0000FF, 0}}));
    }
    void TearDown() override {
        // Graphics go back before the memory services shut down, because they are blocks of that
        // memory. Several tests have already released them by now, so a second call must do no
        // harm.
        mapFreeGraphics();
        memShutdown();
    }

    // The record is the vector's own storage, not a copy: whatever the loader writes into the
    // cells shows up in the test's bytes. The vector must not be resized while a record pointer or
    // view into it is in use.
    static Result<> load(Bytes& map) {
        return mapLoadGraphics(reinterpret_cast<MapRecord*>(map.data()), u"terrain\\ground", u"terrain\\water");
    }
    // The saved game's path: same files as load, but the cells keep their contents apart from the
    // border ring, the drawn-water bit and the wave links.
    static Result<> reload(Bytes& map) {
        return mapReloadGraphics(reinterpret_cast<MapRecord*>(map.data()), u"terrain\\ground", u"terrain\\water");
    }
    static MapRecordView viewOf(Bytes& map) { return MapRecordView::of(reinterpret_cast<MapRecord*>(map.data())); }

    InTempDir dir_;
    SlotOverride<decltype(mapLoadProgress.setTotal)> total_{mapLoadProgress.setTotal, Progress::total};
    SlotOverride<decltype(mapLoadProgress.step)> step_{mapLoadProgress.step, Progress::step};
};

// ---- The record -------------------------------------------------------------------

TEST_F(MapFiles, DamagedRecordsAreRefusedAndLeaveNothingLoaded) {
    // Three columns and two rows: a header of 0x200 bytes and six cells of 128 bytes each.
    const Bytes good = buildMap(3, 2);
    // Patches one 32-bit field in a copy of the good map. Everything else stays sound, so a
    // refusal can only come from that field.
    auto with = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        putU32(b, offset, value);
        return b;
    };
    Bytes cut = good;
    cut.resize(cut.size() - 1);
    Bytes longer = good;
    longer.push_back(0);  // a block may be larger than its map
    struct Case {
        const char* what;
        Bytes bytes;
        bool accepted;
    };
    // Offset 0x04 holds the total size, 0xb8 the columns and 0xbc the rows. The wrong totals are
    // off by 128, exactly one cell. In the wrapping case 3 * 0x80000000 * 128 is a multiple of
    // 2^32, so a 32-bit product would be 0 and the cells would seem to need no room at all.
    const Case cases[] = {
        {"a sound map", good, true},
        {"a block with room behind the map", longer, true},
        {"another magic", with(0, 0x00766c66), false},
        {"another version", with(0x0c, 0x00060005), false},
        {"no columns", with(0xb8, 0), false},
        {"no rows", with(0xbc, 0), false},
        {"a total size that is too small", with(0x04, uint32_t(good.size()) - 128), false},
        {"a total size that is too large", with(0x04, uint32_t(good.size()) + 128), false},
        {"more rows than cells", with(0xbc, 3), false},
        {"a row count that wraps the size", with(0xbc, 0x80000000u), false},
        {"the last cell cut short", cut, false},
        {"the header cut short", Bytes(good.begin(), good.begin() + 0x1ff), false},
        {"an empty file", Bytes{}, false},
    };
    // Each case runs twice, first as a block in memory and then as a file, because the loader must
    // apply the same rules as the check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = c.bytes;
        const Result<MapRecord*> checked = mapRecordCheck(block.data(), uint32_t(block.size()));
        EXPECT_EQ(checked.has_value(), c.accepted);
        EXPECT_EQ(errorOf(checked), c.accepted ? 0 : kErrNotMapFile);

        writeFileBytes("terrain/level.fld", c.bytes);
        // Taken once the file is written, so that only the load can change it. An accepted record
        // is freed by the test; a refused one must already have been released by the loader
        // itself.
        const uint32_t free = freeTotal();
        char16_t name[] = u"terrain\\level.fld";
        const Result<MapRecord*> loaded = mapRecordLoad(name);
        ASSERT_EQ(loaded.has_value(), c.accepted);
        if (loaded) {
            EXPECT_EQ(MapRecordView::of(*loaded).width(), 3u);
            mapRecordFree(*loaded);
        } else {
            EXPECT_EQ(loaded.error(), kErrNotMapFile);
            EXPECT_EQ(errorLine0(), u"terrain\\level.fld");
        }
        EXPECT_EQ(freeTotal(), free);
    }
    // A null block is refused even when the size given with it would be large enough for a header.
    EXPECT_EQ(errorOf(mapRecordCheck(nullptr, 0x1000)), kErrNotMapFile);
    char16_t missing[] = u"terrain\\none.fld";
    // A file that cannot be found reports 1, which callers can tell apart from a file that exists
    // but is no map.
    EXPECT_EQ(errorOf(mapRecordLoad(missing)), 1u);
}

// Level archives keep maps packed as map cells: what unpacks is a record
// that passes the check, with its heights, offsets and flags.
TEST_F(MapFiles, AMapPackedIntoAnArchiveLoadsAsItWasStored) {
    const Bytes stored = buildMap(6, 5, 0x1, [](uint32_t r, uint32_t c) {
        return MapCellSpec{.ground = int32_t(r * 1000 + c), .surfaceOffset = int32_t(c) - 3, .flags = 0x42};
    });
    // Taken before the scratch block, so the comparison at the end covers the scratch, the archive
    // and the map together.
    const uint32_t free = freeTotal();
    PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
    const Result<FileHandle> archive = packCreate(u"level.pck");
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(packPutEntry(*archive, u"terrain\\packed.fld", stored.data(), uint32_t(stored.size()), kPackMapCells));

    char16_t name[] = u"terrain\\packed.fld";
    // No loose file of this name was written, so the record can only come out of the archive,
    // which therefore has to stay open until the load is done.
    const Result<MapRecord*> map = mapRecordLoad(name);
    ASSERT_TRUE(map.has_value()) << std::hex << map.error();
    // The view reads the live record, so after the graphics load below it shows the prepared
    // cells. Cell (4, 5) was stored with height 4 * 1000 + 5 = 4005 and offset 5 - 3 = 2.
    const MapRecordView view = MapRecordView::of(*map);
    EXPECT_EQ(view.width(), 6u);
    EXPECT_EQ(view.cell(4, 5).groundHeight(), 4005);
    EXPECT_EQ(view.cell(4, 5).surfaceOffset(), 2);
    ASSERT_TRUE(mapLoadGraphics(*map, u"terrain\\ground", u"terrain\\water").has_value());
    // Only the low byte is compared, because loading a new map redraws the variant bits 0x700 and
    // sets the border bits.
    EXPECT_EQ(view.cell(2, 3).flags() & 0xff, 0x42u);
    EXPECT_EQ(view.cell(2, 3).word(kCellTint), 0xffffffffu);
    mapFreeGraphics();
    mapRecordFree(*map);
    ASSERT_TRUE(packClose(*archive).has_value());
    (void)memoryServices.memFree(PackScratch);
    PackScratch = nullptr;
    EXPECT_EQ(freeTotal(), free);
}

// ---- Loading a new level's map -------------------------------------------------------

TEST_F(MapFiles, ANewMapGetsItsGraphicsCellsAndWaves) {
    // Sets a and c required, b there though not asked for.
    Bytes map = buildMap(5, 4, 0x5, [](uint32_t r, uint32_t c) {
        MapCellSpec cell{.ground = int32_t(r * 5 + c), .surfaceOffset = -3, .tint = 0x11223344};
        // Flags the loader must clear (a stray border and bit 15), keep (the
        // texture index, resources and water bits) and replace (variant).
        cell.flags = 0x8000 | kCellFirstRow | kCellLastColumn | 0x700 | 0x42 | kCellResourceB | kCellWaterHeld;
        cell.visibility[3] = 0x81;
        return cell;
    });
    // Gives all 20 cells a stale word, so that the zero expected of the claiming extractor further
    // down is the loader's work and not the builder's default.
    for (uint32_t i = 0; i < 20; ++i) putU32(map, 0x200 + 128 * i + 0x6c, 0xdead);
    const uint32_t free = freeTotal();

    randSeed(77);
    ASSERT_TRUE(load(map).has_value());
    // Loading again releases what the first load holds.
    ASSERT_TRUE(load(map).has_value());

    // Across these tests the total fits 10 plus two for each required set, and the steps 7 plus
    // two. Mask 0x5 requires two sets, which gives 14 and 11 for each load; set b is found without
    // being required and adds nothing.
    EXPECT_EQ(Progress::totals, (std::vector<uint32_t>{14, 14}));
    EXPECT_EQ(Progress::steps, 2u * 11);
    for (uint32_t i = 0; i < kMapGroundSetCount; ++i) {
        EXPECT_EQ(terrainGraphics.groundTextureSets[i] != nullptr, i < 3) << i;
    }
    ASSERT_NE(terrainGraphics.surfaceTextureSet, nullptr);
    EXPECT_EQ(terrainGraphics.surfaceTextureSet->imageCount, 1u);
    ASSERT_NE(terrainGraphics.groundPalette, nullptr);
    EXPECT_EQ(terrainGraphics.groundPalette->count, 2u);
    ASSERT_NE(terrainGraphics.surfacePalette, nullptr);
    EXPECT_EQ(terrainGraphics.surfacePalette->count, 1u);
    // Two bits mean 2^2 = 4 templates of 32 bytes, so a draw masked with 3 picks any of them and
    // never reaches past the table.
    EXPECT_EQ(terrainGraphics.surfaceTemplateBits, 2u);
    EXPECT_EQ(terrainGraphics.surfaceTemplateBytes, 4u * 32);
    EXPECT_EQ(terrainGraphics.groundTemplateBytes, 64u * 32);
    EXPECT_EQ(terrainGraphics.groundTriangleFlags, 0x10000u);
    EXPECT_EQ(terrainGraphics.surfaceColourMask, 0x00ffffffu);

    // The cells of the second load, two draws each from the main generator
    // in storage order, then four for each of the 256 waves.
    randSeed(77);
    // The first load used 2 * 20 + 4 * 256 = 1064 draws. Skipping them puts the generator where
    // the second load began, and from here each draw must be taken in the loader's order.
    for (uint32_t i = 0; i < 2 * 20 + 4 * 256; ++i) (void)randNextMain();
    const MapRecordView view = viewOf(map);
    EXPECT_EQ(view.stateBits() & kMapCellsChanged, kMapCellsChanged);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 5; ++c) {
            SCOPED_TRACE(testing::Message() << r << "," << c);
            const MapCell cell = view.cell(r, c);
            // The template is drawn before the variant. Swapping these two, or walking the cells
            // in another order, would shift every later expectation.
            const uint32_t templateDraw = randNextMain();
            const uint32_t variantDraw = randNextMain();
            EXPECT_EQ(cell.word(kCellSurfaceTemplate), templateDraw & 3);
            uint32_t border = 0;
            if (r == 0) border |= kCellFirstRow;
            if (c == 0) border |= kCellFirstColumn;
            if (c == 4) border |= kCellLastColumn;
            if (r == 3) border |= kCellLastRow;
            // Bit 15, the stray border bits and the old 0x700 are gone; the variant is bits 8 to
            // 10 of the second draw, used in place without a shift.
            EXPECT_EQ(cell.flags(), (0x42 | kCellResourceB | kCellWaterHeld | (variantDraw & 0x700) | border));
            EXPECT_EQ(cell.word(kCellTint), 0xffffffffu);
            EXPECT_EQ(cell.word(kCellClaimingExtractor), 0u);
            EXPECT_EQ(cell.waveLink(), mapWaveIndex(cell.worldX(), cell.worldY()));
            EXPECT_EQ(cell.visibility(3), 0x81);
            EXPECT_EQ(cell.groundHeight(), int32_t(r * 5 + c));
        }
    }
    // Wave 0 from the next four draws, advanced once.
    const uint32_t r1 = randNextMain();
    const uint32_t r2 = randNextMain();
    const WaveEntry& wave = WaveTable[0];
    EXPECT_EQ(wave.horizontalAmplitude, int32_t(0x80 + (r1 & 0x1f)));
    // Bits 16 to 22 of the first draw add 0 to 0x7f, so the speed lies between 0x200 and 0x27f.
    const uint32_t speed = 0x200 + ((r1 >> 16) & 0x7f);
    // The sign of the second draw sets the direction. A backward wave holds its speed as a
    // negative 16-bit number: 0x200 becomes 0xfe00.
    EXPECT_EQ(wave.speed & 0xffff, (int32_t(r2) >= 0 ? speed : 0x10000 - speed));
    // The phase starts as the low half of the second draw and one advance adds the speed. Taking
    // the speed off again, modulo 0x10000, must give the draw back even if the phase wrapped.
    EXPECT_EQ((wave.phase - wave.speed) & 0xffff, r2 & 0xffff) << "advanced once";

    mapFreeGraphics();
    // The total was taken before both loads, so this also fails if the second load dropped the
    // first one's blocks without freeing them.
    EXPECT_EQ(freeTotal(), free);
    EXPECT_EQ(terrainGraphics.surfaceTextureSet, nullptr);
    EXPECT_EQ(terrainGraphics.groundTemplates, nullptr);
    EXPECT_EQ(terrainGraphics.groundTextureSets[0], nullptr);
    EXPECT_EQ(terrainGraphics.groundTriangleFlags, 0x10000u) << "the drawing values stay";
}

TEST_F(MapFiles, AMaskOfZeroStillTriesEveryLetter) {
    writeFileBytes("terrain/groundz.gfx", picture());
    Bytes map = buildMap(3, 3, 0);
    ASSERT_TRUE(load(map).has_value());
    // With no set required, the progress figures stay at 10 and 7, although four sets are found
    // and loaded.
    EXPECT_EQ(Progress::totals, std::vector<uint32_t>{10});
    EXPECT_EQ(Progress::steps, 7u);
    EXPECT_NE(terrainGraphics.groundTextureSets[0], nullptr);
    // Letter d has no file. As it is not required, its entry stays null and the load still
    // succeeds; z, at index 25, shows that the search goes on past the gap.
    EXPECT_EQ(terrainGraphics.groundTextureSets[3], nullptr);
    EXPECT_NE(terrainGraphics.groundTextureSets[25], nullptr);
}

TEST_F(MapFiles, AMapOfOneRowIsAllFirstAndLastRow) {
    Bytes map = buildMap(4, 1);
    ASSERT_TRUE(load(map).has_value());
    const MapRecordView view = viewOf(map);
    for (uint32_t c = 0; c < 4; ++c) {
        // Row 0 is also row height - 1, so both row bits must be set on one cell; a loader that
        // treated the two edges as alternatives would lose one.
        const CellFlags f = view.cell(c).flags() & kCellBorder;
        EXPECT_EQ(f & (kCellFirstRow | kCellLastRow), kCellFirstRow | kCellLastRow) << c;
        EXPECT_EQ((f & kCellFirstColumn) != 0, c == 0);
        EXPECT_EQ((f & kCellLastColumn) != 0, c == 3);
    }
}

TEST_F(MapFiles, EachMissingOrDamagedFileFailsTheLoadAndIsReleasedLater) {
    // A sound palette file whose first byte alone is changed, so the refusal rests on the head of
    // the file and not on its length.
    const Bytes damagedPalette = [] {
        Bytes p = buildPal({{0, 0}});
        p[0] = 'x';
        return p;
    }();
    struct Case {
        const char* what;
        const char* file;      // replaced by the content, or removed when empty
        Bytes content;
        uint32_t mask;
        ErrorNumber error;
        const char16_t* named;  // error line 0
    };
    // Mask 0x9 requires sets a and d, and d is never written. A bit count of 3 promises 8
    // templates where the file holds 7, 31 bytes is one short of a single template, and 40 bits
    // would count 2^40 templates, more than a 32-bit size can express.
    const Case cases[] = {
        {"a required set missing", "terrain/groundd.gfx", {}, 0x9, 1, u"terrain\\groundd.gfx"},
        {"a required set with a side of 12", "terrain/groundb.gfx", picture(12), 0x2, kErrTextureSideNotPowerOfTwo,
         u"terrain\\groundb.gfx"},
        {"the surface templates missing", "terrain/water.dat", {}, 0x1, 1, u"terrain\\water.dat"},
        {"the surface templates without a head", "terrain/water.dat", Bytes(31, 0), 0x1, kErrTemplateFileShort,
         u"terrain\\water.dat"},
        {"fewer surface templates than counted", "terrain/water.dat", surfaceTemplates(3, 7), 0x1,
         kErrTemplateFileShort, u"terrain\\water.dat"},
        {"a surface count beyond any file", "terrain/water.dat", surfaceTemplates(40, 1), 0x1, kErrTemplateFileShort,
         u"terrain\\water.dat"},
        {"the surface picture missing", "terrain/water.gfx", {}, 0x1, 1, u"terrain\\water.gfx"},
        {"the surface palette damaged", "terrain/water.pal", damagedPalette, 0x1, kErrNotPaletteFile,
         u"terrain\\water.pal"},
        {"the ground palette missing", "terrain/ground.pal", {}, 0x1, 1, u"terrain\\ground.pal"},
        {"the ground templates missing", "terrain/ground.dat", {}, 0x1, 1, u"terrain\\ground.dat"},
        {"the ground templates without a head", "terrain/ground.dat", Bytes(4, 0), 0x1, kErrTemplateFileShort,
         u"terrain\\ground.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores what the previous case removed or damaged, so each case has a single fault.
        writeGraphicsFiles();
        if (c.content.empty()) {
            fs::remove(c.file);
        } else {
            writeFileBytes(c.file, c.content);
        }
        Bytes map = buildMap(3, 3, c.mask);
        const Bytes before = map;
        const uint32_t free = freeTotal();
        EXPECT_EQ(errorOf(load(map)), c.error);
        EXPECT_EQ(errorLine0(), c.named);
        // The cells are prepared after the last file has been read; a failure at any file must
        // leave the caller's map exactly as it was.
        EXPECT_EQ(map, before) << "cells untouched";
        // A failed load may still hold the files it read before the bad one. This call releases
        // them, which is why the total is compared only afterwards.
        mapFreeGraphics();
        EXPECT_EQ(freeTotal(), free);
    }
}

TEST_F(MapFiles, ARecordOfAnotherMagicOrVersionLoadsNothing) {
    for (const auto& [offset, value] : {std::pair{0x00, 0x00766c66u}, std::pair{0x0c, 0x00070006u}}) {
        Bytes map = buildMap(3, 3, 0x1);
        putU32(map, offset, value);
        const uint32_t free = freeTotal();
        EXPECT_EQ(errorOf(load(map)), kErrNotMapFile);
        EXPECT_EQ(errorOf(reload(map)), kErrNotMapFile);
        EXPECT_EQ(freeTotal(), free);
        // The record is checked before any total is announced, so a refused map never starts the
        // progress display.
        EXPECT_TRUE(Progress::totals.empty());
    }
}

// ---- A saved game's map ---------------------------------------------------------------

TEST_F(MapFiles, ASavedMapKeepsItsCellsAndGetsNewWaveLinks) {
    Bytes map = buildMap(4, 3, 0x1, [](uint32_t r, uint32_t c) {
        MapCellSpec cell{.tint = 0x01020300 + r * 4 + c};
        cell.visibility = {1, 2, 3, 4, 5, 6, 7, uint8_t(r * 4 + c)};
        cell.flags = 0x500 | kCellWaterDrawn | kCellWaterHeld;
        if (r == 0) cell.flags |= kCellFirstRow;
        if (c == 0) cell.flags |= kCellFirstColumn;
        if (c == 3) cell.flags |= kCellLastColumn;
        // The last row lost its bits: a damaged save.
        return cell;
    });
    for (uint32_t i = 0; i < 12; ++i) {
        // Index 9 lies beyond the four templates of the water file. A fresh draw gives 0 to 3, so
        // finding 9 afterwards proves the cell was not drawn again.
        putU32(map, 0x200 + 128 * i + 0x00, 9);        // surface template index
        putU32(map, 0x200 + 128 * i + 0x54, 0xfffff);  // a stale wave link
    }
    randSeed(5);
    ASSERT_TRUE(reload(map).has_value());
    EXPECT_EQ(Progress::totals, std::vector<uint32_t>{12});
    EXPECT_EQ(Progress::steps, 9u);
    // Only the waves drew random numbers.
    randSeed(5);
    // The waves take 4 * 256 = 1024 draws. If the 12 cells drew as they do for a new map, the
    // generator would stand 24 draws further on and the next number would differ.
    for (uint32_t i = 0; i < 4 * 256; ++i) (void)randNextMain();
    const uint32_t next = randNextMain();
    randSeed(5);
    ASSERT_TRUE(reload(map).has_value());
    EXPECT_EQ(randNextMain(), next);

    const MapRecordView view = viewOf(map);
    EXPECT_EQ(view.stateBits() & kMapCellsChanged, kMapCellsChanged);
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << r << "," << c);
            const MapCell cell = view.cell(r, c);
            EXPECT_EQ(cell.word(kCellTint), 0x01020300 + r * 4 + c);
            EXPECT_EQ(cell.visibility(7), r * 4 + c);
            EXPECT_EQ(cell.word(kCellSurfaceTemplate), 9u);
            // The variant 0x500 and the held water survive; the drawn mark belongs to the earlier
            // session's picture and is dropped.
            EXPECT_EQ(cell.flags() & ~kCellBorder, 0x500 | kCellWaterHeld) << "water drawn cleared";
            EXPECT_EQ((cell.flags() & kCellLastRow) != 0, r == 2) << "the ring whole again";
            EXPECT_EQ(cell.waveLink(), mapWaveIndex(cell.worldX(), cell.worldY()));
        }
    }
}

TEST_F(MapFiles, CellsWhosePositionsAgreeInTheLowBitsShareAWave) {
    // Cell x of row 0 is 2305 c: columns 0 and 16 agree in the low four bits
    // (2305 * 16 is a multiple of 16), columns 0 and 1 do not.
    Bytes map = buildMap(17, 1);
    ASSERT_TRUE(load(map).has_value());
    const MapRecordView view = viewOf(map);
    EXPECT_EQ(view.cell(0).waveLink(), view.cell(16).waveLink());
    // 2305 is 1 modulo 16, so the neighbouring column already differs in the low four bits.
    EXPECT_NE(view.cell(0).waveLink(), view.cell(1).waveLink());
    // The link indexes the wave table, so it must stay below the number of waves wherever the cell
    // lies.
    EXPECT_LT(view.cell(5).waveLink(), kWaveCount);
}

// ---- Templates --------------------------------------------------------------------------

TEST_F(MapFiles, TemplatesAreReadWhereTheTablesReachAndNowhereElse) {
    // Before any load a lookup returns empty instead of reading through a null table.
    EXPECT_FALSE(terrainGroundTemplate(0, 0, 0).has_value()) << "nothing loaded";
    EXPECT_FALSE(terrainSurfaceTemplate(0).has_value());
    Bytes map = buildMap(3, 3, 0x1);
    ASSERT_TRUE(load(map).has_value());
    // Variant 2 holds templates 16 to 23; the second pair overlay is the third.
    const auto overlay = terrainGroundTemplate(0, 2, kGroundTemplatePair[1]);
    ASSERT_TRUE(overlay.has_value());
    // Eight templates per variant: 2 * 8 + 2 = 18. The first u, the texture and the palette of
    // record 18 all hold 18.
    EXPECT_EQ(overlay->u[0], 18);
    EXPECT_EQ(overlay->u[2], -1);
    EXPECT_EQ(overlay->v[1], 8);
    EXPECT_EQ(overlay->texture, 18u);
    EXPECT_EQ(overlay->palette, 18u);
    // Variant 7 starts at 7 * 8 = 56, so its templates run up to 63, the last record of the file.
    EXPECT_TRUE(terrainGroundTemplate(0, 7, kGroundTemplateThree[1]).has_value());
    // Texture index 1 would begin 2048 bytes in, exactly where the file ends.
    EXPECT_FALSE(terrainGroundTemplate(1, 0, 0).has_value()) << "one block in the file";
    EXPECT_FALSE(terrainGroundTemplate(0xff, 7, 0xa0).has_value());
    const auto surface = terrainSurfaceTemplate(3);
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(surface->texture, 3u);
    EXPECT_EQ(surface->palette, 13u);
    // An index past the table is refused, not wrapped: 4 would otherwise come back as template 0.
    EXPECT_FALSE(terrainSurfaceTemplate(4).has_value());
    EXPECT_FALSE(terrainSurfaceTemplate(0xffffffffu).has_value());
}

}  // namespace
