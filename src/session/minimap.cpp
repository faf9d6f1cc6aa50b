/*
 * Draws the minimap as a sprite set of three images with one 32-bit pixel per map cell: image 1 is
 * the terrain, image 2 the terrain with resource cells marked, and image 0 what the radar window
 * shows. radarDrawTerrain repaints images 1 and 2 from the map; radarDrawShown copies one of them
 * to image 0, applies the visibility and adds the unit dots, so a terrain change appears with the
 * next shown draw. radarCreate has to come first, since it fills the colours and the image that
 * the drawing routines share. radarUpdateView and radarClick tie the radar window to the camera.
 */
#include "session/minimap.h"

#include <array>
#include <cstring>

#include "display/palette_file.h"
#include "display/sprite_set.h"
#include "engine3d/map_file.h"
#include "engine3d/map_lattice.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "gui/button.h"
#include "platform/errors.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "session/panel_window.h"
#include "session/radar_window.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/units.h"

SpriteSet* radarImage = nullptr;

namespace {

RadarColours liveColours{};
std::array<uint32_t, 256> livePalette{};

uint32_t* imagePixels(SpriteSet* set, uint32_t n) {
    const SpriteImage image = spriteImage(set, n);
    return reinterpret_cast<uint32_t*>(spriteBytes(set) + image.pixelOffset);
}

// Brightness index for radarShade, one step per 128 units of height, held to 0x70..0xcf. Height
// 2048 gives 0x70 + 16 = 0x80, which leaves a colour unchanged; lower ground is darker, higher
// ground brighter.
uint32_t groundIndex(int32_t height) {
    const int32_t h = height >> 7;
    if (h < 0) return 0x70;
    if (h >= 0x60) return 0xcf;
    return static_cast<uint32_t>(0x70 + h);
}
// The deeper the water, the smaller the index, held to 0x80..0xbf. The minus applies before the
// shift: depth 320 gives -320 >> 5 = -10 and so 0xb6.
uint32_t waterIndex(int32_t water) {
    const int32_t d = -water >> 5;
    if (d >= 0) return 0xbf;
    if (d <= -0x40) return 0x80;
    return static_cast<uint32_t>(0xc0 + d);
}

// Clearing the lowest bit of each channel before the shift keeps it from sliding into the channel
// below. The sum of two halves is at most 0xfe, so nothing carries over either.
uint32_t average(uint32_t a, uint32_t b) {
    return (((a & 0xfefefefeu) >> 1) + ((b & 0xfefefefeu) >> 1)) | 0xff000000u;
}

RadarWindow* panelRadar() {
    if (panelWindow == nullptr) return nullptr;
    return panelAt<RadarWindow>(panelWindow, kPanelRadar);
}

bool layerToggleChecked() {
    if (panelWindow == nullptr) return false;
    const Window* toggle = panelRecord(panelWindow, kPanelLayerToggle);
    return toggle != nullptr && (toggle->state & kButtonOn) != 0;
}

// The minimap's colours: the palette of the panel sheet's image 36, and
// the water colour, the first entry of the terrain's water palette. A sheet
// without such a palette is refused.
Result<> refusedSheet() {
    errSetArgLine(0, "gfx\\panel\\panel.gfx");
    return failWith(kErrRadarPalette);
}

Result<> takeColours() {
    const SpriteSet* sheet = panelSheets.panel;
    // The image count is checked before the image is read, and its palette number before the
    // palette is.
    if (!spriteHasMagic(sheet) || sheet->imageCount <= kRadarPaletteImage) return refusedSheet();
    const SpriteImage image = spriteImage(sheet, kRadarPaletteImage);
    if (image.palette < 0 || static_cast<uint32_t>(image.palette) >= sheet->paletteCount) return refusedSheet();
    const PaletteEntry* entries = spritePalette(sheet, static_cast<uint32_t>(image.palette));
    for (uint32_t i = 0; i < 256; ++i) livePalette[i] = entries[i].colour | 0xff000000u;
    // The colours point at a static copy, so drawing does not depend on the sheet after this.
    liveColours.palette = livePalette.data();
    // Black stands in when the terrain has no water palette.
    liveColours.water = 0xff000000u;
    const PaletteFile* water = terrainGraphics.surfacePalette;
    if (palHasMagic(water) && water->count > 0) liveColours.water = palEntries(water)[0].colour | 0xff000000u;
    return {};
}

}  // namespace

uint32_t radarShade(uint32_t colour, uint32_t index) {
    uint32_t out = 0xff000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        // The index is a factor in 128ths: 0x80 keeps the channel, 0x70 gives seven eighths. A
        // channel of 200 at 0xcf gives 200 * 207 >> 7 = 323, which is cut to 255.
        uint32_t c = ((colour >> shift) & 0xff) * index >> 7;
        if (c > 0xff) c = 0xff;
        out |= c << shift;
    }
    return out;
}

void radarDrawTerrainOf(SpriteSet* set, const MapRecord* map, const RadarColours& colours) {
    if (set == nullptr || map == nullptr || colours.palette == nullptr) return;
    const ConstMapRecordView m = ConstMapRecordView::of(map);
    const uint32_t w = m.width(), h = m.height();
    const SpriteImage image = spriteImage(set, 1);
    // The loop below writes one pixel per map cell, so a set built for another map size is left
    // alone. Testing image 1 is enough, as radarBuild gives the three images one size.
    if (image.width != static_cast<int32_t>(w) || image.height != static_cast<int32_t>(h)) return;
    const uint64_t cells = uint64_t{w} * h;
    uint32_t* terrain = imagePixels(set, 1);
    uint32_t* special = imagePixels(set, 2);
    for (uint32_t i = 0; i < cells; ++i) {
        const ConstMapCell cell = m.cell(i);
        const int32_t water = cell.surfaceOffset();
        const uint32_t ground = groundIndex(cell.groundHeight());
        const CellFlags flags = cell.flags();
        // A cell with both resource flags takes the colour of the first.
        const uint32_t entry = (flags & kCellResourceA) != 0   ? kRadarSpecialBase + 1
                               : (flags & kCellResourceB) != 0 ? kRadarSpecialBase + 2
                                                               : kRadarSpecialBase;
        uint32_t marked = radarShade(colours.palette[entry], ground);
        if (water > 0) {
            const uint32_t wet = radarShade(colours.water, waterIndex(water));
            terrain[i] = wet;
            // Over water the mark is mixed half and half with the water colour, so both stay
            // visible.
            marked = average(marked, wet);
        } else {
            // The low byte of the cell's flags serves as the palette entry of the ground.
            terrain[i] = radarShade(colours.palette[flags & 0xff], ground);
        }
        special[i] = marked;
    }
}

SpriteSet* radarBuild(const MapRecord* map, const RadarColours& colours) {
    const ConstMapRecordView m = ConstMapRecordView::of(map);
    const uint32_t w = m.width(), h = m.height();
    const uint64_t cells = uint64_t{w} * h;
    // Three images of 4 bytes per cell make the 12. The sum is done in 64 bits so that a large map
    // is refused below and does not wrap to a small block.
    const uint64_t total = kRadarHeaderBytes + 12 * cells;
    if (cells == 0 || total > 0x7fffffffu || colours.palette == nullptr) return nullptr;
    Result<void*> block = memAlloc(static_cast<uint32_t>(total));
    if (!block) return nullptr;
    auto* bytes = static_cast<uint8_t*>(*block);
    std::memset(bytes, 0, static_cast<size_t>(total));
    // Four bytes: the three letters and the terminating zero.
    std::memcpy(bytes, "gfx", 4);
    storeLe32(bytes + 4, static_cast<uint32_t>(total));
    storeLe32(bytes + 0xb0, 3);
    storeLe32(bytes + 0xb4, 0);
    storeLe32(bytes + 0xb8, kRadarDirectory);
    for (uint32_t n = 0; n < 3; ++n) {
        uint8_t* e = bytes + kRadarDirectory + 32 * n;
        storeLe32(e + 0, w);
        storeLe32(e + 4, h);
        storeLe32(e + 8, static_cast<uint32_t>(kDirectColourImage));
        // The images lie one after another behind the header; for a 100 x 100 map they start 40000
        // bytes apart.
        storeLe32(e + 12, static_cast<uint32_t>(kRadarHeaderBytes + 4 * cells * n));
        storeLe32(e + 24, w);
        storeLe32(e + 28, h);
    }
    auto* set = reinterpret_cast<SpriteSet*>(bytes);
    // Fills images 1 and 2; image 0 stays zeroed until radarDrawShownOf runs.
    radarDrawTerrainOf(set, map, colours);
    return set;
}

void radarDrawShownOf(SpriteSet* set, const MapRecord* map, const ViewRecord* view, const RadarColours& colours,
                      bool special) {
    if (set == nullptr || map == nullptr || colours.palette == nullptr) return;
    const ConstMapRecordView m = ConstMapRecordView::of(map);
    const uint32_t w = m.width(), h = m.height();
    const SpriteImage image = spriteImage(set, 0);
    if (image.width != static_cast<int32_t>(w) || image.height != static_cast<int32_t>(h)) return;
    uint32_t* shown = imagePixels(set, 0);
    std::memcpy(shown, imagePixels(set, special ? 2 : 1), size_t{w} * h * 4);
    // The mask keeps the player number within 0..7; without a view, player 0's visibility is used.
    const uint32_t side = view != nullptr ? static_cast<uint32_t>(view->playerNumber) & 7 : 0;
    for (uint32_t i = 0; i < w * h; ++i) {
        const uint8_t seen = m.cell(i).visibility(side);
        // Any bit of 0x79 leaves the pixel at full brightness. With none of them, bit 0x80 halves
        // it, 0xff808080 becoming 0xff404040, and otherwise it turns black.
        if ((seen & 0x79) != 0) continue;
        shown[i] = (seen & 0x80) != 0 ? ((shown[i] & 0x00fefefeu) >> 1) | (shown[i] & 0xff000000u) : 0xff000000u;
    }
    if (view == nullptr) return;
    // The dots come after the visibility pass, so they are not darkened by it.
    for (const SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        // The top byte of the node's colour decides the dot: 0 gives none, 0xff a solid one, and
        // values between a dot mixed with the pixel beneath.
        if (node->kind != kNodeKindUnitPart || node->colour < 0x1000000u) continue;
        const auto* lead = static_cast<const ObjectRecord*>(node->owner);
        // Only the node that the unit record itself points to counts, so a unit's other part nodes
        // add no further dots.
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
        const UnitRecord* unit = lead->unit;
        const LatticePoint p = mapWorldToLattice(node->world.t[0], node->world.t[1]);
        // Rounds the 12-bit fraction to the nearest cell: 0x27ff gives 2, 0x2800 gives 3. The sum
        // is 64-bit so that adding the half cannot overflow.
        const int64_t column = (int64_t{p.column} + 0x800) >> 12;
        const int64_t row = (int64_t{p.row} + 0x800) >> 12;
        if (column < 0 || row < 0 || column >= w || row >= h) continue;
        if (unit->owner >= kPlayerCount) continue;
        const uint32_t colourNumber = playerWorld.records[unit->owner].colour;
        if (colourNumber == 0) continue;
        // The colour number comes from the level: an entry beyond the
        // palette is not taken.
        uint32_t entry = kRadarUnitBase + colourNumber;
        if (entry > 0xff) continue;
        // Colour number 0 was skipped above, so no player's dot uses the base entry and it is free
        // to mark selected units.
        if (selContains(unit)) entry = kRadarUnitBase;
        const uint32_t dot = colours.palette[entry] | 0xff000000u;
        uint32_t& pixel = shown[row * w + column];
        pixel = node->colour >= 0xff000000u ? dot : average(pixel, dot);
    }
}

Result<> radarCreate() {
    // Releases the image of an earlier session first. Without a view or map the call then succeeds
    // with no image, and the drawing routines do nothing.
    radarFree();
    ViewRecord* view = sessionView;
    if (view == nullptr || view->map == nullptr) return {};
    if (Result<> r = takeColours(); !r) return r;
    radarImage = radarBuild(view->map, liveColours);
    if (radarImage == nullptr) return failWith(kErrHeapNoFit);
    if (RadarWindow* radar = panelRadar()) radar->image = radarImage;
    // Image 0 is still blank after the build, so it is drawn once here.
    radarDrawShown();
    return {};
}

void radarFree() {
    // The panel's pointer is cleared before the block is freed, and only if it refers to this
    // image.
    if (RadarWindow* radar = panelRadar(); radar != nullptr && radar->image == radarImage) radar->image = nullptr;
    if (radarImage != nullptr) (void)memFree(radarImage);
    radarImage = nullptr;
}

void radarDrawShown() {
    if (radarImage == nullptr || sessionView == nullptr) return;
    radarDrawShownOf(radarImage, sessionView->map, sessionView, liveColours, layerToggleChecked());
}

void radarDrawTerrain() {
    if (radarImage == nullptr || sessionView == nullptr) return;
    radarDrawTerrainOf(radarImage, sessionView->map, liveColours);
}

void radarUpdateView() {
    RadarWindow* radar = panelRadar();
    const ViewRecord* view = sessionView;
    if (radar == nullptr || view == nullptr) return;
    const LatticePoint centre = mapWorldToLattice(view->camera.targetX, view->camera.targetY);
    radar->centreX = centre.column;
    radar->centreY = centre.row;
    const uint32_t fixed = settingValue(0x40);
    // Bit 1 of the setting holds the angle as it is, bit 0 the zoom; the centre follows the camera
    // in either case.
    if ((fixed & 2) == 0) radar->angle = view->camera.yaw;
    if ((fixed & 1) == 0) {
        // Multiplying by 0x6000000 and dropping 32 bits is a factor of 3/128: distance 65536 gives
        // zoom 1536. A result of 0 or less is raised to 1.
        const int32_t zoom = static_cast<int32_t>((int64_t{view->camera.distance} * 0x6000000) >> 32);
        radar->zoom = zoom > 0 ? zoom : 1;
    }
}

void radarClick(RadarWindow* radar) {
    ViewRecord* view = sessionView;
    if (radar == nullptr || view == nullptr) return;
    radar->centreX = radar->clickedX;
    radar->centreY = radar->clickedY;
    const int64_t c = radar->clickedX, r = radar->clickedY;
    // Turns lattice coordinates back into world ones. The row also shifts x, and the shift by 12
    // takes off the lattice fraction after the 64-bit products.
    const auto x = static_cast<int32_t>((kMapColumnStepX * c + kMapRowShiftX * r) >> 12);
    const auto y = static_cast<int32_t>((kMapRowStepY * r) >> 12);
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(view->camera.targetX));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(view->camera.targetY));
    // Target and eye move by the same amounts, so the camera keeps its direction and distance. The
    // sums are unsigned because signed overflow is undefined.
    auto add = [](int32_t& v, int32_t d) { v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d)); };
    add(view->camera.targetX, dx);
    add(view->camera.targetY, dy);
    add(view->camera.eyeX, dx);
    add(view->camera.eyeY, dy);
    camChanged(view);
}
