/*
 * Finds a mover's next way point on the hex grid with the simplest loops that give the answer.
 * plainSearch clamps both ends, lets the target move to a free cell and tries the straight line.
 * Failing that, it floods distances out from the target and has the descent read them from the
 * start. If the flood stops short of the start, a walk of the start's region picks another goal
 * and the flood runs again. All steps share pathGrid and pathSearchMasks, so the masks must be set
 * before a flood or walk, and the distances reset before each flood.
 */
#include "support/path_reference.h"

#include <algorithm>
#include <array>

namespace path_ref {

namespace {

// The six hex neighbours in slanted axes: (-1, -1) and (1, 1) do not touch the cell. The order
// decides which cells join the list first, and so what is reached when a pass ends or the list is
// full.
constexpr std::array<PathCellPos, 6> kSpread{{{-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}}};

// Looks at the six cells round the start, not at the start itself. The start must lie off the
// grid's border, which plainSearch's clamp sees to.
bool startNeighbourReached(PathCellPos start) {
    for (const PathCellPos step : kSpread)
        if (pathGrid.at(start.row + step.row, start.column + step.column).distance != kPathUnreached) return true;
    return false;
}

}  // namespace

void resetAll() {
    for (uint32_t i = 0; i < pathGrid.cellCount(); ++i) {
        pathGrid.cells[i].flags &= ~kPathMark;
        pathGrid.cells[i].distance = kPathUnreached;
    }
}

void plainWavefront(PathCellPos start, PathCellPos target) {
    const PathGrid& grid = pathGrid;
    const PathSearchMasks masks = pathSearchMasks;
    // Entries are never taken out. A cell that later gets a smaller distance is appended again, so
    // it can stand in the list more than once.
    std::vector<uint32_t> list{grid.index(target.row, target.column)};
    grid.cells[list[0]].distance = 0;
    uint32_t processed = 0;
    uint32_t passes = 0;
    for (size_t head = 0; head < list.size(); ++head) {
        const uint32_t entry = list[head];
        // A marked cell can receive a distance but does not pass one on; it still counts towards
        // the pass below.
        if ((grid.cells[entry].flags & kPathMark) == 0) {
            const auto r = static_cast<int32_t>(entry / grid.width);
            const auto c = static_cast<int32_t>(entry % grid.width);
            for (const PathCellPos step : kSpread) {
                PathCell& next = grid.at(r + step.row, c + step.column);
                if ((next.flags & kPathImpassable) != 0) continue;
                // For a cell not known under the masks, the block and costly flags are not
                // consulted: it costs the unknown step whatever they say.
                uint32_t cost = kPathUnknownStepCost;
                if ((next.flags & masks.known) != 0) {
                    if ((next.flags & masks.block) != 0) continue;
                    cost = (next.flags & masks.costly) != 0 ? kPathCostlyStepCost : kPathStepCost;
                }
                const uint32_t d = grid.cells[entry].distance + cost;
                // With the list full, the distance is left alone too, so a cell never holds a
                // distance that no entry stands for. The strict comparison keeps equal routes from
                // being queued again.
                if (list.size() < kPathOpenListEntries && d < next.distance) {
                    next.distance = d;
                    list.push_back(grid.index(r + step.row, c + step.column));
                }
            }
        }
        // The start is tested only at the end of a pass, so the flood runs on for the rest of the
        // pass after touching it, and may still lower distances.
        if (++processed == kPathPassEntries) {
            processed = 0;
            if (startNeighbourReached(start) || ++passes >= kPathSearchPasses) return;
        }
    }
}

// Reads the distances the last wavefront left, so it must run before they are reset. The start
// joins the region untested, even if it is marked or impassable.
Region plainRegionWalk(PathCellPos start, PathCellPos target) {
    const PathGrid& grid = pathGrid;
    const PathSearchMasks masks = pathSearchMasks;
    Region region{std::vector<bool>(grid.cellCount(), false), start};
    std::vector<uint32_t> pending{grid.index(start.row, start.column)};
    region.cells[pending[0]] = true;
    uint32_t nearestDistance = UINT32_MAX;
    while (!pending.empty()) {
        const uint32_t cell = pending.back();
        pending.pop_back();
        const auto r = static_cast<int32_t>(cell / grid.width);
        const auto c = static_cast<int32_t>(cell % grid.width);
        const uint32_t d = pathHexDistance(r, c, target.row, target.column);
        // Taking the lower index on a tie makes the result independent of the order in which the
        // stack yields cells.
        if (d < nearestDistance ||
            (d == nearestDistance && cell < grid.index(region.nearest.row, region.nearest.column))) {
            nearestDistance = d;
            region.nearest = {r, c};
        }
        for (const PathCellPos step : kSpread) {
            if (!grid.holds(r + step.row, c + step.column)) continue;
            const uint32_t next = grid.index(r + step.row, c + step.column);
            const PathCell& n = grid.cells[next];
            if (region.cells[next] || n.distance != kPathUnreached || (n.flags & (kPathImpassable | kPathMark)) != 0 ||
                ((n.flags & masks.known) != 0 && (n.flags & masks.block) != 0))
                continue;
            region.cells[next] = true;
            pending.push_back(next);
        }
    }
    return region;
}

Found plainSearch(const PathMover& mover, PathPoint to) {
    const auto rows = static_cast<int32_t>(pathGrid.height);
    const auto columns = static_cast<int32_t>(pathGrid.width);
    // Keeps a cell one step off the border so that its six neighbours exist: with 10 rows, row 0
    // becomes 1 and row 9 becomes 8. The grid needs at least three rows and columns.
    const auto clamp = [&](PathCellPos p) {
        return PathCellPos{std::clamp(p.row, 1, rows - 2), std::clamp(p.column, 1, columns - 2)};
    };
    const PathCellPos start = clamp(pathCellOf(mover.y, mover.x));
    PathCellPos target = clamp(pathCellOf(to.y, to.x));
    pathSetSearchMasks(mover.owner, mover.sizeClass, mover.terrainClass);
    const PathTargetFix fix = pathNearestFree(target.row, target.column);
    if (!fix.found) {
        if (fix.cell == start) return {{{mover.x, mover.y}, true}, {mover.x, mover.y}};
        const PathPoint centre = pathCellCentre(fix.cell.row, fix.cell.column);
        return {{centre, false}, centre};
    }
    // The exact point asked for stays the goal only while its cell does; a moved target is aimed
    // at by its cell's centre.
    PathPoint goal = to;
    if (fix.cell != target) {
        target = fix.cell;
        goal = pathCellCentre(target.row, target.column);
    }
    if (pathStraightFree(pathSearchMasks.costly, start.row, start.column, target.row, target.column))
        return {{goal, false}, goal};
    resetAll();
    plainWavefront(start, target);
    // The walk needs the failed flood's distances, and the second flood needs them gone, since old
    // smaller values would stop it from spreading. Hence walk, reset, flood.
    if (!startNeighbourReached(start)) {
        target = plainRegionWalk(start, target).nearest;
        goal = pathCellCentre(target.row, target.column);
        resetAll();
        plainWavefront(start, target);
    }
    const uint32_t extraMask = mover.heldByProducer ? 0 : pathSearchMasks.costly;
    const PathDescent descent = pathTraceDescent(extraMask, start.row, start.column);
    if (!descent.found) return {{goal, false}, goal};
    return {{pathCellCentre(descent.cell.row, descent.cell.column), false}, goal};
}

}  // namespace path_ref
