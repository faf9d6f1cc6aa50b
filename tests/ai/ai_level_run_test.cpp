// Whole levels of the data set run headless with every party a computer
// player (the local participant commands no playing slot): what the
// opponents build, order, research, send and agree on, and the same world
// again from the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ai_level.h"
#include "ai/ai_military.h"
#include "ai/ai_schedule.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "host/timers.h"
#include "host/trace.h"
#include "platform/file_loaders.h"
#include "platform/random.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/game_command.h"
#include "session/machine_role.h"
#include "session/mouse_orders.h"
#include "session/panel_window.h"
#include "session/session_control.h"
#include "session/session_fixture.h"
#include "support/data_set.h"
#include "support/game_levels.h"
#include "world/building_classes.h"
#include "world/class_methods.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_digest.h"

namespace {

struct Seen {
    // Extractors (330, 332) and stores (331, 333): standing at the first
    // frame (the start kit) and the most standing at once since.
    std::array<uint32_t, 8> kitProducers{};
    std::array<uint32_t, 8> kitStores{};
    std::array<uint32_t, 8> producers{};
    std::array<uint32_t, 8> stores{};
    // Buildings (type ids from 300) at the first frame and the most since.
    std::array<uint32_t, 8> kitBuildings{};
    std::array<uint32_t, 8> buildings{};
    // Buildings (under construction or standing) that were not there the
    // frame before, after the first frame.
    std::array<uint32_t, 8> placed{};
    bool kitCounted = false;
    // Airfields at the first frame and the most since; the most aircraft
    // one of a player's airfields held at once.
    std::array<uint32_t, 8> kitAirfields{};
    std::array<uint32_t, 8> airfields{};
    std::array<uint32_t, 8> aircraft{};
    std::array<uint32_t, 8> ordered{};
    std::array<bool, 8> researched{};
    std::array<bool, 8> sent{};
    bool proposed = false;
    bool accepted = false;
    // The fighting: the first tick at which a shot of each player flies and
    // at which one of its shots strikes another party's object; the units
    // and buildings destroyed while another party's shots had struck their
    // owner (within the decay of the hit counts), and the first such tick.
    std::array<uint32_t, 8> firstShot;
    std::array<uint32_t, 8> firstHit;
    uint32_t lostToEnemies = 0;
    uint32_t firstLoss = UINT32_MAX;
    // The ticks at which each party sent an attack group.
    std::array<std::vector<uint32_t>, 8> groups;
    Seen() {
        firstShot.fill(UINT32_MAX);
        firstHit.fill(UINT32_MAX);
    }
};

class AiLevelRun : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        std::vector<DataFile> files = gameDataFiles();
        game_data::writeDataFiles(".", files);
        ASSERT_TRUE(aiInit());
    }

    static void frame(Surface*) {
        host::timerAdvance(50);
        if (panelWindow == nullptr || (sessionFlags & kSessionStartBarrier) != 0) return;
        lockServices.lockAcquire(&gameLock);
        const uint32_t tick = simClock.TickCount;
        if ((tick & 63) == 0 && tick != lastDigestTick_) {
            lastDigestTick_ = tick;
            digests_.push_back(worldDigest(sessionView));
        }
        for (uint32_t p = 1; p < 8; ++p) {
            const PlayerRecord& r = playerWorld.records[p];
            seen_.ordered[p] = std::max(seen_.ordered[p], r.queueCount);
            for (uint32_t q = 1; q < 8; ++q) {
                const uint32_t rel = (r.relations >> (4 * q)) & 0xf;
                if (rel == kRelPactOffered) seen_.proposed = true;
                if (rel == kRelPact || rel >= kRelAlliance) seen_.accepted = seen_.accepted || q != p;
            }
        }
        noteFighting(tick);
        if (unitTable.units != nullptr) {
            std::array<uint32_t, 8> producers{};
            std::array<uint32_t, 8> stores{};
            std::array<uint32_t, 8> buildings{};
            std::array<uint32_t, 8> airfields{};
            for (uint32_t i = 0; i < kUnitTableCount; ++i) {
                const UnitRecord& u = unitTable.units[i];
                if (u.node == nullptr || u.owner >= 8) {
                    buildingOf_[i] = 0;
                    continue;
                }
                if (u.typeId == game_data::unit_id::kAirfield && u.lead != nullptr) {
                    ++airfields[u.owner];
                    seen_.aircraft[u.owner] = std::max(seen_.aircraft[u.owner], objClassWord(*u.lead, kAirfieldCount));
                }
                if ((u.aiGroupFlags & kAiSentWithGroup) != 0) seen_.sent[u.owner] = true;
                if (u.typeId == 330 || u.typeId == 332) ++producers[u.owner];
                if (u.typeId == 331 || u.typeId == 333) ++stores[u.owner];
                const bool building = u.typeId >= 300;
                if (building) ++buildings[u.owner];
                const auto mark = static_cast<uint8_t>(building ? u.owner + 1 : 0);
                if (building && seen_.kitCounted && buildingOf_[i] != mark) ++seen_.placed[u.owner];
                buildingOf_[i] = mark;
                if (u.lead != nullptr && (u.lead->flags & (kObjResearching | kObjResearchWaiting)) != 0) {
                    seen_.researched[u.owner] = true;
                }
            }
            if (!seen_.kitCounted) {
                seen_.kitProducers = producers;
                seen_.kitStores = stores;
                seen_.kitBuildings = buildings;
                seen_.kitAirfields = airfields;
                seen_.kitCounted = true;
            }
            for (uint32_t p = 0; p < 8; ++p) {
                seen_.producers[p] = std::max(seen_.producers[p], producers[p]);
                seen_.stores[p] = std::max(seen_.stores[p], stores[p]);
                seen_.buildings[p] = std::max(seen_.buildings[p], buildings[p]);
                seen_.airfields[p] = std::max(seen_.airfields[p], airfields[p]);
            }
        }
        if (orders_ != nullptr && tick != lastOrderTick_) {
            lastOrderTick_ = tick;
            orders_(tick);
        }
        if (tick >= ticks_ && (sessionFlags & kSessionQuit) == 0) cmdIssue(GameCommandNumber::cmdLeaveGame, 0, 0, 0);
        lockServices.lockRelease(&gameLock);
    }

    // The opponent's send of its attack group, noting each group that set out:
    // its members (none of them sent before) carry the mark afterwards.
    static void sendAttackGroup() {
        aiSendAttackGroup();
        UnitRecord* first = aiAttackGroupUnit(0);
        if (first != nullptr && (first->aiGroupFlags & kAiSentWithGroup) != 0 && first->owner < 8) {
            seen_.groups[first->owner].push_back(simClock.TickCount);
        }
    }
    SlotOverride<decltype(aiRoutines.aiSendAttackGroup)> sendGroup_{aiRoutines.aiSendAttackGroup, sendAttackGroup};

    static void noteFighting(uint32_t tick) {
        if (shotPool.shots != nullptr) {
            for (uint32_t i = 0; i < kShotPoolCount; ++i) {
                const ShotRecord& shot = shotPool.shots[i];
                if (shot.node == nullptr || shot.shooter == nullptr || shot.shooter->owner >= 8) continue;
                seen_.firstShot[shot.shooter->owner] = std::min(seen_.firstShot[shot.shooter->owner], tick);
            }
        }
        const auto& hits = playerWorld.AttackMatrix;
        for (uint32_t v = 1; v < 8; ++v) {
            for (uint32_t s = 1; s < 8; ++s) {
                if (s != v && hits[v][s] > hitsBefore_[v][s]) seen_.firstHit[s] = std::min(seen_.firstHit[s], tick);
            }
        }
        hitsBefore_ = hits;
        if (unitTable.units == nullptr) return;
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            const UnitRecord& u = unitTable.units[i];
            const bool destroyed = u.node != nullptr && u.lead != nullptr && (u.lead->flags & kObjDestroyed) != 0;
            if (destroyed && !destroyed_[i] && u.owner >= 1 && u.owner < 8) {
                bool struck = false;
                for (uint32_t s = 1; s < 8; ++s) struck = struck || (s != u.owner && hits[u.owner][s] != 0);
                if (struck) {
                    ++seen_.lostToEnemies;
                    seen_.firstLoss = std::min(seen_.firstLoss, tick);
                }
            }
            destroyed_[i] = destroyed;
        }
    }

    // side: the playing slot the local participant commands (0: none).
    std::vector<uint64_t> run(const char* level, const char16_t* name, uint32_t ticks, uint32_t parties,
                              uint32_t side = 0) {
        ticks_ = ticks;
        seen_ = {};
        hitsBefore_ = {};
        destroyed_ = {};
        buildingOf_ = {};
        digests_.clear();
        lastDigestTick_ = UINT32_MAX;
        lastOrderTick_ = UINT32_MAX;
        const Result<LoadedFile> image = fileLoadSized(const_cast<char16_t*>(name));
        EXPECT_TRUE(image.has_value()) << level;
        if (!image) return {};
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(image->data),
                                   static_cast<const uint8_t*>(image->data) + image->size);
        fileUnload(image->data);
        std::array<char16_t, 64> buffer{};
        std::copy_n(name, std::char_traits<char16_t>::length(name), buffer.begin());
        netMode = 0;
        localPlayerIndex = 0;
        sessionSinglePlayerSide = side;
        // What the menus' party set-up and the briefing leave behind.
        playerWorld.PlayerStates = {};
        for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        playerWorld.opponentStrength = 0x100;
        randSeed(0x1234);
        SlotOverride<decltype(displayServices.dispPresent)> present{displayServices.dispPresent, frame};
        const Result<uint32_t> ended = sessionRun(bytes, 0, buffer);
        EXPECT_TRUE(ended.has_value()) << std::hex << (ended ? 0u : ended.error());
        return digests_;
    }

    // The shell's view start installs the view's map for the ground fits of
    // the model code: without it a drive never leaves its spot (only the
    // walker, which fits its feet itself, would move).
    static const MapRecord* mapOfView(const ViewRecord* view) { return view != nullptr ? view->map : nullptr; }
    SlotOverride<decltype(modelWorldRoutines.viewMap)> viewMap_{modelWorldRoutines.viewMap, mapOfView};
    // A game without the mission check puts it back after the case.
    SlotOverride<decltype(tickWorkRoutines.missionCheck)> missionCheck_{tickWorkRoutines.missionCheck,
                                                                        tickWorkRoutines.missionCheck.get()};

    static inline uint32_t ticks_ = 0;
    static inline Seen seen_{};
    static inline std::array<std::array<uint32_t, kPlayerCount>, kPlayerCount> hitsBefore_{};
    static inline std::array<bool, kUnitTableCount> destroyed_{};
    static inline std::array<uint8_t, kUnitTableCount> buildingOf_{};
    static inline std::vector<uint64_t> digests_;
    static inline uint32_t lastDigestTick_ = 0;
    // What the local participant does at each new tick of the running game,
    // under the game lock.
    static inline void (*orders_)(uint32_t tick) = nullptr;
    static inline uint32_t lastOrderTick_ = 0;

    static void withoutMissionCheck(uint32_t tick) {
        if (tick <= 1) tickWorkRoutines.missionCheck.set([] {});
    }
    void TearDown() override {
        orders_ = nullptr;
        SessionWindowTest::TearDown();
    }
};

// The checked build runs a shorter span of the large level (the computer
// players' first airfields come only at about 8200 ticks); the repeat
// from the same seed runs a shorter span than the first run and must match
// its digests so far.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kLargeLevelTicks = 5000;
constexpr uint32_t kLargeRepeatTicks = 1500;
#else
constexpr uint32_t kLargeLevelTicks = 36000;
constexpr uint32_t kLargeRepeatTicks = 6000;
#endif
// Within this many ticks of the large level every party has fired and hit
// another, and the first unit has fallen to enemy fire.
constexpr uint32_t kFightBound = 3000;
// Within this many ticks most parties have sent their second attack group.
constexpr uint32_t kWaveBound = 2000;

// One test for both levels: the sessions run one after the other in the
// same window system, as the menus run them.
TEST_F(AiLevelRun, TheOpponentsPlayBothLevelsAndRepeatThemselves) {
    {
        SCOPED_TRACE("level00");
        // The small level is a mission of half an hour at most: these games
        // run with its mission check. Both sides buy, and the computer's
        // outpost puts up a building of its own and sends an attack group.
        const auto first = run("level00", u"level\\level00.lev", 2400, 2);
        ASSERT_FALSE(first.empty());
        const Seen once = seen_;
        EXPECT_GE(first.size(), 2400u / 64u);
        for (uint32_t p = 1; p <= 2; ++p) EXPECT_GT(once.ordered[p], 0u) << p;
        EXPECT_GT(once.placed[2], 0u);
        EXPECT_TRUE(once.sent[2]);
        // Units through with their group join the next: both sides attack
        // again.
        for (uint32_t p = 1; p <= 2; ++p) EXPECT_GE(once.groups[p].size(), 2u) << p;
        const auto second = run("level00", u"level\\level00.lev", 2400, 2);
        EXPECT_EQ(first, second);
        EXPECT_EQ(seen_.groups, once.groups);
    }
    SCOPED_TRACE("level01");
    const auto digests = run("level01", u"level\\level01.lev", kLargeLevelTicks, 7);
    ASSERT_FALSE(digests.empty());
    const Seen s = seen_;
    // Each places an extractor and a store of its own beside the start
    // kit's, but for the party that the others' attacks overrun first: its
    // neighbours on both sides strike it from the first minute on, the
    // alert keeps it from placing a building, its headquarters falls early
    // and it builds nothing more. Five parties grow within the first two
    // thousand ticks, side 7 only at about 19000.
    uint32_t grown = 0;
    for (uint32_t p = 1; p <= 7; ++p) {
        grown += s.producers[p] > s.kitProducers[p] && s.stores[p] > s.kitStores[p] ? 1 : 0;
    }
    EXPECT_GE(grown, kLargeLevelTicks >= 36000 ? 6u : 5u);
    for (uint32_t p = 1; p <= 7; ++p) {
        SCOPED_TRACE("player " + std::to_string(p));
        EXPECT_GT(s.ordered[p], 0u);
        EXPECT_TRUE(s.researched[p]);
        EXPECT_TRUE(s.sent[p]);
        // Every party's shots fly and strike another party's objects early
        // in the game: the first attack groups set out in the first military
        // steps, and the bases' towers answer them.
        EXPECT_LT(s.firstShot[p], kFightBound);
        EXPECT_LT(s.firstHit[p], kFightBound);
    }
    // The attacks go on: the units of a group that is through (its target
    // gone, or out of sight where they stopped) and the new units form new
    // groups. Most parties send a second group early, and some keep on
    // sending them.
    uint32_t secondSent = 0, often = 0;
    for (uint32_t p = 1; p <= 7; ++p) {
        secondSent += s.groups[p].size() >= 2 && s.groups[p][1] < kWaveBound ? 1 : 0;
        often += s.groups[p].size() >= 5 && s.groups[p][4] < kLargeLevelTicks ? 1 : 0;
    }
    EXPECT_GE(secondSent, 4u);
    EXPECT_GE(often, 2u);
    // Units and buildings fall to the enemy's fire.
    EXPECT_GT(s.lostToEnemies, 0u);
    EXPECT_LT(s.firstLoss, kFightBound);
    // The computer players start without airfields, labs and workshops:
    // they build them as the terrain chooses and fill their airfields with
    // bombers (they never send them: routes are a person's orders). The
    // first come after the checked build's span.
    uint32_t builtAirfields = 0;
    for (uint32_t p = 1; p <= 7; ++p) {
        if (s.kitAirfields[p] == 0 && s.airfields[p] > 0 && s.aircraft[p] > 0) ++builtAirfields;
    }
    if (kLargeLevelTicks >= 36000) {
        EXPECT_GE(builtAirfields, 2u);
    }
    EXPECT_TRUE(s.proposed);
    // An answer comes only after the proposing side's next diplomacy steps:
    // the checked build's shorter span need not reach one.
    if (kLargeLevelTicks >= 36000) {
        EXPECT_TRUE(s.accepted);
    }
    // The same seed again: the same world every 64 ticks.
    const auto again = run("level01", u"level\\level01.lev", kLargeRepeatTicks, 7);
    ASSERT_GE(again.size(), kLargeRepeatTicks / 64);
    ASSERT_GE(digests.size(), again.size());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), digests.begin()));
    // And the same fight, as far as the shorter run goes.
    for (uint32_t p = 1; p <= 7; ++p) {
        if (s.firstHit[p] < kLargeRepeatTicks) {
            EXPECT_EQ(seen_.firstHit[p], s.firstHit[p]) << p;
        }
        if (s.firstShot[p] < kLargeRepeatTicks) {
            EXPECT_EQ(seen_.firstShot[p], s.firstShot[p]) << p;
        }
    }
    if (s.firstLoss < kLargeRepeatTicks) {
        EXPECT_EQ(seen_.firstLoss, s.firstLoss);
    }
    // And the same attack groups at the same ticks.
    for (uint32_t p = 1; p <= 7; ++p) {
        std::vector<uint32_t> early;
        for (const uint32_t t : s.groups[p]) {
            if (t < kLargeRepeatTicks) early.push_back(t);
        }
        EXPECT_EQ(seen_.groups[p], early) << p;
    }
}
}  // namespace

// ---- A base within reach of the other's army ------------------------------------------

// The local participant commands side 1 on the small level: its army (every
// armed mobile unit) is sent at the computer's base, then, through the
// selection and order commands, at the defenders it sees near it or else the
// nearest building it sees, until no building stands. The computer (side 2)
// then has no base left and gives up: everything it owns self-destructs.
constexpr uint32_t kMarchTick = 2;
constexpr int64_t kDefenderReach = 16000;

struct Siege {
    uint32_t baseLostTick = UINT32_MAX;      // no building of side 2 stands
    uint32_t capitulatedTick = UINT32_MAX;   // all of side 2 is being dismantled
    uint32_t standingAtBaseLoss = 0;         // side 2's units not destroyed then
    uint32_t left = 0;                       // side 2's units in the world at the last tick
    std::string leftTypes;                   // their type ids and flags
    bool hadBase = false;
    uint32_t marchTick = UINT32_MAX;
    UnitRecord* target = nullptr;
};

class AiCapitulation : public AiLevelRun {
protected:
    static bool standing(const UnitRecord& u) {
        return u.node != nullptr && u.lead != nullptr && u.lead->type != nullptr &&
               (u.lead->flags & kObjDestroyed) == 0;
    }
    static bool isBuilding(const UnitRecord& u) { return clsIsBuildingClass(u.lead->type->objectClass); }
    static bool seenBy(const UnitRecord& u, uint32_t player) { return ((u.seenBy >> (2 * player + 1)) & 1) != 0; }

    // Selects every armed mobile unit of side 1 through the selection
    // commands; false when none is left.
    static bool selectArmy() {
        std::vector<uint32_t> army;
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            const UnitRecord& u = unitTable.units[i];
            if (!standing(u) || u.owner != 1 || u.lead->type->acceleration == 0 || u.attack[0] <= 0) continue;
            army.push_back(unitOffset(&u));
        }
        if (army.empty()) return false;
        army.resize((army.size() + 2) / 3 * 3 + 1, 0);
        cmdIssue(GameCommandNumber::cmdSelectUnit, army[0], 0, 0);
        for (size_t k = 1; k + 2 < army.size(); k += 3) {
            cmdIssue(GameCommandNumber::cmdSelectAdd, army[k], army[k + 1], army[k + 2]);
        }
        return true;
    }

    static void orders(uint32_t tick) {
        Siege& s = siege_;
        // The mission check would put side 2 out itself when its last
        // building falls: this game runs without it, so that what ends side
        // 2 is the opponent's own giving up.
        withoutMissionCheck(tick);
        s.hadBase = s.hadBase || (playerWorld.records[2].aiBaseFlags & kAiHadBase) != 0;
        const UnitRecord* headquarters = nullptr;
        uint32_t buildings = 0, units = 0, dismantled = 0;
        std::string types;
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            const UnitRecord& u = unitTable.units[i];
            if (u.node == nullptr || u.lead == nullptr || u.owner != 2) continue;
            ++units;
            types += " " + std::to_string(u.typeId) + "/" + std::to_string(u.lead->flags);
            if ((u.lead->flags & kObjRecycling) != 0) ++dismantled;
            if (!standing(u)) continue;
            if (isBuilding(u)) ++buildings;
            if (u.typeId == game_data::unit_id::kHeadquarters) headquarters = &u;
        }
        s.left = units;
        s.leftTypes = types;
        if (buildings == 0 && s.baseLostTick == UINT32_MAX) {
            s.baseLostTick = tick;
            s.standingAtBaseLoss = units - dismantled;
        }
        if (s.baseLostTick != UINT32_MAX && s.capitulatedTick == UINT32_MAX && units == dismantled) {
            s.capitulatedTick = tick;
            ticks_ = tick + 256;  // long enough for the slowest self-destruction to leave
        }
        if (s.marchTick == UINT32_MAX) {
            if (tick < kMarchTick || headquarters == nullptr || !selectArmy()) return;
            s.marchTick = tick;
            // West of the headquarters, between the factory and the store.
            cmdIssue(GameCommandNumber::cmdMoveUnits, static_cast<uint32_t>(headquarters->node->world.t[0] - 12000),
                     static_cast<uint32_t>(headquarters->node->world.t[1] + 8000), 0);
            return;
        }
        if ((tick & 15) != 0 || buildings == 0) return;
        if (s.target != nullptr && standing(*s.target) && s.target->owner == 2) return;
        // The nearest of side 2's armed vehicles in sight of side 1 near the
        // army's first unit, else the nearest building in sight.
        s.target = nullptr;
        if (!selectArmy()) return;
        const UnitRecord* lead = controlBlocks[0]->selection[0];
        int64_t nearest = INT64_MAX;
        for (const bool vehicles : {true, false}) {
            for (uint32_t i = 0; i < kUnitTableCount; ++i) {
                UnitRecord& u = unitTable.units[i];
                if (!standing(u) || u.owner != 2 || !seenBy(u, 1)) continue;
                if (vehicles ? (u.lead->type->acceleration == 0 || u.attack[0] <= 0) : !isBuilding(u)) continue;
                const int64_t dx = int64_t{u.node->world.t[0]} - lead->node->world.t[0];
                const int64_t dy = int64_t{u.node->world.t[1]} - lead->node->world.t[1];
                if (vehicles && dx * dx + dy * dy > kDefenderReach * kDefenderReach) continue;
                if (dx * dx + dy * dy < nearest) {
                    nearest = dx * dx + dy * dy;
                    s.target = &u;
                }
            }
            if (s.target != nullptr) break;
        }
        if (s.target == nullptr) return;
        // Up to it, short of its footprint, and fire.
        const int32_t tx = s.target->node->world.t[0], ty = s.target->node->world.t[1];
        const int64_t dx = int64_t{lead->node->world.t[0]} - tx, dy = int64_t{lead->node->world.t[1]} - ty;
        const int64_t length = std::max<int64_t>(1, static_cast<int64_t>(std::sqrt(static_cast<double>(nearest))));
        if (length > 8000) {
            cmdIssue(GameCommandNumber::cmdMoveUnits, static_cast<uint32_t>(tx + dx * 6000 / length),
                     static_cast<uint32_t>(ty + dy * 6000 / length), 0);
        }
        cmdIssue(GameCommandNumber::cmdAttackUnit, unitOffset(s.target), 0, 0);
    }

    std::vector<uint64_t> besiege(uint32_t ticks) {
        siege_ = {};
        orders_ = orders;
        const auto digests = run("level00", u"level\\level00.lev", ticks, 2, 1);
        orders_ = nullptr;
        return digests;
    }

    static inline Siege siege_{};
};

// The opponent checks its base at the start of each of its economy steps,
// one in every 128 ticks: it gives up within that round of losing its last
// building. The army needs some 1,400 ticks to march there and take the
// base; the bound leaves it twice that.
TEST_F(AiCapitulation, AComputerWhoseBaseFallsToTheArmyGivesUpWithinABound) {
    constexpr uint32_t kBound = 3000;
    constexpr uint32_t kEconomyRound = 128 + 8;
    const auto first = besiege(kBound);
    const Siege s = siege_;
    EXPECT_EQ(s.marchTick, kMarchTick);
    EXPECT_TRUE(s.hadBase);
    ASSERT_NE(s.baseLostTick, UINT32_MAX) << "the army did not take the base";
    // Side 2 still had units when its last building fell: they went because
    // it gave up, not in battle.
    EXPECT_GT(s.standingAtBaseLoss, 0u);
    ASSERT_NE(s.capitulatedTick, UINT32_MAX);
    EXPECT_LE(s.capitulatedTick - s.baseLostTick, kEconomyRound);
    EXPECT_LE(s.capitulatedTick, kBound);
    // What was destroyed has left the world by the end, 256 ticks later.
    EXPECT_EQ(s.left, 0u) << "type/flags:" << s.leftTypes;
    // The same seed and the same orders: the same world every 64 ticks.
    const auto second = besiege(kBound);
    EXPECT_EQ(first, second);
    EXPECT_EQ(siege_.capitulatedTick, s.capitulatedTick);
}

// ---- Everything of the set in play ---------------------------------------------------

namespace {

// The seven-party level with side 1 commanded by the local participant: it
// orders two bombers at its airfield and, once one stands in a slot, sends
// the airfield's aircraft at the computer's headquarters of side 2 (the
// route the map view sets when a person clicks the ground with the airfield
// selected); its armour drives at that base too. The computer players build
// and fight on their own. Every object class and every effect type that the
// loaded type files hold thinks in the run (the map view's order markers
// aside: only a pointer makes them), a shot digs a crater and an aircraft
// flies its run. The trace lines of the world's census tell.
struct Census {
    std::set<uint32_t> types;    // classes or effect ids the level loaded
    std::set<uint32_t> seen;     // those that thought in the run
};

class SevenPartyCensus : public AiLevelRun {
protected:
    static bool standing(const UnitRecord& u) {
        return u.node != nullptr && u.lead != nullptr && u.lead->type != nullptr &&
               (u.lead->flags & kObjDestroyed) == 0;
    }
    static UnitRecord* first(uint32_t owner, uint32_t typeId) {
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            UnitRecord& u = unitTable.units[i];
            if (standing(u) && u.owner == owner && u.typeId == typeId) return &u;
        }
        return nullptr;
    }

    static void orders(uint32_t tick) {
        using namespace game_data::unit_id;
        if (tick == 2) {
            cmdIssue(GameCommandNumber::cmdOrderUnits, 1, kBomber, 2);
            // The armour at side 2's headquarters.
            const UnitRecord* target = first(2, kHeadquarters);
            std::vector<uint32_t> army;
            for (uint32_t i = 0; i < kUnitTableCount; ++i) {
                const UnitRecord& u = unitTable.units[i];
                if (standing(u) && u.owner == 1 && (u.typeId == kTank || u.typeId == kJeep || u.typeId == kWalker))
                    army.push_back(unitOffset(&u));
            }
            if (target == nullptr || army.empty()) return;
            army.resize((army.size() + 2) / 3 * 3 + 1, 0);
            cmdIssue(GameCommandNumber::cmdSelectUnit, army[0], 0, 0);
            for (size_t k = 1; k + 2 < army.size(); k += 3)
                cmdIssue(GameCommandNumber::cmdSelectAdd, army[k], army[k + 1], army[k + 2]);
            cmdIssue(GameCommandNumber::cmdAttackUnit, unitOffset(target), 0, 0);
            return;
        }
        if ((tick & 63) != 0 || routed_) return;
        UnitRecord* airfield = first(1, kAirfield);
        const UnitRecord* target = first(2, kHeadquarters);
        if (airfield == nullptr || target == nullptr) return;
        bool stocked = false;
        for (uint32_t s = 0; s < kAirfieldSlotCount; ++s)
            stocked = stocked || objClassWord(*airfield->lead, kAirfieldSlots + 4 * s) == kBomber;
        if (!stocked) return;
        routed_ = true;
        cmdIssue(GameCommandNumber::cmdSelectUnit, unitOffset(airfield), 0, 0);
        cmdIssue(GameCommandNumber::cmdSetRoutes7, static_cast<uint32_t>(target->node->world.t[0]),
                 static_cast<uint32_t>(target->node->world.t[1]), 0x4000);
    }

    static inline bool routed_ = false;
    // The aircraft types an airfield sends along routes, as the map view
    // gives them to the world.
    static std::array<uint32_t, 3> routeTypes() {
        return {kRouteTable[1].typeId, kRouteTable[2].typeId, kRouteTable[4].typeId};
    }
    SlotOverride<decltype(orderRoutines.routeTypeIds)> routeTypes_{orderRoutines.routeTypeIds, routeTypes};
};

// What the census lines of the trace say: the loaded classes and effect
// types, and those that thought.
std::pair<Census, Census> readCensus(const std::vector<std::string>& lines) {
    Census classes, effects;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string head, word;
        in >> head;
        if (head == "world:types") {
            Census* into = nullptr;
            while (in >> word) {
                if (word == "classes") into = &classes;
                else if (word == "effects") into = &effects;
                else if (into != nullptr) into->types.insert(static_cast<uint32_t>(std::stoul(word)));
            }
        } else if (head == "world:class" && in >> word) {
            classes.seen.insert(static_cast<uint32_t>(std::stoul(word)));
        } else if (head == "world:effect" && in >> word) {
            effects.seen.insert(static_cast<uint32_t>(std::stoul(word)));
        }
    }
    return {classes, effects};
}

bool anyLine(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kCensusTicks = 3000;
#else
constexpr uint32_t kCensusTicks = 6000;
#endif

TEST_F(SevenPartyCensus, EveryClassAndEffectOfTheSetPlaysCratersAreDugAndAnAircraftFlies) {
    host::traceClear();
    routed_ = false;
    orders_ = orders;
    const auto digests = run("level01", u"level\\level01.lev", kCensusTicks, 7, 1);
    orders_ = nullptr;
    ASSERT_FALSE(digests.empty());
    const std::vector<std::string> lines = host::traceLines();
    const auto [classes, effects] = readCensus(lines);
    ASSERT_FALSE(classes.types.empty());
    ASSERT_FALSE(effects.types.empty());
    EXPECT_TRUE(routed_) << "no bomber came out of the airfield";
    for (const uint32_t c : classes.types) EXPECT_TRUE(classes.seen.contains(c)) << "class " << c;
    for (const uint32_t e : effects.types) {
        if (e == kEffectRallyMarker || e == kEffectGoalMarker || e == kEffectAttackMarker) continue;
        EXPECT_TRUE(effects.seen.contains(e)) << "effect " << e;
    }
    EXPECT_TRUE(anyLine(lines, "world:crater ")) << "no crater";
    EXPECT_TRUE(anyLine(lines, "world:aircraft take-off ")) << "no aircraft took off";
    EXPECT_TRUE(anyLine(lines, "world:aircraft run ")) << "no aircraft flew its run";
}
}  // namespace

