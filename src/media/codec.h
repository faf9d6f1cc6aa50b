// The transform sound codec: blocks of 256 mono samples, each turned by a
// 256-point cosine transform into 256 coefficients that are packed with a
// four-class variable-length code.
//
// Decoding gives 16-bit stereo with both sides equal. The transforms are
// fixed-point matrix products over two precomputed basis tables, with the
// exact widths, wrapping and saturation below, so a block decodes to the same
// bits everywhere. Each transform is kept as a scalar reference and an SSE2
// version with identical results; the plain names use the SSE2 one.
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"

inline constexpr uint32_t kCodecBlockSamples = 256;
inline constexpr uint32_t kCodecStereoBytes = kCodecBlockSamples * 4;  // one decoded block
inline constexpr uint32_t kCodecMinBlockBytes = 32;                    // 256 one-bit codes
inline constexpr uint32_t kCodecMaxBlockBytes = 480;                   // 256 fifteen-bit codes

using CodecCoefficients = std::span<int16_t, kCodecBlockSamples>;
using CodecConstCoefficients = std::span<const int16_t, kCodecBlockSamples>;

// The two basis tables, 262,144 bytes in one block.
// forward[k][n] = cos(pi * k * (2n + 1) / 512) with 4096 = 1.0 (row 0: 4096 / sqrt 2);
// inverse[j][m] = cos(pi * m * (2j + 1) / 512) with 16384 = 1.0 (column 0: 16384 / sqrt 2).
struct CodecTables {
    int16_t forward[kCodecBlockSamples][kCodecBlockSamples];
    int16_t inverse[kCodecBlockSamples][kCodecBlockSamples];
};
static_assert(sizeof(CodecTables) == 262144);

// The number of entries of the sine table the tables are built from, and its
// layout: entry a + 32768 is the cosine of angle a (1/65536 turn) in 4.28.
inline constexpr uint32_t kCodecSineEntries = 98304;

// Fills both tables from the sine table.
void codecFillTables(CodecTables& tables, std::span<const int32_t, kCodecSineEntries> sineTable);

// Takes the tables from the memory manager and fills them; they stay until
// the memory manager stops. Fails with the memory manager's error.
Result<> codecInit();
// The tables codecInit made, or null when it has not succeeded.
const CodecTables* codecTables();
// Why the tables are missing: the error of the failed codecInit (the memory
// manager's "nothing fits" before any).
ErrorNumber codecInitError();

// Reads one coded block into 256 coefficients and gives its length in bytes
// (a multiple of 4), so the next block starts at stream + length. Never reads
// outside `stream`: bytes beyond it count as zero, and a length larger than
// the stream tells the caller the block ran past the data.
uint32_t codecUnpack(std::span<const uint8_t> stream, CodecCoefficients coefficients);

// Writes one coded block and gives its length in bytes (a multiple of 4, at
// most kCodecMaxBlockBytes). The bytes up to that length are all written;
// the padding of the last word is zero.
uint32_t codecPack(std::span<uint8_t, kCodecMaxBlockBytes> output, CodecConstCoefficients coefficients);

// 256 coefficients to 256 samples, written as 1024 bytes of 16-bit
// little-endian stereo, each sample as left and then right.
void codecInverseStereo(const CodecTables& tables, std::span<uint8_t, kCodecStereoBytes> output,
                        CodecConstCoefficients coefficients);
void codecInverseStereoScalar(const CodecTables& tables, std::span<uint8_t, kCodecStereoBytes> output,
                              CodecConstCoefficients coefficients);
void codecInverseStereoSse2(const CodecTables& tables, std::span<uint8_t, kCodecStereoBytes> output,
                            CodecConstCoefficients coefficients);

// 256 mono samples to 256 coefficients (the encoder).
void codecForward(const CodecTables& tables, CodecCoefficients coefficients,
                  std::span<const int16_t, kCodecBlockSamples> samples);
void codecForwardScalar(const CodecTables& tables, CodecCoefficients coefficients,
                        std::span<const int16_t, kCodecBlockSamples> samples);
void codecForwardSse2(const CodecTables& tables, CodecCoefficients coefficients,
                      std::span<const int16_t, kCodecBlockSamples> samples);
