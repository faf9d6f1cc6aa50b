/*
 * Connects the menu pages' widgets to the menu commands and supplies the routines by which the
 * command handlers reach the menu state. A widget event finds its callback in menuEvents, and a
 * party set-up callback changes no slot itself but posts a command. The handlers then come back
 * through the routines installed in menuCommandRoutines, and menuRefreshPartySetup redraws the
 * rows from the participant records, the party states and the chosen level. menuAssignSlots has to
 * give out the slots before the rows can show who holds what. menuRegisterEvents installs the
 * wiring on its first call, then registers the event table.
 */
#include "menus/menu_pages.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <optional>

#include "display/display_state.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/page_container.h"
#include "gui/slider.h"
#include "gui/text_field.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "world/players.h"
#include "media/film_player.h"
#include "menus/menu_catalogue.h"
#include "menus/room_interaction.h"
#include "menus/options_pages.h"
#include "menus/briefing.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/mouse.h"
#include "platform/settings.h"
#include "platform/string_table.h"
#include "session/command_handlers.h"
#include "session/game_end.h"
#include "session/hotkeys.h"
#include "session/machine_role.h"
#include "session/message_lines.h"
#include "session/panel_pictures.h"
#include "session/session_control.h"
#include "menus/campaign_file.h"
#include "world/level_file.h"
#include "world/players.h"
#include "world/save_game.h"

// Indexed by event code minus 0x2000. Filling it with menuIgnoreEvent first means a code that gets
// no callback of its own still has a routine to call.
std::array<EventRoutine, kMenuEventCount> menuEvents = [] {
    std::array<EventRoutine, kMenuEventCount> table{};
    table.fill(menuIgnoreEvent);
    return table;
}();

namespace {

using N = MenuCommandNumber;

bool networkPlay() { return (netMode & kNetModeNetwork) != 0; }
// Callers test !isClient() where both the host and a player alone may act, and isHost() where a
// network group is needed as well.
bool isClient() { return (netMode & kNetModeClient) != 0; }
bool isHost() { return (netMode & kNetModeHost) != 0; }

void issue(MenuCommandNumber number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    menuCmdIssue(number, a, b, c);
}

MenuWindow* window() { return menuState.window; }
Window* record(int32_t index) { return menuRecord(menuState.window, index); }
// Rows count from 0 and parties from 1, so row 0 shows party 1.
Window* rowWidget(uint32_t row, PartyRowWidget widget) { return record(partyRowRecord(row, widget)); }

// The row of a posting row widget; none for a widget of no row.
std::optional<uint32_t> rowOf(GuiEventValue control, PartyRowWidget widget) {
    // The widget is recognised by comparing pointers with the seven rows' records. Without the
    // null test, a null control would match a row whose lookup gave null.
    for (uint32_t row = 0; row < kPartyRows; ++row) {
        if (control.window != nullptr && control.window == rowWidget(row, widget)) return row;
    }
    return std::nullopt;
}

// ---- Widgets shown, hidden, enabled ------------------------------------------------------

uint32_t hiddenBitOf(const Window* w) {
    // The bit that stops a disabled widget being drawn differs by class. A class not listed gives
    // 0, so setShown can disable such a widget but not hide it.
    if (w->windowClass == &textButtonClass) return kTextButtonHiddenWhenDisabled;
    if (w->windowClass == &checkBoxClass) return kCheckHiddenWhenDisabled;
    if (w->windowClass == &captionClass) return kCaptionHiddenWhenDisabled;
    return 0;
}

void setEnabled(Window* w, bool enabled) {
    // Null is accepted so that callers may pass a looked-up record without testing it.
    if (w == nullptr) return;
    w->windowClass->changeFlags(w, ~kWinDisabled, enabled ? 0 : kWinDisabled);
    winMarkDirty(w);
}

// Shown: enabled or not as asked. Hidden: disabled and not drawn.
void setShown(Window* w, bool shown, bool enabled) {
    if (w == nullptr) return;
    const uint32_t hidden = hiddenBitOf(w);
    if (shown) {
        w->state &= ~hidden;
        setEnabled(w, enabled);
    } else {
        w->state |= hidden;
        setEnabled(w, false);
    }
}

bool shownAndEnabled(const Window* w) { return w != nullptr && (w->flags & kWinDisabled) == 0; }
// Both conditions are needed: a widget that is greyed out but still drawn has kWinDisabled without
// its class's hidden bit. A null widget counts as not hidden.
bool hidden(const Window* w) { return w != nullptr && (w->flags & kWinDisabled) != 0 && (w->state & hiddenBitOf(w)) != 0; }

void setButtonText(int32_t index, TextId text) {
    // The cast does not check the class, so index must name a record that is a TextButton.
    if (auto* b = static_cast<TextButton*>(record(index)); b != nullptr) {
        b->text = text;
        winMarkDirty(b);
    }
}

// ---- The chosen level --------------------------------------------------------------------

uint32_t levelWord(uint32_t offset) {
    // Reads a little-endian word of the level image. With no level, or a word that would run past
    // the image's end, it gives 0, so the party counts below become 0 too.
    const ChosenLevel& level = menuState.chosenLevel;
    if (level.data == nullptr || offset + 4 > level.size) return 0;
    return loadLe32(static_cast<const uint8_t*>(level.data) + offset);
}

// Parties of the level (1..7) and those open to players.
uint32_t levelParties() { return std::min<uint32_t>(levelWord(lev::kPartyCount), kPartyRows); }
// Cannot exceed levelParties: a highest player of 6 in a level of 4 parties gives 4. Parties above
// this number are the computer's.
uint32_t levelPlayerParties() { return std::min(levelWord(lev::kHighestPlayer), levelParties()); }
uint32_t levelTitle() { return levelWord(lev::kLevelNumber); }

// The choice field of a party's record in the chosen level.
constexpr uint32_t kPartyChoiceField = lev::kPlayerBlocks + 0x1c;
// The party counts from 1 and the blocks from 0, hence the minus 1. Party 3 reads its word two
// blocks after party 1's.
uint32_t partyChoice(uint32_t party) { return levelWord(kPartyChoiceField + (party - 1) * kLevelPlayerBlockBytes); }

// Changes the loaded level image itself, which partyChoice reads back. A negative delta works by
// unsigned wrap: 2 plus 0xffffffff stores 1. The result is not clamped, so its range is the
// caller's matter.
void adjustPartyChoice(uint32_t party, int32_t delta) {
    ChosenLevel& level = menuState.chosenLevel;
    if (party < 1 || party > kPartyRows) return;
    const uint32_t offset = kPartyChoiceField + (party - 1) * kLevelPlayerBlockBytes;
    if (level.data == nullptr || offset + 4 > level.size) return;
    auto* at = static_cast<uint8_t*>(level.data) + offset;
    storeLe32(at, loadLe32(at) + static_cast<uint32_t>(delta));
}

// PlayerStates of parties 1..7 in the menu: 0 closed, 1 open. They are the
// world's own entries (0 absent, 1 playing): the level load creates the
// objects of the parties left open, so the set-up's choice is the game's.
std::array<uint8_t, kPlayerCount>& partyStates = playerWorld.PlayerStates;
// The states are indexed by party, not row, so party 7 needs an eighth entry.
static_assert(kPartyRows + 1 <= kPlayerCount);

// ---- Peers -------------------------------------------------------------------------------

uint32_t peerCount() { return menuCommandRoutines.peerCount(); }

// In a network group the record is matched by player index; alone, the first record present is
// taken whatever its id. The result is a copy, so a change needs peerSet. The index is written
// only when a record is found.
std::optional<MenuPeer> localPeer(uint32_t* index = nullptr) {
    for (uint32_t i = 0; i < peerCount(); ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (peer && (!networkPlay() || peer->id == localPlayerIndex)) {
            if (index != nullptr) *index = i;
            return peer;
        }
    }
    return std::nullopt;
}

// ---- Texts with parameters ---------------------------------------------------------------

// Copies a text with its first unit replaced by a colour code.
void colouredCopy(TextId id, char16_t colour, char16_t* out, uint32_t units) {
    // Emptied first, so a text that cannot be found leaves an empty string rather than the
    // previous contents.
    out[0] = u'\0';
    const Result<char16_t*> text = textById(id);
    if (!text || units < 2) return;
    (void)textCopy(*text, out, units * 2);
    // An empty text is left alone: overwriting its terminator would expose whatever follows in the
    // buffer.
    if (out[0] != u'\0') out[0] = colour;
}

std::array<char16_t, 128> partyTitle{};
// The name captions point straight into these lines, so the storage must outlive the page, and
// changing a line changes what its caption shows.
std::array<std::array<char16_t, 40>, kPartyRows> nameLines{};

// The menu's current chosen-level text of the party set-up's heading.
void setPartyHeading() {
    colouredCopy(0x2230 + levelTitle(), kMarkupItem, partyTitle.data(), partyTitle.size());
    if (const Result<char16_t*> text = textById(0x218c); text) (void)textBindParam(*text, partyTitle.data(), 0);
    winMarkDirty(record(kMenuPartyHeading));
}

// Appends at most limit units and keeps one for the terminator, so a line holds 39. An unready
// holder with a 20-unit name takes 22 with its two markup codes; a second one's name then starts
// at 25 and is cut after 14 units.
void appendUnits(std::array<char16_t, 40>& line, const char16_t* from, uint32_t limit) {
    size_t at = std::char_traits<char16_t>::length(line.data());
    for (uint32_t i = 0; i < limit && from[i] != u'\0' && at + 1 < line.size(); ++i) line[at++] = from[i];
    line[at] = u'\0';
}

}  // namespace

// ---- The party set-up ---------------------------------------------------------------------

void menuAssignSlots() {
    // Clearing the flag says that no set-up command has run since this assignment. A command that
    // runs later sets it, and menuShowPartySetup then leaves the slots alone.
    menuPartySetupChanged = false;
    const uint32_t parties = levelParties();
    // At least 1, so participants still get party 1 when the level gives no player party or none
    // is loaded.
    const uint32_t open = std::max<uint32_t>(levelPlayerParties(), 1);
    // The computer's parties start open as well. In a level of 4 parties, 1 to 4 become open and 5
    // to 7 closed.
    for (uint32_t p = 1; p <= kPartyRows; ++p) partyStates[p] = p <= parties ? 1 : 0;
    uint32_t next = 1;
    for (uint32_t i = 0; i < peerCount(); ++i) {
        std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (!peer) continue;
        peer->partySlot = next;
        // During the party set-up this field holds the join order, so the order from an earlier
        // level is wiped along with the ready flag.
        peer->reportCount = 0;
        peer->readyFlag = 0;
        menuCommandRoutines.peerSet(i, *peer);
        // Slots go round in record order: with two player parties, three participants get 1, 2 and
        // 1, so a party can have several holders.
        next = next >= open ? 1 : next + 1;
    }
}

// Sets each row's starting look from the level, assigns the slots if needed, checks the local
// player's box and lets menuRefreshPartySetup work out the final state. The controls that depend
// on solo, host or client play come last.
void menuShowPartySetup() {
    menuShowPage(kMenuPageParty);
    const uint32_t parties = levelParties();
    const uint32_t open = levelPlayerParties();
    // There are three kinds of row. In a level of 5 parties with 3 for players, rows 0 to 2 can be
    // taken, rows 3 and 4 are the computer's and lose their take box, and rows 5 and 6 are hidden.
    for (uint32_t row = 0; row < kPartyRows; ++row) {
        const uint32_t party = row + 1;
        Window* openButton = rowWidget(row, kRowOpen);
        if (party <= open) {
            setShown(openButton, true, true);
            setButtonText(partyRowRecord(row, kRowOpen), 0x219a);
            setShown(rowWidget(row, kRowChoice), true, false);
            setShown(rowWidget(row, kRowTake), true, true);
            checkSetChecked(rowWidget(row, kRowTake), false);
            setShown(rowWidget(row, kRowHeading), true, true);
            setShown(rowWidget(row, kRowNames), true, true);
        } else if (party <= parties) {
            setShown(openButton, true, true);
            setButtonText(partyRowRecord(row, kRowOpen), 0x219a);
            setShown(rowWidget(row, kRowChoice), true, false);
            setShown(rowWidget(row, kRowHeading), true, false);
            setShown(rowWidget(row, kRowNames), true, false);
            checkSetChecked(rowWidget(row, kRowTake), false);
            setShown(rowWidget(row, kRowTake), false, false);
        } else {
            setShown(openButton, false, false);
            setButtonText(partyRowRecord(row, kRowOpen), 0x2199);
            for (PartyRowWidget w : {kRowHeading, kRowChoice, kRowTake, kRowNames}) setShown(rowWidget(row, w), false, false);
        }
        setButtonText(partyRowRecord(row, kRowChoice), kSlotChoiceFirstText + row + partyChoice(party));
    }
    // The slots were assigned when the level came; a machine whose page
    // comes up after other machines' set-up commands ran here keeps what
    // they did, as every other machine does.
    if (!menuPartySetupChanged) menuAssignSlots();
    bool everyoneReady = true;
    for (uint32_t i = 0; i < peerCount(); ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        // One unready participant is enough to keep the host's send-map button disabled further
        // down. A record that cannot be read does not count against the group.
        if (peer && peer->readyFlag == 0) everyoneReady = false;
        if (!peer || peer->partySlot < 1 || peer->partySlot > kPartyRows) continue;
        setButtonText(partyRowRecord(peer->partySlot - 1, kRowOpen), 0x2198);
    }
    // The loop above unchecked the take boxes, so this leaves just the local player's checked. It
    // must come before the refresh, which tells the player's own row by its checked box, not by
    // the record.
    if (const std::optional<MenuPeer> me = localPeer(); me && me->partySlot >= 1 && me->partySlot <= kPartyRows) {
        Window* box = rowWidget(me->partySlot - 1, kRowTake);
        setShown(box, true, true);
        checkSetChecked(box, true);
    }
    menuRefreshPartySetup();

    Window* rows = record(kMenuPartyRows);
    // Alone, both edges move by the same 96 units, from 20 and -20 to 116 and 76, so the rows are
    // shifted without changing width.
    const int32_t shift = networkPlay() ? 0 : 0x60;
    rows->offset.x0 = 20 + shift;
    rows->offset.x1 = -20 + shift;
    Window* ready = record(kMenuPartyReady);
    if (!networkPlay()) {
        setShown(ready, true, false);
        setShown(record(kMenuPartySendMap), true, true);
        setShown(record(kMenuPartyRoom), true, true);
    } else {
        const std::optional<MenuPeer> me = localPeer();
        setShown(ready, true, true);
        checkSetChecked(ready, me && me->readyFlag != 0);
        // Clients do not see this button. The host sees it from the start but can press it only
        // once nobody is unready.
        setShown(record(kMenuPartySendMap), isHost(), isHost() && everyoneReady);
        setShown(record(kMenuPartyRoom), isHost(), isHost());
    }
    setPartyHeading();
    // The row offsets were changed directly above, so the layout has to be worked out again for
    // them to take effect.
    winRelayoutAll();
    host::trace("menu:party-setup " + std::to_string(parties) + " parties, " + std::to_string(open) + " open");
}

// Rebuilds the rows' buttons, boxes and name lines from the participant records, party states and
// level, so it can be called after any set-up change. It returns early without a menu window,
// because a command may run here while no menu is up.
void menuRefreshPartySetup() {
    if (window() == nullptr) return;
    uint32_t localIndex = 0;
    const std::optional<MenuPeer> me = localPeer(&localIndex);
    // A network player who has reported ready cannot change the set-up until the ready flag is
    // withdrawn. A player alone is not locked.
    const bool locked = networkPlay() && me && me->readyFlag != 0;
    const uint32_t parties = levelParties();
    const uint32_t open = levelPlayerParties();
    const uint32_t myParty = me ? me->partySlot : 0;

    // The description: the level's text for the local party.
    if (auto* text = static_cast<TextBox*>(record(kMenuPartyText)); text != nullptr) {
        // Text ids are spaced 16 to a level, with the party added: level number 3 and party 2 give
        // 0x230042. Without a local record the party is 0.
        text->text = 0x230010 + 16 * levelTitle() + myParty;
        winMarkDirty(text);
    }
    const auto heldBy = [&](uint32_t party) {
        for (uint32_t i = 0; i < peerCount(); ++i) {
            const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
            if (peer && peer->partySlot == party) return true;
        }
        return false;
    };
    // This is the local box, which has already changed when menuReadyBox posts its command, while
    // locked follows the record. Testing both closes the take boxes in the time between.
    const bool readyChecked = checkIsChecked(record(kMenuPartyReady));
    for (uint32_t row = 0; row < kPartyRows; ++row) {
        const uint32_t party = row + 1;
        const bool isOpen = partyStates[party] == 1;
        const bool computer = party > open;
        // Taken from the check box rather than the record, so whoever moves the player to another
        // slot must check the new box before calling this.
        const bool mine = checkIsChecked(rowWidget(row, kRowTake));
        Window* choice = rowWidget(row, kRowChoice);
        // The order of the cases matters. A player's own row comes first, so a client can still
        // step its own choice. In other open rows a client sees the button disabled, a host may
        // change the computer's parties, and a player alone may change any.
        if (mine) {
            setShown(choice, true, !locked);
        } else if (!isOpen) {
            setShown(choice, false, false);
        } else if (isClient()) {
            setShown(choice, true, false);
        } else {
            setShown(choice, true, (computer || !networkPlay()) && !locked);
        }
        const bool held = heldBy(party);
        // Held wins over open: a party with a holder shows 0x2198, an open one without shows
        // 0x219a and a closed one 0x2199.
        setButtonText(partyRowRecord(row, kRowOpen), held ? 0x2198 : (isOpen ? 0x219a : 0x2199));
        if (party <= parties) {
            // Opening and closing belongs to the host or a player alone, and a held party cannot
            // be closed under its holder. Rows beyond the level's parties are skipped and stay as
            // menuShowPartySetup hid them.
            setShown(rowWidget(row, kRowOpen), true, !isClient() && !held && !locked);
        }
        Window* take = rowWidget(row, kRowTake);
        if (!isOpen || computer) {
            setShown(take, false, false);
        } else {
            setShown(take, true, !locked && !readyChecked);
        }
        // Emptied here because the next loop appends to the lines; otherwise names would pile up
        // with each refresh.
        nameLines[row][0] = u'\0';
    }
    for (uint32_t i = 0; i < peerCount(); ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (!peer || peer->partySlot < 1 || peer->partySlot > kPartyRows) continue;
        std::array<char16_t, 40>& line = nameLines[peer->partySlot - 1];
        if (line[0] != u'\0') appendUnits(line, u", ", 2);
        const char16_t* name = menuCommandRoutines.peerName(i);
        // An unready holder's name stands between the codes 0x8001 and 0x8000, so the text after
        // it returns to the style used for ready names.
        if (peer->readyFlag == 0) {
            appendUnits(line, u"\x8001", 1);
            appendUnits(line, name != nullptr ? name : u"", 20);
            appendUnits(line, u"\x8000", 1);
        } else {
            appendUnits(line, u"\x8000", 1);
            appendUnits(line, name != nullptr ? name : u"", 20);
        }
    }
    for (uint32_t row = 0; row < kPartyRows; ++row) {
        auto* names = static_cast<Caption*>(rowWidget(row, kRowNames));
        names->textMarkup = nameLines[row].data();
        // Tells the caption that its text is a pointer to a string and not a text id.
        names->state |= kTextIsPointer;
        winMarkDirty(names);
    }
    setEnabled(record(kMenuPartyNames), networkPlay());
    // Only the first holder of a party chooses for it.
    if (me && myParty >= 1 && myParty <= kPartyRows) {
        for (uint32_t i = 0; i < peerCount(); ++i) {
            const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
            // reportCount is the join order here, and the lower number came first: of two holders
            // with 3 and 5, the one with 5 loses the choice button. This has to follow the row
            // loop, which enabled the button for the player's own row.
            if (i != localIndex && peer && peer->partySlot == myParty && peer->reportCount < me->reportCount) {
                setShown(rowWidget(myParty - 1, kRowChoice), true, false);
            }
        }
    }
}

// ---- The callbacks ------------------------------------------------------------------------

void menuIgnoreEvent(GuiEventValue) {}

void menuGoRoomButton(GuiEventValue) { issue(N::menuCmdGoHotspot, 0); }
void menuSendMapButton(GuiEventValue) { issue(N::menuCmdSendMap); }
// Posts the box's new state in the values readyFlag takes, where ready is 2 and not 1.
void menuReadyBox(GuiEventValue control) { issue(N::menuCmdSetReady, checkIsChecked(control.window) ? 2 : 0); }
void menuStartButton(GuiEventValue) { issue(N::menuCmdStartMission, 0); }
void menuSlotChoiceButton(GuiEventValue control) {
    // An event from a widget that belongs to no row posts nothing. The same holds for the open
    // button and the take box below.
    if (const std::optional<uint32_t> row = rowOf(control, kRowChoice)) issue(N::menuCmdCycleSlotChoice, *row);
}
void menuSlotOpenButton(GuiEventValue control) {
    if (const std::optional<uint32_t> row = rowOf(control, kRowOpen)) issue(N::menuCmdToggleSlot, *row);
}
void menuSlotTakeBox(GuiEventValue control) {
    if (const std::optional<uint32_t> row = rowOf(control, kRowTake)) issue(N::menuCmdTakeSlot, *row);
}
void menuBriefingStart(GuiEventValue) {
    // A client can only report that it is ready; the host, or a player alone, starts the mission.
    // The argument 1 tells this start from the party page's, which sends 0.
    if (isClient()) {
        issue(N::menuCmdBriefingReady);
    } else {
        issue(N::menuCmdStartMission, 1);
    }
}
void menuBriefingBack(GuiEventValue) {
    // The film and the credits are this machine's display, so they are ended here at once rather
    // than when the posted command runs.
    briefingFilmClose();
    menuEndCredits(window());
    issue(N::menuCmdGoHotspot, 0);
}
void menuStrengthChanged(GuiEventValue control) {
    // The class is tested because the cast below does not check it.
    if (control.window == nullptr || control.window->windowClass != &sliderClass) return;
    const int32_t value = static_cast<const Slider*>(control.window)->value;
    issue(N::menuCmdSetStrength, static_cast<uint32_t>(value));
    // Keeps the slider's own value, not the scaled strength, in this machine's settings.
    settingSet(0x44, static_cast<uint32_t>(value));
}

std::array<uint8_t, 48> menuChatBytes(const char16_t* line) {
    // Both buffers start zeroed and the last byte is forced to 0, so the result is terminated and
    // carries at most 47 characters. Its 48 bytes match the four 12-byte pieces that menuChatInput
    // sends.
    std::array<uint8_t, 48> bytes{};
    std::array<char, 48> narrow{};
    (void)textNarrow(line, narrow.data(), 0x30);
    narrow[47] = 0;
    std::memcpy(bytes.data(), narrow.data(), bytes.size());
    return bytes;
}

void menuChatInput(GuiEventValue control) {
    if (control.window == nullptr || control.window->windowClass != &textFieldClass) return;
    auto* field = static_cast<TextField*>(control.window);
    // An empty field posts nothing, so no blank line reaches the other players.
    if (field->textBuffer[0] == u'\0') return;
    const std::array<uint8_t, 48> bytes = menuChatBytes(field->textBuffer);
    issue(N::menuCmdChatBegin, 0xffffff00u);
    // Four pieces go out however short the line is, each with three little-endian words; piece 2
    // carries bytes 24 to 35. They must stay in order between begin and end, as the pieces carry
    // no number of their own.
    for (uint32_t piece = 0; piece < 4; ++piece) {
        const uint8_t* at = bytes.data() + piece * 12;
        issue(N::menuCmdChatPiece, loadLe32(at), loadLe32(at + 4), loadLe32(at + 8));
    }
    issue(N::menuCmdChatEnd);
    std::fill(std::begin(field->textBuffer), std::end(field->textBuffer), u'\0');
    // The caret and the selection must go back to 0 with the text, or they would point past the
    // end of the emptied field.
    field->caret = field->selStart = field->selEnd = 0;
    winMarkDirty(field);
}

void menuDropCampaignButton(GuiEventValue) { issue(N::menuCmdDropCampaign); }
void menuNoAction(GuiEventValue) {}
void menuBackToRoom(GuiEventValue) { issue(N::menuCmdGoHotspot, 0); }

void menuShowMessage(const char16_t* text) {
    // The line is recorded even when no menu window is up; only the collecting into the menu's
    // message line needs the window.
    msgLineAdd(text);
    if (window() != nullptr) msgLineCollect(menuAt<PanelHotspot>(window(), kMenuMessageLine), 5);
}

// ---- The handlers' routines ---------------------------------------------------------------

namespace {

void installEvents() {
    // The index is the code minus 0x2000, so 0x2045 fills entry 0x45.
    const auto set = [](uint32_t code, EventRoutine routine) { menuEvents[code - 0x2000] = routine; };
    set(0x2010, menuBackToRoom);
    set(0x2033, menuBackToRoom);
    set(0x2040, menuGoRoomButton);
    set(0x2041, menuSendMapButton);
    set(0x2042, menuReadyBox);
    set(0x2043, menuStartButton);
    set(0x2044, menuSlotChoiceButton);
    set(0x2045, menuSlotOpenButton);
    set(0x2046, menuSlotTakeBox);
    set(0x2047, menuBriefingStart);
    set(0x2048, menuBriefingBack);
    set(0x204a, menuStrengthChanged);
    set(0x204c, menuChatInput);
    set(0x204f, menuDropCampaignButton);
    set(0x2050, menuNoAction);
    // The catalogue and the options pages get the same table after the entries above, so an entry
    // they set as well would replace the one from here.
    menuCatalogueInstallEvents(menuEvents);
    optionsInstallEvents(menuEvents);
}

}  // namespace

// Fills the slots through which the handlers, session, save game and game end reach the menu. The
// small routines look up menuState and the widgets when they are called, so they can be installed
// before a window exists.
void menuInstallRoutines() {
    menuCmdInstallHandlers();
    installEvents();
    MenuCommandRoutines& r = menuCommandRoutines;
    r.clearStartBarrier.set([] { menuState.flags &= ~kMenuFlagBarrier; });
    r.resetLobbyTicks.set([] { menuState.lobbyTicks = 0; });
    r.setMenuAction.set([](int32_t action) { menuState.action.store(action); });
    r.currentStation.set([] { return menuState.station; });
    r.roomView.set([] { return menuRoomView(); });
    r.showPage.set([](uint32_t page) { menuShowPage(page); });
    r.playMenuSound.set([](uint32_t sound, uint32_t level) {
        // An empty sound slot holds 0; that or a number out of range plays nothing.
        if (sound < kMenuSoundSlots && menuState.sounds[sound] != 0) {
            (void)soundServices.sndPlay(menuState.sounds[sound], level, level);
        }
    });
    r.showMessage.set(menuShowMessage);
    r.startFlight.set(roomStartFlight);
    r.prepareFlight.set(roomPrepareFlight);
    r.cancelFlight.set([] { flightClockCancel(menuState.flight); });
    r.skipFlight.set(roomSkipFlight);
    r.closeBriefingFilm.set(briefingFilmClose);
    r.refreshPartySetup.set(menuRefreshPartySetup);
    r.slotChoiceText.set([](uint32_t row) -> uint32_t {
        const auto* b = static_cast<const TextButton*>(rowWidget(row, kRowChoice));
        // Falls back to the first choice's text when there is no button, as the slot's default
        // does.
        return b != nullptr ? b->text : kSlotChoiceFirstText;
    });
    r.setSlotChoiceText.set([](uint32_t row, uint32_t text) { setButtonText(partyRowRecord(row, kRowChoice), text); });
    r.adjustPartyChoice.set(adjustPartyChoice);
    r.playerState.set([](uint32_t party) -> uint8_t { return party <= kPartyRows ? partyStates[party] : 0; });
    r.setPlayerState.set([](uint32_t party, uint8_t state) {
        if (party <= kPartyRows) partyStates[party] = state;
    });
    // A row out of range counts as hidden, the same answer as for a row whose box cannot be taken.
    r.takeBoxHidden.set([](uint32_t row) { return row >= kPartyRows || hidden(rowWidget(row, kRowTake)); });
    r.checkTakeBox.set([](uint32_t row) {
        // Makes the seven boxes act as one group: checking a row unchecks the others, and a row
        // out of range unchecks them all.
        for (uint32_t i = 0; i < kPartyRows; ++i) checkSetChecked(rowWidget(i, kRowTake), i == row);
    });
    r.joinOrderNext.set([] { return menuState.joinOrder++; });
    r.setSendMapEnabled.set([](bool enabled) { setEnabled(record(kMenuPartySendMap), enabled); });
    r.dropCampaign.set([] {
        campaignFreeChosen();
        // The step is a position in the campaign just freed, so it is reset with it.
        menuState.campaignStep = 0;
    });
    menuCatalogueInstallRoutines();
    // The session drops the campaign when its player leaves the game.
    sessionPeerRoutines.dropCampaign.set([] {
        campaignFreeChosen();
        menuState.campaignStep = 0;
    });
    roomInteractionInstall();
    optionsInstallRoutines();
    briefingInstall();
    // The session asks for the campaign that runs and its current mission.
    sessionRoutines.campaignRunning.set([] { return menuState.campaign != nullptr; });
    // A save taken during a campaign keeps its image; a saved game's image
    // is checked when it is read and becomes the running campaign once the
    // game has started, at the mission it was saved in.
    saveRoutines.campaignImage.set([]() -> std::span<const uint8_t> {
        // An empty span means no campaign is running. Otherwise the span looks into the campaign's
        // own memory without copying it, so it must not be used after the campaign is freed.
        if (menuState.campaign == nullptr) return {};
        return {campaignBytes(menuState.campaign), campaignSize(menuState.campaign)};
    });
    saveRoutines.campaignSound.set([](std::span<const uint8_t> image) {
        // campaignCheck takes a writable pointer while the image is const, so the check runs on a
        // copy that is thrown away.
        std::vector<uint8_t> copy(image.begin(), image.end());
        return campaignCheck(copy.data(), static_cast<uint32_t>(copy.size())).has_value();
    });
    savedGameRoutines.adoptCampaign.set([](std::span<const uint8_t> image) -> Result<> {
        // The running campaign is freed only after the new image has been copied and accepted, so
        // a failed allocation or check leaves it in place.
        const Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(image.size()));
        if (!block) return failWith(block.error());
        std::memcpy(*block, image.data(), image.size());
        const Result<CampaignFile*> campaign = campaignCheck(*block, static_cast<uint32_t>(image.size()));
        // On failure the block has no other owner and is freed here; on success it stays allocated
        // as the running campaign.
        if (!campaign) {
            (void)memoryServices.memFree(*block);
            return failWith(campaign.error());
        }
        campaignFreeChosen();
        menuState.campaign = *campaign;
        // The step records whether the campaign has moved past its first mission: 0 at the first,
        // 1 at a later one.
        menuState.campaignStep = campaignAtFirstMission(*campaign) ? 0 : 1;
        return {};
    });
    // A campaign mission's end plays the mission's own film of its result.
    gameEndRoutines.campaignFilm.set([](int32_t result, bool won) -> std::optional<uint32_t> {
        const std::optional<CampaignMission> mission = campaignCurrentMission(menuState.campaign);
        // Without a current mission, or with a negative result, which would become a huge unsigned
        // number below, no campaign film is named.
        if (!mission || result < 0) return std::nullopt;
        return campaignEndFilmNumber(*mission, static_cast<uint32_t>(result), won);
    });
    // Ctrl+P on the closing statistics takes the screen's picture.
    gameEndRoutines.screenshot.set(screenshotTake);
    sessionRoutines.campaignMission.set([]() -> std::optional<CarryMission> {
        const std::optional<CampaignMission> mission = campaignCurrentMission(menuState.campaign);
        if (!mission) return std::nullopt;
        // The session gets its own copy of the carry-over masks and the eight entries of each
        // position table, so it does not depend on the campaign staying loaded.
        CarryMission carry;
        carry.carryMask = mission->carryMask;
        carry.keepMask = mission->keepMask;
        for (uint32_t p = 0; p < 8; ++p) {
            carry.exitX[p] = mission->exitX[p];
            carry.exitY[p] = mission->exitY[p];
            carry.radius[p] = mission->carryRadius[p];
            carry.entryX[p] = mission->entryX[p];
            carry.entryY[p] = mission->entryY[p];
        }
        return carry;
    });
    (void)shownAndEnabled;
}

bool menuRegisterEvents() {
    // The wiring is done once, on the first call, while the table is registered on each call. The
    // result is that of the registration, so the caller can see it fail.
    static bool installed = false;
    if (!installed) {
        menuInstallRoutines();
        installed = true;
    }
    return winRegisterEvents(EventTable(menuEvents), kMenuEventClass);
}
