#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>

#include "engine3d/fixed_math.h"

namespace {

constexpr double kOne28 = 268435456.0;  // 2^28

double radians(int64_t angle) { return static_cast<double>(angle) * std::numbers::pi / 32768.0; }

// The difference of two angles taken to -0x8000..0x7fff.
int32_t angleDistance(int64_t a, int64_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// The root as the 32-bit steps compute it, or nothing where a sum or a
// quotient of those steps passes 32 bits. Below 2^62 that happens only at
// 2^62 - 1, whose second sum is exactly 2^32.
std::optional<uint32_t> sqrtIn32Bits(uint64_t x) {
    if (x == 0) return 0;
    const int m = 63 - std::countl_zero(x);
    uint64_t s = uint64_t{1} << ((m + 1) / 2);
    for (int step = 0; step < 3; ++step) {
        const uint64_t sum = s + x / s;
        if (s > 0xFFFFFFFFu || sum > 0xFFFFFFFFu) return std::nullopt;
        s = sum >> 1;
    }
    return static_cast<uint32_t>(s);
}

// ---- Square roots ------------------------------------------------------------

TEST(FixSqrt64, KnownRoots) {
    struct Case {
        uint64_t x;
        uint32_t root;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {2, 1},
        {3, 1},
        {100, 10},
        {169, 13},
        {1000000000000ull, 1000000},
        {uint64_t{1} << 41, 1482912},  // two more than the exact root
        {uint64_t{1} << 62, 1u << 31},
        {std::numeric_limits<uint64_t>::max(), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(fixSqrt64(c.x), c.root) << c.x;
}

TEST(FixSqrt64, SameAsThe32BitStepsWhereTheyFit) {
    std::mt19937_64 random(7);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const int bits = 1 + i % 62;
        const uint64_t x = random() >> (64 - bits);
        const std::optional<uint32_t> reference = sqrtIn32Bits(x);
        if (!reference) continue;
        ASSERT_EQ(fixSqrt64(x), *reference) << x;
        ++compared;
    }
    EXPECT_GT(compared, 19000);
    for (const uint64_t x : {(uint64_t{1} << 62) - 2, (uint64_t{1} << 62) - (uint64_t{1} << 32)}) {
        ASSERT_TRUE(sqrtIn32Bits(x).has_value());
        EXPECT_EQ(fixSqrt64(x), *sqrtIn32Bits(x));
    }
    // Where the 32-bit sum would wrap to zero the root is still found.
    EXPECT_FALSE(sqrtIn32Bits((uint64_t{1} << 62) - 1).has_value());
    EXPECT_EQ(fixSqrt64((uint64_t{1} << 62) - 1), 0x7FFFFFFFu);
}

TEST(FixSqrt64, CloseToTheRootOverTheWholeRange) {
    // Three steps from within a factor of sqrt 2 leave at most 1.6e-6 of the
    // root, plus the units the floors take; above 2^62 the 32-bit form would
    // overflow, the 64-bit one keeps the same accuracy.
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t x = random() >> (i % 64);
        const double root = std::sqrt(static_cast<double>(x));
        ASSERT_NEAR(fixSqrt64(x), root, root * 1.6e-6 + 2.0) << x;
        ASSERT_GE(static_cast<double>(fixSqrt64(x)), std::min(std::floor(root), 4294967295.0) - 1.0) << x;
    }
}

TEST(FixSqrt64, Lengths) {
    EXPECT_EQ(vec2Length(3, 4), 5u);
    EXPECT_EQ(vec2Length(-3, -4), 5u);
    EXPECT_EQ(vecLength3(2, -3, 6), 7u);
    EXPECT_EQ(vecLengthOf({-1000, 0, 0}), 1000u);
    // Sums of squares of the largest components lie above 2^62.
    const int32_t big = std::numeric_limits<int32_t>::min();
    EXPECT_NEAR(vecLength3(big, big, big), std::sqrt(3.0) * 2147483648.0, 8000.0);
    EXPECT_NEAR(vec2Length(big, std::numeric_limits<int32_t>::max()), std::sqrt(2.0) * 2147483648.0, 6000.0);
}

// ---- Angles to vectors ---------------------------------------------------------

TEST(AnglesToVectors, KnownVectors) {
    struct Case {
        Angle16 elevation;
        Angle16 heading;
        int32_t length;
        Vec3 expected;
    };
    const Case cases[] = {
        {0, 0, 1000, {1000, 0, 0}},
        {0x2000, 0x4000, 1000, {0, 707, 707}},
        {0, 0x2000, 1000, {707, 707, 0}},
        {0x4000, 0x1234, 1000, {0, 0, 1000}},
        {-0x4000, 0, 1000, {0, 0, -1000}},
        {0, 0x8000, 1000, {-1000, 0, 0}},
        {0, 0x4000, -1000, {0, -1000, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vecFromAngles(c.elevation, c.heading, c.length), c.expected) << c.elevation << " " << c.heading;
        Vec3 out{};
        vecFromAnglesTo(c.elevation, c.heading, c.length, out);
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(vecUnitFromAngles(0, 0), (Vec3{0x10000000, 0, 0}));
    EXPECT_EQ(vecUnitFromAngles(0x4000, 0), (Vec3{0, 0, 0x10000000}));
    const CosSin cs = angCosSin(0x4000);
    EXPECT_EQ(cs.cos, 0);
    EXPECT_EQ(cs.sin, 0x10000000);
    EXPECT_EQ(angToVec2(0x8000, 1000), (Vec2{-1000, 0}));
    EXPECT_EQ(angToVec2(0x2000, 1000), (Vec2{707, 707}));
    EXPECT_EQ(angToVec2(0xA000, 1000), (Vec2{-708, -708}));  // shifts round down
}

TEST(AnglesToVectors, MatchDoublePrecision) {
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        const Angle16 e = static_cast<int32_t>(random() % 0x8001) - 0x4000;
        const Angle16 h = static_cast<int32_t>(random() & 0xFFFF);
        const int32_t length = static_cast<int32_t>(random() % 2000000) - 1000000;
        const double ce = std::cos(radians(e));
        const double se = std::sin(radians(e));
        const double ch = std::cos(radians(h));
        const double sh = std::sin(radians(h));

        const Vec3 unit = vecUnitFromAngles(e, h);
        ASSERT_NEAR(unit.x, ce * ch * kOne28, 2.0);
        ASSERT_NEAR(unit.y, ce * sh * kOne28, 2.0);
        ASSERT_NEAR(unit.z, se * kOne28, 1.0);
        Vec3 unitOut{};
        vecUnitFromAnglesTo(e, h, unitOut);
        ASSERT_EQ(unitOut, unit);

        // Each component is within one unit below the exact value (the shifts
        // round down) and a little of the table's rounding.
        const Vec3 v = vecFromAngles(e, h, length);
        const double slack = std::fabs(length) * 4.0 / kOne28 + 1.0;
        ASSERT_NEAR(v.x, ce * ch * length, slack);
        ASSERT_NEAR(v.y, ce * sh * length, slack);
        ASSERT_NEAR(v.z, se * length, slack);

        const Vec2 flat = angToVec2(h, length);
        ASSERT_NEAR(flat.x, ch * length, slack);
        ASSERT_NEAR(flat.y, sh * length, slack);
    }
}

// ---- Vectors to angles ---------------------------------------------------------

TEST(Atan2, KnownAngles) {
    struct Case {
        int32_t y;
        int32_t x;
        Angle16 angle;
    };
    const Case cases[] = {
        {0, 1, 0},        {1, 1, 0x2000},     {1, 0, 0x4000},      {1, -1, 0x6000},
        {0, -1, 0x8000},  {-1, -1, -0x6000},  {-1, 0, -0x4000},    {-1, 1, -0x2000},
        {3, 4, 6712},     {0, 0, 0},          {1000, 2000, 4845},  {0, -1000000, 0x8000},
        {-1, -1000000, -0x8000},
    };
    for (const Case& c : cases) EXPECT_EQ(angAtan2(c.y, c.x), c.angle) << c.y << ", " << c.x;
}

TEST(Atan2, MatchesDoublePrecision) {
    // The series is within a few units; at the sector edges it is off most.
    std::mt19937 random(5);
    for (int i = 0; i < 50000; ++i) {
        const int range = 1 << (1 + i % 31);  // up to the whole 32-bit range
        const auto pick = [&] { return static_cast<int32_t>(static_cast<int64_t>(random() % range) - range / 2); };
        const int32_t y = pick();
        const int32_t x = pick();
        if (x == 0 && y == 0) continue;
        const Angle16 angle = angAtan2(y, x);
        ASSERT_GE(angle, -0x8000);
        ASSERT_LE(angle, 0x8000);
        const double exact = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 32768.0 / std::numbers::pi;
        const int error = std::abs(angleDistance(angle, std::lround(exact)));
        // Inputs of 2^29 and more lose their low bits first; tiny partners can
        // then move the angle by a little more than the series' error.
        ASSERT_LE(error, 12) << y << ", " << x;
    }
}

TEST(Atan2, PolarForms) {
    const Polar2 flat = vec2Polar(0, -5);
    EXPECT_EQ(flat.length, 5u);
    EXPECT_EQ(flat.angle, 0xC000);  // masked to 16 bits

    const HeadingElevation down = vecAngles(1, -1, -1000);
    EXPECT_EQ(down.heading, 0xE000);
    EXPECT_EQ(down.elevation, angAtan2(-1000, 1));  // horizontal length 1; not masked
    EXPECT_LT(down.elevation, -0x3FE0);
    const HeadingElevation ofVector = vecAnglesOf({1, -1, -1000});
    EXPECT_EQ(ofVector.heading, down.heading);
    EXPECT_EQ(ofVector.elevation, down.elevation);

    const Polar3 polar = vecPolar(300, 400, 1200);
    EXPECT_EQ(polar.length, 1300u);
    EXPECT_EQ(polar.heading, angAtan2(400, 300));
    EXPECT_EQ(polar.elevation, angAtan2(1200, 500));
    const Polar3 polarOf = vecPolarOf({300, 400, 1200});
    EXPECT_EQ(polarOf.length, polar.length);
    EXPECT_EQ(polarOf.heading, polar.heading);
    EXPECT_EQ(polarOf.elevation, polar.elevation);

    // A horizontal length beyond 2^31 still gives a sound elevation.
    const int32_t big = std::numeric_limits<int32_t>::max();
    const HeadingElevation longVector = vecAngles(big, big, 0);
    EXPECT_EQ(longVector.heading, 0x2000);
    EXPECT_EQ(longVector.elevation, 0);
}

// ---- Matrices ------------------------------------------------------------------

constexpr Mat3x4 kIdentity = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {0, 0, 0}};

Mat3x4 rotation(Angle16 a, Angle16 b, Angle16 c) {
    Mat3x4 m = {.r = {}, .t = {11, -22, 33}};
    matFromAngles(a, b, c, m);
    return m;
}

TEST(Matrices, FromAnglesMatchesDoublePrecision) {
    std::mt19937 random(13);
    for (int i = 0; i < 5000; ++i) {
        const Angle16 a = static_cast<int32_t>(random() & 0xFFFF);
        const Angle16 b = static_cast<int32_t>(random() % 0x8001) - 0x4000;
        const Angle16 c = static_cast<int32_t>(random() & 0xFFFF);
        const Mat3x4 m = rotation(a, b, c);
        ASSERT_EQ(m.t[0], 11);  // the translation is not touched
        ASSERT_EQ(m.t[2], 33);

        const double sb = std::sin(radians(b));
        const double cb = std::cos(radians(b));
        const double sc = std::sin(radians(c));
        const double cc = std::cos(radians(c));
        const double st = std::sin(radians(a - c));
        const double ct = std::cos(radians(a - c));
        const double expected[3][3] = {
            {-st * sc + sb * ct * cc, -ct * sc - sb * st * cc, cb * cc},
            {st * cc + sb * ct * sc, ct * cc - sb * st * sc, cb * sc},
            {-cb * ct, cb * st, sb},
        };
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                ASSERT_NEAR(m.r[row][col], expected[row][col] * kOne28, 4.0) << a << " " << b << " " << c;
    }
}

TEST(Matrices, ToAnglesReturnsTheAngles) {
    struct Case {
        Angle16 a;
        Angle16 b;
        Angle16 c;
    };
    const Case cases[] = {{0, 0, 0},           {0x1000, 0x0800, 0x3000}, {0xF000, -0x2000, 0x8000},
                          {0x4000, 0x3800, 0}, {0x7FFF, -0x3800, 0xC000}, {0x1234, 0x0100, 0xFEDC}};
    for (const Case& c : cases) {
        const Angles3 back = matToAngles(rotation(c.a, c.b, c.c));
        EXPECT_LE(std::abs(angleDistance(back.a, c.a)), 12) << c.a << " " << c.b << " " << c.c;
        EXPECT_LE(std::abs(back.b - c.b), 12);
        EXPECT_LE(std::abs(angleDistance(back.c, c.c)), 12);
        EXPECT_GE(back.c, 0);  // c masked, b not
        EXPECT_LT(back.c, 0x10000);
    }

    std::mt19937 random(17);
    for (int i = 0; i < 20000; ++i) {
        const Angle16 a = static_cast<int32_t>(random() & 0xFFFF);
        const Angle16 b = static_cast<int32_t>(random() % 0x7001) - 0x3800;  // away from the poles
        const Angle16 c = static_cast<int32_t>(random() & 0xFFFF);
        const Angles3 back = matToAngles(rotation(a, b, c));
        ASSERT_LE(std::abs(back.b - b), 12) << a << " " << b << " " << c;
        ASSERT_LE(std::abs(angleDistance(back.c, c)), 16) << a << " " << b << " " << c;
        ASSERT_LE(std::abs(angleDistance(back.a, a)), 40) << a << " " << b << " " << c;
    }
}

TEST(Matrices, TransformsRoundDown) {
    // A half turn about z with a translation; the rotation entries are exact.
    const Mat3x4 m = {.r = {{-0x10000000, 0, 0}, {0, -0x10000000, 0}, {0, 0, 0x08000000}}, .t = {100, -200, 7}};
    const Vec3 v = {3, -5, -3};

    Vec3 out{};
    matTransformPoint(m, v, out);
    EXPECT_EQ(out, (Vec3{97, -195, 5}));  // z: -3/2 rounds down to -2
    matRotateVector(m, v, out);
    EXPECT_EQ(out, (Vec3{-3, 5, -2}));
    matRotateVectorInverse(m, v, out);
    EXPECT_EQ(out, (Vec3{-3, 5, -2}));

    out = {0, 0, 1234};
    matTransformPointXY(m, v, out);
    EXPECT_EQ(out, (Vec3{97, -195, 1234}));

    // 12-bit scale: r00 v.x >> 12 = -3 * 2^16, then + t, then whole multiples
    // of 0x1000 downwards.
    out = {0, 0, 1234};
    matTransformXYWhole(m, {3, -5, 9}, out);
    EXPECT_EQ(out, (Vec3{(-3 * 65536 + 100) & ~0xFFF, (5 * 65536 - 200) & ~0xFFF, 1234}));

    // The inverse rotation uses the columns.
    const Mat3x4 skew = {.r = {{0, 0x10000000, 0}, {0, 0, 0x10000000}, {0x10000000, 0, 0}}, .t = {1, 2, 3}};
    matRotateVector(skew, {1, 2, 3}, out);
    EXPECT_EQ(out, (Vec3{2, 3, 1}));
    matRotateVectorInverse(skew, {2, 3, 1}, out);
    EXPECT_EQ(out, (Vec3{1, 2, 3}));

    // The output may be the input.
    Vec3 inPlace = {10, 20, 30};
    matTransformPoint(skew, inPlace, inPlace);
    EXPECT_EQ(inPlace, (Vec3{21, 32, 13}));
}

TEST(Matrices, MultiplyAndInvert) {
    const Mat3x4 b = [] {
        Mat3x4 m = rotation(0x1234, 0x0567, 0x89AB);
        m.t[0] = 1000;
        m.t[1] = -2000;
        m.t[2] = 3000;
        return m;
    }();
    Mat3x4 out{};
    matMultiply(kIdentity, b, out);
    EXPECT_EQ(out, b);

    // b applied first: its translation is turned by a and added to a's.
    Mat3x4 a = rotation(0x4000, 0, 0xC000);
    a.t[0] = 5;
    a.t[1] = 6;
    a.t[2] = 7;
    const Vec3 p = {123, -456, 789};
    Vec3 viaB{};
    Vec3 viaBoth{};
    Vec3 viaProduct{};
    matMultiply(a, b, out);
    matTransformPoint(b, p, viaB);
    matTransformPoint(a, viaB, viaBoth);
    matTransformPoint(out, p, viaProduct);
    EXPECT_NEAR(viaProduct.x, viaBoth.x, 2);
    EXPECT_NEAR(viaProduct.y, viaBoth.y, 2);
    EXPECT_NEAR(viaProduct.z, viaBoth.z, 2);

    // At 12-bit scale b's translation counts 2^16 times as much; with exact
    // rotation entries that is the product's translation scaled by 2^16.
    Mat3x4 coarse{};
    matMultiplyShift12(a, b, coarse);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(coarse.r[i][j], out.r[i][j]);
        EXPECT_EQ(coarse.t[i], a.t[i] + (out.t[i] - a.t[i]) * 65536);
    }

    // The inverse of a pure rotation is its transpose, within a unit.
    Mat3x4 r = rotation(0x2345, -0x1111, 0x6789);
    r.t[0] = r.t[1] = r.t[2] = 0;
    Mat3x4 inverse{};
    matInvert(r, inverse);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(inverse.r[i][j], r.r[j][i], 1) << i << j;
        EXPECT_EQ(inverse.t[i], 0);
    }

    // The inverse undoes the translation as well.
    matInvert(b, inverse);
    Vec3 back{};
    matTransformPoint(b, p, viaB);
    matTransformPoint(inverse, viaB, back);
    EXPECT_NEAR(back.x, p.x, 2);
    EXPECT_NEAR(back.y, p.y, 2);
    EXPECT_NEAR(back.z, p.z, 2);

    // The adjugate of a scaled identity, and the translation's negation
    // applied before the shift: -(2^27 * 3) >> 28 rounds down to -2.
    const Mat3x4 half = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x08000000}}, .t = {3, 0, 3}};
    matInvert(half, inverse);
    EXPECT_EQ(inverse.r[0][0], 0x08000000);
    EXPECT_EQ(inverse.r[2][2], 0x10000000);
    EXPECT_EQ(inverse.r[0][1], 0);
    EXPECT_EQ(inverse.t[0], -2);
    EXPECT_EQ(inverse.t[1], 0);
    EXPECT_EQ(inverse.t[2], -3);
}

TEST(Matrices, GarbageEntriesStayDefined) {
    // Entries far outside a rotation make the 64-bit sums wrap; the results
    // are meaningless but computed without fault (the sanitizer build checks).
    const int32_t big = std::numeric_limits<int32_t>::min();
    const int32_t top = std::numeric_limits<int32_t>::max();
    const Mat3x4 m = {.r = {{big, big, big}, {big, big, big}, {big, top, big}}, .t = {big, big, big}};
    Mat3x4 out{};
    matMultiply(m, m, out);
    matInvert(m, out);
    Vec3 v{};
    matTransformPoint(m, {big, big, big}, v);
    matTransformXYWhole(m, {big, big, big}, v);
    (void)matToAngles(m);
    SUCCEED();
}

// ---- Products of vectors ----------------------------------------------------------

TEST(VectorProducts, DotAndCross) {
    EXPECT_EQ(vecDot12({0x1000, 0x2000, 0}, {0x1000, 0x1000, 0x7FFFFFFF}), 0x3000);
    EXPECT_EQ(vecDot12({-1, 0, 0}, {1, 0, 0}), -1);  // rounds down
    EXPECT_EQ(vecDot28({0x10000000, 0, 0}, {-12345, 999, 999}), -12345);
    EXPECT_EQ(vecDot28({0x08000000, 0x08000000, 0}, {3, 0, 0}), 1);

    Vec3 out{};
    vecCross12({0x1000, 0, 0}, {0, 0x1000, 0}, out);
    EXPECT_EQ(out, (Vec3{0, 0, 0x1000}));
    vecCross12({0, 0x1000, 0}, {0x1000, 0, 0}, out);
    EXPECT_EQ(out, (Vec3{0, 0, -0x1000}));
    vecCross12({1, 2, 3}, {4, 5, 6}, out);  // (-3, 6, -3) / 4096 rounds down
    EXPECT_EQ(out, (Vec3{-1, 0, -1}));
}

TEST(VectorProducts, Normalize) {
    struct Case {
        Vec3 v;
        Vec3 unit;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, 1}, {0, 0, 0}},
        {{0, 0, 2}, {0, 0, 0x10000000}},
        {{3, 4, 0}, {0x9999999, 0xCCCCCCC, 0}},
        {{-3, -4, 0}, {-0x999999A, -0xCCCCCCD, 0}},
    };
    for (const Case& c : cases) {
        Vec3 out = {9, 9, 9};
        vecNormalize(c.v, out);
        EXPECT_EQ(out, c.unit) << c.v.x << " " << c.v.y << " " << c.v.z;
    }

    std::mt19937 random(19);
    for (int i = 0; i < 20000; ++i) {
        const int bits = 2 + i % 30;
        const auto pick = [&] { return static_cast<int32_t>(random()) >> (32 - bits); };
        Vec3 v = {pick(), pick(), pick()};
        const double length = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                                        static_cast<double>(v.z) * v.z);
        if (length < 64.0) continue;
        Vec3 unit{};
        vecNormalize(v, unit);
        // The root is within 1.6e-6 and two units; the reciprocal 2^32 / L
        // is whole, which costs up to a sixteenth of the component.
        const auto slack = [&](int32_t c) { return kOne28 * (1.6e-6 + 3.0 / length) + std::fabs(c) / 16.0 + 2.0; };
        ASSERT_NEAR(unit.x, v.x / length * kOne28, slack(v.x));
        ASSERT_NEAR(unit.y, v.y / length * kOne28, slack(v.y));
        ASSERT_NEAR(unit.z, v.z / length * kOne28, slack(v.z));
        vecNormalize(v, v);  // in place
        ASSERT_EQ(v, unit);
    }
}

}  // namespace
