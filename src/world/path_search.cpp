#include "world/path_search.h"

#include <algorithm>
#include <array>
#include <bit>

#include <emmintrin.h>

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
    const auto [r, c] = grid.posOf(cell);
    for (const Step step : kSpreadOrder)
        if (grid.holds(r + step.row, c + step.column) && grid.at(r + step.row, c + step.column).distance != kPathUnreached)
            return true;
    return false;
}

// How many list entries ahead the wavefront fetches cells.
constexpr uint32_t kPrefetchAhead = 12;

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

// The region test of eight cells at once. Bit 2k of the result stands for
// cells[k] (the compare lanes of the flags words): a cell the wavefront left
// alone (not reached), neither impassable nor marked, and unexplored or not
// blocked.
struct RegionTest {
    __m128i impassableOrMark;
    __m128i known;
    __m128i block;
    __m128i unreached;

    explicit RegionTest(const PathSearchMasks& masks)
        : impassableOrMark(_mm_set1_epi32(static_cast<int32_t>(kPathImpassable | kPathMark))),
          known(_mm_set1_epi32(static_cast<int32_t>(masks.known))),
          block(_mm_set1_epi32(static_cast<int32_t>(masks.block))),
          unreached(_mm_set1_epi32(static_cast<int32_t>(kPathUnreached))) {}

    // Two cells: bits 0 and 2.
    [[nodiscard]] uint32_t pair(const PathCell* cells) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
        const __m128i zero = _mm_setzero_si128();
        const __m128i open = _mm_cmpeq_epi32(_mm_and_si128(v, impassableOrMark), zero);
        const __m128i enterable = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(v, known), zero),
                                               _mm_cmpeq_epi32(_mm_and_si128(v, block), zero));
        // The distance words lie in the odd lanes: moved onto their flags.
        const __m128i untouched = _mm_srli_epi64(_mm_cmpeq_epi32(v, unreached), 32);
        const __m128i in = _mm_and_si128(_mm_and_si128(open, enterable), untouched);
        return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(in))) & 0x5u;
    }
    [[nodiscard]] uint32_t eight(const PathCell* cells) const {
        return pair(cells) | pair(cells + 2) << 4 | pair(cells + 4) << 8 | pair(cells + 6) << 12;
    }
};
constexpr uint32_t kAllEight = 0x5555;

}  // namespace

void pathSetSearchMasks(uint32_t owner, uint32_t sizeClass, uint32_t terrainClass) {
    pathSearchMasks.known = pathExploredBit(owner);
    pathSearchMasks.block = pathBlockedBit(sizeClass) | pathTerrainBit(terrainClass);
    pathSearchMasks.costly = pathCostlyBit(sizeClass);
}

void pathResetDistances() {
    if (pathGrid.cells == nullptr) return;
    pathForgetScratch();
    pathClearScratch();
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
    // Every cell whose distance changes goes on the open list, so the list
    // is what the next search has to clear.
    struct NoteList {
        const uint32_t* list;
        const uint32_t& tail;
        ~NoteList() { pathNoteScratch(list, tail); }
    } const note{list, tail};
    cells[first].distance = 0;
    list[tail++] = first;
    uint32_t processed = 0;
    uint32_t passesUsed = 0;
    while (head != tail) {
        // The list is first in, first out: the cells of the entries a little
        // ahead, and their rows above and below, are fetched early.
        if (head + kPrefetchAhead < tail) {
            const PathCell* ahead = cells + list[head + kPrefetchAhead];
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead - width);
            __builtin_prefetch(ahead + width);
        }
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
                // Whether the distance is lowered is a coin toss at the front
                // of the wave: no branch on it. The list's spare entry takes
                // the write when the list is full.
                const uint32_t reached = distance + cost;
                const uint32_t old = neighbour.distance;
                const bool lower = tail != kPathOpenListEntries && reached < old;
                neighbour.distance = lower ? reached : old;
                list[tail] = next;
                tail += lower ? 1 : 0;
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
    PathCell* const cells = grid.cells;
    // The region: the cells the wavefront left alone that the unit could
    // still stand on. None is impassable, so none lies on the outer ring and
    // their neighbours lie in the grid; the start may (it is visited
    // whatever it holds), so its neighbours are checked against the grid.
    const auto inRegion = [masks](const PathCell& cell) {
        const uint32_t flags = cell.flags;
        return cell.distance == kPathUnreached && (flags & (kPathImpassable | kPathMark)) == 0 &&
               ((flags & masks.known) == 0 || (flags & masks.block) == 0);
    };
    // The nearest cell, the lowest index on a tie, does not depend on the
    // order the region is walked in, so it is walked a row span at a time,
    // along the memory. A cell is marked when it is first seen (as a span's
    // seed or inside a span), so no cell is pushed twice and the stack holds
    // at most every cell once.
    uint32_t bestDistance = UINT32_MAX;
    uint32_t bestIndex = UINT32_MAX;
    // The nearest cell of a span of one row, compared with the best so far.
    const auto measure = [&](uint32_t first, uint32_t last) {
        pathNoteScratch(first);
        pathNoteScratch(last);
        const PathCellPos pos = grid.posOf(first);
        const auto columns = static_cast<int32_t>(last - first);
        for (int32_t k = 0; k <= columns; ++k) {
            const uint32_t distance = pathHexDistance(pos.row, pos.column + k, targetRow, targetColumn);
            const uint32_t index = first + static_cast<uint32_t>(k);
            if (distance < bestDistance || (distance == bestDistance && index < bestIndex)) {
                bestDistance = distance;
                bestIndex = index;
                best = {pos.row, pos.column + k};
            }
        }
    };
    uint32_t* const stack = grid.fillStack;
    uint32_t depth = 0;
    // A seed is marked when pushed and measured with its span when popped.
    const auto seed = [&](uint32_t index) {
        cells[index].flags |= kPathMark;
        stack[depth++] = index;
    };
    const uint32_t first = grid.index(startRow, startColumn);
    cells[first].flags |= kPathMark;
    measure(first, first);
    for (const Step step : kSpreadOrder) {
        const int32_t r = startRow + step.row;
        const int32_t c = startColumn + step.column;
        if (grid.holds(r, c) && inRegion(grid.at(r, c))) seed(grid.index(r, c));
    }
    // Seeds are never on the outer ring (it is impassable), so their rows
    // end in ring cells that stop each span, and the rows above and below
    // lie in the grid. Eight cells are tested at a time where eight lie in
    // the grid.
    const uint32_t width = grid.width;
    const uint32_t count = grid.cellCount();
    const RegionTest test(masks);
    const auto mark = [cells](uint32_t from, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) cells[from + k].flags |= kPathMark;
    };
    // The last cell of the span from `from` (which is in the region) to the right.
    const auto spanRight = [&](uint32_t from) {
        uint32_t i = from + 1;
        while (i + 8 <= count) {
            const uint32_t out = ~test.eight(cells + i) & kAllEight;
            const uint32_t run = out == 0 ? 8 : static_cast<uint32_t>(std::countr_zero(out)) / 2;
            mark(i, run);
            if (run < 8) return i + run - 1;
            i += 8;
        }
        while (inRegion(cells[i])) cells[i++].flags |= kPathMark;
        return i - 1;
    };
    // The first cell of the span from `from` to the left.
    const auto spanLeft = [&](uint32_t from) {
        uint32_t i = from;  // cells i.. are in the span
        while (i >= 8) {
            const uint32_t in = test.eight(cells + i - 8);
            // Cells of the block from its top down that are in the region.
            const uint32_t out = ~in & kAllEight;
            const uint32_t run = out == 0 ? 8 : static_cast<uint32_t>(std::countl_zero(out << 17)) / 2;
            mark(i - run, run);
            if (run < 8) return i - run;
            i -= 8;
        }
        while (inRegion(cells[i - 1])) cells[--i].flags |= kPathMark;
        return i;
    };
    const auto seedRuns = [&](uint32_t from, uint32_t to) {
        uint32_t i = from;
        bool inRun = false;
        for (; i <= to && i + 8 <= count; i += 8) {
            uint32_t in = test.eight(cells + i);
            if (to - i < 7) in &= (1u << (2 * (to - i) + 1)) - 1;
            // A run starts where a cell is in and the one before is not.
            uint32_t starts = in & ~((in << 2) | (inRun ? 1u : 0u));
            while (starts != 0) {
                seed(i + static_cast<uint32_t>(std::countr_zero(starts)) / 2);
                starts &= starts - 1;
            }
            inRun = (in & 0x4000) != 0;
        }
        for (; i <= to; ++i) {
            if (!inRegion(cells[i])) {
                inRun = false;
            } else if (!inRun) {
                seed(i);
                inRun = true;
            }
        }
    };
    while (depth != 0) {
        const uint32_t start = stack[--depth];
        const uint32_t left = spanLeft(start);
        const uint32_t right = spanRight(start);
        measure(left, right);
        // Neighbours of (r, c) in the row above: columns c and c + 1; below:
        // c - 1 and c.
        seedRuns(left - width, right - width + 1);
        seedRuns(left + width - 1, right + width);
    }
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

    pathClearScratch();
    pathWavefront(kPathSearchPasses, startCell, target.row, target.column);
    if (!anyNeighbourReached(startCell)) {
        // Out of reach: head for the point of the unit's own region nearest to it.
        target = pathNearestReached(target.row, target.column, start.row, start.column);
        setGoal(pathCellCentre(target.row, target.column));
        pathClearScratch();
        pathWavefront(kPathSearchPasses, startCell, target.row, target.column);
    }

    const uint32_t extraMask = mover.heldByProducer ? 0 : pathSearchMasks.costly;
    const PathDescent descent = pathTraceDescent(extraMask, start.row, start.column);
    if (!descent.found) return {avoid({targetX, targetY}), false};
    return {avoid(pathCellCentre(descent.cell.row, descent.cell.column)), false};
}
