// Sprite sets in memory: checking, preparing for the screen, copying, image
// sizes and hit tests.
#include "display/sprite_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "display_fixture.h"

namespace {

using SpriteSets = DisplayTest;

// Two palettes, an 8-bit 3 × 2 image with a 1-pixel offset inside a 5 × 4
// frame, and a 2 × 2 direct-colour image.
GfxBuilder sampleSet() {
    GfxBuilder b;
    // The alphas 0, 0x80, 0xFF and 1 cover both sides of the visibility limit in the hit tests.
    b.palette({0x00000000, 0x80FF0000, 0xFF00FF00, 0x01000000, 0xFFFFFFFF});
    // No image uses this palette. It shows that preparing covers every palette, not just those in
    // use.
    b.palette({0xFF123456});
    GfxImage shaped;
    shaped.width = 5;
    shaped.height = 4;
    shaped.palette = 0;
    shaped.xOffset = 1;
    shaped.yOffset = 1;
    // The stored 3 × 2 pixels cover columns 1 to 3 and rows 1 to 2 of the frame; the rest of the 5
    // × 4 has no data and counts as transparent.
    shaped.storedWidth = 3;
    shaped.storedRows = 2;
    shaped.indices = {1, 0, 3,  //
                      2, 4, 0};
    b.image(shaped);
    b.image32(2, 2, {0xFF0000FF, 0x00FFFFFF, 0x01000000, 0x7F00FF00});
    return b;
}

TEST_F(SpriteSets, PreparedEntriesAreScreenPixelsWithTheColoursAlpha) {
    struct Case {
        const PixelFormat* format;
        uint32_t colour, prepared;
    };
    // The prepared value keeps the alpha in its top byte and puts the screen pixel below it. In
    // 565, 0x00070307 loses all its bits (7 >> 3 and 3 >> 2 are 0); in 555, full green is 31 << 5
    // = 0x03E0.
    const Case cases[] = {
        {&kFormat565, 0x80FF0000, 0x8000F800}, {&kFormat565, 0xFFFFFFFF, 0xFF00FFFF},
        {&kFormat565, 0x00070307, 0x00000000}, {&kFormat555, 0xFF00FF00, 0xFF0003E0},
        {&kFormat555, 0x40FFFFFF, 0x40007FFF}, {&kFormat888, 0x12345678, 0x12345678},
        {&kFormat888, 0x00000000, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format->name << " colour " << std::hex << c.colour);
        ASSERT_TRUE(setMode(*c.format).has_value());
        auto* set = inHeap<SpriteSet>(GfxBuilder().palette({c.colour}).build());
        ASSERT_TRUE(displayServices.spritePrepare(set).has_value());
        EXPECT_EQ(spritePalette(set, 0)[0].prepared, c.prepared);
        // The source colour has to survive, since a later mode or level change prepares from it
        // again.
        EXPECT_EQ(spritePalette(set, 0)[0].colour, c.colour);
        ASSERT_TRUE(memoryServices.memFree(set).has_value());
    }
}

TEST_F(SpriteSets, PreparingFollowsLevelsAndIsIdempotent) {
    ASSERT_TRUE(setMode(kFormat888).has_value());
    displayServices.dispSetColourLevels(0x10000, 0x800000);
    auto* set = inHeap<SpriteSet>(sampleSet().build());
    ASSERT_TRUE(displayServices.spritePrepare(set).has_value());
    const Bytes once(spriteBytes(set), spriteBytes(set) + set->totalSize);
    ASSERT_TRUE(displayServices.spritePrepare(set).has_value());
    // Preparing has to start from the colour, not from the last prepared value: 0x12 raised by 128
    // is 0x92, and raising that again would end at the top, 0xFF. Comparing the whole set also
    // catches writes outside the entries.
    EXPECT_EQ(Bytes(spriteBytes(set), spriteBytes(set) + set->totalSize), once);
    // 0xFF123456 brightened by 128 steps; 0xFFFFFFFF stays at the top.
    EXPECT_EQ(spritePalette(set, 1)[0].prepared, 0xFF92B4D6u);
    EXPECT_EQ(spritePalette(set, 0)[4].prepared, 0xFFFFFFFFu);
    // Unpreparing leaves everything as it was.
    EXPECT_EQ(displayServices.spriteUnprepare(set), set);
    EXPECT_EQ(Bytes(spriteBytes(set), spriteBytes(set) + set->totalSize), once);
}

TEST_F(SpriteSets, SetWithoutPalettesPreparesAndStaysUnchanged) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    // A direct-colour pixel is not converted by preparing. Turned into a 565 entry, this one would
    // read 0xFF00FFFF.
    const Bytes built = GfxBuilder().image32(1, 1, {0xFFFFFFFF}).build();
    auto* set = inHeap<SpriteSet>(built);
    ASSERT_TRUE(displayServices.spritePrepare(set).has_value());
    EXPECT_EQ(Bytes(spriteBytes(set), spriteBytes(set) + built.size()), built);
}

TEST_F(SpriteSets, BeforeTheFirstModePreparedIsTheColour) {
    auto* set = inHeap<SpriteSet>(sampleSet().build());
    ASSERT_TRUE(displayServices.spritePrepare(set).has_value());
    // The builder leaves the prepared fields at 0, so this value shows that preparing did write,
    // even with no screen format to convert to.
    EXPECT_EQ(spritePalette(set, 0)[1].prepared, 0x80FF0000u);
}

TEST_F(SpriteSets, DamagedSetsAreRefused) {
    const GfxBuilder b = sampleSet();
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Overwrites one 32-bit field of an image's 32-byte directory entry: 0 and 4 are the full
    // size, 8 the palette, 12 the pixel offset, 16 and 20 the offsets in the frame, 24 and 28 the
    // stored size. The position comes from the intact builder, so it does not depend on the
    // damaged bytes.
    const auto field = [&b](Bytes& s, size_t image, size_t offset, uint32_t v) {
        putU32(s, b.entryField(image, offset), v);
    };
    // Several values are picked to look harmless after 32-bit wrapping: 0x200000 palettes of 0x800
    // bytes and 0x8000000 entries of 32 bytes both come to 2^32, thus 0. Image 1 needs 2 × 2 × 4 =
    // 16 bytes, so pixels starting 15 before the end run over by a single byte, and from
    // 0xFFFFFFF8 they would wrap round to 8.
    const Case cases[] = {
        {"magic of a palette file", [](Bytes& s) { std::memcpy(s.data(), "pal", 4); }},
        {"magic without its zero byte", [](Bytes& s) { s[3] = 'x'; }},
        {"total size beyond the block", [](Bytes& s) { putU32(s, 4, uint32_t(s.size()) + 1); }},
        {"total size below the header", [](Bytes& s) { putU32(s, 4, 0x1FF); }},
        {"palettes beyond the set", [](Bytes& s) { putU32(s, GfxBuilder::kPaletteCount, 3); }},
        {"palette count wrapping 32 bits", [](Bytes& s) { putU32(s, GfxBuilder::kPaletteCount, 0x200000); }},
        {"directory over the palettes",
         [](Bytes& s) { putU32(s, GfxBuilder::kDirectoryOffset, 0x200 + 0x800 * 2 - 32); }},
        {"directory past the end", [](Bytes& s) { putU32(s, GfxBuilder::kDirectoryOffset, uint32_t(s.size()) - 32); }},
        {"image count wrapping 32 bits", [](Bytes& s) { putU32(s, GfxBuilder::kImageCount, 0x8000000); }},
        {"image count beyond the set", [](Bytes& s) { putU32(s, GfxBuilder::kImageCount, 0x10000); }},
        {"palette number equal to the count", [&](Bytes& s) { field(s, 0, 8, 2); }},
        {"negative palette number other than -1", [&](Bytes& s) { field(s, 0, 8, uint32_t(-2)); }},
        {"8-bit image turned direct reads past the end", [&](Bytes& s) { field(s, 0, 8, uint32_t(-1)); }},
        {"pixels past the end", [&](Bytes& s) { field(s, 1, 12, uint32_t(s.size()) - 15); }},
        {"pixel offset wrapping 32 bits", [&](Bytes& s) { field(s, 1, 12, 0xFFFFFFF8); }},
        {"pixels inside the palettes", [&](Bytes& s) { field(s, 0, 12, 0x300); }},
        // Rewriting such pixels in place would rewrite the directory.
        {"pixels over the directory", [&](Bytes& s) { field(s, 0, 12, getU32(s, GfxBuilder::kDirectoryOffset)); }},
        {"pixels ending inside the directory",
         [&](Bytes& s) { field(s, 1, 12, getU32(s, GfxBuilder::kDirectoryOffset) - 4); }},
        {"negative stored width", [&](Bytes& s) { field(s, 0, 24, uint32_t(-3)); }},
        {"negative stored rows", [&](Bytes& s) { field(s, 0, 28, uint32_t(-2)); }},
        {"stored size overflowing 32 bits", [&](Bytes& s) {
             // 0x10000 × 0x10000 pixels are 2^32, which wraps to 0 and would pass for an image
             // with nothing stored.
             field(s, 1, 24, 0x10000);
             field(s, 1, 28, 0x10000);
         }},
        {"rows beyond the pixel data", [&](Bytes& s) { field(s, 0, 28, 100); }},
        {"negative full width", [&](Bytes& s) { field(s, 0, 0, uint32_t(-5)); }},
        {"huge full height", [&](Bytes& s) { field(s, 0, 4, 0x7FFFFFFF); }},
        {"huge x offset", [&](Bytes& s) { field(s, 0, 16, 0x7FFFFFF0); }},
        {"hugely negative y offset", [&](Bytes& s) { field(s, 0, 20, 0x80000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so every set has just the one fault.
        Bytes damaged = b.build();
        c.damage(damaged);
        EXPECT_EQ(errorOf(spriteValidate(damaged.data(), uint32_t(damaged.size()))), kErrNotSpriteSet);
        // spritePrepare gets no length and has to believe the set's own total size. A total larger
        // than the block would send it past the end of the heap block, so that case is checked
        // through spriteValidate alone.
        if (getU32(damaged, 4) <= damaged.size()) {
            // Preparing checks against the set's own size and writes nothing.
            auto* set = inHeap<SpriteSet>(damaged);
            EXPECT_EQ(errorOf(displayServices.spritePrepare(set)), kErrNotSpriteSet);
            EXPECT_EQ(Bytes(spriteBytes(set), spriteBytes(set) + damaged.size()), damaged);
            ASSERT_TRUE(memoryServices.memFree(set).has_value());
        }
    }
    // The undamaged set has to pass, or the refusals above would prove nothing.
    const Bytes sound = b.build();
    EXPECT_TRUE(spriteValidate(sound.data(), uint32_t(sound.size())).has_value());
    // One byte less than the 0x200-byte header.
    EXPECT_EQ(errorOf(spriteValidate(sound.data(), 0x1FF)), kErrNotSpriteSet);
    EXPECT_EQ(errorOf(displayServices.spritePrepare(nullptr)), kErrNotSpriteSet);
}

TEST_F(SpriteSets, EmptyImagesAndTrailingBytesAreSound) {
    GfxBuilder b;
    GfxImage empty;
    empty.width = 8;
    empty.height = 8;
    b.image(empty);  // nothing stored: all transparent
    Bytes set = b.build();
    set.resize(set.size() + 7, 0xEE);  // a loaded block longer than the set
    // The stored total may be smaller than the block, but not larger, as the damaged sets show.
    EXPECT_TRUE(spriteValidate(set.data(), uint32_t(set.size())).has_value());
    auto* s = reinterpret_cast<const SpriteSet*>(set.data());
    // The size reported is that of the frame, though no pixel is stored; the hit test finds
    // nothing in the same frame.
    EXPECT_EQ(spriteImageSize(s, 0), (ImageSize{8, 8}));
    EXPECT_FALSE(spriteHitTest(s, 0, 0, 0, 0, 0));
}

TEST_F(SpriteSets, CopiesAreIndependentAndPrepared) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    auto* original = inHeap<SpriteSet>(sampleSet().build());
    // Taken with the original already in the heap, so only the copy counts.
    const uint32_t free = freeTotal();
    Result<SpriteSet*> copy = displayServices.spriteCopy(original);
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(*copy, original);
    EXPECT_EQ(spritePalette(*copy, 0)[1].prepared, 0x8000F800u);
    // Still the builder's 0: the copy is prepared, the original is not touched.
    EXPECT_EQ(spritePalette(original, 0)[1].prepared, 0u);
    displayServices.spriteFreeCopy(*copy);
    EXPECT_EQ(freeTotal(), free);

    // A damaged original gives no copy and keeps nothing allocated.
    original->paletteCount = 3;
    // Three palettes would reach to 0x200 + 3 × 0x800 = 0x1A00, past the end of a set that holds
    // two palettes and two small images.
    EXPECT_EQ(errorOf(displayServices.spriteCopy(original)), kErrNotSpriteSet);
    EXPECT_EQ(freeTotal(), free);
    original->totalSize = 8;
    // A total of 8 cannot even cover the header, so it must be refused before it serves as the
    // size to allocate and copy.
    EXPECT_EQ(errorOf(displayServices.spriteCopy(original)), kErrNotSpriteSet);
    EXPECT_EQ(errorOf(displayServices.spriteCopy(nullptr)), kErrNotSpriteSet);
    EXPECT_EQ(freeTotal(), free);
}

TEST_F(SpriteSets, CopyReportsTheMemoryManagersError) {
    auto* original = inHeap<SpriteSet>(sampleSet().build());
    // The original goes into the heap first; after this no block is left that could hold its copy.
    Result<MemBlock> all = memoryServices.memAllocLargest();
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(errorOf(displayServices.spriteCopy(original)), kErrHeapNoFit);
    ASSERT_TRUE(memoryServices.memFree(all->block).has_value());
}

TEST_F(SpriteSets, ImageSizeOnlyForImagesOfTheSet) {
    Bytes built = sampleSet().build();
    auto* set = inHeap<SpriteSet>(built);
    // The full 5 × 4 frame, not the 3 × 2 pixels stored.
    EXPECT_EQ(displayServices.spriteImageSize(set, 0), (ImageSize{5, 4}));
    EXPECT_EQ(displayServices.spriteImageSize(set, 1), (ImageSize{2, 2}));
    // Image numbers start at 0, so the count itself is the first one out of range; the largest
    // number guards against a check that wraps.
    EXPECT_EQ(displayServices.spriteImageSize(set, 2), std::nullopt);
    EXPECT_EQ(displayServices.spriteImageSize(set, UINT32_MAX), std::nullopt);
    EXPECT_EQ(displayServices.spriteImageSize(nullptr, 0), std::nullopt);
    // A wrong magic is enough to get no answer, even for an image that is otherwise intact.
    set->magic[0] = 'p';
    EXPECT_EQ(displayServices.spriteImageSize(set, 0), std::nullopt);
}

TEST_F(SpriteSets, HitTestFindsVisiblePixels) {
    // The set is deliberately left unprepared: its prepared entries are still 0, so the hits below
    // can only come from the alpha of the stored colours.
    auto* set = inHeap<SpriteSet>(sampleSet().build());
    // A point is taken relative to the drawing point and then to the image's offset. For (13, 21)
    // drawn at (10, 20) that is (3, 1), then (2, 0), which holds index 3 with alpha 1: a hit. The
    // extreme cases lie 2^32 - 1 apart, more than int32_t can hold, so the difference needs a
    // wider type.
    struct Case {
        uint32_t image;
        int32_t drawX, drawY, pointX, pointY;
        bool hit;
        const char* what;
    };
    // Image 0 drawn at (10, 20): its stored rows start at (11, 21).
    //   row 21: index 1 (alpha 0x80), 0 (alpha 0), 3 (alpha 1)
    //   row 22: index 2 (opaque), 4 (opaque), 0 (alpha 0)
    const Case cases[] = {
        {0, 10, 20, 11, 21, true, "first stored pixel"},
        {0, 10, 20, 12, 21, false, "alpha 0"},
        {0, 10, 20, 13, 21, true, "alpha exactly 1, on the last stored column"},
        {0, 10, 20, 14, 21, false, "one column right of the stored rectangle"},
        {0, 10, 20, 10, 21, false, "left of the stored rectangle, inside the frame"},
        {0, 10, 20, 12, 22, true, "second row"},
        {0, 10, 20, 12, 23, false, "below the stored rows"},
        {0, 10, 20, 9, 21, false, "left of the drawing point"},
        {0, 10, 20, 11, 19, false, "above the drawing point"},
        {1, 0, 0, 0, 0, true, "direct colour, opaque"},
        {1, 0, 0, 1, 0, false, "direct colour, alpha 0"},
        {1, 0, 0, 0, 1, true, "direct colour, alpha 1"},
        {1, 0, 0, 2, 0, false, "past a direct image"},
        {2, 0, 0, 0, 0, false, "image number equal to the count"},
        {1, INT32_MIN, 0, INT32_MAX, 0, false, "a distance beyond 32 bits"},
        {1, INT32_MAX, 0, INT32_MIN, 0, false, "a negative distance beyond 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(displayServices.spriteHitTest(set, c.image, c.drawX, c.drawY, c.pointX, c.pointY), c.hit);
    }
    EXPECT_FALSE(displayServices.spriteHitTest(nullptr, 0, 0, 0, 0, 0));
    // The same point of image 1 was a hit above; with a broken magic it no longer is.
    set->magic[2] = 'y';
    EXPECT_FALSE(displayServices.spriteHitTest(set, 1, 0, 0, 0, 0));
}

}  // namespace
