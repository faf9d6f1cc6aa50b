// Builds "eff" effect type files and "sht" shot type files for the tests
// (header and fixed-size records, each word over the defaults), and a world
// with the effect and shot pools besides the node, object and unit pools.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/slot_override.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/shots.h"
#include "world/world_fixture.h"

namespace fx_test {

using Words = std::vector<std::pair<uint32_t, uint32_t>>;

inline void putName(std::vector<uint8_t>& bytes, uint32_t at, const std::string& name) {
    for (size_t c = 0; c < name.size(); ++c) bytes[at + 2 * c] = static_cast<uint8_t>(name[c]);
}

struct EffectSpec {
    uint32_t id = 1;
    std::string model = "fx";  // empty: no model
    Words words;               // over the defaults: plain, 4 frames of one tick, scale 1, white
};

inline std::vector<uint8_t> buildEff(const std::vector<EffectSpec>& specs) {
    std::vector<uint8_t> bytes = types::header("eff", kEffectTypeVersion, static_cast<uint32_t>(specs.size()));
    for (const EffectSpec& spec : specs) {
        const auto at = static_cast<uint32_t>(bytes.size());
        bytes.resize(at + kEffectTypeBytes, 0);
        types::put32(bytes, at + 0x00, kEffectPlain);
        types::put32(bytes, at + 0x08, spec.id);
        types::put32(bytes, at + 0x0c, 4);
        types::put32(bytes, at + 0x28, 16);
        types::put32(bytes, at + 0x60, 0xffffffffu);
        types::put32(bytes, at + 0x64, 0x1000);
        types::put32(bytes, at + 0x68, 0x1000);
        putName(bytes, at + 0x7c, spec.model);
        for (const auto& [offset, value] : spec.words) types::put32(bytes, at + offset, value);
    }
    types::put32(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

struct ShotSpec {
    uint32_t id = 1;
    std::string model = "shell";
    Words words;  // over the defaults: a straight flyer of speed 100, life 50, one frame
};

inline std::vector<uint8_t> buildSht(const std::vector<ShotSpec>& specs) {
    std::vector<uint8_t> bytes = types::header("sht", kShotTypeVersion, static_cast<uint32_t>(specs.size()));
    for (const ShotSpec& spec : specs) {
        const auto at = static_cast<uint32_t>(bytes.size());
        bytes.resize(at + kShotTypeBytes, 0);
        types::put32(bytes, at + 0x00, kShotFlyer);
        types::put32(bytes, at + 0x08, spec.id);
        types::put32(bytes, at + 0x0c, 100);
        types::put32(bytes, at + 0xd0, 50);
        types::put32(bytes, at + 0x15c, 16);
        types::put32(bytes, at + 0x1dc, 1);
        types::put32(bytes, at + 0x284, 0xffffffffu);
        for (uint32_t k = 0; k < kGroundKinds; ++k) types::put32(bytes, at + 0x1e0 + 4 * k, 0xffffffffu);
        putName(bytes, at + 0x29c, spec.model);
        for (const auto& [offset, value] : spec.words) types::put32(bytes, at + offset, value);
    }
    types::put32(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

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
