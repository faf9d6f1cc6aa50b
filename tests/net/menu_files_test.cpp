// The files a network group's menus hand from the host to its clients: the
// packed blocks, the owned-level masks a client reports from the host's
// catalogue, and a received catalogue checked before it replaces the local
// one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/trace.h"
#include "menus/game_catalogue.h"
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

CatalogueEntry entry(const std::u16string& name, uint32_t number = 0) {
    CatalogueEntry e{};
    for (size_t i = 0; i < name.size() && i < kCatalogueBaseNameUnits; ++i) {
        e[2 * i] = static_cast<uint8_t>(name[i] & 0xff);
        e[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    storeLe32(e.data() + kEntryNumber, number);
    return e;
}

std::vector<uint8_t> catalogueOf(const std::vector<CatalogueEntry>& levels) {
    GameCatalogue c;
    catalogueLayout(c, levels, {}, {});
    const std::span<const uint8_t> bytes = catalogueBytes(c);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> packed(const std::vector<uint8_t>& bytes) {
    Result<std::vector<uint8_t>> block = menuPackBlock(bytes);
    EXPECT_TRUE(block);
    return block ? *block : std::vector<uint8_t>{};
}

TEST(MenuFiles, APackedBlockUnpacksToItsBytesAndADamagedOneIsRefused) {
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 13);
    const std::vector<uint8_t> block = packed(bytes);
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
    std::vector<uint8_t> huge = block;
    storeLe32(huge.data(), 0xffffffffu);
    std::vector<uint8_t> empty = block;
    storeLe32(empty.data(), 0);
    std::vector<uint8_t> longer = block;
    storeLe32(longer.data(), 6000);  // more than the packed bytes hold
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

TEST(MenuFiles, AClientOwnsTheHostsLevelsWhoseEntriesItHasIdentically) {
    const CatalogueEntry a = entry(u"alpha."), b = entry(u"beta."), c = entry(u"gamma.");
    const CatalogueEntry bOther = entry(u"beta.", 7);  // the same name, another level
    struct Case {
        const char* what;
        std::vector<CatalogueEntry> host, local;
        std::array<uint32_t, 3> masks;
    };
    std::vector<CatalogueEntry> many;
    for (uint32_t i = 0; i < 100; ++i) many.push_back(entry(u"level" + std::u16string(1, u'a' + i % 26) + u".", i));
    const Case cases[] = {
        {"all, in another order", {a, b, c}, {c, a, b}, {0b111, 0, 0}},
        {"some", {a, b, c}, {c}, {0b100, 0, 0}},
        {"none", {a, b}, {}, {0, 0, 0}},
        {"a name alone is not the level", {a, b}, {a, bOther}, {0b01, 0, 0}},
        {"only the first 96 entries count", many, many, {0xffffffffu, 0xffffffffu, 0xffffffffu}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(menuOwnedLevelMasks(catalogueOf(k.host), catalogueOf(k.local)), k.masks);
    }
}

TEST(MenuFiles, AReceivedCatalogueReplacesTheLocalOneOnlyWhenItsNamesArePlainFileNames) {
    GameCatalogue local;
    catalogueLayout(local, std::vector<CatalogueEntry>{entry(u"beta.")}, {}, {});
    gameCatalogue = local;

    const Result<std::array<uint32_t, 3>> masks =
        menuTakeCatalogueBlock(packed(catalogueOf({entry(u"alpha."), entry(u"beta.")})));
    ASSERT_TRUE(masks);
    EXPECT_EQ(*masks, (std::array<uint32_t, 3>{0b10, 0, 0}));
    EXPECT_EQ(catalogueCount(gameCatalogue, CatalogueList::levels), 2u);

    const std::vector<uint8_t> kept = gameCatalogue.block;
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
        saved_ = {menuStateRoutines.receiveFiles.get(), menuCommandRoutines.offerChosenLevel.get(),
                  menuCommandRoutines.loadChosenMap.get(), menuCommandRoutines.dropOfferedBlock.get(),
                  sessionRoutines.loadMap.get()};
        menuFilesInstall();
        netMode = kNetModeClient;
        host::traceClear();
    }
    void TearDown() override {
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
        packetTransferArm();
        NetTransferState& t = netTransferState;
        t.buffer = static_cast<uint8_t*>(*memoryServices.memAlloc(static_cast<uint32_t>(block.size())));
        std::memcpy(t.buffer, block.data(), block.size());
        t.size = static_cast<uint32_t>(block.size());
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
    ASSERT_FALSE(level.empty());
    std::vector<uint8_t> notLevel(level.size(), 0x41);
    std::vector<uint8_t> noise(400, 0x5a);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool taken;
    };
    const Case cases[] = {
        {"the level", packed(level), true},
        {"a packed block that is no level", packed(notLevel), false},
        {"the catalogue", packed(catalogueOf({entry(u"alpha.")})), false},
        {"bytes that are no block", noise, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menuUnloadChosenLevel();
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
            EXPECT_EQ(menuState.chosenLevel.data, nullptr);
            EXPECT_EQ(menuState.transferRequest, 2u);
            EXPECT_EQ(netTransferState.stage, TransferStage::Armed);
        }
    }
}

}  // namespace
