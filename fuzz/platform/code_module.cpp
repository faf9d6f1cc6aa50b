// modLoad on arbitrary "fnc" images. Loaded modules stay in the reserve for
// good, so once it is full valid images fail there; the checks before it
// still run on every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/code_module.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        memInit();
        return true;
    }();
    (void)started;
    const auto module = modLoad(data, size);
    if (!module) return 0;
    // Every entry the module answers lies inside its copy, which is the
    // image's first `size` bytes.
    const CodeModule& m = **module;
    if (m.size > size || std::memcmp(m.image, data, m.size) != 0) std::abort();
    for (uint32_t n = 0; n < m.entryCount; ++n) {
        const auto entry = modEntry(&m, n);
        if (!entry || *entry < reinterpret_cast<ModuleEntry>(m.image) ||
            *entry >= reinterpret_cast<ModuleEntry>(m.image) + m.size) {
            std::abort();
        }
    }
    if (modEntry(&m, m.entryCount)) std::abort();
    return 0;
}
