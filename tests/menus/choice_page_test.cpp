// The choice page on the data set: its levels, its campaign and a saved
// game are listed and chosen; the campaign starts at its first mission and
// a won first mission leads into the second. Also the briefing's film name
// and the rule of its strength slider.
#include "menus/menu_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/check_box.h"
#include "gui/text_list.h"
#include "menus/briefing.h"
#include "menus/campaign_file.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "support/menu_tables_restore.h"
#include "support/game_levels.h"
#include "support/gfx_builder.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"
#include "platform/errors.h"
#include "session/game_end.h"
#include "world/mission_check.h"
#include "world/save_game.h"
#include "session/session_control.h"

namespace {

// Drives the choice page as a player would, on a window built over the data set and one saved
// game. The tests call the slots of menuCommandRoutines and read the outcome from the globals
// menuState and gameCatalogue, so SetUp fills these and TearDown empties them again. Members are
// built before SetUp runs and destroyed after TearDown, in reverse order, so the override and the
// folder outlast the clean-up.
class ChoicePage : public testing::Test {
    MenuTablesRestore menuTables_;  // first made, last gone
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    // The files have to be in place before gameListBuild, which makes the catalogue from what it
    // finds on disk. The window is allocated after memInit and the lists are built last.
    void SetUp() override {
        memInit();
        game_data::writeDataFiles(".", game_data::levelDataFiles());
        std::filesystem::create_directories("save");
        Bytes save(0x200, 0);
        const std::u16string name = u"Evening";
        // The name is stored as 16-bit units with the low byte first. Only the low byte is written
        // here, the high one is already zero, so this works for characters below 0x100: 'E'
        // becomes 45 00. The zeros after the seventh letter end the name.
        for (size_t i = 0; i < name.size(); ++i) save[0x100 + 2 * i] = static_cast<uint8_t>(name[i]);
        // Read as a signed number this is -1, which the catalogue keeps as it is. A 0 would name
        // campaign 0 and become its text id.
        putU32(save, 0x100 + kSaveCampaign, 0xffffffffu);
        writeFileBytes("save/evening.sve", save);
        Result<MenuWindow*> w = menuAllocateWindow();
        ASSERT_TRUE(w.has_value());
        menuState.window = *w;
        menuInstallRoutines();
        gameListBuild();
        // menuState outlives a test, so a name left by an earlier one is cleared before the next
        // can mistake it for its own choice.
        menuState.chosenFileName[0] = u'\0';
    }
    void TearDown() override {
        // Campaign, level and window are given back while the memory services still run;
        // memShutdown has to stay last.
        campaignFreeChosen();
        menuUnloadChosenLevel();
        menuFreeWindow(menuState.window);
        // The pointer is global and its window is gone, so it must not survive into the next
        // SetUp.
        menuState.window = nullptr;
        gameCatalogue = {};
        memShutdown();
    }
    // Copies the name up to its terminator, so the tests compare text and not addresses.
    static std::u16string chosen() { return menuState.chosenFileName; }
    InTempDir dir_;
    // A file the page loads is in the set: every check succeeds.
    SlotOverride<decltype(errorServices.errCheck)> check_{errorServices.errCheck,
                                                          +[](bool ok, ErrorNumber) { EXPECT_TRUE(ok); }};
};

TEST_F(ChoicePage, EachListShowsItsEntriesAndItsRadioButton) {
    const struct {
        MenuList list;
        int32_t button;
        uint32_t count;
    } cases[] = {{MenuList::levels, kMenuChoiceLevels, 2}, {MenuList::campaigns, kMenuChoiceCampaigns, 1},
                 {MenuList::saves, kMenuChoiceSaves, 1}};
    for (const auto& c : cases) {
        menuCommandRoutines.showList(c.list);
        // The cast works because both enums number the three lists alike. The same number also
        // picks the page in choiceListRecord below.
        EXPECT_EQ(menuCatalogueShownList(), static_cast<CatalogueList>(c.list));
        EXPECT_TRUE(checkIsChecked(menuRecord(menuState.window, c.button)));
        const auto* list = menuAt<ColumnList>(menuState.window, choiceListRecord(static_cast<uint32_t>(c.list), kChoiceList));
        EXPECT_EQ(list->count, c.count);
        // Each list has a page of its own; the hidden ones hold no rows.
        for (uint32_t other = 0; other < 3; ++other) {
            if (other == static_cast<uint32_t>(c.list)) continue;
            // From the second turn on this also shows that leaving a page empties it: when the
            // campaigns are shown, the levels page, which had 2 rows a moment ago, must be back at
            // 0.
            EXPECT_EQ(menuAt<ColumnList>(menuState.window, choiceListRecord(other, kChoiceList))->count, 0u);
        }
    }
    // There is one save, so row 1 is the first row past the end and yields null instead of a
    // neighbouring entry.
    EXPECT_EQ(menuCatalogueRowEntry(CatalogueList::saves, 1), nullptr);
}

TEST_F(ChoicePage, ALevelChosenLoadsItsFile) {
    menuCommandRoutines.showList(MenuList::levels);
    const std::optional<uint32_t> position = menuCommandRoutines.chooseLevel(1);
    ASSERT_TRUE(position.has_value());
    // The catalogue's base names end in their dot, so the file name is "level\", then "level01.",
    // then "lev".
    EXPECT_EQ(chosen(), u"level\\level01.lev");
    // The name alone would not prove a load; the data pointer shows that the file's bytes are in
    // memory.
    EXPECT_NE(menuState.chosenLevel.data, nullptr);
    EXPECT_FALSE(menuCommandRoutines.chooseLevel(2).has_value());  // a row from the wire beyond the list
}

TEST_F(ChoicePage, TheCampaignStartsAtItsFirstMissionAndAWinLeadsIntoTheSecond) {
    menuCommandRoutines.showList(MenuList::campaigns);
    // One call does two things: it makes the campaign the running one and loads the level of its
    // first mission, without any call to chooseLevel.
    menuCommandRoutines.chooseCampaign(0);
    ASSERT_NE(menuState.campaign, nullptr);
    EXPECT_TRUE(campaignAtFirstMission(menuState.campaign));
    EXPECT_EQ(chosen(), u"level\\level00.lev");
    EXPECT_NE(menuState.chosenLevel.data, nullptr);
    // Result 2 (won) goes on to the large level; the carry-over rules of
    // the first mission name player 1.
    const std::optional<CampaignMission> first = campaignCurrentMission(menuState.campaign);
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->carryMask & (1u << 2), 0u);
    EXPECT_GT(first->carryRadius[1], 0);
    // The mission's end plays the mission's own film of its result.
    missionState.endFilm = u"flm\\level.flm";
    missionState.result = 2;
    // With won at 0 the film is taken from lostFilm, indexed by the result, here 2. endFilm is
    // filled as well, to show that a running campaign's film goes before it.
    missionState.won = 0;
    std::u16string film = u"flm\\ende0000.flm";
    // Writes the number's decimal digits from the right into positions 8 to 11, the four zeros of
    // the name. For 42 it sets film[11] to '2' and film[10] to '4' and leaves zeros in front,
    // giving "ende0042".
    for (int32_t i = 11, n = first->lostFilm[2]; i >= 8; --i, n /= 10) film[i] = static_cast<char16_t>(u'0' + n % 10);
    EXPECT_EQ(gameEndFilmName(), film);
    // Moves the campaign on by the result and writes the new level's name into the buffer passed
    // in. The expected film number came from the first mission, so the film is compared before
    // this step.
    EXPECT_EQ(campaignNextMission(menuState.campaign, 2, menuState.chosenFileName), CampaignNext::next);
    EXPECT_EQ(chosen(), u"level\\level01.lev");
    EXPECT_FALSE(campaignAtFirstMission(menuState.campaign));
    // Outside a campaign the level's own film.
    campaignFreeChosen();
    // The mission state is unchanged since the check above; freeing the campaign is all it takes
    // to switch to the level's film.
    EXPECT_EQ(gameEndFilmName(), u"flm\\level.flm");
    // TearDown does not touch missionState, so this test resets what it set.
    missionReset();
}

// A save taken in a campaign's second mission stores the campaign's image;
// the saved game's start makes it the running campaign at that mission. A
// damaged image is refused when the save is read.
TEST_F(ChoicePage, ACampaignSavedInItsSecondMissionResumesThere) {
    EXPECT_TRUE(saveRoutines.campaignImage().empty()) << "no campaign, no image";
    menuCommandRoutines.showList(MenuList::campaigns);
    menuCommandRoutines.chooseCampaign(0);
    ASSERT_NE(menuState.campaign, nullptr);
    ASSERT_EQ(campaignNextMission(menuState.campaign, 2, menuState.chosenFileName), CampaignNext::next);
    const uint32_t second = campaignCurrentMissionId(menuState.campaign);
    const std::span<const uint8_t> stored = saveRoutines.campaignImage();
    ASSERT_EQ(stored.size(), campaignSize(menuState.campaign));
    // The span owns nothing, and the campaign is freed further down, so the bytes are copied while
    // they are valid.
    const std::vector<uint8_t> image(stored.begin(), stored.end());
    EXPECT_TRUE(saveRoutines.campaignSound(image));
    // The first half of a good image: its beginning is intact and its length is wrong, so a check
    // of the first fields alone would accept it.
    std::vector<uint8_t> cut(image.begin(), image.begin() + image.size() / 2);
    EXPECT_FALSE(saveRoutines.campaignSound(cut));

    campaignFreeChosen();
    // Set to 0 so that the 1 expected below can only come from adopting the image. Steps count
    // from 0, so the second mission is step 1.
    menuState.campaignStep = 0;
    ASSERT_TRUE(savedGameRoutines.adoptCampaign(image).has_value());
    ASSERT_NE(menuState.campaign, nullptr);
    EXPECT_EQ(campaignCurrentMissionId(menuState.campaign), second);
    EXPECT_FALSE(campaignAtFirstMission(menuState.campaign));
    EXPECT_EQ(menuState.campaignStep, 1u);
    EXPECT_FALSE(savedGameRoutines.adoptCampaign(cut).has_value());
    EXPECT_NE(menuState.campaign, nullptr) << "a refused image leaves the running campaign";
}

TEST_F(ChoicePage, ASavedGameIsChosenByTheNameItWasListedUnder) {
    menuCommandRoutines.showList(MenuList::saves);
    // Choosing takes two steps in this order: the row is selected first, then the choose button's
    // handler acts on the selection. The handler gets the button's own record, as it would from a
    // click.
    menuCommandRoutines.selectListRow(MenuList::saves, 0);
    gameListChoose(GuiEventValue(menuRecord(menuState.window, kMenuChoiceChoose)));
    // Inside the file the save calls itself "Evening"; what is chosen is the name of the file on
    // disk, with its folder.
    EXPECT_EQ(chosen(), u"save\\evening.sve");
}

TEST_F(ChoicePage, TheMissionsStartMarksTheBriefingsFilmPicture) {
    Window* picture = menuRecord(menuState.window, kMenuBriefingFilm);
    ASSERT_NE(picture, nullptr);
    // Cleared first, so that the bit tested below must have been set by the start command.
    picture->state = 0;
    menuCmdStartMission(-1, 1, 0, 0);
    EXPECT_EQ(picture->state & 0x8, 0x8u);
}

TEST(Briefing, TheFilmIsNamedByTheLevelNumberInFourDigits) {
    // "flm\lev0007.flm" has 15 characters, so with its terminator it fills the 16 units exactly. A
    // fifth digit has no room, which is why 10000 is refused below.
    std::array<char16_t, 16> name{};
    ASSERT_TRUE(briefingFilmName(7, name));
    EXPECT_EQ(std::u16string(name.data()), u"flm\\lev0007.flm");
    ASSERT_TRUE(briefingFilmName(1234, name));
    EXPECT_EQ(std::u16string(name.data()), u"flm\\lev1234.flm");
    EXPECT_FALSE(briefingFilmName(10000, name));
    EXPECT_EQ(briefingMissionText(2, 1), 0x230017u + 2 + 16);
}

TEST(Briefing, TheStrengthSliderMovesOnlyWithAFreeComputerParty) {
    // Sets the listed parties and leaves the others at the type's defaults. The lists {1, 2} and
    // {1} mean that parties 1 and 2 play and party 1 is taken, so party 2 is left to the computer.
    auto facts = [](bool client, bool past, std::initializer_list<uint32_t> playing, std::initializer_list<uint32_t> taken) {
        BriefingSliderFacts f;
        f.client = client;
        f.campaignPastFirst = past;
        for (uint32_t p : playing) f.playing[p] = true;
        for (uint32_t p : taken) f.taken[p] = true;
        return f;
    };
    // The first row is the one that enables the slider. Each later row changes a single argument
    // of it, so a failure points at one condition of the rule.
    const struct {
        const char* what;
        BriefingSliderFacts facts;
        bool enabled;
    } cases[] = {
        {"a computer party", facts(false, false, {1, 2}, {1}), true},
        {"every playing party taken", facts(false, false, {1, 2}, {1, 2}), false},
        {"no computer opponents", facts(false, false, {1}, {1}), false},
        {"a network client", facts(true, false, {1, 2}, {1}), false},
        {"a campaign past its first mission", facts(false, true, {1, 2}, {1}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(briefingSliderEnabled(c.facts), c.enabled) << c.what;
}

}  // namespace
