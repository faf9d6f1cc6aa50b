// The 3D view: the paint's passes under the owner's lock, its flags, the
// map it accepts, and the pointer routines with their shapes and callbacks.
#include "engine3d/view_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/model_nodes.h"
#include "engine3d/rasteriser.h"
#include "engine3d/scene_node.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_steering.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "support/map_builder.h"
#include "support/slot_override.h"

namespace {

// ---- What the paint did, and whether the owner's lock was held then --------

std::vector<std::string> trace;
// The paint is given this word's address through view.paintLock. Non-zero means the lock is held,
// and note() reads it at the moment of each call.
LockWord ownerLock = 0;
ViewRecord* paintedView = nullptr;
// Minus one switches the loss off. The count starts from zero, so 0 means the first run of the
// routine and 1 the second.
int ticksBeforeQueueLoss = -1;  // the owner's routine gives the queue back on this run

// Appends the lock state to each step: "draw+" was made with the lock held, "draw-" without. One
// comparison of trace therefore checks both the order of the calls and the locking.
void note(const std::string& what) { trace.push_back(what + (ownerLock != 0 ? "+" : "-")); }

void ownerTick() {
    note("tick");
    // The test and the step down happen in one expression. Starting from 1, the first run sees 1
    // and leaves 0, and the second sees 0, frees the queue and leaves -1. From then on the first
    // condition fails, so the queue is freed once.
    if (ticksBeforeQueueLoss >= 0 && ticksBeforeQueueLoss-- == 0) triQueueFree();
}
void beginFrame(ClipRect) { note("frame"); }
Result<> beginScene() {
    note("scene");
    return {};
}
void endScene() { note("end"); }
// A non-zero dim gets its own name in the trace, so a test can tell that the disabled state of the
// window reached the sorting and not just the overlays.
void sortQueue(TriangleQueue* queue, uint32_t dim) {
    EXPECT_EQ(queue, paintedView->queue);
    note(dim != 0 ? "sort dimmed" : "sort");
}
std::vector<uint32_t> drawnCounts;
// Takes the count while the pass is being drawn, because the queue is emptied again for the pass
// that follows.
void drawQueue(TriangleQueue* queue, ClipRect) {
    drawnCounts.push_back(triQueueCount(queue));
    note("draw");
}
void terrain(MapRecord* map, ViewRecord* view) {
    EXPECT_EQ(map, view->map);
    // The global current queue has to be the view's own queue during the pass, or triangles added
    // through the camera state would end up elsewhere.
    EXPECT_EQ(cameraState.currentQueue, view->queue);
    // Two triangles, so the count reaches trianglesDrawn.
    ASSERT_NE(triQueueAppend(view->queue), nullptr);
    // A failed ASSERT leaves only this function, not the test. The "terrain" entry would then be
    // absent from the trace as well.
    ASSERT_NE(triQueueAppend(view->queue), nullptr);
    note("terrain");
}
std::vector<SceneNode*> shadowed;
void shadowBegin() { note("shadows"); }
void shadowOf(SceneNode* node, ViewRecord*) { shadowed.push_back(node); }
void shadowEnd() { note("shadows end"); }
void blitters(bool dimmed) { note(dimmed ? "dimmed" : "normal"); }
void marks(ClipRect) { note("marks"); }
bool selected = false;
bool isSelected(const UnitRecord*) { return selected; }
void hoverMark(ClipRect, UnitRecord*) { note("hover mark"); }
ClipRect dragFrame{};
// Keeps the corners in the order they arrive, start in left/top and end in right/bottom, without
// sorting them. The result may be an inverted rectangle, which is what the overlay test looks for.
void dragFrameOf(ClipRect, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    dragFrame = {x0, y0, x1, y1};
    note("drag frame");
}
// The fields follow the parameter order of the listener routine, with z before y before x, so
// listen() can fill them by position. Swapping two would mix up coordinates without a compile
// error.
struct Listener {
    int32_t pitch, heading, z, y, x;
};
std::vector<Listener> listeners;
void listen(int32_t pitch, Angle16 heading, int32_t z, int32_t y, int32_t x) {
    listeners.push_back({pitch, heading, z, y, x});
}

// The nodes with the drawn flag at the end of each model pass.
std::vector<std::vector<SceneNode*>> drawnAfterPass;
// A plain callback cannot reach the fixture, so SetUp puts the address of its node array here.
std::vector<SceneNode>* passNodes = nullptr;
// The node callback runs at both ends of a model pass, with phase 0 at the start and 1 at the end.
// Only the end takes a snapshot, and each pass adds its own list, since the flags change again in
// the second pass.
void nodePass(ViewRecord*, uint32_t phase) {
    note(phase == 0 ? "models" : "models end");
    if (phase != 1) return;
    std::vector<SceneNode*> drawn;
    for (SceneNode& n : *passNodes) {
        // The loop variable is a reference, so this is the address of the element itself and can
        // be compared with &nodes[i] in the test. The vector must not grow between the paint and
        // that comparison.
        if ((n.flags & kNodeDrawn) != 0) drawn.push_back(&n);
    }
    drawnAfterPass.push_back(drawn);
}

int childDraws = 0;
void childDraw(Window*, ClipRect) { ++childDraws; }
constexpr WindowClass kChildClass{.draw = childDraw};

// Fixture for the paint tests. It puts recording routines into the device and world slots, so a
// paint leaves a trace instead of a picture. The recorders are free functions writing to globals,
// which is why SetUp has to clear those globals before each test.
class ViewPaint : public testing::Test {
protected:
    // Memory is set up once for the whole suite, while the triangle queue is created and freed
    // around each test. Both the queue's creation and its release must fall between these two
    // calls.
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }

    void SetUp() override {
        trace.clear();
        drawnCounts.clear();
        shadowed.clear();
        listeners.clear();
        drawnAfterPass.clear();
        ownerLock = 0;
        ticksBeforeQueueLoss = -1;
        selected = false;
        childDraws = 0;
        // A fatal failure here keeps the test body from running, so the bodies may rely on having
        // a queue.
        ASSERT_TRUE(triQueueCreate(64).has_value());
        view.windowClass = &viewClass;
        // The view covers columns 10 to 330 and rows 20 to 260, which is 320 by 240 and away from
        // the screen's corner. The clip cases of the whole-paint test are measured against these
        // edges.
        view.x0 = 10;
        view.y0 = 20;
        view.x1 = 330;
        view.y1 = 260;
        view.camera.focalFactor = 0x400;
        view.camera.eyeZ = 0x4000;
        view.paintLock = &ownerLock;
        view.paintRoutine = ownerTick;
        paintedView = &view;
        passNodes = &nodes;
    }
    void TearDown() override { triQueueFree(); }

    // The clip reaches beyond the view on all four sides, so it counts as a whole paint.
    void paintWhole() { viewPaint(&view, {0, 0, 640, 480}); }

    // Links the nodes into the view's active list in array order.
    void listNodes() {
        // Call this after the last node has been added. The links are addresses inside the vector,
        // and a later push_back could move the elements and leave the list pointing at freed
        // memory.
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
            nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
        }
        view.activeHead = nodes.empty() ? nullptr : &nodes[0];
    }

    ViewRecord view{};
    std::vector<SceneNode> nodes;
    Bytes map = buildMap(3, 3);

    // The overrides are members, so they are in place as soon as the fixture object exists, before
    // SetUp runs. Each type is taken from its slot with decltype, so a recorder with the wrong
    // signature does not compile.
    SlotOverride<decltype(device3DServices.dev3dBeginFrame)> frame_{device3DServices.dev3dBeginFrame, beginFrame};
    SlotOverride<decltype(device3DServices.dev3dBeginScene)> scene_{device3DServices.dev3dBeginScene, beginScene};
    SlotOverride<decltype(device3DServices.dev3dEndScene)> end_{device3DServices.dev3dEndScene, endScene};
    SlotOverride<decltype(device3DServices.dev3dSortTriangles)> sort_{device3DServices.dev3dSortTriangles, sortQueue};
    SlotOverride<decltype(device3DServices.dev3dDrawTriangles)> draw_{device3DServices.dev3dDrawTriangles, drawQueue};
    SlotOverride<decltype(viewWorldRoutines.terrainDraw)> terrain_{viewWorldRoutines.terrainDraw, terrain};
    SlotOverride<decltype(viewWorldRoutines.shadowBeginFrame)> shadowBegin_{viewWorldRoutines.shadowBeginFrame,
                                                                             shadowBegin};
    SlotOverride<decltype(viewWorldRoutines.shadowProject)> shadow_{viewWorldRoutines.shadowProject, shadowOf};
    SlotOverride<decltype(viewWorldRoutines.shadowEndFrame)> shadowEnd_{viewWorldRoutines.shadowEndFrame, shadowEnd};
    SlotOverride<decltype(viewWorldRoutines.overlayUseDimmed)> blitters_{viewWorldRoutines.overlayUseDimmed, blitters};
    SlotOverride<decltype(viewWorldRoutines.selDrawSelectionMarks)> marks_{viewWorldRoutines.selDrawSelectionMarks,
                                                                            marks};
    SlotOverride<decltype(viewWorldRoutines.selIsSelected)> selected_{viewWorldRoutines.selIsSelected, isSelected};
    SlotOverride<decltype(viewWorldRoutines.selDrawHoverMark)> hover_{viewWorldRoutines.selDrawHoverMark, hoverMark};
    SlotOverride<decltype(viewWorldRoutines.selDrawDragFrame)> drag_{viewWorldRoutines.selDrawDragFrame, dragFrameOf};
    SlotOverride<decltype(viewWorldRoutines.cueSetListener)> listen_{viewWorldRoutines.cueSetListener, listen};
};

// Makes a node as it would be in use: allocated and listed are set whatever the caller passes. The
// top byte of colour is the alpha, which the paint reads to decide whether the node is visible.
SceneNode nodeWith(uint32_t flags, uint32_t colour) {
    SceneNode n{};
    n.flags = kNodeAllocated | kNodeListed | flags;
    n.colour = colour;
    return n;
}

// Compares the complete trace, so an extra, missing or reordered call fails, as does a lock held
// or released at the wrong time. The owner's routine must run with the lock free: all six ticks
// carry a minus.
TEST_F(ViewPaint, FourPassesEachUnderTheLockWithTheOwnersRoutineBetween) {
    view.state = kViewTerrain | kViewShadows;
    view.nodePassCallback = nodePass;
    view.map = reinterpret_cast<MapRecord*>(map.data());
    nodes.push_back(nodeWith(kNodeCastsShadow, 0xff000000));
    listNodes();
    paintWhole();

    const std::vector<std::string> expected{
        "frame-",   "scene+",  "tick-",                                              // set-up, then a chance
        "models+",  "models end+", "sort+", "draw+", "tick-",                        // first model pass
        "terrain+", "sort+",   "draw+", "tick-",                                     // terrain
        "shadows+", "shadows end+", "sort+", "draw+", "tick-",                       // shadows
        "models+",  "models end+", "sort+", "draw+", "tick-",                        // second model pass
        "end+",     "normal+", "normal+", "tick-",                                   // scene end, overlays
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(ownerLock, 0u);
    // One count for each of the four passes. Only the terrain adds triangles, and the 0 after the
    // 2 shows that the queue is emptied before the shadow pass. The total over the passes is 0 + 2
    // + 0 + 0 = 2.
    EXPECT_EQ(drawnCounts, (std::vector<uint32_t>{0, 2, 0, 0}));
    EXPECT_EQ(view.trianglesDrawn, 2u);
    EXPECT_EQ(shadowed, std::vector<SceneNode*>{&nodes[0]});
}

TEST_F(ViewPaint, PassesLeaveOutTheirParts) {
    // No terrain flag (or no map), no shadow flag: the passes still run, empty.
    view.state = kViewShadows;  // shadows on, but no nodes listed
    view.map = reinterpret_cast<MapRecord*>(map.data());
    paintWhole();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "terrain+"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "shadows+"), 0);
    // Sorting and drawing happen for all four passes even when a pass has nothing to add.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "draw+"), 4);

    trace.clear();
    view.state = kViewTerrain;
    view.map = nullptr;
    paintWhole();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "terrain+"), 0);
}

// The drawn flag outlives the pass that set it, so the second snapshot holds the first pass's
// nodes as well as its own. A node marked not drawn is skipped before its flag is touched, while
// one with alpha 0 has its flag cleared.
TEST_F(ViewPaint, ModelPassesSplitTheListByTheFirstPassFlag) {
    view.state = kViewNoCull | kViewShadows;  // the unculled drawer marks even nodes without a model
    view.nodePassCallback = nodePass;
    nodes = {
        nodeWith(kNodeFirstPass, 0xff000000),                               // 0: first pass
        nodeWith(kNodeFirstPass | kNodeNotDrawn | kNodeDrawn, 0xff000000),  // 1: left out, flag kept
        nodeWith(0, 0x80ffffff),                                            // 2: second pass
        nodeWith(kNodeFirstPass | kNodeDrawn, 0x00ffffff),                  // 3: alpha 0: cleared, not drawn
        nodeWith(kNodeCastsShadow, 0x01000000),                             // 4: second pass, shadow
        nodeWith(kNodeCastsShadow | kNodeNotDrawn, 0xff000000),             // 5: no shadow
        nodeWith(kNodeCastsShadow, 0x00000000),                             // 6: no shadow
    };
    listNodes();
    paintWhole();
    ASSERT_EQ(drawnAfterPass.size(), 2u);
    // Node 1 appears although it was not drawn, because it came in with the flag and was skipped.
    // Node 3 also came in with it but is gone, since its alpha is 0.
    EXPECT_EQ(drawnAfterPass[0], (std::vector<SceneNode*>{&nodes[0], &nodes[1]}));
    EXPECT_EQ(drawnAfterPass[1], (std::vector<SceneNode*>{&nodes[0], &nodes[1], &nodes[2], &nodes[4]}));
    // A shadow needs the shadow flag, a node that may be drawn, and an alpha above 0. Node 4 has
    // an alpha of just 1 and still qualifies; nodes 5 and 6 each fail one of the other conditions.
    EXPECT_EQ(shadowed, std::vector<SceneNode*>{&nodes[4]});
}

TEST_F(ViewPaint, NoPaintFlagDrawsNothingNotEvenTheChildren) {
    Window child{};
    child.windowClass = &kChildClass;
    // The child lies inside the view, so it is the flag and not clipping that keeps it from being
    // drawn.
    child.x0 = 20;
    child.y0 = 30;
    child.x1 = 40;
    child.y1 = 50;
    view.child = &child;
    view.state = kViewNoPaint;
    // The counter is global and runs on from earlier tests, so the checks compare with this
    // starting value and not with a fixed number.
    const uint32_t frames = cameraState.frameCounter;
    paintWhole();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(childDraws, 0);
    EXPECT_EQ(cameraState.frameCounter, frames);

    view.state = 0;
    paintWhole();
    EXPECT_EQ(childDraws, 1);
    EXPECT_EQ(cameraState.frameCounter, frames + 1);
}

// The flag records that the view was painted completely for the present camera. A paint sets it
// only when its clip covers all of the view, and a camera or layout change takes it away.
TEST_F(ViewPaint, OnlyAWholePaintMarksTheViewAndCameraChangesClearIt) {
    struct Case {
        ClipRect clip;
        bool whole;
    };
    const Case cases[] = {
        {{0, 0, 640, 480}, true},      // covers the view
        {{10, 20, 330, 260}, true},    // exactly the view
        {{10, 20, 329, 260}, false},   // one column short
        {{100, 100, 200, 200}, false}, // a dialog closed over it
    };
    for (const Case& c : cases) {
        // Clears the flag before each case, so a true result can come only from the paint that
        // follows and not from the case before.
        camChanged(&view);
        viewPaint(&view, c.clip);
        EXPECT_EQ((view.state & kViewWholePainted) != 0, c.whole) << c.clip.left << "," << c.clip.right;
    }
    // A partial paint after a whole one does not clear it; the camera does.
    viewPaint(&view, {0, 0, 640, 480});
    viewPaint(&view, {100, 100, 200, 200});
    EXPECT_NE(view.state & kViewWholePainted, 0u);
    camChanged(&view);
    EXPECT_EQ(view.state & kViewWholePainted, 0u);
    // Sets the flag again, as otherwise the layout check below would pass without the layout
    // routine doing anything.
    viewPaint(&view, {0, 0, 640, 480});
    viewOnLayout(&view);
    EXPECT_EQ(view.state & kViewWholePainted, 0u);
}

// Losing the queue ends the remaining passes, but a scene that was begun must still be ended, and
// the overlays and the owner's last turn still follow. The paint then does not count as whole,
// although its clip covered the view.
TEST_F(ViewPaint, AFailedQueueResetEndsThe3DPartButNotTheSceneOrOverlays) {
    view.state = kViewSelectionMarks;
    // The queue is gone after the first model pass: the terrain pass's reset fails.
    ticksBeforeQueueLoss = 1;
    paintWhole();
    const std::vector<std::string> expected{
        "frame-", "scene+", "tick-",                  // set-up
        "sort+",  "draw+",  "tick-",                  // the one pass that had its queue
        "end+",   "normal+", "marks+", "normal+", "tick-",
    };
    // The failed terrain pass leaves no entry, not even a tick: after the first pass's tick the
    // trace goes straight on to the end of the scene.
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(ownerLock, 0u);
    EXPECT_EQ(view.state & kViewWholePainted, 0u);

    // Without any queue at all the same, from the first pass.
    trace.clear();
    // The countdown stands at -1 by now, so the routine does not free the queue a second time. The
    // first reset already fails, and the scene stays empty.
    paintWhole();
    const std::vector<std::string> none{"frame-", "scene+", "tick-", "end+", "normal+", "marks+", "normal+", "tick-"};
    EXPECT_EQ(trace, none);
    // Puts a queue back in place of the lost one, so TearDown finds the same state as after the
    // other tests.
    ASSERT_TRUE(triQueueCreate(64).has_value());
}

// The hover mark needs the selection-marks flag, a unit under the pointer, and that unit not being
// selected. The drag frame depends on its own flag alone. The last blitter call is the normal one
// in every case, so dimming does not spill over into later drawing.
TEST_F(ViewPaint, OverlaysFollowTheFlagsAndTheDimmedWindow) {
    UnitRecord* const unit = reinterpret_cast<UnitRecord*>(&view);  // any address: only compared
    struct Case {
        uint32_t viewFlags;
        uint32_t windowFlags;
        UnitRecord* hover;
        bool hoverSelected;
        std::vector<std::string> overlays;
    };
    const Case cases[] = {
        {0, 0, unit, false, {"normal+", "normal+"}},
        {kViewSelectionMarks, 0, nullptr, false, {"normal+", "marks+", "normal+"}},
        {kViewSelectionMarks, 0, unit, false, {"normal+", "marks+", "hover mark+", "normal+"}},
        {kViewSelectionMarks, 0, unit, true, {"normal+", "marks+", "normal+"}},
        {kViewDragFrame, 0, nullptr, false, {"normal+", "drag frame+", "normal+"}},
        {kViewSelectionMarks | kViewDragFrame, kWinDisabled, unit, false,
         {"dimmed+", "marks+", "hover mark+", "drag frame+", "normal+"}},
    };
    // The drag runs up and to the left, from (50, 60) to (20, 30), so the end is smaller than the
    // start on both axes.
    view.dragStartX = 50;
    view.dragStartY = 60;
    view.dragEndX = 20;
    view.dragEndY = 30;
    for (const Case& c : cases) {
        trace.clear();
        view.state = c.viewFlags;
        view.flags = c.windowFlags;
        view.hoverUnit = c.hover;
        selected = c.hoverSelected;
        paintWhole();
        const auto first = std::find(trace.begin(), trace.end(), "end+") + 1;
        // Takes the entries after the end of the scene and drops the last one, the owner's closing
        // tick, which leaves just the overlay calls.
        EXPECT_EQ(std::vector<std::string>(first, trace.end() - 1), c.overlays) << c.viewFlags;
        if ((c.windowFlags & kWinDisabled) != 0) {
            // A disabled window dims each of the four passes' sorting, not only the overlays drawn
            // over them.
            EXPECT_EQ(std::count(trace.begin(), trace.end(), "sort dimmed+"), 4);
        }
    }
    // Left is the start column and bottom the end row, so the corners were handed on unsorted: 50
    // and 30, not 20 and 60.
    EXPECT_EQ(dragFrame.left, 50);
    EXPECT_EQ(dragFrame.bottom, 30);
}

// Each paint starts a fresh pick: the old node and depths go, and the pointer position is stored
// shifted up by 12 bits, so 100 becomes 409600. The listener is set only when its flag is on.
TEST_F(ViewPaint, ResetsThePickAndSetsTheListenerAboveTheTarget) {
    mouseState.x = 100;
    mouseState.y = 90;
    SceneNode stale{};
    view.pick.node = &stale;
    view.pick.groundX = 5;
    view.camera = {.eyeX = 1, .eyeY = 2, .eyeZ = 0x4000, .focalFactor = 0x400, .yaw = 0x1234, .pitch = -0x2000,
                   .wantedDistance = -0x1003, .targetX = 7, .targetY = 8, .targetZ = 9};
    paintWhole();
    EXPECT_EQ(view.pick.node, nullptr);
    EXPECT_EQ(view.pick.nodeDepth, kViewNoDepth);
    EXPECT_EQ(view.pick.groundX, kViewNoDepth);
    EXPECT_EQ(view.pick.groundY, kViewNoDepth);
    EXPECT_EQ(view.pick.terrainDepth, kViewNoDepth);
    EXPECT_EQ(view.pick.mouseX, 100 << 12);
    EXPECT_EQ(view.pick.mouseY, 90 << 12);
    EXPECT_TRUE(listeners.empty());

    view.state = kViewSoundListener;
    paintWhole();
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].pitch, -0x2000);
    EXPECT_EQ(listeners[0].heading, 0x1234);
    EXPECT_EQ(listeners[0].x, 7);
    EXPECT_EQ(listeners[0].y, 8);
    // The wanted distance is -0x1003, or -4099. Divided by 4 that is -1024.75, which gives -1024
    // (-0x400) towards zero, while an arithmetic shift would give -1025. The listener's z is
    // therefore 9 - 1024 = -1015.
    EXPECT_EQ(listeners[0].z, 9 - 0x400);  // a quarter, rounded towards zero
    EXPECT_EQ(cameraState.eye, (Vec3{1, 2, 0x4000}));
}

// ---- Map, pool, buffer, init ------------------------------------------------------------

std::vector<MapRecord*> normalsMade;
void normals(MapRecord* map) { normalsMade.push_back(map); }

// A map is accepted by its leading bytes. A refused map or a null one changes nothing: the earlier
// map stays, no normals are made, and the whole-painted flag is kept because the picture is still
// valid.
TEST(ViewSetMap, TakesOnlyAFieldMap) {
    normalsMade.clear();
    SlotOverride<decltype(viewWorldRoutines.terrainAllNormals)> normals_{viewWorldRoutines.terrainAllNormals, normals};
    ViewRecord view{};
    Bytes field = buildMap(2, 2);
    Bytes level = buildMap(2, 2);
    // Both buffers are built alike, so these three bytes are the only thing that can get the
    // second one refused.
    level[0] = 'l';
    level[1] = 'e';
    level[2] = 'v';
    auto* fieldMap = reinterpret_cast<MapRecord*>(field.data());

    // Set by hand so that the clearing shows: a new map makes the painted picture out of date.
    view.state = kViewWholePainted;
    viewSetMap(&view, fieldMap);
    EXPECT_EQ(view.map, fieldMap);
    EXPECT_EQ(normalsMade, std::vector<MapRecord*>{fieldMap});
    EXPECT_EQ(view.state & kViewWholePainted, 0u);

    view.state = kViewWholePainted;
    viewSetMap(&view, reinterpret_cast<MapRecord*>(level.data()));
    viewSetMap(&view, nullptr);
    EXPECT_EQ(view.map, fieldMap);
    EXPECT_EQ(normalsMade.size(), 1u);
    EXPECT_EQ(view.state, kViewWholePainted);
}

TEST(ViewRecordSetters, PoolAndZeroedWorkBuffer) {
    ViewRecord view{};
    SceneNode pool[3]{};
    viewSetNodePool(&view, pool, 3);
    EXPECT_EQ(view.nodeArray, pool);
    EXPECT_EQ(view.nodeCount, 3u);
    // The buffer has one element more than the count given. The 5 that survives shows that the
    // clearing goes by dwords and stops at the limit.
    uint32_t buffer[5] = {1, 2, 3, 4, 5};
    viewSetWorkBuffer(&view, buffer, 4);
    EXPECT_EQ(view.workBuffer, buffer);
    EXPECT_EQ(view.workBufferDwords, 4u);
    EXPECT_EQ(std::vector<uint32_t>(buffer, buffer + 5), (std::vector<uint32_t>{0, 0, 0, 0, 5}));
}

// Zero in a camera limit means "not set" and is replaced by the default; other values are kept.
// Pitch minimum and distance maximum start at zero and become -0x4000 and 0x7f000. An owner
// therefore cannot ask for a limit of exactly zero.
TEST(ViewOnInit, SetsTheLimitsThatAreZeroAndEmptiesThePool) {
    WindowTree tree{ViewRecord{{.windowClass = &viewClass},
                               {.camera = {.targetX = 4, .targetY = 5, .targetZ = 6, .pitchMax = -0x1800,
                                           .distanceMin = 0x8000}}}};
    ViewRecord& view = tree.get<0>();
    SceneNode node{};
    view.nodeArray = &node;
    // A filled pool, list and hover unit, so the checks below prove that they are cleared. An
    // owner has to hand over its node pool after the init, not before.
    view.nodeCount = 1;
    view.activeHead = &node;
    view.hoverUnit = reinterpret_cast<UnitRecord*>(&node);
    viewOnInit(&view, tree);
    EXPECT_EQ(view.camera.targetX, 0);
    EXPECT_EQ(view.camera.targetY, 0);
    EXPECT_EQ(view.camera.targetZ, 0);
    EXPECT_EQ(view.camera.pitchMin, -0x4000);
    EXPECT_EQ(view.camera.pitchMax, -0x1800);
    EXPECT_EQ(view.camera.distanceMin, 0x8000);
    EXPECT_EQ(view.camera.distanceMax, 0x7f000);
    EXPECT_EQ(view.nodeArray, nullptr);
    EXPECT_EQ(view.nodeCount, 0u);
    EXPECT_EQ(view.activeHead, nullptr);
    EXPECT_EQ(view.hoverUnit, nullptr);
}

std::string initSteps;
Result<> emitters() {
    initSteps += "emitters;";
    return {};
}
// Notes its step before failing, so the trace shows that it was reached and that nothing came
// after it.
Result<> emittersFail() {
    initSteps += "emitters;";
    return failWith(0x12);
}
Result<> fog() {
    initSteps += "fog;";
    return {};
}

// Fixture for viewInit, which changes global state: the shared queue, the display's set-mode slot
// and the model code's map lookup. TearDown undoes the first two by hand.
class ViewInit : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }
    void SetUp() override { initSteps.clear(); }
    void TearDown() override {
        triQueueFree();
        // Null means there is no earlier routine to put back. Clearing the pointer afterwards
        // keeps a later TearDown from putting the same routine back again.
        if (rasterState.previousSetMode != nullptr) {
            displayServices.dispSetMode.set(rasterState.previousSetMode);
            rasterState.previousSetMode = nullptr;
        }
    }
    SlotOverride<decltype(viewWorldRoutines.fogInitFadeTable)> fog_{viewWorldRoutines.fogInitFadeTable, fog};
    // Installs the routine that is already there, so nothing changes at this point. The slot is
    // covered because viewInit gives it a new lookup, which the first test below calls.
    SlotOverride<decltype(modelWorldRoutines.viewMap)> viewMap_{modelWorldRoutines.viewMap,
                                                                modelWorldRoutines.viewMap.get()};
};

TEST_F(ViewInit, MakesEverythingInOrderAndTheSharedQueue) {
    SlotOverride<decltype(viewWorldRoutines.cueTableAlloc)> cue{viewWorldRoutines.cueTableAlloc, emitters};
    ASSERT_TRUE(viewInit().has_value());
    EXPECT_EQ(initSteps, "emitters;fog;");
    EXPECT_NE(ModelFadeTable, nullptr);
    EXPECT_TRUE(displayServices.dispSetMode.holds(rasterOnSetMode));
    // The reset hands back the shared queue, or null when there is none, so it also serves to ask
    // whether viewInit made one.
    TriangleQueue* queue = triQueueReset();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->capacity, kTriQueueViewCapacity);

    // The model placements now find a view's map.
    ViewRecord view{};
    Bytes field = buildMap(2, 2);
    view.map = reinterpret_cast<MapRecord*>(field.data());
    EXPECT_EQ(modelWorldRoutines.viewMap(&view), view.map);
}

// The error code comes through unchanged, and the later steps are not run: no "fog" in the trace,
// and no queue to reset.
TEST_F(ViewInit, TheFirstFailureStopsIt) {
    SlotOverride<decltype(viewWorldRoutines.cueTableAlloc)> cue{viewWorldRoutines.cueTableAlloc, emittersFail};
    const Result<> r = viewInit();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), 0x12u);
    EXPECT_EQ(initSteps, "emitters;");
    EXPECT_EQ(triQueueReset(), nullptr);
}

// ---- Pointer routines ------------------------------------------------------------------

struct PointerCall {
    std::string what;
    SceneNode* node;
    int32_t depth, groundX, groundY, terrainDepth;
};
std::vector<PointerCall> pointerCalls;
SceneNode pickedNode{};

// Packs the position into the depth, so (5, 6) gives 5006. Checking the depth in a callback then
// also proves which coordinates the pick was made with.
ViewPickHit pickHere(ViewRecord*, int32_t x, int32_t y) { return {x * 1000 + y, &pickedNode}; }
// Returns 0x21, and heldShape returns 0x22. Neither is among the steering shapes tested below, so
// the result alone tells which source gave the shape.
uint32_t hoverShape(ViewRecord*, SceneNode* n, int32_t d, int32_t gx, int32_t gy, int32_t td) {
    pointerCalls.push_back({"hover", n, d, gx, gy, td});
    return 0x21;
}
uint32_t heldShape(ViewRecord*, SceneNode* n, int32_t d, int32_t gx, int32_t gy, int32_t td) {
    pointerCalls.push_back({"held", n, d, gx, gy, td});
    return 0x22;
}
// The callback slots take plain functions, which cannot carry a name with them. The template makes
// one function per name, each with the signature the slots need.
template <const char* Name>
void event(ViewRecord*, SceneNode* n, int32_t d, int32_t gx, int32_t gy, int32_t td) {
    pointerCalls.push_back({Name, n, d, gx, gy, td});
}
// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kPress[] = "press";
constexpr char kDrag[] = "drag";
constexpr char kRelease[] = "release";
int rightClicks = 0;
void rightClick(ViewRecord*) { ++rightClicks; }

class ViewPointer : public testing::Test {
protected:
    void SetUp() override {
        pointerCalls.clear();
        rightClicks = 0;
        KeyModifiers = 0;
        mouseState.lastFlags = 0;
        mouseState.holdAtEvent.store(0);
        // Three different values that the pointer routines should hand on untouched. The pick at
        // the pointer gives only depth and node; ground position and terrain depth are those
        // already in the view's pick.
        view.pick.groundX = 11;
        view.pick.groundY = 12;
        view.pick.terrainDepth = 13;
    }
    // Modifiers and mouse state are global, so they are cleared afterwards too and do not reach
    // tests without this fixture.
    void TearDown() override {
        KeyModifiers = 0;
        mouseState.holdAtEvent.store(0);
    }
    ViewRecord view{};
    SlotOverride<decltype(viewWorldRoutines.pickObjectAt)> pick_{viewWorldRoutines.pickObjectAt, pickHere};
};

TEST_F(ViewPointer, HoverPicksAndAsksTheCallbackThatTheButtonsChoose) {
    // No callback: shape 0, but the pick is made.
    EXPECT_EQ(viewOnHover(&view, 3, 4), 0u);
    EXPECT_EQ(view.pick.node, &pickedNode);
    EXPECT_EQ(view.pick.nodeDepth, 3004);

    view.viewCallbacks.hover = hoverShape;
    view.viewCallbacks.hoverHeld = heldShape;
    EXPECT_EQ(viewOnHover(&view, 5, 6), 0x21u);
    ASSERT_EQ(pointerCalls.size(), 1u);
    EXPECT_EQ(pointerCalls[0].node, &pickedNode);
    EXPECT_EQ(pointerCalls[0].depth, 5006);
    EXPECT_EQ(pointerCalls[0].groundX, 11);
    EXPECT_EQ(pointerCalls[0].groundY, 12);
    EXPECT_EQ(pointerCalls[0].terrainDepth, 13);

    // The left button held wins over the right one.
    view.state = kViewLeftHeld | kViewRightHeld | kViewSchemeOrbit;
    EXPECT_EQ(viewOnHover(&view, 5, 6), 0x22u);
    view.state = kViewRightHeld | kViewSchemeOrbit;
    EXPECT_EQ(viewOnHover(&view, 5, 6), 0x10u);
    // Still two calls, one hover and one held: while the right button steers, the shape comes from
    // the scheme and no callback is asked.
    EXPECT_EQ(pointerCalls.size(), 2u);
    view.viewCallbacks.hoverHeld = nullptr;
    view.state = kViewLeftHeld;
    // With the left button held and no held callback the answer is 0. The ordinary hover callback
    // is still set but is not used in its place.
    EXPECT_EQ(viewOnHover(&view, 5, 6), 0u);
}

// Steering switched off beats every scheme, and orbit beats map. Within the map scheme, Ctrl comes
// before Alt and Alt before Shift. Shift alone changes nothing: with the left button down it gives
// 0x25, the same as no modifier. With neither Ctrl nor Alt, the options decide, zoom before pitch.
TEST(ViewSteeringShape, EveryScheme) {
    constexpr uint32_t kMap = kViewSchemeMap;
    constexpr uint32_t kSwap = kViewMapButtonsSwapped;
    constexpr uint32_t kZoom = kViewMapDragZooms;
    constexpr uint32_t kPitch = kViewMapDragPitches;
    struct Case {
        uint32_t flags;
        uint32_t modifiers;
        bool leftDown;
        uint32_t shape;
    };
    // Swapping the map buttons exchanges the plain drag between the two states: 0x25 comes with
    // the left button up instead of down. The swapped left button gives 0 until zoom or pitch is
    // chosen, and Ctrl still wins with 0xf.
    const Case cases[] = {
        {kViewSteeringOff | kViewSchemeOrbit, 0, false, 0},
        {kViewSchemeOrbit, 0, false, 0x10},
        {kViewSchemeOrbit, kModCtrl, true, 0x11},
        {kViewSchemeOrbit | kMap, 0, false, 0x10},  // orbit before map
        {kViewSchemeFree, kModLeftCtrl, false, 0x12},
        {kViewSchemeFree, kModRightCtrl, true, 0x11},
        {kViewSchemeFree, 0, false, 0x13},
        {kViewSchemeFree, kModShift, true, 0x14},
        {kMap, kModRightCtrl, false, 0xf},
        {kMap, kModCtrl | kModAlt, true, 0xf},
        {kMap, kModLeftAlt, false, 0x11},
        {kMap, kModAlt | kModShift, false, 0x11},
        {kMap, kModRightShift, true, 0x25},
        {kMap, 0, false, 1},
        {kMap | kZoom, 0, false, 1},
        {kMap, 0, true, 0x25},
        {kMap | kZoom, 0, true, 0xe},
        {kMap | kPitch, 0, true, 0x10},
        {kMap | kZoom | kPitch, 0, true, 0xe},
        {kMap | kSwap, 0, false, 0x25},
        {kMap | kSwap | kZoom, 0, false, 0xe},
        {kMap | kSwap | kPitch, 0, false, 0x10},
        {kMap | kSwap, 0, true, 0},
        {kMap | kSwap | kZoom, 0, true, 0xf},
        {kMap | kSwap | kPitch, 0, true, 0x11},
        {kMap | kSwap, kModCtrl, true, 0xf},
        {0, kModCtrl, true, 0},
        {kViewTerrain, 0, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viewSteeringShape(c.flags, c.modifiers, c.leftDown), c.shape)
            << std::hex << c.flags << " mod " << c.modifiers << " left " << c.leftDown;
    }
}

TEST_F(ViewPointer, HoverReadsModifiersAndTheLeftButtonWhileSteering) {
    view.state = kViewRightHeld | kViewSchemeMap;
    KeyModifiers = kModLeftAlt;
    EXPECT_EQ(viewOnHover(&view, 0, 0), 0x11u);
    KeyModifiers = 0;
    // While steering, the left button is read from the mouse's own flags and not from
    // kViewLeftHeld. Setting that view flag instead would lead to the held callback and never
    // reach the steering shape.
    mouseState.lastFlags = 1;
    EXPECT_EQ(viewOnHover(&view, 0, 0), 0x25u);
    mouseState.lastFlags = 0;
    EXPECT_EQ(viewOnHover(&view, 0, 0), 1u);
}

TEST_F(ViewPointer, LeftButtonPressDragRelease) {
    view.viewCallbacks.press = event<kPress>;
    view.viewCallbacks.drag = event<kDrag>;
    view.viewCallbacks.release = event<kRelease>;
    view.state = kViewSchemeMap;
    viewOnPress(&view, 7, 8, 0);
    EXPECT_EQ(view.dragStartX, 7);
    EXPECT_EQ(view.dragStartY, 8);
    // Compares the whole state, so a press that set or dropped some other flag would fail as well.
    EXPECT_EQ(view.state, kViewSchemeMap | kViewLeftHeld);
    viewOnDrag(&view, 30, 40, 0);
    EXPECT_EQ(view.dragEndX, 30);
    EXPECT_EQ(view.dragEndY, 40);
    // The drag moves only the end point. The start has to stay where the press put it, or the
    // frame would shrink to nothing under the pointer.
    EXPECT_EQ(view.dragStartX, 7);
    viewOnRelease(&view, 31, 41, 0);
    EXPECT_EQ(view.state, kViewSchemeMap);
    ASSERT_EQ(pointerCalls.size(), 3u);
    EXPECT_EQ(pointerCalls[0].what, "press");
    EXPECT_EQ(pointerCalls[0].depth, 7008);
    EXPECT_EQ(pointerCalls[1].what, "drag");
    EXPECT_EQ(pointerCalls[1].depth, 30040);
    EXPECT_EQ(pointerCalls[2].what, "release");
    EXPECT_EQ(pointerCalls[2].depth, 31041);
    // Still the value from SetUp: press, drag and release pick the node again but leave the ground
    // position alone.
    EXPECT_EQ(pointerCalls[2].groundX, 11);

    // Without callbacks the state still follows the button.
    view.viewCallbacks = {};
    viewOnPress(&view, 1, 2, 0);
    EXPECT_NE(view.state & kViewLeftHeld, 0u);
    viewOnRelease(&view, 1, 2, 0);
    EXPECT_EQ(view.state & kViewLeftHeld, 0u);
}

// A press of up to 6 ticks counts as a click, and from 7 on it was steering. Only the time
// decides: the release at (300, 10) is far from the press at (100, 120) and still clicks.
TEST_F(ViewPointer, RightButtonAnchorsHoldsThePointerAndClicksWhenShort) {
    view.viewCallbacks.rightClick = rightClick;
    struct Case {
        uint32_t ticks;
        int clicks;
    };
    for (const Case c : {Case{0, 1}, Case{6, 1}, Case{7, 0}, Case{40, 0}}) {
        rightClicks = 0;
        mouseState.lastFlags = 0x4;
        view.state = kViewSchemeMap | kViewShadows | kViewLeftHeld;
        // A leftover count, so the check for 0 shows that the press starts the timing afresh.
        // Without that, a short click after a long hold would be lost.
        view.rightHoldTicks = 99;
        viewOnPressRight(&view, 100, 120, 0);
        EXPECT_EQ(view.anchorX, 100);
        EXPECT_EQ(view.anchorY, 120);
        EXPECT_EQ(view.anchorFlags, 0x4u);
        EXPECT_EQ(view.rightHoldTicks, 0u);
        EXPECT_NE(view.state & kViewRightHeld, 0u);
        EXPECT_EQ(mouseState.holdAtEvent.load(), 1u);

        // The steering marks its kind; the release clears it with the button.
        view.state |= kViewSteerTurn | kViewSteerPitch;
        // Writes the time straight into the view, in place of the ticks that would count it up.
        view.rightHoldTicks = c.ticks;
        viewOnReleaseRight(&view, 300, 10, 0);  // the pointer may have moved
        EXPECT_EQ(mouseState.holdAtEvent.load(), 0u);
        // The release drops the right button and both steering marks, but leaves the scheme, the
        // shadows and the held left button alone.
        EXPECT_EQ(view.state, kViewSchemeMap | kViewShadows | kViewLeftHeld);
        EXPECT_EQ(rightClicks, c.clicks) << c.ticks;
    }
    // Without a callback a short click does nothing more.
    view.viewCallbacks.rightClick = nullptr;
    // The press sets the tick count to 0, so this release is short enough to be a click and does
    // reach the check for a missing callback.
    viewOnPressRight(&view, 1, 1, 0);
    viewOnReleaseRight(&view, 1, 1, 0);
    EXPECT_EQ(view.state & kViewRightHeld, 0u);
}

bool keyTaken(Window*, uint32_t key, uint32_t) { return key == 0x20; }

// The class slots look up the registered routine at the time of the call. An override made after
// the class was defined therefore takes effect at once, and its answer comes back to the caller
// unchanged.
TEST(ViewSteeringSlots, HandOverToTheRegisteredRoutinesTheSteeringByDefault) {
    ViewRecord view{};
    EXPECT_FALSE(viewClass.keyPress(&view, 0x20, 0));  // the base takes no key
    SlotOverride<decltype(viewSteeringRoutines.keyPress)> key{viewSteeringRoutines.keyPress, keyTaken};
    EXPECT_TRUE(viewClass.keyPress(&view, 0x20, 0));
    EXPECT_FALSE(viewClass.keyPress(&view, 0x21, 0));
    EXPECT_TRUE(viewSteeringRoutines.tick.holds(viewOnTick));
    EXPECT_TRUE(viewSteeringRoutines.wheel.holds(viewOnWheel));
    EXPECT_TRUE(viewSteeringRoutines.dragRight.holds(viewOnDragRight));
}

}  // namespace
