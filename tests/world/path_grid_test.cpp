// The movement grid: world and cell coordinates, allocation, the terrain
// bits built from the map, footprint discs, the free-cell test and the
// reachability flood.
#include "world/path_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "platform/le_bytes.h"
#include "support/slot_override.h"
#include "world/path_test_grid.h"

namespace {

constexpr uint32_t kExplored1 = 0x2;  // explored by player 1

// ---- Coordinates ------------------------------------------------------------------

TEST(PathCoordinates, CellCentresMapBackToTheirCells) {
    for (int32_t r : {1, 2, 7, 40, 333}) {
        for (int32_t c : {1, 3, 8, 99, 512}) {
            const PathPoint centre = pathCellCentre(r, c);
            EXPECT_EQ(pathCellOf(centre.y, centre.x), (PathCellPos{r, c})) << r << "," << c;
        }
    }
}

TEST(PathCoordinates, LatticeVerticesLieInTheMiddleOfTheirBlock) {
    // The vertex of (r, c) is the centre of the block of rows 4r..4r+3 and
    // columns 4c..4c+3: the centres of opposite cells of the block lie
    // symmetric around it (up to half a unit per row: cell centres take
    // 1152.5 units of x per lattice row, the lattice 1152).
    for (int32_t r : {0, 1, 5, 60}) {
        for (int32_t c : {0, 2, 9, 70}) {
            const int32_t x = mapCellWorldX(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
            const int32_t y = mapCellWorldY(static_cast<uint32_t>(r));
            for (const auto& [near, far] : {std::pair{PathCellPos{1, 1}, PathCellPos{2, 2}},
                                            std::pair{PathCellPos{0, 0}, PathCellPos{3, 3}},
                                            std::pair{PathCellPos{0, 3}, PathCellPos{3, 0}}}) {
                const PathPoint a = pathCellCentre(4 * r + near.row, 4 * c + near.column);
                const PathPoint b = pathCellCentre(4 * r + far.row, 4 * c + far.column);
                EXPECT_NEAR(a.x + b.x, 2 * x, 2 + r) << r << "," << c;
                EXPECT_NEAR(a.y + b.y, 2 * y, 2) << r << "," << c;
            }
            // A point just inside the middle four cells.
            EXPECT_EQ(pathCellOf(y - 100, x + 100), (PathCellPos{4 * r + 2, 4 * c + 2}));
        }
    }
}

TEST(PathCoordinates, NeighbourSpacingAndTheLineOfConstantX) {
    const PathPoint here = pathCellCentre(40, 40);
    const PathPoint right = pathCellCentre(40, 41);
    const PathPoint above = pathCellCentre(39, 40);
    const PathPoint lineUp = pathCellCentre(38, 41);
    EXPECT_NEAR(right.x - here.x, 0x240, 1);
    EXPECT_EQ(right.y, here.y);
    EXPECT_NEAR(above.x - here.x, -0x120, 1);
    EXPECT_NEAR(above.y - here.y, 500, 1);
    EXPECT_NEAR(lineUp.x, here.x, 1);
    EXPECT_NEAR(lineUp.y - here.y, 999, 1);
}

TEST(PathCoordinates, HexDistance) {
    struct Case {
        int32_t dr, dc;
        uint32_t distance;
    };
    for (const Case k : {Case{0, 0, 0}, Case{-1, 1, 1}, Case{1, -1, 1}, Case{1, 1, 2}, Case{-2, -3, 5},
                         Case{3, -5, 5}, Case{-4, 2, 4}, Case{0, 7, 7}}) {
        EXPECT_EQ(pathHexDistance(10, 10, 10 + k.dr, 10 + k.dc), k.distance) << k.dr << "," << k.dc;
        EXPECT_EQ(pathHexDistance(10 + k.dr, 10 + k.dc, 10, 10), k.distance);
    }
}

// ---- Allocation ---------------------------------------------------------------------

TEST_F(PathGridTest, AllocationSizesTheGridAndKeepsTheOldOneOnFailure) {
    const Bytes map = buildMap(6, 5);
    ASSERT_TRUE(pathAllocGrid(pathTestRecord(map)).has_value());
    EXPECT_EQ(pathGrid.width, 24u);
    EXPECT_EQ(pathGrid.height, 20u);
    EXPECT_EQ(pathGrid.openListEnd - pathGrid.openList, static_cast<ptrdiff_t>(kPathOpenListEntries));
    for (int32_t r = 0; r < rows(); ++r) {
        for (int32_t c = 0; c < columns(); ++c) {
            const bool ring = r == 0 || c == 0 || r == rows() - 1 || c == columns() - 1;
            EXPECT_EQ(flagsAt(r, c), ring ? kPathImpassable : 0u);
            EXPECT_EQ(distanceAt(r, c), kPathUnreached);
        }
    }
    flagsAt(5, 5) = 0x1234;
    const PathCell* before = pathGrid.cells;

    // Far more than the heap holds: the memory manager's error, the grid kept.
    const Bytes huge = buildMap(1, 1);
    Bytes header = huge;
    storeLe32(header.data() + kMapWidth, 3000);
    storeLe32(header.data() + kMapHeight, 2000);
    const Result<> failed = pathAllocGrid(pathTestRecord(header));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), kErrHeapNoFit);
    EXPECT_EQ(pathGrid.cells, before);
    EXPECT_EQ(pathGrid.width, 24u);
    EXPECT_EQ(flagsAt(5, 5), 0x1234u);

    // Too large for 32-bit sizes at all.
    storeLe32(header.data() + kMapWidth, 0x10000);
    storeLe32(header.data() + kMapHeight, 0x10000);
    EXPECT_EQ(pathAllocGrid(pathTestRecord(header)).error(), kErrHeapNoFit);
    // No map, or one without cells.
    EXPECT_EQ(pathAllocGrid(nullptr).error(), kErrHeapNoFit);
    storeLe32(header.data() + kMapWidth, 0);
    EXPECT_EQ(pathAllocGrid(pathTestRecord(header)).error(), kErrHeapNoFit);
    EXPECT_EQ(pathGrid.cells, before);
    EXPECT_EQ(flagsAt(5, 5), 0x1234u);
}

TEST_F(PathGridTest, CopyAndSwapTheSpareGrid) {
    makeGrid(4, 4, kExplored1);
    flagsAt(3, 3) = 0x100;
    pathCopyGrid();
    flagsAt(3, 3) = 0x200;
    pathSwapGrids();
    EXPECT_EQ(flagsAt(3, 3), 0x100u);
    pathSwapGrids();
    EXPECT_EQ(flagsAt(3, 3), 0x200u);
}

// ---- Terrain ------------------------------------------------------------------------

// A map of 8 x 8 whose vertex (3, 3) holds `centre`, every other vertex dry,
// flat and unexplored; the surface normal word of the centre is `surfaceNormal`.
Bytes terrainMap(const MapCellSpec& centre, uint32_t surfaceNormal = 0x40000000) {
    Bytes map = buildMap(8, 8, 0, [&](uint32_t r, uint32_t c) {
        if (r == 3 && c == 3) return centre;
        MapCellSpec cell;
        cell.surfaceOffset = -1;
        cell.groundNormal = 0x40000000;
        return cell;
    });
    storeLe32(map.data() + mapCellOffset(8, 3, 3) + kCellSurfaceNormal, surfaceNormal);
    return map;
}

// The cells of the grid having every bit of `bits`.
std::vector<PathCellPos> cellsWith(uint32_t bits) {
    std::vector<PathCellPos> found;
    for (int32_t r = 0; r < static_cast<int32_t>(pathGrid.height); ++r)
        for (int32_t c = 0; c < static_cast<int32_t>(pathGrid.width); ++c)
            if ((pathGrid.at(r, c).flags & bits) == bits) found.push_back({r, c});
    return found;
}

std::vector<PathCellPos> patternAt(int32_t row0, int32_t column0, bool withAbove, bool withLeft, bool withRight) {
    std::vector<PathCellPos> cells;
    for (const PathCoverOffset o : kPathCoverPattern) {
        if ((o.row < 0 && !withAbove) || (o.column < 0 && !withLeft) || (o.column > 3 && !withRight)) continue;
        cells.push_back({row0 + o.row, column0 + o.column});
    }
    std::sort(cells.begin(), cells.end(),
              [](PathCellPos a, PathCellPos b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    return cells;
}

TEST_F(PathGridTest, TerrainClassesFromDepthAndSlopes) {
    struct Case {
        const char* name;
        int32_t surfaceOffset;
        uint32_t groundNormal;
        uint32_t surfaceNormal;
        uint32_t bits;  // of 24-30
    };
    const Case cases[] = {
        {"dry flat land", -1, 0x40000000, 0x40000000, 0x01000000},
        {"dry steep slope", -1, 0x29000000, 0x40000000, 0x7f000000},  // elevation 10496
        {"dry, surface normal ignored", -5, 0x40000000, 0x10000000, 0x01000000},
        {"wet ground at offset 0", 0, 0x40000000, 0x40000000, 0x01000000},
        {"shallow water", 100, 0x40000000, 0x40000000, 0},
        {"deep water", 500, 0x40000000, 0x40000000, 0x70000000},
        {"rough water", 100, 0x40000000, 0x29000000, 0x0f000000},  // surface elevation 10496
        {"steep ground under water", 100, 0x29000000, 0x40000000, 0x70000000},
    };
    for (const Case& k : cases) {
        MapCellSpec centre;
        centre.surfaceOffset = k.surfaceOffset;
        centre.groundNormal = k.groundNormal;
        const Bytes map = terrainMap(centre, k.surfaceNormal);
        ASSERT_TRUE(pathAllocGrid(pathTestRecord(map)).has_value());
        pathBuildTerrain(pathTestRecord(map));
        // Cell (13, 13) is covered by the centre vertex alone.
        EXPECT_EQ(flagsAt(13, 13) & kPathTerrainMask, k.bits) << k.name;
        EXPECT_EQ(flagsAt(13, 13) & kPathImpassable, 0u) << k.name;
    }
}

TEST_F(PathGridTest, AVertexCoversItsPatternAndABorderVertexLessOfIt) {
    MapCellSpec centre;
    centre.surfaceOffset = -1;
    centre.visibility[1] = 0x80;  // explored by player 1
    centre.visibility[3] = 0x06;  // bits 1 and 2 only: not explored
    centre.visibility[5] = 0x01;  // in sight
    Bytes map = terrainMap(centre);
    ASSERT_TRUE(pathAllocGrid(pathTestRecord(map)).has_value());
    pathBuildTerrain(pathTestRecord(map));
    EXPECT_EQ(cellsWith(0x2), patternAt(12, 12, true, true, true));
    EXPECT_TRUE(cellsWith(0x8).empty());
    EXPECT_EQ(cellsWith(0x20), patternAt(12, 12, true, true, true));

    // Border flags leave out the parts toward the outside, and make the
    // covered cells impassable.
    struct Case {
        CellFlags flags;
        bool above, left, right;
    };
    for (const Case k : {Case{kCellFirstRow, false, true, true}, Case{kCellFirstColumn, true, false, true},
                         Case{kCellLastColumn, true, true, false}}) {
        storeLe32(map.data() + mapCellOffset(8, 3, 3) + kCellFlags, k.flags);
        pathBuildTerrain(pathTestRecord(map));
        EXPECT_EQ(cellsWith(0x2), patternAt(12, 12, k.above, k.left, k.right)) << k.flags;
        std::vector<PathCellPos> blocked;
        for (const PathCellPos p : cellsWith(kPathImpassable))
            if (p.row != 0 && p.column != 0 && p.row != rows() - 1 && p.column != columns() - 1) blocked.push_back(p);
        EXPECT_EQ(blocked, patternAt(12, 12, k.above, k.left, k.right)) << k.flags;
    }
}

const Bytes* viewedMap = nullptr;
const MapRecord* mapOfView(const ViewRecord*) { return pathTestRecord(*viewedMap); }

TEST_F(PathGridTest, RebuildKeepsMarksAndFootprintsAndRefreshOnlyAdds) {
    MapCellSpec centre;
    centre.surfaceOffset = -1;
    Bytes map = terrainMap(centre);
    ASSERT_TRUE(pathAllocGrid(pathTestRecord(map)).has_value());
    flagsAt(13, 13) = kPathMark | 0x4400 | 0x220000 | 0x40 | 0x10000000;
    // The view's map, as the level start rebuilds it.
    viewedMap = &map;
    const SlotOverride viewMap(modelWorldRoutines.viewMap, mapOfView);
    pathBuildTerrain(reinterpret_cast<const ViewRecord*>(&map));
    EXPECT_EQ(flagsAt(13, 13), kPathMark | 0x4400u | 0x220000u | 0x01000000u);

    // The refresh adds player 2's explored bit and clears nothing; it leaves
    // border vertices alone.
    map[mapCellOffset(8, 3, 3) + kCellVisibility + 2] = 0x80;
    map[mapCellOffset(8, 0, 3) + kCellVisibility + 2] = 0x80;
    storeLe32(map.data() + mapCellOffset(8, 0, 3) + kCellFlags, kCellFirstRow);
    flagsAt(13, 13) |= 0x40;
    pathRefreshTerrain(pathTestRecord(map));
    EXPECT_EQ(flagsAt(13, 13), kPathMark | 0x4400u | 0x220000u | 0x01000000u | 0x40u | 0x4u);
    EXPECT_EQ(cellsWith(0x4), patternAt(12, 12, true, true, true));
}

// ---- Footprints ---------------------------------------------------------------------

// What a footprint disc should give each cell: bit i for every size class
// whose disc reaches the cell's centre.
uint32_t expectedClasses(int32_t radius, int32_t y, int32_t x, int32_t r, int32_t c) {
    const PathPoint centre = pathCellCentre(r, c);
    const int64_t dx = centre.x - x;
    const int64_t dy = centre.y - y;
    uint32_t classes = 0;
    for (uint32_t i = 0; i < kPathSizeClasses; ++i) {
        const int64_t extent = int64_t{kPathRingRadius[i]} + radius + kPathFootprintMargin;
        if (extent >= 0 && extent * extent >= dx * dx + dy * dy) classes |= 1u << i;
    }
    return classes;
}

TEST_F(PathGridTest, FootprintDiscsGiveEachSizeClassItsRing) {
    makeGrid(24, 24, kExplored1);
    struct Case {
        int32_t radius;
        int32_t dx, dy;  // off the cell centre
    };
    for (const Case k : {Case{0, 0, 0}, Case{1200, 100, -37}, Case{3000, -250, 240}, Case{-400, 0, 0}}) {
        const PathPoint centre = pathCellCentre(48, 50);
        const int32_t x = centre.x + k.dx;
        const int32_t y = centre.y + k.dy;
        pathMarkBlocked(k.radius, y, x);
        pathMarkCostly(k.radius, y, x);
        for (int32_t r = 1; r + 1 < rows(); ++r) {
            for (int32_t c = 1; c + 1 < columns(); ++c) {
                const uint32_t classes = expectedClasses(k.radius, y, x, r, c);
                ASSERT_EQ(flagsAt(r, c), kExplored1 | classes << 8 | classes << 16)
                    << "radius " << k.radius << " cell " << r << "," << c;
            }
        }
        pathUnmarkBlocked(k.radius, y, x);
        EXPECT_TRUE(cellsWith(0x100).empty());
        EXPECT_FALSE(cellsWith(0x10000).empty());
        pathUnmarkCostly(k.radius, y, x);
        EXPECT_EQ(cellsWith(kExplored1).size(), static_cast<size_t>((rows() - 2) * (columns() - 2)));
        EXPECT_TRUE(cellsWith(0x10000).empty());
    }
}

TEST_F(PathGridTest, FootprintsStopAtImpassableCellsAndTheGridsEdge) {
    makeGrid(24, 24, kExplored1);
    // On an impassable cell: nothing at all.
    flagsAt(48, 50) |= kPathImpassable;
    const PathPoint centre = pathCellCentre(48, 50);
    pathMarkBlocked(2000, centre.y, centre.x);
    EXPECT_TRUE(cellsWith(0x100).empty());

    // A wall of impassable cells across rows 43 and 44 (the lines of
    // constant x step two rows at a time): the lines stop before it, so
    // nothing beyond it is marked.
    flagsAt(48, 50) &= ~kPathImpassable;
    for (int32_t c = 0; c < columns(); ++c) flagsAt(43, c) = flagsAt(44, c) = kExplored1 | kPathImpassable;
    pathMarkBlocked(2000, centre.y, centre.x);
    for (const PathCellPos p : cellsWith(0x100)) EXPECT_GT(p.row, 44) << p.column;
    EXPECT_EQ(flagsAt(46, 50) & 0x100, 0x100u);

    // Next to the grid's edge the disc is cut there.
    makeGrid(24, 24, kExplored1);
    const PathPoint corner = pathCellCentre(1, 1);
    pathMarkBlocked(4000, corner.y, corner.x);
    for (const PathCellPos p : cellsWith(0x8000))
        EXPECT_NE(expectedClasses(4000, corner.y, corner.x, p.row, p.column) & 0x80, 0u);
    EXPECT_NE(flagsAt(3, 3) & 0x8000, 0u);
}

TEST_F(PathGridTest, CellFreeBySizeAndTerrainClass) {
    makeGrid(8, 8, kExplored1);
    flagsAt(10, 10) = 0x100 << 3;
    flagsAt(10, 11) = 0x1000000 << 5;
    flagsAt(10, 12) = kPathImpassable;
    flagsAt(10, 13) = 0x10000 << 3;  // costly does not block
    struct Case {
        int32_t column;
        uint32_t sizeClass, terrainClass;
        bool free;
    };
    for (const Case k : {Case{10, 3, 0, false}, Case{10, 2, 0, true}, Case{11, 0, 5, false}, Case{11, 0, 4, true},
                         Case{12, 0, 0, false}, Case{13, 3, 0, true}, Case{14, 7, 6, true}}) {
        const PathPoint p = pathCellCentre(10, k.column);
        EXPECT_EQ(pathCellFree(p.y, p.x, k.sizeClass, k.terrainClass), k.free) << k.column << " " << k.sizeClass;
    }
    // Outside the grid: never free.
    const PathPoint outside = pathCellCentre(-3, 5);
    EXPECT_FALSE(pathCellFree(outside.y, outside.x, 0, 0));
    const PathPoint beyond = pathCellCentre(10, columns() + 2);
    EXPECT_FALSE(pathCellFree(beyond.y, beyond.x, 0, 0));
}

std::vector<void*> marked;
void recordMark(void* object) { marked.push_back(object); }

TEST_F(PathGridTest, RemarkClearsFootprintsAndMarksEveryUnitNode) {
    makeGrid(8, 8, kExplored1);
    flagsAt(5, 5) |= 0x300 | 0x30000 | kPathMark;
    int unitA = 0, unitB = 0, shot = 0;
    SceneNode nodes[3]{};
    nodes[0].kind = kNodeKindUnitPart;
    nodes[0].owner = &unitA;
    nodes[1].kind = kNodeKindShot;
    nodes[1].owner = &shot;
    nodes[2].kind = kNodeKindUnitPart;
    nodes[2].owner = &unitB;
    nodes[0].next = &nodes[1];
    nodes[1].next = &nodes[2];
    marked.clear();
    const SlotOverride mark(pathWorldRoutines.clsMarkFootprint, recordMark);
    pathRemarkObjects(&nodes[0]);
    EXPECT_EQ(flagsAt(5, 5), kExplored1 | kPathMark);
    EXPECT_EQ(marked, (std::vector<void*>{&unitA, &unitB}));
}

// ---- Reachability -------------------------------------------------------------------

TEST_F(PathGridTest, MarkReachableFloodsTheRegionOfTheClasses) {
    makeGrid(8, 8, kExplored1);
    // A wall down column 12, blocked for size class 2 only, with a gap at
    // row 20 that is impassable for terrain class 1.
    for (int32_t r = 1; r + 1 < rows(); ++r) flagsAt(r, 12) |= 0x100 << 2;
    flagsAt(20, 12) = kExplored1 | 0x1000000 << 1;
    flagsAt(3, 3) |= kPathMark;
    const PathPoint start = pathCellCentre(10, 5);

    struct Case {
        uint32_t sizeClass, terrainClass;
        bool crosses;
    };
    for (const Case k : {Case{2, 0, true}, Case{2, 1, false}, Case{3, 1, true}}) {
        pathMarkReachable(start.y, start.x, k.sizeClass, k.terrainClass);
        EXPECT_NE(flagsAt(3, 3) & kPathMark, 0u);
        EXPECT_NE(flagsAt(25, 11) & kPathMark, 0u);
        EXPECT_EQ((flagsAt(5, 20) & kPathMark) != 0, k.crosses) << k.sizeClass << " " << k.terrainClass;
        EXPECT_EQ(flagsAt(0, 0) & kPathMark, 0u);
    }
    // A start outside the grid marks nothing.
    const PathPoint outside = pathCellCentre(-5, -5);
    pathMarkReachable(outside.y, outside.x, 0, 0);
    EXPECT_TRUE(cellsWith(kPathMark).empty());
    // The step fill starts only on a cell that passes the mask itself.
    pathFloodMarkStep(grid().index(10, 12), 0x400 | kPathImpassable);
    EXPECT_TRUE(cellsWith(kPathMark).empty());
    pathFloodMarkStep(grid().index(10, 11), 0x400 | 0x2000000 | kPathImpassable);
    EXPECT_NE(flagsAt(3, 3) & kPathMark, 0u);
    EXPECT_EQ(flagsAt(3, 20) & kPathMark, 0u);
}

}  // namespace
