// Selections: adding, removing, the formation offsets, the queries on the
// local selection and units leaving every selection when destroyed.
#include "session/selection.h"

#include "command_fixture.h"
#include "world/object_pool.h"

namespace {

using namespace command_test;

// Checks selections as fixed lists of 32 unit slots. The tests make units with the fixture's make,
// put them in a list with selAdd and read back slots, centre and formation offsets. Adding
// refreshes the offsets, while removing only empties a slot. Queries that take no list read
// selectionOf(0), so tests fill that one before asking, and recordPosition with its two globals
// replaces a class's position check to show where a unit stood when asked.
class SelectionTest : public Commands {};

TEST_F(SelectionTest, AddKeepsOneCopyAndAFullListIgnoresMore) {
    Selection list{};
    std::vector<UnitRecord*> units;
    for (int32_t i = 0; i < 33; ++i) units.push_back(make(kTank, 1, 1000 * i, 0));
    for (int32_t i = 0; i < 32; ++i) selAdd(units[i], list);
    selAdd(units[0], list);
    EXPECT_EQ(members(list), 32u);
    // The 33rd stays out, but the offsets are made again: shift a member and
    // add the extra unit.
    units[0]->node->world.t[0] = 32000 * 31 + 1000;
    selAdd(units[32], list);
    EXPECT_FALSE(selListContains(units[32], list));
    const Vec3 centre = *selCentreOf(list);
    // An offset is the centre minus the unit's position. Before the shift it was 496000 / 32 - 0 =
    // 15500; with the unit at 993000 the centre is 1489000 / 32 = 46531, giving -946469, so an
    // offset left from the earlier adds would fail here.
    EXPECT_EQ(units[0]->formationOffset.x, centre.x - units[0]->node->world.t[0]);
}

TEST_F(SelectionTest, RemoveLeavesAHoleAndTheOffsetsAsTheyWere) {
    UnitRecord* a = make(kTank, 1, 0, 0);
    UnitRecord* b = make(kTank, 1, 3000, 600);
    Selection& list = selectionOf(0);
    selAdd(a, list);
    selAdd(b, list);
    // The centre of (0, 0) and (3000, 600) is (1500, 300), so the two offsets mirror each other.
    EXPECT_EQ(a->formationOffset, (WorldPoint{1500, 300}));
    EXPECT_EQ(b->formationOffset, (WorldPoint{-1500, -300}));
    selRemove(a, list);
    // The slot is emptied and b stays at index 1, so code walking a selection must step over null
    // entries instead of stopping at the first.
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(selFirst(), b);
    // Made again for b alone, the offset would be (0, 0).
    EXPECT_EQ(b->formationOffset, (WorldPoint{-1500, -300}));
}

TEST_F(SelectionTest, CentreTruncatesTowardZeroAndFailsWhenEmpty) {
    EXPECT_FALSE(selCentre().has_value());
    UnitRecord* a = make(kTank, 1, -7, 10);
    selAdd(a, selectionOf(0));
    EXPECT_EQ(selCentre()->x, -7);
    selAdd(make(kTank, 1, 0, 0), selectionOf(0));
    // Rounding down would give -4.
    EXPECT_EQ(selCentre()->x, -3);  // -7 / 2
    EXPECT_EQ(selCentre()->y, 5);
}

TEST_F(SelectionTest, QueriesOnTheLocalSelection) {
    // Empty: owned and repairer-like tests pass, the factory group fails.
    EXPECT_TRUE(selAllOwnedBy(1));
    EXPECT_FALSE(selIsOwnFactoryGroup(1));
    EXPECT_FALSE(selAny());
    EXPECT_FALSE(selCanMove());
    UnitRecord* f1 = make(kFactory, 1, 0, 0);
    UnitRecord* f2 = make(kFactory, 1, 5000, 0);
    selAdd(f1, selectionOf(0));
    EXPECT_TRUE(selCanMove());  // one factory takes a rally point
    EXPECT_EQ(selProducerKind(), 0x4u);
    selAdd(f2, selectionOf(0));
    EXPECT_FALSE(selCanMove());
    selAdd(make(kTank, 2, 0, 9000), selectionOf(0));
    // The tank belongs to player 2, so this query does not ask who owns the mobile unit.
    EXPECT_TRUE(selCanMove());
    EXPECT_FALSE(selAllOwnedBy(1));
    selClear(selectionOf(0));
    UnitRecord* airfield = make(kAirfield, 1, 0, 0);
    selAdd(airfield, selectionOf(0));
    EXPECT_EQ(selProducerKind(), 0x8u);
    EXPECT_FALSE(selIsOwnFactoryGroup(1));
    // The airfield counts as a factory group only with this state word set; its class alone was
    // not enough above.
    objClassWord(*airfield->lead, kAirfieldStateWord) = 1;
    EXPECT_TRUE(selIsOwnFactoryGroup(1));
    EXPECT_FALSE(selIsOwnFactoryGroup(2));
}

bool seenAt = false;
int32_t testedX = 0;
bool recordPosition(ObjectRecord* lead, ViewRecord*) {
    testedX = lead->node->world.t[0];
    return seenAt;
}

TEST_F(SelectionTest, ActionAtAPointTriesTheFirstMobileMemberThere) {
    EXPECT_FALSE(selCheckActionAt(&view, 0, 0));  // empty
    UnitRecord* factory = make(kFactory, 1, 0, 0);
    selAdd(factory, selectionOf(0));
    EXPECT_FALSE(selCheckActionAt(&view, 0, 0));  // a factory, but no movement grid
    UnitRecord* tank = make(kTank, 1, 700, 800);
    selAdd(tank, selectionOf(0));
    SlotOverride<std::remove_reference_t<decltype(objectClassMethods.clsCheckPosition[2])>> check{objectClassMethods.clsCheckPosition[2],
                                                                         recordPosition};
    seenAt = true;
    EXPECT_TRUE(selCheckActionAt(&view, 5000, 6000));
    // The check saw the unit at the requested 5000, not at its own 700: the unit is moved there
    // for the question.
    EXPECT_EQ(testedX, 5000);
    seenAt = false;
    EXPECT_FALSE(selCheckActionAt(&view, 5000, 6000));
    // Read after a refusal, so the position must be restored on that path too.
    EXPECT_EQ(tank->node->world.t[0], 700);  // put back
    EXPECT_EQ(tank->node->world.t[1], 800);
}

TEST_F(SelectionTest, SameTypeAddsEveryUnitOfTypeAndOwner) {
    UnitRecord* a = make(kTank, 1, 0, 0);
    UnitRecord* b = make(kTank, 1, 2000, 0);
    UnitRecord* other = make(kTank, 2, 4000, 0);
    UnitRecord* factory = make(kFactory, 1, 6000, 0);
    Selection list{};
    selAddSameType(b, list, &view);
    EXPECT_TRUE(selListContains(a, list));
    EXPECT_TRUE(selListContains(b, list));
    EXPECT_FALSE(selListContains(other, list));
    EXPECT_FALSE(selListContains(factory, list));
}

TEST_F(SelectionTest, ADestroyedUnitLeavesEverySelection) {
    UnitRecord* a = make(kTank, 1, 0, 0);
    selAdd(a, selectionOf(0));
    // The same unit sits in two participants' lists, so clearing only the local one would leave a
    // pointer to a destroyed unit.
    selAdd(a, selectionOf(1));
    unitDestroy(a, &view);
    EXPECT_EQ(members(selectionOf(0)), 0u);
    EXPECT_EQ(members(selectionOf(1)), 0u);
}

}  // namespace
