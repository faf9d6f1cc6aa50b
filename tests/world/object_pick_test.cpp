/*
 * Tests how a pick chooses among objects: a scene node gets its rank from the class of the object
 * that owns it, and the picking code asks for that rank through a routine slot. The first case
 * calls the ranking directly on a hand-built chain of node, object and type. The second shows that
 * allocating the object pool fills the slot. The fixture then loads two unit types and picks at
 * the screen centre, once by rank and once by depth.
 */
#include "world/object_pick.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine3d/camera.h"
#include "engine3d/object_picking.h"
#include "platform/memory.h"
#include "support/slot_override.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/world_fixture.h"

namespace {

TEST(ObjPickPriority, TheClassEntryOfTheNodesObject) {
    struct Case {
        uint32_t objectClass;
        uint32_t priority;
    };
    // 23 is the last class; 24 and 0xffffffff lie past it and must rank 0 instead of reading
    // beyond the class entries.
    const Case cases[] = {{0, 0}, {1, 2}, {9, 2}, {11, 1}, {12, 0}, {23, 1}, {24, 0}, {0xffffffffu, 0}};
    ObjectType type{};
    ObjectRecord object{};
    object.type = &type;
    SceneNode node{};
    node.kind = kNodeKindUnitPart;
    node.owner = &object;
    for (const Case& c : cases) {
        type.objectClass = c.objectClass;
        EXPECT_EQ(objPickPriority(node), c.priority) << c.objectClass;
    }
    // Nothing to rank: no type, no object, or not a unit part.
    type.objectClass = 1;
    node.kind = kNodeKindShot;
    EXPECT_EQ(objPickPriority(node), 0u);
    // The kind is put back so that the missing type alone brings the 0.
    node.kind = kNodeKindUnitPart;
    object.type = nullptr;
    EXPECT_EQ(objPickPriority(node), 0u);
    node.owner = nullptr;
    EXPECT_EQ(objPickPriority(node), 0u);
}

uint32_t other(const SceneNode&) { return 7; }

TEST(ObjPickPriority, TheObjectPoolGivesItToThePicking) {
    // The slot starts with a different routine, so the check below passes only if objPoolAlloc
    // replaced it.
    SlotOverride<decltype(pickWorldRoutines.pickPriorityOf)> before{pickWorldRoutines.pickPriorityOf, other};
    memInit();
    ASSERT_TRUE(objPoolAlloc().has_value());
    EXPECT_TRUE(pickWorldRoutines.pickPriorityOf.holds(objPickPriority));
    objPoolFree();
    memShutdown();
}

// Two units in a row in front of the camera: a building of class 1
// (priority 2) behind a vehicle of class 11 (priority 1).
class PickUnits : public world_test::World {
protected:
    void SetUp() override {
        World::SetUp();
        world_test::writeModel("block", 70, {});
        using types::ModelNode;
        const types::ObjectTypeSpec building{.id = 10, .objectClass = 1, .nodes = {ModelNode{.name = "block"}}};
        const types::ObjectTypeSpec vehicle{.id = 11, .objectClass = 11, .nodes = {ModelNode{.name = "block"}}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({building, vehicle})).has_value());
        // Unit types load second because their variants name object types 10 and 11.
        ASSERT_TRUE(unitTypeLoad(types::buildArm({types::UnitTypeSpec{.id = 40, .parts = {{.variants = {10}}}},
                                                  types::UnitTypeSpec{.id = 41, .parts = {{.variants = {11}}}}}))
                        .has_value());
        camSetView(0, 0, 0, 0x400, 0, 0, 4);
        camSetViewport(0, 0, 640, 480);
    }
    SceneNode* create(uint32_t type, int32_t x) {
        Result<UnitRecord*> unit = unitCreate(&view, type, 1, x, 0, 0, 0);
        // ASSERT needs a function returning void, so a failure is recorded here and handed on as
        // null.
        EXPECT_TRUE(unit.has_value());
        if (!unit) return nullptr;
        (*unit)->node->flags |= kNodeDrawn;  // as the last paint left it
        return (*unit)->node;
    }
};

TEST_F(PickUnits, TheHigherClassPriorityWinsUnlessPickingByDepth) {
    SceneNode* building = create(40, 8000);
    SceneNode* vehicle = create(41, 5000);
    ASSERT_NE(building, nullptr);
    ASSERT_NE(vehicle, nullptr);
    // Both units cover the centre of the view: priority 2 at 8000 beats priority 1 at 5000, and by
    // depth the nearer one wins.
    EXPECT_EQ(pickObjectAt(&view, 320, 240).node, building);
    view.state = kViewNoCull;
    EXPECT_EQ(pickObjectAt(&view, 320, 240).node, vehicle);
}

}  // namespace
