/*
 * Measures and draws marked-up text, either as one line read straight from the source or wrapped
 * to a width. The wrapped route first copies the text into TextLayoutBuffer with its references
 * resolved, then takes lines from layoutPosition until one is reported as the last. Font, colour
 * and shadow live in textDrawState, which codes in the text change and which carries over from
 * line to line. So a caller that works line by line must flatten first, then set the state, then
 * ask for lines.
 */
#include "display/text_draw.h"

#include <algorithm>

#include "display/display_state.h"
#include "platform/markup_text.h"

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kHyphen = u'-';
constexpr uint32_t kShadowTint = 0x7F000000u;

// Positions are summed in 64 bits and handed to the blitters within a range
// where adding an image's offsets and sizes cannot overflow.
constexpr int64_t kCoordLimit = int64_t{1} << 30;
int32_t coord(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kCoordLimit, kCoordLimit)); }

// The test comes before the addition because an unsigned sum would wrap to a small number;
// UINT32_MAX - 5 plus 10 gives UINT32_MAX.
uint32_t addSaturated(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

// Walks a text unit by unit, following insertions (with a way back) and
// continuations (without) within the markup budget. next() gives the next
// character or item other than a reference, its payload behind it, and null
// at the end.
class TextWalker {
public:
    explicit TextWalker(const char16_t* text) : at_(text != nullptr ? text : kNoText) {}

    const char16_t* next() {
        for (;;) {
            const char16_t unit = *at_;
            if (unit == 0) {
                // The end of an inserted text resumes behind the item that inserted it; only the
                // end at depth 0 ends the walk.
                if (depth_ == 0) return nullptr;
                at_ = resume_[--depth_];
                continue;
            }
            if (!markupIsItem(unit)) return at_++;
            const uint32_t code = markupCode(unit);
            if (code == kMarkupInsert || code == kMarkupContinue) {
                // followed_ is not lowered on the way back, so the budget covers the whole walk.
                // That ends texts that refer to themselves and keeps depth_ within resume_. at_
                // stays on the reference, so further calls give null too.
                if (followed_ == kMarkupMaxReferences) return nullptr;
                ++followed_;
                const char16_t* target = markupTextOf(markupRead32(at_ + 1));
                // The way back must be stored before at_ is overwritten. A continuation stores
                // none, so when its text ends the walk returns to the last insertion still open.
                if (code == kMarkupInsert) resume_[depth_++] = at_ + 1 + markupPayloadUnits(code);
                at_ = target != nullptr ? target : kNoText;
                continue;
            }
            const char16_t* piece = at_;
            at_ += 1 + markupPayloadUnits(code);
            return piece;
        }
    }

private:
    static constexpr char16_t kNoText[] = u"";
    const char16_t* at_;
    const char16_t* resume_[kMarkupMaxReferences];
    uint32_t depth_ = 0;
    uint32_t followed_ = 0;
};

// An inline picture item: the bound set (null when unbound) and its image.
struct Picture {
    const SpriteSet* set;
    uint32_t image;
    uint32_t width;
    uint32_t height;
};

// The set's reference starts at the first payload unit and the image number at the third. A
// picture whose size cannot be found gets a null set and no width or height, so it takes no room
// and drawPicture passes over it.
Picture pictureOf(const char16_t* item) {
    Picture p{markupSpriteOf(markupRead32(item + 1)), markupRead32(item + 3), 0, 0};
    if (const std::optional<ImageSize> size = displayServices.spriteImageSize(p.set, p.image)) {
        p.width = size->width > 0 ? static_cast<uint32_t>(size->width) : 0;
        p.height = size->height > 0 ? static_cast<uint32_t>(size->height) : 0;
    } else {
        p.set = nullptr;
    }
    return p;
}

// The picture stands on the baseline: with baseline 100 and height 30 its top is at 70.
void drawPicture(const Picture& p, int64_t x, int64_t baseline, ClipRect clip) {
    Surface* surface = displayState.screen;
    if (surface == nullptr || p.set == nullptr) return;
    displayServices.blitSprite(surface, p.set, p.image, coord(x), coord(baseline - int64_t{p.height}), clip);
}

// The colour of a code-6 item from the low four bits of its eight payload
// units: blue (high, low), green, red, alpha.
uint32_t payloadColour(const char16_t* item) {
    // k counts payload units from 0, item[0] being the code itself. Low digits 1 2 3 4 5 6 F F
    // give blue 0x12, green 0x34, red 0x56 and alpha 0xFF, packed as 0xFF563412.
    const auto byteAt = [&](uint32_t k) { return ((item[1 + k] & 0xFu) << 4) | (item[2 + k] & 0xFu); };
    return (byteAt(6) << 24) | (byteAt(4) << 16) | (byteAt(2) << 8) | byteAt(0);
}

void setStateFromStyle(TextStyle style) {
    const TextColour c = textColourOf(textStyleColour(style));
    textDrawState.font = textStyleFont(style);
    // The saved pair starts out equal to the current one, so a restore code without a save before
    // it returns to the style's own colours.
    textDrawState.colour = textDrawState.savedColour = c.colour;
    textDrawState.shadow = textDrawState.savedShadow = c.shadow;
}

// The colour, save, restore and font codes, as both drawing walks obey them.
void obeyStateCode(const char16_t* item) {
    const uint32_t code = markupCode(*item);
    TextDrawState& s = textDrawState;
    if (code <= 3) {
        const TextColour c = textColourOf(code);
        s.colour = c.colour;
        s.shadow = c.shadow;
    } else if (code == 4) {
        s.savedColour = s.colour;
        s.savedShadow = s.shadow;
    } else if (code == 5) {
        s.colour = s.savedColour;
        s.shadow = s.savedShadow;
    } else if (code == kMarkupBlock16) {
        // Only the glyph colour changes here; the shadow stays as the last style, colour or
        // restore code left it.
        s.colour = payloadColour(item);
    } else if (code >= kMarkupFont0 && code < kMarkupFont0 + 8) {
        s.font = code - kMarkupFont0;
    }
}

// A glyph with its top at `top`, shadow first.
uint32_t drawGlyphAt(int64_t x, int64_t top, uint32_t character, ClipRect clip) {
    const SpriteSet* set = fontSet(textDrawState.font);
    const std::optional<ImageSize> size = displayServices.spriteImageSize(set, character);
    // A character without an image in the font draws nothing and does not advance the position.
    if (!size) return 0;
    if (Surface* surface = displayState.screen) {
        // The value is both switch and distance: 0 draws no shadow, 2 draws it two pixels right
        // and down. It goes first so that the glyph covers it.
        const int32_t shadow = textDrawState.shadow;
        if (shadow != 0)
            displayServices.blitSpriteTinted(surface, set, character, kShadowTint, coord(x + shadow),
                                             coord(top + shadow), clip);
        displayServices.blitSpriteTinted(surface, set, character, textDrawState.colour, coord(x), coord(top), clip);
    }
    return size->width > 0 ? static_cast<uint32_t>(size->width) : 0;
}

int64_t glyphHeight(uint32_t character) {
    const std::optional<ImageSize> size = displayServices.spriteImageSize(fontSet(textDrawState.font), character);
    return size ? size->height : 0;
}

uint32_t drawGlyph(int64_t x, int64_t baseline, uint32_t character, ClipRect clip) {
    return drawGlyphAt(x, baseline - glyphHeight(character), character, clip);
}

// The line reaches from baseline - lineHeight to the baseline, and an odd spare pixel goes below
// the glyph. Baseline 100, line height 20 and glyph height 13 give top 80 + 3 = 83; a height of 24
// gives 80 - 2 = 78.
uint32_t drawGlyphCentred(int64_t x, int64_t baseline, uint32_t lineHeight, uint32_t character, ClipRect clip) {
    const int64_t h = glyphHeight(character);
    // An arithmetic shift: a glyph taller than its line rises above its top.
    const int64_t top = baseline - int64_t{lineHeight} + ((int64_t{lineHeight} - h) >> 1);
    return drawGlyphAt(x, top, character, clip);
}

// Where the flattened text ends: the index of its terminator.
uint32_t flattenedEnd = 0;

// Whether the unit at pos and its payload lie in front of the terminator.
bool itemInside(const char16_t* buffer, uint32_t pos) {
    // pos itself must already be in front of the terminator. With the end at 10, an item with four
    // payload units is inside at 5 (5 + 4 = 9) but not at 6.
    const char16_t unit = buffer[pos];
    return !markupIsItem(unit) || pos + markupPayloadUnits(markupCode(unit)) < flattenedEnd;
}

// The layout of one line from layoutPosition: its height, where the next
// line begins, and whether it is the last.
struct LineLayout {
    uint32_t height;
    // On the last line this is flattenedEnd + 1, one behind the terminator.
    uint32_t breakAt;
    bool last;
};

// Walks on until the text runs over the width or ends, remembering the latest break point that
// fitted. It leaves layoutPosition to its callers but does change textDrawState.font, because
// widths behind a font code depend on it.
LineLayout layOutLine(uint32_t width) {
    const char16_t* buffer = TextLayoutBuffer;
    uint32_t pos = layoutPosition;
    if (buffer == nullptr || pos > flattenedEnd) return {0, pos, true};
    const int64_t limit = width;
    // Starting from the current font gives a line without characters the height of that font
    // instead of 0.
    uint32_t height = fontLineHeight(textDrawState.font);
    int64_t used = 0;
    std::optional<uint32_t> breakAt;
    const auto grow = [&](uint32_t h) { height = std::max(height, h); };
    for (;;) {
        // A position moved by hand into an item's payload could step past
        // the terminator; the text then ends at its terminator.
        if (pos >= flattenedEnd || !itemInside(buffer, pos)) pos = flattenedEnd;
        const char16_t unit = buffer[pos];
        if (unit == 0) {
            // If the rest is too wide, the end is no break point: the line falls back to an
            // earlier one and the remainder is laid out again next time.
            if (used <= limit) breakAt = pos + 1;
            break;
        }
        if (!markupIsItem(unit)) {
            if (unit == kBlank) {
                // The test comes before the blank's own width is added, so a blank may hang over
                // the edge. With limit 50, a word ending at 48 and a blank of 5, the line may
                // still break behind the blank.
                if (used > limit) break;
                used += fontGlyphWidth(textDrawState.font, kBlank);
                breakAt = pos + 1;
            } else {
                used += fontGlyphWidth(textDrawState.font, unit);
                grow(fontLineHeight(textDrawState.font));
            }
            ++pos;
            continue;
        }
        const uint32_t code = markupCode(unit);
        if (code == kMarkupLayout) {
            // A word may be split here only if the hyphen fits as well: with limit 50, 46 used and
            // a hyphen of 5, the walk stops and an earlier break point counts. The hyphen is not
            // added to used, since it is drawn only when the line really breaks here.
            if (used + fontGlyphWidth(textDrawState.font, kHyphen) > limit) break;
            breakAt = pos + 1;
        } else if (code == kMarkupLineBreak) {
            if (used <= limit) breakAt = pos + 1;
            break;
        } else if (code == kMarkupInline) {
            // This takes the width of a blank but sets no break point, so the text on both sides
            // stays on one line.
            used += fontGlyphWidth(textDrawState.font, kBlank);
            grow(fontLineHeight(textDrawState.font));
        } else if (code == kMarkupPicture) {
            const Picture p = pictureOf(buffer + pos);
            used += p.width;
            grow(p.height);
        } else if (code >= kMarkupFont0 && code < kMarkupFont0 + 8) {
            textDrawState.font = code - kMarkupFont0;
        }
        pos += 1 + markupPayloadUnits(code);
    }
    // Without a break point the line breaks behind the unit the walk stopped at.
    const uint32_t at = breakAt.value_or(pos + 1);
    // The next start lies at least one unit further on, even when a single word is wider than the
    // line, so loops that wait for last come to an end. With the terminator at index 10, a break
    // at 11 marks the last line.
    return {height, at, at - 1 == flattenedEnd};
}

}  // namespace

// Measures up to the first line break and leaves textDrawState.font at the last font code met, so
// a caller that draws afterwards must set the state again.
TextExtent fontTextWidth(const char16_t* text, TextStyle style) {
    textDrawState.font = textStyleFont(style);
    TextExtent extent{0, 0};
    TextWalker walker(text);
    while (const char16_t* piece = walker.next()) {
        const char16_t unit = *piece;
        uint32_t character = unit;
        if (markupIsItem(unit)) {
            const uint32_t code = markupCode(unit);
            if (code == kMarkupLineBreak) break;
            if (code == kMarkupPicture) {
                const Picture p = pictureOf(piece);
                extent.width = addSaturated(extent.width, p.width);
                extent.height = std::max(extent.height, p.height);
                continue;
            }
            if (code >= kMarkupFont0 && code < kMarkupFont0 + 8) textDrawState.font = code - kMarkupFont0;
            // The remaining codes take up no room; only the inline item goes on, to be measured as
            // a blank.
            if (code != kMarkupInline) continue;
            character = kBlank;
        }
        extent.width = addSaturated(extent.width, fontGlyphWidth(textDrawState.font, character));
        extent.height = std::max(extent.height, fontLineHeight(textDrawState.font));
    }
    return extent;
}

void fontDrawText(int32_t x, int32_t y, const char16_t* text, TextStyle style, ClipRect clip) {
    const TextExtent extent = fontTextWidth(text, style);
    const int64_t baseline = int64_t{y} + extent.height;
    // x is the left edge, the right edge or the middle, as the style says; right wins if both bits
    // are set. For x 100 and width 31, right alignment starts at 69 and centring at 85.
    int64_t at = x;
    if (style & kTextAlignRight)
        at -= extent.width;
    else if (style & kTextAlignCentre)
        at -= extent.width >> 1;
    // This has to follow the measuring, which may have left another font selected.
    setStateFromStyle(style);
    TextWalker walker(text);
    while (const char16_t* piece = walker.next()) {
        const char16_t unit = *piece;
        if (!markupIsItem(unit)) {
            at += drawGlyph(at, baseline, unit, clip);
            continue;
        }
        const uint32_t code = markupCode(unit);
        if (code == kMarkupLineBreak) break;
        if (code == kMarkupInline) {
            at += drawGlyph(at, baseline, kBlank, clip);
        } else if (code == kMarkupPicture) {
            const Picture p = pictureOf(piece);
            drawPicture(p, at, baseline, clip);
            at += p.width;
        } else {
            obeyStateCode(piece);
        }
    }
}

// Copying everything into one run lets the line functions work with indices and return to an
// earlier break point, which TextWalker cannot do.
void fontFlatten(const char16_t* text) {
    char16_t* buffer = TextLayoutBuffer;
    // Without a buffer the old position and end stay, and the line functions report a last line at
    // once.
    if (buffer == nullptr) return;
    uint32_t length = 0;
    TextWalker walker(text);
    while (const char16_t* piece = walker.next()) {
        uint32_t units = 1;
        if (markupIsItem(*piece)) {
            const uint32_t code = markupCode(*piece);
            if (code == 7 || code == 19 || code == 23 || code > kMarkupPicture) continue;
            if (code >= kMarkupBlock4First && code <= kMarkupBlock4Last) continue;
            units += markupPayloadUnits(code);
        }
        // The item and the terminator behind it must fit.
        if (length + units + 1 > kTextLayoutChars) continue;
        // A piece that does not fit is left out whole, so no item loses part of its payload. The
        // walk goes on, and a shorter piece behind it may still find room.
        std::copy(piece, piece + units, buffer + length);
        length += units;
    }
    buffer[length] = 0;
    flattenedEnd = length;
    // There is one buffer and one position, so flattening a text ends the layout of the one before
    // it.
    layoutPosition = 0;
}

// Steps over one line without drawing it; colour codes in it are not obeyed, while font codes are.
TextLine fontNextLine(uint32_t width) {
    const LineLayout line = layOutLine(width);
    layoutPosition = line.breakAt;
    return {line.height, line.last};
}

TextLine fontDrawNextLine(int32_t x, int32_t y, uint32_t width, ClipRect clip) {
    const uint32_t start = layoutPosition;
    const uint32_t font = textDrawState.font;
    const LineLayout line = layOutLine(width);
    // The layout has already run through the line's font codes. Drawing obeys them again from the
    // start, so it needs the font the line began with.
    textDrawState.font = font;
    layoutPosition = line.breakAt;
    if (TextLayoutBuffer == nullptr || start > flattenedEnd) return {line.height, line.last};

    const char16_t* buffer = TextLayoutBuffer;
    const int64_t baseline = int64_t{y} + line.height;
    int64_t at = x;
    for (uint32_t pos = start; pos < line.breakAt;) {
        if (pos >= flattenedEnd || !itemInside(buffer, pos)) break;
        const char16_t unit = buffer[pos];
        const bool atBreak = pos + 1 >= line.breakAt;
        if (!markupIsItem(unit)) {
            // A blank at the break is not drawn, which is why the layout may let it hang over the
            // edge.
            if (unit == kBlank && atBreak) break;
            at += drawGlyphCentred(at, baseline, line.height, unit, clip);
            ++pos;
            continue;
        }
        const uint32_t code = markupCode(unit);
        if (code == kMarkupLineBreak) break;
        if (code == kMarkupLayout) {
            // Anywhere but at the break this item draws nothing and the word continues unbroken.
            if (atBreak) {
                drawGlyphCentred(at, baseline, line.height, kHyphen, clip);
                break;
            }
        } else if (code == kMarkupInline) {
            at += drawGlyphCentred(at, baseline, line.height, kBlank, clip);
        } else if (code == kMarkupPicture) {
            const Picture p = pictureOf(buffer + pos);
            drawPicture(p, at, baseline, clip);
            at += p.width;
        } else {
            obeyStateCode(buffer + pos);
        }
        pos += 1 + markupPayloadUnits(code);
    }
    return {line.height, line.last};
}

// The width returned is the one passed in, not that of the widest line; only the height is
// measured.
TextExtent fontMeasureWrapped(uint32_t width, const char16_t* text, TextStyle style) {
    fontFlatten(text);
    setStateFromStyle(style);
    uint32_t total = 0;
    for (;;) {
        const TextLine line = fontNextLine(width);
        total = addSaturated(total, line.height);
        if (line.last) break;
    }
    return {width, total};
}

void fontDrawWrapped(int32_t x, int32_t y, uint32_t width, const char16_t* text, TextStyle style, ClipRect clip) {
    fontFlatten(text);
    setStateFromStyle(style);
    int64_t top = y;
    for (;;) {
        // The state is set once before the loop, so a colour or font code in one line still holds
        // in the next.
        const TextLine line = fontDrawNextLine(x, coord(top), width, clip);
        top += line.height;
        if (line.last) break;
    }
}

// Uses whatever font, colour and shadow textDrawState holds, and returns the glyph's width so that
// the caller can advance x.
uint32_t fontDrawGlyph(int32_t x, int32_t baseline, uint32_t character, ClipRect clip) {
    return drawGlyph(x, baseline, character, clip);
}

uint32_t fontDrawGlyphCentred(int32_t x, int32_t baseline, uint32_t lineHeight, uint32_t character, ClipRect clip) {
    return drawGlyphCentred(x, baseline, lineHeight, character, clip);
}
