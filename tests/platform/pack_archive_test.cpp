// Pack archives on real files: the file layout as entries are added, replaced
// and deleted, the search order of open archives, listing and matching, and
// damaged archives and failed writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/faults.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The fixed seed makes the bytes the same on every run. A small alphabet keeps the values below
// it, 30 giving 0 to 29, so Huffman packing has something to save; the default of 256 gives noise
// that hardly packs.
Bytes randomBytes(uint32_t size, uint32_t seed, uint32_t alphabet = 256) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(random() % alphabet);
    return out;
}

// Reads through a stream of its own, so the tests see what has reached the disk even while the
// archive is still open. A missing file gives an empty vector, which is why sizes are checked
// before header words are read.
Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller opens it as an archive. A file already there is replaced.
void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// An archive file written field by field, for archives the operations would
// never write themselves.
struct RawEntry {
    // Cut at kPackNameChars; a name that fills the field gets no terminating zero.
    std::u16string name;
    // Written as it is, and its length becomes the header's packed size. The unpacked size and the
    // method are free to contradict it.
    Bytes packed;
    uint32_t unpackedSize;
    uint32_t method;
};

// The count goes into the header unchecked against the entries, so a file can claim 2 or 1025
// records and hold one.
Bytes rawArchive(const std::vector<RawEntry>& entries, uint32_t count) {
    FileHeader header;
    header.magic = kPackMagic;
    header.version = kPackVersion;
    header.recordCount = count;
    // The header's room is taken first and filled last, because the total size is known only after
    // the last entry is appended.
    Bytes out(kFileHeaderSize);
    for (const RawEntry& e : entries) {
        // Zeroed first, so a shorter name ends in a zero and the fields not set below are zero in
        // the file.
        PackEntryHeader h{};
        std::copy(e.name.begin(), e.name.begin() + std::min<size_t>(e.name.size(), kPackNameChars), h.name);
        h.unpackedSize = e.unpackedSize;
        h.packedSize = static_cast<uint32_t>(e.packed.size());
        h.method = e.method;
        Bytes bytes(kPackEntryHeaderSize);
        packEntryHeaderWrite(h, bytes.data());
        out.insert(out.end(), bytes.begin(), bytes.end());
        out.insert(out.end(), e.packed.begin(), e.packed.end());
    }
    header.totalSize = static_cast<uint32_t>(out.size());
    fileHeaderWrite(header, out.data());
    return out;
}

// The random fill has to come first: the magic, width and height are then written over it. The
// cells stay random, which shows later which of their fields survive packing and which are
// computed anew.
Bytes smallMap(uint32_t width, uint32_t height, uint32_t seed) {
    Bytes map = randomBytes(static_cast<uint32_t>(mapRecordSize(width, height)), seed);
    storeLe32(map.data(), kMapMagic);
    storeLe32(map.data() + kMapWidth, width);
    storeLe32(map.data() + kMapHeight, height);
    return map;
}

// The offset counts from the start of the file, so 512 plus a field's offset reaches into the
// first entry's header.
uint32_t headerWord(const Bytes& file, uint32_t offset) { return loadLe32(file.data() + offset); }

// The slot table, the work buffer, DataFolder and the current directory are shared by the whole
// process. Each test therefore starts in its own temporary directory with an empty DataFolder and
// leaves no slot occupied, so tests can expect their first archive in slot 0.
class PackArchive : public testing::Test {
protected:
    // Memory is set up first because the work buffer is allocated from it. The buffer is shared by
    // all tests of the suite.
    static void SetUpTestSuite() {
        memInit();
        fileInstallServices();
        clockInit();
        PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
    }
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        // One test points DataFolder at a subfolder, and the value would otherwise carry over and
        // redirect the opens of the next test.
        DataFolder[0] = u'\0';
    }
    void TearDown() override {
        // Faults go first, so that an injected write failure cannot reach the closing of archives
        // a failed assertion left open.
        host::clearFaults();
        for (const PackSlot& slot : PackSlots) {
            if (slot.handle != 0) (void)packClose(slot.handle);
        }
        // The test must leave the temporary directory before dir_ is destroyed, since some systems
        // do not remove a directory that is still current.
        fs::current_path(old_);
    }

    // An absent entry and an entry of no bytes both give an empty result, so a test that cares
    // about the difference also asks packFindEntry or lists the names. A failed read is reported
    // but does not stop the test.
    static Bytes read(FileHandle archive, const char16_t* name) {
        const PackEntryHeader* entry = packFindEntry(archive, name);
        if (entry == nullptr) return {};
        Bytes out(entry->unpackedSize);
        EXPECT_TRUE(packReadEntry(archive, *entry, out.data()).has_value());
        return out;
    }
    // A failed assertion here leaves only this helper; the calling test goes on and reports its
    // own mismatches.
    static void put(FileHandle archive, const char16_t* name, const Bytes& data, uint32_t method) {
        const auto done = packPutEntry(archive, name, data.data(), static_cast<uint32_t>(data.size()), method);
        ASSERT_TRUE(done.has_value()) << "error " << done.error();
    }
    // The capacity is in bytes and each name takes a slot of 512 bytes, or 256 characters. The
    // default of 65536 holds 128 names, and 1023 holds one, because a partial slot is not used.
    static std::vector<std::u16string> names(FileHandle archive, const char16_t* pattern, uint32_t capacity = 65536) {
        std::vector<char16_t> buffer(capacity / 2);
        const auto listed = packListNames(archive, pattern, buffer.data(), capacity);
        EXPECT_TRUE(listed.has_value());
        EXPECT_EQ(listed->slotSize, 512u);
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < listed->count; ++i) out.emplace_back(buffer.data() + i * 256);
        return out;
    }

    TempDir dir_;
    fs::path old_;
};

TEST_F(PackArchive, NewArchiveIsOnlyItsHeader) {
    const auto archive = packCreate(u"new.pck");
    ASSERT_TRUE(archive.has_value());
    // The archive is still open here, so packCreate itself must have written the header.
    const Bytes file = fileBytes("new.pck");
    ASSERT_EQ(file.size(), 512u);
    const FileHeader header = fileHeaderRead(file.data());
    EXPECT_EQ(header.magic, kPackMagic);
    EXPECT_EQ(header.totalSize, 0x200u);
    EXPECT_EQ(header.one, 1u);
    EXPECT_EQ(header.version, 0x10000u);
    EXPECT_EQ(header.recordCount, 0u);
    EXPECT_EQ(header.stamps[0].date >> 16, header.stamps[2].date >> 16);
    EXPECT_EQ(header.stamps[0].time, header.stamps[1].time);
    EXPECT_EQ(std::u16string(header.name1), std::u16string(ComputerName));
    EXPECT_EQ(std::u16string(header.name2), std::u16string(ComputerName));
    EXPECT_TRUE(names(*archive, u"*").empty());
}

// The one archive of every method: built, reopened, searched, listed,
// changed and deleted.
TEST_F(PackArchive, EntriesOfEveryMethodLiveThroughReopenChangeAndDelete) {
    const Bytes text = randomBytes(3000, 1, 30);
    const Bytes stored = {'s', 't', 'o', 'r', 'e', 'd', ' ', '1', '0', '!'};
    const Bytes map = smallMap(6, 5, 2);
    // A single byte value throughout is the edge case of a Huffman tree, which then has just one
    // symbol. The length lies above 65535, so a size kept in 16 bits would show.
    const Bytes uniform(70000, 0);
    {
        const FileHandle archive = *packCreate(u"save01.sve");
        put(archive, u"texte\\level.str", text, kPackHuffman);
        put(archive, u"stored.bin", stored, kPackStored);
        put(archive, u"karte.fld", map, kPackMapCells);
        put(archive, u"stat.hex", uniform, kPackHuffman);
        put(archive, u"empty.hex", {}, kPackHuffman);
        ASSERT_TRUE(packClose(archive).has_value());
    }
    // Closing and opening again makes the directory come from the file and not from what the puts
    // left in memory.
    const FileHandle archive = *packOpen(u"save01.sve");
    EXPECT_EQ(read(archive, u"texte\\level.str"), text);
    EXPECT_EQ(read(archive, u"stored.bin"), stored);
    EXPECT_EQ(read(archive, u"stat.hex"), uniform);
    // The comparison alone would also pass for a missing entry; the listing below shows that the
    // name is there.
    EXPECT_EQ(read(archive, u"empty.hex"), Bytes{});
    // The word holds the first four bytes as they were before packing: "stor" here, and for the
    // map its magic although its cells are packed.
    EXPECT_EQ(packFindEntry(archive, u"stored.bin")->firstBytes, loadLe32("stor"));
    EXPECT_EQ(packFindEntry(archive, u"karte.fld")->firstBytes, kMapMagic);

    // The map keeps its header and its four words per cell; its positions
    // follow from the lattice.
    const Bytes unpacked = read(archive, u"karte.fld");
    ASSERT_EQ(unpacked.size(), map.size());
    EXPECT_TRUE(std::equal(map.begin(), map.begin() + 512, unpacked.begin()));
    // Row 2, column 3 of a map 6 cells wide is cell 15, at 512 + 15 * 128 = 2432.
    const uint8_t* cell = unpacked.data() + 512 + (2 * 6 + 3) * 128;
    EXPECT_EQ(loadLe32(cell + kCellGroundHeight), loadLe32(map.data() + 512 + (2 * 6 + 3) * 128 + kCellGroundHeight));
    // 2304 from the row and 6915 from the column make 9219. The input held random bytes here, so
    // the value can only have been computed while unpacking.
    EXPECT_EQ(static_cast<int32_t>(loadLe32(cell + kCellWorldX)), 2 * 1152 + 3 * 2305);
    // The random tint of the input is not carried through; it comes back as zero.
    EXPECT_EQ(loadLe32(cell + kCellTint), 0u);

    EXPECT_EQ(names(archive, u"*.*"),
              (std::vector<std::u16string>{u"empty.hex", u"karte.fld", u"stat.hex", u"stored.bin",
                                           u"texte\\level.str"}));
    EXPECT_EQ(names(archive, u"*.hex"), (std::vector<std::u16string>{u"empty.hex", u"stat.hex"}));

    // Changed: one entry of the name, now the last one.
    const Bytes changed = randomBytes(500, 3);
    put(archive, u"texte\\level.str", changed, kPackStored);
    EXPECT_EQ(read(archive, u"texte\\level.str"), changed);
    // Still five, since the old entry is removed and not kept beside the new one. The method
    // changes from Huffman to stored at the same time.
    EXPECT_EQ(PackSlots[0].count, 5u);
    EXPECT_EQ(std::u16string(PackSlots[0].directory[4].name), u"texte\\level.str");

    ASSERT_TRUE(packDeleteEntry(archive, u"karte.fld").has_value());
    EXPECT_EQ(packFindEntry(archive, u"karte.fld"), nullptr);
    ASSERT_TRUE(packClose(archive).has_value());

    const FileHandle again = *packOpen(u"save01.sve");
    EXPECT_EQ(read(again, u"stored.bin"), stored);
    EXPECT_EQ(read(again, u"texte\\level.str"), changed);
    EXPECT_EQ(read(again, u"stat.hex"), uniform);
    EXPECT_EQ(names(again, u"*.*").size(), 4u);
    // After a replacement and a deletion the header's total still equals the file's length, so no
    // remains of the old entries are left at the end.
    EXPECT_EQ(headerWord(fileBytes("save01.sve"), kFileHeaderTotalSize), fs::file_size("save01.sve"));
}

// The way a saved game uses an archive: made in its folder (made first when
// missing), filled with method-0 sections, some of them one byte value
// throughout, and given a descriptor in the header's format fields that
// later changes keep.
TEST_F(PackArchive, SavedGameSectionsAndDescriptorSurviveChanges) {
    // Creating an archive does not create its folder; the same call succeeds once the folder
    // exists.
    EXPECT_EQ(packCreate(u"save\\slot1.sve").error(), 1u);
    ASSERT_TRUE(fileServices.fileMakeDir(u"save", kMakeParents).has_value());
    const FileHandle save = *packCreate(u"save\\slot1.sve");
    const Bytes pool(0x400000, 0);
    const Bytes lights = randomBytes(0x4000, 11);
    put(save, u"modul.hex", pool, kPackHuffman);
    put(save, u"light.hex", lights, kPackHuffman);
    put(save, u"campagne.hex", Bytes(40, 0xff), kPackHuffman);
    // No entry of this name was added. Deleting it must still succeed, so a caller need not ask
    // first.
    ASSERT_TRUE(packDeleteEntry(save, u"oldunit.hex").has_value());

    uint8_t header[kFileHeaderSize];
    // The header is changed through the archive's own handle. Reading moves the position past it,
    // so a second seek is needed before it is written back.
    ASSERT_TRUE(fileServices.fileSeek(save, 0, kSeekStart).has_value());
    ASSERT_TRUE(fileServices.fileRead(save, header, kFileHeaderSize).has_value());
    // Ten characters: the nine of the name and its terminating zero.
    storeLeChars(header + 0x100, u"slot1.sve", 10);
    storeLe32(header + 0x190, 0xffffffffu);
    ASSERT_TRUE(fileServices.fileSeek(save, 0, kSeekStart).has_value());
    ASSERT_TRUE(fileServices.fileWrite(save, header, kFileHeaderSize).has_value());
    // A deletion and an addition follow on purpose, because both update the header and could
    // overwrite the descriptor with an older copy.
    ASSERT_TRUE(packDeleteEntry(save, u"campagne.hex").has_value());
    put(save, u"stat.hex", Bytes(0x38000, 0), kPackHuffman);
    ASSERT_TRUE(packClose(save).has_value());

    const Bytes file = fileBytes("save/slot1.sve");
    // The comparison starts at 0x0b4 and covers the 332 bytes up to the header's end. The total
    // size and the count, which rightly change, are checked apart from it.
    EXPECT_TRUE(std::equal(header + 0x0b4, header + kFileHeaderSize, file.begin() + 0x0b4));
    EXPECT_EQ(headerWord(file, kFileHeaderRecordCount), 3u);
    const FileHandle again = *packOpen(u"save\\slot1.sve");
    EXPECT_EQ(read(again, u"modul.hex"), pool);
    EXPECT_EQ(read(again, u"light.hex"), lights);
    EXPECT_EQ(read(again, u"stat.hex"), Bytes(0x38000, 0));
    // One bit for each of the 4194304 bytes would already take 0x80000 bytes. The limit is half of
    // that, so a uniform section has to be packed tighter than one bit per byte.
    EXPECT_LT(packFindEntry(again, u"modul.hex")->packedSize, 0x40000u);
}

TEST_F(PackArchive, FileLayoutAsEntriesAreAddedReplacedAndDeleted) {
    const FileHandle archive = *packCreate(u"layout.pck");
    // Ten stored bytes: 512 + 12 more bytes, the total size 524 larger.
    put(archive, u"ten", Bytes(10, 7), kPackStored);
    Bytes file = fileBytes("layout.pck");
    ASSERT_EQ(file.size(), 512u + 524u);
    EXPECT_EQ(headerWord(file, kFileHeaderTotalSize), 1036u);
    EXPECT_EQ(headerWord(file, kFileHeaderRecordCount), 1u);
    EXPECT_EQ(headerWord(file, 512 + kPackEntryOffset), 0u);  // the offset lives in memory only
    // Ten bytes of data occupy twelve in the file. In the same way, the one-byte entries of the
    // limits test occupy four.
    EXPECT_EQ(headerWord(file, 512 + kPackEntryPackedSize), 12u);
    EXPECT_EQ(read(archive, u"ten"), Bytes(10, 7));

    put(archive, u"second", randomBytes(1000, 4), kPackHuffman);
    put(archive, u"third", randomBytes(40, 5), kPackStored);
    // A reference into the global table, so it shows the directory after each later operation
    // without being fetched again.
    const PackSlot& slot = PackSlots[0];
    ASSERT_EQ(slot.count, 3u);
    // Both values are taken before the deletion, which shifts the directory and the offsets they
    // come from.
    const uint32_t secondGap = 512 + slot.directory[1].packedSize;
    const uint32_t thirdAt = slot.directory[2].offset;

    // Deleting a middle entry moves the later ones down by its 512 + packed size.
    const Bytes thirdBefore = read(archive, u"third");
    ASSERT_TRUE(packDeleteEntry(archive, u"second").has_value());
    ASSERT_EQ(slot.count, 2u);
    EXPECT_EQ(slot.directory[1].offset, thirdAt - secondGap);
    EXPECT_EQ(read(archive, u"third"), thirdBefore);

    // Replacing puts the entry last.
    put(archive, u"ten", Bytes(3, 9), kPackStored);
    EXPECT_EQ(std::u16string(slot.directory[0].name), u"third");
    EXPECT_EQ(std::u16string(slot.directory[1].name), u"ten");
    // The entry now in front begins right behind the file header, because the removed one gave up
    // its space.
    EXPECT_EQ(slot.directory[0].offset, 512u);

    // A name that is not there changes nothing.
    file = fileBytes("layout.pck");
    ASSERT_TRUE(packDeleteEntry(archive, u"absent").has_value());
    // The whole file is compared, header included, so a deletion that finds nothing may not even
    // rewrite the header with different contents.
    EXPECT_EQ(fileBytes("layout.pck"), file);

    // Deleting the last entry cuts the file at its header.
    const uint32_t lastAt = slot.directory[1].offset;
    ASSERT_TRUE(packDeleteEntry(archive, u"ten").has_value());
    EXPECT_EQ(fs::file_size("layout.pck"), lastAt);
    ASSERT_TRUE(packDeleteEntry(archive, u"third").has_value());
    file = fileBytes("layout.pck");
    EXPECT_EQ(file.size(), 512u);
    EXPECT_EQ(headerWord(file, kFileHeaderTotalSize), 512u);
    EXPECT_EQ(headerWord(file, kFileHeaderRecordCount), 0u);
}

TEST_F(PackArchive, EarlierArchivesWinAndEngineArchiveComesLast) {
    // Each archive is closed again after it is built, so the slots are free and the order of the
    // opens below alone decides the search.
    const auto build = [](const char16_t* file, const char16_t* entry, const std::string& content) {
        const FileHandle archive = *packCreate(file);
        const Bytes data(content.begin(), content.end());
        put(archive, entry, data, kPackHuffman);
        ASSERT_TRUE(packClose(archive).has_value());
    };
    build(u"engine.pck", u"texte\\x.str", "from engine");
    build(u"patch00.pck", u"texte\\x.str", "from patch");
    build(u"daten.pck", u"texte\\x.str", "from data");
    {
        const FileHandle engine = *packCreate(u"engine2.pck");
        put(engine, u"only\\engine.dat", Bytes{'e'}, kPackStored);
        put(engine, u"Upper.TXT", Bytes{'u'}, kPackStored);
        ASSERT_TRUE(packClose(engine).has_value());
    }

    // The engine archives are opened first on purpose: their place at the end of the search must
    // come from packOpenLast and not from the order of opening.
    const FileHandle engine = *packOpenLast(u"engine.pck");
    const FileHandle engine2 = *packOpenLast(u"engine2.pck");
    const FileHandle patch = *packOpen(u"patch00.pck");
    const FileHandle data = *packOpen(u"daten.pck");
    // packOpenLast fills the table from its end downwards, while packOpen fills it from slot 0
    // upwards. The lookup prefers the lower slot, so the patch hides the data archive.
    EXPECT_EQ(PackSlots[kPackSlotCount - 1].handle, engine);
    EXPECT_EQ(PackSlots[kPackSlotCount - 2].handle, engine2);
    EXPECT_EQ(PackSlots[0].handle, patch);
    EXPECT_EQ(PackSlots[1].handle, data);

    // The query is lower-cased in place.
    char16_t query[] = u"TEXTE\\X.Str";
    const auto found = packFind(query);
    EXPECT_EQ(std::u16string(query), u"texte\\x.str");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->handle, patch);

    const auto load = [](const char16_t* name) {
        // The lookup lower-cases the name in place, so it gets a writable copy and not the
        // literal.
        std::u16string own(name);
        const auto loaded = fileLoadSized(own.data());
        if (!loaded) return std::string("error ") + std::to_string(loaded.error());
        // The content has to be copied out before fileUnload gives the buffer back.
        std::string out(static_cast<const char*>(loaded->data), loaded->size);
        fileUnload(loaded->data);
        return out;
    };
    EXPECT_EQ(load(u"texte\\x.str"), "from patch");
    // Closing an archive takes its entries out of the search, and the same name is then found in
    // the next archive that has it.
    ASSERT_TRUE(packClose(patch).has_value());
    EXPECT_EQ(load(u"texte\\x.str"), "from data");
    ASSERT_TRUE(packClose(data).has_value());
    EXPECT_EQ(load(u"TEXTE\\X.STR"), "from engine");
    EXPECT_EQ(load(u"only\\engine.dat"), "e");

    // A name stored with capitals is never found by the loaders, but the
    // archive's own operations find, replace and delete it.
    char16_t upper[] = u"Upper.TXT";
    // The query becomes "upper.txt" before the comparison, and the comparison respects case, so it
    // cannot equal the stored name.
    EXPECT_FALSE(packFind(upper).has_value());
    ASSERT_NE(packFindEntry(engine2, u"Upper.TXT"), nullptr);
    put(engine2, u"Upper.TXT", Bytes{'v'}, kPackStored);
    EXPECT_EQ(read(engine2, u"Upper.TXT"), Bytes{'v'});
    // The other entry and the replaced one. A replacement that missed the capitals would have left
    // three.
    EXPECT_EQ(PackSlots[kPackSlotCount - 2].count, 2u);
    ASSERT_TRUE(packDeleteEntry(engine2, u"Upper.TXT").has_value());
    EXPECT_EQ(packFindEntry(engine2, u"Upper.TXT"), nullptr);

    // The loaders read into a caller's buffer only what fits.
    char16_t name[] = u"only\\engine.dat";
    uint8_t buffer[4] = {};
    // The result is the number of bytes delivered: one, although the buffer has room for four.
    EXPECT_EQ(fileLoadInto(name, buffer, 4), 1u);
    EXPECT_EQ(buffer[0], 'e');
    // The work buffer itself is refused as a destination, with the same name and capacity that
    // worked just before.
    EXPECT_EQ(fileLoadInto(name, PackScratch, 4).error(), 5u);
}

TEST_F(PackArchive, DataFolderIsLookedInFirstAndReadOnlyArchivesStillOpen) {
    fs::create_directories("program");
    const FileHandle inProgram = *packCreate(u"program\\daten.pck");
    put(inProgram, u"where", Bytes{'p'}, kPackStored);
    ASSERT_TRUE(packClose(inProgram).has_value());
    const FileHandle here = *packCreate(u"daten.pck");
    put(here, u"where", Bytes{'h'}, kPackStored);
    ASSERT_TRUE(packClose(here).has_value());

    const std::u16string folder = u"program";
    std::copy(folder.begin(), folder.end() + 1, DataFolder);
    const FileHandle opened = *packOpen(u"daten.pck");
    // Both files hold an entry of this name; the content tells which of the two was opened.
    EXPECT_EQ(read(opened, u"where"), Bytes{'p'});
    ASSERT_TRUE(packClose(opened).has_value());

    // A new archive is opened where it was made, not under DataFolder.
    const FileHandle made = *packCreate(u"daten.pck");
    // The file under DataFolder has one entry, so a count of zero shows that the new archive was
    // opened.
    EXPECT_EQ(PackSlots[0].count, 0u);
    ASSERT_TRUE(packClose(made).has_value());

    host::setFault("file-read-only", true);
    const auto readOnly = packOpen(u"daten.pck");
    ASSERT_TRUE(readOnly.has_value());
    EXPECT_EQ(read(*readOnly, u"where"), Bytes{'p'});
    // The put has to fail without touching the directory in memory, so the count below stays at
    // one.
    EXPECT_EQ(packPutEntry(*readOnly, u"new", "x", 1, kPackStored).error(), 8u);
    EXPECT_EQ(PackSlots[0].count, 1u);
}

TEST_F(PackArchive, ListingFillsSlotsAndSortsOnlyWhenAllFit) {
    const FileHandle archive = *packCreate(u"list.pck");
    // Added out of order, so that sorted order and directory order can be told apart. Two names
    // test the dot: "save.2.sve" has one too many for "*.sve", and "savegame" has none.
    for (const char16_t* name : {u"save3.sve", u"save1.sve", u"save.2.sve", u"save10.sve", u"x.sve", u"savegame"}) {
        put(archive, name, Bytes{1}, kPackStored);
    }
    // The order goes character by character and not by number, so "save10" comes before "save3".
    EXPECT_EQ(names(archive, u"save*.sve"), (std::vector<std::u16string>{u"save1.sve", u"save10.sve", u"save3.sve"}));
    EXPECT_EQ(names(archive, u"*.sve"),
              (std::vector<std::u16string>{u"save1.sve", u"save10.sve", u"save3.sve", u"x.sve"}));
    // Room for two of the matches: the first two, in directory order.
    EXPECT_EQ(names(archive, u"*.sve", 1024), (std::vector<std::u16string>{u"save3.sve", u"save1.sve"}));
    // One byte short of two slots, so one name is delivered and no second one is begun.
    EXPECT_EQ(names(archive, u"*.sve", 1023), (std::vector<std::u16string>{u"save3.sve"}));
    EXPECT_EQ(names(archive, u"*", 4096), (std::vector<std::u16string>{u"savegame"}));

    char16_t buffer[256];
    // Free slots carry handle 0, so a search for it has to be refused and must not end at a free
    // slot.
    EXPECT_EQ(packListNames(0, u"*", buffer, 512).error(), kErrPackTable);
    EXPECT_EQ(packListNames(archive + 12345, u"*", buffer, 512).error(), kErrPackTable);
}

TEST(PackMatchName, Wildcards) {
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool matches;
    };
    // A star takes any run of characters, also none, but stops at a dot; "save.1.sve" therefore
    // fails where "save1.sve" matches. A question mark needs exactly one character, case counts,
    // and an empty pattern matches only an empty name.
    const Case cases[] = {
        {u"save1.sve", u"*.sve", true},   {u"save1.sve", u"save*.sve", true},
        {u"save.1.sve", u"save*.sve", false}, {u"a.b", u"*.*", true},
        {u"ab", u"*.*", false},           {u"ab", u"*", true},
        {u"a.b", u"*", false},            {u"abc", u"a?c", true},
        {u"ac", u"a?c", false},           {u"ab", u"ab?", false},
        {u"Save.SVE", u"*.sve", false},   {u"level\\l01.lev", u"level\\*.lev", true},
        {u"", u"*", true},                {u"", u"", true},
        {u"a", u"", false},               {u"abc", u"abc", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packMatchName(c.name, c.pattern), c.matches)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) << " / "
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
    }
}

TEST_F(PackArchive, DamagedArchivesAreRefusedAndFreeTheirSlot) {
    const Bytes entryData = randomBytes(100, 6);
    const RawEntry good{u"good", entryData, 100, kPackStored};
    struct Case {
        const char* what;
        Bytes file;
        ErrorNumber error;
    };
    // The second file holds one entry and claims 1025. It is refused for the number alone: a claim
    // of 2 with one entry present opens, as the next test shows.
    const Case cases[] = {
        {"shorter than a header", Bytes(300, 0), 6},
        {"more than 1024 entries", rawArchive({good}, 1025), kErrPackDirectoryFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes("bad.pck", c.file);
        EXPECT_EQ(packOpen(u"bad.pck").error(), c.error);
        // A refused open must give its slot back, or repeated failures would fill the table.
        for (const PackSlot& slot : PackSlots) EXPECT_EQ(slot.handle, 0u);
    }
    // The same archive undamaged opens.
    writeBytes("bad.pck", rawArchive({good, good}, 2));
    EXPECT_TRUE(packOpen(u"bad.pck").has_value());
    EXPECT_EQ(packOpen(u"missing.pck").error(), 1u);
    EXPECT_EQ(packClose(0).error(), kErrPackTable);
    EXPECT_EQ(packReadDirectory(77777).error(), kErrPackTable);
}

TEST_F(PackArchive, AnArchiveCutShortKeepsTheEntriesBeforeTheCut) {
    const Bytes entryData = randomBytes(100, 6);
    const RawEntry good{u"good", entryData, 100, kPackStored};
    const RawEntry other{u"other", entryData, 100, kPackStored};
    Bytes unterminated = rawArchive({good, other}, 2);
    // The second entry's header begins at 512 + 512 + 100 = 1124, with the name first. Writing 246
    // characters fills the field and leaves no terminating zero.
    for (uint32_t i = 0; i < 246; ++i) storeLe16(unterminated.data() + 512 + 100 + 512 + 2 * i, 'n');
    Bytes truncated = rawArchive({good, other}, 2);
    // One missing byte is enough for the last entry to be dropped, although its header is whole.
    truncated.resize(truncated.size() - 1);
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"count beyond the entries", rawArchive({good}, 2)},
        {"last entry cut short", truncated},
        {"name without its end", unterminated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes("cut.pck", c.file);
        const auto archive = packOpen(u"cut.pck");
        ASSERT_TRUE(archive.has_value());
        // Arrays and not literals, since packFind writes the lower-cased name back.
        char16_t goodName[] = u"good";
        char16_t otherName[] = u"other";
        EXPECT_TRUE(packFind(goodName).has_value());
        EXPECT_EQ(read(*archive, u"good"), entryData);
        EXPECT_FALSE(packFind(otherName).has_value());
        EXPECT_TRUE(packClose(*archive).has_value());
    }
}

TEST_F(PackArchive, DamagedEntriesFailToReadAndNameThemselves) {
    const Bytes text = randomBytes(4000, 7, 20);
    Bytes packed(8192);
    // The encoder runs before the resize, on the full 8192 bytes; the vector is then cut to the
    // size it returned.
    packed.resize(*packEncodeHuffman(text.data(), 4000, packed.data(), 8192));
    // 4000 random bytes of 20 values need more than 2000 bytes even when packed well, so 300 end
    // in the middle of the data.
    Bytes cut(packed.begin(), packed.begin() + 300);
    writeBytes("entries.pck", rawArchive({{u"fine", packed, 4000, kPackHuffman},
                                          {u"cut", cut, 4000, kPackHuffman},
                                          {u"method9", packed, 4000, 9},
                                          {u"short", Bytes(8, 1), 100, kPackStored},
                                          {u"noTree", Bytes(300, 0), 10, kPackHuffman}},
                                         5));
    const FileHandle archive = *packOpen(u"entries.pck");
    // The undamaged entry comes from the same packed bytes as "cut" and "method9", so their
    // failures are due to the cut and to the method number.
    EXPECT_EQ(read(archive, u"fine"), text);
    for (const char16_t* name : {u"cut", u"method9", u"short", u"noTree"}) {
        const PackEntryHeader* entry = packFindEntry(archive, name);
        ASSERT_NE(entry, nullptr);
        Bytes out(entry->unpackedSize);
        EXPECT_EQ(packReadEntry(archive, *entry, out.data()).error(), kErrPackDamaged);
        // The failed read leaves the entry's name in the first argument line of the error.
        // Checking it inside the loop shows that each failure replaces the name before it.
        EXPECT_EQ(std::u16string(errorArgLines.line[0]), name);
    }
    char16_t name[] = u"cut";
    EXPECT_EQ(fileLoad(name).error(), kErrPackDamaged);
}

TEST_F(PackArchive, LimitsOfTableDirectoryAndEntrySize) {
    // 1024 entries open; a 1025th is refused and the file stays as it was.
    std::vector<RawEntry> full;
    // The letter runs fastest, then the first digit, then the second: 0 gives "eA00" and 1023
    // gives "eJ93". No name repeats, so no put can replace an entry by accident.
    for (uint32_t i = 0; i < kPackDirectoryEntries; ++i) {
        full.push_back({u"e" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                            std::u16string(1, static_cast<char16_t>(u'0' + i / 26 % 10)) +
                            std::u16string(1, static_cast<char16_t>(u'0' + i / 260)),
                        Bytes{1, 2, 3, 4}, 4, kPackStored});
    }
    writeBytes("full.pck", rawArchive(full, kPackDirectoryEntries));
    const Bytes before = fileBytes("full.pck");
    const FileHandle archive = *packOpen(u"full.pck");
    EXPECT_EQ(packPutEntry(archive, u"one more", "x", 1, kPackStored).error(), kErrPackDirectoryFull);
    EXPECT_EQ(fileBytes("full.pck"), before);
    // Replacing one of them still works.
    put(archive, u"eA00", Bytes{9}, kPackStored);
    // The old entry leaves its place before the new one needs it, so a full directory still allows
    // a replacement.
    EXPECT_EQ(PackSlots[0].count, kPackDirectoryEntries);

    const FileHandle small = *packCreate(u"small.pck");
    const Bytes huge(kPackScratchBytes + 1, 0x33);
    EXPECT_EQ(packPutEntry(small, u"huge", huge.data(), kPackScratchBytes + 1, kPackStored).error(), kErrPackTable);
    EXPECT_EQ(packPutEntry(small, u"bad method", "x", 1, 3).error(), kErrPackTable);
    // A name of 246 characters would leave no room for its terminating zero; 245 is the longest
    // that fits.
    EXPECT_EQ(packPutEntry(small, std::u16string(246, u'n').c_str(), "x", 1, kPackStored).error(),
              kErrPackDirectoryFull);
    put(small, std::u16string(245, u'n').c_str(), Bytes{1}, kPackStored);
    // Data that cannot be packed into the work buffer change nothing: the
    // entry being replaced stays.
    put(small, u"kept", Bytes{5}, kPackStored);
    // Noise over all 256 values does not shrink, and the tree has to be stored as well, so the
    // packed form outgrows a buffer of the data's own size.
    const Bytes noise = randomBytes(kPackScratchBytes, 8);
    EXPECT_EQ(packPutEntry(small, u"kept", noise.data(), kPackScratchBytes, kPackHuffman).error(), kErrPackFull);
    EXPECT_EQ(read(small, u"kept"), Bytes{5});
    // Two one-byte entries of 512 + 4 bytes each behind the header. The refused puts have left
    // nothing in the file.
    EXPECT_EQ(fs::file_size("small.pck"), 512u + 2 * 516u);

    // Every slot taken: no archive opens.
    std::vector<uint32_t> taken;
    // Only free slots get an invented handle, and their numbers are kept. They must be zero again
    // before TearDown, which closes every slot whose handle is not zero.
    for (uint32_t i = 0; i < kPackSlotCount; ++i) {
        if (PackSlots[i].handle == 0) {
            PackSlots[i].handle = 0xf0000000u + i;
            taken.push_back(i);
        }
    }
    EXPECT_EQ(packOpen(u"small.pck").error(), kErrPackTable);
    EXPECT_EQ(packOpenLast(u"small.pck").error(), kErrPackTable);
    for (uint32_t i : taken) PackSlots[i].handle = 0;
}

TEST_F(PackArchive, FailedWritesNeverCountWhatWasNotWritten) {
    const FileHandle archive = *packCreate(u"faults.pck");
    const Bytes first = randomBytes(2000, 9, 50);
    const Bytes second = randomBytes(3000, 10, 50);
    put(archive, u"first", first, kPackHuffman);
    put(archive, u"second", second, kPackHuffman);

    // A put whose entry is refused or written only in part; a delete whose
    // writes are refused (a write that stops part-way through moving the
    // tail would leave the moved entries damaged).
    for (const char* fault : {"file-write-fails", "file-write-short"}) {
        SCOPED_TRACE(fault);
        host::setFault(fault, true);
        EXPECT_FALSE(packPutEntry(archive, u"third", first.data(), 2000, kPackHuffman).has_value());
        if (std::string(fault) == "file-write-fails") {
            EXPECT_FALSE(packDeleteEntry(archive, u"first").has_value());
        }
        // Switched off before the directory is read again, so the checks that follow see the file
        // under normal conditions.
        host::setFault(fault, false);
        // Reopened, the archive holds what it held before.
        ASSERT_TRUE(packReadDirectory(archive).has_value());
        // The count comes from the file just read, so a partly written third entry would show here
        // if the header had counted it.
        EXPECT_EQ(PackSlots[0].count, 2u);
        EXPECT_EQ(read(archive, u"first"), first);
        EXPECT_EQ(read(archive, u"second"), second);
    }
    // What a failed write left behind the last entry is cut off by the next
    // addition.
    put(archive, u"third", second, kPackStored);
    ASSERT_TRUE(packClose(archive).has_value());
    const FileHandle again = *packOpen(u"faults.pck");
    EXPECT_EQ(read(again, u"third"), second);
    // The remains of the failed puts would make the file longer than the total in its header.
    EXPECT_EQ(fs::file_size("faults.pck"), headerWord(fileBytes("faults.pck"), kFileHeaderTotalSize));
}

}  // namespace
