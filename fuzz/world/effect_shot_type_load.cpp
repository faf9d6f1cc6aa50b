// The effect and shot type loaders on any bytes. The first byte chooses: bit
// 0 the shot loader, else the effect loader; bit 1 the rest is the whole
// file, else it follows a valid header with a record count of byte two mod 4.
// A file refused as damaged registers nothing; every accepted type keeps its
// kinds and counts in range. Model files are not found here, so types that
// name a model fail with the file error after the whole file was checked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "world/effects.h"
#include "world/shots.h"

namespace {

template <class Table>
uint32_t registered(const Table& table) {
    uint32_t count = 0;
    for (const auto* type : table) count += type != nullptr ? 1 : 0;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        memInit();
        fileInstallServices();
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const bool shots = (data[0] & 1) != 0;
    std::vector<uint8_t> file;
    if ((data[0] & 2) != 0) {
        file.assign(data + 1, data + size);
    } else {
        file.assign(0x200, 0);
        std::memcpy(file.data(), shots ? "sht" : "eff", 3);
        storeLe32(file.data() + 0x0c, shots ? kShotTypeVersion : kEffectTypeVersion);
        if (size > 1) {
            storeLe32(file.data() + 0xb0, data[1] % 4);
            file.insert(file.end(), data + 2, data + size);
        }
    }
    const std::span<const uint8_t> bytes(file);
    if (shots) {
        // One effect type for the shot types to name.
        std::vector<uint8_t> effects(0x200 + kEffectTypeBytes, 0);
        std::memcpy(effects.data(), "eff", 3);
        storeLe32(effects.data() + 0x0c, kEffectTypeVersion);
        storeLe32(effects.data() + 0xb0, 1);
        storeLe32(effects.data() + 0x200 + 0x08, 1);
        storeLe32(effects.data() + 0x200 + 0x0c, 1);
        if (!effectTypeLoad(effects).has_value()) __builtin_trap();
        const Result<> loaded = shotTypeLoad(bytes);
        if (!loaded && loaded.error() == kErrShotTypeFile && registered(ShotTypeTable) != 0) __builtin_trap();
        for (const ShotType* type : ShotTypeTable) {
            if (type == nullptr) continue;
            if (type->kind > kShotFlyer || type->life < 1 || type->frameCount < 1) __builtin_trap();
        }
        (void)shotCheckTextures();
        shotPoolFree();
    } else {
        const Result<> loaded = effectTypeLoad(bytes);
        if (!loaded && loaded.error() == kErrEffectTypeFile && registered(EffectTypeTable) != 0) __builtin_trap();
        for (const EffectType* type : EffectTypeTable) {
            if (type == nullptr) continue;
            if (type->kind > kEffectFalling || type->frameCount < 1) __builtin_trap();
        }
        (void)effectResolveIds();
    }
    effectPoolFree();
    return 0;
}
