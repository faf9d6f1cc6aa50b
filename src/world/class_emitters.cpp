// The shot and effect emitters of an object (exhaust, dust, sparks, the
// smoke of a chimney) and the smoke of a damaged object.
#include "engine3d/map_lattice.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/services.h"
#include "world/class_arith.h"
#include "world/class_methods.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/shots.h"
#include "world/units.h"

using namespace cls_arith;

namespace {

constexpr uint32_t kClassAircraft = 21;
constexpr uint32_t kEffectPointGroup = 6;
constexpr uint32_t kSmokePointGroup = 3;
constexpr uint32_t kEffectTypeRandomHeading = 2;  // an effect type whose first word is 2
// Class word offsets in the object record: the smoke countdown, read as signed, and the index of
// the next smoke point.
constexpr uint32_t kSmokeCountdown = 0x114;
constexpr uint32_t kSmokePoint = 0x118;

int32_t gameSpeed() { return static_cast<int32_t>(tickGameSpeed()); }
// Each call advances the shared generator, so how many draws are made, and in what order, is part
// of the lockstep state.
uint32_t draw() { return randomServices.randNext(); }

// A base interval and a random part below the second value (none for 0).
int32_t interval(const int32_t (&pair)[2]) {
    const int32_t base = pair[0];
    // The zero test keeps the remainder below from dividing by 0, and a fixed interval takes no
    // random number. The pair {100, 50} gives 100 to 149.
    if (pair[1] == 0) return base;
    return wadd(base, static_cast<int32_t>(draw() % static_cast<uint32_t>(pair[1])));
}

// The highest index among the node's points of the group, or none.
std::optional<uint32_t> highestPoint(const SceneNode& node, uint32_t group) {
    std::optional<uint32_t> highest;
    if (node.namedPoints == nullptr) return highest;
    for (uint32_t i = 0; i < node.namedPointCount; ++i) {
        const uint32_t key = node.namedPoints[i].key;
        // A key packs group * 16 + index: key 99 is group 6, index 3.
        if (key / 16 != group) continue;
        const uint32_t index = key % 16;
        if (!highest || index > *highest) highest = index;
    }
    return highest;
}

Vec3 nodePosition(const SceneNode& node) { return {nodeX(node), nodeY(node), nodeZ(node)}; }

Vec3 pointOr(const SceneNode& node, uint32_t group, uint32_t index) {
    // A group may have gaps in its numbering; an index without a point falls back to the node's
    // own position.
    const ModelNamedPoint* entry = modelPointFind(node, group, index);
    return entry != nullptr ? modelPointToWorld(node, *entry) : nodePosition(node);
}

void shotEmitter(ObjectRecord* object, ViewRecord* view) {
    const ObjectType* type = object->type;
    object->shotEmitterCountdown = wsub(object->shotEmitterCountdown, gameSpeed());
    if (object->shotEmitterCountdown > 0 || type->emitterShotId == -1) return;
    // Restarted before the shot pointer is tested, so a type whose shot is null still waits out
    // its interval and takes the same random draw.
    object->shotEmitterCountdown = interval(type->emitterShotInterval);
    if (type->emitterShot == nullptr) return;
    const SceneNode& node = *object->node;
    const Vec3 start = nodePosition(node);
    const Vec3 along = vecFromAngles(node.angles.elevation, node.angles.heading, 0x1000);
    // The target only gives the direction: it lies 0x1000 from the node along the node's elevation
    // and heading.
    const Vec3 target{wadd(start.x, along.x), wadd(start.y, along.y), wadd(start.z, along.z)};
    (void)shotSpawn(view, type->emitterShot, start, target, object->unit, nullptr);
}

void effectEmitter(ObjectRecord* object, ViewRecord* view) {
    const ObjectType* type = object->type;
    object->effectEmitterCountdown = wsub(object->effectEmitterCountdown, gameSpeed());
    if (object->effectEmitterCountdown > 0 || (type->emitterEffectId == 0 && type->waterEffectId == 0)) return;
    object->effectEmitterCountdown = interval(type->emitterEffectInterval);

    const SceneNode* pointsOf = object->node;
    // An aircraft's effect points are looked up on the first child node when there is one. A model
    // without points in the group still emits from the object's own node.
    if (type->objectClass == kClassAircraft && pointsOf->childCount > 0 && pointsOf->children[0] != nullptr) {
        pointsOf = pointsOf->children[0];
    }
    Vec3 at = nodePosition(*object->node);
    if (const auto highest = highestPoint(*pointsOf, kEffectPointGroup)) {
        // Highest index plus one, not the number of points: with points 0 and 2 the count is 3,
        // and index 1 lands on the node's position. In order, a running index of 5 gives 5 % 3 =
        // 2.
        const uint32_t count = *highest + 1;
        const uint32_t index =
            (type->flags & kObjTypeEmittersInOrder) != 0 ? object->emitterPointIndex % count : draw() % count;
        at = pointOr(*pointsOf, kEffectPointGroup, index);
    }
    const MapRecord* map = view != nullptr ? view->map : nullptr;
    // Water under the emitting point, not under the object's centre, picks the effect. A type may
    // have just one of the two, so the choice can be null and nothing is spawned.
    EffectType* effect = mapDepthAtVertex(map, at.x, at.y) > 0 ? type->waterEffect : type->emitterEffect;
    if (effect != nullptr) {
        const SceneNode& node = *object->node;
        NodeAngles angles = node.angles;
        if (effect->kind == kEffectTypeRandomHeading) {
            angles.heading = static_cast<Angle16>(draw() & 0xffff);
            // The top 12 bits of a draw take at most 0xfff off a quarter turn, so the elevation
            // stays within 0x3001 to 0x4000, close to upright.
            angles.elevation = wsub(0x4000, static_cast<int32_t>(draw() >> 20));
        }
        (void)effectSpawn(view, effect, at.x, at.y, at.z, angles.roll, angles.elevation, angles.heading, nullptr,
                          kEffectOwnerNone);
    }
    object->emitterPointIndex += 1;
}

}  // namespace

// The three steps share the random generator, so their order must stay the same on every machine.
void clsEmitterThink(ObjectRecord* object, ViewRecord* view) {
    if (object->node == nullptr || object->type == nullptr) return;
    shotEmitter(object, view);
    effectEmitter(object, view);
    clsDamageSmoke(object, view);
}

void clsDamageSmoke(ObjectRecord* object, ViewRecord* view) {
    if (object->node == nullptr || object->type == nullptr) return;
    const ObjectType* type = object->type;
    // The test for a maximum below 1 also keeps the percentage below from dividing by 0.
    if ((object->flags & (kObjRecycling | kObjRecycled)) != 0 || type->maxHitPoints < 1) return;
    // Widened to 64 bits so that the product cannot overflow. With a limit of 25 percent and 120
    // maximum hit points, 30 points give 25 and no smoke, 29 give 24 and smoke.
    if (static_cast<int64_t>(object->hitPoints) * 100 / type->maxHitPoints >= type->smokeHealthPercent) return;
    int32_t& countdown = reinterpret_cast<int32_t&>(objClassWord(*object, kSmokeCountdown));
    if (countdown > 0) countdown = wsub(countdown, gameSpeed());
    if (countdown > 0) return;
    countdown = interval(type->smokeInterval);

    const SceneNode& node = *object->node;
    uint32_t& next = objClassWord(*object, kSmokePoint);
    Vec3 at = nodePosition(node);
    // A point index names one of 16 points of its group.
    const ModelNamedPoint* entry = next < 16 ? modelPointFind(node, kSmokePointGroup, next) : nullptr;
    // Walks the smoke points in turn: with points 0 to 2, index 3 finds nothing, point 0 is used
    // again and the next index becomes 1. A model without smoke points smokes from the node's
    // position.
    if (entry != nullptr) {
        at = modelPointToWorld(node, *entry);
        next += 1;
    } else if (const ModelNamedPoint* first = modelPointFind(node, kSmokePointGroup, 0)) {
        at = modelPointToWorld(node, *first);
        next = 1;
    }
    const Angle16 heading = static_cast<Angle16>(draw() & 0xffff);
    // From 0x1fff to 0x3ffe: between an eighth of a turn and just under upright.
    const Angle16 elevation = wadd(0x1fff, static_cast<int32_t>(draw() & 0x1fff));
    if (type->smokeEffect != nullptr) {
        (void)effectSpawn(view, type->smokeEffect, at.x, at.y, at.z, node.angles.roll, elevation, heading, nullptr,
                          kEffectOwnerNone);
    }
}
