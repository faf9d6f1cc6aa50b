/*
 * Draws the frames around units (corners, edges, bars and pips) and the drag rectangle, from
 * picture sheets and layout files. Loading fills two pairs of sheet and layout, checks them,
 * rewrites some pixels in memory and makes the select pair current. The drawing helpers read just
 * the current pair in markerGraphics, so the info overlays switch to their pair and back again.
 * For a marker the corners come first, because the points they return bound the bars and edges
 * between them. The overlay functions hold the frame lock around this drawing.
 */
#include "session/selection_markers.h"

#include "session/panel_pictures.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "display/display_state.h"
#include "display/font.h"
#include "display/sprite_set.h"
#include "display/text_draw.h"
#include "engine3d/object_picking.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/le_bytes.h"
#include "platform/number_format.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/units.h"

// Owns the two sheets and two layouts. Its sheet and layout members are second pointers to one of
// those pairs and must not be freed themselves.
MarkerGraphics markerGraphics{};

namespace {

// Pictures a piece draws from its frame on (the frame itself included).
uint32_t pieceRun(uint32_t piece) {
    // Each run must reach the highest frame offset its drawer adds, or markerCheckLayout would let
    // a picture past the sheet's end through. Energy adds up to 17, so 18; a bar adds 3 plus a
    // shade up to 6, so 10; pips add up to 4, so 5; an edge adds up to 2, so 3.
    switch (piece) {
        case kPieceEnergy: return 18;
        case kPieceProgress:
        case kPieceHealth: return 10;
        case kPiecePipsLeft:
        case kPiecePipsRight: return 5;
        case kPieceTopEdge:
        case kPieceLeftEdge:
        case kPieceRightEdge: return 3;
        case kPieceTopLeft:
        case kPieceTopRight:
        case kPieceBottomLeft:
        case kPieceBottomRight:
        case kPieceGroup: return 1;
        default: return 0;  // not drawn
    }
}

// Reads four little-endian words, the last two signed. Nothing is checked here: the layout must be
// long enough for the piece, which markerCheckLayout establishes for numbers below
// kMarkerPiecesUsed.
MarkerPiece pieceAt(const void* layout, uint32_t piece) {
    const auto* at = static_cast<const uint8_t*>(layout) + kMarkerLayoutHeader + kMarkerPieceBytes * piece;
    return {loadLe32(at), loadLe32(at + 4), static_cast<int32_t>(loadLe32(at + 8)),
            static_cast<int32_t>(loadLe32(at + 12))};
}

struct Point {
    int32_t x;
    int32_t y;
};

// Points into the loaded sheet itself, so a store through it changes the image for later drawing.
// The number must be below the sheet's image count.
uint8_t* directoryEntry(SpriteSet* set, uint32_t n) {
    return spriteBytes(set) + set->directoryOffset + kSpriteImageBytes * n;
}

// ---- Drawing primitives -------------------------------------------------------------

MarkerPiece piece(uint32_t n) { return pieceAt(markerGraphics.layout, n); }

// A picture without a size counts as 0 by 0, so the pieces next to it close up and drawing goes
// on.
ImageSize sizeOf(uint32_t frame) {
    return displayServices.spriteImageSize(markerGraphics.sheet, frame).value_or(ImageSize{0, 0});
}

void blit(uint32_t frame, int32_t x, int32_t y, ClipRect clip) {
    if (markerGraphics.dimmed) {
        displayServices.blitSpriteDimmed(displayState.screen, markerGraphics.sheet, frame, x, y, clip);
    } else {
        displayServices.blitSprite(displayState.screen, markerGraphics.sheet, frame, x, y, clip);
    }
}
void tile(uint32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, ClipRect clip) {
    if (markerGraphics.dimmed) {
        displayServices.blitSpriteDimmedTiled(displayState.screen, markerGraphics.sheet, frame, x0, y0, x1, y1, clip);
    } else {
        displayServices.blitSpriteTiled(displayState.screen, markerGraphics.sheet, frame, x0, y0, x1, y1, clip);
    }
}
// Passed as the end coordinate in the direction a run does not repeat. placed() holds positions
// within 2^28 of zero, so no placed position equals it.
constexpr int32_t kOneTile = static_cast<int32_t>(0x80000000u);

// A piece's place: the box coordinate moved by the layout's offset, which
// the file may set anywhere. Places beyond any screen are held at a distance
// from which every later step (picture sizes added, one place taken from
// another) stays within 32 bits.
constexpr int64_t kFarPlace = int64_t{1} << 28;
// The sum is taken in 64 bits before clamping: 100 plus an offset of 0x7fffffff becomes 268435456
// and does not overflow.
int32_t placed(int32_t at, int32_t offset) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} + offset, -kFarPlace, kFarPlace));
}

// Gives the point where the neighbouring edge or bar starts or ends. A picture of 8 by 6 at (10,
// 20) gives (18, 26), and (18, 20) with kPieceKeepY. With kPieceKeepX on a right-hand corner, the
// top edge ends where that corner begins.
Point nextPosition(const MarkerPiece& p, int32_t px, int32_t py) {
    const ImageSize s = sizeOf(p.frame);
    return {px + ((p.flags & kPieceKeepX) != 0 ? 0 : s.width), py + ((p.flags & kPieceKeepY) != 0 ? 0 : s.height)};
}

Point drawPlain(uint32_t n, int32_t x, int32_t y, ClipRect clip) {
    const MarkerPiece p = piece(n);
    const int32_t px = placed(x, p.x), py = placed(y, p.y);
    blit(p.frame, px, py, clip);
    return nextPosition(p, px, py);
}

Point drawNumber(uint32_t n, int32_t x, int32_t y, int32_t value, ClipRect clip) {
    const MarkerPiece p = piece(n);
    const int32_t px = placed(x, p.x), py = placed(y, p.y);
    blit(p.frame, px, py, clip);
    std::array<char16_t, 24> text{};
    numFormat(text.data(), static_cast<uint32_t>(value), 1, 15, 0, kNumSigned | kNumTerminate);
    const TextStyle style = textStyle(0, 1);
    const TextExtent extent = fontTextWidth(text.data(), style);
    const ImageSize s = sizeOf(p.frame);
    // Centres the text on the picture: in a width of 20, text 9 wide starts 11 >> 1 = 5 pixels in.
    // Text wider than the picture gets a negative shift and sticks out on both sides.
    const int32_t tx = px + ((s.width - static_cast<int32_t>(extent.width)) >> 1);
    const int32_t ty = py + ((s.height - static_cast<int32_t>(fontLineHeight(1))) >> 1);
    fontDrawText(tx, ty, text.data(), style, clip);
    return nextPosition(p, px, py);
}

Point drawLevel(uint32_t n, int32_t x, int32_t y, int32_t value, int32_t maximum, ClipRect clip) {
    const MarkerPiece p = piece(n);
    const int32_t px = placed(x, p.x), py = placed(y, p.y);
    blit(p.frame, px, py, clip);
    // Drawn over the base picture just placed, so the order matters. The level runs from 1 to 17
    // and thus cannot select the base picture again.
    blit(p.frame + markerEnergyLevel(value, maximum), px, py, clip);
    return nextPosition(p, px, py);
}

// The piece's x offset is not used, since the corners set the span. From 100 to 150 with caps 3
// wide, the inside is 103 to 147, 44 long. Value 1 of 2 fills 22 of it in shade 3: frame + 6 is
// tiled from 103 to 125 and the empty picture, frame + 1, from 125 to 147.
void drawBar(uint32_t n, int32_t xStart, int32_t xEnd, int32_t y, int32_t value, int32_t maximum, ClipRect clip) {
    const MarkerPiece p = piece(n);
    const int32_t py = placed(y, p.y);
    blit(p.frame, xStart, py, clip);
    xStart += sizeOf(p.frame).width;
    const ImageSize endCap = sizeOf(p.frame + 2);
    xEnd -= endCap.width;
    blit(p.frame + 2, xEnd, py, clip);
    const int32_t length = xEnd - xStart;
    const BarFill fill = markerBarFill(length, value, maximum);
    // In a box narrower than its two caps the length is negative. The filled part then lies
    // between that length and 0, so neither this test nor the next passes and just the caps are
    // drawn.
    if (fill.filled > 0) tile(p.frame + 3 + static_cast<uint32_t>(fill.shade), xStart, py, xStart + fill.filled, kOneTile, clip);
    if (xStart + fill.filled < xEnd) tile(p.frame + 1, xStart + fill.filled, py, xEnd, kOneTile, clip);
}

// Three pictures in a row: the start cap, the middle repeated to fill the gap, and the end cap.
// Again the corners give the x span and the layout moves the edge up or down only.
void drawHorizontalEdge(uint32_t n, int32_t xStart, int32_t xEnd, int32_t y, ClipRect clip) {
    const MarkerPiece p = piece(n);
    const int32_t py = placed(y, p.y);
    blit(p.frame, xStart, py, clip);
    const int32_t inner = xStart + sizeOf(p.frame).width;
    const int32_t end = xEnd - sizeOf(p.frame + 2).width;
    blit(p.frame + 2, end, py, clip);
    // Skipped when the caps meet or overlap, where the middle would have no width or a negative
    // one.
    if (inner < end) tile(p.frame + 1, inner, py, end, kOneTile, clip);
}

void drawVerticalEdge(uint32_t n, int32_t x, int32_t yStart, int32_t yEnd, ClipRect clip) {
    const MarkerPiece p = piece(n);
    const int32_t px = placed(x, p.x);
    blit(p.frame, px, yStart, clip);
    const int32_t inner = yStart + sizeOf(p.frame).height;
    const int32_t end = yEnd - sizeOf(p.frame + 2).height;
    blit(p.frame + 2, px, end, clip);
    if (inner < end) tile(p.frame + 1, px, inner, kOneTile, end, clip);
}

// Uses five pictures from the frame on: top cap, filler, bottom cap, empty pip and filled pip. The
// caps are drawn first and the pips stacked in the space left between them.
void drawPips(uint32_t n, int32_t x, int32_t yStart, int32_t yEnd, int32_t total, int32_t filled, ClipRect clip) {
    const MarkerPiece p = piece(n);
    const int32_t px = placed(x, p.x);
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    filled = std::clamp(filled, 0, std::max(total, 0));
    blit(p.frame, px, yStart, clip);
    const int32_t top = yStart + sizeOf(p.frame).height;
    const int32_t bottom = yEnd - sizeOf(p.frame + 2).height;
    blit(p.frame + 2, px, bottom, clip);
    const int32_t pip = sizeOf(p.frame + 4).height;
    const bool showEmpty = (p.flags & kPipsShowEmpty) != 0;
    const int32_t count = showEmpty ? total : filled;
    const int64_t needed = int64_t{pip} * count;
    const int32_t space = bottom - top;
    // Pips that do not all fit are left out altogether, and the filler covers the whole space. A
    // pip without height takes this way too, as stacking it would not advance.
    if (needed > space || pip <= 0) {
        if (top < bottom) tile(p.frame + 1, px, top, kOneTile, bottom, clip);
        return;
    }
    int32_t y = 0;
    if ((p.flags & kPipsFromTop) != 0) {
        y = top;
    } else if ((p.flags & kPipsFromBottom) != 0) {
        y = bottom - static_cast<int32_t>(needed);
    } else {
        // With neither flag the stack is centred. Between 100 and 150, three pips of 8 need 24 and
        // leave 26, so y = 150 - 24 - 13 = 113; filler then covers 100 to 113 and 137 to 150.
        y = bottom - static_cast<int32_t>(needed) - ((space - static_cast<int32_t>(needed)) >> 1);
    }
    if (top < y) tile(p.frame + 1, px, top, kOneTile, y, clip);
    // Stacked upward the filled pips lie at the bottom; downward at the top.
    const bool downward = (p.flags & kPipsFromTop) != 0;
    for (int32_t i = 0; i < count; ++i) {
        // With 5 pips of which 2 are filled, an upward stack fills numbers 3 and 4, a downward one
        // 0 and 1. When empty pips are not shown, count equals filled and all are drawn filled.
        const bool isFilled = downward ? i < filled : i >= count - filled;
        blit(isFilled ? p.frame + 4 : p.frame + 3, px, y, clip);
        y += pip;
    }
    if (y < bottom) tile(p.frame + 1, px, y, kOneTile, bottom, clip);
}

// ---- The marker's choice of pieces ------------------------------------------------------

struct Progress {
    int32_t value;
    int32_t maximum;
};

// The mask keeps the number within 0 to 7. Without a view, side 0 is taken as the viewer.
uint32_t viewSide() { return sessionView != nullptr ? static_cast<uint32_t>(sessionView->playerNumber) & 7 : 0; }

// Looks at slot 0 alone. A child without a type is reported as none, so callers may read the type
// of what they get.
const ObjectRecord* firstChild(const ObjectRecord* lead) {
    if (lead->attachmentCount == 0) return nullptr;
    const ObjectRecord* child = lead->slots[0].child;
    return child != nullptr && child->type != nullptr ? child : nullptr;
}

// No value unless one of the two research flags is set, which lets the caller fall back to a plain
// top edge.
std::optional<Progress> researchProgress(const ObjectRecord* lead) {
    if ((lead->flags & (kObjResearching | kObjResearchWaiting)) == 0) return std::nullopt;
    return Progress{static_cast<int32_t>(lead->research[2]), static_cast<int32_t>(lead->research[1])};
}

// Does not test whether anything is being produced. The caller must first have found the class's
// state word at 1.
Progress productionProgress(const ObjectRecord* lead) {
    return {static_cast<int32_t>(lead->classWords60[1]), static_cast<int32_t>(lead->classWords60[2])};
}

// Needs the points returned by all four corners: a and b bound the top, c and d the bottom, a and
// c the left side, b and d the right. The health bar is drawn in every case, the top bar and pips
// just when asked for.
void drawSides(ClipRect clip, int32_t left, int32_t top, int32_t right, int32_t bottom, UnitRecord* unit,
               Point a, Point b, Point c, Point d, std::optional<Progress> topBar, bool pips) {
    if (topBar) {
        drawBar(kPieceProgress, a.x, b.x, top, topBar->value, topBar->maximum, clip);
    } else {
        drawHorizontalEdge(kPieceTopEdge, a.x, b.x, top, clip);
    }
    const std::array<int32_t, 2> health = unitHealth(unit);
    drawBar(kPieceHealth, c.x, d.x, bottom, health[0], health[1], clip);
    if (pips) {
        const ObjectRecord* lead = unit->lead;
        // Reads through lead and its type without a test. That holds because the caller passes
        // pips as true only after checking both.
        const auto n = static_cast<int32_t>(lead->classWords60[(0x6c - 0x60) / 4]);
        const int32_t m = lead->type->classValues[1];
        // An odd pip goes to the left column: 7 places with 3 filled become 4 with 2 on the left
        // and 3 with 1 on the right.
        drawPips(kPiecePipsLeft, left, a.y, c.y, m - m / 2, n - n / 2, clip);
        drawPips(kPiecePipsRight, right, b.y, d.y, m / 2, n / 2, clip);
    } else {
        drawVerticalEdge(kPieceLeftEdge, left, a.y, c.y, clip);
        drawVerticalEdge(kPieceRightEdge, right, b.y, d.y, clip);
    }
}

void drawMarkerPieces(ClipRect clip, int32_t left, int32_t top, int32_t right, int32_t bottom, UnitRecord* unit) {
    const ObjectRecord* lead = unit->lead;
    // A unit of another side, or one without a lead or type, gets plain corners, plain edges and
    // its health. Its production, research, reload, energy and group are not drawn.
    const bool owned = unit->owner == viewSide() && lead != nullptr && lead->type != nullptr;
    Point a{}, b{}, c{}, d{};
    if (!owned) {
        a = drawPlain(kPieceTopLeft, left, top, clip);
        b = drawPlain(kPieceTopRight, right, top, clip);
        c = drawPlain(kPieceBottomLeft, left, bottom, clip);
        d = drawPlain(kPieceBottomRight, right, bottom, clip);
        drawSides(clip, left, top, right, bottom, unit, a, b, c, d, std::nullopt, false);
        return;
    }
    const uint32_t cls = lead->type->objectClass;
    std::optional<Progress> bar;
    // Set while something is produced, so the energy piece appears even for a unit whose energy
    // maximum is 0.
    bool energyAlways = false;
    bool pips = false;
    if (unit->category >= 4 && cls == kClassAirfield) {
        pips = true;
        // classWords60 starts at offset 0x60, so this is index 19. It is the word
        // selIsOwnFactoryGroup reads as 0xac.
        if (lead->classWords60[(0xac - 0x60) / 4] == 1) {
            bar = productionProgress(lead);
            energyAlways = true;
        } else {
            bar = researchProgress(lead);
        }
    } else {
        if (unit->category == 1 && (cls == kClassFactory || cls == 11) && lead->classWords60[(0xb8 - 0x60) / 4] == 1) {
            bar = productionProgress(lead);
            energyAlways = true;
        } else if (unit->category == 2) {
            const ObjectRecord* child = firstChild(lead);
            if (child != nullptr && child->type->objectClass >= 5 && child->type->objectClass <= 8) {
                const int32_t reload = child->type->reloadTicks;
                // The bar grows as the child's word falls: with 60 reload ticks and the word at 15
                // it shows 45 of 60, and it is full at 0.
                bar = Progress{reload - static_cast<int32_t>(child->classWork[5]), reload};
            }
        } else if (unit->category == 3) {
            const ObjectRecord* child = firstChild(lead);
            if (child != nullptr && child->type->objectClass == 9) {
                uint32_t smallest = child->classWords60[0];
                for (uint32_t i = 1; i < 8; ++i) smallest = std::min(smallest, child->classWords60[i]);
                // The bar follows the lowest of the eight words or the ninth, whichever is larger.
                // With 20 as the lowest, 35 in the ninth and a reload of 100, it shows 65 of 100.
                // Results below 0 are raised to 0, so the value cannot exceed the maximum.
                auto w = std::max(static_cast<int32_t>(smallest), static_cast<int32_t>(child->classWords60[8]));
                if (w <= 0) w = 0;
                const int32_t reload = child->type->reloadTicks;
                bar = Progress{reload - w, reload};
            }
        }
        // Research has the lowest rank: it takes the top bar only when no production or reload has
        // claimed it.
        if (!bar) bar = researchProgress(lead);
    }
    const std::array<int32_t, 2> energy = unitEnergyBalance(unit);
    if (energy[1] != 0 || energyAlways) {
        a = drawLevel(kPieceEnergy, left, top, energy[0], energy[1], clip);
    } else {
        a = drawPlain(kPieceTopLeft, left, top, clip);
    }
    if (const std::optional<uint32_t> group = playerUnitGroupOf(unit)) {
        b = drawNumber(kPieceGroup, right, top, static_cast<int32_t>(*group), clip);
    } else {
        b = drawPlain(kPieceTopRight, right, top, clip);
    }
    c = drawPlain(kPieceBottomLeft, left, bottom, clip);
    d = drawPlain(kPieceBottomRight, right, bottom, clip);
    // Must come after the corners, as it works from the points they returned.
    drawSides(clip, left, top, right, bottom, unit, a, b, c, d, bar, pips);
}

bool shownUnit(const UnitRecord* unit) {
    if (unit == nullptr || unit->node == nullptr) return false;
    const uint32_t f = unit->node->flags;
    // A unit in sight is marked. One that is merely known is marked too, unless its node is
    // flagged as hidden while unseen.
    return (f & kNodeInSight) != 0 || ((f & kNodeKnown) != 0 && (f & kNodeHiddenUnseen) == 0);
}

void markUnit(ClipRect clip, UnitRecord* unit) {
    if (!shownUnit(unit)) return;
    // Starts inside out, with left at 65536 and right at -65536. If pickTreeRect leaves it so, the
    // test below fails and nothing is drawn.
    ClipRect box{0x10000, 0x10000, -0x10000, -0x10000};
    pickTreeRect(box, *unit->node);
    if (box.left < box.right && box.top < box.bottom) {
        drawMarkerPieces(clip, box.left, box.top, box.right, box.bottom, unit);
    }
}

bool ready() { return markerGraphics.sheet != nullptr && markerGraphics.layout != nullptr; }

// Sheet and layout must change together, because the layout's frame numbers count pictures of its
// own sheet and were checked against that one.
void useSelectPair() {
    markerGraphics.sheet = markerGraphics.selectSheet;
    markerGraphics.layout = markerGraphics.selectLayout;
    markerGraphics.layoutBytes = markerGraphics.selectLayoutBytes;
}
void useInfoPair() {
    markerGraphics.sheet = markerGraphics.infoSheet;
    markerGraphics.layout = markerGraphics.infoLayout;
    markerGraphics.layoutBytes = markerGraphics.infoLayoutBytes;
}

// The zero-filled buffer supplies the terminator, so a name may have at most 39 characters. The
// copy itself does not check this.
Result<SpriteSet*> loadSheet(const char16_t* name) {
    std::array<char16_t, 40> buffer{};
    std::copy(name, name + std::char_traits<char16_t>::length(name), buffer.begin());
    return displayServices.spriteLoad(buffer.data());
}
Result<LoadedFile> loadLayout(const char16_t* name) {
    std::array<char16_t, 40> buffer{};
    std::copy(name, name + std::char_traits<char16_t>::length(name), buffer.begin());
    return fileLoadSized(buffer.data());
}

}  // namespace

// ---- Values -----------------------------------------------------------------------------

uint32_t markerEnergyLevel(int32_t value, int32_t maximum) {
    // No maximum gives the full picture, 17, and keeps the division below from dividing by zero.
    if (maximum <= 0) return 17;
    const int64_t v = std::clamp<int64_t>(value, 0, maximum);
    // Rounds to sixteenths and adds 1 for the base picture. For 50 of 100, (1600 + 100) / 100 =
    // 17, half of that is 8, and the level is 9. Value 0 gives 1 and a full value 17.
    return static_cast<uint32_t>(((32 * v + maximum) / maximum) / 2 + 1);
}

BarFill markerBarFill(int32_t length, int32_t value, int32_t maximum) {
    // Without a maximum the bar is drawn full in the highest shade.
    if (maximum <= 0) return {length, 6};
    const int64_t v = std::clamp<int64_t>(value, 0, maximum);
    const auto rounded = [&](int64_t scale) {
        const int64_t p = scale * v;
        const int64_t q = p / maximum, r = p % maximum;
        // Rounds to nearest, with an exact half going down. Length 50 at 1 of 3 has quotient 16
        // and remainder 2, so 17 pixels are filled, in shade 6 / 3 = 2. Length 45 at 1 of 2 gives
        // 22.
        return q + (2 * r > maximum ? 1 : 0);
    };
    return {static_cast<int32_t>(rounded(length)), static_cast<int32_t>(rounded(6))};
}

// ---- Checks -------------------------------------------------------------------------------

Result<> markerCheckLayout(const void* layout, uint32_t bytes, uint32_t images) {
    if (layout == nullptr || bytes < kMarkerLayoutHeader + kMarkerPieceBytes * kMarkerPiecesUsed) {
        return failWith(kErrMarkerLayout);
    }
    for (uint32_t n = 0; n < kMarkerPiecesUsed; ++n) {
        const uint32_t run = pieceRun(n);
        if (run == 0) continue;
        const MarkerPiece p = pieceAt(layout, n);
        // Testing the frame first keeps the subtraction from wrapping, and subtracting avoids an
        // overflow that frame + run could have. With 60 images, frame 55 and a run of 10, 5 are
        // left and the layout is refused.
        if (p.frame >= images || images - p.frame < run) return failWith(kErrMarkerPictures);
    }
    return {};
}

Result<> markerCheckSelectSheet(const SpriteSet* sheet) {
    // The drag frame's pictures are used by fixed number and not through a layout, so
    // markerCheckLayout does not cover them.
    if (!spriteHasMagic(sheet) || sheet->imageCount <= kDragBottomRight) return failWith(kErrMarkerPictures);
    return {};
}

Result<> markerCheckInfoSheet(const SpriteSet* sheet) {
    if (!spriteHasMagic(sheet) || sheet->imageCount <= 51) return failWith(kErrMarkerPictures);
    // These are the images whose pixels selLoadPanelGraphics reads or overwrites directly. They
    // must therefore be stored as direct colours and hold at least as many pixels as it touches.
    for (uint32_t n = 44; n <= 51; ++n) {
        const SpriteImage image = spriteImage(sheet, n);
        if (image.palette != kDirectColourImage || image.storedWidth <= 0 || image.storedRows <= 0) {
            return failWith(kErrMarkerPictures);
        }
        const int64_t pixels = int64_t{image.storedWidth} * image.storedRows;
        const bool cut = n == 45 || n == 46 || n == 50 || n == 51;
        // The cut pictures keep four rows and have their first eight pixels
        // rewritten; the others their first two.
        if (cut && (image.storedWidth < 2 || image.storedRows < 4)) return failWith(kErrMarkerPictures);
        // Image 44 is left out because one pixel of it is read and none written, and the size test
        // above already guarantees one.
        if (!cut && n != 44 && pixels < 2) return failWith(kErrMarkerPictures);
    }
    return {};
}

// ---- Loading ------------------------------------------------------------------------------

Result<> selLoadPanelGraphics(PlayerControlBlock* local) {
    // Frees what an earlier load left. Each file loaded below is stored in markerGraphics at once,
    // so after a failure part way the next load or selFreePanelGraphics still releases it.
    selFreePanelGraphics();
    MarkerGraphics& g = markerGraphics;
    Result<SpriteSet*> select = loadSheet(u"gfx\\panel\\select.gfx");
    if (!select) return failWith(select.error());
    g.selectSheet = *select;
    Result<SpriteSet*> info = loadSheet(u"gfx\\panel\\info.gfx");
    if (!info) return failWith(info.error());
    g.infoSheet = *info;
    Result<LoadedFile> selectLayout = loadLayout(u"gfx\\panel\\select.dat");
    if (!selectLayout) return failWith(selectLayout.error());
    g.selectLayout = selectLayout->data;
    g.selectLayoutBytes = selectLayout->size;
    Result<LoadedFile> infoLayout = loadLayout(u"gfx\\panel\\info.dat");
    if (!infoLayout) return failWith(infoLayout.error());
    g.infoLayout = infoLayout->data;
    g.infoLayoutBytes = infoLayout->size;
    // Names the file at fault in the error's first line, chosen by the error number. The sheet
    // checks cannot return kErrMarkerLayout, so they pass an empty layout name.
    const auto refused = [](Result<> r, const char* layoutName, const char* sheetName) -> Result<> {
        errSetArgLine(0, r.error() == kErrMarkerLayout ? layoutName : sheetName);
        return r;
    };
    if (Result<> r = markerCheckSelectSheet(g.selectSheet); !r) return refused(r, "", "gfx\\panel\\select.gfx");
    if (Result<> r = markerCheckInfoSheet(g.infoSheet); !r) return refused(r, "", "gfx\\panel\\info.gfx");
    if (Result<> r = markerCheckLayout(g.selectLayout, g.selectLayoutBytes, g.selectSheet->imageCount); !r) {
        return refused(r, "gfx\\panel\\select.dat", "gfx\\panel\\select.gfx");
    }
    if (Result<> r = markerCheckLayout(g.infoLayout, g.infoLayoutBytes, g.infoSheet->imageCount); !r) {
        return refused(r, "gfx\\panel\\info.dat", "gfx\\panel\\info.gfx");
    }

    // Empties the selections of all players, not just the local one, and is reached only once all
    // files have passed their checks.
    for (PlayerControlBlock& block : controlBlockStore) block.selection.fill(nullptr);
    localSelection = local != nullptr ? &local->selection : nullptr;

    // Marker sheet: 45 and 46 exchange their pixels.
    uint8_t* e45 = directoryEntry(g.selectSheet, 45);
    uint8_t* e46 = directoryEntry(g.selectSheet, 46);
    const uint32_t p45 = loadLe32(e45 + 12);
    storeLe32(e45 + 12, loadLe32(e46 + 12));
    storeLe32(e46 + 12, p45);

    // Info sheet: the small bars' caps in the colour of image 44.
    SpriteSet* s = g.infoSheet;
    const auto pixelsOf = [&](uint32_t n) {
        return spriteBytes(s) + spriteImage(s, n).pixelOffset;
    };
    // The first pixel of image 44 supplies the colour. It is read before the stores below, which
    // do not touch that image.
    const uint32_t c = loadLe32(pixelsOf(44));
    constexpr uint32_t kRed = 0xffff0000u;
    for (const uint32_t n : {47u, 48u, 49u}) {
        // The first pixel becomes 0 and the second the cap colour; the rest of the picture stays
        // as loaded.
        storeLe32(pixelsOf(n), 0);
        storeLe32(pixelsOf(n) + 4, c);
    }
    for (const uint32_t n : {45u, 46u, 50u, 51u}) {
        uint8_t* e = directoryEntry(s, n);
        // Both row counts of the entry are set to 4 so that they agree. markerCheckInfoSheet has
        // made sure that at least four rows are stored.
        storeLe32(e + 4, 4);
        storeLe32(e + 28, 4);
        const bool low = n >= 50;
        // In a picture two pixels wide these make four rows. Images 50 and 51 get 0 and c in the
        // outer rows, 45 and 46 get c and 0, and the two rows between are red in all four.
        const std::array<uint32_t, 8> first =
            low ? std::array<uint32_t, 8>{0, c, kRed, kRed, kRed, kRed, 0, c}
                : std::array<uint32_t, 8>{c, 0, kRed, kRed, kRed, kRed, c, 0};
        uint8_t* px = pixelsOf(n);
        for (uint32_t i = 0; i < 8; ++i) storeLe32(px + 4 * i, first[i]);
    }
    // The select pair is the resting state that the info overlays return to.
    useSelectPair();
    return {};
}

// The null tests let it run after a partial load or twice in a row. The final reset also clears
// the current pair, which would otherwise point at freed memory, and turns dimming off. The
// selections are not touched.
void selFreePanelGraphics() {
    MarkerGraphics& g = markerGraphics;
    if (g.selectSheet != nullptr) displayServices.spriteFree(g.selectSheet);
    if (g.infoSheet != nullptr) displayServices.spriteFree(g.infoSheet);
    if (g.selectLayout != nullptr) fileUnload(g.selectLayout);
    if (g.infoLayout != nullptr) fileUnload(g.infoLayout);
    g = MarkerGraphics{};
}

// Stays in force for later overlays until it is changed or the graphics are freed. It affects
// pictures only: the group number's text is drawn the same either way.
void overlayUseDimmed(bool dimmed) { markerGraphics.dimmed = dimmed; }

// ---- Overlays ----------------------------------------------------------------------------

void selDrawMarker(ClipRect clip, int32_t left, int32_t top, int32_t right, int32_t bottom, UnitRecord* unit) {
    // Draws into the box given, without asking whether the unit is in sight; that test belongs to
    // markUnit. If the frame cannot be locked, nothing is drawn and no unlock follows.
    if (!ready() || unit == nullptr) return;
    if (!displayServices.dispLockFrame()) return;
    drawMarkerPieces(clip, left, top, right, bottom, unit);
    displayServices.dispUnlockFrame();
}

void selDrawInfoMarker(ClipRect clip, int32_t left, int32_t top, int32_t right, int32_t bottom, UnitRecord* unit) {
    if (markerGraphics.infoSheet == nullptr) return;
    // selDrawMarker returns normally even when it draws nothing, so the select pair is put back on
    // that path too.
    useInfoPair();
    selDrawMarker(clip, left, top, right, bottom, unit);
    useSelectPair();
}

void selInstallInfoMarker() {
    // The routine receives the area before the clip, while selDrawInfoMarker takes the clip first.
    unitStatusRoutines.drawInfoMarker.set([](UnitRecord* unit, ClipRect area, ClipRect clip) {
        selDrawInfoMarker(clip, area.left, area.top, area.right, area.bottom, unit);
    });
}

void selDrawSelectionMarks(ClipRect clip) {
    if (!ready() || localSelection == nullptr) return;
    // One lock covers all members; markUnit itself skips empty slots and units that are not shown.
    if (!displayServices.dispLockFrame()) return;
    for (UnitRecord* unit : *localSelection) markUnit(clip, unit);
    displayServices.dispUnlockFrame();
}

void selDrawHoverMark(ClipRect clip, UnitRecord* unit) {
    if (markerGraphics.infoSheet == nullptr || unit == nullptr) return;
    useInfoPair();
    // Not an early return, since the select pair has to be restored even when the lock fails.
    if (displayServices.dispLockFrame()) {
        markUnit(clip, unit);
        displayServices.dispUnlockFrame();
    }
    useSelectPair();
}

void selDrawDragFrame(ClipRect clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!ready() || x0 == x1 || y0 == y1) return;
    // The drag may run in any direction, so the corners are put in order first. A rectangle
    // without width or height has already been turned away.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (!displayServices.dispLockFrame()) return;
    // The top left picture's size sets the distance for the top and left sides, so the frame lies
    // outside the rectangle. A drag from (300, 200) to (100, 50) with a 4 by 4 corner puts that
    // corner at (96, 46), the bottom right one at (300, 200), and tiles the top from x 100 to 300
    // at y 46.
    const ImageSize s = sizeOf(kDragTopLeft);
    blit(kDragTopLeft, x0 - s.width, y0 - s.height, clip);
    blit(kDragTopRight, x1, y0 - s.height, clip);
    blit(kDragBottomLeft, x0 - s.width, y1, clip);
    blit(kDragBottomRight, x1, y1, clip);
    tile(kDragTop, x0, y0 - s.height, x1, kOneTile, clip);
    tile(kDragBottom, x0, y1, x1, kOneTile, clip);
    tile(kDragLeft, x0 - s.width, y0, kOneTile, y1, clip);
    tile(kDragRight, x1, y0, kOneTile, y1, clip);
    displayServices.dispUnlockFrame();
}
