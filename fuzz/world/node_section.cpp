// Restoring a scene node pool from a hostile saved-game section of a 16-node
// pool. The first byte chooses the form: even, the rest is the section (cut
// or padded with zeros); odd, the rest describes a small world (which nodes
// are taken, listed, and hang from which) that is stored by our own writer
// and then damaged at the places the input names, so the checks behind a
// sound section are reached too. A section that is accepted must give a list
// that ends, and storing the restored pool and restoring that again must
// give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine3d/view_window.h"
#include "world/node_pool.h"

namespace {

constexpr uint32_t kNodes = 16;
constexpr uint32_t kSectionBytes = kNodes * kStoredNodeBytes;

// [taken bits (2)][listed bits (2)][parent of each node (16)][damage count]
// then damages of (offset low, offset high, xor).
std::vector<uint8_t> damagedWorld(const uint8_t* data, size_t size) {
    std::vector<uint8_t> section(kSectionBytes, 0);
    if (size < 21) return section;
    std::vector<SceneNode> nodes(kNodes);
    ViewRecord view{};
    viewSetNodePool(&view, nodes.data(), kNodes);
    const uint32_t taken = data[0] | data[1] << 8;
    const uint32_t listed = data[2] | data[3] << 8;
    for (uint32_t i = 0; i < kNodes; ++i) {
        if ((taken >> i & 1) == 0) continue;
        nodes[i].flags = kNodeAllocated;
        nodes[i].view = &view;
        nodes[i].kind = data[4 + i] % 3;
    }
    for (uint32_t i = 0; i < kNodes; ++i) {
        const uint32_t parent = data[4 + i] >> 4;
        SceneNode& p = nodes[parent];
        if ((nodes[i].flags & kNodeAllocated) == 0 || parent == i || (p.flags & kNodeAllocated) == 0) continue;
        if (p.childCount >= kSceneNodeChildSlots) continue;
        p.children[p.childCount++] = &nodes[i];
        nodes[i].parent = &p;
    }
    for (uint32_t i = 0; i < kNodes; ++i) {
        if ((nodes[i].flags & kNodeAllocated) != 0 && (listed >> i & 1) != 0) nodeLink(&nodes[i]);
    }
    if (!nodeToOffsets(&view, section).has_value()) std::abort();
    const uint32_t damages = data[20];
    for (uint32_t d = 0; d < damages && 21 + 3 * d + 2 < size; ++d) {
        const uint8_t* at = data + 21 + 3 * d;
        section[(at[0] | at[1] << 8) % kSectionBytes] ^= at[2];
    }
    return section;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> section(kSectionBytes, 0);
    if ((data[0] & 1) == 0) {
        std::memcpy(section.data(), data + 1, size - 1 < kSectionBytes ? size - 1 : kSectionBytes);
    } else {
        section = damagedWorld(data + 1, size - 1);
    }

    std::vector<SceneNode> nodes(kNodes);
    ViewRecord view{};
    viewSetNodePool(&view, nodes.data(), kNodes);
    if (!nodeFromOffsets(&view, section).has_value()) return 0;

    uint32_t steps = 0;
    for (SceneNode* n = view.activeHead; n != nullptr; n = n->next) {
        if (++steps > kNodes) std::abort();
    }
    std::vector<uint8_t> first(kSectionBytes);
    std::vector<uint8_t> second(kSectionBytes);
    if (!nodeToOffsets(&view, first).has_value()) std::abort();
    if (!nodeFromOffsets(&view, first).has_value()) std::abort();
    if (!nodeToOffsets(&view, second).has_value()) std::abort();
    if (first != second) std::abort();
    return 0;
}
