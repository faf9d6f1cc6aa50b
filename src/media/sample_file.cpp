/*
 * Checks the header of a "sam" file and expands its coded blocks into PCM. The caller sizes its
 * output from the checked block count; decoding then steps from block to block without looking at
 * the header again.
 */
#include "media/sample_file.h"

namespace {

// Little-endian, without a bounds check: 00 00 01 00 reads as 0x10000.
uint32_t readU32(std::span<const uint8_t> data, size_t at) {
    return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
           uint32_t{data[at + 3]} << 24;
}

}  // namespace

Result<uint32_t> sampleFileBlockCount(std::span<const uint8_t> file) {
    if (file.size() < kSampleHeaderSize) return failWith(kErrNotASample);
    if (file[0] != 's' || file[1] != 'a' || file[2] != 'm' || file[3] != 0) return failWith(kErrNotASample);
    if (readU32(file, kSampleVersionOffset) != kSampleVersion) return failWith(kErrNotASample);
    const uint64_t blocks = readU32(file, kSampleBlockCountOffset);
    // The product is 64-bit, so a huge count cannot wrap past the test; 64 bytes after the header
    // allow at most 2 blocks.
    if (blocks * kCodecMinBlockBytes > file.size() - kSampleHeaderSize) return failWith(kErrNotASample);
    return static_cast<uint32_t>(blocks);
}

Result<> sampleFileDecode(const CodecTables& tables, std::span<const uint8_t> file, std::span<uint8_t> output) {
    if (output.size() % kCodecStereoBytes != 0) return failWith(kErrNotASample);
    size_t at = kSampleHeaderSize;
    int16_t coefficients[kCodecBlockSamples];
    for (size_t out = 0; out < output.size(); out += kCodecStereoBytes) {
        const std::span<const uint8_t> rest = at < file.size() ? file.subspan(at) : std::span<const uint8_t>{};
        const uint32_t length = codecUnpack(rest, coefficients);
        // A length beyond the rest means a cut-off block; blocks decoded before it stay in the
        // output.
        if (length > rest.size()) return failWith(kErrNotASample);
        codecInverseStereo(tables, output.subspan(out).first<kCodecStereoBytes>(), coefficients);
        at += length;
    }
    return {};
}
