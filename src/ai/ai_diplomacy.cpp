/*
 * Reviews one computer player's relation to each other active player and turns the result into at
 * most one diplomacy command per pair. aiDiplomacy asks whether a closer relation is acceptable
 * and whether a proposal is waiting, then hands over to accepting, proposing or refusing, where a
 * random draw decides. Acceptability below a pact rests on aiWouldLose, which replays the mission
 * conditions for the joined groups from the level header. Nothing here writes relations directly;
 * changes go through the command handlers.
 */
#include "ai/ai_diplomacy.h"

#include <array>

#include "platform/services.h"
#include "session/game_command.h"
#include "world/condition_eval.h"
#include "world/level_file.h"
#include "world/players.h"

namespace {

// Each player's word holds four bits per other player: for q = 3 the shift is 12, so 0x5000 reads
// as 5.
uint32_t relationOf(uint32_t p, uint32_t q) { return (playerWorld.records[p & 7u].relations >> (4 * (q & 7u))) & 0xfu; }

bool playing(uint32_t p) { return p < kPlayerCount && playerWorld.PlayerStates[p] == kPlayerPlaying; }

uint32_t playingMask() {
    uint32_t mask = 0;
    for (uint32_t i = 1; i < kPlayerCount; ++i) mask |= playing(i) ? 1u << i : 0u;
    return mask;
}

// A player number of 32 or more counts as outside the group, and the test keeps the shift valid.
bool inMask(uint32_t mask, uint32_t p) { return p < 32 && ((mask >> p) & 1u) != 0; }

void command(GameCommandNumber number, uint32_t a, uint32_t b) {
    if (GameCommandHandler* handler = cmdHandler(static_cast<uint32_t>(number)); handler != nullptr) {
        handler(-1, a, b, 0);
    }
}

// Acts with the chance of the masks: grudges of the other player lower it.
void maybeRequest(uint32_t q, uint32_t p, uint32_t plainMask, uint32_t grudgeMask) {
    const uint32_t grudge = playerWorld.AttackMatrix[p & 7u][q & 7u];
    const uint32_t r = randomServices.randNext();
    bool act = false;
    if (grudge == 0) {
        act = (r & plainMask) == 0x55;
    } else if (grudge < kAiGrudgeLimit) {
        // The top four bits of the draw must exceed the grudge: a grudge of 4 needs 5 to 15 there,
        // and 15 or more cannot pass.
        act = grudge < (r >> 28) && (r & grudgeMask) == 0x55;
    }
    if (act) command(GameCommandNumber::cmdDiplomacyRequest, p, q);
}

}  // namespace

bool aiProposalReceived(uint32_t other, uint32_t player) {
    const uint32_t r = relationOf(player, other);
    return r == kRelPactReceived || r == kRelAllianceReceived || r == kRelUnionReceived;
}

uint32_t aiAllianceMask(uint32_t x) {
    uint32_t mask = 0;
    for (uint32_t i = 1; i < kPlayerCount; ++i) {
        if (!playing(i)) continue;
        // Reads the relation as the other player holds it towards x, not the reverse.
        if (i == x || relationOf(i, x) >= kRelPact) mask |= 1u << i;
    }
    return mask;
}

bool aiWouldLose(uint32_t x, uint32_t mask) {
    // With everybody still playing in one group there is no opponent left, which counts as not
    // winning. So does a header too short to hold the outcomes.
    if (mask == playingMask()) return true;
    const uint8_t* header = levelState.headerCopy.get();
    if (header == nullptr || levelState.headerCopyBytes < lev::kOutcomes + kMissionOutcomes * kMissionOutcomeBytes) {
        return true;
    }
    std::array<bool, kMissionConditions> flags{};
    std::array<MissionConditionRecord, kMissionConditions> records{};
    for (uint32_t k = 0; k < kMissionConditions; ++k) {
        records[k] = missionConditionRead(
            std::span<const uint8_t, kMissionConditionBytes>(header + lev::kConditions + k * kMissionConditionBytes,
                                                             kMissionConditionBytes));
        // The stored states come first because an expression may name a later condition; it then
        // sees the stored state, while earlier ones already show the forecast.
        flags[k] = records[k].fulfilled;
    }
    for (uint32_t k = 0; k < kMissionConditions; ++k) {
        const MissionConditionRecord& c = records[k];
        // An expression that refers to its own condition reads false.
        flags[k] = false;
        bool f = false;
        switch (c.type) {
        case 1:
        case 2:
        case 3:
        case 12:
            f = !inMask(mask, c.player);
            break;
        case 4:
        case 9:
        case 11:
            f = true;
            break;
        case 8:
            f = inMask(mask, c.player);
            break;
        case 10:
            f = c.value == 0;
            break;
        case 13:
            f = conditionEvalExpression(c.expression, flags).value_or(false);
            break;
        default:
            f = false;
            break;
        }
        flags[k] = f;
    }
    for (uint32_t i = 0; i < kMissionOutcomes; ++i) {
        const MissionOutcomeRecord o = missionOutcomeRead(std::span<const uint8_t, kMissionOutcomeBytes>(
            header + lev::kOutcomes + i * kMissionOutcomeBytes, kMissionOutcomeBytes));
        if (o.state != 1 || o.condition >= kMissionConditions || !flags[o.condition] || !playing(o.player)) continue;
        bool won = o.won != 0;
        // The first outcome that applies decides. One for a player outside the group is inverted:
        // if outsider 5 would win, x loses.
        if (o.player != x && !inMask(mask, o.player)) won = !won;
        return !won;
    }
    return true;
}

bool aiAllianceAcceptable(uint32_t q, uint32_t p) {
    const uint32_t r = relationOf(p, q);
    const uint32_t options = playerWorld.gameOptionBits;
    if (r == kRelPactOffered || r == kRelAllianceOffered || r == kRelUnionOffered) return false;
    if ((options & kAiNoDiplomacy) != 0) return false;
    if (r >= kRelPact && (options & kAiNoPact) != 0) return false;
    if (r >= kRelAlliance && (options & kAiNoAlliance) != 0) return false;
    if (r >= kRelPact) return true;
    // Groups {1, 3} and {2} join to the mask 0xe, and neither side may lose with it.
    const uint32_t m = aiAllianceMask(p) | aiAllianceMask(q);
    return !aiWouldLose(p, m) && !aiWouldLose(q, m);
}

void aiMaybePropose(uint32_t q, uint32_t p) { maybeRequest(q, p, kAiProposeMask, kAiProposeGrudgeMask); }
void aiMaybeAccept(uint32_t q, uint32_t p) { maybeRequest(q, p, kAiAcceptMask, kAiAcceptGrudgeMask); }

void aiMaybeRefuse(uint32_t q, uint32_t p) {
    const uint32_t r = randomServices.randNext();
    // Bit 7 must be set and bit 8 clear, which is one of four combinations.
    if ((r & 0x180u) == 0x80u) command(GameCommandNumber::cmdDiplomacyAnswer, p, q);
}

void aiDiplomacy(uint32_t player, ViewRecord*) {
    for (uint32_t q = kPlayerCount - 1; q >= 1; --q) {
        if (q == player || !playing(q)) continue;
        const bool acceptable = aiAllianceAcceptable(q, player);
        const bool received = aiProposalReceived(q, player);
        if (acceptable && received) {
            aiMaybeAccept(q, player);
        } else if (acceptable) {
            aiMaybePropose(q, player);
        } else if (received) {
            aiMaybeRefuse(q, player);
        }
    }
}
