/*
 * Drives the Glide triangle path through the device tables on a headless host and checks what
 * reaches the board. A test starts a board, makes texture sets, draws frames of one triangle each,
 * and then reads the noted calls and primitives, the fields of each device texture and the shared
 * glideState. Creating a set prepares the texels, while the first draw places them in board memory
 * and downloads them. Render state and recorded calls carry over from one frame to the next, so
 * expected counts depend on the drawing order and on where a test clears the calls.
 */
#include "engine3d/glide_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine3d/texel_convert.h"
#include "hardware_fixture.h"

namespace {

// Bits for TestTriangle::flags, combined with kTriFlagRemap in the blend test; flags of 0 give an
// opaque triangle.
constexpr uint32_t kAlpha = 0x1000;
constexpr uint32_t kAdditive = 0x2000;
constexpr uint32_t kMasked = 0x4000;

// Gathers the arguments of every noted call with this name in call order, so size() counts the
// calls and back() is the latest. The result is empty when there was no such call.
std::vector<std::vector<double>> argsOf(const char* name) {
    std::vector<std::vector<double>> out;
    for (const host::GlideCall& c : host::glideCalls()) {
        if (c.name == name) out.push_back(c.args);
    }
    return out;
}

// Copies the vertex out of its raw bytes, which carry no alignment promise for a GlideVertex.
// EXPECT_GE does not stop the test, so the length is capped as well, and a short vertex leaves the
// remaining fields at zero. The caller must check that i is within p.vertices.
GlideVertex vertexOf(const host::GlidePrimitive& p, size_t i) {
    GlideVertex v{};
    EXPECT_GE(p.vertices[i].size(), sizeof v);
    std::memcpy(&v, p.vertices[i].data(), std::min(sizeof v, p.vertices[i].size()));
    return v;
}

class GlidePath : public HardwarePath {};

TEST_F(GlidePath, PreparedTexturesTakeTheirLevelOfDetailFromTheLongerSide) {
    struct Case {
        int32_t width, height;
        uint32_t shift;
        int32_t aspect, lod;
        uint32_t storedShift;
    };
    // The aspect is log2 width minus log2 height, and the level of detail is log2 of the longer
    // side minus the stored shift. For 64 x 16 at shift 1 that is 6 - 4 = 2 and 6 - 1 = 5; 16 x 64
    // gives 4 - 6 = -2. For 4 x 1 even a shift of 1 would take the short side to 0, so 0 is stored
    // and the level stays at 2.
    const Case cases[] = {
        {64, 16, 0, 2, 6, 0}, {64, 16, 1, 2, 5, 1}, {16, 64, 2, -2, 4, 2}, {8, 8, 2, 0, 1, 2},
        {4, 1, 2, 2, 2, 0},  // no side may reach 0
    };
    startGlide();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.shift);
        // Must be set before makeSet, because the texels are prepared while the set is created.
        TextureDetailShift = c.shift;
        TextureSet* set = makeSet(stripedPicture(c.width, c.height));
        const DeviceTexture* t = deviceOf(set, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->glideInfo.aspectRatioLog2, c.aspect);
        EXPECT_EQ(t->glideInfo.largeLodLog2, c.lod);
        EXPECT_EQ(t->glideInfo.smallLodLog2, c.lod);
        EXPECT_EQ(t->glideInfo.format, host::GR_TEXFMT_RGB_565);
        EXPECT_EQ(t->detailShift, c.storedShift);
        EXPECT_EQ(t->tmu, -1);  // nothing is placed before it is drawn
        ASSERT_NE(t->glideInfo.data, nullptr);
        const auto* texels = static_cast<const uint16_t*>(t->glideInfo.data);
        // Red stripes on odd columns, blue 0x20: averaged unless full size.
        EXPECT_EQ(texels[0], c.storedShift == 0 ? 0x0004 : 0x7804);
        freeSet(set);
    }
    EXPECT_EQ(glideCallCount("grTexDownloadMipMap"), 0u);

    // The last case left this at 2; at 0 the first texel is the first pixel and not an average.
    TextureDetailShift = 0;
    TextureSet* translucent = makeSet(GfxBuilder().image32(2, 2, {0x80FFFFFF, 0xFF000000, 0, 0}).build());
    EXPECT_EQ(deviceOf(translucent, 0)->glideInfo.format, host::GR_TEXFMT_ARGB_4444);
    // Alpha below 0xFF in the picture selects the format with four bits per channel. 0x80FFFFFF
    // keeps the top four bits of each byte, giving 0x8FFF.
    EXPECT_EQ(static_cast<const uint16_t*>(deviceOf(translucent, 0)->glideInfo.data)[0], 0x8FFF);
}

TEST_F(GlidePath, AnUntexturedTriangleBetweenTwoSwitchesTheCombineTwiceAndTheSourceOnce) {
    startGlide();
    TextureSet* set = makeSet(stripedPicture(16, 16));
    TestTriangle textured;
    textured.texture = descriptorOf(set, 0);
    drawEach({textured, TestTriangle{}, textured});
    EXPECT_EQ(glideCallCount("grTexDownloadMipMap"), 1u);
    // The untextured triangle leaves the texture source alone, so the third triangle finds its
    // texture still selected.
    EXPECT_EQ(glideCallCount("grTexSource"), 1u);
    const auto colour = argsOf("grColorCombine");
    ASSERT_EQ(colour.size(), 2u);  // the mode set left the textured combine
    // The first entry is the switch to the untextured combine, the second the switch back for the
    // last triangle.
    EXPECT_EQ(colour[0], (std::vector<double>{1, 0, 0, 2, 0}));
    EXPECT_EQ(colour[1], (std::vector<double>{3, 1, 0, 1, 0}));
    EXPECT_EQ(argsOf("grAlphaCombine"), colour);
    EXPECT_EQ(host::glidePrimitives().size(), 3u);
    EXPECT_EQ(cameraState.triangleCounter, 3u);
    // Each frame clears colour and depth inside the viewport.
    EXPECT_EQ(argsOf("grBufferClear").size(), 3u);
    EXPECT_EQ(argsOf("grViewport").back(), (std::vector<double>{0, 0, 640, 480}));
    EXPECT_EQ(argsOf("grClipWindow").back(), (std::vector<double>{0, 0, 640, 480}));
}

TEST_F(GlidePath, BlendAndDepthWritesFollowTheModeAndAreSentOnlyOnChange) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<std::vector<double>> blend;
        std::vector<std::vector<double>> depth;
    };
    const std::vector<double> sourceAlpha = {1, 5, 4, 0};
    // Each row lists just the calls that differ from the state the row before left behind, so the
    // rows cannot be reordered on their own. "masked" sends no blend because "alpha" already set
    // the same one, and its {1} comes from the frame start. "remapped opaque" then needs no {1},
    // since "masked" left depth writes on.
    const Case cases[] = {
        // The frame start turns depth writes on when the last frame left
        // them off; the triangle turns them off again.
        {"opaque", 0, {{4, 0, 4, 0}}, {}},
        {"a remapped additive triangle is blended, not added", kAdditive | kTriFlagRemap, {sourceAlpha}, {{0}}},
        {"additive", kAdditive, {{4, 4, 4, 0}}, {{1}, {0}}},
        {"alpha", kAlpha, {sourceAlpha}, {{1}, {0}}},
        {"masked writes depth", kMasked, {}, {{1}}},
        {"remapped opaque is blended", kTriFlagRemap, {}, {{0}}},
    };
    startGlide();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestTriangle t;
        t.flags = c.flags;
        drawFrame({t});
        EXPECT_EQ(argsOf("grAlphaBlendFunction"), c.blend);
        EXPECT_EQ(argsOf("grDepthMask"), c.depth);
        // Without this the next row would also see the calls of this one.
        host::glideClearCalls();
    }
}

TEST_F(GlidePath, VerticesCarryTheDepthAndPerspectiveOfTheTriangleInReverseOrder) {
    startGlide();
    TextureSet* set = makeSet(stripedPicture(16, 4));  // log2 sides 4 and 2
    TestTriangle t;
    t.texture = descriptorOf(set, 0);
    t.depth = {4096, 100, 1u << 20};
    t.colour = 0xFF102030;
    // Points into the shared queue, so it has to be read before triQueueReset starts the queue
    // again below.
    TriangleRecord* drawn = nullptr;
    drawFrame({t}, [&drawn](TriangleRecord& r, size_t) {
        r.vertex[0].screenX = 0x10000000;  // clamped to 0x7f0000
        r.vertex[2].screenY = -0x10000000;
        drawn = &r;
    });
    const std::vector<host::GlidePrimitive> drawnPrimitives = host::glidePrimitives();
    ASSERT_EQ(drawnPrimitives.size(), 1u);
    const host::GlidePrimitive& p = drawnPrimitives[0];
    EXPECT_EQ(p.mode, host::GR_TRIANGLES);
    ASSERT_EQ(p.vertices.size(), 3u);
    const GlideVertex c = vertexOf(p, 0);  // the third vertex comes first
    const GlideVertex b = vertexOf(p, 1);
    const GlideVertex a = vertexOf(p, 2);
    // Screen positions have 12 fraction bits: 0x7F0000 / 4096 = 2032. The clamp is written back to
    // the queued record, as the next check shows.
    EXPECT_FLOAT_EQ(a.x, 2032.0f);
    EXPECT_EQ(drawn->vertex[0].screenX, 0x7F0000);
    EXPECT_FLOAT_EQ(c.y, -2032.0f);
    EXPECT_FLOAT_EQ(b.x, 9.0f);
    EXPECT_FLOAT_EQ(a.ooz, 262144.0f);  // 2^30 / 4096
    // q is 4096 / (depth + 4096), so a depth of 4096 gives one half and B's depth of 100 gives
    // 4096 / 4196.
    EXPECT_FLOAT_EQ(a.q, 0.5f);
    EXPECT_FLOAT_EQ(b.q, 4096.0f / 4196.0f);
    // B: u 0x40000, v 0x20000 >> 2.
    EXPECT_FLOAT_EQ(b.s, 0x40000 * b.q / 4096.0f);
    EXPECT_FLOAT_EQ(b.t, 0x8000 * b.q / 4096.0f);
    // v is shifted by the difference of the log2 sides, 4 - 2 = 2, in the record itself: 0x20000
    // >> 2 = 0x8000.
    EXPECT_EQ(drawn->vertex[1].v, 0x8000);
    EXPECT_FLOAT_EQ(c.ooz, 1024.0f);
    EXPECT_EQ(a.unused, 0.0f);
    EXPECT_EQ(b.colour, 0xFF102030u);

    // A taken busy word draws nothing.
    host::glideClearCalls();
    // The queue is filled, sorted and drawn by hand, so the frame's begin and end take no part. A
    // refused draw must also leave the word at 1 for whoever holds it.
    displayBusy.store(1);
    const ClipRect screen{0, 0, 640, 480};
    TriangleQueue* queue = triQueueReset();
    ASSERT_NE(appendTriangle(queue, TestTriangle{}), nullptr);
    triQueueSort(queue, 0);
    device3DServices.dev3dDrawTriangles(queue, screen);
    EXPECT_TRUE(host::glidePrimitives().empty());
    EXPECT_EQ(displayBusy.load(), 1);
    displayBusy.store(0);
}

TEST_F(GlidePath, FullTextureMemoryReplacesTheTexturesPlacedAfterTheLastPlacement) {
    host::GlideBoardConfig board = host::glideDefaultBoard();
    board.textureUnits = 2;
    board.textureMemory = 1100;  // two 16 x 16 textures of 512 bytes per unit
    startGlide(board);
    TextureSet* set = makeSet(stripedPicture(16, 16, 5));
    const auto draw = [&](uint32_t image) {
        TestTriangle t;
        t.texture = descriptorOf(set, image);
        drawEach({t});
    };
    // The unit and address of an image; a texture that is not resident reads as {-1, 0}.
    const auto place = [&](uint32_t image) {
        const DeviceTexture* t = deviceOf(set, image);
        return std::pair<int32_t, uint32_t>{t->tmu, t->address};
    };
    using Place = std::pair<int32_t, uint32_t>;
    for (uint32_t n = 0; n < 4; ++n) draw(n);
    EXPECT_EQ(place(0), (Place{0, 0}));
    EXPECT_EQ(place(1), (Place{0, 512}));
    EXPECT_EQ(place(2), (Place{1, 0}));  // the rest of unit 0 is too small
    EXPECT_EQ(place(3), (Place{1, 512}));
    draw(4);  // full: round to the head, the one after it goes
    EXPECT_EQ(place(4), (Place{0, 512}));
    EXPECT_EQ(place(1), (Place{-1, 0}));
    EXPECT_NE(deviceOf(set, 1)->glideInfo.data, nullptr);  // its texels stay
    // Unit 0 now holds images 0 and 4, unit 1 holds 2 and 3. The search goes on from image 4 and
    // does not return to image 1's old place.
    draw(1);  // after the last placement comes unit 1's first; the one after that goes
    EXPECT_EQ(place(1), (Place{1, 512}));
    EXPECT_EQ(place(3), (Place{-1, 0}));
    EXPECT_EQ(place(0), (Place{0, 0}));
    EXPECT_EQ(place(2), (Place{1, 0}));

    const auto downloads = argsOf("grTexDownloadMipMap");
    // Four first placements, then image 4, then image 1 coming back.
    ASSERT_EQ(downloads.size(), 6u);
    EXPECT_EQ(downloads[4], (std::vector<double>{0, 512, 3}));
    EXPECT_EQ(downloads[5], (std::vector<double>{1, 512, 3}));
    // The board holds the texels where they were placed.
    const std::vector<uint8_t> memory = host::glideTextureMemory(1, 512, 512);
    ASSERT_EQ(memory.size(), 512u);
    // Image 3 lay here before. The images differ in their blue, so equal bytes show that image 1's
    // download replaced it.
    EXPECT_EQ(std::memcmp(memory.data(), deviceOf(set, 1)->glideInfo.data, 512), 0);
    EXPECT_EQ(glideCallCount("grTexSource"), 6u);  // every placement clears the current source
}

TEST_F(GlidePath, UpdatesRebuildsAndFreeingKeepTheResidentListSound) {
    startGlide();
    TextureSet* set = makeSet(stripedPicture(16, 16, 3));
    for (uint32_t n = 0; n < 3; ++n) {
        TestTriangle t;
        t.texture = descriptorOf(set, n);
        drawEach({t});
    }
    ASSERT_EQ(glideState.residentFirst, deviceOf(set, 0));
    ASSERT_EQ(glideState.residentLast, deviceOf(set, 2));
    // Each placement downloads its texture, and each new source is a state
    // change, for the statistics line.
    EXPECT_EQ(cameraState.uploadCounter, 3u);
    EXPECT_GE(cameraState.stateChangeCounter, 3u);
    // Reset so that the count below covers the two updates alone.
    cameraState.uploadCounter = 0;

    // An update of a resident texture downloads it again.
    host::glideClearCalls();
    device3DServices.dev3dUpdateTexture(set, 1);
    device3DServices.dev3dUpdateAlphaTexture(set, 1);
    EXPECT_EQ(argsOf("grTexDownloadMipMap").size(), 2u);
    EXPECT_EQ(cameraState.uploadCounter, 2u);

    // A new detail setting: every texture again, none resident.
    TextureDetailShift = 1;
    device3DServices.dev3dRebuildTextures();
    EXPECT_EQ(glideState.residentFirst, nullptr);
    EXPECT_EQ(glideState.residentLast, nullptr);
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(deviceOf(set, n)->tmu, -1);
        // The side of 16 is 2^4, and the new shift of 1 takes the level to 3.
        EXPECT_EQ(deviceOf(set, n)->glideInfo.largeLodLog2, 3);
    }

    // Freeing unlinks resident textures and empties their list entries.
    TestTriangle t;
    // Just one image is drawn again, so freeing the set covers a resident texture as well as two
    // that are not placed.
    t.texture = descriptorOf(set, 2);
    drawEach({t});
    EXPECT_EQ(glideState.residentFirst, deviceOf(set, 2));
    freeSet(set);
    EXPECT_EQ(glideState.residentFirst, nullptr);
    // Image 2 was the current source, and the state must not keep pointing at a freed texture.
    EXPECT_EQ(glideState.textureSource, nullptr);
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) ASSERT_EQ(ddrawState.LiveTextureList[i], nullptr);
}

TEST_F(GlidePath, AModeSetPreparesEveryLiveTextureAgain) {
    startGlide();
    TextureSet* set = makeSet(stripedPicture(16, 16));
    TestTriangle t;
    t.texture = descriptorOf(set, 0);
    drawEach({t});
    ASSERT_EQ(deviceOf(set, 0)->tmu, 0);
    ASSERT_TRUE(displayServices.dispSetMode(800, 600, 16, 0).has_value());
    // The mode set takes the texture off the board but leaves prepared texels in memory, so the
    // next draw can place it without a new set.
    EXPECT_EQ(deviceOf(set, 0)->tmu, -1);
    EXPECT_NE(deviceOf(set, 0)->glideInfo.data, nullptr);
    host::glideClearCalls();
    drawEach({t});
    EXPECT_EQ(argsOf("grTexDownloadMipMap").size(), 1u);
}

}  // namespace
