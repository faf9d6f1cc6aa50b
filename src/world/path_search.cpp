#include "world/path_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// The cost of entering a cell, for the wavefront: kPathStepCost on explored
// open ground, kPathCostlyStepCost on explored costly ground,
// kPathUnknownStepCost on ground the owner has not explored, kClosed where the
// unit cannot go (impassable, or explored and blocked). An owner who
// explored nothing knows no ground.
class StepCosts {
public:
    explicit StepCosts(const PathSearchMasks& masks)
        : openMask_(masks.known | kPathImpassable | masks.block),
          openValue_(masks.known != 0 ? masks.known : ~0u),
          unknownMask_(masks.known | kPathImpassable),
          costly_(masks.costly) {}

    [[nodiscard]] uint32_t of(uint32_t flags) const {
        if ((flags & openMask_) == openValue_) return (flags & costly_) != 0 ? kPathCostlyStepCost : kPathStepCost;
        return (flags & unknownMask_) != 0 ? kClosed : kPathUnknownStepCost;
    }

    // costs[i] for the cells first .. end - 1, four at a time.
    void make(const PathCell* cells, uint32_t* costs, uint32_t first, uint32_t end) const {
        const __m128i openMask = _mm_set1_epi32(static_cast<int32_t>(openMask_));
        const __m128i openValue = _mm_set1_epi32(static_cast<int32_t>(openValue_));
        const __m128i unknownMask = _mm_set1_epi32(static_cast<int32_t>(unknownMask_));
        const __m128i costlyMask = _mm_set1_epi32(static_cast<int32_t>(costly_));
        const __m128i plain = _mm_set1_epi32(kPathStepCost);
        const __m128i costly = _mm_set1_epi32(kPathCostlyStepCost);
        const __m128i unknown = _mm_set1_epi32(kPathUnknownStepCost);
        const __m128i closed = _mm_set1_epi32(static_cast<int32_t>(kClosed));
        const __m128i zero = _mm_setzero_si128();
        // The costs of four cells as four words.
        const auto four = [&](const PathCell* at) {
            const __m128 low = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
            const __m128 high = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2)));
            const __m128i flags = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i open = _mm_cmpeq_epi32(_mm_and_si128(flags, openMask), openValue);
            const __m128i cheap = _mm_cmpeq_epi32(_mm_and_si128(flags, costlyMask), zero);
            const __m128i known = _mm_or_si128(_mm_and_si128(cheap, plain), _mm_andnot_si128(cheap, costly));
            const __m128i enterable = _mm_cmpeq_epi32(_mm_and_si128(flags, unknownMask), zero);
            const __m128i other = _mm_or_si128(_mm_and_si128(enterable, unknown), _mm_andnot_si128(enterable, closed));
            return _mm_or_si128(_mm_and_si128(open, known), _mm_andnot_si128(open, other));
        };
        uint32_t i = first;
        for (; i + 4 <= end; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(costs + i), four(cells + i));
        for (; i < end; ++i) costs[i] = of(cells[i].flags);
    }

    // What a cell that cannot be entered costs: any distance plus it lies
    // above every distance.
    static constexpr uint32_t kClosed = 0x80000000u;

private:
    uint32_t openMask_;
    uint32_t openValue_;
    uint32_t unknownMask_;
    uint32_t costly_;
};
// Rows of step costs made on each side of the row the wave comes near.
constexpr uint32_t kStepCostBand = 32;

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

// The region test of eight cells at once. Bit k of the result stands for
// cells[k]: a cell the wavefront left alone (not reached), neither impassable
// nor marked, and unexplored or not blocked.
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

    // Four cells: bits 0-3.
    [[nodiscard]] uint32_t four(const PathCell* cells) const {
        const __m128 low = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)));
        const __m128 high = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 2)));
        // The four flags words, and the four distance words.
        const __m128i flags = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i distances = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i zero = _mm_setzero_si128();
        const __m128i open = _mm_cmpeq_epi32(_mm_and_si128(flags, impassableOrMark), zero);
        const __m128i enterable = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(flags, known), zero),
                                               _mm_cmpeq_epi32(_mm_and_si128(flags, block), zero));
        const __m128i untouched = _mm_cmpeq_epi32(distances, unreached);
        const __m128i in = _mm_and_si128(_mm_and_si128(open, enterable), untouched);
        return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(in)));
    }
    [[nodiscard]] uint32_t eight(const PathCell* cells) const { return four(cells) | four(cells + 4) << 4; }
};
constexpr uint32_t kAllEight = 0xff;

// The cells a region walk has seen, one bit per cell in the grid's plane.
class SeenCells {
public:
    explicit SeenCells(uint8_t* bits) : bits_(bits) {}
    [[nodiscard]] bool has(uint32_t cell) const { return ((bits_[cell >> 3] >> (cell & 7)) & 1) != 0; }
    void add(uint32_t cell) const { bits_[cell >> 3] = static_cast<uint8_t>(bits_[cell >> 3] | 1u << (cell & 7)); }
    // Cells cell .. cell + 63 all seen.
    [[nodiscard]] bool allSixtyFour(uint32_t cell) const {
        uint64_t low;
        std::memcpy(&low, bits_ + (cell >> 3), sizeof low);
        const uint32_t shift = cell & 7;
        const uint64_t word = shift == 0 ? low : low >> shift | uint64_t{bits_[(cell >> 3) + 8]} << (64 - shift);
        return word == ~uint64_t{0};
    }
    // Bits k = 0..7: cell + k seen.
    [[nodiscard]] uint32_t eight(uint32_t cell) const {
        uint16_t word;
        std::memcpy(&word, bits_ + (cell >> 3), sizeof word);
        return (static_cast<uint32_t>(word) >> (cell & 7)) & 0xff;
    }
    // Cells first .. first + count - 1.
    void addRun(uint32_t first, uint32_t count) const {
        while (count != 0) {
            const uint32_t n = std::min<uint32_t>(count, 56);
            uint64_t word;
            std::memcpy(&word, bits_ + (first >> 3), sizeof word);
            word |= ((uint64_t{1} << n) - 1) << (first & 7);
            std::memcpy(bits_ + (first >> 3), &word, sizeof word);
            first += n;
            count -= n;
        }
    }

private:
    uint8_t* bits_;
};

// The first cell of columns first..last of a row nearest a target cell (hex
// distance): the distance falls toward the target's column (toward the
// column `targetRow - row` to its left when the target lies above) and
// stays flat from there over the row's stretch nearest the target, so the
// first nearest is that column, cut to the span.
int32_t nearestColumn(int32_t row, int32_t first, int32_t last, int32_t targetRow, int32_t targetColumn) {
    const int64_t dr = int64_t{targetRow} - row;
    const int64_t turn = dr >= 0 ? targetColumn : targetColumn + dr;
    return static_cast<int32_t>(std::clamp<int64_t>(turn, first, last));
}

// The region walk of pathNearestReached; with `markGrid` false the region is
// kept in the grid's seen plane only and no mark is written.
PathCellPos nearestReached(int32_t targetRow, int32_t targetColumn, int32_t startRow, int32_t startColumn,
                           bool markGrid) {
    const PathGrid& grid = pathGrid;
    PathCellPos best{startRow, startColumn};
    if (grid.cells == nullptr || !grid.holds(startRow, startColumn)) return best;
    const PathSearchMasks masks = pathSearchMasks;
    PathCell* const cells = grid.cells;
    const uint32_t count = grid.cellCount();
    std::memset(grid.regionSeen, 0, PathGrid::regionSeenBytes(count));
    const SeenCells seen(grid.regionSeen);
    // The region: the cells the wavefront left alone that the unit could
    // still stand on. None is impassable, so none lies on the outer ring and
    // their neighbours lie in the grid; the start may (it is visited
    // whatever it holds), so its neighbours are checked against the grid.
    const auto inRegion = [masks, cells, seen](uint32_t index) {
        const PathCell& cell = cells[index];
        const uint32_t flags = cell.flags;
        return cell.distance == kPathUnreached && (flags & (kPathImpassable | kPathMark)) == 0 &&
               ((flags & masks.known) == 0 || (flags & masks.block) == 0) && !seen.has(index);
    };
    // The nearest cell, the lowest index on a tie, does not depend on the
    // order the region is walked in, so it is walked a row span at a time,
    // along the memory. A cell is seen when it is first met (as a span's
    // seed or inside a span), so no cell is pushed twice and the stack holds
    // at most every cell once.
    uint32_t bestDistance = UINT32_MAX;
    uint32_t bestIndex = UINT32_MAX;
    // The nearest cell of a span of one row, compared with the best so far.
    const auto measure = [&](uint32_t first, uint32_t last) {
        if (markGrid) {
            pathNoteScratch(first);
            pathNoteScratch(last);
            for (uint32_t i = first; i <= last; ++i) cells[i].flags |= kPathMark;
        }
        const PathCellPos pos = grid.posOf(first);
        const int32_t lastColumn = pos.column + static_cast<int32_t>(last - first);
        const int32_t column = nearestColumn(pos.row, pos.column, lastColumn, targetRow, targetColumn);
        const uint32_t distance = pathHexDistance(pos.row, column, targetRow, targetColumn);
        const uint32_t index = first + static_cast<uint32_t>(column - pos.column);
        if (distance < bestDistance || (distance == bestDistance && index < bestIndex)) {
            bestDistance = distance;
            bestIndex = index;
            best = {pos.row, column};
        }
    };
    uint32_t* const stack = grid.fillStack;
    uint32_t depth = 0;
    // A seed is seen when pushed and measured with its span when popped.
    const auto seed = [&](uint32_t index) {
        seen.add(index);
        stack[depth++] = index;
    };
    const uint32_t first = grid.index(startRow, startColumn);
    seen.add(first);
    measure(first, first);
    for (const Step step : kSpreadOrder) {
        const int32_t r = startRow + step.row;
        const int32_t c = startColumn + step.column;
        if (grid.holds(r, c) && inRegion(grid.index(r, c))) seed(grid.index(r, c));
    }
    // Seeds are never on the outer ring (it is impassable), so their rows
    // end in ring cells that stop each span, and the rows above and below
    // lie in the grid. Eight cells are tested at a time where eight lie in
    // the grid.
    const uint32_t width = grid.width;
    const RegionTest test(masks);
    const auto eight = [&](uint32_t from) { return test.eight(cells + from) & ~seen.eight(from); };
    // The last cell of the span from `from` (which is in the region) to the
    // right; and the first to the left. Neither walk meets the cells of the
    // other, so the span is added to the seen cells once both are done.
    const auto spanRight = [&](uint32_t from) {
        uint32_t i = from + 1;
        while (i + 8 <= count) {
            const uint32_t out = ~eight(i) & kAllEight;
            const uint32_t run = out == 0 ? 8 : static_cast<uint32_t>(std::countr_zero(out));
            if (run < 8) return i + run - 1;
            i += 8;
        }
        while (inRegion(i)) ++i;
        return i - 1;
    };
    const auto spanLeft = [&](uint32_t from) {
        uint32_t i = from;  // cells i.. are in the span
        while (i >= 8) {
            // Cells of the block from its top down that are in the region.
            const uint32_t out = ~eight(i - 8) & kAllEight;
            const uint32_t run = out == 0 ? 8 : static_cast<uint32_t>(std::countl_zero(out << 24));
            if (run < 8) return i - run;
            i -= 8;
        }
        while (inRegion(i - 1)) --i;
        return i;
    };
    // The runs of region cells in cells from..to of the row beside a span.
    // A run that meets an end of the window is followed on beyond it to its
    // own end. A run of two cells or more is then whole: it is seen at once
    // and pushed as a span (its first cell, then its last with the tag), so
    // it is not scanned again when taken; a run of one cell is pushed as
    // that cell. Every pushed word stands for a cell seen when pushed, so
    // the stack still holds at most every cell once.
    constexpr uint32_t kSpanTag = 0x80000000u;  // cell indices stay below 2^29
    const auto seedRuns = [&](uint32_t from, uint32_t to) {
        uint32_t i = from;
        bool inRun = false;
        uint32_t runStart = 0;
        // The open run ends at `last`.
        const auto close = [&](uint32_t last) {
            const uint32_t begin = runStart == from ? spanLeft(runStart) : runStart;
            if (last != begin) {
                seen.addRun(begin, last - begin + 1);
                stack[depth++] = begin;
                stack[depth++] = last | kSpanTag;
            } else {
                seed(begin);
            }
        };
        for (; i <= to && i + 8 <= count; i += 8) {
            // Stretches of the row a span came from: seen all along.
            if (!inRun && to - i >= 63 && i + 72 <= count && seen.allSixtyFour(i)) {
                i += 56;
                continue;
            }
            // The row a span came from is seen all along: its cells need no test.
            const uint32_t seenHere = seen.eight(i);
            const uint32_t tested = to - i < 7 ? (1u << (to - i + 1)) - 1 : kAllEight;
            const uint32_t in = (seenHere == kAllEight ? 0 : test.eight(cells + i) & ~seenHere) & tested;
            // A run starts where a cell is in and the one before is not, and
            // stops where a tested cell is out and the one before is in.
            const uint32_t before = ((in << 1) | (inRun ? 1u : 0u)) & kAllEight;
            uint32_t changes = (in & ~before) | (~in & before & tested);
            while (changes != 0) {
                const auto k = static_cast<uint32_t>(std::countr_zero(changes));
                changes &= changes - 1;
                if (!inRun) {
                    runStart = i + k;
                } else {
                    close(i + k - 1);
                }
                inRun = !inRun;
            }
        }
        for (; i <= to; ++i) {
            if (!inRegion(i)) {
                if (inRun) close(i - 1);
                inRun = false;
            } else if (!inRun) {
                runStart = i;
                inRun = true;
            }
        }
        if (inRun) close(spanRight(to));
    };
    while (depth != 0) {
        const uint32_t top = stack[--depth];
        uint32_t left;
        uint32_t right;
        if ((top & kSpanTag) != 0) {
            right = top & ~kSpanTag;
            left = stack[--depth];
        } else {
            left = spanLeft(top);
            right = spanRight(top);
            seen.addRun(left, right - left + 1);
        }
        measure(left, right);
        // Neighbours of (r, c) in the row above: columns c and c + 1; below:
        // c - 1 and c.
        seedRuns(left - width, right - width + 1);
        seedRuns(left + width - 1, right + width);
    }
    return best;
}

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
    PathCell* const cells = grid.cells;
    uint32_t* const list = grid.openList;
    const uint32_t width = grid.width;
    const auto w = static_cast<int32_t>(width);
    // Every cell entered is passable, so never on the outer ring: its
    // neighbours lie in the grid, and its row lies in 1 .. height - 2.
    const std::array<int32_t, 6> offsets{-w, -w + 1, 1, -1, w - 1, w};

    // A pass reads the flags of each neighbour, or what entering each cell
    // costs from a word per cell in the fill stack, made from the flags a
    // band of rows at a time: first the rows the list has reached, then
    // more as the wave comes near. The rows [bandFirst, bandEnd) are made,
    // so an entry of the index range [bandLow, bandHigh) has all its
    // neighbours made.
    uint32_t* const costs = grid.fillStack;
    const StepCosts stepCosts(pathSearchMasks);
    uint32_t bandFirst = 0;
    uint32_t bandEnd = 0;
    uint32_t bandLow = 0;
    uint32_t bandHigh = 0;
    // Makes the rows first .. end - 1 with the band (which they meet or
    // touch, or the band is empty).
    const auto makeRows = [&](uint32_t firstRow, uint32_t endRow) {
        if (bandFirst == bandEnd) {
            bandFirst = firstRow;
            bandEnd = firstRow;
        }
        if (firstRow < bandFirst) {
            stepCosts.make(cells, costs, firstRow * width, bandFirst * width);
            bandFirst = firstRow;
        }
        if (endRow > bandEnd) {
            stepCosts.make(cells, costs, bandEnd * width, endRow * width);
            bandEnd = endRow;
        }
        bandLow = (bandFirst + 1) * width;
        bandHigh = (bandEnd - 1) * width;
    };
    const auto widen = [&](uint32_t row) {
        makeRows(row > kStepCostBand ? row - kStepCostBand : 0, std::min(grid.height, row + kStepCostBand));
    };

    uint32_t head = 0;
    uint32_t tail = 0;
    // Every cell whose distance changes goes on the open list, so the list
    // is what the next search has to clear. Its cells all lie in the rows
    // whose step costs were made, if any; a long list is noted as those
    // rows, a short one cell by cell.
    struct NoteList {
        const uint32_t* list;
        const uint32_t& tail;
        const uint32_t& bandFirst;
        const uint32_t& bandEnd;
        uint32_t width;
        ~NoteList() {
            const uint32_t bandCells = (bandEnd - bandFirst) * width;
            if (bandCells != 0 && tail >= bandCells / 4) {
                pathNoteScratch(bandFirst * width);
                pathNoteScratch(bandEnd * width - 1);
            } else {
                pathNoteScratch(list, tail);
            }
        }
    } const note{list, tail, bandFirst, bandEnd, width};
    cells[first].distance = 0;
    list[tail++] = first;
    uint32_t processed = 0;
    uint32_t passesUsed = 0;
    // The entry before: an entry for the same cell right after it changes
    // nothing (no entry changes its own cell's distance, and every
    // neighbour it could lower was lowered, or the list is full), so it is
    // only counted.
    uint32_t previous = UINT32_MAX;
    // One pass by the flags of each neighbour.
    const PathSearchMasks masks = pathSearchMasks;
    const uint32_t openMask = masks.known | kPathImpassable | masks.block;
    const uint32_t openValue = masks.known != 0 ? masks.known : ~0u;
    const auto passByFlags = [&] {
        while (head != tail) {
            const uint32_t entry = list[head++];
            const PathCell& here = cells[entry];
            if ((here.flags & kPathMark) == 0) {
                const uint32_t distance = here.distance;
                // An explored cell is entered unless impassable or blocked, an
                // unexplored one unless impassable; explored open ground is the
                // usual case and is told by one compare.
                PathCell* const from = cells + entry;
                const uint32_t plain = distance + kPathStepCost;
                const uint32_t costly = distance + kPathCostlyStepCost;
                const uint32_t unknown = distance + kPathUnknownStepCost;
                const auto spread = [&](PathCell& neighbour) {
                    const uint32_t flags = neighbour.flags;
                    uint32_t reached;
                    if ((flags & openMask) == openValue) [[likely]] {
                        reached = (flags & masks.costly) != 0 ? costly : plain;
                    } else {
                        if ((flags & (masks.known | kPathImpassable)) != 0) return false;
                        reached = unknown;
                    }
                    if (reached >= neighbour.distance) return false;
                    neighbour.distance = reached;
                    return true;
                };
                // The rows above and below, each reached by one pointer.
                PathCell* const up = from - w;
                PathCell* const down = from + w;
                const uint32_t above = entry - width;
                const uint32_t below = entry + width;
                if (tail + 6 <= kPathOpenListEntries) [[likely]] {
                    // Room for every neighbour.
                    if (spread(up[0])) list[tail++] = above;
                    if (spread(up[1])) list[tail++] = above + 1;
                    if (spread(from[1])) list[tail++] = entry + 1;
                    if (spread(from[-1])) list[tail++] = entry - 1;
                    if (spread(down[-1])) list[tail++] = below - 1;
                    if (spread(down[0])) list[tail++] = below;
                } else {
                    for (const int32_t offset : offsets)
                        if (tail != kPathOpenListEntries && spread(from[offset]))
                            list[tail++] = entry + static_cast<uint32_t>(offset);
                }
            }
            if (++processed == kPathPassEntries) {
                processed = 0;
                if (anyNeighbourReached(startCell)) return true;
                return ++passesUsed >= passes;
            }
        }
        return true;
    };
    // One entry by the step costs.
    const auto take = [&](const uint32_t entry) {
        const PathCell& here = cells[entry];
        if ((here.flags & kPathMark) != 0 || entry == previous) return;
        previous = entry;
        if (entry < bandLow || entry >= bandHigh) [[unlikely]]
            widen(grid.rowOf(entry));
        const uint32_t distance = here.distance;
        PathCell* const from = cells + entry;
        const uint32_t* const cost = costs + entry;
        // A cell that cannot be entered costs more than any distance.
        const auto spread = [&](int32_t offset) {
            const uint32_t reached = distance + cost[offset];
            if (reached >= from[offset].distance) return false;
            from[offset].distance = reached;
            return true;
        };
        if (tail + 6 <= kPathOpenListEntries) [[likely]] {
            // Room for every neighbour.
            if (spread(-w)) list[tail++] = entry - width;
            if (spread(-w + 1)) list[tail++] = entry - width + 1;
            if (spread(1)) list[tail++] = entry + 1;
            if (spread(-1)) list[tail++] = entry - 1;
            if (spread(w - 1)) list[tail++] = entry + width - 1;
            if (spread(w)) list[tail++] = entry + width;
        } else {
            for (const int32_t offset : offsets)
                if (tail != kPathOpenListEntries && spread(offset)) list[tail++] = entry + static_cast<uint32_t>(offset);
        }
    };
    // One pass by the step costs.
    const auto passByCost = [&] {
        while (head != tail) {
            take(list[head++]);
            if (++processed == kPathPassEntries) {
                processed = 0;
                if (anyNeighbourReached(startCell)) return true;
                return ++passesUsed >= passes;
            }
        }
        return true;
    };
    // Passes by the flags while the wave covers little of the rows it has
    // reached (making their step costs would cost more than it saves);
    // once it covers half of them, the rest by the step costs, made first
    // for the rows of every cell the list holds.
    for (;;) {
        if (passByFlags()) return;
        uint32_t lowest = UINT32_MAX;
        uint32_t highest = 0;
        for (uint32_t i = 0; i < tail; ++i) {
            lowest = std::min(lowest, list[i]);
            highest = std::max(highest, list[i]);
        }
        const uint32_t firstRow = grid.rowOf(lowest);
        const uint32_t endRow = grid.rowOf(highest) + 1;
        if ((endRow - firstRow) * width <= 2 * head) {
            makeRows(firstRow, endRow);
            break;
        }
    }
    while (!passByCost()) {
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
    return nearestReached(targetRow, targetColumn, startRow, startColumn, true);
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
        // The next step clears the marks again before anything reads them,
        // so the walk leaves them unwritten.
        target = nearestReached(target.row, target.column, start.row, start.column, false);
        setGoal(pathCellCentre(target.row, target.column));
        pathClearScratch();
        pathWavefront(kPathSearchPasses, startCell, target.row, target.column);
    }

    const uint32_t extraMask = mover.heldByProducer ? 0 : pathSearchMasks.costly;
    const PathDescent descent = pathTraceDescent(extraMask, start.row, start.column);
    if (!descent.found) return {avoid({targetX, targetY}), false};
    return {avoid(pathCellCentre(descent.cell.row, descent.cell.column)), false};
}
