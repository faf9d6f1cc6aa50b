// Add-on level packs: an archive stays mounted only with a level of this
// version and its texts; anything less closes it again.
#include "menus/level_packs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/locale.h"
#include "platform/clock.h"
#include "platform/file_header.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/pack_archive.h"
#include "platform/pack_methods.h"
#include "platform/string_table.h"
#include "support/string_table_files.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"
#include "menus/game_shell.h"
#include "world/level_file.h"
#include "world/level_load.h"

namespace {

// A level header as far as the mount reads it: magic, version, number.
std::string levelHeader(uint32_t version, uint32_t number) {
    // The shortest level the mount can read. That the first case below mounts with it shows that
    // nothing past the header is needed at this point.
    std::string bytes(lev::kMinHeaderBytes, '\0');
    storeLe32(bytes.data(), kLevelMagic);
    storeLe32(bytes.data() + kFileHeaderVersion, version);
    storeLe32(bytes.data() + lev::kLevelNumber, number);
    return bytes;
}

// Sixteen texts of a level: "pack:0" to "pack:15".
std::string levelTexts() {
    // The source reads "#044#<pack:0#>#<pack:1#>" and so on up to "#.", with each text between
    // "#<" and "#>". The result is binary data in a std::string, so its size() counts and not a
    // terminator.
    std::string source = "#044";
    for (int i = 0; i < 16; ++i) source += "#<pack:" + std::to_string(i) + "#>";
    return compileStringTable(source + "#.");
}

// The name is a pointer that is not owned; the string literals used here live as long as the
// program.
struct Member {
    const char16_t* name;
    std::string bytes;
};

void writePack(const char16_t* name, const std::vector<Member>& members) {
    const Result<FileHandle> archive = packCreate(name);
    ASSERT_TRUE(archive.has_value());
    for (const Member& m : members) {
        ASSERT_TRUE(packPutEntry(*archive, m.name, m.bytes.data(), static_cast<uint32_t>(m.bytes.size()), kPackStored)
                        .has_value());
    }
    ASSERT_TRUE(packClose(*archive).has_value());
}

// Sets up memory, file services and clock once for all its tests, and the language and the two
// base text tables before each one. TearDown closes no archives, so a test that mounts one has to
// close it itself, or its members would still be found in the next.
class LevelPacks : public testing::Test {
protected:
    static void SetUpTestSuite() {
        memInit();
        fileInstallServices();
        clockInit();
        // Allocated once and kept, since no test here shuts the memory services down.
        PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
        localeServices.clockCountryCode.set(clockCountryCode);
    }
    void SetUp() override {
        DataFolder[0] = u'\0';
        // The language is fixed before the tables are loaded, so the setting of the machine does
        // not enter into the test. TearDown clears both values.
        LanguageCode = 0;
        host::setUserLanguage(host::Language::other);
        textCreateOverrideCache();
        std::string contents = "#044";
        // 0x80 texts, "main:0" to "main:127", make the base table long enough to hold the title
        // that the pack's text has to replace.
        for (int i = 0; i < 0x80; ++i) contents += "#<main:" + std::to_string(i) + "#>";
        contents += "#.";
        writeBytes("texte/level.str", compileStringTable(contents));
        writeBytes("texte/inhalt.str", compileStringTable(contents));
        ASSERT_TRUE(textLoadTable(u"texte\\level.str", 0x22).has_value());
        ASSERT_TRUE(textLoadTable(u"texte\\inhalt.str", 0x23).has_value());
    }
    void TearDown() override {
        host::clearLocaleSettings();
        LanguageCode = 0;
    }

    // Whether a member of the mounted archives is found.
    static bool found(const char16_t* member) {
        // packFind takes a writable name, so it gets a copy.
        std::u16string name(member);
        return packFind(name.data()).has_value();
    }

    InTempDir dir_;
};

TEST_F(LevelPacks, OnlyAPackWithALevelOfThisVersionAndItsTextsStaysMounted) {
    struct Case {
        const char* what;
        std::vector<Member> members;
        bool mounted;
    };
    const Case cases[] = {
        {"a level and its texts", {{u"level\\add.lev", levelHeader(kLevelVersion, 7)}, {u"level\\add.str", levelTexts()}},
         true},
        {"a level of another version", {{u"level\\add.lev", levelHeader(0x60001, 7)}, {u"level\\add.str", levelTexts()}},
         false},
        {"a level without texts", {{u"level\\add.lev", levelHeader(kLevelVersion, 7)}}, false},
        {"texts without a level", {{u"level\\add.str", levelTexts()}}, false},
        {"no level format at all", {{u"level\\add.lev", "not a level"}, {u"level\\add.str", levelTexts()}}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pack of its own name each time, so earlier mounts do not answer.
        char16_t name[] = u"level00.pck";
        // Index 6 is the second digit of "level00.pck", so the cases run from level00 to level04.
        // One digit is enough for ten cases.
        name[6] = static_cast<char16_t>(u'0' + n++);
        writePack(name, c.members);
        const Result<> mounted = menuMountLevelPack(name);
        EXPECT_EQ(mounted.has_value(), c.mounted);
        if (c.mounted) {
            EXPECT_TRUE(found(u"level\\add.lev"));
            // The level's title is its texts' first.
            const Result<char16_t*> title = textById(0x2230 + 7);
            ASSERT_TRUE(title.has_value());
            char out[32];
            (void)textNarrow(*title, out, sizeof out);
            // The id 0x2230 + 7 = 0x2237 is index 0x37 = 55 of table 0x22, where the base table
            // says "main:55". Reading "pack:0" proves that the pack's text now stands in front of
            // it.
            EXPECT_STREQ(out, "pack:0");
            // Out of the way of the next cases.
            const std::optional<PackFound> where = [] {
                // The mount reports success but no handle, so the archive to close is found
                // through one of its members.
                std::u16string member(u"level\\add.lev");
                return packFind(member.data());
            }();
            ASSERT_TRUE(where.has_value());
            ASSERT_TRUE(packClose(where->handle).has_value());
        } else {
            // Both names are looked up, because an archive left open by mistake would still answer
            // for whichever member it has.
            EXPECT_FALSE(found(u"level\\add.lev"));
            EXPECT_FALSE(found(u"level\\add.str"));
        }
    }
    EXPECT_FALSE(menuMountLevelPack(u"level99.pck").has_value());  // not there
}

}  // namespace

namespace {

// The shell's mount hands the sound archive to the level load, which lists a
// level's samples there first; without one the load lists the folder.
TEST_F(LevelPacks, TheShellsMountHandsTheSoundArchiveToTheLevelLoad) {
    // Starts the slot with a routine that answers 0, so a handle other than 0 below must have been
    // put there by shellMountArchives.
    SlotOverride<decltype(levelLoadRoutines.soundArchive)> kept{levelLoadRoutines.soundArchive,
                                                                [] { return FileHandle{0}; }};
    // The content is no real sample; the listing goes by the name alone.
    writePack(u"sound.pck", {{u"sound\\l00_01.sam", "sample"}});
    shellMountArchives();
    const FileHandle archive = levelLoadRoutines.soundArchive();
    ASSERT_NE(archive, FileHandle{0});
    // Room for 512 units. The call below takes the size in bytes, hence the factor 2, which makes
    // 1024.
    std::vector<char16_t> names(64 * 8);
    const Result<FileListing> listed =
        packListNames(archive, u"sound\\*.sam", names.data(), static_cast<uint32_t>(names.size() * 2));
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->count, 1u);
    ASSERT_TRUE(packClose(archive).has_value());

    // With the pack closed and deleted, the second mount has to set the slot back to 0. Otherwise
    // the level load would go on asking a handle that is no longer open.
    std::filesystem::remove("sound.pck");
    shellMountArchives();
    EXPECT_EQ(levelLoadRoutines.soundArchive(), FileHandle{0});
}

}  // namespace
