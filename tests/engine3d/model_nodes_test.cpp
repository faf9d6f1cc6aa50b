/*
 * Checks scene-node trees on small hand-built models: colour fading, matrices passed from parent
 * to child, bounds, radii, named points, terrain placement, block masks and angle arithmetic. Most
 * tests build nodes on the stack, link them with hang, call one routine and compare the fields it
 * wrote with values worked out by hand or in double precision. Model images stay in the fixture
 * until the registry is emptied. The fade table, the bounds box, the memory services and the world
 * routines are process-wide, so a test that swaps a routine puts it back, and the box is seeded
 * before it is measured.
 */
#include "engine3d/model_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine3d/fixed_math.h"
#include "engine3d/model_file.h"
#include "engine3d/spr_builder.h"
#include "platform/memory.h"

namespace {

// Fixed-point one for matrix elements, 2 to the 28th or 0x10000000. Dividing an element by it
// gives the plain factor, so 0x10000000 becomes 1.0.
constexpr double kOne28 = 268435456.0;

class ModelNodesTest : public testing::Test {
protected:
    // Runs once per suite, and PlacementTest inherits it, so a full run of both suites calls
    // memInit twice.
    static void SetUpTestSuite() { memInit(); }
    // The registry is emptied here, while images_ is still alive, because members are destroyed
    // only after TearDown has returned.
    void TearDown() override { modelForgetAll(); }

    // A registered cube model of side 2 * half, found again by its id.
    ModelFile* cube(uint32_t id, int32_t half) {
        // Growing images_ moves the inner vectors but leaves their heap buffers in place, so data
        // pointers passed to earlier modelRegister calls stay valid when another cube is added.
        images_.push_back(spr::build(spr::cubeModel(id, half)));
        const std::vector<uint8_t>& image = images_.back();
        // A failed registration is recorded but doesn't stop the test, so the caller can still
        // receive whatever modelFind returns for an unknown id.
        EXPECT_TRUE(modelRegister(image.data(), static_cast<uint32_t>(image.size())).has_value());
        return modelFind(id);
    }

    // Links both directions. childCount becomes the highest used slot plus one, not the number of
    // children: hanging one child in slot 12 gives 13, with twelve null slots in front that the
    // walks must skip.
    static void hang(SceneNode& parent, SceneNode& child, uint32_t slot) {
        parent.children[slot] = &child;
        parent.childCount = std::max(parent.childCount, slot + 1);
        child.parent = &parent;
    }

    // Owns the bytes of the registered models for the length of one test.
    std::vector<std::vector<uint8_t>> images_;
};

Vec3 positionOf(const SceneNode& node) { return {node.world.t[0], node.world.t[1], node.world.t[2]}; }

// ---- Visibility colours ------------------------------------------------------

uint32_t fadeRule(uint32_t current, uint32_t target) {
    if (std::abs(static_cast<int>(target) - static_cast<int>(current)) <= 21) return target;
    return target > current ? current + 21 : current - 21;
}

TEST_F(ModelNodesTest, FadeTableMovesEachValueAtMost21TowardsItsTarget) {
    ASSERT_TRUE(modelInitFadeTable().has_value());
    const uint8_t* table = ModelFadeTable;
    ASSERT_NE(table, nullptr);
    // The table must start on a 64 KB boundary, which is also its size: 256 rows, one per current
    // value, of 256 targets.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % 0x10000, 0u);
    for (uint32_t current = 0; current < 256; ++current) {
        for (uint32_t target = 0; target < 256; ++target) {
            // ASSERT stops at the first wrong entry, so a broken table doesn't print up to 65536
            // failures.
            ASSERT_EQ(table[current * 256 + target], fadeRule(current, target)) << current << " to " << target;
        }
    }
    ASSERT_TRUE(modelInitFadeTable().has_value());
    EXPECT_EQ(ModelFadeTable, table);  // built once
}

// Stands in for the allocator and refuses any size, so the error code seen by the caller can be
// traced to this one place.
Result<void*> noMemory(uint32_t) { return failWith(kErrHeapNoFit); }

TEST_F(ModelNodesTest, FadeTableReportsTheMemoryManagersError) {
    // The table is built once and kept, so the pointer has to be cleared for modelInitFadeTable to
    // allocate at all. The old table is put back at the end for later tests.
    uint8_t* const existing = std::exchange(ModelFadeTable, nullptr);
    const auto routine = memoryServices.memAlloc.hook(noMemory);
    const Result<> built = modelInitFadeTable();
    // The real allocator returns before the first ASSERT, since a failing ASSERT leaves the
    // function and would otherwise leave noMemory hooked.
    memoryServices.memAlloc.set(routine);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), kErrHeapNoFit);
    // A failed build must leave the pointer null, the state in which fading works without the
    // table.
    EXPECT_EQ(ModelFadeTable, nullptr);
    ModelFadeTable = existing;
}

TEST_F(ModelNodesTest, FogColourFollowsTheVisibilityFlags) {
    struct Case {
        uint32_t flags;
        uint32_t colour;
    };
    // Being in sight outweighs the other flags and gives opaque white. Out of sight, a known node
    // is opaque grey 0x87, or white with zero alpha if it hides while unseen; a node that isn't
    // known is 0 with or without the hiding flag.
    const Case cases[] = {
        {kNodeInSight, 0xffffffffu},
        {kNodeInSight | kNodeKnown | kNodeHiddenUnseen | kNodeFading, 0xffffffffu},
        {0, 0},
        {kNodeHiddenUnseen, 0},
        {kNodeKnown | kNodeHiddenUnseen, 0x00ffffffu},
        {kNodeKnown, 0xff878787u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SceneNode root{};
        SceneNode child{};
        hang(root, child, 1);
        root.flags = c.flags;
        // This start colour matches no expected result, so a node that was never written can't
        // pass by accident.
        root.colour = child.colour = 0x12345678;
        EXPECT_EQ(modelFogColour(root), c.colour);
        modelApplyFogColour(root);
        EXPECT_EQ(root.colour, c.colour);
        EXPECT_EQ(child.colour, c.colour);
    }
}

// Each step list follows from the 21 limit applied to alpha and grey separately. For the fading
// node alpha goes 64, 43, 22, 1, 0 while grey goes 224, 245, 255 and then waits. In the last case
// red 0 moves to 21, and green is overwritten with it although it started at 255.
TEST_F(ModelNodesTest, FadeStepsGreyAndAlphaTowardsTheirTargets) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t start;
        std::vector<uint32_t> steps;  // the colour after each call
    };
    const Case cases[] = {
        {"21 away reaches the target in one step", kNodeInSight, 0xeaeaeaeau, {0xffffffffu, 0xffffffffu}},
        {"22 away needs two", kNodeInSight, 0xe9e9e9e9u, {0xfefefefeu, 0xffffffffu}},
        {"in sight and fading: alpha to 0, grey to 0xff",
         kNodeInSight | kNodeFading,
         0x40e0e0e0u,
         {0x2bf5f5f5u, 0x16ffffffu, 0x01ffffffu, 0x00ffffffu}},
        {"known: opaque grey",
         kNodeKnown,
         0x80ffffffu,
         {0x95eaeaeau, 0xaad5d5d5u, 0xbfc0c0c0u, 0xd4abababu, 0xe9969696u, 0xfe878787u, 0xff878787u}},
        {"known and hidden while unseen: transparent white",
         kNodeKnown | kNodeHiddenUnseen,
         0x30878787u,
         {0x1b9c9c9cu, 0x06b1b1b1u, 0x00c6c6c6u, 0x00dbdbdbu, 0x00f0f0f0u, 0x00ffffffu}},
        {"unknown: to nothing", 0, 0x10101010u, {0}},
        {"green and blue follow the red byte", kNodeInSight, 0xff00ff00u, {0xff151515u}},
    };
    // With the pointer null the first pass makes modelFadeColour work without the table; the
    // second pass repeats the same cases with it, so both paths have to agree step for step.
    uint8_t* const existing = std::exchange(ModelFadeTable, nullptr);
    for (const bool tableBuilt : {false, true}) {
        if (tableBuilt) {
            ModelFadeTable = existing;
            // Keeps the restored table if there was one, and builds it if this test runs first or
            // alone.
            ASSERT_TRUE(modelInitFadeTable().has_value());
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (tableBuilt ? " (table)" : " (before the table)"));
            SceneNode root{};
            SceneNode child{};
            SceneNode grandchild{};
            hang(root, child, 0);
            // The grandchild sits two levels down behind empty slots, so its colour shows that the
            // walk goes deeper than direct children.
            hang(child, grandchild, 2);
            root.flags = c.flags;
            root.colour = child.colour = grandchild.colour = c.start;
            for (const uint32_t expected : c.steps) {
                modelFadeColour(root);
                EXPECT_EQ(root.colour, expected);
                EXPECT_EQ(grandchild.colour, expected);
            }
        }
    }
}

// ---- Trees --------------------------------------------------------------------

TEST_F(ModelNodesTest, CubeTreeIsUpdatedMeasuredAndColoured) {
    ModelFile* big = cube(100, 500);
    ModelFile* small = cube(101, 100);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);

    // Upright nodes turn about their up axis (z) by their roll.
    SceneNode root{.angles = {0x4000, 0x4000, 0}, .model = big, .colour = 0xff406080u};
    root.world.t[0] = 1000;
    root.world.t[1] = 2000;
    root.world.t[2] = 300;
    SceneNode child{.parentOffset = {200, 0, 500}, .parentAngles = {0, 0x4000, 0}, .model = small};
    hang(root, child, 1);
    child.flags = kNodeKnown;

    modelUpdate(root);
    const Mat3x4 quarterTurn = {.r = {{0, -0x10000000, 0}, {0x10000000, 0, 0}, {0, 0, 0x10000000}},
                                .t = {1000, 2000, 300}};
    EXPECT_EQ(root.world, quarterTurn);
    EXPECT_EQ(root.flags & kNodeChanged, 0u);  // a root is marked by its placement, not here
    // The quarter turn carries the offset (200, 0, 500) to (0, 200, 500), and adding the root's
    // position (1000, 2000, 300) gives this point.
    EXPECT_EQ(positionOf(child), (Vec3{1000, 2200, 800}));
    EXPECT_EQ(child.angles, (NodeAngles{0x4000, 0x4000, 0}));
    EXPECT_EQ(child.flags, kNodeKnown | kNodeChanged);
    EXPECT_EQ(child.colour, 0xff406080u);

    // The box of both cubes in world coordinates, from the unit's position.
    ModelBoundsBox = {1000, 1000, 2000, 2000, 300, 300};
    modelWorldBounds(root);
    EXPECT_EQ(ModelBoundsBox.minX, 500);
    EXPECT_EQ(ModelBoundsBox.maxX, 1500);
    EXPECT_EQ(ModelBoundsBox.minY, 1500);
    EXPECT_EQ(ModelBoundsBox.maxY, 2500);
    EXPECT_EQ(ModelBoundsBox.minZ, -200);
    // The top comes from the child: its centre is at z 800 and its half side is 100. The other
    // limits come from the root cube, 500 either way from (1000, 2000, 300).
    EXPECT_EQ(ModelBoundsBox.maxZ, 900);

    // A child's update starts below its parent and keeps the parent's matrix.
    root.world.t[2] = 1300;
    root.angles.roll = 0;
    child.parentOffset = {0, 0, 100};
    // Only the root's height and roll fields were changed. The child takes the new height, 1300 +
    // 100, but the root's stored matrix still holds the quarter turn until the root itself is
    // updated.
    modelUpdate(child);
    EXPECT_EQ(root.world.r[0][1], -0x10000000);
    EXPECT_EQ(positionOf(child), (Vec3{1000, 2000, 1400}));
    modelUpdate(root);  // a root's rotation comes from its angles again
    EXPECT_EQ(root.world.r[0][1], 0);
    EXPECT_EQ(child.angles.roll, 0);
}

// Recomputes the child's matrix in floating point: the position is the root's position plus the
// root's rotation applied to the offset, and the rotation is root times local, in that order. The
// angles are skewed on all axes so that a swapped product or a transposed matrix would show.
TEST_F(ModelNodesTest, ChildWorldMatrixIsParentAfterLocal) {
    ModelFile* model = cube(7, 50);
    struct Case {
        NodeAngles root;
        NodeAngles relative;
        Vec3 offset;
    };
    const Case cases[] = {
        {{0x1234, 0x2000, 0x4321}, {0x0800, 0x3000, 0x1000}, {300, -200, 150}},
        {{0, 0x4000, 0}, {0x2000, -0x1000, 0x8000}, {0, 0, 1000}},
        {{0xf000, -0x2800, 0x9000}, {0x4000, 0x1800, 0xe000}, {-5000, 7000, 0}},
    };
    for (const Case& c : cases) {
        SceneNode root{.angles = c.root, .model = model};
        root.world.t[0] = -40000;
        root.world.t[1] = 90000;
        root.world.t[2] = 700;
        SceneNode child{.parentOffset = c.offset, .parentAngles = c.relative, .model = model};
        hang(root, child, 12);
        modelUpdate(root);

        Mat3x4 local{};
        matFromAngles(c.relative.roll, c.relative.elevation, c.relative.heading, local);
        for (int i = 0; i < 3; ++i) {
            double t = root.world.t[i];
            for (int k = 0; k < 3; ++k) t += root.world.r[i][k] / kOne28 * (&c.offset.x)[k];
            // One unit of slack covers the rounding of world positions to integers.
            EXPECT_NEAR((&child.world.t[0])[i], t, 1.0);
            for (int j = 0; j < 3; ++j) {
                double r = 0;
                for (int k = 0; k < 3; ++k) r += root.world.r[i][k] / kOne28 * (local.r[k][j] / kOne28);
                EXPECT_NEAR(child.world.r[i][j] / kOne28, r, 1e-7);
            }
        }
        // The angles read back give the matrix again.
        Mat3x4 again{};
        matFromAngles(child.angles.roll, child.angles.elevation, child.angles.heading, again);
        for (int i = 0; i < 3; ++i) {
            // Looser than the matrix check, because the angles are stored in steps of 1/65536 of a
            // circle and can't carry 28 fractional bits.
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(again.r[i][j] / kOne28, child.world.r[i][j] / kOne28, 2e-3);
        }
    }
}

TEST_F(ModelNodesTest, BoundsOfAModelWithoutBlocksStillVisitTheChildren) {
    images_.push_back(spr::build(spr::Model{.id = 30}));
    ASSERT_TRUE(modelRegister(images_.back().data(), static_cast<uint32_t>(images_.back().size())).has_value());
    SceneNode root{.angles = {0, 0x4000, 0}, .model = modelFind(30)};
    SceneNode child{.parentOffset = {0, 0, 2000}, .parentAngles = {0, 0x4000, 0}, .model = cube(31, 10)};
    hang(root, child, 0);
    modelUpdate(root);
    ModelBoundsBox = {0, 0, 0, 0, 0, 0};
    modelWorldBounds(root);
    EXPECT_EQ(ModelBoundsBox.minX, -10);
    EXPECT_EQ(ModelBoundsBox.maxX, 10);
    EXPECT_EQ(ModelBoundsBox.minZ, 0);
    // The child's cube spans z 1990 to 2010, so only the maximum moves; the minimum of 0 is the
    // seed.
    EXPECT_EQ(ModelBoundsBox.maxZ, 2010);

    // childCount stays at 1, so this also checks that a null slot within the count is skipped.
    root.children[0] = nullptr;  // the root alone leaves the box as it was
    ModelBoundsBox = {5, 5, 5, 5, 5, 5};
    modelWorldBounds(root);
    EXPECT_EQ(ModelBoundsBox.minX, 5);
    EXPECT_EQ(ModelBoundsBox.maxZ, 5);
}

// The expected radius is the larger of the node's own and the farthest child's distance plus that
// child's radius. For (200, 0, 500) that is about 539 + 173 = 712, inside 866; for (0, 1200, 1600)
// it is 2000 + 173. A cube's own radius is its half side times the square root of three.
TEST_F(ModelNodesTest, RadiusCoversTheChildrenFarthestOut) {
    ModelFile* big = cube(40, 500);    // radius 866
    ModelFile* small = cube(41, 100);  // radius 173
    struct Case {
        const char* name;
        Vec3 offset;
        int32_t expected;
    };
    const Case cases[] = {
        {"a child inside the parent's sphere", {200, 0, 500}, 866},
        {"a child farther out", {0, 1200, 1600}, 2000 + 173},
        {"a child below", {0, 0, -3000}, 3000 + 173},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneNode root{.model = big};
        SceneNode child{.parentOffset = c.offset, .model = small};
        hang(root, child, 3);
        // The child's radius starts at 0, so the walk has to fill it in before the root can use
        // it.
        modelUpdateRadius(root);
        EXPECT_EQ(child.radius, 173);  // a leaf: its model's radius
        EXPECT_EQ(root.radius, c.expected);
    }
}

// Reaching the end is the main check: each of the four walks must return although the links form a
// loop. Without a limit, the recursion would run until the stack is exhausted.
TEST_F(ModelNodesTest, RingOfNodesIsCutInsteadOfWalkedForever) {
    ModelFile* model = cube(50, 10);
    SceneNode a{.model = model};
    SceneNode b{.model = model};
    hang(a, b, 0);
    b.children[0] = &a;  // damaged: a is its own grandchild
    b.childCount = 1;
    a.parent = nullptr;
    modelUpdate(a);
    modelSetColour(a, 0xff00ff00u);
    modelUpdateRadius(a);
    ModelBoundsBox = {};
    modelWorldBounds(a);
    EXPECT_EQ(b.colour, 0xff00ff00u);
}

TEST_F(ModelNodesTest, ChildCountBeyondTheSlotsIsKeptToThem) {
    SceneNode root{.angles = {0, 0x4000, 0}};
    SceneNode last{.parentOffset = {1, 2, 3}, .parentAngles = {0, 0x4000, 0}};
    // Only the last slot is filled and hang isn't used, so the child is reached only if the
    // oversized count is cut to the slot number instead of being rejected. Neither node has a
    // model, which modelUpdate must accept.
    root.children[kSceneNodeChildSlots - 1] = &last;
    root.childCount = 0xffffffffu;
    modelUpdate(root);
    EXPECT_EQ(positionOf(last), (Vec3{1, 2, 3}));
}

// ---- Named points -------------------------------------------------------------

TEST_F(ModelNodesTest, NamedPointsAreFoundByGroupTimes16PlusIndex) {
    // The first field is the key, group * 16 + index: 18 is group 1, index 2, and 0x15 is group 1,
    // index 5. Key 18 appears twice to fix which entry wins.
    const ModelNamedPoint points[] = {{0x10, 9, 9, 9}, {18, 100, 200, 300}, {18, 1, 1, 1}, {0x15, -5, 0, 40}};
    SceneNode node{.angles = {0x4000, 0x4000, 0}, .namedPoints = points, .namedPointCount = 4};
    node.world.t[0] = 1000;
    modelUpdate(node);

    Vec3 p = {7, 7, 7};
    EXPECT_TRUE(modelPointGet(node, 1, 2, p));  // key 18: the first such entry
    EXPECT_EQ(p, (Vec3{100, 200, 300}));
    EXPECT_EQ(modelPointFind(node, 1, 5), &points[3]);
    // The quarter turn maps (100, 200, 300) to (-200, 100, 300), and the node's x of 1000 is then
    // added.
    EXPECT_EQ(modelPointToWorld(node, points[1]), (Vec3{800, 100, 300}));

    p = {7, 7, 7};
    EXPECT_FALSE(modelPointGet(node, 2, 1, p));
    // A miss clears the output instead of leaving the caller's old value, which is why p is set to
    // sevens before each lookup.
    EXPECT_EQ(p, (Vec3{0, 0, 0}));
    EXPECT_EQ(modelPointFind(node, 2, 1), nullptr);

    node.namedPointCount = 1;  // only the first entry belongs to the table
    EXPECT_EQ(modelPointFind(node, 1, 2), nullptr);
    const SceneNode empty{};
    p = {7, 7, 7};
    EXPECT_FALSE(modelPointGet(empty, 1, 0, p));
    EXPECT_EQ(p, (Vec3{0, 0, 0}));
}

// ---- Placements --------------------------------------------------------------

// A flat test terrain: ground x / 10 + 5, water 100 above it, the top 50
// above it; the ground normal packed as heading 0x1234, elevation -0x3000.
// Queries fail for negative x.
struct TestMap {};
TestMap testMap;
struct TestView {
    bool hasMap;
};

// Views and maps are passed as opaque pointers, so a TestView can stand in for a ViewRecord. The
// view is read here without a null test, so the routine under test has to deal with a null view
// before calling this.
const MapRecord* testViewMap(const ViewRecord* view) {
    return reinterpret_cast<const TestView*>(view)->hasMap ? reinterpret_cast<const MapRecord*>(&testMap) : nullptr;
}
std::optional<int32_t> testGround(const MapRecord*, int32_t x, int32_t) {
    if (x < 0) return std::nullopt;
    return x / 10 + 5;
}
std::optional<int32_t> testSurface(const MapRecord* map, int32_t x, int32_t y) {
    const auto g = testGround(map, x, y);
    return g ? std::optional<int32_t>(*g + 100) : std::nullopt;
}
// Lies between ground and water: at x = 1000 the three heights are 105, 155 and 205, so each
// placement kind shows which query it used.
std::optional<int32_t> testTop(const MapRecord* map, int32_t x, int32_t y) {
    const auto g = testGround(map, x, y);
    return g ? std::optional<int32_t>(*g + 50) : std::nullopt;
}
std::optional<HeightNormal> testNormal(const MapRecord* map, int32_t x, int32_t y) {
    const auto g = testGround(map, x, y);
    // The high half 0xd000, read as a signed 16-bit number, is -0x3000; the low half is the
    // heading.
    return g ? std::optional<HeightNormal>({*g, 0xd0001234u}) : std::nullopt;
}
std::string articulatedCalls;
// Logs x here and y in testSolve, so one string proves the order of the two calls and that the
// position was written before them.
void testReset(SceneNode* node, ViewRecord*) { articulatedCalls += "reset@" + std::to_string(node->world.t[0]) + ";"; }
void testSolve(SceneNode* node, ViewRecord*) { articulatedCalls += "solve@" + std::to_string(node->world.t[1]) + ";"; }

// Puts the test terrain behind modelWorldRoutines for each test and restores the previous routines
// afterwards, so that tests on the plain fixture keep running against the defaults.
class PlacementTest : public ModelNodesTest {
protected:
    void SetUp() override {
        // Filled by position, so this order must match the fields of Saved; ground, surface and
        // top share one type, and a swap there would compile.
        saved_ = {modelWorldRoutines.viewMap.get(),
                  modelWorldRoutines.mapGroundHeightAt.get(),
                  modelWorldRoutines.mapSurfaceHeightAt.get(),
                  modelWorldRoutines.mapTopHeightAt.get(),
                  modelWorldRoutines.mapGroundHeightNormalAt.get(),
                  modelWorldRoutines.clsArticulatedReset.get(),
                  modelWorldRoutines.clsArticulatedSolve.get()};
        modelWorldRoutines.viewMap.set(testViewMap);
        modelWorldRoutines.mapGroundHeightAt.set(testGround);
        modelWorldRoutines.mapSurfaceHeightAt.set(testSurface);
        modelWorldRoutines.mapTopHeightAt.set(testTop);
        modelWorldRoutines.mapGroundHeightNormalAt.set(testNormal);
        modelWorldRoutines.clsArticulatedReset.set(testReset);
        modelWorldRoutines.clsArticulatedSolve.set(testSolve);
        articulatedCalls.clear();
    }
    void TearDown() override {
        modelWorldRoutines.viewMap.set(saved_.viewMap);
        modelWorldRoutines.mapGroundHeightAt.set(saved_.ground);
        modelWorldRoutines.mapSurfaceHeightAt.set(saved_.surface);
        modelWorldRoutines.mapTopHeightAt.set(saved_.top);
        modelWorldRoutines.mapGroundHeightNormalAt.set(saved_.normal);
        modelWorldRoutines.clsArticulatedReset.set(saved_.reset);
        modelWorldRoutines.clsArticulatedSolve.set(saved_.solve);
        ModelNodesTest::TearDown();
    }
    static ViewRecord* view(TestView& v) { return reinterpret_cast<ViewRecord*>(&v); }

    struct Saved {
        decltype(modelWorldRoutines.viewMap.get()) viewMap;
        decltype(modelWorldRoutines.mapGroundHeightAt.get()) ground, surface, top;
        decltype(modelWorldRoutines.mapGroundHeightNormalAt.get()) normal;
        decltype(modelWorldRoutines.clsArticulatedReset.get()) reset, solve;
    } saved_{};
};

TEST_F(PlacementTest, EachKindSetsPositionHeightAndAngles) {
    images_.push_back(spr::build([] {
        spr::Model m = spr::cubeModel(60, 10);
        // The ground height has to be in the model before the image is built, since the registered
        // bytes are made from it.
        m.groundHeight = 7;
        return m;
    }()));
    ASSERT_TRUE(modelRegister(images_.back().data(), static_cast<uint32_t>(images_.back().size())).has_value());
    struct Case {
        uint32_t kind;
        int32_t z;
        NodeAngles angles;
    };
    // At x = 1000: ground 105. Offset 1000, model ground height 7.
    const Case cases[] = {
        {0, 105 + 1000 + 7, {0x111, 0x4000, 0x333}},    // on the ground, with the ground height
        {1, 205 + 1000, {0x111, 0x4000, 0x333}},        // on the water surface
        {2, 105 + 7 + 1000, {0x111, -0x3000, 0x1234}},  // tilted to the normal
        {3, 999, {0x111, 0x222, 0x333}},                // position only
        {4, 155 + 1000, {0x111, 0x4000, 0x333}},        // on the highest surface
    };
    TestView withMap{true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        articulatedCalls.clear();
        SceneNode node{.angles = {0x111, 0x222, 0x333}, .model = modelFind(60)};
        node.world.t[2] = 999;
        EXPECT_TRUE(ModelPlacementTable[c.kind](view(withMap), node, 1000, 2000, 1000));
        EXPECT_EQ(positionOf(node), (Vec3{1000, 2000, c.z}));
        EXPECT_EQ(node.angles, c.angles);
        EXPECT_EQ(node.flags, kNodeChanged);
        // Only kind 3 runs the articulated routines, reset before solve. The log is cleared for
        // each case because the stubs append to it.
        EXPECT_EQ(articulatedCalls, c.kind == 3 ? "reset@1000;solve@2000;" : "");
    }
}

// Having no map counts as success with nothing done, whereas a map whose height query fails
// returns false. In both cases position, angles and flags must stay untouched, so nothing may be
// written before the height is known.
TEST_F(PlacementTest, WithoutMapOrHeightTheNodeStaysWhereItWas) {
    TestView withMap{true};
    TestView noMap{false};
    for (uint32_t kind : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(kind);
        SceneNode node{.angles = {1, 2, 3}};
        node.world.t[2] = 9;
        const auto unchanged = [&] {
            EXPECT_EQ(positionOf(node), (Vec3{0, 0, 9}));
            EXPECT_EQ(node.angles, (NodeAngles{1, 2, 3}));
            EXPECT_EQ(node.flags, 0u);
        };
        EXPECT_TRUE(ModelPlacementTable[kind](view(noMap), node, 1000, 2000, 0));
        EXPECT_TRUE(ModelPlacementTable[kind](nullptr, node, 1000, 2000, 0));
        unchanged();
        EXPECT_FALSE(ModelPlacementTable[kind](view(withMap), node, -1, 2000, 0));
        unchanged();
    }
    // Position only needs no map.
    SceneNode node{};
    EXPECT_TRUE(modelPlaceCustom(view(noMap), node, -5, 6, 0));
    EXPECT_EQ(positionOf(node), (Vec3{-5, 6, 0}));
}

TEST_F(PlacementTest, TopHeightOfTheView) {
    TestView withMap{true};
    TestView noMap{false};
    EXPECT_EQ(viewTopHeightAt(view(withMap), 1000, 0), 155);
    EXPECT_EQ(viewTopHeightAt(view(withMap), -1000, 0), std::nullopt);
    // x is negative here too, where the ground query would fail; getting kNoMapHeight shows that
    // the missing map is noticed first.
    EXPECT_EQ(viewTopHeightAt(view(noMap), -1000, 0), kNoMapHeight);
    EXPECT_EQ(viewTopHeightAt(nullptr, 0, 0), kNoMapHeight);
}

// Uses the plain fixture on purpose: the world routines are the defaults here, not the test
// terrain, and the placements must still work with a null view.
TEST_F(ModelNodesTest, DefaultsStandForAViewWithoutMap) {
    SceneNode node{.angles = {1, 2, 3}};
    EXPECT_TRUE(modelPlaceOnGround(nullptr, node, 10, 20, 30));
    EXPECT_EQ(node.flags, 0u);
    EXPECT_TRUE(modelPlaceCustom(nullptr, node, 10, 20, 30));
    // Custom placement ignores the height argument of 30 and leaves z as it was.
    EXPECT_EQ(positionOf(node), (Vec3{10, 20, 0}));
    EXPECT_EQ(viewTopHeightAt(nullptr, 0, 0), kNoMapHeight);
}

TEST_F(ModelNodesTest, BlockMasksFromTheLargerRadius) {
    struct Case {
        int32_t x, y;
        int32_t nodeRadius, radius;
        uint32_t maskX, maskY;
    };
    // A block is 16384 units wide and sets bit (block modulo 32). Block 32 therefore shares bit 0
    // with block 0, block -1 sets bit 31, and block -40 sets bit 24. The larger radius counts, not
    // the sum: 16384 + 100 around 0 would also touch block -2 and set bit 30.
    const Case cases[] = {
        {0, 0, 0, 0, 0x1, 0x1},
        {32 * 16384 - 1, 5 * 16384 + 100, 0, 1, 0x80000001u, 0x20},  // across block 31 into block 32
        {0, 0, 16384, 100, 0x80000003u, 0x80000003u},                // blocks -1, 0 and 1 by the node's radius
        {3 * 16384, 0, 100, 16384, 0x1c, 0x80000003u},               // by the argument
        {0, 0, 16 * 16384, 0, 0xffffffffu, 0xffffffffu},             // 33 blocks
        {-40 * 16384, 0, 0, 0, 1u << 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SceneNode node{.radius = c.nodeRadius};
        node.world.t[0] = c.x;
        node.world.t[1] = c.y;
        modelUpdateBlockMasks(node, c.radius);
        EXPECT_EQ(node.blockMaskX, c.maskX);
        EXPECT_EQ(node.blockMaskY, c.maskY);
    }
}

// ---- Angles --------------------------------------------------------------------

double angleDistance(int64_t a, int64_t b) {
    const int64_t d = (a - b) & 0xffff;
    return static_cast<double>(d > 0x8000 ? 0x10000 - d : d);
}

TEST_F(ModelNodesTest, LocalHeadingIsTheDirectionSeenFromTheNode) {
    const NodeAngles nodes[] = {{0, 0x4000, 0},      {0x1000, 0x4000, 0},      {0xc000, 0x4000, 0x2000},
                                {0x1000, 0x3000, 0}, {0x1000, 0x2000, 0x4000}, {0x7000, 0x3800, 0x9000}};
    // Within a few units: the routine works on a vector of length 0x1000.
    const Angle16 headings[] = {0, 0x2000, 0x3000, 0x8000, 0xe123};
    for (const NodeAngles& a : nodes) {
        for (const Angle16 h : headings) {
            for (const Angle16 relativeRoll : {0, 0x0400}) {
                SceneNode node{.angles = a, .parentAngles = {relativeRoll, 0, 0}};
                Mat3x4 m{};
                matFromAngles(a.roll, a.elevation, a.heading, m);
                Vec3 local{};
                // The reference turns the world direction into the node's frame with the inverse
                // matrix and reads its heading there. An upright node rolled by 0x1000 sees
                // heading 0x2000 as 0x1000. The vector is 0x10000 long, so rounding to integers
                // matters less than in the routine itself.
                matRotateVectorInverse(m, vecFromAngles(0, h, 0x10000), local);
                // The roll relative to the parent is added on top of the direction seen from the
                // node.
                const Angle16 expected = vecAngles(local.x, local.y, local.z).heading + relativeRoll;
                EXPECT_LE(angleDistance(modelLocalHeading(node, 0, h), expected), 8.0)
                    << a.roll << " " << a.elevation << " " << a.heading << " heading " << h;
            }
        }
    }
}

TEST_F(ModelNodesTest, ComposedAnglesGiveTheProductOfTheRotations) {
    const NodeAngles triples[] = {
        {0, 0x4000, 0}, {0x1000, 0x2000, 0x3000}, {0xf000, -0x1800, 0x8800}, {0x4000, 0x1000, 0xc000}};
    for (const NodeAngles& first : triples) {
        for (const NodeAngles& second : triples) {
            Mat3x4 a{};
            Mat3x4 b{};
            matFromAngles(first.roll, first.elevation, first.heading, a);
            matFromAngles(second.roll, second.elevation, second.heading, b);
            const NodeAngles composed = angCompose(first, second);
            Mat3x4 c{};
            matFromAngles(composed.roll, composed.elevation, composed.heading, c);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    double r = 0;
                    // The second rotation stands on the left, so the first one is applied to a
                    // vector first. Rotations don't commute, and the loops try each pair in both
                    // orders, so a reversed product would fail.
                    for (int k = 0; k < 3; ++k) r += b.r[i][k] / kOne28 * (a.r[k][j] / kOne28);
                    EXPECT_NEAR(c.r[i][j] / kOne28, r, 2e-3);
                }
            }
        }
    }
}

TEST_F(ModelNodesTest, RotatedVectorsAndRecoil) {
    // A quarter turn about the up axis.
    EXPECT_EQ(vecRotateByAngles(100, 0, 7, 0x4000, 0x4000, 0), (Vec3{0, 100, 7}));
    // Ahead along heading 0x4000, then turned a quarter the other way.
    EXPECT_EQ(vecFromAnglesRotated(1000, 0, 0x4000, 0xc000, 0x4000, 0), (Vec3{1000, 0, 0}));

    struct Case {
        Vec3 offset;
        int32_t length, factor;
        Vec3 expected;
    };
    // The offset is shortened along its own direction by length * factor: 1000 - 10 * 3 = 970, and
    // 500 - 5 * -2 = 510. Offsets along a single axis keep the expected results exact.
    const Case cases[] = {
        {{1000, 0, 0}, 10, 3, {970, 0, 0}},
        {{0, 2000, 0}, 10, 3, {0, 1970, 0}},
        {{0, 0, -500}, 4, 25, {0, 0, -400}},
        {{0, 0, 500}, 5, -2, {0, 0, 510}},  // a negative factor pushes out
    };
    for (const Case& c : cases) {
        SceneNode node{.parentOffset = c.offset};
        modelPullOffset(node, c.length, c.factor);
        EXPECT_EQ(node.parentOffset, c.expected);
    }
}

}  // namespace
