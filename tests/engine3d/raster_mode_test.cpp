// The rasteriser in the display's set-mode chain: a stand-in back end below
// it sets the mode's size and pixel format the way the real back ends do.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "display/colour_table.h"
#include "display/display_state.h"
#include "engine3d/rasteriser.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "support/slot_override.h"

namespace {

constexpr ErrorNumber kBackEndError = 0x40;
bool backEndFails = false;
int backEndCalls = 0;

struct Format {
    uint32_t red, green, blue;
};
constexpr Format k565{0xF800, 0x07E0, 0x001F};
constexpr Format k555{0x7C00, 0x03E0, 0x001F};
constexpr Format k888{0xFF0000, 0x00FF00, 0x0000FF};
Format format16 = k565;

// Every block given back, then handed on to the memory manager.
std::vector<void*> freed;
Result<> recordingFree(void* block) {
    freed.push_back(block);
    return memFree(block);
}

// Writes the mode into DisplayState and describes the screen, as a back end
// does before the end of the chain; does not derive the blend constants, so
// that only the rasteriser's hook can have.
Result<> backEndSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver) {
    ++backEndCalls;
    if (backEndFails) return failWith(kBackEndError);
    const Format f = bitsPerPixel == 16 ? format16 : k888;
    dispSetPixelFormat(f.red, f.green, f.blue);
    displayState.width = width;
    displayState.height = height;
    displayState.currentDriver = driver;
    ScreenSurface = Surface{width, height, static_cast<int32_t>(bitsPerPixel / 8), nullptr};
    displayState.screen = &ScreenSurface;
    return {};
}

class RasterModeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }

    void SetUp() override {
        backEndFails = false;
        backEndCalls = 0;
        format16 = k565;
        ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value());
        ASSERT_TRUE(rasterInit().has_value());
    }
    void TearDown() override {
        displayServices.dispSetMode.set(rasterState.previousSetMode);
        rasterState.previousSetMode = nullptr;
    }

    SlotOverride<decltype(displayServices.dispSetMode)> backEnd_{displayServices.dispSetMode, backEndSetMode};
    SlotOverride<decltype(memoryServices.memFree)> free_{memoryServices.memFree, recordingFree};
};

TEST_F(RasterModeTest, StartHooksTheChainOnceAndSizesTheBufferForTheMode) {
    EXPECT_TRUE(displayServices.dispSetMode.holds(rasterOnSetMode));
    EXPECT_EQ(rasterState.previousSetMode, backEndSetMode);
    EXPECT_EQ(rasterState.currentDriver, rasterDrawQueue16);
    EXPECT_NE(rasterState.depthBuffer, nullptr);
    EXPECT_EQ(rasterState.depthPitch, 640u * 4);
    EXPECT_EQ(rasterState.depthRows, 480u);
    EXPECT_EQ(rasterState.depthStamp, 0u);

    // A second start keeps one link in the chain and one buffer.
    uint32_t* const first = rasterState.depthBuffer;
    freed.clear();
    ASSERT_TRUE(rasterInit().has_value());
    EXPECT_EQ(rasterState.previousSetMode, backEndSetMode);
    EXPECT_EQ(freed, std::vector<void*>{first});
    backEndCalls = 0;
    ASSERT_TRUE(displayServices.dispSetMode(320, 200, 32, 0).has_value());
    EXPECT_EQ(backEndCalls, 1);
}

TEST_F(RasterModeTest, ModeChangesSwitchDriversAndRemakeBufferAndBlendConstants) {
    struct Case {
        int32_t width, height;
        uint32_t bits;
        Format format16;
        RasterQueueDriver driver;
        BlendConstants constants;
    };
    const Case cases[] = {
        {800, 600, 32, k565, rasterDrawQueue32, {}},
        {1024, 768, 16, k565, rasterDrawQueue16,
         {{0x0002, 0x0080, 0x1000, 0}, {0x0F80, 0x0FC0, 0x0F80, 0}, {0x0800, 0x0020, 0x0001, 0}, {0x001F, 0x07E0, 0xF800, 0}}},
        {640, 480, 32, k565, rasterDrawQueue32, {}},
        {640, 480, 16, k555, rasterDrawQueue16,
         {{0x0002, 0x0040, 0x0800, 0}, {0x0F80, 0x0F80, 0x0F80, 0}, {0x0800, 0x0040, 0x0002, 0}, {0x001F, 0x03E0, 0x7C00, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        format16 = c.format16;
        rasterState.depthStamp = 0x7F000000;
        blendConstants = BlendConstants{};
        uint32_t* const old = rasterState.depthBuffer;
        freed.clear();
        ASSERT_TRUE(displayServices.dispSetMode(c.width, c.height, c.bits, 0).has_value());
        EXPECT_EQ(freed, std::vector<void*>{old});
        EXPECT_EQ(rasterState.currentDriver, c.driver);
        EXPECT_EQ(rasterState.depthPitch, static_cast<uint32_t>(c.width) * 4);
        EXPECT_EQ(rasterState.depthRows, static_cast<uint32_t>(c.height));
        EXPECT_EQ(rasterState.depthStamp, 0u);
        if (c.bits == 16) {
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(blendConstants.placement[lane], c.constants.placement[lane]);
                EXPECT_EQ(blendConstants.mask12[lane], c.constants.mask12[lane]);
                EXPECT_EQ(blendConstants.expand[lane], c.constants.expand[lane]);
                EXPECT_EQ(blendConstants.screenMask[lane], c.constants.screenMask[lane]);
            }
        }
        // The whole new buffer is in use: the next frame clears all of it.
        rasterNextDepthFrame();
        const uint64_t last = uint64_t{static_cast<uint32_t>(c.width)} * static_cast<uint32_t>(c.height) - 1;
        EXPECT_EQ(rasterState.depthBuffer[last], 0xFFFFFFFFu);
    }
}

TEST_F(RasterModeTest, FailuresLeaveTheRasteriserAsItWas) {
    uint32_t* const buffer = rasterState.depthBuffer;
    rasterState.depthStamp = 0x12000000;

    // The chain below fails: its error, and nothing of the rasteriser changes.
    freed.clear();
    backEndFails = true;
    const Result<> refused = displayServices.dispSetMode(800, 600, 32, 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kBackEndError);
    EXPECT_EQ(rasterState.currentDriver, rasterDrawQueue16);
    EXPECT_EQ(rasterState.depthBuffer, buffer);
    EXPECT_EQ(rasterState.depthStamp, 0x12000000u);
    backEndFails = false;

    // The mode is set but no buffer of its size can be had: the memory
    // manager's error; the driver follows the screen, and the old buffer
    // stays with its own size, so drawing stays inside it.
    struct Case {
        int32_t width, height;
    };
    const Case cases[] = {{8000, 8000}, {0x10000, 0x10000}, {-640, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const Result<> tooLarge = displayServices.dispSetMode(c.width, c.height, 32, 0);
        ASSERT_FALSE(tooLarge.has_value());
        EXPECT_EQ(tooLarge.error(), kErrHeapNoFit);
        EXPECT_EQ(rasterState.currentDriver, rasterDrawQueue32);
        EXPECT_EQ(rasterState.depthBuffer, buffer);
        EXPECT_EQ(rasterState.depthPitch, 640u * 4);
        EXPECT_EQ(rasterState.depthRows, 480u);
    }
    EXPECT_TRUE(freed.empty());

    // The next mode that fits replaces it.
    ASSERT_TRUE(displayServices.dispSetMode(320, 240, 16, 0).has_value());
    EXPECT_EQ(rasterState.depthRows, 240u);
    EXPECT_EQ(rasterState.currentDriver, rasterDrawQueue16);
}

}  // namespace
