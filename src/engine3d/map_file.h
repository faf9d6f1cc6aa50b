// The terrain map of a level and its graphics.
//
// A map is a "fld" file (MapRecord, platform/map_record.h: a 512-byte header
// with the texture-set mask, the state bits, width and height, then 128-byte
// cells) loaded whole and used in place. The level owns the record: it gets
// it from mapRecordLoad or mapRecordCheck and frees it. This unit loads what
// drawing it needs into the one TerrainGraphics of the current map (the
// lettered ground texture sets, the water's texture set, the two palettes and
// the two triangle template tables) and prepares the cells and the water
// waves: mapLoadGraphics for a new level, mapReloadGraphics for a map that a
// saved game restored with every field of every cell, mapFreeGraphics at the
// end of the level.
//
// The graphics are named by two base names without extension: the ground's
// base name followed by a letter a..z and "gfx" for the lettered sets, with
// "pal" and "dat" for the ground palette and templates; the surface name with
// "dat", "gfx" and "pal" for the water's.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/map_record.h"
#include "platform/result.h"
#include "platform/slot.h"

struct PaletteFile;
struct TextureSet;

// A map of the wrong magic or version, or a block that does not hold the
// map its header describes.
inline constexpr ErrorNumber kErrNotMapFile = 0x38;
// A template file too short for its head or for the templates it counts.
inline constexpr ErrorNumber kErrTemplateFileShort = 6;

inline constexpr uint32_t kMapGroundSetCount = 26;  // the letters a..z

// ---- The record -------------------------------------------------------------------

// Checks a map block of `size` bytes from outside: magic "fld", version
// 0x00060006, at least one row and column, a total-size word of exactly
// 0x200 + width x height x 128 and a block that holds that many bytes. Every
// routine that takes a MapRecord relies on this. Failure: kErrNotMapFile.
Result<MapRecord*> mapRecordCheck(void* block, uint32_t size);
// Loads a "fld" file through the file loaders and checks it; a file that is
// no map is given back and kErrNotMapFile returned with the file named in
// error line 0. Free the record with mapRecordFree.
Result<MapRecord*> mapRecordLoad(char16_t* name);
// Gives back a record that mapRecordLoad returned (none is ignored).
void mapRecordFree(MapRecord* map);
// A number that changes whenever a block becomes a map record or one is
// given back: what a frame kept of a map at an address is of that map only
// while the number stays.
uint32_t mapRecordsChanged();

// ---- Loading progress -------------------------------------------------------------

// What the loaders report while they load, for the session's loading film:
// the number of steps the graphics take (2 per required ground set + 10), and
// each step done. The defaults report to nobody; the session installs its own.
struct MapLoadProgress {
    Slot<void(uint32_t total)> setTotal;
    Slot<void()> step;
};
extern MapLoadProgress mapLoadProgress;

// ---- Graphics ------------------------------------------------------------------------

// One triangle of a template table, as the file stores it (32 bytes).
struct TerrainTemplate {
    int32_t u[3];  // texture coordinates of the three corners
    int32_t v[3];
    // Ground: letter index 0..25 of the texture set (its first image).
    // Surface: image index in the surface set; at or beyond its image count
    // the triangle is untextured.
    uint32_t texture;
    // The material colour is the prepared colour of this palette entry.
    uint32_t palette;
};
inline constexpr uint32_t kTerrainTemplateSize = 32;
inline constexpr uint32_t kTemplateFileHead = 32;

// The ground table: one block per ground texture index (flags bits 0-7), in
// it one part per variant (flags bits 8-10), in it six templates at these
// offsets: the base triangle, the overlays for exactly two corners sharing a
// texture (corner pairs 1, 2 and 3) and the two overlays for all three
// differing.
inline constexpr uint32_t kGroundTemplateBlock = 2048;
inline constexpr uint32_t kGroundTemplateVariant = 256;
inline constexpr uint32_t kGroundTemplateBase = 0x00;
inline constexpr uint32_t kGroundTemplatePair[3] = {0x20, 0x40, 0x60};
inline constexpr uint32_t kGroundTemplateThree[2] = {0x80, 0xa0};

// The current map's graphics. Zero before a load and after mapFreeGraphics,
// except the two drawing values, which are kept.
struct TerrainGraphics {
    std::array<TextureSet*, kMapGroundSetCount> groundTextureSets;  // 0 = not loaded
    TextureSet* surfaceTextureSet;
    // The template tables: their files past the 32-byte head, and the
    // table's length in bytes.
    const uint8_t* groundTemplates;
    uint32_t groundTemplateBytes;
    const uint8_t* surfaceTemplates;
    uint32_t surfaceTemplateBytes;
    // n of the surface file's head: its table holds 2^n templates, and every
    // cell's surface template index is below 2^n.
    uint32_t surfaceTemplateBits;
    PaletteFile* groundPalette;
    PaletteFile* surfacePalette;
    // TriangleFlags of every ground triangle: textured, blend mode 0.
    uint32_t groundTriangleFlags = 0x10000;
    // AND mask for the vertex colour of a water vertex with a negative surface
    // offset; its alpha byte also says whether the mouse picks the water
    // surface (non-zero) or the ground (zero).
    uint32_t surfaceColourMask = 0x00ffffff;
};
extern TerrainGraphics terrainGraphics;

// A template of the loaded tables; nothing where the table does not reach
// (an index a map names beyond what its files hold, or no table loaded).
std::optional<TerrainTemplate> terrainGroundTemplate(uint32_t textureIndex, uint32_t variant, uint32_t offset);
std::optional<TerrainTemplate> terrainSurfaceTemplate(uint32_t index);

// A new level's map: checks its magic and version (kErrNotMapFile), loads
// the graphics (a required ground set, either palette or either template
// file that cannot be loaded fails the call with the loader's error, the
// file named in error line 0; a missing optional set is left 0), prepares
// every cell (mapInitCells) and the waves, and reports 2k + 7 steps of a
// total 2k + 10 for k required sets. Graphics left by an earlier load are
// released first. After a failure what was loaded stays until
// mapFreeGraphics. The names are read, not changed.
Result<> mapLoadGraphics(MapRecord* map, const char16_t* groundBaseName, const char16_t* surfaceName);
// The same for a map restored from a saved game: the cells keep their
// variants, tints, visibility and border; only the wave links are rebuilt
// (mapRelinkWaves), the border ring made whole again and the water-drawn
// flag cleared.
Result<> mapReloadGraphics(MapRecord* map, const char16_t* groundBaseName, const char16_t* surfaceName);
// Releases everything in terrainGraphics and zeroes it.
void mapFreeGraphics();

// A new map's cells, in storage order: border bits and bit 15 cleared, wave
// link from the world position, surface template index and ground variant
// from the main random generator (the template index masked by
// terrainGraphics.surfaceTemplateBits), extractor word and tint reset; then
// the border ring set. Sets the cells-changed state bit.
void mapInitCells(MapRecord* map);
// Rebuilds every cell's wave link and sets the cells-changed state bit.
void mapRelinkWaves(MapRecord* map);
