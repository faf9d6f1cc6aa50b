#include "gui/window_manager.h"

#include <algorithm>
#include <iterator>

#include "display/display_state.h"
#include "display/font.h"
#include "gui/button.h"
#include "gui/error_window.h"
#include "gui/gui_state.h"
#include "gui/input_routing.h"
#include "gui/window_ops.h"
#include "platform/errors.h"
#include "platform/mouse.h"
#include "platform/string_table.h"

namespace {

constexpr uint32_t kFrameClockRate = 20;

// Event class 0 belongs to the window system: code 0x0000 closes the
// top-level window that holds the window given as value, code 0x0001 is the
// error window's OK button.
void winCloseEvent(GuiEventValue value) { (void)winClose(value.window); }

constexpr EventRoutine kSystemEvents[] = {winCloseEvent, errWinOk};

// Loads one widget sprite set; the set it replaces (a second start) is freed.
void loadSpriteSet(const char16_t* fileName, SpriteSet*& set) {
    // The loader lower-cases the name in place.
    char16_t name[32] = {};
    for (uint32_t i = 0; fileName[i] != 0 && i + 1 < std::size(name); ++i) name[i] = fileName[i];
    const Result<SpriteSet*> loaded = displayServices.spriteLoad(name);
    if (!errCheck(loaded)) return;
    if (set != nullptr) displayServices.spriteFree(set);
    set = *loaded;
}

}  // namespace

void winLoadResources() {
    GuiState& g = guiState;
    loadSpriteSet(u"engine\\win.gfx", g.winGfx);
    loadSpriteSet(u"engine\\winclass.gfx", g.winClassGfx);
    errCheck(textLoadTable(u"texte\\winclass.str", kTextSlotWindowSystem));
    (void)winRegisterEvents(kSystemEvents, 0);
    g.topWindow = nullptr;
}

void winStartup() {
    GuiState& g = guiState;
    timerServices.timerStart(winTimerTick, kFrameClockRate);
    ++g.startCount;
    fontInit();
    winLoadResources();
    if (g.eventQueue == nullptr) {
        const Result<void*> queue = memoryServices.memAlloc(kEventQueueCapacity * sizeof(GuiEvent));
        if (!errCheck(queue)) return;
        g.eventQueue = static_cast<GuiEvent*>(*queue);
    }
    g.eventCount = 0;
    // From now on errors shown through the error check appear in a window.
    errWinInstall();
    if (g.packetTaskStart != nullptr) g.packetTaskStart();
}

void winShutdown() {
    GuiState& g = guiState;
    if (g.startCount == 0) return;
    if (g.packetTaskStop != nullptr) g.packetTaskStop();
    if (g.eventQueue != nullptr) (void)memoryServices.memFree(g.eventQueue);
    g.eventQueue = nullptr;
    g.eventCount = 0;
    timerServices.timerStop(winTimerTick);
    --g.startCount;
}

void winSetFrameHook(LockWord* lock, void (*routine)()) {
    guiState.frameHookLock = lock;
    guiState.frameHookRoutine = routine;
}

void winSetPacketTask(void (*start)(), void (*stop)()) {
    guiState.packetTaskStart = start;
    guiState.packetTaskStop = stop;
}

void winSetInfoPanel(uint32_t* hoverItem, void (*refresh)()) {
    guiState.infoPanelHoverItem = hoverItem;
    guiState.panelRefreshInfo = refresh;
}

void winTimerTick() { guiState.guiTicks.fetch_add(1, std::memory_order_relaxed); }

void winResetInput() {
    keyboardServices.keyFlush();
    if (!mouseServices.mouseSync.empty()) mouseServices.mouseSync();
    guiState.guiTicks.store(0, std::memory_order_relaxed);
}

void winTick() {
    GuiState& g = guiState;
    lockServices.lockAcquire(g.frameHookLock);
    // A quit message ends the program inside the pump.
    if (!timerServices.msgPump.empty()) timerServices.msgPump();
    // Ticks missed while no frame ran are all caught up now.
    const uint32_t ticks = g.guiTicks.exchange(0, std::memory_order_relaxed);
    for (uint32_t i = 0; i < ticks; ++i) {
        // Read anew each time: an onTick may open or close windows.
        if (Window* top = g.topWindow) {
            imageButtonAnimateTree(top);
            if (top->callbacks != nullptr && top->callbacks->onTick != nullptr) top->callbacks->onTick(top);
        }
        if (Window* capture = g.captureWindow) capture->windowClass->tick(capture);
        if (Window* focus = g.focusWindow; focus != nullptr && focus != g.captureWindow) {
            focus->windowClass->tick(focus);
        }
        winTooltipTick();
    }
    if (--g.mouseRecreateCountdown == 0) {
        g.mouseRecreateCountdown = kMouseRecreateEvery;
        mouseRecreate();
    }
    lockServices.lockReleaseThen(g.frameHookLock, g.frameHookRoutine);
}

void winDeliverEvents() {
    GuiState& g = guiState;
    lockServices.lockAcquire(g.frameHookLock);
    // Events posted by a routine join the end and are delivered in this phase.
    while (g.eventQueue != nullptr && g.eventCount > 0) {
        const GuiEvent event = g.eventQueue[0];
        for (uint32_t i = 1; i < g.eventCount; ++i) g.eventQueue[i - 1] = g.eventQueue[i];
        --g.eventCount;
        // A class without a table, or an index its table lacks, drops the event.
        const uint32_t eventClass = event.code >> 8;
        if (eventClass >= kEventClassCount) continue;
        const EventTable table = eventTableRegistry.tables[eventClass];
        const uint32_t index = event.code & 0xff;
        if (index < table.size() && table[index] != nullptr) table[index](event.value);
    }
    lockServices.lockReleaseThen(g.frameHookLock, g.frameHookRoutine);
}

void winDrawAll() {
    Window* back = guiState.topWindow;
    if (back == nullptr) return;
    while (back->behind != nullptr) back = back->behind;
    const int32_t width = displayState.width;
    const int32_t height = displayState.height;
    for (Window* w = back; w != nullptr; w = w->next) {
        const ClipRect clip{std::max(w->x0, 0), std::max(w->y0, 0), std::min(w->x1, width), std::min(w->y1, height)};
        if (clip.left < clip.right && clip.top < clip.bottom) w->windowClass->draw(w, clip);
    }
    winTooltipDraw(ClipRect{0, 0, width, height});
}

void winRunFrame() {
    winDispatchKeys();
    winDispatchMouse();
    winTick();
    winDeliverEvents();
    winDrawAll();
    if (!displayServices.dispPresent.empty()) displayServices.dispPresent(displayState.screen);
}

void winRunFrameLocked() {
    LockWord* lock = guiState.frameHookLock;
    if (lock == nullptr) {
        winRunFrame();
        return;
    }
    if (lockServices.lockTry(lock)) {
        lockServices.lockRelease(lock);
        winRunFrame();
        return;
    }
    // Held by the phase that called us: free for the frame, held again after.
    lockServices.lockRelease(lock);
    winRunFrame();
    lockServices.lockAcquire(lock);
}
