// The directory of a pack archive ("pck"): the entry headers, how they are
// read from the file and checked, and how entry names are matched.
//
// File form: a FileHeader (magic "pck", version 0x10000, the total size, the
// entry count at 0x0b0), then the entries back to back in the order they
// were added, each a 512-byte PackEntryHeader followed at once by its packed
// data. Archives come from disc, add-on packs and network peers, so the
// directory is checked as it is read: at most 1024 entries, every name
// terminated inside its field, every entry's data inside the file.
#pragma once

#include <cstdint>

#include "platform/file_header.h"
#include "platform/result.h"

inline constexpr uint32_t kPackMagic = fileMagic("pck");
inline constexpr uint32_t kPackVersion = 0x10000;
inline constexpr uint32_t kPackDirectoryEntries = 1024;
inline constexpr uint32_t kPackEntryHeaderSize = 512;
inline constexpr uint32_t kPackNameChars = 246;  // 245 characters and the terminator
inline constexpr uint32_t kPackListSlotBytes = 512;

inline constexpr ErrorNumber kErrPackDirectoryFull = 0x14;  // more than 1024 entries; a name too long
inline constexpr ErrorNumber kErrPackDirectoryDamaged = 6;  // an entry cut short or not terminated

// Offsets in the file form of an entry header.
inline constexpr uint32_t kPackEntryOffset = 0x1ec;  // 0 in the file
inline constexpr uint32_t kPackEntryUnpackedSize = 0x1f0;
inline constexpr uint32_t kPackEntryFirstBytes = 0x1f4;
inline constexpr uint32_t kPackEntryPackedSize = 0x1f8;
inline constexpr uint32_t kPackEntryMethod = 0x1fc;

struct PackEntryHeader {
    char16_t name[kPackNameChars];
    uint32_t offset;        // in memory: the file offset of this header; 0 in the file
    uint32_t unpackedSize;
    uint32_t firstBytes;    // the first four bytes of the unpacked data (a file's magic)
    uint32_t packedSize;    // of the data that follow the header
    uint32_t method;        // PackMethod
};
static_assert(sizeof(PackEntryHeader) == kPackEntryHeaderSize);

[[nodiscard]] PackEntryHeader packEntryHeaderRead(const void* bytes);
// Writes the offset field as it stands; the file form holds 0 there.
void packEntryHeaderWrite(const PackEntryHeader& entry, void* bytes);

// The length of a name when its terminator lies within the 246 characters
// of an entry name; nothing otherwise.
[[nodiscard]] bool packNameFits(const char16_t* name, uint32_t* length = nullptr);

// Wildcards: '*' skips name characters up to the next '.' or the end without
// consuming either; '?' matches any one character but not the end; every
// other character, the terminator included, must be equal (case matters).
// So "*.sve" matches every name ending in the extension ".sve", "*.*" the
// names with a dot, and "*" alone only names without one. The name must be
// terminated.
[[nodiscard]] bool packMatchName(const char16_t* name, const char16_t* pattern);

// Reads `length` bytes at `offset` of an archive file.
using PackReadAt = Result<> (*)(void* context, uint32_t offset, void* buffer, uint32_t length);

struct PackDirectory {
    PackEntryHeader* entries;  // room for kPackDirectoryEntries
    uint32_t count;
    uint32_t end;  // file offset just past the last entry's data
    bool usable = false;  // the header was read and accepted: the entries read can be used
};

// Reads and checks the header and every entry header of an archive of
// `fileSize` bytes into `directory`. On a failure the entries read so far
// stay, and count says how many: an archive cut short keeps the entries
// before the cut (usable stays true), while one whose header cannot be read
// or claims more entries than the directory holds is not usable.
Result<> packParseDirectory(PackReadAt read, void* context, uint32_t fileSize, PackDirectory& directory);
