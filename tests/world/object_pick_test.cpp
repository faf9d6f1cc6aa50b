#include "world/object_pick.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine3d/object_picking.h"
#include "platform/memory.h"
#include "support/slot_override.h"
#include "world/object_pool.h"
#include "world/object_types.h"

namespace {

TEST(ObjPickPriority, TheClassEntryOfTheNodesObject) {
    struct Case {
        uint32_t objectClass;
        uint32_t priority;
    };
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
    node.kind = kNodeKindUnitPart;
    object.type = nullptr;
    EXPECT_EQ(objPickPriority(node), 0u);
    node.owner = nullptr;
    EXPECT_EQ(objPickPriority(node), 0u);
}

uint32_t other(const SceneNode&) { return 7; }

TEST(ObjPickPriority, TheObjectPoolGivesItToThePicking) {
    SlotOverride<decltype(pickWorldRoutines.pickPriorityOf)> before{pickWorldRoutines.pickPriorityOf, other};
    memInit();
    ASSERT_TRUE(objPoolAlloc().has_value());
    EXPECT_TRUE(pickWorldRoutines.pickPriorityOf.holds(objPickPriority));
    objPoolFree();
    memShutdown();
}

}  // namespace
