// The AVX2 2-byte row kernels against the plain reference, pixel for pixel:
// every source, target and alpha value of a channel, and random rows of
// every length and alignment, on both fixed layouts and one they hand on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/blit_rows.h"
#include "display_fixture.h"
#include "row_compare.h"

namespace {

// A 5-6-5 layout with red and blue swapped: neither fixed layout, so the
// AVX2 entry points hand it to the SSE2 set.
constexpr PixelFormat kFormat565Swapped{"565 swapped", 0x001F, 0x07E0, 0xF800, 16};

class Avx2Rows : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (!blit_avx2::usable()) GTEST_SKIP() << "the processor has no AVX2";
    }
};

constexpr RowOp kOps[] = {RowOp::Standard, RowOp::StandardRaw, RowOp::Dimmed,
                          RowOp::Tinted,   RowOp::Additive,    RowOp::AdditiveHalf};

// Every pair of source and target channel values under every alpha (for
// the tint, every tint), on rows of 64 target pixels (four whole steps).
TEST_F(Avx2Rows, EveryValueOfEveryChannel) {
    for (const PixelFormat* f : {&kFormat565, &kFormat555}) {
        ASSERT_TRUE(setMode(*f).has_value());
        std::vector<uint16_t> targets(64);
        const auto put = [](uint32_t value, uint32_t mask) {
            return (value << static_cast<uint32_t>(__builtin_ctz(mask))) & mask;
        };
        for (uint32_t d = 0; d < 64; ++d) {
            targets[d] = static_cast<uint16_t>(put(d, f->blue) | put(63 - d, f->green) | put(d ^ 0x15, f->red));
        }
        std::vector<uint32_t> source(64);
        RowFormat format{displayState.colourTable, blendConstants, 0};
        for (RowOp op : {RowOp::Standard, RowOp::Dimmed, RowOp::Tinted, RowOp::Additive, RowOp::AdditiveHalf}) {
            for (uint32_t outer = 0; outer < 256; ++outer) {
                for (uint32_t s = 0; s < 256; ++s) {
                    const uint32_t channels = s | (255 - s) << 8 | (s ^ 0xA5) << 16;
                    uint32_t colour = outer << 24 | channels;
                    if (op == RowOp::Tinted) {
                        colour = s << 24 | channels;
                        format.tint = outer << 24 | (outer ^ 0x3C) << 16 | (255 - outer) << 8 | outer;
                    }
                    std::fill(source.begin(), source.end(), colour);
                    const SourceRow row{reinterpret_cast<const uint8_t*>(source.data()), nullptr};
                    std::vector<uint16_t> ref = targets, fast = targets;
                    blit_scalar::spriteRow16(ref.data(), row, 64, op, format);
                    blit_avx2::spriteRow16(fast.data(), row, 64, op, format);
                    ASSERT_TRUE(sameRows(ref, fast))
                        << f->name << " op " << static_cast<int>(op) << " outer " << outer << " source " << s;
                    if (op == RowOp::Standard && outer != 0 && outer != 255) {
                        ref = targets;
                        fast = targets;
                        blit_scalar::fillBlendRow16(ref.data(), 64, colour, format);
                        blit_avx2::fillBlendRow16(fast.data(), 64, colour, format);
                        ASSERT_TRUE(sameRows(ref, fast)) << f->name << " fill " << outer << " source " << s;
                    }
                }
            }
        }
    }
}

// Blocks of random rows: every length up to five steps and a bit, the
// target at every 2-byte offset from a 32-byte boundary and the source at
// every byte offset, palette and direct sources with runs of clear,
// opaque and blended pixels and of one index, under neutral and changed
// colour levels, read back in place and through another address.
TEST_F(Avx2Rows, RandomBlocksOfAnyLengthAndAlignment) {
    constexpr int32_t kRows = 3, kStride = 104, kMaxCount = 86;
    for (const PixelFormat* f : {&kFormat565, &kFormat555, &kFormat565Swapped}) {
        for (bool neutral : {true, false}) {
            ASSERT_TRUE(setMode(*f).has_value());
            displayServices.dispSetColourLevels(neutral ? 0x10000 : 0x14000, neutral ? 0 : -0x90000);
            Lcg rng{neutral ? 41u : 43u};
            std::vector<PaletteEntry> palette(256);
            for (uint32_t i = 0; i < 256; ++i) {
                const uint32_t colour = i << 24 | (rng.next() & 0xFFFFFF);
                palette[i] = {colour, (colour & 0xFF000000u) + colourToScreen(*displayState.colourTable, colour)};
            }
            palette[17].colour &= 0xFF000000u;  // black: the additive rows leave it out
            // Sources: runs of 1 to 24 pixels of one class (clear, opaque,
            // blended, black, random), so that whole steps of each occur.
            constexpr int32_t kSource = kRows * (kMaxCount + 4) + 64;
            std::vector<uint8_t> indices(kSource);
            std::vector<uint8_t> colours(4 * kSource);
            for (int32_t i = 0; i < kSource;) {
                const int32_t run = 1 + static_cast<int32_t>(rng.next() % 24);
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
            for (RowOp op : kOps) {
                const RowFormat base{displayState.colourTable, blendConstants, rng.next() | 0x80000000u};
                for (int32_t count = 0; count <= kMaxCount; ++count) {
                    const int32_t targetAt = count % 16, sourceAt = (count / 3) % 4;
                    for (bool indexed : {true, false}) {
                        for (bool readBack : {false, true}) {
                            SCOPED_TRACE(testing::Message() << f->name << " neutral " << neutral << " op "
                                                            << static_cast<int>(op) << " count " << count
                                                            << " indexed " << indexed << " read back " << readBack);
                            const SourceRow row = indexed ? SourceRow{indices.data() + sourceAt, palette.data()}
                                                          : SourceRow{colours.data() + sourceAt, nullptr};
                            const RowBlock block{kRows, kStride, (count + 3) * (indexed ? 1 : 4)};
                            // Written into `ref`/`fast`, read through a copy
                            // beside it when readBack (as a board's read lock).
                            // What is written then differs from what is read,
                            // to show which is read.
                            alignas(32) static uint16_t ref[2 * kRows * kStride], fast[2 * kRows * kStride];
                            for (int32_t i = 0; i < 2 * kRows * kStride; ++i) {
                                ref[i] = fast[i] = static_cast<uint16_t>(rng.next());
                            }
                            RowFormat format = base;
                            constexpr std::ptrdiff_t kCopy = kRows * kStride;
                            if (readBack) {
                                format.readDistance = kCopy * 2;
                                for (int32_t i = 0; i < kCopy; ++i) fast[kCopy + i] = ref[kCopy + i] = ref[i];
                                // What is written must not be what is read.
                                for (int32_t i = 0; i < kCopy; ++i) ref[i] = fast[i] = static_cast<uint16_t>(~ref[i]);
                            }
                            const std::vector<uint16_t> before(fast, fast + kCopy);
                            blit_scalar::spriteRows16(ref + targetAt, row, count, block, op, format);
                            blit_avx2::spriteRows16(fast + targetAt, row, count, block, op, format);
                            if (readBack) {
                                // The reference writes a clear pixel's value
                                // read back; a step may leave it instead.
                                for (int32_t i = 0; i < kCopy; ++i) {
                                    if (fast[i] == before[i] && ref[i] == ref[kCopy + i]) fast[i] = ref[i];
                                }
                            }
                            ASSERT_TRUE(sameRows(ref, fast, 2 * kCopy));
                            if (op == RowOp::Standard && !indexed) {
                                const RowBlock fillBlock{kRows, kStride, 0};
                                blit_scalar::fillBlendRows16(ref + targetAt, count, fillBlock, base.tint >> 1, format);
                                blit_avx2::fillBlendRows16(fast + targetAt, count, fillBlock, base.tint >> 1, format);
                                ASSERT_TRUE(sameRows(ref, fast, 2 * kCopy));
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
