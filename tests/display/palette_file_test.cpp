// Palette files in memory: checked, never converted.
#include "display/palette_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "display_fixture.h"

namespace {

using PaletteFiles = DisplayTest;

// Each entry is a colour and its prepared word. The prepared words are unrelated to the colours,
// so a recomputed one would show up.
const std::vector<PalEntry> kEntries = {{0xFF102030, 0x12345678}, {0x80FFFFFF, 0xDEADBEEF}, {0, 7}};

TEST_F(PaletteFiles, PreparingKeepsBothWordsAsStored) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    const Bytes built = buildPal(kEntries);
    auto* file = inHeap<PaletteFile>(built);
    Result<PaletteFile*> prepared = displayServices.palPrepare(file);
    ASSERT_TRUE(prepared.has_value());
    // Preparing works in place: the caller gets the same block back, and the next check compares
    // all its bytes, header included.
    EXPECT_EQ(*prepared, file);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(file), reinterpret_cast<uint8_t*>(file) + built.size()), built);
    EXPECT_EQ(file->count, 3u);
    EXPECT_EQ(palEntries(file)[1].prepared, 0xDEADBEEFu);
    EXPECT_EQ(displayServices.palUnprepare(file), file);
}

TEST_F(PaletteFiles, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Each case spoils one field of a good three-entry file: the magic, the total size at offset 4
    // or the count at 0xB0. An entry takes 8 bytes, so a count of 0x20000000 makes 2^32 bytes,
    // which is 0 in 32 bits and would pass a size check done in that width.
    const Case cases[] = {
        {"magic of a sprite set", [](Bytes& f) { std::memcpy(f.data(), "gfx", 4); }},
        {"count beyond the file", [](Bytes& f) { putU32(f, 0xB0, 4); }},
        {"count wrapping 32 bits", [](Bytes& f) { putU32(f, 0xB0, 0x20000000); }},
        {"total size beyond the block", [](Bytes& f) { putU32(f, 4, uint32_t(f.size()) + 8); }},
        {"total size below the header", [](Bytes& f) { putU32(f, 4, 0x100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = buildPal(kEntries);
        c.damage(damaged);
        EXPECT_EQ(errorOf(palValidate(damaged.data(), uint32_t(damaged.size()))), kErrNotPaletteFile);
        // palPrepare and palCopy are given no block size, so the file that claims 8 bytes more
        // than it has is tried only through palValidate.
        if (getU32(damaged, 4) <= damaged.size()) {
            auto* file = inHeap<PaletteFile>(damaged);
            EXPECT_EQ(errorOf(displayServices.palPrepare(file)), kErrNotPaletteFile);
            const uint32_t free = freeTotal();
            EXPECT_EQ(errorOf(displayServices.palCopy(file)), kErrNotPaletteFile);
            // A refused copy must not leave a block allocated.
            EXPECT_EQ(freeTotal(), free);
        }
    }
    EXPECT_EQ(errorOf(displayServices.palPrepare(nullptr)), kErrNotPaletteFile);
    EXPECT_EQ(errorOf(displayServices.palCopy(nullptr)), kErrNotPaletteFile);
    // A palette with no entries is still a valid file.
    const Bytes empty = buildPal({});
    EXPECT_TRUE(palValidate(empty.data(), uint32_t(empty.size())).has_value());
}

TEST_F(PaletteFiles, CopiesAreIndependentBlocks) {
    auto* file = inHeap<PaletteFile>(buildPal(kEntries));
    // Measured after the source is in the heap, so that only the copy can change the total.
    const uint32_t free = freeTotal();
    Result<PaletteFile*> copy = displayServices.palCopy(file);
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(*copy, file);
    EXPECT_EQ(palEntries(*copy)[0].colour, 0xFF102030u);
    EXPECT_EQ(palEntries(*copy)[2].prepared, 7u);
    displayServices.palFreeCopy(*copy);
    EXPECT_EQ(freeTotal(), free);
    // Null has no check after it: the call just has to return.
    displayServices.palFreeCopy(nullptr);
}

}  // namespace
