#include "menus/menu_catalogue.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/text_list.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "menus/campaign_file.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/options.h"
#include "platform/string_table.h"
#include "session/machine_role.h"

namespace {

std::vector<CatalogueLevel> levels;
std::vector<const void*> rows;

constexpr uint32_t kEntryTitle = 0x70;

bool networkPlay() { return (netMode & kNetModeNetwork) != 0; }
bool isClient() { return (netMode & kNetModeClient) != 0; }

ColumnList* levelList() { return menuAt<ColumnList>(menuState.window, kMenuChoiceList); }

void setDescription(TextId text) {
    if (auto* box = menuAt<TextBox>(menuState.window, kMenuChoiceText); box != nullptr) {
        box->text = text;
        winMarkDirty(box);
    }
}

void showLevels() {
    ColumnList* list = levelList();
    if (list == nullptr) return;
    rows.clear();
    for (const CatalogueLevel& level : levels) rows.push_back(&level);
    columnListSetItems(list, rows.data(), static_cast<uint32_t>(rows.size()));
    checkSetChecked(menuRecord(menuState.window, kMenuChoiceLevels), true);
    const bool any = !levels.empty() && !isClient();
    Window* choose = menuRecord(menuState.window, kMenuChoiceChoose);
    if (any) {
        winEnableByCode(choose, 0x2038);
    } else {
        winDisableByCode(choose, 0x2038);
    }
}

void selectLevel(uint32_t row) {
    setDescription(0x215d);
    if (row >= levels.size()) return;
    if (ColumnList* list = levelList(); list != nullptr) columnListSelect(list, row);
    setDescription(0x230010 + 16 * levels[row].titleNumber);
}

std::optional<uint32_t> chooseLevel(uint32_t row) {
    if (row >= levels.size()) return std::nullopt;
    // "level\" + the base name, with the extension "lev".
    std::array<char16_t, kMenuFileNameUnits> name{};
    fileJoinPath(u"level", levels[row].baseName.data(), name.data());
    fileSetExtension(name.data(), fileExtension("lev"), kMenuFileNameUnits);
    std::copy(name.begin(), name.end(), menuState.chosenFileName);
    host::trace("menu:choose-level " + std::to_string(row));
    if (!isClient()) {
        (void)errCheck(menuLoadChosenLevel(menuState.chosenFileName));
        menuAssignSlots();
    } else {
        menuCommandRoutines.armTransfer();
        menuState.transferRequest = 2;
    }
    return row;
}

void chooseSelected() {
    const ColumnList* list = levelList();
    if (list == nullptr || levels.empty()) return;
    campaignFreeChosen();
    menuCmdIssue(MenuCommandNumber::menuCmdChooseLevel, columnListSelection(list).index, 0, 0);
}

void choiceBack(GuiEventValue) {
    if (networkPlay()) {
        menuCmdPost(MenuCommandNumber::menuCmdGoHotspot, 4, 0, 0);
    } else {
        menuCmdGoHotspot(static_cast<int32_t>(localPlayerIndex), 0, 0, 0);
    }
}

void choiceChoose(GuiEventValue) { chooseSelected(); }

void levelClicked(GuiEventValue control) {
    const auto* list = static_cast<const ColumnList*>(control.window);
    if (list == nullptr || list->windowClass != &columnListClass) return;
    const ListSelection selection = columnListSelection(list);
    if (selection.confirmed) {
        chooseSelected();
    } else {
        menuCmdIssue(MenuCommandNumber::menuCmdSelectLevel, selection.index, 0, 0);
    }
}

void levelsButton(GuiEventValue) {
    setDescription(0x215d);
    menuCmdIssue(MenuCommandNumber::menuCmdShowLevels, 0, 0, 0);
    menuCmdIssue(MenuCommandNumber::menuCmdSelectLevel, 0, 0, 0);
}

}  // namespace

void campaignFreeChosen() {
    campaignFree(menuState.campaign);
    menuState.campaign = nullptr;
}

std::span<const CatalogueLevel> menuCatalogueLevels() { return levels; }

void menuCatalogueBuild() {
    levels.clear();
    char16_t name[] = u"level\\level.dat";
    const Result<LoadedFile> file = fileLoadSized(name);
    if (!file) return;
    const auto* bytes = static_cast<const uint8_t*>(file->data);
    const uint32_t count = std::min(file->size / kCatalogueEntryBytes, kCatalogueMaxLevels);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + i * kCatalogueEntryBytes;
        CatalogueLevel level;
        loadLeChars(entry, level.baseName.data(), kCatalogueNameUnits);
        level.baseName[kCatalogueNameUnits] = u'\0';
        level.titleNumber = loadLe32(entry + kEntryTitle);
        const Result<char16_t*> title = textById(0x2230 + level.titleNumber);
        if (title && (*title)[0] != u'\0') {
            (void)textCopy(*title, level.shown.data(), level.shown.size() * 2);
        } else {
            std::copy(level.baseName.begin(), level.baseName.end(), level.shown.begin());
        }
        levels.push_back(level);
    }
    fileUnload(file->data);
}

std::optional<std::array<char16_t, kCatalogueNameUnits + 1>> menuMapSwitchName(const char* stored) {
    constexpr char kPrefix[] = "KARTE=\"";
    if (stored == nullptr || std::char_traits<char>::compare(stored, kPrefix, 7) != 0) return std::nullopt;
    const char* at = stored + 7;
    std::array<char16_t, kCatalogueNameUnits + 1> name{};
    uint32_t n = 0;
    for (; *at != '"'; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c < 0x20) return std::nullopt;  // the end of the switch before the closing quote too
        if (n + 1 >= name.size()) return std::nullopt;
        name[n++] = static_cast<char16_t>(c);
    }
    if (at[1] != '\0') return std::nullopt;
    // The extension cut after the last '.', or a '.' appended.
    uint32_t dot = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (name[i] == u'.') dot = i;
    }
    if (dot == n) {
        if (n + 1 >= name.size()) return std::nullopt;
        name[n] = u'.';
        dot = n;
    }
    std::fill(name.begin() + dot + 1, name.end(), u'\0');
    return name;
}

bool menuCatalogueShow() {
    menuCatalogueBuild();
    menuShowPage(kMenuPageChoice);
    menuCmdShowLevels(0, 0, 0, 0);
    menuCmdSelectLevel(0, 0, 0, 0);
    Window* back = menuRecord(menuState.window, kMenuChoiceBack);
    Window* levelsButtonWindow = menuRecord(menuState.window, kMenuChoiceLevels);
    if (isClient()) {
        winDisableByCode(back, 0x2034);
        winDisableByCode(levelsButtonWindow, 0x2036);
        winDisableByCode(menuRecord(menuState.window, kMenuChoiceChoose), 0x2038);
        return true;
    }
    winEnableByCode(back, 0x2034);
    winEnableByCode(levelsButtonWindow, 0x2036);
    char* stored = optionServices.optFind("KARTE=\"", 7);
    if (const auto name = menuMapSwitchName(stored)) {
        stored[0] = '_';  // found only once
        for (uint32_t row = 0; row < levels.size(); ++row) {
            if (levels[row].baseName == *name) {
                host::trace("menu:map-switch " + std::to_string(row));
                campaignFreeChosen();
                menuCmdIssue(MenuCommandNumber::menuCmdSelectLevel, row, 0, 0);
                menuCmdIssue(MenuCommandNumber::menuCmdChooseLevel, row, 0, 0);
                break;
            }
        }
    }
    return true;
}

void menuCatalogueInstallEvents(std::array<EventRoutine, kMenuEventCount>& events) {
    events[0x34] = choiceBack;
    events[0x36] = levelsButton;
    events[0x38] = choiceChoose;
    events[0x3a] = levelClicked;
    // The list commands, run as events.
    events[0x55] = [](GuiEventValue) { menuCmdIssue(MenuCommandNumber::menuCmdShowSaves, 0, 0, 0); };
    events[0x56] = [](GuiEventValue) { menuCmdIssue(MenuCommandNumber::menuCmdShowLevels, 0, 0, 0); };
    events[0x57] = [](GuiEventValue) { menuCmdIssue(MenuCommandNumber::menuCmdShowCampaigns, 0, 0, 0); };
    events[0x58] = [](GuiEventValue v) { menuCmdIssue(MenuCommandNumber::menuCmdSelectSave, v.number, 0, 0); };
    events[0x59] = [](GuiEventValue v) { menuCmdIssue(MenuCommandNumber::menuCmdSelectLevel, v.number, 0, 0); };
    events[0x5a] = [](GuiEventValue v) { menuCmdIssue(MenuCommandNumber::menuCmdSelectCampaign, v.number, 0, 0); };
}

void menuCatalogueInstallRoutines() {
    MenuCommandRoutines& r = menuCommandRoutines;
    r.chooseLevel.set(chooseLevel);
    r.showList.set([](MenuList list) {
        if (list == MenuList::levels) showLevels();
    });
    r.selectListRow.set([](MenuList list, uint32_t row) {
        if (list == MenuList::levels) selectLevel(row);
    });
    // The map goes with the level: the session loads it from the level's
    // own name when the game starts.
    r.loadChosenMap.set([] {});
}
