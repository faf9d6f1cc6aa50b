// Lists: drawing one visible page costs the same however long the list is;
// the exchange sort grows with the square of the rows, which the game keeps
// to catalogues and saved games.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "display/display_state.h"
#include "display/soft_driver.h"
#include "gui/scroll_view.h"
#include "gui/text_list.h"
#include "platform/memory.h"

namespace {

// The benchmark library calls a benchmark function several times, for each argument and while it
// settles on an iteration count, so the static flag lets the setup run only once.
void startDisplay() {
    static bool started = false;
    // Static because ScreenSurface keeps a bare pointer to these pixels after the function
    // returns.
    static std::vector<uint32_t> pixels(640 * 480);
    if (started) return;
    started = true;
    memInit();
    dispSetPixelFormat(0xFF0000u, 0x00FF00u, 0x0000FFu);
    (void)dispSetModeSoft(640, 480, 32, 0);
    ScreenSurface = Surface{640, 480, 4, pixels.data()};
    displayState.screen = &ScreenSurface;
    displayState.width = 640;
    displayState.height = 480;
}

std::vector<std::u16string> entryTexts(int64_t count) {
    std::vector<std::u16string> texts;
    for (int64_t i = 0; i < count; ++i) {
        // 7919 is prime, so for a count that is not a multiple of it each number from 0 to count -
        // 1 comes up once, out of order. With 64 entries the numbers start 0, 47, 30, 13, 60.
        const std::string n = "Saved game " + std::to_string((i * 7919) % count);
        texts.emplace_back(n.begin(), n.end());
    }
    return texts;
}

void BM_TextListDrawPage(benchmark::State& state) {
    startDisplay();
    const std::vector<std::u16string> texts = entryTexts(state.range(0));
    std::vector<const char16_t*> items;
    // The items point into the strings, so texts must stay alive and unchanged for as long as the
    // list is drawn.
    for (const std::u16string& t : texts) items.push_back(t.c_str());
    TextList list{};
    list.windowClass = &textListClass;
    list.x0 = 100;
    list.x1 = 300;
    // The page's top at y = 100 lies 1100 pixels below y0, which is 100 rows of 11. The 110 pixel
    // high page therefore shows rows 100 to 109, and the selected row 100 is among them.
    list.y0 = -1000;  // scrolled well into the list
    list.items = items.data();
    list.count = static_cast<uint32_t>(items.size());
    list.rowHeight = 11;
    list.y1 = list.y0 + 11 * int32_t(list.count);
    list.selection = 100;
    const ClipRect page{100, 100, 300, 210};
    for (auto _ : state) textListDraw(&list, page);
}
BENCHMARK(BM_TextListDrawPage)->Arg(200)->Arg(100000);

struct Row {
    char16_t name[24];
};

void BM_ColumnListSortText(benchmark::State& state) {
    const std::vector<std::u16string> texts = entryTexts(state.range(0));
    std::vector<Row> records(texts.size());
    // copy() writes no terminator; at most 23 units go in, so the last unit keeps the zero it got
    // when records was created.
    for (size_t i = 0; i < texts.size(); ++i) texts[i].copy(records[i].name, 23);
    std::vector<const void*> rows;
    for (const Row& r : records) rows.push_back(&r);
    ColumnList list{};
    list.rows = rows.data();
    list.count = static_cast<uint32_t>(rows.size());
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the pointers back into record order outside the timing, so that no pass starts from
        // rows an earlier one has already sorted.
        for (size_t i = 0; i < records.size(); ++i) rows[i] = &records[i];
        state.ResumeTiming();
        columnListSortText(&list, 0);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ColumnListSortText)->Arg(16)->Arg(64)->Arg(256)->Complexity(benchmark::oNSquared);

}  // namespace
