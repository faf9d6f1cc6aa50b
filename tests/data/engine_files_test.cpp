// The engine files of the data set are read by their readers: the
// opponent's tuning values load through its start and hold a sensible value
// at every offset the opponent reads; the menu room's pages lead back to
// the hall and the network lobby on to the level choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ai/ai_schedule.h"
#include "engine3d/model_file.h"
#include "menus/room_model.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "support/temp_dir.h"

namespace {

TEST(EngineFiles, TheOpponentsTuningLoadsWithAValueAtEveryOffsetItReads) {
    InTempDir dir;
    memInit();
    fileInstallServices();
    game_data::writeDataFiles(".", game_data::engineFiles());
    ASSERT_TRUE(aiInit().has_value());
    // Every offset the scheduler, the wishes, the site scan, the placing,
    // the military decisions and the research read.
    const uint32_t offsets[] = {0x000, 0x004, 0x008, 0x00c, 0x010, 0x014, 0x018, 0x01c, 0x020, 0x024, 0x028,
                                0x02c, 0x030, 0x034, 0x040, 0x044, 0x04c, 0x050, 0x054, 0x058, 0x05c, 0x060,
                                0x070, 0x080, 0x084, 0x088, 0x08c, 0x090, 0x094, 0x098, 0x09c, 0x0a0, 0x0cc,
                                0x0dc, 0x10c, 0x11c, 0x140, 0x144, 0x148, 0x14c, 0x150, 0x154, 0x158, 0x15c,
                                0x160, 0x164, 0x1d0, 0x1d4, 0x1d8, 0x1e0, 0x1e4, 0x1e8, 0x1f0, 0x1f4, 0x1f8};
    for (uint32_t offset : offsets) EXPECT_GT(aiParam(offset), 0) << std::hex << offset;
    EXPECT_GE(aiParams.size, kAiParamsMinBytes);
    memShutdown();
}

// The menu goes back to the room through hotspot 0 of the station its page
// opened at, and the started lobby on through hotspot 1: from the hall's
// options, credits, network game and quit question that must be the hall
// again (hotspot 0 of the hall itself is the level choice) and, for the
// lobby, the level choice.
TEST(EngineFiles, TheHallsPagesLeadBackToTheHallAndTheLobbyOnToTheLevelChoice) {
    InTempDir dir;
    memInit();
    fileInstallServices();
    game_data::writeDataFiles(".", game_data::engineFiles());  // the room's models
    const std::vector<uint8_t> room = game_data::roomFile();
    ASSERT_TRUE(roomLoadFile(room).has_value());
    const Result<RoomObject*> hall = roomObjectById(1);
    ASSERT_TRUE(hall.has_value());
    const RoomHotspot& choice = (*hall)->hotspots[0];
    EXPECT_EQ(choice.action, 5);
    for (const int32_t action : {2, 3, 4, 9}) {
        SCOPED_TRACE(action);
        const auto spot = std::find_if((*hall)->hotspots.begin(), (*hall)->hotspots.end(),
                                       [&](const RoomHotspot& h) { return h.action == action; });
        ASSERT_NE(spot, (*hall)->hotspots.end());
        const Result<RoomObject*> station = roomObjectById(spot->targetStation);
        ASSERT_TRUE(station.has_value());
        ASSERT_FALSE((*station)->hotspots.empty());
        EXPECT_EQ((*station)->hotspots[0].targetStation, 1u);
        EXPECT_EQ((*station)->hotspots[0].action, 0);
        if (action == 2) {
            ASSERT_GE((*station)->hotspots.size(), 2u);
            EXPECT_EQ((*station)->hotspots[1].targetStation, choice.targetStation);
            EXPECT_EQ((*station)->hotspots[1].action, 5);
        }
    }
    roomFreeObjects();
    modelForgetAll();
    memShutdown();
}

}  // namespace
