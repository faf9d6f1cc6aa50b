// Shots: the "sht" type file and its refusals, aiming and reach, flight of
// every kind, impacts on parts, ground and water through the damage and
// tracing routines, beams, homing, full pools and the stored pool.
#include <gtest/gtest.h>

#include <optional>

#include "engine3d/map_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_camera.h"
#include "platform/le_bytes.h"
#include "support/slot_override.h"
#include "world/fx_fixture.h"
#include "world/unit_orders.h"

namespace {

using namespace fx_test;
using world_test::writeModel;

// A wall of ground at x = kWallX (ground kind 2) and a part node at x =
// partX that a test may put up, met by rays along +x.
constexpr int32_t kWallX = 1000;
int32_t partX = 0;
// Null means that no part is up. part() tests this before partX, so partX may keep an old value
// from another test.
SceneNode* partNode = nullptr;

// The ray meets the wall only at heading 0 and when kWallX lies between its start and its end,
// both included. The height and the elevation are ignored. A step of 100 from x = 900 just reaches
// 1000 and gives distance 100, while one from 800 gives nothing.
std::optional<RayGroundHit> wall(ViewRecord*, const Vec3& from, int32_t length, Angle16 heading, Angle16) {
    if (heading != 0 || from.x + length < kWallX || from.x > kWallX) return std::nullopt;
    return RayGroundHit{kWallX - from.x, 2};
}
// Only x is compared and the heading is ignored, so a part that is up is met properly only by
// shots flying along +x. With partX at 450, the step of 100 from x = 400 is the first to meet it,
// at distance 50.
std::optional<RayPartHit> part(ViewRecord*, const Vec3& from, int32_t length, Angle16, Angle16, const SceneNode*) {
    if (partNode == nullptr || from.x + length < partX || from.x > partX) return std::nullopt;
    return RayPartHit{partX - from.x, partNode};
}
// The address only has to be non-null. waterAt500 ignores its map argument, and nothing may read
// through this pointer.
const MapRecord* someMap(const ViewRecord*) { return reinterpret_cast<const MapRecord*>(0x1000); }
// Water is a plane at x = 500, in front of the wall at 1000. A shot that passes it can therefore
// still be seen to end on the ground.
std::optional<int32_t> waterAt500(const MapRecord*, int32_t x, int32_t, int32_t, int32_t length, Angle16, Angle16) {
    if (x + length < 500 || x > 500) return std::nullopt;
    return 500 - x;
}

// One call of the area damage slot, kept so that a test can check which part was hurt, by how much
// and how many times.
struct Damage {
    SceneNode* part;
    int32_t damage;
    uint32_t player;
};
std::vector<Damage> damages;
uint32_t hits = 0;
void onHit(ViewRecord*, ShotRecord*, SceneNode*) { ++hits; }
void areaDamage(ViewRecord*, SceneNode* p, int32_t damage, uint32_t player, Angle16) {
    damages.push_back({p, damage, player});
}

// Each test runs real shot code with the tracing and combat slots pointed at the functions above.
// Rays then meet only what the test has put up, and hits land in the shared counters.
class Shots : public Fx {
protected:
    void SetUp() override {
        Fx::SetUp();
        // These are globals that outlive a fixture object, so what one test recorded would
        // otherwise be counted by the next.
        damages.clear();
        hits = 0;
        partNode = nullptr;
        // Effects 10 (ground kind 2), 11 (part class 3), 12 (water).
        ASSERT_TRUE(effectTypeLoad(buildEff({{.id = 10}, {.id = 11}, {.id = 12}})).has_value());
    }
    // A part of armour class `armour` at x.
    void putPart(int32_t x, uint32_t armour) {
        // The armour class is reached from the struck node through its owner and that object's
        // type, so all these links have to be set. The class then picks the effect word at 0x90 +
        // 4 * class and the damage word at 0xb0 + 4 * class.
        partType_.armourClass = armour;
        ObjectRecord& object = objectPool.objects[0];
        object.type = &partType_;
        partNode = *nodeAlloc(&view);
        partNode->kind = kNodeKindUnitPart;
        partNode->owner = &object;
        object.node = partNode;
        partX = x;
    }
    // A refused spawn fails the test through EXPECT and yields null. Tests that expect a refusal
    // call shotSpawn directly instead.
    ShotRecord* fire(ShotType* type, Vec3 from = {0, 0, 0}, Vec3 to = {5000, 0, 0}, ObjectRecord* target = nullptr) {
        Result<ShotRecord*> shot = shotSpawn(&view, type, from, to, nullptr, target);
        EXPECT_TRUE(shot.has_value());
        return shot.value_or(nullptr);
    }
    // Steps until the shot ends; the number of steps.
    int run(ShotRecord* shot, int most = 1000) {
        // A shot has ended once its node is null; the record itself can still be read afterwards.
        // The count includes the step that ended the shot, and the limit keeps a shot that never
        // ends from hanging the test.
        int steps = 0;
        while (steps < most && shot->node != nullptr) {
            shotStep(&view, *shot);
            ++steps;
        }
        return steps;
    }

    SlotOverride<decltype(shotRoutines.traceGround)> ground_{shotRoutines.traceGround, wall};
    SlotOverride<decltype(shotRoutines.pickRayObjects)> parts_{shotRoutines.pickRayObjects, part};
    SlotOverride<decltype(shotRoutines.combatOnHit)> hit_{shotRoutines.combatOnHit, onHit};
    SlotOverride<decltype(shotRoutines.combatAreaDamage)> damage_{shotRoutines.combatAreaDamage, areaDamage};
    ObjectType partType_{};
};

// The picking the slot holds before any test stands in for it.
const auto defaultPicking = shotRoutines.pickRayObjects.get();

TEST_F(Shots, DamagedFilesAreRefusedWhole) {
    // In the cases below that alter a record, the first one stays valid and the second is broken.
    // Slot 1 must still be empty after each refusal, which shows that nothing is taken over before
    // the whole file has been checked.
    const auto file = buildSht({{.id = 1}, {.id = 2}});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        ErrorNumber error;
    };
    std::vector<Case> cases;
    auto magic = file;
    magic[1] = 'x';
    cases.push_back({"magic", magic, kErrShotTypeFile});
    auto version = file;
    types::put32(version, 0x0c, 0x00060005);
    cases.push_back({"version", version, kErrShotTypeFile});
    cases.push_back({"truncated", std::vector<uint8_t>(file.begin(), file.end() - 4), kErrShotTypeFile});
    cases.push_back({"kind", buildSht({{.id = 1}, {.id = 2, .words = {{0x00, 4}}}}), kErrShotTypeFile});
    cases.push_back({"no life", buildSht({{.id = 1}, {.id = 2, .words = {{0xd0, 0}}}}), kErrShotTypeFile});
    cases.push_back({"no frames", buildSht({{.id = 1}, {.id = 2, .words = {{0x1dc, 0}}}}), kErrShotTypeFile});
    // The word is read as signed, so 0xffffffff is -1 step.
    cases.push_back({"negative steps", buildSht({{.id = 1}, {.id = 2, .words = {{0x270, 0xffffffffu}}}}),
                     kErrShotTypeFile});
    cases.push_back({"shell without gravity", buildSht({{.id = 1}, {.id = 2, .words = {{0x00, kShotBallistic}}}}),
                     kErrShotTypeFile});
    for (const Case& c : cases) {
        EXPECT_EQ(shotTypeLoad(c.file).error(), c.error) << c.what;
        EXPECT_EQ(shotTypeSlot(1), nullptr) << c.what;
    }
    // Entry 7 of the ground hit effects names effect 99, which SetUp did not load. This gives an
    // error of its own, apart from the one for a malformed file.
    EXPECT_EQ(shotTypeLoad(buildSht({{.id = 3, .words = {{0x14 + 4 * 7, 99}}}})).error(), kErrShotEffectUnknown);
    ASSERT_TRUE(shotTypeLoad(file).has_value());
    // Ids must be unique across files as well: id 2 is held by the file loaded on the line before.
    EXPECT_EQ(shotTypeLoad(buildSht({{.id = 2}})).error(), kErrShotTypeDuplicate);
    EXPECT_EQ(shotTypeById(5).error(), kErrShotTypeUnknown);
}

TEST_F(Shots, CraterTexturesMustNameLoadedSets) {
    // Loading succeeds although no set 4 is there. Crater textures are checked separately by
    // shotCheckTextures, so the shot types can be loaded before the ground textures.
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x1e0 + 4 * 3, 4}}}})).has_value());
    EXPECT_EQ(shotCheckTextures().error(), kErrShotCraterTexture);
    const TerrainGraphics saved = terrainGraphics;
    // The check only asks whether a set is present, so any non-null address will do. The table is
    // shared by the whole program, which is why it is saved before and put back after.
    for (TextureSet*& set : terrainGraphics.groundTextureSets) set = reinterpret_cast<TextureSet*>(&partType_);
    EXPECT_TRUE(shotCheckTextures().has_value());
    // Every slot of the table is filled by now, so 26 is refused for its number and not for an
    // empty slot.
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 2, .words = {{0x1e0, 26}}}})).has_value());
    EXPECT_EQ(shotCheckTextures().error(), kErrShotCraterTexture);
    terrainGraphics = saved;
}

TEST_F(Shots, AimRangeSpeedAndDrop) {
    // The types differ in what decides their figures: a shell with speed 200 and gravity 2, a
    // flyer with 10 acceleration steps and pitch offset 0x800, a missile with a range of its own,
    // a beam with life 20, and a homing flyer with turn rate 100.
    ASSERT_TRUE(shotTypeLoad(buildSht({
                    {.id = 1, .words = {{0x00, kShotBallistic}, {0x0c, 200}, {0xdc, 2}}},
                    {.id = 2, .words = {{0x00, kShotFlyer}, {0x270, 10}, {0x278, 0x800}}},
                    {.id = 3, .words = {{0x00, kShotMissile}, {0x27c, 7777}}},
                    {.id = 4, .words = {{0x00, kShotBeam}, {0xd0, 20}}},
                    {.id = 5, .words = {{0x290, 100}}},
                }))
                    .has_value());
    const ShotType* shell = shotType(1);
    // Level with the gun: the low arc; far above: the high arc.
    const ShotAim low = shotAimAngles(shell, {0, 0, 0}, {2000, 0, 0});
    const ShotAim high = shotAimAngles(shell, {0, 0, 0}, {2000, 0, 0x1000});
    EXPECT_TRUE(low.reachable);
    EXPECT_TRUE(high.reachable);
    EXPECT_GT(low.elevation, 0);
    // A full turn is 0x10000, so 0x2000 is 45 degrees, the elevation that parts the low arc from
    // the high one.
    EXPECT_LT(low.elevation, 0x2000);
    EXPECT_GT(high.elevation, 0x2000);
    EXPECT_EQ(low.heading, 0);
    // On level ground a shell reaches at most speed squared over gravity, 200 * 200 / 2 = 20000,
    // so 30000 has no solution. shotRange reports an eighth more than that: 22500.
    EXPECT_FALSE(shotAimAngles(shell, {0, 0, 0}, {30000, 0, 0}).reachable);
    EXPECT_EQ(shotRange(shell), 200 * 200 / 2 * 9 / 8);
    // A flyer's aim climbs by its pitch offset; a missile goes straight up.
    EXPECT_EQ(shotAimAngles(shotType(2), {0, 0, 0}, {0, 1000, 0}).elevation, 0x800);
    // The offset is not added on top of a vertical aim: 0x4000 is already straight up, and the
    // elevation stops there.
    EXPECT_EQ(shotAimAngles(shotType(2), {0, 0, 0}, {0, 0, 1000}).elevation, 0x4000);
    EXPECT_EQ(shotAimAngles(shotType(3), {0, 0, 0}, {5, 5, 5}).elevation, 0x4000);
    EXPECT_EQ(shotRange(shotType(3)), 7777);
    // The acceleration costs range. 10 * -0xaaa is -27300, and shifting right by 12 rounds down to
    // -7, so 43 of the 50 steps count at speed 100, which makes 4300.
    EXPECT_EQ(shotRange(shotType(2)), (((10 * -0xaaa) >> 12) + 50) * 100);
    EXPECT_EQ(shotRange(shotType(4)), 20 * 100);
    EXPECT_EQ(shotSpeed(shotType(2)), 100);
    // Neither a beam nor a homing shot needs a lead on a moving target, so both report the
    // unlimited speed instead of their speed word.
    EXPECT_EQ(shotSpeed(shotType(4)), kShotUnlimitedSpeed);
    EXPECT_EQ(shotSpeed(shotType(5)), kShotUnlimitedSpeed);
    // 10 * 0xab is 1710, and the shift by 8 leaves 6.
    EXPECT_EQ(shotDrop(shotType(2)), (10 * 0xab) >> 8);
    EXPECT_EQ(shotDrop(shotType(5)), 0);
    EXPECT_EQ(shotDrop(shell), 0);
    // The orders lead a moving target with these figures.
    shotInstall();
    for (uint32_t id = 1; id <= 5; ++id) {
        EXPECT_EQ(orderRoutines.shotSpeed(shotType(id)), shotSpeed(shotType(id))) << id;
        EXPECT_EQ(orderRoutines.shotDrop(shotType(id)), shotDrop(shotType(id))) << id;
    }
}

TEST_F(Shots, FlyerFliesGameSpeedStepsPerTickUntilItsLifeEnds) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0xd0, 10}}}})).has_value());
    const uint32_t speedWord = 2;
    // The session keeps a pointer to this local, so it has to be set back to null before the test
    // returns.
    tickSession.gameSpeed = &speedWord;
    ShotRecord* shot = fire(shotType(1), {0, 0, 0}, {0, 5000, 0});
    // The node is kept apart because shot->node becomes null at the end of the flight. Each think
    // makes two steps here, so five of them use up the life of 10.
    SceneNode* node = shot->node;
    shotThink(&view, node);
    EXPECT_EQ(shot->age, 2);
    EXPECT_NEAR(node->world.t[1], 200, 2);
    EXPECT_NEAR(node->world.t[0], 0, 2);
    for (int i = 0; i < 4; ++i) shotThink(&view, node);
    tickSession.gameSpeed = nullptr;
    EXPECT_EQ(shot->node, nullptr);
    EXPECT_EQ(shot->age, 10);
    EXPECT_EQ(usedShots(), 0u);
}

TEST_F(Shots, GroundHitSpawnsItsEffectWithTheCraterEntry) {
    // The wall reports ground kind 2, so the effect is taken from entry 2 of the ground hit words
    // that start at 0x14.
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x14 + 4 * 2, 10}}}})).has_value());
    ShotRecord* shot = fire(shotType(1));
    EXPECT_EQ(run(shot), 10);
    ASSERT_EQ(usedEffects(), 1u);
    const EffectRecord& e = effectPool.effects[0];
    EXPECT_EQ(e.type, effectType(10));
    EXPECT_EQ(e.ownerKind, kEffectOwnerGroundHit);
    EXPECT_EQ(e.owner, &shotType(1)->groundHits[2]);
    EXPECT_NEAR(e.node->world.t[0], kWallX, 2);
    // The effect of a ground hit points straight up, whatever the direction of the shot.
    EXPECT_EQ(e.node->angles.elevation, 0x4000);
    EXPECT_TRUE(damages.empty());
}

TEST_F(Shots, GroundWithoutEffectDoesNotStopTheShot) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0xd0, 30}}}})).has_value());
    // The shot crosses the wall at its tenth step and flies on until its life of 30 ends. An entry
    // without an effect means that this kind of ground is no obstacle.
    EXPECT_EQ(run(fire(shotType(1))), 30);
    EXPECT_EQ(usedEffects(), 0u);
}

TEST_F(Shots, PartHitDealsItsClassDamageThroughTheDamageRoutines) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x90 + 4 * 3, 11}, {0xb0 + 4 * 3, 250}}}})).has_value());
    putPart(450, 3);
    ShotRecord* shot = fire(shotType(1));
    // Steps of 100 start at 0, 100, 200, 300 and 400, and only the fifth reaches the part at 450.
    EXPECT_EQ(run(shot), 5);
    EXPECT_EQ(hits, 1u);
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_EQ(damages[0].part, partNode);
    EXPECT_EQ(damages[0].damage, 250);
    ASSERT_EQ(usedEffects(), 1u);
    EXPECT_EQ(effectPool.effects[0].type, effectType(11));
    // The shot flies at heading 0 and the effect is turned by 0x8000, half a turn, so it faces
    // back towards the shooter.
    EXPECT_EQ(effectPool.effects[0].node->angles.roll, 0x8000);
}

TEST_F(Shots, PartOfAClassWithoutHitEffectIsPassedThrough) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x90 + 4 * 3, 11}, {0x14 + 4 * 2, 10}}}})).has_value());
    putPart(450, 4);
    run(fire(shotType(1)));
    EXPECT_EQ(hits, 0u);
    ASSERT_EQ(usedEffects(), 1u);
    EXPECT_EQ(effectPool.effects[0].type, effectType(10));  // the wall behind
}

TEST_F(Shots, WaterStopsOnlyShotsWithAWaterEffect) {
    // The water trace is handed a map, so this slot has to supply one before the tracing slot is
    // of use.
    SlotOverride<decltype(modelWorldRoutines.viewMap)> map{modelWorldRoutines.viewMap, someMap};
    SlotOverride<decltype(viewCameraRoutines.mapTraceRaySurface)> water{viewCameraRoutines.mapTraceRaySurface,
                                                                        waterAt500};
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x10, 12}, {0x14 + 4 * 2, 10}}},
                                       {.id = 2, .words = {{0x14 + 4 * 2, 10}}}}))
                    .has_value());
    EXPECT_EQ(run(fire(shotType(1))), 5);
    ASSERT_EQ(usedEffects(), 1u);
    EXPECT_EQ(effectPool.effects[0].type, effectType(12));
    EXPECT_EQ(effectPool.effects[0].ownerKind, kEffectOwnerNone);
    // Without a water effect the shot passes x = 500 and ends on the wall at its tenth step. The
    // first effect still holds slot 0, so the new one is in slot 1.
    EXPECT_EQ(run(fire(shotType(2))), 10);
    EXPECT_EQ(effectPool.effects[1].type, effectType(10));
}

TEST_F(Shots, BeamDealsItsShareEachStepAndShowsItsImpactOnce) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x00, kShotBeam}, {0xd0, 20}, {0x0c, 50},
                                                           {0x90 + 4 * 1, 11}, {0xb0 + 4 * 1, 205}}}}))
                    .has_value());
    putPart(300, 1);
    ShotRecord* shot = fire(shotType(1));
    SceneNode* node = shot->node;
    EXPECT_EQ(run(shot), 20);
    // Damage is dealt on 19 of the 20 steps, each time 205 / 20 = 10 in whole numbers. The part
    // takes 190 in all, less than the 205 of the type.
    EXPECT_EQ(damages.size(), 19u);
    for (const Damage& d : damages) EXPECT_EQ(d.damage, 205 / 20);
    EXPECT_EQ(usedEffects(), 1u);
    // The beam's node stays at the muzzle and is stretched to the distance of the part it strikes.
    // The pointer was taken before the run because the shot has let go of its node by now.
    EXPECT_EQ(node->stretch, 300);
    EXPECT_EQ(positionOf(*node), (Vec3{0, 0, 0}));
}

TEST_F(Shots, HomingShotTurnsAtMostItsRatePerStep) {
    // A slow shot, 20 per step, stays far from both the wall and the target during the ten steps.
    // The target remains near a quarter turn, 0x4000, to the left, so the full rate of 0x100 is
    // needed each time.
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x290, 0x100}, {0xd0, 200}, {0x0c, 20}}}})).has_value());
    ObjectType targetType{};
    ObjectRecord& target = objectPool.objects[1];
    target.type = &targetType;
    target.node = *nodeAlloc(&view);
    target.node->world.t[0] = 0;
    target.node->world.t[1] = 3000;  // to the left of the flight
    ShotRecord* shot = fire(shotType(1), {0, 0, 0}, {3000, 0, 0}, &target);
    int32_t heading = shot->node->angles.roll;
    for (int i = 0; i < 10; ++i) {
        shotStep(&view, *shot);
        // Headings wrap at 16 bits. The cast makes the difference a signed turn, positive to the
        // left, even across the wrap.
        const auto turned = static_cast<int16_t>(shot->node->angles.roll - heading);
        EXPECT_GT(turned, 0);
        EXPECT_LE(turned, 0x100);
        heading = shot->node->angles.roll;
    }
    EXPECT_EQ(heading, 10 * 0x100);
}

TEST_F(Shots, AHomingShotAimsAtAnAircraftsFirstChildNode) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x290, 0x100}, {0xd0, 200}, {0x0c, 20}}}})).has_value());
    ObjectType aircraft{};
    aircraft.objectClass = 21;
    ObjectRecord& target = objectPool.objects[1];
    target.type = &aircraft;
    target.node = *nodeAlloc(&view);
    // The three places the shot could aim at give different turns: none towards the target's own
    // node straight ahead, +0x100 towards the body and -0x100 towards the mounted object. The sign
    // of the first turn tells which was used.
    target.node->world.t[0] = 3000;
    // The flying body, the node's first child, is to the left of the flight;
    // the object mounted on the first attachment slot is to the right.
    SceneNode* body = *nodeAlloc(&view);
    body->world.t[1] = 3000;
    target.node->children[0] = body;
    target.node->childCount = 1;
    ObjectRecord& mounted = objectPool.objects[2];
    mounted.node = *nodeAlloc(&view);
    mounted.node->world.t[1] = -3000;
    target.slots[0].child = &mounted;
    ShotRecord* shot = fire(shotType(1), {0, 0, 0}, {3000, 0, 0}, &target);
    const int32_t heading = shot->node->angles.roll;
    shotStep(&view, *shot);
    EXPECT_EQ(static_cast<int16_t>(shot->node->angles.roll - heading), 0x100);
}

TEST_F(Shots, MissileWithoutTargetVanishesAtTheEndOfItsClimb) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x00, kShotMissile}, {0x274, 6}, {0xd0, 100}}}}))
                    .has_value());
    ObjectType targetType{};
    ObjectRecord& target = objectPool.objects[1];
    target.type = &targetType;
    target.node = *nodeAlloc(&view);
    target.node->world.t[0] = 4000;
    target.node->world.t[1] = 1000;
    ShotRecord* diving = fire(shotType(1), {0, 0, 0}, {4000, 1000, 0}, &target);
    // Six steps are the whole climb. At its end the missile is placed right above the target's x
    // and y and points downwards; its life of 100 plays no part yet.
    for (int i = 0; i < 6; ++i) shotStep(&view, *diving);
    ASSERT_NE(diving->node, nullptr);
    EXPECT_EQ(diving->node->world.t[0], 4000);
    EXPECT_EQ(diving->node->world.t[1], 1000);
    EXPECT_LT(diving->node->angles.elevation, 0);

    ShotRecord* lost = fire(shotType(1), {0, 0, 0}, {4000, 1000, 0}, &target);
    // This is the call for an object that goes away: it clears the shot's target so that no
    // pointer to the object remains. The climb goes on, and the missile ends where it would have
    // turned to dive.
    objectPoolRoutines.shotForgetObject(lost->node, &target);
    EXPECT_EQ(lost->target, nullptr);
    EXPECT_EQ(run(lost), 6);
}

TEST_F(Shots, FullPoolFiresNothing) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1}})).has_value());
    for (uint32_t i = 0; i < kShotPoolCount; ++i) ASSERT_NE(fire(shotType(1)), nullptr);
    // The loop has taken every slot. One more spawn must report an error and may not reuse a shot
    // in flight.
    EXPECT_EQ(shotSpawn(&view, shotType(1), {0, 0, 0}, {1, 0, 0}, nullptr, nullptr).error(), kErrShotPoolFull);
}

TEST_F(Shots, StoredPoolRoundTrips) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 7, .words = {{0x26c, 9}}}})).has_value());
    ObjectRecord& target = objectPool.objects[5];
    target.node = *nodeAlloc(&view);
    ShotRecord* shot = fire(shotType(7), {1, 2, 3}, {5000, 0, 0}, &target);
    // Negative parts show that the signs survive being stored as unsigned 32-bit words.
    shot->velocity = {-1, 2, -3};
    std::vector<uint8_t> section(kShotPoolStoredBytes);
    ASSERT_EQ(shotToOffsets(&view, section).value(), kShotPoolStoredBytes);
    EXPECT_EQ(loadLe32(&section[stored_shot::kType]), 7u);
    EXPECT_EQ(loadLe32(&section[stored_shot::kNode]), nodeOffset(&view, shot->node));
    EXPECT_EQ(loadLe32(&section[stored_shot::kTarget]), objOffset(&target));
    // The trail countdown is stored as its bitwise complement, ~9, and turned back into 9 on
    // loading. Writer and reader must agree on this.
    EXPECT_EQ(loadLe32(&section[stored_shot::kTrail]), ~9u);
    EXPECT_EQ(loadLe32(&section[stored_shot::kVelocity + 8]), static_cast<uint32_t>(-3));
    EXPECT_EQ(loadLe32(&section[stored_shot::kLife]), 50u);
    const ShotRecord before = *shot;
    // The pool is wiped so that the checks below can only pass on values read from the section.
    // The record goes back into the same slot, so the pointer shot stays usable.
    std::memset(static_cast<void*>(shotPool.shots), 0, kShotPoolCount * sizeof(ShotRecord));
    ASSERT_TRUE(shotFromOffsets(&view, section).has_value());
    EXPECT_EQ(shot->type, before.type);
    EXPECT_EQ(shot->node, before.node);
    EXPECT_EQ(shot->target, &target);
    EXPECT_EQ(shot->trailCountdown, 9);
    EXPECT_EQ(shot->velocity, before.velocity);

    std::vector<uint8_t> damaged = section;
    storeLe32(&damaged[stored_shot::kShooter], 5);
    EXPECT_EQ(shotFromOffsets(&view, damaged).error(), kErrShotSectionDamaged);
    damaged = section;
    storeLe32(&damaged[stored_shot::kNode], 0x10000001);
    EXPECT_EQ(shotFromOffsets(&view, damaged).error(), kErrShotSectionDamaged);
    // Both damaged sections were refused, and the shot loaded earlier is still whole: a refusal
    // leaves the pool as it was.
    EXPECT_EQ(shot->target, &target);
}

TEST_F(Shots, LineOfFireChecksLimitsReachAndGround) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1}})).has_value());
    ObjectType weaponType{};
    weaponType.shot = shotType(1);
    // The limits are 0x1000 either way, 22.5 degrees. The third case below needs about 72 degrees
    // and fails on this alone, since its distance of about 3160 is within reach.
    weaponType.limits[0] = -0x1000;
    weaponType.limits[1] = 0x1000;
    ObjectRecord& weapon = objectPool.objects[2];
    weapon.type = &weaponType;
    weapon.node = *nodeAlloc(&view);
    struct Case {
        Vec3 target;
        bool allowed;
    };
    // Reach 100 x 49 = 4900; the wall is at x = 1000.
    const Case cases[] = {
        {{-3000, 0, 0}, true},    // away from the wall, in reach
        {{-6000, 0, 0}, false},   // beyond reach
        {{-1000, 0, 3000}, false},  // too steep
        {{3000, 0, 0}, false},    // the wall is far nearer than the target
        {{1200, 0, 0}, true},     // the ground hit is close to the target
    };
    // Shots towards -x have a heading other than 0, so the wall stub does not meet them. For the
    // target at 3000 the ground hit falls 2000 short, which blocks the shot; for 1200 it falls 200
    // short, which is tolerated.
    for (const Case& c : cases) {
        EXPECT_EQ(shotLineOfFire(&weapon, &view, c.target), c.allowed) << c.target.x << " " << c.target.z;
    }
}

TEST_F(Shots, CombatFireShootsParallelFromEveryMuzzle) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1}})).has_value());
    // Points 0x20 and 0x21 fire and 0x10 does not, so three points give two shots. The array is
    // static because the node keeps a pointer to it after the test body ends.
    static const ModelNamedPoint muzzles[] = {{0x20, 0, 100, 0}, {0x10, 0, 0, 0}, {0x21, 0, -100, 0}};
    SceneNode* gun = *nodeAlloc(&view);
    gun->kind = kNodeKindUnitPart;
    gun->angles = {0, 0x4000, 0};
    gun->namedPoints = muzzles;
    gun->namedPointCount = 3;
    ASSERT_TRUE(combatFire(&view, gun, gun, shotType(1), {5000, 0, 0}, nullptr).has_value());
    ASSERT_EQ(usedShots(), 2u);
    const SceneNode& a = *shotPool.shots[0].node;
    const SceneNode& b = *shotPool.shots[1].node;
    EXPECT_EQ(positionOf(a), (Vec3{0, 100, 0}));
    EXPECT_EQ(positionOf(b), (Vec3{0, -100, 0}));
    EXPECT_EQ(a.angles, b.angles);
    // All muzzles share one aim. Aimed by itself, the muzzle at y = 100 would turn about 209 units
    // to the right to meet the target at 5000.
    EXPECT_EQ(a.angles.roll, 0);
    ASSERT_TRUE(combatFireAlt(&view, gun, gun, shotType(1), 1, {5000, 0, 0}, nullptr).has_value());
    EXPECT_EQ(positionOf(*shotPool.shots[2].node), (Vec3{0, -100, 0}));
    // The index counts muzzles and not named points, so 2 is refused although the gun has three
    // points.
    EXPECT_FALSE(combatFireAlt(&view, gun, gun, shotType(1), 2, {5000, 0, 0}, nullptr).has_value());
}

TEST_F(Shots, ShellLandsNearItsTarget) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x00, kShotBallistic}, {0x0c, 200}, {0xdc, 2}, {0xd0, 500}}}}))
                    .has_value());
    for (const int32_t distance : {2000, 8000, 15000}) {
        ShotRecord* shot = fire(shotType(1), {0, 0, 0}, {distance, 0, 0});
        int32_t x = 0;
        // x is taken before each step, so it ends as the last position at or above the ground. The
        // tolerance of 400 is two steps at speed 200. The wall does not stop the shell, as its
        // type has no ground effect.
        for (int i = 0; i < 500 && shot->node != nullptr && shot->node->world.t[2] >= 0; ++i) {
            x = shot->node->world.t[0];
            shotStep(&view, *shot);
        }
        ASSERT_NE(shot->node, nullptr);
        EXPECT_NEAR(x, distance, 400) << distance;
        EXPECT_EQ(shot->node->world.t[1], 0);
    }
}

TEST_F(Shots, FlyerAcceleratesOverItsSteps) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x270, 10}, {0x0c, 100}}}})).has_value());
    ShotRecord* shot = fire(shotType(1), {0, 0, 0}, {0, -5000, 0});
    EXPECT_EQ(shot->speed, 0);
    // The speed starts at 0 and does not rise evenly: by 10 a step from the fourth to the seventh,
    // then by 20 until the full 100 at the tenth, where it stays.
    const int32_t expected[] = {0, 0, 0, 10, 20, 30, 40, 60, 80, 100, 100};
    for (const int32_t speed : expected) {
        shotStep(&view, *shot);
        EXPECT_EQ(shot->speed, speed) << shot->age;
    }
}

// The score depends on the owner alone, so player 3 with 30 beats player 2 with 20, wherever their
// units stand.
int32_t scoreByOwner(UnitRecord*, UnitRecord* candidate, int32_t, int32_t, int32_t, int32_t) {
    return static_cast<int32_t>(candidate->owner) * 10;
}

TEST_F(Shots, AutoFireAimsAtTheBestEnemyNearTheTarget) {
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1}})).has_value());
    writeModel("hut", 71, {});
    types::ObjectTypeSpec hut{.id = 20, .nodes = {types::ModelNode{.name = "hut"}}};
    hut.words = {{0x60, 1000}, {0x260, 2}};  // footprint radius 1500
    ASSERT_TRUE(objTypeLoad(types::buildMdl({hut})).has_value());
    ASSERT_TRUE(unitTypeLoad(types::buildArm({{.id = 50, .parts = {types::PartSpec{.variants = {20}}}}})).has_value());
    SlotOverride<decltype(shotRoutines.targetScore)> score{shotRoutines.targetScore, scoreByOwner};
    UnitRecord* firer = *unitCreate(&view, 50, 1, 0, 0, 0, 0);
    (void)*unitCreate(&view, 50, 0, 9000, 0, 0, 0);   // player 0: never a target
    (void)*unitCreate(&view, 50, 1, 9000, 0, 0, 0);   // the firer's own
    UnitRecord* weak = *unitCreate(&view, 50, 2, 9000, 500, 0, 0);
    UnitRecord* strong = *unitCreate(&view, 50, 3, 12000, 0, 0, 0);
    static const ModelNamedPoint muzzles[] = {{0x20, 0, 0, 0}};
    SceneNode* gun = firer->node;
    gun->namedPoints = muzzles;
    gun->namedPointCount = 1;
    // The strong one is 6324 from the target, more than 0x1000 beyond its
    // footprint: the shot goes to the target itself.
    ASSERT_TRUE(combatFireAuto(&view, gun, gun, shotType(1), 0, {6000, 2000, 0}, nullptr).has_value());
    EXPECT_EQ(firer->reach, 1500);
    const ShotRecord& first = shotPool.shots[0];
    EXPECT_NEAR(first.node->angles.roll, angAtan2(2000, 6000), 8);
    // Near the strong one: aimed at its position.
    ASSERT_TRUE(combatFireAuto(&view, gun, gun, shotType(1), 0, {11000, 3000, 0}, nullptr).has_value());
    const ShotRecord& second = shotPool.shots[1];
    // The strong unit at (12000, 0) is about 3162 from the target, within 5596. From the origin
    // its heading is 0, while the target itself or the weak unit would give a heading to the left.
    EXPECT_EQ(second.node->angles.roll, 0);
    EXPECT_EQ(second.shooter, firer);
    EXPECT_NE(weak, strong);
}

TEST_F(Shots, DefaultPickingStrikesAUnitInTheWay) {
    // This replaces the fixture's part stub with the real picking. The wall stub stays in place at
    // x = 1000, but the type has no ground effect, so the shot flies on to the unit at 3000.
    SlotOverride<decltype(shotRoutines.pickRayObjects)> picking{shotRoutines.pickRayObjects, defaultPicking};
    ASSERT_TRUE(shotTypeLoad(buildSht({{.id = 1, .words = {{0x90, 11}, {0xb0, 40}}}})).has_value());
    writeModel("hut", 71, {});
    types::ObjectTypeSpec hut{.id = 20, .nodes = {types::ModelNode{.name = "hut"}}};
    ASSERT_TRUE(objTypeLoad(types::buildMdl({hut})).has_value());
    ASSERT_TRUE(unitTypeLoad(types::buildArm({{.id = 50, .parts = {types::PartSpec{.variants = {20}}}}})).has_value());
    UnitRecord* target = *unitCreate(&view, 50, 2, 3000, 0, 0, 0);
    const int32_t z = target->node->world.t[2];
    // Start and target are both at the height of the unit's node, so the flight is level and goes
    // through the model.
    ShotRecord* shot = fire(shotType(1), {0, 0, z}, {5000, 0, z});
    run(shot);
    EXPECT_EQ(hits, 1u);
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_EQ(damages[0].part, target->node);
    EXPECT_EQ(damages[0].damage, 40);
}

}  // namespace
