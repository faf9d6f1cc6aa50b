/*
 * Finds a way point that keeps a unit clear of its movable neighbours. pathAvoid collects them in
 * avoidList, sorts them and marks all their footprints; pathReplan then lifts one footprint at a
 * time, picks a goal and reserves the stretch to it. The marks on the grid carry each plan on to
 * the next object, so the sort order decides who gives way. OnCopy has to live through all of it,
 * since it keeps these marks off the real grid. Way points of neighbours are really changed, while
 * the unit's own is only returned.
 */
#include "world/local_avoidance.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine3d/map_lattice.h"
#include "engine3d/view_window.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/path_search.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "platform/wrapping.h"

AvoidList avoidList;

namespace {


// Arithmetic halving of a sum, free of overflow.
int32_t halfSum(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) >> 1); }

// Computed in 64 bits, as two coordinates at opposite ends of the range lie further apart than
// int32_t can hold.
int64_t absDiff(int32_t a, int32_t b) { return std::abs(int64_t{a} - b); }

PathPoint nodePoint(const ObjectRecord* object) { return {object->node->world.t[0], object->node->world.t[1]}; }

uint32_t classOf(const ObjectRecord* object) {
    const uint32_t cls = object->type->objectClass;
    // An unknown class falls back to entry 0, which keeps the index inside the method tables.
    return cls < kObjectClassCount ? cls : 0;
}

void markFootprint(ObjectRecord* object) { objectClassMethods.clsMarkFootprint[classOf(object)](object); }
void unmarkFootprint(ObjectRecord* object) { objectClassMethods.clsUnmarkFootprint[classOf(object)](object); }

PathCellPos clampInside(PathCellPos pos) {
    const PathGrid& grid = pathGrid;
    // Stays one cell off the border: a height of 128 allows rows 1 to 126. Each side of the grid
    // must have at least 3 cells, or the clamp bounds would cross.
    return {std::clamp<int32_t>(pos.row, 1, static_cast<int32_t>(grid.height) - 2),
            std::clamp<int32_t>(pos.column, 1, static_cast<int32_t>(grid.width) - 2)};
}

// The first match decides. Being held is tested before ownership, so a held unit of another owner
// gets 0 and is re-planned too.
int32_t priorityOf(const ObjectRecord* entry, const UnitRecord* planned) {
    const UnitRecord* u = entry->unit;
    if (u == nullptr || (u->orderFlags & kOrderHeld) != 0) return kAvoidHeld;
    if (planned == nullptr || u->owner != planned->owner) return kAvoidForeign;
    if ((u->orderFlags & kOrderMoving) != 0) return kAvoidOwn;
    // Among own units at rest the faster ones are planned later: a top speed of 40 gives priority
    // 42.
    return wrapAdd(kAvoidOwn, entry->type->topSpeed);
}

// Swaps the real and the spare grid back on every way out.
class OnCopy {
public:
    OnCopy() {
        // The copy has to come before the swap, so that the grid swapped in starts with the
        // current contents.
        pathCopyGrid();
        pathSwapGrids();
    }
    ~OnCopy() { pathSwapGrids(); }
    OnCopy(const OnCopy&) = delete;
    OnCopy& operator=(const OnCopy&) = delete;
};

}  // namespace

void pathHeapUp(uint32_t n, AvoidEntry* list) {
    if (n == 0) return;
    uint32_t i = n - 1;
    while (i > 0) {
        const uint32_t parent = (i - 1) / 2;
        if (list[i].priority <= list[parent].priority) return;
        std::swap(list[i], list[parent]);
        i = parent;
    }
}

void pathHeapDown(uint32_t n, AvoidEntry* list) {
    uint32_t i = 0;
    for (;;) {
        const uint32_t left = 2 * i + 1;
        if (left >= n) return;
        uint32_t child = left;
        if (left + 1 < n && list[left + 1].priority > list[left].priority) child = left + 1;
        if (list[child].priority <= list[i].priority) return;
        std::swap(list[i], list[child]);
        i = child;
    }
}

void pathHeapSort(uint32_t n, AvoidEntry* list) {
    // The first loop builds a heap with the greatest priority on top; the second moves that top
    // behind the shrinking heap. From 2, 0, 1 the list becomes 1, 0, 2 and then 0, 1, 2.
    for (uint32_t i = 1; i <= n; ++i) pathHeapUp(i, list);
    for (uint32_t size = n; size > 1; --size) {
        std::swap(list[0], list[size - 1]);
        pathHeapDown(size - 1, list);
    }
}

void pathReserveStretch(int32_t radius, PathPoint from, PathPoint to) {
    // Depth first, the half nearer the goal first; a stretch is halved at
    // most six times, so it never becomes more than 64 pieces.
    struct Piece {
        PathPoint from;
        PathPoint to;
        uint32_t depth;
    };
    constexpr uint32_t kMaxDepth = 6;
    static_assert((1u << kMaxDepth) == kAvoidMaxPieces);
    // Taking one piece and pushing two adds one entry per level, so seven places are enough for
    // depth 6.
    std::array<Piece, kMaxDepth + 1> stack{};
    uint32_t pending = 0;
    stack[pending++] = {from, to, 0};
    while (pending != 0) {
        const Piece piece = stack[--pending];
        // A short piece gets one disc at its far end. A stretch of 0x900 along x is halved twice
        // and gets four discs, 0x240 apart.
        const bool shortEnough = absDiff(piece.from.x, piece.to.x) <= kAvoidPieceSpan &&
                                 absDiff(piece.from.y, piece.to.y) <= kAvoidPieceSpan;
        if (shortEnough || piece.depth == kMaxDepth) {
            pathMarkBlocked(radius, piece.to.y, piece.to.x);
            continue;
        }
        const PathPoint mid{halfSum(piece.from.x, piece.to.x), halfSum(piece.from.y, piece.to.y)};
        stack[pending++] = {piece.from, mid, piece.depth + 1};
        stack[pending++] = {mid, piece.to, piece.depth + 1};
    }
}

PathPoint pathReplan(int32_t y, int32_t x, ObjectRecord* unitObject, ObjectRecord* candidate) {
    // Lifted first, since the object's own footprint would otherwise make its start cell look
    // taken.
    unmarkFootprint(candidate);
    const bool own = candidate == unitObject;
    UnitRecord* unit = candidate->unit;
    const PathPoint from = nodePoint(candidate);
    PathPoint goal = own || unit == nullptr ? PathPoint{x, y} : PathPoint{unit->nextWaypoint.x, unit->nextWaypoint.y};

    const PathCellPos start = clampInside(pathCellOf(from.y, from.x));
    const PathCellPos goalCell = clampInside(pathCellOf(goal.y, goal.x));
    const ObjectType* type = candidate->type;
    pathSetSearchMasks(unit != nullptr ? unit->owner : 0, static_cast<uint32_t>(type->sizeClass),
                       static_cast<uint32_t>(type->terrainClass));

    const PathTargetFix fix = pathNearestFree(start.row, start.column);
    if (fix.found && fix.cell == start) {
        // With a free straight line the exact goal is kept; otherwise it moves to the centre of
        // its cell.
        if (!pathStraightFree(0, start.row, start.column, goalCell.row, goalCell.column))
            goal = pathCellCentre(goalCell.row, goalCell.column);
    } else {
        // Boxed in: the nearest free cell makes room (the start cell itself
        // when there is none).
        goal = pathCellCentre(fix.cell.row, fix.cell.column);
    }

    pathReserveStretch(type->footprintRadius, from, goal);

    // Set only when it differs, so a neighbour with an unchanged goal keeps its order untouched.
    if (!own && unit != nullptr && (goal.x != unit->nextWaypoint.x || goal.y != unit->nextWaypoint.y))
        orderSetWaypoint(unit, goal.x, goal.y);
    return goal;
}

PathPoint pathAvoid(int32_t wy, int32_t wx, ObjectRecord* object, ViewRecord* view) {
    const PathPoint unchanged{wx, wy};
    AvoidList& list = avoidList;
    list.count = 0;
    if (pathGrid.cells == nullptr || view == nullptr || object == nullptr || object->node == nullptr) return unchanged;

    // Created after the null tests; from here on every return swaps the real grid back.
    const OnCopy copy;
    const PathPoint at = nodePoint(object);
    // The square is centred on the middle of the stretch. With x from 1000 to 1600, a smaller
    // distance in y and a footprint of 100, the reach is 700 and x covers 600 to 2000.
    const int64_t reach = std::max(absDiff(at.x, wx), absDiff(at.y, wy)) + object->type->footprintRadius;
    const auto radius = static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX));
    const uint32_t maskX = mapBlockMask(halfSum(at.x, wx), radius);
    const uint32_t maskY = mapBlockMask(halfSum(at.y, wy), radius);

    for (SceneNode* node = view->activeHead; node != nullptr && list.count < kAvoidListEntries; node = node->next) {
        if (node->kind != kNodeKindUnitPart || node->owner == nullptr) continue;
        if (!mapBlockMasksOverlap(node->blockMaskX, node->blockMaskY, maskX, maskY)) continue;
        auto* entry = static_cast<ObjectRecord*>(node->owner);
        // Objects without acceleration cannot give way, so they are neither listed nor re-planned.
        if (entry->type == nullptr || entry->type->acceleration == 0) continue;
        list.entries[list.count++] = {entry, 0};
    }
    // With one entry or none there is nobody to make room for.
    if (list.count <= 1) return unchanged;

    for (uint32_t i = 0; i < list.count; ++i)
        list.entries[i].priority = priorityOf(list.entries[i].object, object->unit);
    pathHeapSort(list.count, list.entries.data());

    // All are marked before the first is re-planned, so even the first one sees where the others
    // stand.
    for (uint32_t i = 0; i < list.count; ++i) markFootprint(list.entries[i].object);

    // Stays the answer if the object itself did not get into the list, for instance because the
    // list filled up first.
    PathPoint waypoint = unchanged;
    for (uint32_t i = 0; i < list.count; ++i) {
        ObjectRecord* entry = list.entries[i].object;
        if (list.entries[i].priority == kAvoidForeign) {
            const PathPoint p = nodePoint(entry);
            pathMarkBlocked(entry->type->footprintRadius, p.y, p.x);
        } else if (entry == object) {
            waypoint = pathReplan(wy, wx, object, object);
        } else {
            pathReplan(0, 0, object, entry);
        }
    }
    return waypoint;
}

void pathInstallAvoidance() {
    pathWorldRoutines.pathAvoid.set([](int32_t y, int32_t x, void* object, ViewRecord* view) {
        return pathAvoid(y, x, static_cast<ObjectRecord*>(object), view);
    });
}
