// A world for the class behaviours: the pools of fx_fixture.h with real
// shot types, the building and weapon classes installed (and the method
// tables and routines they replace given back afterwards), players that
// count only themselves as friends, and helpers that build unit types of
// one or two parts from plain descriptions.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine3d/spr_builder.h"
#include "support/slot_override.h"
#include "world/building_classes.h"
#include "world/fx_fixture.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/object_walks.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "world/units.h"
#include "world/weapon_classes.h"

namespace class_test {

using fx_test::Words;

// Every slot of the class method tables, to give them back.
class MethodsSnapshot {
public:
    MethodsSnapshot() { each([](auto& slot, auto& saved) { saved = slot.get(); }); }
    ~MethodsSnapshot() { each([](auto& slot, auto& saved) { slot.set(saved); }); }
    MethodsSnapshot(const MethodsSnapshot&) = delete;
    MethodsSnapshot& operator=(const MethodsSnapshot&) = delete;

private:
    template <class F>
    void each(F f) {
        ObjectClassMethods& m = objectClassMethods;
        for (uint32_t c = 0; c < kObjectClassCount; ++c) {
            f(m.clsThink[c], think_[c]);
            f(m.clsUpdateSound[c], sound_[c]);
            f(m.clsToOffsets[c], to_[c]);
            f(m.clsFromOffsets[c], from_[c]);
            f(m.clsOnAdded[c], added_[c]);
            f(m.clsOnRemoved[c], removed_[c]);
        }
        f(playerRoutines.extractorRecordYield, yield_);
        f(objectWalkRoutines.cls22RecycleRefund, refund_);
    }
    using Think = decltype(objectClassMethods.clsThink)::value_type::Routine;
    using Convert = decltype(objectClassMethods.clsToOffsets)::value_type::Routine;
    using TypeAction = decltype(objectClassMethods.clsOnAdded)::value_type::Routine;
    std::array<Think, kObjectClassCount> think_{}, sound_{};
    std::array<Convert, kObjectClassCount> to_{}, from_{};
    std::array<TypeAction, kObjectClassCount> added_{}, removed_{};
    decltype(playerRoutines.extractorRecordYield)::Routine yield_{};
    decltype(objectWalkRoutines.cls22RecycleRefund)::Routine refund_{};
};

class GameSpeed {
public:
    explicit GameSpeed(uint32_t speed) : speed_(speed) { tickSession.gameSpeed = &speed_; }
    ~GameSpeed() { tickSession.gameSpeed = nullptr; }
    GameSpeed(const GameSpeed&) = delete;
    GameSpeed& operator=(const GameSpeed&) = delete;

private:
    uint32_t speed_;
};

// An object type of one model part (a cube with the named points), with
// words over the defaults.
struct PartSpec {
    uint32_t id;
    uint32_t objectClass;
    Words words;
    std::vector<spr::NamedPoint> points;
    uint32_t attachments = 0;  // attachment points under the part, for mounted parts
};

class ClassWorld : public fx_test::Fx {
protected:
    void SetUp() override {
        Fx::SetUp();
        saved_ = playerWorld;
        playerWorld = PlayerWorld{};
        for (uint32_t p = 0; p < kPlayerCount; ++p) {
            playerWorld.records[p].allianceMask = 1u << p;
            playerWorld.records[p].incomeWeight = kIncomeWeightOne;
        }
        shotInstall();
        // Shot 1 strikes parts of armour 0 (its impact effect 10), flies
        // 400 a step and reaches 20000.
        ASSERT_TRUE(effectTypeLoad(fx_test::buildEff({{.id = 10}})).has_value());
        ASSERT_TRUE(shotTypeLoad(fx_test::buildSht({{.id = 1, .words = {{0x27c, 20000}, {0x0c, 400}, {0x90, 10}}},
                                                    {.id = 2}}))
                        .has_value());
        clsInstallBuildingMethods();
        clsInstallWeaponMethods();
    }
    void TearDown() override {
        playerWorld = saved_;
        Fx::TearDown();
    }

    // Registers the object types (each its own model file) and then the
    // unit types: (unit type id, flags, price, build time, energy, part ids
    // of the root and its children).
    static void objectTypes(const std::vector<PartSpec>& parts) {
        std::vector<types::ObjectTypeSpec> specs;
        for (const PartSpec& p : parts) {
            const std::string model = "m" + std::to_string(p.id);
            // Mounted parts hang from the mount points (group 0) above the part.
            std::vector<spr::NamedPoint> points = p.points;
            for (uint32_t a = 0; a < p.attachments; ++a) points.push_back({a, {0, 0, 60}});
            world_test::writeModel(model, 200 + p.id, points);
            types::ObjectTypeSpec spec{.id = p.id, .objectClass = p.objectClass, .words = p.words};
            spec.nodes.push_back(types::ModelNode{.name = model});
            for (uint32_t a = 0; a < p.attachments; ++a) {
                spec.nodes[0].children.push_back(static_cast<int>(spec.nodes.size()));
                spec.nodes.push_back(types::ModelNode{.kind = 1});
            }
            specs.push_back(spec);
        }
        ASSERT_TRUE(objTypeLoad(types::buildMdl(specs)).has_value());
    }
    struct UnitSpec {
        uint32_t id;
        uint32_t flags = 0;
        int32_t price = 0;
        int32_t buildTime = 0;
        int32_t energy = 0;
        std::vector<uint32_t> parts;  // root first, then its children
    };
    static void unitTypes(const std::vector<UnitSpec>& units) {
        std::vector<types::UnitTypeSpec> specs;
        for (const UnitSpec& u : units) {
            types::UnitTypeSpec spec{.id = u.id, .flags = u.flags, .buildTime = u.buildTime, .price = u.price,
                                     .buildEnergy = u.energy};
            spec.parts.push_back(types::PartSpec{.variants = {u.parts[0]}});
            for (size_t i = 1; i < u.parts.size(); ++i) {
                spec.parts[0].children.push_back(static_cast<int>(i));
                spec.parts.push_back(types::PartSpec{.variants = {u.parts[i]}});
            }
            specs.push_back(spec);
        }
        ASSERT_TRUE(unitTypeLoad(types::buildArm(specs)).has_value());
    }
    UnitRecord* make(uint32_t typeId, uint32_t player, int32_t x, int32_t y, Angle16 heading = 0) {
        Result<UnitRecord*> unit = unitCreate(&view, typeId, player, x, y, heading, 0);
        EXPECT_TRUE(unit.has_value());
        return unit ? *unit : nullptr;
    }
    static PlayerRecord& player(uint32_t p) { return playerWorld.records[p]; }
    // A class word by record offset (the work words below 0x30).
    static int32_t word(ObjectRecord* o, uint32_t offset) {
        return static_cast<int32_t>(offset < 0x30 ? o->classWork[(offset - 0x10) / 4] : objClassWord(*o, offset));
    }
    static void set(ObjectRecord* o, uint32_t offset, int32_t value) {
        (offset < 0x30 ? o->classWork[(offset - 0x10) / 4] : objClassWord(*o, offset)) = static_cast<uint32_t>(value);
    }
    void think(ObjectRecord* o) { objectClassMethods.clsThink[o->type->objectClass](o, &view); }

    PlayerWorld saved_;
    MethodsSnapshot methods_;
};

}  // namespace class_test
