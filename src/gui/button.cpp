/*
 * Turns mouse, key and tick calls into changes of a button's state word and posted events. Press,
 * drag and release share the bit kButtonOn: press sets it, drag clears or sets it again as the
 * pointer leaves or returns, and release fires a push button if it is still set. Latching buttons
 * finish their work in the press and are ignored by drag and release. For an animated picture
 * button the event may instead wait in kImageButtonEventPending until the tick's animation step
 * reaches the last image of the run. Drawing reads the same bits and changes none of them, so each
 * routine that alters the look marks the window dirty.
 */
#include "gui/button.h"

#include "display/display_state.h"
#include "display/text_draw.h"
#include "gui/gui_state.h"
#include "gui/input_routing.h"
#include "gui/widget_parts.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"
#include "platform/random.h"

namespace {

// Both casts are unchecked: the window must really be of that class. Code that may meet other
// classes compares windowClass first, as imageButtonAnimateTree and buttonKeyPress do.
ImageButton* asImageButton(Window* w) { return static_cast<ImageButton*>(w); }
TextButton* asTextButton(Window* w) { return static_cast<TextButton*>(w); }

bool disabled(const Window* w) { return (w->flags & kWinDisabled) != 0; }
bool latching(const Window* w) { return (w->state & kButtonLatching) != 0; }
bool isOn(const Window* w) { return (w->state & kButtonOn) != 0; }
bool animated(const Window* w) { return (w->state & kImageButtonAnimated) != 0; }

// An animated button starts a run afresh when it is to fire at the run's
// end, or when its step lies beyond the run's end.
void restartRun(ImageButton* b, uint32_t first, uint32_t end) {
    // The sum is taken in 64 bits so that it cannot wrap. With a run of images 10 to 13 (end 14),
    // step 3 is kept, while step 4, left over from a longer run, goes back to 0.
    if (!animated(b)) return;
    if ((b->state & kImageButtonEventAtEnd) != 0 || uint64_t{first} + b->animFrame >= end) b->animFrame = 0;
}

// The image a point must lie on to hit the button.
uint32_t hitImage(const ImageButton* b) {
    // A button drawn only while on has no visible normal look, so its pressed picture gives the
    // shape, even while it is off.
    return (b->state & kImageButtonOnlyOn) != 0 ? b->pressedImage : b->normalImage;
}

bool onButtonPixel(const ImageButton* b, int32_t x, int32_t y) {
    return b->imageSet != nullptr && displayServices.spriteHitTest(b->imageSet, hitImage(b), b->x0, b->y0, x, y);
}

void fire(Window* w) { winPostEvent(w->eventCode, w); }

// The pointer is inside the button; a default button's outer margin does
// not count, since its frame is that much larger than the button it stands
// for.
bool insideTextButton(const Window* w, int32_t x, int32_t y) {
    // The far edges are exclusive: with x0 = 100, x1 = 200 and a margin of 4, x hits from 104 to
    // 195.
    const int32_t m = (w->state & kButtonDefault) != 0 ? guiStyle.defaultButtonMargin : 0;
    return x >= w->x0 + m && x < w->x1 - m && y >= w->y0 + m && y < w->y1 - m;
}

// Pre-order below the root: the window after w, or null at the end.
Window* nextBelow(Window* w, const Window* root) {
    // Children come first, then the next sibling, then the next sibling of the nearest ancestor
    // that has one. The climb stops at root before looking at its next, so the walk never strays
    // into root's own siblings.
    if (w->child != nullptr) return w->child;
    for (; w != nullptr && w != root; w = w->parent) {
        if (w->next != nullptr) return w->next;
    }
    return nullptr;
}

}  // namespace

// ---- ImageButton ---------------------------------------------------------

void imageButtonInit(Window* window, WindowTreeBase& tree) {
    ImageButton* b = asImageButton(window);
    // The description must be copied before the animation part below, which takes the run's length
    // from these images. Clearing the bit makes the copy happen once; with a null description the
    // record keeps its own values.
    if ((b->state & kImageButtonDescribed) != 0) {
        if (const ImageButtonDescription* d = b->description) {
            b->offset = d->offset;
            b->normalImage = d->normalImage;
            b->normalEnd = d->normalEnd;
            b->pressedImage = d->pressedImage;
            b->pressedEnd = d->pressedEnd;
        }
        b->state &= ~kImageButtonDescribed;
    }
    if (animated(b)) {
        b->animFrame = 0;
        // Animated buttons start at different steps so they do not run in step.
        const uint32_t run = b->normalEnd - b->normalImage;
        // An empty run would make this a division by zero, so it stays at step 0. A run of 4
        // images starts at a step from 0 to 3.
        if (run != 0) b->animFrame = randNextMain() % run;
    }
    winBaseInit(window, tree);
}

void imageButtonDraw(Window* window, ClipRect clip) {
    ImageButton* b = asImageButton(window);
    const bool on = isOn(b);
    if (disabled(b) || b->imageSet == nullptr) return;
    if ((b->state & kImageButtonOnlyOn) != 0 && !on) return;
    const uint32_t step = animated(b) ? b->animFrame : 0;
    const uint32_t image = (on ? b->pressedImage : b->normalImage) + step;
    const SpriteSet* set = b->imageSet;
    // The bit kImageButtonEventAtEnd has two meanings: on an animated button it delays the event,
    // on a still one it selects altImageSet for the pressed look.
    if (on && (b->state & kImageButtonEventAtEnd) != 0 && !animated(b) && b->altImageSet != nullptr) {
        set = b->altImageSet;
    }
    const FrameLock lock;
    if (!lock.held) return;
    Surface* screen = displayState.screen;
    const int32_t sx = on ? b->shadowOffsets[2] : b->shadowOffsets[0];
    const int32_t sy = on ? b->shadowOffsets[3] : b->shadowOffsets[1];
    // The shadow goes first so that the picture covers it; the offsets are signed, so it can fall
    // to any side.
    displayServices.blitSpriteTinted(screen, set, image, kWidgetShadowTint, b->x0 + sx, b->y0 + sy, clip);
    // The normal picture comes from imageSet even when the pressed one comes from altImageSet, and
    // must be drawn before it to lie underneath.
    if (on && (b->state & kImageButtonOverlay) != 0) {
        displayServices.blitSprite(screen, b->imageSet, b->normalImage + step, b->x0, b->y0, clip);
    }
    displayServices.blitSprite(screen, set, image, b->x0, b->y0, clip);
}

void imageButtonPress(Window* window, int32_t, int32_t, int32_t) {
    ImageButton* b = asImageButton(window);
    if (disabled(b)) return;
    // A push button neither clicks nor posts here; both wait for imageButtonRelease, so that
    // dragging off can still cancel it.
    if (!latching(b)) {
        b->state |= kButtonOn;
        restartRun(b, b->pressedImage, b->pressedEnd);
        winMarkDirty(b);
        return;
    }
    const bool toggles = (b->state & kButtonToggles) != 0;
    // A latching button that does not toggle is already in its final state when on, so a second
    // press gives no click and no event.
    if (!toggles && isOn(b)) return;
    if ((b->state & kImageButtonClick) != 0) winPlayClick(b->clickSound);
    if (toggles) {
        b->state ^= kButtonOn;
    } else {
        b->state |= kButtonOn;
    }
    // With kImageButtonEventAtEnd the event is left to imageButtonAnimate; posting it here as well
    // would fire the button twice for one press.
    bool waits = false;
    if (animated(b)) {
        restartRun(b, b->pressedImage, b->pressedEnd);
        b->state |= kImageButtonEventPending;
        waits = (b->state & kImageButtonEventAtEnd) != 0;
    }
    if (!waits) fire(b);
    winMarkDirty(b);
}

void imageButtonRelease(Window* window, int32_t, int32_t, int32_t) {
    ImageButton* b = asImageButton(window);
    if (disabled(b) || latching(b)) return;
    restartRun(b, b->normalImage, b->normalEnd);
    // The bit is clear when imageButtonDrag last saw the pointer off the button; the release then
    // only redraws.
    if (isOn(b)) {
        if ((b->state & kImageButtonClick) != 0) winPlayClick(b->clickSound);
        b->state &= ~kButtonOn;
        fire(b);
    }
    winMarkDirty(b);
}

void imageButtonDrag(Window* window, int32_t x, int32_t y, int32_t) {
    ImageButton* b = asImageButton(window);
    // An animated button keeps its on bit throughout the drag, so moving off it does not cancel
    // the release.
    if (disabled(b) || latching(b) || animated(b)) return;
    const bool on = ((b->state & kImageButtonHitRect) != 0 && winContains(b, x, y)) || onButtonPixel(b, x, y);
    // The comparison must precede the change of the bit; it saves a redraw for each movement that
    // stays on the same side of the edge.
    if (on != isOn(b)) winMarkDirty(b);
    if (on) {
        b->state |= kButtonOn;
    } else {
        b->state &= ~kButtonOn;
    }
}

Window* imageButtonHitTest(Window* window, int32_t x, int32_t y) {
    ImageButton* b = asImageButton(window);
    if (disabled(b)) return nullptr;
    // No rectangle test is made here, unlike in imageButtonDrag, which checks with winContains
    // because a drag can go outside.
    if ((b->state & kImageButtonHitRect) != 0) return b;
    // The hit shape is the first image of the run, whatever step is shown.
    return onButtonPixel(b, x, y) ? b : nullptr;
}

void imageButtonAnimateTree(Window* root) {
    if (root == nullptr) return;
    // Starts at the first child, so root itself is not stepped.
    for (Window* w = root->child; w != nullptr; w = nextBelow(w, root)) {
        if (w->windowClass == &imageButtonClass) imageButtonAnimate(w);
    }
}

void imageButtonAnimate(Window* button) {
    ImageButton* b = asImageButton(button);
    if (!animated(b)) return;
    const bool on = isOn(b);
    // Signed 64-bit values keep end - 1 from wrapping when end is 0. An empty or single-image run
    // stays at step 0 and counts as being at its last image at once.
    const int64_t first = on ? b->pressedImage : b->normalImage;
    const int64_t end = on ? b->pressedEnd : b->normalEnd;
    // For images 10 to 13 (end 14) the steps go 0, 1, 2, 3, 0. A button restarted at step 0
    // reaches image 13 on the third call, and a waiting event is posted then.
    if (first + b->animFrame + 1 < end) {
        ++b->animFrame;
    } else {
        b->animFrame = 0;
    }
    if (first + b->animFrame >= end - 1) {
        // The run's last image: a button that fires at the end of its
        // pressed run fires now.
        if ((b->state & kImageButtonEventAtEnd) != 0 && (b->state & kImageButtonEventPending) != 0) fire(b);
        // Cleared whether or not an event was posted, so that a later pass through the run does
        // not fire again.
        b->state &= ~kImageButtonEventPending;
    }
    winMarkDirty(b);
}

// ---- TextButton ----------------------------------------------------------

void textButtonInit(Window* window, WindowTreeBase& tree) {
    if ((window->state & kButtonDefault) != 0) {
        // A default button's own frame is larger on every side.
        const int32_t m = guiStyle.defaultButtonMargin;
        window->offset.x0 -= m;
        window->offset.y0 -= m;
        window->offset.x1 += m;
        window->offset.y1 += m;
    }
    winBaseInit(window, tree);
}

void textButtonDraw(Window* window, ClipRect clip) {
    TextButton* b = asTextButton(window);
    const bool isDefault = (b->state & kButtonDefault) != 0;
    const bool off = disabled(b);
    if (off && (b->state & kTextButtonHiddenWhenDisabled) != 0) return;
    {
        // The enclosing block ends the lock before winBaseDraw is called below.
        const FrameLock lock;
        if (!lock.held) return;
        uint32_t frame = 0;
        if (off) {
            frame = isDefault ? kTextButtonDefaultDisabledFrame : kTextButtonDisabledFrame;
        } else {
            // A pressed default button uses 0x94 + 8 = 0x9c, a pressed plain one 0x4a + 8 = 0x52.
            // The disabled sets have no pressed variant here, so a disabled button that is on
            // looks like one that is off.
            frame = (isDefault ? kTextButtonDefaultFrame : kTextButtonFrame) + (isOn(b) ? kTextButtonPressedStep : 0);
        }
        // The inside is not filled: what lies behind the button shows.
        if (!off || (b->state & kTextButtonNoFrameWhenDisabled) == 0) {
            winDrawFrame(b, frame, winImageSize(frame), clip);
        }

        const char16_t* text = widgetText(b->text);
        const TextExtent extent = fontTextWidth(text, b->textStyle);
        const int32_t tw = static_cast<int32_t>(extent.width);
        const int32_t tx = b->x0 + halfDown(b->width - tw);
        const int32_t ty = b->y0 + halfDown(b->height - static_cast<int32_t>(extent.height));
        TextStyle base = guiStyle.generalStyle;
        if (off) {
            base = guiStyle.disabledStyle;
        } else if (isOn(b)) {
            base = guiStyle.buttonPressedStyle;
        }
        const TextStyle style = widgetOwnStyle(base, b->state, b->textStyle);
        if ((b->flags & kWinFocused) != 0 && (b->state & kWidgetNoFocusPlate) == 0) {
            focusPlate(text, tx, ty, tw, style, clip);
        } else {
            fontDrawText(tx, ty, text, style, clip);
        }
    }
    if (!off) winBaseDraw(b, clip);
}

void textButtonPress(Window* window, int32_t, int32_t, int32_t) {
    TextButton* b = asTextButton(window);
    if (disabled(b)) return;
    if (!latching(b)) {
        // A push button fires on its release.
        b->state |= kButtonOn;
        winMarkDirty(b);
        return;
    }
    const bool toggles = (b->state & kButtonToggles) != 0;
    if (!toggles && isOn(b)) return;
    if ((b->state & kTextButtonClick) != 0) winPlayClick(b->clickSound);
    if (toggles) {
        b->state ^= kButtonOn;
    } else {
        b->state |= kButtonOn;
    }
    fire(b);
    winMarkDirty(b);
}

void textButtonRelease(Window* window, int32_t, int32_t, int32_t) {
    TextButton* b = asTextButton(window);
    // Returns without a redraw when the button is off, since textButtonDrag has already marked it
    // dirty on leaving.
    if (disabled(b) || latching(b) || !isOn(b)) return;
    if ((b->state & kTextButtonClick) != 0) winPlayClick(b->clickSound);
    b->state &= ~kButtonOn;
    fire(b);
    winMarkDirty(b);
}

void textButtonDrag(Window* window, int32_t x, int32_t y, int32_t) {
    if (disabled(window) || latching(window)) return;
    // Coming back inside with the button still held switches it on again, so the release fires
    // after all.
    const bool on = insideTextButton(window, x, y);
    if (on != isOn(window)) winMarkDirty(window);
    if (on) {
        window->state |= kButtonOn;
    } else {
        window->state &= ~kButtonOn;
    }
}

Window* textButtonHitTest(Window* window, int32_t x, int32_t y) {
    if (disabled(window)) return nullptr;
    return insideTextButton(window, x, y) ? window : nullptr;
}

// ---- Shared --------------------------------------------------------------

bool buttonKeyPress(Window* window, uint32_t key, uint32_t) {
    if (disabled(window)) return false;
    const uint32_t state = window->state;
    const bool fires = (key == kKeySpace && (window->flags & kWinFocused) != 0 && (state & kButtonNoSpace) == 0) ||
                       (key == kKeyEnter && (state & kButtonDefault) != 0) ||
                       (key == kKeyEsc && (state & kButtonCancel) != 0);
    if (!fires) return false;
    // A push button fired by a key posts its event and stays as it is.
    if (latching(window)) {
        // The key follows the rules of a latching press. A button that only switches on and is
        // already on returns false, so the key counts as not taken.
        if ((state & kButtonToggles) != 0) {
            window->state ^= kButtonOn;
        } else if (isOn(window)) {
            return false;
        } else {
            window->state |= kButtonOn;
        }
    }
    // The buttons built on picture records have no click for keys.
    if (window->windowClass == &textButtonClass && (state & kTextButtonClick) != 0) {
        winPlayClick(asTextButton(window)->clickSound);
    }
    fire(window);
    winMarkDirty(window);
    return true;
}

void widgetDisableByCode(Window* window, GuiEventCode code) {
    if (code != window->eventCode) return;
    // The flag changes before the focus call, so that winFocusLeave already finds the window
    // disabled; enabling keeps the same order.
    window->flags |= kWinDisabled;
    winFocusLeave(window);
    winMarkDirty(window);
}

void widgetEnableByCode(Window* window, GuiEventCode code) {
    if (code != window->eventCode) return;
    window->flags &= ~kWinDisabled;
    winFocusEnter(window);
    winMarkDirty(window);
}
