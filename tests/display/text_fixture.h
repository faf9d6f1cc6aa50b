// Text tests: the two test fonts cut from their sheets by the sheet cutter
// and prepared, the layout buffer, and a blitter that records what the text
// routines ask the display to draw.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/font.h"
#include "display/text_draw.h"
#include "platform/markup_builder.h"
#include "sheet_builder.h"
#include "tools_fixture.h"

// One call of blitSpriteTinted (a glyph or its shadow) or of blitSprite (a
// picture, colour 0).
struct Blit {
    const SpriteSet* set;
    uint32_t image;
    uint32_t colour;
    int32_t x;
    int32_t y;
    bool operator==(const Blit&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Blit& b) {
    return out << "{image " << b.image << " colour " << std::hex << b.colour << std::dec << " at " << b.x << ", "
               << b.y << "}";
}

class TextTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        fontTable = FontTable{};
        textDrawState = TextDrawState{};
        fonts_[0] = cutFont(font0Cells());
        fonts_[1] = cutFont(font1Cells());
        Result<void*> buffer = memoryServices.memAlloc(kTextLayoutChars * 2);
        ASSERT_TRUE(buffer.has_value());
        TextLayoutBuffer = static_cast<char16_t*>(*buffer);
        fontTable.fonts[0] = fonts_[0];
        fontTable.fonts[1] = fonts_[1];
        blits().clear();
    }
    void TearDown() override {
        fontTable = FontTable{};
        TextLayoutBuffer = nullptr;
        layoutPosition = 0;
        ToolsTest::TearDown();
    }

    Result<SpriteSet*> cutFontSet(const std::vector<GlyphCell>& cells) {
        SpriteSet* sheet = inHeap<SpriteSet>(fontSheet(cells));
        Result<SpriteSet*> font = displayServices.spriteSplitSheet(sheet, 0);
        (void)memoryServices.memFree(sheet);
        if (font) (void)displayServices.spritePrepare(*font);
        return font;
    }
    SpriteSet* cutFont(const std::vector<GlyphCell>& cells) {
        Result<SpriteSet*> font = cutFontSet(cells);
        EXPECT_TRUE(font.has_value());
        return font.value_or(nullptr);
    }

    // Draws through the recording blitters into a small screen.
    void record() {
        Result<Surface*> screen = displayServices.dispCreateSurface(4, 4, 4);
        ASSERT_TRUE(screen.has_value());
        displayState.screen = *screen;
        tinted_.emplace(displayServices.blitSpriteTinted, recordTinted);
        plain_.emplace(displayServices.blitSprite, recordPlain);
    }

    static std::vector<Blit>& blits() {
        static std::vector<Blit> list;
        return list;
    }

    static constexpr ClipRect kNoClip{-100000, -100000, 100000, 100000};
    SpriteSet* fonts_[2] = {};

private:
    static void recordTinted(Surface*, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x, int32_t y,
                             ClipRect) {
        blits().push_back({set, image, colour, x, y});
    }
    static void recordPlain(Surface*, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect) {
        blits().push_back({set, image, 0, x, y});
    }
    std::optional<SlotOverride<decltype(displayServices.blitSpriteTinted)>> tinted_;
    std::optional<SlotOverride<decltype(displayServices.blitSprite)>> plain_;
};

// A picture set: image 0 is 3 × 20, image 1 is 2 × 4, both opaque.
inline Bytes pictureSet() {
    return GfxBuilder()
        .image32(3, 20, std::vector<uint32_t>(60, 0xFF3060C0))
        .image32(2, 4, std::vector<uint32_t>(8, 0xFFC06030))
        .build();
}
