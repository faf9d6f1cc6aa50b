// The session's side of the players: the game speed the economy step reads
// and the statistics figures of the gauges.
#include <gtest/gtest.h>

#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "session/player_figures.h"
#include "session/session_control.h"
#include "world/game_clock.h"
#include "world/players.h"

namespace {

// Each test gets a fresh fixture object, so the member initialisers read the three gauge routines
// before the test body installs the session's own, and TearDown puts them back. Without that,
// later tests in the same program would still call the session's routines.
class PlayerFigures : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    static void TearDownTestSuite() { memShutdown(); }
    void SetUp() override { ASSERT_TRUE(playerInitAll().has_value()); }
    void TearDown() override {
        tickSession.gameSpeed = nullptr;
        playerGaugeRoutines.side.set(side_);
        playerGaugeRoutines.historyLength.set(length_);
        playerGaugeRoutines.historyPair.set(pair_);
        gameSpeed = 1;
        simClock.TickCount = 0;
        playerFreeWorkBuffers();
    }

private:
    decltype(playerGaugeRoutines.side)::Routine side_ = playerGaugeRoutines.side.get();
    decltype(playerGaugeRoutines.historyLength)::Routine length_ = playerGaugeRoutines.historyLength.get();
    decltype(playerGaugeRoutines.historyPair)::Routine pair_ = playerGaugeRoutines.historyPair.get();
};

TEST_F(PlayerFigures, TheGameSpeedReachesTheWorldWithinItsRange) {
    sessionInstallPlayerFigures();
    // Each pair is the speed stored and the speed the world reads: 3 passes through, 0 is raised
    // to 1 and 9 is lowered to 5.
    for (const auto& [set, read] : {std::pair{3u, 3u}, {0u, 1u}, {9u, 5u}}) {
        gameSpeed = set;
        EXPECT_EQ(tickGameSpeed(), read);
    }
}

TEST_F(PlayerFigures, TheGaugesShowTheRecordsAndTheStatistics) {
    sessionInstallPlayerFigures();
    PlayerRecord& r = playerWorld.records[3];
    playerWorld.PlayerStates[3] = kPlayerPlaying;
    r.colour = 6;
    r.economyScore = 11;
    r.militaryScore = -22;  // a score falls below 0
    r.exploredPercent = 40;
    r.buildingsDestroyed = 9;
    const PlayerGaugeSide side = playerGaugeRoutines.side(3);
    EXPECT_EQ(side.state, 1);
    EXPECT_EQ(side.colour, 6u);
    EXPECT_EQ(side.scoreA, 11);
    EXPECT_EQ(side.scoreB, -22);
    EXPECT_EQ(side.counters[0], 40);
    EXPECT_EQ(side.counters[9], 9);
    // Only record 3 was set to playing, so side 9 must report state 0.
    EXPECT_EQ(playerGaugeRoutines.side(9).state, 0);

    // A statistics record holds 8 bytes a side, two 32-bit values. Sides count from 1, so side 3
    // has index 2 and starts at byte 16 of record 5, its second value 4 bytes later.
    storeLe32(playerWorld.statistics + 5 * kStatRecordBytes + 2 * 8, 70);
    storeLe32(playerWorld.statistics + 5 * kStatRecordBytes + 2 * 8 + 4, 80);
    const HistoryPair pair = playerGaugeRoutines.historyPair(5, 3);
    EXPECT_EQ(pair.first, 70);
    EXPECT_EQ(pair.second, 80);
    // kStatRecords is one past the last record, and side 0 lies before the first pair; both read
    // as 0.
    EXPECT_EQ(playerGaugeRoutines.historyPair(kStatRecords, 3).first, 0);
    EXPECT_EQ(playerGaugeRoutines.historyPair(5, 0).first, 0);
    simClock.TickCount = 1000;
    EXPECT_EQ(playerGaugeRoutines.historyLength(), 1000u);
    simClock.TickCount = 0x7fffffff;
    // The length is counted in ticks and held to what the records can cover, while 1000 above
    // passes unchanged.
    EXPECT_EQ(playerGaugeRoutines.historyLength(), kStatRecords * kStatTicksPerRecord);
}

}  // namespace
