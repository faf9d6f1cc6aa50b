/*
 * Shows the participant records to the menus as MenuPeer values and puts the session back to one
 * player when a group or network game ends. Readers and writers go through peerCount for their
 * bound, so an index past it yields an empty result or does nothing. Both ways of leaving end in
 * menuPeersResetSinglePlay, and menuPeersInstall connects the functions to the routine slots
 * through which they are called.
 */
#include "net/menu_peers.h"

#include <algorithm>
#include <array>

#include "menus/game_shell.h"
#include "menus/menu_handlers.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "net/participants.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"
#include "session/command_handlers.h"
#include "session/machine_role.h"

namespace {

uint32_t peerCount() { return std::min<uint32_t>(participantCount.load(), kMaxParticipants); }

// The result is a copy: a change to it reaches the participant record only through peerSet.
std::optional<MenuPeer> peerGet(uint32_t index) {
    if (index >= peerCount()) return std::nullopt;
    const Participant& p = participants[index];
    MenuPeer peer;
    peer.id = p.id;
    peer.reportCount = p.reportCount;
    peer.partySlot = p.partySlot;
    peer.readyFlag = p.partyReady;
    peer.readiness = p.readiness;
    peer.extraChoices = p.extraChoice;
    peer.dataBits = p.portraitBits;
    peer.bytesSent = p.bytesSent;
    std::copy(std::begin(p.ownedLevels), std::end(p.ownedLevels), peer.ownedLevels.begin());
    return peer;
}

// The id is not written back, so a changed peer.id has no effect here.
void peerSet(uint32_t index, const MenuPeer& peer) {
    if (index >= peerCount()) return;
    Participant& p = participants[index];
    p.reportCount = peer.reportCount;
    p.partySlot = peer.partySlot;
    p.partyReady = peer.readyFlag;
    p.readiness = peer.readiness;
    p.extraChoice = peer.extraChoices;
    p.portraitBits = peer.dataBits;
    p.bytesSent = peer.bytesSent;
    std::copy(peer.ownedLevels.begin(), peer.ownedLevels.end(), std::begin(p.ownedLevels));
}

const char16_t* peerName(uint32_t index) { return index < peerCount() ? participants[index].name : u""; }

// Alt+Q in a group: the default way back, then the message and this machine
// alone in the session.
void leaveGroup(bool network) {
    // The role and the name are taken before the default way back runs, so the message does not
    // depend on what that call leaves in netMode or the records.
    const bool client = (netMode & kNetModeClient) != 0;
    std::array<char16_t, kParticipantNameUnits> first{};
    std::copy_n(participants[0].name, kParticipantNameUnits, first.begin());
    // A name that fills all its units would have no terminator, so the last unit is forced to
    // zero.
    first[kParticipantNameUnits - 1] = u'\0';
    menuLeaveGroupDefault(network);
    if (!network) return;
    // When the text cannot be had, only the message is skipped; the reset below still runs.
    if (const Result<char16_t*> text = textById(client ? 0xff02 : 0xff04); text) {
        std::array<char16_t, 256> line{};
        (void)textBindParam(*text, first.data(), 0);
        (void)textCopy(*text, line.data(), static_cast<uint32_t>(line.size() * 2));
        menuShowMessage(line.data());
    }
    menuPeersResetSinglePlay();
}

}  // namespace

void menuPeersResetSinglePlay() {
    participantCount.store(1);
    // Records past 0 keep their contents; the count of 1 is what hides them from peerGet, peerSet
    // and peerName.
    localPlayerIndex = 0;
    participantClear(participants[0]);
}

namespace {

// The session's leaving of a network game: the network bits off, the host
// watchdog 0, the transport closed and given up, this machine alone.
void leaveNetwork() {
    netMode &= ~kNetModeNetwork;
    hostWatchdog.store(0);
    netServices.netClose();
    netServices.netReleaseProvider();
    menuPeersResetSinglePlay();
}

}  // namespace

void menuPeersInstall() {
    MenuCommandRoutines& r = menuCommandRoutines;
    r.peerCount.set(peerCount);
    r.chatPeerCount.set(peerCount);
    r.peerGet.set(peerGet);
    r.peerSet.set(peerSet);
    r.peerName.set(peerName);
    shellRoutines.resetParticipants.set(menuPeersResetSinglePlay);
    menuStateRoutines.leaveGroup.set(leaveGroup);
    sessionPeerRoutines.leaveNetwork.set(leaveNetwork);
}
