// A world to build units in: the memory manager, a folder of model files,
// a view with its node pool, the object pool and the unit table, and shot
// and effect types that the object types may name (shot ids 1 and 2,
// effect id 5).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine3d/spr_builder.h"
#include "engine3d/view_window.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/type_files.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace world_test {

// Sets up the pools that units are built from and offers counters to check them with. The memory
// manager and file services last for a whole suite, while the pools are made and freed for each
// test. Type files that name a shot or an effect are resolved through two replaced lookups, which
// lead to the bytes declared here. Those bytes serve only as distinct addresses to compare, not as
// records to read.
inline uint8_t shotTypes[2];
inline uint8_t effectTypes[1];

// Ids 1 and 2 map to entries 0 and 1; any other id gives null, as for an unknown type.
inline ShotType* knownShot(uint32_t id) {
    return id == 1 || id == 2 ? reinterpret_cast<ShotType*>(&shotTypes[id - 1]) : nullptr;
}
inline EffectType* knownEffect(uint32_t id) {
    return id == 5 ? reinterpret_cast<EffectType*>(&effectTypes[0]) : nullptr;
}

// A cube model with its named points (key = group * 16 + index).
inline void writeModel(const std::string& name, uint32_t id, const std::vector<spr::NamedPoint>& points) {
    spr::Model model;
    model.id = id;
    model.radius = 87;
    model.lods = {spr::Lod{.meshes = {spr::cube(50)}}};
    model.namedPoints = points;
    const std::vector<uint8_t> bytes = spr::build(model);
    // The path is relative, so the file lands in the current directory. The stream is a temporary
    // that closes at the end of the statement, so the file is complete on return.
    std::ofstream(name + ".spr", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t freeNodes(const ViewRecord& view) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < view.nodeCount; ++i) count += (view.nodeArray[i].flags & kNodeAllocated) == 0 ? 1 : 0;
    return count;
}

// An entry counts as used while it has a node. The pool must be allocated when this is called.
inline uint32_t usedObjects() {
    uint32_t count = 0;
    for (uint32_t i = 0; i < kObjectPoolCount; ++i) count += objectPool.objects[i].node != nullptr ? 1 : 0;
    return count;
}

inline uint32_t usedUnits() {
    uint32_t count = 0;
    for (uint32_t i = 0; i < kUnitTableCount; ++i) count += unitTable.units[i].node != nullptr ? 1 : 0;
    return count;
}

inline uint32_t registeredObjectTypes() {
    uint32_t count = 0;
    for (ObjectType* type : ObjectTypeTable) count += type != nullptr ? 1 : 0;
    return count;
}

inline uint32_t registeredUnitTypes() {
    uint32_t count = 0;
    for (UnitType* type : UnitTypeTable) count += type != nullptr ? 1 : 0;
    return count;
}

class World : public testing::Test {
protected:
    static void SetUpTestSuite() {
        memInit();
        fileInstallServices();
    }
    static void TearDownTestSuite() { memShutdown(); }
    // A failed assertion here keeps the test body from running, so tests may rely on all three
    // pools.
    void SetUp() override {
        ASSERT_TRUE(nodePoolCreate(&view).has_value());
        ASSERT_TRUE(objPoolAlloc().has_value());
        ASSERT_TRUE(unitTableAllocBlock(&view).has_value());
    }
    // Frees in the reverse order of SetUp, with the nodes last because objects and units refer to
    // them.
    void TearDown() override {
        unitTableFree();
        objPoolFree();
        nodePoolFree(&view);
    }

    InTempDir dir_;
    SlotOverride<decltype(objectTypeLinks.shotTypeById)> shots_{objectTypeLinks.shotTypeById, knownShot};
    SlotOverride<decltype(objectTypeLinks.effectTypeById)> effects_{objectTypeLinks.effectTypeById, knownEffect};
    ViewRecord view{};
};

}  // namespace world_test
