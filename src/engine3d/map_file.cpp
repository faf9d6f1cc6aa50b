/*
 * Turns a block of bytes into a checked map record, then loads the graphics the record asks for
 * and readies its cells for drawing. Both loaders go through loadFiles, which fills the shared
 * terrainGraphics file by file and stops at the first failure, leaving what is already there for
 * mapFreeGraphics. The cells come after the files because the surface template mask is derived
 * from the surface file's head, and the waves come last. The template lookups read the loaded
 * tables by byte offset and give nothing for a range past their end.
 */
#include "engine3d/map_file.h"

#include <bit>
#include <limits>

#include "display/display_services.h"
#include "engine3d/device3d_services.h"
#include "engine3d/map_waves.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/random.h"

namespace {

void noTotal(uint32_t) {}
void noStep() {}

// Room left behind a base name for a letter and an extension.
constexpr uint32_t kNameRoom = 6;

// A file name built from a base name: the caller's names are only read, and
// the loaders lower-case theirs in place.
struct FileName {
    char16_t text[kPathChars];

    // The base name, cut so that a letter and an extension still fit.
    explicit FileName(const char16_t* base) {
        // The copy stops at index kPathChars - 6 at the latest, so the terminator, and later the
        // letter with its own terminator, stay inside the array. A null base gives an empty name.
        uint32_t n = 0;
        if (base != nullptr) {
            for (; n < kPathChars - kNameRoom && base[n] != 0; ++n) text[n] = base[n];
        }
        text[n] = 0;
    }
    void appendLetter(char16_t letter) {
        uint32_t n = 0;
        while (text[n] != 0) ++n;
        // The letter replaces the terminator, so it has to be appended before extension() is
        // called; afterwards it would land behind the extension.
        text[n] = letter;
        text[n + 1] = 0;
    }
    // The array reference takes exactly four characters, a three-letter literal and its
    // terminator; a longer literal does not compile. Returning the name lets a caller build and
    // pass it in one expression.
    FileName& extension(const char (&ext)[4]) {
        fileSetExtension(text, fileExtension(ext), kPathChars);
        return *this;
    }
};

template <class T>
Result<T> failNaming(const FileName& name, ErrorNumber error) {
    // The name is reported as it stands now, letter and extension included, so the error points at
    // the file that failed and not at the base name.
    errSetFileName(name.text);
    return failWith(error);
}

struct TemplateFile {
    const uint8_t* table;
    uint32_t bytes;
};

// A template file: its 32-byte head, then the table.
Result<TemplateFile> loadTemplates(FileName& name) {
    const Result<LoadedFile> file = fileLoadSized(name.text);
    if (!file) return failNaming<TemplateFile>(name, file.error());
    if (file->size < kTemplateFileHead) {
        // Nobody else holds the block yet, so it has to be given back here. A file of exactly 32
        // bytes passes and yields a table of 0 bytes, which every lookup then refuses.
        fileUnload(file->data);
        return failNaming<TemplateFile>(name, kErrTemplateFileShort);
    }
    // The pointer handed out is 32 bytes into the loaded block. Whoever frees it must step back
    // over the head first, as unloadTemplates does.
    return TemplateFile{static_cast<const uint8_t*>(file->data) + kTemplateFileHead, file->size - kTemplateFileHead};
}

void unloadTemplates(const uint8_t* table) {
    if (table != nullptr) fileUnload(const_cast<uint8_t*>(table - kTemplateFileHead));
}

TerrainTemplate templateAt(const uint8_t* bytes) {
    TerrainTemplate t{};
    for (uint32_t k = 0; k < 3; ++k) {
        // The file interleaves the corners as u, v pairs at 0/4, 8/12 and 16/20, while the struct
        // keeps all u before all v, so the bytes cannot be copied across in one piece.
        t.u[k] = static_cast<int32_t>(loadLe32(bytes + 8 * k));
        t.v[k] = static_cast<int32_t>(loadLe32(bytes + 8 * k + 4));
    }
    t.texture = loadLe32(bytes + 0x18);
    t.palette = loadLe32(bytes + 0x1c);
    return t;
}

// The largest n whose 2^n templates a table may count: more cannot lie in a
// file the loaders can hold.
constexpr uint32_t kMaxSurfaceTemplateBits = 24;

// Steps 2 to 5 of both loaders: the record's check and every file.
Result<> loadFiles(MapRecord* map, const char16_t* groundBaseName, const char16_t* surfaceName) {
    const MapRecordView view = MapRecordView::of(map);
    // Only magic and version are tested again here. The sizes in the header are taken as
    // mapRecordCheck left them, so an unchecked block must not reach this point.
    if (loadLe32(view.bytes()) != kMapMagic || view.headerWord(kFileHeaderVersion) != kMapVersion) {
        return failWith(kErrNotMapFile);
    }
    // One map's graphics at a time: what an earlier load left goes first.
    mapFreeGraphics();

    const uint32_t mask = view.textureSetMask();
    // Bits 26 to 31 of the mask name no letter and are left out of the count. A mask of 0b101
    // requires sets a and c, so the total is 2 * 2 + 10 = 14.
    const uint32_t required = static_cast<uint32_t>(std::popcount(mask & ((1u << kMapGroundSetCount) - 1)));
    mapLoadProgress.setTotal(2 * required + 10);

    for (uint32_t i = 0; i < kMapGroundSetCount; ++i) {
        FileName name(groundBaseName);
        name.appendLetter(static_cast<char16_t>(u'a' + i));
        name.extension("gfx");
        if ((mask >> i & 1) != 0) {
            mapLoadProgress.step();
            const Result<TextureSet*> set = device3DServices.dev3dLoadTextureFile(name.text);
            if (!set) return failNaming<void>(name, set.error());
            terrainGraphics.groundTextureSets[i] = *set;
            mapLoadProgress.step();
        } else {
            // An optional set is tried all the same; a failure only leaves its slot null, and no
            // progress is reported because the total counts required sets alone.
            terrainGraphics.groundTextureSets[i] = device3DServices.dev3dLoadTextureFile(name.text).value_or(nullptr);
        }
    }

    {
        FileName name(surfaceName);
        const Result<TemplateFile> templates = loadTemplates(name.extension("dat"));
        if (!templates) return failWith(templates.error());
        // The table is stored before its head is judged, so that a refusal below still leaves it
        // where mapFreeGraphics finds and releases it.
        terrainGraphics.surfaceTemplates = templates->table;
        terrainGraphics.surfaceTemplateBytes = templates->bytes;
        // The head's first word n counts 2^n templates; the cells index them.
        const uint32_t bits = loadLe32(templates->table - kTemplateFileHead);
        // The bit count is tested first because it comes straight from the file, and a shift by 64
        // or more would be undefined. With 10 bits the table must hold 32 << 10 = 32768 bytes.
        if (bits > kMaxSurfaceTemplateBits || (uint64_t{kTerrainTemplateSize} << bits) > templates->bytes) {
            return failNaming<void>(name, kErrTemplateFileShort);
        }
        terrainGraphics.surfaceTemplateBits = bits;
        mapLoadProgress.step();
    }
    {
        FileName name(surfaceName);
        const Result<TextureSet*> set = device3DServices.dev3dLoadTextureFile(name.extension("gfx").text);
        if (!set) return failNaming<void>(name, set.error());
        terrainGraphics.surfaceTextureSet = *set;
        mapLoadProgress.step();
    }
    {
        FileName name(surfaceName);
        const Result<PaletteFile*> palette = displayServices.palLoad(name.extension("pal").text);
        if (!palette) return failNaming<void>(name, palette.error());
        terrainGraphics.surfacePalette = *palette;
        mapLoadProgress.step();
    }
    {
        FileName name(groundBaseName);
        const Result<PaletteFile*> palette = displayServices.palLoad(name.extension("pal").text);
        if (!palette) return failNaming<void>(name, palette.error());
        terrainGraphics.groundPalette = *palette;
        mapLoadProgress.step();
    }
    {
        FileName name(groundBaseName);
        const Result<TemplateFile> templates = loadTemplates(name.extension("dat"));
        if (!templates) return failWith(templates.error());
        terrainGraphics.groundTemplates = templates->table;
        terrainGraphics.groundTemplateBytes = templates->bytes;
        mapLoadProgress.step();
    }
    return {};
}

void linkWave(MapCell cell) { cell.setWord(kCellWaveLink, mapWaveIndex(cell.worldX(), cell.worldY())); }

void markCellsChanged(MapRecordView view) { view.setHeaderWord(kMapStateBits, mapStateAfterRewrite(view.stateBits())); }

// The border ring. A map of one row has every cell in both the first and
// the last row, one of one column every cell in both columns.
void markBorder(MapRecordView view) {
    const uint32_t width = view.width();
    const uint32_t height = view.height();
    // Bits are only added, so a corner cell collects the flags of both its sides: cell (0, 0) ends
    // with first row and first column.
    auto mark = [](MapCell cell, CellFlags bits) { cell.setFlags(cell.flags() | bits); };
    for (uint32_t c = 0; c < width; ++c) mark(view.cell(0, c), kCellFirstRow);
    for (uint32_t r = 0; r < height; ++r) {
        mark(view.cell(r, 0), kCellFirstColumn);
        mark(view.cell(r, width - 1), kCellLastColumn);
    }
    for (uint32_t c = 0; c < width; ++c) mark(view.cell(height - 1, c), kCellLastRow);
}

}  // namespace

// The slots start on functions that do nothing, so the loaders can call them without asking
// whether anybody listens.
constinit MapLoadProgress mapLoadProgress{noTotal, noStep};
TerrainGraphics terrainGraphics{};

// ---- The record -------------------------------------------------------------------

namespace {
// Meant to be compared for equality only; being unsigned it wraps to 0 after the largest value.
uint32_t recordsChanged = 0;
}  // namespace

uint32_t mapRecordsChanged() { return recordsChanged; }

Result<MapRecord*> mapRecordCheck(void* block, uint32_t size) {
    // Counted before any test, so a refused block changes the number too. That costs a needless
    // refresh at worst, while a missed change would let stale data pass as current.
    ++recordsChanged;
    // The size has to be tested before the header words are read, or a short block would be read
    // past its end.
    if (block == nullptr || size < kMapFirstCell) return failWith(kErrNotMapFile);
    const auto* bytes = static_cast<const uint8_t*>(block);
    if (loadLe32(bytes) != kMapMagic || loadLe32(bytes + kFileHeaderVersion) != kMapVersion) {
        return failWith(kErrNotMapFile);
    }
    const uint32_t width = loadLe32(bytes + kMapWidth);
    const uint32_t height = loadLe32(bytes + kMapHeight);
    // Besides refusing an empty map, this keeps width - 1 and height - 1 below from wrapping to
    // huge values.
    if (width == 0 || height == 0) return failWith(kErrNotMapFile);
    const uint64_t total = mapRecordSize(width, height);
    // The block may be longer than the map, but the header's total must match exactly: 2 columns
    // by 3 rows need 512 + 6 * 128 = 1280.
    if (total > size || loadLe32(bytes + kFileHeaderTotalSize) != total) return failWith(kErrNotMapFile);
    // Every vertex lies where a 32-bit world coordinate reaches it.
    constexpr uint64_t kMaxCoordinate = std::numeric_limits<int32_t>::max();
    // The far corner has the largest x, (width - 1) * 2305 + (height - 1) * 1152, so testing it
    // covers all cells. A map of one row can thus have at most 931664 columns, since 931663 * 2305
    // = 2147483215 still fits. The products are 64 bits wide so that they cannot wrap and slip
    // under the limit.
    if (uint64_t{width - 1} * kMapColumnStepX + uint64_t{height - 1} * kMapRowShiftX > kMaxCoordinate ||
        uint64_t{height - 1} * -kMapRowStepY > kMaxCoordinate) {
        return failWith(kErrNotMapFile);
    }
    return static_cast<MapRecord*>(block);
}

Result<MapRecord*> mapRecordLoad(char16_t* name) {
    const Result<LoadedFile> file = fileLoadSized(name);
    if (!file) return failWith(file.error());
    const Result<MapRecord*> map = mapRecordCheck(file->data, file->size);
    if (!map) {
        // On success the record is this same block, so it is released only when the check refuses
        // it.
        fileUnload(file->data);
        errSetFileName(name);
        return failWith(map.error());
    }
    return map;
}

void mapRecordFree(MapRecord* map) {
    // The number moves even for a null map.
    ++recordsChanged;
    if (map != nullptr) fileUnload(map);
}

// ---- Graphics ------------------------------------------------------------------------

std::optional<TerrainTemplate> terrainGroundTemplate(uint32_t textureIndex, uint32_t variant, uint32_t offset) {
    // Computed in 64 bits, so a large index from a damaged map cannot wrap back into the table.
    // Texture 3, variant 2, offset 0x40 gives 6144 + 512 + 64 = 6720, and the table must then hold
    // at least 6752 bytes.
    const uint64_t at =
        uint64_t{textureIndex} * kGroundTemplateBlock + uint64_t{variant} * kGroundTemplateVariant + offset;
    if (terrainGraphics.groundTemplates == nullptr || at + kTerrainTemplateSize > terrainGraphics.groundTemplateBytes) {
        return std::nullopt;
    }
    return templateAt(terrainGraphics.groundTemplates + at);
}

std::optional<TerrainTemplate> terrainSurfaceTemplate(uint32_t index) {
    // Index 5 starts at byte 160 and needs a table of at least 192 bytes; the 64-bit product keeps
    // huge indices from wrapping into range.
    const uint64_t at = uint64_t{index} * kTerrainTemplateSize;
    if (terrainGraphics.surfaceTemplates == nullptr ||
        at + kTerrainTemplateSize > terrainGraphics.surfaceTemplateBytes) {
        return std::nullopt;
    }
    return templateAt(terrainGraphics.surfaceTemplates + at);
}

Result<> mapLoadGraphics(MapRecord* map, const char16_t* groundBaseName, const char16_t* surfaceName) {
    // This has to succeed before the cells are touched: mapInitCells draws template indices with
    // the bit count that loadFiles has just stored.
    if (auto loaded = loadFiles(map, groundBaseName, surfaceName); !loaded) return loaded;
    mapInitCells(map);
    mapLoadProgress.step();
    mapInitWaves();
    mapLoadProgress.step();
    mapAnimateWaves();
    return {};
}

Result<> mapReloadGraphics(MapRecord* map, const char16_t* groundBaseName, const char16_t* surfaceName) {
    if (auto loaded = loadFiles(map, groundBaseName, surfaceName); !loaded) return loaded;
    // mapInitCells must not run here, since it would draw new templates and variants and reset the
    // tints that the save restored.
    mapRelinkWaves(map);
    // A sound save has its ring already; a damaged one must not leave the
    // walks that stop at the ring an open edge.
    markBorder(MapRecordView::of(map));
    mapLoadProgress.step();
    mapInitWaves();
    mapLoadProgress.step();
    const MapRecordView view = MapRecordView::of(map);
    for (uint32_t i = 0; i < view.cellCount(); ++i) {
        const MapCell cell = view.cell(i);
        cell.setFlags(cell.flags() & ~kCellWaterDrawn);
    }
    mapAnimateWaves();
    return {};
}

// Each pointer is tested on its own, so this also works on a half-filled set after a failed load,
// and a second call in a row finds nothing to free.
void mapFreeGraphics() {
    for (TextureSet*& set : terrainGraphics.groundTextureSets) {
        if (set != nullptr) device3DServices.dev3dFreeTextureFile(set);
        set = nullptr;
    }
    if (terrainGraphics.surfaceTextureSet != nullptr) {
        device3DServices.dev3dFreeTextureFile(terrainGraphics.surfaceTextureSet);
    }
    if (terrainGraphics.groundPalette != nullptr) displayServices.palFree(terrainGraphics.groundPalette);
    if (terrainGraphics.surfacePalette != nullptr) displayServices.palFree(terrainGraphics.surfacePalette);
    unloadTemplates(terrainGraphics.groundTemplates);
    unloadTemplates(terrainGraphics.surfaceTemplates);
    // These two are drawing settings and not loaded data, so they are carried across the reset,
    // which would put them back to their defaults.
    const uint32_t groundTriangleFlags = terrainGraphics.groundTriangleFlags;
    const uint32_t surfaceColourMask = terrainGraphics.surfaceColourMask;
    terrainGraphics = TerrainGraphics{};
    terrainGraphics.groundTriangleFlags = groundTriangleFlags;
    terrainGraphics.surfaceColourMask = surfaceColourMask;
}

void mapInitCells(MapRecord* map) {
    const MapRecordView view = MapRecordView::of(map);
    markCellsChanged(view);
    // Three bits give the mask 7 and indices 0 to 7. loadFiles admits at most 24 bits, which keeps
    // the shift defined.
    const uint32_t templateMask = (1u << terrainGraphics.surfaceTemplateBits) - 1;
    for (uint32_t i = 0; i < view.cellCount(); ++i) {
        const MapCell cell = view.cell(i);
        CellFlags flags = cell.flags() & ~kCellLoaderCleared;
        linkWave(cell);
        // Each cell takes two numbers from the main generator, first the template and then the
        // variant. Swapping or skipping a draw would change every later cell and whatever draws
        // from that generator afterwards.
        cell.setWord(kCellSurfaceTemplate, randNextMain() & templateMask);
        flags &= ~kCellVariantMask;
        cell.setWord(kCellClaimingExtractor, 0);
        cell.setWord(kCellTint, 0xffffffffu);
        flags |= randNextMain() & kCellVariantMask;
        // The random bits are used in place, already lying where the variant field sits, which is
        // why that field was cleared first. The flags are written back once, after all changes.
        cell.setFlags(flags);
    }
    markBorder(view);
}

// Of each cell only the wave link word is written, so restored cells keep everything else.
void mapRelinkWaves(MapRecord* map) {
    const MapRecordView view = MapRecordView::of(map);
    markCellsChanged(view);
    for (uint32_t i = 0; i < view.cellCount(); ++i) linkWave(view.cell(i));
}
