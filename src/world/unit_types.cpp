/*
 * Loads unit types from a type file into heap records and answers questions about them by id. Each
 * record's part tree is walked twice by the same reader: first without a destination, to check and
 * count it, then again to copy it into an array of that size. unitTypeAdd registers the type and
 * adds the costs of its parts, which is why the object types must be loaded first. The lookups
 * search UnitTypeTable, and availability and technology are asked through unitTypeRoutines.
 * unitTypeForgetAll frees everything, after which pointers to types or parts are dead.
 */
#include "world/unit_types.h"

#include <cstdio>
#include <new>
#include <optional>

#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "world/type_file.h"
#include "world/object_types.h"

namespace {
// The types are in the heap: when it goes the table is empty.
MemShutdownReset heapReset{[] { UnitTypeTable.fill(nullptr); }};


// With this default unitPartVariantId finds no variant whose technology is known and falls back to
// the first one.
bool noTechKnown(const ObjectType*, uint32_t) { return false; }
bool everyTypeAvailable(const UnitType*, uint32_t) { return true; }

void setNumberLine(uint32_t value) {
    // The longest 32-bit number has ten digits, so 16 bytes hold it with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    errSetArgLine(0, text);
}

// The part tree of one record: checked, and copied into parts when given (in
// the order of a depth-first walk, parent before children).
class PartTreeReader {
public:
    // The view is kept by reference and must outlive the reader. With null parts the walk checks
    // and counts without writing.
    PartTreeReader(const TypeFileView& file, UnitPart* parts) : file_(file), parts_(parts) {}

    // Returns the part's index in the array, or nothing for a damaged tree. The depth limit also
    // ends a loop of offsets: a part naming itself as its child is refused at depth 16. A part
    // named by two parents is copied and counted twice.
    std::optional<uint32_t> read(uint32_t offset, uint32_t depth) {
        if (depth >= kUnitPartMaxDepth || count_ >= kUnitPartMaxCount) return std::nullopt;
        if (!file_.holds(offset, arm_part::kBytes)) return std::nullopt;
        // The index is taken before the children are read, which puts a parent ahead of them and
        // the root at 0.
        const uint32_t index = count_++;
        const uint32_t childCount = file_.word(offset + arm_part::kChildCount);
        // Checked before the loop, since a larger count would run past children[] and past the
        // part's own bytes in the file.
        if (childCount > kUnitPartChildSlots) return std::nullopt;
        if (parts_ != nullptr) {
            UnitPart& part = parts_[index];
            part = UnitPart{};
            part.childCount = childCount;
            for (uint32_t v = 0; v < kUnitPartVariants; ++v) part.variants[v] = file_.word(offset + arm_part::kVariants + 4 * v);
        }
        for (uint32_t c = 0; c < childCount; ++c) {
            const uint32_t childOffset = file_.word(offset + arm_part::kChildren + 4 * c);
            // An empty slot is skipped but keeps its number, because the slot index says where on
            // the parent the child is mounted.
            if (childOffset == 0) continue;
            const std::optional<uint32_t> child = read(childOffset, depth + 1);
            if (!child) return std::nullopt;
            if (parts_ != nullptr) parts_[index].children[c] = &parts_[*child];
        }
        return index;
    }

    [[nodiscard]] uint32_t count() const { return count_; }

private:
    const TypeFileView& file_;
    UnitPart* parts_;
    uint32_t count_ = 0;
};

std::optional<uint32_t> checkRecord(const TypeFileView& f, uint32_t at) {
    const uint32_t root = f.word(at + 0x0c);
    // Zero parts is a valid answer; an empty optional means the record is damaged.
    if (root == 0) return 0u;
    PartTreeReader reader(f, nullptr);
    if (!reader.read(root, 0)) return std::nullopt;
    return reader.count();
}

UnitType* findType(uint32_t id) {
    for (UnitType* type : UnitTypeTable) {
        if (type != nullptr && type->id == id) return type;
    }
    return nullptr;
}

void freeType(UnitType* type) {
    if (type == nullptr) return;
    if (type->parts != nullptr) (void)memoryServices.memFree(type->parts);
    (void)memoryServices.memFree(type);
}

// Both refusals come before the first allocation, so a duplicate or a full table leaves nothing to
// free.
Result<> unitTypeAdd(const TypeFileView& f, uint32_t at, uint32_t partCount) {
    const uint32_t id = f.word(at + 0x08);
    if (findType(id) != nullptr) {
        setNumberLine(id);
        return failWith(kErrUnitTypeDuplicate);
    }
    // Takes the first empty slot, so the order of the table is the order of loading while nothing
    // has been removed.
    uint32_t slot = 0;
    while (slot < kUnitTypeTableSlots && UnitTypeTable[slot] != nullptr) ++slot;
    if (slot == kUnitTypeTableSlots) {
        setNumberLine(kUnitTypeTableSlots);
        return failWith(kErrUnitTypeTableFull);
    }
    Result<void*> block = memoryServices.memAlloc(sizeof(UnitType));
    if (!block) return failWith(block.error());
    auto* type = new (*block) UnitType{};
    type->length = f.word(at + 0x00);
    type->kindText = f.word(at + 0x04);
    type->id = id;
    type->category = f.word(at + 0x10);
    type->flags = f.word(at + 0x14);
    type->word20 = f.word(at + 0x20);
    type->buildTime = static_cast<int32_t>(f.word(at + 0x24));
    type->price = static_cast<int32_t>(f.word(at + 0x28));
    type->buildEnergy = static_cast<int32_t>(f.word(at + 0x2c));
    for (uint32_t i = 0; i < 16; ++i) type->offers[i] = f.word(at + 0x30 + 4 * i);
    for (uint32_t i = 0; i < 3; ++i) type->aiRatings[i] = static_cast<int32_t>(f.word(at + 0x70 + 4 * i));
    if (partCount > 0) {
        Result<void*> parts = memoryServices.memAlloc(partCount * sizeof(UnitPart));
        if (!parts) {
            // The type is not in the table yet, so it has to be freed here or it would be lost.
            freeType(type);
            return failWith(parts.error());
        }
        type->parts = new (*parts) UnitPart[partCount]{};
        type->partCount = partCount;
        // The same walk over the same bytes as in checkRecord, so it numbers the parts alike and
        // fills exactly partCount entries. Its result needs no test for that reason.
        PartTreeReader reader(f, type->parts);
        (void)reader.read(f.word(at + 0x0c), 0);
        type->rootPart = &type->parts[0];
    }
    // The type goes into the table before its costs are summed, so it stays registered when a
    // part's object type turns out to be unknown.
    UnitTypeTable[slot] = type;
    memOnShutdown(heapReset);

    // The parts' costs, from each part's first variant. The walk order is
    // the reader's: parent before children, children in slot order.
    std::optional<ErrorNumber> missing;
    // A file price of 100 with parts costing 50 and 30 ends as 180. An unknown part adds nothing
    // and the others still count; the first unknown id is the one reported. The sums are unsigned
    // because signed overflow would be undefined.
    for (uint32_t i = 0; i < type->partCount; ++i) {
        const ObjectType* object = objTypeFind(type->parts[i].variants[0]);
        if (object == nullptr) {
            if (!missing) {
                setNumberLine(type->parts[i].variants[0]);
                missing = kErrObjTypeUnknown;
            }
            continue;
        }
        type->buildTime = static_cast<int32_t>(static_cast<uint32_t>(type->buildTime) +
                                               static_cast<uint32_t>(object->productionTime));
        type->price = static_cast<int32_t>(static_cast<uint32_t>(type->price) + static_cast<uint32_t>(object->price));
        type->buildEnergy = static_cast<int32_t>(static_cast<uint32_t>(type->buildEnergy) +
                                                 static_cast<uint32_t>(object->productionEnergy));
    }
    if (missing) return failWith(*missing);
    return {};
}

}  // namespace

constinit std::array<UnitType*, kUnitTypeTableSlots> UnitTypeTable{};


constinit UnitTypeRoutines unitTypeRoutines{
    .objTypeTechKnown = noTechKnown,
    .unitTypeAvailableTo = everyTypeAvailable,
};

Result<> unitTypeLoad(std::span<const uint8_t> file) {
    const TypeFileForm form{fileMagic("arm"), kUnitTypeVersion, kUnitTypeFirstRecord, kUnitTypeMinRecordBytes,
                            kErrUnitTypeFile};
    return typeFileRecords(file, form, checkRecord, unitTypeAdd);
}

Result<UnitType*> unitTypeById(uint32_t id) {
    if (UnitType* type = findType(id); type != nullptr) return type;
    setNumberLine(id);
    return failWith(kErrUnitTypeUnknown);
}

bool unitTypeIsBuildable(uint32_t id) {
    const UnitType* type = findType(id);
    return type != nullptr && (type->flags & kUnitTypeBuildable) != 0;
}

// A mask of 0 matches nothing. Offers without a large portrait are passed over, so before the
// portraits are made the answer is false.
bool unitTypeCanProduceKind(const UnitType* type, uint32_t mask, uint32_t player) {
    for (uint32_t offer : type->offers) {
        if (offer == 0) continue;
        const UnitType* offered = findType(offer);
        if (offered == nullptr || (offered->flags & kUnitTypeBuildable) == 0) continue;
        if (!unitTypeRoutines.unitTypeAvailableTo(offered, player) || offered->largePortrait == nullptr) continue;
        if ((offered->flags & mask) != 0) return true;
    }
    return false;
}

uint32_t unitPartVariantId(const UnitPart* part, uint32_t player) {
    // Counts down from the last slot; testing v before the decrement ends the loop at 0 without
    // wrapping. With variants 10, 11, 12 and the technology known for 10 and 11, the result is 11.
    for (uint32_t v = kUnitPartVariants; v-- > 0;) {
        const uint32_t id = part->variants[v];
        if (id == 0) continue;
        const ObjectType* type = objTypeFind(id);
        if (type != nullptr && unitTypeRoutines.objTypeTechKnown(type, player)) return id;
    }
    // This id can be 0 or name no loaded type, so callers have to handle a failed lookup.
    return part->variants[0];
}

Result<ObjectType*> unitPartObjectType(const UnitPart* part, uint32_t player) {
    return objTypeById(unitPartVariantId(part, player));
}

void unitTypeForgetAll() {
    for (UnitType*& type : UnitTypeTable) {
        freeType(type);
        // Cleared through the reference, so the table holds no pointer to a freed type and can be
        // filled again.
        type = nullptr;
    }
}
