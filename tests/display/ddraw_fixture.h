// The DirectDraw back end on the headless host: a window, the heap and the
// library loader as the program has them when the display starts, and the
// machine's adapters as each test offers them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/blitters.h"
#include "display/ddraw_devices.h"
#include "display/ddraw_frames.h"
#include "display/ddraw_pointer.h"
#include "display/ddraw_state.h"
#include "display/display_services.h"
#include "display/display_state.h"
#include "host/ddraw.h"
#include "host/faults.h"
#include "host/libraries.h"
#include "host/window.h"
#include "platform/app_state.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/libraries.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/services.h"

// Runs DirectDraw tests against a simulated host whose globals outlive a single test. SetUp resets
// those globals and remembers the display slots and blitters, since starting the display and
// setting a mode replace them; TearDown shuts the display down, releases the interfaces and puts
// the remembered entries back. In between, a test calls startWith, fills the locked surface with
// drawFrame, presents it, and reads the result back with frontPixel. The free helpers build
// adapters and turn errors into plain comparable values.
inline std::string argLine(uint32_t n) {
    std::string out;
    for (const char16_t* c = errorArgLines.line[n]; *c != u'\0'; ++c) out += static_cast<char>(*c);
    return out;
}

// Success gives 0, so an expected error code also fails the test when the call unexpectedly
// succeeds.
template <class T>
ErrorNumber failureOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

// Any depth other than 16 gives the 32-bit format, so a request for 24 would still yield an 8888
// mode.
inline host::DdModeInfo mode(int32_t w, int32_t h, uint32_t bits) {
    return {w, h, bits == 16 ? host::kDdFormat565 : host::kDdFormat8888};
}

// A zero guidWord makes the primary adapter, which carries no GUID; any other value becomes the
// first word of the GUID that tells a further adapter apart.
inline host::DdAdapterInfo adapter(std::vector<host::DdModeInfo> modes, uint32_t guidWord = 0) {
    host::DdAdapterInfo a;
    a.hasGuid = guidWord != 0;
    a.guid.data1 = guidWord;
    a.description = guidWord == 0 ? "Primary Display Driver" : "Second Adapter";
    a.name = "display";
    a.modes = std::move(modes);
    return a;
}

class DDrawTest : public testing::Test {
protected:
    void SetUp() override {
        host::clearFaults();
        host::ddrawSetAdapters(host::ddrawDefaultAdapters());
        host::ddrawSetPitchPadding(0);
        host::WindowClassDesc desc;
        desc.name = "ddraw-test";
        desc.procedure = host::defWindowProc;
        // The class must exist before createWindow, which finds it by name.
        ASSERT_TRUE(host::registerWindowClass(desc));
        const host::ScreenSize screen = host::screenSize();
        MainWindow = host::createWindow(0, "ddraw-test", "ddraw test", 0, 0, 0, screen.width, screen.height, 0);
        ASSERT_NE(MainWindow, 0u);
        memInit();
        clockInit();
        ASSERT_TRUE(libInit().has_value());
        displayState = DisplayState{};
        ScreenSurface = Surface{};
        ddrawState = DDrawState{};
        pointerOverlay = PointerOverlay{};
        // -1 marks the display as unavailable until a mode stands; startWith later sets it to 0,
        // which is free.
        displayBusy.store(-1);
        // Read before the test can call dispInit, which hooks this slot, or set a mode, which
        // fills the present and capture slots.
        setMode_ = displayServices.dispSetMode.get();
        leaveMode_ = displayServices.dispLeaveMode.get();
        lock_ = displayServices.dispLockFrame.get();
        unlock_ = displayServices.dispUnlockFrame.get();
        present_ = displayServices.dispPresent.get();
        capture_ = displayServices.dispCapture.get();
        members_ = blitInstalledMembers();
    }

    void TearDown() override {
        dispShutdown();
        // Either pointer may be null, as a test need not have set a mode or may have released them
        // itself.
        if (ddrawState.directDraw2 != nullptr) ddrawState.directDraw2->release();
        if (ddrawState.directDraw != nullptr) ddrawState.directDraw->release();
        ddrawState = DDrawState{};
        displayServices.dispSetMode.set(setMode_);
        displayServices.dispLeaveMode.set(leaveMode_);
        displayServices.dispLockFrame.set(lock_);
        displayServices.dispUnlockFrame.set(unlock_);
        displayServices.dispPresent.set(present_);
        displayServices.dispCapture.set(capture_);
        blitInstall(members_);
        libFreeAll();
        displayState = DisplayState{};
        memShutdown();
        host::destroyWindow(MainWindow);
        MainWindow = 0;
        host::unregisterWindowClass("ddraw-test");
        host::clearFaults();
        host::resetLibraryHooks();
    }

    // dispInit, then a mode set through the slot as the program makes it;
    // the busy word freed as the pointer's hook frees it.
    static void startWith(int32_t width, int32_t height, uint32_t bits) {
        // ASSERT leaves this helper alone, not the calling test, which carries on after a failure
        // here.
        ASSERT_TRUE(dispInit().has_value());
        ASSERT_TRUE(displayServices.dispSetMode(width, height, bits, 0).has_value()) << argLine(0);
        displayBusy.store(0);
    }

    // One frame drawn into ScreenSurface by `paint(x, y)` giving each pixel.
    template <class Paint>
    static void drawFrame(Paint paint) {
        ASSERT_TRUE(displayServices.dispLockFrame());
        auto* rows = static_cast<uint8_t*>(ScreenSurface.pixels);
        const int32_t bytes = ScreenSurface.bytesPerPixel;
        for (int32_t y = 0; y < displayState.height; ++y) {
            for (int32_t x = 0; x < displayState.width; ++x) {
                const uint32_t p = paint(x, y);
                // Rows are framePitch bytes apart, which can exceed width times pixel size: with
                // 16-bit pixels and a pitch of 1320, pixel (1, 1) starts at byte 1322. The low
                // bytes of p are copied.
                std::memcpy(rows + static_cast<size_t>(y) * displayState.framePitch + static_cast<size_t>(x) * bytes,
                            &p, static_cast<size_t>(bytes));
            }
        }
        displayServices.dispUnlockFrame();
    }

    // A pixel of what the screen shows.
    static uint32_t frontPixel(const host::FrontBuffer& front, int32_t x, int32_t y) {
        // Cleared first because a 16-bit pixel fills just two of the four bytes.
        uint32_t p = 0;
        const size_t at = static_cast<size_t>(y) * front.pitch + static_cast<size_t>(x) * front.bytesPerPixel;
        std::memcpy(&p, front.pixels.data() + at, static_cast<size_t>(front.bytesPerPixel));
        return p;
    }

private:
    decltype(displayServices.dispSetMode)::Routine setMode_ = nullptr;
    decltype(displayServices.dispLeaveMode)::Routine leaveMode_ = nullptr;
    decltype(displayServices.dispLockFrame)::Routine lock_ = nullptr;
    decltype(displayServices.dispUnlockFrame)::Routine unlock_ = nullptr;
    decltype(displayServices.dispPresent)::Routine present_ = nullptr;
    decltype(displayServices.dispCapture)::Routine capture_ = nullptr;
    BlitMembers members_{};
};
