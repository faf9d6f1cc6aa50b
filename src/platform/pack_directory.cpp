/*
 * Converts entry headers between their little-endian file form and memory, builds a checked
 * directory from an archive, and tests names for length and against wildcards. The parser reaches
 * the file only through the callback it is given, walking from header to header by each entry's
 * packed size. It keeps count and end in step with the entries accepted so far, so the directory
 * is consistent wherever it stops.
 */
#include "platform/pack_directory.h"

#include <cstring>

#include "platform/le_bytes.h"

PackEntryHeader packEntryHeaderRead(const void* bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    PackEntryHeader e;
    loadLeChars(b, e.name, kPackNameChars);
    e.offset = loadLe32(b + kPackEntryOffset);
    e.unpackedSize = loadLe32(b + kPackEntryUnpackedSize);
    e.firstBytes = loadLe32(b + kPackEntryFirstBytes);
    e.packedSize = loadLe32(b + kPackEntryPackedSize);
    e.method = loadLe32(b + kPackEntryMethod);
    return e;
}

void packEntryHeaderWrite(const PackEntryHeader& e, void* bytes) {
    auto* b = static_cast<uint8_t*>(bytes);
    storeLeChars(b, e.name, kPackNameChars);
    storeLe32(b + kPackEntryOffset, e.offset);
    storeLe32(b + kPackEntryUnpackedSize, e.unpackedSize);
    storeLe32(b + kPackEntryFirstBytes, e.firstBytes);
    storeLe32(b + kPackEntryPackedSize, e.packedSize);
    storeLe32(b + kPackEntryMethod, e.method);
}

// Sets length only on success; on failure the caller's variable keeps its old value.
bool packNameFits(const char16_t* name, uint32_t* length) {
    for (uint32_t i = 0; i < kPackNameChars; ++i) {
        if (name[i] == u'\0') {
            if (length != nullptr) *length = i;
            return true;
        }
    }
    return false;
}

// A single pass without going back: '*' stops at the first '.', so "*.sve" matches "a.sve" but not
// "a.b.sve", where 's' meets 'b'.
bool packMatchName(const char16_t* name, const char16_t* pattern) {
    for (;;) {
        const char16_t p = *pattern;
        if (p == u'*') {
            while (*name != u'.' && *name != u'\0') ++name;
            ++pattern;
        } else if (p == u'?') {
            if (*name == u'\0') return false;
            ++name;
            ++pattern;
        } else {
            if (p != *name) return false;
            if (p == u'\0') return true;
            ++name;
            ++pattern;
        }
    }
}

Result<> packParseDirectory(PackReadAt read, void* context, uint32_t fileSize, PackDirectory& directory) {
    directory.count = 0;
    directory.end = kFileHeaderSize;
    directory.usable = false;
    // Used for the file header and then for each entry header, so the count must be taken out
    // before the loop.
    uint8_t bytes[kFileHeaderSize];
    if (auto done = read(context, 0, bytes, kFileHeaderSize); !done) return done;
    const uint32_t count = loadLe32(bytes + kFileHeaderRecordCount);
    // The directory has room for 1024 entries; reading only some of a larger
    // archive would hide entries and misplace every later addition.
    if (count > kPackDirectoryEntries) return failWith(kErrPackDirectoryFull);
    directory.usable = true;

    // 64-bit, so that a large packed size cannot wrap the sums and pass the checks against
    // fileSize.
    uint64_t at = kFileHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kPackEntryHeaderSize > fileSize) return failWith(kErrPackDirectoryDamaged);
        if (auto done = read(context, static_cast<uint32_t>(at), bytes, kPackEntryHeaderSize); !done) return done;
        PackEntryHeader entry = packEntryHeaderRead(bytes);
        // An entry at 512 with 100 packed bytes puts the next header at 512 + 512 + 100 = 1124.
        const uint64_t next = at + kPackEntryHeaderSize + entry.packedSize;
        if (!packNameFits(entry.name) || next > fileSize) return failWith(kErrPackDirectoryDamaged);
        // Replaces whatever the file holds in this field with the position where the header was
        // found.
        entry.offset = static_cast<uint32_t>(at);
        directory.entries[i] = entry;
        directory.count = i + 1;
        directory.end = static_cast<uint32_t>(next);
        at = next;
    }
    return {};
}
