// Hit tests on the scene nodes of a 3D view: the object under a screen point
// (hover, clicks and drags in the map view), whether a node lies inside the
// selection rectangle of a left-button drag, the screen rectangle of a node
// tree's boxes (where the selection markers go), and the first object a
// straight ray meets (a shot's flight).
//
// The screen tests use the camera of the last paint (cameraState: view
// matrix, focal factor as the near limit, projection) and work in whole
// screen pixels, the projected Fix12 coordinates shifted right by 12. The
// ray test is integer arithmetic only, so every machine of a network game
// finds the same hits.
//
// The walks follow the view's active list and each tree's child slots below
// the child count (empty slots skipped) down to kSceneTreeMaxDepth levels.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "display/display_services.h"
#include "engine3d/fixed_types.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "platform/slot.h"

// ---- What the world tells ------------------------------------------------------------

// What the picking asks of the world, which sits above the 3D engine.
struct PickWorldRoutines {
    // Which object wins the pointer when several lie under it, higher
    // first: the per-class pick priority of the object a unit-part node
    // shows (world/object_pick.h). Default: 0 for every node, a view without
    // the world's objects, where every candidate ranks alike and depth
    // decides.
    Slot<uint32_t(const SceneNode& node)> pickPriorityOf;
};
extern PickWorldRoutines pickWorldRoutines;

// ---- The object under the pointer -------------------------------------------------

// The best unit-part node under the screen point (x, y) in pixels: among the
// listed nodes drawn in the last frame (kNodeDrawn) and, unless the view has
// kViewPickAllPlayers, belonging to a player other than 0
// (kNodeOtherPlayer), whose tree pickTestTree hits. With kViewNoCull the
// smallest depth wins (ties keep the earlier node); otherwise the higher
// class priority wins and the strictly smaller depth between equals. None:
// node 0 and kViewNoDepth. It is the view's pickObjectAt routine
// (viewWorldRoutines), which every pointer routine of the view calls.
ViewPickHit pickObjectAt(ViewRecord* view, int32_t x, int32_t y);

// Whether (x, y) lies on the projected box of the node or, failing that, of
// one of its descendants in child-slot order: the depth of the first hit,
// the distance from the eye to the node's position (to the box centre with
// the view's kViewPickBoxCentre). The box faces with a corner nearer than
// the near limit are left out, the others still hit.
std::optional<int32_t> pickTestTree(const SceneNode& node, int32_t x, int32_t y, const ViewRecord& view);

// Whether the point lies strictly inside the screen triangle A, B, C of
// either winding; a point on an edge or a corner is outside, and so is every
// point of a degenerate triangle.
bool pickInsideTriangle(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx,
                        int32_t cy);

// The corners of a box, k = 0..7: max x when bit 0 of k is set else min x,
// max y with bit 1, max z with bit 2. Its twelve face triangles in the order
// they are tested.
inline constexpr std::array<std::array<uint8_t, 3>, 12> kPickBoxTriangles = {{
    {0, 1, 2}, {3, 1, 2}, {4, 5, 6}, {7, 5, 6}, {0, 4, 2}, {4, 6, 2},
    {1, 5, 3}, {5, 7, 3}, {0, 1, 4}, {4, 5, 1}, {2, 6, 3}, {7, 6, 3},
}};

// The box of a node's model in model units: none without a model, with a
// radius of 0, without levels of detail or when the first has flag 4.
struct PickBox {
    Vec3 min;
    Vec3 max;
};
std::optional<PickBox> pickNodeBox(const SceneNode& node);
Vec3 pickBoxCorner(const PickBox& box, uint32_t k);

// ---- Selection rectangle and screen boxes -------------------------------------------

// Whether the node's position, projected through the view matrix, lies in
// the view's drag rectangle (its start and end points in either order,
// edges included). There is no near limit, but a point the projection
// cannot take (at or behind the eye) lies in no rectangle.
bool pickInSelectionRect(const SceneNode& node, const ViewRecord& view);

// Screen rectangles are {min x, min y, max x, max y} in pixels as left, top,
// right and bottom; a caller starts from an empty one (left > right).
//
// Grows the rectangle by the point transformed by the model-view matrix,
// projected, when it lies beyond the near limit.
void pickExtendRect(ClipRect& rect, const Mat3x4& modelView, const Vec3& point);
// By the eight corners of the node's box (nothing without one).
void pickNodeBoxRect(ClipRect& rect, const SceneNode& node);
// By the boxes of the node and all its descendants.
void pickTreeRect(ClipRect& rect, const SceneNode& node);

// ---- Rays ------------------------------------------------------------------------------

struct PickRay {
    Vec3 origin;     // world units
    Vec3 direction;  // Fix28 unit vector
    int32_t length;  // world units
};

struct PickRayHit {
    int32_t distance;  // along the ray from its origin
    SceneNode* node;   // the node whose face was hit
};

// The nearest face of the node's tree along the ray: nothing when the ray
// misses the node's bounding sphere; else the faces of the node's coarsest
// level of detail (the one before the last when the model has a shadow
// block), brought into the model frame, then the children from the last
// slot to the first, a child winning only when strictly nearer. Between
// faces at the same distance the later one wins.
std::optional<PickRayHit> pickRayTree(SceneNode& node, const PickRay& ray);

// The first object on the ray from (x, y, z) along (elevation, heading) of
// the length: over the listed nodes of the kind, but not the node to skip,
// nodes with kNodeNoPick or nodes whose block masks do not meet the ray's.
// Between nodes at the same distance the later one in the list wins.
std::optional<PickRayHit> pickRayObjects(int32_t x, int32_t y, int32_t z, int32_t length, Angle16 elevation,
                                         Angle16 heading, uint32_t kind, const SceneNode* skip,
                                         const ViewRecord& view);
