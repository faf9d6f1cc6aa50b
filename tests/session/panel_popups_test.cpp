// The popups' grids and button orders, the option technologies a type file
// names, the player list's name lines and the chat line's cheat phrase.
#include "session/panel_popups.h"

#include <gtest/gtest.h>

#include <set>

#include "session/command_handlers.h"
#include "support/slot_override.h"
#include "session/panel_events.h"
#include "session/panel_update.h"
#include "session/session_control.h"
#include "world/object_types.h"
#include "engine3d/camera.h"
#include "platform/services.h"

namespace {

// Four columns are filled before a second row starts, and columns grow past four only when four
// times the row limit is too small. With limit 6, 5 entries give 4 by 2 and 24 give 4 by 6, but 25
// need a fifth column, and ceil(25 / 5) is 5 rows. No entries still give one row, with no column.
TEST(PanelPopups, GridLayoutFollowsTheRowLimit) {
    struct Case {
        uint32_t n, limit;
        PopupGrid grid;
    };
    const Case cases[] = {
        {0, 6, {0, 1}},  {3, 6, {3, 1}},  {4, 6, {4, 1}},  {5, 6, {4, 2}},  {24, 6, {4, 6}},
        {25, 6, {5, 5}}, {48, 6, {8, 6}}, {29, 7, {5, 6}}, {28, 7, {4, 7}}, {42, 7, {6, 7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popupGridLayout(c.n, c.limit), c.grid) << c.n << " entries, " << c.limit << " rows";
    }
    EXPECT_EQ(popupSingleColumn(5), (PopupGrid{1, 5}));
}

// popupButtonFor and popupEntryOf must undo each other for every column count, or a click would
// act on another entry than the one drawn. An entry without a button at that column count is
// skipped, so the fixed cases after the loop pin real buttons.
TEST(PanelPopups, EntriesGoFromTheBottomRightAndEveryButtonAtMostOnce) {
    struct Case {
        PopupKind kind;
        uint32_t buttons, maxColumns;
    };
    for (const Case c : {Case{PopupKind::production, kProductionButtons, 8}, Case{PopupKind::factory, kFactoryButtons, 6},
                         Case{PopupKind::construction, kConstructionButtons, 4}}) {
        for (uint32_t columns = 1; columns <= c.maxColumns; ++columns) {
            std::set<uint32_t> used;
            for (uint32_t i = 0; i < c.buttons; ++i) {
                const std::optional<uint32_t> b = popupButtonFor(c.kind, columns, i);
                if (!b) continue;
                // The insert fails if an earlier entry of the same column count already has this
                // button.
                EXPECT_TRUE(used.insert(*b).second);
                EXPECT_EQ(popupEntryOf(c.kind, columns, *b), i);
            }
        }
    }
    // Three pending constructions in one row: entry 0 at the right.
    EXPECT_EQ(popupButtonFor(PopupKind::construction, 3, 0), 0u);
    EXPECT_EQ(popupButtonFor(PopupKind::construction, 3, 2), 2u);
    EXPECT_EQ(popupEntryOf(PopupKind::construction, 3, 3), std::nullopt);  // column 3 is not shown
}

// A total of zero or less gives no percentage, which also avoids the division. 1 of 3 is cut to
// 33. 0x7fffffff of 1 would be a hundred times the int32 range, so the result is held at
// 0x7fffffff instead of wrapping negative.
TEST(PanelPopups, ProgressOfAProducerWithoutATotalIsNone) {
    EXPECT_EQ(popupProgressPercent(5, 0), std::nullopt);
    EXPECT_EQ(popupProgressPercent(5, -3), std::nullopt);
    EXPECT_EQ(popupProgressPercent(1, 3), 33);
    EXPECT_EQ(popupProgressPercent(0x7fffffff, 1), 0x7fffffff);
}

// Option 1 is read from animateWhileResearching and option n from 2 to 28 from opaque1CC[n - 2],
// so 28 reads index 26. The value 255 is still accepted, while 256 and 0xffffffff give 0. An
// option number of 0 or 29 and a null type give 0 as well.
TEST(PanelEvents, OptionTechnologiesBeyondTheTableAreNone) {
    ObjectType type{};
    type.animateWhileResearching = 7;
    type.opaque1CC[0] = 9;
    type.opaque1CC[26] = 255;
    type.opaque1CC[5] = 256;
    type.opaque1CC[6] = 0xffffffffu;
    EXPECT_EQ(objTypeOptionTech(&type, 1), 7u);
    EXPECT_EQ(objTypeOptionTech(&type, 2), 9u);
    EXPECT_EQ(objTypeOptionTech(&type, 28), 255u);
    EXPECT_EQ(objTypeOptionTech(&type, 7), 0u);
    EXPECT_EQ(objTypeOptionTech(&type, 8), 0u);
    EXPECT_EQ(objTypeOptionTech(&type, 0), 0u);
    EXPECT_EQ(objTypeOptionTech(&type, 29), 0u);
    EXPECT_EQ(objTypeOptionTech(nullptr, 1), 0u);
}

TEST(PanelEvents, TheCheatPhraseIsASettingWithTheGamesDefault) {
    // Building the string from the bare pointer stops at the terminator, so the size of 31 also
    // shows that the setting is terminated right after the phrase.
    const std::u16string phrase(panelSettings.cheatPhrase.data());
    EXPECT_EQ(phrase, u"Ei kleine Wolke, bleib doch da!");
    EXPECT_EQ(phrase.size(), 31u);
}

// The length of exactly 20 units is what the buffer sizes of the next test are worked out from.
const char16_t* longName(uint32_t) { return u"ABCDEFGHIJKLMNOPQRST"; }

// Eight names take 160 units and the seven separators 14, two each. In 100 units four names fit
// (86), but a fifth would need 108. One name needs 21 with its terminator, so 20 units hold none.
TEST(PanelStats, NameLinesNeverOverflowTheirBuffer) {
    SlotOverride<decltype(sessionPeerRoutines.participantName)> names{sessionPeerRoutines.participantName, longName};
    const uint32_t participants[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // Eight names of 20 characters with their separators fill 174 places;
    // a smaller buffer takes the names that fit whole and no more.
    for (const uint32_t units : {uint32_t{kPlayerNamesBytes / 2}, 100u, 21u, 20u}) {
        // The eight extra units behind the largest buffer are guards: with the '#' fill, a write
        // at or past the given size shows up at every size tried.
        std::array<char16_t, kPlayerNamesBytes / 2 + 8> out{};
        out.fill(u'#');
        const uint32_t written = statsJoinNames(out.data(), units, participants, 8);
        EXPECT_EQ(written, units == kPlayerNamesBytes / 2 ? 8u : units == 100u ? 4u : units == 21u ? 1u : 0u) << units;
        for (uint32_t i = units; i < out.size(); ++i) EXPECT_EQ(out[i], u'#') << units;
        // Even with no name written the line must be terminated inside the buffer, or this string
        // would run on into the '#' fill.
        const std::u16string line(out.data());
        EXPECT_LT(line.size(), units);
    }
}

// Each call of the lambda plays one second and reads the frame count the last call wrote. The
// statistics carry over from one case to the next, so the order of the cases matters: the flag has
// to stay set from 12 to 5, clear at 13, and be set again at 0.
TEST(PanelStats, ASlowSecondIsReportedOnceAndTheRecoveryOnce) {
    // The services a running program has started.
    SlotOverride<decltype(memoryServices.memFreeTotal)> freeTotal{memoryServices.memFreeTotal,
                                                                 []() -> Result<uint32_t> { return 0x1234u; }};
    SlotOverride<decltype(localeServices.clockFormatTime)> clock{
        localeServices.clockFormatTime, [](char16_t* dest, uint32_t, uint32_t) -> uint32_t {
            dest[0] = u'7';
            return 1;
        }};
    // The camera counters are program globals, so they are saved here and put back at the end for
    // the tests that follow.
    const CameraState before = cameraState;
    sessionStats = SessionStats{};
    cameraState.frameCounter = cameraState.triangleCounter = 0;
    cameraState.stateChangeCounter = cameraState.uploadCounter = 0;
    // One second: 20 calls; the frames the renderer counted meanwhile.
    auto second = [](uint32_t frames) {
        for (uint32_t i = 0; i < kStatsCountdownStart; ++i) {
            // The frames are added before the first of the 20 calls, so the whole number belongs
            // to the second that the last call closes.
            if (i == 0) cameraState.frameCounter += frames;
            sessionDrawStats();
        }
        return std::u16string(sessionStats.texts[0].data());
    };
    struct Case {
        uint32_t frames;
        uint32_t slow;
        const char16_t* shown;
    };
    const Case cases[] = {
        {12, 1, u"12"}, {5, 1, u"5"}, {13, 0, u"13"}, {40, 0, u"40"}, {0, 1, u"0"}, {0, 1, u"0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(second(c.frames), c.shown) << c.frames;
        // Bit 0 remembers that the slow second was reported. 12 frames still count as slow and 13
        // do not.
        EXPECT_EQ(sessionStats.slowReported & 1, c.slow) << c.frames;
    }
    // No frame at all: the averages over a divisor of 1; the memory and the
    // game time every call.
    EXPECT_EQ(std::u16string(sessionStats.texts[1].data()), u"0.00");
    EXPECT_EQ(std::u16string(sessionStats.texts[12].data()), u"0x00001234");
    EXPECT_EQ(std::u16string(sessionStats.texts[13].data()), u"7");
    cameraState = before;
    sessionStats = SessionStats{};
}

// Averages are cut to two decimals, not rounded: 3 uploads in 40 frames are 0.075 and show as
// 0.07, and 0x80000000 over 3 ends in .66. That last case also needs more than 32 bits if the
// total is scaled before the division.
TEST(PanelStats, TheStatisticsTextsShowTheRenderersCountersPerFrameAndResetThem) {
    SlotOverride<decltype(memoryServices.memFreeTotal)> freeTotal{memoryServices.memFreeTotal,
                                                                 []() -> Result<uint32_t> { return 0u; }};
    SlotOverride<decltype(localeServices.clockFormatTime)> clock{
        localeServices.clockFormatTime, [](char16_t*, uint32_t, uint32_t) -> uint32_t { return 0; }};
    const CameraState before = cameraState;
    struct Case {
        uint32_t frames, triangles, states, uploads;
        const char16_t *shownFrames, *shownTriangles, *shownStates, *shownUploads;
    };
    const Case cases[] = {
        {40, 1000, 85, 3, u"40", u"25.00", u"2.12", u"0.07"},
        {1, 7, 0, 1, u"1", u"7.00", u"0.00", u"1.00"},
        // No frame: the counts of the second over a divisor of 1.
        {0, 5, 2, 9, u"0", u"5.00", u"2.00", u"9.00"},
        // Totals near the counters' range do not wrap in the average.
        {3, 0xffffffffu, 0x80000000u, 0, u"3", u"1431655765.00", u"715827882.66", u"0.00"},
    };
    for (const Case& c : cases) {
        sessionStats = SessionStats{};
        // With one call left on the countdown, the single sessionDrawStats below closes the
        // second, writes the texts and starts the countdown again.
        sessionStats.countdown = 1;
        cameraState.frameCounter = c.frames;
        cameraState.triangleCounter = c.triangles;
        cameraState.stateChangeCounter = c.states;
        cameraState.uploadCounter = c.uploads;
        sessionDrawStats();
        EXPECT_EQ(std::u16string(sessionStats.texts[0].data()), c.shownFrames) << c.frames;
        EXPECT_EQ(std::u16string(sessionStats.texts[1].data()), c.shownTriangles) << c.frames;
        EXPECT_EQ(std::u16string(sessionStats.texts[2].data()), c.shownStates) << c.frames;
        EXPECT_EQ(std::u16string(sessionStats.texts[3].data()), c.shownUploads) << c.frames;
        EXPECT_EQ(sessionStats.countdown, kStatsCountdownStart);
        // The next second counts from 0.
        EXPECT_EQ(cameraState.frameCounter, 0u);
        EXPECT_EQ(cameraState.triangleCounter, 0u);
        EXPECT_EQ(cameraState.stateChangeCounter, 0u);
        EXPECT_EQ(cameraState.uploadCounter, 0u);
    }
    // Between the seconds the counters keep counting.
    sessionStats = SessionStats{};
    // Fresh statistics are not at the end of their countdown, so one call must leave the counter
    // alone. A reset on every call would lose most of the second's counts.
    cameraState.uploadCounter = 4;
    sessionDrawStats();
    EXPECT_EQ(cameraState.uploadCounter, 4u);
    cameraState = before;
    sessionStats = SessionStats{};
}

}  // namespace
