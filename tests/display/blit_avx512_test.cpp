// The AVX-512 2-byte row kernels against the plain reference, pixel for
// pixel: every source, target and alpha value of a channel through direct
// colours, through a palette's planes and through its first entries held
// in registers, random blocks of every length
// and alignment on both fixed layouts and one they hand on, and palettes
// changed or taken by turns between calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/blit_rows.h"
#include "display_fixture.h"
#include "row_compare.h"

namespace {

// A 5-6-5 layout with red and blue swapped: neither fixed layout, so the
// AVX-512 entry points hand it on.
constexpr PixelFormat kFormat565Swapped{"565 swapped", 0x001F, 0x07E0, 0xF800, 16};

constexpr RowOp kOps[] = {RowOp::Standard, RowOp::StandardRaw, RowOp::Dimmed,
                          RowOp::Tinted,   RowOp::Additive,    RowOp::AdditiveHalf};

class Avx512Rows : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (!blit_avx512::usable()) GTEST_SKIP() << "the processor has no AVX-512 (F, BW, VL, VBMI)";
    }

    // A palette entry as spritePrepare makes it: the screen pixel under the
    // current colour table, alpha on top.
    static PaletteEntry entryOf(uint32_t colour) {
        return {colour, (colour & 0xFF000000u) + colourToScreen(*displayState.colourTable, colour)};
    }
};

// Every pair of source and target channel values under every alpha (for
// the tint, every tint): one block per alpha, each target row one target
// value, the one source row every source value, through direct colours
// and through a palette whose index is the source value.
TEST_F(Avx512Rows, EveryValueOfEveryChannel) {
    constexpr int32_t kCount = 256, kTargets = 64;
    for (const PixelFormat* f : {&kFormat565, &kFormat555}) {
        ASSERT_TRUE(setMode(*f).has_value());
        const auto put = [](uint32_t value, uint32_t mask) {
            return (value << static_cast<uint32_t>(__builtin_ctz(mask))) & mask;
        };
        std::vector<uint16_t> targets(kCount * kTargets);
        for (uint32_t d = 0; d < kTargets; ++d) {
            const auto px = static_cast<uint16_t>(put(d, f->blue) | put(63 - d, f->green) | put(d ^ 0x15, f->red));
            std::fill_n(targets.begin() + d * kCount, kCount, px);
        }
        std::vector<uint32_t> colours(kCount);
        std::vector<PaletteEntry> palette(256);
        std::vector<uint8_t> indices(kCount);
        for (int32_t i = 0; i < kCount; ++i) indices[i] = static_cast<uint8_t>(i);
        RowFormat format{displayState.colourTable, blendConstants, 0};
        for (RowOp op : {RowOp::Standard, RowOp::Dimmed, RowOp::Tinted, RowOp::Additive, RowOp::AdditiveHalf}) {
            for (uint32_t outer = 0; outer < 256; ++outer) {
                for (uint32_t s = 0; s < 256; ++s) {
                    const uint32_t channels = s | (255 - s) << 8 | (s ^ 0xA5) << 16;
                    colours[s] = (op == RowOp::Tinted ? s : outer) << 24 | channels;
                    palette[s] = entryOf(colours[s]);
                }
                if (op == RowOp::Tinted) format.tint = outer << 24 | (outer ^ 0x3C) << 16 | (255 - outer) << 8 | outer;
                for (bool indexed : {false, true}) {
                    const SourceRow row = indexed ? SourceRow{indices.data(), palette.data()}
                                                  : SourceRow{reinterpret_cast<const uint8_t*>(colours.data()), nullptr};
                    // Every target value for direct colours; the palette's
                    // planes feed the same arithmetic, so fewer there.
                    const RowBlock block{indexed ? 8 : kTargets, kCount, 0};
                    std::vector<uint16_t> ref = targets, fast = targets;
                    blit_scalar::spriteRows16(ref.data(), row, kCount, block, op, format);
                    blit_avx512::spriteRows16(fast.data(), row, kCount, block, op, format);
                    ASSERT_TRUE(sameRows(ref, fast)) << f->name << " op " << static_cast<int>(op) << " outer "
                                                     << outer << " indexed " << indexed;
                }
                if (op == RowOp::Standard && outer != 0 && outer != 255) {
                    for (uint32_t s = 0; s < 256; s += 51) {
                        std::vector<uint16_t> ref = targets, fast = targets;
                        const RowBlock block{kTargets, kCount, 0};
                        blit_scalar::fillBlendRows16(ref.data(), kCount, block, colours[s], format);
                        blit_avx512::fillBlendRows16(fast.data(), kCount, block, colours[s], format);
                        ASSERT_TRUE(sameRows(ref, fast)) << f->name << " fill " << outer << " source " << s;
                    }
                }
            }
        }
    }
}

// Opaque and blended pixels in one step, every channel value both ways:
// under neutral levels an opaque pixel of such a step is blended with the
// weights 0x3FFF and 0 to its screen pixel, which holds for every byte at
// 5 and 6 bits; under changed levels it goes through the table. Row 0 has
// the opaque pixels at even places, row 1 at odd ones, through direct
// colours and through a palette.
TEST_F(Avx512Rows, OpaqueAndBlendedPixelsInOneStep) {
    // The identity itself: ((c × 257) >> 2) × 0x3FFF, high half, cut to
    // 4095, its top n bits, against c's top n bits.
    for (int bits : {5, 6}) {
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t blended = std::min<uint32_t>(4095, ((c * 257) >> 2) * 0x3FFF >> 16);
            ASSERT_EQ(blended >> (12 - bits), c >> (8 - bits)) << bits << " bits, byte " << c;
        }
    }
    constexpr int32_t kCount = 256, kTargets = 8;
    for (const PixelFormat* f : {&kFormat565, &kFormat555}) {
        for (bool neutral : {true, false}) {
            ASSERT_TRUE(setMode(*f).has_value());
            displayServices.dispSetColourLevels(neutral ? 0x10000 : 0x14000, neutral ? 0 : -0x90000);
            std::vector<uint32_t> colours(2 * kCount);
            std::vector<PaletteEntry> palette(256);
            std::vector<uint8_t> indices(2 * kCount);
            for (int32_t row = 0; row < 2; ++row) {
                for (uint32_t s = 0; s < kCount; ++s) {
                    const bool opaque = (s + static_cast<uint32_t>(row)) % 2 == 0;
                    const uint32_t alpha = opaque ? 255 : 1 + (s * 37) % 254;
                    colours[row * kCount + s] = alpha << 24 | (s ^ 0x5A) << 16 | (255 - s) << 8 | s;
                    // Row 1 takes the next entry: its opaque ones at odd places.
                    indices[row * kCount + s] = static_cast<uint8_t>(s + static_cast<uint32_t>(row));
                }
            }
            for (uint32_t i = 0; i < 256; ++i) palette[i] = entryOf(colours[i]);
            Lcg rng{neutral ? 3u : 4u};
            std::vector<uint16_t> targets(2 * kCount * kTargets);
            for (uint16_t& t : targets) t = static_cast<uint16_t>(rng.next());
            const RowFormat format{displayState.colourTable, blendConstants, 0};
            for (bool indexed : {false, true}) {
                // Each pair of rows drawn over kTargets different targets.
                for (int32_t k = 0; k < kTargets; ++k) {
                    const SourceRow row = indexed ? SourceRow{indices.data(), palette.data()}
                                                  : SourceRow{reinterpret_cast<const uint8_t*>(colours.data()), nullptr};
                    const RowBlock block{2, kCount, indexed ? kCount : 4 * kCount};
                    std::vector<uint16_t> ref = targets, fast = targets;
                    uint16_t* at = 2 * kCount * k + ref.data();
                    blit_scalar::spriteRows16(at, row, kCount, block, RowOp::Standard, format);
                    blit_avx512::spriteRows16(2 * kCount * k + fast.data(), row, kCount, block, RowOp::Standard,
                                              format);
                    ASSERT_TRUE(sameRows(ref, fast))
                        << f->name << " neutral " << neutral << " indexed " << indexed << " targets " << k;
                }
            }
        }
    }
}

// Blocks of random rows: every length from 1 to 100, the target at every
// 2-byte offset from a 64-byte boundary and the source at many byte
// offsets, blocks of few rows (small palette blits hold their first
// entries) and of enough rows for the palette's planes, palette and direct sources with
// runs of clear, opaque and blended pixels and of one index, under neutral
// and changed colour levels, read back in place and through another
// address.
TEST_F(Avx512Rows, RandomBlocksOfAnyLengthAndAlignment) {
    constexpr int32_t kMaxCount = 100, kStride = 136, kMaxRows = 256;
    constexpr int32_t kSource = 2 * kMaxCount * 4 + 4096;
    for (const PixelFormat* f : {&kFormat565, &kFormat555, &kFormat565Swapped}) {
        for (bool neutral : {true, false}) {
            ASSERT_TRUE(setMode(*f).has_value());
            displayServices.dispSetColourLevels(neutral ? 0x10000 : 0x14000, neutral ? 0 : -0x90000);
            Lcg rng{neutral ? 51u : 53u};
            std::vector<PaletteEntry> palette(256);
            for (uint32_t i = 0; i < 256; ++i) palette[i] = entryOf(i << 24 | (rng.next() & 0xFFFFFF));
            palette[17].colour &= 0xFF000000u;  // black: the additive rows leave it out
            palette[200].colour &= 0xFF000000u;
            // Sources: runs of 1 to 40 pixels of one class (clear, opaque,
            // blended, black, random), so that whole steps of each occur.
            std::vector<uint8_t> indices(kSource);
            std::vector<uint8_t> colours(4 * kSource);
            for (int32_t i = 0; i < kSource;) {
                const int32_t run = 1 + static_cast<int32_t>(rng.next() % 40);
                const uint32_t kind = rng.next() % 5;
                const uint32_t same = rng.next() % 256;
                for (int32_t n = 0; n < run && i < kSource; ++n, ++i) {
                    const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 1 + rng.next() % 254
                                                                                       : rng.next() % 256;
                    const uint32_t rgb = kind == 3 ? 0 : rng.next() & 0xFFFFFF;
                    indices[i] = static_cast<uint8_t>(kind == 4 ? same : alpha);
                    const uint32_t c = alpha << 24 | rgb;
                    std::memcpy(&colours[4 * i], &c, 4);
                }
            }
            // Two copies of the tallest block, from a 64-byte boundary.
            constexpr size_t kTargetSize = 2 * (kMaxRows * kStride + 64);
            alignas(64) static uint16_t ref[kTargetSize], fast[kTargetSize];
            for (RowOp op : kOps) {
                const RowFormat base{displayState.colourTable, blendConstants, rng.next() | 0x80000000u};
                for (int32_t count = 1; count <= kMaxCount; ++count) {
                    const int32_t targetAt = count % 32, sourceAt = (count * 7) % 64;
                    // Few rows, and enough for the planes (256 pixels).
                    for (int32_t rows : {2, std::max(3, (256 + count - 1) / count)}) {
                        for (bool indexed : {true, false}) {
                            for (bool readBack : {false, true}) {
                                SCOPED_TRACE(testing::Message()
                                             << f->name << " neutral " << neutral << " op " << static_cast<int>(op)
                                             << " count " << count << " rows " << rows << " indexed " << indexed
                                             << " read back " << readBack);
                                const SourceRow row = indexed ? SourceRow{indices.data() + sourceAt, palette.data()}
                                                              : SourceRow{colours.data() + sourceAt, nullptr};
                                const std::ptrdiff_t sourceStride = std::min(count + 3, (kSource - 64) / rows);
                                const RowBlock block{rows, kStride, sourceStride * (indexed ? 1 : 4)};
                                // Written into the first half, read through a
                                // copy in the second when readBack (as a
                                // board's read lock); what is written then
                                // differs from what is read, to show which is
                                // read.
                                const std::ptrdiff_t copy = std::ptrdiff_t{rows} * kStride + 64;
                                for (std::ptrdiff_t i = 0; i < 2 * copy; ++i) {
                                    ref[i] = fast[i] = static_cast<uint16_t>(rng.next());
                                }
                                RowFormat format = base;
                                if (readBack) {
                                    format.readDistance = copy * 2;
                                    for (std::ptrdiff_t i = 0; i < copy; ++i) {
                                        fast[copy + i] = ref[copy + i] = ref[i];
                                        ref[i] = fast[i] = static_cast<uint16_t>(~ref[i]);
                                    }
                                }
                                const std::vector<uint16_t> before(fast, fast + copy);
                                blit_scalar::spriteRows16(ref + targetAt, row, count, block, op, format);
                                blit_avx512::spriteRows16(fast + targetAt, row, count, block, op, format);
                                if (readBack) {
                                    // The reference writes a clear pixel's
                                    // value read back; these rows leave it.
                                    for (std::ptrdiff_t i = 0; i < copy; ++i) {
                                        if (fast[i] == before[i] && ref[i] == ref[copy + i]) fast[i] = ref[i];
                                    }
                                }
                                ASSERT_TRUE(sameRows(ref, fast, 2 * copy));
                                if (op == RowOp::Standard && !indexed) {
                                    const RowBlock fillBlock{rows, kStride, 0};
                                    const uint32_t colour = base.tint >> 1;
                                    blit_scalar::fillBlendRows16(ref + targetAt, count, fillBlock, colour, format);
                                    blit_avx512::fillBlendRows16(fast + targetAt, count, fillBlock, colour, format);
                                    ASSERT_TRUE(sameRows(ref, fast, 2 * copy));
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// Palette blits too small for the planes (a glyph's cell, a short run of
// rows) hold the first 32 entries: blocks of every width from 1 to 40 and
// of 1 to 13 rows (narrow rows go several to a step, some steps part
// empty), their indices all below 32, or mixed with higher ones so that
// some steps look their entries up one by one, under every operation and
// a tint of every strength of alpha.
TEST_F(Avx512Rows, SmallPaletteBlitsBelowAndAboveThirtyTwo) {
    constexpr int32_t kStride = 48, kMaxRows = 13, kSourceStride = 41;
    for (const PixelFormat* f : {&kFormat565, &kFormat555}) {
        ASSERT_TRUE(setMode(*f).has_value());
        Lcg rng{91};
        std::vector<PaletteEntry> palette(256);
        for (uint32_t i = 0; i < 256; ++i) {
            // Clear, opaque and blended entries below 32 and above.
            const uint32_t alpha = i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : rng.next() % 256;
            palette[i] = entryOf(alpha << 24 | (rng.next() & 0xFFFFFF));
        }
        palette[5].colour &= 0xFF000000u;  // black: the additive rows leave it out
        for (bool mixed : {false, true}) {
            std::vector<uint8_t> indices(kSourceStride * kMaxRows);
            for (uint8_t& i : indices) {
                const uint32_t r = rng.next();
                i = static_cast<uint8_t>(mixed && r % 7 == 0 ? 32 + (r >> 8) % 224 : (r >> 8) % 32);
            }
            for (RowOp op : kOps) {
                for (uint32_t tintAlpha : {0x00u, 0x01u, 0x7Fu, 0xFFu}) {
                    const RowFormat format{displayState.colourTable, blendConstants,
                                           tintAlpha << 24 | (rng.next() & 0xFFFFFF)};
                    for (int32_t count = 1; count <= 40; ++count) {
                        for (int32_t rows = 1; rows <= kMaxRows; ++rows) {
                            SCOPED_TRACE(testing::Message() << f->name << " mixed " << mixed << " op "
                                                            << static_cast<int>(op) << " tint alpha " << tintAlpha
                                                            << " count " << count << " rows " << rows);
                            std::vector<uint16_t> ref(kStride * kMaxRows + 8);
                            for (uint16_t& t : ref) t = static_cast<uint16_t>(rng.next());
                            std::vector<uint16_t> fast = ref;
                            const SourceRow row{indices.data(), palette.data()};
                            const RowBlock block{rows, kStride, kSourceStride};
                            blit_scalar::spriteRows16(ref.data() + 3, row, count, block, op, format);
                            blit_avx512::spriteRows16(fast.data() + 3, row, count, block, op, format);
                            ASSERT_TRUE(sameRows(ref, fast));
                        }
                    }
                }
            }
        }
    }
}

// The planes made of a palette are kept with a copy of it: a palette
// changed in place, and six palettes taken by turns (more than are kept),
// must each draw with what it holds at the call.
TEST_F(Avx512Rows, PalettesChangedOrTakenByTurns) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    Lcg rng{7};
    std::vector<std::vector<PaletteEntry>> palettes(6, std::vector<PaletteEntry>(256));
    for (auto& p : palettes) {
        for (uint32_t i = 0; i < 256; ++i) p[i] = entryOf((i % 3 == 0 ? 255u : i) << 24 | (rng.next() & 0xFFFFFF));
    }
    constexpr int32_t kCount = 64, kRows = 8;
    // Every index, in a scattered order.
    std::vector<uint8_t> indices(kCount * kRows);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 167);
    std::vector<uint16_t> targets(kCount * kRows);
    for (uint16_t& t : targets) t = static_cast<uint16_t>(rng.next());
    const RowFormat format{displayState.colourTable, blendConstants, 0};
    const RowBlock block{kRows, kCount, kCount};
    // Changes made to palette 0 in place, at its ends and inside: a colour,
    // a screen pixel, an alpha.
    struct Change {
        uint8_t entry;
        uint32_t colour, prepared;
    };
    constexpr Change kChanges[] = {{255, 0x00FFFFFF, 0}, {0, 0, 0xF81F}, {130, 0x7F000000, 0}, {3, 0x00010000, 0x0020}};
    // Which palette each call draws with; -1 makes the next change.
    constexpr int kCalls[] = {0, 1, 0, 2, 1, 0, -1, 0, -1, 0, 3, 4, 5, 1, -1, 2, 0, 5, -1, 0};
    int n = 0;
    const Change* change = kChanges;
    for (int which : kCalls) {
        SCOPED_TRACE(testing::Message() << "call " << n++ << " palette " << which);
        if (which < 0) {
            palettes[0][change->entry].colour ^= change->colour;
            palettes[0][change->entry].prepared ^= change->prepared;
            ++change;
            continue;
        }
        const SourceRow row{indices.data(), palettes[static_cast<size_t>(which)].data()};
        for (RowOp op : kOps) {
            std::vector<uint16_t> ref = targets, fast = targets;
            blit_scalar::spriteRows16(ref.data(), row, kCount, block, op, format);
            blit_avx512::spriteRows16(fast.data(), row, kCount, block, op, format);
            ASSERT_TRUE(sameRows(ref, fast)) << "op " << static_cast<int>(op);
        }
    }
}

}  // namespace
