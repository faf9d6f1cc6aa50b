// Add-on level packs: a pack that holds a level of this version and its
// texts stays mounted and its title shows; a pack with a level of another
// version, without texts, or whose level lies outside the folder "level" is
// closed again and contributes nothing.
#include "menus/level_packs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_header.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/pack_methods.h"
#include "platform/string_table.h"
#include "support/game_levels.h"
#include "support/game_texts.h"
#include "support/string_table_files.h"
#include "support/temp_dir.h"
#include "world/level_file.h"

namespace {

struct Member {
    std::u16string name;
    std::vector<uint8_t> bytes;
};

// Builds packs from a real small level and a compiled table of sixteen texts, mounts them with
// menuMountLevelPack and looks at the effect from three sides: the handles in the global
// PackSlots, files loaded by name and texts found by id. A test may leave its pack mounted, since
// TearDown closes what is still open.
class LevelPackNames : public testing::Test {
protected:
    void SetUp() override {
        memInit();
        fileInstallServices();
        DataFolder[0] = u'\0';
        // Allocated anew for each test, after memInit, because the memShutdown in TearDown ends
        // the services it came from.
        PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
        textCreateOverrideCache();
        level_ = game_data::findDataFile(game_data::smallLevelFiles(), game_data::kSmallLevel)->bytes;
        game_data::TextTable table{"level\\level05.str", 0x30, {}, "-"};
        // The first text of a level's table is its title; the other fifteen only have to be there.
        table.texts[0] = "Pack Island";
        for (uint32_t i = 1; i < 16; ++i) table.texts[i] = "Text " + std::to_string(i);
        const std::string image = compileStringTable(game_data::textTableSource(table));
        texts_.assign(image.begin(), image.end());
        ASSERT_FALSE(texts_.empty());
    }
    void TearDown() override {
        for (const PackSlot& slot : PackSlots) {
            // A handle of 0 marks a free slot. The packs are closed before memShutdown.
            if (slot.handle != 0) (void)packClose(slot.handle);
        }
        textCreateOverrideCache();
        memShutdown();
    }
    // Returns void because the ASSERT macros leave the function they stand in with a plain return.
    // A failure here ends this helper and not the calling test, which runs on.
    static void writePack(const char16_t* name, const std::vector<Member>& members) {
        const Result<FileHandle> pack = packCreate(name);
        ASSERT_TRUE(pack.has_value());
        for (const Member& m : members) {
            ASSERT_TRUE(packPutEntry(*pack, m.name.c_str(), m.bytes.data(), static_cast<uint32_t>(m.bytes.size()),
                                     kPackStored));
        }
        // The pack has to be closed before it can be mounted by name as a finished file.
        ASSERT_TRUE(packClose(*pack));
    }
    static bool loads(const char16_t* name) {
        // The loader takes a writable name, so it gets a copy of the literal.
        std::u16string own = name;
        const Result<LoadedFile> file = fileLoadSized(own.data());
        // Only whether the load works matters, so the data is given back at once.
        if (file) fileUnload(file->data);
        return file.has_value();
    }
    static uint32_t openPacks() {
        uint32_t n = 0;
        for (const PackSlot& slot : PackSlots) n += slot.handle != 0 ? 1 : 0;
        return n;
    }
    uint32_t levelNumber() const { return loadLe32(level_.data() + lev::kLevelNumber); }

    InTempDir dir_;
    std::vector<uint8_t> level_;
    std::vector<uint8_t> texts_;
};

TEST_F(LevelPackNames, APackWithALevelAndItsTextsStaysMountedAndItsTitleShows) {
    writePack(u"level05.pck", {{u"level\\level05.lev", level_}, {u"level\\level05.str", texts_}});
    ASSERT_TRUE(menuMountLevelPack(u"level05.pck"));
    EXPECT_EQ(openPacks(), 1u);
    // No level file was written to the folder, so this load can only be answered by the pack.
    EXPECT_TRUE(loads(u"level\\level05.lev"));
    // The title's id follows the number in the level's own header and not the 05 of its file name.
    const Result<char16_t*> title = textById(0x2230 + levelNumber());
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(std::u16string(*title), u"Pack Island");
}

TEST_F(LevelPackNames, ABadPackIsClosedAgainAndListedNowhere) {
    std::vector<uint8_t> otherVersion = level_;
    storeLe32(otherVersion.data() + kFileHeaderVersion, kLevelVersion + 1);
    // These bytes are unchanged, so the length is the one thing wrong with this level.
    std::vector<uint8_t> shortLevel(level_.begin(), level_.begin() + 0x100);
    // Each case is the good pack of the test above with one member missing, replaced or renamed.
    const struct {
        const char* what;
        std::vector<Member> members;
    } cases[] = {
        {"a level of another version", {{u"level\\level05.lev", otherVersion}, {u"level\\level05.str", texts_}}},
        {"a level without texts", {{u"level\\level05.lev", level_}}},
        {"a level cut short", {{u"level\\level05.lev", shortLevel}, {u"level\\level05.str", texts_}}},
        {"texts without a level", {{u"level\\level05.str", texts_}}},
        {"a level outside the folder", {{u"level\\..\\..\\level05.lev", level_}, {u"level\\level05.str", texts_}}},
        {"texts that are no string table", {{u"level\\level05.lev", level_}, {u"level\\level05.str", level_}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one file name, so the last pack is deleted first. In the first turn
        // there is none, and remove then just returns false.
        std::filesystem::remove("level05.pck");
        writePack(u"level05.pck", c.members);
        EXPECT_FALSE(menuMountLevelPack(u"level05.pck"));
        // A refusal alone is not enough: the archive was opened to look inside, and its slot must
        // be free again.
        EXPECT_EQ(openPacks(), 0u);
        EXPECT_FALSE(loads(u"level\\level05.lev"));
    }
    EXPECT_FALSE(menuMountLevelPack(u"level06.pck"));  // not there
    EXPECT_EQ(openPacks(), 0u);
}

}  // namespace
