// Campaign files: loading one of several missions at its first, the
// successor of each result, an image that comes back from a saved game,
// the end films and carry-over rules a record gives, freeing, and the
// damaged images that are refused with nothing left behind.
#include "menus/campaign_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "menus/campaign_builder.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/temp_dir.h"

namespace {

uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

std::u16string errorLine0() { return std::u16string(errorArgLines.line[0]); }

template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

// Four missions; the first is not the first record. Mission 10 "north"
// leads on by result to 20, 30, the end, itself, nowhere, 20, the end, 30;
// 20 "east" to 30 after a win (result 1); 30 "south" ends the campaign;
// a second record of id 20 is never reached.
CampaignSpec fourMissions() {
    CampaignSpec spec;
    spec.first = 10;
    MissionSpec east{.id = 20, .level = u"east"};
    east.next[1] = 30;
    MissionSpec north{.id = 10, .level = u"north.old"};
    north.next = {20, 30, -1, 10, 99, 20, -7, 30};
    north.wonFilm = {1, 2, 3, 4, 5, 6, 7, 8};
    north.lostFilm = {11, 12, 13, 14, 15, 16, 17, 18};
    north.exitX[2] = 1000;
    north.exitY[2] = -2000;
    north.radius[2] = 3000;
    north.entryX[2] = 4000;
    north.entryY[2] = 5000;
    north.carryMask = 0x0b;
    north.keepMask = 0x04;
    MissionSpec south{.id = 30, .level = u"south"};
    MissionSpec shadow{.id = 20, .level = u"shadow"};
    spec.missions = {east, north, south, shadow};
    return spec;
}

class Campaigns : public testing::Test {
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        memInit();
        std::filesystem::create_directories("level");
    }
    void TearDown() override { memShutdown(); }

    // An image as a client or a saved game hands it over: a block of the
    // memory manager holding the bytes.
    static void* block(const Bytes& bytes) {
        void* b = memoryServices.memAlloc(static_cast<uint32_t>(std::max<size_t>(bytes.size(), 1))).value();
        if (!bytes.empty()) std::memcpy(b, bytes.data(), bytes.size());
        return b;
    }

    InTempDir dir_;
};

TEST_F(Campaigns, ACampaignOfSeveralMissionsLoadsAtItsFirstMission) {
    const Bytes file = buildCampaign(fourMissions());
    writeFileBytes("level/Winter.cgn", file);
    const uint32_t free = freeTotal();

    // The catalogue's base name fills its field without a terminator here,
    // and its extension is replaced.
    char16_t base[32];
    std::fill(std::begin(base), std::end(base), u'x');
    std::memcpy(base, u"winter.lev", 10 * sizeof(char16_t));
    base[10] = 0;
    Result<CampaignFile*> loaded = campaignLoad(base);
    ASSERT_TRUE(loaded) << std::hex << loaded.error();
    CampaignFile* campaign = *loaded;

    EXPECT_EQ(campaignMissionCount(campaign), 4u);
    EXPECT_EQ(campaignFirstMissionId(campaign), 10u);
    EXPECT_EQ(campaignCurrentMissionId(campaign), 10u);  // the file's 0xdeadbeef is replaced
    EXPECT_TRUE(campaignAtFirstMission(campaign));
    EXPECT_EQ(campaignSize(campaign), file.size());
    // The image is the file but for the current mission, ready to be sent
    // or saved.
    Bytes expected = file;
    putU32(expected, kCampaignCurrentMission, 10);
    EXPECT_EQ(Bytes(campaignBytes(campaign), campaignBytes(campaign) + campaignSize(campaign)), expected);

    const std::optional<CampaignMission> current = campaignCurrentMission(campaign);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->index, 1u);
    EXPECT_EQ(current->id, 10u);
    EXPECT_EQ(current->nextMission[4], 99);
    EXPECT_EQ(current->nextMission[6], -7);
    EXPECT_EQ(current->wonFilm[7], 8);
    EXPECT_EQ(current->lostFilm[0], 11);
    EXPECT_EQ(current->exitY[2], -2000);
    EXPECT_EQ(current->carryRadius[2], 3000);
    EXPECT_EQ(current->entryY[2], 5000);
    EXPECT_EQ(current->carryMask, 0x0bu);
    EXPECT_EQ(current->keepMask, 0x04u);
    char16_t level[kPathChars];
    campaignLevelFileName(*current, level);
    EXPECT_EQ(std::u16string(level), u"level\\north.lev");

    // Lookups: the first record of an id wins; an id no record has is none.
    const std::optional<CampaignMission> east = campaignFindMission(campaign, 20);
    ASSERT_TRUE(east);
    EXPECT_EQ(east->index, 0u);
    EXPECT_EQ(std::u16string(east->levelName.data()), u"east");
    EXPECT_FALSE(campaignFindMission(campaign, 99));
    EXPECT_FALSE(campaignFindMission(campaign, 0));

    campaignFree(campaign);
    campaignFree(nullptr);
    EXPECT_EQ(freeTotal(), free);
}

TEST_F(Campaigns, EachResultLeadsToItsSuccessor) {
    const Bytes file = buildCampaign(fourMissions());
    struct Case {
        const char* what;
        uint32_t result;
        CampaignNext outcome;
        uint32_t currentAfter;  // when the image stays
        const char16_t* chosen;
    };
    const Case cases[] = {
        {"result 0 to the next record", 0, CampaignNext::next, 20, u"level\\east.lev"},
        {"result 1 past it", 1, CampaignNext::next, 30, u"level\\south.lev"},
        {"a negative successor ends the campaign", 2, CampaignNext::ended, 10, nullptr},
        {"its own id replays the mission", 3, CampaignNext::next, 10, u"level\\north.lev"},
        {"a successor no record has drops the campaign", 4, CampaignNext::dropped, 0, nullptr},
        {"another result to the same successor", 5, CampaignNext::next, 20, u"level\\east.lev"},
        {"any negative id ends it", 6, CampaignNext::ended, 10, nullptr},
        {"the last result", 7, CampaignNext::next, 30, u"level\\south.lev"},
        {"a result code beyond the eight", 8, CampaignNext::ended, 10, nullptr},
        {"the largest result code", 0xffffffffu, CampaignNext::ended, 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t free = freeTotal();
        CampaignFile* campaign = campaignReceive(block(file), static_cast<uint32_t>(file.size())).value();
        ASSERT_EQ(campaignCurrentMissionId(campaign), 10u);
        char16_t chosen[kPathChars] = u"unchanged";
        EXPECT_EQ(campaignNextMission(campaign, c.result, chosen), c.outcome);
        if (c.outcome == CampaignNext::dropped) {
            EXPECT_EQ(campaign, nullptr);
        } else {
            ASSERT_NE(campaign, nullptr);
            EXPECT_EQ(campaignCurrentMissionId(campaign), c.currentAfter);
            EXPECT_EQ(campaignAtFirstMission(campaign), c.currentAfter == 10);
        }
        EXPECT_EQ(std::u16string(chosen), c.chosen != nullptr ? c.chosen : u"unchanged");
        campaignFree(campaign);
        EXPECT_EQ(freeTotal(), free);
    }
    // No campaign: nothing continues.
    CampaignFile* none = nullptr;
    char16_t chosen[kPathChars] = u"";
    EXPECT_EQ(campaignNextMission(none, 0, chosen), CampaignNext::ended);
}

TEST_F(Campaigns, ACampaignRunsFromMissionToMissionAndLoopsOneStepAtATime) {
    // 1 -> 2 after a win; 2 and 3 lead to each other after every result.
    CampaignSpec spec{.first = 1};
    MissionSpec one{.id = 1, .level = u"one"};
    one.next[1] = 2;
    MissionSpec two{.id = 2, .level = u"two"};
    two.next.fill(3);
    MissionSpec three{.id = 3, .level = u"three"};
    three.next.fill(2);
    spec.missions = {one, two, three};
    const Bytes file = buildCampaign(spec);
    CampaignFile* campaign = campaignReceive(block(file), static_cast<uint32_t>(file.size())).value();
    char16_t chosen[kPathChars];
    ASSERT_EQ(campaignNextMission(campaign, 1, chosen), CampaignNext::next);
    EXPECT_EQ(std::u16string(chosen), u"level\\two.lev");
    EXPECT_FALSE(campaignAtFirstMission(campaign));
    for (uint32_t game = 0; game < 100; ++game) {
        ASSERT_EQ(campaignNextMission(campaign, game % 8, chosen), CampaignNext::next);
        EXPECT_EQ(campaignCurrentMissionId(campaign), game % 2 == 0 ? 3u : 2u);
    }
    campaignFree(campaign);
}

TEST_F(Campaigns, AnImageFromASavedGameResumesAtItsOwnMission) {
    CampaignSpec spec = fourMissions();
    spec.current = 20;  // saved during the second mission
    Bytes saved = buildCampaign(spec);
    const Result<CampaignFile*> checked = campaignCheck(saved.data(), static_cast<uint32_t>(saved.size()));
    ASSERT_TRUE(checked);
    EXPECT_EQ(campaignCurrentMissionId(*checked), 20u);
    EXPECT_FALSE(campaignAtFirstMission(*checked));

    CampaignFile* campaign = campaignCheck(block(saved), static_cast<uint32_t>(saved.size())).value();
    char16_t chosen[kPathChars];
    ASSERT_EQ(campaignNextMission(campaign, 1, chosen), CampaignNext::next);
    EXPECT_EQ(std::u16string(chosen), u"level\\south.lev");
    campaignFree(campaign);

    // A current mission that no record has continues nowhere, and the image
    // stays until it is freed.
    putU32(saved, kCampaignCurrentMission, 77);
    campaign = campaignCheck(block(saved), static_cast<uint32_t>(saved.size())).value();
    EXPECT_FALSE(campaignCurrentMission(campaign));
    EXPECT_EQ(campaignNextMission(campaign, 0, chosen), CampaignNext::ended);
    EXPECT_EQ(campaignCurrentMissionId(campaign), 77u);
    campaignFree(campaign);
}

TEST_F(Campaigns, EndFilmsAndCarryOverFollowTheResult) {
    const Bytes file = buildCampaign(fourMissions());
    Bytes image = file;
    const CampaignMission north =
        campaignFindMission(campaignCheck(image.data(), static_cast<uint32_t>(image.size())).value(), 10).value();

    struct Film {
        uint32_t result;
        bool won;
        std::optional<uint32_t> number;
    };
    const Film films[] = {
        {0, true, 1}, {6, true, 7}, {0, false, 11}, {7, false, 18}, {8, true, std::nullopt}, {8, false, std::nullopt},
    };
    for (const Film& f : films) EXPECT_EQ(campaignEndFilmNumber(north, f.result, f.won), f.number) << f.result;
    // Numbers that four digits cannot hold give no film.
    CampaignMission edge = north;
    edge.wonFilm = {0, 9999, 10000, -1, 123, 0, 0, 0};
    const std::pair<uint32_t, std::optional<uint32_t>> numbers[] = {
        {0, 0}, {1, 9999}, {2, std::nullopt}, {3, std::nullopt}, {4, 123}};
    for (const auto& [result, expected] : numbers) EXPECT_EQ(campaignEndFilmNumber(edge, result, true), expected) << result;

    // Carry mask 0x0b, keep mask 0x04; results beyond the eight do neither.
    const bool carries[] = {true, true, false, true, false, false, false, false, false};
    const bool keeps[] = {false, false, true, false, false, false, false, false, false};
    for (uint32_t r = 0; r <= 8; ++r) {
        EXPECT_EQ(north.carries(r), carries[r]) << r;
        EXPECT_EQ(north.keeps(r), keeps[r]) << r;
    }
    CampaignMission all = north;
    all.carryMask = all.keepMask = 0xffffffffu;
    EXPECT_FALSE(all.carries(8));
    EXPECT_FALSE(all.keeps(31));

    // Any one of the five values gives a player carry points; a player with
    // all five 0 has none, whatever the carry mask says.
    EXPECT_TRUE(north.hasCarryPoints(2));
    EXPECT_FALSE(north.hasCarryPoints(0));
    EXPECT_FALSE(north.hasCarryPoints(8));
    for (int field = 0; field < 5; ++field) {
        CampaignMission one = north;
        std::array<int32_t, 8>* values[] = {&one.exitX, &one.exitY, &one.carryRadius, &one.entryX, &one.entryY};
        (*values[field])[5] = -1;
        EXPECT_TRUE(one.hasCarryPoints(5)) << field;
    }
}

TEST_F(Campaigns, DamagedImagesAreRefusedAndLeaveNothingLoaded) {
    const Bytes good = buildCampaign(fourMissions());
    auto with = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        putU32(b, offset, value);
        return b;
    };
    auto named = [&](std::u16string level) {
        CampaignSpec spec = fourMissions();
        spec.missions[3].level = std::move(level);  // the record no lookup reaches
        return buildCampaign(spec);
    };
    Bytes longer = good;
    longer.resize(good.size() + 100, 0xee);  // room behind the size the header gives
    Bytes cut = good;
    cut.pop_back();
    struct Case {
        const char* what;
        Bytes bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"a sound campaign", good, true},
        {"a block longer than its total size", longer, true},
        {"any magic and version", with(0, 0x12345678), true},
        {"a level name with dots", named(u"a..b.c"), true},
        {"a name of the longest length", named(std::u16string(kMissionLevelNameChars - 1, u'n')), true},
        {"an empty file", Bytes{}, false},
        {"the header cut short", Bytes(good.begin(), good.begin() + 0x1ff), false},
        {"no records", with(kCampaignRecordCount, 0), false},
        {"more records than bytes", with(kCampaignRecordCount, 5), false},
        {"a count that wraps the size", with(kCampaignRecordCount, 0x00aaaaabu), false},
        {"the last record cut short", cut, false},
        {"a total size beyond the block", with(kCampaignTotalSize, uint32_t(good.size()) + 1), false},
        {"a total size short of the records", with(kCampaignTotalSize, uint32_t(good.size()) - 1), false},
        {"a first mission no record has", with(kCampaignFirstMission, 11), false},
        {"a level name without a terminator", named(std::u16string(kMissionLevelNameChars, u'n')), false},
        {"an empty level name", named(u""), false},
        {"a name that climbs out of the folder", named(u"..\\..\\engine\\ki"), false},
        {"a name with a forward slash", named(u"../save"), false},
        {"a name with a drive", named(u"C:level"), false},
        {"a name with a control character", named(u"a\tb"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = c.bytes;
        const Bytes before = image;
        EXPECT_EQ(errorOf(campaignCheck(image.data(), static_cast<uint32_t>(image.size()))),
                  c.accepted ? 0 : kErrCampaignDamaged);
        EXPECT_EQ(image, before);  // checking changes nothing

        // A client's transfer: on failure the block stays the caller's.
        void* received = block(c.bytes);
        const Result<CampaignFile*> taken = campaignReceive(received, static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(taken.has_value(), c.accepted);
        memoryServices.memFree(received).value();

        writeFileBytes("level/bad.cgn", c.bytes);
        const uint32_t free = freeTotal();
        errSetFileName(u"");
        const Result<CampaignFile*> loaded = campaignLoad(u"bad");
        ASSERT_EQ(loaded.has_value(), c.accepted);
        if (loaded) {
            EXPECT_EQ(campaignCurrentMissionId(*loaded), 10u);
            campaignFree(*loaded);
        } else {
            EXPECT_EQ(loaded.error(), kErrCampaignDamaged);
            EXPECT_EQ(errorLine0(), u"level\\bad.cgn");
        }
        EXPECT_EQ(freeTotal(), free);
    }
    EXPECT_EQ(errorOf(campaignCheck(nullptr, 0x1000)), kErrCampaignDamaged);

    // Names that are no campaign in the folder are refused before any file
    // is looked for; a missing file is the loader's error.
    const std::pair<const char16_t*, ErrorNumber> names[] = {
        {u"", kErrCampaignDamaged},
        {u"..\\save\\game", kErrCampaignDamaged},
        {u"missing", 1},
    };
    for (const auto& [name, error] : names) {
        const uint32_t free = freeTotal();
        EXPECT_EQ(errorOf(campaignLoad(name)), error);
        EXPECT_EQ(errorLine0().substr(0, 6), u"level\\");
        EXPECT_EQ(freeTotal(), free);
    }
}

}  // namespace
