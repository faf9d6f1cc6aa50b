// A network group's level choice and briefing on the data set: a client
// that owns the chosen level loads its own copy and one that does not waits
// for the host's; the host's briefing sends its opponent strength to every
// machine, since the start reads each machine's own slider.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "gui/window.h"
#include "menus/briefing.h"
#include "menus/game_catalogue.h"
#include "menus/menu_catalogue.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/string_table.h"
#include "session/machine_role.h"
#include "support/menu_tables_restore.h"
#include "support/game_levels.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"

namespace {

// This machine's own record as the menus see it: participant 1 with the
// owned-level mask the test gives.
std::array<uint32_t, 3> ownMask{};
uint32_t onePeer() { return 1; }
std::optional<MenuPeer> ownPeer(uint32_t index) {
    if (index != 0) return std::nullopt;
    MenuPeer peer;
    peer.id = 1;
    peer.ownedLevels = ownMask;
    return peer;
}

class NetworkChoice : public testing::Test {
    MenuTablesRestore menuTables_;  // first made, last gone
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        // No texts: a table an earlier test loaded went with its heap.
        textForgetTables();
        memInit();
        game_data::writeDataFiles(".", game_data::levelDataFiles());
        Result<MenuWindow*> w = menuAllocateWindow();
        ASSERT_TRUE(w.has_value());
        menuState.window = *w;
        menuInstallRoutines();
        gameListBuild();
        menuCommandRoutines.showList(MenuList::levels);
        menuCmdQueueClear();
        menuState.transferRequest = 0;
    }
    void TearDown() override {
        menuCmdQueueClear();
        menuUnloadChosenLevel();
        menuFreeWindow(menuState.window);
        menuState.window = nullptr;
        gameCatalogue = {};
        netMode = 0;
        localPlayerIndex = 0;
        menuState.transferRequest = 0;
        memShutdown();
    }
    InTempDir dir_;
    SlotOverride<decltype(menuCommandRoutines.peerCount)> count_{menuCommandRoutines.peerCount, onePeer};
    SlotOverride<decltype(menuCommandRoutines.peerGet)> get_{menuCommandRoutines.peerGet, ownPeer};
    SlotOverride<decltype(menuCommandRoutines.armTransfer)> arm_{menuCommandRoutines.armTransfer, +[] {}};
};

TEST_F(NetworkChoice, AClientLoadsTheChosenLevelItselfOnlyWhenItsOwnMaskHasIt) {
    netMode = kNetModeClient;
    localPlayerIndex = 1;
    struct Case {
        const char* what;
        std::array<uint32_t, 3> mask;
        bool own;
    };
    // Row 1 is the catalogue's second level entry.
    const Case cases[] = {
        {"its mask has the level", {0b10, 0, 0}, true},
        {"its mask has another level", {0b01, 0, 0}, false},
        {"nothing owned", {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menuUnloadChosenLevel();
        menuState.transferRequest = 0;
        ownMask = c.mask;
        const std::optional<uint32_t> position = menuCommandRoutines.chooseLevel(1);
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(*position, 1u);
        EXPECT_EQ(menuState.chosenLevel.data != nullptr, c.own);
        EXPECT_EQ(menuState.transferRequest, c.own ? 0u : 2u);
    }
}

TEST_F(NetworkChoice, TheHostsBriefingSendsItsOpponentStrengthToEveryMachine) {
    netMode = kNetModeHost;
    menuShowBriefing();
    CommandSlot slot;
    bool sent = false;
    for (uint32_t i = 0; i < kMenuCommandQueueLength; ++i) {
        menuCmdPop(slot);
        if (slot.command.code >> 8 == static_cast<uint32_t>(MenuCommandNumber::menuCmdSetStrength)) {
            EXPECT_EQ(slot.command.first, 100u);  // the setting's default
            sent = true;
        }
    }
    EXPECT_TRUE(sent);
}

// Three machines of a group, as the handlers and pages see them.
struct Group {
    static inline std::array<MenuPeer, 3> peers{};
    static uint32_t count() { return 3; }
    static std::optional<MenuPeer> get(uint32_t i) {
        if (i >= 3) return std::nullopt;
        return peers[i];
    }
    static void set(uint32_t i, const MenuPeer& p) {
        if (i < 3) peers[i] = p;
    }
};

// A client's party set-up comes up before the host's: it takes its party and
// is ready, and those commands run on the host before the host's own page is
// shown. The page keeps them, as every other machine does, and lets the host
// go on at once.
TEST_F(NetworkChoice, TheHostsLatePartySetUpKeepsTheCommandsThatRanBeforeIt) {
    SlotOverride<decltype(menuCommandRoutines.peerCount)> count{menuCommandRoutines.peerCount, Group::count};
    SlotOverride<decltype(menuCommandRoutines.peerGet)> get{menuCommandRoutines.peerGet, Group::get};
    SlotOverride<decltype(menuCommandRoutines.peerSet)> set{menuCommandRoutines.peerSet, Group::set};
    SlotOverride<decltype(errorServices.errCheck)> check{errorServices.errCheck,
                                                         +[](bool ok, ErrorNumber) { EXPECT_TRUE(ok); }};
    SlotOverride<decltype(menuCommandRoutines.offerChosenLevel)> offer{menuCommandRoutines.offerChosenLevel, +[] {}};
    Group::peers = {MenuPeer{.id = 0}, MenuPeer{.id = 1}, MenuPeer{.id = 2}};
    netMode = kNetModeHost;
    localPlayerIndex = 0;
    ASSERT_TRUE(menuCommandRoutines.chooseLevel(1).has_value());  // the seven-party level
    const uint32_t assigned = Group::peers[1].partySlot;
    const auto run = [](MenuCommandNumber n, uint32_t player, uint32_t a) {
        (void)menuCmdExecute({gameCommandCode(static_cast<uint32_t>(n), player), a, 0, 0});
    };
    run(MenuCommandNumber::menuCmdTakeSlot, 1, 3);
    run(MenuCommandNumber::menuCmdSetReady, 1, 2);
    run(MenuCommandNumber::menuCmdSetReady, 2, 2);
    ASSERT_NE(assigned, 4u);
    menuShowPartySetup();
    EXPECT_EQ(Group::peers[1].partySlot, 4u);
    EXPECT_EQ(Group::peers[1].readyFlag, 2u);
    EXPECT_EQ(Group::peers[2].readyFlag, 2u);
    // The host is the last to be ready: then it may send the map.
    run(MenuCommandNumber::menuCmdTakeSlot, 0, 0);
    run(MenuCommandNumber::menuCmdSetReady, 0, 2);
    EXPECT_EQ(menuRecord(menuState.window, kMenuPartySendMap)->state & kWinDisabled, 0u);

    // A new level assigns the slots afresh.
    ASSERT_TRUE(menuCommandRoutines.chooseLevel(1).has_value());
    menuShowPartySetup();
    EXPECT_EQ(Group::peers[1].partySlot, assigned);
    EXPECT_EQ(Group::peers[1].readyFlag, 0u);
}

}  // namespace
