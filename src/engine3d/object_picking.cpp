/*
 * Answers what lies under a screen point, inside a drag rectangle or along a ray, by walking scene
 * node trees down to a fixed number of levels. The screen tests project model box corners through
 * the shared cameraState, so that camera must already be the one the view was painted with. The
 * ray tests ignore the camera: they cull a node by its bounding sphere, turn the ray into the
 * model's frame and intersect the faces there. The list walks try cheap flag, kind or block mask
 * tests first, then descend into each remaining tree and keep the best hit.
 */
#include "engine3d/object_picking.h"

#include <algorithm>

#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"

namespace {

// Products of coordinates and Fix28 values, and their sums, are exact in
// 128 bits for any 32-bit input (models and positions from files included),
// so no test overflows into a false hit; integer either way, so every
// machine agrees.
using Wide = __int128;

// pickObjectAt starts from kViewNoDepth and, when sorting by depth, accepts only a strictly
// smaller value, so even the farthest hit has to stay one below it.
constexpr int32_t kLargestDepth = kViewNoDepth - 1;

// Subtracts modulo 2^32, because signed overflow would be undefined: INT32_MIN minus 1 gives
// INT32_MAX.
int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Wraps an angle sum or difference back into one 16-bit turn, so -0x1000 becomes 0xF000.
Angle16 angMask(int64_t a) { return static_cast<Angle16>(static_cast<uint64_t>(a) & 0xffffu); }

Vec3 positionOf(const SceneNode& node) { return {node.world.t[0], node.world.t[1], node.world.t[2]}; }

uint32_t allRankAlike(const SceneNode&) { return 0; }

// Calls visit(child) for the used child slots in slot order.
template <class Visit>
void forEachChild(const SceneNode& node, Visit visit) {
    // The count may exceed the slots a node has; the clamp keeps the loop inside the children
    // array.
    const uint32_t count = std::min(node.childCount, kSceneNodeChildSlots);
    for (uint32_t i = 0; i < count; ++i) {
        // A visitor returning false ends the walk, which is how testTree stops at its first hit.
        if (node.children[i] != nullptr && !visit(*node.children[i])) return;
    }
}

// camProject's own guard: at or behind the eye (or too near for the
// quotient) it gives no screen point.
bool projectable(const Vec3& p) { return p.z > 0 && p.z > (cameraState.projectionNumerator >> 32); }

// The point must have passed projectable. The shift rounds down rather than towards zero: 4095
// gives pixel 0, 4096 gives 1 and -1 gives -1, so pixel 0 is no wider than the others.
Vec2 toPixels(const Vec3& p) {
    const Vec2 screen = camProject(p);
    return {screen.x >> 12, screen.y >> 12};
}

// The model-view matrix of the node: the view matrix after its world matrix.
Mat3x4 modelView(const SceneNode& node) {
    Mat3x4 m{};
    matMultiply(cameraState.viewMatrix, node.world, m);
    return m;
}

// The distance from the eye, kept below kViewNoDepth so a hit never reads
// as none.
int32_t depthOf(const SceneNode& node, const PickBox& box, uint32_t viewFlags) {
    Vec3 p = positionOf(node);
    if ((viewFlags & kViewPickBoxCentre) != 0) {
        // The sum is taken in 64 bits, since two large bounds of the same sign would overflow 32.
        const auto centre = [](int32_t lo, int32_t hi) { return static_cast<int32_t>((int64_t{lo} + hi) / 2); };
        p.x = static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(centre(box.min.x, box.max.x)));
        p.y = static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(centre(box.min.y, box.max.y)));
        p.z = static_cast<int32_t>(static_cast<uint32_t>(p.z) + static_cast<uint32_t>(centre(box.min.z, box.max.z)));
    }
    const Vec3& eye = cameraState.eye;
    const uint32_t length = vecLength3(sub32(p.x, eye.x), sub32(p.y, eye.y), sub32(p.z, eye.z));
    // The clamp runs on the unsigned length before the cast; a length above INT32_MAX would
    // otherwise turn into a negative depth and beat every real one.
    return static_cast<int32_t>(std::min<uint32_t>(length, kLargestDepth));
}

// Depth-first search that tries the node's own box before its children and returns at the first
// hit, so the result need not be the smallest depth in the tree. Of viewFlags, only the choice of
// the point that depth is measured to matters here.
std::optional<int32_t> testTree(const SceneNode& node, int32_t x, int32_t y, uint32_t viewFlags, uint32_t depth) {
    if (const std::optional<PickBox> box = pickNodeBox(node)) {
        const Mat3x4 m = modelView(node);
        // A corner stays empty when it cannot be used, which later drops just the triangles that
        // touch it.
        std::array<std::optional<Vec2>, 8> corners{};
        // The strict inside of every triangle lies strictly inside the
        // corners' bounds, so a point outside them needs no triangle test.
        ClipRect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (uint32_t k = 0; k < 8; ++k) {
            Vec3 v{};
            matTransformPoint(m, pickBoxCorner(*box, k), v);
            // A corner exactly at the focal factor still counts here, while pickExtendRect leaves
            // such a point out. projectable has to hold before toPixels is called.
            if (v.z < cameraState.focalFactor || !projectable(v)) continue;
            const Vec2 p = toPixels(v);
            corners[k] = p;
            bounds = {std::min(bounds.left, p.x), std::min(bounds.top, p.y), std::max(bounds.right, p.x),
                      std::max(bounds.bottom, p.y)};
        }
        // If no corner was usable, the bounds are still inverted and no x can satisfy the test.
        const bool within = bounds.left < x && x < bounds.right && bounds.top < y && y < bounds.bottom;
        if (within) {
            for (const auto& t : kPickBoxTriangles) {
                const std::optional<Vec2>& a = corners[t[0]];
                const std::optional<Vec2>& b = corners[t[1]];
                const std::optional<Vec2>& c = corners[t[2]];
                if (!a || !b || !c) continue;
                if (pickInsideTriangle(x, y, a->x, a->y, b->x, b->y, c->x, c->y)) {
                    // The depth depends on the node and its box, not on the triangle, so testing
                    // further triangles could not change it.
                    return depthOf(node, *box, viewFlags);
                }
            }
        }
    }
    std::optional<int32_t> hit;
    // The root has depth 0, so a limit of 3 would test depths 0, 1 and 2 and go no deeper.
    if (depth + 1 >= kSceneTreeMaxDepth) return hit;
    forEachChild(node, [&](const SceneNode& child) {
        hit = testTree(child, x, y, viewFlags, depth + 1);
        return !hit;
    });
    return hit;
}

// Unlike testTree this never stops early, because each box in the tree may still widen the
// rectangle.
void treeRect(ClipRect& rect, const SceneNode& node, uint32_t depth) {
    pickNodeBoxRect(rect, node);
    if (depth + 1 >= kSceneTreeMaxDepth) return;
    forEachChild(node, [&](const SceneNode& child) {
        treeRect(rect, child, depth + 1);
        return true;
    });
}

// ---- Rays ----------------------------------------------------------------------------

Wide dot(const Wide a[3], const Wide b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the ray can meet the node's bounding sphere within its length.
bool nearSphere(const SceneNode& node, const PickRay& ray) {
    // Widened before subtracting, so far apart positions cannot overflow.
    const Wide v[3] = {int64_t{node.world.t[0]} - ray.origin.x, int64_t{node.world.t[1]} - ray.origin.y,
                       int64_t{node.world.t[2]} - ray.origin.z};
    const Wide d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    // The distance along the ray to the point nearest the sphere's centre; the shift takes the
    // Fix28 scale of the direction out again.
    const Wide s = dot(v, d) >> 28;
    const Wide r = node.radius;
    if (s < -r || s >= Wide{ray.length} + r) return false;
    // The squared distance from the centre to the ray's line is v·v - s², and it must not exceed
    // r². With the direction along x, v = (30, 4, 0) and r = 5, this is 900 + 25 - 916 = 9, a
    // possible hit; with r = 3 it is -7, a miss.
    return s * s + r * r - dot(v, v) >= 0;
}

// The rotation that undoes the node's world rotation, from its world angles.
Mat3x4 inverseRotation(const SceneNode& node) {
    const NodeAngles& a = node.angles;
    Mat3x4 m{};
    // The negation and the sum are done in 64 bits and then wrapped, so a roll of 0x1000 enters as
    // 0xF000.
    matFromAngles(angMask(-int64_t{a.roll}), a.elevation, angMask(int64_t{a.heading} - a.roll + 0x8000), m);
    // Leaves a pure rotation; rayTree subtracts the node's position itself before rotating.
    m.t[0] = m.t[1] = m.t[2] = 0;
    return m;
}

// The coarsest level of detail; a model with a shadow block keeps it last,
// so the one before it.
const ModelLod* rayLod(const ModelFile& model) {
    const size_t count = model.lods.size();
    if (count == 0) return nullptr;
    // With three levels the index is 1 when there is a shadow block and 2 otherwise. A single
    // level is used even with a shadow block, as there is none before it.
    const size_t index = model.shadowBlock != nullptr && count >= 2 ? count - 2 : count - 1;
    return &model.lods[index];
}

// The distance along the local ray to the face's plane when the ray meets
// the face within its length.
std::optional<int32_t> hitFace(const ModelFace& face, const ModelMesh& mesh, const Vec3& origin,
                               const Vec3& direction, int32_t length) {
    const Vec3& v0 = mesh.vertices[face.corner[0].vertex].position;
    const Vec3& v1 = mesh.vertices[face.corner[1].vertex].position;
    const Vec3& v2 = mesh.vertices[face.corner[2].vertex].position;
    // The factor appears in both dot products and cancels in the quotient; it keeps 16 more bits
    // of the denominator through the shift by 28.
    const Wide n[3] = {Wide{face.normal.x} * 65536, Wide{face.normal.y} * 65536, Wide{face.normal.z} * 65536};
    const Wide d[3] = {direction.x, direction.y, direction.z};
    const auto inFace = [&](int32_t Vec3::*axis) {
        // A weighted mean of the three vertices, hence a point in the face's plane, relative to
        // the ray's origin. Coordinates 0, 4 and 8 give (0 + 4 + 8) / 4 = 3.
        return (2 * Wide{v0.*axis} + v1.*axis + v2.*axis) / 4 - origin.*axis;
    };
    const Wide toFace[3] = {inFace(&Vec3::x), inFace(&Vec3::y), inFace(&Vec3::z)};

    const Wide denominator = dot(n, d) >> 28;
    // Zero means that the ray runs parallel to the plane, or so nearly that the shift leaves
    // nothing to divide by.
    if (denominator == 0) return std::nullopt;
    const Wide t = dot(n, toFace) / denominator;
    // Both ends of the ray count. This range also makes the cast of t to 32 bits at the end
    // lossless.
    if (t < 0 || t > length) return std::nullopt;

    const Wide p[3] = {origin.x + ((d[0] * t) >> 28), origin.y + ((d[1] * t) >> 28), origin.z + ((d[2] * t) >> 28)};
    const Wide normal[3] = {face.normal.x, face.normal.y, face.normal.z};
    // Inside when the point lies on the same side of all three edges, in
    // either winding; a point on an edge counts, so a ray through the seam
    // of two faces meets one of them.
    const Vec3* corners[3] = {&v0, &v1, &v2};
    bool anyBelow = false;
    bool anyAbove = false;
    for (uint32_t i = 0; i < 3; ++i) {
        const Vec3& from = *corners[i];
        const Vec3& to = *corners[(i + 1) % 3];
        const Wide e[3] = {Wide{to.x} - from.x, Wide{to.y} - from.y, Wide{to.z} - from.z};
        const Wide w[3] = {p[0] - from.x, p[1] - from.y, p[2] - from.z};
        const Wide cross[3] = {e[1] * w[2] - e[2] * w[1], e[2] * w[0] - e[0] * w[2], e[0] * w[1] - e[1] * w[0]};
        // The sign tells on which side of this edge the point lies, as seen along the face normal.
        const Wide side = dot(cross, normal);
        anyBelow = anyBelow || side < 0;
        anyAbove = anyAbove || side > 0;
    }
    if (anyBelow && anyAbove) return std::nullopt;
    return static_cast<int32_t>(t);
}

std::optional<PickRayHit> rayTree(SceneNode& node, const PickRay& ray, uint32_t depth) {
    // A miss here drops the children too, so a node's radius has to cover its descendants for them
    // to be found.
    if (!nearSphere(node, ray)) return std::nullopt;

    std::optional<PickRayHit> best;
    const ModelLod* lod = node.model != nullptr ? rayLod(*node.model) : nullptr;
    if (lod != nullptr) {
        const Mat3x4 toModel = inverseRotation(node);
        const Vec3 fromNode = {sub32(ray.origin.x, node.world.t[0]), sub32(ray.origin.y, node.world.t[1]),
                               sub32(ray.origin.z, node.world.t[2])};
        Vec3 origin{};
        Vec3 direction{};
        // Moving the ray once is cheaper than moving each vertex. A rotation keeps lengths, so
        // distances found in different nodes' frames can be compared directly.
        matRotateVector(toModel, fromNode, origin);
        matRotateVector(toModel, ray.direction, direction);
        for (const ModelMesh& mesh : lod->meshes) {
            for (const ModelFace& face : mesh.faces) {
                const std::optional<int32_t> t = hitFace(face, mesh, origin, direction, ray.length);
                if (t && (!best || *t <= best->distance)) best = PickRayHit{*t, &node};
            }
        }
    }
    if (depth + 1 >= kSceneTreeMaxDepth) return best;
    // Counts from one above the slot index, because an unsigned counter could not drop below 0 to
    // end the loop.
    for (uint32_t i = std::min(node.childCount, kSceneNodeChildSlots); i > 0; --i) {
        SceneNode* child = node.children[i - 1];
        if (child == nullptr) continue;
        const std::optional<PickRayHit> hit = rayTree(*child, ray, depth + 1);
        if (hit && (!best || hit->distance < best->distance)) best = hit;
    }
    return best;
}

}  // namespace

// Initialised at compile time, so the default is in place before any dynamic initialisation runs.
constinit PickWorldRoutines pickWorldRoutines{
    .pickPriorityOf = allRankAlike,
};

// ---- The object under the pointer --------------------------------------------------

bool pickInsideTriangle(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx,
                        int32_t cy) {
    // Twice the signed area of the edge and the point. For A(0,0), B(10,0), C(0,10) and the point
    // (2,3) the three values are 30, 50 and 20: one sign, so inside, and their sum 100 is twice
    // the area of 50.
    const auto edge = [x, y](Wide fromX, Wide fromY, Wide toX, Wide toY) {
        return (toX - fromX) * (y - fromY) - (toY - fromY) * (x - fromX);
    };
    const Wide e0 = edge(ax, ay, bx, by);
    const Wide e1 = edge(bx, by, cx, cy);
    const Wide e2 = edge(cx, cy, ax, ay);
    // Turned into one winding, inside is all three negative; the sum of the
    // three is twice the area, so a degenerate triangle has no inside.
    return (e0 < 0 && e1 < 0 && e2 < 0) || (e0 > 0 && e1 > 0 && e2 > 0);
}

std::optional<PickBox> pickNodeBox(const SceneNode& node) {
    const ModelFile* model = node.model;
    // The check for empty levels must come before the first level's flags are read.
    if (model == nullptr || model->radius == 0 || model->lods.empty()) return std::nullopt;
    if ((model->lods[0].flags & 0x4) != 0) return std::nullopt;
    return PickBox{{model->minX, model->minY, model->minZ}, {model->maxX, model->maxY, model->maxZ}};
}

// For example, k = 5 gives max x, min y, max z. kPickBoxTriangles indexes corners by this
// numbering, so the two must change together.
Vec3 pickBoxCorner(const PickBox& box, uint32_t k) {
    return {(k & 1) != 0 ? box.max.x : box.min.x, (k & 2) != 0 ? box.max.y : box.min.y,
            (k & 4) != 0 ? box.max.z : box.min.z};
}

std::optional<int32_t> pickTestTree(const SceneNode& node, int32_t x, int32_t y, const ViewRecord& view) {
    return testTree(node, x, y, view.state, 0);
}

ViewPickHit pickObjectAt(ViewRecord* view, int32_t x, int32_t y) {
    ViewPickHit best{kViewNoDepth, nullptr};
    if (view == nullptr) return best;
    const uint32_t flags = view->state;
    const bool byDepth = (flags & kViewNoCull) != 0;
    const bool allPlayers = (flags & kViewPickAllPlayers) != 0;
    uint32_t bestPriority = 0;
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        if ((node->flags & kNodeDrawn) == 0 || node->kind != kNodeKindUnitPart) continue;
        if (!allPlayers && (node->flags & kNodeOtherPlayer) == 0) continue;
        // The hit may come from a descendant, yet the node reported is the listed root, paired
        // with the descendant's depth.
        const std::optional<int32_t> depth = testTree(*node, x, y, flags, 0);
        if (!depth) continue;
        if (byDepth) {
            if (*depth < best.depth) best = {*depth, node};
            continue;
        }
        const uint32_t priority = pickWorldRoutines.pickPriorityOf(*node);
        // A node of priority 2 at depth 900 replaces one of priority 1 at depth 100, and is itself
        // replaced only by a higher priority or by another 2 nearer than 900.
        const bool wins = best.node == nullptr || priority > bestPriority ||
                          (priority == bestPriority && *depth < best.depth);
        if (wins) {
            best = {*depth, node};
            bestPriority = priority;
        }
    }
    return best;
}

// ---- Selection rectangle and screen boxes -------------------------------------------

bool pickInSelectionRect(const SceneNode& node, const ViewRecord& view) {
    Vec3 v{};
    matTransformPoint(cameraState.viewMatrix, positionOf(node), v);
    if (!projectable(v)) return false;
    const Vec2 p = toPixels(v);
    // minmax returns references, which stay valid because they bind to the view's own fields. A
    // drag from 300 back to 120 gives the range 120 to 300.
    const auto [minX, maxX] = std::minmax(view.dragStartX, view.dragEndX);
    const auto [minY, maxY] = std::minmax(view.dragStartY, view.dragEndY);
    return minX <= p.x && p.x <= maxX && minY <= p.y && p.y <= maxY;
}

void pickExtendRect(ClipRect& rect, const Mat3x4& modelView, const Vec3& point) {
    Vec3 v{};
    matTransformPoint(modelView, point, v);
    if (v.z <= cameraState.focalFactor || !projectable(v)) return;
    const Vec2 p = toPixels(v);
    // Both sides are updated by each point, so the first one turns an inverted rectangle into a
    // single pixel. If no point qualifies, the rectangle stays as the caller passed it.
    rect.left = std::min(rect.left, p.x);
    rect.top = std::min(rect.top, p.y);
    rect.right = std::max(rect.right, p.x);
    rect.bottom = std::max(rect.bottom, p.y);
}

void pickNodeBoxRect(ClipRect& rect, const SceneNode& node) {
    const std::optional<PickBox> box = pickNodeBox(node);
    if (!box) return;
    const Mat3x4 m = modelView(node);
    for (uint32_t k = 0; k < 8; ++k) pickExtendRect(rect, m, pickBoxCorner(*box, k));
}

void pickTreeRect(ClipRect& rect, const SceneNode& node) { treeRect(rect, node, 0); }

// ---- Rays ------------------------------------------------------------------------------

std::optional<PickRayHit> pickRayTree(SceneNode& node, const PickRay& ray) { return rayTree(node, ray, 0); }

std::optional<PickRayHit> pickRayObjects(int32_t x, int32_t y, int32_t z, int32_t length, Angle16 elevation,
                                         Angle16 heading, uint32_t kind, const SceneNode* skip,
                                         const ViewRecord& view) {
    const PickRay ray{{x, y, z}, vecUnitFromAngles(elevation, heading), length};
    // The masks depend on position and length but not on direction or z, so they are only a coarse
    // filter ahead of the tree walk.
    const uint32_t maskX = modelWorldRoutines.mapBlockMask(x, length);
    const uint32_t maskY = modelWorldRoutines.mapBlockMask(y, length);
    std::optional<PickRayHit> best;
    for (SceneNode* node = view.activeHead; node != nullptr; node = node->next) {
        // These tests apply to listed nodes only, not to descendants met inside a tree. A null
        // skip excludes nothing.
        if (node == skip || node->kind != kind || (node->flags & kNodeNoPick) != 0) continue;
        if (!mapBlockMasksOverlap(maskX, maskY, node->blockMaskX, node->blockMaskY)) continue;
        const std::optional<PickRayHit> hit = rayTree(*node, ray, 0);
        if (hit && (!best || hit->distance <= best->distance)) best = hit;
    }
    return best;
}
