// The movement grid: four cells per map lattice step in both directions,
// each telling which players have explored it, which unit size classes are
// blocked or slowed there by objects and which terrain classes cannot enter.
// Path search, placement tests and the computer opponent's site search all
// read it.
//
// Grid cells form a hex grid laid over the map lattice: the cell of row r and
// column c has the six neighbours (r-1, c), (r-1, c+1), (r, c-1), (r, c+1),
// (r+1, c-1), (r+1, c). Neighbouring columns are 0x240 world units apart in
// x, each row lies about 500 units further towards negative y and 0x120
// further along x, so the line of constant x runs through (r-2, c+1).
//
// The lattice vertex of row r, column c covers the 4 x 4 block of rows 4r..
// 4r+3 and columns 4c..4c+3 and a ring of cells around it (kPathCoverPattern);
// the outermost ring of grid cells is always impassable for every class, so
// a walk over passable cells never leaves the grid.
//
// Simulation code: integer arithmetic only, the same result on every machine.
// Every buffer has its size fixed when the grid is allocated for a map, from
// the game's memory manager.
#pragma once

#include <array>
#include <cstdint>

#include "platform/map_record.h"
#include "platform/result.h"
#include "platform/slot.h"

struct SceneNode;
struct ViewRecord;

// ---- Cells ------------------------------------------------------------------

// Flags word of a cell.
inline constexpr uint32_t kPathMark = 0x1;                // flood fills and region walks
inline constexpr uint32_t kPathExploredMask = 0xfe;       // bit p: explored by player p (1..7)
inline constexpr uint32_t kPathBlockedMask = 0xff00;      // bit 8+i: blocked for size class i (solid footprints)
inline constexpr uint32_t kPathCostlyMask = 0xff0000;     // bit 16+i: costly for size class i (soft footprints)
inline constexpr uint32_t kPathTerrainMask = 0x7f000000;  // bit 24+t: impassable for terrain class t (0..6)
inline constexpr uint32_t kPathImpassable = 0x80000000;   // impassable for every class
// What a terrain rebuild keeps: the mark and the footprints.
inline constexpr uint32_t kPathTerrainKeep = 0x00ffff01;

inline constexpr uint32_t kPathUnreached = 0x7fffffff;  // wave distance of a cell not reached

struct PathCell {
    uint32_t flags;
    uint32_t distance;  // wave distance; the site test's disc counter
};
static_assert(sizeof(PathCell) == 8);

inline constexpr uint32_t kPathSizeClasses = 8;
inline constexpr uint32_t kPathTerrainClasses = 7;

// Masks of a unit's classes; a size class beyond 7 counts as 7, a terrain
// class beyond 6 as impassable everywhere.
constexpr uint32_t pathBlockedBit(uint32_t sizeClass) { return 0x100u << (sizeClass < 8 ? sizeClass : 7); }
constexpr uint32_t pathCostlyBit(uint32_t sizeClass) { return 0x10000u << (sizeClass < 8 ? sizeClass : 7); }
constexpr uint32_t pathTerrainBit(uint32_t terrainClass) {
    return 0x1000000u << (terrainClass < 7 ? terrainClass : 7);
}
// The explored bit of a player; player 0 and players beyond 7 have none.
constexpr uint32_t pathExploredBit(uint32_t player) { return player >= 1 && player <= 7 ? 1u << player : 0; }

struct PathCellPos {
    int32_t row;
    int32_t column;
    friend constexpr bool operator==(const PathCellPos&, const PathCellPos&) = default;
};

// ---- The grid ---------------------------------------------------------------

inline constexpr uint32_t kPathOpenListEntries = 0x60000;  // cell references, 0x180000 bytes

struct PathGrid {
    PathCell* cells = nullptr;  // the current grid, row by row
    PathCell* spare = nullptr;  // a second grid of the same size
    uint32_t* openList = nullptr;
    uint32_t* openListEnd = nullptr;  // openList + kPathOpenListEntries
    // Room for every cell of the grid once: the pending cells of a flood
    // fill, so a fill never runs out of room whatever its shape. A
    // wavefront keeps its cells' step costs there.
    uint32_t* fillStack = nullptr;
    // One bit per cell (bit k of byte k / 8), and 16 bytes more, so eight
    // bits from any cell on can be read as one word: the cells a region walk
    // has seen, when it leaves the grid's marks alone.
    uint8_t* regionSeen = nullptr;
    [[nodiscard]] static constexpr uint32_t regionSeenBytes(uint32_t cells) { return cells / 8 + 16; }
    uint32_t width = 0;   // 4 x map width
    uint32_t height = 0;  // 4 x map height
    // floor(2^64 / width) + 1: a cell index times it, shifted right by 64, is
    // its row, exactly for every index of the grid (index x width < 2^64).
    uint64_t rowReciprocal = 0;

    // The cells whose mark or wave distance may differ from a cleared cell
    // lie in the index range [scratchFirst, scratchLast] (empty when first >
    // last), so that a search clears that range instead of the whole grid.
    // `scratchWhole`: not known, every cell is cleared. Writers of marks and
    // distances note the cells they write (pathNoteScratch) or give the
    // range up (pathForgetScratch). The spare grid is clean, within the
    // range, or unknown.
    enum class Spare : uint8_t { clean, inRange, unknown };
    uint32_t scratchFirst = UINT32_MAX;
    uint32_t scratchLast = 0;
    bool scratchWhole = false;
    Spare spareState = Spare::clean;

    [[nodiscard]] uint32_t cellCount() const { return width * height; }
    [[nodiscard]] bool holds(int32_t row, int32_t column) const {
        return row >= 0 && column >= 0 && static_cast<uint32_t>(row) < height && static_cast<uint32_t>(column) < width;
    }
    [[nodiscard]] uint32_t index(int32_t row, int32_t column) const {
        return static_cast<uint32_t>(row) * width + static_cast<uint32_t>(column);
    }
    [[nodiscard]] PathCell& at(int32_t row, int32_t column) const { return cells[index(row, column)]; }
    // The row and column of a cell index, without a division.
    [[nodiscard]] uint32_t rowOf(uint32_t cell) const {
        return static_cast<uint32_t>((static_cast<unsigned __int128>(cell) * rowReciprocal) >> 64);
    }
    [[nodiscard]] PathCellPos posOf(uint32_t cell) const {
        const uint32_t row = rowOf(cell);
        return {static_cast<int32_t>(row), static_cast<int32_t>(cell - row * width)};
    }
};

// The one grid of the running level.
extern PathGrid pathGrid;


struct PathPoint {
    int32_t x;
    int32_t y;
    friend constexpr bool operator==(const PathPoint&, const PathPoint&) = default;
};

// Terrain thresholds, signed: [0] depth and [1] surface slope of class 0,
// [2..4] slopes of classes 1-3, [8..10] depths and [11..13] ground slopes of
// classes 4-6; [5..7] and [14..15] are the object type loader's.
extern std::array<int32_t, 16> pathTerrainThresholds;

// Footprint ring radius of each size class.
inline constexpr std::array<int32_t, kPathSizeClasses> kPathRingRadius{1000, 1250, 1500, 1600,
                                                                       1920, 2240, 2600, 4100};
// Added to every footprint radius.
inline constexpr int32_t kPathFootprintMargin = 499;

// The cells a lattice vertex covers, as (row, column) offsets from its 4 x 4
// block's first cell: every cell whose centre lies within about 2.8 grid
// steps of the vertex. The offsets of row -1, column -1 and column 4 reach
// toward the neighbouring vertices.
struct PathCoverOffset {
    int8_t row;
    int8_t column;
};
extern const std::array<PathCoverOffset, 30> kPathCoverPattern;

// ---- Routines that live above the grid --------------------------------------

// Mark and clear an object's footprint in the grid (its class's routine),
// and the local avoidance that turns a way point into the one a unit drives
// to. The defaults stand for a world without object classes: no footprint,
// and the way point used as it is.
struct PathWorldRoutines {
    Slot<void(void* object)> clsMarkFootprint;
    Slot<void(void* object)> clsUnmarkFootprint;
    Slot<PathPoint(int32_t y, int32_t x, void* object, ViewRecord* view)> pathAvoid;
};
extern PathWorldRoutines pathWorldRoutines;

// ---- Life cycle -------------------------------------------------------------

// Allocates both grids, the open list and the fill stack for the map; the
// old ones are freed once the new ones are in place. Every cell starts with
// no flags (the outer ring impassable) and not reached. A failure leaves the
// previous grid as it was and reports the memory manager's error (0x12 also
// for no map, an empty one or one too large for 32-bit sizes).
Result<> pathAllocGrid(const MapRecord* map);
void pathFreeGrid();

// ---- World and cells --------------------------------------------------------

// The cell of a world point, inside the grid or not.
PathCellPos pathCellOf(int32_t y, int32_t x);
// The world point of a cell's centre.
PathPoint pathCellCentre(int32_t row, int32_t column);
// Hex distance between two cells.
inline uint32_t pathHexDistance(int32_t row1, int32_t column1, int32_t row2, int32_t column2) {
    const int64_t dr = int64_t{row2} - row1;
    const int64_t dc = int64_t{column2} - column1;
    const int64_t ar = dr < 0 ? -dr : dr;
    const int64_t ac = dc < 0 ? -dc : dc;
    const bool sameSign = (dr >= 0) == (dc >= 0);
    return static_cast<uint32_t>(sameSign ? ar + ac : (ar > ac ? ar : ac));
}

// ---- Terrain ----------------------------------------------------------------

// Rebuilds the explored and terrain bits (1-7, 24-31) of every cell from the
// map, keeping the mark and the footprints.
void pathBuildTerrain(const MapRecord* map);
// The same for the map of a view.
void pathBuildTerrain(const ViewRecord* view);
// ORs the explored bits of every map cell off the border ring into its grid
// cells again, clearing nothing.
void pathRefreshTerrain(const MapRecord* map);

// ---- Footprints -------------------------------------------------------------

// Clears every footprint and marks the footprint of the object of every unit
// node of the active list from `first` on (pathWorldRoutines.clsMarkFootprint).
void pathRemarkObjects(const SceneNode* first);

// True when the point's cell lies in the grid and is neither impassable for
// all, nor blocked for the size class, nor impassable for the terrain class.
bool pathCellFree(int32_t y, int32_t x, uint32_t sizeClass, uint32_t terrainClass);

// Footprint discs: for each size class i, the cells whose centre lies within
// kPathRingRadius[i] + radius + 499 of the point get (or lose) bit 8+i
// (blocked) or 16+i (costly). Nothing when the point's cell is outside the
// grid or impassable for every class.
void pathMarkBlocked(int32_t radius, int32_t y, int32_t x);
void pathUnmarkBlocked(int32_t radius, int32_t y, int32_t x);
void pathMarkCostly(int32_t radius, int32_t y, int32_t x);
void pathUnmarkCostly(int32_t radius, int32_t y, int32_t x);

// ---- Spare grid -------------------------------------------------------------

void pathCopyGrid();
void pathSwapGrids();

// ---- Search scratch ---------------------------------------------------------

// A cell whose mark or wave distance is about to change outside the search
// routines; and: marks or distances changed anywhere, not noted (the site
// test, the region marking of the fills).
inline void pathNoteScratch(uint32_t cell) {
    PathGrid& grid = pathGrid;
    if (cell < grid.scratchFirst) grid.scratchFirst = cell;
    if (cell > grid.scratchLast) grid.scratchLast = cell;
}
void pathNoteScratch(const uint32_t* cells, uint32_t count);
void pathForgetScratch();
// Clears the mark and the wave distance of every noted cell (every cell
// when the list was given up), in both grids where the list covers the
// spare one.
void pathClearScratch();

// ---- Flood fills ------------------------------------------------------------

// Clears every mark, then marks the region reachable from the point's cell
// for the classes: cells with none of the size class's blocked bit, the
// terrain class's bit and bit 31. Nothing is marked for a point outside the
// grid.
void pathMarkReachable(int32_t y, int32_t x, uint32_t sizeClass, uint32_t terrainClass);
// Marks the cell and every cell connected to it over unmarked cells with
// none of the mask's bits.
void pathFloodMark(uint32_t cell, uint32_t blockingMask);
// The same, but nothing when the first cell has a bit of the mask.
void pathFloodMarkStep(uint32_t cell, uint32_t blockingMask);

// ---- Shared walks (the search and the site test) ----------------------------

// Visits every cell of a disc around a world point: the point's row and the
// rows beside it sideways from the point's column (left first, then right),
// and from each of their cells the lines of constant x (toward larger y
// from the point's row and the row above, toward smaller y from the point's
// row and the row below). `inside(distanceSquared)` says whether a cell
// belongs to the disc; `apply(cell, distanceSquared)` changes it. A line
// walk stops at the first cell outside the disc or the grid, and before a
// cell impassable for every class after its first one (then reporting one
// cell fewer); the sideways walk stops in a direction when a line walk of
// its cell changed nothing. Nothing at all when the point's cell is outside
// the grid or impassable.
template <class Inside, class Apply>
void pathWalkDisc(int32_t y, int32_t x, Inside inside, Apply apply);

// Fills from a cell over the hex grid: every cell connected to it through
// cells for which `qualifies(cell)` holds gets `visit(cell, index)` applied
// (which must make it stop qualifying). With `forceFirst` the first cell is
// visited even when it does not qualify. Uses the grid's fill stack.
template <class Qualifies, class Visit>
void pathFill(uint32_t first, bool forceFirst, Qualifies qualifies, Visit visit);

// ---- Templates ----------------------------------------------------------------

template <class Inside, class Apply>
void pathWalkDisc(int32_t y, int32_t x, Inside inside, Apply apply) {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return;
    const PathCellPos start = pathCellOf(y, x);
    if (!grid.holds(start.row, start.column)) return;
    if ((grid.at(start.row, start.column).flags & kPathImpassable) != 0) return;

    // One line of constant x from (row, column): rowStep -2 toward larger y
    // (one column right per step), +2 toward smaller y (one column left).
    const auto line = [&](int32_t row, int32_t column, int32_t rowStep) -> uint32_t {
        const int32_t columnStep = rowStep < 0 ? 1 : -1;
        uint32_t changed = 0;
        for (bool first = true;; first = false, row += rowStep, column += columnStep) {
            if (!grid.holds(row, column)) return changed;
            PathCell& cell = grid.at(row, column);
            if (!first && (cell.flags & kPathImpassable) != 0) return changed - 1;
            const PathPoint centre = pathCellCentre(row, column);
            const int64_t dx = int64_t{centre.x} - x;
            const int64_t dy = int64_t{centre.y} - y;
            const int64_t d2 = dx * dx + dy * dy;
            if (!inside(d2)) return changed;
            apply(cell, d2);
            ++changed;
        }
    };
    // One row: the point's row runs both lines from each cell (the second
    // left out when the first changed nothing), the row above only toward
    // larger y, the row below only toward smaller y.
    const auto row = [&](int32_t r, bool up, bool down) {
        for (int32_t direction : {-1, 1}) {
            for (int32_t c = direction < 0 ? start.column : start.column + 1;; c += direction) {
                if (!grid.holds(r, c)) break;
                uint32_t changed = 0;
                if (up) changed = line(r, c, -2);
                if (down && (changed != 0 || !up)) changed = line(r, c, 2);
                if (changed == 0) break;
            }
        }
    };
    row(start.row, true, true);
    row(start.row - 1, true, false);
    row(start.row + 1, false, true);
}

template <class Qualifies, class Visit>
void pathFill(uint32_t first, bool forceFirst, Qualifies qualifies, Visit visit) {
    // The visits may change any mark or distance.
    pathForgetScratch();
    pathFillNoting(first, forceFirst, qualifies, visit);
}

template <class Qualifies, class Visit>
void pathFillNoting(uint32_t first, bool forceFirst, Qualifies qualifies, Visit visit) {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr || first >= grid.cellCount()) return;
    if (!forceFirst && !qualifies(grid.cells[first])) return;
    // Each cell is visited when it is put on the stack and then stops
    // qualifying, so the stack never holds more than every cell once.
    uint32_t* const stack = grid.fillStack;
    uint32_t depth = 0;
    visit(grid.cells[first], first);
    stack[depth++] = first;
    const int32_t width = static_cast<int32_t>(grid.width);
    while (depth != 0) {
        const uint32_t cell = stack[--depth];
        const PathCellPos pos = grid.posOf(cell);
        const int32_t r = pos.row;
        const int32_t c = pos.column;
        // Along the row first, then the rows above and below: the order of a
        // scan-line fill.
        constexpr std::array<PathCellPos, 6> kSteps{{{0, -1}, {0, 1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0}}};
        for (const PathCellPos step : kSteps) {
            const int32_t nr = r + step.row;
            const int32_t nc = c + step.column;
            if (!grid.holds(nr, nc)) continue;
            const uint32_t next = static_cast<uint32_t>(nr * width + nc);
            PathCell& neighbour = grid.cells[next];
            if (!qualifies(neighbour) || depth == grid.cellCount()) continue;
            visit(neighbour, next);
            stack[depth++] = next;
        }
    }
}
