// The host's DirectSound: device and buffer rules, and the headless mix.
#include "host/dsound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/faults.h"

namespace {

using host::DsError;

// Derives the two dependent fields, so that a test breaks one only on purpose. pcm(2, 16, 22050)
// gets a block of 4 bytes and 88200 bytes a second. The format tag keeps its default.
host::WaveFormat pcm(uint16_t channels, uint16_t bits, uint32_t rate) {
    host::WaveFormat f;
    f.channels = channels;
    f.bitsPerSample = bits;
    f.samplesPerSec = rate;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = f.blockAlign * rate;
    return f;
}

// Without these flags a buffer refuses to have its volume or pan set, so the helpers below ask for
// both by default.
constexpr uint32_t kControls = host::kDsbCapsCtrlVolume | host::kDsbCapsCtrlPan;

// Gives each test its own device at the exclusive level, along with helpers that fill a buffer,
// pull frames out of the mixer and ask whether a buffer still plays. No audio hardware is
// involved: time moves on only when a test calls mix().
class DirectSound : public testing::Test {
protected:
    void SetUp() override {
        // A test may end with a fault still switched on, as FaultsFailTheirOperation does, and it
        // must not reach the next one. This has to come before the creation, which can itself be
        // made to fail.
        host::clearFaults();
        ASSERT_EQ(host::directSoundCreate(nullptr, &device), DsError::ok);
        ASSERT_EQ(host::dsSetCooperativeLevel(device, 1, host::kDsCoopExclusive), DsError::ok);
    }
    void TearDown() override {
        // Only one device may exist at a time, so one left over would make the next SetUp fail.
        // Zero means that the test has already released it.
        if (device != 0) host::dsRelease(device);
    }

    // A secondary buffer holding these 16-bit stereo frames at the output rate.
    host::SoundBuffer stereoBuffer(const std::vector<int16_t>& samples, uint32_t flags = kControls) {
        const host::WaveFormat format = pcm(2, 16, host::kOutputRate);
        // The vector counts single samples of two bytes, not frames: 4 frames are 8 samples and 16
        // bytes.
        return bufferWith(format, samples.data(), static_cast<uint32_t>(samples.size() * 2), flags);
    }

    // Creates a secondary buffer and fills it through a lock on the whole of it. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    host::SoundBuffer bufferWith(const host::WaveFormat& format, const void* data, uint32_t bytes,
                                 uint32_t flags = kControls) {
        host::SoundBufferDesc desc{flags, bytes, &format};
        host::SoundBuffer buffer = 0;
        EXPECT_EQ(host::dsCreateSoundBuffer(device, desc, &buffer), DsError::ok);
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        // With the entire-buffer flag the offset and size of zero don't matter. The region starts
        // at the beginning and cannot wrap, so all of it comes in the first part and one copy
        // fills it.
        EXPECT_EQ(host::dsbLock(buffer, 0, 0, &p1, &n1, &p2, &n2, host::kDsbLockEntireBuffer), DsError::ok);
        EXPECT_EQ(n1, bytes);
        std::memcpy(p1, data, bytes);
        EXPECT_EQ(host::dsbUnlock(buffer, p1, n1, p2, n2), DsError::ok);
        return buffer;
    }

    // Pulls the next frames as interleaved left and right samples, hence two values a frame.
    // Playing buffers move on by what was mixed, so a second call continues where the first one
    // ended.
    std::vector<int16_t> mix(uint32_t frames) {
        std::vector<int16_t> out(size_t{frames} * 2);
        host::soundHeadlessMix(out.data(), frames);
        return out;
    }

    bool playing(host::SoundBuffer buffer) {
        uint32_t status = 0;
        EXPECT_EQ(host::dsbGetStatus(buffer, &status), DsError::ok);
        // Only the playing bit is tested, since a looping buffer has a second bit set beside it.
        return (status & host::kDsbStatusPlaying) != 0;
    }

    host::SoundDevice device = 0;
};

TEST(DirectSoundCreate, FailsWithoutAudioDeviceAndAllowsOneDevice) {
    host::setFault("no-sound-device", true);
    // Starts out nonzero, so that the zero below proves the failed call cleared it.
    host::SoundDevice device = 7;
    EXPECT_EQ(host::directSoundCreate(nullptr, &device), DsError::noDriver);
    EXPECT_EQ(device, 0u);
    host::setFault("no-sound-device", false);

    ASSERT_EQ(host::directSoundCreate(nullptr, &device), DsError::ok);
    host::SoundDevice second = 0;
    // The first device is still alive, which is what makes the second creation fail; after its
    // release the same call succeeds.
    EXPECT_EQ(host::directSoundCreate(nullptr, &second), DsError::allocated);
    EXPECT_EQ(host::dsRelease(device), DsError::ok);
    EXPECT_EQ(host::dsRelease(device), DsError::invalidParam);
    EXPECT_EQ(host::directSoundCreate(nullptr, &second), DsError::ok);
    // The number of a released device is not handed out again, so a stale handle cannot reach the
    // new device.
    EXPECT_NE(second, device);
    host::dsRelease(second);

    EXPECT_EQ(host::directSoundCaptureCreate(nullptr, &device), DsError::noDriver);
    // One counter serves both enumerations. Playback raises it to 1, and since capture lists
    // nothing it is still 1 at the end.
    int listed = 0;
    // A lambda without captures converts to a plain function pointer, so the counter has to travel
    // through the context argument. Returning true asks for further entries.
    auto count = [](const void*, const char*, const char*, void* context) {
        ++*static_cast<int*>(context);
        return true;
    };
    EXPECT_EQ(host::directSoundEnumerate(count, &listed), DsError::ok);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(host::directSoundCaptureEnumerate(count, &listed), DsError::ok);
    EXPECT_EQ(listed, 1);
}

TEST_F(DirectSound, PrimaryBufferRules) {
    host::SoundBuffer primary = 0;
    const host::SoundBufferDesc desc{host::kDsbCapsPrimary | kControls, 0, nullptr};
    ASSERT_EQ(host::dsCreateSoundBuffer(device, desc, &primary), DsError::ok);
    host::SoundBuffer again = 0;
    // A device has one primary buffer; asking again while it exists is refused rather than
    // answered with the same handle.
    EXPECT_EQ(host::dsCreateSoundBuffer(device, desc, &again), DsError::allocated);
    EXPECT_EQ(host::dsbSetFormat(primary, pcm(2, 16, 22050)), DsError::ok);
    // Three channels are refused although the other fields agree with each other.
    EXPECT_EQ(host::dsbSetFormat(primary, pcm(3, 16, 22050)), DsError::badFormat);
    // Both start at 1, so that the zeros below must have been written by the calls.
    int32_t volume = 1, pan = 1;
    EXPECT_EQ(host::dsbGetVolume(primary, &volume), DsError::ok);
    EXPECT_EQ(host::dsbGetPan(primary, &pan), DsError::ok);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(pan, 0);
    EXPECT_EQ(host::dsbPlay(primary, 0), DsError::invalidParam);  // the primary buffer only loops
    EXPECT_EQ(host::dsbPlay(primary, host::kDsbPlayLooping), DsError::ok);
    void* p = nullptr;
    uint32_t n = 0;
    // Even the exclusive level set in SetUp is too low for locking the primary buffer.
    EXPECT_EQ(host::dsbLock(primary, 0, 4, &p, &n, nullptr, nullptr, 0), DsError::prioLevelNeeded);

    // The format needs at least the priority level.
    EXPECT_EQ(host::dsSetCooperativeLevel(device, 1, host::kDsCoopNormal), DsError::ok);
    // The same format was accepted above at the exclusive level, so only the lowered level can
    // cause this refusal.
    EXPECT_EQ(host::dsbSetFormat(primary, pcm(2, 16, 22050)), DsError::prioLevelNeeded);
    // The level itself is a good one here; the zero window is what gets refused.
    EXPECT_EQ(host::dsSetCooperativeLevel(device, 0, host::kDsCoopExclusive), DsError::invalidParam);
}

TEST_F(DirectSound, SecondaryBufferArgumentsAreChecked) {
    struct Case {
        host::WaveFormat format;
        uint32_t bytes;
        DsError expected;
    };
    host::WaveFormat badAlign = pcm(2, 16, 22050);
    // Two channels of 16 bits need a block of 4 bytes, so this format contradicts itself.
    badAlign.blockAlign = 2;
    host::WaveFormat notPcm = pcm(1, 8, 22050);
    notPcm.formatTag = 2;
    // The rates stand on both sides of each limit: 100 and 100000 pass, 99 and 100001 don't. A
    // size of 3 is not a whole number of 4-byte frames. Wrong sizes give invalidParam, wrong
    // formats badFormat.
    const Case cases[] = {
        {pcm(2, 16, 22050), 4, DsError::ok},
        {pcm(1, 8, 100), 4, DsError::ok},
        {pcm(1, 16, 100000), 4, DsError::ok},
        {pcm(2, 16, 22050), 3, DsError::invalidParam},
        {pcm(2, 16, 22050), host::kDsbSizeMax + 1, DsError::invalidParam},
        {pcm(2, 16, 99), 4, DsError::badFormat},
        {pcm(2, 16, 100001), 4, DsError::badFormat},
        {pcm(2, 12, 22050), 4, DsError::badFormat},
        {pcm(0, 16, 22050), 4, DsError::badFormat},
        {badAlign, 4, DsError::badFormat},
        {notPcm, 4, DsError::badFormat},
    };
    for (const Case& c : cases) {
        const host::SoundBufferDesc desc{kControls, c.bytes, &c.format};
        host::SoundBuffer buffer = 0;
        EXPECT_EQ(host::dsCreateSoundBuffer(device, desc, &buffer), c.expected)
            << c.format.channels << "x" << c.format.bitsPerSample << " at " << c.format.samplesPerSec << ", "
            << c.bytes;
        // A handle comes back exactly when the creation succeeded. The variable is new and zero in
        // each round, so no earlier handle can stand in for one.
        EXPECT_EQ(buffer != 0, c.expected == DsError::ok);
    }

    const host::WaveFormat format = pcm(2, 16, 22050);
    host::SoundBuffer buffer = 0;
    // Made without control flags. The volume and pan tried next are within range, so
    // controlUnavail can only come from the missing flags.
    ASSERT_EQ(host::dsCreateSoundBuffer(device, {0, 64, &format}, &buffer), DsError::ok);
    EXPECT_EQ(host::dsbSetVolume(buffer, -100), DsError::controlUnavail);
    EXPECT_EQ(host::dsbSetPan(buffer, 100), DsError::controlUnavail);
}

TEST_F(DirectSound, LockHandsOutTheRegionInTwoPartsWhenItWraps) {
    const host::WaveFormat format = pcm(1, 8, 22050);
    host::SoundBuffer buffer = 0;
    ASSERT_EQ(host::dsCreateSoundBuffer(device, {kControls, 16, &format}, &buffer), DsError::ok);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Bytes 12 to 19 of a 16-byte buffer: the first part holds 12 to 15, the second goes on at the
    // start with 0 to 3.
    ASSERT_EQ(host::dsbLock(buffer, 12, 8, &p1, &n1, &p2, &n2, 0), DsError::ok);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    void* q = nullptr;
    uint32_t m = 0;
    // A buffer has one lock at a time; the next has to wait for the unlock.
    EXPECT_EQ(host::dsbLock(buffer, 0, 4, &q, &m, nullptr, nullptr, 0), DsError::invalidCall);
    std::memset(p1, 0xAA, n1);
    std::memset(p2, 0xBB, n2);
    // The refused unlock leaves the lock in place, which is why the correct one right after it
    // still succeeds.
    EXPECT_EQ(host::dsbUnlock(buffer, p2, n1, p1, n2), DsError::invalidParam);  // not the pointers it gave
    ASSERT_EQ(host::dsbUnlock(buffer, p1, n1, p2, n2), DsError::ok);
    EXPECT_EQ(host::dsbUnlock(buffer, p1, n1, p2, n2), DsError::invalidCall);

    ASSERT_EQ(host::dsbLock(buffer, 0, 0, &p1, &n1, &p2, &n2, host::kDsbLockEntireBuffer), DsError::ok);
    ASSERT_EQ(n1, 16u);
    const uint8_t* bytes = static_cast<const uint8_t*>(p1);
    const std::vector<uint8_t> seen(bytes, bytes + 16);
    // The second part landed at the front and the first at the back. The untouched middle shows
    // that a new buffer starts out as zero bytes, for 8-bit formats too.
    const std::vector<uint8_t> expected{0xBB, 0xBB, 0xBB, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(host::dsbUnlock(buffer, p1, n1, nullptr, 0), DsError::ok);

    // Offset 16 is one past the last byte, and 17 bytes are more than the buffer holds.
    EXPECT_EQ(host::dsbLock(buffer, 16, 1, &p1, &n1, &p2, &n2, 0), DsError::invalidParam);
    EXPECT_EQ(host::dsbLock(buffer, 0, 17, &p1, &n1, &p2, &n2, 0), DsError::invalidParam);
    // Eight bytes to the end and eight more from the start would need a second part, but there are
    // no pointers to return it through. The locks above that pass null for it don't wrap.
    EXPECT_EQ(host::dsbLock(buffer, 8, 16, &p1, &n1, nullptr, nullptr, 0), DsError::invalidParam);
}

TEST_F(DirectSound, OneShotStopsAtItsEndAndRestsAtItsStart) {
    const std::vector<int16_t> samples{100, -100, 200, -200, 300, -300, 400, -400};  // 4 frames
    const host::SoundBuffer buffer = stereoBuffer(samples);
    ASSERT_EQ(host::dsbPlay(buffer, 0), DsError::ok);
    EXPECT_TRUE(playing(buffer));
    std::vector<int16_t> out = mix(2);
    // At the output rate and full volume the samples come through unchanged.
    EXPECT_EQ(out, (std::vector<int16_t>{100, -100, 200, -200}));

    // Stopping keeps the position; playing again goes on from there.
    ASSERT_EQ(host::dsbStop(buffer), DsError::ok);
    EXPECT_FALSE(playing(buffer));
    uint32_t position = 0;
    ASSERT_EQ(host::dsbGetCurrentPosition(buffer, &position), DsError::ok);
    // Positions count bytes: two frames of four bytes each.
    EXPECT_EQ(position, 8u);
    // A stopped buffer adds nothing and does not move on, as the next play shows by starting with
    // the third frame.
    EXPECT_EQ(mix(1), (std::vector<int16_t>{0, 0}));
    ASSERT_EQ(host::dsbPlay(buffer, 0), DsError::ok);
    out = mix(4);
    // Two frames were left, and the rest of the request is filled with silence. Reaching the end
    // also clears the playing state and puts the position back to zero.
    EXPECT_EQ(out, (std::vector<int16_t>{300, -300, 400, -400, 0, 0, 0, 0}));
    EXPECT_FALSE(playing(buffer));
    ASSERT_EQ(host::dsbGetCurrentPosition(buffer, &position), DsError::ok);
    EXPECT_EQ(position, 0u);

    // Played again, it sounds whole.
    ASSERT_EQ(host::dsbPlay(buffer, 0), DsError::ok);
    // Exactly as many frames as the buffer holds. It counts as ended within this same mix, not
    // only when a later one finds nothing left.
    out = mix(4);
    EXPECT_EQ(out, samples);
    EXPECT_FALSE(playing(buffer));
}

TEST_F(DirectSound, LoopingBufferWrapsUntilStopped) {
    const host::SoundBuffer buffer = stereoBuffer({1, 2, 3, 4, 5, 6});
    // Byte 8 is the third and last frame, so the very first step of the mix has to wrap.
    ASSERT_EQ(host::dsbSetCurrentPosition(buffer, 8), DsError::ok);
    ASSERT_EQ(host::dsbPlay(buffer, host::kDsbPlayLooping), DsError::ok);
    uint32_t status = 0;
    ASSERT_EQ(host::dsbGetStatus(buffer, &status), DsError::ok);
    EXPECT_EQ(status, host::kDsbStatusPlaying | host::kDsbStatusLooping);
    // Five frames from a buffer of three: the last one, the whole buffer once, then its first
    // frame again.
    EXPECT_EQ(mix(5), (std::vector<int16_t>{5, 6, 1, 2, 3, 4, 5, 6, 1, 2}));
    EXPECT_TRUE(playing(buffer));
    ASSERT_EQ(host::dsbStop(buffer), DsError::ok);
    EXPECT_EQ(mix(1), (std::vector<int16_t>{0, 0}));
}

// Both values count in hundredths of a decibel. Volume lowers both sides; pan lowers only the side
// it turns away from, and the two add up.
TEST_F(DirectSound, VolumeAndPanScaleEachSide) {
    struct Case {
        int32_t volume;
        int32_t pan;
        double leftDb;  // attenuation of each side in decibels, or below -100 silent
        double rightDb;
    };
    // Volume -2000 with pan 500 gives -20 dB on the right and -20 - 5 = -25 dB on the left. The
    // full -10000 is silence, not just -100 dB. In the last case the right side comes to -110 dB
    // and is silent as well.
    const Case cases[] = {
        {0, 0, 0, 0},
        {-600, 0, -6, -6},
        {0, -1000, 0, -10},
        {0, 1000, -10, 0},
        {-2000, 500, -25, -20},
        {0, -10000, 0, -1000},
        {0, 10000, -1000, 0},
        {-10000, 0, -1000, -1000},
        {-5000, -6000, -50, -1000},
    };
    const int16_t level = 20000;
    // Each sample is the same, so whatever frame is mixed shows the gain alone.
    const host::SoundBuffer buffer = stereoBuffer(std::vector<int16_t>(64, level));
    for (const Case& c : cases) {
        ASSERT_EQ(host::dsbSetVolume(buffer, c.volume), DsError::ok);
        ASSERT_EQ(host::dsbSetPan(buffer, c.pan), DsError::ok);
        ASSERT_EQ(host::dsbSetCurrentPosition(buffer, 0), DsError::ok);
        ASSERT_EQ(host::dsbPlay(buffer, 0), DsError::ok);
        const std::vector<int16_t> out = mix(1);
        // One mixed frame leaves most of the 32 unplayed, so the buffer is stopped before the next
        // case sets its levels and rewinds it.
        host::dsbStop(buffer);
        // At -6 dB the level of 20000 becomes about 10024. The tolerance of 1 leaves room for
        // rounding.
        auto expected = [&](double db) { return db <= -100 ? 0.0 : level * std::pow(10.0, db / 20.0); };
        EXPECT_NEAR(out[0], expected(c.leftDb), 1.0) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[1], expected(c.rightDb), 1.0) << c.volume << " " << c.pan;
    }
    // Volume only attenuates, so it runs from -10000 to 0; pan runs from -10000 to 10000. One step
    // outside is refused, not clamped.
    EXPECT_EQ(host::dsbSetVolume(buffer, 1), DsError::invalidParam);
    EXPECT_EQ(host::dsbSetVolume(buffer, -10001), DsError::invalidParam);
    EXPECT_EQ(host::dsbSetPan(buffer, 10001), DsError::invalidParam);
    EXPECT_EQ(host::dsbSetPan(buffer, -10001), DsError::invalidParam);
}

TEST_F(DirectSound, MixAddsBuffersSaturatesAndAppliesThePrimaryLevels) {
    host::SoundBuffer primary = 0;
    ASSERT_EQ(host::dsCreateSoundBuffer(device, {host::kDsbCapsPrimary | kControls, 0, nullptr}, &primary),
              DsError::ok);
    const host::SoundBuffer a = stereoBuffer({1000, -1000, 30000, -30000});
    const host::SoundBuffer b = stereoBuffer({234, 567, 30000, -30000});
    ASSERT_EQ(host::dsbPlay(a, 0), DsError::ok);
    ASSERT_EQ(host::dsbPlay(b, 0), DsError::ok);
    // The first frame is a plain sum: 1000 + 234 and -1000 + 567. The second would be 60000 and
    // -60000 and is held at the 16-bit limits instead of wrapping round.
    EXPECT_EQ(mix(2), (std::vector<int16_t>{1234, -433, 32767, -32768}));

    // The primary buffer's pan turns the whole mix.
    ASSERT_EQ(host::dsbSetPan(primary, 10000), DsError::ok);
    // The first mix used up both buffers, so a starts over at its first frame and b stays silent.
    ASSERT_EQ(host::dsbPlay(a, 0), DsError::ok);
    // Pan fully to the right silences the left side, though a itself is still centred.
    EXPECT_EQ(mix(1), (std::vector<int16_t>{0, -1000}));
}

TEST_F(DirectSound, OtherRatesAndSampleSizesAreConverted) {
    // 8-bit mono at half the output rate: each frame twice, the second half
    // way to the next frame.
    const uint8_t bytes[] = {128 + 10, 128 + 30, 128 - 50, 128 - 50};
    // An 8-bit sample is centred on 128 and widened by 256: 138 becomes 2560, 158 becomes 7680 and
    // 78 becomes -12800.
    const host::SoundBuffer buffer = bufferWith(pcm(1, 8, host::kOutputRate / 2), bytes, 4);
    ASSERT_EQ(host::dsbPlay(buffer, 0), DsError::ok);
    const std::vector<int16_t> out = mix(9);
    // The in-between frames are midpoints: 5120 lies between 2560 and 7680, and -2560 between 7680
    // and -12800. After the last frame the value goes halfway to silence, -6400. Four frames thus
    // fill eight, and the ninth is silent.
    const std::vector<int16_t> expected{2560,   2560,   5120,   5120,   7680,   7680,   -2560,  -2560,  -12800,
                                        -12800, -12800, -12800, -12800, -12800, -6400,  -6400,  0,      0};
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(playing(buffer));
}

TEST_F(DirectSound, DuplicatesShareDataAndReleasedHandlesAreDead) {
    const host::SoundBuffer original = stereoBuffer({7, 8, 9, 10});
    ASSERT_EQ(host::dsbSetVolume(original, -2000), DsError::ok);
    host::SoundBuffer copy = 0;
    ASSERT_EQ(host::dsDuplicateSoundBuffer(device, original, &copy), DsError::ok);
    int32_t volume = 0;
    ASSERT_EQ(host::dsbGetVolume(copy, &volume), DsError::ok);
    // The copy starts with the volume that the original had when it was duplicated.
    EXPECT_EQ(volume, -2000);
    // The samples have to outlive the buffer they were written to, since the copy still plays them
    // below.
    ASSERT_EQ(host::dsbRelease(original), DsError::ok);
    // Back to full volume, so that the samples can be compared exactly.
    ASSERT_EQ(host::dsbSetVolume(copy, 0), DsError::ok);
    ASSERT_EQ(host::dsbPlay(copy, 0), DsError::ok);
    EXPECT_EQ(mix(2), (std::vector<int16_t>{7, 8, 9, 10}));

    // A released handle matches nothing, not even a buffer made afterwards.
    const host::SoundBuffer later = stereoBuffer({1, 1});
    EXPECT_NE(later, original);
    EXPECT_EQ(host::dsbPlay(original, 0), DsError::invalidParam);
    EXPECT_EQ(host::dsbStop(original), DsError::invalidParam);
    uint32_t status = 0;
    EXPECT_EQ(host::dsbGetStatus(original, &status), DsError::invalidParam);
    EXPECT_EQ(host::dsDuplicateSoundBuffer(device, original, &copy), DsError::invalidParam);

    // Releasing the device releases every buffer made on it.
    ASSERT_EQ(host::dsbPlay(later, host::kDsbPlayLooping), DsError::ok);
    ASSERT_EQ(host::dsRelease(device), DsError::ok);
    // Tells TearDown that there is nothing left to release.
    device = 0;
    EXPECT_EQ(host::dsbGetStatus(later, &status), DsError::invalidParam);
    // Mixing without a device is allowed and gives silence, even though a looping buffer was
    // playing at the release.
    EXPECT_EQ(mix(1), (std::vector<int16_t>{0, 0}));
}

TEST_F(DirectSound, FaultsFailTheirOperation) {
    const host::SoundBuffer buffer = stereoBuffer({1, 2});
    // Pairs the name of a fault with the call it must break. The call is a plain function pointer,
    // so the lambdas capture nothing and get the handles as arguments.
    struct Case {
        const char* fault;
        DsError (*call)(host::SoundDevice device, host::SoundBuffer buffer);
    };
    const Case cases[] = {
        {"dsound-cooperative-level",
         [](host::SoundDevice d, host::SoundBuffer) { return host::dsSetCooperativeLevel(d, 1, 3); }},
        {"dsound-create-primary",
         [](host::SoundDevice d, host::SoundBuffer) {
             host::SoundBuffer p = 0;
             return host::dsCreateSoundBuffer(d, {host::kDsbCapsPrimary, 0, nullptr}, &p);
         }},
        {"dsound-create-buffer",
         [](host::SoundDevice d, host::SoundBuffer) {
             const host::WaveFormat f;
             host::SoundBuffer p = 0;
             return host::dsCreateSoundBuffer(d, {0, 4, &f}, &p);
         }},
        {"dsound-get-volume",
         [](host::SoundDevice, host::SoundBuffer b) {
             int32_t v = 0;
             return host::dsbGetVolume(b, &v);
         }},
        {"dsound-get-pan",
         [](host::SoundDevice, host::SoundBuffer b) {
             int32_t v = 0;
             return host::dsbGetPan(b, &v);
         }},
        {"dsound-set-volume", [](host::SoundDevice, host::SoundBuffer b) { return host::dsbSetVolume(b, 0); }},
        {"dsound-set-pan", [](host::SoundDevice, host::SoundBuffer b) { return host::dsbSetPan(b, 0); }},
        {"dsound-play", [](host::SoundDevice, host::SoundBuffer b) { return host::dsbPlay(b, 0); }},
        {"dsound-lock",
         [](host::SoundDevice, host::SoundBuffer b) {
             void* p = nullptr;
             uint32_t n = 0;
             return host::dsbLock(b, 0, 4, &p, &n, nullptr, nullptr, 0);
         }},
        {"dsound-duplicate",
         [](host::SoundDevice d, host::SoundBuffer b) {
             host::SoundBuffer p = 0;
             return host::dsDuplicateSoundBuffer(d, b, &p);
         }},
    };
    for (const Case& c : cases) {
        host::setFault(c.fault, true);
        // Checks only that the call fails, not with which code. The arguments are meant to be
        // acceptable, so that the fault alone decides.
        EXPECT_NE(c.call(device, buffer), DsError::ok) << c.fault;
        // Switched off before the next round, so that one fault is active at a time.
        host::setFault(c.fault, false);
    }
    void* p = nullptr;
    uint32_t n = 0;
    // Unlocking needs a held lock; without one the call would fail with invalidCall anyway and
    // show nothing about the fault. It therefore stands outside the table.
    ASSERT_EQ(host::dsbLock(buffer, 0, 4, &p, &n, nullptr, nullptr, 0), DsError::ok);
    host::setFault("dsound-unlock", true);
    EXPECT_NE(host::dsbUnlock(buffer, p, n, nullptr, 0), DsError::ok);
}

}  // namespace
