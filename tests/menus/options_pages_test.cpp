// The option pages: the video page's boxes from the mode list and the
// enabling rule, the display page's detail boxes, the sound page's
// dependent controls, the steering boxes that exclude each other, and a
// changed option kept in "velmora.dat" and shown again after a new start.
#include "menus/options_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/model_draw.h"
#include "engine3d/model_file.h"
#include "gui/check_box.h"
#include "gui/slider.h"
#include "gui/window.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "session/panel_controls.h"
#include "platform/file_services.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/string_table.h"
#include "support/menu_tables_restore.h"
#include "support/temp_dir.h"
#include "gui/caption.h"
#include "session/panel_window.h"

namespace {

std::vector<DisplayMode> modes() {
    // Driver 0: 640x480 and 800x600 at 16 and 32 bits; driver 1: 640x480
    // at 16 bits and 1024x768 at 32 bits.
    return {{640, 480, 16, 0}, {800, 600, 16, 0}, {640, 480, 32, 0}, {800, 600, 32, 0},
            {640, 480, 16, 1}, {1024, 768, 32, 1}};
}

TEST(VideoBoxes, TheBoxesTakeTheSmallestDistinctValuesOfTheModeList) {
    const std::vector<DisplayMode> list = modes();
    const VideoBoxValues v = optionsBoxValues(list);
    EXPECT_EQ(v.depths, (std::array<uint32_t, 4>{16, 32, 0xffffffffu, 0xffffffffu}));
    EXPECT_EQ(v.resolutions[0], (640u << 16) + 480);
    EXPECT_EQ(v.resolutions[1], (800u << 16) + 600);
    EXPECT_EQ(v.resolutions[2], (1024u << 16) + 768);
    EXPECT_EQ(v.resolutions[3], 0xffffffffu);

    // More than ten resolutions and four depths: only the smallest.
    std::vector<DisplayMode> many;
    for (int32_t i = 20; i > 0; --i) many.push_back({320 + 16 * i, 200 + i, static_cast<uint32_t>(8 * (i % 6 + 1)), 0});
    const VideoBoxValues m = optionsBoxValues(many);
    EXPECT_EQ(m.depths, (std::array<uint32_t, 4>{8, 16, 24, 32}));
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(m.resolutions[i], (static_cast<uint32_t>(320 + 16 * (i + 1)) << 16) + 200 + i + 1) << i;
    }
}

TEST(VideoBoxes, EachBoxIsEnabledWhenChangingItsValueAloneKeepsAMode) {
    const std::vector<DisplayMode> list = modes();
    const VideoBoxValues v = optionsBoxValues(list);
    struct Case {
        VideoChoice choice;
        std::array<bool, 5> drivers;
        std::array<bool, 3> resolutions;  // 640x480, 800x600, 1024x768
        std::array<bool, 2> depths;       // 16, 32
    };
    const Case cases[] = {
        // Driver 1 at 640x480x16: driver 0 has the mode too; 800x600 is not
        // offered by driver 1, nor is 32 bits at 640x480.
        {{1, 640, 480, 16}, {true, true, false, false, false}, {true, false, false}, {true, false}},
        {{0, 800, 600, 32}, {true, false, false, false, false}, {true, true, false}, {true, true}},
        {{1, 1024, 768, 32}, {false, true, false, false, false}, {false, false, true}, {false, true}},
    };
    for (const Case& c : cases) {
        const VideoBoxStates s = optionsVideoEnabled(list, v, c.choice);
        EXPECT_EQ(s.drivers, c.drivers) << c.choice.driver << " " << c.choice.width;
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(s.resolutions[i], c.resolutions[i]) << c.choice.width << " " << i;
        for (uint32_t i = 3; i < 10; ++i) EXPECT_FALSE(s.resolutions[i]);  // empty slots
        EXPECT_EQ(s.depths[0], c.depths[0]);
        EXPECT_EQ(s.depths[1], c.depths[1]);
        EXPECT_FALSE(s.depths[2]);
    }
    EXPECT_TRUE(optionsModeExists(list, 1, 1024, 768, 32));
    EXPECT_FALSE(optionsModeExists(list, 1, 1024, 768, 16));
}

TEST(DisplayBoxes, TheDetailBoxFollowsTheTwoShadowValues) {
    const struct {
        uint32_t a, c, box;
    } cases[] = {{0x20, 0x20, 0}, {0x20, 0x40, 1}, {0x20, 0x80, 2}, {0x20, 0x10, 0}, {0x40, 0x40, 3},
                 {0x40, 0x80, 4}, {0x40, 0x20, 3}, {0x80, 0x80, 5}, {0x10, 0x40, 5}};
    for (const auto& c : cases) EXPECT_EQ(optionsDetailBox(c.a, c.c), c.box) << c.a << " " << c.c;
}

// The pages on a copy of the menu window, with a settings file in the folder.
class OptionPages : public testing::Test {
    MenuTablesRestore menuTables_;  // first made, last gone
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        memInit();
        std::ofstream("velmora.dat", std::ios::binary).write(std::string(kSettingsBytes, '\0').data(), kSettingsBytes);
        settingLoad();
        openWindow();
        menuInstallRoutines();
    }
    void TearDown() override {
        closeWindow();
        memShutdown();
    }
    void openWindow() {
        Result<MenuWindow*> w = menuAllocateWindow();
        ASSERT_TRUE(w.has_value());
        menuState.window = *w;
    }
    void closeWindow() {
        if (menuState.window != nullptr) menuFreeWindow(menuState.window);
        menuState.window = nullptr;
    }
    static Window* at(int32_t index) { return menuRecord(menuState.window, index); }
    static bool checked(int32_t index) { return checkIsChecked(at(index)); }
    static bool enabled(int32_t index) { return (at(index)->flags & kWinDisabled) == 0; }
    // The player clicks a box: it changes, then its event runs.
    static void click(int32_t index, uint32_t code) {
        checkSetChecked(at(index), !checkIsChecked(at(index)));
        menuEvents[code - 0x2000](GuiEventValue(at(index)));
    }
    static void slide(int32_t index, uint32_t code, int32_t value) {
        static_cast<Slider*>(at(index))->value = value;
        menuEvents[code - 0x2000](GuiEventValue(at(index)));
    }
    InTempDir dir_;
};

TEST_F(OptionPages, AChangedOptionIsInTheSettingsFileAndShownAfterANewStart) {
    optionsShow();
    EXPECT_FALSE(checked(kMenuOptionsSideBar));
    click(kMenuOptionsSideBar, 0x2049);
    slide(kMenuOptionsScrollSpeed, 0x204b, 0x50);
    EXPECT_EQ(settingGet(option_setting::kMapFlags, 0), 4u);
    settingSave();

    // What the program reads at its next start.
    std::ifstream in("velmora.dat", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), kSettingsBytes);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x40]), 4);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x48]), 0x50);

    closeWindow();
    settingLoad();
    openWindow();
    optionsShow();
    EXPECT_TRUE(checked(kMenuOptionsSideBar));
    EXPECT_EQ(static_cast<Slider*>(at(kMenuOptionsScrollSpeed))->value, 0x50);
}

// The statistics caption's text is the one the game's statistics line
// shows: kept when the menu ends, the menu's next window starts with it.
TEST_F(OptionPages, TheStatisticsTextIsSharedWithTheGamesStatisticsLine) {
    const TextId before = panelKeptOptions.statsText;
    menuAt<Caption>(menuState.window, kMenuOptionsStats)->text = 0x115;
    menuKeepOptions(menuState.window);
    EXPECT_EQ(panelKeptOptions.statsText, 0x115u);
    closeWindow();
    panelKeptOptions.statsText = 0x116;  // as the game leaves it
    openWindow();
    EXPECT_EQ(menuAt<Caption>(menuState.window, kMenuOptionsStats)->text, 0x116u);
    panelKeptOptions.statsText = before;
}

TEST_F(OptionPages, TheTwoSteeringBoxesExcludeEachOther) {
    optionsShow();
    click(kMenuOptionsSteerA, 0x203e);
    EXPECT_EQ(settingGet(option_setting::kSteering, 0), 1u);
    EXPECT_FALSE(enabled(kMenuOptionsSteerB));
    click(kMenuOptionsSteerA, 0x203e);
    EXPECT_TRUE(enabled(kMenuOptionsSteerB));
    click(kMenuOptionsSteerB, 0x203f);
    EXPECT_EQ(settingGet(option_setting::kSteering, 0), 2u);
    EXPECT_FALSE(enabled(kMenuOptionsSteerA));
    // The page opened again keeps the other box disabled.
    closeWindow();
    openWindow();
    optionsShow();
    EXPECT_TRUE(checked(kMenuOptionsSteerB));
    EXPECT_FALSE(enabled(kMenuOptionsSteerA));
}

TEST_F(OptionPages, SoundSwitchesEnableTheirControls) {
    settingSet(option_setting::kSoundSwitches, 3);
    optionsShowSound();
    EXPECT_TRUE(checked(kMenuSoundEffects));  // the default 3: effects and music on
    EXPECT_TRUE(checked(kMenuSoundMusic));
    click(kMenuSoundEffects, 0x2018);  // effects off
    EXPECT_EQ(settingGet(option_setting::kSoundSwitches, 3), 2u);
    EXPECT_FALSE(enabled(kMenuSoundEffectsVolume));
    EXPECT_FALSE(enabled(kMenuSoundFilmVolume));
    EXPECT_FALSE(enabled(kMenuSoundFilm2Volume));
    EXPECT_TRUE(enabled(kMenuSoundMusicVolume));
    EXPECT_TRUE(enabled(kMenuSoundSwapped));
    click(kMenuSoundMusic, 0x2019);  // music off, with no music file: nothing plays
    EXPECT_EQ(settingGet(option_setting::kSoundSwitches, 3), 0u);
    EXPECT_FALSE(enabled(kMenuSoundSwapped));
    EXPECT_EQ(menuState.musicVoice, 0u);
    click(kMenuSoundMusic, 0x2019);  // on again: the bit is stored though no music can play
    EXPECT_EQ(settingGet(option_setting::kSoundSwitches, 3), 2u);
    slide(kMenuSoundEffectsVolume, 0x201b, 0x4000);
    EXPECT_EQ(settingGet(option_setting::kEffectsVolume, 0), 0x4000u);
}

TEST_F(OptionPages, TheDisplayPageShowsItsSettingsAndTheDetailBoxesFollowShadows) {
    settingSet(option_setting::kShadows, 1);
    settingSet(option_setting::kShadowA, 0x20);
    settingSet(option_setting::kShadowB, 0x10);  // c = 4 * 0x10 = 0x40: the second box
    settingSet(option_setting::kTextureDetail, 0);
    optionsShowDisplay();
    EXPECT_TRUE(checked(kMenuDisplayShadows));
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(checked(kMenuDisplayDetailFirst + i), i == 1) << i;
    EXPECT_TRUE(checked(kMenuDisplayTextureFirst + 2));  // full detail is the third box
    click(kMenuDisplayDetailFirst + 4, 0x2015);           // (0x40, 0x80)
    EXPECT_EQ(settingGet(option_setting::kShadowA, 0), 0x40u);
    EXPECT_EQ(settingGet(option_setting::kShadowDouble, 0), 0x80u);
    EXPECT_EQ(settingGet(option_setting::kShadowB, 0), 0x20u);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(checked(kMenuDisplayDetailFirst + i), i == 4) << i;
    click(kMenuDisplayShadows, 0x2014);  // shadows off
    EXPECT_EQ(settingGet(option_setting::kShadows, 1), 0u);
    for (int32_t i = 0; i < 6; ++i) EXPECT_FALSE(enabled(kMenuDisplayDetailFirst + i));
}

TEST_F(OptionPages, TheVideoBoxesNameTheHostsDriversAndTheModeListsValues) {
    // Two drivers: one with a 3D device, one whose description fills its
    // field to the end without a terminator.
    std::array<DisplayDriver, 2> drivers{};
    const std::u16string soft = u"Software";
    std::copy(soft.begin(), soft.end(), drivers[0].description);
    std::fill(std::begin(drivers[1].description), std::end(drivers[1].description), u'W');
    drivers[1].deviceGuid[0] = 1;
    const std::u16string device = u"Raster";
    std::copy(device.begin(), device.end(), drivers[1].deviceName);
    std::vector<DisplayMode> list = modes();
    const DisplayState saved = displayState;
    displayState.driverTable = drivers.data();
    displayState.driverCount = 2;
    displayState.modeTable = list.data();
    displayState.modeCount = static_cast<uint32_t>(list.size());
    textCreateOverrideCache();

    optionsBuildModeList();
    const auto shown = [](int32_t index) {
        const Result<char16_t*> t = textById(static_cast<CheckBox*>(at(index))->text);
        return t && *t != nullptr ? std::u16string(*t) : std::u16string(u"(none)");
    };
    EXPECT_EQ(shown(kMenuVideoDriverFirst), u"Software");
    EXPECT_EQ(shown(kMenuVideoDriverFirst + 1), std::u16string(DisplayDriver::kTextChars, u'W') + u" - Raster");
    for (int32_t i = 2; i < 5; ++i) EXPECT_EQ(shown(kMenuVideoDriverFirst + i), u"") << i;
    EXPECT_EQ(shown(kMenuVideoResolutionFirst), u"640 x 480");
    EXPECT_EQ(shown(kMenuVideoResolutionFirst + 2), u"1024 x 768");
    EXPECT_EQ(shown(kMenuVideoResolutionFirst + 3), u"");
    EXPECT_EQ(shown(kMenuVideoDepthFirst + 1), u"32 bit");
    EXPECT_EQ(shown(kMenuVideoDepthFirst + 2), u"");
    // Built again for other drivers, the same boxes show the new names.
    drivers[0].description[0] = u'Z';
    optionsBuildModeList();
    EXPECT_EQ(shown(kMenuVideoDriverFirst), u"Zoftware");

    displayState = saved;
    textCreateOverrideCache();
}

TEST_F(OptionPages, TheDetailDistanceDecidesWhichLevelOfDetailAModelIsDrawnWith) {
    const int32_t before = cameraState.lodDistance;
    optionsShowDisplay();
    std::array<ModelLod, 3> lods{};
    ModelFile model{};
    model.lods = lods;
    struct Case {
        int32_t distance;
        int32_t depth;
        size_t level;
    };
    const Case cases[] = {
        {0x10000, 0x18000, 1},  // beyond the distance: one level lower
        {0x20000, 0x18000, 0},  // the same model nearer than a longer distance
        {0x8000, 0x18000, 2},   // beyond twice a shorter one: the last level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        slide(kMenuDisplayDistance, 0x2016, c.distance);
        EXPECT_EQ(settingGet(option_setting::kDetailDistance, 0), static_cast<uint32_t>(c.distance));
        EXPECT_EQ(cameraState.lodDistance, c.distance);
        EXPECT_EQ(modelChooseLod(model, c.depth, cameraState.lodDistance), &lods[c.level]);
    }
    cameraState.lodDistance = before;
}

// A press on an on/off box turns it off again (the space bar on the focused
// box presses it as the pointer does); the radio groups only switch on.
TEST_F(OptionPages, OnOffBoxesTurnOffAgainAndRadioBoxesOnlyOn) {
    const auto press = [](int32_t index) {
        Window* box = at(index);
        box->flags |= kWinFocused;
        const bool handled = checkKeyPress(box, kKeySpace, 0);
        box->flags &= ~kWinFocused;
        return handled;
    };
    const int32_t onOff[] = {kMenuOptionsSideBar, kMenuOptionsMinimapZoom, kMenuOptionsMinimapTurn,
                             kMenuOptionsSteerA,  kMenuOptionsSteerB,      kMenuOptionsSteerC,
                             kMenuDisplayShadows, kMenuSoundMusic,         kMenuSoundEffects,
                             kMenuSoundSwapped,   kMenuPartyReady};
    for (const int32_t index : onOff) {
        SCOPED_TRACE(index);
        checkSetChecked(at(index), true);
        EXPECT_TRUE(press(index));
        EXPECT_FALSE(checked(index));
        EXPECT_TRUE(press(index));
        EXPECT_TRUE(checked(index));
    }
    for (const int32_t index : {kMenuDisplayTextureFirst, kMenuDisplayDetailFirst, kMenuVideoDriverFirst}) {
        SCOPED_TRACE(index);
        checkSetChecked(at(index), true);
        EXPECT_FALSE(press(index));
        EXPECT_TRUE(checked(index));
    }
}

// Every group of controls and every slider of the option pages has its
// caption on its page, and the detail boxes carry the values their text shows.
TEST_F(OptionPages, EveryGroupAndSliderOfThePagesHasItsCaption) {
    struct Page {
        int32_t first, end;
        std::vector<TextId> captions;
    };
    const Page pages[] = {
        {kMenuOptionsPage, kMenuVideoPage, {0x215f, 0x2162, 0x21c9, 0x21ca, 0x21cb}},
        {kMenuVideoPage, kMenuDisplayPage, {0x2125, 0x2126, 0x2127}},
        {kMenuDisplayPage, kMenuSoundPage, {0x2130, 0x2131, 0x2132, 0x2134, 0x2135}},
        {kMenuSoundPage, kMenuQuitPage, {0x213e, 0x213f, 0x2140, 0x2143, 0x2141, 0x2142}},
    };
    for (const Page& page : pages) {
        std::vector<TextId> shown;
        for (int32_t i = page.first; i < page.end; ++i) {
            if (at(i)->windowClass == &captionClass) shown.push_back(static_cast<Caption*>(at(i))->text);
        }
        for (const TextId text : page.captions) {
            EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << std::hex << text;
        }
    }
    const std::array<std::array<uint32_t, 2>, 6> values{
        {{0x20, 0x20}, {0x20, 0x40}, {0x20, 0x80}, {0x40, 0x40}, {0x40, 0x80}, {0x80, 0x80}}};
    for (int32_t i = 0; i < 6; ++i) {
        const auto* box = static_cast<const PanelCheckBox*>(at(kMenuDisplayDetailFirst + i));
        EXPECT_EQ(box->first, values[i][0]) << i;
        EXPECT_EQ(box->second, values[i][1]) << i;
    }
}

}  // namespace
