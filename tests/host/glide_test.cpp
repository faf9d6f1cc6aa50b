// The host's Glide library and its emulated board: exports, board queries,
// the window, the frame-buffer locks and apertures, swap, region reads and
// writes, clears, texture memory and the injected failures.
#include "host/glide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/faults.h"
#include "host/files.h"
#include "host/libraries.h"
#include "support/temp_dir.h"

namespace {

using namespace host;

// Each test starts with one default board, no faults and no window, and ends with the boards,
// faults and library hooks reset, because all of these are global.
class Glide : public testing::Test {
protected:
    void SetUp() override {
        clearFaults();
        glideSetBoards({glideDefaultBoard()});
    }
    void TearDown() override {
        glideResetBoards();
        clearFaults();
        resetLibraryHooks();
    }

    // grGlideInit and a 640 by 480 window at 60 Hz, double-buffered with depth.
    static GrContext open640() {
        // The order matters: the library is initialised, a board is chosen and then the window
        // opened. The result is 0 when the open is refused, so callers check it.
        grGlideInit();
        grSstSelect(0);
        return grSstWinOpen(1, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2,
                            1);
    }

    // The record comes back even when the lock is refused, so ok has to be looked at before the
    // pointer is used.
    static GrLfbInfo lock(uint32_t type, bool& ok) {
        GrLfbInfo info{};
        info.size = kGrLfbInfoSize;
        ok = grLfbLock(type | GR_LFB_NOIDLE, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false,
                       &info);
        return info;
    }
};

TEST_F(Glide, TheLibraryIsAbsentUntilAskedForAndThenExportsItsDecoratedNames) {
    EXPECT_EQ(loadLibrary("GLIDE3X"), 0u);
    setFault("has-library:GLIDE3X", true);
    const ModuleHandle module = loadLibrary("GLIDE3X");
    ASSERT_NE(module, 0u);
    // The number after the @ is the size of the arguments in bytes, as in 32-bit stdcall names:
    // one argument gives 4, the six of grLfbLock give 24. A routine whose parameters change needs
    // a new name here.
    const struct {
        const char* name;
        ProcAddress routine;
    } cases[] = {
        {"_grBufferSwap@4", reinterpret_cast<ProcAddress>(&grBufferSwap)},
        {"_grLfbLock@24", reinterpret_cast<ProcAddress>(&grLfbLock)},
        {"_grLfbReadRegion@28", reinterpret_cast<ProcAddress>(&grLfbReadRegion)},
        {"_grSstWinOpen@28", reinterpret_cast<ProcAddress>(&grSstWinOpen)},
        {"_grTexDownloadMipMapLevelPartial@40", reinterpret_cast<ProcAddress>(&grTexDownloadMipMapLevelPartial)},
        {"_grGlideInit@0", reinterpret_cast<ProcAddress>(&grGlideInit)},
        {"_guGammaCorrectionRGB@12", reinterpret_cast<ProcAddress>(&guGammaCorrectionRGB)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The addresses themselves are compared, so a name bound to the wrong routine fails even
        // if both take arguments of the same size.
        EXPECT_EQ(getProcAddress(module, c.name), c.routine);
    }
    EXPECT_EQ(getProcAddress(module, "grBufferSwap"), nullptr);  // only the decorated name
    EXPECT_EQ(getProcAddress(module, "_grBufferSwap@8"), nullptr);
    EXPECT_TRUE(freeLibrary(module));
}

TEST_F(Glide, BoardsDescribeThemselvesAndListTheirResolutions) {
    // This board differs from the default in name, texture units and modes, so an answer taken
    // from the wrong board is noticed.
    GlideBoardConfig second;
    second.hardware = "Second board";
    second.textureUnits = 1;
    second.modes = {{GR_RESOLUTION_800x600, GR_REFRESH_75Hz, 2, 1}, {GR_RESOLUTION_640x480, GR_REFRESH_60Hz, 2, 1}};
    glideSetBoards({glideDefaultBoard(), second});

    int32_t value = -1;
    // The result is the number of bytes written, so 4 means one int32_t was filled in and 0 means
    // the query was refused.
    EXPECT_EQ(grGet(GR_NUM_BOARDS, 4, &value), 4u);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(grGet(GR_NUM_BOARDS, 2, &value), 0u);  // too short for the answer
    grGlideInit();
    grSstSelect(1);
    EXPECT_STREQ(grGetString(GR_HARDWARE), "Second board");
    EXPECT_EQ(grGet(GR_NUM_TMU, 4, &value), 4u);
    EXPECT_EQ(value, 1);

    // GR_QUERY_ANY matches all values of a field. Without an answer array the call only returns
    // the bytes needed: two modes of 16 bytes make 32.
    GrResolution query{GR_QUERY_ANY, GR_QUERY_ANY, 2, 1};
    EXPECT_EQ(grQueryResolutions(&query, nullptr), 32);
    query.resolution = GR_RESOLUTION_800x600;
    GrResolution answer[2]{};
    // Naming the resolution leaves one of the two modes, so 16 bytes are written and the second
    // slot of answer stays unused.
    ASSERT_EQ(grQueryResolutions(&query, answer), 16);
    EXPECT_EQ(answer[0].refresh, GR_REFRESH_75Hz);
    EXPECT_EQ(answer[0].numColorBuffers, 2);
    query.numAuxBuffers = 2;  // more than the board has
    EXPECT_EQ(grQueryResolutions(&query, nullptr), 0);

    // The same query call now answers for board 0, so the list follows the selected board.
    grSstSelect(0);
    query = {GR_RESOLUTION_640x480, GR_QUERY_ANY, 2, 1};
    EXPECT_EQ(grQueryResolutions(&query, nullptr), 48);  // 60, 72 and 85 Hz

    setFault("glide-no-board", true);
    // The query itself still succeeds under the fault and returns 4; it is the count that drops to
    // 0, although two boards are set.
    EXPECT_EQ(grGet(GR_NUM_BOARDS, 4, &value), 4u);
    EXPECT_EQ(value, 0);
}

TEST_F(Glide, AWindowOpensOnlyInAnOfferedModeAndClosesByItsContext) {
    grGlideInit();
    // The board has 640 by 480 at 60, 72 and 85 Hz, so a known resolution at a rate outside its
    // list is refused.
    EXPECT_EQ(grSstWinOpen(1, GR_RESOLUTION_640x480, GR_REFRESH_75Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1),
              0u);
    EXPECT_EQ(grSstWinOpen(1, GR_RESOLUTION_1600x1200, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2,
                           1),
              0u);
    // This open has to succeed after two refused ones, so a refusal must not leave a window half
    // open.
    const GrContext context = open640();
    ASSERT_NE(context, 0u);
    EXPECT_EQ(grSstWinOpen(1, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1),
              0u);  // one window at a time
    const GlideWindowInfo w = glideWindow();
    EXPECT_TRUE(w.open);
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 480);
    EXPECT_EQ(w.stride, kGlideStride);
    // A context that is not the open one must leave the window alone, which the successful close
    // on the next line shows.
    EXPECT_FALSE(grSstWinClose(context + 1));
    EXPECT_TRUE(grSstWinClose(context));
    EXPECT_FALSE(glideWindow().open);
    // The same context does not close a second time.
    EXPECT_FALSE(grSstWinClose(context));

    setFault("glide-win-open", true);
    EXPECT_EQ(open640(), 0u);
    grGlideShutdown();
    // The fault is cleared so that the next refusal comes from the shutdown alone and not from the
    // injected failure.
    clearFaults();
    EXPECT_EQ(grSstWinOpen(1, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1),
              0u);  // not initialised after the shutdown
}

TEST_F(Glide, WriteAndReadLocksAreTwoAddressesOverTheSamePixels) {
    ASSERT_NE(open640(), 0u);
    bool ok = false;
    // The write lock is still held when the read lock is taken: the two types do not shut each
    // other out.
    const GrLfbInfo write = lock(GR_LFB_WRITE_ONLY, ok);
    ASSERT_TRUE(ok);
    const GrLfbInfo read = lock(GR_LFB_READ_ONLY, ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(write.lfbPtr, read.lfbPtr);
    EXPECT_EQ(write.strideInBytes, kGlideStride);
    EXPECT_EQ(read.strideInBytes, write.strideInBytes);
    EXPECT_EQ(write.writeMode, GR_LFBWRITEMODE_565);

    auto* w = static_cast<uint16_t*>(write.lfbPtr);
    const auto* r = static_cast<const uint16_t*>(read.lfbPtr);
    // Row 3, column 7. The locked memory steps by half the byte stride, while glideBufferPixels
    // returns rows packed at 640, so the same pixel has two different indices below.
    w[kGlideStride / 2 * 3 + 7] = 0xf81f;
    EXPECT_EQ(r[kGlideStride / 2 * 3 + 7], 0xf81f);
    EXPECT_EQ(glideBufferPixels(GR_BUFFER_BACKBUFFER)[640 * 3 + 7], 0xf81f);
    EXPECT_EQ(glideBufferPixels(GR_BUFFER_FRONTBUFFER)[640 * 3 + 7], 0);

    lock(GR_LFB_WRITE_ONLY, ok);
    EXPECT_FALSE(ok);  // held already
    // The refused third lock is not counted, so two locks remain and two unlocks must succeed.
    EXPECT_EQ(glideWindow().locks, 2u);
    EXPECT_TRUE(grLfbUnlock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER));
    EXPECT_TRUE(grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER));
    // The lock is already gone, so a second unlock of the same type reports failure.
    EXPECT_FALSE(grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER));

    // The swap shows the drawn buffer; the next back buffer is the old front.
    grBufferSwap(1);
    // The buffers change places: the pixel written before the swap is now in front, and the new
    // back buffer still holds the 0 that the front showed earlier.
    EXPECT_EQ(glideBufferPixels(GR_BUFFER_FRONTBUFFER)[640 * 3 + 7], 0xf81f);
    EXPECT_EQ(glideBufferPixels(GR_BUFFER_BACKBUFFER)[640 * 3 + 7], 0);
    EXPECT_EQ(glideWindow().swaps, 1u);
}

TEST_F(Glide, LocksRefuseWhatTheBoardCannotGiveAndTheInjectedFailures) {
    struct Case {
        const char* name;
        const char* fault;
        uint32_t type, writeMode, origin;
        bool pipeline;
        int32_t size;
        bool ok;
        uint32_t stride;
    };
    // The first row is the accepted lock, and the refused rows without a fault change one thing
    // each: mode, origin, pipeline or record size. The stride fault differs from the others, as
    // its lock succeeds and reports twice the usual stride.
    const Case cases[] = {
        {"plain write", nullptr, GR_LFB_WRITE_ONLY, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false, 20, true,
         kGlideStride},
        {"another write mode", nullptr, GR_LFB_WRITE_ONLY, 0x1, GR_ORIGIN_UPPER_LEFT, false, 20, false, 0},
        {"lower-left origin", nullptr, GR_LFB_WRITE_ONLY, GR_LFBWRITEMODE_565, GR_ORIGIN_LOWER_LEFT, false, 20, false, 0},
        {"pixel pipeline", nullptr, GR_LFB_WRITE_ONLY, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, true, 20, false, 0},
        {"record of another size", nullptr, GR_LFB_READ_ONLY, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false, 32,
         false, 0},
        {"write fault", "glide-lfb-write-lock", GR_LFB_WRITE_ONLY, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false, 20,
         false, 0},
        {"read fault", "glide-lfb-read-lock", GR_LFB_READ_ONLY, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false, 20,
         false, 0},
        {"read stride fault", "glide-lfb-read-stride", GR_LFB_READ_ONLY, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT,
         false, 20, true, 2 * kGlideStride},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No window is closed in this loop and only one may be open at a time. Setting the boards
        // again drops the window and lock of the last case, so that open640 can succeed.
        glideSetBoards({glideDefaultBoard()});
        clearFaults();
        // The fault is set after clearFaults, which would remove it, and before the window opens.
        if (c.fault != nullptr) setFault(c.fault, true);
        ASSERT_NE(open640(), 0u);
        GrLfbInfo info{};
        info.size = c.size;
        EXPECT_EQ(grLfbLock(c.type, GR_BUFFER_BACKBUFFER, c.writeMode, c.origin, c.pipeline, &info), c.ok);
        if (c.ok) {
            // The stride means something only for a lock that was granted.
            EXPECT_EQ(info.strideInBytes, c.stride);
        }
    }
    // Resetting the boards also takes away the window, so a request that was granted in the first
    // case is now refused.
    glideResetBoards();
    GrLfbInfo info{};
    info.size = kGrLfbInfoSize;
    EXPECT_FALSE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, false,
                           &info));  // no window
}

TEST_F(Glide, RegionsAreReadAndWrittenInsideTheScreenOnly) {
    ASSERT_NE(open640(), 0u);
    const uint16_t source[6] = {1, 2, 3, 4, 5, 6};
    // Three columns from 637 and two rows from 478 end exactly at the last pixel, 639,479. The
    // source stride is 6 bytes, so its rows follow each other without a gap.
    EXPECT_TRUE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 637, 478, GR_LFB_SRC_FMT_565, 3, 2, false, 6, source));
    uint16_t out[8] = {};
    EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 637, 478, 3, 2, 8, out));
    // The output stride of 8 bytes is one pixel more than a row, and that fourth pixel must keep
    // its 0: padding is not written.
    EXPECT_EQ((std::vector<uint16_t>(out, out + 8)), (std::vector<uint16_t>{1, 2, 3, 0, 4, 5, 6, 0}));
    // 638 + 3 is 641, one column too many. The region is refused as a whole and not cut to fit.
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 638, 478, 3, 2, 8, out));
    // In 32 bits 0xffffffff + 2 wraps round to 1, which would look like a row inside the screen,
    // so the bounds check must not be misled by the sum.
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0xffffffffu, 1, 2, 8, out));
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 3, 1, 4, out));  // stride shorter than a row
    EXPECT_FALSE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 0, 0, 0x4, 1, 1, false, 4, source));  // not 565
    setFault("glide-read-region", true);
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 1, 1, 2, out));
}

TEST_F(Glide, ClearFillsTheRenderBufferInsideTheClipWindow) {
    ASSERT_NE(open640(), 0u);
    grClipWindow(2, 1, 4, 3);
    // The depth buffer has to be in use and its writes on, or the clear would leave the depth at 0
    // and the second expectation would fail.
    grDepthBufferMode(GR_DEPTHBUFFER_ZBUFFER);
    grDepthMask(true);
    grBufferClear(0x00ff8040, 0, 0x1234);
    const std::vector<uint16_t> back = glideBufferPixels(GR_BUFFER_BACKBUFFER);
    const std::vector<uint16_t> depth = glideBufferPixels(GR_BUFFER_AUXBUFFER);
    // This is 31 << 11, 32 << 5 and 8 together, 0xfc08; the low bits of each channel are cut off.
    const uint16_t colour = (0xff >> 3) << 11 | (0x80 >> 2) << 5 | 0x40 >> 3;
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            // Left and top belong to the clip window, right and bottom do not, so 2,1 to 4,3 holds
            // four pixels. The loops run a little past it on all sides to catch a clear that
            // spills over.
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
            EXPECT_EQ(back[static_cast<size_t>(y * 640 + x)], inside ? colour : 0) << x << "," << y;
            EXPECT_EQ(depth[static_cast<size_t>(y * 640 + x)], inside ? 0x1234 : 0) << x << "," << y;
        }
    }
}

TEST_F(Glide, TexturesGoIntoTheUnitsMemoryAndReportWhatDoesNotFit) {
    ASSERT_NE(open640(), 0u);
    // The lambda captures nothing so that it can pass as a plain function pointer, and so it can
    // reach only a static string. Being static, the string is emptied first in case the test is
    // repeated.
    static std::string lastError;
    lastError.clear();
    grErrorSetCallback([](const char* message, bool) { lastError = message; });

    // 4 by 2 texels (aspect 2:1) at 16 bits, one level: 16 bytes.
    uint16_t texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Level 2 makes the longer side 4 and aspect 1 halves the height, so the texture is 4 by 2
    // texels of 2 bytes.
    GrTexInfo info{2, 2, 1, GR_TEXFMT_RGB_565, texels};
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info), 16u);
    // Levels 2, 1 and 0 are 4 by 2, 2 by 1 and 1 by 1. The height stops at one texel, and the sum
    // of 22 bytes is rounded up to 24.
    EXPECT_EQ(grTexCalcMemRequired(0, 2, 1, GR_TEXFMT_RGB_565), 24u);  // 16 + 4 + 2, to 8 bytes
    const uint32_t top = grTexMaxAddress(GR_TMU0);
    EXPECT_EQ(grTexMinAddress(GR_TMU0), 0u);
    EXPECT_EQ(top, 2u << 20);
    // The 16 bytes end exactly at the top of the 2 MiB, the last place where this texture fits, so
    // no error may be reported.
    grTexDownloadMipMap(GR_TMU0, top - 16, GR_MIPMAPLEVELMASK_BOTH, &info);
    EXPECT_TRUE(lastError.empty());
    const std::vector<uint8_t> stored = glideTextureMemory(GR_TMU0, top - 16, 16);
    EXPECT_EQ(std::memcmp(stored.data(), texels, 16), 0);

    // From here 8 of the 16 bytes would lie past the top. The call returns nothing, so the error
    // callback is how the refusal is seen.
    grTexDownloadMipMap(GR_TMU0, top - 8, GR_MIPMAPLEVELMASK_BOTH, &info);
    EXPECT_NE(lastError.find("outside texture memory"), std::string::npos);
    // The message is emptied so that the next check cannot pass on the old one.
    lastError.clear();
    grTexDownloadMipMap(2, 0, GR_MIPMAPLEVELMASK_BOTH, &info);  // the board has two units
    EXPECT_FALSE(lastError.empty());
}

TEST_F(Glide, TheVertexLayoutKeepsEnabledParametersAndResetsToNone) {
    ASSERT_NE(open640(), 0u);
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_PARGB, 28, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Z, 8, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Z, 8, GR_PARAM_DISABLE);
    // Three parameters were enabled and Z was taken out again, which leaves XY and PARGB.
    EXPECT_EQ(glideRenderState().vertexParams, 2u);
    EXPECT_TRUE(grReset(GR_VERTEX_PARAMETER));
    EXPECT_EQ(glideRenderState().vertexParams, 0u);
}

TEST_F(Glide, TextureFilesAreReadWithTheirHeaderAndBigEndianTexels) {
    TempDir dir;
    const std::string name = dir.path() + "/tex.3df";
    // The range and the ratio are given in texels here, while Gu3dfInfo holds them as powers of
    // two: a largest side of 2 becomes level 1, and 2 to 1 becomes aspect 1.
    std::string bytes = "3df v1.0\nrgb565\nlod range: 1 2\naspect ratio: 2 1\n";
    // The 2 by 1 level and the 1 by 1 level: three texels.
    bytes += std::string("\x12\x34\x56\x78\x9a\xbc", 6);
    const FileHandle file = openFile(windowsPath(name).c_str(), FileCreation::createAlways, FileAccess::readWrite);
    ASSERT_NE(file, 0u);
    uint32_t written = 0;
    ASSERT_TRUE(writeFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
    // The file is closed before the library opens it by name, so the written bytes are complete by
    // then.
    closeFile(file);

    Gu3dfInfo info{};
    // Loading takes two steps: this call reads the header and fills in the sizes, then the caller
    // puts a buffer of at least memRequired bytes into info.data for gu3dfLoad.
    ASSERT_TRUE(gu3dfGetInfo(windowsPath(name).c_str(), &info));
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 1u);
    EXPECT_EQ(info.largeLod, 1);
    EXPECT_EQ(info.aspectRatio, 1);
    EXPECT_EQ(info.format, GR_TEXFMT_RGB_565);
    // Three texels of 2 bytes are 6, rounded up to 8, which is just what the four texels below
    // hold.
    EXPECT_EQ(info.memRequired, 8u);
    uint16_t texels[4] = {};
    info.data = texels;
    ASSERT_TRUE(gu3dfLoad(windowsPath(name).c_str(), &info));
    // The bytes 12 34 in the file become the number 0x1234, so they are swapped on a little-endian
    // machine. The single texel of the smaller level follows the two of the larger one, at index
    // 2.
    EXPECT_EQ(texels[0], 0x1234);
    EXPECT_EQ(texels[2], 0x9abc);
    EXPECT_FALSE(gu3dfGetInfo((windowsPath(dir.path()) + "\\missing.3df").c_str(), &info));
}

}  // namespace
