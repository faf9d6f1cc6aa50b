// The settings file: defaults beyond what the file holds, saving only after
// a change, never creating the file, and a failed save keeping the old one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/faults.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "support/string_table_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string words(std::initializer_list<uint32_t> values) {
    std::string bytes;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    }
    return bytes;
}

uint32_t wordAt(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return v;
}

class Settings : public testing::Test {
protected:
    static void SetUpTestSuite() { fileInstallServices(); }
    void SetUp() override {
        // A fresh heap for every case: the settings come back as at program
        // start, the place a file was found included.
        memInit();
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        LanguageCode = 0;
    }
    void TearDown() override {
        fs::current_path(old_);
        host::clearFaults();
    }
    TempDir dir_;
    fs::path old_;
};

TEST_F(Settings, WithoutAFileEveryValueIsItsDefaultAndNothingIsWritten) {
    settingLoad();
    EXPECT_EQ(settingGet(0x0c, 16), 16u);
    settingSet(0x0c, 32);
    EXPECT_EQ(settingGet(0x0c, 16), 16u);
    settingSetBytes(0x60, "n\0a\0m\0e\0", 8);
    const char fallback[] = "default";
    EXPECT_EQ(settingGetBytes(0x60, fallback, 8), fallback);
    LanguageCode = 49;
    settingSave();
    EXPECT_FALSE(fs::exists("velmora.dat"));
}

// The block lives in the heap: once the heap has stopped and started again
// the settings are as before the first load, and the next load reads the file
// into a block of the new heap.
TEST_F(Settings, AStoppedHeapTakesTheLoadedBlockWithIt) {
    writeBytes("velmora.dat", words({7, 8}));
    settingLoad();
    ASSERT_EQ(settingGet(0x04, 0), 8u);
    memShutdown();
    memInit();
    EXPECT_EQ(settingGet(0x04, 0), 0u);
    settingSet(0x04, 9);  // no block: nothing is stored anywhere
    EXPECT_EQ(settingGet(0x04, 0), 0u);
    settingLoad();
    EXPECT_EQ(settingGet(0x04, 0), 8u);
    const uint32_t freeWithBlock = *memoryServices.memFreeTotal();
    settingLoad();  // the block it replaces is the new heap's own
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeWithBlock);
}

TEST_F(Settings, ShortFileReadsDefaultsBeyondItsLengthAndSavesWholeOnlyAfterAChange) {
    const std::string twelve = words({1, 800, 600});
    writeBytes("velmora.dat", twelve);
    settingLoad();
    EXPECT_EQ(settingGet(0x00, 0), 1u);
    EXPECT_EQ(settingGet(0x04, 640), 800u);
    EXPECT_EQ(settingGet(0x08, 480), 600u);
    EXPECT_EQ(settingGet(0x0c, 16), 16u);
    EXPECT_EQ(settingGet(0xFFFFFFFEu, 7), 7u);  // no wrap into the block

    // Storing what a value already holds is no change.
    settingSet(0x04, 800);
    settingSave();
    EXPECT_EQ(readFile("velmora.dat"), twelve);

    // A value beyond the loaded length is kept and saved, yet reads give the
    // default until the file is loaded again.
    settingSet(0x48, 50);
    EXPECT_EQ(settingGet(0x48, 32), 32u);
    settingSet(198, 9);  // does not fit the block
    settingSave();
    const std::string saved = readFile("velmora.dat");
    ASSERT_EQ(saved.size(), kSettingsBytes);
    EXPECT_EQ(saved.substr(0, 12), twelve);
    EXPECT_EQ(wordAt(saved, 0x48), 50u);
    // The load filled every word the file did not hold with its default;
    // the names and the unused words stay clear.
    for (const SettingWord& word : kSettingWords) {
        if (word.offset >= 12 && word.offset != 0x48) {
            EXPECT_EQ(wordAt(saved, word.offset), word.defaultValue) << word.meaning;
        }
    }
    EXPECT_EQ(saved.substr(0x50, 12), std::string(12, '\0'));
    EXPECT_EQ(saved.substr(0x60, 2 * kSettingNameBytes + 0x18), std::string(2 * kSettingNameBytes + 0x18, '\0'));
    settingLoad();
    EXPECT_EQ(settingGet(0x48, 32), 50u);
    EXPECT_EQ(settingValue(0x1c), 1u);
}

// Every word the program reads, from a whole block: a value its readers can
// use is taken, zeros among them; one they cannot use reads as the default.
TEST_F(Settings, EveryReadWordTakesWhatItsReadersCanUseAndTheDefaultForTheRest) {
    struct Case {
        uint32_t offset;
        std::vector<uint32_t> usable;
        std::vector<uint32_t> unusable;
    };
    const std::vector<Case> cases{
        {0x00, {0, 1, 15}, {16, 0xffffffff}},
        {0x04, {640, 800, 8192}, {0, 639, 8193}},
        {0x08, {480, 600, 8192}, {0, 479, 8193}},
        {0x0c, {16, 32}, {0, 15, 24, 33}},
        {0x10, {0x20, 0x40, 0x80}, {0, 0x10, 0x30, 0x100}},
        {0x14, {0x20, 0x40, 0x100}, {0, 0x10, 0x60, 0x200}},
        {0x18, {1, 0x10, 0x20}, {0, 0x21, 0xffffffff}},
        {0x1c, {0, 1}, {2}},
        {0x20, {0, 3, 7}, {8, 0x80000000}},
        {0x24, {0, 0x8000}, {0x8001}},
        {0x28, {0, 0x8000}, {0x8001}},
        {0x2c, {0, 0x8000}, {0x8001}},
        {0x30, {0, 1, 2}, {3}},
        {0x34, {0x4000, 0x40000}, {0, 0x3fff, 0x40001}},
        {0x38, {0, 44, 49, 0xffffffff}, {}},
        {0x3c, {2, 8}, {0, 1, 9}},
        {0x40, {0, 7}, {8}},
        {0x44, {80, 120}, {0, 79, 121}},
        {0x48, {8, 0x80}, {0, 7, 0x81}},
        {0x4c, {0, 0x8000}, {0x8001}},
        {0x5c, {0, 7}, {8}},
    };
    ASSERT_EQ(cases.size(), std::size(kSettingWords));
    for (const Case& c : cases) {
        const SettingWord* word = settingWord(c.offset);
        ASSERT_NE(word, nullptr) << c.offset;
        EXPECT_TRUE(settingUsable(*word, word->defaultValue)) << word->meaning;
        for (const bool usable : {true, false}) {
            for (const uint32_t value : usable ? c.usable : c.unusable) {
                std::string block(kSettingsBytes, '\0');
                std::memcpy(block.data() + c.offset, words({value}).data(), 4);
                writeBytes("velmora.dat", block);
                settingLoad();
                EXPECT_EQ(settingValue(c.offset), usable ? value : word->defaultValue) << word->meaning << " " << value;
            }
        }
    }
    EXPECT_EQ(settingWord(0x50), nullptr);
    EXPECT_EQ(settingValue(0x50), 0u);
}

TEST_F(Settings, AShadowSlotLargerThanTheTextureSideGivesTheDefaultAtlas) {
    writeBytes("velmora.dat", words({0, 640, 480, 16, 0x80, 0x40, 8}));
    settingLoad();
    const SettingAtlasSizes sizes = settingAtlasSizes();
    EXPECT_EQ(sizes.count, 0x10u);
    EXPECT_EQ(sizes.slot, 0x20u);
    EXPECT_EQ(sizes.side, 0x40u);
    writeBytes("velmora.dat", words({0, 640, 480, 16, 0x40, 0x80, 8}));
    settingLoad();
    const SettingAtlasSizes stored = settingAtlasSizes();
    EXPECT_EQ(stored.count, 8u);
    EXPECT_EQ(stored.slot, 0x40u);
    EXPECT_EQ(stored.side, 0x80u);
}

TEST_F(Settings, LongFileIsReadAndWrittenAsTheBlocksTwoHundredBytes) {
    std::string big(300, '\0');
    std::memcpy(big.data() + 196, words({0x11223344}).data(), 4);
    writeBytes("velmora.dat", big);
    settingLoad();
    EXPECT_EQ(settingGet(196, 0), 0x11223344u);
    EXPECT_EQ(settingGet(200, 5), 5u);
    settingSet(196, 1);
    settingSave();
    EXPECT_EQ(readFile("velmora.dat").size(), kSettingsBytes);
}

TEST_F(Settings, ByteFormsCopyWholeWordsAndAlwaysCountAChange) {
    writeBytes("velmora.dat", std::string(kSettingsBytes, '\0'));
    settingLoad();
    const char16_t name[] = u"Ada";
    settingSetBytes(0x60, name, 3);  // below one word: nothing
    settingSave();
    EXPECT_EQ(readFile("velmora.dat"), std::string(kSettingsBytes, '\0'));

    settingSetBytes(0x60, name, 6);  // one word: "Ad"
    settingSave();
    const std::string saved = readFile("velmora.dat");
    EXPECT_EQ(saved.substr(0x60, 6), std::string("A\0d\0\0\0", 6));
    settingLoad();
    const auto* back = static_cast<const char16_t*>(settingGetBytes(0x60, nullptr, kSettingNameBytes));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back), u"Ad");

    // Copying the same bytes again still counts: the file is written.
    fs::remove("velmora.dat");
    settingSetBytes(0x60, u"Ad", 4);
    settingSave();
    EXPECT_TRUE(fs::exists("velmora.dat"));
    EXPECT_EQ(settingGetBytes(190, nullptr, 12), nullptr);  // beyond the block
}

TEST_F(Settings, NamesFromTheFileEndWithinTheirFields) {
    writeBytes("velmora.dat", std::string(kSettingsBytes, 'A'));  // no terminator anywhere
    settingLoad();
    for (const uint32_t field : {kSettingPlayerName, kSettingHostedGameName}) {
        const auto* text = static_cast<const char16_t*>(settingGetBytes(field, nullptr, kSettingNameBytes));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), std::u16string(kSettingNameBytes / 2 - 1, u'\x4141'));
    }
}

TEST_F(Settings, LanguageCodeComesFromTheFileAndGoesBackToIt) {
    struct Case {
        uint32_t length;
        uint32_t expected;
    };
    // The stored language counts only when the file reaches past it.
    for (const Case& c : {Case{0x3c, 39}, Case{0x3b, 0}}) {
        SCOPED_TRACE(c.length);
        LanguageCode = 0;
        std::string bytes(c.length, '\0');
        std::memcpy(bytes.data() + 0x38, words({39}).data(), c.length - 0x38);
        writeBytes("velmora.dat", bytes);
        settingLoad();
        EXPECT_EQ(LanguageCode, c.expected);
    }
    LanguageCode = 33;
    settingSave();
    EXPECT_EQ(wordAt(readFile("velmora.dat"), 0x38), 33u);
}

TEST_F(Settings, AFailedSaveKeepsTheOldFile) {
    const std::string before = words({1, 2, 3, 4});
    writeBytes("velmora.dat", before);
    settingLoad();
    settingSet(0, 7);
    host::setFault("file-write-fails", true);
    settingSave();
    EXPECT_EQ(readFile("velmora.dat"), before);
    host::setFault("file-write-fails", false);
    settingSave();  // the change was given up with the failed write
    EXPECT_EQ(readFile("velmora.dat"), before);
}

TEST_F(Settings, AFileOnlyInTheProgramFolderIsReadAndWrittenThere) {
    writeBytes("prog/velmora.dat", words({2, 1024}));
    const std::u16string folder = u"prog";
    std::copy(folder.begin(), folder.end() + 1, DataFolder);
    settingLoad();
    DataFolder[0] = u'\0';
    EXPECT_EQ(settingGet(4, 640), 1024u);
    settingSet(4, 1280);
    settingSave();
    EXPECT_FALSE(fs::exists("velmora.dat"));
    EXPECT_EQ(wordAt(readFile("prog/velmora.dat"), 4), 1280u);
    // A later load finds it again under the name kept.
    settingLoad();
    EXPECT_EQ(settingGet(4, 640), 1280u);
}

}  // namespace
