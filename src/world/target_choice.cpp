/*
 * Scores the units around a unit and turns the best of them into its attack order. targetUpdate
 * decides whether a new choice is due, targetChoose walks the active nodes and filters by owner
 * and visibility, and targetScore then tests sector, range, effect and line of fire. The sign of
 * the summed attack values steers the whole path: positive looks for something to damage, negative
 * for something to repair, zero for nothing. The best score so far goes back into targetScore, so
 * the line of fire is tested only for a candidate that would win.
 */
#include "world/target_choice.h"

#include "engine3d/fixed_math.h"
#include "engine3d/map_lattice.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/unit_orders.h"
#include "world/units.h"

namespace {

constexpr uint32_t kAircraftClass = 21;

// Summed as unsigned, so an overflow wraps instead of being undefined.
int32_t summedAttack(const UnitRecord* unit) {
    uint32_t sum = 0;
    for (const int32_t value : unit->attack) sum += static_cast<uint32_t>(value);
    return static_cast<int32_t>(sum);
}

const ObjectType* leadType(const UnitRecord* unit) {
    return unit->lead != nullptr ? unit->lead->type : nullptr;
}

// An index into the attack values; the mask keeps it in 0 to 7, and a unit without a lead or type
// counts as class 0.
uint32_t armourOf(const UnitRecord* unit) {
    const ObjectType* type = leadType(unit);
    return type != nullptr ? type->armourClass & 7 : 0;
}

// The weapon of the lead: its first child, or its second when it has more
// than one and no first.
ObjectRecord* leadWeapon(const UnitRecord* unit) {
    ObjectRecord* lead = unit->lead;
    if (lead == nullptr) return nullptr;
    if (lead->slots[0].child != nullptr) return lead->slots[0].child;
    if (lead->attachmentCount > 1) return lead->slots[1].child;
    return nullptr;
}

// Where the candidate is aimed at: its node, an aircraft's body node, raised
// by the aim height of its lead type.
Vec3 aimPoint(const UnitRecord* candidate) {
    const SceneNode* node = candidate->node;
    const ObjectType* type = leadType(candidate);
    if (type != nullptr && type->objectClass == kAircraftClass && node->childCount > 0 &&
        node->children[0] != nullptr) {
        node = node->children[0];
    }
    const int32_t rise = type != nullptr ? type->aimHeight : 0;
    return {node->world.t[0], node->world.t[1],
            static_cast<int32_t>(static_cast<uint32_t>(node->world.t[2]) + static_cast<uint32_t>(rise))};
}

// Multiplies in 64 bits before dividing, so small shares survive: weight 0x1100 (4352) with 50 of
// 200 gives 1088. The caller must have ruled out a max of 0.
int32_t part(int64_t weight, int64_t value, int32_t max) { return static_cast<int32_t>(weight * value / max); }

int32_t scoreForShots(UnitRecord* unit, UnitRecord* candidate, int32_t maskX, int32_t maskY, int32_t summed,
                      int32_t best) {
    return targetScore(unitTable.view, best, summed, static_cast<uint32_t>(maskX), static_cast<uint32_t>(maskY),
                       candidate, unit);
}

}  // namespace

int32_t targetScore(ViewRecord* view, int32_t best, int32_t summed, uint32_t maskX, uint32_t maskY,
                    UnitRecord* candidate, UnitRecord* unit, uint32_t* flag) {
    if (candidate == nullptr || unit == nullptr || candidate->node == nullptr || unit->node == nullptr) return 0;
    const SceneNode& at = *candidate->node;
    if (!mapBlockMasksOverlap(at.blockMaskX, at.blockMaskY, maskX, maskY)) return 0;
    // The candidate's owner is asked about the unit's owner, not the other way round. A true
    // answer admits the candidate for damage and rules it out for repair.
    const bool notFriend = playerIsAllied(candidate->owner, unit->owner);
    if (summed > 0 ? !notFriend : notFriend) return 0;

    const int32_t range = unit->reach;
    // Closeness is the square root of what is left of the squared circle radius, so it is 0 at the
    // edge. With reach 0x6000 the radius is 0x8000, and a candidate at distance 0 gets 0x8000 *
    // 0x600 / 0x6000 = 0x800.
    const int64_t r = int64_t{range} + kTargetRangeMargin;
    const int64_t dx = int64_t{at.world.t[0]} - unit->node->world.t[0];
    const int64_t dy = int64_t{at.world.t[1]} - unit->node->world.t[1];
    const uint64_t d2 = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
    const uint64_t r2 = static_cast<uint64_t>(r * r);
    // Also keeps the unsigned difference r2 - d2 below from wrapping.
    if (d2 > r2) return 0;
    // A unit without range is as close to everything in its circle.
    const int32_t closeness =
        range > 0 ? static_cast<int32_t>(int64_t{fixSqrt64(r2 - d2)} * TargetScoreWeights[0] / range) : 0;

    int32_t threat = candidate->attack[armourOf(unit)];
    int32_t effect = unit->attack[armourOf(candidate)];
    if (flag != nullptr) *flag = threat == 0 ? kTargetHarmless : 0;
    if (effect == 0) return 0;
    // Repair: the threat is dropped and the effect made positive, so stronger mending scores
    // higher. All repair candidates are then quartered alike below, which leaves their order
    // unchanged.
    if (effect < 0) {
        threat = 0;
        effect = -effect;
    }
    const auto [hp, max] = unitHealth(candidate);
    // A candidate without health cannot be hurt or mended.
    if (max <= 0) return 0;
    if (summed < 0 && hp >= max) return 0;

    const ObjectType* type = leadType(candidate);
    const uint32_t cls = type != nullptr && type->objectClass < kObjectClassCount ? type->objectClass : 0;
    uint32_t score = static_cast<uint32_t>(closeness);
    score += ClassTargetPriority[cls] * static_cast<uint32_t>(TargetScoreWeights[4]);
    score += static_cast<uint32_t>(part(TargetScoreWeights[1], threat, max));
    score += static_cast<uint32_t>(part(TargetScoreWeights[2], effect, max));
    score += static_cast<uint32_t>(part(TargetScoreWeights[3], int64_t{max} - hp, max));
    int32_t result = static_cast<int32_t>(score);
    // A candidate that cannot hurt the unit keeps a quarter of its score: 4000 becomes 1000.
    if (threat == 0) result >>= 2;

    // A blocked line quarters the score once more, so the result may fall back under best; the
    // caller has to compare again. A unit whose lead has no acceleration gives the candidate up,
    // as it cannot drive to a clear line.
    if (result > best) {
        ObjectRecord* weapon = leadWeapon(unit);
        if (weapon != nullptr && !shotLineOfFire(weapon, view, aimPoint(candidate))) {
            result >>= 2;
            const ObjectType* own = leadType(unit);
            if (own == nullptr || own->acceleration == 0) return 0;
        }
    }
    return result;
}

TargetChoice targetChoose(ViewRecord* view, UnitRecord* unit) {
    TargetChoice choice{nullptr, summedAttack(unit), 0};
    const int32_t s = choice.summedAttack;
    if (s == 0 || view == nullptr || unit->node == nullptr) return choice;
    const int32_t radius = static_cast<int32_t>(static_cast<uint32_t>(unit->reach) + kTargetSectorMargin);
    const uint32_t maskX = mapBlockMask(unit->node->world.t[0], radius);
    const uint32_t maskY = mapBlockMask(unit->node->world.t[1], radius);
    // Two bits per player, of which this is the upper one: owner 3 gives 2 << 6 = 0x80.
    const uint32_t seenBit = 2u << (2 * (unit->owner & 7));
    int32_t best = 0;
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        const auto* lead = static_cast<const ObjectRecord*>(node->owner);
        UnitRecord* candidate = lead != nullptr ? lead->unit : nullptr;
        // Only the node of the unit's lead stands for the unit; otherwise its attached objects
        // would have it scored again.
        if (candidate == nullptr || candidate->node != node || candidate->lead != lead) continue;
        if ((lead->flags & kObjDestroyed) != 0 || candidate->owner == 0) continue;
        if ((candidate->seenBy & seenBit) == 0) continue;
        if (s < 0 && (lead->flags & kObjNoRepair) != 0) continue;
        if (s > 0 ? candidate->owner == unit->owner : candidate->owner != unit->owner || candidate == unit) continue;
        uint32_t flag = 0;
        const int32_t score = targetScore(view, best, s, maskX, maskY, candidate, unit, &flag);
        // best starts at 0, so a score of 0 never wins. The flag is taken over only together with
        // its target.
        if (score > best) {
            best = score;
            choice.target = candidate;
            choice.flag = flag;
        }
    }
    return choice;
}

void targetUpdate(ViewRecord* view, UnitRecord* unit) {
    const uint32_t mode = unit->attackMode;
    if ((mode & kAttackModeChoiceHeld) != 0) return;
    // The timer holds back only a unit that attacks an object or a point; one without either
    // chooses on every call.
    if (unit->retargetTimer > 0 && (mode & (kAttackModeObject | kAttackModePoint)) != 0) return;
    const TargetChoice choice = targetChoose(view, unit);
    // Also true when both are null; the standing order is then left alone and only the timer
    // renewed.
    if (choice.target == unit->targetUnit) {
        unit->retargetTimer = RetargetTimes[2];
    } else if (choice.target == nullptr && choice.summedAttack > 0) {
        // With nothing to damage the unit falls back to aiTarget. If that gives no object attack
        // either, the held bit stops further choosing until it is cleared.
        orderAttack(unit, unit->aiTarget);
        if ((unit->attackMode & kAttackModeObject) == 0) unit->attackMode |= kAttackModeChoiceHeld;
    } else {
        orderAttack(unit, choice.target);
        unit->attackMode |= kAttackModeAutomatic;
        // The flag is 0 or 2, so a harmless target is reconsidered after a quarter of the time: 80
        // would become 20.
        unit->retargetTimer = RetargetTimes[1] >> choice.flag;
    }
}

void targetInstall() { shotRoutines.targetScore.set(scoreForShots); }
