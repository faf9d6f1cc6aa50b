#include "engine3d/terrain_draw.h"

#include <emmintrin.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "display/palette_file.h"
#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/fog_fade.h"
#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/map_waves.h"
#include "engine3d/terrain_light.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_window.h"
#include "platform/memory.h"

std::array<TerrainRowSpan, kTerrainMaxRows> TerrainRowSpans{};

namespace {

// ---- Cell bits of this pass ---------------------------------------------------

constexpr CellFlags kGroundClipBits = kCellGroundInsideLeft | kCellGroundInsideTop | kCellGroundInsideRight |
                                      kCellGroundInsideBottom | kCellGroundBehind;
constexpr CellFlags kGroundInsideAll =
    kCellGroundInsideLeft | kCellGroundInsideTop | kCellGroundInsideRight | kCellGroundInsideBottom;
constexpr CellFlags kSurfaceClipBits = kCellSurfaceInsideLeft | kCellSurfaceInsideTop | kCellSurfaceInsideRight |
                                       kCellSurfaceInsideBottom | kCellSurfaceBehind;
constexpr CellFlags kSurfaceInsideAll =
    kCellSurfaceInsideLeft | kCellSurfaceInsideTop | kCellSurfaceInsideRight | kCellSurfaceInsideBottom;
static_assert(kGroundClipBits == 0x3e0000 && kSurfaceClipBits == 0x7c00000);

// Overlay triangles: drawn by the remap routine after the base layer.
constexpr uint32_t kOverlayFirst = kTriFlagRemap | (1u << kTriPriorityShift);
constexpr uint32_t kOverlaySecond = kTriFlagRemap | (2u << kTriPriorityShift);

// Reciprocals of the lattice steps: 2^32 / 2305 (x to Fix12 columns, with
// the shift by 20) and 2^32 / 1999 (y to rows, the high word).
constexpr int64_t kColumnsPerX = 0x1c6e9c;
constexpr int64_t kRowsPerY = 0x20c8cc;

constexpr int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t clampTo32(__int128 v) {
    return static_cast<int32_t>(std::clamp<__int128>(v, INT32_MIN, INT32_MAX));
}

// A cell being worked, read through the read-only view.
ConstMapCell asConst(MapCell cell) { return ConstMapCell(cell.bytes()); }

Vec3 viewVector(ConstMapCell cell, uint32_t offset) {
    return {cell.signedWord(offset), cell.signedWord(offset + 4), cell.signedWord(offset + 8)};
}
void storeVector(MapCell cell, uint32_t offset, const Vec3& v) {
    cell.setSignedWord(offset, v.x);
    cell.setSignedWord(offset + 4, v.y);
    cell.setSignedWord(offset + 8, v.z);
}

uint8_t brightnessOf(ConstMapCell cell) { return cell.bytes()[kCellFogBrightness]; }

uint32_t rowsDrawn(uint32_t height) { return std::min(height, kTerrainMaxRows); }

// ---- Lighting -----------------------------------------------------------------

// The four bytes of a colour as 16-bit lanes, blue first.
__m128i lanesOfBytes(uint32_t colour) {
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(colour)), _mm_setzero_si128());
}

// The sun colour times the tint per channel (about sun * tint / 255), the
// point lights reaching a fully lit vertex added to the sun first: those of
// the band picked for the vertex's box, or all of the view without one. The
// four channels side by side: (byte * 257) stays below 2^16, and every
// product taken down by 16 bits stays below 2^15, where the saturating pack
// is the cut to 255.
uint32_t litColour(uint32_t sun, uint32_t tint, bool withLights, const Vec3& viewPosition, const LightBand* band) {
    const __m128i spread = _mm_set1_epi16(257);
    __m128i sum = _mm_srli_epi16(_mm_mullo_epi16(lanesOfBytes(sun), spread), 6);
    if (withLights && (band == nullptr || band->count != 0)) {
        LightChannels lit;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lit.c), sum);
        if (band != nullptr) {
            lightAccumulateBand(*band, viewPosition, lit);
        } else {
            lightAccumulate(viewPosition, lit);
        }
        sum = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lit.c));
    }
    const __m128i weight = _mm_srli_epi16(_mm_mullo_epi16(lanesOfBytes(tint), spread), 2);
    const __m128i value = _mm_mulhi_epu16(sum, weight);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(value, value)));
}

// The view-space point and, in front of the near limit, its projection and
// the sides of the clip rectangle it lies inside of (bits inside, in the
// order left, top, right, bottom, from `firstBit`); otherwise `behind`.
CellFlags placeVertex(MapCell cell, const Vec3& world, uint32_t viewOffset, uint32_t screenOffset, CellFlags firstBit,
                      CellFlags behind, Vec3& view) {
    matTransformPoint(cameraState.viewMatrix, world, view);
    storeVector(cell, viewOffset, view);
    if (view.z <= cameraState.focalFactor) return behind;
    const Vec2 screen = camProject(view);
    cell.setSignedWord(screenOffset, screen.x);
    cell.setSignedWord(screenOffset + 4, screen.y);
    const ClipRect& clip = cameraState.clipRect;
    CellFlags bits = 0;
    if (screen.x >= clip.left) bits |= firstBit;
    if (screen.y >= clip.top) bits |= firstBit << 1;
    if (screen.x < clip.right) bits |= firstBit << 2;
    if (screen.y < clip.bottom) bits |= firstBit << 3;
    return bits;
}

// Whether the point lights reach the cell's vertices at all.
bool fullyLit(ConstMapCell cell) { return brightnessOf(cell) == kFogFullyLit; }

void lightGround(MapCell cell, const Vec3& view, const LightBand* band = nullptr) {
    cell.setWord(kCellLitGround, litColour(cell.word(kCellGroundSunColour), cell.word(kCellTint),
                                           fullyLit(asConst(cell)), view, band));
}

void lightSurface(MapCell cell, const Vec3& view, const LightBand* band = nullptr) {
    cell.setWord(kCellLitSurface, litColour(cell.word(kCellSurfaceSunColour), cell.word(kCellTint),
                                            fullyLit(asConst(cell)), view, band));
}

// Step 5: the surface vertex moved by the cell's wave.
CellFlags placeSurfaceVertex(MapCell cell, Vec3& view) {
    const WaveEntry& wave = WaveTable[cell.waveLink() & (kWaveCount - 1)];
    const Vec3 world{add32(cell.worldX(), wave.dx), add32(cell.worldY(), wave.dy),
                     add32(add32(cell.groundHeight(), cell.surfaceOffset()), wave.dz)};
    return placeVertex(cell, world, kCellSurfaceView, kCellSurfaceScreenX, kCellSurfaceInsideLeft, kCellSurfaceBehind,
                       view);
}

// Steps 5 and 6: the surface vertex and its colour.
CellFlags placeSurface(MapCell cell) {
    Vec3 view{};
    const CellFlags bits = placeSurfaceVertex(cell, view);
    lightSurface(cell, view);
    return bits;
}

// ---- Spans ---------------------------------------------------------------------

// Each row's band is widened to cover the cells that the rhombi with its
// neighbour rows need.
void mergeNeighbourSpans(uint32_t rows) {
    if (rows == 0) return;
    TerrainRowSpan previous = TerrainRowSpans[0];
    for (uint32_t i = 1; i < rows; ++i) {
        TerrainRowSpan& row = TerrainRowSpans[i];
        TerrainRowSpan& above = TerrainRowSpans[i - 1];
        const TerrainRowSpan own = row;
        if (previous.end == 0) {
            above = own;
        } else if (own.end == 0) {
            row = previous;
        } else {
            if (own.first > previous.first) {
                row.first = previous.first;
            } else if (above.first > own.first) {
                above.first = own.first;
            }
            if (own.end < previous.end) {
                row.end = previous.end;
            } else if (above.end < own.end) {
                above.end = own.end;
            }
        }
        previous = own;
    }
}

// The cells the last terrain pass lit, the only ones of its map whose
// behind bits a pass clears: every other cell of the map has held both
// since the pass before it set them all. Kept for one map (at one address,
// while no map record was made or given back, its cells unchanged and no
// cell lit outside a pass); anything else sets the whole map again.
struct LitCells {
    bool valid = false;
    const MapRecord* map = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t records = 0;
    std::array<TerrainRowSpan, kTerrainMaxRows> spans{};
};
LitCells litCells;
// Set only while terrainDraw lights its rows.
bool inTerrainPass = false;

// The lit cells are in the heap's map: a new heap may put another there.
MemShutdownReset litCellsReset{[] { litCells.valid = false; }};

// Whether litCells are of this map.
bool litCellsOf(const MapRecord* map) {
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    return litCells.valid && litCells.map == map && litCells.width == view.width() &&
           litCells.height == view.height() && litCells.records == mapRecordsChanged();
}

void setBehind(MapCell cell) {
    // Most cells keep both bits from the last frame: left as they are, their
    // lines are only read, never written back.
    const CellFlags flags = cell.flags();
    if ((flags & (kCellGroundBehind | kCellSurfaceBehind)) != (kCellGroundBehind | kCellSurfaceBehind)) {
        cell.setFlags(flags | kCellGroundBehind | kCellSurfaceBehind);
    }
}

void computeSpans(MapRecord* map) {
    const MapRecordView view = MapRecordView::of(map);
    const uint32_t rows = rowsDrawn(view.height());
    const auto width = static_cast<int32_t>(std::min<uint32_t>(view.width(), INT32_MAX));
    for (uint32_t r = 0; r < rows; ++r) TerrainRowSpans[r] = {0, width};
    for (const Vec3& plane : cameraState.frustumPlanes) terrainClipSpans(map, plane);
    mergeNeighbourSpans(rows);
}

// Gives every cell of the map both behind bits, as a new span set needs,
// before the cells in `lit` are lit. Only the cells the last pass lit can be
// without them; of those, a cell lit again loses them at once, whatever it
// held (a cell without ground is never lit, and one losing its ground is a
// change of the cells). So only the last pass's cells outside `lit` are
// set; the whole map where the last pass is not known.
void setAllBehind(MapRecord* map, bool cellsChanged, const std::array<TerrainRowSpan, kTerrainMaxRows>& lit,
                  uint32_t rows) {
    const MapRecordView view = MapRecordView::of(map);
    if (!litCellsOf(map) || cellsChanged) {
        const uint32_t count = view.cellCount();
        for (uint32_t i = 0; i < count; ++i) setBehind(view.cell(i));
        return;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        const TerrainRowSpan last = litCells.spans[r];
        const TerrainRowSpan now = lit[r];
        const auto set = [&](int32_t from, int32_t to) {
            for (int32_t c = from; c < to; ++c) setBehind(view.cell(r, static_cast<uint32_t>(c)));
        };
        if (now.first >= now.end) {
            set(last.first, last.end);
        } else {
            set(last.first, std::min(last.end, now.first));
            set(std::max(last.first, now.end), last.end);
        }
    }
}

// The span of a row, kept inside the map whatever an earlier frame left.
TerrainRowSpan spanOf(uint32_t row, int32_t width) {
    const TerrainRowSpan s = TerrainRowSpans[row];
    return {std::max(s.first, 0), std::min(s.end, width)};
}

// ---- Triangles ------------------------------------------------------------------

struct Screen {
    Fix12 x, y;
};
Screen screenOf(ConstMapCell cell, uint32_t offset) { return {cell.signedWord(offset), cell.signedWord(offset + 4)}; }

// The world point at weights a of q and b of r from p, when the pointer lies
// in the triangle of the three screen points and p is nearer than what was
// picked so far. In line: it runs for every triangle, and nearly every one
// leaves at once.
inline __attribute__((always_inline)) void pickIn(ViewRecord* view, ConstMapCell p, ConstMapCell q, ConstMapCell r,
                                                  uint32_t screenOffset, int32_t depth) {
    PickResult& pick = view->pick;
    if (depth >= pick.terrainDepth) return;
    const Screen sp = screenOf(p, screenOffset);
    const Screen sq = screenOf(q, screenOffset);
    const Screen sr = screenOf(r, screenOffset);
    // Nearly every triangle lies off the pointer: its box is enough to say so.
    if (pick.mouseX > std::max({sp.x, sq.x, sr.x}) || pick.mouseX < std::min({sp.x, sq.x, sr.x}) ||
        pick.mouseY > std::max({sp.y, sq.y, sr.y}) || pick.mouseY < std::min({sp.y, sq.y, sr.y})) {
        return;
    }
    const std::optional<PickWeights> w =
        pickPointInTriangle(pick.mouseX, pick.mouseY, sp.x, sp.y, sq.x, sq.y, sr.x, sr.y);
    if (!w) return;
    const auto along = [&w](int32_t from, int32_t toQ, int32_t toR) {
        const int64_t dq = (int64_t{sub32(toQ, from)} * w->weightB) >> 12;
        const int64_t dr = (int64_t{sub32(toR, from)} * w->weightC) >> 12;
        return static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(dq) +
                                    static_cast<uint32_t>(dr));
    };
    pick.terrainDepth = depth;
    pick.groundX = along(p.worldX(), q.worldX(), r.worldX());
    pick.groundY = along(p.worldY(), q.worldY(), r.worldY());
}

// The lit ground colour under the fog, darkened by half the water depth.
uint32_t groundColour(ConstMapCell cell) {
    const int32_t depth = std::max(cell.surfaceOffset(), 0);
    return terrainFogColour(cell.word(kCellLitGround), std::max(0, brightnessOf(cell) - (depth >> 1)));
}

uint32_t textureIndexOf(ConstMapCell cell) { return cell.flags() & kCellGroundTextureMask; }
uint32_t variantOf(ConstMapCell cell) { return (cell.flags() & kCellVariantMask) >> kCellVariantShift; }

// The template of a cell's ground block at the offset; nothing where the
// map names more than the template file holds.
std::optional<TerrainTemplate> groundTemplateOf(ConstMapCell cell, uint32_t offset) {
    return terrainGroundTemplate(textureIndexOf(cell), variantOf(cell), offset);
}

// What a ground template makes of a triangle besides its corners' places
// and colours, as triEmitTerrainGround sets it.
struct GroundLook {
    uint32_t key;  // the template's place in the table + 1; 0: none kept
    bool exists;   // the table holds the template
    TerrainTemplate corners;
    const TextureDescriptor* texture;
    uint32_t materialColour;
    uint32_t flags;
};
GroundLook lookOf(uint32_t key, const std::optional<TerrainTemplate>& corners);
uint32_t materialColour(const PaletteFile* palette, uint32_t index);
TriangleRecord* emitTriangle(ViewRecord* view, const ConstMapCell (&cells)[3], const uint32_t (&colours)[3],
                             const TerrainTemplate& corners, uint32_t screenOffset, uint32_t viewOffset);

// The looks of the templates met in one terrain pass (the graphics do not
// change within it), by place in the table: a few textures and variants
// serve thousands of triangles.
std::array<GroundLook, 256> groundLooks{};
// Set only while a pass makes its triangles: a lattice triangle made on its
// own looks its templates up afresh.
bool groundLooksKept = false;

// The placing of a texture index, variant and offset in the ground table,
// as terrainGroundTemplate takes them, + 1 (offsets are the six below a
// variant's 256 bytes).
uint32_t groundKey(uint32_t textureIndex, uint32_t variant, uint32_t offset) {
    return textureIndex * kGroundTemplateBlock + variant * kGroundTemplateVariant + offset + 1;
}

const GroundLook& groundLookOf(ConstMapCell cell, uint32_t offset) {
    const uint32_t key = groundKey(textureIndexOf(cell), variantOf(cell), offset);
    if (!groundLooksKept) {
        static GroundLook once;
        once = lookOf(key, groundTemplateOf(cell, offset));
        return once;
    }
    GroundLook& kept = groundLooks[(key >> 5) & (groundLooks.size() - 1)];
    if (kept.key != key) kept = lookOf(key, groundTemplateOf(cell, offset));
    return kept;
}

// False when the queue is full.
bool emitGround(ViewRecord* view, ConstMapCell p, ConstMapCell q, ConstMapCell r, const uint32_t (&colours)[3],
                ConstMapCell templateCell, uint32_t offset, uint32_t extraFlags) {
    const GroundLook& look = groundLookOf(templateCell, offset);
    if (!look.exists) return true;
    TriangleRecord* record = emitTriangle(view, {p, q, r}, colours, look.corners, kCellGroundScreenX, kCellGroundView);
    if (record == nullptr) return false;
    record->texture = look.texture;
    record->materialColour = look.materialColour;
    record->flags = look.flags | extraFlags;
    return true;
}

void emitGroundLayers(ViewRecord* view, ConstMapCell p, ConstMapCell q, ConstMapCell r, const uint32_t (&colours)[3]) {
    if (!emitGround(view, p, q, r, colours, p, kGroundTemplateBase, 0)) return;
    const uint32_t tp = textureIndexOf(p);
    const uint32_t tq = textureIndexOf(q);
    const uint32_t tr = textureIndexOf(r);
    if (tp == tq && tq == tr) return;
    if (tp == tq) {
        emitGround(view, p, q, r, colours, r, kGroundTemplatePair[0], kOverlayFirst);
    } else if (tp == tr) {
        emitGround(view, p, q, r, colours, q, kGroundTemplatePair[1], kOverlayFirst);
    } else if (tq == tr) {
        emitGround(view, p, q, r, colours, q, kGroundTemplatePair[2], kOverlayFirst);
    } else if (emitGround(view, p, q, r, colours, q, kGroundTemplateThree[0], kOverlayFirst)) {
        emitGround(view, p, q, r, colours, r, kGroundTemplateThree[1], kOverlaySecond);
    }
}

// What a surface template makes of a water triangle besides its corners'
// places and colours, as triEmitTerrainSurface sets it, kept like the
// ground's looks within a pass.
struct SurfaceLook {
    uint32_t key;  // the template index + 1; 0: none kept
    bool exists;
    TerrainTemplate corners;
    const TextureDescriptor* texture;
    uint32_t materialColour;
    uint32_t flags;
};
std::array<SurfaceLook, 64> surfaceLooks{};

SurfaceLook surfaceLookOf(uint32_t index) {
    const std::optional<TerrainTemplate> corners = terrainSurfaceTemplate(index);
    SurfaceLook look{index + 1, corners.has_value(), corners.value_or(TerrainTemplate{}), nullptr, 0, 0};
    if (!look.exists) return look;
    const TextureSet* set = terrainGraphics.surfaceTextureSet;
    const bool textured = set != nullptr && look.corners.texture < set->imageCount;
    look.texture = textured ? &textureSetDescriptors(set)[look.corners.texture] : nullptr;
    look.materialColour = materialColour(terrainGraphics.surfacePalette, look.corners.palette);
    look.flags = triWithBlendMode(0, BlendMode::alphaDepth) | (textured ? kTriFlagTextured : 0);
    return look;
}

const SurfaceLook& surfaceLook(uint32_t index) {
    if (!groundLooksKept || index == UINT32_MAX) {
        static SurfaceLook once;
        once = surfaceLookOf(index);
        return once;
    }
    SurfaceLook& kept = surfaceLooks[index & (surfaceLooks.size() - 1)];
    if (kept.key != index + 1) kept = surfaceLookOf(index);
    return kept;
}

void emitWater(uint32_t surfaceTemplateIndex, MapCell p, MapCell q, MapCell r, ViewRecord* view) {
    for (const MapCell& cell : {p, q, r}) cell.setFlags(cell.flags() | kCellWaterDrawn);
    if ((terrainGraphics.surfaceColourMask >> 24) != 0) {
        pickIn(view, asConst(p), asConst(q), asConst(r), kCellSurfaceScreenX, p.signedWord(kCellSurfaceView + 8));
    }
    const SurfaceLook& look = surfaceLook(surfaceTemplateIndex);
    if (!look.exists) return;
    const auto colour = [mask = terrainGraphics.surfaceColourMask](ConstMapCell cell) {
        const uint32_t c = terrainFogColour(cell.word(kCellLitSurface), brightnessOf(cell));
        return cell.surfaceOffset() < 0 ? c & mask : c;
    };
    // As triEmitTerrainSurface makes it.
    TriangleRecord* record = emitTriangle(view, {asConst(p), asConst(q), asConst(r)},
                                          {colour(asConst(p)), colour(asConst(q)), colour(asConst(r))}, look.corners,
                                          kCellSurfaceScreenX, kCellSurfaceView);
    if (record == nullptr) return;
    record->texture = look.texture;
    record->materialColour = look.materialColour;
    record->flags = look.flags;
}

uint32_t materialColour(const PaletteFile* palette, uint32_t index) {
    if (palette == nullptr || index >= palette->count) return 0;
    return palEntries(palette)[index].colour;
}

GroundLook lookOf(uint32_t key, const std::optional<TerrainTemplate>& corners) {
    GroundLook look{key, corners.has_value(), corners.value_or(TerrainTemplate{}), nullptr, 0, 0};
    if (!look.exists) return look;
    const TextureSet* set = look.corners.texture < kMapGroundSetCount
                                ? terrainGraphics.groundTextureSets[look.corners.texture]
                                : nullptr;
    look.texture = set != nullptr && set->imageCount != 0 ? &textureSetDescriptors(set)[0] : nullptr;
    look.materialColour = materialColour(terrainGraphics.groundPalette, look.corners.palette);
    look.flags = terrainGraphics.groundTriangleFlags;
    if (look.texture == nullptr) look.flags &= ~kTriFlagTextured;
    return look;
}

// A record of the three cells' vertices at the offsets, with the colours and
// the template's texture coordinates; null when the queue is full.
TriangleRecord* emitTriangle(ViewRecord* view, const ConstMapCell (&cells)[3], const uint32_t (&colours)[3],
                             const TerrainTemplate& corners, uint32_t screenOffset, uint32_t viewOffset) {
    TriangleRecord* record = triQueueAppend(view->queue);
    if (record == nullptr) return nullptr;
    for (int k = 0; k < 3; ++k) {
        const Screen s = screenOf(cells[k], screenOffset);
        const Vec3 v = viewVector(cells[k], viewOffset);
        record->vertex[k] = TriVertex{.screenX = s.x,
                                      .screenY = s.y,
                                      .viewX = v.x,
                                      .viewY = v.y,
                                      .depth = static_cast<uint32_t>(v.z),
                                      .u = corners.u[k],
                                      .v = corners.v[k],
                                      .colour = colours[k]};
    }
    record->reserved[0] = record->reserved[1] = record->reserved[2] = 0;
    return record;
}

}  // namespace

// ---- The builders ------------------------------------------------------------------

uint32_t terrainFogColour(uint32_t colour, int32_t brightness) {
    const uint32_t weight = LightFalloffTable[static_cast<uint32_t>(std::clamp(brightness, 0, 255))].c[0];
    // (channel * 257 * weight) >> 20 in the lanes: the high half of the
    // 16-bit product, down by 4 more (the weight is at most 4096, so the
    // saturating pack is the cut to 255); alpha is kept as it was.
    const __m128i spread = _mm_mullo_epi16(lanesOfBytes(colour), _mm_set1_epi16(257));
    const __m128i value = _mm_srli_epi16(_mm_mulhi_epu16(spread, _mm_set1_epi16(static_cast<int16_t>(weight))), 4);
    const auto faded = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(value, value)));
    return (colour & 0xff000000u) | (faded & 0x00ffffffu);
}

TriangleRecord* triEmitTerrainGround(ViewRecord* view, ConstMapCell a, ConstMapCell b, ConstMapCell c,
                                     uint32_t colourA, uint32_t colourB, uint32_t colourC,
                                     const TerrainTemplate& corners) {
    TriangleRecord* record = emitTriangle(view, {a, b, c}, {colourA, colourB, colourC}, corners, kCellGroundScreenX,
                                          kCellGroundView);
    if (record == nullptr) return nullptr;
    const TextureSet* set =
        corners.texture < kMapGroundSetCount ? terrainGraphics.groundTextureSets[corners.texture] : nullptr;
    record->texture = set != nullptr && set->imageCount != 0 ? &textureSetDescriptors(set)[0] : nullptr;
    record->materialColour = materialColour(terrainGraphics.groundPalette, corners.palette);
    record->flags = terrainGraphics.groundTriangleFlags;
    if (record->texture == nullptr) record->flags &= ~kTriFlagTextured;
    return record;
}

TriangleRecord* triEmitTerrainSurface(ViewRecord* view, ConstMapCell a, ConstMapCell b, ConstMapCell c,
                                      uint32_t colourA, uint32_t colourB, uint32_t colourC,
                                      const TerrainTemplate& corners) {
    const uint32_t mask = terrainGraphics.surfaceColourMask;
    const auto shore = [mask](ConstMapCell cell, uint32_t colour) {
        return cell.surfaceOffset() < 0 ? colour & mask : colour;
    };
    TriangleRecord* record = emitTriangle(view, {a, b, c}, {shore(a, colourA), shore(b, colourB), shore(c, colourC)},
                                          corners, kCellSurfaceScreenX, kCellSurfaceView);
    if (record == nullptr) return nullptr;
    const TextureSet* set = terrainGraphics.surfaceTextureSet;
    const bool textured = set != nullptr && corners.texture < set->imageCount;
    record->texture = textured ? &textureSetDescriptors(set)[corners.texture] : nullptr;
    record->materialColour = materialColour(terrainGraphics.surfacePalette, corners.palette);
    record->flags = triWithBlendMode(0, BlendMode::alphaDepth) | (textured ? kTriFlagTextured : 0);
    return record;
}

// ---- The steps ------------------------------------------------------------------------

void terrainClipSpans(const MapRecord* map, const Vec3& plane) {
    if (map == nullptr) return;
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    const uint32_t rows = rowsDrawn(view.height());
    const Vec3& e = cameraState.eye;
    const int64_t nx = plane.x;
    const int64_t ny = plane.y;
    const int64_t nz = plane.z;
    const int64_t heightTerm = nz >= 0 ? nz * e.z : 0;
    if (nx != 0) {
        // The world x where the plane meets row 0, as a Fix12 column, and
        // how far the boundary moves per row (less the rows' shift).
        const int64_t k = (nx * e.x + ny * e.y + heightTerm) / nx;
        const __int128 column0 = (static_cast<__int128>(k) * kColumnsPerX) >> 20;
        const __int128 step = ((static_cast<__int128>(ny * 1999 / nx) * kColumnsPerX) >> 20) - 0x800;
        for (uint32_t r = 0; r < rows; ++r) {
            TerrainRowSpan& span = TerrainRowSpans[r];
            const __int128 b = column0 + step * r;
            if (nx > 0) {
                span.end = std::min(span.end, clampTo32((b + 0x1fff) >> 12));
            } else {
                span.first = std::max(span.first, clampTo32((b - 0x1000) >> 12));
            }
        }
        return;
    }
    if (ny == 0) return;
    // A plane along the rows: whole rows lie outside it.
    const int64_t yb = std::clamp<int64_t>(e.y + (nz >= 0 ? int64_t{e.z} * nz / ny : 0), INT32_MIN, INT32_MAX);
    const auto boundary = static_cast<int32_t>((yb * -kRowsPerY) >> 32);
    if (ny < 0) {
        for (int64_t r = std::max<int64_t>(int64_t{boundary} + 3, 0); r < rows; ++r) TerrainRowSpans[r] = {0, 0};
    } else {
        const int64_t last = std::min<int64_t>(boundary, rows);
        for (int64_t r = 0; r < last; ++r) TerrainRowSpans[r] = {0, 0};
    }
}

void terrainLightVertices(MapCell cell) {
    if (!inTerrainPass) litCells.valid = false;
    CellFlags flags = cell.flags();
    if ((flags & kCellGroundTextureMask) == kCellNoGround) return;
    flags &= ~(kGroundClipBits | kSurfaceClipBits | kCellWaterDrawn);

    Vec3 view{};
    flags |= placeVertex(cell, {cell.worldX(), cell.worldY(), cell.groundHeight()}, kCellGroundView,
                         kCellGroundScreenX, kCellGroundInsideLeft, kCellGroundBehind, view);
    lightGround(cell, view);
    flags |= placeSurface(cell);
    cell.setFlags(flags);
}

void terrainLightVerticesReduced(MapCell cell) {
    if (!inTerrainPass) litCells.valid = false;
    CellFlags flags = cell.flags();
    if ((flags & kCellGroundTextureMask) == kCellNoGround) return;
    if ((flags & kCellWaterDrawn) != 0) {
        flags &= ~kSurfaceClipBits;
        flags |= placeSurface(cell);
        cell.setFlags(flags);
    }
    lightGround(cell, viewVector(asConst(cell), kCellGroundView));
}

namespace {

// A terrain pass lights a row in two goes: first every vertex is placed as
// terrainLightVertices (or, reusing the last picture, the reduced form)
// places it, then the colours are worked out from the stored view
// positions. Nothing the colours read is written by the placing, so each
// cell comes out the same; in between, the lights that can reach the lit
// vertices of a few neighbouring cells are picked once for all of them.
constexpr int32_t kBandColumns = 16;

// Places the cell's vertices; the fully lit ones widen the box.
void placeCell(MapCell cell, bool reuse, LightBox& box) {
    CellFlags flags = cell.flags();
    if ((flags & kCellGroundTextureMask) == kCellNoGround) return;
    const bool lit = fullyLit(asConst(cell));
    Vec3 view{};
    if (!reuse) {
        flags &= ~(kGroundClipBits | kSurfaceClipBits | kCellWaterDrawn);
        flags |= placeVertex(cell, {cell.worldX(), cell.worldY(), cell.groundHeight()}, kCellGroundView,
                             kCellGroundScreenX, kCellGroundInsideLeft, kCellGroundBehind, view);
        if (lit) box.include(view);
        flags |= placeSurfaceVertex(cell, view);
        if (lit) box.include(view);
        cell.setFlags(flags);
        return;
    }
    if ((flags & kCellWaterDrawn) != 0) {
        flags &= ~kSurfaceClipBits;
        flags |= placeSurfaceVertex(cell, view);
        if (lit) box.include(view);
        cell.setFlags(flags);
    }
    if (lit) box.include(viewVector(asConst(cell), kCellGroundView));
}

// The colours of a cell placed by placeCell, from lights picked for a box
// holding its fully lit vertices.
void colourCell(MapCell cell, bool reuse, const LightBand& band) {
    const CellFlags flags = cell.flags();
    if ((flags & kCellGroundTextureMask) == kCellNoGround) return;
    lightGround(cell, viewVector(asConst(cell), kCellGroundView), &band);
    if (!reuse || (flags & kCellWaterDrawn) != 0) lightSurface(cell, viewVector(asConst(cell), kCellSurfaceView), &band);
}

// The lights of the view that add anything, then those of the row being
// lit, then those of a few of its cells, then those of one cell.
LightBand viewLights;
LightBand rowLights;
LightBand chunkLights;
LightBand oneCellLights;
std::vector<LightBox> chunkBoxes;

// The lights for colourCell: where both of a fully lit cell's vertices take
// many of the chunk's lights, those that reach the pair (most lights of a
// chunk miss most of its vertices); otherwise the chunk's.
const LightBand& cellLights(MapCell cell, bool reuse, const LightBand& chunk) {
    constexpr uint32_t kPickFrom = 8;
    const CellFlags flags = cell.flags();
    if (chunk.count < kPickFrom || (flags & kCellGroundTextureMask) == kCellNoGround || !fullyLit(asConst(cell)) ||
        (reuse && (flags & kCellWaterDrawn) == 0)) {
        return chunk;
    }
    LightBox box;
    box.include(viewVector(asConst(cell), kCellGroundView));
    box.include(viewVector(asConst(cell), kCellSurfaceView));
    lightBandSelect(chunk, box, oneCellLights);
    return oneCellLights;
}

// One lattice triangle, its corners' ground colours worked out already
// (groundColour of p, q and r) or, where null, worked out here.
void emitCell(uint32_t surfaceTemplateIndex, MapCell p, MapCell q, MapCell r, const uint32_t* given,
              ViewRecord* view) {
    const ConstMapCell cp = asConst(p);
    const ConstMapCell cq = asConst(q);
    const ConstMapCell cr = asConst(r);
    if (textureIndexOf(cp) == kCellNoGround || textureIndexOf(cq) == kCellNoGround ||
        textureIndexOf(cr) == kCellNoGround) {
        return;
    }
    const CellFlags f = p.flags() | q.flags() | r.flags();
    if ((f & kGroundClipBits) == kGroundInsideAll) {
        if ((terrainGraphics.surfaceColourMask >> 24) == 0) {
            pickIn(view, cp, cq, cr, kCellGroundScreenX, p.signedWord(kCellGroundView + 8));
        }
        if (given != nullptr) {
            emitGroundLayers(view, cp, cq, cr, {given[0], given[1], given[2]});
        } else {
            emitGroundLayers(view, cp, cq, cr, {groundColour(cp), groundColour(cq), groundColour(cr)});
        }
    }
    const bool wet = p.surfaceOffset() > 0 || q.surfaceOffset() > 0 || r.surfaceOffset() > 0;
    if (wet && (f & kSurfaceClipBits) == kSurfaceInsideAll) emitWater(surfaceTemplateIndex, p, q, r, view);
}

// The ground colours of the cells of two neighbouring rows that the upper
// row's triangles use: each cell's worked out once instead of once for every
// triangle it is a corner of (nothing the triangles do changes them).
std::vector<uint32_t> rowColours;

}  // namespace

void terrainEmitCell(uint32_t surfaceTemplateIndex, MapCell p, MapCell q, MapCell r, ViewRecord* view) {
    emitCell(surfaceTemplateIndex, p, q, r, nullptr, view);
}

void terrainDraw(MapRecord* map, ViewRecord* view) {
    if (map == nullptr || view == nullptr) return;
    const MapRecordView cells = MapRecordView::of(map);
    const uint32_t rows = rowsDrawn(cells.height());
    const auto width = static_cast<int32_t>(std::min<uint32_t>(cells.width(), INT32_MAX));

    const bool cellsChanged = (cells.stateBits() & kMapCellsRelight) != 0;
    // A new span set first gives every cell of the map both behind bits.
    const bool allBehind = (view->state & kViewWholePainted) == 0;
    if (allBehind) computeSpans(map);
    for (GroundLook& look : groundLooks) look.key = 0;
    for (SurfaceLook& look : surfaceLooks) look.key = 0;
    groundLooksKept = true;

    const bool reuse = !cellsChanged && (view->state & kViewWholePainted) != 0;
    if (!reuse) {
        cells.setHeaderWord(kMapStateBits, cells.stateBits() & ~kMapCellsRelight);
        view->state &= ~kViewWholePainted;
    }
    // Each row is lit just before the triangles between it and the row
    // above are made, while its cells are still near: the triangles of rows
    // r and r + 1 read only cells of those two rows, lit by then, and write
    // nothing a later row's lighting reads (the water marks they set are on
    // cells already lit), so every cell and triangle comes out as when all
    // rows are lit first.
    lightBandOfView(viewLights);
    const auto light = [&](uint32_t r) {
        const TerrainRowSpan span = spanOf(r, width);
        if (span.first >= span.end) return;
        const auto chunks = static_cast<size_t>((int64_t{span.end} - span.first + kBandColumns - 1) / kBandColumns);
        chunkBoxes.assign(chunks, LightBox{});
        LightBox rowBox;
        for (int32_t c = span.first; c < span.end; ++c) {
            LightBox& box = chunkBoxes[static_cast<size_t>((c - span.first) / kBandColumns)];
            placeCell(cells.cell(r, static_cast<uint32_t>(c)), reuse, box);
        }
        for (const LightBox& box : chunkBoxes) {
            if (box.empty()) continue;
            rowBox.include(box.low);
            rowBox.include(box.high);
        }
        lightBandSelect(viewLights, rowBox, rowLights);
        for (int32_t c = span.first; c < span.end; ++c) {
            const auto chunk = static_cast<size_t>((c - span.first) / kBandColumns);
            if ((c - span.first) % kBandColumns == 0) lightBandSelect(rowLights, chunkBoxes[chunk], chunkLights);
            const MapCell cell = cells.cell(r, static_cast<uint32_t>(c));
            colourCell(cell, reuse, cellLights(cell, reuse, chunkLights));
        }
    };
    // The cells lit below, for the next pass's behind bits. Without a new
    // span set first, the cells an earlier pass lit may still be out of
    // their behind bits: kept only where they are the same cells.
    {
        std::array<TerrainRowSpan, kTerrainMaxRows> lit{};
        for (uint32_t r = 0; r < rows; ++r) lit[r] = spanOf(r, width);
        const bool sameCells = litCellsOf(map) && std::equal(lit.begin(), lit.begin() + rows, litCells.spans.begin());
        if (allBehind) setAllBehind(map, cellsChanged, lit, rows);
        memOnShutdown(litCellsReset);
        // Changed cells may have lost their bits anywhere (a first span set
        // then sets the whole map).
        litCells.valid = allBehind || (sameCells && !cellsChanged);
        litCells.map = map;
        litCells.width = cells.width();
        litCells.height = cells.height();
        litCells.records = mapRecordsChanged();
        litCells.spans = lit;
    }
    inTerrainPass = true;
    if (rows != 0) light(0);

    rowColours.resize(2 * size_t{static_cast<uint32_t>(width)});
    uint32_t* upper = rowColours.data();
    uint32_t* lower = upper + width;
    // The columns of the row above whose colours the last row pair worked
    // out as its lower row (nothing between changes them): taken as they are.
    TerrainRowSpan known{0, 0};
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        light(r + 1);
        const TerrainRowSpan span = spanOf(r, width);
        if (span.first + 1 >= span.end) {
            known = {0, 0};
            continue;
        }
        std::swap(upper, lower);
        for (int32_t c = span.first; c < span.end; ++c) {
            const auto column = static_cast<uint32_t>(c);
            if (c < known.first || c >= known.end) upper[c] = groundColour(asConst(cells.cell(r, column)));
            lower[c] = groundColour(asConst(cells.cell(r + 1, column)));
        }
        known = span;
        for (int32_t c = span.first; c + 1 < span.end; ++c) {
            const auto column = static_cast<uint32_t>(c);
            const MapCell p = cells.cell(r, column);
            const MapCell below = cells.cell(r + 1, column);
            const MapCell right = cells.cell(r, column + 1);
            const uint32_t surfaceTemplate = p.word(kCellSurfaceTemplate);
            const uint32_t first[3] = {upper[c], lower[c], upper[c + 1]};
            const uint32_t second[3] = {lower[c], lower[c + 1], upper[c + 1]};
            emitCell(surfaceTemplate, p, below, right, first, view);
            emitCell(surfaceTemplate, below, cells.cell(r + 1, column + 1), right, second, view);
        }
    }
    inTerrainPass = false;
    groundLooksKept = false;
}

void terrainInstallViewRoutines() {
    viewWorldRoutines.terrainDraw.set(terrainDraw);
    viewWorldRoutines.terrainAllNormals.set(terrainAllNormals);
    viewWorldRoutines.fogInitFadeTable.set(fogInitFadeTable);
}
