// What the world does to trees of scene nodes: recomputing their world
// matrices, placing them on the terrain, colouring them by what the player
// sees with a stepwise fade, measuring their radius and box, finding their
// named points, and a few angle routines for aiming and recoil.
//
// The world matrices and positions are integer arithmetic (the simulation
// places nodes and reads them back); the colours are display state. The
// placements ask the view's map for heights and the articulated bodies for
// their pose through routines that the map and the world install in
// modelWorldRoutines. Main thread only.
//
// The tree walks follow child slots below the child count (at most 13; empty
// slots are skipped) down to kSceneTreeMaxDepth levels: no tree the game
// builds is nearly that deep, so only a damaged one (a node that is its own
// descendant) is cut there instead of walking forever.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine3d/fixed_types.h"
#include "engine3d/map_lattice.h"
#include "engine3d/scene_node.h"
#include "platform/result.h"
#include "platform/slot.h"

struct ViewRecord;

inline constexpr uint32_t kSceneTreeMaxDepth = 64;

// The map's height queries and the world's articulated-body routines, as
// the model code calls them. The view's map defaults to none and the bodies
// to bodies without joints, until the view and the world install their own;
// the map queries are those of engine3d/map_lattice.h and the ray casts
// those of engine3d/ray_trace.h from the start.
struct ModelWorldRoutines {
    // The view's map, or none.
    Slot<const MapRecord*(const ViewRecord* view)> viewMap;
    // Heights at a world point, or nothing outside the map or next to a
    // blocked cell.
    Slot<std::optional<int32_t>(const MapRecord* map, int32_t x, int32_t y)> mapGroundHeightAt;
    Slot<std::optional<int32_t>(const MapRecord* map, int32_t x, int32_t y)> mapSurfaceHeightAt;
    Slot<std::optional<int32_t>(const MapRecord* map, int32_t x, int32_t y)> mapTopHeightAt;
    Slot<std::optional<HeightNormal>(const MapRecord* map, int32_t x, int32_t y)> mapGroundHeightNormalAt;
    // Bit (v >> 14) mod 32 for every block v from centre - radius to centre +
    // radius, wrapping.
    Slot<uint32_t(int32_t centre, int32_t radius)> mapBlockMask;
    // Place the two ground contacts of an articulated body along its heading
    // and reset its joints; solve its pose between them.
    Slot<void(SceneNode* node, ViewRecord* view)> clsArticulatedReset;
    Slot<void(SceneNode* node, ViewRecord* view)> clsArticulatedSolve;
    // March from (x, y, z) along the direction of heading and elevation for
    // at most length world units against the ground, taken beyond the map's
    // edge as its border continued (shadow) or on the map only (ground): the
    // distance to the first hit, or nothing.
    Slot<std::optional<int32_t>(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length,
                                Angle16 heading, Angle16 elevation)>
        mapTraceRayShadow;
    Slot<std::optional<int32_t>(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length,
                                Angle16 heading, Angle16 elevation)>
        mapTraceRayGround;
};
extern ModelWorldRoutines modelWorldRoutines;

// ---- Visibility colours ------------------------------------------------------

// 256 rows of 256: the entry of (current, target) at current * 256 + target
// is current moved towards target by at most 21. On a 65536-byte boundary;
// none before modelInitFadeTable.
extern uint8_t* ModelFadeTable;
inline constexpr uint32_t kModelFadeStep = 21;

// Builds ModelFadeTable once (a later call keeps it); fails with the memory
// manager's error.
Result<> modelInitFadeTable();

// The colour the node's visibility flags call for: in sight white, known and
// hidden while unseen transparent white, known grey, else nothing.
uint32_t modelFogColour(const SceneNode& node);
// The node and all its descendants.
void modelSetColour(SceneNode& node, uint32_t colour);
// Moves grey level and alpha one step (at most 21 each) towards the target
// of the flags, for the whole tree when it changes.
void modelFadeColour(SceneNode& node);
// The colour of the flags at once.
void modelApplyFogColour(SceneNode& node);

// ---- World matrices ------------------------------------------------------------

// From the node down: a root's rotation is rebuilt from its angles (its
// position kept); every child gets parent world after its local matrix, its
// world angles back, the changed flag and the parent's colour.
void modelUpdateNode(SceneNode& node);
// The whole tree around a node: below its parent (whose world matrix is taken
// as it stands) when it has one, else from the node itself.
void modelUpdate(SceneNode& node);

// ---- Measures --------------------------------------------------------------------

// Min x, max x, min y, max y, min z, max z in world coordinates.
struct BoundsBox {
    int32_t minX, maxX;
    int32_t minY, maxY;
    int32_t minZ, maxZ;
};
extern BoundsBox ModelBoundsBox;

// Grows ModelBoundsBox by every vertex of the first level of detail of every
// model of the tree, in world coordinates. The caller sets the box to one
// point first.
void modelWorldBounds(const SceneNode& node);

// The bounding radius of the tree into the node's radius (and each child's).
void modelUpdateRadius(SceneNode& node);
// The node's two broad-phase block masks from the larger of radius and the
// node's radius about its position.
void modelUpdateBlockMasks(SceneNode& node, int32_t radius);

// ---- Named points ----------------------------------------------------------------

// The first entry of the node's table with key group * 16 + index, or none.
const ModelNamedPoint* modelPointFind(const SceneNode& node, uint32_t group, uint32_t index);
// The same point's model coordinates; false and zeros when there is none.
bool modelPointGet(const SceneNode& node, uint32_t group, uint32_t index, Vec3& point);
// A named point through the node's world matrix.
Vec3 modelPointToWorld(const SceneNode& node, const ModelNamedPoint& entry);

// ---- Placements --------------------------------------------------------------------

// The top height (ground, or water over water) on the view's map, or nothing
// where the map query fails; 0x7ffff000 when the view has no map.
inline constexpr int32_t kNoMapHeight = 0x7ffff000;
std::optional<int32_t> viewTopHeightAt(const ViewRecord* view, int32_t x, int32_t y);

// Each sets the node's position x and y and its changed flag. All but the
// custom one first ask the view's map for the height: without a map the
// node is left as it is and the placement succeeds; where the query fails
// the node is left as it is and the placement fails.
using ModelPlacement = bool (*)(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset);
bool modelPlaceOnGround(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset);
bool modelPlaceOnSurface(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset);
bool modelPlaceTilted(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset);
bool modelPlaceCustom(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset);
bool modelPlaceOnTop(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset);

// By placement kind: on the ground upright, on the water surface upright,
// tilted to the ground normal, position only (articulated bodies), on the
// highest surface upright.
extern const std::array<ModelPlacement, 5> ModelPlacementTable;

// ---- Angles ------------------------------------------------------------------------

// The point turned by the rotation of the three angles.
Vec3 vecRotateByAngles(int32_t x, int32_t y, int32_t z, Angle16 roll, Angle16 elevation, Angle16 heading);
// A vector of the length along (elevation, heading), turned by the rotation
// of the other three angles.
Vec3 vecFromAnglesRotated(int32_t length, Angle16 elevation, Angle16 heading, Angle16 roll2, Angle16 elevation2,
                          Angle16 heading2);
// The heading that a world direction has in the node's frame (turret aim).
Angle16 modelLocalHeading(const SceneNode& node, Angle16 elevation, Angle16 heading);
// The angles of the rotation that applies first and then second.
NodeAngles angCompose(const NodeAngles& first, const NodeAngles& second);
// Moves a child node back along its own offset direction by factor * length
// (the recoil of a weapon part).
void modelPullOffset(SceneNode& node, int32_t length, int32_t factor);
