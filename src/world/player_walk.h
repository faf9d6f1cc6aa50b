// The walk over the units of the active list that the player routines share:
// every root node of a unit part whose object is the lead of a unit that
// stands on that node, in list order.
#pragma once

#include "engine3d/view_window.h"
#include "world/object_pool.h"
#include "world/units.h"

template <class Visit>
void playerForEachActiveUnit(const ViewRecord* view, Visit visit) {
    if (view == nullptr) return;
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        auto* object = static_cast<ObjectRecord*>(node->owner);
        if (object == nullptr || object->unit == nullptr) continue;
        UnitRecord* unit = object->unit;
        if (unit->lead != object || unit->node != node) continue;
        visit(*unit, *object);
    }
}
