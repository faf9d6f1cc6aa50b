// The 3dfx board as a display driver on the host's emulated board: the board
// search at start, the mode set and its failures, the frame lock under the
// busy word, present with the pointer, capture, leaving and returning, and
// one scene drawn on the board and in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ddraw_fixture.h"
#include "display/blitters.h"
#include "display/colour_table.h"
#include "display/glide_backend.h"
#include "display/glide_blit.h"
#include "display/glide_functions.h"
#include "display/mouse_pointer.h"
#include "display/sprite_set.h"
#include "glide_scene.h"
#include "host/glide.h"
#include "platform/options.h"
#include "support/gfx_builder.h"
#include "support/slot_override.h"

namespace {

// Narrows a zero-terminated UTF-16 field one unit at a time, so ASCII text alone comes through
// unchanged. The terminator is all that stops the loop, so the field must hold one.
std::string text(const char16_t* t) {
    std::string out;
    for (; *t != u'\0'; ++t) out += static_cast<char>(*t);
    return out;
}

// The list is a function-local static, so it exists by the time the first check reports. It
// outlives each fixture, which is why SetUp clears it.
std::vector<ErrorNumber>& fatalChecks() {
    static std::vector<ErrorNumber> list;
    return list;
}
// Takes the place of errCheck through the fixture's check_ override. It records the code of a
// failed check and returns, so the code under test runs on and a test can compare the whole list
// in order.
void noteCheck(bool ok, ErrorNumber error) {
    if (!ok) fatalChecks().push_back(error);
}

// Builds one mode for a board's list. The last two values are the buffer counts, 2 colour buffers
// and 1 auxiliary, the same pair the open window reports after a mode set.
host::GrResolution at(uint32_t resolution, uint32_t refresh) { return {resolution, refresh, 2, 1}; }

// Each test begins with one default board plugged in, the 3D library present, an empty glideState
// and no failed checks. Most of what the tests touch is global, so SetUp and TearDown both reset
// it.
class GlideBoard : public DDrawTest {
protected:
    void SetUp() override {
        DDrawTest::SetUp();
        host::setFault("has-library:GLIDE3X", true);
        host::glideSetBoards({host::glideDefaultBoard()});
        glideState = GlideState{};
        fatalChecks().clear();
        // A command line of the program name without switches, so the start does not ask for GLIDE
        // and a missing board is no error.
        optParseLine("velmora");
    }
    // These globals outlive the fixture object, so whatever a test changed is put back here, or
    // the next test would inherit it. A show count of -1 is the hidden pointer.
    void TearDown() override {
        mouseState.showCount = -1;
        pointerPictures = PointerPictures{};
        DDrawTest::TearDown();
        host::glideResetBoards();
        glideState = GlideState{};
        optParseLine("velmora");
    }

    // The display start and a mode on the first board (driver 0: boards
    // come first), with the busy word freed as the pointer's hook frees it.
    static void startBoard(int32_t width = 640, int32_t height = 480, uint32_t bits = 16) {
        // An ASSERT in a helper returns from the helper alone, so after a failure here the calling
        // test still runs on.
        ASSERT_TRUE(dispInit().has_value());
        ASSERT_TRUE(glideIsBoard(0));
        ASSERT_TRUE(displayServices.dispSetMode(width, height, bits, 0).has_value());
        // The frame lock takes the word when it is 0 and refuses it at 1 or -1. Without this store
        // the first lock after the mode set would be refused.
        displayBusy.store(0);
    }

    // The display stopped and every library freed, as at a new run's start
    // (each load by name keeps one of the 16 loaded-library entries).
    static void restart() {
        // The shutdown goes first because it closes the board and lets go of the 3D library. The
        // other two steps then drop what else was loaded and empty the table, so the next start
        // loads by name afresh.
        dispShutdown();
        libFreeAll();
        LoadedLibrary = {};
    }

    // Copies the set into the memory service's heap, because spritePrepare takes a set it may
    // change in place. The caller owns the block; a test that compares free memory has to release
    // it itself.
    static SpriteSet* prepared(const Bytes& bytes) {
        void* block = *memoryServices.memAlloc(static_cast<uint32_t>(bytes.size()));
        std::memcpy(block, bytes.data(), bytes.size());
        auto* set = static_cast<SpriteSet*>(block);
        EXPECT_TRUE(displayServices.spritePrepare(set).has_value());
        return set;
    }

    // Fills the back buffer through a frame lock, pixel by pixel.
    template <class Paint>
    static void paintBack(Paint paint) {
        ASSERT_TRUE(displayServices.dispLockFrame());
        // The pixel pointer is valid between lock and unlock alone, so it is fetched after the
        // lock and not kept.
        auto* rows = static_cast<uint16_t*>(ScreenSurface.pixels);
        for (int32_t y = 0; y < displayState.height; ++y) {
            // While locked, ScreenSurface.width is the stride in pixels, which can exceed the
            // mode's width. Rows therefore step by the stride, while x runs to the mode's width.
            for (int32_t x = 0; x < displayState.width; ++x) rows[y * ScreenSurface.width + x] = paint(x, y);
        }
        displayServices.dispUnlockFrame();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the override spans
    // both.
    SlotOverride<decltype(errorServices.errCheck)> check_{errorServices.errCheck, noteCheck};
};

// A missing library or function passes in silence unless the command line asks for GLIDE, when it
// becomes one failed check. A machine without a board reports nothing even then. In each case the
// start succeeds and another driver takes index 0.
TEST_F(GlideBoard, WithoutABoardTheStartGoesOnWithoutOne) {
    struct Case {
        const char* name;
        bool library;
        const char* fault;
        const char* commandLine;
        // Codes that must reach errCheck, in order; an empty list means the start reports nothing.
        std::vector<ErrorNumber> fatal;
    };
    const Case cases[] = {
        {"no library", false, nullptr, "velmora", {}},
        {"no library, GLIDE asked for", false, nullptr, "velmora /GLIDE", {kErrLibLoad}},
        {"a function missing", true, "no-export:GLIDE3X:_grGlideInit@0", "velmora", {}},
        {"a function missing, GLIDE asked for", true, "no-export:GLIDE3X:_grGlideInit@0", "velmora -glide",
         {kErrLibFunction}},
        {"no board on the machine", true, "glide-no-board", "velmora /GLIDE", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The restart comes before the faults are set, so that dispInit below has to load the
        // library again and meets the fault. A library still loaded from the case before could
        // hide it.
        restart();
        // Cleared after the restart, so a check that fails during the shutdown is not counted to
        // this case.
        fatalChecks().clear();
        host::setFault("has-library:GLIDE3X", c.library);
        if (c.fault != nullptr) host::setFault(c.fault, true);
        optParseLine(c.commandLine);
        ASSERT_TRUE(dispInit().has_value());
        EXPECT_EQ(fatalChecks(), c.fatal);
        // The DirectDraw driver comes first now, with its modes.
        ASSERT_GE(displayState.driverCount, 1u);
        EXPECT_FALSE(glideIsBoard(0));
        EXPECT_GT(displayState.modeCount, 0u);
        // The count must be 0 even where the load itself worked and a function was missing, or
        // where no board was found: each way out of the search gives the library back.
        EXPECT_EQ(host::libraryLoadCount("GLIDE3X"), 0u);
        EXPECT_EQ(glideModule, 0u);
        // Faults are global switches, so each case turns its own off before the next one starts.
        if (c.fault != nullptr) host::setFault(c.fault, false);
    }
}

// Two boards with different mode lists show the order of the driver table, the cut of long names
// and which modes are taken over.
TEST_F(GlideBoard, BoardsAreListedFirstWithTheirModesAndTheLibraryIsFreedAgain) {
    host::GlideBoardConfig second;
    second.hardware = "A board with a name longer than the field";
    second.textureUnits = 1;
    // Of these four, 320x240 and 1152x864 are not among the supported resolutions and must drop
    // out. The other two stay in the order given here, 1600x1200 before 960x720.
    second.modes = {at(host::GR_RESOLUTION_320x240, host::GR_REFRESH_60Hz),
                    at(host::GR_RESOLUTION_1600x1200, host::GR_REFRESH_75Hz),
                    at(host::GR_RESOLUTION_1152x864, host::GR_REFRESH_60Hz),
                    at(host::GR_RESOLUTION_960x720, host::GR_REFRESH_120Hz)};
    host::glideSetBoards({host::glideDefaultBoard(), second});
    ASSERT_TRUE(dispInit().has_value());
    ASSERT_GE(displayState.driverCount, 3u);
    for (int32_t board : {0, 1}) {
        const DisplayDriver& d = displayState.driverTable[board];
        uint32_t words[2];
        // The first eight bytes of the identifier are two words: a 1, then the board's number.
        // Copying them out avoids reading the field through a pointer of another type.
        std::memcpy(words, d.ddrawGuid, 8);
        EXPECT_EQ(words[0], 1u);
        EXPECT_EQ(words[1], static_cast<uint32_t>(board));
        EXPECT_EQ(firstWord(d.deviceGuid), 1u);
        EXPECT_EQ(deviceKindOf(d), DeviceKind::glide);
        EXPECT_EQ(text(d.deviceName), "Glide");
    }
    // This name has 17 characters, so it fits the field of 18 whole.
    EXPECT_EQ(text(displayState.driverTable[0].description), "Emulated 3D board");
    // Cut to the field: at most 18 characters.
    const std::string cut = text(displayState.driverTable[1].description);
    // The long name is cut to "A board with a nam". Comparing with a prefix of the cut's own
    // length checks the characters, and the next line checks the length.
    EXPECT_EQ(cut, second.hardware.substr(0, cut.size()));
    EXPECT_EQ(cut.size(), 18u);
    EXPECT_FALSE(glideIsBoard(2));

    // One mode per offered resolution and refresh, of the six resolutions only.
    std::vector<DisplayMode> boardModes;
    for (uint32_t i = 0; i < displayState.modeCount; ++i) {
        // Drivers 0 and 1 are the two boards; modes of the drivers after them are left out of the
        // comparison.
        if (displayState.modeTable[i].driver < 2) boardModes.push_back(displayState.modeTable[i]);
    }
    // The repeated rows are intended. The default board offers three refresh rates for each of
    // three resolutions, which gives nine entries, and these compared fields do not show the
    // refresh. The second board adds two more, eleven in all.
    const std::vector<DisplayMode> expected{
        {640, 480, 16, 0},   {640, 480, 16, 0},   {640, 480, 16, 0},   {800, 600, 16, 0},  {800, 600, 16, 0},
        {800, 600, 16, 0},   {1024, 768, 16, 0},  {1024, 768, 16, 0},  {1024, 768, 16, 0}, {1600, 1200, 16, 1},
        {960, 720, 16, 1},
    };
    // Stops the test on a different count, since the loop below would otherwise index past the
    // shorter list.
    ASSERT_EQ(boardModes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(boardModes[i].width, expected[i].width) << i;
        EXPECT_EQ(boardModes[i].height, expected[i].height) << i;
        EXPECT_EQ(boardModes[i].bitsPerPixel, expected[i].bitsPerPixel) << i;
        EXPECT_EQ(boardModes[i].driver, expected[i].driver) << i;
    }
    EXPECT_EQ(host::libraryLoadCount("GLIDE3X"), 0u);
    EXPECT_EQ(glideModule, 0u);
}

// Checks one mode set from three sides: the window the emulated board opened, the display's own
// fields and slots, and the 3D state. Where glideState keeps a copy of a board setting, such as
// the depth mask, both are compared, because they have to agree.
TEST_F(GlideBoard, AModeSetOpensTheBoardAt16BitsAtItsFastestRefresh) {
    startBoard(640, 480, 32);
    const host::GlideWindowInfo w = host::glideWindow();
    ASSERT_TRUE(w.open);
    EXPECT_EQ(w.resolution, host::GR_RESOLUTION_640x480);
    EXPECT_EQ(w.refresh, host::GR_REFRESH_85Hz);  // of 60, 72 and 85 Hz
    EXPECT_EQ(w.colourBuffers, 2);
    EXPECT_EQ(w.auxBuffers, 1);
    EXPECT_EQ(glideState.open, 1u);

    EXPECT_EQ(displayState.currentDriver, 0);
    EXPECT_EQ(displayState.screen, &ScreenSurface);
    EXPECT_EQ(ScreenSurface.bytesPerPixel, 2);  // a board runs at 16 bits whatever was asked
    EXPECT_EQ(ScreenSurface.width, 640);
    // An open board still has no pixel pointer; the frame lock supplies it and the unlock takes it
    // away again.
    EXPECT_EQ(ScreenSurface.pixels, nullptr);
    // 0xf800 is the top five bits of a 16-bit pixel. With six bits of green this makes the 5-6-5
    // layout that the 16-bit blitters draw in.
    EXPECT_EQ(displayState.redMask, 0xf800u);
    EXPECT_EQ(displayState.greenBits, 6u);
    EXPECT_EQ(blendConstants.placement[2], 0x1000);  // the chain's end derived the 5-6-5 constants
    EXPECT_EQ(displayState.driverTable[0].textureUnits, 2u);
    EXPECT_EQ(glideState.textureUnits, 2u);
    EXPECT_EQ(glideState.textureMin[1], 0u);
    // The second texture unit's range runs from 0 to 2 << 20, which is 2,097,152.
    EXPECT_EQ(glideState.textureMax[1], 2u << 20);

    const DisplayServices& d = displayServices;
    // The mode set must turn each of these slots to the board's routine. One left out would go on
    // calling the routine of another driver while the board shows the picture.
    EXPECT_TRUE(d.dispPresent.holds(glidePresent));
    EXPECT_TRUE(d.dispCapture.holds(glideCapture));
    EXPECT_TRUE(d.blitSprite.holds(glideBlitSprite));
    EXPECT_TRUE(d.blitSpriteDimmed.holds(glideBlitSpriteDimmed));
    EXPECT_TRUE(d.blitSpriteZoomed.holds(glideBlitSpriteZoomed));
    EXPECT_TRUE(d.blitSpriteStretched.holds(glideBlitSpriteStretched));
    EXPECT_TRUE(d.blitSpriteWithPalette.holds(glideBlitSpriteWithPalette));
    EXPECT_TRUE(d.blitSpriteTinted.holds(glideBlitSpriteTinted));
    EXPECT_TRUE(d.blitSpriteAdditive.holds(glideBlitSpriteAdditive));
    EXPECT_TRUE(d.blitSpriteAdditiveHalf.holds(glideBlitSpriteAdditiveHalf));
    EXPECT_TRUE(d.blitFillRect.holds(glideFillRect));

    // The 3D state the triangle path starts from.
    const host::GlideRenderState r = host::glideRenderState();
    EXPECT_EQ(r.coordinateSpace, host::GR_WINDOW_COORDS);
    EXPECT_EQ(r.cullMode, host::GR_CULL_DISABLE);
    EXPECT_EQ(r.depthBufferMode, host::GR_DEPTHBUFFER_ZBUFFER);
    // With this comparison an equal depth passes, so of two triangles at the same depth the one
    // drawn later covers the earlier.
    EXPECT_EQ(r.depthFunction, host::GR_CMP_GEQUAL);
    EXPECT_TRUE(r.depthMask);
    EXPECT_EQ(glideState.depthMask, 1u);
    // The count is asserted first because the loop below reads five entries of the layout.
    ASSERT_EQ(r.vertexParams, 5u);
    // Byte offsets into a vertex. The position takes bytes 0 to 7, Z starts at 8 and Q at 12; the
    // layout skips 16 to 19, then the texture coordinates start at 20 and the packed colour at 28.
    // The vertex structure and these numbers must change together.
    const std::pair<uint32_t, int32_t> layout[] = {{host::GR_PARAM_XY, 0},   {host::GR_PARAM_Z, 8},
                                                   {host::GR_PARAM_Q, 12},   {host::GR_PARAM_ST0, 20},
                                                   {host::GR_PARAM_PARGB, 28}};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.vertexLayout[i].param, layout[i].first);
        EXPECT_EQ(r.vertexLayout[i].offset, layout[i].second);
    }
    for (uint32_t unit = 0; unit < 2; ++unit) {
        EXPECT_EQ(r.tmu[unit].minFilter, host::GR_TEXTUREFILTER_BILINEAR);
        EXPECT_EQ(r.tmu[unit].magFilter, host::GR_TEXTUREFILTER_BILINEAR);
        EXPECT_EQ(r.tmu[unit].clampS, host::GR_TEXTURECLAMP_WRAP);
        // LOCAL makes each texture unit hand on its own texel without mixing in that of the other
        // unit.
        EXPECT_EQ(r.tmu[unit].rgbFunction, host::GR_COMBINE_FUNCTION_LOCAL);
        EXPECT_EQ(r.tmu[unit].alphaFactor, host::GR_COMBINE_FACTOR_LOCAL);
    }
    // Scaling "other" by "local" multiplies the texel by the colour interpolated from the
    // vertices; the final 0 leaves the result uninverted. Colour and alpha use the same rule.
    const uint32_t textured[5] = {host::GR_COMBINE_FUNCTION_SCALE_OTHER, host::GR_COMBINE_FACTOR_LOCAL,
                                  host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_TEXTURE, 0};
    EXPECT_TRUE(std::equal(textured, textured + 5, r.colourCombine));
    EXPECT_TRUE(std::equal(textured, textured + 5, r.alphaCombine));
    EXPECT_EQ(glideState.combineKind, 1u);
    // Colour is mixed as source × alpha + target × (1 - alpha). The last pair is for the alpha
    // channel, where the source value replaces the target's.
    const uint32_t blend[4] = {host::GR_BLEND_SRC_ALPHA, host::GR_BLEND_ONE_MINUS_SRC_ALPHA, host::GR_BLEND_ONE,
                               host::GR_BLEND_ZERO};
    EXPECT_TRUE(std::equal(blend, blend + 4, r.blend));
    EXPECT_EQ(glideState.blendKind, 0u);
    EXPECT_EQ(r.gamma[0], 1.0f);
}

// Does not use startBoard, because that helper stores 0 in the busy word itself and would hide
// whether the hook had freed it.
TEST_F(GlideBoard, ThePointersHookMakesItsSurfacesAtTheBoardsPixelSize) {
    ASSERT_TRUE(dispInit().has_value());
    // The hook is put in place before the mode set, since its work is done in the course of one.
    mousePointerHooks().hookSetMode();
    // Asked for 32 bits, the board runs at 16: the pointer's surfaces follow
    // the screen, and the hook frees the busy word after the mode set.
    ASSERT_TRUE(displayServices.dispSetMode(640, 480, 32, 0).has_value());
    EXPECT_EQ(displayBusy.load(), 0);
    for (const Surface* s : {displayState.pointerSave, displayState.pointerCompose, displayState.pointerSaveBack}) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bytesPerPixel, 2);
    }
}

// Has the signature of a mode-set routine so it can take the place of ddrawState.nextSetMode. The
// code 0x33 just has to come back unchanged through dispSetMode.
Result<> failingNext(int32_t, int32_t, uint32_t, int32_t) { return failWith(0x33); }

// Whatever stage fails, the end state must be the same: no current driver, no open board, no frame
// lock. The board must then accept a good mode, so a failure may not leave anything blocked.
TEST_F(GlideBoard, AFailedModeSetLeavesNoDriverAndNoOpenBoard) {
    struct Case {
        const char* name;
        int32_t width, height;
        const char* fault;  // set after the start
        bool boardOpenBefore;  // the library stays loaded from the first board mode on
        bool failingChainEnd;
        ErrorNumber error;
        const char* line0;
    };
    const Case cases[] = {
        {"not one of the six resolutions", 720, 576, nullptr, true, false, kErrGlideResolution, nullptr},
        {"a resolution the board lacks", 960, 720, nullptr, true, false, kErrGlideNoRefresh, nullptr},
        {"the window does not open", 640, 480, "glide-win-open", true, false, kErrGlideWindow, nullptr},
        {"a function missing", 640, 480, "no-export:GLIDE3X:_grLfbLock@24", false, false, kErrLibFunction,
         "_grLfbLock@24"},
        {"the library missing", 640, 480, "no-library:GLIDE3X", false, false, kErrLibLoad, "GLIDE3X"},
        {"the rest of the chain fails", 640, 480, nullptr, true, true, 0x33, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // The start runs before the fault is set. With the library or a function already missing,
        // the board search could fail and driver 0 would not be a board at all.
        ASSERT_TRUE(dispInit().has_value());
        // A board mode first, so the failure also closes what was open.
        if (c.boardOpenBefore) {
            ASSERT_TRUE(displayServices.dispSetMode(800, 600, 16, 0).has_value());
        }
        if (c.fault != nullptr) host::setFault(c.fault, true);
        const SetModeRoutine next = ddrawState.nextSetMode;
        if (c.failingChainEnd) ddrawState.nextSetMode = failingNext;
        const Result<> set = displayServices.dispSetMode(c.width, c.height, 16, 0);
        // The routine is put back straight after the call, because the good mode set at the end of
        // the case needs the whole chain.
        ddrawState.nextSetMode = next;
        EXPECT_EQ(failureOf(set), c.error);
        if (c.line0 != nullptr) {
            EXPECT_EQ(argLine(0), c.line0);
            EXPECT_EQ(host::libraryLoadCount("GLIDE3X"), 0u);  // nothing half-loaded stays
        }
        // -1 stands for no driver. Leaving a mode on purpose differs from this: there the current
        // driver keeps its number.
        EXPECT_EQ(displayState.currentDriver, -1);
        EXPECT_EQ(glideState.open, 0u);
        EXPECT_FALSE(host::glideWindow().open);
        EXPECT_FALSE(displayServices.dispLockFrame());
        // The fault has to be off before the retry below, which must succeed.
        if (c.fault != nullptr) host::setFault(c.fault, false);
        // A later mode set on the board works again.
        EXPECT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value());
    }
}

TEST_F(GlideBoard, TheFrameLockHoldsTheBusyWordForTheWholePass) {
    startBoard();
    ASSERT_TRUE(displayServices.dispLockFrame());
    EXPECT_EQ(displayBusy.load(), 1);
    EXPECT_NE(ScreenSurface.pixels, nullptr);
    // framePitch counts bytes and the surface's width counts pixels, two bytes each, hence the
    // half in the next check.
    EXPECT_EQ(displayState.framePitch, host::kGlideStride);
    EXPECT_EQ(ScreenSurface.width, static_cast<int32_t>(host::kGlideStride / 2));
    // This is the distance in bytes from the write pointer to the read pointer; the blitters add
    // it when they read the target. 0 means that reads and writes use the same address.
    EXPECT_NE(glideState.lfbReadDistance, 0);  // the read lock lies elsewhere
    // One lock for writing and one for reading are held at once, and the single unlock below must
    // release both.
    EXPECT_EQ(host::glideWindow().locks, 2u);
    // Nothing else touches the board meanwhile: a second lock and a present
    // are refused.
    EXPECT_FALSE(displayServices.dispLockFrame());
    displayServices.dispPresent(&ScreenSurface);
    EXPECT_EQ(host::glideWindow().swaps, 0u);
    displayServices.dispUnlockFrame();
    EXPECT_EQ(displayBusy.load(), 0);
    EXPECT_EQ(ScreenSurface.pixels, nullptr);
    EXPECT_EQ(glideState.lfbReadDistance, 0);
    EXPECT_EQ(host::glideWindow().locks, 0u);
    displayServices.dispUnlockFrame();  // a stray unlock changes nothing
    EXPECT_EQ(displayBusy.load(), 0);

    struct Case {
        const char* fault;
        // Value put into the busy word before the lock is tried, as if another user held it.
        int32_t busyBefore;
        bool locks;
        bool readLock;
    };
    // The write lock is essential, so its failure refuses the frame. The read lock is optional: if
    // it fails or has another stride, the frame is still given out, with reads going to the write
    // address.
    const Case cases[] = {
        {"glide-lfb-write-lock", 0, false, false},
        {"glide-lfb-read-lock", 0, true, false},
        {"glide-lfb-read-stride", 0, true, false},
        {nullptr, 1, false, false},   // a present or the triangle path holds the word
        {nullptr, -1, false, false},  // a mode set is under way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "busy");
        if (c.fault != nullptr) host::setFault(c.fault, true);
        displayBusy.store(c.busyBefore);
        EXPECT_EQ(displayServices.dispLockFrame(), c.locks);
        // A refused lock must leave the word as it was: 0 after a failed write lock, 1 or -1 when
        // someone else holds it. Writing 0 there would free a word that belongs to another user.
        EXPECT_EQ(displayBusy.load(), c.locks ? 1 : c.busyBefore);
        if (c.locks) {
            EXPECT_EQ(glideState.lfbReadDistance, 0);
            EXPECT_EQ(host::glideWindow().locks, 1u);  // the read lock of another stride went again
            displayServices.dispUnlockFrame();
        }
        EXPECT_EQ(host::glideWindow().locks, 0u);
        if (c.fault != nullptr) host::setFault(c.fault, false);
        // Frees the word after the two busy cases, where no unlock runs to do it.
        displayBusy.store(0);
    }
    // A failed write lock left the word free: the next present swaps.
    host::setFault("glide-lfb-write-lock", true);
    EXPECT_FALSE(displayServices.dispLockFrame());
    // The count is taken relative to the swaps so far, so earlier presents do not matter.
    const uint32_t swaps = host::glideWindow().swaps;
    displayServices.dispPresent(&ScreenSurface);
    EXPECT_EQ(host::glideWindow().swaps, swaps + 1);
    EXPECT_EQ(displayBusy.load(), 0);
}

TEST_F(GlideBoard, PresentDrawsThePointerIntoTheFrameAndTheTimerDrawsNothing) {
    startBoard();
    // Red 0x10 >> 3 is 2, green 0xA0 >> 2 is 40 and blue 0x40 >> 3 is 8; 2 << 11 | 40 << 5 | 8
    // gives 0x1508.
    constexpr uint32_t kPointerColour = 0xFF10A040;  // 0x1508 on the 5-6-5 screen
    pointerPictures.set = prepared(GfxBuilder().image32(6, 4, std::vector<uint32_t>(24, kPointerColour)).build());
    CursorRecord shape{2, 1, 0, 0, 0, 0, 0, 0};
    mouseState.shapes = &shape;
    mouseState.shapeCount = 1;
    mouseState.currentShape = 0;
    mouseState.holdAtEvent = 0;
    mouseState.lastFlags = 0;
    mouseState.pollX = 100;
    mouseState.pollY = 50;
    // Walks the frame in row order, so for a solid rectangle front() is its top left pixel and
    // back() its bottom right one.
    const auto pointerAt = [](const std::vector<uint16_t>& pixels) {
        std::vector<std::pair<int32_t, int32_t>> at;
        for (int32_t i = 0; i < static_cast<int32_t>(pixels.size()); ++i) {
            if (pixels[static_cast<size_t>(i)] == 0x1508) at.emplace_back(i % 640, i / 640);
        }
        return at;
    };
    struct Case {
        int32_t shown;
        size_t pixels;
    };
    // A show count of 0 already shows the pointer, all 6 × 4 = 24 pixels of it, and -1 hides it.
    for (const Case c : {Case{0, 24}, Case{-1, 0}}) {
        mouseState.showCount = c.shown;
        // Painted black anew for each case, so a pointer left from an earlier frame cannot be
        // counted.
        paintBack([](int32_t, int32_t) -> uint16_t { return 0; });
        displayServices.dispPresent(&ScreenSurface);
        EXPECT_EQ(pointerOverlay.current.drawn, c.shown);
        // Present swaps the buffers, so the finished frame is read from the front one.
        const auto at = pointerAt(host::glideBufferPixels(host::GR_BUFFER_FRONTBUFFER));
        ASSERT_EQ(at.size(), c.pixels);
        if (!at.empty()) {
            // The shape's first two numbers, 2 and 1, are taken off the position (100, 50), giving
            // (98, 49). Five columns and three rows further lies the last pixel, (103, 52).
            EXPECT_EQ(at.front(), (std::pair<int32_t, int32_t>{98, 49}));
            EXPECT_EQ(at.back(), (std::pair<int32_t, int32_t>{103, 52}));
        }
    }
    // Between frames the timer finds no page to draw on a board, and draws
    // nothing into the frame either.
    mouseState.showCount = 3;
    EXPECT_EQ(ddrawPointerTarget(), nullptr);
    const std::vector<uint16_t> before = host::glideBufferPixels(host::GR_BUFFER_BACKBUFFER);
    // Restore and draw run with the busy word taken, and it is released again right after them.
    ASSERT_TRUE(displayBusyTake());
    ddrawPointerRestore(ddrawPointerTarget());
    ddrawPointerDraw(ddrawPointerTarget());
    displayBusyRelease();
    EXPECT_EQ(host::glideBufferPixels(host::GR_BUFFER_BACKBUFFER), before);
    // The overlay still notes the show count of this draw, although without a target no pixel
    // changed.
    EXPECT_EQ(pointerOverlay.current.drawn, 3);
    // The shape is a local of this test, so the global pointer to it is dropped before the test
    // returns.
    mouseState.shapes = nullptr;
    mouseState.shapeCount = 0;
}

TEST_F(GlideBoard, CaptureRepeatsEachChannelsTopBitsIntoItsLowBits) {
    startBoard();
    // Row 0: white, 5-6-5 ones, pure red, green and blue, a mid grey.
    const uint16_t row0[] = {0xFFFF, 0x0841, 0xF800, 0x07E0, 0x001F, 0x7BEF};
    // Six known colours go to (20 … 25, 10). The rest holds x + y, so a capture from a wrong row
    // or column gives other values.
    paintBack([&](int32_t x, int32_t y) -> uint16_t {
        if (y == 10 && x >= 20 && x < 26) return row0[x - 20];
        return static_cast<uint16_t>(x + y);
    });
    const Result<SpriteSet*> shot = displayServices.dispCapture(20, 10, 6, 2);
    ASSERT_TRUE(shot.has_value()) << argLine(0);
    const SpriteSet* set = *shot;
    EXPECT_TRUE(spriteValidate(set, set->totalSize).has_value());
    EXPECT_EQ(std::memcmp(set->magic, "gfx", 4), 0);
    // 0x220 bytes come before the pixels: 544 + 48 = 592 bytes for a 6 × 2 shot at four bytes a
    // pixel.
    EXPECT_EQ(set->totalSize, 0x220u + 6 * 2 * 4);
    ASSERT_EQ(set->imageCount, 1u);
    EXPECT_EQ(set->paletteCount, 0u);
    const SpriteImage image = spriteImage(set, 0);
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.storedRows, 2);
    EXPECT_EQ(image.palette, kDirectColourImage);
    uint32_t pixels[12];
    std::memcpy(pixels, spritePixels(set, image), sizeof pixels);
    // Five bits widen as v << 3 | v >> 2 and six bits as v << 2 | v >> 4. For 0x7BEF, red 15 gives
    // 120 | 3 = 0x7B and green 31 gives 124 | 1 = 0x7D. Plain shifts would turn white into
    // 0xF8FCF8.
    const uint32_t expected0[] = {0xFFFFFFFF, 0xFF080808, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF7B7D7B};
    EXPECT_TRUE(std::equal(expected0, expected0 + 6, pixels));
    // Row 1 holds x + y = 31 … 36 at (20 … 25, 11).
    EXPECT_EQ(pixels[6], 0xFF0000FFu);                   // 31: blue 31 only
    EXPECT_EQ(pixels[7], 0xFF000400u);                   // 32: green 1
    (void)memoryServices.memFree(const_cast<SpriteSet*>(set));

    // The 16-bit DirectDraw capture hands a board over as well.
    const Result<SpriteSet*> again = ddrawCapture16(20, 10, 1, 1);
    ASSERT_TRUE(again.has_value());
    uint32_t white;
    std::memcpy(&white, spritePixels(*again, spriteImage(*again, 0)), 4);
    EXPECT_EQ(white, 0xFFFFFFFFu);
    (void)memoryServices.memFree(*again);

    // A frame that cannot be read, or a rectangle beyond the screen, is an
    // error, and nothing is kept of it.
    const uint32_t freeBefore = *memoryServices.memFreeTotal();
    struct Case {
        const char* fault;
        int32_t x, y, w, h;
    };
    // The second case ends at 600 + 41 = 641, one pixel past a width of 640. The third starts one
    // row above the screen, and the last has no width.
    const Case cases[] = {{"glide-read-region", 0, 0, 640, 480}, {nullptr, 600, 0, 41, 1}, {nullptr, 0, -1, 1, 1},
                          {nullptr, 0, 0, 0, 5}};
    for (const Case& c : cases) {
        if (c.fault != nullptr) host::setFault(c.fault, true);
        // Emptied first, so the text found below must come from this capture and not from the case
        // before.
        errSetArgLine(0, "");
        const Result<SpriteSet*> failed = displayServices.dispCapture(c.x, c.y, c.w, c.h);
        EXPECT_EQ(failureOf(failed), kErrGlideCapture);
        EXPECT_EQ(argLine(0), "100");
        if (c.fault != nullptr) host::setFault(c.fault, false);
    }
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeBefore);
}

TEST_F(GlideBoard, LeavingClosesTheBoardAndReturningOpensItWithoutReloadingTheLibrary) {
    startBoard();
    const uint32_t loadsBefore = LoadedLibrary.count;
    // Twenty rounds exceed the 16 entries for loaded libraries, so a mode set that loaded the
    // library by name each time would run out of them.
    for (int32_t round = 0; round < 20; ++round) {
        displayServices.dispLeaveMode();
        EXPECT_FALSE(host::glideWindow().open);
        EXPECT_EQ(glideState.open, 0u);
        EXPECT_EQ(displayState.currentDriver, 0);  // the activation sets it again
        ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, 0).has_value()) << "round " << round;
        EXPECT_TRUE(host::glideWindow().open);
    }
    EXPECT_EQ(LoadedLibrary.count, loadsBefore);
    EXPECT_EQ(host::libraryLoadCount("GLIDE3X"), 1u);

    // Another driver closes the board; the display's stop frees the library.
    const int32_t directDraw = 1;
    // With a single board at index 0, index 1 is the first driver after the boards.
    ASSERT_FALSE(glideIsBoard(directDraw));
    ASSERT_TRUE(displayServices.dispSetMode(640, 480, 16, directDraw).has_value());
    EXPECT_FALSE(host::glideWindow().open);
    EXPECT_EQ(displayState.currentDriver, directDraw);
    // The slots must go back to the DirectDraw routines; one still pointing at the board would
    // draw on a closed window.
    EXPECT_TRUE(displayServices.dispPresent.holds(ddrawPresent));
    EXPECT_TRUE(displayServices.blitSprite.holds(blitSprite16));
    dispShutdown();
    EXPECT_EQ(host::libraryLoadCount("GLIDE3X"), 0u);
    EXPECT_EQ(glideModule, 0u);
}

TEST_F(GlideBoard, AComposedSceneOnTheBoardEqualsTheSameSceneIn16BitMemory) {
    startBoard();
    SpriteSet* set = prepared(sceneSet());
    // Each lambda reads its slot when it is called, so the scene goes through whatever the mode
    // set installed. The entries are matched by position.
    const SceneBlitters viaSlots{
        [](Surface* s, const SpriteSet* g, uint32_t i, int32_t x, int32_t y, ClipRect c) {
            displayServices.blitSprite(s, g, i, x, y, c);
        },
        [](Surface* s, const SpriteSet* g, uint32_t i, int32_t x, int32_t y, ClipRect c) {
            displayServices.blitSpriteDimmed(s, g, i, x, y, c);
        },
        [](Surface* s, const SpriteSet* g, uint32_t i, int32_t f, int32_t x, int32_t y, ClipRect c) {
            displayServices.blitSpriteZoomed(s, g, i, f, x, y, c);
        },
        [](Surface* s, const SpriteSet* g, uint32_t i, int32_t x, int32_t y, int32_t w, int32_t h) {
            displayServices.blitSpriteStretched(s, g, i, x, y, w, h);
        },
        [](Surface* s, const SpriteSet* g, uint32_t i, uint32_t p, int32_t x, int32_t y, ClipRect c) {
            displayServices.blitSpriteWithPalette(s, g, i, p, x, y, c);
        },
        [](Surface* s, const SpriteSet* g, uint32_t i, uint32_t t, int32_t x, int32_t y, ClipRect c) {
            displayServices.blitSpriteTinted(s, g, i, t, x, y, c);
        },
        [](Surface* s, const SpriteSet* g, uint32_t i, int32_t x, int32_t y, ClipRect c) {
            displayServices.blitSpriteAdditive(s, g, i, x, y, c);
        },
        [](Surface* s, const SpriteSet* g, uint32_t i, int32_t x, int32_t y, ClipRect c) {
            displayServices.blitSpriteAdditiveHalf(s, g, i, x, y, c);
        },
        [](Surface* s, uint32_t colour, int32_t l, int32_t t, int32_t r, int32_t b, ClipRect c) {
            displayServices.blitFillRect(s, colour, l, t, r, b, c);
        },
    };
    // The whole scene is drawn under one lock, since ScreenSurface has pixels for that time alone.
    // The present comes after the unlock, because it is refused while the lock holds the busy
    // word.
    ASSERT_TRUE(displayServices.dispLockFrame());
    drawScene(&ScreenSurface, set, viaSlots);
    displayServices.dispUnlockFrame();
    displayServices.dispPresent(&ScreenSurface);
    const std::vector<uint16_t> onBoard = host::glideBufferPixels(host::GR_BUFFER_FRONTBUFFER);

    Surface* memory = *displayServices.dispCreateSurface(640, 480, 2);
    // Must keep the order of viaSlots. Several entries share a signature, so two swapped ones
    // would still compile and show up as differing pixels.
    const SceneBlitters members16{blitSprite16,          blitSpriteDimmed16,      blitSpriteZoomed16,
                                  blitSpriteStretched16, blitSpriteWithPalette16, blitSpriteTinted16,
                                  blitSpriteAdditive16,  blitSpriteAdditiveHalf16, blitFillRect16};
    drawScene(memory, set, members16);
    const auto* inMemory = static_cast<const uint16_t*>(memory->pixels);
    ASSERT_EQ(onBoard.size(), size_t{640 * 480});
    // Differences are counted and checked once, so a broken blitter gives one number and not up to
    // 307,200 messages.
    size_t differing = 0;
    for (size_t i = 0; i < onBoard.size(); ++i) differing += onBoard[i] != inMemory[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_NE(onBoard[0], 0);  // the scene was drawn
    displayServices.dispFreeSurface(memory);
}

}  // namespace
