// The building-site test: open ground, sites off the grid or on impassable
// cells, pockets, corridors a building would cut, and what it leaves in the
// grid.
#include "world/site_connectivity.h"

#include <gtest/gtest.h>

#include "world/path_grid.h"
#include "world/path_test_grid.h"

namespace {

constexpr uint32_t kKnown = 0x2;
constexpr uint32_t kBlocked0 = 0x100;
constexpr int32_t kRadius = 2000;  // building disc 5099, large disc 9099

class SiteTest : public PathGridTest {
protected:
    void SetUp() override { makeGrid(24, 24, kKnown); }  // 96 x 96 cells
    static PathPoint site() { return pathCellCentre(48, 48); }
    static bool check(int32_t radius = kRadius) { return pathCheckSite(radius, site().y, site().x); }
    // Blocks every row outside first..last.
    static void corridor(int32_t first, int32_t last) {
        for (int32_t r = 1; r + 1 < rows(); ++r)
            if (r < first || r > last)
                for (int32_t c = 1; c + 1 < columns(); ++c) flagsAt(r, c) |= kBlocked0;
    }
};

TEST_F(SiteTest, TheSiteDiscClearsMarksAndCountsVisitsWithinItsLimit) {
    for (uint32_t i = 0; i < grid().cellCount(); ++i) grid().cells[i] = {grid().cells[i].flags | kPathMark, 0};
    const PathPoint p{site().x + 123, site().y - 45};
    pathUnmarkSiteDisc(1000, p.y, p.x);
    const int64_t limit = int64_t{1000 + kPathSiteRing + kPathFootprintMargin} * (1000 + kPathSiteRing + 499);
    for (int32_t r = 1; r + 1 < rows(); ++r) {
        for (int32_t c = 1; c + 1 < columns(); ++c) {
            const PathPoint centre = pathCellCentre(r, c);
            const int64_t dx = centre.x - p.x;
            const int64_t dy = centre.y - p.y;
            const bool inside = dx * dx + dy * dy <= limit;
            ASSERT_EQ((flagsAt(r, c) & kPathMark) == 0, inside) << r << "," << c;
            ASSERT_EQ(distanceAt(r, c) != 0, inside) << r << "," << c;
            EXPECT_EQ(flagsAt(r, c) & ~kPathMark, kKnown);
        }
    }
}

TEST_F(SiteTest, OpenGroundIsAcceptedAndTheGridKeepsTheTestsScratch) {
    EXPECT_TRUE(check());
    // Outside the large disc every cell is marked and counted 0; the ring
    // between the discs, reached by the fill, was the one part touching the
    // rim and lost its marks again.
    EXPECT_NE(flagsAt(5, 5) & kPathMark, 0u);
    EXPECT_EQ(distanceAt(5, 5), 0u);
    EXPECT_NE(distanceAt(48, 62), 0u);
    EXPECT_EQ(flagsAt(48, 62) & kPathMark, 0u);
    EXPECT_EQ(flagsAt(48, 48) & kPathMark, 0u);
}

TEST_F(SiteTest, ASiteOffTheGridIsRefusedAndOneOnImpassableGroundAccepted) {
    const PathPoint off = pathCellCentre(-4, 10);
    EXPECT_FALSE(pathCheckSite(kRadius, off.y, off.x));
    const PathPoint beyond = pathCellCentre(10, columns() + 3);
    EXPECT_FALSE(pathCheckSite(kRadius, beyond.y, beyond.x));

    flagsAt(48, 48) |= kPathImpassable;
    EXPECT_TRUE(check());
}

TEST_F(SiteTest, APocketTheFillCannotLeaveIsAccepted) {
    // In the narrow corridor that the building would cut (below), but closed
    // off around the site: no reached ground touches the rim.
    corridor(45, 51);
    for (int32_t r = 1; r + 1 < rows(); ++r)
        for (int32_t c = 1; c + 1 < columns(); ++c)
            if (pathHexDistance(r, c, 48, 48) == 12) flagsAt(r, c) |= kBlocked0;
    EXPECT_TRUE(check());
}

TEST_F(SiteTest, ABuildingThatCutsACorridorIsRefused) {
    struct Case {
        int32_t first, last;
        bool accepted;
    };
    // A corridor of 7 rows (3500 units) is cut by the building's disc; one
    // of 25 rows (12500 units) leads round it.
    for (const Case k : {Case{45, 51, false}, Case{36, 60, true}}) {
        makeGrid(24, 24, kKnown);
        corridor(k.first, k.last);
        EXPECT_EQ(check(), k.accepted) << k.first << ".." << k.last;
    }
    // Ground that only size class 7 cannot cross does not stop the fill.
    makeGrid(24, 24, kKnown);
    for (int32_t r = 1; r + 1 < rows(); ++r)
        if (r < 45 || r > 51)
            for (int32_t c = 1; c + 1 < columns(); ++c) flagsAt(r, c) |= 0x8000;
    EXPECT_TRUE(check());
}

}  // namespace
