// DirectDraw frames: the mode set and its failures, lock, present, capture and
// the pointer laid over the picture, on the headless host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddraw_fixture.h"
#include "display/blitters.h"
#include "display/mouse_pointer.h"
#include "display/soft_driver.h"
#include "display/sprite_set.h"
#include "support/gfx_builder.h"
#include "support/slot_override.h"

namespace {

using DDrawFrames = DDrawTest;

// The set-mode chain with a hook in front, as the pointer's hook stands: it
// calls the entry it replaced first and sees the new mode afterwards.
std::vector<std::string> chainLog;
// The entry chainHook passes the call on to. It must be set before the slot is called, since
// chainHook does not test it for null.
SetModeRoutine hookedEntry = nullptr;

// Logs displayState as it stands on entry, which proves that DirectDraw had filled in the new
// width and channel masks before handing the call on. A red mask of 16711680 is 0xFF0000, the
// 32-bit format.
Result<> chainEnd(int32_t width, int32_t height, uint32_t bits, int32_t driver) {
    chainLog.push_back("end " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits) +
                       "@" + std::to_string(driver) + " screen " + std::to_string(displayState.width) + " red " +
                       std::to_string(displayState.redMask));
    return {};
}

// Holds the busy word at -1 for the whole change and frees it only on success, so after a failed
// mode set nothing can present.
Result<> chainHook(int32_t width, int32_t height, uint32_t bits, int32_t driver) {
    chainLog.push_back("hook in, busy " + std::to_string(displayBusy.load()));
    displayBusy.store(-1);
    const Result<> outcome = hookedEntry(width, height, bits, driver);
    chainLog.push_back(std::string("hook out ") + (outcome ? "ok" : "failed") + " screen " +
                       std::to_string(displayState.width));
    if (outcome) displayBusy.store(0);
    return outcome;
}

TEST_F(DDrawFrames, TheSetModeChainRunsTheHookThenDirectDrawThenItsEnd) {
    chainLog.clear();
    // Installed before dispInit, because dispInit puts DirectDraw's entry in front of whatever the
    // slot holds and keeps that as nextSetMode.
    SlotOverride end(displayServices.dispSetMode, chainEnd);
    ASSERT_TRUE(dispInit().has_value());
    EXPECT_EQ(ddrawState.nextSetMode, &chainEnd);
    // hook returns the entry it replaced, here DirectDraw's, which makes the order hook,
    // DirectDraw, chainEnd.
    hookedEntry = displayServices.dispSetMode.hook(chainHook);
    ASSERT_TRUE(displayServices.dispSetMode(800, 600, 32, 0).has_value());
    const std::vector<std::string> expected{
        "hook in, busy -1",
        "end 800x600x32@0 screen 800 red 16711680",
        "hook out ok screen 800",
    };
    EXPECT_EQ(chainLog, expected);
    EXPECT_EQ(displayBusy.load(), 0);
    EXPECT_EQ(displayState.currentDriver, 0);
    EXPECT_EQ(displayState.screen, &ScreenSurface);
    EXPECT_EQ(ScreenSurface.width, 800);
    EXPECT_EQ(ScreenSurface.height, 600);
    EXPECT_EQ(ScreenSurface.bytesPerPixel, 4);
    // The surface has its size and depth after the mode set, but a pixel address only between lock
    // and unlock.
    EXPECT_EQ(ScreenSurface.pixels, nullptr);
    EXPECT_TRUE(displayServices.dispPresent.holds(ddrawPresent));
    EXPECT_TRUE(displayServices.dispCapture.holds(ddrawCapture32));
    EXPECT_TRUE(displayServices.blitSprite.holds(blitMembers(32).blitSprite));
    EXPECT_TRUE(displayServices.blitFillRect.holds(blitMembers(32).blitFillRect));
    EXPECT_EQ(host::ddrawDisplayMode().width, 800);

    // A failing end is handed back through the hook unchanged.
    chainLog.clear();
    displayServices.dispSetMode.set(chainHook);
    hookedEntry = ddrawSetMode;
    // Replaces just the last link, so DirectDraw's own steps succeed and the error comes from
    // behind it.
    ddrawState.nextSetMode = [](int32_t, int32_t, uint32_t, int32_t) -> Result<> { return failWith(0x99); };
    EXPECT_EQ(failureOf(displayServices.dispSetMode(640, 480, 16, 0)), 0x99u);
    // The width is already 640 although the call failed: DirectDraw changes its state before
    // calling on and does not roll it back. The 16-bit capture and blitters checked below are in
    // place for the same reason.
    EXPECT_EQ(chainLog.back(), "hook out failed screen 640");
    EXPECT_EQ(displayBusy.load(), -1);
    EXPECT_TRUE(displayServices.dispCapture.holds(ddrawCapture16));
    EXPECT_TRUE(displayServices.blitSprite.holds(blitMembers(16).blitSprite));
}

// Walks one mode set through its failure points in order. The first error argument holds the
// number of steps completed, so "second interface" reports 2 after the object and the normal level
// succeeded, and each later row reports one more. The error code names the group a step belongs
// to, the count says which step it was.
TEST_F(DDrawFrames, ModeSetFailuresCountTheStepsThatHadSucceeded) {
    using host::DdPixelFormat;
    struct Case {
        const char* name;
        const char* fault;
        DdPixelFormat format;  // of the one 640 by 480 16-bit mode
        ErrorNumber error;
        const char* steps;
    };
    // Each of these formats has one channel mask of zero and is otherwise 5-6-5. Red, green and
    // blue are examined in that order, which gives the counts 10, 11 and 12 once the format itself
    // has been read as step 10.
    const DdPixelFormat noRed{host::kDdpfRgb, 0, 16, 0, 0x7E0, 0x1F, 0};
    const DdPixelFormat noGreen{host::kDdpfRgb, 0, 16, 0xF800, 0, 0x1F, 0};
    const DdPixelFormat noBlue{host::kDdpfRgb, 0, 16, 0xF800, 0x7E0, 0, 0};
    const Case cases[] = {
        {"create", "ddraw-create", host::kDdFormat565, kErrDDrawObject, "0"},
        {"normal level", "ddraw-cooperative-normal", host::kDdFormat565, kErrDDrawObject, "1"},
        {"second interface", "ddraw-query-ddraw2", host::kDdFormat565, kErrDDrawObject, "2"},
        {"exclusive level", "ddraw-cooperative-exclusive", host::kDdFormat565, kErrDDrawObject, "3"},
        {"display mode", "ddraw-set-display-mode", host::kDdFormat565, kErrDisplayMode, "4"},
        {"primary", "ddraw-create-surface:primary", host::kDdFormat565, kErrDDrawSurface, "5"},
        {"primary's third interface", "ddraw-query-surface3:primary", host::kDdFormat565, kErrDDrawSurface, "6"},
        {"back buffer", "ddraw-create-surface:offscreen", host::kDdFormat565, kErrDDrawSurface, "7"},
        {"back buffer's third interface", "ddraw-query-surface3:offscreen", host::kDdFormat565, kErrDDrawSurface,
         "8"},
        {"pixel format", "ddraw-pixel-format", host::kDdFormat565, kErrPixelFormat, "9"},
        {"no red", nullptr, noRed, kErrPixelFormat, "10"},
        {"no green", nullptr, noGreen, kErrPixelFormat, "11"},
        {"no blue", nullptr, noBlue, kErrPixelFormat, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::ddrawSetAdapters({adapter({{640, 480, c.format}})});
        // With no object and no current driver, the count starts at object creation; leftovers
        // from the previous row would shorten it.
        ddrawState = DDrawState{};
        displayState = DisplayState{};
        // dispInit keeps the slot's present entry as the next link, so the slot must not still
        // hold DirectDraw's own entry from the previous row.
        displayServices.dispSetMode.set(dispSetModeSoft);
        ASSERT_TRUE(dispInit().has_value());
        // Set after dispInit, so the fault strikes during the mode set and not during start-up.
        if (c.fault != nullptr) host::setFault(c.fault, true);
        EXPECT_EQ(failureOf(displayServices.dispSetMode(640, 480, 16, 0)), c.error);
        EXPECT_EQ(argLine(0), c.steps);
        // Nothing half-made can be drawn into, shown or read.
        EXPECT_FALSE(displayServices.dispLockFrame());
        // Present also drops a frame when the busy word is not free. Freeing it here makes the
        // missing surfaces the reason why nothing is shown.
        displayBusy.store(0);
        const uint64_t updates = host::ddrawFrontBuffer().updates;
        ddrawPresent(&ScreenSurface);
        EXPECT_EQ(host::ddrawFrontBuffer().updates, updates);
        // Called directly, so the check does not depend on what the slot holds after a failure.
        EXPECT_EQ(failureOf(ddrawCapture16(0, 0, 8, 8)), kErrDDrawSurface);
        if (c.fault != nullptr) host::setFault(c.fault, false);
        // The next mode set clears up and works.
        host::ddrawSetAdapters(host::ddrawDefaultAdapters());
        // The default adapters are back first, since the rows with a missing channel offer no
        // usable mode.
        EXPECT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value()) << argLine(0);
        EXPECT_TRUE(displayServices.dispLockFrame());
        displayServices.dispUnlockFrame();
        dispShutdown();
        // dispShutdown leaves the two interfaces to the caller. Both must go before the live count
        // can reach zero.
        if (ddrawState.directDraw2 != nullptr) ddrawState.directDraw2->release();
        if (ddrawState.directDraw != nullptr) ddrawState.directDraw->release();
        ddrawState = DDrawState{};
        libFreeAll();
        // A leak from any failure point shows up here, including surfaces that were made but whose
        // third interface was refused.
        EXPECT_EQ(host::ddrawLiveSurfaces(), 0u);
        EXPECT_EQ(host::ddrawLiveObjects(), 0u);
    }
}

TEST_F(DDrawFrames, ASecondModeOnTheSameDriverKeepsTheObjectAndCountsNoObjectSteps) {
    startWith(640, 480, 16);
    // Comparing addresses is sound here because the object stays alive throughout.
    host::DirectDraw* object = ddrawState.directDraw;
    ASSERT_TRUE(displayServices.dispSetMode(800, 600, 16, 0).has_value());
    EXPECT_EQ(ddrawState.directDraw, object);
    EXPECT_EQ(host::ddrawLiveObjects(), 1u);
    // The primary and the back buffer of the new mode.
    EXPECT_EQ(host::ddrawLiveSurfaces(), 2u);  // the old surfaces went
    // A mode the driver lacks fails at the display mode, with no step before it.
    EXPECT_EQ(failureOf(displayServices.dispSetMode(1600, 1200, 16, 0)), kErrDisplayMode);
    // With the object kept, the four object steps are not run again, so the display mode is the
    // first step and its failure reports 0; with a new object the same failure reports 4.
    EXPECT_EQ(argLine(0), "0");
    EXPECT_EQ(displayState.currentDriver, 0);  // still the driver whose object is kept
    // The old surfaces are already gone when the mode is refused, so there is nothing to lock
    // until the next successful mode set.
    EXPECT_FALSE(displayServices.dispLockFrame());
    ASSERT_TRUE(displayServices.dispSetMode(1024, 768, 32, 0).has_value());
    EXPECT_EQ(ddrawState.directDraw, object);
    EXPECT_TRUE(displayServices.dispLockFrame());
    EXPECT_EQ(ScreenSurface.bytesPerPixel, 4);
    displayServices.dispUnlockFrame();
}

// The last argument of dispSetMode is an index into the driver table: 0 is the primary with one
// 16-bit mode, 1 the second adapter with one 32-bit mode. Their differing depths identify which
// adapter an object belongs to.
TEST_F(DDrawFrames, AnotherAdapterGetsItsOwnObjectAndBadRequestsChangeNothing) {
    host::ddrawSetAdapters({adapter({mode(640, 480, 16)}), adapter({mode(640, 480, 32)}, 0x77)});
    startWith(640, 480, 16);
    // The adapter an object was made for, by the modes it has: the object's
    // address says nothing, as a released one's may be handed out again.
    auto depthsOf = [](host::DirectDraw* object) {
        std::vector<uint32_t> depths;
        auto collect = [](const host::DdSurfaceDesc* m, void* c) -> int32_t {
            static_cast<std::vector<uint32_t>*>(c)->push_back(m->pixelFormat.rgbBitCount);
            // A non-zero return asks the enumeration to go on to the next mode.
            return 1;
        };
        EXPECT_EQ(object->enumDisplayModes(0, nullptr, &depths, collect), host::DdResult::ok);
        return depths;
    };
    EXPECT_EQ(depthsOf(ddrawState.directDraw), std::vector<uint32_t>{16});
    ASSERT_TRUE(displayServices.dispSetMode(640, 480, 32, 1).has_value()) << argLine(0);
    EXPECT_EQ(depthsOf(ddrawState.directDraw), std::vector<uint32_t>{32});
    // Still one object, so the first adapter's was released when the second's was made.
    EXPECT_EQ(host::ddrawLiveObjects(), 1u);
    EXPECT_EQ(displayState.currentDriver, 1);
    // A driver the table does not hold, or a depth no screen has: refused
    // while the mode stands.
    const std::tuple<uint32_t, int32_t, ErrorNumber> refused[] = {
        {32, 2, kErrDDrawObject}, {32, -1, kErrDDrawObject}, {24, 1, kErrDisplayMode}, {8, 1, kErrDisplayMode}};
    // Drivers 2 and -1 lie just outside the table of two, and 24 and 8 are depths the display does
    // not accept. Each is refused before any step runs, hence the count of 0, and the lock still
    // succeeds because the surfaces were not touched.
    for (const auto& [bits, driver, error] : refused) {
        EXPECT_EQ(failureOf(displayServices.dispSetMode(640, 480, bits, driver)), error);
        EXPECT_EQ(argLine(0), "0");
        EXPECT_TRUE(displayServices.dispLockFrame());
        displayServices.dispUnlockFrame();
    }
}

TEST_F(DDrawFrames, ADirect3DEntryFailsAtDirect3DOnThisMachine) {
    ASSERT_TRUE(dispInit().has_value());
    // Appends a copy of the primary's entry. It is addressed as driver 1 below, which relies on
    // dispInit having found exactly one driver. A non-zero device GUID is what sends the mode set
    // on to Direct3D.
    DisplayDriver& entry = displayState.driverTable[displayState.driverCount++];
    entry = displayState.driverTable[0];
    entry.deviceGuid[0] = 0x42;  // a Direct3D device
    EXPECT_EQ(failureOf(displayServices.dispSetMode(640, 480, 16, 1)), kErrDirect3D);
    EXPECT_EQ(argLine(0), "12");  // the object (4), the mode, the flipping chain (3) and the format (4)
    EXPECT_FALSE(displayServices.dispLockFrame());
    // The flipping chain was made and goes with the next mode set.
    EXPECT_EQ(host::ddrawLiveSurfaces(), 2u);
    ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value());
    // Two again and not four: the failed attempt's chain was released before the new pair was
    // made.
    EXPECT_EQ(host::ddrawLiveSurfaces(), 2u);
}

// One run of the frame test; padding is the number of bytes added to each row beyond its visible
// pixels.
struct FrameCase {
    const char* name;
    uint32_t bits;
    uint32_t padding;
};

// A pattern with every channel changing.
uint32_t pattern(int32_t x, int32_t y, uint32_t bits) {
    // Unsigned multiplication wraps, which is wanted here. Pixel (1, 0) gives 0x9E3779B1, cut to
    // 0x79B1 for 16 bits and to 0x3779B1 for 32, whose top byte stays clear so that the capture
    // test can tell an added alpha from a copied one.
    const uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    return bits == 16 ? v & 0xFFFF : v & 0x00FFFFFF;
}

TEST_F(DDrawFrames, DrawnPixelsArePresentedAndCapturedAlsoWithAWidePitchAndAnOffset) {
    const FrameCase cases[] = {{"16-bit", 16, 0}, {"16-bit wide pitch", 16, 40}, {"32-bit", 32, 0},
                               {"32-bit wide pitch", 32, 24}};
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before startWith so that the surfaces created by the mode set have the wide pitch.
        host::ddrawSetPitchPadding(c.padding);
        startWith(640, 480, c.bits);
        const int32_t bytes = static_cast<int32_t>(c.bits / 8);
        drawFrame([&](int32_t x, int32_t y) { return pattern(x, y, c.bits); });
        // With 40 bytes of padding at 16 bits the pitch is 640 * 2 + 40 = 1320. The surface's
        // width is that pitch in pixels, 1320 / 2 = 660, while displayState.width remains the
        // visible 640.
        EXPECT_EQ(displayState.framePitch, 640u * bytes + c.padding);
        EXPECT_EQ(ScreenSurface.width, static_cast<int32_t>((640u * bytes + c.padding) / bytes));

        const uint64_t before = host::ddrawFrontBuffer().updates;
        displayServices.dispPresent(&ScreenSurface);
        const host::FrontBuffer front = host::ddrawFrontBuffer();
        EXPECT_EQ(front.updates, before + 1);
        ASSERT_EQ(front.width, 640);
        ASSERT_EQ(front.bytesPerPixel, bytes);
        // Mismatches are counted over the 307,200 pixels and checked once, so a broken present
        // gives one message and not thousands.
        int32_t wrong = 0;
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) wrong += frontPixel(front, x, y) != pattern(x, y, c.bits);
        }
        EXPECT_EQ(wrong, 0);

        // The whole screen, and a rectangle whose corner is pixel (13, 7).
        for (const auto& [x0, y0, w, h] : {std::tuple{0, 0, 640, 480}, std::tuple{13, 7, 101, 33}}) {
            const Result<SpriteSet*> shot = displayServices.dispCapture(x0, y0, w, h);
            ASSERT_TRUE(shot.has_value());
            const SpriteSet* set = *shot;
            ASSERT_TRUE(spriteValidate(set, set->totalSize).has_value());
            // Captures hold four bytes a pixel whatever the screen's depth, behind 0x220 bytes of
            // header and directory. The whole screen takes 544 + 1,228,800 = 1,229,344 bytes.
            EXPECT_EQ(set->totalSize, 0x220u + static_cast<uint32_t>(w * h * 4));
            EXPECT_EQ(set->imageCount, 1u);
            EXPECT_EQ(set->paletteCount, 0u);
            EXPECT_EQ(set->directoryOffset, 0x200u);
            const SpriteImage image = spriteImage(set, 0);
            EXPECT_EQ(image.width, w);
            EXPECT_EQ(image.height, h);
            EXPECT_EQ(image.palette, kDirectColourImage);
            EXPECT_EQ(image.pixelOffset, 0x220u);
            EXPECT_EQ(image.storedWidth, w);
            EXPECT_EQ(image.storedRows, h);
            const uint8_t* pixels = spritePixels(set, image);
            wrong = 0;
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    uint32_t got;
                    // Captured rows are packed, w pixels apart, with none of the screen's padding.
                    std::memcpy(&got, pixels + (static_cast<size_t>(y) * w + x) * 4, 4);
                    const uint32_t p = pattern(x0 + x, y0 + y, c.bits);
                    uint32_t want = p | 0xFF000000u;
                    // For example 0x79B1 holds red 15, green 13 and blue 17, which become 120, 52
                    // and 136, giving 0xFF783488.
                    if (c.bits == 16) {
                        // Channels widened by shifting: red and blue in steps
                        // of 8, green in steps of 4.
                        want = 0xFF000000u | ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
                    }
                    wrong += got != want;
                }
            }
            EXPECT_EQ(wrong, 0);
            // The capture is a heap block owned by the caller.
            memoryServices.memFree(*shot);
        }
        // Brings everything back to the state before dispInit, so that the next startWith builds a
        // new object and new surfaces with that row's depth and pitch.
        dispShutdown();
        ddrawState.directDraw2->release();
        ddrawState.directDraw->release();
        ddrawState = DDrawState{};
        displayState = DisplayState{};
        displayServices.dispSetMode.set(dispSetModeSoft);
        libFreeAll();
    }
}

// A rectangle must lie wholly inside the frame; it is refused, not clipped. 631 + 10 = 641 passes
// the right edge by one pixel and 471 + 10 = 481 the bottom by one row. Empty and negative sizes
// are refused too. The last rectangle would overflow a 32-bit sum of corner and size, so a bounds
// check that lets such a sum wrap would accept it.
TEST_F(DDrawFrames, CaptureRefusesARectangleOutsideTheFrame) {
    startWith(640, 480, 32);
    for (const auto& [x, y, w, h] : {std::tuple{-1, 0, 10, 10}, std::tuple{0, -1, 10, 10}, std::tuple{631, 0, 10, 10},
                                     std::tuple{0, 471, 10, 10}, std::tuple{0, 0, 0, 10}, std::tuple{0, 0, 10, -5},
                                     std::tuple{1, 1, 0x7FFFFFFF, 0x7FFFFFFF}}) {
        EXPECT_EQ(failureOf(displayServices.dispCapture(x, y, w, h)), kErrDDrawSurface);
        EXPECT_EQ(argLine(0), "101");
    }
    ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value());
    EXPECT_EQ(failureOf(displayServices.dispCapture(600, 0, 41, 1)), kErrDDrawSurface);
    // The argument tells the two capture routines apart: 100 from the 16-bit one, 101 from the
    // 32-bit one.
    EXPECT_EQ(argLine(0), "100");
}

TEST_F(DDrawFrames, PresentDoesNothingForAMemorySurfaceOrWhileTheBusyWordIsTaken) {
    startWith(640, 480, 16);
    drawFrame([](int32_t, int32_t) { return 0x1234u; });
    const uint64_t start = host::ddrawFrontBuffer().updates;
    // Same size and depth as the screen, so the refusal can only come from it not being the screen
    // surface.
    Surface* memory = *displayServices.dispCreateSurface(640, 480, 2);
    displayServices.dispPresent(memory);
    EXPECT_EQ(host::ddrawFrontBuffer().updates, start);
    displayServices.dispFreeSurface(memory);
    // The refused present leaves the busy word free.
    EXPECT_EQ(displayBusy.load(), 0);

    // The pointer timer holds the word: the frame is dropped and the word
    // stays the timer's.
    ASSERT_TRUE(displayBusyTake());
    displayServices.dispPresent(&ScreenSurface);
    EXPECT_EQ(host::ddrawFrontBuffer().updates, start);
    EXPECT_EQ(displayBusy.load(), 1);
    displayBusyRelease();
    displayServices.dispPresent(&ScreenSurface);
    const host::FrontBuffer front = host::ddrawFrontBuffer();
    EXPECT_EQ(front.updates, start + 1);
    // The last pixel of the last row, which shows that the whole frame arrived.
    EXPECT_EQ(frontPixel(front, 639, 479), 0x1234u);
    EXPECT_EQ(displayBusy.load(), 0);
}

TEST_F(DDrawFrames, ALostScreenIsRestoredByLockPresentAndCapture) {
    startWith(640, 480, 32);
    // The lock inside drawFrame has to restore the surfaces first; otherwise its assertion fails.
    host::ddrawLoseSurfaces();
    drawFrame([](int32_t x, int32_t) { return static_cast<uint32_t>(x); });
    host::ddrawLoseSurfaces();
    // The drawing surface came back empty; the frame drawn before is gone,
    // as it is when another program takes the screen.
    drawFrame([](int32_t x, int32_t) { return static_cast<uint32_t>(x) + 1; });
    displayServices.dispPresent(&ScreenSurface);
    // 10 + 1 from the second frame; the first frame would have shown 10 here.
    EXPECT_EQ(frontPixel(host::ddrawFrontBuffer(), 10, 10), 11u);
    host::ddrawLoseSurfaces();
    // With restoring made to fail, lock, present and capture each have to give up: no pixel
    // address, no update and an error.
    host::setFault("ddraw-restore", true);
    EXPECT_FALSE(displayServices.dispLockFrame());
    const uint64_t updates = host::ddrawFrontBuffer().updates;
    displayServices.dispPresent(&ScreenSurface);
    EXPECT_EQ(host::ddrawFrontBuffer().updates, updates);
    EXPECT_EQ(failureOf(displayServices.dispCapture(0, 0, 4, 4)), kErrDDrawSurface);
    host::setFault("ddraw-restore", false);
    // The failure is not remembered. The next lock tries to restore again and succeeds.
    EXPECT_TRUE(displayServices.dispLockFrame());
    displayServices.dispUnlockFrame();
}

TEST_F(DDrawFrames, TheLockRefusesWhileATextureUploads) {
    startWith(640, 480, 16);
    // Stands in for an upload in progress; any count other than 0 should keep the frame locked
    // out.
    ddrawState.uploadCount = 1;
    EXPECT_FALSE(displayServices.dispLockFrame());
    ddrawState.uploadCount = 0;
    EXPECT_TRUE(displayServices.dispLockFrame());
    EXPECT_NE(ScreenSurface.pixels, nullptr);
    displayServices.dispUnlockFrame();
    EXPECT_EQ(ScreenSurface.pixels, nullptr);
}

// Every mode set releases the device copies of the live textures first and
// makes them again at its end.
std::vector<std::string> textureLog;

TEST_F(DDrawFrames, LiveTexturesAreReleasedBeforeAndMadeAgainAfterEveryModeSet) {
    textureLog.clear();
    // The logged number is the pointer's value. The textures are made-up addresses, 0x30 and 0x40,
    // so these routines must not dereference them.
    ddrawSetDeviceTextureRoutines({
        [](DeviceTexture* t) { textureLog.push_back("release " + std::to_string(reinterpret_cast<uintptr_t>(t))); },
        [](DeviceTexture* t) { textureLog.push_back("create " + std::to_string(reinterpret_cast<uintptr_t>(t))); },
    });
    // In place before dispInit, so it becomes the end of the chain and its log entry shows where
    // the textures stand relative to the change.
    SlotOverride end(displayServices.dispSetMode, [](int32_t, int32_t, uint32_t, int32_t) -> Result<> {
        textureLog.push_back("end");
        return {};
    });
    ASSERT_TRUE(dispInit().has_value());
    // Places 3 and 4095 leave wide gaps, so the walk must skip empty places and go on to the high
    // index.
    ddrawState.LiveTextureList[3] = reinterpret_cast<DeviceTexture*>(uintptr_t{0x30});
    ddrawState.LiveTextureList[4095] = reinterpret_cast<DeviceTexture*>(uintptr_t{0x40});
    ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value());  // no driver was current
    ASSERT_TRUE(displayServices.dispSetMode(800, 600, 16, 0).has_value());
    // Shutting down releases the textures too, but creates none, which accounts for the last two
    // log entries.
    dispShutdown();
    const std::vector<std::string> expected{
        "end",         "create 48",  "create 64",  "release 48", "release 64", "end",
        "create 48",   "create 64",  "release 48", "release 64",
    };
    EXPECT_EQ(textureLog, expected);
    // Takes the logging routines out again, so that the dispShutdown in TearDown and later tests
    // do not call them.
    ddrawSetDeviceTextureRoutines({});
}

// The pointer: an opaque 6 by 4 picture of one colour, drawn by the mode's
// blitter; 0x10A040 is 0x1508 on the 5-6-5 screen.
constexpr uint32_t kPointerColour = 0xFF10A040;
// Red 0x10 drops to 2, green 0xA0 to 40 and blue 0x40 to 8: 2 << 11 | 40 << 5 | 8 = 0x1508.
constexpr uint32_t kPointerPixel = 0x1508;

// Adds a visible pointer to a running 640 by 480 16-bit mode. pointerOn and block both list pixels
// row by row, so a test can compare the screen with an expected rectangle directly.
class DDrawPointer : public DDrawTest {
protected:
    void SetUp() override {
        DDrawTest::SetUp();
        startWith(640, 480, 16);
        // Working surfaces for the pointer in the screen's two-byte depth. At 8 by 8 they have
        // room for the 6 by 4 picture.
        for (Surface** s : {&displayState.pointerSave, &displayState.pointerCompose, &displayState.pointerSaveBack}) {
            *s = *displayServices.dispCreateSurface(8, 8, 2);
        }
        set_ = inHeap(GfxBuilder().image32(6, 4, std::vector<uint32_t>(24, kPointerColour)).build());
        pointerPictures.set = set_;
        // The first two values are the hot spot, (2, 1), which is subtracted from the mouse
        // position to find the picture's top-left corner.
        shape_ = CursorRecord{2, 1, 0, 0, 0, 0, 0, 0};
        mouseState.shapes = &shape_;
        mouseState.shapeCount = 1;
        mouseState.currentShape = 0;
        // Zero or more shows the pointer, a negative count hides it.
        mouseState.showCount = 0;
        mouseState.holdAtEvent = 0;
        mouseState.lastFlags = 0;
        place(100, 50);
    }
    void TearDown() override {
        // shapes points into this fixture object, so it must be cleared before the fixture is
        // destroyed.
        mouseState.shapes = nullptr;
        mouseState.shapeCount = 0;
        pointerPictures = PointerPictures{};
        mouseState.showCount = -1;
        // Last, because it shuts down the display and the heap that holds the pointer's picture.
        DDrawTest::TearDown();
    }
    // Sets the polled position, which is used unless the pointer is held at an event; mouseState.x
    // and y are separate.
    static void place(int32_t x, int32_t y) {
        mouseState.pollX = x;
        mouseState.pollY = y;
    }
    // Copies the built bytes into a block from the program's heap, as the builder's own buffer
    // does not outlive the statement that made it.
    static SpriteSet* inHeap(const Bytes& bytes) {
        void* block = *memoryServices.memAlloc(static_cast<uint32_t>(bytes.size()));
        std::memcpy(block, bytes.data(), bytes.size());
        return static_cast<SpriteSet*>(block);
    }
    // The pointer's pixels on the screen, as (x, y) pairs.
    static std::vector<std::pair<int32_t, int32_t>> pointerOn(const host::FrontBuffer& front) {
        std::vector<std::pair<int32_t, int32_t>> at;
        for (int32_t y = 0; y < front.height; ++y) {
            for (int32_t x = 0; x < front.width; ++x) {
                // Recognises the pointer by colour alone, so a test's background must not contain
                // 0x1508.
                if (frontPixel(front, x, y) == kPointerPixel) at.emplace_back(x, y);
            }
        }
        return at;
    }
    static std::vector<std::pair<int32_t, int32_t>> block(int32_t x, int32_t y, int32_t w, int32_t h) {
        std::vector<std::pair<int32_t, int32_t>> at;
        for (int32_t row = y; row < y + h; ++row) {
            for (int32_t column = x; column < x + w; ++column) at.emplace_back(column, row);
        }
        return at;
    }

    SpriteSet* set_ = nullptr;
    CursorRecord shape_{};
};

TEST_F(DDrawPointer, ThePointerIsOnTheScreenOnlyAndTheFrameKeepsItsPicture) {
    // The sum is at most 639 + 479 = 1118, below 0x1508, so no background pixel can be mistaken
    // for the pointer.
    drawFrame([](int32_t x, int32_t y) { return static_cast<uint32_t>(x + y) & 0x7FFF; });
    displayServices.dispPresent(&ScreenSurface);
    // At the polled position less the hot spot.
    EXPECT_EQ(pointerOn(host::ddrawFrontBuffer()), block(98, 49, 6, 4));
    // Despite its name, drawn records the show count used for the present, here 0; it is not a
    // yes-or-no flag.
    EXPECT_EQ(pointerOverlay.current.drawn, 0);
    EXPECT_EQ(pointerOverlay.current.x, 98);
    // The drawing surface holds the picture without the pointer.
    ASSERT_TRUE(displayServices.dispLockFrame());
    const auto* rows = static_cast<const uint8_t*>(ScreenSurface.pixels);
    uint16_t under;
    std::memcpy(&under, rows + 50 * displayState.framePitch + 100 * 2, 2);
    // Pixel (100, 50) lies beneath the pointer and still reads 100 + 50 = 150, so the pointer was
    // not written into the drawing surface.
    EXPECT_EQ(under, 150u);
    displayServices.dispUnlockFrame();
}

TEST_F(DDrawPointer, TheTimerMovesThePointerOnTheVisiblePageBetweenFrames) {
    drawFrame([](int32_t, int32_t) { return 0x0101u; });
    displayServices.dispPresent(&ScreenSurface);
    place(300, 200);
    // The timer's sequence: take the busy word, find the visible page, restore the old background,
    // draw at the new position, release. Restoring comes first because it needs the background
    // saved at the old place, before the draw saves another.
    ASSERT_TRUE(displayBusyTake());
    host::DirectDrawSurface* page = ddrawPointerTarget();
    ASSERT_NE(page, nullptr);
    ddrawPointerRestore(page);
    ddrawPointerDraw(page);
    displayBusyRelease();
    const host::FrontBuffer front = host::ddrawFrontBuffer();
    EXPECT_EQ(pointerOn(front), block(298, 199, 6, 4));
    EXPECT_EQ(frontPixel(front, 98, 49), 0x0101u);  // the old place has its background back
}

TEST_F(DDrawPointer, PositionImageAndVisibilityFollowTheMouseState) {
    drawFrame([](int32_t, int32_t) { return 0u; });
    struct Case {
        const char* name;
        int32_t showCount;
        uint32_t holdAtEvent;
        uint32_t flags;
        std::vector<std::pair<int32_t, int32_t>> drawn;
    };
    // The held case uses the published (10, 20), giving (8, 19) after the hot spot; the other
    // visible cases use the polled (100, 50). The pressed case moves nothing and changes just the
    // picture number.
    const std::vector<Case> cases{
        {"hidden", -1, 0, 0, {}},
        {"polled position", 0, 0, 0, block(98, 49, 6, 4)},
        {"published position while held at an event", 2, 1, 0, block(8, 19, 6, 4)},
        {"pressed", 0, 0, kMouseHeldRight, block(98, 49, 6, 4)},
    };
    std::vector<uint32_t> images;
    // Static because the recording routine goes into a slot as a plain function pointer and cannot
    // capture locals.
    static std::vector<uint32_t>* seen = nullptr;
    seen = &images;
    static decltype(displayServices.blitSprite)::Routine modeBlit = nullptr;
    // Read before the override below; read afterwards, it would be the recorder itself, calling
    // itself without end.
    modeBlit = displayServices.blitSprite.get();
    SlotOverride recordImage(displayServices.blitSprite,
                             [](Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
                                 seen->push_back(image);
                                 modeBlit(s, set, image, x, y, clip);
                             });
    shape_.currentNormal = 0;
    shape_.currentPressed = 1;
    const std::vector<uint32_t> picture(24, kPointerColour);
    // Both pictures look the same, so the screen cannot tell them apart; the recorded picture
    // number does.
    set_ = inHeap(GfxBuilder().image32(6, 4, picture).image32(6, 4, picture).build());
    pointerPictures.set = set_;
    mouseState.x = 10;
    mouseState.y = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        images.clear();
        mouseState.showCount = c.showCount;
        mouseState.holdAtEvent = c.holdAtEvent;
        mouseState.lastFlags = c.flags;
        displayServices.dispPresent(&ScreenSurface);
        EXPECT_EQ(pointerOn(host::ddrawFrontBuffer()), c.drawn);
        EXPECT_EQ(pointerOverlay.current.drawn, c.showCount);
        if (!c.drawn.empty()) {
            // Exactly one entry, so each present draws the pointer once, with picture 1 while a
            // button is held and 0 otherwise.
            EXPECT_EQ(images, std::vector<uint32_t>{c.flags != 0 ? 1u : 0u});
        }
    }
}

TEST_F(DDrawPointer, APointerAtTheEdgesIsCutToTheScreen) {
    drawFrame([](int32_t, int32_t) { return 0u; });
    struct Case {
        int32_t x, y;
        std::vector<std::pair<int32_t, int32_t>> drawn;
    };
    // At (0, 0) the picture starts at (-2, -1), so 6 - 2 = 4 columns and 4 - 1 = 3 rows remain. At
    // (639, 479) it starts at (637, 478), where 3 columns and 2 rows fit. At x 700 it starts at
    // 698, beyond the last column.
    const std::vector<Case> cases{
        {0, 0, block(0, 0, 4, 3)},            // hot spot (2, 1) pushes it past the top-left
        {639, 479, block(637, 478, 3, 2)},    // the bottom-right corner
        {-50, -50, {}},                       // wholly off the screen
        {700, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        place(c.x, c.y);
        displayServices.dispPresent(&ScreenSurface);
        // The frame is not redrawn between cases, so a match also shows that the previous pointer
        // left nothing behind on the screen.
        EXPECT_EQ(pointerOn(host::ddrawFrontBuffer()), c.drawn);
    }
}

}  // namespace
