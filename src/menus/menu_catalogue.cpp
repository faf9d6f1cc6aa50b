/*
 * Runs the page on which a player picks a saved game, a level or a campaign. gameListShow brings
 * the page up and runs a show and a select command for one list; later clicks issue the same
 * commands. Those commands reach showList, selectRow, chooseLevel and chooseCampaign through the
 * slots that menuCatalogueInstallRoutines fills, so that must run first. A row number is a place
 * in the sorted list, and catalogueRow turns it into the entry's position in gameCatalogue.
 * showList records the current list in shownList, which selecting and clicking then rely on.
 */
#include "menus/menu_catalogue.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/page_container.h"
#include "gui/text_list.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "menus/campaign_file.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/options.h"
#include "platform/string_table.h"
#include "session/machine_role.h"
#include "session/session_control.h"

namespace {

// Set by showList alone. selectRow ignores rows of any other list, so a show command has to come
// before its select command.
CatalogueList shownList = CatalogueList::levels;
// Pointers to the catalogue's entries in display order, not copies. Once the catalogue has been
// rebuilt they are stale until showList fills them again.
std::vector<const void*> rows;

bool networkPlay() { return (netMode & kNetModeNetwork) != 0; }
// False for the host and for a player without a network, so the tests for "not a client" below
// cover both.
bool isClient() { return (netMode & kNetModeClient) != 0; }
bool isHost() { return (netMode & kNetModeHost) != 0; }

// The columns of each list: the entry's field and the width in pixels.
constexpr ListColumn kSaveColumns[] = {{256, kSaveName}, {201, kSaveDateText}};
// The fields 0x54, 0x74 and 0x84 hold nothing to show until showList has written them with
// referText. The widths of each of the three lists add up to 457, here 192 + 92 + 92 + 48 + 33.
constexpr ListColumn kLevelListColumns[] = {{192, 0x74}, {92, 0x54}, {92, 0x84}, {48, kEntryShortFirst}, {33, kEntryShortSecond}};
constexpr ListColumn kCampaignColumns[] = {{377, 0x54}, {48, kEntryShortFirst}, {32, kEntryShortSecond}};

// Each list has a page of its own, with its own description.
ColumnList* listOf(CatalogueList list) {
    return menuAt<ColumnList>(menuState.window, choiceListRecord(static_cast<uint32_t>(list), kChoiceList));
}
// Can be null, so callers test it before use.
ColumnList* choiceList() { return listOf(shownList); }

// The order must follow the numbers of CatalogueList: showList picks a button by the list's
// number, and checkedKind casts a button's index back to a list.
std::array<Window*, 3> radioButtons() {
    return {menuRecord(menuState.window, kMenuChoiceSaves), menuRecord(menuState.window, kMenuChoiceLevels),
            menuRecord(menuState.window, kMenuChoiceCampaigns)};
}

// Writes to the text box on that list's own page, whether or not the page is the one in front.
// Without such a box nothing happens.
void setDescription(CatalogueList list, TextId text) {
    const int32_t index = choiceListRecord(static_cast<uint32_t>(list), kChoiceListText);
    if (auto* box = menuAt<TextBox>(menuState.window, index); box != nullptr) {
        box->text = text;
        winMarkDirty(box);
    }
}

// A run-time field of an entry := a continuation with the text.
void referText(uint8_t* entry, uint32_t field, TextId text) {
    // Builds six units: the continuation mark, the text's handle in two units, a zero 32-bit value
    // in two more, and a last unit left at zero. That is 12 bytes, so fields 0x10 apart, such as
    // 0x54 and 0x64, do not overlap. A text that is not found gives the handle of a null pointer.
    const Result<char16_t*> found = textById(text);
    std::array<char16_t, 6> units{};
    units[0] = markupItem(kMarkupContinue);
    markupWrite32(&units[1], markupTextHandle(found ? *found : nullptr));
    markupWrite32(&units[3], 0);
    storeLeChars(entry + field, units.data(), static_cast<uint32_t>(units.size()));
}

// The catalogue hands out read-only entries; the cast is there for showList, which writes the
// display fields into them.
uint8_t* mutableEntry(CatalogueList list, uint32_t n) {
    return const_cast<uint8_t*>(catalogueEntry(gameCatalogue, list, n));
}

// A client's button stays off however many entries there are. Turning it on also clears the list's
// disabled flag, while turning it off leaves the list as it was.
void enableChoose(bool any) {
    Window* choose = menuRecord(menuState.window, kMenuChoiceChoose);
    ColumnList* list = choiceList();
    const bool on = any && !isClient();
    if (on) {
        winEnableByCode(choose, 0x2038);
        if (list != nullptr) list->flags &= ~kWinDisabled;
    } else {
        winDisableByCode(choose, 0x2038);
    }
}

// Works in a fixed order: write the entries' display fields, sort, collect the rows in sorted
// order, then hand them to the list. An empty catalogue still switches the page and the radio
// button, but leaves the choose button off.
void showList(MenuList which) {
    const auto list = static_cast<CatalogueList>(which);
    shownList = list;
    const uint32_t count = catalogueCount(gameCatalogue, list);
    if (list == CatalogueList::levels) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* e = mutableEntry(list, i);
            // Each number in the entry is an offset into a run of texts: number 3 gives text
            // 0x220d. The runs at 0x2200, 0x2205 and 0x220a lie five apart, so the values added to
            // the first two must stay within 0 to 4 or they reach into the next run.
            referText(e, 0x54, 0x220a + loadLe32(e + kEntryNumber));
            referText(e, 0x64, 0x2200 + loadLe32(e + kEntryHiddenNumber));
            referText(e, 0x74, 0x2230 + loadLe32(e + kEntryTitle));
            referText(e, 0x84, 0x2205 + loadLe32(e + kEntryThird));
        }
    } else if (list == CatalogueList::campaigns) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* e = mutableEntry(list, i);
            referText(e, 0x54, 0x2220 + loadLe32(e + kEntryNumber));
        }
    }
    // Done at every showing, because the marks depend on which peers are present and which levels
    // they own at that moment.
    if (list == CatalogueList::levels) menuCatalogueMarkTitles();
    // Must come before the rows are collected, since catalogueRow answers from the sorted order.
    catalogueSortRows(gameCatalogue, list, menuCatalogueLevelTitle);
    rows.clear();
    // If sorting puts entry 5 first, rows[0] points to entry 5. Row numbers from the list
    // therefore have to go through catalogueRow again before they index the catalogue.
    for (uint32_t i = 0; i < count; ++i) rows.push_back(catalogueEntry(gameCatalogue, list, catalogueRow(gameCatalogue, list, i)));
    if (ColumnList* l = choiceList(); l != nullptr) {
        switch (list) {
            case CatalogueList::saves:
                l->columns = kSaveColumns;
                l->columnCount = static_cast<uint32_t>(std::size(kSaveColumns));
                break;
            case CatalogueList::levels:
                l->columns = kLevelListColumns;
                l->columnCount = static_cast<uint32_t>(std::size(kLevelListColumns));
                break;
            case CatalogueList::campaigns:
                l->columns = kCampaignColumns;
                l->columnCount = static_cast<uint32_t>(std::size(kCampaignColumns));
                break;
        }
        columnListSetItems(l, rows.data(), static_cast<uint32_t>(rows.size()));
    }
    // The other lists keep no rows: the entries behind them may move.
    for (const CatalogueList other : {CatalogueList::saves, CatalogueList::levels, CatalogueList::campaigns}) {
        if (ColumnList* l = listOf(other); l != nullptr && other != list) columnListSetItems(l, nullptr, 0);
    }
    // The pages are numbered like the lists, so the list's number selects its page as well as its
    // radio button.
    pageSelect(menuRecord(menuState.window, kMenuChoiceLists), static_cast<uint32_t>(list));
    const std::array<Window*, 3> buttons = radioButtons();
    radioSelect(buttons, buttons[static_cast<uint32_t>(list)]);
    enableChoose(count > 0);
    host::trace("catalogue:list " + std::to_string(static_cast<uint32_t>(list)) + " " + std::to_string(count));
}

// The description first falls back to the general text 0x215d, so a row without an entry, such as
// row 0 of an empty list, does not keep the previous entry's description.
void selectRow(MenuList which, uint32_t row) {
    const auto list = static_cast<CatalogueList>(which);
    setDescription(list, 0x215d);
    if (list != shownList) return;
    const uint8_t* e = menuCatalogueRowEntry(list, row);
    if (e == nullptr) return;
    if (ColumnList* l = choiceList(); l != nullptr) columnListSelect(l, row);
    switch (list) {
        case CatalogueList::saves: {
            // Read as signed: a stored 0xffffffff becomes -1, and a negative value means the save
            // belongs to no campaign. Otherwise the value is itself the text number of the
            // campaign's name.
            const auto campaign = static_cast<int32_t>(loadLe32(e + kSaveCampaign));
            const TextId title = loadLe32(e + kSaveLevelTitle);
            // The mark is written through the pointer the string table returned, so it changes the
            // title for its other users too, not just for this description.
            if (const Result<char16_t*> titleText = textById(title); titleText) {
                markupSetTitleMark(*titleText, kMarkupItem);
            }
            if (campaign >= 0) {
                const Result<char16_t*> text = textById(0x215e);
                const Result<char16_t*> name = textById(static_cast<TextId>(campaign));
                const Result<char16_t*> titleText = textById(title);
                // Text 0x215e takes the campaign's name as parameter 0 and the level's title as
                // parameter 1. Both are bound before the box is given the text; one that is not
                // found is bound as null.
                if (text) {
                    textBindParam(*text, name ? *name : nullptr, 0);
                    textBindParam(*text, titleText ? *titleText : nullptr, 1);
                }
                setDescription(list, 0x215e);
            } else {
                setDescription(list, title);
            }
            break;
        }
        // Level descriptions lie 16 numbers apart: title 2 gives 0x230010 + 0x20 = 0x230030. The
        // campaign descriptions below start at 0x230000, so campaign numbers up to 15 stay clear
        // of the first level's text.
        case CatalogueList::levels: setDescription(list, 0x230010 + 16 * loadLe32(e + kEntryTitle)); break;
        case CatalogueList::campaigns: setDescription(list, 0x230000 + loadLe32(e + kEntryNumber)); break;
    }
}

// The entry's base name, terminated (the catalogue keeps only usable ones).
std::array<char16_t, kCatalogueBaseNameUnits + 1> baseNameOf(const uint8_t* entry) {
    // One unit longer than the entry's field, because a name that fills the field has no
    // terminator of its own.
    std::array<char16_t, kCatalogueBaseNameUnits + 1> name{};
    loadLeChars(entry, name.data(), kCatalogueBaseNameUnits);
    name[kCatalogueBaseNameUnits] = u'\0';
    return name;
}

// This machine's own owned-level mask has the entry's bit.
bool ownsLevel(uint32_t position) {
    // Levels past the mask have no bit and count as not owned, which makes a client ask for a
    // transfer. Position 70 is bit 6 of word 2.
    if (position >= kOwnedLevelBits) return false;
    for (uint32_t i = 0; i < menuCommandRoutines.peerCount(); ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        // The peer is found by its id, not by its index in the peer list, as the two need not
        // agree.
        if (peer && peer->id == localPlayerIndex) return (peer->ownedLevels[position / 32] >> (position % 32) & 1) != 0;
    }
    return false;
}

// Returns the level's catalogue position, or nothing when the row has no entry. The file name is
// stored before the branches, so it is set even when a client does not load the level itself.
std::optional<uint32_t> chooseLevel(uint32_t row) {
    const uint8_t* e = menuCatalogueRowEntry(CatalogueList::levels, row);
    if (e == nullptr) return std::nullopt;
    const auto base = baseNameOf(e);
    std::array<char16_t, kMenuFileNameUnits> name{};
    fileJoinPath(u"level", base.data(), name.data());
    fileSetExtension(name.data(), fileExtension("lev"), kMenuFileNameUnits);
    std::copy(name.begin(), name.end(), menuState.chosenFileName);
    host::trace("menu:choose-level " + std::to_string(row));
    // The owned masks are numbered by catalogue position, not by the row in the sorted list.
    const uint32_t position = catalogueRow(gameCatalogue, CatalogueList::levels, row);
    if (!isClient()) {
        (void)errCheck(menuLoadChosenLevel(menuState.chosenFileName));
        menuAssignSlots();
        if (isHost()) menuCommandRoutines.offerChosenLevel();
    } else if (ownsLevel(position) && menuLoadChosenLevel(menuState.chosenFileName)) {
        // Its own copy is the host's (the catalogue entries are identical).
        host::trace("menu:own-level " + std::to_string(position));
        menuAssignSlots();
    } else {
        // Reached when the client does not own the level and also when loading its own copy
        // failed. Request 2 is for a level; chooseCampaign uses 4.
        menuCommandRoutines.armTransfer();
        menuState.transferRequest = 2;
    }
    return position;
}

// A client loads nothing here: it arms the transfer and sets request 4. Any other machine loads
// the campaign and then the level of its current mission.
void chooseCampaign(uint32_t row) {
    const uint8_t* e = menuCatalogueRowEntry(CatalogueList::campaigns, row);
    if (e == nullptr) return;
    host::trace("catalogue:choose-campaign " + std::to_string(row));
    if (isClient()) {
        menuCommandRoutines.armTransfer();
        menuState.transferRequest = 4;
        sessionCarryOverClear();
        return;
    }
    // The old campaign goes before the new one is loaded, so after a failed load
    // menuState.campaign is null rather than pointing to freed memory.
    campaignFreeChosen();
    const auto base = baseNameOf(e);
    Result<CampaignFile*> loaded = campaignLoad(base.data(), kCatalogueBaseNameUnits);
    if (!errCheck(loaded)) return;
    menuState.campaign = *loaded;
    // A campaign without a current mission stays chosen, but no level is loaded and no slots are
    // assigned.
    const std::optional<CampaignMission> first = campaignCurrentMission(menuState.campaign);
    if (first) {
        std::array<char16_t, kMenuFileNameUnits> name{};
        campaignLevelFileName(*first, name.data());
        std::copy(name.begin(), name.end(), menuState.chosenFileName);
        (void)errCheck(menuLoadChosenLevel(menuState.chosenFileName));
        // The host sends the three in one block; the session loads the map.
        if (isHost()) menuCommandRoutines.offerCampaign();
        menuAssignSlots();
    }
    sessionCarryOverClear();
}

// The kind of the first enabled and checked radio button.
std::optional<CatalogueList> checkedKind() {
    const std::array<Window*, 3> buttons = radioButtons();
    const std::optional<uint32_t> first = checkFirstChecked(buttons);
    if (!first) return std::nullopt;
    return static_cast<CatalogueList>(*first);
}

MenuCommandNumber showCommand(CatalogueList list) {
    switch (list) {
        case CatalogueList::saves: return MenuCommandNumber::menuCmdShowSaves;
        case CatalogueList::levels: return MenuCommandNumber::menuCmdShowLevels;
        case CatalogueList::campaigns: return MenuCommandNumber::menuCmdShowCampaigns;
    }
    // Reached only by a value outside the three lists; it is then treated as the level list, as in
    // selectCommand.
    return MenuCommandNumber::menuCmdShowLevels;
}

MenuCommandNumber selectCommand(CatalogueList list) {
    switch (list) {
        case CatalogueList::saves: return MenuCommandNumber::menuCmdSelectSave;
        case CatalogueList::levels: return MenuCommandNumber::menuCmdSelectLevel;
        case CatalogueList::campaigns: return MenuCommandNumber::menuCmdSelectCampaign;
    }
    return MenuCommandNumber::menuCmdSelectLevel;
}

// The show command is issued first because selectRow leaves at once for a list that is not yet the
// one shown. The select command asks for row 0, the top of the sorted list.
void radioButton(CatalogueList list) {
    setDescription(list, 0x215d);
    menuCmdIssue(showCommand(list), 0, 0, 0);
    menuCmdIssue(selectCommand(list), 0, 0, 0);
}

}  // namespace

// Clearing the pointer keeps a second call from freeing the same campaign twice. Several paths
// call this with no campaign chosen, and campaignFree is then given null.
void campaignFreeChosen() {
    campaignFree(menuState.campaign);
    menuState.campaign = nullptr;
}

CatalogueList menuCatalogueShownList() { return shownList; }

// Checks the row against the current count before translating it: with four entries, row 4 gives
// null. Callers must test for that.
const uint8_t* menuCatalogueRowEntry(CatalogueList list, uint32_t row) {
    if (row >= catalogueCount(gameCatalogue, list)) return nullptr;
    return catalogueEntry(gameCatalogue, list, catalogueRow(gameCatalogue, list, row));
}

// The sort key for catalogueSortRows. It gives an empty string, not null, for a missing entry or
// title, so the comparison has text to work on.
const char16_t* menuCatalogueLevelTitle(const uint8_t* entry) {
    if (entry == nullptr) return u"";
    const Result<char16_t*> title = textById(0x2230 + loadLe32(entry + kEntryTitle));
    if (!title) return u"";
    // Sorted by the characters after the title's mark, whichever mark it has.
    const char16_t* t = *title;
    // Leaving out the leading mark keeps the order by name the same whether or not
    // menuCatalogueMarkTitles has changed the marks.
    return markupIsItem(t[0]) && markupCode(t[0]) <= 5 ? t + 1 : t;
}

// A title gets mark 1 when every client owns the level, and kMarkupItem otherwise. Without clients
// the inner loop does not run, so each level gets mark 1.
void menuCatalogueMarkTitles() {
    const uint32_t count = catalogueCount(gameCatalogue, CatalogueList::levels);
    const uint32_t peers = menuCommandRoutines.peerCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = catalogueEntry(gameCatalogue, CatalogueList::levels, i);
        bool everyClient = true;
        // Peer 0 is the host; the owned masks cover the first 96 levels.
        for (uint32_t p = 1; p < peers && everyClient; ++p) {
            const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(p);
            // A peer without a record does not hold the mark back. The range test stands before
            // the shift so that the mask is not read past its end; level 40 is bit 8 of word 1.
            everyClient = !peer || (i < kOwnedLevelBits && (peer->ownedLevels[i / 32] >> (i % 32) & 1) != 0);
        }
        const Result<char16_t*> title = textById(0x2230 + loadLe32(e + kEntryTitle));
        if (title) markupSetTitleMark(*title, everyClient ? markupItem(1) : kMarkupItem);
    }
}

// Accepts exactly KARTE="name" and returns the name up to and including its last dot: both
// "isle.lev" and "isle" give "isle.". Any other form gives nothing.
std::optional<std::array<char16_t, kCatalogueNameUnits + 1>> menuMapSwitchName(const char* stored) {
    constexpr char kPrefix[] = "KARTE=\"";
    if (stored == nullptr || std::char_traits<char>::compare(stored, kPrefix, 7) != 0) return std::nullopt;
    const char* at = stored + 7;
    std::array<char16_t, kCatalogueNameUnits + 1> name{};
    uint32_t n = 0;
    for (; *at != '"'; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c < 0x20) return std::nullopt;  // the end of the switch before the closing quote too
        // Keeps one unit free, so the name stays terminated by the zero the array was filled with.
        if (n + 1 >= name.size()) return std::nullopt;
        name[n++] = static_cast<char16_t>(c);
    }
    // The closing quote must be the last character of the switch.
    if (at[1] != '\0') return std::nullopt;
    // The extension cut after the last '.', or a '.' appended.
    uint32_t dot = n;
    // The last dot wins: "a.b.lev" is cut to "a.b.".
    for (uint32_t i = 0; i < n; ++i) {
        if (name[i] == u'.') dot = i;
    }
    if (dot == n) {
        // The added dot needs a unit as well, so a name that just fitted without a dot is refused
        // here.
        if (n + 1 >= name.size()) return std::nullopt;
        name[n] = u'.';
        dot = n;
    }
    // Clears the old extension to the very end, because gameListShow compares whole arrays and
    // leftover units after the name would prevent a match.
    std::fill(name.begin() + dot + 1, name.end(), u'\0');
    return name;
}

// A client keeps the catalogue it has instead of building one. The page is shown first, then the
// list is filled and its first row selected, and last the buttons are set for this machine's role.
bool gameListShow() {
    if (!isClient()) gameListBuild();
    menuShowPage(kMenuPageChoice);
    const std::array<Window*, 3> buttons = radioButtons();
    CatalogueList kind = checkedKind().value_or(CatalogueList::levels);
    // Looks for the map switch before the code further down marks it as used, so the level list is
    // in front when the switch picks from it.
    if (networkPlay() || optionServices.optFind("KARTE=\"", 7) != nullptr) {
        radioSelect(buttons, buttons[static_cast<uint32_t>(CatalogueList::levels)]);
        kind = CatalogueList::levels;
    }
    switch (kind) {
        case CatalogueList::saves:
            menuCmdShowSaves(0, 0, 0, 0);
            menuCmdSelectSave(0, 0, 0, 0);
            break;
        case CatalogueList::levels:
            menuCmdShowLevels(0, 0, 0, 0);
            menuCmdSelectLevel(0, 0, 0, 0);
            break;
        case CatalogueList::campaigns:
            menuCmdShowCampaigns(0, 0, 0, 0);
            menuCmdSelectCampaign(0, 0, 0, 0);
            break;
    }
    Window* back = menuRecord(menuState.window, kMenuChoiceBack);
    // All five controls go off, so a client can neither leave the page nor change the choice with
    // them.
    if (isClient()) {
        winDisableByCode(back, 0x2034);
        winDisableByCode(menuRecord(menuState.window, kMenuChoiceChoose), 0x2038);
        winDisableByCode(buttons[0], 0x2035);
        winDisableByCode(buttons[1], 0x2036);
        winDisableByCode(buttons[2], 0x2037);
        return true;
    }
    winEnableByCode(back, 0x2034);
    winEnableByCode(buttons[1], 0x2036);
    winEnableByCode(buttons[2], 0x2037);
    // A host gets no saves button, in keeping with the level list forced above for network play.
    if ((netMode & kNetModeHost) != 0) {
        winDisableByCode(buttons[0], 0x2035);
    } else {
        winEnableByCode(buttons[0], 0x2035);
    }
    char* stored = optionServices.optFind("KARTE=\"", 7);
    // The name is already a copy, so overwriting the switch's first letter does not affect it. The
    // switch is used up even if no level matches.
    if (const auto name = menuMapSwitchName(stored)) {
        stored[0] = '_';  // found only once
        // Walks rows rather than catalogue positions, because the commands below take a row.
        for (uint32_t row = 0; row < catalogueCount(gameCatalogue, CatalogueList::levels); ++row) {
            const uint8_t* e = menuCatalogueRowEntry(CatalogueList::levels, row);
            if (e != nullptr && baseNameOf(e) == *name) {
                host::trace("menu:map-switch " + std::to_string(row));
                campaignFreeChosen();
                // Selecting and then choosing follows the same path as a player's clicks. An
                // earlier campaign is dropped first, as in gameListChoose.
                menuCmdIssue(MenuCommandNumber::menuCmdSelectLevel, row, 0, 0);
                menuCmdIssue(MenuCommandNumber::menuCmdChooseLevel, row, 0, 0);
                break;
            }
        }
    }
    return true;
}

// The kind comes from the checked radio button, the row from the list shown. With no button
// checked nothing changes, and an earlier campaign stays chosen.
void gameListChoose(GuiEventValue) {
    const std::optional<CatalogueList> kind = checkedKind();
    if (!kind) return;
    campaignFreeChosen();
    const ColumnList* list = choiceList();
    const uint32_t row = list != nullptr ? columnListSelection(list).index : 0;
    switch (*kind) {
        case CatalogueList::saves: {
            const uint32_t index = catalogueRow(gameCatalogue, CatalogueList::saves, row);
            // Save files are indexed by catalogue position, so this check also stops a row that
            // names no save, as in an empty list.
            if (index >= gameCatalogue.saveFiles.size()) return;
            // The save is loaded by the file name it was listed under.
            const auto& file = gameCatalogue.saveFiles[index];
            std::copy(file.begin(), file.end(), menuState.chosenFileName);
            host::trace("catalogue:choose-save " + std::to_string(row));
            if (networkPlay()) {
                menuCmdPost(MenuCommandNumber::menuCmdGoHotspot, 2, 0, 0);
            } else {
                menuCmdGoHotspot(static_cast<int32_t>(localPlayerIndex), 2, 0, 0);
            }
            break;
        }
        case CatalogueList::levels: menuCmdIssue(MenuCommandNumber::menuCmdChooseLevel, row, 0, 0); break;
        case CatalogueList::campaigns: menuCmdIssue(MenuCommandNumber::menuCmdChooseCampaign, row, 0, 0); break;
    }
}

void gameListPageButton(GuiEventValue) {
    // In network play the command is posted with 4; alone it is run directly for this player with
    // 0.
    if (networkPlay()) {
        menuCmdPost(MenuCommandNumber::menuCmdGoHotspot, 4, 0, 0);
    } else {
        menuCmdGoHotspot(static_cast<int32_t>(localPlayerIndex), 0, 0, 0);
    }
}

void gameListShowSavesButton(GuiEventValue) { radioButton(CatalogueList::saves); }
void gameListShowLevelsButton(GuiEventValue) { radioButton(CatalogueList::levels); }
void gameListShowCampaignsButton(GuiEventValue) { radioButton(CatalogueList::campaigns); }

namespace {

// The three lists answer alike, through the command of the list shown.
void listClicked(GuiEventValue control) {
    const auto* list = static_cast<const ColumnList*>(control.window);
    // An event may come from some other kind of window, so the class is compared before the window
    // is used as a list.
    if (list == nullptr || list->windowClass != &columnListClass) return;
    const ListSelection selection = columnListSelection(list);
    // A confirmed selection acts like the choose button, and gameListChoose reads the row from the
    // list again. A plain click only selects the row.
    if (selection.confirmed) {
        gameListChoose(control);
    } else {
        menuCmdIssue(selectCommand(shownList), selection.index, 0, 0);
    }
}

}  // namespace

void gameListSaveClicked(GuiEventValue control) { listClicked(control); }
void gameListLevelClicked(GuiEventValue control) { listClicked(control); }
void gameListCampaignClicked(GuiEventValue control) { listClicked(control); }

// The indices match the low byte of the codes gameListShow enables and disables: 0x2035 is the
// saves button and events[0x35] its routine. Change one only together with the other.
void menuCatalogueInstallEvents(std::array<EventRoutine, kMenuEventCount>& events) {
    events[0x34] = gameListPageButton;
    events[0x35] = gameListShowSavesButton;
    events[0x36] = gameListShowLevelsButton;
    events[0x37] = gameListShowCampaignsButton;
    events[0x38] = gameListChoose;
    events[0x39] = gameListSaveClicked;
    events[0x3a] = gameListLevelClicked;
    events[0x3b] = gameListCampaignClicked;
    // The list commands, run as events.
    events[0x55] = [](GuiEventValue) { menuCmdIssue(MenuCommandNumber::menuCmdShowSaves, 0, 0, 0); };
    events[0x56] = [](GuiEventValue) { menuCmdIssue(MenuCommandNumber::menuCmdShowLevels, 0, 0, 0); };
    events[0x57] = [](GuiEventValue) { menuCmdIssue(MenuCommandNumber::menuCmdShowCampaigns, 0, 0, 0); };
    // For the select events the number carried by the event is the row.
    events[0x58] = [](GuiEventValue v) { menuCmdIssue(MenuCommandNumber::menuCmdSelectSave, v.number, 0, 0); };
    events[0x59] = [](GuiEventValue v) { menuCmdIssue(MenuCommandNumber::menuCmdSelectLevel, v.number, 0, 0); };
    events[0x5a] = [](GuiEventValue v) { menuCmdIssue(MenuCommandNumber::menuCmdSelectCampaign, v.number, 0, 0); };
}

// The four functions set here are private to this unit, so the menu commands reach them only
// through these slots.
void menuCatalogueInstallRoutines() {
    MenuCommandRoutines& r = menuCommandRoutines;
    r.chooseLevel.set(chooseLevel);
    r.chooseCampaign.set(chooseCampaign);
    r.showList.set(showList);
    r.selectListRow.set(selectRow);
    // The map itself the session loads from the level's own name when the
    // game starts; loadChosenMap stays the network layer's (the host sends
    // it to a client without the level).
}
