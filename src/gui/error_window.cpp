#include "gui/error_window.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>

#include "display/text_draw.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/panel.h"
#include "gui/window_manager.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "platform/errors.h"
#include "platform/markup_text.h"
#include "platform/services.h"

namespace {

// The window's top edge and centre stand at five eighths of the screen's
// height and width before it grows.
constexpr uint32_t kFiveEighths = 0x50000000u;

enum : std::size_t { kErrorRoot, kErrorMessage, kErrorButton };

}  // namespace

// The window: a framed panel, the message wrapped inside it, and the OK
// button in its bottom right corner (a default button, so its frame is 2
// pixels larger on every side than its offsets say).
constexpr WindowTree kErrorWindowTemplate{
    FramedPanel{{.depth = 0,
                 .windowClass = &framedPanelClass,
                 .anchor = {kFiveEighths, kFiveEighths, kFiveEighths, kFiveEighths},
                 .offset = {-160, 0, 160, 44},
                 .state = kPanelBackground | kPanelFrame}},
    TextBox{{.depth = 1,
             .windowClass = &textBoxClass,
             .anchor = kAnchorFill,
             .offset = {6, 6, -6, -38},
             .state = kTextIsPointer}},
    TextButton{{.depth = 1,
                .windowClass = &textButtonClass,
                .anchor = {kAnchorEnd, kAnchorEnd, kAnchorEnd, kAnchorEnd},
                .offset = {-108, -32, -12, -6},
                .flags = kWinDefaultFocus,
                .state = kButtonDefault | kButtonCancel,
                .eventCode = kEventErrorWindowOk},
               {.text = kTextErrorWindowOk, .textStyle = 0}},
};
using ErrorWindowTree = std::remove_const_t<decltype(kErrorWindowTemplate)>;

struct ErrorWindowBlock {
    // The copy of the template that is open, made afresh for each message.
    ErrorWindowTree tree = kErrorWindowTemplate;
    // The message shown, and one that waits for it to close.
    char16_t shown[kErrorMessageUnits];
    char16_t waiting[kErrorMessageUnits];
    bool showing;
    bool hasWaiting;
    // Counted up by the OK button.
    uint32_t closeCount;
};

namespace {

constexpr WindowCallbacks kErrorWindowCallbacks{
    .onPressOutside = errWinRefusePress,
    .onHoverOutside = errWinHoverOutside,
};

// A copy, with the argument lines as they are now: a later error may fill
// them anew while this message is still on the screen.
void copyMessage(ErrorNumber error, char16_t* out) {
    // A message too long for the copy is shown cut.
    (void)textCopy(errMessageText(error), out, kErrorMessageUnits * sizeof(char16_t));
}

// The run's record notes each message shown, as it notes message boxes.
void traceMessage(const char16_t* message) {
    char narrow[kErrorMessageUnits];
    if (!textNarrowForMessage(message, narrow, sizeof narrow)) narrow[0] = 0;
    host::trace(std::string("error-window:") + narrow);
}

void showMessage(ErrorWindowBlock& block) {
    GuiState& g = guiState;
    new (&block.tree) ErrorWindowTree(kErrorWindowTemplate);
    Window* root = block.tree.root();
    TextBox& message = block.tree.get<kErrorMessage>();
    message.textMarkup = block.shown;
    // The window grows upwards by the text's height, which the message gets
    // exactly.
    const int32_t wrapWidth = (root->offset.x1 - root->offset.x0) - (message.offset.x0 - message.offset.x1);
    const TextExtent text = fontMeasureWrapped(static_cast<uint32_t>(wrapWidth), block.shown, guiStyle.generalStyle);
    root->offset.y0 -= static_cast<int32_t>(std::min<uint32_t>(text.height, INT32_MAX / 2));
    winOpen(block.tree, &kErrorWindowCallbacks);
    traceMessage(block.shown);

    g.captureWindow = nullptr;
    g.pressedButton = kButtonNone;
    winResetInput();
    if (!mouseServices.mouseSetShape.empty()) (void)mouseServices.mouseSetShape(0);

    // The frames are full frames: the other windows are drawn and the frame
    // hook runs. They end with the OK button, or when something else closed
    // the window.
    block.closeCount = 0;
    while (block.closeCount == 0 && winIsOpen(root)) {
        winMarkAllDirty();
        winRunFrameLocked();
    }
    if (winIsOpen(root)) (void)winClose(root);
    host::trace("error-window-closed");
}

}  // namespace

void errWinInstall() {
    GuiState& g = guiState;
    if (g.errorWindow == nullptr) {
        const Result<void*> block = memoryServices.memAlloc(sizeof(ErrorWindowBlock));
        if (!block) return;
        g.errorWindow = new (*block) ErrorWindowBlock{};
    }
    errorServices.errCheckShow.set(errWinShow);
}

void errWinShow(bool ok, ErrorNumber error) {
    if (ok) return;
    GuiState& g = guiState;
    ErrorWindowBlock* block = g.errorWindow;
    // Without a running window system no frame could close the window.
    if (block == nullptr || g.startCount == 0 || g.eventQueue == nullptr) {
        errorServices.errCheck(false, error);
        return;
    }
    // Reported from inside the frames of a message on the screen: it waits.
    if (block->showing) {
        if (!block->hasWaiting) {
            copyMessage(error, block->waiting);
            block->hasWaiting = true;
        }
        return;
    }
    block->showing = true;
    copyMessage(error, block->shown);
    for (;;) {
        showMessage(*block);
        if (!block->hasWaiting) break;
        std::copy(std::begin(block->waiting), std::end(block->waiting), std::begin(block->shown));
        block->hasWaiting = false;
    }
    block->showing = false;
}

void errWinOk(GuiEventValue value) {
    ErrorWindowBlock* block = guiState.errorWindow;
    // Only the window's own button closes it.
    if (block == nullptr || value.window == nullptr || winRoot(value.window) != block->tree.root()) return;
    (void)winClose(value.window);
    ++block->closeCount;
}

bool errWinRefusePress(Window*) { return false; }

int32_t errWinHoverOutside(Window*) { return 8; }
