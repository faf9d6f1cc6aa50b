/*
 * Takes hit points from objects or gives them back, and settles what a destruction brings with it.
 * Damage beyond what a part had left climbs the node tree to its parent object, and only an object
 * without a parent node enters the players' loss and kill counts. Shots and motion reach this code
 * through the slots that damageInstall fills, where small adapters turn a scene node into the
 * object that owns it. A hit also feeds the attack matrix and may turn two players hostile.
 * Building or unit is decided from objectClassMethods, so the class installers must have run
 * before losses are counted.
 */
#include "world/damage.h"

#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/speed_control.h"
#include "world/unit_orders.h"
#include "world/units.h"

namespace {

constexpr uint32_t kEffectPointGroup = 3;
constexpr uint32_t kClassScenery = 0;
constexpr uint32_t kSiteFlat = 0;
constexpr int32_t kFullHealth = 4096;
constexpr Angle16 kChildEffectElevation = 0x4000;

enum class Kill { none, attacker };

ObjectRecord* parentObject(const ObjectRecord* object) {
    const SceneNode* node = object->node;
    if (node == nullptr || node->parent == nullptr) return nullptr;
    const SceneNode* parent = node->parent;
    // The kind is tested before the cast because the owner pointer is untyped; only for a unit
    // part is it taken as an ObjectRecord.
    if (parent->kind != kNodeKindUnitPart || parent->owner == nullptr) return nullptr;
    return static_cast<ObjectRecord*>(parent->owner);
}

bool hasParentNode(const ObjectRecord* object) { return object->node != nullptr && object->node->parent != nullptr; }

uint32_t ownerOf(const ObjectRecord* object) {
    return object->unit != nullptr ? object->unit->owner & (kPlayerCount - 1) : 0;
}

// The loss of a destroyed lead for its owner, and the kill for the attacker.
void countLoss(const ObjectRecord* lead, bool withAttacker, uint32_t attacker) {
    const uint32_t owner = ownerOf(lead);
    // An object without a unit falls to player 0 as well, and for player 0 neither a loss nor a
    // kill is recorded.
    if (owner == 0) return;
    const bool building = damageRoutines.isBuilding(lead);
    PlayerRecord& loser = playerWorld.records[owner];
    (building ? loser.buildingsLost : loser.unitsLost) += 1;
    if (!withAttacker) return;
    PlayerRecord& winner = playerWorld.records[attacker & (kPlayerCount - 1)];
    (building ? winner.buildingsDestroyed : winner.unitsDestroyed) += 1;
}

// Subtracts the damage; true when this destroyed the object (hit points
// then 0 and the rest in rest).
bool applyDamage(ObjectRecord* object, int32_t damage, int32_t& rest) {
    object->repairCountdown = kDamageRepairPause;
    // An object already at 0 is not destroyed again, so further hits cannot count its loss twice
    // or pass more damage to its parent.
    if (object->hitPoints <= 0) return false;
    object->hitPoints -= damage;
    if (object->hitPoints > 0) {
        // Negative damage repairs, hence the cap at the type's maximum. Without a type the
        // object's own value serves as the limit and the cap changes nothing.
        const int32_t max = object->type != nullptr ? object->type->maxHitPoints : object->hitPoints;
        if (object->hitPoints > max) object->hitPoints = max;
        return false;
    }
    // With 30 hit points and 50 damage the sum is -20, so 20 is left for the parent; an exact kill
    // leaves 0.
    rest = -object->hitPoints;
    object->flags |= kObjDestroyed;
    object->cause = object;
    object->hitPoints = 0;
    return true;
}

void fallTowards(ObjectRecord* lead, int32_t direction) {
    const ObjectType* type = lead->type;
    if (type != nullptr && type->objectClass == kClassScenery && type->siteRule == kSiteFlat && lead->node != nullptr) {
        lead->node->angles.roll = direction;
    }
}

void damageBy(ObjectRecord* object, int32_t damage, bool withAttacker, uint32_t attacker) {
    int32_t rest = 0;
    if (!applyDamage(object, damage, rest)) return;
    // A part hands the remainder upwards with the same attacker, and the parent may fall and pass
    // it on in turn. Having a parent node that yields no object ends the chain without any count.
    if (hasParentNode(object)) {
        ObjectRecord* parent = parentObject(object);
        if (parent != nullptr) damageBy(parent, rest, withAttacker, attacker);
        return;
    }
    countLoss(object, withAttacker, attacker);
}

// The destruction after combatDamageAt's rules: the rest passes on plainly.
void destroyedAt(ObjectRecord* object, int32_t rest, int32_t direction, bool withAttacker, uint32_t attacker) {
    if (hasParentNode(object)) {
        ObjectRecord* parent = parentObject(object);
        // The parent gets the remainder without attacker or direction, so if it falls too, its
        // owner's loss is counted but no kill, and it is not tipped over.
        if (parent != nullptr) combatDamage(parent, rest);
        return;
    }
    fallTowards(object, direction);
    countLoss(object, withAttacker, attacker);
}

ObjectRecord* firstDamagedChild(ObjectRecord* object) {
    for (AttachmentSlot& slot : object->slots) {
        ObjectRecord* child = slot.child;
        if (child != nullptr && child->type != nullptr && child->hitPoints != child->type->maxHitPoints) return child;
    }
    return nullptr;
}

// The effects of one slot at every effect point of the model, through the node.
void spawnAtPoints(ViewRecord* view, ObjectRecord* object, const ObjectTypeEffectSlot& slot, uint32_t index,
                   const ModelFile* model, const SceneNode& node, const NodeAngles& angles) {
    if (model == nullptr) return;
    // The key joins the point group with the slot index: slot 2 looks for points with key 3 * 16 +
    // 2 = 50. Several points may share a key, and each of them spawns the effect.
    const uint32_t key = kEffectPointGroup * 16 + index;
    for (const ModelNamedPoint& point : model->namedPoints) {
        if (point.key != key) continue;
        const Vec3 at = modelPointToWorld(node, point);
        // A full effect pool drops the effect; the destruction goes on.
        (void)damageRoutines.spawnEffect(view, slot.effect, at.x, at.y, at.z, angles.roll, angles.elevation,
                                         angles.heading, object->cause, kEffectOwnerObject);
    }
}

void onHitSlot(ViewRecord* view, ShotRecord* shot, SceneNode* part) {
    if (part == nullptr || part->kind != kNodeKindUnitPart || part->owner == nullptr) return;
    combatOnHit(view, shot, static_cast<ObjectRecord*>(part->owner));
}

void areaDamageSlot(ViewRecord* /*view*/, SceneNode* part, int32_t damage, uint32_t player, Angle16 heading) {
    if (part == nullptr || part->kind != kNodeKindUnitPart || part->owner == nullptr) return;
    combatAreaDamage(static_cast<ObjectRecord*>(part->owner), damage, player, heading);
}

}  // namespace

constinit DamageRoutines damageRoutines{
    .spawnEffect = effectSpawn,
    .isBuilding = combatIsBuilding,
};

bool combatIsBuilding(const ObjectRecord* object) {
    if (object == nullptr || object->type == nullptr || object->type->objectClass >= kObjectClassCount) return false;
    // A class counts as a building as soon as its placement slot holds something other than the
    // empty default. The range test above keeps an unknown class from indexing past the table.
    return !objectClassMethods.clsOnPlaced[object->type->objectClass].holds(clsDefaultOnPlaced);
}

void combatDamage(ObjectRecord* object, int32_t damage) { damageBy(object, damage, false, 0); }

void combatDamageBy(ObjectRecord* object, int32_t damage, uint32_t attacker) {
    damageBy(object, damage, true, attacker);
}

void combatDamageAt(ObjectRecord* object, int32_t damage, int32_t direction) {
    int32_t rest = 0;
    if (!applyDamage(object, damage, rest)) return;
    destroyedAt(object, rest, direction, false, 0);
}

void combatDamageArea(ObjectRecord* object, int32_t damage, uint32_t attacker, int32_t direction) {
    // Repair is given to the unit's lead first; what the lead cannot use goes to a damaged
    // attachment below.
    if (damage < 0 && object->unit != nullptr && object->unit->lead != nullptr) object = object->unit->lead;
    object->repairCountdown = kDamageRepairPause;
    if (object->hitPoints <= 0) return;
    object->hitPoints -= damage;
    if (object->hitPoints > 0) {
        const int32_t max = object->type != nullptr ? object->type->maxHitPoints : object->hitPoints;
        if (object->hitPoints >= max) {
            // The excess is zero or negative, so it repairs the child. With a maximum of 100, 90
            // hit points and damage -30, the lead stops at 100 and the child receives -20.
            const int32_t excess = max - object->hitPoints;
            object->hitPoints = max;
            ObjectRecord* child = firstDamagedChild(object);
            if (child != nullptr) combatDamage(child, excess);
        }
        return;
    }
    const int32_t rest = -object->hitPoints;
    object->flags |= kObjDestroyed;
    object->cause = object;
    object->hitPoints = 0;
    destroyedAt(object, rest, direction, damage != 0, attacker);
}

void combatAreaDamage(ObjectRecord* object, int32_t damage, uint32_t attacker, int32_t direction) {
    // The two parts always add up to the full damage: 7 gives 3 and 4, -7 gives -4 and -3.
    const int32_t half = damage >> 1;
    combatDamageArea(object, half, attacker, direction);
    const int32_t rest = damage - half;
    // An object without a parent node takes both halves itself. If the first destroys it, the
    // second finds 0 hit points and returns before a second loss is counted.
    ObjectRecord* parent = hasParentNode(object) ? parentObject(object) : object;
    if (parent != nullptr) combatDamageArea(parent, rest, attacker, direction);
}

void combatHitEffects(ObjectRecord* object, ViewRecord* view) {
    object->hitPoints = 0;
    const ObjectType* type = object->type;
    SceneNode* node = object->node;
    if (type != nullptr && type->rootNode != nullptr && node != nullptr) {
        const ObjectModelNode* root = type->rootNode;
        const ObjectModelNode* first = root->children[0];
        SceneNode* firstNode = node->children[0];
        for (uint32_t i = 0; i < 8; ++i) {
            const ObjectTypeEffectSlot& slot = type->destructionEffects[i];
            // Only slots whose countdown has run to 0 and that name an effect are played.
            if (object->destructionCountdowns[i] != 0 || slot.effectId == 0) continue;
            spawnAtPoints(view, object, slot, i, root->model, *node, node->angles);
            // The first child node carries effect points of its own, placed through that node but
            // with a fixed elevation in place of its angles.
            if (first != nullptr && first->kind == 0 && firstNode != nullptr) {
                spawnAtPoints(view, object, slot, i, first->model, *firstNode,
                              NodeAngles{.roll = 0, .elevation = kChildEffectElevation, .heading = 0});
            }
        }
    }
    for (AttachmentSlot& slot : object->slots) {
        if (slot.child == nullptr) continue;
        // Attachments go down with the object. At 0 hit points they ignore later damage, so they
        // pass no remainder back to it.
        slot.child->hitPoints = 0;
        slot.child->cause = nullptr;
    }
}

void combatOnHit(ViewRecord* view, ShotRecord* shot, ObjectRecord* hit) {
    if (shot == nullptr || hit == nullptr) return;
    UnitRecord* shooter = shot->shooter;
    UnitRecord* victim = hit->unit;
    // A shooter whose slot was emptied is no shooting unit any more.
    if (shooter == nullptr || shooter->node == nullptr || victim == nullptr) return;
    const uint32_t s = shooter->owner & (kPlayerCount - 1);
    const uint32_t v = victim->owner & (kPlayerCount - 1);
    // A shot with negative damage repairs, so it never touches the attack matrix or relations.
    // Once its target is at full health, the shooter stops firing and its retarget timer is set to
    // 1.
    if (shot->type != nullptr && shot->type->damage[0] < 0) {
        if (unitHealth(victim)[0] == kFullHealth && (shooter->attackMode & kAttackUnit) != 0 &&
            shooter->targetUnit == victim) {
            orderCeaseFire(shooter);
            shooter->retargetTimer = 1;
        }
        return;
    }
    // Counted before the tests below, so hits on player 0 or on one's own units enter the matrix
    // too, though they cannot change a relation.
    playerWorld.AttackMatrix[v][s] += kDamageAttackWeight;
    if (s == 0 || v == 0 || s == v) return;
    PlayerRecord& rs = playerWorld.records[s];
    PlayerRecord& rv = playerWorld.records[v];
    const uint32_t now = simClock.TickCount;
    if (playerIsAllied(v, s)) {
        // Both sides' ticks are renewed, which restarts the patience measured further down should
        // the two no longer be allied at a later hit.
        rs.incidentTick[v] = now;
        rv.incidentTick[s] = now;
        playerAlertAttack(hit, view);
        playerNoteHit();
        return;
    }
    // This excuse needs an attack aimed at a unit; a shooter in another attack mode is held
    // responsible for whomever it hits.
    if ((shooter->attackMode & kAttackUnit) != 0 &&
        (shooter->targetUnit == nullptr || (shooter->targetUnit->owner & (kPlayerCount - 1)) != v)) {
        return;  // the ally was hit by accident
    }
    // The ages of both sides are added: incidents 40 and 60 ticks ago give 100, and below
    // kDamageAllyPatience the hit has no consequence.
    const uint32_t ages = (now - rs.incidentTick[v]) + (now - rv.incidentTick[s]);
    if (ages < kDamageAllyPatience) return;
    // The relation is read before playerSetRelation makes it hostile, since the text depends on
    // what is being broken.
    const uint32_t text = playerRelation(v, s) >= kRelAlliance ? kDamageTextAllianceBroken : kDamageTextPactBroken;
    playerSetRelation(text, text, kRelHostile, kRelHostile, v, s, view);
}

// Connects shots and motion to this code. The shot slots pass scene nodes and need the adapters,
// while motion hands over an object and takes combatDamageAt directly.
void damageInstall() {
    shotRoutines.combatOnHit.set(onHitSlot);
    shotRoutines.combatAreaDamage.set(areaDamageSlot);
    motionRoutines.combatDamageAt.set(combatDamageAt);
}
