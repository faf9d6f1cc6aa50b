/*
 * Turns mono sound into the bytes of a coded sample file and back again. encodeBlocks sends each
 * block through the forward transform and the packer, sampleFile puts a header in front, and
 * sampleFileOf joins the two; decodeStereo goes the other way through sampleFileDecode. Both
 * directions share the tables of testCodecTables, which are filled on the first call and kept
 * until the program ends.
 */
#include "sample_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "engine3d/sine_table.h"
#include "media/sample_file.h"

namespace {

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

const CodecTables& testCodecTables() {
    static const std::unique_ptr<CodecTables> tables = [] {
        auto t = std::make_unique<CodecTables>();
        codecFillTables(*t, SineTable);
        return t;
    }();
    return *tables;
}

std::vector<uint8_t> encodeBlocks(std::span<const int16_t> mono) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < mono.size(); at += kCodecBlockSamples) {
        int16_t samples[kCodecBlockSamples] = {};
        // The last block may be short: of 300 samples the second block of 256 copies 44 and keeps
        // 212 zeros.
        const size_t n = std::min<size_t>(kCodecBlockSamples, mono.size() - at);
        std::memcpy(samples, mono.data() + at, n * 2);
        int16_t coefficients[kCodecBlockSamples];
        codecForward(testCodecTables(), coefficients, samples);
        uint8_t block[kCodecMaxBlockBytes];
        const uint32_t length = codecPack(block, coefficients);
        out.insert(out.end(), block, block + length);
    }
    return out;
}

std::vector<uint8_t> sampleFile(const std::vector<uint8_t>& blocks, uint32_t blockCount) {
    std::vector<uint8_t> file(kSampleHeaderSize, 0);
    std::memcpy(file.data(), "sam", 4);
    putU32(file, 0x04, static_cast<uint32_t>(kSampleHeaderSize + blocks.size()));
    putU32(file, 0x08, 1);
    putU32(file, kSampleVersionOffset, kSampleVersion);
    putU32(file, kSampleBlockCountOffset, blockCount);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

std::vector<uint8_t> sampleFileOf(std::span<const int16_t> mono) {
    // Rounds up to match the blocks that encodeBlocks makes: 300 samples give 555 / 256 = 2, and
    // an empty sound gives 0.
    const uint32_t blocks = static_cast<uint32_t>((mono.size() + kCodecBlockSamples - 1) / kCodecBlockSamples);
    return sampleFile(encodeBlocks(mono), blocks);
}

std::vector<int16_t> decodeStereo(std::span<const uint8_t> file) {
    const uint32_t blocks = sampleFileBlockCount(file).value();
    std::vector<uint8_t> bytes(size_t{blocks} * kCodecStereoBytes);
    EXPECT_TRUE(sampleFileDecode(testCodecTables(), file, bytes).has_value());
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

std::vector<int16_t> tone(uint32_t samples, double pitch, double amplitude) {
    std::vector<int16_t> out(samples);
    for (uint32_t i = 0; i < samples; ++i) {
        // The pitch is in cycles per second at 22050 samples a second. An amplitude above 32767
        // would not fit the 16-bit sample.
        out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * pitch * i / 22050.0)));
    }
    return out;
}
