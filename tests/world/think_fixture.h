// The unit routines of the node kinds and the tree walks installed for one
// test (and the defaults put back after it), and a tank to think with: a
// hull (class 1) with a turret (class 7) on slot 0 and a gun (class 5) on
// the turret.
#pragma once

#include "support/slot_override.h"
#include "world/effects.h"
#include "world/node_pool.h"
#include "world/object_walks.h"
#include "world/players.h"
#include "world/speed_control.h"
#include "world/unit_think.h"
#include "world/world_fixture.h"

namespace think_test {

using types::ModelNode;
using types::ObjectTypeSpec;
using types::PartSpec;
using types::UnitTypeSpec;

// Sets up a small world with one loaded tank type and has the unit routines installed while the
// fixture object lives. Constructing the fixture records the current routines and installs the new
// ones; SetUp then clears the player records and loads models, object types and unit types, in
// that order. A test calls create for a unit and follows slot 0 to its parts. The routine slots
// and playerWorld are globals, so state left in them would reach the next test.
inline constexpr uint32_t kTank = 40;
inline constexpr uint32_t kHull = 10;
inline constexpr uint32_t kTurret = 11;
inline constexpr uint32_t kGun = 12;

// Every slot unitInstallRoutines and the level load fill, kept and put back.
class InstalledUnitRoutines {
public:
    // Members are initialised before this body runs, so each Keep has stored the old routine by
    // the time the slots are overwritten.
    InstalledUnitRoutines() { unitInstallRoutines(); }
    // The members restore their slots as they are destroyed, in reverse order of declaration.
    ~InstalledUnitRoutines() = default;

private:
    // Saves one slot's routine on construction and writes it back on destruction. It holds a
    // reference, so the slot must outlive it.
    template <class SlotType>
    struct Keep {
        explicit Keep(SlotType& slot) : slot_(slot), routine_(slot.get()) {}
        ~Keep() { slot_.set(routine_); }
        SlotType& slot_;
        typename SlotType::Routine routine_;
    };
    // Only the unit-part entry of each method table is kept. A newly installed slot needs its own
    // Keep here, or its routine stays in place after the test.
    Keep<NodeMethod> think_{nodeKindMethods.think[kNodeKindUnitPart]};
    Keep<NodeMethod> visibility_{nodeKindMethods.visibility[kNodeKindUnitPart]};
    Keep<NodeMethod> reveal_{nodeKindMethods.reveal[kNodeKindUnitPart]};
    Keep<NodeMethod> sound_{nodeKindMethods.sound[kNodeKindUnitPart]};
    Keep<decltype(unitRoutines.unitUpdateCell)> cell_{unitRoutines.unitUpdateCell};
    Keep<decltype(unitRoutines.unitSumAttributes)> sum_{unitRoutines.unitSumAttributes};
    Keep<decltype(unitRoutines.objHealth)> health_{unitRoutines.objHealth};
    Keep<decltype(unitRoutines.objEnergyDemand)> energy_{unitRoutines.objEnergyDemand};
    Keep<decltype(unitTypeRoutines.unitTypeAvailableTo)> available_{unitTypeRoutines.unitTypeAvailableTo};
    Keep<decltype(playerRoutines.unitApplyUpgrades)> upgrades_{playerRoutines.unitApplyUpgrades};
    Keep<decltype(unitLookRoutines.playerInPlay)> inPlay_{unitLookRoutines.playerInPlay};
    Keep<decltype(effectRoutines.levelSample)> sample_{effectRoutines.levelSample};
    Keep<decltype(motionRoutines.sampleEmitter)> emitter_{motionRoutines.sampleEmitter};
};

class Tank : public world_test::World {
protected:
    void SetUp() override {
        World::SetUp();
        playerWorld = PlayerWorld{};
        world_test::writeModel("hull", 70, {{0x00, {0, 0, 40}}});
        world_test::writeModel("turret", 72, {{0x10, {0, 5, 10}}});
        world_test::writeModel("gun", 73, {});
        ObjectTypeSpec hull{.id = kHull, .objectClass = 1,
                            .nodes = {ModelNode{.children = {1}, .name = "hull"}, ModelNode{.kind = 1}}};
        hull.words = {{0x60, 500}, {0x48, 3000}, {0x1a4, 1000}, {0x27c, 100}, {0x18c, 20}, {0x68, 0x80},
                      {0x70, 30}, {0x1b4, 5}};
        // Appended after the defaults, so a fixture's word for an offset already listed comes
        // later than the default.
        hull.words.insert(hull.words.end(), hullWords.begin(), hullWords.end());
        ObjectTypeSpec turret{.id = kTurret, .objectClass = 7,
                              .nodes = {ModelNode{.children = {1}, .name = "turret"}, ModelNode{.kind = 1}}};
        // 0xfffff000 is the 32-bit pattern of -0x1000.
        turret.words = {{0x60, 200}, {0x48, 5000}, {0x1a4, 700}, {0x18c, 3}, {0x70, 10}, {0x10, 0x100},
                        {0x1c, 0x40}, {0x14, 0x200}, {0x20, 0x80}, {0x24, 0xfffff000u}, {0x28, 0x2000}};
        ObjectTypeSpec gun{.id = kGun, .objectClass = 5, .nodes = {ModelNode{.name = "gun"}}};
        gun.words = {{0x60, 50}, {0x18c, 1}, {0x27c, 400}};
        std::vector<ObjectTypeSpec> specs{hull, turret, gun};
        specs.insert(specs.end(), extraTypes.begin(), extraTypes.end());
        ASSERT_TRUE(objTypeLoad(types::buildMdl(specs)).has_value());
        // Children are indexes into this part list: part 0, the hull, carries part 1, the turret,
        // which carries part 2, the gun.
        const UnitTypeSpec tank{.id = kTank, .flags = 1,
                                .parts = {PartSpec{.variants = {kHull}, .children = {1}},
                                          PartSpec{.variants = {kTurret}, .children = {2}},
                                          PartSpec{.variants = {kGun}}}};
        std::vector<UnitTypeSpec> units{tank};
        // Extra units may also use the tank's part types, since all object types are loaded by
        // now.
        units.insert(units.end(), extraUnits.begin(), extraUnits.end());
        ASSERT_TRUE(unitTypeLoad(types::buildArm(units)).has_value());
    }

    UnitRecord* create(uint32_t player = 1, int32_t x = 5000, int32_t y = -7000, uint32_t typeId = kTank) {
        Result<UnitRecord*> unit = unitCreate(&view, typeId, player, x, y, 0, 0);
        EXPECT_TRUE(unit.has_value());
        // A failed creation is reported but does not stop the test; the caller then gets null.
        return unit.value_or(nullptr);
    }
    // Neither helper checks for null, so the unit must have a part on slot 0, and for gunOf
    // another on that part's slot 0.
    static ObjectRecord* turretOf(UnitRecord* unit) { return unit->lead->slots[0].child; }
    static ObjectRecord* gunOf(UnitRecord* unit) { return turretOf(unit)->slots[0].child; }

    // Words over the hull's defaults, and types besides the tank's, set by a
    // derived fixture before SetUp.
    std::vector<std::pair<uint32_t, uint32_t>> hullWords;
    std::vector<ObjectTypeSpec> extraTypes;
    std::vector<UnitTypeSpec> extraUnits;
    // Built with the fixture, before SetUp, and destroyed after TearDown, so slots filled during
    // the loads are put back too.
    InstalledUnitRoutines installed_;
};

}  // namespace think_test
