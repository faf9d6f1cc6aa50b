// Restoring the effect and shot pools from hostile saved-game sections, over
// a node pool in which a few nodes are effect and shot nodes. The first byte
// chooses the pool; the rest is laid over a section our own writer stored
// (the first bytes of the input at the front, then xor damages at the offsets
// the input names). An accepted section must give records whose nodes are
// nodes of the right kind that own them, and storing it again must succeed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "section_worlds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The types do not depend on the input: loaded once.
    static const bool started = [] {
        memInit();
        section_worlds::loadEffectShotTypes();
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const bool shots = (data[0] & 1) != 0;
    section_worlds::EffectShotWorld world;
    section_worlds::buildEffectShotWorld(world);
    std::vector<SceneNode>& nodes = world.nodes;
    ViewRecord& view = world.view;
    constexpr uint32_t kNodes = section_worlds::kEffectShotNodes;
    std::vector<uint8_t> section = section_worlds::storedEffectShotSection(world, shots);
    const size_t front = std::min<size_t>(size - 1, 0x240);
    std::memcpy(section.data(), data + 1, front);
    for (size_t at = 1 + front; at + 2 < size; at += 3) {
        section[(data[at] | data[at + 1] << 8) % section.size()] ^= data[at + 2];
    }
    if (shots) {
        if (shotFromOffsets(&view, section).has_value()) {
            for (uint32_t i = 0; i < kShotPoolCount; ++i) {
                const ShotRecord& r = shotPool.shots[i];
                if (r.node == nullptr) continue;
                if (r.node < nodes.data() || r.node >= nodes.data() + kNodes || r.node->owner != &r) __builtin_trap();
            }
            if (!shotToOffsets(&view, section)) __builtin_trap();
        }
    } else if (effectFromOffsets(&view, section).has_value()) {
        for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
            const EffectRecord& e = effectPool.effects[i];
            if (e.node == nullptr) continue;
            if (e.node < nodes.data() || e.node >= nodes.data() + kNodes || e.node->owner != &e) __builtin_trap();
        }
        if (!effectToOffsets(&view, section)) __builtin_trap();
    }
    shotPoolFree();
    effectPoolFree();
    return 0;
}
