// Units: creating a unit with its tree of objects and scene nodes,
// destroying it and every reference to it, remains, full pools, and the
// stored form of the unit table and the object pool.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine3d/model_file.h"
#include "platform/errors.h"
#include "platform/le_bytes.h"
#include "world/saved_sections.h"
#include "world/shots.h"
#include "world/world_fixture.h"

namespace {

using namespace world_test;
using types::ModelNode;
using types::ObjectTypeSpec;
using types::PartSpec;
using types::UnitTypeSpec;

// Ids of the two unit types. The hull's type stores kWreck in its word 0x74, which is how the
// removal test comes by a wreck unit without asking for one.
constexpr uint32_t kTank = 40;
constexpr uint32_t kWreck = 50;

// A tank: a hull (its model with a wheel part of its own and a mount for the
// turret), a turret on the hull's slot 0 with a mount for the gun, a gun. The
// hull leaves a wreck.
class Units : public World {
protected:
    // Builds types from the bottom up: models under ids 70 to 74, object types 10, 11, 12 and 20
    // that name those models, then the two unit types that name the object types. The ASSERTs stop
    // the set-up at once if a table is refused, since no test can create a unit without both.
    void SetUp() override {
        World::SetUp();
        // Point 0x00 places the turret at {0, 0, 40} and point 0x01 the wheel at {10, 0, 20}. The
        // third point, 0x21, serves no child of the hull, but still counts in the node's
        // namedPointCount of 3.
        writeModel("hull", 70, {{0x00, {0, 0, 40}}, {0x01, {10, 0, 20}}, {0x21, {1, 2, 3}}});
        writeModel("wheel", 71, {});
        writeModel("turret", 72, {{0x10, {0, 5, 10}}});
        writeModel("gun", 73, {});
        writeModel("wreck", 74, {});
        // Node 0 lists its children by index, so nodes 1, 2 and 3 take child slots 0, 1 and 2. The
        // entries of kind 1 are mounts for other objects and the named one is a model part of the
        // hull itself. The angles on node 1 must turn up both in the hull's slot and on the
        // turret's node.
        ObjectTypeSpec hull{.id = 10, .objectClass = 1,
                            .nodes = {ModelNode{.children = {1, 2, 3}, .name = "hull"},
                                      ModelNode{.kind = 1, .angles = {0x100, 0x200, 0x300}},
                                      ModelNode{.name = "wheel"}, ModelNode{.kind = 1}}};
        // Pairs of a byte offset in the type record and its value. The tests rely on 0x60 for the
        // hit points, 0x18c for the energy demand, 0x74 for the unit type left as remains, 0x84
        // for the first destruction countdown and bit 0x80 of word 0x68, which lets the children's
        // energy demand count.
        hull.words = {{0x60, 500}, {0x48, 3000}, {0x27c, 100}, {0x74, kWreck}, {0x18c, 20}, {0x68, 0x80},
                      {0x84, 9}, {0x80, 5}};
        ObjectTypeSpec turret{.id = 11, .objectClass = 7,
                              .nodes = {ModelNode{.children = {1}, .name = "turret"}, ModelNode{.kind = 1}}};
        turret.words = {{0x60, 200}, {0x48, 5000}, {0x18c, 3}};
        ObjectTypeSpec gun{.id = 12, .objectClass = 5, .nodes = {ModelNode{.name = "gun"}}};
        gun.words = {{0x60, 50}, {0x18c, 1}};
        ObjectTypeSpec wreck{.id = 20, .objectClass = 12, .nodes = {ModelNode{.name = "wreck"}}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({hull, turret, gun, wreck})).has_value());
        // Children are indices into the parts list, not object ids: part 0 (object type 10)
        // carries part 1 (type 11), which carries part 2 (type 12). This chain gives the hull,
        // turret, gun order in the object pool.
        const UnitTypeSpec tank{.id = kTank, .flags = 1, .category = 3,
                                .parts = {PartSpec{.variants = {10}, .children = {1}},
                                          PartSpec{.variants = {11}, .children = {2}}, PartSpec{.variants = {12}}}};
        const UnitTypeSpec wreckUnit{.id = kWreck, .parts = {PartSpec{.variants = {20}}}};
        ASSERT_TRUE(unitTypeLoad(types::buildArm({tank, wreckUnit})).has_value());
    }

    // Expects success and hands back nullptr on failure, so a failed creation is reported here,
    // and a test that goes on to use the pointer should check it first. The default heading is an
    // arbitrary non-zero value that can be recognised in the node's angles.
    UnitRecord* create(uint32_t player = 1, int32_t x = 5000, int32_t y = -7000, Angle16 heading = 0x1234) {
        Result<UnitRecord*> unit = unitCreate(&view, kTank, player, x, y, heading, 0);
        EXPECT_TRUE(unit.has_value());
        return unit.value_or(nullptr);
    }
};

TEST_F(Units, ATankIsBuiltAsATreeOfObjectsAndNodes) {
    UnitRecord* unit = create(1, 5000, -7000, 0x1234);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit, &unitTable.units[0]);
    // Offsets in the stored form are byte positions plus one, which leaves 0 free to mean no
    // reference. The unit in slot 0 therefore has offset 1, and the gun in object slot 2 has twice
    // the stored object size plus 1.
    EXPECT_EQ(unitOffset(unit), 1u);
    EXPECT_EQ(unit->typeId, kTank);
    EXPECT_EQ(unit->owner, 1u);
    EXPECT_EQ(unit->category, 3u);
    EXPECT_EQ(unit->sightMark, ClassSightBits[1]);
    EXPECT_EQ(unit->goal, (WorldPoint{5000, -7000}));
    // The first way point slot, the one the orders read first.
    EXPECT_EQ(unit->waypoints[0], (WorldPoint{5000, -7000}));
    EXPECT_EQ(unit->waypoints[1], (WorldPoint{}));
    EXPECT_EQ(unit->homePoint, (WorldPoint{5000, -7000}));

    // Objects in pool order: hull, turret, gun.
    ObjectRecord* hull = unit->lead;
    ASSERT_EQ(hull, &objectPool.objects[0]);
    ObjectRecord* turret = hull->slots[0].child;
    ASSERT_EQ(turret, &objectPool.objects[1]);
    ObjectRecord* gun = turret->slots[0].child;
    ASSERT_EQ(gun, &objectPool.objects[2]);
    EXPECT_EQ(usedObjects(), 3u);
    EXPECT_EQ(objOffset(gun), 2 * kStoredObjectBytes + 1);
    EXPECT_EQ(gun->unit, unit);
    EXPECT_EQ(hull->hitPoints, 500);
    EXPECT_EQ(hull->energyDemand, 20);
    EXPECT_EQ(hull->destructionCountdowns[0], 9);
    EXPECT_EQ(hull->shotEmitterCountdown, 1);
    // The hull's third child has no mount point: no slot, no node.
    EXPECT_EQ(hull->attachmentCount, 1u);
    EXPECT_EQ(hull->slots[0].mountAngles, (NodeAngles{0x100, 0x200, 0x300}));

    // Nodes: the hull's node is the unit's, at the head of the active list,
    // with the wheel on child slot 1 and the turret's node on child slot 0.
    SceneNode* node = unit->node;
    ASSERT_EQ(node, hull->node);
    EXPECT_EQ(view.activeHead, node);
    EXPECT_NE(node->flags & kNodeListed, 0u);
    // Player 1's unit carries this flag, while a unit of player 0 does not, as the next test
    // checks.
    EXPECT_NE(node->flags & kNodeOtherPlayer, 0u);
    EXPECT_EQ(node->owner, hull);
    EXPECT_EQ(node->world.t[0], 5000);
    EXPECT_EQ(node->world.t[1], -7000);
    // The heading passed to unitCreate ends up as the third angle. The first two are set by the
    // creation and do not come from the caller.
    EXPECT_EQ(node->angles, (NodeAngles{0, 0x4000, 0x1234}));
    EXPECT_EQ(node->childCount, 3u);
    ASSERT_NE(node->children[1], nullptr);
    EXPECT_EQ(node->children[1]->model, modelFind(71));
    EXPECT_EQ(node->children[1]->parentOffset, (Vec3{10, 0, 20}));
    EXPECT_EQ(node->children[1]->parent, node);
    EXPECT_EQ(node->children[2], nullptr);
    EXPECT_EQ(node->children[0], turret->node);
    EXPECT_EQ(turret->node->parent, node);
    EXPECT_EQ(turret->node->parentOffset, (Vec3{0, 0, 40}));
    // The mount angles are held twice, in the hull's slot and on the turret's node, and both
    // copies must match the type's 0x100, 0x200, 0x300.
    EXPECT_EQ(turret->node->parentAngles, (NodeAngles{0x100, 0x200, 0x300}));
    EXPECT_EQ(gun->node->parent, turret->node);
    EXPECT_EQ(gun->node->parentOffset, (Vec3{0, 5, 10}));
    EXPECT_EQ((turret->node->flags & kNodeListed), 0u);  // only roots are listed
    // Four nodes for three objects: hull, wheel, turret and gun. The wheel belongs to the hull's
    // model, so it takes a node but no object record.
    EXPECT_EQ(freeNodes(view), kNodePoolCount - 4);
    EXPECT_EQ(node->namedPointCount, 3u);

    // 500 for the hull, 200 for the turret and 50 for the gun. A fresh unit and its type must give
    // the same sum.
    EXPECT_EQ(unitHitPoints(unit), 750);
    EXPECT_EQ(unitTypeHitPoints(unitTypeById(kTank).value(), 1), 750);
    // The hull's flag 0x80 counts its children, the turret's does not.
    EXPECT_EQ(unitTypeEnergyDemand(unitTypeById(kTank).value(), 1), 23);
}

TEST_F(Units, PlayersAboveSevenBecomeSevenAndCreationTakesTheFirstFreeSlot) {
    // Owner 9 is out of range and is clamped to 7 rather than refused, so the creation still
    // succeeds.
    UnitRecord* a = create(9);
    UnitRecord* b = create(0);
    UnitRecord* c = create(2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->owner, 7u);
    EXPECT_EQ(b->node->flags & kNodeOtherPlayer, 0u);
    // Leaves traces in slot 1 before it is freed. The next creation must take that slot ahead of
    // the untouched slot 3 and reset the whole record, or the new unit would start with three way
    // points and a target.
    b->waypointCount = 3;
    b->targetUnit = c;
    unitDestroy(b, &view);
    UnitRecord* d = create(3);
    EXPECT_EQ(d, b);
    // Nothing of the slot's earlier unit is carried over.
    EXPECT_EQ(d->waypointCount, 0u);
    EXPECT_EQ(d->targetUnit, nullptr);
}

TEST_F(Units, TheReceivedCountRisesOnlyForTheLocalPlayer) {
    view.localPlayerIndex = 2;
    // Only the third call may count. The first has the received flag but belongs to player 1, and
    // the second belongs to local player 2 but lacks the flag. The count is kept on the object
    // type, here that of the hull, and not on the unit.
    ASSERT_TRUE(unitCreate(&view, kTank, 1, 0, 0, 0, kUnitCreateReceived).has_value());
    ASSERT_TRUE(unitCreate(&view, kTank, 2, 0, 0, 0, 0).has_value());
    ASSERT_TRUE(unitCreate(&view, kTank, 2, 0, 0, 0, kUnitCreateReceived).has_value());
    EXPECT_EQ(objTypeById(10).value()->receivedCount, 1u);
}

// Records the calls that unitDestroy makes through the unitRoutines slots. The slots take plain
// functions with no object behind them, so the records are static. They outlast a test, which is
// why a test must clear them before it starts counting.
struct Forgotten {
    static inline std::vector<UnitRecord*> selections;
    static inline std::vector<UnitRecord*> groups;
    static inline uint32_t refreshes = 0;
    static void selection(UnitRecord* unit) { selections.push_back(unit); }
    static void group(UnitRecord* unit) { groups.push_back(unit); }
    static void refresh() { ++refreshes; }
};

TEST_F(Units, DestroyingAUnitFreesEverythingAndClearsEveryReference) {
    Forgotten::selections.clear();
    Forgotten::groups.clear();
    Forgotten::refreshes = 0;
    SlotOverride s(unitRoutines.selectionForget, Forgotten::selection);
    SlotOverride g(unitRoutines.playerForgetUnit, Forgotten::group);
    SlotOverride p(unitRoutines.panelsRefresh, Forgotten::refresh);
    UnitRecord* victim = create(1);
    UnitRecord* hunter = create(2);
    UnitRecord* bystander = create(3);
    // kAttackUnit and the bits 0x4 and 0x8 belong to the attack on the victim and must go with it.
    // Bit 0x40 stands for the rest of the mode and must survive.
    hunter->attackMode = kAttackUnit | 0x4 | 0x8 | 0x40;
    hunter->targetUnit = victim;
    hunter->aiTarget = victim;
    bystander->attackMode = 0;  // a target without the unit attack bit stays
    bystander->targetUnit = victim;
    // A factory of the hunter producing the victim.
    hunter->lead->type = objTypeById(10).value();
    // Works on a local copy of the type, because all three hulls share the record of type 10.
    // Changing the class there would turn the victim and the bystander into factories too.
    ObjectType factoryType = *hunter->lead->type;
    factoryType.objectClass = 13;
    hunter->lead->type = &factoryType;
    // A class word holds the product as a stored offset, not as a pointer. The victim sits in slot
    // 0, so the word is 1 and must fall to 0, or the factory would go on naming whatever unit
    // takes the slot next.
    objClassWord(*hunter->lead, 0x6c) = unitOffset(victim);
    view.hoverUnit = victim;

    unitDestroy(victim, &view);
    // Puts the shared type back before the hunter is destroyed below, as the copy is a local of
    // this test and must not be left behind in the object pool.
    hunter->lead->type = objTypeById(10).value();

    EXPECT_EQ(victim->node, nullptr);
    EXPECT_EQ(victim->lead, nullptr);
    EXPECT_EQ(usedUnits(), 2u);
    EXPECT_EQ(usedObjects(), 6u);
    // Three tanks take twelve nodes and nine objects. Without the victim's four nodes and three
    // objects, eight nodes and six objects stay in use.
    EXPECT_EQ(freeNodes(view), kNodePoolCount - 8);
    EXPECT_EQ(view.hoverUnit, nullptr);
    EXPECT_EQ(hunter->targetUnit, nullptr);
    EXPECT_EQ(hunter->aiTarget, nullptr);
    EXPECT_EQ(hunter->attackMode, 0x40u);
    EXPECT_EQ(bystander->targetUnit, victim);
    EXPECT_EQ(objClassWord(*hunter->lead, 0x6c), 0u);
    EXPECT_EQ(Forgotten::selections, std::vector<UnitRecord*>{victim});
    EXPECT_EQ(Forgotten::groups, std::vector<UnitRecord*>{victim});
    EXPECT_EQ(Forgotten::refreshes, 1u);
    // No remains: the unit was destroyed, not its lead removed.
    for (SceneNode* n = view.activeHead; n != nullptr; n = n->next) {
        // Every root still listed must be owned by a hull. A wreck made by mistake would show up
        // here as an object of type 20.
        EXPECT_EQ(static_cast<ObjectRecord*>(n->owner)->type->id, 10u);
    }

    unitDestroy(hunter, &view);
    unitDestroy(bystander, &view);
    EXPECT_EQ(usedObjects(), 0u);
    EXPECT_EQ(freeNodes(view), kNodePoolCount);
    EXPECT_EQ(view.activeHead, nullptr);
}

TEST_F(Units, ShotsInFlightLetGoOfADestroyedShooter) {
    UnitRecord* victim = create(1);
    UnitRecord* other = create(2);
    // The shots are locals that no table knows. The view can reach them only through the owner
    // field of their nodes, so those nodes have to be linked and marked as shots before the unit
    // is destroyed.
    ShotRecord shots[2]{};
    shots[0].shooter = victim;
    shots[1].shooter = other;
    SceneNode* nodes[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        nodes[i] = nodeAlloc(&view).value();
        nodeLink(nodes[i]);
        nodes[i]->kind = kNodeKindShot;
        nodes[i]->owner = &shots[i];
        shots[i].node = nodes[i];
    }
    unitDestroy(victim, &view);
    // The slot is free for the next unit, which must not inherit the shot.
    EXPECT_EQ(shots[0].shooter, nullptr);
    EXPECT_EQ(shots[1].shooter, other);
    // The nodes are freed while the shots still exist, so the view's list keeps no owner pointers
    // into this test's stack.
    for (SceneNode* node : nodes) nodeFree(node);
    unitDestroy(other, &view);
}

TEST_F(Units, RemovingALeadObjectLeavesTheRemainsForPlayerZero) {
    UnitRecord* unit = create(4, 1000, 2000, 0x777);
    ObjectRecord* turret = unit->lead->slots[0].child;
    // A part removed on its own leaves the unit standing.
    objRemoveTree(turret, &view);
    EXPECT_EQ(unit->lead->slots[0].child, nullptr);
    EXPECT_EQ(unit->node->children[0], nullptr);
    EXPECT_EQ(usedObjects(), 1u);

    objRemoveTree(unit->lead, &view);
    EXPECT_EQ(usedUnits(), 1u);
    UnitRecord& remains = unitTable.units[1];  // the lead's slot was still taken while the remains were made
    ASSERT_NE(remains.node, nullptr);
    EXPECT_EQ(remains.typeId, kWreck);
    EXPECT_EQ(remains.owner, 0u);
    // The remains take position and heading from the removed lead, but not its owner: the tank
    // belonged to player 4 and the wreck goes to player 0.
    EXPECT_EQ(remains.node->world.t[0], 1000);
    EXPECT_EQ(remains.node->world.t[1], 2000);
    EXPECT_EQ(remains.node->angles.heading, 0x777);
    EXPECT_EQ(unit->node, nullptr);
    EXPECT_EQ(view.activeHead, remains.node);

    // A lead flagged gone leaves nothing.
    remains.lead->type = objTypeById(10).value();
    remains.lead->flags |= kObjGone;
    objRemoveTree(remains.lead, &view);
    EXPECT_EQ(usedUnits(), 0u);
    EXPECT_EQ(usedObjects(), 0u);
}

TEST_F(Units, SelfDestructMarksEveryLivingObjectForDismantling) {
    UnitRecord* unit = create();
    ObjectRecord* gun = unit->lead->slots[0].child->slots[0].child;
    // The gun is already destroyed when the order comes. Its flags must stay exactly as they are,
    // which shows that the walk over the tree skips dead objects instead of adding the recycling
    // and no-repair flags to them.
    gun->flags = kObjDestroyed;
    unitSelfDestruct(unit, &view);
    EXPECT_EQ(unit->lead->flags, kObjDestroyed | kObjRecycling | kObjNoRepair);
    EXPECT_EQ(gun->flags, kObjDestroyed);
}

TEST_F(Units, AFailedCreationLeavesNothingBehind) {
    struct Case {
        const char* what;
        // The counts set the step at which creation fails. The hull takes two nodes, one of them
        // for the wheel, so a pool of 2 runs out at the turret and a pool of 3 at the gun. Leaving
        // two objects free lets the hull and turret through and stops at the gun.
        uint32_t nodeCount;  // of the view's pool
        uint32_t takenObjects;
        ErrorNumber error;
    };
    const Case cases[] = {
        {"node pool full at the hull", 0, 0, kErrNodePoolFull},
        {"node pool full at the turret", 2, 0, kErrNodePoolFull},
        {"node pool full at the gun", 3, 0, kErrNodePoolFull},
        {"object pool full at the gun", kNodePoolCount, kObjectPoolCount - 2, kErrObjectPoolFull},
        {"object pool full", kNodePoolCount, kObjectPoolCount, kErrObjectPoolFull},
    };
    SceneNode* const nodes = view.nodeArray;
    // Only the address of this node matters. A unit or object slot counts as taken when its node
    // pointer is not null, so pointing slots at it fills a table without building anything.
    SceneNode stand{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewSetNodePool(&view, nodes, c.nodeCount);
        // Takes slots from the end of the pool, so the free ones are the first. With
        // kObjectPoolCount - 2 taken, the loop starts at index 2 and leaves slots 0 and 1 to the
        // creation.
        for (uint32_t i = kObjectPoolCount - c.takenObjects; i < kObjectPoolCount; ++i) objectPool.objects[i].node = &stand;
        EXPECT_EQ(unitCreate(&view, kTank, 1, 0, 0, 0, 0).error(), c.error);
        EXPECT_EQ(usedUnits(), 0u);
        // Only the slots marked above may still be in use. A higher count would mean that parts
        // built before the failure had been left in the pool.
        EXPECT_EQ(usedObjects(), c.takenObjects);
        EXPECT_EQ(freeNodes(view), c.nodeCount);
        EXPECT_EQ(view.activeHead, nullptr);
        // Empties the pool again, so the next case starts from its own count and not from the
        // slots of the last one.
        for (uint32_t i = 0; i < kObjectPoolCount; ++i) objectPool.objects[i].node = nullptr;
    }
    viewSetNodePool(&view, nodes, kNodePoolCount);

    EXPECT_EQ(unitCreate(&view, 999, 1, 0, 0, 0, 0).error(), kErrUnitTypeUnknown);
    // The unknown id is also left as text in the first error argument line, for the message shown
    // to the user.
    EXPECT_EQ(std::u16string(errorArgLines.line[0]), u"999");
    for (uint32_t i = 0; i < kUnitTableCount; ++i) unitTable.units[i].node = &stand;
    EXPECT_EQ(unitCreate(&view, kTank, 1, 0, 0, 0, 0).error(), kErrUnitTableFull);
    for (uint32_t i = 0; i < kUnitTableCount; ++i) unitTable.units[i].node = nullptr;
    EXPECT_EQ(usedObjects(), 0u);
}

// Stands in for the production queue and answers yes for exactly one pair, player 5 and the wreck
// type.
bool queuedForPlayerFive(const UnitType* type, uint32_t player) { return player == 5 && type->id == kWreck; }

TEST_F(Units, AProducerMakingATypeCountsAsProductionWithoutAQueue) {
    const UnitType* tank = unitTypeById(kTank).value();
    const UnitType* wreck = unitTypeById(kWreck).value();
    UnitRecord* factory = create(3);
    // The turret is turned into a producer through a copy of its type, so the shared record of
    // type 11 keeps its class.
    ObjectType producerType = *factory->lead->slots[0].child->type;
    producerType.objectClass = 11;
    ObjectRecord* producer = factory->lead->slots[0].child;
    ObjectType* was = producer->type;
    producer->type = &producerType;
    // Word 0x60 names the type being made, and word 0xb8 tells whether work is under way. The type
    // alone is not enough, as the check before the second word is set shows.
    objClassWord(*producer, 0x60) = kTank;
    EXPECT_FALSE(playerTypeInProduction(tank, 3));  // not producing yet
    objClassWord(*producer, 0xb8) = 1;
    EXPECT_TRUE(playerTypeInProduction(tank, 3));
    EXPECT_FALSE(playerTypeInProduction(tank, 4));  // another player's
    EXPECT_FALSE(playerTypeInProduction(wreck, 3));
    // Set only after the producer checks, so those had to succeed without the queue. Player 5 owns
    // no unit here, so this answer can come from the queue alone.
    SlotOverride queued(unitRoutines.productionQueued, queuedForPlayerFive);
    EXPECT_TRUE(playerTypeInProduction(wreck, 5));
    // The copied type is a local of this test, so the object must not keep pointing at it.
    producer->type = was;
}

TEST_F(Units, APartWithoutAModelIsRefused) {
    // Two ways of having no model: an object type with no nodes at all, and one whose first node
    // is a mount.
    ObjectTypeSpec bare{.id = 30};
    ObjectTypeSpec mountOnly{.id = 31, .nodes = {ModelNode{.kind = 1}}};
    ASSERT_TRUE(objTypeLoad(types::buildMdl({bare, mountOnly})).has_value());
    const UnitTypeSpec onBare{.id = 60, .parts = {PartSpec{.variants = {10}, .children = {1}}, PartSpec{.variants = {30}}}};
    const UnitTypeSpec leadMount{.id = 61, .parts = {PartSpec{.variants = {31}}}};
    ASSERT_TRUE(unitTypeLoad(types::buildArm({onBare, leadMount})).has_value());
    // Unit type 60 fails at its second part, when its hull has already been built. The counts
    // below show that the hull's object and nodes were given back as well.
    EXPECT_EQ(unitCreate(&view, 60, 1, 0, 0, 0, 0).error(), kErrObjTypeUnknown);
    EXPECT_EQ(unitCreate(&view, 61, 1, 0, 0, 0, 0).error(), kErrObjTypeUnknown);
    EXPECT_EQ(usedUnits(), 0u);
    EXPECT_EQ(usedObjects(), 0u);
    EXPECT_EQ(freeNodes(view), kNodePoolCount);
}

TEST_F(Units, LooksGoOnEveryNodeOfTheTree) {
    UnitRecord* unit = create();
    // The look is only stored and compared here, so the addresses of two bytes are enough and no
    // real texture set or palette is needed.
    uint8_t sheet = 0, colours = 0;
    auto* textures = reinterpret_cast<TextureSet*>(&sheet);
    auto* palette = reinterpret_cast<PaletteFile*>(&colours);
    nodeSetPlayerLook(unit->node, textures, palette);
    const SceneNode* gunNode = unit->lead->slots[0].child->slots[0].child->node;
    EXPECT_EQ(gunNode->textures, textures);
    EXPECT_EQ(gunNode->palette, palette);
    // The wheel is a node without an object of its own, so it is reached only if the walk follows
    // the nodes and not the objects.
    EXPECT_EQ(unit->node->children[1]->textures, textures);
}

TEST_F(Units, ShotsRecoilOnlyWithTicksAndStep) {
    UnitRecord* unit = create();
    // With zero ticks the whole shot is ignored, so the step stays 0 although 5 was passed.
    unitNoteShot(unit, 0, 5, 0x100);
    EXPECT_EQ(unit->recoilStep, 0);
    unitNoteShot(unit, 4, 5, 0x100);
    EXPECT_EQ(unit->recoilTicks, 4);
    EXPECT_EQ(unit->recoilStep, 5);
    EXPECT_EQ(unit->recoilHeading, 0x100);
}

// ---- Stored forms --------------------------------------------------------------------

TEST(StoredUnit, EveryFieldAtItsOffset) {
    // The fields get different values, so two fields swapped in the layout cannot pass for each
    // other. Negative values show that signed fields are stored as 32-bit two's complement: -0x15
    // reads back as 0xffffffeb.
    UnitRecord u{};
    u.category = 0x11;
    u.owner = 5;
    u.reserved10[1] = 0x12;
    u.orderFlags = 0x13;
    u.targetPoint = {0x14, -0x15, 0x16};
    u.attackMode = 0x17;
    u.recoilHeading = -0x18;
    u.sightRadius = 0x19;
    u.seenBy = 0x1a;
    u.nextWaypoint = {0x1b, 0x1c};
    u.homePoint = {0x1d, 0x1e};
    u.aiRatings[2] = 0x1f;
    u.aiCounter = 0x20;
    u.aiGroupFlags = 1;
    u.sightMark = 0x90;
    u.typeId = 0x21;
    u.waypointCount = 2;
    u.goal = {0x22, 0x23};
    u.waypoints[7] = {0x24, 0x25};
    u.attack[0] = -0x26;
    u.attack[7] = 0x27;
    // Pointers have no stored form, so the references travel beside the record as offsets plus
    // one. A stored unit is 0x120 bytes long, so 0x121 names the second unit and 0x241 the third.
    const StoredUnitRefs refs{.lead = 0x401, .node = 0x301, .targetUnit = 0x121, .aiTarget = 0x241};
    std::array<uint8_t, kStoredUnitBytes> bytes{};
    // The fill exposes bytes that the store does not write. The words at 0x10 and 0x40 must come
    // out as 0, and the second buffer, which starts out as zeros, could not equal this one if any
    // byte were skipped.
    bytes.fill(0xcc);
    unitStoreFields(u, refs, bytes);
    const std::pair<uint32_t, uint32_t> words[] = {
        {0x00, 0x401}, {0x04, 0x301}, {0x08, 0x11}, {0x0c, 5},     {0x14, 0x12},       {0x18, 0x13},
        {0x1c, 0x121}, {0x20, 0x14},  {0x24, 0xffffffeb}, {0x28, 0x16}, {0x2c, 0x17}, {0x34, 0xffffffe8},
        {0x44, 0x19},  {0x50, 0x1a},  {0x58, 0x1b},  {0x5c, 0x1c},  {0x78, 0x1d},  {0x7c, 0x1e},
        {0x88, 0x1f},  {0x8c, 0x20},  {0x94, 1},     {0x98, 0x241}, {0x9c, 0x90},  {0xa0, 0x21},
        {0xa8, 2},     {0xb8, 0x22},  {0xbc, 0x23},  {0xf8, 0x24},  {0xfc, 0x25},  {0x100, 0xffffffda},
        {0x11c, 0x27}, {0x40, 0},     {0x10, 0},
    };
    for (const auto& [offset, value] : words) EXPECT_EQ(loadLe32(bytes.data() + offset), value) << std::hex << offset;
    UnitRecord back{};
    const StoredUnitRefs backRefs = unitLoadFields(bytes, back);
    EXPECT_EQ(backRefs.lead, refs.lead);
    EXPECT_EQ(backRefs.aiTarget, refs.aiTarget);
    std::array<uint8_t, kStoredUnitBytes> again{};
    unitStoreFields(back, backRefs, again);
    EXPECT_EQ(again, bytes);
}

TEST(StoredObject, EveryFieldAtItsOffset) {
    ObjectRecord o{};
    o.attachmentCount = 2;
    o.classWork[1] = 0x11;
    o.classWords30[1] = 0x12;
    o.hitPoints = -0x13;
    o.destructionCountdowns[7] = 0x14;
    o.classWords60[3] = 0x15;  // 0x6c
    o.emitterPointIndex = 0x16;
    o.flags = 0x48;
    o.energyDemand = 0x17;
    o.research[4] = 0x18;
    o.classWords114[1] = 0x19;  // 0x118
    o.slots[5].childIndex = 4;
    o.slots[5].mountAngles = {0x1a, -0x1b, 0x1c};
    // The type is stored as its id and not as an offset, while the others are offsets plus one.
    // With 0x200 bytes to a stored object, 0x201 names the second object and 0x601 the fourth.
    // Only the sixth slot is filled, so that its place at the end of the record is tested.
    const StoredObjectRefs refs{.type = 77, .node = 0x101, .unit = 0x121, .cause = 0x201, .dockLink = 0x401,
                                .slotChild = {0, 0, 0, 0, 0, 0x601}, .slotParentNode = {0, 0, 0, 0, 0, 0x201}};
    std::array<uint8_t, kStoredObjectBytes> bytes{};
    bytes.fill(0xcc);
    objStoreFields(o, refs, bytes);
    const std::pair<uint32_t, uint32_t> words[] = {
        {0x00, 77},    {0x04, 0x101}, {0x08, 0x121}, {0x0c, 2},     {0x14, 0x11},       {0x34, 0x12},
        {0x38, 0x201}, {0x3c, 0xffffffed}, {0x5c, 0x14}, {0x6c, 0x15}, {0xe0, 0x16},     {0xec, 0x48},
        {0xf0, 0x401}, {0xf4, 0x17},  {0x110, 0x18}, {0x118, 0x19}, {0x1e0, 0x601},     {0x1e4, 0},
        {0x1e8, 0x201}, {0x1ec, 4},   {0x1f0, 0x1a}, {0x1f4, 0xffffffe5}, {0x1f8, 0x1c}, {0x1fc, 0},
    };
    for (const auto& [offset, value] : words) EXPECT_EQ(loadLe32(bytes.data() + offset), value) << std::hex << offset;
    ObjectRecord back{};
    const StoredObjectRefs backRefs = objLoadFields(bytes, back);
    std::array<uint8_t, kStoredObjectBytes> again{};
    objStoreFields(back, backRefs, again);
    EXPECT_EQ(again, bytes);
}

TEST_F(Units, TheTableAndThePoolSurviveTheirStoredForm) {
    std::vector<uint8_t> army(kUnitTableStoredBytes, 0xcc);
    std::vector<uint8_t> modul(kObjectPoolStoredBytes, 0xcc);
    ASSERT_EQ(unitToOffsets(army).value(), kUnitTableStoredBytes);
    // An empty table is stored as zeros throughout, so the section holds nothing of what the
    // buffer contained before.
    EXPECT_TRUE(std::all_of(army.begin(), army.end(), [](uint8_t b) { return b == 0; }));

    UnitRecord* a = create(1);
    UnitRecord* b = create(2);
    a->attackMode = kAttackUnit;
    a->targetUnit = b;
    b->aiTarget = a;
    a->lead->dockLink = b->lead;
    ASSERT_TRUE(unitToOffsets(army).has_value());
    ASSERT_TRUE(objToOffsets(&view, modul).has_value());
    EXPECT_EQ(loadLe32(army.data() + stored_unit::kTargetUnit), unitOffset(b));
    EXPECT_EQ(loadLe32(army.data() + stored_unit::kLead), 1u);
    EXPECT_EQ(loadLe32(army.data() + stored_unit::kNode), nodeOffset(&view, a->node));
    EXPECT_EQ(loadLe32(modul.data() + stored_object::kType), 10u);
    EXPECT_EQ(loadLe32(modul.data() + stored_object::kDockLink), objOffset(b->lead));

    // Six of the eight copied records are in use, three for each tank. The copy keeps the pointers
    // from before the wipe for comparison with the loaded ones.
    const std::vector<ObjectRecord> objectsBefore(objectPool.objects, objectPool.objects + 8);
    std::fill(unitTable.units, unitTable.units + kUnitTableCount, UnitRecord{});
    std::fill(objectPool.objects, objectPool.objects + kObjectPoolCount, ObjectRecord{});
    // The units load while the object pool is still wiped, so their leads are resolved by position
    // alone. The pointers a and b stay good throughout, because the tables are fixed arrays and
    // each unit returns to its own slot.
    ASSERT_TRUE(unitFromOffsets(army).has_value());
    ASSERT_TRUE(objFromOffsets(&view, modul).has_value());
    EXPECT_EQ(a->targetUnit, b);
    EXPECT_EQ(b->aiTarget, a);
    EXPECT_EQ(a->lead, &objectPool.objects[0]);
    EXPECT_EQ(a->lead->dockLink, b->lead);
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const ObjectRecord& was = objectsBefore[i];
        const ObjectRecord& now = objectPool.objects[i];
        EXPECT_EQ(now.type, was.type);
        EXPECT_EQ(now.node, was.node);
        EXPECT_EQ(now.unit, was.unit);
        EXPECT_EQ(now.attachmentCount, was.attachmentCount);
        for (uint32_t s = 0; s < kObjectAttachmentSlots; ++s) {
            // Child, point and parent node are compared as pointers, so loading must lead back to
            // the very same records and not to equal copies.
            EXPECT_EQ(now.slots[s].child, was.slots[s].child);
            EXPECT_EQ(now.slots[s].point, was.slots[s].point);
            EXPECT_EQ(now.slots[s].parentNode, was.slots[s].parentNode);
        }
    }
    EXPECT_EQ(usedObjects(), 6u);

    // The node pool's stored form names the objects as owners and the
    // owners' players, and restores both with the player's look.
    uint8_t sheet = 0;
    // A node's textures are stored as the number of the owner's player, here 2, and looked up in
    // this table on loading. The table therefore needs an entry for player 2 before the nodes are
    // restored.
    UnitLookTable[2].textures = reinterpret_cast<TextureSet*>(&sheet);
    std::vector<uint8_t> nodes(kNodePoolStoredBytes);
    ASSERT_TRUE(nodeToOffsets(&view, nodes).has_value());
    // nodeOffset counts from one, so 1 is taken off to get the node's byte position in the section
    // before the field's own offset is added.
    EXPECT_EQ(loadLe32(nodes.data() + (nodeOffset(&view, b->node) - 1) + kStoredNodeOwner), objOffset(b->lead));
    EXPECT_EQ(loadLe32(nodes.data() + (nodeOffset(&view, b->node) - 1) + kStoredNodeTextures), 2u);
    std::fill(view.nodeArray, view.nodeArray + kNodePoolCount, SceneNode{});
    ASSERT_TRUE(nodeFromOffsets(&view, nodes).has_value());
    EXPECT_EQ(b->node->owner, b->lead);
    EXPECT_EQ(b->node->textures, UnitLookTable[2].textures);
    EXPECT_EQ(b->node->namedPointCount, 3u);
    EXPECT_EQ(view.activeHead, b->node);
    // The table outlives this test and the byte it points at does not.
    UnitLookTable[2].textures = nullptr;

    // A stored object whose type is gone refuses the section: its unit,
    // its parent's slot and its nodes would still name it.
    types::put32(modul, kStoredObjectBytes + stored_object::kType, 4444);
    EXPECT_EQ(objFromOffsets(&view, modul).error(), kErrObjSectionDamaged);
    EXPECT_NE(objectPool.objects[1].node, nullptr);
    EXPECT_EQ(usedObjects(), 6u);
}

TEST_F(Units, DamagedStoredFormsAreRefusedAndChangeNothing) {
    UnitRecord* unit = create(1);
    std::vector<uint8_t> army(kUnitTableStoredBytes);
    std::vector<uint8_t> modul(kObjectPoolStoredBytes);
    ASSERT_TRUE(unitToOffsets(army).has_value());
    ASSERT_TRUE(objToOffsets(&view, modul).has_value());
    struct Damage {
        const char* what;
        bool units;  // else objects
        uint32_t offset;
        uint32_t value;
    };
    // Each entry changes one word of the first record. A reference is good only if it is 0 or a
    // whole number of records plus one: with units of 0x120 bytes, 1 and 0x121 are good and 0x100
    // lies between two units. The size of a whole table plus one would name the slot just past its
    // end, and kPlayerCount is the first owner out of range.
    const Damage damages[] = {
        {"unit node between nodes", true, stored_unit::kNode, 2},
        {"unit node beyond the pool", true, stored_unit::kNode, kNodePoolCount * kStoredNodeBytes + 1},
        {"lead beyond the pool", true, stored_unit::kLead, kObjectPoolStoredBytes + 1},
        {"target between units", true, stored_unit::kTargetUnit, 0x100},
        {"ai target beyond the table", true, stored_unit::kAiTarget, kUnitTableStoredBytes + 1},
        {"object node between nodes", false, stored_object::kNode, 0x81},
        {"object unit between units", false, stored_object::kUnit, 0x11},
        {"cause between objects", false, stored_object::kCause, 0x100},
        {"dock link beyond the pool", false, stored_object::kDockLink, kObjectPoolStoredBytes + 1},
        {"slot child between objects", false, stored_object::kSlots + stored_object::kSlotChild, 3},
        {"slot parent node beyond the pool", false, stored_object::kSlots + stored_object::kSlotParentNode,
         0xfffffff1u},
        {"slot child index beyond the node", false, stored_object::kSlots + stored_object::kSlotChildIndex, 13},
        {"a unit without a lead", true, stored_unit::kLead, 0},
        {"an owner beyond the players", true, stored_unit::kOwner, kPlayerCount},
        {"an object type that is gone", false, stored_object::kType, 4444},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // A fresh copy for every case, so only one word is ever wrong and the refusal can be put
        // down to it.
        std::vector<uint8_t> bytes = d.units ? army : modul;
        types::put32(bytes, d.offset, d.value);
        if (d.units) {
            EXPECT_EQ(unitFromOffsets(bytes).error(), kErrUnitSectionDamaged);
        } else {
            EXPECT_EQ(objFromOffsets(&view, bytes).error(), kErrObjSectionDamaged);
        }
        EXPECT_EQ(unitTable.units[0].lead, unit->lead);
        EXPECT_EQ(objectPool.objects[0].node, unit->node);
    }
    // One byte too few and one too many are both reported as a wrong size, which is a different
    // error from damaged contents. Storing into a buffer that is too small is refused in the same
    // way.
    army.pop_back();
    EXPECT_EQ(unitFromOffsets(army).error(), kErrUnitSectionSize);
    modul.push_back(0);
    EXPECT_EQ(objFromOffsets(&view, modul).error(), kErrObjSectionSize);
    std::vector<uint8_t> small(16);
    EXPECT_EQ(unitToOffsets(small).error(), kErrUnitSectionSize);
    EXPECT_EQ(objToOffsets(&view, small).error(), kErrObjSectionSize);
}

// The three sections of a saved world, stored from a running one.
struct StoredWorld {
    std::vector<uint8_t> nodes = std::vector<uint8_t>(kNodePoolStoredBytes);
    std::vector<uint8_t> army = std::vector<uint8_t>(kUnitTableStoredBytes);
    std::vector<uint8_t> modul = std::vector<uint8_t>(kObjectPoolStoredBytes);
    SavedWorldSections sections() const { return {nodes, army, modul}; }
};

TEST_F(Units, TheSavedSectionsAreCheckedAgainstEachOtherBeforeAnyIsApplied) {
    UnitRecord* a = create(1);
    UnitRecord* b = create(2);
    a->attackMode = kAttackUnit;
    a->targetUnit = b;
    StoredWorld w;
    ASSERT_TRUE(nodeToOffsets(&view, w.nodes).has_value());
    ASSERT_TRUE(unitToOffsets(w.army).has_value());
    ASSERT_TRUE(objToOffsets(&view, w.modul).has_value());
    // The untouched sections must pass first. Otherwise the refusals below could come from
    // something other than the one changed word.
    ASSERT_TRUE(savedSectionsCheck(&view, w.sections()).has_value());

    // Byte positions of three records, with the one that offsets carry taken off, ready for adding
    // a field offset. Where such a position is written as a reference, as in the lead entries, the
    // one is added back.
    const uint32_t aNode = nodeOffset(&view, a->node) - 1;
    const uint32_t bLead = objOffset(b->lead) - 1;
    const uint32_t turret = objOffset(a->lead->slots[0].child) - 1;
    // The two tanks fill object slots 0 to 5, so slot 100 is empty. The reference is well formed
    // and inside the pool, and only a look at the record it names shows that nothing is there.
    const uint32_t freeObject = 100 * kStoredObjectBytes + 1;
    enum Section { kNodes, kUnits, kObjects };
    struct Damage {
        const char* what;
        Section section;
        uint32_t offset;
        uint32_t value;
        ErrorNumber error;
    };
    // Most of these values would pass a check of one section alone, as they name real slots. The
    // faults show only between sections: a turret as lead belongs to the right unit but does not
    // stand on the unit's node, and unit slot 9 exists but holds no unit.
    const Damage damages[] = {
        {"a lead in a free slot", kUnits, stored_unit::kLead, freeObject, kErrUnitSectionDamaged},
        {"another unit's lead", kUnits, stored_unit::kLead, bLead + 1, kErrUnitSectionDamaged},
        {"a lead off the unit's node", kUnits, stored_unit::kLead, turret + 1, kErrUnitSectionDamaged},
        {"a unit on a shot's node", kNodes, aNode + kStoredNodeKind, kNodeKindShot, kErrUnitSectionDamaged},
        {"a unit on a free node", kNodes, aNode + kStoredNodeFlags, 0, kErrUnitSectionDamaged},
        {"a unit type that is gone", kUnits, stored_unit::kTypeId, 4444, kErrUnitSectionDamaged},
        {"a target in a free slot", kUnits, stored_unit::kTargetUnit, 9 * kStoredUnitBytes + 1,
         kErrUnitSectionDamaged},
        {"an object of a free unit slot", kObjects, turret + stored_object::kUnit, 9 * kStoredUnitBytes + 1,
         kErrObjSectionDamaged},
        {"an object on another object's node", kObjects, turret + stored_object::kNode, aNode + 1,
         kErrUnitSectionDamaged},
        {"a slot child in a free slot", kObjects, stored_object::kSlots + stored_object::kSlotChild, freeObject,
         kErrObjSectionDamaged},
        {"a cause in a free slot", kObjects, stored_object::kCause, freeObject, kErrObjSectionDamaged},
        {"a node owned by a free object", kNodes, aNode + kStoredNodeOwner, freeObject, kErrUnitSectionDamaged},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        StoredWorld bad = w;
        std::vector<uint8_t>& bytes = d.section == kNodes ? bad.nodes : d.section == kUnits ? bad.army : bad.modul;
        types::put32(bytes, d.offset, d.value);
        const Result<> checked = savedSectionsCheck(&view, bad.sections());
        ASSERT_FALSE(checked.has_value());
        EXPECT_TRUE(checked.error() == kErrUnitSectionDamaged || checked.error() == kErrObjSectionDamaged);
        // Restoring must refuse with the same error as the check, and before it writes anything,
        // so the running world keeps its links between unit, node and object.
        EXPECT_EQ(savedSectionsRestore(&view, bad.sections()).error(), checked.error());
        // Nothing was applied.
        EXPECT_EQ(unitTable.units[0].lead, a->lead);
        EXPECT_EQ(a->node->owner, a->lead);
        EXPECT_EQ(a->targetUnit, b);
    }

    // The sound set restores whole.
    std::fill(unitTable.units, unitTable.units + kUnitTableCount, UnitRecord{});
    ASSERT_TRUE(savedSectionsRestore(&view, w.sections()).has_value());
    EXPECT_EQ(a->targetUnit, b);
    EXPECT_EQ(a->lead->unit, a);
    EXPECT_EQ(a->node->owner, a->lead);
    EXPECT_EQ(b->lead->node, b->node);

    StoredWorld cut = w;
    // A section that is one byte short is reported as a wrong size and not as damage.
    cut.army.pop_back();
    EXPECT_EQ(savedSectionsCheck(&view, cut.sections()).error(), kErrUnitSectionSize);
}

}  // namespace
