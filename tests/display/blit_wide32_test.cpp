// The AVX-512 4-byte row kernels against the plain reference, pixel for
// pixel: every source, target and alpha value of a channel, and random
// blocks of rows of every length and alignment, palette pixels both gathered
// (small calls) and looked up through the palette's byte planes (large ones).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "display/blit_rows.h"
#include "display_fixture.h"
#include "row_compare.h"

namespace {

class Wide32Rows : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (!blit_wide32::usable()) GTEST_SKIP() << "the processor has no AVX-512 (F, BW, DQ, VL, VBMI)";
        ASSERT_TRUE(setMode(kFormat888).has_value());
    }
};

constexpr RowOp kOps[] = {RowOp::Standard, RowOp::StandardRaw, RowOp::Dimmed,
                          RowOp::Tinted,   RowOp::Additive,    RowOp::AdditiveHalf};

// Every pair of source and target channel values under every alpha (for
// the tint, every tint): rows of 86 target pixels whose three channels
// between them take every value (blue 0 to 85, green 86 to 171, red the
// rest), under one source colour whose channels each take every value;
// direct sources and the blended fill. Through a palette (its planes), the
// index is the source value: two rows of 256 × 43 pixels, each pixel's
// index its place mod 256 and its target the place (the second row's plus
// one) mod 86, meet every source value with every target value.
TEST_F(Wide32Rows, EveryValueOfEveryChannel) {
    constexpr int32_t kCount = 86;
    std::vector<uint32_t> targets(kCount);
    for (uint32_t d = 0; d < kCount; ++d) {
        targets[d] = d | (d + 86) << 8 | ((d + 172) & 0xFF) << 16 | (d ^ 0xC3) << 24;
    }
    std::vector<uint32_t> source(kCount);
    constexpr int32_t kIndexedCount = 256 * 43;
    std::vector<uint8_t> indices(kIndexedCount);
    std::vector<uint32_t> indexedTargets(2 * kIndexedCount);
    for (int32_t i = 0; i < kIndexedCount; ++i) {
        indices[i] = static_cast<uint8_t>(i);
        indexedTargets[i] = targets[i % kCount];
        indexedTargets[kIndexedCount + i] = targets[(i + 1) % kCount];
    }
    std::vector<PaletteEntry> palette(256);
    RowFormat format{displayState.colourTable, blendConstants, 0};
    for (RowOp op : {RowOp::Standard, RowOp::Dimmed, RowOp::Tinted, RowOp::Additive, RowOp::AdditiveHalf}) {
        for (uint32_t outer = 0; outer < 256; ++outer) {
            for (uint32_t s = 0; s < 256; ++s) {
                // The prepared word's channels (what the dimmed and the
                // additive rows take) also each take every value.
                const uint32_t alpha = op == RowOp::Tinted ? s : outer;
                palette[s] = {alpha << 24 | s | (255 - s) << 8 | (s ^ 0xA5) << 16,
                              alpha << 24 | (255 - s) | (s ^ 0x5A) << 8 | s << 16};
            }
            {
                const SourceRow row{indices.data(), palette.data()};
                const RowBlock block{2, kIndexedCount, 0};
                std::vector<uint32_t> ref = indexedTargets, fast = indexedTargets;
                if (op == RowOp::Tinted) format.tint = outer << 24 | (outer ^ 0x3C) << 16 | (255 - outer) << 8 | outer;
                blit_scalar::spriteRows32(ref.data(), row, kIndexedCount, block, op, format);
                blit_wide32::spriteRows32(fast.data(), row, kIndexedCount, block, op, format);
                ASSERT_TRUE(sameRows(ref.data(), fast.data(), ref.size()))
                    << "palette: op " << static_cast<int>(op) << " outer " << outer;
            }
            for (uint32_t s = 0; s < 256; ++s) {
                const uint32_t channels = s | (255 - s) << 8 | (s ^ 0xA5) << 16;
                uint32_t colour = outer << 24 | channels;
                if (op == RowOp::Tinted) {
                    colour = s << 24 | channels;
                    format.tint = outer << 24 | (outer ^ 0x3C) << 16 | (255 - outer) << 8 | outer;
                }
                std::fill(source.begin(), source.end(), colour);
                const SourceRow row{reinterpret_cast<const uint8_t*>(source.data()), nullptr};
                std::vector<uint32_t> ref = targets, fast = targets;
                blit_scalar::spriteRow32(ref.data(), row, kCount, op, format);
                blit_wide32::spriteRow32(fast.data(), row, kCount, op, format);
                ASSERT_TRUE(sameRows(ref.data(), fast.data(), kCount))
                    << "op " << static_cast<int>(op) << " outer " << outer << " source " << s;
                if (op == RowOp::Standard && outer != 0 && outer != 255) {
                    ref = targets;
                    fast = targets;
                    blit_scalar::fillBlendRow32(ref.data(), kCount, colour);
                    blit_wide32::fillBlendRow32(fast.data(), kCount, colour);
                    ASSERT_TRUE(sameRows(ref.data(), fast.data(), kCount)) << "fill " << outer << " source " << s;
                }
            }
        }
    }
}

// Blocks of random rows: every length from 1 to 100 and a few long ones,
// the target at every 4-byte offset from a 64-byte boundary and the source
// at every byte offset, palette sources (every index, prepared words as the
// sets prepare them and arbitrary ones) and direct ones in runs of clear,
// opaque, blended and black pixels and of one index, under neutral and
// changed colour levels, read back in place and through another address.
// Rows of up to eight pixels go two to a step. Blocks of eight rows of 64
// pixels and more take the planes; smaller ones hold the first 32 entries
// in registers where every index is below 32 and gather the entries
// otherwise.
TEST_F(Wide32Rows, RandomBlocksOfAnyLengthAndAlignment) {
    struct Shape {
        int32_t rows;
        int32_t minCount, maxCount;
    };
    // Blocks of six rows of 100 to 130 pixels take the planes with every
    // length of a row's last step of sixty-four (36 to 63, 0 to 2). The
    // dimmed and tinted rows there go through their whole steps in loops of
    // their own (rows of one whole step apart) before the rows' last steps:
    // the shapes give rows of one, two and up to ten whole steps, with and
    // without a last step.
    const Shape shapes[] = {{1, 1, 100},   {8, 1, 100},   {3, 1, 9},     {3, 255, 258},
                            {1, 510, 514}, {2, 700, 700}, {6, 100, 130}};
    constexpr int32_t kMaxRows = 8, kMaxCount = 700;
    constexpr int32_t kStride = kMaxCount + 20;
    for (bool neutral : {true, false}) {
        ASSERT_TRUE(setMode(kFormat888).has_value());
        displayServices.dispSetColourLevels(neutral ? 0x10000 : 0x14000, neutral ? 0 : -0x90000);
        Lcg rng{neutral ? 41u : 43u};
        std::vector<PaletteEntry> palette(256);
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t colour = i << 24 | (rng.next() & 0xFFFFFF);
            const uint32_t prepared = (colour & 0xFF000000u) + colourToScreen(*displayState.colourTable, colour);
            palette[i] = {colour, i % 3 == 0 ? rng.next() : prepared};
        }
        // Entries 1 to 10 opaque, as a font's: blocks of indices below 32
        // (smallIndices) hold clear, opaque and blended entries.
        for (uint32_t i = 1; i <= 10; ++i) palette[i].colour |= 0xFF000000u;
        palette[17].colour &= 0xFF000000u;  // black: the additive rows leave it out
        palette[200].colour &= 0xFF000000u;
        // Sources: runs of 1 to 80 pixels of one class (clear, opaque,
        // blended, black, one random index), so that whole steps of each
        // occur; an index's alpha is the index.
        constexpr int32_t kSource = kMaxRows * (kMaxCount + 4) + 128;
        std::vector<uint8_t> indices(kSource), smallIndices(kSource);
        std::vector<uint8_t> colours(4 * kSource);
        for (int32_t i = 0; i < kSource;) {
            const int32_t run = 1 + static_cast<int32_t>(rng.next() % 80);
            const uint32_t kind = rng.next() % 5;
            const uint32_t same = rng.next() % 256;
            for (int32_t n = 0; n < run && i < kSource; ++n, ++i) {
                const uint32_t alpha = kind == 0   ? 0
                                       : kind == 1 ? 255
                                       : kind == 2 ? 1 + rng.next() % 254
                                                   : rng.next() % 256;
                const uint32_t rgb = kind == 3 ? 0 : rng.next() & 0xFFFFFF;
                indices[i] = static_cast<uint8_t>(kind == 4 ? same : alpha);
                const uint32_t small = kind == 0 ? 0 : kind == 1 ? 1 + same % 10 : kind == 3 ? 17 : 11 + same % 21;
                // Now and then 32, the first index not held.
                smallIndices[i] = static_cast<uint8_t>(kind == 4 ? (same % 4 == 0 ? 32 : same % 32) : small);
                const uint32_t c = alpha << 24 | rgb;
                std::memcpy(&colours[4 * i], &c, 4);
            }
        }
        alignas(64) static uint32_t ref[2 * kMaxRows * kStride + 16], fast[2 * kMaxRows * kStride + 16];
        for (RowOp op : kOps) {
            const RowFormat base{displayState.colourTable, blendConstants, rng.next() | 0x80000000u};
            for (const Shape& shape : shapes) {
                for (int32_t count = shape.minCount; count <= shape.maxCount; ++count) {
                    const int32_t targetAt = count % 16, sourceAt = count % 64;
                    for (int kind = 0; kind < 3; ++kind) {
                        const bool indexed = kind != 2;
                        for (bool readBack : {false, true}) {
                            SCOPED_TRACE(testing::Message()
                                         << "neutral " << neutral << " op " << static_cast<int>(op) << " rows "
                                         << shape.rows << " count " << count << " source kind " << kind
                                         << " read back " << readBack);
                            // Kinds: any index, indices below 32, direct colours.
                            const SourceRow row =
                                kind == 0   ? SourceRow{indices.data() + sourceAt, palette.data()}
                                : kind == 1 ? SourceRow{smallIndices.data() + sourceAt, palette.data()}
                                            : SourceRow{colours.data() + sourceAt, nullptr};
                            const RowBlock block{shape.rows, kStride, (count + 3) * (indexed ? 1 : 4)};
                            // Written into the first half, read through the
                            // second when readBack (as a board's read lock);
                            // what is written then differs from what is read.
                            const int32_t copy = shape.rows * kStride;
                            for (int32_t i = 0; i < 2 * copy; ++i) ref[i] = fast[i] = rng.next();
                            RowFormat format = base;
                            if (readBack) {
                                format.readDistance = std::ptrdiff_t{copy} * 4;
                                for (int32_t i = 0; i < copy; ++i) {
                                    fast[copy + i] = ref[copy + i] = ref[i];
                                    ref[i] = fast[i] = ~ref[i];
                                }
                            }
                            const std::vector<uint32_t> before(fast, fast + copy);
                            blit_scalar::spriteRows32(ref + targetAt, row, count, block, op, format);
                            blit_wide32::spriteRows32(fast + targetAt, row, count, block, op, format);
                            if (readBack) {
                                // The reference writes a pixel it leaves as
                                // read back; a step need not write it.
                                for (int32_t i = 0; i < copy; ++i) {
                                    if (fast[i] == before[i] && ref[i] == ref[copy + i]) fast[i] = ref[i];
                                }
                            }
                            ASSERT_TRUE(sameRows(ref, fast, 2 * size_t(copy)));
                            if (op == RowOp::Standard && !indexed && !readBack) {
                                const RowBlock fillBlock{shape.rows, kStride, 0};
                                const uint32_t colour = base.tint >> 1 | 0x01000000u;
                                blit_scalar::fillBlendRows32(ref + targetAt, count, fillBlock, colour);
                                blit_wide32::fillBlendRows32(fast + targetAt, count, fillBlock, colour);
                                ASSERT_TRUE(sameRows(ref, fast, 2 * size_t(copy)));
                            }
                        }
                    }
                }
            }
        }
    }
}

// The blended fill and the sprite rows of an empty call touch nothing.
TEST_F(Wide32Rows, EmptyCallsWriteNothing) {
    std::vector<uint32_t> target(32, 0x12345678u);
    const std::vector<uint32_t> before = target;
    const uint8_t index = 1;
    std::vector<PaletteEntry> palette(256, PaletteEntry{0xFF102030u, 0xFF102030u});
    const RowFormat format{displayState.colourTable, blendConstants, 0xFFFFFFFFu};
    blit_wide32::spriteRows32(target.data(), {&index, palette.data()}, 0, RowBlock{4, 8, 1}, RowOp::Standard, format);
    blit_wide32::spriteRows32(target.data(), {&index, palette.data()}, 5, RowBlock{0, 8, 1}, RowOp::Standard, format);
    blit_wide32::fillBlendRows32(target.data(), 0, RowBlock{4, 8, 0}, 0x80FFFFFFu);
    blit_wide32::fillBlendRows32(target.data(), -3, RowBlock{4, 8, 0}, 0x80FFFFFFu);
    EXPECT_EQ(target, before);
}

}  // namespace
