// The minimap: one pixel per map cell, the ground coloured by material and
// shaded by height, water by depth, cells never explored black, cells
// explored but out of sight darkened, and the units as dots. The picture is
// an in-memory sprite set of three 32-bit images (shown, terrain, terrain
// with the resource cells), built at level start; the shown image is
// refreshed every GUI tick and drawn, turned and zoomed around the camera's
// target, by the panel's RadarWindow.
//
// Main thread, holding the game lock.
#pragma once

#include <cstdint>

#include "platform/result.h"

struct MapRecord;
struct RadarWindow;
struct SpriteSet;
struct ViewRecord;

inline constexpr uint32_t kRadarHeaderBytes = 0x260;
inline constexpr uint32_t kRadarDirectory = 0x200;
// The panel sheet's image whose palette gives the minimap's colours.
inline constexpr uint32_t kRadarPaletteImage = 36;
inline constexpr uint32_t kRadarSpecialBase = 64;  // 64 plain, 65 resource A, 66 resource B
inline constexpr uint32_t kRadarUnitBase = 32;     // + the owner's colour number
// The panel sheet has no palette for the minimap.
inline constexpr uint32_t kErrRadarPalette = 0x2c;

// The picture of the running level, or none.
extern SpriteSet* radarImage;

// Allocates and fills the picture for the session view's map, then draws
// layers 1, 2 and 0; the RadarWindow of the panel shows it.
Result<> radarCreate();
void radarFree();
// The RadarWindow follows the camera: centre, and unless fixed by the
// setting (offset 0x40, bit 1 orientation, bit 0 zoom), angle and zoom.
void radarUpdateView();
// The terrain and special layers afresh from the map as it is now (the
// terrain may have been changed since the level start).
void radarDrawTerrain();
// The shown layer afresh: terrain (or the special layer while the layer
// toggle is checked), fog, unit dots.
void radarDrawShown();
// Event 0x1000: the window's centre to the clicked point, the camera's
// target and eye moved by the same step in x and y.
void radarClick(RadarWindow* radar);

// The pieces, for callers with their own map, view and palette (tests).
struct RadarColours {
    const uint32_t* palette = nullptr;  // 256 entries, 0xAARRGGBB
    uint32_t water = 0xff000000u;
};
SpriteSet* radarBuild(const MapRecord* map, const RadarColours& colours);
void radarDrawTerrainOf(SpriteSet* image, const MapRecord* map, const RadarColours& colours);
void radarDrawShownOf(SpriteSet* image, const MapRecord* map, const ViewRecord* view, const RadarColours& colours,
                      bool special);
// Brightness index applied to a colour: 0x80 leaves it as it is.
uint32_t radarShade(uint32_t colour, uint32_t index);
