// Sounds at world positions: the levels and pan a listener hears, and the
// emitters' looping voices over the frames.
#include "world/positional_sound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine3d/view_window.h"
#include "platform/memory.h"
#include "platform/no_device.h"
#include "platform/services.h"
#include "support/slot_override.h"

namespace {

// What the positional sound asked of the sound service, in order.
std::vector<std::string> soundLog;
// Handles count up from 1 and leave 0 free, because 0 in an emitter's entry stands for no sound
// object or no running loop.
uint32_t nextObject = 0;
uint32_t nextVoice = 0;
bool voicesBusy = false;

// Same "left,right" form for every recorder, so a log entry can be compared with text such as
// "loop 1 16384,16384".
std::string levels(uint32_t left, uint32_t right) { return std::to_string(left) + "," + std::to_string(right); }

// An empty sample fails before the log and the counter are touched, so the handle of a load is
// also the number of loads that succeeded so far.
Result<SoundObject> recordLoad(const void*, uint32_t size) {
    if (size == 0) return failWith(0x4a);
    soundLog.push_back("load");
    return ++nextObject;
}
Result<> recordFree(SoundObject object) {
    soundLog.push_back("free " + std::to_string(object));
    return {};
}
// One-shot voices are numbered from 1001, well apart from the looping voices that count from 1, so
// the two cannot be mistaken for each other.
Result<SoundVoice> recordPlay(SoundObject object, uint32_t left, uint32_t right) {
    soundLog.push_back("play " + std::to_string(object) + " " + levels(left, right));
    return 1000 + object;
}
// The attempt is logged before it can fail: a loop refused for want of a voice still leaves its
// entry, and uses up no voice number.
Result<SoundVoice> recordPlayLoop(SoundObject object, uint32_t left, uint32_t right) {
    soundLog.push_back("loop " + std::to_string(object) + " " + levels(left, right));
    if (voicesBusy) return failWith(0x29);
    return ++nextVoice;
}
Result<> recordStop(SoundVoice voice) {
    soundLog.push_back("stop " + std::to_string(voice));
    return {};
}
void recordLevels(SoundVoice voice, uint32_t left, uint32_t right) {
    soundLog.push_back("levels " + std::to_string(voice) + " " + levels(left, right));
}

// The slot overrides are members, so the recorders are in place before SetUp runs and stay until
// after TearDown.
class PositionalSound : public testing::Test {
protected:
    // Memory comes up before the emitter table is allocated. The counters restart at 0, which lets
    // each test name its objects and voices by number.
    void SetUp() override {
        memInit();
        cueState = CueState{};
        soundLog.clear();
        nextObject = 0;
        nextVoice = 0;
        voicesBusy = false;
        ASSERT_TRUE(cueTableAlloc());
        cueSetListener(0, 0, 0, 0, 0);
    }
    // The state lets go of its table before the memory is shut down, so no emitter pointer
    // outlives it.
    void TearDown() override {
        cueState = CueState{};
        memShutdown();
    }

    // The recorder looks only at the size, so four zero bytes do as a sample. A failure is an
    // EXPECT with a null result because ASSERT cannot be used in a function that returns a value.
    static SoundEmitter* emitter() {
        const uint8_t file[4]{};
        Result<SoundEmitter*> made = cueCreateEmitter(file, sizeof file);
        EXPECT_TRUE(made);
        return made.value_or(nullptr);
    }

    // One frame of the loops: clear, the feeders, the update.
    template <class Feed>
    static void frame(Feed feed) {
        // Clearing comes first so that an emitter nobody feeds in this frame reaches the update
        // with both levels 0, which is what stops its loop.
        cueClearAll();
        feed();
        cueUpdateLoops();
    }

    SlotOverride<decltype(soundServices.sndLoadSample)> load_{soundServices.sndLoadSample, recordLoad};
    SlotOverride<decltype(soundServices.sndFreeSample)> free_{soundServices.sndFreeSample, recordFree};
    SlotOverride<decltype(soundServices.sndPlay)> play_{soundServices.sndPlay, recordPlay};
    SlotOverride<decltype(soundServices.sndPlayLoop)> loop_{soundServices.sndPlayLoop, recordPlayLoop};
    SlotOverride<decltype(soundServices.sndStopVoice)> stop_{soundServices.sndStopVoice, recordStop};
    SlotOverride<decltype(soundServices.sndSetVoiceLevels)> levels_{soundServices.sndSetVoiceLevels, recordLevels};
};

// cos(22.5°), cos(45°) and (1 + cos 90°) / 2 of the full level 0x8000.
constexpr uint32_t kQuarterRange = 30274;
// The distance over the range is taken as a part of 90°: 2000 of 4000 gives 45°, and 32768 *
// 0.70711 is 23170.
constexpr uint32_t kHalfRange = 23170;

struct LevelCase {
    const char* what;
    Vec3 position;
    uint32_t volume;
    uint32_t left;
    uint32_t right;
};

// Each row is heard over a range of 4000. Straight to one side the far ear gets nothing; at 45° it
// gets (1 + cos 90°) / 2, so 30274 becomes 15137. Ahead, behind and above sound alike. At 3990 the
// angle is 89.8° and the level about 129, under the 0x100 that still counts as silent. The row far
// off the map has squared coordinates adding up to about 3 * 2^62, more than a signed 64-bit
// number holds, and must still be silent.
TEST_F(PositionalSound, LevelsFallWithDistanceAndPanByDirection) {
    // The listener at the origin looks along +x; the screen's right is -y.
    const LevelCase cases[] = {
        {"at the listener", {0, 0, 0}, 0x8000, 0x8000, 0x8000},
        {"ahead, a quarter of the range", {1000, 0, 0}, 0x8000, kQuarterRange, kQuarterRange},
        {"ahead, half the range", {2000, 0, 0}, 0x8000, kHalfRange, kHalfRange},
        {"behind", {-1000, 0, 0}, 0x8000, kQuarterRange, kQuarterRange},
        {"above", {0, 0, 1000}, 0x8000, kQuarterRange, kQuarterRange},
        {"right", {0, -1000, 0}, 0x8000, 0, kQuarterRange},
        {"left", {0, 1000, 0}, 0x8000, kQuarterRange, 0},
        {"ahead and right", {707, -707, 0}, 0x8000, kQuarterRange / 2, kQuarterRange},
        {"behind and left", {-707, 707, 0}, 0x8000, kQuarterRange, kQuarterRange / 2},
        {"at the range", {4000, 0, 0}, 0x8000, 0, 0},
        {"beyond the range", {0, 4001, 0}, 0x8000, 0, 0},
        {"far off the map", {0x7fffffff, -0x7fffffff, 0x7fffffff}, 0x8000, 0, 0},
        {"volume 0", {0, 0, 0}, 0, 0, 0},
        {"level 0x100 is too quiet", {0, 0, 0}, 0x100, 0, 0},
        {"level 0x101 is heard", {0, 0, 0}, 0x101, 0x101, 0x101},
        {"louder than full is full", {0, 0, 0}, 0x20000, 0x8000, 0x8000},
        {"too quiet far off", {3990, 0, 0}, 0x8000, 0, 0},
    };
    for (const LevelCase& c : cases) {
        const CueLevels got = cueLevelsAt(c.position, c.volume, 4000);
        // The tolerance takes up rounding: (707, -707) lies 999.8 away and not 1000, and the
        // expected constants are rounded themselves.
        EXPECT_NEAR(got.left, c.left, 8) << c.what;
        EXPECT_NEAR(got.right, c.right, 8) << c.what;
        // Exactly silent, never a trace.
        if (c.left == 0) {
            EXPECT_EQ(got.left, 0u) << c.what;
        }
        if (c.right == 0) {
            EXPECT_EQ(got.right, 0u) << c.what;
        }
    }
}

TEST_F(PositionalSound, ListenerFollowsTheCameraAndItsPitch) {
    // Raised by 1000 over (2000, 500, 0), looking along +y and 45° down: the
    // point it looks at is straight ahead, +x lies to its right.
    cueSetListener(2000, 500, 1000, 0x4000, -0x2000);
    // Angles run 0x10000 to the full turn, so 0x4000 is 90° and -0x2000 is 45° down. The point is
    // 1000 ahead and 1000 below, 1414 away, which is half of the range 2828.
    const CueLevels ahead = cueLevelsAt({2000, 1500, 0}, 0x8000, 2828);
    EXPECT_NEAR(ahead.left, kHalfRange, 16);
    EXPECT_NEAR(ahead.right, kHalfRange, 16);
    // 1000 along +x from the listener is a quarter of the range and wholly to the right, so pitch
    // must not leak into the left side.
    const CueLevels right = cueLevelsAt({3000, 500, 1000}, 0x8000, 4000);
    EXPECT_EQ(right.left, 0u);
    EXPECT_NEAR(right.right, kQuarterRange, 2);
    // The listener's own spot, whatever the camera's turn.
    const CueLevels here = cueLevelsAt({2000, 500, 1000}, 0x8000, 0x10000);
    EXPECT_NEAR(here.left, 0x8000u, 2);
    EXPECT_EQ(here.right, here.left);
}

TEST_F(PositionalSound, TheViewsCameraIsTheListenerOnceJoined) {
    // Each slot is overridden with the routine it already holds. That changes nothing now, but it
    // puts the old routine back after cueInstallViewRoutines has replaced it.
    SlotOverride alloc(viewWorldRoutines.cueTableAlloc, viewWorldRoutines.cueTableAlloc.get());
    SlotOverride listen(viewWorldRoutines.cueSetListener, viewWorldRoutines.cueSetListener.get());
    cueInstallViewRoutines();
    EXPECT_TRUE(viewWorldRoutines.cueTableAlloc.holds(cueTableAlloc));
    // The view's paint passes pitch, heading, z, y, x: the same camera as
    // above.
    viewWorldRoutines.cueSetListener(-0x2000, 0x4000, 1000, 500, 2000);
    // The slot takes its arguments in the reverse order of cueSetListener, so the same levels as
    // in the test before show that each one reaches its place.
    const CueLevels right = cueLevelsAt({3000, 500, 1000}, 0x8000, 4000);
    EXPECT_EQ(right.left, 0u);
    EXPECT_NEAR(right.right, kQuarterRange, 2);
    const CueLevels ahead = cueLevelsAt({2000, 1500, 0}, 0x8000, 2828);
    EXPECT_NEAR(ahead.left, kHalfRange, 16);
    EXPECT_NEAR(ahead.right, kHalfRange, 16);
}

TEST_F(PositionalSound, MasterLevelAndStereoSwap) {
    // 0x4000 is half of the full 0x8000, so the quarter-range level 30274 comes out as 15137; the
    // swap then moves that same level to the other side.
    cueState.masterLevel = 0x4000;
    CueLevels got = cueLevelsAt({0, -1000, 0}, 0x8000, 4000);
    EXPECT_EQ(got.left, 0u);
    EXPECT_NEAR(got.right, kQuarterRange / 2, 2);
    cueState.reversedStereo = true;
    got = cueLevelsAt({0, -1000, 0}, 0x8000, 4000);
    EXPECT_NEAR(got.left, kQuarterRange / 2, 2);
    EXPECT_EQ(got.right, 0u);
    cueState.masterLevel = 0;
    got = cueLevelsAt({0, 0, 0}, 0x8000, 4000);
    EXPECT_EQ(got.left, 0u);
    EXPECT_EQ(got.right, 0u);
}

TEST_F(PositionalSound, PlayAtPlaysOnceOnlyWhenHeard) {
    SoundEmitter* e = emitter();
    // Creating the emitter logged its "load", which must not count among the plays.
    soundLog.clear();
    cuePlayAt(e, {0, 1000, 0}, 0x8000, 4000);
    cuePlayAt(e, {5000, 0, 0}, 0x8000, 4000);  // out of range
    cuePlayAt(e, {0, 0, 0}, 0, 4000);          // volume 0
    cuePlayAt(nullptr, {0, 0, 0}, 0x8000, 4000);
    ASSERT_EQ(soundLog.size(), 1u);
    // Only the start and the end of the entry are compared, since the left level between them may
    // be off by rounding.
    EXPECT_EQ(soundLog[0].substr(0, 7), "play 1 ");
    EXPECT_EQ(soundLog[0].back(), '0');  // the right side is silent
    EXPECT_EQ(e->voice, 0u) << "a one-shot sound is not the emitter's loop";
}

TEST_F(PositionalSound, LoopsStartFollowStopAndStartAgain) {
    SoundEmitter* a = emitter();
    SoundEmitter* quiet = emitter();
    (void)quiet;  // used, never fed: it never plays
    soundLog.clear();

    // The four frames each cause one request: the first feed starts the loop, the second changes
    // the levels of the running voice, the third falls silent and stops it, and the fourth starts
    // a new voice. The emitter that is never fed adds nothing to the log.
    frame([&] { cueFeedEmitter(a, {0, 0, 0}, 0x4000, 4000); });
    frame([&] {
        cueFeedEmitter(a, {0, 0, 0}, 0x8000, 4000);
        cueFeedEmitter(a, {0, 1000, 0}, 0x8000, 4000);  // the last feeder wins
    });
    frame([&] { cueFeedEmitter(a, {9000, 0, 0}, 0x8000, 4000); });  // fed out of range: not fed
    EXPECT_EQ(a->voice, 0u);
    frame([&] { cueFeedEmitter(a, {0, 0, 0}, 0x8000, 4000); });
    const std::vector<std::string> expected{
        "loop 1 16384,16384", "levels 1 " + levels(kQuarterRange, 0), "stop 1", "loop 1 32768,32768",
    };
    // An ASSERT, because the lines below index the log.
    ASSERT_EQ(soundLog.size(), expected.size());
    EXPECT_EQ(soundLog[0], expected[0]);
    EXPECT_EQ(soundLog[1].substr(0, 9), "levels 1 ");
    EXPECT_EQ(soundLog[1].back(), '0');
    EXPECT_EQ(soundLog[2], expected[2]);
    EXPECT_EQ(soundLog[3], expected[3]);
    EXPECT_EQ(a->voice, 2u) << "a new looping play";
}

TEST_F(PositionalSound, LoopWithoutAFreeVoiceTriesAgainNextFrame) {
    SoundEmitter* a = emitter();
    soundLog.clear();
    voicesBusy = true;
    frame([&] { cueFeedEmitter(a, {0, 0, 0}, 0x8000, 4000); });
    EXPECT_EQ(a->voice, 0u);
    voicesBusy = false;
    frame([&] { cueFeedEmitter(a, {0, 0, 0}, 0x8000, 4000); });
    // The refused start left voice at 0, so the next frame tries again. The two log entries are
    // the two attempts; no stop is sent for a loop that never ran.
    EXPECT_EQ(a->voice, 1u);
    EXPECT_EQ(soundLog.size(), 2u);
}

TEST_F(PositionalSound, ClearAllSilencesOnlyUsedEmitters) {
    SoundEmitter* a = emitter();
    cueFeedEmitter(a, {0, 0, 0}, 0x8000, 4000);
    // Entry 200 was never handed out, so the mark 7 shows whether the clearing passes over free
    // entries.
    cueState.emitters[200].left = 7;  // a free entry is left alone
    cueClearAll();
    EXPECT_EQ(a->left, 0u);
    EXPECT_EQ(a->right, 0u);
    EXPECT_EQ(cueState.emitters[200].left, 7u);
}

TEST_F(PositionalSound, EmitterTableFillsAndFrees) {
    std::vector<SoundEmitter*> made;
    // The entries are handed out from the first to the last, so made[i] holds sound object i + 1.
    for (uint32_t i = 0; i < kCueEmitterCount; ++i) made.push_back(emitter());
    EXPECT_EQ(made.front(), &cueState.emitters[0]);
    EXPECT_EQ(made.back(), &cueState.emitters[kCueEmitterCount - 1]);
    soundLog.clear();

    const uint8_t file[4]{};
    Result<SoundEmitter*> full = cueCreateEmitter(file, sizeof file);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), kErrCueTableFull);
    // The sample is loaded before a free entry is looked for. With 256 entries taken, the next
    // load gives object 257, which has to be freed or it would leak.
    EXPECT_EQ(soundLog, (std::vector<std::string>{"load", "free 257"})) << "the sound object is freed again";

    // A sample that does not load gives the loader's error and takes nothing.
    cueFreeEmitter(made[5]);
    Result<SoundEmitter*> bad = cueCreateEmitter(file, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), 0x4au);
    EXPECT_EQ(made[5]->soundObject, 0u);

    // The freed entry is the first free one again.
    made[5]->voice = 3;
    // A null emitter is accepted and ignored.
    cueFreeEmitter(nullptr);
    soundLog.clear();
    EXPECT_EQ(emitter(), made[5]);
    // The voice number 3 was put into the free entry on purpose: a new emitter that kept it would
    // seem to have a loop running.
    EXPECT_EQ(made[5]->voice, 0u);
    cueFreeEmitter(made[7]);
    EXPECT_EQ(soundLog.back(), "free 8");
    // Freeing resets the whole entry, not just its object, after handing object 8 back to the
    // sound service.
    EXPECT_EQ(*made[7], SoundEmitter{});
}

TEST_F(PositionalSound, TableAllocZeroesWithoutAllocatingAgain) {
    SoundEmitter* table = cueState.emitters;
    emitter();
    ASSERT_TRUE(cueTableAlloc());
    // The second call keeps the same table, so pointers into it stay valid, but the emitter made
    // above is gone from it.
    EXPECT_EQ(cueState.emitters, table);
    EXPECT_EQ(table[0].soundObject, 0u);
}

TEST(PositionalSoundWithoutTable, EveryCallIsHarmless) {
    // This test has no fixture and sets up no memory: the fresh state has no table, and each call
    // below has to cope with that.
    cueState = CueState{};
    const uint8_t file[4]{};
    // The no-device loader gives object -1; no table takes it.
    sndInstallNoDevice();
    EXPECT_FALSE(cueCreateEmitter(file, sizeof file));
    cueClearAll();
    cueUpdateLoops();
    cuePlayAt(nullptr, {0, 0, 0}, 0x8000, 10);
}

TEST(PositionalSoundWithoutDevice, EmittersAcceptEveryCallAndPlayNothing) {
    memInit();
    cueState = CueState{};
    sndInstallNoDevice();
    ASSERT_TRUE(cueTableAlloc());
    const uint8_t file[4]{};
    Result<SoundEmitter*> e = cueCreateEmitter(file, sizeof file);
    ASSERT_TRUE(e);
    // The no-device object still marks the entry as used, so creating works as usual while the
    // loop below gets no voice and voice stays 0.
    EXPECT_EQ((*e)->soundObject, kSoundNoDeviceObject);
    cueClearAll();
    cueFeedEmitter(*e, {0, 0, 0}, 0x8000, 10);
    cueUpdateLoops();
    EXPECT_EQ((*e)->voice, 0u);
    cuePlayAt(*e, {0, 0, 0}, 0x8000, 10);
    cueFreeEmitter(*e);
    cueState = CueState{};
    memShutdown();
}

}  // namespace
