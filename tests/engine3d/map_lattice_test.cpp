// The lattice queries: world to lattice, the nearest vertex, values
// interpolated over the lattice triangles, the ground normal, the explored
// test and the block masks, with the map's edges and border ring.
#include "engine3d/map_lattice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine3d/fixed_math.h"
#include "engine3d/model_nodes.h"
#include "support/map_builder.h"
#include "support/slot_override.h"

namespace {

// A cell's x depends on its row as well, because each row starts about half a column (1152)
// further right than the one above. Its y depends on the row alone and falls as the row number
// grows.
int32_t worldX(uint32_t row, uint32_t column) { return mapCellWorldX(row, column); }
int32_t worldY(uint32_t row) { return mapCellWorldY(row); }

// The border ring as the loader sets it.
uint32_t borderOf(uint32_t width, uint32_t height, uint32_t r, uint32_t c) {
    // The tests are independent, so a corner cell gets two bits and the cell of a one-by-one map
    // would get all four.
    uint32_t flags = 0;
    if (r == 0) flags |= kCellFirstRow;
    if (c == 0) flags |= kCellFirstColumn;
    if (c == width - 1) flags |= kCellLastColumn;
    if (r == height - 1) flags |= kCellLastRow;
    return flags;
}

// A map with its border ring and heights from the rule.
Bytes mapWith(uint32_t width, uint32_t height, const std::function<MapCellSpec(uint32_t, uint32_t)>& rule) {
    // The ring is added to whatever flags the rule sets, so a rule may choose its own flags and
    // need not know the size of the map.
    return buildMap(width, height, 0, [&](uint32_t r, uint32_t c) {
        MapCellSpec cell = rule(r, c);
        cell.flags |= borderOf(width, height, r, c);
        return cell;
    });
}

// Points into the byte vector without copying; the vector must outlive every query made on the
// result.
const MapRecord* recordOf(const Bytes& bytes) { return reinterpret_cast<const MapRecord*>(bytes.data()); }

// A point at lattice fractions u, v (of 4096) inside the rhombus of (r, c).
struct WorldPoint {
    int32_t x, y;
};
WorldPoint inside(uint32_t r, uint32_t c, int32_t u, int32_t v) {
    // One column adds 2305 to x; one row adds 1152 to x and takes 1999 off y. For u = v = 2048 the
    // point lies 1728 right of the vertex and 999 below it. Fractions are cut to whole units, so
    // converting back gives nearly, not exactly, u and v.
    return {worldX(r, c) + (2305 * u + 1152 * v) / 4096, worldY(r) - 1999 * v / 4096};
}

TEST(MapLattice, WorldToLatticeOfVertices) {
    struct Case {
        int32_t x, y;
        Fix12 column, row;
    };
    // Results are in 4096ths of a step and rounded down, so a vertex can come out a little short,
    // such as 4094 or 4095 for 4096. In the last case the row above would start 1152 further left,
    // which puts x = 0 half a column along it: 2048.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1152, -1999, 0, 4094},         // vertex (1, 0)
        {2305, 0, 4095, 0},             // vertex (0, 1)
        {2305 * 3, 0, 3 * 4096 - 1, 0}, // vertex (0, 3)
        {-2305, 0, -4096, 0},           // left of the map: towards minus infinity
        {0, 1999, 2048, -4096},         // above the first row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const LatticePoint p = mapWorldToLattice(c.x, c.y);
        EXPECT_EQ(p.column, c.column);
        EXPECT_EQ(p.row, c.row);
    }
}

// Every vertex of the first 2048 rows, and of a long row, is its own nearest.
TEST(MapLattice, EveryVertexIsItsOwnNearest) {
    // One tall and one wide map, so that rounding which grows with the distance from the origin
    // would show along both axes.
    for (const auto& [width, height] : {std::pair{4u, 2048u}, std::pair{2048u, 3u}}) {
        const Bytes bytes = mapWith(width, height, [](uint32_t r, uint32_t c) {
            // Columns stay below 10000, so the height names the cell uniquely and a wrong
            // neighbour cannot pass by chance.
            return MapCellSpec{.ground = static_cast<int32_t>(r * 10000 + c), .surfaceOffset = 7};
        });
        for (uint32_t r = 0; r < height; ++r) {
            for (uint32_t c = 0; c < width; ++c) {
                const auto v = mapNearestVertex(recordOf(bytes), worldX(r, c), worldY(r));
                ASSERT_TRUE(v.has_value()) << r << "," << c;
                ASSERT_EQ(v->height, static_cast<int32_t>(r * 10000 + c)) << r << "," << c;
                ASSERT_EQ(v->x, worldX(r, c));
                ASSERT_EQ(v->y, worldY(r));
            }
        }
        // The surface vertex adds the offset to the ground: 10000 + 2 + 7 = 10009.
        const auto s = mapNearestSurfaceVertex(recordOf(bytes), worldX(1, 2), worldY(1));
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->height, 10000 + 2 + 7);
    }
}

TEST(MapLattice, NearestVertexRoundsToTheClosestAndRefusesPointsOffTheMap) {
    const Bytes bytes = mapWith(5, 4, [](uint32_t r, uint32_t c) {
        // The last digit of a height is the column, and the depth is that column less 2, from -2
        // to 2. No height is negative, which leaves -1 free to mark a point off the map.
        return MapCellSpec{.ground = static_cast<int32_t>(10 * r + c), .surfaceOffset = static_cast<int32_t>(c) - 2};
    });
    const MapRecord* map = recordOf(bytes);
    struct Case {
        const char* what;
        int32_t x, y;
        int32_t height;  // -1: off the map
    };
    // Half a column is 1152.5 and half a row 999.5. So 1000 to the right stays on column 2 while
    // 1160 moves on to 3, and 900 down stays on row 2, while 1100 beyond an edge row rounds to a
    // row that does not exist.
    const Case cases[] = {
        {"a little right of (1, 2)", worldX(1, 2) + 1000, worldY(1), 12},
        {"a little more than half way to (1, 3)", worldX(1, 2) + 1160, worldY(1), 13},
        {"a little below (2, 3)", worldX(2, 3), worldY(2) - 900, 23},
        {"the last vertex", worldX(3, 4), worldY(3), 34},
        {"half a step left of the first column", -1160, 0, -1},
        {"above the first row", 0, 1100, -1},
        {"right of the last column", worldX(0, 4) + 1200, 0, -1},
        {"below the last row", worldX(3, 0), worldY(3) - 1100, -1},
        {"far away", 0x7fffffff, -0x7fffffff, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = mapNearestVertex(map, c.x, c.y);
        if (c.height < 0) {
            EXPECT_FALSE(v.has_value());
            // The depth query returns a plain number, so off the map it gives 0, the same as a
            // cell whose offset is 0; a caller who must know the difference has to ask for the
            // vertex.
            EXPECT_EQ(mapDepthAtVertex(map, c.x, c.y), 0);
            EXPECT_FALSE(mapNearestSurfaceVertex(map, c.x, c.y).has_value());
        } else {
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(v->height, c.height);
            EXPECT_EQ(mapDepthAtVertex(map, c.x, c.y), c.height % 10 - 2);
        }
    }
}

// A 7 x 6 map of uneven heights, offsets and normals. Neighbours differ
// little, so that a vertex's own value is what it gives (a vertex maps to a
// lattice point a few 4096ths short of it, into the rhombus before it).
Bytes unevenMap() {
    return mapWith(7, 6, [](uint32_t r, uint32_t c) {
        // The product wraps in unsigned arithmetic and the remainder gives heights from -400 to
        // 400. A point two 4096ths short of a vertex is then off by less than 1 along a column,
        // since 800 * 2 / 4096 is about 0.4.
        const auto h = static_cast<int32_t>((r * 7 + c) * 2654435761u % 801) - 400;
        return MapCellSpec{.ground = h,
                           .surfaceOffset = static_cast<int32_t>(r * 100) - static_cast<int32_t>(c * 37),
                           .groundNormal = (0x3000u + r * 0x100) << 16 | (c * 0x200)};
    });
}

TEST(MapLattice, InterpolatedValuesAreTheVertexValuesAtInnerVertices) {
    const Bytes bytes = unevenMap();
    const MapRecord* map = recordOf(bytes);
    const ConstMapRecordView view = ConstMapRecordView::over(bytes.data(), uint32_t(bytes.size())).value();
    // Starts at 2 because a vertex converts to a point just short of itself: (1, 1) would fall
    // into a rhombus that touches the border ring, where these queries return nothing.
    for (uint32_t r = 2; r <= 3; ++r) {
        for (uint32_t c = 2; c <= 4; ++c) {
            SCOPED_TRACE(testing::Message() << r << "," << c);
            const ConstMapCell cell = view.cell(r, c);
            const int32_t x = worldX(r, c);
            const int32_t y = worldY(r);
            EXPECT_NEAR(mapGroundHeightAt(map, x, y).value(), cell.groundHeight(), 1);
            EXPECT_NEAR(mapDepthAt(map, x, y).value(), cell.surfaceOffset(), 1);
            EXPECT_NEAR(mapSurfaceHeightAt(map, x, y).value(), cell.groundHeight() + cell.surfaceOffset(), 1);
            const auto hn = mapGroundHeightNormalAt(map, x, y);
            ASSERT_TRUE(hn.has_value());
            // The combined query must give the very height of the plain one, with no tolerance.
            EXPECT_EQ(hn->height, mapGroundHeightAt(map, x, y));
            // The normal comes back through vectors as long as the weights
            // (4096): within a few angle units, more in heading the steeper
            // it stands.
            EXPECT_LE(std::abs(static_cast<int16_t>(hn->normal - cell.groundNormal())), 12);
            // The upper half of a normal is the elevation and the lower half the heading; they are
            // checked apart because their errors differ.
            const auto elevation = static_cast<int32_t>(hn->normal >> 16);
            EXPECT_LE(std::abs(elevation - static_cast<int32_t>(cell.groundNormal() >> 16)), 8);
        }
    }
}

// One raised corner at a time shows which triangle a point falls in and
// with what weight: only the near corner reaches the near triangle, only the
// far corner the far one, and the two diagonal corners both.
TEST(MapLattice, EachPointIsInterpolatedInItsOwnTriangle) {
    // A raise of 4096 * 16 makes each 4096th of weight worth exactly 16, so the heights can be
    // compared without any rounding allowance.
    constexpr int32_t kRaise = 4096 * 16;
    struct Corner {
        const char* what;
        uint32_t dr, dc;
    };
    const Corner corners[] = {{"near", 0, 0}, {"right", 0, 1}, {"below", 1, 0}, {"far", 1, 1}};
    for (const Corner& corner : corners) {
        SCOPED_TRACE(corner.what);
        const Bytes bytes = mapWith(6, 6, [&](uint32_t r, uint32_t c) {
            return MapCellSpec{.ground = (r == 2 + corner.dr && c == 2 + corner.dc) ? kRaise : 0};
        });
        for (int32_t u = 100; u < 4096; u += 300) {
            for (int32_t v = 100; v < 4096; v += 300) {
                const WorldPoint w = inside(2, 2, u, v);
                // The weights come from the converted point, not from u and v, because the trip
                // through whole world units moves the point slightly.
                const LatticePoint p = mapWorldToLattice(w.x, w.y);
                ASSERT_EQ(p.column >> 12, 2);
                ASSERT_EQ(p.row >> 12, 2);
                const int32_t pu = p.column & 0xfff;
                const int32_t pv = p.row & 0xfff;
                // The diagonal itself counts as the far triangle. Both formulas agree there: with
                // pu + pv = 4096, the right corner's weight 4096 - pv equals pu.
                const bool far = pu + pv >= 4096;
                // The three weights of a triangle add up to 4096. For pu = 1000, pv = 2000 they
                // are near 1096, right 1000 and below 2000; for pu = 3000, pv = 2000 they are
                // right 2096, below 1096 and far 904.
                int32_t weight = 0;
                if (corner.dr == 0 && corner.dc == 0) weight = far ? 0 : 4096 - pu - pv;
                if (corner.dr == 0 && corner.dc == 1) weight = far ? 4096 - pv : pu;
                if (corner.dr == 1 && corner.dc == 0) weight = far ? 4096 - pu : pv;
                if (corner.dr == 1 && corner.dc == 1) weight = far ? pu + pv - 4096 : 0;
                ASSERT_EQ(mapGroundHeightAt(recordOf(bytes), w.x, w.y), weight * 16) << u << "," << v;
            }
        }
    }
}

// On a plane of world x and y every triangle gives the plane.
TEST(MapLattice, APlaneStaysAPlaneBetweenVertices) {
    const Bytes bytes = mapWith(8, 8, [](uint32_t r, uint32_t c) {
        return MapCellSpec{.ground = 3 * worldX(r, c) / 4 - worldY(r) / 2 + 500};
    });
    // The steps of 517 and 401 do not divide the lattice spacing, so the samples fall at many
    // different places in the triangles.
    for (int32_t x = worldX(1, 1); x < worldX(5, 5); x += 517) {
        // y runs downwards because later rows have smaller y.
        for (int32_t y = worldY(1) - 10; y > worldY(5); y -= 401) {
            const auto h = mapGroundHeightAt(recordOf(bytes), x, y);
            if (!h) continue;  // beside the rhombi of the inner rows
            // The plane rises by about 1728 per column, so one 4096th of a step is worth about
            // 0.4. The allowance of 8 covers the rounding of the position, the vertices and the
            // divisions.
            EXPECT_NEAR(*h, 3 * x / 4 - y / 2 + 500, 8) << x << "," << y;
        }
    }
}

TEST(MapLattice, TheBorderRingAndTheEdgesRefuseEveryInterpolatingQuery) {
    const Bytes bytes = unevenMap();  // 7 columns, 6 rows
    const MapRecord* map = recordOf(bytes);
    struct Case {
        const char* what;
        WorldPoint at;
        bool inside;
    };
    // Rhombus (r, c) uses rows r and r + 1 and columns c and c + 1, and no corner may lie on the
    // ring. With 7 columns and 6 rows, (3, 4) reaches row 4 and column 5, the last inner ones; (4,
    // 2) reaches row 5 and (2, 5) column 6, both on the ring.
    const Case cases[] = {
        {"an inner rhombus", inside(2, 3, 1000, 2000), true},
        {"the last inner rhombus", inside(3, 4, 3000, 3000), true},
        {"the first row", inside(0, 2, 1000, 1000), false},
        {"the first column", inside(2, 0, 1000, 1000), false},
        {"far corner in the last row", inside(4, 2, 100, 100), false},
        {"far corner in the last column", inside(2, 5, 100, 100), false},
        {"the last row itself", inside(5, 2, 100, 100), false},
        {"left of the map", {-3000, -4000}, false},
        {"above the map", {3000, 4000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mapGroundHeightAt(map, c.at.x, c.at.y).has_value(), c.inside);
        EXPECT_EQ(mapDepthAt(map, c.at.x, c.at.y).has_value(), c.inside);
        EXPECT_EQ(mapSurfaceHeightAt(map, c.at.x, c.at.y).has_value(), c.inside);
        EXPECT_EQ(mapTopHeightAt(map, c.at.x, c.at.y).has_value(), c.inside);
        EXPECT_EQ(mapGroundHeightNormalAt(map, c.at.x, c.at.y).has_value(), c.inside);
        // Only the interpolating queries stop at the ring. The nearest vertex is still found
        // there, so every point of the table that is on the map must have one.
        if (c.at.x >= 0 && c.at.y <= 0) {
            EXPECT_TRUE(mapNearestVertex(map, c.at.x, c.at.y).has_value());
        }
    }
    EXPECT_FALSE(mapGroundHeightAt(nullptr, 0, 0).has_value()) << "no map";
    EXPECT_FALSE(mapNearestVertex(nullptr, 0, 0).has_value());
    EXPECT_FALSE(mapIsKnown(nullptr, 0, 0, 0));
}

// A damaged map without its ring: the rhombi at the last row and column
// would reach past the cells.
TEST(MapLattice, AMapWithoutItsRingIsStillNotReadPastItsCells) {
    // Built directly and not through mapWith, so no cell has a border bit.
    const Bytes bytes = buildMap(4, 3, 0, [](uint32_t, uint32_t) { return MapCellSpec{.ground = 40}; });
    const MapRecord* map = recordOf(bytes);
    EXPECT_EQ(mapGroundHeightAt(map, inside(0, 0, 10, 10).x, inside(0, 0, 10, 10).y), 40);
    // In a map of 4 columns and 3 rows, (2, 1) would need row 3 and (1, 3) column 4, which in
    // storage is the first cell of the next row. The queries must therefore compare with the map's
    // size and not rely on the ring alone.
    for (const WorldPoint w : {inside(2, 1, 100, 100), inside(1, 3, 100, 100), inside(2, 3, 10, 10)}) {
        EXPECT_FALSE(mapGroundHeightAt(map, w.x, w.y).has_value());
        EXPECT_FALSE(mapGroundHeightNormalAt(map, w.x, w.y).has_value());
    }
}

TEST(MapLattice, TheTopIsTheWaterOnlyWhereTheOffsetIsNotNegative) {
    for (const int32_t offset : {-1, 0, 1, 250, -250}) {
        SCOPED_TRACE(offset);
        const Bytes bytes = mapWith(5, 5, [&](uint32_t r, uint32_t c) {
            return MapCellSpec{.ground = static_cast<int32_t>(100 * r + 10 * c), .surfaceOffset = offset};
        });
        const WorldPoint w = inside(2, 2, 1000, 500);
        const auto ground = mapGroundHeightAt(recordOf(bytes), w.x, w.y);
        ASSERT_TRUE(ground.has_value());
        // The offset is the same in every cell and the weights add up to 4096, so interpolation
        // must return it exactly, for negative values too.
        EXPECT_EQ(mapDepthAt(recordOf(bytes), w.x, w.y), offset);
        EXPECT_EQ(mapSurfaceHeightAt(recordOf(bytes), w.x, w.y), *ground + offset);
        // A negative offset puts the surface below the ground, and the top is then the ground
        // itself: with -250 the surface query goes down by 250 while this one stays.
        EXPECT_EQ(mapTopHeightAt(recordOf(bytes), w.x, w.y), *ground + (offset >= 0 ? offset : 0));
    }
}

TEST(MapLattice, EqualNormalsGiveThatNormalEverywhereInTheRhombus) {
    // Vectors as long as the weights (4096) hold the angles to a few units;
    // the heading less well the steeper the normal stands.
    struct Case {
        uint32_t normal;
        int headingTolerance;
    };
    // The tolerance 0 marks the upright normal, whose heading is skipped below. Heading 0x7ff0
    // lies next to the point where a signed 16-bit angle changes sign.
    const Case cases[] = {{0x40000000u, 0}, {0x30001000u, 12}, {0x2000c000u, 8}, {0x38007ff0u, 24}};
    for (const auto [normal, headingTolerance] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << normal);
        const Bytes bytes = mapWith(5, 5, [&](uint32_t, uint32_t) { return MapCellSpec{.groundNormal = normal}; });
        // A point in the near triangle, one in the far triangle (3000 + 3500 is above 4096) and
        // one about on the diagonal, so both sets of corners are used.
        for (const WorldPoint w : {inside(2, 2, 100, 200), inside(2, 2, 3000, 3500), inside(1, 2, 2048, 2048)}) {
            const auto hn = mapGroundHeightNormalAt(recordOf(bytes), w.x, w.y);
            ASSERT_TRUE(hn.has_value());
            const auto elevation = static_cast<int16_t>(hn->normal >> 16);
            EXPECT_LE(std::abs(elevation - static_cast<int16_t>(normal >> 16)), 8);
            if (headingTolerance != 0) {  // straight up has no heading to speak of
                // Cutting the difference to 16 signed bits measures the shorter way round the
                // circle, so 0xffff and 0x0000 count as one unit apart.
                EXPECT_LE(std::abs(static_cast<int16_t>((hn->normal & 0xffff) - (normal & 0xffff))), headingTolerance);
            }
        }
    }
}

TEST(MapLattice, TheNormalLeansTowardsTheHeavierCorner) {
    // Near corner leaning to +x (heading 0), the others to +y (heading 0x4000),
    // all at elevation 0x2000.
    const Bytes bytes = mapWith(5, 5, [](uint32_t r, uint32_t c) {
        return MapCellSpec{.groundNormal = (r == 2 && c == 2) ? 0x20000000u : 0x20004000u};
    });
    // Here the near corner has about 3900 of the 4096 parts, so the heading stays close to 0.
    const WorldPoint nearCorner = inside(2, 2, 100, 100);
    // A third of the way along both axes the three corners weigh the same. One part points to +x
    // and two to +y, a heading of about 63 degrees or 0x2d00, between the two limits below.
    const WorldPoint nearMiddle = inside(2, 2, 1365, 1365);
    const auto a = mapGroundHeightNormalAt(recordOf(bytes), nearCorner.x, nearCorner.y);
    const auto b = mapGroundHeightNormalAt(recordOf(bytes), nearMiddle.x, nearMiddle.y);
    ASSERT_TRUE(a && b);
    EXPECT_LT(a->normal & 0xffff, 0x0800u);
    EXPECT_GT(b->normal & 0xffff, 0x2000u);
    EXPECT_LT(b->normal & 0xffff, 0x3000u);
}

TEST(MapLattice, KnownIgnoresBitsOneAndTwoOfTheVisibilityByte) {
    struct Case {
        uint8_t visibility;
        bool known;
    };
    const Case cases[] = {{0x00, false}, {0x01, true}, {0x02, false}, {0x04, false}, {0x06, false},
                          {0x08, true},  {0x80, true}, {0x87, true},  {0x40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.visibility));
        const Bytes bytes = mapWith(3, 3, [&](uint32_t r, uint32_t col) {
            MapCellSpec cell;
            // Only player 5's byte of the middle cell is set, so a query that reads another cell
            // or another player's byte gives false.
            if (r == 1 && col == 1) cell.visibility[5] = c.visibility;
            return cell;
        });
        const MapRecord* map = recordOf(bytes);
        // 300 to the right and 200 down is less than half a step either way, so the answer still
        // comes from cell (1, 1).
        EXPECT_EQ(mapIsKnown(map, worldX(1, 1) + 300, worldY(1) - 200, 5), c.known);
        EXPECT_FALSE(mapIsKnown(map, worldX(1, 1), worldY(1), 4));
    }
    const Bytes all = mapWith(3, 3, [](uint32_t, uint32_t) {
        MapCellSpec cell;
        cell.visibility.fill(0xff);
        return cell;
    });
    // Vertex (0, 0) is on the border ring: this test goes by the nearest vertex and, unlike the
    // interpolated heights, also answers there.
    EXPECT_TRUE(mapIsKnown(recordOf(all), 0, 0, 7));
    EXPECT_FALSE(mapIsKnown(recordOf(all), 0, 0, 8)) << "players are 0 to 7";
    EXPECT_FALSE(mapIsKnown(recordOf(all), -2000, 0, 0)) << "off the map";
}

TEST(MapLattice, HeightQueriesByPlacementKind) {
    const Bytes bytes = mapWith(5, 5, [](uint32_t r, uint32_t c) {
        return MapCellSpec{.ground = static_cast<int32_t>(100 * r + c), .surfaceOffset = -50};
    });
    const WorldPoint w = inside(2, 1, 700, 300);
    const auto ground = mapGroundHeightAt(recordOf(bytes), w.x, w.y).value();
    // Kind 1 alone adds the offset, even below the ground. The loop runs over the whole table, so
    // a kind added there needs an expected value here as well.
    const int32_t expected[5] = {ground, ground - 50, ground, ground, ground};
    for (size_t kind = 0; kind < HeightQueryTable.size(); ++kind) {
        EXPECT_EQ(HeightQueryTable[kind](recordOf(bytes), w.x, w.y), expected[kind]) << kind;
    }
}

TEST(MapLattice, BlockMasks) {
    struct Case {
        int32_t centre, radius;
        uint32_t mask;
    };
    // Blocks are 16384 units wide, and block n sets bit n modulo 32. A span from 0 to 32768
    // touches blocks 0, 1 and 2, hence 0x7, and block -40 gives bit 24 because -40 + 64 = 24. A
    // negative radius ends before it starts and sets nothing.
    const Case cases[] = {
        {0, 0, 0x1},
        {32 * 16384 - 1, 1, 0x80000001u},  // block 31 into block 32
        {16384, 16384, 0x7},
        {0, 16 * 16384 - 1, 0xffffffffu},  // blocks -16 .. 15: 32 of them
        {-40 * 16384, 0, 1u << 24},
        {5 * 16384, -1, 0},  // an empty span
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapBlockMask(c.centre, c.radius), c.mask) << c.centre << " " << c.radius;
    }
    // The first and third masks are compared with each other, as are the second and fourth, and
    // both pairs must share a bit. Blocks 32 apart use the same bit, so a shared bit means a
    // possible overlap, not a certain one.
    EXPECT_TRUE(mapBlockMasksOverlap(0x3, 0x10, 0x2, 0x30));
    EXPECT_FALSE(mapBlockMasksOverlap(0x3, 0x10, 0x4, 0x10));
    EXPECT_FALSE(mapBlockMasksOverlap(0x3, 0x10, 0x3, 0x20));
    EXPECT_FALSE(mapBlockMasksOverlap(0, 0xffffffff, 0xffffffff, 0xffffffff));
}

// The model code asks these queries from the start: a view that shows a map
// places its nodes on that map's ground.
const Bytes* shownMap = nullptr;
// Ignores the view it is given and answers with the map the test has chosen, so shownMap must be
// set before any placement.
const MapRecord* viewShowing(const ViewRecord*) { return recordOf(*shownMap); }

TEST(MapLattice, PlacementsStandOnTheShownMap) {
    const Bytes bytes = mapWith(5, 5, [](uint32_t r, uint32_t c) {
        return MapCellSpec{.ground = static_cast<int32_t>(300 * r + 20 * c), .surfaceOffset = 40};
    });
    shownMap = &bytes;
    SlotOverride<decltype(modelWorldRoutines.viewMap)> view(modelWorldRoutines.viewMap, viewShowing);
    // Placement needs some view pointer to hand on. This one does not point to a real view, which
    // works only because the replaced routine never looks at it.
    auto* anyView = reinterpret_cast<ViewRecord*>(&shownMap);
    const WorldPoint w = inside(2, 1, 900, 2500);
    SceneNode node{};
    ASSERT_TRUE(modelPlaceOnGround(anyView, node, w.x, w.y, 5));
    // The last argument is a height above the ground, and the third component of the node's
    // position receives the sum.
    EXPECT_EQ(node.world.t[2], mapGroundHeightAt(recordOf(bytes), w.x, w.y).value() + 5);
    ASSERT_TRUE(modelPlaceOnSurface(anyView, node, w.x, w.y, 0));
    // With height 0 the node stands on the surface, which lies the uniform offset of 40 above the
    // ground.
    EXPECT_EQ(node.world.t[2], mapGroundHeightAt(recordOf(bytes), w.x, w.y).value() + 40);
    // Where the map has no ground height the placement reports failure, which a caller must check
    // before relying on the node's position.
    EXPECT_FALSE(modelPlaceOnGround(anyView, node, -5000, 0, 0)) << "off the map";
}

}  // namespace
