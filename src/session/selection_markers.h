// The frames the map view draws around units: around every visible member
// of the local selection, around the unit under the pointer (in the info
// pictures), and the rectangle the player drags to select. A marker is
// built of small pictures at the corners of the unit's projected box joined
// by edges and bars for its health, energy supply, group number and, by
// kind of unit, production, research or reload progress or the aircraft it
// holds. The panel's unit information field draws the same marker with the
// info pictures.
//
// The loading step also empties all eight selections and sets the local
// selection pointer.
//
// The layouts and the pictures come from files: every piece's record, the
// picture runs the pieces use and the pictures the loader rewrites are
// checked when they are loaded, so drawing never looks outside them. A
// piece's offsets may be any; a place far off the screen is held at a
// distance from which the drawing's sums cannot overflow.
//
// Main thread, inside the view's paint (game lock held).
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "platform/result.h"

struct PlayerControlBlock;
struct SpriteSet;
struct UnitRecord;

inline constexpr uint32_t kMarkerPieceBytes = 16;
inline constexpr uint32_t kMarkerLayoutHeader = 4;
// Piece numbers.
inline constexpr uint32_t kPieceTopLeft = 0, kPieceTopRight = 1, kPieceBottomLeft = 2, kPieceBottomRight = 3;
inline constexpr uint32_t kPieceTopEdge = 4, kPieceLeftEdge = 5, kPieceRightEdge = 6;
inline constexpr uint32_t kPieceGroup = 0xb, kPiecePipsLeft = 0xf, kPiecePipsRight = 0x10;
inline constexpr uint32_t kPieceEnergy = 0x12, kPieceProgress = 0x16, kPieceHealth = 0x19;
// Every layout holds at least the records up to the health bar.
inline constexpr uint32_t kMarkerPiecesUsed = kPieceHealth + 1;

// Piece flags.
inline constexpr uint32_t kPieceKeepX = 0x4, kPieceKeepY = 0x8;
inline constexpr uint32_t kPipsFromTop = 0x100, kPipsFromBottom = 0x200, kPipsShowEmpty = 0x400;

// The drag frame's pictures in the marker sheet.
inline constexpr uint32_t kDragTopLeft = 164, kDragTop = 165, kDragTopRight = 166, kDragLeft = 167;
inline constexpr uint32_t kDragRight = 168, kDragBottomLeft = 169, kDragBottom = 170, kDragBottomRight = 171;

// A layout file too short for the pieces the markers draw ("ends too
// early"), or a sheet without the pictures the layout or the loader needs
// ("not a sprite set"); error line 0 names the file.
inline constexpr ErrorNumber kErrMarkerLayout = 0x06;
inline constexpr ErrorNumber kErrMarkerPictures = 0x2c;

struct MarkerPiece {
    uint32_t flags;
    uint32_t frame;
    int32_t x;
    int32_t y;
};

// The marker pictures and layouts in use.
struct MarkerGraphics {
    SpriteSet* selectSheet = nullptr;
    SpriteSet* infoSheet = nullptr;
    void* selectLayout = nullptr;
    uint32_t selectLayoutBytes = 0;
    void* infoLayout = nullptr;
    uint32_t infoLayoutBytes = 0;
    // What the marker draws from: the select pair except during one hover or
    // info marker.
    const SpriteSet* sheet = nullptr;
    const void* layout = nullptr;
    uint32_t layoutBytes = 0;
    bool dimmed = false;  // the dimmed blitter pair is in use
};
extern MarkerGraphics markerGraphics;

// Loads the four files ("gfx\panel\select.gfx", "info.gfx", "select.dat",
// "info.dat"), checks them, empties the eight selections, points the local
// selection at the block's and patches the pictures. The first failure is
// returned; what was loaded before stays until selFreePanelGraphics.
Result<> selLoadPanelGraphics(PlayerControlBlock* local);
void selFreePanelGraphics();

// The blitter pair: dimmed while the view is dimmed.
void overlayUseDimmed(bool dimmed);

void selDrawSelectionMarks(ClipRect clip);
void selDrawHoverMark(ClipRect clip, UnitRecord* unit);
void selDrawDragFrame(ClipRect clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// One marker into the box; the info variant when `info`.
void selDrawMarker(ClipRect clip, int32_t left, int32_t top, int32_t right, int32_t bottom, UnitRecord* unit);
void selDrawInfoMarker(ClipRect clip, int32_t left, int32_t top, int32_t right, int32_t bottom, UnitRecord* unit);

// The info panel's status bars draw their unit's marker through
// selDrawInfoMarker from now on (the map view's installer, at program start).
void selInstallInfoMarker();

// The energy level picture offset (1..17) of a value and maximum.
uint32_t markerEnergyLevel(int32_t value, int32_t maximum);
// A bar's filled length and shade (0..6).
struct BarFill {
    int32_t filled;
    int32_t shade;
};
BarFill markerBarFill(int32_t length, int32_t value, int32_t maximum);

// Checks a layout image (size, and every record's picture run inside a
// sheet of `images` pictures) and a sheet (the pictures the loader patches).
Result<> markerCheckLayout(const void* layout, uint32_t bytes, uint32_t images);
Result<> markerCheckInfoSheet(const SpriteSet* sheet);
Result<> markerCheckSelectSheet(const SpriteSet* sheet);
