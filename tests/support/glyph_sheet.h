// The drawn sheets the data set's fonts are cut from: every printable
// character of 7-bit text as a small bitmap, laid out in cells between grid
// lines, the way an artist draws a font sheet for the sheet cutter.
#pragma once

#include <cstdint>
#include <vector>

struct GlyphSheet {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;  // palette indices: 0 grid, 1 background (transparent), 2 ink
};

// One cell for each character code 0 to 126, sixteen to a row, each cell
// `cellWidth` by `cellHeight`. Codes below the blank are empty cells; the
// glyphs are 5 by 7 pixels, drawn `scale` times as large, their top at
// row `top` of the cell.
GlyphSheet drawGlyphSheet(int32_t cellWidth, int32_t cellHeight, int32_t scale, int32_t top);
