// The widgets' tests: the window system as the program starts it (the GUI
// fixture), a screen that draws through the 4-byte blitters, a test font
// whose glyph widths differ from character to character, and recorders for
// the clicks, the pointer shape and position, and the posted events.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "display/blitters.h"
#include "display/soft_driver.h"
#include "display/font.h"
#include "display/text_draw.h"
#include "display/sprite_set.h"
#include "gui/widget_pictures.h"
#include "gui_fixture.h"
#include "support/gfx_builder.h"

// The test font: every glyph 10 pixels high (the line height), a blank 4
// wide, every other character 5, 6 or 7 wide by its code.
inline constexpr uint32_t kFontLineHeight = 10;
constexpr uint32_t glyphWidth(char16_t c) { return c == u' ' ? 4 : 5 + c % 3; }
inline uint32_t textPixels(std::u16string_view text) {
    uint32_t width = 0;
    for (char16_t c : text) width += glyphWidth(c);
    return width;
}

// A sprite set in a block of the memory manager, prepared for drawing.
inline SpriteSet* preparedSet(const Bytes& bytes) {
    const Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(bytes.size()));
    if (!block) return nullptr;
    std::memcpy(*block, bytes.data(), bytes.size());
    const Result<SpriteSet*> prepared = displayServices.spritePrepare(static_cast<SpriteSet*>(*block));
    return prepared ? *prepared : nullptr;
}

inline Bytes testFontBytes() {
    GfxBuilder font;
    font.palette({0x00000000u, 0xFFFFFFFFu});
    for (uint32_t c = 0; c < 256; ++c) {
        const int32_t w = static_cast<int32_t>(glyphWidth(static_cast<char16_t>(c)));
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * kFontLineHeight, 1);
        font.image8(0, w, kFontLineHeight, pixels);
    }
    return font.build();
}

// What the widgets asked of the sound and the mouse, in order.
inline std::vector<std::string> widgetLog;

class WidgetTest : public GuiTest {
protected:
    static constexpr ClipRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

    void SetUp() override {
        GuiTest::SetUp();
        widgetLog.clear();
        members_ = blitInstalledMembers();
        // The software driver's mode: 8-bit channels, the 4-byte members.
        dispSetPixelFormat(0xFF0000u, 0x00FF00u, 0x0000FFu);
        ASSERT_TRUE(dispSetModeSoft(kScreenWidth, kScreenHeight, 32, 0).has_value());
        font_ = preparedSet(testFontBytes());
        ASSERT_NE(font_, nullptr);
        fontTable = FontTable{};
        fontTable.fonts[0] = font_;
        textDrawState = TextDrawState{};
        mouseState.lastFlags = 0;
        mouseState.holdAtEvent = 0;
    }

    void TearDown() override {
        fontTable = FontTable{};
        blitInstall(members_);
        GuiTest::TearDown();
    }

    // The events posted since the last call, taken out of the queue.
    static std::vector<GuiEvent> takeEvents() {
        std::vector<GuiEvent> events(guiState.eventQueue, guiState.eventQueue + guiState.eventCount);
        guiState.eventCount = 0;
        return events;
    }
    static size_t postsBy(const Window* w, const std::vector<GuiEvent>& events) {
        size_t n = 0;
        for (const GuiEvent& e : events) n += e.value.window == w ? 1 : 0;
        return n;
    }

    // Mouse events through the frame's mouse phase.
    static void mouse(std::initializer_list<MouseEvent> events) {
        mouseScript.assign(events);
        winDispatchMouse();
    }
    static void click(int32_t x, int32_t y, uint32_t flags = 0) {
        mouse({mouseAt(kMouseLeftPress, x, y, flags), mouseAt(kMouseLeftRelease, x, y)});
    }
    // Ticks of the 20 Hz frame clock, run by the frame's tick phase.
    static void ticks(uint32_t n) {
        guiState.guiTicks = n;
        winTick();
    }

    // A second screen-sized picture for references, drawn by the same
    // blitters; the widget's picture is compared with it.
    class Reference {
    public:
        Reference() : pixels_(size_t(kScreenWidth) * kScreenHeight, 0) {
            surface_ = Surface{kScreenWidth, kScreenHeight, 4, pixels_.data()};
        }
        void blit(const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
            displayServices.blitSprite(&surface_, set, image, x, y, clip);
        }
        void tile(const SpriteSet* set, uint32_t image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  ClipRect clip) {
            displayServices.blitSpriteTiled(&surface_, set, image, x0, y0, x1, y1, clip);
        }
        void tinted(const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x, int32_t y, ClipRect clip) {
            displayServices.blitSpriteTinted(&surface_, set, image, colour, x, y, clip);
        }
        // The widget pictures, the same way.
        void blit(uint32_t image, int32_t x, int32_t y, ClipRect clip = kWholeScreen) {
            blit(guiState.winGfx, image, x, y, clip);
        }
        void row(uint32_t image, int32_t x0, int32_t y, int32_t x1, ClipRect clip = kWholeScreen) {
            tile(guiState.winGfx, image, x0, y, x1, kTileOnce, clip);
        }
        void column(uint32_t image, int32_t x, int32_t y0, int32_t y1, ClipRect clip = kWholeScreen) {
            tile(guiState.winGfx, image, x, y0, kTileOnce, y1, clip);
        }
        void rect(uint32_t image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, ClipRect clip = kWholeScreen) {
            tile(guiState.winGfx, image, x0, y0, x1, y1, clip);
        }
        // A plain rectangle of one colour, as the recording windows draw.
        void fill(uint32_t colour, ClipRect r) {
            for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, kScreenHeight); ++y) {
                for (int32_t x = std::max(r.left, 0); x < std::min(r.right, kScreenWidth); ++x) {
                    pixels_[size_t(y) * kScreenWidth + size_t(x)] = colour;
                }
            }
        }
        // A text, drawn by the text routines into the reference.
        void text(int32_t x, int32_t y, const char16_t* text, TextStyle style, ClipRect clip) {
            Surface* screen = displayState.screen;
            displayState.screen = &surface_;
            fontDrawText(x, y, text, style, clip);
            displayState.screen = screen;
        }
        const std::vector<uint32_t>& pixels() const { return pixels_; }

    private:
        std::vector<uint32_t> pixels_;
        Surface surface_{};
    };

    // The first pixel where the screen differs from the reference, or none;
    // within the area only, when one is given.
    std::optional<std::pair<int32_t, int32_t>> firstDifference(const Reference& reference,
                                                               ClipRect area = kWholeScreen) {
        for (int32_t y = area.top; y < area.bottom; ++y) {
            for (int32_t x = area.left; x < area.right; ++x) {
                if (pixel(x, y) != reference.pixels()[size_t(y) * kScreenWidth + size_t(x)]) {
                    return std::pair{x, y};
                }
            }
        }
        return std::nullopt;
    }
    void clearScreen() { std::fill(pixels().begin(), pixels().end(), 0u); }

    SpriteSet* font_ = nullptr;

private:
    static Result<SoundVoice> recordClick(SoundObject object, uint32_t left, uint32_t right) {
        widgetLog.push_back("click:" + std::to_string(object) + (left == right ? "" : ":uneven"));
        return SoundVoice{};
    }
    static Result<> recordShape(uint32_t shape) {
        widgetLog.push_back("shape:" + std::to_string(shape));
        return {};
    }
    static void recordPosition(int32_t x, int32_t y) {
        widgetLog.push_back("pointer:" + std::to_string(x) + "," + std::to_string(y));
    }
    BlitMembers members_{};

    SlotOverride<decltype(soundServices.sndPlay)> sound_{soundServices.sndPlay, recordClick};
    SlotOverride<decltype(mouseServices.mouseSetShape)> shape_{mouseServices.mouseSetShape, recordShape};
    SlotOverride<decltype(mouseServices.mouseSetPosition)> position_{mouseServices.mouseSetPosition,
                                                                      recordPosition};
};
