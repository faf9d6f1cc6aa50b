// The pointer's pictures: loading the pointer set, following mode sets, the
// drawing between frames under the busy word, and where the image goes.
#include "display/mouse_pointer.h"

#include <filesystem>

#include "display/sprite_set.h"
#include "display_fixture.h"
#include "platform/file_services.h"
#include "platform/mouse.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The back-end lambdas capture nothing, so their counts live at namespace scope, and SetUp zeroes
// them before each test.
int restores = 0;
int draws = 0;

class Pointer : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        fileInstallServices();
        // The old directory is saved before the switch so that TearDown can go back to it. From
        // here on, relative paths such as engine/mouse.gfx land in the temporary directory.
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        restores = draws = 0;
        pointerSetBackEnd({[] { ++restores; }, [] { ++draws; }});
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so going back first means the process no longer
        // stands inside dir_ when it goes away.
        fs::current_path(old_);
        pointerPictures = PointerPictures{};
        DisplayTest::TearDown();
    }
    // The path is relative, so this may only be called once SetUp has changed the directory.
    static void writePointerSet(const Bytes& bytes) {
        fs::create_directories("engine");
        writeFileBytes("engine/mouse.gfx", bytes);
    }
    TempDir dir_;
    fs::path old_;
};

// The widest image (16 x 10) is not the tallest (12 x 20), so the largest width and height, 16 and
// 20, must be found separately for each axis.
Bytes twoPointers() {
    return GfxBuilder()
        .palette({0, 0xFFFFFFFFu})
        .image8(0, 12, 20, std::vector<uint8_t>(240, 1))
        .image8(0, 16, 10, std::vector<uint8_t>(160, 1))
        .build();
}

TEST_F(Pointer, ModeSetMakesThePointerSurfacesCentresThePointerAndFreesTheBusyWord) {
    writePointerSet(twoPointers());
    // The mouse start's steps 4 and 7.
    const MousePointerHooks hooks = mousePointerHooks();
    // The hook goes in before setMode, so that the mode set below also makes the pointer surfaces.
    hooks.hookSetMode();
    ASSERT_EQ(hooks.loadPointerSet(), 2u);
    EXPECT_EQ(pointerPictures.maxWidth, 16);
    EXPECT_EQ(pointerPictures.maxHeight, 20);

    ASSERT_TRUE(setMode(kFormat565));
    ASSERT_NE(displayState.pointerSave, nullptr);
    EXPECT_EQ(displayState.pointerSave->width, 16);
    EXPECT_EQ(displayState.pointerCompose->height, 20);
    EXPECT_EQ(displayState.pointerSaveBack->bytesPerPixel, 2);
    EXPECT_EQ(mouseState.x, 320);
    EXPECT_EQ(mouseState.y, 240);
    EXPECT_EQ(displayBusy.load(), 0);

    // A second mode set has to replace the surfaces: they go from 2 bytes per pixel to 4.
    ASSERT_TRUE(setMode(kFormat888));
    EXPECT_EQ(displayState.pointerSave->bytesPerPixel, 4);
}

TEST_F(Pointer, TheScreenSizeFollowsAModeSetWhosePointerSurfacesFail) {
    writePointerSet(twoPointers());
    const MousePointerHooks hooks = mousePointerHooks();
    hooks.hookSetMode();
    ASSERT_EQ(hooks.loadPointerSet(), 2u);
    ASSERT_TRUE(setMode(kFormat565));
    EXPECT_EQ(mouseState.screenWidth.load(), 640);
    // Surface creation starts to fail only now, after the first mode set has made its surfaces and
    // left the width at 640.
    SlotOverride<decltype(displayServices.dispCreateSurface)> noSurfaces{
        displayServices.dispCreateSurface,
        [](int32_t, int32_t, int32_t) -> Result<Surface*> { return failWith(ErrorNumber{0x3}); }};
    dispSetPixelFormat(kFormat565.red, kFormat565.green, kFormat565.blue);
    // The mode set reports the failure, yet the screen size must already be 800 by 600.
    EXPECT_FALSE(displayServices.dispSetMode(800, 600, 16, 0));
    EXPECT_EQ(mouseState.screenWidth.load(), 800);
    EXPECT_EQ(mouseState.screenHeight.load(), 600);
}

// The busy word is 0 when free, 1 while a present runs and -1 after shutdown. Drawing may start
// only from 0, and a refused draw must not write 0 over the -1.
TEST_F(Pointer, DrawsOnlyWhileTheBusyWordIsFree) {
    writePointerSet(twoPointers());
    const MousePointerHooks hooks = mousePointerHooks();
    hooks.hookSetMode();
    ASSERT_TRUE(hooks.loadPointerSet());
    ASSERT_TRUE(setMode(kFormat565));
    displayBusy = 1;  // a present is running
    EXPECT_FALSE(hooks.draw());
    EXPECT_EQ(draws, 0);
    displayBusy = 0;
    EXPECT_TRUE(hooks.draw());
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(displayBusy.load(), 0);  // given back
    displayBusy = -1;                  // shut down: stays so
    EXPECT_FALSE(hooks.draw());
    EXPECT_EQ(displayBusy.load(), -1);
}

TEST_F(Pointer, ADamagedPointerSetIsRefused) {
    Bytes bytes = twoPointers();
    // The header now claims 1000 images where the file holds two, so loading must fail and leave
    // no set behind.
    putU32(bytes, GfxBuilder::kImageCount, 1000);
    writePointerSet(bytes);
    EXPECT_EQ(mousePointerHooks().loadPointerSet().error(), kErrNotSpriteSet);
    EXPECT_EQ(pointerPictures.set, nullptr);
}

TEST_F(Pointer, PlacementUsesTheHotSpotThePressedImageAndTheHeldPosition) {
    const CursorRecord shape{3, 4, 0, 0, 1, 1, 0, 1};
    CursorRecord shapes[1] = {shape};
    mouseState.shapes = shapes;
    mouseState.shapeCount = 1;
    mouseState.currentShape = 0;
    mouseState.pollX = 100;
    mouseState.pollY = 50;
    mouseState.x = 10;
    mouseState.y = 20;
    mouseState.lastFlags = 0;
    // No button is held, so the polled position counts, less the hot spot: 100 - 3 = 97 and 50 - 4
    // = 46.
    PointerPlacement p = pointerPlacement();
    EXPECT_EQ(p.image, 0u);
    EXPECT_EQ(p.x, 97);
    EXPECT_EQ(p.y, 46);
    mouseState.lastFlags = kMouseHeldLeft;
    mouseState.holdAtEvent = 1;
    // With the left button held and holdAtEvent set, the event position is used with the pressed
    // image: 10 - 3 = 7 and 20 - 4 = 16.
    p = pointerPlacement();
    EXPECT_EQ(p.image, 1u);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 16);
    // A hostile hot spot stays a corner far off the screen.
    shapes[0].hotX = INT32_MIN;
    // 10 - INT32_MIN is 2147483658, past the int32_t maximum. A wrapped result would be negative,
    // so the check for a positive x catches it.
    const PointerPlacement far = pointerPlacement();
    EXPECT_GT(far.x, 0);
    mouseState.holdAtEvent = 0;
    // shapes is a local array, so the global pointer to it must be cleared before the test
    // returns.
    mouseState.shapes = nullptr;
    mouseState.shapeCount = 0;
}

}  // namespace
