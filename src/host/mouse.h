// The mouse as DirectInput offers it to the game ("DINPUT"): one interface
// with one system mouse device, read in buffered mode.
//
// "DirectInputCreateA" (a DirectInputCreateProc) makes the interface; the
// interface makes the mouse device; the device, once acquired, collects every
// change (relative X, Y, wheel, four buttons) in a buffer that the game's
// 64 Hz poll drains from the timer thread.
//
// Real back end: SDL's relative mouse events feed the buffer on the main
// thread (the window module hands them over); acquiring switches SDL to
// relative mode, also on the main thread, at the next event poll, so nothing
// calls SDL from the timer thread. Headless: tests inject changes.
//
// A full buffer drops the new change, as the device does. Faults
// (host/faults.h): "dinput-step:N" makes the numbered start step N (0 create
// the interface, 1 create the device, 2 data format, 3 cooperative level,
// 4 buffer size) fail.
#pragma once

#include <cstdint>

#include "host/process.h"
#include "host/window.h"

namespace host {

enum class InputResult : int32_t {
    ok = 0,
    failed,
    inputLost,    // the device was taken away (another program, a focus change): acquire again
    notAcquired,  // read before an acquire
};

// The objects of the standard mouse data format.
enum class MouseObject : uint32_t { x, y, wheel, button0, button1, button2, button3 };

struct MouseChange {
    MouseObject object;
    int32_t value;  // axes: the relative movement; wheel: 120 per notch; buttons: bit 7 set while down
    uint32_t sequence;
};

class MouseDevice {
public:
    virtual ~MouseDevice() = default;
    virtual InputResult setDataFormat() = 0;
    // The game asks for exclusive, foreground use of its main window.
    virtual InputResult setCooperativeLevel(WindowHandle window) = 0;
    virtual InputResult setBufferSize(uint32_t entries) = 0;
    virtual InputResult acquire() = 0;
    virtual InputResult unacquire() = 0;
    // One buffered change; ok with *found false when none waits.
    virtual InputResult getDeviceData(MouseChange* change, bool* found) = 0;
    virtual void release() = 0;
};

class DirectInput {
public:
    virtual ~DirectInput() = default;
    virtual InputResult createMouseDevice(MouseDevice** device) = 0;
    virtual void release() = 0;
};

// The signature of "DirectInputCreateA".
using DirectInputCreateProc = InputResult (*)(ModuleHandle instance, uint32_t version, DirectInput** out);

// Registers "DINPUT"'s export (called from the library table's providers).
void registerInputExports();

// Hands SDL's mouse events to the device (chained behind the window's event
// hook when the real window exists).
void mouseAttach();

// Headless tests: a change as the hardware would report it (dropped unless
// a device is acquired and has room), and the loss of the device.
void mouseInject(MouseObject object, int32_t value);
void mouseLoseInput();
// How many devices exist now, and whether one is acquired.
uint32_t mouseDeviceCount();
bool mouseAcquired();

}  // namespace host
