// Builds PCX files and captured pictures for the picture module's tests.
//
// The PCX builder has its own run-length encoder with a choice of forms, so
// the reader is tried on streams the module's writer never makes: runs that
// go on into the next row, and every byte given as a run.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/gfx_builder.h"

namespace pcxtest {

inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
inline uint32_t get16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
inline uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

enum class Runs {
    perLine,      // runs end at every plane line, as most writers do
    wholeStream,  // runs go on across lines and rows
    allRuns,      // every byte as a run of its own
};

inline void encode(const uint8_t* raw, size_t count, Runs form, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        if (form != Runs::allRuns) {
            while (i + run < count && run < 63 && raw[i + run] == raw[i]) ++run;
        }
        if (run > 1 || raw[i] >= 0xC0 || form == Runs::allRuns) out.push_back(static_cast<uint8_t>(0xC0 | run));
        out.push_back(raw[i]);
        i += run;
    }
}

struct PcxPicture {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t planes = 1;         // 1: indices with a palette; 3: RGB; 4: RGBA
    uint32_t bytesPerLine = 0;   // 0: the width
    uint32_t xMin = 0, yMin = 0;  // where the window starts
    // The plane bytes of every row: planes lines of bytesPerLine each.
    std::vector<uint8_t> rows;
    std::vector<uint8_t> palette;  // 768 bytes of RGB for one plane
    Runs runs = Runs::perLine;
};

inline uint32_t lineBytes(const PcxPicture& p) { return p.bytesPerLine != 0 ? p.bytesPerLine : p.width; }

inline std::vector<uint8_t> pcxHeader(const PcxPicture& p) {
    std::vector<uint8_t> file(128, 0);
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    put16(file, 4, p.xMin);
    put16(file, 6, p.yMin);
    put16(file, 8, p.xMin + p.width - 1);
    put16(file, 10, p.yMin + p.height - 1);
    put16(file, 12, 300);
    put16(file, 14, 300);
    file[65] = static_cast<uint8_t>(p.planes);
    put16(file, 66, lineBytes(p));
    put16(file, 68, 1);
    return file;
}

inline std::vector<uint8_t> buildPcx(const PcxPicture& p) {
    std::vector<uint8_t> file = pcxHeader(p);
    const size_t line = lineBytes(p);
    if (p.runs == Runs::wholeStream) {
        encode(p.rows.data(), p.rows.size(), p.runs, file);
    } else {
        for (size_t at = 0; at < p.rows.size(); at += line) encode(p.rows.data() + at, line, p.runs, file);
    }
    if (p.planes == 1) {
        file.push_back(0x0C);
        std::vector<uint8_t> palette = p.palette;
        palette.resize(768, 0);
        file.insert(file.end(), palette.begin(), palette.end());
    }
    return file;
}

// An 8-bit picture of the given indices, each row padded to bytesPerLine.
inline PcxPicture indexedPicture(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                                 uint32_t bytesPerLine = 0) {
    PcxPicture p;
    p.width = width;
    p.height = height;
    p.bytesPerLine = bytesPerLine;
    const uint32_t line = lineBytes(p);
    p.rows.assign(size_t{line} * height, 0x77);
    for (uint32_t y = 0; y < height; ++y) std::memcpy(&p.rows[size_t{y} * line], &indices[size_t{y} * width], width);
    for (uint32_t i = 0; i < 256; ++i) {
        p.palette.push_back(static_cast<uint8_t>(i));
        p.palette.push_back(static_cast<uint8_t>(255 - i));
        p.palette.push_back(static_cast<uint8_t>(i * 7));
    }
    return p;
}

// A picture of 0xAARRGGBB colours in three planes (alpha dropped) or four.
inline PcxPicture colourPicture(uint32_t width, uint32_t height, uint32_t planes, const std::vector<uint32_t>& argb,
                                uint32_t bytesPerLine = 0) {
    PcxPicture p;
    p.width = width;
    p.height = height;
    p.planes = planes;
    p.bytesPerLine = bytesPerLine;
    const uint32_t line = lineBytes(p);
    p.rows.assign(size_t{line} * planes * height, 0x55);
    static constexpr uint32_t kShift[4] = {16, 8, 0, 24};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t plane = 0; plane < planes; ++plane) {
            for (uint32_t x = 0; x < width; ++x) {
                p.rows[(size_t{y} * planes + plane) * line + x] =
                    static_cast<uint8_t>(argb[size_t{y} * width + x] >> kShift[plane]);
            }
        }
    }
    return p;
}

// A one-image set of 32-bit pixels as the screen capture makes it: the
// frame is width x height; the stored rectangle may be smaller.
struct Capture {
    uint32_t width, height;
    int32_t xOffset = 0, yOffset = 0;
    uint32_t storedWidth = 0, storedRows = 0;  // 0: the frame's
    std::vector<uint32_t> stored;              // storedWidth x storedRows
};

inline std::vector<uint8_t> buildCapture(const Capture& c) {
    GfxImage image;
    image.width = static_cast<int32_t>(c.width);
    image.height = static_cast<int32_t>(c.height);
    image.xOffset = c.xOffset;
    image.yOffset = c.yOffset;
    image.storedWidth = static_cast<int32_t>(c.storedWidth != 0 ? c.storedWidth : c.width);
    image.storedRows = static_cast<int32_t>(c.storedRows != 0 ? c.storedRows : c.height);
    image.colours = c.stored;
    image.colours.resize(size_t(image.storedWidth) * size_t(image.storedRows), 0);
    return GfxBuilder().image(image).build();
}

// Reproducible pixels with every byte value, many above 0xC0, and runs.
inline std::vector<uint32_t> noisePixels(uint32_t count, uint32_t seed) {
    std::vector<uint32_t> out(count);
    uint32_t s = seed;
    for (uint32_t i = 0; i < count; ++i) {
        s = s * 1664525u + 1013904223u;
        out[i] = i > 0 && (i / 5) % 3 == 0 ? out[i - 1] : (s >> 8) | 0xFF000000u;
    }
    return out;
}

}  // namespace pcxtest
