// Feeds arbitrary well-formed markup texts, styles and widths to the text
// measuring, flattening and line layout, including lines walked from a
// layout position set by hand. Every line must move the layout on, and the
// text must come to its last line.
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/font.h"
#include "display/sprite_set.h"
#include "display/sprite_tools.h"
#include "display/text_draw.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

uint32_t stamp() { return 0; }
void noName(char16_t* dest) { std::memset(dest, 0, 64); }

// A font cut from a sheet of 128 cells of varying sizes, one band of 16
// cells per row, background transparent so that the glyphs are trimmed.
SpriteSet* makeFont() {
    constexpr uint32_t kBandWidth = 16 * 9 + 1, kRows = 8 * 13 + 1;
    std::vector<uint8_t> set(0xA00 + 32 + kBandWidth * kRows, 0);
    std::memcpy(set.data(), "gfx", 4);
    storeLe32(&set[0x04], static_cast<uint32_t>(set.size()));
    storeLe32(&set[0xB0], 1);
    storeLe32(&set[0xB4], 1);
    storeLe32(&set[0xB8], 0xA00);
    storeLe32(&set[0x200], 0xFFFF00FF);  // separator
    storeLe32(&set[0x208], 0x00000000);  // background
    storeLe32(&set[0x210], 0xFFFFFFFF);  // ink
    const int32_t entry[8] = {int32_t(kBandWidth), int32_t(kRows), 0, 0xA20, 0, 0, int32_t(kBandWidth), int32_t(kRows)};
    for (uint32_t f = 0; f < 8; ++f) storeLe32(&set[0xA00 + 4 * f], uint32_t(entry[f]));
    uint8_t* pixels = &set[0xA20];
    for (uint32_t c = 0; c < 128; ++c) {
        const uint32_t w = 1 + c % 8, h = 4 + c % 9;
        const uint32_t left = 1 + (c % 16) * 9, top = 1 + (c / 16) * 13;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) pixels[(top + y) * kBandWidth + left + x] = (x + y) % 3 == 0 ? 2 : 1;
    }
    Result<SpriteSet*> font = displayServices.spriteSplitSheet(reinterpret_cast<SpriteSet*>(set.data()), 0);
    if (!font || !displayServices.spritePrepare(*font)) __builtin_trap();
    return *font;
}

char16_t ring[8];
char16_t word[] = u"wor\u8011d ab";

[[maybe_unused]] bool started = [] {
    memInit();
    localeServices.clockTimeStamp.set(stamp);
    localeServices.clockDateStamp.set(stamp);
    localeServices.appComputerName.set(noName);
    fontTable.fonts[0] = makeFont();
    fontTable.fonts[1] = makeFont();
    TextLayoutBuffer = static_cast<char16_t*>(*memoryServices.memAlloc(kTextLayoutChars * 2));
    // Handles 1 to 3 name texts and a picture, so that fuzzed items reach them;
    // the ring inserts itself.
    (void)markupTextHandle(word);
    const char16_t self[] = {u'r', markupItem(kMarkupInsert), 2, 0, 0, 0, 0};
    std::memcpy(ring, self, sizeof self);
    (void)markupTextHandle(ring);
    (void)markupSpriteHandle(fontTable.fonts[0]);
    return true;
}();

// Units from the bytes, cut in front of an item whose payload would not be
// complete, then terminated: the form every text has after loading.
std::vector<char16_t> wellFormed(const uint8_t* data, size_t size) {
    std::vector<char16_t> units;
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    size_t end = 0;
    while (end < units.size() && units[end] != 0) {
        const uint32_t step = markupIsItem(units[end]) ? 1 + markupPayloadUnits(markupCode(units[end])) : 1;
        if (end + step > units.size()) break;
        end += step;
    }
    units.resize(end);
    units.push_back(0);
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const TextStyle style = loadLe32(data);
    const uint32_t width = loadLe16(data + 4);
    const uint32_t start = loadLe16(data + 6) % (kTextLayoutChars + 2);
    const std::vector<char16_t> text = wellFormed(data + 8, size - 8);

    (void)fontTextWidth(text.data(), style);
    (void)fontMeasureWrapped(width, text.data(), style);
    fontDrawWrapped(0, 0, width, text.data(), style, ClipRect{0, 0, 640, 480});  // no screen: layout only

    fontFlatten(text.data());
    layoutPosition = start;
    for (uint32_t lines = 0;; ++lines) {
        if (lines > kTextLayoutChars + 1) __builtin_trap();
        const uint32_t before = layoutPosition;
        const TextLine line = fontNextLine(width);
        if (line.last) break;
        if (layoutPosition <= before) __builtin_trap();
    }
    return 0;
}
