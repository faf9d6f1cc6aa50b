// The game catalogue: the block built from the data set's catalogues and a
// saved game, add-on catalogue files merged by base name, entries with
// names that cannot be file names left out, the three orders of the lists,
// and a catalogue received from a host checked against its own block.
#include "menus/game_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "support/game_levels.h"
#include "support/gfx_builder.h"
#include "support/temp_dir.h"

namespace {

// One catalogue entry: a base name (16-bit, as many units as given, so a
// name of 32 units has no terminator) and its number fields.
Bytes entry(const std::u16string& name, uint32_t number = 0, uint32_t title = 0) {
    // The zero fill does the rest of the work: it terminates a shorter name and leaves the fields
    // that are not set below at 0.
    Bytes e(kCatalogueEntrySize, 0);
    // The second bound keeps an overlong name from running into the number fields behind it.
    for (size_t i = 0; i < name.size() && i < kCatalogueBaseNameUnits; ++i) {
        e[2 * i] = static_cast<uint8_t>(name[i] & 0xff);
        e[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    putU32(e, kEntryNumber, number);
    putU32(e, kEntryTitle, title);
    return e;
}

// Puts entries end to end, which is all a catalogue file is: it has no header and no count, so the
// number of entries follows from the file's length.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A saved game as far as the catalogue reads it: its descriptor at 0x100.
Bytes saveFile(const std::u16string& name, uint32_t title, int32_t campaign, uint64_t stamp) {
    // 0x200 bytes are enough for a descriptor that begins at 0x100; a file of 0x180 bytes is not,
    // as the last test here shows.
    Bytes file(0x200, 0);
    for (size_t i = 0; i < name.size(); ++i) file[0x100 + 2 * i] = static_cast<uint8_t>(name[i]);
    putU32(file, 0x100 + kSaveLevelTitle, title);
    // The conversion to unsigned is modular, so a campaign of -1 is stored as 0xffffffff and reads
    // back as -1.
    putU32(file, 0x100 + kSaveCampaign, static_cast<uint32_t>(campaign));
    // The 64-bit stamp is stored as two 32-bit halves, the low one first: 0x100000000 becomes 0
    // and then 1.
    putU32(file, 0x100 + kSaveStamp, static_cast<uint32_t>(stamp));
    putU32(file, 0x100 + kSaveStamp + 4, static_cast<uint32_t>(stamp >> 32));
    return file;
}

// Reads a base name back, up to its zero or to the end of its field, so a name without a
// terminator does not run on into the number fields.
std::u16string nameOf(const uint8_t* e) {
    std::u16string s;
    for (uint32_t i = 0; i < kCatalogueBaseNameUnits; ++i) {
        const auto c = static_cast<char16_t>(e[2 * i] | e[2 * i + 1] << 8);
        if (c == 0) break;
        s += c;
    }
    return s;
}

// Lists the names in the order in which the entries lie in the block. Sorting does not change this
// order; see rowsOf for the one that is shown.
std::vector<std::u16string> names(const GameCatalogue& c, CatalogueList list) {
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < catalogueCount(c, list); ++i) out.push_back(nameOf(catalogueEntry(c, list, i)));
    return out;
}

// Gives, for each shown position, the index of the entry that stands there: {1, 2, 0, 3} means
// that entry 1 is shown first and entry 0 third.
std::vector<uint32_t> rowsOf(const GameCatalogue& c, CatalogueList list) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < catalogueCount(c, list); ++i) out.push_back(catalogueRow(c, list, i));
    return out;
}

// Gives each test empty "level" and "save" folders and an empty catalogue. A test writes its
// files, calls gameListBuild and looks at the global gameCatalogue; those that lay out a block by
// hand with catalogueLayout need no files.
class Catalogue : public testing::Test {
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        memInit();
        std::filesystem::create_directories("level");
        std::filesystem::create_directories("save");
        gameCatalogue = {};
    }
    void TearDown() override {
        // The catalogue is global, so it is emptied here while the memory services still run.
        gameCatalogue = {};
        memShutdown();
    }
    InTempDir dir_;
};

// A file whose own name is a path (a backslash is an ordinary character of
// a file name here) is not listed: it would be loaded from outside "save".
TEST_F(Catalogue, ASaveWhoseOwnNameIsAPathIsNotListed) {
    std::filesystem::create_directories("outside/save");
    writeFileBytes("outside/save/plain.sve", saveFile(u"Plain", 1, -1, 5));
    writeFileBytes("outside/save/..\\..\\x.sve", saveFile(u"Climbing", 1, -1, 9));
    writeFileBytes("outside/save/a\\b.sve", saveFile(u"Folder", 1, -1, 7));
    // This is the file that "outside\save\..\..\x.sve" would reach if the backslashes were taken
    // as folders: two steps up from outside/save lies the working directory. It exists so that
    // such a load would succeed and show up in the list as "Outside".
    writeFileBytes("x.sve", saveFile(u"Outside", 1, -1, 8));
    const std::u16string folder = u"outside";
    std::copy(folder.begin(), folder.end() + 1, DataFolder);
    gameListBuild();
    // Put back before the checks, because a failing ASSERT leaves the test at once and SetUp does
    // not reset this global.
    DataFolder[0] = 0;
    EXPECT_EQ(names(gameCatalogue, CatalogueList::saves), (std::vector<std::u16string>{u"Plain"}));
    ASSERT_EQ(gameCatalogue.saveFiles.size(), 1u);
    EXPECT_EQ(std::u16string(gameCatalogue.saveFiles[0].data()), u"outside\\save\\plain.sve");
}

TEST_F(Catalogue, TheDataSetsLevelsItsCampaignAndASavedGameFormTheBlock) {
    std::vector<DataFile> files = game_data::levelCatalogueFiles();
    for (DataFile& f : game_data::campaignFiles()) files.push_back(f);
    game_data::writeDataFiles(".", files);
    writeFileBytes("save/first.sve", saveFile(u"First", 1, -1, 5));
    writeFileBytes("save/second.sve", saveFile(u"Second", 0, 0, 9));
    gameListBuild();

    EXPECT_EQ(names(gameCatalogue, CatalogueList::levels), (std::vector<std::u16string>{u"level00.", u"level01."}));
    EXPECT_EQ(names(gameCatalogue, CatalogueList::campaigns), (std::vector<std::u16string>{u"kueste"}));
    EXPECT_EQ(names(gameCatalogue, CatalogueList::saves), (std::vector<std::u16string>{u"First", u"Second"}));
    const uint8_t* b = gameCatalogue.block.data();
    EXPECT_EQ(gameCatalogue.block.size(), kGameCatalogueBytes);
    // The three lists follow the 0x18 bytes of header without gaps, 0x104 bytes an entry. Two
    // levels put the campaign at 0x220, one campaign puts the saves at 0x324, and two saves end
    // the block at 0x52c. The block itself always has its full size; usedSize tells how much of it
    // counts.
    EXPECT_EQ(loadLe32(b + kCatLevelOffset), 0x18u);
    EXPECT_EQ(loadLe32(b + kCatCampaignOffset), 0x18u + 2 * 0x104);
    EXPECT_EQ(loadLe32(b + kCatSaveOffset), 0x18u + 3 * 0x104);
    EXPECT_EQ(gameCatalogue.usedSize, 0x18u + 5 * 0x104);
    EXPECT_EQ(catalogueBytes(gameCatalogue).size(), gameCatalogue.usedSize);
    // The saves' numbers became text ids, a campaign of -1 stays -1; each
    // keeps the file name it was listed under.
    const uint8_t* first = catalogueEntry(gameCatalogue, CatalogueList::saves, 0);
    const uint8_t* second = catalogueEntry(gameCatalogue, CatalogueList::saves, 1);
    // A level number n becomes text id 0x2230 + n, so the 1 in the file reads 0x2231 and the 0 of
    // the second save reads 0x2230. Campaigns count from 0x2220 in the same way, except for -1.
    EXPECT_EQ(loadLe32(first + kSaveLevelTitle), 0x2231u);
    EXPECT_EQ(static_cast<int32_t>(loadLe32(first + kSaveCampaign)), -1);
    EXPECT_EQ(loadLe32(second + kSaveLevelTitle), 0x2230u);
    EXPECT_EQ(loadLe32(second + kSaveCampaign), 0x2220u);
    ASSERT_EQ(gameCatalogue.saveFiles.size(), 2u);
    EXPECT_EQ(std::u16string(gameCatalogue.saveFiles[1].data()), u"save\\second.sve");
    // The run-time fields of an entry are not taken from the file.
    for (uint32_t field : kEntryRunTime) {
        const uint8_t* level = catalogueEntry(gameCatalogue, CatalogueList::levels, 1);
        for (uint32_t k = 0; k < kEntryRunTimeBytes; ++k) EXPECT_EQ(level[field + k], 0) << field;
    }
}

TEST_F(Catalogue, AddOnFilesReplaceEntriesOfTheSameNameInPlaceAndAppendNewOnes) {
    // The files are applied in the order of their numbers, and a gap in the numbers does not end
    // the search. level00 overwrites "beta." at position 1 and appends "gamma." with 30; level07
    // then finds that appended entry and sets it to 70.
    writeFileBytes("level/level.dat", join({entry(u"alpha.", 1), entry(u"beta.", 2)}));
    writeFileBytes("level/level00.dat", join({entry(u"beta.", 20), entry(u"gamma.", 30)}));
    writeFileBytes("level/level07.dat", join({entry(u"gamma.", 70)}));
    // The campaigns' add-ons are their own: without "campagne.dat" none is read.
    writeFileBytes("level/campagne03.dat", entry(u"lost", 1));
    gameListBuild();
    EXPECT_EQ(names(gameCatalogue, CatalogueList::levels),
              (std::vector<std::u16string>{u"alpha.", u"beta.", u"gamma."}));
    auto number = [](uint32_t i) {
        return loadLe32(catalogueEntry(gameCatalogue, CatalogueList::levels, i) + kEntryNumber);
    };
    EXPECT_EQ(number(0), 1u);
    EXPECT_EQ(number(1), 20u);
    EXPECT_EQ(number(2), 70u);  // the later file wins
    EXPECT_EQ(catalogueCount(gameCatalogue, CatalogueList::campaigns), 0u);
}

TEST_F(Catalogue, WithoutTheMainFileNoAddOnIsRead) {
    writeFileBytes("level/level00.dat", entry(u"alpha.", 1));
    gameListBuild();
    EXPECT_EQ(catalogueCount(gameCatalogue, CatalogueList::levels), 0u);
    // With no entries the used size is the header alone, so an empty catalogue is still a
    // well-formed block.
    EXPECT_EQ(gameCatalogue.usedSize, kCatalogueHeaderBytes);
}

TEST_F(Catalogue, EntriesWhoseBaseNameCannotBeAFileNameAreLeftOut) {
    // Fills the whole name field, so no zero is left to end it.
    const std::u16string unterminated(kCatalogueBaseNameUnits, u'a');
    // Separators, a drive colon, a wildcard, a control character, "..", an empty name and a
    // missing terminator are refused, while a dot at the end is normal. The literal with the
    // control character is split because "\x01b" would be read as the single character 0x1b.
    const struct {
        std::u16string name;
        bool kept;
    } cases[] = {
        {u"plain.", true},   {u"..\\evil", false}, {u"a/b", false},  {u"c:x", false},
        {unterminated, false}, {u"", false},       {u"..", false},   {std::u16string(u"a\x01" "b"), false},
        {u"wild*", false},   {u"level_7.", true},
    };
    for (const auto& c : cases) {
        const Bytes e = entry(c.name);
        EXPECT_EQ(catalogueNameUsable(e.data()), c.kept) << std::string(c.name.begin(), c.name.end());
    }
    // In the main file and in an add-on alike.
    writeFileBytes("level/level.dat", join({entry(u"..\\..\\x"), entry(u"ok."), entry(unterminated)}));
    // A refused entry drops out alone: "new." from the same file is still appended.
    writeFileBytes("level/level01.dat", join({entry(u"sub\\x"), entry(u"new.")}));
    gameListBuild();
    EXPECT_EQ(names(gameCatalogue, CatalogueList::levels), (std::vector<std::u16string>{u"ok.", u"new."}));
}

TEST_F(Catalogue, AMainFileOfMoreEntriesThanTheBlockHoldsIsCut) {
    Bytes file;
    for (uint32_t i = 0; i < kCatalogueMaxEntries + 10; ++i) {
        // Makes a different name for each i, so that the count cannot shrink through equal names:
        // i = 28 gives 'C' from 28 % 26 = 2 and 'b' from 28 / 26 = 1, hence "lCb.".
        const Bytes e = entry(u"l" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                              std::u16string(1, static_cast<char16_t>(u'a' + i / 26)) + u".");
        file.insert(file.end(), e.begin(), e.end());
    }
    file.resize(file.size() + 100, 0);  // a tail shorter than an entry
    writeFileBytes("level/level.dat", file);
    // The limit holds for the three lists together. The levels have already filled the block, so
    // this one campaign finds no room and the campaigns' count is 0.
    writeFileBytes("level/campagne.dat", entry(u"camp"));
    gameListBuild();
    EXPECT_EQ(catalogueCount(gameCatalogue, CatalogueList::levels), kCatalogueMaxEntries);
    EXPECT_EQ(catalogueCount(gameCatalogue, CatalogueList::campaigns), 0u);
    EXPECT_LE(gameCatalogue.usedSize, kGameCatalogueBytes);
}

TEST_F(Catalogue, ListsSortByTheirOwnRulesAndEqualKeysKeepCatalogueOrder) {
    std::vector<CatalogueEntry> levels, campaigns, saves;
    auto add = [](std::vector<CatalogueEntry>& list, const Bytes& e) {
        CatalogueEntry c{};
        std::memcpy(c.data(), e.data(), c.size());
        list.push_back(c);
    };
    // Level titles by their title numbers (below): "beta", "Alpha", "alpha", "Gamma".
    add(levels, entry(u"a.", 0, 0));
    add(levels, entry(u"b.", 0, 1));
    add(levels, entry(u"c.", 0, 2));
    add(levels, entry(u"d.", 0, 3));
    add(campaigns, entry(u"x", 5));
    add(campaigns, entry(u"y", 2));
    add(campaigns, entry(u"z", 5));
    add(campaigns, entry(u"w", 1));
    // The second stamp has a low half of 0 and a high half of 1, so it is the newest only if both
    // halves are compared as one number. Newest first gives entries 1 and 3, then the two equal
    // stamps 0 and 2 in catalogue order.
    for (uint64_t stamp : {3ull, 0x100000000ull, 3ull, 7ull}) {
        Bytes e(kCatalogueEntrySize, 0);
        putU32(e, kSaveStamp, static_cast<uint32_t>(stamp));
        putU32(e, kSaveStamp + 4, static_cast<uint32_t>(stamp >> 32));
        add(saves, e);
    }
    GameCatalogue c;
    catalogueLayout(c, levels, campaigns, saves);
    // Before any sort the rows are in catalogue order.
    EXPECT_EQ(rowsOf(c, CatalogueList::levels), (std::vector<uint32_t>{0, 1, 2, 3}));
    // Level titles are not in the entry, so the sort gets a function that looks them up, here by
    // the title number as an index. The other two lists sort by fields of the entry itself and
    // pass no function.
    catalogueSortRows(c, CatalogueList::levels, [](const uint8_t* e) -> const char16_t* {
        static const char16_t* const titles[] = {u"beta", u"Alpha", u"alpha", u"Gamma"};
        return titles[loadLe32(e + kEntryTitle)];
    });
    // Case does not count: "Alpha" and "alpha" are equal and keep their order 1, 2, followed by
    // "beta" and "Gamma". A comparison by character code would give 1, 3, 2, 0.
    EXPECT_EQ(rowsOf(c, CatalogueList::levels), (std::vector<uint32_t>{1, 2, 0, 3}));
    catalogueSortRows(c, CatalogueList::campaigns, nullptr);
    // Ascending by number: the numbers 5, 2, 5, 1 put entry 3 first, then 1, and the two fives
    // stay as 0 before 2.
    EXPECT_EQ(rowsOf(c, CatalogueList::campaigns), (std::vector<uint32_t>{3, 1, 0, 2}));
    catalogueSortRows(c, CatalogueList::saves, nullptr);
    EXPECT_EQ(rowsOf(c, CatalogueList::saves), (std::vector<uint32_t>{1, 3, 0, 2}));
}

TEST_F(Catalogue, AReceivedCatalogueIsCheckedAgainstItsOwnBlockBeforeUse) {
    std::vector<CatalogueEntry> levels(2), campaigns(1), saves(1);
    std::memcpy(levels[0].data(), entry(u"one.").data(), kCatalogueEntrySize);
    std::memcpy(levels[1].data(), entry(u"two.").data(), kCatalogueEntrySize);
    std::memcpy(campaigns[0].data(), entry(u"camp").data(), kCatalogueEntrySize);
    GameCatalogue sent;
    catalogueLayout(sent, levels, campaigns, saves);
    const std::span<const uint8_t> wire = catalogueBytes(sent);
    // A copy of the sent bytes, which serves below as the undamaged pattern. With four entries it
    // is 0x18 + 4 * 0x104 = 0x428 bytes long.
    const Bytes good(wire.begin(), wire.end());

    ASSERT_TRUE(catalogueReceive(good.data(), static_cast<uint32_t>(good.size())));
    EXPECT_EQ(names(gameCatalogue, CatalogueList::levels), (std::vector<std::u16string>{u"one.", u"two."}));
    // Kept to show that a refused catalogue changes nothing: the checks must be done before the
    // first byte of the current block is replaced.
    const Bytes before = gameCatalogue.block;

    struct Damage {
        const char* what;
        void (*apply)(Bytes&);
    };
    // Here the levels lie at 0x18, the campaign at 0x220 and the save at 0x324. The huge count
    // aims at the arithmetic: in 32 bits 0x324 + 0xffffffff * 0x104 wraps round to 0x220, which
    // looks like an end inside the block.
    const Damage damages[] = {
        {"cut short", [](Bytes& b) { b.resize(b.size() - 4); }},
        {"shorter than the header", [](Bytes& b) { b.resize(0x10); }},
        {"longer than its lists", [](Bytes& b) { b.resize(b.size() + 0x104, 0); }},
        {"a level count too high", [](Bytes& b) { storeLe32(b.data() + kCatLevelCount, 3); }},
        {"a huge save count", [](Bytes& b) { storeLe32(b.data() + kCatSaveCount, 0xffffffffu); }},
        {"a campaign offset elsewhere", [](Bytes& b) { storeLe32(b.data() + kCatCampaignOffset, 0x18); }},
        {"a save offset past the block", [](Bytes& b) { storeLe32(b.data() + kCatSaveOffset, 0x7ffffff0u); }},
        {"a level name leaving the folder",
         [](Bytes& b) {
             const Bytes e = entry(u"..\\..\\velmora");
             std::memcpy(b.data() + 0x18, e.data(), kCatalogueBaseNameBytes);
         }},
        {"an unterminated campaign name",
         [](Bytes& b) { std::memset(b.data() + 0x18 + 2 * 0x104, 'a', kCatalogueBaseNameBytes); }},
    };
    for (const Damage& d : damages) {
        // A fresh copy each time, so that the damages do not add up.
        Bytes bad = good;
        d.apply(bad);
        const Result<> r = catalogueReceive(bad.data(), static_cast<uint32_t>(bad.size()));
        ASSERT_FALSE(r) << d.what;
        EXPECT_EQ(r.error(), kErrCatalogueDamaged) << d.what;
        EXPECT_EQ(gameCatalogue.block, before) << d.what;
    }
    // Four bytes more than a block can hold, so its size alone rules it out.
    Bytes huge(kGameCatalogueBytes + 4, 0);
    EXPECT_FALSE(catalogueReceive(huge.data(), static_cast<uint32_t>(huge.size())));
    EXPECT_FALSE(catalogueReceive(nullptr, 0));
}

TEST_F(Catalogue, ASaveTooShortForItsDescriptorIsNotListed) {
    // After the 0x100 bytes in front, 0x80 are left for the descriptor, too few for a whole one.
    // The fill of 1 gives it a name that is not empty, so the length is what keeps it out.
    writeFileBytes("save/short.sve", Bytes(0x180, 1));
    writeFileBytes("save/whole.sve", saveFile(u"Whole", 2, -1, 1));
    gameListBuild();
    EXPECT_EQ(names(gameCatalogue, CatalogueList::saves), (std::vector<std::u16string>{u"Whole"}));
    // The list of file names skips the short file too, so its index still matches that of the save
    // entries.
    ASSERT_EQ(gameCatalogue.saveFiles.size(), 1u);
    EXPECT_EQ(std::u16string(gameCatalogue.saveFiles[0].data()), u"save\\whole.sve");
}

}  // namespace
