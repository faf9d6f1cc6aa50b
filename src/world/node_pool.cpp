/*
 * Keeps a view's scene nodes in one fixed array, hands out slots by a linear scan and threads the
 * listed ones on a doubly linked active list. Creating the pool comes first; a node is then taken
 * with nodeAlloc, filled in by its creator and put on the list with nodeLink, and nodeFree undoes
 * both. Saving turns pointers into offsets that stay meaningful at another address, while loading
 * runs checkSection over the stored bytes first and overwrites the pool only once that has passed.
 * What belongs to other pools, such as owners and looks, goes through the nodeSaveRoutines slots.
 */
#include "world/node_pool.h"

#include <memory>
#include <new>
#include <vector>

#include "engine3d/lights.h"
#include "engine3d/model_file.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/services.h"

namespace {

// ---- Defaults: a world without object, shot and effect pools --------------

uint32_t noOwnerPool(uint32_t, const void*) { return 0; }
// Succeeds with a null owner instead of failing, so with this default checkSection accepts any
// owner word and the nodes come back without an owner.
Result<void*> noOwnerRecord(uint32_t, uint32_t) { return nullptr; }
uint32_t playerZero(const SceneNode&) { return 0; }
// The restored node already has both pointers cleared by the reset in nodeFromOffsets; setting
// them here keeps the result the same for a node handed in with older values.
void noLook(SceneNode& node, uint32_t) {
    node.textures = nullptr;
    node.palette = nullptr;
}
void noParticipant(uint32_t) {}

// ---- Field access --------------------------------------------------------------

class Writer {
public:
    // The fixed extent ties the writer to one 256-byte node. Offsets are not checked against it,
    // so callers must stay with the kStoredNode constants.
    explicit Writer(std::span<uint8_t, kStoredNodeBytes> out) : out_(out) {}
    void word(uint32_t offset, uint32_t value) const { storeLe32(out_.data() + offset, value); }
    void signedWord(uint32_t offset, int32_t value) const { word(offset, static_cast<uint32_t>(value)); }
    // Writes consecutive words upwards from the offset: three values at 0x0c land at 0x0c, 0x10
    // and 0x14.
    void words(uint32_t offset, std::initializer_list<int32_t> values) const {
        for (int32_t v : values) {
            signedWord(offset, v);
            offset += 4;
        }
    }

private:
    std::span<uint8_t, kStoredNodeBytes> out_;
};

// Counterpart of Writer: the same little-endian words, with the cast to int32_t giving back the
// sign of values stored through signedWord.
class Reader {
public:
    explicit Reader(std::span<const uint8_t, kStoredNodeBytes> in) : in_(in) {}
    [[nodiscard]] uint32_t word(uint32_t offset) const { return loadLe32(in_.data() + offset); }
    [[nodiscard]] int32_t signedWord(uint32_t offset) const { return static_cast<int32_t>(word(offset)); }
    [[nodiscard]] NodeAngles angles(uint32_t offset) const {
        return {signedWord(offset), signedWord(offset + 4), signedWord(offset + 8)};
    }
    [[nodiscard]] Vec3 vec(uint32_t offset) const {
        return {signedWord(offset), signedWord(offset + 4), signedWord(offset + 8)};
    }
    [[nodiscard]] TextureScroll scroll(uint32_t offset) const {
        return {signedWord(offset), signedWord(offset + 4), signedWord(offset + 8)};
    }

private:
    std::span<const uint8_t, kStoredNodeBytes> in_;
};

// The index must be below the section's node count, because subspan does not check it. Widening to
// size_t comes before the multiplication so that the product is not formed in 32 bits.
std::span<const uint8_t, kStoredNodeBytes> storedNode(std::span<const uint8_t> section, uint32_t index) {
    return section.subspan(size_t{index} * kStoredNodeBytes).first<kStoredNodeBytes>();
}

// ---- Stored references ---------------------------------------------------------

uint32_t lightOffset(const LightSlot* light) {
    if (light == nullptr) return 0;
    // The pointer difference counts slots, so it is scaled to bytes; slot 2 gives 2 *
    // sizeof(LightSlot) + 1. The size of LightSlot in memory is thereby part of the saved format:
    // changing it changes what stored light words mean.
    return static_cast<uint32_t>(light - LightSlots.data()) * sizeof(LightSlot) + 1;
}

// A stored light word as a slot: 0 none, else byte offset + 1 of a slot.
bool lightFromOffset(uint32_t offset, LightSlot*& light) {
    // Cleared before any test, so the caller gets null both for a zero word and for a refused one.
    light = nullptr;
    if (offset == 0) return true;
    // Zero has already returned, so the subtraction cannot wrap round.
    const uint32_t at = offset - 1;
    if (at % sizeof(LightSlot) != 0 || at / sizeof(LightSlot) >= kLightSlotCount) return false;
    light = &LightSlots[at / sizeof(LightSlot)];
    return true;
}

// Finds the block by address among the model's levels: a pointer to lods[1] is stored as 2. A
// block that is not one of this model's levels is stored as 0, the same as none.
uint32_t drawWordOf(const SceneNode& node) {
    if (node.noCullLod == nullptr || node.model == nullptr) return 0;
    const std::span<ModelLod> lods = node.model->lods;
    for (size_t i = 0; i < lods.size(); ++i) {
        if (&lods[i] == node.noCullLod) return static_cast<uint32_t>(i + 1);
    }
    return 0;
}

const ModelLod* lodFromDrawWord(const ModelFile* model, uint32_t word) {
    // A word beyond the model's levels yields null rather than an error. checkSection does not
    // test this word, so the bound here is what keeps the index valid if the model found on
    // loading has fewer levels.
    if (model == nullptr || word == 0 || word > model->lods.size()) return nullptr;
    return &model->lods[word - 1];
}

// A stored node word is valid when it is 0 or names the start of a node of
// a pool of `count` nodes.
bool validNodeOffset(uint32_t offset, uint32_t count) {
    if (offset == 0) return true;
    const uint32_t at = offset - 1;
    // With 256-byte nodes, 513 is valid in a pool of three or more nodes (512 / 256 = node 2),
    // while 514 falls inside a node and is refused.
    return at % kStoredNodeBytes == 0 && at / kStoredNodeBytes < count;
}

// Does no checking of its own; the offset must have passed validNodeOffset for the same pool.
SceneNode* nodeFromOffset(SceneNode* array, uint32_t offset) {
    return offset == 0 ? nullptr : &array[(offset - 1) / kStoredNodeBytes];
}

uint32_t childWordsOf(uint32_t index, uint32_t count) {
    // The pool's very last word holds the list head, not a child.
    return index + 1 == count ? kSceneNodeChildSlots - 1 : kSceneNodeChildSlots;
}

bool allocated(uint32_t flags) { return (flags & kNodeAllocated) != 0; }

// Everything nodeFromOffsets relies on, checked before it changes anything.
Result<> checkSection(std::span<const uint8_t> section, uint32_t count) {
    // Needs a section of at least one whole node, which nodeFromOffsets has established before
    // calling.
    const uint32_t headWord = loadLe32(section.data() + section.size() - 4);
    uint32_t listedCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Reader r(storedNode(section, i));
        const uint32_t flags = r.word(kStoredNodeFlags);
        // A free node's remaining words are not looked at, since loading resets such a node
        // without reading them.
        if (!allocated(flags)) continue;
        if ((flags & kNodeListed) != 0) ++listedCount;
        const uint32_t kind = r.word(kStoredNodeKind);
        const uint32_t childCount = r.word(kStoredNodeChildCount);
        // Rejecting the kind here also means the owner lookup below is not asked about a kind
        // outside the known range.
        if (kind > kNodeKindEffect || childCount > kSceneNodeChildSlots) return failWith(kErrNodeSectionDamaged);
        bool sound = validNodeOffset(r.word(kStoredNodePrev), count) &&
                     validNodeOffset(r.word(kStoredNodeNext), count) &&
                     validNodeOffset(r.word(kStoredNodeParent), count);
        // For the pool's last node this stops after 12 child words, since its thirteenth is the
        // list head, checked separately below.
        for (uint32_t c = 0; c < std::min(childCount, childWordsOf(i, count)); ++c) {
            sound = sound && validNodeOffset(r.word(kStoredNodeChildren + 4 * c), count);
        }
        LightSlot* light = nullptr;
        // The slot found is thrown away; only whether the word is acceptable matters at this
        // point.
        sound = sound && lightFromOffset(r.word(kStoredNodeLight), light);
        if (!sound) return failWith(kErrNodeSectionDamaged);
        // Tests for a failed lookup, not for a null owner, which is a valid answer. The record is
        // dropped here and looked up again during loading, so the owner pools must be able to
        // answer before the scene nodes are restored.
        if (Result<void*> owner = nodeSaveRoutines.ownerFromOffset(kind, r.word(kStoredNodeOwner)); !owner) {
            return failWith(owner.error());
        }
    }
    // The active list: one chain of listed nodes from the head, every prev
    // naming the one before, holding every listed node.
    if (!validNodeOffset(headWord, count)) return failWith(kErrNodeSectionDamaged);
    // The head must have prev 0. If the head word is 513 and that node's next is 1, then node 0
    // must hold prev 513.
    uint32_t expectedPrev = 0;
    uint32_t steps = 0;
    for (uint32_t at = headWord; at != 0;) {
        // Caps the walk at the number of listed nodes counted above, so it ends whatever the links
        // say.
        if (++steps > listedCount) return failWith(kErrNodeSectionDamaged);
        const Reader r(storedNode(section, (at - 1) / kStoredNodeBytes));
        const uint32_t flags = r.word(kStoredNodeFlags);
        if (!allocated(flags) || (flags & kNodeListed) == 0 || r.word(kStoredNodePrev) != expectedPrev) {
            return failWith(kErrNodeSectionDamaged);
        }
        expectedPrev = at;
        at = r.word(kStoredNodeNext);
    }
    // A shorter chain means some node carries the listed flag without being reachable from the
    // head. nodeFree trusts that flag, and freeing such a node with a null prev would replace the
    // head of the real list.
    if (steps != listedCount) return failWith(kErrNodeSectionDamaged);
    return {};
}

}  // namespace

// Each table is indexed by node kind. Constant initialisation makes the slots callable before any
// dynamic initialiser runs, so start-up code elsewhere can install routines without them being
// overwritten later.
constinit NodeKindMethods nodeKindMethods{
    .think = {{nodeMethodNothing, nodeMethodNothing, nodeMethodNothing}},
    .visibility = {{nodeMethodNothing, nodeMethodNothing, nodeMethodNothing}},
    .reveal = {{nodeMethodNothing, nodeMethodNothing, nodeMethodNothing}},
    .sound = {{nodeMethodNothing, nodeMethodNothing, nodeMethodNothing}},
};

constinit NodeSaveRoutines nodeSaveRoutines{
    .ownerToOffset = noOwnerPool,
    .ownerFromOffset = noOwnerRecord,
    .unitOwningPlayer = playerZero,
    .nodeRestoreLook = noLook,
    .setFirstParticipantParty = noParticipant,
};

// ---- The stored node ------------------------------------------------------------------

void nodeStoreFields(const SceneNode& node, const StoredNodeRefs& refs, std::span<uint8_t, kStoredNodeBytes> out) {
    // The writes below together cover all 256 bytes, so nothing the buffer held before ends up in
    // the saved game.
    const Writer w(out);
    w.word(kStoredNodePrev, refs.prev);
    w.word(kStoredNodeNext, refs.next);
    w.word(kStoredNodeView, refs.view);
    w.words(kStoredNodeAngles, {node.angles.roll, node.angles.elevation, node.angles.heading});
    w.words(kStoredNodeParentOffset, {node.parentOffset.x, node.parentOffset.y, node.parentOffset.z});
    w.words(kStoredNodeParentAngles,
            {node.parentAngles.roll, node.parentAngles.elevation, node.parentAngles.heading});
    w.word(kStoredNodePalette, refs.palette);
    w.word(kStoredNodeTextures, refs.textures);
    w.word(kStoredNodeReserved38, node.reserved38[0]);
    w.word(kStoredNodeReserved38 + 4, node.reserved38[1]);
    w.word(kStoredNodeModel, refs.model);
    w.word(kStoredNodePartMask, node.partMask);
    w.word(kStoredNodeOwner, refs.owner);
    w.word(kStoredNodeFlags, node.flags);
    w.signedWord(kStoredNodeTextureShift, node.textureShift);
    w.signedWord(kStoredNodeRadius, node.radius);
    w.word(kStoredNodeColour, node.colour);
    w.word(kStoredNodeLight, refs.light);
    w.word(kStoredNodeReserved60, node.reserved60);
    w.words(kStoredNodeTextureAnim1, {node.textureAnim1.textureIndex, node.textureAnim1.u, node.textureAnim1.v});
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t col = 0; col < 3; ++col) {
            // Row by row: row 1, column 2 is word 5 of the matrix, at 0x70 + 20 = 0x84.
            w.signedWord(kStoredNodeWorld + 4 * (row * 3 + col), node.world.r[row][col]);
        }
    }
    w.words(kStoredNodeWorld + 36, {node.world.t[0], node.world.t[1], node.world.t[2]});
    w.word(kStoredNodeDrawWord, refs.drawWord);
    w.word(kStoredNodeKind, node.kind);
    w.words(kStoredNodeTextureAnim2, {node.textureAnim2.textureIndex, node.textureAnim2.u, node.textureAnim2.v});
    w.word(kStoredNodeBlockMasks, node.blockMaskX);
    w.word(kStoredNodeBlockMasks + 4, node.blockMaskY);
    w.signedWord(kStoredNodeStretch, node.stretch);
    w.signedWord(kStoredNodeScale, node.scale);
    w.word(kStoredNodeParent, refs.parent);
    w.word(kStoredNodeChildCount, node.childCount);
    // Writes every child word, including those past childCount, which the caller leaves at 0.
    for (uint32_t c = 0; c < kSceneNodeChildSlots; ++c) w.word(kStoredNodeChildren + 4 * c, refs.children[c]);
}

// Must mirror nodeStoreFields offset for offset. Nothing is validated here: kind and childCount
// arrive exactly as stored, so range checks are up to the caller.
StoredNodeRefs nodeLoadFields(std::span<const uint8_t, kStoredNodeBytes> in, SceneNode& node) {
    const Reader r(in);
    StoredNodeRefs refs;
    refs.prev = r.word(kStoredNodePrev);
    refs.next = r.word(kStoredNodeNext);
    refs.view = r.word(kStoredNodeView);
    node.angles = r.angles(kStoredNodeAngles);
    node.parentOffset = r.vec(kStoredNodeParentOffset);
    node.parentAngles = r.angles(kStoredNodeParentAngles);
    refs.palette = r.word(kStoredNodePalette);
    refs.textures = r.word(kStoredNodeTextures);
    node.reserved38[0] = r.word(kStoredNodeReserved38);
    node.reserved38[1] = r.word(kStoredNodeReserved38 + 4);
    refs.model = r.word(kStoredNodeModel);
    node.partMask = r.word(kStoredNodePartMask);
    refs.owner = r.word(kStoredNodeOwner);
    node.flags = r.word(kStoredNodeFlags);
    node.textureShift = r.signedWord(kStoredNodeTextureShift);
    node.radius = r.signedWord(kStoredNodeRadius);
    node.colour = r.word(kStoredNodeColour);
    refs.light = r.word(kStoredNodeLight);
    node.reserved60 = r.word(kStoredNodeReserved60);
    node.textureAnim1 = r.scroll(kStoredNodeTextureAnim1);
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t col = 0; col < 3; ++col) {
            node.world.r[row][col] = r.signedWord(kStoredNodeWorld + 4 * (row * 3 + col));
        }
    }
    const Vec3 position = r.vec(kStoredNodeWorld + 36);
    node.world.t[0] = position.x;
    node.world.t[1] = position.y;
    node.world.t[2] = position.z;
    refs.drawWord = r.word(kStoredNodeDrawWord);
    node.kind = r.word(kStoredNodeKind);
    node.textureAnim2 = r.scroll(kStoredNodeTextureAnim2);
    node.blockMaskX = r.word(kStoredNodeBlockMasks);
    node.blockMaskY = r.word(kStoredNodeBlockMasks + 4);
    node.stretch = r.signedWord(kStoredNodeStretch);
    node.scale = r.signedWord(kStoredNodeScale);
    refs.parent = r.word(kStoredNodeParent);
    node.childCount = r.word(kStoredNodeChildCount);
    for (uint32_t c = 0; c < kSceneNodeChildSlots; ++c) refs.children[c] = r.word(kStoredNodeChildren + 4 * c);
    return refs;
}

// ---- The pool -------------------------------------------------------------------------

Result<> nodePoolCreate(ViewRecord* view) {
    Result<void*> block = memoryServices.memAlloc(kNodePoolCount * sizeof(SceneNode));
    if (!block) return failWith(block.error());
    auto* nodes = static_cast<SceneNode*>(*block);
    // memAlloc gives raw memory, so the nodes have to be constructed before nodeAlloc may read
    // their flags.
    std::uninitialized_value_construct_n(nodes, kNodePoolCount);
    // A pool the view already holds is not released here, so nodePoolFree has to come before a
    // second creation.
    viewSetNodePool(view, nodes, kNodePoolCount);
    view->activeHead = nullptr;
    return {};
}

void nodePoolFree(ViewRecord* view) {
    if (view->nodeArray != nullptr) (void)memoryServices.memFree(view->nodeArray);
    viewSetNodePool(view, nullptr, 0);
    // The head points into the block just given back, so it must not outlive it.
    view->activeHead = nullptr;
}

uint32_t nodeOffset(const ViewRecord* view, const SceneNode* node) {
    if (node == nullptr) return 0;
    // Node 3 gives 3 * 256 + 1 = 769. The node must lie in this view's own array, otherwise the
    // pointer difference means nothing.
    return static_cast<uint32_t>(node - view->nodeArray) * kStoredNodeBytes + 1;
}

Result<SceneNode*> nodeAlloc(ViewRecord* view) {
    for (uint32_t i = 0; i < view->nodeCount; ++i) {
        SceneNode& node = view->nodeArray[i];
        // Scans from index 0 on every call, so the lowest free slot is reused first and the cost
        // grows with the number of taken nodes before it.
        if (allocated(node.flags)) continue;
        node.flags = kNodeAllocated;
        // nodeLink and nodeFree find the list through this pointer, so it is set before the node
        // is handed out.
        node.view = view;
        return &node;
    }
    return failWith(kErrNodePoolFull);
}

// The node must come from nodeAlloc and not be on the list yet: linking the current head again
// would make it its own next. Because insertion is at the front, a nodeForEach walk under way does
// not reach a node linked by its callback.
void nodeLink(SceneNode* node) {
    ViewRecord* view = node->view;
    node->flags |= kNodeListed;
    node->prev = nullptr;
    node->next = view->activeHead;
    if (view->activeHead != nullptr) view->activeHead->prev = node;
    view->activeHead = node;
}

void nodeFree(SceneNode* node) {
    if (node == nullptr) return;
    // An unlisted node may still hold old prev and next values from an earlier use of the slot, so
    // its links are followed only when the flag is set.
    if ((node->flags & kNodeListed) != 0) {
        if (node->prev != nullptr) {
            node->prev->next = node->next;
        } else if (node->view != nullptr) {
            node->view->activeHead = node->next;
        }
        if (node->next != nullptr) node->next->prev = node->prev;
    }
    // Clears the allocated and listed bits together, which makes the slot available to nodeAlloc
    // at once. A parent's child entry that names this node is not touched.
    node->flags = 0;
}

void nodeForEach(ViewRecord* view, void (*callback)(void* argument, SceneNode* node), void* argument) {
    for (SceneNode* node = view->activeHead; node != nullptr;) {
        SceneNode* const current = node;
        callback(argument, current);
        // Read after the call because the callback may free the following node: nodeFree then
        // updates current->next, whereas a value fetched earlier would lead to the freed node.
        node = current->next;
    }
}

// ---- Kind dispatch -------------------------------------------------------------------

void nodeMethodNothing(ViewRecord*, SceneNode*) {}

void nodeDispatch(const NodeMethodTable& table, ViewRecord* view, SceneNode* node) {
    // The kind is a plain word used as an index, so the bound keeps a value of 3 or more from
    // reading past the table.
    if (node->kind < table.size()) table[node->kind](view, node);
}

// ---- The saved game -------------------------------------------------------------------

Result<uint32_t> nodeToOffsets(const ViewRecord* view, std::span<uint8_t> section) {
    const uint32_t count = view->nodeCount;
    const uint64_t bytes = uint64_t{count} * kStoredNodeBytes;
    if (count == 0 || section.size() < bytes) return failWith(kErrNodeSectionSize);
    for (uint32_t i = 0; i < count; ++i) {
        const SceneNode& node = view->nodeArray[i];
        const std::span<uint8_t, kStoredNodeBytes> out = section.subspan(size_t{i} * kStoredNodeBytes).first<kStoredNodeBytes>();
        // Zeroed bytes have no allocated flag, which is how loading recognises a free node. It
        // also keeps leftovers of freed nodes out of the file.
        if (!allocated(node.flags)) {
            std::fill(out.begin(), out.end(), uint8_t{0});
            continue;
        }
        // The view and palette words are not filled in below and so are stored as 0; loading sets
        // the view from its argument and leaves the palette to nodeRestoreLook.
        StoredNodeRefs refs;
        refs.prev = nodeOffset(view, node.prev);
        refs.next = nodeOffset(view, node.next);
        refs.parent = nodeOffset(view, node.parent);
        for (uint32_t c = 0; c < std::min(node.childCount, kSceneNodeChildSlots); ++c) {
            refs.children[c] = nodeOffset(view, node.children[c]);
        }
        refs.light = lightOffset(node.light);
        refs.owner = node.owner != nullptr ? nodeSaveRoutines.ownerToOffset(node.kind, node.owner) : 0;
        // A texture pointer would mean nothing in a file, so for a unit part this word carries the
        // owning player's number, which nodeRestoreLook gets back on loading.
        refs.textures = node.kind == kNodeKindUnitPart ? nodeSaveRoutines.unitOwningPlayer(node) : 0;
        refs.model = node.model != nullptr ? node.model->id : 0;
        refs.drawWord = drawWordOf(node);
        nodeStoreFields(node, refs, out);
    }
    // Has to follow the loop, since storing or zeroing the last node writes these same four bytes.
    // With 16384 nodes they start at 4194300.
    storeLe32(section.data() + bytes - 4, nodeOffset(view, view->activeHead));
    return static_cast<uint32_t>(bytes);
}

Result<> nodeFromOffsets(ViewRecord* view, std::span<const uint8_t> section) {
    const uint32_t count = view->nodeCount;
    // The size must match exactly, unlike when saving, because the list head is found from the
    // section's end.
    if (count == 0 || section.size() != uint64_t{count} * kStoredNodeBytes) return failWith(kErrNodeSectionSize);
    // Has to precede the loop, which starts wiping nodes straight away and could not put the old
    // pool back.
    if (Result<> checked = checkSection(section, count); !checked) return checked;

    SceneNode* const array = view->nodeArray;
    for (uint32_t i = 0; i < count; ++i) {
        SceneNode& node = array[i];
        node = SceneNode{};
        const std::span<const uint8_t, kStoredNodeBytes> in = storedNode(section, i);
        if (!allocated(Reader(in).word(kStoredNodeFlags))) continue;
        const StoredNodeRefs refs = nodeLoadFields(in, node);
        // These addresses may name nodes further on that are not loaded yet. That is fine, because
        // nodes are overwritten in place and do not move.
        node.prev = nodeFromOffset(array, refs.prev);
        node.next = nodeFromOffset(array, refs.next);
        node.parent = nodeFromOffset(array, refs.parent);
        // Keeps the list head from being taken for a child of the last node: with a stored count
        // of 13, that node gets 12 children and its thirteenth pointer stays null.
        const uint32_t children = std::min(node.childCount, childWordsOf(i, count));
        for (uint32_t c = 0; c < children; ++c) node.children[c] = nodeFromOffset(array, refs.children[c]);
        node.view = view;
        (void)lightFromOffset(refs.light, node.light);
        // Dereferenced without a test because checkSection has already made the same lookup with
        // the same kind and offset and stopped on failure.
        node.owner = *nodeSaveRoutines.ownerFromOffset(node.kind, refs.owner);
        node.model = modelFind(refs.model);
        // Depends on the model having just been set; without a model the result is null.
        node.noCullLod = lodFromDrawWord(node.model, refs.drawWord);
        // Comes last so that the routine sees the node with its kind, owner and model in place.
        nodeSaveRoutines.nodeRestoreLook(node, refs.textures);
    }
    view->activeHead = nodeFromOffset(array, loadLe32(section.data() + section.size() - 4));
    // Reached only after a successful load, so a refused section leaves the participant alone too.
    nodeSaveRoutines.setFirstParticipantParty(view->localPlayerIndex);
    return {};
}
