// The files a network group's menus hand from the host to its clients: the
// packed blocks, the owned-level masks a client reports from the host's
// catalogue, and a received catalogue checked before it replaces the local
// one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine3d/map_file.h"
#include "host/trace.h"
#include "menus/campaign_file.h"
#include "menus/game_catalogue.h"
#include "menus/menu_catalogue.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "net/file_transfer.h"
#include "net/menu_files.h"
#include "net_fixture.h"
#include "platform/huffman.h"
#include "platform/le_bytes.h"
#include "platform/pack_methods.h"
#include "session/machine_role.h"
#include "session/session_control.h"
#include "support/game_levels.h"

namespace {

// Builds catalogues, packed blocks and mission files in memory, then checks how the menu code
// packs, unpacks, compares and accepts them. The first tests call the pack and unpack functions
// directly; the MenuFilesReceive tests instead place a block in netTransferState as a finished
// transfer and run the receiveFiles slot on it. The results show up in process-wide state such as
// gameCatalogue, menuState and netTransferState, so the looping receive tests clear what an
// earlier case left before the next block arrives. Within a case the order is fixed: set
// transferRequest, call arrived(), then run receiveFiles().
CatalogueEntry entry(const std::u16string& name, uint32_t number = 0) {
    CatalogueEntry e{};
    // Names longer than kCatalogueBaseNameUnits are cut. Each unit is stored low byte first, so
    // u'a' becomes 61 00, and the bytes behind a short name stay 0 from the initialisation above.
    for (size_t i = 0; i < name.size() && i < kCatalogueBaseNameUnits; ++i) {
        e[2 * i] = static_cast<uint8_t>(name[i] & 0xff);
        e[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    // The number lets two entries share a name and still differ in their bytes, as b and bOther do
    // further down.
    storeLe32(e.data() + kEntryNumber, number);
    return e;
}

// Only the level list is filled; the other two lists stay empty. The span does not own its bytes,
// so they are copied into a vector before c goes out of scope.
std::vector<uint8_t> catalogueOf(const std::vector<CatalogueEntry>& levels) {
    GameCatalogue c;
    catalogueLayout(c, levels, {}, {});
    const std::span<const uint8_t> bytes = catalogueBytes(c);
    return {bytes.begin(), bytes.end()};
}

// EXPECT_TRUE notes a failure but carries on, so a failed pack returns an empty vector instead of
// reading a result that is not there.
std::vector<uint8_t> packed(const std::vector<uint8_t>& bytes) {
    Result<std::vector<uint8_t>> block = menuPackBlock(bytes);
    EXPECT_TRUE(block);
    return block ? *block : std::vector<uint8_t>{};
}

TEST(MenuFiles, APackedBlockUnpacksToItsBytesAndADamagedOneIsRefused) {
    std::vector<uint8_t> bytes(5000);
    // The values repeat every 13 bytes (0, 7, 1, 8, 2, ...), which gives the packer regular input
    // with few distinct values.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 13);
    const std::vector<uint8_t> block = packed(bytes);
    // A block is padded to whole 32-bit words and starts with the unpacked size, here 5000, in
    // little-endian order.
    EXPECT_EQ(block.size() % 4, 0u);
    EXPECT_EQ(loadLe32(block.data()), bytes.size());
    const Result<std::vector<uint8_t>> back = menuUnpackBlock(block, 0x10000);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);

    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        uint32_t limit;
    };
    // These three copies change only the leading size word. The packed bytes behind it stay
    // intact, so a refusal can only come from how the size is handled.
    std::vector<uint8_t> huge = block;
    storeLe32(huge.data(), 0xffffffffu);
    std::vector<uint8_t> empty = block;
    storeLe32(empty.data(), 0);
    // 6000 is below the 0x10000 limit, so the limit does not catch it; unpacking has to notice
    // that the data ends after 5000 bytes.
    std::vector<uint8_t> longer = block;
    storeLe32(longer.data(), 6000);  // more than the packed bytes hold
    // Two bytes cannot hold the 4-byte size word, and 4999 is one less than the block's true size.
    // The block cut to 200 bytes still claims 5000.
    const Case cases[] = {
        {"no size word", {1, 2}, 0x10000},
        {"a size beyond the limit", huge, 0x10000},
        {"a size of 0", empty, 0x10000},
        {"above this block's limit", block, 4999},
        {"cut short", std::vector<uint8_t>(block.begin(), block.begin() + 200), 0x10000},
        {"a size the packed bytes do not reach", longer, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(menuUnpackBlock(c.block, c.limit));
    }
}

// A function that returns a value cannot use ASSERT_NE, so a missing file is reported with its
// name and the caller goes on with an empty vector.
std::vector<uint8_t> dataFile(const std::vector<DataFile>& files, const std::string& name) {
    const DataFile* f = game_data::findDataFile(files, name);
    EXPECT_NE(f, nullptr) << name;
    return f != nullptr ? f->bytes : std::vector<uint8_t>{};
}

// A mission's files from the data set: the first mission's level and map
// and the campaign.
struct Mission {
    std::vector<uint8_t> level = dataFile(game_data::smallLevelFiles(), "level\\level00.lev");
    std::vector<uint8_t> map = dataFile(game_data::smallLevelFiles(), "level\\level00.fld");
    std::vector<uint8_t> campaign = dataFile(game_data::campaignFiles(), "level\\kueste.cgn");

    // The map as the map-cell method carries it (what every machine plays on).
    std::vector<uint8_t> sentMap() const {
        // The round trip supplies the expected map, so the tests do not assume that the map-cell
        // method gives the file's bytes back unchanged. The limit 0x1000000 is the largest map
        // size used here; the damaged-block test goes one byte beyond it.
        Result<std::vector<uint8_t>> block = menuPackBlock(map, packEncodeMapCells);
        EXPECT_TRUE(block);
        Result<std::vector<uint8_t>> back = menuUnpackBlock(*block, 0x1000000, packDecodeMapCells);
        EXPECT_TRUE(back);
        return back ? *back : std::vector<uint8_t>{};
    }
    std::vector<uint8_t> block(bool withCampaign) const { return blockOf(level, campaign, map, withCampaign); }
    // Static and given each file separately, so a test can combine files that do not belong
    // together, such as a good level with a bad campaign.
    static std::vector<uint8_t> blockOf(const std::vector<uint8_t>& level, const std::vector<uint8_t>& campaign,
                                        const std::vector<uint8_t>& map, bool withCampaign) {
        Result<std::vector<uint8_t>> b = menuPackMissionBlock(level, campaign, map, withCampaign);
        EXPECT_TRUE(b);
        return b ? *b : std::vector<uint8_t>{};
    }
};

TEST(MenuFiles, AMissionBlockCarriesItsFilesAndADamagedOneIsRefused) {
    const Mission m;
    for (const bool withCampaign : {true, false}) {
        SCOPED_TRACE(withCampaign ? "campaign" : "next mission");
        const std::vector<uint8_t> block = m.block(withCampaign);
        EXPECT_EQ(block.size() % 4, 0u);
        // The campaign's size is left out of the sum, so with a campaign aboard the packing has to
        // save at least that much as well.
        EXPECT_LT(block.size(), m.level.size() + m.map.size());
        const Result<MissionFiles> files = menuUnpackMissionBlock(block, withCampaign);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->level, m.level);
        // When no campaign is expected, the unpacked campaign must come back empty.
        EXPECT_EQ(files->campaign, withCampaign ? m.campaign : std::vector<uint8_t>{});
        EXPECT_EQ(files->map, m.sentMap());
    }

    // The campaign block's words: 0 level, 1 campaign, 2 map size; 3, 4, 5
    // their packed lengths.
    const std::vector<uint8_t> good = m.block(true);
    // Each call starts from a fresh copy of good and overwrites one 32-bit word; word 3, for
    // example, lies at byte 12. A case built this way differs from a valid block in that word
    // alone.
    const auto changed = [&good](uint32_t word, uint32_t value) {
        std::vector<uint8_t> b = good;
        storeLe32(b.data() + 4 * word, value);
        return b;
    };
    const uint32_t levelPacked = loadLe32(good.data() + 12);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    // The six words take 24 bytes (0x18), so 20 bytes cut into them. The campaign and map sizes
    // are each one above a round limit, 0x100000 and 0x1000000. The wrapping length tests 32-bit
    // arithmetic: 0x18 + 0xfffffff0 comes to 8, which would look as if it fitted. The last case
    // keeps the six words and as many bytes as the level's packed length.
    const Case cases[] = {
        {"shorter than its words", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"a level of 0 bytes", changed(0, 0)},
        {"a campaign beyond what one may hold", changed(1, 0x100001)},
        {"a map beyond what one may hold", changed(2, 0x1000001)},
        {"a level larger than its packed bytes give", changed(0, static_cast<uint32_t>(m.level.size()) + 4000)},
        {"a packed length of 0", changed(4, 0)},
        {"a packed length beyond the block", changed(5, static_cast<uint32_t>(good.size()))},
        {"a packed length that wraps the block", changed(3, 0xfffffff0u)},
        {"the level's packed bytes cut", changed(3, levelPacked / 2)},
        {"cut before its map", std::vector<uint8_t>(good.begin(), good.begin() + 0x18 + levelPacked)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(menuUnpackMissionBlock(c.block, true));
    }
}

TEST(MenuFiles, AClientOwnsTheHostsLevelsWhoseEntriesItHasIdentically) {
    const CatalogueEntry a = entry(u"alpha."), b = entry(u"beta."), c = entry(u"gamma.");
    const CatalogueEntry bOther = entry(u"beta.", 7);  // the same name, another level
    struct Case {
        const char* what;
        std::vector<CatalogueEntry> host, local;
        // Three 32-bit words, one bit for each of the host's first 96 entries, counted from the
        // lowest bit of the first word.
        std::array<uint32_t, 3> masks;
    };
    std::vector<CatalogueEntry> many;
    // The letter repeats after 26 entries, so entries 0 and 26 are both called "levela." and only
    // the number tells them apart. With 100 entries, the last four have no bit in the masks.
    for (uint32_t i = 0; i < 100; ++i) many.push_back(entry(u"level" + std::u16string(1, u'a' + i % 26) + u".", i));
    // Bits follow the host's order, not the client's. If the client has only c, the host's third
    // entry, the mask is 0b100. With bOther in place of b the names agree but the numbers do not,
    // so bit 1 stays clear and 0b01 remains.
    const Case cases[] = {
        {"all, in another order", {a, b, c}, {c, a, b}, {0b111, 0, 0}},
        {"some", {a, b, c}, {c}, {0b100, 0, 0}},
        {"none", {a, b}, {}, {0, 0, 0}},
        {"a name alone is not the level", {a, b}, {a, bOther}, {0b01, 0, 0}},
        {"only the first 96 entries count", many, many, {0xffffffffu, 0xffffffffu, 0xffffffffu}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(menuFindMask(catalogueOf(k.host), catalogueOf(k.local)), k.masks);
    }
}

TEST(MenuFiles, AReceivedCatalogueReplacesTheLocalOneOnlyWhenItsNamesArePlainFileNames) {
    GameCatalogue local;
    catalogueLayout(local, std::vector<CatalogueEntry>{entry(u"beta.")}, {}, {});
    gameCatalogue = local;

    // The client owns only beta, the second entry received, so the mask is 0b10. The comparison
    // has to use the catalogue from before the replacement; against the new one both bits would be
    // set.
    const Result<std::array<uint32_t, 3>> masks =
        menuTakeCatalogueBlock(packed(catalogueOf({entry(u"alpha."), entry(u"beta.")})));
    ASSERT_TRUE(masks);
    EXPECT_EQ(*masks, (std::array<uint32_t, 3>{0b10, 0, 0}));
    EXPECT_EQ(catalogueCount(gameCatalogue, CatalogueList::levels), 2u);

    // This is the catalogue just received, with alpha and beta, not the first local one. Every
    // refusal below must leave it byte for byte as it is.
    const std::vector<uint8_t> kept = gameCatalogue.block;
    // The names cover both slashes, a drive colon, the parent folder and the empty name. Each sits
    // in the second entry behind a valid one, so checking only the first entry would let it
    // through.
    for (const char16_t* name : {u"..\\velmora", u"level\\..\\..\\x", u"a/b", u"c:x", u"..", u""}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        const Result<std::array<uint32_t, 3>> refused =
            menuTakeCatalogueBlock(packed(catalogueOf({entry(u"alpha."), entry(name)})));
        EXPECT_FALSE(refused);
        EXPECT_EQ(gameCatalogue.block, kept);
    }
    // Not a packed catalogue at all.
    std::vector<uint8_t> noise(64, 0x5a);
    EXPECT_FALSE(menuTakeCatalogueBlock(noise));
    EXPECT_EQ(gameCatalogue.block, kept);
}

// A client's transfer of the chosen level ends with a block: it becomes the
// chosen level only when it is one; anything else is asked for again.
class MenuFilesReceive : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // The slots are process-wide, so their routines are read before menuFilesInstall() runs
        // and TearDown() can put them back. The order in the braces must match the fields of
        // Saved: the first four share one type, and a swap would compile.
        saved_ = {menuStateRoutines.receiveFiles.get(), menuCommandRoutines.offerChosenLevel.get(),
                  menuCommandRoutines.loadChosenMap.get(), menuCommandRoutines.dropOfferedBlock.get(),
                  sessionRoutines.loadMap.get()};
        menuFilesInstall();
        netMode = kNetModeClient;
        host::traceClear();
    }
    void TearDown() override {
        // The transfer and the chosen level are let go while the heap still exists;
        // NetTest::TearDown(), called last, ends by shutting memory down.
        packetTransferReset();
        menuUnloadChosenLevel();
        menuState.transferRequest = 0;
        netMode = 0;
        menuStateRoutines.receiveFiles.set(saved_.receive);
        menuCommandRoutines.offerChosenLevel.set(saved_.offer);
        menuCommandRoutines.loadChosenMap.set(saved_.map);
        menuCommandRoutines.dropOfferedBlock.set(saved_.drop);
        sessionRoutines.loadMap.set(saved_.loadMap);
        NetTest::TearDown();
    }

    // The transfer as complete with these bytes.
    static void arrived(const std::vector<uint8_t>& block) {
        // Arming comes first because the lines below then overwrite the state it sets up, ending
        // with the stage.
        packetTransferArm();
        NetTransferState& t = netTransferState;
        // The buffer comes from the game's own heap and is not freed here; from now on it belongs
        // to the transfer state.
        t.buffer = static_cast<uint8_t*>(*memoryServices.memAlloc(static_cast<uint32_t>(block.size())));
        std::memcpy(t.buffer, block.data(), block.size());
        t.size = static_cast<uint32_t>(block.size());
        // Nothing left to receive while the stage is still Receiving is how a transfer looks when
        // its last byte is in but nobody has collected it.
        t.left = 0;
        t.stage = TransferStage::Receiving;
    }

private:
    struct Saved {
        Slot<void()>::Routine receive, offer, map, drop;
        Slot<Result<MapRecord*>(char16_t*)>::Routine loadMap;
    } saved_{};
};

// Once every machine has the offered block nothing stays offered, whoever
// offered it: a client that arms early for the next block (the catalogue
// after the participant data) must not be handed the last one.
TEST_F(MenuFilesReceive, TheHostOffersNothingOnceEveryMachineHasTheBlock) {
    netMode = kNetModeHost | kNetModeNetwork;
    std::vector<uint8_t> participantData(16, 0x11);
    // The offer is made directly through the packet layer rather than through a menu routine, so
    // the drop has to clear a block the menus did not offer themselves.
    packetOfferData(participantData.data(), static_cast<uint32_t>(participantData.size()));
    menuCommandRoutines.dropOfferedBlock();
    EXPECT_EQ(netTransferState.offered, nullptr);
    EXPECT_EQ(netTransferState.offeredSize, 0u);
}

TEST_F(MenuFilesReceive, OnlyALevelBecomesTheChosenLevelAndAnythingElseIsAskedForAgain) {
    std::vector<uint8_t> level;
    for (const DataFile& f : game_data::smallLevelFiles()) {
        if (f.name == "level\\level00.lev") level = f.bytes;
    }
    // Without the level the cases below would prove nothing, so the test stops here if it was not
    // found.
    ASSERT_FALSE(level.empty());
    // As long as the real level, so its size alone cannot give it away.
    std::vector<uint8_t> notLevel(level.size(), 0x41);
    std::vector<uint8_t> noise(400, 0x5a);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool taken;
    };
    // The second and third blocks unpack without error, so their refusal must come from a look at
    // the contents. The last one is not a packed block at all.
    const Case cases[] = {
        {"the level", packed(level), true},
        {"a packed block that is no level", packed(notLevel), false},
        {"the catalogue", packed(catalogueOf({entry(u"alpha.")})), false},
        {"bytes that are no block", noise, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A level taken in an earlier case would otherwise still be there and make a refused block
        // look accepted.
        menuUnloadChosenLevel();
        // Request 2 is the one that waits for the chosen level.
        menuState.transferRequest = 2;
        arrived(c.block);
        menuStateRoutines.receiveFiles();
        if (c.taken) {
            ASSERT_NE(menuState.chosenLevel.data, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(menuState.chosenLevel.data),
                                           static_cast<const uint8_t*>(menuState.chosenLevel.data) + menuState.chosenLevel.size),
                      level);
            EXPECT_EQ(menuState.transferRequest, 0u);
            EXPECT_EQ(netTransferState.stage, TransferStage::None);
        } else {
            // A refusal keeps the request and arms the transfer again, so the block can be sent
            // once more; a block that is taken ends both.
            EXPECT_EQ(menuState.chosenLevel.data, nullptr);
            EXPECT_EQ(menuState.transferRequest, 2u);
            EXPECT_EQ(netTransferState.stage, TransferStage::Armed);
        }
    }
}

// A campaign or next-mission block becomes this client's mission only when
// its level, map and campaign pass their checks; anything else is asked for
// again and leaves the client as it was.
TEST_F(MenuFilesReceive, AMissionIsTakenWhenEveryFileInItIsWhatItClaimsAndAnythingElseIsAskedForAgain) {
    const Mission m;
    std::vector<uint8_t> outside = m.campaign;  // its first mission's level outside the folder
    const std::u16string evil = u"..\\..\\velmora";
    // The loop runs one step past the name to write its terminator, so whatever is left of a
    // longer original name no longer counts. The 13 characters plus the terminator fill 28 bytes
    // in the first mission's record, which follows the campaign header.
    for (size_t i = 0; i <= evil.size(); ++i) {
        const char16_t unit = i < evil.size() ? evil[i] : u'\0';
        outside[kCampaignHeaderSize + kMissionLevelName + 2 * i] = static_cast<uint8_t>(unit & 0xff);
        outside[kCampaignHeaderSize + kMissionLevelName + 2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    const std::vector<uint8_t> notLevel(m.level.size(), 0x41);
    std::vector<uint8_t> notMap = m.map;  // the cells of a map behind another file's mark
    storeLe32(notMap.data(), 0x42424242);
    struct Case {
        const char* what;
        uint32_t request;
        std::vector<uint8_t> block;
        bool taken;
    };
    // Request 4 waits for a block with a campaign, request 5 for one without. Most refused blocks
    // are packed correctly and fail on a single file; the block without a campaign under request 4
    // is valid in itself but the wrong kind.
    const Case cases[] = {
        {"a campaign", 4, m.block(true), true},
        {"the next mission", 5, m.block(false), true},
        {"a campaign whose level lies outside the level folder", 4,
         Mission::blockOf(m.level, outside, m.map, true), false},
        {"a campaign that is no campaign", 4, Mission::blockOf(m.level, notLevel, m.map, true), false},
        {"a level that is no level", 5, Mission::blockOf(notLevel, {}, m.map, false), false},
        {"a map that is no map", 4, Mission::blockOf(m.level, m.campaign, notMap, true), false},
        {"the next mission where a campaign is awaited", 4, m.block(false), false},
        {"the level alone", 5, packed(m.level), false},
        {"bytes that are no block", 5, std::vector<uint8_t>(400, 0x5a), false},
    };
    const std::vector<uint8_t> sentMap = m.sentMap();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases are accepted and leave a level, a queued command and more behind.
        // All of it is cleared here, because the refused cases check that each of these is still
        // empty.
        menuUnloadChosenLevel();
        campaignFreeChosen();
        menuCmdQueueClear();
        menuState.chosenFileName[0] = u'\0';
        menuState.transferRequest = c.request;
        arrived(c.block);
        menuStateRoutines.receiveFiles();
        // A refused block must leave no trace: no level, campaign, file name or queued command.
        // The request stays and the transfer is armed for another try.
        if (!c.taken) {
            EXPECT_EQ(menuState.chosenLevel.data, nullptr);
            EXPECT_EQ(menuState.campaign, nullptr);
            EXPECT_EQ(menuState.chosenFileName[0], u'\0');
            EXPECT_EQ(menuCommandQueue.count, 0u);
            EXPECT_EQ(menuState.transferRequest, c.request);
            EXPECT_EQ(netTransferState.stage, TransferStage::Armed);
            continue;
        }
        ASSERT_NE(menuState.chosenLevel.data, nullptr);
        const auto* level = static_cast<const uint8_t*>(menuState.chosenLevel.data);
        EXPECT_EQ(std::vector<uint8_t>(level, level + menuState.chosenLevel.size), m.level);
        EXPECT_EQ(menuState.transferRequest, 0u);
        EXPECT_EQ(netTransferState.stage, TransferStage::None);
        // It tells the host it has level and map.
        CommandSlot slot{};
        menuCmdPop(slot);
        // The command number sits above the low byte of the code, so the shift drops that byte
        // before the comparison.
        EXPECT_EQ(slot.command.code >> 8, static_cast<uint32_t>(MenuCommandNumber::menuCmdAckLevelAndMap));
        // Only a campaign block brings a campaign; it must start at its first mission, whose level
        // file becomes the chosen name.
        if (c.request == 4) {
            ASSERT_NE(menuState.campaign, nullptr);
            EXPECT_EQ(campaignCurrentMissionId(menuState.campaign), campaignFirstMissionId(menuState.campaign));
            EXPECT_EQ(std::u16string(menuState.chosenFileName), u"level\\level00.lev");
        }
        // The session plays on the map that came with it.
        netMode = kNetModeClient;
        // An array rather than a literal, because the slot takes a pointer to non-const
        // characters.
        char16_t mapName[] = u"level\\level00.fld";
        const Result<MapRecord*> map = sessionRoutines.loadMap(mapName);
        ASSERT_TRUE(map);
        const auto* cells = reinterpret_cast<const uint8_t*>(*map);
        // The loaded record is compared with the map after its round trip through the map-cell
        // method, not with the raw file.
        EXPECT_EQ(std::vector<uint8_t>(cells, cells + sentMap.size()), sentMap);
        (void)memoryServices.memFree(*map);
    }
    // TearDown() unloads the chosen level but not the campaign, so that is released here.
    campaignFreeChosen();
}

}  // namespace
