// Sheets of pictures for the sheet cutter, drawn as rows of characters, and
// the test fonts cut from such sheets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/gfx_builder.h"

// The palette of every drawn 8-bit sheet: '#' is entry 0, '.' entry 1, and
// 'a', 'b', ... entries 2, 3, ...
inline uint8_t sheetIndex(char c) {
    if (c == '#') return 0;
    if (c == '.') return 1;
    return static_cast<uint8_t>(2 + (c - 'a'));
}

// A set whose only image is the drawn sheet, 8-bit through one palette.
inline Bytes drawnSheet8(const std::vector<std::string>& rows, const std::vector<uint32_t>& palette) {
    std::vector<uint8_t> indices;
    for (const std::string& row : rows)
        for (char c : row) indices.push_back(sheetIndex(c));
    return GfxBuilder()
        .palette(palette)
        .image8(0, static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), indices)
        .build();
}

// The same as a direct-colour image: each character stands for the entry of
// the palette it would select.
inline Bytes drawnSheet32(const std::vector<std::string>& rows, const std::vector<uint32_t>& palette) {
    std::vector<uint32_t> colours;
    for (const std::string& row : rows)
        for (char c : row) colours.push_back(palette.at(sheetIndex(c)));
    return GfxBuilder()
        .image32(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), colours)
        .build();
}

// ---- Test fonts --------------------------------------------------------------

// The cell of one glyph: its full size. An inked cell of at least 3 × 3 is
// ink in all but a one-pixel transparent border, so cutting trims it to
// offsets (1, 1) and a stored size two smaller each way; any other cell is
// all background.
struct GlyphCell {
    int32_t width;
    int32_t height;
    bool inked = true;
};

inline constexpr uint32_t kFontSeparator = 0xFFFF00FF;
inline constexpr uint32_t kFontInk = 0xFFFFFFFF;

// A sheet of glyph cells for character codes 0, 1, 2, ..., 16 to a band,
// each band as high as its tallest cell, one separator pixel between cells
// and around them; the separator fills the band below a lower cell.
inline Bytes fontSheet(const std::vector<GlyphCell>& cells) {
    constexpr size_t kPerBand = 16;
    std::vector<std::vector<GlyphCell>> bands;
    for (size_t i = 0; i < cells.size(); i += kPerBand)
        bands.emplace_back(cells.begin() + i, cells.begin() + std::min(cells.size(), i + kPerBand));
    size_t width = 0, height = 1;
    for (const auto& band : bands) {
        size_t w = 1, h = 0;
        for (const GlyphCell& c : band) {
            w += c.width + 1;
            h = std::max(h, size_t(c.height));
        }
        width = std::max(width, w);
        height += h + 1;
    }
    std::vector<std::string> rows(height, std::string(width, '#'));
    size_t top = 1;
    for (const auto& band : bands) {
        size_t left = 1, h = 0;
        for (const GlyphCell& c : band) {
            const bool inked = c.inked && c.width >= 3 && c.height >= 3;
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x) {
                    const bool ink = inked && x > 0 && y > 0 && x < c.width - 1 && y < c.height - 1;
                    rows[top + y][left + x] = ink ? 'a' : '.';
                }
            left += c.width + 1;
            h = std::max(h, size_t(c.height));
        }
        top += h + 1;
    }
    return drawnSheet8(rows, {kFontSeparator, 0x00000000, kFontInk});
}

// The two test fonts, for character codes 0 to 127. Font 0 has a line height
// of 8: letters 5 wide ('i' 3, 'm' 7), the blank and "-" 3 wide, every
// other character 4. Font 1 has a line height of 16: characters 6 wide and
// 10 high, the blank 4 wide and 16 high.
inline std::vector<GlyphCell> font0Cells() {
    std::vector<GlyphCell> cells;
    for (int c = 0; c < 128; ++c) {
        int32_t w = 4;
        if (c >= 'a' && c <= 'z') w = c == 'i' ? 3 : c == 'm' ? 7 : 5;
        if (c == ' ' || c == '-') w = 3;
        cells.push_back({c == 0 ? 1 : w, 8, c != ' '});
    }
    return cells;
}

inline std::vector<GlyphCell> font1Cells() {
    std::vector<GlyphCell> cells;
    for (int c = 0; c < 128; ++c)
        cells.push_back(c == 0 ? GlyphCell{1, 16} : c == ' ' ? GlyphCell{4, 16, false} : GlyphCell{6, 10});
    return cells;
}
