// The picture module's PCX reader on arbitrary bytes, once as they come and
// once with an 8-bit palette put behind them, which random bytes would
// hardly ever end in. Every read that succeeds must give a block that frees
// cleanly, and no read may leave memory behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/pcx_module.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

CodeModule* pictureModule() {
    static CodeModule* module = [] {
        memInit();
        const auto loaded = pcxModuleLoad();
        if (!loaded) std::abort();
        return *loaded;
    }();
    return module;
}

void readOnce(CodeModule* module, const uint8_t* data, size_t size) {
    static const uint32_t freeAtStart = *memoryServices.memFreeTotal();
    const auto set = pcxRead(module, data, static_cast<uint32_t>(size));
    if (set && !memoryServices.memFree(*set)) std::abort();
    if (*memoryServices.memFreeTotal() != freeAtStart) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CodeModule* module = pictureModule();
    readOnce(module, data, size);
    std::vector<uint8_t> withPalette(data, data + size);
    withPalette.push_back(0x0C);
    withPalette.resize(withPalette.size() + 768, 0x5A);
    readOnce(module, withPalette.data(), withPalette.size());
    return 0;
}
