// The menu's files of the data set are read by their readers: the room
// with its models, stations and hotspots, its texture set, the credits'
// pages, and the campaign whose two missions chain by result.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "display/palette_file.h"
#include "display/sprite_set.h"
#include "engine3d/model_file.h"
#include "engine3d/texture_set.h"
#include "menus/campaign_file.h"
#include "menus/menu_state.h"
#include "menus/room_model.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "support/picture_files.h"
#include "support/temp_dir.h"

namespace {

class MenuFiles : public testing::Test {
protected:
    void SetUp() override {
        memInit();
        fileInstallServices();
        game_data::writeDataFiles(".", game_data::engineFiles());
        game_data::writeDataFiles(".", game_data::levelDataFiles());
    }
    void TearDown() override {
        roomFreeObjects();
        modelForgetAll();
        memShutdown();
    }
    InTempDir dir_;
};

TEST_F(MenuFiles, TheRoomLoadsWithItsStationsAndAHotspotForEveryMenuAction) {
    const std::vector<DataFile> files = game_data::engineFiles();
    const DataFile* room = game_data::findDataFile(files, "engine\\zentrale.rom");
    ASSERT_NE(room, nullptr);
    const Result<> loaded = roomLoadFile(room->bytes);
    ASSERT_TRUE(loaded.has_value()) << std::hex << loaded.error();
    // The stations the menu enters: 1 at the start, 10 for a next mission,
    // 12 after a game.
    std::set<int32_t> actions;
    for (uint32_t station : {1u, 10u, 12u}) {
        const Result<RoomObject*> object = roomObjectById(station);
        ASSERT_TRUE(object.has_value()) << station;
        EXPECT_GT((*object)->lightCount, 0u);
        for (const RoomHotspot& spot : (*object)->hotspots) {
            actions.insert(spot.action);
            EXPECT_TRUE(roomObjectById(spot.objectId).has_value()) << "hotspot object " << spot.objectId;
            EXPECT_TRUE((*object)->sees(spot.objectId));
            if (spot.targetStation != 0) {
                EXPECT_TRUE(roomObjectById(spot.targetStation).has_value());
                EXPECT_GE(spot.keyCount, 2u);
            }
        }
    }
    for (int32_t action = 1; action <= 9; ++action) EXPECT_TRUE(actions.contains(action)) << "action " << action;
    EXPECT_TRUE(actions.contains(-1)) << "leaving the game";
    // The start station's hotspot 0 chooses a level, hotspot 3 opens the
    // network game (the command-line switches take them).
    const RoomObject* start = *roomObjectById(1);
    ASSERT_GT(start->hotspots.size(), 3u);
    EXPECT_EQ(start->hotspots[0].action, 5);
    EXPECT_EQ(start->hotspots[3].action, 2);
}

// The menu goes back to the room through hotspot 0 of the station its page
// opened at, and the started lobby on through hotspot 1: from the hall's
// options, credits, network game and quit question that must be the hall
// again (hotspot 0 of the hall itself is the level choice) and, for the
// lobby, the level choice.
TEST_F(MenuFiles, TheHallsPagesLeadBackToTheHallAndTheLobbyOnToTheLevelChoice) {
    ASSERT_TRUE(roomLoadFile(game_data::roomFile()).has_value());
    const RoomObject* hall = *roomObjectById(1);
    const RoomHotspot& choice = hall->hotspots[0];
    // Nothing is chosen in the hall: a page that needs a chosen level or
    // game (party set-up, briefing, a game started or loaded) would wait
    // there for ever, the room taking no clicks meanwhile.
    for (const RoomHotspot& spot : hall->hotspots) {
        for (const int32_t waits : {kMenuActionStartLevel, kMenuActionLoadSave, kMenuActionPartySetup, kMenuActionBriefing}) {
            EXPECT_NE(spot.action, waits) << "hotspot of object " << spot.objectId;
        }
    }
    for (const int32_t action : {2, 3, 4, 9}) {
        SCOPED_TRACE(action);
        const auto spot = std::find_if(hall->hotspots.begin(), hall->hotspots.end(),
                                       [&](const RoomHotspot& h) { return h.action == action; });
        ASSERT_NE(spot, hall->hotspots.end());
        const Result<RoomObject*> station = roomObjectById(spot->targetStation);
        ASSERT_TRUE(station.has_value());
        ASSERT_FALSE((*station)->hotspots.empty());
        EXPECT_EQ((*station)->hotspots[0].targetStation, 1u);
        EXPECT_EQ((*station)->hotspots[0].action, 0);
        if (action == 2) {
            ASSERT_GE((*station)->hotspots.size(), 2u);
            EXPECT_EQ((*station)->hotspots[1].targetStation, choice.targetStation);
            EXPECT_EQ((*station)->hotspots[1].action, 5);
        }
    }
}

// The credits fade through fourteen pages of one size; the screen shows
// their bytes as grey levels, so each page holds text on its ground and no
// page repeats the one before.
TEST_F(MenuFiles, TheCreditsAreFourteenPagesOfTextOfOneSize) {
    const std::vector<DataFile> files = game_data::pictureFiles();
    const DataFile* credits = game_data::findDataFile(files, "gfx\\panel\\credits.gfx");
    ASSERT_NE(credits, nullptr);
    std::vector<uint8_t> bytes = credits->bytes;
    ASSERT_TRUE(spriteValidate(bytes.data(), static_cast<uint32_t>(bytes.size())).has_value());
    const auto* set = reinterpret_cast<const SpriteSet*>(bytes.data());
    ASSERT_GE(set->imageCount, 14u);
    const SpriteImage first = spriteImage(set, 0);
    std::vector<uint8_t> before;
    for (uint32_t n = 0; n < 14; ++n) {
        SCOPED_TRACE(n);
        const SpriteImage image = spriteImage(set, n);
        ASSERT_EQ(image.width, first.width);
        ASSERT_EQ(image.height, first.height);
        ASSERT_EQ(image.storedWidth * image.storedRows, image.width * image.height);
        const uint8_t* pixels = spritePixels(set, image);
        const std::vector<uint8_t> page(pixels, pixels + image.width * image.height);
        const auto [dark, light] = std::minmax_element(page.begin(), page.end());
        EXPECT_GE(*light - *dark, 0x80);  // text stands out from its ground
        EXPECT_NE(page, before);
        before = page;
    }
}

TEST_F(MenuFiles, TheRoomsTexturesAreATextureSetWithItsPalette) {
    const std::vector<DataFile> files = game_data::engineFiles();
    const DataFile* gfx = game_data::findDataFile(files, "gfx\\texturen\\zentrale.gfx");
    const DataFile* pal = game_data::findDataFile(files, "gfx\\texturen\\zentrale.pal");
    ASSERT_NE(gfx, nullptr);
    ASSERT_NE(pal, nullptr);
    std::vector<uint8_t> picture = gfx->bytes;
    ASSERT_TRUE(spriteValidate(picture.data(), static_cast<uint32_t>(picture.size())).has_value());
    const Result<TextureSet*> set = dev3dSoftCreateTextureSet(reinterpret_cast<SpriteSet*>(picture.data()));
    ASSERT_TRUE(set.has_value());
    dev3dSoftFreeTextureSet(*set);
    EXPECT_TRUE(palValidate(pal->bytes.data(), static_cast<uint32_t>(pal->bytes.size())).has_value());
}

TEST_F(MenuFiles, TheCampaignsTwoMissionsChainByResultAndCarryUnits) {
    const Result<CampaignFile*> campaign = campaignLoad(u"kueste");
    ASSERT_TRUE(campaign.has_value()) << std::hex << campaign.error();
    EXPECT_EQ(campaignMissionCount(*campaign), 2u);
    const std::optional<CampaignMission> first = campaignCurrentMission(*campaign);
    ASSERT_TRUE(first.has_value());
    char16_t level[256]{};
    campaignLevelFileName(*first, level);
    EXPECT_EQ(std::u16string(level), u"level\\level00.lev");
    // Each mission's level is in the set.
    const std::vector<DataFile> files = game_data::levelDataFiles();
    EXPECT_NE(game_data::findDataFile(files, "level\\level00.lev"), nullptr);
    EXPECT_NE(game_data::findDataFile(files, "level\\level01.lev"), nullptr);
    const std::vector<DataFile> campaignFiles = game_data::campaignFiles();
    const DataFile* cgn = game_data::findDataFile(campaignFiles, "level\\kueste.cgn");
    ASSERT_NE(cgn, nullptr);
    // Won (results 2 and 3) goes on to mission 2 with the units; lost
    // (result 1) plays mission 1 again.
    const uint8_t* record = cgn->bytes.data() + kCampaignHeaderSize;
    auto word = [&](uint32_t at) {
        return static_cast<int32_t>(record[at] | record[at + 1] << 8 | record[at + 2] << 16 | record[at + 3] << 24);
    };
    EXPECT_EQ(word(kMissionNext + 4 * 2), 2);
    EXPECT_EQ(word(kMissionNext + 4 * 3), 2);
    EXPECT_EQ(word(kMissionNext + 4 * 1), 1);
    EXPECT_NE(word(kMissionCarryMask) & (1 << 2), 0);
    EXPECT_GT(word(kMissionCarryRadius + 4 * 1), 0);
    const std::optional<CampaignMission> second = campaignFindMission(*campaign, 2);
    ASSERT_TRUE(second.has_value());
    campaignLevelFileName(*second, level);
    EXPECT_EQ(std::u16string(level), u"level\\level01.lev");
    campaignFree(*campaign);
}

// The catalogues: 256-byte entries whose 16-bit base names name a level
// ("level\<name>.lev") or a campaign ("level\<name>.cgn") of the set.
TEST_F(MenuFiles, TheCataloguesNameTheSetsLevelsAndCampaign) {
    const std::vector<DataFile> files = game_data::levelDataFiles();
    struct Case {
        const char* catalogue;
        const char* extension;
        size_t entries;
    };
    for (const Case& c : {Case{"level\\level.dat", ".lev", 2}, Case{"level\\campagne.dat", ".cgn", 1}}) {
        const DataFile* file = game_data::findDataFile(files, c.catalogue);
        ASSERT_NE(file, nullptr) << c.catalogue;
        ASSERT_EQ(file->bytes.size() % 256, 0u) << c.catalogue;
        EXPECT_EQ(file->bytes.size() / 256, c.entries) << c.catalogue;
        for (size_t e = 0; e < file->bytes.size(); e += 256) {
            std::string base;
            for (size_t i = 0; i < 32 && file->bytes[e + 2 * i] != 0; ++i) base += static_cast<char>(file->bytes[e + 2 * i]);
            EXPECT_FALSE(base.empty());
            EXPECT_EQ(file->bytes[e + 0x3e] | file->bytes[e + 0x3f], 0) << "the base name ends inside its field";
            // The file is the base name with the extension set: a base name
            // may end with its '.' (as the switch KARTE= spells it).
            const std::string stem = base.ends_with('.') ? base.substr(0, base.size() - 1) : base;
            EXPECT_NE(game_data::findDataFile(files, "level\\" + stem + c.extension), nullptr) << base;
        }
    }
}

}  // namespace
