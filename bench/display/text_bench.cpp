// Measuring and laying out texts, the work behind every label, button and
// text box on every frame, and cutting a font from its sheet.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/font.h"
#include "display/sprite_tools.h"
#include "display/text_draw.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

uint32_t stamp() { return 0; }
void noName(char16_t* dest) { std::memset(dest, 0, 64); }

// A sheet of 128 glyph cells, 16 to a band, 4 to 8 pixels wide and 10 high.
std::vector<uint8_t> fontSheet() {
    constexpr uint32_t kWidth = 16 * 9 + 1, kRows = 8 * 11 + 1;
    std::vector<uint8_t> set(0xA00 + 32 + kWidth * kRows, 0);
    std::memcpy(set.data(), "gfx", 4);
    storeLe32(&set[0x04], static_cast<uint32_t>(set.size()));
    storeLe32(&set[0xB0], 1);
    storeLe32(&set[0xB4], 1);
    storeLe32(&set[0xB8], 0xA00);
    storeLe32(&set[0x200], 0xFFFF00FF);
    storeLe32(&set[0x210], 0xFFFFFFFF);
    const uint32_t entry[8] = {kWidth, kRows, 0, 0xA20, 0, 0, kWidth, kRows};
    for (uint32_t f = 0; f < 8; ++f) storeLe32(&set[0xA00 + 4 * f], entry[f]);
    uint8_t* pixels = &set[0xA20];
    for (uint32_t c = 0; c < 128; ++c) {
        const uint32_t w = 4 + c % 5, left = 1 + (c % 16) * 9, top = 1 + (c / 16) * 11;
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < w; ++x) pixels[(top + y) * kWidth + left + x] = (x > 0 && y > 1) ? 2 : 1;
    }
    return set;
}

[[maybe_unused]] bool started = [] {
    memInit();
    localeServices.clockTimeStamp.set(stamp);
    localeServices.clockDateStamp.set(stamp);
    localeServices.appComputerName.set(noName);
    return true;
}();

// The fonts and the layout buffer, made again at the start of every text
// benchmark in a fresh heap: another benchmark of the program may have
// started a heap of its own or given its heap back, which would leave blocks
// made once dangling.
void startText() {
    memInit();
    std::vector<uint8_t> sheet = fontSheet();
    for (SpriteSet*& font : fontTable.fonts) {
        font = *displayServices.spriteSplitSheet(reinterpret_cast<SpriteSet*>(sheet.data()), 0);
        (void)displayServices.spritePrepare(font);
    }
    TextLayoutBuffer = static_cast<char16_t*>(*memoryServices.memAlloc(kTextLayoutChars * 2));
}

// Words of 3 to 9 letters with a colour change and a font change now and
// then, as a help text has them.
std::vector<char16_t> paragraph(uint32_t words) {
    std::vector<char16_t> text;
    for (uint32_t w = 0; w < words; ++w) {
        if (w % 7 == 3) text.push_back(markupItem(w % 2));
        if (w % 11 == 5) text.push_back(markupItem(kMarkupFont0 + w % 2));
        for (uint32_t k = 0; k < 3 + w % 7; ++k) text.push_back(static_cast<char16_t>(u'a' + (w + k) % 26));
        text.push_back(u' ');
    }
    text.push_back(0);
    return text;
}

void BM_FontTextWidth(benchmark::State& state) {
    startText();
    const std::vector<char16_t> line = paragraph(10);
    for (auto _ : state) benchmark::DoNotOptimize(fontTextWidth(line.data(), 0));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_FontTextWidth);

void BM_FontMeasureWrapped(benchmark::State& state) {
    startText();
    const std::vector<char16_t> text = paragraph(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(fontMeasureWrapped(200, text.data(), 0));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FontMeasureWrapped)->Arg(100)->Arg(1000);

void BM_SpriteSplitFontSheet(benchmark::State& state) {
    startText();
    std::vector<uint8_t> sheet = fontSheet();
    for (auto _ : state) {
        Result<SpriteSet*> font = displayServices.spriteSplitSheet(reinterpret_cast<SpriteSet*>(sheet.data()), 0);
        benchmark::DoNotOptimize(font);
        if (font) (void)memoryServices.memFree(*font);
    }
}
BENCHMARK(BM_SpriteSplitFontSheet);

}  // namespace
