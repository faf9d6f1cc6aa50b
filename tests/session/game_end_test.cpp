// The end of a game: its film's name, the play time shown, and the
// statistics ticks the film-rate timer asks for, run on the main thread.
#include "session/game_end.h"

#include <gtest/gtest.h>

#include <thread>

#include "session/machine_role.h"
#include "session/session_control.h"
#include "support/slot_override.h"
#include "world/game_clock.h"
#include "world/mission_check.h"

namespace {

// Minutes are rounded up and then split into hours, with 4800 clock units to the minute: 4801
// gives 2 minutes, and 61 * 4800 + 1 gives 62, shown as 1 hour and 2.
TEST(GameEnd, PlayTimeCountsAStartedMinuteWhole) {
    struct Case {
        uint32_t clock, hours, minutes;
    };
    // The largest clock checks the rounding for overflow: it makes 894785 minutes, which is 14913
    // hours and 5, while adding 4799 in 32 bits before dividing would wrap to almost nothing.
    const Case cases[] = {
        {0, 0, 0}, {1, 0, 1}, {4800, 0, 1}, {4801, 0, 2}, {61 * 4800 + 1, 1, 2}, {0xffffffffu, 14913, 5},
    };
    for (const Case& c : cases) {
        const PlayTime t = gameEndPlayTime(c.clock);
        EXPECT_EQ(t.hours, c.hours) << c.clock;
        EXPECT_EQ(t.minutes, c.minutes) << c.clock;
    }
}

// Result -1 is not refused here: a lost game would get film 19, so the empty name expected for the
// undecided case shows that no such number is used.
std::optional<uint32_t> campaignFilms(int32_t result, bool won) {
    // A mission's won films 10+r and lost films 20+r; none for result 7.
    if (result == 7) return std::nullopt;
    return static_cast<uint32_t>((won ? 10 : 20) + result);
}
std::optional<uint32_t> noCampaign(int32_t, bool) { return std::nullopt; }

TEST(GameEnd, TheFilmIsTheCampaignMissionsOrElseTheMissionChecks) {
    struct Case {
        const char* name;
        bool campaign;
        int32_t result;
        uint32_t won;
        const char16_t* check;
        const char16_t* expected;
    };
    // In the campaign rows that have a film, the check's name differs from the expected one, so a
    // match tells which source won; result 2 lost gives 20 + 2 and thus ende0022.
    const Case cases[] = {
        {"won, no campaign", false, 0, 1, u"flm\\ende0000.flm", u"flm\\ende0000.flm"},
        {"lost, no campaign", false, 2, 0, u"flm\\ende0001.flm", u"flm\\ende0001.flm"},
        {"campaign lost with result 2", true, 2, 0, u"flm\\ende0001.flm", u"flm\\ende0022.flm"},
        {"campaign won with result 3", true, 3, 1, u"flm\\ende0000.flm", u"flm\\ende0013.flm"},
        {"campaign without a film for it", true, 7, 1, u"flm\\ende0000.flm", u"flm\\ende0000.flm"},
        {"no end decided", true, -1, 0, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotOverride<decltype(gameEndRoutines.campaignFilm)> films{gameEndRoutines.campaignFilm,
                                                                   c.campaign ? campaignFilms : noCampaign};
        missionState.result = c.result;
        missionState.won = c.won;
        missionState.endFilm = c.check;
        EXPECT_EQ(gameEndFilmName(), c.expected);
    }
    missionReset();
}

// The exchange's work as the statistics ticks drive it: every call must
// come on the main thread, where the windows are drawn.
std::thread::id mainThread;
uint32_t turnsRun = 0;   // touched only by the main thread
// Not atomic: the test loop reads it without a lock, which is sound only while both handlers run
// on that same thread.
uint32_t windowWord = 0;  // stands for a window a handler changes
bool offThread = false;
void executeTurn() {
    if (std::this_thread::get_id() != mainThread) offThread = true;
    ++turnsRun;
    ++windowWord;
    simClock.tickCountdown.store(0);
}
void receiveAll() {
    if (std::this_thread::get_id() != mainThread) offThread = true;
    ++windowWord;
    simClock.tickCountdown.store(0);
}
bool sendTurn(bool) { return true; }

TEST(GameEnd, TheTimersTicksRunOnTheMainThread) {
    mainThread = std::this_thread::get_id();
    turnsRun = 0;
    windowWord = 0;
    offThread = false;
    const uint32_t keptMode = netMode;
    netMode = kNetModeHost;
    gameLock = 0;
    simClock.tickCountdown.store(0);
    // Counter and turn length start equal at 2, so with a turn at every second pass the 400 timer
    // calls must give 200 turns.
    simClock.turnTickCounter = 2;
    simClock.turnLength = 2;
    gameEnd.timerTicks.store(0);
    SlotOverride<decltype(tickExchangeRoutines.hostExecuteTurn)> execute{tickExchangeRoutines.hostExecuteTurn,
                                                                          executeTurn};
    SlotOverride<decltype(tickExchangeRoutines.hostReceiveAll)> receive{tickExchangeRoutines.hostReceiveAll,
                                                                         receiveAll};
    SlotOverride<decltype(tickExchangeRoutines.hostSendTurn)> send{tickExchangeRoutines.hostSendTurn, sendTurn};

    constexpr uint32_t kTimerCalls = 400;
    std::thread timer([] {
        for (uint32_t i = 0; i < kTimerCalls; ++i) sessionStatsTimer();
    });
    uint32_t drawn = 0;
    const uint32_t startCounter = simClock.turnTickCounter;
    // The unsigned difference holds from any starting counter, even across a wrap. A lost tick
    // would keep it below 400 and the loop would never end, so such a fault shows as a hang.
    while (simClock.turnTickCounter - startCounter < kTimerCalls) {
        sessionRunDueStatsTicks();
        drawn += windowWord;  // the redraw reads what the handlers wrote
        std::this_thread::yield();
    }
    timer.join();
    // One more drain after the timer has ended: a tick counted twice would run here and push the
    // difference past 400.
    sessionRunDueStatsTicks();
    EXPECT_FALSE(offThread);
    EXPECT_EQ(simClock.turnTickCounter - startCounter, kTimerCalls);
    EXPECT_EQ(turnsRun, kTimerCalls / 2) << "a turn executes at every other pass";
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(gameLock, 0u);
    // The checks above are EXPECTs, which do not leave the test, so these globals are put back
    // even when one fails.
    netMode = keptMode;
    simClock.turnLength = kTurnLengthDefault;
}

}  // namespace
