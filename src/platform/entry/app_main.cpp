#include "platform/entry/app_main.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "display/ddraw_devices.h"
#include "display/display_services.h"
#include "display/display_state.h"
#include "display/mouse_pointer.h"
#include "engine3d/d3d_path.h"
#include "gui/window_manager.h"
#include "host/files.h"
#include "host/process.h"
#include "host/trace.h"
#include "host/window.h"
#include "media/sound.h"
#include "net/lockstep.h"
#include "session/game_end.h"
#include "session/loading_progress.h"
#include "net/packet_layer.h"
#include "net/udp_transport.h"
#include "platform/app_state.h"
#include "platform/clock.h"
#include "platform/cpu_features.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/libraries.h"
#include "platform/mouse.h"
#include "platform/msg_pump.h"
#include "platform/options.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "session/mouse_orders.h"

namespace {

void traceStart(const char* step) { host::trace(std::string("start:") + step); }
void traceStop(const char* step) { host::trace(std::string("stop:") + step); }

// Steps 1 to 7 end the process silently when they fail; a failure still
// says so in the exit code.
[[noreturn]] void quietExit(int code) { host::exitProcess(code); }

// Whether the settings file gave the value the reader took (a default shows
// through as itself, whichever it is; a value the reader cannot use is not
// taken).
bool storedInSettings(uint32_t offset) {
    const uint32_t stored = settingGet(offset, 0);
    const SettingWord* word = settingWord(offset);
    return stored == settingGet(offset, 1) && (word == nullptr || settingUsable(*word, stored));
}

// The message of a first mode that the stored settings ask for and the
// machine refuses: without it every start ends with the same error and
// nothing says which file to change. Lives for the whole run.
ErrorNumber storedModeRefused(ErrorNumber error, uint32_t depth, uint32_t driver) {
    static char16_t text[ErrorArgLines::kLineChars * 2];
    char cause[ErrorArgLines::kLineChars];
    errFormatMessage(error, cause, sizeof cause);
    const std::string message = "error: the display mode stored in velmora.dat (640 x 480 at " +
                                std::to_string(depth) + " bits, driver " + std::to_string(driver) +
                                ") cannot be shown; change or delete velmora.dat. " + cause;
    const size_t length = std::min(message.size(), std::size(text) - 1);
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(message[i]);
    text[length] = 0;
    return errReadyText(text);
}

// 16 for 15- and 16-bit formats, 32 for 24-bit colour.
uint32_t currentDepth() {
    const DisplayState& s = displayState;
    return (s.redBits + s.greenBits + s.blueBits + 15) / 16 * 16;
}

ShellRoutine shellRoutine = nullptr;

void activate() {
    host::setPriorityClass(host::PriorityClass::realtime);
    mouseAcquire();
    // 3: the mode the deactivation left. A failure leaves the display
    // without a frame (the lock refuses) until a later mode set works.
    if (displayState.currentDriver >= 0) {
        (void)displayServices.dispSetMode(displayState.width, displayState.height, currentDepth(),
                                          displayState.currentDriver);
    }
    // 4: the modifiers start again from the lock keys alone, and keys queued
    // before the switch are dropped.
    if (mouseDeviceExists()) {
        KeyModifiers = keyLockModifiers();
        keyboardServices.keyFlush();
    }
}

void deactivate() {
    host::setPriorityClass(host::PriorityClass::normal);
    mouseUnacquire();
    // 3: an ending program keeps its mode to the end.
    if (QuitCount == 0) displayServices.dispLeaveMode();
    // Keys released while another program has the keyboard send us nothing.
    keyReleaseAll();
}

}  // namespace

void velmoraMain() {
    // 1-2: instance and priority.
    AppInstance = host::moduleHandle();
    host::setPriorityClass(host::PriorityClass::realtime);
    host::setThreadPriorityNormal();

    // 3: the switches are known from here on.
    traceStart("optParseCommandLine");
    optParseCommandLine();

    // 4: another copy owns a window of our class.
    if (host::findWindow(kWindowClassName)) quietExit(0);

    // 5: the window class.
    host::WindowClassDesc windowClass;
    windowClass.name = kWindowClassName;
    windowClass.style = host::kClassRedrawOnWidth | host::kClassRedrawOnHeight;
    windowClass.procedure = appWindowProc;
    windowClass.instance = AppInstance;
    windowClass.icon = 1;
    windowClass.cursor = host::kArrowCursor;
    if (!host::registerWindowClass(windowClass)) quietExit(kFatalExitCode);

    // 6: one top-most popup covering the screen.
    const host::ScreenSize screen = host::screenSize();
    MainWindow = host::createWindow(host::kExStyleTopmost, kWindowClassName, kWindowTitle,
                                    host::kStylePopup | host::kStyleSysMenu, 0, 0, screen.width, screen.height,
                                    AppInstance);
    if (MainWindow == 0) {
        host::unregisterWindowClass(kWindowClassName);
        quietExit(kFatalExitCode);
    }

    // 7: shown and painted once.
    host::showWindow(MainWindow);
    host::updateWindow(MainWindow);

    // From here every end runs the orderly shutdown.
    appSetShutdownRoutine(appShutdown);

    // 8: the heap; ends the program itself when the area cannot be had.
    traceStart("memInit");
    memInit();

    // 9: the file layer; ends the program itself without its work buffer.
    traceStart("fileInit");
    fileInit();

    // 10: locale, date and time, and the processor check.
    traceStart("clockInit");
    clockInit();

    // 11: error texts.
    traceStart("errInit");
    errInit();

    // 12: no MMX, no game.
    traceStart("mmxCheck");
    errorServices.errCheck((CpuFeatures & kCpuHasMmx) != 0, kErrNoMmx);

    // 13: the core system functions.
    traceStart("libInit");
    errCheck(libInit());

    // 14: timers and the message pump.
    traceStart("timerInstall");
    timerInstall();

    // 15: the display drivers and their modes.
    traceStart("dispInit");
    errCheck(dispInit());
    // The 3D device table follows the driver kind from now on.
    dev3dInstallHardwarePaths();

    // 16: mouse input and the pointer.
    traceStart("mouseInit");
    mousePointerInstall();
    errCheck(mouseInit());

    // 17: sound. Without a device it succeeds and the game is silent; a
    // later failure ends the program only when the switch "SOUND" asks for
    // sound, otherwise the no-device routines stay.
    traceStart("sndInit");
    if (const Result<> sound = sndInit(); !sound && optFind("SOUND", 6) != nullptr) errCheck(sound);

    // 18: the network transport. Without the sockets library it succeeds
    // and the no-network routines stay. The packet layer's rings and receive
    // task join the window system's start and stop.
    traceStart("netUdpInit");
    errCheck(netUdpInit());
    packetInstall();
    syncInstall();
    syncInstallSessionRoutines();
    sessionInstallLoadProgress();
    sessionInstallGameEnd();
    mapViewInstallSessionRoutines();

    // 19: the settings file; without one every value reads as its default.
    traceStart("settingLoad");
    settingLoad();

    // 20: the first mode: 640 by 480 at the stored depth on the stored
    // driver; a driver the table does not hold becomes driver 0.
    traceStart("dispSetMode");
    {
        const uint32_t depth = settingValue(kSettingDisplayDepth);
        uint32_t driver = settingValue(kSettingDisplayDriver);
        if (driver >= displayState.driverCount) driver = 0;
        const Result<> set = displayServices.dispSetMode(640, 480, depth, static_cast<int32_t>(driver));
        if (!set && storedInSettings(kSettingDisplayDepth)) {
            errCheck(Result<>(failWith(storedModeRefused(set.error(), depth, driver))));
        }
        errCheck(set);
    }

    // 21: the window system; its own failures are fatal.
    traceStart("winStartup");
    winStartup();

    // 22: the shell, until the player quits.
    if (shellRoutine != nullptr) {
        traceStart("shellRun");
        shellRoutine();
    }

    // 23: the shell returned.
    traceStart("end");
    appEnd();
}

void appTakeCommandLine(int argc, char** argv) {
    const std::string program = host::programPath();
    std::vector<const char*> arguments(argv, argv + argc);
    if (arguments.empty()) arguments.push_back(nullptr);
    arguments[0] = program.c_str();
    host::setCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

void appSetShellRoutine(ShellRoutine shell) { shellRoutine = shell; }

void appShutdown() {
    // 1: the settings go back to their file when something changed them.
    traceStop("settingSave");
    settingSave();

    // 2: neither presenting nor the pointer timer touches the screen again.
    traceStop("displayBusy");
    displayBusy.store(-1, std::memory_order_release);

    // 3: the window system with its frame clock.
    traceStop("winShutdown");
    winShutdown();

    // 4: the mouse device and its timers.
    traceStop("mouseShutdown");
    mouseShutdown();

    // 5: the display's surfaces.
    traceStop("dispShutdown");
    dispShutdown();

    // 6: the network transport; the receive task stopped with the window
    // system, so nothing uses the sockets any more.
    traceStop("netUdpShutdown");
    netUdpShutdown();

    // 7: sound; releasing the device ends every voice.
    traceStop("sndShutdown");
    sndShutdown();

    // 8: no periodic routine runs after this.
    traceStop("timerStopAll");
    timerStopAll();

    // 9: the libraries loaded by name.
    traceStop("libFreeAll");
    libFreeAll();

    // 10: the folder that was current at start.
    traceStop("fileShutdown");
    fileShutdown();

    // 11: the heap goes last: every service that allocates has stopped.
    traceStop("memShutdown");
    memShutdown();

    // 12: back to the normal priority class.
    traceStop("priority");
    host::setPriorityClass(host::PriorityClass::normal);
}

int32_t appWindowProc(host::WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
        case host::kMsgDestroy:
        case host::kMsgClose:
            // Never passed on: the system must not close the window by itself.
            ++QuitCount;
            return 0;
        case host::kMsgActivateApp:
            if (wparam != 0) {
                activate();
            } else {
                deactivate();
            }
            return 0;
        case host::kMsgSetCursor:
            host::hideSystemCursor();
            return 0;
        // Key messages are consumed here, system ones included, so Alt
        // combinations never reach the system's handling (Alt+F4 does not
        // close the window).
        case host::kMsgKeyDown:
        case host::kMsgSysKeyDown:
            keyOnDown(wparam);
            return 0;
        case host::kMsgKeyUp:
        case host::kMsgSysKeyUp:
            keyOnUp(wparam);
            return 0;
        case host::kMsgChar:
        case host::kMsgSysChar:
            keyOnChar(wparam);
            return 0;
        default:
            return host::defWindowProc(window, message, wparam, lparam);
    }
}
