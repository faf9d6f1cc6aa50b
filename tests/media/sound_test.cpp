// The sound start and stop and the sound objects, on the headless device.
#include "media/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/dsound.h"
#include "host/faults.h"
#include "host/libraries.h"
#include "media/sample_file.h"
#include "media/sound_levels.h"
#include "platform/app_state.h"
#include "platform/errors.h"
#include "platform/libraries.h"
#include "platform/memory.h"
#include "platform/no_device.h"
#include "sample_builder.h"

namespace {

// Gives 0 for success, so that one comparison covers both whether a call failed and with which
// number.
template <class T>
ErrorNumber errorOf(const Result<T>& outcome) {
    return outcome ? 0 : outcome.error();
}

// The first error argument, where the tests look for the library, function or step number that a
// failure names.
std::u16string line0() { return errorArgLines.line[0]; }

// Moves the headless device on by the given number of frames and returns what it played, left and
// right in turn, so mix(2) gives four values. A test thereby decides how far a voice has got.
std::vector<int16_t> mix(uint32_t frames) {
    std::vector<int16_t> out(size_t{frames} * 2);
    host::soundHeadlessMix(out.data(), frames);
    return out;
}

// Three slots stand for the whole table here; the test of a successful start checks the slots one
// by one.
bool soundTableHoldsNoDeviceRoutines() {
    return soundServices.sndLoadSample.holds(sndStubLoadSample) && soundServices.sndPlay.holds(sndStubPlay) &&
           soundServices.sndSetVoiceLevels.holds(sndStubSetVoiceLevels);
}

void restoreNoDeviceRoutines() {
    sndInstallNoDevice();
}

// Brings faults, library hooks and the sound table back to a known state before each test and
// leaves sndInit to the test, since many tests need a fault in place first. TearDown also runs
// after a failed assertion, and it stops sound before it frees the libraries.
class SoundStart : public testing::Test {
protected:
    // Runs once for each suite, so it is called again for the suite of the derived fixture Sound.
    static void SetUpTestSuite() { memInit(); }
    void SetUp() override {
        host::clearFaults();
        host::resetLibraryHooks();
        restoreNoDeviceRoutines();
        MainWindow = 1;
        ASSERT_TRUE(libInit());
    }
    void TearDown() override {
        sndShutdown();
        libFreeAll();
        host::clearFaults();
        host::resetLibraryHooks();
    }

    // Whether a device is left open: a new one can be created only once the
    // last is released.
    static bool deviceReleased() {
        host::SoundDevice device = 0;
        if (host::directSoundCreate(nullptr, &device) != host::DsError::ok) return false;
        // The probe gives its own device back at once, so that asking leaves nothing open and can
        // be repeated.
        host::dsRelease(device);
        return true;
    }
};

TEST_F(SoundStart, InstallsEveryRoutineAndShutdownReleasesTheDevice) {
    ASSERT_TRUE(sndInit());
    EXPECT_TRUE(soundServices.sndLoadSample.holds(sndLoadSample));
    EXPECT_TRUE(soundServices.sndFreeSample.holds(sndFreeSample));
    EXPECT_TRUE(soundServices.sndCreateSample.holds(sndCreateSample));
    EXPECT_TRUE(soundServices.sndDestroySample.holds(sndDestroySample));
    EXPECT_TRUE(soundServices.sndPlay.holds(sndPlay));
    EXPECT_TRUE(soundServices.sndPlayLoop.holds(sndPlayLoop));
    EXPECT_TRUE(soundServices.sndStopVoice.holds(sndStopVoice));
    EXPECT_TRUE(soundServices.sndStopAll.holds(sndStopAll));
    EXPECT_TRUE(soundServices.sndIsPlaying.holds(sndIsPlaying));
    EXPECT_TRUE(soundServices.sndReserved.holds(sndReserved));
    EXPECT_TRUE(soundServices.sndSetVoiceLevels.holds(sndSetVoiceLevels));
    EXPECT_FALSE(deviceReleased());
    sndShutdown();
    EXPECT_TRUE(deviceReleased());
    sndShutdown();  // nothing left to stop
}

TEST_F(SoundStart, NoDeviceSucceedsAndLeavesTheNoDeviceRoutines) {
    host::setFault("no-sound-device", true);
    // A machine without a sound device counts as a successful start. The table keeps the no-device
    // routines, so callers need no check of their own.
    EXPECT_TRUE(sndInit());
    EXPECT_TRUE(soundTableHoldsNoDeviceRoutines());
}

TEST_F(SoundStart, AMissingLibraryOrFunctionFailsWithItsError) {
    struct Case {
        const char* fault;
        ErrorNumber error;
        const char16_t* line;
    };
    const Case cases[] = {
        {"no-library:DSOUND", kErrLibLoad, u"DSOUND"},
        {"no-export:DSOUND:DirectSoundCreate", kErrLibFunction, u"DirectSoundCreate"},
        {"no-export:DSOUND:DirectSoundEnumerateA", kErrLibFunction, u"DirectSoundEnumerateA"},
        {"no-export:DSOUND:DirectSoundCaptureCreate", kErrLibFunction, u"DirectSoundCaptureCreate"},
        {"no-export:DSOUND:DirectSoundCaptureEnumerateA", kErrLibFunction, u"DirectSoundCaptureEnumerateA"},
    };
    for (const Case& c : cases) {
        host::setFault(c.fault, true);
        EXPECT_EQ(errorOf(sndInit()), c.error) << c.fault;
        EXPECT_EQ(line0(), c.line) << c.fault;
        EXPECT_TRUE(soundTableHoldsNoDeviceRoutines()) << c.fault;
        // The fault is lifted before the probe, so that a failing probe can only mean a device
        // left open. It also keeps the cases apart, since one fixture serves the whole loop.
        host::setFault(c.fault, false);
        sndShutdown();
        EXPECT_TRUE(deviceReleased()) << c.fault;
    }
}

// A failed step leaves the device open until sndShutdown. That is why deviceReleased is asked
// twice in each round: it must say no before the shutdown and yes after it.
TEST_F(SoundStart, ANumberedStepFailingGives0x29WithItsNumber) {
    struct Case {
        const char* fault;
        const char16_t* step;
    };
    const Case cases[] = {
        {"dsound-cooperative-level", u"0"}, {"dsound-create-primary", u"1"}, {"dsound-set-format", u"2"},
        {"dsound-get-volume", u"3"},        {"dsound-get-pan", u"4"},        {"dsound-set-volume", u"5"},
        {"dsound-set-pan", u"6"},           {"dsound-play", u"7"},
    };
    for (const Case& c : cases) {
        host::setFault(c.fault, true);
        EXPECT_EQ(errorOf(sndInit()), kErrSoundDevice) << c.fault;
        EXPECT_EQ(line0(), c.step) << c.fault;
        EXPECT_TRUE(soundTableHoldsNoDeviceRoutines()) << c.fault;
        host::setFault(c.fault, false);
        // What was made by then goes at the shutdown.
        EXPECT_FALSE(deviceReleased()) << c.fault;
        sndShutdown();
        EXPECT_TRUE(deviceReleased()) << c.fault;
    }
}

// Memory failures: the routine in the table is wrapped so that one size fails.
uint32_t FailingSize = 0;
Result<void*> (*RealAlloc)(uint32_t) = nullptr;
// Refuses requests of exactly FailingSize bytes and hands the others to the real routine. Another
// allocation that happened to have the same size would fail as well.
Result<void*> allocFailingOneSize(uint32_t size) {
    if (size == FailingSize) {
        errSetArgLine(0, "0");
        return failWith(kErrHeapNoFit);
    }
    return RealAlloc(size);
}

// Hooks the failing routine in for the life of the object. The size is set before the hook, so the
// wrapper does not run with an old one. Two of these must not overlap: the second would keep the
// wrapper itself as RealAlloc, and the wrapper would then call itself without end.
class FailingAlloc {
public:
    explicit FailingAlloc(uint32_t size) {
        FailingSize = size;
        RealAlloc = memoryServices.memAlloc.hook(allocFailingOneSize);
    }
    ~FailingAlloc() { memoryServices.memAlloc.set(RealAlloc); }
    FailingAlloc(const FailingAlloc&) = delete;
    FailingAlloc& operator=(const FailingAlloc&) = delete;
};

TEST_F(SoundStart, NoMemoryForTheObjectTableFailsTheStart) {
    // The size must match the start's own request to the byte; if the table's layout changes, this
    // product has to follow, or nothing fails and the test breaks.
    FailingAlloc failing(kSoundObjectTableSize * sizeof(SoundObject));
    EXPECT_EQ(errorOf(sndInit()), kErrHeapNoFit);
    EXPECT_TRUE(soundTableHoldsNoDeviceRoutines());
}

// Starts sound on top of the base fixture, whose SetUp must run first because it sets the window
// and the libraries that the start works with.
class Sound : public SoundStart {
protected:
    void SetUp() override {
        SoundStart::SetUp();
        ASSERT_TRUE(sndInit());
    }

    // A sample file of `blocks` blocks of a tone, and what it decodes to.
    static std::vector<uint8_t> toneFile(uint32_t blocks) {
        return sampleFileOf(tone(blocks * kCodecBlockSamples, 441, 12000));
    }
};

TEST_F(Sound, LoadedSampleMixesAsItsDecodedSamplesScaledByItsLevels) {
    const std::vector<uint8_t> file = toneFile(3);
    const std::vector<int16_t> decoded = decodeStereo(file);
    ASSERT_EQ(decoded.size() * 2, 3072u);  // 3 blocks: 3072 bytes
    const Result<SoundObject> object = sndLoadSample(file.data(), static_cast<uint32_t>(file.size()));
    ASSERT_TRUE(object) << errorOf(object);

    struct Case {
        uint32_t left;
        uint32_t right;
    };
    const Case cases[] = {{0x8000, 0x8000}, {0x8000, 0x4000}, {0x2000, 0x6000}, {0x8000, 0}};
    for (const Case& c : cases) {
        const Result<SoundVoice> voice = sndPlay(*object, c.left, c.right);
        ASSERT_TRUE(voice);
        // Three blocks of 256 frames make 768. The 16 frames more carry the voice past its end, so
        // that it reports itself finished and the silence after it can be checked.
        const std::vector<int16_t> out = mix(768 + 16);
        EXPECT_FALSE(sndIsPlaying(*voice));
        const SoundVolumePan levels = soundVolumePan(c.left, c.right);
        // A pan above 0 turns the left side down and one below 0 the right, in hundredths of a
        // decibel. For 0x2000 and 0x6000 the table gives -2000 and -415, so volume is -415 and pan
        // 1585: left comes to -20 dB and right to -4.15 dB.
        const double leftDb = (levels.volume - std::max(levels.pan, 0)) / 100.0;
        const double rightDb = (levels.volume + std::min(levels.pan, 0)) / 100.0;
        // From -100 dB down a side counts as silent. The last case reaches this on the right, with
        // volume 0 and pan -10000.
        auto scaled = [](int16_t s, double db) { return db <= -100 ? 0.0 : s * std::pow(10.0, db / 20.0); };
        // The mix keeps 16 fraction bits of the gain and drops the fraction
        // of the product: within 1.5 of the exact value.
        for (size_t i = 0; i < 768; ++i) {
            ASSERT_NEAR(out[2 * i], scaled(decoded[2 * i], leftDb), 1.5) << i;
            ASSERT_NEAR(out[2 * i + 1], scaled(decoded[2 * i + 1], rightDb), 1.5) << i;
        }
        for (size_t i = 768 * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
    }
}

TEST_F(Sound, DamagedOrForeignFilesAreRefused) {
    const std::vector<uint8_t> good = toneFile(2);
    // Changes one byte in a copy, so that a case differs from a file known to load in a single
    // place.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> f = good;
        f[at] = value;
        return f;
    };
    std::vector<uint8_t> blocksBeyond = good;  // claims one block more than it holds
    blocksBeyond[kSampleBlockCountOffset] = 3;
    std::vector<uint8_t> cut(good.begin(), good.end() - 4);
    std::vector<uint8_t> huge = good;  // far more blocks than can fit
    // Sets the top byte of the count, which becomes 0x40000002. At 1024 decoded bytes a block the
    // product would wrap to 2048 in 32 bits, the size of two blocks, so a check on a wrapped
    // product would let the file through.
    huge[kSampleBlockCountOffset + 3] = 0x40;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        ErrorNumber error;
        const char16_t* line;
    };
    // The file without blocks is the one row with kErrSoundDevice: it is not refused as a foreign
    // file, yet it cannot become a sound either.
    const Case cases[] = {
        {"empty", {}, kErrNotASample, u"100"},
        {"header only, cut", std::vector<uint8_t>(good.begin(), good.begin() + 0x1ff), kErrNotASample, u"100"},
        {"magic", with(0, 'S'), kErrNotASample, u"100"},
        {"magic ending", with(3, 'x'), kErrNotASample, u"100"},
        {"version", with(kSampleVersionOffset, 1), kErrNotASample, u"100"},
        {"more blocks than the data", blocksBeyond, kErrNotASample, u"100"},
        {"block count far too large", huge, kErrNotASample, u"100"},
        {"last block cut", cut, kErrNotASample, u"100"},
        {"no blocks", sampleFile({}, 0), kErrSoundDevice, u"100"},
    };
    for (const Case& c : cases) {
        const Result<SoundObject> object = sndLoadSample(c.file.data(), static_cast<uint32_t>(c.file.size()));
        EXPECT_EQ(errorOf(object), c.error) << c.what;
        EXPECT_EQ(line0(), c.line) << c.what;
    }
    // A null pointer is refused even though the length claims 4096 bytes.
    EXPECT_EQ(errorOf(sndLoadSample(nullptr, 4096)), kErrNotASample);
    // Loading the unchanged file last shows that the refusals came from the damage and that they
    // left the loader usable.
    EXPECT_TRUE(sndLoadSample(good.data(), static_cast<uint32_t>(good.size())));
}

TEST_F(Sound, ADeviceStepFailingWhileLoadingGivesItsNumber) {
    const std::vector<uint8_t> file = toneFile(1);
    struct Case {
        const char* fault;
        const char16_t* step;
    };
    const Case cases[] = {{"dsound-create-buffer", u"100"}, {"dsound-lock", u"101"}, {"dsound-unlock", u"102"}};
    for (const Case& c : cases) {
        host::setFault(c.fault, true);
        EXPECT_EQ(errorOf(sndLoadSample(file.data(), static_cast<uint32_t>(file.size()))), kErrSoundDevice);
        EXPECT_EQ(line0(), c.step);
        // A sound made from plain samples must report the same step numbers as a loaded file.
        const int16_t pcm[4] = {1, 2, 3, 4};
        EXPECT_EQ(errorOf(sndCreateSample(pcm, 2, 16, 22050, 8)), kErrSoundDevice);
        EXPECT_EQ(line0(), c.step);
        host::setFault(c.fault, false);
    }
}

TEST_F(Sound, NinthPlayFailsAndAFinishedVoiceIsReused) {
    const std::vector<uint8_t> file = toneFile(1);
    const std::vector<int16_t> decoded = decodeStereo(file);
    const Result<SoundObject> object = sndLoadSample(file.data(), static_cast<uint32_t>(file.size()));
    ASSERT_TRUE(object);
    std::vector<SoundVoice> voices;
    for (uint32_t i = 0; i < kSoundVoices; ++i) {
        const Result<SoundVoice> voice = sndPlay(*object, 0x8000, 0x8000);
        ASSERT_TRUE(voice) << i;
        // Handles of voices playing at once must differ, or stopping one could stop another.
        for (SoundVoice earlier : voices) EXPECT_NE(*voice, earlier);
        voices.push_back(*voice);
    }
    // With the places full, a further play is refused and no playing voice is cut off to make
    // room.
    EXPECT_FALSE(sndPlay(*object, 0x8000, 0x8000));
    EXPECT_FALSE(sndPlayLoop(*object, 0x8000, 0x8000));

    // Half-way, stop the fourth: it is the one taken next, and goes on from
    // where it stopped.
    mix(128);
    // The stopped voice stands at frame 128 of 256. Its place is the only free one, so the next
    // play must return the same handle, and the play after that fails again.
    ASSERT_TRUE(sndStopVoice(voices[3]));
    EXPECT_FALSE(sndIsPlaying(voices[3]));
    const Result<SoundVoice> reused = sndPlay(*object, 0x8000, 0x8000);
    ASSERT_TRUE(reused);
    EXPECT_EQ(*reused, voices[3]);
    EXPECT_FALSE(sndPlay(*object, 0x8000, 0x8000));

    // All end together; then the first place plays again, from its start.
    mix(128);
    for (SoundVoice v : voices) EXPECT_FALSE(sndIsPlaying(v));
    // The places are searched from the first, so with all of them finished the first handle comes
    // back.
    const Result<SoundVoice> again = sndPlay(*object, 0x8000, 0x8000);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, voices[0]);
    // Full level leaves the samples unchanged, so the comparison is exact. A voice that had kept
    // its old position would give silence or the second half here.
    EXPECT_EQ(mix(256), decoded);
}

TEST_F(Sound, LevelsOfAPlayingVoiceChangeAndLoopingGoesOnUntilStopped) {
    const int16_t pcm[8] = {1000, 1000, 2000, 2000, 3000, 3000, 4000, 4000};
    const Result<SoundObject> object = sndCreateSample(pcm, 2, 16, 22050, sizeof pcm);
    ASSERT_TRUE(object);
    const Result<SoundVoice> voice = sndPlayLoop(*object, 0x8000, 0x8000);
    ASSERT_TRUE(voice);
    // The sound has four frames and six are mixed, so the last two come from the beginning again.
    EXPECT_EQ(mix(6), (std::vector<int16_t>{1000, 1000, 2000, 2000, 3000, 3000, 4000, 4000, 1000, 1000, 2000, 2000}));
    // The voice stands at frame 2 after six frames of a loop of four. The new levels apply from
    // there without a restart: 3000 and 4000 follow on the right, and the left is silent.
    sndSetVoiceLevels(*voice, 0, 0x8000);  // right only
    EXPECT_EQ(mix(2), (std::vector<int16_t>{0, 3000, 0, 4000}));
    EXPECT_TRUE(sndIsPlaying(*voice));
    ASSERT_TRUE(sndStopAll());
    EXPECT_FALSE(sndIsPlaying(*voice));
    EXPECT_EQ(mix(1), (std::vector<int16_t>{0, 0}));
}

TEST_F(Sound, CreatedSampleCopiesWholeWordsInItsOwnFormat) {
    // 16-bit mono: six bytes are three frames, of which the first two (one
    // whole word) are copied and the third stays silent.
    const int16_t pcm[3] = {5000, -7000, 9000};
    const Result<SoundObject> object = sndCreateSample(pcm, 1, 16, 22050, 6);
    ASSERT_TRUE(object);
    ASSERT_TRUE(sndPlay(*object, 0x8000, 0x8000));
    // The one channel is heard on both sides. The third frame was not copied, and the fourth lies
    // past the end of the sound.
    EXPECT_EQ(mix(4), (std::vector<int16_t>{5000, 5000, -7000, -7000, 0, 0, 0, 0}));

    struct Case {
        const char* what;
        const void* data;
        uint32_t channels, bits, rate, bytes;
    };
    // The value 0x10001 would become 1 if it were cut to 16 bits, which is a valid channel count,
    // so the check has to see the full number. Two bytes are less than one whole word and leave
    // nothing to copy.
    const Case cases[] = {
        {"no data", nullptr, 2, 16, 22050, 8},
        {"three channels", pcm, 3, 16, 22050, 6},
        {"no channels", pcm, 0, 16, 22050, 6},
        {"12 bits", pcm, 1, 12, 22050, 6},
        {"rate 0", pcm, 1, 16, 0, 6},
        {"rate too high", pcm, 2, 16, 0xFFFFFFFFu, 6},
        {"channels beyond 16 bits", pcm, 0x10001, 16, 22050, 6},
        {"too short", pcm, 1, 16, 22050, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(sndCreateSample(c.data, c.channels, c.bits, c.rate, c.bytes)), kErrSoundDevice) << c.what;
        EXPECT_EQ(line0(), u"100") << c.what;
    }
}

TEST_F(Sound, FreeingAnObjectEndsItsVoicesForGood) {
    const int16_t pcm[4] = {1000, 1000, 2000, 2000};
    const Result<SoundObject> object = sndCreateSample(pcm, 2, 16, 22050, sizeof pcm);
    ASSERT_TRUE(object);
    const Result<SoundVoice> first = sndPlayLoop(*object, 0x8000, 0x8000);
    const Result<SoundVoice> second = sndPlayLoop(*object, 0x8000, 0x8000);
    ASSERT_TRUE(first && second);
    // Both voices play the first frame at once, and their samples add up: 1000 + 1000.
    EXPECT_EQ(mix(1), (std::vector<int16_t>{2000, 2000}));

    ASSERT_TRUE(sndFreeSample(*object));
    EXPECT_EQ(mix(1), (std::vector<int16_t>{0, 0}));
    // The voices are gone: nothing reaches a buffer through them any more,
    // not even one made after them.
    const Result<SoundObject> later = sndCreateSample(pcm, 2, 16, 22050, sizeof pcm);
    ASSERT_TRUE(later);
    const Result<SoundVoice> other = sndPlayLoop(*later, 0x8000, 0x8000);
    ASSERT_TRUE(other);
    // Old handles stay usable as arguments: asking says not playing, and stopping succeeds without
    // effect. If one of them reached the new buffer, these calls would stop or mute the other
    // voice, and the mix below would not give 1000.
    for (SoundVoice v : {*first, *second}) {
        EXPECT_FALSE(sndIsPlaying(v));
        EXPECT_TRUE(sndStopVoice(v));
        sndSetVoiceLevels(v, 0, 0);
    }
    EXPECT_TRUE(sndIsPlaying(*other));
    EXPECT_EQ(mix(1), (std::vector<int16_t>{1000, 1000}));
    EXPECT_FALSE(sndPlay(*object, 0x8000, 0x8000));  // a freed object plays no more
    EXPECT_TRUE(sndDestroySample(*object));          // and freeing it again does nothing
    EXPECT_TRUE(sndDestroySample(*later));
    EXPECT_FALSE(sndIsPlaying(*other));
}

// Stopping or freeing null succeeds because there is nothing to do, while playing it fails because
// there is no voice to return. The object that stands for no device is refused by the real sndPlay
// too.
TEST_F(Sound, NullObjectsAndVoicesAreIgnoredAndTheReservedSlotGivesZeros) {
    EXPECT_FALSE(sndPlay(0, 0x8000, 0x8000));
    EXPECT_FALSE(sndPlayLoop(0, 0x8000, 0x8000));
    EXPECT_FALSE(sndPlay(kSoundNoDeviceObject, 0x8000, 0x8000));
    EXPECT_TRUE(sndFreeSample(0));
    EXPECT_TRUE(sndDestroySample(0));
    EXPECT_TRUE(sndStopVoice(0));
    EXPECT_FALSE(sndIsPlaying(0));
    sndSetVoiceLevels(0, 0x8000, 0x8000);
    const SoundLevels reserved = sndReserved(1234);
    EXPECT_EQ(reserved.first, 0u);
    EXPECT_EQ(reserved.second, 0u);
}

TEST_F(Sound, AnObjectBeyondTheTableIsNotStoppedByStopAll) {
    const int16_t pcm[2] = {100, 100};
    std::vector<SoundObject> objects;
    std::vector<SoundVoice> voices;
    // One object more than the table holds. The last one finds no entry, yet it is still created
    // and played.
    for (uint32_t i = 0; i < kSoundObjectTableSize + 1; ++i) {
        const Result<SoundObject> object = sndCreateSample(pcm, 2, 16, 22050, sizeof pcm);
        ASSERT_TRUE(object) << i;
        const Result<SoundVoice> voice = sndPlayLoop(*object, 0x8000, 0x8000);
        ASSERT_TRUE(voice) << i;
        objects.push_back(*object);
        voices.push_back(*voice);
    }
    ASSERT_TRUE(sndStopAll());
    for (uint32_t i = 0; i < kSoundObjectTableSize; ++i) EXPECT_FALSE(sndIsPlaying(voices[i])) << i;
    EXPECT_TRUE(sndIsPlaying(voices.back()));
    // One voice alone gives 100; a second one still running would raise the sum to 200.
    EXPECT_EQ(mix(1), (std::vector<int16_t>{100, 100}));

    // A freed entry is taken by the next new object, which stopAll then reaches.
    ASSERT_TRUE(sndFreeSample(objects[17]));
    const Result<SoundObject> listed = sndCreateSample(pcm, 2, 16, 22050, sizeof pcm);
    ASSERT_TRUE(listed);
    const Result<SoundVoice> voice = sndPlayLoop(*listed, 0x8000, 0x8000);
    ASSERT_TRUE(voice);
    // The object made first beyond the table stays out of reach, so the check is on the new voice,
    // which took the entry freed by object 17.
    ASSERT_TRUE(sndStopAll());
    EXPECT_FALSE(sndIsPlaying(*voice));
}

// Handles kept from before the shutdown must still be accepted: the voice reads as not playing, a
// new play fails, and freeing the object succeeds.
TEST_F(Sound, ShutdownEndsEveryVoice) {
    const int16_t pcm[2] = {100, 100};
    const Result<SoundObject> object = sndCreateSample(pcm, 2, 16, 22050, sizeof pcm);
    ASSERT_TRUE(object);
    const Result<SoundVoice> voice = sndPlayLoop(*object, 0x8000, 0x8000);
    ASSERT_TRUE(voice);
    sndShutdown();
    EXPECT_FALSE(sndIsPlaying(*voice));
    EXPECT_FALSE(sndPlay(*object, 0x8000, 0x8000));
    EXPECT_TRUE(sndFreeSample(*object));
}

TEST_F(SoundStart, WithoutTheCodecTablesLoadingFailsButTheStartSucceeds) {
    // Only the tables are refused memory; the rest of the start gets its own.
    if (codecTables() != nullptr) GTEST_SKIP() << "the tables were made earlier in this process";
    {
        // The scope ends before the file is loaded, so the later kErrHeapNoFit comes from the
        // tables that were not made and not from a new refusal.
        FailingAlloc failing(sizeof(CodecTables));
        ASSERT_TRUE(sndInit());
    }
    EXPECT_EQ(codecTables(), nullptr);
    const std::vector<uint8_t> file = sampleFileOf(tone(256, 440, 1000));
    EXPECT_EQ(errorOf(sndLoadSample(file.data(), static_cast<uint32_t>(file.size()))), kErrHeapNoFit);
    const int16_t pcm[2] = {1, 1};
    // Plain samples pass no codec, so they can be made without its tables.
    EXPECT_TRUE(sndCreateSample(pcm, 2, 16, 22050, sizeof pcm));
}

}  // namespace
