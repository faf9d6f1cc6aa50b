/*
 * Assembles gfx and pal files in memory as little-endian words and writes byte buffers to disk.
 * The builder only collects palettes and images; build() then lays them out in one pass, so the
 * calls may come in any order, while an image's palette number is stored unchecked. Both formats
 * start from the same zeroed header, and the total size goes in last, once the length is known.
 */
#include "support/gfx_builder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

// Overwrites in place, or grows the buffer with zeros to fit; an offset equal to the size
// therefore appends, which the builders rely on.
void putU32(Bytes& bytes, size_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const Bytes& bytes, size_t offset) {
    uint32_t value = 0;
    // at() throws std::out_of_range when the word runs past the end.
    for (int i = 0; i < 4; ++i) value |= uint32_t{bytes.at(offset + i)} << (8 * i);
    return value;
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends here, since the stream then stays in its failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// The common 512-byte header: magic, total size, the constant 1, version 0.
Bytes header(const char (&magic)[4], uint32_t recordCount) {
    Bytes bytes(0x200, 0);
    std::memcpy(bytes.data(), magic, 4);
    putU32(bytes, 0x08, 1);
    putU32(bytes, 0xB0, recordCount);
    return bytes;
}

}  // namespace

GfxBuilder& GfxBuilder::palette(const std::vector<uint32_t>& colours) {
    // Padding to 256 entries keeps each stored palette at 0x800 bytes, the size directoryOffset()
    // counts with; colours past the 256th are dropped.
    std::vector<uint32_t> full(256, 0);
    for (size_t i = 0; i < colours.size() && i < 256; ++i) full[i] = colours[i];
    palettes_.push_back(full);
    return *this;
}

GfxBuilder& GfxBuilder::image8(int32_t palette, int32_t width, int32_t height, const std::vector<uint8_t>& indices) {
    GfxImage img;
    img.width = img.storedWidth = width;
    img.height = img.storedRows = height;
    img.palette = palette;
    img.indices = indices;
    return image(img);
}

GfxBuilder& GfxBuilder::image32(int32_t width, int32_t height, const std::vector<uint32_t>& colours) {
    GfxImage img;
    img.width = img.storedWidth = width;
    img.height = img.storedRows = height;
    img.palette = -1;
    img.colours = colours;
    return image(img);
}

GfxBuilder& GfxBuilder::image(const GfxImage& image) {
    images_.push_back(image);
    return *this;
}

Bytes GfxBuilder::build() const {
    Bytes bytes = header("gfx", static_cast<uint32_t>(images_.size()));
    putU32(bytes, kPaletteCount, static_cast<uint32_t>(palettes_.size()));
    putU32(bytes, kDirectoryOffset, static_cast<uint32_t>(directoryOffset()));
    for (const auto& palette : palettes_) {
        for (uint32_t colour : palette) {
            size_t at = bytes.size();
            putU32(bytes, at, colour);
            putU32(bytes, at + 4, 0);  // the prepared word: written by preparing
        }
    }
    // With one palette and one image the directory starts at 0xA00 and the pixels at 0xA20. The
    // resize reserves the directory, so that pixels can be appended while entries are filled in.
    size_t pixelAt = directoryOffset() + 32 * images_.size();
    bytes.resize(pixelAt, 0);
    for (size_t n = 0; n < images_.size(); ++n) {
        const GfxImage& img = images_[n];
        const int32_t fields[8] = {img.width,   img.height,      img.palette,    static_cast<int32_t>(pixelAt),
                                   img.xOffset, img.yOffset,     img.storedWidth, img.storedRows};
        for (size_t f = 0; f < 8; ++f) putU32(bytes, entryField(n, 4 * f), static_cast<uint32_t>(fields[f]));
        if (img.palette == -1) {
            for (uint32_t colour : img.colours) putU32(bytes, bytes.size(), colour);
            // Advances by the data really appended, not by width times height, so the next entry's
            // pixel offset stays right whatever the vector's length.
            pixelAt += 4 * img.colours.size();
        } else {
            bytes.insert(bytes.end(), img.indices.begin(), img.indices.end());
            pixelAt += img.indices.size();
        }
    }
    putU32(bytes, kTotalSize, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

Bytes buildPal(const std::vector<PalEntry>& entries) {
    Bytes bytes = header("pal", static_cast<uint32_t>(entries.size()));
    for (const PalEntry& e : entries) {
        // Taken before the first write, because putU32 grows the buffer.
        size_t at = bytes.size();
        putU32(bytes, at, e.colour);
        putU32(bytes, at + 4, e.second);
    }
    putU32(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    return bytes;
}
