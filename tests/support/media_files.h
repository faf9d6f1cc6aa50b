// The sounds and films of the game's data set, made by the game's own
// writers: samples of short tones or noise coded by the sample codec, and
// films of a few seconds of drawn pictures written by the film writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/data_set.h"

namespace game_data {

// A "sam" file of a mono sound at 22050 Hz.
std::vector<uint8_t> sampleFileOfSound(std::span<const int16_t> mono);
// A tone of the pitch (Hz) for the number of samples, fading out at its end.
std::vector<int16_t> toneSamples(uint32_t samples, double pitch, double amplitude);
// A "flm" film of `frames` pictures of width by height: a square moving
// across a field of the colour.
std::vector<uint8_t> filmOfSquare(uint32_t width, uint32_t height, uint32_t frames, uint32_t colour);

// Every sample and film of the set.
std::vector<DataFile> soundFiles();
std::vector<DataFile> filmFiles();

}  // namespace game_data
