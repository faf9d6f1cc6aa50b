/*
 * Checks the stored node, unit and object sections against one another while they are still raw
 * little-endian bytes, then hands them to the three pools' own restore functions. A small reader
 * class fetches single words by record index and turns offsets into indices, so a link can be
 * followed from one section into another without building a pointer. The check walks the units,
 * then the objects, then the nodes, and stops at the first broken link. Section sizes are settled
 * before any record is read, because the word readers do no bounds checks of their own.
 */
#include "world/saved_sections.h"

#include <optional>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {

// The record an offset names (offset = index x record size + 1), none for
// offset 0 or one that names no record of the pool.
std::optional<uint32_t> indexOf(uint32_t offset, uint32_t recordBytes, uint32_t count) {
    // Zero is tested first because 0 - 1 would wrap to a huge unsigned number. With records of 100
    // bytes, offset 201 gives (201 - 1) / 100 = 2, while 202 leaves a remainder of 1 and names
    // nothing.
    if (offset == 0 || (offset - 1) % recordBytes != 0 || (offset - 1) / recordBytes >= count) return std::nullopt;
    return (offset - 1) / recordBytes;
}

// The added 1 keeps record 0, whose offset is 1, apart from the 0 that means none.
uint32_t offsetOf(uint32_t index, uint32_t recordBytes) { return index * recordBytes + 1; }

bool unitTypeKnown(uint32_t id) {
    for (const UnitType* type : UnitTypeTable) {
        if (type != nullptr && type->id == id) return true;
    }
    return false;
}

// A read-only view of the three sections. It keeps a reference to the caller's spans, so it must
// not outlive them.
class Sections {
public:
    Sections(const SavedWorldSections& s, uint32_t nodeCount) : s_(s), nodeCount_(nodeCount) {}

    uint32_t nodeWord(uint32_t i, uint32_t field) const { return loadLe32(s_.nodes.data() + i * kStoredNodeBytes + field); }
    uint32_t unitWord(uint32_t i, uint32_t field) const { return loadLe32(s_.units.data() + i * kStoredUnitBytes + field); }
    uint32_t objectWord(uint32_t i, uint32_t field) const {
        return loadLe32(s_.objects.data() + i * kStoredObjectBytes + field);
    }

    // An allocated node of the unit parts, by its offset.
    std::optional<uint32_t> partNode(uint32_t offset) const {
        const std::optional<uint32_t> i = allocatedNode(offset);
        if (!i || nodeWord(*i, kStoredNodeKind) != kNodeKindUnitPart) return std::nullopt;
        return i;
    }
    std::optional<uint32_t> allocatedNode(uint32_t offset) const {
        const std::optional<uint32_t> i = indexOf(offset, kStoredNodeBytes, nodeCount_);
        // An offset can fit the pool and still name a free node, so the stored allocated flag is
        // read as well.
        if (!i || (nodeWord(*i, kStoredNodeFlags) & kNodeAllocated) == 0) return std::nullopt;
        return i;
    }
    std::optional<uint32_t> usedUnit(uint32_t offset) const {
        const std::optional<uint32_t> i = indexOf(offset, kStoredUnitBytes, kUnitTableCount);
        // A zero node word marks a free slot, the same test by which savedSectionsCheck passes
        // over unused records.
        if (!i || unitWord(*i, stored_unit::kNode) == 0) return std::nullopt;
        return i;
    }
    std::optional<uint32_t> usedObject(uint32_t offset) const {
        const std::optional<uint32_t> i = indexOf(offset, kStoredObjectBytes, kObjectPoolCount);
        if (!i || objectWord(*i, stored_object::kNode) == 0) return std::nullopt;
        return i;
    }
    // None, or a used record.
    bool noneOrUnit(uint32_t offset) const { return offset == 0 || usedUnit(offset).has_value(); }
    bool noneOrObject(uint32_t offset) const { return offset == 0 || usedObject(offset).has_value(); }
    bool noneOrNode(uint32_t offset) const { return offset == 0 || allocatedNode(offset).has_value(); }

    bool unitSound(uint32_t i) const {
        namespace su = stored_unit;
        const uint32_t node = unitWord(i, su::kNode);
        if (!partNode(node)) return false;
        // The link must close from both ends: the lead of unit 3 has to store 3 * kStoredUnitBytes
        // + 1 as its unit, and the same node offset as the unit itself.
        const std::optional<uint32_t> lead = usedObject(unitWord(i, su::kLead));
        if (!lead || objectWord(*lead, stored_object::kUnit) != offsetOf(i, kStoredUnitBytes) ||
            objectWord(*lead, stored_object::kNode) != node) {
            return false;
        }
        // The owner is compared unsigned, so a stored negative number fails as a very large one.
        return unitWord(i, su::kOwner) < kPlayerCount && unitTypeKnown(unitWord(i, su::kTypeId)) &&
               noneOrUnit(unitWord(i, su::kTargetUnit)) && noneOrUnit(unitWord(i, su::kAiTarget));
    }

    bool objectSound(uint32_t i) const {
        namespace so = stored_object;
        if (objTypeFind(objectWord(i, so::kType)) == nullptr) return false;
        const std::optional<uint32_t> node = partNode(objectWord(i, so::kNode));
        // The node must name this object back. As a node has one owner word, two objects cannot
        // both pass with the same node.
        if (!node || nodeWord(*node, kStoredNodeOwner) != offsetOf(i, kStoredObjectBytes)) return false;
        bool sound = noneOrUnit(objectWord(i, so::kUnit)) && noneOrObject(objectWord(i, so::kCause)) &&
                     noneOrObject(objectWord(i, so::kDockLink));
        // The loop ends at the first bad slot. The child index is held to its range even where the
        // slot has no child.
        for (uint32_t s = 0; s < kObjectAttachmentSlots && sound; ++s) {
            const uint32_t slot = so::kSlots + s * so::kSlotBytes;
            sound = noneOrObject(objectWord(i, slot + so::kSlotChild)) &&
                    noneOrNode(objectWord(i, slot + so::kSlotParentNode)) &&
                    objectWord(i, slot + so::kSlotChildIndex) < kSceneNodeChildSlots;
        }
        return sound;
    }

    bool nodeSound(uint32_t i) const {
        // Free nodes and nodes of other kinds pass, since their owner word need not be an object
        // offset; a shot's node, for instance, names a shot record.
        if ((nodeWord(i, kStoredNodeFlags) & kNodeAllocated) == 0 || nodeWord(i, kStoredNodeKind) != kNodeKindUnitPart) {
            return true;
        }
        return noneOrObject(nodeWord(i, kStoredNodeOwner));
    }

private:
    const SavedWorldSections& s_;
    uint32_t nodeCount_;
};

}  // namespace

Result<> savedSectionsCheck(const ViewRecord* view, const SavedWorldSections& sections) {
    const uint32_t nodeCount = view->nodeCount;
    // The product is formed in 64 bits so that a large node count cannot wrap round to a size that
    // happens to match.
    if (nodeCount == 0 || sections.nodes.size() != uint64_t{nodeCount} * kStoredNodeBytes) {
        return failWith(kErrNodeSectionSize);
    }
    if (sections.units.size() != kUnitTableStoredBytes) return failWith(kErrUnitSectionSize);
    if (sections.objects.size() != kObjectPoolStoredBytes) return failWith(kErrObjSectionSize);
    const Sections s(sections, nodeCount);
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        if (s.unitWord(i, stored_unit::kNode) != 0 && !s.unitSound(i)) return failWith(kErrUnitSectionDamaged);
    }
    for (uint32_t i = 0; i < kObjectPoolCount; ++i) {
        if (s.objectWord(i, stored_object::kNode) != 0 && !s.objectSound(i)) return failWith(kErrObjSectionDamaged);
    }
    for (uint32_t i = 0; i < nodeCount; ++i) {
        if (!s.nodeSound(i)) return failWith(kErrObjSectionDamaged);
    }
    return {};
}

Result<> savedSectionsRestore(ViewRecord* view, const SavedWorldSections& sections) {
    // All links are proved before the first write, because the restores below run one after
    // another and an error in a later one leaves the earlier sections applied.
    if (Result<> checked = savedSectionsCheck(view, sections); !checked) return checked;
    if (Result<> nodes = nodeFromOffsets(view, sections.nodes); !nodes) return nodes;
    if (Result<> units = unitFromOffsets(sections.units); !units) return units;
    return objFromOffsets(view, sections.objects);
}
