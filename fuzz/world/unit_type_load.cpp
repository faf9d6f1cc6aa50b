// The unit type loader on any bytes: a refused file registers nothing; an
// accepted one gives part trees within their limits, and the variant rule
// and the tree sums run on them without a fault.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "../file_fuzz.h"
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
    const std::vector<uint8_t> file = file_fuzz::typeFile(data, size, "arm", 0x08, 0x02, 16);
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
