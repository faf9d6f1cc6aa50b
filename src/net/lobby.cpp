/*
 * Runs the menu's side of a network game from the search for a session to the start of the set-up.
 * menuState.lobbySubState steers it: 1 browses, 2 hosts a lobby, 3 is a member of one, 4 and 5 are
 * host and client after the start. For the current sub-state lobbyStep sends and handles queued
 * packets, while lobbyWatchdog counts the time-outs down; menu events and received messages move
 * from one to the next. lobbyState and participants are shared throughout, with the host in record
 * 0, and host code changes the list of records under the packet lock.
 */
#include "net/lobby.h"
#include "net/menu_files.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "display/pcx_module.h"
#include "display/sprite_set.h"
#include "host/trace.h"
#include "menus/game_shell.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "net/file_transfer.h"
#include "net/lobby_fields.h"
#include "net/lobby_pages.h"
#include "net/packet_layer.h"
#include "net/setup_exchange.h"
#include "platform/file_loaders.h"
#include "platform/le_bytes.h"
#include "platform/locks.h"
#include "platform/markup_text.h"
#include "platform/options.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "platform/string_table.h"
#include "session/machine_role.h"
#include "session/message_lines.h"
#include "session/panel_pictures.h"
#include "world/game_clock.h"
#include "world/units.h"

LobbyState lobbyState;

namespace {

// Only for display in the session list; whether a machine may join is decided by kLobbyProtocol.
constexpr char16_t kVersionText[] = u"1.5.2";

// Returns a reference, so an assignment through it changes the menu's own state.
uint32_t& subState() { return menuState.lobbySubState; }

// Reads at most limit units, so the text needs no terminator within them; the result does not
// count the terminator.
uint32_t textLength(const char16_t* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != u'\0') ++n;
    return n;
}

bool nameEmpty(const std::array<char16_t, kParticipantNameUnits>& name) { return name[0] == u'\0'; }

// Cuts the name to leave room for a zero and clears the whole field first, so nothing of a longer
// old name is stored or sent with it. from must not be the field itself, as the fill would wipe it
// before the copy.
void copyName(const char16_t* from, char16_t* to) {
    const uint32_t n = textLength(from, kParticipantNameUnits - 1);
    std::fill_n(to, kParticipantNameUnits, u'\0');
    std::copy_n(from, n, to);
}

// Text id with up to two parameters into out (units), cut to fit; without
// the text in the table the first parameter stands alone.
void formatText(uint32_t id, const char16_t* p0, const char16_t* p1, char16_t* out, uint32_t units) {
    // units must be at least 1, because the last unit is written as the terminator in any case.
    std::fill_n(out, units, u'\0');
    if (const Result<char16_t*> text = textById(id); text && *text != nullptr) {
        (void)textBindParam(*text, p0, 0);
        if (p1 != nullptr) (void)textBindParam(*text, p1, 1);
        (void)textCopy(*text, out, units * 2);
        // The parameters may be the caller's temporaries: the text keeps
        // nothing that dies with them.
        (void)textBindParam(textBindParam(*text, u"", 0), u"", 1);
    } else if (p0 != nullptr) {
        std::copy_n(p0, textLength(p0, units - 1), out);
    }
    out[units - 1] = u'\0';
}

// The digits are plain ASCII, so widening each character gives the right UTF-16 unit.
std::u16string decimal(uint32_t value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

// Both the machine id and the address must match. Only the address member of the sender is
// compared, not the rest of NetAddress.
bool sameMachine(const uint8_t* message, const NetAddress& sender, uint32_t machineId, const NetAddress& address) {
    return loadLe32(message + kPacketMachineId) == machineId && sender.address == address.address;
}

bool fromHost(const uint8_t* message, const NetAddress& sender) {
    return sameMachine(message, sender, hostMachineId, hostAddress);
}

// The lobby record (1..lobbyCount-1) that sent the message; 0 for none.
uint32_t lobbyClientOf(const uint8_t* message, const NetAddress& sender) {
    const uint32_t machineId = loadLe32(message + kPacketMachineId);
    const uint32_t count = std::min(lobbyState.lobbyCount, kMaxParticipants);
    // Record 0 is the host and is skipped, which leaves 0 free to mean that no client matched.
    for (uint32_t i = 1; i < count; ++i) {
        if (participantIs(participants[i], machineId, sender)) return i;
    }
    return 0;
}

// A join request from a machine already in the group: its acceptance was
// lost, and it gets it again with the same id, not a second record. It is
// alive: it keeps its record for timeOut more ticks (it sends no keep-alive
// before it has its acceptance). False when the sender is no member.
bool answerRepeatedJoin(const uint8_t* message, const NetAddress& sender, int32_t timeOut) {
    const uint32_t known = lobbyClientOf(message, sender);
    if (known == 0) return false;
    // The larger value wins, so a repeated request can lengthen the time a member has left but
    // never shorten it.
    participants[known].timeOut = std::max(participants[known].timeOut, timeOut);
    std::array<uint8_t, kPacketUnitBytes> m{};
    storeLe32(m.data() + kPacketKind, kKindJoinAccepted);
    storeLe32(m.data() + 0x10, participants[known].id);
    storeLe32(m.data() + 0x14, lobbyState.turnLength);
    packetSend(m.data(), sender);
    return true;
}

// True while a kicked machine is still shut out. lobbyKickSelected fills the slots and
// lobbyHostExpireClients counts them down, after which the same machine may join again.
bool removedLately(const uint8_t* message, const NetAddress& sender) {
    const uint32_t machineId = loadLe32(message + kPacketMachineId);
    return std::ranges::any_of(lobbyState.removedLately, [&](const LobbyState::RemovedMachine& r) {
        return r.ticksLeft > 0 && r.machineId == machineId && r.address.address == sender.address;
    });
}

void sendQuery() {
    std::array<uint8_t, kPacketUnitBytes> m{};
    storeLe32(m.data() + kPacketKind, kKindSessionQuery);
    // The host compares this number with its own before it says that its session may be joined.
    storeLe32(m.data() + kPacketPayload, kLobbyProtocol);
    packetSend(m.data(), lobbyState.queryAddress);
}

void showAddress() {
    LobbyState& l = lobbyState;
    std::array<char16_t, 256> text{};
    netServices.netAddrToText(l.queryAddress, text.data());
    // Clearing the field first ends the text with a zero, since at most size - 1 units are copied.
    std::fill(l.addressText.begin(), l.addressText.end(), u'\0');
    std::copy_n(text.begin(), textLength(text.data(), static_cast<uint32_t>(l.addressText.size() - 1)),
                l.addressText.begin());
}

// The selection has to go along with the rows: an old index would point past the emptied list.
void emptySessionList() {
    lobbyState.rowCount = 0;
    lobbyState.selectedRow = -1;
    lobbyState.joinEnabled = false;
}

// lobbyStart switches to the shared random numbers, so the way back to the room returns to the
// main ones first.
void goToRoom() {
    randUseMain();
    menuCmdIssue(MenuCommandNumber::menuCmdGoHotspot, 0, 0, 0);
}

// A quoted switch value: the switch found, its value (the characters
// between the quotes) ending the switch, of 1..maxUnits printable
// characters; empty when any of it fails.
char* quotedSwitch(const char* name, std::u16string* value, uint32_t maxUnits) {
    // name includes the opening quote, so the value starts right behind it: for NAME="Anna" the
    // prefix is 6 characters long and the value is Anna.
    const uint32_t prefix = static_cast<uint32_t>(std::strlen(name));
    char* found = optionServices.optFind(name, prefix);
    if (found == nullptr) return nullptr;
    const char* c = found + prefix;
    std::u16string text;
    while (*c != '\0' && *c != '"') {
        // Without the cast a character from 0x80 up could be negative where char is signed, and
        // would be refused here or widened to a wrong unit below.
        if (static_cast<unsigned char>(*c) < 0x20) return nullptr;
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
        ++c;
    }
    // The closing quote must be the last character of the switch. value is written only after the
    // last check, so a failed call leaves the caller's text as it was.
    if (*c != '"' || c[1] != '\0') return nullptr;
    if (text.empty() || text.size() > maxUnits) return nullptr;
    *value = text;
    return found;
}

// Changes a switch that has been used in the option text itself: HOST becomes hOST. A first
// character that is not a capital stays.
void consume(char* found) {
    if (found[0] >= 'A' && found[0] <= 'Z') found[0] = static_cast<char>(found[0] - 'A' + 'a');
}

Result<> openOn(uint32_t provider) {
    if (auto r = netServices.netSelectProvider(provider); !r) return r;
    if (auto r = netServices.netOpen(kLobbyPort); !r) {
        // A provider that was selected but did not open is released again, so the caller can go on
        // to try another one.
        netServices.netReleaseProvider();
        return r;
    }
    return {};
}

// Set as the packet layer's ping routine by lobbyInstall. Only the first record that fits is
// updated, and a reply from a machine that is no client is dropped.
void pingReply(uint32_t machineId, const NetAddress& sender, uint32_t ping, const char16_t* text) {
    const uint32_t count = std::min(lobbyState.lobbyCount, kMaxParticipants);
    for (uint32_t i = 1; i < count; ++i) {
        Participant& p = participants[i];
        if (!participantIs(p, machineId, sender)) continue;
        p.ping = ping;
        // The field is cleared and then takes at most 13 units, so a zero always follows the text
        // in the 14 units that lobbyHostSendState sends.
        std::fill(std::begin(p.pingText), std::end(p.pingText), u'\0');
        std::copy_n(text, textLength(text, 13), p.pingText);
        return;
    }
}

}  // namespace

uint32_t lobbyClampPlayers(uint32_t value) { return std::clamp(value, kLobbyPlayersMin, kLobbyPlayersMax); }

// Brings text from a message or a setting into a field of fixed size. It stops at a zero, after
// units units or when only the terminator still fits, then fills the rest with zeros so nothing
// old is left behind.
void lobbyTakeText(const uint8_t* from, uint32_t units, char16_t* out, uint32_t outUnits) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < units && n + 1 < outUnits; ++i) {
        const char16_t unit = static_cast<char16_t>(loadLe16(from + 2 * i));
        if (unit == u'\0') break;
        // A dropped unit leaves no gap, as n does not move: 'A', 0x9000, 'B' gives "AB".
        if (unit >= 0x8000) continue;
        out[n++] = unit;
    }
    std::fill(out + n, out + outUnits, u'\0');
}

// Takes out the characters that mean something in a path or a search pattern, so the player name
// a/b looks for ab.pcx. The result can be empty, which lobbyLoadPortrait treats as having no
// portrait.
void lobbyPortraitName(const char16_t* name, char16_t* out) {
    constexpr std::u16string_view kRemoved = u"*.?/\\<>\":|";
    uint32_t n = 0;
    for (uint32_t i = 0; i < kParticipantNameUnits - 1 && name[i] != u'\0'; ++i) {
        if (kRemoved.find(name[i]) != std::u16string_view::npos) continue;
        out[n++] = name[i];
    }
    std::fill(out + n, out + kParticipantNameUnits, u'\0');
}

// Reads the picture named after the player and turns it into palette and pixel bytes. block is
// written only once every check has passed, so after a false it still holds what it held before.
bool lobbyLoadPortrait(const char16_t* name, PortraitBlock* block) {
    std::array<char16_t, kParticipantNameUnits> base{};
    lobbyPortraitName(name, base.data());
    if (base[0] == u'\0') return false;
    std::u16string file(base.data());
    file += u".pcx";
    if (shellPictureModule.module == nullptr || shellPictureModule.readPicture == 0) return false;
    const Result<LoadedFile> bytes = fileLoadSized(file.data());
    if (!bytes) return false;
    const Result<SpriteSet*> picture =
        pcxReaderOf(shellPictureModule.readPicture)(shellPictureModule.module, bytes->data, bytes->size);
    // The file's bytes go as soon as the reader is done and before its result is tested, so a
    // failed read releases them as well.
    fileUnload(bytes->data);
    if (!picture) return false;
    const SpriteSet* set = *picture;
    // Image 0 may be looked at only when the set has one.
    bool fits = set->imageCount >= 1;
    if (fits) {
        const SpriteImage image = spriteImage(set, 0);
        // Demands a plain 64 by 64 picture with one byte per pixel, no offsets and stored exactly
        // as large as it is shown; only then can the pixels be copied in a single run. The palette
        // index is checked against the set's count before it is used to fetch the palette.
        fits = image.width == 64 && image.height == 64 && image.palette >= 0 &&
               static_cast<uint32_t>(image.palette) < set->paletteCount && image.xOffset == 0 &&
               image.yOffset == 0 && image.storedWidth == 64 && image.storedRows == 64 &&
               spriteBytesPerPixel(image) == 1;
        if (fits) {
            const PaletteEntry* palette = spritePalette(set, static_cast<uint32_t>(image.palette));
            for (uint32_t i = 0; i < kPaletteEntries; ++i) {
                const uint32_t colour = palette[i].colour;
                // Splits the colour word into three bytes, highest first: 0x123456 becomes 0x12,
                // 0x34, 0x56.
                block->palette[3 * i] = static_cast<uint8_t>(colour >> 16);
                block->palette[3 * i + 1] = static_cast<uint8_t>(colour >> 8);
                block->palette[3 * i + 2] = static_cast<uint8_t>(colour);
            }
            std::copy_n(spritePixels(set, image), sizeof block->pixels, block->pixels);
        }
    }
    (void)memoryServices.memFree(const_cast<SpriteSet*>(set));
    return fits;
}

void lobbyTakeSettings() {
    LobbyState& l = lobbyState;
    // The stored number is clamped like one entered in the menu, so maxPlayers stays in range
    // whatever the setting holds.
    l.maxPlayers = lobbyClampPlayers(settingValue(kSettingMaxPlayers));
    // When no setting is there, the name already in lobbyState stays.
    const auto* name = static_cast<const char16_t*>(settingGetBytes(kSettingPlayerName, nullptr, 40));
    if (name != nullptr) lobbyTakeText(reinterpret_cast<const uint8_t*>(name), kParticipantNameUnits,
                                       l.playerName.data(), kParticipantNameUnits);
    const auto* game = static_cast<const char16_t*>(settingGetBytes(kSettingGameName, nullptr, 40));
    if (game != nullptr) lobbyTakeText(reinterpret_cast<const uint8_t*>(game), kParticipantNameUnits,
                                       l.gameName.data(), kParticipantNameUnits);
}

// Makes this machine a group of one at index 0. The other records are not cleared, but lie beyond
// participantCount.
void lobbyAlone() {
    participantCount.store(1);
    localPlayerIndex = 0;
    participantClear(participants[0]);
}

void lobbyShowNetText(uint32_t textId, const char16_t* name) {
    std::array<char16_t, 256> line{};
    formatText(textId, name, nullptr, line.data(), static_cast<uint32_t>(line.size()));
    menuShowMessage(line.data());
}

// ---- Pages ------------------------------------------------------------------------------

namespace {
// Declared ahead because lobbyOpenNetworkPage below calls it before its definition.
void createSession(bool loadPortrait);
}  // namespace

// What it does depends on where the player comes from. A host gets a fresh session, a member
// leaves the client state and asks the same host to join again, and from elsewhere the network is
// opened anew.
void lobbyOpenNetworkPage() {
    LobbyState& l = lobbyState;
    if (subState() == 2) {
        // Hosting: the session starts again with the host alone; its
        // portrait is the one already loaded.
        createSession(false);
        return;
    }
    if (subState() == 3) {
        menuShowPage(kMenuPageProviders);
        subState() = 1;
        // The mode and the group go back to those of a machine on its own; the host's acceptance
        // sets the client mode again. hostAddress is kept, so the request goes to the same host.
        netMode &= ~kNetModeClient;
        lobbyAlone();
        lobbySendJoinRequest();
        return;
    }
    // Packets left over from an earlier connection would otherwise be handled as messages of the
    // new one.
    packetFlushReceived();
    packetNewMachineId();
    Result<> opened = openOn(netProviderState.selected);
    uint32_t provider = netProviderState.selected;
    // The provider used last is tried first, then each one in order until one opens. provider
    // follows the attempts and is stored as the selection only after a success.
    for (uint32_t i = 0; !opened && i < netProviderState.count; ++i) {
        opened = openOn(i);
        provider = i;
    }
    if (!opened) {
        errorServices.errCheckShow(false, opened.error());
        goToRoom();
        return;
    }
    netProviderState.selected = provider;
    // The stored settings come before the NAME switch, so a name on the command line replaces the
    // stored one and is then saved in its place.
    lobbyTakeSettings();
    (void)netServices.netAddrFromText(u"", &l.queryAddress);
    std::u16string name;
    if (char* found = quotedSwitch("NAME=\"", &name, kParticipantNameUnits - 1)) {
        lobbyPlayerNameEdited(name.c_str());
        consume(found);
    }
    showAddress();
    menuShowPage(kMenuPageProviders);
    subState() = 1;
    l.hostSetupEnabled = !nameEmpty(l.playerName);
    emptySessionList();
    sendQuery();
    // HOST is looked for before CLIENT and returns, so it wins when both are given. The length of
    // 5 takes in the zero behind the four letters.
    if (char* host = optionServices.optFind("HOST", 5)) {
        consume(host);
        lobbyHostSetup();
        return;
    }
    std::u16string address;
    if (char* client = quotedSwitch("CLIENT=\"", &address, 255)) {
        consume(client);
        // Resolved into a local, so an address that cannot be read leaves hostAddress and the
        // query address unchanged, and the player is simply browsing.
        NetAddress resolved{};
        if (!netServices.netAddrFromText(address.c_str(), &resolved)) return;
        hostAddress = resolved;
        l.queryAddress = resolved;
        hostMachineId = kMachineIdMarker;
        // The host drew its own low word: its first answer tells it.
        l.hostIdPending = true;
        lastTurnSequence = kNoTurnSequence;
        lobbySendJoinRequest();
        showAddress();
    }
}

void lobbyHostSetup() {
    LobbyState& l = lobbyState;
    uint32_t valid = 0;
    std::u16string value;
    // found is tested first because value keeps an earlier switch's text, or none, when this one
    // is missing. The digit gives the number directly: '4' - '0' is 4.
    if (char* found = quotedSwitch("SPIELER=\"", &value, 1); found && value[0] >= u'2' && value[0] <= u'8') {
        lobbySetPlayerCount(value[0] - u'0');
        consume(found);
        ++valid;
    }
    if (char* found = quotedSwitch("SPIEL=\"", &value, kParticipantNameUnits - 1)) {
        lobbyGameNameEdited(value.c_str());
        consume(found);
        ++valid;
    }
    if (char* found = quotedSwitch("NETZWERK=\"", &value, 1); found && value[0] >= u'1' && value[0] <= u'7') {
        lobbySetNetSpeed(value[0] - u'0');
        consume(found);
        ++valid;
    }
    menuShowPage(kMenuPageHost);
    subState() = 0;
    l.createEnabled = !nameEmpty(l.gameName);
    if (!nameEmpty(l.gameName)) settingSetBytes(kSettingGameName, l.gameName.data(), 40);
    // Only when all three switches are present and valid does the session open without the player;
    // otherwise the page waits with the values found so far filled in.
    if (valid == 3) lobbyCreateSession();
}

void lobbyCreateSession() { createSession(true); }

namespace {

void createSession(bool loadPortrait) {
    LobbyState& l = lobbyState;
    // Copied before the record is cleared below, since a restarted session takes its portrait from
    // it.
    const Participant before = participants[0];
    l.kickEnabled = false;
    // A new session starts without the removals of the last one, so a machine kicked there may
    // join here.
    l.removedLately = {};
    menuShowPage(kMenuPageLobby);
    subState() = 2;
    Participant& p = participants[0];
    p = Participant{};
    // The host's own record must not run out like a client's.
    p.timeOut = kTimeOutNever;
    p.machineId = netPacketState.machineId.load();
    p.id = 0;
    copyName(l.playerName.data(), p.name);
    (void)netServices.netAddrFromText(u"", &p.address);
    p.delivered = 1;
    if (!loadPortrait) {
        // Just these two bits carry over; a mark that the shared data is complete would belong to
        // the earlier set-up.
        p.portraitBits = before.portraitBits & (kPortraitHas | kPortraitComplete);
        p.portrait = before.portrait;
    } else if (lobbyLoadPortrait(l.playerName.data(), &p.portrait)) {
        p.portraitBits = kPortraitHas | kPortraitComplete;
        l.portrait = p.portrait;
    }
    std::copy_n(u"0ms", 4, p.pingText);
    // Records of former clients may still lie behind record 0, but with a count of 1 they are out
    // of use, and a join overwrites a record as a whole.
    l.lobbyCount = 1;
    l.stateRow = 0;
    l.hostListSelection = 0;
    participantCount.store(1);
    localPlayerIndex = 0;
    netMode |= kNetModeHost;
    l.startRequest = 0;
    l.menuSlots = {};
    host::trace("lobby:hosting");
}

}  // namespace

void lobbyOpenHostPage() {
    menuShowPage(kMenuPageHost);
    subState() = 0;
    netMode &= ~kNetModeNetwork;
    lobbyAlone();
}

void lobbySetPlayerCount(uint32_t value) {
    lobbyState.maxPlayers = lobbyClampPlayers(value);
    settingSet(kSettingMaxPlayers, lobbyState.maxPlayers);
}

void lobbySetNetSpeed(uint32_t value) {
    // Speeds 1 to 7 give turn lengths 2 to 14. The result must stay even, because a client ignores
    // an acceptance with an odd one.
    lobbyState.turnLength = 2 * std::clamp(value, 1u, 7u);
}

void lobbyGameNameEdited(const char16_t* name) {
    LobbyState& l = lobbyState;
    copyName(name, l.gameName.data());
    // A session needs a name, so creating one is allowed only while the field is not empty.
    l.createEnabled = !nameEmpty(l.gameName);
    settingSetBytes(kSettingGameName, l.gameName.data(), 40);
}

void lobbyPlayerNameEdited(const char16_t* name) {
    LobbyState& l = lobbyState;
    copyName(name, l.playerName.data());
    settingSetBytes(kSettingPlayerName, l.playerName.data(), 40);
    l.hostSetupEnabled = !nameEmpty(l.playerName);
    // The name decides along with the selected row whether joining is allowed; false refreshes
    // that without joining.
    lobbyJoinClicked(false);
}

void lobbySelectSession(int32_t row) {
    // The sign is tested before the cast, as a negative row would otherwise turn into a huge
    // unsigned number. A row outside the list clears the selection.
    lobbyState.selectedRow = row >= 0 && static_cast<uint32_t>(row) < lobbyState.rowCount ? row : -1;
    lobbyJoinClicked(false);
}

// Works out joinEnabled on every call and joins only when confirmed is set. Whatever changes the
// rows, the selection or the player's name calls it with false to keep the button right.
void lobbyJoinClicked(bool confirmed) {
    LobbyState& l = lobbyState;
    const bool selected = l.selectedRow >= 0 && static_cast<uint32_t>(l.selectedRow) < l.rowCount;
    // selected comes first in the condition, since with a selection of -1 there is no row to read.
    l.joinEnabled = selected && loadLe32(l.rows[l.selectedRow].info.data() + kInfoMayJoin) != 0 &&
                    !nameEmpty(l.playerName);
    if (confirmed && l.joinEnabled) lobbyJoin();
}

void lobbyJoin() {
    LobbyState& l = lobbyState;
    // The menu event 0x2002 leads here directly, without lobbyJoinClicked, so the row is checked
    // again.
    if (l.selectedRow < 0 || static_cast<uint32_t>(l.selectedRow) >= l.rowCount) return;
    const SessionRow& row = l.rows[l.selectedRow];
    // Address and machine id must be set before the request goes out: it is sent to hostAddress,
    // and fromHost accepts the answer only when both match.
    hostAddress = row.sender;
    hostMachineId = loadLe32(row.info.data() + kPacketMachineId);
    // The row already holds the host's full machine id, unlike a join by address from the command
    // line.
    l.hostIdPending = false;
    lastTurnSequence = kNoTurnSequence;
    lobbySendJoinRequest();
}

void lobbySendJoinRequest() {
    LobbyState& l = lobbyState;
    std::array<uint8_t, 64> m{};
    storeLe32(m.data() + kPacketKind, kKindJoinRequest);
    // The time this machine asks to be kept without a further sign of life; the host clamps it to
    // 1..kLobbyTimeOut.
    storeLe32(m.data() + 0x10, kLobbyTimeOut);
    storeLeChars(m.data() + 0x18, l.playerName.data(), kParticipantNameUnits - 1);
    const bool portrait = lobbyLoadPortrait(l.playerName.data(), &l.portrait);
    // The last two of the 64 bytes tell the host whether there is a portrait, which it notes as
    // kPortraitHas in the new record.
    storeLe16(m.data() + 0x3e, portrait ? 1 : 0);
    packetSend(m.data(), hostAddress);
    // Keeps lobbyClientRepeatJoin sending until the acceptance arrives or lobbyBrowse gives up the
    // join.
    l.joinPending = true;
}

void lobbyQueryAddress(const char16_t* text) {
    LobbyState& l = lobbyState;
    // A text that does not resolve leaves the old query address in place, and the regular queries
    // go on using it.
    NetAddress resolved{};
    l.queryAddressValid = netServices.netAddrFromText(text, &resolved);
    if (!l.queryAddressValid) return;
    l.queryAddress = resolved;
    sendQuery();
    showAddress();
}

void lobbyBrowse() {
    // Without this the repeated join requests would go on while the player is looking for another
    // session.
    lobbyState.joinPending = false;
    menuShowPage(kMenuPageProviders);
    subState() = 1;
    emptySessionList();
    sendQuery();
}

// Also the way out when the host falls silent, through lobbyClientWatchdog. With a new machine id
// this machine no longer matches the record that its former host may still hold.
void lobbyRefresh() {
    lobbyBrowse();
    netMode &= ~kNetModeNetwork;
    packetNewMachineId();
    lobbyAlone();
}

void lobbyOpenProvider(uint32_t index) {
    if (index >= netProviderState.count) return;
    const uint32_t previous = netProviderState.selected;
    // The open provider has to be closed before the new one is tried. If that fails the previous
    // one is opened again, and when even this is impossible the player goes back to the room.
    netServices.netClose();
    netServices.netReleaseProvider();
    if (Result<> r = openOn(index); !r) {
        errorServices.errCheckShow(false, r.error());
        if (!openOn(previous)) {
            goToRoom();
        }
        return;
    }
    // Changed only after a success, so until then selected still names the provider to fall back
    // on.
    netProviderState.selected = index;
    LobbyState& l = lobbyState;
    (void)netServices.netAddrFromText(u"", &l.queryAddress);
    showAddress();
    emptySessionList();
    sendQuery();
}

void lobbyRefreshMessages() {
    // The last five lines show, as the menu shows them.
    msgLineSetBuffer(messageLines.text);
    msgLineCollect(menuAt<PanelHotspot>(menuState.window, kMenuMessageLine), 5);
}

void lobbyLeave() {
    netServices.netClose();
    subState() = 0;
    netServices.netReleaseProvider();
    // Nothing relays any more: the way back runs here at once.
    netMode &= ~kNetModeNetwork;
    goToRoom();
}

void lobbyKickSelected() {
    LobbyState& l = lobbyState;
    const int32_t row = l.hostListSelection;
    // Row 0 is the host, who cannot be removed, and a row from lobbyCount on is empty.
    if (row <= 0 || static_cast<uint32_t>(row) >= l.lobbyCount) return;
    // The slot held longest goes to the newest removal.
    auto slot = std::min_element(l.removedLately.begin(), l.removedLately.end(),
                                 [](const auto& a, const auto& b) { return a.ticksLeft < b.ticksLeft; });
    *slot = {participants[row].machineId, participants[row].address, kLobbyTimeOut};
    // Leaves the removal to the ordinary expiry: the pass below takes the 1 down to 0 and closes
    // the gap. The same pass also takes one tick from the other clients and from the removal
    // slots.
    participants[row].timeOut = 1;
    lobbyHostExpireClients();
}

// Called for a new selection and again after each expiry pass, because a shorter list can leave
// the same row without a player to kick.
void lobbyListSelectionChanged(int32_t row) {
    lobbyState.hostListSelection = row;
    lobbyState.kickEnabled = row > 0 && static_cast<uint32_t>(row) < lobbyState.lobbyCount;
}

void lobbyStart() {
    LobbyState& l = lobbyState;
    // Once: the lobby's page stays up until the start's command runs, and a
    // second press would draw another seed after the clients took the
    // first and move every room on a second time.
    if (subState() != 2 || l.startRequest != 0) return;
    const uint32_t count = std::min(l.lobbyCount, kMaxParticipants);
    participantCount.store(count);
    // Doubles as the start signal and the group's size. lobbyHostSendState puts it into the next
    // state message and then clears it; a client reads it as the number of records to expect.
    l.startRequest = count;
    l.startCount = count;
    // The seed is drawn from the main numbers before the switch to the shared ones.
    randSeed(randNextMain());
    randUseShared();
    for (uint32_t i = 0; i < count; ++i) {
        participants[i].readiness = 0;
        participants[i].extraChoice = 0;
        // No set-up turn goes out before each client's first set-up slot
        // shows it has seen the start.
        participants[i].delivered = i == 0 ? 1 : 0;
        // A client keeps its place as long as the set-up gives anyone to
        // answer, not what its last keep-alive had left of the lobby's
        // (a tick, when one was due).
        if (i != 0) participants[i].timeOut = kSetupTimeOut;
        // The host needs no sign from itself, so it alone counts as being in the set-up from the
        // beginning.
        l.inSetup[i] = i == 0;
        l.removalsOwed[i].reset();
    }
    l.portraitCountdown = kPortraitRepeatTurns;
    // The host's clock takes the lobby's turn length only at the start; a client has set its own
    // from the acceptance.
    simClock.turnLength = l.turnLength;
    host::trace("lobby:start " + std::to_string(count) + " seed " + std::to_string(randSharedState()));
    menuCmdIssue(MenuCommandNumber::menuCmdGoHotspot, 1, 0, 0);
}

// ---- Browsing ----------------------------------------------------------------------------

void lobbyBroadcastQuery() { sendQuery(); }

void lobbyClientHandleReply(const uint8_t* message, const NetAddress& sender) {
    LobbyState& l = lobbyState;
    const uint32_t kind = loadLe32(message + kPacketKind);
    const uint32_t machineId = loadLe32(message + kPacketMachineId);
    // A join from the command line knows the host's address only: its first
    // answer from there tells its machine id.
    if (l.hostIdPending && (kind == kKindSessionInfo || kind == kKindJoinAccepted) &&
        sender.address == hostAddress.address && (machineId & 0xffff0000u) == kMachineIdMarker) {
        hostMachineId = machineId;
        l.hostIdPending = false;
    }
    if (kind == kKindSessionInfo) {
        // A session is known by machine id and address together. A repeated answer refreshes its
        // row, and a new session beyond kSessionRowsMax is left out.
        uint32_t row = 0;
        while (row < l.rowCount && !(loadLe32(l.rows[row].info.data() + kPacketMachineId) == machineId &&
                                     l.rows[row].sender.address == sender.address)) {
            ++row;
        }
        if (row == l.rowCount) {
            if (l.rowCount == kSessionRowsMax) return;
            ++l.rowCount;
        }
        SessionRow& r = l.rows[row];
        std::copy_n(message, kSessionInfoBytes, r.info.begin());
        // Set here and not taken from the message: each answer gives the row its full life again,
        // and lobbyBrowseListDrop counts it down.
        storeLe32(r.info.data() + kInfoLifetime, kSessionRowLifetime);
        // The texts are shown: cleaned and terminated in their fields.
        const auto clean = [&](uint32_t offset, uint32_t bytes) {
            // 64 units hold the longest of the three fields, which is 88 bytes or 44 units.
            std::array<char16_t, 64> text{};
            lobbyTakeText(r.info.data() + offset, bytes / 2, text.data(), bytes / 2);
            storeLeChars(r.info.data() + offset, text.data(), bytes / 2);
        };
        clean(kInfoVersion, 40);
        clean(kInfoGame, 88);
        clean(kInfoCount, 8);
        r.sender = sender;
        // The answer may have changed whether the selected session can be joined, for instance
        // because it has filled up.
        lobbyJoinClicked(false);
        return;
    }
    if (kind == kKindJoinAccepted) {
        // For a join by address the block above has already taken over the machine id, so the test
        // holds for that case too.
        if (!fromHost(message, sender)) return;
        const uint32_t id = loadLe32(message + 0x10);
        const uint32_t turn = loadLe32(message + 0x14);
        // Id 0 belongs to the host, so a client's starts at 1. An acceptance with a bad value
        // changes nothing, and as joinPending stays set the request is sent again.
        if (id < 1 || id > 254 || turn < kTurnLengthMin || turn > kTurnLengthMax || (turn & 1) != 0) return;
        localPlayerIndex = id;
        l.turnLength = turn;
        simClock.turnLength = turn;
        menuShowPage(kMenuPageSessions);
        subState() = 3;
        hostWatchdog = kLobbyTimeOut;
        netMode |= kNetModeClient;
        // The member list stays empty until the first state message brings the group's count.
        l.lobbyCount = 0;
        l.clientRows = {};
        l.joinPending = false;
        host::trace("lobby:joined " + std::to_string(id));
    }
}

void lobbyBrowseListDrop() {
    LobbyState& l = lobbyState;
    uint32_t kept = 0;
    // Follows the selected row to its new index while rows before it drop out. With rows A, B, C
    // and C selected, selected starts at 2; when A is dropped it becomes 1, which is where C ends
    // up.
    int32_t selected = l.selectedRow;
    for (uint32_t i = 0; i < l.rowCount; ++i) {
        const uint32_t life = loadLe32(l.rows[i].info.data() + kInfoLifetime);
        // A life of 1 ends in this tick, and testing for 0 as well keeps the subtraction below
        // from wrapping.
        if (life <= 1) {
            if (selected > static_cast<int32_t>(kept)) --selected;
            else if (selected == static_cast<int32_t>(kept) && static_cast<int32_t>(i) == l.selectedRow) selected = -1;
            continue;
        }
        storeLe32(l.rows[i].info.data() + kInfoLifetime, life - 1);
        if (kept != i) l.rows[kept] = l.rows[i];
        ++kept;
    }
    l.rowCount = kept;
    l.selectedRow = selected >= 0 && static_cast<uint32_t>(selected) < kept ? selected : -1;
    lobbyJoinClicked(false);
}

// ---- Hosting -----------------------------------------------------------------------------

void lobbyHostSendState() {
    LobbyState& l = lobbyState;
    const uint32_t count = std::min(l.lobbyCount, kMaxParticipants);
    // A host on its own has nobody to tell, but a start request is still handled below.
    if (count > 1) {
        // Sends one row a call, in turn: with 3 participants stateRow 0, 1, 2, 3 gives rows 0, 1,
        // 2, 0. A client therefore needs several messages to fill its list.
        const uint32_t r = l.stateRow++ % count;
        const Participant& p = participants[r];
        std::array<uint8_t, kLobbyStateBytes> m{};
        storeLe32(m.data() + kPacketKind, kKindLobbyState);
        storeLe32(m.data() + kStateStart, l.startRequest);
        storeLe32(m.data() + kStateRow, r);
        storeLe32(m.data() + kStateCount, count);
        storeLe32(m.data() + kStateId, p.id);
        storeLeChars(m.data() + kStateName, p.name, kParticipantNameUnits);
        storeLeChars(m.data() + kStatePing, p.pingText, 14);
        std::array<uint8_t, kPacketUnitBytes> ping{};
        storeLe32(ping.data() + kPacketKind, kKindPing);
        storeLe32(ping.data() + kPacketPayload, netPacketState.receiveRuns.load());
        // Starts at 1 so that the host sends nothing to itself.
        for (uint32_t i = 1; i < count; ++i) {
            packetSend(m.data(), participants[i].address);
            packetSend(ping.data(), participants[i].address);
        }
    }
    // The start went out in the state message above, if there are clients. From the next call on
    // the set-up's handlers are in charge.
    if (l.startRequest != 0) {
        subState() = 4;
        l.startRequest = 0;
        // The start's own commands go out as the first set-up turn, which
        // is repeated until every client has it; a relayed turn is not.
        return;
    }
    lobbyHostRelayStep();
}

void lobbyHostHandleMessage(const uint8_t* message, const NetAddress& sender) {
    LobbyState& l = lobbyState;
    const uint32_t kind = loadLe32(message + kPacketKind);
    if (kind == kKindSessionQuery) {
        std::array<uint8_t, kSessionInfoBytes> m{};
        storeLe32(m.data() + kPacketKind, kKindSessionInfo);
        storeLe32(m.data() + kInfoLifetime, kSessionRowLifetime);
        // A query with another protocol, or to a full lobby, is still answered: the session then
        // appears in the list but cannot be joined.
        const bool may = loadLe32(message + kPacketPayload) == kLobbyProtocol &&
                         (loadLe32(message + kPacketMachineId) & 0xffff0000u) == kMachineIdMarker &&
                         l.lobbyCount < l.maxPlayers;
        storeLe32(m.data() + kInfoMayJoin, may ? 0xffffffffu : 0);
        std::array<char16_t, 44> text{};
        // The limit given to each text is the size of its field: 20 units for 40 bytes, 44 for 88
        // and 4 for 8, each with the terminating zero included.
        formatText(kTextVersion, kVersionText, nullptr, text.data(), 20);
        storeLeChars(m.data() + kInfoVersion, text.data(), 20);
        formatText(kTextSessionGame, l.gameName.data(), participants[0].name, text.data(), 44);
        storeLeChars(m.data() + kInfoGame, text.data(), 44);
        const std::u16string count = decimal(l.lobbyCount);
        const std::u16string most = decimal(l.maxPlayers);
        formatText(kTextSessionCount, count.c_str(), most.c_str(), text.data(), 4);
        storeLeChars(m.data() + kInfoCount, text.data(), 4);
        packetSend(m.data(), sender);
        return;
    }
    if (kind == kKindJoinRequest) {
        // Comes before the checks for a full lobby and a recent removal, because a member whose
        // acceptance was lost has its place already and must be answered even when no one else can
        // join.
        if (answerRepeatedJoin(message, sender,
                               std::clamp<int32_t>(static_cast<int32_t>(loadLe32(message + 0x10)), 1, kLobbyTimeOut))) {
            return;
        }
        const uint32_t most = std::min(l.maxPlayers, kMaxParticipants);
        if (l.lobbyCount >= most) return;
        if (removedLately(message, sender)) return;
        // The receive task reads the records (ping replies, transfer
        // requests): a new one is written under the packet lock.
        lockAcquire(&netPacketState.lock);
        Participant& p = participants[l.lobbyCount];
        p = Participant{};
        p.headerKind = kind;
        p.machineId = loadLe32(message + kPacketMachineId);
        p.headerSequence = loadLe32(message + kPacketSequence);
        p.headerCheck = loadLe32(message + kPacketCheck);
        // The value is read as signed, so 0xffffffff is -1 and becomes 1. The range keeps a new
        // record alive for at least a tick and for no longer than kLobbyTimeOut.
        p.timeOut = std::clamp<int32_t>(static_cast<int32_t>(loadLe32(message + 0x10)), 1, kLobbyTimeOut);
        lobbyTakeText(message + 0x18, kParticipantNameUnits - 1, p.name, kParticipantNameUnits);
        p.address = sender;
        uint32_t id = 0;
        // Finds the lowest id not in use: with 0, 1 and 3 taken it passes 0 and 1 and stops at 2.
        // Ids are searched for and not derived from the index, since a removal moves records but
        // leaves their ids alone.
        for (bool used = true; used && id < 255;) {
            used = false;
            for (uint32_t i = 0; i < l.lobbyCount; ++i) used = used || participants[i].id == id;
            if (used) ++id;
        }
        p.id = id;
        p.delivered = 1;
        // Of the sender's flags only kPortraitHas is taken over.
        p.portraitBits = loadLe16(message + 0x3e) & 0xff & kPortraitHas;
        lockRelease(&netPacketState.lock);
        std::array<uint8_t, kPacketUnitBytes> m{};
        storeLe32(m.data() + kPacketKind, kKindJoinAccepted);
        storeLe32(m.data() + 0x10, id);
        storeLe32(m.data() + 0x14, l.turnLength);
        packetSend(m.data(), sender);
        // Raised only after the record is filled, since lobbyClientOf and pingReply walk the
        // records up to this count.
        ++l.lobbyCount;
        host::trace("lobby:count " + std::to_string(l.lobbyCount));
        return;
    }
    if (kind == kKindKeepAlive) {
        // Sets the remaining time anew instead of adding to it. A sender without a record gets 0
        // here and is ignored.
        if (const uint32_t i = lobbyClientOf(message, sender); i != 0) {
            participants[i].timeOut =
                std::clamp<int32_t>(static_cast<int32_t>(loadLe32(message + 0x14)), 1, kLobbyTimeOut);
        }
        return;
    }
    if (kind == kKindMenuSlot) lobbyHostRelaySlot(message, sender);
}

// One tick of the host's lobby: counts the shut-out times and every client's time-out down and
// removes the clients that reach 0. lobbyKickSelected uses it as well to remove a player at once.
void lobbyHostExpireClients() {
    LobbyState& l = lobbyState;
    for (auto& removed : l.removedLately) removed.ticksLeft = std::max(removed.ticksLeft - 1, 0);
    for (uint32_t i = 1; i < std::min(l.lobbyCount, kMaxParticipants);) {
        Participant& p = participants[i];
        if (p.timeOut > 0) --p.timeOut;
        if (p.timeOut > 0) {
            ++i;
            continue;
        }
        // The receive task must not see the records while they move, as a machine could be found
        // twice or not at all.
        lockAcquire(&netPacketState.lock);
        // Closes the gap and keeps the order. menuSlots is indexed like participants and has to
        // move with it; i stays, so the record that moved into this place gets its own check.
        for (uint32_t k = i + 1; k < l.lobbyCount; ++k) {
            participants[k - 1] = participants[k];
            l.menuSlots[k - 1] = l.menuSlots[k];
        }
        participants[l.lobbyCount - 1] = Participant{};
        l.menuSlots[l.lobbyCount - 1] = {};
        --l.lobbyCount;
        // Can lower the count but never raise it: in the lobby it is still 1, as lobbyStart is
        // what sets it to the whole group.
        participantCount.store(std::min(participantCount.load(), l.lobbyCount));
        lockRelease(&netPacketState.lock);
        host::trace("lobby:count " + std::to_string(l.lobbyCount));
    }
    lobbyListSelectionChanged(l.hostListSelection);
}

// ---- Joined ------------------------------------------------------------------------------

void lobbyClientSendKeepAlive() {
    std::array<uint8_t, kPacketUnitBytes> m{};
    storeLe32(m.data() + kPacketKind, kKindKeepAlive);
    // Asks for the longest time the host grants, so several lost keep-alives do not cost the
    // place.
    storeLe32(m.data() + 0x14, kLobbyTimeOut);
    packetSend(m.data(), hostAddress);
}

void lobbyClientHandleMessage(const uint8_t* message, const NetAddress& sender) {
    LobbyState& l = lobbyState;
    if (!fromHost(message, sender)) return;
    const uint32_t kind = loadLe32(message + kPacketKind);
    if (kind == kKindLobbyState) {
        const uint32_t row = loadLe32(message + kStateRow);
        const uint32_t count = loadLe32(message + kStateCount);
        // Both numbers come from the message and are used as index and count, so a message out of
        // range changes no row. Its sign of life and its start are still taken below.
        if (row < kMaxParticipants && count <= kMaxParticipants) {
            l.lobbyCount = count;
            auto& r = l.clientRows[row];
            std::copy_n(message, kLobbyStateBytes, r.begin());
            Participant& p = participants[row];
            p.id = loadLe32(message + kStateId);
            lobbyTakeText(message + kStateName, kParticipantNameUnits, p.name, kParticipantNameUnits);
            lobbyTakeText(message + kStatePing, 16, p.pingText, 14);
            // The cleaned texts go back into the stored row, so the row and the participant's
            // record show the same.
            storeLeChars(r.data() + kStateName, p.name, kParticipantNameUnits);
            storeLeChars(r.data() + kStatePing, p.pingText, 14);
        }
        hostWatchdog = kLobbyTimeOut;
        const uint32_t start = loadLe32(message + kStateStart);
        if (start != 0) {
            // The group is empty again at the start. The records come in during the set-up, and
            // expectedParticipants tells how many to wait for.
            participantCount.store(0);
            l.expectedParticipants = std::min(start, kMaxParticipants);
            menuForgetEarlyDataReports();
            menuShowPage(kMenuPageRoom);
            // The room goes to the set-up station by the start's own
            // command (hotspot 1 of the station it is at), which comes in
            // the first set-up turn: taken here as well, it would run twice
            // once that turn came after the flight, and lead on from the
            // set-up station to the party set-up.
            subState() = 5;
            l.removalsTaken.reset();
            for (Participant& p : participants) {
                p.readiness = 0;
                p.extraChoice = 0;
                p.portraitBits = 0;
            }
            host::trace("lobby:setup " + std::to_string(l.expectedParticipants));
            // Tells the host at once that this client has seen the start; until then the host
            // holds its set-up turns back.
            lobbyClientSendSetupSlot();
        }
        return;
    }
    // The type of a turn is in the low 16 bits, so the upper ones are left out of the comparison.
    if ((kind & 0xffff) == kMenuTurnType) lobbyClientRelayTurn(message, sender);
}

// State messages and data chunks from the host set the watchdog up again. When it runs out the
// client leaves the lobby and browses.
void lobbyClientWatchdog() {
    if (hostWatchdog > 0) --hostWatchdog;
    if (hostWatchdog <= 0) lobbyRefresh();
}

// ---- The menu's hook ---------------------------------------------------------------------

bool lobbyStep(uint32_t sub) {
    const bool lowNibble = (menuState.lobbyTicks & 0xf) != 0;
    // Sub-states 1 to 3 return false throughout; 4 returns whether a set-up turn was sent, and 5
    // what lobbyTakeExecutedFlag reports.
    switch (sub) {
        case 1:
            if (lowNibble) lobbyBroadcastQuery();
            // The acceptance ends browsing: what follows it in the queue (the
            // host's first lobby rows, perhaps its start) is the joined state's.
            while (const auto m = packetNext()) {
                lobbyClientHandleReply(m->message, m->sender);
                if (subState() != 1) break;
            }
            return false;
        case 2:
            lobbyHostSendState();
            while (const auto m = packetNext()) {
                lobbyHostHandleMessage(m->message, m->sender);
                if (subState() != 2) break;
            }
            return false;
        case 3:
            if (lowNibble) lobbyClientSendKeepAlive();
            while (const auto m = packetNext()) {
                lobbyClientHandleMessage(m->message, m->sender);
                // A start moves this machine to sub-state 5, and whatever follows it in the queue
                // is left for the set-up's handler.
                if (subState() != 3) break;
            }
            // A command of this client goes out at the next tick, not only
            // behind the next turn the host happens to relay.
            if (subState() == 3) lobbyClientRelaySlot();
            return false;
        case 4: {
            while (const auto m = packetNext()) {
                // The group takes no one new now, but a member whose
                // acceptance was lost still asks to join: it is answered
                // again, and then told the start like any member that
                // missed it.
                if (loadLe32(m->message + kPacketKind) == kKindJoinRequest) {
                    (void)answerRepeatedJoin(m->message, m->sender, kSetupTimeOut);
                    continue;
                }
                lobbyHostHandleSetup(m->message, m->sender);
            }
            const bool sent = lobbyHostSetupTurn();
            if (!sent) menuState.countdown.store(1);
            return sent;
        }
        case 5: {
            // Only the host's messages count here (the others would fill the
            // ring while this machine waits and shut the host's out).
            if (!packetPendingFromMachineOnly(hostMachineId)) return false;
            ++menuState.lobbyTicks;
            while (const auto m = packetNext()) {
                if (lobbyClientHandleSetup(m->message, m->sender)) break;
            }
            return lobbyTakeExecutedFlag();
        }
        default:
            return false;
    }
}

// A join request or its answer may be lost: it is asked again. The host
// forgets a record whose requests stop for kLobbyTimeOut of its 20 Hz
// ticks, so they are repeated by the same clock, not by frames.
void lobbyClientRepeatJoin() {
    LobbyState& l = lobbyState;
    if (!l.joinPending) {
        // Starting from 0 gives each new join the full interval before its first repeat.
        l.joinRepeatTicks = 0;
        return;
    }
    if (++l.joinRepeatTicks % kJoinRepeatTicks == 0) lobbySendJoinRequest();
}

// Only the countdowns of the current sub-state run here; sending and receiving is the work of
// lobbyStep.
void lobbyWatchdog(uint32_t sub) {
    switch (sub) {
        case 1:
            lobbyBrowseListDrop();
            lobbyClientRepeatJoin();
            break;
        case 2: lobbyHostExpireClients(); break;
        case 3: lobbyClientWatchdog(); break;
        case 4: lobbyHostSetupWatchdog(); break;
        case 5: lobbyClientSetupWatchdog(); break;
        default: break;
    }
}

bool lobbyClientTakeSharedData() {
    // The block holds a word for every participant of the host: until every
    // record has come (one a set-up turn, so in a large group some arrive
    // after the block) the records it speaks of are not all here, and it
    // waits. Nothing else is offered before every machine reported the data.
    if (participantCount.load() < lobbyState.expectedParticipants) return false;
    // Empty until the last byte is in, so this can be called over and over while the choice page
    // waits.
    const std::optional<TransferBlock> block = packetTransferDone();
    if (!block) return false;
    const bool taken = lobbyTakeParticipantData(block->data, block->size);
    host::trace(std::string("lobby:shared-data-in ") + (taken ? "taken" : "refused"));
    // Posted for a refused block as well, so the end of the transfer is reported either way.
    menuCmdPost(MenuCommandNumber::menuCmdDataComplete, 0, 0, 0);
    (void)memoryServices.memFree(block->data);
    // packetTransferDone marked the block as given out, so this ends the transfer without freeing
    // it a second time.
    packetTransferReset();
    return taken;
}

namespace {

// Each event's page shows at once what the routine changed.
template <void (*Routine)()>
void onEvent(GuiEventValue) {
    // The routine is a template argument, so every event gets a plain function of its own that
    // fits the event table and ignores the event's value.
    Routine();
    lobbyShowPages();
}

// The routine that was in the slot before lobbyInstall hooked it; choicePageWait hands over to it
// when the wait is over.
Slot<bool()>::Routine choicePageAfterData = nullptr;

// The choice page waits in a network group until every machine has the
// shared data: a client takes the participant data block once it is in.
// What the wait lacks, traced when it changes: bit i for participant i
// without the shared data, bit 8 for the owned levels not yet reported.
uint32_t choiceWaitLacking = 0;

void traceChoiceWait(uint32_t lacking) {
    // The wait is checked again and again, so only a change is traced.
    if (lacking == choiceWaitLacking) return;
    choiceWaitLacking = lacking;
    host::trace("lobby:choice-waits " + std::to_string(lacking));
}

// Returns false as long as the page must wait. Outside a network group it goes straight to the
// hooked routine.
bool choicePageWait() {
    if ((netMode & kNetModeNetwork) != 0) {
        if ((netMode & kNetModeClient) != 0) menuTakeEarlyDataReports();
        bool missing = false;
        uint32_t lacking = 0;
        for (uint32_t i = 0; i < std::min(participantCount.load(), kMaxParticipants); ++i) {
            const bool without = (participants[i].portraitBits & kPortraitDataComplete) == 0;
            missing = missing || without;
            // Participants 0 and 2 without the data give 1 + 4 = 5.
            if (without) lacking |= 1u << i;
        }
        // A client whose records are still coming waits for them: the
        // participants it does not know yet lack the data as far as it knows.
        if ((netMode & kNetModeClient) != 0) {
            // With 2 records here and 4 expected, bits 2 and 3 are added, so lacking grows by 12.
            for (uint32_t i = participantCount.load(); i < std::min(lobbyState.expectedParticipants, kMaxParticipants); ++i) {
                missing = true;
                lacking |= 1u << i;
            }
        }
        if (missing) {
            traceChoiceWait(lacking);
            // The result can be ignored, because the next call reads the participants' bits again.
            if ((netMode & kNetModeClient) != 0) (void)lobbyClientTakeSharedData();
            return false;
        }
    }
    // Looked at only once every participant has the shared data, so bit 8 is traced on its own.
    if ((netMode & kNetModeNetwork) != 0 && !menuOwnedLevelsReported()) {
        traceChoiceWait(0x100);
        return false;
    }
    traceChoiceWait(0);
    // With no earlier routine in the slot the page may show at once.
    return choicePageAfterData != nullptr ? choicePageAfterData() : true;
}

}  // namespace

// Connects the lobby with the menu, the packet layer and the portrait display; before it runs,
// none of the events and hooks set here lead to this code.
void lobbyInstall() {
    unitLookRoutines.participantPortrait.set(participantPortrait);
    menuStateRoutines.openNetworkPage.set(lobbyOpenNetworkPage);
    menuStateRoutines.lobbyStep.set(lobbyStep);
    menuStateRoutines.lobbyWatchdog.set(lobbyWatchdog);
    menuStateRoutines.groupHasLastTurn.set(lobbyHostGroupHasLastTurn);
    packetRoutines.pingReply.set(pingReply);
    // Puts the wait in front of the routine already there and keeps that one in
    // choicePageAfterData.
    menuStateRoutines.showChoicePage.hookOnce(choicePageWait, choicePageAfterData);
    menuCommandRoutines.armTransfer.set(packetTransferArm);
    menuFilesInstall();
    // Event codes start at 0x2000 and the table at 0, so 0x200b goes to entry 11.
    const auto set = [](uint32_t code, EventRoutine routine) { menuEvents[code - 0x2000] = routine; };
    set(0x2000, onEvent<lobbyLeave>);
    set(0x2001, onEvent<lobbyHostSetup>);
    set(0x2002, onEvent<lobbyJoin>);
    set(0x2003, onEvent<lobbyBrowse>);
    set(0x2004, onEvent<lobbyCreateSession>);
    set(0x2005, onEvent<lobbyOpenHostPage>);
    set(0x2006, onEvent<lobbyStart>);
    set(0x200a, onEvent<lobbyRefresh>);
    set(0x200b, onEvent<lobbyKickSelected>);
    set(0x200e, onEvent<lobbyRefreshMessages>);
    lobbyFieldsInstall();
    lobbyPagesInstall();
}
