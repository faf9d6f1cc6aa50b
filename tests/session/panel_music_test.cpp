// The music voice: which of the level's candidates plays, how long it waits
// before it plays again, and the music switch and volume.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/random.h"
#include "session/panel_update.h"
#include "sound_recorder.h"
#include "world/level_load.h"

namespace {

// With no view there are no units: a candidate of 20 to 49 scores 0x32000,
// every other one 0.
TEST(PanelMusic, TheHighestScoringCandidatePlaysTheEarlierOfEqualOnesNoneBelowOne) {
    struct Case {
        std::array<uint32_t, kLevelSoundSlots> candidates;
        int32_t played;  // the slot, -1 for none
    };
    const Case cases[] = {
        {{5, 60, 75, 0}, -1},   // every score 0
        {{0, 0, 0, 0}, -1},     // no music in the level
        {{5, 30, 40, 0}, 1},    // two equal scores: the earlier
        {{0, 0, 0, 25}, 3},
        {{49, 50, 19, 20}, 0},
    };
    for (const Case& c : cases) {
        SoundRecorder sounds;
        levelSounds = LevelSounds{};
        levelSounds.music = {11, 12, 13, 14};
        levelSounds.musicCandidates = c.candidates;
        sessionMusicStep(nullptr);
        if (c.played < 0) {
            EXPECT_TRUE(SoundRecorder::plays.empty()) << c.candidates[0];
            EXPECT_EQ(levelSounds.musicChosen, 0u);
            EXPECT_EQ(levelSounds.musicPlaying, 0u);
            continue;
        }
        ASSERT_EQ(SoundRecorder::plays.size(), 1u) << c.candidates[0];
        const SoundRecorder::Play& p = SoundRecorder::plays[0];
        EXPECT_EQ(p.sample, levelSounds.music[size_t(c.played)]);
        EXPECT_EQ(p.left, 0x8000u);
        EXPECT_EQ(p.right, 0x8000u);
        EXPECT_EQ(levelSounds.musicChosen, c.candidates[size_t(c.played)]);
        EXPECT_EQ(levelSounds.musicPlaying, p.voice);
    }
    levelSounds = LevelSounds{};
}

TEST(PanelMusic, AnEndedVoiceWaitsOneToSixtyFourTicksTheSwitchStopsItAndTheVolumeReachesIt) {
    SoundRecorder sounds;
    randSeed(77);
    levelSounds = LevelSounds{};
    levelSounds.music = {11, 0, 0, 0};
    levelSounds.musicCandidates = {30, 0, 0, 0};
    std::vector<uint32_t> delays;
    for (int round = 0; round < 40; ++round) {
        const size_t before = SoundRecorder::plays.size();
        // Counted from the first tick after the voice ended (the first
        // round: from the level's start, one tick).
        uint32_t ticks = 0;
        while (SoundRecorder::plays.size() == before && ticks < 200) {
            sessionMusicStep(nullptr);
            ++ticks;
        }
        ASSERT_EQ(SoundRecorder::plays.size(), before + 1) << round;
        if (round == 0) {
            EXPECT_EQ(ticks, 1u);
        } else {
            delays.push_back(ticks - 1);
        }
        // While it plays, nothing more.
        for (int i = 0; i < 100; ++i) sessionMusicStep(nullptr);
        EXPECT_EQ(SoundRecorder::plays.size(), before + 1);
        SoundRecorder::ended.push_back(SoundRecorder::plays.back().voice);
    }
    for (const uint32_t d : delays) {
        EXPECT_GE(d, 1u);
        EXPECT_LE(d, 64u);
    }
    // The delays are drawn, not one fixed wait.
    EXPECT_NE(std::count(delays.begin(), delays.end(), delays.front()), static_cast<std::ptrdiff_t>(delays.size()));

    // Playing again, then the switch off: stopped, and one tick after it is
    // on again the music plays.
    sessionMusicStep(nullptr);
    while (levelSounds.musicPlaying == 0) sessionMusicStep(nullptr);
    const SoundVoice voice = levelSounds.musicPlaying;
    sessionMusicLevels(0x3000);
    EXPECT_EQ(SoundRecorder::levels, (std::vector<std::array<uint32_t, 3>>{{voice, 0x3000, 0x3000}}));
    sessionMusicOff();
    EXPECT_EQ(SoundRecorder::stopped, std::vector<SoundVoice>{voice});
    EXPECT_EQ(levelSounds.musicPlaying, 0u);
    const size_t before = SoundRecorder::plays.size();
    sessionMusicStep(nullptr);
    EXPECT_EQ(SoundRecorder::plays.size(), before + 1);
    // Without a voice the volume goes nowhere; off twice stops nothing more.
    sessionMusicOff();
    sessionMusicOff();
    sessionMusicLevels(0x1000);
    EXPECT_EQ(SoundRecorder::stopped.size(), 2u);
    EXPECT_EQ(SoundRecorder::levels.size(), 1u);
    levelSounds = LevelSounds{};
}

}  // namespace
