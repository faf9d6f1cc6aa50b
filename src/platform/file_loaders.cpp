#include "platform/file_loaders.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/pack_archive.h"
#include "platform/services.h"

namespace {

constexpr ErrorNumber kErrOpen = 1;
constexpr ErrorNumber kErrTooLarge = 5;

// Where the loaders join DataFolder and a name. Main thread only.
char16_t joinedPath[kPathChars];

uint32_t length16(const char16_t* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != u'\0') ++n;
    return n;
}

// The file under DataFolder, else under the name as given.
Result<FileHandle> openLoose(const char16_t* name, bool dataFolderFirst) {
    if (dataFolderFirst && !filePathIsWhole(name)) {
        fileJoinPath(DataFolder, name, joinedPath);
        if (auto file = fileServices.fileOpen(joinedPath, kModeRead)) return file;
    }
    return fileServices.fileOpen(name, kModeRead);
}

Result<LoadedFile> loadLoose(const char16_t* name) {
    const auto file = openLoose(name, true);
    if (!file) return failWith(kErrOpen);
    const auto size = fileServices.fileSize(*file);
    if (!size) {
        fileServices.fileClose(*file);
        return failWith(size.error());
    }
    // A block of at least one byte, so an empty file still gives a block.
    const auto block = memoryServices.memAlloc(std::max<uint32_t>(*size, 1));
    if (!block) {
        fileServices.fileClose(*file);
        // The memory manager put its largest free block into line 0: the
        // file's name goes back there, its size into line 1.
        errSetFileName(name);
        char16_t digits[16];
        numberServices.numFormat(digits, *size, 1, 10, 0, 0x40);
        errSetArgLine(1, digits);
        return failWith(kErrTooLarge);
    }
    if (*size != 0) {
        const auto read = fileServices.fileRead(*file, *block, *size);
        if (!read) {
            fileServices.fileClose(*file);
            (void)memoryServices.memFree(*block);
            return failWith(read.error());
        }
    }
    fileServices.fileClose(*file);
    return LoadedFile{*block, *size};
}

// An archive entry into a new block of its unpacked size.
Result<LoadedFile> loadEntry(const PackFound& found) {
    const PackEntryHeader& entry = *found.entry;
    if (entry.packedSize > kPackScratchBytes) {
        errSetFileName(entry.name);
        return failWith(kErrTooLarge);
    }
    const auto block = memoryServices.memAlloc(std::max<uint32_t>(entry.unpackedSize, 1));
    if (!block) return failWith(block.error());
    if (auto read = packReadEntry(found.handle, entry, *block); !read) {
        (void)memoryServices.memFree(*block);
        return failWith(read.error());
    }
    return LoadedFile{*block, entry.unpackedSize};
}

}  // namespace

Result<LoadedFile> fileLoadSized(char16_t* name) {
    if (const auto found = packFind(name)) return loadEntry(*found);
    return loadLoose(name);
}

Result<void*> fileLoad(char16_t* name) {
    const auto loaded = fileLoadSized(name);
    if (!loaded) return failWith(loaded.error());
    return loaded->data;
}

Result<uint32_t> fileLoadInto(char16_t* name, void* buffer, uint32_t capacityWord) {
    const uint32_t capacity = capacityWord & kLoadCapacityMask;
    if ((capacityWord & kLoadNoArchives) == 0) {
        if (const auto found = packFind(name)) {
            const PackEntryHeader& entry = *found->entry;
            if (entry.unpackedSize > capacity || entry.packedSize > kPackScratchBytes || buffer == PackScratch) {
                errSetFileName(entry.name);
                return failWith(kErrTooLarge);
            }
            if (auto read = packReadEntry(found->handle, entry, buffer); !read) return failWith(read.error());
            return entry.unpackedSize;
        }
    }
    const auto file = openLoose(name, (capacityWord & kLoadDataFolderFirst) != 0);
    if (!file) return failWith(kErrOpen);
    const auto size = fileServices.fileSize(*file);
    if (!size) {
        fileServices.fileClose(*file);
        return failWith(size.error());
    }
    // A file larger than the buffer is refused: cutting it would hand the
    // caller part of a file as if it were all of it.
    if (*size > capacity) {
        fileServices.fileClose(*file);
        errSetFileName(name);
        return failWith(kErrTooLarge);
    }
    if (*size != 0) {
        const auto read = fileServices.fileRead(*file, buffer, *size);
        if (!read) {
            fileServices.fileClose(*file);
            return failWith(read.error());
        }
    }
    fileServices.fileClose(*file);
    return *size;
}

void fileUnload(void* block) { (void)memoryServices.memFree(block); }

Result<> fileSave(const char16_t* name, const void* data, uint32_t length) {
    // The new content goes to "<name>~" first and replaces the target only
    // once it is complete.
    char16_t temporary[kPathChars];
    const uint32_t n = length16(name, kPathChars - 2);
    std::copy(name, name + n, temporary);
    temporary[n] = u'~';
    temporary[n + 1] = u'\0';

    const auto file = fileServices.fileOpen(temporary, kModeCreate);
    if (!file) {
        errSetFileName(name);
        return failWith(file.error());
    }
    const auto written = length != 0 ? fileServices.fileWrite(*file, data, length) : Result<>{};
    fileServices.fileClose(*file);
    if (!written) {
        (void)fileServices.fileDelete(temporary, 0);
        errSetFileName(name);
        return failWith(written.error());
    }
    const auto replaced = fileReplace(temporary, name);
    if (!replaced) {
        (void)fileServices.fileDelete(temporary, 0);
        errSetFileName(name);
        return failWith(replaced.error());
    }
    return {};
}

void fileJoinPath(const char16_t* folder, const char16_t* name, char16_t* destination) {
    // The folder first, then the name, both within the path buffer; a name
    // that does not fit behind the folder is cut.
    uint32_t at = length16(folder, kPathChars - 1);
    std::copy(folder, folder + at, destination);
    if (at != 0 && destination[at - 1] != u'\\' && at < kPathChars - 1) destination[at++] = u'\\';
    const uint32_t room = kPathChars - 1 - at;
    const uint32_t n = length16(name, room);
    std::copy(name, name + n, destination + at);
    destination[at + n] = u'\0';
}

bool filePathIsWhole(const char16_t* path) {
    if (path == nullptr || path[0] == u'\0') return false;
    return path[0] == u'\\' || path[0] == u'/' || path[1] == u':';
}

bool fileNameIsPlain(std::u16string_view name) {
    if (name.empty()) return false;
    bool onlyDots = true;
    for (const char16_t c : name) {
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
        if (c != u'.') onlyDots = false;
    }
    return !onlyDots;
}

void fileSplitPath(const char16_t* path, char16_t* folderDestination, char16_t* nameDestination) {
    const uint32_t n = length16(path, kPathChars - 1);
    uint32_t cut = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (path[i] == u'\\') cut = i;
    }
    if (cut == n) {
        folderDestination[0] = u'\0';
        std::copy(path, path + n, nameDestination);
        nameDestination[n] = u'\0';
        return;
    }
    std::copy(path, path + cut, folderDestination);
    folderDestination[cut] = u'\0';
    std::copy(path + cut + 1, path + n, nameDestination);
    nameDestination[n - cut - 1] = u'\0';
}

void fileSetExtension(char16_t* name, uint32_t extension, uint32_t capacity) {
    if (capacity == 0) return;
    const uint32_t n = length16(name, capacity - 1);
    // Only a dot after the last backslash starts an extension.
    uint32_t dot = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (name[i] == u'\\') dot = n;
        if (name[i] == u'.') dot = i;
    }
    uint32_t at;
    if (dot == n) {
        if (n + 1 >= capacity) return;  // no room for the dot and a terminator
        name[n] = u'.';
        at = n + 1;
    } else {
        at = dot + 1;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        const auto c = static_cast<char16_t>((extension >> (8 * i)) & 0xff);
        if (c == 0 || at + 1 >= capacity) break;
        name[at++] = c;
    }
    name[at] = u'\0';
}
