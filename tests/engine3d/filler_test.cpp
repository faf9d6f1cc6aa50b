// The triangle fillers: the SSE2 kernels against the scalar reference over
// random triangles for every target, texture kind, shading and blend, and
// the pixel values and coverage the fillers promise, checked on both.
#include "engine3d/fillers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "display/colour_table.h"
#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/rasteriser.h"
#include "engine3d/triangle_builder.h"
#include "platform/memory.h"
#include "support/gfx_builder.h"

namespace {

struct Tables {
    const char* name;
    const FillerTable* screen16;
    const FillerTable* screen32;
    const FillerTable* image;
};
const Tables kSse2{"sse2", &triFillers16Sse2, &triFillers32Sse2, &triFillersImageSse2};
const Tables kAvx2{"avx2", &triFillers16Avx2, &triFillers32Avx2, &triFillersImageAvx2};
const Tables kScalar{"scalar", &triFillers16Scalar, &triFillers32Scalar, &triFillersImageScalar};
// The kernels held to the scalar reference: the SSE2 ones, and the AVX2
// build where the processor has it.
std::vector<Tables> fastKernels() {
    std::vector<Tables> fast{kSse2};
    if (fillersAvx2Usable()) fast.push_back(kAvx2);
    return fast;
}
// Every kernel set, the reference first.
std::vector<Tables> allKernels() {
    std::vector<Tables> all{kScalar};
    for (const Tables& t : fastKernels()) all.push_back(t);
    return all;
}

enum class Target { screen565, screen555, screen32, image };
const char* nameOf(Target t) {
    switch (t) {
        case Target::screen565: return "16-bit 5-6-5";
        case Target::screen555: return "16-bit 5-5-5";
        case Target::screen32: return "32-bit";
        case Target::image: return "picture";
    }
    return "";
}
const FillerTable& tableOf(const Tables& tables, Target t) {
    if (t == Target::screen32) return *tables.screen32;
    if (t == Target::image) return *tables.image;
    return *tables.screen16;
}

// Table indices: blend mode, flat bit, textured bit.
constexpr uint32_t kOpaque = 0;
constexpr uint32_t kAlpha = 1;
constexpr uint32_t kAdditive = 2;
constexpr uint32_t kMasked = 4;
constexpr uint32_t kAlphaDepth = 6;
constexpr uint32_t kFlat = 8;
constexpr uint32_t kTextured = 16;

// The screen, the picture and the depth buffer every filler draws into,
// each a little larger than the clip rectangles the tests hand out, so a
// write past the clip shows.
class FillerTest : public testing::Test {
public:
    static constexpr int32_t kWidth = 96;
    static constexpr int32_t kHeight = 64;

protected:
    void SetUp() override {
        savedScreen_ = displayState.screen;
        depth_.assign(size_t{kWidth} * kHeight, 0xFFFFFFFF);
        rasterState.depthBuffer = depth_.data();
        rasterState.depthPitch = kWidth * 4;
        rasterState.depthRows = kHeight;
        rasterState.depthStamp = 0;
        use(Target::screen32);
    }
    void TearDown() override {
        displayState.screen = savedScreen_;
        rasterState.depthBuffer = nullptr;
        rasterState.depthPitch = rasterState.depthRows = 0;
        rasterState.imagePixels = nullptr;
    }

    // Makes t the target the next fillers draw into, cleared to 0, over a
    // depth buffer of the farthest depths.
    void use(Target t) {
        target_ = t;
        std::fill(depth_.begin(), depth_.end(), 0xFFFFFFFF);
        pixels16_.assign(size_t{kWidth} * kHeight, 0);
        pixels32_.assign(size_t{kWidth} * kHeight, 0);
        if (t == Target::screen565) dispSetPixelFormat(0xF800, 0x07E0, 0x001F);
        if (t == Target::screen555) dispSetPixelFormat(0x7C00, 0x03E0, 0x001F);
        if (t == Target::screen32 || t == Target::image) dispSetPixelFormat(0xFF0000, 0x00FF00, 0x0000FF);
        blendConstants = blendConstantsFor(displayState);
        const bool wide = t == Target::screen32 || t == Target::image;
        void* pixels = wide ? static_cast<void*>(pixels32_.data()) : pixels16_.data();
        screen_ = Surface{kWidth, kHeight, wide ? 4 : 2, pixels};
        displayState.screen = t == Target::image ? nullptr : &screen_;
        rasterState.imagePixels = t == Target::image ? pixels32_.data() : nullptr;
    }

    // The whole drawn state: target pixels and depths.
    std::vector<uint32_t> state() const {
        std::vector<uint32_t> all = depth_;
        if (target_ == Target::screen565 || target_ == Target::screen555) {
            all.insert(all.end(), pixels16_.begin(), pixels16_.end());
        } else {
            all.insert(all.end(), pixels32_.begin(), pixels32_.end());
        }
        return all;
    }
    void restore(const std::vector<uint32_t>& all) {
        std::copy(all.begin(), all.begin() + static_cast<ptrdiff_t>(depth_.size()), depth_.begin());
        const auto rest = all.begin() + static_cast<ptrdiff_t>(depth_.size());
        if (target_ == Target::screen565 || target_ == Target::screen555) {
            for (size_t i = 0; i < pixels16_.size(); ++i) {
                pixels16_[i] = static_cast<uint16_t>(rest[static_cast<ptrdiff_t>(i)]);
            }
        } else {
            std::copy(rest, all.end(), pixels32_.begin());
        }
    }

    uint32_t pixel(int32_t x, int32_t y) const {
        const size_t at = size_t{static_cast<uint32_t>(y)} * kWidth + static_cast<uint32_t>(x);
        return target_ == Target::screen565 || target_ == Target::screen555 ? pixels16_[at] : pixels32_[at];
    }
    void setPixel(int32_t x, int32_t y, uint32_t value) {
        const size_t at = size_t{static_cast<uint32_t>(y)} * kWidth + static_cast<uint32_t>(x);
        pixels16_[at] = static_cast<uint16_t>(value);
        pixels32_[at] = value;
    }
    uint32_t& depthAt(int32_t x, int32_t y) {
        return depth_[size_t{static_cast<uint32_t>(y)} * kWidth + static_cast<uint32_t>(x)];
    }

    void draw(const Tables& tables, uint32_t index, TriangleRecord triangle,
              const ClipRect& clip = {0, 0, kWidth, kHeight}) {
        const TriFiller filler = tableOf(tables, target_)[index];
        ASSERT_NE(filler, nullptr) << index;
        filler(triangle, clip);
    }

    Target target_ = Target::screen32;
    Surface* savedScreen_ = nullptr;
    Surface screen_{};
    std::vector<uint32_t> depth_;
    std::vector<uint16_t> pixels16_;
    std::vector<uint32_t> pixels32_;
};

// A triangle already in the fillers' form: whole pixels, A topmost.
TriangleRecord triangleAt(std::array<int32_t, 6> xy, uint32_t colour, uint32_t depth = 0x100) {
    TriangleRecord t{};
    for (int i = 0; i < 3; ++i) {
        t.vertex[i] = TriVertex{xy[2 * i] << 12, xy[2 * i + 1] << 12, 0, 0, depth, 0, 0, colour};
    }
    return t;
}

std::optional<size_t> firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return i;
    }
    if (a.size() != b.size()) return std::min(a.size(), b.size());
    return std::nullopt;
}

// Textures from the project's sprite-set builder: a direct-colour image and
// one through a palette.
struct Textures {
    Bytes set;
    TextureDescriptor direct{};
    TextureDescriptor paletted{};
};
Textures makeTextures(std::mt19937& random) {
    std::vector<uint32_t> palette(256);
    for (uint32_t& c : palette) c = random();
    std::vector<uint8_t> indices(32 * 16);
    for (uint8_t& i : indices) i = static_cast<uint8_t>(random());
    std::vector<uint32_t> colours(16 * 64);
    for (uint32_t& c : colours) c = random();
    colours[0] = 0xFFFFFFFF;
    colours[1] = 0x00000000;
    Textures t;
    t.set = GfxBuilder().palette({}).palette(palette).image8(1, 32, 16, indices).image32(16, 64, colours).build();
    const auto* set = reinterpret_cast<const SpriteSet*>(t.set.data());
    const auto* directory = static_cast<const uint8_t*>(t.set.data() + set->directoryOffset);
    t.paletted = {nullptr, 5, 4, set, directory + 0, 0, textureSerialNext()};
    t.direct = {nullptr, 4, 6, set, directory + kSpriteImageBytes, 1, textureSerialNext()};
    return t;
}

// A triangle as the emitters make it, set up as the drivers set it up:
// mostly on and around the target, sometimes far off it or a sliver.
TriangleRecord randomTriangle(std::mt19937& random, uint32_t index, const TextureDescriptor* texture,
                              uint32_t depthBase) {
    const auto pick = [&](int32_t low, int32_t high) {
        return low + static_cast<int32_t>(random() % static_cast<uint32_t>(high - low + 1));
    };
    TriangleRecord t{};
    const int kind = pick(0, 19);
    const int32_t reach = kind == 0 ? 1 << 18 : kind == 1 ? 4000 : 40;
    const uint32_t colour = random();
    for (TriVertex& v : t.vertex) {
        v.screenX = pick(-reach, FillerTest::kWidth + reach) * 4096 + pick(0, 4095);
        v.screenY = pick(-reach, FillerTest::kHeight + reach) * 4096 + pick(0, 4095);
        v.depth = depthBase + static_cast<uint32_t>(pick(0, 0x40000));
        v.u = pick(-0x300000, 0x300000);
        v.v = pick(-0x300000, 0x300000);
        v.colour = (index & kFlat) != 0 ? colour : static_cast<uint32_t>(random());
        if (kind == 2) v.colour |= 0xFF000000;
        if (kind == 3) v.colour &= 0x00FFFFFF;
    }
    if (kind == 4) t.vertex[2].screenY = t.vertex[1].screenY;  // flat bottom
    if (kind == 5) t.vertex[1].screenY = t.vertex[0].screenY;  // flat top
    if (kind == 6) {                                           // collinear
        t.vertex[2].screenX = 2 * t.vertex[1].screenX - t.vertex[0].screenX;
        t.vertex[2].screenY = 2 * t.vertex[1].screenY - t.vertex[0].screenY;
    }
    t.flags = index << 12;
    t.texture = texture;
    rasterSetupTriangle(t);
    return t;
}

TEST_F(FillerTest, Sse2DrawsExactlyAsTheScalarReference) {
    std::mt19937 random(24);
    const Textures textures = makeTextures(random);
    for (Target target : {Target::screen565, Target::screen555, Target::screen32, Target::image}) {
        for (uint32_t index = 0; index < 32; ++index) {
            const uint32_t mode = index & 7;
            if (mode == 3 || mode == 5 || mode == 7) continue;
            for (const TextureDescriptor* texture : {&textures.direct, &textures.paletted}) {
                if ((index & kTextured) == 0 && texture == &textures.paletted) continue;
                SCOPED_TRACE(testing::Message() << nameOf(target) << ", entry " << index << ", "
                                                << (texture == &textures.direct ? "direct" : "paletted"));
                use(target);
                // Depths as a fresh frame has them, as the stamp makes them
                // near its end, and across the sign bit.
                const uint32_t depthBase = std::array<uint32_t, 3>{0x800000, 0xFF800000, 0x7FFE0000}[index % 3];
                for (uint32_t& d : depth_) d = depthBase + random() % 0x40000;
                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth; ++x) setPixel(x, y, random());
                }
                for (int n = 0; n < 60; ++n) {
                    const TriangleRecord triangle = randomTriangle(random, index, texture, depthBase);
                    const int32_t l = static_cast<int32_t>(random() % 40) - 8;
                    const int32_t t = static_cast<int32_t>(random() % 30) - 8;
                    ClipRect clip{0, 0, kWidth, kHeight};
                    if (n % 3 != 0) {
                        clip = {l, t, l + 20 + static_cast<int32_t>(random() % 90),
                                t + 10 + static_cast<int32_t>(random() % 60)};
                    }
                    // A picture's rows are as long as its clip is wide, and
                    // the picture is no larger than the clip.
                    if (target == Target::image) {
                        clip.right = std::min(clip.right, kWidth);
                        clip.bottom = std::min(clip.bottom, kHeight);
                    }
                    const std::vector<uint32_t> before = state();
                    draw(kScalar, index, triangle, clip);
                    const std::vector<uint32_t> expected = state();
                    for (const Tables& fast : fastKernels()) {
                        restore(before);
                        draw(fast, index, triangle, clip);
                        ASSERT_EQ(firstDifference(state(), expected), std::nullopt) << fast.name << ", triangle " << n;
                    }
                }
            }
        }
    }
}

// 2-byte formats beyond 5-6-5 and 5-5-5, each drawn by every member:
// channels of four bits (one placement moved down, one up, one not at all), the
// channels in the other order, and channels of 3, 3 and 2 bits in the low
// byte, so that the packing of every placement is held to the reference.
TEST_F(FillerTest, Sse2DrawsOtherTwoByteFormatsExactlyAsTheScalarReference) {
    struct Format {
        const char* name;
        uint32_t red, green, blue;
    };
    const Format formats[] = {{"4-4-4", 0x0F00, 0x00F0, 0x000F},
                              {"5-6-5 blue on top", 0x001F, 0x07E0, 0xF800},
                              {"3-3-2", 0x00E0, 0x001C, 0x0003}};
    std::mt19937 random(43);
    const Textures textures = makeTextures(random);
    for (const Format& format : formats) {
        for (uint32_t index = 0; index < 32; ++index) {
            const uint32_t mode = index & 7;
            if (mode == 3 || mode == 5 || mode == 7) continue;
            for (const TextureDescriptor* texture : {&textures.direct, &textures.paletted}) {
                if ((index & kTextured) == 0 && texture == &textures.paletted) continue;
                SCOPED_TRACE(testing::Message() << format.name << ", entry " << index << ", "
                                                << (texture == &textures.direct ? "direct" : "paletted"));
                use(Target::screen565);
                dispSetPixelFormat(format.red, format.green, format.blue);
                blendConstants = blendConstantsFor(displayState);
                for (uint32_t& d : depth_) d = 0x800000 + random() % 0x40000;
                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth; ++x) setPixel(x, y, random());
                }
                for (int n = 0; n < 20; ++n) {
                    const TriangleRecord triangle = randomTriangle(random, index, texture, 0x800000);
                    const std::vector<uint32_t> before = state();
                    draw(kScalar, index, triangle);
                    const std::vector<uint32_t> expected = state();
                    for (const Tables& fast : fastKernels()) {
                        restore(before);
                        draw(fast, index, triangle);
                        ASSERT_EQ(firstDifference(state(), expected), std::nullopt) << fast.name << ", triangle " << n;
                    }
                }
            }
        }
    }
}

// Spans of every length from 1 to 40 at every position against an 8-pixel
// step, starting anywhere and ending anywhere up to the row's right-hand
// end, over depths that all pass, all fail, or are mixed pixel by pixel (so
// a step may be partly drawn and a span's last pixels drawn over again):
// opaque plain flat ones (whose spans end in a step that overlaps the one
// before), plain gouraud ones, and textured ones (whose eight-pixel groups
// end in a group of one to seven, or at a row's end in groups of four).
TEST_F(FillerTest, SpansOfEveryLengthAndPlaceDrawAsTheReference) {
    enum class Depths { fresh, nearer, mixed };
    std::mt19937 random(43);
    const Textures textures = makeTextures(random);
    struct Member {
        uint32_t index;
        const TextureDescriptor* texture;
    };
    const Member members[] = {{kOpaque | kFlat, nullptr},
                              {kOpaque, nullptr},
                              {kTextured | kFlat | kAlphaDepth, &textures.paletted},
                              {kTextured | kFlat | kOpaque, &textures.paletted},
                              {kTextured | kOpaque, &textures.direct}};
    for (const Member& member : members) {
        for (Target target : {Target::screen565, Target::screen555, Target::screen32, Target::image}) {
            for (const Depths depths : {Depths::fresh, Depths::nearer, Depths::mixed}) {
                for (int32_t shift = 0; shift < 16; ++shift) {
                    for (const bool atTheRight : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << "entry " << member.index << ", " << nameOf(target) << ", depths "
                                     << static_cast<int>(depths) << ", shift " << shift
                                     << (atTheRight ? ", right" : ", left"));
                        use(target);
                        for (int32_t y = 0; y < kHeight; ++y) {
                            for (int32_t x = 0; x < kWidth; ++x) {
                                setPixel(x, y, random());
                                uint32_t& d = depthAt(x, y);
                                d = depths == Depths::fresh    ? 0xFFFFFFFF
                                    : depths == Depths::nearer ? 0x100
                                                               : 0x7000 + random() % 0x2000;
                            }
                        }
                        // Rows 2 to 41 hold spans of 40 pixels down to 1, from a
                        // fixed left end, or (long edge on the left) up to a
                        // fixed right end, the row's own last pixel for shift 0.
                        const int32_t edge = atTheRight ? kWidth - shift : shift;
                        std::array<int32_t, 6> xy = {edge, 2, edge + 40, 2, edge, 42};
                        if (atTheRight) xy = {edge - 40, 2, edge, 2, edge, 42};
                        TriangleRecord triangle = triangleAt(xy, random() | 0xFF000000, 0x8000);
                        triangle.vertex[1].depth = 0x8000 + 40 * 0x31;
                        triangle.vertex[2].depth = 0x8000 - 40 * 0x17;
                        if (member.texture != nullptr) triangle.texture = member.texture;
                        for (TriVertex& v : triangle.vertex) {
                            if (member.texture != nullptr) {
                                v.u = static_cast<int32_t>(random() % 0x200000);
                                v.v = static_cast<int32_t>(random() % 0x200000);
                            }
                            if ((member.index & kFlat) == 0) v.colour = random();
                        }
                        const std::vector<uint32_t> before = state();
                        draw(kScalar, member.index, triangle);
                        const std::vector<uint32_t> expected = state();
                        EXPECT_NE(firstDifference(expected, before).has_value(), depths == Depths::nearer);
                        for (const Tables& fast : fastKernels()) {
                            restore(before);
                            draw(fast, member.index, triangle);
                            ASSERT_EQ(firstDifference(state(), expected), std::nullopt) << fast.name;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(FillerTest, CoversRowsFromTheTopAndColumnsUpToTheEdgeExclusive) {
    for (const Tables& tables : allKernels()) {
        SCOPED_TRACE(tables.name);
        use(Target::screen32);
        draw(tables, kOpaque | kFlat, triangleAt({10, 10, 20, 10, 10, 20}, 0xFFFFFFFF));
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Row 10 covers 10..19, each row one fewer, row 19 only 10.
                const bool inside = y >= 10 && y <= 19 && x >= 10 && x <= 29 - y;
                ASSERT_EQ(pixel(x, y) != 0, inside) << x << ", " << y;
            }
        }
        // The same triangle with its long edge on the right draws the mirror.
        use(Target::screen32);
        draw(tables, kOpaque | kFlat, triangleAt({30, 10, 20, 10, 30, 20}, 0xFFFFFFFF));
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // The short edge's x is rounded down, so from row 11 on each
                // row starts one column left of the mirror image.
                const bool inside = y >= 10 && y <= 19 && x <= 29 && x >= (y == 10 ? 20 : y + 9);
                ASSERT_EQ(pixel(x, y) != 0, inside) << x << ", " << y;
            }
        }
    }
}

TEST_F(FillerTest, DegenerateAndOutsideTrianglesDrawNothing) {
    struct Case {
        const char* what;
        std::array<int32_t, 6> xy;
        ClipRect clip;
    };
    const Case cases[] = {
        {"all three on one row", {5, 12, 40, 12, 20, 12}, {0, 0, kWidth, kHeight}},
        {"collinear", {5, 5, 15, 15, 25, 25}, {0, 0, kWidth, kHeight}},
        {"one row high only at its bottom", {5, 12, 40, 12, 20, 13}, {0, 13, kWidth, kHeight}},
        {"wholly left of the clip", {-30, 5, -2, 10, -20, 40}, {0, 0, kWidth, kHeight}},
        {"wholly below the clip", {10, 50, 40, 55, 20, 60}, {0, 0, kWidth, 50}},
        {"clip right not beyond left", {10, 10, 40, 15, 20, 40}, {30, 0, 30, kHeight}},
    };
    for (const Tables& tables : allKernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << tables.name << ": " << c.what);
            for (uint32_t index : {kOpaque, kAlpha | kFlat, kAdditive}) {
                use(Target::screen32);
                const std::vector<uint32_t> before = state();
                draw(tables, index, triangleAt(c.xy, 0xFFFFFFFF), c.clip);
                EXPECT_EQ(firstDifference(state(), before), std::nullopt);
            }
        }
    }
}

TEST_F(FillerTest, KeepsInsideTheClipRectangle) {
    // A clip one pixel in from each side of the target; the triangle covers
    // everything.
    const ClipRect clip{1, 1, kWidth - 1, kHeight - 1};
    for (const Tables& tables : allKernels()) {
        for (Target target : {Target::screen565, Target::screen32, Target::image}) {
            SCOPED_TRACE(testing::Message() << tables.name << ", " << nameOf(target));
            use(target);
            const ClipRect given = target == Target::image ? ClipRect{0, 0, kWidth, kHeight - 1} : clip;
            draw(tables, kOpaque, triangleAt({-50, -50, 400, -50, -50, 400}, 0xFFFFFFFF), given);
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const bool inside = x >= given.left && x < given.right && y >= given.top && y < given.bottom;
                    ASSERT_EQ(pixel(x, y) != 0, inside) << x << ", " << y;
                    ASSERT_EQ(depthAt(x, y) != 0xFFFFFFFF, inside) << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(FillerTest, DepthPassesWhenNotGreaterAndOnlySomeModesWriteIt) {
    struct Case {
        const char* what;
        uint32_t index;
        uint32_t colour;
        uint32_t stored;  // the triangle is at depth 0x500
        bool drawn;
        bool depthWritten;
    };
    const Case cases[] = {
        {"opaque at equal depth", kOpaque | kFlat, 0xFF204080, 0x500, true, true},
        {"opaque one unit deeper", kOpaque | kFlat, 0xFF204080, 0x4FF, false, false},
        {"opaque in front", kOpaque | kFlat, 0xFF204080, 0x501, true, true},
        {"alpha-depth of alpha 0x7F", kAlphaDepth | kFlat, 0x7F204080, 0x600, true, false},
        {"alpha-depth of alpha 0x80", kAlphaDepth | kFlat, 0x80204080, 0x600, true, true},
        {"masked of alpha 0x80", kMasked | kFlat, 0x80204080, 0x600, true, true},
        {"masked of alpha 0x7F", kMasked | kFlat, 0x7F204080, 0x600, true, false},
        {"alpha never", kAlpha | kFlat, 0xFF204080, 0x600, true, false},
        {"additive never", kAdditive | kFlat, 0xFF204080, 0x600, true, false},
        {"alpha behind", kAlpha | kFlat, 0xFF204080, 0x4FF, false, false},
    };
    for (const Tables& tables : allKernels()) {
        for (Target target : {Target::screen565, Target::screen32, Target::image}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << tables.name << ", " << nameOf(target) << ": " << c.what);
                use(target);
                for (uint32_t& d : depth_) d = c.stored;
                draw(tables, c.index, triangleAt({10, 10, 30, 10, 10, 30}, c.colour, 0x500));
                EXPECT_EQ(pixel(12, 12) != 0, c.drawn);
                EXPECT_EQ(depthAt(12, 12), c.depthWritten ? 0x500u : c.stored);
            }
        }
    }
}

TEST_F(FillerTest, ThePixelValuesOfTheBlends) {
    // A 2 x 2 texture of one texel value, 0xFF808080.
    const Bytes set = GfxBuilder().image32(2, 2, {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080}).build();
    const auto* picture = reinterpret_cast<const SpriteSet*>(set.data());
    const auto* image = static_cast<const uint8_t*>(set.data() + picture->directoryOffset);
    const TextureDescriptor grey{nullptr, 1, 1, picture, image, 0, textureSerialNext()};

    struct Case {
        const char* what;
        Target target;
        uint32_t index;
        uint32_t colour;  // of every vertex
        uint32_t destination;
        uint32_t expected;
    };
    const Case cases[] = {
        // Texel times white rounds down, alpha included.
        {"textured gouraud white on grey", Target::screen32, kOpaque | kTextured, 0xFFFFFFFF, 0, 0xFE7F7F7F},
        {"textured flat white on grey", Target::screen32, kOpaque | kTextured | kFlat, 0xFFFFFFFF, 0, 0xFF808080},
        {"opaque gouraud", Target::screen32, kOpaque, 0xC0336699, 0x12345678, 0xC0336699},
        {"opaque flat", Target::screen32, kOpaque | kFlat, 0xC0336699, 0x12345678, 0xC0336699},
        // The inverse weight at alpha 0 is a little above one.
        {"alpha 0 over 0x80", Target::screen32, kAlpha | kFlat, 0x00FFFFFF, 0xFF808080, 0x00818181},
        {"alpha 0 over 0x00 and 0xFF", Target::screen32, kAlpha | kFlat, 0x00FFFFFF, 0x7700FF00, 0x0000FF00},
        {"alpha 0x80 white over black", Target::screen32, kAlpha | kFlat, 0x80FFFFFF, 0xFF000000, 0x00808080},
        {"additive 0xC0 onto 0x80", Target::screen32, kAdditive | kFlat, 0x00C0C0C0, 0x00808080, 0x00FFFFFF},
        {"additive adds alpha too", Target::screen32, kAdditive | kFlat, 0x40102030, 0x20010203, 0x60112233},
        {"opaque on 5-6-5", Target::screen565, kOpaque | kFlat, 0xFF336699, 0, 0x3333},
        {"opaque on 5-5-5", Target::screen555, kOpaque | kFlat, 0xFF336699, 0, 0x1993},
        {"white over white stays white on 5-6-5", Target::screen565, kAlphaDepth | kFlat, 0xFEFFFFFF, 0xFFFF, 0xFFFF},
        {"additive black keeps 5-6-5", Target::screen565, kAdditive | kFlat, 0xFF000000, 0xA5C3, 0xA5C3},
        {"additive saturates on 5-5-5", Target::screen555, kAdditive | kFlat, 0xFF808080, 0x4210, 0x7FFF},
        // A picture keeps the source colour with its alpha, whatever was there.
        {"picture alpha", Target::image, kAlpha | kFlat, 0x80FF4020, 0x12345678, 0x80FF4020},
        {"picture additive", Target::image, kAdditive, 0x40FF4020, 0x12345678, 0x40FF4020},
        {"picture masked", Target::image, kMasked | kFlat, 0x10FF4020, 0x12345678, 0x10FF4020},
        {"picture alpha-depth", Target::image, kAlphaDepth, 0xF0FF4020, 0x12345678, 0xF0FF4020},
        {"picture textured", Target::image, kAlpha | kTextured, 0xFFFFFFFF, 0x12345678, 0xFE7F7F7F},
    };
    for (const Tables& tables : allKernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << tables.name << ": " << c.what);
            use(c.target);
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) setPixel(x, y, c.destination);
            }
            TriangleRecord t = triangleAt({10, 10, 40, 10, 10, 40}, c.colour);
            t.texture = &grey;
            draw(tables, c.index, t);
            EXPECT_EQ(pixel(11, 11), c.expected) << std::hex << pixel(11, 11);
            EXPECT_EQ(pixel(20, 15), c.expected) << std::hex << pixel(20, 15);
        }
    }
}

TEST_F(FillerTest, EveryUntexturedPictureMemberGivesItsExactPixelsAndDepths) {
    // The triangle (4, 2), (12, 2), (4, 10): rows 2 to 9, row 2 + r covering
    // columns 4 to 11 - r. Across a row blue rises and red falls by 0x10 a
    // pixel and depth grows by 0x100; down the rows green rises by 8, alpha
    // by 4 and depth by 0x40. Pixel (4 + q, 2 + r) is sampled at its right
    // edge, that is q + 1 steps from the long edge.
    TriangleRecord triangle = triangleAt({4, 2, 12, 2, 4, 10}, 0);
    triangle.vertex[0].colour = 0x70F02010;
    triangle.vertex[1].colour = 0x70702090;
    triangle.vertex[2].colour = 0x90F06010;
    triangle.vertex[0].depth = 0x1000;
    triangle.vertex[1].depth = 0x1800;
    triangle.vertex[2].depth = 0x1200;

    enum class DepthRule { always, never, fromHalfAlpha };
    struct Case {
        const char* name;
        TriFiller member;
        uint32_t index;
        DepthRule depth;
    };
    const Case cases[] = {
        {"PlainGouraudOpaque", rasterFillImgPlainGouraudOpaque, kOpaque, DepthRule::always},
        {"PlainGouraudAlphaDepth", rasterFillImgPlainGouraudAlphaDepth, kAlphaDepth, DepthRule::fromHalfAlpha},
        {"PlainGouraudAlpha", rasterFillImgPlainGouraudAlpha, kAlpha, DepthRule::never},
        {"PlainGouraudAdditive", rasterFillImgPlainGouraudAdditive, kAdditive, DepthRule::never},
        {"PlainGouraudMasked", rasterFillImgPlainGouraudMasked, kMasked, DepthRule::fromHalfAlpha},
        {"PlainFlatOpaque", rasterFillImgPlainFlatOpaque, kOpaque | kFlat, DepthRule::always},
        {"PlainFlatAlphaDepth", rasterFillImgPlainFlatAlphaDepth, kAlphaDepth | kFlat, DepthRule::fromHalfAlpha},
        {"PlainFlatAlpha", rasterFillImgPlainFlatAlpha, kAlpha | kFlat, DepthRule::never},
        {"PlainFlatAdditive", rasterFillImgPlainFlatAdditive, kAdditive | kFlat, DepthRule::never},
        {"PlainFlatMasked", rasterFillImgPlainFlatMasked, kMasked | kFlat, DepthRule::fromHalfAlpha},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(triFillersImageSse2[c.index], c.member) << c.name;
        const bool flat = (c.index & kFlat) != 0;
        for (const Tables& tables : allKernels()) {
            const TriFiller filler = tables.image == &triFillersImageSse2 ? c.member : (*tables.image)[c.index];
            SCOPED_TRACE(testing::Message() << c.name << ", " << tables.name);
            use(Target::image);
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) setPixel(x, y, 0x12345678);
            }
            TriangleRecord t = triangle;
            filler(t, {0, 0, kWidth, kHeight});
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const int32_t r = y - 2;
                    const int32_t q = x - 4;
                    const bool inside = r >= 0 && r <= 7 && q >= 0 && q <= 7 - r;
                    uint32_t colour = 0x12345678;
                    uint32_t depth = 0xFFFFFFFF;
                    if (inside) {
                        const auto s = static_cast<uint32_t>(q + 1);
                        const auto row = static_cast<uint32_t>(r);
                        const uint32_t alpha = flat ? 0x70 : 0x70 + 4 * row;
                        colour = flat ? 0x70F02010
                                      : (0x10 + 0x10 * s) | (0x20 + 8 * row) << 8 | (0xF0 - 0x10 * s) << 16 |
                                            alpha << 24;
                        const bool written = c.depth == DepthRule::always ||
                                             (c.depth == DepthRule::fromHalfAlpha && alpha >= 0x80);
                        if (written) depth = 0x1000 + 0x40 * row + 0x100 * s;
                    }
                    ASSERT_EQ(pixel(x, y), colour) << x << ", " << y << ": " << std::hex << pixel(x, y);
                    ASSERT_EQ(depthAt(x, y), depth) << x << ", " << y << ": " << std::hex << depthAt(x, y);
                }
            }
        }
    }
}

TEST_F(FillerTest, TrianglesOfScreenSizeKeepTheirGradients) {
    // Legs of 1024 pixels: twice the area is 2^20 pixels, more than 32 bits
    // hold in the set-up's units. Depth grows by 0x100 a pixel across, not
    // at all down; blue by one per 16 pixels across.
    for (const Tables& tables : allKernels()) {
        for (Target target : {Target::screen32, Target::image}) {
            SCOPED_TRACE(testing::Message() << tables.name << ", " << nameOf(target));
            use(target);
            TriangleRecord t = triangleAt({0, 0, 1024, 0, 0, 1024}, 0xFF000000, 0x1000);
            t.vertex[1].depth = 0x1000 + 1024 * 0x100;
            t.vertex[1].colour = 0xFF000040;
            draw(tables, kOpaque, t);
            constexpr std::pair<int32_t, int32_t> kPoints[] = {{0, 0}, {95, 0}, {40, 30}, {7, 63}};
            for (const auto& [x, y] : kPoints) {
                const auto s = static_cast<uint32_t>(x + 1);
                EXPECT_EQ(depthAt(x, y), 0x1000 + 0x100 * s) << x << ", " << y;
                EXPECT_EQ(pixel(x, y), 0xFF000000 | s / 16) << x << ", " << y;
            }
        }
    }
}

TEST_F(FillerTest, AdditiveBlackLeavesEverySixteenBitPixelAsItIs) {
    // The destination's channels are read back to the same bits they came
    // from, in both formats, for every pixel value.
    for (const Tables& tables : allKernels()) {
        for (Target target : {Target::screen565, Target::screen555}) {
            SCOPED_TRACE(testing::Message() << tables.name << ", " << nameOf(target));
            use(target);
            std::vector<uint32_t> depth(size_t{256} * 258, 0xFFFFFFFF);
            std::vector<uint16_t> pixels(size_t{256} * 258);
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i);
            Surface wide{256, 258, 2, pixels.data()};
            displayState.screen = &wide;
            rasterState.depthBuffer = depth.data();
            rasterState.depthPitch = 256 * 4;
            rasterState.depthRows = 258;
            TriangleRecord t = triangleAt({0, 0, 600, 0, 0, 600}, 0xFF000000);
            (*tables.screen16)[kAdditive | kFlat](t, {0, 0, 256, 256});
            // 5-5-5 has no use for the top bit.
            const uint32_t used = target == Target::screen555 ? 0x7FFF : 0xFFFF;
            for (size_t i = 0; i < 65536; ++i) ASSERT_EQ(pixels[i], i & used) << i;
            displayState.screen = &screen_;
            rasterState.depthBuffer = depth_.data();
            rasterState.depthPitch = kWidth * 4;
            rasterState.depthRows = kHeight;
        }
    }
}

TEST_F(FillerTest, TexturesRepeatAndTakeTheirTexelsFromThePalette) {
    std::mt19937 random(64);
    // Channels of 4 and more come through a white flat triangle unchanged.
    std::vector<uint32_t> texels(64 * 4);
    for (uint32_t& c : texels) {
        c = 0xFF000000;
        for (int channel = 0; channel < 3; ++channel) c |= (4 + random() % 252) << (8 * channel);
    }
    const Bytes set = GfxBuilder()
                          .palette({0xFF0000FF, 0xFF00FF00, 0xFFFF0000})
                          .image32(64, 4, texels)
                          .image8(0, 2, 1, {2, 1})
                          .build();
    const auto* picture = reinterpret_cast<const SpriteSet*>(set.data());
    const auto* directory = static_cast<const uint8_t*>(set.data() + picture->directoryOffset);
    const TextureDescriptor wide{nullptr, 6, 2, picture, directory, 0, textureSerialNext()};
    const TextureDescriptor tiny{nullptr, 1, 0, picture, directory + kSpriteImageBytes, 1, textureSerialNext()};

    for (const Tables& tables : allKernels()) {
        SCOPED_TRACE(tables.name);
        // u grows by exactly one texel per pixel (sides of powers of two keep
        // the gradient exact); a second copy moved by 64 texels draws the same.
        use(Target::screen32);
        TriangleRecord t = triangleAt({0, 0, 64, 0, 0, 64}, 0xFFFFFFFF);
        t.texture = &wide;
        t.vertex[1].u = 64 << 12;
        draw(tables, kOpaque | kTextured | kFlat, t);
        const std::vector<uint32_t> once = state();
        for (TriVertex& v : t.vertex) v.u += 64 * 4096;
        use(Target::screen32);
        draw(tables, kOpaque | kTextured | kFlat, t);
        EXPECT_EQ(firstDifference(state(), once), std::nullopt);
        // Sampled at each pixel's right edge: pixel x shows texel x + 1.
        EXPECT_EQ(pixel(0, 0), texels[1]);
        EXPECT_EQ(pixel(62, 0), texels[63]);
        EXPECT_EQ(pixel(63, 0), texels[0]);

        // An 8-bit texture shows its palette's colours (not prepared ones).
        use(Target::screen32);
        TriangleRecord p = triangleAt({0, 0, 64, 0, 0, 64}, 0xFFFFFFFF);
        p.texture = &tiny;
        p.vertex[1].u = 64 << 12;
        draw(tables, kOpaque | kTextured | kFlat, p);
        EXPECT_EQ(pixel(0, 0), 0xFF00FF00u);
        EXPECT_EQ(pixel(1, 0), 0xFFFF0000u);
        EXPECT_EQ(pixel(2, 0), 0xFF00FF00u);
    }
}

TEST_F(FillerTest, BrokenTexturesAndTargetsDrawNothing) {
    const Bytes set = GfxBuilder()
                          .palette({0xFFFFFFFF})
                          .image32(4, 4, std::vector<uint32_t>(16, ~0u))
                          .image8(0, 4, 4, std::vector<uint8_t>(16, 0))
                          .build();
    const auto* picture = reinterpret_cast<const SpriteSet*>(set.data());
    const auto* directory = static_cast<const uint8_t*>(set.data() + picture->directoryOffset);
    // The same set with the 8-bit image's palette number made 7, beyond its
    // one palette.
    Bytes wrong = set;
    putU32(wrong, picture->directoryOffset + 32 + 8, 7);
    const auto* wrongPalette = reinterpret_cast<const SpriteSet*>(wrong.data());
    const auto* wrongDirectory = static_cast<const uint8_t*>(wrong.data() + wrongPalette->directoryOffset);

    struct Case {
        const char* what;
        TextureDescriptor texture;
    };
    const Case cases[] = {
        {"larger than its image", {nullptr, 3, 2, picture, directory, 0, 1}},
        {"huge sides", {nullptr, 31, 31, picture, directory, 0, 1}},
        {"no picture", {nullptr, 2, 2, nullptr, directory, 0, 1}},
        {"no image", {nullptr, 2, 2, picture, nullptr, 0, 1}},
        {"a palette the set lacks", {nullptr, 2, 2, wrongPalette, wrongDirectory + kSpriteImageBytes, 1, 1}},
    };
    for (const Tables& tables : allKernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << tables.name << ": " << c.what);
            use(Target::screen32);
            TriangleRecord t = triangleAt({0, 0, 90, 0, 0, 60}, 0xFFFFFFFF);
            t.texture = &c.texture;
            const std::vector<uint32_t> before = state();
            draw(tables, kOpaque | kTextured, t);
            EXPECT_EQ(firstDifference(state(), before), std::nullopt);
        }
        // A screen of the other pixel size, or none, is not drawn into.
        use(Target::screen32);
        const std::vector<uint32_t> before = state();
        TriangleRecord t = triangleAt({0, 0, 90, 0, 0, 60}, ~0u);
        (*tables.screen16)[kOpaque](t, {0, 0, kWidth, kHeight});
        EXPECT_EQ(firstDifference(state(), before), std::nullopt);
        displayState.screen = nullptr;
        (*tables.screen32)[kOpaque](t, {0, 0, kWidth, kHeight});
        // Nor without a depth buffer.
        use(Target::screen32);
        rasterState.depthBuffer = nullptr;
        (*tables.screen32)[kOpaque](t, {0, 0, kWidth, kHeight});
        EXPECT_EQ(firstDifference(state(), before), std::nullopt);
        rasterState.depthBuffer = depth_.data();
    }
}

// A texture found sound and then broken where it lies (the same descriptor,
// the same picture) is checked again: nothing is drawn from it until it is
// mended.
TEST_F(FillerTest, ATextureBrokenAfterADrawIsCheckedAgain) {
    Bytes set = GfxBuilder().palette({0xFFFFFFFF}).image8(0, 4, 4, std::vector<uint8_t>(16, 0)).build();
    auto* picture = reinterpret_cast<SpriteSet*>(set.data());
    const uint32_t entry = picture->directoryOffset;
    TextureDescriptor texture{nullptr, 2, 2, picture, set.data() + entry, 0, 1};

    struct Case {
        const char* what;
        void (*breakIt)(Bytes& set, uint32_t entry, TextureDescriptor& texture);
    };
    const Case cases[] = {
        {"a palette the set lacks", [](Bytes& b, uint32_t e, TextureDescriptor&) { putU32(b, e + 8, 7); }},
        {"fewer stored rows", [](Bytes& b, uint32_t e, TextureDescriptor&) { putU32(b, e + 28, 1); }},
        {"larger than its image", [](Bytes&, uint32_t, TextureDescriptor& t) { t.widthLog2 = 3; }},
        {"no magic", [](Bytes& b, uint32_t, TextureDescriptor&) { b[0] = 'x'; }},
        {"a picture cut short", [](Bytes& b, uint32_t, TextureDescriptor&) { putU32(b, 4, 64); }},
    };
    for (const Tables& tables : allKernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << tables.name << ": " << c.what);
            const Bytes sound = set;
            const TextureDescriptor soundTexture = texture;
            const auto drawn = [&] {
                use(Target::screen32);
                TriangleRecord t = triangleAt({0, 0, 90, 0, 0, 60}, 0xFFFFFFFF);
                t.texture = &texture;
                const std::vector<uint32_t> before = state();
                draw(tables, kOpaque | kTextured, t);
                return firstDifference(state(), before).has_value();
            };
            EXPECT_TRUE(drawn());
            c.breakIt(set, entry, texture);
            EXPECT_FALSE(drawn());
            std::copy(sound.begin(), sound.end(), set.begin());
            texture = soundTexture;
            EXPECT_TRUE(drawn());
        }
    }
}

// Through the queue and the driver, as the 3D view draws.
class FillerQueueTest : public FillerTest {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }
    void SetUp() override {
        FillerTest::SetUp();
        ASSERT_TRUE(triQueueCreate(64).has_value());
        queue_ = triQueueReset();
    }
    TriangleQueue* queue_ = nullptr;
};

TEST_F(FillerQueueTest, EqualDepthLetsTheLaterOneWin) {
    const std::array<Fix12, 6> screen = {10 << 12, 10 << 12, 40 << 12, 12 << 12, 15 << 12, 40 << 12};
    appendTriangle(queue_, {.depth = {300, 300, 300}, .colour = 0xFF112233, .screen = screen});
    appendTriangle(queue_, {.depth = {300, 300, 300}, .colour = 0xFF445566, .screen = screen});
    appendTriangle(queue_, {.flags = 0x1000, .depth = {300, 300, 300}, .colour = 0x00000000, .screen = screen});
    triQueueSort(queue_, 0);
    rasterDrawQueue32(queue_, {0, 0, kWidth, kHeight});
    // The blended one comes last; at alpha 0 it only clears the alpha byte.
    EXPECT_EQ(pixel(20, 20), 0x00445566u);
    EXPECT_EQ(depthAt(20, 20), 300u);
}

TEST_F(FillerQueueTest, EachFrameDrawsInFrontOfTheFramesBefore) {
    // A start or mode change leaves the stamp at 0: the first frame clears.
    rasterState.depthStamp = 0;
    const std::array<Fix12, 6> screen = {10 << 12, 10 << 12, 40 << 12, 12 << 12, 15 << 12, 40 << 12};
    const auto frame = [&](uint32_t viewDepth, uint32_t colour) {
        rasterNextDepthFrame();
        queue_ = triQueueReset();
        appendTriangle(queue_, {.depth = {viewDepth, viewDepth, viewDepth}, .colour = colour, .screen = screen});
        triQueueSort(queue_, 0);
        rasterDrawQueue32(queue_, {0, 0, kWidth, kHeight});
    };
    frame(0x10, 0xFF111111);
    EXPECT_EQ(rasterState.depthStamp, 0xFF000000u);
    EXPECT_EQ(depthAt(20, 20), 0xFF000010u);
    // Much farther in view space, yet nearer than last frame's pixels.
    frame(0xFFFFF0, 0xFF222222);
    EXPECT_EQ(pixel(20, 20), 0xFF222222u);
    EXPECT_EQ(depthAt(20, 20), 0xFEFFFFF0u);
    // Within one frame the nearer still wins.
    queue_ = triQueueReset();
    appendTriangle(queue_, {.depth = {0xFFFFF1, 0xFFFFF1, 0xFFFFF1}, .colour = 0xFF333333, .screen = screen});
    triQueueSort(queue_, 0);
    rasterDrawQueue32(queue_, {0, 0, kWidth, kHeight});
    EXPECT_EQ(pixel(20, 20), 0xFF222222u);
}

// A scene seen at a slant, as the room is once the camera turns off its
// axis: walls whose depth falls to the right under long edges that lean, a
// piece standing through one of them and a blended pane before both, the
// whole moving a little each frame as in a turn. Drawn frame after frame
// with the stamp and no clear, every frame must come out as it does on a
// cleared buffer, and no depth left in the buffer may lie nearer than the
// frame's own band, for either filler set and either screen size.
TEST_F(FillerQueueTest, AMovingSceneAtASlantDrawsAsOnAClearedBufferInEveryFrame) {
    struct Piece {
        uint32_t flags;
        std::array<uint32_t, 3> depth;
        uint32_t colour;
        std::array<Fix12, 6> screen;
    };
    const Piece scene[] = {
        // The wall, in two halves: near on the right, far on the left.
        {0, {0x30000, 0x8000, 0x30000}, 0xFF806040, {0x4480, 0x3B00, 0x5A9C0, 0xA340, 0x61A0, 0x3C880}},
        {0, {0x8000, 0x8000, 0x30000}, 0xFF406080, {0x5A9C0, 0xA340, 0x58340, 0x3AE60, 0x61A0, 0x3C880}},
        // Standing through it: in front on the left, behind on the right.
        {0, {0x4000, 0x20000, 0x9000}, 0xFF20C020, {0x1E700, 0x14200, 0x46C80, 0xF900, 0x32400, 0x32A00}},
        // Rising to the right instead, partly over the wall.
        {0, {0x2000, 0x28000, 0x6000}, 0xFFC02020, {0x2A00, 0x2CC00, 0x4F300, 0x27A00, 0x1C800, 0x3E100}},
        {0x1000, {0x3000, 0x1000, 0x2000}, 0x80FFFFFF, {0x10400, 0x8C00, 0x50E00, 0x22300, 0x8300, 0x30F00}},
    };
    constexpr int kFrames = 12;
    const auto drawFrame = [&](Target target, int frame) {
        // The screen is cleared each frame, the depth buffer is not.
        std::fill(pixels16_.begin(), pixels16_.end(), uint16_t{0});
        std::fill(pixels32_.begin(), pixels32_.end(), 0u);
        rasterNextDepthFrame();
        queue_ = triQueueReset();
        for (const Piece& piece : scene) {
            std::array<Fix12, 6> screen = piece.screen;
            for (size_t i = 0; i < 6; i += 2) screen[i] += 0x3A0 * frame;
            appendTriangle(queue_,
                           {.flags = piece.flags, .depth = piece.depth, .colour = piece.colour, .screen = screen});
        }
        triQueueSort(queue_, 0);
        if (target == Target::screen32) {
            rasterDrawQueue32(queue_, {0, 0, kWidth, kHeight});
        } else {
            rasterDrawQueue16(queue_, {0, 0, kWidth, kHeight});
        }
        std::vector<uint32_t> pixels = state();
        pixels.erase(pixels.begin(), pixels.begin() + static_cast<ptrdiff_t>(depth_.size()));
        return pixels;
    };
    for (const Target target : {Target::screen32, Target::screen565}) {
        for (const Tables& tables : allKernels()) {
            SCOPED_TRACE(std::string(nameOf(target)) + ", " + tables.name);
            use(target);
            const FillerTable saved16 = triFillers16;
            const FillerTable saved32 = triFillers32;
            triFillers16 = *tables.screen16;
            triFillers32 = *tables.screen32;
            rasterState.depthStamp = 0;
            for (int frame = 0; frame < kFrames; ++frame) {
                SCOPED_TRACE("frame " + std::to_string(frame));
                const std::vector<uint32_t> drawn = drawFrame(target, frame);
                const uint32_t stamp = rasterState.depthStamp;
                // Pixels of earlier frames may stay (farther), but none may
                // be nearer than this frame's band: later frames could not
                // draw over it.
                const size_t nearer = static_cast<size_t>(
                    std::count_if(depth_.begin(), depth_.end(), [&](uint32_t d) { return d < stamp; }));
                EXPECT_EQ(nearer, 0u);

                // The same frame on a buffer just cleared (a stamp of 0 clears
                // at the next frame); then the frames go on from where they were.
                const std::vector<uint32_t> kept = depth_;
                rasterState.depthStamp = 0;
                const std::vector<uint32_t> fresh = drawFrame(target, frame);
                const std::optional<size_t> changed = firstDifference(drawn, fresh);
                EXPECT_EQ(changed, std::nullopt) << "first at " << changed.value_or(0) % kWidth << ", "
                                                 << changed.value_or(0) / kWidth;
                std::copy(kept.begin(), kept.end(), depth_.begin());
                rasterState.depthStamp = stamp;
            }
            triFillers16 = saved16;
            triFillers32 = saved32;
        }
    }
}

TEST_F(FillerQueueTest, PicturesAreClippedAtTheirOwnEdges) {
    // A picture of 10 x 6 pixels with a depth buffer of its shape, each
    // followed by guard values. One triangle runs out over the left, top and
    // bottom edges (row y covers x < 7 - y), one over the right edge (x from
    // y + 2, its short edge's x rounded down), farther and translucent, so
    // where they meet the first stays.
    constexpr int32_t kW = 10;
    constexpr int32_t kH = 6;
    constexpr uint32_t kGuard = 0xA5A5A5A5;
    std::vector<uint32_t> picture(kW * kH + 16, 0);
    std::vector<uint32_t> depth(kW * kH + 16, 0xFFFFFFFF);
    std::fill(picture.begin() + kW * kH, picture.end(), kGuard);
    std::fill(depth.begin() + kW * kH, depth.end(), kGuard);
    rasterState.depthBuffer = depth.data();
    rasterState.depthPitch = kW * 4;
    rasterState.depthRows = kH;
    rasterState.depthStamp = 0;
    appendTriangle(queue_, {.depth = {0x100, 0x100, 0x100}, .colour = 0xFF0000FF,
                            .screen = {-5 << 12, -3 << 12, 10 << 12, -3 << 12, -5 << 12, 12 << 12}});
    appendTriangle(queue_, {.flags = 0x1000, .depth = {0x200, 0x200, 0x200}, .colour = 0x80FF0000,
                            .screen = {15 << 12, -3 << 12, 0, -3 << 12, 15 << 12, 12 << 12}});
    triQueueSort(queue_, 0);
    rasterDrawQueueImage(queue_, picture.data(), kW, kH);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const size_t at = size_t{static_cast<uint32_t>(y * kW + x)};
            const bool first = x < 7 - y;
            const uint32_t expected = first ? 0xFF0000FF : x >= y + 2 ? 0x80FF0000 : 0;
            EXPECT_EQ(picture[at], expected) << x << ", " << y;
            EXPECT_EQ(depth[at], first ? 0x100u : 0xFFFFFFFFu) << x << ", " << y;
        }
    }
    for (size_t i = kW * kH; i < picture.size(); ++i) {
        EXPECT_EQ(picture[i], kGuard);
        EXPECT_EQ(depth[i], kGuard);
    }
}

TEST_F(FillerQueueTest, ZeroAreaDrawsNothingThroughTheDriver) {
    appendTriangle(queue_, {.screen = {10 << 12, 10 << 12, 40 << 12, 10 << 12, 20 << 12, 10 << 12}});
    appendTriangle(queue_, {.screen = {10 << 12, 10 << 12, 20 << 12, 20 << 12, 30 << 12, 30 << 12}});
    // Only a sub-pixel apart: cut to whole pixels, the same row.
    appendTriangle(queue_, {.screen = {10 << 12, 0x5000, 40 << 12, 0x5800, 20 << 12, 0x5FFF}});
    triQueueSort(queue_, 0);
    const std::vector<uint32_t> before = state();
    rasterDrawQueue32(queue_, {0, 0, kWidth, kHeight});
    EXPECT_EQ(firstDifference(state(), before), std::nullopt);
}

}  // namespace

// Textured flat triangles through the driver, as the terrain's come: many of
// one texture and colour, a few of another colour among them, small ones
// and ones reaching the screen's right-hand edge. Both filler sets draw them
// alike on both 2-byte layouts, and a palette changed between two queues is
// drawn as it now stands.
TEST_F(FillerQueueTest, TexturedFlatTrianglesOfOneColourDrawAsTheReference) {
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | ((i * 0x9E3779B1u) & 0xFFFFFF);
    std::vector<uint8_t> indices(64);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 37 + 11);
    Bytes set = GfxBuilder().palette(palette).image8(0, 8, 8, indices).build();
    auto* picture = reinterpret_cast<SpriteSet*>(set.data());
    const TextureDescriptor texture{nullptr, 3, 3, picture, set.data() + picture->directoryOffset, 0, 1};

    const auto queueOf = [&] {
        queue_ = triQueueReset();
        for (int32_t i = 0; i < 40; ++i) {
            const int32_t x = (i * 23) % (kWidth - 4);
            const int32_t y = (i * 13) % (kHeight - 8);
            const int32_t size = 3 + i % 9;
            const int32_t right = std::min(x + size + 6, kWidth);
            const std::array<Fix12, 6> screen = {x << 12, y << 12, right << 12, (y + 2) << 12,
                                                 (x + 1) << 12, (y + size) << 12};
            const uint32_t colour = i % 7 == 3 ? 0xFF405060 : 0xFFC0A080;
            const uint32_t depth = 0x2000 + static_cast<uint32_t>((i * 977) % 0x4000);
            appendTriangle(queue_, {.depth = {depth, depth + 0x100, depth + 0x40},
                                    .texture = &texture,
                                    .colour = colour,
                                    .screen = screen});
        }
        triQueueSort(queue_, 0);
    };
    const auto drawn = [&](Target target, const Tables& tables) {
        use(target);
        const FillerTable saved = triFillers16;
        triFillers16 = *tables.screen16;
        queueOf();
        rasterDrawQueue16(queue_, {0, 0, kWidth, kHeight});
        triFillers16 = saved;
        return state();
    };
    for (const Target target : {Target::screen565, Target::screen555}) {
        SCOPED_TRACE(nameOf(target));
        const std::vector<uint32_t> reference = drawn(target, kScalar);
        for (const Tables& fast : fastKernels()) {
            EXPECT_EQ(firstDifference(drawn(target, fast), reference), std::nullopt) << fast.name;
        }
        // Entries the texture uses, changed in place.
        auto* entries = const_cast<PaletteEntry*>(spritePalette(picture, 0));
        const std::vector<PaletteEntry> kept(entries, entries + 256);
        for (size_t i = 0; i < 256; i += 3) entries[i].colour ^= 0x00FFFFFF;
        const std::vector<uint32_t> changed = drawn(target, kScalar);
        EXPECT_NE(firstDifference(changed, reference), std::nullopt);
        for (const Tables& fast : fastKernels()) {
            EXPECT_EQ(firstDifference(drawn(target, fast), changed), std::nullopt) << fast.name;
        }
        std::copy(kept.begin(), kept.end(), entries);
    }
}

TEST(FillerTables, TheDriversDrawWithTheWidestKernelsTheProcessorHas) {
    const Tables& widest = fillersAvx2Usable() ? kAvx2 : kSse2;
    EXPECT_EQ(triFillers16, *widest.screen16);
    EXPECT_EQ(triFillers32, *widest.screen32);
    EXPECT_EQ(triFillersImage, *widest.image);
}
