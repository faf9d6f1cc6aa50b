/*
 * Gives buildings and debris their behaviour per tick, their sounds and the bookkeeping when they
 * are added or removed, reached through method tables indexed by object class. Construction,
 * factory and airfield producers share one path: producerStep pays for a type from the owner's
 * queue, counts up its progress and reports the end, and the think method of the class then hands
 * out the product. State between ticks lives in class words of the object, which the added methods
 * set to a known start. Stock, capacity and the production queue live in the player record, so the
 * buildings of one owner work on the same numbers.
 */
#include "world/building_classes.h"

#include <algorithm>

#include "engine3d/fixed_math.h"
#include "engine3d/map_lattice.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/map_record.h"
#include "world/class_methods.h"
#include "world/fog_of_war.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_walks.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/speed_control.h"
#include "world/unit_orders.h"
#include "world/unit_types.h"
#include "world/units.h"
#include "world/weapon_classes.h"
#include "platform/wrapping.h"

namespace {

constexpr uint32_t kClassAircraft = 21;
constexpr uint32_t kClassAirfield = 22;
// Index 0 of this group is the inner exit, where a factory's unit appears, and index 1 the outer
// exit it drives to first.
constexpr uint32_t kExitGroup = 5;
constexpr uint32_t kLiftPointGroup = 1;


// Rates in the object types are multiplied by this before they are applied, so doors, lifts,
// rotations and build progress all scale together with the game speed.
int32_t speed() { return static_cast<int32_t>(tickGameSpeed()); }

int32_t get(ObjectRecord& o, uint32_t offset) { return static_cast<int32_t>(objClassWord(o, offset)); }
void set(ObjectRecord& o, uint32_t offset, int32_t value) { objClassWord(o, offset) = static_cast<uint32_t>(value); }
// The const_cast is there because objClassWord takes a mutable record; the word is only read here.
uint32_t getU(const ObjectRecord& o, uint32_t offset) { return objClassWord(const_cast<ObjectRecord&>(o), offset); }

// Gives null for an object without a node as well as for an index past the child count or the slot
// array, so a model may lack a part and the callers simply skip its movement.
SceneNode* child(const ObjectRecord* object, uint32_t index) {
    const SceneNode* node = object->node;
    if (node == nullptr || index >= std::min(node->childCount, kSceneNodeChildSlots)) return nullptr;
    return node->children[index];
}

// Null means nobody can be charged or credited: the object has no unit, or the owner index lies
// outside the player table.
PlayerRecord* ownerRecord(const ObjectRecord* object) {
    if (object->unit == nullptr || object->unit->owner >= kPlayerCount) return nullptr;
    return &playerWorld.records[object->unit->owner];
}

// Guards what only the player at this machine should notice, such as films and popup refreshes; a
// null view counts as not local.
bool isLocal(const ObjectRecord* object, const ViewRecord* view) {
    return view != nullptr && object->unit != nullptr && object->unit->owner == view->localPlayerIndex;
}

bool fastBuild() { return tickSession.sessionFlags != nullptr && (*tickSession.sessionFlags & kSessionFlagFastBuild) != 0; }

Vec3 nodePosition(const SceneNode* node) { return {node->world.t[0], node->world.t[1], node->world.t[2]}; }

// The named point in world coordinates, or the node's position.
Vec3 pointOr(const SceneNode* node, uint32_t group, uint32_t index) {
    if (const ModelNamedPoint* p = modelPointFind(*node, group, index)) return modelPointToWorld(*node, *p);
    return nodePosition(node);
}

// The map cell nearest the point, inside the map less its border ring.
std::optional<MapCell> nearestInnerCell(const MapRecord* map, int32_t x, int32_t y) {
    // Lattice positions carry 12 fraction bits, so adding 0x800 before the shift rounds to the
    // nearest cell: 0x17ff gives 1 and 0x1800 gives 2. The sum is made in 64 bits so that it
    // cannot overflow. On a map 64 wide the columns 1 to 62 are accepted; 0 and 63 are border and
    // give nothing.
    if (map == nullptr) return std::nullopt;
    const MapRecordView view = MapRecordView::of(const_cast<MapRecord*>(map));
    const LatticePoint p = mapWorldToLattice(x, y);
    const int64_t column = (int64_t{p.column} + 0x800) >> 12;
    const int64_t row = (int64_t{p.row} + 0x800) >> 12;
    if (column < 1 || row < 1 || column + 1 >= int64_t{view.width()} || row + 1 >= int64_t{view.height()})
        return std::nullopt;
    return view.cell(static_cast<uint32_t>(row), static_cast<uint32_t>(column));
}

void markChanged(SceneNode* node) {
    if (node != nullptr) node->flags |= kNodeChanged;
}

// The three animated parts, without the smoke.
void animate(ObjectRecord* object) {
    const ObjectType* type = object->type;
    const int32_t gs = speed();
    if (SceneNode* one = child(object, 0)) {
        // Headings are 16-bit angles held in a wider integer, so the mask wraps a full turn:
        // 0xff00 + 0x200 becomes 0x100. Negative rates wrap the same way.
        one->parentAngles.heading = wrapAdd(one->parentAngles.heading, wrapMul(type->headingRate, gs)) & 0xffff;
        markChanged(one);
    }
    if (SceneNode* two = child(object, 1)) {
        two->parentAngles.heading =
            wrapAdd(two->parentAngles.heading, wrapMul(type->headingAcceleration, gs)) & 0xffff;
        markChanged(two);
    }
    if (SceneNode* three = child(object, 2)) {
        const int32_t step = wrapMul(type->pitchRate, gs);
        int32_t& z = three->parentOffset.z;
        // The third part swings between limits[0] and limits[1], and kObjAnimDirection remembers
        // that it is on the way down. Each end is clamped before the direction turns: with limits
        // 0 and 10 and a step of 4, z runs 4, 8, 10, 6, 2, 0 and then rises again.
        if ((object->flags & kObjAnimDirection) == 0) {
            z = wrapAdd(z, step);
            if (z >= type->limits[1]) {
                z = type->limits[1];
                object->flags |= kObjAnimDirection;
            }
        } else {
            z = wrapSub(z, step);
            if (z <= type->limits[0]) {
                z = type->limits[0];
                object->flags &= ~kObjAnimDirection;
            }
        }
        markChanged(three);
    }
    // One update from the root after the parts have moved covers all three, instead of one for
    // each part.
    if (object->node != nullptr) modelUpdate(*object->node);
}

// The emitters and the part animation: the smoke comes with the emitters.
void emitAndAnimate(ObjectRecord* object, ViewRecord* view) {
    animate(object);
    clsEmitterThink(object, view);
}

bool unpoweredOrDestroyed(const ObjectRecord* object) { return (object->flags & (kObjUnpowered | kObjDestroyed)) != 0; }

// The producer needs both a unit and a node, as neither is tested here. An unknown unit type, or
// one without a root part, queues nothing.
void queueFilm(const ObjectRecord* producer, uint32_t typeId, uint32_t priority, int32_t heading) {
    Result<UnitType*> type = unitTypeById(typeId);
    if (!type || (*type)->rootPart == nullptr) return;
    Result<ObjectType*> lead = unitPartObjectType((*type)->rootPart, producer->unit->owner);
    if (!lead) return;
    ObjectType* leadType = *lead;
    // The count sits on the lead part's object type as resolved for this owner, not on the
    // producer. The first unit of a type received therefore shows film 0 and every later one film
    // 1, whichever building made it.
    const int32_t film = leadType->videoMessages[leadType->receivedCount == 0 ? 0 : 1];
    ++leadType->receivedCount;
    const SceneNode* node = producer->node;
    playerRoutines.queueVideoMessage(PlayerVideoMessage{.film = static_cast<uint32_t>(film),
                                                        .priority = priority,
                                                        .positioned = true,
                                                        .x = node->world.t[0],
                                                        .y = node->world.t[1],
                                                        .heading = heading & 0xffff});
}

// ---- Producers ---------------------------------------------------------------------

enum class Producer { construction, factory, airfield };

// A factory's range comes from its type data: one bit shared between classValues[1] and the unit
// type's flags is enough. A factory value of 0x6 accepts unit types flagged 0x2 or 0x4, while the
// other two kinds test a fixed flag.
bool builds(Producer kind, const ObjectType* type, const UnitType* unitType) {
    switch (kind) {
        case Producer::construction:
            return (unitType->flags & kUnitTypeConstruction) != 0;
        case Producer::factory:
            return (unitType->flags & static_cast<uint32_t>(type->classValues[1])) != 0;
        case Producer::airfield:
            return (unitType->flags & 0x8) != 0;
    }
    return false;
}

// The first queued type the producer builds and the owner can pay is paid
// and taken from the queue.
bool takeFromQueue(ObjectRecord* object, Producer kind) {
    PlayerRecord* owner = ownerRecord(object);
    if (owner == nullptr) return false;
    const uint32_t count = std::min(owner->queueCount, kPlayerListEntries);
    // An entry that this producer cannot build or the owner cannot pay is passed over and does not
    // block those behind it. With a stock of 500 and queued prices of 800 and 300, the second
    // entry is taken, the stock falls to 200 and the first stays queued.
    for (uint32_t i = 0; i < count; ++i) {
        const UnitType* type = owner->productionQueue[i];
        if (type == nullptr || !builds(kind, object->type, type) || type->price > owner->stockA) continue;
        owner->stockA = wrapSub(owner->stockA, type->price);
        // Closing the gap keeps the order of the remaining entries, and the freed last slot is
        // cleared so that no stale pointer is left behind the new count.
        for (uint32_t k = i; k + 1 < count; ++k) owner->productionQueue[k] = owner->productionQueue[k + 1];
        owner->productionQueue[count - 1] = nullptr;
        owner->queueCount = count - 1;
        // Fast building takes a sixteenth of the time; the added 1 keeps short times above zero. A
        // build time of 160 becomes 11, and one of 10 becomes 1.
        const int32_t time = fastBuild() ? (type->buildTime >> 4) + 1 : type->buildTime;
        set(*object, kProduceType, static_cast<int32_t>(type->id));
        set(*object, kProduceProgress, 0);
        set(*object, kProduceDuration, time);
        set(*object, kProduceEnergy, type->buildEnergy);
        // The same amount is kept in kProduceEnergy, so releaseEnergy later takes off exactly what
        // was added here.
        object->energyDemand = wrapAdd(object->energyDemand, type->buildEnergy);
        set(*object, kind == Producer::airfield ? kAirfieldProducing : kProduceState, 1);
        object->flags |= kObjProducing;
        return true;
    }
    return false;
}

// Clearing the word after the subtraction makes a second call harmless to the demand, as it would
// subtract 0.
void releaseEnergy(ObjectRecord* object) {
    object->energyDemand = wrapSub(object->energyDemand, get(*object, kProduceEnergy));
    set(*object, kProduceEnergy, 0);
}

enum class Step { nothing, building, finished };

// The shared idle and building step; `finished` when the build time is up
// (the caller hands out the product and ends the production).
Step producerStep(ObjectRecord* object, ViewRecord* view, Producer kind) {
    // A running research comes before everything else: production neither starts nor advances
    // meanwhile, and its progress word keeps its value until the research flag goes.
    const uint32_t flags = object->flags;
    if ((flags & kObjResearching) != 0) {
        if (!unpoweredOrDestroyed(object)) emitAndAnimate(object, view);
        return Step::nothing;
    }
    const uint32_t stateWord = kind == Producer::airfield ? kAirfieldProducing : kProduceState;
    const bool idle = get(*object, stateWord) == 0;
    // A research waiting for payment is paid only once the production under
    // way has ended, so it holds back the next product, never the current
    // one: otherwise each would wait for the other for ever.
    const uint32_t stops = idle ? kObjProducerIdleMask : kObjProducerIdleMask & ~kObjResearchWaiting;
    if ((flags & stops) != 0) return Step::nothing;
    if (idle) {
        // The limit counts every aircraft that belongs to the airfield, also those in flight. It
        // is tested only while idle, since a product already paid for was within the limit when it
        // began.
        if (kind == Producer::airfield &&
            get(*object, kAirfieldCount) >= object->type->classValues[1])
            return Step::nothing;
        // Taking a type only sets up the production words; progress begins with the next call.
        // When nothing suitable is queued the state stays idle and the queue is searched again on
        // the next call.
        takeFromQueue(object, kind);
        return Step::nothing;
    }
    set(*object, kProduceProgress, wrapAdd(get(*object, kProduceProgress), speed()));
    emitAndAnimate(object, view);
    // Nothing resets the progress here, so a caller that cannot hand out its product just returns
    // and gets `finished` again on the next tick, provided no flag stops the producer.
    return get(*object, kProduceProgress) >= get(*object, kProduceDuration) ? Step::finished : Step::building;
}

// The state word is passed in because the airfield keeps its producing state in a different word
// from the other two producers.
void endProduction(ObjectRecord* object, uint32_t stateWord) {
    releaseEnergy(object);
    set(*object, stateWord, 0);
    object->flags &= ~kObjProducing;
}

// The door is the root node's texture offset v. A positive limit moves it up to that limit, a
// limit of 0 moves it back to 0, and true is returned on arrival. With a step of 300 and a limit
// of 1000, v goes 300, 600, 900, 1000, and the fourth call returns true. The object must have a
// node.
bool doorTowards(ObjectRecord* object, int32_t limit) {
    SceneNode* node = object->node;
    const int32_t step = wrapMul(object->type->topSpeed, speed());
    int32_t& v = node->textureAnim1.v;
    if (limit > 0) {
        v = std::min(wrapAdd(v, step), limit);
        return v >= limit;
    }
    v = std::max(wrapSub(v, step), 0);
    return v <= 0;
}

// ---- Airfield ------------------------------------------------------------------------

uint32_t slotType(const ObjectRecord& airfield, uint32_t slot) { return getU(airfield, kAirfieldSlots + 4 * slot); }

// The waiting missions of the three routes are packed into one word, a byte for each: 0x00020103
// means 3 for route 0, 1 for route 1 and 2 for route 2.
uint32_t missionCount(const ObjectRecord& airfield, uint32_t route) {
    return getU(airfield, kAirfieldMissions) >> (8 * route) & 0xff;
}

// A launch runs through door opening, lift rising, lift up, lift falling, door closing and done,
// then back to idle, with at most one change of state per call. Lift up has no case of its own:
// the airfield waits there until the aircraft changes the state word. A new mission is looked at
// only in the idle state, so one aircraft is launched at a time.
void airfieldLaunches(ObjectRecord* airfield, ViewRecord* view) {
    const ObjectType* type = airfield->type;
    const int32_t gs = speed();
    switch (getU(*airfield, kAirfieldLaunch)) {
        case kLaunchIdle: {
            if (unpoweredOrDestroyed(airfield)) break;
            const std::array<uint32_t, 3> routeTypes = orderRoutines.routeTypeIds();
            // Lower routes go first, and at most one mission is handled per tick: the break below
            // leaves the loop whether or not an aircraft was found.
            for (uint32_t r = 0; r < 3; ++r) {
                if (missionCount(*airfield, r) == 0) continue;
                // The byte is known to be above zero, so the subtraction cannot borrow from the
                // next route's count. The mission is used up before an aircraft is looked for, so
                // a request that no aircraft can fill is dropped and not repeated each tick.
                objClassWord(*airfield, kAirfieldMissions) -= 1u << (8 * r);
                // Each route takes 12 bytes: target x, target y and heading.
                const uint32_t route = kAirfieldRoutes + 12 * r;
                if (cls22ProduceUnit(airfield, view, routeTypes[r], get(*airfield, route), get(*airfield, route + 4),
                                     get(*airfield, route + 8))) {
                    set(*airfield, kAirfieldLaunch, kLaunchDoorOpening);
                    clsPlaySample(view, airfield, type->classSamples[0]);
                }
                break;
            }
            break;
        }
        case kLaunchDoorOpening:
            if (doorTowards(airfield, kDoorOpen)) {
                set(*airfield, kAirfieldLaunch, kLaunchLiftRising);
                clsPlaySample(view, airfield, type->classSamples[1]);
            }
            break;
        case kLaunchLiftRising:
            // A model without a lift part skips the wait and goes straight on to the next state,
            // so a launch cannot get stuck here.
            if (SceneNode* lift = child(airfield, 0)) {
                lift->parentOffset.z = std::min(wrapAdd(lift->parentOffset.z, wrapMul(type->classValues[2], gs)),
                                                type->classValues[3]);
                markChanged(lift);
                if (lift->parentOffset.z < type->classValues[3]) break;
            }
            set(*airfield, kAirfieldLaunch, kLaunchLiftUp);
            break;
        case kLaunchLiftFalling: {
            Vec3 rest{};
            // The lift's lower stop comes from the model's named point, while its upper stop,
            // classValues[3], comes from the type.
            modelPointGet(*airfield->node, kLiftPointGroup, 0, rest);
            if (SceneNode* lift = child(airfield, 0)) {
                lift->parentOffset.z = std::max(wrapSub(lift->parentOffset.z, wrapMul(type->classValues[2], gs)), rest.z);
                markChanged(lift);
                if (lift->parentOffset.z > rest.z) break;
            }
            set(*airfield, kAirfieldLaunch, kLaunchDoorClosing);
            clsPlaySample(view, airfield, type->classSamples[0]);
            break;
        }
        case kLaunchDoorClosing:
            if (doorTowards(airfield, 0)) set(*airfield, kAirfieldLaunch, kLaunchDone);
            break;
        case kLaunchDone:
            set(*airfield, kAirfieldLaunch, kLaunchIdle);
            break;
        default:  // 3: the aircraft on the lift takes off and moves the state on
            break;
    }
    if (airfield->node != nullptr) modelUpdate(*airfield->node);
}

// Every aircraft of the airfield that is not itself being recycled destroys
// itself.
void recallAircraft(ObjectRecord* airfield, ViewRecord* view) {
    // Aircraft refer to their airfield by its object offset, not by pointer, so the comparison is
    // made on offsets.
    const uint32_t self = objOffset(airfield);
    for (SceneNode* node = view->activeHead; node != nullptr;) {
        // The next node is fetched first because destroying the unit may take the current node out
        // of the list.
        SceneNode* next = node->next;
        auto* lead = node->kind == kNodeKindUnitPart ? static_cast<ObjectRecord*>(node->owner) : nullptr;
        if (lead != nullptr && lead->type != nullptr && lead->type->objectClass == kClassAircraft &&
            getU(*lead, kAircraftAirfield) == self && (lead->flags & kObjRecycling) == 0 && lead->unit != nullptr)
            unitSelfDestruct(lead->unit, view);
        node = next;
    }
}

// ---- Stores ----------------------------------------------------------------------

struct Store {
    // Both pointers lead into the owner's player record, so writing through them changes the
    // totals that all buildings of that player use.
    int32_t* stock;
    int32_t* capacity;
};

std::optional<Store> storeOf(const ObjectRecord* object, const ObjectType* type) {
    PlayerRecord* owner = ownerRecord(object);
    if (owner == nullptr) return std::nullopt;
    if (type->classValues[0] == 1) return Store{&owner->stockB, &owner->capacityB};
    return Store{&owner->stockA, &owner->capacityA};
}

void storeAdded(ObjectRecord* object, const ObjectType* type, uint32_t constructionChild) {
    if (const auto store = storeOf(object, type)) *store->capacity = wrapAdd(*store->capacity, type->classValues[1]);
    // The unit's goal.y serves as a marker here, not as a coordinate: the value
    // kKeepConstructionPart leaves the construction part on the model. An object without a unit
    // loses the part.
    if (object->unit != nullptr && static_cast<uint32_t>(object->unit->goal.y) == kKeepConstructionPart) return;
    if (SceneNode* part = child(object, constructionChild)) objFreeNodes(part);
}

void storeRemoved(ObjectRecord* object, const ObjectType* type) {
    const auto store = storeOf(object, type);
    if (!store) return;
    // Stock is lost only when the building was destroyed, which shows as fewer than 2 hit points
    // without kObjGone. In other cases only the capacity shrinks.
    const bool destroyed = object->hitPoints < 2 && (object->flags & kObjGone) == 0;
    // A store that goes with no capacity recorded takes no share (no
    // division by 0).
    if (destroyed && *store->capacity != 0) {
        // The building takes its proportional part of the stock with it, so the fill ratio stays
        // the same. With a stock of 600, a capacity of 1000 and 250 from this building, 150 is
        // lost, leaving 450 of 750. The share needs the old capacity, so it is worked out before
        // the capacity is reduced, and in 64 bits because the product can exceed 32.
        const int64_t share = int64_t{type->classValues[1]} * *store->stock / *store->capacity;
        *store->stock = static_cast<int32_t>(static_cast<int64_t>(*store->stock) - share);
    }
    *store->capacity = wrapSub(*store->capacity, type->classValues[1]);
}

void extractorRecordYield(ObjectRecord* extractor, int32_t amount) { set(*extractor, kExtractorYield, amount); }

// A recycled airfield also gives back a share of the aircraft at home.
void recycleRefund(ObjectRecord* airfield) {
    if (PlayerRecord* owner = ownerRecord(airfield)) owner->stockA = wrapAdd(owner->stockA, cls22RecycleRefund(airfield));
}

}  // namespace

// ---- Shared ------------------------------------------------------------------------

void clsPlaySample(ViewRecord* view, const ObjectRecord* object, int32_t sample) {
    // Sample 0 stands for no sound. The position must also be known to the view, so sounds do not
    // give away buildings in places the player has not discovered.
    if (sample == 0 || view == nullptr || object->node == nullptr) return;
    const Vec3 at = nodePosition(object->node);
    if (!areaIsKnown(view, at.x, at.y)) return;
    cuePlayAt(motionRoutines.sampleEmitter(view, sample), at, static_cast<uint32_t>(object->type->soundVolume),
              static_cast<uint32_t>(object->type->soundRange));
}

// Applies the same tests as clsPlaySample but feeds the emitter; the sound methods use it for
// running noises, while clsPlaySample marks single events such as a door starting to move.
void clsFeedSample(ViewRecord* view, const ObjectRecord* object, int32_t sample) {
    if (sample == 0 || view == nullptr || object->node == nullptr) return;
    const Vec3 at = nodePosition(object->node);
    if (!areaIsKnown(view, at.x, at.y)) return;
    cueFeedEmitter(motionRoutines.sampleEmitter(view, sample), at, static_cast<uint32_t>(object->type->soundVolume),
                   static_cast<uint32_t>(object->type->soundRange));
}

void clsAnimateParts(ObjectRecord* object, ViewRecord* view) {
    if ((object->flags & kObjUnpowered) == 0) {
        // kObjAttributesUnpowered records the power state for which the unit's attributes were
        // last computed. They are recomputed only when the power goes or returns, not on every
        // tick.
        if ((object->flags & kObjAttributesUnpowered) != 0) {
            object->flags &= ~kObjAttributesUnpowered;
            if (object->unit != nullptr) unitComputeAttributes(object->unit);
        }
        animate(object);
    } else if ((object->flags & kObjAttributesUnpowered) == 0) {
        object->flags |= kObjAttributesUnpowered;
        if (object->unit != nullptr) unitComputeAttributes(object->unit);
    }
    clsDamageSmoke(object, view);
}

void cls04Think(ObjectRecord* object, ViewRecord* view) {
    // A type with animateWhileResearching at 0 runs whenever it has power; any other value ties
    // the animation to a running research.
    const bool works = object->type->animateWhileResearching == 0 || (object->flags & kObjResearching) != 0;
    if (!unpoweredOrDestroyed(object) && works) {
        emitAndAnimate(object, view);
        return;
    }
    // The smoke is called only on this path because emitAndAnimate already brings it along with
    // the emitters.
    clsDamageSmoke(object, view);
}

// ---- Construction producer ---------------------------------------------------------

void cls11OnAdded(ObjectRecord* object, const ObjectType*) {
    for (const uint32_t w : {kProduceState, kProduceProgress, kProduceDuration, kProduceEnergy, kProduceType})
        set(*object, w, 0);
}

void cls11Think(ObjectRecord* object, ViewRecord* view) {
    // While the pending list is full the method returns before endProduction, so the energy demand
    // and kObjProducing stay in force and the hand-over is tried again on the next tick. An
    // unknown unit type ends the production without a product.
    if (producerStep(object, view, Producer::construction) != Step::finished) return;
    const uint32_t typeId = getU(*object, kProduceType);
    const UnitType* type = playerFindUnitType(typeId);
    // A full list of pending constructions keeps the finished one here
    // until there is room again: it has been paid for.
    if (type != nullptr && !playerAddPending(object->unit->owner, type)) return;
    endProduction(object, kProduceState);
    if (type == nullptr || !isLocal(object, view)) return;
    playerRoutines.refreshAllPopups();
    // With 0x10000 to a full turn, 0x1800 turns the film's heading 33.75 degrees from that of the
    // building.
    queueFilm(object, typeId, 3, wrapAdd(object->node->angles.heading, 0x1800));
}

// ---- Debris ----------------------------------------------------------------------------

void cls12OnAdded(ObjectRecord* object, const ObjectType*) { set(*object, kDebrisDepth, 0); }

// Debris sinks with a negative topSpeed: the step is added to the height and subtracted from
// kDebrisDepth, which thus counts up. With a step of -20 and a model 100 high, the depth is 100
// after five ticks and 120 after six, and only then is the object removed. Without a model the
// extent is 0, so the first downward step removes it.
void cls12Think(ObjectRecord* object, ViewRecord* view) {
    clsEmitterThink(object, view);
    const int32_t step = wrapMul(object->type->topSpeed, speed());
    SceneNode* node = object->node;
    node->world.t[2] = wrapAdd(node->world.t[2], step);
    node->flags |= kNodeChanged;
    set(*object, kDebrisDepth, wrapSub(get(*object, kDebrisDepth), step));
    const ModelFile* model = node->model;
    const int64_t extent = model != nullptr ? int64_t{model->maxZ} - model->minZ : 0;
    if (get(*object, kDebrisDepth) > extent) {
        objRemoveTree(object, view);
        // The object and its node must not be touched after the removal, hence the return before
        // modelUpdate.
        return;
    }
    modelUpdate(*node);
}

// ---- Unit factory -----------------------------------------------------------------------

void cls13OnAdded(ObjectRecord* object, const ObjectType* type) {
    for (const uint32_t w : {kProduceType, kProduceProgress, kProduceDuration, kFactoryUnit, kProduceEnergy,
                             kProduceState, kFactoryExitX, kFactoryExitY})
        set(*object, w, 0);
    set(*object, kFactoryFlags, 1);
    SceneNode* node = object->node;
    // The scroll flag and the texture values belong to the door that doorTowards later moves.
    node->flags |= kNodeScroll1;
    node->textureAnim1 = {type->classValues[0], 0, 0};
}

// Nothing to convert: kFactoryUnit already holds an offset and not a pointer.
void cls13ToOffsets(ObjectRecord*) {}

void cls13FromOffsets(ObjectRecord* object) {
    // An offset that no longer leads to a unit is replaced by 0, the value the factory uses for no
    // unit.
    if (unitFromOffset(getU(*object, kFactoryUnit)) == nullptr) set(*object, kFactoryUnit, 0);
}

void cls13Think(ObjectRecord* object, ViewRecord* view) {
    SceneNode* node = object->node;
    if (SceneNode* fourth = child(object, 3)) objFreeNodes(fourth);
    // Bit 0, set when the factory is added, means that the exit target has not been filled in yet.
    // It starts as the factory's own outer exit and the bit is then cleared, so a target written
    // later is not overwritten.
    if ((getU(*object, kFactoryFlags) & 1) != 0) {
        const Vec3 exit = pointOr(node, kExitGroup, 1);
        set(*object, kFactoryExitX, exit.x);
        set(*object, kFactoryExitY, exit.y);
        objClassWord(*object, kFactoryFlags) &= ~1u;
    }
    const ObjectType* type = object->type;
    UnitRecord* unit = unitFromOffset(getU(*object, kFactoryUnit));
    switch (getU(*object, kProduceState)) {
        case kFactoryOpening:
            if (!doorTowards(object, kDoorOpen)) return;
            set(*object, kProduceState, kFactoryLeaving);
            if (unit != nullptr && unit->node != nullptr) {
                const Vec3 outer = pointOr(node, kExitGroup, 1);
                // The unit goes by the outer exit first and then on to the stored exit target,
                // which may be a different place.
                orderMoveVia(unit, outer.x, outer.y, get(*object, kFactoryExitX), get(*object, kFactoryExitY));
            }
            return;
        // The unit counts as still inside while its lead's dockLink points to this factory. This
        // method sets the link at creation but does not clear it, so the door stays open until the
        // link changes or the unit is gone.
        case kFactoryLeaving:
            // A unit that is gone has left too.
            if (unit != nullptr && unit->node != nullptr && unit->lead != nullptr && unit->lead->dockLink == object)
                return;
            set(*object, kProduceState, kFactoryClosing);
            set(*object, kFactoryUnit, 0);
            clsPlaySample(view, object, type->classSamples[0]);
            return;
        case kFactoryClosing:
            if (!doorTowards(object, 0)) return;
            set(*object, kProduceState, kFactoryIdle);
            // The flag is dropped only now, so the factory counts as producing until its door is
            // shut behind the unit.
            object->flags &= ~kObjProducing;
            return;
        // Idle and building go on to producerStep. The door states above all return first, so no
        // new product is paid for while the last one is still leaving.
        default:
            break;
    }
    if (producerStep(object, view, Producer::factory) != Step::finished) return;
    // The new unit appears at the inner exit facing the outer one; when it
    // cannot be created the factory keeps it and tries again next tick.
    const Vec3 inner = pointOr(node, kExitGroup, 0);
    const Vec3 outer = pointOr(node, kExitGroup, 1);
    const Angle16 heading = angAtan2(wrapSub(outer.y, inner.y), wrapSub(outer.x, inner.x));
    const uint32_t typeId = getU(*object, kProduceType);
    Result<UnitRecord*> made = unitCreate(view, typeId, object->unit->owner, inner.x, inner.y, heading,
                                          kUnitCreateGrantTechs);
    // Nothing has been changed yet at this point, so a failed creation leaves the finished
    // production as it was for the next attempt.
    if (!made) return;
    UnitRecord* created = *made;
    // Only the energy is released here. endProduction would also set the state to 0 and clear
    // kObjProducing, but the door sequence still has to run.
    releaseEnergy(object);
    set(*object, kProduceState, kFactoryOpening);
    if (PlayerRecord* owner = ownerRecord(object)) owner->unitsProduced = wrapAdd(owner->unitsProduced, 1);
    created->orderFlags |= kOrderHomeFollows | kOrderHeld;
    // This link is what the leaving state watches to learn whether the unit has driven out.
    created->lead->dockLink = object;
    clsPlaySample(view, object, type->classSamples[0]);
    set(*object, kFactoryUnit, static_cast<int32_t>(unitOffset(created)));
    if (isLocal(object, view)) queueFilm(object, typeId, 2, wrapAdd(node->angles.heading, 0x8800));
}

// ---- Extractor, store, power plant ----------------------------------------------------------

void cls14OnAdded(ObjectRecord* object, const ObjectType* type) {
    storeAdded(object, type, 3);
    set(*object, kExtractorYield, 0);
}

void cls14OnRemoved(ObjectRecord* object, const ObjectType* type) {
    storeRemoved(object, type);
    if (object->node == nullptr || object->node->view == nullptr) return;
    const SceneNode* node = object->node;
    if (const auto cell = nearestInnerCell(node->view->map, node->world.t[0], node->world.t[1])) {
        // The entry is cleared only if it names this extractor, since another one may have put its
        // own offset there.
        if (cell->word(kCellClaimingExtractor) == objOffset(object)) cell->setWord(kCellClaimingExtractor, 0);
        cell->setWord(kCellExtractorClaim, 0);
    }
}

void cls14Think(ObjectRecord* object, ViewRecord* view) {
    // The threshold matches storeRemoved: with fewer than 2 hit points the building counts as
    // destroyed and no longer claims its cell.
    if (object->hitPoints > 1 && !unpoweredOrDestroyed(object) && object->unit != nullptr && view != nullptr) {
        const ObjectType* type = object->type;
        const uint32_t resource = type->classValues[0] == 1 ? kCellResourceB : kCellResourceA;
        const SceneNode* node = object->node;
        if (const auto cell = nearestInnerCell(view->map, node->world.t[0], node->world.t[1])) {
            // The claim packs three values into one word: owner from bit 13, the resource flag,
            // and classValues[2] from bit 24. Owner 3 with a class value of 5 gives 0x05006000
            // plus the resource flag. It is written on each working tick, even when the cell turns
            // out not to carry the resource.
            cell->setWord(kCellExtractorClaim, (object->unit->owner << 13) | resource |
                                                   (static_cast<uint32_t>(type->classValues[2]) << 24));
            // Only a cell that really has the resource records this extractor's offset and lets it
            // animate; otherwise the extractor falls through to plain damage smoke.
            if ((cell->flags() & resource) != 0) {
                cell->setWord(kCellClaimingExtractor, objOffset(object));
                emitAndAnimate(object, view);
                return;
            }
        }
    }
    clsDamageSmoke(object, view);
}

void cls15OnAdded(ObjectRecord* object, const ObjectType* type) { storeAdded(object, type, 1); }
void cls15OnRemoved(ObjectRecord* object, const ObjectType* type) { storeRemoved(object, type); }

void cls15Think(ObjectRecord* object, ViewRecord* view) {
    const ObjectType* type = object->type;
    if (SceneNode* gauge = child(object, 0); gauge != nullptr) {
        // The gauge shows the owner's whole stock, not a content of this building, so stores with
        // the same limits and resource stand at the same level. With limits 10 and 110, a stock of
        // 600 and a capacity of 1000, the fill is 60 and the gauge stands at 70.
        const auto store = storeOf(object, type);
        // An empty capacity shows the gauge at its lower limit.
        const int64_t fill = store && *store->capacity != 0
                                 ? (int64_t{type->limits[1]} - type->limits[0]) * *store->stock / *store->capacity
                                 : 0;
        gauge->parentOffset.z = static_cast<int32_t>(type->limits[0] + fill);
        markChanged(gauge);
        modelUpdate(*object->node);
    }
    clsDamageSmoke(object, view);
}

// The removed method subtracts the same classValues[0], so the two must stay mirror images or the
// owner's energy capacity drifts with each plant built and lost.
void cls16OnAdded(ObjectRecord* object, const ObjectType* type) {
    if (PlayerRecord* owner = ownerRecord(object))
        owner->energyCapacity = wrapAdd(owner->energyCapacity, type->classValues[0]);
}

void cls16OnRemoved(ObjectRecord* object, const ObjectType* type) {
    if (PlayerRecord* owner = ownerRecord(object))
        owner->energyCapacity = wrapSub(owner->energyCapacity, type->classValues[0]);
}

// ---- Airfield ----------------------------------------------------------------------------------

void cls22OnAdded(ObjectRecord* object, const ObjectType* type) {
    // Clears 32 words in one go, which covers the slots, routes, counters and launch state without
    // naming them.
    for (uint32_t w = 0x60; w <= 0xdc; w += 4) set(*object, w, 0);
    SceneNode* node = object->node;
    node->flags |= kNodeScroll1;
    node->textureAnim1 = {type->classValues[0], 0, 0};
}

void cls22Think(ObjectRecord* object, ViewRecord* view) {
    if (producerStep(object, view, Producer::airfield) == Step::finished) {
        const uint32_t typeId = getU(*object, kProduceType);
        endProduction(object, kAirfieldProducing);
        uint32_t slot = 0;
        // The search runs downwards, so a new aircraft takes the highest free slot, while
        // cls22ProduceUnit looks for one to launch from slot 0 upwards. A type id of 0 marks a
        // free slot.
        for (uint32_t s = kAirfieldSlotCount; s-- > 0;) {
            if (slotType(*object, s) == 0) {
                slot = s;
                break;
            }
        }
        set(*object, kAirfieldSlots + 4 * slot, static_cast<int32_t>(typeId));
        if (PlayerRecord* owner = ownerRecord(object)) owner->unitsProduced = wrapAdd(owner->unitsProduced, 1);
        set(*object, kAirfieldCount, wrapAdd(get(*object, kAirfieldCount), 1));
        set(*object, kAirfieldAtHome, wrapAdd(get(*object, kAirfieldAtHome), 1));
        if (isLocal(object, view)) queueFilm(object, typeId, 3, view->camera.yaw);
    }
    // Launches go on whether or not something is being produced, as the two use separate state
    // words.
    airfieldLaunches(object, view);
    if ((object->flags & kObjRecycling) != 0 && view != nullptr) recallAircraft(object, view);
}

bool cls22ProduceUnit(ObjectRecord* airfield, ViewRecord* view, uint32_t typeId, int32_t x, int32_t y,
                      int32_t heading) {
    // Free slots hold type 0, so a request for type 0 would match one of them and has to be
    // refused first.
    if (typeId == 0 || airfield->unit == nullptr) return false;
    for (uint32_t s = 0; s < kAirfieldSlotCount; ++s) {
        // kAirfieldOut has one bit for each slot: 0x5 means that the aircraft of slots 0 and 2 are
        // away. An aircraft in flight keeps its slot, so it still counts towards the airfield's
        // limit.
        if (slotType(*airfield, s) != typeId || (getU(*airfield, kAirfieldOut) >> s & 1) != 0) continue;
        const SceneNode* node = airfield->node;
        Result<UnitRecord*> made = unitCreate(view, typeId, airfield->unit->owner, node->world.t[0], node->world.t[1],
                                              node->angles.heading, 0);
        if (!made) return false;
        // The slot is marked and the number at home reduced only after the unit exists, so a
        // failed creation leaves the airfield unchanged.
        objClassWord(*airfield, kAirfieldOut) |= 1u << s;
        set(*airfield, kAirfieldAtHome, wrapSub(get(*airfield, kAirfieldAtHome), 1));
        ObjectRecord* aircraft = (*made)->lead;
        set(*aircraft, kAircraftAirfield, static_cast<int32_t>(objOffset(airfield)));
        set(*aircraft, kAircraftState, kFlightOnLift);
        set(*aircraft, kAircraftTargetX, x);
        set(*aircraft, kAircraftTargetY, y);
        set(*aircraft, kAircraftHeading, heading);
        const SceneNode* lift = child(airfield, 0);
        set(*aircraft, kAircraftLiftHeight, lift != nullptr ? lift->parentOffset.z : 0);
        // The aircraft carries the airfield's health; a type without a
        // maximum carries nothing over.
        const int32_t fieldMax = airfield->type->maxHitPoints;
        // The health is carried over in proportion: an airfield at 300 of 400 gives an aircraft
        // with a maximum of 80 a value of 60. The product is formed in 64 bits before the
        // division.
        if (fieldMax != 0)
            aircraft->hitPoints = static_cast<int32_t>(int64_t{airfield->hitPoints} * aircraft->type->maxHitPoints /
                                                       fieldMax);
        return true;
    }
    return false;
}

uint32_t clsFactorySlotMask(const ObjectRecord* airfield) {
    // A selection's members that are no airfield have no slots.
    if (airfield == nullptr || airfield->type == nullptr || airfield->type->objectClass != kClassAirfield) return 0;
    const std::array<uint32_t, 3> routeTypes = orderRoutines.routeTypeIds();
    uint32_t mask = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        // Bit r is set as soon as any slot holds route r's type, also when that aircraft is away.
        // A route type of 0 is left out because it would match the free slots.
        for (uint32_t s = 0; s < kAirfieldSlotCount && routeTypes[r] != 0; ++s)
            if (slotType(*airfield, s) == routeTypes[r]) mask |= 1u << r;
    }
    return mask;
}

int32_t cls22RecycleRefund(const ObjectRecord* airfield) {
    int64_t sum = 0;
    const uint32_t out = getU(*airfield, kAirfieldOut);
    for (uint32_t s = 0; s < kAirfieldSlotCount; ++s) {
        const uint32_t id = slotType(*airfield, s);
        // Aircraft in flight bring no refund; only those at home count.
        if (id == 0 || (out >> s & 1) != 0) continue;
        Result<UnitType*> type = unitTypeById(id);
        if (!type || (*type)->rootPart == nullptr || airfield->unit == nullptr) continue;
        if (const ObjectType* lead = objTypeFind(unitPartVariantId((*type)->rootPart, airfield->unit->owner)))
            sum += lead->price;
    }
    // The sum is divided once at the end, so remainders are not lost for each aircraft: two prices
    // of 50 give 100 / 32 = 3, where single divisions would give 1 + 1.
    return static_cast<int32_t>(sum / 32);
}

std::array<int32_t, 2> objFillLevel(const ObjectRecord* airfield) {
    return {static_cast<int32_t>(getU(*airfield, kAirfieldCount)), airfield->type->classValues[1]};
}

// ---- Dock ----------------------------------------------------------------------------------------

void cls23OnAdded(ObjectRecord* object, const ObjectType*) {
    set(*object, kDockLift, 0);
    set(*object, kDockCheck, 0);
    set(*object, kDockWord, 0);
}

// The lift rests at offset 0 and sinks to the negative limits[0] while the dock is occupied, then
// rises again once it is free. With a limit of -100 and a step of 30 it goes -30, -60, -90, -100.
void cls23Think(ObjectRecord* object, ViewRecord* view) {
    const ObjectType* type = object->type;
    const int32_t step = wrapMul(type->topSpeed, speed());
    SceneNode* lift = child(object, 0);
    uint32_t& state = objClassWord(*object, kDockWord);
    const int32_t lowest = type->limits[0];
    int32_t offset = get(*object, kDockLift);
    if ((state & kDockOccupied) == 0) {
        if (offset == 0) return;
        // The sample plays only as the lift leaves its lowest position, so it is heard once at the
        // start of the rise.
        if (offset <= lowest) clsPlaySample(view, object, type->classSamples[0]);
        offset = std::min(wrapAdd(offset, step), 0);
    } else {
        set(*object, kDockCheck, wrapSub(get(*object, kDockCheck), 1));
        // The overlap test runs only once in every kDockCheckTicks occupied ticks. The counter is
        // 0 when the dock is added, so the first occupied tick tests at once.
        if (get(*object, kDockCheck) <= 0) {
            set(*object, kDockCheck, kDockCheckTicks);
            ObjectRecord* docked = object->dockLink;
            const bool over = docked != nullptr && docked->node != nullptr && object->node != nullptr &&
                              motionOverlap(docked->type->footprintRadius, docked->node->world.t[1],
                                            docked->node->world.t[0], object);
            if (!over) {
                // The other object may have linked itself elsewhere by now, so its link is cleared
                // only if it still points to this dock.
                if (docked != nullptr && docked->dockLink == object) docked->dockLink = nullptr;
                object->dockLink = nullptr;
                state &= ~kDockOccupied;
            }
        }
        // The flag is set first and taken back while there is still way to go. The tick on which
        // the lift reaches the bottom therefore still reports it as not lowered; the flag stays
        // set from the next occupied tick on.
        state |= kDockLiftLowered;
        if (offset > lowest) {
            state &= ~kDockLiftLowered;
            if (offset == 0) clsPlaySample(view, object, type->classSamples[0]);
            offset = std::max(wrapSub(offset, step), lowest);
        }
    }
    set(*object, kDockLift, offset);
    if (lift != nullptr) {
        lift->parentOffset.z = offset;
        markChanged(lift);
        modelUpdate(*object->node);
    }
}

// ---- Sound ----------------------------------------------------------------------------------------

void clsMachineSound(ObjectRecord* object, ViewRecord* view) {
    if ((object->flags & kObjUnpowered) == 0) clsFeedSample(view, object, object->type->workingSample);
}

void cls04Sound(ObjectRecord* object, ViewRecord* view) {
    if ((object->flags & kObjResearching) != 0) clsMachineSound(object, view);
}

void cls11Sound(ObjectRecord* object, ViewRecord* view) {
    if ((object->flags & (kObjResearching | kObjProducing)) != 0) clsMachineSound(object, view);
}

void cls13Sound(ObjectRecord* object, ViewRecord* view) {
    cls11Sound(object, view);
    const uint32_t state = getU(*object, kProduceState);
    // The range test depends on the numeric order of the factory states, so renumbering them would
    // change when the door noise is heard.
    if (state >= kFactoryOpening && state <= kFactoryClosing) clsFeedSample(view, object, object->type->classSamples[2]);
}

void cls22Sound(ObjectRecord* object, ViewRecord* view) {
    cls11Sound(object, view);
    const uint32_t launch = getU(*object, kAirfieldLaunch);
    // This includes the time the lift stands raised and waits for its aircraft, so the noise lasts
    // through the whole launch.
    if (launch != kLaunchIdle && launch != kLaunchDone) clsFeedSample(view, object, object->type->classSamples[2]);
}

// ---- Alarm -----------------------------------------------------------------------------------------

void clsEnemyAlarm(uint32_t player, int32_t x, int32_t y, int32_t sample, ViewRecord* view) {
    if (view == nullptr || view->map == nullptr) return;
    const auto cell = nearestInnerCell(view->map, x, y);
    if (!cell) return;
    // Every machine decides for every player alike, so the counts stay the
    // same everywhere; only the local player hears it.
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        if (p == player || !playerIsAllied(p, player)) continue;
        if ((cell->visibility(p) & 0x10) == 0) continue;
        PlayerRecord& record = playerWorld.records[p];
        // After an alarm the count has to climb back to kAlarmSteps before this player gets
        // another, so repeated events close together raise only one. It is reset even when the
        // sample is 0 or the player is not the local one.
        if (record.alarmSteps < kAlarmSteps) continue;
        record.alarmSteps = 0;
        if (p == view->localPlayerIndex && sample != 0) {
            cuePlayAt(motionRoutines.sampleEmitter(view, sample), Vec3{x, y, 0}, 0x8000, 0x7fffffff);
        }
    }
}

// ---- Installer -----------------------------------------------------------------------------------

void clsInstallBuildingMethods() {
    // The index is the object class number, so an object of class 22 thinks through cls22Think.
    // Class 10 uses the shared clsAnimateParts directly, and classes 10, 14 and 16 share
    // clsMachineSound.
    ObjectClassMethods& m = objectClassMethods;
    m.clsThink[4].set(cls04Think);
    m.clsThink[10].set(clsAnimateParts);
    m.clsThink[11].set(cls11Think);
    m.clsThink[12].set(cls12Think);
    m.clsThink[13].set(cls13Think);
    m.clsThink[14].set(cls14Think);
    m.clsThink[15].set(cls15Think);
    m.clsThink[20].set(cls20Think);
    m.clsThink[22].set(cls22Think);
    m.clsThink[23].set(cls23Think);

    m.clsUpdateSound[4].set(cls04Sound);
    m.clsUpdateSound[10].set(clsMachineSound);
    m.clsUpdateSound[11].set(cls11Sound);
    m.clsUpdateSound[13].set(cls13Sound);
    m.clsUpdateSound[14].set(clsMachineSound);
    m.clsUpdateSound[16].set(clsMachineSound);
    m.clsUpdateSound[22].set(cls22Sound);

    m.clsToOffsets[13].set(cls13ToOffsets);
    m.clsFromOffsets[13].set(cls13FromOffsets);

    m.clsOnAdded[11].set(cls11OnAdded);
    m.clsOnAdded[12].set(cls12OnAdded);
    m.clsOnAdded[13].set(cls13OnAdded);
    m.clsOnAdded[14].set(cls14OnAdded);
    m.clsOnAdded[15].set(cls15OnAdded);
    m.clsOnAdded[16].set(cls16OnAdded);
    m.clsOnAdded[22].set(cls22OnAdded);
    m.clsOnAdded[23].set(cls23OnAdded);
    m.clsOnRemoved[14].set(cls14OnRemoved);
    m.clsOnRemoved[15].set(cls15OnRemoved);
    m.clsOnRemoved[16].set(cls16OnRemoved);

    // These two functions are private to this file, so the player and object walk code can reach
    // them only through these hooks.
    playerRoutines.extractorRecordYield.set(extractorRecordYield);
    objectWalkRoutines.cls22RecycleRefund.set(recycleRefund);
}
