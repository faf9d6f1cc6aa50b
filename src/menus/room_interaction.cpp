#include "menus/room_interaction.h"

#include "display/display_services.h"
#include "display/text_draw.h"
#include "engine3d/camera_flight.h"
#include "engine3d/view_window.h"
#include "gui/gui_state.h"
#include "host/trace.h"
#include <string>
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "platform/services.h"
#include "session/machine_role.h"

RoomTooltip roomTooltip;

namespace {

bool networkPlay() { return (netMode & kNetModeNetwork) != 0; }

// The current station's first hotspot for the object, when it counts here.
const RoomHotspot* hotspotUnder(SceneNode* node) {
    if ((netMode & kNetModeClient) != 0 || menuCurrentPage() != kMenuPageRoom) return nullptr;
    if (menuState.station == nullptr) return nullptr;
    const RoomObject* object = roomObjectOfNode(node);
    const uint32_t id = object != nullptr ? object->id : 0xf0000000u;
    const RoomHotspot* found = nullptr;
    for (const RoomHotspot& h : menuState.station->hotspots) {
        if (h.objectId == id) {
            found = &h;
            break;
        }
    }
    if (found == nullptr) return nullptr;
    const int32_t action = found->action;
    if (networkPlay() && (action == 3 || action == 4 || action == 9 || action < 0)) return nullptr;
    if (action == kActionNetwork && netProviderState.count == 0) return nullptr;
    return found;
}

FlightKey keyOf(const RoomCamera& c, uint32_t time) {
    return FlightKey{c.eyeX, c.eyeY, c.eyeZ, c.focalFactor, static_cast<int32_t>(c.yaw), c.pitch, time, 0};
}

void lookAt(ViewRecord* view, const RoomHotspot& hotspot) {
    if (hotspot.lookAt == menuState.lookAt) return;
    // A flight to a station is not replaced by a turn: its end enters the
    // station and starts the action that waits for it.
    if (menuState.flight.target.load() > 0) return;
    menuState.lookAt = hotspot.lookAt;
    if (view == nullptr) return;
    const ViewCamera& now = view->camera;
    menuState.lookKeys[0] = FlightKey{now.eyeX, now.eyeY, now.eyeZ, now.focalFactor, static_cast<int32_t>(now.yaw),
                                      now.pitch, 0, 0};
    menuState.lookKeys[1] = keyOf(hotspot.lookAt, kLookAtTurnTime);
    // Hovering is the frame's mouse phase, which holds the flight lock
    // already (the menu registers it with the window system's frame hook).
    (void)flightClockStart(menuState.flight, kLookAtTurn, menuState.lookKeys.data(), 2);
    host::trace("room:look " + std::to_string(hotspot.objectId));
}

void showTooltip(uint32_t number) {
    if (number == 0) {
        if (!menuState.handlingAction) {
            roomTooltip.visible = false;
            roomTooltip.text = nullptr;
            return;
        }
        number = 1;
    }
    const Result<char16_t*> text = textById(0x2000 + number);
    const char16_t* t = text ? *text : nullptr;
    if (t == nullptr) {
        roomTooltip.visible = false;
        roomTooltip.text = nullptr;
        return;
    }
    if (t == roomTooltip.text && roomTooltip.visible) return;
    roomTooltip.text = t;
    const TextExtent extent = fontTextWidth(t, guiStyle.tooltipStyle);
    const auto halfW = static_cast<int32_t>((extent.width + 1) >> 1);
    const auto halfH = static_cast<int32_t>((extent.height + 1) >> 1);
    int32_t plateW = 0;
    int32_t plateH = 0;
    if (const std::optional<ImageSize> plate = displayServices.spriteImageSize(guiState.winGfx, 0x72)) {
        plateW = plate->width + 3;
        plateH = plate->height;
    }
    roomTooltip.left = -halfW - plateW;
    roomTooltip.top = -halfH - plateH;
    roomTooltip.right = halfW + plateW;
    roomTooltip.bottom = halfH + plateH;
    roomTooltip.visible = true;
}

}  // namespace

uint32_t roomHoverHotspot(ViewRecord* view, SceneNode* node) {
    // The plain hover's trace of the hotspot pointed at.
    (void)roomHoverDefault(view, node);
    const RoomHotspot* hotspot = hotspotUnder(node);
    if (hotspot != nullptr) lookAt(view, *hotspot);
    showTooltip(hotspot != nullptr ? hotspot->tooltip : 0);
    return hotspot != nullptr ? 7 : 0;
}

void roomInteractionInstall() { menuStateRoutines.roomHover.set(roomHoverHotspot); }
