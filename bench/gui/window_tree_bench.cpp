// Layout and hit tests over a screen the size of the in-game panel: a root
// with 20 groups of 15 buttons each.
#include <benchmark/benchmark.h>

#include <utility>

#include "display/display_state.h"
#include "gui/gui_state.h"
#include "gui/input_routing.h"
#include "gui/window_ops.h"

namespace {

constexpr int kGroups = 20;
constexpr int kButtons = 15;

// Record n of the tree: the root, then each group followed by its buttons.
constexpr Window panelRecord(std::size_t n) {
    if (n == 0) return Window{.depth = 0, .anchor = kAnchorFill};
    // Each group takes 16 records, itself and its 15 buttons, and the root takes record 0. Record
    // 17 gives group 1, within 0, the group itself; record 18 gives its first button.
    const int group = int(n - 1) / (kButtons + 1);
    const int within = int(n - 1) % (kButtons + 1);
    if (within == 0) {
        // Groups stand in 5 columns and 4 rows with 4 pixels between them. The last one, group 19,
        // starts at 508, 358 and ends at 630, 472, still inside 640 x 480.
        const int x = 4 + (group % 5) * 126, y = 4 + (group / 5) * 118;
        return Window{.depth = 1, .offset = {x, y, x + 122, y + 114}};
    }
    // Buttons stand 5 to a row in 3 rows, and their offsets start again from 2 in each group. The
    // last one ends at 120, 108, within the group's 122 x 114.
    const int b = within - 1, x = 2 + (b % 5) * 24, y = 2 + (b / 5) * 36;
    return Window{.depth = 2, .offset = {x, y, x + 22, y + 34}, .flags = kWinTabStop};
}

template <std::size_t... I>
consteval auto panelTree(std::index_sequence<I...>) {
    return WindowTree{panelRecord(I)...};
}

auto panel = panelTree(std::make_index_sequence<1 + kGroups * (kButtons + 1)>{});

void openPanel() {
    displayState.width = 640;
    displayState.height = 480;
    // The benchmarks share one panel and run repeatedly, so it is opened only when it is not
    // already the top window.
    if (guiState.topWindow != panel.root()) winOpen(panel, nullptr);
}

void BM_HitTest(benchmark::State& state) {
    openPanel();
    int32_t x = 0;
    for (auto _ : state) {
        // 37 and 640 share no factor, so x visits all 640 columns before it repeats, and the
        // points spread over the whole screen: 37, 111, then 74, 222.
        x = (x + 37) % 640;
        benchmark::DoNotOptimize(panel.root()->windowClass->hitTest(panel.root(), x, (x * 3) % 480));
    }
}
BENCHMARK(BM_HitTest);

void BM_Relayout(benchmark::State& state) {
    openPanel();
    for (auto _ : state) winRelayoutAll();
    state.SetItemsProcessed(state.iterations() * int64_t(panel.size()));
}
BENCHMARK(BM_Relayout);

void BM_FocusWalk(benchmark::State& state) {
    openPanel();
    // Record 2 is the first button of the first group, the first window with a tab stop.
    winSetFocus(&panel.get<2>());
    for (auto _ : state) winFocusNext();
}
BENCHMARK(BM_FocusWalk);

}  // namespace
