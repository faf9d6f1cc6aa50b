// Whole levels of the data set run headless with every party a computer
// player (the local participant commands no playing slot): what the
// opponents build, order, research, send and agree on, and the same world
// again from the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_military.h"
#include "ai/ai_schedule.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "host/timers.h"
#include "platform/file_loaders.h"
#include "platform/random.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/game_command.h"
#include "session/machine_role.h"
#include "session/panel_window.h"
#include "session/session_control.h"
#include "session/session_fixture.h"
#include "support/data_set.h"
#include "support/game_levels.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/players.h"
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
    bool kitCounted = false;
    std::array<uint32_t, 8> ordered{};
    std::array<bool, 8> researched{};
    std::array<bool, 8> sent{};
    bool proposed = false;
    bool accepted = false;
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
        if (unitTable.units != nullptr) {
            std::array<uint32_t, 8> producers{};
            std::array<uint32_t, 8> stores{};
            for (uint32_t i = 0; i < kUnitTableCount; ++i) {
                const UnitRecord& u = unitTable.units[i];
                if (u.node == nullptr || u.owner >= 8) continue;
                if ((u.aiGroupFlags & kAiSentWithGroup) != 0) seen_.sent[u.owner] = true;
                if (u.typeId == 330 || u.typeId == 332) ++producers[u.owner];
                if (u.typeId == 331 || u.typeId == 333) ++stores[u.owner];
                if (u.lead != nullptr && (u.lead->flags & (kObjResearching | kObjResearchWaiting)) != 0) {
                    seen_.researched[u.owner] = true;
                }
            }
            if (!seen_.kitCounted) {
                seen_.kitProducers = producers;
                seen_.kitStores = stores;
                seen_.kitCounted = true;
            }
            for (uint32_t p = 0; p < 8; ++p) {
                seen_.producers[p] = std::max(seen_.producers[p], producers[p]);
                seen_.stores[p] = std::max(seen_.stores[p], stores[p]);
            }
        }
        if (tick >= ticks_ && (sessionFlags & kSessionQuit) == 0) cmdIssue(GameCommandNumber::cmdLeaveGame, 0, 0, 0);
        lockServices.lockRelease(&gameLock);
    }

    std::vector<uint64_t> run(const char* level, const char16_t* name, uint32_t ticks, uint32_t parties) {
        ticks_ = ticks;
        seen_ = {};
        digests_.clear();
        lastDigestTick_ = UINT32_MAX;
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
        sessionSinglePlayerSide = 0;  // the local participant commands no playing slot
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

    static inline uint32_t ticks_ = 0;
    static inline Seen seen_{};
    static inline std::vector<uint64_t> digests_;
    static inline uint32_t lastDigestTick_ = 0;
};

// The checked build runs a shorter span of the large level; the repeat
// from the same seed runs a shorter span than the first run and must match
// its digests so far.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kLargeLevelTicks = 4000;
constexpr uint32_t kLargeRepeatTicks = 1500;
#else
constexpr uint32_t kLargeLevelTicks = 36000;
constexpr uint32_t kLargeRepeatTicks = 6000;
#endif

// One test for both levels: the sessions run one after the other in the
// same window system, as the menus run them.
TEST_F(AiLevelRun, TheOpponentsPlayBothLevelsAndRepeatThemselves) {
    {
        SCOPED_TRACE("level00");
        const auto first = run("level00", u"level\\level00.lev", 1200, 2);
        ASSERT_FALSE(first.empty());
        const Seen once = seen_;
        // The small level's countdown decides it after 300 ticks, so the game
        // ends there, before the span asked for.
        EXPECT_GE(first.size(), 300u / 64u);
        for (uint32_t p = 1; p <= 2; ++p) EXPECT_GT(once.ordered[p], 0u) << p;
        const auto second = run("level00", u"level\\level00.lev", 1200, 2);
        EXPECT_EQ(first, second);
    }
    SCOPED_TRACE("level01");
    const auto digests = run("level01", u"level\\level01.lev", kLargeLevelTicks, 7);
    ASSERT_FALSE(digests.empty());
    const Seen s = seen_;
    for (uint32_t p = 1; p <= 7; ++p) {
        SCOPED_TRACE("player " + std::to_string(p));
        // Each places an extractor and a store of its own beside the start
        // kit's.
        EXPECT_GT(s.producers[p], s.kitProducers[p]) << "kit " << s.kitProducers[p];
        EXPECT_GT(s.stores[p], s.kitStores[p]) << "kit " << s.kitStores[p];
        EXPECT_GT(s.ordered[p], 0u);
        EXPECT_TRUE(s.researched[p]);
        EXPECT_TRUE(s.sent[p]);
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
}
}  // namespace
