// Effects: the "eff" type file and its refusals, spawning, the frames,
// fades, rising and falling over, the shots of a shooting effect, the owner
// actions, a full pool and the stored form of the pool.
#include <gtest/gtest.h>

#include <optional>

#include "engine3d/lights.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "platform/le_bytes.h"
#include "support/slot_override.h"
#include "world/fx_fixture.h"

namespace {

using namespace fx_test;
using world_test::writeModel;

// Adds nothing to Fx. It keeps these tests apart from EffectOwners, whose SetUp registers model,
// unit and effect types that would clash with the ids loaded here.
class Effects : public Fx {};

// In the cases built from two records the first one is intact, so a loader that registered records
// while still reading would leave type 1 behind. Checking slot 1 after each refusal shows that
// nothing is registered until the whole file has passed.
TEST_F(Effects, DamagedFilesAreRefusedWhole) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        ErrorNumber error;
    };
    std::vector<Case> cases;
    const std::vector<EffectSpec> two{{.id = 1}, {.id = 2}};
    auto file = buildEff(two);
    cases.push_back({"short header", std::vector<uint8_t>(file.begin(), file.begin() + 0x100), kErrEffectTypeFile});
    auto magic = file;
    magic[0] = 'x';
    cases.push_back({"magic", magic, kErrEffectTypeFile});
    auto version = file;
    types::put32(version, 0x0c, kEffectTypeVersion + 1);
    cases.push_back({"version", version, kErrEffectTypeFile});
    cases.push_back({"truncated record", std::vector<uint8_t>(file.begin(), file.end() - 1), kErrEffectTypeFile});
    auto huge = file;
    types::put32(huge, 0xb0, 0xffffffffu);
    cases.push_back({"count beyond the file", huge, kErrEffectTypeFile});
    // A spec's words are pairs of byte offset and value written into the record. Here the word at
    // 0x0c, the length of the effect, is set to 0 in the second record.
    cases.push_back({"no frames", buildEff({{.id = 1}, {.id = 2, .words = {{0x0c, 0}}}}), kErrEffectTypeFile});
    cases.push_back({"kind", buildEff({{.id = 1}, {.id = 2, .words = {{0x00, 5}}}}), kErrEffectTypeFile});
    auto endless = file;
    // Fills the name area of the second record with letters and leaves no terminating zero. Twice
    // kEffectModelNameChars bytes are written, so a reader that stopped at the first zero would
    // run past one name's length.
    for (uint32_t i = 0; i < 2 * kEffectModelNameChars; ++i) endless[0x200 + 0xc0 + 0x7c + i] = 'a';
    cases.push_back({"name without end", endless, kErrEffectTypeFile});
    for (const Case& c : cases) {
        EXPECT_EQ(effectTypeLoad(c.file).error(), c.error) << c.what;
        EXPECT_EQ(effectTypeSlot(1), nullptr) << c.what;
    }
    // The same bytes without damage load, so the refusals above come from the changes made to them
    // and not from the file as built.
    ASSERT_TRUE(effectTypeLoad(file).has_value());
    EXPECT_EQ(effectTypeLoad(buildEff({{.id = 2}})).error(), kErrEffectTypeDuplicate);
    // Id 0 stands for no type and succeeds with null, while an id that was never loaded is an
    // error. Callers therefore have to check both the result and the pointer.
    EXPECT_EQ(effectTypeById(0).value(), nullptr);
    EXPECT_EQ(effectTypeById(7).error(), kErrEffectTypeUnknown);
    EXPECT_EQ(effectType(2)->model->id, 90u);
}

// Loading leaves references by id unchecked, so the files may come in whatever order.
// effectResolveIds then turns the ids into pointers, and it can be called again after a failure
// once the missing type has been loaded.
TEST_F(Effects, ResolvesChildAndShotIds) {
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x10, 2}, {0x14, 9}}}})).has_value());
    // Type 1 names child 9 in its word at 0x14, which is not loaded yet. Once it is, the next call
    // gets as far as type 9 and fails on shot 4, named at 0x1c.
    EXPECT_EQ(effectResolveIds().error(), kErrEffectTypeUnknown);
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 9, .words = {{0x18, 1}, {0x1c, 4}}}})).has_value());
    EXPECT_EQ(effectResolveIds().error(), kErrEffectShotUnknown);
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 4}})).has_value());
    ASSERT_TRUE(effectResolveIds().has_value());
    EXPECT_EQ(effectType(1)->child, effectType(9));
    EXPECT_EQ(effectType(9)->shot, shotType(4));
}

TEST_F(Effects, SpawnSetsRecordAndNode) {
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x24, 7}, {0x64, 0x800}, {0x40, 3}}}})).has_value());
    // A null type is a success without an effect, matching what id 0 gives in effectTypeById.
    EXPECT_EQ(effectSpawn(&view, nullptr, 0, 0, 0, 0, 0, 0, nullptr, 0).value(), nullptr);
    Result<EffectRecord*> spawned = effectSpawn(&view, effectType(1), 10, 20, 30, 1, 2, 3, nullptr, kEffectOwnerNone);
    ASSERT_TRUE(spawned.has_value());
    const EffectRecord& e = **spawned;
    ASSERT_NE(e.node, nullptr);
    EXPECT_EQ(e.node->kind, kNodeKindEffect);
    EXPECT_EQ(e.node->owner, &e);
    EXPECT_EQ(positionOf(*e.node), (Vec3{10, 20, 30}));
    EXPECT_EQ(e.node->angles, (NodeAngles{1, 2, 3}));
    EXPECT_EQ(e.node->scale, 0x800);
    EXPECT_NE(e.node->flags & kNodeScaled, 0u);
    EXPECT_EQ(e.framesLeft, 4);
    EXPECT_EQ(e.ownerCountdown, 7);
    EXPECT_EQ(e.lightOnCountdown, 3);
    // A new effect is white with alpha 0. The first step works out the alpha, so until then the
    // effect is transparent even when its type has no fade-in.
    EXPECT_EQ(e.colour, 0x00ffffffu);
    EXPECT_EQ(view.activeHead, e.node);
}

TEST_F(Effects, RunsGameSpeedStepsPerTickAndEnds) {
    // Four frames of two ticks: eight steps.
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x28, 32}}}})).has_value());
    // The session keeps the address of this word and not its value, so the pointer has to be
    // cleared again before the test returns.
    const uint32_t speedWord = 3;
    tickSession.gameSpeed = &speedWord;
    EffectRecord* e = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0, 0, nullptr, 0);
    SceneNode* node = e->node;
    effectThink(&view, node);
    effectThink(&view, node);
    EXPECT_EQ(e->age, 6);
    // Six steps at two ticks a frame have reached frame 3.
    EXPECT_EQ(node->textureShift, 3);
    // The effect ends at its eighth step, in the middle of this call: steps 7 and 8 run, and the
    // ninth that the speed of 3 would allow must not touch the freed record. The node pointer was
    // saved beforehand because the record's own is cleared.
    effectThink(&view, node);
    tickSession.gameSpeed = nullptr;
    EXPECT_EQ(e->node, nullptr);
    EXPECT_EQ(node->flags, 0u);
    EXPECT_EQ(usedEffects(), 0u);
}

TEST_F(Effects, FadesInAndOut) {
    struct Case {
        uint32_t fadeIn, fadeOut;
        std::vector<uint32_t> alphas;  // after each step of a ten-tick effect
    };
    const Case cases[] = {
        {4, 4, {0, 63, 127, 191, 255, 255, 255, 191, 127}},
        {0, 0, {255, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        // Each case loads id 1 again, and a registered id is refused as a duplicate, so each case
        // starts from a fresh pool.
        effectPoolFree();
        ASSERT_TRUE(effectPoolAllocBlock().has_value());
        ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x0c, 10}, {0x50, c.fadeIn}, {0x54, c.fadeOut}}}}))
                        .has_value());
        EffectRecord* e = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0, 0, nullptr, 0);
        for (size_t i = 0; i < c.alphas.size(); ++i) {
            ASSERT_TRUE(effectStep(&view, *e));
            EXPECT_EQ(e->colour >> 24, c.alphas[i]) << "step " << i;
            EXPECT_EQ(e->node->colour >> 24, c.alphas[i]);
        }
        // The tenth step returns false, meaning that the effect is over and its record must not be
        // used any more.
        EXPECT_FALSE(effectStep(&view, *e));
    }
}

TEST_F(Effects, ScaleGrowsWithAge) {
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x64, 0x1000}, {0x68, 0x3000}}}})).has_value());
    EffectRecord* e = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0, 0, nullptr, 0);
    effectStep(&view, *e);
    effectStep(&view, *e);
    effectStep(&view, *e);
    // The third step works with age 2 of a life of four, so half of the growth from 0x1000 to
    // 0x3000 has been added: 0x1000 + 0x1000 = 0x2000.
    EXPECT_EQ(e->node->scale, 0x1000 + 0x2000 * 2 / 4);
}

TEST_F(Effects, RisingEffectClimbsAndStraightensUp) {
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x00, kEffectRising}, {0x20, 64}, {0x0c, 20}}}}))
                    .has_value());
    EffectRecord* e = *effectSpawn(&view, effectType(1), 0, 0, 1000, 0, 0x4000, 0, nullptr, 0);
    effectStep(&view, *e);
    // An elevation of 0x4000 points straight up, so the speed of 64 goes wholly into z: 1000 + 64.
    // The tolerance of 1 leaves room for rounding in the rotation.
    EXPECT_NEAR(e->node->world.t[2], 1064, 1);
    EXPECT_EQ(e->node->angles.elevation, 0x4000);
    EffectRecord* flat = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0, 0, nullptr, 0);
    effectStep(&view, *flat);
    // A level effect moves along x by its speed and turns towards upright by 0x4000 >> 6 = 0x100
    // in one step. The one above was upright already and kept its angle.
    EXPECT_EQ(flat->node->angles.elevation, 0x4000 >> 6);
    EXPECT_NEAR(flat->node->world.t[0], 64, 1);
}

// The address is made up and belongs to no map. It works because flatGround ignores its map
// argument; a routine that read through the pointer would fault.
const MapRecord* someMap(const ViewRecord*) { return reinterpret_cast<const MapRecord*>(0x1000); }
std::optional<HeightNormal> flatGround(const MapRecord*, int32_t, int32_t) {
    return HeightNormal{0, 0x4000u << 16};  // straight up
}

TEST_F(Effects, FallingEffectTiltsFasterThenFadesOnTheGround) {
    SlotOverride<decltype(modelWorldRoutines.viewMap)> map{modelWorldRoutines.viewMap, someMap};
    SlotOverride<decltype(modelWorldRoutines.mapGroundHeightNormalAt)> ground{
        modelWorldRoutines.mapGroundHeightNormalAt, flatGround};
    // The life of 1000 steps is far longer than the fall, so the effect ends by fading on the
    // ground and not by age. The word at 0x58 is the tilt acceleration, the one at 0x5c the alpha
    // lost per step once it is down.
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x00, kEffectFalling}, {0x0c, 1000}, {0x58, 0x100},
                                                             {0x5c, 100}}}}))
                    .has_value());
    EffectRecord* e = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0x4000, 0, nullptr, 0);
    std::vector<int32_t> elevations;
    int steps = 0;
    // A spawned effect has alpha 0, so the test for steps == 0 is needed to enter the loop at all.
    // After the first step the colour is full white, and it stays so until the first fading step
    // on the ground ends the loop.
    while (e->colour == 0xffffffffu || steps == 0) {
        // Recorded before the step, so elevations[0] is the starting angle and elevations[n] the
        // angle after n steps.
        elevations.push_back(e->node->angles.elevation);
        ASSERT_TRUE(effectStep(&view, *e));
        ++steps;
    }
    // Steps of age squared times the acceleration while it stands (the age
    // counts the step already).
    ASSERT_GE(elevations.size(), 4u);
    EXPECT_EQ(elevations[1], 0x4000 - 0x100);
    EXPECT_EQ(elevations[2], 0x4000 - 0x100 - 4 * 0x100);
    EXPECT_EQ(elevations[3], 0x4000 - 0x100 - 4 * 0x100 - 9 * 0x100);
    // Five steps take (1 + 4 + 9 + 16 + 25) * 0x100 = 0x3700 of the 0x4000. The sixth would take
    // 0x2400 more and pass the ground, so the tilt must stop there and not go negative.
    EXPECT_GE(elevations.back(), 0);
    // Down: 255 - 100 - 100 - 55, then it ends.
    EXPECT_EQ(e->colour >> 24, 155u);
    ASSERT_TRUE(effectStep(&view, *e));
    ASSERT_TRUE(effectStep(&view, *e));
    EXPECT_EQ(e->colour >> 24, 0u);
    EXPECT_FALSE(effectStep(&view, *e));
    EXPECT_EQ(usedEffects(), 0u);
}

// The four muzzle points lie 100 units from the model's centre on four sides. Each step fires one
// shot, so the position of each new shot tells which muzzle was used.
TEST_F(Effects, ShootingEffectFiresFromEachMuzzleInTurn) {
    writeModel("volcano", 92, {{0x20, {100, 0, 0}}, {0x21, {0, 100, 0}}, {0x22, {-100, 0, 0}}, {0x23, {0, -100, 0}}});
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 4}})).has_value());
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .model = "volcano",
                                          .words = {{0x00, kEffectShooting}, {0x0c, 20}, {0x18, 1}, {0x1c, 4}}}}))
                    .has_value());
    ASSERT_TRUE(effectResolveIds().has_value());
    EffectRecord* e = *effectSpawn(&view, effectType(1), 1000, 2000, 0, 0, 0x4000, 0, nullptr, 0);
    const Vec3 expected[] = {{1100, 2000, 0}, {1000, 2100, 0}, {900, 2000, 0}, {1000, 1900, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(effectStep(&view, *e));
        ASSERT_EQ(usedShots(), i + 1);
        // Relies on new shots taking the pool's records in order, so that shot i is the one just
        // fired.
        const ShotRecord& shot = shotPool.shots[i];
        EXPECT_EQ(positionOf(*shot.node), expected[i]);
        EXPECT_EQ(shot.shooter, nullptr);
    }
    // The muzzle number runs on to 6 without wrapping round. The model has no points for muzzles 4
    // and 5, so these two steps fire nothing.
    ASSERT_TRUE(effectStep(&view, *e));
    ASSERT_TRUE(effectStep(&view, *e));
    EXPECT_EQ(usedShots(), 4u);
    EXPECT_EQ(e->nextMuzzle, 6u);
}

TEST_F(Effects, PlainEffectSpawnsItsChildAtItsEffectPoint) {
    writeModel("smoke", 93, {{0x30, {0, 0, 50}}});
    // The word at 0x10 is the delay in steps before the child appears, the one at 0x14 the child's
    // type id. Both happen to be 2 here.
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .model = "smoke", .words = {{0x00, 0}, {0x10, 2}, {0x14, 2}}},
                                         {.id = 2}}))
                    .has_value());
    ASSERT_TRUE(effectResolveIds().has_value());
    EffectRecord* e = *effectSpawn(&view, effectType(1), 0, 0, 100, 0, 0x4000, 0, nullptr, 0);
    effectStep(&view, *e);
    EXPECT_EQ(usedEffects(), 1u);
    effectStep(&view, *e);
    ASSERT_EQ(usedEffects(), 2u);
    EXPECT_EQ(effectPool.effects[1].type, effectType(2));
    // The child starts at the parent's position plus the model's effect point: 100 + 50 = 150.
    EXPECT_EQ(positionOf(*effectPool.effects[1].node), (Vec3{0, 0, 150}));
}

struct Crater {
    int32_t x, y, depth, radius, texture;
};
// Kept outside the test because recordCrater is a plain function and cannot capture a local. It
// outlives a test, so the user clears it first.
std::vector<Crater> craters;
void recordCrater(ViewRecord*, int32_t x, int32_t y, int32_t depth, int32_t radius, int32_t texture) {
    craters.push_back({x, y, depth, radius, texture});
}

TEST_F(Effects, GroundHitOwnerDigsItsCrater) {
    craters.clear();
    SlotOverride<decltype(effectRoutines.areaCrater)> crater{effectRoutines.areaCrater, recordCrater};
    // The shot type holds depth, radius and texture in three separate arrays of 32 words. Byte 8
    // in each is entry 2, which is why the effect below is given groundHits[2] as its owner.
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 4, .words = {{0xe0 + 8, 300}, {0x160 + 8, 2000}, {0x1e0 + 8, 5}}}}))
                    .has_value());
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x00, kEffectShooting}, {0x24, 2}, {0x0c, 10}}}}))
                    .has_value());
    EffectRecord* e = *effectSpawn(&view, effectType(1), 40, 50, 0, 0, 0, 0, &shotType(4)->groundHits[2],
                                   kEffectOwnerGroundHit);
    // The word at 0x24 delays the owner action to the second step, so the first must leave the
    // ground alone.
    effectStep(&view, *e);
    EXPECT_TRUE(craters.empty());
    effectStep(&view, *e);
    ASSERT_EQ(craters.size(), 1u);
    EXPECT_EQ(craters[0].x, 40);
    EXPECT_EQ(craters[0].depth, 300);
    EXPECT_EQ(craters[0].radius, 2000);
    EXPECT_EQ(craters[0].texture, 5);
}

TEST_F(Effects, LightGoesOnAndOutAfterItsDelays) {
    lightClearAll();
    writeModel("flash", 94, {{0x40, {0, 0, 10}}});
    // The top byte of the word at 0x34 gives the radius in units of 256, so 0x02ff8000 means 512,
    // and the rest is the colour. The words at 0x40 and 0x44 are the steps at which the light goes
    // on and out.
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .model = "flash",
                                          .words = {{0x0c, 10}, {0x34, 0x02ff8000}, {0x40, 2}, {0x44, 4}}},
                                         {.id = 2, .model = "flash", .words = {{0x0c, 2}, {0x34, 0x01000010}}}}))
                    .has_value());
    EffectRecord* late = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0x4000, 0, nullptr, 0);
    EXPECT_EQ(late->node->light, nullptr);
    effectStep(&view, *late);
    EXPECT_EQ(late->node->light, nullptr);
    effectStep(&view, *late);
    ASSERT_NE(late->node->light, nullptr);
    EXPECT_EQ(late->node->light->radius, 2 * 256);
    EXPECT_EQ(late->node->light->z, 10);
    effectStep(&view, *late);
    effectStep(&view, *late);
    EXPECT_EQ(late->node->light, nullptr);

    EffectRecord* at = *effectSpawn(&view, effectType(2), 0, 0, 0, 0, 0x4000, 0, nullptr, 0);
    // Type 2 has no delay, so its light exists as soon as it is spawned. The slot is remembered
    // here because the effect gives up its node when it ends.
    LightSlot* light = at->node->light;
    ASSERT_NE(light, nullptr);
    effectStep(&view, *at);
    EXPECT_FALSE(effectStep(&view, *at));
    EXPECT_EQ(light->colour, 0u);  // switched off at once (no fade-out time)
    lightClearAll();
}

// What stateOf reports as the player's view. A test changes it between calls to move the effect in
// and out of sight, and sets it at the start because the value outlives a test.
uint32_t seenState = kNodeInSight | kNodeKnown;
// Gives 0x30 just for the expected radius and a positive x, so the mask found in the record also
// proves that the effect's own position and that radius were passed on.
uint32_t maskNear(ViewRecord*, int32_t x, int32_t, int32_t radius) { return radius == 0x1000 && x > 0 ? 0x30 : 0x3; }
std::array<uint32_t, 2> stateOf(uint32_t, uint32_t mask) { return {seenState, mask}; }

TEST_F(Effects, VisibilityDecidesTheNodeColour) {
    SlotOverride<decltype(effectRoutines.areaVisibilityMask)> mask{effectRoutines.areaVisibilityMask, maskNear};
    SlotOverride<decltype(effectRoutines.playerVisibilityState)> state{effectRoutines.playerVisibilityState, stateOf};
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x60, 0xff8040ffu}, {0x0c, 100}}}})).has_value());
    seenState = kNodeInSight | kNodeKnown;
    EffectRecord* e = *effectSpawn(&view, effectType(1), 100, 0, 0, 0, 0x4000, 0, nullptr, 0);
    EXPECT_EQ(e->visibilityMask, 0x30u);
    effectStep(&view, *e);
    EXPECT_EQ(e->node->colour, 0xff8040ffu);
    // Each of the three lower bytes is scaled by 0x80 / 0x100, that is halved: 0x34 to 0x1a, 0x56
    // to 0x2b, 0x78 to 0x3c. The top byte stays 0x12 although that of the second colour is 0, so
    // the alpha comes from the first.
    EXPECT_EQ(effectModulate(0x12345678u, 0x00808080u), 0x121a2b3cu);
    seenState = kNodeKnown;
    effectUpdateVisibility(&view, e->node);
    EXPECT_EQ(e->node->flags & (kNodeInSight | kNodeKnown), kNodeKnown);
    EXPECT_EQ(e->node->colour >> 24, 0u);  // only known, and hidden while unseen
    // A step taken out of sight must not bring the alpha back.
    effectStep(&view, *e);
    EXPECT_EQ(e->node->colour, 0x00ffffffu);
    seenState = kNodeInSight | kNodeKnown;
    // The colour returns with the visibility update itself, without waiting for the next step.
    effectUpdateVisibility(&view, e->node);
    EXPECT_EQ(e->node->colour, 0xff8040ffu);
}

TEST_F(Effects, FullPoolSpawnsNothing) {
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1}})).has_value());
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        ASSERT_TRUE(effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0, 0, nullptr, 0).has_value());
    }
    // Counted after the pool is full, so that the refused spawn can be shown to keep no scene
    // node.
    const uint32_t free = world_test::freeNodes(view);
    EXPECT_EQ(effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0, 0, nullptr, 0).error(), kErrEffectPoolFull);
    EXPECT_EQ(world_test::freeNodes(view), free);
}

// Pointers are stored as ids or offsets and turned back on loading. The test writes the pool,
// wipes it, reads it back and writes it again.
TEST_F(Effects, StoredPoolRoundTrips) {
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1}, {.id = 33}})).has_value());
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 4}})).has_value());
    EffectRecord* first = *effectSpawn(&view, effectType(33), 1, 2, 3, 0, 0, 0, &shotType(4)->groundHits[3],
                                       kEffectOwnerGroundHit);
    first->age = 0x1234;
    first->unused30 = 0xabcd;
    // The last record in use: its age is not the inverted word.
    EffectRecord& last = effectPool.effects[kEffectPoolCount - 1];
    // The last record is filled by hand, as spawning would take an earlier free one. Its node
    // needs the kind and the owner that effectSpawn would set, and has to be linked.
    SceneNode* node = *nodeAlloc(&view);
    nodeLink(node);
    node->kind = kNodeKindEffect;
    node->owner = &last;
    last = EffectRecord{.type = effectType(1), .node = node, .framesLeft = 3, .age = 77};
    std::vector<uint8_t> section(kEffectPoolStoredBytes);
    ASSERT_EQ(effectToOffsets(&view, section).value(), kEffectPoolStoredBytes);
    EXPECT_EQ(loadLe32(&section[stored_effect::kType]), 33u);
    EXPECT_EQ(loadLe32(&section[stored_effect::kNode]), nodeOffset(&view, first->node));
    EXPECT_EQ(loadLe32(&section[stored_effect::kOwnerKind]), kEffectOwnerGroundHit);
    // The owner is stored as type slot * 32 + hit number + 1. The one shot type loaded sits in
    // slot 0, so hit 3 becomes 4, and no ground hit is ever stored as 0.
    EXPECT_EQ(loadLe32(&section[stored_effect::kOwner]), 0u * 32 + 3 + 1);
    EXPECT_EQ(loadLe32(&section[stored_effect::kUnused30]), 0xabcdu);
    // The first record's age is written with its bits inverted, while the last record's 77 below
    // goes out as it is. A reader has to undo this by the record's place in the pool.
    EXPECT_EQ(loadLe32(&section[stored_effect::kAge]), ~0x1234u);
    EXPECT_EQ(loadLe32(&section[stored_effect::kColour]), 0x00ffffffu);
    const uint32_t lastAt = (kEffectPoolCount - 1) * kStoredEffectBytes;
    EXPECT_EQ(loadLe32(&section[lastAt + stored_effect::kAge]), 77u);
    EXPECT_EQ(loadLe32(&section[kStoredEffectBytes]), 0u);

    const EffectRecord before = *first;
    // Wipes the records but not the scene nodes, so the node offsets in the section still lead to
    // live nodes.
    std::memset(static_cast<void*>(effectPool.effects), 0, kEffectPoolCount * sizeof(EffectRecord));
    ASSERT_TRUE(effectFromOffsets(&view, section).has_value());
    EXPECT_EQ(first->type, before.type);
    EXPECT_EQ(first->node, before.node);
    EXPECT_EQ(first->owner, &shotType(4)->groundHits[3]);
    EXPECT_EQ(first->age, 0x1234);
    EXPECT_EQ(first->unused30, 0xabcdu);
    EXPECT_EQ(last.age, 77);
    EXPECT_EQ(last.node, node);
    std::vector<uint8_t> again(kEffectPoolStoredBytes);
    ASSERT_TRUE(effectToOffsets(&view, again).has_value());
    // Comparing the bytes of a second write covers the stored fields that are not checked one by
    // one above.
    EXPECT_EQ(again, section);
}

TEST_F(Effects, DamagedStoredPoolIsRefused) {
    ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1}})).has_value());
    EffectRecord* e = *effectSpawn(&view, effectType(1), 1, 2, 3, 0, 0, 0, nullptr, 0);
    std::vector<uint8_t> section(kEffectPoolStoredBytes);
    ASSERT_TRUE(effectToOffsets(&view, section).has_value());
    // Each call damages a new copy of the good section, so one damage cannot hide behind another.
    const auto refused = [&](uint32_t offset, uint32_t value) {
        std::vector<uint8_t> damaged = section;
        storeLe32(&damaged[offset], value);
        return effectFromOffsets(&view, damaged).error();
    };
    EXPECT_EQ(refused(stored_effect::kNode, 2), kErrEffectSectionDamaged);
    EXPECT_EQ(refused(stored_effect::kNode, 0x7fffff01), kErrEffectSectionDamaged);
    // Gives a node to the second record, although a single effect was spawned.
    EXPECT_EQ(refused(kStoredEffectBytes + stored_effect::kNode, 1 + 256 * 5), kErrEffectSectionDamaged);
    EXPECT_EQ(refused(stored_effect::kOwnerKind, 9), kErrEffectSectionDamaged);
    // The owner kind and the owner have to be changed together to give an object reference that
    // leads nowhere, which the helper cannot do with its one word.
    std::vector<uint8_t> owner = section;
    storeLe32(&owner[stored_effect::kOwnerKind], kEffectOwnerObject);
    storeLe32(&owner[stored_effect::kOwner], 3);
    EXPECT_EQ(effectFromOffsets(&view, owner).error(), kErrEffectSectionDamaged);
    EXPECT_EQ(effectFromOffsets(&view, std::span(section).first(100)).error(), kErrEffectSectionSize);
    // After all the refusals the live record and its node are as before, so a section is checked
    // before the pool is overwritten.
    EXPECT_EQ(e->node->owner, e);
    EXPECT_EQ(e->type, effectType(1));
    // A type no longer registered frees the record and its node.
    std::vector<uint8_t> gone = section;
    storeLe32(&gone[stored_effect::kType], 999);
    SceneNode* node = e->node;
    // Unlike damage, an unknown type is no error: the load succeeds and drops just that effect.
    ASSERT_TRUE(effectFromOffsets(&view, gone).has_value());
    EXPECT_EQ(e->node, nullptr);
    EXPECT_EQ(node->flags, 0u);
}

// A builder (class 18) whose setup turns it into a hut, and the hut.
class EffectOwners : public Fx {
protected:
    // The order matters: models come before the object types that name them, and object types 10
    // and 20 before the unit types 40 and 50 that use them as parts.
    void SetUp() override {
        Fx::SetUp();
        writeModel("builder", 70, {});
        writeModel("hut", 71, {});
        types::ObjectTypeSpec builder{.id = 10, .objectClass = kBuilderSetupClass,
                                      .nodes = {types::ModelNode{.name = "builder"}}};
        // The word at 0x60 holds the full hit points, the one at 0xc0 the unit type that the setup
        // produces, here 50, the hut.
        builder.words = {{0x60, 400}, {0xc0, 50}};
        types::ObjectTypeSpec hut{.id = 20, .nodes = {types::ModelNode{.name = "hut"}}};
        hut.words = {{0x60, 1000}};
        ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1}})).has_value());  // the object types' default shot
        ASSERT_TRUE(objTypeLoad(types::buildMdl({builder, hut})).has_value());
        ASSERT_TRUE(unitTypeLoad(types::buildArm({{.id = 40, .parts = {types::PartSpec{.variants = {10}}}},
                                                  {.id = 50, .parts = {types::PartSpec{.variants = {20}}}}}))
                        .has_value());
        // Owner action after two frames.
        ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 1, .words = {{0x00, kEffectShooting}, {0x0c, 10}, {0x24, 2}}}}))
                        .has_value());
    }
};

TEST_F(EffectOwners, SetupEffectReplacesTheBuilderWithItsShareOfHitPoints) {
    UnitRecord* builder = *unitCreate(&view, 40, 3, 5000, -7000, 0, 0);
    builder->lead->hitPoints = 100;
    EffectRecord* e = *effectSpawn(&view, effectType(1), 5000, -7000, 0, 0, 0x4000, 0x2000, builder, kEffectOwnerUnit);
    ASSERT_TRUE(effectStep(&view, *e));
    EXPECT_EQ(world_test::usedUnits(), 1u);
    // The second step runs the owner action. The builder is gone afterwards, so its pointer is not
    // used again and the count stays at 1.
    ASSERT_TRUE(effectStep(&view, *e));
    ASSERT_EQ(world_test::usedUnits(), 1u);
    const UnitRecord* hut = nullptr;
    // The hut may sit in whichever table record was free, so it is looked up as the one unit in
    // use.
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        if (unitTable.units[i].node != nullptr) hut = &unitTable.units[i];
    }
    ASSERT_NE(hut, nullptr);
    EXPECT_EQ(hut->typeId, 50u);
    EXPECT_EQ(hut->owner, 3u);
    // The share of hit points carries over and not the number: 100 of 400 is a quarter, and a
    // quarter of the hut's 1000 is 250.
    EXPECT_EQ(hut->lead->hitPoints, 100 * 1000 / 400);
    EXPECT_EQ(e->owner, nullptr);
}

TEST_F(EffectOwners, DestroyedObjectIsRemovedWhenTheDelayRunsOut) {
    UnitRecord* unit = *unitCreate(&view, 50, 1, 0, 0, 0, 0);
    ObjectRecord* lead = unit->lead;
    EffectRecord* e = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0x4000, 0, lead, kEffectOwnerObject);
    ASSERT_TRUE(effectStep(&view, *e));
    EXPECT_NE(lead->node, nullptr);
    ASSERT_TRUE(effectStep(&view, *e));
    // The object's record can still be read after the removal; a null node marks it as unused. The
    // effect lives on, with its owner cleared so that the action cannot run twice.
    EXPECT_EQ(lead->node, nullptr);
    EXPECT_EQ(e->owner, nullptr);
}

// One effect hangs on the unit and one on its lead object. Destroying the unit has to clear both,
// or the owner action due at the second step would work on records that are no longer in use.
TEST_F(EffectOwners, RemovedOwnersAreForgotten) {
    UnitRecord* unit = *unitCreate(&view, 50, 1, 0, 0, 0, 0);
    EffectRecord* onObject = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0, 0, unit->lead, kEffectOwnerObject);
    EffectRecord* onUnit = *effectSpawn(&view, effectType(1), 0, 0, 0, 0, 0, 0, unit, kEffectOwnerUnit);
    unitDestroy(unit, &view);
    EXPECT_EQ(onUnit->owner, nullptr);
    EXPECT_EQ(onObject->owner, nullptr);
}

}  // namespace
