// Object type files: registering and finding types, the rules applied at
// registration, shared models, and damaged files refused whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine3d/model_file.h"
#include "platform/errors.h"
#include "world/world_fixture.h"

namespace {

using namespace world_test;
using types::ModelNode;
using types::ObjectTypeSpec;

std::u16string line0() { return std::u16string(errorArgLines.line[0]); }

class ObjectTypes : public World {};

TEST_F(ObjectTypes, RegistersEveryRecordAndFindsItById) {
    // The model file has to exist before the load, which resolves the node name "hull" to model
    // 70.
    writeModel("hull", 70, {{0x00, {0, 0, 40}}});
    // Children are given as indices into the node list, so the root's child 1 is the node of kind
    // 1.
    ObjectTypeSpec hull{.id = 10, .objectClass = 1, .nodes = {ModelNode{.children = {1}, .name = "hull"}, ModelNode{.kind = 1}}};
    // Pairs of byte offset and value written into the record: 0x60 becomes the 500 hit points,
    // 0x180 to 0x188 the three costs, 0x80 and 0x84 the first destruction effect and its delay. No
    // shot is given, so the shot 1 found below comes from the record builder.
    hull.words = {{0x60, 500}, {0x180, 30}, {0x184, 200}, {0x188, 7}, {0x58, 5}, {0x80, 5}, {0x84, 12}};
    // The length 0x300 goes beyond 0x278, the highest word these cases write. The longer record
    // still loads, and without nodes its root stays null.
    ObjectTypeSpec tree{.id = 11, .length = 0x300};
    const std::vector<uint8_t> file = types::buildMdl({hull, tree});
    ASSERT_TRUE(objTypeLoad(file).has_value());

    Result<ObjectType*> found = objTypeById(10);
    ASSERT_TRUE(found.has_value());
    const ObjectType& t = **found;
    EXPECT_EQ(t.objectClass, 1u);
    EXPECT_EQ(t.maxHitPoints, 500);
    EXPECT_EQ(t.shot, knownShot(1));
    EXPECT_EQ(t.waterEffect, knownEffect(5));
    EXPECT_EQ(t.destructionEffects[0].effect, knownEffect(5));
    EXPECT_EQ(t.destructionEffects[0].delay, 12);
    EXPECT_EQ(t.destructionEffects[1].effect, nullptr);  // id 0: none, no error
    ASSERT_NE(t.rootNode, nullptr);
    ASSERT_NE(t.rootNode->model, nullptr);
    EXPECT_EQ(t.rootNode->model->id, 70u);
    ASSERT_EQ(t.rootNode->childCount, 1u);
    EXPECT_EQ(t.rootNode->children[0]->kind, 1u);
    EXPECT_EQ(ObjectTypeTable[0], *found);  // load order
    EXPECT_EQ(objTypeById(11).value()->rootNode, nullptr);

    Result<ObjectTypeCosts> costs = objTypeCosts(10);
    ASSERT_TRUE(costs.has_value());
    EXPECT_EQ(costs->productionTime, 30);
    EXPECT_EQ(costs->price, 200);
    EXPECT_EQ(costs->productionEnergy, 7);

    // A failed lookup leaves the id in decimal in the first argument line, which is how a message
    // can name it.
    const Result<ObjectType*> unknown = objTypeById(4321);
    EXPECT_EQ(unknown.error(), kErrObjTypeUnknown);
    EXPECT_EQ(line0(), u"4321");
    EXPECT_EQ(objTypeCosts(4321).error(), kErrObjTypeUnknown);
}

TEST_F(ObjectTypes, SizeAndTerrainClassesSetRadiiAndLimits) {
    struct Case {
        // Written to 0x278. It decides which entries of T the terrain class selects and which
        // fields they go to.
        uint32_t siteRule;
        int32_t terrainClass;
        std::function<void(const ObjectType&)> check;
    };
    // T is one table shared by all the rules. Rule 1 with t = 3 reads T[3] and T[14], while rule 0
    // with t = 6 reads T[10], T[13] and T[16].
    const Case cases[] = {
        {1, 3, [](const ObjectType& t) {
             EXPECT_EQ(t.classValues[3], 0x2904);  // 0xcc := T[t]
             EXPECT_EQ(t.limits[0], 0x30d4);       // 0x24 := T[t + 11]
         }},
        {4, 1, [](const ObjectType& t) {
             EXPECT_EQ(t.limits[0], 0x2904);    // T[2]
             EXPECT_EQ(t.slopeLimit, 0x36b0);   // T[5]
         }},
        {0, 6, [](const ObjectType& t) {
             EXPECT_EQ(t.waterDepthThreshold, 0x1f4);  // T[t + 4]
             EXPECT_EQ(t.limits[0], 0x2904);           // T[t + 7]
             EXPECT_EQ(t.slopeLimit, 0x38a4);          // T[t + 10]
         }},
    };
    // Types of earlier cases stay registered and a duplicate id is refused, so every case takes a
    // new one.
    uint32_t id = 100;
    for (const Case& c : cases) {
        ObjectTypeSpec spec{.id = id};
        // 77, 5 and 6 are raw values that the classes must overwrite: limits[0] then comes from T,
        // and size class 4 turns both radii into 1920.
        spec.words = {{0x278, c.siteRule}, {0x264, static_cast<uint32_t>(c.terrainClass)}, {0x260, 4},
                      {0x24, 77}, {0xdc, 5}, {0x1a0, 6}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({spec})).has_value());
        const ObjectType& t = *objTypeById(id).value();
        EXPECT_EQ(t.footprintRadius, 1920);
        EXPECT_EQ(t.collisionRadius, 1920);
        c.check(t);
        ++id;
    }
    // With no size or terrain class given, the same three raw values must come through unchanged.
    ObjectTypeSpec none{.id = 200};
    none.words = {{0x24, 77}, {0xdc, 5}, {0x1a0, 6}};
    ASSERT_TRUE(objTypeLoad(types::buildMdl({none})).has_value());
    const ObjectType& t = *objTypeById(200).value();
    EXPECT_EQ(t.limits[0], 77);
    EXPECT_EQ(t.footprintRadius, 5);
    EXPECT_EQ(t.collisionRadius, 6);
}

TEST_F(ObjectTypes, TwoTypesNamingOneModelShareItAndOnlyTheFirstOwnsIt) {
    writeModel("rock", 80, {});
    const ObjectTypeSpec a{.id = 1, .nodes = {ModelNode{.name = "rock"}}};
    // The name differs from the first in case as well as extension and must still lead to model
    // 80.
    const ObjectTypeSpec b{.id = 2, .nodes = {ModelNode{.name = "ROCK.gfx"}}};  // extension replaced
    ASSERT_TRUE(objTypeLoad(types::buildMdl({a, b})).has_value());
    const ObjectModelNode* na = objTypeById(1).value()->rootNode;
    const ObjectModelNode* nb = objTypeById(2).value()->rootNode;
    EXPECT_EQ(na->model, nb->model);
    EXPECT_EQ(na->model, modelFind(80));
    // The flag follows load order: the type that brought the model in has it, and the one that
    // found it already there does not.
    EXPECT_TRUE(na->ownsModel);
    EXPECT_FALSE(nb->ownsModel);
}

TEST_F(ObjectTypes, SemanticErrorsStopTheLoadAtTheirRecord) {
    struct Case {
        const char* what;
        std::vector<ObjectTypeSpec> specs;
        ErrorNumber error;
        // Records before the faulty one stay registered, unlike with a damaged file. The duplicate
        // in third place therefore leaves 2, a fault in second place leaves 1.
        uint32_t registered;
        std::u16string line;
    };
    ObjectTypeSpec badShot{.id = 3};
    badShot.words = {{0x2c, 9}};
    // Shot 0 is an unknown shot and an error, whereas effect 0 means no effect.
    ObjectTypeSpec zeroShot{.id = 3};
    zeroShot.words = {{0x2c, 0}};
    ObjectTypeSpec badEmitter{.id = 3};
    badEmitter.words = {{0x168, 0}};
    ObjectTypeSpec badEffect{.id = 3};
    badEffect.words = {{0x254, 6}};
    const ObjectTypeSpec missingModel{.id = 3, .nodes = {ModelNode{.name = "nowhere"}}};
    // The line holds the offending id in decimal. For the missing model it holds the file name
    // that was looked for, with .spr added to the node's name.
    const Case cases[] = {
        {"duplicate id", {{.id = 1}, {.id = 2}, {.id = 1}}, kErrObjTypeDuplicate, 2, u"1"},
        {"unknown shot", {{.id = 1}, badShot}, kErrObjTypeShot, 1, u"9"},
        {"shot 0", {{.id = 1}, zeroShot}, kErrObjTypeShot, 1, u"0"},
        {"emitter shot 0", {{.id = 1}, badEmitter}, kErrObjTypeShot, 1, u"0"},
        {"unknown effect", {{.id = 1}, badEffect}, kErrObjTypeEffect, 1, u"6"},
        {"missing model file", {{.id = 1}, missingModel}, 1, 1, u"nowhere.spr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(objTypeLoad(types::buildMdl(c.specs)).error(), c.error);
        EXPECT_EQ(registeredObjectTypes(), c.registered);
        EXPECT_EQ(line0(), c.line);
        // Id 1 opens every list, so without this the next case would stop at a duplicate.
        objTypeForgetAll();
    }
}

TEST_F(ObjectTypes, AFullTableRefusesTheNextType) {
    std::vector<ObjectTypeSpec> specs;
    // The <= makes one type more than there are slots: ids 1 to 768 fill the table and 769 is
    // refused.
    for (uint32_t i = 0; i <= kObjTypeTableSlots; ++i) specs.push_back({.id = i + 1});
    EXPECT_EQ(objTypeLoad(types::buildMdl(specs)).error(), kErrObjTypeTableFull);
    EXPECT_EQ(registeredObjectTypes(), kObjTypeTableSlots);
    // The argument is the size of the table, not the refused id 769.
    EXPECT_EQ(line0(), u"768");
}

// Each damage is refused whole: nothing of the file is registered.
TEST_F(ObjectTypes, DamagedFilesAreRefusedWhole) {
    writeModel("hull", 70, {});
    const ObjectTypeSpec first{.id = 1};
    // The root has two children, so the damages below can spoil the child count, a child offset
    // and the shape of the tree.
    const ObjectTypeSpec second{
        .id = 2, .nodes = {ModelNode{.children = {1, 2}, .name = "hull"}, ModelNode{.kind = 1}, ModelNode{.kind = 2}}};
    types::MdlLayout layout;
    const std::vector<uint8_t> good = types::buildMdl({first, second}, &layout);
    // The damages to record fields go into the second record. A loader that registered as it read
    // would already have taken the first, so the count of 0 below shows that the whole file is
    // checked beforehand.
    const uint32_t rec = layout.records[1];
    // Seen from the root node, the child count is at 0x14, the child offsets start at 0x18 and the
    // name is at 0x38. Writing root to 0x1c makes the second child the root itself, a loop that a
    // walk down the tree would not leave.
    const uint32_t root = layout.nodes[1][0];
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    using types::put32;
    // Several values sit just past a limit: a count of 3 for two records, class 24 after 23, or a
    // root node 8 bytes before the end, where no node fits. A record length equal to the file size
    // runs past the end because the record does not start at 0. Terrain class 0x7fffffff would
    // overflow a signed index if an offset were added before the range check.
    const Damage damages[] = {
        {"magic", [](auto& f) { f[0] = 'x'; }},
        {"version", [](auto& f) { put32(f, 0x0c, kObjTypeMagicVersion + 1); }},
        {"short header", [](auto& f) { f.resize(0x100); }},
        {"count beyond the records", [](auto& f) { put32(f, 0xb0, 3); }},
        {"count of all ones", [](auto& f) { put32(f, 0xb0, 0xffffffffu); }},
        {"record too short", [&](auto& f) { put32(f, rec, 0x27c); }},
        {"record beyond the file", [&](auto& f) { put32(f, rec, static_cast<uint32_t>(f.size())); }},
        {"class 24", [&](auto& f) { put32(f, rec + 0x4c, 24); }},
        {"armour class 8", [&](auto& f) { put32(f, rec + 0x5c, 8); }},
        {"site rule 5", [&](auto& f) { put32(f, rec + 0x278, 5); }},
        {"size class 8", [&](auto& f) { put32(f, rec + 0x260, 8); }},
        {"terrain class past its table", [&](auto& f) { put32(f, rec + 0x264, 7); }},
        {"largest terrain class", [&](auto& f) { put32(f, rec + 0x264, 0x7fffffff); }},
        {"water terrain class past its table", [&](auto& f) {
             // Rule 1 reads T[t + 11], so class 6 already asks for T[17]. Rule 0 reads T[t + 10]
             // and accepts class 6, which ends at T[16].
             put32(f, rec + 0x278, 1);
             put32(f, rec + 0x264, 6);
         }},
        {"technology 256", [&](auto& f) { put32(f, rec + 0x1c0, 256); }},
        {"root node outside", [&](auto& f) { put32(f, rec + 0x64, static_cast<uint32_t>(f.size()) - 8); }},
        {"seven children", [&](auto& f) { put32(f, root + 0x14, 7); }},
        {"child outside", [&](auto& f) { put32(f, root + 0x18, 0xfffffff0u); }},
        {"node its own child", [&](auto& f) { put32(f, root + 0x1c, root); }},
        {"name without end", [&](auto& f) {
             // The file is cut 8 bytes into the name and those bytes are filled, so no terminating
             // zero is left before the end.
             f.resize(root + 0x38 + 8);
             for (uint32_t i = 0; i < 8; ++i) f[root + 0x38 + i] = 'a';
             // The size in the header follows the cut; otherwise the wrong size could be the
             // reason for the refusal.
             put32(f, 0x04, static_cast<uint32_t>(f.size()));
         }},
        {"empty name", [&](auto& f) { f[root + 0x38] = 0; }},
    };
    // The undamaged file must load, or the refusals below would prove nothing. Forgetting its
    // types brings the count back to 0.
    ASSERT_TRUE(objTypeLoad(good).has_value());
    objTypeForgetAll();
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // A fresh copy keeps one damage from hiding behind an earlier one.
        std::vector<uint8_t> file = good;
        d.apply(file);
        EXPECT_EQ(objTypeLoad(file).error(), kErrObjTypeFile);
        EXPECT_EQ(registeredObjectTypes(), 0u);
    }
}

// The routines of a row of class slots, taken out or put back.
template <class Row>
auto routinesOf(const Row& row) {
    // The routine type differs from row to row, so it is taken from the row's own slots. The
    // result is a copy that later changes to the row do not reach.
    std::array<typename Row::value_type::Routine, kObjectClassCount> r{};
    for (uint32_t c = 0; c < kObjectClassCount; ++c) r[c] = row[c].get();
    return r;
}
template <class Row, class Routines>
void putRoutines(Row& row, const Routines& r) {
    // The array must hold a routine for each class, as routinesOf returns it.
    for (uint32_t c = 0; c < kObjectClassCount; ++c) row[c].set(r[c]);
}

// The rows this case checks as the program starts, before any case installs
// the classes' own methods (the level load and many fixtures do, for good).
struct CheckedRows {
    // The member types follow the table, so a changed routine signature needs no change here.
    decltype(routinesOf(objectClassMethods.clsThink)) think;
    decltype(routinesOf(objectClassMethods.clsCheckPosition)) position;
    decltype(routinesOf(objectClassMethods.clsCheckPlacement)) placement;
    decltype(routinesOf(objectClassMethods.clsUnmarkFootprint)) unmark;
    static CheckedRows now() {
        const ObjectClassMethods& m = objectClassMethods;
        // The braces fill the members in order of declaration. A row added to the struct has to be
        // added here in the same place, and in put as well.
        return {routinesOf(m.clsThink), routinesOf(m.clsCheckPosition), routinesOf(m.clsCheckPlacement),
                routinesOf(m.clsUnmarkFootprint)};
    }
    void put() const {
        ObjectClassMethods& m = objectClassMethods;
        putRoutines(m.clsThink, think);
        putRoutines(m.clsCheckPosition, position);
        putRoutines(m.clsCheckPlacement, placement);
        putRoutines(m.clsUnmarkFootprint, unmark);
    }
};
// Initialised at namespace scope, before main starts the test runner.
const CheckedRows kRowsAtStart = CheckedRows::now();

TEST(ClassTables, HoldTheirValuesAndEveryMethodDefaultsToNoBehaviour) {
    // Whatever cases before this one installed, the defaults are checked on
    // the table as it started, and what was there comes back after.
    struct Restore {
        // A member initialiser runs before the constructor body, so the installed rows are saved
        // before the starting ones replace them.
        CheckedRows kept = CheckedRows::now();
        Restore() { kRowsAtStart.put(); }
        // The destructor also runs when the case is left early, so later cases find the rows they
        // expect.
        ~Restore() { kept.put(); }
    } restore;
    EXPECT_EQ(ClassSightBits[18], 0xa0u);
    EXPECT_EQ(ClassEnergyPriority[11], 0x1200u);
    EXPECT_EQ(ClassTargetPriority[18], 0x1800u);
    EXPECT_EQ(ClassPickKind[13], 1u);
    for (uint32_t c = 0; c < kObjectClassCount; ++c) {
        // Thinking and unmarking are compared by identity. The position and placement defaults are
        // called with null pointers, so they must answer without touching their arguments: true
        // for a position, 0 for a placement.
        EXPECT_TRUE(objectClassMethods.clsThink[c].holds(clsNoAction));
        EXPECT_TRUE(objectClassMethods.clsCheckPosition[c](nullptr, nullptr));
        EXPECT_EQ(objectClassMethods.clsCheckPlacement[c](nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0), 0);
        EXPECT_TRUE(objectClassMethods.clsUnmarkFootprint[c].holds(clsDefaultUnmarkFootprint));
    }
}

}  // namespace
