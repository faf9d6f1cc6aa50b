// The scene node pool of a running game: 16384 SceneNodes in one block that
// the session's map view holds, the view's active list of root nodes, the
// routine tables that the simulation dispatches every listed node to by its
// kind, and the conversion of the pool to and from its stored form in a saved
// game.
//
// In memory a node's references are pointers (engine3d/scene_node.h). In the
// saved game every node is 256 bytes of little-endian words at fixed
// offsets, its references as offsets: a node as its byte offset in the
// stored array plus 1 (the pool's offset base is its start minus 1, so 0 is
// none), a light as its byte offset in the light table plus 1, an owner as
// its offset from the offset base of its own pool, a model as its id. The
// section's last word (the last node's last child slot) holds the head of the
// active list instead.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine3d/scene_node.h"
#include "platform/result.h"
#include "platform/slot.h"

struct ViewRecord;

inline constexpr uint32_t kNodePoolCount = 16384;
inline constexpr uint32_t kStoredNodeBytes = 256;
inline constexpr uint32_t kNodePoolStoredBytes = kNodePoolCount * kStoredNodeBytes;  // 4 MiB
static_assert(kNodePoolStoredBytes == 0x400000);

inline constexpr ErrorNumber kErrNodePoolFull = 0x14;
// A stored pool of the wrong size for the view's pool, or a section buffer
// too small for it.
inline constexpr ErrorNumber kErrNodeSectionSize = 5;
// A stored pool whose references lead outside what they name, whose kinds or
// child counts are out of range, or whose active list is not one chain.
inline constexpr ErrorNumber kErrNodeSectionDamaged = 6;

// ---- The stored node ----------------------------------------------------------------

// Byte offsets of the stored node's fields.
inline constexpr uint32_t kStoredNodePrev = 0x00;
inline constexpr uint32_t kStoredNodeNext = 0x04;
inline constexpr uint32_t kStoredNodeView = 0x08;
inline constexpr uint32_t kStoredNodeAngles = 0x0c;        // roll, elevation, heading
inline constexpr uint32_t kStoredNodeParentOffset = 0x18;  // x, y, z
inline constexpr uint32_t kStoredNodeParentAngles = 0x24;
inline constexpr uint32_t kStoredNodePalette = 0x30;
inline constexpr uint32_t kStoredNodeTextures = 0x34;
inline constexpr uint32_t kStoredNodeReserved38 = 0x38;  // 2 words
inline constexpr uint32_t kStoredNodeModel = 0x40;
inline constexpr uint32_t kStoredNodePartMask = 0x44;
inline constexpr uint32_t kStoredNodeOwner = 0x48;
inline constexpr uint32_t kStoredNodeFlags = 0x4c;
inline constexpr uint32_t kStoredNodeTextureShift = 0x50;
inline constexpr uint32_t kStoredNodeRadius = 0x54;
inline constexpr uint32_t kStoredNodeColour = 0x58;
inline constexpr uint32_t kStoredNodeLight = 0x5c;
inline constexpr uint32_t kStoredNodeReserved60 = 0x60;
inline constexpr uint32_t kStoredNodeTextureAnim1 = 0x64;  // index, u, v
inline constexpr uint32_t kStoredNodeWorld = 0x70;         // 9 rotation words, then x, y, z at 0x94
inline constexpr uint32_t kStoredNodeDrawWord = 0xa0;
inline constexpr uint32_t kStoredNodeKind = 0xa4;
inline constexpr uint32_t kStoredNodeTextureAnim2 = 0xa8;
inline constexpr uint32_t kStoredNodeBlockMasks = 0xb4;  // x, y
inline constexpr uint32_t kStoredNodeStretch = 0xbc;
inline constexpr uint32_t kStoredNodeScale = 0xc0;
inline constexpr uint32_t kStoredNodeParent = 0xc4;
inline constexpr uint32_t kStoredNodeChildCount = 0xc8;
inline constexpr uint32_t kStoredNodeChildren = 0xcc;  // 13 words
static_assert(kStoredNodeChildren + 4 * kSceneNodeChildSlots == kStoredNodeBytes);

// The stored words of a node's references, as the conversion works them out.
// The unculled drawing's block is stored as its index among the model's
// levels of detail plus 1 (0 none).
struct StoredNodeRefs {
    uint32_t prev = 0;
    uint32_t next = 0;
    uint32_t view = 0;
    uint32_t palette = 0;
    uint32_t textures = 0;
    uint32_t model = 0;
    uint32_t owner = 0;
    uint32_t light = 0;
    uint32_t drawWord = 0;
    uint32_t parent = 0;
    std::array<uint32_t, kSceneNodeChildSlots> children{};
};

// Writes the node's plain fields and the given reference words at their
// offsets.
void nodeStoreFields(const SceneNode& node, const StoredNodeRefs& refs, std::span<uint8_t, kStoredNodeBytes> out);
// Reads the plain fields into the node (its references are left as they are)
// and returns the reference words.
StoredNodeRefs nodeLoadFields(std::span<const uint8_t, kStoredNodeBytes> in, SceneNode& node);

// ---- The pool --------------------------------------------------------------------------

// Allocates the view's pool of kNodePoolCount free nodes and gives it to the
// view with an empty active list. Failure: the memory manager's error.
Result<> nodePoolCreate(ViewRecord* view);
// Gives the view's pool back; the view is left without one.
void nodePoolFree(ViewRecord* view);

// A node's stored offset (0 for none): its index * 256 + 1.
uint32_t nodeOffset(const ViewRecord* view, const SceneNode* node);

// The first free node of the view's array in array order: its flags become
// exactly kNodeAllocated and its view the view; every other field keeps what
// it held, for the creator to set. All taken: kErrNodePoolFull.
Result<SceneNode*> nodeAlloc(ViewRecord* view);
// Marks the node listed and puts it at the head of its view's active list.
void nodeLink(SceneNode* node);
// Unlinks a listed node (the head moves on when it was first), then clears
// its flags. Every other field, next among them, stays, so a walk that reads
// next after a routine freed the node goes on. A null node is ignored.
void nodeFree(SceneNode* node);
// callback(argument, node) for every node of the active list from the head;
// the next node is read after each call.
void nodeForEach(ViewRecord* view, void (*callback)(void* argument, SceneNode* node), void* argument);

// ---- Kind dispatch ---------------------------------------------------------------------

// One routine per node kind (unit part, shot, effect), each taking the view
// and the node.
using NodeMethod = Slot<void(ViewRecord* view, SceneNode* node)>;
using NodeMethodTable = std::array<NodeMethod, 3>;

// Filled by the units, shots and effects; a kind's slot does nothing until
// its unit installs its routine (reveal has nothing for shots and effects,
// sound nothing for effects).
struct NodeKindMethods {
    NodeMethodTable think;       // every tick
    NodeMethodTable visibility;  // tick phases 3 and 7
    NodeMethodTable reveal;      // tick phase 7
    NodeMethodTable sound;       // every frame
};
extern NodeKindMethods nodeKindMethods;

// The routine that returns at once.
void nodeMethodNothing(ViewRecord* view, SceneNode* node);

// The routine of the node's kind; a kind beyond the three does nothing.
void nodeDispatch(const NodeMethodTable& table, ViewRecord* view, SceneNode* node);

// ---- The saved game ---------------------------------------------------------------------

// What the conversion asks of the pools, the units' looks and the lobby.
// The defaults are a world without those pools: owners are stored as 0 and
// restored as none, a unit's player is 0, a node is restored without texture
// set and palette, and there is no participant to tell.
struct NodeSaveRoutines {
    // An owner record (by the node's kind) as its offset from its pool's
    // offset base, and back; the way back fails for an offset that names no
    // record of that pool.
    Slot<uint32_t(uint32_t kind, const void* owner)> ownerToOffset;
    Slot<Result<void*>(uint32_t kind, uint32_t offset)> ownerFromOffset;
    // The owning player of a unit node's unit (kind 0).
    Slot<uint32_t(const SceneNode& node)> unitOwningPlayer;
    // The texture set and palette of a restored node from its owner's kind
    // (and for a unit the player stored in the textures word), and any other
    // field that only memory holds.
    Slot<void(SceneNode& node, uint32_t storedTextures)> nodeRestoreLook;
    // The party slot of the first participant := the local player.
    Slot<void(uint32_t localPlayer)> setFirstParticipantParty;
};
extern NodeSaveRoutines nodeSaveRoutines;

// The view's pool in stored form into the section (at least 256 bytes per
// node); returns the bytes written. Free nodes are all zero; the last word is
// the active list's head. Since that word is the last node's last child slot,
// a thirteenth child of the pool's last node is not kept. Nothing in memory
// changes. Failure: kErrNodeSectionSize for a short section.
Result<uint32_t> nodeToOffsets(const ViewRecord* view, std::span<uint8_t> section);
// The view's pool back from a stored section of exactly its size: every
// allocated node with its references as addresses, its view, model
// (modelFind), look and owner; free nodes all zero; the active list from the
// last word. The whole section is checked before the pool is touched: a bad
// one fails with kErrNodeSectionSize or kErrNodeSectionDamaged, or with
// the owner lookup's error, and leaves the pool as it was.
Result<> nodeFromOffsets(ViewRecord* view, std::span<const uint8_t> section);
