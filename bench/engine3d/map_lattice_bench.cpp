// The height queries every moving object makes every tick and every drawn
// object makes every frame, at points spread over a level-sized map.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engine3d/map_lattice.h"
#include "platform/le_bytes.h"

namespace {

// Times four queries on a made-up map of 128 x 128 cells. makeMap fills a map record in a byte
// block, makePoints spreads 4096 positions over the lattice, and BM_Query runs the function given
// as its template argument over them in turn. Both use fixed seeds, so all four queries are timed
// on the same map and points.
constexpr uint32_t kSide = 128;
constexpr std::size_t kPoints = 4096;

// A map with its border ring, uneven heights and normals, some water.
std::vector<uint8_t> makeMap() {
    std::vector<uint8_t> block(mapRecordSize(kSide, kSide), 0);
    // The view below is given only the block and its length, so the sides have to be in the header
    // before it is made.
    storeLe32(block.data(), kMapMagic);
    storeLe32(block.data() + kMapWidth, kSide);
    storeLe32(block.data() + kMapHeight, kSide);
    std::mt19937 random(3);
    const auto view = MapRecordView::over(block.data(), static_cast<uint32_t>(block.size())).value();
    for (uint32_t r = 0; r < kSide; ++r) {
        for (uint32_t c = 0; c < kSide; ++c) {
            const MapCell cell = view.cell(r, c);
            cell.setSignedWord(kCellWorldX, mapCellWorldX(r, c));
            cell.setSignedWord(kCellWorldY, mapCellWorldY(r));
            cell.setGroundHeight(static_cast<int32_t>(random() % 4000));
            cell.setSurfaceOffset(static_cast<int32_t>(random() % 600) - 300);
            cell.setWord(kCellGroundNormal, (0x3000u + random() % 0x1000) << 16 | (random() & 0xffff));
            CellFlags flags = 0;
            // Separate tests, because a corner cell lies on two edges: cell (0, 0) gets both
            // kCellFirstRow and kCellFirstColumn.
            if (r == 0) flags |= kCellFirstRow;
            if (c == 0) flags |= kCellFirstColumn;
            if (c == kSide - 1) flags |= kCellLastColumn;
            if (r == kSide - 1) flags |= kCellLastRow;
            cell.setFlags(flags);
        }
    }
    return block;
}

std::array<std::pair<int32_t, int32_t>, kPoints> makePoints() {
    std::mt19937 random(4);
    std::array<std::pair<int32_t, int32_t>, kPoints> points{};
    for (auto& p : points) {
        const auto r = static_cast<int32_t>(random() % (kSide * 4096));
        const auto c = static_cast<int32_t>(random() % (kSide * 4096));
        // r and c count 4096ths of a row and a column. One column on (c = 4096) adds 2305 to the
        // first value; one row on (r = 4096) adds 1152 to it and takes 1999 from the second. The
        // largest sum, about 1.81 billion, fits an int32_t.
        p = {(2305 * c + 1152 * r) / 4096, -1999 * (r / 16) / 256};
    }
    return points;
}

// The query is fixed at compile time, so no function pointer is chosen inside the timed loop.
template <auto Query>
void BM_Query(benchmark::State& state) {
    const std::vector<uint8_t> block = makeMap();
    const auto* map = reinterpret_cast<const MapRecord*>(block.data());
    const auto points = makePoints();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Query(map, points[i].first, points[i].second));
        i = (i + 1) % kPoints;
    }
}
BENCHMARK_TEMPLATE(BM_Query, mapGroundHeightAt)->Name("BM_MapGroundHeightAt");
BENCHMARK_TEMPLATE(BM_Query, mapTopHeightAt)->Name("BM_MapTopHeightAt");
BENCHMARK_TEMPLATE(BM_Query, mapGroundHeightNormalAt)->Name("BM_MapGroundHeightNormalAt");
BENCHMARK_TEMPLATE(BM_Query, mapNearestVertex)->Name("BM_MapNearestVertex");

}  // namespace
