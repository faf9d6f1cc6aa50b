// The name fields of the network pages on a copy of the menu window: an
// edit of either field reaches the lobby and its setting, and the fields
// show the names the lobby holds when it opens its pages.
#include "net/lobby_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "gui/text_field.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "net/lobby.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "support/menu_tables_restore.h"
#include "support/temp_dir.h"

namespace {

class LobbyFields : public testing::Test {
    MenuTablesRestore menuTables_;  // first made, last gone
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        memInit();
        std::ofstream("velmora.dat", std::ios::binary).write(std::string(kSettingsBytes, '\0').data(), kSettingsBytes);
        settingLoad();
        Result<MenuWindow*> w = menuAllocateWindow();
        ASSERT_TRUE(w.has_value());
        menuState.window = *w;
        menuInstallRoutines();
        lobbyInstall();
        lobbyState = {};
    }
    void TearDown() override {
        if (menuState.window != nullptr) menuFreeWindow(menuState.window);
        menuState.window = nullptr;
        lobbyState = {};
        memShutdown();
    }
    static TextField* field(int32_t index) { return static_cast<TextField*>(menuRecord(menuState.window, index)); }
    // The player types: the field's text changes, then its event runs.
    static void type(int32_t index, const std::u16string& text) {
        TextField* f = field(index);
        std::fill(std::begin(f->textBuffer), std::end(f->textBuffer), u'\0');
        std::copy(text.begin(), text.end(), f->textBuffer);
        menuEvents[f->eventCode - 0x2000](GuiEventValue(f));
    }
    static std::u16string setting(uint32_t offset) {
        const auto* text = static_cast<const char16_t*>(settingGetBytes(offset, nullptr, 40));
        return text != nullptr ? std::u16string(text, std::find(text, text + 20, u'\0')) : u"(none)";
    }
    InTempDir dir_;
};

TEST_F(LobbyFields, AnEditedNameReachesTheLobbyAndItsSetting) {
    struct Case {
        const char* what;
        int32_t field;
        uint32_t setting;
        const std::array<char16_t, kParticipantNameUnits>& name;
        const bool& enables;  // the button the name enables
    };
    const Case cases[] = {
        {"the player's name", kMenuProvidersPlayerName, kSettingPlayerName, lobbyState.playerName,
         lobbyState.hostSetupEnabled},
        {"the game's name", kMenuHostGameName, kSettingGameName, lobbyState.gameName, lobbyState.createEnabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type(c.field, u"Ardent");
        EXPECT_EQ(std::u16string(c.name.data()), u"Ardent");
        EXPECT_EQ(setting(c.setting), u"Ardent");
        EXPECT_TRUE(c.enables);
        type(c.field, u"");
        EXPECT_EQ(c.name[0], u'\0');
        EXPECT_EQ(setting(c.setting), u"");
        EXPECT_FALSE(c.enables);
    }
}

TEST_F(LobbyFields, TheFieldsShowTheLobbysNamesWithinTheirRoom) {
    const std::u16string longest(kParticipantNameUnits - 1, u'n');
    std::copy(longest.begin(), longest.end(), lobbyState.playerName.begin());
    const std::u16string game = u"Coast";
    std::copy(game.begin(), game.end(), lobbyState.gameName.begin());
    lobbyShowNameFields();
    EXPECT_EQ(std::u16string(field(kMenuProvidersPlayerName)->textBuffer), longest);
    EXPECT_EQ(std::u16string(field(kMenuHostGameName)->textBuffer), game);
    // The caret stands at the end, so typing goes on after the name.
    EXPECT_EQ(field(kMenuHostGameName)->caret, game.size());
    EXPECT_NE(field(kMenuHostGameName)->state & kFieldFilled, 0u);
}

}  // namespace
