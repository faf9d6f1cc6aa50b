/*
 * Sets up 3D views, paints them and handles their pointer events. A paint loads the camera and the
 * lights, draws models, terrain, shadows and the remaining models in separate passes under the
 * paint lock, then adds the overlays and the base window's drawing. Pointer events pick the object
 * under the pointer into view->pick and hand it to the owner's callbacks, while the right button
 * starts a steering drag. Work of other units goes through two routine tables, and view->state
 * carries the held buttons, the steering kind and whether the last whole paint is still current.
 */
#include "engine3d/view_window.h"

#include <algorithm>
#include <cstring>

#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/lights.h"
#include "engine3d/model_draw.h"
#include "engine3d/model_nodes.h"
#include "engine3d/object_picking.h"
#include "engine3d/rasteriser.h"
#include "engine3d/scene_node.h"
#include "engine3d/shadows.h"
#include "engine3d/terrain_frame_cache.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_steering.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace {

// ---- Defaults of the registered routines: a view without those units --------

Result<> nothingToMake() { return {}; }
// The tables are called without null tests, so a routine that has nothing to do needs an empty
// body here, not a null entry. A replacement must be callable too.
void noNormals(MapRecord*) {}
void noTerrain(MapRecord*, ViewRecord*) {}
// The projected shadows into their atlas; without an atlas they do nothing.
void projectShadow(SceneNode* node, ViewRecord* view) { shadowProject(*node, view); }
void nobodyListens(int32_t, Angle16, int32_t, int32_t, int32_t) {}
void noOverlayBlitters(bool) {}
void noSelectionMarks(ClipRect) {}
// Answering false means the hover mark routine is still called for a unit under the pointer.
bool nothingSelected(const UnitRecord*) { return false; }
void noHoverMark(ClipRect, UnitRecord*) {}
void noDragFrame(ClipRect, int32_t, int32_t, int32_t, int32_t) {}

const MapRecord* mapOfView(const ViewRecord* view) { return view->map; }

ViewRecord* asView(Window* window) { return static_cast<ViewRecord*>(window); }

void take(const ViewRecord* view) { lockServices.lockAcquire(view->paintLock); }
// Gives the lock up and hands the view's paint routine to the lock service with it. Every call
// needs a take before it.
void releaseThen(const ViewRecord* view) { lockServices.lockReleaseThen(view->paintLock, view->paintRoutine); }

// Rectangles that do not meet give a crossed result, not an empty one at zero: spans 0..10 and
// 20..30 give left 20 and right 10.
ClipRect intersect(ClipRect a, ClipRect b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}
bool sameRect(ClipRect a, ClipRect b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The top byte is the alpha. The passes leave out nodes where it is 0, whatever the other three
// bytes hold.
uint32_t alphaOf(uint32_t colour) { return colour >> 24; }

// The active list from its head. The pool's own links are kept sound by
// the node routines and checked when a saved game restores them.
template <class Visit>
void forEachActive(const ViewRecord* view, Visit visit) {
    // The link is read after the visit, so a visitor must not unlink the node or change its next
    // pointer.
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) visit(node);
}

// One model pass: the listed nodes whose first-pass flag is `firstPass`.
void modelPass(ViewRecord* view, bool firstPass) {
    // The callback brackets the pass, with 0 before and 1 after, and runs even when no node
    // belongs to the pass.
    if (view->nodePassCallback != nullptr) view->nodePassCallback(view, 0);
    const bool noCull = (view->state & kViewNoCull) != 0;
    forEachActive(view, [&](SceneNode* node) {
        if ((node->flags & kNodeNotDrawn) != 0) return;
        if (((node->flags & kNodeFirstPass) != 0) != firstPass) return;
        // Cleared before the alpha test, so a fully transparent node does not keep the mark of an
        // earlier frame. Nodes of the other pass keep theirs until their own turn.
        node->flags &= ~static_cast<uint32_t>(kNodeDrawn);
        if (alphaOf(node->colour) == 0) return;
        if (noCull) {
            modelDrawNoCull(node);
        } else {
            modelDraw(node);
        }
    });
    if (view->nodePassCallback != nullptr) view->nodePassCallback(view, 1);
}

void terrainPass(ViewRecord* view) {
    if ((view->state & kViewTerrain) != 0 && view->map != nullptr) viewWorldRoutines.terrainDraw(view->map, view);
}

void shadowPass(ViewRecord* view) {
    // With no active node even the begin and end calls are left out. Once begun, the frame is
    // ended whether or not a node cast a shadow.
    if ((view->state & kViewShadows) == 0 || view->activeHead == nullptr) return;
    viewWorldRoutines.shadowBeginFrame();
    forEachActive(view, [&](SceneNode* node) {
        if ((node->flags & kNodeNotDrawn) != 0 || (node->flags & kNodeCastsShadow) == 0) return;
        if (alphaOf(node->colour) == 0) return;
        viewWorldRoutines.shadowProject(node, view);
    });
    viewWorldRoutines.shadowEndFrame();
}

void setUpCamera(ViewRecord* view, ClipRect clipped) {
    const ViewCamera& c = view->camera;
    // The clip rectangle is the part being repainted, while the viewport below is the whole view.
    // A partial repaint therefore keeps the same projection and its pixels line up with the rest.
    camSetClipRect(clipped.left, clipped.top, clipped.right, clipped.bottom);
    camSetView(c.eyeX, c.eyeY, c.eyeZ, c.focalFactor, c.yaw, c.pitch, c.zoomShift);
    if ((view->state & kViewSoundListener) != 0) {
        // The listener sits above the target by a quarter of the wanted distance: 0x1000 raises it
        // by 0x400. Using the wanted distance keeps it steady while the real one eases. Note the
        // order z, y, x.
        viewWorldRoutines.cueSetListener(c.pitch, c.yaw, c.targetZ + c.wantedDistance / 4, c.targetY, c.targetX);
    }
    camSetViewport(view->x0, view->y0, view->x1, view->y1);
    camSetSunDirection(view->modelSunHeading, view->modelSunElevation);
    camSetModelLighting(view->light);
    camUpdateFrustum();
    (void)device3DServices.dev3dBeginScene();
}

// The four passes, each under the lock. False when a queue reset failed:
// the lock is then still held and the rest of the 3D part is left out.
bool runPasses(ViewRecord* view, ClipRect clipped, bool cameraStill) {
    using Build = void (*)(ViewRecord*);
    // The order is the drawing order: models flagged for the first pass lie before the terrain,
    // then come the shadows and the other models. The lambdas capture nothing, so they convert to
    // plain function pointers and the loop can recognise the terrain pass by comparing addresses.
    static constexpr Build kPasses[4] = {
        [](ViewRecord* v) { modelPass(v, true); },
        terrainPass,
        shadowPass,
        [](ViewRecord* v) { modelPass(v, false); },
    };
    const uint32_t dim = (view->flags & kWinDisabled) != 0 ? 1 : 0;
    // Whether the first model pass drew anything before the terrain's.
    uint32_t drawnBefore = 0;
    for (Build build : kPasses) {
        // The lock is taken and given up once per pass, so it is not held through the whole
        // picture. The caller must not hold it on entry.
        take(view);
        TriangleQueue* queue = triQueueReset();
        if (queue == nullptr) return false;
        triQueueSetCurrent(queue);
        // Stored before the build because the pass gets only the view and has no other argument to
        // find its queue by.
        view->queue = queue;
        build(view);
        // Terrain goes through its own frame routine, without the sort the other passes get. It is
        // the second pass, so drawnBefore holds just the first model pass's count there.
        if (build == terrainPass) {
            terrainFrameDraw(queue, clipped, dim, {.cameraStill = cameraStill, .fromFrameStart = drawnBefore == 0});
        } else {
            device3DServices.dev3dSortTriangles(queue, dim);
            device3DServices.dev3dDrawTriangles(queue, clipped);
        }
        drawnBefore += triQueueCount(queue);
        view->trianglesDrawn += triQueueCount(queue);
        releaseThen(view);
    }
    // The last pass gave the lock up. Taking it again makes both results alike for the caller: the
    // lock is held, and the overlays can be drawn under it.
    take(view);
    return true;
}

void drawOverlays(ViewRecord* view, ClipRect clipped) {
    ViewWorldRoutines& r = viewWorldRoutines;
    // Dimming is a setting of the overlay routines, not of this view, so it is switched off again
    // at the end lest later overlays inherit it.
    r.overlayUseDimmed((view->flags & kWinDisabled) != 0);
    if ((view->state & kViewSelectionMarks) != 0) {
        r.selDrawSelectionMarks(clipped);
        // A selected unit gets no hover mark on top of its selection mark.
        if (view->hoverUnit != nullptr && !r.selIsSelected(view->hoverUnit)) {
            r.selDrawHoverMark(clipped, view->hoverUnit);
        }
    }
    if ((view->state & kViewDragFrame) != 0) {
        r.selDrawDragFrame(clipped, view->dragStartX, view->dragStartY, view->dragEndX, view->dragEndY);
    }
    r.overlayUseDimmed(false);
}

// The object under the pointer into the PickResult.
void pickAt(ViewRecord* view, int32_t x, int32_t y) {
    // Only the node and its depth are replaced. The ground point and terrain depth in the same
    // record are left as they were, and the callbacks receive them along with the fresh node.
    const ViewPickHit hit = viewWorldRoutines.pickObjectAt(view, x, y);
    view->pick.node = hit.node;
    view->pick.nodeDepth = hit.depth;
}

void callEvent(ViewRecord* view, ViewCallbacks::EventRoutine routine) {
    if (routine == nullptr) return;
    const PickResult& p = view->pick;
    routine(view, p.node, p.nodeDepth, p.groundX, p.groundY, p.terrainDepth);
}

uint32_t callPointer(ViewRecord* view, ViewCallbacks::PointerRoutine routine) {
    // Without a callback the shape is 0, the same value viewSteeringShape gives when it has none.
    if (routine == nullptr) return 0;
    const PickResult& p = view->pick;
    return routine(view, p.node, p.nodeDepth, p.groundX, p.groundY, p.terrainDepth);
}

}  // namespace

// Constant-initialised, so the entries are in place before any start-up code runs and a unit that
// overwrites one cannot be undone by initialisation order. Picking and shadows have working
// routines from the start; the sound, terrain and selection entries do nothing until replaced.
constinit ViewWorldRoutines viewWorldRoutines{
    .cueTableAlloc = nothingToMake,
    .fogInitFadeTable = nothingToMake,
    .terrainAllNormals = noNormals,
    .terrainDraw = noTerrain,
    .pickObjectAt = pickObjectAt,
    .shadowBeginFrame = shadowBeginFrame,
    .shadowProject = projectShadow,
    .shadowEndFrame = shadowEndFrame,
    .cueSetListener = nobodyListens,
    .overlayUseDimmed = noOverlayBlitters,
    .selDrawSelectionMarks = noSelectionMarks,
    .selIsSelected = nothingSelected,
    .selDrawHoverMark = noHoverMark,
    .selDrawDragFrame = noDragFrame,
};

// The steering slots call through this table, so a move can be exchanged without touching the
// window's own slots.
constinit ViewSteeringRoutines viewSteeringRoutines{
    .dragRight = viewOnDragRight,
    .keyPress = viewOnKeyPress,
    .tick = viewOnTick,
    .wheel = viewOnWheel,
};

// ---- Interfaces ------------------------------------------------------------------

Result<> viewInit() {
    // The first failure ends the set-up and is returned; steps already done are not taken back.
    if (Result<> r = viewWorldRoutines.cueTableAlloc(); !r) return r;
    if (Result<> r = viewWorldRoutines.fogInitFadeTable(); !r) return r;
    if (Result<> r = modelInitFadeTable(); !r) return r;
    if (Result<> r = rasterInit(); !r) return r;
    // The created queue is not kept here, since runPasses asks triQueueReset for it. The result
    // type differs, so just the error is passed on.
    if (Result<TriangleQueue*> q = triQueueCreate(kTriQueueViewCapacity); !q) return failWith(q.error());
    // Reached only when every step before it succeeded.
    modelWorldRoutines.viewMap.set(mapOfView);
    return {};
}

void viewSetMap(ViewRecord* view, MapRecord* map) {
    // Null is tested before the header is read. A map without the right first word is ignored
    // silently and the view keeps the one it had.
    if (map == nullptr || ConstMapRecordView::of(map).headerWord(0) != kMapMagic) return;
    view->map = map;
    viewWorldRoutines.terrainAllNormals(map);
    camChanged(view);
}

void viewSetNodePool(ViewRecord* view, SceneNode* nodeArray, uint32_t nodeCount) {
    // Only the pointer is stored, so the array must outlive its use by the view. viewOnInit clears
    // both fields, so call this after it.
    view->nodeArray = nodeArray;
    view->nodeCount = nodeCount;
}

void viewSetWorkBuffer(ViewRecord* view, uint32_t* buffer, uint32_t dwordCount) {
    view->workBuffer = buffer;
    view->workBufferDwords = dwordCount;
    // The count is in 32-bit words, and the buffer must hold that many. It is widened before the
    // multiplication because 0x40000000 words would wrap to 0 bytes in 32 bits.
    if (buffer != nullptr && dwordCount != 0) std::memset(buffer, 0, size_t{dwordCount} * 4);
}

// Must follow a change to the camera or the map, or the next paint takes the view for unchanged
// and may reuse the terrain picture.
void camChanged(ViewRecord* view) { view->state &= ~kViewWholePainted; }

// ---- The class ------------------------------------------------------------------

void viewOnInit(Window* window, WindowTreeBase& tree) {
    ViewRecord* view = asView(window);
    ViewCamera& c = view->camera;
    c.targetX = c.targetY = c.targetZ = 0;
    // Zero means unset, so limits filled in beforehand survive but a limit of exactly 0 does not:
    // a pitchMax of 0 becomes 0x4000.
    if (c.pitchMin == 0) c.pitchMin = -0x4000;
    if (c.pitchMax == 0) c.pitchMax = 0x4000;
    if (c.distanceMin == 0) c.distanceMin = 0x400;
    if (c.distanceMax == 0) c.distanceMax = 0x7f000;
    view->nodeArray = nullptr;
    view->nodeCount = 0;
    view->activeHead = nullptr;
    view->hoverUnit = nullptr;
    winBaseInit(window, tree);
}

void viewOnLayout(Window* window) {
    // A layout can change the rectangle, and then the last whole paint no longer stands for the
    // view.
    camChanged(asView(window));
    winBaseLayout(window);
}

void viewPaint(Window* window, ClipRect clip) {
    ViewRecord* view = asView(window);
    // Returns before the base drawing as well, so nothing of the window is painted.
    if ((view->state & kViewNoPaint) != 0) return;

    const ClipRect whole{view->x0, view->y0, view->x1, view->y1};
    const ClipRect clipped = intersect(clip, whole);
    device3DServices.dev3dBeginFrame(clipped);

    take(view);
    // Each paint starts with an empty pick. The pointer is stored with 12 fraction bits, so x = 3
    // becomes 0x3000; the shift is done unsigned to keep negative positions well defined.
    view->pick = PickResult{.node = nullptr,
                            .nodeDepth = kViewNoDepth,
                            .groundX = kViewNoDepth,
                            .groundY = kViewNoDepth,
                            .terrainDepth = kViewNoDepth,
                            .mouseX = static_cast<Fix12>(static_cast<uint32_t>(mouseState.x) << 12),
                            .mouseY = static_cast<Fix12>(static_cast<uint32_t>(mouseState.y) << 12)};
    view->trianglesDrawn = 0;
    // The camera as the last whole paint had it (the terrain pass may clear
    // the flag when it relights). The terrain's picture is worth keeping
    // unless the camera moves frame after frame: a camera steered by keys,
    // edge or mouse moves a few dozen times a second at most.
    static const ViewRecord* lastPainted = nullptr;
    static bool lastStill = false;
    const bool still = (view->state & kViewWholePainted) != 0;
    // One moved frame after a still one still counts as still; the second in a row does not.
    // Paints that are still, moved, moved give true, true, false. A paint of another view in
    // between drops that allowance.
    const bool cameraStill = still || (lastPainted == view && lastStill);
    // These two must be updated after the line above, which needs the previous paint's values.
    lastPainted = view;
    lastStill = still;
    setUpCamera(view, clipped);

    releaseThen(view);
    take(view);
    lightToView();
    // Released outright because runPasses takes the lock itself for each pass.
    lockServices.lockRelease(view->paintLock);

    // runPasses stands on the left so that it runs for partial repaints too. The flag is set only
    // after all four passes over the full rectangle, since a partial paint says nothing about the
    // rest of the view.
    if (runPasses(view, clipped, cameraStill) && sameRect(clipped, whole)) view->state |= kViewWholePainted;

    device3DServices.dev3dEndScene();
    cameraState.frameCounter += 1;
    drawOverlays(view, clipped);
    // Ends the hold left by runPasses, whether it succeeded or not, before the base window draws.
    releaseThen(view);
    winBaseDraw(window, clip);
}

uint32_t viewSteeringShape(uint32_t viewFlags, uint32_t modifiers, bool leftDown) {
    if ((viewFlags & kViewSteeringOff) != 0) return 0;
    const bool ctrl = (modifiers & kModCtrl) != 0;
    const bool alt = (modifiers & kModAlt) != 0;
    const bool shift = (modifiers & kModShift) != 0;
    if ((viewFlags & kViewSchemeOrbit) != 0) return leftDown ? 0x11 : 0x10;
    if ((viewFlags & kViewSchemeFree) != 0) {
        if (ctrl) return leftDown ? 0x11 : 0x12;
        return leftDown ? 0x14 : 0x13;
    }
    if ((viewFlags & kViewSchemeMap) != 0) {
        // Same precedence as mapDrag: Ctrl, then Alt, then Shift, whatever the buttons do.
        if (ctrl) return 0xf;
        if (alt) return 0x11;
        if (shift) return 0x25;
        const bool zooms = (viewFlags & kViewMapDragZooms) != 0;
        const bool pitches = (viewFlags & kViewMapDragPitches) != 0;
        // The turning shape: what a drag with the turning button shows.
        const uint32_t turning = zooms ? 0xe : pitches ? 0x10 : 0x25;
        // Without the swap the left button turns and the right one alone scrolls, which has the
        // fixed shape 1.
        if ((viewFlags & kViewMapButtonsSwapped) == 0) return leftDown ? turning : 1;
        if (!leftDown) return turning;
        // Matches mapDrag's last case, where the vertical drag does the opposite of the flag:
        // pitching shows Ctrl's shape and zooming Alt's. With neither flag nothing moves, so there
        // is no shape.
        return zooms ? 0xf : pitches ? 0x11 : 0;
    }
    return 0;
}

uint32_t viewOnHover(Window* window, int32_t x, int32_t y) {
    ViewRecord* view = asView(window);
    pickAt(view, x, y);
    // The left button goes first, so with both held the owner still chooses the shape. With the
    // right one alone the owner is not asked and the steering shape shows.
    if ((view->state & kViewLeftHeld) != 0) return callPointer(view, view->viewCallbacks.hoverHeld);
    if ((view->state & kViewRightHeld) == 0) return callPointer(view, view->viewCallbacks.hover);
    return viewSteeringShape(view->state, KeyModifiers, (mouseState.lastFlags & 1) != 0);
}

void viewOnPress(Window* window, int32_t x, int32_t y, int32_t) {
    ViewRecord* view = asView(window);
    view->dragStartX = x;
    view->dragStartY = y;
    pickAt(view, x, y);
    // Set before the callback, which therefore already sees the button as held; viewOnRelease
    // likewise clears it before its own.
    view->state |= kViewLeftHeld;
    callEvent(view, view->viewCallbacks.press);
}

void viewOnDrag(Window* window, int32_t x, int32_t y, int32_t) {
    ViewRecord* view = asView(window);
    // The start stays where the press put it, so start and end span the frame that drawOverlays
    // draws.
    view->dragEndX = x;
    view->dragEndY = y;
    pickAt(view, x, y);
    callEvent(view, view->viewCallbacks.drag);
}

void viewOnRelease(Window* window, int32_t x, int32_t y, int32_t) {
    ViewRecord* view = asView(window);
    pickAt(view, x, y);
    view->state &= ~kViewLeftHeld;
    callEvent(view, view->viewCallbacks.release);
}

void viewOnPressRight(Window* window, int32_t x, int32_t y, int32_t) {
    ViewRecord* view = asView(window);
    // Every offset of the coming drag is measured from this point, and viewOnDragRight returns the
    // pointer to it.
    view->anchorX = x;
    view->anchorY = y;
    view->anchorFlags = mouseState.lastFlags;
    view->state |= kViewRightHeld;
    view->rightHoldTicks = 0;
    // While held, the pointer overlay draws the pointer at the published
    // position, so it stays at the anchor while the camera turns.
    mouseState.holdAtEvent.fetch_add(1, std::memory_order_relaxed);
}

void viewOnReleaseRight(Window* window, int32_t, int32_t, int32_t) {
    ViewRecord* view = asView(window);
    // Set to 0 instead of counted down, so presses that came without a release cannot leave the
    // pointer held.
    mouseState.holdAtEvent.store(0, std::memory_order_relaxed);
    view->state &= ~(kViewSteerKinds | kViewRightHeld);
    // Only the time decides: a short press counts as a click even if the camera was dragged
    // meanwhile. The state is already cleared, so the callback finds no steering under way.
    if (view->rightHoldTicks <= kViewClickTicks && view->viewCallbacks.rightClick != nullptr) {
        view->viewCallbacks.rightClick(view);
    }
}

void viewSteerDragRight(Window* window, int32_t x, int32_t y, int32_t wheel) {
    // The entry is looked up at each call, so a routine exchanged during a drag takes effect with
    // the next event.
    viewSteeringRoutines.dragRight(window, x, y, wheel);
}
bool viewSteerKeyPress(Window* window, uint32_t key, uint32_t modifiers) {
    return viewSteeringRoutines.keyPress(window, key, modifiers);
}
void viewSteerTick(Window* window) { viewSteeringRoutines.tick(window); }
void viewSteerWheel(Window* window, int32_t x, int32_t y, int32_t steps) {
    viewSteeringRoutines.wheel(window, x, y, steps);
}
