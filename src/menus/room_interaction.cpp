#include "menus/room_interaction.h"

#include <algorithm>

#include "display/display_services.h"
#include "display/text_draw.h"
#include "engine3d/camera_flight.h"
#include "engine3d/view_window.h"
#include "display/display_state.h"
#include "gui/gui_state.h"
#include "gui/widget_parts.h"
#include "gui/widget_pictures.h"
#include "platform/mouse.h"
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
    const RoomHotspot* found = roomHotspotFor(id, *menuState.station);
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
    if (const std::optional<ImageSize> plate = displayServices.spriteImageSize(guiState.winGfx, kRoomTooltipFrame)) {
        plateW = plate->width + 3;
        plateH = plate->height;
    }
    roomTooltip.left = -halfW - plateW;
    roomTooltip.top = -halfH - plateH;
    roomTooltip.right = halfW + plateW;
    roomTooltip.bottom = halfH + plateH;
    roomTooltip.visible = true;
    // The plate follows at the window system's next redraw of the screen.
    host::trace("room:tooltip " + std::to_string(number));
}

}  // namespace

void roomTooltipDraw(Window* /*plate*/, ClipRect clip) {
    const RoomTooltip& t = roomTooltip;
    // A page over the room takes the pointer from it, so the hover that
    // would hide the tooltip does not come: the plate waits for the room.
    if (!t.visible || t.text == nullptr || menuCurrentPage() != kMenuPageRoom) return;
    // Around the pointer, kept on the screen.
    const int32_t width = t.right - t.left, height = t.bottom - t.top;
    int32_t x0 = mouseState.x + t.left, y0 = mouseState.y + t.top;
    x0 = std::clamp(x0, 0, std::max(0, displayState.width - width));
    y0 = std::clamp(y0, 0, std::max(0, displayState.height - height));
    const int32_t x1 = x0 + width, y1 = y0 + height;
    const ImageSize corner = winImageSize(kRoomTooltipFrame);
    {
        if (!displayServices.dispLockFrame()) return;
        const ClipRect inside = clipIntersect(clip, ClipRect{x0, y0, x1, y1});
        if (inside.left < inside.right && inside.top < inside.bottom) {
            displayServices.blitFillRect(displayState.screen, kRoomTooltipFill, x0, y0, x1, y1, inside);
        }
        displayServices.dispUnlockFrame();
    }
    // The frame: the four corners, then the edges between them.
    const int32_t cw = corner.width, ch = corner.height;
    winDrawImage(kRoomTooltipFrame + 0, x0, y0, clip);
    winDrawImage(kRoomTooltipFrame + 1, x1 - cw, y0, clip);
    winDrawImage(kRoomTooltipFrame + 2, x0, y1 - ch, clip);
    winDrawImage(kRoomTooltipFrame + 3, x1 - cw, y1 - ch, clip);
    const ImageSize across = winImageSize(kRoomTooltipFrame + 4);
    const ImageSize down = winImageSize(kRoomTooltipFrame + 5);
    const ClipRect between = clipIntersect(clip, ClipRect{x0 + cw, y0, x1 - cw, y1});
    for (int32_t x = x0 + cw; across.width > 0 && x < x1 - cw; x += across.width) {
        winDrawImage(kRoomTooltipFrame + 4, x, y0, between);
        winDrawImage(kRoomTooltipFrame + 7, x, y1 - ch, between);
    }
    const ClipRect column = clipIntersect(clip, ClipRect{x0, y0 + ch, x1, y1 - ch});
    for (int32_t y = y0 + ch; down.height > 0 && y < y1 - ch; y += down.height) {
        winDrawImage(kRoomTooltipFrame + 5, x0, y, column);
        winDrawImage(kRoomTooltipFrame + 6, x1 - cw, y, column);
    }
    if (!displayServices.dispLockFrame()) return;
    const TextExtent extent = fontTextWidth(t.text, guiStyle.tooltipStyle);
    const auto textX = static_cast<int32_t>(x0 + (width - static_cast<int32_t>(extent.width)) / 2);
    const auto textY = static_cast<int32_t>(y0 + (height - static_cast<int32_t>(extent.height)) / 2);
    fontDrawText(textX, textY, t.text, guiStyle.tooltipStyle, clip);
    displayServices.dispUnlockFrame();
}

uint32_t roomHoverHotspot(ViewRecord* view, SceneNode* node) {
    // The plain hover's trace of the hotspot pointed at.
    (void)roomHoverDefault(view, node);
    const RoomHotspot* hotspot = hotspotUnder(node);
    if (hotspot != nullptr) lookAt(view, *hotspot);
    showTooltip(hotspot != nullptr ? hotspot->tooltip : 0);
    return hotspot != nullptr ? 7 : 0;
}

void roomInteractionInstall() { menuStateRoutines.roomHover.set(roomHoverHotspot); }
