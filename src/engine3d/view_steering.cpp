/*
 * Turns right-drags, wheel steps, ticks and pushes against the screen edges into changes of a
 * view's camera. The slots read the steering scheme from view->state, note there which kind of
 * steering is under way and call the camera moves. Moves about the target work out the eye afresh
 * from target, angles and distance; the others shift both points together or change only an angle
 * or the focal factor. A drag is measured from the anchor that the right press stored, so that
 * press has to come first.
 */
#include "engine3d/view_steering.h"

#include <algorithm>
#include <limits>

#include "engine3d/fixed_math.h"
#include "engine3d/view_camera.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/settings.h"
#include "platform/wrapping.h"

namespace {

// An unchecked downcast: the window handed to these slots must really be a ViewRecord.
ViewRecord* asView(Window* window) { return static_cast<ViewRecord*>(window); }

// Positions, angles and amounts wrap at 32 bits like the rest of the geometry.

int64_t clampTo(int64_t value, int64_t low, int64_t high) {
    // The low end is tested first, so crossed limits still give a defined result: with low 10 and
    // high 5, 7 becomes 10 and 12 becomes 5.
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// Sums are formed in 64 bits and brought back here, so a huge drag sticks at the end of the 32-bit
// range instead of wrapping to the other sign.
int32_t saturate(int64_t value) {
    return static_cast<int32_t>(
        clampTo(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// This bit lifts the record's limits. It is separate from kViewSchemeFree, which picks the drag
// table.
bool limitsOff(const ViewRecord* view) { return (view->state & kViewFreeCamera) != 0; }
bool mapScheme(const ViewRecord* view) { return (view->state & kViewSchemeMap) != 0; }

// The record's distance limits, else (limits off) the map scheme's fixed
// ones, else none; then at least the least distance. The focal factor is
// held within the same.
int32_t limitDistance(const ViewRecord* view, int64_t d) {
    const ViewCamera& c = view->camera;
    if (!limitsOff(view)) {
        d = clampTo(d, c.distanceMin, c.distanceMax);
    } else if (mapScheme(view)) {
        d = clampTo(d, kSteerMapDistanceMin, kSteerMapDistanceMax);
    }
    // The least distance is applied last, so it wins over a record whose own limits lie below it.
    // With the limits off outside the map scheme, only this floor and the 32-bit range bind.
    return saturate(std::max<int64_t>(d, kCamDistanceLeast));
}

int32_t limitPitch(const ViewRecord* view, int64_t p) {
    const ViewCamera& c = view->camera;
    if (!limitsOff(view)) {
        p = clampTo(p, c.pitchMin, c.pitchMax);
    } else if (mapScheme(view)) {
        p = clampTo(p, kSteerMapPitchMin, kSteerMapPitchMax);
    }
    // Applied after the other limits, so a record with wider ones cannot tip the camera past the
    // vertical.
    return static_cast<int32_t>(clampTo(p, kCamPitchLowest, kCamPitchHighest));
}

// Eye := target - vecFromAngles(pitch, yaw, distance).
void eyeBehindTarget(ViewCamera& c) {
    // The vector runs from the eye to the target, hence the subtraction. Call this after a change
    // of pitch, yaw or distance that should pivot on the target; otherwise the eye stays where the
    // old values put it.
    const Vec3 v = vecFromAngles(c.pitch, c.yaw, c.distance);
    c.eyeX = wrapSub(c.targetX, v.x);
    c.eyeY = wrapSub(c.targetY, v.y);
    c.eyeZ = wrapSub(c.targetZ, v.z);
}

// Eye and target by the same vector.
void shiftBoth(ViewCamera& c, const Vec3& v) {
    // One vector for both points keeps their distance and direction, so pitch, yaw and distance
    // remain valid without being worked out again.
    c.eyeX = wrapAdd(c.eyeX, v.x);
    c.eyeY = wrapAdd(c.eyeY, v.y);
    c.eyeZ = wrapAdd(c.eyeZ, v.z);
    c.targetX = wrapAdd(c.targetX, v.x);
    c.targetY = wrapAdd(c.targetY, v.y);
    c.targetZ = wrapAdd(c.targetZ, v.z);
}

// Old kind bits go first, so one drag that changes from turning to zooming shows just the latest
// kind. Pass only bits from kViewSteerKinds: others would not be cleared by the next call.
void setKind(ViewRecord* view, uint32_t kind) { view->state = (view->state & ~kViewSteerKinds) | kind; }

// The drag table of each scheme: the kind each row records and its moves.
void orbitDrag(ViewRecord* view, int32_t dx, int32_t dy, bool left) {
    if (!left) {
        setKind(view, kViewSteerTurn | kViewSteerPitch);
        camTurn(view, dx);
        camPitchUp(view, dy);
    } else {
        setKind(view, kViewSteerZoom);
        camZoom(view, dy);
    }
}

void freeDrag(ViewRecord* view, int32_t dx, int32_t dy, bool left, bool ctrl) {
    // The left button and Ctrl give four cases: neither slides, Ctrl looks around, left moves
    // forward, both change the focal factor.
    if (!left && !ctrl) {
        setKind(view, kViewSteerMove);
        camMoveSideways(view, dx);
        camMoveAlongView(view, dy);
    } else if (!left) {
        setKind(view, kViewSteerTurn | kViewSteerPitch);
        camTurnEye(view, dx);
        camPitchDown(view, dy);
    } else if (!ctrl) {
        setKind(view, kViewSteerMove);
        camMoveForward(view, dy);
    } else {
        setKind(view, kViewSteerZoom);
        camFocal(view, dy);
    }
}

void mapDrag(ViewRecord* view, int32_t dx, int32_t dy, bool left, uint32_t modifiers) {
    const uint32_t flags = view->state;
    const bool zooms = (flags & kViewMapDragZooms) != 0;
    const bool pitches = (flags & kViewMapDragPitches) != 0;
    // Ctrl is tested before Alt and Alt before Shift, so Ctrl with Shift pitches. Any of the three
    // overrides the buttons and the swap.
    if ((modifiers & kModCtrl) != 0) {
        setKind(view, kViewSteerPitch);
        camPitchUp(view, dy);
    } else if ((modifiers & kModAlt) != 0) {
        setKind(view, kViewSteerZoom);
        camZoom(view, dy);
    } else if ((modifiers & kModShift) != 0) {
        setKind(view, kViewSteerTurn);
        camTurn(view, dx);
    } else if (const bool swapped = (flags & kViewMapButtonsSwapped) != 0; !swapped && !left) {
        setKind(view, kViewSteerMove);
        // The vertical offset goes first because camScroll's first amount runs along the heading
        // and its second across it.
        camScroll(view, dy, dx);
        camRetarget(view);
    } else if (swapped != left) {
        // Without the swap the button that turns is the left one; with it,
        // no button.
        setKind(view, kViewSteerTurn | (zooms ? kViewSteerZoom : 0) | (pitches ? kViewSteerPitch : 0));
        // With both flags set the same dy zooms and pitches; with neither, the drag is a pure turn
        // and dy is ignored.
        camTurn(view, dx);
        if (zooms) camZoom(view, dy);
        if (pitches) camPitchUp(view, dy);
    } else {
        // Swapped, left held: the vertical drag pitches where it would zoom
        // while turning, and zooms where it would pitch.
        setKind(view, (zooms ? kViewSteerPitch : 0) | (pitches ? kViewSteerZoom : 0));
        // With neither flag set the recorded kind is 0 and the camera stays put.
        if (zooms) camPitchUp(view, dy);
        if (pitches) camZoom(view, dy);
    }
}

}  // namespace

// ---- Camera moves ----------------------------------------------------------

void camScroll(ViewRecord* view, int32_t a, int32_t b) {
    ViewCamera& c = view->camera;
    // The step grows with the distance: 0x8000 gives 16 and 0x20000 gives 64. Below 0x800 the
    // shift leaves 0 and the view does not scroll. The product is taken in 64 bits so a large
    // distance cannot overflow it.
    const int32_t k = static_cast<int32_t>((int64_t{0x20} * c.distance) >> 16);
    const Vec2 along = angToVec2(c.yaw, wrapMul(a, k));
    const Vec2 across = angToVec2(wrapAdd(c.yaw, 0x4000), wrapMul(b, k));
    const int32_t x = wrapAdd(along.x, across.x);
    const int32_t y = wrapAdd(along.y, across.y);
    c.eyeX = wrapSub(c.eyeX, x);
    c.eyeY = wrapSub(c.eyeY, y);
    c.targetX = wrapSub(c.targetX, x);
    c.targetY = wrapSub(c.targetY, y);
    camChanged(view);
}

void camMoveSideways(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    // A full circle is 0x10000, so 0xc000 is a quarter turn the other way from the 0x4000 in
    // camScroll. Elevation 0 keeps the heights.
    shiftBoth(c, vecFromAngles(0, wrapAdd(c.yaw, 0xc000), wrapMul(amount, kSteerMoveSpeed)));
    camChanged(view);
}

void camMoveForward(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    // The direction at right angles to the view in its vertical plane; past
    // straight down it is written as the elevation on the other side.
    int32_t elevation = wrapSub(c.pitch, 0x4000);
    int32_t heading = c.yaw;
    // Pitch 0x1000 gives -0x3000 along the yaw itself. Pitch -0x1000 gives -0x5000, beyond
    // straight down, so it becomes -0x3000 with the heading turned by half a circle.
    if (elevation < -0x4000) {
        elevation = wrapSub(-0x4000, c.pitch);
        heading = wrapAdd(c.yaw, 0x8000);
    }
    shiftBoth(c, vecFromAngles(elevation, heading, wrapMul(amount, kSteerMoveSpeed)));
    camChanged(view);
}

void camMoveAlongView(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    // Negating the pitch and turning the yaw by half a circle gives the exact opposite of the view
    // direction.
    shiftBoth(c, vecFromAngles(wrapSub(0, c.pitch), wrapAdd(c.yaw, 0x8000), wrapMul(amount, kSteerMoveSpeed)));
    camChanged(view);
}

void camTurn(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    // The mask keeps the yaw in 0..0xffff, for negative sums too: yaw 0x10 with amount -2 gives
    // -0x10, stored as 0xfff0.
    c.yaw = wrapAdd(c.yaw, wrapMul(amount, kSteerTurnSpeed)) & 0xffff;
    eyeBehindTarget(c);
    camChanged(view);
}

void camTurnEye(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    c.yaw = wrapSub(c.yaw, wrapMul(amount, kSteerTurnSpeed)) & 0xffff;
    // The eye is deliberately not placed again here: eyeBehindTarget would swing it about the
    // target and turn this into camTurn.
    camChanged(view);
}

void camZoom(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    // Counts from the wanted distance, not the current one, so a zoom during easing builds on the
    // goal. From 0x1000 an amount of 3 gives 0x10c0. Setting both fields also leaves viewOnTick
    // nothing to ease.
    const int32_t d = limitDistance(view, int64_t{c.wantedDistance} + int64_t{amount} * kSteerZoomSpeed);
    c.distance = c.wantedDistance = d;
    eyeBehindTarget(c);
    camChanged(view);
}

void camFocal(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    // A positive amount lowers the factor. The focal minimum is applied after the distance limits
    // and so wins over them.
    c.focalFactor =
        std::max(kCamFocalMin, limitDistance(view, int64_t{c.focalFactor} - int64_t{amount} * kSteerFocalSpeed));
    camChanged(view);
}

void camPitchUp(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    c.pitch = limitPitch(view, int64_t{c.pitch} + int64_t{amount} * kSteerPitchSpeed);
    // Uses the pitch after limiting, so at a limit the eye simply stops.
    eyeBehindTarget(c);
    camChanged(view);
}

void camPitchDown(ViewRecord* view, int32_t amount) {
    ViewCamera& c = view->camera;
    c.pitch = limitPitch(view, int64_t{c.pitch} - int64_t{amount} * kSteerPitchSpeed);
    camChanged(view);
}

// ---- The view's slots --------------------------------------------------------

void viewOnDragRight(Window* window, int32_t x, int32_t y, int32_t) {
    ViewRecord* view = asView(window);
    const uint32_t flags = view->state;
    if ((flags & kViewSteeringOff) != 0) return;
    // The pointer is put back after each handled event, so this offset is the movement since the
    // last one and not the whole drag.
    const int32_t dx = wrapSub(x, view->anchorX);
    const int32_t dy = wrapSub(y, view->anchorY);
    const bool left = (mouseState.lastFlags & kMouseHeldLeft) != 0;
    const uint32_t modifiers = KeyModifiers;
    // If several scheme bits are set, orbit wins over free and free over map. viewSteeringShape
    // tests them in the same order, which keeps the pointer shape in step with the move.
    if ((flags & kViewSchemeOrbit) != 0) {
        orbitDrag(view, dx, dy, left);
    } else if ((flags & kViewSchemeFree) != 0) {
        freeDrag(view, dx, dy, left, (modifiers & kModCtrl) != 0);
    } else if ((flags & kViewSchemeMap) != 0) {
        mapDrag(view, dx, dy, left, modifiers);
    } else {
        // Without a scheme the pointer is not moved back, nothing is saved and the callback does
        // not run.
        return;
    }
    // Every drag event reports its offset from the anchor: the pointer stays.
    mouseServices.mouseSetPosition(view->anchorX, view->anchorY);
    camSave(view);
    if (view->steerCallback != nullptr) view->steerCallback(view);
}

void viewOnWheel(Window* window, int32_t, int32_t, int32_t steps) {
    ViewRecord* view = asView(window);
    const uint32_t flags = view->state;
    if ((flags & kViewSteeringOff) != 0) return;
    if ((flags & (kViewSchemeOrbit | kViewSchemeMap | kViewSchemeFree)) == 0) return;
    // The factor is negative: one positive step gives -64, which takes 0x1000 off the wanted
    // distance, or 0x400 off the pitch with Ctrl.
    const int32_t amount = wrapMul(steps, kSteerWheelFactor);
    if ((KeyModifiers & kModCtrl) != 0) {
        setKind(view, kViewSteerPitch);
        camPitchUp(view, amount);
    } else {
        setKind(view, kViewSteerZoom);
        camZoom(view, amount);
    }
    camSave(view);
}

bool viewOnKeyPress(Window* window, uint32_t key, uint32_t modifiers) {
    ViewRecord* view = asView(window);
    if (view->viewCallbacks.key != nullptr && view->viewCallbacks.key(view, key, modifiers)) return true;
    return winBaseKeyPress(window, key, modifiers);
}

void viewOnTick(Window* window) {
    ViewRecord* view = asView(window);
    // Counted before the early return, so that viewOnReleaseRight can tell a click from a hold
    // even while steering is off.
    if ((view->state & kViewRightHeld) != 0) view->rightHoldTicks += 1;
    if ((view->state & (kViewSteeringOff | kViewSchemeOrbit | kViewSchemeFree | kViewFreeCamera)) != 0) return;
    ViewCamera& c = view->camera;
    const int64_t wanted = clampTo(c.wantedDistance, c.distanceMin, c.distanceMax);
    // The distance rests anywhere within a sixteenth of the wanted one and need not reach it: for
    // 0x1000 that is 0xf00 to 0x1100.
    if (c.distance < (15 * wanted) >> 4) {
        c.distance = wrapAdd(c.distance, kSteerDistanceEasing);
    } else if (c.distance > (17 * wanted) >> 4) {
        c.distance = wrapSub(c.distance, kSteerDistanceEasing);
    } else {
        // Leaves before camChanged, so a camera at rest still counts as unchanged when painted.
        return;
    }
    camPlaceEyeOnOrbit(view);
    camChanged(view);
}

uint32_t viewEdgeScroll(ViewRecord* view) {
    const int32_t s = static_cast<int32_t>(settingValue(kSettingEdgeScrollSpeed));
    const MouseOvershoot m = mouseEdgeOvershoot();
    // Right wins over left and bottom over top if both are reported.
    const int32_t b = m.right != 0 ? s : m.left != 0 ? -s : 0;
    const int32_t a = m.bottom != 0 ? s : m.top != 0 ? -s : 0;
    // This clears the painted flag even when both amounts are 0, so a view that gets this call
    // each frame does not count as still.
    camScroll(view, a, b);
    camRetarget(view);
    // By the direction of the scroll: rows top, level, bottom; columns left,
    // none, right.
    static constexpr uint32_t kShapes[3][3] = {
        {kEdgeShapeTopLeft, kEdgeShapeTop, kEdgeShapeTopRight},
        {kEdgeShapeLeft, 0, kEdgeShapeRight},
        {kEdgeShapeBottomLeft, kEdgeShapeBottom, kEdgeShapeBottomRight},
    };
    // Turns a sign into a row or column: pressing at the top right gives a < 0 and b > 0, so row
    // 0, column 2. A speed of 0 selects the middle entry.
    const auto index = [](int32_t v) { return v < 0 ? 0 : v == 0 ? 1 : 2; };
    return kShapes[index(a)][index(b)];
}
