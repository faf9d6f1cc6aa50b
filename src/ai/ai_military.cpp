/*
 * Gives each own unit its task for the step and gathers the remaining combat units into one attack
 * group. aiControlUnits empties the group and passes each free unit to the builder or combat
 * routine; combat units that neither guard nor defend join the group. aiSendAttackGroup then sends
 * it at a single target if it is strong enough. The group is shared by all players, so it must be
 * sent before aiControlUnits runs for another one. Between steps, aiCounter and the sent flag on
 * each unit keep a task going.
 */
#include "ai/ai_military.h"

#include "ai/ai_lists.h"
#include "ai/ai_placement.h"
#include "engine3d/fixed_math.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/unit_orders.h"
#include "world/units.h"

namespace {

// Includes the kHeldByProducer bit, which aiControlUnits tests on its own inside the busy branch.
constexpr uint32_t kBusy = 0x13;
constexpr uint32_t kHeldByProducer = 0x02;
constexpr uint32_t kAiBuilderUnderWay = 0x100;
constexpr uint32_t kPlayerMoveBit = 0x200;
constexpr int32_t kWanderDistance = 0x2d05;
// Measured on each axis separately, so the arrival area is a square around the goal.
constexpr int32_t kArrived = 0x1b03;
constexpr uint32_t kStrongGroup = 0x200;

// Counts the filled entries of the group block, which holds unit offsets and not pointers.
uint32_t groupCount = 0;

uint32_t* groupBlock() { return static_cast<uint32_t*>(aiBuffers.attackGroup); }

// Units beyond the block's capacity are left out without notice; they stay unflagged and can be
// added in a later step.
void groupAdd(UnitRecord* unit) {
    uint32_t* block = groupBlock();
    if (block == nullptr || groupCount >= kAiAttackGroupUnits) return;
    block[groupCount++] = unitOffset(unit);
}

int32_t clampLow(int32_t t) { return t > 0 ? t : 0; }

// A unit sent with a group is through with it once the group's target is
// gone (destroyed, so forgotten, or dying), or once the unit has come to a
// stop without sight of it: the automatic targeting then drops the approach
// and the unit would stand there for good, since an attack outscores a
// guard post near the enemy. Such a unit may join the next group.
bool groupDone(const UnitRecord* unit, uint32_t player) {
    const UnitRecord* target = unit->aiTarget;
    if (target == nullptr || target->node == nullptr || target->lead == nullptr) return true;
    if ((target->lead->flags & kObjDestroyed) != 0) return true;
    // seenBy holds two bits per player, and this reads the upper one: bit 5 for player 2.
    const bool seen = ((target->seenBy >> (2 * player + 1)) & 1) != 0;
    return (unit->orderFlags & kOrderMoving) == 0 && !seen;
}

}  // namespace

uint32_t aiAttackGroupCount() { return groupBlock() == nullptr ? 0 : groupCount; }
UnitRecord* aiAttackGroupUnit(uint32_t i) {
    return i < aiAttackGroupCount() ? unitFromOffset(groupBlock()[i]) : nullptr;
}

// A busy unit keeps its task until aiCounter runs out, and is given a new decision in the same
// step in which the counter reaches 0. With a counter of 2 it is skipped once and decided on the
// next time. Units that are not busy are decided at once, whatever their counter says.
void aiControlUnits(uint32_t player, ViewRecord* view) {
    groupCount = 0;
    AiLists* l = aiLists();
    if (l == nullptr) return;
    for (uint32_t i = 0; i < l->ownUnits.count && i < l->ownUnits.capacity; ++i) {
        ObjectRecord* object = l->ownUnits.items[i].object;
        if (object == nullptr || object->unit == nullptr || object->type == nullptr) continue;
        UnitRecord* unit = object->unit;
        if ((unit->orderFlags & kBusy) != 0) {
            // Skipped before the countdown, so the counter of a held unit stands still.
            if ((unit->orderFlags & kHeldByProducer) != 0) continue;
            if (unit->aiCounter > 0) {
                unit->aiCounter -= 1;
                if (unit->aiCounter != 0) continue;
            } else {
                unit->aiCounter = 0;
            }
        }
        const uint32_t cls = object->type->objectClass;
        if (cls == 18) {
            aiControlBuilder(object->type, unit, player, view);
        } else if (cls == 1 || cls == 2 || cls == 3 || cls == 17 || cls == 19) {
            aiControlCombatUnit(object->type, unit, player, view);
        }
    }
}

// Scores guarding, defending and attacking on one scale and takes the highest; a later kind must
// beat the earlier one strictly, so guarding wins ties. The lists must exist, which aiControlUnits
// has checked.
void aiControlCombatUnit(const ObjectType*, UnitRecord* unit, uint32_t player, ViewRecord*) {
    AiLists& l = *aiLists();
    enum class Mode { none, guard, defend, attack };
    Mode mode = Mode::none;
    int32_t best = 0;
    const WorldPoint goal = unit->goal;
    const WorldPoint pos = orderPosition(unit);

    AiGuardSite* kept = nullptr;
    int32_t keptScore = 0;
    for (AiGuardSite& s : l.guardSites.all()) {
        // Measured from the unit's goal, not its position, so a unit on its way to a post keeps
        // favouring that post. Defending and attacking measure from where it stands.
        int32_t t = clampLow(aiSub(aiParam(0x8c), aiManhattan(goal.x, goal.y, s.x, s.y)));
        t = static_cast<int32_t>(static_cast<uint32_t>(aiAdd(aiMul(t, aiParam(0x9c)), s.weight)) >> 12);
        t = aiMul(t, unit->aiRatings[0]);
        if (t > keptScore) {
            keptScore = t;
            kept = &s;
        }
    }
    if (kept != nullptr) {
        mode = Mode::guard;
        best = keptScore;
    }

    const PlayerRecord& record = playerWorld.records[player];
    auto defend = [&](const WorldPoint& at) {
        int32_t t = clampLow(aiSub(aiParam(0xcc), aiManhattan(pos.x, pos.y, at.x, at.y)));
        t = aiMul(aiMul(t, aiParam(0xdc)) >> 12, unit->aiRatings[1]);
        if (t > best) {
            mode = Mode::defend;
            best = t;
        }
    };
    if (record.alert1Countdown != 0) defend(record.alert1Pos);
    if (record.alert2Countdown != 0) defend(record.alert2Pos);

    auto attack = [&](int32_t x, int32_t y, bool other) {
        int32_t t = clampLow(aiSub(aiParam(0x10c), aiManhattan(pos.x, pos.y, x, y)));
        t = aiMul(aiMul(t, aiParam(0x11c)) >> 12, unit->aiRatings[2]);
        // Other hostiles are considered only when there are no attack targets, and count for three
        // quarters.
        if (other) t = aiMul(t, 3) >> 2;
        if (t > best) {
            mode = Mode::attack;
            best = t;
        }
    };
    if (l.attackTargets.count != 0) {
        for (const AiAttackTarget& a : l.attackTargets.all()) attack(a.x, a.y, false);
    } else {
        for (const AiObjectEntry& h : l.otherHostiles.all()) {
            if (h.object == nullptr) continue;
            const AiPoint p = aiNodePoint(h.object->node);
            attack(p.x, p.y, true);
        }
    }

    if (mode == Mode::guard) {
        unit->aiCounter = kAiTaskSteps;
        unit->aiGroupFlags &= ~kAiSentWithGroup;
        // Lowers this site's score for the units handled later in the same step, so they tend to
        // spread out. The nearness part of the score remains, so the site is not fully closed to
        // them.
        kept->weight = 0;
        orderMove(unit, kept->x, kept->y);
    } else if (mode == Mode::defend) {
        unit->aiCounter = kAiTaskSteps;
        unit->aiGroupFlags &= ~kAiSentWithGroup;
        const WorldPoint at = record.alert1Countdown != 0 ? record.alert1Pos : record.alert2Pos;
        orderMove(unit, at.x, at.y);
    } else {
        // Reached for attack and also when nothing scored above 0, so idle units join the group
        // too. No order is given here. A unit already sent keeps its target and is not added again
        // until groupDone releases it.
        if ((unit->aiGroupFlags & kAiSentWithGroup) != 0 && groupDone(unit, player)) {
            unit->aiGroupFlags &= ~kAiSentWithGroup;
        }
        if ((unit->aiGroupFlags & kAiSentWithGroup) == 0) groupAdd(unit);
    }
}

// Needs at least two units and enough total health, otherwise no unit is ordered or flagged and
// the members can be gathered again later.
void aiSendAttackGroup() {
    AiLists* l = aiLists();
    const uint32_t n = aiAttackGroupCount();
    if (l == nullptr || n < 2) return;
    uint32_t strength = 0;
    bool strong = false;
    for (uint32_t i = 0; i < n && !strong; ++i) {
        const UnitRecord* u = aiAttackGroupUnit(i);
        if (u == nullptr || u->lead == nullptr) continue;
        // Each unit adds a sixteenth of its health, so the threshold of 512 is met by two units
        // with 4096 each. The loop ends as soon as the threshold is reached.
        strength += static_cast<uint32_t>(unitHealth(u)[0]) * 256u / 4096u;
        strong = strength >= kStrongGroup;
    }
    if (!strong) return;
    uint32_t best = 0;
    ObjectRecord* target = nullptr;
    auto consider = [&](ObjectRecord* o) {
        if (o == nullptr || o->type == nullptr || o->type->objectClass >= kObjectClassCount) return;
        const uint32_t p = ClassTargetPriority[o->type->objectClass];
        // On equal priority the later entry wins. A class with priority 0 can be stored as the
        // target here, but the check on best afterwards rejects it.
        if (p >= best) {
            best = p;
            target = o;
        }
    };
    if (l->attackTargets.count != 0) {
        for (const AiAttackTarget& a : l->attackTargets.all()) consider(a.object);
    } else {
        for (const AiObjectEntry& h : l->otherHostiles.all()) consider(h.object);
    }
    if (best == 0 || target == nullptr || target->unit == nullptr) return;
    UnitRecord* victim = target->unit;
    for (uint32_t i = 0; i < n; ++i) {
        UnitRecord* u = aiAttackGroupUnit(i);
        if (u == nullptr || u->node == nullptr) continue;
        orderAttackApproach(u, victim);
        // groupDone reads this target in later steps, so it has to be set together with the sent
        // flag.
        u->aiTarget = victim;
        u->attackMode |= kAttackAuto;
        u->aiGroupFlags |= kAiSentWithGroup;
        u->orderFlags &= ~kPlayerMoveBit;
        u->aiCounter = kAiTaskSteps;
        u->retargetTimer = RetargetTimes[1];
    }
}

// A builder either looks for a deposit to approach or, once under way, is only checked for
// arrival. The search also tries to build at each site in reach and ends at the first success.
void aiControlBuilder(const ObjectType*, UnitRecord* unit, uint32_t player, ViewRecord* view) {
    AiLists* l = aiLists();
    if (l == nullptr || unit == nullptr || unit->node == nullptr) return;
    bool underWay = (unit->orderFlags & kAiBuilderUnderWay) != 0;
    if (!underWay && !orderNextWaypoint(unit, view).stay) underWay = true;
    if (!underWay) {
        const WorldPoint pos = orderPosition(unit);
        // With equal counts the builder skips the search and moves a fixed distance along its
        // heading. It returns before the under-way flag is set, so the next decision starts
        // afresh.
        if (l->ownBuildings.count == l->pending.count) {
            const Vec2 step = angToVec2(unit->node->angles.heading, kWanderDistance);
            unit->aiCounter = kAiTaskSteps;
            orderMove(unit, aiAdd(pos.x, step.x), aiAdd(pos.y, step.y));
            return;
        }
        const int32_t least = aiParam(0x164);
        const AiDepositSite* winner = nullptr;
        int32_t bestValue = 0;
        for (const AiDepositSite& s : l->depositSites.all()) {
            const AiCellPlace at = aiCellPlace(view, s.cell);
            if (aiDistToHostiles(at.x, at.y) < least || aiDistToHostileBuildings(at.x, at.y) < least) continue;
            uint32_t steps = 0;
            // The first check measures how far the site lies beyond reach, and plain asks whether
            // building there would work as things stand. Zero steps means the site needs no
            // extension.
            const std::optional<int32_t> gap =
                aiCheckPlacement(view, player, s.producerType, at.x, at.y, at.heading, aiParam(0x144),
                                 kAiPlaceNoBuilders | kAiPlaceReportGap);
            auto plain = [&] {
                return aiCheckPlacement(view, player, s.producerType, at.x, at.y, at.heading, 0, 0).has_value();
            };
            if (!gap) {
                if (!plain()) continue;
                steps = 0;
            } else if (*gap == 0 || plain()) {
                steps = 0;
            } else {
                steps = aiCeilDivU(static_cast<uint32_t>(*gap), static_cast<uint32_t>(aiParam(0x70)));
            }
            // A site already in reach leaves the builder without a new order, and later sites are
            // not examined.
            if (steps == 0) return;
            if (steps <= 4 && aiBuildAtSite(s.producerType, s.cell, player, view)) return;
            int32_t v = aiMul(s.value, aiParam(0x154));
            if (aiParam(0x160) != 0) {
                const int32_t h = aiDistToHostileBuildings(at.x, at.y);
                if (h < aiParam(0x150)) v = aiAdd(v, aiMul(h, aiParam(0x160)));
            }
            if (aiParam(0x158) != 0) {
                // Being closer to own units than parameter 0x148 raises the value, because o is
                // negative and gets subtracted: a distance of 300 against 500 with weight 2 adds
                // 400.
                const int32_t o = aiSub(aiDistToOwnUnits(at.x, at.y), aiParam(0x148));
                if (o < 0) v = aiSub(v, aiMul(o, aiParam(0x158)));
            }
            if (aiParam(0x15c) != 0) {
                // A site nearer to the builder scores higher, and one beyond the distance in 0x14c
                // gets no penalty.
                const int32_t u = aiMul(aiSub(aiParam(0x14c), aiManhattan(pos.x, pos.y, at.x, at.y)), aiParam(0x15c));
                if (u >= 0) v = aiAdd(v, u);
            }
            if (s.producerType == kAiProducerA) v = aiMul(v, 2);
            // The same thinning by built producers as in the economy wishes: a value of 900 with
            // three built becomes 2700 / 6 = 450.
            v = static_cast<int32_t>(aiDivU(static_cast<uint32_t>(aiMul(v, 3)), aiCountBuilt(s.producerType) + 3u));
            if (v > bestValue) {
                bestValue = v;
                winner = &s;
            }
        }
        if (winner == nullptr) return;
        const AiCellPlace at = aiCellPlace(view, winner->cell);
        unit->aiCounter = kAiTaskSteps;
        orderMove(unit, at.x, at.y);
    }
    // Makes the next call skip the search, so the builder does not change its destination at every
    // decision.
    unit->orderFlags |= kAiBuilderUnderWay;
    const WorldPoint pos = orderPosition(unit);
    // Both axes must be within 6915 units: offsets of 6000 and 7000 do not yet count as arrived.
    if (aiAbs(aiSub(unit->goal.x, pos.x)) < kArrived && aiAbs(aiSub(unit->goal.y, pos.y)) < kArrived) orderStop(unit);
}
