// A loaded sample played through the real back end, recorded by SDL's disk
// audio driver and measured.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/backend.h"
#include "media/sound.h"
#include "platform/app_state.h"
#include "platform/libraries.h"
#include "platform/memory.h"
#include "sample_builder.h"
#include "support/scoped_state.h"
#include "support/temp_dir.h"

namespace {

struct Measure {
    double rms;
    double pitch;
    size_t frames;
};

// RMS and pitch (rising zero crossings per second) of one side, over the
// stretch between the first and the last sample that is not silent.
Measure measure(const std::vector<int16_t>& side) {
    size_t first = 0, last = side.size();
    while (first < last && side[first] == 0) ++first;
    while (last > first && side[last - 1] == 0) --last;
    double energy = 0;
    size_t rising = 0;
    for (size_t i = first; i < last; ++i) {
        energy += static_cast<double>(side[i]) * side[i];
        // A full wave passes from below zero to zero or above once, so the count divided by the
        // length in seconds is the pitch: 440 crossings in 22050 frames give 440.
        if (i > first && side[i - 1] < 0 && side[i] >= 0) ++rising;
    }
    const size_t n = last - first;
    // A side that is silent throughout would otherwise divide by zero below.
    if (n == 0) return {0, 0, 0};
    return {std::sqrt(energy / static_cast<double>(n)), static_cast<double>(rising) * 22050 / static_cast<double>(n), n};
}

TEST(SoundSdl, LoadedSamplePlaysAtItsPitchAndLevelsThroughTheDiskDriver) {
    TempDir folder;
    const std::string recording = folder.file("game.raw");
    const BackendOverride real(host::Backend::real);
    const EnvOverride driver("SDL_AUDIODRIVER", "disk");
    const EnvOverride recordTo("SDL_DISKAUDIOFILE", recording);
    memInit();
    MainWindow = 1;
    // Declared after the folder and the overrides and therefore destroyed before them. When an
    // assertion leaves the test early, sound is still shut down while the driver settings and the
    // recording's folder exist.
    struct Stop {
        ~Stop() {
            sndShutdown();
            libFreeAll();
            memShutdown();
            MainWindow = 0;
        }
    } stop;
    ASSERT_TRUE(libInit());
    ASSERT_TRUE(sndInit());

    // 86 blocks (a second) of 440 Hz, played left full and right at half
    // level (10 dB down).
    const std::vector<int16_t> mono = tone(86 * 256, 440, 14000);
    const std::vector<uint8_t> file = sampleFileOf(mono);
    const std::vector<int16_t> decoded = decodeStereo(file);
    std::vector<int16_t> decodedLeft(decoded.size() / 2);
    for (size_t i = 0; i < decodedLeft.size(); ++i) decodedLeft[i] = decoded[2 * i];
    const Result<SoundObject> object = soundServices.sndLoadSample(file.data(), static_cast<uint32_t>(file.size()));
    ASSERT_TRUE(object);
    const Result<SoundVoice> voice = soundServices.sndPlay(*object, 0x8000, 0x4000);
    ASSERT_TRUE(voice);
    // The sound lasts 86 * 256 / 22050 seconds, just under one; the limit keeps a voice that does
    // not end from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (soundServices.sndIsPlaying(*voice) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(soundServices.sndIsPlaying(*voice));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Sound is stopped before the recording is read. The second sndShutdown, from the guard, then
    // finds nothing left to stop.
    sndShutdown();

    const std::string raw = readFile(recording);
    ASSERT_GE(raw.size(), decoded.size() * 2);
    // A recorded frame takes four bytes, left before right, with 16 bits each.
    std::vector<int16_t> left(raw.size() / 4), right(raw.size() / 4);
    for (size_t i = 0; i < left.size(); ++i) {
        std::memcpy(&left[i], raw.data() + 4 * i, 2);
        std::memcpy(&right[i], raw.data() + 4 * i + 2, 2);
    }
    const Measure l = measure(left);
    const Measure r = measure(right);
    // The yardstick is the decoded file and not the pure tone, so what the codec loses is not held
    // against the playback.
    const Measure expected = measure(decodedLeft);
    EXPECT_NEAR(static_cast<double>(l.frames), static_cast<double>(expected.frames), 4.0);
    EXPECT_NEAR(l.rms, expected.rms, expected.rms * 0.002);
    // Half level is 1000 hundredths of a decibel down in the level table, a factor of 10^-0.5 or
    // about 0.316, and not one half.
    EXPECT_NEAR(r.rms, expected.rms * std::pow(10.0, -10.0 / 20.0), expected.rms * 0.005);
    EXPECT_NEAR(l.pitch, 440, 3.0);
    EXPECT_NEAR(r.pitch, 440, 3.0);
}

}  // namespace
