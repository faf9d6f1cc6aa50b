// Texture sets built from pictures in memory and from files, through the 3D
// device table: one descriptor per image with the log2 of its stored sides,
// sides that are not powers of two refused, and nothing left allocated on
// any failure.
#include "engine3d/texture_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "display/sprite_set.h"
#include "engine3d/device3d_services.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/gfx_builder.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives 0 for success, so a call that unexpectedly succeeds fails the comparison with an error
// code.
template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

// Taken before and after a call, the two totals must match if the call left no block allocated.
uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

// An uncropped 8-bit image on palette 0. Each pixel is index 1, which pictureOf makes white.
GfxImage image8(int32_t storedWidth, int32_t storedRows) {
    return {.width = storedWidth,
            .height = storedRows,
            .palette = 0,
            .storedWidth = storedWidth,
            .storedRows = storedRows,
            .indices = std::vector<uint8_t>(size_t(storedWidth) * size_t(storedRows), 1)};
}

// The direct-colour counterpart of image8: palette -1 marks an image without a palette, and the
// pixels go in colours instead of indices.
GfxImage image32(int32_t storedWidth, int32_t storedRows) {
    return {.width = storedWidth,
            .height = storedRows,
            .palette = -1,
            .storedWidth = storedWidth,
            .storedRows = storedRows,
            .colours = std::vector<uint32_t>(size_t(storedWidth) * size_t(storedRows), 0xFF102030)};
}

// The palette is added even when no image uses it, so palette 0 exists for each image8 in the
// list.
Bytes pictureOf(const std::vector<GfxImage>& images) {
    GfxBuilder builder;
    builder.palette({0xFF000000, 0xFFFFFFFF});
    for (const GfxImage& image : images) builder.image(image);
    return builder.build();
}

// The same picture with its directory and pixels moved on by a byte: a
// directory may lie at any offset.
Bytes withDirectoryOffBoundary(Bytes picture) {
    // Both values are read before the insertion, while the header still describes the old layout.
    const size_t at = getU32(picture, GfxBuilder::kDirectoryOffset);
    const uint32_t images = getU32(picture, GfxBuilder::kImageCount);
    picture.insert(picture.begin() + long(at), 0);
    putU32(picture, GfxBuilder::kDirectoryOffset, uint32_t(at + 1));
    for (uint32_t n = 0; n < images; ++n) {
        // Entries are 32 bytes long and hold their pixel offset at byte 12. The pixels follow the
        // directory and moved with it, so each offset grows by one too; without that the images
        // would start a byte early.
        const size_t pixelOffset = at + 1 + 32 * n + 12;
        putU32(picture, pixelOffset, getU32(picture, pixelOffset) + 1);
    }
    // The header's total must grow with the inserted byte, or it would no longer match the length
    // of the picture.
    putU32(picture, GfxBuilder::kTotalSize, uint32_t(picture.size()));
    return picture;
}

// Each test gets its own heap, started in SetUp and shut down in TearDown, so a block left by one
// test can't change the free totals of the next.
class TextureSets : public testing::Test {
protected:
    void SetUp() override { memInit(); }
    void TearDown() override { memShutdown(); }

    // A heap block holding the bytes, as a loader would have it.
    static SpriteSet* inHeap(const Bytes& bytes) {
        // The block comes through the memoryServices table, the same slot that a test may
        // override, so pictures have to be allocated before such an override is installed.
        Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(bytes.size()));
        EXPECT_TRUE(block.has_value());
        if (!block) return nullptr;
        std::memcpy(*block, bytes.data(), bytes.size());
        return static_cast<SpriteSet*>(*block);
    }
};

// The expected logs come from the stored sides, not the frame: the cropped image has a 64 x 64
// frame but stores 32 x 16, which gives 5 and 4. A side of 1 gives 0, and a picture without images
// gives a valid set with no descriptors.
TEST_F(TextureSets, OneDescriptorPerImageWithTheLog2OfItsStoredSides) {
    struct Log2 {
        uint32_t width;
        uint32_t height;
    };
    GfxImage cropped = image8(32, 16);  // a 64 x 64 frame that stores 32 x 16 of it
    cropped.width = 64;
    cropped.height = 64;
    cropped.xOffset = 5;
    struct Case {
        const char* what;
        Bytes picture;
        std::vector<Log2> expected;
    };
    const Case cases[] = {
        {"every image 64 x 32", pictureOf({image8(64, 32), image8(64, 32), image32(64, 32)}),
         {{6, 5}, {6, 5}, {6, 5}}},
        {"sizes mixed", pictureOf({image32(1, 1), image8(256, 128), image8(2, 512), image32(1024, 1)}),
         {{0, 0}, {8, 7}, {1, 9}, {10, 0}}},
        {"the stored rectangle counts", pictureOf({cropped}), {{5, 4}}},
        {"a directory off a 4-byte boundary", withDirectoryOffBoundary(pictureOf({image32(8, 4), image8(4, 2)})),
         {{3, 2}, {2, 1}}},
        {"no images", pictureOf({}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteSet* picture = inHeap(c.picture);
        // Measured after the picture is allocated, so the comparison below covers just the texture
        // set.
        const uint32_t free = freeTotal();
        Result<TextureSet*> made = device3DServices.dev3dCreateTextureSet(picture);
        ASSERT_TRUE(made.has_value()) << std::hex << made.error();
        TextureSet* set = *made;
        EXPECT_EQ(set->picture, picture);
        ASSERT_EQ(set->imageCount, c.expected.size());
        // A set drops duplicates, so its size equals the image count only if no two descriptors
        // share a serial.
        std::set<uint32_t> serials;
        for (uint32_t n = 0; n < set->imageCount; ++n) {
            const TextureDescriptor& d = textureSetDescriptors(set)[n];
            EXPECT_EQ(d.deviceTexture, nullptr);
            EXPECT_EQ(d.widthLog2, c.expected[n].width) << n;
            EXPECT_EQ(d.heightLog2, c.expected[n].height) << n;
            EXPECT_EQ(d.picture, picture);
            EXPECT_EQ(d.imageIndex, n);
            // The descriptor points at the image's own directory entry.
            const auto* entry = spriteBytes(picture) + picture->directoryOffset + 32 * n;
            EXPECT_EQ(d.image, entry);
            EXPECT_NE(d.serial, 0u);
            serials.insert(d.serial);
        }
        EXPECT_EQ(serials.size(), set->imageCount) << "every descriptor its own serial";
        // Freeing the set hands the picture back still allocated, and the caller must free it. The
        // free total therefore returns to its value from before the set was made, with the picture
        // still in the heap.
        EXPECT_EQ(device3DServices.dev3dFreeTextureSet(set), picture);
        EXPECT_EQ(freeTotal(), free);
        (void)memoryServices.memFree(picture);
    }
}

TEST_F(TextureSets, BuildingPreparesThePicture) {
    SpriteSet* picture = inHeap(pictureOf({image8(4, 4)}));
    // A value that preparing would not produce. If building the set skipped the palette, this
    // would still be there afterwards.
    spritePalette(picture, 0)[1].prepared = 0x12345678;
    Result<TextureSet*> set = device3DServices.dev3dCreateTextureSet(picture);
    ASSERT_TRUE(set.has_value());
    // Before any mode set the prepared colour is the colour itself.
    EXPECT_EQ(spritePalette(picture, 0)[1].prepared, 0xFFFFFFFFu);
    device3DServices.dev3dFreeTextureSet(*set);
}

// Each refusal must come with its own error code and an unchanged free total. The picture stays
// with the caller, which frees it after a failed call as well.
TEST_F(TextureSets, BadPicturesAreRefusedAndLeaveNothingAllocated) {
    Bytes pixelsOutside = pictureOf({image8(8, 8)});
    // Byte 12 of entry 0 is the pixel offset. Set to the picture's size, it points just past the
    // last byte, so none of the 64 pixels lie inside.
    putU32(pixelsOutside, GfxBuilder().palette({}).entryField(0, 12), uint32_t(pixelsOutside.size()));
    Bytes notGfx = pictureOf({image8(8, 8)});
    // Breaks the first byte of the magic and leaves the rest of the picture intact.
    notGfx[0] = 'p';
    // Zero needs its own case because the common test n & (n - 1) == 0 also accepts 0.
    GfxImage zeroWide = image8(0, 8);
    struct Case {
        const char* what;
        Bytes picture;
        ErrorNumber error;
    };
    const Case cases[] = {
        {"a stored width of 48", pictureOf({image8(48, 32)}), kErrTextureSideNotPowerOfTwo},
        {"a stored row count of 24", pictureOf({image32(32, 24)}), kErrTextureSideNotPowerOfTwo},
        {"a stored width of 0", pictureOf({zeroWide}), kErrTextureSideNotPowerOfTwo},
        {"the last image of several", pictureOf({image8(16, 16), image8(64, 64), image8(3, 4)}),
         kErrTextureSideNotPowerOfTwo},
        {"not a gfx picture", notGfx, kErrNotSpriteSet},
        {"pixels past the end", pixelsOutside, kErrNotSpriteSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteSet* picture = inHeap(c.picture);
        const uint32_t free = freeTotal();
        EXPECT_EQ(errorOf(device3DServices.dev3dCreateTextureSet(picture)), c.error);
        EXPECT_EQ(freeTotal(), free);
        (void)memoryServices.memFree(picture);
    }
    EXPECT_EQ(errorOf(device3DServices.dev3dCreateTextureSet(nullptr)), kErrNotSpriteSet);
}

// Stands in for memAlloc and refuses every size with a fixed error, which the caller must pass on
// unchanged.
Result<void*> noMemory(uint32_t) { return failWith(kErrHeapNoFit); }

TEST_F(TextureSets, NoMemoryForTheSetIsTheMemoryManagersError) {
    // Allocated before the override, because inHeap uses the slot that is about to refuse.
    SpriteSet* picture = inHeap(pictureOf({image8(8, 8)}));
    SlotOverride refuse(memoryServices.memAlloc, noMemory);
    EXPECT_EQ(errorOf(device3DServices.dev3dCreateTextureSet(picture)), kErrHeapNoFit);
}

TEST_F(TextureSets, FreeingNoSetReturnsNoPicture) {
    const uint32_t free = freeTotal();
    EXPECT_EQ(device3DServices.dev3dFreeTextureSet(nullptr), nullptr);
    EXPECT_EQ(freeTotal(), free);
}

// Adds a temporary working directory to the heap of TextureSets, so the tests can use relative
// names under tex. TearDown leaves the directory before the fixture's members, and with them dir_,
// are destroyed.
class TextureFiles : public TextureSets {
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        TextureSets::SetUp();
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        fs::create_directories("tex");
    }
    void TearDown() override {
        fs::current_path(old_);
        TextureSets::TearDown();
    }
    TempDir dir_;
    fs::path old_;
};

TEST_F(TextureFiles, LoadedSetsHoldTheFileAndAreFreedWhole) {
    writeFileBytes("tex/ground.gfx", pictureOf({image8(64, 32), image32(128, 128)}));
    const uint32_t free = freeTotal();
    // The name differs from the file on disk in case and separator, so loading it also shows that
    // the file services resolve such names.
    char16_t name[] = u"TEX\\Ground.gfx";
    Result<TextureSet*> set = device3DServices.dev3dLoadTextureFile(name);
    ASSERT_TRUE(set.has_value()) << std::hex << set.error();
    ASSERT_EQ((*set)->imageCount, 2u);
    EXPECT_EQ(textureSetDescriptors(*set)[0].widthLog2, 6u);
    EXPECT_EQ(textureSetDescriptors(*set)[1].heightLog2, 7u);
    EXPECT_TRUE(spriteHasMagic((*set)->picture));
    // Unlike dev3dFreeTextureSet, this also releases the picture, since the load allocated it. The
    // free total returns to its value from before the load.
    device3DServices.dev3dFreeTextureFile(*set);
    EXPECT_EQ(freeTotal(), free);
}

// When a file loads but no set can be made from it, the routine itself must free the file's block,
// because the caller receives just an error and has no pointer to free.
TEST_F(TextureFiles, FilesThatGiveNoSetAreGivenBack) {
    Bytes truncated = pictureOf({image8(8, 8)});
    truncated.resize(truncated.size() - 1);  // the total size now claims a byte the file lacks
    struct Case {
        const char* what;
        Bytes content;
        ErrorNumber error;
    };
    const Case cases[] = {
        {"a side of 48", pictureOf({image8(48, 32)}), kErrTextureSideNotPowerOfTwo},
        {"a palette file", buildPal({{0xFFFFFFFF, 0}}), kErrNotSpriteSet},
        {"a truncated picture", truncated, kErrNotSpriteSet},
        {"an empty file", Bytes{}, kErrNotSpriteSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes("tex/bad.gfx", c.content);
        const uint32_t free = freeTotal();
        char16_t name[] = u"tex\\bad.gfx";
        EXPECT_EQ(errorOf(device3DServices.dev3dLoadTextureFile(name)), c.error);
        EXPECT_EQ(freeTotal(), free);
    }
    const uint32_t free = freeTotal();
    char16_t missing[] = u"tex\\missing.gfx";
    // A second copy of the name, so each call has its own buffer to work on.
    char16_t loaderName[] = u"tex\\missing.gfx";
    // The expected code is taken from the loader itself: a missing file must report the loader's
    // error unchanged. The check against 0 matters because errorOf gives 0 for success.
    const ErrorNumber loaderError = errorOf(fileLoadSized(loaderName));
    ASSERT_NE(loaderError, 0u);
    EXPECT_EQ(errorOf(device3DServices.dev3dLoadTextureFile(missing)), loaderError);
    EXPECT_EQ(freeTotal(), free);
}

// The file routines reach the set through slots 8 and 9, so a hardware
// variant installed there serves them too.
std::vector<std::string> slotCalls;
SpriteSet* builtFrom = nullptr;

// Notes the call and the picture, then passes it on to the software routine, so the load still
// yields a real set.
Result<TextureSet*> recordingCreate(SpriteSet* picture) {
    slotCalls.push_back("create");
    builtFrom = picture;
    return dev3dSoftCreateTextureSet(picture);
}
// Logs a null set under its own name, so the test can tell that the call reached the slot even
// with nothing to free.
SpriteSet* recordingFree(TextureSet* set) {
    slotCalls.push_back(set != nullptr ? "free" : "free none");
    return dev3dSoftFreeTextureSet(set);
}

TEST_F(TextureFiles, TheFileRoutinesGoThroughTheSetSlots) {
    SlotOverride create(device3DServices.dev3dCreateTextureSet, recordingCreate);
    SlotOverride release(device3DServices.dev3dFreeTextureSet, recordingFree);
    // The log is a global and would otherwise keep entries from an earlier run of the test.
    slotCalls.clear();
    writeFileBytes("tex/room.gfx", pictureOf({image8(16, 16)}));
    const uint32_t free = freeTotal();
    char16_t name[] = u"tex\\room.gfx";
    Result<TextureSet*> set = device3DServices.dev3dLoadTextureFile(name);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(builtFrom, (*set)->picture);
    device3DServices.dev3dFreeTextureFile(*set);
    // Null is not filtered out by the file routine: it reaches the slot too, which gives the
    // \"free none\" entry.
    device3DServices.dev3dFreeTextureFile(nullptr);
    EXPECT_EQ(slotCalls, (std::vector<std::string>{"create", "free", "free none"}));
    EXPECT_EQ(freeTotal(), free);
}

}  // namespace
