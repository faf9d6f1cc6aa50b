// The 3D view: a window class that shows a world (a terrain map, the scene
// nodes of a node pool, their shadows and the game's overlays) through a
// camera the user steers with the right button and the wheel. The map view
// of a running game and the menu room are both such views; their owners fill
// the callbacks, flags, lock and pool, and the view draws, picks under the
// pointer and hands what lies there to the callbacks.
//
// Every pass of the paint runs under the lock word of the world's owner and
// ends with release-then-call, so the owner's routine (the simulation tick,
// the menu's frame routine) runs between passes and never during one.
//
// What the view draws or asks of later units (the terrain, the objects under
// the pointer, shadows, positional sound, the game's overlays) goes through
// viewWorldRoutines, whose defaults are a view without that part; what the
// steering unit adds to the class goes through viewSteeringRoutines.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "display/display_services.h"
#include "engine3d/fixed_types.h"
#include "gui/window.h"
#include "platform/map_record.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/slot.h"

struct SceneNode;
struct TriangleQueue;
struct UnitRecord;
struct ViewRecord;

// ---- ViewFlags (the view's class state word, Window::state) ----------------

inline constexpr uint32_t kViewSteerMove = 0x1;     // kind of the current steering step: scroll or move
inline constexpr uint32_t kViewSteerTurn = 0x2;     // turn
inline constexpr uint32_t kViewSteerZoom = 0x4;     // zoom or focal change
inline constexpr uint32_t kViewSteerPitch = 0x8;    // pitch
inline constexpr uint32_t kViewSteerKinds = 0xf;
inline constexpr uint32_t kViewSteeringOff = 0x10;  // right-button drags and the wheel do nothing
inline constexpr uint32_t kViewLeftHeld = 0x20;
inline constexpr uint32_t kViewRightHeld = 0x40;
inline constexpr uint32_t kViewDragFrame = 0x80;         // draw the selection rectangle
inline constexpr uint32_t kViewSchemeOrbit = 0x100;      // turn and pitch, zoom with the left button
inline constexpr uint32_t kViewSchemeMap = 0x200;        // scroll, turn, zoom or pitch by modifiers
inline constexpr uint32_t kViewSelectionMarks = 0x400;   // draw the selection markers
inline constexpr uint32_t kViewWholePainted = 0x800;     // last paint was whole and the camera kept since
inline constexpr uint32_t kViewNoCull = 0x1000;          // models without frustum test; picking by depth
inline constexpr uint32_t kViewNoPaint = 0x2000;         // not painted at all
inline constexpr uint32_t kViewTerrain = 0x4000;         // terrain pass on
inline constexpr uint32_t kViewSchemeFree = 0x8000;      // move the eye, look around, focal factor
inline constexpr uint32_t kViewSoundListener = 0x10000;  // the camera is the listener of positional sound
inline constexpr uint32_t kViewShadows = 0x20000;        // shadow pass on
inline constexpr uint32_t kViewFreeCamera = 0x40000;     // the record's camera limits are not used
inline constexpr uint32_t kViewPickBoxCentre = 0x80000;  // picking depth to the box centre
inline constexpr uint32_t kViewPickAllPlayers = 0x400000;
inline constexpr uint32_t kViewMapButtonsSwapped = 0x4000000;  // map scheme: left button and none swapped
inline constexpr uint32_t kViewMapDragZooms = 0x40000000;      // map scheme: vertical drag zooms while turning
inline constexpr uint32_t kViewMapDragPitches = 0x80000000;    // map scheme: vertical drag pitches while turning

// The map view of a game: map scheme, selection markers, terrain, listener
// and shadows, with its limits.
inline constexpr uint32_t kViewGameFlags = 0x34600;
inline constexpr int32_t kViewGameDistanceMin = 0x8000;
inline constexpr int32_t kViewGameDistanceMax = 0x13000;
inline constexpr int32_t kViewGamePitchMin = -0x3c00;
inline constexpr int32_t kViewGamePitchMax = -0x1800;

// A right press and release at most this many 20 Hz ticks apart is a click.
inline constexpr uint32_t kViewClickTicks = 6;

inline constexpr int32_t kViewNoDepth = 0x7fffffff;

// ---- The record ---------------------------------------------------------------------

struct ViewCamera {
    int32_t eyeX, eyeY, eyeZ;
    int32_t focalFactor;  // at least 0x400
    Angle16 yaw;          // kept masked to 0xffff
    int32_t pitch;        // -0x4000..0x4000
    int32_t zoomShift;
    int32_t wantedDistance;
    int32_t targetX, targetY, targetZ;
    int32_t distance;  // eye to target
    int32_t pitchMin, pitchMax;
    int32_t distanceMin, distanceMax;
};

// What lies under the pointer: the node and its depth from the pointer
// routines, the ground point and its depth from the last paint's terrain pass.
struct PickResult {
    SceneNode* node;
    int32_t nodeDepth;
    int32_t groundX;
    int32_t groundY;
    int32_t terrainDepth;  // view-space z of the ground point; kViewNoDepth = none
    Fix12 mouseX;
    Fix12 mouseY;
};

// The owner's routines; each may be null. The pointer routines get the picked
// node, its depth, the ground point and its depth.
struct ViewCallbacks {
    using PointerRoutine = uint32_t (*)(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t groundX,
                                        int32_t groundY, int32_t terrainDepth);
    using EventRoutine = void (*)(ViewRecord* view, SceneNode* node, int32_t nodeDepth, int32_t groundX,
                                  int32_t groundY, int32_t terrainDepth);
    // True when it took the key.
    bool (*key)(ViewRecord* view, uint32_t key, uint32_t modifiers) = nullptr;
    // The pointer shape over the view; hoverHeld while the left button is held.
    PointerRoutine hover = nullptr;
    PointerRoutine hoverHeld = nullptr;
    EventRoutine press = nullptr;
    EventRoutine drag = nullptr;
    EventRoutine release = nullptr;
    void (*rightClick)(ViewRecord* view) = nullptr;
};

// The camera the view can go back to: eye, focal factor, yaw, pitch, wanted
// distance.
struct ViewSavedCamera {
    int32_t eyeX, eyeY, eyeZ;
    int32_t focalFactor;
    Angle16 yaw;
    int32_t pitch;
    int32_t wantedDistance;
};

// The view's fields beside its Window record; a template names them with
// designated initialisers (ViewRecord{{.windowClass = &viewClass, ...},
// {.camera = {...}}}). ViewFlags are the window's class state word.
struct ViewFields {
    int32_t playerNumber = 0;  // party of the viewing player, for the callbacks
    MapRecord* map = nullptr;  // shown map, or none
    SceneNode* nodeArray = nullptr;
    uint32_t trianglesDrawn = 0;  // in the last paint
    ViewCamera camera{};
    // Where the right button went down, with the mouse flags of that press.
    int32_t anchorX = 0;
    int32_t anchorY = 0;
    uint32_t anchorFlags = 0;
    uint32_t nodeCount = 0;
    void (*steerCallback)(ViewRecord* view) = nullptr;  // after every steering step
    int32_t modelSunHeading = 0;
    int32_t modelSunElevation = 0;
    uint32_t* workBuffer = nullptr;  // the game's, zeroed when set
    uint32_t workBufferDwords = 0;
    TriangleQueue* queue = nullptr;  // of the current pass
    LockWord* paintLock = nullptr;   // the world owner's lock, and its routine run on release
    void (*paintRoutine)() = nullptr;
    SceneNode* activeHead = nullptr;  // the active list of the node pool
    // The local player: the side this machine plays, which the world's rules
    // call the view's local player (its fog, its messages, its sounds). The
    // machine's participant is the session's own localPlayerIndex.
    uint32_t localPlayerIndex = 0;
    PickResult pick{};
    UnitRecord* hoverUnit = nullptr;  // the unit under the pointer, for the hover marker
    ViewCallbacks viewCallbacks{};  // named apart from the Window record's dialog routines
    uint32_t rightHoldTicks = 0;  // 20 Hz ticks since the right button went down
    std::array<uint32_t, 8> light{};
    ViewSavedCamera savedCamera{};
    // Before (phase 0) and after (phase 1) each model pass.
    void (*nodePassCallback)(ViewRecord* view, uint32_t phase) = nullptr;
    // The selection rectangle of a left-button drag, screen pixels.
    int32_t dragStartX = 0;
    int32_t dragStartY = 0;
    int32_t dragEndX = 0;
    int32_t dragEndY = 0;
    int32_t terrainSunHeading = 0;
    int32_t terrainSunElevation = 0;
};
struct ViewRecord : Window, ViewFields {};

// ---- Routines of other units --------------------------------------------------------

// The object under a screen point and its depth.
struct ViewPickHit {
    int32_t depth;
    SceneNode* node;
};

// What the paint and the pointer routines ask of the terrain, picking,
// shadow, sound and overlay units. Each default is what a view without that
// unit does (nothing drawn, nothing heard, no overlay), or the 3D engine's
// own routine where it has one (the picking, the shadows).
struct ViewWorldRoutines {
    // viewInit's steps before the model fade table: the positional sound's
    // emitter table and the fog fade table. Default: nothing to make.
    Slot<Result<>()> cueTableAlloc;
    Slot<Result<>()> fogInitFadeTable;
    // Both normals of every inner cell of a new map. Default: nothing.
    Slot<void(MapRecord* map)> terrainAllNormals;
    // The terrain pass into the view's current queue, filling the ground
    // point of the view's PickResult. Default: nothing drawn.
    Slot<void(MapRecord* map, ViewRecord* view)> terrainDraw;
    // The best object under (x, y), or none (node 0, kViewNoDepth). Default:
    // the object picking of engine3d/object_picking.h, which needs the
    // camera of the last paint and the view's active list.
    Slot<ViewPickHit(ViewRecord* view, int32_t x, int32_t y)> pickObjectAt;
    // The shadow pass: frame start, one node's shadow, frame end. Default:
    // the projected shadows (engine3d/shadows.h), which draw nothing until
    // an atlas exists.
    Slot<void()> shadowBeginFrame;
    Slot<void(SceneNode* node, ViewRecord* view)> shadowProject;
    Slot<void()> shadowEndFrame;
    // The listener of positional sound. Default: nobody listens.
    Slot<void(int32_t pitch, Angle16 heading, int32_t z, int32_t y, int32_t x)> cueSetListener;
    // The overlays: the blitter pair (dimmed or normal) they draw with, the
    // selection markers, whether a unit is selected, the hover marker and the
    // drag rectangle. Default: no overlays, nothing selected.
    Slot<void(bool dimmed)> overlayUseDimmed;
    Slot<void(ClipRect clip)> selDrawSelectionMarks;
    Slot<bool(const UnitRecord* unit)> selIsSelected;
    Slot<void(ClipRect clip, UnitRecord* unit)> selDrawHoverMark;
    Slot<void(ClipRect clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1)> selDrawDragFrame;
};
extern ViewWorldRoutines viewWorldRoutines;

// The class slots of the camera steering (right-button drags, keys, the 20 Hz
// tick, the wheel): viewOnDragRight, viewOnKeyPress, viewOnTick and
// viewOnWheel of the steering unit (engine3d/view_steering.h).
struct ViewSteeringRoutines {
    Slot<void(Window* window, int32_t x, int32_t y, int32_t wheel)> dragRight;
    Slot<bool(Window* window, uint32_t key, uint32_t modifiers)> keyPress;
    Slot<void(Window* window)> tick;
    Slot<void(Window* window, int32_t x, int32_t y, int32_t steps)> wheel;
};
extern ViewSteeringRoutines viewSteeringRoutines;

// ---- Interfaces ----------------------------------------------------------------------

// Once at program start: the emitter table, the fog fade table, the model
// fade table, the rasteriser and the shared queue of kTriQueueViewCapacity
// triangles; the first failure stops it and is returned. Also makes the
// model placements find the map of the view a node belongs to.
Result<> viewInit();
// Only a record with the magic "fld" (a null one has none): stores it, makes
// its normals and marks the camera changed. Anything else leaves the old map.
void viewSetMap(ViewRecord* view, MapRecord* map);
void viewSetNodePool(ViewRecord* view, SceneNode* nodeArray, uint32_t nodeCount);
// Stores both and zeroes the buffer.
void viewSetWorkBuffer(ViewRecord* view, uint32_t* buffer, uint32_t dwordCount);
// Every camera change calls it: the terrain's spans and vertices of the last
// whole paint are no longer valid.
void camChanged(ViewRecord* view);

// ---- The class ------------------------------------------------------------------------

void viewOnInit(Window* window, WindowTreeBase& tree);
void viewOnLayout(Window* window);
void viewPaint(Window* window, ClipRect clip);
uint32_t viewOnHover(Window* window, int32_t x, int32_t y);
// The pointer routines take the window system's fourth word (the event's
// wheel) and read the press's mouse flags from the mouse state.
void viewOnPress(Window* window, int32_t x, int32_t y, int32_t wheel);
void viewOnDrag(Window* window, int32_t x, int32_t y, int32_t wheel);
void viewOnRelease(Window* window, int32_t x, int32_t y, int32_t wheel);
void viewOnPressRight(Window* window, int32_t x, int32_t y, int32_t wheel);
void viewOnReleaseRight(Window* window, int32_t x, int32_t y, int32_t wheel);

// The class slots that hand over to viewSteeringRoutines.
void viewSteerDragRight(Window* window, int32_t x, int32_t y, int32_t wheel);
bool viewSteerKeyPress(Window* window, uint32_t key, uint32_t modifiers);
void viewSteerTick(Window* window);
void viewSteerWheel(Window* window, int32_t x, int32_t y, int32_t steps);

inline constexpr WindowClass viewClass{
    .init = viewOnInit,
    .draw = viewPaint,
    .layout = viewOnLayout,
    .press = viewOnPress,
    .release = viewOnRelease,
    .pressRight = viewOnPressRight,
    .releaseRight = viewOnReleaseRight,
    .drag = viewOnDrag,
    .dragRight = viewSteerDragRight,
    .hover = viewOnHover,
    .keyPress = viewSteerKeyPress,
    .tick = viewSteerTick,
    .wheel = viewSteerWheel,
};

// The pointer shape of a view whose right button is held (steering), by its
// flags, the modifiers and whether the left button is down.
uint32_t viewSteeringShape(uint32_t viewFlags, uint32_t modifiers, bool leftDown);
