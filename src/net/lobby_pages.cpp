/*
 * Brings the widgets of the menu window into line with lobbyState, netProviderState and the
 * participant records, and passes the player's actions on to the lobby. Handlers change the lobby
 * first and then call lobbyShowPages, so the widgets end up with what the lobby accepted, not with
 * what was asked for. The record of what was last shown decides which lists, sliders and captions
 * are set again; it belongs to one window copy and is emptied for the next. The menu tick runs the
 * same pass, which picks up changes that came from the network.
 */
#include "net/lobby_pages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "gui/button.h"
#include "gui/caption.h"
#include "gui/slider.h"
#include "gui/text_field.h"
#include "gui/text_list.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "net/lobby.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"

namespace {

// Rows go to the list as SessionRow pointers, so a kInfo offset finds its text only while info
// stands first.
static_assert(offsetof(SessionRow, info) == 0, "the browser's columns are offsets into the session answer");
constexpr ListColumn kSessionColumns[] = {{230, kInfoGame}, {50, kInfoCount}, {100, kInfoVersion}};
constexpr ListColumn kParticipantColumns[] = {{400, offsetof(Participant, name)},
                                              {-150, offsetof(Participant, pingText)}};

// Differs from every count, index and speed shown here, so the first pass on a new window sets the
// widget.
constexpr uint32_t kNotShown = 0xffffffffu;

// What the widgets of the window copy show, to set them only on a change.
struct Shown {
    const MenuWindow* window = nullptr;
    uint32_t providers = kNotShown;
    uint32_t provider = kNotShown;
    // A fresh copy's browser is empty, as the lobby's is outside browsing.
    uint32_t sessions = 0;
    // showSessions takes any negative selectedRow as no selection; -2 means that nothing has been
    // shown yet.
    int32_t sessionSelection = -2;
    uint32_t hostRows = kNotShown;
    uint32_t clientRows = kNotShown;
    uint32_t players = kNotShown;
    uint32_t speed = kNotShown;
    // Starts empty like the lobby's text, so an empty address leaves a fresh field alone.
    std::array<char16_t, 64> address{};
};
Shown shown;

// The widgets are handed pointers into these arrays, so they are static and outlive the functions
// that fill them.
std::array<const char16_t*, NetProviderState::kCapacity> providerNames{};
std::array<const void*, kSessionRowsMax> sessionRefs{};
std::array<const void*, kMaxParticipants> hostRefs{};
std::array<const void*, kMaxParticipants> clientRefs{};
std::array<char16_t, 4> playersText{};
// The host's lobby: participants of the most there may be.
std::array<char16_t, 4> countText{};
std::array<char16_t, 4> mostText{};
std::array<char16_t, 32> countLine{};

// Three digits and a terminator fit: 12 becomes 1, 2 and two zeros, while a number above 999 would
// keep only its first three digits.
void decimalInto(uint32_t value, std::array<char16_t, 4>& out) {
    const std::string digits = std::to_string(value);
    out.fill(u'\0');
    std::copy_n(digits.begin(), std::min<size_t>(digits.size(), out.size() - 1), out.begin());
}

// Checks the record's class before the cast; callers skip a widget that is absent or of another
// class.
template <class Record>
Record* widget(int32_t index, const WindowClass& windowClass) {
    Window* w = menuRecord(menuState.window, index);
    return w != nullptr && w->windowClass == &windowClass ? static_cast<Record*>(w) : nullptr;
}

void enable(int32_t index, GuiEventCode code, bool on) {
    Window* w = menuRecord(menuState.window, index);
    // Returns when the widget is already in the wanted state, so the tick does not enable or
    // disable it over and over. A disabled widget makes the inner test false, which differs from
    // on = true, so it goes on and is enabled.
    if (w == nullptr || ((w->flags & kWinDisabled) == 0) == on) return;
    if (on) {
        winEnableByCode(w, code);
    } else {
        winDisableByCode(w, code);
    }
}

void showProviders() {
    auto* list = widget<TextList>(kMenuProvidersList, textListClass);
    if (list == nullptr) return;
    NetProviderState& n = netProviderState;
    const uint32_t count = std::min(n.count, NetProviderState::kCapacity);
    if (count != shown.providers) {
        for (uint32_t i = 0; i < count; ++i) {
            // The transport's names are shown: they end in their field.
            n.providers[i].name[std::size(n.providers[i].name) - 1] = u'\0';
            providerNames[i] = n.providers[i].name;
        }
        textListSetItems(list, providerNames.data(), count);
        shown.providers = count;
        // New items need their selection set again, even if the selected index is the same as
        // before.
        shown.provider = kNotShown;
    }
    // A selected index outside the list is not recorded as shown, so it is tried again on the next
    // pass.
    if (n.selected != shown.provider && n.selected < count) {
        textListSelect(list, n.selected);
        shown.provider = n.selected;
    }
}

void showSessions() {
    auto* list = widget<ColumnList>(kMenuBrowserList, columnListClass);
    if (list == nullptr) return;
    LobbyState& l = lobbyState;
    list->columns = kSessionColumns;
    list->columnCount = static_cast<uint32_t>(std::size(kSessionColumns));
    const uint32_t count = std::min(l.rowCount, kSessionRowsMax);
    // The list always shows a selected row: the lobby's is the same.
    if (count > 0 && l.selectedRow < 0) lobbySelectSession(0);
    if (count != shown.sessions) {
        // The references point into the lobby's own rows, so a changed text needs only a redraw;
        // the items are set again only when their number changes.
        for (uint32_t i = 0; i < count; ++i) sessionRefs[i] = &l.rows[i];
        columnListSetItems(list, sessionRefs.data(), count);
        shown.sessions = count;
        host::trace("lobby:sessions " + std::to_string(count));
        // Makes the selection below be applied to the new items.
        shown.sessionSelection = -2;
    }
    if (l.selectedRow != shown.sessionSelection) {
        if (l.selectedRow >= 0) columnListSelect(list, static_cast<uint32_t>(l.selectedRow));
        shown.sessionSelection = l.selectedRow;
    }
    // The rows' texts change with every answer.
    winMarkDirty(list);
}

// The host's and the client's list show the same records, but each brings its own refs and
// shownCount, so setting one does not make the other look up to date. Only the host's list keeps
// its selection in the lobby.
void showParticipants(int32_t index, std::array<const void*, kMaxParticipants>& refs, uint32_t& shownCount,
                      bool host) {
    auto* list = widget<ColumnList>(index, columnListClass);
    if (list == nullptr) return;
    LobbyState& l = lobbyState;
    list->columns = kParticipantColumns;
    list->columnCount = static_cast<uint32_t>(std::size(kParticipantColumns));
    const uint32_t count = std::min(l.lobbyCount, kMaxParticipants);
    if (count != shownCount) {
        for (uint32_t i = 0; i < count; ++i) refs[i] = &participants[i];
        columnListSetItems(list, refs.data(), count);
        shownCount = count;
        // With no rows the upper bound of the clamp would be -1, below its lower bound, so an
        // empty list is left out.
        if (host && count > 0) {
            // The selection stays on its row, or on the last one left.
            const int32_t row = std::clamp<int32_t>(l.hostListSelection, 0, static_cast<int32_t>(count) - 1);
            columnListSelect(list, static_cast<uint32_t>(row));
            // Tells the lobby which row was kept, so its selection and the list's agree after a
            // participant has gone.
            lobbyListSelectionChanged(row);
        }
    }
    winMarkDirty(list);
}

void showHostSetup() {
    LobbyState& l = lobbyState;
    if (l.maxPlayers != shown.players) {
        if (auto* slider = widget<Slider>(kMenuHostPlayers, sliderClass)) slider->value = static_cast<int32_t>(l.maxPlayers);
        decimalInto(l.maxPlayers, playersText);
        if (auto* caption = widget<Caption>(kMenuHostPlayersText, captionClass)) {
            // The caption gets a pointer to playersText, not a copy, so later calls must go on
            // using that same array.
            caption->textMarkup = playersText.data();
            caption->state |= kTextIsPointer;
            winMarkDirty(caption);
        }
        shown.players = l.maxPlayers;
    }
    // The slider's position is half the turn length, held to 1 to 7: a length of 6 gives 3, 0
    // gives 1 and 20 gives 7. The caption's text number is counted on from kTextSpeedLabel by the
    // same value.
    const uint32_t speed = std::clamp(l.turnLength / 2, 1u, 7u);
    if (speed != shown.speed) {
        if (auto* slider = widget<Slider>(kMenuHostSpeed, sliderClass)) slider->value = static_cast<int32_t>(speed);
        if (auto* caption = widget<Caption>(kMenuHostSpeedText, captionClass)) {
            caption->text = kTextSpeedLabel + speed;
            winMarkDirty(caption);
        }
        shown.speed = speed;
    }
}

// Has no entry in shown: the line is built again on each pass, so a change of either number
// appears at once.
void showCount() {
    const LobbyState& l = lobbyState;
    decimalInto(std::min(l.lobbyCount, kMaxParticipants), countText);
    decimalInto(l.maxPlayers, mostText);
    auto* caption = widget<Caption>(kMenuLobbyCount, captionClass);
    if (caption == nullptr) return;
    // The text is copied out with its numbers, so the caption never draws
    // parameters another user of the text bound since.
    countLine.fill(u'\0');
    if (const Result<char16_t*> text = textById(kTextSessionCount); text && *text != nullptr) {
        // The inner call binds the count as parameter 0 and its result goes to the outer call,
        // which binds the maximum as parameter 1. Without the text, the line is the count alone.
        textBindParam(textBindParam(*text, countText.data(), 0), mostText.data(), 1);
        (void)textCopy(*text, countLine.data(), static_cast<uint32_t>(countLine.size() * 2));
    } else {
        std::copy(countText.begin(), countText.end(), countLine.begin());
    }
    countLine.back() = u'\0';
    caption->textMarkup = countLine.data();
    caption->state |= kTextIsPointer;
    winMarkDirty(caption);
}

void showAddress() {
    const LobbyState& l = lobbyState;
    // Compares with the lobby's last text, not with the field, so an address the player is typing
    // stays until the lobby's own text changes.
    if (l.addressText == shown.address) return;
    shown.address = l.addressText;
    auto* field = widget<TextField>(kMenuNetAddress, textFieldClass);
    if (field == nullptr) return;
    const uint32_t room = std::min<uint32_t>(field->capacity, kTextFieldMaxCapacity) - 1;
    const auto end = std::find(l.addressText.begin(), l.addressText.end(), u'\0');
    const auto units = std::min<size_t>(static_cast<size_t>(end - l.addressText.begin()), room);
    std::fill(std::begin(field->textBuffer), std::end(field->textBuffer), u'\0');
    std::copy_n(l.addressText.begin(), units, field->textBuffer);
    field->caret = field->selStart = field->selEnd = static_cast<uint32_t>(units);
    field->scrollOffset = 0;
    editSyncFilled(field);
    winMarkDirty(field);
}

// ---- The widgets' events ------------------------------------------------------------------

void onPlayers(GuiEventValue value) {
    const Window* w = value.window;
    if (w == nullptr || w->windowClass != &sliderClass) return;
    // A negative slider value becomes 0 before the conversion, which would otherwise turn it into
    // a huge count.
    lobbySetPlayerCount(static_cast<uint32_t>(std::max(static_cast<const Slider*>(w)->value, 0)));
    lobbyShowPages();
}

void onSpeed(GuiEventValue value) {
    const Window* w = value.window;
    if (w == nullptr || w->windowClass != &sliderClass) return;
    lobbySetNetSpeed(static_cast<uint32_t>(std::max(static_cast<const Slider*>(w)->value, 0)));
    lobbyShowPages();
}

void onSessions(GuiEventValue value) {
    Window* w = value.window;
    if (w == nullptr || w->windowClass != &columnListClass) return;
    auto* list = static_cast<ColumnList*>(w);
    const ListSelection s = columnListSelection(list);
    if (list->count == 0) return;
    lobbySelectSession(static_cast<int32_t>(s.index));
    // Records the lobby's row as shown, so the pass below does not select it again under the
    // player's hands.
    shown.sessionSelection = lobbyState.selectedRow;
    if (s.confirmed) {
        // Cleared before the join, so one confirmation does not count again at the next selection
        // event.
        list->state &= ~kListConfirmed;
        lobbyJoinClicked(true);
    }
    lobbyShowPages();
}

void onHostList(GuiEventValue value) {
    Window* w = value.window;
    if (w == nullptr || w->windowClass != &columnListClass) return;
    const auto* list = static_cast<const ColumnList*>(w);
    // An empty list has no row to report, so the lobby's selection is left as it is.
    if (list->count == 0) return;
    lobbyListSelectionChanged(static_cast<int32_t>(columnListSelection(list).index));
    lobbyShowPages();
}

void onAddress(GuiEventValue value) {
    const Window* w = value.window;
    if (w == nullptr || w->windowClass != &textFieldClass) return;
    lobbyQueryAddress(static_cast<const TextField*>(w)->textBuffer);
    lobbyShowPages();
}

void onProvider(GuiEventValue value) {
    Window* w = value.window;
    if (w == nullptr || w->windowClass != &textListClass) return;
    auto* list = static_cast<TextList*>(w);
    const uint32_t index = textListSelection(list).index;
    // Choosing the provider that is already selected does not open it a second time.
    if (index != netProviderState.selected) lobbyOpenProvider(index);
    // A provider that would not open leaves the one before chosen.
    if (netProviderState.selected < list->count) textListSelect(list, netProviderState.selected);
    // The list was just set by hand, so showProviders finds nothing left to do for the selection.
    shown.provider = netProviderState.selected;
    lobbyShowPages();
}

// Once per menu session, on its fresh copy of the window (which may stand
// where the last one stood): everything is shown anew.
void fillProviderList() {
    shown = {};
    shown.window = menuState.window;
    lobbyShowPages();
}

// The tick routine that was in place before the install, kept so that tick can still run it.
Slot<void(uint32_t)>::Routine watchdog = nullptr;

// The earlier routine runs first, so whatever it changes in the lobby is on the pages in the same
// tick.
void tick(uint32_t subState) {
    if (watchdog != nullptr) watchdog(subState);
    lobbyShowPages();
}

}  // namespace

// Does nothing without a menu window. The lists come before the buttons because showSessions and
// showParticipants may report a selection to the lobby; l is a reference, so the enable calls read
// the flags as they stand after that.
void lobbyShowPages() {
    if (menuState.window == nullptr) return;
    if (shown.window != menuState.window) {
        shown = {};
        shown.window = menuState.window;
    }
    const LobbyState& l = lobbyState;
    showProviders();
    showSessions();
    showHostSetup();
    showAddress();
    showParticipants(kMenuLobbyList, hostRefs, shown.hostRows, true);
    showCount();
    showParticipants(kMenuSessionsList, clientRefs, shown.clientRows, false);
    enable(kMenuProvidersHostSetup, 0x2001, l.hostSetupEnabled);
    enable(kMenuProvidersJoin, 0x2002, l.joinEnabled);
    enable(kMenuHostCreate, 0x2004, l.createEnabled);
    enable(kMenuLobbyKick, 0x200b, l.kickEnabled);
}

void lobbyPagesInstall() {
    // The table is indexed from event 0x2000, so 0x204d lands in entry 0x4d.
    menuEvents[0x2007 - 0x2000] = onPlayers;
    menuEvents[0x2009 - 0x2000] = onSessions;
    menuEvents[0x200c - 0x2000] = onHostList;
    menuEvents[0x200d - 0x2000] = onAddress;
    menuEvents[0x200f - 0x2000] = onProvider;
    menuEvents[0x204d - 0x2000] = onSpeed;
    menuStateRoutines.fillProviderList.set(fillProviderList);
    // Hooked, not replaced, since tick has to call the earlier watchdog.
    menuStateRoutines.lobbyWatchdog.hookOnce(tick, watchdog);
}
