// Pointing at the room: over a hotspot of the current station the camera
// turns toward it (a look-at turn, a short flight that enters no station)
// and its tooltip shows beside the pointer. Fills menuStateRoutines.roomHover.
//
// Main thread.
#pragma once

#include <cstdint>

#include "gui/window.h"
#include "platform/string_table.h"

struct SceneNode;
struct ViewRecord;

// The room view's tooltip: visible, its text and the rectangle around the
// pointer (offsets left, top, right, bottom).
struct RoomTooltip {
    bool visible = false;
    const char16_t* text = nullptr;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
extern RoomTooltip roomTooltip;

// The plate that shows the tooltip: its frame is the eight pieces of the
// window pictures from kRoomTooltipFrame on (corners, then the edges), the
// plate filled with kRoomTooltipFill inside and the text in its middle.
inline constexpr uint32_t kRoomTooltipFrame = 0x72;
inline constexpr uint32_t kRoomTooltipFill = 0xff102040u;
// The plate window's draw: the visible tooltip around the pointer. The
// class lets every hit pass to the windows below it.
void roomTooltipDraw(Window* plate, ClipRect clip);
inline constexpr WindowClass roomTooltipClass{
    .draw = roomTooltipDraw,
    .hitTest = [](Window*, int32_t, int32_t) -> Window* { return nullptr; },
};

// The target of a look-at turn in the flight clock.
inline constexpr int32_t kLookAtTurn = -1;
// A look-at turn takes 0xc0 ticks of the 256 Hz flight clock.
inline constexpr uint32_t kLookAtTurnTime = 0xc0;

// The pointer shape over the node: 7 over a hotspot of the current station
// that counts here, else 0. Starts the look-at turn and shows or hides the
// tooltip as the hotspot says.
uint32_t roomHoverHotspot(ViewRecord* view, SceneNode* node);

// Installs roomHoverHotspot as the room's hover.
void roomInteractionInstall();
