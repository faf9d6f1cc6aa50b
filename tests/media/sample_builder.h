// Builds coded sample files for the tests with the codec's own encoder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "media/codec.h"

// The basis tables, built from the engine's sine table once for the test
// program (the codec's own tables need the memory manager).
const CodecTables& testCodecTables();

// The coded blocks of a mono sound (the last block filled up with silence).
std::vector<uint8_t> encodeBlocks(std::span<const int16_t> mono);

// A whole "sam" file around coded blocks; blockCount as the header claims.
std::vector<uint8_t> sampleFile(const std::vector<uint8_t>& blocks, uint32_t blockCount);

// A whole "sam" file of a mono sound.
std::vector<uint8_t> sampleFileOf(std::span<const int16_t> mono);

// What decoding the file gives: block by block, unpacked and transformed.
std::vector<int16_t> decodeStereo(std::span<const uint8_t> file);

// Mono samples of a sine tone.
std::vector<int16_t> tone(uint32_t samples, double pitch, double amplitude);
