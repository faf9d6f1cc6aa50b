// Terrain lighting: lit once per change, not per frame. Every inner cell
// keeps a ground normal and a water-surface normal from its six lattice
// neighbours, and a ground sun colour from that normal, the sun direction
// and a two-colour ramp (ambient a plus directional sun b). The view keeps
// eight light values and two pairs of sun angles (terrain; models and
// shadows). A level with a day length blends its day and night values as the
// ticks pass (lightDayCycle).
//
// Cells of the first and last row and column are never given normals or sun
// colours here; they keep what the map stores. The day cycle runs in the
// simulation tick and everything here is integer arithmetic. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine3d/fixed_types.h"
#include "platform/map_record.h"

struct ViewRecord;

// The shading table holds the colour of every dot product of unit normal and
// sun vector times 256, -256..256, at index i + 256.
inline constexpr int32_t kSunShadeSteps = 256;
inline constexpr uint32_t kSunShadeEntries = 2 * kSunShadeSteps + 1;

struct SunLight {
    // Fix28 unit vector from the sun towards the ground: a face turned to the
    // sun has a negative dot product with it.
    Vec3 sunVector;
    // i < 0: a + b * (-i) / 256 per channel (saturated), a's alpha; i >= 0: a.
    std::array<uint32_t, kSunShadeEntries> shadingTable;
    // Every cell's surface sun colour.
    uint32_t surfaceColour;
};
extern SunLight sunLight;

// Heading in the low 16 bits, elevation in the high 16 bits.
constexpr uint32_t packNormal(Angle16 heading, Angle16 elevation) {
    return static_cast<uint32_t>(elevation) << 16 | (static_cast<uint32_t>(heading) & 0xffff);
}

// Both normals of the inner cell (row, column); nothing for a cell on the
// border ring or off the map.
void terrainCellNormal(MapRecord* map, uint32_t row, uint32_t column);
// Both normals of every inner cell, then the cells-changed state bit.
// Nothing for a null map.
void terrainAllNormals(MapRecord* map);
// The ground sun colour from the ground normal; the surface sun colour is
// sunLight.surfaceColour.
void terrainShadeCell(MapCell cell);
// The sun vector from the angles; with a map, the cells-changed state bit
// and terrainShadeCell for every inner cell.
void terrainShadeAll(Angle16 elevation, Angle16 heading, MapRecord* map);
// Rebuilds the shading table and the surface colour. The cells keep their
// colours until the next terrainShadeAll.
void terrainSetSunRamp(uint32_t surfaceColour, uint32_t ambient, uint32_t sun);

// Stores the terrain angles, makes the normals and shading of the view's
// map, then stores the model angles.
void viewSetSunAngles(ViewRecord* view, Angle16 terrainHeading, Angle16 terrainElevation, Angle16 modelHeading,
                      Angle16 modelElevation);
// Stores L0..L7, then the ramp of surface colour L3, ambient L1, sun L0.
void viewSetLightValues(ViewRecord* view, const std::array<uint32_t, 8>& values);

// ---- Day and night ------------------------------------------------------------------

// A level's day and night values (BGRA colours, 16-bit angles read
// unsigned).
struct DayNightCycle {
    uint32_t dayLength;  // ticks; 0 = no cycle
    uint16_t dayTerrainHeading, dayTerrainElevation;
    uint16_t nightTerrainHeading, nightTerrainElevation;
    uint16_t dayModelHeading, dayModelElevation;
    uint16_t nightModelHeading, nightModelElevation;
    std::array<uint32_t, 8> dayColours;
    std::array<uint32_t, 8> nightColours;
};

// The level file's header bytes from its start; false when they do not
// reach the last field (0x34f), leaving the cycle as it was.
inline constexpr uint32_t kLevelDayNightEnd = 0x350;
bool dayNightFromLevel(std::span<const uint8_t> level, DayNightCycle& cycle);

// The light values and sun angles of a tick: w = 256 at the day (tick 0) and
// 0 at night (half the day length).
struct DayNightState {
    std::array<uint32_t, 8> colours;
    Angle16 terrainHeading, terrainElevation;
    Angle16 modelHeading, modelElevation;
};
DayNightState dayNightAt(const DayNightCycle& cycle, uint32_t tickCount);

// One step of the cycle for the map view of the running game at the tick:
// viewSetLightValues and viewSetSunAngles with dayNightAt's values. Nothing
// for a day length of 0 or no view.
void lightDayCycle(ViewRecord* view, const DayNightCycle& cycle, uint32_t tickCount);
