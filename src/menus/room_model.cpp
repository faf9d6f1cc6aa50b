/*
 * Turns the bytes of a room file into blocks of linked records and those records into scene nodes.
 * roomLoadFile walks the file twice: a checking pass notes each object's offset, size and hotspot
 * count, and a loading pass relies on those checks and reads without testing bounds again. Each
 * object becomes one memory block entered in roomObjectTable, which the registration and the
 * lookups then scan in slot order. roomRegister has to come after the load and after roomLook is
 * filled, because it copies the look into every node it builds.
 */
#include "menus/room_model.h"

#include <cstring>
#include <memory>
#include <optional>

#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "platform/file_header.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/services.h"
#include "world/node_pool.h"

RoomObjectTable roomObjectTable;
// roomRegisterNodes copies these two pointers into each node, so a later change here does not
// reach nodes already built.
RoomLook roomLook;

namespace {

using namespace room_off;

constexpr uint32_t kRoomMagic = fileMagic("rom");

// The one refusal for a bad header, a failed check and a table without enough free entries, so the
// caller sees the same error for all three.
Result<> damaged() {
    errSetFileName(kRoomFileName);
    return failWith(kErrRoomFile);
}

// The word keeps its bits and gains a sign: 0xffffffff becomes -1, which is how a hotspot's
// negative action is read.
int32_t loadS32(const uint8_t* at) { return static_cast<int32_t>(loadLe32(at)); }

// Objects and hotspots store the same six words at different places, so each caller passes both
// starts: 0x20 and 0x2c in an object, 0x00 and 0x0c in a hotspot.
RoomCamera readCamera(const uint8_t* eye, const uint8_t* focal) {
    return {loadS32(eye), loadS32(eye + 4), loadS32(eye + 8), loadS32(focal), loadS32(focal + 4), loadS32(focal + 8)};
}

// ---- The check of the whole file -------------------------------------------------------

// The file seen as untrusted bytes, and which byte offsets already start a
// node record: a record reached twice would make a tree a graph or a ring.
class FileCheck {
public:
    // seen needs one zeroed bit for each byte of the file. It stays the caller's and is used by
    // node() alone.
    FileCheck(std::span<const uint8_t> file, uint8_t* seen) : file_(file), seen_(seen) {}

    // The sum is made in 64 bits, so a 32-bit offset near the top cannot wrap round to a small
    // value and pass.
    [[nodiscard]] bool holds(uint64_t offset, uint64_t length) const { return offset + length <= file_.size(); }
    // Tests nothing itself: the range read through the pointer must have passed holds() or node()
    // first.
    [[nodiscard]] const uint8_t* at(uint32_t offset) const { return file_.data() + offset; }

    // The tree below a node record: inside the file, after the header, each
    // record reached once, at most six children, a name ending within the
    // path buffer, no deeper than kRoomMaxTreeDepth. Counts the nodes.
    bool node(uint32_t offset, uint32_t depth, uint32_t& count) {
        // Depths 0 to 15 pass. The shortest record is the fixed part plus one 16-bit terminator,
        // 0x36 bytes, and this test must precede the mark below, whose index comes from the
        // offset.
        if (depth >= kRoomMaxTreeDepth || offset < kFileHeaderSize || !holds(offset, kNodeName + 2)) return false;
        // One bit per byte offset: a record at 0x125 is bit 5 of byte 0x24. The marks last for the
        // whole file, so two objects cannot share a node record either.
        uint8_t& mark = seen_[offset / 8];
        const auto bit = static_cast<uint8_t>(1u << (offset % 8));
        if ((mark & bit) != 0) return false;
        mark |= bit;
        const uint8_t* record = at(offset);
        const uint32_t children = loadLe32(record + kNodeChildCount);
        // Tested before the offsets are read: six of them end at 0x2c, inside the fixed part
        // already known to be in the file, while a larger count would read on into the name.
        if (children > kRoomMaxChildren) return false;
        if (!nameLength(offset)) return false;
        ++count;
        for (uint32_t i = 0; i < children; ++i) {
            if (!node(loadLe32(record + kNodeChildren + 4 * i), depth + 1, count)) return false;
        }
        return true;
    }

    // Characters of a node record's name before its terminator; none when
    // the terminator is not within the file and the path buffer.
    [[nodiscard]] std::optional<uint32_t> nameLength(uint32_t offset) const {
        // The result is at most 255, which leaves room for the terminator in a buffer of
        // kRoomNameChars. An empty name gives 0 and is not refused.
        for (uint32_t i = 0; i < kRoomNameChars; ++i) {
            const uint64_t at = uint64_t{offset} + kNodeName + 2 * uint64_t{i};
            if (!holds(at, 2)) return std::nullopt;
            if (loadLe16(file_.data() + at) == 0) return i;
        }
        return std::nullopt;
    }

private:
    std::span<const uint8_t> file_;
    uint8_t* seen_;
};

// The checked shape of one object.
struct ObjectShape {
    uint32_t offset;
    uint32_t size;
    uint32_t hotspots;
};

// One object at offset: its fixed part, counts and hotspots inside its size,
// its size inside the file, its tree sound.
bool checkObject(FileCheck& check, uint32_t offset, ObjectShape& shape) {
    // The fixed part must be in the file before its size word can be read; the size is then
    // checked in its turn.
    if (!check.holds(offset, kHotspots)) return false;
    const uint8_t* object = check.at(offset);
    const uint32_t size = loadLe32(object + kSize);
    if (size < kHotspots || !check.holds(offset, size)) return false;
    if (loadLe32(object + kId) > kRoomMaxStationId) return false;
    if (loadLe32(object + kLightCount) > kRoomMaxLights) return false;
    const uint32_t hotspots = loadLe32(object + kHotspotCount);
    // Divides instead of multiplying, since 0x800000 hotspots times 0x200 bytes would wrap to 0 in
    // 32 bits. An object of size 0x600 has room for (0x600 - 0x200) / 0x200 = 2.
    if (hotspots > (size - kHotspots) / kHotspotBytes) return false;
    for (uint32_t h = 0; h < hotspots; ++h) {
        if (loadLe32(object + kHotspots + h * kHotspotBytes + kKeyCount) > kRoomHotspotKeySlots) return false;
    }
    const uint32_t root = loadLe32(object + kRoot);
    uint32_t nodes = 0;
    // A root of 0 means no scenery. Any other root is an offset from the start of the file, not
    // from the object.
    if (root != 0 && !check.node(root, 0, nodes)) return false;
    shape = {offset, size, hotspots};
    return true;
}

// ---- Loading ------------------------------------------------------------------------------

// Records of one object in one block: the object, its hotspots, its nodes.
template <class T>
uint64_t alignedTo(uint64_t at) {
    // Rounds up to the next multiple of the alignment: with alignment 8, 13 becomes 16 and 16
    // stays 16.
    return (at + alignof(T) - 1) / alignof(T) * alignof(T);
}

// Only for a tree that passed FileCheck::node: it has no bounds or depth test, and a ring would
// never end. The count sizes the array that fillNode fills.
uint32_t countNodes(const uint8_t* file, uint32_t offset) {
    const uint8_t* record = file + offset;
    uint32_t count = 1;
    const uint32_t children = loadLe32(record + kNodeChildCount);
    for (uint32_t i = 0; i < children; ++i) count += countNodes(file, loadLe32(record + kNodeChildren + 4 * i));
    return count;
}

// The model of a node: its name with the extension "spr", loaded whole; a
// model of the same id already registered is shared and the copy given back.
Result<> loadNodeModel(const FileCheck& check, uint32_t offset, RoomNodeRecord& node) {
    char16_t name[kRoomNameChars] = {};
    // The optional is read without a test because the check already found this name's terminator.
    const uint32_t length = *check.nameLength(offset);
    loadLeChars(check.at(offset + kNodeName), name, length);
    fileSetExtension(name, fileExtension("spr"), kRoomNameChars);
    const Result<LoadedFile> loaded = fileLoadSized(name);
    if (!loaded) return failWith(loaded.error());
    const std::optional<uint32_t> id = modelImageId(loaded->data, loaded->size);
    // An image without an id cannot be matched and goes on to modelRegister.
    if (ModelFile* known = id ? modelFind(*id) : nullptr; known != nullptr) {
        fileUnload(loaded->data);
        node.model = known;
        return {};
    }
    const Result<ModelFile*> model = modelRegister(loaded->data, loaded->size);
    if (!model) {
        // The node does not own the image yet, so freeObject would miss it; it has to be given
        // back here.
        fileUnload(loaded->data);
        return failWith(model.error());
    }
    node.model = *model;
    // Set only once registration has succeeded. From here freeObject gives back both the model and
    // its image.
    node.ownsModel = true;
    node.modelImage = loaded->data;
    return {};
}

// Fills the node records of a checked tree in depth-first order, loading
// each node's model before its children are visited.
Result<RoomNodeRecord*> fillNode(const FileCheck& check, uint32_t offset, std::span<RoomNodeRecord> nodes,
                                 uint32_t& next) {
    // The slot is taken before the children are visited, so a root with children A and C, where A
    // has a child B, fills slots 0 root, 1 A, 2 B, 3 C. The array never moves, so pointers to its
    // slots stay good.
    RoomNodeRecord& node = nodes[next++];
    const uint8_t* record = check.at(offset);
    node.angles = {loadS32(record + kNodeAngles), loadS32(record + kNodeAngles + 4),
                   loadS32(record + kNodeAngles + 8)};
    node.childCount = loadLe32(record + kNodeChildCount);
    if (Result<> model = loadNodeModel(check, offset, node); !model) return failWith(model.error());
    for (uint32_t i = 0; i < node.childCount; ++i) {
        const Result<RoomNodeRecord*> child = fillNode(check, loadLe32(record + kNodeChildren + 4 * i), nodes, next);
        if (!child) return child;
        node.children[i] = *child;
    }
    return &node;
}

// Gives back what an object's load took: its own models, then its block.
void freeObject(RoomObject* object) {
    for (RoomNodeRecord& node : object->nodes) {
        // A sharing node is passed over without touching its model, which may already be gone with
        // the node that owned it.
        if (!node.ownsModel) continue;
        modelForget(node.model);
        fileUnload(node.modelImage);
        node.ownsModel = false;
    }
    (void)memoryServices.memFree(object);
}

// One checked object into a block of its own, its models loaded.
Result<RoomObject*> roomLoadObject(const FileCheck& check, const ObjectShape& shape) {
    const uint8_t* file = check.at(0);
    const uint8_t* bytes = check.at(shape.offset);
    const uint32_t root = loadLe32(bytes + kRoot);
    const uint32_t nodeCount = root != 0 ? countNodes(file, root) : 0;

    const uint64_t hotspotsAt = alignedTo<RoomHotspot>(sizeof(RoomObject));
    const uint64_t nodesAt = alignedTo<RoomNodeRecord>(hotspotsAt + uint64_t{shape.hotspots} * sizeof(RoomHotspot));
    const uint64_t total = nodesAt + uint64_t{nodeCount} * sizeof(RoomNodeRecord);
    // A total beyond 32 bits is capped; a plain cast would wrap it to a small block that the
    // records would overrun.
    const Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(total > UINT32_MAX ? UINT32_MAX : total));
    if (!block) return failWith(block.error());
    auto* base = static_cast<std::byte*>(*block);

    auto* hotspots = reinterpret_cast<RoomHotspot*>(base + hotspotsAt);
    auto* nodes = reinterpret_cast<RoomNodeRecord*>(base + nodesAt);
    // Value-initialises every record, so ownsModel starts false. If loading stops halfway,
    // freeObject can still walk the whole array and skip the nodes not reached.
    for (uint32_t i = 0; i < nodeCount; ++i) std::construct_at(nodes + i);
    for (uint32_t h = 0; h < shape.hotspots; ++h) {
        const uint8_t* spot = bytes + kHotspots + h * kHotspotBytes;
        RoomHotspot& hotspot = *std::construct_at(hotspots + h);
        hotspot.lookAt = readCamera(spot + kLookEye, spot + kLookFocal);
        hotspot.tooltip = loadLe32(spot + kTooltip);
        hotspot.objectId = loadLe32(spot + kObjectId);
        hotspot.action = loadS32(spot + kAction);
        hotspot.keyCount = loadLe32(spot + kKeyCount);
        hotspot.targetStation = loadLe32(spot + kTarget);
        hotspot.sound = loadLe32(spot + kSound);
        // All 14 slots are read whatever keyCount says; 0x40 + 14 * 32 ends exactly at the
        // hotspot's 0x200 bytes.
        for (uint32_t k = 0; k < kRoomHotspotKeySlots; ++k) {
            const uint8_t* key = spot + kKeys + k * kKeyBytes;
            hotspot.keys[k] = flightKeyRead(key);
        }
    }

    RoomObject& object = *std::construct_at(reinterpret_cast<RoomObject*>(base));
    object.id = loadLe32(bytes + kId);
    for (uint32_t w = 0; w < 4; ++w) object.visibility[w] = loadLe32(bytes + kVisibility + 4 * w);
    object.camera = readCamera(bytes + kEye, bytes + kFocal);
    object.colour = loadLe32(bytes + kColour);
    object.lightCount = loadLe32(bytes + kLightCount);
    for (uint32_t l = 0; l < kRoomMaxLights; ++l) {
        const uint8_t* light = bytes + kLights + l * kLightBytes;
        // Slots past the count are zeroed, not filled from the file.
        object.lights[l] = l < object.lightCount ? RoomLight{loadLe32(light), loadS32(light + 4)} : RoomLight{};
    }
    object.hotspots = {hotspots, shape.hotspots};
    // Set before the tree is filled, because freeObject finds the models to give back through this
    // span.
    object.nodes = {nodes, nodeCount};
    if (root != 0) {
        uint32_t next = 0;
        const Result<RoomNodeRecord*> tree = fillNode(check, root, object.nodes, next);
        if (!tree) {
            freeObject(&object);
            return failWith(tree.error());
        }
        object.root = *tree;
    }
    return &object;
}

// Gives back a node and every node below it to the pool.
void freeNodeTree(SceneNode* node) {
    if (node == nullptr) return;
    // Children go first, while the node still holds the pointers to them.
    for (uint32_t i = 0; i < node->childCount && i < kSceneNodeChildSlots; ++i) freeNodeTree(node->children[i]);
    nodeFree(node);
}

}  // namespace

Result<> roomLoadFile(std::span<const uint8_t> file) {
    // Offsets in the file are 32-bit words, so a larger file is refused.
    if (file.size() < kFileHeaderSize || file.size() > UINT32_MAX) return damaged();
    const FileHeader header = fileHeaderRead(file.data());
    if (header.magic != kRoomMagic || header.version != kRoomVersion) return damaged();

    uint32_t freeEntries = 0;
    for (const RoomObjectEntry& entry : roomObjectTable.entries) freeEntries += entry.object == nullptr ? 1 : 0;
    const uint32_t count = header.recordCount;
    // Also keeps count within the 256 slots of shapes and taken, and guarantees that the slot
    // search below ends.
    if (count > freeEntries) return damaged();

    // Check everything before anything is loaded.
    const Result<void*> seen = memoryServices.memAlloc(static_cast<uint32_t>(file.size() / 8 + 1));
    if (!seen) return failWith(seen.error());
    std::memset(*seen, 0, file.size() / 8 + 1);
    // The marks are freed right after the checking pass. Loading still uses this object, but only
    // at() and nameLength(), which do not read them.
    FileCheck check(file, static_cast<uint8_t*>(*seen));
    std::array<ObjectShape, kRoomObjectSlots> shapes{};
    bool sound = true;
    uint64_t offset = kFileHeaderSize;
    for (uint32_t i = 0; i < count && sound; ++i) {
        // Objects lie back to back, each starting where the size of the one before ends. A failed
        // check leaves the shape's size 0 and ends the loop.
        sound = offset <= UINT32_MAX && checkObject(check, static_cast<uint32_t>(offset), shapes[i]);
        offset += shapes[i].size;
    }
    (void)memoryServices.memFree(*seen);
    if (!sound) return damaged();

    // Load; on a failure give back every object of this file.
    std::array<uint32_t, kRoomObjectSlots> taken{};
    // Only slots filled by this call are noted, so the rollback leaves objects of an earlier load
    // in place.
    uint32_t takenCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Result<RoomObject*> object = roomLoadObject(check, shapes[i]);
        if (!object) {
            for (uint32_t t = 0; t < takenCount; ++t) {
                freeObject(roomObjectTable.entries[taken[t]].object);
                roomObjectTable.entries[taken[t]] = {};
            }
            return failWith(object.error());
        }
        uint32_t slot = 0;
        while (roomObjectTable.entries[slot].object != nullptr) ++slot;  // one is free: counted above
        roomObjectTable.entries[slot] = {*object, nullptr};
        taken[takenCount++] = slot;
    }
    return {};
}

Result<SceneNode*> roomRegisterNodes(uint32_t colour, const RoomNodeRecord& record, ViewRecord* view) {
    const Result<SceneNode*> allocated = nodeAlloc(view);
    if (!allocated) return allocated;
    SceneNode* node = *allocated;
    ModelFile* model = record.model;
    *node = SceneNode{};
    node->view = view;
    // The reset above replaced every field, so the allocated mark is written again together with
    // the changed mark.
    node->flags = kNodeAllocated | kNodeChanged;
    node->angles = record.angles;
    node->parentAngles = record.angles;
    node->palette = roomLook.palette;
    node->textures = roomLook.textures;
    node->model = model;
    node->partMask = 0xffffffffu;
    node->colour = colour;
    node->kind = kNodeKindUnitPart;
    if (model != nullptr) {
        node->radius = model->radius;
        node->noCullLod = model->lods.empty() ? nullptr : model->lods.data();
        // The node borrows the model's arrays, so it must not be used once roomFreeObjects has
        // given that model back.
        node->namedPoints = model->namedPoints.data();
        node->namedPointCount = static_cast<uint32_t>(model->namedPoints.size());
    }
    // Children in order, each at its attach point, up to the first slot
    // whose point the model lacks.
    const uint32_t children = record.childCount < kRoomMaxChildren ? record.childCount : kRoomMaxChildren;
    for (uint32_t i = 0; i < children && record.children[i] != nullptr; ++i) {
        const ModelNamedPoint* point = model != nullptr ? modelPointFind(*model, i, 0) : nullptr;
        // Stopping here, not skipping, keeps the child slots without gaps: with points for 0, 1
        // and 3, only children 0 and 1 are attached.
        if (point == nullptr) break;
        const Result<SceneNode*> child = roomRegisterNodes(colour, *record.children[i], view);
        if (!child) {
            // The failed child has already freed its own nodes, and childCount covers just the
            // children attached so far, so this frees the rest once.
            freeNodeTree(node);
            return child;
        }
        node->children[i] = *child;
        node->childCount = i + 1;
        (*child)->parent = node;
        (*child)->parentOffset = {point->x, point->y, point->z};
    }
    return node;
}

Result<> roomRegister(ViewRecord* view) {
    for (RoomObjectEntry& entry : roomObjectTable.entries) {
        // An object without scenery keeps a null node in its entry.
        if (entry.object == nullptr || entry.object->root == nullptr) continue;
        const Result<SceneNode*> root = roomRegisterNodes(entry.object->colour, *entry.object->root, view);
        if (!root) return failWith(root.error());
        entry.node = *root;
        nodeLink(*root);
        modelUpdate(**root);
    }
    return {};
}

void roomFreeObjects() {
    for (RoomObjectEntry& entry : roomObjectTable.entries) {
        if (entry.object != nullptr) freeObject(entry.object);
        entry = {};
    }
}

Result<RoomObject*> roomObjectById(uint32_t id) {
    for (const RoomObjectEntry& entry : roomObjectTable.entries) {
        if (entry.object != nullptr && entry.object->id == id) return entry.object;
    }
    return failWith(kErrRoomObjectUnknown);
}

// Success can still carry a null node: the object has no scenery or is not registered yet.
Result<SceneNode*> roomNodeById(uint32_t id) {
    for (const RoomObjectEntry& entry : roomObjectTable.entries) {
        if (entry.object != nullptr && entry.object->id == id) return entry.node;
    }
    return failWith(kErrRoomObjectUnknown);
}

RoomObject* roomObjectOfNode(const SceneNode* node) {
    // Without this test a null node would match the first object that has no scene node.
    if (node == nullptr) return nullptr;
    for (const RoomObjectEntry& entry : roomObjectTable.entries) {
        // Compares root nodes only; a node further down a tree finds no object.
        if (entry.object != nullptr && entry.node == node) return entry.object;
    }
    return nullptr;
}

// The pointer leads into the station's own block and ends with it.
const RoomHotspot* roomHotspotFor(uint32_t objectId, const RoomObject& station) {
    const int32_t i = roomHotspotIndex(objectId, station);
    return i >= 0 ? &station.hotspots[static_cast<uint32_t>(i)] : nullptr;
}

int32_t roomHotspotIndex(uint32_t objectId, const RoomObject& station) {
    const auto& hotspots = station.hotspots;
    for (uint32_t i = 0; i < hotspots.size(); ++i) {
        if (hotspots[i].objectId == objectId) return static_cast<int32_t>(i);
    }
    return -1;
}
