/*
 * Gives the game Windows-style file calls on top of POSIX. Names arrive as 8-bit Windows paths and
 * pass through systemPath, which maps drive C to the root folder and finds existing entries
 * without regard to case; names going back are turned into Latin-1, full paths by windowsPath.
 * Open files are numbers into one mutex-guarded table of descriptors: openFile adds an entry, the
 * calls that read, write, seek or ask look it up, and closeFile takes it out. Failure shows as 0,
 * false, nullopt or an empty list, and some fault names force it.
 */
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/faults.h"

namespace host {
namespace {

// ---- Handles ---------------------------------------------------------------

struct HandleTable {
    std::mutex mutex;
    std::vector<int> fds;  // index + 1 is the handle; -1 marks a free entry
};

HandleTable& handles() {
    static HandleTable table;
    return table;
}

FileHandle addHandle(int fd) {
    HandleTable& t = handles();
    std::lock_guard lock(t.mutex);
    // The lowest free entry is used first, so a closed handle's number soon names another file:
    // with handles 1 to 3 open, closing 1 makes the next open return 1 again.
    for (size_t i = 0; i < t.fds.size(); ++i) {
        if (t.fds[i] < 0) {
            t.fds[i] = fd;
            return static_cast<FileHandle>(i + 1);
        }
    }
    t.fds.push_back(fd);
    return static_cast<FileHandle>(t.fds.size());
}

// Handle 0, a number past the table and a closed entry all give -1, so callers need only the one
// test fd < 0.
int fdOf(FileHandle file) {
    HandleTable& t = handles();
    std::lock_guard lock(t.mutex);
    if (file == 0 || file > t.fds.size()) return -1;
    return t.fds[file - 1];
}

// Looks up and frees the entry under one lock, so two closes racing on a handle cannot both get
// its descriptor.
int takeHandle(FileHandle file) {
    HandleTable& t = handles();
    std::lock_guard lock(t.mutex);
    if (file == 0 || file > t.fds.size()) return -1;
    const int fd = t.fds[file - 1];
    t.fds[file - 1] = -1;
    return fd;
}

// ---- Names -----------------------------------------------------------------

// Latin-1 (the game's 8-bit names) to UTF-8 (the system's) and back.
std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9
            // becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8ToLatin1(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow; 0 means that it cannot start a
        // sequence.
        int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        uint32_t code = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        size_t j = i + 1;
        // Stops at the first byte that is not a continuation, so a cut-off sequence does not
        // swallow the character after it.
        for (int k = 0; k < extra && j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80; ++k, ++j) {
            code = (code << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        // A broken sequence becomes a single '?'. j is at least i + 1 here, so the loop moves on
        // whatever the input.
        if (extra == 0 || j - i != static_cast<size_t>(extra) + 1) {
            out += '?';
            i = j;
            continue;
        }
        // Code points from 0x100 up have no Latin-1 byte, so the result can be lossy and must not
        // be used to reopen the entry.
        out += code < 0x100 ? static_cast<char>(code) : '?';
        i = j;
    }
    return out;
}

unsigned char foldCase(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    // The accented capitals lie 0x20 below their small letters; 0xD7 is the multiplication sign
    // and has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    return c;
}

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(static_cast<unsigned char>(a[i])) != foldCase(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of a folder whose Latin-1 name equals the component without
// regard to case, as the system names it.
std::optional<std::string> findNoCase(const std::string& folder, std::string_view component) {
    // systemPath starts a relative path with an empty folder, which opendir would refuse.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        // If several entries differ only in case, the first one in directory order wins.
        if (sameNoCase(utf8ToLatin1(entry->d_name), component)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string joinSystem(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Splits a Windows path into its root ("" relative, "/" absolute) and its
// components. A drive other than C has no root.
bool splitWindowsPath(const char* name, std::string& root, std::vector<std::string>& parts) {
    std::string_view text(name != nullptr ? name : "");
    root.clear();
    parts.clear();
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        if (text[0] != 'C' && text[0] != 'c') return false;
        text.remove_prefix(2);
        // The root is set even when no separator follows the drive, so "C:save" and "C:\save" mean
        // the same file.
        root = "/";
    }
    if (!text.empty() && (text[0] == '\\' || text[0] == '/')) root = "/";
    std::string current;
    for (const char c : text) {
        if (c == '\\' || c == '/') {
            // Empty components are dropped, so doubled and trailing separators do no harm:
            // "C:\a\\b\" gives the root "/" and the parts a and b.
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return true;
}

}  // namespace

// Works one component at a time, because each search needs the real spelling of the folder before
// it. With /Data/Save.dat on disk, "c:\data\SAVE.DAT" becomes "/Data/Save.dat".
std::string systemPath(const char* name) {
    std::string root;
    std::vector<std::string> parts;
    // Only a name with a drive letter is refused, so name is not null here. The made-up folder
    // lets calls on other drives fail through the ordinary system error.
    if (!splitWindowsPath(name, root, parts)) return "/.velmora-no-such-drive/" + latin1ToUtf8(name);
    std::string path = root;
    // Cleared at the first component without a match, which spares the later ones a folder scan.
    bool resolving = true;
    for (const std::string& part : parts) {
        const std::string wanted = latin1ToUtf8(part);
        if (part == "." || part == "..") {
            path = joinSystem(path, part);
            continue;
        }
        std::string candidate = joinSystem(path, wanted);
        // An exact spelling wins over one that differs in case, and the folder is scanned only
        // when the exact one is missing.
        if (resolving && !exists(candidate)) {
            if (auto match = findNoCase(path, part)) {
                candidate = joinSystem(path, *match);
            } else {
                resolving = false;  // what does not exist yet is kept as written
            }
        }
        path = std::move(candidate);
    }
    // An empty or null name leaves no components and so means the current folder.
    if (path.empty()) path = ".";
    return path;
}

// The result is absolute whatever comes in: "/home/a" gives "C:\home\a", and the relative "a/b"
// gives "C:\a\b".
std::string windowsPath(const std::string& systemPathText) {
    std::string out = "C:";
    if (systemPathText.empty() || systemPathText[0] != '/') out += '\\';
    for (const char c : utf8ToLatin1(systemPathText)) out += c == '/' ? '\\' : c;
    if (out == "C:") out += '\\';
    return out;
}

FileHandle openFile(const char* name, FileCreation creation, FileAccess access) {
    if (access == FileAccess::readWrite && fault("file-read-only")) return 0;
    int flags = O_CLOEXEC | (access == FileAccess::readWrite ? O_RDWR : O_RDONLY);
    if (creation == FileCreation::createAlways) flags |= O_CREAT | O_TRUNC;
    // With any other creation value O_CREAT stays off, so a missing file makes the open fail.
    if (creation == FileCreation::openAlways) flags |= O_CREAT;
    const std::string path = systemPath(name);
    // Without blocking, so that opening a pipe or a device does not wait
    // for a writer; only a regular file is a file here.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0644);
    if (fd < 0) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return addHandle(fd);
}

bool closeFile(FileHandle file) {
    // The entry is freed before the close, so the handle is gone even if the close reports an
    // error.
    const int fd = takeHandle(file);
    return fd >= 0 && ::close(fd) == 0;
}

bool readFile(FileHandle file, void* buffer, uint32_t length, uint32_t* got) {
    *got = 0;
    const int fd = fdOf(file);
    if (fd < 0) return false;
    auto* out = static_cast<char*>(buffer);
    // One read may deliver less than asked, hence the loop. Reaching the end of the file is a
    // success with *got below length; after an error *got still holds what arrived before it.
    while (*got < length) {
        const ssize_t n = ::read(fd, out + *got, length - *got);
        if (n < 0) return false;
        if (n == 0) break;
        *got += static_cast<uint32_t>(n);
    }
    return true;
}

bool writeFile(FileHandle file, const void* data, uint32_t length, uint32_t* written) {
    *written = 0;
    const int fd = fdOf(file);
    if (fd < 0 || fault("file-write-fails")) return false;
    // The short-write fault still returns true, so a caller notices it only by comparing *written
    // with length: of 5 bytes, 2 are written.
    const uint32_t wanted = fault("file-write-short") ? length / 2 : length;
    const auto* in = static_cast<const char*>(data);
    while (*written < wanted) {
        const ssize_t n = ::write(fd, in + *written, wanted - *written);
        // Zero counts as failure too; otherwise a write that makes no progress would loop forever.
        if (n <= 0) return false;
        *written += static_cast<uint32_t>(n);
    }
    return true;
}

bool setEndOfFile(FileHandle file) {
    const int fd = fdOf(file);
    if (fd < 0) return false;
    // A seek by 0 reads the position without moving it. The file is cut there, or grown with zero
    // bytes if the position lies past the end.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at >= 0 && ::ftruncate(fd, at) == 0;
}

std::optional<uint64_t> fileSize(FileHandle file) {
    const int fd = fdOf(file);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::optional<uint32_t> setFilePointer(FileHandle file, int32_t distance, SeekOrigin origin) {
    const int fd = fdOf(file);
    if (fd < 0) return std::nullopt;
    const int whence = origin == SeekOrigin::begin ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(fd, distance, whence);
    if (at < 0) return std::nullopt;
    return static_cast<uint32_t>(at);
}

namespace {

// 134774 days of 86400 seconds.
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ull;

uint64_t toFileTime(const struct timespec& t) {
    // Counts steps of 100 nanoseconds from 1601: one second into 1970 gives 116444736010000000.
    return (static_cast<uint64_t>(t.tv_sec) + kSecondsFrom1601To1970) * 10000000ull +
           static_cast<uint64_t>(t.tv_nsec) / 100;
}

}  // namespace

std::optional<FileTimes> fileTimes(FileHandle file) {
    const int fd = fdOf(file);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    // The system keeps no creation time everywhere: the change time stands in.
    return FileTimes{toFileTime(st.st_ctim), toFileTime(st.st_atim), toFileTime(st.st_mtim)};
}

std::optional<uint32_t> fileTimeAsDos(uint64_t fileTime) {
    const uint64_t seconds = fileTime / 10000000ull;
    // Without this test the unsigned subtraction below would wrap for times before 1970.
    if (seconds < kSecondsFrom1601To1970) return std::nullopt;
    const time_t unixTime = static_cast<time_t>(seconds - kSecondsFrom1601To1970);
    struct tm local;
    if (::localtime_r(&unixTime, &local) == nullptr) return std::nullopt;
    const int year = local.tm_year + 1900;
    // The year has seven bits counted from 1980, which end at 1980 + 127 = 2107.
    if (year < 1980 || year > 2107) return std::nullopt;
    // Date in the high half, time in the low half, in local time with seconds halved, so odd
    // seconds are lost. 2000-02-03 04:05:06 gives date 0x2843 and time 0x20A3, together
    // 0x284320A3.
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(local.tm_mday);
    const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                          static_cast<uint32_t>(local.tm_sec / 2);
    return (date << 16) | time;
}

bool deleteFile(const char* name) {
    const std::string path = systemPath(name);
    struct stat st;
    // lstat looks at the link itself, so a link to a folder passes this test and unlink removes
    // the link, not the folder.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool copyFile(const char* source, const char* target) {
    const std::string from = systemPath(source);
    const std::string to = systemPath(target);
    // As for every open: a regular file only, and never waiting on a pipe.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    // O_EXCL makes an existing target a failure. It also means that the unlink after an error
    // removes only a file created by this call.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        // A write shorter than the block read counts as failure; the rest is not retried.
        if (n < 0 || ::write(out, buffer, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // Closing can report a write error that came late, so it decides over success too.
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

bool moveFile(const char* source, const char* target) {
    const std::string from = systemPath(source);
    const std::string to = systemPath(target);
    if (!exists(from)) return false;
    // RENAME_NOREPLACE joins the check for an existing target and the rename in one step, so no
    // file made in between is overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A rename cannot cross file systems, so the file is copied and the source removed only after
    // the copy succeeded. copyFile refuses an existing target as well.
    if (errno == EXDEV) return copyFile(source, target) && ::unlink(from.c_str()) == 0;
    return false;
}

// Unlike moveFile, this overwrites an existing target, and it has no copy to fall back on across
// file systems.
bool replaceFile(const char* source, const char* target) {
    const std::string from = systemPath(source);
    const std::string to = systemPath(target);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool createDirectory(const char* name) { return ::mkdir(systemPath(name).c_str(), 0755) == 0; }

bool removeDirectory(const char* name) { return ::rmdir(systemPath(name).c_str()) == 0; }

// The folder belongs to the whole process; relative names given to systemPath are resolved against
// it from then on.
bool setCurrentDirectory(const char* name) { return ::chdir(systemPath(name).c_str()) == 0; }

std::optional<std::string> currentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    return windowsPath(buffer);
}

// Bit 0 stands for A, so C alone gives 4.
uint32_t logicalDrives() { return 1u << ('C' - 'A'); }

DriveKind driveType(char letter) {
    return letter == 'C' || letter == 'c' ? DriveKind::fixed : DriveKind::noRoot;
}

std::optional<DriveSpace> diskFreeSpace(char letter) {
    if (driveType(letter) != DriveKind::fixed) return std::nullopt;
    struct statvfs vfs;
    if (::statvfs("/", &vfs) != 0) return std::nullopt;
    // Must equal the 8 sectors times 512 bytes returned below, since the counts are in these
    // units.
    constexpr uint64_t kClusterBytes = 4096;
    const auto clusters = [&](uint64_t blocks) {
        // Rescales from the file system's own block size: 1000000 blocks of 1024 bytes are 250000
        // clusters. Counts too large for 32 bits are capped instead of wrapping.
        const uint64_t n = blocks * vfs.f_frsize / kClusterBytes;
        return static_cast<uint32_t>(n > UINT32_MAX ? UINT32_MAX : n);
    };
    return DriveSpace{8, 512, clusters(vfs.f_bavail), clusters(vfs.f_blocks)};
}

std::optional<std::string> volumeLabel(char letter) {
    if (driveType(letter) != DriveKind::fixed) return std::nullopt;
    return std::string();
}

bool wildcardMatch(const char* pattern, const char* name) {
    // Iterative match with one back-track point per '*'.
    const char* p = pattern;
    const char* n = name;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n != '\0') {
        if (*p == '*') {
            // A new star replaces the older one as the place to return to; an earlier star never
            // needs to take more once a later one is reached.
            star = p++;
            resume = n;
        } else if (*p == '?' ||
                   (*p != '\0' && foldCase(static_cast<unsigned char>(*p)) == foldCase(static_cast<unsigned char>(*n)))) {
            ++p;
            ++n;
        } else if (star != nullptr) {
            // The star takes one more character and the match is tried again behind it. For "*ab"
            // and "aab" the first try fails at the second 'a', the next starts there and succeeds.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // "name." matches a name without an extension, as Windows has it.
    if (*p == '.' && p[1] == '\0') return true;
    return *p == '\0';
}

std::vector<FoundFile> findFiles(const char* pattern) {
    std::vector<FoundFile> found;
    std::string text(pattern != nullptr ? pattern : "");
    const size_t cut = text.find_last_of("\\/");
    const std::string folderPart = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    std::string mask = cut == std::string::npos ? text : text.substr(cut + 1);
    // A pattern ending in a separator names no entry and finds nothing.
    if (mask.empty()) return found;
    // On Windows "*.*" means every name, also one without a dot, which the matcher would otherwise
    // demand.
    if (mask == "*.*") mask = "*";
    // Only the last component is a mask; wildcards in the folder part are taken literally.
    const std::string folder = folderPart.empty() ? std::string(".") : systemPath(folderPart.c_str());
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = utf8ToLatin1(entry->d_name);
        if (!wildcardMatch(mask.c_str(), name.c_str())) continue;
        struct stat st;
        // Uses the entry's raw name, since the Latin-1 form may have lost characters. stat follows
        // links, so a link to a folder is listed as a folder.
        const bool isFolder = ::stat(joinSystem(folder, entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        found.push_back({name, isFolder});
    }
    ::closedir(dir);
    return found;
}

std::string programPath() {
    char buffer[PATH_MAX] = {};
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "C:\\velmora";
    return windowsPath(std::string(buffer, static_cast<size_t>(n)));
}

}  // namespace host
