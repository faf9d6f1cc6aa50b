/*
 * Keeps the grid that path searches run on: four by four cells for each map vertex, with flags for
 * terrain, exploration and object footprints, and a distance. pathAllocGrid comes first; until
 * then the other functions that need cells do nothing or report failure. Terrain is built from the
 * map, and footprints are laid over it as discs. Searches and fills leave marks and distances
 * behind, and a recorded index range tells pathClearScratch how much to wipe. A spare copy of the
 * grid can be swapped in, with its own state saying how far it can be relied on.
 */
#include "world/path_grid.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <emmintrin.h>

#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "platform/memory.h"
#include "platform/services.h"

// Shared by everything below. Null cells mean that no grid is allocated.
PathGrid pathGrid;

// terrainBits compares entries 0 and 8 to 10 with the surface offset, and entries 1 to 4 and 11 to
// 13 with elevations taken from the normals.
std::array<int32_t, 16> pathTerrainThresholds{0,   11500, 10500, 10500, 10500, 14000, 15000, 15500,
                                              500, 500,   500,   10500, 10500, 10500, 12500, 13500};

// Every cell whose centre lies within sqrt(31) / 2 grid steps of the vertex
// (in the hex metric u^2 + uv + v^2 over half steps): the 4 x 4 block and
// the fourteen cells around it that reach toward the neighbouring vertices,
// so every part of the ground is covered by the vertex nearest it and by
// those next to it along the edges.
const std::array<PathCoverOffset, 30> kPathCoverPattern{{
    {-1, 1}, {-1, 2}, {-1, 3}, {-1, 4},                   //
    {0, 0},  {0, 1},  {0, 2},  {0, 3},  {0, 4},           //
    {1, -1}, {1, 0},  {1, 1},  {1, 2},  {1, 3},  {1, 4},  //
    {2, -1}, {2, 0},  {2, 1},  {2, 2},  {2, 3},  {2, 4},  //
    {3, -1}, {3, 0},  {3, 1},  {3, 2},  {3, 3},           //
    {4, -1}, {4, 0},  {4, 1},  {4, 2},                    //
}};

namespace {

// These defaults let the slots be called before the world code fills them: footprints mark
// nothing, and a point comes back unchanged.
void noFootprint(void*) {}
// The arguments come as y, x while the point is built x first.
PathPoint avoidNothing(int32_t y, int32_t x, void*, ViewRecord*) { return {x, y}; }

constexpr CellFlags kCoverNoRowAbove = kCellFirstRow;
constexpr CellFlags kCoverNoColumnLeft = kCellFirstColumn;
constexpr CellFlags kCoverNoColumnRight = kCellLastColumn;

// Applies `apply(cell)` to every grid cell the lattice vertex covers: the
// pattern, without the parts toward the outside of the map at a border
// vertex, cut at the grid's edges.
template <class Apply>
void forCoveredCells(uint32_t mapRow, uint32_t mapColumn, CellFlags flags, Apply apply) {
    // Vertex (2, 3) starts at cell row 8, column 12, and its pattern covers rows 7 to 12 and
    // columns 11 to 16. Neighbouring patterns overlap, so a cell can be handed to apply for
    // several vertices.
    const PathGrid& grid = pathGrid;
    const int32_t row0 = static_cast<int32_t>(mapRow * 4);
    const int32_t column0 = static_cast<int32_t>(mapColumn * 4);
    for (const PathCoverOffset offset : kPathCoverPattern) {
        if (offset.row < 0 && (flags & kCoverNoRowAbove) != 0) continue;
        if (offset.column < 0 && (flags & kCoverNoColumnLeft) != 0) continue;
        if (offset.column > 3 && (flags & kCoverNoColumnRight) != 0) continue;
        const int32_t row = row0 + offset.row;
        const int32_t column = column0 + offset.column;
        // Row offset 4 has no flag test of its own, so at the lower edge this check alone keeps
        // the access inside the grid.
        if (grid.holds(row, column)) apply(grid.at(row, column));
    }
}

// Gives bit n for player n, from 1 to 7, so bit 0 stays clear. Visibility bits 1 and 2 are masked
// out: a value of 0x06 alone does not count.
uint32_t exploredBits(ConstMapCell cell) {
    uint32_t bits = 0;
    for (uint32_t player = 1; player <= 7; ++player)
        if ((cell.visibility(player) & 0xf9) != 0) bits |= 1u << player;
    return bits;
}

// The upper half of the word is signed, and the shift keeps its sign: 0x2CEC0000 gives 11500 and
// 0xFFFF0000 gives -1.
int32_t elevationOf(uint32_t packedNormal) { return static_cast<int32_t>(packedNormal) >> 16; }

// Sets a bit for each terrain condition that rules a cell out. With the initial table, a surface
// offset of 600, a surface elevation of 12000 and a ground elevation of 11000 leave bits 24 to 27
// clear but set 28 to 30, because 600 is not below 500.
uint32_t terrainBits(ConstMapCell cell) {
    const std::array<int32_t, 16>& t = pathTerrainThresholds;
    const int32_t s = cell.surfaceOffset();
    const int32_t g = elevationOf(cell.groundNormal());
    // With a negative offset the ground's own normal stands in for the surface's.
    const int32_t w = s < 0 ? g : elevationOf(cell.surfaceNormal());
    uint32_t bits = 0;
    if (s <= t[0] || w <= t[1]) bits |= 1u << 24;
    for (uint32_t k = 0; k < 3; ++k) {
        if (w <= t[2 + k]) bits |= 1u << (25 + k);
        if (s >= t[8 + k] || g <= t[11 + k]) bits |= 1u << (28 + k);
    }
    if ((cell.flags() & kCellBorder) != 0) bits |= kPathImpassable;
    return bits;
}

// Closes the grid with a border of impassable cells, so a fill from pathMarkReachable, whose mask
// holds that flag, does not enter the outermost rows and columns. Corners are set twice, which
// does no harm.
void markOuterRing() {
    PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return;
    for (uint32_t c = 0; c < grid.width; ++c) {
        grid.cells[c].flags |= kPathImpassable;
        grid.cells[(grid.height - 1) * grid.width + c].flags |= kPathImpassable;
    }
    for (uint32_t r = 0; r < grid.height; ++r) {
        grid.cells[r * grid.width].flags |= kPathImpassable;
        grid.cells[r * grid.width + grid.width - 1].flags |= kPathImpassable;
    }
}

// Accepts null, so a partly filled set of blocks can be released in one loop.
void freeBlock(void* block) {
    if (block != nullptr) (void)memoryServices.memFree(block);
}

// The limits of the size classes' discs: (ring + radius + 499)^2, or -1 for
// a class whose disc has no extent.
std::array<int64_t, kPathSizeClasses> footprintLimits(int32_t radius) {
    std::array<int64_t, kPathSizeClasses> limits{};
    const int64_t r = int64_t{radius} + kPathFootprintMargin;
    for (uint32_t i = 0; i < kPathSizeClasses; ++i) {
        const int64_t extent = kPathRingRadius[i] + r;
        // A negative extent must not be squared: -100 would become 10000 and give the class a
        // disc. The value -1 lies below every squared distance, so the class matches no cell.
        limits[i] = extent < 0 ? -1 : extent * extent;
    }
    return limits;
}

// The disc of every size class at once: each cell gets (or loses) the bits,
// at `shift`, of the classes whose limit reaches it.
void footprintDisc(int32_t radius, int32_t y, int32_t x, uint32_t shift, bool mark) {
    // Walks the area once with the widest limit and sorts out the classes per cell, instead of
    // walking one disc for each class.
    const std::array<int64_t, kPathSizeClasses> limits = footprintLimits(radius);
    const int64_t widest = *std::max_element(limits.begin(), limits.end());
    pathWalkDisc(
        y, x, [&](int64_t d2) { return d2 <= widest; },
        [&](PathCell& cell, int64_t d2) {
            // With limits of 100, 400 and 900 for the first three classes, a squared distance of
            // 400 sets bits 1 and 2 but not bit 0.
            uint32_t classes = 0;
            for (uint32_t i = 0; i < kPathSizeClasses; ++i)
                if (limits[i] >= d2) classes |= 1u << i;
            if (mark) {
                cell.flags |= classes << shift;
            } else {
                // A bit holds no count of the discs over it, so unmarking also clears cells that
                // an overlapping footprint had marked, until that one is marked again.
                cell.flags &= ~(classes << shift);
            }
        });
}

}  // namespace

// Initialised at compile time, so the defaults are in place before any start-up code runs.
constinit PathWorldRoutines pathWorldRoutines{noFootprint, noFootprint, avoidNothing};

// ---- Life cycle ---------------------------------------------------------------

Result<> pathAllocGrid(const MapRecord* map) {
    // Gets all new blocks before touching the grid in use, so a failure at any point leaves the
    // old grid whole.
    if (map == nullptr) return failWith(kErrHeapNoFit);
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    // Sizes are worked out in 64 bits so that the limit test below sees the true product. A 256 by
    // 256 map gives 1024 by 1024 cells.
    const uint64_t width = uint64_t{view.width()} * 4;
    const uint64_t height = uint64_t{view.height()} * 4;
    const uint64_t cells = width * height;
    // Rejects an empty map, which also protects the division by the width further down, and any
    // grid whose byte size does not fit the 32-bit sizes used below.
    if (cells == 0 || cells * sizeof(PathCell) > UINT32_MAX) return failWith(kErrHeapNoFit);

    const auto gridBytes = static_cast<uint32_t>(cells * sizeof(PathCell));
    const auto stackBytes = static_cast<uint32_t>(cells * sizeof(uint32_t));
    const uint32_t seenBytes = PathGrid::regionSeenBytes(static_cast<uint32_t>(cells));
    void* blocks[5] = {};
    // The open list has one entry more than it holds: the wavefront writes
    // every candidate there and keeps it only when it counts.
    const uint32_t sizes[5] = {gridBytes, gridBytes, (kPathOpenListEntries + 1) * 4, stackBytes, seenBytes};
    for (uint32_t i = 0; i < 5; ++i) {
        const Result<void*> block = memoryServices.memAlloc(sizes[i]);
        if (!block) {
            // Entries not yet allocated are still null and are skipped by freeBlock.
            for (void* made : blocks) freeBlock(made);
            return std::unexpected(block.error());
        }
        blocks[i] = *block;
    }

    // Keeps the old pointers so their blocks can be released once the new ones are in place.
    const PathGrid old = pathGrid;
    PathGrid& grid = pathGrid;
    grid.cells = static_cast<PathCell*>(blocks[0]);
    grid.spare = static_cast<PathCell*>(blocks[1]);
    grid.openList = static_cast<uint32_t*>(blocks[2]);
    // Points at the extra entry, not past it, so one write at the end still lands inside the
    // block.
    grid.openListEnd = grid.openList + kPathOpenListEntries;
    grid.fillStack = static_cast<uint32_t*>(blocks[3]);
    grid.regionSeen = static_cast<uint8_t*>(blocks[4]);
    // A first index above the last means an empty range, and the first noted cell replaces both
    // bounds.
    grid.scratchFirst = UINT32_MAX;
    grid.scratchLast = 0;
    grid.scratchWhole = false;
    grid.spareState = PathGrid::Spare::clean;
    grid.width = static_cast<uint32_t>(width);
    grid.height = static_cast<uint32_t>(height);
    // This is 2^64 divided by the width, rounded up, so the high 64 bits of index times this give
    // the row: for width 8 it is 2^61, and index 20 yields 2. The width is at least 4, so adding 1
    // does not overflow.
    grid.rowReciprocal = UINT64_MAX / grid.width + 1;
    std::fill_n(grid.cells, cells, PathCell{0, kPathUnreached});
    markOuterRing();
    // Copied after the ring is marked, so the spare matches the current grid and its clean state
    // holds from the start.
    std::copy_n(grid.cells, cells, grid.spare);

    freeBlock(old.cells);
    freeBlock(old.spare);
    freeBlock(old.openList);
    freeBlock(old.fillStack);
    freeBlock(old.regionSeen);
    return {};
}

void pathFreeGrid() {
    freeBlock(pathGrid.cells);
    freeBlock(pathGrid.spare);
    freeBlock(pathGrid.openList);
    freeBlock(pathGrid.fillStack);
    freeBlock(pathGrid.regionSeen);
    // Resetting the whole record clears the pointers, so the null tests elsewhere take effect and
    // a second call has nothing to free.
    pathGrid = PathGrid{};
}

// ---- World and cells ------------------------------------------------------------

PathCellPos pathCellOf(int32_t y, int32_t x) {
    // Turns the world point into two skewed axes with 0x400 units per cell, then rounds down. The
    // origin gives 0x800 >> 10 on both axes, so it lies in cell (2, 2). Nothing is clipped here:
    // points off the map give positions outside the grid, which callers must test.
    const int64_t a = (int64_t{x} * 0x1c6e9c) >> 20;
    const int64_t b = (int64_t{y} * -0x20c8cc) >> 21;
    return {static_cast<int32_t>((2 * b + 0x800) >> 10), static_cast<int32_t>((a - b + 0x800) >> 10)};
}

PathPoint pathCellCentre(int32_t row, int32_t column) {
    // The inverse of pathCellOf: the offset of 0x600 against 0x800 there places the point half a
    // cell, 0x200, inside. Cell (2, 2) has both axes at 512, which gives x = 432 and y = -250, and
    // pathCellOf maps that back to (2, 2). Rows grow as y falls.
    const int64_t a = int64_t{column} * 0x400 - 0x600;
    const int64_t b = int64_t{row} * 0x400 - 0x600;
    return {static_cast<int32_t>(((2 * a + b) * 0x901) >> 13), static_cast<int32_t>((b * -1999) >> 12)};
}

// ---- Terrain ------------------------------------------------------------------

void pathBuildTerrain(const MapRecord* map) {
    PathGrid& grid = pathGrid;
    if (grid.cells == nullptr || map == nullptr) return;
    const uint32_t count = grid.cellCount();
    // The bits are only ever added below, so old terrain has to go first; flags in
    // kPathTerrainKeep survive.
    for (uint32_t i = 0; i < count; ++i) grid.cells[i].flags &= kPathTerrainKeep;

    const ConstMapRecordView view = ConstMapRecordView::of(map);
    // A map of another size than the grid's covers only what both hold.
    const uint32_t width = std::min(view.width(), grid.width / 4);
    const uint32_t height = std::min(view.height(), grid.height / 4);
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            // The row stride is the map's own width, not the clipped one, or a larger map would be
            // read askew.
            const ConstMapCell cell = view.cell(r * view.width() + c);
            const uint32_t bits = exploredBits(cell) | terrainBits(cell);
            // Bits from all vertices covering a cell add up, so one unsuitable vertex is enough to
            // rule the cell out.
            forCoveredCells(r, c, cell.flags(), [bits](PathCell& target) { target.flags |= bits; });
        }
    }
    // Repeated here because the flags were cleared at the start.
    markOuterRing();
}

void pathBuildTerrain(const ViewRecord* view) {
    if (view == nullptr) return;
    pathBuildTerrain(modelWorldRoutines.viewMap(view));
}

void pathRefreshTerrain(const MapRecord* map) {
    // Adds newly explored bits only: it clears nothing and leaves the terrain bits alone, so it
    // costs less than a full build but cannot take an explored bit away.
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr || map == nullptr) return;
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    const uint32_t width = std::min(view.width(), grid.width / 4);
    const uint32_t height = std::min(view.height(), grid.height / 4);
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            const ConstMapCell cell = view.cell(r * view.width() + c);
            // Border vertices are left out here, although the full build counts them.
            if ((cell.flags() & kCellBorder) != 0) continue;
            const uint32_t bits = exploredBits(cell);
            // Spares the walk over thirty offsets where there is nothing to add.
            if (bits == 0) continue;
            forCoveredCells(r, c, cell.flags(), [bits](PathCell& target) { target.flags |= bits; });
        }
    }
}

// ---- Footprints -----------------------------------------------------------------

void pathRemarkObjects(const SceneNode* first) {
    // Rebuilds all footprints from nothing, which also removes those of objects no longer in the
    // list. Only the list itself is followed, not the nodes' children.
    PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return;
    const uint32_t count = grid.cellCount();
    for (uint32_t i = 0; i < count; ++i) grid.cells[i].flags &= ~(kPathBlockedMask | kPathCostlyMask);
    for (const SceneNode* node = first; node != nullptr; node = node->next)
        if (node->kind == kNodeKindUnitPart && node->owner != nullptr) pathWorldRoutines.clsMarkFootprint(node->owner);
}

// Free means inside the grid with no impassable, blocked or terrain bit for these classes. A
// costly cell still counts as free. Without a grid the answer is false.
bool pathCellFree(int32_t y, int32_t x, uint32_t sizeClass, uint32_t terrainClass) {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return false;
    const PathCellPos pos = pathCellOf(y, x);
    if (!grid.holds(pos.row, pos.column)) return false;
    const uint32_t mask = kPathImpassable | pathBlockedBit(sizeClass) | pathTerrainBit(terrainClass);
    return (grid.at(pos.row, pos.column).flags & mask) == 0;
}

// The blocked bits start at bit 8 and the costly bits at bit 16, one per size class. Unmarking
// needs the same radius and position as marking, or cells at the rim keep their bits.
void pathMarkBlocked(int32_t radius, int32_t y, int32_t x) { footprintDisc(radius, y, x, 8, true); }
void pathUnmarkBlocked(int32_t radius, int32_t y, int32_t x) { footprintDisc(radius, y, x, 8, false); }
void pathMarkCostly(int32_t radius, int32_t y, int32_t x) { footprintDisc(radius, y, x, 16, true); }
void pathUnmarkCostly(int32_t radius, int32_t y, int32_t x) { footprintDisc(radius, y, x, 16, false); }

// ---- Spare grid -----------------------------------------------------------------

void pathCopyGrid() {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return;
    std::copy_n(grid.cells, grid.cellCount(), grid.spare);
    // The copy takes over any marks and distances of the current grid, so the spare needs the same
    // range cleared before it counts as clean.
    pathGrid.spareState = PathGrid::Spare::inRange;
}

void pathSwapGrids() {
    PathGrid& grid = pathGrid;
    std::swap(grid.cells, grid.spare);
    // The range holds the cells the new spare may have changed, unless it was
    // given up; the new current grid is clean, in the range, or unknown.
    const PathGrid::Spare current = grid.spareState;
    // Must read scratchWhole before the next line may set it, since the flag still describes the
    // grid that has just become the spare.
    grid.spareState = grid.scratchWhole ? PathGrid::Spare::unknown : PathGrid::Spare::inRange;
    // If the grid now in use was unknown, no range can be relied on, and the next clearing has to
    // cover all of it.
    if (current == PathGrid::Spare::unknown) grid.scratchWhole = true;
}

// ---- Search scratch -------------------------------------------------------------

void pathNoteScratch(const uint32_t* cells, uint32_t count) {
    // Widens the recorded range to include the listed cell indices. It keeps only the lowest and
    // highest, so cells between them are wiped as well, and a count of 0 changes nothing.
    PathGrid& grid = pathGrid;
    uint32_t first = grid.scratchFirst;
    uint32_t last = grid.scratchLast;
    // Eight at a time in two running pairs of bounds (a wavefront's list
    // holds hundreds of thousands of cells); the words are compared as
    // unsigned by flipping their top bits and comparing them signed.
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    // Both pairs start from the bounds recorded so far, so the old range stays included.
    __m128i low0 = _mm_set1_epi32(static_cast<int32_t>(first ^ 0x80000000u));
    __m128i high0 = _mm_set1_epi32(static_cast<int32_t>(last ^ 0x80000000u));
    __m128i low1 = low0;
    __m128i high1 = high0;
    // SSE2 has no unsigned 32-bit minimum or maximum, so the comparison yields a mask that picks
    // the new or the old value in each lane.
    const auto fold = [bias](__m128i words, __m128i& low, __m128i& high) {
        const __m128i v = _mm_xor_si128(words, bias);
        const __m128i less = _mm_cmplt_epi32(v, low);
        low = _mm_or_si128(_mm_and_si128(less, v), _mm_andnot_si128(less, low));
        const __m128i more = _mm_cmpgt_epi32(v, high);
        high = _mm_or_si128(_mm_and_si128(more, v), _mm_andnot_si128(more, high));
    };
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        fold(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i)), low0, high0);
        fold(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i + 4)), low1, high1);
    }
    alignas(16) std::array<uint32_t, 8> lows{};
    alignas(16) std::array<uint32_t, 8> highs{};
    // Flips the top bits back to give plain indices again.
    _mm_store_si128(reinterpret_cast<__m128i*>(lows.data()), _mm_xor_si128(low0, bias));
    _mm_store_si128(reinterpret_cast<__m128i*>(lows.data() + 4), _mm_xor_si128(low1, bias));
    _mm_store_si128(reinterpret_cast<__m128i*>(highs.data()), _mm_xor_si128(high0, bias));
    _mm_store_si128(reinterpret_cast<__m128i*>(highs.data() + 4), _mm_xor_si128(high1, bias));
    for (size_t k = 0; k < lows.size(); ++k) {
        first = std::min(first, lows[k]);
        last = std::max(last, highs[k]);
    }
    // Handles the last cells, seven at most, that do not fill a group of eight.
    for (; i < count; ++i) {
        first = std::min(first, cells[i]);
        last = std::max(last, cells[i]);
    }
    grid.scratchFirst = first;
    grid.scratchLast = last;
}

// For code that marks cells without noting them: the next pathClearScratch then wipes the whole
// grid.
void pathForgetScratch() { pathGrid.scratchWhole = true; }

void pathClearScratch() {
    PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return;
    const auto clear = [](PathCell* cells, uint32_t first, uint32_t last) {
        // Two cells at a time: the flags lose the mark, the distances become
        // not reached.
        const __m128i keep = _mm_set_epi32(0, static_cast<int32_t>(~kPathMark), 0, static_cast<int32_t>(~kPathMark));
        // The lanes are listed from the highest down, so in memory they alternate between flags
        // and distance. The keep mask is zero in the distance lanes, so the old distance is gone
        // before this value is put in.
        const __m128i unreached = _mm_set_epi32(static_cast<int32_t>(kPathUnreached), 0,
                                                static_cast<int32_t>(kPathUnreached), 0);
        uint32_t i = first;
        // The last index is included, so pairs stop before it and the loop below takes a leftover:
        // for 3 to 7, the pairs are 3-4 and 5-6, then 7 alone.
        for (; i < last; i += 2) {
            auto* pair = reinterpret_cast<__m128i*>(cells + i);
            _mm_storeu_si128(pair, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(pair), keep), unreached));
        }
        for (; i <= last; ++i) {
            cells[i].flags &= ~kPathMark;
            cells[i].distance = kPathUnreached;
        }
    };
    if (grid.scratchWhole) {
        clear(grid.cells, 0, grid.cellCount() - 1);
        // The range is lost, so a spare grid changed in it is not known now.
        if (grid.spareState == PathGrid::Spare::inRange) grid.spareState = PathGrid::Spare::unknown;
    } else if (grid.scratchFirst <= grid.scratchLast) {
        // Noted indices past the end of the grid are cut off here.
        const uint32_t last = std::min(grid.scratchLast, grid.cellCount() - 1);
        clear(grid.cells, grid.scratchFirst, last);
        // The spare can differ from clean only inside this range, so wiping the same cells there
        // makes it clean too.
        if (grid.spareState == PathGrid::Spare::inRange) {
            clear(grid.spare, grid.scratchFirst, last);
            grid.spareState = PathGrid::Spare::clean;
        }
    } else if (grid.spareState == PathGrid::Spare::inRange) {
        // With nothing noted, the spare had nothing to wipe and is clean already.
        grid.spareState = PathGrid::Spare::clean;
    }
    // Back to the empty range, ready for the next search.
    grid.scratchFirst = UINT32_MAX;
    grid.scratchLast = 0;
    grid.scratchWhole = false;
}

// ---- Flood fills ----------------------------------------------------------------

void pathMarkReachable(int32_t y, int32_t x, uint32_t sizeClass, uint32_t terrainClass) {
    PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return;
    const uint32_t mask = pathBlockedBit(sizeClass) | pathTerrainBit(terrainClass) | kPathImpassable | kPathMark;
    // The fill does not note its cells, so the whole grid is given up to the next clearing.
    pathForgetScratch();
    const uint32_t count = grid.cellCount();
    // Marks left from before would stop the fill, as marked cells count as blocked.
    for (uint32_t i = 0; i < count; ++i) grid.cells[i].flags &= ~kPathMark;
    const PathCellPos pos = pathCellOf(y, x);
    // A start outside the grid leaves no cell marked, so nothing is reachable.
    if (!grid.holds(pos.row, pos.column)) return;
    pathFloodMark(grid.index(pos.row, pos.column), mask);
}

// Marked cells are refused whatever the caller's mask says, so no cell is taken twice and the fill
// ends. The caller has to record the scratch, as pathMarkReachable does with pathForgetScratch.
void pathFloodMark(uint32_t cell, uint32_t blockingMask) {
    pathFill(
        cell, true, [blockingMask](const PathCell& c) { return (c.flags & (blockingMask | kPathMark)) == 0; },
        [](PathCell& c, uint32_t) { c.flags |= kPathMark; });
}

// Uses the same test and mark as pathFloodMark and differs only in the flag passed to pathFill;
// its marks are not recorded either.
void pathFloodMarkStep(uint32_t cell, uint32_t blockingMask) {
    pathFill(
        cell, false, [blockingMask](const PathCell& c) { return (c.flags & (blockingMask | kPathMark)) == 0; },
        [](PathCell& c, uint32_t) { c.flags |= kPathMark; });
}
