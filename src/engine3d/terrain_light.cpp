/*
 * Turns the map's heights and a sun direction into colours stored in the inner cells, and moves
 * that sun and its colours along with the tick count. Heights give normals, and the dot product of
 * a normal with the sun vector picks a colour from the table in the shared sunLight. Cells keep
 * copies of those colours, so the table must be rebuilt and the normals made before the cells are
 * shaded. The day cycle blends a level's day and night values for one tick and sends them through
 * the two view setters in that order.
 */
#include "engine3d/terrain_light.h"

#include <algorithm>

#include "engine3d/fixed_math.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/wrapping.h"

// Shared state of the shading: terrainSetSunRamp fills the table and the surface colour,
// terrainShadeAll the sun vector, and terrainShadeCell reads all three. It starts zeroed, so cells
// shaded before the first ramp get colour 0.
SunLight sunLight{};

namespace {

// The upward component every normal starts from: large against the slope
// terms of a gentle rise, so that flat ground stands straight up.
constexpr int32_t kNormalUp = 0xc00000;

// The low 32 bits of a product are the same for signed and unsigned factors, so negative
// differences still come out right, and overflow wraps instead of being undefined.
constexpr uint32_t wrapMulUnsigned(int32_t a, int32_t b) { return static_cast<uint32_t>(a) * static_cast<uint32_t>(b); }

struct CellHeights {
    int32_t x, y, ground, surface;
};

CellHeights heightsOf(ConstMapCell cell) {
    const int32_t ground = cell.groundHeight();
    return {cell.worldX(), cell.worldY(), ground,
            static_cast<int32_t>(static_cast<uint32_t>(ground) + static_cast<uint32_t>(cell.surfaceOffset()))};
}

// The sums are read back as signed slopes. With both zero the vector is (0, 0, kNormalUp),
// straight up; only its direction is kept, not its length.
uint32_t normalFromSums(uint32_t nx, uint32_t ny) {
    const HeadingElevation angles = vecAngles(static_cast<int32_t>(nx), static_cast<int32_t>(ny), kNormalUp);
    return packNormal(angles.heading, angles.elevation);
}

// One byte of a colour.
constexpr uint32_t channel(uint32_t colour, int i) { return (colour >> (8 * i)) & 0xffu; }

// High 32 bits of the signed 64-bit product of two Fix28 values.
constexpr int32_t productHigh(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} * b) >> 32); }

// Written as row + 1 < height because height - 1 would wrap to a huge bound for a height of 0.
// With fewer than three rows or columns nothing is visited.
void forEachInnerCell(MapRecord* map, auto visit) {
    const MapRecordView view = MapRecordView::of(map);
    const uint32_t width = view.width();
    const uint32_t height = view.height();
    for (uint32_t row = 1; row + 1 < height; ++row) {
        for (uint32_t column = 1; column + 1 < width; ++column) visit(row, column);
    }
}

}  // namespace

void terrainCellNormal(MapRecord* map, uint32_t row, uint32_t column) {
    if (map == nullptr) return;
    const MapRecordView view = MapRecordView::of(map);
    const uint32_t width = view.width();
    // The loop below reads all six neighbours without further checks, so border cells have to
    // leave here.
    if (row == 0 || column == 0 || row + 1 >= view.height() || column + 1 >= width) return;
    // The six lattice neighbours: along the row, along the column and along
    // the diagonal that is a lattice edge.
    static constexpr int32_t kNeighbours[6][2] = {{0, 1}, {1, 0}, {-1, 0}, {0, -1}, {1, -1}, {-1, 1}};
    const ConstMapRecordView cells = ConstMapRecordView::of(map);
    const CellHeights centre = heightsOf(cells.cell(row, column));
    uint32_t groundX = 0, groundY = 0, surfaceX = 0, surfaceY = 0;
    for (const auto& [dr, dc] : kNeighbours) {
        // row is unsigned: adding a dr of -1 wraps round to row - 1.
        const CellHeights n = heightsOf(cells.cell(row + dr, column + dc));
        const int32_t dx = wrapSub(n.x, centre.x);
        const int32_t dy = wrapSub(n.y, centre.y);
        const int32_t dzGround = wrapSub(n.ground, centre.ground);
        const int32_t dzSurface = wrapSub(n.surface, centre.surface);
        // Each neighbour tilts the normal away from the side that rises: dx = 4 with dz = 2 adds
        // -8 to x. On an even slope the opposite neighbour (-4, -2) adds another -8, while around
        // an even peak opposite neighbours cancel and the normal stays upright.
        groundX -= wrapMulUnsigned(dx, dzGround);
        groundY -= wrapMulUnsigned(dy, dzGround);
        surfaceX -= wrapMulUnsigned(dx, dzSurface);
        surfaceY -= wrapMulUnsigned(dy, dzSurface);
    }
    const MapCell cell = view.cell(row, column);
    cell.setWord(kCellGroundNormal, normalFromSums(groundX, groundY));
    cell.setWord(kCellSurfaceNormal, normalFromSums(surfaceX, surfaceY));
}

void terrainAllNormals(MapRecord* map) {
    if (map == nullptr) return;
    // A normal depends on positions and heights only, not on other normals, so the order of the
    // cells does not matter.
    forEachInnerCell(map, [map](uint32_t row, uint32_t column) { terrainCellNormal(map, row, column); });
    const MapRecordView view = MapRecordView::of(map);
    view.setHeaderWord(kMapStateBits, mapStateAfterRewrite(view.stateBits()));
}

void terrainShadeCell(MapCell cell) {
    const uint32_t packed = cell.groundNormal();
    // Undoes packNormal; the elevation is cast to signed so that a negative angle stays negative.
    const Vec3 n = vecUnitFromAngles(static_cast<int16_t>(packed >> 16), static_cast<Angle16>(packed & 0xffff));
    const Vec3& s = sunLight.sunVector;
    // Two Fix28 factors give 56 fraction bits; the high word keeps 24 and the shift by 16 below
    // leaves 8, so 1.0 becomes 256. A face squarely towards the sun gives -2^24, then -256 and
    // index 0, the full sun; a right angle gives index 256, plain ambient.
    const int32_t sum = productHigh(n.x, s.x) + productHigh(n.y, s.y) + productHigh(n.z, s.z);
    // Unit vectors keep the sum within one step of +-256.
    const int32_t i = std::clamp(sum >> 16, -kSunShadeSteps, kSunShadeSteps);
    cell.setWord(kCellGroundSunColour, sunLight.shadingTable[static_cast<uint32_t>(i + kSunShadeSteps)]);
    cell.setWord(kCellSurfaceSunColour, sunLight.surfaceColour);
}

// Takes the elevation before the heading, the reverse of viewSetSunAngles; both have the same
// type, so swapped arguments still compile. The cells' ground normals must be up to date.
void terrainShadeAll(Angle16 elevation, Angle16 heading, MapRecord* map) {
    sunLight.sunVector = vecUnitFromAngles(elevation, heading);
    if (map == nullptr) return;
    const MapRecordView view = MapRecordView::of(map);
    view.setHeaderWord(kMapStateBits, mapStateAfterRewrite(view.stateBits()));
    forEachInnerCell(map, [&view](uint32_t row, uint32_t column) { terrainShadeCell(view.cell(row, column)); });
}

void terrainSetSunRamp(uint32_t surfaceColour, uint32_t ambient, uint32_t sun) {
    for (int32_t i = -kSunShadeSteps; i <= kSunShadeSteps; ++i) {
        uint32_t colour = ambient;
        if (i < 0) {
            colour = ambient & 0xff000000u;
            for (int ch = 0; ch < 3; ++ch) {
                // A sun channel of 128 over an ambient of 64 gives 64 + 64 = 128 at i = -128 and
                // 192 at i = -256. Without the cap, a sum above 255 would spill into the next
                // channel.
                const uint32_t value = std::min<uint32_t>(255, ((channel(sun, ch) * static_cast<uint32_t>(-i)) >> 8) +
                                                                   channel(ambient, ch));
                colour |= value << (8 * ch);
            }
        }
        sunLight.shadingTable[static_cast<uint32_t>(i + kSunShadeSteps)] = colour;
    }
    sunLight.surfaceColour = surfaceColour;
}

void viewSetSunAngles(ViewRecord* view, Angle16 terrainHeading, Angle16 terrainElevation, Angle16 modelHeading,
                      Angle16 modelElevation) {
    if (view == nullptr) return;
    view->terrainSunHeading = terrainHeading;
    view->terrainSunElevation = terrainElevation;
    // Normals come first because the shading reads them. Without a map neither call touches a
    // cell, but the sun vector is still set.
    terrainAllNormals(view->map);
    terrainShadeAll(terrainElevation, terrainHeading, view->map);
    view->modelSunHeading = modelHeading;
    view->modelSunElevation = modelElevation;
}

void viewSetLightValues(ViewRecord* view, const std::array<uint32_t, 8>& values) {
    if (view == nullptr) return;
    view->light = values;
    terrainSetSunRamp(values[3], values[1], values[0]);
}

// ---- Day and night ------------------------------------------------------------------

bool dayNightFromLevel(std::span<const uint8_t> level, DayNightCycle& cycle) {
    // The last bytes read are nightColours[7] at 0x34c to 0x34f, so this one test covers every
    // offset below.
    if (level.size() < kLevelDayNightEnd) return false;
    const uint8_t* p = level.data();
    const auto half = [p](uint32_t offset) { return static_cast<uint16_t>(p[offset] | p[offset + 1] << 8); };
    // The day length and the model angles lie between the day colours, hence a table of offsets;
    // the night colours are one run from 0x330.
    static constexpr uint32_t kDayColours[8] = {0x2e4, 0x2e8, 0x2f4, 0x2f8, 0x300, 0x304, 0x308, 0x30c};
    cycle.dayLength = loadLe32(p + 0x2ec);
    cycle.dayTerrainHeading = half(0x2e0);
    cycle.dayTerrainElevation = half(0x2e2);
    cycle.nightTerrainHeading = half(0x328);
    cycle.nightTerrainElevation = half(0x32a);
    cycle.dayModelHeading = half(0x2f0);
    cycle.dayModelElevation = half(0x2f2);
    cycle.nightModelHeading = half(0x32c);
    cycle.nightModelElevation = half(0x32e);
    for (uint32_t i = 0; i < 8; ++i) {
        cycle.dayColours[i] = loadLe32(p + kDayColours[i]);
        cycle.nightColours[i] = loadLe32(p + 0x330 + 4 * i);
    }
    return true;
}

namespace {

// day * w / 256 + night * (256 - w) / 256 per channel, as four 16-bit
// products keeping their high halves.
uint32_t blendColour(uint32_t day, uint32_t night, uint32_t w) {
    // At w = 256 the weight is 16448 and a channel of 255 scales to 1023; their product shifted by
    // 16 is 256, so the cap at 255 below is needed even for pure day.
    const uint32_t dayWeight = (w * 257) >> 2;
    const uint32_t nightWeight = ((256 - w) * 257) >> 2;
    uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch) {
        const uint32_t d = ((channel(day, ch) * 257) >> 6) * dayWeight >> 16;
        const uint32_t n = ((channel(night, ch) * 257) >> 6) * nightWeight >> 16;
        out |= std::min<uint32_t>(d + n, 255) << (8 * ch);
    }
    return out;
}

// The sun always turns the same way: day to night in the first half of the
// cycle, night back to day in the second.
Angle16 blendHeading(uint32_t day, uint32_t night, uint32_t t) {
    // Adding a full turn to the smaller target keeps the heading rising. From day 0xc000 to night
    // 0x4000 the target becomes 0x14000, so t = 0x40 gives 0x10000, cut to 0; the second half
    // climbs from 0x4000 back to 0xc000. Equal headings stand still.
    int64_t d = day;
    int64_t n = night;
    int64_t heading = 0;
    if (t < 0x80) {
        if (d > n) n += 0x10000;
        heading = (d * (0x80 - t) + n * t) >> 7;
    } else {
        const int64_t t2 = t - 0x80;
        if (d < n) d += 0x10000;
        heading = (d * t2 + n * (0x80 - t2)) >> 7;
    }
    return static_cast<Angle16>(heading & 0xffff);
}

// A plain unsigned blend with no wrap, weighted by the cosine's w and not by the heading's linear
// t. Day 0x1000 and night 0x3000 at w = 64 give 0x2800.
Angle16 blendElevation(uint32_t day, uint32_t night, uint32_t w) {
    return static_cast<Angle16>((static_cast<int32_t>(day * w) + static_cast<int32_t>(night * (256 - w))) >> 8);
}

}  // namespace

DayNightState dayNightAt(const DayNightCycle& cycle, uint32_t tickCount) {
    DayNightState state{};
    const uint32_t length = cycle.dayLength;
    if (length == 0) return state;
    const uint32_t p = tickCount % length;
    // The cycle is mapped to one full turn, in 64 bits since p * 65536 can pass 32. With a length
    // of 1000, tick 250 gives 16384, w about 128 and t = 64; tick 500 gives 32768, w = 0 and t =
    // 128, the night.
    const auto phase = static_cast<uint32_t>((uint64_t{p} * 65536) / length);
    const auto w = static_cast<uint32_t>((int64_t{angCosSin(static_cast<Angle16>(phase)).cos} + kFix28One) >> 21);
    for (uint32_t i = 0; i < 8; ++i) state.colours[i] = blendColour(cycle.dayColours[i], cycle.nightColours[i], w);
    // Blended alphas are replaced: cleared, made opaque or, for the surface colour in 3, taken
    // from the day. Colour 1 is the ramp's ambient, so the whole shading table comes out opaque.
    for (const uint32_t i : {0u, 2u, 4u, 6u}) state.colours[i] &= 0x00ffffffu;
    for (const uint32_t i : {1u, 5u, 7u}) state.colours[i] |= 0xff000000u;
    state.colours[3] = (state.colours[3] & 0x00ffffffu) | (cycle.dayColours[3] & 0xff000000u);
    const uint32_t t = phase >> 8;
    state.terrainHeading = blendHeading(cycle.dayTerrainHeading, cycle.nightTerrainHeading, t);
    state.modelHeading = blendHeading(cycle.dayModelHeading, cycle.nightModelHeading, t);
    state.terrainElevation = blendElevation(cycle.dayTerrainElevation, cycle.nightTerrainElevation, w);
    state.modelElevation = blendElevation(cycle.dayModelElevation, cycle.nightModelElevation, w);
    return state;
}

void lightDayCycle(ViewRecord* view, const DayNightCycle& cycle, uint32_t tickCount) {
    if (view == nullptr || cycle.dayLength == 0) return;
    const DayNightState state = dayNightAt(cycle, tickCount);
    // The ramp has to be rebuilt before the angles are set, because setting them shades the cells
    // from it; the other way round they would show the previous step's colours.
    viewSetLightValues(view, state.colours);
    viewSetSunAngles(view, state.terrainHeading, state.terrainElevation, state.modelHeading, state.modelElevation);
}
