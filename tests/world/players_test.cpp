// Players: the new game's records, the economy step (resource fields,
// energy supply, shortage messages, statistics), technologies, unit groups,
// attack alerts, the bounded lists, the stored layout, the opponents'
// schedule, diplomacy and score.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <vector>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "support/map_builder.h"
#include "support/slot_override.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/unit_types.h"

namespace {

// Filled by recordMessage, which the fixture puts into the queueVideoMessage slot. SetUp empties
// it, and a test with several phases clears it between them so that counts and indexes start again
// at 0.
std::vector<PlayerVideoMessage> messages;
void recordMessage(const PlayerVideoMessage& m) { messages.push_back(m); }

// Game speed as playerTick sees it: tickSession.gameSpeed points here, so a test sets it before
// the call. SetUp puts it back to 1 because the variable outlives the single test.
uint32_t speed = 1;

// A unit standing on the active list, built by hand: its node, its lead
// object, the lead's type and up to two children.
struct Piece {
    // The parts point at each other once addUnit has wired them, so a Piece must stay at its
    // address for as long as it is on the active list.
    SceneNode node{};
    ObjectRecord object{};
    UnitRecord unit{};
    ObjectType type{};
    // addUnit leaves the children alone; a test that wants them hangs them into object.slots and
    // sets attachmentCount itself.
    std::array<ObjectRecord, 2> children{};
    std::array<ObjectType, 2> childTypes{};
};

// playerInstallRoutines for the life of the object; every slot it fills is
// put back afterwards.
class Installed {
public:
    // The members below are initialised before this body runs, so they already hold the earlier
    // routines when the slots are overwritten.
    Installed() { playerInstallRoutines(); }
    // A slot that playerInstallRoutines comes to fill needs a line here and a saved member below,
    // or its routine stays in place for the tests that follow.
    ~Installed() {
        unitTypeRoutines.objTypeTechKnown.set(tech_);
        unitRoutines.playerForgetUnit.set(forget_);
        unitRoutines.productionQueued.set(queued_);
        unitRoutines.unitGrantTypeTechs.set(grant_);
        tickWorkRoutines.playerTick.set(tick_);
        tickWorkRoutines.playerShowStocks.set(stocks_);
        tickWorkRoutines.playerShareTechs.set(share_);
        tickWorkRoutines.aiSchedule.set(ai_);
        objectPoolRoutines.buildPanelForget.set(panels_);
        unitLookRoutines.playerInPlay.set(inPlay_);
        unitLookRoutines.playerColour.set(colour_);
    }
    // A copy would carry the same saved routines and put them back at its own end, while the first
    // object still counts on the installed ones.
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    // Read through get() by the default member initialiser, before the constructor body installs
    // anything. Moving these reads into the body after playerInstallRoutines would save the new
    // routines instead.
    decltype(unitTypeRoutines.objTypeTechKnown)::Routine tech_ = unitTypeRoutines.objTypeTechKnown.get();
    decltype(unitRoutines.playerForgetUnit)::Routine forget_ = unitRoutines.playerForgetUnit.get();
    decltype(unitRoutines.productionQueued)::Routine queued_ = unitRoutines.productionQueued.get();
    decltype(unitRoutines.unitGrantTypeTechs)::Routine grant_ = unitRoutines.unitGrantTypeTechs.get();
    decltype(tickWorkRoutines.playerTick)::Routine tick_ = tickWorkRoutines.playerTick.get();
    decltype(tickWorkRoutines.playerShowStocks)::Routine stocks_ = tickWorkRoutines.playerShowStocks.get();
    decltype(tickWorkRoutines.playerShareTechs)::Routine share_ = tickWorkRoutines.playerShareTechs.get();
    decltype(tickWorkRoutines.aiSchedule)::Routine ai_ = tickWorkRoutines.aiSchedule.get();
    decltype(objectPoolRoutines.buildPanelForget)::Routine panels_ = objectPoolRoutines.buildPanelForget.get();
    decltype(unitLookRoutines.playerInPlay)::Routine inPlay_ = unitLookRoutines.playerInPlay.get();
    decltype(unitLookRoutines.playerColour)::Routine colour_ = unitLookRoutines.playerColour.get();
};

class Players : public testing::Test {
protected:
    // The memory system lives for the whole suite, while the pools and tables allocated in SetUp
    // are made and freed for each test.
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }

    void SetUp() override {
        messages.clear();
        speed = 1;
        ASSERT_TRUE(objPoolAlloc().has_value());
        ASSERT_TRUE(unitTableAllocBlock(&view).has_value());
        ASSERT_TRUE(playerInitAll().has_value());
        // Player 1 is the local one unless a test changes it. Messages are checked against this:
        // what happens to other players is expected to stay silent.
        view.localPlayerIndex = 1;
        // The session is a global, so its old value is kept and TearDown puts it back; its
        // pointers would otherwise go on naming members of a fixture that is gone.
        savedSession = tickSession;
        tickSession = {};
        // Calls that take no view, such as playerCanResearch or the installed tick routines, have
        // this as their way to the units that addUnit links.
        tickSession.view = &view;
        // Points at the fixture's member, so a test raises a session flag by writing sessionFlags,
        // with no further call.
        tickSession.sessionFlags = &sessionFlags;
        tickSession.gameSpeed = &speed;
        // 1 is not a multiple of 128, so an ordinary playerTick does not fall on a statistics
        // tick. Tests that want one set the count themselves.
        simClock.TickCount = 1;
    }
    void TearDown() override {
        tickSession = savedSession;
        // Some tests point this at an array on their own stack, which is gone by now.
        levelTechRecords = nullptr;
        // The table is global but the types belong to this fixture. Clearing just the slots that
        // point into `types` leaves other entries alone and keeps no pointer to a destroyed type.
        for (UnitType*& slot : UnitTypeTable) {
            for (UnitType& own : types) {
                if (slot == &own) slot = nullptr;
            }
        }
        unitTableFree();
        objPoolFree();
        playerFreeWorkBuffers();
    }

    // A unit of the player whose lead has the class and energy demand.
    Piece& addUnit(uint32_t owner, uint32_t objectClass, int32_t demand, int32_t x = 0, int32_t y = 0) {
        // emplace_back on a deque does not move the elements already there, so the Piece
        // references a test holds and the list links between nodes stay valid as more units are
        // added.
        Piece& p = pieces.emplace_back();
        p.type.objectClass = objectClass;
        p.object.type = &p.type;
        p.object.node = &p.node;
        p.object.unit = &p.unit;
        p.object.energyDemand = demand;
        // The wiring goes both ways: the unit names its lead and node, the object its unit and
        // node, and the node its owner. A walk that starts at a list node can thus reach the
        // owner, type and energy demand.
        p.unit.lead = &p.object;
        p.unit.node = &p.node;
        p.unit.owner = owner;
        p.node.kind = kNodeKindUnitPart;
        p.node.owner = &p.object;
        p.node.world.t[0] = x;
        p.node.world.t[1] = y;
        // Appended at the end of the active list.
        SceneNode** link = &view.activeHead;
        // `link` is the address of the pointer to fill, first the list head and then some node's
        // next, so an empty list needs no case of its own. `prev` trails one node behind and stays
        // null when the new node is the first.
        SceneNode* prev = nullptr;
        while (*link != nullptr) {
            prev = *link;
            link = &(*link)->next;
        }
        *link = &p.node;
        p.node.prev = prev;
        return p;
    }

    // The bytes stay in the `map` member because view.map points into them. A second call in one
    // test replaces the map, and the claims written into the old one go with it.
    void useMap(uint32_t width, uint32_t height, const MapCellRule& rule) {
        map = buildMap(width, height, 0, rule);
        view.map = reinterpret_cast<MapRecord*>(map.data());
    }
    // Built anew from view.map on each call, so it follows a later useMap. Without a map it must
    // not be called.
    MapCell cell(uint32_t row, uint32_t column) { return MapRecordView::of(view.map).cell(row, column); }
    void claim(uint32_t row, uint32_t column, uint32_t weight, uint32_t owner, CellFlags resource,
               uint32_t object = 0) {
        // One word holds the whole claim: the weight from bit 24, the owner from bit 13 and the
        // resource flag below. Weight 0x40 for player 1 gives 0x40000000 | 0x2000 | resource.
        cell(row, column).setWord(kCellExtractorClaim, (weight << 24) | (owner << 13) | resource);
        // The second word names the extractor object by its pool offset; the default 0 is for
        // claims where the test does not look at the extractor.
        cell(row, column).setWord(kCellClaimingExtractor, object);
    }
    // Takes the first empty slot of the global table, so a type can be looked up by its id. With
    // no empty slot left the type is still made but not entered. TearDown takes the entries out
    // again.
    UnitType& addType(uint32_t id) {
        UnitType& t = types.emplace_back();
        t.id = id;
        for (UnitType*& slot : UnitTypeTable) {
            if (slot == nullptr) {
                slot = &t;
                break;
            }
        }
        return t;
    }

    // Zeroed, so a test begins with an empty active list and no map; playerTick then runs without
    // resource fields until useMap is called.
    ViewRecord view{};
    uint32_t sessionFlags = 0;
    TickSession savedSession{};
    Bytes map;
    // A deque and not a vector: units are linked by address, and a vector would move them when it
    // grows.
    std::deque<Piece> pieces;
    std::deque<UnitType> types;
    // A member, so the recorder is in place for the whole test, including the parts of SetUp that
    // run game code.
    SlotOverride<decltype(playerRoutines.queueVideoMessage)> messages_{playerRoutines.queueVideoMessage, recordMessage};
};

PlayerRecord& player(uint32_t p) { return playerWorld.records[p]; }

// ---- New game ----------------------------------------------------------------------------

TEST_F(Players, ANewGameGivesEveryPlayerItsStartValues) {
    // The values are spoiled first, so the zeros checked below come from the second playerInitAll
    // and not from the one in SetUp.
    playerWorld.AttackMatrix[3][4] = 77;
    player(2).stockA = 99;
    simClock.gameClock.store(1234);
    ASSERT_TRUE(playerInitAll().has_value());
    EXPECT_EQ(playerWorld.AttackMatrix[3][4], 0u);
    EXPECT_EQ(simClock.gameClock.load(), 0u);
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        const PlayerRecord& r = player(p);
        // A player's own bit plus bit 0: player 2 starts with 0b101, and player 0, where both are
        // the same bit, with 1.
        EXPECT_EQ(r.allianceMask, (1u << p) | 1u);
        // Bit 0 set means technology 0 is known from the start; the research test relies on it.
        EXPECT_EQ(r.techs[0], 1u);
        EXPECT_EQ(playerRelation(p, p), kRelSelf);
        for (uint32_t q = 0; q < kPlayerCount; ++q) {
            if (q != p) {
                EXPECT_EQ(playerRelation(p, q), kRelNeutral);
            }
        }
        EXPECT_EQ(r.alert1Pos, (WorldPoint{-0xc000, 0}));
        EXPECT_EQ(r.alert2Pos, (WorldPoint{-0xc000, 0}));
        EXPECT_EQ(r.alarmSteps, 0x11);
        EXPECT_EQ(r.energyBase, 640);
        EXPECT_EQ(r.energyCapacity, 640);
        EXPECT_EQ(r.capacityA, 4000);
        EXPECT_EQ(r.capacityB, 4000);
        EXPECT_EQ(r.incomeWeight, 0x100);
        EXPECT_EQ(r.stockA, 0);
    }
    // Relations are packed four bits to a player, with player q in bits 4q to 4q+3. Self is 0xf
    // and neutral is 1, so the f stands at digit 0 for player 0, digit 2 for player 2 and digit 7
    // for player 7.
    EXPECT_EQ(player(0).relations, 0x1111111fu);
    EXPECT_EQ(player(2).relations, 0x11111f11u);
    EXPECT_EQ(player(7).relations, 0xf1111111u);
    ASSERT_NE(playerWorld.statistics, nullptr);
    // The buffer starts with zeros and ends with 0xffffffff. The statistics test uses that last
    // word as its sign that nothing was written past the records.
    EXPECT_EQ(loadLe32(playerWorld.statistics), 0u);
    EXPECT_EQ(loadLe32(playerWorld.statistics + kStatBufferBytes - 4), 0xffffffffu);
}

TEST_F(Players, TheUnitLooksFollowThePlayersInPlayAndTheirColourWords) {
    Installed installed;
    // States 1, 2 and 3 count as in play and 0 does not, so the expected list is true for players
    // 1, 3 and 5.
    playerWorld.PlayerStates = {0, 1, 0, 3, 0, 2, 0, 0};
    player(1).colour = 11;
    player(3).colour = 2;
    // Colour 0 is a value like the others here and must come back as 0 for a player who is in
    // play.
    player(5).colour = 0;
    const std::array<bool, kPlayerCount> inPlay = {false, true, false, true, false, true, false, false};
    for (uint32_t p = 0; p < kPlayerCount; ++p) EXPECT_EQ(unitLookRoutines.playerInPlay(p), inPlay[p]) << p;
    EXPECT_EQ(unitLookRoutines.playerColour(1), 11u);
    EXPECT_EQ(unitLookRoutines.playerColour(3), 2u);
    EXPECT_EQ(unitLookRoutines.playerColour(5), 0u);
}

// ---- Resource fields ---------------------------------------------------------------------

TEST_F(Players, ExtractorsShareTheirFieldByWeightIncomeWeightAndGameSpeed) {
    // Resource A on rows 0..9 (100 cells), resource B on rows 10..11 (20 cells).
    useMap(10, 12, [](uint32_t row, uint32_t) {
        return MapCellSpec{.flags = row < 10 ? kCellResourceA : kCellResourceB};
    });
    speed = 3;
    // The address of `pieces` just makes the node pointer non-null; no SceneNode lies there. The
    // object is not on the active list either, so the claim's offset is what leads to it.
    objectPool.objects[4].node = reinterpret_cast<SceneNode*>(&pieces);  // an extractor with a node
    // Static because the lambda must have no captures to fit the slot; the same holds for the
    // other static locals used by overrides in these tests.
    static int32_t yield = 0;
    SlotOverride<decltype(playerRoutines.extractorRecordYield)> yield_{
        playerRoutines.extractorRecordYield, [](ObjectRecord* o, int32_t amount) {
            if (o == &objectPool.objects[4]) yield = amount;
        }};
    // The single claim on a field of 100 cells. Twice the cell count is shared among the claims,
    // which gives the 200 in the sum below.
    claim(2, 3, 0x40, 1, kCellResourceA, objOffset(&objectPool.objects[4]));
    playerTick(&view);
    // 200 x 0x40 x 0x100 >> 15 = 100 per step, 300 into the store at speed 3.
    EXPECT_EQ(player(1).incomeA, 100);
    EXPECT_EQ(player(1).stockA, 300);
    EXPECT_EQ(player(1).gatheredA, 300);
    EXPECT_EQ(yield, 300);
    // The step uses up the claims it pays for, both words of them. An extractor that does not
    // claim again earns nothing in the next step.
    EXPECT_EQ(cell(2, 3).word(kCellExtractorClaim), 0u);
    EXPECT_EQ(cell(2, 3).word(kCellClaimingExtractor), 0u);

    // Two extractors (one of them weighed down to half income) share it:
    // 2 x 50 each; a claim for resource B on the A field stays in its cell.
    player(2).incomeWeight = 0x80;
    claim(0, 0, 0x40, 1, kCellResourceA);
    claim(9, 9, 0x40, 2, kCellResourceA);
    // The resource in the claim has to match the field. This one finds no match, so player 3 earns
    // no A from it and the word is still there after the step.
    claim(5, 5, 0x40, 3, kCellResourceB);
    // A field of resource B with one extractor: 2 x 20 cells.
    claim(11, 0, 0x40, 3, kCellResourceB);
    speed = 1;
    playerTick(&view);
    EXPECT_EQ(player(1).incomeA, 50);
    EXPECT_EQ(player(2).incomeA, 25);
    EXPECT_EQ(player(3).incomeA, 0);
    // Comes to 20, all of it from the claim in row 11; the mismatched one in row 5 adds nothing to
    // B.
    EXPECT_EQ(player(3).incomeB, 40 * 0x40 * 0x100 >> 15);
    // 300 from the first step and 50 from this one, now at speed 1.
    EXPECT_EQ(player(1).stockA, 350);
    EXPECT_EQ(cell(5, 5).word(kCellExtractorClaim), (0x40u << 24) | (3u << 13) | kCellResourceB);
    // The visited marks are the step's own: the last pass (resource B)
    // leaves its cells marked.
    EXPECT_NE(cell(10, 7).flags() & kCellVisited, 0u);
    EXPECT_EQ(cell(7, 7).flags() & kCellVisited, 0u);
}

TEST_F(Players, FieldsEndAtTheirEdgesAndFollowTheHexagonalNeighbours) {
    // Two fields of A: column 0..1 of rows 0..3, and a lone cell (3, 5).
    // Row r's span reaches one past its right end in the row above and one
    // before its left end in the row below.
    useMap(8, 5, [](uint32_t row, uint32_t column) {
        // The first field has 4 x 2 = 8 cells, the second has 1, with empty columns 2 to 4 between
        // them.
        const bool a = (row < 4 && column < 2) || (row == 3 && column == 5);
        return MapCellSpec{.flags = a ? kCellResourceA : 0u};
    });
    claim(0, 0, 0x40, 1, kCellResourceA);
    claim(3, 5, 0x40, 2, kCellResourceA);
    playerTick(&view);
    // With weight 0x40 and income weight 0x100 the factor is 0x4000 / 0x8000, or one half. A lone
    // extractor therefore earns exactly as much as its field has cells: 8 here and 1 for the other
    // field.
    EXPECT_EQ(player(1).incomeA, 2 * 8 * 0x40 * 0x100 >> 15);
    EXPECT_EQ(player(2).incomeA, 2 * 1 * 0x40 * 0x100 >> 15);

    // Cells touching only through the lattice's diagonal: (1, 3) and (2, 2)
    // are neighbours (the row below starts one before), (1, 3) and (2, 4) not.
    useMap(6, 4, [](uint32_t row, uint32_t column) {
        // (2, 5) lies apart from the pair. Were it joined to the field, the income below would be
        // 3 instead of 2.
        const bool a = (row == 1 && column == 3) || (row == 2 && (column == 2 || column == 5));
        return MapCellSpec{.flags = a ? kCellResourceA : 0u};
    });
    // Clearing the record also sets incomeWeight to 0, and the weight is a factor of the income.
    // It has to be put back before the step, or the result would be 0 whatever the field looks
    // like.
    player(1) = {};
    player(1).incomeWeight = 0x100;
    claim(1, 3, 0x40, 1, kCellResourceA);
    playerTick(&view);
    EXPECT_EQ(player(1).incomeA, 2 * 2 * 0x40 * 0x100 >> 15);
}

TEST_F(Players, AFieldKeepsItsFirst2048ClaimsAndTheBorderRingStopsIt) {
    useMap(60, 50, [](uint32_t row, uint32_t column) {
        CellFlags flags = kCellResourceA;
        // Row 49 carries the resource flag as well, so it is the border flag alone that keeps its
        // 60 cells out of the field.
        if (row == 49) flags |= kCellLastRow;
        (void)column;
        return MapCellSpec{.flags = flags};
    });
    for (uint32_t row = 0; row < 50; ++row) {
        // A claim in all 3000 cells, border included, each with the smallest weight.
        for (uint32_t column = 0; column < 60; ++column) claim(row, column, 1, 1, kCellResourceA);
    }
    playerTick(&view);
    uint32_t left = 0;
    for (uint32_t row = 0; row < 50; ++row) {
        for (uint32_t column = 0; column < 60; ++column) left += cell(row, column).word(kCellExtractorClaim) != 0;
    }
    // 2940 cells in the field (the last row is border), 2048 claims taken.
    EXPECT_EQ(left, 60u + 2940u - 2048u);
    // The expected value is 0. The share is 2 x (2940 / 2048) = 2 in whole numbers, and 2 x 1 x
    // 0x100 >> 15 is 0 for each claim before the sum is taken. Adding first and shifting
    // afterwards would give 2048 x 512 >> 15 = 32.
    EXPECT_EQ(player(1).incomeA, 2048 * ((2 * (2940 / 2048) * 1 * 0x100) >> 15));
}

TEST_F(Players, AStockAboveItsCapacityIsCutBackInTheSameStep) {
    player(3).stockA = 5000;
    // One over the limit, to pin the edge: 4001 is cut to 4000.
    player(3).stockB = 4001;
    player(4).stockB = -32;  // in debt: not a full store
    player(4).energyBase = 0;
    playerTick(&view);
    EXPECT_EQ(player(3).stockA, 4000);
    EXPECT_EQ(player(3).stockB, 4000);
    EXPECT_EQ(player(4).stockB, -32);
}

TEST_F(Players, TheEconomyStepCountsDownTimersAndCoolsTheGrudges) {
    // A step keeps seven eighths of a grudge: 0x100 x 7 / 8 = 0xe0. The corners [0][0] and [7][7]
    // are checked to show that the whole matrix is covered.
    for (auto& row : playerWorld.AttackMatrix) row.fill(0x100);
    // 0xffffffff x 7 wraps to 0xfffffff9, and an eighth of that is 0x1fffffff. The multiplication
    // comes first and in 32 bits; a wider type or dividing first would give another result.
    playerWorld.AttackMatrix[2][3] = 0xffffffffu;  // the product wraps as written
    player(1).overloadTimer = 2;  // reset: nothing is missing
    player(1).shortageTimer = 2;
    player(1).alert1Countdown = 1;
    // A countdown that is already 0 stays there and does not go on to -1.
    player(1).alert2Countdown = 0;
    playerTick(&view);
    EXPECT_EQ(playerWorld.AttackMatrix[0][0], 0xe0u);
    EXPECT_EQ(playerWorld.AttackMatrix[7][7], 0xe0u);
    EXPECT_EQ(playerWorld.AttackMatrix[2][3], (0xffffffffu * 7u) / 8u);
    // From 2 straight to 0, a reset and not a count of one; the shortage timer next to it, also
    // set to 2, goes to 1.
    EXPECT_EQ(player(1).overloadTimer, 0);
    EXPECT_EQ(player(1).shortageTimer, 1);
    EXPECT_EQ(player(1).alert1Countdown, 0);
    EXPECT_EQ(player(1).alert2Countdown, 0);
    // Counts up from the 0x11 of a new game, unlike the timers around it.
    EXPECT_EQ(player(1).alarmSteps, 0x12);
}

TEST_F(Players, EveryPlayerWithNothingMissingHasItsOverloadTimerReset) {
    // Player 1 is the local one; 3 and 4 are not. Player 4 lacks energy.
    addUnit(4, 11, 5000);
    // A demand of 5000 cannot be met by 1000, so player 4 has energy missing. Its timer takes the
    // ordinary step from 30 to 29, while players 1 and 3, who lack nothing, drop to 0.
    player(4).energyCapacity = 1000;
    for (uint32_t p : {1u, 3u, 4u}) player(p).overloadTimer = 30;
    playerTick(&view);
    EXPECT_EQ(player(1).overloadTimer, 0);
    EXPECT_EQ(player(3).overloadTimer, 0);
    EXPECT_GT(player(4).energyMissing, 0);
    EXPECT_EQ(player(4).overloadTimer, 29);
    // Player 4 is in trouble but is not the local player, so no film is queued.
    EXPECT_TRUE(messages.empty());
}

// ---- Energy --------------------------------------------------------------------------------

TEST_F(Players, EnergyGoesToTheConsumersInClassOrderAndSmallerOnesStillGetIt) {
    // The capacity of 1000 is not what limits the supply here. With stock B at 0 nothing can be
    // drawn beyond the base of 640, and that is what the three consumers share.
    player(1).energyCapacity = 1000;
    // In list order: priority 0x100, 0x800, 0x1200.
    Piece& low = addUnit(1, 4, 100);
    Piece& mid = addUnit(1, 13, 400);
    Piece& high = addUnit(1, 11, 400);
    // Starts out marked unpowered, so the check below proves that a supplied consumer has the mark
    // taken off.
    low.object.flags = kObjUnpowered;
    playerTick(&view);
    EXPECT_EQ(high.object.flags & kObjUnpowered, 0u);
    // The class 11 unit takes 400 of the 640, which leaves 240. That is too little for this 400,
    // so it is passed over, and the 100 of the unit after it still fits.
    EXPECT_EQ(mid.object.flags & kObjUnpowered, kObjUnpowered);
    EXPECT_EQ(low.object.flags & kObjUnpowered, 0u);
    // 400 + 100 supplied and 400 missing. The whole demand of 900 is within the capacity of 1000,
    // so the message is the shortage and not the overload.
    EXPECT_EQ(player(1).energyUsed, 500);
    EXPECT_EQ(player(1).energyMissing, 400);
    EXPECT_EQ(player(1).stockB, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].film, kFilmEnergyShortage);
    EXPECT_EQ(messages[0].priority, 3u);
}

TEST_F(Players, EnergyBeyondTheBaseIsDrawnFromResourceBAtGameSpeed) {
    speed = 2;
    player(2).stockB = 100;
    player(2).energyCapacity = 1000;
    UnitType defence{};
    // A pending construction draws 16 for each point of this rating, so 5 gives 0x50. `other`,
    // with no rating, still costs 0x10.
    defence.aiRatings[1] = 5;
    UnitType other{};
    player(2).pending[0] = &defence;
    player(2).pending[1] = &other;
    player(2).pendingCount = 2;
    addUnit(2, 11, 500);
    addUnit(2, 9, 300);
    // A recycled unit and player 0 draw nothing.
    addUnit(2, 11, 300).object.flags = kObjRecycling;
    // Player 0's unit must not be marked unpowered either; the step leaves it as it is.
    Piece& neutral = addUnit(0, 11, 300);
    playerTick(&view);
    // Constructions 0x50 + 0x10 = 96; supply 1000 - 96 = 904 covers 800.
    EXPECT_EQ(player(2).energyUsed, 896);
    EXPECT_EQ(player(2).energyMissing, 0);
    // 896 used less the base of 640 is 256, and 16 energy cost one of resource B: 16 per step, 32
    // at speed 2, so 68 of the 100 are left.
    EXPECT_EQ(player(2).stockB, 100 - (896 - 640) / 16 * 2);
    EXPECT_EQ(neutral.object.flags & kObjUnpowered, 0u);
}

TEST_F(Players, AttachedChildrenAreConsumersWhenTheRootTypeSaysSo) {
    // The lead itself asks for nothing, so what is used or missing comes from the two children.
    Piece& p = addUnit(1, 11, 0);
    p.type.flags = kObjTypeChildrenDemand;
    p.object.attachmentCount = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        p.childTypes[i].objectClass = 7;
        p.children[i].type = &p.childTypes[i];
        p.children[i].energyDemand = 400;
        p.object.slots[i].child = &p.children[i];
    }
    playerTick(&view);
    EXPECT_EQ(p.children[0].flags & kObjUnpowered, 0u);
    // The base of 640 supplies the first child with 400. The remaining 240 do not cover the
    // second, and with no resource B there is nothing to add.
    EXPECT_EQ(p.children[1].flags & kObjUnpowered, kObjUnpowered);
    // Without the type flag the children are no longer consumers, and the energy used falls to 0
    // although their demands are unchanged.
    p.type.flags = 0;
    p.children[1].flags = 0;
    playerTick(&view);
    EXPECT_EQ(player(1).energyUsed, 0);
}

TEST_F(Players, OnlyTheFirst256ConsumersAreSuppliedOrMarked) {
    // Far more than 300 units can use, so the limit that shows is the number of consumers and not
    // the energy.
    player(1).energyBase = 100000;
    player(1).energyCapacity = 100000;
    for (uint32_t i = 0; i < 300; ++i) addUnit(1, 4, 1).object.flags = kObjUnpowered;
    playerTick(&view);
    EXPECT_EQ(player(1).energyUsed, 256);
    EXPECT_EQ(pieces[255].object.flags & kObjUnpowered, 0u);
    // The unit after the first 256 is not looked at at all: it keeps the mark it was given,
    // neither supplied nor counted in energyUsed.
    EXPECT_EQ(pieces[256].object.flags & kObjUnpowered, kObjUnpowered);
}

TEST_F(Players, ShortageMessagesComeAtMostEvery150StepsPerKind) {
    Piece& p = addUnit(1, 11, 700);  // 700 > 640 and within the capacity of 1000
    player(1).energyCapacity = 1000;
    uint32_t shortages = 0;
    // The first step sends a message and starts the timer, and 150 steps later it has run out.
    // With 151 steps the second message falls exactly on the last one.
    for (uint32_t step = 0; step < 151; ++step) playerTick(&view);
    for (const PlayerVideoMessage& m : messages) shortages += m.film == kFilmEnergyShortage;
    EXPECT_EQ(shortages, 2u);  // steps 0 and 150
    // Demand beyond the capacity: the overload message, on its own timer.
    messages.clear();
    // 1200 is above the capacity of 1000, which makes it an overload. It is reported at once,
    // although the shortage timer is still running.
    p.object.energyDemand = 1200;
    playerTick(&view);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].film, kFilmEnergyOverload);
    // Another player's shortage gives the local player no message.
    messages.clear();
    // Player 1 still asks for 1200. A running timer keeps that overload quiet, so an empty list
    // afterwards speaks for player 2's shortage.
    player(1).overloadTimer = 5;
    addUnit(2, 11, 5000);
    playerTick(&view);
    EXPECT_TRUE(messages.empty());
    // Enough energy again: the overload timer is reset.
    p.object.energyDemand = 10;
    playerTick(&view);
    EXPECT_EQ(player(1).overloadTimer, 0);
}

TEST_F(Players, TheTutorialGivesItsEnergyMessageOnce) {
    SlotOverride<decltype(playerRoutines.levelName)> name_{
        playerRoutines.levelName, [] { return static_cast<const char16_t*>(u"T00_TUT1.lev"); }};
    // 700 against the base of 640 with no resource B: the same shortage as in the test above, told
    // apart by the level name.
    addUnit(1, 11, 700);
    player(1).energyCapacity = 1000;
    for (uint32_t step = 0; step < 400; ++step) playerTick(&view);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].film, kFilmTutorialEnergy);
    // The first of the 400 steps sets the timer to the largest int32 and the other 399 count it
    // down. It does not run out in practice, so the film is not queued a second time.
    EXPECT_EQ(player(1).shortageTimer, 0x7fffffff - 399);
}

// ---- Statistics and the opponents ----------------------------------------------------------

TEST_F(Players, EveryOneHundredTwentyEighthTickRecordsTheStatistics) {
    player(3).incomeA = 0;
    player(3).gatheredA = 160;
    player(3).techs[0] = 0xff;  // 8 technologies: techScore 3
    UnitType& tank = addType(40);
    // The army value is the sum of the prices of a player's units, found by typeId in the type
    // table: 2 x 250 for player 3 and 250 for player 4.
    tank.price = 250;
    addUnit(3, 1, 0).unit.typeId = 40;
    addUnit(3, 1, 0).unit.typeId = 40;
    addUnit(4, 1, 0).unit.typeId = 40;
    // The tick divided by 128 is the record number, so 256 writes record 2.
    simClock.TickCount = 256;
    playerTick(&view);
    const uint8_t* record = playerWorld.statistics + 2 * kStatRecordBytes;
    // A record has 8 bytes for each player, beginning with player 1, and the army value is the
    // second word. Player 3 is therefore at 2 x 8 + 4.
    EXPECT_EQ(loadLe32(record + 2 * 8 + 4), 500u);  // player 3's army value
    EXPECT_EQ(loadLe32(record + 3 * 8 + 4), 250u);
    EXPECT_EQ(player(3).techScore, 3);
    // The shown amount is a sixteenth of the gathered one: 160 / 16.
    EXPECT_EQ(player(3).gatheredAShown, 10);
    // Beyond record 4095 nothing is written.
    simClock.TickCount = 4096 * 128;
    playerTick(&view);
    EXPECT_EQ(loadLe32(playerWorld.statistics + kStatBufferBytes - 4), 0xffffffffu);
}

TEST_F(Players, TheScheduleRunsComputerPlayersAndRecountsEnemyStrength) {
    static std::vector<uint32_t> ran;
    ran.clear();
    SlotOverride<decltype(playerRoutines.aiTick)> ai_{playerRoutines.aiTick, [](uint32_t p) { ran.push_back(p); }};
    SlotOverride<decltype(playerRoutines.participantsCommanding)> party_{
        playerRoutines.participantsCommanding, [](uint32_t p) { return p == 1 ? 1u : 0u; }};
    // Players 1, 2 and 4 have state 1, but player 1 has a participant commanding it. That leaves 2
    // and 4 for the computer; state 3 is not run.
    playerWorld.PlayerStates = {0, 1, 1, 3, 1, 0, 0, 0};
    playerWorld.opponentStrength = 0xc0;
    player(2).enemyStrength[0] = 0x100;
    Piece& tank = addUnit(1, 1, 0);
    tank.type.armourClass = 2;
    // seenBy has two bits for each player: bit 2p for known and bit 2p + 1 for in sight. Players
    // 2, 4 and 1 have the unit in sight, player 3 just knows of it.
    tank.unit.seenBy = (1u << (2 * 2 + 1)) | (1u << (2 * 4 + 1)) | (1u << (2 * 1 + 1)) | (1u << (2 * 3));
    addUnit(0, 1, 0).unit.seenBy = 0xffff;  // nobody's units are not counted
    aiSchedule(&view);
    EXPECT_EQ(ran, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(player(1).incomeWeight, 0x100);
    // Players run by the computer get the opponents' strength as their income weight, the others
    // the full 0x100.
    EXPECT_EQ(player(2).incomeWeight, 0xc0);
    EXPECT_EQ(player(3).incomeWeight, 0x100);
    // The old figure fades before the count: (3 x 256 + 1) / 4 + 1 = 193. From 0 the same sum
    // gives 1, which is why the untouched entries below are 1.
    EXPECT_EQ(player(2).enemyStrength[0], (3 * 0x100 + 1) / 4 + 1);
    // The index is the armour class of the unit seen, here 2, and one unit in sight adds 0x100.
    EXPECT_EQ(player(2).enemyStrength[2], 1 + 0x100);
    EXPECT_EQ(player(4).enemyStrength[2], 1 + 0x100);
    EXPECT_EQ(player(3).enemyStrength[2], 1);  // known but not in sight
    EXPECT_EQ(player(1).enemyStrength[2], 1);  // its own unit
    // The larger of the entries: 257 for armour class 2 against 193 for class 0.
    EXPECT_EQ(player(2).maxEnemyStrength, 0x101);
}

// ---- Technologies --------------------------------------------------------------------------

TEST_F(Players, ResearchNeedsTheUnknownTechnologyItsPrerequisitesAndNoOneAtItAlready) {
    std::array<TechRecord, kTechCount> techs{};
    // Prerequisites are bit sets of 32 technologies a word: bit 3 of word 0 is technology 3, bit 1
    // of word 1 is 32 + 1 = 33.
    techs[40].prerequisites[0] = 1u << 3;
    techs[40].prerequisites[1] = 1u << 1;  // technology 33
    levelTechRecords = techs.data();
    EXPECT_FALSE(playerCanResearch(1, 0));  // known
    EXPECT_TRUE(playerCanResearch(1, 3));
    EXPECT_FALSE(playerCanResearch(1, 40));
    player(1).techs[0] |= 1u << 3;
    // One of the two prerequisites is not enough.
    EXPECT_FALSE(playerCanResearch(1, 40));
    player(1).techs[1] |= 1u << 1;
    EXPECT_TRUE(playerCanResearch(1, 40));
    Piece& lab = addUnit(1, 4, 0);
    // Research under way is recognised by this flag together with the number in research[0]. The
    // waiting flag, set further down with the same number, does not block.
    lab.object.flags = kObjResearching;
    lab.object.research[0] = 40;
    EXPECT_FALSE(playerCanResearch(1, 40));
    EXPECT_TRUE(playerCanResearch(2, 3));  // another player's research does not count
    lab.object.flags = kObjResearchWaiting;
    EXPECT_TRUE(playerCanResearch(1, 40));
}

TEST_F(Players, GrantingATechnologyBringsItsFollowUpsUpgradesAndMessages) {
    std::array<TechRecord, kTechCount> techs{};
    // The two records name each other as follow-up. Granting 3 brings 4, which leads back to 3,
    // and there it stops because 3 is known by then.
    techs[3] = {.followUp = 4, .messageFilm = 1003};
    techs[4] = {.followUp = 3, .messageFilm = 1004};  // a cycle ends at the known one
    levelTechRecords = techs.data();
    static uint32_t upgrades = 0;
    static uint32_t refreshes = 0;
    upgrades = refreshes = 0;
    SlotOverride<decltype(playerRoutines.unitApplyUpgrades)> up_{playerRoutines.unitApplyUpgrades,
                                                                 [](UnitRecord*, uint32_t) { ++upgrades; }};
    SlotOverride<decltype(playerRoutines.refreshProductionPopups)> pop_{playerRoutines.refreshProductionPopups,
                                                                        [] { ++refreshes; }};
    addUnit(1, 1, 0);
    addUnit(2, 1, 0);
    playerGrantTech(500, -600, 3, 1);
    EXPECT_TRUE(playerKnowsTech(1, 3));
    EXPECT_TRUE(playerKnowsTech(1, 4));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].film, 1003u);
    EXPECT_EQ(messages[0].priority, 5u);
    EXPECT_TRUE(messages[0].positioned);
    EXPECT_EQ(messages[0].x, 500);
    EXPECT_EQ(messages[0].y, -600);
    EXPECT_EQ(messages[0].kind, 2u);
    EXPECT_EQ(messages[1].film, 1004u);
    EXPECT_FALSE(messages[1].positioned);
    EXPECT_EQ(upgrades, 2u);  // one own unit, once per technology
    EXPECT_EQ(refreshes, 2u);

    // Known: nothing at all.
    messages.clear();
    // Technology 4 has a follow-up, but as it is known already the grant ends before messages,
    // upgrades or follow-ups.
    playerGrantTech(0, 0, 4, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(upgrades, 2u);
    // Another player, or the start barrier up: no film for the local one.
    playerGrantTech(0, 0, 3, 2);
    sessionFlags = kSessionFlagStartBarrier;
    playerGrantTech(0, 0, 5, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(playerKnowsTech(2, 4));
    EXPECT_TRUE(playerKnowsTech(1, 5));
}

TEST_F(Players, InstalledRoutinesAnswerForTheUnitsAndTheTick) {
    const Installed installed;
    ObjectType needs7{};
    needs7.requiredTech = 7;
    EXPECT_FALSE(unitTypeRoutines.objTypeTechKnown(&needs7, 1));
    player(1).techs[0] |= 1u << 7;
    EXPECT_TRUE(unitTypeRoutines.objTypeTechKnown(&needs7, 1));
    UnitType tank{};
    // Listed for player 2, so the same question for player 1 has to be answered with no.
    ASSERT_TRUE(playerQueueProduction(2, &tank).has_value());
    EXPECT_TRUE(unitRoutines.productionQueued(&tank, 2));
    EXPECT_FALSE(unitRoutines.productionQueued(&tank, 1));
    player(1).stockA = 5000;
    // Takes no view, unlike playerTick itself. The stock cut from 5000 to 4000 shows that the slot
    // reaches the same step.
    tickWorkRoutines.playerTick();
    EXPECT_EQ(player(1).stockA, 4000);
    static PlayerStockFigures shown{};
    SlotOverride<decltype(playerRoutines.showStocks)> show_{playerRoutines.showStocks,
                                                            [](const PlayerStockFigures& f) { shown = f; }};
    player(1).incomeB = 3;
    tickWorkRoutines.playerShowStocks();
    // The figures shown are sixteenths: 4000 / 16 = 250 for the stock and the capacity, 640 / 16 =
    // 40 for energy.
    EXPECT_EQ(shown.stockA, 250);
    EXPECT_EQ(shown.capacityB, 250);
    EXPECT_EQ(shown.energyCapacity, 40);
    // The base of 640 / 16 = 40 plus the income of 3 in resource B.
    EXPECT_EQ(shown.energyBaseShown, 43);
    // Removing an object closes the panels naming it.
    static ObjectRecord building{};
    static ObjectRecord* open = &building;
    SlotOverride<decltype(playerRoutines.participantCount)> count_{playerRoutines.participantCount, [] { return 1u; }};
    SlotOverride<decltype(playerRoutines.participantOpenObject)> open_{playerRoutines.participantOpenObject,
                                                                       [](uint32_t) { return &open; }};
    objectPoolRoutines.buildPanelForget(&building);
    EXPECT_EQ(open, nullptr);
    UnitRecord& grouped = unitTable.units[0];
    player(0).groups[0][0] = &grouped;
    unitRoutines.playerForgetUnit(&grouped);
    EXPECT_EQ(player(0).groups[0][0], nullptr);
}

TEST_F(Players, AUnitTypeGrantsTheTechnologiesOfItsPartsVariants) {
    // Variant 11 needs technology 6; without it the part is variant 10.
    std::array<ObjectType, 2> objectTypes{};
    objectTypes[0].id = 10;
    objectTypes[0].grantedTech = 9;
    objectTypes[1].id = 11;
    objectTypes[1].requiredTech = 6;
    objectTypes[1].grantedTech = 12;
    // These table entries point at locals, so the test takes them out again at its end; TearDown
    // clears UnitTypeTable but not this table.
    ObjectTypeTable[0] = &objectTypes[0];
    ObjectTypeTable[1] = &objectTypes[1];
    const Installed installed;
    UnitPart part{.childCount = 0, .children = {}, .variants = {10, 11}};
    UnitType tank{};
    tank.parts = &part;
    tank.partCount = 1;
    // Player 1 lacks technology 6, so the part counts as variant 10 and brings technology 9.
    unitGrantTypeTechs(&tank, 1);
    EXPECT_TRUE(playerKnowsTech(1, 9));
    EXPECT_FALSE(playerKnowsTech(1, 12));
    // With technology 6 the part is variant 11. It replaces variant 10 and does not add to it, so
    // player 2 gets 12 and not 9.
    player(2).techs[0] |= 1u << 6;
    unitGrantTypeTechs(&tank, 2);
    EXPECT_TRUE(playerKnowsTech(2, 12));
    EXPECT_FALSE(playerKnowsTech(2, 9));
    ObjectTypeTable[0] = nullptr;
    ObjectTypeTable[1] = nullptr;
}

// ---- Lists, groups, alerts -------------------------------------------------------------------

TEST_F(Players, TheSixtyFifthListEntryIsRefused) {
    UnitType tank{};
    // Queue and pending list are filled side by side, and each has its own limit: both take 64
    // entries before they refuse.
    for (uint32_t i = 0; i < kPlayerListEntries; ++i) {
        ASSERT_TRUE(playerQueueProduction(1, &tank).has_value());
        ASSERT_TRUE(playerAddPending(1, &tank).has_value());
    }
    EXPECT_EQ(playerQueueProduction(1, &tank).error(), kErrPlayerListFull);
    EXPECT_EQ(playerAddPending(1, &tank).error(), kErrPlayerListFull);
    // The refused entry must not have raised the count, since the count is also the index at which
    // the next entry goes in.
    EXPECT_EQ(player(1).queueCount, 64u);
    EXPECT_EQ(player(1).pendingCount, 64u);
}

TEST_F(Players, UnitGroupsFindAndForgetTheirUnits) {
    UnitRecord& a = unitTable.units[0];
    UnitRecord& b = unitTable.units[1];
    a.owner = 2;
    b.owner = 2;
    player(2).groups[4][7] = &a;
    player(2).groups[6][0] = &a;
    player(5).groups[0][0] = &a;  // another player's group holding it
    // The answer is the group index plus one, and the first group holding the unit wins: it is in
    // groups 4 and 6, so the result is 5.
    EXPECT_EQ(playerUnitGroupOf(&a), 5u);
    EXPECT_FALSE(playerUnitGroupOf(&b).has_value());
    // Forgetting goes through the groups of all players, not just the owner's, and through every
    // group: the second entry in group 6 and the one of player 5 must be gone too.
    playerForgetUnit(&a);
    EXPECT_FALSE(playerUnitGroupOf(&a).has_value());
    EXPECT_EQ(player(2).groups[6][0], nullptr);
    EXPECT_EQ(player(5).groups[0][0], nullptr);
}

TEST_F(Players, AttacksRaiseAlertsUnlessTheyRepeatNearby) {
    // The alert stores the camera's yaw and pitch along with the place, and they come back as
    // heading and pitch of the message.
    view.camera.yaw = 0x1234;
    view.camera.pitch = -0x800;
    Piece& building = addUnit(1, 10, 0, 100000, -50000);  // immobile: acceleration 0
    playerAlertAttack(&building.object, &view);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].film, kFilmAttackBuilding);
    EXPECT_EQ(messages[0].priority, 8u);
    EXPECT_EQ(messages[0].x, 100000);
    EXPECT_EQ(messages[0].y, -50000);
    EXPECT_EQ(messages[0].heading, 0x1234);
    EXPECT_EQ(messages[0].pitch, -0x800);
    EXPECT_EQ(messages[0].kind, 3u);
    EXPECT_EQ(player(1).alert1Countdown, 150);
    EXPECT_EQ(player(1).alert1Pos, (WorldPoint{100000, -50000}));

    // 100 steps later, nearby: no message; the countdown restarts.
    messages.clear();
    // Stands for 100 steps gone by from the 150 set by the first alert.
    player(1).alert1Countdown = 50;
    playerAlertAttack(&building.object, &view);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(player(1).alert1Countdown, 150);
    // Still nearby with the countdown below 50: no message either.
    player(1).alert1Countdown = 49;
    playerAlertAttack(&building.object, &view);
    EXPECT_TRUE(messages.empty());
    // Far from the last one: a message.
    player(1).alert1Countdown = 49;
    // The remembered place is moved 0xc001 away in x with the countdown again at 49. Distance is
    // the one thing that differs from the silent case before.
    player(1).alert1Pos = {100000 + 0xc001, -50000};
    playerAlertAttack(&building.object, &view);
    EXPECT_EQ(messages.size(), 1u);

    // A mobile unit uses the second alert; another player's hit is silent.
    messages.clear();
    Piece& tank = addUnit(1, 1, 0, 5, 6);
    // An acceleration other than 0 makes the unit mobile, and mobile units have their own place
    // and countdown. The building alert just raised does not silence this one.
    tank.type.acceleration = 4;
    playerAlertAttack(&tank.object, &view);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].film, kFilmAttackUnit);
    EXPECT_EQ(messages[0].priority, 7u);
    EXPECT_EQ(player(1).alert2Pos, (WorldPoint{5, 6}));
    Piece& enemy = addUnit(3, 10, 0);
    playerAlertAttack(&enemy.object, &view);
    EXPECT_EQ(messages.size(), 1u);
    // The countdown starts for player 3 as well. Being the local player decides about the message
    // alone, not about the record kept.
    EXPECT_EQ(player(3).alert1Countdown, 150);
}

TEST_F(Players, BuildingPanelsOfOtherParticipants) {
    static std::array<ObjectRecord*, 3> open{};
    ObjectRecord building{};
    // Participants 0 and 2 have the building open. The second argument of
    // playerObjectOpenElsewhere is the participant to leave out, so asking for 0 is answered by
    // participant 2.
    open = {&building, nullptr, &building};
    SlotOverride<decltype(playerRoutines.participantCount)> count_{playerRoutines.participantCount, [] { return 3u; }};
    SlotOverride<decltype(playerRoutines.participantOpenObject)> open_{
        playerRoutines.participantOpenObject, [](uint32_t i) { return &open[i]; }};
    EXPECT_TRUE(playerObjectOpenElsewhere(&building, 0));
    open[2] = nullptr;
    EXPECT_FALSE(playerObjectOpenElsewhere(&building, 0));
    // Participant 0 still has it open, and this time it is 1 that is left out.
    EXPECT_TRUE(playerObjectOpenElsewhere(&building, 1));
    open[2] = &building;
    playerCloseObjectPanels(&building);
    EXPECT_EQ(open, (std::array<ObjectRecord*, 3>{}));
}

// ---- Stored layout ---------------------------------------------------------------------------

TEST_F(Players, TheStoredRecordsHaveTheirFixedLayoutAndComeBackWhole) {
    // The types are entered in the global table because the section stores ids, and loading has to
    // find the type for an id again.
    UnitType& tank = addType(40);
    UnitType& store = addType(41);
    UnitRecord& unit = unitTable.units[2];
    SceneNode node{};
    unit.node = &node;
    // A reference into playerWorld.records. playerInitAll and the loads below write into the same
    // array, so it shows their results.
    PlayerRecord& r = player(3);
    r.stockA = -5;
    r.capacityB = 0x1234;
    r.relations = 0xabcdef12;
    r.alert2Pos = {-7, 9};
    r.buildingsDestroyed = 77;
    r.aiWishesParked = 16;
    r.queueCount = 2;
    r.productionQueue[0] = &tank;
    r.productionQueue[1] = &store;
    r.pendingCount = 1;
    r.pending[0] = &store;
    r.groups[1][3] = &unit;
    r.techs[7] = 0x80000000u;
    r.incidentTick[6] = 999;
    r.enemyStrength[7] = -3;
    playerWorld.highestPlayer = 5;
    playerWorld.PlayerStates = {0, 1, 2, 3, 1, 1, 0, 0};
    playerWorld.opponentStrength = 200;
    playerWorld.gameOptionBits = 0x21;
    simClock.TickCount = 0x4567;

    std::vector<uint8_t> section(kPlayerSectionBytes);
    ASSERT_EQ(playerToOffsets(section).value_or(0), kPlayerSectionBytes);
    const uint8_t* s = section.data() + 3 * kStoredPlayerBytes;
    EXPECT_EQ(loadLe32(s + 0x000), static_cast<uint32_t>(-5));
    EXPECT_EQ(loadLe32(s + 0x004), 4000u);
    EXPECT_EQ(loadLe32(s + 0x014), 0x1234u);
    EXPECT_EQ(loadLe32(s + 0x020), 640u);
    EXPECT_EQ(loadLe32(s + 0x03c), (1u << 3) | 1u);
    EXPECT_EQ(loadLe32(s + 0x040), 0xabcdef12u);
    EXPECT_EQ(loadLe32(s + 0x048), 0x100u);
    EXPECT_EQ(loadLe32(s + 0x04c), 0x11u);
    EXPECT_EQ(loadLe32(s + 0x050), static_cast<uint32_t>(-0xc000));
    EXPECT_EQ(loadLe32(s + 0x05c), static_cast<uint32_t>(-7));
    EXPECT_EQ(loadLe32(s + 0x060), 9u);
    EXPECT_EQ(loadLe32(s + 0x0bc), 77u);
    EXPECT_EQ(loadLe32(s + 0x0dc), 16u);
    // Lists are stored as type ids, 64 words each: the queue from 0x0e0 and the pending list from
    // 0x1e0, which is 0x0e0 + 4 x 64.
    EXPECT_EQ(loadLe32(s + 0x0e0), 40u);
    EXPECT_EQ(loadLe32(s + 0x0e4), 41u);
    EXPECT_EQ(loadLe32(s + 0x1e0), 41u);
    // Groups have 32 entries, so group 1 entry 3 is word 35, stored as an offset into the unit
    // table and not as a pointer.
    EXPECT_EQ(loadLe32(s + 0x2e0 + 4 * (32 + 3)), unitOffset(&unit));
    EXPECT_EQ(loadLe32(s + 0x6e0 + 28), 0x80000000u);
    EXPECT_EQ(loadLe32(s + 0x700 + 24), 999u);
    EXPECT_EQ(loadLe32(s + 0x73c), static_cast<uint32_t>(-3));
    // The values that belong to no single player follow the eight player records, among them the
    // states as single bytes from offset 4.
    const uint8_t* g = section.data() + 8 * kStoredPlayerBytes;
    EXPECT_EQ(loadLe32(g), 5u);
    EXPECT_EQ(g[4 + 3], 3u);
    EXPECT_EQ(loadLe32(g + 0x0c), 0x4567u);
    EXPECT_EQ(loadLe32(g + 0x18), 200u);
    EXPECT_EQ(loadLe32(g + 0x1c), 0x21u);

    // Back through the saved game's load: the plain fields, then the lists.
    std::vector<uint8_t> stat(kStatBufferBytes, 0);
    storeLe32(stat.data() + 60, 12345);
    // Wipes the world, so the values checked after the load can have come from the section alone.
    ASSERT_TRUE(playerInitAll().has_value());
    simClock.TickCount = 0;
    ASSERT_TRUE(playerLoadState(section, stat, std::nullopt).has_value());
    EXPECT_EQ(simClock.TickCount, 0x4567u);
    EXPECT_EQ(playerWorld.PlayerStates[2], 2u);
    EXPECT_EQ(loadLe32(playerWorld.statistics + 60), 12345u);
    EXPECT_EQ(r.queueCount, 2u);
    // playerLoadState restores the count but leaves the entries empty. playerFromOffsets has to
    // follow once the types and units exist, and turns ids and offsets into pointers.
    EXPECT_EQ(r.productionQueue[0], nullptr);  // until the types are there
    ASSERT_TRUE(playerFromOffsets().has_value());
    EXPECT_EQ(r.productionQueue[1], &store);
    EXPECT_EQ(r.pending[0], &store);
    EXPECT_EQ(r.groups[1][3], &unit);
    EXPECT_EQ(r.relations, 0xabcdef12u);
    EXPECT_EQ(r.enemyStrength[7], -3);
    std::vector<uint8_t> again(kPlayerSectionBytes);
    ASSERT_TRUE(playerToOffsets(again).has_value());
    // Saving again gives the same bytes, which covers the fields that have no check of their own
    // above.
    EXPECT_EQ(again, section);

    // An unknown type id empties its list; a group entry naming no unit
    // becomes 0; a count beyond 64 empties the list.
    storeLe32(section.data() + 3 * kStoredPlayerBytes + 0x0e4, 999);
    storeLe32(section.data() + 3 * kStoredPlayerBytes + 0x2e0 + 4 * 35, 0x7fffffff);
    // The pending count, one above the 64 the list can hold.
    storeLe32(section.data() + 3 * kStoredPlayerBytes + 0x030, 65);
    ASSERT_TRUE(playerFromOffsets(section).has_value());
    EXPECT_EQ(r.queueCount, 0u);
    EXPECT_EQ(r.productionQueue[0], nullptr);
    EXPECT_EQ(r.pendingCount, 0u);
    EXPECT_EQ(r.groups[1][3], nullptr);

    // Wrong sizes fail and change nothing.
    r.stockA = 42;
    EXPECT_FALSE(playerLoadState(std::span(section).first(100), stat, std::nullopt).has_value());
    EXPECT_FALSE(playerLoadState(section, std::span(stat).first(8), std::nullopt).has_value());
    EXPECT_FALSE(playerFromOffsets(std::span(section).first(kPlayerSectionBytes - 1)).has_value());
    EXPECT_FALSE(playerToOffsets(std::span(section).first(16)).has_value());
    EXPECT_EQ(r.stockA, 42);
}

TEST_F(Players, TheCarryOverComesFromItsSectionOrIsCleared) {
    std::vector<uint8_t> daten(kPlayerSectionBytes);
    ASSERT_TRUE(playerToOffsets(daten).has_value());
    std::vector<uint8_t> stat(kStatBufferBytes);
    std::vector<uint8_t> oldunit(kCarrySectionBytes);
    // The section is the count in one word, then the units' bytes, then the players' bytes. 0x55
    // marks the first byte of the units and 0x66 the first of the players.
    storeLe32(oldunit.data(), 3);
    oldunit[4] = 0x55;
    oldunit[4 + kCarryUnitBytes] = 0x66;
    ASSERT_TRUE(playerLoadState(daten, stat, std::span<const uint8_t>(oldunit)).has_value());
    EXPECT_EQ(playerWorld.carryCount, 3u);
    EXPECT_EQ(playerWorld.carryUnits[0], 0x55);
    EXPECT_EQ(playerWorld.carryPlayers[0], 0x66);
    // No section clears the carry-over left by the load before and is no error. A section that is
    // there but too short, as in the last check, makes the load fail.
    ASSERT_TRUE(playerLoadState(daten, stat, std::nullopt).has_value());
    EXPECT_EQ(playerWorld.carryCount, 0u);
    EXPECT_EQ(playerWorld.carryUnits[0], 0);
    EXPECT_FALSE(playerLoadState(daten, stat, std::span<const uint8_t>(oldunit).first(10)).has_value());
}

// ---- Diplomacy and score -----------------------------------------------------------------------

TEST_F(Players, RelationsSetBothWaysWithTheirAllianceBits) {
    simClock.TickCount = 1000;
    // After the two text numbers come the relation of a toward b and that of b toward a, then a
    // and b themselves.
    playerSetRelation(1, 2, kRelPact, kRelPact, 2, 5, &view);
    EXPECT_EQ(playerRelation(2, 5), kRelPact);
    EXPECT_EQ(playerRelation(5, 2), kRelPact);
    // A pact is a relation of its own and does not set the alliance bits; the received and offered
    // pair further down does, on both sides.
    EXPECT_FALSE(playerIsAllied(2, 5));
    EXPECT_FALSE(playerIsAllied(5, 2));
    EXPECT_EQ(player(2).incidentTick[5], 1000u);
    EXPECT_TRUE(messages.empty());  // the local player 1 takes no part
    playerSetRelation(7, 9, kRelPactReceived, kRelPactOffered, 2, 1, &view);
    EXPECT_TRUE(playerIsAllied(2, 1));
    EXPECT_TRUE(playerIsAllied(1, 2));
    ASSERT_EQ(messages.size(), 1u);
    // The film is 500 plus the text number: 9 belongs to b, which is player 1 here. The 7 for a is
    // not used, as a is not the local player.
    EXPECT_EQ(messages[0].film, 509u);  // the text for b, the local player
    EXPECT_EQ(messages[0].priority, 2u);
    EXPECT_EQ(playerRelation(2, 1), kRelPactReceived);
    EXPECT_EQ(playerRelation(1, 2), kRelPactOffered);
    // The offer is pending for 600 ticks.
    EXPECT_TRUE(playerProposalPending(1, 2));
    EXPECT_FALSE(playerProposalPending(2, 1));
    simClock.TickCount = 1600;
    EXPECT_TRUE(playerProposalPending(1, 2));
    simClock.TickCount = 1601;
    EXPECT_FALSE(playerProposalPending(1, 2));
}

TEST_F(Players, AUnionKeepsTheCommandedPlayerAndMergesTheOther) {
    // Player 4 has a participant commanding it and player 3 has none, so 4 is kept although it is
    // named second.
    SlotOverride<decltype(playerRoutines.participantsCommanding)> party_{
        playerRoutines.participantsCommanding, [](uint32_t p) { return p == 4 ? 1u : 0u; }};
    static std::pair<uint32_t, uint32_t> moved{};
    SlotOverride<decltype(playerRoutines.participantsReassign)> reassign_{
        playerRoutines.participantsReassign, [](uint32_t from, uint32_t to) { moved = {from, to}; }};
    useMap(2, 2, [](uint32_t row, uint32_t) {
        MapCellSpec spec;
        // Visibility is merged bit by bit: 0x80 from player 3 and 0x01 from player 4 give 0x81 in
        // row 0, and row 1 keeps its 0x01.
        spec.visibility[3] = row == 0 ? 0x80 : 0;
        spec.visibility[4] = 0x01;
        return spec;
    });
    playerWorld.PlayerStates = {0, 1, 0, 1, 1, 0, 0, 0};
    player(3).stockA = 100;
    player(4).stockA = 50;
    player(3).capacityA = 1000;
    player(3).unitsLost = 2;
    player(4).unitsLost = 3;
    player(3).techs[2] = 0x10;
    UnitType tank{};
    player(3).pendingCount = 1;
    player(3).pending[0] = &tank;
    // Leaves one place free, so the entry taken over from player 3 has to land at index 63 and
    // fills the list.
    player(4).pendingCount = 63;
    player(3).queueCount = 1;
    player(3).productionQueue[0] = &tank;
    Piece& unit = addUnit(3, 1, 0);
    view.localPlayerIndex = 3;
    playerSetRelation(0, 0, kRelUnited, kRelUnited, 3, 4, &view);
    // The local player was the one that is merged away, so the view has to move to the player that
    // remains.
    EXPECT_EQ(view.localPlayerIndex, 4u);
    EXPECT_EQ(unit.unit.owner, 4u);
    EXPECT_EQ(moved, (std::pair<uint32_t, uint32_t>{3, 4}));
    EXPECT_EQ(playerWorld.PlayerStates[3], kPlayerAbsent);
    EXPECT_EQ(player(4).stockA, 150);
    // Stocks, capacities and losses are added: 1000 + 4000 here, 100 + 50 and 2 + 3 beside it.
    // Technologies are joined as bit sets.
    EXPECT_EQ(player(4).capacityA, 5000);
    EXPECT_EQ(player(4).unitsLost, 5);
    EXPECT_EQ(player(4).techs[2], 0x10u);
    EXPECT_EQ(player(4).pendingCount, 64u);
    EXPECT_EQ(player(4).pending[63], &tank);
    EXPECT_EQ(player(4).queueCount, 1u);
    EXPECT_EQ(cell(0, 0).visibility(4), 0x81);
    EXPECT_EQ(cell(1, 1).visibility(4), 0x01);
}

TEST_F(Players, AlliesSwapOneTechnologyEachOnlyWhenBothHaveSomethingNew) {
    static uint32_t lists = 0;
    lists = 0;
    SlotOverride<decltype(playerRoutines.refreshPlayerList)> list_{playerRoutines.refreshPlayerList, [] { ++lists; }};
    // Bits 4 to 7 hold the relation toward player 1; they are cleared first so that no bit of the
    // old value is left in the new one.
    player(2).relations = (player(2).relations & ~0xf0u) | (kRelAlliance << 4);  // 2 toward 1
    player(1).techs[0] |= (1u << 5) | (1u << 9);
    player(2).techs[1] |= 1u << 2;  // technology 34
    playerShareTechs();
    EXPECT_TRUE(playerKnowsTech(1, 34));
    // Player 1 has 5 and 9 to give and the lowest goes over. One call exchanges one technology in
    // each direction, so 9 stays behind.
    EXPECT_TRUE(playerKnowsTech(2, 5));
    EXPECT_FALSE(playerKnowsTech(2, 9));
    EXPECT_EQ(lists, 1u);
    // Now only player 1 has something new: nothing is exchanged.
    playerShareTechs();
    EXPECT_FALSE(playerKnowsTech(2, 9));
    // A relation of 4 shares nothing.
    player(2).relations = (player(2).relations & ~0xf0u) | (kRelPact << 4);
    // Gives player 2 something new again. Both sides could now exchange, so the relation is what
    // stops it.
    player(2).techs[1] |= 1u << 3;
    playerShareTechs();
    EXPECT_FALSE(playerKnowsTech(1, 35));
}

TEST_F(Players, TheScoreValuesOfAPlayer) {
    useMap(4, 5, [](uint32_t row, uint32_t) {
        MapCellSpec spec;
        // Rows 0 and 1 are 8 of the 20 cells, hence 40 percent explored. Row 2 has visibility bits
        // set, but just low ones, and adds nothing.
        spec.visibility[2] = row < 2 ? 0x08 : (row == 2 ? 0x03 : 0);  // bits 0..2 alone count nothing
        return spec;
    });
    PlayerRecord& r = player(2);
    r.techs[0] = 0x7;  // 3 technologies
    playerComputeScore(2, &view);
    EXPECT_EQ(r.exploredPercent, 40);
    EXPECT_EQ(r.techScore, 0);
    r.techs[0] = 0xff;  // 8: techScore 3
    // -17 / 16 in C++ would cut to -1; the expected -2 comes from rounding down.
    r.gatheredA = -17;  // rounded toward minus infinity
    r.gatheredB = 320;
    r.incomeA = 10;
    r.incomeB = 7;
    r.unitsProduced = 1;
    r.buildingsBuilt = 2;
    r.unitsLost = 3;
    r.buildingsLost = 4;
    r.unitsDestroyed = 5;
    r.buildingsDestroyed = 6;
    playerComputeScore(2, &view);
    EXPECT_EQ(r.gatheredAShown, -2);
    EXPECT_EQ(r.gatheredBShown, 20);
    // -32 + 160 + 122880 + 163840 = 286848, and shifted right by 12 that is 70. The gathered
    // amounts enter in their shown form, already divided by 16.
    EXPECT_EQ(r.economyScore, (16 * -2 + 8 * 20 + 0xa000 * 3 + 0x1000 * 40) >> 12);
    // In order: units produced at 20, buildings built at 40, units lost at -10, buildings lost at
    // -20, units destroyed at 20 and buildings destroyed at 40, 330 in all. The six counts 1 to 6
    // differ so that a mix-up shows.
    EXPECT_EQ(r.militaryScore, 20 + 80 - 30 - 80 + 100 + 240);
    EXPECT_EQ(r.economyRating, (3 + 10) * 40 * 3 / 8);
    // The player has no units on the active list, so there is no price to add up.
    EXPECT_EQ(r.armyValue, 0);
}

}  // namespace
