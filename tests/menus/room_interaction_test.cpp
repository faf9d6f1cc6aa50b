// The data set's menu room: a click on each hotspot of each station does
// what its record says (with a target station the camera flies there and
// the action waits for the flight's end; without one it starts at once),
// and pointing at a hotspot turns the camera toward it once and shows its
// tooltip.
#include "menus/room_interaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine3d/camera_flight.h"
#include "engine3d/model_file.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "menus/menu_handlers.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/room_model.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "session/machine_role.h"
#include "support/menu_tables_restore.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "platform/string_table.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"

namespace {

ViewRecord theView{};

class RoomInteraction : public testing::Test {
    MenuTablesRestore menuTables_;  // first made, last gone
protected:
    void SetUp() override {
        memInit();
        fileInstallServices();
        const std::vector<DataFile> files = game_data::engineFiles();
        game_data::writeDataFiles(".", files);
        const DataFile* room = game_data::findDataFile(files, "engine\\zentrale.rom");
        ASSERT_NE(room, nullptr);
        ASSERT_TRUE(roomLoadFile(room->bytes).has_value());
        theView = ViewRecord{};
        pool_.assign(kMenuRoomNodes, SceneNode{});
        viewSetNodePool(&theView, pool_.data(), kMenuRoomNodes);
        roomLook.textures = reinterpret_cast<TextureSet*>(&dummyTextures_);
        ASSERT_TRUE(roomRegister(&theView).has_value());
        menuInstallRoutines();
        netMode = 0;
        netProviderState.count = 0;
        menuState.action.store(kMenuActionNone);
        menuState.pendingAction = 0;
        menuState.lookAt = {};
        flightClockCancel(menuState.flight);
        roomTooltip = {};
        textCreateOverrideCache();
    }
    void TearDown() override {
        flightClockCancel(menuState.flight);
        menuState.station = nullptr;
        netMode = 0;
        roomFreeObjects();
        roomLook = {};
        modelForgetAll();
        memShutdown();
    }
    SceneNode* nodeOf(uint32_t object) { return roomNodeById(object).value_or(nullptr); }

    InTempDir dir_;
    std::vector<SceneNode> pool_;
    int dummyTextures_ = 0;
    SlotOverride<decltype(menuCommandRoutines.roomView)> view_{menuCommandRoutines.roomView,
                                                                [] { return &theView; }};
};

TEST_F(RoomInteraction, EveryHotspotOfEveryStationLeadsWhereItsRecordSays) {
    // Station, hotspot, the station the room is at afterwards, whether it
    // flew there, and the menu action started (at the flight's end).
    struct Case {
        uint32_t station, hotspot, expectedStation;
        bool flies;
        int32_t action;
    };
    const Case cases[] = {
        {1, 0, 12, true, kMenuActionChoice},     {1, 1, 20, true, kMenuActionOptions},
        {1, 2, 21, true, kMenuActionCredits},    {1, 3, 1, false, kMenuActionNone},  // no network provider
        {1, 4, 23, true, kMenuActionQuitQuestion}, {1, 5, 1, false, kMenuActionNone},  // leaves: the view closes
        // The stations of the hall's pages lead back to the hall; the
        // network game's also on to the level choice.
        {20, 0, 1, true, kMenuActionNone},       {21, 0, 1, true, kMenuActionNone},
        {22, 0, 1, true, kMenuActionNone},       {22, 1, 12, true, kMenuActionChoice},
        {23, 0, 1, true, kMenuActionNone},
        {10, 0, 1, true, kMenuActionNone},
        {10, 1, 10, false, kMenuActionStartLevel}, {12, 0, 1, true, kMenuActionNone},
        {12, 1, 16, true, kMenuActionPartySetup}, {12, 2, 12, false, kMenuActionLoadSave},
        {12, 3, 10, true, kMenuActionBriefing},  {12, 4, 1, true, kMenuActionNone},
        {12, 5, 12, false, kMenuActionChoice},   {12, 6, 12, false, kMenuActionStartLevel},
        {16, 0, 12, true, kMenuActionChoice},    {16, 1, 10, true, kMenuActionBriefing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("station " + std::to_string(c.station) + " hotspot " + std::to_string(c.hotspot));
        ASSERT_TRUE(roomEnterStation(c.station, &theView));
        menuState.action.store(kMenuActionNone);
        menuCmdActivateHotspot(0, c.hotspot, 1, 0);
        if (c.flies) {
            // Nothing starts before the flight ends, and nothing is clickable.
            EXPECT_EQ(menuState.action.load(), kMenuActionNone);
            EXPECT_EQ(menuState.flight.target.load(), static_cast<int32_t>(c.expectedStation));
            EXPECT_EQ((nodeOf(menuState.station->hotspots[0].objectId)->flags & 0x20), 0u);
            flightClockSkip(menuState.flight);
            const int32_t ended = flightClockStep(menuState.flight, &theView);
            ASSERT_EQ(ended, static_cast<int32_t>(c.expectedStation));
            ASSERT_TRUE(roomEnterStation(static_cast<uint32_t>(ended), &theView));
            const RoomCamera& at = menuState.station->camera;
            EXPECT_EQ(theView.camera.eyeX, at.eyeX);
            EXPECT_EQ(theView.camera.eyeY, at.eyeY);
        } else {
            EXPECT_EQ(menuState.flight.target.load(), 0);
        }
        EXPECT_EQ(menuState.station->id, c.expectedStation);
        EXPECT_EQ(menuState.action.load(), c.action);
        // The station's own hotspots are clickable again.
        for (const RoomHotspot& h : menuState.station->hotspots) EXPECT_NE(nodeOf(h.objectId)->flags & 0x20, 0u);
    }
}

TEST_F(RoomInteraction, PointingTurnsTheCameraOnceAndShowsTheTooltip) {
    // The tooltips are texts 0x2000 + n (the terminal's is 1).
    static char16_t tip[] = u"Choose a level";
    textCreateOverrideCache();
    textSetOverride(tip, 0x2001);
    ASSERT_TRUE(roomEnterStation(1, &theView));
    const RoomObject* hall = menuState.station;
    SceneNode* terminal = nodeOf(hall->hotspots[0].objectId);
    SceneNode* console = nodeOf(hall->hotspots[1].objectId);

    EXPECT_EQ(roomHoverHotspot(&theView, terminal), 7u);
    EXPECT_EQ(menuState.flight.target.load(), kLookAtTurn);
    EXPECT_EQ(menuState.lookKeys[1].eyeX, hall->hotspots[0].lookAt.eyeX);
    EXPECT_EQ(menuState.lookKeys[1].time, kLookAtTurnTime);
    EXPECT_EQ(menuState.lookKeys[0].time, 0u);
    EXPECT_TRUE(roomTooltip.visible);
    EXPECT_EQ(roomTooltip.text, tip);
    EXPECT_LE(roomTooltip.left, 0);
    EXPECT_GE(roomTooltip.right, 0);

    // The same hotspot again: the turn is not started anew.
    flightClockCancel(menuState.flight);
    EXPECT_EQ(roomHoverHotspot(&theView, terminal), 7u);
    EXPECT_EQ(menuState.flight.target.load(), 0);

    // Another hotspot turns toward its own camera.
    EXPECT_EQ(roomHoverHotspot(&theView, console), 7u);
    EXPECT_EQ(menuState.flight.target.load(), kLookAtTurn);
    EXPECT_EQ(menuState.lookKeys[1].yaw, static_cast<int32_t>(hall->hotspots[1].lookAt.yaw));

    // Nothing there: no hotspot, the tooltip hidden.
    EXPECT_EQ(roomHoverHotspot(&theView, nullptr), 0u);
    EXPECT_FALSE(roomTooltip.visible);
}

TEST_F(RoomInteraction, AFlightToAStationIsNotReplacedByALookAtTurn) {
    ASSERT_TRUE(roomEnterStation(1, &theView));
    menuCmdActivateHotspot(0, 0, 1, 0);  // to the map table
    ASSERT_EQ(menuState.flight.target.load(), 12);
    EXPECT_EQ(roomHoverHotspot(&theView, nodeOf(menuState.station->hotspots[1].objectId)), 7u);
    EXPECT_EQ(menuState.flight.target.load(), 12);
}

TEST_F(RoomInteraction, InANetworkGameTheQuitAndOptionsHotspotsCountForNothing) {
    ASSERT_TRUE(roomEnterStation(1, &theView));
    const RoomObject* hall = menuState.station;
    netMode = kNetModeHost;
    for (uint32_t h : {1u, 2u, 4u, 5u}) {  // options, credits, the quit question, leaving
        SCOPED_TRACE(h);
        EXPECT_EQ(roomHoverHotspot(&theView, nodeOf(hall->hotspots[h].objectId)), 0u);
        EXPECT_EQ(menuState.flight.target.load(), 0);
        EXPECT_FALSE(roomTooltip.visible);
        menuCmdActivateHotspot(0, h, 1, 0);
        EXPECT_EQ(menuState.action.load(), kMenuActionNone);
    }
    // The level choice still counts.
    EXPECT_EQ(roomHoverHotspot(&theView, nodeOf(hall->hotspots[0].objectId)), 7u);
    // A client's room reacts to no pointing at all.
    flightClockCancel(menuState.flight);
    menuState.lookAt = {};
    netMode = kNetModeClient;
    EXPECT_EQ(roomHoverHotspot(&theView, nodeOf(hall->hotspots[0].objectId)), 0u);
    EXPECT_EQ(menuState.flight.target.load(), 0);
}

}  // namespace
