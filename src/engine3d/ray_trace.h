// Rays against the terrain of a map: against the ground, against the water
// surface (ground height plus surface offset, under the ground where the
// offset is negative), and the ground cast of the shadows, which takes the
// land beyond the map's edge to continue its border cells.
//
// A ray is the segment from (x, y, z) along the direction of heading and
// elevation for length world units. It is walked through the lattice rhombus
// by rhombus (engine3d/map_lattice.h), at most 1023 of them, and every
// rhombus it passes is tested as its near triangle, then its far one; a
// point on their shared diagonal belongs to the near one. The ground and
// surface casts walk through rhombi off the map without testing them, so a
// ray that starts outside can still hit inside.
//
// Integer arithmetic throughout (64 and 128-bit products, no division before
// a rhombus's height test lets the segment reach it). The map is a checked
// record (mapRecordCheck, engine3d/map_file.h); a null map is never hit.
// The shadow pass and the camera reach the casts through the slots of
// modelWorldRoutines (engine3d/model_nodes.h) and viewCameraRoutines
// (engine3d/view_camera.h), which hold the distance forms from the start.
#pragma once

#include <cstdint>
#include <optional>

#include "engine3d/fixed_types.h"
#include "platform/map_record.h"

// Rhombi a ray walks before it gives up.
inline constexpr uint32_t kRayMaxRhombi = 1023;

struct RayHit {
    // From the start point to the crossing, world units.
    int32_t distance;
    // Ground texture index (CellFlags & 0xff) of the first cell (row r,
    // column c) of the rhombus hit; for a rhombus off the map, of the map
    // cell nearest that corner.
    uint32_t groundTexture;
};

// Nothing when the segment crosses no ground on the map.
std::optional<RayHit> mapTraceRayGround(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length,
                                        Angle16 heading, Angle16 elevation);
// The same against ground height + surface offset at every corner.
std::optional<RayHit> mapTraceRaySurface(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length,
                                         Angle16 heading, Angle16 elevation);
// The ground cast over the map and beyond it: a rhombus off the map has the
// heights of the map cells nearest its corners (the first or last row or
// column, the corner cell itself beyond a corner).
std::optional<RayHit> mapTraceRayShadow(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length,
                                        Angle16 heading, Angle16 elevation);

// The same casts giving only the distance to the hit, as the slots take
// them.
std::optional<int32_t> mapTraceRayGroundDistance(const MapRecord* map, int32_t x, int32_t y, int32_t z,
                                                 int32_t length, Angle16 heading, Angle16 elevation);
std::optional<int32_t> mapTraceRaySurfaceDistance(const MapRecord* map, int32_t x, int32_t y, int32_t z,
                                                  int32_t length, Angle16 heading, Angle16 elevation);
std::optional<int32_t> mapTraceRayShadowDistance(const MapRecord* map, int32_t x, int32_t y, int32_t z,
                                                 int32_t length, Angle16 heading, Angle16 elevation);
