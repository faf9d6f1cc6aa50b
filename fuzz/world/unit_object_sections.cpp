// Restoring the unit table and the object pool from hostile saved-game
// sections. The first byte chooses the section (even: units, odd: objects);
// the rest are patches of (offset in the first 64 records: 2 bytes, value: 4
// bytes) over a section holding a few sound records. A section that is
// accepted must leave every reference inside its pool, and storing and
// restoring again must succeed and give the same bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/units.h"

namespace {

constexpr uint32_t kNodes = 64;
uint8_t shot;
ShotType* anyShot(uint32_t) { return reinterpret_cast<ShotType*>(&shot); }

std::vector<SceneNode> nodes(kNodes);
ViewRecord view{};

bool inNodes(const SceneNode* node) { return node == nullptr || (node >= nodes.data() && node < nodes.data() + kNodes); }
bool inObjects(const ObjectRecord* o) {
    return o == nullptr || (o >= objectPool.objects && o < objectPool.objects + kObjectPoolCount);
}
bool inUnits(const UnitRecord* u) {
    return u == nullptr || (u >= unitTable.units && u < unitTable.units + kUnitTableCount);
}

void start() {
    memInit();
    objectTypeLinks.shotTypeById.set(anyShot);
    viewSetNodePool(&view, nodes.data(), kNodes);
    (void)objPoolAlloc();
    (void)unitTableAllocBlock(&view);
    std::vector<uint8_t> mdl(0x200 + kObjTypeMinRecordBytes, 0);
    std::memcpy(mdl.data(), "mdl", 3);
    storeLe32(mdl.data() + 0x0c, kObjTypeMagicVersion);
    storeLe32(mdl.data() + 0xb0, 1);
    storeLe32(mdl.data() + 0x200, kObjTypeMinRecordBytes);
    storeLe32(mdl.data() + 0x208, 1);
    storeLe32(mdl.data() + 0x200 + 0x168, 0xffffffffu);
    (void)objTypeLoad(mdl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (start(), true);
    (void)started;
    const bool units = size == 0 || data[0] % 2 == 0;
    const uint32_t recordBytes = units ? kStoredUnitBytes : kStoredObjectBytes;
    std::vector<uint8_t> section(units ? kUnitTableStoredBytes : kObjectPoolStoredBytes, 0);
    for (uint32_t r = 0; r < 4; ++r) {
        uint8_t* at = section.data() + r * recordBytes;
        storeLe32(at + (units ? stored_unit::kNode : stored_object::kNode), r * kStoredNodeBytes + 1);
        if (!units) storeLe32(at + stored_object::kType, 1);
    }
    for (size_t i = 1; i + 6 <= size; i += 6) {
        const uint32_t offset = (data[i] | data[i + 1] << 8) % (64 * recordBytes - 3);
        std::memcpy(section.data() + offset, data + i + 2, 4);
    }
    const Result<> restored = units ? unitFromOffsets(section) : objFromOffsets(&view, section);
    if (!restored) return 0;
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        const UnitRecord& u = unitTable.units[i];
        if (!inNodes(u.node) || !inObjects(u.lead) || !inUnits(u.targetUnit) || !inUnits(u.aiTarget)) __builtin_trap();
    }
    for (uint32_t i = 0; i < kObjectPoolCount; ++i) {
        const ObjectRecord& o = objectPool.objects[i];
        if (!inNodes(o.node) || !inUnits(o.unit) || !inObjects(o.cause) || !inObjects(o.dockLink)) __builtin_trap();
        if (o.attachmentCount > kObjectAttachmentSlots) __builtin_trap();
        for (const AttachmentSlot& slot : o.slots) {
            if (!inObjects(slot.child) || !inNodes(slot.parentNode)) __builtin_trap();
        }
    }
    std::vector<uint8_t> again(section.size());
    if (units) {
        if (!unitToOffsets(again) || !unitFromOffsets(again)) __builtin_trap();
    } else {
        if (!objToOffsets(&view, again) || !objFromOffsets(&view, again)) __builtin_trap();
    }
    std::vector<uint8_t> third(section.size());
    if (units ? !unitToOffsets(third) : !objToOffsets(&view, third)) __builtin_trap();
    if (third != again) __builtin_trap();
    return 0;
}
