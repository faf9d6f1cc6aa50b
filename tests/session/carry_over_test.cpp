// The campaign carry-over: what a mission's end keeps for the next one, by
// the mission's masks and exit areas, and what the next start makes of it.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "platform/le_bytes.h"
#include "world/object_pool.h"

namespace {

using namespace command_test;

std::optional<CarryMission> mission;
std::optional<CarryMission> currentMission() { return mission; }

class CarryOver : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        mission = CarryMission{};
        // Side 1 leaves through an exit at (0, 0) of radius 5000 and enters
        // the next mission at (100000, 200000).
        mission->radius[1] = 5000;
        mission->entryX[1] = 100000;
        mission->entryY[1] = 200000;
        playerWorld.records[1].techs[0] = 0x12;
        playerWorld.records[2].techs[0] = 0x34;
        sessionCarryOverClear();
    }
    SlotOverride<decltype(sessionRoutines.campaignMission)> mission_{sessionRoutines.campaignMission, currentMission};

    static uint32_t carried(uint32_t record, uint32_t field) {
        return loadLe32(playerWorld.carryUnits.data() + record * kCarryUnitRecordBytes + field);
    }
};

TEST_F(CarryOver, UnitsInsideTheExitAreaMoveToTheEntryAndDockedOnesStay) {
    make(kTank, 1, 1000, -2000);
    UnitRecord* docked = make(kTank, 1, 0, 0);
    make(kTank, 1, 9000, 0);  // outside the radius
    make(kTank, 2, 0, 0);     // side 2 has no exit
    docked->lead->dockLink = docked->lead;
    missionResult = 0;
    mission->carryMask = 1;
    sessionCarryOverSave();
    ASSERT_EQ(playerWorld.carryCount, 1u);
    EXPECT_EQ(carried(0, carry_unit::kTypeId), kTank);
    EXPECT_EQ(carried(0, carry_unit::kPlayer), 1u);
    EXPECT_EQ(static_cast<int32_t>(carried(0, carry_unit::kX)), 101000);
    EXPECT_EQ(static_cast<int32_t>(carried(0, carry_unit::kY)), 198000);
    // Technologies of the players with an exit area only.
    EXPECT_EQ(loadLe32(playerWorld.carryPlayers.data() + 1 * kCarryTechBytesPerPlayer), 0x12u);
    EXPECT_EQ(loadLe32(playerWorld.carryPlayers.data() + 2 * kCarryTechBytesPerPlayer), 0u);

    // The next mission's start makes them again and ORs the technologies in.
    playerWorld.records[1].techs[0] = 0x100;
    const uint32_t before = world_test::usedUnits();
    sessionCarryOverRestore();
    EXPECT_EQ(world_test::usedUnits(), before + 1);
    // ORed in (the new unit may grant technologies of its own as well).
    EXPECT_EQ(playerWorld.records[1].techs[0] & 0x112u, 0x112u);
}

TEST_F(CarryOver, TheMasksAreShiftedByTheResult) {
    make(kTank, 1, 0, 0);
    struct Case {
        uint32_t carryMask, keepMask;
        int32_t result;
        uint32_t count;   // records after the save (the earlier buffers held 7)
        uint32_t techs;   // side 1's first technology word after the save
    };
    const Case cases[] = {
        {0x1, 0x0, 0, 1, 0x12},   // carried
        {0x2, 0x0, 0, 0, 0},      // result 0: carry bit clear, techs written as zeros
        {0x2, 0x0, 1, 1, 0x12},   // result 1 shifts bit 1 down
        {0x1, 0x4, 2, 7, 0x99},   // result 2 keeps the buffers exactly as they were
    };
    for (const Case& c : cases) {
        playerWorld.carryCount = 7;
        storeLe32(playerWorld.carryPlayers.data() + kCarryTechBytesPerPlayer, 0x99);
        mission->carryMask = c.carryMask;
        mission->keepMask = c.keepMask;
        missionResult = c.result;
        sessionCarryOverSave();
        EXPECT_EQ(playerWorld.carryCount, c.count) << c.carryMask << " " << c.result;
        EXPECT_EQ(loadLe32(playerWorld.carryPlayers.data() + kCarryTechBytesPerPlayer), c.techs);
    }
    // No campaign: cleared.
    mission.reset();
    sessionCarryOverSave();
    EXPECT_EQ(playerWorld.carryCount, 0u);
}

TEST_F(CarryOver, AtMostFiveHundredTwelveUnitsAreCarried) {
    for (uint32_t i = 0; i < 600; ++i) make(kTank, 1, static_cast<int32_t>(i % 40) * 10, static_cast<int32_t>(i / 40) * 10);
    mission->carryMask = 1;
    missionResult = 0;
    sessionCarryOverSave();
    EXPECT_EQ(playerWorld.carryCount, kCarryUnitRecords);
}

}  // namespace
