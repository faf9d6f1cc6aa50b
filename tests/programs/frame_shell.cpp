// The whole program with a small shell of its own in place of the game's:
// whole-program tests run it to reach what only a running shell reaches.
// Everything else is the program as it ships: the same start-up, the same
// window system, error window, message pump and orderly shutdown.
//
// The shell reports an error the program survives (a file that is not
// there), which the error window shows; a frame routine presses Enter once
// the window has been on the screen for some frames, as a user would. Then
// the window gets the close message a user's click on its close box sends,
// and the shell runs frames until the message pump ends the program.
#include "gui/window_manager.h"
#include "host/keyboard.h"
#include "host/trace.h"
#include "host/window.h"
#include "platform/app_state.h"
#include "platform/entry/app_main.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/services.h"

namespace {

// Frames the error window stays up before the key press, and the frames
// after the close message by which the program must have ended.
constexpr uint32_t kFramesBeforeKey = 5;
constexpr uint32_t kFrameLimit = 2000;

LockWord frameLock = 0;
bool errorShowing = false;
uint32_t phasesWhileShowing = 0;

void post(uint32_t message, uint32_t wparam) {
    host::Message m;
    m.window = MainWindow;
    m.message = message;
    m.wparam = wparam;
    host::postMessage(m);
}

// Runs after each of a frame's four input and event phases.
void frameRoutine() {
    if (!errorShowing) return;
    // Four phases a frame.
    if (++phasesWhileShowing == kFramesBeforeKey * 4) {
        host::trace("shell:press-enter");
        post(host::kMsgKeyDown, host::kVkReturn);
        post(host::kMsgKeyUp, host::kVkReturn);
    }
}

void frameShell() {
    winSetFrameHook(&frameLock, frameRoutine);

    errorShowing = true;
    const Result<FileHandle> opened = fileServices.fileOpen(u"missing.dat", kModeRead);
    (void)errCheckShow(opened);
    errorShowing = false;
    host::trace("shell:error-check-returned");

    post(host::kMsgClose, 0);
    for (uint32_t frame = 0; frame < kFrameLimit; ++frame) winRunFrame();
    // The pump never ended the program.
    host::trace("shell:still-running");
}

}  // namespace

int main(int argc, char** argv) {
    appTakeCommandLine(argc, argv);
    appSetShellRoutine(frameShell);
    velmoraMain();
}
