// The set-up's looked-up quotients against the divisions they stand for:
// every whole-pixel size the tables hold, both signs of an area, and sizes
// beside and past the tables' reach (which divide).
#include <gtest/gtest.h>

#include <cstdint>

#include "engine3d/filler_walk.h"

TEST(FillQuotients, EveryLookedUpQuotientIsTheDivisionsOwn) {
    for (int64_t n = 1; n <= kFillQuotientSizes + 2; ++n) {
        const int64_t size = n << 12;
        ASSERT_EQ(fillPerRow(size), 0x1000000 / size) << n;
        ASSERT_EQ(fillPerArea(size), (int64_t{1} << 36) / size) << n;
        ASSERT_EQ(fillPerArea(-size), (int64_t{1} << 36) / -size) << n;
    }
}

TEST(FillQuotients, SizesOffWholePixelsOrBeyondTheTablesDivide) {
    const int64_t sizes[] = {1, 7, 0xFFF, 0x1001, 0x2800, (kFillQuotientSizes << 12) - 1, kFillQuotientSizes << 12,
                             int64_t{1} << 24, (int64_t{1} << 24) + 1, int64_t{1} << 40, INT32_MAX};
    for (const int64_t size : sizes) {
        EXPECT_EQ(fillPerRow(size), 0x1000000 / size) << size;
        EXPECT_EQ(fillPerArea(size), (int64_t{1} << 36) / size) << size;
        EXPECT_EQ(fillPerArea(-size), (int64_t{1} << 36) / -size) << size;
    }
}
