#include "display/font.h"

#include "display/display_services.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/string_table.h"

FontTable fontTable{};
TextDrawState textDrawState{};
char16_t* TextLayoutBuffer = nullptr;
uint32_t layoutPosition = 0;

namespace {

// The sets and the layout buffer are in the heap: when it goes there are no
// fonts until the next fontInit, which must not free the old sets there.
MemShutdownReset fontsReset{[] {
    fontTable = FontTable{};
    TextLayoutBuffer = nullptr;
    layoutPosition = 0;
}};

}  // namespace

void fontInit() {
    memOnShutdown(fontsReset);
    // The loader lower-cases the name in place, so each call gets its own copy.
    char16_t names[kFontCount][20] = {u"engine\\font.gfx", u"engine\\fontk.gfx"};
    for (uint32_t n = 0; n < kFontCount; ++n) {
        if (fontTable.fonts[n] != nullptr) displayServices.spriteFree(fontTable.fonts[n]);
        fontTable.fonts[n] = nullptr;
        Result<SpriteSet*> font = displayServices.spriteLoad(names[n]);
        if (!errCheck(font)) return;
        fontTable.fonts[n] = *font;
    }
    if (TextLayoutBuffer == nullptr) {
        Result<void*> buffer = memoryServices.memAlloc(kTextLayoutChars * sizeof(char16_t));
        if (!errCheck(buffer)) return;
        TextLayoutBuffer = static_cast<char16_t*>(*buffer);
        TextLayoutBuffer[0] = 0;
    }
    layoutPosition = 0;
    // From here on text overrides can be registered.
    textCreateOverrideCache();
}

const SpriteSet* fontSet(uint32_t font) { return font < kFontCount ? fontTable.fonts[font] : nullptr; }

uint32_t fontLineHeight(uint32_t font) {
    const std::optional<ImageSize> size = displayServices.spriteImageSize(fontSet(font), 0);
    return size && size->height > 0 ? static_cast<uint32_t>(size->height) : 0;
}

uint32_t fontGlyphWidth(uint32_t font, uint32_t character) {
    const std::optional<ImageSize> size = displayServices.spriteImageSize(fontSet(font), character);
    return size && size->width > 0 ? static_cast<uint32_t>(size->width) : 0;
}

TextExtent fontCharWidth(uint32_t character) {
    return {fontGlyphWidth(textDrawState.font, character), fontLineHeight(textDrawState.font)};
}

TextExtent fontCharWidthStyled(uint32_t character, TextStyle style) {
    const uint32_t font = textStyleFont(style);
    return {fontGlyphWidth(font, character), fontLineHeight(font)};
}
