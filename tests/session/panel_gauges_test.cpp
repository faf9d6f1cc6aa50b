// The panel's gauges: the stock bar's pieces, scale and colours, its tooltip
// numbers, and the network transfer's progress bar.
#include "session/panel_gauges.h"

#include "session_fixture.h"

namespace {

// The gauge of the tests at (100, 100)-(200, 106): caps 4 wide, so the inner
// width is 92 from x = 104; the network panel at (100, 200)-(300, 220).
constexpr WindowTree kPanel{
    Window{.depth = 0, .anchor = kAnchorFill},
    PanelGauge{{.depth = 1, .windowClass = &panelGaugeClass, .offset = {100, 100, 200, 106}}, {.scaleUnit = 100}},
    PanelGauge{{.depth = 1,
                .windowClass = &panelGaugeClass,
                .offset = {100, 120, 200, 126},
                .flags = kWinTooltip,
                .state = kGaugeSecondValue,
                .tooltipText = kTextGaugeTip},
               {.valueText = {u'x'}, .capacityText = {u'y'}, .secondText = {u'z'}, .scaleUnit = 100}},
    PanelGauge{{.depth = 1,
                .windowClass = &panelGaugeClass,
                .offset = {100, 140, 200, 146},
                .flags = kWinTooltip,
                .tooltipText = kTextPlainTip},
               {.scaleUnit = 100}},
    NetStatusPanel{{.depth = 1, .windowClass = &netStatusPanelClass, .offset = {100, 200, 300, 220}}},
};
// Positions of the records in kPanel, the root being 0. SetUp and at() rely on the first three
// gauges being PanelGauge records.
enum : std::size_t { kRoot, kGauge, kTipGauge, kPlainTipGauge, kNet };

constexpr int32_t kInnerLeft = 104;
constexpr int32_t kInner = 92;

class PanelGauges : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        // Frames 0 to 2 the caps and middle, 3 to 20 the bar groups' pieces,
        // 21 the mark; each its own colour.
        GfxBuilder builder;
        const auto solid = [&](int32_t w, uint32_t frame) {
            // Each colour channel grows with the frame number without running into the next one:
            // at frame 21 red is 21 * 11 + 16 = 247. Frame 22 would give 258 and overflow, so a
            // larger sheet needs smaller factors.
            builder.image32(w, 6, std::vector<uint32_t>(size_t(w) * 6, 0xff000000u | (frame * 0x0b0705u + 0x102030u)));
        };
        solid(4, 0);
        solid(2, 1);
        solid(4, 2);
        // Each bar group is three frames starting at a multiple of 3: left end, middle, right end.
        // For group 3, frames 3 and 5 are 2 wide, and frame 4, the piece that is tiled, is 1 wide.
        for (uint32_t frame = 3; frame <= 20; ++frame) solid((frame % 3) == 1 ? 1 : 2, frame);
        solid(3, 21);
        sheet_ = loadSet(builder.build());
        ASSERT_NE(sheet_, nullptr);
        winOpen(panel_, nullptr);
        // The sheet exists only at run time, so the constexpr tree cannot name it and each gauge
        // gets it here, before anything is drawn.
        for (std::size_t i : {kGauge, kTipGauge, kPlainTipGauge}) at<PanelGauge>(i).sheet = sheet_;
    }
    template <class T>
    T& at(std::size_t index) {
        return static_cast<T&>(*panel_.record(int32_t(index)));
    }
    // The gauge's pieces as they should be, at the gauge's top.
    std::vector<uint32_t> expected(int32_t y, uint32_t group, int32_t barEnd, std::initializer_list<int32_t> marks) {
        return drawReference([&] {
            Surface* s = displayState.screen;
            displayServices.blitSprite(s, sheet_, 0, 100, y, kScreen);
            displayServices.blitSpriteTiled(s, sheet_, 1, 104, y, 196, kTileOnce, ClipRect{0, 0, 196, 480});
            displayServices.blitSprite(s, sheet_, 2, 196, y, kScreen);
            if (group != 0) {
                // The left end is 2 wide and lies over the cap, so the middle piece starts exactly
                // at the inner edge and the bar's length is measured from there.
                displayServices.blitSprite(s, sheet_, group, kInnerLeft - 2, y, kScreen);
                displayServices.blitSpriteTiled(s, sheet_, group + 1, kInnerLeft, y, barEnd, kTileOnce,
                                                ClipRect{0, 0, barEnd, 480});
                displayServices.blitSprite(s, sheet_, group + 2, barEnd, y, kScreen);
            }
            // The mark is 3 wide, and starting one pixel to the left centres it on m.
            for (int32_t m : marks) displayServices.blitSprite(s, sheet_, kGaugeMarkFrame, m - 1, y, kScreen);
        });
    }
    std::remove_const_t<decltype(kPanel)> panel_ = kPanel;
    SpriteSet* sheet_ = nullptr;
};

TEST(PanelGaugeGroups, ColoursFollowThePercentageInBothDirections) {
    struct Case {
        uint32_t percent;
        bool reverse;
        uint32_t group;
    };
    // The pairs stand on both sides of the limits. Forward, the colour changes from 80 up, and
    // anything past 100 keeps the last group. In reverse both ends count: 0 to 7 and 94 and above
    // give group 18, with group 3 from 40 to 85.
    const Case cases[] = {
        {0, false, 3},    {79, false, 3},  {80, false, 6},  {81, false, 6},  {84, false, 9},  {91, false, 12},
        {95, false, 15},  {96, false, 18}, {400, false, 18}, {0, true, 18},  {7, true, 18},   {8, true, 15},
        {23, true, 12},   {31, true, 9},   {39, true, 6},   {40, true, 3},   {50, true, 3},   {85, true, 3},
        {86, true, 6},    {89, true, 9},   {91, true, 12},  {93, true, 15},  {94, true, 18},  {100, true, 18},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panelGaugeGroup(c.percent, c.reverse), c.group) << c.percent << (c.reverse ? " reverse" : "");
    }
}

TEST_F(PanelGauges, EmptyStockShowsOnlyTheFrameAndTheCapacityMark) {
    PanelGauge& g = at<PanelGauge>(kGauge);
    // The value stays 0, so no bar is expected, not even its end pieces. The mark is at 50 * 92 /
    // 100 = 46 from the inner edge.
    g.capacity = 50;
    clearScreen();
    panelGaugeDraw(&g, kScreen);
    EXPECT_EQ(pixels(), expected(100, 0, 0, {kInnerLeft + 46}));
}

TEST_F(PanelGauges, BarLengthScaleAndColourFollowTheValues) {
    PanelGauge& g = at<PanelGauge>(kGauge);
    struct Case {
        const char* what;
        uint32_t state, value, capacity, unit;
        uint32_t group;
        int32_t barEnd, mark;
    };
    // The scale starts at the unit and is multiplied by 4 until it holds both value and capacity:
    // 10, 40, 160, 640 for a capacity of 200. A value of 150 then ends at 150 * 92 / 640 = 21,
    // rounded down. With value 300 and capacity 100 the value sets the scale: 400 puts the bar's
    // end at 69 and the mark at 23.
    const Case cases[] = {
        {"81% of capacity", 0, 81, 100, 100, 6, kInnerLeft + 74, kInnerLeft + 92},
        {"energy at 50%", kGaugeReverse, 50, 100, 100, 3, kInnerLeft + 46, kInnerLeft + 92},
        {"the scale grows by fours", 0, 150, 200, 10, 3, kInnerLeft + 150 * kInner / 640, kInnerLeft + 200 * kInner / 640},
        {"a value beyond the capacity", 0, 300, 100, 100, 18, kInnerLeft + 300 * kInner / 400, kInnerLeft + 100 * kInner / 400},
        {"a unit of 0 counts as 1", 0, 3, 4, 0, 3, kInnerLeft + 3 * kInner / 4, kInnerLeft + kInner},
        {"no capacity: full colours", kGaugeReverse, 5, 0, 100, 18, kInnerLeft + 5 * kInner / 100, kInnerLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One gauge serves all the cases, so every field that matters is set anew each round and
        // nothing carries over.
        g.state = c.state;
        g.value = c.value;
        g.capacity = c.capacity;
        g.scaleUnit = c.unit;
        clearScreen();
        panelGaugeDraw(&g, kScreen);
        EXPECT_EQ(pixels(), expected(100, c.group, c.barEnd, {c.mark}));
    }
}

TEST_F(PanelGauges, SecondValueGetsItsMarkAndLimitsThePercentage) {
    PanelGauge& g = at<PanelGauge>(kTipGauge);
    g.value = 50;
    g.capacity = 100;
    g.secondValue = 60;  // 50 of 60: 83%
    clearScreen();
    panelGaugeDraw(&g, kScreen);
    // 83% lies in group 6, which ends below 84; measured against the capacity, 50% would give
    // group 3. The second value changes the colour but not the scale: the bar still ends at 50 *
    // 92 / 100 = 46, and the second mark is at 60 * 92 / 100 = 55.
    EXPECT_EQ(pixels(), expected(120, 6, kInnerLeft + 46, {kInnerLeft + 92, kInnerLeft + 55}));
}

TEST_F(PanelGauges, TooltipShowsTheNumbersOfTheLastDrawing) {
    PanelGauge& g = at<PanelGauge>(kTipGauge);
    // The tree fills the three buffers with x, y and z. None of them shows here, so they were
    // emptied before the first drawing.
    EXPECT_EQ(filled(kTextGaugeTip), " of , ") << "the buffers start empty";
    g.value = 50;
    g.capacity = 1000;
    g.secondValue = 60;
    // Drawing is what writes the numbers into the tooltip's buffers. A changed value reaches the
    // tooltip with the next draw, not before.
    panelGaugeDraw(&g, kScreen);
    EXPECT_EQ(filled(kTextGaugeTip), "50 of 1000, 60");

    PanelGauge& plain = at<PanelGauge>(kPlainTipGauge);
    plain.value = 7;
    plain.capacity = 9;
    plain.secondValue = 5;
    panelGaugeDraw(&plain, kScreen);
    // This gauge lacks kGaugeSecondValue, and its second value of 5 does not turn up in the text.
    EXPECT_EQ(filled(kTextPlainTip), "7 of 9");
}

// The figures are a global because the slot takes a plain function, which cannot capture a test's
// local table.
NetTransferFigures figures;
NetTransferFigures currentFigures() { return figures; }

TEST_F(PanelGauges, NetworkPanelShowsTheTransferUntilItIsDone) {
    SlotOverride<decltype(netStatusRoutines.transferFigures)> source{netStatusRoutines.transferFigures, currentFigures};
    Gauge& net = at<Gauge>(kNet);
    struct Case {
        const char* what;
        NetTransferFigures figures;
        bool shown;
        uint32_t maximum, value;
    };
    // A client shows total - remaining, 100 - 40 = 60, and more remaining than the total counts as
    // 0 instead of wrapping around. A host shows leastReceived out of offered, and needs more than
    // one participant and someone who has not got everything yet.
    const Case cases[] = {
        {"client under way", {.client = true, .total = 100, .remaining = 40}, true, 100, 60},
        {"client with nothing to fetch", {.client = true}, false, 0, 0},
        {"client done", {.client = true, .total = 100, .remaining = 0}, false, 0, 0},
        {"client with more to come than the total", {.client = true, .total = 100, .remaining = 140}, true, 100, 0},
        {"host with three present", {.offered = 300, .leastReceived = 120, .participants = 3}, true, 300, 120},
        {"host alone", {.offered = 300, .leastReceived = 0, .participants = 1}, false, 0, 0},
        {"host, everyone has it", {.offered = 300, .leastReceived = 300, .participants = 2}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        figures = c.figures;
        clearScreen();
        netStatusPanelDraw(&net, kScreen);
        const std::vector<uint32_t> reference = drawReference([&] {
            if (!c.shown) return;
            // The reference works on a copy, so the range and value set here do not reach the
            // panel under test.
            Gauge shown = net;
            shown.minimum = 0;
            shown.maximum = c.maximum;
            shown.value = c.value;
            gaugeDraw(&shown, kScreen);
        });
        EXPECT_EQ(pixels(), reference);
        if (c.shown) {
            // Makes sure that a shown bar leaves pixels at all, as two blank screens would also
            // compare equal.
            EXPECT_NE(pixels(), drawReference([] {}));
        }
    }
}

}  // namespace
