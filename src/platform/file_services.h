// The file layer: the FileServices routines over the host's files, and the
// globals every file access shares.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "platform/services.h"

// Every path buffer of the game holds 255 characters and a terminator.
inline constexpr uint32_t kPathChars = 256;
inline constexpr uint32_t kPackScratchBytes = 8u * 1024u * 1024u;

// fileOpen mode flags and the modes in use.
inline constexpr uint32_t kOpenCreate = 0x1;     // always create; others may read; read and write
inline constexpr uint32_t kOpenExclusive = 0x2;  // no sharing
inline constexpr uint32_t kOpenAlways = 0x4;     // created when missing
inline constexpr uint32_t kOpenUpdate = 0x8;     // read and write
inline constexpr uint32_t kModeRead = 0;
inline constexpr uint32_t kModeCreate = 3;
inline constexpr uint32_t kModeUpdate = 8;

// fileSeek origins.
inline constexpr uint32_t kSeekStart = 0;
inline constexpr uint32_t kSeekCurrent = 1;
inline constexpr uint32_t kSeekEnd = 2;

// fileMakeDir flag: make the missing parents first.
inline constexpr uint32_t kMakeParents = 0x1;

// fileList kinds and the slot size of its names.
inline constexpr uint32_t kListFiles = 0;
inline constexpr uint32_t kListVolume = 1;
inline constexpr uint32_t kListFolders = 2;
inline constexpr uint32_t kListSlotBytes = 512;

// fileCheckName flags.
inline constexpr uint32_t kNameWildcards = 0x1;
inline constexpr uint32_t kNameBare = 0x2;
inline constexpr uint32_t kNameBackslash = 0x4;

// fileDriveType results.
inline constexpr uint32_t kDriveRemovable = 0x28;
inline constexpr uint32_t kDriveOther = 0x29;
inline constexpr uint32_t kDriveRemote = 0x2a;
inline constexpr uint32_t kDriveCdrom = 0x2b;

// The program's folder without a trailing backslash: the second place the
// loaders look for every file.
extern char16_t DataFolder[kPathChars];
// The 8 MiB work buffer every packed archive entry passes through.
extern uint8_t* PackScratch;

// Copies a file name into error line 0 (cut to 255 characters).
void errSetFileName(const char16_t* name);

// Start: data folder, table, work buffer, start folder and the engine
// archive (the computer's name is read by the locale start). Returns, or ends the program with the built-in text.
void fileInit();
// Makes the folder that was current at start current again.
void fileShutdown();

// Renames source over target, replacing a target that exists (the last step
// of writing a whole file safely). Not a table operation.
Result<> fileReplace(const char16_t* source, const char16_t* target);

// Fills the 23 slots of FileServices (fileInit does it first; every caller
// goes through the table).
void fileInstallServices();
