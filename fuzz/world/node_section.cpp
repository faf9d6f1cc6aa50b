// Restoring a scene node pool from a hostile saved-game section. The input is
// the section of a 16-node pool (cut or padded with zeros). A section that is
// accepted must give a list that ends, and storing the restored pool and
// restoring that again must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine3d/view_window.h"
#include "world/node_pool.h"

namespace {

constexpr uint32_t kNodes = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> section(kNodes * kStoredNodeBytes, 0);
    std::memcpy(section.data(), data, size < section.size() ? size : section.size());

    std::vector<SceneNode> nodes(kNodes);
    ViewRecord view{};
    viewSetNodePool(&view, nodes.data(), kNodes);
    if (!nodeFromOffsets(&view, section).has_value()) return 0;

    uint32_t steps = 0;
    for (SceneNode* n = view.activeHead; n != nullptr; n = n->next) {
        if (++steps > kNodes) std::abort();
    }
    std::vector<uint8_t> first(section.size());
    std::vector<uint8_t> second(section.size());
    if (!nodeToOffsets(&view, first).has_value()) std::abort();
    if (!nodeFromOffsets(&view, first).has_value()) std::abort();
    if (!nodeToOffsets(&view, second).has_value()) std::abort();
    if (first != second) std::abort();
    return 0;
}
