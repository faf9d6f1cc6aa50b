// The software driver: the end of the set-mode chain, surfaces in memory,
// and the busy word.
#include "display/soft_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixture.h"

namespace {

using SoftDriver = DisplayTest;

// Two hooks in front of the software end, as the input module and the
// rasteriser put theirs: each calls the entry it replaced first and rebuilds
// its own state only when that succeeded.
std::vector<std::string> calls;
// Holds whatever entry firstHook displaced. It is null until a test stores the result of hook() in
// it, so that has to happen before the first mode set runs through the chain.
decltype(displayServices.dispSetMode)::Routine nextOfFirst = nullptr;
decltype(displayServices.dispSetMode)::Routine nextOfSecond = nullptr;

// Calls down the chain before doing its own work. On failure it hands the error back unchanged and
// logs only the entry, so the log shows how far each call got.
Result<> firstHook(int32_t w, int32_t h, uint32_t bpp, int32_t driver) {
    calls.push_back("first enters");
    Result<> r = nextOfFirst(w, h, bpp, driver);
    if (!r) return r;
    calls.push_back("first rebuilds " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bpp) +
                    " driver " + std::to_string(driver));
    return {};
}

Result<> secondHook(int32_t w, int32_t h, uint32_t bpp, int32_t driver) {
    calls.push_back("second enters");
    Result<> r = nextOfSecond(w, h, bpp, driver);
    if (!r) return r;
    calls.push_back("second rebuilds");
    return {};
}

TEST_F(SoftDriver, ChainRunsLaterHooksFirstAndEachSeesTheNewMode) {
    calls.clear();
    // Each hook() puts the new routine in front and returns the one it displaced: the first gets
    // the software entry, the second gets firstHook. A call therefore runs second, first,
    // software, and the rebuilds follow in the opposite order.
    nextOfFirst = displayServices.dispSetMode.hook(firstHook);
    nextOfSecond = displayServices.dispSetMode.hook(secondHook);
    EXPECT_TRUE(nextOfFirst == dispSetModeSoft);
    // The format is given before the mode set because the colour table is made for it.
    dispSetPixelFormat(kFormat565.red, kFormat565.green, kFormat565.blue);
    ASSERT_TRUE(displayServices.dispSetMode(800, 600, 16, 1).has_value());
    EXPECT_EQ(calls, (std::vector<std::string>{"second enters", "first enters", "first rebuilds 800x600x16 driver 1",
                                               "second rebuilds"}));
    ASSERT_NE(displayState.colourTable, nullptr);
    // Full red in 565: 255 >> 3 is 31, and 31 << 11 is 0xF800.
    EXPECT_EQ(displayState.colourTable->red[255], 0xF800u);
}

TEST_F(SoftDriver, ChainGivesUpWhenTheColourTableCannotBeMade) {
    calls.clear();
    nextOfFirst = displayServices.dispSetMode.hook(firstHook);
    nextOfSecond = displayServices.dispSetMode.hook(secondHook);
    // With the largest free block taken, the software end finds no room for its table. Its error
    // has to pass through both hooks without either of them rebuilding.
    Result<MemBlock> all = memoryServices.memAllocLargest();
    ASSERT_TRUE(all.has_value());
    Result<> r = displayServices.dispSetMode(640, 480, 16, 0);
    EXPECT_EQ(errorOf(r), kErrHeapNoFit);
    EXPECT_EQ(calls, (std::vector<std::string>{"second enters", "first enters"}));
    EXPECT_EQ(displayState.colourTable, nullptr);

    // A failed mode set must not block a later one: with the memory back, the same call succeeds.
    ASSERT_TRUE(memoryServices.memFree(all->block).has_value());
    EXPECT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value());
    EXPECT_NE(displayState.colourTable, nullptr);
}

TEST_F(SoftDriver, LaterModeSetsReuseTheOneColourTable) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    // The pointer and the free total are both taken after the first mode set, so a second table,
    // or a leaked one, would show in one of them.
    ColourTable* table = displayState.colourTable;
    const uint32_t free = freeTotal();
    ASSERT_TRUE(setMode(kFormat888).has_value());
    EXPECT_EQ(displayState.colourTable, table);
    EXPECT_EQ(freeTotal(), free);
    // The reused table now describes the new format.
    EXPECT_EQ(table->red[255], 0xFF0000u);
}

TEST_F(SoftDriver, ModeSetKeepsTheStoredLevels) {
    // Levels are fixed point with 16 fraction bits: contrast 0x10000 is 1, and brightness
    // -0x400000 is -64 steps. Blue 64 thus becomes 0 and blue 65 becomes 1. They are set before
    // the mode, which has to apply them and not reset them.
    displayServices.dispSetColourLevels(0x10000, -0x400000);
    ASSERT_TRUE(setMode(kFormat888).has_value());
    EXPECT_EQ(displayState.colourTable->blue[64], 0u);
    EXPECT_EQ(displayState.colourTable->blue[65], 1u);
    EXPECT_EQ(displayState.brightness, -0x400000);
}

TEST_F(SoftDriver, SurfacesAreClearedBlocksOfTheMemoryManager) {
    // Leave non-zero bytes where the surface will be placed.
    Result<void*> dirty = memoryServices.memAlloc(64);
    ASSERT_TRUE(dirty.has_value());
    std::memset(*dirty, 0xAB, 64);
    ASSERT_TRUE(memoryServices.memFree(*dirty).has_value());
    // The baseline is taken after the dirty block is given back. Taken earlier, it would be too
    // low for the equality at the end.
    const uint32_t free = freeTotal();

    Result<Surface*> s = displayServices.dispCreateSurface(3, 3, 2);
    ASSERT_TRUE(s.has_value());
    Surface& surface = **s;
    EXPECT_EQ(surface.width, 3);
    EXPECT_EQ(surface.height, 3);
    EXPECT_EQ(surface.bytesPerPixel, 2);
    const auto* bytes = static_cast<const uint8_t*>(surface.pixels);
    // 3 × 3 pixels of 2 bytes are 18 bytes.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_LT(freeTotal(), free);
    displayServices.dispFreeSurface(*s);
    EXPECT_EQ(freeTotal(), free);
    // Freeing null has to be harmless.
    displayServices.dispFreeSurface(nullptr);
}

TEST_F(SoftDriver, ImpossibleSurfacesFailWithTheMemoryManagersError) {
    struct Case {
        int32_t width, height, bytesPerPixel;
    };
    // Besides negative sizes and pixel sizes of 3 and 0 bytes, two products overflow. 0x10000 ×
    // 0x10000 is 2^32, which 32-bit arithmetic would turn into 0, an empty and therefore valid
    // surface. INT32_MAX squared times 4 exceeds even a signed 64-bit number.
    const Case cases[] = {
        {-1, 4, 4}, {4, -1, 2}, {4, 4, 3}, {4, 4, 0}, {0x10000, 0x10000, 4}, {INT32_MAX, INT32_MAX, 4},
    };
    const uint32_t free = freeTotal();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bytesPerPixel);
        Result<Surface*> s = displayServices.dispCreateSurface(c.width, c.height, c.bytesPerPixel);
        EXPECT_EQ(errorOf(s), kErrHeapNoFit);
        EXPECT_EQ(freeTotal(), free);
    }
    // An empty surface is a valid one.
    Result<Surface*> empty = displayServices.dispCreateSurface(0, 0, 4);
    ASSERT_TRUE(empty.has_value());
    displayServices.dispFreeSurface(*empty);
}

TEST_F(SoftDriver, DefaultsBeforeAnyBackEnd) {
    EXPECT_TRUE(displayServices.dispSetMode.holds(dispSetModeSoft));
    // Locking has to succeed, and unlocking and leaving have to be harmless, although no mode was
    // ever set and there is no screen.
    EXPECT_TRUE(displayServices.dispLockFrame());
    displayServices.dispUnlockFrame();
    displayServices.dispLeaveMode();
    EXPECT_EQ(displayState.currentDriver, -1);
    EXPECT_EQ(displayState.contrast, 0x10000u);
    EXPECT_EQ(displayState.screen, nullptr);
    // Slots that only a mode set fills.
    EXPECT_TRUE(displayServices.dispPresent.empty());
    EXPECT_TRUE(displayServices.dispCapture.empty());
    EXPECT_TRUE(displayServices.blitSprite.empty());
    EXPECT_TRUE(displayServices.blitFillRect.empty());
}

// The word is free only at 0. A take from -1 fails too, so nobody gets the display until someone
// stores 0.
TEST(DisplayBusy, DisabledUntilSetFreeThenTakenOnce) {
    EXPECT_EQ(displayBusy.load(), -1);
    EXPECT_FALSE(displayBusyTake());
    EXPECT_NE(displayBusy.load(), 0);  // a failed take leaves it taken
    displayBusy.store(0);
    EXPECT_TRUE(displayBusyTake());
    EXPECT_FALSE(displayBusyTake());
    // Release has to bring the word back to exactly 0, whatever the failed take just before did to
    // it.
    displayBusyRelease();
    EXPECT_EQ(displayBusy.load(), 0);
    EXPECT_TRUE(displayBusyTake());
    displayBusyRelease();
    // The word is global and no fixture resets it, so the starting value is put back for whatever
    // runs later in the process.
    displayBusy.store(-1);
}

}  // namespace
