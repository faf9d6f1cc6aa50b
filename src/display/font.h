// The two bitmap fonts, the text style word, the six text colours and the
// state every text routine shares.
//
// A font is an ordinary sprite set with one image per character code: image
// n is the glyph of character n, a character not below the image count has
// no glyph, and the full height of image 0 is the font's line height. Glyphs
// are measured through the display table's spriteImageSize.
//
// Font numbers reach 7 and colour indices 7 (three bits each), but there are
// only two fonts and six colours. A number beyond them selects nothing: a
// font without a set has no glyphs and no line height, so its text measures
// and draws as nothing; a colour without an entry is 0, fully transparent,
// with no shadow.
#pragma once

#include <cstdint>

#include "display/sprite_set.h"

inline constexpr uint32_t kFontCount = 2;

// Font 0 from "engine\font.gfx", font 1 from "engine\fontk.gfx".
struct FontTable {
    SpriteSet* fonts[kFontCount];
};
extern FontTable fontTable;

// The style passed with every text. Bit 0: x is the right end of the line;
// bit 1 (bit 0 clear): x is its centre. Bits 16 to 18: the colour index into
// TextColours. Bits 24 to 26: the font number. Other bits are not read here.
using TextStyle = uint32_t;
inline constexpr TextStyle kTextAlignRight = 1u << 0;
inline constexpr TextStyle kTextAlignCentre = 1u << 1;

constexpr uint32_t textStyleColour(TextStyle style) { return (style >> 16) & 7u; }
constexpr uint32_t textStyleFont(TextStyle style) { return (style >> 24) & 7u; }
constexpr TextStyle textStyle(uint32_t colour, uint32_t font, TextStyle alignment = 0) {
    return ((colour & 7u) << 16) | ((font & 7u) << 24) | (alignment & 3u);
}

inline constexpr uint32_t kTextColourCount = 6;

// The text colours 0xAARRGGBB and, beside them, the offset of each colour's
// drop shadow in pixels (0: none).
struct TextColours {
    uint32_t colour[kTextColourCount];
    int32_t shadow[kTextColourCount];
};
inline constexpr TextColours textColours{
    {0xFFB0B0B0u, 0xFFE0E0E0u, 0xFF707070u, 0xFFE0E0E0u, 0xFF209020u, 0xFFF02020u},
    {2, 2, 1, 2, 0, 0},
};

// The colour and shadow of a colour index; {0, 0} beyond the table.
struct TextColour {
    uint32_t colour;
    int32_t shadow;
};
constexpr TextColour textColourOf(uint32_t index) {
    if (index >= kTextColourCount) return {0, 0};
    return {textColours.colour[index], textColours.shadow[index]};
}

// Shared by all text routines, on the main thread only. The routines set
// what they use from their style before they walk a text and leave it as it
// ends up.
struct TextDrawState {
    uint32_t font = 0;
    uint32_t colour = 0;
    int32_t shadow = 0;
    uint32_t savedColour = 0;  // kept by the save code, put back by the restore code
    int32_t savedShadow = 0;
};
extern TextDrawState textDrawState;

// The buffer the wrapped text routines lay a flattened text out in, made by
// fontInit, and the index at which the next line begins.
inline constexpr uint32_t kTextLayoutChars = 8192;
extern char16_t* TextLayoutBuffer;
extern uint32_t layoutPosition;

// A width and a (line) height in pixels.
struct TextExtent {
    uint32_t width;
    uint32_t height;
    bool operator==(const TextExtent&) const = default;
};

// Loads both fonts through spriteLoad, allocates the layout buffer and makes
// the text override cache. Any failure is fatal with its error number. Fonts
// of an earlier call are given back first.
void fontInit();

// The set of a font number; null for a number without a font.
const SpriteSet* fontSet(uint32_t font);
// The full height of image 0 of the font; 0 without one.
uint32_t fontLineHeight(uint32_t font);
// The glyph width of a character in the font; 0 without a glyph.
uint32_t fontGlyphWidth(uint32_t font, uint32_t character);

// The glyph width of the character in the current font and that font's line
// height.
TextExtent fontCharWidth(uint32_t character);
// The same in the style's font; the shared state is not changed.
TextExtent fontCharWidthStyled(uint32_t character, TextStyle style);
