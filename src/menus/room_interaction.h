// Pointing at the room: over a hotspot of the current station the camera
// turns toward it (a look-at turn, a short flight that enters no station)
// and its tooltip shows beside the pointer. Fills menuStateRoutines.roomHover.
//
// Main thread.
#pragma once

#include <cstdint>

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
