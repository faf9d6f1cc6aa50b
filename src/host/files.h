// Files, folders and drives with the semantics the game expects of Windows,
// on POSIX.
//
// Names are 8-bit Windows paths in Latin-1 ("texte\error.str", "C:\x\y"):
// '\' and '/' both separate components, each component is matched without
// regard to case (data copied from discs may be upper case), and the text
// becomes a system path only here. The host reports one fixed drive, "C:",
// whose root is the system's root folder; absolute system paths come back as
// "C:\..." so the game sees Windows paths throughout.
//
// Handles are 32-bit and never 0. read, seek, size and close on a handle are
// safe from two threads at once (each handle has its own descriptor).
//
// Faults read (host/faults.h): "file-write-fails" (every write fails),
// "file-write-short" (a write stores half its bytes), "file-read-only" (no
// file opens for writing, as on a read-only medium).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

using FileHandle = uint32_t;

enum class FileCreation { createAlways, openAlways, openExisting };
enum class FileAccess { read, readWrite };

// 0 when it cannot be opened, or is not a regular file (a folder, a pipe, a
// device: opening never waits).
FileHandle openFile(const char* name, FileCreation creation, FileAccess access);
bool closeFile(FileHandle file);

// Reads up to length bytes; false on a system error. *got is what was read.
bool readFile(FileHandle file, void* buffer, uint32_t length, uint32_t* got);
bool writeFile(FileHandle file, const void* data, uint32_t length, uint32_t* written);
// Cuts the file at the current position.
bool setEndOfFile(FileHandle file);
// The full size, which may pass 32 bits.
std::optional<uint64_t> fileSize(FileHandle file);

enum class SeekOrigin { begin = 0, current = 1, end = 2 };
// The new position, or nothing when the move fails (before the start, say).
std::optional<uint32_t> setFilePointer(FileHandle file, int32_t distance, SeekOrigin origin);

// 100-nanosecond intervals since 1601-01-01 (UTC), as the game stores times.
struct FileTimes {
    uint64_t creation;
    uint64_t access;
    uint64_t write;
};
std::optional<FileTimes> fileTimes(FileHandle file);
// Local time of a file time as a DOS date (high 16 bits) and time (low 16).
std::optional<uint32_t> fileTimeAsDos(uint64_t fileTime);

bool deleteFile(const char* name);
// Both fail when the target exists.
bool moveFile(const char* source, const char* target);
bool copyFile(const char* source, const char* target);

// Renames source to target, replacing a target file that exists.
bool replaceFile(const char* source, const char* target);

bool createDirectory(const char* name);  // fails when it exists
bool removeDirectory(const char* name);  // only an empty folder
bool setCurrentDirectory(const char* name);
std::optional<std::string> currentDirectory();  // "C:\..."

// Drives: one fixed drive C holding the program folder.
uint32_t logicalDrives();  // bit 0 = A
enum class DriveKind { noRoot, removable, fixed, remote, cdrom, ramdisk, unknown };
DriveKind driveType(char letter);
struct DriveSpace {
    uint32_t sectorsPerCluster;
    uint32_t bytesPerSector;
    uint32_t freeClusters;
    uint32_t totalClusters;
};
std::optional<DriveSpace> diskFreeSpace(char letter);
std::optional<std::string> volumeLabel(char letter);

// Names matching a pattern whose last component may hold '*' and '?',
// matched without regard to case; "." and ".." are listed for folders, as
// Windows does. Order is the system's.
struct FoundFile {
    std::string name;  // Latin-1
    bool folder;
};
std::vector<FoundFile> findFiles(const char* pattern);

// Windows wildcard match without regard to ASCII case.
bool wildcardMatch(const char* pattern, const char* name);

// The system path a Windows path names (components resolved without regard
// to case where they exist; missing ones kept as written).
std::string systemPath(const char* name);
// The Windows form "C:\..." of an absolute system path.
std::string windowsPath(const std::string& systemPathText);

// The absolute path of the running program in Windows form.
std::string programPath();

}  // namespace host
