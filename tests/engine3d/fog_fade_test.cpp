// The fog fade: its table, the fade steps of a map and the immediate setting.
#include "engine3d/fog_fade.h"

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "platform/services.h"
#include "support/map_builder.h"
#include "support/slot_override.h"

namespace {

class FogFade : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }
    void SetUp() override { ASSERT_TRUE(fogInitFadeTable().has_value()); }
    void TearDown() override { fogFreeFadeTable(); }

    MapRecord* record() { return reinterpret_cast<MapRecord*>(map.data()); }
    uint8_t brightness(uint32_t row, uint32_t column) { return map[mapCellOffset(3, row, column) + 0x68]; }

    Bytes map = buildMap(3, 2);
};

struct FadeCase {
    uint8_t visibility;
    uint8_t brightness;
    uint8_t next;
};

TEST_F(FogFade, EachRowMovesTowardsItsTargetByAtMost21) {
    static constexpr FadeCase kCases[] = {
        {0x01, 0x00, 0x15}, {0x01, 0xf0, 0xff}, {0x01, 0xff, 0xff},  // odd below 0x80: fully lit
        {0x00, 0xff, 0xea}, {0x08, 0x10, 0x00}, {0x00, 0x00, 0x00},  // even below 0x80: black
        {0x80, 0x00, 0x15}, {0x80, 0x80, 0x87}, {0x80, 0x90, 0x87},  // explored: 0x87 from both sides
        {0x82, 0xff, 0xea}, {0x82, 0x87, 0x87},                      //
        {0x81, 0x87, 0x9c}, {0x83, 0x00, 0x15}, {0x84, 0xf0, 0xff},  // explored and more: fully lit
        {0xff, 0xea, 0xff},
    };
    ASSERT_NE(FogFadeTable, nullptr);
    for (const FadeCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.visibility) << " " << int(c.brightness));
        EXPECT_EQ(FogFadeTable[c.visibility * 256 + c.brightness], c.next);
    }
    // The two bytes form the index without arithmetic: the table starts on a
    // 64 KiB boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(FogFadeTable) % 0x10000, 0u);
}

TEST_F(FogFade, ABlackCellInSightIsFullyLitAfterThirteenSteps) {
    map[mapCellOffset(3, 1, 2) + 0x70 + 4] = 0x01;  // player 4 sees cell (1, 2)
    map[mapCellOffset(3, 1, 2) + 0x69] = 0x5a;      // upper bytes of the word
    map[mapCellOffset(3, 0, 0) + 0x68] = 0x40;      // unseen by player 4
    map[mapCellOffset(3, 0, 0) + 0x70 + 3] = 0x01;  // but seen by player 3
    for (int step = 1; step <= 12; ++step) fogFadeStep(record(), 4);
    EXPECT_EQ(brightness(1, 2), 252);
    fogFadeStep(record(), 4);
    EXPECT_EQ(brightness(1, 2), 0xff);
    EXPECT_EQ(map[mapCellOffset(3, 1, 2) + 0x69], 0x5a);
    EXPECT_EQ(brightness(0, 0), 0) << "faded by player 4's byte";
}

TEST_F(FogFade, SettingAtOnceAndFadingDifferForSomeBytes) {
    // (visibility, what fogSetNow gives, where the fade ends)
    static constexpr uint8_t kCases[][3] = {
        {0x84, 0x87, 0xff}, {0x08, 0xff, 0x00}, {0x01, 0xff, 0xff},
        {0x80, 0x87, 0x87}, {0x00, 0x00, 0x00}, {0x82, 0x87, 0x87},
    };
    for (const auto& [visibility, now, faded] : kCases) {
        SCOPED_TRACE(int(visibility));
        map[mapCellOffset(3, 0, 1) + 0x70] = visibility;
        map[mapCellOffset(3, 0, 1) + 0x68] = 0x33;
        map[mapCellOffset(3, 0, 1) + 0x6b] = 0x77;
        fogSetNow(record(), 0);
        EXPECT_EQ(brightness(0, 1), now);
        EXPECT_EQ(map[mapCellOffset(3, 0, 1) + 0x6b], 0x77);
        for (int step = 0; step < 13; ++step) fogFadeStep(record(), 0);
        EXPECT_EQ(brightness(0, 1), faded);
    }
}

TEST_F(FogFade, NoMapNoPlayerNoChange) {
    map[mapCellOffset(3, 0, 0) + 0x70] = 0x01;
    fogFadeStep(nullptr, 0);
    fogFadeStep(record(), 8);
    fogSetNow(record(), 8);
    EXPECT_EQ(brightness(0, 0), 0);
}

Result<void*> noMemory(uint32_t) { return failWith(kErrHeapNoFit); }

TEST_F(FogFade, WithoutMemoryThereIsNoTable) {
    fogFreeFadeTable();
    {
        SlotOverride<decltype(memoryServices.memAlloc)> fail{memoryServices.memAlloc, noMemory};
        const Result<> made = fogInitFadeTable();
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error(), kErrHeapNoFit);
    }
    EXPECT_EQ(FogFadeTable, nullptr);
    map[mapCellOffset(3, 0, 0) + 0x70] = 0x01;
    fogFadeStep(record(), 0);  // nothing to step with
    EXPECT_EQ(brightness(0, 0), 0);
}

}  // namespace
