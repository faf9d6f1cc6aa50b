// Mouse input: the DirectInput mouse read 64 times a second into a ring of
// 256 events, the double-click rule, the published pointer position, and the
// pointer shapes and their animation.
//
// The pointer's pictures belong to the display: the display subsystem
// registers the routines (MousePointerHooks) by which the start hooks the
// display's mode set and loads the pointer sprite set, and by which the
// 20 Hz timer draws the pointer; it tells this unit the screen's size for
// clamping on every mode set.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/mouse.h"
#include "platform/result.h"
#include "platform/services.h"

inline constexpr ErrorNumber kErrInputStep = 0x25;
inline constexpr ErrorNumber kErrPointerShape = 0x2d;
// "engine\mouse.dat" without a shape, or with image numbers outside the set.
inline constexpr ErrorNumber kErrPointerFile = 0x2d;

// MouseEvent kinds.
enum : uint32_t {
    kMouseMove = 0,
    kMouseLeftPress = 1,
    kMouseMiddlePress = 2,
    kMouseRightPress = 3,
    kMouseLeftRelease = 5,
    kMouseMiddleRelease = 6,
    kMouseRightRelease = 7,
};

// MouseEvent flags.
enum : uint32_t {
    kMouseHeldLeft = 0x1,
    kMouseHeldMiddle = 0x2,
    kMouseHeldRight = 0x4,
    kMouseDoubleClick = 0x80000000u,
};

// One pointer shape of "engine\mouse.dat" (32 bytes a record on disc).
struct CursorRecord {
    int32_t hotX;
    int32_t hotY;
    uint32_t firstNormal;
    uint32_t lastNormal;
    uint32_t firstPressed;
    uint32_t lastPressed;
    uint32_t currentNormal;
    uint32_t currentPressed;
};
inline constexpr uint32_t kCursorRecordBytes = 32;

inline constexpr uint32_t kMouseRingSize = 256;

struct MouseState {
    // Published: the event last handed out, or as set by sync / set position.
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel = 0;
    uint32_t lastFlags = 0;
    // The double-click rule.
    int32_t lastPressX = 0;
    int32_t lastPressY = 0;
    uint32_t lastRelease[3] = {};  // left, middle, right
    // The pointer is shown and animated while this is 0 or more.
    std::atomic<int32_t> showCount{-1};
    // While not 0 the pointer is drawn at the published position.
    std::atomic<uint32_t> holdAtEvent{0};
    // Shapes.
    CursorRecord* shapes = nullptr;
    uint32_t shapeCount = 0;
    std::atomic<uint32_t> currentShape{0};
    // How far the last polled change pressed against each edge.
    int32_t overshootLeft = 0;
    int32_t overshootRight = 0;
    int32_t overshootTop = 0;
    int32_t overshootBottom = 0;
    std::atomic<uint32_t> tick{0};
    uint32_t halfRate = 2;
    // DirectInput.
    host::DirectInput* input = nullptr;
    std::atomic<host::MouseDevice*> device{nullptr};
    // Poll state.
    int32_t pollX = 0;
    int32_t pollY = 0;
    int32_t pollWheel = 0;
    uint32_t held = 0;
    std::atomic<uint32_t> pollBusy{0};
    std::atomic<uint32_t> redrawRequests{0};
    // The screen the position is clamped to.
    std::atomic<int32_t> screenWidth{640};
    std::atomic<int32_t> screenHeight{480};
};

extern MouseState mouseState;

// The input start: DirectInput and its device, the two timers, the slots,
// the shapes of "engine\mouse.dat" and the lock keys. Failure 0x25 with the
// step number in error line 0, or the error of loading the shapes; a missing
// "DINPUT" or "DirectInputCreateA" ends the program from inside.
Result<> mouseInit();
// Releases the device, stops the timers, shows the system cursor and forgets
// the input state of the released device (held buttons, queued events).
void mouseShutdown();

// The 64 Hz routine; also called by the window system before it reads events.
void mousePoll();
// The 20 Hz routine: the pointer tick, the animation, and drawing on change.
void mouseAnimateCursor();
// Releases and re-creates DirectInput and the device (not while a button is
// held); what the old device buffered joins the ring first.
void mouseRecreate();

// The MouseServices routines.
void mouseSync();
Result<> mouseSetShape(uint32_t shape);
void mouseSetPosition(int32_t x, int32_t y);
std::optional<MouseEvent> mouseNextEvent();

// Reads "engine\mouse.dat" into the shape table, checking every record
// against the number of images in the pointer sprite set (kNoPointerSet when
// no set is loaded: nothing is drawn then).
inline constexpr uint32_t kNoPointerSet = 0xFFFFFFFFu;
Result<> mouseLoadShapes(const void* data, uint32_t size, uint32_t imageCount);

// The edge overshoot counts as the last poll left them (non-zero while the
// pointer presses against that edge), read under the poll's busy word since
// the poll writes them on the timer thread.
struct MouseOvershoot {
    int32_t left, right, top, bottom;
};
MouseOvershoot mouseEdgeOvershoot();

// Set by the display: the size the position is clamped to.
void mouseSetScreenSize(int32_t width, int32_t height);
// Puts the pointer in the middle of the screen (after a mode change).
void mouseCentre();
// What the display does for the pointer.
struct MousePointerHooks {
    // Start step 4: put the pointer's routine into the display's mode-set chain.
    void (*hookSetMode)();
    // Start step 7: load "engine\mouse.gfx"; gives the number of its images.
    Result<uint32_t> (*loadPointerSet)();
    // Restores the screen under the old pointer and draws it at its new
    // place; takes and releases the display's busy word itself and returns
    // false when the word was held (the drawing then waits for a change).
    bool (*draw)();
};
void mouseSetPointerHooks(const MousePointerHooks& hooks);

// Acquire and unacquire of the device on activation and deactivation.
void mouseAcquire();
void mouseUnacquire();
bool mouseDeviceExists();
