/*
 * Carries out the commands that participants send. A handler gets the sender's number and three
 * raw argument words, checks them against the sender's control block and the world's tables, and
 * drops the command when they do not fit. cmdInstallHandlers ties the handlers to their command
 * numbers and fills the slots through which the unit, order and player code reaches this state.
 * Selection, chat and building commands keep their state in the sender's PlayerControlBlock
 * between calls, so a later command builds on what an earlier one left there. Participant
 * bookkeeping goes through sessionPeerRoutines and interface work through sessionCommandRoutines,
 * whose defaults here suit a game of one.
 */
#include "session/command_handlers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "host/trace.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"
#include "session/command_queue.h"
#include "session/machine_role.h"
#include "session/message_lines.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/object_walks.h"
#include "world/players.h"
#include "world/unit_think.h"
#include "world/unit_orders.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {

// ---- Defaults: a single-player game without the interface units ------------------------

uint32_t singleReportCount = 0;

uint32_t oneParticipant() { return 1; }
// Any index gives the local player. Together with the count of 1 this makes findParticipant return
// 0 for the local player and 1, meaning not found, for everybody else.
uint32_t localParticipantId(uint32_t) { return localPlayerIndex; }
// One counter serves whatever index is asked for, since there is a single participant.
// cmdResetForSession puts it back to 0.
uint32_t singleReport(uint32_t) { return singleReportCount; }
void setSingleReport(uint32_t, uint32_t count) { singleReportCount = count; }
// The result points into the control block's own name, so it is good only as long as that block
// is. Without a block it is an empty text, never null.
const char16_t* localName(uint32_t) {
    PlayerControlBlock* block = controlBlockOf(static_cast<int32_t>(localPlayerIndex));
    return block != nullptr ? block->name.data() : u"";
}
void noExpire(uint32_t) {}
void noNetwork() {}
void noCampaign() {}
void noPartyMove(uint32_t, uint32_t) {}

void nothingToRefresh() {}
void noPlacement(const UnitType*) {}
void noBuildingPage(ObjectRecord*) {}
void noContinueControls(bool) {}
void research(ObjectRecord* object, uint32_t tech) { objStartResearch(object, tech); }
// Turns the allowed flag of unitFindPlacement into an empty or filled optional.
// cmdPlaceConstruction reads an empty one as "no room here" and keeps the construction in hand.
std::optional<WorldPoint> firstAllowedSpot(ViewRecord* view, uint32_t side, uint32_t typeId, int32_t x, int32_t y,
                                           Angle16 heading) {
    const PlacementSpot spot = unitFindPlacement(view, side, typeId, x, y, heading, 0);
    if (!spot.allowed) return std::nullopt;
    return WorldPoint{spot.x, spot.y};
}
void settle(UnitRecord* unit, ViewRecord* view) { unitPlace(view, unit); }
void postOnMessageLine(const char16_t* text) { msgLinePost(text); }

}  // namespace

// The handlers call these entries without testing them for null, so whatever replaces one has to
// be a callable routine.
SessionPeerRoutines sessionPeerRoutines{
    .participantCount = oneParticipant,
    .participantId = localParticipantId,
    .reportCount = singleReport,
    .setReportCount = setSingleReport,
    .participantName = localName,
    .expireParticipant = noExpire,
    .leaveNetwork = noNetwork,
    .dropCampaign = noCampaign,
    .moveParty = noPartyMove,
};

SessionCommandRoutines sessionCommandRoutines{
    .refreshInfoPanel = nothingToRefresh,
    .rebuildProductionPopup = nothingToRefresh,
    .rebuildFactoryPopup = nothingToRefresh,
    .rebuildConstructionPopup = nothingToRefresh,
    .armPlacement = noPlacement,
    .showBuildingPage = noBuildingPage,
    .continueControls = noContinueControls,
    .startResearch = research,
    .findPlacement = firstAllowedSpot,
    .placeUnit = settle,
    .postMessage = postOnMessageLine,
};

namespace {

bool singlePlay() { return (netMode & kNetModeNetwork) == 0; }

// The command came from this machine's own participant.
bool isLocal(int32_t player) {
    // The sign is tested before the cast, because -1 would otherwise become 0xffffffff and could
    // be taken for a real index.
    return player >= 0 && static_cast<uint32_t>(player) == localPlayerIndex;
}

// The side the local view shows, and its participant.
uint32_t viewSide() { return sessionView != nullptr ? static_cast<uint32_t>(sessionView->playerNumber) : 0xffffffffu; }
uint32_t viewParticipant() { return localPlayerIndex; }

// Handlers that follow unit or object records need both tables. Before a world is set up they drop
// the command here instead of reading through null.
bool poolsExist() { return unitTable.units != nullptr && objectPool.objects != nullptr; }

// A unit argument: none for 0, the record for an offset of the table (a free
// slot included); nothing at all for an offset that names no record, which
// drops the command.
std::optional<UnitRecord*> unitArg(uint32_t offset) {
    // This is a filled optional holding null, which is not the same as std::nullopt below. Callers
    // test `!unit` for an offset that names no record and `*unit` for "no unit given".
    if (offset == 0) return static_cast<UnitRecord*>(nullptr);
    UnitRecord* unit = unitFromOffset(offset);
    if (unit == nullptr) return std::nullopt;
    return unit;
}
std::optional<ObjectRecord*> objectArg(uint32_t offset) {
    if (offset == 0) return static_cast<ObjectRecord*>(nullptr);
    ObjectRecord* object = objFromOffset(offset);
    if (object == nullptr) return std::nullopt;
    return object;
}

// A record counts as in use while it has a scene node. unitArg also hands out free slots, so a
// handler asks this before it works with the unit.
bool live(const UnitRecord* unit) { return unit != nullptr && unit->node != nullptr; }
bool live(const ObjectRecord* object) { return object != nullptr && object->node != nullptr; }

// The object belongs to the side: its unit is the side's.
bool ownedBy(const ObjectRecord* object, uint32_t side) {
    return object != nullptr && object->unit != nullptr && object->unit->owner == side;
}

// The side a command acts for: a participant only for the side its block
// commands; a direct call for any of the eight.
bool mayActFor(int32_t player, uint32_t side) {
    // The range is checked before the direct call is let through, since callers go on to index
    // playerWorld.records with this side.
    if (side >= kPlayerCount) return false;
    if (player == kCommandPlayerDirect) return true;
    const PlayerControlBlock* block = controlBlockOf(player);
    return block != nullptr && block->side == side;
}

// The value 0xffffffff stands for "no class", so that a unit without a lead object or type does
// not pass for an airfield in cmdSelectFactories.
uint32_t leadClassOf(const UnitRecord* unit) {
    if (unit->lead == nullptr || unit->lead->type == nullptr) return 0xffffffffu;
    return unit->lead->type->objectClass;
}

// The local selection after a change, for the record of the run: its count
// and the units' offsets in slot order.
void traceSelection(const Selection& selection) {
    // The offsets are gathered first because the count stands in front of them. Units at offsets
    // 96 and 480 give "selection:2 96 480", and an empty selection gives "selection:0".
    std::string line;
    uint32_t count = 0;
    for (const UnitRecord* unit : selection) {
        if (unit == nullptr) continue;
        ++count;
        line += " " + std::to_string(unitOffset(unit));
    }
    host::trace("selection:" + std::to_string(count) + line);
}

// Call this after the block's selection has changed, since the trace reads the list back from the
// block. For a participant on another machine nothing is redrawn or traced here.
void refreshAfterSelection(int32_t player) {
    if (!isLocal(player)) return;
    if (const PlayerControlBlock* block = controlBlockOf(player)) traceSelection(block->selection);
    sessionCommandRoutines.refreshInfoPanel();
    sessionCommandRoutines.rebuildProductionPopup();
}

// Runs an order over the block's selection with the units of other sides
// left out: they stay selected but get no order. Whatever the order does to
// the list (a rally point empties it, a stop drops airfields) is kept for the
// side's own units.
template <class Order>
void orderOwnUnits(PlayerControlBlock& block, Order order) {
    // Three lists are at work: before is the selection as it was, own is the copy the order may
    // change, and block.selection is what stays. With A and B of the side and X of another, [A, X,
    // B] becomes own = [A, null, B]. If the order drops B, own ends as [A, null, null] and the
    // block as [A, X, null].
    const Selection before = block.selection;
    Selection own = before;
    for (UnitRecord*& unit : own) {
        if (unit != nullptr && unit->owner != block.side) unit = nullptr;
    }
    order(OrderList(own));
    for (uint32_t i = 0; i < kSelectionSlots; ++i) {
        UnitRecord* was = before[i];
        if (was == nullptr || was->owner != block.side) continue;
        // The slot is written only if it still holds the unit it held before. If something else
        // changed it while the order ran, for instance by forgetting a unit, the newer content
        // stands, and own[i] does not bring the old unit back.
        if (block.selection[i] == was) block.selection[i] = own[i];
    }
}

// The block of a participant's order command, or none when the command is
// dropped (no block, or no units yet).
PlayerControlBlock* orderBlock(int32_t player) {
    if (!poolsExist()) return nullptr;
    return controlBlockOf(player);
}

// The index of the participant with the id, or the count when none has it.
uint32_t findParticipant(int32_t player) {
    // The count is capped in the same way as in blocksCount, so a caller can recognise "not found"
    // by comparing the result with blocksCount().
    const uint32_t count = std::min(sessionPeerRoutines.participantCount(), kControlBlocks);
    for (uint32_t i = 0; i < count; ++i) {
        if (player >= 0 && sessionPeerRoutines.participantId(i) == static_cast<uint32_t>(player)) return i;
    }
    return count;
}

}  // namespace

// textById gives the stored text itself, not a copy, so binding changes it in place and has to
// come before posting. A null p1 leaves parameter 1 as it was. If the text is not loaded, nothing
// is posted.
void sessionPostNetText(uint32_t textId, const char16_t* p0, const char16_t* p1) {
    Result<char16_t*> text = textById(textId);
    if (!text || *text == nullptr) return;
    textBindParam(*text, p0, 0);
    if (p1 != nullptr) textBindParam(*text, p1, 1);
    sessionCommandRoutines.postMessage(*text);
}

namespace {

// Takes out the entry at the given index and closes the gap, so the order of the others is kept:
// [A, B, C] with at = 1 becomes [A, C, null] and the count goes from 3 to 2. The index must lie
// below the count. A count above kPlayerListEntries is cut to that limit first, and a count of 0
// stays 0.
void removeFirst(const UnitType** list, uint32_t& count, uint32_t at) {
    const uint32_t n = std::min(count, kPlayerListEntries);
    for (uint32_t i = at + 1; i < n; ++i) list[i - 1] = list[i];
    if (n > 0) list[n - 1] = nullptr;
    count = n > 0 ? n - 1 : 0;
}

// Types are compared by address, and the lowest matching index is returned. A type that waits
// several times is therefore used up from the front.
std::optional<uint32_t> pendingIndex(const PlayerRecord& record, const UnitType* type) {
    const uint32_t n = std::min(record.pendingCount, kPlayerListEntries);
    for (uint32_t i = 0; i < n; ++i) {
        if (record.pending[i] == type) return i;
    }
    return std::nullopt;
}

// ---- Selection-world glue -----------------------------------------------------------

void selectionUpdateOffsets(OrderList list) {
    // The copy has the fixed size of a Selection, so the list must not be longer than that.
    // Changes to the copy do not reach the caller's list.
    Selection copy{};
    std::copy(list.begin(), list.end(), copy.begin());
    selSetFormationOffsets(copy);
}

uint32_t blocksCount() { return std::min(sessionPeerRoutines.participantCount(), kControlBlocks); }
// Takes a participant's index, not its id, and translates it before looking for the block. The
// result is the address of the block's openBuilding, so the caller can change the entry as well as
// read it. It is null when the index is out of range or the participant has no block.
ObjectRecord** blockOpenObject(uint32_t participant) {
    if (participant >= blocksCount()) return nullptr;
    PlayerControlBlock* block = controlBlockOf(static_cast<int32_t>(sessionPeerRoutines.participantId(participant)));
    return block != nullptr ? &block->openBuilding : nullptr;
}
// Counts over all control blocks rather than over the participants, so participantCount has no
// influence on the result.
uint32_t blocksCommanding(uint32_t side) {
    uint32_t n = 0;
    for (const PlayerControlBlock* block : controlBlocks) n += block != nullptr && block->side == side ? 1 : 0;
    return n;
}
// A union: the participants' party slots and their blocks both move, so
// that whatever reads either later sees the side that remains.
void blocksReassign(uint32_t from, uint32_t to) {
    sessionPeerRoutines.moveParty(from, to);
    // From here on mayActFor accepts the side `to` for these participants and refuses `from`,
    // because it goes by the side in the block.
    for (PlayerControlBlock* block : controlBlocks) {
        if (block != nullptr && block->side == from) block->side = to;
    }
}

}  // namespace

// ---- Session commands --------------------------------------------------------------------

void cmdLeaveGame(int32_t player, uint32_t bits, uint32_t, uint32_t) {
    // The bits choose one of three acts, tested in this order: ending the mission, giving up the
    // side's units, or, with neither bit set, leaving the game. If both bits are set, only the
    // first act is done. A direct call may come without a block, which is why the second act tests
    // for one again.
    PlayerControlBlock* block = controlBlockOf(player);
    if (player != kCommandPlayerDirect && block == nullptr) return;
    if ((bits & kLeaveMissionEnded) != 0) {
        // Ending the mission for everybody is the single player's own call;
        // in a network game one participant must not end it for the rest.
        if (singlePlay()) sessionFlags |= kSessionMissionEnded;
        return;
    }
    if ((bits & kLeaveGiveUp) != 0) {
        if (block == nullptr || !poolsExist() || sessionView == nullptr) return;
        // The units are gathered first: destroying one changes the list.
        std::vector<UnitRecord*> doomed;
        // A unit can have several part nodes in this list. Only the node that the unit itself
        // points to counts, so that each unit is gathered once.
        for (SceneNode* node = sessionView->activeHead; node != nullptr; node = node->next) {
            if (node->kind != kNodeKindUnitPart) continue;
            auto* lead = static_cast<ObjectRecord*>(node->owner);
            if (lead != nullptr && lead->unit != nullptr && lead->unit->node == node && lead->unit->owner == block->side) {
                doomed.push_back(lead->unit);
            }
        }
        for (UnitRecord* unit : doomed) {
            // Each unit is tested again when its turn comes, so one that has lost its node or
            // changed sides since it was gathered is left alone.
            if (live(unit) && unit->owner == block->side) unitDestroy(unit, sessionView);
        }
        return;
    }
    const uint32_t index = findParticipant(player);
    if (index >= blocksCount()) return;
    sessionPeerRoutines.expireParticipant(index);
    // If this machine's own participant leaves, its session ends here, and the network is left
    // only when there is one. For anybody else the session goes on and a message names who left.
    // The name is asked for after expireParticipant, so participantName must still know a
    // participant that has expired.
    if (static_cast<uint32_t>(player) == viewParticipant()) {
        sessionFlags |= kSessionQuit;
        sessionPeerRoutines.dropCampaign();
        if (!singlePlay()) sessionPeerRoutines.leaveNetwork();
    } else {
        sessionPostNetText(kTextPeerLeaves, sessionPeerRoutines.participantName(index), nullptr);
    }
}

void cmdSessionFlags(int32_t player, uint32_t clear, uint32_t set, uint32_t) {
    if (player != kCommandPlayerDirect && controlBlockOf(player) == nullptr) return;
    // Only the two bits the statistics' controls change: any participant may
    // skip the end film; leaving the statistics is the host's (or the single
    // player's). Every other bit of the mask, and any toggle, is ignored.
    const uint32_t clearing = clear & kSessionFlagsAnyMayClear;
    const bool host = player == 0 || player == kCommandPlayerDirect;
    const uint32_t setting = (singlePlay() || host) ? (set & kSessionFlagsHostMaySet) : 0;
    // Bits are cleared first and set afterwards, so a bit named in both masks ends up set.
    sessionFlags = (sessionFlags & ~clearing) | setting;
}

void cmdReportSlowFrames(int32_t player, uint32_t value, uint32_t, uint32_t) {
    PlayerControlBlock* block = controlBlockOf(player);
    if (block == nullptr) return;
    // Only the slow-frames bits are taken from the argument. The pause wish lives in the same word
    // and must survive.
    block->wishes = (block->wishes & ~kWishSlowFrames) | (value & kWishSlowFrames);
}

void cmdTogglePause(int32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerControlBlock* block = controlBlockOf(player);
    if (block == nullptr) return;
    // The command flips only the sender's wish. The session changes state once every participant
    // wishes the opposite of the present one. With two participants in a running game, the first
    // toggle gives wishes 1,0 and nothing happens, and the second gives 1,1 and pauses. Resuming
    // takes both again, through 0,1 to 0,0. A participant without a block counts as not wishing a
    // pause.
    block->wishes ^= kWishPause;
    const bool paused = (sessionFlags & kSessionPaused) != 0;
    const uint32_t count = blocksCount();
    for (uint32_t i = 0; i < count; ++i) {
        const PlayerControlBlock* other = controlBlockOf(static_cast<int32_t>(sessionPeerRoutines.participantId(i)));
        const bool wishes = other != nullptr && (other->wishes & kWishPause) != 0;
        if (paused ? wishes : !wishes) return;
    }
    sessionFlags ^= kSessionPaused;
}

void cmdChangeSpeed(int32_t player, uint32_t delta, uint32_t, uint32_t) {
    PlayerControlBlock* block = controlBlockOf(player);
    if (block == nullptr) return;
    // The argument is a signed step carried in an unsigned word: 0xffffffff is -1 and takes a wish
    // of 3 to 2. The sum is made in 64 bits so that no step can overflow it. A result outside 1 to
    // 5 drops the command and is not clamped.
    const int64_t wish = static_cast<int64_t>(block->speedWish) + static_cast<int32_t>(delta);
    if (wish < 1 || wish > 5) return;
    block->speedWish = static_cast<uint32_t>(wish);
    // The game runs at the slowest wish: wishes of 4, 2 and 5 give speed 2. The other
    // participants' values are clamped, so a wish still at 0 counts as 1.
    uint32_t slowest = block->speedWish;
    const uint32_t count = blocksCount();
    for (uint32_t i = 0; i < count; ++i) {
        const PlayerControlBlock* other = controlBlockOf(static_cast<int32_t>(sessionPeerRoutines.participantId(i)));
        if (other != nullptr) slowest = std::min(slowest, std::clamp<uint32_t>(other->speedWish, 1, 5));
    }
    if (gameSpeed != slowest) host::trace("game:speed " + std::to_string(slowest));
    gameSpeed = slowest;
}

void cmdMarkReady(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (player != kCommandPlayerDirect && controlBlockOf(player) == nullptr) return;
    // A client does not count reports. It only switches its own continue controls when its own
    // command comes round, and leaves the decision to the host.
    if ((netMode & kNetModeClient) != 0) {
        if (isLocal(player)) sessionCommandRoutines.continueControls(false);
        return;
    }
    if ((netMode & kNetModeHost) == 0) return;
    const uint32_t count = blocksCount();
    const uint32_t index = findParticipant(player);
    // The count is set to 1 rather than raised, so marking ready twice does no harm.
    if (index < count) sessionPeerRoutines.setReportCount(index, 1);
    // The loop starts at 1, so the participant at index 0 is not waited for. With a count of 1
    // there is nobody to wait for and the controls are switched at once.
    for (uint32_t i = 1; i < count; ++i) {
        if (sessionPeerRoutines.reportCount(i) == 0) return;
    }
    sessionCommandRoutines.continueControls(true);
}

void cmdStartBarrier(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (player != kCommandPlayerDirect && controlBlockOf(player) == nullptr) return;
    if (singlePlay()) {
        // With nobody to wait for, the first report ends the barrier.
        if ((sessionFlags & kSessionStartBarrier) != 0) sessionFlags &= ~kSessionStartFlags;
        return;
    }
    const uint32_t count = blocksCount();
    const uint32_t index = findParticipant(player);
    {
        // Who reported, and every participant's count before it: the machines
        // of a game must show the same lines.
        std::string line = "barrier:report " + std::to_string(player) + " counts";
        for (uint32_t i = 0; i < count; ++i) line += " " + std::to_string(sessionPeerRoutines.reportCount(i));
        host::trace(line);
    }
    if (index < count) {
        // Reports are counted for each participant. The host waits until everyone has reported
        // once, then posts the command again, and a count of 2 at index 0 is the signal to start.
        // With a host and one client the counts go 1,0, then 1,1, where the host posts, then 2,1,
        // where the flags are cleared. A client ignores everyone's reports but those of player 0
        // and clears its flags at the second of them.
        sessionPeerRoutines.setReportCount(index, sessionPeerRoutines.reportCount(index) + 1);
        if ((netMode & kNetModeClient) != 0) {
            if (player != 0) return;
            if (sessionPeerRoutines.reportCount(index) >= 2) sessionFlags &= ~kSessionStartFlags;
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (sessionPeerRoutines.reportCount(i) == 0) return;
    }
    // The test for count > 0 comes first so that index 0 is not asked for when there are no
    // participants.
    if (count > 0 && sessionPeerRoutines.reportCount(0) < 2) {
        cmdPost(GameCommandNumber::cmdStartBarrier, 0, 0, 0);
    } else if ((sessionFlags & kSessionStartBarrier) != 0) {
        sessionFlags &= ~kSessionStartFlags;
    }
}

// ---- Diplomacy ------------------------------------------------------------------------

namespace {

// A and B must be two different sides, A the one the sender commands.
bool diplomacySides(int32_t player, uint32_t a, uint32_t b) {
    if (!poolsExist()) return false;
    // Only b needs its range checked here, since mayActFor checks that of a.
    return b < kPlayerCount && a != b && mayActFor(player, a);
}

void setRelation(uint32_t a, uint32_t b, uint32_t ab, uint32_t ba, uint32_t textA, uint32_t textB) {
    // The order of the arguments changes here: texts first, then relations, then sides. All of
    // them are plain 32-bit numbers, so the compiler would not notice a mix-up. The value ab is
    // what a holds towards b, and ba is what b holds towards a.
    playerSetRelation(textA, textB, ab, ba, a, b, sessionView);
}

}  // namespace

void cmdDiplomacyRequest(int32_t player, uint32_t a, uint32_t b, uint32_t) {
    if (!diplomacySides(player, a, b)) return;
    // A request moves the relation one step up, or accepts the step the other side has offered. If
    // a asks while neutral, a gets kRelPactOffered and b gets kRelPactReceived. When b then sends
    // the same command, its own view is kRelPactReceived, and both get kRelPact. While a's own
    // offer is still pending, asking again does nothing.
    uint32_t s = playerRelation(a, b);
    const bool pending = (s == kRelPactOffered || s == kRelAllianceOffered || s == kRelUnionOffered) &&
                         playerProposalPending(a, b);
    if (pending) return;
    // An offer that is no longer pending counts as the relation below it, so it can be made
    // afresh: kRelAllianceOffered becomes kRelPact here, and the switch offers the alliance again.
    if (s == kRelPactOffered) s = kRelHostile;
    if (s == kRelAllianceOffered) s = kRelPact;
    if (s == kRelUnionOffered) s = kRelAlliance;
    switch (s) {
        case kRelHostile:
        case kRelNeutral: setRelation(a, b, kRelPactOffered, kRelPactReceived, 0, 1); break;
        case kRelPactReceived: setRelation(a, b, kRelPact, kRelPact, 2, 2); break;
        case kRelPact: setRelation(a, b, kRelAllianceOffered, kRelAllianceReceived, 3, 4); break;
        case kRelAllianceReceived: setRelation(a, b, kRelAlliance, kRelAlliance, 5, 5); break;
        case kRelAlliance: setRelation(a, b, kRelUnionOffered, kRelUnionReceived, 6, 7); break;
        case kRelUnionReceived: setRelation(a, b, kRelUnited, kRelUnited, 8, 8); break;
        default: break;
    }
}

void cmdDiplomacyAnswer(int32_t player, uint32_t a, uint32_t b, uint32_t) {
    if (!diplomacySides(player, a, b)) return;
    // This is the way down, and both sides end with the same relation in every case. Withdrawing
    // one's own alliance or union offer returns to the relation below it. An offer received is
    // treated like the relation it would have raised: kRelAllianceReceived goes the way of
    // kRelPact, to hostile, and kRelUnionReceived that of kRelAlliance, to a pact. Other relations
    // are left as they are.
    switch (playerRelation(a, b)) {
        case kRelNeutral:
        case kRelPactOffered:
        case kRelPactReceived: setRelation(a, b, kRelHostile, kRelHostile, 19, 19); break;
        case kRelPact:
        case kRelAllianceReceived: setRelation(a, b, kRelHostile, kRelHostile, 9, 9); break;
        case kRelAllianceOffered: setRelation(a, b, kRelPact, kRelPact, 19, 19); break;
        case kRelAlliance:
        case kRelUnionReceived: setRelation(a, b, kRelPact, kRelPact, 10, 10); break;
        case kRelUnionOffered: setRelation(a, b, kRelAlliance, kRelAlliance, 19, 19); break;
        default: break;
    }
}

// ---- Selection -------------------------------------------------------------------------

void cmdSelectFactories(int32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    if (block == nullptr) return;
    // The old selection goes first, so a side without a matching unit ends up with nothing
    // selected.
    selClear(block->selection);
    if (sessionView != nullptr) {
        for (SceneNode* node = sessionView->activeHead; node != nullptr; node = node->next) {
            if (node->kind != kNodeKindUnitPart) continue;
            auto* lead = static_cast<ObjectRecord*>(node->owner);
            if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
            UnitRecord* unit = lead->unit;
            // What is selected are the side's units whose lead object is of class kClassAirfield,
            // whatever the command's name suggests.
            if (unit->owner == block->side && leadClassOf(unit) == kClassAirfield) selAdd(unit, block->selection);
        }
    }
    refreshAfterSelection(player);
}

void cmdSelectUnit(int32_t player, uint32_t offset, uint32_t, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    const std::optional<UnitRecord*> unit = unitArg(offset);
    // An offset of 0, or one that names no record, leaves the selection as it was. A record that
    // is merely not in use gets past this line and clears the selection.
    if (block == nullptr || !unit || *unit == nullptr) return;
    selClear(block->selection);
    // The owner is not checked, so a unit of another side can be selected. orderOwnUnits later
    // keeps it from receiving orders.
    if (live(*unit)) selAdd(*unit, block->selection);
    refreshAfterSelection(player);
}

void cmdSelectSameType(int32_t player, uint32_t offset, uint32_t, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    const std::optional<UnitRecord*> unit = unitArg(offset);
    if (block == nullptr || !unit || *unit == nullptr) return;
    selClear(block->selection);
    if (live(*unit)) selAddSameType(*unit, block->selection, sessionView);
    refreshAfterSelection(player);
}

namespace {

// The three unit arguments of an add or remove, all checked before any is
// used; none when one of them names no record.
std::optional<std::array<UnitRecord*, 3>> threeUnits(uint32_t a, uint32_t b, uint32_t c) {
    const std::optional<UnitRecord*> ua = unitArg(a), ub = unitArg(b), uc = unitArg(c);
    if (!ua || !ub || !uc) return std::nullopt;
    return std::array<UnitRecord*, 3>{*ua, *ub, *uc};
}

}  // namespace

void cmdSelectAdd(int32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerControlBlock* block = orderBlock(player);
    const auto units = threeUnits(a, b, c);
    if (block == nullptr || !units) return;
    for (UnitRecord* unit : *units) {
        // An argument of 0 arrives as null and is skipped, so one command can carry one, two or
        // three units.
        if (live(unit)) selAdd(unit, block->selection);
    }
    refreshAfterSelection(player);
}

void cmdSelectRemove(int32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PlayerControlBlock* block = orderBlock(player);
    const auto units = threeUnits(a, b, c);
    if (block == nullptr || !units) return;
    for (UnitRecord* unit : *units) {
        if (live(unit)) selRemove(unit, block->selection);
    }
    refreshAfterSelection(player);
}

void cmdSelectNone(int32_t player, uint32_t, uint32_t, uint32_t) {
    // Unlike the other selection commands, this one does not ask for the unit and object tables,
    // so it also works before they exist.
    PlayerControlBlock* block = controlBlockOf(player);
    if (block == nullptr) return;
    selClear(block->selection);
    refreshAfterSelection(player);
}

void cmdGroupUnits(int32_t player, uint32_t n, uint32_t flags, uint32_t side) {
    PlayerControlBlock* block = orderBlock(player);
    if (block == nullptr || n >= kPlayerGroups || !mayActFor(player, side)) return;
    PlayerRecord& record = playerWorld.records[side];
    Selection& selection = block->selection;
    UnitRecord** group = record.groups[n];
    // Bit 0 of the flags stores the selection into group n, and without it the group is recalled
    // into the selection. Bit 1 adds to the destination instead of replacing it. Bit 2 moves the
    // local camera to the selection afterwards.
    const bool store = (flags & 1) != 0;
    // A stored unit is first taken out of all the side's groups, group n included, so that it is
    // never in two groups at once.
    if (store) {
        for (UnitRecord* unit : selection) {
            if (unit == nullptr) continue;
            for (auto& g : record.groups) {
                for (UnitRecord*& slot : g) {
                    if (slot == unit) slot = nullptr;
                }
            }
        }
    }
    UnitRecord* const* source = store ? selection.data() : group;
    UnitRecord** dest = store ? group : selection.data();
    if ((flags & 2) != 0) {
        std::array<UnitRecord*, kSelectionSlots> from{};
        std::copy(source, source + kSelectionSlots, from.begin());
        // Adding skips units the destination already has and fills its empty slots from the front:
        // [A, B, null] plus [B, C] gives [A, B, C]. Once no slot is empty, the remaining units are
        // left out.
        for (UnitRecord* unit : from) {
            if (unit == nullptr || std::find(dest, dest + kSelectionSlots, unit) != dest + kSelectionSlots) continue;
            UnitRecord** empty = std::find(dest, dest + kSelectionSlots, nullptr);
            if (empty != dest + kSelectionSlots) *empty = unit;
        }
    } else if (source != dest) {
        // All slots are copied, the empty ones too, so nothing of the old destination is left
        // over.
        std::copy(source, source + kSelectionSlots, dest);
    }
    // The selection may have new members after a recall, so its formation offsets are worked out
    // again before any order uses them.
    selSetFormationOffsets(selection);
    if (isLocal(player)) {
        if (!store) traceSelection(selection);
        sessionCommandRoutines.refreshInfoPanel();
        sessionCommandRoutines.rebuildProductionPopup();
        if ((flags & 4) != 0 && sessionView != nullptr) {
            // An empty selection has no centre, and the camera then stays where it is. Distance,
            // yaw and pitch are passed back unchanged, so only the point looked at moves.
            if (const std::optional<Vec3> centre = selCentreOf(selection)) {
                const ViewCamera& c = sessionView->camera;
                camSetOrbit(sessionView, centre->x, centre->y, centre->z, c.distance, c.yaw, c.pitch);
            }
        }
    }
}

// ---- Orders --------------------------------------------------------------------------

void cmdMoveUnits(int32_t player, uint32_t x, uint32_t y, uint32_t) {
    if (PlayerControlBlock* block = orderBlock(player)) {
        orderOwnUnits(*block, [&](OrderList list) {
            // Coordinates travel as unsigned words and are turned back into signed ones here:
            // 0xfffffff6 is -10. The other position orders do the same.
            orderMoveList(list, static_cast<int32_t>(x), static_cast<int32_t>(y));
        });
    }
}

void cmdAddWaypoint(int32_t player, uint32_t x, uint32_t y, uint32_t) {
    if (PlayerControlBlock* block = orderBlock(player)) {
        orderOwnUnits(*block, [&](OrderList list) {
            orderAddWaypointList(list, static_cast<int32_t>(x), static_cast<int32_t>(y));
        });
    }
}

void cmdAttackUnit(int32_t player, uint32_t offset, uint32_t, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    const std::optional<UnitRecord*> target = unitArg(offset);
    // The target has to be live but may belong to any side.
    if (block == nullptr || !target || !live(*target)) return;
    orderOwnUnits(*block, [&](OrderList list) { orderAttackObjectList(list, *target); });
}

void cmdAttackPosition(int32_t player, uint32_t x, uint32_t y, uint32_t z) {
    if (PlayerControlBlock* block = orderBlock(player)) {
        orderOwnUnits(*block, [&](OrderList list) {
            orderAttackPointList(list, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z));
        });
    }
}

void cmdStopUnits(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (PlayerControlBlock* block = orderBlock(player)) orderOwnUnits(*block, orderStopList);
}

void cmdHaltUnits(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (PlayerControlBlock* block = orderBlock(player)) orderOwnUnits(*block, orderHaltList);
}

void cmdCeaseFire(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (PlayerControlBlock* block = orderBlock(player)) orderOwnUnits(*block, orderCeaseFireList);
}

void cmdSelfDestruct(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (PlayerControlBlock* block = orderBlock(player)) orderOwnUnits(*block, orderSelfDestructList);
}

// The fifth argument does not fit the three words of a command. The table therefore holds
// cmdSetRoutesWith, which fixes the flags at compile time.
void cmdSetRoutes(int32_t player, uint32_t x, uint32_t y, uint32_t heading, uint32_t routeFlags) {
    if (PlayerControlBlock* block = orderBlock(player)) {
        orderOwnUnits(*block, [&](OrderList list) {
            orderSetRoutesList(list, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(heading),
                               routeFlags);
        });
    }
}

namespace {

template <uint32_t Flags>
void cmdSetRoutesWith(int32_t player, uint32_t x, uint32_t y, uint32_t heading) {
    cmdSetRoutes(player, x, y, heading, Flags);
}

}  // namespace

// ---- Production and constructions ------------------------------------------------------

void cmdOrderUnits(int32_t player, uint32_t side, uint32_t typeId, uint32_t count) {
    // No control block is needed beyond what mayActFor asks for, so a direct call can order for
    // any side in range.
    if (!poolsExist() || !mayActFor(player, side)) return;
    const UnitType* type = playerFindUnitType(typeId);
    if (type == nullptr) return;
    // The count comes from outside: the queue's room bounds the loop.
    for (uint32_t i = 0; i < count; ++i) {
        if (!playerQueueProduction(side, type)) break;
    }
}

void cmdCancelUnitOrders(int32_t player, uint32_t side, uint32_t typeId, uint32_t count) {
    if (!poolsExist() || !mayActFor(player, side)) return;
    const UnitType* type = playerFindUnitType(typeId);
    if (type == nullptr) return;
    PlayerRecord& record = playerWorld.records[side];
    // Waiting entries are cancelled first, and producers at work only for what is left of the
    // count. The index moves on only when nothing was removed, because a removal pulls the next
    // entry into the same place: with [T, T, U] and a count of 2, both T go at i = 0 and U is
    // left.
    for (uint32_t i = 0; count > 0 && i < std::min(record.queueCount, kPlayerListEntries);) {
        if (record.productionQueue[i] == type) {
            removeFirst(record.productionQueue, record.queueCount, i);
            --count;
        } else {
            ++i;
        }
    }
    if (count == 0 || sessionView == nullptr) return;
    // The type's flags tell which kind of building makes it. Bit 0x10 is tested first, so a type
    // with both 0x10 and 0x8 belongs to the construction producer. An airfield keeps its state in
    // another word than the other two, hence stateWord.
    const uint32_t producerClass =
        (type->flags & 0x10) != 0 ? kClassConstructionProducer : (type->flags & 0x8) != 0 ? kClassAirfield : kClassFactory;
    const uint32_t stateWord = producerClass == kClassAirfield ? kAirfieldStateWord : kProducerStateWord;
    // One walk of the list: a count above the producers found simply ends
    // with the list.
    for (SceneNode* node = sessionView->activeHead; node != nullptr && count > 0; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        auto* lead = static_cast<ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node || lead->type == nullptr) continue;
        if (lead->unit->owner != side || lead->type->objectClass != producerClass) continue;
        // Only a producer at work has paid for what it makes; a finished
        // product leaves its type word behind.
        if (objClassWord(*lead, stateWord) != 1 || objClassWord(*lead, kProducerTypeWord) != type->id) continue;
        // A factory makes only types that share a flag bit with the mask in its classValues[1]: a
        // mask of 0x2 fits flags of 0x6 but not of 0x4.
        if (producerClass == kClassFactory && (static_cast<uint32_t>(lead->type->classValues[1]) & type->flags) == 0) {
            continue;
        }
        // This is a reference into the object, so the share has to be taken off the energy demand
        // before it is set to 0. The other way round, nothing would be taken off and the demand
        // would stay too high.
        uint32_t& share = objClassWord(*lead, kProducerEnergyWord);
        lead->energyDemand = static_cast<int32_t>(static_cast<uint32_t>(lead->energyDemand) - share);
        share = 0;
        objClassWord(*lead, stateWord) = 0;
        lead->flags &= ~kObjProducing;
        objClassWord(*lead, kProducerTypeWord) = 0;
        // The full price comes back for a product being made. The queue entries removed above give
        // nothing back, as they had not been paid for. The sum is made in unsigned words, where it
        // wraps instead of overflowing.
        record.stockA = static_cast<int32_t>(static_cast<uint32_t>(record.stockA) + static_cast<uint32_t>(type->price));
        --count;
    }
}

void cmdPickConstruction(int32_t player, uint32_t side, uint32_t typeId, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    if (block == nullptr || !mayActFor(player, side)) return;
    const UnitType* type = playerFindUnitType(typeId);
    if (type == nullptr) return;
    PlayerRecord& record = playerWorld.records[side];
    const std::optional<uint32_t> at = pendingIndex(record, type);
    if (!at) {
        block->placing = nullptr;
        return;
    }
    // A construction still held goes back first, so that picking another
    // never loses one that was paid for.
    if (block->placing != nullptr && record.pendingCount < kPlayerListEntries) {
        // The held type is added at the end, so the index found above still points to the type
        // that was picked.
        record.pending[record.pendingCount++] = block->placing;
    }
    block->placing = type;
    removeFirst(record.pending, record.pendingCount, *at);
    // The popup follows the side on show, while the placing mode below belongs to the participant
    // who picked. When two participants command one side, both see the list change, but only one
    // gets the placing cursor.
    if (side == viewSide()) sessionCommandRoutines.rebuildConstructionPopup();
    if (isLocal(player)) {
        sessionFlags |= kSessionPlacing;
        sessionCommandRoutines.armPlacement(type);
    }
}

void cmdPlaceConstruction(int32_t player, uint32_t x, uint32_t y, uint32_t heading) {
    PlayerControlBlock* block = orderBlock(player);
    if (block == nullptr || block->placing == nullptr || sessionView == nullptr) return;
    const UnitType* type = block->placing;
    // The construction leaves the hand before the attempt and is put back if it fails. The type is
    // kept in a local variable for that.
    block->placing = nullptr;
    const uint32_t side = block->side;
    const auto h = static_cast<Angle16>(heading);
    const std::optional<WorldPoint> spot = sessionCommandRoutines.findPlacement(
        sessionView, side, type->id, static_cast<int32_t>(x), static_cast<int32_t>(y), h);
    // The error number 0 only fills the failure branch when no spot was found. The test below
    // looks at success alone.
    Result<UnitRecord*> unit = spot ? unitCreate(sessionView, type->id, side, spot->x, spot->y, h, kUnitCreateGrantTechs)
                                    : Result<UnitRecord*>(failWith(0));
    if (!unit || *unit == nullptr || (*unit)->node == nullptr) {
        // On failure the construction is in hand again and kSessionPlacing stays set, so the
        // participant can try another spot without picking anew.
        block->placing = type;
        return;
    }
    (*unit)->node->colour = side == viewSide() ? 0x7fffffffu : 0u;
    PlayerRecord& record = playerWorld.records[side];
    record.buildingsBuilt = static_cast<int32_t>(static_cast<uint32_t>(record.buildingsBuilt) + 1);
    modelUpdate(*(*unit)->node);
    sessionCommandRoutines.placeUnit(*unit, sessionView);
    sessionCommandRoutines.rebuildProductionPopup();
    sessionCommandRoutines.rebuildFactoryPopup();
    if (isLocal(player)) {
        sessionFlags &= ~kSessionPlacing;
        sessionCommandRoutines.armPlacement(nullptr);
    }
}

void cmdReturnConstruction(int32_t player, uint32_t side, uint32_t, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    if (block == nullptr || !mayActFor(player, side)) return;
    // The hand is emptied in any case. If nothing was held, the command ends without touching the
    // list or the placing mode.
    const UnitType* type = block->placing;
    block->placing = nullptr;
    if (type == nullptr) return;
    PlayerRecord& record = playerWorld.records[side];
    if (record.pendingCount < kPlayerListEntries) record.pending[record.pendingCount++] = type;
    if (side == viewSide()) sessionCommandRoutines.rebuildConstructionPopup();
    if (isLocal(player)) {
        sessionFlags &= ~kSessionPlacing;
        sessionCommandRoutines.armPlacement(nullptr);
    }
}

void cmdScrapConstruction(int32_t player, uint32_t side, uint32_t typeId, uint32_t) {
    if (!poolsExist() || !mayActFor(player, side)) return;
    const UnitType* type = playerFindUnitType(typeId);
    if (type == nullptr) return;
    PlayerRecord& record = playerWorld.records[side];
    const std::optional<uint32_t> at = pendingIndex(record, type);
    if (!at) return;
    removeFirst(record.pending, record.pendingCount, *at);
    // Seven eighths of the price come back, rounded down: a price of 1000 gives 7000 >> 3 = 875,
    // and 100 gives 87. The product is made in 64 bits because seven times a large price would not
    // fit in 32.
    const int64_t refund = (static_cast<int64_t>(type->price) * 7) >> 3;
    record.stockA = static_cast<int32_t>(static_cast<uint32_t>(record.stockA) + static_cast<uint32_t>(refund));
    if (side == viewSide()) sessionCommandRoutines.rebuildConstructionPopup();
}

// ---- Buildings and research --------------------------------------------------------------

namespace {

// The object of a building command: a live object of the sender's side.
ObjectRecord* ownObject(const PlayerControlBlock& block, uint32_t offset) {
    // A bad offset, an offset of 0, an object not in use and another side's object all give null.
    // A caller that must tell them apart, as cmdResearchChoice does, looks the offset up itself.
    const std::optional<ObjectRecord*> object = objectArg(offset);
    if (!object || !live(*object) || !ownedBy(*object, block.side)) return nullptr;
    return *object;
}

}  // namespace

void cmdOpenBuildingPanel(int32_t player, uint32_t offset, uint32_t, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    if (block == nullptr) return;
    ObjectRecord* object = ownObject(*block, offset);
    if (object == nullptr) return;
    block->openBuilding = object;
    // The waiting flag is saved in the block before it is cleared on the object, because
    // cmdResearchChoice puts it back from there when the choice is -1.
    block->openBuildingFlag = object->flags & kObjResearchWaiting;
    object->flags &= ~kObjResearchWaiting;
}

void cmdOpenBuildingOptions(int32_t player, uint32_t unitOffset, uint32_t objectOffset, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    if (block == nullptr) return;
    const std::optional<UnitRecord*> unit = unitArg(unitOffset);
    ObjectRecord* object = ownObject(*block, objectOffset);
    // Both arguments are checked before anything changes, so a command that does not fit leaves
    // the selection and the open building alone.
    if (!unit || !live(*unit) || object == nullptr) return;
    cmdSelectUnit(player, unitOffset, 0, 0);
    // The page is shown before cmdOpenBuildingPanel clears kObjResearchWaiting, so the routine
    // still finds the flag on the object as it was.
    if (isLocal(player)) sessionCommandRoutines.showBuildingPage(object);
    cmdOpenBuildingPanel(player, objectOffset, 0, 0);
}

void cmdResearchChoice(int32_t player, uint32_t offset, uint32_t tech, uint32_t) {
    PlayerControlBlock* block = orderBlock(player);
    if (block == nullptr) return;
    // The word is read as signed: a value above 0 starts that research, 0 only closes the panel,
    // and -1 (0xffffffff) closes it and puts the saved waiting flag back.
    const auto n = static_cast<int32_t>(tech);
    if (n < -1 || n >= static_cast<int32_t>(kTechCount)) return;
    const std::optional<ObjectRecord*> named = objectArg(offset);
    if (!named) return;
    ObjectRecord* object = ownObject(*block, offset);
    // A building that is gone, or an offset of 0, gets past this line, so that the panel can still
    // be closed when the building was lost while it was open.
    if (*named != nullptr && live(*named) && object == nullptr) return;  // another side's building
    block->openBuilding = nullptr;
    if (object == nullptr) return;
    if (n > 0) {
        sessionCommandRoutines.startResearch(object, static_cast<uint32_t>(n));
    } else if (n < 0) {
        object->flags |= block->openBuildingFlag & kObjResearchWaiting;
    }
}

// ---- Chat ----------------------------------------------------------------------------

void cmdChatBegin(int32_t player, uint32_t recipients, uint32_t, uint32_t) {
    PlayerControlBlock* block = controlBlockOf(player);
    // A line always starts at the buffer's beginning; a start position
    // smuggled into the low byte would aim the pieces past the buffer.
    if (block == nullptr || (recipients & 0xff) != 0) return;
    // The low byte is the write position, bits 8 and up name the receiving sides, and bits 16 and
    // up the receiving participants: 0x00020100 reaches side 0 and participant 1. The buffer keeps
    // its old bytes, so a line shorter than the last one has to bring its own 0.
    block->chatState = recipients;
}

void cmdChatPiece(int32_t player, uint32_t w0, uint32_t w1, uint32_t w2) {
    PlayerControlBlock* block = controlBlockOf(player);
    if (block == nullptr) return;
    const uint32_t pos = block->chatState & 0xff;
    if (pos > kChatLastPiece) return;
    const uint32_t words[3] = {w0, w1, w2};
    for (uint32_t i = 0; i < 3; ++i) {
        // The lowest byte of a word comes first, whatever the machine's byte order: 0x64636261 is
        // stored as "abcd".
        for (uint32_t k = 0; k < 4; ++k) block->chatBuffer[pos + 4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    }
    // The position stops at kChatLastPiece, so further pieces overwrite the last place instead of
    // running past the buffer.
    const uint32_t next = std::min(pos + kChatPieceBytes, kChatLastPiece);
    // Only the position is replaced. The recipient bits above it are needed by cmdChatEnd.
    block->chatState = (block->chatState & ~0xffu) | next;
}

void cmdChatEnd(int32_t player, uint32_t, uint32_t, uint32_t) {
    PlayerControlBlock* block = controlBlockOf(player);
    if (block == nullptr || singlePlay()) return;
    const uint32_t side = viewSide();
    const uint32_t participant = viewParticipant();
    // The range test guards the shift: viewSide gives 0xffffffff when there is no view, and
    // shifting by more than the word's width is undefined.
    const bool toSide = side < kPlayerCount && (block->chatState >> (8 + side) & 1) != 0;
    const bool toMe = participant < kPlayerCount && (block->chatState >> (16 + participant) & 1) != 0;
    if (!toSide && !toMe) return;
    // The buffer holds 48 bytes as they came; the line ends at the first 0
    // or at the buffer's end.
    char line[kChatBufferBytes + 1]{};
    // The array is one byte longer than the buffer and starts out zeroed, so a full buffer is
    // still followed by a 0.
    std::memcpy(line, block->chatBuffer.data(), kChatBufferBytes);
    // Widened with a limit of twice the buffer's bytes: a full line loses
    // its last two characters to the terminator's room.
    char16_t wide[kChatBufferBytes + 2]{};
    (void)textWiden(line, wide, 2 * kChatBufferBytes);
    host::trace(std::string("game:chat ") + line);
    sessionPostNetText(kTextChatLine, block->name.data(), wide);
}

// ---- Installing ---------------------------------------------------------------------------

void cmdResetForSession() { singleReportCount = 0; }

void cmdInstallHandlers() {
    using enum GameCommandNumber;
    // The using declaration above brings in enumerators with the same names as the handlers. The
    // leading :: is what picks the function.
    cmdSetHandler(cmdLeaveGame, ::cmdLeaveGame);
    cmdSetHandler(cmdSessionFlags, ::cmdSessionFlags);
    cmdSetHandler(cmdReportSlowFrames, ::cmdReportSlowFrames);
    cmdSetHandler(cmdTogglePause, ::cmdTogglePause);
    cmdSetHandler(cmdChangeSpeed, ::cmdChangeSpeed);
    cmdSetHandler(cmdMarkReady, ::cmdMarkReady);
    cmdSetHandler(cmdStartBarrier, ::cmdStartBarrier);
    cmdSetHandler(cmdDiplomacyRequest, ::cmdDiplomacyRequest);
    cmdSetHandler(cmdDiplomacyAnswer, ::cmdDiplomacyAnswer);
    cmdSetHandler(cmdSelectFactories, ::cmdSelectFactories);
    cmdSetHandler(cmdSelectUnit, ::cmdSelectUnit);
    cmdSetHandler(cmdSelectSameType, ::cmdSelectSameType);
    cmdSetHandler(cmdSelectAdd, ::cmdSelectAdd);
    cmdSetHandler(cmdSelectRemove, ::cmdSelectRemove);
    cmdSetHandler(cmdSelectNone, ::cmdSelectNone);
    cmdSetHandler(cmdGroupUnits, ::cmdGroupUnits);
    cmdSetHandler(cmdMoveUnits, ::cmdMoveUnits);
    cmdSetHandler(cmdAddWaypoint, ::cmdAddWaypoint);
    cmdSetHandler(cmdAttackUnit, ::cmdAttackUnit);
    cmdSetHandler(cmdAttackPosition, ::cmdAttackPosition);
    cmdSetHandler(cmdStopUnits, ::cmdStopUnits);
    cmdSetHandler(cmdHaltUnits, ::cmdHaltUnits);
    cmdSetHandler(cmdCeaseFire, ::cmdCeaseFire);
    cmdSetHandler(cmdSelfDestruct, ::cmdSelfDestruct);
    // The seven route commands share one handler and differ only in the flags value, which equals
    // the number in the command's name.
    cmdSetHandler(cmdSetRoutes1, cmdSetRoutesWith<1>);
    cmdSetHandler(cmdSetRoutes2, cmdSetRoutesWith<2>);
    cmdSetHandler(cmdSetRoutes3, cmdSetRoutesWith<3>);
    cmdSetHandler(cmdSetRoutes4, cmdSetRoutesWith<4>);
    cmdSetHandler(cmdSetRoutes5, cmdSetRoutesWith<5>);
    cmdSetHandler(cmdSetRoutes6, cmdSetRoutesWith<6>);
    cmdSetHandler(cmdSetRoutes7, cmdSetRoutesWith<7>);
    cmdSetHandler(cmdOrderUnits, ::cmdOrderUnits);
    cmdSetHandler(cmdCancelUnitOrders, ::cmdCancelUnitOrders);
    cmdSetHandler(cmdPickConstruction, ::cmdPickConstruction);
    cmdSetHandler(cmdPlaceConstruction, ::cmdPlaceConstruction);
    cmdSetHandler(cmdReturnConstruction, ::cmdReturnConstruction);
    cmdSetHandler(cmdScrapConstruction, ::cmdScrapConstruction);
    cmdSetHandler(cmdOpenBuildingOptions, ::cmdOpenBuildingOptions);
    cmdSetHandler(cmdOpenBuildingPanel, ::cmdOpenBuildingPanel);
    cmdSetHandler(cmdResearchChoice, ::cmdResearchChoice);
    cmdSetHandler(cmdChatBegin, ::cmdChatBegin);
    cmdSetHandler(cmdChatPiece, ::cmdChatPiece);
    cmdSetHandler(cmdChatEnd, ::cmdChatEnd);

    // These slots are replaced outright and the former routines are not kept, so installing again
    // leaves the same routines in place.
    unitRoutines.selectionForget.set(selRemoveUnitEverywhere);
    orderRoutines.selectionUpdateOffsets.set(selectionUpdateOffsets);
    // The player code is given indices here, not participant ids. blocksCount is the bound for the
    // index that blockOpenObject takes, so the two belong together.
    playerRoutines.participantCount.set(blocksCount);
    playerRoutines.participantOpenObject.set(blockOpenObject);
    playerRoutines.participantsCommanding.set(blocksCommanding);
    playerRoutines.participantsReassign.set(blocksReassign);
}
