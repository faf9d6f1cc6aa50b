// A world with the effect and shot pools besides the node, object and unit
// pools, and the builders of "eff" and "sht" type files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/slot_override.h"
#include "world/fx_type_files.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/shots.h"
#include "world/world_fixture.h"

namespace fx_test {

inline uint32_t usedEffects() {
    uint32_t count = 0;
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) count += effectPool.effects[i].node != nullptr ? 1 : 0;
    return count;
}

inline uint32_t usedShots() {
    uint32_t count = 0;
    for (uint32_t i = 0; i < kShotPoolCount; ++i) count += shotPool.shots[i].node != nullptr ? 1 : 0;
    return count;
}

inline Vec3 positionOf(const SceneNode& node) { return {node.world.t[0], node.world.t[1], node.world.t[2]}; }

class Fx : public world_test::World {
protected:
    void SetUp() override {
        World::SetUp();
        ASSERT_TRUE(effectPoolAllocBlock().has_value());
        ASSERT_TRUE(shotPoolAllocBlock().has_value());
        world_test::writeModel("fx", 90, {});
        world_test::writeModel("shell", 91, {});
    }
    void TearDown() override {
        shotPoolFree();
        effectPoolFree();
        World::TearDown();
    }
    static EffectType* effectType(uint32_t id) { return *effectTypeById(id); }
    // A world without fog: everything in sight.
    static std::array<uint32_t, 2> allInSight(uint32_t, uint32_t mask) { return {kNodeInSight, mask}; }
    SlotOverride<decltype(effectRoutines.playerVisibilityState)> sight_{effectRoutines.playerVisibilityState,
                                                                        allInSight};
    static ShotType* shotType(uint32_t id) { return *shotTypeById(id); }
};

}  // namespace fx_test
