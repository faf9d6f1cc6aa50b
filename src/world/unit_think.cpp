/*
 * Carries a unit through the game tick and decides where units may stand. The node routines turn
 * the node they are given back into its unit, then run the object tree's behaviour, refresh
 * visibility, reveal fog or play sounds. The placement tests look up the type and the ground and
 * leave the verdict to the lead's class through objectClassMethods. State passes between the steps
 * in the unit record and in the flags word of its node. unitInstallRoutines has to run before the
 * tick and the other modules call through the slots it fills.
 */
#include "world/unit_think.h"

#include <algorithm>

#include "engine3d/map_lattice.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "world/area_ops.h"
#include "world/fog_of_war.h"
#include "world/game_clock.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_walks.h"
#include "world/players.h"
#include "world/target_choice.h"
#include "world/unit_orders.h"
#include "world/unit_types.h"
#include "world/units.h"
#include "platform/wrapping.h"

namespace {

// The extractor class, whose build area is tinted by the resource it takes.
constexpr uint32_t kExtractorClass = 14;
constexpr uint32_t kNodeStateBits = kNodeInSight | kNodeKnown | kNodeFading;
// A relation nibble with this bit (8 or more) shares sight.
constexpr uint32_t kRelationSharesSight = 0x8;


// The unit whose lead a node shows, or none for any other node.
UnitRecord* unitOfNode(SceneNode* node) {
    if (node == nullptr || node->kind != kNodeKindUnitPart) return nullptr;
    auto* lead = static_cast<ObjectRecord*>(node->owner);
    // The links must agree both ways: the node names a lead, the lead names a unit, and the unit
    // names the same lead and the same node. A child part's node or a link into a reused slot
    // fails here and yields null.
    if (lead == nullptr || lead->unit == nullptr || lead->unit->lead != lead || lead->unit->node != node) {
        return nullptr;
    }
    return lead->unit;
}

// The result indexes the class method tables, so a missing type or a class number of
// kObjectClassCount or more falls back to class 0.
uint32_t leadClass(const UnitRecord* unit) {
    const ObjectType* type = unit->lead != nullptr ? unit->lead->type : nullptr;
    return type != nullptr && type->objectClass < kObjectClassCount ? type->objectClass : 0;
}

// Relations pack four bits per player: toward 3 shifts right by 12 and keeps the low four bits.
// Masking both player numbers keeps the record index inside the table.
uint32_t relationNibble(uint32_t player, uint32_t toward) {
    return playerWorld.records[player & (kPlayerCount - 1)].relations >> (4 * (toward & (kPlayerCount - 1))) & 0xfu;
}

// The record keeps radii unsigned while the area calls take them signed; without the clamp
// 0x80000000 would arrive as a negative radius.
int32_t asRadius(uint32_t radius) { return static_cast<int32_t>(std::min<uint32_t>(radius, INT32_MAX)); }

template <class Visit>
void forEachTypePart(const UnitPart* part, Visit&& visit, uint32_t depth = 0) {
    if (part == nullptr || depth >= kUnitPartMaxDepth) return;
    visit(*part);
    for (uint32_t c = 0; c < std::min(part->childCount, kUnitPartChildSlots); ++c) {
        forEachTypePart(part->children[c], visit, depth + 1);
    }
}

void updateCellSlot(UnitRecord* unit, ViewRecord* view) { unitUpdateCell(unit, view); }

}  // namespace

void unitThink(ViewRecord* view, SceneNode* node) {
    UnitRecord* unit = unitOfNode(node);
    if (unit == nullptr) return;
    ObjectRecord* lead = unit->lead;
    objThinkTree(lead, view);
    // The tree's behaviour may have removed the unit (or put another into
    // its slot): nothing more of it then.
    if (unit->node != node || unit->lead != lead) return;
    // A unit of owner 0 chooses no targets, but its timers and flags below still run.
    if (unit->owner != 0) {
        targetUpdate(view, unit);
        if (unit->node != node || unit->lead != lead) return;
    }
    // The timer falls by the game speed, so at speed 2 a value of 5 goes to 3, 1 and then -1. The
    // automatic attack flags drop once it is below zero, not at zero, and the other mode bits
    // stay.
    unit->retargetTimer = wrapAdd(unit->retargetTimer, -static_cast<int32_t>(tickGameSpeed()));
    if (unit->retargetTimer < 0) unit->attackMode &= ~(kAttackAuto | kAttackAutoChosen);
    // The producer has let it go.
    if ((unit->orderFlags & kOrderHeld) != 0 && lead->dockLink == nullptr) unit->orderFlags &= ~kOrderHeld;
    if (unit->pathRetry > 0) --unit->pathRetry;
}

void unitUpdateCell(UnitRecord* unit, ViewRecord* view) {
    if (unit == nullptr || unit->node == nullptr || unit->lead == nullptr || unit->lead->type == nullptr) return;
    SceneNode& node = *unit->node;
    const MapRecord* map = view != nullptr ? view->map : nullptr;
    // Without a view there is no map either, and the state is worked out for player 0.
    const uint32_t player = view != nullptr ? view->localPlayerIndex : 0;
    const uint32_t size = static_cast<uint32_t>(std::max(unit->lead->type->footprintRadius, 0));
    const uint32_t mask = areaVisibilityMask(map, node.world.t[0], node.world.t[1], size);
    // The old node flags and knownBy go in before either is overwritten below, so the new state
    // can depend on what was known before.
    const VisibilityState state = playerVisibilityState(node.flags, unit->knownBy, mask, player);
    unit->seenBy = state.combined;
    unit->knownBy = state.knownBy;
    node.flags = (node.flags & ~kNodeStateBits) | state.state;
    // Set after the state bits are replaced, since the line above would clear it again.
    if ((unit->lead->flags & kObjRecycled) != 0) node.flags |= kNodeFading;
}

void unitUpdateVisibility(ViewRecord* view, SceneNode* node) {
    UnitRecord* unit = unitOfNode(node);
    if (unit == nullptr) return;
    // The state bits have to be current before the colour is faded from them.
    unitUpdateCell(unit, view);
    modelFadeColour(*node);
}

void unitRevealFog(ViewRecord* view, SceneNode* node) {
    UnitRecord* unit = unitOfNode(node);
    if (unit == nullptr || unit->owner == 0 || view == nullptr) return;
    const SceneNode& n = *node;
    // The eye sits at the unit's top, measured from the height the node stands at, so the same
    // unit looks out from higher up on a hill.
    const int32_t eye = wrapAdd(n.world.t[2], unit->topHeight);
    SightMask mask{};
    // Slot 0 of the mask stays zero. The owner gets no special treatment: it is marked through the
    // relation it holds toward itself, like the other players.
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        if ((relationNibble(unit->owner, p) & kRelationSharesSight) != 0) {
            mask[p] = static_cast<uint8_t>(unit->sightMark);
        }
    }
    areaRevealSight(view->map, n.world.t[0], n.world.t[1], asRadius(unit->sightRadius), eye, mask);
    // This mark depends on the machine's own player, unlike the shared reveal above, so nothing in
    // the simulation may be built on it.
    if ((relationNibble(unit->owner, view->localPlayerIndex) & kRelationSharesSight) != 0) {
        areaMarkSeen(view->map, n.world.t[0], n.world.t[1], asRadius(unit->detectRadius), unit->owner);
    }
}

void unitPlaySounds(ViewRecord* view, SceneNode* node) {
    UnitRecord* unit = unitOfNode(node);
    if (unit == nullptr) return;
    objSoundTree(unit->lead, view);
}

// A repairer passes this test too, since its negative value is not 0; callers that mean to tell
// the two apart must also ask unitIsRepairer.
bool unitHasWeapon(const UnitRecord* unit) { return unit->attack[0] != 0; }

bool unitIsRepairer(const UnitRecord* unit) { return unit->attack[0] < 0; }

bool unitCheckPosition(ViewRecord* view, UnitRecord* unit) {
    if (unit->lead == nullptr || unit->lead->type == nullptr) return false;
    return objectClassMethods.clsCheckPosition[leadClass(unit)](unit->lead, view);
}

Result<std::optional<int32_t>> unitCheckPlacement(ViewRecord* view, uint32_t player, uint32_t typeId, int32_t x,
                                                  int32_t y, Angle16 heading, int32_t margin, uint32_t flags) {
    Result<UnitType*> unitType = unitTypeById(typeId);
    if (!unitType) return failWith(unitType.error());
    const UnitPart* root = (*unitType)->rootPart;
    // The root part's first variant stands for the whole type, whichever variant the player's
    // technologies would give. A type without parts asks for id 0.
    Result<ObjectType*> found = objTypeById(root != nullptr ? root->variants[0] : 0);
    if (!found) return failWith(found.error());
    const ObjectType* type = *found;
    const MapRecord* map = view != nullptr ? view->map : nullptr;
    const std::optional<int32_t> ground =
        map != nullptr && type->siteRule < HeightQueryTable.size() ? HeightQueryTable[type->siteRule](map, x, y)
                                                                    : std::nullopt;
    // A missing map, an unknown site rule or a point without a height is a refusal and not an
    // error, so callers must test both the result and the optional inside it.
    if (!ground) return std::optional<int32_t>{};
    const uint32_t cls = type->objectClass < kObjectClassCount ? type->objectClass : 0;
    return objectClassMethods.clsCheckPlacement[cls](view, player, type, x, y, *ground, heading, margin, flags);
}

PlacementSpot unitFindPlacement(ViewRecord* view, uint32_t player, uint32_t typeId, int32_t x, int32_t y,
                                Angle16 heading, uint32_t flags) {
    // Clearing the low 8 bits snaps the point down to a multiple of 0x100. For x = 0x1234 that
    // gives rx = 0x1200 and sx = 0x1440.
    const int32_t rx = static_cast<int32_t>(static_cast<uint32_t>(x) & ~0xffu);
    const int32_t ry = static_cast<int32_t>(static_cast<uint32_t>(y) & ~0xffu);
    const int32_t sx = wrapAdd(rx, kPlacementStep);
    const int32_t sy = wrapAdd(ry, kPlacementStep);
    const PlacementSpot spots[] = {
        {true, x, y}, {true, rx, ry}, {true, sx, ry}, {true, sx, sy}, {true, rx, sy},
    };
    for (const PlacementSpot& spot : spots) {
        const Result<std::optional<int32_t>> allowed =
            unitCheckPlacement(view, player, typeId, spot.x, spot.y, heading, 0, flags);
        // An error counts as a refusal here, so an unknown type tries all five spots and comes
        // back as not allowed.
        if (allowed && allowed->has_value()) return spot;
    }
    return {false, x, y};
}

void unitPlace(ViewRecord* view, UnitRecord* unit) {
    if (unit->lead == nullptr || unit->lead->type == nullptr) return;
    objectClassMethods.clsOnPlaced[leadClass(unit)](unit->lead, view);
}

void unitShowBuildArea(ViewRecord* view, const UnitType* type) {
    if (view == nullptr || view->map == nullptr || type == nullptr || type->rootPart == nullptr) return;
    const ObjectType* placed = objTypeFind(type->rootPart->variants[0]);
    if (placed == nullptr || placed->siteRule >= kSiteRules) return;
    const SitePainter paint = SiteRuleTable.paint[placed->siteRule];
    uint32_t value = 0xffffffffu;
    if (placed->objectClass == kExtractorClass) {
        const uint32_t kind = static_cast<uint32_t>(placed->classValues[0]);
        // Kind 0 gives 0x800 and kind 2 gives 0x2000; from kind 21 on the bit has left the 32-bit
        // word and the value is 0. The test against 32 is needed because a longer shift is
        // undefined.
        value = kind < 32 ? 0x800u << kind : 0;
    }
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        const UnitRecord* unit = unitOfNode(node);
        if (unit == nullptr || unit->owner != view->localPlayerIndex) continue;
        const int32_t reach = unit->lead->type != nullptr ? unit->lead->type->buildRadius : 0;
        // A type with no build radius opens no area, even though the placed type's own radius
        // would make the sum below positive.
        if (reach == 0) continue;
        (void)paint(view->map, node->world.t[0], node->world.t[1], wrapAdd(reach, placed->buildRadius2), 0xffffffffu,
                    value);
    }
}

// The walk visits the whole tree even after a failure, as the visitor cannot stop it. A type
// without parts is available to everyone, a null type to no one.
bool unitTypeAvailableTo(const UnitType* type, uint32_t player) {
    if (type == nullptr) return false;
    const uint32_t* techs = playerWorld.records[player & (kPlayerCount - 1)].techs;
    bool available = true;
    forEachTypePart(type->rootPart, [&](const UnitPart& part) {
        if (!objTypeTechKnown(part.variants[0], techs)) available = false;
    });
    return available;
}

void unitApplyUpgrades(UnitRecord* unit, uint32_t player) {
    if (unit != nullptr) objApplyUpgrades(unit->lead, player);
}

bool cls21CheckStub(const ObjectRecord*, int32_t, int32_t) { return true; }

// Until this has run, unitRoutines.unitUpdateCell does nothing and unitTypeAvailableTo allows
// every type, as their defaults in units.cpp and unit_types.cpp say.
void unitInstallRoutines() {
    nodeKindMethods.think[kNodeKindUnitPart].set(unitThink);
    nodeKindMethods.visibility[kNodeKindUnitPart].set(unitUpdateVisibility);
    nodeKindMethods.reveal[kNodeKindUnitPart].set(unitRevealFog);
    nodeKindMethods.sound[kNodeKindUnitPart].set(unitPlaySounds);
    unitRoutines.unitUpdateCell.set(updateCellSlot);
    objInstallWalks();
    unitTypeRoutines.unitTypeAvailableTo.set(unitTypeAvailableTo);
    playerRoutines.unitApplyUpgrades.set(unitApplyUpgrades);
}
