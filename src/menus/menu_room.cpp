// The room's stations: entering one, making the room ready for a flight,
// the flights themselves under the flight lock, and the clicks and keys of
// the room view.
#include <cstdint>
#include <string>

#include "engine3d/camera_flight.h"
#include "engine3d/lights.h"
#include "engine3d/model_file.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "session/machine_role.h"

namespace {

bool networkPlay() { return (netMode & kNetModeNetwork) != 0; }

// Puts light k of the object at the model's named point with the same index k, so point 2 of the
// model places lights[2]. A k past lightCount, a node without a model, or a model that lacks the
// point adds nothing and is no error.
void roomAddObjectLight(uint32_t k, const RoomObject& object, const SceneNode* root) {
    if (k >= object.lightCount || root == nullptr || root->model == nullptr) return;
    const ModelNamedPoint* point = modelPointFind(*root->model, k, 4);
    if (point == nullptr) return;
    const RoomLight& light = object.lights[k];
    (void)lightAdd(point->x, point->y, point->z, light.colour, light.radius, 0);
}

// Adds the object's lights anew on each call, so the callers empty the light list with
// lightClearAll first; without that, a second showing would double them.
void showObject(const RoomObjectEntry& entry) {
    if (entry.node == nullptr) return;
    entry.node->flags &= ~static_cast<uint32_t>(kNodeNotDrawn);
    for (uint32_t k = 0; k < entry.object->lightCount; ++k) roomAddObjectLight(k, *entry.object, entry.node);
}

// Touches only the draw flag. Lights already added for the object stay until the next
// lightClearAll.
void hideObject(const RoomObjectEntry& entry) {
    if (entry.node != nullptr) entry.node->flags |= kNodeNotDrawn;
}

constexpr uint32_t kNodeClickable = 0x20;

}  // namespace

// Makes a station the current one: lights, clickable nodes, visible objects and camera are rebuilt
// from its record, then the action that waited for the arrival is released. A null view skips the
// camera and the closing of the window. An unknown id fails with the lights already cleared and
// the old station still current.
Result<> roomEnterStation(uint32_t id, ViewRecord* view) {
    lightClearAll();
    const Result<RoomObject*> found = roomObjectById(id);
    if (!found) return failWith(found.error());
    RoomObject* station = *found;
    menuState.station = station;
    for (const RoomHotspot& hotspot : station->hotspots) {
        if (const Result<SceneNode*> node = roomNodeById(hotspot.objectId); node && *node != nullptr) {
            (*node)->flags |= kNodeClickable;
        }
    }
    // Everything is hidden first, then the station itself and what it sees are shown, so nothing
    // from the previous station or from the flight stays visible.
    for (const RoomObjectEntry& entry : roomObjectTable.entries) {
        if (entry.object == nullptr) continue;
        hideObject(entry);
        if (entry.object == station || station->sees(entry.object->id)) showObject(entry);
    }
    if (view != nullptr) {
        const RoomCamera& c = station->camera;
        camSetEye(view, c.eyeX, c.eyeY, c.eyeZ);
        camSetAngles(view, c.focalFactor, c.yaw, c.pitch, 2);
    }
    // The pending action is taken out before it is used, so it acts once. A positive value becomes
    // the action menuRun handles next (7 arrives there as 7), a negative one asks the window to
    // close, and 0 does nothing.
    const int32_t pending = menuState.pendingAction;
    menuState.pendingAction = 0;
    if (pending > 0) {
        menuState.action.store(pending);
    } else if (pending < 0 && view != nullptr) {
        winPostEvent(kMenuCloseEvent, GuiEventValue(static_cast<Window*>(view)));
    }
    return {};
}

// Sets the room up for the way to the target and stores the action that roomEnterStation releases
// on arrival. The current station stays in menuState.station until then.
Result<> roomPrepareFlight(int32_t action, uint32_t target) {
    menuState.pendingAction = action;
    // No node is clickable during the flight; roomEnterStation marks the new station's hotspots
    // again.
    for (const RoomObjectEntry& entry : roomObjectTable.entries) {
        if (entry.node != nullptr) entry.node->flags &= ~kNodeClickable;
    }
    const Result<RoomObject*> found = roomObjectById(target);
    if (!found) return failWith(found.error());
    const RoomObject* to = *found;
    const RoomObject* from = menuState.station;
    lightClearAll();
    for (const RoomObjectEntry& entry : roomObjectTable.entries) {
        if (entry.object == nullptr) continue;
        hideObject(entry);
        const uint32_t id = entry.object->id;
        // Both ends of the flight and everything either of them sees are shown, so objects of the
        // old station don't vanish at take-off and those of the new one don't pop up on landing.
        // There may be no old station yet, hence the null test.
        if (entry.object == to || entry.object == from || to->sees(id) || (from != nullptr && from->sees(id))) {
            showObject(entry);
        }
    }
    return {};
}

// The target goes into the flight clock as a signed number, because roomFlightStep tells an
// arrival by a positive result and enters the station of that id.
void roomStartFlight(uint32_t target, const RoomHotspot& hotspot) {
    (void)flightClockStart(menuState.flight, static_cast<int32_t>(target), const_cast<FlightKey*>(hotspot.keys.data()),
                           hotspot.keyCount);
}

// Changes the flight clock, which the timer and the frame hook share; menuRun holds the flight
// lock around this call.
void roomSkipFlight() { flightClockSkip(menuState.flight); }

// Calls the command handler directly as player 0, whereas roomClick goes through menuCmdIssue.
void roomActivateHotspot(uint32_t hotspot) {
    menuCmdActivateHotspot(0, hotspot, 0, 0);
}

// ---- The view's clicks and the menu's keys --------------------------------------------------

namespace {

// The hotspot last pointed at (-1 none), traced when it changes.
int32_t hoveredHotspot = -1;

// Gives the index of the hotspot in the current station's list, or -1. A client gets -1
// everywhere, as its clicks in the room are ignored too, and so does every page but the room's.
int32_t hotspotUnder(SceneNode* node) {
    if ((netMode & kNetModeClient) != 0 || menuState.station == nullptr || menuCurrentPage() != kMenuPageRoom) return -1;
    const RoomObject* object = roomObjectOfNode(node);
    if (object == nullptr) return -1;
    return roomHotspotIndex(object->id, *menuState.station);
}

}  // namespace

// Compares with the last hotspot so that a resting pointer writes one trace line and not one for
// each query. Returns 7 over a hotspot and 0 elsewhere.
uint32_t roomHoverDefault(ViewRecord*, SceneNode* node) {
    const int32_t hotspot = hotspotUnder(node);
    if (hotspot != hoveredHotspot) {
        hoveredHotspot = hotspot;
        host::trace("menu:hover " + std::to_string(hotspot));
    }
    return hotspot >= 0 ? 7 : 0;
}

namespace {

// Goes through the routine table on each call, so a replaced roomHover takes effect without
// installing the callbacks again.
uint32_t roomHover(ViewRecord* view, SceneNode* node, int32_t, int32_t, int32_t, int32_t) {
    return menuStateRoutines.roomHover(view, node);
}

void roomViewIgnore(ViewRecord*, SceneNode*, int32_t, int32_t, int32_t, int32_t) {}

// Sends the hotspot's index in the current station's list, not the object's id, so the number has
// a meaning only together with that station.
void roomClick(ViewRecord*, SceneNode* node, int32_t, int32_t, int32_t, int32_t) {
    if ((netMode & kNetModeClient) != 0 || menuState.station == nullptr) return;
    const RoomObject* object = roomObjectOfNode(node);
    if (object == nullptr) return;
    if (const int32_t i = roomHotspotIndex(object->id, *menuState.station); i >= 0) {
        menuCmdIssue(MenuCommandNumber::menuCmdActivateHotspot, static_cast<uint32_t>(i), 0, 0);
    }
}

void roomRequestSkip(ViewRecord*) {
    if ((netMode & kNetModeClient) != 0) return;
    menuCmdIssue(MenuCommandNumber::menuCmdSkipFlight, 0, 0, 0);
}

bool roomKey(ViewRecord* view, uint32_t key, uint32_t modifiers) { return menuKeyPress(view, key, modifiers); }

// Each modifier has a pair of bits, and either bit of the pair counts as pressed.
constexpr uint32_t kModShift = 0x03;
constexpr uint32_t kModCtrl = 0x0c;
constexpr uint32_t kModAlt = 0x30;

}  // namespace

void roomInstallViewInput(ViewRecord* view) {
    view->viewCallbacks = ViewCallbacks{
        .key = roomKey,
        .hover = roomHover,
        .hoverHeld = roomHover,
        .press = roomViewIgnore,
        .drag = roomViewIgnore,
        .release = roomClick,
        .rightClick = roomRequestSkip,
    };
}

// Without network and campaign the key closes the menu window, which ends menuRun. Otherwise it
// leaves the group or campaign and the menu stays open; the argument is true only for a campaign
// played locally.
void menuLeaveKey() {
    ViewRecord* view = menuRoomView();
    const bool campaign = menuState.campaign != nullptr || menuState.campaignStep > 0;
    if (!networkPlay() && !campaign) {
        if (view != nullptr) winPostEvent(kMenuCloseEvent, GuiEventValue(static_cast<Window*>(view)));
        return;
    }
    menuStateRoutines.leaveGroup(campaign && !networkPlay());
}

void menuPartyExtraKey() {
    if (menuCurrentPage() == kMenuPageParty) menuCmdIssue(MenuCommandNumber::menuCmdToggleExtra, 1, 0, 0);
}

// A shortcut counts only when its modifier is held alone: modifiers 0x10 give alt, while 0x14
// gives neither alt nor ctrl. True means the key was used up here, even if the routine behind it
// found nothing to do.
bool menuKeyPress(ViewRecord*, uint32_t key, uint32_t modifiers) {
    const bool alt = (modifiers & kModAlt) != 0 && (modifiers & (kModCtrl | kModShift)) == 0;
    const bool ctrl = (modifiers & kModCtrl) != 0 && (modifiers & (kModAlt | kModShift)) == 0;
    if ((key == 0x30071 || key == 0x20004) && alt) {
        menuLeaveKey();
        return true;
    }
    if (key == 0x20001 && ctrl) {
        menuPartyExtraKey();
        return true;
    }
    return false;
}
