// Damage to the parts of units, their destruction, the effects a destroyed
// part shows, and how the owners of shooter and victim react to a hit.
//
// A part's hit points fall by the damage (negative damage repairs, up to
// the type's maximum). A part brought to 0 is destroyed and the rest of
// the damage passes to the part it is mounted on, so a unit is lost only
// when the damage reaches its lead. A destroyed lead counts a loss for its
// owner and, when the attacker is known, a kill for the attacker.
//
// Main thread only; lockstep simulation (integers only).
#pragma once

#include <cstdint>

#include "engine3d/fixed_types.h"
#include "platform/result.h"
#include "platform/slot.h"

struct EffectRecord;
struct EffectType;
struct ObjectRecord;
struct SceneNode;
struct ShotRecord;
struct ViewRecord;

// No repair for this many ticks after a hit.
inline constexpr int32_t kDamageRepairPause = 0x200;
// The attack matrix grows by this for each damaging hit.
inline constexpr uint32_t kDamageAttackWeight = 0x100;
// An ally's hits break the alliance when the ages of the pair's two last
// incidents add up to at least this many ticks.
inline constexpr uint32_t kDamageAllyPatience = 100;
// Message texts of a broken alliance: from a pact, from an alliance or more.
inline constexpr uint32_t kDamageTextPactBroken = 11;
inline constexpr uint32_t kDamageTextAllianceBroken = 12;

// What the damage asks of other units. The defaults: effects start through
// the effect pool (effectSpawn); a part counts as a building when its
// class has a placed routine of its own (only the building classes do).
struct DamageRoutines {
    Slot<Result<EffectRecord*>(ViewRecord* view, EffectType* type, int32_t x, int32_t y, int32_t z, Angle16 a,
                               Angle16 b, Angle16 c, void* owner, uint32_t ownerKind)>
        spawnEffect;
    Slot<bool(const ObjectRecord* object)> isBuilding;
};
extern DamageRoutines damageRoutines;

// The default building test: the class's clsOnPlaced is not the empty one.
bool combatIsBuilding(const ObjectRecord* object);

void combatDamage(ObjectRecord* object, int32_t damage);
// A destroyed class-0 lead with site rule 0 (a tree on flat land) falls in
// the direction.
void combatDamageAt(ObjectRecord* object, int32_t damage, int32_t direction);
// Also counts the kill of a lead for the attacker.
void combatDamageBy(ObjectRecord* object, int32_t damage, uint32_t attacker);
// One step of an impact's damage: a repair goes to the lead; a full part
// passes the excess repair to its first damaged child.
void combatDamageArea(ObjectRecord* object, int32_t damage, uint32_t attacker, int32_t direction);
// A shot impact: half to the part hit, the rest to the part it is mounted
// on (or the part itself when it is the lead).
void combatAreaDamage(ObjectRecord* object, int32_t damage, uint32_t attacker, int32_t direction);
// One step of a destroyed object's effects: every slot whose countdown is
// exactly 0 starts its effect at the model's effect points of that slot;
// the mounted parts die with it and show none.
void combatHitEffects(ObjectRecord* object, ViewRecord* view);
// The reaction of the owners to a shot hitting a part (before its damage).
void combatOnHit(ViewRecord* view, ShotRecord* shot, ObjectRecord* hit);

// Installs the hit and impact routines in shotRoutines and the scenery
// damage in motionRoutines.
void damageInstall();
