#include "net/lockstep.h"
#include "session/game_end.h"
#include "session/panel_update.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine3d/view_window.h"
#include "host/trace.h"
#include "net/participants.h"
#include "net/setup_exchange.h"
#include "platform/le_bytes.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/machine_role.h"
#include "session/session_control.h"
#include "world/game_clock.h"
#include "world/node_pool.h"
#include "world/world_digest.h"

namespace {

void noMessageLine(uint32_t, const char16_t*) {}
void noControlBlocks(uint32_t) {}

uint32_t usedParticipants() { return std::min(participantCount.load(), kMaxParticipants); }

// The message's bytes as its kind gives them: units of 32 bytes, never more
// than the bytes that hold it. Empty when not even the header is there.
std::span<const uint8_t> messageBytes(std::span<const uint8_t> message) {
    if (message.size() < kPacketUnitBytes) return {};
    const uint32_t units = loadLe32(message.data() + kPacketKind) >> 16;
    const size_t bytes = size_t{units} * kPacketUnitBytes;
    return message.first(std::min(bytes, message.size()));
}

bool fromHost(std::span<const uint8_t> message, const NetAddress& sender) {
    return loadLe32(message.data() + kPacketMachineId) == hostMachineId && sender.address == hostAddress.address;
}

// The host's client record that sent the message; none for the host's own
// record, so nothing from the wire ever replaces the host's slot.
uint32_t clientOf(std::span<const uint8_t> message, const NetAddress& sender) {
    const uint32_t machineId = loadLe32(message.data() + kPacketMachineId);
    const uint32_t count = usedParticipants();
    for (uint32_t i = 1; i < count; ++i) {
        if (participantIs(participants[i], machineId, sender)) return i;
    }
    return 0;
}

// The tick of the last digest written (none yet: all ones).
uint32_t lastDigestTick = 0xffffffffu;

bool sessionLoading() {
    return tickSession.sessionFlags == nullptr || (*tickSession.sessionFlags & kSessionFlagStartBarrier) != 0;
}

// Every machine is at the same tick of the same world at a turn: its digest
// before the turn's commands is what the machines of a game compare. While
// the start barrier holds, the turns run between the loading's steps, each
// machine at a point of its own. Turns that run while the world stands (a
// pause, the closing statistics) write nothing new: one line a tick.
void traceTurnDigest() {
    if (sessionLoading() || tickSession.view == nullptr || !host::traceWantsDigests()) return;
    if (simClock.TickCount == lastDigestTick) return;
    lastDigestTick = simClock.TickCount;
    (void)worldTraceDigest(tickSession.view);
    if (host::traceWantsDigestParts()) host::trace(worldDigestPartsLine(tickSession.view));
}

void executeSlots(std::span<const CommandSlot> slots, uint32_t sequence) {
    traceTurnDigest();
    const bool loading = sessionLoading();
    // The turns of the loading and the barrier write no digest: their
    // sequence numbers and commands show where the machines stand.
    if (loading) {
        std::string line = "turn:" + std::to_string(sequence);
        char code[16];
        for (const CommandSlot& slot : slots) {
            std::snprintf(code, sizeof code, " %x", slot.command.code);
            line += code;
        }
        host::trace(line);
    }
    // cmdExecute skips empty commands, unknown numbers and players above 7.
    for (const CommandSlot& slot : slots) {
        if (!cmdExecute(slot.command) || !host::traceWantsCommands()) continue;
        char line[40];
        std::snprintf(line, sizeof line, "handled:%x %u", gameCommandNumber(slot.command),
                      gameCommandPlayer(slot.command));
        host::trace(line);
    }
}

GameCommandHandler* barrierHandler() { return cmdHandler(static_cast<uint32_t>(GameCommandNumber::cmdStartBarrier)); }

// Host: removes client record index and its slot.
void removeClient(uint32_t index) {
    SyncState& s = syncState;
    const uint32_t count = usedParticipants();
    for (uint32_t i = index + 1; i < count; ++i) s.hostSlots[i - 1] = s.hostSlots[i];
    s.hostSlots[count - 1] = {};
    participantRemove(index);
}

void sendPeerLeft(uint32_t id) {
    SyncState& s = syncState;
    s.peerLeftMessage.fill(0);
    storeLe32(s.peerLeftMessage.data() + kPacketKind, kKindPeerLeft);
    storeLe32(s.peerLeftMessage.data() + kPacketPayload, id);
    for (uint32_t i = 1; i < usedParticipants(); ++i) packetSend(s.peerLeftMessage.data(), participants[i].address);
}

// A saved game puts the local machine back on the side it played.
void setFirstParticipantParty(uint32_t localPlayer) { participants[0].partySlot = localPlayer; }

}  // namespace

SyncState syncState;
std::atomic<uint32_t> executedFlag{0};
constinit SyncSessionRoutines syncSessionRoutines{noMessageLine, noControlBlocks};

namespace {

// What the session's handlers and start read of the participants.
uint32_t peerCount() { return usedParticipants(); }
uint32_t peerId(uint32_t i) { return i < usedParticipants() ? participants[i].id : 0xffffffffu; }
uint32_t peerReports(uint32_t i) { return i < usedParticipants() ? participants[i].reportCount : 0; }
void peerSetReports(uint32_t i, uint32_t count) {
    if (i < usedParticipants()) participants[i].reportCount = count;
}
const char16_t* peerName(uint32_t i) { return i < usedParticipants() ? participants[i].name : u""; }
void peerExpire(uint32_t i) {
    if (i >= usedParticipants()) return;
    participants[i].timeOut = 0;
    if (i == 0) hostWatchdog = 0;
}
void peerMoveParty(uint32_t from, uint32_t to) {
    for (uint32_t i = 0; i < usedParticipants(); ++i) {
        if (participants[i].partySlot == from) participants[i].partySlot = to;
    }
}
void leaveNetwork() {
    netMode &= ~kNetModeNetwork;
    hostWatchdog = 0;
    netServices.netClose();
    netServices.netReleaseProvider();
    participantCount = 1;
    localPlayerIndex = 0;
    Participant& first = participants[0];
    first.id = 0;
    first.readiness = 0;
    std::fill(std::begin(first.name), std::end(first.name), u'\0');
}
// A session start: the exchange emptied and, in a network game, every
// participant's block by its player index, commanding its party slot.
void startParticipants() {
    syncResetForSession();
    if ((netMode & kNetModeNetwork) == 0) {
        controlBlockAssign(localPlayerIndex, sessionSinglePlayerSide, nullptr);
        return;
    }
    for (uint32_t i = 0; i < usedParticipants(); ++i) {
        const Participant& p = participants[i];
        controlBlockAssign(p.id, p.partySlot, p.name);
    }
}
void postNetworkText(uint32_t textId, const char16_t* name) { sessionPostNetText(textId, name, nullptr); }

}  // namespace

void syncInstallSessionRoutines() {
    SessionPeerRoutines& peers = sessionPeerRoutines;
    peers.participantCount.set(peerCount);
    peers.participantId.set(peerId);
    peers.reportCount.set(peerReports);
    peers.setReportCount.set(peerSetReports);
    peers.participantName.set(peerName);
    peers.expireParticipant.set(peerExpire);
    peers.leaveNetwork.set(leaveNetwork);
    peers.moveParty.set(peerMoveParty);
    sessionRoutines.startParticipants.set(startParticipants);
    syncSessionRoutines.msgLinePost.set(postNetworkText);
    syncSessionRoutines.adoptControlBlock.set(controlBlockAdopt);
    // A running game and its closing statistics drop a lost peer: each
    // watchdog acts only in its own role.
    panelTickRoutines.watchdogs.set([] {
        syncHostWatchdog();
        syncClientWatchdog();
    });
    gameEndRoutines.hostWatchdog.set(syncHostWatchdog);
    gameEndRoutines.clientWatchdog.set(syncClientWatchdog);
}

void syncInstall() {
    TickExchangeRoutines& x = tickExchangeRoutines;
    x.hostReceiveAll.set(syncHostReceiveAll);
    x.hostSendTurn.set(syncHostSendTurn);
    x.hostExecuteTurn.set(syncHostExecuteTurn);
    // A game played alone writes its digests at the same turns, so a client
    // that lost its host shows how it played on.
    x.soloTurn.set(traceTurnDigest);
    x.clientHostMessageQueued.set(syncHostMessageQueued);
    x.clientReceiveAll.set(syncClientReceiveAll);
    x.takeExecutedFlag.set(syncTakeExecutedFlag);
    tickSession.netMode = &netMode;
    nodeSaveRoutines.setFirstParticipantParty.set(setFirstParticipantParty);
}

void syncResetForSession() {
    syncState = {};
    lastDigestTick = 0xffffffffu;
    hostWatchdog = kSyncSessionTimeOut;
    executedFlag.store(0);
    for (uint32_t i = 0; i < usedParticipants(); ++i) {
        Participant& p = participants[i];
        p.reportCount = 0;
        p.delivered = 1;
        p.timeOut = kSyncSessionTimeOut;
    }
}

// ---- Host ----------------------------------------------------------------------------

void syncHostReceive(std::span<const uint8_t> message, const NetAddress& sender) {
    const std::span<const uint8_t> bytes = messageBytes(message);
    if (bytes.empty()) return;
    const uint32_t kind = loadLe32(bytes.data() + kPacketKind);
    if (kind != kKindGameSlot && kind != kKindGamePollAck) return;
    const uint32_t index = clientOf(bytes, sender);
    if (index == 0) return;
    Participant& p = participants[index];
    p.timeOut = kSyncTimeOut;
    if (kind != kKindGameSlot) return;
    // A command for another player than the sender's runs as an empty one;
    // the slot still counts as delivered.
    const std::optional<CommandSlot> slot = cmdReadClientSlot(bytes, p.id);
    if (!slot) return;
    CommandSlot& stored = syncState.hostSlots[index];
    // A repeated slot only refreshes the time-out; so does an older one (a
    // copy the network held back), which must not stand in for the next.
    if (stored != CommandSlot{} && !sequenceAfter(slot->header.sequence, stored.header.sequence)) return;
    p.delivered = 1;
    stored = *slot;
}

bool syncHostSendTurn(bool force) {
    SyncState& s = syncState;
    const uint32_t count = usedParticipants();
    bool everyone = true;
    for (uint32_t i = 1; i < count; ++i) everyone = everyone && participants[i].delivered != 0;
    if (!everyone) {
        if (force) {
            storeLe32(s.pollMessage.data() + kPacketKind, kKindGamePoll);
            for (uint32_t i = 1; i < count; ++i) {
                // Before the first packet there is nothing to repeat.
                if (participants[i].delivered == 0) {
                    if (s.turnSlotCount != 0) packetSend(s.turnPacket.data(), participants[i].address);
                } else {
                    packetSend(s.pollMessage.data(), participants[i].address);
                }
            }
        }
        return false;
    }
    for (uint32_t i = 1; i < count; ++i) participants[i].delivered = 0;
    netPacketState.sequence.fetch_add(1);
    cmdPop(s.hostSlots[0]);
    uint32_t n = 0;
    for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
        if (gameCommandNumber(s.hostSlots[i].command) == 0) continue;
        commandSlotWrite(s.hostSlots[i], std::span(s.turnPacket).subspan(n * kCommandSlotSize).first<kCommandSlotSize>());
        ++n;
    }
    if (n == 0) {
        commandSlotWrite(s.hostSlots[0], std::span(s.turnPacket).first<kCommandSlotSize>());
        n = 1;
    }
    s.turnSlotCount = n;
    storeLe32(s.turnPacket.data() + kPacketKind, (n << 16) + kGameTurnType);
    for (uint32_t i = 1; i < count; ++i) packetSend(s.turnPacket.data(), participants[i].address);
    return true;
}

void syncHostExecuteTurn() {
    SyncState& s = syncState;
    std::array<CommandSlot, kMaxTurnSlots> slots{};
    const std::optional<uint32_t> count =
        s.turnSlotCount == 0 ? std::nullopt
                             : cmdReadTurnSlots(std::span(s.turnPacket).first(s.turnSlotCount * kCommandSlotSize),
                                                kAllCommandPlayers, slots);
    if (count) executeSlots(std::span(slots).first(*count), loadLe32(s.turnPacket.data() + kPacketSequence));
}

void syncHostReceiveAll() {
    while (const std::optional<PacketReceived> received = packetNext()) {
        syncHostReceive(std::span(received->message, kPacketMaxBytes), received->sender);
    }
}

void syncHostWatchdog() {
    if ((netMode & kNetModeHost) == 0) return;
    std::array<uint32_t, kMaxParticipants> removed{};
    uint32_t removedCount = 0;
    for (uint32_t i = 1; i < usedParticipants();) {
        Participant& p = participants[i];
        bool remove = p.timeOut == 0;  // set by the leave command: no message
        if (!remove) {
            --p.timeOut;
            if (p.timeOut == 0) {
                syncSessionRoutines.msgLinePost(kTextParticipantRemoved, p.name);
                remove = true;
            }
        }
        if (!remove) {
            ++i;
            continue;
        }
        removed[removedCount++] = p.id;
        host::trace("game:removed " + std::to_string(p.id));
        removeClient(i);
    }
    for (uint32_t k = 0; k < removedCount; ++k) sendPeerLeft(removed[k]);
    // A barrier that only waited for a removed machine falls now.
    if (removedCount != 0) {
        if (GameCommandHandler* barrier = barrierHandler()) barrier(-1, 0, 0, 0);
    }
}

// ---- Client --------------------------------------------------------------------------

bool syncClientReceive(std::span<const uint8_t> message, const NetAddress& sender) {
    SyncState& s = syncState;
    const std::span<const uint8_t> bytes = messageBytes(message);
    if (bytes.empty() || !fromHost(bytes, sender)) return false;
    const uint32_t kind = loadLe32(bytes.data() + kPacketKind);
    if ((kind & 0xffff) == kGameTurnType) {
        std::array<CommandSlot, kMaxTurnSlots> slots{};
        const std::optional<uint32_t> count = cmdReadTurnSlots(bytes, kAllCommandPlayers, slots);
        if (!count) return false;
        hostWatchdog = kSyncTimeOut;
        const uint32_t sequence = loadLe32(bytes.data() + kPacketSequence);
        if (sequence == lastTurnSequence) {
            // The host missed our slot: it is sent again, unchanged.
            if (loadLe32(s.clientSlotMessage.data() + kPacketKind) == kKindGameSlot) {
                packetSend(s.clientSlotMessage.data(), hostAddress);
            }
            return false;
        }
        // An older turn (a packet delayed on the way, or played back by
        // someone else) has been executed already, or was never meant for
        // this point of the game: running it would put this machine out of
        // step. Only a turn after the last one runs; after joining, any.
        if (lastTurnSequence != kNoTurnSequence && static_cast<int32_t>(sequence - lastTurnSequence) < 0) {
            return false;
        }
        lastTurnSequence = sequence;
        executeSlots(std::span(slots).first(*count), sequence);
        syncClientSendSlot();
        executedFlag.store(1);
        return true;
    }
    // The host may still repeat the menu turn that started this game.
    if (lobbyClientAnswerLateMenuTurn(bytes)) return false;
    if (kind == kKindGamePoll) {
        hostWatchdog = kSyncTimeOut;
        s.pollAckMessage.fill(0);
        storeLe32(s.pollAckMessage.data() + kPacketKind, kKindGamePollAck);
        packetSend(s.pollAckMessage.data(), hostAddress);
        return false;
    }
    if (kind == kKindPeerLeft) {
        const uint32_t index = participantFind(loadLe32(bytes.data() + kPacketPayload));
        // Record 0 is the host, which never announces itself this way.
        if (index == 0 || index >= usedParticipants()) return false;
        syncSessionRoutines.msgLinePost(kTextParticipantRemoved, participants[index].name);
        participantRemove(index);
    }
    return false;
}

void syncClientSendSlot() {
    SyncState& s = syncState;
    netPacketState.sequence.fetch_add(1);
    cmdPop(s.clientSlot);
    s.clientSlot.header.kind = kKindGameSlot;
    commandSlotWrite(s.clientSlot, s.clientSlotMessage);
    packetSend(s.clientSlotMessage.data(), hostAddress);
}

bool syncTakeExecutedFlag() { return executedFlag.exchange(0) != 0; }

void syncClientReceiveAll() {
    while (const std::optional<PacketReceived> received = packetNext()) {
        if (syncClientReceive(std::span(received->message, kPacketMaxBytes), received->sender)) return;
    }
}

// Only the host's messages count on a client: whatever else is queued while
// it waits goes, so that it never fills the ring and shuts the host out.
bool syncHostMessageQueued() { return packetPendingFromMachineOnly(hostMachineId); }

void syncClientWatchdog() {
    if ((netMode & kNetModeClient) == 0) return;
    if (hostWatchdog > 0 && --hostWatchdog > 0) return;
    // The host is lost: this machine plays on alone.
    host::trace("game:host-lost " + std::to_string(simClock.TickCount));
    netMode &= ~kNetModeNetwork;
    netServices.netClose();
    netServices.netReleaseProvider();
    const uint32_t count = usedParticipants();
    if (count != 0) syncSessionRoutines.msgLinePost(kTextHostLost, participants[0].name);
    bool barrierPending = false;
    for (uint32_t i = 0; i < count; ++i) barrierPending = barrierPending || participants[i].reportCount == 0;
    if (barrierPending) {
        if (GameCommandHandler* barrier = barrierHandler()) barrier(static_cast<int32_t>(localPlayerIndex), 0, 0, 0);
    }
    participantCount = 1;
    syncSessionRoutines.adoptControlBlock(localPlayerIndex);
    // The participant becomes the first; the side the view shows stays.
    localPlayerIndex = 0;
    Participant& first = participants[0];
    first.id = 0;
    std::fill(std::begin(first.name), std::end(first.name), u'\0');
    first.readiness = 0;
}
