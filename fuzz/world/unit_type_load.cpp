// The unit type loader on any bytes: a refused file registers nothing; an
// accepted one gives part trees within their limits, and the variant rule
// and the tree sums run on them without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/memory.h"
#include "world/object_types.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {

uint32_t registered() {
    uint32_t count = 0;
    for (const UnitType* type : UnitTypeTable) count += type != nullptr ? 1 : 0;
    return count;
}

void checkTree(const UnitPart* part, uint32_t depth) {
    if (part == nullptr) return;
    if (depth >= kUnitPartMaxDepth || part->childCount > kUnitPartChildSlots) __builtin_trap();
    (void)unitPartVariantId(part, 0);
    for (uint32_t c = 0; c < part->childCount; ++c) checkTree(part->children[c], depth + 1);
}

}  // namespace

// The first byte chooses: 0 the rest follows a valid "arm" header; 1 the
// rest is the whole file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        memInit();
        return true;
    }();
    (void)started;
    std::vector<uint8_t> file;
    if (size > 0 && data[0] % 2 == 1) {
        file.assign(data + 1, data + size);
    } else {
        file.assign(0x200, 0);
        std::memcpy(file.data(), "arm", 3);
        file[0x0c] = 0x08;
        file[0x0e] = 0x02;
        if (size > 1) {
            file[0xb0] = data[1] % 16;
            file.insert(file.end(), data + 2, data + size);
        }
    }
    const Result<> loaded = unitTypeLoad(std::span<const uint8_t>(file));
    if (!loaded && loaded.error() == kErrUnitTypeFile && registered() != 0) __builtin_trap();
    for (const UnitType* type : UnitTypeTable) {
        if (type == nullptr) continue;
        checkTree(type->rootPart, 0);
        (void)unitTypeHitPoints(type, 0);
        (void)unitTypeEnergyDemand(type, 0);
    }
    unitTypeForgetAll();
    return 0;
}
