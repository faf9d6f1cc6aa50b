// Feeds every set the sprite-set checks accept to the sheet cutter, the
// joiner and the palette optimiser. Whatever they make, or leave behind in
// place, must pass the same checks again.
#include <cstdint>
#include <cstring>

#include "display/display_services.h"
#include "display/sprite_set.h"
#include "display/sprite_tools.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

uint32_t noonStamp() { return 0x000C0000; }
uint32_t dayStamp() { return 0x07EA0101; }
void fuzzName(char16_t* dest) {
    for (uint32_t k = 0; k < 32; ++k) dest[k] = k < 4 ? u"FUZZ"[k] : 0;
}

[[maybe_unused]] bool started = [] {
    memInit();
    localeServices.clockTimeStamp.set(noonStamp);
    localeServices.clockDateStamp.set(dayStamp);
    localeServices.appComputerName.set(fuzzName);
    return true;
}();

void expectSound(const SpriteSet* set) {
    if (!spriteValidate(set, set->totalSize)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(size));
    if (!block) return 0;
    if (size != 0) std::memcpy(*block, data, size);
    auto* set = static_cast<SpriteSet*>(*block);
    // The magic and the total size are given, so the fuzzer spends its time
    // on the counts, offsets and pixels.
    if (size >= kSetHeaderBytes) {
        std::memcpy(set->magic, "gfx", 4);
        set->totalSize = static_cast<uint32_t>(size);
    }
    if (spriteValidate(set, static_cast<uint32_t>(size))) {
        const uint32_t images = set->imageCount < 4 ? set->imageCount : 4;
        for (uint32_t n = 0; n < images; ++n) {
            if (Result<SpriteSet*> cut = displayServices.spriteSplitSheet(set, n)) {
                expectSound(*cut);
                (void)memoryServices.memFree(*cut);
            }
        }
        if (Result<SpriteSet*> joined = spriteJoin(set, set)) {
            expectSound(*joined);
            if (palOptimise(*joined)) expectSound(*joined);
            (void)memoryServices.memFree(*joined);
        }
        if (palOptimise(set)) expectSound(set);
    }
    (void)memoryServices.memFree(*block);
    return 0;
}
