// Unit type files: registering types with their part trees and summed
// costs, the variant rule, and damaged files refused whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "world/world_fixture.h"

namespace {

using namespace world_test;
using types::ObjectTypeSpec;
using types::PartSpec;
using types::UnitTypeSpec;

// Failed loads and lookups leave the number at fault here as text. Copying it into a string lets
// the tests compare it by content.
std::u16string line0() { return std::u16string(errorArgLines.line[0]); }

// Loads three object types for the unit types to use as parts. They have to be registered first,
// because a part naming an unknown object type stops the load.
class UnitTypes : public World {
protected:
    void SetUp() override {
        World::SetUp();
        ObjectTypeSpec hull{.id = 10};
        // The first three words feed the sums for build time, price and build energy, and 0x1c0 is
        // the required technology. Hull, turret and better therefore need 3, 5 and 9.
        hull.words = {{0x180, 30}, {0x184, 200}, {0x188, 7}, {0x1c0, 3}};
        ObjectTypeSpec turret{.id = 11};
        turret.words = {{0x180, 4}, {0x184, 50}, {0x188, 1}, {0x1c0, 5}};
        ObjectTypeSpec better{.id = 12};
        // A build time of 1000 would stand out at once if a later variant were counted in the
        // sums.
        better.words = {{0x180, 1000}, {0x1c0, 9}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({hull, turret, better})).has_value());
    }
};

TEST_F(UnitTypes, RegistersTypesWithTheirPartsAndSumsTheFirstVariantsCosts) {
    UnitTypeSpec tank{.id = 40, .flags = 0x03, .category = 6, .buildTime = 5, .price = 10, .buildEnergy = 1};
    // The zero in the middle keeps its slot, so 42 is expected at index 2 and not moved up to 1.
    tank.offers = {41, 0, 42};
    tank.aiRatings[2] = 9;
    // The turret part's first variant is 11, not the costlier 12.
    tank.parts = {PartSpec{.variants = {10}, .children = {-1, 1}}, PartSpec{.variants = {11, 12}}};
    // A type without parts is valid and ends up with a null root part.
    const UnitTypeSpec empty{.id = 41, .length = 0x90};
    ASSERT_TRUE(unitTypeLoad(types::buildArm({tank, empty})).has_value());

    const UnitType& t = *unitTypeById(40).value();
    EXPECT_EQ(t.buildTime, 5 + 30 + 4);
    EXPECT_EQ(t.price, 10 + 200 + 50);
    EXPECT_EQ(t.buildEnergy, 1 + 7 + 1);
    EXPECT_EQ(t.category, 6u);
    EXPECT_EQ(t.offers[2], 42u);
    EXPECT_EQ(t.aiRatings[2], 9);
    ASSERT_NE(t.rootPart, nullptr);
    // A child index of -1 still counts as a child but leaves a null pointer, so code walking the
    // tree must check each entry.
    EXPECT_EQ(t.rootPart->childCount, 2u);
    EXPECT_EQ(t.rootPart->children[0], nullptr);
    ASSERT_NE(t.rootPart->children[1], nullptr);
    EXPECT_EQ(t.rootPart->children[1]->variants[1], 12u);
    EXPECT_EQ(unitTypeById(41).value()->rootPart, nullptr);
    // Table order follows the order of the records in the file.
    EXPECT_EQ(UnitTypeTable[1], unitTypeById(41).value());

    EXPECT_TRUE(unitTypeIsBuildable(40));
    EXPECT_FALSE(unitTypeIsBuildable(41));
    // An unknown id is simply not buildable here, while looking the same id up gives an error and
    // records the id.
    EXPECT_FALSE(unitTypeIsBuildable(99));
    EXPECT_EQ(unitTypeById(99).error(), kErrUnitTypeUnknown);
    EXPECT_EQ(line0(), u"99");
}

// Technologies 3 and 9 are known.
bool knowsThreeAndNine(const ObjectType* type, uint32_t) { return type->requiredTech == 3 || type->requiredTech == 9; }

TEST_F(UnitTypes, TheLastKnownVariantWinsAndTheFirstWhenNoneIsKnown) {
    // The later known entry wins, so 10 beats 12. The zero gap does not end the search, and the
    // final 11 needs technology 5, which is not known.
    const PartSpec lastKnown{.variants = {11, 12, 10, 0, 11}};  // known: 12 (tech 9), 10 (tech 3)
    const PartSpec noneKnown{.variants = {11, 0, 11}};
    const PartSpec unknownIds{.variants = {77, 78}};
    auto part = [](const PartSpec& spec) {
        // Zeroing the part leaves its unused variant slots at 0, the value that marks an empty
        // slot.
        UnitPart p{};
        for (size_t v = 0; v < spec.variants.size(); ++v) p.variants[v] = spec.variants[v];
        return p;
    };
    const UnitPart a = part(lastKnown), b = part(noneKnown), c = part(unknownIds);
    // Asked before the override is in place, this shows the fallback to the first variant.
    EXPECT_EQ(unitPartVariantId(&a, 2), 11u);  // no technology known yet
    SlotOverride techs(unitTypeRoutines.objTypeTechKnown, knowsThreeAndNine);
    EXPECT_EQ(unitPartVariantId(&a, 2), 10u);
    EXPECT_EQ(unitPartObjectType(&a, 2).value()->id, 10u);
    EXPECT_EQ(unitPartVariantId(&b, 2), 11u);
    // With no known object type among the variants, the first id is returned unchecked; the error
    // appears only when the type itself is fetched.
    EXPECT_EQ(unitPartVariantId(&c, 2), 77u);
    EXPECT_EQ(unitPartObjectType(&c, 2).error(), kErrObjTypeUnknown);
}

TEST_F(UnitTypes, SemanticErrorsStopTheLoadAtTheirRecord) {
    // The root is fine and costs 200; its child names 55, which does not exist. The load fails
    // partway through this tree, so type 2 keeps a price of 200 and type 3 is not reached.
    const UnitTypeSpec unknownPart{.id = 2, .parts = {PartSpec{.variants = {10}, .children = {1}}, PartSpec{.variants = {55}}}};
    EXPECT_EQ(unitTypeLoad(types::buildArm({{.id = 1}, unknownPart, {.id = 3}})).error(), kErrObjTypeUnknown);
    // The type with the unknown part stays registered; the load stops there.
    EXPECT_EQ(registeredUnitTypes(), 2u);
    EXPECT_EQ(line0(), u"55");
    EXPECT_EQ(unitTypeById(2).value()->price, 200);
    // Empties the table between loads; otherwise id 1 would already be a duplicate in the next
    // file.
    unitTypeForgetAll();

    EXPECT_EQ(unitTypeLoad(types::buildArm({{.id = 1}, {.id = 2}, {.id = 1}})).error(), kErrUnitTypeDuplicate);
    EXPECT_EQ(registeredUnitTypes(), 2u);
    EXPECT_EQ(line0(), u"1");
    unitTypeForgetAll();

    std::vector<UnitTypeSpec> many;
    // One type more than the table has slots. The ids all differ, so the full table stops the load
    // and not the duplicate check.
    for (uint32_t i = 0; i <= kUnitTypeTableSlots; ++i) many.push_back({.id = i + 1});
    EXPECT_EQ(unitTypeLoad(types::buildArm(many)).error(), kErrUnitTypeTableFull);
    EXPECT_EQ(registeredUnitTypes(), kUnitTypeTableSlots);
    EXPECT_EQ(line0(), u"768");
}

TEST_F(UnitTypes, DamagedFilesAreRefusedWhole) {
    const UnitTypeSpec tank{.id = 2, .parts = {PartSpec{.variants = {10}, .children = {1}}, PartSpec{.variants = {11}}}};
    types::ArmLayout layout;
    const std::vector<uint8_t> good = types::buildArm({{.id = 1}, tank}, &layout);
    // Offsets of the second record and its root part within the file, so each edit below hits one
    // chosen field.
    const uint32_t rec = layout.records[1];
    const uint32_t root = layout.parts[1][0];
    using types::put32;
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Each entry breaks one thing in a valid file. The root part offset starts inside the file but
    // leaves only 0x20 bytes, the child offset 0xffffffc0 would wrap when a size is added in 32
    // bits, and a part listed as its own child would make the tree endless.
    const Damage damages[] = {
        {"magic", [](auto& f) { f[1] = 'x'; }},
        {"version", [](auto& f) { put32(f, 0x0c, kUnitTypeVersion - 1); }},
        {"short header", [](auto& f) { f.resize(0x1ff); }},
        {"count beyond the records", [](auto& f) { put32(f, 0xb0, 3); }},
        {"record too short", [&](auto& f) { put32(f, rec, 0x78); }},
        {"record beyond the file", [&](auto& f) { put32(f, rec, 0x7ffffff0u); }},
        {"root part outside", [&](auto& f) { put32(f, rec + 0x0c, static_cast<uint32_t>(f.size()) - 0x20); }},
        {"six children", [&](auto& f) { put32(f, root + 0x08, 6); }},
        {"child outside", [&](auto& f) { put32(f, root + 0x0c, 0xffffffc0u); }},
        {"part its own child", [&](auto& f) { put32(f, root + 0x0c, root); }},
    };
    // Proves that the undamaged file loads, so each failure below comes from its own edit.
    // Forgetting the types makes the later count of zero meaningful.
    ASSERT_TRUE(unitTypeLoad(good).has_value());
    unitTypeForgetAll();
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> file = good;
        d.apply(file);
        EXPECT_EQ(unitTypeLoad(file).error(), kErrUnitTypeFile);
        // The first record is intact in the damaged copies where only the second is edited, yet it
        // is not kept either. Semantic errors differ: they leave the types before them registered.
        EXPECT_EQ(registeredUnitTypes(), 0u);
    }
}

bool onlyPlayerTwo(const UnitType*, uint32_t player) { return player == 2; }

TEST_F(UnitTypes, AProducerFindsAnOfferOnlyWhenItCanReallyBeMade) {
    UnitTypeSpec factory{.id = 1};
    // The only usable offer comes last, so the search has to step over an empty slot, a missing
    // type and an unbuildable one to reach it.
    factory.offers = {0, 99, 3, 2};  // 99 does not exist, 3 is not buildable
    // Bit 0x01 makes a type buildable, and 0x04 is the kind asked for. Type 3 has the kind without
    // the first bit, so it must not count.
    const UnitTypeSpec offered{.id = 2, .flags = 0x05};
    const UnitTypeSpec unbuildable{.id = 3, .flags = 0x04};
    ASSERT_TRUE(unitTypeLoad(types::buildArm({factory, offered, unbuildable})).has_value());
    UnitType* type = unitTypeById(1).value();
    EXPECT_FALSE(unitTypeCanProduceKind(type, 0x04, 0));  // no portrait yet
    uint8_t picture = 0;
    // Only a non-null pointer is needed here, so the address of a local byte will do.
    unitTypeById(2).value()->largePortrait = reinterpret_cast<SpriteSet*>(&picture);
    EXPECT_TRUE(unitTypeCanProduceKind(type, 0x04, 0));
    EXPECT_FALSE(unitTypeCanProduceKind(type, 0x08, 0));
    // Availability is asked for the given player: the same offer is now refused to player 0 and
    // granted to player 2.
    SlotOverride available(unitTypeRoutines.unitTypeAvailableTo, onlyPlayerTwo);
    EXPECT_FALSE(unitTypeCanProduceKind(type, 0x04, 0));
    EXPECT_TRUE(unitTypeCanProduceKind(type, 0x04, 2));
    // Cleared before the local byte goes out of scope, so the registered type does not keep a
    // dangling pointer into teardown.
    unitTypeById(2).value()->largePortrait = nullptr;
}

}  // namespace
