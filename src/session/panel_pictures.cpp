/*
 * Draws the panel's picture windows and turns presses and keys on them into posted events. The
 * draw routines touch the surface only while a FrameLock is held, clip to the window, and call
 * winBaseDraw once that lock is gone. The fading picture works in two halves: fadeSlideshowStep
 * changes the mask and the two image numbers and marks the window dirty, and fadePictureDraw later
 * blends both images through the mask into the work picture and scales that onto the screen. Mask
 * and work picture need a byte for each pixel of image 0, whose size bounds the loops over them.
 */
#include "session/panel_pictures.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "display/display_state.h"
#include "display/sprite_set.h"
#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "gui/input_routing.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"

namespace {

bool disabled(const Window* w) { return (w->flags & kWinDisabled) != 0; }

// Right and bottom lie just outside the window: the pixel loops in fadePictureDraw stop before
// them.
ClipRect rectOf(const Window* w) { return ClipRect{w->x0, w->y0, w->x1, w->y1}; }

// The part of the clip rectangle that lies in the window and on the screen.
ClipRect visiblePart(const Window* w, ClipRect clip) {
    ClipRect r = clipIntersect(clip, rectOf(w));
    const Surface* screen = displayState.screen;
    // Without a screen both sizes are 0, which leaves nothing to draw. With one, the smaller of
    // the display's and the surface's size counts, because putPixel indexes the surface without a
    // check of its own.
    const int32_t width = screen != nullptr ? std::min(displayState.width, screen->width) : 0;
    const int32_t height = screen != nullptr ? std::min(displayState.height, screen->height) : 0;
    r = clipIntersect(r, ClipRect{0, 0, width, height});
    return r;
}

// A screen pixel from 8-bit channels through the pixel format's masks.
uint32_t screenPixel(uint32_t red, uint32_t green, uint32_t blue) {
    const DisplayState& d = displayState;
    // Fits an 8-bit value to the channel's width by dropping low bits or shifting further up. With
    // 5 bits at shift 11, 255 becomes 31 and lands as 0xf800; with 10 bits at shift 20 it moves up
    // by 22 and the channel's two lowest bits stay 0.
    const auto channel = [](uint32_t value, uint32_t bits, uint32_t shift) -> uint32_t {
        if (bits == 0) return 0;
        return bits >= 8 ? value << (shift + bits - 8) : (value >> (8 - bits)) << shift;
    };
    return channel(red, d.redBits, d.redShift) | channel(green, d.greenBits, d.greenShift) |
           channel(blue, d.blueBits, d.blueShift);
}

// Needs coordinates already cut by visiblePart; a point outside would land in another row or past
// the surface. The index counts pixels, not bytes, and any depth other than 2 bytes is written as
// 4.
void putPixel(Surface* screen, int32_t x, int32_t y, uint32_t pixel) {
    const size_t at = size_t(y) * size_t(screen->width) + size_t(x);
    if (screen->bytesPerPixel == 2) {
        static_cast<uint16_t*>(screen->pixels)[at] = static_cast<uint16_t>(pixel);
    } else {
        static_cast<uint32_t*>(screen->pixels)[at] = pixel;
    }
}

}  // namespace

namespace {

// Fills the slot until a real routine is registered, so unitStatusBarsDraw can call it without a
// test.
void noInfoMarker(UnitRecord*, ClipRect, ClipRect) {}

}  // namespace

// constinit sets the default before any dynamic initialiser runs, so a routine registered by one
// of those is not overwritten.
constinit UnitStatusRoutines unitStatusRoutines{
    .drawInfoMarker = noInfoMarker,
};

// ---- PanelPicture ----------------------------------------------------------

void panelPictureDraw(Window* window, ClipRect clip) {
    const PanelPicture* p = static_cast<const PanelPicture*>(window);
    if (!disabled(p) && p->sheet != nullptr) {
        const FrameLock lock;
        if (lock.held) {
            const ClipRect inside = clipIntersect(clip, rectOf(p));
            if ((p->state & kPanelPictureScaled) == 0) {
                // Unscaled, the frame keeps its own size at the window's top left corner and is
                // cut at the window's edge. A width limit of 0 or less counts as no limit and
                // falls through to the plain stretch below.
                displayServices.blitSprite(displayState.screen, p->sheet, p->frame, p->x0, p->y0, inside);
            } else if ((p->state & kPanelPictureWidthLimit) != 0 && p->width > p->widthLimit && p->widthLimit > 0) {
                // Kept to its limit, in the window's proportions, with black
                // bands around it.
                const int32_t w = p->widthLimit;
                // The product is formed in 64 bits so that large windows cannot overflow it, and
                // the width is above a positive limit here, so it is never 0. A 640 by 480 window
                // with limit 320 gives h = 240, left 160 and top 120 inside the window.
                const auto h = static_cast<int32_t>(int64_t{w} * p->height / p->width);
                const int32_t left = p->x0 + halfDown(p->width - w);
                const int32_t top = p->y0 + halfDown(p->height - h);
                Surface* screen = displayState.screen;
                constexpr uint32_t kBlack = 0xff000000u;
                // The top and bottom bands span the whole width, the side bands only the rows
                // between them, so no pixel is filled twice and the picture's own area is left to
                // the stretch.
                displayServices.blitFillRect(screen, kBlack, p->x0, p->y0, p->x1, top, inside);
                displayServices.blitFillRect(screen, kBlack, p->x0, top + h, p->x1, p->y1, inside);
                displayServices.blitFillRect(screen, kBlack, p->x0, top, left, top + h, inside);
                displayServices.blitFillRect(screen, kBlack, left + w, top, p->x1, top + h, inside);
                pictureDrawStretched(p->sheet, p->frame, left, top, w, h, inside);
            } else {
                pictureDrawStretched(p->sheet, p->frame, p->x0, p->y0, p->width, p->height, inside);
            }
        }
    }
    // Also reached when the picture is disabled, has no sheet or got no lock.
    winBaseDraw(window, clip);
}

void panelPicturePress(Window* window, int32_t, int32_t, int32_t) {
    winPostEvent(static_cast<PanelPicture*>(window)->pressEvent, window);
}

void panelPicturePressRight(Window* window, int32_t, int32_t, int32_t) {
    winPostEvent(static_cast<PanelPicture*>(window)->rightPressEvent, window);
}

uint32_t panelPictureHover(Window* window, int32_t, int32_t) {
    return static_cast<PanelPicture*>(window)->pointerShape;
}

bool panelPictureKeyPress(Window* window, uint32_t key, uint32_t) {
    // The focus key is taken before the state bit is looked at, so the focus can leave a picture
    // that ignores keys. For other keys false tells the caller that the key was not used.
    if (key == kKeyTab) {
        winFocusNext();
        return true;
    }
    if ((window->state & kPanelPictureKeyPress) == 0) return false;
    winPostEvent(static_cast<PanelPicture*>(window)->pressEvent, window);
    return true;
}

// ---- PanelHotspot ----------------------------------------------------------

void panelHotspotDraw(Window* window, ClipRect clip) {
    const PanelHotspot* h = static_cast<const PanelHotspot*>(window);
    // Keeps a larger lineCount from reading past the lines array.
    const uint32_t count = std::min(h->lineCount, kHotspotMaxLines);
    if (count == 0) return;
    {
        // The extra block ends the lock before winBaseDraw runs.
        const FrameLock lock;
        if (lock.held) {
            // The size alone selects the message line style: a window one pixel off gets the frame
            // and fill instead.
            const bool messageLine = h->width == kMessageLineWidth && h->height == kMessageLineHeight;
            uint32_t shown = count;
            int32_t left = kHotspotTextIndent, top = 0;
            ClipRect textClip = clipIntersect(clip, rectOf(h));
            if (messageLine) {
                winTileRect(h, 0, 0, h->width, h->height, kMessageLineImage, clip);
                shown = std::min(count, kMessageLineLines);
            } else {
                // One corner piece gives the inset for the fill, the frame and the text, so the
                // pieces have to agree in size.
                const ImageSize corner = winImageSize(kHotspotFrameFirst + 3);
                winTileRect(h, corner.width, corner.height, h->width - corner.width, h->height - corner.height,
                            kHotspotFillImage, clip);
                winDrawFrame(h, kHotspotFrameFirst, corner, clip);
                left += corner.width;
                top = corner.height;
                // Clips long lines at the inner edge of the frame, so they do not run over it.
                textClip = winClipTo(h, clip, corner.width, corner.height, h->width - corner.width,
                                     h->height - corner.height);
            }
            const TextStyle style = guiStyle.generalStyle;
            const auto lineHeight = static_cast<int32_t>(fontLineHeight(textStyleFont(style)));
            int32_t y = h->y0 + top;
            // With six lines in the message line, shown is 4: row 0 draws lines[3], row 3 draws
            // lines[0], and lines[4] and lines[5] are left out. A null line still uses up its row,
            // because y moves on regardless.
            for (uint32_t row = 0; row < shown; ++row, y += lineHeight) {
                // The message line's lines come newest first and show the
                // newest lowest; the other panels show theirs in order.
                const char16_t* line = h->lines[messageLine ? shown - 1 - row : row];
                if (line != nullptr) fontDrawText(h->x0 + left, y, line, style, textClip);
            }
        }
    }
    winBaseDraw(window, clip);
}

Window* panelHotspotHitTest(Window* window, int32_t x, int32_t y) {
    // Keeps an empty hotspot, which draws nothing, from catching the pointer.
    return static_cast<PanelHotspot*>(window)->lineCount != 0 ? winBaseHitTest(window, x, y) : nullptr;
}

void panelHotspotPress(Window* window, int32_t, int32_t, int32_t) {
    const PanelHotspot* h = static_cast<const PanelHotspot*>(window);
    if (h->lineCount != 0) winPostEvent(h->event, window);
}

uint32_t panelHotspotHover(Window* window, int32_t, int32_t) {
    return static_cast<PanelHotspot*>(window)->pointerShape;
}

// ---- UnitStatusBars ----------------------------------------------------------

void unitStatusBarsDraw(Window* window, ClipRect clip) {
    UnitStatusBars* u = static_cast<UnitStatusBars*>(window);
    if (!disabled(u) && u->imageSet != nullptr) {
        // The marker locks the frame itself: it is drawn once the frame is
        // free again.
        std::optional<ClipRect> marked;
        // The size is needed for the alignment; without it neither the image nor the marker is
        // drawn.
        if (const std::optional<ImageSize> size = displayServices.spriteImageSize(u->imageSet, u->image)) {
            const FrameLock lock;
            if (lock.held) {
                // Free space goes negative for an image larger than the window; it then starts
                // outside and the clip cuts it. A 40 wide image in a 100 wide window has 60 free:
                // 30 to the left when centred, all 60 when right aligned. Centring wins if both
                // bits are set.
                const int32_t freeX = u->width - size->width, freeY = u->height - size->height;
                int32_t x = u->x0, y = u->y0;
                if ((u->state & kPictureCentreX) != 0) {
                    x += halfDown(freeX);
                } else if ((u->state & kPictureRight) != 0) {
                    x += freeX;
                }
                if ((u->state & kPictureCentreY) != 0) {
                    y += halfDown(freeY);
                } else if ((u->state & kPictureBottom) != 0) {
                    y += freeY;
                }
                const ClipRect inside = clipIntersect(clip, rectOf(u));
                displayServices.blitSprite(displayState.screen, u->imageSet, u->image, x, y, inside);
                // Set only after the image was really drawn, so no marker appears without its
                // picture.
                if (u->unit != nullptr) marked = inside;
            }
        }
        if (marked) unitStatusRoutines.drawInfoMarker(u->unit, rectOf(u), *marked);
    }
    winBaseDraw(window, clip);
}

// ---- FadePicture -------------------------------------------------------------

namespace {

// The stored size of an 8-bit image of a checked set; nothing for an image
// out of range or one of 32-bit pixels.
std::optional<SpriteImage> paletteImage(const SpriteSet* set, uint32_t n) {
    // The number is checked before the image's entry is read from the set.
    if (n >= set->imageCount) return std::nullopt;
    const SpriteImage image = spriteImage(set, n);
    if (image.palette == kDirectColourImage || image.storedWidth <= 0 || image.storedRows <= 0) return std::nullopt;
    return image;
}

// The work picture's value at a point in 8.8 fixed point, blended from the
// four values around it; points beyond the last row or column take the edge.
uint32_t sampleBilinear(const uint8_t* work, int32_t width, int32_t height, int64_t fx, int64_t fy) {
    // The high part picks the pixel, the low 8 bits weigh its neighbour: fx = 0x180 is pixel 1
    // with weight 128, half of pixel 1 and half of pixel 2. The point must not be negative or
    // reach width or height, as only the neighbour is held to the edge.
    const auto x0 = static_cast<int32_t>(fx >> 8), y0 = static_cast<int32_t>(fy >> 8);
    const auto ax = static_cast<uint32_t>(fx & 0xff), ay = static_cast<uint32_t>(fy & 0xff);
    const int32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const auto at = [&](int32_t x, int32_t y) -> uint32_t { return work[size_t(y) * size_t(width) + size_t(x)]; };
    const uint32_t top = at(x0, y0) * (256 - ax) + at(x1, y0) * ax;
    const uint32_t bottom = at(x0, y1) * (256 - ax) + at(x1, y1) * ax;
    // The two weightings scale by 256 each, hence the shift by 16. The largest sum is 255 * 65536,
    // which fits 32 bits; the result indexes a table of 256 entries.
    return std::min<uint32_t>((top * (256 - ay) + bottom * ay) >> 16, 255);
}

}  // namespace

void fadePictureDraw(Window* window, ClipRect clip) {
    FadePicture* f = static_cast<FadePicture*>(window);
    const SpriteSet* set = f->sheet;
    if (spriteHasMagic(set) && f->mask != nullptr && f->work != nullptr) {
        const std::optional<SpriteImage> a = paletteImage(set, f->imageA);
        const std::optional<SpriteImage> b = paletteImage(set, f->imageB);
        const std::optional<SpriteImage> first = paletteImage(set, 0);
        // The mask and the work picture are as large as image 0.
        const auto sameSize = [](const SpriteImage& p, const SpriteImage& q) {
            return p.storedWidth == q.storedWidth && p.storedRows == q.storedRows;
        };
        // All three sizes must match, or the blend would run past one image's pixels or past the
        // mask and work buffers.
        if (a && b && first && sameSize(*a, *b) && sameSize(*a, *first)) {
            const int32_t width = a->storedWidth, height = a->storedRows;
            const uint8_t* pa = spritePixels(set, *a);
            const uint8_t* pb = spritePixels(set, *b);
            const size_t count = size_t(width) * size_t(height);
            for (size_t i = 0; i < count; ++i) {
                const uint32_t m = f->mask[i];
                // The weights add up to 255, so the result stays within a byte. A = 100, B = 200
                // and m = 51 give (20400 + 10200) / 255 = 120. This runs before the lock is taken,
                // so the frame is not held during the blend.
                f->work[i] = static_cast<uint8_t>((pa[i] * (255 - m) + pb[i] * m) / 255);
            }
            const FrameLock lock;
            const ClipRect part = visiblePart(f, clip);
            // An empty window would make the steps below divide by 0.
            if (lock.held && f->width > 0 && f->height > 0) {
                uint32_t grey[256];
                // Shown inverted: picture value 0 becomes white and 255 black. The table saves a
                // format conversion for each pixel.
                for (uint32_t v = 0; v < 256; ++v) grey[v] = screenPixel(255 - v, 255 - v, 255 - v);
                Surface* screen = displayState.screen;
                // Pixel centres of the window onto the picture, in 8.8.
                const int64_t stepX = (int64_t{width} << 8) / f->width;
                // A step is picture pixels per screen pixel times 256: 320 columns over a 640 wide
                // window step by 128, so screen column 3 samples at 384, which is 1.5. Rounding
                // down keeps the last sample inside the picture, as sampleBilinear requires.
                const int64_t stepY = (int64_t{height} << 8) / f->height;
                for (int32_t y = part.top; y < part.bottom; ++y) {
                    // Measured from the window's top, not the clip's, so a partial redraw samples
                    // the same points as a full one.
                    const int64_t fy = int64_t{y - f->y0} * stepY;
                    for (int32_t x = part.left; x < part.right; ++x) {
                        const int64_t fx = int64_t{x - f->x0} * stepX;
                        putPixel(screen, x, y, grey[sampleBilinear(f->work, width, height, fx, fy)]);
                    }
                }
            }
        }
    }
    winBaseDraw(window, clip);
}

void fadePicturePress(Window* window, int32_t, int32_t, int32_t) {
    winPostEvent(static_cast<FadePicture*>(window)->event, window);
}

bool fadePictureKeyPress(Window* window, uint32_t key, uint32_t) {
    if (key == kKeyTab) {
        winFocusNext();
        return true;
    }
    // Unlike panelPictureKeyPress, no state bit is asked for: any key but the focus key posts the
    // event.
    winPostEvent(static_cast<FadePicture*>(window)->event, window);
    return true;
}

void fadeMaskBrighten(uint8_t* mask, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
        // Zero marks a pixel the shape has not reached and must stay zero. A pixel set once to 1
        // goes 32, 63 and so on to 249 and reaches 255 on the ninth call.
        if (mask[i] != 0) mask[i] = static_cast<uint8_t>(std::min<uint32_t>(mask[i] + 31u, 255u));
    }
}

void panelCanvasClear(uint8_t* canvas, uint32_t bytes) {
    if (canvas != nullptr) std::memset(canvas, 0, bytes);
}

namespace {

// Whether a mask pixel belongs to the shape of a phase at its step k.
bool inShape(uint32_t phase, int64_t k, int64_t x, int64_t y, int64_t width, int64_t height) {
    const auto inCircle = [&](int64_t cx, int64_t cy, int64_t radius) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius;
    };
    // A band is 15 rows high and moves by 15 rows a step, so in phases 4 and 5 it passes over 360
    // rows in 24 steps without gaps, upwards in one and downwards in the other.
    const auto inBand = [&](int64_t firstRow) { return y >= firstRow && y <= firstRow + 14; };
    switch (phase) {
        case 1: return inCircle(160, 80, 28 * k);
        case 2: return x + y > width + height - 40 * k;
        case 3:
        case 7: return x + y < 40 * k;
        case 4:
        case 9: return k <= 24 && inBand(15 * (24 - k));
        case 5: return k >= 1 && k <= 24 && inBand(15 * (k - 1));
        case 6: return inCircle(160, 280, 28 * k);
        case 8: return inCircle(320, 32, 28 * k);
        case 10:
        case 13: return inCircle(320, 180, 28 * k);
        // The part outside a shrinking circle, closing in on the centre. The radius stops at 0,
        // since a negative one would grow again once squared; for 640 by 360 it is 1000 - 28 * k
        // and reaches 0 at k = 36.
        case 11: return !inCircle(320, 180, std::max<int64_t>(width + height - 28 * k, 0));
        case 12: return true;
        default: return false;
    }
}

}  // namespace

void fadeSlideshowStep(FadePicture* picture) {
    FadePicture* f = picture;
    if (f == nullptr || f->mask == nullptr || !spriteHasMagic(f->sheet)) return;
    const std::optional<SpriteImage> first = paletteImage(f->sheet, 0);
    if (!first) return;
    const int32_t width = first->storedWidth, height = first->storedRows;
    const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    ++f->step;
    fadeMaskBrighten(f->mask, bytes);
    // The offset of 20 brings the first change at step 80. Until then the phase is 0, which has no
    // shape, and the mask stays as it was given if it was all zero.
    const uint32_t s = f->step + 20;
    if (s % 100 == 0) {
        // Tests imageB before it moves on. From 0 and 0, the first change gives A = 0 and B = 1,
        // the next A = 1 and B = 2, so each fade starts from the image that the last one ended on.
        if (f->imageB != 0) f->imageA = std::min(f->imageA + 1, kFadeLastImage);
        f->imageB = std::min(f->imageB + 1, kFadeLastImage);
        // Cleared in the same step as the images move on: A now holds what B showed, so a finished
        // fade does not jump.
        panelCanvasClear(f->mask, bytes);
    } else {
        const uint32_t phase = s / 100;
        const int64_t k = s % 100;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = f->mask + size_t(y) * size_t(width);
            for (int32_t x = 0; x < width; ++x) {
                // Setting the low bit starts a dark pixel at 1 without darkening one already on
                // its way. It follows the brightening, so a pixel reached in this step is seen at
                // 1 first.
                if (inShape(phase, k, x, y, width, height)) row[x] |= 1;
            }
        }
    }
    winMarkDirty(f);
}
