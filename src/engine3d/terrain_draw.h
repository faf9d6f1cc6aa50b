// The terrain pass of the 3D view's paint. It finds the band of each lattice
// row that can be seen (TerrainRowSpans), transforms, projects and lights the
// cells in those bands, and turns every visible lattice triangle into ground
// triangles (a base triangle and up to two blended overlays where textures
// meet) and, over water, one blended surface triangle, all appended to the
// view's queue. On the way it finds the ground or water point under the
// pointer for the view's PickResult.
//
// While the view's kViewWholePainted flag is set (the camera has not moved
// since a paint of the whole view) the spans, the projected ground vertices
// and their clip bits of the last frame are reused: only the colours, which
// follow the fog and the point lights, and the water, whose waves move, are
// worked again. The map's cells-changed state bit forces a full relight.
//
// The per-frame fields of the cells (screen and view positions, lit colours,
// the clip bits of CellFlags) are this pass's scratch. Drawing is local to
// each machine: nothing of the simulation reads what it writes, except the
// ground point the pointer routines hand on. Main thread only, inside a pass
// of the view's paint (cameraState set up for the frame, LightViewList built).
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/fixed_types.h"
#include "engine3d/map_file.h"
#include "platform/map_record.h"

struct TriangleRecord;
struct ViewRecord;

// The cells first .. end - 1 of a row are worked; both 0 for an empty row.
struct TerrainRowSpan {
    int32_t first;
    int32_t end;
    bool operator==(const TerrainRowSpan&) const = default;
};
// Rows beyond this are never drawn.
inline constexpr uint32_t kTerrainMaxRows = 260;
extern std::array<TerrainRowSpan, kTerrainMaxRows> TerrainRowSpans;

// One terrain pass into the view's queue (view->queue).
void terrainDraw(MapRecord* map, ViewRecord* view);

// Puts terrainDraw, terrainAllNormals and fogInitFadeTable into the view's
// world routines.
void terrainInstallViewRoutines();

// ---- Inner steps, reachable for tests ----------------------------------------

// Narrows the spans of the map's rows to the inner side of one frustum plane
// (a Fix28 unit normal pointing out of the view, through the eye of
// cameraState). The ground is taken at height 0 for a plane with nz >= 0 and
// at the eye's height for one with nz < 0, which keeps every height between.
void terrainClipSpans(const MapRecord* map, const Vec3& plane);

// Full relight of one cell: view-space and projected ground and surface
// vertices, their clip bits and both lit colours. A cell whose ground texture
// index is kCellNoGround is left as it is.
void terrainLightVertices(MapCell cell);
// The same for a cell whose camera and ground are unchanged since the last
// frame: the lit ground colour again, and the surface again where water was
// drawn last frame.
void terrainLightVerticesReduced(MapCell cell);

// One lattice triangle with reference vertex p: ground and water triangles
// and the picking.
void terrainEmitCell(uint32_t surfaceTemplateIndex, MapCell p, MapCell q, MapCell r, ViewRecord* view);

// The terrain triangle builders: one ground or water-surface triangle of the
// three cells' projected and view-space vertices, the colours and the
// template's texture coordinates, appended to the view's queue. Ground:
// terrainGraphics' ground flags, the first texture of the template's lettered
// set (untextured when that set is not loaded), the ground palette's colour.
// Surface: AlphaDepth, the template's image of the surface set when there is
// one, the surface palette's colour, and the colour of a vertex with a
// negative surface offset ANDed with the surface colour mask. Null when the
// queue is full.
TriangleRecord* triEmitTerrainGround(ViewRecord* view, ConstMapCell a, ConstMapCell b, ConstMapCell c,
                                     uint32_t colourA, uint32_t colourB, uint32_t colourC,
                                     const TerrainTemplate& corners);
TriangleRecord* triEmitTerrainSurface(ViewRecord* view, ConstMapCell a, ConstMapCell b, ConstMapCell c,
                                      uint32_t colourA, uint32_t colourB, uint32_t colourC,
                                      const TerrainTemplate& corners);

// The colour under the fog: red, green and blue scaled by the falloff weight
// of the brightness (0..255), alpha kept.
uint32_t terrainFogColour(uint32_t colour, int32_t brightness);
