// The loading film following the loaders' progress, the tick run at every
// step, and the barrier box's lines.
#include "session/loading_progress.h"

#include <filesystem>
#include <fstream>

#include "display/display_services.h"
#include "media/film_player.h"
#include "session/command_handlers.h"
#include "session/machine_role.h"
#include "session/session_fixture.h"
#include "support/game_texts.h"
#include "support/media_files.h"
#include "support/slot_override.h"
#include "world/game_clock.h"

namespace {

uint32_t ticksTried = 0;
uint32_t presents = 0;
bool countingTry(LockWord*) {
    ++ticksTried;
    return false;  // the tick finds the lock taken: nothing else runs
}
void countingPresent(Surface*) { ++presents; }

class LoadingProgress : public SessionWindowTest {
protected:
    // The base fixture is set up first. The tick gets a lock owned by this fixture, so each
    // progress report reaches countingTry through the lockTry slot and can be counted.
    void SetUp() override {
        SessionWindowTest::SetUp();
        ticksTried = 0;
        presents = 0;
        sessionLoadProgressReset();
        tickSession.gameLock = &lock_;
    }
    // Undoes SetUp in reverse. The close also runs for tests that opened no film, and gameLock is
    // cleared because lock_ dies with the fixture.
    void TearDown() override {
        sessionCloseLoadingFilm();
        tickSession.gameLock = nullptr;
        SessionWindowTest::TearDown();
    }
    void openFilm(uint32_t frames) {
        const std::vector<uint8_t> film = game_data::filmOfSquare(32, 24, frames, 0xff00ff00u);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the film is opened from it.
        std::ofstream("load.flm", std::ios::binary)
            .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
        ASSERT_TRUE(sessionOpenLoadingFilm(u"load.flm"));
        ASSERT_NE(loadingFilm, nullptr);
    }
    // Needs an open film. Opening decodes frame 0, so the count is one ahead of the frame index in
    // loadProgress.shown.
    static uint32_t decoded() { return loadingFilm->framesDecoded; }

    LockWord lock_ = 0;
    SlotOverride<decltype(lockServices.lockTry)> try_{lockServices.lockTry, countingTry};
    SlotOverride<decltype(displayServices.dispPresent)> present_{displayServices.dispPresent, countingPresent};
};

// A stage spans 8 frames: step d of n in stage s aims at frame 8s + 8d/n + 1, rounded down. Step 3
// of 6 in stage 2 gives 16 + 4 + 1 = 21. Frames passed over are decoded, but of these only
// multiples of 8 are presented.
TEST_F(LoadingProgress, FramesFollowTheStagesAndEveryStepRunsTheTick) {
    openFilm(80);
    EXPECT_EQ(decoded(), 1u);
    // The rows build on each other: the film and the shown frame carry over, so presentsAdded
    // depends on where the row before stopped.
    struct Step {
        const char* name;
        uint32_t stage, steps, reports;
        uint32_t shown, presentsAdded;
    };
    const Step steps[] = {
        // Each stage starts its steps again from 0.
        {"stage 0 of 4 steps, one done", 0, 4, 1, 3, 1},
        {"stage 0 again, all four", 0, 4, 4, 9, 4},  // 3 already shown; 5, 7, then 8 on the way and 9
        {"stage 1 of unknown size", 1, 0, 5, 9, 0},
        {"stage 2 to step 3 of 6", 2, 6, 3, 21, 4},  // 16 on the way, 18, 19, 21
        {"stage 6, both steps", 6, 2, 2, 57, 7},     // 24, 32, 40, 48 on the way, 53; 56 on the way, 57
    };
    uint32_t ticks = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Presents are compared per row, whereas ticks add up over all rows, including reports
        // that show no new frame.
        const uint32_t before = presents;
        sessionLoadStage(s.stage, s.steps);
        for (uint32_t i = 0; i < s.reports; ++i) sessionLoadProgress();
        ticks += s.reports;
        EXPECT_EQ(loadProgress.shown, s.shown);
        EXPECT_EQ(decoded(), s.shown + 1);
        EXPECT_EQ(presents - before, s.presentsAdded);
        EXPECT_EQ(ticksTried, ticks);
    }
}

TEST_F(LoadingProgress, OnTheWayFramesOfAJumpAreDrawn) {
    openFilm(40);
    sessionLoadStage(2, 6);
    // Two steps are marked done without a report, so the single report below is step 3 of 6 and
    // jumps from frame 0 to 21.
    loadProgress.step = 2;
    sessionLoadProgress();
    EXPECT_EQ(loadProgress.shown, 21u);
    EXPECT_EQ(presents, 3u) << "frames 8, 16 and 21";
}

TEST_F(LoadingProgress, AShortFilmStopsAtItsLastFrameAndLoadingGoesOn) {
    openFilm(12);
    sessionLoadStage(0, 1);
    sessionLoadProgress();
    EXPECT_EQ(loadProgress.shown, 9u);
    // The target is now 8 + 8 + 1 = 17, but 12 frames end at index 11. Frames 10 and 11 are
    // decoded without being presented, so shown stays at 9.
    sessionLoadStage(1, 1);
    sessionLoadProgress();
    EXPECT_EQ(loadProgress.shown, 9u) << "the film ended on the way to 16";
    EXPECT_EQ(decoded(), 12u);
    sessionLoadStage(3, 1);
    sessionLoadProgress();
    EXPECT_EQ(loadProgress.shown, 9u);
    EXPECT_EQ(ticksTried, 3u);
}

TEST_F(LoadingProgress, WithoutAFilmNothingIsDecodedButTheTickRuns) {
    sessionLoadStage(0, 2);
    sessionLoadProgress();
    EXPECT_EQ(loadProgress.shown, 0u);
    EXPECT_EQ(ticksTried, 1u);
}

TEST_F(LoadingProgress, AFilmThatCannotBeOpenedFailsTheStart) {
    EXPECT_FALSE(sessionOpenLoadingFilm(u"missing.flm"));
    EXPECT_EQ(loadingFilm, nullptr);
}

// Two participants for the barrier: index 0 has not reported, index 1 has.
uint32_t twoPeers() { return 2; }
uint32_t secondReported(uint32_t i) { return i == 1 ? 1 : 0; }
const char16_t* peerName(uint32_t i) { return i == 0 ? u"Anna" : u"Ben"; }

TEST_F(LoadingProgress, BarrierLinesTellWhoHasLoaded) {
    for (const game_data::TextTable& table : game_data::gameTextTables()) {
        // Only the table for slot 0xff is written, the same slot it is loaded into below; the
        // barrier's wording comes from it.
        if (table.slot == 0xff) writeBytes("neterror.str", compileStringTable(game_data::textTableSource(table)));
    }
    ASSERT_TRUE(textLoadTable(u"neterror.str", 0xff));
    SlotOverride<decltype(sessionPeerRoutines.participantCount)> count{sessionPeerRoutines.participantCount,
                                                                       twoPeers};
    SlotOverride<decltype(sessionPeerRoutines.reportCount)> reports{sessionPeerRoutines.reportCount,
                                                                    secondReported};
    SlotOverride<decltype(sessionPeerRoutines.participantName)> names{sessionPeerRoutines.participantName,
                                                                      peerName};
    sessionDrawStartBarrier();
    char out[128];
    // Lines follow participant order and hold 16-bit characters, so they are narrowed for the
    // comparison.
    ASSERT_TRUE(textNarrow(barrierLines[0].data(), out, sizeof out));
    EXPECT_STREQ(out, "Anna: loading");
    ASSERT_TRUE(textNarrow(barrierLines[1].data(), out, sizeof out));
    EXPECT_STREQ(out, "Ben: ready");
    EXPECT_EQ(lock_, 0u) << "the lock is given back";
}

}  // namespace
