// The opponent's start-up (tuning values read at their offsets, a short or
// missing file refused) and its schedule: which player acts in which tick,
// the alternation of military and economy steps, the order of the economy
// step's work, the parked wishes, and the same calls on every run.
#include "ai/ai_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"
#include "world/game_clock.h"
#include "world/players.h"
#include "ai/ai_level.h"
#include "ai/ai_military.h"
#include "session/session_control.h"
#include "world/class_methods.h"

namespace {

// Builds a file image in which the value at byte offset 4*i is i*1000 - 70000, so a value read
// back reveals the offset it came from. For example, offset 0x144 is index 0x51 = 81 and gives
// 11000. The division drops a remainder, so a size that is not a multiple of 4 holds one
// incomplete value at the end.
std::string tuningFile(uint32_t bytes) {
    std::vector<int32_t> values(bytes / 4);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i * 1000) - 70000;
    std::string out(bytes, '\0');
    aiParamsEncode(values, std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

// Runs the real aiInit against a file each test writes itself. Memory services are started and
// stopped around every test, while the file services are installed once for the suite.
class AiStartUp : public testing::Test {
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        memInit();
        aiParams = {};
        aiBuffers = {};
    }
    // The globals are emptied before memShutdown so that no pointer in them outlives the memory
    // services.
    void TearDown() override {
        aiParams = {};
        aiBuffers = {};
        memShutdown();
    }
    InTempDir dir_;
};

TEST_F(AiStartUp, TheTuningValuesAreReadAtTheirByteOffsets) {
    std::string file = tuningFile(kAiParamsMinBytes);
    file[0x1f8] = '\xfe';  // the last value read: 0xfffffffe in the lowest byte first
    // Together with the 0xfe before it this makes a negative number that the pattern of thousands
    // cannot produce, which pins both the byte order and the sign at the last offset.
    file[0x1f9] = file[0x1fa] = file[0x1fb] = '\xff';
    writeTextFile("engine/ki.dat", file);
    ASSERT_TRUE(aiInit());
    EXPECT_EQ(aiParams.size, kAiParamsMinBytes);
    EXPECT_EQ(aiParam(0x000), -70000);
    EXPECT_EQ(aiParam(kAiParamProducerA), -69000);
    EXPECT_EQ(aiParam(kAiParamStoreB), -66000);
    EXPECT_EQ(aiParam(0x144), 0x51 * 1000 - 70000);
    EXPECT_EQ(aiParam(0x1f8), -2);
    // Nothing is read beyond the file.
    EXPECT_EQ(aiParam(0x1fc), 0);
    // Adding 4 to this offset wraps to 2 in 32 bits, so a bounds check written as offset + 4 <=
    // size would let it through. The answer must still be 0.
    EXPECT_EQ(aiParam(0xfffffffe), 0);
    EXPECT_NE(aiBuffers.wishList, nullptr);
    EXPECT_NE(aiBuffers.attackGroup, nullptr);
}

TEST_F(AiStartUp, AShortOrMissingFileIsRefusedAndKeepsTheValuesLoadedBefore) {
    const Result<> missing = aiInit();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error(), 0u);
    EXPECT_EQ(aiParams.bytes, nullptr);

    // Eight bytes above the minimum give a size that can be told apart from the smallest accepted
    // one, so the later check shows which load the values belong to.
    writeTextFile("engine/ki.dat", tuningFile(kAiParamsMinBytes + 8));
    ASSERT_TRUE(aiInit());
    // Kept to prove that the refused second start neither frees nor replaces the buffers of the
    // first.
    void* const wishList = aiBuffers.wishList;

    // One byte below the minimum tests the exact limit; the minimum itself is accepted in the test
    // above.
    writeTextFile("engine/ki.dat", tuningFile(kAiParamsMinBytes - 1));
    const Result<> shortFile = aiInit();
    ASSERT_FALSE(shortFile);
    const char16_t* text = errMessageText(shortFile.error());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::u16string(text).find(u"too short"), std::u16string::npos);
    EXPECT_EQ(aiParams.size, kAiParamsMinBytes + 8);
    EXPECT_EQ(aiParam(0x1f8), 0x7e * 1000 - 70000);
    EXPECT_EQ(aiBuffers.wishList, wishList);
}

// The tuning file is valid here, so the error can only come from the list allocation. Its code has
// to reach the caller unchanged, and no tuning bytes may stay published.
TEST_F(AiStartUp, AFailedListAllocationStopsTheStartUp) {
    writeTextFile("engine/ki.dat", tuningFile(kAiParamsMinBytes));
    SlotOverride<decltype(aiRoutines.aiAllocLists)> lists{aiRoutines.aiAllocLists,
                                                          []() -> Result<> { return failWith(0x12); }};
    const Result<> r = aiInit();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), 0x12u);
    EXPECT_EQ(aiParams.bytes, nullptr);
}

TEST_F(AiStartUp, AStartUpWiresTheOpponentIntoTheRunningProgram) {
    // aiInit writes into slots shared by the whole test program, so their contents are saved here
    // and put back at the end.
    const auto tick = playerRoutines.aiTick.get();
    const auto builder = classRoutines.aiControlBuilder.get();
    const auto level = sessionRoutines.aiInitLevel.get();
    // A known dummy in the slot makes the change visible. The slot takes only a player number
    // while aiTick also takes a view, so the test can check only that the dummy is gone, not
    // compare with aiTick itself.
    void (*const none)(uint32_t) = [](uint32_t) {};
    playerRoutines.aiTick.set(none);
    writeTextFile("engine/ki.dat", tuningFile(kAiParamsMinBytes));
    ASSERT_TRUE(aiInit());
    EXPECT_TRUE(classRoutines.aiControlBuilder.holds(aiControlBuilder));
    EXPECT_TRUE(sessionRoutines.aiInitLevel.holds(aiInitLevel));
    EXPECT_FALSE(playerRoutines.aiTick.holds(none));
    playerRoutines.aiTick.set(tick);
    classRoutines.aiControlBuilder.set(builder);
    sessionRoutines.aiInitLevel.set(level);
}

// ---- The schedule ---------------------------------------------------------------------------

std::vector<std::string> calls;
// The replacement routines below capture nothing, so they record their calls and take their
// answers through variables at namespace scope instead of fixture members.
void note(std::string what) { calls.push_back(std::move(what)); }
// Answer of the aiPlaceBuildings replacement; true ends the economy step right there.
bool placeAnswer = false;
// Answer of the aiBuyWishes replacement. True means that no wish could be ordered, which is what
// makes the schedule park the wishes.
bool nothingOrdered = true;
ViewRecord* seenView = nullptr;

// Replaces the routines the schedule calls with recorders, so that a test sees the bare order of
// calls without any game world behind it. The replacements are members and therefore last for one
// test.
class AiSchedule : public testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        placeAnswer = false;
        nothingOrdered = true;
        playerWorld.records = {};
        // The tuning bytes live inside the fixture object, so TearDown has to drop this pointer
        // before the object is destroyed.
        aiParams = {.bytes = params_, .size = sizeof params_};
        // Distinct numbers at offsets 4, 8, 12 and 16 reappear in the recorded producer and store
        // calls, which shows which tuning value was passed with which type.
        const std::vector<int32_t> values = {0, 4004, 8008, 12012, 16016};
        aiParamsEncode(values, params_);
    }
    void TearDown() override {
        aiParams = {};
        simClock.TickCount = 0;
    }

    uint8_t params_[kAiParamsMinBytes] = {};
    using R = AiRoutines;
    // Only this entry carries the player number, so expected lists are built by putting
    // "classifyN" in front of a shared remainder.
    SlotOverride<decltype(R::aiClassify)> classify_{aiRoutines.aiClassify,
                                                    [](uint32_t p, ViewRecord* view) {
                                                        seenView = view;
                                                        note("classify" + std::to_string(p));
                                                    }};
    SlotOverride<decltype(R::aiControlUnits)> units_{aiRoutines.aiControlUnits,
                                                     [](uint32_t, ViewRecord*) { note("units"); }};
    SlotOverride<decltype(R::aiSendAttackGroup)> attack_{aiRoutines.aiSendAttackGroup, [] { note("attack"); }};
    SlotOverride<decltype(R::aiCheckCapitulation)> capitulation_{aiRoutines.aiCheckCapitulation,
                                                                 [](uint32_t) { note("capitulation"); }};
    SlotOverride<decltype(R::aiDiplomacy)> diplomacy_{aiRoutines.aiDiplomacy,
                                                      [](uint32_t, ViewRecord*) { note("diplomacy"); }};
    SlotOverride<decltype(R::aiPlaceBuildings)> place_{aiRoutines.aiPlaceBuildings, [](uint32_t, ViewRecord*) {
                                                           note("place");
                                                           return placeAnswer;
                                                       }};
    SlotOverride<decltype(R::aiRestoreWishes)> restore_{aiRoutines.aiRestoreWishes, [](uint32_t) { note("restore"); }};
    SlotOverride<decltype(R::aiParkWishes)> park_{aiRoutines.aiParkWishes, [](uint32_t) { note("park"); }};
    SlotOverride<decltype(R::aiBuyWishes)> buy_{aiRoutines.aiBuyWishes, [](uint32_t) {
                                                    note("buy");
                                                    return nothingOrdered;
                                                }};
    SlotOverride<decltype(R::aiClearWishes)> clear_{aiRoutines.aiClearWishes, [] { note("clear"); }};
    SlotOverride<decltype(R::aiWishEconomy)> economy_{aiRoutines.aiWishEconomy, [](uint32_t) { note("economy"); }};
    // Limit and type are both recorded, because the two producer calls differ only in their
    // arguments; "producers4004/330" is the value at offset 4 paired with type 330.
    SlotOverride<decltype(R::aiWishProducers)> producers_{
        aiRoutines.aiWishProducers,
        [](int32_t base, uint32_t type, uint32_t, ViewRecord*) {
            note("producers" + std::to_string(base) + "/" + std::to_string(type));
        }};
    SlotOverride<decltype(R::aiWishStores)> stores_{aiRoutines.aiWishStores, [](int32_t limit, uint32_t type, uint32_t,
                                                                                ViewRecord*) {
        note("stores" + std::to_string(limit) + "/" + std::to_string(type));
    }};
    SlotOverride<decltype(R::aiWishBasics)> basics_{aiRoutines.aiWishBasics, [](uint32_t, ViewRecord*) { note("basics"); }};
    SlotOverride<decltype(R::aiWishFactoryUnits)> factory_{aiRoutines.aiWishFactoryUnits,
                                                           [](uint32_t, ViewRecord*) { note("factory"); }};
    SlotOverride<decltype(R::aiWishGuards)> guards_{aiRoutines.aiWishGuards, [](uint32_t, ViewRecord*) { note("guards"); }};
    SlotOverride<decltype(R::aiWishAttackers)> attackers_{aiRoutines.aiWishAttackers,
                                                          [](uint32_t, ViewRecord*) { note("attackers"); }};
    SlotOverride<decltype(R::aiWishDefence)> defence_{aiRoutines.aiWishDefence,
                                                      [](uint32_t, ViewRecord*) { note("defence"); }};
    SlotOverride<decltype(R::aiWishExtras)> extras_{aiRoutines.aiWishExtras, [](uint32_t, ViewRecord*) { note("extras"); }};
    SlotOverride<decltype(R::aiChooseResearch)> research_{aiRoutines.aiChooseResearch,
                                                          [](uint32_t, ViewRecord*) { note("research"); }};

    // Runs one opponent step at a chosen tick and returns a copy of its calls, which also remain
    // in the global list until the next step. Player records are not reset, so parked wishes carry
    // over from one step to the next.
    static std::vector<std::string> step(uint32_t player, uint32_t tick) {
        calls.clear();
        simClock.TickCount = tick;
        aiTick(player, nullptr);
        return calls;
    }
};

const std::vector<std::string> kMilitary = {"units", "attack"};
const std::vector<std::string> kFresh = {"capitulation", "diplomacy",  "place",    "clear",
                                         "economy",      "producers4004/330",      "producers8008/332",
                                         "stores12012/331",            "stores16016/333",
                                         "basics",       "factory",    "guards",   "attackers",
                                         "defence",      "extras",     "research", "buy"};

// Takes the list by value, so the shared constants stay unchanged.
std::vector<std::string> after(const std::string& first, std::vector<std::string> rest) {
    rest.insert(rest.begin(), first);
    return rest;
}

TEST_F(AiSchedule, EachPlayerActsOnlyInItsWindowOfEightTicksTwicePerScheduledWindow) {
    nothingOrdered = false;  // nothing is parked, so every economy step computes fresh wishes
    // What the game tick does: the opponents run in phases 2 and 6 only.
    for (uint32_t tick = 0; tick < 512; ++tick) {
        const uint32_t phase = tick & 7;
        // Every phase is tried, not just 2 and 6: the step itself checks only whose window it is,
        // and picking the phases is left to its caller.
        for (uint32_t p = 1; p < 8; ++p) {
            const bool acted = !step(p, tick).empty();
            // Bits 3 to 5 of the tick name the acting player. Window 0 belongs to nobody, since
            // player 0 never acts.
            EXPECT_EQ(acted, (tick >> 3 & 7) == p) << "tick " << tick << " player " << p;
            if (acted && (phase == 2 || phase == 6)) {
                // Bit 6 flips after all eight windows have passed, so a player's successive
                // windows alternate between military and economy. Entry 0 is the classification,
                // so entry 1 tells the two apart.
                const bool economy = (tick & 64) != 0;
                EXPECT_EQ(calls[1], economy ? "capitulation" : "units") << tick;
            }
        }
        EXPECT_TRUE(step(0, tick).empty());
    }
    // Player 3: military at 26, 30, 154, 158; economy at 90, 94, 218, 222.
    for (uint32_t tick : {26u, 30u, 154u, 158u, 282u}) EXPECT_EQ(step(3, tick), after("classify3", kMilitary)) << tick;
    // Tick 90 is 64 + 26: 90 >> 3 is 11, whose low three bits give player 3, and bit 6 is set, so
    // it is economy. Tick 154 is 128 + 26, where bit 6 is clear again, so it is military.
    for (uint32_t tick : {90u, 94u, 218u, 222u, 346u}) EXPECT_EQ(step(3, tick), after("classify3", kFresh)) << tick;
    // The count wraps without disturbing the pattern.
    EXPECT_EQ(step(7, 0xfffffffeu), after("classify7", kFresh));
    // 0xfffffffe + 8 wraps to tick 6, which lies in window 0, so player 7 has to stay idle.
    EXPECT_TRUE(step(7, 0xfffffffeu + 8).empty());
}

TEST_F(AiSchedule, TheEconomyStepEndsWhenABuildingWasPlaced) {
    placeAnswer = true;
    // Tick 82 is in window 10, and 10 & 7 is player 2, with bit 6 set for economy.
    EXPECT_EQ(step(2, 64 + 16 + 2), (std::vector<std::string>{"classify2", "capitulation", "diplomacy", "place"}));
    // nothingOrdered is true here, yet nothing gets parked because the step ended before buying.
    EXPECT_EQ(playerWorld.records[2].aiWishesParked, 0u);
}

TEST_F(AiSchedule, UnboughtWishesAreParkedThenTriedAloneUntilOneIsOrdered) {
    PlayerRecord& r = playerWorld.records[4];
    // Tick 98 falls in player 4's economy window. Adding 4 gives the second pass of the same
    // window, and adding 128 gives the next economy window.
    const uint32_t economyTick = 64 + 32 + 2;
    nothingOrdered = true;
    EXPECT_EQ(step(4, economyTick), after("classify4", [] {
                  std::vector<std::string> v = kFresh;
                  v.push_back("park");
                  return v;
              }()));
    EXPECT_EQ(r.aiWishesParked, kAiWishesParkedMark);

    // With wishes parked, restoring replaces both the clearing and all the wish computation, and a
    // failed purchase does not call the parking routine again.
    const std::vector<std::string> parked = {"classify4", "capitulation", "diplomacy", "place", "restore", "buy"};
    // Still nothing ordered: the wishes stay parked.
    EXPECT_EQ(step(4, economyTick + 4), parked);
    EXPECT_EQ(r.aiWishesParked, kAiWishesParkedMark);

    // An alert of 50 or more passes the parked wishes over.
    r.alert2Countdown = kAiAlertQuiet;
    // Entry 4 follows classify, capitulation, diplomacy and place, so it is where the paths split:
    // "clear" for fresh wishes, "restore" for parked ones. As nothing can be ordered yet, this
    // fresh pass parks its wishes again and the checks below still start from a parked state.
    EXPECT_EQ(step(4, economyTick + 128)[4], "clear");
    r.alert2Countdown = kAiAlertQuiet - 1;
    // The second countdown is now one below the limit and the first exactly on it, which shows
    // that either one alone is enough.
    r.alert1Countdown = kAiAlertQuiet;
    EXPECT_EQ(step(4, economyTick + 128)[4], "clear");
    r.alert1Countdown = kAiAlertQuiet - 1;

    // Both countdowns are now below the limit, so the parked wishes are tried again; one
    // successful order clears the mark, and the pass after it computes fresh wishes.
    nothingOrdered = false;
    EXPECT_EQ(step(4, economyTick + 128), parked);
    EXPECT_EQ(r.aiWishesParked, 0u);
    EXPECT_EQ(step(4, economyTick + 132), after("classify4", kFresh));
    EXPECT_EQ(r.aiWishesParked, 0u);
}

TEST_F(AiSchedule, TheSameTicksGiveTheSameCallsOnEveryRun) {
    auto run = [] {
        std::vector<std::string> all;
        // The parked mark lives in the player records, so without this reset the second run would
        // start from the state the first one left.
        playerWorld.records = {};
        for (uint32_t tick = 1; tick < 1024; ++tick) {
            // The purchase answer depends on the tick alone and changes every 128 ticks, so each
            // run both parks wishes and later gets rid of them, identically both times.
            nothingOrdered = (tick / 128) % 2 == 0;
            for (uint32_t p = 1; p < 8; ++p) {
                // Ticks with remainder 2 modulo 4 are exactly phases 2 and 6 of each eight.
                if ((tick & 3) != 2) continue;
                for (const std::string& c : step(p, tick)) all.push_back(std::to_string(tick) + ":" + c);
            }
        }
        return all;
    };
    const std::vector<std::string> first = run();
    // Two empty lists would also be equal, so this keeps the comparison below from passing without
    // any calls.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(run(), first);
}

TEST_F(AiSchedule, TheInstalledStepRunsWithTheTicksView) {
    const auto previous = playerRoutines.aiTick.get();
    ViewRecord* const previousView = tickSession.view;
    // Only the address matters: the replacements pass the view along or ignore it and never read
    // through it.
    alignas(8) static unsigned char viewStandIn[8];
    tickSession.view = reinterpret_cast<ViewRecord*>(viewStandIn);
    aiInstallRoutines();
    // Tick 42 is in window 5 with bit 6 clear, so player 5 takes a military step.
    simClock.TickCount = 8 * 5 + 2;
    // Called through the slot with just the player number, so the view that arrives at the
    // classification must have been taken from tickSession.
    playerRoutines.aiTick(5);
    EXPECT_EQ(calls, after("classify5", kMilitary));
    EXPECT_EQ(seenView, tickSession.view);
    playerRoutines.aiTick.set(previous);
    tickSession.view = previousView;
}

}  // namespace
