/*
 * Copies the player and game names from lobbyState into two text fields of the current menu
 * window, and hands what the player types back to the lobby. The install step puts handlers on
 * both edit events and wraps two earlier routines, those that open the network page and the host
 * set-up. Each wrapper runs the earlier routine first and then refills the fields, so the names go
 * on after the page's own work.
 */
#include "net/lobby_fields.h"

#include <algorithm>

#include "gui/text_field.h"
#include "gui/window_ops.h"
#include "menus/menu_handlers.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "net/lobby.h"
#include "net/lobby_pages.h"

namespace {

// Gives nullptr when the window copy has no such record or the record is of another class, so the
// cast is only made on a real text field.
TextField* field(int32_t index) {
    Window* w = menuRecord(menuState.window, index);
    return w != nullptr && w->windowClass == &textFieldClass ? static_cast<TextField*>(w) : nullptr;
}

void show(int32_t index, const std::array<char16_t, kParticipantNameUnits>& name) {
    TextField* f = field(index);
    if (f == nullptr) return;
    // One unit is kept back for the terminator: a capacity of 16 takes at most 15 characters. The
    // buffer is zeroed before the copy, so the text ends right after them.
    const uint32_t room = std::min<uint32_t>(f->capacity, kTextFieldMaxCapacity) - 1;
    const auto end = std::find(name.begin(), name.end(), u'\0');
    const auto units = std::min<size_t>(static_cast<size_t>(end - name.begin()), room);
    std::fill(std::begin(f->textBuffer), std::end(f->textBuffer), u'\0');
    std::copy_n(name.begin(), units, f->textBuffer);
    // An empty selection at the end of the text, so no offset from a longer earlier name is left
    // pointing past the new one.
    f->caret = f->selStart = f->selEnd = static_cast<uint32_t>(units);
    f->scrollOffset = 0;
    editSyncFilled(f);
    winMarkDirty(f);
}

// The field's text, which always ends inside its buffer.
const char16_t* textOf(GuiEventValue value) {
    const Window* w = value.window;
    if (w == nullptr || w->windowClass != &textFieldClass) return nullptr;
    return static_cast<const TextField*>(w)->textBuffer;
}

// The pages are shown again even when the event carried no text field.
void onPlayerName(GuiEventValue value) {
    if (const char16_t* text = textOf(value)) lobbyPlayerNameEdited(text);
    lobbyShowPages();
}

void onGameName(GuiEventValue value) {
    if (const char16_t* text = textOf(value)) lobbyGameNameEdited(text);
    lobbyShowPages();
}

// The routines that stood here before the install; null when there was none, which the wrappers
// check.
Slot<void()>::Routine openPage = nullptr;
EventRoutine hostSetup = nullptr;

void openNetworkPage() {
    if (openPage != nullptr) openPage();
    lobbyShowNameFields();
}

void onHostSetup(GuiEventValue value) {
    if (hostSetup != nullptr) hostSetup(value);
    lobbyShowNameFields();
}

}  // namespace

void lobbyShowNameFields() {
    show(kMenuProvidersPlayerName, lobbyState.playerName);
    show(kMenuHostGameName, lobbyState.gameName);
}

void lobbyFieldsInstall() {
    menuEvents[0x2032 - 0x2000] = onPlayerName;
    menuEvents[0x2008 - 0x2000] = onGameName;
    menuStateRoutines.openNetworkPage.hookOnce(openNetworkPage, openPage);
    // A second install must not save onHostSetup as its own predecessor, or it would call itself
    // without end.
    if (menuEvents[0x2001 - 0x2000] != onHostSetup) {
        hostSetup = menuEvents[0x2001 - 0x2000];
        menuEvents[0x2001 - 0x2000] = onHostSetup;
    }
}
