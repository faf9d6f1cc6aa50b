/*
 * Keeps one window, its class and one message queue. SDL events and posted messages meet in that
 * queue; peekMessage takes them out, translateMessage may put characters in at the front, and
 * dispatchMessage hands a message to the registered procedure. A class must be registered before
 * createWindow succeeds, and destroying the window empties the queue. In headless mode no SDL call
 * is made here, but the handles, the trace and the queue behave the same way.
 */
#include "host/window.h"

#include <SDL.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "host/backend.h"
#include "host/mouse.h"
#include "host/sdl_keyboard.h"
#include "host/sdl_window.h"
#include "host/trace.h"

namespace host {
namespace {

constexpr WindowHandle kMainWindow = 1;

// The mutex guards the queue alone, so a message can be posted from another thread; the other
// fields are read and written without it.
struct WindowState {
    std::mutex mutex;
    std::deque<Message> queue;
    std::string className;
    WindowProc procedure = nullptr;
    bool classRegistered = false;
    WindowHandle window = 0;
    SDL_Window* sdl = nullptr;
    uint32_t sdlSerial = 0;  // windows made so far
    bool sdlStarted = false;
    bool cursorHidden = false;
};

WindowState& state() {
    static WindowState s;
    return s;
}

bool startSdlVideo(WindowState& s) {
    // Later calls find the flag set and do nothing; after a failure it stays false, so the next
    // registration tries again.
    if (s.sdlStarted) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "velmora: cannot start the video system: %s\n", SDL_GetError());
        return false;
    }
    s.sdlStarted = true;
    return true;
}

void push(WindowState& s, const Message& m) {
    std::lock_guard lock(s.mutex);
    s.queue.push_back(m);
}

// Reads SDL's events into the queue. Main thread only.
void pollSdl(WindowState& s) {
    if (!s.sdlStarted) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        Message m;
        // An event that arrives before the window exists carries handle 0, which peekMessage
        // replaces when it delivers the message.
        m.window = s.window;
        switch (event.type) {
            case SDL_QUIT:
                m.message = kMsgClose;
                push(s, m);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    m.message = kMsgClose;
                    push(s, m);
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                           event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    m.message = kMsgActivateApp;
                    m.wparam = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0;
                    push(s, m);
                } else if (event.window.event == SDL_WINDOWEVENT_ENTER) {
                    m.message = kMsgSetCursor;
                    push(s, m);
                }
                break;
            default:
                sdlEventHook(event, s.window);
                break;
        }
    }
}

}  // namespace

// Keyboard, mouse and other event kinds join through this hook as their host
// modules land; by default they are dropped.
void (*sdlEventHookRoutine)(const SDL_Event& event, WindowHandle window) = nullptr;
void (*sdlPumpHookRoutine)() = nullptr;

void sdlEventHook(const SDL_Event& event, WindowHandle window) {
    if (sdlEventHookRoutine != nullptr) sdlEventHookRoutine(event, window);
}

SDL_Window* sdlMainWindow() { return state().sdl; }

// Tells a window from an earlier one even when SDL reuses the address: the first is 1, the next 2,
// and 0 means there is none now.
uint32_t sdlMainWindowSerial() {
    const WindowState& s = state();
    return s.sdl == nullptr ? 0 : s.sdlSerial;
}

bool registerWindowClass(const WindowClassDesc& desc) {
    WindowState& s = state();
    // One class at a time: a second registration is refused until unregisterWindowClass has freed
    // the place.
    if (desc.name == nullptr || desc.procedure == nullptr || s.classRegistered) return false;
    // Video starts here rather than in createWindow, so screenSize can already give the real
    // display size when the window is being planned.
    if (!headless() && !startSdlVideo(s)) return false;
    s.className = desc.name;
    s.procedure = desc.procedure;
    s.classRegistered = true;
    trace(std::string("register-class:") + desc.name);
    return true;
}

void unregisterWindowClass(const char* name) {
    WindowState& s = state();
    if (s.classRegistered && name != nullptr && s.className == name) {
        s.classRegistered = false;
        s.procedure = nullptr;
    }
}

bool findWindow(const char* className) {
    WindowState& s = state();
    if (s.window != 0 && s.className == className) return true;
    return instanceRunning(className);
}

ScreenSize screenSize() {
    WindowState& s = state();
    if (!headless() && s.sdlStarted) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(0, &bounds) == 0) return {bounds.w, bounds.h};
    }
    // The answer when headless, before video has started, or when SDL cannot give the bounds of
    // the first display.
    return {640, 480};
}

WindowHandle createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x,
                          int y, int width, int height, ModuleHandle instance) {
    (void)exStyle;
    (void)style;
    (void)instance;
    WindowState& s = state();
    // The name must be that of the registered class, and a second window is refused while the
    // first exists.
    if (!s.classRegistered || className == nullptr || s.className != className || s.window != 0) return 0;
    if (!headless()) {
        const Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN;
        s.sdl = SDL_CreateWindow(title, x, y, width, height, flags);
        // This return comes before the instance lock and the handle are set, so a failed creation
        // leaves no trace of a window and can be repeated.
        if (s.sdl == nullptr) {
            std::fprintf(stderr, "velmora: cannot create the window: %s\n", SDL_GetError());
            return 0;
        }
        ++s.sdlSerial;
        // The new window and its serial are already stored, so sdlMainWindow answers with it while
        // the input modules attach.
        keyboardAttach();
        mouseAttach();
    }
    // The window's existence is what a second copy looks for.
    instanceLockAcquire(className);
    s.window = kMainWindow;
    trace(std::string("create-window:") + title);
    return s.window;
}

void showWindow(WindowHandle window) {
    WindowState& s = state();
    if (window != s.window || window == 0) return;
    if (s.sdl != nullptr) SDL_ShowWindow(s.sdl);
    trace("show-window");
}

// Draws nothing; it only leaves a line in the trace.
void updateWindow(WindowHandle window) {
    WindowState& s = state();
    if (window != s.window || window == 0) return;
    trace("paint-window");
}

// The window procedure is not called and no kMsgDestroy is queued. The class stays registered, so
// a new window can be created afterwards.
bool destroyWindow(WindowHandle window) {
    WindowState& s = state();
    if (window == 0 || window != s.window) return false;
    if (s.sdl != nullptr) {
        SDL_DestroyWindow(s.sdl);
        s.sdl = nullptr;
    }
    s.window = 0;
    instanceLockRelease();
    {
        std::lock_guard lock(s.mutex);
        // The next window gets the same handle, kMainWindow, so messages left here would be taken
        // for its own.
        s.queue.clear();
    }
    trace("destroy-window");
    return true;
}

WindowHandle mainWindowHandle() { return state().window; }

bool peekMessage(Message& out, WindowHandle window) {
    WindowState& s = state();
    if (!headless()) {
        // Must run before the lock below is taken: push locks the same mutex, which is not
        // recursive, and would deadlock.
        pollSdl(s);
        // Runs before the search, so a message the hook posts can be found by this same call.
        if (sdlPumpHookRoutine != nullptr) sdlPumpHookRoutine();
    }
    std::lock_guard lock(s.mutex);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        // A filter of 0 takes any message, and a message with window 0 passes any filter. Messages
        // that do not match stay queued in their order.
        if (window == 0 || it->window == window || it->window == 0) {
            out = *it;
            if (out.window == 0) out.window = s.window;
            s.queue.erase(it);
            return true;
        }
    }
    return false;
}

// Expects the key press to have been taken off by peekMessage already; only then is the front of
// the queue the place right behind it.
void translateMessage(const Message& message) {
    if (message.message != kMsgKeyDown && message.message != kMsgSysKeyDown) return;
    const uint32_t kind = message.message == kMsgKeyDown ? kMsgChar : kMsgSysChar;
    WindowState& s = state();
    std::lock_guard lock(s.mutex);
    // Characters go right behind the key press, before anything queued later.
    auto at = s.queue.begin();
    for (const char16_t* c = message.typed; c < message.typed + 4 && *c != u'\0'; ++c) {
        Message m;
        m.window = message.window;
        m.message = kind;
        m.wparam = *c;
        // Moves past the character just inserted so that the typing order is kept: "ab" before a
        // queued X gives a, b, X, not b, a, X.
        at = std::next(s.queue.insert(at, m));
    }
}

int32_t dispatchMessage(const Message& message) {
    WindowState& s = state();
    // A message for no window, or for one that is gone, is dropped with the result 0.
    if (s.procedure == nullptr || message.window == 0 || message.window != s.window) return 0;
    return s.procedure(message.window, message.message, message.wparam, message.lparam);
}

// Has no default action: a kMsgClose passed on to here does not destroy the window.
int32_t defWindowProc(WindowHandle, uint32_t message, uint32_t, int32_t) {
    trace("default-proc:" + std::to_string(message));
    return 0;
}

void postMessage(const Message& message) { push(state(), message); }

void hideSystemCursor() {
    WindowState& s = state();
    if (!s.cursorHidden && !headless() && s.sdlStarted) SDL_ShowCursor(SDL_DISABLE);
    // Set even when SDL was not called, so systemCursorHidden also answers in headless runs.
    s.cursorHidden = true;
}

void showSystemCursor() {
    WindowState& s = state();
    if (s.cursorHidden && !headless() && s.sdlStarted) SDL_ShowCursor(SDL_ENABLE);
    s.cursorHidden = false;
}

bool systemCursorHidden() { return state().cursorHidden; }

}  // namespace host
