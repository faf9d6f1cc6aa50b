// The campaign carry-over: what a mission's end keeps for the next one, by
// the mission's masks and exit areas, and what the next start makes of it.
#include <gtest/gtest.h>

#include <bit>

#include "command_fixture.h"
#include "engine3d/fog_fade.h"
#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "world/area_map.h"
#include "world/object_pool.h"
#include "world/object_types.h"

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

// The restore uncovers the carried units' ground itself, before the first
// tick: the local side's fog is at its full brightness around its units at
// once (not fading in), the rest of the map shows what the side knew, and
// a hostile unit standing in that ground starts in sight whichever record
// came first, since every unit reveals before any takes its start state.
TEST_F(CarryOver, CarriedUnitsShowTheirGroundAtOnce) {
    constexpr uint32_t kSide = 24;
    ASSERT_EQ(view.localPlayerIndex, 1u);
    (*objTypeById(10))->sightRadius = 6000;  // the tank sees about two cells around
    struct Carried {
        uint32_t player, row, column;
    };
    const Carried own{1, 12, 6}, near{2, 12, 7}, far{2, 12, 20};
    struct Case {
        const char* name;
        std::vector<Carried> records;
    };
    const Case cases[] = {
        {"own unit first", {own, near, far}},
        {"hostile units first", {far, near, own}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes mapBytes = area_test::makeMap(kSide, kSide);
        view.map = area_test::recordOf(mapBytes);
        const MapRecordView map = area_test::viewOf(mapBytes);
        for (uint32_t p = 0; p < kPlayerCount; ++p) {
            playerWorld.records[p].relations = std::rotl(0x1111111fu, static_cast<int>(4 * p));
        }
        // Ground the side explored in the mission before, far from its unit.
        map.cell(2, 20).bytes()[kCellVisibility + 1] = 0x80;
        playerWorld.carryCount = static_cast<uint32_t>(c.records.size());
        for (uint32_t i = 0; i < c.records.size(); ++i) {
            uint8_t* out = playerWorld.carryUnits.data() + i * kCarryUnitRecordBytes;
            const area_test::Point at = area_test::at(c.records[i].row, c.records[i].column);
            storeLe32(out + carry_unit::kTypeId, kTank);
            storeLe32(out + carry_unit::kPlayer, c.records[i].player);
            storeLe32(out + carry_unit::kX, static_cast<uint32_t>(at.x));
            storeLe32(out + carry_unit::kY, static_cast<uint32_t>(at.y));
            storeLe32(out + carry_unit::kHeading, 0);
        }
        sessionCarryOverRestore();
        ASSERT_EQ(world_test::usedUnits(), 3u);

        const auto brightness = [&](uint32_t row, uint32_t column) {
            return map.cell(row, column).bytes()[kCellFogBrightness];
        };
        EXPECT_EQ(brightness(own.row, own.column), kFogFullyLit);
        EXPECT_EQ(brightness(own.row, own.column + 1), kFogFullyLit);
        EXPECT_EQ(brightness(2, 20), kFogExplored);
        EXPECT_EQ(brightness(far.row, far.column), 0) << "the hostile side's sight is not the local fog";
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            UnitRecord& unit = unitTable.units[i];
            if (unit.node == nullptr) continue;
            const bool farAway = unit.node->world.t[0] > area_test::at(far.row, far.column - 4).x;
            EXPECT_EQ((unit.node->flags & kNodeInSight) != 0, !farAway)
                << "unit of player " << unit.owner << (farAway ? " far away" : " near");
        }
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            if (unitTable.units[i].node != nullptr) unitDestroy(&unitTable.units[i], &view);
        }
        view.map = nullptr;
    }
}

}  // namespace
