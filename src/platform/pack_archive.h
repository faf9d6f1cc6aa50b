// Pack archives: up to 1024 open archives of named, packed entries.
//
// The whole-file loaders search every open archive in table order before
// they look for loose files, so an archive opened earlier (a patch) hides
// the same name in one opened later (the data archives), and "engine.pck",
// opened into the last slot by the file layer's start, loses to all others.
// Saved games are archives too, made with packCreate and filled with
// packPutEntry. The directory of every open archive is held in memory and
// read again from the file after every change, so it mirrors the file.
//
// All operations run on the main thread, one at a time: they share the file
// layer's PackScratch buffer.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pack_directory.h"
#include "platform/pack_methods.h"
#include "platform/result.h"
#include "platform/services.h"

inline constexpr uint32_t kPackSlotCount = 1024;
// No free slot, an unknown handle, a 1025th entry, a name too long, an entry
// too large for the work buffer, or a method that does not exist.
inline constexpr ErrorNumber kErrPackTable = 0x14;

struct PackSlot {
    FileHandle handle;           // 0: the slot is free
    PackEntryHeader* directory;  // room for 1024 entries, from the memory manager
    uint32_t count;
    uint32_t end;  // file offset just past the last entry's data, where the next one goes
    bool usable;   // the last directory read got past the header (a cut archive keeps what it read)
};
extern PackSlot PackSlots[kPackSlotCount];

struct PackFound {
    const PackEntryHeader* entry;  // in the archive's directory: valid until the archive changes
    FileHandle handle;
};

// A new, empty archive (a 512-byte file: the header with count 0), opened.
Result<FileHandle> packCreate(const char16_t* name);
// How an archive is opened: for update (entries may be put and deleted; a
// file that cannot be opened so is opened for reading), or only for reading
// (the mounted archives, saved games being listed or loaded).
enum class PackAccess { update, read };
// Opens an archive into the first free slot from the front (packOpen) or
// from the back (packOpenLast: "engine.pck"). Looks under DataFolder first,
// then under the name as given; a name that is already a whole path (from
// the root or with a drive) only as given. An archive whose directory is
// damaged is not opened.
Result<FileHandle> packOpen(const char16_t* name, PackAccess access = PackAccess::update);
Result<FileHandle> packOpenLast(const char16_t* name, PackAccess access = PackAccess::update);
Result<> packClose(FileHandle archive);
// Reads the directory again from the file.
Result<> packReadDirectory(FileHandle archive);

// The entry of that exact name (case matters) in one archive, or null.
const PackEntryHeader* packFindEntry(FileHandle archive, const char16_t* name);
// The first entry of that name in table order. Lower-cases the name in place
// (A-Z only) first, so entries the loaders find are stored lower case.
std::optional<PackFound> packFind(char16_t* name);

// Reads and unpacks one entry into dest, which holds its unpacked size. On a
// failure the entry's name is in error line 0.
Result<> packReadEntry(FileHandle archive, const PackEntryHeader& entry, void* dest);

// Adds an entry packed with `method`, replacing one of the same name (which
// then comes last). The entry is written before the header that counts it,
// and nothing is changed when the data cannot be packed.
Result<> packPutEntry(FileHandle archive, const char16_t* name, const void* data, uint32_t length, uint32_t method);
// Removes an entry and closes the gap; a name that is not there is no error.
// Everything is read before the first write, so a failed read leaves the
// archive as it was.
Result<> packDeleteEntry(FileHandle archive, const char16_t* name);

// The entry names matching a pattern (packMatchName), one per 512-byte slot
// of the buffer, sorted by character code; when the buffer fills up, the
// names gathered so far come back unsorted.
Result<FileListing> packListNames(FileHandle archive, const char16_t* pattern, char16_t* buffer, uint32_t capacity);
