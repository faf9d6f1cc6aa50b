/*
 * Collects mouse changes in per-device buffers that the game empties one change at a time. SDL
 * events pass through a hook that translates them, then each change gets a number and is offered
 * to every existing device, which keeps it only while acquired and not full. The device list's
 * mutex also guards the buffers and the acquired state, so events and reads may come from
 * different threads. Switching SDL to relative mode is only requested by the devices and carried
 * out on the main thread.
 */
#include "host/mouse.h"

#include <SDL.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "host/backend.h"
#include "host/faults.h"
#include "host/libraries.h"
#include "host/sdl_window.h"
#include "host/window_present.h"

namespace host {
namespace {

bool stepFails(int step) { return fault("dinput-step:" + std::to_string(step)); }

class Mouse;

// Every device that exists; changes go to the acquired ones.
struct DeviceList {
    std::mutex mutex;
    std::deque<Mouse*> devices;
    // Shared by all devices and raised for every change, even one that no device keeps, so dropped
    // changes leave gaps in the numbers.
    uint32_t sequence = 0;
};

DeviceList& deviceList() {
    static DeviceList list;
    return list;
}

// What the devices ask for and what SDL was last told. Any thread may set the first; a difference
// between the two means that a call to SDL is due.
std::atomic<bool> relativeWanted{false};
std::atomic<bool> relativeApplied{false};
// Until it is set it equals no running thread, so applyRelativeMode does nothing.
std::thread::id mainThread;

// SDL is told only on the main thread: at once when asked there, otherwise
// at the next event the main thread reads.
void applyRelativeMode() {
    if (headless() || std::this_thread::get_id() != mainThread) return;
    const bool wanted = relativeWanted.load();
    // The exchange stores the new state and returns the old one, so SDL is called only on a real
    // change.
    if (wanted != relativeApplied.exchange(wanted)) SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE);
}

class Mouse final : public MouseDevice {
public:
    // Joining the list makes the device reachable for inject, but it keeps nothing until it has a
    // buffer size and is acquired.
    Mouse() {
        std::lock_guard lock(deviceList().mutex);
        deviceList().devices.push_back(this);
    }

    InputResult setDataFormat() override {
        if (stepFails(2)) return InputResult::failed;
        formatSet_ = true;
        return InputResult::ok;
    }

    InputResult setCooperativeLevel(WindowHandle window) override {
        if (stepFails(3) || window == 0) return InputResult::failed;
        return InputResult::ok;
    }

    InputResult setBufferSize(uint32_t entries) override {
        if (stepFails(4)) return InputResult::failed;
        std::lock_guard lock(deviceList().mutex);
        capacity_ = entries;
        return InputResult::ok;
    }

    InputResult acquire() override {
        // The data format must be set first, or the device cannot be acquired.
        if (!formatSet_) return InputResult::failed;
        {
            std::lock_guard lock(deviceList().mutex);
            acquired_ = true;
            // Acquiring again is what ends the lost state.
            lost_ = false;
        }
        // The list's lock is already released here, so SDL is not called while it is held.
        relativeWanted = true;
        applyRelativeMode();
        return InputResult::ok;
    }

    InputResult unacquire() override {
        {
            std::lock_guard lock(deviceList().mutex);
            if (!acquired_) return InputResult::ok;
            acquired_ = false;
            buffer_.clear();
        }
        relativeWanted = false;
        applyRelativeMode();
        return InputResult::ok;
    }

    InputResult getDeviceData(MouseChange* change, bool* found) override {
        *found = false;
        std::lock_guard lock(deviceList().mutex);
        // The loss is tested first because lose also clears the acquired flag; the other order
        // would report notAcquired and hide the loss.
        if (lost_) return InputResult::inputLost;
        if (!acquired_) return InputResult::notAcquired;
        if (buffer_.empty()) return InputResult::ok;
        *change = buffer_.front();
        buffer_.pop_front();
        *found = true;
        return InputResult::ok;
    }

    void release() override {
        {
            std::lock_guard lock(deviceList().mutex);
            auto& devices = deviceList().devices;
            // The device leaves the list under the lock before it is deleted, so inject cannot
            // reach a dead object.
            for (auto it = devices.begin(); it != devices.end(); ++it) {
                if (*it == this) {
                    devices.erase(it);
                    break;
                }
            }
        }
        if (acquired_) {
            relativeWanted = false;
            applyRelativeMode();
        }
        // The object ends its own life, so it must come from new, and the caller's pointer is dead
        // after this call.
        delete this;
    }

    // Under the list's lock.
    void add(const MouseChange& change) {
        // The capacity is 0 until setBufferSize, and with that every change is dropped.
        if (!acquired_ || lost_ || buffer_.size() >= capacity_) return;  // a full buffer drops the new change
        buffer_.push_back(change);
    }

    // Called with the list's lock held. Changes still waiting are thrown away, and reads report
    // inputLost until the next acquire.
    void lose() {
        if (!acquired_) return;
        lost_ = true;
        acquired_ = false;
        buffer_.clear();
    }

    bool acquired() const { return acquired_; }

private:
    std::deque<MouseChange> buffer_;
    uint32_t capacity_ = 0;
    bool formatSet_ = false;
    bool acquired_ = false;
    bool lost_ = false;
};

class Input final : public DirectInput {
public:
    InputResult createMouseDevice(MouseDevice** device) override {
        *device = nullptr;
        if (stepFails(1)) return InputResult::failed;
        *device = new Mouse();
        return InputResult::ok;
    }
    // Devices made through this interface are not touched; each has to be released by itself.
    void release() override { delete this; }
};

InputResult directInputCreate(ModuleHandle instance, uint32_t version, DirectInput** out) {
    *out = nullptr;
    if (stepFails(0) || instance == 0 || version < 0x300) return InputResult::failed;
    // When mouseAttach has not run, as in headless use, the thread that creates the interface
    // counts as the main one.
    if (mainThread == std::thread::id()) mainThread = std::this_thread::get_id();
    *out = new Input();
    return InputResult::ok;
}

void inject(MouseObject object, int32_t value) {
    DeviceList& list = deviceList();
    // One lock spans numbering and delivery, so each buffer holds its changes in the order of
    // their numbers.
    std::lock_guard lock(list.mutex);
    const MouseChange change{object, value, ++list.sequence};
    for (Mouse* device : list.devices) device->add(change);
}

void (*previousHook)(const SDL_Event& event, WindowHandle window) = nullptr;

// SDL's buttons in the order of the mouse data format: left, right, middle,
// then the first extra button.
int buttonObject(uint8_t button) {
    // SDL numbers the middle button before the right one, so the mapping is spelled out instead of
    // computed. Further buttons give -1 and are ignored.
    switch (button) {
        case SDL_BUTTON_LEFT:
            return static_cast<int>(MouseObject::button0);
        case SDL_BUTTON_RIGHT:
            return static_cast<int>(MouseObject::button1);
        case SDL_BUTTON_MIDDLE:
            return static_cast<int>(MouseObject::button2);
        case SDL_BUTTON_X1:
            return static_cast<int>(MouseObject::button3);
        default:
            return -1;
    }
}

// The fractions of the pointer's motion not yet moved (the frame shown
// scaled in the window).
float motionCarry[2] = {};

void mouseSdlEvent(const SDL_Event& event, WindowHandle window) {
    // Done for every event, which is how a mode requested on another thread reaches SDL.
    applyRelativeMode();
    switch (event.type) {
        case SDL_MOUSEMOTION:
            if (event.motion.xrel != 0) {
                // A small motion can come out as 0 after scaling; then no change is sent.
                const int32_t moved = presentedMotion(event.motion.xrel, motionCarry[0]);
                if (moved != 0) inject(MouseObject::x, moved);
            }
            if (event.motion.yrel != 0) {
                const int32_t moved = presentedMotion(event.motion.yrel, motionCarry[1]);
                if (moved != 0) inject(MouseObject::y, moved);
            }
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int object = buttonObject(event.button.button);
            if (object >= 0) {
                inject(static_cast<MouseObject>(object), event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0);
            }
            return;
        }
        case SDL_MOUSEWHEEL: {
            const int32_t steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            // Two notches away from the user give 2 * 120 = 240, and two towards the user -240.
            if (steps != 0) inject(MouseObject::wheel, steps * 120);
            return;
        }
        default:
            // Only events not handled above go on to the earlier hook; motion, button and wheel
            // events end here.
            if (previousHook != nullptr) previousHook(event, window);
            return;
    }
}

bool attached = false;

}  // namespace

void registerInputExports() {
    static const LibraryExport exports[] = {
        {"DirectInputCreateA", reinterpret_cast<ProcAddress>(&directInputCreate)},
    };
    registerLibraryExports("DINPUT", exports);
}

void mouseAttach() {
    // A second pass would store mouseSdlEvent as its own predecessor, and the first unhandled
    // event would then recurse without end.
    if (attached) return;
    attached = true;
    mainThread = std::this_thread::get_id();
    previousHook = sdlEventHookRoutine;
    sdlEventHookRoutine = mouseSdlEvent;
}

void mouseInject(MouseObject object, int32_t value) { inject(object, value); }

void mouseLoseInput() {
    DeviceList& list = deviceList();
    std::lock_guard lock(list.mutex);
    for (Mouse* device : list.devices) device->lose();
}

uint32_t mouseDeviceCount() {
    DeviceList& list = deviceList();
    std::lock_guard lock(list.mutex);
    return static_cast<uint32_t>(list.devices.size());
}

bool mouseAcquired() {
    DeviceList& list = deviceList();
    std::lock_guard lock(list.mutex);
    for (const Mouse* device : list.devices) {
        if (device->acquired()) return true;
    }
    return false;
}

}  // namespace host
