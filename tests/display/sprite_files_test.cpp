// Sprite sets and palette files read from files: prepared on load, and on
// every failure nothing is left allocated.
#include <gtest/gtest.h>

#include <filesystem>

#include "display/palette_file.h"
#include "display/sprite_set.h"
#include "display_fixture.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs each test inside a temporary directory with a gfx folder, so the relative names given to
// the loaders resolve there. The current directory belongs to the whole process, which is why it
// is saved and restored.
class SpriteFiles : public DisplayTest {
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        DisplayTest::SetUp();
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        fs::create_directories("gfx");
    }
    void TearDown() override {
        // The member dir_ is destroyed after TearDown, so the process has to have left that
        // directory by then.
        fs::current_path(old_);
        DisplayTest::TearDown();
    }
    TempDir dir_;
    fs::path old_;
};

Bytes sampleSet() {
    return GfxBuilder()
        .palette({0x00000000, 0xFF00FF00, 0x80FF0000})
        .image8(0, 2, 1, {1, 2})
        .image32(1, 1, {0xFF0000FF})
        .build();
}

TEST_F(SpriteFiles, LoadedSetsArePreparedAndFreedWhole) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    writeFileBytes("gfx/sample.gfx", sampleSet());
    const uint32_t free = freeTotal();
    // Differs from the name written above in case and separator, and still has to find the file.
    char16_t name[] = u"GFX\\Sample.gfx";
    Result<SpriteSet*> set = displayServices.spriteLoad(name);
    ASSERT_TRUE(set.has_value()) << std::hex << set.error();
    // Loading also prepares: opaque green becomes 63 << 5 = 0x07E0 under its alpha 0xFF, and
    // half-transparent red 0xF800 under 0x80.
    EXPECT_EQ(spritePalette(*set, 0)[1].prepared, 0xFF0007E0u);
    EXPECT_EQ(spritePalette(*set, 0)[2].prepared, 0x8000F800u);
    EXPECT_EQ(displayServices.spriteImageSize(*set, 1), (ImageSize{1, 1}));
    // Point (1, 0) holds index 2, whose alpha 0x80 counts as visible.
    EXPECT_TRUE(displayServices.spriteHitTest(*set, 0, 0, 0, 1, 0));
    displayServices.spriteFree(*set);
    EXPECT_EQ(freeTotal(), free);
}

TEST_F(SpriteFiles, BadSetFilesAreRefusedAndLeaveNothingAllocated) {
    ASSERT_TRUE(setMode(kFormat888).has_value());
    struct Case {
        const char* what;
        Bytes content;
        ErrorNumber error;
    };
    Bytes truncated = sampleSet();
    truncated.resize(truncated.size() - 1);  // the total size now claims one byte more
    Bytes badOffset = sampleSet();
    // Offset 12 of a directory entry is the pixel offset. A builder with one palette puts the
    // directory where the sample's is, so it can name the field. Image 1's pixels then start
    // exactly at the end of the file.
    putU32(badOffset, GfxBuilder().palette({}).entryField(1, 12), uint32_t(badOffset.size()));
    const Case cases[] = {
        {"a palette file", buildPal({{0xFFFFFFFF, 0}}), kErrNotSpriteSet},
        {"a truncated set", truncated, kErrNotSpriteSet},
        {"pixels past the end", badOffset, kErrNotSpriteSet},
        {"shorter than a header", Bytes{'g', 'f', 'x', 0, 8, 0, 0, 0}, kErrNotSpriteSet},
        {"empty", Bytes{}, kErrNotSpriteSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes("gfx/bad.gfx", c.content);
        // Measured per case, so a leak is blamed on the file that caused it.
        const uint32_t free = freeTotal();
        char16_t name[] = u"gfx\\bad.gfx";
        EXPECT_EQ(errorOf(displayServices.spriteLoad(name)), c.error);
        EXPECT_EQ(freeTotal(), free);
    }
    char16_t missing[] = u"gfx\\missing.gfx";
    // A file that cannot be found gives an error other than kErrNotSpriteSet, which is kept for
    // content that was read and refused.
    EXPECT_EQ(errorOf(displayServices.spriteLoad(missing)), 1u);
}

TEST_F(SpriteFiles, PaletteFilesLoadAsStored) {
    writeFileBytes("gfx/colours.pal", buildPal({{0xFF102030, 0x00000BAD}, {0x7F7F7F7F, 1}}));
    const uint32_t free = freeTotal();
    char16_t name[] = u"gfx\\colours.pal";
    Result<PaletteFile*> file = displayServices.palLoad(name);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ((*file)->count, 2u);
    // 0x00000BAD does not follow from its colour 0xFF102030, so finding it again shows that
    // palette files, unlike sets, are not prepared on load.
    EXPECT_EQ(palEntries(*file)[0].prepared, 0x00000BADu);
    EXPECT_EQ(palEntries(*file)[1].colour, 0x7F7F7F7Fu);
    displayServices.palFree(*file);
    EXPECT_EQ(freeTotal(), free);
}

TEST_F(SpriteFiles, BadPaletteFilesAreRefusedAndLeaveNothingAllocated) {
    Bytes truncated = buildPal({{1, 2}, {3, 4}});
    // An entry is 8 bytes, so this cuts the second one in half while the count still says two.
    truncated.resize(truncated.size() - 4);
    const Bytes cases[] = {sampleSet(), truncated, Bytes{'p', 'a', 'l', 0}};
    for (const Bytes& content : cases) {
        writeFileBytes("gfx/bad.pal", content);
        const uint32_t free = freeTotal();
        char16_t name[] = u"gfx\\bad.pal";
        EXPECT_EQ(errorOf(displayServices.palLoad(name)), kErrNotPaletteFile);
        EXPECT_EQ(freeTotal(), free);
    }
    char16_t missing[] = u"gfx\\missing.pal";
    EXPECT_EQ(errorOf(displayServices.palLoad(missing)), 1u);
}

}  // namespace
