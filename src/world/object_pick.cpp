/*
 * Ranks a unit-part node under the pointer by its object's class; the class is checked before it
 * indexes the table, and everything else ranks 0.
 */
#include "world/object_pick.h"

#include "engine3d/object_picking.h"
#include "world/object_pool.h"
#include "world/object_types.h"

uint32_t objPickPriority(const SceneNode& node) {
    if (node.kind != kNodeKindUnitPart || node.owner == nullptr) return 0;
    const ObjectType* type = static_cast<const ObjectRecord*>(node.owner)->type;
    if (type == nullptr || type->objectClass >= kObjectClassCount) return 0;
    return ClassPickKind[type->objectClass];
}

void objInstallPickRoutines() { pickWorldRoutines.pickPriorityOf.set(objPickPriority); }
