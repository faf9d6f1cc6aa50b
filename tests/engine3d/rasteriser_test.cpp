/*
 * Checks the rasteriser's filler tables, queue drivers, depth stamp and triangle set-up, mostly
 * without drawing a pixel. The fixture replaces the three global filler tables with recording
 * functions and points the raster state at a small depth buffer. Triangles are appended to a
 * queue, sorted and drained by a driver, which picks a table entry from the flags; the recorder
 * then adds a copy to the shared list of calls. That list has to be cleared, and the queue reset
 * and sorted again, before each further pass. The stamp and set-up tests call the rasteriser
 * directly.
 */
#include "engine3d/rasteriser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "display/display_state.h"
#include "engine3d/camera.h"
#include "engine3d/triangle_builder.h"
#include "platform/memory.h"

namespace {

// Turns the rectangle into a tuple, so that one EXPECT_EQ compares all four sides.
std::tuple<int32_t, int32_t, int32_t, int32_t> fields(const ClipRect& c) {
    return {c.left, c.top, c.right, c.bottom};
}

// What a filler was handed.
struct FillerCall {
    int member;  // group * 5 + mode, the 16-bit table's members from 20 on
    uint32_t tag;
    // Held by value, so the record stays as the filler saw it even when the queue is reset and
    // refilled.
    TriangleRecord triangle;
    ClipRect clip;
};
// Shared by all recording fillers, which as plain functions have no other place to report to.
// Tests that draw more than once clear it in between.
std::vector<FillerCall> calls;

// The member number is a template argument because a table entry is a bare function pointer. Each
// number gives a separate function, and its address identifies the table entry it was placed in.
template <int Member>
void recordingFiller(TriangleRecord& triangle, const ClipRect& clip) {
    calls.push_back({Member, tagOf(triangle), triangle, clip});
}

// Gives one group five consecutive numbers in the order of the modes, so a group that starts at 10
// has its additive filler at 12.
template <int First>
constexpr FillerGroup recordingGroup() {
    return {recordingFiller<First>, recordingFiller<First + 1>, recordingFiller<First + 2>,
            recordingFiller<First + 3>, recordingFiller<First + 4>};
}

// Members 0-4 plain gouraud, 5-9 plain flat, 10-14 textured gouraud, 15-19
// textured flat; in each the modes opaque, alpha, additive, masked, alpha-depth.
template <int First>
constexpr FillerMembers recordingMembers() {
    // The four groups start 5 apart, which makes a member First + group * 5 + mode. From 20, the
    // textured flat alpha-depth filler is 20 + 15 + 4 = 39, the highest number used.
    return {recordingGroup<First>(), recordingGroup<First + 5>(), recordingGroup<First + 10>(),
            recordingGroup<First + 15>()};
}

// Looks a table entry up backwards by comparing it with all 40 recording functions. The match is
// returned relative to first, so filler 25 with first = 20 gives 5, and an entry without a routine
// gives nullopt.
std::optional<int> memberAt(const FillerTable& table, uint32_t index, int first) {
    std::optional<int> found;
    [&]<int... I>(std::integer_sequence<int, I...>) {
        ((table[index] == recordingFiller<I + 0> ? (found = I - first, 0) : 0), ...);
    }(std::make_integer_sequence<int, 40>{});
    return found;
}

// The mode sits in flag bits 12 to 14: 1 is alpha, 2 additive, 4 masked and 6 alpha-depth, with 0
// for opaque.
constexpr uint32_t kAlpha = 0x1000;
constexpr uint32_t kAdditive = 0x2000;
constexpr uint32_t kAlphaDepth = 0x6000;

class RasteriserTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }

    // Saves the real tables before replacing them. The 16-bit table gets numbers from 20 on, so a
    // driver that used the wrong screen table would show in the recorded member. The image table
    // shares 0 to 19 with the 32-bit one.
    void SetUp() override {
        calls.clear();
        saved16_ = triFillers16;
        saved32_ = triFillers32;
        savedImage_ = triFillersImage;
        triFillers32 = fillerTableFrom(recordingMembers<0>());
        triFillers16 = fillerTableFrom(recordingMembers<20>());
        triFillersImage = fillerTableFrom(recordingMembers<0>());
        useDepthBuffer(64, 48);
        rasterState.depthStamp = 0;
        cameraState.triangleCounter = 0;
        ASSERT_TRUE(triQueueCreate(64).has_value());
        queue_ = triQueueReset();
    }
    void TearDown() override {
        // The fillers' own tables back, for the tests that draw.
        triFillers16 = saved16_;
        triFillers32 = saved32_;
        triFillersImage = savedImage_;
        // depth_ belongs to the fixture and is about to be destroyed, so the global state must not
        // keep its address.
        rasterState.depthBuffer = nullptr;
        rasterState.depthPitch = rasterState.depthRows = 0;
    }

    // Fills the buffer with a value other than the 0xFFFFFFFF of a clear, so that a clear can be
    // seen. The pitch is in bytes: 64 pixels give 256. Pointer and shape are set again each time
    // because assign() may move the storage.
    void useDepthBuffer(uint32_t width, uint32_t rows) {
        depth_.assign(std::size_t{width} * rows, 0x12345678);
        rasterState.depthBuffer = depth_.data();
        rasterState.depthPitch = width * 4;
        rasterState.depthRows = rows;
    }

    std::vector<uint32_t> depth_;
    TriangleQueue* queue_ = nullptr;
    FillerTable saved16_{};
    FillerTable saved32_{};
    FillerTable savedImage_{};
};

TEST_F(RasteriserTest, FillerTablesPlaceEveryGroupAndRemapToAlphaOrAdditive) {
    const FillerTable table = fillerTableFrom(recordingMembers<0>());
    struct Case {
        uint32_t flags;
        std::optional<int> member;
    };
    // The index is flag bits 12 to 17: three bits of mode, then 8 for flat, 16 for textured and 32
    // for remapped. For example 0x36000 gives 54 = 32 + 16 + 6, remapped textured gouraud
    // alpha-depth, and the remapped half turns every mode with a routine except additive into
    // alpha, hence member 11.
    const Case cases[] = {
        {0x16000, 14},                     // textured gouraud alpha-depth: entry 22
        {0x36000, 11},                     // remapped: entry 54, the textured gouraud alpha filler
        {0x22000, 2},                      // remapped additive: entry 34 stays additive
        {0x00000, 0},                      // plain gouraud opaque
        {0x0C000, 8},                      // plain flat masked
        {0x09000, 6},                      // plain flat alpha
        {0x1A000, 17},                     // textured flat additive
        {0x1E000, 19},                     // textured flat alpha-depth
        {0x20000, 1},                      // remapped opaque: alpha
        {0x24000, 1},                      // remapped masked: alpha
        {0x38000, 16},                     // remapped textured flat opaque: its alpha
        {0x3A000, 17},                     // remapped textured flat additive
        {0x03000, std::nullopt},           // modes 3, 5 and 7 have no routine, in every group
        {0x0D000, std::nullopt},           //
        {0x17000, std::nullopt},           //
        {0x3F000, std::nullopt},           //
        {0x35000, std::nullopt},           //
        {0x30016000 | 0x1FF, 14},          // priority and material bits do not select
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        EXPECT_EQ(memberAt(table, fillerIndex(c.flags), 0), c.member);
    }
}

TEST_F(RasteriserTest, ScreenDriversDrawInSortedOrderThroughTheirOwnTable) {
    const TextureDescriptor texture = makeTexture(8, 8);
    // The tags record the order of arrival, while the depths and modes are chosen so that the
    // sorted order differs from it.
    appendTriangle(queue_, {.flags = kAlpha, .depth = {10, 10, 10}, .tag = 1});
    appendTriangle(queue_, {.texture = &texture, .tag = 2});
    appendTriangle(queue_, {.flags = kAlpha, .depth = {10, 10, 10}, .tag = 3});
    appendTriangle(queue_, {.flags = 0x3000, .tag = 4});  // no routine: skipped, still counted
    appendTriangle(queue_, {.flags = kAdditive, .depth = {90, 90, 90}, .tag = 5});
    const ClipRect clip{4, 2, 60, 40};

    // Sorting has to come before the driver, which draws the queue in its sorted order.
    triQueueSort(queue_, 0);
    rasterDrawQueue32(queue_, clip);
    std::vector<std::pair<int, uint32_t>> seen;
    for (const FillerCall& c : calls) {
        // The clip lies inside the 64 x 48 depth buffer, so each filler must receive it unchanged.
        seen.emplace_back(c.member, c.tag);
        EXPECT_EQ(fields(c.clip), fields(clip));
    }
    // Opaque first, then far to near; the two at equal depth in the order
    // they came, so the later one is drawn over the earlier one.
    const std::vector<std::pair<int, uint32_t>> expected = {{10 + 5, 2}, {2 + 5, 5}, {1 + 5, 1}, {1 + 5, 3}};
    // The + 5 in each pair is the flat group: no colours were given, and set-up marks a triangle
    // with three equal colours as flat before the filler is chosen. The triangle with tag 4 is
    // missing here but still included in the counter of 5 below.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(cameraState.triangleCounter, 5u);

    calls.clear();
    queue_ = triQueueReset();
    appendTriangle(queue_, {.flags = kAlphaDepth, .colour = 0x80102030, .tag = 6});
    triQueueSort(queue_, 0);
    rasterDrawQueue16(queue_, clip);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].member, 20 + 5 + 4);  // the 16-bit table's plain flat alpha-depth filler
    EXPECT_EQ(cameraState.triangleCounter, 6u);

    // A drained queue draws nothing more.
    rasterDrawQueue16(queue_, clip);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(RasteriserTest, DriversKeepEveryFillerInsideTheDepthBuffer) {
    struct Case {
        ClipRect clip;
        std::optional<ClipRect> handed;
    };
    // The filler must get the overlap of the clip and the 64 x 48 buffer. If they do not overlap,
    // or the clip is empty or reversed, no filler may be called at all.
    const Case cases[] = {
        {{0, 0, 64, 48}, ClipRect{0, 0, 64, 48}},
        {{-10, -5, 1000, 700}, ClipRect{0, 0, 64, 48}},
        {{10, 10, 10, 20}, std::nullopt},  // empty
        {{30, 20, 10, 40}, std::nullopt},  // left past right
        {{70, 0, 90, 48}, std::nullopt},   // wholly outside
    };
    for (const Case& c : cases) {
        calls.clear();
        queue_ = triQueueReset();
        appendTriangle(queue_, {});
        triQueueSort(queue_, 0);
        rasterDrawQueue32(queue_, c.clip);
        // An ASSERT, because calls[0] is read next and must exist whenever a clip is expected.
        ASSERT_EQ(calls.size(), c.handed ? 1u : 0u);
        if (c.handed) {
            EXPECT_EQ(fields(calls[0].clip), fields(*c.handed));
        }
    }

    // Nor past the screen, once there is one.
    Surface screen{40, 30, 4, nullptr};
    // At 40 x 30 the screen is smaller than the depth buffer in both directions, so the expected
    // clip can only come from the screen's size.
    displayState.screen = &screen;
    calls.clear();
    queue_ = triQueueReset();
    appendTriangle(queue_, {});
    triQueueSort(queue_, 0);
    rasterDrawQueue16(queue_, {-10, -5, 1000, 700});
    // The surface is a local variable, so the global pointer is cleared before the ASSERT below,
    // which could leave the test early.
    displayState.screen = nullptr;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(fields(calls[0].clip), fields({0, 0, 40, 30}));

    // Before there is a depth buffer nothing is drawn.
    rasterState.depthBuffer = nullptr;
    // Same clip and triangle as the first case above, so the missing buffer alone explains why
    // nothing is recorded.
    calls.clear();
    queue_ = triQueueReset();
    appendTriangle(queue_, {});
    triQueueSort(queue_, 0);
    rasterDrawQueue32(queue_, {0, 0, 64, 48});
    EXPECT_TRUE(calls.empty());
}

TEST_F(RasteriserTest, ImageDriverLeavesOutTexturesNinetyNineAndHundredThirteen) {
    const TextureDescriptor image99 = makeTexture(4, 4, 99);
    const TextureDescriptor image113 = makeTexture(4, 4, 113);
    const TextureDescriptor image98 = makeTexture(4, 4, 98);
    appendTriangle(queue_, {.texture = &image99, .tag = 1});
    appendTriangle(queue_, {.texture = &image113, .tag = 2});
    appendTriangle(queue_, {.texture = &image98, .tag = 3});
    appendTriangle(queue_, {.tag = 4});
    // Image 99 named but untextured: drawn.
    TriangleRecord* plain = appendTriangle(queue_, {.tag = 5});
    // Set after appending, because appendTriangle() marks a triangle textured when it is given a
    // texture. This shows that the image number alone does not exclude a triangle: it must be
    // textured too.
    plain->texture = &image99;
    plain->flags &= ~kTriFlagTextured;
    triQueueSort(queue_, 0);

    std::vector<uint32_t> pixels(32 * 16);
    useDepthBuffer(32, 16);
    // Remembers a coordinate of the first triangle, the one with image 99. Set-up would shift it
    // right by 4 for a texture 16 texels wide, so an unchanged value below fits a triangle skipped
    // before set-up.
    const int32_t u99 = queue_->records[0].vertex[1].u;
    rasterDrawQueueImage(queue_, pixels.data(), 32, 16);
    EXPECT_EQ(rasterState.imagePixels, pixels.data());
    std::vector<uint32_t> drawn;
    for (const FillerCall& c : calls) {
        drawn.push_back(c.tag);
        EXPECT_EQ(fields(c.clip), fields({0, 0, 32, 16}));
    }
    // The subject here is which triangles are drawn, so the tags are sorted to keep the drawing
    // order out of the comparison.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<uint32_t>{3, 4, 5}));
    // Triangles left out for their image are not counted, unlike those the screen drivers skip for
    // want of a routine.
    EXPECT_EQ(cameraState.triangleCounter, 3u);
    EXPECT_EQ(queue_->records[0].vertex[1].u, u99);  // not set up
}

// Each frame lowers the stamp by 0x01000000. Depths below that step, once the stamp is added, then
// come out smaller than all those of earlier frames, so old contents need no clearing until the
// stamp runs out.
TEST_F(RasteriserTest, DepthStampClearsOnceInTwoHundredFiftyFiveFrames) {
    const auto cleared = [&] {
        return std::all_of(depth_.begin(), depth_.end(), [](uint32_t d) { return d == 0xFFFFFFFF; });
    };
    // As after a mode change.
    rasterState.depthStamp = 0;
    rasterNextDepthFrame();
    EXPECT_TRUE(cleared());
    EXPECT_EQ(rasterState.depthStamp, 0xFF000000u);

    // Marks in the first and last word reveal a clear of either end during the next 254 frames,
    // which take the stamp from 0xFF000000 down to 0x01000000.
    depth_[0] = 5;
    depth_.back() = 7;
    for (int frame = 0; frame < 254; ++frame) rasterNextDepthFrame();
    EXPECT_EQ(rasterState.depthStamp, 0x01000000u);
    EXPECT_EQ(depth_[0], 5u);
    EXPECT_EQ(depth_.back(), 7u);

    rasterNextDepthFrame();
    EXPECT_TRUE(cleared());
    EXPECT_EQ(rasterState.depthStamp, 0xFF000000u);

    // A stamp between steps (a render into a picture left one) still clears
    // before it would wrap.
    rasterState.depthStamp = 0x00800000;
    // The buffer is still all 0xFFFFFFFF from the clear before, so without this mark the check
    // would pass even if nothing were cleared.
    depth_[3] = 1;
    rasterNextDepthFrame();
    EXPECT_TRUE(cleared());

    // Without a buffer only the stamp moves.
    rasterState.depthBuffer = nullptr;
    // From 0 the frame would normally clear the buffer. With a null pointer it must skip the write
    // and still move the stamp on.
    rasterState.depthStamp = 0;
    rasterNextDepthFrame();
    EXPECT_EQ(rasterState.depthStamp, 0xFF000000u);
}

TEST_F(RasteriserTest, SetUpOrdersCutsStampsAndScalesTheTriangle) {
    // The arguments are the base-2 logarithms of the texture's sides: 8 is 256 texels, 6 is 64 and
    // 0 is a single texel.
    const TextureDescriptor full = makeTexture(8, 8);
    const TextureDescriptor small = makeTexture(6, 0);
    const TextureDescriptor large = makeTexture(9, 10);
    struct V {
        Fix12 x, y;
        uint32_t depth;
        int32_t u, v;
        uint32_t colour;
    };
    struct Case {
        const char* what;
        std::array<V, 3> in;
        uint32_t flags;
        const TextureDescriptor* texture;
        uint32_t stamp;
        std::array<V, 3> out;
        uint32_t flagsAfter;
    };
    // Coordinates are rounded down to whole pixels: 0x5FFF becomes 0x5000 and -0x1801 becomes
    // -0x2000. Texture coordinates are scaled from 256 texels to the real side, so 64 texels shift
    // right by 2, where -0x41 gives -0x11 and not the -0x10 of a truncating division, and 1024
    // texels shift left by 2. The flat flag is worked out afresh, and is removed in the third case
    // because the colours differ.
    const Case cases[] = {
        {"ordered by y, cut to whole pixels",
         {{{0x5FFF, 0x9800, 1, 0, 0, 1}, {0x1234, 0x1FFF, 2, 0, 0, 2}, {0x7001, 0x4000, 3, 0, 0, 3}}},
         0, nullptr, 0,
         {{{0x1000, 0x1000, 2, 0, 0, 2}, {0x7000, 0x4000, 3, 0, 0, 3}, {0x5000, 0x9000, 1, 0, 0, 1}}},
         0},
        {"equal y keep their order; negative ones round down",
         {{{-0x1801, 0x3000, 1, 0, 0, 1}, {0x2000, 0x3000, 2, 0, 0, 2}, {0x4000, -0x0001, 3, 0, 0, 3}}},
         0, nullptr, 0,
         {{{0x4000, -0x1000, 3, 0, 0, 3}, {-0x2000, 0x3000, 1, 0, 0, 1}, {0x2000, 0x3000, 2, 0, 0, 2}}},
         0},
        {"all on one row, zero area",
         {{{0x3000, 0x2000, 7, 0, 0, 5}, {0x1000, 0x2000, 8, 0, 0, 5}, {0x2000, 0x2000, 9, 0, 0, 6}}},
         kTriFlagFlat, nullptr, 0,
         {{{0x3000, 0x2000, 7, 0, 0, 5}, {0x1000, 0x2000, 8, 0, 0, 5}, {0x2000, 0x2000, 9, 0, 0, 6}}},
         0},
        {"the stamp is added with wrap-around; equal colours make it flat",
         {{{0, 0, 0x10, 0, 0, 0x80FFFFFF},
           {0, 0x1000, 0x00FFFFFF, 0, 0, 0x80FFFFFF},
           {0, 0x2000, 0x01000005, 0, 0, 0x80FFFFFF}}},
         kAlpha, nullptr, 0xFF000000,
         {{{0, 0, 0xFF000010, 0, 0, 0x80FFFFFF},
           {0, 0x1000, 0xFFFFFFFF, 0, 0, 0x80FFFFFF},
           {0, 0x2000, 0x00000005, 0, 0, 0x80FFFFFF}}},
         kAlpha | kTriFlagFlat},
        {"a 256-texel texture keeps its coordinates",
         {{{0, 0, 0, 0x12345, -0x40000, 1}, {0, 0x1000, 0, 0xFFFFF, 0x100000, 1}, {0, 0x2000, 0, 0, 0, 1}}},
         kTriFlagTextured, &full, 0,
         {{{0, 0, 0, 0x12345, -0x40000, 1}, {0, 0x1000, 0, 0xFFFFF, 0x100000, 1}, {0, 0x2000, 0, 0, 0, 1}}},
         kTriFlagTextured | kTriFlagFlat},
        {"smaller textures shift right arithmetically",
         {{{0, 0, 0, 0x100000, 0x100000, 1}, {0, 0x1000, 0, -0x41, -0x1FF, 1}, {0, 0x2000, 0, 0x3FF, 0xFF, 2}}},
         kTriFlagTextured, &small, 0,
         {{{0, 0, 0, 0x40000, 0x1000, 1}, {0, 0x1000, 0, -0x11, -0x2, 1}, {0, 0x2000, 0, 0xFF, 0, 2}}},
         kTriFlagTextured},
        {"larger textures scale up",
         {{{0, 0, 0, 0x100000, 0x80000, 1}, {0, 0x1000, 0, -0x800, 0x1, 1}, {0, 0x2000, 0, 0x1, -0x1, 1}}},
         kTriFlagTextured, &large, 0,
         {{{0, 0, 0, 0x200000, 0x200000, 1}, {0, 0x1000, 0, -0x1000, 0x4, 1}, {0, 0x2000, 0, 0x2, -0x4, 1}}},
         kTriFlagTextured | kTriFlagFlat},
        {"untextured coordinates are left alone",
         {{{0, 0, 0, 0x100000, 0x80000, 1}, {0, 0x1000, 0, -0x800, 1, 1}, {0, 0x2000, 0, 1, -1, 1}}},
         0, &small, 0,
         {{{0, 0, 0, 0x100000, 0x80000, 1}, {0, 0x1000, 0, -0x800, 1, 1}, {0, 0x2000, 0, 1, -1, 1}}},
         kTriFlagFlat},
        {"textured without a texture is drawn untextured",
         {{{0, 0, 0, 0x100000, 0x80000, 1}, {0, 0x1000, 0, -0x800, 1, 1}, {0, 0x2000, 0, 1, -1, 2}}},
         kTriFlagTextured, nullptr, 0,
         {{{0, 0, 0, 0x100000, 0x80000, 1}, {0, 0x1000, 0, -0x800, 1, 1}, {0, 0x2000, 0, 1, -1, 2}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriangleRecord t{};
        for (int i = 0; i < 3; ++i) {
            // The view coordinates are fillers that these cases do not check; VerticesMoveWhole
            // covers them.
            t.vertex[i] = {c.in[i].x, c.in[i].y, 100 + i, 200 + i, c.in[i].depth, c.in[i].u, c.in[i].v, c.in[i].colour};
        }
        t.flags = c.flags;
        t.texture = c.texture;
        // Set for each case, since set-up adds the global stamp to every depth. With 0xFF000000, a
        // depth of 0x01000005 wraps round to 5.
        rasterState.depthStamp = c.stamp;
        rasterSetupTriangle(t);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const V& e = c.out[i];
            EXPECT_EQ(t.vertex[i].screenX, e.x);
            EXPECT_EQ(t.vertex[i].screenY, e.y);
            EXPECT_EQ(t.vertex[i].depth, e.depth);
            EXPECT_EQ(t.vertex[i].u, e.u);
            EXPECT_EQ(t.vertex[i].v, e.v);
            EXPECT_EQ(t.vertex[i].colour, e.colour);
        }
        EXPECT_EQ(t.flags, c.flagsAfter);
    }
}

// The vertices come in with falling y, so the first and last must change places. Distinct numbers
// in every field show that the view and texture coordinates travel with the position: vertex 0
// ends up with the 31 and 32 of the former vertex 2.
TEST_F(RasteriserTest, VerticesMoveWhole) {
    TriangleRecord t{};
    t.vertex[0] = {0x1000, 0x5000, 11, 12, 13, 14, 15, 16};
    t.vertex[1] = {0x2000, 0x3000, 21, 22, 23, 24, 25, 26};
    t.vertex[2] = {0x3000, 0x1000, 31, 32, 33, 34, 35, 36};
    rasterSetupTriangle(t);
    EXPECT_EQ(t.vertex[0].viewX, 31);
    EXPECT_EQ(t.vertex[0].viewY, 32);
    EXPECT_EQ(t.vertex[1].viewX, 21);
    EXPECT_EQ(t.vertex[2].viewY, 12);
    EXPECT_EQ(t.vertex[2].u, 14);
}

}  // namespace
