// The row kernels: the SSE2 set the game draws with against the plain
// reference, pixel for pixel, and the weight tables they share.
#include "display/blit_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/blend_weights.h"
#include "display_fixture.h"
#include "row_compare.h"

namespace {

// Spot values written as plain numbers come first, then a full sweep of one table by formula. The
// spot values cover the ends and thresholds, where rounding or a wrong branch would show first.
TEST(BlendWeights, TablesHoldTheirFormulas) {
    struct Case {
        const char* what;
        const WeightTables* table;
        int entry;
        // Lanes 0 to 2 must share this one pair. The two numbers do not add up to a fixed total:
        // each is cut down separately, so alpha 0 gives 0 + 0x4040 = 16448, while alpha 1 gives 64
        // + 16383 = 16447.
        uint16_t weight, complement;
        // Lane 3 is held apart because the tables treat it differently: the alpha entries expect 0
        // for both of its numbers, while the lerp and steep entries expect the same pair as in the
        // other lanes.
        uint16_t fourthWeight, fourthComplement;
    };
    // The steep rows are flat at both ends and twice as fast between them. Entry 65 behaves like
    // alpha (65 - 64) * 2 = 2: weight 2 * 257 / 4 = 128, complement 254 * 257 / 4 = 16319. Entry
    // 191 mirrors it. On the flat parts the pair is exactly 0 and 0x4000, so entry 64, with
    // 0x4040, already belongs to the slope.
    const Case cases[] = {
        {"alpha 0", &AlphaWeights, 0, 0, 0x4040, 0, 0},
        {"alpha 1", &AlphaWeights, 1, 64, 0x3FFF, 0, 0},
        {"alpha 128", &AlphaWeights, 128, 0x2020, 0x2020, 0, 0},
        {"alpha 255", &AlphaWeights, 255, 0x3FFF, 0x40, 0, 0},
        {"lerp 0", &LerpWeights, 0, 0, 0x4040, 0, 0x4040},
        {"lerp 85", &LerpWeights, 85, 5461, 10986, 5461, 10986},
        {"lerp 255", &LerpWeights, 255, 0x3FFF, 0x40, 0x3FFF, 0x40},
        {"steep 63", &SteepWeights, 63, 0, 0x4000, 0, 0x4000},
        {"steep 64", &SteepWeights, 64, 0, 0x4040, 0, 0x4040},
        {"steep 65", &SteepWeights, 65, 128, 16319, 128, 16319},
        {"steep 191", &SteepWeights, 191, 16319, 128, 16319, 128},
        {"steep 192", &SteepWeights, 192, 0x4000, 0, 0x4000, 0},
        {"steep 255", &SteepWeights, 255, 0x4000, 0, 0x4000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int lane = 0; lane < 3; ++lane) {
            EXPECT_EQ(c.table->weight[c.entry][lane], c.weight);
            EXPECT_EQ(c.table->complement[c.entry][lane], c.complement);
        }
        EXPECT_EQ(c.table->weight[c.entry][3], c.fourthWeight);
        EXPECT_EQ(c.table->complement[c.entry][3], c.fourthComplement);
    }
    // Every alpha entry against its formula: the SSE2 kernels derive the
    // same values in their registers.
    for (int a = 0; a < 256; ++a) {
        // The product comes before the division, and the remainder is dropped. For a = 85 that is
        // 21845 / 4 = 5461; dividing 257 by 4 first would give 85 * 64 = 5440.
        EXPECT_EQ(AlphaWeights.weight[a][0], a * 257 / 4);
        // The complement counts from 256, not 255, so at a = 255 it is still 257 / 4 = 64 rather
        // than 0.
        EXPECT_EQ(AlphaWeights.complement[a][0], (256 - a) * 257 / 4);
    }
}

// ---- every source, target and alpha value of a channel ---------------------

enum class Kind { Standard, Dimmed, Tinted, Additive, AdditiveHalf, Fill };

// The format is held by pointer, so the object it points to must outlive the registered tests; the
// table below points at the shared format objects.
struct ExhaustiveCase {
    const PixelFormat* format;
    Kind kind;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ExhaustiveCase& c, std::ostream* os) {
    *os << c.format->name << " kind " << static_cast<int>(c.kind);
}

// The result becomes part of the test's name, so it must differ for each case in the table and
// hold only characters GoogleTest accepts there, which also binds the formats' names.
std::string caseName(const testing::TestParamInfo<ExhaustiveCase>& info) {
    // Indexed by the numeric value of Kind: a new or moved enumerator needs the same change here,
    // or cases get the wrong name or read past the end.
    static const char* const kinds[] = {"Standard", "Dimmed", "Tinted", "Additive", "AdditiveHalf", "Fill"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) + info.param.format->name;
}

// The fixture base supplies the display set-up and the interface base supplies GetParam, so one
// test body serves all formats and kinds.
class ExhaustiveBlend : public DisplayTest, public testing::WithParamInterface<ExhaustiveCase> {};

// Three different orders of one value, so that each channel meets every
// pair of source and target values.
uint32_t spread(uint32_t v) { return v | (255 - v) << 8 | (v ^ 0xA5) << 16; }

// A channel value of a 2-byte target pixel, reduced to the channel's width.
uint16_t target16(uint32_t d, const PixelFormat& f) {
    // The lowest set bit of the mask gives the shift, and the mask then cuts off what does not
    // fit. With mask 0xF800 the shift is 11, and value 63 becomes 0x1F800, cut to 0xF800. The mask
    // must not be zero, since __builtin_ctz is undefined there.
    const auto put = [](uint32_t value, uint32_t mask) {
        const uint32_t shift = static_cast<uint32_t>(__builtin_ctz(mask));
        return ((value << shift) & mask);
    };
    // Blue, green and red get different orders of the same value, so a kernel that mixed up
    // channels would differ from the reference. For d = 0 they are 0, 63 and 21. A five-bit
    // channel meets each of its values twice as d runs from 0 to 63.
    return static_cast<uint16_t>(put(d, f.blue) | put(63 - d, f.green) | put(d ^ 0x15, f.red));
}

// One row carries all the target values at once, and the two outer loops change only the source
// colour and the alpha or tint. That makes 65536 rows per blend kind, each drawn by both kernel
// sets from identical targets.
TEST_P(ExhaustiveBlend, FastEqualsReference) {
    const ExhaustiveCase c = GetParam();
    ASSERT_TRUE(setMode(*c.format).has_value());
    const bool wide = c.format->bitsPerPixel == 32;
    // Targets: every 8-bit value of each channel (with a varied fourth
    // byte), or every value of each 2-byte channel.
    const int targets = wide ? 256 : 64;
    // Both master rows are filled whatever the mode, and only the one matching the pixel size is
    // used. The kernels never write to them; they work on copies.
    std::vector<uint32_t> target32(256);
    std::vector<uint16_t> target16s(64);
    // Because 37 is odd, d * 37 modulo 256 takes each byte value exactly once, so the fourth byte
    // varies without simply following the blue one: d = 7 gives 259 & 255 = 3.
    for (uint32_t d = 0; d < 256; ++d) target32[d] = spread(d) | ((d * 37) & 255) << 24;
    for (uint32_t d = 0; d < 64; ++d) target16s[d] = target16(d, *c.format);
    std::vector<uint32_t> source(targets);
    std::vector<uint32_t> ref32(targets), fast32(targets);
    std::vector<uint16_t> ref16(targets), fast16(targets);
    // Built after setMode, so that it picks up the colour table the display state holds for this
    // mode. The tint stays 0 except in the tinted cases, which overwrite it in the loop.
    RowFormat format{displayState.colourTable, blendConstants, 0};
    const RowOp ops[] = {RowOp::Standard, RowOp::Dimmed, RowOp::Tinted, RowOp::Additive, RowOp::AdditiveHalf};
    // The order of ops must match the first five values of Kind. Fill has no row operation and its
    // number, 5, would index past the array, so it takes a placeholder that its branches do not
    // read.
    const RowOp op = c.kind == Kind::Fill ? RowOp::Standard : ops[static_cast<int>(c.kind)];

    for (uint32_t outer = 0; outer < 256; ++outer) {
        for (uint32_t s = 0; s < 256; ++s) {
            // The outer value is the alpha, or for the tint every channel of
            // the tint (the source's alpha is then s).
            uint32_t colour = outer << 24 | spread(s);
            // In the tinted case the roles change: s drives both alpha and colour of the source,
            // and the outer value moves into the tint. For outer = 1 the tint is 0x01A4FE01, from
            // spread(1) = 0xA4FE01.
            if (c.kind == Kind::Tinted) {
                colour = s << 24 | spread(s);
                format.tint = outer << 24 | spread(outer);
            }
            // The blended fill is compared for alphas 1 to 254; the two ends, wholly clear and
            // wholly opaque, are left out.
            if (c.kind == Kind::Fill && (outer == 0 || outer == 255)) continue;
            std::fill(source.begin(), source.end(), colour);
            // A null palette marks the bytes as direct four-byte colours; with a palette they are
            // one-byte indices. The later tests build their source rows by the same rule.
            const SourceRow row{reinterpret_cast<const uint8_t*>(source.data()), nullptr};
            SCOPED_TRACE(testing::Message() << "outer " << outer << " source " << s);
            if (wide) {
                // The kernels blend in place, so both targets are restored before each pair of
                // calls. Otherwise the second colour would be blended onto the first one's result
                // and the target values would no longer cover the full range.
                ref32 = target32;
                fast32 = target32;
                if (c.kind == Kind::Fill) {
                    blit_scalar::fillBlendRow32(ref32.data(), targets, colour);
                    blit_sse2::fillBlendRow32(fast32.data(), targets, colour);
                } else {
                    blit_scalar::spriteRow32(ref32.data(), row, targets, op, format);
                    blit_sse2::spriteRow32(fast32.data(), row, targets, op, format);
                }
                // ASSERT rather than EXPECT ends the case at the first differing row; the trace
                // above names its outer and source values. A broken kernel could otherwise report
                // tens of thousands of rows.
                ASSERT_TRUE(sameRows(ref32, fast32));
            } else {
                ref16 = target16s;
                fast16 = target16s;
                if (c.kind == Kind::Fill) {
                    blit_scalar::fillBlendRow16(ref16.data(), targets, colour, format);
                    blit_sse2::fillBlendRow16(fast16.data(), targets, colour, format);
                } else {
                    blit_scalar::spriteRow16(ref16.data(), row, targets, op, format);
                    blit_sse2::spriteRow16(fast16.data(), row, targets, op, format);
                }
                ASSERT_TRUE(sameRows(ref16, fast16));
            }
        }
    }
}

// Fifteen cases: six kinds each for kFormat888 and kFormat565, and three for kFormat555, whose
// tinted, half additive and fill rows are left to the tests further down.
constexpr ExhaustiveCase kExhaustive[] = {
    {&kFormat888, Kind::Standard},     {&kFormat888, Kind::Dimmed},       {&kFormat888, Kind::Tinted},
    {&kFormat888, Kind::Additive},     {&kFormat888, Kind::AdditiveHalf}, {&kFormat888, Kind::Fill},
    {&kFormat565, Kind::Standard},     {&kFormat565, Kind::Dimmed},       {&kFormat565, Kind::Tinted},
    {&kFormat565, Kind::Additive},     {&kFormat565, Kind::AdditiveHalf}, {&kFormat565, Kind::Fill},
    {&kFormat555, Kind::Standard},     {&kFormat555, Kind::Dimmed},       {&kFormat555, Kind::Additive},
};
INSTANTIATE_TEST_SUITE_P(EveryValue, ExhaustiveBlend, testing::ValuesIn(kExhaustive), caseName);

// ---- palette rows, odd lengths, every operation ---------------------------

using RowKernels = DisplayTest;

// A palette holding every alpha once, prepared for the current screen with
// levels that make the prepared colour differ from the raw one.
std::vector<PaletteEntry> preparedPalette(Lcg& rng) {
    std::vector<PaletteEntry> palette(256);
    for (uint32_t i = 0; i < 256; ++i) {
        // The index itself is the alpha, so entry 0 is clear and entry 255 opaque. The run test
        // below relies on this when it writes alphas straight into its index row.
        const uint32_t colour = i << 24 | (rng.next() & 0xFFFFFF);
        // The second member is the colour already converted through the current table, so the
        // palette must be built after setMode and after any change of levels. The addition keeps
        // the alpha intact as long as the converted colour leaves the top byte clear.
        palette[i] = {colour, (colour & 0xFF000000u) + colourToScreen(*displayState.colourTable, colour)};
    }
    // A few black entries: the additive rows leave them out.
    palette[17].colour &= 0xFF000000u;
    // Together with entry 17 this gives an opaque black beside a black of partial alpha.
    palette[255].colour = 0xFF000000u;
    return palette;
}

TEST_F(RowKernels, EveryOperationOnPaletteAndDirectRowsOfAnyLength) {
    const RowOp ops[] = {RowOp::Standard, RowOp::StandardRaw, RowOp::Dimmed,
                         RowOp::Tinted,   RowOp::Additive,    RowOp::AdditiveHalf};
    for (const PixelFormat* f : {&kFormat565, &kFormat555, &kFormat888}) {
        ASSERT_TRUE(setMode(*f).has_value());
        // The levels are set between setMode and preparedPalette, so that the prepared colours are
        // computed from the changed table.
        displayServices.dispSetColourLevels(0x14000, -0x90000);
        // A fixed seed, created anew for each format, makes a failure repeatable and gives each
        // format the same raw data.
        Lcg rng{7};
        const std::vector<PaletteEntry> palette = preparedPalette(rng);
        constexpr int kMax = 41;
        // The three spare pixels make room for the shifted starts: the longest read begins at 2
        // and ends at index 42 of 44.
        std::vector<uint8_t> indices(kMax + 3);
        std::vector<uint8_t> colours(4 * (kMax + 3));
        for (uint8_t& i : indices) i = static_cast<uint8_t>(rng.next());
        for (uint8_t& b : colours) b = static_cast<uint8_t>(rng.next());
        // Alphas of 0 and 255 in runs, as real images have them.
        for (int i = 8; i < 16; ++i) colours[4 * i + 3] = 0xFF;
        for (int i = 20; i < 26; ++i) colours[4 * i + 3] = 0;
        std::vector<uint32_t> base(kMax);
        for (uint32_t& p : base) p = rng.next();
        const RowFormat format{displayState.colourTable, blendConstants, 0xC0F08040};

        for (RowOp op : ops) {
            // Length 0 is included: the target is then an empty vector whose data() may be null,
            // and the kernels must not touch it.
            for (int count = 0; count <= kMax; ++count) {
                for (int start = 0; start < 3; ++start) {
                    for (bool indexed : {true, false}) {
                        SCOPED_TRACE(testing::Message() << f->name << " op " << static_cast<int>(op) << " count "
                                                        << count << " start " << start << " indexed " << indexed);
                        // The start is counted in bytes for both kinds. For indices it skips whole
                        // pixels; for direct colours it puts the four-byte pixels at unaligned
                        // addresses, so the kernels may not assume alignment. It also regroups the
                        // bytes: at start 1 a pixel's alpha is the next pixel's first byte.
                        const SourceRow row = indexed ? SourceRow{indices.data() + start, palette.data()}
                                                      : SourceRow{colours.data() + start, nullptr};
                        if (f->bitsPerPixel == 32) {
                            // The targets are exactly count pixels long, so a kernel that wrote a
                            // whole step at the row's end would leave the vector's bounds.
                            std::vector<uint32_t> ref(base.begin(), base.begin() + count), fast = ref;
                            blit_scalar::spriteRow32(ref.data(), row, count, op, format);
                            blit_sse2::spriteRow32(fast.data(), row, count, op, format);
                            ASSERT_TRUE(sameRows(ref, fast));
                        } else {
                            std::vector<uint16_t> ref(count), fast;
                            for (int i = 0; i < count; ++i) ref[i] = static_cast<uint16_t>(base[i]);
                            fast = ref;
                            blit_scalar::spriteRow16(ref.data(), row, count, op, format);
                            blit_sse2::spriteRow16(fast.data(), row, count, op, format);
                            ASSERT_TRUE(sameRows(ref, fast));
                        }
                    }
                }
            }
        }
    }
}

// The 2-byte rows go eight pixels a step: steps wholly clear, wholly opaque
// or mixed, steps cut by the row's end, on both 2-byte layouts.
TEST_F(RowKernels, TwoByteRowsInRunsOfClearOpaqueAndBlendedPixels) {
    const RowOp ops[] = {RowOp::Standard, RowOp::StandardRaw, RowOp::Dimmed,
                         RowOp::Tinted,   RowOp::Additive,    RowOp::AdditiveHalf};
    struct Pattern {
        const char* what;
        int run;  // pixels of one alpha class before the next: clear, opaque, between
    };
    // Run 8 lines up with the eight-pixel step and gives steps of a single class. Runs 1 and 3 mix
    // classes inside a step, and run 11 puts the changes at shifting places.
    const Pattern patterns[] = {{"alternating", 1}, {"runs of 3", 3}, {"whole steps", 8}, {"runs of 11", 11}};
    for (const PixelFormat* f : {&kFormat565, &kFormat555}) {
        ASSERT_TRUE(setMode(*f).has_value());
        Lcg rng{23};
        const std::vector<PaletteEntry> palette = preparedPalette(rng);
        const RowFormat format{displayState.colourTable, blendConstants, 0xFF80FF40};
        constexpr int kMax = 48;
        std::vector<uint16_t> base(kMax);
        for (uint16_t& p : base) p = static_cast<uint16_t>(rng.next());
        for (const Pattern& pattern : patterns) {
            // Index i holds alpha i, so the palette row picks its class by index.
            std::vector<uint8_t> indices(kMax);
            std::vector<uint32_t> colours(kMax);
            for (int i = 0; i < kMax; ++i) {
                // The classes follow in the order clear, opaque, between. With runs of 3, pixels 0
                // to 2 are clear, 3 to 5 opaque, 6 to 8 between, and pixel 9 is clear again.
                const int kind = (i / pattern.run) % 3;
                // The remainder of 254 plus 1 gives 1 to 254, so the third class never strays into
                // clear or opaque.
                const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : 1 + rng.next() % 254;
                indices[i] = static_cast<uint8_t>(alpha);
                colours[i] = alpha << 24 | (rng.next() & 0xFFFFFF);
            }
            for (RowOp op : ops) {
                // Each length from 1 to 20 covers all possible leftovers after zero, one and two
                // steps. 31 leaves the largest leftover, seven after three steps, and 48 leaves
                // none after six.
                for (int count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 31, 48}) {
                    for (bool indexed : {true, false}) {
                        SCOPED_TRACE(testing::Message() << f->name << " " << pattern.what << " op "
                                                        << static_cast<int>(op) << " count " << count << " indexed "
                                                        << indexed);
                        const SourceRow row = indexed
                                                  ? SourceRow{indices.data(), palette.data()}
                                                  : SourceRow{reinterpret_cast<const uint8_t*>(colours.data()), nullptr};
                        std::vector<uint16_t> ref(base.begin(), base.begin() + count), fast = ref;
                        blit_scalar::spriteRow16(ref.data(), row, count, op, format);
                        blit_sse2::spriteRow16(fast.data(), row, count, op, format);
                        ASSERT_TRUE(sameRows(ref, fast));
                    }
                }
                // The blended fill of any length.
                for (int count = 1; count <= 20; ++count) {
                    SCOPED_TRACE(testing::Message() << f->name << " fill count " << count);
                    std::vector<uint16_t> ref(base.begin(), base.begin() + count), fast = ref;
                    blit_scalar::fillBlendRow16(ref.data(), count, 0x7F30C050, format);
                    blit_sse2::fillBlendRow16(fast.data(), count, 0x7F30C050, format);
                    ASSERT_TRUE(sameRows(ref, fast));
                }
            }
        }
    }
}

// Blocks of rows as the blitters hand them over: runs of one palette index
// (a clear run, a flat opaque colour, a flat blended colour, black) long
// enough to fill whole steps, beside mixed steps, under neutral colour
// levels (direct colours then need no table) and changed ones, on every
// screen layout; each next source row further on, or the same row again.
TEST_F(RowKernels, BlocksOfRowsWithRunsOfOneIndexUnderAnyLevels) {
    const RowOp ops[] = {RowOp::Standard, RowOp::StandardRaw, RowOp::Dimmed,
                         RowOp::Tinted,   RowOp::Additive,    RowOp::AdditiveHalf};
    // Width 61 is seven steps of eight and five pixels over. The stride of 67 leaves six target
    // pixels after each row that the kernels must not change.
    constexpr int32_t kWidth = 61, kRows = 5, kStride = 67;
    for (const PixelFormat* f : {&kFormat565, &kFormat555, &kFormat888}) {
        for (bool neutral : {true, false}) {
            ASSERT_TRUE(setMode(*f).has_value());
            displayServices.dispSetColourLevels(neutral ? 0x10000 : 0x12000, neutral ? 0 : 0x30000);
            // Neutral levels leave each table entry the channel's top bits.
            ASSERT_EQ(plainColourTable.table != nullptr, neutral);
            Lcg rng{31};
            std::vector<PaletteEntry> palette = preparedPalette(rng);
            // Index 0 clear, 1 opaque, 2 blended, 3 opaque black, 4 clear black.
            const uint32_t colours[5] = {0x00806040u, 0xFF3080C0u, 0x90C04020u, 0xFF000000u, 0u};
            // Both members are replaced together, with the same conversion as in preparedPalette,
            // so that raw and prepared colour still describe the same entry.
            for (uint32_t i = 0; i < 5; ++i) {
                palette[i] = {colours[i], (colours[i] & 0xFF000000u) + colourToScreen(*displayState.colourTable,
                                                                                         colours[i])};
            }
            std::vector<uint8_t> indices(kWidth * kRows);
            std::vector<uint32_t> direct(kWidth * kRows);
            for (int32_t i = 0; i < kWidth * kRows; ++i) {
                // Runs of 16 of one index (each holds a whole step), then a
                // few of any.
                const int32_t at = i % 20;
                // The pattern repeats every 20 pixels: 16 of one index, then four random ones. For
                // i = 45 the position is 5 and the index is 45 / 20 = 2, the blended colour. As 61
                // is one more than three periods, the runs begin one column earlier in each next
                // source row.
                indices[i] = static_cast<uint8_t>(at < 16 ? (i / 20) % 5 : rng.next() % 256);
                direct[i] = at < 16 ? colours[(i / 20) % 5] : rng.next();
            }
            const RowFormat format{displayState.colourTable, blendConstants, 0xC0E0A060};
            for (RowOp op : ops) {
                for (bool indexed : {true, false}) {
                    // Stride 0 draws the same source row five times, as when an image is stretched
                    // in height; the other moves on by one full row.
                    for (std::ptrdiff_t sourceStride : {std::ptrdiff_t{0}, std::ptrdiff_t{kWidth}}) {
                        SCOPED_TRACE(testing::Message() << f->name << " neutral " << neutral << " op "
                                                        << static_cast<int>(op) << " indexed " << indexed
                                                        << " stride " << sourceStride);
                        const SourceRow row = indexed
                                                  ? SourceRow{indices.data(), palette.data()}
                                                  : SourceRow{reinterpret_cast<const uint8_t*>(direct.data()), nullptr};
                        // The target stride counts pixels, but the source stride counts bytes,
                        // hence the factor 4 for direct colours: 61 pixels are 244 bytes.
                        const RowBlock block{kRows, kStride, sourceStride * (indexed ? 1 : 4)};
                        if (f->bitsPerPixel == 32) {
                            std::vector<uint32_t> ref(kStride * kRows), fast;
                            // The gaps between rows are filled with random pixels too, and the
                            // whole buffer is compared, so a write past a row's end shows up as a
                            // difference.
                            for (uint32_t& p : ref) p = rng.next();
                            fast = ref;
                            blit_scalar::spriteRows32(ref.data(), row, kWidth, block, op, format);
                            blit_sse2::spriteRows32(fast.data(), row, kWidth, block, op, format);
                            ASSERT_TRUE(sameRows(ref, fast));
                        } else {
                            std::vector<uint16_t> ref(kStride * kRows), fast;
                            for (uint16_t& p : ref) p = static_cast<uint16_t>(rng.next());
                            fast = ref;
                            blit_scalar::spriteRows16(ref.data(), row, kWidth, block, op, format);
                            blit_sse2::spriteRows16(fast.data(), row, kWidth, block, op, format);
                            ASSERT_TRUE(sameRows(ref, fast));
                        }
                    }
                }
            }
            // The blended fill over a block.
            if (f->bitsPerPixel == 32) {
                std::vector<uint32_t> ref(kStride * kRows), fast;
                for (uint32_t& p : ref) p = rng.next();
                fast = ref;
                // A fill reads no source, so the block's source stride is 0. The alpha 0x60 keeps
                // the colour a blended one.
                blit_scalar::fillBlendRows32(ref.data(), kWidth, {kRows, kStride, 0}, 0x6040C0E0);
                blit_sse2::fillBlendRows32(fast.data(), kWidth, {kRows, kStride, 0}, 0x6040C0E0);
                EXPECT_TRUE(sameRows(ref, fast));
            } else {
                std::vector<uint16_t> ref(kStride * kRows), fast;
                for (uint16_t& p : ref) p = static_cast<uint16_t>(rng.next());
                fast = ref;
                blit_scalar::fillBlendRows16(ref.data(), kWidth, {kRows, kStride, 0}, 0x6040C0E0, format);
                blit_sse2::fillBlendRows16(fast.data(), kWidth, {kRows, kStride, 0}, 0x6040C0E0, format);
                EXPECT_TRUE(sameRows(ref, fast));
            }
        }
    }
}

// The source rows are the same for all cases; what varies is the column step, the clipped range
// and the weight v between the two stored rows.
TEST_F(RowKernels, StretchedRowsAtEveryFractionAndEdge) {
    Lcg rng{11};
    constexpr int32_t kStored = 9;
    std::vector<uint8_t> upper(4 * kStored), lower(4 * kStored);
    for (uint8_t& b : upper) b = static_cast<uint8_t>(rng.next());
    for (uint8_t& b : lower) b = static_cast<uint8_t>(rng.next());
    struct Case {
        int32_t storedWidth;
        // Fixed point, 256 to one stored column. 256 * 8 / 15 is cut to 136, so target column 14
        // lies at 1904 = 7 * 256 + 112: between stored columns 7 and 8, nearly midway.
        uint64_t stepX;
        // A half-open range of target columns. A first above 0 means the row starts partway in, at
        // first * stepX, while the target buffer still begins at its own index 0.
        int32_t first, end;
    };
    const Case cases[] = {
        {kStored, 256 * 8 / 15, 0, 15},  // 9 stored to 16 target columns; the odd last one left out
        {kStored, 256 * 8 / 15, 3, 14},  // clipped on both sides, starting on an odd column
        {kStored, 256 * 8 / 5, 0, 6},    // shrinking: 9 to 6
        {1, 0, 0, 8},                    // one stored column: no right neighbour at all
        {2, 85, 0, 4},                   // 2 to 4: 0, 85, 170, 255
        {kStored, 256, 7, 9},            // the last stored column has no right neighbour
    };
    for (const PixelFormat* f : {&kFormat565, &kFormat888}) {
        ASSERT_TRUE(setMode(*f).has_value());
        const RowFormat format{displayState.colourTable, blendConstants, 0};
        for (const Case& c : cases) {
            // Steps of 17 hit both ends, since 15 * 17 = 255, and 14 weights between them.
            for (uint32_t v = 0; v < 256; v += 17) {
                for (bool withLower : {true, false}) {
                    SCOPED_TRACE(testing::Message() << f->name << " width " << c.storedWidth << " step " << c.stepX
                                                    << " from " << c.first << " v " << v << " lower " << withLower);
                    // Without a lower row there is nothing to blend towards, so v is passed as 0
                    // along with the null pointer.
                    const StretchRow row{upper.data(), withLower ? lower.data() : nullptr, withLower ? v : 0,
                                         c.storedWidth, c.stepX, c.first, c.end};
                    // The buffer holds only the clipped columns: the range 3 to 14 gives 11
                    // pixels, with column 3 at index 0.
                    const size_t n = static_cast<size_t>(c.end - c.first);
                    if (f->bitsPerPixel == 32) {
                        // Both buffers start from the same filler, so a pixel that only one kernel
                        // writes stands out unless its colour happens to equal the filler.
                        std::vector<uint32_t> ref(n, 0x5A5A5A5A), fast = ref;
                        blit_scalar::stretchRow32(ref.data(), row);
                        blit_sse2::stretchRow32(fast.data(), row);
                        ASSERT_TRUE(sameRows(ref, fast));
                    } else {
                        std::vector<uint16_t> ref(n, 0x5A5A), fast = ref;
                        blit_scalar::stretchRow16(ref.data(), row, format);
                        blit_sse2::stretchRow16(fast.data(), row, format);
                        ASSERT_TRUE(sameRows(ref, fast));
                    }
                }
            }
        }
    }
}

}  // namespace
