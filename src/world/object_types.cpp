/*
 * Turns checked "mdl" records into heap-held object types and keeps the class method tables that
 * start out with do-nothing routines. A load makes two passes with the same tree walker:
 * checkRecord reads a record without storing anything and counts its model nodes, then objTypeAdd
 * allocates by that count, walks again to fill the nodes, loads their models, resolves shot and
 * effect ids and applies the class rules. A type enters ObjectTypeTable only as the last step, so
 * a record that fails leaves no entry there. Model images are tracked apart from the types in
 * modelImages, because several types can share one model. The shot and effect lookups in
 * objectTypeLinks must be installed before types are loaded, since the defaults know no id and
 * every type needs a known shot type.
 */
#include "world/object_types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "engine3d/model_file.h"
#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "world/type_file.h"

namespace {

ShotType* noShotType(uint32_t) { return nullptr; }
EffectType* noEffectType(uint32_t) { return nullptr; }

void setNumberLine(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    errSetArgLine(0, text);
}

// ---- Reading a checked file -------------------------------------------------------

// The model node tree of one record: checked, and copied into nodes when
// given (in the order of a depth-first walk, parent before children).
class NodeTreeReader {
public:
    // With null nodes the walk only checks and counts. Otherwise the array must have room for the
    // count that a checking walk of the same tree gave, because read stores by index and knows no
    // array size.
    NodeTreeReader(const TypeFileView& file, ObjectModelNode* nodes) : file_(file), nodes_(nodes) {}

    // The index of the node read, or nothing for a damaged tree.
    std::optional<uint32_t> read(uint32_t offset, uint32_t depth) {
        // The depth limit ends a walk whose child offsets lead back to an ancestor. The count
        // limit bounds trees that reach one file node by many paths, since each visit takes a new
        // index and makes a separate copy.
        if (depth >= kModelNodeMaxDepth || count_ >= kModelNodeMaxCount) return std::nullopt;
        // This one test covers the fixed part of the node, 0x38 bytes. The six child offsets end
        // at 0x18 + 6 * 4 = 0x30, so they can be read below without further tests; the name lies
        // beyond and is tested character by character.
        if (!file_.holds(offset, mdl_node::kName)) return std::nullopt;
        const uint32_t index = count_++;
        const uint32_t kind = file_.word(offset + mdl_node::kKind) & 0xf;
        const uint32_t childCount = file_.word(offset + mdl_node::kChildCount);
        // The loop below indexes the six-entry children array with this count, so a larger one
        // must be refused first.
        if (childCount > kModelNodeChildSlots) return std::nullopt;
        ObjectModelNode node{};
        node.kind = kind;
        node.angles = {file_.signedWord(offset + mdl_node::kAngles), file_.signedWord(offset + mdl_node::kAngles + 4),
                       file_.signedWord(offset + mdl_node::kAngles + 8)};
        node.childCount = childCount;
        if (kind == 0 && !readName(offset + mdl_node::kName, node.name)) return std::nullopt;
        // Stored before the children are walked: the loop writes child pointers into this entry,
        // and storing the local node afterwards would overwrite them with nulls.
        if (nodes_ != nullptr) nodes_[index] = node;
        for (uint32_t c = 0; c < childCount; ++c) {
            const uint32_t childOffset = file_.word(offset + mdl_node::kChildren + 4 * c);
            // An empty slot is skipped but keeps its place, so child c of the file stays child c
            // in memory and the other children do not move up.
            if (childOffset == 0) continue;
            const std::optional<uint32_t> child = read(childOffset, depth + 1);
            if (!child) return std::nullopt;
            // The pointer goes straight into the node array, so that array must stay at its
            // address for as long as the tree is used.
            if (nodes_ != nullptr) nodes_[index].children[c] = &nodes_[*child];
        }
        return index;
    }

    [[nodiscard]] uint32_t count() const { return count_; }

private:
    // A 16-bit text ending within the file and within the name buffer, with
    // room left for the extension.
    bool readName(uint32_t offset, char16_t (&name)[kModelNodeNameChars]) const {
        // The last index tried is 59, which must then hold the end mark. A name therefore has at
        // most 59 characters, and 59 plus ".spr" plus the end mark fills the 64-character buffer
        // exactly.
        for (uint32_t i = 0; i + 4 < kModelNodeNameChars; ++i) {
            if (!file_.holds(offset + 2 * i, 2)) return false;
            const char16_t c = static_cast<char16_t>(file_.half(offset + 2 * i));
            name[i] = c;
            // A name that ends at once is refused, as a model part needs a file to load.
            if (c == 0) return i > 0;
        }
        return false;
    }

    const TypeFileView& file_;
    ObjectModelNode* nodes_;
    uint32_t count_ = 0;
};

// Tests that the furthest entry applyClassRules will read lies within TerrainClassTable. The
// table's last index is 16, so site rule 1, which reads 11 entries on, allows classes up to 5;
// rule 4 reads 4 on and allows up to 12; the other rules read 10 on and allow up to 6. The offsets
// here and there must be changed together.
bool terrainClassFits(int32_t terrainClass, uint32_t siteRule) {
    if (terrainClass < 0) return true;
    const int32_t top = static_cast<int32_t>(TerrainClassTable.size()) - 1;
    if (siteRule == 1) return terrainClass <= top - 11;
    if (siteRule == 4) return terrainClass <= top - 4;
    return terrainClass <= top - 10;
}

// The record's fields (not its model tree). False for values that the world
// uses as indices and that lie outside their tables.
bool readFields(const TypeFileView& f, uint32_t at, ObjectType& t) {
    auto w = [&](uint32_t offset) { return f.word(at + offset); };
    auto s = [&](uint32_t offset) { return f.signedWord(at + offset); };
    // The root node offset at 0x64 is not read here; checkRecord and objTypeAdd fetch it
    // themselves.
    t.length = w(0x00);
    t.nameText = w(0x04);
    t.id = w(0x08);
    t.topSpeed = s(0x0c);
    t.headingRate = s(0x10);
    t.pitchRate = s(0x14);
    t.acceleration = s(0x18);
    t.headingAcceleration = s(0x1c);
    t.pitchAcceleration = s(0x20);
    t.limits[0] = s(0x24);
    t.limits[1] = s(0x28);
    t.shotId = w(0x2c);
    t.reloadTicks = s(0x30);
    for (uint32_t i = 0; i < 3; ++i) t.gunValues[i] = s(0x34 + 4 * i);
    t.bodyRecoilTicks = s(0x40);
    t.bodyRecoilStep = s(0x44);
    t.sightRadius = w(0x48);
    t.objectClass = w(0x4c);
    t.aimHeight = s(0x50);
    t.placementHeight = s(0x54);
    t.waterEffectId = w(0x58);
    t.armourClass = w(0x5c);
    t.maxHitPoints = s(0x60);
    t.flags = w(0x68);
    t.word6c = w(0x6c);
    t.topHeight = s(0x70);
    t.remainsTypeId = s(0x74);
    t.soundVolume = s(0x78);
    t.soundRange = s(0x7c);
    // Eight pairs of effect id and delay, 8 bytes apart: the last pair lies at 0xb8 and 0xbc, just
    // before the class values at 0xc0. The pointer between them stays null until resolveLinks
    // runs.
    for (uint32_t i = 0; i < 8; ++i) {
        t.destructionEffects[i] = {w(0x80 + 8 * i), nullptr, s(0x84 + 8 * i)};
    }
    for (uint32_t i = 0; i < 4; ++i) t.classValues[i] = s(0xc0 + 4 * i);
    for (uint32_t i = 0; i < 3; ++i) t.samples[i] = s(0xd0 + 4 * i);
    t.footprintRadius = s(0xdc);
    for (uint32_t i = 0; i < 32; ++i) t.opaqueE0[i] = w(0xe0 + 4 * i);
    t.videoMessages[0] = s(0x160);
    t.videoMessages[1] = s(0x164);
    t.emitterShotId = s(0x168);
    t.emitterShotInterval[0] = s(0x16c);
    t.emitterShotInterval[1] = s(0x170);
    t.emitterEffectId = w(0x174);
    t.emitterEffectInterval[0] = s(0x178);
    t.emitterEffectInterval[1] = s(0x17c);
    t.productionTime = s(0x180);
    t.price = s(0x184);
    t.productionEnergy = s(0x188);
    t.energyDemand = s(0x18c);
    t.recycleEffectId = w(0x190);
    t.waterDamageFactor = s(0x194);
    t.waterDepthThreshold = s(0x198);
    t.buildRadius = s(0x19c);
    t.collisionRadius = s(0x1a0);
    t.sightRadiusUnpowered = w(0x1a4);
    t.buildRadius2 = s(0x1a8);
    t.workingSample = s(0x1ac);
    // Whatever the file holds at 0x1b0 is ignored, so a newly loaded type starts from zero.
    t.receivedCount = 0;  // run time only
    t.repairPerStep = s(0x1b4);
    t.trackAnimations[0] = s(0x1b8);
    t.trackAnimations[1] = s(0x1bc);
    t.requiredTech = w(0x1c0);
    t.grantedTech = w(0x1c4);
    t.animateWhileResearching = w(0x1c8);
    for (uint32_t i = 0; i < 27; ++i) t.opaque1CC[i] = w(0x1cc + 4 * i);
    for (uint32_t i = 0; i < 6; ++i) t.upgradeIds[i] = w(0x238 + 4 * i);
    t.smokeHealthPercent = s(0x250);
    t.smokeEffectId = w(0x254);
    t.smokeInterval[0] = s(0x258);
    t.smokeInterval[1] = s(0x25c);
    t.sizeClass = s(0x260);
    t.terrainClass = s(0x264);
    t.slopeLimit = s(0x268);
    for (uint32_t i = 0; i < 3; ++i) t.classSamples[i] = s(0x26c + 4 * i);
    t.siteRule = w(0x278);
    t.detectRadius = w(0x27c);
    // The unsigned fields need only an upper limit. The size class is signed and compared as such,
    // so negative values pass here and mean no size class to applyClassRules.
    return t.objectClass < kObjectClassCount && t.armourClass < 8 && t.siteRule < 5 &&
           t.sizeClass < static_cast<int32_t>(SizeClassRadii.size()) && terrainClassFits(t.terrainClass, t.siteRule) &&
           t.requiredTech < 256;
}

// One record checked: its fields, and its model tree counted. The count of
// nodes comes back.
std::optional<uint32_t> checkRecord(const TypeFileView& f, uint32_t at) {
    // A scratch record, used only to run the field checks and then dropped.
    ObjectType t{};
    if (!readFields(f, at, t)) return std::nullopt;
    const uint32_t root = f.word(at + 0x64);
    // Offset 0 means no model: the record is valid and its count of 0 makes objTypeAdd skip the
    // node allocation.
    if (root == 0) return 0u;
    NodeTreeReader reader(f, nullptr);
    if (!reader.read(root, 0)) return std::nullopt;
    return reader.count();
}

// ---- Model images the types loaded ----------------------------------------------------

struct ModelImages {
    // The file images that registered models refer to, one entry for each image this registry must
    // unload. An image found to be a duplicate is unloaded at once and never listed.
    void** items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};
ModelImages modelImages;

// The types and the model images' list are in the heap: when it goes the
// table and the list are empty.
MemShutdownReset heapReset{[] {
    // The pointers are dropped without being freed, because the memory behind them goes with the
    // heap. Without this the table and list would keep dangling pointers.
    ObjectTypeTable.fill(nullptr);
    modelImages = {};
}};

// Makes room for one more image, doubling from 64 to 128, 256 and so on. On failure the old list
// stays as it was, since the new block is allocated and filled before the old one is released.
Result<> reserveModelImage() {
    if (modelImages.count < modelImages.capacity) return {};
    const uint32_t capacity = modelImages.capacity == 0 ? 64 : modelImages.capacity * 2;
    Result<void*> block = memoryServices.memAlloc(capacity * sizeof(void*));
    if (!block) return failWith(block.error());
    auto* items = static_cast<void**>(*block);
    for (uint32_t i = 0; i < modelImages.count; ++i) items[i] = modelImages.items[i];
    if (modelImages.items != nullptr) (void)memoryServices.memFree(modelImages.items);
    modelImages.items = items;
    // From here on the list points into the heap, so the reset must be registered even if no type
    // is ever added, as when only objTypeLoadModel is used.
    memOnShutdown(heapReset);
    modelImages.capacity = capacity;
    return {};
}

// The node's model: an already registered model of the same id, or the file
// loaded and registered.
Result<> loadNodeModel(ObjectModelNode& node) {
    // The extension is set in a path-sized buffer and copied back, so the node and the error texts
    // carry the name actually opened. The length given is the node's 64 characters, which keeps
    // the result within what is copied back.
    char16_t name[kPathChars]{};
    std::memcpy(name, node.name, sizeof node.name);
    fileSetExtension(name, fileExtension("spr"), kModelNodeNameChars);
    std::memcpy(node.name, name, sizeof node.name);
    // Room is made before the file is loaded, so that nothing can fail between registering the
    // model and listing its image.
    if (Result<> room = reserveModelImage(); !room) return room;
    Result<LoadedFile> loaded = fileLoadSized(name);
    if (!loaded) {
        errSetFileName(node.name);
        return failWith(loaded.error());
    }
    // Sameness goes by the id inside the image, not by file name, so the file has to be loaded
    // before a duplicate can be seen. An image that gives no id goes on to modelRegister.
    const std::optional<uint32_t> id = modelImageId(loaded->data, loaded->size);
    if (id) {
        if (ModelFile* known = modelFind(*id); known != nullptr) {
            // The registered model has its own image, so this second copy is released and
            // ownsModel stays false.
            fileUnload(loaded->data);
            node.model = known;
            return {};
        }
    }
    Result<ModelFile*> model = modelRegister(loaded->data, loaded->size);
    if (!model) {
        // The image is not in the list yet, so it has to be unloaded here or nothing would do so
        // later.
        fileUnload(loaded->data);
        errSetFileName(node.name);
        return failWith(model.error());
    }
    // The image now belongs to the list and stays until objTypeForgetAll, even if the type being
    // built fails afterwards.
    modelImages.items[modelImages.count++] = loaded->data;
    node.model = *model;
    node.ownsModel = true;
    return {};
}

Result<EffectType*> resolveEffect(uint32_t id) {
    // Id 0 is success with a null pointer, so callers must tell "no effect" from an error by the
    // Result and not by the pointer.
    if (id == 0) return nullptr;
    EffectType* effect = objectTypeLinks.effectTypeById(id);
    if (effect == nullptr) {
        setNumberLine(id);
        return failWith(kErrObjTypeEffect);
    }
    return effect;
}

// Unlike effects, shots have no id that means none: 0 is looked up as well and fails when unknown.
// A caller with an optional shot must test for its own mark first.
Result<ShotType*> resolveShot(uint32_t id) {
    ShotType* shot = objectTypeLinks.shotTypeById(id);
    if (shot == nullptr) {
        setNumberLine(id);
        return failWith(kErrObjTypeShot);
    }
    return shot;
}

// Fills the pointers beside the ids and stops at the first unknown one. The type may then be
// partly linked, which is harmless only because objTypeAdd frees it.
Result<> resolveLinks(ObjectType& t) {
    Result<ShotType*> shot = resolveShot(t.shotId);
    if (!shot) return failWith(shot.error());
    t.shot = *shot;
    for (ObjectTypeEffectSlot& slot : t.destructionEffects) {
        Result<EffectType*> effect = resolveEffect(slot.effectId);
        if (!effect) return failWith(effect.error());
        slot.effect = *effect;
    }
    // The emitter's mark for none is -1, not 0; the pointer then keeps its initial null.
    if (t.emitterShotId != -1) {
        Result<ShotType*> emitter = resolveShot(static_cast<uint32_t>(t.emitterShotId));
        if (!emitter) return failWith(emitter.error());
        t.emitterShot = *emitter;
    }
    struct Link {
        uint32_t id;
        EffectType** effect;
    };
    const Link links[] = {{t.emitterEffectId, &t.emitterEffect},
                          {t.waterEffectId, &t.waterEffect},
                          {t.recycleEffectId, &t.recycleEffect},
                          {t.smokeEffectId, &t.smokeEffect}};
    for (const Link& link : links) {
        Result<EffectType*> effect = resolveEffect(link.id);
        if (!effect) return failWith(effect.error());
        *link.effect = *effect;
    }
    return {};
}

// Replaces values read from the record with those of its classes, so it must run after readFields.
// Size class 3, for example, makes both the footprint and the collision radius 1600, whatever the
// record held; a negative class leaves the record's values alone.
void applyClassRules(ObjectType& t) {
    if (t.sizeClass >= 0) {
        t.footprintRadius = SizeClassRadii[static_cast<uint32_t>(t.sizeClass)];
        t.collisionRadius = t.footprintRadius;
    }
    if (t.terrainClass < 0) return;
    const auto at = [&](int32_t delta) { return TerrainClassTable[static_cast<uint32_t>(t.terrainClass + delta)]; };
    // The site rule decides which fields are replaced and how far apart their entries lie. With
    // rule 1 and terrain class 5, classValues[3] becomes entry 5 (0x36b0) and limits[0] entry 16
    // (0x38a4). With rule 0 and class 0, the water depth threshold is entry 4 (0x2904), limits[0]
    // entry 7 (0x3c8c) and the slope limit entry 10 (0x1f4).
    if (t.siteRule == 1) {
        t.classValues[3] = at(0);
        t.limits[0] = at(11);
    } else if (t.siteRule == 4) {
        t.limits[0] = at(1);
        t.slopeLimit = at(4);
    } else {
        t.waterDepthThreshold = at(4);
        t.limits[0] = at(7);
        t.slopeLimit = at(10);
    }
}

// Frees the record and its node array but not the models the nodes point to, which other types may
// share. Null is accepted, so empty table slots can be passed in.
void freeType(ObjectType* type) {
    if (type == nullptr) return;
    if (type->nodes != nullptr) (void)memoryServices.memFree(type->nodes);
    (void)memoryServices.memFree(type);
}

// Searches the whole table and passes over empty slots. Ids are unique because objTypeAdd refuses
// duplicates, so the first match is the only one.
ObjectType* findType(uint32_t id) {
    for (ObjectType* type : ObjectTypeTable) {
        if (type != nullptr && type->id == id) return type;
    }
    return nullptr;
}

// Registers the checked record at `at` with its tree of nodeCount nodes.
Result<> objTypeAdd(const TypeFileView& f, uint32_t at, uint32_t nodeCount) {
    // Duplicates and a full table are ruled out before anything is allocated, so these two
    // failures have nothing to undo.
    const uint32_t id = f.word(at + 0x08);
    if (findType(id) != nullptr) {
        setNumberLine(id);
        return failWith(kErrObjTypeDuplicate);
    }
    uint32_t slot = 0;
    while (slot < kObjTypeTableSlots && ObjectTypeTable[slot] != nullptr) ++slot;
    if (slot == kObjTypeTableSlots) {
        setNumberLine(kObjTypeTableSlots);
        return failWith(kErrObjTypeTableFull);
    }

    Result<void*> block = memoryServices.memAlloc(sizeof(ObjectType));
    if (!block) return failWith(block.error());
    // Every field starts at zero or null. freeType relies on this when a later step fails before
    // the nodes are set, and resolveLinks leaves the pointers of absent links untouched.
    auto* type = new (*block) ObjectType{};
    (void)readFields(f, at, *type);
    if (nodeCount > 0) {
        Result<void*> nodes = memoryServices.memAlloc(nodeCount * sizeof(ObjectModelNode));
        if (!nodes) {
            freeType(type);
            return failWith(nodes.error());
        }
        // The array is attached to the type at once, so each later failure can release both
        // through freeType.
        type->nodes = new (*nodes) ObjectModelNode[nodeCount]{};
        type->nodeCount = nodeCount;
        NodeTreeReader reader(f, type->nodes);
        (void)reader.read(f.word(at + 0x64), 0);
        // The walk takes an index before going into the children, so the root is entry 0.
        type->rootNode = &type->nodes[0];
        for (uint32_t i = 0; i < nodeCount; ++i) {
            // Attachment points have no model; their name and model pointer stay empty.
            if (type->nodes[i].kind != 0) continue;
            if (Result<> loaded = loadNodeModel(type->nodes[i]); !loaded) {
                freeType(type);
                return loaded;
            }
        }
    }
    if (Result<> linked = resolveLinks(*type); !linked) {
        freeType(type);
        return linked;
    }
    applyClassRules(*type);
    // Published only now that the type is complete, so findType cannot return one that is half
    // built.
    ObjectTypeTable[slot] = type;
    memOnShutdown(heapReset);
    return {};
}

}  // namespace

constinit std::array<ObjectType*, kObjTypeTableSlots> ObjectTypeTable{};

// Constant initialisation sets these defaults before any start-up code runs, so lookups installed
// by another unit's initialiser are not overwritten.
constinit ObjectTypeLinks objectTypeLinks{
    .shotTypeById = noShotType,
    .effectTypeById = noEffectType,
};

Result<> objTypeLoad(std::span<const uint8_t> file) {
    const TypeFileForm form{fileMagic("mdl"), kObjTypeMagicVersion, kObjTypeFirstRecord, kObjTypeMinRecordBytes,
                            kErrObjTypeFile};
    // checkRecord's node count is handed on as objTypeAdd's nodeCount, so both must walk the same
    // tree in the same order.
    return typeFileRecords(file, form, checkRecord, objTypeAdd);
}

Result<ObjectType*> objTypeById(uint32_t id) {
    if (ObjectType* type = findType(id); type != nullptr) return type;
    setNumberLine(id);
    return failWith(kErrObjTypeUnknown);
}

ObjectType* objTypeFind(uint32_t id) { return findType(id); }

// Copies the three values, so the result does not depend on the type staying registered. An
// unknown id fails with objTypeById's error, its number line already set.
Result<ObjectTypeCosts> objTypeCosts(uint32_t id) {
    Result<ObjectType*> type = objTypeById(id);
    if (!type) return failWith(type.error());
    return ObjectTypeCosts{(*type)->productionTime, (*type)->price, (*type)->productionEnergy};
}

// Borrows a temporary node to share the load path of the types. nameChars must be at least 1,
// because the end mark is written to name[chars - 1]. On failure name and owned are left as they
// were.
Result<ModelFile*> objTypeLoadModel(char16_t* name, uint32_t nameChars, bool& owned) {
    ObjectModelNode node{};
    const uint32_t chars = std::min(nameChars, kModelNodeNameChars);
    // Copies at most chars - 1 characters; the node began zeroed, so its name is ended in every
    // case.
    for (uint32_t i = 0; i + 1 < chars && name[i] != 0; ++i) node.name[i] = name[i];
    if (Result<> loaded = loadNodeModel(node); !loaded) return failWith(loaded.error());
    for (uint32_t i = 0; i < chars; ++i) name[i] = node.name[i];
    name[chars - 1] = 0;
    owned = node.ownsModel;
    return node.model;
}

// Pointers to types, nodes or models obtained earlier are invalid after this call. The emptied
// list makes the next load start with a new block of 64 entries.
void objTypeForgetAll() {
    for (ObjectType*& type : ObjectTypeTable) {
        freeType(type);
        type = nullptr;
    }
    modelForgetAll();
    for (uint32_t i = 0; i < modelImages.count; ++i) fileUnload(modelImages.items[i]);
    if (modelImages.items != nullptr) (void)memoryServices.memFree(modelImages.items);
    modelImages = {};
}

// ---- Class methods -------------------------------------------------------------------

void clsNoAction(ObjectRecord*, ViewRecord*) {}
void clsDefaultSound(ObjectRecord*, ViewRecord*) {}
void clsDefaultToOffsets(ObjectRecord*) {}
void clsDefaultFromOffsets(ObjectRecord*) {}
void clsDefaultOnAdded(ObjectRecord*, const ObjectType*) {}
void clsDefaultOnRemoved(ObjectRecord*, const ObjectType*) {}
void clsDefaultOnPlaced(ObjectRecord*, ViewRecord*) {}
void clsDefaultMarkFootprint(ObjectRecord*) {}
void clsDefaultUnmarkFootprint(ObjectRecord*) {}
bool clsDefaultCheckPosition(ObjectRecord*, ViewRecord*) { return true; }
// The 0 is a present value, so callers must test whether the optional holds something, not whether
// the number is nonzero.
std::optional<int32_t> clsDefaultCheckPlacement(ViewRecord*, uint32_t, const ObjectType*, int32_t, int32_t, int32_t,
                                                Angle16, int32_t, uint32_t) {
    return 0;
}

namespace {
// The fold names each index only to repeat the routine once per class; the index itself is
// discarded. The tables thus follow kObjectClassCount when it changes.
template <class Signature, size_t... I>
constexpr ClassMethodTable<Signature> filledWith(typename Slot<Signature>::Routine routine, std::index_sequence<I...>) {
    return {{((void)I, routine)...}};
}
template <class Signature>
constexpr ClassMethodTable<Signature> filled(typename Slot<Signature>::Routine routine) {
    return filledWith<Signature>(routine, std::make_index_sequence<kObjectClassCount>{});
}
}  // namespace

// Built at compile time, so each slot can be called from the start and routines installed during
// start-up stay in place. A class that installs nothing for an operation keeps the default.
constinit ObjectClassMethods objectClassMethods{
    .clsThink = filled<void(ObjectRecord*, ViewRecord*)>(clsNoAction),
    .clsUpdateSound = filled<void(ObjectRecord*, ViewRecord*)>(clsDefaultSound),
    .clsToOffsets = filled<void(ObjectRecord*)>(clsDefaultToOffsets),
    .clsFromOffsets = filled<void(ObjectRecord*)>(clsDefaultFromOffsets),
    .clsOnAdded = filled<void(ObjectRecord*, const ObjectType*)>(clsDefaultOnAdded),
    .clsOnRemoved = filled<void(ObjectRecord*, const ObjectType*)>(clsDefaultOnRemoved),
    .clsCheckPosition = filled<bool(ObjectRecord*, ViewRecord*)>(clsDefaultCheckPosition),
    .clsCheckPlacement = filled<std::optional<int32_t>(ViewRecord*, uint32_t, const ObjectType*, int32_t, int32_t,
                                                       int32_t, Angle16, int32_t, uint32_t)>(clsDefaultCheckPlacement),
    .clsOnPlaced = filled<void(ObjectRecord*, ViewRecord*)>(clsDefaultOnPlaced),
    .clsMarkFootprint = filled<void(ObjectRecord*)>(clsDefaultMarkFootprint),
    .clsUnmarkFootprint = filled<void(ObjectRecord*)>(clsDefaultUnmarkFootprint),
};
