// The choice page as a menu without the full catalogue has it: the levels
// of "level\level.dat" in one list, chosen by a click, a double click, the
// choose button or the switch "KARTE=" with a quoted level name. Add-on
// catalogue files, campaigns and saved games are not listed here; the full
// catalogue replaces these routines (menuStateRoutines.showChoicePage, the
// list slots of menuCommandRoutines and the page's entries of the event
// table).
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "gui/gui_state.h"
#include "menus/menu_pages.h"

inline constexpr uint32_t kCatalogueEntryBytes = 256;
inline constexpr uint32_t kCatalogueNameUnits = 32;
// The catalogue block holds 0x30000 bytes; each level takes 0x104 of them.
inline constexpr uint32_t kCatalogueMaxLevels = (0x30000 - 0x18) / 0x104;

struct CatalogueLevel {
    std::array<char16_t, kCatalogueNameUnits + 1> baseName{};  // always terminated
    uint32_t titleNumber = 0;                                  // entry field 0x70
    std::array<char16_t, 64> shown{};                          // the list's text: the title, else the name
};

// The levels read from "level\level.dat" (empty without it); a trailing
// part of the file shorter than an entry is not read.
std::span<const CatalogueLevel> menuCatalogueLevels();
void menuCatalogueBuild();

// The name of the switch "KARTE=" as the catalogue spells base names: the
// text between the quotes, widened, its extension cut after the last '.'
// (a '.' appended when it has none). None when the switch is absent or
// unusable (a control character inside, anything after the closing quote).
std::optional<std::array<char16_t, kCatalogueNameUnits + 1>> menuMapSwitchName(const char* storedSwitch);

// MenuAction 5: the page, the level list, the switch "KARTE=".
bool menuCatalogueShow();
void menuCatalogueInstallEvents(std::array<EventRoutine, kMenuEventCount>& events);
void menuCatalogueInstallRoutines();
// The loaded campaign file freed (none is loaded by this unit's choices).
void campaignFreeChosen();
