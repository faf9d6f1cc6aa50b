/*
 * Keeps a table of open archives and carries out opening, lookup, reading, adding, deleting and
 * listing on them. Opening fills a free slot with the file handle and a memory copy of the
 * directory; that same handle then names the archive in later calls, which find the slot again
 * through slotOf. Reads go from the file into PackScratch and through a decoder into the caller's
 * buffer. Changes write entry data first and the file header's count last, then parse the
 * directory again so that slot and file agree. PackScratch is shared by creating, reading, adding
 * and deleting, so its contents do not outlast a call.
 */
#include "platform/pack_archive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/trace.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"

// Zeroed at start, which marks every slot free. The order of the slots is also the search order of
// packFind.
PackSlot PackSlots[kPackSlotCount] = {};

namespace {

// Seek positions are signed 32-bit, so no archive grows past 2 GiB.
constexpr uint64_t kLargestArchive = 0x7fffffff;
constexpr uint32_t kEntryHeaderAt = kFileHeaderSize;  // in PackScratch, ahead of the packed data
// While an entry is added, PackScratch holds the file header at 0, the entry header at 512 and the
// packed data at 1024. The last two touch, so one write can send both.
constexpr uint32_t kPackedAt = kFileHeaderSize + kPackEntryHeaderSize;
constexpr ErrorNumber kErrOpen = 1;

// Handle 0 is refused before the search because free slots hold 0 and would match it.
PackSlot* slotOf(FileHandle archive) {
    if (archive == 0) return nullptr;
    for (PackSlot& slot : PackSlots) {
        if (slot.handle == archive) return &slot;
    }
    return nullptr;
}

// Offsets must stay within 0x7fffffff, since the seek takes a signed value. With length 0 only the
// seek is done.
Result<> readAt(FileHandle file, uint32_t offset, void* buffer, uint32_t length) {
    if (auto sought = fileServices.fileSeek(file, static_cast<int32_t>(offset), kSeekStart); !sought) return sought;
    if (length == 0) return {};
    if (auto got = fileServices.fileRead(file, buffer, length); !got) return failWith(got.error());
    return {};
}

// Length 0 must not reach fileWrite, where it would cut the file. The seek still happens, and
// packDeleteEntry relies on that to place its cut when no tail follows the gap.
Result<> writeAt(FileHandle file, uint32_t offset, const void* data, uint32_t length) {
    if (auto sought = fileServices.fileSeek(file, static_cast<int32_t>(offset), kSeekStart); !sought) return sought;
    if (length == 0) return {};
    return fileServices.fileWrite(file, data, length);
}

// Adapts readAt to the parser's callback form; context points to a FileHandle that must live until
// the parse returns.
Result<> readFromArchive(void* context, uint32_t offset, void* buffer, uint32_t length) {
    return readAt(*static_cast<FileHandle*>(context), offset, buffer, length);
}

// The parse overwrites the slot's entries in place, so an entry pointer handed out earlier may
// show a different entry afterwards. Count, end and usable are taken over even when the parse
// fails, which keeps the entries before a cut; if the size cannot be read, the slot stays as it
// was.
Result<> readDirectory(PackSlot& slot) {
    const auto size = fileServices.fileSize(slot.handle);
    if (!size) return failWith(size.error());
    PackDirectory directory{slot.directory, 0, kFileHeaderSize};
    FileHandle file = slot.handle;
    const auto parsed = packParseDirectory(readFromArchive, &file, *size, directory);
    slot.count = directory.count;
    slot.end = directory.end;
    slot.usable = directory.usable;
    return parsed;
}

// Has no length limit, so both names must be terminated. Callers check theirs first, and the
// parser admits only terminated ones to a directory.
bool sameName(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == u'\0') return true;
    }
}

// An update request falls back to reading, so success does not tell the caller that the archive
// can be written. The error of the individual attempts is replaced by kErrOpen.
Result<FileHandle> openFirstWay(const char16_t* name, PackAccess access) {
    if (access == PackAccess::update) {
        if (auto file = fileServices.fileOpen(name, kModeUpdate)) return file;
    }
    if (auto file = fileServices.fileOpen(name, kModeRead)) return file;
    return failWith(kErrOpen);
}

// Opens `name` (or first DataFolder joined with it) into the slot.
Result<FileHandle> openInto(PackSlot& slot, const char16_t* name, bool dataFolderFirst, PackAccess access) {
    Result<FileHandle> file = failWith(kErrOpen);
    if (dataFolderFirst && !filePathIsWhole(name)) {
        char16_t joined[kPathChars];
        fileJoinPath(DataFolder, name, joined);
        file = openFirstWay(joined, access);
    }
    // The plain name is tried only after both modes have failed under DataFolder, so a file there
    // that opens just for reading still wins over a writable one elsewhere.
    if (!file) file = openFirstWay(name, access);
    if (!file) return failWith(file.error());

    // Room for all 1024 entries, 512 KiB, is taken at once whatever the archive's count, so adding
    // entries never has to move the directory.
    const auto directory = memoryServices.memAlloc(kPackDirectoryEntries * kPackEntryHeaderSize);
    if (!directory) {
        fileServices.fileClose(*file);
        return failWith(directory.error());
    }
    slot = {*file, static_cast<PackEntryHeader*>(*directory), 0, kFileHeaderSize, false};
    // An archive cut short stays open with the entries before the cut, and
    // its caller gets the handle. One whose header is unreadable or refused
    // is closed again: its caller gets no handle, so it could never close it.
    if (auto read = readDirectory(slot); !read && !slot.usable) {
        (void)memoryServices.memFree(slot.directory);
        fileServices.fileClose(slot.handle);
        slot = {};
        return failWith(read.error());
    }
    return slot.handle;
}

Result<FileHandle> openArchive(const char16_t* name, bool fromTheBack, bool dataFolderFirst, PackAccess access) {
    PackSlot* free = nullptr;
    if (fromTheBack) {
        // The test lowers i after comparing it, so slots 1023 down to 0 are tried and the unsigned
        // counter is not used once it has wrapped.
        for (uint32_t i = kPackSlotCount; i-- > 0 && free == nullptr;) {
            if (PackSlots[i].handle == 0) free = &PackSlots[i];
        }
    } else {
        for (uint32_t i = 0; i < kPackSlotCount && free == nullptr; ++i) {
            if (PackSlots[i].handle == 0) free = &PackSlots[i];
        }
    }
    if (free == nullptr) return failWith(kErrPackTable);
    return openInto(*free, name, dataFolderFirst, access);
}

// Changes just the count and total size in the caller's copy of the header; the other bytes go
// back as they were read. Call it after the entry data are in place.
Result<> writeHeaderCount(FileHandle file, uint8_t* header, uint32_t count, uint32_t totalSize) {
    storeLe32(header + kFileHeaderRecordCount, count);
    storeLe32(header + kFileHeaderTotalSize, totalSize);
    return writeAt(file, 0, header, kFileHeaderSize);
}

// Not for kPackStored, whose place in the encoder table is null. The result lands at kPackedAt,
// leaving room in front for both headers.
Result<uint32_t> packInto(const void* data, uint32_t length, uint32_t method) {
    return packEncoders[method](data, length, PackScratch + kPackedAt, kPackScratchBytes - kPackedAt);
}

}  // namespace

// Builds the header in PackScratch, saves it as the whole file and opens that file like any other,
// so the new slot is filled by the normal directory parse.
Result<FileHandle> packCreate(const char16_t* name) {
    FileHeader header = fileHeaderNew(kPackMagic, kPackVersion);
    header.totalSize = kFileHeaderSize;
    fileHeaderWrite(header, PackScratch);
    if (auto saved = fileSave(name, PackScratch, kFileHeaderSize); !saved) return failWith(saved.error());
    // The file just written, not one of the same name under DataFolder.
    return openArchive(name, false, false, PackAccess::update);
}

Result<FileHandle> packOpen(const char16_t* name, PackAccess access) {
    return openArchive(name, false, true, access);
}

Result<FileHandle> packOpenLast(const char16_t* name, PackAccess access) {
    return openArchive(name, true, true, access);
}

// Frees the directory, so entry pointers from packFindEntry or packFind are invalid afterwards.
// Clearing the slot sets its handle to 0 and makes it available again.
Result<> packClose(FileHandle archive) {
    PackSlot* slot = slotOf(archive);
    if (slot == nullptr) return failWith(kErrPackTable);
    (void)memoryServices.memFree(slot->directory);
    fileServices.fileClose(slot->handle);
    *slot = {};
    return {};
}

Result<> packReadDirectory(FileHandle archive) {
    PackSlot* slot = slotOf(archive);
    if (slot == nullptr) return failWith(kErrPackTable);
    return readDirectory(*slot);
}

// An unknown handle and a name without a terminator in 246 characters both give null, the same
// answer as a missing entry.
const PackEntryHeader* packFindEntry(FileHandle archive, const char16_t* name) {
    if (!packNameFits(name)) return nullptr;
    const PackSlot* slot = slotOf(archive);
    if (slot == nullptr) return nullptr;
    for (uint32_t i = 0; i < slot->count; ++i) {
        if (sameName(name, slot->directory[i].name)) return &slot->directory[i];
    }
    return nullptr;
}

// Lower-casing and the search for the terminator share one loop of at most 246 characters; a name
// that is too long is therefore changed up to that limit before the search is given up.
std::optional<PackFound> packFind(char16_t* name) {
    bool terminated = false;
    for (uint32_t i = 0; i < kPackNameChars && !terminated; ++i) {
        if (name[i] >= u'A' && name[i] <= u'Z') name[i] = static_cast<char16_t>(name[i] + (u'a' - u'A'));
        terminated = name[i] == u'\0';
    }
    if (!terminated) return std::nullopt;
    std::string asked;
    // The trace text is plain ASCII, so other characters become '?' there; the search itself uses
    // the full name.
    for (uint32_t i = 0; name[i] != u'\0'; ++i) asked += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    host::traceFileName(asked);
    for (const PackSlot& slot : PackSlots) {
        if (slot.handle == 0) continue;
        for (uint32_t i = 0; i < slot.count; ++i) {
            if (sameName(name, slot.directory[i].name)) return PackFound{&slot.directory[i], slot.handle};
        }
    }
    return std::nullopt;
}

Result<> packReadEntry(FileHandle archive, const PackEntryHeader& found, void* dest) {
    // A copy, so the values checked here are the ones used for reading and for the error name,
    // whatever is written to dest meanwhile.
    const PackEntryHeader entry = found;
    const auto fail = [&](ErrorNumber error) {
        errSetFileName(entry.name);
        return failWith(error);
    };
    if (slotOf(archive) == nullptr) return fail(kErrPackTable);
    // Must come before the decoder lookup, which uses method as an index.
    if (entry.method >= kPackMethodCount) return fail(kErrPackDamaged);
    // Every packed entry passes through the work buffer, which must not be
    // the destination too.
    const auto* out = static_cast<const uint8_t*>(dest);
    if (entry.packedSize > kPackScratchBytes ||
        (out < PackScratch + kPackScratchBytes && out + entry.unpackedSize > PackScratch)) {
        return fail(kErrPackTooLarge);
    }
    // The offset is that of the entry's header, so the data begin 512 bytes later: an entry at
    // 1124 has its data at 1636.
    if (auto read = readAt(archive, entry.offset + kPackEntryHeaderSize, PackScratch, entry.packedSize); !read) {
        return fail(read.error());
    }
    if (auto unpacked = packDecoders[entry.method](PackScratch, entry.packedSize, dest, entry.unpackedSize);
        !unpacked) {
        return fail(unpacked.error());
    }
    return {};
}

Result<> packPutEntry(FileHandle archive, const char16_t* name, const void* data, uint32_t length,
                      uint32_t method) {
    PackSlot* slot = slotOf(archive);
    if (slot == nullptr || method >= kPackMethodCount) return failWith(kErrPackTable);
    // The name is copied first: it may lie in the directory, which the
    // delete below reads again.
    PackEntryHeader entry{};
    uint32_t nameLength = 0;
    if (!packNameFits(name, &nameLength)) return failWith(kErrPackDirectoryFull);
    std::copy(name, name + nameLength + 1, entry.name);
    const bool replacing = packFindEntry(archive, entry.name) != nullptr;
    // A full directory still accepts a replacement, because the delete makes room before the new
    // entry is written.
    if (!replacing && slot->count >= kPackDirectoryEntries) return failWith(kErrPackDirectoryFull);

    // Packing first: data that cannot be packed change nothing, and the
    // entry being replaced stays.
    uint64_t packedSize = packStoredSize(length);
    if (method == kPackStored) {
        // Larger than the work buffer it could never be read back.
        if (packedSize > kPackScratchBytes) return failWith(kErrPackTable);
    } else {
        const auto packed = packInto(data, length, method);
        if (!packed) return failWith(packed.error());
        packedSize = *packed;
    }
    if (replacing) {
        if (auto deleted = packDeleteEntry(archive, entry.name); !deleted) return deleted;
        // The delete moved the archive's tail through the work buffer.
        if (method != kPackStored) {
            const auto packed = packInto(data, length, method);
            if (!packed) return failWith(packed.error());
        }
    }
    // Computed after any delete, which has lowered slot->end. The sum is 64-bit so it cannot wrap
    // before the limit is tested: end 1124 with 40 packed bytes gives 1124 + 512 + 40 = 1676.
    const uint64_t newEnd = uint64_t{slot->end} + kPackEntryHeaderSize + packedSize;
    if (newEnd > kLargestArchive) return failWith(kErrPackTable);

    // Read only now, because the delete uses the start of PackScratch for the tail. The header's
    // 512 bytes stop short of the entry header and packed data.
    uint8_t* header = PackScratch;
    if (auto read = readAt(archive, 0, header, kFileHeaderSize); !read) return read;

    entry.unpackedSize = length;
    // Data shorter than four bytes are filled up with zeros: the two bytes 0x41 0x42 give
    // 0x00004241.
    uint8_t firstBytes[4] = {};
    if (length != 0) std::memcpy(firstBytes, data, std::min<uint32_t>(length, 4));
    entry.firstBytes = loadLe32(firstBytes);
    entry.packedSize = static_cast<uint32_t>(packedSize);
    entry.method = method;
    uint8_t* entryHeader = PackScratch + kEntryHeaderAt;
    packEntryHeaderWrite(entry, entryHeader);

    // The entry goes right behind the last one, and anything a failed
    // earlier write left behind it is cut off. Only then does the header
    // count it.
    if (method == kPackStored) {
        // A write of 0 bytes would cut the file, so empty parts are skipped.
        if (auto w = writeAt(archive, slot->end, entryHeader, kPackEntryHeaderSize); !w) return w;
        // No seek is needed: the data continue at the position where the entry header's write
        // ended, and the padding follows in the same way.
        if (length != 0) {
            if (auto w = fileServices.fileWrite(archive, data, length); !w) return w;
        }
        if (packedSize != length) {
            const uint8_t padding[4] = {};
            if (auto w = fileServices.fileWrite(archive, padding, static_cast<uint32_t>(packedSize - length)); !w) {
                return w;
            }
        }
    } else {
        const uint32_t bytes = kPackEntryHeaderSize + static_cast<uint32_t>(packedSize);
        if (auto w = writeAt(archive, slot->end, entryHeader, bytes); !w) return w;
    }
    // The file position is now newEnd, so this zero-length write ends the file there.
    if (auto cut = fileServices.fileWrite(archive, nullptr, 0); !cut) return cut;
    if (auto w = writeHeaderCount(archive, header, slot->count + 1, static_cast<uint32_t>(newEnd)); !w) return w;
    return readDirectory(*slot);
}

Result<> packDeleteEntry(FileHandle archive, const char16_t* name) {
    PackSlot* slot = slotOf(archive);
    if (slot == nullptr) return failWith(kErrPackTable);
    const PackEntryHeader* found = packFindEntry(archive, name);
    if (found == nullptr) return {};
    // Everything needed from found is taken into locals here, before the directory is read again.
    // With entries at 512 (100 packed bytes) and 1124 (40), end is 1676; deleting the first gives
    // gap 612, tailAt 1124 and tail 552.
    const uint32_t gapAt = found->offset;
    const uint32_t gap = kPackEntryHeaderSize + found->packedSize;
    const uint32_t tailAt = gapAt + gap;
    const uint32_t tail = slot->end - tailAt;
    // The tail is moved in one piece through PackScratch, so a larger one is refused while the
    // file is still unchanged.
    if (tail > kPackScratchBytes) return failWith(kErrPackTable);

    // Everything is read before the first write.
    uint8_t header[kFileHeaderSize];
    if (auto read = readAt(archive, 0, header, kFileHeaderSize); !read) return read;
    if (auto read = readAt(archive, tailAt, PackScratch, tail); !read) return read;

    if (auto w = writeAt(archive, gapAt, PackScratch, tail); !w) return w;
    // The position is just behind the moved tail, or at gapAt when the last entry was deleted. In
    // the example the file ends at 512 + 552 = 1064, which equals slot->end - gap.
    if (auto cut = fileServices.fileWrite(archive, nullptr, 0); !cut) return cut;
    if (auto w = writeHeaderCount(archive, header, slot->count - 1, slot->end - gap); !w) return w;
    return readDirectory(*slot);
}

Result<FileListing> packListNames(FileHandle archive, const char16_t* pattern, char16_t* buffer, uint32_t capacity) {
    const PackSlot* slot = slotOf(archive);
    if (slot == nullptr) return failWith(kErrPackTable);
    constexpr uint32_t kSlotChars = kPackListSlotBytes / 2;
    uint32_t count = 0;
    for (uint32_t i = 0; i < slot->count; ++i) {
        const PackEntryHeader& entry = slot->directory[i];
        if (!packMatchName(entry.name, pattern)) continue;
        // Capacity counts bytes, and a slot is used only if all 512 fit: with 1200 bytes, two
        // names fit and the third match returns early. The subtraction cannot wrap, since count
        // grows only after a whole slot was found free.
        if (capacity - count * kPackListSlotBytes < kPackListSlotBytes) return FileListing{count, kPackListSlotBytes};
        char16_t* out = buffer + count * kSlotChars;
        std::copy(entry.name, entry.name + kPackNameChars, out);
        // A name field has 246 characters and a slot 256, so the last ten are cleared and no old
        // buffer contents remain in the slot.
        std::fill(out + kPackNameChars, out + kSlotChars, u'\0');
        ++count;
    }
    // Each slot in turn against every later one, swapped when the later one
    // is smaller: the order of the listing is this exchange sort's.
    const auto less = [](const char16_t* a, const char16_t* b) {
        for (uint32_t k = 0; k < kSlotChars; ++k) {
            if (a[k] != b[k]) return a[k] < b[k];
            if (a[k] == u'\0') return false;
        }
        return false;
    };
    // Comparing i + 1 with count, rather than i with count - 1, keeps an empty listing from
    // wrapping around.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j) {
            char16_t* a = buffer + i * kSlotChars;
            char16_t* b = buffer + j * kSlotChars;
            if (less(b, a)) std::swap_ranges(a, a + kSlotChars, b);
        }
    }
    return FileListing{count, kPackListSlotBytes};
}
