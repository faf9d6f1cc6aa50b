// Steering the camera of a 3D view: the camera moves (scroll, move, turn,
// zoom, pitch, focal change), the view's right-drag, wheel, key and tick
// slots that pick a move from the steering scheme and the modifier keys,
// the scrolling at the screen edges, and the easing of the eye distance
// towards the wanted distance.
//
// The schemes are ViewFlags: orbit (0x100) turns and pitches about the
// target and zooms with the left button; free (0x8000) moves the eye, looks
// around and changes the focal factor; map (0x200) scrolls, turns and zooms
// or pitches by the modifier keys. Every move ends with camChanged.
//
// Main thread only, like the rest of the view.
#pragma once

#include <cstdint>

#include "engine3d/view_window.h"

// SteeringConstants.
inline constexpr int32_t kSteerDistanceEasing = 0x200;  // per 20 Hz tick
inline constexpr int32_t kSteerFocalSpeed = 0x10;
inline constexpr int32_t kSteerMoveSpeed = 0x20;
inline constexpr int32_t kSteerZoomSpeed = 0x40;
inline constexpr int32_t kSteerTurnSpeed = 0x10;
inline constexpr int32_t kSteerPitchSpeed = 0x10;
inline constexpr int32_t kSteerWheelFactor = -64;  // per wheel step
// The fixed limits of the map scheme when the record's limits are off.
inline constexpr int32_t kSteerMapPitchMin = -0x3c00;
inline constexpr int32_t kSteerMapPitchMax = -0xa00;
inline constexpr int32_t kSteerMapDistanceMin = 0x8000;
inline constexpr int32_t kSteerMapDistanceMax = 0x20000;

// The settings offset of the edge scrolling speed, and its default.
inline constexpr uint32_t kSettingEdgeScrollSpeed = 0x48;
inline constexpr uint32_t kEdgeScrollSpeedDefault = 32;

// ---- Camera moves ----------------------------------------------------------

// Eye and target slide over the ground: a along the view's heading, b to its
// left (each times (0x20 * distance) >> 16, taken away). Heights stay.
void camScroll(ViewRecord* view, int32_t a, int32_t b);
// Eye and target move to the right of the view, level.
void camMoveSideways(ViewRecord* view, int32_t amount);
// Eye and target move at right angles to the view in its vertical plane.
void camMoveForward(ViewRecord* view, int32_t amount);
// Eye and target move backwards along the view for a positive amount.
void camMoveAlongView(ViewRecord* view, int32_t amount);
// Turns about the target: yaw += amount * 0x10, the eye follows.
void camTurn(ViewRecord* view, int32_t amount);
// Turns the view about the eye: yaw -= amount * 0x10; the target stays.
void camTurnEye(ViewRecord* view, int32_t amount);
// Wanted distance + amount * 0x40 within the distance limits and at least
// 0x400 becomes the distance; the eye follows.
void camZoom(ViewRecord* view, int32_t amount);
// Focal factor - amount * 0x10, within the same limits as camZoom's
// distance and at least 0x400.
void camFocal(ViewRecord* view, int32_t amount);
// Pitch + amount * 0x10 within the pitch limits and -0x4000..0x4000; the eye
// swings about the target.
void camPitchUp(ViewRecord* view, int32_t amount);
// Pitch - amount * 0x10 with the same limits; the view tilts about the eye.
void camPitchDown(ViewRecord* view, int32_t amount);

// ---- The view's slots --------------------------------------------------------

// The right button dragged to (x, y): the move of the scheme, the modifiers
// and the left button, by the offset from the anchor; then the pointer goes
// back to the anchor, the camera is saved and the steer callback runs. The
// fourth word is the window system's (the event's wheel), not used.
void viewOnDragRight(Window* window, int32_t x, int32_t y, int32_t wheel);
// Zoom, or pitch with Ctrl, by steps * -64; then the camera is saved.
void viewOnWheel(Window* window, int32_t x, int32_t y, int32_t steps);
// The owner's key callback; the base key routine when it takes nothing.
bool viewOnKeyPress(Window* window, uint32_t key, uint32_t modifiers);
// 20 Hz: counts the right button's hold and eases the distance.
void viewOnTick(Window* window);

// Once per frame while no drag is under way: scrolls while the pointer
// presses against a screen edge and retargets (both also with nothing
// touched); the pointer shape of the direction, 0 when none.
uint32_t viewEdgeScroll(ViewRecord* view);

// The edge-scroll pointer shapes: top, top-right, right, bottom-right,
// bottom, bottom-left, left, top-left.
inline constexpr uint32_t kEdgeShapeTop = 0x2f;
inline constexpr uint32_t kEdgeShapeTopRight = 0x30;
inline constexpr uint32_t kEdgeShapeRight = 0x31;
inline constexpr uint32_t kEdgeShapeBottomRight = 0x32;
inline constexpr uint32_t kEdgeShapeBottom = 0x33;
inline constexpr uint32_t kEdgeShapeBottomLeft = 0x34;
inline constexpr uint32_t kEdgeShapeLeft = 0x35;
inline constexpr uint32_t kEdgeShapeTopLeft = 0x36;
