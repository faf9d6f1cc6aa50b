/*
 * Turns pointer events on the map view into queued game commands, and draws the previews and
 * markers that go with them. Hovering returns the pointer shape and stores the ground point,
 * dragging turns a heading or stretches a selection frame, and releasing issues the order. These
 * handlers share mapViewInput, so a stored point or heading is used later by the release or by the
 * overlay. The overlay creates preview units and marker effects in pass 0 and destroys them in the
 * other pass, so they last only for the drawing in between. mapViewInstall must run first: it
 * resets the shared state and hooks the handlers into the view.
 */
#include "session/mouse_orders.h"

#include "engine3d/lights.h"
#include "engine3d/map_lattice.h"
#include "engine3d/model_nodes.h"
#include "engine3d/object_picking.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "platform/keyboard.h"
#include "platform/services.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "world/class_methods.h"
#include "world/effects.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/unit_orders.h"
#include "world/unit_think.h"
#include "world/unit_types.h"
#include "world/units.h"

// The index is the three-bit mask from routeMask. The last column follows the lowest set bit:
// entries 1, 3, 5 and 7 hold 0xf0, entries 2 and 6 hold 0xf2, entry 4 holds 0xf4. Entry 0 stands
// for an empty mask, for which the release issues no route command.
const std::array<RouteEntry, 8> kRouteTable{{
    {0, 0x1a, 0},
    {0xe90, 0x26, 0xf0},
    {0xec0, 0x27, 0xf2},
    {0xef0, 0x28, 0xf0},
    {0xf20, 0x29, 0xf4},
    {0xf50, 0x2a, 0xf0},
    {0xf80, 0x2b, 0xf2},
    {0xfb0, 0x2c, 0xf0},
}};

// One instance serves whichever view is installed. A stored point counts only while its depth
// differs from kViewNoDepth, which is why mapViewInputReset sets the depths by hand after clearing
// the rest.
MapViewInput mapViewInput{};

namespace {

// Defaults for mapViewRoutines, so that the handlers can call through it without testing for null.
// The 0 from noMessageJump differs from the 0x1b that mapViewOnCameraMove looks for, so by default
// a camera move clears nothing.
void noPlacedType(const UnitType*) {}
uint32_t noMessageJump() { return 0; }
void nothing() {}

using N = GameCommandNumber;

MapViewInput& in() { return mapViewInput; }

// Keeps the low three bits, so the result is 0 to 7 and a player number of 9 would give side 1.
uint32_t side(const ViewRecord* view) { return static_cast<uint32_t>(view->playerNumber) & 7; }

bool dimmed(const ViewRecord* view) { return (view->flags & kWinDisabled) != 0; }
bool steeringOff(const ViewRecord* view) { return (view->state & kViewSteeringOff) != 0; }
bool placing() { return (sessionFlags & kSessionPlacing) != 0; }
bool sideOut() { return (sessionFlags & kSessionSideOut) != 0; }
bool locked(const ViewRecord* view) {
    return (sessionFlags & (kSessionPaused | kSessionSideOut)) != 0 || dimmed(view);
}
bool shiftOrAlt() { return (KeyModifiers & (kModShift | kModAlt)) != 0; }
bool ctrl() { return (KeyModifiers & kModCtrl) != 0; }

// The unit a picked node shows, when it lies in front of the ground.
UnitRecord* unitUnder(const SceneNode* node, int32_t nodeDepth, int32_t groundDepth) {
    if (node == nullptr || node->kind != kNodeKindUnitPart) return nullptr;
    // A node may lie up to 0x1000 deeper than the ground and still count: with the ground at
    // 0x5000, a node at 0x6000 is accepted and one at 0x6001 is not. The subtraction is done in 64
    // bits so that a very low depth cannot wrap round.
    if (static_cast<int64_t>(nodeDepth) - 0x1000 > groundDepth) return nullptr;
    const auto* object = static_cast<const ObjectRecord*>(node->owner);
    if (object == nullptr) return nullptr;
    return object->unit;
}
// For orders, the unit must belong to a player.
UnitRecord* orderUnitUnder(const SceneNode* node, int32_t nodeDepth, int32_t groundDepth) {
    UnitRecord* unit = unitUnder(node, nodeDepth, groundDepth);
    return unit != nullptr && unit->owner != 0 ? unit : nullptr;
}

bool friendly(const ViewRecord* view, const UnitRecord* unit) {
    return unit->owner == side(view) || !playerIsAllied(side(view), unit->owner);
}
bool own(const ViewRecord* view, const UnitRecord* unit) { return unit->owner == side(view); }
// Health counts as full from 4096 upwards; 4095 is still damaged and leads to a repair order.
bool fullHealth(const UnitRecord* unit) { return unitHealth(unit)[0] >= 4096; }

uint32_t ownOrOther(const ViewRecord* view, const UnitRecord* unit) {
    if (unit == nullptr) return kShapeNormal;
    return own(view, unit) ? kShapeOwnUnit : kShapeOtherUnit;
}

// Route mode is no stored flag but follows from the selection, so it can begin or end between a
// press and its release. The bits in routeState and kSessionRoutePress guard against that.
bool routeMode(const ViewRecord* view) { return selIsOwnFactoryGroup(side(view)); }

// Without a modifier all three slots are asked for; otherwise Shift asks for bit 0, Alt for bit 1
// and Ctrl for bit 2. The selection's slot mask then removes what it lacks: Shift and Ctrl give 5,
// and with a slot mask of 6 the result is 4. It can be 0, which callers must expect.
uint32_t routeMask() {
    uint32_t mask = 7;
    if ((KeyModifiers & (kModShift | kModCtrl | kModAlt)) != 0) {
        mask = 0;
        if ((KeyModifiers & kModShift) != 0) mask |= 1;
        if ((KeyModifiers & kModAlt) != 0) mask |= 2;
        if ((KeyModifiers & kModCtrl) != 0) mask |= 4;
    }
    return mask & selFactorySlotMask() & 7;
}

void issue(GameCommandNumber number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) { cmdIssue(number, a, b, c); }

// The pointer's counterpart of repairClick, with the tests in the same order. A damaged unit
// outside the selection gets the attack shape because repairClick sends cmdAttackUnit for it.
uint32_t repairShape(const ViewRecord* view, const UnitRecord* unit) {
    if (unit == nullptr) return kShapeNormal;
    if (!friendly(view, unit)) return kShapeForced;
    if (fullHealth(unit)) return ownOrOther(view, unit);
    return selContains(unit) ? kShapeNormal : kShapeAttack;
}

// A click with Shift or Alt on a unit: another side's unit alone, an own
// one in or out.
void selectionToggle(const ViewRecord* view, UnitRecord* unit) {
    if (!own(view, unit)) {
        issue(N::cmdSelectUnit, unitOffset(unit));
    } else if (selContains(unit)) {
        issue(N::cmdSelectRemove, unitOffset(unit));
    } else {
        issue(N::cmdSelectAdd, unitOffset(unit));
    }
}

// Does nothing for a unit of another side, even one that passed the friendly test. The
// double-click mark was set by the press, so it still describes this click at the release.
void friendlyClick(const ViewRecord* view, UnitRecord* unit) {
    if (!own(view, unit)) return;
    if ((view->state & kViewDoubleClicked) != 0) {
        issue(N::cmdSelectSameType, unitOffset(unit));
    } else {
        issue(N::cmdSelectUnit, unitOffset(unit));
    }
}

// Repair has no command number of its own here: with only repairers selected, cmdAttackUnit on a
// damaged unit is the repair order. A unit at full health is selected instead.
void repairClick(const ViewRecord* view, UnitRecord* unit) {
    if (!friendly(view, unit)) return;
    if (fullHealth(unit)) {
        friendlyClick(view, unit);
    } else {
        issue(N::cmdAttackUnit, unitOffset(unit));
    }
}

// The turn of a drag at the anchor: sideways pixels turn the heading and the
// pointer goes back; with the right button held too the pointer moves freely.
void turnAtAnchor(const ViewRecord* view, Angle16& heading, int32_t& anchorX, int32_t& anchorY) {
    // Moving the anchor along with the pointer keeps the heading still. When the right button is
    // let go, turning goes on from the new place without a jump.
    if ((view->state & kViewRightHeld) != 0) {
        anchorX = view->dragEndX;
        anchorY = view->dragEndY;
        return;
    }
    const int32_t dx = view->dragEndX - anchorX;
    // Unsigned arithmetic lets a negative dx wrap, and the mask keeps the heading within one turn:
    // from heading 0, a turn of -0x100 gives 0xff00.
    const auto turned = static_cast<uint32_t>(heading) + static_cast<uint32_t>(dx) * kTurnPerPixel;
    heading = static_cast<Angle16>(turned & 0xffff);
    // Without putting the pointer back, the next call would measure the same distance from the
    // anchor again and add it twice.
    mouseServices.mouseSetPosition(anchorX, anchorY);
}

// A command carries three unit offsets, and unused places are filled with 0. Five entries give two
// commands, (0, 1, 2) and (3, 4, none); an empty list gives no command.
void issueListed(GameCommandNumber number, const std::array<uint32_t, kFrameListLength>& list, uint32_t count) {
    for (uint32_t i = 0; i < count; i += 3) {
        const uint32_t a = list[i];
        const uint32_t b = i + 1 < count ? list[i + 1] : 0;
        const uint32_t c = i + 2 < count ? list[i + 2] : 0;
        issue(number, a, b, c);
    }
}

void listPut(std::array<uint32_t, kFrameListLength>& list, uint32_t& count, uint32_t offset) {
    if (count < kFrameListLength) {
        list[count++] = offset;
    } else {
        // When the list is full the last slot is overwritten and the count stays, so the array is
        // never overrun. A unit displaced this way is found again by a later frameEvaluate, which
        // builds the lists anew.
        list[kFrameListLength - 1] = offset;
    }
}

// Compares the frame with the present selection and issues just the differences. A command still
// in the queue has not changed the selection yet, so cmdIsQueued keeps successive drag events from
// sending the same change again.
void frameEvaluate(ViewRecord* view) {
    MapViewInput& s = in();
    s.frameAddCount = 0;
    s.frameRemoveCount = 0;
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        // Units that were not drawn are passed over altogether, so a selected unit out of the
        // picture is not removed for lying outside the frame.
        if (node->kind != kNodeKindUnitPart || (node->flags & kNodeDrawn) == 0) continue;
        const auto* lead = static_cast<const ObjectRecord*>(node->owner);
        // Accepts only the node that the unit itself names as its own, so a unit made of several
        // part nodes is tested once.
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
        UnitRecord* unit = lead->unit;
        if (unit->owner == 0 || unit->owner != side(view)) continue;
        const uint32_t offset = unitOffset(unit);
        const bool inside = pickInSelectionRect(*node, *view);
        const bool selected = selContains(unit);
        if (inside && !selected && !cmdIsQueued(N::cmdSelectAdd, offset)) {
            listPut(s.frameAdd, s.frameAddCount, offset);
        } else if (!inside && selected && !cmdIsQueued(N::cmdSelectRemove, offset)) {
            listPut(s.frameRemove, s.frameRemoveCount, offset);
        }
    }
    issueListed(N::cmdSelectRemove, s.frameRemove, s.frameRemoveCount);
    issueListed(N::cmdSelectAdd, s.frameAdd, s.frameAddCount);
}

// Gives 0 without a map and also where the map has no height for the point, so markers can still
// be placed there.
int32_t groundHeight(const ViewRecord* view, int32_t x, int32_t y) {
    if (view->map == nullptr) return 0;
    return mapTopHeightAt(view->map, x, y).value_or(0);
}

// A type with zero acceleration counts as unable to move, so markerPass draws no goal or waypoint
// markers for it.
bool isMobile(const UnitRecord* unit) {
    return unit->lead != nullptr && unit->lead->type != nullptr && unit->lead->type->acceleration != 0;
}
uint32_t leadClass(const UnitRecord* unit) {
    return unit->lead != nullptr && unit->lead->type != nullptr ? unit->lead->type->objectClass : 0xffffffffu;
}

EffectType* effectType(uint32_t id) {
    Result<EffectType*> type = effectTypeById(id);
    return type ? *type : nullptr;
}

// Takes the caller's pointer by reference and clears it, so a second call on the same slot does
// nothing. The light is reached through the node and therefore has to be faded out before the node
// is freed.
void freeMarker(EffectRecord*& effect) {
    if (effect == nullptr) return;
    if (effect->node != nullptr) {
        if (effect->node->light != nullptr) lightFadeOut(effect->node->light, 0);
        nodeFree(effect->node);
        effect->node = nullptr;
    }
    effect = nullptr;
}

// The preview is a real unit from unitCreate and must be given back with unitDestroy, which
// mapViewOverlay does in its other pass. On failure the caller's pointer is left as it was, so
// callers set it to null beforehand.
void createPreview(ViewRecord* view, UnitRecord*& preview, uint32_t typeId, int32_t x, int32_t y, Angle16 heading,
                   uint32_t colour) {
    Result<UnitRecord*> unit = unitCreate(view, typeId, side(view), x, y, heading, 1);
    if (!unit || *unit == nullptr || (*unit)->node == nullptr) return;
    preview = *unit;
    preview->node->colour = colour;
    modelUpdate(*preview->node);
}

void placePass(ViewRecord* view) {
    MapViewInput& s = in();
    s.placePreview = nullptr;
    if (s.placeType == nullptr || s.placeDepth == kViewNoDepth) return;
    const uint32_t typeId = s.placeType->id;
    uint32_t colour = kPreviewColour;
    // exitBlockCount passes information both ways: it is set to 1 before a placement test, and a
    // different value afterwards tells that a blocked exit was involved. It must be set again
    // before the second test, and is put back to 0 on the ways out that follow.
    exitBlockCount = 1;
    PlacementSpot spot = unitFindPlacement(view, side(view), typeId, s.placeX, s.placeY, s.placeHeading, 0);
    if (!spot.allowed) {
        // Refused with the count untouched means there is no spot worth showing, so no preview is
        // made. A changed count still shows the building, in the exit-blocked colour.
        if (exitBlockCount == 1) {
            exitBlockCount = 0;
            return;
        }
        colour = kPreviewExitBlocked;
    }
    exitBlockCount = 1;
    const Result<std::optional<int32_t>> checked =
        unitCheckPlacement(view, side(view), typeId, spot.x, spot.y, s.placeHeading, 0, 0);
    // The spot found is checked once more. A refusal for a reason other than the exit masks the
    // colour, while a blocked exit leaves it as chosen above.
    if ((!checked || !checked->has_value()) && exitBlockCount == 1) colour &= kPreviewRefusedMask;
    exitBlockCount = 0;
    createPreview(view, s.placePreview, typeId, spot.x, spot.y, s.placeHeading, colour);
    if (s.placePreview == nullptr) return;
    const ObjectRecord* lead = s.placePreview->lead;
    SceneNode* node = s.placePreview->node;
    if (lead != nullptr && lead->type != nullptr && lead->type->objectClass == kClassFactory &&
        node->childCount >= 4 && node->children[3] != nullptr) {
        // Makes the factory's fourth child fully opaque and keeps its own colour: 0x40123456
        // becomes 0xff123456. The child count is tested first because a model may have fewer
        // children.
        node->children[3]->colour = (node->children[3]->colour & 0x00ffffffu) | 0xff000000u;
    }
}

// Marks the rally points of this side's factories, then the goals, waypoints and targets of the
// local selection. Rally markers have their own array and limit; the others go through
// mapViewSpawnMarker, which drops duplicates, so a group sent to one point shows one marker.
void markerPass(ViewRecord* view) {
    MapViewInput& s = in();
    if (EffectType* rally = effectType(kEffectRallyMarker)) {
        for (SceneNode* node = view->activeHead; node != nullptr && s.rallyCount < kRallyMarkers; node = node->next) {
            if (node->kind != kNodeKindUnitPart) continue;
            auto* lead = static_cast<ObjectRecord*>(node->owner);
            if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
            if (lead->unit->owner != side(view) || leadClass(lead->unit) != kClassFactory) continue;
            if ((lead->flags & kObjRallyPoint) == 0) continue;
            const auto x = static_cast<int32_t>(objClassWord(*lead, 0x78));
            const auto y = static_cast<int32_t>(objClassWord(*lead, 0x7c));
            Result<EffectRecord*> e = effectSpawn(view, rally, x, y, groundHeight(view, x, y), 0, 0x4000, 0, nullptr, 0);
            if (!e || *e == nullptr) continue;
            if ((*e)->node != nullptr) (*e)->node->colour = 0xffffffffu;
            s.rallyMarkers[s.rallyCount++] = *e;
        }
    }
    // Both marker types have to be present; if either is missing, no order marker is drawn at all.
    if (effectType(kEffectGoalMarker) == nullptr || effectType(kEffectAttackMarker) == nullptr) return;
    if (localSelection == nullptr) return;
    for (UnitRecord* unit : *localSelection) {
        if (unit == nullptr || unit->node == nullptr || unit->owner != side(view)) continue;
        if (isMobile(unit) && (unit->orderFlags & kOrderMoving) != 0) {
            mapViewSpawnMarker(0x1000, unit->node, unit->goal.x, unit->goal.y, kEffectGoalMarker, view);
            if ((unit->orderFlags & kOrderQueued) != 0) {
                // The count is capped at 8 before it is used as an index into the waypoints.
                const uint32_t count = unit->waypointCount < 8 ? unit->waypointCount : 8;
                for (uint32_t i = 0; i < count; ++i) {
                    mapViewSpawnMarker(0x1000, unit->node, unit->waypoints[i].x, unit->waypoints[i].y,
                                       kEffectGoalMarker, view);
                }
            }
        }
        // The attack's kind is its low bits: an order from a list also sets
        // the automatic-targeting and list bits beside it, and its target
        // is marked all the same.
        const uint32_t attack = unit->attackMode & (kAttackUnit | kAttackPoint);
        if (attack == kAttackPoint) {
            mapViewSpawnMarker(0x1000, unit->node, unit->targetPoint.x, unit->targetPoint.y, kEffectAttackMarker, view);
        } else if (attack == kAttackUnit && unit->targetUnit != nullptr && unit->targetUnit->node != nullptr) {
            const UnitRecord* target = unit->targetUnit;
            // The marker grows with the target's footprint. The fallback 0x1000 is the size that
            // mapViewSpawnMarker leaves unscaled.
            const int32_t size = target->lead != nullptr && target->lead->type != nullptr
                                     ? target->lead->type->footprintRadius
                                     : 0x1000;
            mapViewSpawnMarker(size, unit->node, target->node->world.t[0], target->node->world.t[1],
                               kEffectAttackMarker, view);
        }
    }
}

}  // namespace

MapViewRoutines mapViewRoutines{
    .showPlacedType = noPlacedType,
    .messageJumpState = noMessageJump,
    .clearMessageJump = nothing,
};

void mapViewInputReset() {
    mapViewInput = MapViewInput{};
    mapViewInput.placeDepth = kViewNoDepth;
    mapViewInput.routeDepth = kViewNoDepth;
}

void mapViewArmPlacement(const UnitType* type) {
    mapViewInput.placeType = type;
    // The depth is cleared so that placePass draws nothing for the new type until a hover has
    // supplied a ground point.
    mapViewInput.placeDepth = kViewNoDepth;
}

// Returns the pointer shape for what a click would do here. The tests run in much the same order
// as in mapViewLeftRelease, so a change to the order of cases in one usually needs the same change
// in the other.
uint32_t mapViewHover(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t groundX, int32_t groundY,
                      int32_t groundDepth) {
    MapViewInput& s = in();
    // Cleared on each hover and set again only in the route branch below, so the route preview
    // disappears as soon as the pointer leaves the ground or route mode ends.
    s.routeDepth = kViewNoDepth;
    view->hoverUnit = nullptr;
    if (sideOut() || dimmed(view)) return kShapeNormal;
    if (steeringOff(view)) return kShapeSteeringOff;
    const bool ground = groundDepth != kViewNoDepth;
    if (placing()) {
        // Stored even off the ground, where the depth is kViewNoDepth and so hides the preview.
        s.placeX = groundX;
        s.placeY = groundY;
        s.placeDepth = groundDepth;
        if (!ground) return kShapeNoMove;
        const PlayerControlBlock* local = controlBlockOf(static_cast<int32_t>(view->localPlayerIndex));
        const UnitType* type = local != nullptr ? local->placing : nullptr;
        mapViewRoutines.showPlacedType(type);
        uint32_t shape = kShapePlaceRefused;
        if (type != nullptr &&
            unitFindPlacement(view, side(view), type->id, groundX, groundY, s.placeHeading, 0).allowed) {
            shape = kShapePlaceAllowed;
        }
        sessionCommandRoutines.refreshInfoPanel();
        return shape;
    }
    UnitRecord* unit = orderUnitUnder(node, nodeDepth, groundDepth);
    if (routeMode(view)) {
        // Bit 0 of routeState tells that the pointer is over a unit that a press would select.
        // While it is set, the preview, the turning and the route command are all held back.
        s.routeState &= ~1u;
        if (unit != nullptr && friendly(view, unit)) {
            s.routeState |= 1;
            return kShapeOwnUnit;
        }
        const uint32_t mask = routeMask();
        s.routeX = groundX;
        s.routeY = groundY;
        s.routeDepth = groundDepth;
        s.routeType = kRouteTable[mask].typeId;
        return kRouteTable[mask].shape;
    }
    if ((view->state & kViewDragFrame) != 0) return kShapeNormal;
    UnitRecord* under = unitUnder(node, nodeDepth, groundDepth);
    // The hover unit may belong to nobody, owner 0, while orders use the stricter unit from
    // orderUnitUnder.
    if (under != nullptr) view->hoverUnit = under;
    if (!selAny() || !selAllOwnedBy(side(view))) return ownOrOther(view, under);
    if (ctrl()) {
        if (shiftOrAlt()) return ownOrOther(view, under);
        if (selAllRepairers()) return repairShape(view, unit);
        if (!selCanAttack()) return kShapeNormal;
        // With Ctrl, bare ground also gets the attack shape, since a release there issues
        // cmdAttackPosition.
        if (unit == nullptr || !friendly(view, unit)) return kShapeAttack;
        return selContains(unit) ? kShapeNormal : kShapeForced;
    }
    if (unit == nullptr) {
        if (!selCanMove()) return kShapeNormal;
        if (!ground || !selCheckActionAt(view, groundX, groundY)) return kShapeNoMove;
        return kShapeMove;
    }
    if (shiftOrAlt()) return ownOrOther(view, unit);
    if (selAllRepairers()) return repairShape(view, unit);
    if (!friendly(view, unit)) return selCanAttack() ? kShapeAttack : kShapeNormal;
    return ownOrOther(view, unit);
}

void mapViewLeftPress(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t, int32_t,
                      int32_t groundDepth) {
    MapViewInput& s = in();
    if ((sessionFlags & (kSessionPaused | kSessionSideOut)) != 0) return;
    // The mark from an earlier click is cleared before the window's own flag is read, so one
    // double click cannot colour the next press.
    view->state &= ~kViewDoubleClicked;
    if (dimmed(view)) return;
    if ((view->flags & kWinDoubleClick) != 0) view->state |= kViewDoubleClicked;
    // This press only gives the camera back; it starts no route, anchor or press mark.
    if (steeringOff(view)) {
        view->state &= ~kViewSteeringOff;
        camRestore(view);
        return;
    }
    if (placing()) {
        s.placeAnchorX = view->dragStartX;
        s.placeAnchorY = view->dragStartY;
        return;
    }
    if (routeMode(view)) {
        UnitRecord* unit = orderUnitUnder(node, nodeDepth, groundDepth);
        if (unit != nullptr && friendly(view, unit)) {
            issue(N::cmdSelectUnit, unitOffset(unit));
            return;
        }
        s.routeAnchorX = view->dragStartX;
        s.routeAnchorY = view->dragStartY;
        // Remembers that the press began on the map in route mode. Without this flag the release
        // sends no route, as after the press above that merely selected a unit.
        sessionFlags |= kSessionRoutePress;
        return;
    }
    // Bit 1 marks a press begun outside route mode. If the selection turns into a factory group
    // before the button is up, that same press can then neither turn nor send a route.
    s.routeState |= 2;
}

void mapViewLeftDrag(ViewRecord* view, SceneNode*, int32_t, int32_t, int32_t, int32_t groundDepth) {
    MapViewInput& s = in();
    if (locked(view) || steeringOff(view)) return;
    const bool ground = groundDepth != kViewNoDepth;
    if (placing()) {
        if (ground) turnAtAnchor(view, s.placeHeading, s.placeAnchorX, s.placeAnchorY);
        return;
    }
    if (routeMode(view)) {
        if (ground && (s.routeState & 3) == 0) turnAtAnchor(view, s.routeHeading, s.routeAnchorX, s.routeAnchorY);
        return;
    }
    if ((view->state & kViewDragFrame) == 0) {
        const int32_t dx = view->dragEndX - view->dragStartX;
        const int32_t dy = view->dragEndY - view->dragStartY;
        // The frame starts once the pointer has moved kFrameStartPixels in either direction. From
        // then on kViewDragFrame decides, so coming back close to the start does not end it.
        if (dx < kFrameStartPixels && -dx < kFrameStartPixels && dy < kFrameStartPixels && -dy < kFrameStartPixels) {
            return;
        }
        view->state |= kViewDragFrame;
        issue(N::cmdSelectNone);
    }
    frameEvaluate(view);
}

void mapViewLeftRelease(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t groundX, int32_t groundY,
                        int32_t groundDepth) {
    MapViewInput& s = in();
    // The destructor clears the press mark on whichever path the function returns, the early ones
    // included.
    struct ClearPressMark {
        MapViewInput& s;
        ~ClearPressMark() { s.routeState &= ~2u; }
    } clearAtEnd{s};
    if (locked(view) || steeringOff(view)) return;
    const bool ground = groundDepth != kViewNoDepth;
    // Commands carry unsigned words. The cast keeps the bits of a negative coordinate, so -1
    // travels as 0xffffffff.
    const auto ux = static_cast<uint32_t>(groundX);
    const auto uy = static_cast<uint32_t>(groundY);
    if (placing()) {
        if (ground) issue(N::cmdPlaceConstruction, ux, uy, s.placeHeading);
        return;
    }
    if (routeMode(view)) {
        if (!ground || (sessionFlags & kSessionRoutePress) == 0 || (s.routeState & 3) != 0) return;
        sessionFlags &= ~kSessionRoutePress;
        const uint32_t mask = routeMask();
        if (mask == 0) return;
        cmdIssue(static_cast<GameCommandNumber>(kRouteTable[mask].command), ux, uy, s.routeHeading);
        // Emptying the selection also ends route mode, which depends on it.
        issue(N::cmdSelectNone);
        return;
    }
    // The selection was already issued piece by piece during the drag, so the release only ends
    // the frame and gives no order to what lies under the pointer.
    if ((view->state & kViewDragFrame) != 0) {
        view->state &= ~kViewDragFrame;
        return;
    }
    UnitRecord* unit = orderUnitUnder(node, nodeDepth, groundDepth);
    // Without a selection of the player's own units there is nobody to command, so a click can
    // only select, and any player's unit will do.
    if (!selAny() || !selAllOwnedBy(side(view))) {
        if (unit != nullptr) issue(N::cmdSelectUnit, unitOffset(unit));
        return;
    }
    if (ctrl()) {
        if (shiftOrAlt()) {
            if (unit != nullptr) selectionToggle(view, unit);
            return;
        }
        if (unit != nullptr) {
            if (selAllRepairers()) {
                repairClick(view, unit);
            } else if (!friendly(view, unit) || !selContains(unit)) {
                issue(N::cmdAttackUnit, unitOffset(unit));
            }
            return;
        }
        if (ground) {
            const int32_t z = viewTopHeightAt(view, groundX, groundY).value_or(0);
            issue(N::cmdAttackPosition, ux, uy, static_cast<uint32_t>(z));
        }
        return;
    }
    if (unit == nullptr) {
        if (!selCanMove() || !ground) return;
        issue(shiftOrAlt() ? N::cmdAddWaypoint : N::cmdMoveUnits, ux, uy, 0);
        return;
    }
    if (shiftOrAlt()) {
        selectionToggle(view, unit);
    } else if (selAllRepairers()) {
        repairClick(view, unit);
    } else if (!friendly(view, unit)) {
        issue(N::cmdAttackUnit, unitOffset(unit));
    } else {
        friendlyClick(view, unit);
    }
}

// One click undoes one thing, in this order: steering, then a pending placement, then the
// selection.
void mapViewRightClick(ViewRecord* view) {
    if ((sessionFlags & (kSessionPaused | kSessionSideOut)) != 0 || dimmed(view)) return;
    if (steeringOff(view)) {
        view->state &= ~kViewSteeringOff;
        camRestore(view);
        return;
    }
    if (placing()) {
        issue(N::cmdReturnConstruction, side(view));
        return;
    }
    issue(N::cmdSelectNone);
}

void mapViewOnCameraMove(ViewRecord*) {
    // Only state 0x1b is ended by moving the camera; other states stay as they are.
    if (mapViewRoutines.messageJumpState() == 0x1b) mapViewRoutines.clearMessageJump();
}

// Adds a marker for the current drawing, or silently none when the array is full, the node already
// stands at the point, or a marker is there already. The node may be null, which skips the second
// test.
void mapViewSpawnMarker(int32_t size, const SceneNode* node, int32_t x, int32_t y, uint32_t effectType,
                        ViewRecord* view) {
    MapViewInput& s = in();
    if (s.orderCount >= kOrderMarkers) return;
    if (node != nullptr && node->world.t[0] == x && node->world.t[1] == y) return;
    for (uint32_t i = 0; i < s.orderCount; ++i) {
        const SceneNode* at = s.orderMarkers[i]->node;
        if (at != nullptr && at->world.t[0] == x && at->world.t[1] == y) return;
    }
    EffectType* type = ::effectType(effectType);
    if (type == nullptr) return;
    Result<EffectRecord*> e = effectSpawn(view, type, x, y, groundHeight(view, x, y), 0, 0x4000, 0, nullptr, 0);
    if (!e || *e == nullptr || (*e)->node == nullptr) return;
    s.orderMarkers[s.orderCount++] = *e;
    SceneNode* marker = (*e)->node;
    marker->colour = 0xffffffffu;
    if (size != 0x1000 && marker->radius != 0) {
        marker->world.t[2] += 0x144;
        marker->flags |= kNodeScaled;
        // The scale is 0x1a00 times size over radius: size 0x2000 with radius 0x1000 gives 0x3400.
        // The product is taken in 64 bits because 32 would overflow for sizes above 322638, and
        // the radius test above prevents a division by zero.
        marker->scale = static_cast<Fix12>(static_cast<int64_t>(0x1a00) * size / marker->radius);
    }
}

// Pass 0 creates and any other pass destroys, so the two must alternate: without the second,
// markers would pile up to their limits and preview units would stay in the world.
void mapViewOverlay(ViewRecord* view, uint32_t pass) {
    MapViewInput& s = in();
    if (dimmed(view) || steeringOff(view) || sideOut()) return;
    if (pass == 0) {
        if (placing()) {
            placePass(view);
        } else if (routeMode(view)) {
            // Cleared first because createPreview leaves the pointer alone when it fails or is not
            // called.
            s.routePreview = nullptr;
            if ((s.routeState & 3) == 0 && s.routeType != 0 && s.routeDepth != kViewNoDepth) {
                createPreview(view, s.routePreview, s.routeType, s.routeX, s.routeY, s.routeHeading, kPreviewColour);
            }
        }
        markerPass(view);
        return;
    }
    if (s.placePreview != nullptr) {
        unitDestroy(s.placePreview, view);
        s.placePreview = nullptr;
    }
    if (s.routePreview != nullptr) {
        unitDestroy(s.routePreview, view);
        s.routePreview = nullptr;
    }
    for (uint32_t i = 0; i < s.rallyCount; ++i) freeMarker(s.rallyMarkers[i]);
    for (uint32_t i = 0; i < s.orderCount; ++i) freeMarker(s.orderMarkers[i]);
    s.rallyCount = 0;
    s.orderCount = 0;
}

void mapViewInstall(ViewRecord* view) {
    // The input state is shared by all views, so installing on one view drops any placement or
    // route begun on another.
    mapViewInputReset();
    // The unit types an airfield sends along routes are those of the route
    // table's entries 1, 2 and 4; the world's airfields and orders read them.
    orderRoutines.routeTypeIds.set(
        [] { return std::array<uint32_t, 3>{kRouteTable[1].typeId, kRouteTable[2].typeId, kRouteTable[4].typeId}; });
    view->viewCallbacks.hover = mapViewHover;
    // Hovering goes on while a button is held, so the stored ground point keeps up during a drag
    // that turns the heading.
    view->viewCallbacks.hoverHeld = mapViewHover;
    view->viewCallbacks.press = mapViewLeftPress;
    view->viewCallbacks.drag = mapViewLeftDrag;
    view->viewCallbacks.release = mapViewLeftRelease;
    view->viewCallbacks.rightClick = mapViewRightClick;
    view->steerCallback = mapViewOnCameraMove;
    view->nodePassCallback = mapViewOverlay;
    sessionCommandRoutines.armPlacement.set(mapViewArmPlacement);
}
