// Windows file semantics of the host on POSIX.
#include "host/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/faults.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs each test inside a temporary folder, so the relative names below refer to files of that
// test alone. Faults are cleared afterwards because WriteFaults ends with two of them switched on.
class HostFiles : public testing::Test {
protected:
    void TearDown() override { host::clearFaults(); }
    static void put(const std::string& path, const std::string& content) { writeTextFile(path, content); }
    InTempDir here_;
};

// Reads once from the current position and cuts the string to what arrived. Anything beyond 256
// bytes would be left out, so it suits short files only.
std::string readAll(host::FileHandle h) {
    std::string out(256, '\0');
    uint32_t got = 0;
    EXPECT_TRUE(host::readFile(h, out.data(), static_cast<uint32_t>(out.size()), &got));
    out.resize(got);
    return out;
}

TEST_F(HostFiles, ComponentsAreMatchedWithoutRegardToCase) {
    put("texte/error.str", "texts");
    // Both separators are tried, with the folder and the file name each in a case that differs
    // from the disc.
    for (const char* name : {"TEXTE\\Error.STR", "texte\\error.str", "Texte/ERROR.str"}) {
        const host::FileHandle h = host::openFile(name, host::FileCreation::openExisting, host::FileAccess::read);
        ASSERT_NE(h, 0u) << name;
        EXPECT_EQ(readAll(h), "texts");
        EXPECT_TRUE(host::closeFile(h));
    }
    // A new file in an existing folder lands in the folder as it is on disc.
    const host::FileHandle h =
        host::openFile("TEXTE\\New.txt", host::FileCreation::createAlways, host::FileAccess::readWrite);
    ASSERT_NE(h, 0u);
    host::closeFile(h);
    // The existing folder keeps its lower case, so no second one called TEXTE appears, while the
    // new file is named just as the caller wrote it.
    EXPECT_TRUE(fs::exists("texte/New.txt"));
    // Absolute paths on the one fixed drive.
    const std::string absolute = host::windowsPath(fs::absolute("texte/error.str").string());
    // rfind with position 0 can match only at the start, which makes it a test for the prefix.
    EXPECT_EQ(absolute.rfind("C:\\", 0), 0u);
    const host::FileHandle a =
        host::openFile(absolute.c_str(), host::FileCreation::openExisting, host::FileAccess::read);
    EXPECT_NE(a, 0u);
    host::closeFile(a);
    // The same file exists on drive C, so it is the drive letter that makes this fail.
    EXPECT_EQ(host::openFile("D:\\texte\\error.str", host::FileCreation::openExisting, host::FileAccess::read), 0u);
}

TEST_F(HostFiles, OpenModesCreateTruncateOrRequireTheFile) {
    EXPECT_EQ(host::openFile("missing.dat", host::FileCreation::openExisting, host::FileAccess::read), 0u);
    put("data.bin", "0123456789");
    // openAlways keeps the content of an existing file and creates a missing one; createAlways
    // also empties a file that was there.
    host::FileHandle h = host::openFile("data.bin", host::FileCreation::openAlways, host::FileAccess::readWrite);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(host::fileSize(h), 10u);  // kept
    host::closeFile(h);
    h = host::openFile("data.bin", host::FileCreation::createAlways, host::FileAccess::readWrite);
    EXPECT_EQ(host::fileSize(h), 0u);  // emptied
    host::closeFile(h);
    h = host::openFile("fresh.bin", host::FileCreation::openAlways, host::FileAccess::readWrite);
    EXPECT_NE(h, 0u);  // made
    host::closeFile(h);
    fs::create_directory("folder");
    // A folder exists under this name, but it can't be opened as a file.
    EXPECT_EQ(host::openFile("folder", host::FileCreation::openExisting, host::FileAccess::read), 0u);
}

TEST_F(HostFiles, ReadsSeeksAndCutsAtThePosition) {
    put("data.bin", "0123456789");
    const host::FileHandle h =
        host::openFile("data.bin", host::FileCreation::openExisting, host::FileAccess::readWrite);
    char buffer[16];
    uint32_t got = 0;
    ASSERT_TRUE(host::readFile(h, buffer, 16, &got));
    EXPECT_EQ(got, 10u);  // a read past the end reads what is there
    // The three origins in turn: 4 from the start, 4 + 2 = 6 from there, and 10 - 1 = 9 from the
    // end.
    EXPECT_EQ(host::setFilePointer(h, 4, host::SeekOrigin::begin), 4u);
    EXPECT_EQ(host::setFilePointer(h, 2, host::SeekOrigin::current), 6u);
    EXPECT_EQ(host::setFilePointer(h, -1, host::SeekOrigin::end), 9u);
    // 9 - 20 would lie before the start of the file, so there is no new position to return.
    EXPECT_FALSE(host::setFilePointer(h, -20, host::SeekOrigin::current).has_value());
    host::setFilePointer(h, 3, host::SeekOrigin::begin);
    // Cuts the file at the current position, which the line before set to 3.
    EXPECT_TRUE(host::setEndOfFile(h));
    EXPECT_EQ(host::fileSize(h), 3u);
    host::closeFile(h);
    EXPECT_FALSE(host::closeFile(h));  // closed once only
}

TEST_F(HostFiles, HandlesAreNeverZeroAndUnknownOnesFail) {
    put("a", "x");
    const host::FileHandle h = host::openFile("a", host::FileCreation::openExisting, host::FileAccess::read);
    EXPECT_NE(h, 0u);
    char c;
    uint32_t got;
    EXPECT_FALSE(host::readFile(0, &c, 1, &got));
    // A nonzero number that was never handed out has to fail just like zero.
    EXPECT_FALSE(host::readFile(h + 100, &c, 1, &got));
    EXPECT_FALSE(host::fileSize(0).has_value());
    host::closeFile(h);
}

TEST_F(HostFiles, MoveAndCopyFailWhenTheTargetExists) {
    put("a.txt", "a");
    put("b.txt", "b");
    // The target is matched without regard to case as well, so B.TXT counts as the existing b.txt.
    // Nothing is overwritten.
    EXPECT_FALSE(host::moveFile("a.txt", "B.TXT"));
    EXPECT_FALSE(host::copyFile("a.txt", "b.txt"));
    EXPECT_TRUE(host::copyFile("a.txt", "c.txt"));
    EXPECT_TRUE(host::moveFile("A.TXT", "d.txt"));
    EXPECT_FALSE(fs::exists("a.txt"));
    std::ifstream d("d.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(d), {}), "a");
    EXPECT_FALSE(host::moveFile("missing", "e.txt"));
    EXPECT_TRUE(host::deleteFile("C.txt"));
    // The line before deleted it under another spelling.
    EXPECT_FALSE(host::deleteFile("c.txt"));
}

TEST_F(HostFiles, FoldersAreMadeOnceAndRemovedWhenEmpty) {
    EXPECT_TRUE(host::createDirectory("save"));
    EXPECT_FALSE(host::createDirectory("SAVE"));  // exists
    put("save/x", "");
    // The file inside blocks the removal; once it is gone the same folder can be removed.
    EXPECT_FALSE(host::removeDirectory("save"));
    fs::remove("save/x");
    EXPECT_TRUE(host::removeDirectory("Save"));
    // Deleting a file must not touch a folder, not even the current one.
    EXPECT_FALSE(host::deleteFile("."));
}

TEST_F(HostFiles, CurrentFolderInWindowsForm) {
    fs::create_directory("sub");
    ASSERT_TRUE(host::setCurrentDirectory("SUB"));
    const auto cwd = host::currentDirectory();
    ASSERT_TRUE(cwd.has_value());
    EXPECT_EQ(cwd->rfind("C:\\", 0), 0u);
    // The folder was entered as SUB, but the path shows the name as it is on disc.
    EXPECT_EQ(cwd->substr(cwd->size() - 4), "\\sub");
    EXPECT_TRUE(host::setCurrentDirectory(".."));
    EXPECT_FALSE(host::setCurrentDirectory("nowhere"));
}

TEST_F(HostFiles, FindsWithWildcardsWithoutRegardToCase) {
    put("save/GAME01.SVE", "");
    put("save/game02.sve", "");
    put("save/notes.txt", "");
    fs::create_directory("save/sub");
    // Sorted, because a folder lists its entries in no fixed order. A slash marks the folders.
    auto names = [](const std::vector<host::FoundFile>& found) {
        std::vector<std::string> out;
        for (const auto& f : found) out.push_back(f.name + (f.folder ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(host::findFiles("SAVE\\*.sve")), (std::vector<std::string>{"GAME01.SVE", "game02.sve"}));
    EXPECT_EQ(names(host::findFiles("save\\game0?.SVE")), (std::vector<std::string>{"GAME01.SVE", "game02.sve"}));
    // As in Windows, *.* also takes names without a dot, here sub, and the two entries for the
    // folder itself and its parent.
    EXPECT_EQ(names(host::findFiles("save\\*.*")),
              (std::vector<std::string>{"../", "./", "GAME01.SVE", "game02.sve", "notes.txt", "sub/"}));
    EXPECT_TRUE(host::findFiles("save\\*.xyz").empty());
    // A missing folder gives an empty result, the same as a pattern that matches nothing.
    EXPECT_TRUE(host::findFiles("nowhere\\*").empty());
}

TEST(HostWildcards, MatchLikeWindows) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A closing dot in the pattern also fits a name without an extension, so "level." takes
    // "level", but "*.txt" still needs the dot and refuses "txt". In "a*.sv?" the question mark
    // stands for exactly one character, so "ABC.SV" is too short.
    const Case cases[] = {
        {"*", "anything", true}, {"*.sve", "A.SVE", true}, {"a*.sv?", "ABC.SVE", true}, {"a*.sv?", "ABC.SV", false},
        {"?", "ab", false},      {"*b", "aab", true},      {"level.", "level", true},   {"*.txt", "txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    }
}

TEST_F(HostFiles, Latin1NamesReachTheDiscAsUtf8) {
    // A hex escape takes in every hex digit that follows it. The letter after this one is an s, so
    // it ends where it should; a name with a to f there would need the literal split.
    const char name[] = "k\xe4se.txt";  // "käse" in Latin-1
    const host::FileHandle h = host::openFile(name, host::FileCreation::createAlways, host::FileAccess::readWrite);
    ASSERT_NE(h, 0u);
    host::closeFile(h);
    EXPECT_TRUE(fs::exists("k\xc3\xa4se.txt"));
    // The search uses the capital letter, 0xC4, so case is ignored for accented letters too, not
    // just for ASCII.
    const auto found = host::findFiles("K\xc4SE.TXT");
    ASSERT_EQ(found.size(), 1u);
    // The name comes back in Latin-1, not in the UTF-8 form it has on disc.
    EXPECT_EQ(found[0].name, name);
}

TEST_F(HostFiles, FileTimesAndDosTime) {
    put("t", "x");
    const host::FileHandle h = host::openFile("t", host::FileCreation::openExisting, host::FileAccess::read);
    const auto times = host::fileTimes(h);
    host::closeFile(h);
    ASSERT_TRUE(times.has_value());
    // File times count steps of 100 nanoseconds from 1601; this number is the start of 1970 on
    // that scale.
    EXPECT_GT(times->write, 116444736000000000ull);  // after 1970
    // 1999-12-31 23:59:58 local time.
    struct tm local = {};
    // The C library counts years from 1900 and months from 0, so 99 and 11 mean December 1999.
    local.tm_year = 99;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
    // Leaves it to mktime to find out whether daylight saving time applies.
    local.tm_isdst = -1;
    // 11644473600 seconds lie between 1601 and 1970, and each second has ten million steps.
    const uint64_t ft = (static_cast<uint64_t>(mktime(&local)) + 11644473600ull) * 10000000ull;
    // The date is in the upper 16 bits with years counted from 1980, so 1999 is 19. The time is in
    // the lower 16, with seconds stored in steps of two: 58 becomes 29.
    const uint32_t expected = ((19u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    EXPECT_EQ(host::fileTimeAsDos(ft), expected);
    EXPECT_FALSE(host::fileTimeAsDos(0).has_value());  // before 1980
}

TEST_F(HostFiles, OneFixedDrive) {
    // Bit 0 stands for drive A, so bit 2 is C, and no other drive is reported.
    EXPECT_EQ(host::logicalDrives(), 1u << 2);
    EXPECT_EQ(host::driveType('C'), host::DriveKind::fixed);
    EXPECT_EQ(host::driveType('Q'), host::DriveKind::noRoot);
    EXPECT_TRUE(host::diskFreeSpace('C').has_value());
    EXPECT_FALSE(host::diskFreeSpace('Q').has_value());
    EXPECT_EQ(host::volumeLabel('C'), std::string());
}

TEST_F(HostFiles, WriteFaults) {
    const host::FileHandle h = host::openFile("w", host::FileCreation::createAlways, host::FileAccess::readWrite);
    uint32_t written = 0;
    host::setFault("file-write-short", true);
    // A short write still counts as a success; only the returned count shows that two of the four
    // bytes are missing.
    EXPECT_TRUE(host::writeFile(h, "abcd", 4, &written));
    EXPECT_EQ(written, 2u);
    // The short-write fault is still on, so this also shows that the failure takes precedence.
    host::setFault("file-write-fails", true);
    EXPECT_FALSE(host::writeFile(h, "abcd", 4, &written));
    host::closeFile(h);
}

TEST_F(HostFiles, TwoThreadsReadTheirOwnFilesAtOnce) {
    put("a.bin", std::string(100000, 'a'));
    put("b.bin", std::string(100000, 'b'));
    // Each thread has its own file, handle, buffer and result flag, so the only thing they share
    // is the host's own file handling.
    auto reader = [](const char* name, char expected, bool* ok) {
        *ok = true;
        for (int round = 0; round < 50; ++round) {
            const host::FileHandle h = host::openFile(name, host::FileCreation::openExisting, host::FileAccess::read);
            char buffer[1000];
            uint32_t got = 0;
            for (uint32_t at = 0; at < 100000; at += 1000) {
                // Each of the 100 reads must deliver a full 1000 bytes of the expected letter. A
                // mixed-up handle or position would show as a wrong letter or a short read.
                if (!host::readFile(h, buffer, 1000, &got) || got != 1000 ||
                    std::count(buffer, buffer + 1000, expected) != 1000) {
                    *ok = false;
                }
            }
            host::setFilePointer(h, 0, host::SeekOrigin::begin);
            host::closeFile(h);
        }
    };
    bool okA = false;
    bool okB = false;
    std::thread second(reader, "b.bin", 'b', &okB);
    reader("a.bin", 'a', &okA);
    // The other thread's flag may be read only after the join.
    second.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

TEST(HostProcess, ProgramPathIsTheAbsoluteExecutableInWindowsForm) {
    const std::string path = host::programPath();
    EXPECT_EQ(path.rfind("C:\\", 0), 0u);
    // The name of the test program is expected in the path, so renaming that program means
    // changing this line.
    EXPECT_NE(path.find("tests_host"), std::string::npos);
}

}  // namespace
