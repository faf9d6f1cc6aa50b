/*
 * Checks the life of a triangle queue through one pass: created, emptied, filled, sorted and
 * walked. triQueueCreate sets up a single shared queue, triQueueReset empties it and returns it,
 * and triQueueSort links the records in draw order without moving them. triQueueFirst and
 * triQueueNext then follow those links, with their position kept in the queue, so only one walk
 * can run at a time. The tests recognise triangles by a tag in the flags or by their index in the
 * record array, which is their append order.
 */
#include "engine3d/triangle_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine3d/triangle_builder.h"
#include "platform/memory.h"

namespace {

// The blend mode is one value within the flags, not a set of separate bits: 0x6000 is a mode of
// its own, although it equals kAdditive | kMasked.
constexpr uint32_t kOpaque = 0;
constexpr uint32_t kAlpha = 0x1000;
constexpr uint32_t kAdditive = 0x2000;
constexpr uint32_t kMasked = 0x4000;
constexpr uint32_t kAlphaDepth = 0x6000;
constexpr uint32_t kPriority1 = 0x10000000;
constexpr uint32_t kPriority3 = 0x30000000;

// The heap is started once for the whole suite, so the shared queue outlives a single test. Tests
// therefore begin with freshQueue and don't rely on what an earlier one left.
class TriangleQueueTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }

    // A fresh shared queue of the capacity, emptied as a pass starts.
    static TriangleQueue* freshQueue(uint32_t capacity) {
        // Creating replaces the shared queue, and the reset then returns it with a count of 0.
        const auto made = triQueueCreate(capacity);
        EXPECT_TRUE(made.has_value());
        return triQueueReset();
    }

    // Needs a sorted queue. It moves the queue's own cursor, so it can't be used in the middle of
    // another walk.
    static std::vector<uint32_t> drawOrder(TriangleQueue* queue) {
        std::vector<uint32_t> tags;
        for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) tags.push_back(tagOf(*t));
        return tags;
    }
};

// A queue counts as full at capacity - 1, so the view queue takes 40959 triangles. A refused
// append or reservation returns null and leaves the count alone.
TEST_F(TriangleQueueTest, TheViewQueueHoldsOneTriangleLessThanItsCapacity) {
    TriangleQueue* queue = freshQueue(kTriQueueViewCapacity);
    ASSERT_NE(queue, nullptr);
    for (uint32_t i = 0; i < kTriQueueViewCapacity - 1; ++i) ASSERT_NE(appendTriangle(queue, {}), nullptr) << i;
    EXPECT_EQ(triQueueCount(queue), 40959u);
    EXPECT_EQ(appendTriangle(queue, {}), nullptr);
    EXPECT_EQ(triReserve14(queue), nullptr);
    EXPECT_EQ(triQueueCount(queue), 40959u);

    // The full queue stays drawable.
    triQueueSort(queue, 0);
    uint32_t walked = 0;
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) ++walked;
    EXPECT_EQ(walked, 40959u);
}

// A reservation fits when count + 14 is below the capacity: with capacity 20, 5 + 14 = 19 fits and
// 6 + 14 = 20 does not. Capacity 0 matters because the counts are unsigned, and 0 - 14 would wrap
// to a huge number in a check done by subtraction.
TEST_F(TriangleQueueTest, ShadowReservationsNeedRoomForFourteenBelowTheCapacity) {
    struct Case {
        uint32_t capacity;
        uint32_t before;  // triangles already queued
        bool fits;
    };
    const Case cases[] = {{20, 5, true}, {20, 6, false}, {15, 0, true}, {14, 0, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.before);
        TriangleQueue* queue = freshQueue(c.capacity);
        for (uint32_t i = 0; i < c.before; ++i) ASSERT_NE(appendTriangle(queue, {}), nullptr);
        TriangleRecord* first = triReserve14(queue);
        ASSERT_EQ(first != nullptr, c.fits);
        if (!c.fits) {
            EXPECT_EQ(triQueueCount(queue), c.before);
            continue;
        }
        // The fourteen records follow directly after those already queued, and the count takes
        // them in at once.
        EXPECT_EQ(first, &queue->records[c.before]);
        EXPECT_EQ(first->materialColour, 0u);
        EXPECT_EQ(first->flags, 0x11000u);
        EXPECT_EQ(triQueueCount(queue), c.before + 14);
        // Gives back all fourteen in one call, leaving the triangles queued before the
        // reservation.
        triUnreserve(queue);
        EXPECT_EQ(triQueueCount(queue), c.before);
    }
}

TEST_F(TriangleQueueTest, ResetEmptiesTheSharedQueueAndAFailedCreateKeepsIt) {
    TriangleQueue* queue = freshQueue(64);
    appendTriangle(queue, {});
    triQueueSort(queue, 0);
    ASSERT_NE(triQueueFirst(queue), nullptr);
    const uint32_t cursor = queue->cursor;

    EXPECT_EQ(triQueueReset(), queue);
    EXPECT_EQ(triQueueCount(queue), 0u);
    EXPECT_EQ(queue->capacity, 64u);
    // A reset clears the count but leaves the cursor where it was, so a walk needs a sort, or a
    // cursor set by hand, first.
    EXPECT_EQ(queue->cursor, cursor);

    // Far more than the heap holds: the memory manager's error, and the
    // shared queue is the one from before.
    const auto huge = triQueueCreate(0xFFFFFFFF);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), kErrHeapNoFit);
    EXPECT_EQ(triQueueReset(), queue);
    EXPECT_EQ(queue->capacity, 64u);
}

// Opaque triangles come first, by rising priority; within a priority they are grouped by texture,
// with the untextured ones last. Blended ones, masked included, follow from the largest depth sum
// to the smallest, whatever their priority. In the last case 0x80000000 + 5 loses its top bit and
// counts as 5, so the triangle with sum 6 is farther and is drawn first.
TEST_F(TriangleQueueTest, DrawOrderFollowsPriorityTextureAndDepth) {
    const TextureDescriptor t1 = makeTexture(8, 8);
    const TextureDescriptor t2 = makeTexture(6, 6);
    struct Case {
        const char* what;
        std::vector<TestTriangle> triangles;
        std::vector<uint32_t> order;  // tags in draw order
    };
    const Case cases[] = {
        {"same texture and priority keep their order",
         {{.texture = &t1, .tag = 1}, {.texture = &t1, .tag = 2}, {.texture = &t1, .tag = 3}},
         {1, 2, 3}},
        {"untextured after the textured ones of the priority",
         {{.tag = 1}, {.texture = &t1, .tag = 2}, {.tag = 3}, {.texture = &t1, .tag = 4}},
         {2, 4, 1, 3}},
        {"priority 1 after all of priority 0, before every blended one",
         {{.flags = kAlpha, .depth = {1, 1, 1}, .tag = 1},
          {.flags = kPriority1, .texture = &t1, .tag = 2},
          {.tag = 3},
          {.texture = &t2, .tag = 4},
          {.flags = kPriority3, .tag = 5},
          {.flags = kPriority1, .tag = 6}},
         {4, 3, 2, 6, 5, 1}},
        {"blended from far to near",
         {{.flags = kAlpha, .depth = {100, 100, 100}, .tag = 1},
          {.flags = kAdditive, .depth = {300, 300, 300}, .tag = 2},
          {.flags = kAlphaDepth, .depth = {200, 200, 200}, .tag = 3}},
         {2, 3, 1}},
        {"equal depth sums keep their order, the later drawn over the earlier",
         {{.flags = kAlpha, .depth = {10, 20, 30}, .tag = 1},
          {.flags = kMasked, .depth = {30, 20, 10}, .tag = 2},
          {.flags = kAlpha, .depth = {20, 20, 20}, .tag = 3}},
         {1, 2, 3}},
        {"a remap triangle sorts by its blend mode",
         {{.flags = kTriFlagRemap | kAlpha, .depth = {5, 5, 5}, .tag = 1},
          {.flags = kTriFlagRemap | kOpaque, .tag = 2},
          {.flags = kAlpha, .depth = {9, 9, 9}, .tag = 3}},
         {2, 3, 1}},
        {"only 31 bits of the depth sum count",
         {{.flags = kAlpha, .depth = {0x80000000, 0, 5}, .tag = 1}, {.flags = kAlpha, .depth = {6, 0, 0}, .tag = 2}},
         {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriangleQueue* queue = freshQueue(64);
        for (const TestTriangle& t : c.triangles) ASSERT_NE(appendTriangle(queue, t), nullptr);
        triQueueSort(queue, 0);
        EXPECT_EQ(drawOrder(queue), c.order);
    }
}

TEST_F(TriangleQueueTest, SortingManyTrianglesGroupsTexturesAndKeepsAppendOrderInEachGroup) {
    // Filled completely before any triangle takes an address from it, since a growing vector moves
    // its elements and would leave the records with stale pointers.
    std::vector<TextureDescriptor> textures;
    for (int i = 0; i < 40; ++i) textures.push_back(makeTexture(8, 8));
    const uint32_t modes[] = {kOpaque, kOpaque, kOpaque, kAlpha, kAdditive, kMasked, kAlphaDepth};
    // A fixed seed gives the same triangles on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const uint32_t n = 20000;
    // One more than n, because a queue holds one triangle less than its capacity.
    TriangleQueue* queue = freshQueue(n + 1);
    for (uint32_t i = 0; i < n; ++i) {
        TestTriangle t;
        t.flags = modes[random() % 7] | ((random() % 4) << kTriPriorityShift);
        if (random() % 5 != 0) t.texture = &textures[random() % textures.size()];
        // Depths over the whole view-space range, so every key byte varies.
        t.depth = {static_cast<uint32_t>(random() % 0x1000000), static_cast<uint32_t>(random() % 0x1000000),
                   static_cast<uint32_t>(random() % 0x1000000)};
        ASSERT_NE(appendTriangle(queue, t), nullptr);
    }
    triQueueSort(queue, 0);

    std::vector<uint32_t> order;
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) {
        // Records stay where they were appended, so the offset from the start of the array is the
        // append position.
        order.push_back(static_cast<uint32_t>(t - queue->records));
    }
    ASSERT_EQ(order.size(), n);
    // With n entries and n different indices, no triangle is lost or drawn twice.
    EXPECT_EQ(std::set<uint32_t>(order.begin(), order.end()).size(), n);

    // Each opaque priority is one run; in it every texture is one run, the
    // untextured run last; each run is in append order. The blended ones
    // follow, far to near, ties in append order.
    const auto record = [&](uint32_t i) -> const TriangleRecord& { return queue->records[i]; };
    // No 31-bit mask is needed here: three depths below 0x1000000 add up to 0x2FFFFFD at most.
    const auto depthSum = [&](uint32_t i) {
        const auto& v = record(i).vertex;
        return v[0].depth + v[1].depth + v[2].depth;
    };
    const auto opaque = [&](uint32_t i) { return triBlendMode(record(i).flags) == BlendMode::opaque; };
    // Holds each priority and texture pair whose run has ended. If a group were split, its second
    // run would end with a pair already in the set, and the insert would report false.
    std::set<std::pair<uint32_t, const TextureDescriptor*>> finishedRuns;
    for (uint32_t k = 1; k < n; ++k) {
        const uint32_t a = order[k - 1];
        const uint32_t b = order[k];
        SCOPED_TRACE(testing::Message() << "position " << k);
        // Once a blended triangle has been drawn no opaque one may follow. Equal depth sums must
        // keep append order, hence a < b.
        if (!opaque(a)) {
            ASSERT_FALSE(opaque(b));
            ASSERT_TRUE(depthSum(a) > depthSum(b) || (depthSum(a) == depthSum(b) && a < b));
            continue;
        }
        const uint32_t pa = record(a).flags & kTriPriorityMask;
        const TextureDescriptor* ta = record(a).texture;
        // The step from opaque to blended also ends the last opaque run, so that run is recorded
        // here.
        if (!opaque(b)) {
            ASSERT_TRUE(finishedRuns.insert({pa, ta}).second);
            continue;
        }
        const uint32_t pb = record(b).flags & kTriPriorityMask;
        ASSERT_LE(pa, pb);
        const TextureDescriptor* tb = record(b).texture;
        if (pa == pb && ta == tb) {
            ASSERT_LT(a, b);
            continue;
        }
        ASSERT_TRUE(finishedRuns.insert({pa, ta}).second);
        // The texture changed within one priority, so the run that just ended can't be the
        // untextured one, which has to come last.
        if (pa == pb) {
            ASSERT_NE(ta, nullptr);
        }
    }
}

// The second argument of triQueueSort asks for dimming, which changes the vertex colours stored in
// the records. For 0x80FF8001 the channels FF, 80 and 01 become 7F, 40 and 00, while alpha stays
// 0x80.
TEST_F(TriangleQueueTest, EmptyAndSingleQueuesAndDimming) {
    TriangleQueue* queue = freshQueue(8);
    triQueueSort(queue, 1);
    EXPECT_EQ(triQueueFirst(queue), nullptr);

    // One triangle is linked as it stands, and dimmed when asked:
    // red, green and blue halved and rounded down, alpha kept.
    appendTriangle(queue, {.flags = kAlpha, .colour = 0x80FF8001, .tag = 5});
    triQueueSort(queue, 1);
    TriangleRecord* only = triQueueFirst(queue);
    ASSERT_NE(only, nullptr);
    for (const TriVertex& v : only->vertex) EXPECT_EQ(v.colour, 0x807F4000u);
    EXPECT_EQ(triQueueNext(queue), nullptr);
    // Asking again after the end must keep returning null and not start the walk over.
    EXPECT_EQ(triQueueNext(queue), nullptr);

    // Every vertex of every triangle of a longer queue, and nothing without
    // the flag.
    queue = triQueueReset();
    appendTriangle(queue, {.colour = 0xFFFFFFFF, .tag = 1});
    appendTriangle(queue, {.flags = kAdditive, .colour = 0x01030507, .tag = 2});
    triQueueSort(queue, 1);
    // Keyed by tag, so the check does not depend on the order in which the two are drawn.
    std::map<uint32_t, uint32_t> colours;
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) {
        for (const TriVertex& v : t->vertex) EXPECT_EQ(v.colour, t->vertex[0].colour);
        colours[tagOf(*t)] = t->vertex[0].colour;
    }
    EXPECT_EQ(colours, (std::map<uint32_t, uint32_t>{{1, 0xFF7F7F7F}, {2, 0x01010203}}));

    queue = triQueueReset();
    appendTriangle(queue, {.colour = 0xFF204060});
    triQueueSort(queue, 0);
    EXPECT_EQ(triQueueFirst(queue)->vertex[2].colour, 0xFF204060u);
}

// The six triangles of the first pass leave record 0 linked to record 1. After the reset only
// record 0 is in use, so the walk has to stop at a link that is not below the count, or it would
// return a triangle of the earlier pass.
TEST_F(TriangleQueueTest, WalkingAnUnsortedQueueNeverLeavesThisFramesTriangles) {
    TriangleQueue* queue = freshQueue(16);
    for (uint32_t i = 0; i < 6; ++i) appendTriangle(queue, {.tag = i});
    triQueueSort(queue, 0);
    // A new pass appends fewer triangles and walks without sorting: the
    // links left from before point past the count.
    queue = triQueueReset();
    appendTriangle(queue, {.tag = 9});
    // Set by hand to start at record 0, because the reset leaves the cursor alone and no sort
    // follows.
    queue->cursor = 0;
    std::vector<uint32_t> tags;
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) tags.push_back(tagOf(*t));
    EXPECT_EQ(tags, std::vector<uint32_t>{9});
}

// One vertex with alpha below 0xFF is enough to turn an opaque or masked triangle into
// kAlphaDepth, whether it is the first or the last vertex. Triangles that already blend keep their
// mode.
TEST_F(TriangleQueueTest, ColoursTurnOpaqueAndMaskedTrianglesTranslucent) {
    struct Case {
        uint32_t flags;
        std::array<uint32_t, 3> colours;
        uint32_t modeAfter;
    };
    const Case cases[] = {
        {kOpaque, {0xFF000000, 0xFF000000, 0xFE000000}, kAlphaDepth},
        {kMasked, {0xFF000000, 0xFF000000, 0xFE000000}, kAlphaDepth},
        {kAlpha, {0xFF000000, 0xFF000000, 0xFE000000}, kAlpha},
        {kAdditive, {0xFF000000, 0xFF000000, 0xFE000000}, kAdditive},
        {kOpaque, {0xFFFFFFFF, 0xFF000000, 0xFF123456}, kOpaque},
        {kMasked | kPriority1 | kTriFlagRemap | 0x1FF, {0x00FFFFFF, 0xFF000000, 0xFF000000}, kAlphaDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.colours[2]);
        TriangleQueue* queue = freshQueue(4);
        TriangleRecord* record = triQueueAppend(queue);
        ASSERT_NE(record, nullptr);
        record->flags = c.flags;
        triSetColours(queue, c.colours[0], c.colours[1], c.colours[2]);
        EXPECT_EQ(record->flags & kTriBlendMask, c.modeAfter);
        // Outside the blend field nothing may change: priority, remap and the low bits have to
        // survive the switch of mode.
        EXPECT_EQ(record->flags & ~kTriBlendMask, c.flags & ~kTriBlendMask);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(record->vertex[i].colour, c.colours[i]);
    }
}

// The setters take no record: they act on the one appended last and do nothing on an empty queue.
// A caller therefore has to finish a triangle before appending the next.
TEST_F(TriangleQueueTest, TextureAndScrollingWorkOnTheLastTriangle) {
    const TextureDescriptor texture = makeTexture(5, 7);
    TriangleQueue* queue = freshQueue(8);
    // Nothing to work on yet: nothing happens.
    triSetColours(queue, 0, 0, 0);
    triSetTexture(queue, &texture, 0);
    triOffsetUV(queue, 1, 1);
    EXPECT_EQ(triQueueCount(queue), 0u);

    TriangleRecord* first = appendTriangle(queue, {});
    // appendTriangle ends with triSetTexture and a null texture, which clears the textured flag
    // given here. The flag found further down is thus set by the later call.
    TriangleRecord* last = appendTriangle(queue, {.flags = kTriFlagTextured});
    const TriangleRecord before = *first;

    triSetTexture(queue, &texture, 0x80402010);
    EXPECT_EQ(last->texture, &texture);
    EXPECT_EQ(last->materialColour, 0x80402010u);
    EXPECT_NE(last->flags & kTriFlagTextured, 0u);
    triSetTexture(queue, nullptr, 0xFFFFFFFF);
    EXPECT_EQ(last->texture, nullptr);
    EXPECT_EQ(last->flags & kTriFlagTextured, 0u);

    const int32_t u0 = last->vertex[1].u;
    const int32_t v0 = last->vertex[1].v;
    // Offsets add up over calls: 0x800 twice moves u by 0x1000. They are signed, and v goes from
    // 0x20000 to -0x2E0000 without being wrapped or clamped.
    triOffsetUV(queue, 0x800, -0x300000);
    triOffsetUV(queue, 0x800, 0);
    EXPECT_EQ(last->vertex[1].u, u0 + 0x1000);
    EXPECT_EQ(last->vertex[1].v, v0 - 0x300000);
    EXPECT_EQ(first->vertex[1].u, before.vertex[1].u);
    EXPECT_EQ(first->texture, before.texture);
}

// Serials stay within kTextureSerialMask, so the bits outside it are zero in the value returned.
TEST_F(TriangleQueueTest, TextureSerialsAreNeverZeroAndDiffer) {
    const uint32_t a = textureSerialNext();
    const uint32_t b = textureSerialNext();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a & ~kTextureSerialMask, 0u);
}

}  // namespace
