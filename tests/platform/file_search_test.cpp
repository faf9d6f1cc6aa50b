// Finding files one name per call.
#include "platform/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/memory.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The suite set-up runs once for all the tests here, while here_ is built anew for each test, so
// files made by one test do not show up in another's listing.
class FileSearchTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        memInit();
        fileInstallServices();
    }
    InTempDir here_;
};

// The first name is already in the buffer when the loop starts, hence do and while. Stopping at
// ten names turns a search that never ends into a failed comparison instead of a hang.
std::vector<std::u16string> findAll(const char16_t* pattern) {
    std::vector<std::u16string> names;
    FileSearch search;
    char16_t name[kPathChars];
    if (!fileFindFirst(search, pattern, name)) return names;
    do names.emplace_back(name);
    while (fileFindNext(search, name) && names.size() < 10);
    return names;
}

TEST_F(FileSearchTest, NamesComeOneByOneInListingOrder) {
    for (const char* file : {"save/b.sve", "save/A.sve", "save/c.sve", "save/a.SVE", "save/note.txt"}) {
        writeTextFile(file, "");
    }
    fs::create_directory("save/dir.sve");
    // The order ignores case, and of two names that differ in case alone the capital comes first.
    // The folder dir.sve matches the pattern but is not given.
    EXPECT_EQ(findAll(u"save\\*.sve"), (std::vector<std::u16string>{u"A.sve", u"a.SVE", u"b.sve", u"c.sve"}));
    EXPECT_EQ(findAll(u"save\\c.*"), (std::vector<std::u16string>{u"c.sve"}));

    // A file made behind the last name given is seen; one before it is not.
    FileSearch search;
    char16_t name[kPathChars];
    ASSERT_TRUE(fileFindFirst(search, u"save\\*.sve", name));
    ASSERT_TRUE(fileFindNext(search, name));
    ASSERT_TRUE(fileFindNext(search, name));
    EXPECT_EQ(std::u16string(name), u"b.sve");
    // The last name given was b.sve. The name 0.sve sorts before it and is passed over, while
    // bb.sve lies between b.sve and c.sve and comes next.
    writeTextFile("save/0.sve", "");
    writeTextFile("save/bb.sve", "");
    ASSERT_TRUE(fileFindNext(search, name));
    EXPECT_EQ(std::u16string(name), u"bb.sve");
}

TEST_F(FileSearchTest, NothingMatchingIsNotFound) {
    fs::create_directory("empty");
    FileSearch search;
    // Filled beforehand to show that a failed search leaves the caller's buffer alone.
    char16_t name[kPathChars] = u"kept";
    const Result<> first = fileFindFirst(search, u"empty\\*.sve", name);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), 1u);
    EXPECT_EQ(std::u16string(errorArgLines.line[0]), u"empty\\*.sve");
    EXPECT_EQ(std::u16string(name), u"kept");
    EXPECT_FALSE(fileFindFirst(search, u"missing\\*", name));
    // A search whose first call failed can still be asked for more, and simply gives nothing.
    EXPECT_FALSE(fileFindNext(search, name));
}

}  // namespace
