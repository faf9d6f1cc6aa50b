// Measuring and drawing markup texts in the bitmap fonts: one-line texts
// aligned left, right or centred on a point, and texts wrapped into a width.
//
// Every glyph is drawn with blitSpriteTinted in the current text colour,
// after its drop shadow (the same glyph tinted 0x7F000000, moved by the
// shadow offset right and down); inline pictures are drawn with blitSprite,
// untinted, standing on the baseline. Drawing goes into the surface that
// DisplayState's screen points to, between dispLockFrame and
// dispUnlockFrame; without a screen nothing is drawn, though texts still
// measure and lay out.
//
// The control codes (the low five bits of a unit with bit 15 set):
//   0-3    colour and shadow := TextColours[code]
//   4, 5   save, restore colour and shadow
//   6      colour from the low four bits of the eight payload units (blue
//          high and low nibble, then green, red, alpha)
//   8-15   font := code - 8
//   16     hard blank: measured and drawn as a blank, never a break point
//   17     soft hyphen: a break point, drawn as "-" only where a wrapped line
//          breaks; ignored in one-line text
//   18     line break: ends a one-line text, ends a wrapped line
//   20-22  skipped with their payload
//   24, 25 the referenced text is inserted here / replaces the rest
//   26     inline picture: a bound sprite set and image number
// Every other code is ignored. A blank (32) is the only plain break point.
//
// Insertions and continuations are followed within the markup texts' budget
// (kMarkupMaxReferences); a text needing more ends where the budget ran out.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "display/font.h"

// The width and the line height of a one-line text: the sum of its glyph
// and picture widths, and the largest line height of the fonts in effect at
// its characters and of its pictures' heights (0 for a text with neither).
// Measuring ends at the end or at a line break. Sets the current font from
// the style.
TextExtent fontTextWidth(const char16_t* text, TextStyle style);

// Draws a one-line text whose line box has its top at y, aligned on x as the
// style says.
void fontDrawText(int32_t x, int32_t y, const char16_t* text, TextStyle style, ClipRect clip);

// Lays the text out in lines of at most width pixels and gives the width
// unchanged with the sum of the line heights.
TextExtent fontMeasureWrapped(uint32_t width, const char16_t* text, TextStyle style);

// Lays the text out as fontMeasureWrapped does and draws its lines from
// (x, y) downwards, every line starting at x.
void fontDrawWrapped(int32_t x, int32_t y, uint32_t width, const char16_t* text, TextStyle style, ClipRect clip);

// The steps of the wrapped operations, for callers that walk the lines
// themselves.
//
// fontFlatten copies the text into the layout buffer with every insertion
// and continuation resolved and the codes that do not matter to the layout
// left out. The buffer holds kTextLayoutChars units with the terminator; an
// item that does not fit is dropped whole and copying goes on, so later,
// smaller items may still fit. The next line starts at the beginning.
void fontFlatten(const char16_t* text);

struct TextLine {
    uint32_t height;
    bool last;
    bool operator==(const TextLine&) const = default;
};

// Lays out the next line of the flattened text and moves layoutPosition to
// where the line after it begins. A word is never split: a line without a
// fitting break point runs on to its first blank, soft hyphen, line break or
// end. Once the last line has been given, every further call gives height 0
// and the last-line flag.
TextLine fontNextLine(uint32_t width);

// Lays out the next line as fontNextLine does and draws it with its top at
// y, glyphs centred in the line's height and pictures on its baseline.
TextLine fontDrawNextLine(int32_t x, int32_t y, uint32_t width, ClipRect clip);

// One glyph of the current font in the current colour, with its shadow: its
// top at baseline minus its height. Gives its width; a character without a
// glyph draws nothing and gives 0.
uint32_t fontDrawGlyph(int32_t x, int32_t baseline, uint32_t character, ClipRect clip);
// The same with the glyph centred in a line of the given height whose bottom
// is the baseline.
uint32_t fontDrawGlyphCentred(int32_t x, int32_t baseline, uint32_t lineHeight, uint32_t character, ClipRect clip);
