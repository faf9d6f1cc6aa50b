#include "platform/mouse.h"

#include <cstdlib>
#include <cstring>

#include "host/window.h"
#include "platform/app_state.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/keyboard.h"
#include "platform/le_bytes.h"
#include "platform/libraries.h"
#include "platform/memory.h"

MouseState mouseState;

namespace {

constexpr uint32_t kDirectInputVersion = 0x300;
constexpr uint32_t kDeviceBufferEntries = 256;
constexpr uint32_t kPollFailureLimit = 16;
constexpr uint32_t kDoubleClickTicks = 16;
constexpr int32_t kDoubleClickPixels = 4;
constexpr int32_t kWheelUnit = 120;

// The ring has one writer (the poll) and one reader (the main thread). The
// indices run freely; the slot is the index modulo the ring size, so a full
// ring is told from an empty one.
MouseEvent ring[kMouseRingSize];
std::atomic<uint32_t> ringWrite{0};
std::atomic<uint32_t> ringRead{0};

host::DirectInputCreateProc directInputCreate = nullptr;

// The shapes live in the heap; a later start loads them into the new one
// and must not free the old block there.
MemShutdownReset shapesReset{[] {
    mouseState.shapes = nullptr;
    mouseState.shapeCount = 0;
    mouseState.currentShape.store(0);
}};
MousePointerHooks pointerHooks{};

// Holds the poll-busy word, so the poll and a change of the position or
// the device never run at once.
class PollHold {
public:
    PollHold() {
        while (mouseState.pollBusy.exchange(1, std::memory_order_acquire) != 0) {
            mouseState.pollBusy.wait(1, std::memory_order_relaxed);
        }
    }
    ~PollHold() {
        mouseState.pollBusy.store(0, std::memory_order_release);
        mouseState.pollBusy.notify_all();
    }
    PollHold(const PollHold&) = delete;
    PollHold& operator=(const PollHold&) = delete;
};

void setStepLine(uint32_t step) {
    char16_t text[16];
    numberServices.numFormat(text, step, 1, 10, 0, 0x40);
    errSetArgLine(0, text);
}

// Steps 0 to 4 of the start: the interface and the device. On failure
// nothing is left behind and the failing step is returned.
std::optional<uint32_t> createDevice() {
    host::DirectInput* input = nullptr;
    if (directInputCreate == nullptr ||
        directInputCreate(AppInstance, kDirectInputVersion, &input) != host::InputResult::ok) {
        return 0u;
    }
    host::MouseDevice* device = nullptr;
    uint32_t step = 1;
    bool ok = input->createMouseDevice(&device) == host::InputResult::ok;
    if (ok) {
        step = 2;
        ok = device->setDataFormat() == host::InputResult::ok;
    }
    if (ok) {
        step = 3;
        ok = device->setCooperativeLevel(MainWindow) == host::InputResult::ok;
    }
    if (ok) {
        step = 4;
        ok = device->setBufferSize(kDeviceBufferEntries) == host::InputResult::ok;
    }
    if (!ok) {
        if (device != nullptr) device->release();
        input->release();
        return step;
    }
    mouseState.input = input;
    mouseState.device.store(device, std::memory_order_release);
    (void)device->acquire();  // a refusal is mended by the poll
    return std::nullopt;
}

void releaseDevice() {
    if (host::MouseDevice* device = mouseState.device.exchange(nullptr)) {
        (void)device->unacquire();
        device->release();
    }
    if (mouseState.input != nullptr) {
        mouseState.input->release();
        mouseState.input = nullptr;
    }
}

void append(uint32_t kind) {
    const uint32_t write = ringWrite.load(std::memory_order_relaxed);
    // A full ring drops the new event and keeps every queued one.
    if (write - ringRead.load(std::memory_order_acquire) >= kMouseRingSize) return;
    MouseEvent& e = ring[write % kMouseRingSize];
    e = {kind, mouseState.held, mouseState.pollX, mouseState.pollY, mouseState.pollWheel,
         mouseState.tick.load(std::memory_order_relaxed)};
    ringWrite.store(write + 1, std::memory_order_release);
}

// Clamps the accumulated position to the screen and notes how far this one
// change pushed past an edge (plus one for resting on the edge pixel).
void clampToScreen() {
    const int32_t width = mouseState.screenWidth.load(std::memory_order_relaxed);
    const int32_t height = mouseState.screenHeight.load(std::memory_order_relaxed);
    MouseState& m = mouseState;
    m.overshootLeft = m.overshootRight = m.overshootTop = m.overshootBottom = 0;
    if (m.pollX >= width - 1) {
        m.overshootRight = m.pollX - (width - 1) + 1;
        m.pollX = width - 1;
    }
    if (m.pollX <= 0) {
        m.overshootLeft = 1 - m.pollX;
        m.pollX = 0;
    }
    if (m.pollY >= height - 1) {
        m.overshootBottom = m.pollY - (height - 1) + 1;
        m.pollY = height - 1;
    }
    if (m.pollY <= 0) {
        m.overshootTop = 1 - m.pollY;
        m.pollY = 0;
    }
}

// One buffered change: the event's kind, or nothing for an object that
// makes no event.
std::optional<uint32_t> applyChange(const host::MouseChange& change) {
    MouseState& m = mouseState;
    m.pollWheel = 0;
    const bool down = (change.value & 0x80) != 0;
    auto button = [&](uint32_t bit, uint32_t press, uint32_t release) {
        if (down) {
            m.held |= bit;
            return press;
        }
        m.held &= ~bit;
        return release;
    };
    switch (change.object) {
        case host::MouseObject::x:
            m.pollX += change.value;
            return kMouseMove;
        case host::MouseObject::y:
            m.pollY += change.value;
            return kMouseMove;
        case host::MouseObject::wheel:
            m.pollWheel = change.value / kWheelUnit;  // toward zero
            return kMouseMove;
        case host::MouseObject::button0:
            return button(kMouseHeldLeft, kMouseLeftPress, kMouseLeftRelease);
        case host::MouseObject::button1:
            return button(kMouseHeldRight, kMouseRightPress, kMouseRightRelease);
        case host::MouseObject::button2:
        case host::MouseObject::button3:
            return button(kMouseHeldMiddle, kMouseMiddlePress, kMouseMiddleRelease);
    }
    return std::nullopt;
}

// Which of the three release times a kind refers to: left 0, middle 1, right 2.
uint32_t buttonOf(uint32_t kind) { return (kind & 3) - 1; }

// Everything the device has buffered, into the ring. The caller holds the
// poll-busy word.
void readDevice() {
    MouseState& m = mouseState;
    uint32_t read = 0;
    uint32_t failures = 0;
    host::MouseDevice* device = m.device.load(std::memory_order_acquire);
    while (device != nullptr) {
        host::MouseChange change{};
        bool found = false;
        host::InputResult result = device->getDeviceData(&change, &found);
        if (result == host::InputResult::inputLost || result == host::InputResult::notAcquired) {
            if (device->acquire() == host::InputResult::ok) result = device->getDeviceData(&change, &found);
        }
        if (result != host::InputResult::ok) {
            if (++failures >= kPollFailureLimit) break;
            continue;
        }
        if (!found) break;
        if (const auto kind = applyChange(change)) {
            clampToScreen();
            append(*kind);
        }
        ++read;
    }
    m.redrawRequests.fetch_add(read, std::memory_order_relaxed);
}

}  // namespace

void mousePoll() {
    MouseState& m = mouseState;
    if (m.pollBusy.exchange(1, std::memory_order_acquire) != 0) return;
    readDevice();
    m.pollBusy.store(0, std::memory_order_release);
    m.pollBusy.notify_all();
}

std::optional<MouseEvent> mouseNextEvent() {
    const uint32_t read = ringRead.load(std::memory_order_relaxed);
    if (read == ringWrite.load(std::memory_order_acquire)) return std::nullopt;
    MouseEvent e = ring[read % kMouseRingSize];
    ringRead.store(read + 1, std::memory_order_release);

    MouseState& m = mouseState;
    m.lastFlags = e.flags;
    const bool press = e.kind >= kMouseLeftPress && e.kind <= kMouseRightPress;
    const bool release = e.kind >= kMouseLeftRelease && e.kind <= kMouseRightRelease;
    uint32_t sinceRelease = 0;
    if (press) sinceRelease = e.time - m.lastRelease[buttonOf(e.kind)];
    if (release) m.lastRelease[buttonOf(e.kind)] = e.time;
    e.flags &= ~kMouseDoubleClick;
    if (press && sinceRelease < kDoubleClickTicks && std::abs(e.x - m.lastPressX) <= kDoubleClickPixels &&
        std::abs(e.y - m.lastPressY) <= kDoubleClickPixels) {
        e.flags |= kMouseDoubleClick;
    }
    m.x = e.x;
    m.y = e.y;
    m.wheel = e.wheel;
    if (press) {
        m.lastPressX = e.x;
        m.lastPressY = e.y;
    }
    return e;
}

void mouseSync() {
    PollHold hold;
    MouseState& m = mouseState;
    m.x = m.pollX;
    m.y = m.pollY;
    m.wheel = m.pollWheel;
    ringRead.store(ringWrite.load(std::memory_order_acquire), std::memory_order_release);
}

void mouseSetPosition(int32_t x, int32_t y) {
    PollHold hold;
    MouseState& m = mouseState;
    m.pollX = m.x = x;
    m.pollY = m.y = y;
    m.pollWheel = m.wheel = 0;
}

MouseOvershoot mouseEdgeOvershoot() {
    PollHold hold;
    const MouseState& m = mouseState;
    return {m.overshootLeft, m.overshootRight, m.overshootTop, m.overshootBottom};
}

Result<> mouseSetShape(uint32_t shape) {
    if (shape >= mouseState.shapeCount) return failWith(kErrPointerShape);
    mouseState.currentShape.store(shape, std::memory_order_relaxed);
    return {};
}

void mouseSetScreenSize(int32_t width, int32_t height) {
    mouseState.screenWidth.store(width, std::memory_order_relaxed);
    mouseState.screenHeight.store(height, std::memory_order_relaxed);
}

void mouseCentre() {
    PollHold hold;
    MouseState& m = mouseState;
    m.pollX = m.x = mouseState.screenWidth.load() / 2;
    m.pollY = m.y = mouseState.screenHeight.load() / 2;
}

void mouseSetPointerHooks(const MousePointerHooks& hooks) { pointerHooks = hooks; }

void mouseAnimateCursor() {
    MouseState& m = mouseState;
    if (m.showCount.load(std::memory_order_acquire) < 0) return;
    m.tick.fetch_add(1, std::memory_order_relaxed);
    bool changed = false;
    if (--m.halfRate == 0) {
        m.halfRate = 2;
        const uint32_t shape = m.currentShape.load(std::memory_order_relaxed);
        if (shape < m.shapeCount) {
            CursorRecord& c = m.shapes[shape];
            const uint32_t normal = c.currentNormal >= c.lastNormal ? c.firstNormal : c.currentNormal + 1;
            const uint32_t pressed = c.currentPressed >= c.lastPressed ? c.firstPressed : c.currentPressed + 1;
            // A shape whose normal animation has one image never advances
            // its pressed animation either.
            if (normal != c.currentNormal) {
                c.currentNormal = normal;
                c.currentPressed = pressed;
                changed = true;
            }
        }
    }
    if (!changed && m.redrawRequests.load(std::memory_order_relaxed) == 0) return;
    if (pointerHooks.draw == nullptr) return;
    const uint32_t pending = m.redrawRequests.exchange(0, std::memory_order_relaxed);
    if (!pointerHooks.draw()) m.redrawRequests.fetch_add(pending == 0 ? 1 : pending, std::memory_order_relaxed);
}

Result<> mouseLoadShapes(const void* data, uint32_t size, uint32_t imageCount) {
    const uint32_t count = size / kCursorRecordBytes;
    if (count == 0) return failWith(kErrPointerFile);
    const auto block = memoryServices.memAlloc(count * static_cast<uint32_t>(sizeof(CursorRecord)));
    if (!block) return failWith(block.error());
    auto* shapes = static_cast<CursorRecord*>(*block);
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto word = [&](uint32_t at) { return loadLe32(bytes + at); };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = i * kCursorRecordBytes;
        CursorRecord& c = shapes[i];
        c.hotX = static_cast<int32_t>(word(at));
        c.hotY = static_cast<int32_t>(word(at + 4));
        c.firstNormal = word(at + 8);
        c.lastNormal = word(at + 12);
        c.firstPressed = word(at + 16);
        c.lastPressed = word(at + 20);
        // A shape naming images the set does not have would draw outside it.
        if (c.firstNormal > c.lastNormal || c.firstPressed > c.lastPressed || c.lastNormal >= imageCount ||
            c.lastPressed >= imageCount) {
            (void)memoryServices.memFree(shapes);
            return failWith(kErrPointerFile);
        }
        c.currentNormal = c.firstNormal;
        c.currentPressed = c.firstPressed;
    }
    if (mouseState.shapes != nullptr) (void)memoryServices.memFree(mouseState.shapes);
    mouseState.shapes = shapes;
    mouseState.shapeCount = count;
    memOnShutdown(shapesReset);
    if (mouseState.currentShape.load() >= count) mouseState.currentShape.store(0);
    return {};
}

void mouseAcquire() {
    if (host::MouseDevice* device = mouseState.device.load(std::memory_order_acquire)) (void)device->acquire();
}

void mouseUnacquire() {
    if (host::MouseDevice* device = mouseState.device.load(std::memory_order_acquire)) (void)device->unacquire();
}

bool mouseDeviceExists() { return mouseState.device.load(std::memory_order_acquire) != nullptr; }

void mouseRecreate() {
    PollHold hold;
    // What the old device has buffered would go with it: a click made just
    // before the renewal would be lost. It joins the ring first, and a press
    // among it counts as a held button.
    readDevice();
    if (mouseState.held != 0) return;  // never in the middle of a drag
    releaseDevice();
    (void)createDevice();  // a failure leaves no device until a later try works
}

Result<> mouseInit() {
    // 1. The library and its one function; either missing ends the program.
    const Result<host::ModuleHandle> library = libLoad("DINPUT");
    errCheck(library);
    errCheck(libGetProc(directInputCreate, *library, "DirectInputCreateA"));

    // 2. The game draws its own pointer.
    host::hideSystemCursor();

    // 3. DirectInput and the device, by numbered steps.
    if (const auto failedStep = createDevice()) {
        setStepLine(*failedStep);
        return failWith(kErrInputStep);
    }

    // 4. The pointer follows every mode set.
    if (pointerHooks.hookSetMode != nullptr) pointerHooks.hookSetMode();

    // 5. The animation and the poll.
    timerServices.timerStart(mouseAnimateCursor, 20);
    timerServices.timerStart(mousePoll, 64);

    // 6. From here the mouse runs.
    mouseServices.mouseSync.set(mouseSync);
    mouseServices.mouseSetPosition.set(mouseSetPosition);

    // 7. The pointer's pictures.
    uint32_t imageCount = kNoPointerSet;
    if (pointerHooks.loadPointerSet != nullptr) {
        const Result<uint32_t> images = pointerHooks.loadPointerSet();
        if (!images) return failWith(images.error());
        imageCount = *images;
    }

    // 8. The shapes, checked against the pictures.
    char16_t shapesName[] = u"engine\\mouse.dat";
    const Result<LoadedFile> shapes = fileLoadSized(shapesName);
    if (!shapes) return failWith(shapes.error());
    const Result<> loaded = mouseLoadShapes(shapes->data, shapes->size, imageCount);
    fileUnload(shapes->data);
    if (!loaded) return loaded;

    // 9. The lock keys as they stand.
    KeyModifiers |= keyLockModifiers();
    return {};
}

void mouseShutdown() {
    {
        // The poll may be using the device on the timer thread right now.
        PollHold hold;
        releaseDevice();
    }
    if (!timerServices.timerStop.empty()) {
        timerServices.timerStop(mousePoll);
        timerServices.timerStop(mouseAnimateCursor);
    }
    host::showSystemCursor();
    // What came from the released device goes with it: a later start meets
    // no held button, no queued event, no pending redraw and a fresh
    // animation step, as the first start did. The position, the screen, the
    // shapes and the display's show count are kept.
    MouseState& m = mouseState;
    m.held = 0;
    m.wheel = m.pollWheel = 0;
    m.lastFlags = 0;
    m.lastPressX = m.lastPressY = 0;
    for (uint32_t& release : m.lastRelease) release = 0;
    m.overshootLeft = m.overshootRight = m.overshootTop = m.overshootBottom = 0;
    m.tick.store(0);
    m.halfRate = 2;
    m.redrawRequests.store(0);
    ringRead.store(ringWrite.load());
}
