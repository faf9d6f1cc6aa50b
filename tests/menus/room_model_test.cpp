// The menu room: loading a room file (objects, stations, models shared by
// id), building its node trees in the view's pool, damaged files refused
// whole, the object table's limits, and giving everything back.
#include "menus/room_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/model_file.h"
#include "engine3d/spr_builder.h"
#include "engine3d/view_window.h"
#include "menus/room_builder.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "support/gfx_builder.h"
#include "support/temp_dir.h"
#include "world/node_pool.h"

namespace {

// The ids stored inside the two model files; modelFind looks models up by these, not by file name.
constexpr uint32_t kModelA = 10;
constexpr uint32_t kModelB = 11;

// A failed query reads as 0. Tests compare this figure before and after an action to show that all
// memory came back.
uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

// Turns success into 0, so one EXPECT_EQ can check both that a call failed and with which error.
template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

// An entry counts as used by its object alone; its node may still be null, before registering or
// for an object without scenery.
uint32_t usedEntries() {
    uint32_t used = 0;
    for (const RoomObjectEntry& entry : roomObjectTable.entries) used += entry.object != nullptr ? 1 : 0;
    return used;
}

// Walks the whole pool rather than the active list, so children and nodes left over from a failed
// build are counted too. The view must have its pool already.
uint32_t allocatedNodes(const ViewRecord& view) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < kNodePoolCount; ++i) count += (view.nodeArray[i].flags & kNodeAllocated) != 0 ? 1 : 0;
    return count;
}

// Model A has attach points for groups 0 and 2, model B for 0, 1 and 2.
std::vector<uint8_t> modelFile(uint32_t id, std::vector<spr::NamedPoint> points) {
    // A point's group is the upper hex digit of its first value: 0x00 is group 0, 0x10 group 1 and
    // 0x20 group 2.
    spr::Model model = spr::cubeModel(id, 50);
    model.namedPoints = std::move(points);
    return spr::build(model);
}

room::Node leaf(const char16_t* model, NodeAngles angles = {}) { return {angles, model, {}}; }

// Station 1 with a tree: A at the root, children B (which has a child A) and
// B; station 5 without scenery but with two hotspots; station 7 one node B.
std::vector<room::Object> sampleRoom() {
    // The extensions differ on purpose: b.3do, b.xyz and plain b must all lead to models/b.spr.
    room::Node root{{0x100, 0x200, 0x300}, u"models\\a.3do", {}};
    room::Node middle{{1, 2, 3}, u"models\\b.3do", {leaf(u"models\\a.3do")}};
    // Child slot 0 needs an attach point of group 0, slot 1 one of group 1. Model A has no group
    // 1, so the second child here is loaded as a record but gets no scene node.
    root.children = {middle, leaf(u"models\\b.xyz")};

    // The visibility words are a bit mask over station ids, 32 to a word: 0x80000022 sets bits 1,
    // 5 and 31, and the top bit of the last word is station 3 * 32 + 31 = 127.
    room::Object first{.id = 1,
                       .visibility = {0x80000022u, 0, 0, 0x80000000u},
                       .camera = {100, 200, 300, 0x800, 0x4000, -0x1000},
                       .colour = 0xff102030u,
                       .lights = {{0xff0000ffu, 5000}, {0xffffffffu, 700}},
                       .hotspots = {},
                       .root = root};
    // The three keys differ in time (0, 128, 256), so a key read from the wrong slot shows up.
    room::Hotspot flight{.lookAt = {1, 2, 3, 0x400, 5, 6},
                         .tooltip = 4,
                         .objectId = 7,
                         .action = 3,
                         .targetStation = 1,
                         .sound = 2,
                         .keys = {{0, 0, 0, 0x400, 0, 0, 0, 0}, {9, 9, 9, 0x500, 1, 2, 128, 0}, {0, 0, 0, 0, 0, 0, 256, 0}}};
    // A negative action passes through an unsigned word in the file and must come back as -1.
    room::Hotspot leave{.objectId = 1, .action = -1};
    room::Object second{.id = 5, .camera = {-1, -2, -3, 0x600, 0, 0}, .hotspots = {flight, leave}};
    // Names model B in another object, to show that sharing reaches across objects and not just
    // within one tree.
    room::Object third{.id = 7, .colour = 0, .root = leaf(u"models\\b")};
    return {first, second, third};
}

class RoomModel : public testing::Test {
protected:
    // Installed once for the suite; memory, model files and node pool are made anew for each test.
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        memInit();
        std::filesystem::create_directories("models");
        writeFileBytes("models/a.spr", modelFile(kModelA, {{0x00, {10, 20, 30}}, {0x20, {1, 2, 3}}}));
        writeFileBytes("models/b.spr", modelFile(kModelB, {{0x00, {4, 5, 6}}, {0x10, {7, 8, 9}}, {0x20, {0, 0, 1}}}));
        ASSERT_TRUE(nodePoolCreate(&view).has_value());
        // Taken after the pool is created, so the pool's own memory does not count as a difference
        // later.
        freeBefore = freeTotal();
    }
    // The room goes first, because its records own models and its nodes sit in the pool;
    // memShutdown comes last, after everything has been given back.
    void TearDown() override {
        roomFreeObjects();
        modelForgetAll();
        nodePoolFree(&view);
        // This global may still point at a local variable of the test that just ended.
        roomLook = {};
        memShutdown();
    }

    static Result<> load(const room::Bytes& bytes) { return roomLoadFile(bytes); }

    InTempDir dir_;
    ViewRecord view{};
    uint32_t freeBefore = 0;
};

// ---- Loading and registering ----------------------------------------------------------------

TEST_F(RoomModel, ObjectsStationsAndHotspotsAreLoadedInTableOrder) {
    ASSERT_TRUE(load(room::build(sampleRoom())).has_value());
    ASSERT_EQ(usedEntries(), 3u);

    const RoomObject& first = *roomObjectTable.entries[0].object;
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(first.camera, (RoomCamera{100, 200, 300, 0x800, 0x4000, -0x1000}));
    EXPECT_EQ(first.colour, 0xff102030u);
    ASSERT_EQ(first.lightCount, 2u);
    EXPECT_EQ(first.lights[1].colour, 0xffffffffu);
    EXPECT_EQ(first.lights[1].radius, 700);
    EXPECT_TRUE(first.sees(1));
    EXPECT_TRUE(first.sees(5));
    EXPECT_TRUE(first.sees(31));
    EXPECT_TRUE(first.sees(127));
    // Bit 7 is clear in the first word. Id 128 would need a fifth word, so it must be answered
    // with false and not looked up.
    EXPECT_FALSE(first.sees(7));
    EXPECT_FALSE(first.sees(128));
    EXPECT_TRUE(first.hotspots.empty());
    // These are file records: the root, the middle node, its child and the b.xyz leaf. Registering
    // makes only three scene nodes of them.
    EXPECT_EQ(first.nodes.size(), 4u);

    // A station without scenery still counts.
    const RoomObject& second = *roomObjectTable.entries[1].object;
    EXPECT_EQ(second.id, 5u);
    // A root offset of 0 means no tree and is not an error.
    EXPECT_EQ(second.root, nullptr);
    ASSERT_EQ(second.hotspots.size(), 2u);
    const RoomHotspot& flight = second.hotspots[0];
    EXPECT_EQ(flight.lookAt, (RoomCamera{1, 2, 3, 0x400, 5, 6}));
    EXPECT_EQ(flight.tooltip, 4u);
    EXPECT_EQ(flight.objectId, 7u);
    EXPECT_EQ(flight.action, 3);
    EXPECT_EQ(flight.keyCount, 3u);
    EXPECT_EQ(flight.targetStation, 1u);
    EXPECT_EQ(flight.sound, 2u);
    // keyWords compares seven of the key's fields; the eighth value given in sampleRoom is not
    // among them.
    EXPECT_EQ(room::keyWords(flight.keys[1]), (std::array<int64_t, 7>{9, 9, 9, 0x500, 1, 2, 128}));
    EXPECT_EQ(flight.keys[2].time, 256u);
    EXPECT_EQ(second.hotspots[1].action, -1);

    EXPECT_EQ(*roomObjectById(7), roomObjectTable.entries[2].object);
    // Entry 2 is in use, yet no object has id 2: the lookup goes by id, not by position in the
    // table.
    EXPECT_EQ(errorOf(roomObjectById(2)), kErrRoomObjectUnknown);
}

TEST_F(RoomModel, NodesNamingTheSameModelShareItAndOnlyTheLoaderOwnsIt) {
    ASSERT_TRUE(load(room::build(sampleRoom())).has_value());
    const RoomObject& first = *roomObjectTable.entries[0].object;
    const RoomNodeRecord& root = *first.root;
    ASSERT_EQ(root.childCount, 2u);
    const RoomNodeRecord& middle = *root.children[0];
    const RoomNodeRecord& inner = *middle.children[0];
    EXPECT_EQ(root.angles, (NodeAngles{0x100, 0x200, 0x300}));
    EXPECT_EQ(root.model, modelFind(kModelA));
    EXPECT_EQ(middle.model, modelFind(kModelB));
    // The node that first brings a model in owns it. The tree is loaded parent first, so the root
    // owns A and the middle node owns B.
    EXPECT_TRUE(root.ownsModel);
    EXPECT_TRUE(middle.ownsModel);
    // Loaded later, found registered: shared, not owned, wherever they are.
    EXPECT_EQ(inner.model, root.model);
    EXPECT_FALSE(inner.ownsModel);
    // Named b.xyz in the file, but the same model as b.3do.
    EXPECT_EQ(root.children[1]->model, middle.model);
    EXPECT_FALSE(root.children[1]->ownsModel);
    EXPECT_EQ(roomObjectTable.entries[2].object->root->model, middle.model);
    EXPECT_FALSE(roomObjectTable.entries[2].object->root->ownsModel);

    // Freeing gives every model back once and the memory as it was.
    roomFreeObjects();
    // Both models are gone though several nodes pointed at each: only the owning records release
    // them, so none is freed twice.
    EXPECT_EQ(modelFind(kModelA), nullptr);
    EXPECT_EQ(modelFind(kModelB), nullptr);
    EXPECT_EQ(usedEntries(), 0u);
    EXPECT_EQ(freeTotal(), freeBefore);
}

TEST_F(RoomModel, RegisteringBuildsTheTreesInTheViewsPool) {
    ASSERT_TRUE(load(room::build(sampleRoom())).has_value());
    // Only the address matters: it is compared with the root's textures below, and no texture is
    // read through it.
    int dummyTextures = 0;
    roomLook.textures = reinterpret_cast<TextureSet*>(&dummyTextures);
    ASSERT_TRUE(roomRegister(&view).has_value());

    // Objects with scenery have root nodes in the active list; the one without has none.
    SceneNode* root = roomObjectTable.entries[0].node;
    SceneNode* lone = roomObjectTable.entries[2].node;
    ASSERT_NE(root, nullptr);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(roomObjectTable.entries[1].node, nullptr);
    // Each new root goes in front of the earlier ones, so object 7, registered after object 1,
    // heads the list.
    EXPECT_EQ(view.activeHead, lone);  // linked at the head, in table order
    EXPECT_EQ(lone->next, root);
    EXPECT_EQ(*roomNodeById(1), root);
    EXPECT_EQ(roomObjectOfNode(lone), roomObjectTable.entries[2].object);
    EXPECT_EQ(roomObjectOfNode(root->children[0]), nullptr);  // only roots name objects

    EXPECT_EQ(root->model, modelFind(kModelA));
    EXPECT_EQ(root->flags & (kNodeAllocated | kNodeListed | kNodeChanged), kNodeAllocated | kNodeListed | kNodeChanged);
    EXPECT_EQ(root->colour, 0xff102030u);
    EXPECT_EQ(root->partMask, 0xffffffffu);
    EXPECT_EQ(root->radius, root->model->radius);
    EXPECT_EQ(root->noCullLod, root->model->lods.data());
    EXPECT_EQ(root->textures, roomLook.textures);
    // A root has no parent, yet its record's angles are stored in the same field as a child's.
    EXPECT_EQ(root->parentAngles, (NodeAngles{0x100, 0x200, 0x300}));
    EXPECT_EQ(root->parent, nullptr);
    // Model A has a point for group 0 but not for group 1: one child only.
    ASSERT_EQ(root->childCount, 1u);
    SceneNode* middle = root->children[0];
    // The b.xyz record exists, but its slot stays null for want of a group 1 point on model A.
    EXPECT_EQ(root->children[1], nullptr);
    EXPECT_EQ(middle->parent, root);
    // The offset is model A's point for group 0, as written in SetUp.
    EXPECT_EQ(middle->parentOffset, (Vec3{10, 20, 30}));
    EXPECT_EQ(middle->parentAngles, (NodeAngles{1, 2, 3}));
    EXPECT_EQ(middle->model, modelFind(kModelB));
    ASSERT_EQ(middle->childCount, 1u);
    SceneNode* inner = middle->children[0];
    EXPECT_EQ(inner->parent, middle);
    // This one comes from model B's group 0 point, since the parent here is the middle node.
    EXPECT_EQ(inner->parentOffset, (Vec3{4, 5, 6}));
    // The colour belongs to the object and is handed down to every node of its tree.
    EXPECT_EQ(inner->colour, 0xff102030u);
    // The world matrices were computed: a child sits at its parent's point.
    EXPECT_NE(middle->world.t[0] | middle->world.t[1] | middle->world.t[2], 0);
    EXPECT_EQ(allocatedNodes(view), 4u);  // root, middle, inner, the lone node
}

TEST_F(RoomModel, ChildrenAreAttachedUpToTheFirstSlotWithoutAnAttachPoint) {
    // Slot 0 finds A's group 0 point and slot 1 finds none, which ends the attaching. Slot 2 is
    // left out as well, although A does have a group 2 point: one child, two nodes in all.
    room::Node root{{}, u"models\\a", {leaf(u"models\\b"), leaf(u"models\\b"), leaf(u"models\\b")}};
    ASSERT_TRUE(load(room::build({{.id = 3, .root = root}})).has_value());
    ASSERT_TRUE(roomRegister(&view).has_value());
    EXPECT_EQ(roomObjectTable.entries[0].node->childCount, 1u);
    EXPECT_EQ(allocatedNodes(view), 2u);
}

TEST_F(RoomModel, AnExhaustedPoolFailsAndGivesBackTheHalfBuiltTree) {
    ASSERT_TRUE(load(room::build(sampleRoom())).has_value());
    // Leave room for two nodes: the three-node tree cannot be built.
    for (uint32_t i = 0; i + 2 < kNodePoolCount; ++i) view.nodeArray[i].flags = kNodeAllocated;
    EXPECT_EQ(errorOf(roomRegister(&view)), kErrNodePoolFull);
    // The same count as before the call: the nodes the failed build had taken are free again.
    EXPECT_EQ(allocatedNodes(view), kNodePoolCount - 2);
    // The entry must not keep a pointer to a root that went back to the pool.
    EXPECT_EQ(roomObjectTable.entries[0].node, nullptr);
}

// ---- Damaged files ------------------------------------------------------------------------------

TEST_F(RoomModel, DamagedFilesAreRefusedWholeNamingTheFile) {
    room::Layout layout;
    const room::Bytes good = room::build(sampleRoom(), &layout);
    const uint32_t first = layout.objects[0];
    const uint32_t second = layout.objects[1];
    // Depth-first order makes nodes[0] the root, the middle node, its child and then the b.xyz
    // leaf.
    const uint32_t rootNode = layout.nodes[0][0];
    const uint32_t middleNode = layout.nodes[0][1];
    // Works on a fresh copy, so each case differs from the valid file in one word only.
    auto with = [&](uint32_t offset, uint32_t value) {
        room::Bytes b = good;
        room::put32(b, offset, value);
        return b;
    };
    // A single node has depth 1, hence the loop from 1: depth 3 wraps the leaf twice.
    auto deepTree = [](uint32_t depth) {
        room::Node node = leaf(u"models\\b");
        for (uint32_t i = 1; i < depth; ++i) node = room::Node{{}, u"models\\b", {node}};
        return room::build({{.id = 1, .root = node}});
    };
    room::Bytes unterminated = room::build({{.id = 1, .root = leaf(u"models\\a")}});
    unterminated.resize(unterminated.size() - 4);  // the name's end and terminator cut off
    // A name of exactly kRoomNameChars characters, not counting the terminator, is already too
    // long.
    const std::u16string longName(kRoomNameChars, u'x');

    struct Case {
        const char* what;
        room::Bytes bytes;
    };
    // Most cases sit just past a limit: the room has 3 objects, so a count of 4 claims one too
    // many, and the second object has 2 hotspots, so 3 overrun its size. The child offset
    // 0xfffffff0 is so near the top that adding 0x10 in 32 bits gives 0, which a careless range
    // check would accept. The last tree cases hold to the rule that a node record may be reached
    // only once in the whole file.
    const Case cases[] = {
        {"another magic", with(0, fileMagic("spr"))},
        {"another version", with(0x0c, 0x10004)},
        {"the header cut short", room::Bytes(good.begin(), good.begin() + 0x1ff)},
        {"more objects than the file holds", with(0xb0, 4)},
        {"more objects than the table holds", with(0xb0, kRoomObjectSlots + 1)},
        {"an object of size 0", with(first + room_off::kSize, 0)},
        {"an object smaller than its fixed part", with(first + room_off::kSize, 0x1fc)},
        {"an object beyond the file", with(first + room_off::kSize, uint32_t(good.size()))},
        {"an id beyond the masks", with(first + room_off::kId, kRoomMaxStationId + 1)},
        {"28 lights", with(first + room_off::kLightCount, kRoomMaxLights + 1)},
        {"hotspots beyond the object", with(second + room_off::kHotspotCount, 3)},
        {"a hotspot with 15 keys",
         with(second + room_off::kHotspots + room_off::kKeyCount, kRoomHotspotKeySlots + 1)},
        {"a root inside the header", with(first + room_off::kRoot, 0x100)},
        {"a root beyond the file", with(first + room_off::kRoot, uint32_t(good.size()) - 8)},
        {"seven children", with(rootNode + room_off::kNodeChildCount, kRoomMaxChildren + 1)},
        {"a child beyond the file", with(rootNode + room_off::kNodeChildren, 0xfffffff0u)},
        {"a child that is its parent's parent", with(middleNode + room_off::kNodeChildren, rootNode)},
        {"a child reached twice", with(rootNode + room_off::kNodeChildren + 4, middleNode)},
        {"a tree shared by two objects", with(layout.objects[2] + room_off::kRoot, middleNode)},
        {"a name without its terminator", unterminated},
        {"a name longer than a path", room::build({{.id = 1, .root = room::Node{{}, longName, {}}}})},
        {"a tree too deep", deepTree(kRoomMaxTreeDepth + 1)},
    };
    // The deepest tree allowed still loads.
    ASSERT_TRUE(load(deepTree(kRoomMaxTreeDepth)).has_value());
    // The valid load left objects and models behind; both must go, or the checks for an empty
    // table and no model A below would fail.
    roomFreeObjects();
    modelForgetAll();
    // A baseline of its own, taken after that load and its cleanup, so that only what the damaged
    // files leave behind can change it.
    const uint32_t freeNow = freeTotal();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied first, so that the name left by the previous case cannot satisfy the check
        // below.
        errSetArgLine(0, u"");
        EXPECT_EQ(errorOf(load(c.bytes)), kErrRoomFile);
        EXPECT_EQ(std::u16string(errorArgLines.line[0]), std::u16string(kRoomFileName));
        // Holds also where the damage lies in a later object, when earlier ones were fine: a load
        // leaves either all its objects or none.
        EXPECT_EQ(usedEntries(), 0u);
        EXPECT_EQ(modelFind(kModelA), nullptr);
        EXPECT_EQ(freeTotal(), freeNow);
    }
}

TEST_F(RoomModel, AModelThatFailsStopsTheLoadWithItsErrorAndLeavesNothing) {
    std::vector<room::Object> objects = sampleRoom();
    // The failure is put in the last object, so the first has already brought in both models when
    // the load has to be undone.
    objects[2].root = leaf(u"models\\missing");
    // The error of the model's load is passed on as it is and not turned into kErrRoomFile.
    EXPECT_EQ(errorOf(load(room::build(objects))), 1u);  // not found
    EXPECT_EQ(usedEntries(), 0u);
    EXPECT_EQ(modelFind(kModelA), nullptr);  // registered by the first object, given back
    EXPECT_EQ(modelFind(kModelB), nullptr);
    EXPECT_EQ(freeTotal(), freeBefore);

    room::Bytes broken = modelFile(12, {});
    // This file is found, but the changed word at 0x0c makes the model loader refuse it, which
    // gives a different error from the missing file above.
    room::put32(broken, 0x0c, 0x20006);
    writeFileBytes("models/c.spr", broken);
    objects[2].root = leaf(u"models\\c");
    EXPECT_EQ(errorOf(load(room::build(objects))), kErrModelFile);
    EXPECT_EQ(usedEntries(), 0u);
    EXPECT_EQ(freeTotal(), freeBefore);
}

// ---- The table's limits ---------------------------------------------------------------------------

TEST_F(RoomModel, TheTableHolds256ObjectsAndLoadsTakeTheFirstFreeEntries) {
    // Objects without scenery need no models or nodes, so only the table's entries are put to the
    // test.
    const std::vector<room::Object> two = {{.id = 1}, {.id = 2}};
    ASSERT_TRUE(load(room::build(two)).has_value());
    ASSERT_TRUE(load(room::build({{.id = 3}})).has_value());
    // A second load adds to the table instead of replacing the first: entries 0 and 1 are taken,
    // so id 3 lands in entry 2.
    EXPECT_EQ(roomObjectTable.entries[2].object->id, 3u);

    // 253 more fill the table exactly; one more does not fit.
    std::vector<room::Object> rest(kRoomObjectSlots - 3);
    // Ids must stay within the 128 that the visibility masks cover, so they start again at 0 after
    // 127. Repeated ids, within a file or across loads, are accepted.
    for (size_t i = 0; i < rest.size(); ++i) rest[i].id = static_cast<uint32_t>(i % 128);
    ASSERT_TRUE(load(room::build(rest)).has_value());
    EXPECT_EQ(usedEntries(), kRoomObjectSlots);
    EXPECT_EQ(errorOf(load(room::build({{.id = 9}}))), kErrRoomFile);
    // The refused load has pushed out none of the objects already there.
    EXPECT_EQ(usedEntries(), kRoomObjectSlots);

    roomFreeObjects();
    EXPECT_EQ(usedEntries(), 0u);
    EXPECT_EQ(freeTotal(), freeBefore);
    ASSERT_TRUE(load(room::build({{.id = 9}})).has_value());
    // After freeing, the search for a free entry begins at 0 again.
    EXPECT_EQ(roomObjectTable.entries[0].object->id, 9u);
}

}  // namespace
