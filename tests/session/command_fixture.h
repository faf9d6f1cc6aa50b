// A small world for the command handlers and the selection: units made by
// the unit table from type files written for the test, the eight players
// set up, the session's map view and two participants' control blocks
// (player 0 commands side 1, player 1 side 2), in a single-player game
// unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/machine_role.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "support/slot_override.h"
#include "world/players.h"
#include "world/unit_orders.h"
#include "world/world_fixture.h"

namespace command_test {

// Every handler slot and world slot the handlers' installer fills, put back
// as they were when the test ends.
class InstalledKept {
public:
    InstalledKept() {
        for (uint32_t i = 0; i < kGameCommandCount; ++i) handlers_[i] = gameCommandHandlers[i].get();
    }
    ~InstalledKept() {
        for (uint32_t i = 0; i < kGameCommandCount; ++i) gameCommandHandlers[i].set(handlers_[i]);
    }
    InstalledKept(const InstalledKept&) = delete;
    InstalledKept& operator=(const InstalledKept&) = delete;

private:
    std::array<GameCommandHandler*, kGameCommandCount> handlers_{};
    SlotOverride<decltype(unitRoutines.selectionForget)> forget_{unitRoutines.selectionForget,
                                                                 unitRoutines.selectionForget.get()};
    SlotOverride<decltype(orderRoutines.selectionUpdateOffsets)> offsets_{
        orderRoutines.selectionUpdateOffsets, orderRoutines.selectionUpdateOffsets.get()};
    SlotOverride<decltype(playerRoutines.participantCount)> count_{playerRoutines.participantCount,
                                                                   playerRoutines.participantCount.get()};
    SlotOverride<decltype(playerRoutines.participantOpenObject)> open_{playerRoutines.participantOpenObject,
                                                                       playerRoutines.participantOpenObject.get()};
    SlotOverride<decltype(playerRoutines.participantsCommanding)> commanding_{
        playerRoutines.participantsCommanding, playerRoutines.participantsCommanding.get()};
    SlotOverride<decltype(playerRoutines.participantsReassign)> reassign_{playerRoutines.participantsReassign,
                                                                          playerRoutines.participantsReassign.get()};
};

// Unit type ids.
inline constexpr uint32_t kTank = 40;       // class 2, moves
inline constexpr uint32_t kFactory = 41;    // class 13, makes kinds 0x4
inline constexpr uint32_t kAirfield = 42;   // class 22
inline constexpr uint32_t kBuilder = 43;    // class 11
inline constexpr uint32_t kFactoryMade = 44;   // made by a factory (kind 0x4), costs 100
inline constexpr uint32_t kConstruction = 45;  // made by a builder (0x10), costs 100

class Commands : public world_test::World {
protected:
    void SetUp() override {
        World::SetUp();
        world_test::writeModel("block", 70, {});
        using types::ModelNode;
        using types::ObjectTypeSpec;
        const std::vector<ModelNode> model{ModelNode{.name = "block"}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({
                                    ObjectTypeSpec{.id = 10, .objectClass = 2, .nodes = model,
                                                   .words = {{0x0c, 0x100}, {0x18, 0x10}}},
                                    ObjectTypeSpec{.id = 11, .objectClass = 13, .nodes = model, .words = {{0xc4, 0x4}}},
                                    ObjectTypeSpec{.id = 12, .objectClass = 22, .nodes = model},
                                    ObjectTypeSpec{.id = 13, .objectClass = 11, .nodes = model},
                                }))
                        .has_value());
        using types::UnitTypeSpec;
        ASSERT_TRUE(unitTypeLoad(types::buildArm({
                                     UnitTypeSpec{.id = kTank, .parts = {{.variants = {10}}}},
                                     UnitTypeSpec{.id = kFactory, .parts = {{.variants = {11}}}},
                                     UnitTypeSpec{.id = kAirfield, .parts = {{.variants = {12}}}},
                                     UnitTypeSpec{.id = kBuilder, .parts = {{.variants = {13}}}},
                                     UnitTypeSpec{.id = kFactoryMade, .flags = 0x4, .price = 100,
                                                  .parts = {{.variants = {10}}}},
                                     UnitTypeSpec{.id = kConstruction, .flags = 0x10, .price = 100,
                                                  .parts = {{.variants = {10}}}},
                                 }))
                        .has_value());
        ASSERT_TRUE(playerInitAll().has_value());
        cmdInstallHandlers();
        netMode = 0;
        localPlayerIndex = 0;
        sessionFlags = 0;
        gameSpeed = 1;
        view.playerNumber = 1;
        view.localPlayerIndex = 1;
        sessionView = &view;
        controlBlocksClear();
        controlBlockAssign(0, 1, u"Ann");
        controlBlockAssign(1, 2, u"Ben");
        localSelection = &controlBlocks[0]->selection;
        cmdResetForSession();
        cmdQueueClear();
    }
    void TearDown() override {
        sessionView = nullptr;
        localSelection = nullptr;
        controlBlocksClear();
        netMode = 0;
        sessionFlags = 0;
        gameSpeed = 1;
        cmdQueueClear();
        playerFreeWorkBuffers();
        World::TearDown();
    }

    InstalledKept installed_;

    UnitRecord* make(uint32_t type, uint32_t owner, int32_t x, int32_t y) {
        Result<UnitRecord*> unit = unitCreate(&view, type, owner, x, y, 0, 0);
        EXPECT_TRUE(unit.has_value());
        if (!unit) return nullptr;
        // Attack values come from the attribute walk, which this world
        // leaves out: a tank carries a gun.
        if (type == kTank) (*unit)->attack[0] = 5;
        return *unit;
    }
    static uint32_t off(const UnitRecord* unit) { return unitOffset(unit); }
    static Selection& selectionOf(uint32_t player) { return controlBlocks[player]->selection; }
    static uint32_t members(const Selection& s) {
        uint32_t n = 0;
        for (const UnitRecord* u : s) n += u != nullptr ? 1 : 0;
        return n;
    }

    // Runs a command as it comes from the turn of a network game.
    static void run(GameCommandNumber number, uint32_t player, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        cmdExecute(GameCommand{gameCommandCode(static_cast<uint32_t>(number), player), a, b, c});
    }
};

}  // namespace command_test
