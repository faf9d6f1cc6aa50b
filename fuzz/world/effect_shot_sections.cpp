// Restoring the effect and shot pools from hostile saved-game sections, over
// a node pool in which a few nodes are effect and shot nodes. The first byte
// chooses the pool; the rest is laid over a section our own writer stored
// (the first bytes of the input at the front, then xor damages at the offsets
// the input names). An accepted section must give records whose nodes are
// nodes of the right kind that own them, and storing it again must succeed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "world/effects.h"
#include "world/node_pool.h"
#include "world/shots.h"

namespace {

constexpr uint32_t kNodes = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The types do not depend on the input: loaded once.
    static const bool started = [] {
        memInit();
        std::vector<uint8_t> typeFile(0x200 + kEffectTypeBytes, 0);
        std::memcpy(typeFile.data(), "eff", 3);
        storeLe32(typeFile.data() + 0x0c, kEffectTypeVersion);
        storeLe32(typeFile.data() + 0xb0, 1);
        storeLe32(typeFile.data() + 0x200 + 0x08, 1);
        storeLe32(typeFile.data() + 0x200 + 0x0c, 1);
        if (!effectTypeLoad(typeFile).has_value()) __builtin_trap();
        std::vector<uint8_t> shotFile(0x200 + kShotTypeBytes, 0);
        std::memcpy(shotFile.data(), "sht", 3);
        storeLe32(shotFile.data() + 0x0c, kShotTypeVersion);
        storeLe32(shotFile.data() + 0xb0, 1);
        storeLe32(shotFile.data() + 0x200 + 0x08, 1);
        storeLe32(shotFile.data() + 0x200 + 0xd0, 5);
        storeLe32(shotFile.data() + 0x200 + 0x1dc, 1);
        if (!shotTypeLoad(shotFile).has_value()) __builtin_trap();
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const bool shots = (data[0] & 1) != 0;
    std::vector<SceneNode> nodes(kNodes);
    ViewRecord view{};
    viewSetNodePool(&view, nodes.data(), kNodes);
    if (!effectPoolAllocBlock().has_value() || !shotPoolAllocBlock().has_value()) __builtin_trap();
    for (uint32_t i = 0; i < 8; ++i) {
        SceneNode& node = nodes[i];
        node.flags = kNodeAllocated;
        node.view = &view;
        if (i % 2 == 0) {
            node.kind = kNodeKindEffect;
            node.owner = &effectPool.effects[i];
            effectPool.effects[i] = EffectRecord{.type = EffectTypeTable[0], .node = &node, .framesLeft = 1};
        } else {
            node.kind = kNodeKindShot;
            node.owner = &shotPool.shots[i];
            shotPool.shots[i] = ShotRecord{.type = ShotTypeTable[0], .node = &node, .life = 3};
        }
    }
    std::vector<uint8_t> section(shots ? kShotPoolStoredBytes : kEffectPoolStoredBytes);
    if (shots ? !shotToOffsets(&view, section) : !effectToOffsets(&view, section)) __builtin_trap();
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
