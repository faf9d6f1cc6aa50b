/*
 * Decides whether a building would split the passable ground around it, using two flood fills over
 * the marks and distance words of the shared path grid. The check opens a large disc, fills it
 * from the site, takes out the building's disc, erases one piece that touches the rim and looks
 * for another. Each stage reads the marks left by the one before, so their order is fixed.
 */
#include "world/site_connectivity.h"

#include <array>

#include "world/path_grid.h"

namespace {

void unmarkDisc(int64_t radius, int32_t y, int32_t x) {
    const int64_t extent = radius + kPathSiteRing + kPathFootprintMargin;
    // A negative extent gives limit -1, which no squared distance meets, so no cell is touched.
    // Radius 1000 reaches 1000 + 2600 + 499 = 4099.
    const int64_t limit = extent < 0 ? -1 : extent * extent;
    pathWalkDisc(
        y, x, [limit](int64_t d2) { return d2 <= limit; },
        [](PathCell& cell, int64_t) {
            cell.flags &= ~kPathMark;
            ++cell.distance;
        });
}

// The first cell, in memory order over rows 4 to H - 5, that the fill
// reached outside the building's disc and that lies on the large disc's rim
// (a neighbour outside every disc); none: the cell count.
uint32_t findRimCell() {
    const PathGrid& grid = pathGrid;
    constexpr std::array<PathCellPos, 6> kNeighbours{{{-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}}};
    const auto height = static_cast<int32_t>(grid.height);
    const auto width = static_cast<int32_t>(grid.width);
    for (int32_t r = 4; r <= height - 5; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const PathCell& cell = grid.at(r, c);
            // Cells outside every disc are still marked, so the mark alone does not prove that the
            // fill came here.
            if ((cell.flags & kPathImpassable) != 0 || cell.distance == 0 || (cell.flags & kPathMark) == 0) continue;
            for (const PathCellPos step : kNeighbours) {
                const int32_t nr = r + step.row;
                const int32_t nc = c + step.column;
                if (grid.holds(nr, nc) && grid.at(nr, nc).distance == 0) return grid.index(r, c);
            }
        }
    }
    return grid.cellCount();
}

}  // namespace

void pathUnmarkSiteDisc(int32_t radius, int32_t y, int32_t x) {
    pathForgetScratch();
    unmarkDisc(radius, y, x);
}

void pathSiteFill(uint32_t cell) {
    pathFill(
        cell, true, [](const PathCell& c) { return (c.flags & kPathSiteFillStop) == 0; },
        [](PathCell& c, uint32_t) { c.flags |= kPathMark; });
}

void pathSiteFillStep(uint32_t cell) {
    // The distance test keeps the erasing inside the discs; the marked ground beyond them would
    // otherwise carry it round to the other pieces.
    pathFill(
        cell, false, [](const PathCell& c) { return (c.flags & kPathMark) != 0 && c.distance != 0; },
        [](PathCell& c, uint32_t) { c.flags &= ~kPathMark; });
}

bool pathCheckSite(int32_t radius, int32_t y, int32_t x) {
    const PathGrid& grid = pathGrid;
    if (grid.cells == nullptr) return false;
    pathForgetScratch();
    const uint32_t count = grid.cellCount();
    for (uint32_t i = 0; i < count; ++i) {
        grid.cells[i].flags |= kPathMark;
        grid.cells[i].distance = 0;
    }
    unmarkDisc(int64_t{radius} * 3, y, x);
    const PathCellPos site = pathCellOf(y, x);
    if (!grid.holds(site.row, site.column)) return false;
    pathSiteFill(grid.index(site.row, site.column));
    unmarkDisc(radius, y, x);

    const uint32_t rim = findRimCell();
    // No piece reaches the rim, so there is nothing to separate.
    if (rim == count) return true;
    pathSiteFillStep(rim);
    return findRimCell() == count;
}
