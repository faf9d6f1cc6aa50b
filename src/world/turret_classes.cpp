// The turrets of units (classes 7, 8, 9) and the weapon classes' installer.
#include <algorithm>

#include "engine3d/fixed_math.h"
#include "engine3d/model_nodes.h"
#include "world/building_classes.h"
#include "world/class_methods.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/object_walks.h"
#include "world/shots.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/weapon_classes.h"
#include "platform/wrapping.h"

namespace {

// The point's index in this group is the muzzle number: 0 for class 7, 0 or 1 for class 8, the
// tube number for class 9.
constexpr uint32_t kMuzzleGroup = 2;


int32_t speed() { return static_cast<int32_t>(tickGameSpeed()); }

int32_t get(ObjectRecord& o, uint32_t offset) { return static_cast<int32_t>(objClassWord(o, offset)); }
void set(ObjectRecord& o, uint32_t offset, int32_t value) { objClassWord(o, offset) = static_cast<uint32_t>(value); }
// The class work words 0x10..0x2c.
int32_t& work(ObjectRecord& o, uint32_t offset) { return reinterpret_cast<int32_t&>(o.classWork[(offset - 0x10) / 4]); }

// A null node gives null, so lookups can be chained down the model without a test at each level.
SceneNode* childOf(const SceneNode* node, uint32_t index) {
    if (node == nullptr || index >= std::min(node->childCount, kSceneNodeChildSlots)) return nullptr;
    return node->children[index];
}

Vec3 nodePosition(const SceneNode* node) { return {node->world.t[0], node->world.t[1], node->world.t[2]}; }

bool disabled(const ObjectRecord* object) { return (object->flags & (kObjUnpowered | kObjDestroyed)) != 0; }

// A countdown falls by the game speed while positive (not below 0); the
// time it fell.
int32_t recover(ObjectRecord& o, uint32_t offset) {
    const int32_t before = work(o, offset);
    if (before <= 0) return 0;
    const int32_t after = std::max(wrapSub(before, speed()), 0);
    work(o, offset) = after;
    // The last step returns only what was left: 5 remaining at game speed 8 gives 5. The returned
    // times therefore add up to exactly the countdown that was set.
    return before - after;
}

// The recoiled barrel moves forward again by the time that passed.
void recoilBack(ObjectRecord& o, uint32_t offset, SceneNode* barrel) {
    const int32_t elapsed = recover(o, offset);
    // A shot pulls the barrel by gunValues[1] with this same step; the negative times passed here
    // add up to that amount and cancel it.
    if (elapsed > 0 && barrel != nullptr) modelPullOffset(*barrel, o.type->gunValues[2], -elapsed);
}

ObjectRecord* targetObjectOf(const UnitRecord* unit) {
    // A target unit that has lost its node counts as no target.
    return unit->targetUnit != nullptr && unit->targetUnit->node != nullptr ? unit->targetUnit->lead : nullptr;
}

struct Aim {
    bool ready;   // heading and pitch reached
    // The heading before it is converted to the carrier's frame; the think methods pass it on for
    // the body's recoil.
    Angle16 heading;
    Vec3 point;
};

// The turret turns toward the unit's attack point, or back to rest without
// one. Nothing when there is no point to aim at.
std::optional<Aim> aimTurret(ObjectRecord* object, SceneNode* pitchNode) {
    SceneNode* node = object->node;
    UnitRecord* unit = object->unit;
    const ShotType* shot = object->type->shot;
    // Angles are measured from the pitch node where there is one, since that is the node that is
    // raised.
    const SceneNode* from = pitchNode != nullptr ? pitchNode : node;
    std::optional<Vec3> point;
    if (unit != nullptr && shot != nullptr)
        point = orderAimPoint(unit, shot, from->world.t[0], from->world.t[1], from->world.t[2]);
    if (!point) {
        const bool moving = unit != nullptr && (unit->orderFlags & kOrderMoving) != 0;
        // A standing unit keeps its turret where it points once both work words are 0. These are
        // the same words clsWeaponSound tests.
        if (moving || work(*object, 0x14) != 0 || work(*object, 0x18) != 0) {
            objTurnTurret(0, object, node);
            if (pitchNode != nullptr) objTurnTurretPitch(0, object, pitchNode);
        }
        return std::nullopt;
    }
    const ShotAim angles = shotAimAngles(shot, nodePosition(from), *point);
    // The heading in the frame the turret turns in: its carrier's.
    const Angle16 local = node->parent != nullptr ? modelLocalHeading(*node->parent, angles.elevation, angles.heading)
                                                  : angles.heading;
    // The two turns are separate statements so that both axes move in the same tick; joined in one
    // condition, the pitch would wait for the heading.
    const bool headed = objTurnTurret(local & 0xffff, object, node);
    const bool pitched = pitchNode != nullptr ? objTurnTurretPitch(angles.elevation, object, pitchNode) : true;
    return Aim{headed && pitched, angles.heading, *point};
}

// Fires from the muzzle point of the first node that has it.
bool fireFrom(ViewRecord* view, ObjectRecord* object, std::initializer_list<SceneNode*> nodes, uint32_t muzzle,
              const Vec3& point) {
    ShotType* shot = object->type->shot;
    // Needs an object with a unit. The callers have that from clsWeaponOrder, which returns false
    // without one.
    ObjectRecord* target = targetObjectOf(object->unit);
    for (SceneNode* n : nodes) {
        if (n == nullptr || modelPointFind(*n, kMuzzleGroup, muzzle) == nullptr) continue;
        // The first node with the muzzle point decides; if its shot fails, the later nodes are not
        // tried.
        return combatFireAlt(view, n, object->node, shot, muzzle, point, target).has_value();
    }
    return false;
}

void rock(ObjectRecord* object, Angle16 heading) {
    if (object->unit != nullptr)
        unitNoteShot(object->unit, object->type->bodyRecoilTicks, object->type->bodyRecoilStep, heading);
}

void finish(ObjectRecord* object, ViewRecord* view) {
    // Has to follow the changes to turret angles and barrels, so that the model is updated with
    // this tick's values. Disabled turrets come through here too.
    modelUpdate(*object->node);
    clsDamageSmoke(object, view);
}

}  // namespace

bool clsWeaponOrder(ObjectRecord* object, ViewRecord* view, const Vec3& point) {
    UnitRecord* unit = object->unit;
    if (unit == nullptr) return false;
    // A target the automatic choice found is chased only within the leash.
    const bool leashed = (unit->attackMode & kAttackAutoChosen) != 0;
    if (shotLineOfFire(object, view, point)) {
        // A clear line ends only an approach; a move without the approaching flag goes on while
        // the weapon fires.
        if ((unit->orderFlags & kOrderApproaching) != 0) {
            if (leashed) {
                orderDropMoveQuick(unit);
            } else {
                orderDropMove(unit);
            }
        }
        return true;
    }
    // Only the main weapon brings the unit closer: the lead's first child,
    // or any weapon of a lead without children.
    const ObjectRecord* lead = unit->lead;
    // A lead whose first slot is empty also gives null here, and then any of its weapons may bring
    // the unit closer.
    const ObjectRecord* main = lead != nullptr && lead->attachmentCount > 0 ? lead->slots[0].child : nullptr;
    const bool isMain = main == nullptr || main == object;
    // The flag test keeps a running approach from being ordered anew every tick.
    if (isMain && (unit->orderFlags & kOrderApproaching) == 0) {
        if (leashed) {
            orderChaseLeashed(unit, point.x, point.y);
        } else {
            orderApproach(unit, point.x, point.y);
        }
    }
    return false;
}

void cls05Think(ObjectRecord*, ViewRecord*) {}
void cls06Think(ObjectRecord*, ViewRecord*) {}

void cls07Think(ObjectRecord* object, ViewRecord* view) {
    // A disabled turret neither turns nor counts down, so its reload resumes where it stopped.
    if (disabled(object)) {
        finish(object, view);
        return;
    }
    const ObjectType* type = object->type;
    SceneNode* pitchNode = childOf(object->node, 0);
    SceneNode* barrel = childOf(pitchNode, 0);
    // The barrel spins while it reloads, by gunValues[0] per unit of time: 4 elapsed at 0x200 adds
    // 0x800. The mask wraps the heading at a full turn.
    if (const int32_t elapsed = recover(*object, kTurretReload); elapsed > 0 && barrel != nullptr) {
        barrel->parentAngles.heading = wrapAdd(barrel->parentAngles.heading, wrapMul(elapsed, type->gunValues[0])) & 0xffff;
        barrel->flags |= kNodeChanged;
    }
    recoilBack(*object, kTurretRecoil1, barrel);
    const std::optional<Aim> aim = aimTurret(object, pitchNode);
    // clsWeaponOrder comes last because it may order the unit to move. It is asked only once the
    // turret is on target and reloaded, so a turret still turning starts no approach.
    if (aim && aim->ready && work(*object, kTurretReload) == 0 && clsWeaponOrder(object, view, aim->point)) {
        work(*object, kTurretReload) = wrapAdd(work(*object, kTurretReload), type->reloadTicks);
        // Added rather than set: when the recoil lasts longer than the reload, the rest of the
        // previous pull still has to be run back.
        work(*object, kTurretRecoil1) = wrapAdd(work(*object, kTurretRecoil1), type->gunValues[1]);
        if (barrel != nullptr) modelPullOffset(*barrel, type->gunValues[2], type->gunValues[1]);
        rock(object, aim->heading);
        // Reload and recoil are already charged and stay so even if no shot comes of this.
        fireFrom(view, object, {barrel, pitchNode, object->node}, 0, aim->point);
    }
    finish(object, view);
}

void cls08Think(ObjectRecord* object, ViewRecord* view) {
    if (disabled(object)) {
        finish(object, view);
        return;
    }
    const ObjectType* type = object->type;
    SceneNode* pitchNode = childOf(object->node, 0);
    SceneNode* barrels[2] = {childOf(pitchNode, 0), childOf(pitchNode, 1)};
    recover(*object, kTurretReload);
    recoilBack(*object, kTurretRecoil1, barrels[0]);
    recoilBack(*object, kTurretRecoil2, barrels[1]);
    const std::optional<Aim> aim = aimTurret(object, pitchNode);
    if (aim && aim->ready && work(*object, kTurretReload) == 0 && clsWeaponOrder(object, view, aim->point)) {
        // The barrels alternate, the second one first: count 0 picks index 1, count 1 picks index
        // 0. The same index selects the muzzle point and the recoil countdown.
        const uint32_t which = (work(*object, kTurretShotCount) & 1) != 0 ? 0 : 1;
        SceneNode* barrel = barrels[which];
        const uint32_t recoil = which == 0 ? kTurretRecoil1 : kTurretRecoil2;
        work(*object, kTurretReload) = wrapAdd(work(*object, kTurretReload), type->reloadTicks);
        work(*object, recoil) = wrapAdd(work(*object, recoil), type->gunValues[1]);
        if (barrel != nullptr) modelPullOffset(*barrel, type->gunValues[2], type->gunValues[1]);
        rock(object, aim->heading);
        fireFrom(view, object, {barrel, pitchNode, object->node}, which, aim->point);
        work(*object, kTurretShotCount) = wrapAdd(work(*object, kTurretShotCount), 1);
    }
    finish(object, view);
}

void cls09OnAdded(ObjectRecord* object, const ObjectType*) {
    const SceneNode* launcher = childOf(object->node, 0);
    // Must pick the same node as cls09Think, or the tubes found here would not be the ones fired
    // there.
    if (launcher == nullptr) launcher = object->node;
    // A tube's word is -1 where the launcher has no such muzzle, 0 when loaded, and otherwise the
    // reload time left.
    for (uint32_t i = 0; i < kLauncherTubeCount; ++i)
        set(*object, kLauncherTubes + 4 * i, modelPointFind(*launcher, kMuzzleGroup, i) != nullptr ? 0 : -1);
    set(*object, kLauncherSalvo, 0);
}

void cls09Think(ObjectRecord* object, ViewRecord* view) {
    if (disabled(object)) {
        finish(object, view);
        return;
    }
    const ObjectType* type = object->type;
    SceneNode* pitchNode = childOf(object->node, 0);
    SceneNode* launcher = pitchNode != nullptr ? pitchNode : object->node;
    const int32_t gs = speed();
    for (uint32_t i = 0; i < kLauncherTubeCount; ++i) {
        const uint32_t word = kLauncherTubes + 4 * i;
        const int32_t left = get(*object, word);
        if (left < 0) continue;  // a tube the launcher lacks
        // Bit i of the part mask follows tube i: set when loaded, cleared by its shot. With 5 left
        // at speed 8 the word becomes 0 and the bit is set at once; with 8 left the word becomes 0
        // in the other branch and the bit follows on the next tick.
        if (left - gs < 0) {
            launcher->partMask |= 1u << i;
            set(*object, word, 0);
        } else {
            set(*object, word, left - gs);
        }
    }
    set(*object, kLauncherSalvo, std::max(wrapSub(get(*object, kLauncherSalvo), gs), 0));
    const std::optional<Aim> aim = aimTurret(object, pitchNode);
    // The salvo word is the pause between two tubes, apart from each tube's own reload.
    if (aim && aim->ready && get(*object, kLauncherSalvo) == 0 && clsWeaponOrder(object, view, aim->point)) {
        ObjectRecord* target = targetObjectOf(object->unit);
        for (uint32_t i = 0; i < kLauncherTubeCount; ++i) {
            const uint32_t word = kLauncherTubes + 4 * i;
            // Skips tubes still loading as well as those marked -1.
            if (get(*object, word) != 0) continue;
            set(*object, word, type->reloadTicks);
            // A tube whose shot fails is marked like a missing one and skipped from then on; the
            // next loaded tube is tried in the same tick.
            if (!combatFireAlt(view, launcher, object->node, type->shot, i, aim->point, target)) {
                set(*object, word, -1);
                continue;
            }
            set(*object, kLauncherSalvo, type->gunValues[1]);
            rock(object, aim->heading);
            launcher->partMask &= ~(1u << i);
            // One tube per tick; the next has to wait until the salvo pause has run down.
            break;
        }
    }
    finish(object, view);
}

void clsWeaponSound(ObjectRecord* object, ViewRecord* view) {
    if (work(*object, 0x14) != 0 || work(*object, 0x18) != 0) {
        clsFeedSample(view, object, object->type->samples[2]);
    }
}

// Fills only the entries named here; the other entries of the method table keep what they hold.
void clsInstallWeaponMethods() {
    ObjectClassMethods& m = objectClassMethods;
    m.clsThink[5].set(cls05Think);
    m.clsThink[6].set(cls06Think);
    m.clsThink[7].set(cls07Think);
    m.clsThink[8].set(cls08Think);
    m.clsThink[9].set(cls09Think);
    m.clsThink[21].set(cls21Think);
    for (const uint32_t cls : {5u, 6u, 7u, 8u}) m.clsUpdateSound[cls].set(clsWeaponSound);
    m.clsUpdateSound[21].set(cls21Sound);
    m.clsOnAdded[9].set(cls09OnAdded);
    m.clsOnAdded[21].set(cls21OnAdded);
    m.clsOnRemoved[21].set(cls21OnRemoved);
    m.clsToOffsets[21].set(cls21ToOffsets);
    m.clsFromOffsets[21].set(cls21FromOffsets);
}
