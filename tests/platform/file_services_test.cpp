// The file layer through its table: Windows semantics, errors and their
// argument lines, listing and short names, and the loaders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "host/faults.h"
#include "host/process.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::u16string line(uint32_t n) { return errorArgLines.line[n]; }

// The heap and the service table are set up once for the suite. Both are process-wide, whereas the
// temporary folder is new for each test.
class FileLayer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        memInit();
        fileInstallServices();
    }
    // Faults are process-wide too. Without this, a test that ends with a failing or short write
    // switched on would break the writes of the next one.
    void TearDown() override { host::clearFaults(); }
    static void put(const std::string& path, const std::string& content) { writeTextFile(path, content); }
    static std::string get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    InTempDir here_;
};

TEST_F(FileLayer, OpenFindsNamesWithoutRegardToCaseAndNamesFailuresInLineZero) {
    put("texte/error.str", "abc");
    // The file was made in lower case with a forward slash, so this open has to match both the
    // folder and the file name without regard to case and accept the backslash.
    const auto file = fileServices.fileOpen(u"TEXTE\\Error.STR", kModeRead);
    ASSERT_TRUE(file.has_value());
    EXPECT_NE(*file, 0u);
    char buffer[3];
    EXPECT_EQ(fileServices.fileRead(*file, buffer, 3), 3u);
    fileServices.fileClose(*file);

    const auto missing = fileServices.fileOpen(u"texte\\missing.str", kModeRead);
    EXPECT_EQ(missing.error(), 1u);
    // The line holds the path as the caller wrote it, not a resolved or host form of it.
    EXPECT_EQ(line(0), u"texte\\missing.str");
}

// The whole test works on one handle, so each step depends on the position the steps before it
// left behind.
TEST_F(FileLayer, ReadsAreExactWritesReportShortOnesAndZeroLengthCuts) {
    put("data.bin", "0123456789");
    const FileHandle f = *fileServices.fileOpen(u"data.bin", kModeUpdate);
    char buffer[16];
    EXPECT_EQ(fileServices.fileRead(f, buffer, 4), 4u);
    // Six bytes remain after the first read and 16 are asked for. The call fails with error 6
    // instead of returning 6, so callers need not compare counts.
    EXPECT_EQ(fileServices.fileRead(f, buffer, 16).error(), 6u);  // some bytes read, still a failure
    EXPECT_TRUE(fileServices.fileSeek(f, 5, kSeekStart).has_value());
    EXPECT_EQ(fileServices.fileTell(f), 5u);
    // Signed offsets count from the chosen origin: 5 - 2 gives 3, and 0 from the end gives 10, the
    // size of the file.
    EXPECT_TRUE(fileServices.fileSeek(f, -2, kSeekCurrent).has_value());
    EXPECT_EQ(fileServices.fileTell(f), 3u);
    EXPECT_TRUE(fileServices.fileSeek(f, 0, kSeekEnd).has_value());
    EXPECT_EQ(fileServices.fileTell(f), 10u);
    // From position 10 this would land at -90, before the start of the file.
    EXPECT_EQ(fileServices.fileSeek(f, -100, kSeekCurrent).error(), 9u);
    EXPECT_TRUE(fileServices.fileSeek(f, 6, kSeekStart).has_value());
    // A write of no bytes cuts the file at the current position, here from 10 bytes to 6. A caller
    // with nothing to write must therefore not make this call just to be tidy.
    EXPECT_TRUE(fileServices.fileWrite(f, nullptr, 0).has_value());
    EXPECT_EQ(fileServices.fileSize(f), 6u);
    host::setFault("file-write-short", true);
    EXPECT_EQ(fileServices.fileWrite(f, "abcd", 4).error(), 7u);
    // The short-write fault is still on, so error 8 also shows that a failing write wins over a
    // short one.
    host::setFault("file-write-fails", true);
    EXPECT_EQ(fileServices.fileWrite(f, "abcd", 4).error(), 8u);
    fileServices.fileClose(f);
    // A closed handle is refused, and the error number is 0. Success has to be judged by the
    // result itself, not by a number other than zero.
    EXPECT_EQ(fileServices.fileSize(f).error(), 0u);
}

TEST_F(FileLayer, CreateModeEmptiesAndUpdateModeNeedsTheFile) {
    put("a.bin", "old");
    // Update mode does not create a file, so a missing one is the same error 1 as in read mode.
    EXPECT_EQ(fileServices.fileOpen(u"missing.bin", kModeUpdate).error(), 1u);
    const FileHandle f = *fileServices.fileOpen(u"a.bin", kModeCreate);
    // The three bytes of "old" are gone as soon as the file is opened in create mode, before
    // anything is written.
    EXPECT_EQ(fileServices.fileSize(f), 0u);
    fileServices.fileClose(f);
}

TEST_F(FileLayer, FoldersDeleteMoveAndCopy) {
    EXPECT_TRUE(fileServices.fileMakeDir(u"save", 0).has_value());
    EXPECT_EQ(fileServices.fileMakeDir(u"save", kMakeParents).error(), 8u);  // exists: error 8 too
    EXPECT_EQ(line(0), u"save");
    // With kMakeParents the missing folders a and a\b are made on the way. Without the flag, as
    // with x\y below, a missing parent is error 8.
    EXPECT_TRUE(fileServices.fileMakeDir(u"a\\b\\c", kMakeParents).has_value());
    EXPECT_TRUE(fs::is_directory("a/b/c"));
    EXPECT_EQ(fileServices.fileMakeDir(u"x\\y", 0).error(), 8u);
    // The folder still holds b, and a folder with something in it is not removed.
    EXPECT_EQ(fileServices.fileRemoveDir(u"a").error(), 0xbu);
    EXPECT_TRUE(fileServices.fileRemoveDir(u"a\\b\\c").has_value());

    put("one.txt", "1");
    put("two.txt", "2");
    EXPECT_EQ(fileServices.fileMove(u"one.txt", u"two.txt").error(), 1u);
    EXPECT_EQ(line(0), u"one.txt");
    EXPECT_EQ(fileServices.fileCopy(u"one.txt", u"two.txt").error(), 1u);
    EXPECT_TRUE(fileServices.fileCopy(u"one.txt", u"three.txt").has_value());
    EXPECT_TRUE(fileServices.fileMove(u"one.txt", u"four.txt").has_value());
    EXPECT_EQ(get("four.txt"), "1");
    EXPECT_TRUE(fileServices.fileDelete(u"FOUR.TXT", 0).has_value());
    // The delete above matched the name without regard to case, so nothing is left to delete under
    // the lower-case name.
    EXPECT_EQ(fileServices.fileDelete(u"four.txt", 0).error(), 1u);
}

TEST_F(FileLayer, CurrentFolderRoundTrips) {
    char16_t start[kPathChars];
    ASSERT_TRUE(fileServices.fileGetCurrentDir(start).has_value());
    // The folder is given in Windows form with a drive letter, whatever the host's own paths look
    // like.
    EXPECT_EQ(std::u16string(start, 3), u"C:\\");
    fs::create_directory("sub");
    EXPECT_TRUE(fileServices.fileSetCurrentDir(u"SUB").has_value());
    EXPECT_EQ(fileServices.fileSetCurrentDir(u"nowhere").error(), 0xau);
    EXPECT_EQ(line(0), u"nowhere");
    // The text from fileGetCurrentDir must be accepted back unchanged. This also returns the
    // process to the temporary folder, which the last check compares with the host's own view.
    EXPECT_TRUE(fileServices.fileSetCurrentDir(start).has_value());
    EXPECT_EQ(fs::current_path(), fs::path(here_.dir().path()));
}

TEST_F(FileLayer, DrivesAndTimes) {
    uint8_t letters[26];
    // The return value is the number of drives, and the letters are stored as plain upper-case
    // characters from the front of the array.
    ASSERT_EQ(fileServices.fileListDrives(letters), 1u);
    EXPECT_EQ(letters[0], 'C');
    EXPECT_EQ(fileServices.fileDriveType('C'), 0x29u);
    EXPECT_EQ(fileServices.fileDriveType('Q'), 0x29u);  // no such drive
    EXPECT_TRUE(fileServices.fileCheckDrive('C'));
    put("t", "x");
    EXPECT_TRUE(fileServices.fileDosTime(u"t").has_value());
    // Set to 7 so that the 0 checked below must have been stored by the call.
    uint8_t out = 7;
    EXPECT_EQ(fileServices.fileAllTimes(u"t", &out), fileServices.fileWriteTime(u"t"));
    EXPECT_EQ(out, 0);
    EXPECT_EQ(fileServices.fileDosTime(u"missing").error(), 1u);
}

// Names come back in slots of fixed size, so a caller finds entry n at n times slotSize bytes,
// which is 256 characters further on for each entry.
TEST_F(FileLayer, ListingSortsSkipsWhatDoesNotFitAndDropsDots) {
    put("save/b.sve", "");
    put("save/A.sve", "");
    put("save/c.sve", "");
    fs::create_directory("save/zeta");
    fs::create_directory("save/Alpha");
    // Room for four slots of 512 bytes each, one more than the three files need.
    char16_t buffer[4 * 256];
    FileListing listed = fileServices.fileList(u"save\\*.sve", buffer, sizeof buffer, 0, kListFiles);
    ASSERT_EQ(listed.count, 3u);
    EXPECT_EQ(listed.slotSize, 512u);
    // The files were made in the order b, A, c. The list is sorted without regard to case, since
    // by character code Alpha and zeta below would not prove it but A, b, c made out of order does
    // show sorting.
    EXPECT_EQ(std::u16string(buffer), u"A.sve");
    EXPECT_EQ(std::u16string(buffer + 256), u"b.sve");
    EXPECT_EQ(std::u16string(buffer + 512), u"c.sve");

    listed = fileServices.fileList(u"save\\*", buffer, sizeof buffer, 0, kListFolders);
    // Only the two real folders count: the entries for the folder itself and its parent are left
    // out, and so are the three files.
    ASSERT_EQ(listed.count, 2u);
    EXPECT_EQ(std::u16string(buffer), u"Alpha");
    EXPECT_EQ(std::u16string(buffer + 256), u"zeta");

    // The size is in bytes and only whole slots are used: 1000 / 512 leaves room for one name. The
    // other two are dropped without an error.
    EXPECT_EQ(fileServices.fileList(u"save\\*.sve", buffer, 1000, 0, kListFiles).count, 1u);
    fs::create_directory("empty");
    EXPECT_EQ(fileServices.fileList(u"empty\\*", buffer, sizeof buffer, 0, kListFolders).count, 0u);
    // A kind that is not known gives an empty list, not a failure.
    EXPECT_EQ(fileServices.fileList(u"save\\*", buffer, sizeof buffer, 0, 7).count, 0u);
    EXPECT_EQ(fileServices.fileList(u"C", buffer, sizeof buffer, 0, kListVolume).count, 1u);
    // Even a single volume name needs a full slot, and 100 bytes are less than 512.
    EXPECT_EQ(fileServices.fileList(u"C", buffer, 100, 0, kListVolume).count, 0u);
}

// Has no fixture because the check works on the text alone; only the service table must be
// installed.
TEST(FileNames, ShortNameCheck) {
    fileInstallServices();
    struct Case {
        const char* name;
        uint32_t flags;
        bool valid;
    };
    // A four-letter extension, a second dot, a hyphen and an empty name are refused, while a space
    // and an empty extension pass. The flags matter for wildcards: "A*.SV?" passes with 3 and
    // fails with 2, so bit 0 makes the difference there. A leading star is refused with that bit
    // set as well.
    const Case cases[] = {
        {"SAVE01.SVE", 0, true},       {"A B", 0, true},           {"SAVE-01.SVE", 0, false},
        {"TOOLONGNAME.TXT", 0, false}, {"A.B.C", 0, false},        {"*A", 0, false},
        {"*A", 1, false},              {"A*.SV?", 3, true},        {"A*.SV?", 2, false},
        {"C:\\SAVE\\GAME01.SVE", 0, true}, {"SAVE\\GAME01.SVE", 2, false}, {"ABCDEFGH.TXTX", 0, false},
        {"AB:C", 0, false},             {"", 0, false},             {"NAME.", 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileServices.fileCheckName(c.name, c.flags), c.valid) << '"' << c.name << "\" " << c.flags;
    }
}

// Takes over the set-up and the helpers but runs as a suite of its own, so the heap and the table
// are set up again before its first test.
class FileLoaders : public FileLayer {};

TEST_F(FileLoaders, LoadLooksInTheProgramFolderThenUnderTheName) {
    put("prog/engine/mouse.dat", "from program folder");
    put("engine/mouse.dat", "from current folder");
    put("engine/only.dat", "here");
    const std::u16string folder = u"prog";
    std::copy(folder.begin(), folder.end() + 1, DataFolder);
    char16_t name[] = u"engine\\mouse.dat";
    // Both files exist, so the content tells which one was found. The path tried first is
    // prog\engine\mouse.dat.
    const auto loaded = fileLoadSized(name);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(std::string(static_cast<char*>(loaded->data), loaded->size), "from program folder");
    fileUnload(loaded->data);
    // This file lies only under the current folder, so the look in the program folder fails first
    // and the name is then tried as it stands.
    char16_t other[] = u"ENGINE\\ONLY.DAT";
    const auto only = fileLoadSized(other);
    ASSERT_TRUE(only.has_value());
    EXPECT_EQ(only->size, 4u);
    fileUnload(only->data);
    char16_t missing[] = u"engine\\none.dat";
    EXPECT_EQ(fileLoad(missing).error(), 1u);
    // When both places fail, the line holds the name as given, not the path joined with the
    // program folder.
    EXPECT_EQ(line(0), u"engine\\none.dat");
    // DataFolder is global. Left at "prog", it would send the loads of later tests there first.
    DataFolder[0] = u'\0';
}

TEST_F(FileLoaders, LoadIntoRefusesAFileLargerThanTheBuffer) {
    put("big.bin", std::string(5000, 'x'));
    std::string buffer(8192, '\0');
    char16_t name[] = u"big.bin";
    // Returns the size of the file, 5000, not the size of the buffer.
    EXPECT_EQ(fileLoadInto(name, buffer.data(), 8192), 5000u);
    // 5000 bytes do not fit in 4096. The load is refused as a whole with error 5, and no cut-off
    // part is reported as a success.
    EXPECT_EQ(fileLoadInto(name, buffer.data(), 4096).error(), 5u);
    EXPECT_EQ(line(0), u"big.bin");
}

TEST_F(FileLoaders, AFileTooLargeForTheHeapIsNamedWithItsSize) {
    // Sparse: nothing of it is written or read.
    { std::ofstream create("huge.bin", std::ios::binary); }
    const uint64_t size = kHeapBytes + 0x100;
    fs::resize_file("huge.bin", size);
    char16_t name[] = u"huge.bin";
    EXPECT_EQ(fileLoad(name).error(), 5u);
    EXPECT_EQ(line(0), u"huge.bin");
    EXPECT_EQ(line(1), u"100663552");
}

TEST_F(FileLoaders, FilesOf4GiBAndMoreAreRefusedNotCutToTheirLowBits) {
    // Cut to 32 bits these sizes would be 0 and 5. The first would look like an empty file and the
    // second would seem to fit the 16-byte buffer below, so the size must be tested in 64 bits.
    for (const uint64_t size : {uint64_t{1} << 32, (uint64_t{1} << 32) + 5}) {
        SCOPED_TRACE(size);
        { std::ofstream create("vast.bin", std::ios::binary); }
        fs::resize_file("vast.bin", size);
        char16_t name[] = u"vast.bin";
        EXPECT_EQ(fileLoad(name).error(), 5u);
        EXPECT_EQ(line(0), u"vast.bin");
        std::string buffer(16, '\0');
        EXPECT_EQ(fileLoadInto(name, buffer.data(), 16).error(), 5u);
        fs::remove("vast.bin");
    }
}

TEST_F(FileLoaders, OnlyRegularFilesAreOpenedAndAPipeDoesNotWait) {
    // Nobody opens the other end of the pipe. An ordinary open for reading would wait for a writer
    // without end, so a mistake here shows as a hanging test.
    ASSERT_EQ(::mkfifo("velmora.dat", 0600), 0);
    // A pipe, like the folder below, is reported as error 1, the number a missing file gives.
    EXPECT_EQ(fileServices.fileOpen(u"velmora.dat", kModeRead).error(), 1u);
    char16_t name[] = u"velmora.dat";
    EXPECT_EQ(fileLoad(name).error(), 1u);
    std::string buffer(16, '\0');
    EXPECT_EQ(fileLoadInto(name, buffer.data(), 16).error(), 1u);
    fs::create_directory("folder.dat");
    EXPECT_EQ(fileServices.fileOpen(u"folder.dat", kModeRead).error(), 1u);
    // Copying from a pipe does not wait either, and makes no copy.
    EXPECT_EQ(fileServices.fileCopy(u"velmora.dat", u"copy.dat").error(), 1u);
    EXPECT_FALSE(fs::exists("copy.dat"));
}

TEST_F(FileLoaders, SaveReplacesAndAFailedWriteKeepsTheOldFile) {
    EXPECT_TRUE(fileSave(u"velmora.dat", "new", 3).has_value());
    EXPECT_EQ(get("velmora.dat"), "new");
    EXPECT_TRUE(fileSave(u"velmora.dat", "newer", 5).has_value());
    EXPECT_EQ(get("velmora.dat"), "newer");
    host::setFault("file-write-fails", true);
    // The old content must outlive the failed save, so the file cannot be emptied before the new
    // data is written.
    EXPECT_EQ(fileSave(u"velmora.dat", "lost", 4).error(), 8u);
    EXPECT_EQ(get("velmora.dat"), "newer");
    EXPECT_EQ(line(0), u"velmora.dat");
    // The failing fault has to go first, since it would win over the short one and give error 8
    // again.
    host::setFault("file-write-fails", false);
    host::setFault("file-write-short", true);
    // There was no fresh.dat before, so after the failure neither the file nor the name with a
    // tilde may be left in the folder.
    EXPECT_EQ(fileSave(u"fresh.dat", "data", 4).error(), 7u);
    EXPECT_FALSE(fs::exists("fresh.dat"));  // no partly written file
    EXPECT_FALSE(fs::exists("fresh.dat~"));
    host::setFault("file-write-short", false);
    // Saving no bytes is valid and makes an empty file. The data pointer may then be null.
    EXPECT_TRUE(fileSave(u"empty.dat", nullptr, 0).has_value());
    EXPECT_TRUE(fs::exists("empty.dat"));
}

// The main thread loads and frees through the heap while a second thread reads through the same
// service table.
TEST_F(FileLoaders, SecondThreadReadsItsFileThroughTheTable) {
    put("a.bin", std::string(50000, 'a'));
    put("b.bin", std::string(50000, 'b'));
    // Opened here and closed by the reader: from the thread's start the handle belongs to it
    // alone.
    const FileHandle theirs = *fileServices.fileOpen(u"b.bin", kModeRead);
    // A plain bool is enough, because the reader alone writes it and it is looked at after the
    // join.
    bool ok = true;
    std::thread reader([&] {
        char buffer[500];
        // 100 reads of 500 bytes take exactly the 50000 bytes of the file, so a read that fails or
        // comes up short means the position was disturbed.
        for (int i = 0; i < 100; ++i) {
            if (!fileServices.fileRead(theirs, buffer, 500) || buffer[0] != 'b') ok = false;
        }
        fileServices.fileClose(theirs);
    });
    char16_t name[] = u"a.bin";
    for (int i = 0; i < 20; ++i) {
        const auto loaded = fileLoadSized(name);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(static_cast<char*>(loaded->data)[49999], 'a');
        fileUnload(loaded->data);
    }
    reader.join();
    EXPECT_TRUE(ok);
}

TEST(PathHelpers, JoinSplitAndExtension) {
    char16_t out[kPathChars];
    // An empty folder adds no separator, and a folder that already ends in a backslash gets no
    // second one.
    fileJoinPath(u"", u"name.gfx", out);
    EXPECT_EQ(std::u16string(out), u"name.gfx");
    fileJoinPath(u"C:\\", u"name.gfx", out);
    EXPECT_EQ(std::u16string(out), u"C:\\name.gfx");
    fileJoinPath(u"C:\\game", u"engine\\x", out);
    EXPECT_EQ(std::u16string(out), u"C:\\game\\engine\\x");
    const std::u16string longName(400, u'n');
    fileJoinPath(u"folder", longName.c_str(), out);
    // A result that is too long is cut to fit with its terminator, without an error.
    EXPECT_EQ(std::u16string(out).size(), kPathChars - 1);

    char16_t folder[kPathChars];
    char16_t name[kPathChars];
    // The backslash between the two parts belongs to neither. A path without one gives an empty
    // folder.
    fileSplitPath(u"level\\map.fld", folder, name);
    EXPECT_EQ(std::u16string(folder), u"level");
    EXPECT_EQ(std::u16string(name), u"map.fld");
    fileSplitPath(u"map.fld", folder, name);
    EXPECT_EQ(std::u16string(folder), u"");
    EXPECT_EQ(std::u16string(name), u"map.fld");

    struct Case {
        const char16_t* before;
        uint32_t extension;
        const char16_t* after;
    };
    // A dot counts as the start of an extension only after the last backslash: "level.x\map" gains
    // ".fld" and keeps its folder. An old extension is replaced whatever its length, so ".jpeg"
    // gives way to ".gfx".
    const Case cases[] = {
        {u"map", fileExtension("fld"), u"map.fld"},
        {u"level.x\\map", fileExtension("fld"), u"level.x\\map.fld"},
        {u"mission.lev", fileExtension("fld"), u"mission.fld"},
        {u"picture.jpeg", fileExtension("gfx"), u"picture.gfx"},
    };
    for (const Case& c : cases) {
        char16_t text[kPathChars];
        std::u16string(c.before).copy(text, kPathChars);
        // The copy above does not write a terminator, so it is set here.
        text[std::u16string(c.before).size()] = u'\0';
        fileSetExtension(text, c.extension);
        EXPECT_EQ(std::u16string(text), c.after);
    }
    char16_t tight[4] = u"abc";
    // The limit counts characters with the terminator. "abc" fills all four, and "abc.gfx" would
    // need eight.
    fileSetExtension(tight, fileExtension("gfx"), 4);  // no room: left as it is
    EXPECT_EQ(std::u16string(tight), u"abc");
}

}  // namespace

namespace {

TEST(FileStart, DataFolderComesFromTheProgramPathAndTheWorkBufferIsTaken) {
    memInit();
    struct Case {
        const char* line;
        const char16_t* folder;
    };
    // A quoted program path runs to its closing quote, so the space in "Program Files" is kept. An
    // unquoted one ends at the first space, and the quotes after it play no part. A path without a
    // backslash gives an empty folder.
    const Case cases[] = {
        {"\"C:\\Program Files\\Velmora\\velmora.exe\" /SOUND", u"C:\\Program Files\\Velmora"},
        {"C:\\games\\velmora.exe /x \"y z\"", u"C:\\games"},
        {"velmora", u""},
    };
    for (const Case& c : cases) {
        host::setCommandLineText(c.line);
        // Each round pairs a start with a shutdown, which also shows that the file layer can be
        // started again in the same process.
        fileInit();
        EXPECT_EQ(std::u16string(DataFolder), c.folder) << c.line;
        EXPECT_NE(PackScratch, nullptr);
        EXPECT_FALSE(fileServices.fileOpen.empty());
        fileShutdown();
    }
}

}  // namespace
