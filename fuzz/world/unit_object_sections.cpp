// Restoring the scene nodes, the unit table and the object pool from hostile
// saved-game sections. A small world of four units (each a lead and a
// mounted child, targeting the next) is stored once by the pools' own
// writers. The first byte chooses the section to damage (nodes, units or
// objects); the rest are patches of (offset in the first 64 records: 2 bytes,
// value: 4 bytes). A set of sections that the check accepts must restore,
// leave every reference inside its pool, bear the order code on every unit,
// and store and restore again to the same bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "section_worlds.h"

namespace {

constexpr uint32_t kPatchedRecords = 64;

// The world, its stored sections patched in place and put back after every
// input.
section_worlds::UnitObjectWorld world;
std::vector<uint8_t>& storedNodes = world.storedNodes;
std::vector<uint8_t>& storedUnits = world.storedUnits;
std::vector<uint8_t>& storedObjects = world.storedObjects;
ViewRecord& view = world.view;
ShotType& shotType = world.shotType;
constexpr uint32_t kNodes = section_worlds::kUnitObjectNodes;
// The round trip's buffers.
std::vector<uint8_t> again;
std::vector<uint8_t> third;

bool inNodes(const SceneNode* node) {
    return node == nullptr || (node >= world.nodes.data() && node < world.nodes.data() + kNodes);
}
bool inObjects(const ObjectRecord* o) {
    return o == nullptr || (o >= objectPool.objects && o < objectPool.objects + kObjectPoolCount);
}
bool inUnits(const UnitRecord* u) {
    return u == nullptr || (u >= unitTable.units && u < unitTable.units + kUnitTableCount);
}

void start() {
    section_worlds::buildUnitObjectWorld(world);
    again.resize(kObjectPoolStoredBytes);
    third.resize(kObjectPoolStoredBytes);
}

// The order code on every unit of a restored world.
void runOrders() {
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        UnitRecord* unit = &unitTable.units[i];
        if (unit->node == nullptr) continue;
        (void)orderPosition(unit);
        (void)orderTarget(unit);
        (void)orderAimPoint(unit, &shotType, 0, 0, 0);
        unitComputeAttributes(unit);
        (void)unitHealth(unit);
        orderCeaseFire(unit);
        orderStop(unit);
    }
}

void checkPointers() {
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        const UnitRecord& u = unitTable.units[i];
        if (!inNodes(u.node) || !inObjects(u.lead) || !inUnits(u.targetUnit) || !inUnits(u.aiTarget)) __builtin_trap();
        if (u.node != nullptr && (u.lead == nullptr || u.lead->type == nullptr)) __builtin_trap();
    }
    for (uint32_t i = 0; i < kObjectPoolCount; ++i) {
        const ObjectRecord& o = objectPool.objects[i];
        if (!inNodes(o.node) || !inUnits(o.unit) || !inObjects(o.cause) || !inObjects(o.dockLink)) __builtin_trap();
        if (o.node != nullptr && o.type == nullptr) __builtin_trap();
        if (o.attachmentCount > kObjectAttachmentSlots) __builtin_trap();
        for (const AttachmentSlot& slot : o.slots) {
            if (!inObjects(slot.child) || !inNodes(slot.parentNode)) __builtin_trap();
        }
    }
}

void roundTrip() {
    const std::span<uint8_t> units(again.data(), kUnitTableStoredBytes);
    if (!unitToOffsets(units) || !unitFromOffsets(units)) __builtin_trap();
    if (!objToOffsets(&view, again) || !objFromOffsets(&view, again)) __builtin_trap();
    if (!objToOffsets(&view, third)) __builtin_trap();
    if (third != again) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (start(), true);
    (void)started;
    const uint32_t which = size == 0 ? 1 : data[0] % 3;
    std::vector<uint8_t>& section = which == 0 ? storedNodes : which == 1 ? storedUnits : storedObjects;
    const uint32_t recordBytes = which == 0 ? kStoredNodeBytes : which == 1 ? kStoredUnitBytes : kStoredObjectBytes;
    const uint32_t records = which == 0 ? kNodes : kPatchedRecords;

    // The patches, and what they covered to put back afterwards.
    struct Undo {
        uint32_t offset;
        uint8_t bytes[4];
    };
    std::vector<Undo> undo;
    for (size_t i = 1; i + 6 <= size; i += 6) {
        const uint32_t offset = (data[i] | data[i + 1] << 8) % (records * recordBytes - 3);
        Undo& u = undo.emplace_back();
        u.offset = offset;
        std::memcpy(u.bytes, section.data() + offset, 4);
        std::memcpy(section.data() + offset, data + i + 2, 4);
    }

    const SavedWorldSections sections{storedNodes, storedUnits, storedObjects};
    if (savedSectionsCheck(&view, sections)) {
        // The node section's own list and light checks may still refuse it,
        // before anything changes; after the nodes, the rest must follow.
        if (nodeFromOffsets(&view, sections.nodes)) {
            if (!unitFromOffsets(sections.units) || !objFromOffsets(&view, sections.objects)) __builtin_trap();
            checkPointers();
            runOrders();
            roundTrip();
        }
    }
    for (auto u = undo.rbegin(); u != undo.rend(); ++u) std::memcpy(section.data() + u->offset, u->bytes, 4);
    return 0;
}
