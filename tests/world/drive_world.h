// A small world for the class method and drive tests: a built terrain map
// (flat land, optionally a lake), its movement grid, a view that shows it,
// and hand-made units (order_bodies.h) whose types carry the drive fields.
// The class methods are installed for each test and the tables put back
// afterwards, so other tests see the tables as they were.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "engine3d/model_nodes.h"
#include "platform/memory.h"
#include "support/slot_override.h"
#include "world/area_map.h"
#include "world/class_methods.h"
#include "world/game_clock.h"
#include "world/object_types.h"
#include "world/order_bodies.h"
#include "world/path_grid.h"
#include "world/speed_control.h"

namespace drive_test {

// Every routine of the class method tables and of the other tables the
// installer fills, saved and restored.
class MethodTablesGuard {
public:
    MethodTablesGuard() { each([](auto& slot, void*& saved) { saved = reinterpret_cast<void*>(slot.get()); }); }
    ~MethodTablesGuard() {
        each([](auto& slot, void*& saved) {
            slot.set(reinterpret_cast<typename std::remove_reference_t<decltype(slot)>::Routine>(saved));
        });
    }
    MethodTablesGuard(const MethodTablesGuard&) = delete;
    MethodTablesGuard& operator=(const MethodTablesGuard&) = delete;

private:
    template <class F>
    void each(F f) {
        size_t i = 0;
        auto table = [&](auto& slots) {
            for (auto& slot : slots) f(slot, saved_[i++]);
        };
        ObjectClassMethods& m = objectClassMethods;
        table(m.clsThink);
        table(m.clsUpdateSound);
        table(m.clsToOffsets);
        table(m.clsFromOffsets);
        table(m.clsOnAdded);
        table(m.clsOnRemoved);
        table(m.clsCheckPosition);
        table(m.clsCheckPlacement);
        table(m.clsOnPlaced);
        table(m.clsMarkFootprint);
        table(m.clsUnmarkFootprint);
        f(pathWorldRoutines.clsMarkFootprint, saved_[i++]);
        f(pathWorldRoutines.clsUnmarkFootprint, saved_[i++]);
        f(motionRoutines.clsExitBlocked, saved_[i++]);
        f(modelWorldRoutines.clsArticulatedReset, saved_[i++]);
        f(modelWorldRoutines.clsArticulatedSolve, saved_[i++]);
    }
    std::array<void*, 11 * kObjectClassCount + 5> saved_{};
};

inline const MapRecord* viewMapOf(const ViewRecord* view) { return view != nullptr ? view->map : nullptr; }

class GameSpeed {
public:
    explicit GameSpeed(uint32_t speed) : speed_(speed) { tickSession.gameSpeed = &speed_; }
    ~GameSpeed() { tickSession.gameSpeed = nullptr; }
    GameSpeed(const GameSpeed&) = delete;
    GameSpeed& operator=(const GameSpeed&) = delete;

private:
    uint32_t speed_;
};

inline constexpr uint32_t kMapSide = 24;
inline constexpr int32_t kLakeDepth = 2000;
// Terrain classes of the grid: 4 keeps to dry land, 0 to water.
inline constexpr int32_t kLandTerrain = 4;
inline constexpr int32_t kWaterTerrain = 0;
inline constexpr uint32_t kPlayer = 1;

class DriveWorld : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }

    void SetUp() override { clsInstallMethods(); }
    void TearDown() override { pathFreeGrid(); }

    // The map: every cell known to kPlayer, flat at height 0; the cells
    // for which `lake` holds are under water.
    void makeMap(const std::function<bool(uint32_t, uint32_t)>& lake = {}, uint32_t visibility = 0x80) {
        map_ = area_test::makeMap(kMapSide, kMapSide, [&](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            cell.visibility[kPlayer] = static_cast<uint8_t>(visibility);
            cell.visibility[0] = static_cast<uint8_t>(visibility);
            if (lake && lake(r, c)) cell.surfaceOffset = kLakeDepth;
            return cell;
        });
        // Water lies flat: its surface normal points straight up.
        for (uint32_t r = 0; r < kMapSide; ++r)
            for (uint32_t c = 0; c < kMapSide; ++c)
                if (lake && lake(r, c)) putU32(map_, mapCellOffset(kMapSide, r, c) + kCellSurfaceNormal, 0x40000000);
        view_.map = area_test::recordOf(map_);
        ASSERT_TRUE(pathAllocGrid(view_.map).has_value());
        pathBuildTerrain(view_.map);
    }

    // A drive of the class: turns 0x400 per time step at most, gains 0x100
    // of turn rate per step; top speed 0x100, acceleration 0x20; slows down
    // within 0x1000 of a way point, where its heading may be 0x800 off
    // (0x4000 far from it).
    order_test::Body& addDrive(uint32_t objectClass, int32_t x, int32_t y, Angle16 heading = 0) {
        order_test::Body& b = bodies_.add({.x = x, .y = y, .owner = kPlayer, .objectClass = objectClass,
                                           .acceleration = 0x20, .topSpeed = 0x100, .footprint = 600});
        b.type.headingRate = 0x400;
        b.type.headingAcceleration = 0x100;
        b.type.classValues[0] = 0x1000;
        b.type.classValues[1] = 0x4000;
        b.type.classValues[2] = 0x800;
        b.type.terrainClass = kLandTerrain;
        b.type.slopeLimit = 0x3000;
        b.type.limits[0] = 0x2000;
        b.type.emitterShotId = -1;
        b.node.angles.heading = heading;
        b.node.angles.roll = heading;
        b.unit.homePoint = {x, y};
        return b;
    }

    order_test::Body& addBody(const order_test::BodySpec& spec) { return bodies_.add(spec); }

    void think(order_test::Body& b) { objectClassMethods.clsThink[b.type.objectClass](&b.lead, &view_); }

    MethodTablesGuard guard_;
    SlotOverride<decltype(modelWorldRoutines.viewMap)> viewMap_{modelWorldRoutines.viewMap, viewMapOf};
    Bytes map_;
    ViewRecord view_{};
    order_test::Bodies bodies_{view_};
};

}  // namespace drive_test
