// The scene node pool: allocation, the active list, the dispatch by kind, and
// the stored form of a saved game with its offsets pinned.
#include "world/node_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "engine3d/lights.h"
#include "engine3d/model_file.h"
#include "engine3d/spr_builder.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "support/slot_override.h"

namespace {

// ---- The stored node ------------------------------------------------------------------

// Every plain field a value of its own, so a misplaced word shows.
SceneNode distinctNode() {
    // Value initialisation leaves the pointers null; distinctRefs() supplies the words stored in
    // their place.
    SceneNode n{};
    n.angles = {0x1001, 0x1002, 0x1003};
    // Negative values are mixed in to show that signed fields keep their full 32 bits: -0x1004
    // must be stored as 0xffffeffc.
    n.parentOffset = {-0x1004, 0x1005, 0x1006};
    n.parentAngles = {0x1007, 0x1008, -0x1009};
    n.reserved38[0] = 0x100a;
    n.reserved38[1] = 0x100b;
    n.partMask = 0xfffffffe;
    n.flags = kNodeAllocated | kNodeListed | kNodeCastsShadow;
    n.textureShift = -3;
    n.radius = 0x100c;
    n.colour = 0x80a0b0c0;
    n.reserved60 = 0x100d;
    n.textureAnim1 = {7, 0x100e, -0x100f};
    // Numbers the matrix row by row, so r[2][2] is 0x2008 and swapped rows and columns would show.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) n.world.r[r][c] = 0x2000 + r * 3 + c;
    }
    n.world.t[0] = 0x3000;
    n.world.t[1] = -0x3001;
    n.world.t[2] = 0x3002;
    n.kind = kNodeKindShot;
    n.textureAnim2 = {9, 0x1010, 0x1011};
    n.blockMaskX = 0xf0000001;
    n.blockMaskY = 0x0f000002;
    n.stretch = 0x1012;
    n.scale = 0x1800;
    // 13 fills the child table completely: its words run from 0xcc to 0xfc.
    n.childCount = 13;
    return n;
}

// Stands for the pointers after their conversion to stored words. prev, next and parent have the
// form of node offsets, index * 256 + 1, but nodeStoreFields() only has to copy them, so no such
// nodes need exist.
StoredNodeRefs distinctRefs() {
    StoredNodeRefs refs;
    refs.prev = 0x101;
    refs.next = 0x201;
    refs.view = 0x5001;
    refs.palette = 0x5002;
    refs.textures = 0x5003;
    refs.model = 0x5004;
    refs.owner = 0x5005;
    refs.light = 0x5006;
    refs.drawWord = 0x5007;
    refs.parent = 0x301;
    for (uint32_t c = 0; c < kSceneNodeChildSlots; ++c) refs.children[c] = 0x6000 + c;
    return refs;
}

TEST(StoredNode, EveryFieldAtItsOffset) {
    std::array<uint8_t, 256> bytes{};
    // The fill value is one that no field uses, so a word still holding it was never written.
    bytes.fill(0xcc);
    nodeStoreFields(distinctNode(), distinctRefs(), bytes);
    struct Word {
        uint32_t offset;
        uint32_t value;
    };
    // Samples the matrix and the child table by their first and last words and gives the other
    // fields in full. The three flag bits together make 0xc0000100, and the shift of -3 is stored
    // as 0xfffffffd.
    const Word words[] = {
        {0x00, 0x101},      {0x04, 0x201},      {0x08, 0x5001},     {0x0c, 0x1001},     {0x10, 0x1002},
        {0x14, 0x1003},     {0x18, 0xffffeffc}, {0x1c, 0x1005},     {0x20, 0x1006},     {0x24, 0x1007},
        {0x28, 0x1008},     {0x2c, 0xffffeff7}, {0x30, 0x5002},     {0x34, 0x5003},     {0x38, 0x100a},
        {0x3c, 0x100b},     {0x40, 0x5004},     {0x44, 0xfffffffe}, {0x48, 0x5005},     {0x4c, 0xc0000100},
        {0x50, 0xfffffffd}, {0x54, 0x100c},     {0x58, 0x80a0b0c0}, {0x5c, 0x5006},     {0x60, 0x100d},
        {0x64, 7},          {0x68, 0x100e},     {0x6c, 0xffffeff1}, {0x70, 0x2000},     {0x74, 0x2001},
        {0x90, 0x2008},     {0x94, 0x3000},     {0x98, 0xffffcfff}, {0x9c, 0x3002},     {0xa0, 0x5007},
        {0xa4, 1},          {0xa8, 9},          {0xac, 0x1010},     {0xb0, 0x1011},     {0xb4, 0xf0000001},
        {0xb8, 0x0f000002}, {0xbc, 0x1012},     {0xc0, 0x1800},     {0xc4, 0x301},      {0xc8, 13},
        {0xcc, 0x6000},     {0xfc, 0x600c},
    };
    for (const Word& w : words) EXPECT_EQ(loadLe32(bytes.data() + w.offset), w.value) << std::hex << w.offset;
    // Every byte is written: nothing of the fill is left.
    for (uint32_t i = 0; i < 256; i += 4) EXPECT_NE(loadLe32(bytes.data() + i), 0xccccccccu) << std::hex << i;
}

// Only some fields are compared directly. Storing the loaded node again and comparing all 256
// bytes covers the others, since a field lost on loading would change its word.
TEST(StoredNode, ReadsBackWhatItWrote) {
    std::array<uint8_t, 256> bytes{};
    const SceneNode original = distinctNode();
    nodeStoreFields(original, distinctRefs(), bytes);
    SceneNode back{};
    const StoredNodeRefs refs = nodeLoadFields(bytes, back);
    const StoredNodeRefs expected = distinctRefs();
    EXPECT_EQ(refs.prev, expected.prev);
    EXPECT_EQ(refs.view, expected.view);
    EXPECT_EQ(refs.textures, expected.textures);
    EXPECT_EQ(refs.drawWord, expected.drawWord);
    EXPECT_EQ(refs.children, expected.children);
    std::array<uint8_t, 256> again{};
    nodeStoreFields(back, refs, again);
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(back.world, original.world);
    EXPECT_EQ(back.angles, original.angles);
    EXPECT_EQ(back.scale, original.scale);
}

// ---- The pool ------------------------------------------------------------------------------

class NodePool : public testing::Test {
protected:
    // The memory module is up for the whole suite, since pools are created and freed around each
    // test within it.
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }
    // A fatal failure here makes the framework skip the test body, so no test runs on a view
    // without a pool.
    void SetUp() override { ASSERT_TRUE(nodePoolCreate(&view).has_value()); }
    void TearDown() override { nodePoolFree(&view); }
    ViewRecord view{};
};

// Fills the pool completely first, so that the node freed afterwards is the one free slot and the
// next allocation has no other choice.
TEST_F(NodePool, AllocatesInArrayOrderUntilFullAndReusesAFreedNode) {
    EXPECT_EQ(view.nodeCount, kNodePoolCount);
    for (uint32_t i = 0; i < kNodePoolCount; ++i) {
        Result<SceneNode*> node = nodeAlloc(&view);
        ASSERT_TRUE(node.has_value());
        ASSERT_EQ(*node, &view.nodeArray[i]);
        ASSERT_EQ((*node)->flags, kNodeAllocated);
        ASSERT_EQ((*node)->view, &view);
    }
    const Result<SceneNode*> full = nodeAlloc(&view);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), 0x14u);

    SceneNode& freed = view.nodeArray[100];
    // Leftovers for the next owner: freeing clears the flags alone, and allocating sets them to
    // exactly kNodeAllocated without touching the radius. Whoever allocates a node must therefore
    // set the fields it relies on.
    freed.radius = 1234;
    freed.flags |= kNodeCastsShadow;
    nodeFree(&freed);
    EXPECT_EQ(freed.flags, 0u);
    const Result<SceneNode*> again = nodeAlloc(&view);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, &freed);
    EXPECT_EQ(freed.flags, kNodeAllocated);  // exactly
    EXPECT_EQ(freed.radius, 1234);           // the creator sets what it uses
}

// Lists the active nodes from the head on. nodeForEach() takes a plain function and a context
// pointer, so the lambda captures nothing and gets the vector through the void pointer.
std::vector<SceneNode*> order(ViewRecord& view) {
    std::vector<SceneNode*> nodes;
    nodeForEach(
        &view, [](void* list, SceneNode* node) { static_cast<std::vector<SceneNode*>*>(list)->push_back(node); },
        &nodes);
    return nodes;
}

TEST_F(NodePool, LinksAtTheHeadAndUnlinksAnywhere) {
    SceneNode* n[4];
    for (SceneNode*& node : n) {
        node = *nodeAlloc(&view);
        nodeLink(node);
    }
    // Linking puts a node in front, so the list runs from the newest to the oldest.
    EXPECT_EQ(order(view), (std::vector<SceneNode*>{n[3], n[2], n[1], n[0]}));
    EXPECT_EQ(n[3]->prev, nullptr);
    EXPECT_EQ(n[2]->prev, n[3]);
    EXPECT_EQ(n[0]->flags, kNodeAllocated | kNodeListed);

    nodeFree(n[3]);  // the head: the view's head moves on
    EXPECT_EQ(view.activeHead, n[2]);
    EXPECT_EQ(n[2]->prev, nullptr);
    EXPECT_EQ(n[3]->next, n[2]);  // left as it was
    nodeFree(n[1]);                // the middle
    EXPECT_EQ(order(view), (std::vector<SceneNode*>{n[2], n[0]}));
    EXPECT_EQ(n[0]->prev, n[2]);

    SceneNode* child = *nodeAlloc(&view);  // allocated, never listed
    // The stray next pointer is a trap: freeing must go by kNodeListed, not by the links.
    // Unlinking this child would overwrite the prev of n[2] and tear it out of the list.
    child->next = n[2];
    nodeFree(child);
    EXPECT_EQ(child->flags, 0u);
    EXPECT_EQ(order(view), (std::vector<SceneNode*>{n[2], n[0]}));
    // A null node is accepted and ignored.
    nodeFree(nullptr);
}

TEST_F(NodePool, AWalkGoesOnPastANodeItsCallbackFreed) {
    SceneNode* n[3];
    for (SceneNode*& node : n) {
        node = *nodeAlloc(&view);
        nodeLink(node);
    }
    std::vector<SceneNode*> visited;
    nodeForEach(
        &view,
        [](void* list, SceneNode* node) {
            static_cast<std::vector<SceneNode*>*>(list)->push_back(node);
            // Frees the very node the walk stands on, so the walk has to get from it to the next
            // one although it has already left the list.
            nodeFree(node);
        },
        &visited);
    EXPECT_EQ(visited, (std::vector<SceneNode*>{n[2], n[1], n[0]}));
    EXPECT_EQ(view.activeHead, nullptr);
}

// ---- Kind dispatch --------------------------------------------------------------------------

std::string dispatched;
// These three append their name to dispatched, so one string shows both which routines ran and in
// what order.
void unitMethod(ViewRecord*, SceneNode*) { dispatched += "unit;"; }
void shotMethod(ViewRecord*, SceneNode*) { dispatched += "shot;"; }
void effectMethod(ViewRecord*, SceneNode*) { dispatched += "effect;"; }

// The order of the tables matters: the start routines are saved as one flat list in this order and
// handed back by walking the tables the same way.
std::array<NodeMethodTable*, 4> kindTables() {
    return {&nodeKindMethods.think, &nodeKindMethods.visibility, &nodeKindMethods.reveal, &nodeKindMethods.sound};
}

// The node kinds' routines as the program starts, before any case installs
// the units' own (the level load and many fixtures do, for good).
const std::vector<NodeMethod::Routine> kKindRoutinesAtStart = [] {
    std::vector<NodeMethod::Routine> routines;
    for (const NodeMethodTable* table : kindTables()) {
        for (const NodeMethod& m : *table) routines.push_back(m.get());
    }
    return routines;
}();

TEST(NodeKindDispatch, CallsTheRoutineOfTheNodesKind) {
    // The tables as they started, whatever earlier cases of the same process
    // installed; what was there comes back after.
    std::list<SlotOverride<NodeMethod>> atStart;
    size_t next = 0;
    for (NodeMethodTable* table : kindTables()) {
        // next runs on across the tables, matching the flat list. A std::list builds its elements
        // in place and never moves them, so an override stays at one address until it puts its
        // slot back.
        for (NodeMethod& m : *table) atStart.emplace_back(m, kKindRoutinesAtStart[next++]);
    }
    for (const NodeMethodTable* table : kindTables()) {
        for (const NodeMethod& m : *table) EXPECT_TRUE(m.holds(nodeMethodNothing));
    }
    // Declared after atStart and so destroyed before it: these slots first get the start routines
    // back, then whatever earlier cases had installed.
    SlotOverride<NodeMethod> unit{nodeKindMethods.sound[0], unitMethod};
    SlotOverride<NodeMethod> shot{nodeKindMethods.sound[1], shotMethod};
    SlotOverride<NodeMethod> effect{nodeKindMethods.sound[2], effectMethod};
    dispatched.clear();
    ViewRecord view{};
    // Kinds 2, 0 and 1 give effect, unit and shot in that order. 3 and 0xffffffff lie beyond the
    // three kinds and must call nothing rather than read past the table.
    for (uint32_t kind : {2u, 0u, 1u, 3u, 0xffffffffu}) {
        SceneNode node{};
        node.kind = kind;
        nodeDispatch(nodeKindMethods.sound, &view, &node);
        nodeDispatch(nodeKindMethods.think, &view, &node);  // still nothing there
    }
    EXPECT_EQ(dispatched, "effect;unit;shot;");
}

// ---- The saved game --------------------------------------------------------------------------

// Three small owner pools whose offset base is each array's start minus 1.
struct Owner {
    // Four words make 16 bytes, which is the step between stored owner offsets.
    uint32_t word[4];
};
Owner objects[4], shots[4], effects[4];
Owner* poolOf(uint32_t kind) { return kind == 0 ? objects : kind == 1 ? shots : effects; }
// The index times 16 plus 1, so shots[1] becomes 17. The added 1 keeps the first record apart from
// 0, which stands for no owner.
uint32_t ownerOffset(uint32_t kind, const void* owner) {
    return static_cast<uint32_t>(static_cast<const Owner*>(owner) - poolOf(kind)) * sizeof(Owner) + 1;
}
// Reverses ownerOffset(): 0 gives null, and an offset that falls between records or past the
// fourth is refused. 9 * 16 + 1 would be index 9 and fails. The error 0x77 differs from the pool's
// own numbers, so a test can tell that it was passed on unchanged.
Result<void*> ownerRecord(uint32_t kind, uint32_t offset) {
    if (offset == 0) return nullptr;
    if ((offset - 1) % sizeof(Owner) != 0 || (offset - 1) / sizeof(Owner) >= 4) return failWith(0x77);
    return &poolOf(kind)[(offset - 1) / sizeof(Owner)];
}
// The first word of an owner serves as its player number, and that number is what a unit's
// textures word is stored as.
uint32_t ownerPlayer(const SceneNode& node) { return static_cast<const Owner*>(node.owner)->word[0]; }
TextureSet* const kLooks = reinterpret_cast<TextureSet*>(&effects[3]);  // only compared
// Adds the stored word to a fixed address as a byte count, so the resulting pointer shows which
// value was handed over: kLooks + 5 means a stored 5. The pointer is never read through.
void restoreLook(SceneNode& node, uint32_t storedTextures) {
    node.textures = reinterpret_cast<TextureSet*>(reinterpret_cast<uint8_t*>(kLooks) + storedTextures);
}
std::vector<uint32_t> participantParties;
// Notes each call, so a test can check both the argument and that it happened once.
void setParty(uint32_t player) { participantParties.push_back(player); }

class NodeSave : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }

    void SetUp() override {
        participantParties.clear();
        // Chosen to differ from the local player index 6 below, so the two cannot be confused in
        // the results.
        objects[2].word[0] = 5;  // the unit's player
        // The bytes are a member so that they outlive the registration made from them. The model's
        // id of 77 is what a node stores in place of its model pointer.
        image = spr::build(spr::cubeModel(77, 100));
        Result<ModelFile*> registered = modelRegister(image.data(), static_cast<uint32_t>(image.size()));
        ASSERT_TRUE(registered.has_value());
        model = *registered;
        useNodes(view, nodes, 8);
        useNodes(restored, restoredNodes, 8);
        restored.localPlayerIndex = 6;
    }
    void TearDown() override { modelForgetAll(); }

    // The view keeps a raw pointer into the array, so the vector must not grow or be reassigned
    // while the view is in use.
    static void useNodes(ViewRecord& v, std::vector<SceneNode>& array, uint32_t count) {
        array.assign(count, SceneNode{});
        viewSetNodePool(&v, array.data(), count);
        v.activeHead = nullptr;
    }

    // A unit (root 1 with children 3 and 4, a light and the model), a shot
    // (root 5) and a free node between; list order 5, 1.
    void buildWorld() {
        for (uint32_t i : {1u, 3u, 4u, 5u}) nodes[i].flags = kNodeAllocated;
        nodes[1].view = nodes[3].view = nodes[4].view = nodes[5].view = &view;
        SceneNode& unit = nodes[1];
        unit.kind = kNodeKindUnitPart;
        unit.owner = &objects[2];
        unit.model = model;
        // Stored as the level's index plus 1, so level 0 becomes 1 and 0 is left to mean none.
        unit.noCullLod = &model->lods[0];
        // Light slots are stored in steps of 64 plus 1, which makes this one 321.
        unit.light = &LightSlots[5];
        // A pointer that is not null, to show that the palette is stored as 0 all the same and
        // comes back null.
        unit.palette = reinterpret_cast<const PaletteFile*>(&objects[0]);
        // The count covers the empty slot 1 as well: children may have gaps, and a gap has to
        // survive saving and loading.
        unit.childCount = 3;
        unit.children[0] = &nodes[3];
        unit.children[2] = &nodes[4];
        unit.radius = 321;
        nodes[3].parent = nodes[4].parent = &unit;
        nodes[3].kind = nodes[4].kind = kNodeKindUnitPart;
        nodes[3].owner = nodes[4].owner = &objects[2];
        nodes[5].kind = kNodeKindShot;
        nodes[5].owner = &shots[1];
        nodes[5].textures = kLooks;
        nodes[2].radius = 99;  // free, with a leftover
        // Linked before node 5, because linking puts a node in front; the list then runs 5, 1.
        nodeLink(&nodes[1]);
        nodeLink(&nodes[5]);
    }

    std::vector<uint8_t> store() {
        // The section starts filled with 0xee, so words that the save leaves unwritten would show
        // up in the checks for zero.
        std::vector<uint8_t> section(8 * 256, 0xee);
        const Result<uint32_t> written = nodeToOffsets(&view, section);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot
        // stand in a function that returns one. Hence the separate check before the value is read.
        EXPECT_TRUE(written.has_value());
        if (written) {
            EXPECT_EQ(*written, 8u * 256);
        }
        return section;
    }

    // The overrides last as long as the fixture and connect the pool's save code to the small
    // owner pools above.
    SlotOverride<decltype(nodeSaveRoutines.ownerToOffset)> toOffset_{nodeSaveRoutines.ownerToOffset, ownerOffset};
    SlotOverride<decltype(nodeSaveRoutines.ownerFromOffset)> fromOffset_{nodeSaveRoutines.ownerFromOffset,
                                                                         ownerRecord};
    SlotOverride<decltype(nodeSaveRoutines.unitOwningPlayer)> player_{nodeSaveRoutines.unitOwningPlayer, ownerPlayer};
    SlotOverride<decltype(nodeSaveRoutines.nodeRestoreLook)> look_{nodeSaveRoutines.nodeRestoreLook, restoreLook};
    SlotOverride<decltype(nodeSaveRoutines.setFirstParticipantParty)> party_{
        nodeSaveRoutines.setFirstParticipantParty, setParty};

    std::vector<uint8_t> image;
    ModelFile* model = nullptr;
    ViewRecord view{};
    // The view that is loaded into. It has an array of its own, so a pointer left over from the
    // saved pool would fail the comparisons.
    ViewRecord restored{};
    std::vector<SceneNode> nodes;
    std::vector<SceneNode> restoredNodes;
};

uint32_t wordAt(const std::vector<uint8_t>& section, uint32_t node, uint32_t offset) {
    return loadLe32(section.data() + node * 256 + offset);
}

TEST_F(NodeSave, StoresReferencesAsOffsets) {
    buildWorld();
    const std::vector<uint8_t> s = store();
    struct Word {
        uint32_t node, offset, value;
    };
    // A node reference is its index times 256 plus 1: node 5 gives 0x501. Without the 1, node 0
    // could not be told from no node.
    const Word words[] = {
        {1, 0x00, 0x501},        // prev: node 5
        {1, 0x04, 0},            // next: none
        {5, 0x04, 0x101},        // next: node 1
        {1, 0x08, 0},            // view
        {1, 0x30, 0},            // palette
        {1, 0x34, 5},            // textures: the unit's player
        {5, 0x34, 0},            // a shot's: 0
        {1, 0x40, 77},           // the model's id
        {1, 0x48, 2 * 16 + 1},   // owner: object 2
        {5, 0x48, 1 * 16 + 1},   // owner: shot 1
        {1, 0x5c, 5 * 64 + 1},   // the light slot
        {1, 0xa0, 1},            // the unculled block: level 0
        {1, 0xcc, 0x301},        // children
        {1, 0xd0, 0},
        {1, 0xd4, 0x401},
        {3, 0xc4, 0x101},        // parent
        {1, 0xc4, 0},
        {7, 0xfc, 0x501},        // the last word: the list head
    };
    for (const Word& w : words) EXPECT_EQ(wordAt(s, w.node, w.offset), w.value) << w.node << " @" << std::hex << w.offset;
    // Free nodes are written as zeros, even node 2 with its leftover radius. Node 7 is free too
    // but left out, as its last word holds the list head.
    for (uint32_t node : {0u, 2u, 6u}) {
        for (uint32_t at = 0; at < 256; at += 4) ASSERT_EQ(wordAt(s, node, at), 0u) << node << " @" << at;
    }
    // Memory is left as it runs.
    EXPECT_EQ(nodes[1].view, &view);
    // The offsets go into the section alone; the links in the live nodes are still pointers.
    EXPECT_EQ(nodes[1].prev, &nodes[5]);
}

TEST_F(NodeSave, RestoresTheWholePool) {
    buildWorld();
    const std::vector<uint8_t> s = store();
    restoredNodes[2].radius = 55;  // a free node reads back all zero
    // Marked in use beforehand although free in the save, to show that loading also takes nodes
    // out of use.
    restoredNodes[6].flags = kNodeAllocated;
    ASSERT_TRUE(nodeFromOffsets(&restored, s).has_value());

    EXPECT_EQ(restored.activeHead, &restoredNodes[5]);
    std::vector<SceneNode*> listed;
    for (SceneNode* n = restored.activeHead; n != nullptr; n = n->next) listed.push_back(n);
    EXPECT_EQ(listed, (std::vector<SceneNode*>{&restoredNodes[5], &restoredNodes[1]}));
    EXPECT_EQ(restoredNodes[1].prev, &restoredNodes[5]);

    const SceneNode& unit = restoredNodes[1];
    EXPECT_EQ(unit.view, &restored);
    EXPECT_EQ(unit.model, model);
    EXPECT_EQ(unit.noCullLod, &model->lods[0]);
    EXPECT_EQ(unit.light, &LightSlots[5]);
    EXPECT_EQ(unit.owner, &objects[2]);
    // The saved word 5, the unit's player, reached restoreLook() unchanged.
    EXPECT_EQ(unit.textures, reinterpret_cast<TextureSet*>(reinterpret_cast<uint8_t*>(kLooks) + 5));
    EXPECT_EQ(unit.palette, nullptr);
    EXPECT_EQ(unit.childCount, 3u);
    EXPECT_EQ(unit.children[0], &restoredNodes[3]);
    EXPECT_EQ(unit.children[1], nullptr);
    EXPECT_EQ(unit.children[2], &restoredNodes[4]);
    EXPECT_EQ(unit.radius, 321);
    EXPECT_EQ(unit.flags, kNodeAllocated | kNodeListed);
    EXPECT_EQ(restoredNodes[4].parent, &unit);
    EXPECT_EQ(restoredNodes[5].owner, &shots[1]);
    EXPECT_EQ(restoredNodes[5].textures, kLooks);  // the stored 0 from the shot's look
    for (uint32_t i : {0u, 2u, 6u, 7u}) {
        EXPECT_EQ(restoredNodes[i].flags, 0u) << i;
        EXPECT_EQ(restoredNodes[i].radius, 0) << i;
        EXPECT_EQ(restoredNodes[i].view, nullptr) << i;
    }
    // Called once for the whole load, with the local player index of the view loaded into and not
    // with a value from the section.
    EXPECT_EQ(participantParties, std::vector<uint32_t>{6});

    // Stored again, the restored pool gives the same bytes.
    std::vector<uint8_t> again(s.size());
    // Equal bytes from a different array show that nothing in the section depends on where the
    // pool lies in memory.
    ASSERT_TRUE(nodeToOffsets(&restored, again).has_value());
    EXPECT_EQ(again, s);
}

// With both listed nodes freed there is no head to store, and the 0 in its word must load as an
// empty list rather than as a reference to node 0.
TEST_F(NodeSave, AnEmptyListIsStoredAsZero) {
    buildWorld();
    nodeFree(&nodes[1]);
    nodeFree(&nodes[5]);
    const std::vector<uint8_t> s = store();
    EXPECT_EQ(wordAt(s, 7, 0xfc), 0u);
    ASSERT_TRUE(nodeFromOffsets(&restored, s).has_value());
    EXPECT_EQ(restored.activeHead, nullptr);
}

TEST_F(NodeSave, TheLastNodesThirteenthChildGivesWayToTheListHead) {
    buildWorld();
    SceneNode& last = nodes[7];
    last.flags = kNodeAllocated;
    last.view = &view;
    last.kind = kNodeKindEffect;
    last.childCount = 13;
    // Fills all 13 slots of the last node, so its final child falls on the last word of the
    // section, at 7 * 256 + 0xfc, where the list head is written.
    for (SceneNode*& c : last.children) c = &nodes[3];
    const std::vector<uint8_t> s = store();
    EXPECT_EQ(wordAt(s, 7, 0xf8), 0x301u);
    EXPECT_EQ(wordAt(s, 7, 0xfc), 0x501u);
    ASSERT_TRUE(nodeFromOffsets(&restored, s).has_value());
    // The twelfth child survives, while the thirteenth comes back null instead of being read as
    // node 5 from the head's offset.
    EXPECT_EQ(restoredNodes[7].children[11], &restoredNodes[3]);
    EXPECT_EQ(restoredNodes[7].children[12], nullptr);
    EXPECT_EQ(restored.activeHead, &restoredNodes[5]);
}

TEST_F(NodeSave, ADamagedSectionIsRefusedAndTheRunningPoolKept) {
    buildWorld();
    const std::vector<uint8_t> good = store();
    struct Damage {
        const char* what;
        uint32_t node, offset, value;
        ErrorNumber error;
    };
    // Each entry breaks one rule. 0x102 less 1 is no multiple of 256, and 0x801 names node 8 of a
    // pool that ends at 7. As head, node 1 is refused because node 5 comes before it. The ring
    // makes node 1 lead back to node 5, so following next would never end.
    const Damage damages[] = {
        {"next inside a node", 5, 0x04, 0x102, 6},
        {"prev beyond the pool", 1, 0x00, 8 * 256 + 1, 6},
        {"parent beyond the pool", 3, 0xc4, 0x801, 6},
        {"child inside a node", 1, 0xd4, 0x400, 6},
        {"fourteen children", 1, 0xc8, 14, 6},
        {"a fourth kind", 3, 0xa4, 3, 6},
        {"light between slots", 1, 0x5c, 5 * 64 + 2, 6},
        {"light beyond the table", 1, 0x5c, 256 * 64 + 1, 6},
        {"head on a free node", 7, 0xfc, 0x201, 6},
        {"head on an unlisted node", 7, 0xfc, 0x301, 6},
        {"head in the middle", 7, 0xfc, 0x101, 6},
        {"a ring", 1, 0x04, 0x501, 6},
        {"listed, not in the list", 3, 0x4c, kNodeAllocated | kNodeListed, 6},
        {"owner the pool lacks", 5, 0x48, 9 * 16 + 1, 0x77},
    };
    for (const Damage& d : damages) {
        // Starts from the good section each time, so a refusal can come from the one changed word
        // alone.
        std::vector<uint8_t> bad = good;
        storeLe32(bad.data() + d.node * 256 + d.offset, d.value);
        // A marker in the pool loaded into: had the load written nodes before finding the damage,
        // this radius would be gone. All checks, the owner lookup included, therefore have to come
        // before the first change.
        restoredNodes[2].radius = 4321;
        const Result<> r = nodeFromOffsets(&restored, bad);
        ASSERT_FALSE(r.has_value()) << d.what;
        EXPECT_EQ(r.error(), d.error) << d.what;
        EXPECT_EQ(restoredNodes[2].radius, 4321) << d.what;
    }
    // A free node's words are not read as references.
    std::vector<uint8_t> junk = good;
    // 0x12345 would be refused as a next reference in a node in use, but node 2 is free.
    storeLe32(junk.data() + 2 * 256 + 0x04, 0x12345);
    EXPECT_TRUE(nodeFromOffsets(&restored, junk).has_value());

    // Sizes: the section is exactly the pool.
    const std::vector<uint8_t> shorter(good.begin(), good.end() - 256);
    // One node short of the eight in the pool. A size mismatch has an error number of its own, 5,
    // in both directions, apart from the 6 for damaged contents.
    EXPECT_EQ(nodeFromOffsets(&restored, shorter).error(), 5u);
    std::vector<uint8_t> small(7 * 256);
    EXPECT_EQ(nodeToOffsets(&view, small).error(), 5u);
}

}  // namespace
