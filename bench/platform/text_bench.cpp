// Formatting numbers and converting markup texts, the work behind every
// number and text the game shows or passes to the system.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/markup_text.h"
#include "platform/number_format.h"

namespace {

void BM_NumFormatGrouped(benchmark::State& state) {
    char16_t out[kNumFormatMaxUnits];
    uint32_t value = 1234567;
    for (auto _ : state) {
        benchmark::DoNotOptimize(numFormat(out, value++, 100, 10, 2, kNumSigned | kNumThousands | kNumTerminate));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NumFormatGrouped);

// A 64-character text with a colour item and a bound placeholder.
std::vector<char16_t> sampleText(char16_t* buffer) {
    std::vector<char16_t> text(32, u't');
    text.push_back(markupItem(2));
    text.push_back(markupItem(kMarkupInsert));
    char16_t payload[4];
    markupWrite32(payload, markupTextHandle(buffer));
    markupWrite32(payload + 2, 0);
    text.insert(text.end(), payload, payload + 4);
    text.insert(text.end(), 16, u'u');
    text.push_back(0);
    return text;
}

void BM_TextNarrow(benchmark::State& state) {
    static char16_t fileName[] = u"texte\\error.str";
    const std::vector<char16_t> text = sampleText(fileName);
    char out[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(textNarrow(text.data(), out, sizeof out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextNarrow);

void BM_TextCopy(benchmark::State& state) {
    static char16_t fileName[] = u"texte\\error.str";
    const std::vector<char16_t> text = sampleText(fileName);
    char16_t out[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(textCopy(text.data(), out, sizeof out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextCopy);

}  // namespace
