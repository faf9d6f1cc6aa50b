/*
 * Passes menu commands between host and clients so that the machines run them in the same order.
 * In the relay the host forwards a command as it arrives; in lockstep a turn waits for a slot from
 * each client. A client runs the turn and then sends its next slot, kept for resending when the
 * host repeats itself. Records, portraits and removals travel alongside, with the state in
 * lobbyState and participants. A watchdog on each side drops a silent peer, and the host finally
 * packs the portraits into one block that clients unpack.
 */
#include "net/setup_exchange.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include <string>

#include "host/trace.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "net/file_transfer.h"
#include "net/lockstep.h"
#include "net/packet_layer.h"
#include "platform/huffman.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "session/machine_role.h"

namespace {

using N = MenuCommandNumber;

uint32_t used() { return std::min(participantCount.load(), kMaxParticipants); }
uint32_t lobbyUsed() { return std::min(lobbyState.lobbyCount, kMaxParticipants); }

// The message as its kind gives it, within the 256 bytes of its ring slot.
std::span<const uint8_t> messageOf(const uint8_t* message) {
    // The unit count sits in the upper half of the kind word: 3 << 16 plus a type gives 3 units.
    // The clamp keeps a larger count from reaching past the slot.
    const uint32_t units = std::min(loadLe32(message + kPacketKind) >> 16, kPacketMaxUnits);
    return {message, size_t{units} * kPacketUnitBytes};
}

bool fromHost(const uint8_t* message, const NetAddress& sender) {
    return loadLe32(message + kPacketMachineId) == hostMachineId && sender.address == hostAddress.address;
}

// The record among the first count (from 1) that sent the message; 0 none.
uint32_t clientOf(const uint8_t* message, const NetAddress& sender, uint32_t count) {
    const uint32_t machineId = loadLe32(message + kPacketMachineId);
    for (uint32_t i = 1; i < count; ++i) {
        if (participantIs(participants[i], machineId, sender)) return i;
    }
    return 0;
}

// Builds the turn from the slots of the first count with a command (their
// command numbers cleared when clear); true when any was copied.
uint32_t buildTurn(uint32_t count, bool clear) {
    LobbyState& l = lobbyState;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        CommandSlot& slot = l.menuSlots[i];
        if (gameCommandNumber(slot.command) == 0) continue;
        commandSlotWrite(slot, std::span(l.menuTurn).subspan(n * kCommandSlotSize).first<kCommandSlotSize>());
        ++n;
        // Only the low byte, the player index, stays, so the relay does not send the same command
        // again with the next client's slot. Lockstep leaves the command in place, as a new slot
        // from each client replaces it before the next turn.
        if (clear) slot.command.code &= 0xffu;
    }
    return n;
}

void sendTurn(uint32_t n, uint32_t count) {
    LobbyState& l = lobbyState;
    l.menuTurnSlots = n;
    storeLe32(l.menuTurn.data() + kPacketKind, (n << 16) + kMenuTurnType);
    for (uint32_t i = 1; i < count; ++i) packetSend(l.menuTurn.data(), participants[i].address);
}

// The host reads its commands back from the packed turn through the same reader as the clients, so
// both sides run the same slots in the same order.
void executeOwnTurn() {
    LobbyState& l = lobbyState;
    std::array<CommandSlot, kMaxTurnSlots> slots{};
    const auto count = menuCmdReadTurnSlots(std::span(l.menuTurn).first(l.menuTurnSlots * kCommandSlotSize),
                                            kAllCommandPlayers, slots);
    if (count) lobbyExecuteMenuTurn(std::span(slots).first(*count));
}

void sendHeaderOnly(uint32_t kind, const NetAddress& to) {
    std::array<uint8_t, kPacketUnitBytes> m{};
    storeLe32(m.data() + kPacketKind, kind);
    packetSend(m.data(), to);
}

void sendPortraitRequest(uint32_t offset, const NetAddress& to) {
    std::array<uint8_t, kPacketUnitBytes> m{};
    storeLe32(m.data() + kPacketKind, kKindPortraitRequest);
    storeLe32(m.data() + 0x14, offset);
    packetSend(m.data(), to);
}

// Two words differ from the record's own layout: 0x10 carries the index n, by which the client
// checks the order, and 0x50 the shared random state, with which it seeds its generator.
void sendRecord(uint32_t n, const NetAddress& to) {
    const Participant& p = participants[n];
    std::array<uint8_t, kRecordWireBytes> m{};
    storeLe32(m.data() + kPacketKind, kKindParticipantRecord);
    storeLe32(m.data() + 0x04, p.machineId);
    storeLe32(m.data() + 0x10, n);
    storeLe32(m.data() + 0x14, p.id);
    storeLeChars(m.data() + 0x18, p.name, kParticipantNameUnits);
    std::memcpy(m.data() + 0x40, &p.address, sizeof p.address);
    storeLe32(m.data() + 0x50, randSharedState());
    storeLe32(m.data() + 0x54, p.reportCount);
    storeLe32(m.data() + 0x58, p.partySlot);
    storeLe32(m.data() + 0x5c, p.partyReady);
    packetSend(m.data(), to);
}

void takeRecord(const uint8_t* m, uint32_t n) {
    Participant& p = participants[n];
    p.headerKind = loadLe32(m + kPacketKind);
    p.machineId = loadLe32(m + kPacketMachineId);
    p.headerSequence = loadLe32(m + kPacketSequence);
    p.headerCheck = loadLe32(m + kPacketCheck);
    p.timeOut = static_cast<int32_t>(n);
    p.id = loadLe32(m + 0x14);
    lobbyTakeText(m + 0x18, kParticipantNameUnits, p.name, kParticipantNameUnits);
    std::memcpy(&p.address, m + 0x40, sizeof p.address);
    p.delivered = loadLe32(m + 0x50);
    p.reportCount = loadLe32(m + 0x54);
    p.partySlot = loadLe32(m + 0x58);
    p.partyReady = loadLe32(m + 0x5c);
}

// Host: removes record index and its menu slot.
void removeRecord(uint32_t index) {
    // menuSlots, inSetup and removalsOwed run parallel to participants and must shift with them,
    // or a client would be judged by its neighbour's slot. With 4 records and index 1, entries 2
    // and 3 move to 1 and 2, and entry 3 is emptied. The count is read first because
    // participantRemove lowers it; that call takes the packet lock, so the lock must not be held
    // here.
    LobbyState& l = lobbyState;
    const uint32_t count = used();
    for (uint32_t i = index + 1; i < count; ++i) {
        l.menuSlots[i - 1] = l.menuSlots[i];
        l.inSetup[i - 1] = l.inSetup[i];
        l.removalsOwed[i - 1] = l.removalsOwed[i];
    }
    l.menuSlots[count - 1] = {};
    l.inSetup[count - 1] = false;
    l.removalsOwed[count - 1].reset();
    participantRemove(index);
    lobbyState.lobbyCount = used();
}

// The start as the lobby announced it, to a client that has not answered it.
void sendStartAgain(const NetAddress& to) {
    const uint32_t count = std::max(lobbyState.startCount, used());
    std::array<uint8_t, kLobbyStateBytes> m{};
    storeLe32(m.data() + kPacketKind, kKindLobbyState);
    storeLe32(m.data() + kStateStart, count);
    storeLe32(m.data() + kStateRow, 0);
    storeLe32(m.data() + kStateCount, count);
    storeLe32(m.data() + kStateId, participants[0].id);
    storeLeChars(m.data() + kStateName, participants[0].name, kParticipantNameUnits);
    storeLeChars(m.data() + kStatePing, participants[0].pingText, 14);
    packetSend(m.data(), to);
}

// Serves both directions: the host announces a departure with it, and the client returns the same
// id as its confirmation.
void sendRemoval(uint32_t id, const NetAddress& to) {
    std::array<uint8_t, kPacketUnitBytes> m{};
    storeLe32(m.data() + kPacketKind, kKindPeerLeft);
    storeLe32(m.data() + kPacketPayload, id);
    packetSend(m.data(), to);
}

// The removals a record has not confirmed yet go out again.
bool sendRemovalsOwed(uint32_t index) {
    // True means that something is still owed; lobbyHostSetupTurn then leaves out the poll for a
    // client whose slot is already in.
    const std::bitset<256>& owed = lobbyState.removalsOwed[index];
    if (owed.none()) return false;
    for (uint32_t id = 0; id < owed.size(); ++id) {
        if (owed.test(id)) sendRemoval(id, participants[index].address);
    }
    return true;
}

// Runs once per passed turn and asks for one portrait at a time. Each accepted chunk but the last
// sets the countdown anew in lobbyHostHandleSetup. When it reaches 0, the first unfinished
// portrait is asked for from its portraitOffset, whether it is just starting or a chunk went
// missing. With none left the countdown stays at 0, so the block is packed once.
void portraitStep() {
    LobbyState& l = lobbyState;
    if (l.portraitCountdown == 0) return;
    if (--l.portraitCountdown != 0) return;
    const uint32_t count = used();
    for (uint32_t i = 0; i < count; ++i) {
        const Participant& p = participants[i];
        if ((p.portraitBits & kPortraitHas) != 0 && (p.portraitBits & kPortraitComplete) == 0) {
            sendPortraitRequest(p.portraitOffset, p.address);
            l.portraitCountdown = kPortraitRepeatTurns;
            return;
        }
    }
    // Set before packing, since the bits of record 0 travel in the block and so reach the clients
    // too.
    participants[0].portraitBits |= kPortraitDataComplete;
    if (count > 1 && lobbyPackParticipantData()) {
        menuCmdPost(N::menuCmdArmTransfer, 0, 0, 0);
    }
}

}  // namespace

void lobbyExecuteMenuTurn(std::span<const CommandSlot> slots) {
    for (const CommandSlot& slot : slots) (void)menuCmdExecute(slot.command);
}

// ---- Relay -------------------------------------------------------------------------------

void lobbyHostRelaySlot(const uint8_t* message, const NetAddress& sender) {
    const uint32_t index = clientOf(message, sender, lobbyUsed());
    if (index == 0) return;
    const auto slot = menuCmdReadClientSlot(messageOf(message), participants[index].id);
    if (!slot) return;
    participants[index].delivered = 1;
    lobbyState.menuSlots[index] = *slot;
    lobbyHostRelayStep();
}

void lobbyHostRelayStep() {
    LobbyState& l = lobbyState;
    menuCmdPop(l.menuSlots[0]);
    const uint32_t count = std::max(lobbyUsed(), 1u);
    const uint32_t n = buildTurn(count, true);
    if (n == 0) return;
    sendTurn(n, count);
    executeOwnTurn();
}

void lobbyClientRelayTurn(const uint8_t* message, const NetAddress& sender) {
    if (!fromHost(message, sender)) return;
    std::array<CommandSlot, kMaxTurnSlots> slots{};
    const auto count = menuCmdReadTurnSlots(messageOf(message), kAllCommandPlayers, slots);
    if (!count) return;
    lobbyExecuteMenuTurn(std::span(slots).first(*count));
    lobbyClientRelaySlot();
}

void lobbyClientRelaySlot() {
    LobbyState& l = lobbyState;
    menuCmdPop(l.clientSlot);
    if (gameCommandNumber(l.clientSlot.command) == 0) return;
    l.clientSlot.header.kind = kKindMenuSlot;
    commandSlotWrite(l.clientSlot, l.clientSlotMessage);
    packetSend(l.clientSlotMessage.data(), hostAddress);
}

// ---- Lockstep, host ----------------------------------------------------------------------

void lobbyHostHandleSetup(const uint8_t* message, const NetAddress& sender) {
    LobbyState& l = lobbyState;
    const uint32_t kind = loadLe32(message + kPacketKind);
    const uint32_t count = used();
    if (kind == kKindRecordRequest) {
        // Anyone of the group may ask; the answer goes to the asker only.
        const uint32_t index = clientOf(message, sender, count);
        const uint32_t n = loadLe32(message + kPacketPayload);
        if (index != 0 && n < count) sendRecord(n, sender);
        return;
    }
    const uint32_t index = clientOf(message, sender, count);
    if (index == 0) return;
    Participant& p = participants[index];
    if (kind == kKindMenuSlot) {
        p.timeOut = kSetupTimeOut;
        const auto slot = menuCmdReadClientSlot(messageOf(message), p.id);
        if (!slot) return;
        // A repeated or older slot (a copy held back on the way) is not the next.
        const CommandSlot& stored = l.menuSlots[index];
        // A record with no slot yet takes the first one whatever its number. Later, with 5 stored,
        // a second 5 gives the difference 0 and is dropped, while 0 after 0xFFFFFFFF gives 1 and
        // is taken.
        if (stored != CommandSlot{} && !sequenceAfter(slot->header.sequence, stored.header.sequence)) return;
        l.inSetup[index] = true;
        p.delivered = 1;
        l.menuSlots[index] = *slot;
        return;
    }
    if (kind == kKindMenuPollAck) {
        p.timeOut = kSetupTimeOut;
        return;
    }
    if (kind == kKindPeerLeft) {
        // The client confirms a removal it was told.
        p.timeOut = kSetupTimeOut;
        const uint32_t id = loadLe32(message + kPacketPayload);
        if (id < l.removalsOwed[index].size()) l.removalsOwed[index].reset(id);
        return;
    }
    if (kind == kKindPortraitChunk) {
        const uint32_t offset = loadLe32(message + 0x14);
        if ((p.portraitBits & kPortraitHas) == 0 || (p.portraitBits & kPortraitComplete) != 0) return;
        // Chunks are taken strictly in order: the offset must be the one asked for, so a repeated
        // chunk, whose offset lies behind portraitOffset, is dropped.
        if (offset != p.portraitOffset || offset > kPortraitLastOffset) return;
        auto* block = reinterpret_cast<uint8_t*>(&p.portrait);
        if (offset == kPortraitLastOffset) {
            std::copy_n(message + 0x18, kPortraitLastBytes, block + offset);
            p.portraitBits |= kPortraitComplete;
            p.portraitOffset += kPortraitLastBytes;
            return;
        }
        std::copy_n(message + 0x18, kPortraitChunkBytes, block + offset);
        p.portraitOffset += kPortraitChunkBytes;
        sendPortraitRequest(p.portraitOffset, sender);
        l.portraitCountdown = kPortraitRepeatTurns;
    }
}

bool lobbyHostSetupTurn() {
    LobbyState& l = lobbyState;
    const uint32_t count = used();
    // A turn passes only once every client has taken every removal before
    // it, so that each machine runs it with the same participants.
    bool everyone = true;
    for (uint32_t i = 1; i < count; ++i) {
        everyone = everyone && participants[i].delivered != 0 && l.removalsOwed[i].none();
    }
    // A game is about to start: the turn that started it is the last one,
    // so that no machine runs a menu command the others never see.
    if (everyone && (menuState.action.load() == kMenuActionStartLevel ||
                     menuState.action.load() == kMenuActionLoadSave)) {
        return false;
    }
    if (!everyone) {
        // Each client gets what it lacks: owed removals first, then the start if no slot of its
        // has come yet, else the last turn. One that has delivered and owes no confirmation is
        // polled, and its answer renews its timeOut while the others hold up the turn.
        for (uint32_t i = 1; i < count; ++i) {
            if (sendRemovalsOwed(i) && participants[i].delivered != 0) continue;
            if (participants[i].delivered == 0 && !l.inSetup[i]) {
                sendStartAgain(participants[i].address);
            } else if (participants[i].delivered == 0) {
                if (l.menuTurnSlots != 0) packetSend(l.menuTurn.data(), participants[i].address);
            } else {
                sendHeaderOnly(kKindMenuPoll, participants[i].address);
            }
        }
        return false;
    }
    for (uint32_t i = 1; i < count; ++i) participants[i].delivered = 0;
    // The number rises for a new turn only, not for the repeats above; an equal number is how the
    // client recognises a repeat.
    netPacketState.sequence.fetch_add(1);
    menuCmdPop(l.menuSlots[0]);
    uint32_t n = buildTurn(std::max(count, 1u), false);
    // A turn without commands still has to go out, as it is what prompts each client's next slot;
    // the host's empty slot fills it.
    if (n == 0) {
        commandSlotWrite(l.menuSlots[0], std::span(l.menuTurn).first<kCommandSlotSize>());
        n = 1;
    }
    sendTurn(n, count);
    executeOwnTurn();
    portraitStep();
    return true;
}

// A client sends its slot after running the turn, so delivered shows that it has run the last one.
// Outside substate 4 the answer is true without a look at the clients.
bool lobbyHostGroupHasLastTurn() {
    if (menuState.lobbySubState != 4) return true;
    for (uint32_t i = 1; i < used(); ++i) {
        if (participants[i].delivered == 0) return false;
    }
    return true;
}

// All lost clients are taken out first and the survivors told afterwards, so no notice goes to a
// client removed in the same call. A timeOut of 1 falls to 0 and its record goes at once. The
// host's -1 would count as run out, so the loop must start at 1.
void lobbyHostSetupWatchdog() {
    std::array<uint32_t, kMaxParticipants> removed{};
    uint32_t removedCount = 0;
    for (uint32_t i = 1; i < used();) {
        Participant& p = participants[i];
        if (p.timeOut > 0) --p.timeOut;
        if (p.timeOut > 0) {
            ++i;
            continue;
        }
        // Name and id are read before removeRecord: afterwards p refers to the record that moved
        // into place i. For the same reason i does not advance after a removal.
        lobbyShowNetText(kTextParticipantRemoved, p.name);
        host::trace("lobby:removed " + std::to_string(p.id));
        removed[removedCount++] = p.id;
        removeRecord(i);
    }
    // Every remaining client is told, and told again until it confirms.
    for (uint32_t k = 0; k < removedCount; ++k) {
        for (uint32_t i = 1; i < used(); ++i) {
            if (removed[k] < lobbyState.removalsOwed[i].size()) lobbyState.removalsOwed[i].set(removed[k]);
            sendRemoval(removed[k], participants[i].address);
        }
    }
    if (removedCount != 0) {
        if (MenuCommandHandler* barrier = menuCmdHandler(static_cast<uint32_t>(N::menuCmdReady))) barrier(-1, 0, 0, 0);
    }
}

// ---- Lockstep, client --------------------------------------------------------------------

bool lobbyClientHandleSetup(const uint8_t* message, const NetAddress& sender) {
    LobbyState& l = lobbyState;
    if (!fromHost(message, sender)) return false;
    const uint32_t kind = loadLe32(message + kPacketKind);
    if ((kind & 0xffff) == kMenuTurnType) {
        std::array<CommandSlot, kMaxTurnSlots> slots{};
        const auto count = menuCmdReadTurnSlots(messageOf(message), kAllCommandPlayers, slots);
        if (!count) return false;
        hostWatchdog = kSetupTimeOut;
        const uint32_t sequence = loadLe32(message + kPacketSequence);
        // The host repeats the turn because it lacks this machine's slot. The kept message goes
        // out again; running the turn a second time would apply its commands twice.
        if (sequence == lastTurnSequence) {
            if (loadLe32(l.clientSlotMessage.data() + kPacketKind) == kKindMenuSlot) {
                packetSend(l.clientSlotMessage.data(), hostAddress);
            }
            return false;
        }
        // A turn older than the last one executed never runs again.
        if (lastTurnSequence != kNoTurnSequence && static_cast<int32_t>(sequence - lastTurnSequence) < 0) return false;
        lastTurnSequence = sequence;
        lobbyExecuteMenuTurn(std::span(slots).first(*count));
        lobbyClientSendSetupSlot();
        executedFlag.store(1);
        return true;
    }
    if (kind == kKindMenuPoll) {
        hostWatchdog = kSetupTimeOut;
        sendHeaderOnly(kKindMenuPollAck, hostAddress);
        return false;
    }
    // The host tells the start again while it lacks this machine's first
    // set-up slot: the slot was lost on the way, and it goes out once more
    // unchanged (the host holds every turn back until it has it).
    if (kind == kKindLobbyState && loadLe32(message + kStateStart) != 0) {
        hostWatchdog = kSetupTimeOut;
        if (loadLe32(l.clientSlotMessage.data() + kPacketKind) == kKindMenuSlot) {
            packetSend(l.clientSlotMessage.data(), hostAddress);
        }
        return false;
    }
    if (kind == kKindPeerLeft) {
        const uint32_t id = loadLe32(message + kPacketPayload);
        // The host, id 0, is never removed; player ids stay below 255.
        if (id == 0 || id >= 255) return false;
        // Confirmed every time: the host repeats it until it hears so.
        sendRemoval(id, hostAddress);
        // A repeat is confirmed but not applied: a second pass could lower expectedParticipants
        // again.
        if (l.removalsTaken.test(id)) return false;
        l.removalsTaken.set(id);
        const uint32_t index = participantFind(id);
        // The host's list is one shorter: so is the count of records still
        // to fetch, whether or not this one was fetched already.
        if (index == 0 || index >= used()) {
            // With 4 expected and records 0 and 1 fetched, the loss of a third machine leaves 3
            // expected, and the next request, for index 2, gets the machine that moved into that
            // place on the host. When the full list is already here, nothing is left to fetch and
            // the number stays.
            if (used() < l.expectedParticipants) --l.expectedParticipants;
            host::trace("lobby:peer-left " + std::to_string(id));
            return false;
        }
        lobbyShowNetText(kTextParticipantRemoved, participants[index].name);
        host::trace("lobby:peer-left " + std::to_string(participants[index].id));
        participantRemove(index);
        if (l.expectedParticipants > 0) --l.expectedParticipants;
        return false;
    }
    if (kind == kKindParticipantRecord) {
        const uint32_t n = loadLe32(message + 0x10);
        // Records are appended in order; a repeated one has n below the count and is dropped here,
        // before it could reseed the generator.
        if (n >= l.expectedParticipants || n != participantCount.load() || n >= kMaxParticipants) return false;
        randSeed(loadLe32(message + 0x50));
        randUseShared();
        takeRecord(message, n);
        participantCount.store(n + 1);
        if (n == 0) host::trace("lobby:seed " + std::to_string(loadLe32(message + 0x50)));
        host::trace("lobby:record " + std::to_string(n));
        lobbyShowNetText(kTextRecordArrived, participants[n].name);
        return false;
    }
    if (kind == kKindPortraitRequest) {
        if (participantCount.load() != l.expectedParticipants) return false;
        const uint32_t offset = loadLe32(message + 0x14);
        if (offset > kPortraitLastOffset || offset % kPortraitChunkBytes != 0) return false;
        std::array<uint8_t, kPacketMaxBytes> m{};
        storeLe32(m.data() + kPacketKind, kKindPortraitChunk);
        storeLe32(m.data() + 0x14, offset);
        const uint32_t bytes = offset == kPortraitLastOffset ? kPortraitLastBytes : kPortraitChunkBytes;
        std::copy_n(reinterpret_cast<const uint8_t*>(&l.portrait) + offset, bytes, m.data() + 0x18);
        packetSend(m.data(), hostAddress);
    }
    return false;
}

void lobbyClientSendSetupSlot() {
    LobbyState& l = lobbyState;
    // A new number lets the host tell this slot from the previous one; the resends of
    // clientSlotMessage elsewhere leave the count alone.
    netPacketState.sequence.fetch_add(1);
    menuCmdPop(l.clientSlot);
    l.clientSlot.header.kind = kKindMenuSlot;
    commandSlotWrite(l.clientSlot, l.clientSlotMessage);
    packetSend(l.clientSlotMessage.data(), hostAddress);
    // One record is asked for per turn, the next by index: holding 1 of 3, the client asks for
    // index 1. If the request or its answer is lost, the next turn asks for the same index again.
    if (participantCount.load() < l.expectedParticipants) {
        std::array<uint8_t, kPacketUnitBytes> m{};
        storeLe32(m.data() + kPacketKind, kKindRecordRequest);
        storeLe32(m.data() + kPacketPayload, participantCount.load());
        packetSend(m.data(), hostAddress);
    }
}

bool lobbyClientAnswerLateMenuTurn(std::span<const uint8_t> message) {
    LobbyState& l = lobbyState;
    if (message.size() < kPacketUnitBytes) return false;
    if ((loadLe32(message.data() + kPacketKind) & 0xffff) != kMenuTurnType) return false;
    // Only the turn this machine executed last: the host repeats it until
    // it has our slot, and holds every later one back.
    if (loadLe32(message.data() + kPacketSequence) != lastTurnSequence) return true;
    if (loadLe32(l.clientSlotMessage.data() + kPacketKind) == kKindMenuSlot) {
        packetSend(l.clientSlotMessage.data(), hostAddress);
    }
    return true;
}

// The exchange reads and clears in one step, so several turns run between two calls give a single
// true.
bool lobbyTakeExecutedFlag() { return executedFlag.exchange(0) != 0; }

void lobbyClientSetupWatchdog() {
    // Counts one step per call; turns, polls and repeated starts renew it in
    // lobbyClientHandleSetup. A value of 1 falls to 0, and the host counts as lost in the same
    // call.
    if (hostWatchdog > 0) --hostWatchdog;
    if (hostWatchdog > 0) return;
    // No set-up turn came since the start: the room still stands at the
    // network station, whose page the start put away.
    const bool noTurnYet = lastTurnSequence == kNoTurnSequence;
    packetTransferReset();
    netMode &= ~kNetModeNetwork;
    menuState.lobbySubState = 0;
    netServices.netClose();
    netServices.netReleaseProvider();
    if ((menuState.flags & kMenuFlagBarrier) != 0) {
        menuShowPage(kMenuPageRoom);
        menuState.flags &= ~kMenuFlagBarrier;
        menuState.action.store(kMenuActionNone);
        menuState.pendingAction = 0;
        if (menuRoomView() != nullptr) (void)roomEnterStation(kStationStart, menuRoomView());
    }
    const uint32_t count = used();
    // Record 0 is the host's: fetched in the set-up, or its row of the lobby
    // when the host was lost before it came.
    lobbyShowNetText(kTextHostLost, participants[0].name);
    bool pending = false;
    // A single participant without a start-barrier report is enough for the menuCmdReady handler
    // to be called for the local player. This happens before lobbyAlone, while the records are
    // still those of the session.
    for (uint32_t i = 0; i < count; ++i) pending = pending || participants[i].reportCount == 0;
    if (pending) {
        if (MenuCommandHandler* barrier = menuCmdHandler(static_cast<uint32_t>(N::menuCmdReady))) {
            barrier(static_cast<int32_t>(localPlayerIndex), 0, 0, 0);
        }
    }
    randUseMain();
    lobbyAlone();
    host::trace("lobby:host-lost");
    // As a host lost in the lobby: back to the session browser.
    if (noTurnYet && (menuState.flags & kMenuFlagBarrier) == 0) lobbyOpenNetworkPage();
}

// ---- The participant data block ------------------------------------------------------------

bool lobbyPackParticipantData() {
    lobbyDropParticipantData();
    std::vector<uint8_t> plain;
    const uint32_t count = used();
    // Each record gives its four-byte portraitBits, then its portrait if complete, in list order
    // and without an id. Two records with one portrait between them make 4 + 4864 + 4 = 4872
    // bytes.
    for (uint32_t i = 0; i < count; ++i) {
        const Participant& p = participants[i];
        const size_t at = plain.size();
        plain.resize(at + 4);
        storeLe32(plain.data() + at, p.portraitBits);
        if ((p.portraitBits & kPortraitComplete) != 0) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&p.portrait);
            plain.insert(plain.end(), bytes, bytes + sizeof p.portrait);
        }
    }
    // For those 4872 bytes the capacity is 10772: twice the size plus 1024 for the encoder, and 4
    // for the plain size in front, from which the receiver sizes its buffer.
    const uint32_t capacity = static_cast<uint32_t>(plain.size()) * 2 + 1024 + 4;
    const Result<void*> block = memoryServices.memAlloc(capacity);
    if (!block) return false;
    auto* out = static_cast<uint8_t*>(*block);
    storeLe32(out, static_cast<uint32_t>(plain.size()));
    const Result<uint32_t> packed =
        packEncodeHuffman(plain.data(), static_cast<uint32_t>(plain.size()), out + 4, capacity - 4);
    if (!packed) {
        (void)memoryServices.memFree(out);
        return false;
    }
    // From here lobbyState holds the block, which must live as long as it is offered;
    // lobbyDropParticipantData frees it.
    lobbyState.dataBlock = out;
    lobbyState.dataBlockSize = *packed + 4;
    packetOfferData(out, lobbyState.dataBlockSize);
    host::trace("lobby:shared-data " + std::to_string(plain.size()));
    return true;
}

// May be called with no block held. The offer is withdrawn before the memory is freed, so that it
// does not point at a freed block, and clearing the pointer makes a second call do nothing.
void lobbyDropParticipantData() {
    LobbyState& l = lobbyState;
    if (l.dataBlock == nullptr) return;
    // Only our own offer is withdrawn: a later one (the catalogue) stays.
    if (netTransferState.offered == l.dataBlock) packetOfferData(nullptr, 0);
    (void)memoryServices.memFree(l.dataBlock);
    l.dataBlock = nullptr;
    l.dataBlockSize = 0;
}

// The block names no participants: word i belongs to record i, so the list here must have the
// host's length and order.
bool lobbyTakeParticipantData(const uint8_t* block, uint32_t size) {
    if (block == nullptr || size < 4) return false;
    const uint32_t plainSize = loadLe32(block);
    // Eight records with their portraits at the most.
    constexpr uint32_t kMost = kMaxParticipants * (4 + sizeof(PortraitBlock));
    if (plainSize == 0 || plainSize > kMost) return false;
    std::vector<uint8_t> plain(plainSize);
    if (!packDecodeHuffman(block + 4, size - 4, plain.data(), plainSize)) return false;
    // Read it all before anything changes: a cut block changes nothing.
    std::array<uint32_t, kMaxParticipants> words{};
    std::array<uint32_t, kMaxParticipants> portraitAt{};
    const uint32_t count = used();
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Each step is checked before it is taken, so at stays within plainSize and the unsigned
        // difference cannot wrap. With two records, only the second having a portrait, word 1 lies
        // at 4, its portrait at 8, and reading ends at 4872.
        if (plainSize - at < 4) return false;
        words[i] = loadLe32(plain.data() + at);
        at += 4;
        if ((words[i] & kPortraitComplete) != 0) {
            if (plainSize - at < sizeof(PortraitBlock)) return false;
            portraitAt[i] = at;
            at += sizeof(PortraitBlock);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        Participant& p = participants[i];
        // Bits are added, not replaced, so what this machine already had set stays.
        p.portraitBits |= words[i];
        if ((words[i] & kPortraitComplete) != 0) {
            std::memcpy(&p.portrait, plain.data() + portraitAt[i], sizeof(PortraitBlock));
        }
    }
    return true;
}
