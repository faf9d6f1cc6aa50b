/*
 * Keeps the game's objects in one heap array, where a null node pointer marks a free slot, and
 * ties each object to a tree of scene nodes. Building fills the first free slot, grows nodes from
 * the type's model tree and turns attachment points into slots on which children are mounted
 * later; removal takes the children first. Saving and loading exchange pointers for offsets, and
 * routines hooked into the node pool do the same for the owners of unit-part nodes. Loading
 * resolves references against the view's nodes and the unit table, so both must be in place before
 * it.
 */
#include "world/object_pool.h"

#include <algorithm>
#include <memory>

#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "world/class_methods.h"
#include "world/node_pool.h"
#include "world/object_pick.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {
// The pool is in the heap: when the heap goes there is none, and the next
// allocation must not free the old block in a new heap.
MemShutdownReset heapReset{[] { objectPool.objects = nullptr; }};


void noPanel(ObjectRecord*) {}
void noNodeRefs(SceneNode*, ObjectRecord*) {}

// Object trees are at most as deep as a unit type's part tree; a deeper one
// (only a damaged saved game could make it) is cut here.
constexpr uint32_t kObjectTreeMaxDepth = 2 * kUnitPartMaxDepth;

// The added 1 leaves 0 free to mean none: with 512-byte records, index 0 gives 1 and index 3 gives
// 1537.
uint32_t storedIndexOffset(uint32_t index, uint32_t bytes) { return index * bytes + 1; }

// Accepts 0 as none; otherwise the offset less 1 must be the start of a record below count. With
// 512-byte records 1025 passes as index 2, while 1026 leaves a remainder of 1 and fails.
bool validOffset(uint32_t offset, uint32_t recordBytes, uint32_t count) {
    if (offset == 0) return true;
    const uint32_t at = offset - 1;
    return at % recordBytes == 0 && at / recordBytes < count;
}

// The named point of kind 0 or 1 with the index, first in table order.
const ModelNamedPoint* mountPoint(const ModelFile* model, uint32_t index) {
    if (model == nullptr) return nullptr;
    for (const ModelNamedPoint& point : model->namedPoints) {
        // The key holds the kind above its low four bits and the index within them, so index 3
        // matches 0x03 and 0x13 but not 0x23.
        if ((point.key >> 4) <= 1 && (point.key & 15) == index) return &point;
    }
    return nullptr;
}

// The shadow flag is inverted, since the type's flag turns shadows off: a type with none of these
// flags yields kNodeCastsShadow alone.
uint32_t nodeFlagsOfType(const ObjectType& type) {
    uint32_t flags = 0;
    if ((type.flags & kObjTypeHiddenUnseen) != 0) flags |= kNodeHiddenUnseen;
    if ((type.flags & kObjTypeFirstPass) != 0) flags |= kNodeFirstPass;
    if ((type.flags & kObjTypeNoShadow) == 0) flags |= kNodeCastsShadow;
    if ((type.flags & kObjTypeNoPick) != 0) flags |= kNodeNoPick;
    return flags;
}

void freeNodeTree(SceneNode* node, uint32_t depth) {
    if (depth < kSceneTreeMaxDepth) {
        for (uint32_t c = 0; c < std::min(node->childCount, kSceneNodeChildSlots); ++c) {
            // Both links are cut before descending, so no node still in the tree points at a freed
            // one. The depth limit bounds the recursion.
            if (SceneNode* child = node->children[c]; child != nullptr) {
                node->children[c] = nullptr;
                child->parent = nullptr;
                freeNodeTree(child, depth + 1);
            }
        }
    }
    nodeFree(node);
}

void removeTree(ObjectRecord* object, ViewRecord* view, uint32_t depth);

// Rebuilds the object's attachment named points from its type's model tree,
// in the order in which objAllocNodes takes the slots.
void rebuildSlotPoints(ObjectRecord& object, const ObjectModelNode* modelNode, uint32_t depth) {
    if (modelNode == nullptr || modelNode->kind != 0 || depth >= kModelNodeMaxDepth) return;
    for (uint32_t i = 0; i < modelNode->childCount; ++i) {
        const ModelNamedPoint* point = mountPoint(modelNode->model, i);
        const ObjectModelNode* child = modelNode->children[i];
        // These skips must match the ones in objAllocNodes; skipping a point more or fewer here
        // would shift every later point to the wrong slot.
        if (point == nullptr || child == nullptr) continue;
        if (child->kind == 0) {
            // A nested part takes its slots before the next sibling does, as in the recursion of
            // objAllocNodes.
            rebuildSlotPoints(object, child, depth + 1);
        } else if (object.attachmentCount < kObjectAttachmentSlots) {
            object.slots[object.attachmentCount++].point = point;
        }
    }
}

// The node pool's routines for the kinds this pool does not own.
struct PreviousNodeSaveRoutines {
    decltype(nodeSaveRoutines.ownerToOffset)::Routine ownerToOffset = nullptr;
    decltype(nodeSaveRoutines.ownerFromOffset)::Routine ownerFromOffset = nullptr;
    decltype(nodeSaveRoutines.unitOwningPlayer)::Routine unitOwningPlayer = nullptr;
    decltype(nodeSaveRoutines.nodeRestoreLook)::Routine nodeRestoreLook = nullptr;
};
// Filled once by objInstallNodeSaveRoutines; a set ownerToOffset also serves as the mark that the
// hooks are in place.
PreviousNodeSaveRoutines previousNodeSave;

uint32_t partOwnerToOffset(uint32_t kind, const void* owner) {
    if (kind != kNodeKindUnitPart) return previousNodeSave.ownerToOffset(kind, owner);
    return objOffset(static_cast<const ObjectRecord*>(owner));
}

Result<void*> partOwnerFromOffset(uint32_t kind, uint32_t offset) {
    if (kind != kNodeKindUnitPart) return previousNodeSave.ownerFromOffset(kind, offset);
    // A stored 0 succeeds with no owner, whereas a nonzero offset that names no slot fails, so
    // damage is not mistaken for an ownerless node.
    if (offset == 0) return nullptr;
    ObjectRecord* object = objFromOffset(offset);
    if (object == nullptr) return failWith(kErrObjSectionDamaged);
    return object;
}

// A node without an object, or whose object has no unit, counts as player 0's.
uint32_t partOwningPlayer(const SceneNode& node) {
    const auto* object = static_cast<const ObjectRecord*>(node.owner);
    return object != nullptr && object->unit != nullptr ? object->unit->owner : 0;
}

void partRestoreLook(SceneNode& node, uint32_t storedTextures) {
    if (node.kind != kNodeKindUnitPart) {
        previousNodeSave.nodeRestoreLook(node, storedTextures);
        return;
    }
    // The stored value picks the player's look; one that is too large is clamped to the last
    // player so that the table is not read past that entry.
    const UnitLook& look = UnitLookTable[std::min(storedTextures, kPlayerCount - 1)];
    node.textures = look.textures;
    node.palette = look.palette;
    // The named points are a pointer and a count into the model's own list, so they are taken
    // again from the model this node now has.
    if (node.model != nullptr) {
        node.namedPoints = node.model->namedPoints.data();
        node.namedPointCount = static_cast<uint32_t>(node.model->namedPoints.size());
    }
}

}  // namespace

void objInstallNodeSaveRoutines() {
    // Hooking twice would save this file's own routines as the previous ones, and a node of
    // another kind would then make them call themselves without end.
    if (previousNodeSave.ownerToOffset != nullptr) return;
    previousNodeSave.ownerToOffset = nodeSaveRoutines.ownerToOffset.hook(partOwnerToOffset);
    previousNodeSave.ownerFromOffset = nodeSaveRoutines.ownerFromOffset.hook(partOwnerFromOffset);
    previousNodeSave.unitOwningPlayer = nodeSaveRoutines.unitOwningPlayer.hook(partOwningPlayer);
    previousNodeSave.nodeRestoreLook = nodeSaveRoutines.nodeRestoreLook.hook(partRestoreLook);
}

constinit ObjectPool objectPool{};


// The defaults do nothing, so removal can call these without first asking whether a routine was
// installed.
constinit ObjectPoolRoutines objectPoolRoutines{
    .buildPanelForget = noPanel,
    .shotForgetObject = noNodeRefs,
    .effectForgetObject = noNodeRefs,
};

// Maps a record offset to a word of one of the two arrays: 0x118 gives classWords114[1] and 0x68
// gives classWords60[2]. The offset must name such a word; the modulo only keeps the index within
// the 32 words.
uint32_t& objClassWord(ObjectRecord& object, uint32_t offset) {
    if (offset >= stored_object::kClassWords114 && offset < stored_object::kSlots) {
        return object.classWords114[(offset - stored_object::kClassWords114) / 4];
    }
    return object.classWords60[((offset - stored_object::kClassWords60) / 4) % 32];
}

// ---- Stored form ------------------------------------------------------------------------

void objStoreFields(const ObjectRecord& o, const StoredObjectRefs& refs, std::span<uint8_t, kStoredObjectBytes> out) {
    namespace so = stored_object;
    uint8_t* b = out.data();
    // Each word goes to a fixed offset in little-endian order, so the stored layout depends
    // neither on the size of a pointer nor on the padding of ObjectRecord.
    auto put = [&](uint32_t offset, uint32_t value) { storeLe32(b + offset, value); };
    auto putSigned = [&](uint32_t offset, int32_t value) { put(offset, static_cast<uint32_t>(value)); };
    put(so::kType, refs.type);
    put(so::kNode, refs.node);
    put(so::kUnit, refs.unit);
    put(so::kAttachmentCount, o.attachmentCount);
    for (uint32_t i = 0; i < 8; ++i) put(so::kClassWork + 4 * i, o.classWork[i]);
    for (uint32_t i = 0; i < 2; ++i) put(so::kClassWords30 + 4 * i, o.classWords30[i]);
    put(so::kCause, refs.cause);
    putSigned(so::kHitPoints, o.hitPoints);
    for (uint32_t i = 0; i < 8; ++i) putSigned(so::kCountdowns + 4 * i, o.destructionCountdowns[i]);
    for (uint32_t i = 0; i < 32; ++i) put(so::kClassWords60 + 4 * i, o.classWords60[i]);
    put(so::kEmitterPoint, o.emitterPointIndex);
    putSigned(so::kShotCountdown, o.shotEmitterCountdown);
    putSigned(so::kEffectCountdown, o.effectEmitterCountdown);
    put(so::kFlags, o.flags);
    put(so::kDockLink, refs.dockLink);
    putSigned(so::kEnergyDemand, o.energyDemand);
    putSigned(so::kRepairCountdown, o.repairCountdown);
    putSigned(so::kRecycleCountdown, o.recycleCountdown);
    for (uint32_t i = 0; i < 5; ++i) put(so::kResearch + 4 * i, o.research[i]);
    for (uint32_t i = 0; i < 11; ++i) put(so::kClassWords114 + 4 * i, o.classWords114[i]);
    for (uint32_t s = 0; s < kObjectAttachmentSlots; ++s) {
        // Slots lie 0x20 bytes apart from 0x140: slot 2 begins at 0x180 and its child index is at
        // 0x18c.
        const uint32_t at = so::kSlots + s * so::kSlotBytes;
        const AttachmentSlot& slot = o.slots[s];
        put(at + so::kSlotChild, refs.slotChild[s]);
        // An address inside a loaded model means nothing in another run; rebuildSlotPoints finds
        // the point again after loading.
        put(at + so::kSlotPoint, 0);
        put(at + so::kSlotParentNode, refs.slotParentNode[s]);
        put(at + so::kSlotChildIndex, slot.childIndex);
        putSigned(at + so::kSlotMountAngles, slot.mountAngles.roll);
        putSigned(at + so::kSlotMountAngles + 4, slot.mountAngles.elevation);
        putSigned(at + so::kSlotMountAngles + 8, slot.mountAngles.heading);
        put(at + so::kSlotUnused, slot.unused1c);
    }
}

// Nothing is checked here. The reference words are handed back raw because the caller has to
// validate them before it turns them into pointers.
StoredObjectRefs objLoadFields(std::span<const uint8_t, kStoredObjectBytes> in, ObjectRecord& o) {
    namespace so = stored_object;
    const uint8_t* b = in.data();
    auto get = [&](uint32_t offset) { return loadLe32(b + offset); };
    auto getSigned = [&](uint32_t offset) { return static_cast<int32_t>(get(offset)); };
    StoredObjectRefs refs;
    refs.type = get(so::kType);
    refs.node = get(so::kNode);
    refs.unit = get(so::kUnit);
    o.attachmentCount = get(so::kAttachmentCount);
    for (uint32_t i = 0; i < 8; ++i) o.classWork[i] = get(so::kClassWork + 4 * i);
    for (uint32_t i = 0; i < 2; ++i) o.classWords30[i] = get(so::kClassWords30 + 4 * i);
    refs.cause = get(so::kCause);
    o.hitPoints = getSigned(so::kHitPoints);
    for (uint32_t i = 0; i < 8; ++i) o.destructionCountdowns[i] = getSigned(so::kCountdowns + 4 * i);
    for (uint32_t i = 0; i < 32; ++i) o.classWords60[i] = get(so::kClassWords60 + 4 * i);
    o.emitterPointIndex = get(so::kEmitterPoint);
    o.shotEmitterCountdown = getSigned(so::kShotCountdown);
    o.effectEmitterCountdown = getSigned(so::kEffectCountdown);
    o.flags = get(so::kFlags);
    refs.dockLink = get(so::kDockLink);
    o.energyDemand = getSigned(so::kEnergyDemand);
    o.repairCountdown = getSigned(so::kRepairCountdown);
    o.recycleCountdown = getSigned(so::kRecycleCountdown);
    for (uint32_t i = 0; i < 5; ++i) o.research[i] = get(so::kResearch + 4 * i);
    for (uint32_t i = 0; i < 11; ++i) o.classWords114[i] = get(so::kClassWords114 + 4 * i);
    for (uint32_t s = 0; s < kObjectAttachmentSlots; ++s) {
        const uint32_t at = so::kSlots + s * so::kSlotBytes;
        AttachmentSlot& slot = o.slots[s];
        refs.slotChild[s] = get(at + so::kSlotChild);
        refs.slotParentNode[s] = get(at + so::kSlotParentNode);
        slot.point = nullptr;
        slot.childIndex = get(at + so::kSlotChildIndex);
        slot.mountAngles = {getSigned(at + so::kSlotMountAngles), getSigned(at + so::kSlotMountAngles + 4),
                            getSigned(at + so::kSlotMountAngles + 8)};
        slot.unused1c = get(at + so::kSlotUnused);
    }
    return refs;
}

// The object must be an element of the pool array, since its index comes from pointer subtraction;
// a local copy of a record has no offset. Without a pool the result is 0, as for no object.
uint32_t objOffset(const ObjectRecord* object) {
    if (object == nullptr || objectPool.objects == nullptr) return 0;
    return storedIndexOffset(static_cast<uint32_t>(object - objectPool.objects), kStoredObjectBytes);
}

// A valid offset gives the slot's address whether or not the slot is in use. References can
// therefore be resolved during loading before the objects they name have been read.
ObjectRecord* objFromOffset(uint32_t offset) {
    if (offset == 0 || objectPool.objects == nullptr || !validOffset(offset, kStoredObjectBytes, kObjectPoolCount)) {
        return nullptr;
    }
    return &objectPool.objects[(offset - 1) / kStoredObjectBytes];
}

// ---- The pool ------------------------------------------------------------------------

Result<> objPoolAlloc() {
    objInstallNodeSaveRoutines();
    objInstallPickRoutines();
    clsInstallMethods();
    if (objectPool.objects != nullptr) (void)memoryServices.memFree(objectPool.objects);
    // Cleared before the new allocation, so that a failure there leaves no pointer to the freed
    // block.
    objectPool.objects = nullptr;
    Result<void*> block = memoryServices.memAlloc(kObjectPoolCount * sizeof(ObjectRecord));
    if (!block) return failWith(block.error());
    objectPool.objects = static_cast<ObjectRecord*>(*block);
    memOnShutdown(heapReset);
    // Value construction zeroes the records, which makes every node pointer null and so every slot
    // free.
    std::uninitialized_value_construct_n(objectPool.objects, kObjectPoolCount);
    return {};
}

void objPoolFree() {
    if (objectPool.objects != nullptr) (void)memoryServices.memFree(objectPool.objects);
    objectPool.objects = nullptr;
    // The types go after the records that point at them.
    objTypeForgetAll();
}

Result<SceneNode*> objAllocNodes(ViewRecord* view, const ObjectModelNode* modelNode, ObjectRecord* object,
                                 TextureSet* textures, const PaletteFile* palette) {
    if (modelNode->kind != 0) return nullptr;
    Result<SceneNode*> allocated = nodeAlloc(view);
    if (!allocated) return failWith(allocated.error());
    SceneNode* node = *allocated;
    // Starting from an empty record drops what the node held from an earlier use; only its
    // reserved38 words and its flags are carried over.
    SceneNode fresh{};
    fresh.view = view;
    fresh.reserved38[0] = node->reserved38[0];
    fresh.reserved38[1] = node->reserved38[1];
    fresh.kind = kNodeKindUnitPart;
    fresh.parentAngles = modelNode->angles;
    fresh.partMask = 0xffffffffu;
    fresh.owner = object;
    // Reads the object's type, and the next line its unit, so objBuildTree has to set both before
    // it calls this.
    fresh.flags = node->flags | kNodeChanged | nodeFlagsOfType(*object->type);
    if (object->unit != nullptr && object->unit->owner != 0) fresh.flags |= kNodeOtherPlayer;
    fresh.colour = 0xffffffffu;
    fresh.palette = palette;
    fresh.textures = textures;
    fresh.model = modelNode->model;
    if (fresh.model != nullptr) {
        fresh.radius = fresh.model->radius;
        fresh.namedPoints = fresh.model->namedPoints.data();
        fresh.namedPointCount = static_cast<uint32_t>(fresh.model->namedPoints.size());
    }
    // The full count is kept even where a child stays null: an attachment point leaves its index
    // empty, and objBuildChild later puts the mounted object's root node there.
    fresh.childCount = modelNode->childCount;
    *node = fresh;

    for (uint32_t i = 0; i < modelNode->childCount; ++i) {
        const ModelNamedPoint* point = mountPoint(modelNode->model, i);
        const ObjectModelNode* childModel = modelNode->children[i];
        if (point == nullptr || childModel == nullptr) continue;
        Result<SceneNode*> child = objAllocNodes(view, childModel, object, textures, palette);
        if (!child) {
            // The failed child has already freed its own nodes and is not linked yet, so this
            // frees the node and the children finished before it. Each level of the recursion does
            // the same on the way out.
            freeNodeTree(node, 0);
            return child;
        }
        // No node and no error means that the child is an attachment point. It takes the next slot
        // in walking order, or is passed over once all six are in use.
        if (*child != nullptr) {
            node->children[i] = *child;
            (*child)->parent = node;
            (*child)->parentOffset = {point->x, point->y, point->z};
        } else if (object->attachmentCount < kObjectAttachmentSlots) {
            AttachmentSlot& slot = object->slots[object->attachmentCount++];
            slot = AttachmentSlot{};
            slot.point = point;
            slot.parentNode = node;
            slot.childIndex = i;
            slot.mountAngles = childModel->angles;
        }
    }
    return node;
}

Result<ObjectRecord*> objBuildTree(ViewRecord* view, uint32_t typeId, UnitRecord* unit, TextureSet* textures,
                                   const PaletteFile* palette) {
    if (objectPool.objects == nullptr) return failWith(kErrObjectPoolFull);
    ObjectRecord* object = nullptr;
    for (uint32_t i = 0; i < kObjectPoolCount && object == nullptr; ++i) {
        // A slot can be taken again as soon as removeTree has cleared its node, whatever its other
        // fields still hold.
        if (objectPool.objects[i].node == nullptr) object = &objectPool.objects[i];
    }
    if (object == nullptr) return failWith(kErrObjectPoolFull);
    Result<ObjectType*> found = objTypeById(typeId);
    if (!found) return failWith(found.error());
    ObjectType* type = *found;

    // Fields the builder does not set keep what the slot held.
    object->type = type;
    // Stays null until the node tree is complete, so each failure below leaves the slot free
    // without further cleaning up.
    object->node = nullptr;
    object->unit = unit;
    object->attachmentCount = 0;
    if (unit != nullptr) {
        // The unit keeps the largest radius among the parts added to it: with 5 so far, a type
        // with 8 raises it to 8, and a later one with 6 leaves it there.
        unit->sightRadius = std::max(unit->sightRadius, type->sightRadius);
        unit->detectRadius = std::max(unit->detectRadius, type->detectRadius);
    }
    std::fill(std::begin(object->classWork), std::end(object->classWork), 0u);
    object->cause = nullptr;
    object->hitPoints = type->maxHitPoints;
    for (uint32_t i = 0; i < 8; ++i) object->destructionCountdowns[i] = type->destructionEffects[i].delay;
    object->shotEmitterCountdown = 1;
    object->effectEmitterCountdown = 1;
    object->dockLink = nullptr;
    object->flags = 0;
    object->repairCountdown = 0;
    object->recycleCountdown = 0;
    // The index is (0x118 - 0x114) / 4 = 1; it is the only one of these eleven words that is reset
    // here.
    object->classWords114[(0x118 - stored_object::kClassWords114) / 4] = 0;
    object->energyDemand = type->energyDemand;
    // Has to come before objAllocNodes, which writes only the slots it takes. Old child pointers
    // in the others would be written out by objToOffsets, which stores all six.
    for (AttachmentSlot& slot : object->slots) slot = AttachmentSlot{};

    // Only a type whose model tree begins with a model part makes an object
    // with a node, and a slot without a node counts as free.
    if (type->rootNode == nullptr || type->rootNode->kind != 0) return failWith(kErrObjTypeUnknown);
    Result<SceneNode*> node = objAllocNodes(view, type->rootNode, object, textures, palette);
    if (!node) return failWith(node.error());
    // From here on the slot counts as taken.
    object->node = *node;
    modelUpdateRadius(*object->node);
    modelUpdate(*object->node);
    if ((type->flags & kObjTypeNoPick) != 0) object->node->flags |= kNodeNoPick;
    // Called last, so the class routine finds the nodes and attachment slots complete. The object
    // is not yet mounted on a parent at this point; objBuildChild does that afterwards.
    objectClassMethods.clsOnAdded[type->objectClass](object, type);
    return object;
}

Result<ObjectRecord*> objBuildChild(ViewRecord* view, ObjectRecord* parent, uint32_t typeId, uint32_t slotIndex,
                                    TextureSet* textures, const PaletteFile* palette) {
    if (slotIndex >= parent->attachmentCount) return nullptr;
    // The child joins its parent's unit, so its sight and detection radii count towards that unit.
    Result<ObjectRecord*> built = objBuildTree(view, typeId, parent->unit, textures, palette);
    if (!built) return built;
    ObjectRecord* child = *built;
    AttachmentSlot& slot = parent->slots[slotIndex];
    // This is the link removeTree follows to take the child along with its parent; the node links
    // below are separate from it.
    slot.child = child;
    // Without a usable parent node the child stays in the slot but is not linked into the scene
    // tree. The index test keeps the write inside the node's child array.
    if (child->node != nullptr && slot.parentNode != nullptr && slot.childIndex < kSceneNodeChildSlots) {
        slot.parentNode->children[slot.childIndex] = child->node;
        // Replaces the angles objAllocNodes took from the child's own model root: a mounted object
        // stands as its parent's attachment point says.
        child->node->parentAngles = slot.mountAngles;
        child->node->parent = slot.parentNode;
        if (slot.point != nullptr) child->node->parentOffset = {slot.point->x, slot.point->y, slot.point->z};
    }
    return child;
}

void objFreeNodes(SceneNode* node) {
    if (node == nullptr) return;
    if (SceneNode* parent = node->parent; parent != nullptr) {
        for (uint32_t c = 0; c < std::min(parent->childCount, kSceneNodeChildSlots); ++c) {
            // Must happen before the tree is freed, or the parent would go on pointing at a freed
            // node.
            if (parent->children[c] == node) parent->children[c] = nullptr;
        }
        node->parent = nullptr;
    }
    freeNodeTree(node, 0);
}

void objForgetRefs(void* argument, SceneNode* node) {
    auto* removed = static_cast<ObjectRecord*>(argument);
    switch (node->kind) {
        case kNodeKindUnitPart: {
            // An object with several nodes comes here once for each of them; clearing a reference
            // again changes nothing.
            auto* lead = static_cast<ObjectRecord*>(node->owner);
            if (lead == nullptr) return;
            if (lead->dockLink == removed) lead->dockLink = nullptr;
            // For class 21 this word holds a stored offset, not a pointer, so it is compared with
            // the removed object's offset: the object in slot 4 appears as 2049. The test against
            // 0 comes first because 0 means none.
            if (lead->type != nullptr && lead->type->objectClass == 21 && lead->classWords60[0] != 0 &&
                lead->classWords60[0] == objOffset(removed)) {
                lead->classWords60[0] = 0;
            }
            return;
        }
        case kNodeKindShot:
            objectPoolRoutines.shotForgetObject(node, removed);
            return;
        case kNodeKindEffect:
            objectPoolRoutines.effectForgetObject(node, removed);
            return;
        default:
            return;
    }
}

namespace {

// The order matters. The panel and class routines see the object while it is still whole, children
// go while their parent's node exists, references are cleared before the nodes are freed, and only
// then is the slot released.
void removeTree(ObjectRecord* object, ViewRecord* view, uint32_t depth) {
    // An object without a node is already removed, so a second removal does nothing.
    if (object == nullptr || object->node == nullptr) return;
    objectPoolRoutines.buildPanelForget(object);
    if (object->type != nullptr) objectClassMethods.clsOnRemoved[object->type->objectClass](object, object->type);
    if (depth < kObjectTreeMaxDepth) {
        for (uint32_t s = 0; s < std::min(object->attachmentCount, kObjectAttachmentSlots); ++s) {
            // The child's node has a parent, so its own removal clears this slot entry and
            // recomputes the unit. The attachment count stays as it is, which keeps the loop's
            // bound steady.
            if (ObjectRecord* child = object->slots[s].child; child != nullptr) removeTree(child, view, depth + 1);
        }
    }
    SceneNode* node = object->node;
    // Position, heading and parent are read now because the node must not be touched after
    // objFreeNodes, and the remains and the parent's slot still need them.
    const int32_t x = node->world.t[0];
    const int32_t y = node->world.t[1];
    const Angle16 heading = node->angles.heading;
    SceneNode* parentNode = node->parent;
    nodeForEach(view, objForgetRefs, object);
    objFreeNodes(node);
    // Opens the slot to the next build. The object's other fields are still readable below, as
    // long as nothing has been built in between.
    object->node = nullptr;

    UnitRecord* unit = object->unit;
    // A mounted part only leaves its parent's slot and has the unit recomputed; the unit itself
    // lives on.
    if (parentNode != nullptr) {
        if (auto* parent = static_cast<ObjectRecord*>(parentNode->owner); parent != nullptr) {
            for (AttachmentSlot& slot : parent->slots) {
                if (slot.child == object) slot.child = nullptr;
            }
        }
        if (unit != nullptr) unitComputeAttributes(unit);
        return;
    }
    if (unit == nullptr || unit->lead == nullptr) return;
    // Cleared before unitDestroy, so the unit no longer names the released slot and another pass
    // through here would end at the test above.
    unit->lead = nullptr;
    // Remains appear only if the object is not flagged kObjGone and its type names some, -1
    // meaning none. The object's fields are read for the last time here, before unitCreate runs.
    if ((object->flags & kObjGone) == 0 && object->type != nullptr && object->type->remainsTypeId != -1) {
        (void)unitCreate(view, static_cast<uint32_t>(object->type->remainsTypeId), 0, x, y, heading, 0);
    }
    unitDestroy(unit, view);
}

}  // namespace

void objRemoveTree(ObjectRecord* object, ViewRecord* view) { removeTree(object, view, 0); }

// ---- The saved game ----------------------------------------------------------------------

Result<uint32_t> objToOffsets(const ViewRecord* view, std::span<uint8_t> section) {
    // A larger section is accepted, but only its first 0x400000 bytes are written (8192 records of
    // 512).
    if (objectPool.objects == nullptr || section.size() < kObjectPoolStoredBytes) return failWith(kErrObjSectionSize);
    for (uint32_t i = 0; i < kObjectPoolCount; ++i) {
        const std::span<uint8_t, kStoredObjectBytes> out =
            section.subspan(size_t{i} * kStoredObjectBytes).first<kStoredObjectBytes>();
        const ObjectRecord& object = objectPool.objects[i];
        if (object.node == nullptr) {
            // Zeroes keep the slot's old contents out of the saved game and give it a node word of
            // 0, by which objFromOffsets knows a free slot.
            std::fill(out.begin(), out.end(), uint8_t{0});
            continue;
        }
        // The class's conversion works on a copy, so the running game keeps
        // its own form.
        ObjectRecord copy = object;
        // Runs before the references are translated, so whatever the class changes in the copy,
        // pointers included, is what gets stored.
        if (copy.type != nullptr) objectClassMethods.clsToOffsets[copy.type->objectClass](&copy);
        StoredObjectRefs refs;
        refs.type = copy.type != nullptr ? copy.type->id : 0;
        refs.node = nodeOffset(view, copy.node);
        refs.unit = unitOffset(copy.unit);
        refs.cause = objOffset(copy.cause);
        refs.dockLink = objOffset(copy.dockLink);
        for (uint32_t s = 0; s < kObjectAttachmentSlots; ++s) {
            refs.slotChild[s] = objOffset(copy.slots[s].child);
            refs.slotParentNode[s] = nodeOffset(view, copy.slots[s].parentNode);
        }
        objStoreFields(copy, refs, out);
    }
    return kObjectPoolStoredBytes;
}

Result<> objFromOffsets(ViewRecord* view, std::span<const uint8_t> section) {
    if (objectPool.objects == nullptr || section.size() != kObjectPoolStoredBytes) return failWith(kErrObjSectionSize);
    // Node references are checked against the view's count, so the view must already hold the
    // restored nodes.
    const uint32_t nodeCount = view->nodeCount;
    auto storedAt = [&](uint32_t i) {
        return section.subspan(size_t{i} * kStoredObjectBytes).first<kStoredObjectBytes>();
    };
    // Free slots (node 0) are most of the pool: they are passed by their
    // node word alone.
    auto freeSlot = [&](uint32_t i) { return loadLe32(storedAt(i).data() + stored_object::kNode) == 0; };
    // This pass only reads. The second one wipes each slot as it goes and could not be undone, so
    // every record has to be found sound first.
    for (uint32_t i = 0; i < kObjectPoolCount; ++i) {
        if (freeSlot(i)) continue;
        ObjectRecord scratch{};
        const StoredObjectRefs refs = objLoadFields(storedAt(i), scratch);
        // An object whose type is gone cannot be emptied alone: units, slots
        // and nodes may still name it.
        bool sound = objTypeFind(refs.type) != nullptr && validOffset(refs.node, kStoredNodeBytes, nodeCount) &&
                     validOffset(refs.unit, kStoredUnitBytes, kUnitTableCount) &&
                     validOffset(refs.cause, kStoredObjectBytes, kObjectPoolCount) &&
                     validOffset(refs.dockLink, kStoredObjectBytes, kObjectPoolCount);
        // All six slots are checked whatever the attachment count says, because the second pass
        // resolves all six.
        for (uint32_t s = 0; s < kObjectAttachmentSlots; ++s) {
            sound = sound && validOffset(refs.slotChild[s], kStoredObjectBytes, kObjectPoolCount) &&
                    validOffset(refs.slotParentNode[s], kStoredNodeBytes, nodeCount) &&
                    scratch.slots[s].childIndex < kSceneNodeChildSlots;
        }
        if (!sound) return failWith(kErrObjSectionDamaged);
    }
    auto nodeAt = [&](uint32_t offset) -> SceneNode* {
        // No range test is needed here, since the first pass has accepted each node offset.
        return offset == 0 ? nullptr : &view->nodeArray[(offset - 1) / kStoredNodeBytes];
    };
    for (uint32_t i = 0; i < kObjectPoolCount; ++i) {
        ObjectRecord& object = objectPool.objects[i];
        // Free slots are cleared as well, or objects from the game before the load would survive
        // in them.
        object = ObjectRecord{};
        if (freeSlot(i)) continue;
        const StoredObjectRefs refs = objLoadFields(storedAt(i), object);
        // Cannot be null, because the first pass refused any record whose type is not found.
        object.type = objTypeFind(refs.type);
        object.node = nodeAt(refs.node);
        object.unit = unitFromOffset(refs.unit);
        object.cause = objFromOffset(refs.cause);
        object.dockLink = objFromOffset(refs.dockLink);
        for (uint32_t s = 0; s < kObjectAttachmentSlots; ++s) {
            object.slots[s].child = objFromOffset(refs.slotChild[s]);
            object.slots[s].parentNode = nodeAt(refs.slotParentNode[s]);
        }
        // Mirrors the saving side: there the class converts while the references are still
        // pointers, here once they are pointers again. The slots' named points are still null at
        // this moment.
        objectClassMethods.clsFromOffsets[object.type->objectClass](&object);
        // The stored count is dropped because rebuildSlotPoints appends at the count and raises
        // it. Had a stored 2 been left, the first point would land in slot 2 instead of slot 0.
        object.attachmentCount = 0;
        rebuildSlotPoints(object, object.type->rootNode, 0);
    }
    return {};
}
