// The map view's mouse: the pointer shape over what lies under it, selection
// by click and by frame, move, way-point, attack and repair orders, placing
// and turning a new construction, the route points of airfields, and the
// markers of the selected units' orders drawn around each model pass.
//
// Every change of the shared world goes out as a game command (cmdIssue:
// posted in a network game, run at once alone). The previews and markers
// live only between the two calls around one model pass, while the view
// holds the game lock, so the simulation never sees them.
//
// Main thread, inside the window system's mouse dispatch or the view's
// paint, both holding the game lock.
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/fixed_types.h"
#include "platform/slot.h"

struct EffectRecord;
struct SceneNode;
struct UnitRecord;
struct UnitType;
struct ViewRecord;

// Pointer shapes.
inline constexpr uint32_t kShapeNormal = 0;
inline constexpr uint32_t kShapeSteeringOff = 6;
inline constexpr uint32_t kShapeOwnUnit = 0x15;
inline constexpr uint32_t kShapeOtherUnit = 0x16;
inline constexpr uint32_t kShapeMove = 0x17;
inline constexpr uint32_t kShapeNoMove = 0x18;
inline constexpr uint32_t kShapeAttack = 0x19;
inline constexpr uint32_t kShapeForced = 0x1a;
inline constexpr uint32_t kShapePlaceAllowed = 0x2d;
inline constexpr uint32_t kShapePlaceRefused = 0x2e;

// ViewFlags the mouse orders keep.
inline constexpr uint32_t kViewDoubleClicked = 0x8000000;

// A frame drag starts once the pointer has moved this far in x or y.
inline constexpr int32_t kFrameStartPixels = 24;
// Sideways pixels while placing turn the heading by this much each.
inline constexpr int32_t kTurnPerPixel = 64;

inline constexpr uint32_t kFrameListLength = 12;
inline constexpr uint32_t kRallyMarkers = 32;
inline constexpr uint32_t kOrderMarkers = 128;

// Effect types of the markers.
inline constexpr uint32_t kEffectRallyMarker = 0x8f;
inline constexpr uint32_t kEffectGoalMarker = 0x94;
inline constexpr uint32_t kEffectAttackMarker = 0x95;

// The preview colours.
inline constexpr uint32_t kPreviewColour = 0xcfffffff;
inline constexpr uint32_t kPreviewExitBlocked = 0x4fffffff;
inline constexpr uint32_t kPreviewRefusedMask = 0xff707070;

// One route mask's entries (0..7: bit 0 the first route unit type, bit 1
// the second, bit 2 the third).
struct RouteEntry {
    uint32_t command;  // game command number, 0 = none
    uint32_t shape;
    uint32_t typeId;
};
extern const std::array<RouteEntry, 8> kRouteTable;

struct MapViewInput {
    Angle16 placeHeading = 0;
    int32_t placeAnchorX = 0, placeAnchorY = 0;
    const UnitType* placeType = nullptr;
    UnitRecord* placePreview = nullptr;
    int32_t placeX = 0, placeY = 0, placeDepth = 0;
    UnitRecord* routePreview = nullptr;
    Angle16 routeHeading = 0;
    int32_t routeX = 0, routeY = 0, routeDepth = 0;
    int32_t routeAnchorX = 0, routeAnchorY = 0;
    uint32_t routeType = 0;
    uint32_t routeState = 0;  // bit 0: over a friendly unit; bit 1: the press came outside the route mode
    // Frame lists: unit offsets.
    std::array<uint32_t, kFrameListLength> frameAdd{}, frameRemove{};
    uint32_t frameAddCount = 0, frameRemoveCount = 0;
    std::array<EffectRecord*, kRallyMarkers> rallyMarkers{};
    uint32_t rallyCount = 0;
    std::array<EffectRecord*, kOrderMarkers> orderMarkers{};
    uint32_t orderCount = 0;
};
extern MapViewInput mapViewInput;

// The routines the session installs in the map view.
uint32_t mapViewHover(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t groundX, int32_t groundY,
                      int32_t groundDepth);
void mapViewLeftPress(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t groundX, int32_t groundY,
                      int32_t groundDepth);
void mapViewLeftDrag(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t groundX, int32_t groundY,
                     int32_t groundDepth);
void mapViewLeftRelease(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t groundX, int32_t groundY,
                        int32_t groundDepth);
void mapViewRightClick(ViewRecord* view);
void mapViewOnCameraMove(ViewRecord* view);
void mapViewOverlay(ViewRecord* view, uint32_t pass);
void mapViewSpawnMarker(int32_t size, const SceneNode* node, int32_t x, int32_t y, uint32_t effectType,
                        ViewRecord* view);

// What the mouse orders ask of the panel: the info panel's request word
// (the construction being placed, shown instead of the selection) and the
// panel's message-jump state. Defaults: no info panel, no messages.
struct MapViewRoutines {
    Slot<void(const UnitType* type)> showPlacedType;
    // 0x1b while the camera stands at a message's place; set to 0.
    Slot<uint32_t()> messageJumpState;
    Slot<void()> clearMessageJump;
};
extern MapViewRoutines mapViewRoutines;

// The placing state armed for a construction (none: disarmed); the command
// handlers call it for the local player.
void mapViewArmPlacement(const UnitType* type);
// Program start state (tests and a new session).
void mapViewInputReset();
// The mouse routines into the view's callbacks and the overlay hooks.
void mapViewInstall(ViewRecord* view);

// At program start: the session's map-view, marker and minimap slots, the
// view's overlay hooks, the panel's minimap press.
void mapViewInstallSessionRoutines();
