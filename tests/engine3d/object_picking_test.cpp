#include "engine3d/object_picking.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/fixed_math.h"
#include "engine3d/map_lattice.h"
#include "engine3d/model_file.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_window.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "support/slot_override.h"

namespace {

// The camera of every test: the eye at the origin looking along +x, so view
// z is world x, view x is -y (right) and view y is -z (down). A view-space
// offset v at depth z lands v * 1280 / z pixels from the centre (320, 240).
constexpr int32_t kNear = 0x400;
constexpr int32_t kCentreX = 320;
constexpr int32_t kCentreY = 240;

void lookAlongX() {
    camSetView(0, 0, 0, kNear, 0, 0, 4);
    camSetViewport(0, 0, 640, 480);
}

constexpr NodeAngles kUpright = {0, 0x4000, 0};

// Models built as records, the way registration leaves them.
struct TestModel {
    std::vector<ModelVertex> vertices;
    std::vector<ModelFace> faces;
    std::deque<std::vector<ModelMesh>> meshes;
    std::vector<ModelLod> lods;
    ModelFile file{};
};

// A model whose box is min..max, with one block and no faces.
ModelFile& boxModel(std::deque<TestModel>& store, Vec3 min, Vec3 max, int32_t radius = 174, uint32_t lodFlags = 0) {
    TestModel& m = store.emplace_back();
    m.meshes.emplace_back();
    m.lods.push_back({lodFlags, {}});
    m.file.minX = min.x;
    m.file.maxX = max.x;
    m.file.minY = min.y;
    m.file.maxY = max.y;
    m.file.minZ = min.z;
    m.file.maxZ = max.z;
    m.file.radius = radius;
    m.file.lods = m.lods;
    return m.file;
}

// The square x = depth, |y|, |z| <= 100 facing -x, as two triangles.
void addSquare(TestModel& m, int32_t depth) {
    const auto base = static_cast<uint32_t>(m.vertices.size());
    for (Vec3 p : {Vec3{depth, -100, -100}, Vec3{depth, 100, -100}, Vec3{depth, 100, 100}, Vec3{depth, -100, 100}}) {
        m.vertices.push_back({.position = p, .normal = {-0x1000, 0, 0}});
    }
    for (const auto& corners : {std::array<uint32_t, 3>{0, 1, 2}, std::array<uint32_t, 3>{0, 2, 3}}) {
        ModelFace f{};
        for (uint32_t k = 0; k < 3; ++k) f.corner[k].vertex = base + corners[k];
        f.normal = {-0x1000, 0, 0};
        m.faces.push_back(f);
    }
}

// A model with one block per entry, each holding the square at that depth
// (no square for a depth of 0).
ModelFile& squareModel(std::deque<TestModel>& store, std::vector<int32_t> depths, bool withShadowBlock = false) {
    TestModel& m = store.emplace_back();
    // Every block's faces index the vertices of their own mesh.
    std::vector<std::pair<size_t, size_t>> ranges;
    m.vertices.reserve(8 * depths.size());
    m.faces.reserve(4 * depths.size());
    for (int32_t depth : depths) {
        TestModel part;
        if (depth != 0) addSquare(part, depth);
        const size_t vStart = m.vertices.size();
        const size_t fStart = m.faces.size();
        m.vertices.insert(m.vertices.end(), part.vertices.begin(), part.vertices.end());
        m.faces.insert(m.faces.end(), part.faces.begin(), part.faces.end());
        ranges.emplace_back(vStart, fStart);
    }
    for (size_t i = 0; i < depths.size(); ++i) {
        const size_t vEnd = i + 1 < ranges.size() ? ranges[i + 1].first : m.vertices.size();
        const size_t fEnd = i + 1 < ranges.size() ? ranges[i + 1].second : m.faces.size();
        std::vector<ModelMesh>& meshes = m.meshes.emplace_back();
        meshes.push_back({.fileOffset = 0,
                          .partMask = 0xffffffffu,
                          .flags = 0,
                          .vertices = std::span(m.vertices).subspan(ranges[i].first, vEnd - ranges[i].first),
                          .faces = std::span(m.faces).subspan(ranges[i].second, fEnd - ranges[i].second)});
        m.lods.push_back({0, meshes});
    }
    m.file.minX = m.file.minY = m.file.minZ = -100;
    m.file.maxX = m.file.maxY = m.file.maxZ = 100;
    m.file.radius = 174;
    m.file.lods = m.lods;
    if (withShadowBlock) m.file.shadowBlock = &m.lods.back();
    return m.file;
}

SceneNode nodeAt(Vec3 position, ModelFile* model, uint32_t flags = kNodeDrawn | kNodeOtherPlayer,
                 NodeAngles angles = kUpright) {
    SceneNode n{};
    n.flags = kNodeAllocated | kNodeListed | flags;
    n.kind = kNodeKindUnitPart;
    n.model = model;
    n.radius = model != nullptr ? model->radius : 0;
    n.angles = angles;
    matFromAngles(angles.roll, angles.elevation, angles.heading, n.world);
    n.world.t[0] = position.x;
    n.world.t[1] = position.y;
    n.world.t[2] = position.z;
    n.colour = 0xffffffffu;
    n.blockMaskX = mapBlockMask(position.x, n.radius);
    n.blockMaskY = mapBlockMask(position.y, n.radius);
    return n;
}

// Links the nodes into the view's active list in the order given.
void listNodes(ViewRecord& view, const std::vector<SceneNode*>& order) {
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->prev = i > 0 ? order[i - 1] : nullptr;
        order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
    }
    view.activeHead = order.empty() ? nullptr : order[0];
}

void addChild(SceneNode& parent, SceneNode& child) {
    child.parent = &parent;
    parent.children[parent.childCount++] = &child;
}

class PickTest : public testing::Test {
protected:
    void SetUp() override { lookAlongX(); }
    ViewRecord view{};
    std::deque<TestModel> models;
    ModelFile& cube = boxModel(models, {-100, -100, -100}, {100, 100, 100});
};

// ---- Hit tests ----------------------------------------------------------------------

TEST(PickInsideTriangle, StrictlyInsideInEitherWinding) {
    struct Case {
        int32_t x, y;
        bool inside;
    };
    // The triangle (0, 0), (10, 0), (0, 10).
    const Case cases[] = {
        {2, 2, true},    {1, 8, true},    {8, 1, true},                     // inside
        {5, 0, false},   {0, 5, false},   {5, 5, false},                    // on the three edges
        {0, 0, false},   {10, 0, false},  {0, 10, false},                   // on the corners
        {6, 6, false},   {-1, 2, false},  {2, -1, false}, {20, 20, false},  // outside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickInsideTriangle(c.x, c.y, 0, 0, 10, 0, 0, 10), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(pickInsideTriangle(c.x, c.y, 0, 0, 0, 10, 10, 0), c.inside) << c.x << "," << c.y << " reversed";
    }
    // Degenerate triangles have no inside; coordinates far beyond a screen
    // do not overflow.
    EXPECT_FALSE(pickInsideTriangle(5, 5, 0, 0, 10, 10, 20, 20));
    EXPECT_FALSE(pickInsideTriangle(3, 3, 3, 3, 3, 3, 3, 3));
    EXPECT_TRUE(pickInsideTriangle(0, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, 0, INT32_MAX));
    EXPECT_FALSE(pickInsideTriangle(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, 0, INT32_MAX));
}

TEST(PickBox, CornersByBitAndModelsWithoutABox) {
    const PickBox box{{-1, -2, -3}, {4, 5, 6}};
    EXPECT_EQ(pickBoxCorner(box, 0), (Vec3{-1, -2, -3}));
    EXPECT_EQ(pickBoxCorner(box, 1), (Vec3{4, -2, -3}));
    EXPECT_EQ(pickBoxCorner(box, 2), (Vec3{-1, 5, -3}));
    EXPECT_EQ(pickBoxCorner(box, 4), (Vec3{-1, -2, 6}));
    EXPECT_EQ(pickBoxCorner(box, 7), (Vec3{4, 5, 6}));

    std::deque<TestModel> models;
    SceneNode none = nodeAt({0, 0, 0}, nullptr);
    SceneNode flat = nodeAt({0, 0, 0}, &boxModel(models, {-1, -1, -1}, {1, 1, 1}, 0));
    SceneNode noBox = nodeAt({0, 0, 0}, &boxModel(models, {-1, -1, -1}, {1, 1, 1}, 10, 0x4));
    SceneNode boxed = nodeAt({0, 0, 0}, &boxModel(models, {-1, -2, -3}, {4, 5, 6}, 10, 0x3));
    EXPECT_FALSE(pickNodeBox(none));
    EXPECT_FALSE(pickNodeBox(flat));
    EXPECT_FALSE(pickNodeBox(noBox));
    ASSERT_TRUE(pickNodeBox(boxed));
    EXPECT_EQ(pickNodeBox(boxed)->max, (Vec3{4, 5, 6}));
    // Every face triangle uses corners of one side of the box.
    for (const auto& t : kPickBoxTriangles) {
        const uint32_t common = ~(t[0] ^ t[1]) & ~(t[0] ^ t[2]) & 7u;
        EXPECT_NE(common, 0u) << int{t[0]} << int{t[1]} << int{t[2]};
    }
}

TEST_F(PickTest, TreeHitGivesTheDistanceToThePositionOrTheBoxCentre) {
    ModelFile& tall = boxModel(models, {-100, -100, 0}, {100, 100, 400});
    SceneNode node = nodeAt({5000, 0, -200}, &tall);
    // Its box spans 25 pixels each way about the centre.
    const auto toPosition = static_cast<int32_t>(vecLength3(5000, 0, -200));
    EXPECT_EQ(pickTestTree(node, kCentreX, kCentreY, view), toPosition);
    EXPECT_EQ(pickTestTree(node, kCentreX + 20, kCentreY - 20, view), toPosition);
    EXPECT_FALSE(pickTestTree(node, kCentreX + 40, kCentreY, view));
    EXPECT_FALSE(pickTestTree(node, kCentreX, kCentreY + 60, view));
    view.state = kViewPickBoxCentre;
    EXPECT_EQ(pickTestTree(node, kCentreX, kCentreY, view), 5000);
}

TEST_F(PickTest, ABoxPartlyBehindTheNearLimitIsHitThroughItsFacesInFront) {
    // From x = -1000 to 3000: the far face (x = 3000) alone lies in front.
    ModelFile& deep = boxModel(models, {-2000, -500, -500}, {2000, 500, 500}, 2000);
    SceneNode node = nodeAt({1000, 0, 0}, &deep);
    EXPECT_EQ(pickTestTree(node, kCentreX, kCentreY, view), 1000);
    // Beyond the far face's edges (about 213 pixels) the near faces would
    // have covered the point, but they are left out.
    EXPECT_FALSE(pickTestTree(node, kCentreX + 230, kCentreY, view));
    // Wholly behind the near limit, or behind the eye: never.
    SceneNode near = nodeAt({kNear - 200, 0, 0}, &cube);
    SceneNode behind = nodeAt({-5000, 0, 0}, &cube);
    EXPECT_FALSE(pickTestTree(near, kCentreX, kCentreY, view));
    EXPECT_FALSE(pickTestTree(behind, kCentreX, kCentreY, view));
}

TEST_F(PickTest, ChildrenAreTriedInSlotOrderWhenTheNodeItselfMisses) {
    SceneNode root = nodeAt({5000, 0, 0}, nullptr);
    SceneNode empty = nodeAt({5000, 0, 0}, nullptr);
    SceneNode first = nodeAt({6000, 0, 0}, &cube);
    SceneNode second = nodeAt({7000, 0, 0}, &cube);
    SceneNode aside = nodeAt({6000, 2000, 0}, &cube);  // 427 pixels to the left
    root.childCount = 1;  // an empty slot first
    addChild(root, empty);
    addChild(root, first);
    addChild(root, second);
    addChild(empty, aside);
    EXPECT_EQ(pickTestTree(root, kCentreX, kCentreY, view), 6000);
    EXPECT_EQ(pickTestTree(root, kCentreX - 427, kCentreY, view),
              static_cast<int32_t>(vecLength3(6000, 2000, 0)));  // through the empty node's child
    root.children[2] = nullptr;
    EXPECT_EQ(pickTestTree(root, kCentreX, kCentreY, view), 7000);
}

TEST_F(PickTest, ATreeThatLoopsIsCutAtTheDepthLimit) {
    SceneNode a = nodeAt({5000, 0, 0}, nullptr);
    SceneNode b = nodeAt({5000, 0, 0}, nullptr);
    addChild(a, b);
    addChild(b, a);
    EXPECT_FALSE(pickTestTree(a, kCentreX, kCentreY, view));
    ClipRect rect{1, 1, 0, 0};
    pickTreeRect(rect, a);
    EXPECT_GT(rect.left, rect.right);
}

// ---- The object under the pointer ------------------------------------------------------

const SceneNode* farNode = nullptr;
// The far node has farPriority, every other nearPriority.
uint32_t farPriority = 0;
uint32_t nearPriority = 0;
uint32_t priorityByDistance(const SceneNode& node) { return &node == farNode ? farPriority : nearPriority; }

TEST_F(PickTest, TheNearestDrawnObjectOfAnotherPlayerWins) {
    SceneNode farther = nodeAt({8000, 0, 0}, &cube);
    SceneNode nearer = nodeAt({5000, 0, 0}, &cube);
    SceneNode notDrawn = nodeAt({3000, 0, 0}, &cube, kNodeOtherPlayer);
    SceneNode shot = nodeAt({3000, 0, 0}, &cube);
    shot.kind = kNodeKindShot;
    SceneNode ownPlayer = nodeAt({2000, 0, 0}, &cube, kNodeDrawn);
    SceneNode offScreen = nodeAt({2000, 3000, 0}, &cube);
    listNodes(view, {&farther, &nearer, &notDrawn, &shot, &ownPlayer, &offScreen});

    ViewPickHit hit = pickObjectAt(&view, kCentreX, kCentreY);
    EXPECT_EQ(hit.node, &nearer);
    EXPECT_EQ(hit.depth, 5000);
    hit = pickObjectAt(&view, kCentreX + 5, kCentreY);
    EXPECT_EQ(hit.node, &nearer);

    // Player 0's objects only with the all-players flag.
    view.state = kViewPickAllPlayers;
    EXPECT_EQ(pickObjectAt(&view, kCentreX, kCentreY).node, &ownPlayer);

    // Nothing there: none and no depth; likewise without a view or a list.
    hit = pickObjectAt(&view, 20, 20);
    EXPECT_EQ(hit.node, nullptr);
    EXPECT_EQ(hit.depth, kViewNoDepth);
    EXPECT_EQ(pickObjectAt(nullptr, kCentreX, kCentreY).node, nullptr);
    view.activeHead = nullptr;
    EXPECT_EQ(pickObjectAt(&view, kCentreX, kCentreY).node, nullptr);
}

TEST_F(PickTest, PriorityBeatsDepthUnlessPickingByDepth) {
    SceneNode nearer = nodeAt({5000, 0, 0}, &cube);
    SceneNode farther = nodeAt({8000, 0, 0}, &cube);
    SceneNode twin = nodeAt({5000, 0, 0}, &cube);  // as near as the first
    farNode = &farther;
    SlotOverride<decltype(pickWorldRoutines.pickPriorityOf)> priorities{pickWorldRoutines.pickPriorityOf,
                                                                        priorityByDistance};
    struct Case {
        uint32_t farPriority, nearPriority, viewFlags;
        const SceneNode* winner;
    };
    const Case cases[] = {
        {2, 1, 0, &farther},           // the higher priority, though farther
        {1, 2, 0, &nearer},            // the higher priority nearer
        {2, 1, kViewNoCull, &nearer},  // by depth alone
        {0, 0, 0, &nearer},            // equal priorities: the nearer
        {1, 1, 0, &nearer},
    };
    for (const Case& c : cases) {
        farPriority = c.farPriority;
        nearPriority = c.nearPriority;
        view.state = c.viewFlags;
        for (const auto& order : {std::vector<SceneNode*>{&nearer, &farther, &twin},
                                  std::vector<SceneNode*>{&farther, &nearer, &twin}}) {
            listNodes(view, order);
            // Of two equal candidates at the same depth the earlier stays,
            // so the twin never wins.
            EXPECT_EQ(pickObjectAt(&view, kCentreX, kCentreY).node, c.winner)
                << c.farPriority << " " << c.nearPriority << " " << c.viewFlags;
        }
    }
}

TEST_F(PickTest, TheListNodeIsPickedThroughItsChildren) {
    SceneNode root = nodeAt({5000, 0, 0}, nullptr);
    SceneNode child = nodeAt({6000, 0, 0}, &cube, 0);  // the child's own flags do not matter
    addChild(root, child);
    listNodes(view, {&root});
    const ViewPickHit hit = pickObjectAt(&view, kCentreX, kCentreY);
    EXPECT_EQ(hit.node, &root);
    EXPECT_EQ(hit.depth, 6000);
}

TEST_F(PickTest, TheViewsPointerRoutinesPickWithThisRoutine) {
    EXPECT_TRUE(viewWorldRoutines.pickObjectAt.holds(pickObjectAt));
    SceneNode node = nodeAt({5000, 0, 0}, &cube);
    listNodes(view, {&node});
    mouseState.lastFlags = 0;

    viewOnHover(&view, kCentreX, kCentreY);
    EXPECT_EQ(view.pick.node, &node);
    EXPECT_EQ(view.pick.nodeDepth, 5000);
    viewOnPress(&view, 10, 10, 0);
    EXPECT_EQ(view.pick.node, nullptr);
    EXPECT_EQ(view.pick.nodeDepth, kViewNoDepth);
    viewOnDrag(&view, kCentreX, kCentreY, 0);
    EXPECT_EQ(view.pick.node, &node);
    node.flags &= ~static_cast<uint32_t>(kNodeDrawn);  // not drawn in the last paint
    viewOnRelease(&view, kCentreX, kCentreY, 0);
    EXPECT_EQ(view.pick.node, nullptr);
}

// A paint without a device: the drawn flags and the camera are what count.
void noFrame(ClipRect) {}
Result<> noScene() { return {}; }
void noEnd() {}
void noSort(TriangleQueue*, uint32_t) {}
void noDraw(TriangleQueue*, ClipRect) {}
void noTick() {}

TEST(PickAfterPaint, TheHoverFindsWhatTheLastPaintDrewWithItsCamera) {
    memInit();
    ASSERT_TRUE(triQueueCreate(64));
    {
        Device3DServices& d = device3DServices;
        SlotOverride<decltype(d.dev3dBeginFrame)> frame{d.dev3dBeginFrame, noFrame};
        SlotOverride<decltype(d.dev3dBeginScene)> scene{d.dev3dBeginScene, noScene};
        SlotOverride<decltype(d.dev3dEndScene)> end{d.dev3dEndScene, noEnd};
        SlotOverride<decltype(d.dev3dSortTriangles)> sort{d.dev3dSortTriangles, noSort};
        SlotOverride<decltype(d.dev3dDrawTriangles)> draw{d.dev3dDrawTriangles, noDraw};
        LockWord lock = 0;
        ViewRecord view{};
        view.windowClass = &viewClass;
        view.x1 = 640;
        view.y1 = 480;
        view.camera.focalFactor = kNear;
        view.camera.zoomShift = 4;
        view.paintLock = &lock;
        view.paintRoutine = noTick;

        std::deque<TestModel> models;
        ModelFile& cube = boxModel(models, {-100, -100, -100}, {100, 100, 100});
        SceneNode shown = nodeAt({5000, 0, 0}, &cube, kNodeOtherPlayer);
        // Nearer, and drawn in some earlier frame, but transparent now.
        SceneNode faded = nodeAt({4000, 0, 0}, &cube, kNodeOtherPlayer | kNodeDrawn);
        faded.colour = 0x00ffffffu;
        listNodes(view, {&faded, &shown});

        camSetView(99999, 99999, 0, kNear, 0x8000, 0, 0);  // some other view's camera
        viewPaint(&view, {0, 0, 640, 480});
        EXPECT_NE(shown.flags & kNodeDrawn, 0u);
        EXPECT_EQ(faded.flags & kNodeDrawn, 0u);
        viewOnHover(&view, kCentreX, kCentreY);
        EXPECT_EQ(view.pick.node, &shown);
        EXPECT_EQ(view.pick.nodeDepth, 5000);
    }
    triQueueFree();
    memShutdown();
}

// ---- Selection rectangle and screen boxes -----------------------------------------------

TEST_F(PickTest, SelectionRectangleInEitherDirectionEdgesIncluded) {
    SceneNode centre = nodeAt({5000, 0, 0}, nullptr);
    SceneNode left = nodeAt({5000, 1000, 0}, nullptr);     // 256 pixels left
    SceneNode above = nodeAt({5000, 0, 1000}, nullptr);    // 256 pixels up
    SceneNode behind = nodeAt({-5000, 0, 0}, nullptr);     // behind the eye
    SceneNode tooNear = nodeAt({kNear / 2, 0, 0}, nullptr);  // no near limit
    struct Drag {
        int32_t x0, y0, x1, y1;
    };
    const Drag drags[] = {{300, 200, 340, 250}, {340, 250, 300, 200}, {300, 250, 340, 200}, {340, 200, 300, 250}};
    for (const Drag& d : drags) {
        view.dragStartX = d.x0;
        view.dragStartY = d.y0;
        view.dragEndX = d.x1;
        view.dragEndY = d.y1;
        EXPECT_TRUE(pickInSelectionRect(centre, view));
        EXPECT_TRUE(pickInSelectionRect(tooNear, view));
        EXPECT_FALSE(pickInSelectionRect(left, view));
        EXPECT_FALSE(pickInSelectionRect(above, view));
        EXPECT_FALSE(pickInSelectionRect(behind, view));
    }
    // The edges belong to it, down to a rectangle of one pixel.
    view.dragStartY = view.dragEndY = kCentreY;
    const Drag edges[] = {{64, 0, 64, 0}, {63, 0, 64, 0}, {64, 0, 65, 0}, {65, 0, 66, 0}, {63, 0, 62, 0}};
    const bool inside[] = {true, true, true, false, false};
    for (size_t i = 0; i < std::size(edges); ++i) {
        view.dragStartX = edges[i].x0;
        view.dragEndX = edges[i].x1;
        EXPECT_EQ(pickInSelectionRect(left, view), inside[i]) << i;
    }
}

TEST_F(PickTest, TreeRectangleGrowsByEveryProjectedBox) {
    // A cube at 6500: its near face (x = 6400) spans 20 pixels each way.
    SceneNode node = nodeAt({6500, 0, 0}, &cube);
    ClipRect rect{0x10000, 0x10000, -0x10000, -0x10000};
    pickNodeBoxRect(rect, node);
    EXPECT_NEAR(rect.left, kCentreX - 20, 1);
    EXPECT_NEAR(rect.right, kCentreX + 20, 1);
    EXPECT_NEAR(rect.top, kCentreY - 20, 1);
    EXPECT_NEAR(rect.bottom, kCentreY + 20, 1);

    // A child 1000 to the right (y = -1000) and one without a box.
    SceneNode right = nodeAt({6500, -1000, 0}, &cube);
    SceneNode bare = nodeAt({6500, 3000, 3000}, nullptr);
    addChild(node, bare);
    addChild(node, right);
    ClipRect tree{0x10000, 0x10000, -0x10000, -0x10000};
    pickTreeRect(tree, node);
    EXPECT_EQ(tree.left, rect.left);
    EXPECT_EQ(tree.top, rect.top);
    EXPECT_EQ(tree.bottom, rect.bottom);
    EXPECT_NEAR(tree.right, kCentreX + 1100 * 1280 / 6400, 1);

    // A point at or before the near limit does not count; one beyond it does.
    const Mat3x4 view0 = cameraState.viewMatrix;
    ClipRect point{0x10000, 0x10000, -0x10000, -0x10000};
    pickExtendRect(point, view0, {kNear, 0, 0});
    pickExtendRect(point, view0, {-5000, 0, 0});
    EXPECT_GT(point.left, point.right);
    pickExtendRect(point, view0, {kNear + 1, 0, 0});
    EXPECT_EQ(point.left, kCentreX);
    EXPECT_EQ(point.right, kCentreX);
    EXPECT_EQ(point.top, kCentreY);
}

// ---- Rays --------------------------------------------------------------------------------

PickRay rayAlong(Vec3 origin, Angle16 elevation, Angle16 heading, int32_t length) {
    return {origin, vecUnitFromAngles(elevation, heading), length};
}

TEST_F(PickTest, RayMeetsTheFaceWithinItsLength) {
    ModelFile& square = squareModel(models, {-100});
    SceneNode node = nodeAt({5000, 0, 0}, &square);
    struct Case {
        Vec3 origin;
        Angle16 heading;
        int32_t length;
        std::optional<int32_t> distance;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 10000, 4900},
        {{0, 60, -90}, 0, 10000, 4900},   // inside the face, off its centre
        {{0, 150, 0}, 0, 10000, {}},      // the sphere passes, the face not
        {{0, 0, 0}, 0, 4900, 4900},       // to the end of the ray
        {{0, 0, 0}, 0, 4899, {}},         // the sphere passes, the face is beyond
        {{0, 0, 0}, 0, 4000, {}},         // short of the sphere
        {{0, 0, 0}, 0x8000, 10000, {}},   // away from it
        {{10000, 0, 0}, 0x8000, 10000, 5100},  // from behind: both sides hit
        {{0, 0, 0}, 0x4000, 10000, {}},   // beside it
        {{4900, -1000, 0}, 0x4000, 10000, {}},  // along the face's plane
    };
    for (const Case& c : cases) {
        const std::optional<PickRayHit> hit = pickRayTree(node, rayAlong(c.origin, 0, c.heading, c.length));
        ASSERT_EQ(hit.has_value(), c.distance.has_value()) << c.origin.y << " " << c.heading << " " << c.length;
        if (hit) {
            EXPECT_EQ(hit->distance, *c.distance);
            EXPECT_EQ(hit->node, &node);
        }
    }
}

TEST_F(PickTest, RayIsTurnedIntoTheModelsFrame) {
    // Turned a quarter about z, the square at model x = -100 lies at world
    // y = 4900 and faces -y.
    ModelFile& square = squareModel(models, {-100});
    SceneNode turned = nodeAt({0, 5000, 0}, &square, kNodeDrawn, {0x4000, 0x4000, 0});
    ASSERT_EQ(turned.world.r[1][0], kFix28One);
    std::optional<PickRayHit> hit = pickRayTree(turned, rayAlong({0, 0, 0}, 0, 0x4000, 10000));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->distance, 4900);
    // Tilted so that its up axis points along +x and its x axis down: the
    // square lies at world z = 5100.
    SceneNode tilted = nodeAt({0, 0, 5000}, &square, kNodeDrawn, {0, 0, 0});
    ASSERT_EQ(tilted.world.r[2][0], -kFix28One);
    hit = pickRayTree(tilted, rayAlong({0, 0, 0}, 0x4000, 0, 10000));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->distance, 5100);
}

TEST_F(PickTest, RayUsesTheLastBlockOrTheOneBeforeTheShadowBlock) {
    ModelFile& plain = squareModel(models, {-100, -50});
    ModelFile& shadowed = squareModel(models, {-100, -50}, true);
    ModelFile& single = squareModel(models, {-100}, true);  // its only block is its shadow
    ModelFile& none = boxModel(models, {-100, -100, -100}, {100, 100, 100});
    SceneNode a = nodeAt({5000, 0, 0}, &plain);
    SceneNode b = nodeAt({5000, 0, 0}, &shadowed);
    SceneNode c = nodeAt({5000, 0, 0}, &single);
    SceneNode d = nodeAt({5000, 0, 0}, &none);
    const PickRay ray = rayAlong({0, 0, 0}, 0, 0, 10000);
    EXPECT_EQ(pickRayTree(a, ray)->distance, 4950);
    EXPECT_EQ(pickRayTree(b, ray)->distance, 4900);
    EXPECT_EQ(pickRayTree(c, ray)->distance, 4900);
    EXPECT_FALSE(pickRayTree(d, ray));
}

TEST_F(PickTest, RayChildrenWinOnlyWhenStrictlyNearer) {
    ModelFile& square = squareModel(models, {-100});
    SceneNode root = nodeAt({5000, 0, 0}, &square);
    root.radius = 3000;
    SceneNode nearChild = nodeAt({3000, 0, 0}, &square);
    SceneNode twinA = nodeAt({2000, 0, 0}, &square);
    SceneNode twinB = nodeAt({2000, 0, 0}, &square);
    SceneNode farChild = nodeAt({7000, 0, 0}, &square);
    addChild(root, farChild);
    addChild(root, nearChild);
    const PickRay ray = rayAlong({0, 0, 0}, 0, 0, 10000);
    std::optional<PickRayHit> hit = pickRayTree(root, ray);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->distance, 2900);
    EXPECT_EQ(hit->node, &nearChild);
    // The last slot is tried first; an equal one after it does not replace it.
    addChild(root, twinA);
    addChild(root, twinB);
    EXPECT_EQ(pickRayTree(root, ray)->node, &twinB);
    // A ray that ends before the node's sphere reaches none of its children.
    const PickRay shortRay = rayAlong({0, 0, 0}, 0, 0, 2500);
    EXPECT_EQ(pickRayTree(root, shortRay)->node, &twinB);
    root.radius = 174;
    EXPECT_FALSE(pickRayTree(root, shortRay));
}

TEST_F(PickTest, RayObjectsSkipsAndTakesTheLaterOfEqualHits) {
    ModelFile& square = squareModel(models, {-100});
    SceneNode first = nodeAt({5000, 0, 0}, &square);
    SceneNode second = nodeAt({5000, 0, 0}, &square);
    SceneNode skipped = nodeAt({3000, 0, 0}, &square);
    SceneNode noPick = nodeAt({3000, 0, 0}, &square, kNodeNoPick);
    SceneNode shot = nodeAt({3000, 0, 0}, &square);
    shot.kind = kNodeKindShot;
    SceneNode elsewhere = nodeAt({3000, 0, 0}, &square);
    elsewhere.blockMaskY = mapBlockMask(100000, 174);  // masks that do not meet the ray's
    listNodes(view, {&first, &second, &skipped, &noPick, &shot, &elsewhere});

    std::optional<PickRayHit> hit = pickRayObjects(0, 0, 0, 10000, 0, 0, kNodeKindUnitPart, &skipped, view);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, &second);
    EXPECT_EQ(hit->distance, 4900);
    hit = pickRayObjects(0, 0, 0, 10000, 0, 0, kNodeKindShot, nullptr, view);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, &shot);
    EXPECT_EQ(hit->distance, 2900);
    hit = pickRayObjects(0, 0, 0, 10000, 0, 0, kNodeKindUnitPart, nullptr, view);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, &skipped);
    EXPECT_FALSE(pickRayObjects(0, 0, 0, 10000, 0, 0x8000, kNodeKindUnitPart, nullptr, view));
    EXPECT_FALSE(pickRayObjects(0, 0, 0, 10000, 0, 0, kNodeKindEffect, nullptr, view));
}

}  // namespace
