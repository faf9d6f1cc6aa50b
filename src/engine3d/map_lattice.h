// Where a world point lies on the terrain lattice, and what the map says
// there: heights, water depth, the ground normal, whether a player knows the
// place, and the block masks of the broad phase.
//
// The lattice. The cell of row r and column c (cell number r * width + c) is
// the vertex at world x = 2305 c + 1152 r, y = -1999 r (mapCellWorldX and
// mapCellWorldY, platform/map_record.h): columns 2305 units apart along x,
// rows 1999 units apart towards negative y, every row shifted by 1152 units
// against the one before. Lattice coordinates are Fix12, 4096 per step: a
// column coordinate and a row coordinate.
//
// A rhombus is the four vertices (r, c), (r, c+1), (r+1, c), (r+1, c+1),
// split along the diagonal from (r, c+1) to (r+1, c) into the near triangle
// (r, c), (r, c+1), (r+1, c) and the far triangle (r, c+1), (r+1, c),
// (r+1, c+1). Values inside are interpolated over the triangle holding the
// point; the terrain is drawn as the same two triangles.
//
// Every query refuses a point off the map. The interpolating ones also
// refuse a rhombus that touches the border ring (kCellBorder: the first and
// last row and column), which is the game's test for a blocked position.
//
// These run for every moving object every tick and for every object drawn:
// straight-line integer code, no division, no allocation. Results are the
// same on every machine (lockstep). The map is a checked record
// (mapRecordCheck, engine3d/map_file.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine3d/fixed_types.h"
#include "platform/map_record.h"

// A height and the ground normal as packed angles: heading in the low 16
// bits, elevation in the high 16 bits.
struct HeightNormal {
    int32_t height;
    uint32_t normal;
};

struct LatticePoint {
    Fix12 column;
    Fix12 row;
};

// A lattice vertex: its world position and a height.
struct MapVertex {
    int32_t x;
    int32_t y;
    int32_t height;
};

// ---- World and lattice ----------------------------------------------------------

// Exact: two multiplications by reciprocal constants (4096 / 2305 and about
// 4096 / 3998) in 64 bits, shifted towards minus infinity, the low 32 bits
// kept. A vertex with row below 2048 rounds back to itself exactly.
LatticePoint mapWorldToLattice(int32_t x, int32_t y);

// ---- Nearest vertex -------------------------------------------------------------

// The vertex nearest the point (ties round upward): its stored world x, y and
// ground height. Off the map: nothing (the game then goes on with the point
// itself at height 0).
std::optional<MapVertex> mapNearestVertex(const MapRecord* map, int32_t x, int32_t y);
// The same with ground height + surface offset as the height.
std::optional<MapVertex> mapNearestSurfaceVertex(const MapRecord* map, int32_t x, int32_t y);
// The nearest vertex's surface offset (above 0 is water); 0 off the map.
int32_t mapDepthAtVertex(const MapRecord* map, int32_t x, int32_t y);
// True when the nearest vertex's visibility byte of the player (0..7), less
// bits 1 and 2, is not zero. False off the map and for any other player.
bool mapIsKnown(const MapRecord* map, int32_t x, int32_t y, uint32_t player);

// ---- Interpolated values ----------------------------------------------------------

// Nothing off the map and on the border ring. At a vertex each gives that
// vertex's value exactly; on a diagonal both triangles agree.
std::optional<int32_t> mapGroundHeightAt(const MapRecord* map, int32_t x, int32_t y);
// The surface offset.
std::optional<int32_t> mapDepthAt(const MapRecord* map, int32_t x, int32_t y);
// Ground height + surface offset: the water surface, or under the ground
// where the offset is negative.
std::optional<int32_t> mapSurfaceHeightAt(const MapRecord* map, int32_t x, int32_t y);
// The ground, plus the surface offset where that is 0 or more: the highest
// surface a thing can stand on.
std::optional<int32_t> mapTopHeightAt(const MapRecord* map, int32_t x, int32_t y);
// The ground height and the corner normals summed as vectors of their
// weights, turned back into heading and elevation and packed.
std::optional<HeightNormal> mapGroundHeightNormalAt(const MapRecord* map, int32_t x, int32_t y);

// The height routines by an object type's placement kind: 0, 2 and 3 the
// ground, 1 the water surface, 4 the top.
using HeightQuery = std::optional<int32_t> (*)(const MapRecord* map, int32_t x, int32_t y);
extern const std::array<HeightQuery, 5> HeightQueryTable;

// ---- Block masks ------------------------------------------------------------------

// The ground plane is cut along each axis into blocks of 16384 units; bit
// (v >> 14) mod 32 stands for block v. The mask of the span centre - radius
// .. centre + radius (32-bit wrapping ends): every block of it, all 32 bits
// from 32 blocks on, none for a negative radius.
inline constexpr uint32_t kMapBlockShift = 14;
uint32_t mapBlockMask(int32_t centre, int32_t radius);
// False only when two things cannot meet: their x masks or their y masks
// share no bit.
bool mapBlockMasksOverlap(uint32_t xMask1, uint32_t yMask1, uint32_t xMask2, uint32_t yMask2);
