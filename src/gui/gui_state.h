// The window system's own variables, its style values and its events.
//
// Widgets never call a screen's logic: they post a GuiEventCode with a value,
// and the frame's event phase later calls the routine the code names in the
// EventTable registered for its event class.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "gui/window.h"
#include "platform/services.h"

struct SpriteSet;
struct ErrorWindowBlock;  // error_window.cpp

// What an event carries: the widget that posted it, or a number.
struct GuiEventValue {
    Window* window = nullptr;
    uint32_t number = 0;

    constexpr GuiEventValue() = default;
    constexpr GuiEventValue(Window* w) : window(w) {}      // NOLINT: widgets post themselves
    constexpr GuiEventValue(uint32_t n) : number(n) {}     // NOLINT: screens post numbers
};

using EventRoutine = void (*)(GuiEventValue value);

// The routines of one event class, indexed by the low 8 bits of the code. An
// index beyond the table, or an empty entry, names no routine.
using EventTable = std::span<const EventRoutine>;

inline constexpr uint32_t kEventClassCount = 256;
struct EventTableRegistry {
    EventTable tables[kEventClassCount];
};
extern EventTableRegistry eventTableRegistry;

// One entry of the deferred event queue.
struct GuiEvent {
    GuiEventCode code;
    GuiEventValue value;
};
inline constexpr uint32_t kEventQueueCapacity = 16;

// pressedButton values.
inline constexpr uint8_t kButtonPrimary = 0;
inline constexpr uint8_t kButtonMiddle = 1;
inline constexpr uint8_t kButtonRight = 2;
inline constexpr uint8_t kButtonNone = 0xff;

inline constexpr uint32_t kMouseRecreateFirst = 16;
inline constexpr uint32_t kMouseRecreateEvery = 48;

struct GuiState {
    Window* topWindow = nullptr;      // the front top-level window
    Window* captureWindow = nullptr;  // receives drags and the release of the held button
    Window* focusWindow = nullptr;    // receives keys first
    uint8_t pressedButton = kButtonNone;
    // A shaped button offered the next primary or middle press before any hit test.
    Window* pendingShapedButton = nullptr;
    Window* tooltipWindow = nullptr;  // whose tooltip is counting down or shown
    uint32_t tooltipCountdown = 0;
    int32_t pointerX = 0;  // last position seen by tooltip tracking
    int32_t pointerY = 0;
    // 20 Hz ticks not yet consumed by a frame; the timer adds, the frame takes.
    std::atomic<uint32_t> guiTicks{0};
    // The deferred events in posting order (a block of the memory manager
    // from the start on).
    GuiEvent* eventQueue = nullptr;
    uint32_t eventCount = 0;
    SpriteSet* winGfx = nullptr;       // "engine\win.gfx"
    SpriteSet* winClassGfx = nullptr;  // "engine\winclass.gfx"
    // The GuiLock: the lock word each input and event phase holds and the
    // routine run after it (winSetFrameHook).
    LockWord* frameHookLock = nullptr;
    void (*frameHookRoutine)() = nullptr;
    uint32_t mouseRecreateCountdown = kMouseRecreateFirst;
    // Starts not yet undone by a shutdown.
    uint32_t startCount = 0;
    // The game session's info panel: the word its hover routines set, and the
    // refresh a pointer move asks for while it is set (winSetInfoPanel).
    uint32_t* infoPanelHoverItem = nullptr;
    void (*panelRefreshInfo)() = nullptr;
    // The network's packet rings and receive task, started last by
    // winStartup and stopped first by winShutdown (winSetPacketTask).
    void (*packetTaskStart)() = nullptr;
    void (*packetTaskStop)() = nullptr;
    // The error window's records and messages (errWinInstall), allocated once.
    ErrorWindowBlock* errorWindow = nullptr;
};
extern GuiState guiState;

// The style values; only clickVolume changes at run time (the sound
// settings of the menus and the game).
struct GuiStyle {
    uint32_t clickVolume = 0x8000;
    uint32_t tooltipDelay = 12;  // ticks
    uint32_t tooltipStyle = 0;
    int32_t wheelStep = 14;      // pixels
    int32_t listWheelStep = 15;  // pixels
    int32_t sliderWheelFactor = 1;
    uint32_t listRepeatDelay = 8;  // ticks
    uint32_t buttonPressedStyle = 0x10000;
    uint32_t generalStyle = 0;
    uint32_t disabledStyle = 0x20000;
    uint32_t checkMixedStyle = 0;
    uint32_t labelStyle = 0;
    int32_t defaultButtonMargin = 2;  // pixels
    uint32_t listStyle = 0;
    uint32_t fieldStyle[3] = {0, 0, 0};
    uint32_t caretBlink = 8;  // ticks
    int32_t gaugeTextOffset = 4;  // pixels
    uint32_t gaugeTextStyle = 0;
};
extern GuiStyle guiStyle;

// The string-table slot of the window system's own texts ("texte\winclass.str"):
// text ids 0x1NN.
inline constexpr uint32_t kTextSlotWindowSystem = 1;
