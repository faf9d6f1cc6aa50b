// The sample file "sam": a 512-byte file header (magic "sam", version
// 0x10000 at 0x0c, block count at 0xb0), then the coded blocks back to back
// from 0x200. Every block decodes to 256 frames of 16-bit stereo.
#pragma once

#include <cstdint>
#include <span>

#include "media/codec.h"
#include "platform/result.h"

inline constexpr uint32_t kSampleHeaderSize = 0x200;
inline constexpr uint32_t kSampleVersion = 0x10000;
inline constexpr uint32_t kSampleVersionOffset = 0x0c;
inline constexpr uint32_t kSampleBlockCountOffset = 0xb0;
inline constexpr ErrorNumber kErrNotASample = 0x4a;

// The block count of a sample file after checking what can be checked
// before decoding: the size of the header, the magic, the version, and that
// the blocks claimed can fit in the data (each takes at least 32 bytes).
// Fails with 0x4a.
Result<uint32_t> sampleFileBlockCount(std::span<const uint8_t> file);

// Decodes every block into `output`, 1024 bytes per block; `output` holds
// exactly block count x 1024 bytes. Fails with 0x4a when a block runs past
// the end of the file.
Result<> sampleFileDecode(const CodecTables& tables, std::span<const uint8_t> file, std::span<uint8_t> output);
