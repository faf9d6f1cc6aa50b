// The save page's list: by each file's own name, newest first, damaged
// files listed as such, and the names a save may take.
#include "session/save_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"
#include "world/save_game.h"

namespace {

// Turns a folder of save files into a list and checks which names may be listed, deleted or given
// to a save. The fixture provides memory, file services and the pack scratch buffer; its tests
// write archives with hand-made descriptors, put copies or broken files beside them and compare
// the result of saveListBuild. A file's own name leads to its path, while the name stored inside
// is for display. The two name predicates have tables of their own.
class SaveList : public testing::Test {
protected:
    // The scratch buffer comes out of memoryServices, so memInit runs first. The paths are
    // relative; dir_ already exists here, because gtest constructs the fixture before it calls
    // SetUp.
    void SetUp() override {
        memInit();
        fileInstallServices();
        PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
        std::filesystem::create_directories("data/save");
    }
    void TearDown() override {
        (void)memoryServices.memFree(PackScratch);
        // Cleared so that no later test finds a pointer into memory already given back.
        PackScratch = nullptr;
        memShutdown();
    }
    // An archive whose descriptor names `stored` with the stamps.
    static void writeSave(const char16_t* path, const char16_t* stored, uint32_t date, uint32_t time) {
        FileHandle archive = *packCreate(path);
        // Zero-filled, because the loop below stops before the terminator. The next field starts
        // at 0x70, so a name of 55 characters still keeps its closing zero.
        std::array<uint8_t, 0x100> d{};
        for (uint32_t i = 0; stored[i] != 0; ++i) storeLe16(d.data() + 2 * i, stored[i]);
        storeLe32(d.data() + 0x70, 4);
        storeLe32(d.data() + 0x90, 0xffffffffu);
        storeLe32(d.data() + 0xf0, date);
        storeLe32(d.data() + 0xf4, time);
        ASSERT_TRUE(fileServices.fileSeek(archive, 0x100, kSeekStart).has_value());
        ASSERT_TRUE(fileServices.fileWrite(archive, d.data(), 0x100).has_value());
        ASSERT_TRUE(packClose(archive).has_value());
    }
    InTempDir dir_;
};

TEST_F(SaveList, ListedByTheirOwnNamesNewestFirstDamagedOnesMarked) {
    // The older save has the greater time, 5 against 1, so the expected order holds only if the
    // date is compared before the time.
    writeSave(u"data\\save\\older.sve", u"..\\..\\elsewhere", 20261218, 5);
    writeSave(u"data\\save\\newer.sve", u"my game", 20261219, 1);
    std::ofstream("data/save/broken.sve") << "no archive";
    std::ofstream("data/save/notes.txt") << "not a save";
    // Four files give three entries: the text file is passed over, while the file that is no
    // archive stays in the list, behind the good saves.
    const std::vector<SaveListEntry> list = saveListBuild(u"data");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].fileName, u"newer.sve");
    EXPECT_EQ(list[0].shownName(), u"my game");
    EXPECT_EQ(list[1].fileName, u"older.sve");
    EXPECT_EQ(list[1].shownName(), u"..\\..\\elsewhere") << "shown, never used as a path";
    EXPECT_EQ(list[1].levelText(), 0x2234u);
    EXPECT_EQ(list[1].campaignText(), 0xffffffffu);
    EXPECT_EQ(list[2].fileName, u"broken.sve");
    EXPECT_TRUE(list[2].damaged);
    EXPECT_FALSE(list[0].damaged);

    EXPECT_EQ(savePathOf(u"data", list[1].fileName), u"data\\save\\older.sve");
    EXPECT_TRUE(saveDelete(u"data", list[1].fileName).has_value());
    EXPECT_FALSE(std::filesystem::exists("data/save/older.sve"));
    EXPECT_FALSE(saveDelete(u"data", u"..\\notes.txt").has_value());
    EXPECT_TRUE(std::filesystem::exists("data/save/notes.txt"));
}

// Files whose own names are paths (a backslash is an ordinary character of
// a file name here) are not listed, so nothing outside "save" is read,
// overwritten or deleted through them.
TEST_F(SaveList, SavesWhoseOwnNamesArePathsAreNotListed) {
    writeSave(u"data\\save\\plain.sve", u"plain", 20261218, 5);
    // Copied through std::filesystem, which keeps the backslashes as characters. Read as
    // separators, the same name would climb from data/save to the starting folder, where x.sve is
    // put below.
    std::filesystem::copy_file("data/save/plain.sve", "data/save/..\\..\\x.sve");
    std::filesystem::copy_file("data/save/plain.sve", "data/save/a\\b.sve");
    std::filesystem::copy_file("data/save/plain.sve", "data/save/c:d.sve");
    std::filesystem::copy_file("data/save/plain.sve", "x.sve");
    // Listing only reads: every file it opens is opened for reading.
    static std::vector<uint32_t> modes;
    static decltype(fileServices.fileOpen.get()) realOpen = nullptr;
    modes.clear();
    // Taken before the slot is overridden; read afterwards it would be the lambda itself, which
    // would then call itself without end.
    realOpen = fileServices.fileOpen.get();
    std::vector<SaveListEntry> list;
    {
        SlotOverride<decltype(fileServices.fileOpen)> record{fileServices.fileOpen,
                                                             [](const char16_t* name, uint32_t mode) {
                                                                 modes.push_back(mode);
                                                                 return realOpen(name, mode);
                                                             }};
        list = saveListBuild(u"data");
    }
    // A single open, though four .sve files lie in the folder: the path-like names are dropped
    // before their files are touched.
    EXPECT_EQ(modes, std::vector<uint32_t>{kModeRead});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fileName, u"plain.sve");
    // Deleting refuses such a name and says which.
    const Result<> gone = saveDelete(u"data", u"..\\..\\x.sve");
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), kErrSaveDamaged);
    EXPECT_EQ(std::u16string(errorArgLines.line[0]), u"..\\..\\x.sve");
    EXPECT_TRUE(std::filesystem::exists("x.sve"));
}

TEST(PlainFileNames, OnlyANameOfTheFolderItself) {
    struct Case {
        const char16_t* name;
        bool plain;
    };
    // A name of dots alone is refused, even three of them, but dots inside a longer name pass.
    // Both slashes, the colon and the tab refuse a name; a leading space does not.
    const Case cases[] = {{u"game.sve", true}, {u"a..b.sve", true},  {u"", false},      {u".", false},
                          {u"..", false},      {u"...", false},      {u"..\\x", false}, {u"a/b", false},
                          {u"c:x", false},     {u"tab\tname", false}, {u" .sve", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(fileNameIsPlain(c.name), c.plain) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
}

TEST_F(SaveList, NamesASaveMayTake) {
    struct Case {
        const char16_t* name;
        bool ok;
    };
    // Stricter than fileNameIsPlain: one dot inside is enough to refuse. The two digit strings
    // mark the length limit, with 32 characters accepted and 33 refused.
    const Case cases[] = {
        {u"battle one", true}, {u"", false}, {u"a.b", false}, {u"..\\up", false}, {u"x/y", false},
        {u"what?", false}, {u"c:", false}, {u"pipe|", false}, {u"quote\"", false}, {u"<>", false},
        {u"star*", false}, {u"12345678901234567890123456789012", true},
        {u"123456789012345678901234567890123", false},
    };
    for (const Case& c : cases) EXPECT_EQ(saveNameAcceptable(c.name), c.ok) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

}  // namespace
