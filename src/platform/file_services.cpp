#include "platform/file_services.h"

#include <cstring>
#include <string>

#include "host/files.h"
#include "host/process.h"
#include "host/trace.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/markup_text.h"
#include "platform/pack_archive.h"

// Filled by fileInit from the command line. It stays empty when the program was named without a
// backslash, and fileJoinPath then yields the bare name.
char16_t DataFolder[kPathChars] = {};
uint8_t* PackScratch = nullptr;

namespace {

// Number 0 is a real failure here, so callers must test the Result itself and not compare its
// error number with zero.
constexpr ErrorNumber kErrSizeOrPosition = 0;
constexpr ErrorNumber kErrTooLarge = 5;
constexpr ErrorNumber kErrOpen = 1;
constexpr ErrorNumber kErrShortRead = 6;
constexpr ErrorNumber kErrShortWrite = 7;
constexpr ErrorNumber kErrWrite = 8;
constexpr ErrorNumber kErrSeek = 9;
constexpr ErrorNumber kErrSetFolder = 0x0a;
constexpr ErrorNumber kErrRemoveFolder = 0x0b;

// Names reach the system narrowed to 8 bits, at most 255 characters. The
// second buffer holds the target of a move or copy. Main thread only.
constexpr uint32_t kNarrowBytes = 512;
constexpr uint32_t kNarrowLimit = 256;
char narrowed[kNarrowBytes];
char narrowedTarget[kNarrowBytes];

char16_t startFolder[kPathChars] = {};

// The result points into the given buffer and lasts only until the next narrow into the same one.
// A call that needs two names at once must use both buffers, or both arguments would show the same
// name.
const char* narrow(const char16_t* name, char* buffer = narrowed) {
    // A name too long is cut; the cut name is what the system is asked for.
    (void)textNarrow(name, buffer, kNarrowLimit);
    return buffer;
}

Result<FileHandle> fileOpen(const char16_t* name, uint32_t mode) {
    errSetFileName(name);
    // Create wins over openAlways when both bits are set. kModeCreate (3) gives createAlways with
    // read and write access, kModeUpdate (8) gives openExisting with the same access, and
    // kModeRead (0) gives openExisting for reading only.
    const host::FileCreation creation = (mode & kOpenCreate) != 0   ? host::FileCreation::createAlways
                                        : (mode & kOpenAlways) != 0 ? host::FileCreation::openAlways
                                                                    : host::FileCreation::openExisting;
    // The system here has no mandatory sharing: the sharing flags only
    // matter between programs, and nothing else opens the game's files.
    const host::FileAccess access =
        (mode & (kOpenCreate | kOpenUpdate)) != 0 ? host::FileAccess::readWrite : host::FileAccess::read;
    const char* asked = narrow(name);
    host::traceFileName(asked);
    const host::FileHandle file = host::openFile(asked, creation, access);
    if (file == 0) return failWith(kErrOpen);
    return FileHandle{file};
}

void fileClose(FileHandle file) { host::closeFile(file); }

Result<uint32_t> fileRead(FileHandle file, void* buffer, uint32_t length) {
    uint32_t got = 0;
    // Getting fewer bytes than asked counts as a failure: asking for 100 with 60 left in the file
    // gives kErrShortRead, not 60. Callers have to ask for an exact length, as the loaders do
    // after fileSize.
    if (!host::readFile(file, buffer, length, &got) || got != length) return failWith(kErrShortRead);
    return got;
}

Result<> fileWrite(FileHandle file, const void* data, uint32_t length) {
    // A zero length writes no data but sets the end of the file instead. fileSave skips the call
    // for empty data, so it does not come through here.
    if (length == 0) {
        host::setEndOfFile(file);
        return {};
    }
    uint32_t written = 0;
    if (!host::writeFile(file, data, length, &written)) return failWith(kErrWrite);
    if (written != length) return failWith(kErrShortWrite);
    return {};
}

Result<uint32_t> fileSize(FileHandle file) {
    const auto size = host::fileSize(file);
    if (!size) return failWith(kErrSizeOrPosition);
    // Sizes are 32-bit words everywhere: a file of 4 GiB or more would be
    // taken for its size modulo 2^32. Its name is in line 0 since the open.
    if (*size > UINT32_MAX) return failWith(kErrTooLarge);
    return static_cast<uint32_t>(*size);
}

Result<uint32_t> fileTell(FileHandle file) {
    // Moving by zero from the current position changes nothing and returns where the file stands.
    const auto at = host::setFilePointer(file, 0, host::SeekOrigin::current);
    if (!at) return failWith(kErrSizeOrPosition);
    return *at;
}

Result<> fileSeek(FileHandle file, int32_t position, uint32_t origin) {
    // Checked before the cast, which relies on host::SeekOrigin numbering its values like
    // kSeekStart, kSeekCurrent and kSeekEnd.
    if (origin > kSeekEnd) return failWith(kErrSeek);
    if (!host::setFilePointer(file, position, static_cast<host::SeekOrigin>(origin))) return failWith(kErrSeek);
    return {};
}

Result<> fileDelete(const char16_t* name, uint32_t) {
    errSetFileName(name);
    if (!host::deleteFile(narrow(name))) return failWith(kErrOpen);
    return {};
}

Result<> fileGetCurrentDir(char16_t* dest) {
    const auto folder = host::currentDirectory();
    // The system is asked with room for 255 bytes.
    if (!folder || folder->size() > 255) {
        // An empty result marks the failure for callers that ignore the Result: fileInit does so
        // for startFolder, and fileShutdown then leaves the current folder alone.
        dest[0] = u'\0';
        return failWith(kErrSizeOrPosition);
    }
    (void)textWiden(folder->c_str(), dest, kPathChars * 2);
    return {};
}

Result<> fileSetCurrentDir(const char16_t* folder) {
    errSetFileName(folder);
    if (!host::setCurrentDirectory(narrow(folder))) return failWith(kErrSetFolder);
    return {};
}

// Makes the missing parents from the top down, then the folder itself.
bool makeDirWithParents(const char16_t* path) {
    // Tries the whole path first and goes up only on failure. With only a present, a\b\c fails,
    // then a\b is made by the inner call, then a\b\c is tried again. The recursion ends because
    // the folder part gets shorter each time and is empty once no backslash is left.
    if (host::createDirectory(narrow(path))) return true;
    char16_t folder[kPathChars];
    char16_t name[kPathChars];
    fileSplitPath(path, folder, name);
    if (folder[0] == u'\0') return false;
    if (!makeDirWithParents(folder)) return false;
    // The path is narrowed again because the inner calls have overwritten the shared buffer with
    // the parent's name.
    return host::createDirectory(narrow(path));
}

Result<> fileMakeDir(const char16_t* path, uint32_t flags) {
    errSetFileName(path);
    const bool made = (flags & kMakeParents) != 0 ? makeDirWithParents(path) : host::createDirectory(narrow(path));
    if (made) return {};
    errSetFileName(path);  // the parent attempts wrote theirs
    return failWith(kErrWrite);
}

Result<> fileRemoveDir(const char16_t* path) {
    if (!host::removeDirectory(narrow(path))) return failWith(kErrRemoveFolder);
    return {};
}

uint32_t fileListDrives(uint8_t* letters) {
    const uint32_t drives = host::logicalDrives();
    uint32_t count = 0;
    for (uint32_t bit = 0; bit < 26; ++bit) {
        // Bit 0 stands for drive A, so a mask of 0x0C writes C and D and returns 2. The caller's
        // array needs room for up to 26 letters.
        if ((drives & (1u << bit)) != 0) letters[count++] = static_cast<uint8_t>('A' + bit);
    }
    return count;
}

uint32_t fileDriveType(uint8_t letter) {
    switch (host::driveType(static_cast<char>(letter))) {
        case host::DriveKind::removable:
            return kDriveRemovable;
        case host::DriveKind::remote:
            return kDriveRemote;
        case host::DriveKind::cdrom:
            return kDriveCdrom;
        default:
            return kDriveOther;
    }
}

bool fileCheckDrive(uint8_t letter) {
    const uint32_t kind = fileDriveType(letter);
    // True for remote drives and for whatever falls under kDriveOther; only the drive's kind is
    // looked at.
    return kind != kDriveRemovable && kind != kDriveCdrom;
}

DiskSpace fileDiskSpace(uint8_t letter) {
    const auto space = host::diskFreeSpace(static_cast<char>(letter));
    if (!space) return {0, 0};
    // The sizes are 32-bit products, wrapping as they always have.
    const uint32_t cluster = space->sectorsPerCluster * space->bytesPerSector;
    // With 8 sectors of 512 bytes a cluster is 4096 bytes, so 1048576 free clusters make exactly 4
    // GiB and come back as 0. A small figure does not prove that the disk is nearly full.
    return {static_cast<uint32_t>(space->freeClusters * cluster), static_cast<uint32_t>(space->totalClusters * cluster)};
}

Result<host::FileTimes> timesOf(const char16_t* name) {
    const auto file = fileOpen(name, kModeRead);
    if (!file) return failWith(file.error());
    const auto times = host::fileTimes(*file);
    // Closed before the result is tested, so the handle is released on the failure path too.
    host::closeFile(*file);
    if (!times) return failWith(kErrOpen);
    return *times;
}

Result<uint32_t> fileDosTime(const char16_t* name) {
    const auto times = timesOf(name);
    if (!times) return failWith(times.error());
    const auto dos = host::fileTimeAsDos(times->write);
    if (!dos) return failWith(kErrOpen);
    return *dos;
}

Result<uint32_t> fileWriteTime(const char16_t* name) {
    const auto times = timesOf(name);
    if (!times) return failWith(times.error());
    // Only the upper half of the 64-bit time is returned. Two writes whose times differ only in
    // the lower half look the same to the caller.
    return static_cast<uint32_t>(times->write >> 32);
}

Result<uint32_t> fileAllTimes(const char16_t* name, uint8_t* out) {
    const auto times = timesOf(name);
    if (!times) return failWith(times.error());
    // out may be null. Otherwise just its first byte is cleared, and only once the times have been
    // read.
    if (out != nullptr) *out = 0;
    return static_cast<uint32_t>(times->write >> 32);
}

Result<> fileMove(const char16_t* source, const char16_t* target) {
    errSetFileName(source);
    if (!host::moveFile(narrow(source), narrow(target, narrowedTarget))) return failWith(kErrOpen);
    return {};
}

Result<> fileCopy(const char16_t* source, const char16_t* target) {
    errSetFileName(source);
    if (!host::copyFile(narrow(source), narrow(target, narrowedTarget))) return failWith(kErrOpen);
    return {};
}

constexpr uint32_t kSlotChars = kListSlotBytes / 2;

// Ascending by the case-blind order, by an exchange sort over whole slots.
void sortSlots(char16_t* buffer, uint32_t count) {
    char16_t swap[kSlotChars];
    // Needs a count of at least 1, since count - 1 would wrap round at 0; fileList calls it from 2
    // names up. Each pass carries the largest remaining name to the end, so three slots take the
    // pairs 0-1 and 1-2, then 0-1 again.
    for (uint32_t pass = count - 1; pass > 0; --pass) {
        for (uint32_t i = 0; i < pass; ++i) {
            char16_t* a = buffer + i * kSlotChars;
            char16_t* b = a + kSlotChars;
            // Only a strictly greater name moves, so names that differ just in case keep the order
            // in which the host listed them.
            if (localeServices.textCompareNoCase(a, b) == Order::greater) {
                std::memcpy(swap, a, kListSlotBytes);
                std::memcpy(a, b, kListSlotBytes);
                std::memcpy(b, swap, kListSlotBytes);
            }
        }
    }
}

FileListing fileList(const char16_t* pattern, char16_t* buffer, uint32_t capacity, uint32_t, uint32_t kind) {
    if (kind == kListVolume) {
        // For a volume query the pattern is not a search pattern: its first character is the drive
        // letter.
        const auto label = host::volumeLabel(static_cast<char>(pattern[0] & 0xff));
        if (!label || capacity < 256) return {0, kListSlotBytes};
        (void)textWiden(label->c_str(), buffer, kListSlotBytes);
        return {1, kListSlotBytes};
    }
    errSetFileName(pattern);
    uint32_t count = 0;
    if (kind == kListFiles || kind == kListFolders) {
        for (const host::FoundFile& found : host::findFiles(narrow(pattern))) {
            const bool keep = kind == kListFiles ? !found.folder
                                                 : found.folder && found.name != "." && found.name != "..";
            if (!keep) continue;
            // Capacity counts bytes, so 1024 holds two slots and a third name is dropped. This
            // happens before the sort, so a full buffer holds the names the host listed first, not
            // the first ones in sorted order.
            if (capacity < (count + 1) * kListSlotBytes) continue;  // no room: skipped, the search goes on
            (void)textWiden(found.name.c_str(), buffer + count * kSlotChars, kListSlotBytes);
            ++count;
        }
    }
    if (count >= 2) sortSlots(buffer, count);
    return {count, kListSlotBytes};
}

// ---- Short names ------------------------------------------------------------

enum class PartEnd { invalid, end, backslash };

bool isNameChar(uint8_t c) {
    // The last test lets through everything below '-' except '*', for example space, '!', '#' and
    // '+', while '_' and bytes from 0x80 up are refused. A zero byte passes as well, so callers
    // must test for the end of the text before asking.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c < '-' && c != '*');
}

// One bare name of the 8.3 form from p on; p is left where it ended.
PartEnd checkBareName(const uint8_t*& p, uint32_t flags) {
    const bool wild = (flags & kNameWildcards) != 0;
    uint32_t base = 0;
    bool starred = false;
    // Takes at most eight base characters; what follows must be the end, a backslash or a dot.
    // README.TXT stops at the dot after six, while LONGNAME1 stops at the ninth character and is
    // refused further down.
    while (*p != 0 && *p != '-' && *p != '.' && *p != '\\' && base < 8) {
        if (isNameChar(*p) || (*p == '?' && wild)) {
            ++base;
            ++p;
        } else if (*p == '*' && wild) {
            ++p;
            starred = true;
            break;
        } else {
            return PartEnd::invalid;
        }
    }
    if (base == 0) return PartEnd::invalid;  // a base that starts with '*' counts as empty
    (void)starred;
    if (*p == 0) return PartEnd::end;
    if (*p == '\\') return (flags & kNameBackslash) != 0 ? PartEnd::backslash : PartEnd::invalid;
    if (*p != '.') return PartEnd::invalid;
    ++p;
    for (uint32_t ext = 0;; ++ext) {
        // Tested before the length check, so an extension of exactly three characters can end
        // here. A name that ends right after its dot is accepted too.
        if (*p == 0) return PartEnd::end;
        if (ext == 3) return *p == '\\' && (flags & kNameBackslash) != 0 ? PartEnd::backslash : PartEnd::invalid;
        // No flag is tested here. For a bare name, fileCheckName accepts nothing but PartEnd::end,
        // so the backslash still makes it fail.
        if (*p == '\\') return PartEnd::backslash;
        if (*p == '-' || *p == '.') return PartEnd::invalid;
        if (*p == '*' && wild) {
            ++p;
            if (*p == 0) return PartEnd::end;
            return *p == '\\' ? PartEnd::backslash : PartEnd::invalid;
        }
        if (!isNameChar(*p) && !(*p == '?' && wild)) return PartEnd::invalid;
        ++p;
    }
}

bool fileCheckName(const char* name, uint32_t flags) {
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    if ((flags & kNameBare) != 0) {
        return checkBareName(p, flags) == PartEnd::end;
    }
    // A path is checked as a chain of bare names, and without kNameBackslash the first folder name
    // that has no extension would be refused at its backslash.
    flags |= kNameBare | kNameBackslash;
    // The second character is read only when the first is a letter, so an empty name is not read
    // past its end. It then fails for its empty base.
    if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') p += 2;
    if (*p == '\\') ++p;
    for (;;) {
        switch (checkBareName(p, flags)) {
            case PartEnd::invalid:
                return false;
            case PartEnd::end:
                return true;
            case PartEnd::backslash:
                // C:\DATA\A.PAL skips the drive and the first backslash, ends DATA at the next
                // one, steps over it here and ends with A.PAL. A path with a trailing backslash
                // fails, because the part after it is empty.
                ++p;
                break;
        }
    }
}

}  // namespace

void errSetFileName(const char16_t* name) { errSetArgLine(0, name); }

Result<> fileReplace(const char16_t* source, const char16_t* target) {
    // Names the target and not the source, since in fileSave the source is the temporary name
    // ending in '~', which means nothing to the user.
    errSetFileName(target);
    if (!host::replaceFile(narrow(source), narrow(target, narrowedTarget))) return failWith(kErrWrite);
    return {};
}

void fileInstallServices() {
    // The table has to be filled before fileInit asks for the current folder, because it does that
    // through the table.
    fileServices.fileOpen.set(fileOpen);
    fileServices.fileClose.set(fileClose);
    fileServices.fileRead.set(fileRead);
    fileServices.fileWrite.set(fileWrite);
    fileServices.fileSize.set(fileSize);
    fileServices.fileTell.set(fileTell);
    fileServices.fileSeek.set(fileSeek);
    fileServices.fileDelete.set(fileDelete);
    fileServices.fileGetCurrentDir.set(fileGetCurrentDir);
    fileServices.fileSetCurrentDir.set(fileSetCurrentDir);
    fileServices.fileMakeDir.set(fileMakeDir);
    fileServices.fileRemoveDir.set(fileRemoveDir);
    fileServices.fileListDrives.set(fileListDrives);
    fileServices.fileDriveType.set(fileDriveType);
    fileServices.fileCheckDrive.set(fileCheckDrive);
    fileServices.fileDiskSpace.set(fileDiskSpace);
    fileServices.fileDosTime.set(fileDosTime);
    fileServices.fileWriteTime.set(fileWriteTime);
    fileServices.fileAllTimes.set(fileAllTimes);
    fileServices.fileMove.set(fileMove);
    fileServices.fileCopy.set(fileCopy);
    fileServices.fileList.set(fileList);
    fileServices.fileCheckName.set(fileCheckName);
}

void fileInit() {
    // 1. The program's folder, from the first word of the command line.
    const std::string& line = host::commandLine();
    std::string program;
    if (!line.empty() && line[0] == '"') {
        const size_t close = line.find('"', 1);
        // For "C:\G\r.exe" in quotes the closing quote is at index 11, so 10 characters from index
        // 1 are taken. Without a closing quote the rest of the line is used.
        program = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        // Without quotes the program ends at the first space, or at the end of the line if there
        // is none.
        program = line.substr(0, line.find(' '));
    }
    char16_t path[kPathChars];
    (void)textWiden(program.c_str(), path, kPathChars * 2);
    char16_t name[kPathChars];
    // Only the folder part is kept. C:\r.exe leaves C: in DataFolder, and fileJoinPath puts the
    // backslash back when it adds a name.
    fileSplitPath(path, DataFolder, name);

    // 2. The table.
    fileInstallServices();

    // 3. The work buffer; without it nothing can be read.
    const auto scratch = memoryServices.memAlloc(kPackScratchBytes);
    if (!scratch) errCheckFatal(false, kErrTextIoInit);
    // Set before the engine archive is opened, as packed entries are read through this buffer.
    // fileLoadInto also compares against it, to refuse it as a destination for archive entries.
    PackScratch = static_cast<uint8_t*>(*scratch);

    // 4. The folder to restore at the end.
    (void)fileServices.fileGetCurrentDir(startFolder);

    // 5. The engine archive into the last slot, so every other archive wins
    // over it. Without it the program runs from loose files.
    (void)packOpenLast(u"engine.pck", PackAccess::read);
}

void fileShutdown() {
    // Does nothing if no start folder was recorded or the table slot is still empty, so it can
    // also be called when fileInit has not run.
    if (startFolder[0] != u'\0' && !fileServices.fileSetCurrentDir.empty()) {
        (void)fileServices.fileSetCurrentDir(startFolder);
    }
}
