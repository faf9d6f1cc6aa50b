// The sides' table and history graph: rows by kind for the present sides,
// their texts and numbers, and the stacked shares of each history record.
#include "session/player_gauges.h"

#include <map>

#include "display/colour_table.h"
#include "session_fixture.h"

namespace {

// The gauges at (100, 100)-(400, 300); the graph at (100, 100)-(104, 110).
constexpr WindowTree kPanel{
    Window{.depth = 0, .anchor = kAnchorFill},
    PlayerGauges{{.depth = 1, .windowClass = &playerGaugesClass, .offset = {100, 100, 400, 300}}},
};

// The tests' own side data, which sideOf hands to the gauges. A side missing from the map comes
// back as a default PlayerGaugeSide, which the gauges take as not present.
std::map<uint32_t, PlayerGaugeSide> sides;
PlayerGaugeSide sideOf(uint32_t s) {
    const auto found = sides.find(s);
    return found != sides.end() ? found->second : PlayerGaugeSide{};
}
// Counted in ticks, 128 to a history record in the graph test below.
uint32_t historyLength = 0;
uint32_t lengthOf() { return historyLength; }
HistoryPair pairOf(uint32_t record, uint32_t side) {
    // Side 1 grows with the record, side 3 shrinks, below 0 from record 4 on.
    const auto r = static_cast<int32_t>(record);
    if (side == 1) return {r, 1};
    // Records 0 to 3 give 3, 2, 1, 0, so sides 1 and 3 always add up to 3 there; from record 4 on
    // the value is -5.
    if (side == 3) return {r >= 4 ? -5 : 3 - std::min(r, 3), 1};
    // Far larger than the other values, so a graph that counted an absent side would be visibly
    // wrong.
    return {100, 100};  // not present: never counted
}

// Opens a panel with the gauges over a small text table and three known sides. The routine
// overrides are members, so they are in place before SetUp opens the window and stay until the
// fixture object goes.
class PlayerGaugesTest : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        // The table's texts in slot 0x21: labels, colour names with their
        // colour codes, side names, and the number texts.
        std::map<uint32_t, std::string> texts{
            {0xb0, "score A"},       {0xb1, "score B"},     {0xb2, "colour"},      {0xb3, "total"},
            {0xb4, "players"},       {0xb5, "side"},        {0x73, "cFFFF0000red"}, {0x74, "cFF00FF00green"},
            {0x75, "cFF0000FFblue"}, {0x91, "first side"},  {0x93, "third side"},
            {0xc1, sourcePlaceholder(0) + " made"},         {0xc2, sourcePlaceholder(0) + " lost"},
            {0xc3, sourcePlaceholder(0) + " built"},        {0xc4, sourcePlaceholder(0) + " pts"},
        };
        // Labels of the ten counters, ids 0xb6 to 0xbf.
        for (uint32_t i = 0; i < 10; ++i) texts[0xb6 + i] = "counter " + std::to_string(i);
        std::string source = "gauge texts for tests\r\n#044\r\n";
        // Entries carry no id of their own, so their position gives it. Each unused id gets a
        // filler such as "t0" to keep the later texts in place.
        for (uint32_t i = 0; i <= 0xc4; ++i) {
            const auto t = texts.find(i);
            source += "#<" + (t != texts.end() ? t->second : "t" + std::to_string(i)) + "#>\r\n";
        }
        const std::string image = compileStringTable(source + "#.");
        ASSERT_FALSE(image.empty());
        writeBytes("gauges.str", image);
        ASSERT_TRUE(textLoadTable(u"gauges.str", 0x21));

        // The map and the length outlive a single test, so both are set again before the window
        // opens.
        sides.clear();
        PlayerGaugeSide first{.state = 1, .colour = 0, .scoreA = 150, .scoreB = 20, .names = {u"Ann", u"Bob"}};
        for (uint32_t i = 0; i < 10; ++i) first.counters[i] = 10 + i;
        sides[1] = first;
        // Placed between two present sides: side 3 must then take the second column of the table,
        // with no gap left for side 2.
        sides[2] = PlayerGaugeSide{.state = 0, .colour = 1};  // absent
        sides[3] = PlayerGaugeSide{.state = 2, .colour = 2, .scoreA = -23, .scoreB = 8, .names = {u"Cy"}};
        historyLength = 0;
        winOpen(panel_, nullptr);
    }
    // The cast relies on kPanel's order, where record 1 is the PlayerGauges entry.
    PlayerGauges& gauges() { return static_cast<PlayerGauges&>(*panel_.record(1)); }
    // A changeable copy of the constant tree, so that each test can set rows, state and offset
    // without touching the next one.
    std::remove_const_t<decltype(kPanel)> panel_ = kPanel;

    SlotOverride<decltype(playerGaugeRoutines.side)> side_{playerGaugeRoutines.side, sideOf};
    SlotOverride<decltype(playerGaugeRoutines.historyLength)> length_{playerGaugeRoutines.historyLength, lengthOf};
    SlotOverride<decltype(playerGaugeRoutines.historyPair)> pair_{playerGaugeRoutines.historyPair, pairOf};
};

constexpr TextStyle kLabel = textStyle(1, 0) | 0x1;
constexpr TextStyle kValue = textStyle(2, 0) | 0x2;
constexpr ClipRect kInside{100, 100, 400, 300};

TEST_F(PlayerGaugesTest, TableShowsEachRowKindForThePresentSides) {
    PlayerGauges& g = gauges();
    // kRowNone sits in the middle on purpose: it takes no height, so the players row follows the
    // total directly. Row tops are 100, 126, 152, 230 and 256.
    g.rows = {kRowSide, kRowNone, kRowScoreTotal, kRowPlayers, kRowCounterFirst + 2, kRowColour, 0, 0};
    g.rowCount = 6;
    clearScreen();
    playerGaugesDraw(&g, kScreen);
    // Columns 85 wide from x = 198: centres 240 and 325.
    const std::vector<uint32_t> expected = drawReference([&] {
        const auto label = [&](int32_t top, const char16_t* text) { fontDrawText(194, top + 6, text, kLabel, kInside); };
        const auto value = [&](int32_t column, int32_t top, const char16_t* text, ClipRect clip = kInside) {
            fontDrawText(240 + 85 * column, top + 6, text, kValue, clip);
        };
        label(100, u"side");
        value(0, 100, u"first side");
        value(1, 100, u"third side");
        label(126, u"total");
        // The total adds both scores: 150 + 20 = 170 for side 1 and -23 + 8 = -15 for side 3.
        value(0, 126, u"170 pts");
        value(1, 126, u"-15 pts");  // a score below 0 keeps its sign
        label(152, u"players");
        // Names are clipped to their own cell, 85 wide and 78 high, so a long one can't run into
        // the next column. Each further name goes 26 lower.
        value(0, 152, u"Ann", ClipRect{198, 152, 283, 230});
        fontDrawText(240, 152 + 6 + 26, u"Bob", kValue, ClipRect{198, 152, 283, 230});
        value(1, 152, u"Cy", ClipRect{283, 152, 368, 230});
        label(230, u"counter 2");
        value(0, 230, u"12 built");
        // Side 3 sets no counters, and a 0 is still written out.
        value(1, 230, u"0 built");
        label(256, u"colour");
        value(0, 256, u"cFFFF0000red");
        // Colour 2 takes text 0x75, as the colour names start at 0x73. The text is passed on with
        // its colour code still in front.
        value(1, 256, u"cFF0000FFblue");
    });
    EXPECT_EQ(pixels(), expected);
    // Guards against a false match, where both the gauges and the reference left the screen blank.
    EXPECT_NE(pixels(), drawReference([] {}));
}

TEST_F(PlayerGaugesTest, RowHeightsAndCounterTexts) {
    EXPECT_EQ(playerGaugeRowHeight(kRowNone), 0);
    EXPECT_EQ(playerGaugeRowHeight(kRowNothing), 0);
    // Three lines of 26, one for each name.
    EXPECT_EQ(playerGaugeRowHeight(kRowPlayers), 78);
    EXPECT_EQ(playerGaugeRowHeight(kRowCounterLast), 26);
    EXPECT_EQ(playerGaugeRowHeight(18), 0);

    PlayerGauges& g = gauges();
    // The number text depends on the counter: counter 0 uses "made", counter 1 "lost", and counter
    // 2 in the test above "built".
    g.rows = {kRowCounterFirst, kRowCounterFirst + 1, 0, 0, 0, 0, 0, 0};
    g.rowCount = 2;
    clearScreen();
    playerGaugesDraw(&g, kScreen);
    const std::vector<uint32_t> expected = drawReference([&] {
        fontDrawText(194, 106, u"counter 0", kLabel, kInside);
        fontDrawText(240, 106, u"10 made", kValue, kInside);
        fontDrawText(325, 106, u"0 made", kValue, kInside);
        fontDrawText(194, 132, u"counter 1", kLabel, kInside);
        fontDrawText(240, 132, u"11 lost", kValue, kInside);
        fontDrawText(325, 132, u"0 lost", kValue, kInside);
    });
    EXPECT_EQ(pixels(), expected);
}

TEST_F(PlayerGaugesTest, ColourCodesOfTheColourNames) {
    // Eight hex digits after the c, in either case, are read as one 32-bit value. Text too short
    // for them, empty text and null give 0.
    EXPECT_EQ(playerGaugeColourPixel(u"cFF10a0Ffname"), 0xFF10A0FFu);
    EXPECT_EQ(playerGaugeColourPixel(u"c12"), 0u);
    EXPECT_EQ(playerGaugeColourPixel(u""), 0u);
    EXPECT_EQ(playerGaugeColourPixel(nullptr), 0u);
}

TEST_F(PlayerGaugesTest, GraphStacksTheSharesOfEachRecord) {
    PlayerGauges& g = gauges();
    g.offset = {100, 100, 104, 110};
    // The offset changed after the window was opened, so the layout must run again before drawing
    // uses the new 4 by 10 area.
    winBaseLayout(panel_.root());
    g.state = kPlayerGaugesGraph;
    g.graphColumn = graphColumnFirst;
    historyLength = 4 * 128;  // records 0 to 3 over the 4 columns
    clearScreen();
    playerGaugesDraw(&g, kScreen);
    const uint32_t red = colourToScreen(*displayState.colourTable, 0xFFFF0000u) & 0xffffff;
    const uint32_t blue = colourToScreen(*displayState.colourTable, 0xFF0000FFu) & 0xffffff;
    // Record x: side 1 has x, side 3 has 3 - x, of 3; record 0 of the
    // first values is side 3's alone.
    const int32_t redRows[4] = {0, 3, 6, 10};
    for (int32_t x = 0; x < 4; ++x) {
        for (int32_t y = 0; y < 10; ++y) {
            EXPECT_EQ(screenAt(100 + x, 100 + y), y < redRows[x] ? red : blue) << x << "," << y;
        }
    }
    // The right edge is exclusive, so column 104 stays blank.
    EXPECT_EQ(screenAt(104, 100), 0u);

    // A record whose values are all 0 splits evenly.
    g.graphColumn = graphColumnSecond;  // every second value is 1: even anyway
    historyLength = 0;                  // every column shows record 0
    clearScreen();
    playerGaugesDraw(&g, kScreen);
    // Both sides have 1 of 2, so each gets 5 of the 10 rows: row 4 is the last red one and row 5
    // the first blue.
    EXPECT_EQ(screenAt(100, 104), red);
    EXPECT_EQ(screenAt(100, 105), blue);
    g.graphColumn = graphColumnTotal;
    clearScreen();
    playerGaugesDraw(&g, kScreen);
    // Record 0: side 1 has 0 + 1, side 3 has 3 + 1: 2 of 10 rows.
    EXPECT_EQ(screenAt(101, 101), red);
    EXPECT_EQ(screenAt(101, 102), blue);

    // A value below 0 has no share: records 4 and 6 are side 1's alone.
    g.graphColumn = graphColumnFirst;
    // 1024 ticks over 4 columns is 256 a column, or two records a step, so columns 2 and 3 show
    // records 4 and 6. There side 3's -5 counts as 0 and side 1 fills all 10 rows.
    historyLength = 8 * 128;  // records 0, 2, 4, 6
    clearScreen();
    playerGaugesDraw(&g, kScreen);
    for (int32_t y = 0; y < 10; ++y) {
        EXPECT_EQ(screenAt(102, 100 + y), red) << y;
        EXPECT_EQ(screenAt(103, 100 + y), red) << y;
    }
}

TEST_F(PlayerGaugesTest, NothingWithoutSides) {
    // With an empty map no side is present: the table still draws its row label but no values, and
    // the graph draws nothing at all.
    sides.clear();
    PlayerGauges& g = gauges();
    g.rows = {kRowScoreA, 0, 0, 0, 0, 0, 0, 0};
    g.rowCount = 1;
    clearScreen();
    playerGaugesDraw(&g, kScreen);
    EXPECT_EQ(pixels(), drawReference([] { fontDrawText(194, 106, u"score A", kLabel, kInside); }));
    g.state = kPlayerGaugesGraph;
    g.graphColumn = graphColumnTotal;
    clearScreen();
    playerGaugesDraw(&g, kScreen);
    EXPECT_EQ(pixels(), drawReference([] {}));
}

}  // namespace
