// The software device's frame and scene routines: the frame start clears its
// rectangle inside a frame lock and always steps the depth stamp; drawing
// runs the rasteriser's screen driver only inside a lock.
#include "engine3d/device3d_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_state.h"
#include "engine3d/rasteriser.h"
#include "engine3d/triangle_queue.h"
#include "support/slot_override.h"

namespace {

// One log shared by the replacement routines below, so that a single comparison checks both which
// of them ran and in what order.
std::vector<std::string> trace;
// Answer of the replacement frame lock. SetUp puts it back to true, so a test that refuses the
// lock does not affect the next one.
bool lockSucceeds = true;

struct FillCall {
    Surface* surface;
    uint32_t colour;
    ClipRect rect;
    ClipRect clip;
};
std::vector<FillCall> fills;

struct DriverCall {
    TriangleQueue* queue;
    ClipRect clip;
};
std::vector<DriverCall> drives;

// A refusal is logged under its own name. A test can then tell a lock that was tried and refused
// from one never asked for, and see that no unlock follows it.
bool lockFrame() {
    trace.emplace_back(lockSucceeds ? "lock" : "lock refused");
    return lockSucceeds;
}
void unlockFrame() { trace.emplace_back("unlock"); }
void fillRect(Surface* surface, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
              ClipRect clip) {
    trace.emplace_back("fill");
    fills.push_back({surface, colour, {left, top, right, bottom}, clip});
}
void recordingDriver(TriangleQueue* queue, const ClipRect& clip) {
    trace.emplace_back("draw");
    drives.push_back({queue, clip});
}

bool sameRect(const ClipRect& a, const ClipRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Puts the frame lock, unlock and fill slots under the recording functions and gives the
// rasteriser a small depth buffer. The pitch is in bytes: 4 entries of 4 bytes make 16, and 2 rows
// make the 8 entries of depth_.
class SoftDevice : public testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        fills.clear();
        drives.clear();
        lockSucceeds = true;
        screen_ = Surface{640, 480, 4, nullptr};
        displayState.screen = &screen_;
        // The copy must be taken before the fields are changed. TearDown puts it back, since
        // depthBuffer would otherwise point into depth_ after the fixture is gone.
        savedRaster_ = rasterState;
        rasterState.depthBuffer = depth_.data();
        rasterState.depthPitch = 4 * 4;
        rasterState.depthRows = 2;
        rasterState.currentDriver = recordingDriver;
    }
    void TearDown() override {
        displayState.screen = nullptr;
        rasterState = savedRaster_;
    }

    SlotOverride<decltype(displayServices.dispLockFrame)> lock_{displayServices.dispLockFrame, lockFrame};
    SlotOverride<decltype(displayServices.dispUnlockFrame)> unlock_{displayServices.dispUnlockFrame, unlockFrame};
    SlotOverride<decltype(displayServices.blitFillRect)> fill_{displayServices.blitFillRect, fillRect};
    Surface screen_{};
    RasterState savedRaster_{};
    std::vector<uint32_t> depth_ = std::vector<uint32_t>(8, 0x12345678);
};

TEST_F(SoftDevice, BeginFrameClearsInsideALockAndAlwaysStepsTheStamp) {
    const ClipRect rect{10, 20, 300, 200};
    struct Case {
        bool lock;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {true, {"lock", "fill", "unlock"}},
        {false, {"lock refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock ? "locked" : "refused");
        trace.clear();
        fills.clear();
        lockSucceeds = c.lock;
        rasterState.depthStamp = 0x05000000;
        device3DServices.dev3dBeginFrame(rect);
        EXPECT_EQ(trace, c.trace);
        // One step takes 1 from the top byte, 0x05 to 0x04, and it happens in the refused case
        // too.
        EXPECT_EQ(rasterState.depthStamp, 0x04000000u);
        if (c.lock) {
            ASSERT_EQ(fills.size(), 1u);
            EXPECT_EQ(fills[0].surface, &screen_);
            EXPECT_EQ(fills[0].colour, 0xFF000000u);
            EXPECT_TRUE(sameRect(fills[0].rect, rect));
            EXPECT_TRUE(sameRect(fills[0].clip, rect));
        }
    }
}

TEST_F(SoftDevice, BeginFrameClearsTheDepthBufferWhenTheStampRunsOutEvenWithoutALock) {
    // The lock guards the screen, not the depth buffer, so a refusal must not hold back this
    // clear.
    lockSucceeds = false;
    rasterState.depthStamp = 0;
    device3DServices.dev3dBeginFrame({0, 0, 4, 2});
    // The step from 0 wraps round to 0xFF000000. At that point all 8 depth entries are refilled,
    // which replaces the 0x12345678 they started with.
    EXPECT_EQ(rasterState.depthStamp, 0xFF000000u);
    EXPECT_EQ(depth_, std::vector<uint32_t>(8, 0xFFFFFFFF));
}

TEST_F(SoftDevice, BeginFrameBeforeAnyScreenOnlyStepsTheStamp) {
    displayState.screen = nullptr;
    rasterState.depthStamp = 0x02000000;
    device3DServices.dev3dBeginFrame({0, 0, 4, 2});
    // The lock is granted, but without a screen surface there is nothing to fill. The unlock must
    // still follow.
    EXPECT_EQ(trace, (std::vector<std::string>{"lock", "unlock"}));
    EXPECT_EQ(rasterState.depthStamp, 0x01000000u);
}

TEST_F(SoftDevice, DrawTrianglesRunsTheScreenDriverOnlyInsideALock) {
    auto* queue = reinterpret_cast<TriangleQueue*>(0x1000);  // handed on, never read here
    const ClipRect clip{1, 2, 3, 4};
    device3DServices.dev3dDrawTriangles(queue, clip);
    EXPECT_EQ(trace, (std::vector<std::string>{"lock", "draw", "unlock"}));
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].queue, queue);
    EXPECT_TRUE(sameRect(drives[0].clip, clip));

    trace.clear();
    lockSucceeds = false;
    device3DServices.dev3dDrawTriangles(queue, clip);
    EXPECT_EQ(trace, (std::vector<std::string>{"lock refused"}));
    // Still the one call from the first half: the refused lock kept the driver from running.
    EXPECT_EQ(drives.size(), 1u);
}

TEST_F(SoftDevice, SceneAndTextureRoutinesTouchNothing) {
    rasterState.depthStamp = 0x03000000;
    EXPECT_TRUE(device3DServices.dev3dBeginScene().has_value());
    device3DServices.dev3dEndScene();
    device3DServices.dev3dRebuildTextures();
    // A null set, and image numbers that belong to nothing: the software device must return
    // without looking at either.
    device3DServices.dev3dUpdateTexture(nullptr, 0);
    device3DServices.dev3dUpdateAlphaTexture(nullptr, 7);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(rasterState.depthStamp, 0x03000000u);
    EXPECT_EQ(TextureDetailShift, 0u);
}

}  // namespace
