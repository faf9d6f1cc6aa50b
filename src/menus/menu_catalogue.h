// The choice page (MenuPages 10): the levels, campaigns and saved games of
// the game catalogue (menus/game_catalogue.h) in three lists behind a
// group of three radio buttons, the description of the selected row, the
// choose and back buttons, and the switch "KARTE=" with a quoted level name
// that chooses a level at once.
//
// The list commands (show a list, select a row, choose a level or a
// campaign) are the menu command handlers'; this unit fills their routines
// in menuCommandRoutines (showList, selectListRow, chooseLevel,
// chooseCampaign) and the page's entries of the event table. Rows are
// positions in the list as shown (sorted), the same on every machine.
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gui/gui_state.h"
#include "menus/game_catalogue.h"
#include "menus/menu_pages.h"

inline constexpr uint32_t kCatalogueNameUnits = kCatalogueBaseNameUnits;

// The name of the switch "KARTE=" as the catalogue spells base names: the
// text between the quotes, widened, its extension cut after the last '.'
// (a '.' appended when it has none). None when the switch is absent or
// unusable (a control character inside, anything after the closing quote).
std::optional<std::array<char16_t, kCatalogueNameUnits + 1>> menuMapSwitchName(const char* storedSwitch);

// MenuAction 5: the page, the lists, the switch "KARTE=".
bool gameListShow();
void menuCatalogueInstallEvents(std::array<EventRoutine, kMenuEventCount>& events);
void menuCatalogueInstallRoutines();
// The loaded campaign file freed.
void campaignFreeChosen();

// The list shown on the page, and the catalogue entry of a row of it (null
// beyond the list).
CatalogueList menuCatalogueShownList();
const uint8_t* menuCatalogueRowEntry(CatalogueList list, uint32_t row);
// The title text of a level entry (its number + 0x2230) after its mark,
// empty when none.
const char16_t* menuCatalogueLevelTitle(const uint8_t* entry);
// Marks each level's title in place: code 0x8001 when every client owns the
// level (every level, played alone), 0x8000 when some client lacks it.
void menuCatalogueMarkTitles();

// The events of the page, for the event table and for tests.
void gameListPageButton(GuiEventValue control);         // 0x2034
void gameListShowSavesButton(GuiEventValue control);    // 0x2035
void gameListShowLevelsButton(GuiEventValue control);   // 0x2036
void gameListShowCampaignsButton(GuiEventValue control);  // 0x2037
void gameListChoose(GuiEventValue control);             // 0x2038
void gameListSaveClicked(GuiEventValue control);        // 0x2039
void gameListLevelClicked(GuiEventValue control);       // 0x203a
void gameListCampaignClicked(GuiEventValue control);    // 0x203b
