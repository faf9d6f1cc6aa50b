/*
 * Keeps the 32-slot unit lists and answers what the local one can do. The list functions take any
 * selection; the later ones read through localSelection and give a fixed answer while it is null.
 * Slots may be empty anywhere, so the loops skip nulls and do not stop at the first one. Adding a
 * unit also recomputes the formation offsets, which are stored in the units themselves, while
 * removing one leaves them as they were.
 */
#include "session/selection.h"

#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "session/session_control.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/path_grid.h"
#include "world/unit_think.h"
#include "world/units.h"

Selection* localSelection = nullptr;

namespace {

// Null also when the lead exists but has no type, so callers test the result and not just the
// lead.
const ObjectType* leadType(const UnitRecord* unit) {
    if (unit->lead == nullptr) return nullptr;
    return unit->lead->type;
}

// The value for a missing type matches no class constant. A unit that passes a class test below
// therefore has both a lead and a type, and those may be dereferenced.
uint32_t leadClass(const UnitRecord* unit) {
    const ObjectType* type = leadType(unit);
    return type != nullptr ? type->objectClass : 0xffffffffu;
}

bool isMobile(const UnitRecord* unit) {
    const ObjectType* type = leadType(unit);
    return type != nullptr && type->acceleration != 0;
}

// A member's position; a member whose node went (it cannot stay selected,
// but a list built by hand may hold one) counts at the origin.
Vec3 positionOf(const UnitRecord* unit) {
    if (unit->node == nullptr) return {0, 0, 0};
    return {unit->node->world.t[0], unit->node->world.t[1], unit->node->world.t[2]};
}

}  // namespace

void selClear(Selection& list) { list.fill(nullptr); }

void selAdd(UnitRecord* unit, Selection& list) {
    if (unit != nullptr && !selListContains(unit, list)) {
        for (UnitRecord*& slot : list) {
            if (slot == nullptr) {
                slot = unit;
                break;
            }
        }
    }
    // Runs even when the unit was null, already present or found no slot, so the offsets follow
    // the members' present positions.
    selSetFormationOffsets(list);
}

// Goes through selAdd, so units beyond the 32nd slot are dropped and those nearest the list's head
// win. The offsets are recomputed after each match.
void selAddSameType(UnitRecord* unit, Selection& list, const ViewRecord* view) {
    if (unit == nullptr || view == nullptr) return;
    const uint32_t typeId = unit->typeId;
    const uint32_t owner = unit->owner;
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        // The kind must be tested before the cast below, which is valid for unit parts alone. A
        // unit met through several nodes is added once, as selAdd refuses duplicates.
        if (node->kind != kNodeKindUnitPart) continue;
        auto* lead = static_cast<ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr) continue;
        UnitRecord* other = lead->unit;
        if (other->typeId == typeId && other->owner == owner) selAdd(other, list);
    }
}

void selRemove(UnitRecord* unit, Selection& list) {
    if (unit == nullptr) return;
    for (UnitRecord*& slot : list) {
        if (slot == unit) {
            slot = nullptr;
            return;
        }
    }
}

bool selListContains(const UnitRecord* unit, const Selection& list) {
    if (unit == nullptr) return false;
    for (const UnitRecord* slot : list) {
        if (slot == unit) return true;
    }
    return false;
}

// Members at x 10 and 13 give 23 / 2 = 11; at -10 and -13 they give -11, since the division
// truncates toward zero.
std::optional<Vec3> selCentreOf(const Selection& list) {
    int64_t sx = 0, sy = 0, sz = 0;
    int64_t count = 0;
    for (const UnitRecord* unit : list) {
        if (unit == nullptr) continue;
        const Vec3 p = positionOf(unit);
        sx += p.x;
        sy += p.y;
        sz += p.z;
        ++count;
    }
    if (count == 0) return std::nullopt;
    // The sums are taken wide so 32 far-apart members never overflow; the
    // truncating division is the same as the 32-bit one wherever that fits.
    return Vec3{static_cast<int32_t>(sx / count), static_cast<int32_t>(sy / count),
                static_cast<int32_t>(sz / count)};
}

void selSetFormationOffsets(Selection& list) {
    const std::optional<Vec3> centre = selCentreOf(list);
    if (!centre) return;
    for (UnitRecord* unit : list) {
        if (unit == nullptr) continue;
        const Vec3 p = positionOf(unit);
        // Two units at x 100 and 300 have their centre at 200 and get offsets 100 and -100.
        // Subtracting as unsigned makes far-apart positions wrap where signed overflow would be
        // undefined. A unit holds one offset, so with several lists the last computation stands.
        unit->formationOffset = WorldPoint{static_cast<int32_t>(static_cast<uint32_t>(centre->x) - static_cast<uint32_t>(p.x)),
                                           static_cast<int32_t>(static_cast<uint32_t>(centre->y) - static_cast<uint32_t>(p.y))};
    }
}

void selRemoveUnitEverywhere(UnitRecord* unit) {
    if (unit == nullptr) return;
    for (PlayerControlBlock& block : controlBlockStore) {
        // Goes through all slots without stopping, so no pointer to the unit is left in these
        // lists even if one held it twice.
        for (UnitRecord*& slot : block.selection) {
            if (slot == unit) slot = nullptr;
        }
    }
}

bool selAny() {
    if (localSelection == nullptr) return false;
    for (const UnitRecord* unit : *localSelection) {
        if (unit != nullptr) return true;
    }
    return false;
}

UnitRecord* selFirst() {
    if (localSelection == nullptr) return nullptr;
    for (UnitRecord* unit : *localSelection) {
        if (unit != nullptr) return unit;
    }
    return nullptr;
}

bool selContains(const UnitRecord* unit) { return localSelection != nullptr && selListContains(unit, *localSelection); }

std::optional<Vec3> selCentre() {
    if (localSelection == nullptr) return std::nullopt;
    return selCentreOf(*localSelection);
}

bool selAllOwnedBy(uint32_t player) {
    if (localSelection == nullptr) return true;
    for (const UnitRecord* unit : *localSelection) {
        if (unit != nullptr && unit->owner != player) return false;
    }
    return true;
}

bool selIsOwnFactoryGroup(uint32_t player) {
    if (localSelection == nullptr) return false;
    bool any = false;
    bool producing = false;
    for (UnitRecord* unit : *localSelection) {
        if (unit == nullptr) continue;
        any = true;
        // One foreign or other member decides the answer at once. Passing the class test also
        // proves that the lead read below exists.
        if (unit->owner != player || leadClass(unit) != kClassAirfield) return false;
        // An airfield's production state word is 1 while it builds.
        if (objClassWord(*unit->lead, 0xac) == 1) producing = true;
    }
    return any && producing;
}

// Returns at the first mobile member. Immobile ones are counted, so two factories without a mobile
// unit give false, while a single one gives true.
bool selCanMove() {
    if (localSelection == nullptr) return false;
    uint32_t count = 0;
    const UnitRecord* only = nullptr;
    for (const UnitRecord* unit : *localSelection) {
        if (unit == nullptr) continue;
        if (isMobile(unit)) return true;
        ++count;
        only = unit;
    }
    // The count is tested first because leadClass needs a unit, and `only` is null for an empty
    // selection.
    return count == 1 && leadClass(only) == kClassFactory;
}

uint32_t selProducerKind() {
    if (localSelection == nullptr) return 0;
    uint32_t kinds = 0;
    for (const UnitRecord* unit : *localSelection) {
        if (unit == nullptr) continue;
        const uint32_t cls = leadClass(unit);
        if (cls == kClassAirfield) {
            kinds |= 8;
        } else if (cls == kClassFactory) {
            // leadType cannot be null here, as the class matched. A factory with kinds 0x4 beside
            // an airfield gives 0xc.
            kinds |= static_cast<uint32_t>(leadType(unit)->classValues[1]);
        }
    }
    return kinds;
}

bool selCanAttack() {
    if (localSelection == nullptr) return false;
    for (const UnitRecord* unit : *localSelection) {
        if (unit != nullptr && !unitIsRepairer(unit) && unitHasWeapon(unit)) return true;
    }
    return false;
}

bool selAllRepairers() {
    if (localSelection == nullptr) return true;
    for (const UnitRecord* unit : *localSelection) {
        if (unit != nullptr && !unitIsRepairer(unit)) return false;
    }
    return true;
}

// The first member that qualifies decides alone; later ones are not asked. A mobile member
// anywhere in the list goes before a factory, even one in an earlier slot.
bool selCheckActionAt(ViewRecord* view, int32_t x, int32_t y) {
    if (localSelection == nullptr) return false;
    for (UnitRecord* unit : *localSelection) {
        if (unit == nullptr || unit->node == nullptr || !isMobile(unit)) continue;
        // The test reads the node's position: it is put at the point and
        // back again, so nothing of the world changes.
        SceneNode* node = unit->node;
        const int32_t keptX = node->world.t[0];
        const int32_t keptY = node->world.t[1];
        // Just x and y are replaced, the height stays. Both must be put back before the return, or
        // the unit would really have moved.
        node->world.t[0] = x;
        node->world.t[1] = y;
        const bool allowed = unitCheckPosition(view, unit);
        node->world.t[0] = keptX;
        node->world.t[1] = keptY;
        return allowed;
    }
    for (const UnitRecord* unit : *localSelection) {
        if (unit == nullptr || leadClass(unit) != kClassFactory) continue;
        const auto kinds = static_cast<uint32_t>(leadType(unit)->classValues[1]);
        // Bit 0x80 is tested before 0x4, so kinds 0x84 give terrain 3, kinds 0x4 give 1 and kinds
        // with neither bit give 6.
        const uint32_t terrain = (kinds & 0x80) != 0 ? 3 : (kinds & 0x4) != 0 ? 1 : 6;
        // The grid takes y before x, the reverse of this function's own order.
        return pathCellFree(y, x, 7, terrain);
    }
    return false;
}
