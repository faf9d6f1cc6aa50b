// The map view's mouse: clicks and frames that select, orders on the ground
// and on units, placing and turning, route points, the right button, the
// pointer shapes; run at once alone and queued in a network game.
#include "session/mouse_orders.h"
#include "world/unit_orders.h"

#include <vector>

#include "command_fixture.h"
#include "engine3d/camera.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/keyboard.h"
#include "platform/services.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/effects.h"
#include "world/fx_type_files.h"
#include "world/unit_types.h"

namespace {

using namespace command_test;
using N = GameCommandNumber;

constexpr int32_t kGroundDepth = 0x8000;

class MouseOrders : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        mapViewInstall(&view);
        KeyModifiers = 0;
        // The camera at the origin looking along +x: a point 5000 ahead lies
        // at the screen's centre (320, 240), 1000 to its side 256 pixels off.
        camSetView(0, 0, 0, 0x400, 0, 0, 4);
        camSetViewport(0, 0, 640, 480);
    }
    void TearDown() override {
        KeyModifiers = 0;
        view.state = 0;
        view.flags = 0;
        mapViewInputReset();
        Commands::TearDown();
    }

    // A unit drawn this frame.
    UnitRecord* drawn(uint32_t type, uint32_t owner, int32_t x, int32_t y) {
        UnitRecord* u = make(type, owner, x, y);
        if (u != nullptr) u->node->flags |= kNodeDrawn;
        return u;
    }

    // The left button: down at (x, y), dragged through the points, up at
    // the last one, with the unit (or ground) under the pointer at the end.
    void leftClick(int32_t x, int32_t y, UnitRecord* under, std::vector<std::pair<int32_t, int32_t>> drags = {}) {
        view.dragStartX = x;
        view.dragStartY = y;
        SceneNode* node = under != nullptr ? under->node : nullptr;
        mapViewLeftPress(&view, node, 0x4000, 7000, -3000, kGroundDepth);
        for (const auto& [dx, dy] : drags) {
            view.dragEndX = dx;
            view.dragEndY = dy;
            mapViewLeftDrag(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
        }
        mapViewLeftRelease(&view, node, 0x4000, 7000, -3000, kGroundDepth);
    }

    SlotOverride<decltype(sessionCommandRoutines.armPlacement)> arm_{sessionCommandRoutines.armPlacement,
                                                                     sessionCommandRoutines.armPlacement.get()};

    static uint32_t count(const Selection& s) { return members(s); }
    static std::vector<GameCommand> queued() {
        return {gameCommandQueue.entries.begin(), gameCommandQueue.entries.begin() + gameCommandQueue.count};
    }
    static GameCommand command(N n, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        return {gameCommandCode(static_cast<uint32_t>(n), 0), a, b, c};
    }
};

TEST_F(MouseOrders, AClickSelectsAUnitAndADoubleClickAllOfItsType) {
    UnitRecord* a = drawn(kTank, 1, 5000, 0);
    UnitRecord* b = drawn(kTank, 1, 9000, 0);
    drawn(kFactory, 1, 9000, 3000);
    UnitRecord* enemy = drawn(kTank, 2, 9000, 6000);
    leftClick(320, 240, a);
    EXPECT_TRUE(selListContains(a, selectionOf(0)));
    EXPECT_EQ(count(selectionOf(0)), 1u);
    view.flags |= kWinDoubleClick;
    leftClick(320, 240, a);
    view.flags &= ~kWinDoubleClick;
    EXPECT_TRUE(selListContains(b, selectionOf(0)));
    EXPECT_EQ(count(selectionOf(0)), 2u);
    // Shift toggles an own unit out and back in; another side's unit is
    // selected alone.
    KeyModifiers = kModLeftShift;
    leftClick(320, 240, b);
    EXPECT_FALSE(selListContains(b, selectionOf(0)));
    leftClick(320, 240, b);
    EXPECT_TRUE(selListContains(b, selectionOf(0)));
    KeyModifiers = kModLeftAlt;
    leftClick(320, 240, enemy);
    EXPECT_EQ(count(selectionOf(0)), 1u);
    EXPECT_TRUE(selListContains(enemy, selectionOf(0)));
}

TEST_F(MouseOrders, TwentyThreePixelsStillClickTwentyFourStartTheFrame) {
    UnitRecord* centre = drawn(kTank, 1, 5000, 0);      // (320, 240)
    UnitRecord* left = drawn(kTank, 1, 5000, 400);      // about 100 pixels left
    UnitRecord* right = drawn(kTank, 1, 5000, -1000);   // 256 pixels right
    drawn(kTank, 2, 5000, 200);                          // another side's: never framed
    struct Case {
        int32_t dx, dy;
        bool frame;
    };
    for (const Case c : {Case{23, 0, false}, Case{0, -23, false}, Case{-23, 23, false}, Case{24, 0, true},
                         Case{0, 24, true}, Case{-24, 0, true}}) {
        selClear(selectionOf(0));
        view.state &= ~kViewDragFrame;
        // Pressed over the centre unit, released over it after the drag.
        view.dragStartX = 320;
        view.dragStartY = 240;
        mapViewLeftPress(&view, centre->node, 0x4000, 7000, -3000, kGroundDepth);
        view.dragEndX = 320 + c.dx;
        view.dragEndY = 240 + c.dy;
        mapViewLeftDrag(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
        EXPECT_EQ((view.state & kViewDragFrame) != 0, c.frame) << c.dx << "," << c.dy;
        mapViewLeftRelease(&view, centre->node, 0x4000, 7000, -3000, kGroundDepth);
        EXPECT_EQ(view.state & kViewDragFrame, 0u);
        if (!c.frame) {
            EXPECT_EQ(count(selectionOf(0)), 1u);
            EXPECT_TRUE(selListContains(centre, selectionOf(0)));
        }
    }
    // A frame over the two left units, re-evaluated while it grows and
    // shrinks: the right one comes in and leaves again.
    selAdd(right, selectionOf(0));
    view.state &= ~kViewDragFrame;
    leftClick(180, 100, nullptr, {{340, 400}});
    EXPECT_TRUE(selListContains(centre, selectionOf(0)));
    EXPECT_TRUE(selListContains(left, selectionOf(0)));
    EXPECT_FALSE(selListContains(right, selectionOf(0)));
    EXPECT_EQ(count(selectionOf(0)), 2u);
    leftClick(180, 100, nullptr, {{340, 400}, {639, 400}, {300, 400}});
    EXPECT_TRUE(selListContains(left, selectionOf(0)));
    EXPECT_FALSE(selListContains(centre, selectionOf(0)));
    EXPECT_FALSE(selListContains(right, selectionOf(0)));
}

TEST_F(MouseOrders, InANetworkGameTheFrameQueuesTwelveAddsThreeACommandAfterEmptying) {
    netMode = kNetModeHost;
    std::vector<UnitRecord*> units;
    for (int32_t i = 0; i < 14; ++i) units.push_back(drawn(kTank, 1, 5000, -i * 40));
    view.dragStartX = 300;
    view.dragStartY = 100;
    mapViewLeftPress(&view, nullptr, kViewNoDepth, 0, 0, kGroundDepth);
    view.dragEndX = 639;
    view.dragEndY = 400;
    mapViewLeftDrag(&view, nullptr, kViewNoDepth, 0, 0, kGroundDepth);
    const std::vector<GameCommand> q = queued();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0], command(N::cmdSelectNone));
    // Nothing is selected yet (the commands wait for their turn); the
    // twelfth place holds the last unit found.
    std::vector<uint32_t> named;
    for (size_t i = 1; i < q.size(); ++i) {
        EXPECT_EQ(q[i].code, command(N::cmdSelectAdd).code);
        named.insert(named.end(), {q[i].first, q[i].second, q[i].third});
    }
    // The walk goes down the active list: the first eleven it finds keep
    // their places, the twelfth place ends with the last one.
    std::vector<uint32_t> walk;
    for (const SceneNode* n = view.activeHead; n != nullptr; n = n->next) {
        const auto* lead = static_cast<const ObjectRecord*>(n->owner);
        if (n->kind == kNodeKindUnitPart && lead != nullptr && lead->unit != nullptr) walk.push_back(off(lead->unit));
    }
    ASSERT_EQ(walk.size(), 14u);
    std::vector<uint32_t> kept(walk.begin(), walk.begin() + 11);
    kept.push_back(walk[13]);
    EXPECT_EQ(named, kept);
    EXPECT_EQ(count(selectionOf(0)), 0u);
    // The next drag finds those queued; only the one the twelfth place lost
    // is asked for again.
    mapViewLeftDrag(&view, nullptr, kViewNoDepth, 0, 0, kGroundDepth);
    ASSERT_EQ(gameCommandQueue.count, 6u);
    EXPECT_EQ(gameCommandQueue.entries[5], command(N::cmdSelectAdd, walk[11], walk[12]));
}

TEST_F(MouseOrders, OrdersAloneChangeTheWorldAndInANetworkGameAreQueued) {
    UnitRecord* tank = drawn(kTank, 1, 5000, 0);
    UnitRecord* enemy = drawn(kTank, 2, 9000, 0);
    UnitRecord* own = drawn(kTank, 1, 9000, 3000);
    selAdd(tank, selectionOf(0));
    // Ground: a move, with Shift a way point.
    leftClick(100, 100, nullptr);
    EXPECT_NE(tank->orderFlags & kOrderMoving, 0u);
    // A hostile unit: attack.
    leftClick(100, 100, enemy);
    EXPECT_EQ(tank->targetUnit, enemy);
    // Ctrl on an own unit not selected: forced attack; on a selected one,
    // nothing.
    KeyModifiers = kModLeftCtrl;
    leftClick(100, 100, own);
    EXPECT_EQ(tank->targetUnit, own);
    tank->targetUnit = nullptr;
    leftClick(100, 100, tank);
    EXPECT_EQ(tank->targetUnit, nullptr);
    KeyModifiers = 0;

    netMode = kNetModeClient;
    cmdQueueClear();
    leftClick(100, 100, nullptr);
    KeyModifiers = kModRightShift;
    leftClick(100, 100, nullptr);
    KeyModifiers = kModRightCtrl;
    leftClick(100, 100, enemy);
    leftClick(100, 100, nullptr);
    KeyModifiers = 0;
    const std::vector<GameCommand> expected{
        command(N::cmdMoveUnits, 7000, static_cast<uint32_t>(-3000)),
        command(N::cmdAddWaypoint, 7000, static_cast<uint32_t>(-3000)),
        command(N::cmdAttackUnit, off(enemy)),
        command(N::cmdAttackPosition, 7000, static_cast<uint32_t>(-3000),
                static_cast<uint32_t>(viewTopHeightAt(&view, 7000, -3000).value_or(0))),
    };
    EXPECT_EQ(queued(), expected);
}

TEST_F(MouseOrders, PausedOrOutTheButtonsDoNothing) {
    UnitRecord* tank = drawn(kTank, 1, 5000, 0);
    for (const uint32_t flags : {kSessionPaused, kSessionSideOut}) {
        sessionFlags = flags;
        leftClick(320, 240, tank);
        mapViewRightClick(&view);
        EXPECT_EQ(count(selectionOf(0)), 0u);
    }
    sessionFlags = 0;
    view.flags |= kWinDisabled;  // dimmed
    leftClick(320, 240, tank);
    EXPECT_EQ(count(selectionOf(0)), 0u);
    view.flags &= ~kWinDisabled;
    leftClick(320, 240, tank);
    EXPECT_EQ(count(selectionOf(0)), 1u);
    mapViewRightClick(&view);
    EXPECT_EQ(count(selectionOf(0)), 0u);
}

TEST_F(MouseOrders, PlacingTurnsSixtyFourUnitsAPixelAtTheAnchorAndTheRightButtonMovesFreely) {
    SlotOverride<decltype(mouseServices.mouseSetPosition)> pointer{
        mouseServices.mouseSetPosition, [](int32_t, int32_t) {}};
    netMode = kNetModeHost;
    sessionFlags = kSessionPlacing;
    view.dragStartX = 200;
    view.dragStartY = 150;
    mapViewLeftPress(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
    // The pointer is put back at the anchor after each step: 1024 pixels
    // to the right in steps of 16 turn it once round.
    for (int32_t i = 0; i < 64; ++i) {
        view.dragEndX = 216;
        view.dragEndY = 150;
        mapViewLeftDrag(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
    }
    EXPECT_EQ(mapViewInput.placeHeading, 0);
    view.dragEndX = 201;
    mapViewLeftDrag(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
    EXPECT_EQ(mapViewInput.placeHeading, 64);
    // No ground under the pointer: no turn.
    view.dragEndX = 300;
    mapViewLeftDrag(&view, nullptr, kViewNoDepth, 7000, -3000, kViewNoDepth);
    EXPECT_EQ(mapViewInput.placeHeading, 64);
    // The right button held too: the anchor follows, the heading stays.
    view.state |= kViewRightHeld;
    view.dragEndX = 400;
    view.dragEndY = 90;
    mapViewLeftDrag(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
    EXPECT_EQ(mapViewInput.placeHeading, 64);
    EXPECT_EQ(mapViewInput.placeAnchorX, 400);
    EXPECT_EQ(mapViewInput.placeAnchorY, 90);
    view.state &= ~kViewRightHeld;
    mapViewLeftRelease(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
    mapViewRightClick(&view);
    const std::vector<GameCommand> expected{
        command(N::cmdPlaceConstruction, 7000, static_cast<uint32_t>(-3000), 64),
        command(N::cmdReturnConstruction, 1),
    };
    EXPECT_EQ(queued(), expected);
}

TEST_F(MouseOrders, RouteModeTakesTheMaskOfTheModifiersAndTheAirfieldsSlots) {
    UnitRecord* field = drawn(kAirfield, 1, 5000, 0);
    // Slots holding the first and third route types; one unit in production.
    objClassWord(*field->lead, 0x78) = 0xf0;
    objClassWord(*field->lead, 0x7c) = 0xf4;
    objClassWord(*field->lead, 0xac) = 1;
    selAdd(field, selectionOf(0));
    netMode = kNetModeHost;
    struct Case {
        uint32_t modifiers;
        uint32_t shape;
        uint32_t command;
    };
    for (const Case c : {Case{0, 0x2a, 0xf50}, Case{kModLeftShift | kModLeftCtrl, 0x2a, 0xf50},
                         Case{kModLeftShift, 0x26, 0xe90}, Case{kModLeftCtrl, 0x29, 0xf20},
                         Case{kModLeftAlt, 0x1a, 0}}) {
        KeyModifiers = c.modifiers;
        cmdQueueClear();
        EXPECT_EQ(mapViewHover(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth), c.shape);
        view.dragStartX = 100;
        view.dragStartY = 100;
        mapViewLeftPress(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
        EXPECT_NE(sessionFlags & kSessionRoutePress, 0u);
        mapViewLeftRelease(&view, nullptr, kViewNoDepth, 7000, -3000, kGroundDepth);
        if (c.command == 0) {
            EXPECT_EQ(gameCommandQueue.count, 0u);
        } else {
            const std::vector<GameCommand> expected{
                command(static_cast<N>(c.command), 7000, static_cast<uint32_t>(-3000), 0), command(N::cmdSelectNone)};
            EXPECT_EQ(queued(), expected);
        }
        sessionFlags &= ~kSessionRoutePress;
    }
}

TEST_F(MouseOrders, ThePointerShapeFollowsWhatLiesUnderIt) {
    UnitRecord* tank = drawn(kTank, 1, 5000, 0);
    UnitRecord* enemy = drawn(kTank, 2, 9000, 0);
    UnitRecord* own = drawn(kTank, 1, 9000, 3000);
    const auto shape = [&](UnitRecord* under) {
        return mapViewHover(&view, under != nullptr ? under->node : nullptr, 0x4000, 7000, -3000, kGroundDepth);
    };
    // Nothing selected: own and other units.
    EXPECT_EQ(shape(own), kShapeOwnUnit);
    EXPECT_EQ(shape(enemy), kShapeOtherUnit);
    EXPECT_EQ(view.hoverUnit, enemy);
    EXPECT_EQ(shape(nullptr), kShapeNormal);
    // A unit behind the ground is not under the pointer.
    EXPECT_EQ(mapViewHover(&view, own->node, kGroundDepth + 0x1001, 7000, -3000, kGroundDepth), kShapeNormal);
    selAdd(tank, selectionOf(0));
    EXPECT_EQ(shape(enemy), kShapeAttack);
    EXPECT_EQ(shape(own), kShapeOwnUnit);
    KeyModifiers = kModLeftCtrl;
    EXPECT_EQ(shape(own), kShapeForced);
    EXPECT_EQ(shape(tank), kShapeNormal);
    EXPECT_EQ(shape(nullptr), kShapeAttack);
    KeyModifiers = 0;
    sessionFlags = kSessionSideOut;
    EXPECT_EQ(shape(enemy), kShapeNormal);
    sessionFlags = 0;
    view.state |= kViewSteeringOff;
    EXPECT_EQ(shape(enemy), kShapeSteeringOff);
    view.state &= ~kViewSteeringOff;
    view.state |= kViewDragFrame;
    EXPECT_EQ(shape(enemy), kShapeNormal);
}

TEST_F(MouseOrders, OrderMarkersLiveForOneModelPass) {
    ASSERT_TRUE(effectPoolAllocBlock().has_value());
    world_test::writeModel("fx", 90, {});
    ASSERT_TRUE(effectTypeLoad(fx_test::buildEff({{.id = kEffectGoalMarker}, {.id = kEffectAttackMarker}})).has_value());
    UnitRecord* tank = drawn(kTank, 1, 5000, 0);
    UnitRecord* enemy = drawn(kTank, 2, 9000, 0);
    UnitRecord* other = drawn(kTank, 1, 5000, 4000);
    selAdd(tank, selectionOf(0));
    selAdd(other, selectionOf(0));
    tank->orderFlags |= kOrderMoving | kOrderQueued;
    tank->goal = {7000, 1000};
    tank->waypointCount = 3;
    tank->waypoints[0] = {8000, 1000};
    tank->waypoints[1] = {7000, 1000};  // where a marker stands already
    tank->waypoints[2] = {9000, 2000};
    // As the list orders leave them: the kind with the automatic-targeting
    // and list bits beside it.
    tank->attackMode = kAttackPoint | kAttackAuto | kAttackListOrdered;
    tank->targetPoint = {6000, -500, 0};
    other->attackMode = kAttackUnit | kAttackAuto;
    other->targetUnit = enemy;
    // Way points of a unit without a goal get no markers.
    enemy->waypointCount = 2;
    enemy->orderFlags = kOrderQueued;
    mapViewOverlay(&view, 0);
    ASSERT_EQ(mapViewInput.orderCount, 5u);
    const std::array<std::pair<int32_t, int32_t>, 5> at{{{7000, 1000}, {8000, 1000}, {9000, 2000}, {6000, -500}, {9000, 0}}};
    for (uint32_t i = 0; i < 5; ++i) {
        const SceneNode* n = mapViewInput.orderMarkers[i]->node;
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->world.t[0], at[i].first) << i;
        EXPECT_EQ(n->world.t[1], at[i].second) << i;
        EXPECT_EQ(n->colour, 0xffffffffu);
    }
    std::array<EffectRecord*, 5> made{};
    std::copy_n(mapViewInput.orderMarkers.begin(), 5, made.begin());
    mapViewOverlay(&view, 1);
    EXPECT_EQ(mapViewInput.orderCount, 0u);
    for (const EffectRecord* e : made) EXPECT_EQ(e->node, nullptr);
    // Dimmed: nothing.
    view.flags |= kWinDisabled;
    mapViewOverlay(&view, 0);
    EXPECT_EQ(mapViewInput.orderCount, 0u);
    view.flags &= ~kWinDisabled;
    effectPoolFree();
}

}  // namespace
