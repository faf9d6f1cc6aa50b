// The containers drawn from "engine\win.gfx": FramedPanel, the usual root
// of a screen, with an optional tiled background and frame, and
// TitledFrame, a framed group with its title in the top edge.
#pragma once

#include <cstdint>

#include "gui/window.h"

// FramedPanel state bits. With neither the background nor the frame only
// the children are drawn (the full-screen roots of the menus and the game
// panel).
inline constexpr uint32_t kPanelBackground = 0x1;
inline constexpr uint32_t kPanelFrame = 0x2;
inline constexpr uint32_t kPanelAlternate = 0x200;  // alternate background, and the alternate frame too

// The panel's pictures: background tiles and two eight-piece frames.
inline constexpr uint32_t kPanelBackgroundImage = 0;
inline constexpr uint32_t kPanelAlternateBackgroundImage = 0x2c;
inline constexpr uint32_t kPanelFrameFirst = 0x10;
inline constexpr uint32_t kPanelAlternateFrameFirst = 0x24;

// A FramedPanel has no fields of its own (its eventCode is its group code),
// so it can be the root of a top-level window.
struct FramedPanel : Window {};

void framedPanelDraw(Window* window, ClipRect clip);

inline constexpr WindowClass framedPanelClass{.draw = framedPanelDraw};

// TitledFrame state bits.
inline constexpr uint32_t kTitledFrameCentred = 0x1;

// Its pictures: corners (top-left, top-right, bottom-left, bottom-right),
// edges (top, left, right, bottom), and the caps on each side of the title.
inline constexpr uint32_t kTitledFrameFirst = 0x36;
inline constexpr uint32_t kTitledFrameTopEdge = 0x3a;
inline constexpr uint32_t kTitledFrameLeftEdge = 0x3b;
inline constexpr uint32_t kTitledFrameRightEdge = 0x3c;
inline constexpr uint32_t kTitledFrameBottomEdge = 0x3d;
inline constexpr uint32_t kTitledFrameTitleLeft = 0x3e;
inline constexpr uint32_t kTitledFrameTitleRight = 0x3f;

struct TitledFrameFields {
    TextId title = kTextIdEmpty;  // in labelStyle
};
struct TitledFrame : Window, TitledFrameFields {};

// Lays the children out inside the frame; the frame keeps its own rectangle.
void titledFrameLayout(Window* window);
void titledFrameDraw(Window* window, ClipRect clip);

inline constexpr WindowClass titledFrameClass{.draw = titledFrameDraw, .layout = titledFrameLayout};
