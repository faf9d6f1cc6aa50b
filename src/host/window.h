// The one window and its messages.
//
// Real back end: an SDL window; SDL events are read on the main thread when
// the pump asks for messages and become the messages the window procedure
// handles. Headless: a queue that tests fill with postMessage.
//
// The window procedure is entered only from dispatchMessage, that is only
// from the game's message pump, on the main thread.
#pragma once

#include <cstdint>

#include "host/process.h"

namespace host {

using WindowHandle = uint32_t;  // 0: no window

enum : uint32_t {
    kMsgNull = 0,
    kMsgDestroy,
    kMsgClose,
    kMsgQuit,
    kMsgActivateApp,  // wparam: 1 active, 0 inactive
    kMsgSetCursor,
    kMsgKeyDown,      // wparam: virtual key
    kMsgKeyUp,
    kMsgSysKeyDown,   // a key pressed with Alt held, or F10
    kMsgSysKeyUp,
    kMsgChar,         // wparam: character
    kMsgSysChar,
    kMsgPaint,
};

struct Message {
    WindowHandle window = 0;
    uint32_t message = kMsgNull;
    uint32_t wparam = 0;
    int32_t lparam = 0;
    // The characters a key press types, delivered as character messages when
    // the message is translated. Zero-terminated.
    char16_t typed[4] = {};
};

using WindowProc = int32_t (*)(WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam);

// Window class styles and window styles the game asks for.
enum : uint32_t {
    kClassRedrawOnWidth = 0x1,
    kClassRedrawOnHeight = 0x2,
    kStylePopup = 0x1,
    kStyleSysMenu = 0x2,
    kExStyleTopmost = 0x1,
};

inline constexpr uint32_t kArrowCursor = 1;

struct WindowClassDesc {
    const char* name = nullptr;
    uint32_t style = 0;
    WindowProc procedure = nullptr;
    uint32_t classExtra = 0;
    uint32_t windowExtra = 0;
    ModuleHandle instance = 0;
    uint32_t icon = 0;    // resource number
    uint32_t cursor = 0;  // kArrowCursor
};

bool registerWindowClass(const WindowClassDesc& desc);
void unregisterWindowClass(const char* name);

// True when a window of this class exists, in this process or another.
bool findWindow(const char* className);

struct ScreenSize {
    int width;
    int height;
};
ScreenSize screenSize();

WindowHandle createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x,
                          int y, int width, int height, ModuleHandle instance);
void showWindow(WindowHandle window);
void updateWindow(WindowHandle window);
bool destroyWindow(WindowHandle window);
WindowHandle mainWindowHandle();

// Takes the next message for the window without waiting; false when none.
bool peekMessage(Message& out, WindowHandle window);
// Turns a key press into character messages (queued after it).
void translateMessage(const Message& message);
int32_t dispatchMessage(const Message& message);
int32_t defWindowProc(WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam);

// Appends a message to the queue (headless tests; the real back end uses it
// for character messages).
void postMessage(const Message& message);

// An empty cursor: the game draws its own pointer.
void hideSystemCursor();
void showSystemCursor();
bool systemCursorHidden();

}  // namespace host
