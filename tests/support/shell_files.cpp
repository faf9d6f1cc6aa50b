/*
 * Makes sounds and pictures by arithmetic and returns them as named byte buffers in the game's
 * formats. A tone is computed as 16-bit samples, cut into codec blocks, transformed and packed,
 * then put behind a header. Pictures are pixel arrays handed to GfxBuilder. The sounds share one
 * set of codec tables.
 */
#include "support/shell_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "engine3d/sine_table.h"
#include "media/codec.h"
#include "media/sample_file.h"
#include "support/gfx_builder.h"

namespace game_data {

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Sounds -------------------------------------------------------------------------

const CodecTables& codecTablesForData() {
    // Filled by the first call and kept until the program ends, so the returned reference stays
    // valid and later sounds skip the work.
    static const std::unique_ptr<CodecTables> tables = [] {
        auto t = std::make_unique<CodecTables>();
        codecFillTables(*t, SineTable);
        return t;
    }();
    return *tables;
}

// A short tone that dies away: a click of the given pitch.
Bytes clickSample(double pitch, uint32_t samples) {
    std::vector<int16_t> mono(samples);
    for (uint32_t i = 0; i < samples; ++i) {
        // Falls in a straight line from 1 towards 0: of 768 samples, number 384 has a fade of 0.5
        // and so a peak of 4000.
        const double fade = 1.0 - static_cast<double>(i) / samples;
        mono[i] = static_cast<int16_t>(8000.0 * fade * std::sin(2.0 * std::numbers::pi * pitch * i / 22050.0));
    }
    Bytes blocks;
    uint32_t count = 0;
    for (size_t at = 0; at < mono.size(); at += kCodecBlockSamples, ++count) {
        // Zeroed for each round, so a last block that the samples do not fill ends in silence and
        // still counts as a whole one.
        int16_t block[kCodecBlockSamples] = {};
        std::copy_n(mono.data() + at, std::min<size_t>(kCodecBlockSamples, mono.size() - at), block);
        int16_t coefficients[kCodecBlockSamples];
        codecForward(codecTablesForData(), coefficients, block);
        uint8_t packed[kCodecMaxBlockBytes];
        const uint32_t length = codecPack(packed, coefficients);
        blocks.insert(blocks.end(), packed, packed + length);
    }
    Bytes file(kSampleHeaderSize, 0);
    std::memcpy(file.data(), "sam", 4);
    const auto put = [&file](size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b) file[at + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    // The size covers header and blocks, so it is known only after packing, when codecPack has
    // given every block's length.
    put(0x04, static_cast<uint32_t>(kSampleHeaderSize + blocks.size()));
    put(0x08, 1);
    put(kSampleVersionOffset, kSampleVersion);
    put(kSampleBlockCountOffset, count);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

// ---- Pictures -----------------------------------------------------------------------

Bytes solidPicture(int32_t width, int32_t height, uint32_t colour) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    return GfxBuilder().image32(width, height, pixels).build();
}

// Two 8-bit images of one size, stripes in two warm colours, for the
// credits' slideshow.
Bytes creditsPictures() {
    constexpr int32_t kWidth = 320, kHeight = 200;
    GfxBuilder set;
    set.palette({0xff000000u, 0xff402010u, 0xffc08040u, 0xfff0e0c0u});
    for (int image = 0; image < 2; ++image) {
        std::vector<uint8_t> pixels(kWidth * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Bands of 20 pixels cycle through palette entries 1, 2 and 3, never 0: positions
                // 0, 20, 40 and 60 give 1, 2, 3 and 1. Image 0 changes with y, image 1 with x.
                pixels[y * kWidth + x] = static_cast<uint8_t>(1 + (((image ? x : y) / 20) % 3));
            }
        }
        set.image8(0, kWidth, kHeight, pixels);
    }
    return set.build();
}

}  // namespace

std::vector<DataFile> shellFiles() {
    std::vector<DataFile> files;
    for (uint32_t n = 0; n < 7; ++n) {
        files.push_back({"sound\\button" + std::to_string(n) + ".sam", clickSample(600.0 + 150.0 * n, 768)});
    }
    for (uint32_t n = 1; n <= 3; ++n) {
        files.push_back({"sound\\menue0" + std::to_string(n) + ".sam", clickSample(300.0 * n, 1536)});
    }
    files.push_back({"gfx\\panel\\stat.gfx", solidPicture(64, 64, 0xff203040u)});
    files.push_back({"gfx\\panel\\menue.gfx", solidPicture(32, 32, 0xff405060u)});
    files.push_back({"gfx\\panel\\credits.gfx", creditsPictures()});
    return files;
}

}  // namespace game_data
