/*
 * Pins down the film codec bit by bit: how a block of 4 x 4 pixels packs into eight bytes, how
 * colours become levels and chroma, how unchanged blocks are skipped, and what the decoder does
 * with short or odd streams. The helpers at the top build blocks and take them apart by hand, so
 * the expected bits do not come from the codec itself. Several cases encode a small picture, look
 * at the bytes, then decode onto a picture prefilled with a value that shows which pixels were
 * written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "media/film_builder.h"
#include "media/film_codec.h"
#include "media/film_format.h"

namespace {

constexpr uint32_t kSentinel = 0x12345678;

// g must be at most 255, as a larger value runs into the next channel. Level n decodes to grey 8n,
// so 96 (level 12) and 200 (level 25) come back unchanged.
uint32_t grey(uint32_t g) { return 0xff000000u | g << 16 | g << 8 | g; }
uint32_t channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xff; }

// Puts the first byte lowest, the order in which append writes, so fields can be read with plain
// shifts on any host.
uint64_t blockValue(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
    return v;
}

// Pixel k has three bits from bit 5 + 3k on: pixel 0 sits in bits 5 to 7, pixel 15 in bits 50 to
// 52, just below the chroma.
uint32_t stepOf(uint64_t v, uint32_t k) { return static_cast<uint32_t>(v >> (5 + 3 * k)) & 7; }

// Base in bits 0 to 4, sixteen equal steps in bits 5 to 52, chroma in bits 53 to 62, the two-level
// flag in bit 63. Nothing is masked, so base must stay below 32, step below 8 and chroma below
// 1024. A pixel's level is base + step, or base + 2 * step with the flag set.
uint64_t makeBlock(uint32_t base, uint32_t step, uint32_t chroma, bool twoLevels) {
    uint64_t v = base;
    for (uint32_t k = 0; k < 16; ++k) v |= uint64_t{step} << (5 + 3 * k);
    return v | uint64_t{chroma} << 53 | uint64_t{twoLevels} << 63;
}

void append(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Grey 96 has level 3 * 96 / 24 = 12. The base lies four below at 8, a step of 4 leads back to 12,
// and 12 * 8 = 96 = 0x60 makes the round trip exact.
TEST(FilmCodec, GreyBlockCodesAsLevelTwelveAndDecodesBack) {
    const Picture picture(16, grey(96));
    std::vector<uint8_t> out(8);
    ASSERT_EQ(filmEncodeKeyFrame(picture.data(), out, 4, 4).value(), 8u);
    const uint64_t v = blockValue(out.data());
    EXPECT_EQ(filmPixelLuma(grey(96)), 12u);
    EXPECT_EQ(v & 31, 8u);  // (12 + 12 - 8) >> 1
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(stepOf(v, k), 4u);
    EXPECT_EQ(v >> 53, 0u);  // saturation 0, hue 0, one level per step
    // Starts with alpha 0, so the opaque pixels expected below can only come from the decoder.
    Picture decoded(16, 0);
    const FilmDecoded d = filmDecodeFrame(out, decoded.data(), 4, 4);
    EXPECT_EQ(d.length, 8u);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(decoded, Picture(16, 0xff606060u));
}

TEST(FilmCodec, WideLevelRangeGivesAStepTwoBlock) {
    // Levels 0 and 20: base clamp(((0 + 20 - 8) >> 1) - 4, 0, 16) = 2.
    Picture picture(16, grey(0));
    // The lower two rows get level 20. Single steps reach only 7 above the base, so the block
    // counts in twos. Even then the ends are not kept: they stand for levels 2 + 0 = 2 and 2 + 14
    // = 16.
    for (uint32_t k = 8; k < 16; ++k) picture[k] = grey(160);
    ASSERT_EQ(filmPixelLuma(grey(160)), 20u);
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(filmEncodeKeyFrame(picture.data(), out, 4, 4));
    const uint64_t v = blockValue(out.data());
    EXPECT_EQ(v >> 63, 1u);
    EXPECT_EQ(v & 31, 2u);
    EXPECT_EQ(stepOf(v, 0), 0u);   // clamp(0 - 2, 0, 15) >> 1
    EXPECT_EQ(stepOf(v, 15), 7u);  // clamp(20 - 2, 0, 15) >> 1
}

// A sum halfway between two levels goes down: 12 / 24 gives 0, 13 / 24 gives 1. Alpha takes no
// part: 0x80102030 gives (16 + 32 + 48) / 24 = 4. White gives 32, one past the highest level a
// block decodes to.
TEST(FilmCodec, LumaRoundsTheChannelSumOverTwentyFour) {
    struct Case {
        uint32_t pixel, level;
    };
    const Case cases[] = {{0xff000000, 0}, {0x00000000, 0}, {grey(96), 12}, {grey(255), 32},
                          {0xff0d0000, 1}, {0xff0c0000, 0}, {0xffff0000, 11}, {0x80102030, 4}};
    for (const Case& c : cases) EXPECT_EQ(filmPixelLuma(c.pixel), c.level) << std::hex << c.pixel;
}

TEST(FilmCodec, ChromaFollowsTheColourAxes) {
    struct Case {
        uint32_t pixel, saturation, hue;
    };
    // x = G + B - 2R, y = sqrt3 (B - G); saturation = |(x, y)| / 16, hue =
    // angle / 11.25 degrees, both cut off.
    const Case cases[] = {
        {grey(77), 0, 0},
        {0xff000808, 1, 0},    // x = 16
        {0xff00ffff, 31, 0},   // x = 510
        {0xffff0000, 31, 16},  // x = -510
        {0xff808000, 16, 21},  // (-128, -221.7): 256 long at 240 degrees
        {0xff0000ff, 31, 5},   // (255, 441.7): 510 long at 60 degrees
    };
    // The result is 32 times the row number that filmChromaOffset takes, which is saturation * 32
    // + hue. Cutting off means 510 / 16 = 31.9 becomes 31 and 240 / 11.25 = 21.3 becomes 21.
    for (const Case& c : cases) {
        EXPECT_EQ(filmBlockChroma(c.pixel), c.saturation * 1024 + c.hue * 32) << std::hex << c.pixel;
    }
}

TEST(FilmCodec, ColourTableFollowsItsRule) {
    const FilmColourTable& table = filmColourTable();
    struct Row {
        uint32_t saturation, hue;
        int32_t red, green, blue;
    };
    const Row telling[] = {
        {1, 0, -4, 2, 2},       {1, 8, 0, -4, 4},        {1, 16, 6, -3, -3},     {1, 24, 0, 5, -5},
        {4, 0, -20, 10, 10},    {8, 8, 0, -36, 36},      {16, 0, -84, 42, 42},   {16, 8, 0, -73, 73},
        {16, 16, 86, -43, -43}, {16, 24, 0, 74, -74},    {31, 0, -164, 82, 82},  {31, 4, -116, -43, 159},
        {31, 8, 0, -143, 143},  {31, 16, 166, -83, -83}, {31, 24, 0, 144, -144}, {31, 31, -160, 109, 51},
    };
    // Exact values come first, because the geometric checks below allow for rounding and would let
    // a small change of the table pass.
    for (const Row& r : telling) {
        const FilmChromaOffset d = filmChromaOffset(r.saturation * 32 + r.hue);
        EXPECT_EQ(d.red, r.red) << r.saturation << "," << r.hue;
        EXPECT_EQ(d.green, r.green) << r.saturation << "," << r.hue;
        EXPECT_EQ(d.blue, r.blue) << r.saturation << "," << r.hue;
    }
    for (uint32_t chroma = 0; chroma < kFilmChromaRows; ++chroma) {
        const FilmChromaOffset d = filmChromaOffset(chroma);
        ASSERT_EQ(d.red % 2, 0) << chroma;
        // Offsets that add up to zero keep the channel sum, and with it the level, wherever no
        // channel is clamped.
        ASSERT_EQ(d.red + d.green + d.blue, 0) << chroma;
        // With a zero sum, x = G + B - 2R is -3R, so u = -R / 2 = x / 6, and likewise v = (B - G)
        // / 2 = y / (2 sqrt3). Saturation 16 with hue 0 has length 256 and wants u = 42.7; the
        // table's red of -84 gives 42, inside the tolerance.
        const double u = -d.red / 2.0;
        const double v = (d.blue - d.green) / 2.0;
        const double angle = (chroma & 31) * std::numbers::pi / 16;
        const double length = 16.0 * (chroma >> 5);
        ASSERT_LE(std::abs(u - length * std::cos(angle) / 6), 1.6) << chroma;
        ASSERT_LE(std::abs(v - length * std::sin(angle) / (2 * std::numbers::sqrt3)), 1.6) << chroma;
        for (uint32_t level = 0; level < kFilmLevels; ++level) {
            const int32_t g = static_cast<int32_t>(8 * level);
            // Each channel is limited on its own; without that, a strong tint near black or white
            // would spill into the neighbouring channel.
            const uint32_t expected = 0xff000000u | uint32_t(std::clamp(g + d.red, 0, 255)) << 16 |
                                      uint32_t(std::clamp(g + d.green, 0, 255)) << 8 |
                                      uint32_t(std::clamp(g + d.blue, 0, 255));
            ASSERT_EQ(table[chroma * kFilmLevels + level], expected) << chroma << " " << level;
            // Rows 0 to 31 have saturation 0, where the hue has no effect, so they all hold the
            // same plain greys.
            if (chroma < 32) {
                ASSERT_EQ(table[chroma * kFilmLevels + level], grey(8 * level));
            }
        }
    }
}

// The skip codes at their boundaries, written by the delta coder (the run
// reaches the end of the frame) and read back by the decoder.
TEST(FilmCodec, SkipCodesAtTheirBoundaries) {
    struct Case {
        uint32_t run;
        std::vector<uint8_t> code;
    };
    // The low five bits, where a block has its base, tell the codes apart. 25 holds run - 1 in
    // three bits (1 to 8), 26 holds run - 9 in eleven bits (9 to 2056), and 27 holds run - 2057 in
    // the rest of four bytes. For 2056 the two bytes are 0xfa and 0xff.
    const Case cases[] = {
        {1, {0 << 5 | 25}},
        {8, {7 << 5 | 25}},
        {9, {26, 0}},
        {2056, {static_cast<uint8_t>(2047 << 5 | 26), static_cast<uint8_t>(2047 >> 3)}},
        {2057, {27, 0, 0, 0}},
        {2058, {1 << 5 | 27, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        // One row of blocks, each four pixels wide, so the run length is also the block count.
        const uint32_t width = 4 * c.run;
        Picture picture(size_t{width} * 4, grey(64));
        Picture reference = picture;
        std::vector<uint8_t> out(filmFrameCapacity(width, 4));
        const Result<uint32_t> n = filmEncodeDeltaFrame(picture.data(), reference.data(), out, width, 4);
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, 8u);
        EXPECT_TRUE(std::equal(c.code.begin(), c.code.end(), out.begin()));
        // The coder pads a frame with zeros to a multiple of 8 bytes: seven, six or four of them
        // here, depending on the code.
        EXPECT_TRUE(std::all_of(out.begin() + c.code.size(), out.begin() + 8, [](uint8_t b) { return b == 0; }));

        // The code, then one coded block: the run keeps its blocks and the
        // block after it lands at block number run.
        std::vector<uint8_t> stream = c.code;
        append(stream, makeBlock(8, 4, 0, false), 8);
        Picture target(size_t{width + 4} * 4, kSentinel);
        const FilmDecoded d = filmDecodeFrame(stream, target.data(), width + 4, 4);
        EXPECT_TRUE(d.complete);
        EXPECT_EQ(d.length, stream.size());  // not a multiple of 8: never past the stream
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < width + 4; ++x) {
                ASSERT_EQ(target[y * (width + 4) + x], x < width ? kSentinel : grey(96)) << x << "," << y;
            }
        }
    }
}

TEST(FilmCodec, DeltaFrameSkipsOnlyBlocksEqualInTheUpperBits) {
    // Four blocks: equal; differing in the low bits only; differing in one
    // upper bit of one pixel; differing in alpha only.
    const uint32_t width = 16;
    Picture reference(width * 4, 0xff405060);
    Picture picture = reference;
    // Row 1 of the second block, and below it row 3 of the third, so the comparison has to look
    // past a block's first row. 0x40 to 0x4f changes only the low four bits; 0x60 to 0x70 changes
    // bit 4.
    picture[4 + 1 * width] = 0xff4f5f6f;
    picture[8 + 3 * width] = 0xff405070;
    picture[12] = 0x00405060;
    Picture before = reference;
    std::vector<uint8_t> out(filmFrameCapacity(width, 4));
    const Result<uint32_t> n = filmEncodeDeltaFrame(picture.data(), reference.data(), out, width, 4);
    ASSERT_TRUE(n);
    // skip 2, block, skip 1: 1 + 8 + 1 = 10 bytes, 16 with padding.
    EXPECT_EQ(*n, 16u);
    EXPECT_EQ(out[0], 1 << 5 | 25);
    EXPECT_EQ(out[9], 0 << 5 | 25);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const bool coded = x >= 8 && x < 12;
            // Only the coded block is copied into the reference. A skipped block keeps its old
            // pixels there, so small changes go on being measured against what was last coded and
            // cannot creep by unnoticed.
            EXPECT_EQ(reference[y * width + x], coded ? picture[y * width + x] : before[y * width + x]);
        }
    }
}

TEST(FilmCodec, ThirteenCodeBytesOccupySixteen) {
    // Skip 1, one coded block, then a run of 2057 to the end: 1 + 8 + 4.
    const uint32_t blocks = 1 + 1 + 2057;
    const uint32_t width = 4 * blocks;
    Picture reference(size_t{width} * 4, grey(32));
    Picture picture = reference;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 4; x < 8; ++x) picture[y * width + x] = grey(200);
    }
    // Prefilled with 0xee, so the zeros expected from byte 13 on must have been written by the
    // coder.
    std::vector<uint8_t> out(filmFrameCapacity(width, 4), 0xee);
    const Result<uint32_t> n = filmEncodeDeltaFrame(picture.data(), reference.data(), out, width, 4);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 16u);
    EXPECT_EQ(out[9], 27);
    for (int i = 13; i < 16; ++i) EXPECT_EQ(out[i], 0);
    Picture decoded = picture;
    for (uint32_t y = 0; y < 4; ++y) {
        // Wipes the changed block: only the coded block can restore it, while the skipped ones are
        // right already.
        for (uint32_t x = 4; x < 8; ++x) decoded[y * width + x] = 0;
    }
    const FilmDecoded d = filmDecodeFrame(std::span<const uint8_t>(out).first(16), decoded.data(), width, 4);
    EXPECT_EQ(d.length, 16u);
    EXPECT_EQ(decoded, picture);  // grey 200 is level 25: coded exactly as 200
}

TEST(FilmCodec, PixelsBeyondTheLastWholeBlockAreUntouched) {
    const uint32_t width = 6;
    const uint32_t height = 5;
    std::vector<uint8_t> stream;
    append(stream, makeBlock(8, 4, 0, false), 8);
    // 6 x 5 pixels hold one whole block. Columns 4 and 5 and row 4 belong to none and must keep
    // their values.
    Picture picture(width * height, kSentinel);
    const FilmDecoded d = filmDecodeFrame(stream, picture.data(), width, height);
    EXPECT_TRUE(d.complete);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            EXPECT_EQ(picture[y * width + x], x < 4 && y < 4 ? grey(96) : kSentinel) << x << "," << y;
        }
    }
}

TEST(FilmCodec, DecoderHoldsLevelsPastTheLastAndStopsAtTheStreamEnd) {
    // A step-2 block with base 24 names levels up to 38: held at 31.
    std::vector<uint8_t> stream;
    append(stream, makeBlock(24, 7, 0, true), 8);
    Picture picture(16, 0);
    EXPECT_TRUE(filmDecodeFrame(stream, picture.data(), 4, 4).complete);
    EXPECT_EQ(picture, Picture(16, grey(248)));

    struct Case {
        std::vector<uint8_t> stream;
        uint32_t length;
        bool complete;
    };
    // The 8 x 8 frame has four blocks. A code that is cut short adds nothing to the length, while
    // a run past the last block completes the frame and counts with its full four bytes.
    const Case cases[] = {
        {{}, 0, false},
        {{0x08, 0, 0}, 0, false},            // a coded block cut short
        {{26}, 0, false},                    // a two-byte skip cut short
        {{27, 0, 0}, 0, false},              // a four-byte skip cut short
        {{25, 25}, 2, false},                // two blocks of four, then nothing
        {{3 << 5 | 25}, 1, true},            // one run covers all four
        {{0xff, 0xff, 0xff, 0xff}, 4, true}, // a run far past the frame's end
    };
    for (const Case& c : cases) {
        Picture p(32, kSentinel);
        const FilmDecoded d = filmDecodeFrame(c.stream, p.data(), 8, 8);
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.complete, c.complete);
    }
}

TEST(FilmCodec, KeyFrameOfAColourPictureIsWithinTheCodecsLoss) {
    const uint32_t width = 160;
    const uint32_t height = 120;
    const Picture picture = colourPictures(width, height, 1, 7)[0];
    std::vector<uint8_t> out(filmFrameCapacity(width, height));
    // Eight bytes for 16 pixels is half a byte per pixel: 9600 bytes for 160 x 120.
    ASSERT_EQ(filmEncodeKeyFrame(picture.data(), out, width, height).value(), width * height / 2);
    Picture decoded(size_t{width} * height, 0);
    ASSERT_TRUE(filmDecodeFrame(out, decoded.data(), width, height).complete);
    uint64_t total = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int diff = std::abs(int(channel(picture[i], shift)) - int(channel(decoded[i], shift)));
            // Half a luminance step of 16, a saturation step (16 / 3 in red)
            // and a hue sector of 11.25 degrees cut off (at most 97 / 3).
            ASSERT_LE(diff, 48) << i;
            total += diff;
        }
        EXPECT_EQ(decoded[i] >> 24, 0xffu);
    }
    // The average catches a shift of the whole picture that the limit of 48 per channel would let
    // through.
    EXPECT_LT(double(total) / (picture.size() * 3), 7.0);
}

TEST(FilmCodec, KeyFrameNeedsRoomForEveryBlock) {
    const Picture picture(64, grey(0));
    // Four blocks need 32 bytes, so one is missing. The key frame coder must refuse before it
    // writes anything.
    std::vector<uint8_t> out(31, 0xaa);
    EXPECT_EQ(filmEncodeKeyFrame(picture.data(), out, 8, 8).error(), kErrBufferFull);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xaa; }));
    // Black against white: no block can be skipped, so the delta frame needs the full 32 bytes
    // too.
    Picture reference(64, grey(255));
    EXPECT_EQ(filmEncodeDeltaFrame(picture.data(), reference.data(), out, 8, 8).error(), kErrBufferFull);
}

}  // namespace
