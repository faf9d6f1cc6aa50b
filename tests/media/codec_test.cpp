// The transform codec: its tables, the code, the transforms and a round trip.
#include "media/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "media/sample_file.h"
#include "sample_builder.h"

namespace {

using Block = std::array<int16_t, kCodecBlockSamples>;

Block filled(int16_t v) {
    Block b;
    b.fill(v);
    return b;
}

// The buffer is filled with 0xCC first, so a padding byte that codecPack counts in its length but
// does not write shows up as nonzero.
uint32_t pack(const Block& coefficients, std::vector<uint8_t>& out) {
    uint8_t buffer[kCodecMaxBlockBytes];
    std::memset(buffer, 0xCC, sizeof buffer);
    const uint32_t length = codecPack(buffer, coefficients);
    out.assign(buffer, buffer + length);
    return length;
}

// The tables hold a 256-point cosine transform, rounded down to 12 fraction bits for the forward
// direction and 14 for the inverse. Row 0 is scaled by one over the square root of two: 4096
// becomes 2896 and 16384 becomes 11585. A difference of 1 is allowed for rounding.
TEST(CodecTables, FollowTheCosineInTheirFixedPointForms) {
    const CodecTables& t = testCodecTables();
    for (uint32_t a = 0; a < kCodecBlockSamples; ++a) {
        for (uint32_t b = 0; b < kCodecBlockSamples; ++b) {
            const double c = std::cos(std::numbers::pi * a * (2 * b + 1) / 512);
            const double forward = a == 0 ? 2896 : std::floor(4096 * c);
            const double inverse = a == 0 ? 11585 : std::floor(16384 * c);
            ASSERT_NEAR(t.forward[a][b], forward, 1) << a << "," << b;
            // The inverse table is stored transposed, with the sample first and the coefficient
            // second.
            ASSERT_NEAR(t.inverse[b][a], inverse, 1) << b << "," << a;
        }
    }
    // 0x0b50 is 2896 and 0x2d41 is 11585. Coefficient 0 has the same weight at the first and the
    // last sample.
    EXPECT_EQ(t.forward[0][0], 0x0b50);
    EXPECT_EQ(t.forward[0][255], 0x0b50);
    EXPECT_EQ(t.inverse[0][0], 0x2d41);
    EXPECT_EQ(t.inverse[255][0], 0x2d41);
}

TEST(CodecPack, CodeClassesAndTheirBoundaries) {
    struct Case {
        int16_t value;
        uint32_t bits;    // code length
        int16_t decoded;  // what comes back
    };
    // Values from -1 to 1 are dropped to zero for one bit. Five bits reach from -4 to 3, nine from
    // -32 to 31, and fifteen hold the rest, clamped to -2048 to 2047. The cases sit on both sides
    // of each boundary.
    const Case cases[] = {
        {0, 1, 0},         {1, 1, 0},          {-1, 1, 0},          {2, 5, 2},           {3, 5, 3},
        {-2, 5, -2},       {-4, 5, -4},        {4, 9, 4},           {-5, 9, -5},         {31, 9, 31},
        {-32, 9, -32},     {32, 15, 32},       {-33, 15, -33},      {2047, 15, 2047},    {2048, 15, 2047},
        {3000, 15, 2047},  {32767, 15, 2047},  {-2048, 15, -2048},  {-2049, 15, -2048},  {-3000, 15, -2048},
        {-32768, 15, -2048},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        const uint32_t length = pack(filled(c.value), bytes);
        // The length is rounded up to whole 32-bit words. For 5-bit codes, 256 * 5 = 1280 bits
        // make 40 words, or 160 bytes. Equal codes always fill their words exactly, so padding is
        // left to the next test.
        EXPECT_EQ(length, 4 * ((256 * c.bits + 31) / 32)) << c.value;
        Block back;
        EXPECT_EQ(codecUnpack(bytes, back), length) << c.value;
        EXPECT_EQ(back, filled(c.decoded)) << c.value;
    }
    std::vector<uint8_t> bytes;
    EXPECT_EQ(pack(filled(0), bytes), 32u);
    EXPECT_EQ(pack(filled(-2048), bytes), 480u);
}

TEST(CodecPack, BitsAreWrittenLeastSignificantFirstAndPaddingIsZero) {
    // -2 is the prefix 1, 0 and then 6 (110) least significant bit first:
    // 1, 0, 0, 1, 1. With 255 one-bit zeros that is 260 bits: 33 bytes
    // written, 36 with the padding.
    Block coefficients = filled(0);
    coefficients[0] = -2;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(pack(coefficients, bytes), 36u);
    // The bits 1, 0, 0, 1, 1 from the lowest up are 1 + 8 + 16 = 25, or 0x19.
    EXPECT_EQ(bytes[0], 0x19);
    for (size_t i = 1; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;

    // A 15-bit code: prefix 1, 1, 1, then 12 bits of -1000 (0xc18).
    coefficients[0] = -1000;
    // 15 bits and 255 single ones make 270 bits, which take nine words.
    ASSERT_EQ(pack(coefficients, bytes), 36u);
    // 0xc18 shifted by the three prefix bits is 0x60c0, so the first two bytes are 0xc7 and 0x60.
    EXPECT_EQ(bytes[0], static_cast<uint8_t>(0x7 | (0xc18 << 3)));
    EXPECT_EQ(bytes[1], static_cast<uint8_t>((0xc18 << 3) >> 8));
}

TEST(CodecUnpack, MixedBlocksFollowOneAnotherAndNothingOutsideIsRead) {
    std::mt19937 random(20);
    std::vector<uint8_t> stream;
    std::vector<Block> expected;
    std::vector<uint32_t> lengths;
    for (int b = 0; b < 12; ++b) {
        Block block;
        for (int16_t& v : block) {
            // Mostly small values, as real coefficients are, some large.
            const int range = (random() % 4 == 0) ? 2600 : (random() % 2 == 0 ? 40 : 5);
            // Gives values from -range to range, both included. The 2600 goes past the clamp on
            // purpose, so some values come back changed.
            v = static_cast<int16_t>(static_cast<int>(random() % (2 * range + 1)) - range);
        }
        std::vector<uint8_t> bytes;
        lengths.push_back(pack(block, bytes));
        // Turns the block into what the decoder should return, with small values zeroed and large
        // ones clamped. It must come after the packing, which needs the raw values.
        for (int16_t& v : block) v = (v >= -1 && v <= 1) ? 0 : std::clamp<int16_t>(v, -2048, 2047);
        expected.push_back(block);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // A copy exactly as long as the data, so a read beyond it is caught.
    const std::vector<uint8_t> exact(stream);
    size_t at = 0;
    for (size_t b = 0; b < expected.size(); ++b) {
        Block back;
        // Each call is given all the remaining data and has to find the end of its own block. The
        // returned length is the only link to the next one.
        const uint32_t length = codecUnpack(std::span(exact).subspan(at), back);
        EXPECT_EQ(length, lengths[b]);
        EXPECT_EQ(length % 4, 0u);
        EXPECT_EQ(back, expected[b]) << "block " << b;
        at += length;
    }
    EXPECT_EQ(at, exact.size());

    // A stream cut short decodes from zeros, and its length tells that the
    // block ran past the data.
    Block back;
    const std::vector<uint8_t> cut(exact.begin(), exact.begin() + 3);
    EXPECT_GT(codecUnpack(cut, back), cut.size());
    // No data reads as zero bits, each of them a one-bit code for 0: 256 bits, or 32 bytes.
    EXPECT_EQ(codecUnpack({}, back), 32u);
    EXPECT_EQ(back, filled(0));
}

TEST(CodecTransform, InverseKeepsBits11To26AndSaturatesTheDoubling) {
    // Only the first coefficient set: every sample is the same.
    struct Case {
        int16_t coefficient;
        int16_t sample;
    };
    // Each sample is the coefficient times 11585, shifted right by 11, cut to 16 bits and doubled
    // with saturation. For 1 that is 5, then 10. For 4000 it is 22626, whose double is held at
    // 32767. For 32767 it is 185354, which wraps to -11254 and doubles to -22508.
    const Case cases[] = {
        {0, 0}, {1, 10}, {2047, 23158}, {4000, 32767}, {-4000, -32768}, {32767, -22508}, {-32768, 22496},
    };
    for (const Case& c : cases) {
        Block coefficients = filled(0);
        coefficients[0] = c.coefficient;
        std::array<uint8_t, kCodecStereoBytes> out;
        for (auto inverse : {codecInverseStereoScalar, codecInverseStereoSse2}) {
            inverse(testCodecTables(), out, coefficients);
            // The output holds 256 samples for each of two channels, and both channels must carry
            // the value.
            for (uint32_t i = 0; i < kCodecBlockSamples * 2; ++i) {
                int16_t s;
                std::memcpy(&s, out.data() + 2 * i, 2);
                ASSERT_EQ(s, c.sample) << c.coefficient << " at " << i;
            }
        }
    }
}

TEST(CodecTransform, Sse2AndScalarAgreeBitForBit) {
    std::mt19937 random(4102);
    const CodecTables& t = testCodecTables();
    for (int round = 0; round < 64; ++round) {
        Block values;
        // Full 16-bit range in some rounds, to reach the wrapping sums.
        const int range = round % 4 == 0 ? 32768 : (round % 4 == 1 ? 2048 : 300);
        for (int16_t& v : values) {
            v = static_cast<int16_t>(std::clamp<int>(static_cast<int>(random() % (2 * range)) - range, -32768, 32767));
        }
        uint8_t scalar[kCodecStereoBytes], sse2[kCodecStereoBytes];
        codecInverseStereoScalar(t, scalar, values);
        codecInverseStereoSse2(t, sse2, values);
        ASSERT_EQ(std::memcmp(scalar, sse2, sizeof scalar), 0) << "inverse, round " << round;
        Block forwardScalar, forwardSse2;
        // The same random values serve as samples here and as coefficients above, so one block
        // exercises both directions.
        codecForwardScalar(t, forwardScalar, values);
        codecForwardSse2(t, forwardSse2, values);
        ASSERT_EQ(forwardScalar, forwardSse2) << "forward, round " << round;
    }
}

TEST(CodecRoundTrip, ToneComesBackWithinOnePercentOfFullScale) {
    struct Case {
        double pitch;
        double amplitude;
    };
    const Case cases[] = {{440, 16000}, {97, 24000}, {3000, 8000}, {7000, 12000}};
    for (const Case& c : cases) {
        const std::vector<int16_t> mono = tone(22050, c.pitch, c.amplitude);
        const std::vector<int16_t> stereo = decodeStereo(sampleFileOf(mono));
        // 22050 samples need 86.1 blocks of 256, so 87 are decoded. The comparison runs over the
        // mono length and leaves the filled-up tail out.
        ASSERT_EQ(stereo.size(), 2 * 87 * kCodecBlockSamples);
        double error = 0;
        for (size_t i = 0; i < mono.size(); ++i) {
            ASSERT_EQ(stereo[2 * i], stereo[2 * i + 1]);
            const double d = static_cast<double>(stereo[2 * i]) - mono[i];
            error += d * d;
        }
        const double rms = std::sqrt(error / static_cast<double>(mono.size()));
        // The limit is a root mean square error of about 328 steps, so single samples may be
        // further off.
        EXPECT_LT(rms, 0.01 * 32768) << c.pitch << " Hz";
    }
}

}  // namespace
