#include "world/path_search.h"

#include <algorithm>
#include <array>

PathSearchMasks pathSearchMasks;

namespace {

struct Step {
    int32_t row;
    int32_t column;
};
// The wavefront's order.
constexpr std::array<Step, 6> kSpreadOrder{{{-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}}};
// The descent's and the line's order.
constexpr std::array<Step, 6> kDescentOrder{{{-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}}};

// Start and target cells stay off the outer ring, so all six neighbours of
// either lie in the grid.
PathCellPos clampInside(PathCellPos pos) {
    const PathGrid& grid = pathGrid;
    return {std::clamp<int32_t>(pos.row, 1, static_cast<int32_t>(grid.height) - 2),
            std::clamp<int32_t>(pos.column, 1, static_cast<int32_t>(grid.width) - 2)};
}

bool anyNeighbourReached(uint32_t cell) {
    const PathGrid& grid = pathGrid;
    const int32_t r = static_cast<int32_t>(cell / grid.width);
    const int32_t c = static_cast<int32_t>(cell % grid.width);
    for (const Step step : kSpreadOrder)
        if (grid.holds(r + step.row, c + step.column) && grid.at(r + step.row, c + step.column).distance != kPathUnreached)
            return true;
    return false;
}

bool isFreeTarget(const PathCell& cell) { return (cell.flags & (kPathImpassable | pathSearchMasks.block)) == 0; }

// Lifts footprints for the search and puts them back on every way out.
class FootprintsLifted {
public:
    explicit FootprintsLifted(const PathMover& mover) : mover_(mover) {
        if (mover_.object != nullptr) pathWorldRoutines.clsUnmarkFootprint(mover_.object);
        if (mover_.docked != nullptr) pathWorldRoutines.clsUnmarkFootprint(mover_.docked);
    }
    ~FootprintsLifted() {
        if (mover_.object != nullptr) pathWorldRoutines.clsMarkFootprint(mover_.object);
        if (mover_.docked != nullptr) pathWorldRoutines.clsMarkFootprint(mover_.docked);
    }
    FootprintsLifted(const FootprintsLifted&) = delete;
    FootprintsLifted& operator=(const FootprintsLifted&) = delete;

private:
    const PathMover& mover_;
};

}  // namespace

void pathSetSearchMasks(uint32_t owner, uint32_t sizeClass, uint32_t terrainClass) {
    pathSearchMasks.known = pathExploredBit(owner);
    pathSearchMasks.block = pathBlockedBit(sizeClass) | pathTerrainBit(terrainClass);
    pathSearchMasks.costly = pathCostlyBit(sizeClass);
}

void pathResetDistances() {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return;
    const uint32_t count = grid.cellCount();
    for (uint32_t i = 0; i < count; ++i) {
        grid.cells[i].flags &= ~kPathMark;
        grid.cells[i].distance = kPathUnreached;
    }
}

void pathWavefront(uint32_t passes, uint32_t startCell, int32_t targetRow, int32_t targetColumn) {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr || startCell >= grid.cellCount()) return;
    const PathCellPos target = clampInside({targetRow, targetColumn});
    const uint32_t first = grid.index(target.row, target.column);
    const PathSearchMasks masks = pathSearchMasks;
    PathCell* const cells = grid.cells;
    uint32_t* const list = grid.openList;
    const auto width = static_cast<int32_t>(grid.width);
    // Cell-index offsets of the neighbours in the wavefront's order. Every
    // cell entered is passable, so never on the outer ring: its neighbours
    // lie in the grid.
    const std::array<int32_t, 6> offsets{-width, -width + 1, 1, -1, width - 1, width};

    uint32_t head = 0;
    uint32_t tail = 0;
    cells[first].distance = 0;
    list[tail++] = first;
    uint32_t processed = 0;
    uint32_t passesUsed = 0;
    while (head != tail) {
        const uint32_t entry = list[head++];
        const PathCell& here = cells[entry];
        if ((here.flags & kPathMark) == 0) {
            const uint32_t distance = here.distance;
            for (const int32_t offset : offsets) {
                const uint32_t next = entry + static_cast<uint32_t>(offset);
                PathCell& neighbour = cells[next];
                const uint32_t flags = neighbour.flags;
                if ((flags & kPathImpassable) != 0) continue;
                uint32_t cost = kPathUnknownStepCost;
                if ((flags & masks.known) != 0) {
                    if ((flags & masks.block) != 0) continue;
                    cost = (flags & masks.costly) != 0 ? kPathCostlyStepCost : kPathStepCost;
                }
                const uint32_t reached = distance + cost;
                if (tail != kPathOpenListEntries && reached < neighbour.distance) {
                    neighbour.distance = reached;
                    list[tail++] = next;
                }
            }
        }
        if (++processed == kPathPassEntries) {
            processed = 0;
            if (anyNeighbourReached(startCell)) return;
            if (++passesUsed >= passes) return;
        }
    }
}

PathTargetFix pathNearestFree(int32_t row, int32_t column) {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return {{row, column}, false};
    if (grid.holds(row, column)) {
        if (isFreeTarget(grid.at(row, column))) return {{row, column}, true};
        for (const Step step : kSpreadOrder)
            if (grid.holds(row + step.row, column + step.column) &&
                isFreeTarget(grid.at(row + step.row, column + step.column)))
                return {{row, column}, true};
    }
    const auto window = [](int32_t centre, uint32_t size) {
        return std::pair{static_cast<int32_t>(std::max<int64_t>(int64_t{centre} - kPathTargetWindow, 0)),
                         static_cast<int32_t>(std::min<int64_t>(int64_t{centre} + kPathTargetWindow, int64_t{size} - 1))};
    };
    const auto [rowFirst, rowLast] = window(row, grid.height);
    const auto [columnFirst, columnLast] = window(column, grid.width);
    PathTargetFix best{{row, column}, false};
    uint32_t bestDistance = UINT32_MAX;
    for (int32_t r = rowFirst; r <= rowLast; ++r) {
        for (int32_t c = columnFirst; c <= columnLast; ++c) {
            if (!isFreeTarget(grid.at(r, c))) continue;
            const uint32_t distance = pathHexDistance(row, column, r, c);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = {{r, c}, true};
            }
        }
    }
    return best;
}

bool pathStraightFree(uint32_t extraMask, int32_t startRow, int32_t startColumn, int32_t endRow, int32_t endColumn) {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return false;
    const PathSearchMasks masks = pathSearchMasks;
    if (masks.known == 0 && (startRow != endRow || startColumn != endColumn)) return false;
    // The line in a plane where the hex grid is regular up to a scale of y:
    // X = 2 column + row, Y = row. Scaling y scales every cross product
    // alike, so the nearest cell to the line is the same.
    const int64_t lineX = 2 * (int64_t{endColumn} - startColumn) + (int64_t{endRow} - startRow);
    const int64_t lineY = int64_t{endRow} - startRow;
    int32_t row = startRow;
    int32_t column = startColumn;
    uint32_t remaining = pathHexDistance(row, column, endRow, endColumn);
    while (remaining != 0) {
        bool stepped = false;
        int64_t bestDeviation = 0;
        Step best{};
        for (const Step step : kDescentOrder) {
            const int32_t r = row + step.row;
            const int32_t c = column + step.column;
            if (pathHexDistance(r, c, endRow, endColumn) + 1 != remaining) continue;
            const int64_t pointX = 2 * (int64_t{c} - startColumn) + (int64_t{r} - startRow);
            const int64_t pointY = int64_t{r} - startRow;
            int64_t deviation = lineX * pointY - lineY * pointX;
            if (deviation < 0) deviation = -deviation;
            if (!stepped || deviation < bestDeviation) {
                stepped = true;
                bestDeviation = deviation;
                best = step;
            }
        }
        row += best.row;
        column += best.column;
        --remaining;
        if (!grid.holds(row, column)) return false;
        const uint32_t flags = grid.at(row, column).flags;
        if ((flags & kPathImpassable) != 0 || (flags & masks.known) == 0 || (flags & masks.block) != 0 ||
            (flags & extraMask) != 0)
            return false;
    }
    return true;
}

PathDescent pathTraceDescent(uint32_t extraMask, int32_t startRow, int32_t startColumn) {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr || !grid.holds(startRow, startColumn)) return {{startRow, startColumn}, false};
    PathDescent result{{startRow, startColumn}, false};
    int32_t row = startRow;
    int32_t column = startColumn;
    uint32_t distance = grid.at(row, column).distance;
    for (;;) {
        bool lower = false;
        Step best{};
        uint32_t bestDistance = distance;
        for (const Step step : kDescentOrder) {
            const int32_t r = row + step.row;
            const int32_t c = column + step.column;
            if (!grid.holds(r, c)) continue;
            const uint32_t d = grid.at(r, c).distance;
            if (d < bestDistance) {
                bestDistance = d;
                best = step;
                lower = true;
            }
        }
        if (!lower) return result;
        row += best.row;
        column += best.column;
        distance = bestDistance;
        if ((grid.at(row, column).flags & extraMask) != 0) extraMask = 0;
        const bool firstStep = !result.found;
        if (!pathStraightFree(extraMask, startRow, startColumn, row, column)) {
            if (firstStep) result = {{row, column}, true};
            return result;
        }
        result = {{row, column}, true};
    }
}

PathCellPos pathNearestReached(int32_t targetRow, int32_t targetColumn, int32_t startRow, int32_t startColumn) {
    const PathGrid& grid = pathGrid;
    PathCellPos best{startRow, startColumn};
    if (grid.cells == nullptr || !grid.holds(startRow, startColumn)) return best;
    const PathSearchMasks masks = pathSearchMasks;
    uint32_t bestDistance = UINT32_MAX;
    uint32_t bestIndex = UINT32_MAX;
    // The region test: the cells the wavefront left alone that the unit could
    // still stand on.
    const auto inRegion = [masks](const PathCell& cell) {
        const uint32_t flags = cell.flags;
        return cell.distance == kPathUnreached && (flags & (kPathImpassable | kPathMark)) == 0 &&
               ((flags & masks.known) == 0 || (flags & masks.block) == 0);
    };
    pathFill(grid.index(startRow, startColumn), true, inRegion, [&](PathCell& cell, uint32_t index) {
        cell.flags |= kPathMark;
        const auto r = static_cast<int32_t>(index / grid.width);
        const auto c = static_cast<int32_t>(index % grid.width);
        const uint32_t distance = pathHexDistance(r, c, targetRow, targetColumn);
        if (distance < bestDistance || (distance == bestDistance && index < bestIndex)) {
            bestDistance = distance;
            bestIndex = index;
            best = {r, c};
        }
    });
    return best;
}

PathStep pathFind(int32_t& targetY, int32_t& targetX, const PathMover& mover, ViewRecord* view) {
    const PathGrid& grid = pathGrid;
    const PathPoint own{mover.x, mover.y};
    if (grid.cells == nullptr) {
        targetX = own.x;
        targetY = own.y;
        return {own, true};
    }
    const PathCellPos start = clampInside(pathCellOf(mover.y, mover.x));
    PathCellPos target = clampInside(pathCellOf(targetY, targetX));
    const uint32_t startCell = grid.index(start.row, start.column);

    const FootprintsLifted lifted(mover);
    pathSetSearchMasks(mover.owner, mover.sizeClass, mover.terrainClass);
    const auto avoid = [&](PathPoint point) { return pathWorldRoutines.pathAvoid(point.y, point.x, mover.object, view); };
    const auto setGoal = [&](PathPoint goal) {
        targetX = goal.x;
        targetY = goal.y;
    };

    // A target no unit of the kind can stand on moves to the nearest cell it can.
    const PathTargetFix fix = pathNearestFree(target.row, target.column);
    if (!fix.found) {
        if (fix.cell == start) {
            setGoal(own);
            return {own, true};
        }
        const PathPoint centre = pathCellCentre(fix.cell.row, fix.cell.column);
        setGoal(centre);
        return {avoid(centre), false};
    }
    if (fix.cell != target) {
        target = fix.cell;
        setGoal(pathCellCentre(target.row, target.column));
    }
    const PathPoint goal{targetX, targetY};

    if (pathStraightFree(pathSearchMasks.costly, start.row, start.column, target.row, target.column))
        return {avoid(goal), false};

    pathResetDistances();
    pathWavefront(kPathSearchPasses, startCell, target.row, target.column);
    if (!anyNeighbourReached(startCell)) {
        // Out of reach: head for the point of the unit's own region nearest to it.
        target = pathNearestReached(target.row, target.column, start.row, start.column);
        setGoal(pathCellCentre(target.row, target.column));
        pathResetDistances();
        pathWavefront(kPathSearchPasses, startCell, target.row, target.column);
    }

    const uint32_t extraMask = mover.heldByProducer ? 0 : pathSearchMasks.costly;
    const PathDescent descent = pathTraceDescent(extraMask, start.row, start.column);
    if (!descent.found) return {avoid({targetX, targetY}), false};
    return {avoid(pathCellCentre(descent.cell.row, descent.cell.column)), false};
}
