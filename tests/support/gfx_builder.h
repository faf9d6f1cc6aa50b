// Builds "gfx" sprite sets and "pal" palette files byte by byte, in the
// layout the game's own writers use: header, palettes, directory right
// behind them, pixel data right behind the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void putU32(Bytes& bytes, size_t offset, uint32_t value);
uint32_t getU32(const Bytes& bytes, size_t offset);
void writeFileBytes(const std::string& path, const Bytes& bytes);

// One image as the builder stores it. Pixels are storedWidth × storedRows,
// top row first: palette indices for an 8-bit image, 0xAARRGGBB for a
// direct-colour one (palette -1).
struct GfxImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t palette = -1;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int32_t storedWidth = 0;
    int32_t storedRows = 0;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> colours;
};

class GfxBuilder {
public:
    // A palette of up to 256 colours; missing entries are 0 (transparent black).
    GfxBuilder& palette(const std::vector<uint32_t>& colours);
    // An 8-bit image stored whole (no offsets).
    GfxBuilder& image8(int32_t palette, int32_t width, int32_t height, const std::vector<uint8_t>& indices);
    // A direct-colour image stored whole.
    GfxBuilder& image32(int32_t width, int32_t height, const std::vector<uint32_t>& colours);
    GfxBuilder& image(const GfxImage& image);

    Bytes build() const;

    // Where the fields of a built set lie.
    static constexpr size_t kTotalSize = 0x04;
    static constexpr size_t kImageCount = 0xB0;
    static constexpr size_t kPaletteCount = 0xB4;
    static constexpr size_t kDirectoryOffset = 0xB8;
    size_t directoryOffset() const { return 0x200 + 0x800 * palettes_.size(); }
    // Offset of a field of directory entry n: 0 width, 4 height, 8 palette,
    // 12 pixel offset, 16 x offset, 20 y offset, 24 stored width, 28 stored rows.
    size_t entryField(size_t n, size_t field) const { return directoryOffset() + 32 * n + field; }

private:
    std::vector<std::vector<uint32_t>> palettes_;
    std::vector<GfxImage> images_;
};

// A "pal" file of (colour, second word) entries, stored as given.
struct PalEntry {
    uint32_t colour;
    uint32_t second;
};
Bytes buildPal(const std::vector<PalEntry>& entries);
