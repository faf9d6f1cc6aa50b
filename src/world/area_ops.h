// Operations on areas of the map: craters dug by explosions, ground levelled
// under buildings, water and soft ground settling toward their neighbours,
// the site tests of buildings and the tint of the possible build area.
//
// The disc operations (site tests, levelling, painting) walk the disc of the
// line-of-sight reveal (world/area_walk.h) from the lattice vertex nearest
// the point, without heights; an off-map centre fails every one. A cell is
// blocked when it carries the border ring (kCellBorder). The water surface
// of a cell lies at ground height + surface offset; the offset is water
// above 0, and changes of the ground keep the surface where it is.
//
// Simulation code run in lockstep: integer arithmetic, 32-bit wrapping, a
// fixed order of cells. No operation writes a cell outside the map. The
// cells whose ground changes get new normals and sun colours from the
// terrain lighting (engine3d/terrain_light.h). Main thread, inside the game
// lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/map_record.h"

// The site tests accept ground within this of the reference height.
inline constexpr int32_t kSiteHeightTolerance = 0x400;
// The least elevation of a normal that counts as flat (0x4000 is level).
inline constexpr int32_t kSiteFlatElevation = 0x3000;
// The crater's box reaches sqrt(3) times the radius along x (4.12).
inline constexpr int32_t kCraterBoxFactor = 0x1bb6;

// Digs a bowl of the radius around (x, y): a cell at distance d < radius
// goes down by depth x (1 - d^2 / radius^2), a water cell keeping its
// surface level, and with a value of 0 or more its ground texture index
// becomes the value's low byte. Only the inner cells of the disc's lattice
// box change; their normals and sun colours are made again and the map's
// cells-changed bit is set. False for a radius of 0 or less, or a box with
// no inner cell (nothing changed then).
// Every tick before the thinks: rewritten cells stay marked for the drives
// (kMapCellsChanged) through one whole tick of thinks after the rewrite,
// then the mark goes, the same tick on every machine. Nothing without a map.
void areaAgeChanges(MapRecord* map);

bool areaCrater(MapRecord* map, int32_t x, int32_t y, int32_t radius, int32_t depth, int32_t value);

// One settling pass over the inner cells, first to last (forward) or last to
// first (backward): every cell of water or level ground (surface offset 0 or
// more) without kCellWaterNoSettle moves the surface of each of its six
// neighbours without kCellWaterHeld an eighth of the way toward its own
// level, the changes of the pass counting as they are made.
void areaSettleForward(MapRecord* map);
void areaSettleBackward(MapRecord* map);

// True when the disc is a valid site. Land: every cell reached dry (surface
// offset 0 or less) with its ground within kSiteHeightTolerance of the
// reference height. Water: every cell under water or level (offset 0 or
// more) with a flat normal (the centre's ground normal, the others' surface
// normal). A blocked cell anywhere fails either.
bool areaTestLandSite(const MapRecord* map, int32_t x, int32_t y, int32_t radius, int32_t referenceHeight);
bool areaTestWaterSite(const MapRecord* map, int32_t x, int32_t y, int32_t radius, int32_t referenceHeight);

// Levels the disc to the height, keeping each cell's water surface where it
// was; a blocked cell ends the walk that reaches it. The normals and sun
// colours of the cells levelled and of their neighbours are made again. The
// map's cells-changed bit is set first, whatever follows. False, with no
// cell changed, when the centre is off the map, blocked or under water.
bool areaFlatten(MapRecord* map, int32_t x, int32_t y, int32_t radius, int32_t height);

// Tints the cells of the disc that carry a flag of the mask and are dry
// (land: surface offset below 0) or under water (water: above 0; past the
// centre every water cell, whatever its flags). A blocked cell ends the walk
// that reaches it. False when the centre is off the map or blocked.
bool areaPaintLand(MapRecord* map, int32_t x, int32_t y, int32_t radius, uint32_t flagMask, uint32_t tint);
bool areaPaintWater(MapRecord* map, int32_t x, int32_t y, int32_t radius, uint32_t flagMask, uint32_t tint);

// Every cell's tint.
void areaSetColourAll(MapRecord* map, uint32_t tint);

// The site test and the build-area painter of each site rule 0..4 of an
// object type: rule 1 water, the others land.
using SiteTest = bool (*)(const MapRecord* map, int32_t x, int32_t y, int32_t radius, int32_t referenceHeight);
using SitePainter = bool (*)(MapRecord* map, int32_t x, int32_t y, int32_t radius, uint32_t flagMask,
                             uint32_t tint);
inline constexpr uint32_t kSiteRules = 5;
struct SiteRules {
    std::array<SiteTest, kSiteRules> test;
    std::array<SitePainter, kSiteRules> paint;
};
extern const SiteRules SiteRuleTable;
