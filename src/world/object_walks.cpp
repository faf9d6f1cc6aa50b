/*
 * Runs the per-tick and per-frame work of nested game objects and derives values such as health
 * and unit attributes from them. The recursive functions carry a depth count, and thin public
 * functions start them at depth 0. A think runs the class's own behaviour, then repair, recycling,
 * destruction effects and research, and then the children. Research has two stages:
 * objStartResearch only fills the research words and sets a waiting flag, and a think takes the
 * price and lets progress run. The turret functions keep their turning speed in the object's
 * classWork from one call to the next.
 */
#include "world/object_walks.h"

#include <algorithm>

#include "engine3d/scene_node.h"
#include "engine3d/sine_table.h"
#include "world/damage.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/play_census.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/unit_types.h"
#include "world/units.h"
#include "platform/wrapping.h"

namespace {

// Deeper than any unit's object tree can be built (a part tree is at most
// 16 deep, and a model's attachment points add at most one level each).
constexpr uint32_t kWalkMaxDepth = 2 * kUnitPartMaxDepth;

// Clamps instead of wrapping, so a value past the 32-bit range keeps its sign and order.
int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Fills the refund slot by default, so recycleStep can call it without a test.
void nothingToRefund(ObjectRecord*) {}

// Bounded by the slot array, so a larger attachmentCount cannot lead a walk past the end of slots.
uint32_t childCount(const ObjectRecord& o) { return std::min(o.attachmentCount, kObjectAttachmentSlots); }

bool powered(const ObjectRecord& o) { return (o.flags & kObjUnpowered) == 0; }

// Null for an object without a unit, which the callers must test. The mask keeps the index inside
// the records as long as kPlayerCount is a power of two.
PlayerRecord* ownerRecord(const ObjectRecord& o) {
    if (o.unit == nullptr) return nullptr;
    return &playerWorld.records[o.unit->owner & (kPlayerCount - 1)];
}

// A class number outside the method tables falls back to entry 0, so the result can index them
// directly.
uint32_t classOf(const ObjectRecord& o) { return o.type->objectClass < kObjectClassCount ? o.type->objectClass : 0; }

// Research words of the object record (0x100..0x110).
enum ResearchWord : uint32_t { kTech = 0, kTime = 1, kProgress = 2, kEnergy = 3, kPrice = 4 };

// Acts when the countdown drops below zero and then sets it to the full interval, dropping any
// overshoot. At speed 1 a countdown of 4 runs 3, 2, 1, 0, -1, so the fifth call acts.
void repairStep(ObjectRecord& o, int32_t speed) {
    o.repairCountdown = wrapAdd(o.repairCountdown, -speed);
    if (o.repairCountdown >= 0) return;
    o.repairCountdown = kRepairInterval;
    if (o.hitPoints == 0) return;
    // Computed in 64 bits because three times the maximum may not fit in 32. A maximum of 400
    // gives 300.
    const int64_t threeQuarters = (3 * int64_t{o.type->maxHitPoints}) >> 2;
    const int64_t step = o.type->repairPerStep;
    if (powered(o)) {
        if ((o.flags & kObjNoRepair) != 0) return;
        const int64_t next = std::min(int64_t{o.hitPoints} + step, threeQuarters);
        // Repair stops at three quarters but must not lower a healthier object: with a maximum of
        // 400 and 350 hit points, next is 300 and is not stored.
        if (next > o.hitPoints) o.hitPoints = static_cast<int32_t>(next);
    } else {
        // An unpowered part above three quarters decays to them.
        const int64_t next = std::max(int64_t{o.hitPoints} - step, threeQuarters);
        // The mirror case: below three quarters next would be higher than the hit points, so an
        // unpowered object is left as it is.
        if (next < o.hitPoints) o.hitPoints = static_cast<int32_t>(next);
    }
}

// True when the object finished recycling in this step.
bool recycleStep(ObjectRecord& o, ViewRecord* view, int32_t speed) {
    o.recycleCountdown = wrapAdd(o.recycleCountdown, -speed);
    if (o.recycleCountdown >= 0) return false;
    // Adds the interval rather than setting it, so the overshoot carries over and the mean rate
    // stays right at higher game speeds. The countdown runs even for objects that are not
    // recycling.
    o.recycleCountdown = wrapAdd(o.recycleCountdown, kRecycleInterval);
    const ObjectType& type = *o.type;
    if ((o.flags & kObjRecycling) == 0 || type.price == 0 || type.maxHitPoints == 0 || o.hitPoints <= 0) return false;
    // Each step pays 1/32 of the price and takes 1/16 of the maximum hit points. With a price of
    // 3200 and 1600 of 1600 hit points, sixteen steps pay 100 each, so 1600 comes back, half the
    // price. A damaged object runs out sooner and returns less.
    if (PlayerRecord* owner = ownerRecord(o); owner != nullptr) owner->stockA = wrapAdd(owner->stockA, type.price >> 5);
    if (classOf(o) == kAirfieldClass) objectWalkRoutines.cls22RecycleRefund(&o);
    o.hitPoints = wrapAdd(o.hitPoints, -(type.maxHitPoints >> 4));
    // Only the step that uses up the last hit points goes on to the effect and the final flags.
    if (o.hitPoints > 0) return false;
    o.hitPoints = 0;
    o.flags = (o.flags & ~kObjRecycling) | kObjRecycled;
    const SceneNode& node = *o.node;
    // The effect takes the object away when it ends; without a free effect
    // the object simply stays, gone.
    (void)effectSpawn(view, type.recycleEffect, node.world.t[0], node.world.t[1], node.world.t[2], node.angles.roll,
                      node.angles.elevation, node.angles.heading, &o, 1);
    o.flags |= kObjGone;
    return true;
}

// Handles running research before waiting research, so one that is paid for in this call gains its
// first progress in the next think.
void researchStep(ObjectRecord& o, int32_t speed) {
    uint32_t* r = o.research;
    if ((o.flags & kObjResearching) != 0) {
        // Without power the progress stands still but is not lost.
        if (powered(o)) r[kProgress] = r[kProgress] + static_cast<uint32_t>(speed);
        if (static_cast<int32_t>(r[kProgress]) >= static_cast<int32_t>(r[kTime])) {
            const uint32_t owner = o.unit != nullptr ? o.unit->owner : 0;
            playerGrantTech(o.node->world.t[0], o.node->world.t[1], r[kTech], owner);
            o.flags &= ~kObjResearching;
            // Takes back exactly what was added when the research was paid for, so the energy word
            // must not change while it runs. objStartResearch keeps to this by refusing a second
            // research.
            o.energyDemand = wrapAdd(o.energyDemand, -static_cast<int32_t>(r[kEnergy]));
        }
    }
    // Paid research also waits for production to end, since both flags are tested before any stock
    // is taken.
    if ((o.flags & kObjResearchWaiting) != 0 && (o.flags & (kObjResearching | kObjProducing)) == 0) {
        PlayerRecord* owner = ownerRecord(o);
        // The whole price is taken at once or not at all; a player who is short keeps waiting and
        // is asked again on the next think.
        if (owner != nullptr && static_cast<int32_t>(r[kPrice]) <= owner->stockA) {
            owner->stockA = wrapAdd(owner->stockA, -static_cast<int32_t>(r[kPrice]));
            r[kPrice] = 0;
            o.flags = (o.flags & ~kObjResearchWaiting) | kObjResearching;
            o.energyDemand = wrapAdd(o.energyDemand, static_cast<int32_t>(r[kEnergy]));
        }
    }
}

// An object without a node ends the walk for its whole subtree, because the steps below read the
// node's position.
void thinkTree(ObjectRecord* object, ViewRecord* view, uint32_t depth) {
    if (object == nullptr || object->type == nullptr || object->node == nullptr || depth >= kWalkMaxDepth) return;
    ObjectRecord& o = *object;
    const int32_t speed = static_cast<int32_t>(tickGameSpeed());
    censusObjectThinks(o.type->objectClass);
    objectClassMethods.clsThink[classOf(o)](&o, view);
    // The class behaviour may have removed the object.
    if (o.node == nullptr || o.type == nullptr) return;
    // Repair would give back hit points that recycling takes away, so the two exclude each other.
    if ((o.flags & kObjRecycling) == 0) repairStep(o, speed);
    const bool recycled = recycleStep(o, view, speed);
    if (!recycled && (o.flags & kObjGone) == 0 && o.hitPoints <= 0 && o.cause != nullptr) {
        // Runs once for each unit of game speed instead of subtracting the speed in one go, so
        // combatHitEffects meets every countdown value: at speed 3 it sees 5, 4 and 3, not just 5.
        for (int32_t i = 0; i < speed; ++i) {
            combatHitEffects(&o, view);
            for (int32_t& countdown : o.destructionCountdowns) countdown = wrapAdd(countdown, -1);
        }
    }
    researchStep(o, speed);
    // The count is read again on each pass, so a change of the attachment count during a child's
    // think is taken up.
    for (uint32_t s = 0; s < childCount(o); ++s) {
        ObjectRecord* child = o.slots[s].child;
        if (child == nullptr) continue;
        // A destroyed parent disables its parts.
        child->flags |= o.flags & kObjDestroyed;
        // The flag was set before this call, so it travels down through all levels within a single
        // walk.
        thinkTree(child, view, depth + 1);
    }
}

// Needs no node, unlike the think, so objects without one still get their sound call.
void soundTree(ObjectRecord* object, ViewRecord* view, uint32_t depth) {
    if (object == nullptr || object->type == nullptr || depth >= kWalkMaxDepth) return;
    objectClassMethods.clsUpdateSound[classOf(*object)](object, view);
    for (uint32_t s = 0; s < childCount(*object); ++s) soundTree(object->slots[s].child, view, depth + 1);
}

// Multiplies the object's own share of hit points by the mean of 4096 for itself and the health of
// its children. With 50 of 100 hit points and children at 4096 and 0, the sum is 8192 over 3, and
// 50 * 8192 / 300 gives 1365.
int32_t health(const ObjectRecord* object, uint32_t depth) {
    if (object == nullptr || object->type == nullptr) return 0;
    int64_t n = 1;
    int64_t sum = 4096;
    // Tested before the children are counted: any beyond the depth limit stay out of n, whereas
    // counting them as 0 would drag the mean down.
    if (depth + 1 < kWalkMaxDepth) {
        for (uint32_t s = 0; s < childCount(*object); ++s) {
            const ObjectRecord* child = object->slots[s].child;
            if (child == nullptr) continue;
            ++n;
            sum += health(child, depth + 1);
        }
    }
    const int32_t maximum = object->type->maxHitPoints;
    if (maximum == 0) return saturate(sum / n);
    // Child results can be as large as 32 bits allow, so the products are formed in 128 bits. A
    // single division at the end also rounds only once.
    const __int128 product = static_cast<__int128>(object->hitPoints) * sum;
    const __int128 quotient = product / (static_cast<__int128>(n) * maximum);
    return saturate(static_cast<int64_t>(std::clamp<__int128>(quotient, INT64_MIN, INT64_MAX)));
}

// Only raises or adds to the unit's fields and never resets them, so a second run without clearing
// would double the attack values. Each object feeds its own unit; one without a unit is passed
// over, but its children are still visited.
void sumAttributes(ObjectRecord* object, uint32_t depth) {
    if (object == nullptr || object->type == nullptr || object->node == nullptr || depth >= kWalkMaxDepth) return;
    const ObjectType& type = *object->type;
    if (UnitRecord* u = object->unit; u != nullptr) {
        const uint32_t sight = powered(*object) ? type.sightRadius : type.sightRadiusUnpowered;
        u->sightRadius = std::max(u->sightRadius, sight);
        u->detectRadius = std::max(u->detectRadius, type.detectRadius);
        // Heights are measured from the unit's own node, so the result does not depend on the
        // ground under the unit.
        const int32_t leadZ = u->node != nullptr ? u->node->world.t[2] : 0;
        const uint32_t top = static_cast<uint32_t>(wrapAdd(wrapAdd(object->node->world.t[2], -leadZ), type.topHeight));
        u->topHeight = static_cast<int32_t>(std::max(static_cast<uint32_t>(u->topHeight), top));
        // Reach keeps the longest shot while attack adds up: weapons with damage 30 and 20 against
        // one armour class give 50.
        if (type.reloadTicks != 0 && type.shot != nullptr) {
            u->reach = std::max(u->reach, shotRange(type.shot));
            for (uint32_t k = 0; k < kArmourClasses; ++k) u->attack[k] = wrapAdd(u->attack[k], type.shot->damage[k]);
        }
    }
    for (uint32_t s = 0; s < childCount(*object); ++s) sumAttributes(object->slots[s].child, depth + 1);
}

// Goes at most one upgrade further per object and call, since the loop ends after a change of
// type; the new type's own upgrades wait for the next call.
void applyUpgrades(ObjectRecord* object, uint32_t player, uint32_t depth) {
    if (object == nullptr || object->type == nullptr || depth >= kWalkMaxDepth) return;
    const uint32_t* techs = playerWorld.records[player & (kPlayerCount - 1)].techs;
    for (uint32_t id : object->type->upgradeIds) {
        if (id == 0 || !objTypeTechKnown(id, techs)) continue;
        // Cannot be null here, because objTypeTechKnown has just found the same type.
        ObjectType* next = objTypeFind(id);
        // Read before the type changes, as the scaling needs the old maximum: 300 of 400 becomes
        // 450 of 600.
        const int32_t oldMaximum = object->type->maxHitPoints;
        object->type = next;
        // A type without a maximum gives no scale; the hit points stay.
        if (oldMaximum != 0) {
            object->hitPoints = saturate(int64_t{object->hitPoints} * next->maxHitPoints / oldMaximum);
        }
        // Done after type and hit points are both new. A part further down that changes later
        // repeats this for its own unit.
        if (object->unit != nullptr) unitComputeAttributes(object->unit);
        break;
    }
    for (uint32_t s = 0; s < childCount(*object); ++s) applyUpgrades(object->slots[s].child, player, depth + 1);
}

// The installed slots take the unit and its lead.
void sumUnitAttributes(UnitRecord*, ObjectRecord* lead) { unitSumAttributes(lead); }

}  // namespace

// Set at compile time, so the slot is filled before any start-up code can run a think.
constinit ObjectWalkRoutines objectWalkRoutines{
    .cls22RecycleRefund = nothingToRefund,
};

void objThinkTree(ObjectRecord* object, ViewRecord* view) { thinkTree(object, view, 0); }

void objSoundTree(ObjectRecord* object, ViewRecord* view) { soundTree(object, view, 0); }

std::array<int32_t, 2> objHealth(const ObjectRecord* object) { return {health(object, 0), 4096}; }

// Looks one level down at most, not through the whole subtree. A child's power is judged by its
// own flag: a powered object with demand 10 and an unpowered child with 5 gives 10 and 15.
std::array<int32_t, 2> objEnergyDemand(const ObjectRecord* object) {
    if (object == nullptr) return {0, 0};
    int32_t total = object->energyDemand;
    int32_t poweredDemand = powered(*object) ? object->energyDemand : 0;
    if (object->type != nullptr && (object->type->flags & kObjTypeChildrenDemand) != 0) {
        for (uint32_t s = 0; s < childCount(*object); ++s) {
            const ObjectRecord* child = object->slots[s].child;
            if (child == nullptr) continue;
            total = wrapAdd(total, child->energyDemand);
            if (powered(*child)) poweredDemand = wrapAdd(poweredDemand, child->energyDemand);
        }
    }
    return {poweredDemand, total};
}

void unitSumAttributes(ObjectRecord* object) { sumAttributes(object, 0); }

void objApplyUpgrades(ObjectRecord* object, uint32_t player) { applyUpgrades(object, player, 0); }

bool objTypeTechKnown(uint32_t typeId, const uint32_t* techs) {
    const ObjectType* type = objTypeFind(typeId);
    // The range test must come before the lookup, as the technology number picks the word: 37 is
    // bit 5 of word 1.
    if (type == nullptr || techs == nullptr || type->requiredTech >= kTechCount) return false;
    return (techs[type->requiredTech / 32] >> (type->requiredTech % 32) & 1u) != 0;
}

void objGrantTypeTech(uint32_t typeId, uint32_t player) {
    const ObjectType* type = objTypeFind(typeId);
    if (type == nullptr) return;
    // There is no building behind this grant, so it passes 0, 0 as the position.
    playerGrantTech(0, 0, type->grantedTech, player);
}

// Takes no stock and adds no energy demand; researchStep does both once the price can be paid. The
// object must not be null.
void objStartResearch(ObjectRecord* object, uint32_t technology) {
    if ((object->flags & (kObjResearching | kObjResearchWaiting)) != 0) return;
    if (levelTechRecords == nullptr || technology >= kTechCount) return;
    const TechRecord& record = levelTechRecords[technology];
    const uint32_t* flags = tickSession.sessionFlags;
    const bool fast = flags != nullptr && (*flags & kSessionFlagFastBuild) != 0;
    uint32_t* r = object->research;
    r[kProgress] = 0;
    r[kTech] = technology;
    r[kPrice] = static_cast<uint32_t>(record.cost);
    r[kEnergy] = static_cast<uint32_t>(record.energy);
    // The added 1 keeps the fast time above zero for short research: 160 becomes 11 and 10 becomes
    // 1.
    r[kTime] = fast ? static_cast<uint32_t>((record.time >> 4) + 1) : static_cast<uint32_t>(record.time);
    object->flags |= kObjResearchWaiting;
}

// classWork[1] holds the signed speed. From rest the first call only gains speed, and the heading
// moves from the next one on. A speed against the wanted direction is first set to zero, which
// costs a call without movement.
bool objTurnTurret(Angle16 wanted, ObjectRecord* object, SceneNode* node) {
    const ObjectType& type = *object->type;
    const int32_t speedStep = static_cast<int32_t>(tickGameSpeed());
    int32_t speed = static_cast<int32_t>(object->classWork[1]);
    const int32_t heading = node->parentAngles.heading & 0xffff;
    int32_t next = heading;
    // The 16-bit difference picks the shorter way round: from 0xF000 to 0x1000 it is 0x2000, so
    // the turret turns upward through zero. Values above 0x8000 mean turning downward.
    const int64_t d = static_cast<uint32_t>(wanted - heading) & 0xffffu;
    const int64_t r = int64_t{speed} * speedStep;
    if (d <= 0x8000) {
        if (speed < 0) {
            speed = 0;
        } else if (d <= r) {
            next = wanted;
            speed = 0;
        } else {
            next = static_cast<int32_t>(heading + r);
            speed = saturate(std::min(int64_t{speed} + int64_t{speedStep} * type.headingAcceleration,
                                      int64_t{type.headingRate}));
        }
    } else {
        if (speed > 0) {
            // The same test for turning down, with r negative: d of 0xFF00 leaves 0x100 to go, and
            // r of -0x200 covers it, since 0xFF00 is not below 0xFE00.
            speed = 0;
        } else if (d >= 0x10000 + r) {
            next = wanted;
            speed = 0;
        } else {
            next = static_cast<int32_t>(heading + r);
            speed = saturate(std::max(int64_t{speed} - int64_t{speedStep} * type.headingAcceleration,
                                      -int64_t{type.headingRate}));
        }
    }
    object->classWork[1] = static_cast<uint32_t>(speed);
    next &= 0xffff;
    // The node is flagged only for a real change, so a resting turret causes no further work.
    if (next != node->parentAngles.heading) {
        node->parentAngles.heading = next;
        node->flags |= kNodeChanged;
    }
    const uint32_t rest = static_cast<uint32_t>(wanted - next) & 0xffffu;
    // The remainder wraps too, so being slightly past the target shows up near 0x10000 and needs
    // the second test.
    return rest <= kTurretAimedWithin || rest >= 0x10000u - kTurretAimedWithin;
}

// Works like the heading but without wrapping, with its speed in classWork[2]. The wanted pitch is
// first held within the type's limits, and the result refers to that held value: with an upper
// limit of 0x2000, a wish for 0x3000 counts as aimed once the pitch is near 0x2000.
bool objTurnTurretPitch(int32_t wanted, ObjectRecord* object, SceneNode* node) {
    const ObjectType& type = *object->type;
    wanted = std::max(wanted, type.limits[0]);
    wanted = std::min(wanted, type.limits[1]);
    const int32_t speedStep = static_cast<int32_t>(tickGameSpeed());
    int32_t speed = static_cast<int32_t>(object->classWork[2]);
    const int32_t pitch = node->parentAngles.elevation;
    int64_t next = pitch;
    const int64_t d = int64_t{wanted} - pitch;
    const int64_t r = int64_t{speed} * speedStep;
    if (d >= 0) {
        if (speed < 0) {
            speed = 0;
        } else if (d <= r) {
            next = wanted;
            speed = 0;
        } else {
            next = pitch + r;
            speed = saturate(std::min(int64_t{speed} + int64_t{speedStep} * type.pitchAcceleration,
                                      int64_t{type.pitchRate}));
        }
    } else {
        if (speed > 0) {
            // Both values are negative here, so d of -0x80 against r of -0x100 means the step
            // would overshoot and the pitch lands on the target.
            speed = 0;
        } else if (d >= r) {
            next = wanted;
            speed = 0;
        } else {
            next = pitch + r;
            speed = saturate(std::max(int64_t{speed} - int64_t{speedStep} * type.pitchAcceleration,
                                      -int64_t{type.pitchRate}));
        }
    }
    object->classWork[2] = static_cast<uint32_t>(speed);
    const int32_t stored = saturate(next);
    if (stored != node->parentAngles.elevation) {
        node->parentAngles.elevation = stored;
        node->flags |= kNodeChanged;
    }
    const int64_t rest = int64_t{wanted} - stored;
    return rest <= kTurretAimedWithin && rest >= -kTurretAimedWithin;
}

WorldOffsetPoint objPointAt(int32_t x, int32_t y, Angle16 angle, int32_t distance) {
    // With 28 fraction bits, a cosine of one half turns distance 1000 into 500. The shift rounds
    // down, so distance 1 gives 0 for one half and -1 for minus one half.
    const int64_t dx = (int64_t{distance} * angCos(angle)) >> 28;
    const int64_t dy = (int64_t{distance} * angSin(angle)) >> 28;
    return {wrapAdd(x, static_cast<int32_t>(dx)), wrapAdd(y, static_cast<int32_t>(dy))};
}

void objInstallWalks() {
    // Goes through the adapter because the slot also passes the unit, which the walk does not
    // need: every object carries its own.
    unitRoutines.unitSumAttributes.set(sumUnitAttributes);
    unitRoutines.objHealth.set(objHealth);
    unitRoutines.objEnergyDemand.set(objEnergyDemand);
}
