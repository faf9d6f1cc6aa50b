// The menu's files of the data set are read by their readers: the room
// with its models, stations and hotspots, its texture set, and the
// campaign whose two missions chain by result.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/palette_file.h"
#include "display/sprite_set.h"
#include "engine3d/model_file.h"
#include "engine3d/texture_set.h"
#include "menus/campaign_file.h"
#include "menus/room_model.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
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
