// The shell's and the menu state machine's parts that need no window: the
// screenshot numbering, the map switch's name, the renderer statistics'
// averages, the placing of participants on parties, the stations of the
// room and the leaving of a single-player campaign.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/model_file.h"
#include "engine3d/view_window.h"
#include "menus/game_shell.h"
#include "menus/menu_catalogue.h"
#include "menus/menu_handlers.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "menus/room_builder.h"
#include "menus/room_model.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "session/machine_role.h"
#include "support/slot_override.h"
#include "world/level_file.h"
#include "world/node_pool.h"

namespace {

TEST(ShellScreenshotName, TheDigitsCountUpUnitsFirstAndWrapAfter99) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"screen00.pcx", u"screen01.pcx"},
        {u"screen09.pcx", u"screen10.pcx"},
        {u"screen58.pcx", u"screen59.pcx"},
        {u"screen99.pcx", u"screen00.pcx"},
    };
    for (const auto& [from, to] : cases) {
        std::u16string name(from);
        shellAdvanceScreenshotName(name.data());
        EXPECT_EQ(name, to);
    }
}

TEST(MapSwitchName, TheNameBetweenTheQuotesWithItsExtensionCutAfterTheDot) {
    struct Case {
        const char* stored;
        std::optional<std::u16string> name;
    };
    const Case cases[] = {
        {"KARTE=\"level00\"", u"level00."},
        {"KARTE=\"level00.lev\"", u"level00."},
        {"KARTE=\"a.b.c\"", u"a.b."},
        {"KARTE=\"\"", u"."},
        // Anything behind the closing quote, a control character, no closing
        // quote, or a name longer than a catalogue's base name: unusable.
        {"KARTE=\"level00\"x", std::nullopt},
        {"KARTE=\"lev\x01" "el\"", std::nullopt},
        {"KARTE=\"level00", std::nullopt},
        {"KARTE=\"abcdefghijklmnopqrstuvwxyz0123456789\"", std::nullopt},
        {"KARTX=\"level00\"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "null");
        const auto name = menuMapSwitchName(c.stored);
        ASSERT_EQ(name.has_value(), c.name.has_value());
        if (name) {
            EXPECT_EQ(std::u16string(name->data()), *c.name);
        }
    }
}

class MenuStats : public testing::Test {
protected:
    void SetUp() override { memInit(); }
    void TearDown() override { memShutdown(); }

    // Twenty calls with the renderer's counters as given before the last:
    // the averages are written on the twentieth. Buffer n of the three
    // averages (triangles, state changes, uploads).
    static std::array<std::u16string, 3> averagesOf(uint32_t frames, uint32_t triangles, uint32_t stateChanges,
                                                    uint32_t uploads) {
        for (int i = 0; i < 19; ++i) menuStatsTexts();
        cameraState.frameCounter = frames;
        cameraState.triangleCounter = triangles;
        cameraState.stateChangeCounter = stateChanges;
        cameraState.uploadCounter = uploads;
        menuStatsTexts();
        // Reset with the texts.
        EXPECT_EQ(cameraState.frameCounter, 0u);
        EXPECT_EQ(cameraState.triangleCounter, 0u);
        EXPECT_EQ(cameraState.stateChangeCounter, 0u);
        EXPECT_EQ(cameraState.uploadCounter, 0u);
        return {shellStatsBuffers[1].data(), shellStatsBuffers[2].data(), shellStatsBuffers[3].data()};
    }
};

TEST_F(MenuStats, AveragesArePerFrameAndNoFramePaintedDividesByOne) {
    const auto none = averagesOf(0, 500, 500, 500);
    const auto one = averagesOf(1, 500, 500, 500);
    const auto two = averagesOf(2, 1000, 1000, 1000);
    EXPECT_FALSE(none[0].empty());
    EXPECT_EQ(none, one);
    EXPECT_EQ(two, one);
    EXPECT_NE(averagesOf(4, 1000, 1000, 1000)[0], one[0]);
}

// The state changes and uploads are the renderer's, as the triangles are:
// each average follows its own counter.
TEST_F(MenuStats, StateChangesAndUploadsAreCountedByTheRenderer) {
    const auto triangles = averagesOf(1, 500, 0, 0);
    const auto changes = averagesOf(1, 0, 500, 0);
    const auto uploads = averagesOf(1, 0, 0, 500);
    EXPECT_EQ(changes[1], triangles[0]);
    EXPECT_EQ(uploads[2], triangles[0]);
    EXPECT_NE(changes[1], changes[0]);
    EXPECT_NE(uploads[2], uploads[1]);
}

// ---- Participants on parties -----------------------------------------------------------------

struct Peers {
    static inline std::array<MenuPeer, 8> peers{};
    static inline uint32_t count = 0;
    static uint32_t peerCount() { return count; }
    static std::optional<MenuPeer> peerGet(uint32_t i) {
        if (i >= count) return std::nullopt;
        return peers[i];
    }
    static void peerSet(uint32_t i, const MenuPeer& p) {
        if (i < count) peers[i] = p;
    }
};

// A level image as far as the party set-up reads it: the number of parties
// and of those open to players.
std::vector<uint8_t> levelWithParties(uint32_t parties, uint32_t open) {
    std::vector<uint8_t> image(lev::kMinHeaderBytes, 0);
    storeLe32(image.data() + lev::kPartyCount, parties);
    storeLe32(image.data() + lev::kHighestPlayer, open);
    return image;
}

TEST(MenuAssignSlots, ParticipantsTakeThePlayersPartiesInTurn) {
    SlotOverride count(menuCommandRoutines.peerCount, Peers::peerCount);
    SlotOverride get(menuCommandRoutines.peerGet, Peers::peerGet);
    SlotOverride set(menuCommandRoutines.peerSet, Peers::peerSet);
    struct Case {
        uint32_t parties, open, participants;
        std::vector<uint32_t> slots;
    };
    const Case cases[] = {
        {3, 2, 3, {1, 2, 1}},
        {2, 2, 1, {1}},
        {7, 1, 4, {1, 1, 1, 1}},
        {4, 4, 6, {1, 2, 3, 4, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = levelWithParties(c.parties, c.open);
        menuState.chosenLevel = {image.data(), static_cast<uint32_t>(image.size())};
        Peers::count = c.participants;
        for (uint32_t i = 0; i < c.participants; ++i) Peers::peers[i] = {.id = i, .reportCount = 5, .readyFlag = 2};
        menuAssignSlots();
        for (uint32_t i = 0; i < c.participants; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Peers::peers[i].partySlot, c.slots[i]);
            EXPECT_EQ(Peers::peers[i].reportCount, 0u);
            EXPECT_EQ(Peers::peers[i].readyFlag, 0u);
        }
        menuState.chosenLevel = {};
    }
    Peers::count = 0;
}

// ---- Stations ---------------------------------------------------------------------------------

class MenuStations : public testing::Test {
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        memInit();
        // No station and no action, whatever an earlier case of another
        // suite left in the menu's state.
        menuState.station = nullptr;
        menuState.pendingAction = 0;
        menuState.action.store(0);
        // Station 1 sees object 3; station 2 sees nothing else; object 3 is
        // the hotspot of station 1 (a flight to 2 with action 7).
        room::Object start{.id = 1, .visibility = {1u << 3, 0, 0, 0}, .camera = {10, 20, 30, 0x800, 0x100, -0x200}};
        room::Hotspot toTwo{.objectId = 3, .action = 7, .targetStation = 2,
                            .keys = {{0, 0, 0, 0x400, 0, 0, 0, 0}, {0, 0, 0, 0x400, 0, 0, 256, 0}}};
        start.hotspots = {toTwo};
        room::Object two{.id = 2, .camera = {-5, -6, -7, 0x600, 0, 0}};
        room::Object thing{.id = 3};
        ASSERT_TRUE(roomLoadFile(room::build({start, two, thing})).has_value());
    }
    void TearDown() override {
        roomFreeObjects();
        modelForgetAll();
        menuState.station = nullptr;
        menuState.pendingAction = 0;
        menuState.action.store(0);
        memShutdown();
    }
};

TEST_F(MenuStations, EnteringAStationSetsItAndStartsThePendingAction) {
    menuState.pendingAction = 7;
    ASSERT_TRUE(roomEnterStation(2, nullptr).has_value());
    ASSERT_NE(menuState.station, nullptr);
    EXPECT_EQ(menuState.station->id, 2u);
    EXPECT_EQ(menuState.action.load(), 7);
    EXPECT_EQ(menuState.pendingAction, 0);

    // An unknown station is refused; the current one stays.
    const Result<> unknown = roomEnterStation(9, nullptr);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), kErrRoomObjectUnknown);
    EXPECT_EQ(menuState.station->id, 2u);
}

TEST_F(MenuStations, APreparedFlightKeepsItsActionForTheStationAtItsEnd) {
    ASSERT_TRUE(roomEnterStation(1, nullptr).has_value());
    ASSERT_TRUE(roomPrepareFlight(7, 2).has_value());
    EXPECT_EQ(menuState.action.load(), 0);
    ASSERT_TRUE(roomEnterStation(2, nullptr).has_value());
    EXPECT_EQ(menuState.action.load(), 7);
    EXPECT_FALSE(roomPrepareFlight(5, 42).has_value());
}

TEST_F(MenuStations, LeavingASinglePlayerCampaignReturnsToTheStartStation) {
    ASSERT_TRUE(roomEnterStation(2, nullptr).has_value());
    menuState.campaignStep = 2;
    menuState.action.store(kMenuActionBriefing);
    netMode = 0;
    SlotOverride check(errorServices.errCheck, +[](bool ok, ErrorNumber) { EXPECT_TRUE(ok); });
    menuLeaveGroupDefault(false);
    EXPECT_EQ(menuState.campaignStep, 0u);
    EXPECT_EQ(menuState.action.load(), 0);
    ASSERT_NE(menuState.station, nullptr);
    EXPECT_EQ(menuState.station->id, 1u);
}

}  // namespace
