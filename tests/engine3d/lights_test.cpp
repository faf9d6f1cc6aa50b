/*
 * Checks point lights on their way from a slot to a shaded vertex. The tests put lights into a
 * global slot array, advance their fades, move them into view space and pick those near a sphere
 * or a box. Sums and vertex colours are then compared with fixed numbers, with a
 * one-light-at-a-time build, or with plain-integer models of the formula. The steps talk through
 * shared globals, so order counts: slots come first, lightToView fills the view list from them,
 * and selections and bands are taken from that list. The random tests write the view list
 * directly, which lets them choose field values freely.
 */
#include "engine3d/lights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"

namespace {

// Rotation entries count in units of 2^28, so 0x10000000 is 1.0. With no translation either, view
// coordinates equal world coordinates.
constexpr Mat3x4 kIdentity = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {0, 0, 0}};

// The slots, both lists and the camera are globals that outlive a test, so each test has to start
// from the state set here.
class LightsTest : public testing::Test {
protected:
    void SetUp() override {
        // Every slot as a fresh process has it: free slots keep their old
        // contents, which the saved section holds.
        LightSlots = {};
        lightClearAll();
        // A count of zero is enough to empty a list; its old entries stay in memory but lie beyond
        // the count.
        LightViewList.count = 0;
        LightSelectList.count = 0;
        cameraState.viewMatrix = kIdentity;
    }
};

// Works by pointer difference, so the pointer must point into LightSlots. Callers rule out nullptr
// first.
uint32_t slotIndex(const LightSlot* slot) { return static_cast<uint32_t>(slot - LightSlots.data()); }

// ---- Tables --------------------------------------------------------------------

TEST_F(LightsTest, WeightTables) {
    struct Entry {
        int32_t index;
        uint16_t weight;
    };
    // The weight is index * 257 >> 4, capped at 4096: index 255 gives 65535 >> 4 = 4095, and index
    // 256 would give 4112, so the cap starts there. The fourth channel holds 4096 at each index.
    const Entry falloff[] = {{0, 0}, {1, 16}, {16, 257}, {128, 2056}, {255, 4095}, {256, 4096}, {511, 4096}};
    for (const Entry& e : falloff) {
        EXPECT_EQ(LightFalloffTable[e.index], (LightChannels{{e.weight, e.weight, e.weight, 4096}})) << e.index;
    }
    // The weight is -128 * index - 1, kept within 0 to 16383: -127 gives 16255, -1 gives 127, and
    // 0 would give -1 and so becomes 0.
    const Entry shade[] = {{-136, 16383}, {-128, 16383}, {-127, 16255}, {-1, 127}, {0, 0}, {136, 0}};
    for (const Entry& e : shade) {
        // The ramp covers negative indices, so its first element stands for kShadeRampFirst and
        // that value is subtracted to reach an entry.
        EXPECT_EQ(ModelShadeRamp[e.index - kShadeRampFirst], (LightChannels{{e.weight, e.weight, e.weight, 16384}}))
            << e.index;
    }
    // The same slope as the shade ramp, but centred: 8191 - 128 * index, so index 0 is half
    // weight, -63 gives 16255 and 64 would give -1 and is cut to 0.
    const Entry gradient[] = {{-153, 16383}, {-64, 16383}, {-63, 16255}, {0, 8191}, {63, 127}, {64, 0}, {72, 0}};
    for (const Entry& e : gradient) {
        EXPECT_EQ(ModelGradientRamp[e.index - kGradientRampFirst],
                  (LightChannels{{e.weight, e.weight, e.weight, 16384}}))
            << e.index;
    }
}

// ---- Slots and fades -----------------------------------------------------------

TEST_F(LightsTest, SlotsAreTakenFirstFreeAndThe257thIsRefused) {
    // Colour 0 is what marks a slot as free, so a request with that colour has to be refused.
    EXPECT_EQ(lightAdd(0, 0, 0, 0, 100, 0), nullptr);
    const LightSlot* first = lightAdd(1, 2, 3, 0xff123456u, 100, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slotIndex(first), 0u);
    // The top byte of the given colour is dropped on the way in.
    EXPECT_EQ(first->colour, 0x123456u);
    EXPECT_EQ(first->squaredRadius, 10000);
    EXPECT_EQ(first->x, 1);
    EXPECT_EQ(first->z, 3);

    // A light without colour would leave its slot free for the next light
    // while its owner still holds it, so it gets no slot either.
    EXPECT_EQ(lightAdd(0, 0, 0, 0xff000000u, 5, 0), nullptr);
    // Slot 0 is already taken by the first light, so the list starts with it and slots[i] is slot
    // i from here on.
    std::vector<LightSlot*> slots = {LightSlots.data()};
    for (uint32_t i = 1; i < kLightSlotCount; ++i) {
        LightSlot* slot = lightAdd(static_cast<int32_t>(i), 0, 0, 0x10, 50, 0);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slotIndex(slot), i);
        slots.push_back(slot);
    }
    EXPECT_EQ(lightAdd(0, 0, 0, 0x10, 50, 0), nullptr);

    // A duration of 0 frees the slot within the call, with no lightUpdate needed. Slot 17 is then
    // the only free one, so the next light must land there.
    lightFadeOut(slots[17], 0);
    EXPECT_EQ(slots[17]->colour, 0u);
    EXPECT_EQ(lightAdd(7, 7, 7, 0x20, 60, 0), slots[17]);

    // A finished fade-out frees its slot as well.
    lightFadeOut(slots[200], 10);
    // The step equals the whole duration, which is enough to end the fade.
    lightUpdate(10);
    EXPECT_EQ(lightAdd(8, 8, 8, 0x20, 60, 0), slots[200]);
    lightClearAll();
    EXPECT_EQ(lightAdd(0, 0, 0, 0x30, 1, 0), LightSlots.data());
}

// Each case adds a light of radius 1000, runs the earlier steps, perhaps starts a fade-out, and
// then checks the squared radius after each further step.
TEST_F(LightsTest, FadesFollowTheirClock) {
    struct Case {
        const char* name;
        int32_t fadeIn;               // duration of lightAdd
        std::vector<int32_t> before;  // steps before the fade-out (none: no fade-out)
        int32_t fadeOut;              // duration of lightFadeOut, or -1 for none
        int32_t step;
        std::vector<int64_t> radii;  // the squared radius after each further step; -1: freed
    };
    // The radius trails the clock by one step: with a fade-in of 100 and steps of 30, the first
    // step still shows 0 and the second shows 300. A fade-out is freed on the step that reaches
    // its end: 40 in steps of 10 shows 1000, 750 and 500, and the fourth step frees the slot
    // instead of showing 250. From halfway through a fade-in, a fade-out of 100 has 50 left, hence
    // five steps of 10.
    const Case cases[] = {
        {"fade-in of 100 in steps of 30", 100, {}, -1, 30, {0, 300 * 300, 600 * 600, 900 * 900, 900 * 900, 900 * 900}},
        {"steady light fading out", 0, {}, 40, 10, {1000 * 1000, 750 * 750, 500 * 500, -1}},
        {"halfway through its fade-in, fading out as long",
         100,
         {50},
         100,
         10,
         {500 * 500, 400 * 400, 300 * 300, 200 * 200, -1}},
        {"fade-out at the start of a fade-in", 100, {}, 100, 10, {-1}},
        // A fade-in that ends within one step keeps the radius of the step
        // before; fading out starts from the full radius all the same.
        {"fade-out after the fade-in", 20, {30, 10}, 20, 5, {1000 * 1000, 750 * 750, 500 * 500, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lightClearAll();
        LightSlot* slot = lightAdd(0, 0, 0, 0xffffff, 1000, c.fadeIn);
        ASSERT_NE(slot, nullptr);
        // Without a fade-in the light has its full size at once; with one it starts from nothing,
        // before any lightUpdate.
        EXPECT_EQ(slot->squaredRadius, c.fadeIn == 0 ? 1000000 : 0);
        for (const int32_t step : c.before) lightUpdate(step);
        // fadeOut alone decides this: the steady light has no earlier steps and still fades out.
        if (c.fadeOut >= 0) lightFadeOut(slot, c.fadeOut);
        for (const int64_t expected : c.radii) {
            // A colour of 0 means the slot was freed by an earlier step. Stopping here keeps the
            // remaining radii from being checked against an unused slot.
            if (slot->colour == 0) {
                EXPECT_EQ(expected, -1) << "freed too early";
                break;
            }
            lightUpdate(c.step);
            if (expected < 0) {
                EXPECT_EQ(slot->colour, 0u);
                // Freeing clears both radii along with the colour, so a freed slot carries no
                // leftover size.
                EXPECT_EQ(slot->radius, 0);
                EXPECT_EQ(slot->squaredRadius, 0);
            } else {
                EXPECT_EQ(slot->squaredRadius, expected);
            }
        }
    }
}

TEST_F(LightsTest, SwitchingOffTakesTheLightOutOfTheViewList) {
    LightSlot* a = lightAdd(100, 200, 300, 0x0000ff, 50, 0);
    LightSlot* b = lightAdd(10, 20, 30, 0x00ff00, 60, 25);
    LightSlot* c = lightAdd(-1, -2, -3, 0xff0000, 70, 0);
    lightFadeOut(nullptr, 10);  // ignored
    cameraState.viewMatrix = kIdentity;
    // The translation is added after the rotation, so with an identity rotation the light at x =
    // 10 shows up at -90 in the view.
    cameraState.viewMatrix.t[0] = -100;
    lightToView();
    ASSERT_EQ(LightViewList.count, 3u);
    // The view list keeps slot order, so entry 1 is b.
    const LightSlot& entry = LightViewList.entries[1];
    EXPECT_EQ(entry.x, -90);
    EXPECT_EQ(entry.y, 20);
    EXPECT_EQ(entry.colour, 0x00ff00u);
    // b is at the very start of its fade-in, yet the entry has the full radius; only squaredRadius
    // follows the fade.
    EXPECT_EQ(entry.radius, 60);
    EXPECT_EQ(entry.fadeDuration, 0);  // the fade fields are not copied
    EXPECT_EQ(entry.fadeClock, 0);

    lightFadeOut(b, 0);
    // Starts a fade that no lightUpdate ever advances. The second call is what ends the light,
    // because a light already fading out is switched off whatever duration is given.
    lightFadeOut(a, 10);
    lightFadeOut(a, 10);  // already fading out: off at once
    lightToView();
    // The list is rebuilt from the slots in use and has no gaps, so c moves up to entry 0.
    ASSERT_EQ(LightViewList.count, 1u);
    EXPECT_EQ(LightViewList.entries[0].colour, c->colour);
}

// ---- Selection and the light term ------------------------------------------------

TEST_F(LightsTest, NearLightsAreSelectedByTheirFullSphere) {
    // Light radius 300 fading in (current radius 0): the full radius counts.
    lightAdd(1000, 0, 0, 0x111111, 300, 50);
    lightAdd(0, 2000, 0, 0x222222, 400, 0);
    // No lightUpdate runs before this, so the first light still has a squared radius of 0 when the
    // selection is made.
    lightToView();
    struct Case {
        Vec3 centre;
        int32_t radius;
        std::vector<uint32_t> colours;
    };
    // A light is picked when the distance is at most the sum of both radii: 700 + 300 reaches the
    // first light at 1000, and 1600 + 400 reaches the second at 2000. In the last case the reaches
    // are 1300 and 1400 against a distance of 1118.
    const Case cases[] = {
        {{0, 0, 0}, 700, {0x111111}},  // touches the first exactly
        {{0, 0, 0}, 699, {}},
        {{0, 0, 0}, 1600, {0x111111, 0x222222}},       // touches the second exactly
        {{500, 1000, 0}, 1000, {0x111111, 0x222222}},  // 1118 from both
    };
    for (const Case& c : cases) {
        lightSelectNear(c.centre.x, c.centre.y, c.centre.z, c.radius);
        std::vector<uint32_t> colours;
        // Colours serve as names for the lights, and collecting them in list order makes the
        // comparison check the order too.
        for (uint32_t i = 0; i < LightSelectList.count; ++i) colours.push_back(LightSelectList.entries[i].colour);
        EXPECT_EQ(colours, c.colours) << c.radius;
    }
}

TEST_F(LightsTest, LightTermFallsOffFromTheCentreToTheEdge) {
    lightAdd(5000, 0, 0, 0xffffff, 1024, 0);
    lightToView();
    struct Case {
        Vec3 at;
        uint16_t weight;  // of the falloff entry chosen
    };
    // The index is ((s - d2) >> 5) / (s >> 12), with s the squared radius and d2 the squared
    // distance. At the centre s = 2^20 gives 32768 / 256 = 128. At 724 away the remainder is
    // 524400, which gives 16387 / 256 = 64. The marker 0xffff cannot be mistaken for a table
    // weight, since those end at 4096.
    const Case cases[] = {
        {{5000, 0, 0}, 2056},  // centre: index 128
        {{5000 + 1024, 0, 0}, 0},
        {{5000, 0, 1025}, 0xffff},   // beyond: nothing
        {{5000 + 724, 0, 0}, 1028},  // half the squared radius: index 64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x);
        // Starting from 7 rather than 0 shows that the term is added to the sum and does not
        // replace it.
        LightChannels sum{{7, 7, 7, 7}};
        lightAccumulate(c.at, sum);
        // A white channel becomes 255 * 257 >> 2 = 16383, and the term is the high half of its
        // product with the weight: 16383 * 2056 >> 16 = 513 at the centre.
        const uint16_t term = c.weight == 0xffff ? 0 : static_cast<uint16_t>((16383 * c.weight) >> 16);
        EXPECT_EQ(sum, (LightChannels{{static_cast<uint16_t>(7 + term), static_cast<uint16_t>(7 + term),
                                       static_cast<uint16_t>(7 + term), 7}}));
    }
    LightChannels full{{65530, 100, 65535, 0}};
    lightAccumulate({5000, 0, 0}, full);
    // The same 513 takes 100 to 613 and stops the two nearly full channels at 65535. The fourth
    // channel stays as it was, because the light's colour has a top byte of 0.
    EXPECT_EQ(full, (LightChannels{{65535, 613, 65535, 0}}));
}

// Lights picked for a box, then for a smaller box inside it, add at every
// point of the smaller box what all lights of the view add: compared with
// lightAccumulate over random lights and boxes of every scale, up to the
// whole 32-bit range, with any squared radius a saved game can hold.
TEST_F(LightsTest, BandsAddWhatTheWholeViewAddsInsideTheirBox) {
    // The fixed seed makes the engine repeat its sequence, so the trial number in a failure
    // message leads back to the same data with the same standard library.
    std::mt19937_64 random(20261225);
    // Draws in 64 bits but returns 32, so both limits must fit an int32_t.
    const auto within = [&](int64_t low, int64_t high) {
        return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(low, high)(random));
    };
    const int64_t scales[] = {3000, 40000, int64_t{1} << 24, int64_t{1} << 30, INT32_MAX};
    // Accumulators that saturate at once, part way, or not at all.
    const LightChannels starts[] = {{{0, 0, 0, 0}}, {{60000, 65000, 30000, 100}}, {{65535, 0, 65535, 0}}};
    LightBand all{};
    LightBand outer{};
    LightBand inner{};
    uint64_t dropped = 0;
    uint64_t checked = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const int64_t scale = scales[trial % std::size(scales)];
        // Keeps centre plus or minus scale inside the 32-bit range. At the largest scale the only
        // centre left is 0.
        const int64_t centre = within(-(INT32_MAX - scale), INT32_MAX - scale);
        const auto coordinate = [&] {
            return static_cast<int32_t>(std::clamp<int64_t>(centre + within(-scale, scale), INT32_MIN, INT32_MAX));
        };
        LightViewList.count = within(0, kLightSlotCount);
        for (uint32_t i = 0; i < LightViewList.count; ++i) {
            // The cap at INT32_MAX keeps the square below 2^62, so the multiplication on the next
            // line fits 64 bits.
            const int64_t radius = within(0, std::min<int64_t>(2 * scale, INT32_MAX));
            int64_t squaredRadius = radius * radius;
            // Four of the eight outcomes replace the squared radius with an odd value; the other
            // four keep the true square.
            switch (within(0, 7)) {
                case 0: squaredRadius = 0; break;
                case 1: squaredRadius = static_cast<int64_t>(random()); break;  // any saved value, negative too
                case 2: squaredRadius = INT64_MAX; break;
                // Shifted right by 12, such a value is 0 below 4096 and 1 from there up, so the
                // draws fall on both sides of the point where the divisor vanishes.
                case 3: squaredRadius = within(0, 8191); break;  // too small for the term
                default: break;
            }
            // One light in four gets radius 0 whatever its squared radius is, so the two fields
            // may disagree. The sums still have to match.
            LightViewList.entries[i] = {.x = coordinate(),
                                        .y = coordinate(),
                                        .z = coordinate(),
                                        .colour = static_cast<uint32_t>(random()) & 0xffffffu,
                                        .squaredRadius = squaredRadius,
                                        .radius = within(0, 3) == 0 ? 0 : static_cast<int32_t>(radius)};
        }
        // Taken once the view list is complete, since every pick below starts from this band.
        lightBandOfView(all);
        // Each include stretches the box to hold the point, so two random points give a random box
        // with low and high corners on each axis.
        LightBox box;
        box.include({coordinate(), coordinate(), coordinate()});
        box.include({coordinate(), coordinate(), coordinate()});
        // Built from two points inside the first box, so it cannot stick out. The second pick
        // starts from what the first one kept, and this nesting is what makes that enough.
        LightBox part;
        const auto inside = [&](const LightBox& b) {
            return Vec3{within(b.low.x, b.high.x), within(b.low.y, b.high.y), within(b.low.z, b.high.z)};
        };
        part.include(inside(box));
        part.include(inside(box));
        // Corners come first, as the places where a light that only just touches the box could be
        // lost; the twelve random points follow.
        std::vector<Vec3> points = {part.low, part.high, {part.low.x, part.high.y, part.low.z}};
        for (int i = 0; i < 12; ++i) points.push_back(inside(part));
        // The routines' own choice of build, then each build by name.
        for (int path = -1; path <= static_cast<int>(LightPath::avx2); ++path) {
            if (path >= 0 && !lightPathUsable(static_cast<LightPath>(path))) continue;
            SCOPED_TRACE(path);
            if (path < 0) {
                lightBandSelect(all, box, outer);
                lightBandSelect(outer, part, inner);
            } else {
                lightBandSelectOn(static_cast<LightPath>(path), all, box, outer);
                lightBandSelectOn(static_cast<LightPath>(path), outer, part, inner);
            }
            // Counted once per path, against the full view list, so it covers what both picks left
            // out together.
            dropped += LightViewList.count - inner.count;
            for (const Vec3& p : points) {
                for (const LightChannels& start : starts) {
                    LightChannels expected = start;
                    lightAccumulate(p, expected);
                    LightChannels got = start;
                    if (path < 0) {
                        lightAccumulateBand(inner, p, got);
                    } else {
                        lightAccumulateBandOn(static_cast<LightPath>(path), inner, p, got);
                    }
                    ASSERT_EQ(got, expected) << "trial " << trial << " at " << p.x << ", " << p.y << ", " << p.z;
                    ++checked;
                }
            }
        }
    }
    // Each path of a trial makes 15 points * 3 starts = 45 checks, so this asks for more than 11
    // lights dropped per path on average. A pick that kept every light would pass all the
    // comparisons above and be caught only here.
    EXPECT_GT(dropped, checked / 4);  // the bands do leave lights out
}

// Every build of the band routines against the one-light-at-a-time build,
// at points anywhere (not only inside a picked box) over the whole 32-bit
// range: lights set to touch a point exactly or to miss it by one, axis
// differences of exactly -2^31, 2^31 and their neighbours, and squared radii
// that put the falloff quotient exactly on a whole number or just below it.
TEST_F(LightsTest, EveryBuildOfTheBandsGivesWhatTheOneLightBuildGives) {
    std::mt19937_64 random(20261226);
    const auto within = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    // Clamping rather than wrapping piles coordinates up at the two ends of the range when the
    // scale is large, so the extreme values come up often.
    const auto to32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // A difference of two 32-bit values can reach 2^32 - 1. Its square nearly fills 64 bits and
    // three of them do not fit, hence the 128-bit sum.
    const auto squaredDistanceOf = [](const Vec3& a, const LightSlot& l) {
        __int128 sum = 0;
        for (const int64_t d : {int64_t{a.x} - l.x, int64_t{a.y} - l.y, int64_t{a.z} - l.z}) sum += __int128{d} * d;
        return sum;
    };
    const int64_t scales[] = {5000, int64_t{1} << 20, int64_t{1} << 28, INT32_MAX, int64_t{1} << 32};
    // The plain build is left out because it is the reference the others are compared with.
    const std::vector<LightPath> paths = [] {
        std::vector<LightPath> usable;
        for (const LightPath p : {LightPath::sse2, LightPath::avx2}) {
            if (lightPathUsable(p)) usable.push_back(p);
        }
        return usable;
    }();
    const LightChannels starts[] = {{{0, 0, 0, 0}}, {{65000, 30000, 65535, 1}}};
    LightBand all{};
    LightBand pickedPlain{};
    LightBand picked{};
    uint64_t exactQuotients = 0;
    uint64_t lit = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int64_t scale = scales[trial % std::size(scales)];
        const int64_t centre = within(INT32_MIN, INT32_MAX);
        const auto coordinate = [&] { return to32(centre + within(-scale, scale)); };
        // The points first: some lights are made to fit them.
        std::vector<Vec3> points;
        for (int i = 0; i < 24; ++i) points.push_back({coordinate(), coordinate(), coordinate()});
        LightViewList.count = static_cast<uint32_t>(within(0, kLightSlotCount));
        for (uint32_t i = 0; i < LightViewList.count; ++i) {
            // The entry is overwritten in place, and the switch below may then adjust it to fit
            // one of the points.
            LightSlot& light = LightViewList.entries[i];
            light = {.x = coordinate(), .y = coordinate(), .z = coordinate(),
                     .colour = static_cast<uint32_t>(random()),  // the alpha byte too, as a saved game may hold
                     .squaredRadius = static_cast<int64_t>(std::min<__int128>(
                         __int128{within(0, scale)} * within(0, scale), INT64_MAX)),
                     .radius = 1};
            const Vec3& p = points[static_cast<size_t>(within(0, static_cast<int64_t>(points.size()) - 1))];
            // Cases 0 to 3 shape the light for a purpose; 4 and 5 leave it as drawn.
            switch (within(0, 5)) {
                case 0: {  // touching the point, or missing it by one
                    const __int128 d2 = squaredDistanceOf(p, light);
                    // The light then reaches the point exactly, falls one short or has one to
                    // spare. The bound on d2 leaves room for the added 1.
                    if (d2 < INT64_MAX) light.squaredRadius = static_cast<int64_t>(d2) + within(-1, 1);
                    break;
                }
                case 1: {  // a difference of +-2^31 (or one more or less) on one axis
                    // The square of 2^31 is 2^62, so the radii drawn below start at INT64_MAX / 2
                    // = 2^62 - 1, just under it. Where p.x - d does not fit 32 bits, to32 pulls
                    // the light back and the difference comes out smaller.
                    const int64_t d = (int64_t{1} << 31) * (within(0, 1) == 0 ? 1 : -1) + within(-1, 1);
                    light.x = to32(int64_t{p.x} - d);
                    light.squaredRadius = within(0, 3) == 0 ? INT64_MAX : within(INT64_MAX / 2, INT64_MAX);
                    break;
                }
                case 2: {  // a whole quotient, or one below it
                    const __int128 d2 = squaredDistanceOf(p, light);
                    // Larger distances keep the squared radius drawn earlier. Below the limit d2 *
                    // 128 stays under 2^47 and fits an int64_t.
                    if (d2 >= (int64_t{1} << 40)) break;
                    // Below 2^44 the quotient is 128 (1 - d2 / s): s from
                    // there, then settled on the whole number.
                    const int64_t n = within(0, 127);
                    int64_t s = static_cast<int64_t>(d2 * 128 / (128 - n));
                    // Looks for an s with s - d2 = 32 * n * (s >> 12), which makes the quotient
                    // exactly n. For d2 = 2^20 and n = 64 the start is s = 2^21; s >> 12 is 512,
                    // 32 * 64 * 512 = 2^20, and s stays put.
                    for (int step = 0; step < 8; ++step) s = static_cast<int64_t>(d2) + 32 * n * (s >> 12);
                    // Eight rounds need not settle for a large n, where each round closes only a
                    // small part of the gap, so only settled values are counted.
                    if (32 * n * (s >> 12) == s - static_cast<int64_t>(d2)) ++exactQuotients;
                    // As long as s >> 12 keeps its value, one less drops the shifted remainder
                    // below the whole multiple, while up to 31 more is lost in the shift by 5.
                    light.squaredRadius = s + within(-1, 31);
                    break;
                }
                case 3: light.squaredRadius = static_cast<int64_t>(random()); break;
                default: break;
            }
        }
        lightBandOfView(all);
        LightBox box;
        box.include(points[0]);
        box.include(points[1]);
        // This pick is the reference for each path, so it is made once, before the loop.
        lightBandSelectOn(LightPath::plain, all, box, pickedPlain);
        for (const LightPath path : paths) {
            SCOPED_TRACE(static_cast<int>(path));
            lightBandSelectOn(path, all, box, picked);
            // The counts must match before the entries are compared one by one. The picks must
            // agree in order and in the derived fields too, not just in which lights they hold.
            ASSERT_EQ(picked.count, pickedPlain.count) << "trial " << trial;
            for (uint32_t i = 0; i < picked.count; ++i) {
                ASSERT_EQ(picked.x[i], pickedPlain.x[i]);
                ASSERT_EQ(picked.y[i], pickedPlain.y[i]);
                ASSERT_EQ(picked.z[i], pickedPlain.z[i]);
                ASSERT_EQ(picked.squaredRadius[i], pickedPlain.squaredRadius[i]);
                ASSERT_EQ(picked.colour[i], pickedPlain.colour[i]);
                ASSERT_EQ(picked.divisor[i], pickedPlain.divisor[i]);
                ASSERT_EQ(picked.channels[i], pickedPlain.channels[i]);
            }
            for (const Vec3& p : points) {
                for (const LightChannels& start : starts) {
                    LightChannels expected = start;
                    // Uses the whole band, not the pick: the points may lie outside the box, where
                    // a picked band need not give the full sum.
                    lightAccumulateBandOn(LightPath::plain, all, p, expected);
                    LightChannels got = start;
                    lightAccumulateBandOn(path, all, p, got);
                    ASSERT_EQ(got, expected) << "trial " << trial << " at " << p.x << ", " << p.y << ", " << p.z;
                    // Counts the sums that a light really changed, so that the check after the
                    // loop can tell real agreement from two builds both adding nothing.
                    if (!(got == start)) ++lit;
                }
            }
        }
    }
    // Makes sure the search for whole quotients worked often enough for that edge to be tested.
    EXPECT_GT(exactQuotients, 100u);
    EXPECT_GT(lit, 1000u);
}

// The pick of the lights near a model, by every build, against the one
// light at a time: random lights and spheres over the whole 32-bit range,
// spheres set to touch a light or miss it by one, radii of every sign up to
// the two lowest values (whose reach of 2^32 takes every light).
TEST_F(LightsTest, EveryBuildPicksTheNearLightsTheOneLightBuildPicks) {
    std::mt19937_64 random(20261227);
    const auto within = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    const auto to32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int64_t scales[] = {5000, int64_t{1} << 24, INT32_MAX, int64_t{1} << 32};
    uint64_t picked = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int64_t scale = scales[trial % std::size(scales)];
        const int64_t centre = within(INT32_MIN, INT32_MAX);
        const auto coordinate = [&] { return to32(centre + within(-scale, scale)); };
        // One draw in six is the lowest 32-bit value and one is zero or below, so signs are mixed
        // for the lights and the spheres alike.
        const auto radiusOf = [&]() -> int32_t {
            switch (within(0, 5)) {
                case 0: return INT32_MIN;
                case 1: return to32(within(-scale, 0));
                default: return to32(within(0, scale));
            }
        };
        LightViewList.count = static_cast<uint32_t>(within(0, kLightSlotCount));
        for (uint32_t i = 0; i < LightViewList.count; ++i) {
            // The colour is the entry's position plus one, so it identifies the light when the
            // selections are compared.
            LightViewList.entries[i] = {.x = coordinate(), .y = coordinate(), .z = coordinate(),
                                        .colour = static_cast<uint32_t>(i + 1), .squaredRadius = 1,
                                        .radius = radiusOf()};
        }
        for (int sphere = 0; sphere < 8; ++sphere) {
            Vec3 at{coordinate(), coordinate(), coordinate()};
            int32_t radius = radiusOf();
            // Every second sphere is fitted to a light, provided there is one to choose.
            if (LightViewList.count != 0 && sphere % 2 == 1) {
                // Along one axis at the reach of a light, or one beyond.
                LightSlot& light = LightViewList.entries[static_cast<size_t>(within(0, LightViewList.count - 1))];
                radius = to32(within(0, scale / 2));
                // Changes the light in the view list itself, so later spheres of the trial meet
                // the new radius. The builds all run after the change and see the same list.
                light.radius = to32(within(0, scale / 2));
                // The other two axes match the light, so the distance is the sum of the radii, one
                // less or one more, unless to32 cuts the coordinate at the end of the range.
                at = {to32(int64_t{light.x} + radius + light.radius + within(-1, 1)), light.y, light.z};
            }
            lightSelectNearOn(LightPath::plain, at.x, at.y, at.z, radius);
            // Each call writes its result to the same global list, so the reference has to be
            // copied before the next build runs.
            const LightList expected = LightSelectList;
            picked += expected.count;
            for (const LightPath path : {LightPath::sse2, LightPath::avx2}) {
                if (!lightPathUsable(path)) continue;
                // Without this, a build that wrote nothing would leave the reference result in
                // place and pass.
                LightSelectList.count = 0;
                lightSelectNearOn(path, at.x, at.y, at.z, radius);
                ASSERT_EQ(LightSelectList.count, expected.count) << "trial " << trial;
                for (uint32_t i = 0; i < expected.count; ++i) {
                    ASSERT_EQ(LightSelectList.entries[i].colour, expected.entries[i].colour) << "trial " << trial;
                }
            }
            LightSelectList.count = 0;
            lightSelectNear(at.x, at.y, at.z, radius);
            ASSERT_EQ(LightSelectList.count, expected.count);
        }
    }
    EXPECT_GT(picked, 10000u);
}

TEST_F(LightsTest, BandsKeepLightsAtTheEdgeOfTheirReach) {
    // The limits of the pick: touching counts; a difference of 2^31 on an
    // axis is kept (squared exactly one way, saturated the other), one more
    // is left out; three such differences do not wrap.
    struct Case {
        Vec3 light;
        int64_t squaredRadius;
        Vec3 at;  // the whole box
        bool picked;
    };
    // A difference of 2^31 squares to 2^62, which INT64_MAX covers. From -2 to INT32_MAX the
    // difference is 2^31 + 1, and the light is left out although that square would still fit.
    // Three differences of 2^31 add up to 3 * 2^62, above INT64_MAX, so those lights are out as
    // well.
    const Case cases[] = {
        {{5000, 0, 0}, 1024 * 1024, {5000 + 1024, 0, 0}, true},
        {{5000, 0, 0}, 1024 * 1024, {5000 + 1025, 0, 0}, false},
        {{0, 0, 0}, INT64_MAX, {INT32_MIN, 0, 0}, true},
        {{-1, 0, 0}, INT64_MAX, {INT32_MAX, 0, 0}, true},
        {{-2, 0, 0}, INT64_MAX, {INT32_MAX, 0, 0}, false},
        {{INT32_MIN, 0, 0}, INT64_MAX, {0, 0, 0}, true},
        {{INT32_MIN, INT32_MIN, INT32_MIN}, INT64_MAX, {0, 0, 0}, false},
        {{INT32_MIN, 0, 0}, INT64_MAX, {INT32_MAX, 0, 0}, false},
        {{0, 0, 0}, INT64_MAX, {INT32_MIN, INT32_MIN, INT32_MIN}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x);
        LightViewList.count = 1;
        LightViewList.entries[0] = {.x = c.light.x,
                                    .y = c.light.y,
                                    .z = c.light.z,
                                    .colour = 0xffffff,
                                    .squaredRadius = c.squaredRadius,
                                    .radius = 1};
        LightBand all{};
        LightBand picked{};
        lightBandOfView(all);
        // A single point makes a box whose low and high corners are equal, so the pick depends on
        // that point's distance alone.
        LightBox box;
        box.include(c.at);
        lightBandSelect(all, box, picked);
        EXPECT_EQ(picked.count, c.picked ? 1u : 0u);
        LightChannels expected{};
        // Summed from the view list without any pick, so a light left out above must also add
        // nothing here.
        lightAccumulate(c.at, expected);
        LightChannels got{};
        lightAccumulateBand(picked, c.at, got);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(LightsTest, HugeLightsStayInsideTheFalloffTable) {
    // Squared radii beyond 44 bits lose their high bits where the term takes
    // 32 of them, so the index can come out anywhere; it is kept in the table.
    for (const int32_t radius : {0x400001, 0x400123, 0x7fffffff, 0x1234567}) {
        lightClearAll();
        lightAdd(0, 0, 0, 0xffffff, radius, 0);
        lightToView();
        // A sphere of radius 0 at the light's centre still picks it, which gives the two shading
        // calls below a light to work with.
        lightSelectNear(0, 0, 0, 0);
        // Takes at most 997 samples from the centre to just short of the edge. The 64-bit counter
        // can step past the largest radius without overflow.
        for (int64_t d = 0; d < radius; d += radius / 997 + 1) {
            LightChannels sum{};
            lightAccumulate({static_cast<int32_t>(d), 0, 0}, sum);
            // The highest table weight is 4096, and 16383 * 4096 >> 16 = 1023, so a larger term
            // must have come from outside the table.
            EXPECT_LE(sum.c[0], 1023) << radius << " at " << d;
            const uint32_t lit =
                lightShadeVertex(0xffffffff, {static_cast<int32_t>(d), 0, 0}, 0, 0, {0, 0, 0}, 0, {0, 0, 0});
            const uint32_t room =
                lightShadeVertexNoCull(0xffffffff, {static_cast<int32_t>(d), 0, 0}, 0, 0, {0x1000, 0, 0}, kIdentity);
            // The node colour is 0 and the light has no top byte, so the result's top byte must be
            // 0; the table's fourth channel of 4096 has nothing to scale.
            EXPECT_EQ(lit >> 24, 0u);
            EXPECT_EQ(room & 0xff000000u, 0u);
        }
    }
}

// ---- Vertex shading against a model of the formula ---------------------------------

// The formula channel by channel in plain integers.
int32_t byteOf(uint32_t colour, int channel) { return static_cast<int32_t>((colour >> (8 * channel)) & 0xff); }
// Multiplying by 257 repeats the byte in both halves of 16 bits, so 255 becomes 65535. The shift
// then leaves 16383 here, 8191 in e8 and 4095 in e16.
int32_t e4(uint32_t colour, int ch) { return (byteOf(colour, ch) * 257) >> 2; }
int32_t e8(uint32_t colour, int ch) { return (byteOf(colour, ch) * 257) >> 3; }
int32_t e16(uint32_t colour, int ch) { return (byteOf(colour, ch) * 257) >> 4; }
// The high half of a signed 16-bit product. The shift rounds down, so each multiplication can lose
// a fraction: 16383 times 16383 gives 4095.
int32_t hi(int32_t a, int32_t w) { return (static_cast<int16_t>(a) * static_cast<int16_t>(w)) >> 16; }
int32_t sat(int32_t v) { return std::clamp(v, -32768, 32767); }
int64_t dot(const Vec3& a, const Vec3& b) { return int64_t{a.x} * b.x + int64_t{a.y} * b.y + int64_t{a.z} * b.z; }
// Recomputes an entry of LightFalloffTable, with the index first brought into the table's 512
// entries.
int32_t falloff(int64_t index, int ch) {
    index = std::clamp<int64_t>(index, 0, 511);
    return ch == 3 ? 4096 : std::min<int32_t>((static_cast<int32_t>(index) * 257) >> 4, 4096);
}

struct Light {
    Vec3 centre;
    // Keep the top byte 0: lightAdd drops it, while the models would read it as a fourth channel
    // and come out different.
    uint32_t colour;
    int32_t radius;
};

// Relies on the identity view matrix from SetUp, so that the centres given here are also the view
// positions the models use. The selecting sphere is large enough to take in all lights of the
// shading cases.
void selectOnly(const std::vector<Light>& lights) {
    lightClearAll();
    for (const Light& l : lights) lightAdd(l.centre.x, l.centre.y, l.centre.z, l.colour, l.radius, 0);
    lightToView();
    lightSelectNear(0, 0, 0, 0x1000000);
}

// The point-light sum of the culled paths, one channel.
int32_t addLights(int32_t c, const Vec3& p, const std::vector<Light>& lights, int ch) {
    for (const Light& l : lights) {
        const int64_t s = int64_t{l.radius} * l.radius;
        const Vec3 d = {p.x - l.centre.x, p.y - l.centre.y, p.z - l.centre.z};
        const int64_t rem = s - dot(d, d);
        // A point exactly on the edge stays in and gets index 0. The second test keeps the
        // division below from dividing by zero for squared radii under 4096.
        if (rem < 0 || (s >> 12) == 0) continue;
        const int64_t index = (rem >> 5) / (s >> 12);
        c = sat(c + hi(e4(l.colour, ch), falloff(index, ch)));
    }
    return c;
}

// An accumulator of 1023 is full brightness: times 16383 for a white vertex, the high half is 255.
// Larger sums are cut to 255 and negative ones to 0.
uint32_t packModel(const int32_t c[4], uint32_t vertex) {
    uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch)
        out |= static_cast<uint32_t>(std::clamp(hi(c[ch], e4(vertex, ch)), 0, 255)) << (8 * ch);
    return out;
}

uint32_t shadeModel(uint32_t vertex, const Vec3& p, uint32_t ambient, uint32_t sun, const Vec3& sunDir, uint32_t node,
                    const Vec3& normal, const std::vector<Light>& lights) {
    // A normal of length 2^12 straight against a sun direction of length 2^28 has a dot product of
    // -2^40, which becomes index -128 and full weight. The cast to 32 bits comes before the second
    // shift, so an overlong normal wraps there.
    const int32_t index = std::clamp(static_cast<int32_t>(dot(normal, sunDir) >> 12) >> 21, -136, 136);
    int32_t c[4];
    for (int ch = 0; ch < 4; ++ch) {
        const int32_t weight = ch == 3 ? 16384 : std::clamp(-128 * index - 1, 0, 16383);
        // Full sun on white gives 4095 here, and the node colour below takes it to 1023. Sun and
        // ambient together reach at most 8190, well within 16 bits.
        c[ch] = static_cast<int16_t>(hi(e4(sun, ch), weight) + e16(ambient, ch));
        c[ch] = hi(c[ch], e4(node, ch));
        // Point lights are added after the node colour is applied, so the node does not tint them.
        c[ch] = addLights(c[ch], p, lights, ch);
    }
    return packModel(c, vertex);
}

uint32_t gradientModel(uint32_t vertex, const Vec3& p, int32_t scale, uint32_t ambient, uint32_t gradient,
                       const Vec3& sunDir, uint32_t node, const Vec3& modelPosition, const std::vector<Light>& lights) {
    // The quotient by scale rounds toward zero and the shift after it rounds down, so the two
    // steps cannot be merged for negative values. A scale of 0 counts as a quotient of 0, the
    // middle of the ramp.
    const auto along = static_cast<int32_t>(dot(modelPosition, sunDir) >> 12);
    const int32_t index = std::clamp((scale == 0 ? 0 : along / scale) >> 9, -153, 72);
    int32_t c[4];
    for (int ch = 0; ch < 4; ++ch) {
        const int32_t weight = ch == 3 ? 16384 : std::clamp(8191 - 128 * index, 0, 16383);
        c[ch] = static_cast<int16_t>(hi(e4(gradient, ch), weight) + e16(ambient, ch));
        c[ch] = hi(c[ch], e4(node, ch));
        c[ch] = addLights(c[ch], p, lights, ch);
    }
    return packModel(c, vertex);
}

// Differs from the culled models in its falloff and in weighing each light by the angle to the
// normal. There is no sun.
uint32_t noCullModel(uint32_t vertex, const Vec3& p, uint32_t ambient, uint32_t node, const Vec3& viewNormal,
                     const std::vector<Light>& lights) {
    int32_t c[4];
    // The ambient's top byte is forced to 255, so the result's top byte depends on the node and
    // the vertex alone. White times white gives 1023, the same full brightness as in the other
    // models.
    for (int ch = 0; ch < 4; ++ch) c[ch] = hi(e8(ambient | 0xff000000u, ch), e8(node, ch));
    for (const Light& l : lights) {
        const int64_t s = int64_t{l.radius} * l.radius;
        const Vec3 v = {l.centre.x - p.x, l.centre.y - p.y, l.centre.z - p.z};
        const int64_t d2 = dot(v, v);
        // Here a point exactly on the edge is left out. The second test avoids a zero divisor:
        // radius 1000 at distance 0 gives 1000000 >> 20 = 0, and the light adds nothing.
        if (d2 >= s || ((8 * d2 + s) >> 20) == 0) continue;
        // Runs from about 288 at the centre down to about 32 at the edge, before the rounding of
        // the shifts.
        const int64_t ratio = (9 * (s >> 15)) / ((8 * d2 + s) >> 20);
        Vec3 unit{};
        vecNormalize(v, unit);
        // A light behind the surface has a negative cosine and is held at 0, which selects weight
        // 0 for the colours.
        const int64_t cosine = std::max<int64_t>(static_cast<int32_t>(dot(unit, viewNormal) >> 12), 0);
        for (int ch = 0; ch < 4; ++ch) c[ch] = sat(c[ch] + hi(e4(l.colour, ch), falloff((ratio * cosine) >> 28, ch)));
    }
    return packModel(c, vertex);
}

const Vec3 kSunDown = vecUnitFromAngles(-0x3000, 0x2000);  // a Fix28 unit vector

// One set of inputs feeds all three shading functions: sun doubles as the gradient colour, and the
// model position is derived from normal.
struct ShadeCase {
    const char* name;
    uint32_t vertex, ambient, sun, node;
    Vec3 normal;
    Vec3 at;
    std::vector<Light> lights;
};

// In the saturation case each of the five lights adds 513 in the culled paths, 2565 together
// against a full brightness of 1023, so the colour bytes must be cut to 255.
const ShadeCase kShadeCases[] = {
    {"facing the sun, white", 0xffffffff, 0, 0xffffffff, 0xffffffff, {-1448, -1448, 2896}, {0, 0, 5000}, {}},
    {"turned away, ambient only",
     0xffffffff,
     0xff404040,
     0xffffffff,
     0xffffffff,
     {1448, 1448, -2896},
     {0, 0, 5000},
     {}},
    {"tinted vertex, grey node", 0xff80ff40, 0x80202020, 0xfff0e0d0, 0xff878787, {0, 0, 0x1000}, {10, 20, 5000}, {}},
    {"half transparent node", 0xffffffff, 0xff303030, 0x00ffffff, 0x80ffffff, {0x1000, 0, 0}, {0, 0, 5000}, {}},
    {"two point lights",
     0xffffffff,
     0xff101010,
     0xff808080,
     0xffffffff,
     {0, 0x1000, 0},
     {100, 100, 5000},
     {{{0, 0, 5000}, 0xff0000, 2000}, {{400, 100, 5200}, 0x00ff80, 600}}},
    {"lights beyond saturation",
     0xffffffff,
     0xffffffff,
     0xffffffff,
     0xffffffff,
     {-2365, -2365, 2365},
     {0, 0, 0},
     {{{0, 0, 0}, 0xffffff, 5000},
      {{1, 1, 1}, 0xffffff, 5000},
      {{2, 2, 2}, 0xffffff, 5000},
      {{3, 3, 3}, 0xffffff, 5000},
      {{4, 4, 4}, 0xffffff, 5000}}},
    {"a normal that is no unit vector",
     0xffffffff,
     0,
     0xffffffff,
     0xffffffff,
     {-0x40000, 0x7000, 0x33333},
     {0, 0, 1},
     {{{0, 0, 900}, 0x0000ff, 1000}}},
};

TEST_F(LightsTest, VertexShadingIsTheFormula) {
    for (const ShadeCase& c : kShadeCases) {
        SCOPED_TRACE(c.name);
        selectOnly(c.lights);
        // The models add up every light of the case, so the comparison only holds if the selection
        // took them all.
        ASSERT_EQ(LightSelectList.count, c.lights.size());
        EXPECT_EQ(lightShadeVertex(c.vertex, c.at, c.ambient, c.sun, kSunDown, c.node, c.normal),
                  shadeModel(c.vertex, c.at, c.ambient, c.sun, kSunDown, c.node, c.normal, c.lights));
        for (const int32_t scale : {1, 3, 0x40, -7, 0}) {
            // Unequal factors turn the position away from the normal, so mixing up the two would
            // show.
            const Vec3 modelPosition = {c.normal.x * 5, c.normal.y * 3, c.normal.z * 7};
            EXPECT_EQ(
                lightShadeVertexGradient(c.vertex, c.at, scale, c.ambient, c.sun, kSunDown, c.node, modelPosition),
                gradientModel(c.vertex, c.at, scale, c.ambient, c.sun, kSunDown, c.node, modelPosition, c.lights))
                << scale;
        }
        // The room's path turns the normal by the model-view rotation first.
        Mat3x4 quarterTurn = {.r = {{0, -0x10000000, 0}, {0x10000000, 0, 0}, {0, 0, 0x10000000}}, .t = {9, 9, 9}};
        // The first row maps x to -y and the second maps y to x. The translation of 9 must not
        // appear here, because a normal is only rotated.
        const Vec3 turned = {-c.normal.y, c.normal.x, c.normal.z};
        EXPECT_EQ(lightShadeVertexNoCull(c.vertex, c.at, c.ambient, c.node, c.normal, quarterTurn),
                  noCullModel(c.vertex, c.at, c.ambient, c.node, turned, c.lights));
    }
}

TEST_F(LightsTest, ShadingMeansWhatItSays) {
    const Vec3 up = {0, 0, 0x1000};
    const Vec3 sunFromAbove = {0, 0, -0x10000000};
    // Full sun on a white face is white; turned away with no ambient, black.
    EXPECT_EQ(lightShadeVertex(0xffffffff, {}, 0, 0x00ffffff, sunFromAbove, 0xffffffff, up) & 0xffffff, 0xffffffu);
    EXPECT_EQ(lightShadeVertex(0xffffffff, {}, 0, 0x00ffffff, sunFromAbove, 0xffffffff, {0, 0, -0x1000}) & 0xffffff,
              0u);
    // A red point light at the vertex reddens it.
    selectOnly({{{0, 0, 0}, 0xff0000, 4000}});
    // At its centre the light has falloff index 128 and adds 513, and 513 * 16383 >> 16 = 128 =
    // 0x80. The culled path therefore reaches only half brightness from one light.
    EXPECT_EQ(lightShadeVertex(0xffffffff, {}, 0, 0, sunFromAbove, 0xffffffff, up), 0x00800000u);
    // The room: the light facing the normal at its centre gives the most.
    selectOnly({{{0, 0, 100}, 0x00ff00, 4000}});
    // The ratio is 4392 / 15 = 292, past the table's cap, so the term is 1023 and green comes out
    // at 255. The top byte is 255 although ambient is 0, because this path forces it.
    EXPECT_EQ(lightShadeVertexNoCull(0xffffffff, {}, 0, 0xffffffff, up, kIdentity), 0xff00ff00u);
}

// ---- The saved section -----------------------------------------------------------

TEST_F(LightsTest, SectionHoldsTheSlotsWithOneWordComplemented) {
    std::array<uint8_t, kLightSectionBytes> section{};
    // A pattern the empty slots do not contain, so a byte that the writer skips would show up.
    section.fill(0x55);
    lightWriteSection(section);
    for (uint32_t i = 0; i < kLightSectionBytes; ++i) {
        // Empty slots save as zeros except for the last word of slot 0, which is stored
        // complemented and so reads as all ones.
        ASSERT_EQ(section[i], i >= 0x3c && i < 0x40 ? 0xff : 0) << i;
    }

    lightAdd(-5, 6, 7, 0x123456, 3000, 0);
    LightSlot* fading = lightAdd(100000, -200000, 300, 0xabcdef, 70000, 40);
    lightAdd(1, 1, 1, 1, 1, 0);
    // Leaves a freed slot between the used ones and the empty ones, so the round trip also covers
    // whatever such a slot still holds.
    lightFadeOut(LightSlots.data() + 2, 0);
    lightUpdate(30);
    lightFadeOut(fading, 10);
    // This is the word at 0x3c. Its low byte 0x04 must be saved as its complement 0xfb, and
    // reading must turn the whole word back.
    LightSlots[0].reserved[6] = 0x01020304;
    // Taken before the write and the clear, as the state that reading must bring back.
    const std::array<LightSlot, kLightSlotCount> before = LightSlots;

    lightWriteSection(section);
    // A slot takes 64 bytes, so slot 1 starts at 64; the colour sits at 0x0c in it and the squared
    // radius at 0x10.
    EXPECT_EQ(section[64 + 0x0c], 0xef);  // colour of slot 1, low byte first
    EXPECT_EQ(section[64 + 0x0e], 0xab);
    const auto squared = static_cast<uint64_t>(fading->squaredRadius);
    EXPECT_EQ(section[64 + 0x10], static_cast<uint8_t>(squared));
    EXPECT_EQ(section[64 + 0x14], static_cast<uint8_t>(squared >> 32));
    EXPECT_EQ(section[0x3c], 0xfb);

    lightClearAll();
    // Puts a wrong value in the way, so the check fails if reading leaves the fade duration alone.
    LightSlots[1].fadeDuration = 99;
    lightReadSection(section);
    for (uint32_t i = 0; i < kLightSlotCount; ++i) {
        SCOPED_TRACE(i);
        const LightSlot& a = LightSlots[i];
        const LightSlot& b = before[i];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.colour, b.colour);
        EXPECT_EQ(a.squaredRadius, b.squaredRadius);
        EXPECT_EQ(a.fadeDuration, b.fadeDuration);
        EXPECT_EQ(a.fadeClock, b.fadeClock);
        EXPECT_EQ(a.radius, b.radius);
        EXPECT_TRUE(std::equal(std::begin(a.reserved), std::end(a.reserved), std::begin(b.reserved)));
    }
}

TEST_F(LightsTest, AnySectionIsSafeToRun) {
    // Extreme words in every field of every slot: the fades, the view list,
    // the selection and the shading run without a fault.
    const uint32_t words[] = {0x80000000u, 0x7fffffffu, 0xffffffffu, 0, 1, 0x12345678u, 0xfffff000u};
    std::array<uint8_t, kLightSectionBytes> section{};
    for (uint32_t i = 0; i < kLightSectionBytes / 4; ++i) {
        // With seven words, i * 7 drops out of the remainder and i / 16 alone decides. The 16
        // words of a slot therefore share one value, and the slots cycle through the list.
        const uint32_t w = words[(i * 7 + i / 16) % std::size(words)];
        for (int b = 0; b < 4; ++b) section[4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    lightReadSection(section);
    // Covers a tiny step, the largest one and a negative one, since the clocks loaded above may
    // already be at their limits.
    for (const int32_t step : {1, 0x7fffffff, -5, 3}) lightUpdate(step);
    // Slot i was filled with words[i % 7], so each of these fade-outs gets a duration equal to its
    // slot's own contents, zero and negative ones included.
    for (uint32_t i = 0; i < 8; ++i) lightFadeOut(LightSlots.data() + i, static_cast<int32_t>(words[i % 7]));
    cameraState.viewMatrix = kIdentity;
    lightToView();
    // Uses the largest radius, so that the shading calls below have as many of the odd lights to
    // handle as possible.
    lightSelectNear(0, 0, 0, 0x7fffffff);
    LightChannels sum{};
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{INT32_MIN, INT32_MAX, 0}, Vec3{1, -1, 0x7ffff}}) {
        lightAccumulate(p, sum);
        (void)lightShadeVertex(0xffffffff, p, 0xffffffff, 0xffffffff, kSunDown, 0xffffffff, {0, 0, 0x1000});
        (void)lightShadeVertexGradient(0xffffffff, p, -1, 0xffffffff, 0xffffffff, {INT32_MIN, INT32_MIN, INT32_MIN},
                                       0xffffffff, {INT32_MAX, INT32_MAX, INT32_MAX});
        (void)lightShadeVertexNoCull(0xffffffff, p, 0xffffffff, 0xffffffff, {0, 0, 0x1000}, kIdentity);
    }
    // No result is compared in this test, so only a crash or a sanitizer report can make it fail.
    SUCCEED();
}

}  // namespace
