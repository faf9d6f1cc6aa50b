// The real DirectSound back end: SDL's audio stream, recorded through SDL's
// disk driver and measured.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "host/backend.h"
#include "host/dsound.h"
#include "support/scoped_state.h"
#include "support/temp_dir.h"

namespace {

using host::DsError;

// SDL refuses a driver name it doesn't know, so the creation has to come back with noDriver and
// leave the handle at zero.
TEST(DirectSoundSdl, NoAudioDeviceFailsTheCreation) {
    const BackendOverride real(host::Backend::real);
    const EnvOverride driver("SDL_AUDIODRIVER", "velmora-no-such-driver");
    host::SoundDevice device = 0;
    EXPECT_EQ(host::directSoundCreate(nullptr, &device), DsError::noDriver);
    EXPECT_EQ(device, 0u);
}

TEST(DirectSoundSdl, ToneRecordedThroughTheDiskDriverHasItsPitchAndLevel) {
    TempDir folder;
    const std::string recording = folder.file("out.raw");
    const BackendOverride real(host::Backend::real);
    const EnvOverride driver("SDL_AUDIODRIVER", "disk");
    // SDL's disk driver writes the raw samples it would have played to the file named here. Both
    // variables have to be set before the device is created.
    const EnvOverride recordTo("SDL_DISKAUDIOFILE", recording);

    host::SoundDevice device = 0;
    ASSERT_EQ(host::directSoundCreate(nullptr, &device), DsError::ok);
    ASSERT_EQ(host::dsSetCooperativeLevel(device, 1, host::kDsCoopExclusive), DsError::ok);
    host::SoundBuffer primary = 0;
    // A primary buffer is described without a size or a format: zero bytes and a null format
    // pointer.
    ASSERT_EQ(host::dsCreateSoundBuffer(
                  device, {host::kDsbCapsPrimary | host::kDsbCapsCtrlVolume | host::kDsbCapsCtrlPan, 0, nullptr},
                  &primary),
              DsError::ok);
    ASSERT_EQ(host::dsbPlay(primary, host::kDsbPlayLooping), DsError::ok);

    // Half a second of 440 Hz at amplitude 16000, played 6 dB down.
    constexpr uint32_t kFrames = host::kOutputRate / 2;
    constexpr double kAmplitude = 16000;
    constexpr double kPitch = 440;
    std::vector<int16_t> tone(kFrames * 2);
    for (uint32_t i = 0; i < kFrames; ++i) {
        const double v = kAmplitude * std::sin(2 * std::numbers::pi * kPitch * i / host::kOutputRate);
        tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(std::lround(v));
    }
    const host::WaveFormat format;
    host::SoundBuffer buffer = 0;
    // Four bytes a frame: two channels of 16 bits. The default WaveFormat has to agree with that
    // layout and with the output rate, or the measured length and pitch would be off.
    ASSERT_EQ(host::dsCreateSoundBuffer(device, {host::kDsbCapsCtrlVolume, kFrames * 4, &format}, &buffer),
              DsError::ok);
    void* p1 = nullptr;
    uint32_t n1 = 0;
    ASSERT_EQ(host::dsbLock(buffer, 0, 0, &p1, &n1, nullptr, nullptr, host::kDsbLockEntireBuffer), DsError::ok);
    std::memcpy(p1, tone.data(), n1);
    ASSERT_EQ(host::dsbUnlock(buffer, p1, n1, nullptr, 0), DsError::ok);
    // Volume counts in hundredths of a decibel, so -600 is -6 dB, a factor of about 0.501.
    ASSERT_EQ(host::dsbSetVolume(buffer, -600), DsError::ok);
    ASSERT_EQ(host::dsbPlay(buffer, 0), DsError::ok);

    // The tone lasts half a second; the deadline only keeps a stalled stream from hanging the
    // test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t status = host::kDsbStatusPlaying;
    while ((status & host::kDsbStatusPlaying) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(host::dsbGetStatus(buffer, &status), DsError::ok);
    }
    EXPECT_EQ(status & host::kDsbStatusPlaying, 0u) << "the tone never ended";
    // The status tells that the buffer has ended, not that its last samples have reached the file,
    // so the stream gets a little longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(host::dsRelease(device), DsError::ok);

    const std::string raw = readFile(recording);
    ASSERT_GE(raw.size(), kFrames * 4);
    std::vector<int16_t> left(raw.size() / 4);
    // Frames are four bytes, left sample first; only the left one is kept.
    for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], raw.data() + 4 * i, 2);
    // Silence before and after the tone is cut off. The sine's own first sample is zero and goes
    // too, which the tolerance of 4 frames covers.
    size_t first = 0, last = left.size();
    while (first < last && left[first] == 0) ++first;
    while (last > first && left[last - 1] == 0) --last;
    ASSERT_GT(last, first);

    const size_t sounding = last - first;
    EXPECT_NEAR(static_cast<double>(sounding), kFrames, 4.0);
    double energy = 0;
    size_t rising = 0;
    for (size_t i = first; i < last; ++i) {
        energy += static_cast<double>(left[i]) * left[i];
        // Half a second of 440 Hz has 220 periods, but the first begins at the cut and shows no
        // crossing. The 219 counted give about 438 Hz, inside the tolerance of 3.
        if (i > first && left[i - 1] < 0 && left[i] >= 0) ++rising;
    }
    const double rms = std::sqrt(energy / static_cast<double>(sounding));
    // A sine's RMS is its peak over the square root of two: 16000 * 0.501 / 1.414 is about 5670.
    const double expectedRms = kAmplitude * std::pow(10.0, -6.0 / 20.0) / std::sqrt(2.0);
    EXPECT_NEAR(rms, expectedRms, expectedRms * 0.01);
    const double pitch = static_cast<double>(rising) * host::kOutputRate / static_cast<double>(sounding);
    EXPECT_NEAR(pitch, kPitch, 3.0);
}

}  // namespace
