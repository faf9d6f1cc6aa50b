// A movement grid for the path tests: allocated for a built map, then set
// cell by cell, so each test draws the ground it needs (explored field,
// walls, costly patches) without a terrain build in between.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/memory.h"
#include "support/map_builder.h"
#include "world/path_grid.h"

inline const MapRecord* pathTestRecord(const Bytes& bytes) { return reinterpret_cast<const MapRecord*>(bytes.data()); }

class PathGridTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }
    void TearDown() override { pathFreeGrid(); }

    // A grid of 4 x 4 cells per map cell; every cell not on the outer ring
    // gets `flags`, every distance is not reached.
    void makeGrid(uint32_t mapWidth, uint32_t mapHeight, uint32_t flags) {
        const Bytes map = buildMap(mapWidth, mapHeight);
        ASSERT_TRUE(pathAllocGrid(pathTestRecord(map)).has_value());
        for (int32_t r = 1; r + 1 < rows(); ++r)
            for (int32_t c = 1; c + 1 < columns(); ++c) pathGrid.at(r, c).flags = flags;
    }
    static PathGrid& grid() { return pathGrid; }
    static int32_t rows() { return static_cast<int32_t>(pathGrid.height); }
    static int32_t columns() { return static_cast<int32_t>(pathGrid.width); }
    static uint32_t& flagsAt(int32_t r, int32_t c) { return pathGrid.at(r, c).flags; }
    static uint32_t distanceAt(int32_t r, int32_t c) { return pathGrid.at(r, c).distance; }

    // The grid's cells, for comparing whole states.
    static std::vector<PathCell> snapshot() {
        return {pathGrid.cells, pathGrid.cells + pathGrid.cellCount()};
    }
};

inline bool sameCells(const std::vector<PathCell>& a, const std::vector<PathCell>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].flags != b[i].flags || a[i].distance != b[i].distance) return false;
    return true;
}
