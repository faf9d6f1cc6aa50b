// The message lines: adding into the oldest slot, the newest-first collect
// with its age limit and its cap, the swap, dropping the oldest line, and
// long lines cut to a slot.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "session/message_lines.h"
#include "session/panel_pictures.h"
#include "session/panel_window.h"

namespace {

class MessageLinesTest : public testing::Test {
protected:
    void SetUp() override {
        messageLines = MessageLines{};
        block_.fill(u'?');
        msgLineSetBuffer(block_.data());
    }
    void TearDown() override {
        msgLineSetBuffer(nullptr);
        messageLines = MessageLines{};
    }

    static std::vector<std::u16string> shown(const PanelHotspot& panel) {
        std::vector<std::u16string> lines;
        for (uint32_t i = 0; i < panel.lineCount; ++i) lines.emplace_back(panel.lines[i]);
        return lines;
    }
    // Collects into a fresh panel and gives its lines.
    static std::vector<std::u16string> collect(uint32_t max = kHotspotMaxLines) {
        PanelHotspot panel{};
        msgLineCollect(&panel, max);
        return shown(panel);
    }
    static void post(const std::u16string& text) { msgLinePost(text.c_str()); }

    std::array<char16_t, kMessageLinesBlockBytes / 2> block_{};
};

TEST_F(MessageLinesTest, SetUpEmptiesEverySlot) {
    for (uint32_t i = 0; i < kMessageLineSlots; ++i) {
        EXPECT_EQ(messageLines.stamp[i], 0u);
        EXPECT_EQ(std::u16string(msgLineText(i)), u"");
    }
    EXPECT_TRUE(collect().empty());
}

TEST_F(MessageLinesTest, LinesComeNewestFirstAndTheNinthReplacesTheOldest) {
    for (int i = 1; i <= 9; ++i) post(u"line " + std::u16string(1, char16_t(u'0' + i)));
    EXPECT_EQ(collect(), (std::vector<std::u16string>{u"line 9", u"line 8", u"line 7", u"line 6", u"line 5",
                                                      u"line 4", u"line 3", u"line 2"}));
}

TEST_F(MessageLinesTest, AddTakesTheSmallestStampAndOfEqualOnesTheLaterSlot) {
    msgLineAdd(u"first");
    EXPECT_EQ(std::u16string(msgLineText(7)), u"first");
    EXPECT_EQ(messageLines.stamp[7], 1u);
    // Adding does not advance the clock: the next empty slot before it.
    msgLineAdd(u"second");
    EXPECT_EQ(std::u16string(msgLineText(6)), u"second");
    EXPECT_EQ(messageLines.stamp[6], 1u);
    EXPECT_EQ(messageLines.clock, 1u);
}

TEST_F(MessageLinesTest, ALineLivesFor256CollectsAfterItsPost) {
    post(u"hello");  // stamped 1, the clock then 2
    for (int tick = 1; tick <= 255; ++tick) ASSERT_EQ(collect().size(), 1u) << tick;
    EXPECT_EQ(collect(), std::vector<std::u16string>{u"hello"});  // at clock 257 = stamp + 256
    EXPECT_TRUE(collect().empty());
    EXPECT_EQ(messageLines.stamp[0], 0u);
    EXPECT_EQ(std::u16string(msgLineText(0)), u"");
}

TEST_F(MessageLinesTest, OlderLinesAgeOutWhileNewerOnesStay) {
    post(u"old");
    for (int tick = 0; tick < 200; ++tick) collect();
    post(u"new");
    for (int tick = 0; tick < 60; ++tick) collect();
    EXPECT_EQ(collect(), std::vector<std::u16string>{u"new"});
}

TEST_F(MessageLinesTest, ACollectHandsOverAtMostMaxAndEmptiesTheRest) {
    for (const char16_t* text : {u"a", u"b", u"c", u"d", u"e"}) post(text);
    EXPECT_EQ(collect(3), (std::vector<std::u16string>{u"e", u"d", u"c"}));
    EXPECT_EQ(collect(), (std::vector<std::u16string>{u"e", u"d", u"c"}));
    EXPECT_TRUE(collect(0).empty());
    EXPECT_TRUE(collect().empty());
}

TEST_F(MessageLinesTest, ACollectWithoutAPanelKeepsTheLines) {
    post(u"a");
    post(u"b");
    msgLineCollect(nullptr, kHotspotMaxLines);
    EXPECT_EQ(collect(), (std::vector<std::u16string>{u"b", u"a"}));
}

TEST_F(MessageLinesTest, SwapExchangesStampsAndWholeTexts) {
    msgLineAdd(u"long text here");
    ++messageLines.clock;
    msgLineAdd(u"x");
    msgLineSwap(6, 7);
    EXPECT_EQ(std::u16string(msgLineText(6)), u"long text here");
    EXPECT_EQ(std::u16string(msgLineText(7)), u"x");
    EXPECT_EQ(messageLines.stamp[6], 1u);
    EXPECT_EQ(messageLines.stamp[7], 2u);
    msgLineSwap(7, 8);  // no such slot: nothing
    EXPECT_EQ(std::u16string(msgLineText(7)), u"x");
}

TEST_F(MessageLinesTest, DropOldestEmptiesTheSmallestStampAndOfEqualOnesTheLaterSlot) {
    msgLineDropOldest();  // all empty: nothing
    msgLineAdd(u"a");     // slot 7, stamp 1
    msgLineAdd(u"b");     // slot 6, stamp 1
    ++messageLines.clock;
    msgLineAdd(u"c");  // slot 5, stamp 2
    msgLineDropOldest();
    EXPECT_EQ(messageLines.stamp[7], 0u);
    EXPECT_EQ(std::u16string(msgLineText(6)), u"b");
    msgLineDropOldest();
    EXPECT_EQ(messageLines.stamp[6], 0u);
    EXPECT_EQ(collect(), std::vector<std::u16string>{u"c"});
}

// A line of 127 characters fits a slot whole; a longer one is cut the way
// every text copy cuts, giving up the last character that fitted.
TEST_F(MessageLinesTest, LongLinesAreCutToASlot) {
    struct Case {
        size_t length;
        size_t kept;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{126, 126}, Case{127, 127}, Case{128, 126}, Case{400, 126}}) {
        std::u16string text;
        for (size_t i = 0; i < c.length; ++i) text += char16_t(u'a' + i % 26);
        post(text);
        const std::vector<std::u16string> lines = collect();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), text.substr(0, c.kept)) << c.length;
    }
    // The slots next to a cut line keep their texts.
    EXPECT_EQ(collect().size(), 6u);
}

TEST_F(MessageLinesTest, WithoutABlockNothingHappens) {
    msgLineSetBuffer(nullptr);
    post(u"lost");
    msgLineDropOldest();
    PanelHotspot panel{};
    panel.lineCount = 3;
    msgLineCollect(&panel, kHotspotMaxLines);
    EXPECT_EQ(panel.lineCount, 0u);
    EXPECT_EQ(std::u16string(msgLineText(0)), u"");
}

}  // namespace
