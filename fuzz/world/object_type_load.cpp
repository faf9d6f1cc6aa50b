// The object type loader on any bytes: a refused file registers nothing; an
// accepted one gives types whose indices lie within their tables and whose
// model trees keep within their limits. Model files are not found here, so
// types with model parts fail with the file error after the whole file was
// checked.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "../file_fuzz.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "world/object_types.h"

namespace {

uint8_t shotType;
ShotType* anyShot(uint32_t id) { return id % 3 != 0 ? reinterpret_cast<ShotType*>(&shotType) : nullptr; }

uint32_t registered() {
    uint32_t count = 0;
    for (const ObjectType* type : ObjectTypeTable) count += type != nullptr ? 1 : 0;
    return count;
}

void checkTree(const ObjectModelNode* node, uint32_t depth) {
    if (node == nullptr) return;
    if (depth >= kModelNodeMaxDepth || node->childCount > kModelNodeChildSlots) __builtin_trap();
    for (uint32_t c = 0; c < node->childCount; ++c) checkTree(node->children[c], depth + 1);
}

}  // namespace

// The first byte chooses: 0 the rest follows a valid "mdl" header; 1 the
// rest is the whole file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        memInit();
        fileInstallServices();
        objectTypeLinks.shotTypeById.set(anyShot);
        return true;
    }();
    (void)started;
    const std::vector<uint8_t> file = file_fuzz::typeFile(data, size, "mdl", 0x0a, 0x08, 8);
    const Result<> loaded = objTypeLoad(std::span<const uint8_t>(file));
    if (!loaded && loaded.error() == kErrObjTypeFile && registered() != 0) __builtin_trap();
    for (const ObjectType* type : ObjectTypeTable) {
        if (type == nullptr) continue;
        if (type->objectClass >= kObjectClassCount || type->armourClass >= 8 || type->siteRule >= 5) __builtin_trap();
        checkTree(type->rootNode, 0);
    }
    objTypeForgetAll();
    return 0;
}
