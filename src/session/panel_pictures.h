// The picture classes of the in-game panel: PanelPicture (one frame of a
// sheet, plain or scaled, that posts events), PanelHotspot (a text panel of
// up to eight lines, the message line among them), UnitStatusBars (a frame
// with a unit's status marker over it) and FadePicture (two 8-bit images
// blended through a mask, shown as grey levels) with its slideshow.
#pragma once

#include <array>
#include <cstdint>

#include "display/display_services.h"
#include "gui/picture.h"
#include "gui/window.h"

struct SpriteSet;
struct UnitRecord;

// ---- PanelPicture ----------------------------------------------------------

inline constexpr uint32_t kPanelPictureScaled = 0x1;     // stretched over the window
inline constexpr uint32_t kPanelPictureKeyPress = 0x2;   // a key (not the focus key) posts the press event
inline constexpr uint32_t kPanelPictureWidthLimit = 0x4;  // scaled: at most widthLimit wide, centred

struct PanelPictureFields {
    uint32_t pointerShape = 0;  // the hover's pointer shape
    const SpriteSet* sheet = nullptr;
    uint32_t frame = 0;
    GuiEventCode pressEvent = kNoEvent;
    GuiEventCode rightPressEvent = kNoEvent;
    int32_t widthLimit = 0;
};
struct PanelPicture : Window, PanelPictureFields {};

void panelPictureDraw(Window* window, ClipRect clip);
void panelPicturePress(Window* window, int32_t x, int32_t y, int32_t wheel);
void panelPicturePressRight(Window* window, int32_t x, int32_t y, int32_t wheel);
uint32_t panelPictureHover(Window* window, int32_t x, int32_t y);
bool panelPictureKeyPress(Window* window, uint32_t key, uint32_t modifiers);

inline constexpr WindowClass panelPictureClass{
    .draw = panelPictureDraw,
    .press = panelPicturePress,
    .pressRight = panelPicturePressRight,
    .hover = panelPictureHover,
    .keyPress = panelPictureKeyPress,
};

// ---- PanelHotspot ----------------------------------------------------------

inline constexpr uint32_t kHotspotMaxLines = 8;
// The message line: a window of exactly this size shows at most four lines
// on its own background.
inline constexpr int32_t kMessageLineWidth = 416;
inline constexpr int32_t kMessageLineHeight = 58;
inline constexpr uint32_t kMessageLineLines = 4;
inline constexpr uint32_t kMessageLineImage = 0xc8;
inline constexpr uint32_t kHotspotFrameFirst = 0x72;  // eight pieces, 0x72 to 0x79
inline constexpr uint32_t kHotspotFillImage = 0x7b;
inline constexpr int32_t kHotspotTextIndent = 3;

struct PanelHotspotFields {
    uint32_t pointerShape = 0;
    GuiEventCode event = kNoEvent;
    uint32_t lineCount = 0;  // 0: hidden, and not hit
    // Shown from the top in this order; the message line's come newest
    // first (as the message store hands them over), and the newest of the
    // four it shows is drawn lowest.
    std::array<const char16_t*, kHotspotMaxLines> lines{};
};
struct PanelHotspot : Window, PanelHotspotFields {};

void panelHotspotDraw(Window* window, ClipRect clip);
Window* panelHotspotHitTest(Window* window, int32_t x, int32_t y);
void panelHotspotPress(Window* window, int32_t x, int32_t y, int32_t wheel);
uint32_t panelHotspotHover(Window* window, int32_t x, int32_t y);

inline constexpr WindowClass panelHotspotClass{
    .draw = panelHotspotDraw,
    .press = panelHotspotPress,
    .hover = panelHotspotHover,
    .hitTest = panelHotspotHitTest,
};

// ---- UnitStatusBars ----------------------------------------------------------

// The Picture's sheet, frame and alignment bits (kPictureCentreX ...
// kPictureBottom), and the unit whose marker is drawn over it.
struct UnitStatusBarsFields {
    UnitRecord* unit = nullptr;
};
struct UnitStatusBars : Picture, UnitStatusBarsFields {};

// The unit's selection marker drawn into an area with the info graphics in
// place of the marker graphics; the selection markers register it. Until
// then no marker is drawn.
struct UnitStatusRoutines {
    Slot<void(UnitRecord* unit, ClipRect area, ClipRect clip)> drawInfoMarker;
};
extern UnitStatusRoutines unitStatusRoutines;

void unitStatusBarsDraw(Window* window, ClipRect clip);

inline constexpr WindowClass unitStatusBarsClass{.draw = unitStatusBarsDraw, .hitTest = pictureHitTest};

// ---- FadePicture -------------------------------------------------------------

inline constexpr uint32_t kFadeLastImage = 13;

struct FadePictureFields {
    const SpriteSet* sheet = nullptr;  // 8-bit images of one size
    uint32_t imageA = 0;
    uint32_t imageB = 0;
    GuiEventCode event = kNoEvent;
    // One byte per pixel of the sheet's image 0 each: 0 shows A, 255 shows B;
    // and the blend. Given by the window's user; null draws nothing.
    uint8_t* mask = nullptr;
    uint8_t* work = nullptr;
    uint32_t step = 0;
};
struct FadePicture : Window, FadePictureFields {};

void fadePictureDraw(Window* window, ClipRect clip);
void fadePicturePress(Window* window, int32_t x, int32_t y, int32_t wheel);
bool fadePictureKeyPress(Window* window, uint32_t key, uint32_t modifiers);

inline constexpr WindowClass fadePictureClass{
    .draw = fadePictureDraw,
    .press = fadePicturePress,
    .pressRight = fadePicturePress,
    .keyPress = fadePictureKeyPress,
};

// Every non-zero byte + 31, at most 255.
void fadeMaskBrighten(uint8_t* mask, uint32_t bytes);
// Every byte := 0.
void panelCanvasClear(uint8_t* canvas, uint32_t bytes);
// One step of the slideshow (once per menu tick): the mask brightens, and
// every 100 steps the next image fades in through one of thirteen shapes.
// Nothing without a sheet or a mask.
void fadeSlideshowStep(FadePicture* picture);
